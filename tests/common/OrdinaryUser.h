#pragma once

#include <QCoreApplication>
#include <QProcess>

#include <grp.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace corvanta::test {

// Root writes everywhere and reads everything, so a test of what an ordinary user meets (a folder
// it may not write, a file it may not read) runs itself again as one: uid and gid 65534, no
// supplementary groups. True in the parent, which has then checked the run: the test ends there.
// False where the test is to run its body (not root, or the run as the ordinary user).
inline bool reranAsOrdinaryUser()
{
    constexpr char marker[] = "CORVANTA_TEST_UNPRIVILEGED";
    if (::geteuid() != 0 || qEnvironmentVariableIsSet(marker))
        return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.setChildProcessModifier([] {
        constexpr uid_t nobody = 65534;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 || ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(97);
    });
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    EXPECT_TRUE(child.waitForFinished(120'000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return true;
}

} // namespace corvanta::test
