// Helpers shared by the tests: temporary folders and log capture.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "core/base/log.h"

namespace zr::test {

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return path_; }
    // Path of a file inside the folder (a relative name with '/').
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    // Writes a file (creating its folders).
    void Write(const std::string& name, const std::string& content) const;
    std::string Read(const std::string& name) const;

private:
    std::string path_;
};

// Captures what reaches the global log while it lives, at the given level.
class LogCapture {
public:
    explicit LogCapture(int level = 3);
    ~LogCapture();
    std::vector<std::string> Lines() const;
    // Every line, each ended by a line feed (for a failing test's trace).
    std::string Text() const;
    // True when some line contains the text.
    bool Contains(const std::string& text) const;
    void Clear() { sink_->Clear(); }

private:
    MemorySink* sink_;
    int oldVerbosity_;
};

}  // namespace zr::test

namespace zr::test {

// How long a test waits for the event it needs (a program's exit or output, a thread's work)
// before it gives up: a guard against a hang, not a time limit, so it is long enough for a machine
// busy with other work (and below CTest's own limit).
constexpr double kEventTimeout = 240.0;

// A wall-clock limit for a loop waiting on its event (a program's frames, or a client's waits on its
// socket, are as fast as the machine allows, so a count of them would be no limit on a loaded
// machine).
class Deadline {
public:
    explicit Deadline(double seconds = kEventTimeout)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000))) {}
    bool Passed() const { return std::chrono::steady_clock::now() > end_; }

private:
    std::chrono::steady_clock::time_point end_;
};

// A child program with its standard input and its combined standard output and error on pipes.
// The user a test's service unit is written for: the user who runs the test, or "daemon" when that
// is the super-user (a unit never runs as the super-user; systemd warns of "nobody"), the folder
// then opened to every user (mode 0755) so that daemon may read it.
std::string TestUnitUser(const std::string& dataFolder);

class ChildProcess {
public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingDir);
    // The same with "NAME=value" entries added to the environment (replacing the same names).
    ChildProcess(const std::string& program, const std::vector<std::string>& args,
                 const std::string& workingDir, const std::vector<std::string>& environment);
    ~ChildProcess();
    // What a child still running when it goes has to end after SIGTERM, before it is killed.
    static constexpr double kChildStopSeconds = 30.0;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    int Pid() const { return pid_; }
    void WriteInput(const std::string& text);
    void CloseInput();
    void Signal(int signal);
    // Reads output until the text appears or the time runs out; true when it appeared.
    bool WaitForOutput(const std::string& text, double seconds);
    // Reads output until that many lines hold the text or the time runs out; true when they do.
    bool WaitForLines(const std::string& text, int lines, double seconds);
    // Reads what the child writes for that long: a test waiting on something else (the screen)
    // keeps the output pipe from filling, and the child from blocking on it.
    void ReadOutput(double seconds);
    // Waits for the exit; returns the exit code, or -1 on a time-out (the child is then killed).
    int Wait(double seconds);
    const std::string& Output() const { return output_; }

private:
    void Drain(int timeoutMs);

    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string output_;
};

// The first lines of the demo's start-up script, up to its first BLOCK: the window's title and size,
// the options file and the language.
constexpr const char* kProgramStartScript =
    "APPNAME zrEngine Application\r\n"
    "VAR VideoMode 800x600@32\r\n"
    "FILE Config.cfg\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n";

// Copies the assembled demo data into a fresh folder, with ports of its own (test_support.cpp).
void CopyRunData(const std::string& to);

// The output's lines without the trailing line ends.
std::vector<std::string> SplitOutputLines(const std::string& output);
// How many of the output's lines hold the text.
int LinesWith(const std::string& output, const std::string& text);

// A port free now for both UDP and TCP on this machine (a lobby or a server listens on both),
// never a demo port (demo_ports.h); 0 when none was found.
int32_t FreeLocalPort();

// A self-signed certificate for 127.0.0.1 (and its key) made with the system's openssl in the
// folder as cert.pem and key.pem, for a stand-in server's https; false with openssl's output.
bool MakeLoopbackCertificate(const TempDir& dir, std::string* cert, std::string* key, std::string* error);

// Reads a line another process wrote to the pipe (without its end); false when the pipe closes or
// nothing comes for timeoutMs.
bool ReadPipeLine(int fd, std::string* line, int timeoutMs);

}  // namespace zr::test
