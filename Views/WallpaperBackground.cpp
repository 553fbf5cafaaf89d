/*
 * Paints the backdrop: the gradient, then up to two cover-scaled image layers, with the previous
 * one fading out as the current one fades in. The store's blurredImageChanged signal reaches
 * imagePublished, which either swaps at once or starts the animation that drives fadeProgress;
 * when that animation finishes, the previous layer is dropped. paint takes one of three paths:
 * layered drawing during a fade, a direct blit of the scaled current image when it is opaque at a
 * pixel ratio of 1, and otherwise a cached composed pixmap. That pixmap is discarded whenever the
 * size, the fade or the images change. coveringImage exposes the current layer's scaled copy to
 * glass drawn over the backdrop.
 */
#include "Views/WallpaperBackground.h"

#include "Platform/ImageScaling.h"
#include "Services/WallpaperStore.h"
#include "Support/TimingCurve.h"
#include "Views/PaintHints.h"

#include <QGraphicsScene>
#include <QLinearGradient>
#include <QPainter>
#include <QPropertyAnimation>
#include <QStyleOptionGraphicsItem>

#include <algorithm>
#include <cmath>

namespace corvanta {
namespace {

const QColor kGradientTopLeft = QColor::fromRgbF(0.15f, 0.15f, 0.2f);
const QColor kGradientBottomRight = QColor::fromRgbF(0.1f, 0.1f, 0.15f);

// QEasingCurve's custom type takes a plain function pointer, so the TimingCurve is wrapped here.
qreal easeOut(qreal t)
{
    static constexpr TimingCurve curve = TimingCurve::easeOut();
    return curve.value(t);
}

} // namespace

// The current layer starts with whatever the store already holds, shown at full strength because
// m_fade starts at 1.
WallpaperBackground::WallpaperBackground(WallpaperStore& store, double blurStrength, QGraphicsItem* parent)
    : QGraphicsObject(parent),
      m_store(store),
      m_blurStrength(blurStrength),
      m_current{store.blurredImage(), {}},
      m_fadeAnimation(new QPropertyAnimation(this, "fadeProgress", this))
{
    m_fadeAnimation->setDuration(kFadeMilliseconds);
    m_fadeAnimation->setStartValue(0.0);
    m_fadeAnimation->setEndValue(1.0);
    QEasingCurve curve;
    curve.setCustomType(&easeOut);
    m_fadeAnimation->setEasingCurve(curve);
    // Clearing the previous layer is what lets paint leave the fading path.
    connect(m_fadeAnimation, &QPropertyAnimation::finished, this, [this] {
        m_previous = {};
        dropComposed();
        update();
    });
    // Needed so that option->exposedRect is filled in, which paint uses to copy only the exposed
    // part.
    setFlag(ItemUsesExtendedStyleOption);
    connect(&m_store, &WallpaperStore::blurredImageChanged, this, &WallpaperBackground::imagePublished);
}

WallpaperBackground::~WallpaperBackground() = default;

void WallpaperBackground::setSize(const QSizeF& size)
{
    if (size == m_size)
        return;
    prepareGeometryChange();
    m_size = size;
    dropComposed();
}

void WallpaperBackground::setBlurStrength(double strength)
{
    if (strength == m_blurStrength)
        return;
    m_blurStrength = strength;
    m_store.refresh(strength);
}

void WallpaperBackground::setFadeProgress(qreal progress)
{
    m_fade = progress;
    dropComposed();
    update();
}

quint64 WallpaperBackground::drawnKey() const
{
    // m_fade is part of the key, so each step of a fade produces a different key.
    return qHashMulti(0, m_current.source.cacheKey(), m_previous.source.cacheKey(), m_fade, m_size.width(), m_size.height());
}

QRectF WallpaperBackground::boundingRect() const
{
    return {QPointF(0, 0), m_size};
}

QVariant WallpaperBackground::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Refreshes in both orders of events: added to a scene while already visible, or made visible
    // while already in a scene.
    if ((change == ItemSceneHasChanged && value.value<QGraphicsScene*>() && isVisible())
        || (change == ItemVisibleHasChanged && value.toBool() && scene()))
        cameOnScreen();
    return QGraphicsObject::itemChange(change, value);
}

void WallpaperBackground::cameOnScreen()
{
    m_store.refresh(m_blurStrength);
}

void WallpaperBackground::imagePublished()
{
    const QImage image = m_store.blurredImage();
    m_fadeAnimation->stop();
    if (!m_store.blurredImageAnimated()) {
        // The launch restore shows at once.
        m_previous = {};
        m_current = {image, {}};
        m_fade = 1;
        dropComposed();
        update();
        return;
    }
    // Mid-fade, what mostly shows is the newer image; it becomes the one fading out.
    m_previous = std::move(m_current);
    m_current = {image, {}};
    // The fade restarts at 0, so the previous layer is drawn at full opacity until the animation
    // moves it.
    m_fade = 0;
    dropComposed();
    m_fadeAnimation->start();
    update();
}

QPointF WallpaperBackground::scaleToCover(Layer& layer) const
{
    const QImage& image = layer.source;
    // Scale to fill, keeping the aspect ratio: the image overhangs on one axis rather than
    // leaving gradient bars on the other.
    const qreal scale = std::max(m_size.width() / image.width(), m_size.height() / image.height());
    // Ceil keeps the picture from falling a pixel short. Example: an item of 1440×900 and an image
    // of 1920×1080 give scales 0.75 and 0.833; the larger wins, so drawn is 1600×900 and the
    // origin is (-80, 0).
    const QSize drawn(int(std::ceil(image.width() * scale)), int(std::ceil(image.height() * scale)));
    // A layer built with a new image has an empty scaled copy, so it is rebuilt; after that, only
    // a change in drawn size rescales it.
    if (layer.scaled.size() != drawn)
        layer.scaled = QPixmap::fromImage(ImageScaling::smooth(image, drawn));
    return {(m_size.width() - drawn.width()) / 2, (m_size.height() - drawn.height()) / 2};
}

void WallpaperBackground::drawCovering(QPainter* painter, Layer& layer, qreal opacity) const
{
    if (layer.source.isNull() || opacity <= 0 || m_size.isEmpty())
        return;
    const QPointF origin = scaleToCover(layer);
    painter->setOpacity(opacity);
    painter->drawPixmap(origin, layer.scaled);
}

QImage WallpaperBackground::coveringImage(QPointF* origin)
{
    if (m_current.source.isNull() || m_size.isEmpty())
        return {};
    const QPointF at = scaleToCover(m_current);
    if (origin)
        *origin = at;
    // Converted once per scaled picture: the folder glass crops it every frame and caches by its key.
    if (m_coveringKey != m_current.scaled.cacheKey()) {
        m_coveringImage = m_current.scaled.toImage();
        m_coveringKey = m_current.scaled.cacheKey();
    }
    return m_coveringImage;
}

void WallpaperBackground::paintLayers(QPainter* painter)
{
    const QRectF bounds = boundingRect();
    QLinearGradient gradient(bounds.topLeft(), bounds.bottomRight());
    gradient.setColorAt(0, kGradientTopLeft);
    gradient.setColorAt(1, kGradientBottomRight);
    painter->fillRect(bounds, gradient);

    painter->save();
    painter->setClipRect(bounds);
    // The two opacities add up to 1 at every step of the fade.
    drawCovering(painter, m_previous, 1 - m_fade);
    drawCovering(painter, m_current, m_fade);
    painter->restore();
}

const QPixmap& WallpaperBackground::composed(double dpr)
{
    const QSize pixels = (m_size * dpr).toSize();
    // A dropped pixmap has no size, so it is rebuilt at the next paint; a change of pixel ratio
    // alone also rebuilds it.
    if (m_composed.size() != pixels || m_composed.devicePixelRatio() != dpr) {
        QPixmap pixmap(pixels);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        paintLayers(&p);
        p.end();
        m_composed = pixmap;
    }
    return m_composed;
}

void WallpaperBackground::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*)
{
    const QRectF bounds = boundingRect();
    if (bounds.isEmpty())
        return;
    // A previous layer with the animation stopped, as when it is stepped by hand, still counts as
    // a fade.
    const bool fading = m_fadeAnimation->state() == QAbstractAnimation::Running || !m_previous.source.isNull();
    if (fading) {
        paintLayers(painter);
        return;
    }
    // The pixel ratio is taken as at least 1.
    const double dpr = painter->device() ? std::max(1.0, painter->device()->devicePixelRatioF()) : 1.0;
    const QRectF exposed = (option ? option->exposedRect : bounds) & bounds;
    if (exposed.isEmpty())
        return;
    smoothOnlyWhenTransformed(*painter);
    // An opaque picture hides the gradient wherever it is drawn, and it covers the item: its
    // scaled copy is what shows, with no second bitmap of the item's size (33 MB at 4K).
    if (dpr == 1 && !m_current.source.isNull() && !m_current.source.hasAlphaChannel()) {
        // Frees the composed bitmap, which this path does not use.
        dropComposed();
        const QPointF origin = scaleToCover(m_current);
        // The exposed rectangle is in item coordinates; shifting it by -origin gives the same area
        // inside the scaled pixmap.
        painter->drawPixmap(exposed, m_current.scaled, exposed.translated(-origin));
        return;
    }
    const QPixmap& pixmap = composed(dpr);
    // The composed pixmap holds device pixels, so the source rectangle is scaled by the pixel
    // ratio.
    painter->drawPixmap(exposed, pixmap, QRectF(exposed.topLeft() * dpr, exposed.size() * dpr));
}

} // namespace corvanta
