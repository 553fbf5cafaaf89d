// The icon tiers' read paths: a memory hit (1 and 8 threads), a disk hit beside a bare PNG
// decode of the very same file ("ratio" is the disk hit's time over the bare decode's), and the
// trimming of a 1024-pixel icon.
#include "Services/IconCache.h"
#include "Services/IconImageNormalizer.h"

#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>

using namespace corvanta;

namespace {

// A rounded square inside a transparent margin of 10% on each side, so trimming has border to
// remove.
QImage paddedIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(40, 120, 220));
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(side * 0.1, side * 0.1, side * 0.8, side * 0.8), side * 0.16, side * 0.16);
    return image;
}

// Member order matters: root comes before disk, whose path lambda reads it, and disk and icons
// come before memory, which is built over them. Each executor runs its task inline.
struct Tiers {
    QTemporaryDir root;
    IconDiskCache disk{[this] { return root.filePath("IconCache"); }, [](Task task) { task(); }};
    FakeIconProvider icons;
    IconCache memory{disk, icons, [](Task task) { task(); }};

    // Seeds the provider and loads once, so the entry is in memory and its file is on disk before
    // any benchmark runs.
    Tiers()
    {
        icons.set("/Applications/Bench.app", paddedIcon(1024));
        memory.loadImage("com.example.bench", "/Applications/Bench.app");
    }
};

Tiers& tiers()
{
    // One instance is shared by every benchmark and thread, built on first use.
    static Tiers t;
    return t;
}

// Qt's own read of the file, and its smooth scaling to `drawn` pixels when that is above 0.
double bareDecodeSeconds(const QString& path, int drawn = 0)
{
    // Averaged over 200 runs, timed outside the benchmark loop.
    constexpr int kRuns = 200;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        QImage image = QImage::fromData(file.readAll(), "png");
        if (drawn > 0)
            image = image.scaled(drawn, drawn, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        benchmark::DoNotOptimize(image);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRuns;
}

void BM_MemoryHit(benchmark::State& state)
{
    IconCache& cache = tiers().memory;
    for (auto _ : state)
        benchmark::DoNotOptimize(cache.cachedImage("com.example.bench"));
    state.SetItemsProcessed(state.iterations());
}

void BM_DiskHit(benchmark::State& state)
{
    IconDiskCache& disk = tiers().disk;
    // The bare decode is measured before the loop. The loop is timed with its own clock, so a
    // ratio above 1 means the disk hit costs more than a plain decode of the same file.
    const double bare = bareDecodeSeconds(disk.filePath("com.example.bench"));
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(disk.image("com.example.bench"));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["ratio"] = seconds / double(state.iterations()) / bare;
}

// The grid's read: the file decoded straight to the size a cell draws (72 pixels at 1440 × 900).
void BM_DiskHitDrawn(benchmark::State& state)
{
    constexpr int kDrawn = 72;
    IconDiskCache& disk = tiers().disk;
    const double bare = bareDecodeSeconds(disk.filePath("com.example.bench"), kDrawn);
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        benchmark::DoNotOptimize(disk.image("com.example.bench", kDrawn));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.counters["ratio"] = seconds / double(state.iterations()) / bare;
}

void BM_BarePngDecode(benchmark::State& state)
{
    const QString path = tiers().disk.filePath("com.example.bench");
    for (auto _ : state) {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(QImage::fromData(file.readAll(), "png"));
    }
}

void BM_Trim1024(benchmark::State& state)
{
    const QImage icon = paddedIcon(1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(IconImageNormalizer::trimmed(icon));
}

} // namespace

// All 8 threads read the same entry of the one shared cache.
BENCHMARK(BM_MemoryHit)->Threads(1)->Threads(8);
BENCHMARK(BM_DiskHit)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DiskHitDrawn)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarePngDecode)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Trim1024)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
