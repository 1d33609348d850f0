// The stand-in service's limits per client, against zronline run as a program: one address cannot
// take the push port's places, one account cannot fill the session table, wrong logins and
// session-id guesses from one address are held back, and a request that never ends is cut off
// without the service's memory growing. The accounts here hash their passwords once, so that
// thousands of logins take seconds.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include <memory>
#include <string>
#include <vector>

#include "core/base/text_tree.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "tests/net/net_fixtures.h"
#include "tests/net/online/online_service_process.h"
#include "tests/net/online/qls_service_fixture.h"
#include "tests/net/standin_probe.h"
#include "tools/online_service/online_service.h"
#include "tools/online_service/service_data.h"

namespace zr::test {
namespace {

// The open files the test needs at once, within the hard limit; false when the hard limit is lower.
bool AllowOpenFiles(rlim_t count) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max < count) return false;
    limit.rlim_cur = std::max(limit.rlim_cur, count);
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// How many of the connections the other end has closed, waiting for them at most 0.1 s.
int ClosedOf(const std::vector<int>& fds) {
    std::vector<pollfd> polls;
    for (int fd : fds) polls.push_back({fd, POLLIN, 0});
    poll(polls.data(), polls.size(), 100);
    int closed = 0;
    for (const pollfd& p : polls) {
        char byte = 0;
        closed += (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0 && recv(p.fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
    }
    return closed;
}

// The service with the HTTP front's whole-request time at 2 s, and its accounts' passwords hashed once.
class ServiceLimitsTest : public QlsServiceTest {
protected:
    ServiceLimitsTest() { service_.extraArgs = {"--request-timeout", "2"}; }
    void SetUp() override {
        QlsServiceTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(service_.Stop(), 0);
        std::vector<online::Account> accounts;
        std::string error;
        ASSERT_TRUE(online::ReadAccounts(service_.Dir().Path(), &accounts, &error)) << error;
        ASSERT_EQ(accounts.size(), 2u);
        online::SetPassword(&accounts[0], OnlineServiceProcess::kPassword1, 1);
        online::SetPassword(&accounts[1], OnlineServiceProcess::kPassword2, 1);
        ASSERT_TRUE(online::WriteAccounts(service_.Dir().Path(), accounts, &error)) << error;
        ASSERT_TRUE(service_.Launch()) << service_.Error();
        service_.Configure();
    }

    // The player logs in as demo1; the page that opens (Messages.zrMenu when the login succeeds).
    std::string LogInPage(const char16_t* password = u"pass-one") {
        const size_t before = screens_.pages.size();
        QlsLogin(u"demo1", password);
        if (!Run([&] { return S().loginState != -1 && screens_.pages.size() > before; })) return "no page";
        // A login that succeeded lists the rooms.
        if (S().loginState == 1 &&
            !Run([&] { return S().groups[3].rooms.size() == 2 && !CurrentQlsClient()->HasPendingRequests(); }))
            return "no rooms";
        return screens_.pages.back();
    }
    // A request from the address, on a connection of its own; its status and reply.
    int PostFrom(const std::string& from, const std::string& script, const std::string& body,
                 std::string* reply = nullptr) {
        StandInConnection c(from, service_.HttpPort(), true);
        return c.Post("/qls" + script, body, reply);
    }
    std::string LoginFrom(const std::string& from, const std::string& password) {
        std::string reply;
        PostFrom(from, "/Login.php", "UserName=demo1&Password=" + password, &reply);
        return reply;
    }
};

// One address opens 1,100 connections to the push port and holds them: the service keeps 32 of
// them and closes the rest at once (saying so), and a player from another address logs in, its push
// channel is taken and bound to its session (its chat line comes back on it).
TEST_F(ServiceLimitsTest, ThePushPortHoldsAPlayersChannelWhileOneAddressOpens1100Connections) {
    ASSERT_TRUE(AllowOpenFiles(1400)) << "the test holds 1,100 connections at once";
    std::vector<int> held;
    for (int i = 0; i < 1100; ++i) {
        held.push_back(ConnectFrom("127.0.0.2", service_.PushPort()));
        ASSERT_GE(held.back(), 0) << "connection " << i;
    }
    ASSERT_TRUE(service_.Process()->WaitForOutput("push connection(s) refused: more than 1024 at once, or 32 from one address",
                                                  kEventTimeout))
        << service_.Output();
    int closed = 0;
    const Deadline deadline;
    while ((closed = ClosedOf(held)) < 1100 - 32 && !deadline.Passed()) service_.Process()->ReadOutput(0.0);
    EXPECT_GE(closed, 1100 - 32) << "the service holds 32 of one address's connections";

    ASSERT_EQ(LogInPage(), "Messages.zrMenu");
    ASSERT_TRUE(CurrentQlsClient()->PushChannelOpen());
    QlsRoomEnter(FindQlsRoom(S(), u"TrainSolo"));
    ASSERT_TRUE(Run([&] { return ToUtf8(S().currentRoomId) == "TrainSolo"; })) << service_.Output();
    SendQlsChatText(u"still here");
    ASSERT_TRUE(Run([&] { return !S().chatLines.empty(); }));
    EXPECT_EQ(ToUtf8(S().chatLines.back()), "demo1: still here");
    for (int fd : held) close(fd);
}

// One account logged in 4,096 times (as fast as the service answers) holds eight sessions: each
// login beyond them ends the account's longest idle one, whose push channel hears that its session
// is over (the player logged in first is told so). The right password still logs in afterwards,
// and another account is not touched.
TEST_F(ServiceLimitsTest, AnAccountLoggedIn4096TimesStillLogsInWithTheRightPassword) {
    ASSERT_EQ(LogInPage(), "Messages.zrMenu");
    TestPeer other;
    Connect(other);
    other.Login(u"demo2", u"pass-two");
    ASSERT_TRUE(Run([&] { return other.session != 0 && other.PushChannelOpen(); }, {&other}));

    std::unique_ptr<StandInConnection> c;
    int refused = 0;
    for (int i = 0; i < 4096; ++i) {
        std::string reply;
        int status = 0;
        // A connection serves 100 requests; then another.
        for (int attempt = 0; attempt < 2 && status == 0; ++attempt) {
            if (!c || !c->IsOpen()) c = std::make_unique<StandInConnection>("127.0.0.3", service_.HttpPort(), true);
            status = c->Post("/qls/Login.php", "UserName=demo1&Password=pass-one", &reply);
            if (status == 0) c.reset();
        }
        ASSERT_EQ(status, 200) << "login " << i << service_.Output();
        refused += reply.find("Success=\"1\"") == std::string::npos;
        // What the service logs is read as it comes (a full pipe would stop it).
        service_.Process()->ReadOutput(0.0);
    }
    EXPECT_EQ(refused, 0) << "logins of the right password were refused";
    // The player's session was among the longest idle ones: it is over, and the player is told.
    ASSERT_TRUE(Run([&] { return S().loginState == 0; }));
    EXPECT_EQ(screens_.pages.back(), "Error.zrMenu#" + std::to_string(kQlsSessionEndedText));
    EXPECT_EQ(LogInPage(), "Messages.zrMenu") << "the right password logs in";
    EXPECT_EQ(S().loginState, 1);
    EXPECT_TRUE(service_.Process()->WaitForOutput("the longest idle session of demo1 ends", kEventTimeout));
    // demo2's session lives on.
    const int before = other.Count("OnGetAccount");
    other.QueueRequestFormat(u"/GetAccount.php", "SessionID=%d", other.session);
    ASSERT_TRUE(Run([&] { return other.Count("OnGetAccount") > before || !other.failures.empty(); }, {&other}));
    EXPECT_TRUE(other.failures.empty()) << other.failures[0];
}

// Requests naming sessions the service does not know, and wrong logins, count against their
// address (20 a minute): beyond them, that address's session requests are refused (429) without
// being looked at, even for a live session, its logins get A_2 even with the right password, and
// its push Connects are closed unanswered; other addresses go on as before.
TEST_F(ServiceLimitsTest, SessionIdAndPasswordGuessesFromOneAddressAreHeldBack) {
    ASSERT_EQ(LogInPage(), "Messages.zrMenu");
    const int32_t live = S().account.sessionId;
    auto sessionRequest = [&](const std::string& from, int32_t session) {
        return PostFrom(from, "/GetAccount.php", "SessionID=" + std::to_string(session));
    };
    // One connection guessing as fast as it is answered.
    StandInConnection guesser("127.0.0.2", service_.HttpPort(), true);
    std::vector<int> statuses;
    for (int i = 0; i < 40; ++i)
        statuses.push_back(guesser.Post("/qls/GetAccount.php", "SessionID=" + std::to_string(1000 + i * 7919)));
    EXPECT_EQ(std::count(statuses.begin(), statuses.begin() + 20, 403), 20);
    EXPECT_EQ(std::count(statuses.begin() + 20, statuses.end(), 429), 20) << "guesses beyond 20 are not looked at";
    EXPECT_EQ(sessionRequest("127.0.0.2", live), 429) << "not even a live session's";
    EXPECT_NE(LoginFrom("127.0.0.2", "pass-one").find("Error=\"A_2\""), std::string::npos);
    EXPECT_EQ(sessionRequest("127.0.0.4", live), 200) << "another address";
    // The guesser's push Connect naming the live session is closed without a word.
    {
        StandInConnection push("127.0.0.2", service_.PushPort(), true);
        ASSERT_TRUE(push.Send("<Connect SessionID=\"" + std::to_string(live) + "\"/>"));
        EXPECT_TRUE(push.WaitForClose(30.0));
    }

    // Wrong passwords from another address: 20 are answered A_1, then even the right one A_2.
    std::vector<std::string> replies;
    for (int i = 0; i < 21; ++i) replies.push_back(LoginFrom("127.0.0.3", "wrong"));
    for (int i = 0; i < 20; ++i) EXPECT_NE(replies[i].find("Error=\"A_1\""), std::string::npos) << i << replies[i];
    EXPECT_NE(replies[20].find("Error=\"A_2\""), std::string::npos) << replies[20];
    EXPECT_NE(LoginFrom("127.0.0.3", "pass-one").find("Error=\"A_2\""), std::string::npos);
    EXPECT_NE(LoginFrom("127.0.0.5", "pass-one").find("Success=\"1\""), std::string::npos) << "another address";
    // The player's own session is served all along.
    EXPECT_EQ(sessionRequest("127.0.0.1", live), 200);
    EXPECT_TRUE(service_.Process()->WaitForOutput("127.0.0.2 has sent too many wrong logins or unknown session ids",
                                                  kEventTimeout));
}

// A player whose address has sent too many wrong logins is told so on the error page, not that the
// password is wrong.
TEST_F(ServiceLimitsTest, APlayerHeldBackIsToldToWait) {
    for (int i = 0; i < 20; ++i) ASSERT_EQ(LogInPage(u"not-it"), "Error.zrMenu#6666001") << i;
    EXPECT_EQ(LogInPage(), "Error.zrMenu#6666002");
    EXPECT_EQ(S().loginState, 0);
}

// A request that never ends is cut off at the body limit (64 KiB) or at the whole request's
// deadline, and the service's memory stays and comes back near where it was.
TEST_F(ServiceLimitsTest, AnEndlessRequestIsCutOffAndTheMemoryItTookGoesBack) {
    ExpectEndlessRequestsCutOff(*service_.Process(), service_.HttpPort(), true, "/qls/Login.php",
                                online::kServiceBodyLimit);
}

}  // namespace
}  // namespace zr::test
