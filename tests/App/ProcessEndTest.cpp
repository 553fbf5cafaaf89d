#include "App/ProcessEnd.h"
#include "Platform/X11DisplayLoss.h"
#include "common/BrokenXConnection.h"
#include "common/ChildExit.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

// Stands for the application object, whose destructor talks to the display.
struct UsesTheConnection {
    ~UsesTheConnection() { test::finishChild(4, "a destructor ran against the broken connection"); }
};

// `main`'s end, with the display lost on a worker while the event loop runs (a hidden draw on a
// pool thread meets it first): the loss asks the main thread for the end instead of running it
// there, and the end skips every destructor.
void loseTheDisplayOnAWorkerAndEnd()
{
    X11DisplayLoss::install([] { test::finishChild(3, "the end ran on the worker that met the loss"); });
    UsesTheConnection application;
    QTimer::singleShot(0, [] { test::breakXConnectionOnAnotherThread(); });
    const int status = QCoreApplication::exec();
    ProcessEnd::finishAfterEventLoop(status, [] {
        std::fprintf(stderr, "terminated\n");
        std::fflush(stderr);
    });
    test::finishChild(5, "main went on to return");
}

} // namespace

TEST(ProcessEnd, ADisplayLostOnAWorkerEndsMainWithStatusZeroAndNoDestructor)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheDisplayOnAWorkerAndEnd(), ::testing::ExitedWithCode(0), "terminated");
}
