#include <gtest/gtest.h>

#include <atomic>

#include "platform/sync.h"

using namespace platform;

TEST(Sync, AutoResetEventIsConsumedByOneWait)
{
    Event ev(false, true);
    Waitable* objs[] = {&ev};
    EXPECT_EQ(WaitForMultipleObjects(objs, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(objs, 0), WAIT_TIMEOUT);
    EXPECT_FALSE(ev.IsSet());
}

TEST(Sync, ManualResetStaysSetAndFirstSignalledIndexWins)
{
    Event a(true, false), b(true, true), c(false, true);
    Waitable* objs[] = {&a, &b, &c};
    EXPECT_EQ(WaitForMultipleObjects(objs, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(objs, 0), WAIT_OBJECT_0 + 1);
    EXPECT_TRUE(c.IsSet());
}

TEST(Sync, NullOrInvalidHandleFails)
{
    struct Broken : Waitable {
        bool IsValid() const override { return false; }
        bool IsSignaled() const override { return true; }
    } broken;
    Event ev(true, true);
    Waitable* withNull[] = {&ev, nullptr};
    Waitable* withBroken[] = {&ev, &broken};
    EXPECT_EQ(WaitForMultipleObjects(withNull, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(withBroken, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

TEST(Sync, WaitWakesWhenAnotherThreadSets)
{
    Event ev(false, false);
    auto t = CreateThread([&] {
        Sleep(20);
        ev.Set();
    });
    EXPECT_EQ(WaitForSingleObject(&ev, INFINITE), WAIT_OBJECT_0);
    t->Join();
    EXPECT_TRUE(t->IsFinished());
}

TEST(Sync, WaitSeesAWaitableThatDoesNotNotify)
{
    // A change watch only flips a flag; the wait must still notice it.
    struct Flag : Waitable {
        std::atomic<bool> on{false};
        bool IsValid() const override { return true; }
        bool IsSignaled() const override { return on.load(); }
    } flag;
    auto t = CreateThread([&] {
        Sleep(30);
        flag.on = true;
    });
    EXPECT_EQ(WaitForSingleObject(&flag, 5000), WAIT_OBJECT_0);
    t->Join();
}
