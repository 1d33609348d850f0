// Runs one test in a network and a process space of its own; CTest starts every test through it.
//
//   isolated_test [--own-demo-ports] PROGRAM [ARGUMENTS...]
//
// The network: loopback alone, so nothing the test does reaches a host's game, server or services,
// and no LAN game's broadcast or other build's connection reaches the test. In it this program
// holds every demo port (tests/support/demo_ports.h) while the test runs, and fails the test,
// naming each port, when a connection or datagram arrived at one: the tests' own configuration
// keeps them on ports of their own, and so they run the same on a machine that gives them no
// network of their own. --own-demo-ports leaves the demo ports to the test (one that runs the
// shipped configuration as a host would) and fails without a network of its own.
//
// The processes: the test runs in a process space of its own, whose first process is this
// program's, so whatever it starts (servers, daemons of their own session or process group) ends
// with it, and with this program, which ends with its parent (CTest, interrupted or killed). /proc
// there is the space's own.
//
// /tmp: the test's own (a memory file system that goes with it), in which every entry of the host's
// /tmp shows as it is, but for the X displays': their sockets (/tmp/.X11-unix and the like) and
// their locks (/tmp/.X<n>-lock). In its own process space a host X server's lock would look stale
// to a test's X server, which would take the display over and delete the host's lock and socket when
// it ends; and a test's client would reach a host's server through its socket. What the test and
// its children put in /tmp they share; the host does not see it.
//
// Without root, a user namespace that maps the user onto itself gives the namespaces; the test
// runs as the user, with no privilege. Where the machine allows no namespaces the test runs in
// the host's network as it is, with a line saying so.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/demo_ports.h"
#include "tests/support/own_namespaces.h"

namespace {

constexpr const char* kSelf = "isolated_test";

// A network, a process space and a mount table of the process's own (the process space takes
// effect for its next child). As root directly; otherwise in a user namespace of its own in which
// the user and the group map onto themselves.
bool OwnNamespaces(std::string* why) {
    return zr::test::UnshareOwnNamespaces(CLONE_NEWNET | CLONE_NEWPID | CLONE_NEWNS, why);
}

bool LoopbackUp(std::string* why) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq lo{};
    std::strncpy(lo.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &lo) == 0;
    lo.ifr_flags = static_cast<short>(lo.ifr_flags | IFF_UP | IFF_RUNNING);
    ok = ok && ioctl(fd, SIOCSIFFLAGS, &lo) == 0;
    if (!ok) *why = std::string("the loopback: ") + std::strerror(errno);
    if (fd >= 0) close(fd);
    return ok;
}

// An entry of /tmp that belongs to an X display (a server's socket folder or lock).
bool IsDisplayEntry(const char* name) {
    static const char* const kFolders[] = {".X11-unix", ".ICE-unix", ".XIM-unix", ".font-unix", ".Test-unix"};
    for (const char* folder : kFolders)
        if (std::strcmp(name, folder) == 0) return true;
    // ".X<n>-lock"
    if (std::strncmp(name, ".X", 2) != 0) return false;
    const char* p = name + 2;
    if (*p < '0' || *p > '9') return false;
    while (*p >= '0' && *p <= '9') ++p;
    return std::strcmp(p, "-lock") == 0;
}

// /tmp of the test's own (see the top of the file), in this process's mount table: a new memory file
// system over the host's, and in it every entry of the host's (but the displays') bound as it is.
bool OwnTmp(std::string* why) {
    const int host = open("/tmp", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (host < 0) {
        *why = std::string("/tmp: ") + std::strerror(errno);
        return false;
    }
    if (mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV, "mode=1777") != 0) {
        *why = std::string("a /tmp of its own: ") + std::strerror(errno);
        close(host);
        return false;
    }
    DIR* entries = fdopendir(dup(host));
    while (dirent* e = entries ? readdir(entries) : nullptr) {
        const char* name = e->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || IsDisplayEntry(name)) continue;
        const std::string at = std::string("/tmp/") + name;
        // An entry that went meanwhile, or that this user may not look at, is left out.
        const int fd = openat(host, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || fstat(fd, &st) != 0) {
            if (fd >= 0) close(fd);
            continue;
        }
        if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(static_cast<size_t>(st.st_size) + 2);
            const ssize_t n = readlinkat(host, name, target.data(), target.size() - 1);
            if (n >= 0) {
                target[static_cast<size_t>(n)] = '\0';
                (void)!symlink(target.data(), at.c_str());
            }
        } else {
            const bool folder = S_ISDIR(st.st_mode);
            const int made = folder ? mkdir(at.c_str(), 0700) : open(at.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (!folder && made >= 0) close(made);
            const std::string source = "/proc/self/fd/" + std::to_string(fd);
            if (made < 0 || mount(source.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
                if (folder)
                    rmdir(at.c_str());
                else
                    unlink(at.c_str());
            }
        }
        close(fd);
    }
    if (entries) closedir(entries);
    close(host);
    // The displays' socket folder as a system makes it, empty.
    mkdir("/tmp/.X11-unix", 01777);
    chmod("/tmp/.X11-unix", 01777);
    return true;
}

struct Watched {
    int fd;
    const zr::test::DemoPort* port;
    bool tcp;
};

// Listens on every demo port of the namespace; false naming one it could not take.
bool WatchDemoPorts(std::vector<Watched>* watched, std::string* why) {
    for (const zr::test::DemoPort& p : zr::test::kDemoPorts)
        for (const bool tcp : {true, false}) {
            if (tcp ? !p.tcp : !p.udp) continue;
            const int fd = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_port = htons(static_cast<uint16_t>(p.port));
            at.sin_addr.s_addr = htonl(INADDR_ANY);
            if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || (tcp && listen(fd, 64) != 0)) {
                *why = std::string(tcp ? "tcp " : "udp ") + std::to_string(p.port) + ": " + std::strerror(errno);
                if (fd >= 0) close(fd);
                return false;
            }
            watched->push_back({fd, &p, tcp});
        }
    return true;
}

// What arrived at a watched port, one line each.
void TakeArrivals(const Watched& w, std::string* arrivals) {
    for (;;) {
        sockaddr_in from{};
        socklen_t size = sizeof from;
        if (w.tcp) {
            const int c = accept4(w.fd, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
            if (c < 0) return;
            close(c);
        } else {
            char datagram[2048];
            if (recvfrom(w.fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &size) < 0) return;
        }
        char address[INET_ADDRSTRLEN] = "?";
        inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
        *arrivals += std::string(w.tcp ? "tcp " : "udp ") + std::to_string(w.port->port) + " (" + w.port->setting +
                     "): " + (w.tcp ? "a connection from " : "a datagram from ") + address + ":" +
                     std::to_string(ntohs(from.sin_port)) + "\n";
    }
}

constexpr int kForwarded[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void Nothing(int) {}

// The first process of the process space: starts the test, hands it the stop signals, reaps
// whatever is left to it and reports the test's end (its wait status) on the pipe. Its own end
// ends every other process of the space.
[[noreturn]] void FirstProcess(char** command, int report, int lifeline) {
    // Ends with the program that made it, however that one ends.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    pollfd parent{lifeline, POLLIN, 0};
    if (poll(&parent, 1, 0) == 1) _exit(1);
    close(lifeline);

    // The space's own /proc, for the test's look at its own processes.
    const bool ownMounts = mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
    if (!ownMounts || mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0)
        std::fprintf(stderr, "%s: /proc shows the host's processes (%s)\n", kSelf, std::strerror(errno));
    // Its own /tmp, and so no host's X display; never over the host's mount table.
    std::string why = "the mount table is the host's";
    if (!ownMounts || !OwnTmp(&why))
        std::fprintf(stderr, "%s: /tmp is the host's, X displays included (%s)\n", kSelf, why.c_str());

    // The first process of a space gets only the signals it handles: each is taken here in turn.
    sigset_t taken;
    sigemptyset(&taken);
    sigaddset(&taken, SIGCHLD);
    for (int s : kForwarded) {
        signal(s, Nothing);
        sigaddset(&taken, s);
    }
    sigset_t before;
    sigprocmask(SIG_BLOCK, &taken, &before);

    const pid_t test = fork();
    if (test < 0) _exit(1);
    if (test == 0) {
        close(report);
        for (int s : kForwarded)
            signal(s, SIG_DFL);
        sigprocmask(SIG_SETMASK, &before, nullptr);
        execvp(command[0], command);
        std::fprintf(stderr, "%s: cannot run %s: %s\n", kSelf, command[0], std::strerror(errno));
        _exit(127);
    }
    for (;;) {
        siginfo_t info{};
        if (sigwaitinfo(&taken, &info) < 0) continue;
        if (info.si_signo != SIGCHLD) {
            kill(test, info.si_signo);
            continue;
        }
        int status = 0;
        pid_t gone;
        while ((gone = waitpid(-1, &status, WNOHANG)) > 0)
            if (gone == test) {
                (void)!write(report, &status, sizeof status);
                _exit(0);
            }
    }
}

// Ends as the test ended: with its exit code, or by its signal.
[[noreturn]] void EndAs(int status) {
    if (WIFSIGNALED(status)) {
        const int s = WTERMSIG(status);
        // The test has dumped its core already, if any.
        const rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(s, SIG_DFL);
        sigset_t only;
        sigemptyset(&only);
        sigaddset(&only, s);
        sigprocmask(SIG_UNBLOCK, &only, nullptr);
        raise(s);
        _exit(128 + s);
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 1);
}

}  // namespace

int main(int argc, char** argv) {
    int first = 1;
    const bool ownDemoPorts = argc > 1 && std::strcmp(argv[1], "--own-demo-ports") == 0;
    if (ownDemoPorts) ++first;
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--own-demo-ports] PROGRAM [ARGUMENTS...]\n", kSelf);
        return 2;
    }
    char** command = argv + first;

    // Ends with CTest; what it started ends with it (see FirstProcess).
    const pid_t ctest = getppid();
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != ctest) return 1;

    std::string why;
    if (!OwnNamespaces(&why)) {
        if (ownDemoPorts) {
            std::fprintf(stderr,
                         "%s: this test uses the demo's ports and needs a network of its own, which this machine "
                         "does not give (%s)\n",
                         kSelf, why.c_str());
            return 1;
        }
        std::fprintf(stderr,
                     "%s: no network of its own on this machine (%s); the test runs on the host's, with the "
                     "host's /tmp and X displays\n",
                     kSelf, why.c_str());
        execvp(command[0], command);
        std::fprintf(stderr, "%s: cannot run %s: %s\n", kSelf, command[0], std::strerror(errno));
        return 127;
    }
    if (!LoopbackUp(&why)) {
        std::fprintf(stderr, "%s: %s\n", kSelf, why.c_str());
        return 1;
    }
    setenv("ZR_OWN_NETWORK", "1", 1);
    std::vector<Watched> watched;
    if (!ownDemoPorts && !WatchDemoPorts(&watched, &why)) {
        std::fprintf(stderr, "%s: cannot watch a demo port in the test's own network: %s\n", kSelf, why.c_str());
        return 1;
    }

    int report[2], lifeline[2];
    if (pipe2(report, O_CLOEXEC) != 0 || pipe2(lifeline, O_CLOEXEC) != 0) return 1;
    // The stop signals go on to the test; this program ends when the test has.
    sigset_t forwarded;
    sigemptyset(&forwarded);
    for (int s : kForwarded)
        sigaddset(&forwarded, s);
    sigprocmask(SIG_BLOCK, &forwarded, nullptr);
    const pid_t space = fork();
    if (space < 0) return 1;
    if (space == 0) {
        close(report[0]);
        close(lifeline[1]);
        for (const Watched& w : watched)
            close(w.fd);
        sigprocmask(SIG_UNBLOCK, &forwarded, nullptr);
        FirstProcess(command, report[1], lifeline[0]);
    }
    close(report[1]);
    close(lifeline[0]);
    const int signals = signalfd(-1, &forwarded, SFD_CLOEXEC);

    std::vector<pollfd> fds{{report[0], POLLIN, 0}, {signals, POLLIN, 0}};
    for (const Watched& w : watched)
        fds.push_back({w.fd, POLLIN, 0});
    std::string arrivals;
    int status = 0;
    bool ended = false;
    while (!ended) {
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        for (size_t i = 2; i < fds.size(); ++i)
            if (fds[i].revents & POLLIN) TakeArrivals(watched[i - 2], &arrivals);
        if (fds[1].revents & POLLIN) {
            signalfd_siginfo info{};
            if (read(signals, &info, sizeof info) == sizeof info) kill(space, static_cast<int>(info.ssi_signo));
        }
        if (fds[0].revents & (POLLIN | POLLHUP)) {
            if (read(report[0], &status, sizeof status) != sizeof status) {
                std::fprintf(stderr, "%s: the test's process space ended before the test\n", kSelf);
                status = 1 << 8;
            }
            ended = true;
        }
    }
    waitpid(space, nullptr, 0);
    // Anything still on its way to a demo port when the test ended.
    for (const Watched& w : watched)
        TakeArrivals(w, &arrivals);
    if (!arrivals.empty()) {
        std::fprintf(stderr, "%s: the test reached ports a host's own game, server or services listen on:\n%s", kSelf,
                     arrivals.c_str());
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 1;
    }
    EndAs(status);
}
