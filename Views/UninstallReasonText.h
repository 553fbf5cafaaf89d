#pragma once

#include <QString>

namespace corvanta::UninstallText {

// Why one path was not deleted, in the interface's language, from the system's error number and
// the deletion layers' own word for the failure. Their short English kinds of failure are put in
// Chinese, texts that are already Chinese (the guard's refusals) pass unchanged, and a bare system
// error is told by its number; nothing English ever reaches the screen.
QString failureReason(int error, const QString& reported);

// A system error number as the user reads it.
QString errnoReason(int error);

} // namespace corvanta::UninstallText
