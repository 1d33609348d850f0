// The server socket's connection limits and the moving of clients between sockets: every pending
// connection is accepted in one update (up to 64), connections that have not joined are bounded in
// all and per address, connect and refusal lines are limited to 20 a second, a socket whose session
// binds joins keeps unbound connections for JoinTimeout only, receive buffers start small and grow
// to the frames they must hold, and a client's record moves to a hosted game's socket with its
// buffers, queues and timers, on a datagram socket the hosted one only borrows.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "net/endpoints.h"
#include "net/frame.h"
#include "net/server_socket.h"
#include "tests/net/net_fixtures.h"

namespace zr::test {
namespace {

std::vector<uint8_t> Hello(uint8_t v) {
    return {v, 0, 0, 0};
}

size_t CountLines(const LogCapture& log, const std::string& text) {
    size_t n = 0;
    for (const std::string& l : log.Lines())
        n += l.find(text) != std::string::npos;
    return n;
}

std::string AllLines(const LogCapture& log) {
    std::string all;
    for (const std::string& l : log.Lines())
        all += l + "\n";
    return all;
}

class ServerLimitsTest : public testing::Test {
protected:
    void SetUp() override {
        FillTestAllowList(list);
        server.SetDefaultReceiver(&session);
        server.AttachSocket(&ss);
        ss.SetAllowList(&list);
        ASSERT_TRUE(ss.Open(u"127.0.0.1", 0, true, false));
        port = ss.GetPort();
    }
    void TearDown() override {
        for (int fd : fds)
            if (fd >= 0) close(fd);
    }
    // Connections from the address, each complete before the server accepts any.
    void Open(const char* from, int n) {
        for (int i = 0; i < n; ++i) {
            fds.push_back(ConnectFrom(from, port));
            ASSERT_GE(fds.back(), 0) << from;
        }
    }
    // Updates until the listening socket has nothing more to accept (bounded).
    void Settle() {
        for (int i = 0; i < 20; ++i) {
            if (ss.WaitForData(20) <= 0 && i > 0) break;
            ss.Update(0.0f);
        }
    }

    NetAllowList list;
    NetServer server;
    TestSession session;
    ServerSocket ss;
    int32_t port = 0;
    std::vector<int> fds;
    LogCapture log{3};
};

TEST_F(ServerLimitsTest, EveryPendingConnectionIsAcceptedInOneUpdateUpTo64) {
    ss.Settings().maxPendingPerAddress = 1000;
    ss.Settings().maxPendingConnections = 1000;
    Open("127.0.0.1", 70);
    ss.WaitForData(1000);
    ss.Update(0.0f);
    EXPECT_EQ(session.connects.size(), 64u) << "one update takes 64";
    ss.Update(0.0f);
    EXPECT_EQ(session.connects.size(), 70u);
    EXPECT_EQ(ss.ActiveClientCount(), 70);
}

TEST_F(ServerLimitsTest, ConnectionsThatHaveNotJoinedAreBoundedInAllAndPerAddress) {
    ss.Settings().maxPendingConnections = 5;
    ss.Settings().maxPendingPerAddress = 3;
    ss.Settings().pendingPlacesForNewAddresses = 0;
    Open("127.0.0.1", 4);
    Settle();
    EXPECT_EQ(ss.PendingCount(), 3) << "three from one address";
    EXPECT_TRUE(ClosedByServer(fds[3])) << "the fourth is closed at once";
    EXPECT_TRUE(log.Contains("refused: 3 connection(s) wait to join, 3 of them from that address"));
    Open("127.0.0.2", 3);
    Settle();
    EXPECT_EQ(ss.PendingCount(), 5) << "two more from another address fill the server";
    EXPECT_TRUE(ClosedByServer(fds[6]));
    EXPECT_EQ(session.connects.size(), 5u) << "the session hears only of admitted connections";
    // A joined connection no longer counts: one more place.
    ss.MarkJoined(session.connects[0].clientId);
    Open("127.0.0.2", 1);
    Settle();
    EXPECT_EQ(session.connects.size(), 6u);
}

TEST_F(ServerLimitsTest, ConnectAndRefusalLinesAreLimitedTo20ASecondThenCounted) {
    ss.Settings().maxPendingConnections = 1000;
    ss.Settings().maxPendingPerAddress = 5;
    Open("127.0.0.1", 30);
    Settle();
    size_t lines = 0;
    for (const std::string& l : log.Lines())
        lines += l.find("connected at TCP port") != std::string::npos || l.find("refused:") != std::string::npos;
    EXPECT_EQ(lines, 20u);
    const size_t connectLines = CountLines(log, "connected at TCP port");
    EXPECT_FALSE(log.Contains("more connection line"));
    ss.AdvanceTimers(1.0f);
    // 30 connect lines and 25 refusals were due: 35 were left out.
    EXPECT_TRUE(log.Contains("35 more connection line(s) in the last second")) << AllLines(log);
    // The next second writes again.
    Open("127.0.0.1", 1);
    Settle();
    EXPECT_EQ(CountLines(log, "connected at TCP port"), connectLines + 1);
}

// The last places of the pending limit go to addresses that have no connection waiting: one
// address cannot take them, and each new address gets one while the rest are full; once every
// place is taken, a new address takes the place of the connection that has waited longest.
TEST_F(ServerLimitsTest, TheLastPendingPlacesGoOnlyToAddressesWithNoneWaiting) {
    ss.Settings().maxPendingConnections = 6;
    ss.Settings().maxPendingPerAddress = 10;
    ss.Settings().pendingPlacesForNewAddresses = 2;
    struct Step {
        const char* from;
        bool admitted;
        const char* why;
    };
    const Step steps[] = {
        {"127.0.0.1", true, "1 of the 4 shared places"},  {"127.0.0.1", true, "2 of 4"},
        {"127.0.0.1", true, "3 of 4"},                     {"127.0.0.2", true, "4 of 4"},
        {"127.0.0.1", false, "the shared places are taken and .1 has connections waiting"},
        {"127.0.0.2", false, "so has .2"},                 {"127.0.0.3", true, "a new address: a kept place"},
        {"127.0.0.3", false, ".3 now waits too"},          {"127.0.0.4", true, "the last kept place"},
        {"127.0.0.5", true, "every place is taken: the first of .1 gives its place"},
        {"127.0.0.5", false, ".5 waits now"},
    };
    size_t admitted = 0;
    for (const Step& s : steps) {
        Open(s.from, 1);
        Settle();
        admitted += s.admitted;
        EXPECT_EQ(session.connects.size(), admitted) << s.from << ": " << s.why;
        if (!s.admitted) {
            EXPECT_TRUE(ClosedByServer(fds.back())) << s.from << ": " << s.why;
        }
    }
    EXPECT_EQ(ss.PendingCount(), 6);
    EXPECT_TRUE(ClosedByServer(fds[0])) << "the longest waiting connection gave its place";
    EXPECT_EQ(session.disconnects, std::vector<int32_t>{session.connects[0].clientId});
    // A connection that joins frees a place: .1 still has one waiting, so only a new address gets it.
    ss.MarkJoined(session.connects[1].clientId);
    Open("127.0.0.1", 1);
    Settle();
    EXPECT_EQ(session.connects.size(), admitted);
    Open("127.0.0.6", 1);
    Settle();
    EXPECT_EQ(session.connects.size(), admitted + 1);
}

// When every place is taken, the connection that gives its place to a new address is the one that
// has waited longest of those that sent nothing or only joins that found no place; one that has
// sent an allowed frame (and no such join) gives its place only after them, and one taken in the
// same update (not read yet) never does.
TEST_F(ServerLimitsTest, AFullServerTakesThePlaceOfTheLongestWaitingSilentOrFailedConnection) {
    ss.SetJoinByBind(true);
    ss.Settings().maxPendingConnections = 3;
    ss.Settings().maxPendingPerAddress = 10;
    ss.Settings().pendingPlacesForNewAddresses = 0;
    std::vector<std::unique_ptr<RawPeer>> peers;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"}) {
        peers.push_back(std::make_unique<RawPeer>(port, from));
        Settle();
    }
    ASSERT_EQ(session.connects.size(), 3u);
    const int32_t talking = session.connects[0].clientId, silent = session.connects[1].clientId,
                  failing = session.connects[2].clientId;
    peers[0]->Send(Frame(0, testmsg::zrTestHello, Hello(1)));
    Settle();
    ss.CountFailedJoin(failing);
    auto arrive = [&](const char* from) {
        peers.push_back(std::make_unique<RawPeer>(port, from));
        Settle();
        EXPECT_EQ(ss.PendingCount(), 3) << from;
    };
    arrive("127.0.0.5");
    EXPECT_EQ(ss.FindClient(silent), -1) << "silent, and waiting longer than the one whose join failed";
    arrive("127.0.0.6");
    EXPECT_EQ(ss.FindClient(failing), -1) << "its join found no place";
    // The two newcomers speak too: the one that spoke first has waited longest.
    peers[3]->Send(Frame(0, testmsg::zrTestHello, Hello(2)));
    peers[4]->Send(Frame(0, testmsg::zrTestHello, Hello(3)));
    Settle();
    arrive("127.0.0.7");
    EXPECT_EQ(ss.FindClient(talking), -1) << "all spoke: the longest waiting";
    EXPECT_EQ(session.disconnects, (std::vector<int32_t>{silent, failing, talking}));
    // Four more in one update: three take the places of the earlier ones, none of them gives its
    // place to another of them.
    for (const char* from : {"127.0.0.8", "127.0.0.9", "127.0.0.10", "127.0.0.11"}) Open(from, 1);
    ss.WaitForData(1000);
    ss.Update(0.0f);
    EXPECT_EQ(ss.PendingCount(), 3);
    EXPECT_EQ(session.disconnects.size(), 6u);
    EXPECT_TRUE(ClosedByServer(fds.back())) << "the fourth of one update finds every place taken by this update's";
}

// With SetJoinByBind the session joins a connection; the join time runs from the connection's
// arrival whatever it sends, and joins that find no place close it after MaxFailedJoins of them.
TEST_F(ServerLimitsTest, WithJoinByBindOnlyTheSessionJoinsAConnection) {
    ss.SetJoinByBind(true);
    ss.Settings().joinTimeout = 10.0f;
    ss.Settings().maxFailedJoins = 3;
    std::unique_ptr<RawPeer> bound, unbound, guessing, failing;
    for (auto* p : {&bound, &unbound, &guessing, &failing}) {
        *p = std::make_unique<RawPeer>(port);
        Settle();
    }
    ASSERT_EQ(session.connects.size(), 4u);
    const int32_t b = session.connects[0].clientId, u = session.connects[1].clientId,
                  g = session.connects[2].clientId, f = session.connects[3].clientId;
    // An allowed frame alone joins nobody.
    unbound->Send(Frame(0, testmsg::zrTestHello, Hello(1)));
    Settle();
    ss.MarkJoined(b);
    // Two joins that found no place: the connection stays, its join time is not given again.
    ss.CountFailedJoin(g);
    ss.Update(6.0f);
    ss.CountFailedJoin(g);
    EXPECT_NE(ss.FindClient(g), -1) << "two failed joins";
    // The third failed join closes at once, and the session hears of it.
    for (int i = 0; i < 3; ++i)
        ss.CountFailedJoin(f);
    ss.Update(0.0f);
    EXPECT_EQ(ss.FindClient(f), -1) << "three failed joins";
    EXPECT_EQ(session.disconnects, std::vector<int32_t>{f});
    // A joined connection's failed joins are nobody's business.
    for (int i = 0; i < 5; ++i)
        ss.CountFailedJoin(b);
    ss.Update(4.5f);
    EXPECT_NE(ss.FindClient(b), -1);
    EXPECT_EQ(ss.FindClient(u), -1) << "10.5 s after its arrival";
    EXPECT_EQ(ss.FindClient(g), -1) << "10.5 s after its arrival, its failed joins gave it no time";
    ss.Update(6.0f);
    EXPECT_NE(ss.FindClient(b), -1) << "a joined connection has no join time";
}

TEST_F(ServerLimitsTest, ReceiveBuffersStartSmallAndGrowToTheFramesTheyHold) {
    std::unique_ptr<RawPeer> peer = std::make_unique<RawPeer>(port);
    Settle();
    ASSERT_EQ(ss.Clients().size(), 1u);
    EXPECT_EQ(ss.Clients()[0]->stream.Capacity(), kStreamInitialSize);
    std::vector<uint8_t> big(4000, 7);
    auto bytes = Frame(0, testmsg::zrTestBig, big);
    // Twice: one whole frame in the 4 KiB buffer, and one that makes it grow.
    auto two = bytes;
    two.insert(two.end(), bytes.begin(), bytes.end());
    peer->Send(two);
    for (int i = 0; i < 50 && session.Count(testmsg::zrTestBig) < 2; ++i) {
        ss.WaitForData(20);
        ss.Update(0.0f);
    }
    EXPECT_EQ(session.Count(testmsg::zrTestBig), 2u);
    EXPECT_LE(ss.Clients()[0]->stream.Capacity(), 2 * kStreamInitialSize);
}

TEST(FrameStreamGrowthTest, AStreamGrowsToItsFramesUpToItsLimit) {
    NetAllowList list;
    FillTestAllowList(list);
    FrameStream stream(16, 8192);
    EXPECT_EQ(stream.Capacity(), 16);
    const auto bytes = Frame(0, testmsg::zrTestBig, std::vector<uint8_t>(4000, 1));
    size_t at = 0;
    int delivered = 0;
    FrameHeader bad;
    while (at < bytes.size()) {
        const size_t n = std::min<size_t>(static_cast<size_t>(stream.SpaceLeft()), bytes.size() - at);
        ASSERT_GT(n, 0u);
        std::memcpy(stream.Space(), bytes.data() + at, n);
        stream.Added(static_cast<int32_t>(n));
        at += n;
        ASSERT_EQ(stream.Cut(list, NetDirection::kToServer, &bad,
                             [&](const FrameHeader&, const NetMessageRule&, uint8_t*) {
                                 ++delivered;
                                 return FrameVerdict::kAccept;
                             }),
                  FrameVerdict::kAccept);
    }
    EXPECT_EQ(delivered, 1);
    EXPECT_GE(stream.Capacity(), 4012);
    // A stream whose limit is below an allowed frame refuses it.
    FrameStream small(16, 1024);
    std::memcpy(small.Space(), bytes.data(), 16);
    small.Added(16);
    EXPECT_EQ(small.Cut(list, NetDirection::kToServer, &bad,
                        [](const FrameHeader&, const NetMessageRule&, uint8_t*) { return FrameVerdict::kAccept; }),
              FrameVerdict::kLongLength);
}

TEST_F(ServerLimitsTest, AClientMovesToAHostedSocketWithItsQueuesAndTimers) {
    std::unique_ptr<RawPeer> peer = std::make_unique<RawPeer>(port);
    Settle();
    ASSERT_EQ(session.connects.size(), 1u);
    const int32_t id = session.connects[0].clientId;
    // Half a frame has arrived, and a frame for the client waits in its queue.
    const auto hello = Frame(0, testmsg::zrTestHello, Hello(9));
    peer->Send(std::vector<uint8_t>(hello.begin(), hello.begin() + 6));
    for (int i = 0; i < 20 && ss.Clients()[0]->stream.Filled() < 6; ++i) {
        ss.WaitForData(20);
        ss.Poll();
    }
    ASSERT_EQ(ss.Clients()[0]->stream.Filled(), 6);
    ss.AdvanceTimers(3.0f);  // three seconds of silence since
    const uint8_t four[4] = {1, 2, 3, 4};
    ss.QueueReliable(1, testmsg::zrTestHello, four, 4, id);

    ServerSocket hosted;
    hosted.OpenHosted(ss);
    NetServer hostedServer;
    TestSession game;
    hostedServer.SetDefaultReceiver(&game);
    hostedServer.AttachSocket(&hosted);
    hosted.SetAllowList(&list);
    EXPECT_FALSE(hosted.HasListener());
    EXPECT_EQ(hosted.GetPort(), ss.GetPort());
    std::unique_ptr<ClientRecord> record = ss.TakeClient(id);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(ss.FindClient(id), -1);
    EXPECT_FLOAT_EQ(record->silence, 3.0f);
    EXPECT_EQ(record->stream.Filled(), 6);
    EXPECT_TRUE(hosted.AdoptClient(std::move(record)));
    EXPECT_TRUE(session.disconnects.empty()) << "the move is no disconnection";

    // The rest of the frame reaches the game's session; the queued frame reaches the peer.
    peer->Send(std::vector<uint8_t>(hello.begin() + 6, hello.end()));
    for (int i = 0; i < 50 && game.Count(testmsg::zrTestHello) == 0; ++i) {
        hosted.Poll();
        hosted.Flush();
        ss.WaitForData(10);
    }
    EXPECT_EQ(game.Count(testmsg::zrTestHello), 1u);
    EXPECT_EQ(session.Count(testmsg::zrTestHello), 0u);
    std::vector<uint8_t> got;
    for (int i = 0; i < 50 && got.size() < 16; ++i) {
        peer->Read(&got);
        hosted.Flush();
    }
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got[12], 1);
    // Its timers go on in the hosted socket; an adopted duplicate is refused.
    hosted.AdvanceTimers(2.0f);
    EXPECT_FLOAT_EQ(hosted.FindClientRecord(id)->silence, 2.0f) << "reset when the rest arrived, then two seconds";
    auto dup = std::make_unique<ClientRecord>();
    dup->clientId = id;
    dup->active = true;
    EXPECT_FALSE(hosted.AdoptClient(std::move(dup)));
    // Closing the hosted socket says goodbye to its client and leaves the server's datagram socket.
    hosted.Close();
    EXPECT_TRUE(ClosedByServer(peer->fd));
    EXPECT_TRUE(ss.IsOpen());
    EXPECT_EQ(hosted.ActiveClientCount(), 0);
}

}  // namespace
}  // namespace zr::test
