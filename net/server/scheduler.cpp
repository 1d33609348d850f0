#include "net/server/scheduler.h"

#include <pthread.h>
#include <time.h>

namespace zr {

ServerGameScheduler::~ServerGameScheduler() {
    Stop();
}

void ServerGameScheduler::StartWorkers(int32_t count) {
    {
        std::lock_guard<std::mutex> hold(mutex_);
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
    {
        std::lock_guard<std::mutex> hold(mutex_);
        // From the tail towards the head: after the first game due no later than this one.
        ScheduledGame* after = tail_;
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
    }
    wake_.notify_one();
}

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
    if (now - game->due > std::chrono::duration<double>(kHostedStepSeconds)) ++lateSteps_;
    game->Step();
    Insert(game);
}

void ServerGameScheduler::WorkerLoop() {
    while (!stopping_.load()) {
        const ServerClock::time_point now = ServerClock::now();
        if (ScheduledGame* game = TakeDue(now, nullptr)) {
            Run(game, now);
            continue;
        }
        // Nothing due: sleep until the head is, or an insert (or the stop) wakes this worker. The
        // head is looked at again under the lock, so an insert made meanwhile is not missed.
        std::unique_lock<std::mutex> lock(mutex_);
        if (stopping_) return;
        if (!head_)
            wake_.wait(lock);
        else if (head_->due > ServerClock::now())
            wake_.wait_until(lock, head_->due);
    }
}

void ServerGameScheduler::Stop() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
    workers_.clear();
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
        if (pthread_getcpuclockid(const_cast<std::thread&>(t).native_handle(), &clock) == 0 &&
            clock_gettime(clock, &ts) == 0)
            seconds += static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    }
    return seconds;
}

size_t ServerGameScheduler::QueuedCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
}

}  // namespace zr
