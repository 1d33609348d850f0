// An interrupted test run leaves no process behind. CTest runs the hosting guide's check (a shell
// that starts the online service, the master and the dedicated server, each in a process group of
// its own) and, once the server has registered, CTest alone is interrupted (SIGINT, as a script or
// a terminal that hands the signal to CTest only sends it): every process of the run ends.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <poll.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

namespace fs = std::filesystem;

std::string ReadProcFile(pid_t pid, const char* name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The processes running now: id, parent.
std::map<pid_t, pid_t> Processes() {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc", fs::directory_options::skip_permission_denied)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t pid = static_cast<pid_t>(std::stol(name));
        // "pid (comm) state ppid ...": the name may hold blanks and brackets.
        const std::string stat = ReadProcFile(pid, "stat");
        const size_t end = stat.rfind(')');
        if (end == std::string::npos) continue;
        std::istringstream rest(stat.substr(end + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent) parents[pid] = parent;
    }
    return parents;
}

std::vector<pid_t> Descendants(pid_t root) {
    const std::map<pid_t, pid_t> parents = Processes();
    std::vector<pid_t> found{root};
    for (size_t i = 0; i < found.size(); ++i)
        for (const auto& [pid, parent] : parents)
            if (parent == found[i]) found.push_back(pid);
    found.erase(found.begin());
    return found;
}

std::string CommandLine(pid_t pid) {
    std::string line = ReadProcFile(pid, "cmdline");
    for (char& c : line)
        if (c == '\0') c = ' ';
    return std::to_string(pid) + ": " + line;
}

// Every live process whose environment holds the entry.
std::vector<std::string> ProcessesWith(const std::string& entry) {
    std::vector<std::string> found;
    for (const auto& [pid, parent] : Processes()) {
        const std::string environment = ReadProcFile(pid, "environ");
        if (environment.find(entry + '\0') != std::string::npos) found.push_back(CommandLine(pid));
    }
    return found;
}

TEST(InterruptedRunTest, NoProcessOfTheRunOutlivesIt) {
    TempDir dir;
    {
        std::ifstream in(ZR_INTERRUPTED_RUN_DIR "/CTestTestfile.cmake", std::ios::binary);
        ASSERT_TRUE(in) << "the run's test file is missing: " << ZR_INTERRUPTED_RUN_DIR;
        std::stringstream text;
        text << in.rdbuf();
        dir.Write("CTestTestfile.cmake", text.str());
    }
    // Every process of the run inherits the mark.
    const std::string mark = "ZR_INTERRUPTED_RUN=" + dir.Path();
    ChildProcess ctest(ZR_CTEST, {"--test-dir", dir.Path(), "-V"}, dir.Path(), {mark});
    ASSERT_TRUE(ctest.Started());
    // The check's last line before the load test, a stretch of seconds in which it writes nothing: a
    // shell that would only end at its next line of output (on the pipe CTest no longer reads) and
    // clean up after itself then, is still running.
    ASSERT_TRUE(ctest.WaitForOutput("ok: Server registered. ID =", kEventTimeout)) << ctest.Output();

    // The run's processes now: the servers and the shells and readers that started them.
    std::vector<pid_t> running = Descendants(ctest.Pid());
    std::vector<int> ends;
    std::string names;
    for (pid_t pid : running) {
        names += CommandLine(pid) + "\n";
        ends.push_back(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    }
    for (const char* program : {"zronline", "zrmaster", "zrgame Server.cfg"})
        EXPECT_NE(names.find(program), std::string::npos) << program << " is not running:\n" << names;

    ctest.Signal(SIGINT);
    EXPECT_NE(ctest.Wait(kEventTimeout), -1) << "CTest did not end on SIGINT";

    // Each ends at once (its descriptor turns readable), not at the end of its work: what is left
    // after a moment well within that stretch is named.
    std::vector<std::string> left;
    const Deadline deadline(5.0);
    for (size_t i = 0; i < running.size(); ++i) {
        if (ends[i] < 0) continue;  // gone before it was opened
        pollfd end{ends[i], POLLIN, 0};
        while (!deadline.Passed() && poll(&end, 1, 100) == 0) {
        }
        if (!(end.revents & POLLIN)) left.push_back(CommandLine(running[i]));
        close(ends[i]);
    }
    EXPECT_TRUE(left.empty()) << "still running after the interrupted run:\n" << testing::PrintToString(left);
    // Nor any process the run started after the look above.
    EXPECT_EQ(ProcessesWith(mark), std::vector<std::string>{});
}

}  // namespace
}  // namespace zr::test
