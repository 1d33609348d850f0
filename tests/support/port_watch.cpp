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

std::string Touched(const std::string& folder) { return folder + "/touched"; }
std::string PidFile(const std::string& folder) { return folder + "/pid"; }

volatile sig_atomic_t stopNow = 0;
void OnStop(int) { stopNow = 1; }

// The watching process: records each arrival, one line each, until SIGTERM.
void Watch(std::vector<Watched> watched, const std::string& folder) {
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
            if (w.tcp) {
                const int c = accept4(w.fd, reinterpret_cast<sockaddr*>(&from), &size, SOCK_CLOEXEC);
                if (c < 0) continue;
                close(c);
            } else {
                char datagram[2048];
                if (recvfrom(w.fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&from), &size) < 0)
                    continue;
            }
            char address[INET_ADDRSTRLEN] = "?";
            inet_ntop(AF_INET, &from.sin_addr, address, sizeof address);
            std::ofstream(Touched(folder), std::ios::app)
                << (w.tcp ? "tcp " : "udp ") << w.port << " (" << w.setting << "): "
                << (w.tcp ? "a connection from " : "a datagram from ") << address << ":" << ntohs(from.sin_port)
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
    std::remove(PidFile(folder).c_str());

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
        Watch(watched, folder);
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
