#pragma once

#include "Support/Clock.h"

#include <QPointer>

#include <deque>
#include <functional>

namespace corvanta {

// The grid's cells whose pixmaps (the icon's tile, the label) are made between frames while the
// overlay is shown, a few cells a turn of the event loop, rather than in the paint of the frame
// that first shows them: icons arriving, or a page coming near, never hold a frame of a flip.
// Main thread only.
class DrawAheadQueue {
public:
    // About 4 ms of tiles and labels: a turn fits between two frames.
    static constexpr int kCellsPerTurn = 6;

    explicit DrawAheadQueue(Scheduler& scheduler, int cellsPerTurn = kCellsPerTurn);

    // Runs `prepare` on a later turn, unless `owner` is gone by then.
    void add(QObject* owner, std::function<void()> prepare);
    qsizetype size() const { return qsizetype(m_items.size()); }

private:
    void runTurn();

    Scheduler& m_scheduler;
    int m_cellsPerTurn;
    struct Item {
        QPointer<QObject> owner;
        std::function<void()> prepare;
    };
    std::deque<Item> m_items;
    ScheduledTask m_turn;
};

} // namespace corvanta
