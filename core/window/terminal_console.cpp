/*
 * Runs the server console on a terminal. A reader thread polls the input descriptor, cuts the
 * bytes into lines, echoes them to the log and queues them for the engine, while Write hands log
 * text to the printer. stop_ asks the thread to finish; inputEnded_ is set by the thread itself
 * and wakes WaitForInputEnd.
 */
#include "core/window/terminal_console.h"

#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "core/engine/process/engine_access.h"

namespace zr {

namespace {
// The timeout lets the reader look at stop_ regularly; with an endless poll, Stop could hang in
// join until input came.
constexpr int kPollMilliseconds = 100;
constexpr size_t kMaxLineBytes = 4096;
}  // namespace

TerminalConsole::TerminalConsole(int inputFd, FILE* output) : inputFd_(inputFd), printer_(output) {
    name_ = u"zrEngine MFC Console";
}

TerminalConsole::~TerminalConsole() {
    Stop();
}

void TerminalConsole::Start() {
    // A thread that has returned at end of input stays joinable until Stop joins it, so Start does
    // nothing before then.
    if (reader_.joinable()) return;
    stop_ = false;
    reader_ = std::thread([this] { ReadLoop(); });
}

void TerminalConsole::Stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
}

bool TerminalConsole::WaitForInputEnd(double seconds) {
    std::unique_lock<std::mutex> hold(endLock_);
    return ended_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return inputEnded_.load(); });
}

void TerminalConsole::EndInput() {
    {
        // The flag changes under the lock so that the change cannot fall between a waiter's check
        // and its sleep, which would lose the wake-up.
        std::lock_guard<std::mutex> hold(endLock_);
        inputEnded_ = true;
    }
    ended_.notify_all();
}

void TerminalConsole::Write(WStringView text) {
    printer_.Write(text);
}

void TerminalConsole::ReadLoop() {
    std::string pending;
    char buf[512];
    while (!stop_.load()) {
        pollfd p{inputFd_, POLLIN, 0};
        int r = poll(&p, 1, kPollMilliseconds);
        if (r <= 0) continue;
        // A hang-up is read too, because a closed pipe can still hold data; read returns 0 once it
        // is drained.
        if (p.revents & (POLLIN | POLLHUP)) {
            ssize_t n = read(inputFd_, buf, sizeof buf);
            if (n <= 0) {
                // End of input: the console stops reading; the program goes on until EXIT or a stop.
                EndInput();
                return;
            }
            pending.append(buf, static_cast<size_t>(n));
            size_t pos;
            while ((pos = pending.find_first_of("\r\n")) != std::string::npos) {
                std::string line = pending.substr(0, pos);
                size_t skip = pos + 1;
                // "a\r\nb" gives "a" and leaves "b" pending. If the LF arrives only with the next
                // read, it makes an empty line, which is skipped below.
                if (pending[pos] == '\r' && skip < pending.size() && pending[skip] == '\n') ++skip;
                pending.erase(0, skip);
                if (line.empty()) continue;
                WString wide = FromUtf8(line);
                // The typed line is echoed through the log, then handed to the engine.
                if (Log* owner = GetOwner()) owner->Write(0, wide);
                if (EngineAccess* engine = CurrentEngine()) engine->QueueConsoleLine(wide);
            }
            if (pending.size() > kMaxLineBytes) {
                LogMessage("Console: input line longer than %d bytes ignored",
                           static_cast<int32_t>(kMaxLineBytes));
                pending.clear();
            }
        } else if (p.revents & (POLLERR | POLLNVAL)) {
            EndInput();
            return;
        }
    }
}

}  // namespace zr
