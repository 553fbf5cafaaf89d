#pragma once

#include "Services/UninstallAdminCheck.h"
#include "Services/UninstallEnvironment.h"
#include "Services/UninstallGuard.h"
#include "Services/UninstallRecords.h"

namespace corvanta::Uninstall {

// Whether an application may never be uninstalled: the program itself, the system's applications
// and anything under the system folder.
bool isProtectedApp(const AppItem& app, const UninstallEnvironment& env);

// Carries out a confirmed plan on the calling thread, in the steps below: re-checks the bundle
// before touching anything, quits the application and unloads its launch items, deletes the
// leftovers, then the bundle (when asked; last, so that an uninstall cut short leaves the
// application in place, to be uninstalled again with what is left), and removes its Dock tiles.
// What the plain removal may not delete goes through the administrator route in one call for the
// whole uninstall, so the user is asked once, for exactly those items.
UninstallOutcome executeUninstall(const UninstallPlan& plan, bool includeApp, const UninstallEnvironment& env,
                                  const UninstallGuard& guard, const AdminRoute& route);

// Quits the running instances: a polite request, then, after 2 seconds, a forced end.
void terminateProcesses(const AppItem& app, const UninstallEnvironment& env);

// How the bundle goes, decided before anything is touched.
enum class BundleRoute {
    kept,          // not asked for
    plain,         // this user may remove all of it (or it is gone already)
    administrator, // this user may not, and the administrator route takes it
};

// Step 1: the bundle as the plan saw it, removable as a whole by one of the routes. An error means
// nothing may be touched: a bundle the user may not remove entirely, with no route to take it,
// would otherwise be emptied of what the user may remove, Info.plist and executable first.
struct BundleCheck {
    std::optional<UninstallError> error;
    BundleRoute route = BundleRoute::kept;
    bool stopped = false; // the program is ending: the check was cut short, nothing may start
};
BundleCheck recheckBundle(const UninstallPlan& plan, bool includeApp, const UninstallEnvironment& env,
                          const UninstallGuard& guard, const AdminRoute& route);

// Step 2: quits the application and unloads the launch items among the leftovers the guard passes.
void quitApplication(const UninstallPlan& plan, const UninstallEnvironment& env, const UninstallGuard& guard);

// Step 3: every leftover in plan order through the guard and the plain removal. Those this user
// may not remove whole (looked through to their depth first) and the administrator route takes
// wait in `forAdministrator` (plan indexes), untouched; what no route takes stays whole; once the
// program is ending the pass stops and the rest stays as it is.
struct LeftoverPass {
    QList<ItemOutcome> outcomes; // one per leftover of the plan
    QList<qsizetype> forAdministrator;
    bool stopped = false;
};
LeftoverPass removeLeftovers(const UninstallPlan& plan, const UninstallEnvironment& env, const UninstallGuard& guard,
                             const AdminRoute& route);

// Step 4: the bundle, last, and the administrator's one call for what waits for it (the bundle
// first in it when it goes that way). Fills the bundle's part of `outcome` (and its error when the
// bundle stays); nothing starts once the program is ending.
void removeBundle(const UninstallPlan& plan, BundleRoute how, LeftoverPass& leftovers, const UninstallEnvironment& env,
                  const UninstallGuard& guard, const AdminRoute& route, UninstallOutcome& outcome);

// Step 5: the application's tiles leave the Dock. True when some did.
bool removeDockTiles(const AppItem& app, const UninstallEnvironment& env);

// Step 6: the leftovers' counts and failures into the result, with their log lines; an uninstall
// cut short names what it left.
void reportOutcome(const UninstallPlan& plan, bool includeApp, const LeftoverPass& leftovers, UninstallOutcome& outcome);

} // namespace corvanta::Uninstall
