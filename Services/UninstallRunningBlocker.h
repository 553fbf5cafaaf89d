#pragma once

#include "Services/UninstallEnvironment.h"

#include <optional>

namespace corvanta::Uninstall {

// Instances of the application that this user may not end (another user runs them): while one
// runs, the bundle stays whole. A removal around a program that keeps writing into it would
// empty what it may of the bundle and stop at the folder the program fills again.
struct RunningBlocker {
    QList<ProcessOutOfReach> processes;
    // In the interface's language: the first few by number, owner and program, and how many.
    QString text() const;
    // What the user can do about it, in the interface's language.
    QString remedy() const;
    // Both: why the bundle stays.
    QString reason() const { return text() + QStringLiteral("；") + remedy(); }
};

// Nothing when every running instance of `app` can be ended by this user, or none runs.
std::optional<RunningBlocker> runningBlocker(const AppItem& app, const UninstallEnvironment& env);

} // namespace corvanta::Uninstall
