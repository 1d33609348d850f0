// Loopback servers and clients for the network tests: a recording session, entities that take
// frames, peers that send raw bytes, and pumping that waits on the sockets (never on a clock).
#pragma once

#include <cstddef>

#include <errno.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/base/byte_order.h"
#include "core/objects/entity.h"
#include "net/client_socket.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "net/sockets.h"
#include "tests/support/test_support.h"

namespace zr::test {

namespace testmsg {
inline TypeId zrTestHello{"zrTestHello"};        // 4 bytes, to the session, both ways
inline TypeId zrTestBig{"zrTestBig"};            // 4000 bytes, to the server's session
inline TypeId zrTestSteer{"zrTestSteer"};        // 4 bytes, to a TestCar the sender owns
inline TypeId zrTestPoke{"zrTestPoke"};          // 2 or 6 bytes, to any entity that handles it
inline TypeId zrTestUnlisted{"zrTestUnlisted"};  // never listed
}  // namespace testmsg

struct Received {
    int32_t messageId = 0;
    int32_t size = 0;
    int32_t flag = 0;
    std::vector<uint8_t> payload;
};

// A session object: records what reaches it and admits connections unless told otherwise.
class TestSession : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestSession)
public:
    TestSession() {
        ZR_HANDLE_MESSAGE(msg::zrConnectMessage, OnConnect);
        ZR_HANDLE_MESSAGE(msg::zrDisconnectMessage, OnDisconnect);
        ZR_HANDLE_MESSAGE(msg::zrServerMessage, OnServer);
        ZR_HANDLE_MESSAGE(testmsg::zrTestHello, OnHello);
        ZR_HANDLE_MESSAGE(testmsg::zrTestBig, OnBig);
        ZR_HANDLE_MESSAGE(msg::zrBogusMessage, OnBogus);
        ZR_HANDLE_MESSAGE(msg::zrMPLogout, OnLogout);
    }
    void OnConnect(void* payload, int32_t size, int32_t flag) {
        auto* m = static_cast<zrConnectMessage*>(payload);
        connects.push_back(*m);
        m->accepted = admit;
    }
    void OnDisconnect(void* payload, int32_t size, int32_t flag) {
        disconnects.push_back(static_cast<zrDisconnectMessage*>(payload)->clientId);
    }
    void OnServer(void* payload, int32_t size, int32_t flag) {
        auto* m = static_cast<zrServerMessage*>(payload);
        if (fillAnnouncement) {
            m->gameId = 77;
            m->text = u"Demo";
            m->sessionBlock[0] = 0xAB;
            m->sessionBlock[1023] = 0xCD;
        }
        servers.push_back(*m);
    }
    void OnHello(void* p, int32_t size, int32_t flag) { Record(testmsg::zrTestHello, p, size, flag); }
    void OnBig(void* p, int32_t size, int32_t flag) { Record(testmsg::zrTestBig, p, size, flag); }
    void OnBogus(void* p, int32_t size, int32_t flag) { Record(msg::zrBogusMessage, p, size, flag); }
    void OnLogout(void* p, int32_t size, int32_t flag) { Record(msg::zrMPLogout, p, size, flag); }
    void Record(int32_t id, void* payload, int32_t size, int32_t flag);
    size_t Count(int32_t id) const {
        size_t n = 0;
        for (const Received& r : frames)
            n += r.messageId == id;
        return n;
    }

    bool admit = true;
    bool fillAnnouncement = true;
    std::vector<zrConnectMessage> connects;
    std::vector<int32_t> disconnects;
    std::vector<zrServerMessage> servers;
    std::vector<Received> frames;
    std::function<void(const Received&)> onFrame;
};

inline void TestSession::Record(int32_t id, void* payload, int32_t size, int32_t flag) {
    Received r;
    r.messageId = id;
    r.size = size;
    r.flag = flag;
    // The hook runs first, so that the payload is read after whatever it did.
    if (onFrame) onFrame(r);
    if (payload && size > 0)
        r.payload.assign(static_cast<uint8_t*>(payload), static_cast<uint8_t*>(payload) + size);
    frames.push_back(r);
}

// A car owned by one client; takes zrTestSteer and zrTestPoke.
class TestCar : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestCar)
public:
    explicit TestCar(int32_t owner = 0) : owner(owner) {
        ZR_HANDLE_MESSAGE(testmsg::zrTestSteer, OnSteer);
        ZR_HANDLE_MESSAGE(testmsg::zrTestPoke, OnPoke);
    }
    void OnSteer(void* payload, int32_t size, int32_t flag) {
        CheckAlignment(payload);
        steers.push_back({GetI32(static_cast<uint8_t*>(payload)), flag});
    }
    void OnPoke(void* payload, int32_t size, int32_t flag) {
        CheckAlignment(payload);
        pokes.push_back(size);
    }
    // Handlers read payloads as records: each must come at an address any record may be read from.
    void CheckAlignment(void* payload) {
        misaligned += reinterpret_cast<uintptr_t>(payload) % alignof(std::max_align_t) != 0;
    }
    int32_t owner;
    int32_t misaligned = 0;
    std::vector<std::pair<int32_t, int32_t>> steers;  // value, sender
    std::vector<int32_t> pokes;
};

// Handles zrTestSteer but is no car.
class TestSign : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestSign)
public:
    TestSign() { ZR_HANDLE_MESSAGE(testmsg::zrTestSteer, OnSteer); }
    void OnSteer() { ++steers; }
    int steers = 0;
};

// The rules of the tests' table.
inline void FillTestAllowList(NetAllowList& list) {
    list.AddRows(EndpointNetMessages(), kGameTable);
    for (NetDirection d : {NetDirection::kToServer, NetDirection::kToClient})
        list.Allow(d, testmsg::zrTestHello, {4}, NetTarget::kSession);
    list.Allow(NetDirection::kToServer, testmsg::zrTestBig, {4000}, NetTarget::kSession);
    list.Allow(NetDirection::kToServer, testmsg::zrTestSteer, {4}, NetTarget::kEntity, TestCar::ClassTypeId(),
               [](Entity* e, int32_t sender) { return static_cast<TestCar*>(e)->owner == sender; });
    list.Allow(NetDirection::kToClient, testmsg::zrTestSteer, {4}, NetTarget::kEntity,
               TestCar::ClassTypeId());
    for (NetDirection d : {NetDirection::kToServer, NetDirection::kToClient})
        list.Allow(d, testmsg::zrTestPoke, {2, 6}, NetTarget::kEntity);
}

inline std::vector<uint8_t> Frame(int32_t destination, int32_t messageId, std::vector<uint8_t> payload) {
    std::vector<uint8_t> bytes;
    AppendFrame(bytes, destination, messageId, payload.data(), static_cast<int32_t>(payload.size()));
    return bytes;
}

inline std::vector<uint8_t> Int32Bytes(int32_t v) {
    std::vector<uint8_t> b(4);
    PutI32(b.data(), v);
    return b;
}

// A peer that speaks raw bytes over TCP.
// A TCP connection to 127.0.0.1 at the port from a chosen loopback address (127.x.y.z), or -1:
// made before it returns (blocking), or with begunOnly only begun (non-blocking; it shows as
// writable once made).
inline int ConnectFrom(const char* from, int32_t port, bool begunOnly = false) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (begunOnly ? SOCK_NONBLOCK : 0), 0);
    if (fd < 0) return -1;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    uint32_t a = 0;
    ParseDottedAddress(FromUtf8(from), &a);
    local.sin_addr.s_addr = a;
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        close(fd);
        return -1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    ParseDottedAddress(u"127.0.0.1", &a);
    to.sin_addr.s_addr = a;
    to.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && !(begunOnly && errno == EINPROGRESS)) {
        close(fd);
        return -1;
    }
    return fd;
}

// True once the server has closed the connection (what came before the end is read and dropped).
inline bool ClosedByServer(int fd) {
    for (int i = 0; i < 100; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) return false;
        uint8_t b[4096];
        const ssize_t n = recv(fd, b, sizeof b, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
    return false;
}

class RawPeer {
public:
    explicit RawPeer(int32_t port) {
        uint32_t a = 0;
        ParseDottedAddress(u"127.0.0.1", &a);
        fd = ConnectTcp(a, port, 5.0f);
    }
    // A peer whose connection comes from the loopback address (127.0.0.x).
    RawPeer(int32_t port, const char* from) : fd(ConnectFrom(from, port)) {}
    ~RawPeer() { CloseSocket(fd); }
    void Send(const std::vector<uint8_t>& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            WaitForWritable();
            const ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }
    // Reads what has arrived; false when the server has closed the connection.
    bool Read(std::vector<uint8_t>* into) {
        uint8_t buffer[65536];
        for (;;) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == 0) return false;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
            into->insert(into->end(), buffer, buffer + n);
        }
    }
    void WaitForWritable() {
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 1000);
    }
    int fd = -1;
};

// Pumps the server and client objects until the condition holds, waiting on their sockets between
// rounds. Gives up (false) after about five seconds without the condition.
inline bool PumpUntil(const std::function<bool()>& done, const std::vector<std::function<void()>>& steps,
                      const std::vector<std::function<int(int)>>& waits) {
    for (int round = 0; round < 500; ++round) {
        for (auto& s : steps)
            s();
        if (done()) return true;
        for (auto& w : waits)
            w(10);
    }
    return done();
}

}  // namespace zr::test
