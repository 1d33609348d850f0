// Car setup, participant and session message records: layouts, defaults and round trips.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/base/byte_order.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/net_messages.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Pins the byte layouts of the car setup, the participant's setup block and the session messages,
// and checks that decoding restores what encoding wrote. TunedSetup gives a setup with values
// unlike the default, which the tests embed in larger records to see whether it survives. The
// message decoders take a byte pointer and a size and refuse a wrong size, whereas a car setup
// with a non-finite float is replaced by the default as a whole. The last test checks which
// messages are listed in which direction, and with what sizes.
CarSetup TunedSetup() {
    CarSetup s(false);
    s.skin = 3;
    s.engineLevel = 2;
    s.engineTorque[2] = 1.25f;
    s.transmissionLevel = 1;
    s.transmissionEfficiency[9] = 0.75f;
    s.gearTuning = -0.5f;
    s.suspensionTuning = 0.25f;
    s.condition = 0.5f;
    s.nitroAmount = 0.125f;
    s.nitroCapacity = 2.0f;
    s.manualGears = 1;
    return s;
}

TEST(SessionRecordsTest, DefaultCarSetupHasTheTableValues) {
    uint8_t b[CarSetup::kWireSize];
    CarSetup(true).Encode(b);
    EXPECT_EQ(b[112], 1);
    // Float entries i sit at 8 + 4 i (entry 10, at 48, is the transmission level).
    for (int i : {0, 1, 5, 9, 11, 12, 20, 23, 24, 25})
        EXPECT_EQ(GetF32(b + 8 + 4 * i), 1.0f) << "entry " << i;
    // Entry 21 lies at 8 + 4 * 21 = 92, the gear tuning, which starts at 0 where the entries above
    // start at 1.
    for (int i : {21, 22})
        EXPECT_EQ(GetF32(b + 8 + 4 * i), 0.0f) << "entry " << i;
    EXPECT_EQ(GetI32(b + 48), 0);
    EXPECT_EQ(GetI32(b), 0);
    EXPECT_EQ(GetI32(b + 4), 0);
    // The OR gives 0 only if the three bytes are each 0; they fill the record up to 116 bytes.
    EXPECT_EQ(b[113] | b[114] | b[115], 0);
    CarSetup(false).Encode(b);
    EXPECT_EQ(b[112], 0);

    // A built-empty setup is all zero.
    CarSetup().Encode(b);
    for (uint8_t byte : b)
        EXPECT_EQ(byte, 0);
}

TEST(SessionRecordsTest, CarSetupsRoundTripAndNonFiniteOnesBecomeTheDefault) {
    const CarSetup tuned = TunedSetup();
    uint8_t b[CarSetup::kWireSize];
    tuned.Encode(b);
    // engineTorque[2] is at 8 + 4 * 2 = 16.
    EXPECT_EQ(GetF32(b + 8 + 8), 1.25f);
    EXPECT_EQ(GetF32(b + 92), -0.5f);
    EXPECT_EQ(GetF32(b + 108), 2.0f);
    CarSetup back;
    EXPECT_TRUE(CarSetup::Decode(b, &back));
    EXPECT_EQ(back, tuned);

    for (int offset : {8, 52, 92, 100, 108}) {
        for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
            // Encoded afresh each time, or a bad value from the last round would still sit at
            // another offset and cause the refusal.
            tuned.Encode(b);
            PutF32(b + offset, bad);
            LogCapture log;
            // Starts as the tuned setup, so the default found afterwards must come from Decode and
            // not from a fresh object.
            CarSetup decoded = tuned;
            EXPECT_FALSE(CarSetup::Decode(b, &decoded, u"Replays\\x.zrReplay"));
            EXPECT_EQ(decoded, CarSetup(true)) << offset;  // the default, with its manual gears
            EXPECT_TRUE(log.Contains("Replays\\x.zrReplay"));
        }
    }
}

TEST(SessionRecordsTest, NewParticipantsAndFindingThem) {
    const ParticipantRecord p;
    EXPECT_EQ(p.name, u"Player");
    EXPECT_EQ(p.carName, u"Random");
    EXPECT_EQ(p.connected, 1);
    EXPECT_EQ(p.progress, 0.0f);
    EXPECT_EQ(p.clientId | p.slot | p.computerDriven | static_cast<int32_t>(p.extra) | p.vehicleId, 0);
    EXPECT_FALSE(p.ghost);
    uint8_t block[ParticipantRecord::kSetupBlockSize];
    // The names are not part of this block, which is why a new participant encodes to zeros
    // despite having two.
    p.EncodeSetupBlock(block);
    for (uint8_t byte : block)
        EXPECT_EQ(byte, 0);

    ParticipantRecord q;
    q.SetExtraFloat(0.75f);
    EXPECT_EQ(q.ExtraFloat(), 0.75f);
    // Reserved bytes travel as they are, so a round trip must not clear them.
    q.reserved[11] = 9;
    q.carSetup = TunedSetup();
    q.EncodeSetupBlock(block);
    ParticipantRecord r;
    EXPECT_TRUE(r.DecodeSetupBlock(block, u"test"));
    EXPECT_EQ(r.carSetup, q.carSetup);
    EXPECT_EQ(r.reserved[11], 9);

    std::vector<ParticipantRecord> list(3);
    list[1].name = u"Anna";
    list[2].name = u"Player";
    // Entries 0 and 2 are both called Player: the first match wins, and case doesn't count.
    EXPECT_EQ(FindParticipant(list, u"player"), &list[0]);
    EXPECT_EQ(FindParticipant(list, u"ANNA"), &list[1]);
    // An unknown name falls back to the first entry, so a result is no proof of a match. An empty
    // list has no entry to give and returns null.
    EXPECT_EQ(FindParticipant(list, u"Nobody"), &list[0]);
    std::vector<ParticipantRecord> none;
    EXPECT_EQ(FindParticipant(none, u"Player"), nullptr);
}

TEST(SessionRecordsTest, MessagesHaveTheirLayoutsAndRoundTrip) {
    zrJoinGameMessage join;
    EXPECT_EQ(join.Encoded(), (std::array<uint8_t, 252>{}));  // built all zero
    join.gameId = 12;
    join.userId = -7;
    // The field holds 64 units, so 80 characters are cut to 63 and a terminator. Its 128 bytes
    // start at 8, which puts the car setup at 136.
    SetFixedText(join.carName, WString(80, u'c'));
    join.carSetup = TunedSetup();
    const auto jb = join.Encoded();
    EXPECT_EQ(GetI32(&jb[0]), 12);
    EXPECT_EQ(GetI32(&jb[4]), -7);
    EXPECT_EQ(GetU16(&jb[8 + 2 * 62]), u'c');
    EXPECT_EQ(GetU16(&jb[8 + 2 * 63]), 0);  // 63 characters and the terminator
    EXPECT_EQ(GetI32(&jb[136]), 3);         // the car setup's skin
    zrJoinGameMessage j2;
    // One byte short is enough to be refused.
    EXPECT_FALSE(zrJoinGameMessage::Decode(jb.data(), 251, &j2));
    ASSERT_TRUE(zrJoinGameMessage::Decode(jb.data(), 252, &j2));
    EXPECT_EQ(j2.gameId, 12);
    EXPECT_EQ(GetFixedText(j2.carName), WString(63, u'c'));
    EXPECT_EQ(j2.carSetup, join.carSetup);

    zrCreateGameMessage create;
    create.gameId = 4;
    SetFixedText(create.missionPath, u"Scripts\\RaceDemo.zrScript");
    create.slots[0].value = 66;
    SetFixedText(create.slots[0].address, u"127.0.0.1");
    create.slots[7].carSetup = TunedSetup();
    const std::vector<uint8_t> cb = create.Encoded();
    // 136 bytes of head and 8 slots of 504 make 136 + 4032 = 4168. A slot's car setup is at 388,
    // the last 116 bytes of its 504.
    ASSERT_EQ(cb.size(), 4168u);
    EXPECT_EQ(GetI32(&cb[136]), 66);
    EXPECT_EQ(GetU16(&cb[140]), u'1');
    EXPECT_EQ(GetI32(&cb[136 + 7 * 504 + 388]), 3);
    zrCreateGameMessage c2;
    ASSERT_TRUE(zrCreateGameMessage::Decode(cb.data(), 4168, &c2));
    EXPECT_EQ(GetFixedText(c2.missionPath), u"Scripts\\RaceDemo.zrScript");
    EXPECT_EQ(GetFixedText(c2.slots[0].address), u"127.0.0.1");
    EXPECT_EQ(c2.slots[7].carSetup, create.slots[7].carSetup);

    zrAddPlayerMessage add;
    SetFixedText(add.name, u"Ann");
    add.slot = 5;
    add.computerDriven = 1;
    const auto ab = add.Encoded();
    EXPECT_EQ(GetI32(&ab[128]), 5);
    EXPECT_EQ(ab[132], 1);
    zrAddPlayerMessage a2;
    ASSERT_TRUE(zrAddPlayerMessage::Decode(ab.data(), 136, &a2));
    EXPECT_EQ(GetFixedText(a2.name), u"Ann");
    EXPECT_EQ(a2.slot, 5);

    zrConfirmMessage confirm;
    confirm.clientId = 0x01020304;
    // The lowest byte goes first, so 0x01020304 starts with 4.
    EXPECT_EQ(confirm.Encoded()[0], 4);
    zrConfirmMessage c3;
    ASSERT_TRUE(zrConfirmMessage::Decode(confirm.Encoded().data(), 4, &c3));
    EXPECT_EQ(c3.clientId, 0x01020304);

    // A refusal is its reason's byte alone.
    zrJoinRefusedMessage refused;
    const uint8_t reason = static_cast<uint8_t>(JoinRefusal::kBadToken);
    ASSERT_TRUE(zrJoinRefusedMessage::Decode(&reason, 1, &refused));
    EXPECT_EQ(refused.reason, 3);
    const uint8_t two[2] = {1, 0};
    EXPECT_FALSE(zrJoinRefusedMessage::Decode(two, 2, &refused));
    EXPECT_FALSE(zrJoinRefusedMessage::Decode(nullptr, 1, &refused));

    // A received text that fills its field without a terminator reads whole, and ends at the
    // field's end.
    std::array<uint8_t, 136> unterminated;
    // The bytes after the name field are 0x41 too, so a read past its 64 units would give a longer
    // text.
    unterminated.fill(0x41);
    ASSERT_TRUE(zrAddPlayerMessage::Decode(unterminated.data(), 136, &a2));
    EXPECT_EQ(GetFixedText(a2.name), WString(64, u'\x4141'));
}

TEST(SessionRecordsTest, ProgressIsTruncatedToAByte) {
    // The byte is progress times 255 with the fraction dropped: 0.999 gives 254.7 and so 254. Thus
    // 255 is kept for a participant who has fully loaded. Values outside 0 to 1 are clamped and
    // NaN becomes 0.
    const std::pair<float, uint8_t> cases[] = {{0.0f, 0},
                                               {0.999f, 254},
                                               {1.0f, 255},
                                               {0.5f, 127},
                                               {-1.0f, 0},
                                               {7.0f, 255},
                                               {std::numeric_limits<float>::quiet_NaN(), 0}};
    for (auto [progress, byte] : cases)
        EXPECT_EQ(zrProgressMessage::FromProgress(progress).progress, byte) << progress;
}

TEST(SessionRecordsTest, TheRushGhostReferenceNeverTravels) {
    zrRushCreatePlayer2 m;
    SetFixedText(m.name, u"Player 2");
    m.clientId = 9;
    m.slot = 2;
    m.computerDriven = 1;
    m.extra = 0xDEADBEEF;
    m.carSetup = TunedSetup();
    m.ghostReference = 0x12345678;  // whatever a sender holds there, 0 goes out
    const auto b = m.Encoded();
    // The reference takes the last 4 of the 264 bytes, and its place stays in the layout though it
    // goes out as 0.
    EXPECT_EQ(GetU32(&b[260]), 0u);
    EXPECT_EQ(GetU32(&b[140]), 0xDEADBEEFu);
    auto bytes = b;
    PutU32(&bytes[260], 0xCAFEF00D);  // and whatever comes in is ignored
    zrRushCreatePlayer2 r;
    ASSERT_TRUE(zrRushCreatePlayer2::Decode(bytes.data(), 264, &r));
    EXPECT_EQ(r.ghostReference, 0u);
    EXPECT_EQ(GetFixedText(r.name), u"Player 2");
    EXPECT_EQ(r.slot, 2);
    EXPECT_EQ(r.carSetup, m.carSetup);

    zrRushCreatePlayer1 one;
    // The car goes as a hash of its name, which keeps the message at 12 bytes.
    one.carNameHash = static_cast<int32_t>(HashWideString(u"Fast"));
    one.skin = 4;
    one.computerDriven = 1;
    const auto ob = one.Encoded();
    EXPECT_EQ(ob[8], 1);
    zrRushCreatePlayer1 o2;
    ASSERT_TRUE(zrRushCreatePlayer1::Decode(ob.data(), 12, &o2));
    EXPECT_EQ(o2.carNameHash, one.carNameHash);
    EXPECT_EQ(o2.skin, 4);
}

TEST(SessionRecordsTest, SessionMessagesAreListedInTheirDirectionsOnly) {
    NetAllowList list;
    EXPECT_TRUE(list.AddRows(SessionNetMessages(), kGameTable));
    EXPECT_TRUE(list.AddRows(SessionNetMessages(), kGameTable));  // a second start-up changes nothing
    struct Case {
        int32_t id;
        NetDirection direction;
        int32_t size;  // -1: not listed
        // A second size the same rule may accept; -1 means there is none.
        int32_t otherSize = -1;
    };
    // The disconnect message has no row in either direction, so the list does not admit one that
    // comes from a peer.
    const Case cases[] = {
        {msg::zrJoinGameMessage, NetDirection::kToServer, 252},
        {msg::zrJoinGameMessage, NetDirection::kToClient, -1},
        {msg::zrCreateGameMessage, NetDirection::kToServer, 4168},
        {msg::zrConfirmMessage, NetDirection::kToClient, 4},
        {msg::zrConfirmMessage, NetDirection::kToServer, -1},
        {msg::zrJoinRefusedMessage, NetDirection::kToClient, 1},
        {msg::zrJoinRefusedMessage, NetDirection::kToServer, -1},
        {msg::zrAddPlayerMessage, NetDirection::kToClient, 136},
        {msg::zrAddPlayerMessage, NetDirection::kToServer, -1},
        {msg::zrProgressMessage, NetDirection::kToServer, 1},
        {msg::zrProgressMessage, NetDirection::kToClient, 1, 4},  // also a server's cancel
        {msg::zrPingMessage, NetDirection::kToServer, 1},
        {msg::zrPingMessage, NetDirection::kToClient, 1},
        {msg::zrDisconnectMessage, NetDirection::kToServer, -1},
        {msg::zrDisconnectMessage, NetDirection::kToClient, -1},
    };
    for (const Case& c : cases) {
        const NetMessageRule* r = list.Find(c.direction, c.id);
        if (c.size < 0) {
            EXPECT_EQ(r, nullptr) << c.id;
            // There is no rule to look at, and going on would read through a null pointer.
            continue;
        }
        ASSERT_NE(r, nullptr) << c.id;
        std::vector<int32_t> sizes{c.size};
        if (c.otherSize >= 0) sizes.push_back(c.otherSize);
        EXPECT_EQ(r->sizes, sizes);
        EXPECT_EQ(r->target, NetTarget::kSession);
    }
}

}  // namespace
}  // namespace zr::test
