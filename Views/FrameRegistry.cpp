/*
 * Gathers rectangles that many reporters send, each under a token from open, and passes the merged
 * result to the reader callbacks. Updates only mark a kind dirty and schedule one flush for a
 * later turn, so any number of changes in one turn is delivered once. Icon frames are indexed by
 * id, and when several tokens report the same id, the newest token's frame wins. FrameReport ties
 * a token's lifetime to an object, and its moves hand the token over rather than share it.
 */
#include "Views/FrameRegistry.h"

#include "Support/InteractionManager.h"

#include <QGraphicsItem>

#include <algorithm>

namespace corvanta {
namespace {

int slot(FrameKind kind)
{
    return static_cast<int>(kind);
}

} // namespace

FrameRegistry::FrameRegistry(Scheduler& scheduler) : m_scheduler(scheduler) {}

FrameRegistry::~FrameRegistry() = default;

// Each reader is replaced, then the current delivered values are pushed at once, so a later
// connection still starts the engine from the present state.
void FrameRegistry::connectOuterFrames(InteractionManager& engine)
{
    onIconFrames = [&engine](const IconFrames& frames) { engine.setOuterIconFrames(frames); };
    onChromeFrames = [&engine](const Frames& frames) { engine.setOuterChromeFrames(frames); };
    onTitleFrames = [&engine](const Frames& frames) { engine.titleFrames = frames; };
    onFolderPanelFrames = [&engine](const Frames& frames) {
        engine.folderPanelFrame = frames.isEmpty() ? std::nullopt : std::optional<QRectF>(frames.first());
    };
    // The engine may hold values from before; start it from what is reported now.
    flush();
    onIconFrames(m_deliveredIcons);
    onChromeFrames(m_delivered[slot(FrameKind::chrome)]);
    onTitleFrames(m_delivered[slot(FrameKind::title)]);
    onFolderPanelFrames(m_delivered[slot(FrameKind::folderPanel)]);
}

quint64 FrameRegistry::open(FrameKind kind)
{
    const quint64 token = m_next++;
    m_reports.emplace(token, Report{kind, std::nullopt, std::nullopt});
    return token;
}

void FrameRegistry::update(quint64 token, std::optional<QUuid> id, std::optional<QRectF> frame)
{
    const auto it = m_reports.find(token);
    if (it == m_reports.end())
        return;
    Report& report = it->second;
    // An unchanged report returns here, so repeating the same frame each layout neither marks
    // anything dirty nor schedules a flush.
    if (report.id == id && report.frame == frame)
        return;
    // The token leaves the icon index under its old id before the fields change and rejoins under
    // the new id after, so the index always matches the reports.
    if (contributesIcon(report))
        removeIconReporter(*report.id, token);
    report.id = id;
    report.frame = frame;
    if (contributesIcon(report))
        addIconReporter(*report.id, token);
    markDirty(report.kind);
}

void FrameRegistry::addIconReporter(const QUuid& id, quint64 token)
{
    QVarLengthArray<quint64, 2>& tokens = m_iconReporters[id];
    // Sorted insertion keeps tokens ascending; tokens grow with each open, so back() is the newest
    // reporter. For tokens 3 and 7 on one id, 7's frame is used.
    tokens.insert(std::lower_bound(tokens.begin(), tokens.end(), token), token);
    m_changedIcons.insert(id);
}

void FrameRegistry::removeIconReporter(const QUuid& id, quint64 token)
{
    // Marked before the lookup, so deliverIcons re-checks the id even when it no longer has
    // reporters.
    m_changedIcons.insert(id);
    const auto it = m_iconReporters.find(id);
    if (it == m_iconReporters.end())
        return;
    it->removeOne(token);
    if (it->isEmpty())
        m_iconReporters.erase(it);
}

void FrameRegistry::close(quint64 token)
{
    const auto it = m_reports.find(token);
    if (it == m_reports.end())
        return;
    // Checked before erasing: a report that never held a frame was part of no delivery, so closing
    // it changes nothing.
    const bool contributed = it->second.frame.has_value();
    const FrameKind kind = it->second.kind;
    if (contributesIcon(it->second))
        removeIconReporter(*it->second.id, token);
    m_reports.erase(it);
    if (contributed)
        markDirty(kind);
}

void FrameRegistry::markDirty(FrameKind kind)
{
    m_dirty[slot(kind)] = true;
    // At most one flush is pending, however many kinds or updates mark dirty before it runs.
    if (!m_flush.isActive())
        m_flush = ScheduledTask(&m_scheduler, m_scheduler.schedule(0, [this] {
            m_flush = ScheduledTask();
            flush();
        }));
}

void FrameRegistry::flush()
{
    // Flush may be called directly, as connectOuterFrames does, so the pending scheduled one is
    // cancelled rather than left to run again.
    m_flush.cancel();
    for (const FrameKind kind : {FrameKind::icon, FrameKind::chrome, FrameKind::title, FrameKind::folderPanel}) {
        if (m_dirty[slot(kind)]) {
            // Cleared before delivery, so a kind is delivered once per flush.
            m_dirty[slot(kind)] = false;
            deliver(kind);
        }
    }
}

FrameRegistry::IconFrames FrameRegistry::iconFrames() const
{
    IconFrames combined;
    combined.reserve(m_iconReporters.size());
    for (auto it = m_iconReporters.cbegin(); it != m_iconReporters.cend(); ++it)
        combined.insert(it.key(), *m_reports.at(it->back()).frame);
    return combined;
}

FrameRegistry::Frames FrameRegistry::frames(FrameKind kind) const
{
    Frames combined;
    for (const auto& [token, report] : m_reports) {
        if (report.kind == kind && report.frame)
            combined.append(*report.frame);
    }
    return combined;
}

void FrameRegistry::deliver(FrameKind kind)
{
    if (kind == FrameKind::icon) {
        deliverIcons();
        return;
    }
    Frames combined = frames(kind);
    Frames& delivered = m_delivered[slot(kind)];
    // An unchanged list returns early, so readers are called only on a real change.
    if (combined == delivered)
        return;
    delivered = std::move(combined);
    // Any non-icon kind other than chrome and title goes to the folder-panel reader.
    const auto& reader = kind == FrameKind::chrome ? onChromeFrames : kind == FrameKind::title ? onTitleFrames : onFolderPanelFrames;
    if (reader)
        reader(delivered);
}

void FrameRegistry::deliverIcons()
{
    bool changed = false;
    // Only ids touched since the last delivery are compared, not the whole map.
    for (const QUuid& id : std::as_const(m_changedIcons)) {
        const auto reporters = m_iconReporters.constFind(id);
        const auto delivered = m_deliveredIcons.constFind(id);
        if (reporters == m_iconReporters.cend()) {
            if (delivered != m_deliveredIcons.cend()) {
                m_deliveredIcons.remove(id);
                changed = true;
            }
            continue;
        }
        const QRectF& frame = *m_reports.at(reporters->back()).frame;
        if (delivered == m_deliveredIcons.cend() || *delivered != frame) {
            m_deliveredIcons.insert(id, frame);
            changed = true;
        }
    }
    m_changedIcons.clear();
    // The reader gets the full delivered map, and only when some id was added, moved or removed.
    if (changed && onIconFrames)
        onIconFrames(m_deliveredIcons);
}

// ---- FrameReport ----

FrameReport::FrameReport(FrameRegistry& registry, FrameKind kind) : m_registry(&registry), m_token(registry.open(kind)) {}

FrameReport::~FrameReport()
{
    release();
}

FrameReport::FrameReport(FrameReport&& other) noexcept
{
    *this = std::move(other);
}

FrameReport& FrameReport::operator=(FrameReport&& other) noexcept
{
    // The source is left with no registry and token 0, so its destructor and release close
    // nothing.
    if (this != &other) {
        release();
        m_registry = other.m_registry;
        m_token = other.m_token;
        other.m_registry = nullptr;
        other.m_token = 0;
    }
    return *this;
}

void FrameReport::reportIcon(const QUuid& id, const QRectF& frame)
{
    if (m_registry)
        m_registry->update(m_token, id, frame);
}

void FrameReport::report(const QRectF& frame)
{
    if (m_registry)
        m_registry->update(m_token, std::nullopt, frame);
}

void FrameReport::clear()
{
    if (m_registry)
        m_registry->update(m_token, std::nullopt, std::nullopt);
}

void FrameReport::release()
{
    if (m_registry)
        m_registry->close(m_token);
    m_registry = nullptr;
    m_token = 0;
}

// ---- helpers ----

QRectF layoutFrame(const QGraphicsItem* item, const QRectF& rect, const QGraphicsItem* ancestor)
{
    QPointF offset;
    // Sums positions up to but not including ancestor; an item at (10,0) in a parent at (5,5)
    // directly under ancestor gives an offset of (15,5).
    for (const QGraphicsItem* it = item; it && it != ancestor; it = it->parentItem())
        offset += it->pos();
    return rect.translated(offset);
}

void applyCapturedIconFrames(InteractionManager& engine, const std::optional<QHash<QUuid, QRectF>>& frames, double translation)
{
    // Without frames, the captured frames already held stay; only the offset changes.
    if (frames)
        engine.setCapturedGridIconFrames(*frames);
    engine.setGridIconFrameOffset(translation);
}

void applyCapturedChromeFrames(InteractionManager& engine, const std::optional<QList<QRectF>>& frames, double translation)
{
    if (frames)
        engine.setCapturedGridChromeFrames(*frames);
    engine.setGridChromeFrameOffset(translation);
}

} // namespace corvanta
