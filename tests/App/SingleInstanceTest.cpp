#include "App/SingleInstance.h"
#include "Support/LogLevel.h"
#include "common/LogCapture.h"

#include <gtest/gtest.h>

#include <optional>

using namespace corvanta;

// The session's lock decides: its holder is the running copy, named as the system gives it. Where
// the lock cannot be had, the copies that started before this one decide, as without a lock.
TEST(SingleInstance, TheLocksHolderIsTheRunningCopyAndWithoutALockTheEarlierCopiesAre)
{
    using Outcome = InstanceLock::Claim::Outcome;
    struct Case {
        std::optional<InstanceLock::Claim> claim; // none: no lock at all
        QList<qint64> earlier;                    // copies of this session started before this one
        bool requestShow;
        bool goesOn;
        int posts;
        QStringList warnings;
    };
    const Case cases[] = {
        {std::nullopt, {}, true, true, 0, {}},
        {std::nullopt, {412}, true, false, 1, {"检测到已有实例在运行：[412]，请求它显示瓦厅", "已有实例在运行，本实例退出"}},
        {std::nullopt, {40, 1234}, false, false, 0, {"检测到已有实例在运行：[40, 1234]（本次为登录自启动，不请求显示）", "已有实例在运行，本实例退出"}},
        // Taken: a copy seen in the process table is ending, or yields to this one.
        {InstanceLock::Claim{Outcome::taken, 0, {}}, {412}, true, true, 0, {}},
        {InstanceLock::Claim{Outcome::held, 977, {}}, {412}, true, false, 1, {"检测到已有实例在运行：[977]，请求它显示瓦厅", "已有实例在运行，本实例退出"}},
        {InstanceLock::Claim{Outcome::held, 977, {}}, {}, false, false, 0, {"检测到已有实例在运行：[977]（本次为登录自启动，不请求显示）", "已有实例在运行，本实例退出"}},
        // A holder the system does not name (another process namespace).
        {InstanceLock::Claim{Outcome::held, 0, {}}, {412}, true, false, 1, {"检测到已有实例在运行：[412]，请求它显示瓦厅", "已有实例在运行，本实例退出"}},
        {InstanceLock::Claim{Outcome::unusable, 0, QStringLiteral("锁文件无法打开：权限不足")}, {}, true, true, 0,
         {"单实例锁不可用（锁文件无法打开：权限不足）— 改按进程表判断"}},
        {InstanceLock::Claim{Outcome::unusable, 0, QStringLiteral("锁文件无法打开：权限不足")}, {412}, true, false, 1,
         {"单实例锁不可用（锁文件无法打开：权限不足）— 改按进程表判断", "检测到已有实例在运行：[412]，请求它显示瓦厅", "已有实例在运行，本实例退出"}},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        QStringList calls;
        SingleInstance::Dependencies deps;
        if (c.claim)
            deps.claimSession = [&] {
                calls << QStringLiteral("claim");
                return *c.claim;
            };
        deps.otherInstances = [&] { return c.earlier; };
        deps.postShowRequest = [&] {
            calls << QStringLiteral("post");
            return 1;
        };
        deps.explainUnreachable = [&](const QList<qint64>&) { calls << QStringLiteral("explain"); };
        deps.terminate = [&] { calls << QStringLiteral("terminate"); };
        EXPECT_EQ(SingleInstance(deps).ensureSingleInstance(c.requestShow), c.goesOn) << c.warnings.join(u'|').toStdString();
        EXPECT_EQ(calls.count(QStringLiteral("post")), c.posts);
        // The lock is asked for first, and once.
        EXPECT_EQ(calls.count(QStringLiteral("claim")), c.claim ? 1 : 0);
        if (c.claim) {
            EXPECT_EQ(calls.first(), QStringLiteral("claim"));
        }
        // The request goes out before the copy ends.
        EXPECT_EQ(calls.contains(QStringLiteral("terminate")), !c.goesOn);
        if (!c.goesOn) {
            EXPECT_EQ(calls.last(), QStringLiteral("terminate"));
        }
        QStringList warnings;
        for (const auto& entry : log.entries()) {
            EXPECT_EQ(entry.level, LogLevel::Warning) << entry.message.toStdString();
            warnings << entry.message;
        }
        EXPECT_EQ(warnings, c.warnings);
    }
}

// Copies in the user's other sessions cannot show anything here: this start goes on. One in this
// session that the request cannot reach is named to the user, and this copy still ends.
TEST(SingleInstance, CopiesElsewhereLetThisStartGoOnAndAnUnreachableOneIsExplained)
{
    test::LogCapture log;
    QStringList calls;
    SingleInstance::Dependencies deps;
    deps.otherInstances = [] { return QList<qint64>{}; };
    deps.instancesElsewhere = [] { return QList<qint64>{77}; };
    deps.postShowRequest = [&] {
        calls << QStringLiteral("post");
        return 0;
    };
    deps.explainUnreachable = [&](const QList<qint64>& pids) { calls << QStringLiteral("explain %1").arg(pids.value(0)); };
    deps.terminate = [&] { calls << QStringLiteral("terminate"); };
    EXPECT_TRUE(SingleInstance(deps).ensureSingleInstance(true));
    EXPECT_TRUE(calls.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("其它会话中已有实例在运行：[77]（运行目录或显示不同，请求送不到）— 本实例作为本会话的实例启动")));

    deps.otherInstances = [] { return QList<qint64>{412}; };
    EXPECT_FALSE(SingleInstance(deps).ensureSingleInstance(true));
    EXPECT_EQ(calls, (QStringList{"post", "explain 412", "terminate"}));
    EXPECT_TRUE(log.contains(QStringLiteral("显示请求无法送达已有实例 [412] — 提示用户后退出")));
}

// A copy whose end has begun shows nothing any more: a start that meets it asks it for nothing,
// waits for its end and decides again, as the lock then says.
TEST(SingleInstance, ACopyInItsEndIsWaitedForNotYieldedTo)
{
    using Outcome = InstanceLock::Claim::Outcome;
    const auto lock = [](Outcome outcome, qint64 holder = 0, bool ending = false) {
        InstanceLock::Claim claim;
        claim.outcome = outcome;
        claim.holder = holder;
        claim.holderEnding = ending;
        return claim;
    };
    struct Case {
        const char* name;
        InstanceLock::Claim afterTheWait;
        bool endAsked; // during the wait
        bool goesOn;
        QStringList calls;
        QString line;
    };
    const Case cases[] = {
        {"its end let the lock go", lock(Outcome::taken), false, true, {"claim", "wait", "claim"}, {}},
        {"another start took it first", lock(Outcome::held, 1234), false, false, {"claim", "wait", "claim", "post", "terminate"},
         "检测到已有实例在运行：[1234]，请求它显示瓦厅"},
        {"still ending", lock(Outcome::held, 977, true), false, true, {"claim", "wait", "claim", "took over 977"},
         "本会话的实例（进程 977）正在退出 — 本实例接替它"},
        {"asked to end meanwhile", lock(Outcome::taken), true, false, {"claim", "wait", "terminate"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::LogCapture log;
        QStringList calls;
        SingleInstance::Dependencies deps;
        deps.claimSession = [&] {
            calls << QStringLiteral("claim");
            return calls.count(QStringLiteral("claim")) == 1 ? lock(Outcome::held, 977, true) : c.afterTheWait;
        };
        deps.waitForAnEnd = [&] {
            calls << QStringLiteral("wait");
            return !c.endAsked;
        };
        deps.otherInstances = [] { return QList<qint64>{977}; };
        deps.postShowRequest = [&] {
            calls << QStringLiteral("post");
            return 1;
        };
        deps.terminate = [&] { calls << QStringLiteral("terminate"); };
        deps.tookOver = [&](qint64 holder) { calls << QStringLiteral("took over %1").arg(holder); };
        EXPECT_EQ(SingleInstance(deps).ensureSingleInstance(true), c.goesOn);
        EXPECT_EQ(calls, c.calls);
        if (!c.line.isEmpty()) {
            EXPECT_TRUE(log.contains(c.line)) << log.messages().join(u'|').toStdString();
        }
        EXPECT_FALSE(log.contains(QStringLiteral("[977]，请求它显示瓦厅")));
    }
}
