#pragma once

#include "Platform/SafeFiles.h"

#include <QHash>
#include <QString>

#include <optional>

namespace corvanta::Uninstall {

// What one plan learns of the file system, kept for that plan alone: an installer receipt names
// tens of thousands of files, in folders of hundreds, and each is judged by several rules that
// look at it and at its folder. Every entry is looked at once and every folder resolved once. The
// deletion never uses it: it asks the system again right before each step.
class PathFacts {
public:
    // `stop` ends the walks of removal() once the plan is no longer wanted.
    explicit PathFacts(SafeFiles::DeviceOverride deviceOverride = {}, SafeFiles::MountCheck mounts = {},
                       SafeFiles::StopCheck stop = {})
        : m_deviceOverride(std::move(deviceOverride)), m_mounts(mounts), m_stop(std::move(stop)),
          m_obstacles(std::move(mounts))
    {
    }

    // SafeFiles::linkStat, once per path.
    std::optional<SafeFiles::EntryStat> linkStat(const QString& path);
    // canonicalPath: an entry that is no link resolves as its folder does, with its own name.
    QString canonical(const QString& path);
    // SafeFiles::realPath of a folder, once per folder.
    std::optional<QString> realFolder(const QString& folder);
    // SafeFiles::isMountPoint, from what the entry and its folder were found to be where the
    // kernel tells their mounts.
    bool isMountPoint(const QString& path);
    // SafeFiles::mountInside, which a file or a link never has.
    std::optional<QString> mountInside(const QString& path);
    // SafeFiles::entryObstacle, each folder's part asked once.
    std::optional<SafeFiles::Obstacle> entryObstacle(const QString& path) { return m_obstacles.of(path); }
    // SafeFiles::surveyRemoval, once per path: what keeps a leftover from going whole, to its
    // depth, and its size, from one walk of it.
    SafeFiles::RemovalSurvey removal(const QString& path);

private:
    SafeFiles::DeviceOverride m_deviceOverride;
    SafeFiles::MountCheck m_mounts;
    SafeFiles::StopCheck m_stop;
    QHash<QString, SafeFiles::RemovalSurvey> m_removals;
    std::optional<SafeFiles::MountedEntry> entry(const QString& path);

    QHash<QString, std::optional<SafeFiles::MountedEntry>> m_entries;
    QHash<QString, QString> m_canonicalFolders;
    QHash<QString, std::optional<QString>> m_realFolders;
    QHash<QString, bool> m_mountPoints;
    SafeFiles::EntryObstacles m_obstacles;
};

} // namespace corvanta::Uninstall
