// The master server's client and the stand-in master server: the request's head and body as the
// server reads them, replies cut into messages however they arrive, payload escapes and limits, and
// the stand-in's scripts in-process (each script, expiry, escaping, limits, bad requests) and over
// HTTP and HTTPS (a certificate made for the test), and the stand-in's connection caps under a flood
// of idle and slow connections, and requests that never end.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "core/base/text_tree.h"
#include "net/master_server_client.h"
#include "net/sockets.h"
#include "tests/net/http_flood.h"
#include "tests/net/standin_probe.h"
#include "tests/support/test_support.h"
#include "tools/zrmaster/master_scripts.h"

namespace zr::test {
namespace {

// Owns copies of what the client's callback hands over, so a test can compare replies long after
// the callback has returned. The payload is kept as bytes, not text, because unescaping may put
// any byte value into it.
struct Reply {
    WString token;
    std::vector<uint8_t> payload;
    bool operator==(const Reply& o) const { return token == o.token && payload == o.payload; }
};

// Keeps the replies in the order they arrive and never clears them, so tests index into the list
// and wait for a running total across several requests on one client.
class RecordingClient : public MasterServerClient {
public:
    void OnReply(WStringView token, const uint8_t* payload, int32_t length) override {
        Reply r;
        r.token = WString(token);
        // A null payload leaves the vector empty, so a message that is a token alone compares
        // equal to one with an empty payload.
        if (payload) r.payload.assign(payload, payload + length);
        replies.push_back(std::move(r));
    }
    // Reads until the condition holds or the transfer ends (waiting on its connection).
    bool ReadUntil(const std::function<bool()>& done, double seconds = 20.0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        // Reading comes before the test of done(), so the condition sees what has just arrived. A
        // condition that stays false turns this into a timed pump:
        // RepliesAreCutIntoMessagesHoweverTheyArrive passes one with 0.2 to give the client that
        // long to read a piece.
        while (std::chrono::steady_clock::now() < deadline) {
            Read();
            if (done()) return true;
            Wait(50);
        }
        // One last read after the deadline, so that bytes which came in during the final wait
        // still count.
        Read();
        return done();
    }
    using MasterServerClient::SetCaFile;
    using MasterServerClient::SetTls;
    std::vector<Reply> replies;
};

// A TCP listener on loopback that takes one request at a time and answers what the test writes.
class RawHttpServer {
public:
    RawHttpServer() {
        // Port 0 lets the system pick a free port, which is then read back from the socket. Tests
        // running at the same time therefore do not fight over a fixed number.
        listener = CreateServerSocket(u"127.0.0.1", 0, SocketKind::kStream, false);
        port = BoundPort(listener);
    }
    ~RawHttpServer() {
        CloseSocket(peer);
        CloseSocket(listener);
    }
    // Accepts the request's connection and reads its head and body while the client moves on.
    std::string TakeRequest(RecordingClient& client) {
        std::string request;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            // Client and server share one thread, so the client has to be given its turn on each
            // pass. Without this call its request would not move on while the loop waits for it,
            // and both polls below stay at 20 ms for the same reason.
            client.Read();
            // The accepted connection stays in peer after the request has been read, because Write
            // answers on it later.
            if (peer < 0) {
                pollfd p{listener, POLLIN, 0};
                if (poll(&p, 1, 20) > 0) peer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                continue;
            }
            pollfd p{peer, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0) continue;
            char buffer[4096];
            const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
            // A closed connection or an error ends the loop, and the caller gets whatever arrived
            // until then. The comparison in the test then shows what is missing.
            if (n <= 0) break;
            request.append(buffer, static_cast<size_t>(n));
            // Until the blank line has arrived the length of the body can't be known, so the loop
            // goes on collecting. The search starts again from the front each time, which also
            // finds a blank line split over two reads.
            const size_t end = request.find("\r\n\r\n");
            if (end == std::string::npos) continue;
            const size_t length = request.find("Content-Length: ");
            // 16 is the length of "Content-Length: ", so the number is parsed from just behind it,
            // and strtoul stops at the line's end. A head without that line counts as having no
            // body.
            const size_t body = length == std::string::npos ? 0 : std::strtoul(request.c_str() + length + 16, nullptr, 10);
            // The 4 is the blank line's "\r\n\r\n". For the body "GameID=7\r\n" the length is 10,
            // so the request is complete at end + 14 bytes.
            if (request.size() >= end + 4 + body) break;
        }
        return request;
    }
    // MSG_NOSIGNAL matters because the client may have ended the transfer already, as when a reply
    // goes over its limits. Writing to a closed connection would otherwise raise SIGPIPE and kill
    // the whole test program.
    void Write(const std::string& bytes) { (void)!send(peer, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void Hang() { CloseSocket(peer); }
    int listener = -1;
    int peer = -1;
    int32_t port = 0;
};

TEST(MasterClientTest, CreateHostSendsItsHeadAndBodyAsTheServerReadsThem) {
    RawHttpServer server;
    RecordingClient client;
    client.SetTls(false);
    ASSERT_TRUE(client.Connect(u"127.0.0.1", server.port));
    client.gameId = 7;
    client.CreateHost();
    const std::string request = server.TakeRequest(client);
    const std::string expected = "POST /Game_CreateHost.php HTTP/1.1\r\nHost: 127.0.0.1:" +
                                 std::to_string(server.port) +
                                 "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                 "Content-Length: 10\r\n\r\nGameID=7\r\n";
    // The head's lines in any order (curl orders them its way), nothing else, then the body.
    auto lines = [](const std::string& text) {
        std::vector<std::string> out;
        // The text must hold a blank line, since the loop's end and the start of the body are both
        // measured from it. The last head line's own "\r\n" is found exactly at end, which moves
        // at to end + 2 and stops the loop.
        const size_t end = text.find("\r\n\r\n");
        size_t at = 0;
        while (at < end) {
            const size_t e = text.find("\r\n", at);
            out.push_back(text.substr(at, e - at));
            at = e + 2;
        }
        // Sorting starts at the second entry so that the request line must still come first. The
        // body is added after the sort, so it stays last and can't be mistaken for a head line.
        std::sort(out.begin() + 1, out.end());
        out.push_back(text.substr(end + 4));
        return out;
    };
    EXPECT_EQ(lines(request), lines(expected)) << request;
    // The client's own record of the request is compared unsorted: there the order of the lines is
    // fixed, unlike on the wire.
    EXPECT_EQ(client.LastRequestHead(), expected);
}

// The pieces together make up one HTTP body; the replies are what the client must have reported
// once all of it is read, in order.
struct StreamCase {
    const char* what;
    std::vector<std::string> pieces;  // written one after the other
    std::vector<Reply> replies;
};

std::vector<uint8_t> Bytes(const std::string& s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

TEST(MasterClientTest, RepliesAreCutIntoMessagesHoweverTheyArrive) {
    const std::string big(5000, 'A');
    // In the first case $41 and $42 become the bytes 0x41 and 0x42, and $Z ends the payload, so
    // "ignored" is dropped. A dollar followed by fewer than two characters stays as it is ("ab$",
    // "a$4"), while one followed by two characters that are no hex pair swallows both: "$zzq"
    // gives "$q". In the last case the message that is too long is skipped alone, and the one
    // behind it still arrives.
    const std::vector<StreamCase> cases = {
        {"escapes and the end escape", {"<GH_OK $41$42$Zignored>"}, {{u"GH_OK", {0x41, 0x42}}}},
        {"a token alone", {"<DH_OK>"}, {{u"DH_OK", {}}}},
        {"two in one read, the text before the first discarded",
         {"junk<CH_OK 5>\r\n<GH_HOST 1 10.0.0.1>"},
         {{u"CH_OK", Bytes("5")}, {u"GH_HOST", Bytes("1 10.0.0.1")}}},
        {"one split over two reads", {"<GH_HO", "ST 2 1.2.3.4><GH_OK 1>"},
         {{u"GH_HOST", Bytes("2 1.2.3.4")}, {u"GH_OK", Bytes("1")}}},
        {"a dollar near the end reads nothing past the text", {"<X ab$>", "<Y a$4>"},
         {{u"X", Bytes("ab$")}, {u"Y", Bytes("a$4")}}},
        {"an unreadable pair gives a dollar", {"<X $zzq>"}, {{u"X", Bytes("$q")}}},
        {"a payload over 4096 bytes is refused", {"<BIG " + big + "><AFTER>"}, {{u"AFTER", {}}}},
    };
    for (const StreamCase& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log(3);
        RawHttpServer server;
        RecordingClient client;
        client.SetTls(false);
        ASSERT_TRUE(client.Connect(u"127.0.0.1", server.port));
        client.GetHosts();
        server.TakeRequest(client);
        // The announced length covers all the pieces, so the transfer stays open between them. For
        // the split case that is 6 + 22 = 28 bytes, and the client has to hold "<GH_HO" until the
        // rest comes.
        size_t total = 0;
        for (const std::string& p : c.pieces)
            total += p.size();
        server.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n");
        for (const std::string& p : c.pieces) {
            server.Write(p);
            // Each piece is read before the next is written.
            client.ReadUntil([&] { return false; }, 0.2);
        }
        // The pauses above have normally delivered everything by now. A reply too many would
        // already be in the list as well, and fails the count below.
        client.ReadUntil([&] { return client.replies.size() >= c.replies.size(); });
        EXPECT_EQ(client.replies.size(), c.replies.size());
        // The loop is bounded by both lists because the count above is only an EXPECT: when a
        // reply is missing, the ones that did come are still compared without indexing past the
        // end.
        for (size_t i = 0; i < c.replies.size() && i < client.replies.size(); ++i) {
            EXPECT_EQ(ToUtf8(client.replies[i].token), ToUtf8(c.replies[i].token));
            EXPECT_EQ(client.replies[i].payload, c.replies[i].payload);
        }
        // This picks out the case of the oversized payload, whose first piece is 5 + 5000 + 8 =
        // 5013 bytes; the other pieces are far shorter.
        if (c.pieces[0].size() > 4096) EXPECT_TRUE(log.Contains("is over 4096 bytes; refused"));
    }
}

TEST(MasterClientTest, SixteenKiBWithoutACompleteMessageEndsTheTransfer) {
    LogCapture log(3);
    RawHttpServer server;
    RecordingClient client;
    client.SetTls(false);
    ASSERT_TRUE(client.Connect(u"127.0.0.1", server.port));
    client.GetHosts();
    server.TakeRequest(client);
    // The closing '>' comes after 20000 characters, beyond the limit of 16384, so the client gives
    // up before it sees a complete message. <LATE> is well formed and stands behind it to show
    // that a transfer which was ended delivers nothing more.
    const std::string body = "<" + std::string(20000, 'x') + "><LATE>";
    server.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    EXPECT_TRUE(client.ReadUntil([&] { return !client.IsBusy(); }));
    EXPECT_TRUE(log.Contains("without a complete message; its transfer ends"));
    EXPECT_TRUE(client.replies.empty());
}

TEST(MasterClientTest, AnUnknownHostIsRefusedAndNothingIsSent) {
    RecordingClient client;
    // The top-level name "invalid" is reserved and never resolves, so the lookup fails without
    // depending on the network the test runs in.
    EXPECT_FALSE(client.Connect(u"no-such-host.invalid", 80));
    // A request after a failed Connect must do no harm: the caller need not check the result
    // first, and no reply may turn up.
    client.Request(u"/Game_GetHosts.php", u"GameID=1");
    client.Read();
    EXPECT_TRUE(client.replies.empty());
}

// ---- the stand-in's scripts in-process ---------------------------------------------------------

MasterScripts::Reply Post(MasterScripts& s, const std::string& script, const std::string& body,
                          const std::string& from, double now) {
    // Runs one request through the scripts with no socket involved. The time is an argument, so
    // tests can step over an expiry without waiting. Handle must know the script, which is why the
    // test of an unknown script calls it directly. The check is an EXPECT because gtest's ASSERT
    // can't be used in a function that returns a value.
    MasterScripts::Request r;
    r.script = script;
    r.body = body;
    r.peerAddress = from;
    MasterScripts::Reply reply;
    EXPECT_TRUE(s.Handle(r, now, &reply)) << script;
    return reply;
}

TEST(MasterScriptsTest, TheHostListKeysHostsByTheirConnectionsAddress) {
    MasterScripts::Options o;
    // Limits small enough to reach by hand: the third address is already one host too many.
    o.expireSeconds = 100.0;
    o.hostLimit = 2;
    MasterScripts s(o);
    EXPECT_EQ(Post(s, "/Game_CreateHost.php", "GameID=7\r\n", "10.0.0.1", 0).body, "<CH_OK 1>");
    EXPECT_EQ(Post(s, "/Game_CreateHost.php", "GameID=7&IP=6.6.6.6", "10.0.0.2", 1).body, "<CH_OK 2>");
    // The same address gets its number 1 back even though the list will next be full. This request
    // also moves the host's last sign of life to time 2, which the expiry checks below count from.
    EXPECT_EQ(Post(s, "/Game_CreateHost.php", "GameID=7", "10.0.0.1", 2).body, "<CH_OK 1>") << "renewed, not new";
    const auto full = Post(s, "/Game_CreateHost.php", "GameID=8", "10.0.0.3", 3);
    EXPECT_EQ(full.status, 503);
    EXPECT_EQ(full.body.rfind("<ERR ", 0), 0u);
    EXPECT_EQ(Post(s, "/Game_GetHosts.php", "GameID=7", "1.1.1.1", 4).body,
              "<GH_HOST 1 10.0.0.1><GH_HOST 2 10.0.0.2><GH_OK 2>")
        << "addresses from the connections, never the form";
    EXPECT_EQ(Post(s, "/Game_GetHosts.php", "GameID=9", "1.1.1.1", 4).body, "<GH_OK 0>");
    // A join through the list: the host's address, for a host of that game only.
    EXPECT_EQ(Post(s, "/Game_ClientConnect.php", "GameID=7&HostID=2", "1.1.1.1", 4).body, "<CC_OK 10.0.0.2>");
    // Host 2 exists but belongs to game 7, so asking under game 8 gets the same 404 as a number
    // that can't be read. Leaving out GameID altogether is a bad request, 400.
    EXPECT_EQ(Post(s, "/Game_ClientConnect.php", "GameID=8&HostID=2", "1.1.1.1", 4).status, 404);
    EXPECT_EQ(Post(s, "/Game_ClientConnect.php", "GameID=7&HostID=x", "1.1.1.1", 4).status, 404);
    EXPECT_EQ(Post(s, "/Game_ClientConnect.php", "HostID=1", "1.1.1.1", 4).status, 400);
    // The empty form is enough, since the host to remove is found by the connection's address.
    EXPECT_EQ(Post(s, "/Game_DestroyHost.php", "", "10.0.0.2", 5).body, "<DH_OK>");
    EXPECT_EQ(Post(s, "/Game_GetHosts.php", "GameID=7", "1.1.1.1", 6).body, "<GH_HOST 1 10.0.0.1><GH_OK 1>");
    // Expiry: 100 s after its last request.
    EXPECT_EQ(Post(s, "/Game_GetHosts.php", "GameID=7", "1.1.1.1", 101.5).body, "<GH_HOST 1 10.0.0.1><GH_OK 1>");
    EXPECT_EQ(Post(s, "/Game_GetHosts.php", "GameID=7", "1.1.1.1", 102.5).body, "<GH_OK 0>");
    // Expired hosts are really removed and not just left out of the list, so they no longer take
    // up the host limit.
    EXPECT_EQ(s.HostCount(), 0u);
}

TEST(MasterScriptsTest, BadRequestsGetAnErrorMessage) {
    MasterScripts s(MasterScripts::Options{});
    struct Case {
        const char* script;
        std::string body;
        const char* prefix;
    };
    // Covers a number that can't be read, an empty form, a field without '=', a broken escape and
    // a body that is too long. The lobby's scripts report their errors in an attribute, hence the
    // longer prefix for the last two.
    for (const Case& c : {Case{"/Game_CreateHost.php", "GameID=x", "<ERR "}, Case{"/Game_CreateHost.php", "", "<ERR "},
                          Case{"/Game_GetHosts.php", "GameID", "<ERR "}, Case{"/Game_GetHosts.php", "GameID=%zz", "<ERR "},
                          Case{"/Game_GetHosts.php", std::string(20000, 'a'), "<ERR "},
                          Case{"/KZQ_CreateServer.php", "Name=x", "<ERR Text="},
                          Case{"/KZQ_UpdateServer.php", "ServerID=5", "<ERR Text="}}) {
        const auto reply = Post(s, c.script, c.body, "10.0.0.1", 0);
        EXPECT_EQ(reply.body.rfind(c.prefix, 0), 0u) << c.script << " " << c.body.substr(0, 20) << ": " << reply.body;
        EXPECT_NE(reply.status, 200);
    }
    // For a script it doesn't know, Handle returns false instead of writing an error reply,
    // leaving the answer to its caller.
    MasterScripts::Reply unknown;
    MasterScripts::Request r;
    r.script = "/Other.php";
    EXPECT_FALSE(s.Handle(r, 0, &unknown));
}

TEST(MasterScriptsTest, TheLobbysServerListEscapesItsAttributesAndObeysItsOwners) {
    MasterScripts::Options o;
    o.requireUpdate = true;
    o.updateUrl = "http://example.invalid/up?a=1&b=2";
    MasterScripts s(o);
    // Decoded, the name is 8 characters followed by 100 n's, 108 in all. That is over the limit of
    // 63, so the same name tests both cutting and escaping.
    const std::string name = "A%3Cb%3E%26%22c%22" + std::string(100, 'n');  // A<b>&"c"nnn...
    const auto created = Post(s, "/KZQ_CreateServer.php",
                              "GameID=3&Name=" + name + "&Track=Demo&MinPlayers=1&MaxPlayers=6&Port=5600&AllowUDP=1",
                              "10.0.0.1", 0);
    EXPECT_EQ(created.body, "<OnCreateServer Success=\"1\" ServerID=\"1\"/>");
    // Another address may not change or remove it.
    EXPECT_NE(Post(s, "/KZQ_UpdateServer.php", "ServerID=1&CurPlayers=5", "10.0.0.9", 1).status, 200);
    // The reply is not looked at here. That the server survived shows in the owner's update on the
    // next line, which could not succeed otherwise.
    Post(s, "/KZQ_DestroyServer.php", "ServerID=1", "10.0.0.9", 1);
    EXPECT_EQ(Post(s, "/KZQ_UpdateServer.php", "ServerID=1&CurPlayers=2", "10.0.0.1", 2).body, "<OnUpdateServer/>");
    const std::string list = Post(s, "/KZQ_ListServers.php", "GameID=3", "10.0.0.5", 3).body;
    // The cut is made on the decoded name, before escaping: 8 characters and 55 n's make 63.
    // Cutting afterwards would count "&lt;" as four characters and could split an entity in the
    // middle.
    const std::string cut = std::string("A&lt;b&gt;&amp;&quot;c&quot;") + std::string(63 - 8, 'n');
    // CurPlayers is the owner's 2, not the 5 the other address tried to set, and the IP is that of
    // the creating connection.
    EXPECT_EQ(list, "<OnListServers><Server ID=\"1\" Name=\"" + cut +
                        "\" Track=\"Demo\" MinPlayers=\"1\" MaxPlayers=\"6\" CurPlayers=\"2\" IP=\"10.0.0.1\" "
                        "Port=\"5600\" AllowUDP=\"1\"/></OnListServers>");
    EXPECT_EQ(Post(s, "/KZQ_ListServers.php", "GameID=4", "10.0.0.5", 3).body, "<OnListServers></OnListServers>");
    EXPECT_EQ(Post(s, "/KZQ_DestroyServer.php", "ServerID=1", "10.0.0.1", 4).body, "<OnDestroyServer/>");
    EXPECT_EQ(s.ServerCount(), 0u);
    EXPECT_EQ(Post(s, "/KZQ_AutoUpdate.php", "Version=1&Language=English", "10.0.0.1", 5).body,
              "<OnAutoUpdate RequireUpdate=\"1\" UpdateURL=\"http://example.invalid/up?a=1&amp;b=2\"/>");
    EXPECT_EQ(Post(s, "/Ping.php", "SessionID=1", "10.0.0.1", 5).body, "<OnPing/>");
}

TEST(MasterScriptsTest, FormsDecodeEscapesAndCutLongValues) {
    MasterForm form;
    std::string error;
    ASSERT_TRUE(ParseMasterForm("Name=a%20b+c&Empty=&X=" + std::string(80, 'x') + "\r\n", &form, &error));
    // The form says "Name" and is asked for "name", so field names are matched without regard to
    // case. Both %20 and '+' decode to a space.
    EXPECT_EQ(form["name"], "a b c");
    EXPECT_EQ(form["Empty"], "");
    // The 80 characters are cut to 63 without an error, unlike an empty field name or an
    // unfinished escape, which make the whole form fail.
    EXPECT_EQ(form["X"].size(), 63u);
    EXPECT_FALSE(ParseMasterForm("=x", &form, &error));
    EXPECT_FALSE(ParseMasterForm("a=%4", &form, &error));
    // The dollar has to be escaped along with the brackets and the space, or the reader would take
    // it for the start of an escape: "<$>" becomes $3C, $24, $3E.
    EXPECT_EQ(EscapeMessagePayload("a b<$>"), "a$20b$3C$24$3E");
}

// ---- zrmaster over HTTP and HTTPS -------------------------------------------------------------

std::string MasterPath() {
    return std::string(ZRMASTER_PATH);
}

// Starts zrmaster; its port (0 when it did not start).
int32_t StartMaster(ChildProcess& child) {
    // The program is started with port 0, so the line it prints is the one place where the real
    // port can be learned. Waiting for that line also means that it is listening before a client
    // connects.
    if (!child.WaitForOutput("zrmaster: listening on 127.0.0.1:", kEventTimeout)) return 0;
    const std::string& out = child.Output();
    const size_t at = out.find("127.0.0.1:");
    return std::atoi(out.c_str() + at + 10);
}

// Needs a client without replies and a master without hosts, because it counts replies from zero
// and expects host number 1. The totals run 1 (created), 3 (a host line and the count), 4
// (destroyed) and 5 (an empty list is the count alone). A failed ASSERT leaves only this function;
// the calling test goes on to stop the master.
void RunHostScripts(RecordingClient& client) {
    client.gameId = 7;
    client.CreateHost();
    ASSERT_TRUE(client.ReadUntil([&] { return client.replies.size() == 1; }));
    EXPECT_EQ(ToUtf8(client.replies[0].token), "CH_OK");
    EXPECT_EQ(client.replies[0].payload, Bytes("1"));
    client.GetHosts();
    ASSERT_TRUE(client.ReadUntil([&] { return client.replies.size() == 3; }));
    EXPECT_EQ(ToUtf8(client.replies[1].token), "GH_HOST");
    EXPECT_EQ(client.replies[1].payload, Bytes("1 127.0.0.1"));
    EXPECT_EQ(client.replies[2].payload, Bytes("1"));
    client.DestroyHost();
    ASSERT_TRUE(client.ReadUntil([&] { return client.replies.size() == 4; }));
    EXPECT_EQ(ToUtf8(client.replies[3].token), "DH_OK");
    client.GetHosts();
    ASSERT_TRUE(client.ReadUntil([&] { return client.replies.size() == 5; }));
    EXPECT_EQ(ToUtf8(client.replies[4].token), "GH_OK");
    EXPECT_EQ(client.replies[4].payload, Bytes("0"));
}

// --help (or -h) prints the usage on standard output and ends with 0; nothing listens.
TEST(MasterProgramTest, HelpPrintsTheUsage) {
    for (const char* help : {"--help", "-h"}) {
        ChildProcess master(MasterPath(), {help}, "");
        ASSERT_TRUE(master.Started());
        master.CloseInput();
        EXPECT_EQ(master.Wait(kEventTimeout), 0) << master.Output();
        // rfind with position 0 matches at the very start only, so nothing may be printed before
        // the usage.
        EXPECT_EQ(master.Output().rfind("usage: zrmaster [--bind ADDRESS] [--port N]", 0), 0u) << master.Output();
        EXPECT_EQ(master.Output().find("listening"), std::string::npos) << master.Output();
    }
}

// The client speaks https unless the configuration asks for plain http, which it says in the log.
TEST(MasterProgramTest, TheHostScriptsOverPlainHttpOnlyWhenTheSettingAsksForIt) {
    TempDir dir;
    ChildProcess master(MasterPath(), {"--port", "0"}, dir.Path());
    const int32_t port = StartMaster(master);
    ASSERT_GT(port, 0) << master.Output();
    LogCapture log(3);
    {
        // This client gets no setting at all, so it shows the default. Its scope ends before the
        // plain client starts.
        RecordingClient byDefault;
        ASSERT_TRUE(byDefault.Connect(u"127.0.0.1", port));
        byDefault.GetHosts();
        byDefault.ReadUntil([&] { return !byDefault.IsBusy(); });
        EXPECT_TRUE(byDefault.replies.empty()) << "https to a plain server reads nothing";
        EXPECT_FALSE(log.Contains("plain http"));
    }
    ConfigStore().Set(u"MasterServerTLS", u"0");
    RecordingClient client;
    // The setting can go at once because the client takes it in while being constructed. Removing
    // it here keeps it from reaching later tests, even if an ASSERT below returns early.
    ConfigStore().Remove(u"MasterServerTLS");
    ASSERT_TRUE(client.Connect(u"127.0.0.1", port));
    RunHostScripts(client);
    size_t said = 0;
    // Each matching line adds 1. RunHostScripts sends four requests, so a client that announced
    // plain http with every one would give 4.
    for (const std::string& line : log.Lines())
        said += line.find("requests to 127.0.0.1:" + std::to_string(port) + " go over plain http") != std::string::npos;
    EXPECT_EQ(said, 1u) << "said once, at the first request";
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(kEventTimeout), 0);
}

TEST(MasterProgramTest, TheHostScriptsOverHttpsWithACheckedCertificate) {
    TempDir dir;
    std::string cert, key, error;
    ASSERT_TRUE(MakeLoopbackCertificate(dir, &cert, &key, &error)) << error;
    ChildProcess master(MasterPath(), {"--port", "0", "--cert", cert, "--key", key}, dir.Path());
    const int32_t port = StartMaster(master);
    ASSERT_GT(port, 0) << master.Output();
    {
        // Without the certificate among the trusted ones, nothing is read.
        LogCapture log(3);
        RecordingClient untrusted;
        untrusted.SetTls(true);
        ASSERT_TRUE(untrusted.Connect(u"127.0.0.1", port));
        untrusted.GetHosts();
        untrusted.ReadUntil([&] { return !untrusted.IsBusy(); });
        EXPECT_TRUE(untrusted.replies.empty());
    }
    // By default the client speaks https, checked against the certificate file the setting names.
    ConfigStore().Set(u"MasterServerCAFile", FromUtf8(cert));
    // No SetTls here, unlike the client above: https has to come from the default, and the
    // certificate file from the setting, which is again read at construction.
    RecordingClient client;
    ConfigStore().Remove(u"MasterServerCAFile");
    ASSERT_TRUE(client.Connect(u"127.0.0.1", port));
    RunHostScripts(client);
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(kEventTimeout), 0);
}

// True when nothing has ended the connection so far (it has not been read from).
bool StillOpen(int fd) {
    // With a timeout of 0, poll only looks. A connection closed by the other side becomes
    // readable, so 0 means that nothing has come, neither data nor an end.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) == 0;
}

// Over either cap a connection is closed at once; the connections held are kept, and a client
// comes in once a place is free again.
TEST(MasterProgramTest, ConnectionsOverTheCapsInAllOrPerAddressAreClosedAtOnce) {
    TempDir dir;
    ChildProcess master(MasterPath(), {"--port", "0", "--max-connections", "4", "--max-per-address", "2"}, dir.Path());
    const int32_t port = StartMaster(master);
    ASSERT_GT(port, 0) << master.Output();
    struct Step {
        const char* from;
        bool held;
        const char* why;
    };
    // The order lets each refusal come from one cap alone. The third from .2 is refused with only
    // 2 of 4 places taken, and the one from .5 has none of its own but finds all 4 taken.
    const Step steps[] = {
        {"127.0.0.2", true, "1 of 4, 1 of 2 from .2"}, {"127.0.0.2", true, "2 of 2 from .2"},
        {"127.0.0.2", false, "a third from .2"},       {"127.0.0.3", true, "3 of 4"},
        {"127.0.0.4", true, "4 of 4"},                 {"127.0.0.5", false, "a fifth in all"},
    };
    std::vector<int> fds;
    for (const Step& s : steps) {
        // fds runs parallel to steps, so refused connections are stored too. Connecting succeeds
        // even for those; the refusal shows only when the server closes the connection.
        fds.push_back(ConnectFrom(s.from, port));
        ASSERT_GE(fds.back(), 0) << s.from;
        if (!s.held) {
            EXPECT_TRUE(ClosedByServer(fds.back())) << s.from << ": " << s.why;
        }
    }
    // The refusals came after the connections held were taken: those are open still.
    for (size_t i = 0; i < fds.size(); ++i)
        if (steps[i].held) {
            EXPECT_TRUE(StillOpen(fds[i])) << steps[i].from << ": " << steps[i].why;
        }
    EXPECT_TRUE(master.WaitForOutput("connection(s) refused: more than 4 at once, or 2 from one address", kEventTimeout))
        << master.Output();
    // One held connection goes: a client is served.
    close(fds[3]);
    // Marks the place as closed, so the loop at the end doesn't close that number again. By then
    // the system may have given it to another descriptor.
    fds[3] = -1;
    ConfigStore().Set(u"MasterServerTLS", u"0");
    RecordingClient client;
    ConfigStore().Remove(u"MasterServerTLS");
    ASSERT_TRUE(client.Connect(u"127.0.0.1", port));
    client.gameId = 7;
    client.GetHosts();
    EXPECT_TRUE(client.ReadUntil([&] { return !client.replies.empty(); }));
    for (int fd : fds)
        if (fd >= 0) close(fd);
    master.Signal(SIGTERM);
    EXPECT_EQ(master.Wait(kEventTimeout), 0);
}

// 200 connections that say nothing and 40 that send a request a byte at a time, from other
// addresses, hold no place a client needs: the host list is served meanwhile, over HTTP and HTTPS.
TEST(MasterProgramTest, TheHostListIsServedWhile200IdleAnd40SlowConnectionsAreHeld) {
    TempDir dir;
    std::string cert, key, error;
    ASSERT_TRUE(MakeLoopbackCertificate(dir, &cert, &key, &error)) << error;
    for (const bool tls : {false, true}) {
        std::vector<std::string> args = {"--port", "0"};
        if (tls) args.insert(args.end(), {"--cert", cert, "--key", key});
        ChildProcess master(MasterPath(), args, dir.Path());
        const int32_t port = StartMaster(master);
        ASSERT_GT(port, 0) << master.Output();
        HttpFlood flood(port, tls);
        ASSERT_TRUE(flood.OpenSlow(40, 12, 2));
        ASSERT_TRUE(flood.OpenIdle(200, 2, 10));
        ConfigStore().Set(u"MasterServerCAFile", FromUtf8(cert));
        RecordingClient client;
        ConfigStore().Remove(u"MasterServerCAFile");
        client.SetTls(tls);
        ASSERT_TRUE(client.Connect(u"127.0.0.1", port));
        client.gameId = 7;
        client.GetHosts();
        const Deadline deadline;
        // ReadUntil can't be used here, because the slow connections must get their next byte on
        // each turn while the client waits.
        while (client.replies.empty() && !deadline.Passed()) {
            flood.Trickle();
            client.Read();
            client.Wait(50);
        }
        // No host was registered, so the whole list is the single closing count.
        ASSERT_EQ(client.replies.size(), 1u) << (tls ? "https" : "http") << ": the host list was not served";
        EXPECT_EQ(ToUtf8(client.replies[0].token), "GH_OK");
        master.Signal(SIGTERM);
        EXPECT_EQ(master.Wait(kEventTimeout), 0) << master.Output();
    }
}

// Requests that never end, as fast as they go or trickling, over HTTP and HTTPS: each is cut off
// at the body limit or the whole request's deadline, and the master's memory stays and comes back
// near where it was after ordinary requests.
TEST(MasterProgramTest, AnEndlessRequestIsCutOffAndTheMemoryItTookGoesBack) {
    TempDir dir;
    std::string cert, key, error;
    ASSERT_TRUE(MakeLoopbackCertificate(dir, &cert, &key, &error)) << error;
    for (const bool tls : {false, true}) {
        // The short request timeout makes the trickled requests, which would take very long to
        // reach the body limit, end within the test's time.
        std::vector<std::string> args = {"--port", "0", "--request-timeout", "2"};
        if (tls) args.insert(args.end(), {"--cert", cert, "--key", key});
        ChildProcess master(MasterPath(), args, dir.Path());
        const int32_t port = StartMaster(master);
        ASSERT_GT(port, 0) << master.Output();
        // The limit is the one the master's scripts are built with, so the check follows it when
        // it changes.
        ExpectEndlessRequestsCutOff(master, port, tls, "/Game_GetHosts.php", kMasterBodyLimit);
        master.Signal(SIGTERM);
        EXPECT_EQ(master.Wait(kEventTimeout), 0) << master.Output();
    }
}

}  // namespace
}  // namespace zr::test
