// Locks, events, threads, sleeping and the frame timer.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace zr {

// A re-entrant lock. A deleted section (after Delete) ignores Enter and Leave.
class CriticalSection {
public:
    CriticalSection() : mutex_(std::make_unique<std::recursive_mutex>()) {}
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() {
        if (mutex_) mutex_->lock();
    }
    void Leave() {
        if (mutex_) mutex_->unlock();
    }
    bool TryEnter() { return !mutex_ || mutex_->try_lock(); }
    void Delete() { mutex_.reset(); }
    bool IsValid() const { return mutex_ != nullptr; }

private:
    std::unique_ptr<std::recursive_mutex> mutex_;
};

// Holds a critical section for the life of a scope.
class CriticalSectionLock {
public:
    explicit CriticalSectionLock(CriticalSection& cs) : cs_(cs) { cs_.Enter(); }
    ~CriticalSectionLock() { cs_.Leave(); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

private:
    CriticalSection& cs_;
};

// A re-entrant mutex with a timed try. Copies share the same mutex.
class SmartMutex {
public:
    SmartMutex();
    void Lock();
    // Waits at most seconds (truncated to whole milliseconds); true when the mutex is now held.
    bool TryLock(float seconds);
    void Unlock();
    void Close();

private:
    std::shared_ptr<std::recursive_timed_mutex> mutex_;
};

// An event: manual-reset when autoReset is false, auto-reset when true. Starts not signalled.
class Event {
public:
    explicit Event(bool autoReset = false) : state_(std::make_shared<State>()) {
        state_->autoReset = autoReset;
    }
    void Set();
    void Reset();
    void Wait();
    // True when the event was signalled within the time.
    bool WaitFor(double seconds);
    void Close() {}

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool signalled = false;
        bool autoReset = false;
    };
    std::shared_ptr<State> state_;
};

// Operating-system priority classes that a priority from 0 to 1 maps onto.
enum class ThreadPriorityClass {
    Idle = -15,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    TimeCritical = 15
};

// 0 idle; up to 0.33 below normal; up to 0.66 normal; up to 0.99 above normal; exactly 1
// time-critical; anything else (NaN, above 1) normal. Compared in single precision, so negative
// values give below normal.
ThreadPriorityClass MapThreadPriority(float priority);

// A worker thread. The routine runs with the thread object and its data; the thread is joined
// when the object is destroyed (or by Join), never left running at exit.
class Thread {
public:
    using Routine = std::function<int32_t(Thread&, void*)>;

    Thread() = default;
    ~Thread() { Join(); }
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the routine on a new thread at the given priority (0 to 1). A priority that needs
    // privileges the process lacks is tried, and the failure ignored.
    void Start(Routine routine, void* data, float priority = 0.5f);
    void Join();
    bool IsRunning() const { return thread_.joinable() && !finished_.load(); }
    bool Started() const { return thread_.joinable(); }
    int32_t ExitCode() const { return exitCode_.load(); }

    // Applies a priority class to the calling thread; false when the system refused it.
    static bool ApplyPriorityToCurrent(ThreadPriorityClass cls);

private:
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<int32_t> exitCode_{0};
};

// A source of time. The system clock reads CLOCK_MONOTONIC; tests use a ManualClock that they
// drive by hand, so nothing in a test waits for real time.
class Clock {
public:
    virtual ~Clock() = default;
    // Counter ticks per second; 0 when the clock has no counter.
    virtual double Frequency() const = 0;
    virtual int64_t Counter() const = 0;
    virtual void SleepMilliseconds(int64_t ms) = 0;
    double Seconds() const { return Frequency() > 0 ? static_cast<double>(Counter()) / Frequency() : 0.0; }
};

// The process's monotonic clock (nanosecond counter).
Clock& SystemClock();

class ManualClock : public Clock {
public:
    double Frequency() const override { return 1e9; }
    int64_t Counter() const override { return now_.load(); }
    // Sleeping on a manual clock moves it forward by the time slept.
    void SleepMilliseconds(int64_t ms) override {
        if (ms > 0) Advance(static_cast<double>(ms) / 1000.0);
        slept_ms_ += ms > 0 ? ms : 0;
    }
    void Advance(double seconds) {
        now_ += static_cast<int64_t>(seconds * 1e9 + (seconds >= 0 ? 0.5 : -0.5));
    }
    int64_t SleptMilliseconds() const { return slept_ms_; }

private:
    std::atomic<int64_t> now_{1000000000};
    int64_t slept_ms_ = 0;
};

// Sleeps seconds * 1000 milliseconds, truncated toward zero.
void SleepSeconds(float seconds, Clock& clock = SystemClock());

// The frame timer: Tick returns the seconds since the previous Start or Tick.
class Timer {
public:
    explicit Timer(Clock& clock = SystemClock()) : clock_(&clock), frequency_(clock.Frequency()) {}
    void Start() {
        if (frequency_ > 0) last_ = clock_->Counter();
    }
    double Tick() {
        if (frequency_ <= 0) return 0.0;
        int64_t now = clock_->Counter();
        double dt = static_cast<double>(now - last_) / frequency_;
        last_ = now;
        return dt;
    }
    Clock& GetClock() const { return *clock_; }

private:
    Clock* clock_;
    double frequency_;
    int64_t last_ = 0;
};

// The program's start-up, up to its first frame. Work on other threads that the first picture does
// not need, and that would hold the main thread up (loading libraries takes the loader's lock that
// the main thread's own loads and look-ups wait on), waits for its end. Outside a program's start-up
// (tests, tools) nothing waits.
void BeginStartup();
void EndStartup();
// Waits until the start-up ends, at most maxSeconds; at once when none is under way. True when none
// is under way any more.
bool WaitForStartupEnd(double maxSeconds);
// Runs the step once the start-up has ended, on the thread that ends it (the main thread, after the
// first frame); at once on the calling thread when no start-up is under way. For work that must
// run on the main thread but that the first picture does not need.
void RunAfterStartup(std::function<void()> step);

// Names the calling thread as the system shows it (at most 15 characters are kept): the program's
// own workers are named "zr..." so that debuggers and tests can tell them apart.
void NameCurrentThread(const char* name);

}  // namespace zr
