/*
 * Starts a system drag of an application's file so that a Dock can take it, and reports how the
 * drag ended to the InteractionManager. begin checks that a receiver is available, stores a fresh
 * coordinator on the engine and defers run to a later event-loop turn. run builds the drag, blocks
 * in exec, then hands the drop action and the cursor point to the coordinator, clearing it from
 * the engine only while it is still the one installed. A later begin replaces the coordinator, so
 * an earlier deferred run finds a mismatch and does nothing.
 */
#include "Views/SystemDockDrag.h"

#include "Platform/ImageScaling.h"
#include "Support/InteractionManager.h"
#include "Support/Logger.h"

#include <QCursor>
#include <QDrag>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

namespace corvanta {

SystemDockDragCoordinator::SystemDockDragCoordinator(InteractionManager* manager) : m_manager(manager) {}

void SystemDockDragCoordinator::dragEnded(Qt::DropAction action, const QPointF& windowPoint)
{
    // IgnoreAction is reported as 0, meaning no drop; any other action is passed as its integer
    // value.
    if (m_manager)
        m_manager->finishSystemDockDrag(action == Qt::IgnoreAction ? 0 : int(action), windowPoint);
}

SystemDockDrag::SystemDockDrag(InteractionManager& engine, QWidget& source, Options options, QObject* parent)
    : QObject(parent), m_engine(&engine), m_source(&source), m_options(std::move(options))
{
    if (!m_options.exec)
        m_options.exec = [](QDrag& drag) { return drag.exec(SystemDockDragCoordinator::operationMask, Qt::CopyAction); };
}

bool SystemDockDrag::begin(const AppItem& app, const QPointF&)
{
    if (!m_engine || !m_source)
        return false;
    if (!m_options.receiverAvailable || !m_options.receiverAvailable()) {
        CLOG_INFO(QStringLiteral("阶段108：程序坞不接收拖入的文件，不启动系统拖拽"));
        return false;
    }
    // Shared by the engine and the deferred call; run compares the two to know whether its drag is
    // still the current one.
    auto coordinator = std::make_shared<SystemDockDragCoordinator>(m_engine.data());
    m_engine->dockDragCoordinator = coordinator;
    QPointer<SystemDockDrag> self(this);
    // Tied to this object as context and also checked through the QPointer, so a destroyed
    // SystemDockDrag never runs.
    QTimer::singleShot(0, this, [self, app, coordinator] {
        if (self)
            self->run(app, coordinator);
    });
    return true;
}

void SystemDockDrag::run(const AppItem& app, std::shared_ptr<QObject> coordinator)
{
    if (!m_engine || !m_source || m_engine->dockDragCoordinator != coordinator)
        return;
    auto* mime = new QMimeData;
    mime->setUrls({QUrl::fromLocalFile(app.path())});
    // On the heap and never deleted here: a Dock in another process asks for the dropped data
    // after exec() has returned, and the toolkit keeps the drag for that and disposes of it.
    auto* drag = new QDrag(m_source);
    drag->setMimeData(mime);
    if (m_options.icon) {
        const QImage icon = m_options.icon(app);
        if (!icon.isNull()) {
            drag->setPixmap(QPixmap::fromImage(ImageScaling::smoothWithin(icon, kIconSize)));
            drag->setHotSpot(QPoint(kIconSize / 2, kIconSize / 2));
        }
    }
    const Qt::DropAction action = m_options.exec(*drag);
    // exec can run events while the drag lasts; if the source widget is gone afterwards, nothing
    // is reported.
    if (!m_source)
        return;
    const QPoint local = m_source->mapFromGlobal(QCursor::pos());
    // The y axis is flipped to count from the widget's bottom edge: height 800 and local y 100
    // give 700.
    const QPointF windowPoint(local.x(), m_source->height() - local.y());
    static_cast<SystemDockDragCoordinator*>(coordinator.get())->dragEnded(action, windowPoint);
    // Cleared only if no newer begin has replaced this coordinator meanwhile.
    if (m_engine && m_engine->dockDragCoordinator == coordinator)
        m_engine->dockDragCoordinator.reset();
}

} // namespace corvanta
