#pragma once

#include <QString>
#include <QStringList>

namespace corvanta::KeptArrangements {

// An arrangement a copy of the program put beside the layout file instead of over another copy's
// newer file ("layout-kept-<time>.json") is told to the user in an alert naming it. Until that
// alert has been shown a mark beside it (".<name>.untold") says it is still to be told: a copy
// that ends right after keeping one (a logout within its save delay) cannot tell, and then the
// next start of any copy sharing the folder does.

// Marks `copy` as still to be told, before it is made. False when the mark cannot be made.
bool markUntold(const QString& copy);
// An alert naming `copy` was shown (or it was never made): its mark goes.
void markTold(const QString& copy);
// The arrangements in `folder` still to be told, oldest first. A mark whose arrangement is no
// longer there goes.
QStringList untold(const QString& folder);

} // namespace corvanta::KeptArrangements
