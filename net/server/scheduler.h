// The dedicated server's game scheduler: the hosted games ordered by the time their next step is
// due, and the worker threads that step them.
//
// A worker takes the earliest game once it is due, steps it (the game sets its next due time) and
// inserts it again, or terminates it when its running flag is clear. A game is thus either in the
// queue or held by exactly one worker. Games with equal due times run in the order they were
// inserted. Workers sleep on a condition variable until the head is due or an insert wakes them;
// the lock is held only to insert or take a game. Times are steady_clock's.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace zr {

using ServerClock = std::chrono::steady_clock;

// Steps of hosted games run every 1/75 second.
constexpr double kHostedStepSeconds = 1.0 / 75.0;

// What the scheduler steps (zrServerGame).
class ScheduledGame {
public:
    virtual ~ScheduledGame() = default;
    // Scheduling begins: the first due time is set (Schedule calls it once).
    virtual void BeginSchedule() = 0;
    // One step; sets the next due time.
    virtual void Step() = 0;
    // False: the game is terminated when it next comes due.
    virtual bool IsRunning() const = 0;
    // Ends and deletes the game.
    virtual void Terminate() = 0;

    ServerClock::time_point due{};

private:
    friend class ServerGameScheduler;
    ScheduledGame* prev_ = nullptr;
    ScheduledGame* next_ = nullptr;
};

class ServerGameScheduler {
public:
    ServerGameScheduler() = default;
    // Stops the workers and terminates the queued games.
    ~ServerGameScheduler();
    ServerGameScheduler(const ServerGameScheduler&) = delete;
    ServerGameScheduler& operator=(const ServerGameScheduler&) = delete;

    // Starts that many worker threads (the caller bounds the count).
    void StartWorkers(int32_t count);
    int32_t WorkerCount() const { return static_cast<int32_t>(workers_.size()); }
    // BeginSchedule, then Insert.
    void Schedule(ScheduledGame* game);
    // Inserts after the last game whose due time is not later; wakes a sleeping worker.
    void Insert(ScheduledGame* game);
    // Unlinks the head when it is due at `now`; else null, with *wake the head's due time (or
    // time_point::max() for an empty queue).
    ScheduledGame* TakeDue(ServerClock::time_point now, ServerClock::time_point* wake);
    // Steps or terminates one game taken at `now` (what a worker does with it).
    void Run(ScheduledGame* game, ServerClock::time_point now);
    // Stops and joins the workers (a game being stepped is inserted again first), then terminates
    // every game in the queue. The scheduler can start workers again afterwards.
    void Stop();
    size_t QueuedCount() const;

    // Figures for the benchmark: steps run, and steps begun more than one step late.
    uint64_t StepCount() const { return steps_.load(); }
    uint64_t LateStepCount() const { return lateSteps_.load(); }
    // The CPU time the workers have used, in seconds.
    double WorkerCpuSeconds() const;

private:
    void WorkerLoop();
    ScheduledGame* UnlinkHead();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ScheduledGame* head_ = nullptr;
    ScheduledGame* tail_ = nullptr;
    size_t count_ = 0;
    std::atomic<bool> stopping_{false};
    std::vector<std::thread> workers_;
    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> lateSteps_{0};
};

}  // namespace zr
