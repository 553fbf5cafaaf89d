/*
 * Lets threads share the work of making one icon per key. The first begin() for a key gets an
 * owning Turn; later callers either block until it finishes and get its icon, or return at once
 * with a non-owning Turn. The owning Turn's done() or destructor calls finish(), which takes the
 * entry out of the table, stores the icon and wakes every waiter.
 */
#include "Services/IconsBeingMade.h"

#include <utility>

namespace corvanta {

IconsBeingMade::Turn::Turn(IconsBeingMade* owner, QString key, QImage theirs)
    : m_owner(owner), m_key(std::move(key)), m_theirs(std::move(theirs))
{
}

// The moved-from Turn loses its owner, so its destructor never calls finish() a second time.
IconsBeingMade::Turn::Turn(Turn&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr)), m_key(std::move(other.m_key)), m_theirs(std::move(other.m_theirs))
{
}

IconsBeingMade::Turn::~Turn()
{
    if (m_owner)
        m_owner->finish(m_key, QImage());
}

void IconsBeingMade::Turn::done(const QImage& icon)
{
    if (IconsBeingMade* owner = std::exchange(m_owner, nullptr))
        owner->finish(m_key, icon);
}

IconsBeingMade::Turn IconsBeingMade::begin(const QString& key, bool wait)
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    if (it == m_entries.cend()) {
        m_entries.insert(key, std::make_shared<Entry>());
        return Turn(this, key, QImage());
    }
    if (!wait)
        return Turn(nullptr, key, QImage());
    // Held here: finish() takes the entry out of the table before it wakes anyone.
    const std::shared_ptr<Entry> entry = *it;
    ++entry->waiting;
    // wakeAll() wakes waiters on every key, so each one rechecks its own entry's flag.
    while (!entry->finished)
        m_finished.wait(&m_lock);
    --entry->waiting;
    return Turn(nullptr, key, entry->icon);
}

int IconsBeingMade::waiting(const QString& key) const
{
    QMutexLocker lock(&m_lock);
    const auto it = m_entries.constFind(key);
    return it == m_entries.cend() ? 0 : (*it)->waiting;
}

void IconsBeingMade::finish(const QString& key, const QImage& icon)
{
    QMutexLocker lock(&m_lock);
    const std::shared_ptr<Entry> entry = m_entries.take(key);
    if (!entry)
        return;
    entry->icon = icon;
    entry->finished = true;
    m_finished.wakeAll();
}

} // namespace corvanta
