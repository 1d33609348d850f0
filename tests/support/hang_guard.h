// A guard against a program test that stops getting anywhere on a loaded machine. The test's step
// asks Expired() every frame and ends its run with a clear failure once the run has gone on longer
// than the guard's limit. A run stuck inside one frame (a call that never returns) never asks: the
// guard's own thread then prints what the test last noted (its phase, frame, recording) and aborts
// the process a grace period later, before CTest's limit would end it without a word.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace zr::test {

class HangGuard {
public:
    using Clock = std::chrono::steady_clock;

    explicit HangGuard(double seconds, double graceSeconds = 120.0)
        : start_(Clock::now()), limit_(start_ + ToDuration(seconds)), seconds_(seconds) {
        const Clock::time_point abortAt = limit_ + ToDuration(graceSeconds);
        watcher_ = std::thread([this, abortAt] {
            std::unique_lock<std::mutex> hold(mutex_);
            if (done_.wait_until(hold, abortAt, [this] { return finished_; })) return;
            std::fprintf(stderr, "HangGuard: the run is stuck: no frame for too long after its %.0f s limit; last: %s\n",
                         seconds_, note_.c_str());
            std::fflush(stderr);
            std::abort();
        });
    }
    ~HangGuard() {
        {
            std::lock_guard<std::mutex> hold(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        watcher_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

    // The run has gone on longer than the limit: the step ends it.
    bool Expired() const { return Clock::now() >= limit_; }
    double Limit() const { return seconds_; }
    // What the run is doing, for the messages.
    void Note(std::string text) {
        std::lock_guard<std::mutex> hold(mutex_);
        note_ = std::move(text);
    }
    std::string LastNote() const {
        std::lock_guard<std::mutex> hold(mutex_);
        return note_;
    }

private:
    static Clock::duration ToDuration(double seconds) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    }

    const Clock::time_point start_;
    const Clock::time_point limit_;
    const double seconds_;
    mutable std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::string note_ = "nothing noted yet";
    std::thread watcher_;
};

}  // namespace zr::test
