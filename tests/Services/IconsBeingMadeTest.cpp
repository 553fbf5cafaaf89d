#include "Services/IconsBeingMade.h"

#include <QColor>

#include <gtest/gtest.h>

#include <optional>
#include <thread>

using namespace corvanta;

namespace {

// Until `key` has `count` callers waiting for it; they block on a condition, so this ends.
void untilWaiting(const IconsBeingMade& making, const QString& key, int count)
{
    while (making.waiting(key) < count)
        std::this_thread::yield();
}

QImage icon(Qt::GlobalColor color)
{
    QImage image(8, 8, QImage::Format_ARGB32_Premultiplied);
    image.fill(color);
    return image;
}

} // namespace

TEST(IconsBeingMade, ACallerThatWaitsTakesTheMakersIconAndOneThatDoesNotStepsAside)
{
    IconsBeingMade making;
    IconsBeingMade::Turn first = making.begin("com.example.a", true);
    ASSERT_TRUE(first.isMine());
    // Another key is free meanwhile.
    EXPECT_TRUE(making.begin("com.example.b", true).isMine());
    EXPECT_FALSE(making.begin("com.example.a", false).isMine());

    std::optional<QImage> theirs[2];
    std::thread waiters[2];
    for (int i = 0; i < 2; ++i) {
        waiters[i] = std::thread([&making, &theirs, i] {
            IconsBeingMade::Turn turn = making.begin("com.example.a", true);
            if (!turn.isMine())
                theirs[i] = turn.theirs();
        });
    }
    untilWaiting(making, "com.example.a", 2);
    first.done(icon(Qt::red));
    for (std::thread& waiter : waiters)
        waiter.join();
    for (const std::optional<QImage>& image : theirs) {
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->pixelColor(4, 4), QColor(Qt::red));
    }
    // Done, the key is free for the next one to make.
    EXPECT_TRUE(making.begin("com.example.a", false).isMine());
}

// A maker that leaves on an error never holds those waiting: they get no icon, and the key is free.
TEST(IconsBeingMade, AMakerThatLeavesWithoutAnIconFreesTheKey)
{
    IconsBeingMade making;
    std::optional<IconsBeingMade::Turn> first(making.begin("com.example.a", true));
    std::optional<bool> waitedGotNothing;
    std::thread waiter([&] {
        IconsBeingMade::Turn turn = making.begin("com.example.a", true);
        waitedGotNothing = !turn.isMine() && turn.theirs().isNull();
    });
    untilWaiting(making, "com.example.a", 1);
    first.reset();
    waiter.join();
    EXPECT_EQ(waitedGotNothing, std::optional(true));
    EXPECT_TRUE(making.begin("com.example.a", false).isMine());
}
