// The dedicated server's joins under a flood of bogus joiners: the server in this process on its
// default connection limits, a game ordered with a place for each real player. The flood's
// connections come from loopback addresses of their own (127.0.x.y, as clients of other machines):
// each connects, sends a join naming a token of nobody's (two in three, again every second) or
// nothing at all, and connects again at once whenever the server closes it, as fast as it can.
// From the flood's second second on, a real player connects every 1.5 s from an address of its own
// (its own thread, as its own machine), joining its place with its token as soon as it is
// connected; a player is served when the server confirms its place within the join time
// (JoinTimeout, 10 s) of its connecting, on that one connection.
//
// Printed for each flood (300 connections from 250 addresses with 10 players a round, 1,000 from
// 1,000 with 5): the share of real players served, the median and slowest time to their
// confirmation, and the flood's connections a second. Goal: every real player served.
//
//   ZR_TEST_DATA=build/rundata build/tests/net/server/bench/join_flood_bench [rounds]
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "game/session/session_records.h"
#include "net/frame.h"
#include "net/net_messages.h"
#include "net/server/server_mlp.h"
#include "net/server_socket.h"
#include "tests/net/net_fixtures.h"
#include "tests/net/server/bench/bench_server.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
}

std::vector<uint8_t> JoinFrame(int32_t gameId, int32_t token) {
    zr::zrJoinGameMessage join;
    join.gameId = gameId;
    join.userId = token;
    zr::SetFixedText(join.carName, u"Swift");
    join.carSetup = zr::CarSetup(false);
    const auto payload = join.Encoded();
    std::vector<uint8_t> frame;
    zr::AppendFrame(frame, 0, zr::msg::zrJoinGameMessage, payload.data(), zr::zrJoinGameMessage::kWireSize);
    return frame;
}

// A connection of the flood.
struct FloodPeer {
    std::string from;
    bool joins = false;  // sends a bogus join once connected
    int fd = -1;
    bool connected = false;
};

// A real player: its own machine (a thread), one connection, its join sent as soon as it connects.
struct RealPlayer {
    std::string from;
    int32_t token = 0;
    bool served = false;
    double seconds = 0.0;
};

void PlayReal(RealPlayer& player, int32_t gameId, int32_t port, float joinTimeout) {
    const Clock::time_point began = Clock::now();
    // The connect waits at most the join time, as every wait after it.
    const int fd = zr::test::ConnectFrom(player.from.c_str(), port, true);
    pollfd made{fd, POLLOUT, 0};
    int error = fd < 0 ? -1 : 0;
    socklen_t length = sizeof error;
    if (fd >= 0 && (poll(&made, 1, static_cast<int>(joinTimeout * 1000)) != 1 ||
                    getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0))
        error = -1;
    if (fd >= 0) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    timeval shortWait{0, 50 * 1000};
    std::vector<uint8_t> in;
    if (error == 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &shortWait, sizeof shortWait);
        const std::vector<uint8_t> join = JoinFrame(gameId, player.token);
        if (send(fd, join.data(), join.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(join.size())) {
            while (!player.served && Seconds(began) <= joinTimeout) {
                uint8_t buffer[4096];
                const ssize_t r = recv(fd, buffer, sizeof buffer, 0);
                if (r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) break;
                if (r > 0) in.insert(in.end(), buffer, buffer + r);
                for (size_t at = 0; in.size() - at >= 12;) {
                    const zr::FrameHeader h = zr::FrameHeader::Decode(in.data() + at);
                    if (h.length < 12 || in.size() - at < static_cast<size_t>(h.length)) break;
                    if (h.messageId == zr::msg::zrConfirmMessage.Hash()) player.served = true;
                    at += static_cast<size_t>(h.length);
                }
            }
        }
    }
    player.seconds = Seconds(began);
    if (fd >= 0) close(fd);
}

struct Figures {
    int players = 0;
    int served = 0;
    std::vector<double> times;
    int64_t floodConnects = 0;
    double floodSeconds = 0.0;
};

// One round: the flood's connections on one epoll loop (a thread), the real players each on a thread
// of its own, until every player is done; the server is stepped on the calling thread meanwhile.
void RunRound(zr::zrServerMLP& server, int32_t gameId, int32_t firstToken, int floodCount, int addresses,
              int players, int32_t round, Figures* figures) {
    const int32_t port = server.GetPort();
    const float joinTimeout = server.GetListeningSocket()->Settings().joinTimeout;
    std::atomic<bool> over{false};
    std::thread clients([&] {
        const int poller = epoll_create1(EPOLL_CLOEXEC);
        std::vector<FloodPeer> peers;
        for (int i = 0; i < floodCount; ++i) {
            FloodPeer p;
            const int a = i % addresses;
            p.from = "127.0." + std::to_string(10 + a / 250) + "." + std::to_string(1 + a % 250);
            p.joins = i % 3 != 2;
            peers.push_back(p);
        }
        std::vector<RealPlayer> real(static_cast<size_t>(players));
        for (int i = 0; i < players; ++i) {
            real[static_cast<size_t>(i)].from = "127.0.200." + std::to_string(1 + (round * players + i) % 250);
            real[static_cast<size_t>(i)].token = firstToken + i;
        }
        std::vector<std::thread> playing;
        std::atomic<int> done{0};
        int32_t guess = 1;
        auto start = [&](size_t i) {
            FloodPeer& p = peers[i];
            p.fd = zr::test::ConnectFrom(p.from.c_str(), port, true);
            p.connected = false;
            if (p.fd < 0) return;
            epoll_event e{};
            e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP;
            e.data.u64 = i;
            epoll_ctl(poller, EPOLL_CTL_ADD, p.fd, &e);
            ++figures->floodConnects;
        };
        const Clock::time_point began = Clock::now();
        Clock::time_point lastJoins = began;
        for (int i = 0; i < floodCount; ++i) start(static_cast<size_t>(i));
        std::vector<epoll_event> events(4096);
        while (done.load() < players) {
            // The players come one by one through the flood's life (its connections' join times
            // run out, they connect again at once).
            if (playing.size() < real.size() && Seconds(began) >= 2.0 + 1.5 * static_cast<double>(playing.size())) {
                RealPlayer& p = real[playing.size()];
                playing.emplace_back([&p, &done, gameId, port, joinTimeout] {
                    PlayReal(p, gameId, port, joinTimeout);
                    ++done;
                });
            }
            // Every second each joiner joins again (the server closes it after a few such joins).
            if (Seconds(lastJoins) >= 1.0) {
                lastJoins = Clock::now();
                for (FloodPeer& p : peers)
                    if (p.fd >= 0 && p.connected && p.joins) {
                        const std::vector<uint8_t> join = JoinFrame(gameId, 100000 + guess++);
                        (void)!send(p.fd, join.data(), join.size(), MSG_NOSIGNAL);
                    }
            }
            // Connections that could not be begun try again.
            for (int i = 0; i < floodCount; ++i)
                if (peers[static_cast<size_t>(i)].fd < 0) start(static_cast<size_t>(i));
            const int n = epoll_wait(poller, events.data(), static_cast<int>(events.size()), 20);
            for (int k = 0; k < n; ++k) {
                const size_t i = events[static_cast<size_t>(k)].data.u64;
                FloodPeer& p = peers[i];
                if (p.fd < 0) continue;
                const uint32_t ev = events[static_cast<size_t>(k)].events;
                bool closed = (ev & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0;
                if (!p.connected && (ev & EPOLLOUT) && !closed) {
                    p.connected = true;
                    epoll_event e{};
                    e.events = EPOLLIN | EPOLLRDHUP;
                    e.data.u64 = i;
                    epoll_ctl(poller, EPOLL_CTL_MOD, p.fd, &e);
                    if (p.joins) {
                        const std::vector<uint8_t> join = JoinFrame(gameId, 100000 + guess++);
                        (void)!send(p.fd, join.data(), join.size(), MSG_NOSIGNAL);
                    }
                }
                if (ev & EPOLLIN) {
                    uint8_t buffer[4096];
                    for (;;) {
                        const ssize_t r = recv(p.fd, buffer, sizeof buffer, MSG_DONTWAIT);
                        if (r > 0) continue;
                        if (r == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) closed = true;
                        break;
                    }
                }
                if (closed) {
                    // Again at once.
                    close(p.fd);
                    p.fd = -1;
                    start(i);
                }
            }
        }
        for (std::thread& t : playing) t.join();
        figures->floodSeconds += Seconds(began);
        for (FloodPeer& p : peers)
            if (p.fd >= 0) close(p.fd);
        close(poller);
        for (const RealPlayer& p : real) {
            ++figures->players;
            if (!p.served) continue;
            ++figures->served;
            figures->times.push_back(p.seconds);
        }
        over = true;
    });
    Clock::time_point last = Clock::now();
    while (!over.load()) {
        const Clock::time_point now = Clock::now();
        server.Update(std::chrono::duration<float>(now - last).count());
        last = now;
    }
    clients.join();
    // The flood's connections wait no more: what the server holds of them goes.
    for (int i = 0; i < 40; ++i) {
        const Clock::time_point now = Clock::now();
        server.Update(std::chrono::duration<float>(now - last).count());
        last = now;
    }
}

}  // namespace

int main(int argc, char** argv) {
    using namespace zr;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const char* data = std::getenv("ZR_TEST_DATA");
    if (!data || !std::filesystem::is_directory(data)) {
        std::fprintf(stderr,
                     "join_flood_bench: no demo data (ZR_TEST_DATA names the assembled run data, such as "
                     "build/rundata); nothing measured\n");
        return 1;
    }
    signal(SIGPIPE, SIG_IGN);
    auto process = std::make_unique<test::BenchServerProcess>(1);
    // The server's own limits of connections that wait to join, as a host runs it.
    ConfigStore().Remove(u"MaxPendingConnections");
    ConfigStore().Remove(u"MaxPendingPerAddress");
    if (!process->StartServer()) {
        std::fprintf(stderr, "join_flood_bench: the server did not start\n");
        return 1;
    }
    zrServerMLP& server = *process->server;
    const auto& limits = server.GetListeningSocket()->Settings();
    std::printf("join_flood_bench: %d round(s); the server keeps %d connections waiting to join, %d from one "
                "address, join time %g s\n",
                rounds, limits.maxPendingConnections, limits.maxPendingPerAddress, limits.joinTimeout);
    struct Flood {
        int connections;
        int addresses;
        int players;
    };
    bool allServed = true;
    int32_t gameId = 1;
    for (const Flood& flood : {Flood{300, 250, 10}, Flood{1000, 1000, 5}}) {
        Figures figures;
        for (int r = 0; r < rounds; ++r) {
            const int32_t firstToken = 1000 * gameId;
            std::vector<int32_t> tokens;
            for (int i = 0; i < flood.players; ++i) tokens.push_back(firstToken + i);
            process->link->OrderPlaces(gameId, tokens, false);
            RunRound(server, gameId, firstToken, flood.connections, flood.addresses, flood.players, r, &figures);
            ++gameId;
        }
        std::sort(figures.times.begin(), figures.times.end());
        const double median = figures.times.empty() ? 0.0 : figures.times[figures.times.size() / 2];
        const double slowest = figures.times.empty() ? 0.0 : figures.times.back();
        std::printf("  %4d connections from %4d addresses: %d of %d real players served (%.0f %%), confirmed in "
                    "%.2f s (median), %.2f s (slowest); the flood connected %.0f times a second\n",
                    flood.connections, flood.addresses, figures.served, figures.players,
                    figures.players > 0 ? 100.0 * figures.served / figures.players : 0.0, median, slowest,
                    figures.floodSeconds > 0 ? static_cast<double>(figures.floodConnects) / figures.floodSeconds : 0.0);
        allServed = allServed && figures.served == figures.players;
    }
    std::printf("  every real player served (goal): %s\n", allServed ? "met" : "MISSED");
    process.reset();
    return 0;
}
