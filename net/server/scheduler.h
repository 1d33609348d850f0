// The dedicated server's game scheduler: the hosted games ordered by the time their next step is
// due, and the worker threads that step them.
//
// A worker takes the earliest game once it is due, steps it (the game sets its next due time) and
// inserts it again, or terminates it when its running flag is clear. A game is thus either in the
// queue or held by exactly one worker. Games with equal due times run in the order they were
// inserted. Workers sleep on a condition variable until the head is due or an insert makes a new
// head; the lock is held only to insert or take a game, and a queued game's due time is read only
// under it (a sleeping worker keeps a copy: the game it waits for may be taken and ended by another
// worker meanwhile). Times are steady_clock's.
//
// A call of a game's step simulates up to half a step past the game's due time, or up to now when
// that is later (SliceEnd): a game called on time, or a moment early, runs the two simulation steps
// that a call a moment late runs, so that its calls keep a fixed cadence of two steps; a late game
// catches up all that its time holds in one call (and drops what is beyond a quarter second). A
// worker that wakes for the head also takes the games due within the early window (SetEarlyWindow)
// of now, so that games due close together share one wake-up.
//
// The scheduler keeps figures of its own: the steps run, how late each step began after its due
// time, and how late the workers woke after the time they slept until (what the system's own
// scheduling adds).
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "net/server/lateness_histogram.h"

namespace zr {

using ServerClock = std::chrono::steady_clock;

// Steps of hosted games run every 1/75 second.
constexpr double kHostedStepSeconds = 1.0 / 75.0;
// A step that comes later than this simulates at most this much time; the rest is dropped.
constexpr double kHostedMaxCatchUpSeconds = 0.25;

// What the scheduler steps (zrServerGame).
class ScheduledGame {
public:
    virtual ~ScheduledGame() = default;
    // Scheduling begins: the first due time is set (Schedule calls it once).
    virtual void BeginSchedule() = 0;
    // One step, which simulates the game's time up to `until` (at most the scheduler's now); sets
    // the next due time.
    virtual void Step(ServerClock::time_point until) = 0;
    // False: the game is terminated when it next comes due.
    virtual bool IsRunning() const = 0;
    // Ends and deletes the game.
    virtual void Terminate() = 0;

    // Written by whoever holds the game (out of the queue); read by the scheduler under its lock.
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
    // Inserts after the last game whose due time is not later; wakes a sleeping worker when the
    // game is the new head.
    void Insert(ScheduledGame* game);
    // Games due this long before their time may be taken by a waking worker (default 2 ms; 0 takes
    // every game at its due time or later). Set before the workers start.
    void SetEarlyWindow(ServerClock::duration window) { early_ = window; }
    // Unlinks the head when it is due at `now`; else null, with *wake the head's due time (or
    // time_point::max() for an empty queue).
    ScheduledGame* TakeDue(ServerClock::time_point now, ServerClock::time_point* wake);
    // Steps (a slice, see above) or terminates one game taken at `now` (what a worker does with
    // it).
    void Run(ScheduledGame* game, ServerClock::time_point now);
    // The time a step of a game due at `due`, taken at `now`, simulates up to.
    static ServerClock::time_point SliceEnd(ServerClock::time_point due, ServerClock::time_point now);
    // Stops and joins the workers (a game being stepped is inserted again first), then terminates
    // every game in the queue. The scheduler can start workers again afterwards.
    void Stop();
    size_t QueuedCount() const;
    // Workers asleep at this moment (waiting for a due time or for a game).
    int32_t SleepingWorkerCount() const;

    // ---- figures (the benchmark) ------------------------------------------------------------------
    // Steps run, and steps begun more than one step late.
    uint64_t StepCount() const { return steps_.load(); }
    uint64_t LateStepCount() const { return lateSteps_.load(); }
    // How late each step began after its due time.
    const LatenessHistogram& StepLateness() const { return stepLateness_; }
    // How long each step took (wall time: a game's long step makes the games behind it late).
    const LatenessHistogram& StepDuration() const { return stepDuration_; }
    // How late the workers woke after the due time they slept until.
    const LatenessHistogram& WakeLateness() const { return wakeLateness_; }
    // The CPU time the workers have used, in seconds.
    double WorkerCpuSeconds() const;
    // The system's ids of the worker threads that have started (for the system's own figures of
    // them, such as the time they waited for a processor).
    std::vector<int32_t> WorkerThreadIds() const;

private:
    void WorkerLoop();
    ScheduledGame* UnlinkHead();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    ScheduledGame* head_ = nullptr;
    ScheduledGame* tail_ = nullptr;
    size_t count_ = 0;
    int32_t sleeping_ = 0;
    ServerClock::duration early_ = std::chrono::milliseconds(2);
    bool stopping_ = false;
    std::vector<std::thread> workers_;
    std::vector<int32_t> workerThreadIds_;
    std::atomic<uint64_t> steps_{0};
    std::atomic<uint64_t> lateSteps_{0};
    LatenessHistogram stepLateness_;
    LatenessHistogram stepDuration_;
    LatenessHistogram wakeLateness_;
};

}  // namespace zr
