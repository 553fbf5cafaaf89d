#include "Services/UninstallBundleWhole.h"

#include "Platform/FileRead.h"
#include "Platform/SafeFiles.h"
#include "Support/LogText.h"
#include "Support/Logger.h"


#include <cerrno>
#include <cstring>
#include <utility>

namespace corvanta::Uninstall {

namespace {

// A bundle's top folder and its Contents hold a few names; one listing more is not emptied in
// place past this many.
constexpr qsizetype kMaxNamesLooked = 100000;

using SafeFiles::RemoveOutcome;

// The bundle emptied where it lies: everything else first, then Contents/MacOS, then its
// Info.plist last. Each entry goes by removeNoFollow, and the first that does not go ends it
// there, so an emptying that stops leaves the application listed (its Info.plist) and, until its
// executable's turn, one that still starts.
RemoveOutcome removeInPlaceInfoLast(const QString& path, std::optional<SafeFiles::Identity> expected,
                                    const SafeFiles::DeviceOverride& deviceOverride, const SafeFiles::MountCheck& mounts,
                                    const SafeFiles::StopCheck& stop)
{
    RemoveOutcome total;
    total.status = RemoveOutcome::Status::removed;
    const auto top = SafeFiles::linkStat(path, deviceOverride);
    if (!top)
        return SafeFiles::removeNoFollow(path, expected, deviceOverride, mounts, stop);
    if (expected && (top->device != expected->device || top->inode != expected->inode)) {
        total.status = RemoveOutcome::Status::refused;
        total.error = ESTALE;
        total.message = QStringLiteral("the item was replaced since the plan was made");
        return total;
    }
    const auto went = [&](const QString& entry, std::optional<SafeFiles::Identity> identity = std::nullopt) {
        // Between two entries as within one: a file on its own asks nobody.
        if (stop && stop()) {
            total.status = RemoveOutcome::Status::stopped;
            total.error = ECANCELED;
            total.message = QString::fromLocal8Bit(std::strerror(ECANCELED));
            return false;
        }
        const RemoveOutcome done = SafeFiles::removeNoFollow(entry, identity, deviceOverride, mounts, stop);
        total.removedEntries += done.removedEntries;
        if (done.status == RemoveOutcome::Status::removed || done.status == RemoveOutcome::Status::missing)
            return true;
        const quint64 removed = total.removedEntries;
        total = done;
        total.removedEntries = removed;
        return false;
    };
    const QString contents = path + QStringLiteral("/Contents");
    const QString macOS = QStringLiteral("MacOS");
    const QString info = QStringLiteral("Info.plist");
    for (const QString& name : listOwnFolderNames(path, kMaxNamesLooked).value_or(QStringList()))
        if (name != QLatin1String("Contents") && !went(path + u'/' + name))
            return total;
    for (const QString& name : listOwnFolderNames(contents, kMaxNamesLooked).value_or(QStringList()))
        if (name != macOS && name != info && !went(contents + u'/' + name))
            return total;
    if (!went(contents + u'/' + macOS))
        return total;
    // Nothing but its Info.plist is left: all of it goes now.
    went(path, SafeFiles::Identity{top->device, top->inode});
    return total;
}

// The folder out of its place first; where no rename can take it there (EXDEV), untouched, it is
// emptied in place by `inPlace` instead.
template <typename InPlace>
RemoveOutcome removeWholeElse(const QString& path, std::optional<SafeFiles::Identity> expected,
                              const SafeFiles::DeviceOverride& deviceOverride, const SafeFiles::MountCheck& mounts,
                              const SafeFiles::StopCheck& stop, InPlace inPlace)
{
    const RemoveOutcome out = SafeFiles::removeWholeNoFollow(path, expected, deviceOverride, mounts, stop);
    const bool notRenamed = out.status == RemoveOutcome::Status::failed && out.error == EXDEV && out.removedEntries == 0
        && out.setAsidePath.isEmpty();
    return notRenamed ? inPlace(path, expected, deviceOverride, mounts, stop) : out;
}

} // namespace

RemoveOutcome removeBundleWhole(const QString& path, std::optional<SafeFiles::Identity> expected,
                                const SafeFiles::DeviceOverride& deviceOverride, const SafeFiles::MountCheck& mounts,
                                const SafeFiles::StopCheck& stop)
{
    return removeWholeElse(path, expected, deviceOverride, mounts, stop, removeInPlaceInfoLast);
}

RemoveOutcome removeLeftoverWhole(const QString& path, std::optional<SafeFiles::Identity> expected,
                                  const SafeFiles::DeviceOverride& deviceOverride, const SafeFiles::MountCheck& mounts,
                                  const SafeFiles::StopCheck& stop)
{
    return removeWholeElse(path, expected, deviceOverride, mounts, stop, SafeFiles::removeNoFollow);
}

std::optional<QString> setAsideRemains(const QString& bundlePath, const FileIdentity& identity, const UninstallEnvironment& env)
{
    if (!identity.isValid() || !bundlePath.contains(u'/'))
        return std::nullopt;
    const QString aside = SafeFiles::setAsidePathBeside(bundlePath, identity.inode);
    const auto info = SafeFiles::linkStat(aside, env.deviceOverride);
    if (!info || !info->isDirectory() || info->inode != identity.inode || info->device != identity.device)
        return std::nullopt;
    return aside;
}

} // namespace corvanta::Uninstall
