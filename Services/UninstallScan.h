#pragma once

#include "Services/UninstallEnvironment.h"
#include "Services/UninstallGuard.h"
#include "Services/UninstallRecords.h"

#include <QHash>

#include <atomic>
#include <optional>

namespace corvanta::Uninstall {

// Finds what an application leaves outside its bundle, reading only: the scan folders (and the
// vendor's folder one level down), sandbox containers that name the application, launch items
// labelled or named by its identifier or starting a program in its bundle, paths known for particular applications, and files of its
// installer packages. What another bundle on disk claims (by its identifier, its helpers' or its
// names) is not offered, nor a folder holding such a thing: only its entries this one alone
// claims. Returns the leftovers ordered by path, each measured without following links.
// `cancelled` is polled between passes; a cancelled scan returns what it has. A leftover with a
// file system mounted at or inside it is listed all the same, to be shown kept: `heldByMounts`
// receives it with where that mount is (the outermost inside). Scan folders that exist but cannot be listed as themselves (unreadable, or a
// link) go to `unsearchable`. What the scan looks at goes into `facts`, when given, for the plan's
// later checks.
QList<ResidualItem> scanResiduals(const AppItem& app, const UninstallEnvironment& env, const UninstallGuard& guard,
                                  const std::atomic_bool* cancelled = nullptr, QHash<QString, QString>* heldByMounts = nullptr,
                                  QStringList* unsearchable = nullptr, PathFacts* facts = nullptr);

// An uninstaller shipped beside the application, or in the Utilities folder.
std::optional<QUrl> detectBundledUninstaller(const AppItem& app, const UninstallEnvironment& env);

// A property list read only when it is a regular file (not a link) of at most `maxBytes`.
std::optional<QVariantMap> readSmallPlist(const QString& path, qint64 maxBytes = 1024 * 1024);

} // namespace corvanta::Uninstall
