// The server console on a terminal: log lines are printed to standard output, and lines typed on
// standard input go to the engine's console line queue, as if typed on the game's console.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <thread>

#include "core/base/log.h"

namespace zr {

class TerminalConsole : public LogSink {
public:
    // Reads lines from the given descriptor (standard input by default) and prints to the stream.
    explicit TerminalConsole(int inputFd = 0, FILE* output = stdout);
    ~TerminalConsole() override;

    // Starts the reader thread.
    void Start();
    // Stops and joins the reader thread (at the latest after one poll interval).
    void Stop();
    bool InputEnded() const { return inputEnded_.load(); }
    // Waits until the input has ended (every line before the end handed on); false when the time
    // ran out first.
    bool WaitForInputEnd(double seconds);

    void Write(WStringView text) override;

private:
    void ReadLoop();
    void EndInput();

    int inputFd_;
    ConsoleSink printer_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> inputEnded_{false};
    std::mutex endLock_;
    std::condition_variable ended_;
};

}  // namespace zr
