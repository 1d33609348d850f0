// Replay files: what the writer puts where, what the reader takes and what it refuses.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <limits>

#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "game/replay/replay_file.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Checks the replay writer and reader against each other and against fixed byte positions. The
// fixture's tests write through ReplayFileWriter into a temporary directory that is also mounted
// in Files(), so ReplayFileReader::ReadFile finds the result by name. The reader's own tests leave
// the writer out: ReplayBytes puts a file together field by field and parses it from a
// MemoryStream, which allows contents the writer refuses to produce. Both halves use the hashed
// message names below as the events' message ids. A session header has to come before the events,
// and what was written can be read only after it has reached the disk.
const int32_t kCarInput = IdentifierHash("zrCarInput");
const int32_t kAddCar = IdentifierHash("zrAddCarMessage");
const int32_t kDelCar = IdentifierHash("zrDelCarMessage");
const int32_t kKeyTrigger = IdentifierHash("zrKeyTriggerFire");

// The two records differ in the fields compared later, so a mix-up of their order would show.
// U+0141 in the first name has 0x41 as its low byte and would come back as a plain "A" if names
// were cut to 8 bits.
std::vector<ParticipantRecord> TwoParticipants() {
    std::vector<ParticipantRecord> list(2);
    list[0].name = u"Ann \u0141ucja";  // beyond 8 bits: names are UTF-16
    list[0].carName = u"Fast";
    list[0].carSetup = CarSetup(true);
    list[0].carSetup.skin = 2;
    list[0].reserved[3] = 7;
    list[0].slot = 0;
    list[1].name = u"Bot";
    list[1].carName = u"Heavy";
    list[1].slot = 4;
    list[1].computerDriven = 1;
    list[1].SetExtraFloat(0.5f);
    // Only a non-null pointer is needed, because the replay keeps a flag and not the recording.
    // The object behind it is an int, so it must not be used as a GhostRecording, and the deleter
    // casts back so that delete matches the new.
    list[1].ghost =
        std::shared_ptr<GhostRecording>(reinterpret_cast<GhostRecording*>(new int(1)),
                                        [](GhostRecording* g) { delete reinterpret_cast<int*>(g); });
    return list;
}

// Asks the operating system and not Files(), so it sees only what has left the writer's buffer. -1
// means there is no such file, which the tests must tell apart from 0, a file that exists but is
// still empty.
off_t DiskSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

class ReplayFileTest : public testing::Test {
protected:
    void SetUp() override {
        // Mounts are global state: one left by another test could answer for a file this test
        // expects to find in its own directory.
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
    }
    // Runs before dir_ is destroyed, so no mount outlives the directory it points to.
    void TearDown() override { Files().UnmountAll(); }

    // Raw bytes of a finished file, past the reader, for checks of exact offsets.
    std::vector<uint8_t> Bytes(const std::string& name) {
        const std::string s = dir_.Read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    TempDir dir_;
};

// The round trip: four events, one of each recordable message with its fixed payload size (4, 16,
// 8 and 1 bytes). Two of them share the time 0.5, since equal times are allowed and only going
// back is not.
TEST_F(ReplayFileTest, WrittenFilesReadBackWhole) {
    {
        ReplayFileWriter w(u"Replays\\2024-5-1 10-2-3-456.zrReplay", u"Scripts\\RaceDemo", false,
                           dir_.Path());
        ASSERT_TRUE(w.IsOpen());
        w.WriteRecorderId(0x20001);
        w.WriteSessionHeader(2, 3, TwoParticipants());
        const uint8_t input[4] = {1, 2, 3, 4};
        const uint8_t add[16] = {9};
        const uint8_t del[8] = {8};
        const uint8_t key[1] = {0};
        EXPECT_TRUE(w.WriteEvent(0.0f, 70000, kCarInput, input, 4, 0));
        EXPECT_TRUE(w.WriteEvent(0.5f, 70001, kAddCar, add, 16, 5));
        EXPECT_TRUE(w.WriteEvent(0.5f, 70001, kDelCar, del, 8, 0));
        EXPECT_TRUE(w.WriteEvent(1.25f, 65536, kKeyTrigger, key, 1, 0));
        EXPECT_TRUE(w.Finish(2.0f));
    }
    ReplayFileData d;
    // The writer's scope has ended by here, and Finish has already given the file its final name.
    ASSERT_TRUE(ReplayFileReader::ReadFile(u"Replays\\2024-5-1 10-2-3-456.zrReplay", &d));
    EXPECT_TRUE(d.loaded);
    EXPECT_EQ(d.version, 2);
    EXPECT_EQ(d.missionPath, u"Scripts\\RaceDemo");
    EXPECT_EQ(d.recorderId, 0x20001);
    EXPECT_EQ(d.lapCount, 2);
    EXPECT_EQ(d.raceKind, 3);
    ASSERT_EQ(d.participants.size(), 2u);
    const std::vector<ParticipantRecord> want = TwoParticipants();
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(d.participants[i].name, want[i].name);
        EXPECT_EQ(d.participants[i].carName, want[i].carName);
        EXPECT_EQ(d.participants[i].carSetup, want[i].carSetup);
        EXPECT_EQ(d.participants[i].slot, want[i].slot);
        EXPECT_EQ(d.participants[i].computerDriven, want[i].computerDriven);
        // The second participant's value was set as the float 0.5, so this compares the stored
        // field and not a number converted on the way.
        EXPECT_EQ(d.participants[i].extra, want[i].extra);
        EXPECT_FALSE(d.participants[i].ghost);  // recordings are not part of a replay
    }
    EXPECT_EQ(d.participants[0].reserved[3], 7);
    // One flag for each participant, in their order; the second one had a recording set when it
    // was written.
    EXPECT_EQ(d.ghostFlags, (std::vector<uint8_t>{0, 1}));
    ASSERT_EQ(d.events.size(), 4u);
    // An id above 65535 proves the field's width: 16 bits would bring 70000 back as 4464.
    EXPECT_EQ(d.events[0].entityId, 70000);
    EXPECT_EQ(d.events[0].payload, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(d.events[1].flag, 5);
    EXPECT_EQ(d.events[1].messageId, kAddCar);
    EXPECT_EQ(d.events[3].time, 1.25f);
    EXPECT_TRUE(d.hasEndTime);
    EXPECT_EQ(d.endTime, 2.0f);
}

TEST_F(ReplayFileTest, TheHeaderFieldsSitWhereTheFormatSays) {
    // A mission path of 10 characters puts the recorder id at 29 and the lap count at 33.
    {
        ReplayFileWriter w(u"a.zrReplay", u"Scripts\\Ab", false, dir_.Path());
        w.WriteRecorderId(1234);
        w.WriteSessionHeader(-1, 2, {});
        w.Finish(0.0f);
    }
    const std::vector<uint8_t> b = Bytes("a.zrReplay");
    ASSERT_EQ(b.size(), 45u + 4u);  // no event: header, mission, id, session header, end time
    // The offsets follow from the sizes: 3 bytes of signature, then four 32-bit numbers at 3, 7,
    // 11 and 15. The last is the mission's length, its 10 characters fill 19 to 28, and the
    // recorder id starts at 29.
    EXPECT_EQ(std::string(b.begin(), b.begin() + 3), "ZR2");
    EXPECT_EQ(GetI32(&b[3]), 0);
    EXPECT_EQ(GetI32(&b[7]), 6);
    EXPECT_EQ(GetI32(&b[11]), 2);
    EXPECT_EQ(GetI32(&b[15]), 10);
    EXPECT_EQ(GetI32(&b[29]), 1234);
    EXPECT_EQ(GetI32(&b[33]), -1);
    EXPECT_EQ(GetI32(&b[37]), 2);
    // The participant count is zero, so the end time follows directly at 45.
    EXPECT_EQ(GetI32(&b[41]), 0);
    EXPECT_EQ(GetF32(&b[45]), 0.0f);
}

TEST_F(ReplayFileTest, FinishingWithoutHeaderOrIdStillMakesAWholeFile) {
    {
        ReplayFileWriter w(u"b.zrReplay", u"M", false, dir_.Path());
        // Destroyed unfinished: finished with the last event's time.
    }
    ReplayFileData d;
    ASSERT_TRUE(ReplayFileReader::ReadFile(u"b.zrReplay", &d));
    // Values the writer fills in for calls that were not made: id 0, lap count -1 and no
    // participants. Without them the reader would meet a file that ends inside its header.
    EXPECT_EQ(d.recorderId, 0);
    EXPECT_EQ(d.lapCount, -1);
    EXPECT_TRUE(d.participants.empty());
    EXPECT_TRUE(d.hasEndTime);
}

// Refused events leave nothing in the file, and times that the reader would reject are replaced.
// Three of the six calls below succeed, which is the event count read back.
TEST_F(ReplayFileTest, TheWriterKeepsFilesReadable) {
    LogCapture log;
    {
        ReplayFileWriter w(u"c.zrReplay", u"M", false, dir_.Path());
        const uint8_t four[4] = {};
        EXPECT_FALSE(w.WriteEvent(0.0f, 1, kCarInput, four, 4, 0));  // before the session header
        w.WriteSessionHeader(1, 0, {});
        EXPECT_FALSE(w.WriteEvent(0.0f, 1, IdentifierHash("zrSomethingElse"), four, 4, 0));
        // A car input has 4 bytes; the reader refuses other lengths, so the writer must not let
        // them in.
        EXPECT_FALSE(w.WriteEvent(0.0f, 1, kCarInput, four, 3, 0));
        EXPECT_FALSE(w.WriteEvent(0.0f, 1, kCarInput, nullptr, 4, 0));
        // Sets the earliest time that later events can have. The 2.5 and the NaN after it are both
        // written as 3.0, and so is the infinite end time given to Finish.
        EXPECT_TRUE(w.WriteEvent(3.0f, 1, kCarInput, four, 4, 0));
        EXPECT_TRUE(w.WriteEvent(2.5f, 1, kCarInput, four, 4, 0));  // written at 3.0
        EXPECT_TRUE(w.WriteEvent(std::numeric_limits<float>::quiet_NaN(), 1, kCarInput, four, 4, 0));
        w.Finish(std::numeric_limits<float>::infinity());
    }
    EXPECT_TRUE(log.Contains("not a recorded message"));
    ReplayFileData d;
    ASSERT_TRUE(ReplayFileReader::ReadFile(u"c.zrReplay", &d));
    ASSERT_EQ(d.events.size(), 3u);
    for (const ReplayEvent& e : d.events)
        EXPECT_EQ(e.time, 3.0f);
    EXPECT_EQ(d.endTime, 3.0f);
}

// Two writers ask for a name that is already taken. While a replay is being written its data sits
// in a .tmp file beside the final name, so a half-written replay does not show up as a finished
// one.
TEST_F(ReplayFileTest, FilesAppearUnderAUniqueNameOnlyWhenFinished) {
    dir_.Write("Replays/r.zrReplay", "someone else's replay");
    ReplayFileWriter a(u"Replays\\r.zrReplay", u"M", false, dir_.Path());
    ReplayFileWriter b(u"Replays\\r.zrReplay", u"M", false, dir_.Path());
    EXPECT_EQ(a.GetFileName(), u"Replays\\r_2.zrReplay");
    // b gets _3 although r_2.zrReplay does not exist yet: the unfinished writer a already holds
    // that name.
    EXPECT_EQ(b.GetFileName(), u"Replays\\r_3.zrReplay");
    a.WriteSessionHeader(1, 0, {});
    EXPECT_GE(DiskSize(dir_.File("Replays/r_2.zrReplay.tmp")), 0);
    EXPECT_EQ(DiskSize(dir_.File("Replays/r_2.zrReplay")), -1);
    // Something takes the name meanwhile: the replay goes to the next free one.
    dir_.Write("Replays/r_2.zrReplay", "late");
    EXPECT_TRUE(a.Finish(1.0f));
    // _2 has just been taken and _3 is held by b, so a moves on to _4. GetFileName therefore has
    // to be asked again after Finish.
    EXPECT_EQ(a.GetFileName(), u"Replays\\r_4.zrReplay");
    EXPECT_EQ(dir_.Read("Replays/r_2.zrReplay"), "late");
    EXPECT_EQ(DiskSize(dir_.File("Replays/r_2.zrReplay.tmp")), -1);
    EXPECT_TRUE(b.Finish(1.0f));
    EXPECT_EQ(dir_.Read("Replays/r.zrReplay"), "someone else's replay");
    ReplayFileData d;
    EXPECT_TRUE(ReplayFileReader::ReadFile(u"Replays\\r_4.zrReplay", &d));
    EXPECT_TRUE(ReplayFileReader::ReadFile(u"Replays\\r_3.zrReplay", &d));
}

TEST_F(ReplayFileTest, AutoFlushHandsEveryEventToTheFileAtOnce) {
    for (bool autoFlush : {false, true}) {
        SCOPED_TRACE(autoFlush);
        const std::string name = autoFlush ? "on.zrReplay" : "off.zrReplay";
        ReplayFileWriter w(WidenString(name), u"M", autoFlush, dir_.Path());
        w.WriteSessionHeader(1, 0, {});
        const uint8_t four[4] = {};
        w.WriteEvent(0.0f, 1, kCarInput, four, 4, 0);
        // Taken while the writer is still open, because closing it would write the waiting bytes
        // in both modes.
        const off_t size = DiskSize(dir_.File(name + ".tmp"));
        if (autoFlush)
            EXPECT_EQ(size, 20 + 4 + 12 + 24);  // header and mission, id, session header, one event
        else
            EXPECT_EQ(size, 0);
        w.WriteEvent(0.1f, 1, kCarInput, four, 4, 0);
        // An explicit Flush brings both modes to the same size: 36 bytes before the events and two
        // events of 24, which are 20 bytes of header and 4 of payload.
        EXPECT_TRUE(w.Flush());
        EXPECT_EQ(DiskSize(dir_.File(name + ".tmp")), 20 + 4 + 12 + 48);
    }
    // Takes the setting out again when the test ends, so that later tests see the default, which
    // the first check below expects to be off.
    struct Restore {
        ~Restore() { ConfigStore().Remove(u"ReplayAutoFlush"); }
    } restore;
    EXPECT_FALSE(ReplayAutoFlushSetting());
    ConfigStore().Set(u"ReplayAutoFlush", u"1");
    EXPECT_TRUE(ReplayAutoFlushSetting());
    ConfigStore().Set(u"ReplayAutoFlush", u"0");
    EXPECT_FALSE(ReplayAutoFlushSetting());
}

// What an abrupt stop loses: without auto flush, events reach the file at the latest with the
// first event 0.4 s of race time after the last hand-over, and not before, however many there are.
TEST_F(ReplayFileTest, EventsReachTheFileEveryFewTenthsOfASecondOfRaceTime) {
    ReplayFileWriter w(u"r.zrReplay", u"M", false, dir_.Path());
    w.WriteSessionHeader(1, 0, {});
    const std::string tmp = dir_.File("r.zrReplay.tmp");
    const uint8_t four[4] = {};
    int32_t written = 0;
    // Two cars' events at steps of 1/200 s, 24 bytes each.
    auto writeUntil = [&](int32_t step) {
        // `written` keeps its value between calls, so a case adds only the steps after the
        // previous one. A failed ASSERT leaves just this lambda, not the test.
        for (; written < step; ++written)
            for (int32_t car = 0; car < 2; ++car)
                ASSERT_TRUE(w.WriteEvent(static_cast<float>(written) / 200.0f, 10 + car, kCarInput, four, 4, 0));
    };
    struct Case {
        int32_t untilStep;    // events written up to this step (exclusive)
        // Odd from 161 on, because the first car's event at the due time triggers the hand-over
        // and the second car's event of the same step waits for the next one: 80 steps of 2 events
        // plus 1 make 161.
        size_t eventsOnDisk;  // events in the file on disk afterwards
    };
    const Case cases[] = {
        {80, 0},     // 0 .. 0.395 s: 160 events wait
        {81, 161},   // the first event at 0.4 s hands over everything, itself included
        {160, 161},  // up to 0.795 s
        {161, 321},  // 0.8 s
        {241, 481},  // 1.2 s
    };
    for (const Case& c : cases) {
        writeUntil(c.untilStep);
        ReplayFileData d;
        // Before the first hand-over even the header is still in the buffer, so there is nothing
        // the reader could accept.
        if (c.eventsOnDisk == 0) {
            EXPECT_EQ(DiskSize(tmp), 0) << c.untilStep;
            continue;
        }
        // Reads the .tmp file while the writer has it open. A hand-over ends on a whole event, so
        // the reader takes the file and merely finds no end time.
        ASSERT_TRUE(ReplayFileReader::ReadFile(u"r.zrReplay.tmp", &d)) << c.untilStep;
        EXPECT_EQ(d.events.size(), c.eventsOnDisk) << c.untilStep;
        EXPECT_FALSE(d.hasEndTime);
    }
    // Many events to a step: far more than 4 KiB wait for the next hand-over.
    const off_t before = DiskSize(tmp);
    for (int32_t i = 0; i < 1000; ++i)
        w.WriteEvent(1.21f, 10, kCarInput, four, 4, 0);
    // 1000 events are 24000 bytes, yet nothing moves: race time counts, not the amount waiting,
    // and 1.21 is only 0.01 s after the hand-over.
    EXPECT_EQ(DiskSize(tmp), before);
    // Due because 0.4 s have passed since the hand-over at 1.2 s; the time of the latest event,
    // 1.21, does not count.
    w.WriteEvent(1.6f, 10, kCarInput, four, 4, 0);
    EXPECT_EQ(DiskSize(tmp), before + (1 + 1000 + 1) * 24);  // the second car's at 1.2 s, the 1000, this one
    // A normal end loses nothing.
    w.WriteEvent(1.7f, 10, kCarInput, four, 4, 0);
    ASSERT_TRUE(w.Finish(1.8f));
    ReplayFileData d;
    ASSERT_TRUE(ReplayFileReader::ReadFile(u"r.zrReplay", &d));
    // 241 steps of two cars make 482; the other 1002 are the 1000 at 1.21 and the ones at 1.6 and
    // 1.7.
    EXPECT_EQ(d.events.size(), 482u + 1002u);
    EXPECT_TRUE(d.hasEndTime);
}

// A replay made byte by byte, for the reader's cases.
class ReplayBytes {
public:
    // Writes everything up to the race kind. The caller has to go on with the participant count,
    // then that many participants, then the events and, if wanted, a single Float as the end time.
    ReplayBytes(int32_t kind = 6, int32_t version = 2, const std::string& mission = "Scripts\\Demo")
        : version_(version) {
        Raw("ZR2");
        Int(0);
        Int(kind);
        Int(version);
        Text8(mission);
        Int(99);  // recorder id
        Int(3);   // laps
        Int(0);   // race kind
    }
    void Int(int32_t v) {
        uint8_t b[4];
        PutI32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Float(float v) {
        uint8_t b[4];
        PutF32(b, v);
        bytes.insert(bytes.end(), b, b + 4);
    }
    void Raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
    void Text8(const std::string& s) {
        Int(static_cast<int32_t>(s.size()));
        Raw(s);
    }
    // The name's length counts UTF-16 units, not bytes, and each unit goes low byte first; the car
    // name is 8-bit text. With empty names a version 2 participant takes 146 bytes.
    void Participant(const std::u16string& name, CarSetup setup = CarSetup(false)) {
        Int(static_cast<int32_t>(name.size()));
        for (char16_t c : name) {
            bytes.push_back(static_cast<uint8_t>(c));
            bytes.push_back(static_cast<uint8_t>(c >> 8));
        }
        Text8("Fast");
        uint8_t block[128] = {};
        setup.Encode(block);
        bytes.insert(bytes.end(), block, block + 128);
        Int(1);
        bytes.push_back(5);  // computer-driven, any non-zero
        if (version_ > 1) bytes.push_back(1);
        Int(42);
    }
    // `length` is the number of payload bytes really added and `declared` the number claimed in
    // the header, so the two can be made to disagree. INT32_MIN stands for "the same", which
    // leaves -4 free for a test.
    void Event(float time, int32_t message, int32_t length, int32_t declared = INT32_MIN) {
        Float(time);
        Int(1000);
        Int(message);
        Int(0);
        Int(declared == INT32_MIN ? length : declared);
        bytes.insert(bytes.end(), static_cast<size_t>(length), 0xEE);
    }
    ReplayFileData Read() {
        // The tests look for this name in the log, to see that a complaint tells which file it is
        // about.
        MemoryStream s(u"Replays\\test.zrReplay", bytes);
        ReplayFileData d;
        ok = ReplayFileReader::Read(s, &d);
        return d;
    }
    std::vector<uint8_t> bytes;
    // The reader's answer to the last Read, kept here because Read itself returns the data.
    bool ok = false;

private:
    // Decides whether Participant writes the ghost flag, which version 1 does not have.
    int32_t version_;
};

TEST(ReplayReaderTest, VersionOneHasNoGhostFlagAndEndTimesFillIn) {
    ReplayBytes v1(6, 1);
    v1.Int(1);
    v1.Participant(u"Ann");
    v1.Event(0.5f, kCarInput, 4);
    v1.Event(0.5f, kKeyTrigger, 1);
    // Four bytes left after the last event are the end time; an event header would need 20.
    v1.Float(9.0f);
    ReplayFileData d = v1.Read();
    ASSERT_TRUE(v1.ok);
    EXPECT_EQ(d.version, 1);
    EXPECT_EQ(d.participants[0].name, u"Ann");
    // The file holds 5 here: the reader turns any non-zero byte into 1.
    EXPECT_EQ(d.participants[0].computerDriven, 1);
    EXPECT_EQ(d.participants[0].extra, 42u);
    // Version 1 stores no flag, but the list still gets an entry for the participant, so it can be
    // indexed like the participants.
    EXPECT_EQ(d.ghostFlags, std::vector<uint8_t>{0});
    EXPECT_EQ(d.events.size(), 2u);
    EXPECT_EQ(d.endTime, 9.0f);

    // Without end time: 5 seconds after the last event; without events either: 0.
    ReplayBytes open;
    open.Int(0);
    open.Event(1.5f, kCarInput, 4);
    d = open.Read();
    ASSERT_TRUE(open.ok);
    EXPECT_FALSE(d.hasEndTime);
    EXPECT_EQ(d.endTime, 6.5f);
    ReplayBytes empty;
    empty.Int(0);
    d = empty.Read();
    ASSERT_TRUE(empty.ok);
    EXPECT_EQ(d.endTime, 0.0f);
    EXPECT_TRUE(d.events.empty());
}

// A bad setup alone does not cost the whole replay: the reader puts in the default, logs it and
// carries on, unlike the damage in the next test.
TEST(ReplayReaderTest, ANonFiniteCarSetupBecomesTheDefault) {
    ReplayBytes r;
    r.Int(1);
    CarSetup bad(false);
    bad.condition = std::numeric_limits<float>::infinity();
    r.Participant(u"Ann", bad);
    r.Float(1.0f);
    LogCapture log;
    ReplayFileData d = r.Read();
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(d.participants[0].carSetup, CarSetup(false));
    EXPECT_TRUE(log.Contains("test.zrReplay"));
}

TEST(ReplayReaderTest, DamagedFilesGiveAnEmptyResultAndALogLine) {
    struct Case {
        const char* name;
        std::function<void(ReplayBytes&)> build;
        // The defaults describe a good file, so a case names only what it spoils. Where the header
        // is the bad part, a participant count of 0 completes the rest.
        int32_t kind = 6;
        int32_t version = 2;
        std::string mission = "Scripts\\Demo";
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<Case> cases = {
        {"another kind", [](ReplayBytes& r) { r.Int(0); }, 5},
        {"version 3", [](ReplayBytes& r) { r.Int(0); }, 6, 3},
        {"version 0", [](ReplayBytes& r) { r.Int(0); }, 6, 0},
        {"absolute mission path", [](ReplayBytes& r) { r.Int(0); }, 6, 2, "\\etc\\passwd"},
        {"mission path up the tree", [](ReplayBytes& r) { r.Int(0); }, 6, 2, "..\\..\\x"},
        {"mission path with a drive", [](ReplayBytes& r) { r.Int(0); }, 6, 2, "C:x"},
        {"empty mission path", [](ReplayBytes& r) { r.Int(0); }, 6, 2, ""},
        {"participant count beyond the file", [](ReplayBytes& r) { r.Int(1000); }},
        {"negative participant count", [](ReplayBytes& r) { r.Int(-1); }},
        {"participant cut short",
         [](ReplayBytes& r) {
             // The second participant gets 4 + 2 + 140 = 146 bytes, as many as one with empty
             // names needs, so the file's size alone does not give it away. Its 3-character name
             // uses 6 of them, and the data runs out after the slot.
             r.Int(2);
             r.Participant(u"Ann");
             r.Int(3);
             r.Raw("Bo");
             r.bytes.resize(r.bytes.size() + 140);
         }},
        {"name longer than the file",
         [](ReplayBytes& r) {
             r.Int(1);
             // 0x40000000 characters are 2^31 bytes, one more than a signed 32-bit number holds.
             // The 150 bytes added below would be enough for the rest of a participant with empty
             // names.
             r.Int(0x40000000);
             r.bytes.resize(r.bytes.size() + 150);
         }},
        {"message never recorded",
         [](ReplayBytes& r) {
             r.Int(0);
             r.Event(0.0f, IdentifierHash("zrTriggerMessage"), 4);
         }},
        {"car input of 5 bytes",
         [](ReplayBytes& r) {
             r.Int(0);
             r.Event(0.0f, kCarInput, 5);
         }},
        {"traffic removal of 16 bytes",
         [](ReplayBytes& r) {
             r.Int(0);
             // 16 bytes is right for kAddCar but not for kDelCar, so the length has to be checked
             // per message.
             r.Event(0.0f, kDelCar, 16);
         }},
        {"time not a number",
         [nan](ReplayBytes& r) {
             r.Int(0);
             r.Event(nan, kCarInput, 4);
         }},
        {"negative time",
         [](ReplayBytes& r) {
             r.Int(0);
             r.Event(-1.0f, kCarInput, 4);
         }},
        {"time going back",
         [](ReplayBytes& r) {
             r.Int(0);
             r.Event(2.0f, kCarInput, 4);
             r.Event(1.0f, kCarInput, 4);
         }},
        {"negative payload length",
         [](ReplayBytes& r) {
             r.Int(0);
             r.Event(0.0f, kCarInput, 4, -4);
         }},
        {"payload beyond the end",
         [](ReplayBytes& r) {
             r.Int(0);
             // 16 is the proper length for this message, so only the end of the file, 8 bytes too
             // early, can give it away.
             r.Event(0.0f, kAddCar, 8, 16);
         }},
        {"event header cut short",
         [](ReplayBytes& r) {
             r.Int(0);
             r.Event(0.0f, kCarInput, 4);
             // Eight bytes remain after the good event: too many for an end time, too few for an
             // event header.
             r.Float(1.0f);
             r.Int(1000);
         }},
        {"end time not a number",
         [nan](ReplayBytes& r) {
             r.Int(0);
             r.Float(nan);
         }},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayBytes r(c.kind, c.version, c.mission);
        c.build(r);
        // Created after the file is built, so it catches just what the reader logs.
        LogCapture log;
        const ReplayFileData d = r.Read();
        EXPECT_FALSE(r.ok);
        EXPECT_FALSE(d.loaded);
        // Holds also where a good event came before the damage, as with the time going back: the
        // reader hands out no partial result.
        EXPECT_TRUE(d.events.empty());
        EXPECT_TRUE(d.participants.empty());
        EXPECT_TRUE(d.missionPath.empty());
        EXPECT_EQ(d.endTime, 0.0f);
        EXPECT_TRUE(log.Contains("test.zrReplay"));
    }
    // Short and foreign files, and names nobody has.
    for (std::string bytes :
         {std::string("ZR2\0\0\0\0\6\0", 9), std::string("ZR3 and more bytes than nine")}) {
        // The first string needs its explicit length because it contains zero bytes; it stops 2
        // bytes into the kind. The second is long enough but has the wrong signature.
        MemoryStream s(u"short", std::vector<uint8_t>(bytes.begin(), bytes.end()));
        ReplayFileData d;
        EXPECT_FALSE(ReplayFileReader::Read(s, &d));
    }
    // With nothing mounted the name cannot be found, so ReadFile has to answer false and log the
    // name.
    Files().UnmountAll();
    ReplayFileData d;
    LogCapture log;
    EXPECT_FALSE(ReplayFileReader::ReadFile(u"Replays\\none.zrReplay", &d));
    EXPECT_TRUE(log.Contains("none.zrReplay"));
}

}  // namespace
}  // namespace zr::test
