// The online service's connection without a service: settings, the request queue, the keep-alive,
// the routing of replies and of the push stream, and the masking of secrets.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/base/text_tree.h"
#include "net/online/qls_connection.h"
#include "net/online/qls_text.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// A connection that handles the keys it is given and records what reaches it.
class RecordingConnection : public QlsConnection {
public:
    // The default keys leave out the names Unknown, Root and Other, which the tests below use as
    // elements that no handler takes.
    explicit RecordingConnection(std::vector<std::string> keys = {"OnA", "OnB"}) : keys_(std::move(keys)) {}
    bool HandlesKey(WStringView key) const override {
        // The comparison ignores case, so a reply's <onb> is taken under the key OnB.
        for (const std::string& k : keys_)
            if (StringEqualsNoCase(key, k.c_str())) return true;
        return false;
    }
    void OnElementStart(const QlsElement& e) override {
        // One string per element: its key, its own name and its v attribute. A child is recorded
        // under the key of the top element it arrived in, as in "OnA:Child(2)"; a missing v leaves
        // the parentheses empty, as in "OnA:OnA()".
        starts.push_back(ToUtf8(e.key) + ":" + ToUtf8(e.name) + "(" + ToUtf8(e.GetAttribute(u"v")) + ")");
        // The stack already holds the element being started, so a top element has depth 1 and its
        // child depth 2.
        depths.push_back(static_cast<int32_t>(ElementStack().size()));
    }
    void OnElementEnd(const QlsElement& e) override { ends.push_back(ToUtf8(e.name)); }
    std::vector<std::string> Scripts() const {
        std::vector<std::string> out;
        // Lists the requests still queued, oldest first. The "?" only joins script and body for
        // comparison; QueueRequest takes the two separately.
        for (const QlsRequest& r : QueuedRequests()) out.push_back(ToUtf8(r.script) + "?" + r.body);
        return out;
    }

    std::vector<std::string> starts;
    std::vector<int32_t> depths;
    std::vector<std::string> ends;

private:
    std::vector<std::string> keys_;
};

TEST(QlsSettingsTest, TheAddressSplitsIntoHostAndPrefix) {
    struct Case {
        const char16_t* address;
        bool ok;
        const char* host;
        const char* prefix;
    } cases[] = {
        {u"localhost/qls", true, "localhost", "/qls"},
        {u"service.example.org", true, "service.example.org", ""},  // no "/": all host, no prefix
        {u"127.0.0.1/a/b/", true, "127.0.0.1", "/a/b"},
        {u"host/", true, "host", ""},
        {u"bad host/qls", false, "", ""},
        {u"host/../etc", false, "", ""},
        {u"host/q?x=1", false, "", ""},
        {u"/qls", false, "", ""},
        {u"host:80/qls", false, "", ""},
    };
    for (const Case& c : cases) {
        WString host, prefix;
        const bool ok = QlsSettings::SplitAddress(c.address, &host, &prefix);
        EXPECT_EQ(ok, c.ok) << ToUtf8(c.address);
        // For a refused address only the result is checked; the test asks nothing of what host and
        // prefix then hold.
        if (c.ok) {
            EXPECT_EQ(ToUtf8(host), c.host) << ToUtf8(c.address);
            EXPECT_EQ(ToUtf8(prefix), c.prefix) << ToUtf8(c.address);
        }
    }
}

TEST(QlsSettingsTest, AnEmptyAddressIsNoServiceAndBadPortsFallBack) {
    ConfigStore().Remove(u"QLS_Address");
    // 70000 is a number but above 65535, the highest port; the "x" below is no number. Both must
    // give the default port.
    ConfigStore().Set(u"QLS_Port", u"70000");
    ConfigStore().Set(u"QLS_PushPort", u"x");
    LogCapture log(1);
    const QlsSettings s = QlsSettings::FromConfig();
    EXPECT_FALSE(s.configured);
    EXPECT_EQ(s.port, kQlsDefaultPort);
    EXPECT_EQ(s.pushPort, kQlsDefaultPushPort);
    EXPECT_TRUE(log.Contains("is not a port"));
    // The configuration outlives this test, so the bad ports are taken out again before other
    // tests read it.
    ConfigStore().Remove(u"QLS_Port");
    ConfigStore().Remove(u"QLS_PushPort");
}

TEST(QlsTextTest, SecretsAreMaskedInBodiesXmlAndCommands) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"UserName=bob&Password=s%20cret&x=1", "UserName=bob&Password=****&x=1"},
        {"SessionID=123", "SessionID=****"},
        {"<OnLogin Success=\"1\" SessionID=\"55\"/>", "<OnLogin Success=\"1\" SessionID=\"****\"/>"},
        {"<Connect sessionid='9'/>", "<Connect sessionid='****'/>"},
        {"<OnRoomStartGame GameID=\"4\" JoinToken=\"77\"/>",
         "<OnRoomStartGame GameID=\"4\" JoinToken=\"****\"/>"},
        {"GameID=4&Name=Password", "GameID=4&Name=Password"},
        {"ServerID=0a1b2c&GameID=4", "ServerID=****&GameID=4"},
        {"<ServerConnect ServerID=\"0a1b2c\"/>", "<ServerConnect ServerID=\"****\"/>"},
    };
    // A value is masked by the name in front of it, whatever that name's case and with either kind
    // of quote. "Name=Password" stays as it is, because Password is the value there and not the
    // name.
    for (const Case& c : cases) EXPECT_EQ(MaskQlsSecrets(c.in), c.out) << c.in;
}

TEST(QlsTextTest, FormValuesAreUtf8AndPercentEncodedAttributesEscaped) {
    // The é becomes its two UTF-8 bytes C3 A9 first, and each byte is then encoded by itself,
    // giving %C3%A9.
    EXPECT_EQ(ToUtf8(QlsFormValue(u"a b&c=\u00e9")), "a%20b%26c%3D%C3%A9");
    EXPECT_EQ(ToUtf8(QlsAttributeValue(u"<&\">")), "&lt;&amp;&quot;&gt;");
    RecordingConnection c;
    // Text arguments are encoded as they are put in, while the format's own "=" and "&" stay: "x
    // y" becomes x%20y, and 5 is written plainly.
    c.QueueRequestFormat(u"/X.php", "A=%s&N=%d", WString(u"x y"), 5);
    EXPECT_EQ(c.Scripts(), std::vector<std::string>({"/X.php?A=x%20y&N=5"}));
}

// Every byte value is written as the form encoding has it: the unreserved ASCII characters as they
// are, every other byte (a zero byte too) as %XX.
TEST(QlsTextTest, EveryByteOfAFormValueIsEncodedOrKept) {
    std::string all;
    // The counter is an int because a byte could never reach 256 and end the loop. Appending
    // single characters keeps the zero byte, which a C string would end at.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-' ||
                           b == '.' || b == '_' || b == '~';
        // Room for "%", two hex digits and the terminating zero: 10 gives "%0A".
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        expected += plain ? std::string(1, static_cast<char>(b)) : std::string(hex);
    }
    EXPECT_EQ(QlsFormValueUtf8(all), expected);
    EXPECT_EQ(QlsFormValueUtf8(""), "");
}

TEST(QlsConnectionTest, RequestsKeepTheirOrderAndRemoveTakesTheFirstOfAScript) {
    RecordingConnection c;  // not connected: the queue is only held
    c.QueueRequest(u"/A.php", "1");
    c.QueueRequest(u"/B.php", "2");
    c.QueueRequest(u"/A.php", "3");
    // The name matches without regard to case, and only the oldest match goes: body "1" is
    // removed, while "3" keeps its place behind "/B.php".
    c.RemoveQueuedRequest(u"/a.PHP");
    EXPECT_EQ(c.Scripts(), std::vector<std::string>({"/B.php?2", "/A.php?3"}));
    c.RemoveQueuedRequest(u"/C.php");  // nothing queued under it: nothing changes
    EXPECT_EQ(c.Scripts(), std::vector<std::string>({"/B.php?2", "/A.php?3"}));
    // Script names are paths of this service only.
    LogCapture log(1);
    // Three requests the queue must refuse: a path that climbs out with "..", a full URL, and a
    // body one byte over the limit. The size stays at the two requests left from before.
    c.QueueRequest(u"/../x.php", "");
    c.QueueRequest(u"http://elsewhere/x", "");
    c.QueueRequest(u"/big.php", std::string(kQlsMessageLimit + 1, 'x'));
    EXPECT_EQ(c.Scripts().size(), 2u);
}

TEST(QlsConnectionTest, TheKeepAlivePingsAfter200SecondsThenEvery5) {
    RecordingConnection c;
    // The connection is never opened, so nothing drains the queue and its length is the number of
    // pings so far.
    auto pings = [&] { return c.Scripts().size(); };
    c.Update(199.0f);
    EXPECT_EQ(pings(), 0u);
    c.Update(1.0f);  // exactly 200: not over it
    EXPECT_EQ(pings(), 0u);
    // 200.25 s in total, the first value over 200. A quarter second is exact in a float, so
    // rounding cannot blur the boundary.
    c.Update(0.25f);
    ASSERT_EQ(pings(), 1u);
    EXPECT_EQ(c.Scripts()[0], "/Ping.php?SessionID=0");
    c.Update(4.5f);  // 5 s after the first ping's threshold: not yet over it
    EXPECT_EQ(pings(), 1u);
    // 205.25 s in total, past 205. The next ping is measured from the 200 s threshold, not from
    // the 200.25 s at which the first one was queued.
    c.Update(0.5f);
    EXPECT_EQ(pings(), 2u);
    // An answered ping starts the count again.
    c.ResetKeepAlive();
    c.Update(100.0f);
    EXPECT_EQ(pings(), 2u);
    // Frame times that are no time count as none.
    c.Update(-5.0f);
    // A NaN added to the count would stay there, and as every ordering comparison with NaN is
    // false, no later ping would come due.
    c.Update(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(c.GetKeepAlive(), 100.0f);
}

TEST(QlsConnectionTest, RepliesRouteByTheirTopElementAndPassOverUnknownAndRoot) {
    RecordingConnection c;
    LogCapture log(2);
    // Four top elements. Root is passed over with the OnA inside it, although OnA is a handled
    // key; Unknown takes its OnB with it in the same way; the other two reach the handlers.
    c.HandleReply(u"/X.php",
                  "<Root><OnA v=\"r\"/></Root>"
                  "<OnA v=\"1\"><Child v=\"2\"><Deep v=\"3\"/></Child></OnA>"
                  "<Unknown><OnB v=\"hidden\"/></Unknown>"
                  "<onb v=\"4\"/>");
    // The key is recorded in the reply's own spelling, so "onb" stays lower case although it
    // matched OnB.
    EXPECT_EQ(c.starts, std::vector<std::string>({"OnA:OnA(1)", "OnA:Child(2)", "OnA:Deep(3)", "onb:onb(4)"}));
    EXPECT_EQ(c.depths, std::vector<int32_t>({1, 2, 3, 1}));
    // Ends come from the inside out: Deep closes before Child, and Child before OnA.
    EXPECT_EQ(c.ends, std::vector<std::string>({"Deep", "Child", "OnA", "onb"}));
    EXPECT_TRUE(log.Contains("Received unknown QLS message: Unknown"));
    EXPECT_FALSE(log.Contains("Received unknown QLS message: Root"));
    EXPECT_FALSE(log.Contains("Received unknown QLS message: OnB"));
}

TEST(QlsConnectionTest, AReplyWithAnErrorFailsAloneAndNoDocumentTypeIsRead) {
    RecordingConnection c;
    LogCapture log(1);
    // The OnA here opens correctly before the error, yet it must not appear in starts: a faulty
    // reply delivers nothing, not even its sound beginning.
    c.HandleReply(u"/X.php", "<OnA v=\"1\"><Child></OnA>");
    c.HandleReply(u"/X.php", "<!DOCTYPE x [<!ENTITY e \"boom\">]><OnA v=\"&e;\"/>");
    c.HandleReply(u"/X.php", "<OnA v=\"ok &amp; &#233;\"/>");
    EXPECT_EQ(c.starts, std::vector<std::string>({"OnA:OnA(ok & \u00e9)"}));
    EXPECT_TRUE(log.Contains("contains errors"));
}

TEST(QlsConnectionTest, PushBytesCutAnywhereReachTheHandlersWhole) {
    // The text holds an entity and a two-byte character, so some cuts fall inside "&lt;" or
    // between C3 and A9. The unhandled Other must leave no trace among the starts.
    const std::string text = "<OnA v=\"1\"><Child v=\"x&lt;y\"/></OnA><OnB v=\"\xC3\xA9\"/><Other/><OnA v=\"2\"/>";
    // Runs from 1 to size - 1, so both pieces always hold at least one byte.
    for (size_t cut = 1; cut < text.size(); ++cut) {
        // A new connection for each cut, so that neither parser state nor recorded elements carry
        // over from the one before.
        RecordingConnection c;
        LogCapture log(1);
        c.HandlePushBytes(std::string_view(text).substr(0, cut));
        c.HandlePushBytes(std::string_view(text).substr(cut));
        EXPECT_EQ(c.starts, std::vector<std::string>({"OnA:OnA(1)", "OnA:Child(x<y)", "OnB:OnB(\u00e9)", "OnA:OnA(2)"}))
            << "cut at " << cut;
    }
}

TEST(QlsConnectionTest, APushErrorOrAHugeElementEndsTheStream) {
    RecordingConnection c;
    LogCapture log(1);
    // Unlike a reply, the push stream delivers elements as they arrive, so the second OnA is
    // recorded before its wrong end tag is seen.
    c.HandlePushBytes("<OnA v=\"1\"/><OnA></OnB>");
    EXPECT_TRUE(log.Contains("contains errors"));
    // A fresh stream afterwards (the channel reconnects; the stream starts anew). The element
    // whose end was wrong had started already.
    c.HandlePushBytes("<OnA v=\"2\"/>");
    EXPECT_EQ(c.starts, std::vector<std::string>({"OnA:OnA(1)", "OnA:OnA()", "OnA:OnA(2)"}));
    log.Clear();
    std::string huge = "<OnA v=\"";
    // With the opening text in front, the unfinished element is longer than kQlsMessageLimit. It
    // must be given up with a log line instead of being gathered further, and no handler sees it.
    huge.append(kQlsMessageLimit, 'x');
    c.HandlePushBytes(huge);
    EXPECT_FALSE(log.Lines().empty());
    EXPECT_EQ(c.starts.size(), 3u);
}

TEST(QlsConnectionTest, PushCommandsWithoutAChannelAreDroppedAndLoggedMasked) {
    RecordingConnection c;
    LogCapture log(2);
    // The text argument is escaped as an attribute value, so its quote and "<" cannot break the
    // command. The session number is masked in the log line.
    c.SendPushCommand("<Connect SessionID=\"%d\" Name=\"%s\"/>", 42, WString(u"a\"<b"));
    EXPECT_TRUE(log.Contains("SessionID=\"****\" Name=\"a&quot;&lt;b\""));
    EXPECT_FALSE(log.Contains("42"));
    EXPECT_FALSE(c.PushChannelOpen());
}

TEST(QlsConnectionTest, AServiceThatCannotBeReachedFailsItsRequestsAndTheChannel) {
    // A port nobody listens on: the request fails (logged, handed to the connection), no reply.
    ConfigStore().Set(u"QLS_Port", u"1");
    ConfigStore().Set(u"QLS_PushPort", u"1");
    QlsSettings s = QlsSettings::FromConfig();
    // The settings are already copied into s, so the configuration can be restored before any
    // assertion is able to leave the test early.
    ConfigStore().Remove(u"QLS_Port");
    ConfigStore().Remove(u"QLS_PushPort");
    s.configured = QlsSettings::SplitAddress(u"127.0.0.1/qls", &s.host, &s.prefix);
    ASSERT_TRUE(s.configured);
    // The details too: an earlier test of this process may have reported the same failure already.
    LogCapture log(2);
    RecordingConnection c;
    ASSERT_TRUE(c.Connect(s));
    c.QueueRequest(u"/A.php", "Password=x");
    // The number of rounds is bounded, so a failure that is never reported ends in a failed
    // expectation and not in a hang.
    for (int i = 0; i < 2000 && !log.Contains("the request to /A.php failed"); ++i) {
        c.WaitForActivity(100);
        c.Poll();
    }
    EXPECT_TRUE(log.Contains("the request to /A.php failed"));
    EXPECT_FALSE(c.OpenPushChannel(u"<Connect/>"));
    EXPECT_TRUE(log.Contains("Failed connecting to server"));
    EXPECT_TRUE(c.starts.empty());
    // Even at the detail level, no line may show the request's body with its password readable.
    for (const std::string& line : log.Lines()) EXPECT_EQ(line.find("Password=x"), std::string::npos) << line;
}

// A connection that counts the failures handed to it (the base still logs them).
class FailureCountingConnection : public RecordingConnection {
public:
    void OnRequestFailed(const WString& script, const std::string& reason) override {
        // The base logs first and the count rises afterwards, so once the count is reached, every
        // failure's line has been written.
        RecordingConnection::OnRequestFailed(script, reason);
        ++failures;
    }
    int failures = 0;
};

// No service running: the update question at the start and every keep-alive fail alike; the player
// reads that once, and the repeats only at the detail level.
TEST(QlsConnectionTest, AServiceThatCannotBeReachedIsReportedOnceAtTheDefaultLevel) {
    QlsSettings s;
    s.port = FreeLocalPort();
    s.configured = QlsSettings::SplitAddress(u"127.0.0.1/qls", &s.host, &s.prefix);
    ASSERT_TRUE(s.configured);
    // Two captures listen to the same run: one at the default level, as the player sees it, and
    // one that also takes the details.
    LogCapture shown(0);
    LogCapture details(2);
    FailureCountingConnection c;
    ASSERT_TRUE(c.Connect(s));
    // Queued ahead of the pings, so its failure is the first and must be the one line shown at the
    // default level.
    c.QueueRequest(u"/KZQ_AutoUpdate.php", "Version=1");
    const int pings = 12;
    for (int i = 0; i < pings; ++i) c.QueueRequest(u"/Ping.php", "SessionID=0");
    for (int i = 0; i < 4000 && c.failures < pings + 1; ++i) {
        c.WaitForActivity(100);
        c.Poll();
    }
    // All 13 failures, the update question and 12 pings, must have arrived before lines are
    // counted; otherwise the counts below would mean nothing.
    ASSERT_EQ(c.failures, pings + 1);
    int failedLines = 0;
    for (const std::string& line : shown.Lines())
        if (line.find("failed") != std::string::npos) {
            ++failedLines;
            EXPECT_NE(line.find("/KZQ_AutoUpdate.php"), std::string::npos) << line;
        }
    EXPECT_EQ(failedLines, 1) << "the first failure only";
    int detailLines = 0;
    for (const std::string& line : details.Lines())
        if (line.find("the request to /Ping.php failed") != std::string::npos) ++detailLines;
    // Only /Ping.php lines are counted, which gives 12; the update question's failure is the one
    // checked above.
    EXPECT_EQ(detailLines, pings) << "every repeat is kept as a detail";
}

}  // namespace
}  // namespace zr::test
