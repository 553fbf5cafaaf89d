#pragma once

#include "Services/UninstallEnvironment.h"
#include "Services/UninstallRecords.h"

#include <optional>

namespace corvanta::Uninstall {

// Removes an application bundle whole or leaves it whole, whatever a program no look-up found
// writes into it meanwhile: it leaves its place in one rename, to a hidden name in the same
// folder, before anything in it goes (SafeFiles::removeWholeNoFollow). Where no folder can be renamed there (a bundle of an
// overlay's lower layer: EXDEV), it is emptied in place, its Contents/MacOS next to last and its
// Contents/Info.plist last, so that what a stopped emptying leaves is still that application, to be
// uninstalled again, and one that still starts as long as it can.
SafeFiles::RemoveOutcome removeBundleWhole(const QString& path, std::optional<SafeFiles::Identity> expected,
                                           const SafeFiles::DeviceOverride& deviceOverride = {},
                                           const SafeFiles::MountCheck& mounts = {}, const SafeFiles::StopCheck& stop = {});

// removeNoFollow for a leftover that must go whole or stay whole, whatever writes into it
// meanwhile: a folder leaves its place in one rename first and is emptied there, as a bundle is.
// Where no folder can be renamed there (EXDEV) it is emptied in place. A file or a link is simply
// removed.
SafeFiles::RemoveOutcome removeLeftoverWhole(const QString& path, std::optional<SafeFiles::Identity> expected,
                                             const SafeFiles::DeviceOverride& deviceOverride = {},
                                             const SafeFiles::MountCheck& mounts = {}, const SafeFiles::StopCheck& stop = {});

// What a bundle's removal left beside its folder once the bundle had left its place (see
// SafeFiles::removeWholeNoFollow): the set-aside folder of the bundle that was `identity`, when it
// is there, by either route (the administrator's helper sets it aside under the same name).
std::optional<QString> setAsideRemains(const QString& bundlePath, const FileIdentity& identity,
                                       const UninstallEnvironment& env);

} // namespace corvanta::Uninstall
