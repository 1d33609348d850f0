// Server and client sockets over loopback: delivery, refusals, timers, queues, UDP and broadcasts.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "tests/net/net_fixtures.h"

namespace zr::test {
namespace {

// Send calls that take at most `budget` bytes each (negative: no limit); onSend runs after each.
class BudgetServerSocket : public ServerSocket {
public:
    int32_t budget = -1;
    std::function<void()> onSend;

protected:
    int32_t SendToSocket(int fd, const uint8_t* first, int32_t firstCount, const uint8_t* second,
                         int32_t secondCount) override {
        if (budget >= 0) {
            firstCount = std::min(firstCount, budget);
            secondCount = std::min(secondCount, budget - firstCount);
        }
        const int32_t sent =
            firstCount + secondCount == 0 ? 0 : ServerSocket::SendToSocket(fd, first, firstCount, second, secondCount);
        if (onSend) onSend();
        return sent;
    }
};

class BudgetClientSocket : public ClientSocket {
public:
    int32_t budget = -1;

protected:
    int32_t SendToSocket(int fd, const uint8_t* bytes, int32_t count) override {
        if (budget >= 0 && count > budget) count = budget;
        return count == 0 ? 0 : ClientSocket::SendToSocket(fd, bytes, count);
    }
};

struct TestClient {
    NetClient registry;
    TestSession session;
    BudgetClientSocket socket;
    int32_t id = 0;  // the server's id for it
};

std::vector<uint8_t> Hello(uint8_t v) {
    return {v, 0, 0, 0};
}

class LoopbackTest : public testing::Test {
protected:
    void SetUp() override {
        FillTestAllowList(list);
        server.SetDefaultReceiver(&session);
        server.AttachSocket(&ss);
        ss.SetAllowList(&list);
        ASSERT_TRUE(ss.Open(u"127.0.0.1", 0, true, false));
        port = ss.GetPort();
        ASSERT_GT(port, 0);
    }

    // Waits on every socket between rounds of the server's and clients' polling.
    bool Pump(const std::function<bool()>& done) {
        for (int round = 0; round < 500; ++round) {
            ss.Update(0.0f);
            for (auto& c : clients)
                c->socket.Poll();
            if (done()) return true;
            ss.WaitForData(5);
            for (auto& c : clients)
                c->socket.WaitForData(2);
        }
        return done();
    }

    TestClient& Connect() {
        clients.push_back(std::make_unique<TestClient>());
        TestClient& c = *clients.back();
        c.registry.SetDefaultReceiver(&c.session);
        c.registry.AttachSocket(&c.socket);
        c.socket.SetAllowList(&list);
        EXPECT_TRUE(c.socket.Connect(u"127.0.0.1", port, false));
        const size_t before = session.connects.size();
        EXPECT_TRUE(Pump([&] { return session.connects.size() > before; }));
        c.id = session.connects.back().clientId;
        c.socket.SetClientId(c.id);
        return c;
    }

    // A raw peer, admitted; returns its client id.
    int32_t ConnectRaw(std::unique_ptr<RawPeer>& peer) {
        peer = std::make_unique<RawPeer>(port);
        EXPECT_GE(peer->fd, 0);
        const size_t before = session.connects.size();
        EXPECT_TRUE(Pump([&] { return session.connects.size() > before; }));
        return session.connects.back().clientId;
    }

    bool Disconnected(int32_t id) const {
        for (int32_t d : session.disconnects)
            if (d == id) return true;
        return false;
    }

    NetAllowList list;
    NetServer server;
    TestSession session;
    BudgetServerSocket ss;
    int32_t port = 0;
    std::vector<std::unique_ptr<TestClient>> clients;
};

TEST_F(LoopbackTest, FramesReachSessionsAndEntitiesWithTheirSender) {
    TestClient& c = Connect();
    EXPECT_EQ(session.connects.back().address, u"127.0.0.1");
    auto* car = new TestCar(c.id);
    ASSERT_TRUE(server.AddToScene(car, 500));

    EXPECT_EQ(c.socket.SendFrame(0, testmsg::zrTestHello, Hello(7).data(), 4), 16);
    EXPECT_EQ(c.socket.SendFrame(500, testmsg::zrTestSteer, Int32Bytes(-3).data(), 4), 16);
    const uint8_t poke[2] = {1, 2};
    c.socket.SendFrame(500, testmsg::zrTestPoke, poke, 2);
    // An entity that is gone: dropped, the connection stays.
    c.socket.SendFrame(999, testmsg::zrTestSteer, Int32Bytes(1).data(), 4);
    c.socket.SendFrame(0, testmsg::zrTestHello, Hello(8).data(), 4);
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 2; }));
    EXPECT_EQ(session.frames[0].flag, c.id);
    EXPECT_EQ(session.frames[0].payload, Hello(7));
    EXPECT_EQ(session.frames[1].payload, Hello(8));
    ASSERT_EQ(car->steers.size(), 1u);
    EXPECT_EQ(car->steers[0], std::make_pair(-3, c.id));
    EXPECT_EQ(car->pokes, std::vector<int32_t>{2});
    EXPECT_TRUE(session.disconnects.empty());

    // From the server: 1 is the client's session, 0 nobody, any other id that entity.
    auto* mirror = new TestCar();
    ASSERT_TRUE(c.registry.AddToScene(mirror, 600));
    server.Send(0, testmsg::zrTestHello, Hello(1).data(), 4, c.id);
    server.Send(1, testmsg::zrTestHello, Hello(2).data(), 4, c.id);
    server.Send(600, testmsg::zrTestSteer, Int32Bytes(9).data(), 4, c.id);
    ASSERT_TRUE(Pump([&] { return !mirror->steers.empty(); }));
    ASSERT_EQ(c.session.Count(testmsg::zrTestHello), 1u);
    EXPECT_EQ(c.session.frames[0].payload, Hello(2));
    EXPECT_EQ(c.session.frames[0].flag, 0);
    EXPECT_EQ(mirror->steers[0], std::make_pair(9, 0));
    EXPECT_TRUE(c.socket.IsConnected());
}

// A 2-byte payload puts the next frame at an odd byte of the stream; the handlers still get their
// payloads where a record may be read from, both ways.
TEST_F(LoopbackTest, PayloadsReachTheirHandlersAlignedWhereverTheFrameLay) {
    TestClient& c = Connect();
    auto* car = new TestCar(c.id);
    ASSERT_TRUE(server.AddToScene(car, 500));
    auto* mirror = new TestCar();
    ASSERT_TRUE(c.registry.AddToScene(mirror, 600));
    const uint8_t poke[2] = {1, 2};
    for (int32_t i = 0; i < 3; ++i) {
        c.socket.SendFrame(500, testmsg::zrTestPoke, poke, 2);
        c.socket.SendFrame(500, testmsg::zrTestSteer, Int32Bytes(40 + i).data(), 4);
        server.Send(600, testmsg::zrTestPoke, poke, 2, c.id);
        server.Send(600, testmsg::zrTestSteer, Int32Bytes(50 + i).data(), 4, c.id);
    }
    ASSERT_TRUE(Pump([&] { return car->steers.size() == 3 && mirror->steers.size() == 3; }));
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(car->steers[static_cast<size_t>(i)].first, 40 + i);
        EXPECT_EQ(mirror->steers[static_cast<size_t>(i)].first, 50 + i);
    }
    EXPECT_EQ(car->misaligned, 0);
    EXPECT_EQ(mirror->misaligned, 0);
}

TEST_F(LoopbackTest, RefusedFramesCloseOnlyTheirConnection) {
    TestClient& good = Connect();
    auto* car = new TestCar(good.id);
    ASSERT_TRUE(server.AddToScene(car, 500));
    ASSERT_TRUE(server.AddToScene(new TestSign(), 501));
    auto header = [](int32_t dest, int32_t id, int32_t length) {
        std::vector<uint8_t> b(12);
        FrameHeader{dest, id, length}.Encode(b.data());
        return b;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logged;
    };
    const Case cases[] = {
        {"truncated frame", header(0, testmsg::zrTestHello, 8), "frame length below"},
        {"oversized length", header(0, testmsg::zrTestBig, 1 << 20), "above the largest"},
        {"unlisted id", Frame(0, testmsg::zrTestUnlisted, Hello(1)), "not allowed"},
        {"wrong size", Frame(0, testmsg::zrTestHello, {1, 2, 3, 4, 5}), "wrong payload size"},
        {"session message to an entity", Frame(500, testmsg::zrTestHello, Hello(1)), "wrong destination"},
        {"another client's car", Frame(500, testmsg::zrTestSteer, Int32Bytes(1)), "may not act"},
        {"not a car", Frame(501, testmsg::zrTestSteer, Int32Bytes(1)), "does not take"},
        {"a forged disconnect", Frame(0, msg::zrDisconnectMessage, Int32Bytes(good.id)), "not allowed"},
    };
    // Connection lines are limited per second of frame time: each case has a second of its own.
    ss.MarkJoined(good.id);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ss.AdvanceTimers(1.0f);
        LogCapture log;
        std::unique_ptr<RawPeer> peer;
        const int32_t id = ConnectRaw(peer);
        peer->Send(c.bytes);
        ASSERT_TRUE(Pump([&] { return Disconnected(id); }));
        EXPECT_TRUE(log.Contains("127.0.0.1")) << c.name;
        EXPECT_TRUE(log.Contains(c.logged)) << c.name;
        EXPECT_EQ(ss.FindClient(id), -1);
        std::vector<uint8_t> scrap;
        EXPECT_TRUE(Pump([&] { return !peer->Read(&scrap); }));  // closed at the server's end
    }
    EXPECT_EQ(session.Count(testmsg::zrTestHello), 0u);
    EXPECT_TRUE(car->steers.empty());
    EXPECT_FALSE(Disconnected(good.id));
    // The named message appears in the log line.
    {
        ss.AdvanceTimers(1.0f);
        LogCapture log;
        std::unique_ptr<RawPeer> peer;
        const int32_t id = ConnectRaw(peer);
        peer->Send(Frame(0, testmsg::zrTestUnlisted, Hello(1)));
        ASSERT_TRUE(Pump([&] { return Disconnected(id); }));
        EXPECT_TRUE(log.Contains("zrTestUnlisted"));
    }
    // The first client goes on as before.
    good.socket.SendFrame(0, testmsg::zrTestHello, Hello(5).data(), 4);
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 1; }));
    EXPECT_EQ(session.frames.back().flag, good.id);
}

TEST_F(LoopbackTest, AFrameCutShortByTheEndOfTheConnectionIsNeverDelivered) {
    std::unique_ptr<RawPeer> peer;
    const int32_t id = ConnectRaw(peer);
    std::vector<uint8_t> f = Frame(0, testmsg::zrTestHello, Hello(1));
    f.resize(10);
    peer->Send(f);
    peer.reset();
    ASSERT_TRUE(Pump([&] { return Disconnected(id); }));
    EXPECT_TRUE(session.frames.empty());
}

// The server reads only the connections with something to read, and still delivers their frames
// in the order of its connection list, whatever order the data arrived in.
TEST_F(LoopbackTest, FramesFromSeveralConnectionsComeInTheOrderOfTheConnections) {
    std::vector<std::unique_ptr<RawPeer>> peers(4);
    std::vector<int32_t> ids;
    for (auto& p : peers)
        ids.push_back(ConnectRaw(p));
    // The last connection speaks first; the second says nothing.
    for (size_t i : {3u, 2u, 0u})
        peers[i]->Send(Frame(0, testmsg::zrTestHello, Hello(static_cast<uint8_t>(i))));
    ss.Poll();
    ASSERT_EQ(session.Count(testmsg::zrTestHello), 3u);
    EXPECT_EQ(session.frames[0].flag, ids[0]);
    EXPECT_EQ(session.frames[1].flag, ids[2]);
    EXPECT_EQ(session.frames[2].flag, ids[3]);
    // Nothing more to read: the next poll delivers nothing; then the silent one speaks.
    ss.Poll();
    EXPECT_EQ(session.Count(testmsg::zrTestHello), 3u);
    peers[1]->Send(Frame(0, testmsg::zrTestHello, Hello(1)));
    ss.Poll();
    ASSERT_EQ(session.Count(testmsg::zrTestHello), 4u);
    EXPECT_EQ(session.frames[3].flag, ids[1]);
}

// A peer that sends a frame and closes at once: the frame is delivered and the client dropped.
TEST_F(LoopbackTest, AFrameAndThenTheEndOfTheConnectionAreBothSeen) {
    std::unique_ptr<RawPeer> peer;
    const int32_t id = ConnectRaw(peer);
    peer->Send(Frame(0, testmsg::zrTestHello, Hello(5)));
    peer.reset();
    ASSERT_TRUE(Pump([&] { return Disconnected(id); }));
    ASSERT_EQ(session.Count(testmsg::zrTestHello), 1u);
    EXPECT_EQ(session.frames[0].payload, Hello(5));
}

// A dropped connection whose socket lives on elsewhere (as in a child process made meanwhile; here
// a duplicate): what its peer sends afterwards reaches nobody, and the server never looks at the
// dropped client's record again.
TEST_F(LoopbackTest, AConnectionDroppedWhileACopyOfItsSocketLivesOnIsNeverReadAgain) {
    std::unique_ptr<RawPeer> peer;
    const int32_t id = ConnectRaw(peer);
    int copy = -1;
    for (const auto& r : ss.Clients())
        if (r->clientId == id) copy = dup(r->socket);
    ASSERT_GE(copy, 0);
    EXPECT_TRUE(ss.Disconnect(id));
    EXPECT_TRUE(ss.Clients().empty());
    peer->Send(Frame(0, testmsg::zrTestHello, Hello(9)));
    int rounds = 0;
    Pump([&] { return ++rounds > 5; });
    EXPECT_EQ(session.Count(testmsg::zrTestHello), 0u);
    // A new connection is read as usual.
    std::unique_ptr<RawPeer> next;
    const int32_t nextId = ConnectRaw(next);
    next->Send(Frame(0, testmsg::zrTestHello, Hello(10)));
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 1; }));
    EXPECT_EQ(session.frames[0].flag, nextId);
    close(copy);
}

TEST_F(LoopbackTest, AConnectionTheSessionDoesNotAdmitIsClosedAtOnce) {
    session.admit = false;
    LogCapture log;
    std::unique_ptr<RawPeer> peer;
    ConnectRaw(peer);
    EXPECT_TRUE(ss.Clients().empty());
    EXPECT_TRUE(log.Contains("not admitted"));
    std::vector<uint8_t> scrap;
    EXPECT_TRUE(Pump([&] { return !peer->Read(&scrap); }));
    EXPECT_TRUE(session.disconnects.empty());
}

TEST_F(LoopbackTest, JoinTimeoutAndSilenceFollowTheFrameTimes) {
    ss.Settings().joinTimeout = 10.0f;
    std::unique_ptr<RawPeer> quiet, talker;
    const int32_t quietId = ConnectRaw(quiet);
    const int32_t talkerId = ConnectRaw(talker);
    talker->Send(Frame(0, testmsg::zrTestHello, Hello(1)));
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 1; }));

    LogCapture log;
    ss.Update(10.0f);  // exactly the join time: both stay
    EXPECT_NE(ss.FindClient(quietId), -1);
    ss.Update(0.5f);
    EXPECT_EQ(ss.FindClient(quietId), -1);
    EXPECT_TRUE(Disconnected(quietId));
    EXPECT_TRUE(log.Contains("no allowed message within 10 s"));
    EXPECT_NE(ss.FindClient(talkerId), -1);

    ss.Update(19.5f);  // silent for exactly 30 s: kept
    EXPECT_NE(ss.FindClient(talkerId), -1);
    ss.Update(0.25f);
    EXPECT_EQ(ss.FindClient(talkerId), -1);
    EXPECT_TRUE(Disconnected(talkerId));
    EXPECT_TRUE(log.Contains("silent for more than 30 s"));
}

TEST_F(LoopbackTest, AFrameResetsTheSilenceTimer) {
    std::unique_ptr<RawPeer> peer;
    const int32_t id = ConnectRaw(peer);
    peer->Send(Frame(0, testmsg::zrTestHello, Hello(1)));
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 1; }));
    ss.Update(20.0f);
    peer->Send(Frame(0, testmsg::zrTestHello, Hello(2)));
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 2; }));
    ss.Update(20.0f);
    EXPECT_NE(ss.FindClient(id), -1);
}

TEST_F(LoopbackTest, AFrameThatCameWhileTheServersFrameWasLateKeepsTheClient) {
    std::unique_ptr<RawPeer> peer;
    const int32_t id = ConnectRaw(peer);
    peer->Send(Frame(0, testmsg::zrTestHello, Hello(1)));
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 1; }));
    // The client speaks while the server's next frame is 31 s late: the frame is waiting when
    // the late update counts the time.
    peer->Send(Frame(0, testmsg::zrTestHello, Hello(2)));
    ASSERT_GT(ss.WaitForData(5000), 0);
    LogCapture log;
    ss.Update(31.0f);
    EXPECT_EQ(session.Count(testmsg::zrTestHello), 2);
    EXPECT_NE(ss.FindClient(id), -1) << "a client that spoke is not silent";
    EXPECT_FALSE(log.Contains("silent for more than"));
    // Silent from then on: dropped after 30 s as before.
    ss.Update(30.25f);
    EXPECT_EQ(ss.FindClient(id), -1);
}

TEST_F(LoopbackTest, AReliableBacklogAbove64KiBDropsTheClient) {
    TestClient& c = Connect();
    ss.budget = 0;
    // 16 frames of 4,096 bytes: exactly 65,536 unsent.
    const std::vector<uint8_t> payload(4096 - 12, 0x5A);
    for (int i = 0; i < 16; ++i)
        ASSERT_TRUE(ss.QueueReliable(1, testmsg::zrTestBig, payload.data(),
                                     static_cast<int32_t>(payload.size()), c.id));
    ss.Flush();
    ASSERT_NE(ss.FindClientRecord(c.id), nullptr);
    EXPECT_EQ(ss.FindClientRecord(c.id)->reliable.size(), 65536u);
    // One 13-byte frame more, of which 12 bytes go out: 65,537 left.
    const uint8_t one = 1;
    ss.QueueReliable(1, msg::zrMPLogout, &one, 1, c.id);
    ss.budget = 12;
    LogCapture log;
    ss.Flush();
    EXPECT_EQ(ss.FindClient(c.id), -1);
    EXPECT_TRUE(Disconnected(c.id));
    EXPECT_TRUE(log.Contains("65537 bytes unsent"));
}

TEST_F(LoopbackTest, PartlySentReliableFramesAreCompletedFirst) {
    TestClient& c = Connect();
    ss.budget = 20;
    for (uint8_t v : {1, 2, 3})
        ss.QueueReliable(1, testmsg::zrTestHello, Hello(v).data(), 4, c.id);
    ss.Flush();
    EXPECT_EQ(ss.FindClientRecord(c.id)->reliable.size(), 28u);
    ss.Flush();
    EXPECT_EQ(ss.FindClientRecord(c.id)->reliable.size(), 8u);
    ss.budget = -1;
    ASSERT_TRUE(Pump([&] { return c.session.Count(testmsg::zrTestHello) == 3; }));
    for (uint8_t v : {1, 2, 3})
        EXPECT_EQ(c.session.frames[v - 1u].payload, Hello(v));
    EXPECT_TRUE(c.socket.IsConnected());
}

TEST_F(LoopbackTest, TheLossyQueueDropsOnlyFramesNotBegun) {
    TestClient& c = Connect();
    ss.budget = 20;  // the first lossy frame and 4 bytes of the second
    for (uint8_t v : {11, 12, 13})
        ss.QueueLossy(1, testmsg::zrTestHello, Hello(v).data(), 4, c.id);
    ss.Flush();
    const ClientRecord* r = ss.FindClientRecord(c.id);
    EXPECT_TRUE(r->lossy.empty());
    EXPECT_EQ(r->reliable.size(), 12u);  // the rest of the begun frame
    ss.budget = -1;
    ss.QueueReliable(1, testmsg::zrTestHello, Hello(14).data(), 4, c.id);
    ASSERT_TRUE(Pump([&] { return c.session.Count(testmsg::zrTestHello) == 3; }));
    EXPECT_EQ(c.session.frames[0].payload, Hello(11));
    EXPECT_EQ(c.session.frames[1].payload, Hello(12));
    EXPECT_EQ(c.session.frames[2].payload, Hello(14));

    // While a reliable frame waits, lossy frames go nowhere; later ones go out again.
    ss.budget = 0;
    ss.QueueReliable(1, testmsg::zrTestHello, Hello(15).data(), 4, c.id);
    ss.QueueLossy(1, testmsg::zrTestHello, Hello(16).data(), 4, c.id);
    ss.Flush();
    EXPECT_TRUE(ss.FindClientRecord(c.id)->lossy.empty());
    ss.budget = -1;
    ss.QueueLossy(1, testmsg::zrTestHello, Hello(17).data(), 4, c.id);
    ASSERT_TRUE(Pump([&] { return c.session.Count(testmsg::zrTestHello) == 5; }));
    EXPECT_EQ(c.session.frames[3].payload, Hello(15));
    EXPECT_EQ(c.session.frames[4].payload, Hello(17));
    EXPECT_TRUE(c.socket.IsConnected());
}

// Both queues leave in one send call, the lossy frames behind the reliable ones; where that call
// stops decides what becomes of the lossy frames.
TEST_F(LoopbackTest, ReliableAndLossyFramesLeaveInOneSendAndACutThereDropsOnlyLossyFramesNotBegun) {
    struct Case {
        int32_t budget;            // bytes the one send call takes (-1: all)
        size_t reliableLeft;       // unsent after the flush
        std::vector<uint8_t> got;  // the payloads' first bytes the client gets, in order
    };
    // Queued: reliable 1 and 2, then lossy 3 and 4: 16-byte frames, 64 bytes in all.
    const Case cases[] = {
        {-1, 0, {1, 2, 3, 4}},
        {20, 12, {1, 2}},     // in the second reliable frame: the lossy ones are dropped
        {32, 0, {1, 2}},      // the reliable queue and nothing more: so are they
        {48, 0, {1, 2, 3}},   // the first lossy frame whole: the second is dropped
        {52, 12, {1, 2, 3, 4}},  // 4 bytes into the second: its rest goes out reliably
    };
    TestClient& c = Connect();
    int32_t calls = 0;
    ss.onSend = [&] { ++calls; };
    for (const Case& k : cases) {
        const size_t before = c.session.frames.size();
        const size_t hellos = c.session.Count(testmsg::zrTestHello);
        for (uint8_t v : {1, 2})
            ss.QueueReliable(1, testmsg::zrTestHello, Hello(v).data(), 4, c.id);
        for (uint8_t v : {3, 4})
            ss.QueueLossy(1, testmsg::zrTestHello, Hello(v).data(), 4, c.id);
        ss.budget = k.budget;
        calls = 0;
        ss.Flush();
        EXPECT_EQ(calls, 1) << "budget " << k.budget;
        const ClientRecord* r = ss.FindClientRecord(c.id);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(r->lossy.empty()) << "budget " << k.budget;
        EXPECT_EQ(r->reliable.size(), k.reliableLeft) << "budget " << k.budget;
        // A marker behind them shows that nothing else arrives.
        ss.budget = -1;
        ss.QueueReliable(1, testmsg::zrTestHello, Hello(9).data(), 4, c.id);
        ASSERT_TRUE(Pump([&] { return c.session.Count(testmsg::zrTestHello) >= hellos + k.got.size() + 1; }));
        std::vector<uint8_t> got;
        for (size_t i = before; i < c.session.frames.size(); ++i)
            if (c.session.frames[i].messageId == testmsg::zrTestHello) got.push_back(c.session.frames[i].payload.at(0));
        std::vector<uint8_t> expected = k.got;
        expected.push_back(9);
        EXPECT_EQ(got, expected) << "budget " << k.budget;
    }
    EXPECT_TRUE(c.socket.IsConnected());
}

TEST_F(LoopbackTest, WithoutTheLossyFlagLossyFramesAreReliable) {
    ss.Close();
    ASSERT_TRUE(ss.Open(u"127.0.0.1", 0, false, false));
    port = ss.GetPort();
    TestClient& c = Connect();
    ss.budget = 0;
    ss.QueueLossy(1, testmsg::zrTestHello, Hello(1).data(), 4, c.id);
    EXPECT_TRUE(ss.FindClientRecord(c.id)->lossy.empty());
    EXPECT_EQ(ss.FindClientRecord(c.id)->reliable.size(), 16u);
}

TEST_F(LoopbackTest, TheClientSendsItsUnsentTailFirst) {
    TestClient& c = Connect();
    c.socket.budget = 6;
    EXPECT_EQ(c.socket.SendFrame(0, testmsg::zrTestHello, Hello(1).data(), 4), 16);
    EXPECT_EQ(c.socket.Unsent(), 10);
    c.socket.SendFrame(0, testmsg::zrTestHello, Hello(2).data(), 4);
    EXPECT_EQ(c.socket.Unsent(), 20);
    c.socket.budget = -1;
    ASSERT_TRUE(Pump([&] { return session.Count(testmsg::zrTestHello) == 2; }));
    EXPECT_EQ(session.frames[0].payload, Hello(1));
    EXPECT_EQ(session.frames[1].payload, Hello(2));
    EXPECT_EQ(c.socket.Unsent(), 0);
    EXPECT_FALSE(Disconnected(c.id));

    // A server that takes nothing: past 64 KiB the client gives up.
    c.socket.budget = 0;
    const std::vector<uint8_t> big(4000, 1);
    LogCapture log;
    int32_t result = 0;
    for (int i = 0; i < 20 && result >= 0; ++i)
        result = c.socket.SendFrame(0, testmsg::zrTestBig, big.data(), 4000);
    EXPECT_EQ(result, -1);
    EXPECT_FALSE(c.socket.IsConnected());
    EXPECT_TRUE(log.Contains("takes nothing"));
    ASSERT_TRUE(Pump([&] { return Disconnected(c.id); }));
}

TEST_F(LoopbackTest, UdpConnectDatagramsMatchByIdAndAddress) {
    TestClient& c = Connect();
    TestClient& d = Connect();
    // From another loopback address with d's id: no match.
    int other = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &from.sin_addr);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&from), sizeof from), 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    uint8_t bytes[16];
    UdpConnectDatagram{d.id}.Encode(bytes);
    LogCapture log;
    ASSERT_EQ(sendto(other, bytes, 16, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 16);
    // A short datagram from the right address: ignored.
    int same = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_EQ(sendto(same, bytes, 8, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 8);
    close(other);
    close(same);
    // Then c's own datagram, through its socket.
    EXPECT_TRUE(c.socket.OpenUdp(c.id));
    ASSERT_TRUE(Pump([&] { return c.session.Count(msg::zrBogusMessage) == 1; }));
    EXPECT_TRUE(ss.FindClientRecord(c.id)->udpMatched);
    EXPECT_FALSE(ss.FindClientRecord(d.id)->udpMatched);
    EXPECT_EQ(d.session.Count(msg::zrBogusMessage), 0u);
    EXPECT_FALSE(log.Contains("127.0.0.2 matched"));
    EXPECT_TRUE(log.Contains("127.0.0.1 matched"));
    EXPECT_EQ(c.session.frames.back().size, 32);
}

TEST_F(LoopbackTest, HandlersMayDisconnectTheirSenderWhilePolling) {
    std::unique_ptr<RawPeer> peer;
    const int32_t id = ConnectRaw(peer);
    session.onFrame = [&](const Received& r) { ss.Disconnect(r.flag); };
    std::vector<uint8_t> three;
    for (uint8_t v : {1, 2, 3}) {
        const std::vector<uint8_t> f = Frame(0, testmsg::zrTestHello, Hello(v));
        three.insert(three.end(), f.begin(), f.end());
    }
    peer->Send(three);
    ASSERT_TRUE(Pump([&] { return Disconnected(id); }));
    ASSERT_EQ(session.Count(testmsg::zrTestHello), 1u);
    EXPECT_EQ(session.frames[0].payload, Hello(1));  // still readable after the disconnect
    EXPECT_TRUE(ss.Clients().empty());
}

TEST_F(LoopbackTest, DisconnectCloseAndPeersThatLeave) {
    TestClient& a = Connect();
    TestClient& b = Connect();
    TestClient& c = Connect();
    EXPECT_FALSE(ss.Disconnect(12345));
    EXPECT_TRUE(ss.Disconnect(a.id));
    EXPECT_TRUE(Disconnected(a.id));
    ASSERT_TRUE(Pump([&] { return !a.socket.IsConnected(); }));

    c.socket.Close();
    ASSERT_TRUE(Pump([&] { return Disconnected(c.id); }));

    ss.Close();
    ASSERT_TRUE(Pump([&] { return !b.socket.IsConnected(); }));
    EXPECT_EQ(b.session.Count(msg::zrMPLogout), 1u);
    EXPECT_FALSE(ss.IsOpen());
}

class CloseFlushTest : public LoopbackTest {
protected:
    // A raw client behind small socket buffers with 14 frames of 4,096 bytes queued for it (less
    // than the 64 KiB a client may leave unsent); each send takes at most 4,096 bytes.
    void ConnectBehindSmallBuffers() {
        id = ConnectRaw(peer);
        const int small = 4096;
        ASSERT_EQ(setsockopt(peer->fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        ASSERT_NE(ss.FindClientRecord(id), nullptr);
        ASSERT_EQ(setsockopt(ss.FindClientRecord(id)->socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof small), 0);
        const std::vector<uint8_t> payload(4096 - 12, 0x5A);
        for (int i = 0; i < 14; ++i)
            ASSERT_TRUE(ss.QueueReliable(1, testmsg::zrTestBig, payload.data(), static_cast<int32_t>(payload.size()), id));
        ss.budget = 4096;
        ss.Flush();
        ASSERT_GT(ss.FindClientRecord(id)->reliable.size(), 16384u);
    }
    std::unique_ptr<RawPeer> peer;
    int32_t id = 0;
};

// The frames in the bytes (whole ones only): their message ids in order.
std::vector<int32_t> FrameIds(const std::vector<uint8_t>& bytes) {
    std::vector<int32_t> ids;
    size_t at = 0;
    while (bytes.size() - at >= 12) {
        const FrameHeader h = FrameHeader::Decode(bytes.data() + at);
        if (h.length < 12 || bytes.size() - at < static_cast<size_t>(h.length)) break;
        ids.push_back(h.messageId);
        at += static_cast<size_t>(h.length);
    }
    return ids;
}

// Closing waits until a client that reads a little at a time has taken everything queued for it;
// the goodbye comes last.
TEST_F(CloseFlushTest, ASlowReaderGetsEverythingQueuedThenTheGoodbye) {
    ConnectBehindSmallBuffers();
    ss.Settings().closeFlushTimeout = 60.0f;
    // The client begins to read only once the close has sent: what the socket did not take then
    // must still reach it.
    std::promise<void> closeSent;
    bool told = false;
    ss.onSend = [&] {
        if (!told) closeSent.set_value();
        told = true;
    };
    std::vector<uint8_t> got;
    std::thread reader([&, sent = closeSent.get_future()] {
        if (sent.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return;
        uint8_t buffer[512];
        for (;;) {
            pollfd p{peer->fd, POLLIN, 0};
            if (poll(&p, 1, 60000) <= 0) return;
            const ssize_t n = recv(peer->fd, buffer, sizeof buffer, 0);
            if (n == 0) return;
            if (n < 0 && errno != EAGAIN && errno != EINTR) return;
            if (n > 0) got.insert(got.end(), buffer, buffer + n);
        }
    });
    ss.Close();
    reader.join();
    ss.onSend = nullptr;
    std::vector<int32_t> expected(14, testmsg::zrTestBig.Hash());
    expected.push_back(msg::zrMPLogout.Hash());
    EXPECT_EQ(FrameIds(got), expected) << "every queued frame, then the goodbye";
    EXPECT_FALSE(ss.IsOpen());
}

// A client that takes nothing holds the close at most CloseFlushTimeout, and is named.
TEST_F(CloseFlushTest, AClientThatTakesNothingHoldsTheCloseOnlyForItsBound) {
    ConnectBehindSmallBuffers();
    ss.Settings().closeFlushTimeout = 0.2f;
    LogCapture log;
    ss.Close();
    EXPECT_TRUE(log.Contains("took not everything within 0.2 s of the close"));
    EXPECT_FALSE(ss.IsOpen());
}

TEST_F(LoopbackTest, ANewClientNeverGetsTheIdOfACurrentOne) {
    TestClient& a = Connect();
    server.SetNextId(static_cast<uint32_t>(a.id));
    TestClient& b = Connect();
    EXPECT_NE(a.id, b.id);
    EXPECT_GT(b.id, 1);
}

TEST_F(LoopbackTest, TheClientClosesOnAFrameOffItsList) {
    TestClient& c = Connect();
    LogCapture log;
    ss.QueueReliable(1, testmsg::zrTestBig, std::vector<uint8_t>(4000).data(), 4000, c.id);
    ASSERT_TRUE(Pump([&] { return !c.socket.IsConnected(); }));
    EXPECT_TRUE(log.Contains("the server"));
    EXPECT_TRUE(log.Contains("zrTestBig"));
    ASSERT_TRUE(Pump([&] { return Disconnected(c.id); }));
}

TEST(AnnouncementTest, ServersAnnounceAboutOnceASecondAndClientsHearThem) {
    NetAllowList list;
    FillTestAllowList(list);
    NetServer server;
    TestSession hosting;
    server.SetDefaultReceiver(&hosting);
    ServerSocket ss;
    server.AttachSocket(&ss);
    ss.SetAllowList(&list);
    ss.Settings().broadcastAddress = u"127.0.0.1";
    ASSERT_TRUE(ss.Open(u"127.0.0.1", 0, true, true));

    NetClient client;
    TestSession looking;
    looking.fillAnnouncement = false;
    client.SetDefaultReceiver(&looking);
    ClientSocket listener;
    client.AttachSocket(&listener);
    ASSERT_TRUE(listener.BindUdp(ss.GetPort()));
    EXPECT_TRUE(listener.IsListening());

    // A datagram too short for an announcement is ignored.
    int raw = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(ss.GetPort()));
    uint8_t junk[100] = {};
    ASSERT_EQ(sendto(raw, junk, sizeof junk, 0, reinterpret_cast<sockaddr*>(&to), sizeof to), 100);
    close(raw);

    ss.Update(0.0f);  // the first announcement goes out at once
    EXPECT_EQ(hosting.servers.size(), 1u);
    for (int i = 0; i < 200 && looking.servers.empty(); ++i) {
        listener.WaitForData(20);
        listener.Update(0.0f, true);
    }
    ASSERT_EQ(looking.servers.size(), 1u);
    const zrServerMessage& m = looking.servers[0];
    EXPECT_EQ(m.gameId, 77);
    EXPECT_EQ(m.serverId, ss.GetServerId());
    EXPECT_EQ(m.port, ss.GetPort());
    EXPECT_EQ(m.address, u"127.0.0.1");
    EXPECT_EQ(m.text, u"Demo");
    EXPECT_EQ(m.sessionBlock[0], 0xAB);
    EXPECT_EQ(m.sessionBlock[1023], 0xCD);

    ss.Update(0.5f);
    EXPECT_EQ(hosting.servers.size(), 1u);
    ss.Update(0.5f);
    EXPECT_EQ(hosting.servers.size(), 2u);

    // Connecting ends the listening.
    listener.Connect(u"127.0.0.1", ss.GetPort(), false);
    EXPECT_FALSE(listener.IsListening());
}

// Announcements that wait together are all heard in one update, up to the bound (the rest in the
// next), and hearing them is no news at the default log level.
TEST(AnnouncementTest, WaitingAnnouncementsAreHeardInOneUpdateUpToTheBoundQuietly) {
    NetClient client;
    TestSession looking;
    looking.fillAnnouncement = false;
    client.SetDefaultReceiver(&looking);
    ClientSocket listener;
    client.AttachSocket(&listener);
    const int32_t port = FreeLocalPort();
    ASSERT_TRUE(listener.BindUdp(port));

    const int32_t sent = kAnnouncementsPerUpdate + 8;
    int raw = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(static_cast<uint16_t>(port));
    for (int32_t i = 0; i < sent; ++i) {
        LanAnnouncement a;
        a.serverId = 100 + i;
        a.port = 34635;
        a.text = u"Game";
        uint8_t bytes[LanAnnouncement::kSize];
        a.Encode(bytes);
        ASSERT_EQ(sendto(raw, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
                  static_cast<ssize_t>(sizeof bytes));
    }
    close(raw);

    LogCapture shown(0);
    ASSERT_GT(listener.WaitForData(static_cast<int>(kEventTimeout * 1000)), 0);
    listener.Update(0.0f, true);
    ASSERT_EQ(looking.servers.size(), static_cast<size_t>(kAnnouncementsPerUpdate));
    EXPECT_EQ(looking.servers.front().serverId, 100);
    listener.Update(0.0f, true);
    ASSERT_EQ(looking.servers.size(), static_cast<size_t>(sent));
    EXPECT_EQ(looking.servers.back().serverId, 100 + sent - 1);
    listener.Update(0.0f, true);
    EXPECT_EQ(looking.servers.size(), static_cast<size_t>(sent)) << "nothing is left to hear";
    EXPECT_EQ(shown.Lines(), std::vector<std::string>{});
}

TEST(ConnectTest, RefusalsAndTimeOutsEndTheConnectWithALogLine) {
    ClientSocket c;
    LogCapture log;
    EXPECT_FALSE(c.Connect(u"", 5000, false));
    EXPECT_TRUE(log.Contains("unknown host"));

    // A port nobody listens at.
    int probe = CreateServerSocket(u"127.0.0.1", 0, SocketKind::kStream, false);
    const int32_t closedPort = BoundPort(probe);
    CloseSocket(probe);
    EXPECT_FALSE(c.Connect(u"127.0.0.1", closedPort, false));
    EXPECT_TRUE(log.Contains("failed"));

    // A server whose backlog is full answers nobody: the connect waits ConnectTimeout.
    int full = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    ASSERT_EQ(bind(full, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(full, 0), 0);
    const int32_t fullPort = BoundPort(full);
    uint32_t loopback = 0;
    ParseDottedAddress(u"127.0.0.1", &loopback);
    int first = ConnectTcp(loopback, fullPort, 2.0f);  // takes the one place in the queue
    ASSERT_GE(first, 0);
    c.Settings().connectTimeout = 0.2f;
    EXPECT_FALSE(c.Connect(u"127.0.0.1", fullPort, false));
    EXPECT_TRUE(log.Contains("timed out after 0.2 s"));
    CloseSocket(first);
    close(full);

    // Host names are looked up.
    uint32_t a = 0;
    ASSERT_TRUE(ResolveHost(u"localhost", &a));
    EXPECT_EQ(AddressText(a).substr(0, 4), u"127.");
}

TEST(ConnectTest, ServerSocketsThatCannotOpenSaySo) {
    ServerSocket a;
    ASSERT_TRUE(a.Open(u"127.0.0.1", 0, true, false));
    ServerSocket b;
    LogCapture log;
    EXPECT_FALSE(b.Open(u"127.0.0.1", a.GetPort(), true, false));
    EXPECT_TRUE(log.Contains("Failed creating"));
    EXPECT_FALSE(b.Open(u"not an address", 0, true, false));
    EXPECT_TRUE(log.Contains("Failed creating TCP socket"));
}

}  // namespace
}  // namespace zr::test
