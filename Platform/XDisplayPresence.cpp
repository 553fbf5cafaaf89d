#include "Platform/XDisplayPresence.h"

#include <QByteArray>
#include <QtGlobal>

namespace corvanta {

bool lacksAnXDisplay()
{
    const QByteArray asked = qgetenv("QT_QPA_PLATFORM");
    const bool forX = asked.isEmpty() || asked == "xcb" || asked.startsWith("xcb;") || asked.startsWith("xcb:");
    return forX && qEnvironmentVariableIsEmpty("DISPLAY");
}

} // namespace corvanta
