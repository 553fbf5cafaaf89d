// What a page coming back costs when its cells' art is no longer kept: each cell's icon rounded
// over its shadow and its label, made again, and the page dots drawn on every frame of a flip
// (a window of them at thousands of applications, two of them fading); and what Qt's smooth scale
// costs right after text was painted on the same thread.
#include "Platform/ImageScaling.h"
#include "Support/VirtualScheduler.h"
#include "Views/AppIconView.h"
#include "Views/CellDrawing.h"
#include "Views/GridMetrics.h"
#include "Views/PageIndicator.h"

#include "OffscreenBenchMain.h"

#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace corvanta;

namespace {

const GridMetrics& metrics()
{
    static const GridMetrics m(QSizeF(1440, 900), 5, 7, 1.0);
    return m;
}

// An icon as the icon cache hands it: 128 pixels, opaque (`margin` 0) or a shape inside its square.
QImage icon(int margin)
{
    QImage image(128, 128, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 128, 128);
    fill.setColorAt(0, QColor(40, 120, 220));
    fill.setColorAt(1, QColor(230, 90, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (margin == 0)
        p.drawRect(image.rect());
    else
        p.drawRoundedRect(QRectF(margin, margin, 128 - 2 * margin, 128 - 2 * margin), 24, 24);
    return image;
}

void BM_IconTile(benchmark::State& state)
{
    const QImage art = icon(int(state.range(0)));
    const double dpr = double(state.range(1));
    const double side = metrics().iconSize;
    for (auto _ : state) {
        const CellDrawing::IconTile tile = CellDrawing::iconTile(art, side, 0.2 * side, AppIconView::kShadowBlur,
                                                                 AppIconView::kShadowOffset, AppIconView::kShadowOpacity, dpr);
        benchmark::DoNotOptimize(tile.pixmap.cacheKey());
    }
}
BENCHMARK(BM_IconTile)->ArgNames({"margin", "dpr"})->Args({0, 1})->Args({12, 1})->Args({0, 2})->Unit(benchmark::kMicrosecond);

void BM_Label(benchmark::State& state)
{
    const QString name = state.range(0) ? QStringLiteral("Application With A Rather Long Name %1") : QStringLiteral("应用 %1");
    const double dpr = double(state.range(1));
    const GridMetrics& m = metrics();
    int i = 0;
    for (auto _ : state) {
        const QPixmap label = CellDrawing::labelPixmap(name.arg(++i), m.labelFontSize, m.labelWidth, m.labelHeight, dpr);
        benchmark::DoNotOptimize(label.cacheKey());
    }
}
BENCHMARK(BM_Label)->ArgNames({"long", "dpr"})->Args({0, 1})->Args({1, 1})->Args({0, 2})->Unit(benchmark::kMicrosecond);

// A cell's art as a page coming back makes it: the icon's, then the label's.
void BM_Cell(benchmark::State& state)
{
    const QImage art = icon(12);
    const GridMetrics& m = metrics();
    int i = 0;
    for (auto _ : state) {
        const CellDrawing::IconTile tile = CellDrawing::iconTile(art, m.iconSize, 0.2 * m.iconSize, AppIconView::kShadowBlur,
                                                                 AppIconView::kShadowOffset, AppIconView::kShadowOpacity, 1);
        const QPixmap label = CellDrawing::labelPixmap(QStringLiteral("应用 %1").arg(++i), m.labelFontSize, m.labelWidth, m.labelHeight, 1);
        benchmark::DoNotOptimize(tile.pixmap.cacheKey());
        benchmark::DoNotOptimize(label.cacheKey());
    }
}
BENCHMARK(BM_Cell)->Unit(benchmark::kMicrosecond);

// An icon scaled to a cell's size right after a name was painted, as happens cell after cell:
// Qt's smooth scale straight away (`settled` 0) and through the helper that settles first (1).
void BM_ScaleAfterText(benchmark::State& state)
{
    const QImage art = icon(0);
    const GridMetrics& m = metrics();
    const int side = int(std::lround(m.iconSize));
    QImage name(int(m.labelWidth), int(m.labelHeight), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        name.fill(Qt::transparent);
        {
            QPainter p(&name);
            p.setPen(Qt::white);
            p.drawText(name.rect(), Qt::AlignCenter, QStringLiteral("应用"));
        }
        const QImage scaled = state.range(0) ? ImageScaling::smooth(art, QSize(side, side))
                                             : art.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(scaled.constBits());
    }
}
BENCHMARK(BM_ScaleAfterText)->ArgName("settled")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One frame of the dots' fade after a flip at 84 pages: a window of them, two fading.
void BM_PageDots(benchmark::State& state)
{
    VirtualScheduler scheduler;
    PageIndicator dots(scheduler, nullptr, nullptr);
    dots.setWidth(1440);
    dots.setPageCount(84);
    dots.setCurrentPage(40);
    scheduler.advance(PageIndicator::kFillDuration / 2);
    const QRectF row = dots.boundingRect();
    QImage target(row.size().toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        target.fill(Qt::black);
        QPainter painter(&target);
        painter.translate(-row.topLeft() + QPointF(0.5, 0.25));
        dots.paint(&painter, nullptr, nullptr);
    }
}
BENCHMARK(BM_PageDots)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return runOffscreenBenchmarks(argc, argv);
}
