/*
 * Steps hosted games on worker threads from a linked list sorted by due time. Schedule prepares a
 * game and inserts it; a worker unlinks the head, runs it without the lock, and Run either puts it
 * back through Insert or has it terminate itself. The mutex guards the list, the sleeper count and
 * the stop flag, so games on different workers step in parallel. The links live in the games
 * themselves, so a game may be in the queue only once.
 */
#include "net/server/scheduler.h"

#include <algorithm>

#include <pthread.h>
#include <time.h>
#include <unistd.h>

namespace zr {

namespace {

double Seconds(ServerClock::duration d) {
    return std::chrono::duration<double>(d).count();
}

}  // namespace

ServerGameScheduler::~ServerGameScheduler() {
    Stop();
}

void ServerGameScheduler::StartWorkers(int32_t count) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // Cleared before the threads start: after a Stop the flag is still set, and new workers
        // would leave their loop at once.
        stopping_ = false;
    }
    for (int32_t i = 0; i < count; ++i)
        workers_.emplace_back([this] { WorkerLoop(); });
}

void ServerGameScheduler::Schedule(ScheduledGame* game) {
    if (!game) return;
    game->BeginSchedule();
    Insert(game);
}

void ServerGameScheduler::Insert(ScheduledGame* game) {
    if (!game) return;
    bool wake = false;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // From the tail towards the head: after the first game due no later than this one.
        ScheduledGame* after = tail_;
        // Only strictly later games are passed: with 10, 20, 20 and 30 queued, a new 20 goes just
        // before the 30.
        while (after && after->due > game->due)
            after = after->prev_;
        game->prev_ = after;
        game->next_ = after ? after->next_ : head_;
        if (game->next_)
            game->next_->prev_ = game;
        else
            tail_ = game;
        if (after)
            after->next_ = game;
        else
            head_ = game;
        ++count_;
        // Sleeping workers wait for the old head's due time (or for any game): only a new head
        // changes when one of them has to wake.
        wake = !after && sleeping_ > 0;
    }
    if (wake) wake_.notify_one();
}

// The caller holds mutex_. Clearing the links leaves the game ready to be inserted again.
ScheduledGame* ServerGameScheduler::UnlinkHead() {
    ScheduledGame* game = head_;
    if (!game) return nullptr;
    head_ = game->next_;
    if (head_)
        head_->prev_ = nullptr;
    else
        tail_ = nullptr;
    game->prev_ = game->next_ = nullptr;
    --count_;
    return game;
}

ScheduledGame* ServerGameScheduler::TakeDue(ServerClock::time_point now, ServerClock::time_point* wake) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (!head_) {
        if (wake) *wake = ServerClock::time_point::max();
        return nullptr;
    }
    if (head_->due > now) {
        if (wake) *wake = head_->due;
        return nullptr;
    }
    return UnlinkHead();
}

void ServerGameScheduler::Run(ScheduledGame* game, ServerClock::time_point now) {
    if (!game) return;
    if (!game->IsRunning()) {
        game->Terminate();
        return;
    }
    ++steps_;
    // Negative for a game taken in the early window, which the histogram counts as no delay.
    const ServerClock::duration late = now - game->due;
    if (late > std::chrono::duration<double>(kHostedStepSeconds)) ++lateSteps_;
    stepLateness_.Add(Seconds(late));
    game->Step(SliceEnd(game->due, now));
    stepDuration_.Add(Seconds(ServerClock::now() - now));
    // The last use of the game here: once it is queued, another worker may take it and delete it.
    Insert(game);
}

ServerClock::time_point ServerGameScheduler::SliceEnd(ServerClock::time_point due, ServerClock::time_point now) {
    const auto half =
        std::chrono::duration_cast<ServerClock::duration>(std::chrono::duration<double>(kHostedStepSeconds / 2.0));
    // With steps of 13.33 ms, a game due at 100 ms and taken at 101 runs up to 106.67; taken at
    // 120, it runs up to 120.
    return std::max(now, due + half);
}

void ServerGameScheduler::WorkerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    workerThreadIds_.push_back(static_cast<int32_t>(gettid()));
    while (!stopping_) {
        if (!head_) {
            ++sleeping_;
            // After a wake-up the loop looks at the head afresh, since the wake may be spurious or
            // another worker may have taken the game.
            wake_.wait(lock);
            --sleeping_;
            continue;
        }
        // A copy: while this worker sleeps without the lock, another one may take the game and
        // end it.
        const ServerClock::time_point due = head_->due;
        const ServerClock::time_point now = ServerClock::now();
        // A game due within the early window is taken now: the games due close together share one
        // wake-up.
        if (due > now + early_) {
            ++sleeping_;
            const std::cv_status status = wake_.wait_until(lock, due);
            --sleeping_;
            // Only a timeout measures how late the system woke the thread; a notification comes
            // for another reason, such as a new head.
            if (status == std::cv_status::timeout) wakeLateness_.Add(Seconds(ServerClock::now() - due));
            continue;
        }
        ScheduledGame* game = UnlinkHead();
        // Released because Run's Insert takes the same non-recursive mutex, and so that other
        // workers can go on meanwhile.
        lock.unlock();
        Run(game, now);
        lock.lock();
    }
}

void ServerGameScheduler::Stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined before the queue is drained: a worker in the middle of a step puts its game back
    // before it sees the flag, so the drain below finds that game too.
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
    workerThreadIds_.clear();
    std::vector<ScheduledGame*> left;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        while (ScheduledGame* g = UnlinkHead())
            left.push_back(g);
    }
    for (ScheduledGame* g : left)
        g->Terminate();
}

double ServerGameScheduler::WorkerCpuSeconds() const {
    double seconds = 0.0;
    for (const std::thread& t : workers_) {
        clockid_t clock;
        timespec ts{};
        // A thread whose clock cannot be read adds nothing to the sum.
        if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
            clock_gettime(clock, &ts) == 0)
            seconds += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return seconds;
}

std::vector<int32_t> ServerGameScheduler::WorkerThreadIds() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return workerThreadIds_;
}

size_t ServerGameScheduler::QueuedCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
}

int32_t ServerGameScheduler::SleepingWorkerCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return sleeping_;
}

}  // namespace zr
