#include "App/AlertGate.h"

#include "Support/VirtualScheduler.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace corvanta;

namespace {

struct GateFixture {
    VirtualScheduler scheduler{0};
    QStringList shown;
    bool held = false;
    bool terminating = false;
    std::optional<AlertGate> gate{std::in_place, dependencies()};

    AlertGate::Dependencies dependencies()
    {
        AlertGate::Dependencies deps;
        deps.scheduler = &scheduler;
        deps.isHeld = [this] { return held; };
        deps.isTerminating = [this] { return terminating; };
        return deps;
    }
    std::function<void()> alert(const QString& name)
    {
        return [this, name] { shown << name; };
    }
};

} // namespace

// A free screen shows an alert at once. A held one keeps every alert, in the order they came,
// and shows them all once it is free; an alert that comes while another runs waits for its end
// rather than opening over it.
TEST(AlertGate, AlertsWaitInTurnWhileTheScreenIsHeldAndNoneIsLost)
{
    GateFixture f;
    f.gate->post(f.alert(QStringLiteral("at once")));
    EXPECT_EQ(f.shown, QStringList{QStringLiteral("at once")});

    f.held = true;
    f.gate->post([&f] {
        f.shown << QStringLiteral("first");
        f.gate->post(f.alert(QStringLiteral("during the first")));
        EXPECT_EQ(f.shown.last(), QStringLiteral("first"));
        f.scheduler.advance(1); // the alert's own loop turns
        EXPECT_EQ(f.shown.last(), QStringLiteral("first"));
    });
    f.gate->post(f.alert(QStringLiteral("second")));
    f.scheduler.advance(10);
    EXPECT_EQ(f.shown.size(), 1);
    EXPECT_EQ(f.gate->waitingCount(), 2);

    f.held = false;
    f.scheduler.advance(AlertGate::retryInterval);
    EXPECT_EQ(f.shown, (QStringList{QStringLiteral("at once"), QStringLiteral("first"), QStringLiteral("second"),
                                    QStringLiteral("during the first")}));
    EXPECT_EQ(f.gate->waitingCount(), 0);
}

// The program ends while alerts wait: none is shown, none is kept and nothing keeps looking; a
// gate gone with alerts waiting leaves nothing behind that runs.
TEST(AlertGate, AnEndingShowsNothingWaitingAndLeavesNothingScheduled)
{
    GateFixture f;
    f.held = true;
    f.gate->post(f.alert(QStringLiteral("a")));
    f.gate->post(f.alert(QStringLiteral("b")));
    f.terminating = true;
    f.gate->post(f.alert(QStringLiteral("c")));
    f.held = false;
    f.scheduler.advance(5);
    EXPECT_TRUE(f.shown.isEmpty());
    EXPECT_EQ(f.gate->waitingCount(), 0);
    EXPECT_EQ(f.scheduler.pendingCount(), 0u);

    GateFixture gone;
    gone.held = true;
    gone.gate->post(gone.alert(QStringLiteral("a")));
    gone.gate.reset();
    gone.held = false;
    gone.scheduler.advance(5);
    EXPECT_TRUE(gone.shown.isEmpty());
    EXPECT_EQ(gone.scheduler.pendingCount(), 0u);
}

// The end comes while an alert runs with another waiting behind it, or while the screen is held:
// what waits is dropped at the gate's next look, whether or not the screen is free by then, and
// is never shown.
TEST(AlertGate, AlertsStillWaitingAtTheEndAreNeverShown)
{
    GateFixture duringAnAlert;
    duringAnAlert.gate->post([&f = duringAnAlert] {
        f.shown << QStringLiteral("running");
        f.gate->post(f.alert(QStringLiteral("behind it")));
        f.terminating = true; // the end dismisses the running alert
    });
    EXPECT_EQ(duringAnAlert.gate->waitingCount(), 0);
    duringAnAlert.scheduler.advance(5);
    EXPECT_EQ(duringAnAlert.shown, QStringList{QStringLiteral("running")});

    GateFixture held;
    held.held = true;
    held.gate->post(held.alert(QStringLiteral("a")));
    held.terminating = true;
    held.scheduler.advance(AlertGate::retryInterval);
    EXPECT_EQ(held.gate->waitingCount(), 0);
    EXPECT_EQ(held.scheduler.pendingCount(), 0u);
    held.held = false;
    held.scheduler.advance(5);
    EXPECT_TRUE(held.shown.isEmpty());
}
