// A broken X connection noticed inside an Xlib call on the main thread: Xlib's next request on that
// connection crashes, so the process never goes back into the call, whatever the end has done.
#include "Platform/X11DisplayLoss.h"
#include "common/ChildExit.h"

#include <QDebug>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <X11/Xlib.h>

using namespace corvanta;

namespace {

// Does what Xlib does on the main thread when a request meets the broken connection: calls the
// process's handler there. Returning from it means the failing call goes on.
void breakTheConnectionHere()
{
    const XIOErrorHandler onBroken = XSetIOErrorHandler(nullptr);
    XSetIOErrorHandler(onBroken);
    onBroken(nullptr);
    test::finishChild(3, "the failing call went on into the broken connection");
}

// An end under way (its layout written): the handler `main` installs returns.
void loseTheDisplayDuringTheEnd()
{
    X11DisplayLoss::install([] {});
    breakTheConnectionHere();
}

// `main` has returned and its locals are gone; the destructors close the connections.
void loseTheDisplayAfterMainLeft()
{
    X11DisplayLoss::install([] { test::finishChild(4, "main's handler ran after main had left"); });
    X11DisplayLoss::leavingMain();
    breakTheConnectionHere();
}

} // namespace

TEST(X11DisplayLoss, ALossOnTheMainThreadDuringOrAfterTheEndEndsTheProcessWithStatusZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(loseTheDisplayDuringTheEnd(), ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(loseTheDisplayAfterMainLeft(), ::testing::ExitedWithCode(0), "");
}

// Qt's notice of the broken connection, in English, just before its own exit: the program's own
// line says the display went, so the notice never reaches standard error. Every other message of
// Qt's still does.
TEST(X11DisplayLoss, QtsEnglishNoticeOfTheLossStaysOffStandardErrorAndNothingElseDoes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            X11DisplayLoss::install([] {});
            qWarning("A warning of Qt's about something else");
            qWarning("The X11 connection broke (error 1). Did the X11 server die?");
            test::finishChild(3, "Qt's exit would come next");
        },
        ::testing::ExitedWithCode(0),
        ::testing::AllOf(::testing::HasSubstr("A warning of Qt's about something else"), ::testing::Not(::testing::HasSubstr("X11 connection broke"))));
}
