// Frames per second that ServerSocket::Poll delivers from 8 loopback clients.
//
//   net_bench [--benchmark_filter=...]
//
// Eight sender threads each keep a connection full of frames addressed to the server's session
// (4-byte payloads like car input, or 252-byte ones like a join); the benchmark's loop is one Poll,
// and the counter frames/s is what the session's handler received per second of polling.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "core/objects/entity.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "net/sockets.h"

namespace zr {
namespace {

TypeId kBenchInput{"zrBenchInput"};

class CountingSession : public Entity {
    ZR_ENTITY_ROOT_CLASS(CountingSession)
public:
    CountingSession() {
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
        ZR_HANDLE_MESSAGE(kBenchInput, OnInput);
    }
    void OnConnect(void* payload) {
        static_cast<zrConnectMessage*>(payload)->accepted = true;
        ++connects;
    }
    void OnInput() { ++frames; }
    int connects = 0;
    int64_t frames = 0;
};

void BM_ServerPoll(benchmark::State& state) {
    constexpr int kClients = 8;
    const int32_t payload = static_cast<int32_t>(state.range(0));
    NetAllowList list;
    list.Allow(NetDirection::kToServer, kBenchInput, {payload}, NetTarget::kSession);
    NetServer server;
    CountingSession session;
    server.SetDefaultReceiver(&session);
    ServerSocket ss;
    server.AttachSocket(&ss);
    ss.SetAllowList(&list);
    ss.Settings().joinTimeout = 3600.0f;
    if (!ss.Open(u"127.0.0.1", 0, true, false)) {
        state.SkipWithError("no server socket");
        return;
    }
    uint32_t loopback = 0;
    ParseDottedAddress(u"127.0.0.1", &loopback);
    std::vector<int> senders;
    for (int i = 0; i < kClients; ++i) {
        senders.push_back(ConnectTcp(loopback, ss.GetPort(), 5.0f));
        if (senders.back() < 0) {
            state.SkipWithError("no connection");
            return;
        }
    }
    for (int i = 0; i < 1000 && session.connects < kClients; ++i) {
        ss.WaitForData(10);
        ss.Update(0.0f);
    }
    // A block of frames each sender writes again and again.
    std::vector<uint8_t> block;
    for (int i = 0; i < 256; ++i) {
        std::vector<uint8_t> bytes(static_cast<size_t>(payload), static_cast<uint8_t>(i));
        AppendFrame(block, 0, kBenchInput, bytes.data(), payload);
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int fd : senders) {
        threads.emplace_back([fd, &block, &stop] {
            size_t at = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                const ssize_t n = send(fd, block.data() + at, block.size() - at, MSG_NOSIGNAL | MSG_DONTWAIT);
                if (n > 0) {
                    at = (at + static_cast<size_t>(n)) % block.size();
                } else {
                    pollfd p{fd, POLLOUT, 0};
                    poll(&p, 1, 5);
                }
            }
        });
    }
    const int64_t before = session.frames;
    for (auto _ : state) {
        ss.Poll();
        if (ss.ActiveClientCount() != kClients) {
            state.SkipWithError("a client was dropped");
            break;
        }
    }
    stop = true;
    for (auto& t : threads)
        t.join();
    state.counters["frames/s"] =
        benchmark::Counter(static_cast<double>(session.frames - before), benchmark::Counter::kIsRate);
    state.counters["bytes/frame"] = 12 + payload;
    for (int& fd : senders)
        CloseSocket(fd);
}
BENCHMARK(BM_ServerPoll)->Arg(4)->Arg(252)->UseRealTime()->MinTime(2.0);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
