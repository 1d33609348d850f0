// Frames, the allow-list and the cutting of a stream, without sockets.
#include <gtest/gtest.h>

#include "core/base/byte_order.h"
#include "core/base/text_tree.h"
#include "net/frame.h"
#include "net/net_settings.h"
#include "tests/net/net_fixtures.h"

namespace zr::test {
namespace {

// Checks how messages are packed into bytes and taken out again, with no network involved. A frame
// is a 12-byte header followed by its payload, and the header's length counts both. An allow-list
// says, per direction, which message ids may arrive, with which payload sizes and for which
// receiver. The stream tests copy bytes into a FrameStream, report how many were added and then
// call Cut, which holds each header against that list and hands whole frames to a sink. The last
// test reads network settings from the configuration store, whose entries it has to remove again.
TEST(FrameTest, HeaderAndDatagramsEncodeLittleEndian) {
    std::vector<uint8_t> q;
    const uint8_t payload[3] = {7, 8, 9};
    // Header and payload make 12 + 3 = 15 bytes: destination at 0, message id at 4, length at 8,
    // payload from 12. The low byte goes first, so 0x01020304 starts with 0x04 and has 0x01 at
    // offset 3.
    AppendFrame(q, 0x01020304, 0x0A0B0C0D, payload, 3);
    ASSERT_EQ(q.size(), 15u);
    EXPECT_EQ(q[0], 0x04);
    EXPECT_EQ(q[3], 0x01);
    EXPECT_EQ(q[4], 0x0D);
    EXPECT_EQ(GetI32(&q[8]), 15);
    EXPECT_EQ(q[14], 9);
    const FrameHeader h = FrameHeader::Decode(q.data());
    EXPECT_EQ(h.destination, 0x01020304);
    EXPECT_EQ(h.messageId, 0x0A0B0C0D);
    // The payload size is derived from the stored length: 15 - 12 = 3.
    EXPECT_EQ(h.PayloadSize(), 3);

    uint8_t d[16];
    UdpConnectDatagram{42}.Encode(d);
    UdpConnectDatagram back;
    ASSERT_TRUE(UdpConnectDatagram::Decode(d, 16, &back));
    EXPECT_EQ(back.clientId, 42);
    EXPECT_FALSE(UdpConnectDatagram::Decode(d, 15, &back));  // short datagrams are no connect
    // Bytes 4 to 7 tell one message from another, so overwriting them alone makes a datagram of
    // the right size fail to decode.
    PutI32(d + 4, 1234);
    EXPECT_FALSE(UdpConnectDatagram::Decode(d, 16, &back));  // another message

    LanAnnouncement a;
    a.gameId = 5;
    a.serverId = -6;
    a.port = 5600;
    // Seventy characters are more than the field holds. The text starts at byte 12 with two bytes
    // per character, so character 63 lies at 12 + 126 = 138 and has to be the zero; 63 characters
    // survive the round trip.
    a.text = WString(70, u'x');
    // The highest index used is set so that a block copied too short would show up after decoding.
    a.sessionBlock[1023] = 3;
    std::vector<uint8_t> bytes(LanAnnouncement::kSize);
    a.Encode(bytes.data());
    EXPECT_EQ(GetU16(&bytes[12 + 2 * 63]), 0);  // the text is cut so that its terminator fits
    LanAnnouncement b;
    EXPECT_FALSE(LanAnnouncement::Decode(bytes.data(), LanAnnouncement::kSize - 1, &b));
    ASSERT_TRUE(LanAnnouncement::Decode(bytes.data(), LanAnnouncement::kSize, &b));
    EXPECT_EQ(b.gameId, 5);
    EXPECT_EQ(b.serverId, -6);
    EXPECT_EQ(b.port, 5600);
    EXPECT_EQ(b.text, WString(63, u'x'));
    EXPECT_EQ(b.sessionBlock[1023], 3);
}

TEST(FrameTest, AllowListKeepsTheFirstRuleAndItsLargestFrame) {
    NetAllowList list;
    // With no rules the largest frame is a bare header of 12 bytes.
    EXPECT_EQ(list.LargestFrame(NetDirection::kToServer), 12);
    // Repeating a rule with the same content is harmless and returns true. The same message with
    // another size is refused below, and the first sizes, {4}, stay in force.
    EXPECT_TRUE(list.Allow(NetDirection::kToServer, testmsg::zrTestHello, {4}, NetTarget::kSession));
    EXPECT_TRUE(list.Allow(NetDirection::kToServer, testmsg::zrTestHello, {4}, NetTarget::kSession));
    LogCapture log;
    EXPECT_FALSE(list.Allow(NetDirection::kToServer, testmsg::zrTestHello, {8}, NetTarget::kSession));
    EXPECT_TRUE(log.Contains("zrTestHello"));
    // Neither a negative size nor one of 1 << 20 bytes is taken, and nothing of the rule may
    // remain: the largest frame and the count checked below would both give it away.
    EXPECT_FALSE(list.Allow(NetDirection::kToServer, testmsg::zrTestBig, {-1, 1 << 20}, NetTarget::kSession));
    // Sizes are stored sorted and without duplicates, so {6, 2, 6} becomes {2, 6}. The largest
    // frame then is 12 + 6 = 18.
    EXPECT_TRUE(list.Allow(NetDirection::kToServer, testmsg::zrTestPoke, {6, 2, 6}, NetTarget::kEntity));
    EXPECT_EQ(list.Find(NetDirection::kToServer, testmsg::zrTestPoke)->sizes, (std::vector<int32_t>{2, 6}));
    EXPECT_EQ(list.Find(NetDirection::kToServer, testmsg::zrTestHello)->sizes, (std::vector<int32_t>{4}));
    EXPECT_EQ(list.Find(NetDirection::kToClient, testmsg::zrTestHello), nullptr);
    EXPECT_EQ(list.LargestFrame(NetDirection::kToServer), 18);
    EXPECT_EQ(list.LargestFrame(NetDirection::kToClient), 12);
    // Two rules remain, zrTestHello and zrTestPoke; repeats and refused calls add nothing.
    EXPECT_EQ(list.Count(), 2u);
}

// This check and the next give the same answer on purpose: the rows are told apart by which
// function they point to, not by what it returns.
bool OwnerOnly(Entity*, int32_t) {
    return true;
}
bool AnyoneElse(Entity*, int32_t) {
    return true;
}

// A second row of a message and direction is taken only when it says the same in everything; one
// that differs in anything (the sender check too: which rule applied would hang on the rows' order)
// is refused at start-up with the message's name and what differs, and the first row stays.
TEST(FrameTest, ASecondRowThatDiffersInAnythingIsRefusedWithItsName) {
    // The row all cases start from. Each case changes a single field, so the difference named in
    // the log can only be that one.
    const NetMessageRow first = {&testmsg::zrTestSteer,
                                 NetDirection::kToServer,
                                 NetSizes(4),
                                 NetTarget::kEntity,
                                 nullptr,
                                 &OwnerOnly,
                                 kGameTable};
    struct Case {
        // The words the log must use for the field that differs; also printed when an expectation
        // fails.
        const char* what;
        NetMessageRow second;
    } cases[] = {
        {"sender check",
         {&testmsg::zrTestSteer, NetDirection::kToServer, NetSizes(4), NetTarget::kEntity, nullptr,
          &AnyoneElse, kGameTable}},
        {"sender check",
         {&testmsg::zrTestSteer, NetDirection::kToServer, NetSizes(4), NetTarget::kEntity, nullptr, nullptr,
          kGameTable}},
        {"sizes",
         {&testmsg::zrTestSteer, NetDirection::kToServer, NetSizes(4, 8), NetTarget::kEntity, nullptr,
          &OwnerOnly, kGameTable}},
        {"receiver",
         {&testmsg::zrTestSteer, NetDirection::kToServer, NetSizes(4), NetTarget::kSession, nullptr,
          &OwnerOnly, kGameTable}},
        {"whether it is ignored",
         {&testmsg::zrTestSteer, NetDirection::kToServer, NetSizes(4), NetTarget::kEntity, nullptr,
          &OwnerOnly, kGameTable, true}},
    };
    for (const Case& c : cases) {
        // A fresh list per case, so that no case depends on what an earlier one left behind.
        NetAllowList list;
        const NetMessageRow same[] = {first, first};
        ASSERT_TRUE(list.AddRows(NetMessageRows(same), kGameTable)) << "the same row twice is taken";
        LogCapture log;
        const NetMessageRow rows[] = {c.second};
        EXPECT_FALSE(list.AddRows(NetMessageRows(rows), kGameTable)) << c.what;
        EXPECT_TRUE(log.Contains("a second row of ^1zrTestSteer^7 differs from the first in its"))
            << log.Text();
        EXPECT_TRUE(log.Contains(c.what)) << log.Text();
        const NetMessageRule* kept = list.Find(NetDirection::kToServer, testmsg::zrTestSteer.Hash());
        ASSERT_NE(kept, nullptr);
        EXPECT_EQ(kept->senderFunction, &OwnerOnly) << c.what;
        EXPECT_EQ(kept->sizes, std::vector<int32_t>{4}) << c.what;
        EXPECT_FALSE(kept->ignored) << c.what;
    }
    // A check that is no plain function equals no other: listed twice, the second is refused.
    NetAllowList list;
    // Both calls agree in sizes and receiver, so the check alone causes the refusal of the second.
    EXPECT_TRUE(list.Allow(NetDirection::kToServer, testmsg::zrTestSteer, {4}, NetTarget::kEntity, 0,
                           [](Entity*, int32_t) { return true; }));
    EXPECT_FALSE(list.Allow(NetDirection::kToServer, testmsg::zrTestSteer, {4}, NetTarget::kEntity, 0,
                            [](Entity*, int32_t) { return false; }));
}

// Feeds the bytes to a stream in the given pieces and collects what reaches the sink.
struct CutResult {
    std::vector<int32_t> delivered;  // message ids
    // The verdict of the last call to Cut; it stays kAccept if there were no pieces.
    FrameVerdict verdict = FrameVerdict::kAccept;
    // Bytes still waiting in the stream when feeding ended, such as the start of an unfinished
    // frame.
    int32_t leftOver = 0;
};

// The pieces are lengths taken one after another from the front of the bytes. Their sum must not
// exceed the size of the bytes, since the copy checks no bounds. Feeding ends at the first verdict
// other than kAccept, so later pieces are then not copied at all.
CutResult Cut(const NetAllowList& list, NetDirection d, const std::vector<uint8_t>& bytes,
              const std::vector<size_t>& pieces) {
    FrameStream stream(4096);
    CutResult r;
    size_t at = 0;
    for (size_t piece : pieces) {
        // The order matters: the bytes go into the free space first, Added then makes them count,
        // and only after that can Cut see them.
        std::memcpy(stream.Space(), bytes.data() + at, piece);
        stream.Added(static_cast<int32_t>(piece));
        at += piece;
        FrameHeader bad;
        r.verdict = stream.Cut(list, d, &bad, [&](const FrameHeader& h, const NetMessageRule&, uint8_t*) {
            r.delivered.push_back(h.messageId);
            return FrameVerdict::kAccept;
        });
        if (r.verdict != FrameVerdict::kAccept) break;
    }
    r.leftOver = stream.Filled();
    return r;
}

TEST(FrameTest, FramesAreCutWhenTheirLastByteArrives) {
    NetAllowList list;
    FillTestAllowList(list);
    // Each frame is 12 + 4 = 16 bytes, so the two together are the 32 bytes that every split below
    // adds up to.
    std::vector<uint8_t> two = Frame(0, testmsg::zrTestHello, {1, 2, 3, 4});
    const std::vector<uint8_t> second = Frame(0, testmsg::zrTestHello, {5, 6, 7, 8});
    two.insert(two.end(), second.begin(), second.end());

    // Both frames in one read.
    CutResult r = Cut(list, NetDirection::kToServer, two, {32});
    EXPECT_EQ(r.delivered.size(), 2u);
    EXPECT_EQ(r.leftOver, 0);
    // Split in the header, in the payload and one byte at a time.
    for (std::vector<size_t> pieces : {std::vector<size_t>{5, 27}, {15, 1, 16}, std::vector<size_t>(32, 1)}) {
        // Compared after each piece with the whole frames received so far. For the split {15, 1,
        // 16} the bytes in are 15, 16 and 32, which gives 0, 1 and 2 frames; for {5, 27} it is 0
        // and then 2 from a single call.
        size_t seen = 0;
        FrameStream stream(4096);
        size_t at = 0;
        for (size_t piece : pieces) {
            std::memcpy(stream.Space(), two.data() + at, piece);
            stream.Added(static_cast<int32_t>(piece));
            at += piece;
            FrameHeader bad;
            // An incomplete frame is no error: Cut answers kAccept and leaves the bytes for the
            // next call.
            ASSERT_EQ(stream.Cut(list, NetDirection::kToServer, &bad,
                                 [&](const FrameHeader&, const NetMessageRule&, uint8_t* payload) {
                                     // The first payload bytes, 1 and 5, show that frames come in
                                     // order and that the pointer is past the header.
                                     EXPECT_EQ(payload[0], seen == 0 ? 1 : 5);
                                     ++seen;
                                     return FrameVerdict::kAccept;
                                 }),
                      FrameVerdict::kAccept);
            // A frame is delivered exactly when its 16th byte is in.
            EXPECT_EQ(seen, at / 16);
        }
        EXPECT_EQ(seen, 2u);
    }
}

TEST(FrameTest, BadHeadersAreRefusedBeforeTheirPayload) {
    NetAllowList list;
    FillTestAllowList(list);
    // Builds a header alone and takes the length as given, so that it can contradict the message.
    auto header = [](int32_t dest, int32_t id, int32_t length) {
        std::vector<uint8_t> b(12);
        FrameHeader{dest, id, length}.Encode(b.data());
        return b;
    };
    struct Case {
        const char* name;
        NetDirection direction;
        std::vector<uint8_t> bytes;
        FrameVerdict verdict;
    };
    // The length is judged before the id is looked up: zrTestBig sent to a client gives
    // kLongLength, not kUnlisted, because 4012 already exceeds what that direction allows. For the
    // wrong sizes, 17 means a payload of 5 where zrTestHello takes 4, and 19 means 7, one above
    // the larger size of zrTestPoke.
    const Case cases[] = {
        {"length below the header", NetDirection::kToServer, header(0, testmsg::zrTestHello, 11),
         FrameVerdict::kShortLength},
        {"negative length", NetDirection::kToServer, header(0, testmsg::zrTestHello, -5),
         FrameVerdict::kShortLength},
        {"longer than any allowed frame", NetDirection::kToServer, header(0, testmsg::zrTestHello, 4013),
         FrameVerdict::kLongLength},
        {"unlisted id", NetDirection::kToServer, header(0, testmsg::zrTestUnlisted, 16),
         FrameVerdict::kUnlisted},
        {"listed the other way only", NetDirection::kToClient, header(1, testmsg::zrTestBig, 4012),
         FrameVerdict::kLongLength},
        {"wrong size", NetDirection::kToServer, header(0, testmsg::zrTestHello, 17),
         FrameVerdict::kWrongSize},
        {"second of two sizes +1", NetDirection::kToServer, header(7, testmsg::zrTestPoke, 19),
         FrameVerdict::kWrongSize},
        {"session message to an entity", NetDirection::kToServer, header(9, testmsg::zrTestHello, 16),
         FrameVerdict::kWrongDestination},
        {"entity message to the session", NetDirection::kToServer, header(0, testmsg::zrTestSteer, 16),
         FrameVerdict::kWrongDestination},
        {"client session id at a server", NetDirection::kToClient, header(9, testmsg::zrTestHello, 16),
         FrameVerdict::kWrongDestination},
        {"disconnect from the wire", NetDirection::kToServer, header(0, msg::zrDisconnectMessage, 16),
         FrameVerdict::kUnlisted},
    };
    for (const Case& c : cases) {
        // Only the header has arrived: the verdict does not wait for the payload.
        const CutResult r = Cut(list, c.direction, c.bytes, {12});
        EXPECT_EQ(r.verdict, c.verdict) << c.name;
        EXPECT_TRUE(r.delivered.empty()) << c.name;
    }
    // From the server, destination 0 addresses nobody: skipped, the stream goes on.
    std::vector<uint8_t> bytes = Frame(0, testmsg::zrTestHello, {0, 0, 0, 0});
    const std::vector<uint8_t> next = Frame(1, testmsg::zrTestHello, {0, 0, 0, 0});
    bytes.insert(bytes.end(), next.begin(), next.end());
    const CutResult r = Cut(list, NetDirection::kToClient, bytes, {32});
    EXPECT_EQ(r.verdict, FrameVerdict::kAccept);
    // Both frames carry the same id, so the count is what shows that one was skipped. Destination
    // 9 in the table above is refused instead, which ends the stream.
    EXPECT_EQ(r.delivered.size(), 1u);
}

TEST(FrameTest, IgnoredMessagesAreCheckedThenSkippedAndTheStreamGoesOn) {
    NetAllowList list;
    FillTestAllowList(list);
    TypeId ignored{"zrTestIgnored"};
    ASSERT_TRUE(list.Ignore(NetDirection::kToServer, ignored.Hash(), {1}));
    EXPECT_TRUE(list.Ignore(NetDirection::kToServer, ignored.Hash(), {1})) << "the same again";
    ASSERT_NE(list.Find(NetDirection::kToServer, ignored.Hash()), nullptr);
    EXPECT_TRUE(list.Find(NetDirection::kToServer, ignored.Hash())->ignored);
    // A client's Continue to an entity, then its next frame: the first is skipped, the second taken.
    std::vector<uint8_t> bytes = Frame(77, ignored.Hash(), {0});
    const std::vector<uint8_t> next = Frame(0, testmsg::zrTestHello, {0, 0, 0, 0});
    bytes.insert(bytes.end(), next.begin(), next.end());
    // The frames are 13 and 16 bytes. The split at 5 falls inside the ignored frame's header, and
    // its remaining 8 bytes arrive together with the whole next frame, so skipping has to stop
    // exactly at the boundary.
    const CutResult r = Cut(list, NetDirection::kToServer, bytes, {5, bytes.size() - 5});
    EXPECT_EQ(r.verdict, FrameVerdict::kAccept);
    EXPECT_EQ(r.delivered, (std::vector<int32_t>{testmsg::zrTestHello.Hash()}));
    // Its size is still checked; the other direction still refuses it.
    EXPECT_EQ(Cut(list, NetDirection::kToServer, Frame(77, ignored.Hash(), {0, 0}), {14}).verdict,
              FrameVerdict::kWrongSize);
    // Ignoring holds for one direction only; towards the client the id is as unknown as any other.
    EXPECT_EQ(Cut(list, NetDirection::kToClient, Frame(77, ignored.Hash(), {0}), {13}).verdict,
              FrameVerdict::kUnlisted);
}

TEST(FrameTest, SettingsComeFromTheConfigurationStore) {
    // Removes the keys however the test ends, so that values set here do not reach later tests.
    struct Restore {
        ~Restore() {
            for (const char16_t* k : {u"ConnectTimeout", u"JoinTimeout", u"BroadcastAddress",
                                      u"PendingPlacesForNewAddresses", u"MaxFailedJoins"})
                ConfigStore().Remove(k);
        }
    } restore;
    // Read before anything is set, so these are the defaults; they are compared again further
    // down.
    NetSettings d = NetSettings::FromConfig();
    EXPECT_EQ(d.connectTimeout, 5.0f);
    EXPECT_EQ(d.joinTimeout, 10.0f);
    EXPECT_EQ(d.broadcastAddress, u"255.255.255.255");
    ConfigStore().Set(u"ConnectTimeout", u"2.5");
    // A negative timeout is not used: the default of 10 seconds replaces it and the log names the
    // key.
    ConfigStore().Set(u"JoinTimeout", u"-1");
    ConfigStore().Set(u"BroadcastAddress", u"10.0.0.255");
    LogCapture log;
    NetSettings s = NetSettings::FromConfig();
    EXPECT_EQ(s.connectTimeout, 2.5f);
    EXPECT_EQ(s.joinTimeout, 10.0f);
    EXPECT_TRUE(log.Contains("JoinTimeout"));
    EXPECT_EQ(s.broadcastAddress, u"10.0.0.255");
    // Text that is no address falls back to the default broadcast address, and the log quotes the
    // text.
    ConfigStore().Set(u"BroadcastAddress", u"everyone");
    EXPECT_EQ(NetSettings::FromConfig().broadcastAddress, u"255.255.255.255");
    EXPECT_TRUE(log.Contains("everyone"));
    // The places kept for new addresses may be none; a connection gets at least one join.
    EXPECT_EQ(d.pendingPlacesForNewAddresses, 32);
    EXPECT_EQ(d.maxFailedJoins, 3);
    ConfigStore().Set(u"PendingPlacesForNewAddresses", u"0");
    // Zero is valid for the pending places but below the minimum of 1 here, so the default of 3 is
    // used.
    ConfigStore().Set(u"MaxFailedJoins", u"0");
    const NetSettings counts = NetSettings::FromConfig();
    EXPECT_EQ(counts.pendingPlacesForNewAddresses, 0);
    EXPECT_EQ(counts.maxFailedJoins, 3);
    // The marks ^1 and ^7 enclose the refused value, so this reads as 0, not 10.
    EXPECT_TRUE(log.Contains("MaxFailedJoins ^10^7 is not a count from 1 to 1000000; 3 is used"));
}

}  // namespace
}  // namespace zr::test
