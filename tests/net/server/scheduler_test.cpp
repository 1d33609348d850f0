// The game scheduler: games in due order, equal due times in insertion order, a game whose running
// flag is cleared in the queue terminated when it next comes due (not earlier), workers that step
// due games at their cadence and sleep until the next one, a worker asleep until a game that
// another takes and ends meanwhile, a stop that terminates what is left, and the lateness figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "net/server/scheduler.h"

namespace zr::test {
namespace {

using namespace std::chrono_literals;

struct Journal {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> steps;
    std::vector<int> terminated;
};

class FakeGame : public ScheduledGame {
public:
    FakeGame(int id, Journal& journal, ServerClock::duration period = 1s) : id(id), journal(journal), period(period) {}
    void BeginSchedule() override { due = ServerClock::now(); }
    void Step(ServerClock::time_point until) override {
        lastUntil = until;
        {
            std::lock_guard<std::mutex> hold(journal.mutex);
            journal.steps.push_back(id);
        }
        journal.changed.notify_all();
        due = due + period;
        if (stepsLeft > 0 && --stepsLeft == 0) running = false;
    }
    bool IsRunning() const override { return running.load(); }
    void Terminate() override {
        {
            std::lock_guard<std::mutex> hold(journal.mutex);
            journal.terminated.push_back(id);
        }
        journal.changed.notify_all();
        delete this;
    }
    int id;
    Journal& journal;
    ServerClock::duration period;
    std::atomic<bool> running{true};
    int stepsLeft = 0;
    ServerClock::time_point lastUntil{};
};

TEST(SchedulerTest, GamesComeInDueOrderAndEqualDueTimesInInsertionOrder) {
    Journal journal;
    ServerGameScheduler s;
    const ServerClock::time_point t0 = ServerClock::now();
    std::vector<std::pair<int, int>> inserts = {{1, 30}, {2, 10}, {3, 30}, {4, 20}, {5, 10}, {6, 30}};
    for (auto [id, ms] : inserts) {
        auto* g = new FakeGame(id, journal);
        g->due = t0 + std::chrono::milliseconds(ms);
        s.Insert(g);
    }
    EXPECT_EQ(s.QueuedCount(), 6u);
    ServerClock::time_point wake;
    EXPECT_EQ(s.TakeDue(t0, &wake), nullptr) << "nothing due yet";
    EXPECT_EQ(wake, t0 + 10ms) << "the head's due time";
    std::vector<int> order;
    while (ScheduledGame* g = s.TakeDue(t0 + 1s, &wake)) {
        order.push_back(static_cast<FakeGame*>(g)->id);
        delete g;
    }
    EXPECT_EQ(order, (std::vector<int>{2, 5, 4, 1, 3, 6}));
    EXPECT_EQ(s.TakeDue(t0 + 1s, &wake), nullptr);
    EXPECT_EQ(wake, ServerClock::time_point::max()) << "an empty queue";
}

TEST(SchedulerTest, AGameWhoseFlagIsClearedInTheQueueEndsWhenItComesDueNotEarlier) {
    Journal journal;
    ServerGameScheduler s;
    const ServerClock::time_point t0 = ServerClock::now();
    auto* a = new FakeGame(1, journal);
    auto* b = new FakeGame(2, journal);
    a->due = t0 + 10ms;
    b->due = t0 + 20ms;
    s.Insert(a);
    s.Insert(b);
    b->running = false;
    ServerClock::time_point wake;
    s.Run(s.TakeDue(t0 + 10ms, &wake), t0 + 10ms);
    EXPECT_TRUE(journal.terminated.empty()) << "b waits for its due time";
    EXPECT_EQ(journal.steps, (std::vector<int>{1}));
    s.Run(s.TakeDue(t0 + 20ms, &wake), t0 + 20ms);
    EXPECT_EQ(journal.terminated, (std::vector<int>{2}));
    EXPECT_EQ(s.QueuedCount(), 1u) << "a is queued again after its step";
}

TEST(SchedulerTest, WorkersStepDueGamesAndAStopTerminatesTheRest) {
    Journal journal;
    ServerGameScheduler s;
    s.StartWorkers(2);
    EXPECT_EQ(s.WorkerCount(), 2);
    // Two games at a fast cadence, one ending after three steps; one far in the future.
    auto* fast = new FakeGame(1, journal, 5ms);
    auto* ending = new FakeGame(2, journal, 5ms);
    ending->stepsLeft = 3;
    auto* later = new FakeGame(3, journal, 1h);
    s.Schedule(fast);
    s.Schedule(ending);
    later->BeginSchedule();
    later->due += 1h;
    s.Insert(later);
    {
        std::unique_lock<std::mutex> lock(journal.mutex);
        ASSERT_TRUE(journal.changed.wait_for(lock, 60s, [&] {
            int fastSteps = 0;
            for (int id : journal.steps)
                fastSteps += id == 1;
            return fastSteps >= 10 && !journal.terminated.empty();
        }));
        int endingSteps = 0;
        for (int id : journal.steps)
            endingSteps += id == 2;
        EXPECT_EQ(endingSteps, 3);
        EXPECT_EQ(journal.terminated, (std::vector<int>{2}));
        for (int id : journal.steps)
            EXPECT_NE(id, 3) << "not yet due";
    }
    s.Stop();
    EXPECT_EQ(s.WorkerCount(), 0);
    std::vector<int> terminated = journal.terminated;
    std::sort(terminated.begin(), terminated.end());
    EXPECT_EQ(terminated, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s.QueuedCount(), 0u);
    EXPECT_GE(s.StepCount(), 13u);
}

// Until the condition holds (false after a minute).
bool WaitUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A worker sleeps until the head's due time; meanwhile the head is taken and ended (deleted), and a
// new head wakes the worker. The worker must not look at the ended game again (under
// AddressSanitizer a read of its due time is a use after free).
TEST(SchedulerTest, AWorkerAsleepUntilAGameThatEndsMeanwhileWakesForTheNextOne) {
    Journal journal;
    ServerGameScheduler s;
    auto* ending = new FakeGame(1, journal);
    ending->running = false;
    ending->due = ServerClock::now() + 1h;
    s.Insert(ending);
    s.StartWorkers(1);
    ASSERT_TRUE(WaitUntil([&] { return s.SleepingWorkerCount() == 1; })) << "the worker waits for the first game";
    ServerClock::time_point wake;
    ScheduledGame* taken = s.TakeDue(ServerClock::time_point::max(), &wake);
    ASSERT_EQ(taken, ending);
    s.Run(taken, ServerClock::now());
    EXPECT_EQ(journal.terminated, (std::vector<int>{1}));
    auto* next = new FakeGame(2, journal, 1h);
    s.Schedule(next);
    {
        std::unique_lock<std::mutex> lock(journal.mutex);
        ASSERT_TRUE(journal.changed.wait_for(lock, 60s, [&] { return !journal.steps.empty(); }))
            << "the worker steps the new head";
        EXPECT_EQ(journal.steps, (std::vector<int>{2}));
    }
    ASSERT_TRUE(WaitUntil([&] { return s.SleepingWorkerCount() == 1; })) << "and sleeps until its next step";
    s.Stop();
    EXPECT_EQ(journal.terminated, (std::vector<int>{1, 2}));
}

// Many workers and games that end after a step or two, started while others sleep until theirs:
// every game is stepped as often as it asked and terminated once.
TEST(SchedulerTest, GamesThatEndWhileOtherWorkersSleepUntilThemEndOnceEach) {
    Journal journal;
    ServerGameScheduler s;
    s.StartWorkers(4);
    constexpr int kGames = 400;
    for (int i = 0; i < kGames; ++i) {
        auto* g = new FakeGame(i, journal, std::chrono::microseconds(50 + i % 7 * 20));
        g->stepsLeft = 1 + i % 2;
        g->BeginSchedule();
        g->due += std::chrono::microseconds(i % 13 * 30);
        s.Insert(g);
    }
    {
        std::unique_lock<std::mutex> lock(journal.mutex);
        ASSERT_TRUE(journal.changed.wait_for(lock, 60s, [&] { return journal.terminated.size() == kGames; }));
        std::vector<int> terminated = journal.terminated;
        std::sort(terminated.begin(), terminated.end());
        for (int i = 0; i < kGames; ++i)
            EXPECT_EQ(terminated[static_cast<size_t>(i)], i);
        std::vector<int> steps(kGames, 0);
        for (int id : journal.steps)
            ++steps[static_cast<size_t>(id)];
        for (int i = 0; i < kGames; ++i)
            EXPECT_EQ(steps[static_cast<size_t>(i)], 1 + i % 2) << "game " << i;
    }
    s.Stop();
    EXPECT_EQ(s.QueuedCount(), 0u);
}

// A game like a hosted one: a step simulates up to the time it is given, and the next is due a
// step after that.
class ClockGame : public ScheduledGame {
public:
    ClockGame(int id, std::vector<std::pair<int, double>>& log, ServerClock::time_point t0)
        : id(id), log(log), t0(t0) {}
    void BeginSchedule() override {}
    void Step(ServerClock::time_point until) override {
        log.emplace_back(id, std::chrono::duration<double, std::milli>(until - t0).count());
        due = until + std::chrono::duration_cast<ServerClock::duration>(std::chrono::duration<double>(kHostedStepSeconds));
    }
    bool IsRunning() const override { return true; }
    void Terminate() override { delete this; }
    int id;
    std::vector<std::pair<int, double>>& log;
    ServerClock::time_point t0;
};

// A call simulates up to half a step past the game's due time when it comes on time or a little
// early or late (two simulation steps), and up to now when that is later (a late game catches up at
// once); the games come in due order.
TEST(SchedulerTest, ACallSimulatesHalfAStepPastItsDueTimeOrUpToNowWhenThatIsLater) {
    const ServerClock::time_point t0 = ServerClock::now();
    auto ms = [&](double v) {
        return t0 + std::chrono::duration_cast<ServerClock::duration>(std::chrono::duration<double, std::milli>(v));
    };
    const double half = kHostedStepSeconds * 500.0;
    struct Case {
        double dueA, dueB, now;
        std::vector<std::pair<int, double>> calls;  // game, time simulated up to (ms after t0)
    };
    const std::vector<Case> cases = {
        // On time, and a little late: half a step past the due time.
        {0.0, 1.0, 0.0, {{1, half}}},
        {0.0, 100.0, 5.0, {{1, half}}},
        // Late by more than half a step: up to now, in due order.
        {10.0, 0.0, 40.0, {{2, 40.0}, {1, 40.0}}},
        {0.0, 1000.0, 300.0, {{1, 300.0}}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        std::vector<std::pair<int, double>> log;
        ServerGameScheduler s;
        auto* a = new ClockGame(1, log, t0);
        auto* b = new ClockGame(2, log, t0);
        a->due = ms(c.dueA);
        b->due = ms(c.dueB);
        s.Insert(a);
        s.Insert(b);
        ServerClock::time_point wake;
        while (ScheduledGame* g = s.TakeDue(ms(c.now), &wake))
            s.Run(g, ms(c.now));
        ASSERT_EQ(log.size(), c.calls.size()) << "case " << i;
        for (size_t k = 0; k < log.size(); ++k) {
            EXPECT_EQ(log[k].first, c.calls[k].first) << "case " << i << ", call " << k;
            EXPECT_NEAR(log[k].second, c.calls[k].second, 1e-3) << "case " << i << ", call " << k;
        }
    }
}

// Two games due a millisecond apart, with a window of two: the worker, asleep until the first,
// takes the second with it (one timed wake-up for both).
TEST(SchedulerTest, GamesDueWithinTheEarlyWindowShareOneWakeUp) {
    Journal journal;
    ServerGameScheduler s;
    s.SetEarlyWindow(std::chrono::milliseconds(2));
    s.StartWorkers(1);
    ASSERT_TRUE(WaitUntil([&] { return s.SleepingWorkerCount() == 1; })) << "asleep on the empty queue";
    const ServerClock::time_point t0 = ServerClock::now();
    auto* a = new FakeGame(1, journal, 1h);
    auto* b = new FakeGame(2, journal, 1h);
    b->due = t0 + 501ms;
    a->due = t0 + 500ms;
    s.Insert(b);
    s.Insert(a);
    {
        std::unique_lock<std::mutex> lock(journal.mutex);
        ASSERT_TRUE(journal.changed.wait_for(lock, 60s, [&] { return journal.steps.size() == 2; }));
        EXPECT_EQ(journal.steps, (std::vector<int>{1, 2}));
    }
    ASSERT_TRUE(WaitUntil([&] { return s.SleepingWorkerCount() == 1; })) << "asleep until the next steps";
    EXPECT_LE(LatenessHistogram::Total(s.WakeLateness().Counts()), 1u) << "no wake-up of its own for the second";
    s.Stop();
}

// A step's lateness is how long after its due time it began; one more than a step late counts as
// a late step.
TEST(SchedulerTest, StepsCountHowLateTheyBegan) {
    Journal journal;
    ServerGameScheduler s;
    const ServerClock::time_point t0 = ServerClock::now();
    struct Case {
        ServerClock::duration late;
        bool overOneStep;
    };
    const Case cases[] = {{0ms, false}, {5ms, false}, {13ms, false}, {14ms, true}, {250ms, true}};
    uint64_t lateSoFar = 0;
    for (const Case& c : cases) {
        auto* g = new FakeGame(1, journal);
        g->due = t0;
        s.Insert(g);
        ServerClock::time_point wake;
        s.Run(s.TakeDue(t0 + c.late, &wake), t0 + c.late);
        lateSoFar += c.overOneStep;
        EXPECT_EQ(s.LateStepCount(), lateSoFar) << std::chrono::duration<double>(c.late).count() << " s late";
        delete s.TakeDue(ServerClock::time_point::max(), &wake);
    }
    EXPECT_EQ(s.StepCount(), 5u);
    const std::vector<uint64_t> counts = s.StepLateness().Counts();
    EXPECT_EQ(LatenessHistogram::Total(counts), 5u);
    EXPECT_GE(LatenessHistogram::Percentile(counts, 1.0), 0.250);
    EXPECT_LT(LatenessHistogram::Percentile(counts, 1.0), 0.250 * 1.1);
    EXPECT_LE(LatenessHistogram::Percentile(counts, 0.2), 1e-6) << "the step on time: under a microsecond";
}

TEST(LatenessHistogramTest, PercentilesAreTheUpperEdgesOfTheirBins) {
    // Each case: delays added, the share asked, the figure's bounds.
    struct Case {
        std::vector<double> delays;
        double share;
        double atLeast, below;
    };
    const std::vector<Case> cases = {
        {{}, 0.99, 0.0, 1e-12},                                    // no events
        {{-0.5, 0.0, 2e-7}, 1.0, 0.0, 1.01e-6},                    // early and on time: under a microsecond
        {{1e-3}, 0.5, 1e-3, 1e-3 * 1.0905},                        // within an eighth of a doubling above
        {std::vector<double>(99, 1e-4), 0.99, 1e-4, 1.0905e-4},    // all alike
        {{1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 0.02}, 0.9, 1e-4, 1.0905e-4},
        {{1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 1e-4, 0.02}, 0.95, 0.02, 0.02 * 1.0905},
        {{1e6}, 1.0, 10.0, 1e9},                                   // beyond the last bin: in it
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        LatenessHistogram h;
        for (double d : cases[i].delays)
            h.Add(d);
        const double p = LatenessHistogram::Percentile(h.Counts(), cases[i].share);
        EXPECT_GE(p, cases[i].atLeast) << "case " << i;
        EXPECT_LT(p, cases[i].below) << "case " << i;
        EXPECT_EQ(LatenessHistogram::Total(h.Counts()), cases[i].delays.size()) << "case " << i;
    }
    // A window is the difference of two snapshots.
    LatenessHistogram h;
    h.Add(0.5);
    const std::vector<uint64_t> before = h.Counts();
    h.Add(1e-5);
    const std::vector<uint64_t> window = LatenessHistogram::Difference(h.Counts(), before);
    EXPECT_EQ(LatenessHistogram::Total(window), 1u);
    EXPECT_LT(LatenessHistogram::Percentile(window, 1.0), 1.1e-5);
}

TEST(SchedulerTest, WithoutWorkersScheduledGamesAreNeverStepped) {
    Journal journal;
    {
        ServerGameScheduler s;
        s.StartWorkers(0);
        s.Schedule(new FakeGame(1, journal, 1ms));
        EXPECT_EQ(s.QueuedCount(), 1u);
    }
    EXPECT_TRUE(journal.steps.empty());
    EXPECT_EQ(journal.terminated, (std::vector<int>{1})) << "the scheduler's end terminates it";
}

}  // namespace
}  // namespace zr::test
