/*
 * A graphics item for one app cell: it draws the icon, a merge lift with a ring, a delete badge
 * and the name label, and turns presses into tap or delete callbacks. The icon comes from the
 * memory cache or an asynchronous load and is cut to the cell's drawing size. It is then turned
 * into a shadowed pixmap tile plus a label pixmap, made either during paint or later through the
 * draw-ahead queue, with a placeholder meanwhile. setInputs drives the jiggle, merge, badge and
 * label animations, whose steps rotate or repaint the item. releaseDrawing drops the art, and
 * optionally the icon, for cells that no longer need it.
 */
#include "Views/AppIconView.h"

#include "Services/IconCache.h"
#include "Support/Logger.h"
#include "Support/TimingCurve.h"
#include "Views/CellArtCache.h"
#include "Views/DrawAheadQueue.h"
#include "Views/LaunchIconAnimator.h"
#include "Views/OffscreenPrerender.h"
#include "Views/PaintHints.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>

namespace corvanta {

namespace {
// The file name the debug lines of this file report as their source.
constexpr const char* kLogFile = "TilehallGridView.cpp";

// The icon as large as this cell draws it, and no larger: a full-size picture per cell would cost
// megabytes each and a rescale on every paint.
QImage atDrawSize(const QImage& icon, double side)
{
    // The device pixel ratio is at least 1, and 1 without an application object. For example, a
    // 60-unit icon at ratio 2 is capped at 120 pixels.
    const double dpr = qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    return IconCache::atMostPixels(icon, int(std::ceil(side * dpr)));
}
} // namespace

AppIconView::AppIconView(const GridCellServices& services, const AppItem& app, const GridMetrics& metrics, QGraphicsItem* parent)
    : QGraphicsObject(parent),
      m_services(services),
      m_app(app),
      m_metrics(metrics),
      m_geometry(metrics),
      m_wobble(*services.scheduler, [this](double a) { setAngle(a); }),
      m_settle(*services.scheduler, 0, [this](double a) { setAngle(a); }),
      m_merge(*services.scheduler, 0, [this](double) { QGraphicsObject::update(); }),
      m_badge(*services.scheduler, 0, [this](double) { QGraphicsObject::update(); }),
      m_labelOpacity(*services.scheduler, 1, [this](double) { QGraphicsObject::update(); }),
      m_launch(new LaunchIconAnimator(*services.scheduler, this))
{
    // Frames are reported only when a frame service is given; otherwise m_report stays default.
    if (services.frames)
        m_report = FrameReport(*services.frames, FrameKind::icon);
    if (services.icons) {
        // A memory-cached icon shows on the first paint; otherwise the load at the end fetches it.
        if (auto cached = services.icons->cachedImage(iconCacheKey(app)))
            m_icon = *cached;
    }
    setAcceptedMouseButtons(Qt::LeftButton);
    relayout();
    // relayout must run first, so that iconRect has its size before the icon is cut to it.
    m_icon = atDrawSize(m_icon, m_geometry.iconRect.width());
    // A hidden cell makes no art now; itemChange makes it once the cell is shown.
    if (isVisible() && m_services.shouldDrawAhead())
        prepareDrawing();
    else if (isVisible())
        queueDrawing();
    // Made under a parent that is already on a scene, the cell never sees its own scene change
    // (the base constructor cannot reach this class's itemChange), so start the load here.
    loadIconAsync();
}

AppIconView::~AppIconView() = default;

void AppIconView::setApp(const AppItem& app)
{
    const bool renamed = app.name != m_app.name;
    // Only a rename drops the label pixmap; any other change keeps the existing art.
    m_app = app; // a living cell keeps the icon it has
    if (renamed) {
        m_label = {};
        QGraphicsObject::update();
    }
}

void AppIconView::setMetrics(const GridMetrics& metrics)
{
    m_metrics = metrics;
    relayout();
}

void AppIconView::relayout()
{
    // Must come before m_geometry changes, because boundingRect is derived from it.
    prepareGeometryChange();
    m_geometry = CellGeometry(m_metrics);
    // The label and tile were made for the old sizes; they are remade on the next paint or queue
    // run.
    m_label = {};
    m_iconTile = {};
    // The jiggle's rotation and the item's transforms turn about the icon's centre.
    setTransformOriginPoint(m_geometry.iconCentre());
    m_launch->setPos(m_geometry.iconRect.topLeft());
    m_launch->setSize(m_geometry.iconRect.size());
    updateReport();
    QGraphicsObject::update();
}

void AppIconView::setInputs(const Inputs& in)
{
    const Inputs old = m_inputs;
    m_inputs = in;

    // On stopping, the pending jiggle steps are cancelled and the angle eases from wherever the
    // wobble left it back to 0.
    if (in.isJiggling != old.isJiggling) {
        if (in.isJiggling) {
            startJiggle();
        } else {
            m_jiggleStart.cancel();
            m_jiggleSecond.cancel();
            m_wobble.stop();
            m_settle.set(m_angle);
            m_settle.animate(0, kJiggleSettleDuration, TimingCurve::easeOut());
        }
    } else if (in.showDeleteBadge && !old.showDeleteBadge && in.isJiggling) {
        startJiggle();
    }

    // No merge ring while jiggling. The animation restarts only when its target changes, so
    // repeating the same inputs leaves it running.
    const double merge = in.isMergeTarget && !in.isJiggling ? 1 : 0;
    if (merge != m_merge.target())
        m_merge.animate(merge, kMergeDuration, TimingCurve::easeOut());
    const double badge = in.showDeleteBadge ? 1 : 0;
    if (badge != m_badge.target())
        m_badge.animate(badge, kBadgeDuration, TimingCurve::easeInEaseOut());
    if (in.labelOpacity != m_labelOpacity.target()) {
        // A labelAnimation of zero jumps straight to the new opacity.
        if (in.labelAnimation > 0)
            m_labelOpacity.animate(in.labelOpacity, in.labelAnimation, TimingCurve::easeInEaseOut());
        else
            m_labelOpacity.set(in.labelOpacity);
    }

    // Only these two inputs change what updateReport reports.
    if (in.showDeleteBadge != old.showDeleteBadge || in.trackFrame != old.trackFrame)
        updateReport();
    updateZ();
    m_launch->update(m_icon, in.isLaunching);
    QGraphicsObject::update();
}

// A launching cell or a merge target is raised above its neighbours, so its lift and ring are not
// covered.
void AppIconView::updateZ() { setZValue(m_inputs.isLaunching || m_inputs.isMergeTarget ? 1 : 0); }

void AppIconView::setReportedCellFrame(const QRectF& cellFrame)
{
    m_cellFrame = cellFrame;
    updateReport();
}

void AppIconView::updateReport()
{
    // Without tracking, or without a frame from setReportedCellFrame, nothing is reported and any
    // earlier report is cleared.
    if (!m_inputs.trackFrame || !m_cellFrame) {
        m_reported.reset();
        m_report.clear();
        return;
    }
    QRectF r = CellGeometry::iconSquare(*m_cellFrame, m_metrics);
    if (m_inputs.showDeleteBadge)
        r = CellGeometry::withBadge(r);
    m_reported = r;
    m_report.reportIcon(m_app.id, r);
}

void AppIconView::setIcon(const QImage& icon)
{
    m_icon = atDrawSize(icon, m_geometry.iconRect.width());
    // The old tile belongs to the previous image.
    m_iconTile = {};
    if (m_services.shouldDrawAhead())
        prepareDrawing();
    else
        queueDrawing();
    m_launch->update(m_icon, m_inputs.isLaunching);
    QGraphicsObject::update();
}

void AppIconView::loadIconAsync()
{
    // Skips when the icon is present, a load is pending, there is no icon service, or the cell is
    // off-scene or hidden. The flag keeps repeated scene and visibility changes from asking twice.
    if (!m_icon.isNull() || m_loadRequested || !m_services.icons || !scene() || !isVisible())
        return;
    // Shown again after its page let go of it: memory may still hold the icon.
    if (auto cached = m_services.icons->cachedImage(iconCacheKey(m_app))) {
        setIcon(*cached);
        return;
    }
    // The flag stays set until releaseDrawing drops the icon.
    m_loadRequested = true;
    Logger::shared().debug(QStringLiteral("Loading icon for: %1 from %2").arg(m_app.name, m_app.path()), kLogFile, "loadIconAsync()", __LINE__);
    const QString name = m_app.name;
    m_services.loadIcon(this, iconCacheKey(m_app), m_app.path(), [this, name](const QImage& image) {
        setIcon(image);
        Logger::shared().debug(QStringLiteral("Icon loaded: %1 — size=(%2, %3)").arg(name, QString::number(image.width()), QString::number(image.height())), kLogFile,
            "loadIconAsync()", __LINE__);
    });
}

void AppIconView::startJiggle()
{
    // After kJiggleDelay, the cell swings to a random angle between −4.2 and −2.8 degrees over
    // 0.09–0.13 s, then a second step swings toward +2.8 to +4.2. Each step first checks that the
    // cell is still jiggling, since the inputs may have changed meanwhile.
    m_jiggleStart = ScheduledTask(m_services.scheduler, m_services.scheduler->schedule(kJiggleDelay, [this] {
        if (!m_inputs.isJiggling)
            return;
        m_jiggleDuration = m_services.uniform(0.09, 0.13);
        const double first = -m_services.uniform(2.8, 4.2);
        m_settle.set(m_angle);
        m_wobble.start({m_angle, first, m_jiggleDuration, 0});
        m_jiggleSecond = ScheduledTask(m_services.scheduler, m_services.scheduler->schedule(0, [this, first] {
            if (!m_inputs.isJiggling)
                return;
            m_wobble.start({first, m_services.uniform(2.8, 4.2), m_jiggleDuration, 0});
        }));
    }));
}

void AppIconView::setAngle(double degrees)
{
    m_angle = degrees;
    // Rotates about the transform origin set in relayout.
    setRotation(degrees);
}

QVariant AppIconView::itemChange(GraphicsItemChange change, const QVariant& value)
{
    // Reacts only to being put on a scene; on removal the new scene is null.
    if (change == ItemSceneHasChanged && value.value<QGraphicsScene*>()) {
        loadIconAsync();
        m_launch->update(m_icon, m_inputs.isLaunching);
    }
    // On becoming visible, the cell starts any missing load and makes missing art, at once or
    // through the queue.
    if (change == ItemVisibleHasChanged && value.toBool()) {
        loadIconAsync();
        if (!isReadyToDraw())
            m_services.shouldDrawAhead() ? prepareDrawing() : queueDrawing();
    }
    return QGraphicsObject::itemChange(change, value);
}

QRectF AppIconView::boundingRect() const
{
    const QRectF icon = m_geometry.iconRect;
    const double s = icon.width();
    // Leaves 5% of the side plus 4 units of room on each side for the merge lift's scale; for
    // example, s = 60 adds 7 units each way.
    const QRectF lifted = icon.adjusted(-0.05 * s - 4, -0.05 * s - 4, 0.05 * s + 4, 0.05 * s + 4);
    const QRectF label = m_geometry.labelRect.adjusted(-3, -3, 3, 3); // the label pixmap's shadow room
    // The cell, the lifted icon, the badge with its shadow and the label with its shadow room
    // together bound every paint.
    return QRectF(QPointF(), m_geometry.cellSize).united(lifted).united(CellGeometry::badgeRect(icon).adjusted(-3, -3, 3, 4)).united(label);
}

void AppIconView::paintIcon(QPainter& p)
{
    const QRectF icon = m_geometry.iconRect;
    const double s = icon.width();
    // Where drawing in paint is allowed, the tile is made now at the painter's ratio; otherwise a
    // missing tile is queued and the placeholder is drawn this frame.
    if (!m_icon.isNull() && drawsInPaint())
        makeIconArt(p.device() ? std::max(1.0, p.device()->devicePixelRatioF()) : 1.0);
    else if (!m_icon.isNull() && m_iconTile.isNull())
        queueDrawing(); // the placeholder meanwhile
    if (!m_iconTile.isNull()) {
        p.save();
        smoothOnlyWhenTransformed(p); // the merge lift scales
        // Copied at its own size (whole pixels, the icon's edge already in it): drawn into the
        // icon's fractional square it would be resampled, through Qt's drawing threads, in every
        // frame of a flip.
        p.drawPixmap(icon.topLeft() + m_tileOrigin, m_iconTile);
        p.restore();
        return;
    }
    // Without a material service, the placeholder comes from the shared cache for this size and
    // ratio; with one, it is drawn directly through fillMaterial.
    if (!m_services.material) {
        // The placeholder is the same for every cell of this size: one copy.
        const double dpr = p.device() ? std::max(1.0, p.device()->devicePixelRatioF()) : 1.0;
        const CellArtCache::IconArt art = CellArtCache::shared().placeholder(s, dpr, [&] {
            const CellDrawing::IconTile tile = CellDrawing::placeholderTile(s, dpr);
            return CellArtCache::IconArt{tile.pixmap, tile.origin};
        });
        if (!art.tile.isNull()) {
            p.save();
            smoothOnlyWhenTransformed(p);
            p.drawPixmap(icon.topLeft() + art.origin, art.tile);
            p.restore();
            return;
        }
    }
    // Also reached when the cached placeholder tile comes back empty.
    CellDrawing::drawPlaceholder(p, icon, [this](QPainter& painter, const QPainterPath& shape) { m_services.fillMaterial(painter, shape, *this); });
}

void AppIconView::makeIconArt(double dpr)
{
    const QRectF icon = m_geometry.iconRect;
    const double s = icon.width();
    if (m_icon.isNull() || s <= 0)
        return;
    // A tile already made at the same ratio is kept; a ratio change, such as another screen,
    // remakes it.
    if (!m_iconTile.isNull() && m_iconTile.devicePixelRatio() == dpr)
        return;
    // The shared cache returns a tile or builds one with the lambda, using a corner radius of 0.2
    // of the side.
    const CellArtCache::IconArt art = CellArtCache::shared().iconArt(m_icon, s, dpr, [&] {
        const CellDrawing::IconTile tile = CellDrawing::iconTile(m_icon, s, 0.2 * s, kShadowBlur, kShadowOffset, kShadowOpacity, dpr);
        return CellArtCache::IconArt{tile.pixmap, tile.origin};
    });
    m_iconTile = art.tile;
    m_tileOrigin = art.origin;
}

void AppIconView::makeLabel(double dpr)
{
    const QRectF label = m_geometry.labelRect;
    if (label.width() <= 0 || label.height() <= 0)
        return;
    // Remade only when it is missing or was made at another ratio.
    if (m_label.isNull() || m_label.devicePixelRatio() != dpr)
        m_label = CellArtCache::shared().label(m_app.name, m_metrics.labelFontSize, label.width(), label.height(), dpr,
            [&] { return CellDrawing::labelPixmap(m_app.name, m_metrics.labelFontSize, label.width(), label.height(), dpr); });
}

void AppIconView::prepareDrawing()
{
    // The ratio the overlay's window paints at (icons are sized by the same).
    const double dpr = qGuiApp ? std::max(1.0, qGuiApp->devicePixelRatio()) : 1.0;
    makeIconArt(dpr);
    makeLabel(dpr);
}

bool AppIconView::drawsInPaint() const
{
    // Without a queue, all art is made during paint; with one, only while drawing ahead is
    // allowed.
    return !m_services.drawAheadQueue || m_services.shouldDrawAhead();
}

void AppIconView::queueDrawing()
{
    // At most one queue entry per cell at a time.
    if (m_drawingQueued || !m_services.drawAheadQueue)
        return;
    m_drawingQueued = true;
    m_services.drawAheadQueue->add(this, [this] {
        m_drawingQueued = false;
        // A page that went far meanwhile needs nothing until it comes near again.
        if (!isVisible() || isReadyToDraw())
            return;
        prepareDrawing();
        // Repaints so the new art replaces the placeholder.
        QGraphicsObject::update();
    });
}

void AppIconView::releaseDrawing(bool keepIcon)
{
    // keepIcon keeps the decoded image, so only the pixmaps are remade. Otherwise the image goes
    // too, and a later showing loads it again, checking the memory cache first.
    m_iconTile = {};
    m_label = {};
    if (keepIcon)
        return;
    m_icon = {};
    m_loadRequested = false;
}

qint64 AppIconView::heldBytes() const
{
    // Estimates a pixmap's size from its dimensions and depth; for example, 120×120 at 32 bits is
    // 57,600 bytes.
    const auto bytes = [](const QPixmap& p) { return qint64(p.width()) * p.height() * p.depth() / 8; };
    return m_icon.sizeInBytes() + bytes(m_iconTile) + bytes(m_label);
}

bool AppIconView::isReadyToDraw() const
{
    // Ready when the label exists and, if there is an icon, its tile exists too; a cell without an
    // icon needs no tile.
    return !m_label.isNull() && (m_icon.isNull() || !m_iconTile.isNull());
}

quint64 AppIconView::artKey() const
{
    // Changes whenever a tile or label is remade, or the icon comes or goes, so comparing two keys
    // shows whether the art changed.
    return qHashMulti(0, m_iconTile.cacheKey(), m_label.cacheKey(), m_icon.isNull());
}

void AppIconView::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*)
{
    if (offscreenDrawCancelled())
        return;
    QPainter& p = *painter;
    p.setRenderHint(QPainter::Antialiasing);
    smoothOnlyWhenTransformed(p);
    const QRectF icon = m_geometry.iconRect;
    const double s = icon.width();
    if (s <= 0)
        return;

    // Icon block: icon, merge lift and ring, badge.
    p.save();
    // The icon opacity multiplies whatever opacity the painter already carries.
    p.setOpacity(p.opacity() * m_inputs.iconOpacity);
    {
        p.save();
        const double merge = m_merge.value();
        // merge 0 gives scale 1 and merge 1 gives kMergeLift, linear in between, about the icon's
        // centre.
        const double lift = 1 + (kMergeLift - 1) * merge;
        p.translate(icon.center());
        p.scale(lift, lift);
        p.translate(-icon.center());
        paintIcon(p);
        if (merge > 0) {
            QRectF ring(0, 0, 0.82 * s, 0.82 * s);
            ring.moveCenter(icon.center());
            // The ring's alpha follows merge, reaching 0.9 × 255 ≈ 230 at merge 1; its width is
            // 2.8% of the side, but at least 2.
            QPen pen(QColor(255, 255, 255, int(std::lround(0.9 * 255 * merge))), std::max(0.028 * s, 2.0));
            p.strokePath(CellDrawing::continuousRoundedRect(ring, 0.185 * s), pen);
        }
        p.restore();
    }
    if (const double badge = m_badge.value(); badge > 0) {
        const QRectF b = badgeRect();
        p.save();
        p.setOpacity(p.opacity() * badge);
        p.translate(b.center());
        // The badge grows from its centre with its animation; the 0.001 floor keeps the scale
        // above zero.
        p.scale(std::max(badge, 0.001), std::max(badge, 0.001));
        const QRectF local(-b.width() / 2, -b.height() / 2, b.width(), b.height());
        CellDrawing::drawSoftShadow(p, local, b.width() / 2, 2, QPointF(0, 1), 0.3);
        QPainterPath circle;
        circle.addEllipse(local);
        p.fillPath(circle, QColor(255, 255, 255, 242));
        // The pen width is 0.0256 of the side, but at least 1; for example, s = 60 gives 1.536.
        QPen pen(QColor(64, 64, 64), std::max(1.0, 0.16 * s * 0.16));
        pen.setCapStyle(Qt::RoundCap);
        p.strokePath(CellDrawing::xmarkSymbol(QPointF(0, 0), 0.16 * s), pen);
        p.restore();
    }
    p.restore();

    // Label.
    const QRectF label = m_geometry.labelRect;
    if (label.width() > 0 && label.height() > 0 && m_labelOpacity.value() > 0) {
        // Same choice as for the icon: made now when drawing in paint, otherwise queued, and until
        // then the label pixmap may be null.
        if (drawsInPaint())
            makeLabel(p.device() ? std::max(1.0, p.device()->devicePixelRatioF()) : 1.0);
        else if (m_label.isNull())
            queueDrawing();
        p.save();
        p.setOpacity(p.opacity() * m_labelOpacity.value());
        // The pixmap carries 3 units of shadow room on each side, so it is placed 3 units up and
        // left of the label box.
        p.drawPixmap(label.topLeft() - QPointF(3, 3), m_label);
        p.restore();
    }
}

void AppIconView::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    const QPointF at = event->pos();
    m_press = Press::none;
    // The badge takes precedence over the icon where both contain the press, but only while the
    // badge is shown.
    if (m_inputs.showDeleteBadge && badgeRect().contains(at))
        m_press = Press::badge;
    else if (m_geometry.iconRect.contains(at))
        m_press = Press::icon;
    if (m_press == Press::none) {
        // A press outside the icon and badge passes through to items beneath.
        event->ignore();
        return;
    }
    m_pressPos = event->scenePos();
    m_pressTime = m_services.scheduler->now();
    event->accept();
}

void AppIconView::mouseReleaseEvent(QGraphicsSceneMouseEvent* event)
{
    // The press kind is cleared whatever happens, so a release never reuses an older press.
    const Press press = std::exchange(m_press, Press::none);
    const QPointF moved = event->scenePos() - m_pressPos;
    // A move beyond kTapSlop in scene coordinates counts as a drag and triggers nothing.
    if (std::hypot(moved.x(), moved.y()) > kTapSlop)
        return;
    if (press == Press::badge) {
        // Delete needs the release to still be on the badge; unlike a tap, it has no time limit.
        if (badgeRect().contains(event->pos()) && onDelete)
            onDelete();
        return;
    }
    // A tap needs the press to have lasted less than kTapMaxDuration.
    if (press == Press::icon && m_services.scheduler->now() - m_pressTime < kTapMaxDuration && onTap)
        onTap();
}

} // namespace corvanta
