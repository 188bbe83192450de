/*
 * Checks the wait calls on events, on hand-made waitables and across threads. A timeout of 0 only
 * looks at the present state, which lets rules about order and reset be tested without a second
 * thread. The threaded tests sleep briefly before signalling, so that the wait has normally begun
 * by then.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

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
    // The result names the first set object, here b at index 1. b is manual-reset and stays set
    // for the second wait, and c, also set, is not consumed because it was not the one chosen.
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
    // ev alone would satisfy the wait, yet one bad handle in the list fails all of it.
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

TEST(Sync, AWaitableMayNotifyFromInsideItsCheck)
{
    // A change watch drains its queue in IsSignaled and wakes other waiters from there.
    struct Draining : Waitable {
        int checks = 0;
        bool IsValid() const override { return true; }
        bool IsSignaled() const override
        {
            // A wait that held a plain lock while it checks would block itself here.
            NotifyWaiters();
            // The first three checks say no and the fourth says yes.
            return ++const_cast<Draining*>(this)->checks > 3;
        }
    } watch;
    EXPECT_EQ(WaitForSingleObject(&watch, 2000), WAIT_OBJECT_0);
}

TEST(Sync, OneAutoResetSignalWakesOneWaiter)
{
    Event ev(false, false);
    std::atomic<int> woken{0};
    std::vector<std::unique_ptr<ThreadHandle>> threads;
    for (int i = 0; i < 4; ++i)
        threads.push_back(CreateThread([&] {
            if (WaitForSingleObject(&ev, 300) == WAIT_OBJECT_0)
                ++woken;
        }));
    Sleep(20);
    ev.Set();
    for (auto& t : threads)
        t->Join();
    // One waiter uses up the signal; the other three run into their 300 ms timeout.
    EXPECT_EQ(woken.load(), 1);
}
