/*
 * Answers each file-system question of one plan once, keeping every answer in its own hash keyed
 * by the path or folder string, including failed lookups stored as empty optionals. entry() stats
 * a path together with its mount, and linkStat, canonical and isMountPoint all build on that
 * cached entry. canonical and isMountPoint also reuse per-folder answers, and removal and
 * realFolder cache their SafeFiles results as they are.
 */
#include "Services/UninstallPathFacts.h"

#include "Services/UninstallGuard.h"

namespace corvanta::Uninstall {

std::optional<SafeFiles::MountedEntry> PathFacts::entry(const QString& path)
{
    auto known = m_entries.constFind(path);
    if (known == m_entries.cend())
        known = m_entries.insert(path, SafeFiles::linkStatWithMount(path, m_deviceOverride, m_mounts.kernelMarks));
    return *known;
}

std::optional<SafeFiles::EntryStat> PathFacts::linkStat(const QString& path)
{
    const auto found = entry(path);
    return found ? std::optional<SafeFiles::EntryStat>(found->entry) : std::nullopt;
}

QString PathFacts::canonical(const QString& path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const QStringView name = QStringView(path).mid(slash + 1);
    // Only a non-link entry with an ordinary name below root takes the folder route; a link, '.',
    // '..' or a top-level name is resolved whole. For example, '/x/y/f' with '/x/y' resolving to
    // '/r/y' gives '/r/y/f'.
    const auto info = slash > 0 && name != u"." && name != u".." ? linkStat(path) : std::nullopt;
    if (!info || info->isSymlink())
        return canonicalPath(path);
    const QString folder = path.left(slash);
    auto resolved = m_canonicalFolders.constFind(folder);
    if (resolved == m_canonicalFolders.cend())
        resolved = m_canonicalFolders.insert(folder, canonicalPath(folder));
    // A folder that resolves to root gives '/name', not '//name'.
    return (*resolved == QLatin1String("/") ? QString() : *resolved) + u'/' + name.toString();
}

std::optional<QString> PathFacts::realFolder(const QString& folder)
{
    const auto known = m_realFolders.constFind(folder);
    if (known != m_realFolders.cend())
        return *known;
    const auto real = SafeFiles::realPath(folder);
    m_realFolders.insert(folder, real);
    return real;
}

bool PathFacts::isMountPoint(const QString& path)
{
    const auto known = m_mountPoints.constFind(path);
    if (known != m_mountPoints.cend())
        return *known;
    // As SafeFiles::isMountPoint decides, from the two entries already looked at; where they do
    // not tell, it asks itself (the mount table).
    std::optional<bool> decided;
    const auto self = entry(path);
    const QString above = parentOf(path);
    // An entry that cannot be stat'ed is no mount point. Root is its own parent, so only its own
    // entry is passed, and the mount table is asked only when the two entries leave it undecided.
    if (!self)
        decided = false;
    else
        decided = SafeFiles::mountPointBeside(*self, above != path ? entry(above) : std::nullopt);
    const bool mountPoint = decided ? *decided : SafeFiles::isMountPoint(path, m_deviceOverride, m_mounts);
    m_mountPoints.insert(path, mountPoint);
    return mountPoint;
}

SafeFiles::RemovalSurvey PathFacts::removal(const QString& path)
{
    auto known = m_removals.constFind(path);
    if (known == m_removals.cend())
        known = m_removals.insert(path, SafeFiles::surveyRemoval(path, m_deviceOverride, m_mounts, m_stop));
    return *known;
}

std::optional<QString> PathFacts::mountInside(const QString& path)
{
    const auto info = linkStat(path);
    // Only a known non-directory is skipped: a path that could not be stat'ed still goes to
    // SafeFiles::mountInside.
    if (info && !info->isDirectory())
        return std::nullopt;
    return SafeFiles::mountInside(path, m_mounts);
}

} // namespace corvanta::Uninstall
