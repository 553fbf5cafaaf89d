/*
 * Spreads queued work over event-loop turns: add schedules a turn only when the queue was empty,
 * and each turn runs up to m_cellsPerTurn live items, scheduling another while any remain.
 */
#include "Views/DrawAheadQueue.h"

namespace corvanta {

DrawAheadQueue::DrawAheadQueue(Scheduler& scheduler, int cellsPerTurn) : m_scheduler(scheduler), m_cellsPerTurn(std::max(1, cellsPerTurn)) {}

void DrawAheadQueue::add(QObject* owner, std::function<void()> prepare)
{
    m_items.push_back({owner, std::move(prepare)});
    if (m_items.size() == 1)
        m_turn = ScheduledTask(&m_scheduler, m_scheduler.schedule(0, [this] { runTurn(); }));
}

void DrawAheadQueue::runTurn()
{
    // Skipped items don't raise done, so dead owners never use up a turn's share of live items.
    for (int done = 0; done < m_cellsPerTurn && !m_items.empty();) {
        Item item = std::move(m_items.front());
        m_items.pop_front();
        if (!item.owner)
            continue; // gone: costs nothing
        item.prepare();
        ++done;
    }
    if (!m_items.empty())
        m_turn = ScheduledTask(&m_scheduler, m_scheduler.schedule(0, [this] { runTurn(); }));
}

} // namespace corvanta
