/*
 * Derives an item's path and identity and keeps a set keyed the same way. A non-empty bundle
 * identifier is the identity; otherwise the local path with trailing slashes trimmed is used.
 * AppIdentitySet keeps the two kinds of key in separate sets, so a path never collides with an
 * identifier.
 */
#include "Models/AppItem.h"

namespace corvanta {

QString AppItem::path() const
{
    QString local = url.toLocalFile();
    qsizetype end = local.size();
    // For example, /opt/app// becomes /opt/app; a lone / is kept because end stops at 1.
    while (end > 1 && local.at(end - 1) == QLatin1Char('/'))
        --end;
    local.truncate(end);
    return local;
}

QString AppItem::identity() const
{
    return bundleIdentifier.isEmpty() ? QStringLiteral("path:") + path() : QStringLiteral("id:") + bundleIdentifier;
}

size_t qHash(const AppItem& item, size_t seed) noexcept
{
    seed = qHashMulti(seed, item.id, item.name, item.bundleIdentifier, item.url, item.isHidden);
    // An absent icon path must hash differently from an empty one, as they compare unequal.
    return item.iconPath ? qHashMulti(seed, true, *item.iconPath) : qHashMulti(seed, false);
}

bool AppIdentitySet::insert(const AppItem& app)
{
    QSet<QString>& set = app.bundleIdentifier.isEmpty() ? m_paths : m_identifiers;
    const qsizetype before = set.size();
    set.insert(app.bundleIdentifier.isEmpty() ? app.path() : app.bundleIdentifier);
    // True only when the key was new, judged by the set having grown.
    return set.size() != before;
}

bool AppIdentitySet::contains(const AppItem& app) const
{
    return app.bundleIdentifier.isEmpty() ? m_paths.contains(app.path()) : m_identifiers.contains(app.bundleIdentifier);
}

} // namespace corvanta
