/*
 * Tests of ColdStartFinish, driven through a fixture whose dependencies record each step they are
 * called for, in order, into a list, and answer with values the test sets beforehand. Each test
 * calls begin, then setupFinished and the splash's done callback in some order, and compares the
 * recorded steps and the defaults with what the cold start should have done. The log is captured
 * so that the stage messages can be checked too.
 */
#include "App/ColdStartFinish.h"
#include "Platform/InMemoryUserDefaults.h"
#include "common/LogCapture.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace corvanta;

namespace {

struct ColdStartFixture {
    InMemoryUserDefaults defaults;
    QStringList steps;
    std::function<void()> splashDone;
    bool splashActive = false;
    PinchTakeoverAnswer answer = PinchTakeoverAnswer::notNow;
    bool terminating = false;
    bool guideTakesOver = false;
    // Declared last, so every field its dependencies point at or read already exists when finish
    // is built.
    ColdStartFinish finish{dependencies()};

    ColdStartFinish::Dependencies dependencies()
    {
        ColdStartFinish::Dependencies deps;
        deps.presentSplash = [this](std::function<void()> done) {
            steps << QStringLiteral("splash");
            // Kept rather than called, so the test decides when the splash counts as done.
            splashDone = std::move(done);
        };
        deps.dismissSplash = [this] { steps << QStringLiteral("dismissSplash"); };
        deps.setSplashActive = [this](bool active) { splashActive = active; };
        deps.defaults = &defaults;
        deps.askPinchTakeover = [this] {
            steps << QStringLiteral("ask");
            return answer;
        };
        deps.enableFourFingerPinch = [this] { steps << QStringLiteral("enablePinch"); };
        deps.disablePinch = [this] { steps << QStringLiteral("disablePinch"); };
        deps.presentAccessibilityGuideIfNeeded = [this] {
            steps << QStringLiteral("guide?");
            return guideTakesOver;
        };
        deps.showTilehall = [this] { steps << QStringLiteral("show"); };
        deps.isTerminating = [this] { return terminating; };
        return deps;
    }
};

} // namespace

TEST(ColdStartFinish, TheGridOpensOnceWhenBothTheSplashAndTheSetUpAreDoneInEitherOrder)
{
    for (const bool splashFirst : {true, false}) {
        ColdStartFixture f;
        // With the key already set the pinch question is skipped, so no "ask" step is expected.
        f.defaults.setBool(QString::fromLatin1(ColdStartFinish::didAskFourFingerPinchTakeoverKey), true);
        test::LogCapture log;
        f.finish.begin();
        EXPECT_TRUE(f.splashActive);
        ASSERT_TRUE(f.splashDone);
        // Whichever half comes first, the gate only waits, and its log line shows which flag is
        // set at that moment.
        if (splashFirst) {
            f.splashDone();
            EXPECT_TRUE(log.contains(QStringLiteral("阶段154：冷启动门控等待 — progress=true setup=false")));
            f.finish.setupFinished();
        } else {
            f.finish.setupFinished();
            EXPECT_TRUE(log.contains(QStringLiteral("阶段154：冷启动门控等待 — progress=false setup=true")));
            f.splashDone();
        }
        EXPECT_EQ(f.steps, (QStringList{"splash", "dismissSplash", "guide?", "show"})) << splashFirst;
        EXPECT_FALSE(f.splashActive);
        EXPECT_TRUE(log.contains(QStringLiteral("Showing tilehall after cold-start splash")));
        // The flags were reset: a late call does nothing more.
        f.finish.tryFinishColdStartAndEnterTilehall();
        EXPECT_EQ(f.steps.count(QStringLiteral("show")), 1);
    }
}

TEST(ColdStartFinish, ThePinchQuestionIsAskedOnceAndItsAnswerOverwritesTheSettingsEitherWay)
{
    // True stands for the enable answer and false for not now; either way the key ends up set.
    for (const bool answer : {true, false}) {
        ColdStartFixture f;
        f.answer = answer ? PinchTakeoverAnswer::enable : PinchTakeoverAnswer::notNow;
        test::LogCapture log;
        f.finish.begin();
        f.finish.setupFinished();
        f.splashDone();
        EXPECT_EQ(f.steps, (QStringList{"splash", "dismissSplash", "ask", answer ? "enablePinch" : "disablePinch", "guide?", "show"}));
        EXPECT_TRUE(f.defaults.boolValue(QString::fromLatin1(ColdStartFinish::didAskFourFingerPinchTakeoverKey)));
        EXPECT_TRUE(log.contains(answer ? QStringLiteral("阶段150：用户选择启用四指捏合并完全接管") : QStringLiteral("阶段150：用户选择暂不启用四指捏合")));

        // The next cold start of the same user is not asked again.
        f.steps.clear();
        // The same fixture and defaults are reused, so the key written by the first run is what
        // stops the question here.
        f.finish.begin();
        f.finish.setupFinished();
        f.splashDone();
        EXPECT_FALSE(f.steps.contains(QStringLiteral("ask")));
    }
}

// Settings that cannot be written would forget any answer and bring the question back at every
// start: it is not asked, and the grid opens.
TEST(ColdStartFinish, ThePinchQuestionIsNotAskedWhenItsAnswerCannotBeKept)
{
    ColdStartFixture f;
    // Every write to the defaults fails, so an answer could not be remembered.
    f.defaults.failWritesWith(QStringLiteral("设置无法写入"));
    test::LogCapture log;
    f.finish.begin();
    f.finish.setupFinished();
    f.splashDone();
    EXPECT_EQ(f.steps, (QStringList{"splash", "dismissSplash", "guide?", "show"}));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段150：设置无法保存 — 不询问四指捏合（回答无法记住）")));
}

TEST(ColdStartFinish, TheAccessibilityGuideTakesTheShowOverWhenThePinchNeedsTrust)
{
    ColdStartFixture f;
    f.defaults.setBool(QString::fromLatin1(ColdStartFinish::didAskFourFingerPinchTakeoverKey), true);
    // When the guide reports that it takes over, showTilehall is never called.
    f.guideTakesOver = true;
    test::LogCapture log;
    f.finish.begin();
    f.finish.setupFinished();
    f.splashDone();
    EXPECT_EQ(f.steps, (QStringList{"splash", "dismissSplash", "guide?"}));
    EXPECT_TRUE(log.contains(QStringLiteral("阶段151/154：冷启动进度后改出辅助功能引导小窗")));
}

// Ending the program while the question is open is no answer: the settings stay, nothing opens,
// and the next start asks again.
TEST(ColdStartFinish, AQuestionDismissedByTheProcesssEndingAnswersNothingAndOpensNothing)
{
    ColdStartFixture f;
    // This answer leaves the key unset, and no guide or show follows it.
    f.answer = PinchTakeoverAnswer::dismissedByTermination;
    test::LogCapture log;
    f.finish.begin();
    f.finish.setupFinished();
    f.splashDone();
    EXPECT_EQ(f.steps, (QStringList{"splash", "dismissSplash", "ask"}));
    EXPECT_FALSE(f.defaults.boolValue(QString::fromLatin1(ColdStartFinish::didAskFourFingerPinchTakeoverKey)));
    EXPECT_FALSE(log.contains(QStringLiteral("阶段150：用户选择")));
    EXPECT_FALSE(log.contains(QStringLiteral("Showing tilehall after cold-start splash")));

    // Asked to end before the finish (the question answered long ago): nothing opens either.
    ColdStartFixture answered;
    answered.defaults.setBool(QString::fromLatin1(ColdStartFinish::didAskFourFingerPinchTakeoverKey), true);
    // Ending before the finish stops the sequence right after the splash is dismissed, before the
    // guide is even asked.
    answered.terminating = true;
    answered.finish.begin();
    answered.finish.setupFinished();
    answered.splashDone();
    EXPECT_EQ(answered.steps, (QStringList{"splash", "dismissSplash"}));
}
