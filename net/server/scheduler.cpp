#include "net/server/scheduler.h"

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
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!head_) {
            wake_.wait(lock);
            continue;
        }
        const ServerClock::time_point now = ServerClock::now();
        if (head_->due > now) {
            const ServerClock::time_point until = head_->due;
            wake_.wait_until(lock, until);
            continue;
        }
        ScheduledGame* game = UnlinkHead();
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

size_t ServerGameScheduler::QueuedCount() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return count_;
}

}  // namespace zr
