/*
 * Implements the locks, events, worker threads, clocks and start-up gate on top of the standard
 * library, pthreads and Linux calls. Mutexes and events keep their state behind shared pointers. A
 * worker sets its own priority before its routine runs, then publishes the exit code and the
 * finished flag. The start-up gate is one process-wide state: steps handed in between BeginStartup
 * and EndStartup are queued and run by the thread that ends it, outside those calls they run at
 * once.
 */
#include "core/base/threads.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zr {

// ---- SmartMutex --------------------------------------------------------------------------------

SmartMutex::SmartMutex() : mutex_(std::make_shared<std::recursive_timed_mutex>()) {}

// After Close this does nothing and returns without a lock, whereas TryLock then reports false.
void SmartMutex::Lock() {
    if (mutex_) mutex_->lock();
}

bool SmartMutex::TryLock(float seconds) {
    if (!mutex_) return false;
    auto ms = static_cast<int64_t>(seconds * 1000.0f);
    // Waits under a millisecond become a single try: 0.0005 s gives 0, while 0.0015 s waits 1 ms.
    if (ms <= 0) return mutex_->try_lock();
    return mutex_->try_lock_for(std::chrono::milliseconds(ms));
}

void SmartMutex::Unlock() {
    if (mutex_) mutex_->unlock();
}

// Only this copy lets go; other copies keep using the mutex, which is destroyed with the last of
// them.
void SmartMutex::Close() {
    mutex_.reset();
}

// ---- Event -------------------------------------------------------------------------------------

void Event::Set() {
    std::lock_guard<std::mutex> lock(state_->m);
    // The flag stays set when nobody is waiting, so a later Wait passes at once. Two calls before
    // one Wait on an auto-reset event release only one waiter.
    state_->signalled = true;
    if (state_->autoReset)
        state_->cv.notify_one();
    else
        state_->cv.notify_all();
}

void Event::Reset() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->signalled = false;
}

void Event::Wait() {
    std::unique_lock<std::mutex> lock(state_->m);
    state_->cv.wait(lock, [&] { return state_->signalled; });
    // Cleared while the lock is still held, so one Set lets a single waiter through.
    if (state_->autoReset) state_->signalled = false;
}

bool Event::WaitFor(double seconds) {
    std::unique_lock<std::mutex> lock(state_->m);
    // Negative and NaN times become 0, which just tests the flag.
    bool ok = state_->cv.wait_for(lock, std::chrono::duration<double>(seconds > 0 ? seconds : 0),
                                  [&] { return state_->signalled; });
    if (ok && state_->autoReset) state_->signalled = false;
    return ok;
}

// ---- Thread ------------------------------------------------------------------------------------

ThreadPriorityClass MapThreadPriority(float priority) {
    if (priority == 0.0f) return ThreadPriorityClass::Idle;
    if (priority <= 0.33f) return ThreadPriorityClass::BelowNormal;
    if (priority <= 0.66f) return ThreadPriorityClass::Normal;
    // Values between 0.99 and 1, such as 0.995, match no test here and end as Normal.
    if (priority <= 0.99f) return ThreadPriorityClass::AboveNormal;
    if (priority == 1.0f) return ThreadPriorityClass::TimeCritical;
    return ThreadPriorityClass::Normal;
}

bool Thread::ApplyPriorityToCurrent(ThreadPriorityClass cls) {
    // On Linux the nice value belongs to a thread, so setpriority is given the kernel thread id.
    pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
    switch (cls) {
        case ThreadPriorityClass::Idle: {
            sched_param p{};
            return pthread_setschedparam(pthread_self(), SCHED_IDLE, &p) == 0;
        }
        case ThreadPriorityClass::BelowNormal:
            return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 5) == 0;
        case ThreadPriorityClass::Normal:
            // Nothing is changed, so this does not undo a class applied earlier.
            return true;
        case ThreadPriorityClass::AboveNormal:
            // Raising priority needs privileges; without them the thread stays normal.
            return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -5) == 0;
        case ThreadPriorityClass::TimeCritical: {
            sched_param p{};
            p.sched_priority = sched_get_priority_min(SCHED_FIFO);
            if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &p) == 0) return true;
            return setpriority(PRIO_PROCESS, static_cast<id_t>(tid), -10) == 0;
        }
    }
    return false;
}

void Thread::Start(Routine routine, void* data, float priority) {
    // Assigning to a std::thread that is still joinable ends the program, so the previous run is
    // waited for first.
    Join();
    // Reset before the launch, or it could overwrite the flag of a routine that finishes quickly.
    finished_ = false;
    thread_ = std::thread([this, routine = std::move(routine), data, priority] {
        ApplyPriorityToCurrent(MapThreadPriority(priority));
        int32_t code = routine ? routine(*this, data) : 0;
        // Stored before finished_, so whoever sees the thread finished also reads its code.
        exitCode_ = code;
        finished_ = true;
    });
}

void Thread::Join() {
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();  // a thread cannot join itself; it is about to end anyway
        else
            thread_.join();
    }
}

// ---- clocks ------------------------------------------------------------------------------------

namespace {

class MonotonicClock : public Clock {
public:
    double Frequency() const override { return 1e9; }
    int64_t Counter() const override {
        timespec ts{};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }
    void SleepMilliseconds(int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

Clock& SystemClock() {
    static MonotonicClock clock;
    return clock;
}

void SleepSeconds(float seconds, Clock& clock) {
    // Times below one millisecond do not sleep at all.
    auto ms = static_cast<int64_t>(seconds * 1000.0f);
    if (ms > 0) clock.SleepMilliseconds(ms);
}

namespace {

// The mutex guards both the flag and the queue, which must change together.
struct StartupState {
    std::mutex m;
    std::condition_variable cv;
    bool underWay = false;
    std::vector<std::function<void()>> after;
};

StartupState& Startup() {
    static StartupState state;
    return state;
}

}  // namespace

void BeginStartup() {
    StartupState& s = Startup();
    std::lock_guard<std::mutex> hold(s.m);
    s.underWay = true;
}

void EndStartup() {
    StartupState& s = Startup();
    std::vector<std::function<void()>> after;
    {
        std::lock_guard<std::mutex> hold(s.m);
        // Without a start-up under way nothing is run or notified, so a second call is harmless.
        if (!s.underWay) return;
        s.underWay = false;
        // The queue is emptied under the lock but run outside it, so a step may call
        // RunAfterStartup itself; the flag is already down and that step runs immediately.
        after.swap(s.after);
    }
    for (auto& step : after)
        step();
    // Sleeping waiters are woken after the queued steps have run.
    s.cv.notify_all();
}

void RunAfterStartup(std::function<void()> step) {
    if (!step) return;
    StartupState& s = Startup();
    {
        // Test and push share one lock, so no step can slip into the queue after EndStartup has
        // taken it.
        std::lock_guard<std::mutex> hold(s.m);
        if (s.underWay) {
            s.after.push_back(std::move(step));
            return;
        }
    }
    step();
}

void NameCurrentThread(const char* name) {
    char cut[16] = {};
    // At most 15 characters are copied and the zeroed array supplies the terminator; Linux refuses
    // longer names instead of cutting them.
    std::strncpy(cut, name, sizeof cut - 1);
    pthread_setname_np(pthread_self(), cut);
}

bool WaitForStartupEnd(double maxSeconds) {
    StartupState& s = Startup();
    std::unique_lock<std::mutex> hold(s.m);
    return s.cv.wait_for(hold, std::chrono::duration<double>(std::max(0.0, maxSeconds)), [&s] { return !s.underWay; });
}

}  // namespace zr
