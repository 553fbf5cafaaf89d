/*
 * Supplies the shared cell services' fallbacks and the background icon load. Each hook-backed
 * method calls its hook when set and the built-in rule otherwise. loadIcon decodes on the
 * icon-load runner, then posts the image to the main-thread runner, which hands it to `done` only
 * while the owner lives.
 */
#include "Views/GridCellServices.h"

#include "Platform/ThreadPriority.h"
#include "Services/IconCache.h"
#include "Support/TerminationRequest.h"
#include "Views/CellDrawing.h"

#include <QGraphicsItem>
#include <QPainter>

#include <QObject>

#include <memory>

namespace corvanta {

std::function<double()> GridCellServices::defaultRandom()
{
    // Shared, so every copy of the returned function draws from the one generator seeded here.
    auto engine = std::make_shared<std::mt19937>(std::random_device{}());
    return [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); };
}

bool GridCellServices::shouldDrawAhead() const
{
    return !TerminationRequest::isAsked() && (!drawsAhead || drawsAhead());
}

bool GridCellServices::showsDeleteBadge(const AppItem& app) const
{
    return uninstallable ? uninstallable(app) : isRemovableApp(app);
}

void GridCellServices::fillMaterial(QPainter& painter, const QPainterPath& shape, const QGraphicsItem& item) const
{
    if (material)
        material(painter, shape, item.sceneTransform());
    else
        CellDrawing::fillMaterial(painter, shape);
}

void GridCellServices::loadIcon(QObject* owner, const QString& key, const QString& bundlePath, std::function<void(const QImage&)> done) const
{
    if (!icons)
        return;
    icons->noteMiss();
    QPointer<QObject> guard(owner);
    IconCache* cache = icons;
    // Copied into locals so the background task captures values rather than this.
    TaskRunner home = mainThread;
    iconLoads([cache, key, bundlePath, home, guard, done = std::move(done)] {
        // Behind the frames: an icon not ready shows its placeholder a little longer, while a
        // frame held back by a decode is a stutter.
        thread_local bool lowered = false;
        // thread_local: each pool thread lowers its own priority once, on its first load.
        if (!lowered) {
            lowerCurrentThreadPriority();
            lowered = true;
        }
        QImage image = cache->loadImage(key, bundlePath);
        home([guard, done, image = std::move(image)] {
            // The QPointer is null once the owner is destroyed, so a late image is dropped.
            if (guard)
                done(image);
        });
    });
}

} // namespace corvanta
