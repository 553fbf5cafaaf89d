// The start's first look at the X display, before Qt connects.
#include "Platform/XDisplayPresence.h"
#include "common/ChildExit.h"

#include <QDir>
#include <QString>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace corvanta;

namespace {

// A display over TCP on this machine whose server takes the connection and never says a word (a
// server stopped, or something else on its port).
int silentServer(QString& name)
{
    for (int display = 150; display < 190; ++display) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(6000 + display));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(listener, 8) == 0) {
            name = QStringLiteral("127.0.0.1:") + QString::number(display);
            return listener;
        }
        ::close(listener);
    }
    return -1;
}

// The process's threads and children, as the system lists them.
QStringList threadsAndChildren()
{
    QStringList found = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& thread : std::as_const(found)) {
        QFile children(QStringLiteral("/proc/self/task/") + thread + QStringLiteral("/children"));
        if (children.open(QIODevice::ReadOnly))
            found << QStringLiteral("child ") + QString::fromLatin1(children.readAll().trimmed());
    }
    found.removeAll(QStringLiteral("child "));
    return found;
}

} // namespace

// A server that takes the connection and never answers: the look gives up within its time, and
// leaves nothing of itself at work (no thread still inside the X libraries, whose static state Qt's
// own connection uses next, and no process). In a process of its own, for its environment.
TEST(XDisplayPresence, AServerThatNeverAnswersIsGivenUpWithNothingLeftAtWork)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            QString display;
            const int server = silentServer(display);
            if (server < 0)
                test::finishChild(2, "no port for the server");
            qputenv("DISPLAY", display.toLatin1());
            qputenv("QT_QPA_PLATFORM", "xcb");
            const QStringList before = threadsAndChildren();
            const bool saidUnreachable = whyTheXDisplayCannotBeReached(200).has_value();
            const QStringList after = threadsAndChildren();
            ::close(server);
            if (saidUnreachable)
                test::finishChild(3, "the display was said to be unreachable");
            if (after != before)
                test::finishChild(4, qPrintable(QStringLiteral("left at work: ") + after.join(u' ') + QStringLiteral(" (before: ") + before.join(u' ') + u')'));
            test::finishChild(0, "nothing left");
        },
        ::testing::ExitedWithCode(0), "nothing left");
}
