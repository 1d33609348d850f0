// The game scheduler: games in due order, equal due times in insertion order, a game whose running
// flag is cleared in the queue terminated when it next comes due (not earlier), workers that step
// due games at their cadence and sleep until the next one, and a stop that terminates what is left.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
    void Step() override {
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
