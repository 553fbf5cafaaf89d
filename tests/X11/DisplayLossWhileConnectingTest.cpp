// The X server goes while the toolkit sets its connection up, where Qt crashes on the replies it
// never gets: with the server gone that crash is the session ending (status 0); with the server
// there, a crash stays a crash.
#include "Platform/X11DisplayLoss.h"

#include <QCoreApplication>
#include <QProcess>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

// gtest before Xlib: Xlib's macros (None, Bool...) would rewrite gtest's own names.
#include <gtest/gtest.h>

#include "X11/ProgramDriver.h"

namespace {

constexpr char kChildMarker[] = "CORVANTA_TEST_CONNECTING_CHILD";

// The start of the program up to Qt's connection, then the crash Qt has there when its replies
// never come (an abort, or SIGPIPE from a write on the cut socket), once the parent says which.
[[noreturn]] void connectAndCrash()
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    corvanta::X11DisplayLoss::prepareConnection();
    std::printf("connecting\n");
    std::fflush(stdout);
    char line[16];
    (void)std::fgets(line, sizeof line, stdin);
    if (std::strncmp(line, "pipe", 4) == 0)
        ::raise(SIGPIPE);
    std::abort();
}

} // namespace

TEST(DisplayLossWhileConnecting, ACrashOnceTheServerHasGoneEndsWithStatusZeroAndOtherwiseStaysACrash)
{
    if (qEnvironmentVariableIsSet(kChildMarker))
        connectAndCrash();
    for (const auto& [crash, serverGone] : {std::pair("abort", true), std::pair("abort", false), std::pair("pipe", true), std::pair("pipe", false)}) {
        SCOPED_TRACE(std::string(crash) + (serverGone ? ", server gone" : ", server there"));
        e2e::OwnDisplay display;
        ASSERT_TRUE(display.start());
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(kChildMarker), QStringLiteral("1"));
        environment.insert(QStringLiteral("DISPLAY"), display.name);
        environment.remove(QStringLiteral("CORVANTA_TEST_REAL_DISPLAY")); // the test's own objects stay off screen
        child.setProcessEnvironment(environment);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=DisplayLossWhileConnecting.*")});
        ASSERT_TRUE(child.waitForStarted(10000));
        bool connecting = false;
        while (!connecting && child.waitForReadyRead(20000)) {
            while (child.canReadLine())
                connecting = connecting || child.readLine().startsWith("connecting");
        }
        ASSERT_TRUE(connecting);
        if (serverGone) {
            display.server.kill();
            ASSERT_TRUE(display.server.waitForFinished(5000));
        }
        child.write(QByteArray(crash) + "\n");
        ASSERT_TRUE(child.waitForFinished(10000));
        if (serverGone) {
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(child.exitCode(), 0);
        } else {
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);
        }
    }
}
