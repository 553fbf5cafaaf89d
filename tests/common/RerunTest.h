#pragma once

#include <QCoreApplication>
#include <QProcess>

#include <gtest/gtest.h>

namespace corvanta::test {

// Runs the current test again in a child process, with `marker` set in its environment, and checks
// that it passed. A child still running after `deadlineMilliseconds` is killed and the test fails:
// code that, when wrong, waits for ever (on a pipe nobody writes to, say) fails the test instead of
// hanging the run; a child that cannot be started is told as such. True in the parent, which has
// then checked the run: the test ends there. False where the test is to run its body: in the child.
inline bool reranInChild(const char* marker, int deadlineMilliseconds)
{
    if (qEnvironmentVariableIsSet(marker))
        return false;
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QString::fromLatin1(info->test_suite_name()) + u'.' + QString::fromLatin1(info->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(marker), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + filter});
    if (!child.waitForStarted(deadlineMilliseconds)) {
        ADD_FAILURE() << "the test program could not be started again: " << child.errorString().toStdString();
        return true;
    }
    const bool ended = child.waitForFinished(deadlineMilliseconds);
    if (!ended) {
        child.kill();
        child.waitForFinished(5000);
    }
    const QByteArray out = child.readAll();
    EXPECT_TRUE(ended) << "still running after " << deadlineMilliseconds << " ms\n" << out.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString();
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test")) << out.toStdString();
    return true;
}

} // namespace corvanta::test
