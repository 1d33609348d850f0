// The stop signals as a program that ends slowly meets them: the first asks for the end (the main
// loop sees it) and interrupts no system call, which carries on where it was; a second one, of any
// of the four, ends a program whose end hangs, at once, by that signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <string>

#include "app/service.h"
#include "core/engine/stop_request.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

std::string ProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The process waits in a read (the system call it is in, as /proc shows it).
bool WaitsInRead(pid_t pid) {
    const std::string call = ProcFile(pid, "syscall");
    return call.rfind(std::to_string(SYS_read) + " ", 0) == 0;
}

// No signal is waiting to be taken by the process: the last one sent has been handled.
bool NothingPending(pid_t pid) {
    std::istringstream status(ProcFile(pid, "status"));
    std::string line;
    bool seen = false;
    while (std::getline(status, line))
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            seen = true;
            if (line.find_first_not_of("0 \t", 7) != std::string::npos) return false;
        }
    return seen;
}

template <class Test>
bool Within(Test test) {
    const Deadline deadline;
    while (!deadline.Passed()) {
        if (test()) return true;
        usleep(2000);
    }
    return test();
}

// What the program saw of its read and of the first signal.
struct Report {
    ssize_t read = 0;
    int error = 0;
    int stopRequested = 0;
};

struct SignalPair {
    int first, second;
};

TEST(StopSignalTest, TheFirstStopSignalRestartsWhatItInterruptsAndASecondEndsAHungEnd) {
    for (const SignalPair& p : {SignalPair{SIGTERM, SIGTERM}, SignalPair{SIGHUP, SIGINT},
                                SignalPair{SIGINT, SIGTERM}, SignalPair{SIGQUIT, SIGHUP}}) {
        SCOPED_TRACE(std::string(strsignal(p.first)) + ", then " + strsignal(p.second));
        int toProgram[2], fromProgram[2];
        ASSERT_EQ(pipe(toProgram), 0);
        ASSERT_EQ(pipe(fromProgram), 0);
        const pid_t program = fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // A program with the game's handlers whose end never comes: it reads its input, says
            // what it saw, and then hangs.
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);
            close(toProgram[1]);
            close(fromProgram[0]);
            StopRequested().store(0);
            InstallStopSignalHandlers();
            char byte = 0;
            Report report;
            report.read = read(toProgram[0], &byte, 1);
            report.error = report.read < 0 ? errno : 0;
            report.stopRequested = StopRequested().load();
            (void)!write(fromProgram[1], &report, sizeof report);
            for (;;) pause();
        }
        close(toProgram[0]);
        close(fromProgram[1]);
        struct Reap {
            pid_t pid;
            int status = 0;
            bool reaped = false;
            bool Ended() {
                if (!reaped && waitpid(pid, &status, WNOHANG) == pid) reaped = true;
                return reaped;
            }
            ~Reap() {
                if (!reaped && kill(pid, SIGKILL) == 0) waitpid(pid, nullptr, 0);
            }
        } reap{program};

        // The first signal comes while the program waits in its read.
        ASSERT_TRUE(Within([&] { return WaitsInRead(program); })) << ProcFile(program, "syscall");
        ASSERT_EQ(kill(program, p.first), 0);
        // Handled: the read goes on waiting for its byte (or has ended without it, and says so).
        ASSERT_TRUE(Within([&] { return NothingPending(program); })) << ProcFile(program, "status");
        const char byte = 'x';
        ASSERT_EQ(write(toProgram[1], &byte, 1), 1);
        Report report;
        ASSERT_EQ(read(fromProgram[0], &report, sizeof report), static_cast<ssize_t>(sizeof report));
        EXPECT_EQ(report.read, 1) << "the read ended with " << strerror(report.error);
        EXPECT_EQ(report.stopRequested, p.first);
        EXPECT_FALSE(reap.Ended()) << "the first signal ended the program";

        // Its end hangs; the second signal ends it, by that signal.
        ASSERT_EQ(kill(program, p.second), 0);
        ASSERT_TRUE(Within([&] { return reap.Ended(); })) << "the second signal did not end the program";
        EXPECT_TRUE(WIFSIGNALED(reap.status));
        if (WIFSIGNALED(reap.status)) EXPECT_EQ(WTERMSIG(reap.status), p.second);
        close(toProgram[1]);
        close(fromProgram[0]);
    }
}

}  // namespace
}  // namespace zr::test
