/*
 * Checks the threading layer: priorities, sleeping and timing, locks, events, joined threads and
 * the start-up gate, and then the 15-bit random numbers. Most timing runs on a ManualClock, so
 * those tests neither wait nor depend on the load of the machine. Tests with a second thread pass
 * the result through an atomic and read it after the join. The start-up gate keeps its state
 * between calls, so its test ends the start-up before it returns.
 */
#include "core/base/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/base/random.h"

namespace zr {
namespace {

TEST(ThreadsTest, PriorityMapping) {
    struct Case {
        float priority;
        ThreadPriorityClass expected;
    };
    // The mapping does not rise steadily: 0.9 gives AboveNormal, but 0.995 and 2.0 fall back to
    // Normal, and -1.0 ranks above 0.0.
    const Case cases[] = {
        {0.0f, ThreadPriorityClass::Idle},         {0.2f, ThreadPriorityClass::BelowNormal},
        {-1.0f, ThreadPriorityClass::BelowNormal}, {0.5f, ThreadPriorityClass::Normal},
        {0.9f, ThreadPriorityClass::AboveNormal},  {1.0f, ThreadPriorityClass::TimeCritical},
        {0.995f, ThreadPriorityClass::Normal},     {2.0f, ThreadPriorityClass::Normal},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MapThreadPriority(c.priority), c.expected) << c.priority;
}

TEST(ThreadsTest, SleepTruncatesToMilliseconds) {
    ManualClock clock;
    SleepSeconds(0.0019f, clock);
    EXPECT_EQ(clock.SleptMilliseconds(), 1);
    // 0.9 ms is cut to 0, so the running total stays at the 1 ms left from 1.9.
    SleepSeconds(0.0009f, clock);
    EXPECT_EQ(clock.SleptMilliseconds(), 1);
}

TEST(ThreadsTest, TimerMeasuresFromThePreviousTick) {
    ManualClock clock;
    Timer timer(clock);
    timer.Start();
    EXPECT_DOUBLE_EQ(timer.Tick(), 0.0);
    clock.Advance(0.25);
    EXPECT_NEAR(timer.Tick(), 0.25, 1e-9);
    clock.Advance(0.5);
    // Each Tick moves the starting point, so this reads 0.5 and not the 0.75 since Start.
    EXPECT_NEAR(timer.Tick(), 0.5, 1e-9);

    Timer real;
    real.Start();
    double dt = real.Tick();
    EXPECT_GE(dt, 0.0);
    EXPECT_LT(dt, 1.0);
}

TEST(ThreadsTest, CriticalSectionIsReentrantAndDeletedIsIgnored) {
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    cs.Leave();
    cs.Leave();
    cs.Delete();
    cs.Enter();  // nothing happens
    cs.Leave();
    EXPECT_FALSE(cs.IsValid());
}

TEST(ThreadsTest, SmartMutexTryLock) {
    SmartMutex m;
    EXPECT_TRUE(m.TryLock(0));
    EXPECT_TRUE(m.TryLock(0));  // re-entrant for its owner
    // Starts as true so that the false checked below can only come from the thread.
    std::atomic<bool> other{true};
    std::thread t([&] { other = m.TryLock(0); });
    t.join();
    EXPECT_FALSE(other.load());
    m.Unlock();
    // The owner locked twice, so it has to unlock twice before another thread can get the mutex.
    m.Unlock();
    SmartMutex copy = m;  // copies share the mutex
    std::thread t2([&] {
        other = copy.TryLock(0);
        if (other) copy.Unlock();
    });
    t2.join();
    EXPECT_TRUE(other.load());
}

TEST(ThreadsTest, ThreadsRunAndAreJoined) {
    Event started(true);
    Event go(false);
    std::atomic<int> value{0};
    int five = 5;
    {
        Thread t;
        t.Start(
            [&](Thread&, void* data) {
                started.Set();
                go.Wait();
                value = *static_cast<int*>(data);
                return 7;
            },
            &five, 0.5f);
        // Returns once the thread is running, which shows that it then waits for go and reads the
        // data only after that.
        started.Wait();
        go.Set();
        t.Join();
        EXPECT_EQ(t.ExitCode(), 7);
    }
    EXPECT_EQ(value.load(), 5);
}

TEST(ThreadsTest, AutoResetEventReleasesOneWait) {
    Event e(true);
    e.Set();
    EXPECT_TRUE(e.WaitFor(0));
    EXPECT_FALSE(e.WaitFor(0));
    Event manual(false);
    manual.Set();
    EXPECT_TRUE(manual.WaitFor(0));
    EXPECT_TRUE(manual.WaitFor(0));
    manual.Reset();
    EXPECT_FALSE(manual.WaitFor(0));
}

// Work held back for the start-up: nothing waits outside one; a waiter is let go when it ends, and a
// second end changes nothing.
TEST(ThreadsTest, TheStartupGateHoldsWaitersUntilTheStartupEnds) {
    EXPECT_TRUE(WaitForStartupEnd(0.0));
    BeginStartup();
    EXPECT_FALSE(WaitForStartupEnd(0.0));
    std::atomic<int> released{0};
    // The 600 seconds are only an upper limit. Whether EndStartup comes before or during this
    // wait, the result is true and released becomes 1.
    std::thread waiter([&] { released = WaitForStartupEnd(600.0) ? 1 : 2; });
    EndStartup();
    waiter.join();
    EXPECT_EQ(released.load(), 1);
    EndStartup();
    EXPECT_TRUE(WaitForStartupEnd(0.0));
}

TEST(RandomTest, FifteenBitRangeAndRepeatableSequences) {
    SeedRandom15(1234);
    int32_t first[5];
    for (int32_t& v : first) {
        v = Random15();
        EXPECT_GE(v, 0);
        EXPECT_LE(v, kRandom15Max);
    }
    // The same seed must restart the sequence, so the next five numbers repeat the first five.
    SeedRandom15(1234);
    for (int32_t v : first)
        EXPECT_EQ(Random15(), v);
    Random15Generator g(1);
    EXPECT_EQ(g.Next(), 41);  // the classic first value of this generator from seed 1
    int32_t maxSeen = 0;
    for (int i = 0; i < 100000; ++i)
        maxSeen = std::max(maxSeen, g.Next());
    // With so many draws, a maximum of 32000 or less would mean that the top of the range is never
    // reached.
    EXPECT_GT(maxSeen, 32000);
}

}  // namespace
}  // namespace zr
