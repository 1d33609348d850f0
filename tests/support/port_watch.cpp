// The test suite's guard for a host's ports. Run by CTest before and after every test:
//
//   port_watch start FOLDER   listens on every demo port (tests/support/demo_ports.h) in a
//                             process of its own, and returns once it listens;
//   port_watch stop FOLDER    stops that process and exits 1, naming each port, when any
//                             connection or datagram arrived meanwhile.
//
// A port another program already holds (a host's own service beside the tests) cannot be watched:
// it is named as such, and the tests' own rewritten ports keep away from it all the same.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/demo_ports.h"

namespace {

using zr::test::DemoPort;
using zr::test::kDemoPorts;

// The watch ends by itself after this long, should its stop never come (a killed test run).
constexpr int kLongestWatchSeconds = 4 * 3600;

struct Watched {
    int fd;
    int port;
    bool tcp;
    const char* setting;
};

int Listener(int port, bool tcp, std::string* why) {
    const int fd = socket(AF_INET, (tcp ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::strerror(errno);
        return -1;
    }
    // Connections of an earlier run still closing must not keep the watch off a port; another
    // program's listener still does.
    const int one = 1;
    if (tcp) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || (tcp && listen(fd, 64) != 0)) {
        *why = std::strerror(errno);
        close(fd);
        return -1;
    }
    return fd;
}

// The socket inode of this machine's end that sent from the port (to the watched port, for tcp).
unsigned long SenderInode(bool tcp, int fromPort, int toPort) {
    for (const char* table : tcp ? std::vector<const char*>{"/proc/net/tcp", "/proc/net/tcp6"}
                                 : std::vector<const char*>{"/proc/net/udp", "/proc/net/udp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
            unsigned long inode = 0;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
                continue;
            const auto port = [](const std::string& address) {
                const size_t colon = address.rfind(':');
                return colon == std::string::npos ? -1 : static_cast<int>(std::stoul(address.substr(colon + 1), nullptr, 16));
            };
            if (port(local) == fromPort && (!tcp || port(remote) == toPort) && inode != 0) return inode;
        }
    }
    return 0;
}

// The process holding the socket, or 0.
pid_t SocketOwner(unsigned long inode) {
    if (inode == 0) return 0;
    const std::string wanted = "socket:[" + std::to_string(inode) + "]";
    for (const auto& process : std::filesystem::directory_iterator("/proc", std::filesystem::directory_options::skip_permission_denied)) {
        const std::string name = process.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code ec;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", ec)) {
            char target[64];
            const ssize_t n = readlink(fd.path().c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, static_cast<size_t>(n)) == wanted) return static_cast<pid_t>(std::stol(name));
        }
    }
    return 0;
}

// Whether the process descends from the run (the CTest that started the watch).
bool FromTheRun(pid_t pid, pid_t run) {
    for (int depth = 0; pid > 1 && depth < 64; ++depth) {
        if (pid == run) return true;
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        pid_t parent = 0;
        while (std::getline(status, line))
            if (line.rfind("PPid:", 0) == 0) parent = static_cast<pid_t>(std::stol(line.substr(5)));
        pid = parent;
    }
    return false;
}

std::string Touched(const std::string& folder) { return folder + "/touched"; }
std::string PidFile(const std::string& folder) { return folder + "/pid"; }

volatile sig_atomic_t stopNow = 0;
void OnStop(int) { stopNow = 1; }

// The watching process: records each arrival from the run's processes (or from a process no
// longer found), one line each, until SIGTERM. Other programs on the machine (another build's
// tests) are not the run's: they are noted apart.
void Watch(std::vector<Watched> watched, const std::string& folder, pid_t run) {
    signal(SIGTERM, OnStop);
    std::vector<pollfd> fds;
    for (const Watched& w : watched)
        fds.push_back({w.fd, POLLIN, 0});
    const time_t end = time(nullptr) + kLongestWatchSeconds;
    while (!stopNow && time(nullptr) < end) {
        if (poll(fds.data(), fds.size(), 1000) <= 0) continue;
        for (size_t i = 0; i < fds.size(); ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t size = sizeof from;
            const Watched& w = watched[i];
            pid_t owner = 0;
            if (w.tcp) {
                const int c = accept4(w.fd, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
                if (c < 0) continue;
                // Its sender still holds its end while this one is open.
                owner = SocketOwner(SenderInode(true, ntohs(from.sin_port), w.port));
                close(c);
            } else {
                char datagram[2048];
                if (recvfrom(w.fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &size) < 0)
                    continue;
                owner = SocketOwner(SenderInode(false, ntohs(from.sin_port), w.port));
            }
            char address[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            if (owner != 0 && !FromTheRun(owner, run)) {
                std::ofstream(folder + "/others", std::ios::app)
                    << (w.tcp ? "tcp " : "udp ") << w.port << ": process " << owner << ", not of this run\n";
                continue;
            }
            std::ofstream(Touched(folder), std::ios::app)
                << (w.tcp ? "tcp " : "udp ") << w.port << " (" << w.setting << "): "
                << (w.tcp ? "a connection from " : "a datagram from ") << address << ":" << ntohs(from.sin_port)
                << (owner != 0 ? " (process " + std::to_string(owner) + ")" : std::string(" (a process gone since)"))
                << "\n";
        }
    }
}

int Start(const std::string& folder) {
    mkdir(folder.c_str(), 0755);
    // A watch a killed run left behind is ended first (by the id it wrote).
    {
        pid_t old = 0;
        if (std::ifstream(PidFile(folder)) >> old && old > 0) {
            std::ifstream comm("/proc/" + std::to_string(old) + "/comm");
            std::string name;
            if (comm >> name && name == "port_watch") kill(old, SIGTERM);
        }
    }
    std::remove(Touched(folder).c_str());
    std::remove((folder + "/others").c_str());
    std::remove(PidFile(folder).c_str());
    // The run: the process that started the watch (CTest), whose descendants are the tests.
    const pid_t run = getppid();

    std::vector<Watched> watched;
    for (const DemoPort& p : kDemoPorts) {
        for (const bool tcp : {true, false}) {
            if (tcp ? !p.tcp : !p.udp) continue;
            std::string why;
            // The old watch may still be letting go of its ports: try again for a moment.
            int fd = -1;
            for (int attempt = 0; attempt < 50 && fd < 0; ++attempt) {
                fd = Listener(p.port, tcp, &why);
                if (fd < 0 && errno == EADDRINUSE) {
                    timespec pause{0, 20 * 1000 * 1000};
                    nanosleep(&pause, nullptr);
                } else if (fd < 0) {
                    break;
                }
            }
            if (fd < 0) {
                std::printf("port_watch: %s %d (%s) not watched: %s (another program holds it)\n", tcp ? "tcp" : "udp",
                            p.port, p.setting, why.c_str());
                continue;
            }
            watched.push_back({fd, p.port, tcp, p.setting});
            std::printf("port_watch: watching %s %d (%s)\n", tcp ? "tcp" : "udp", p.port, p.setting);
        }
    }
    std::fflush(stdout);

    int ready[2];
    if (pipe(ready) != 0) return 2;
    const pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        // Out of CTest's sight: its own session, and none of CTest's pipes held open.
        close(ready[0]);
        setsid();
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (fork() != 0) _exit(0);
        std::ofstream(PidFile(folder)) << getpid() << "\n";
        const char one = 1;
        (void)!write(ready[1], &one, 1);
        close(ready[1]);
        Watch(watched, folder, run);
        _exit(0);
    }
    close(ready[1]);
    for (const Watched& w : watched)
        close(w.fd);
    waitpid(child, nullptr, 0);
    char got = 0;
    const bool started = read(ready[0], &got, 1) == 1;
    close(ready[0]);
    if (!started) {
        std::printf("port_watch: the watching process did not start\n");
        return 1;
    }
    return 0;
}

int Stop(const std::string& folder) {
    pid_t pid = 0;
    if (!(std::ifstream(PidFile(folder)) >> pid) || pid <= 0) {
        std::printf("port_watch: no watch was started in %s\n", folder.c_str());
        return 1;
    }
    // Waits for the watching process's end on its process descriptor.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0 && kill(pid, SIGTERM) == 0) {
        pollfd gone{pidfd, POLLIN, 0};
        if (poll(&gone, 1, 10000) != 1) std::printf("port_watch: the watch (process %d) did not stop\n", pid);
    }
    if (pidfd >= 0) close(pidfd);
    std::remove(PidFile(folder).c_str());
    std::ifstream others(folder + "/others");
    std::stringstream noted;
    noted << others.rdbuf();
    if (!noted.str().empty())
        std::printf("port_watch: other programs on this machine reached demo ports (not this run's tests):\n%s",
                    noted.str().c_str());
    std::ifstream touched(Touched(folder));
    std::stringstream text;
    text << touched.rdbuf();
    if (text.str().empty()) {
        std::printf("port_watch: no test reached a demo port\n");
        return 0;
    }
    std::printf("port_watch: tests reached ports a host's own game, server or services listen on:\n%s",
                text.str().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "start") return Start(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "stop") return Stop(argv[2]);
    std::fprintf(stderr, "usage: port_watch start|stop FOLDER\n");
    return 2;
}
