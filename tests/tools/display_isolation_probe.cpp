// A host with an X server on :0, and a test run beside it by the test launcher, for
// isolated_display_test.cpp.
//
//   display_isolation_probe host ISOLATED_TEST
//       In a mount table of its own with a /tmp of its own (the host's /tmp of this run; the real one
//       is never touched), starts a stand-in host X server on :0 (Xvfb, 320x240), runs
//       "ISOLATED_TEST display_isolation_probe test" as CTest runs a test, and then checks that the
//       server's lock and socket are as they were and that the server still answers. Exit 0 when
//       they are, 1 naming what is not.
//   display_isolation_probe test
//       A test's look at the display: the host's lock is not there, :0 does not reach the host's
//       server, and a virtual X server of its own (tests/support/virtual_display.h) starts and
//       answers. Exit 0 when so, 1 naming what is not.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/own_namespaces.h"
#include "tests/support/test_support.h"
#include "tests/support/virtual_display.h"

// Last: the X headers' macros would clash with names above.
#include <X11/Xlib.h>

namespace {

using zr::test::ChildProcess;
using zr::test::Deadline;
using zr::test::kEventTimeout;

constexpr int kHostWidth = 320, kHostHeight = 240;
constexpr const char* kHostLock = "/tmp/.X0-lock";
constexpr const char* kHostSocket = "/tmp/.X11-unix/X0";

int failures = 0;

void Say(const char* side, const std::string& text) {
    std::printf("%s: %s\n", side, text.c_str());
    std::fflush(stdout);
}

void Fail(const char* side, const std::string& text) {
    Say(side, "FAIL: " + text);
    ++failures;
}

// The width of the screen of the server the name reaches; 0 when none answers.
int ScreenWidth(const std::string& display, int* height = nullptr) {
    Display* x = XOpenDisplay(display.c_str());
    if (!x) return 0;
    const int width = DisplayWidth(x, DefaultScreen(x));
    if (height) *height = DisplayHeight(x, DefaultScreen(x));
    XCloseDisplay(x);
    return width;
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A mount table of this process's own with a new /tmp.
bool OwnTmp(std::string* why) {
    if (!zr::test::UnshareOwnNamespaces(CLONE_NEWNS, why)) return false;
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        *why = std::string("a /tmp of its own: ") + std::strerror(errno);
        return false;
    }
    mkdir("/tmp/.X11-unix", 01777);
    return true;
}

// What a file is: its inode and its bytes (empty inode when it is not there).
struct FileState {
    ino_t inode = 0;
    std::string bytes;
    bool operator==(const FileState& o) const { return inode == o.inode && bytes == o.bytes; }
};

FileState StateOf(const char* path, bool withBytes) {
    FileState state;
    struct stat st {};
    if (stat(path, &st) != 0) return state;
    state.inode = st.st_ino;
    if (withBytes) state.bytes = ReadFile(path);
    return state;
}

int Host(const std::string& launcher) {
    const char* side = "host";
    std::string why;
    if (!OwnTmp(&why)) {
        Fail(side, why);
        return 1;
    }
    ChildProcess server("/usr/bin/Xvfb",
                        {":0", "-screen", "0", std::to_string(kHostWidth) + "x" + std::to_string(kHostHeight) + "x24",
                         "-nolisten", "tcp", "-noreset"},
                        "/");
    const Deadline deadline;
    while (ScreenWidth(":0") != kHostWidth && !deadline.Passed())
        server.ReadOutput(0.05);
    if (ScreenWidth(":0") != kHostWidth) {
        Fail(side, "the stand-in host server did not start on :0:\n" + server.Output());
        return 1;
    }
    const FileState lock = StateOf(kHostLock, true), socket = StateOf(kHostSocket, false);
    if (lock.inode == 0 || socket.inode == 0) {
        Fail(side, "the stand-in host server has no lock or no socket");
        return 1;
    }
    Say(side, "a server on :0 (lock " + lock.bytes.substr(0, lock.bytes.find('\n')) + ")");

    // A test beside it, started as CTest starts one. (The server stays as it is between clients:
    // -noreset.)
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        Fail(side, "cannot find the probe itself");
        return 1;
    }
    ChildProcess test(launcher, {std::string(self, static_cast<size_t>(n)), "test"}, "/");
    const int status = test.Wait(kEventTimeout);
    std::printf("%s", test.Output().c_str());
    if (status != 0) Fail(side, "the test beside it failed (" + std::to_string(status) + ")");

    if (!(StateOf(kHostLock, true) == lock))
        Fail(side, std::string(kHostLock) + " changed: \"" + StateOf(kHostLock, true).bytes + "\"");
    if (!(StateOf(kHostSocket, false) == socket)) Fail(side, std::string(kHostSocket) + " was replaced or deleted");
    int height = 0;
    if (ScreenWidth(":0", &height) != kHostWidth || height != kHostHeight)
        Fail(side, "the stand-in host server no longer answers on :0");
    server.Signal(SIGTERM);
    server.Wait(kEventTimeout);
    if (failures == 0) Say(side, "the lock and the socket of :0 are as they were, and its server answers");
    return failures == 0 ? 0 : 1;
}

int Test() {
    const char* side = "test";
    struct stat st {};
    if (stat(kHostLock, &st) == 0) Fail(side, std::string("the host's lock shows: ") + kHostLock);
    if (ScreenWidth(":0") == kHostWidth) Fail(side, "reached the host's server on :0");
    {
        zr::test::VirtualDisplay own(64, 48);
        if (own.Name().empty())
            Fail(side, "its own virtual X server did not start");
        else if (ScreenWidth(own.Name()) != 64)
            Fail(side, "its own virtual X server " + own.Name() + " does not answer");
        else
            Say(side, "its own virtual X server on " + own.Name());
    }
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "host") == 0) return Host(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "test") == 0) return Test();
    std::fprintf(stderr, "usage: %s host ISOLATED_TEST | %s test\n", argv[0], argv[0]);
    return 2;
}
