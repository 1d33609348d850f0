// The node class registry, the start node's dump versions and behaviour, the probe read of a
// mission and the game's mission reader.
#include <gtest/gtest.h>

#include "core/base/file_system.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/nodes/start_trigger.h"
#include "mission/nodes/volume_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// Stands for the screen image node of the start pause.
class zrScreenImage : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrScreenImage)
public:
    // The journal is borrowed and has to outlive the node. Binding the handler here is what makes
    // the node answer a trigger.
    explicit zrScreenImage(Journal* journal) : journal_(journal) {
        ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTrigger);
    }
    // Writes no sender id, unlike the recorder's lines.
    void OnTrigger() { journal_->push_back("image trigger"); }

private:
    Journal* journal_;
};

// The fields of a start node as a test writes them.
struct StartFields {
    // The values differ from what a start node holds by itself, for example 4 against 2 for aiMode
    // and 0 against 1 for playOnce. A field that was not read therefore shows.
    uint8_t pause = 1;
    uint8_t allow = 1;
    int32_t name = 101;
    int32_t description = 102;
    // Kept as narrow text and widened when the record is written.
    const char* internal = "Internal";
    const char* image = "Image";
    const char* world = "Maps\\Other.ZRW";
    const char* loading = "Menu\\Other?.ZRT";
    uint8_t multiplay = 1;
    int32_t respect = 7;
    int32_t money = 8000;
    int32_t contacts = 3;
    int32_t aiMode = 4;
    uint8_t playOnce = 0;
};

// A start node's record as a dump of the version stores it (no targets).
std::vector<uint8_t> StartDump(int32_t version, const StartFields& f = StartFields(), int32_t teamCount = 1) {
    // The fields stand in stream order, which is not the order in which versions added them: the
    // pause byte of version 20 comes before the block of version 13, and the strings of 36 and 40
    // come before the teams of 18. The lambda holds copies of the fields.
    return RawDump("zrStartTrigger", version, [=](DumpWriter& w) {
        if (version >= 20) w.WriteByte(f.pause);
        if (version >= 13) {
            w.WriteByte(f.allow);
            w.WriteInt(f.name);
            w.WriteInt(f.description);
            w.WriteString(MakeWideString(f.internal));
            w.WriteString(MakeWideString(f.image));
        }
        if (version >= 36) w.WriteString(MakeWideString(f.world));
        if (version >= 40) w.WriteString(MakeWideString(f.loading));
        if (version >= 18) {
            w.WriteByte(f.multiplay);
            // The count is written as given, but a team follows only when it is 1. Another count
            // gives a record that promises teams it does not hold, which the probe's test uses.
            w.WriteInt(teamCount);
            if (teamCount == 1) {
                // Team 2 with the value 55, then the number of its cars and their two names.
                w.WriteInt(2);
                w.WriteInt(55);
                w.WriteInt(2);
                w.WriteString(u"Swift");
                w.WriteString(u"Hauler");
            }
        }
        if (version >= 25) {
            w.WriteInt(f.respect);
            w.WriteInt(f.money);
            w.WriteInt(f.contacts);
        }
        if (version >= 27) w.WriteInt(f.aiMode);
        if (version >= 31) w.WriteByte(f.playOnce);
        // Four pairs of car and colour. Only the pair at index 1 names a car, while the colour is
        // the index itself, so the position of each pair can be checked.
        if (version >= 33)
            for (int i = 0; i < 4; ++i) {
                w.WriteString(i == 1 ? u"Swift" : u"");
                w.WriteInt(i);
            }
        const EditorBox box{1, 2, 3, 4};
        w.WriteBytes(&box, sizeof(box));
        w.WriteInt(0);
    });
}

class LoadingTest : public NodeFixture {
protected:
    // Leaves the scratch directory as the only mount, so a file a test did not write is really
    // missing. The start settings are shared by the whole process and are put back to their
    // defaults; dir is already built when this body runs.
    LoadingTest() {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        PublishGameStartSettings(GameStartSettings());
    }
    // Unmounts while dir still exists, since members are destroyed after this body, and leaves
    // default settings to the next test.
    ~LoadingTest() override {
        Files().UnmountAll();
        PublishGameStartSettings(GameStartSettings());
    }
    void WriteFile(const std::string& name, const std::vector<uint8_t>& bytes) {
        // Built from the iterators, so zero bytes inside a dump are kept and do not end the text.
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A start node whose targets are a count and a time node, in that order, in the scratch registry.
    struct StartCountTime {
        zrStartTrigger* start;
        zrCountTrigger* count;
        zrTimeTrigger* time;
    };
    static StartCountTime AddStartCountTime(CountingEntityRegistry& scratch) {
        StartCountTime nodes{new zrStartTrigger, new zrCountTrigger, new zrTimeTrigger};
        scratch.AddToSceneNewId(nodes.start);
        scratch.AddToSceneNewId(nodes.count);
        scratch.AddToSceneNewId(nodes.time);
        // The ids exist only once the nodes are in the registry, so the targets are set last.
        // Their order is also the order in which the nodes follow the start node in the file.
        nodes.start->targets = {nodes.count->GetId(), nodes.time->GetId()};
        return nodes;
    }
    // Writes the mission of the start node as whole, and cut six bytes short (inside its last
    // node) as cut.
    void WriteWholeAndCut(CountingEntityRegistry& scratch, zrStartTrigger* start, const std::string& whole,
                          const std::string& cut) {
        const std::vector<uint8_t> bytes = DumpOf(scratch, {start->GetId()});
        WriteFile(whole, bytes);
        // The time node is the last one written, so six bytes less cut into it while the start and
        // the count node stay complete.
        WriteFile(cut, std::vector<uint8_t>(bytes.begin(), bytes.end() - 6));
    }
    // Counts lines, not occurrences: a line that holds the text twice counts once.
    int32_t LogLinesWith(const std::string& text) {
        int32_t n = 0;
        for (const std::string& l : log.Lines())
            if (l.find(text) != std::string::npos) ++n;
        return n;
    }

    TempDir dir;
};

TEST_F(LoadingTest, TheRegistryHoldsItsEntriesInOrderOnce) {
    NodeClassRegistry::Fill();
    // The second call must add nothing; the 70 entries below would otherwise be doubled.
    NodeClassRegistry::Fill();
    const std::vector<NodeClassEntry> entries = NodeClassRegistry::Entries();
    ASSERT_EQ(entries.size(), 70u);
    struct Row {
        size_t index;  // from 1
        const char* name;
        bool hasFactory;
    };
    // A sample of the entries, not in order of index. A false marks an entry that is known by name
    // but has no factory at this point.
    const Row rows[] = {
        {1, "zrCreateAIDriver", false}, {6, "zrCreateSound", true},       {9, "zrResetTrigger", true},
        {10, "zrEnableTrigger", true},
        {13, "zrDummyTrigger", true},   {15, "zrVolumeTrigger", true},    {22, "zrStartTrigger", true},
        {23, "zrEnterEvent", true},     {24, "zrLeaveEvent", true},       {27, "zrScreenImage", true},
        {2, "zrCreateCamera", true},    {32, "zrShowModel", true},        {33, "zrScriptLink", true},
        {34, "zrScriptClean", true},    {35, "zrTimeScalar", true},       {39, "zrTextNote", true},
        {64, "zrCreatePostEffect", true}, {55, "zrBuildingTrigger", true},
        {28, "zrTriggerTarget", true},  {31, "zrHUDLink", true},          {38, "zrCompareTrigger", true},
        {42, "zrPlayMusic", true},      {43, "zrLoadSky", true},          {50, "zrCheckpoint", false},
        {63, "zrGlobalLighting", true},      {61, "zrCreateSpotLight", true},
        {62, "zrSpotLight", true},      {65, "zrPlayerCarTrigger", true}, {66, "zrCreateFastLight", true},
        // After the 66: the nodes the mission editor writes (their factories from the drivers', the
        // entities' and the AI libraries).
        {67, "zrNearEvent", true},      {68, "zrCreateCharacterAI", false}, {69, "zrModifyCharacter", false},
        {70, "zrCreateChopperAI", false},
    };
    for (const Row& r : rows) {
        // The rows count from 1 and the vector from 0.
        const NodeClassEntry& e = entries[r.index - 1];
        EXPECT_STREQ(e.registeredAs, r.name) << r.index;
        // The id is the hash of the registered name, so the name alone decides which records an
        // entry answers to.
        EXPECT_EQ(e.classId, IdentifierHash(r.name)) << r.name;
        EXPECT_EQ(e.factory != nullptr, r.hasFactory) << r.name;
    }
    int32_t withFactory = 0;
    for (const NodeClassEntry& e : entries)
        if (e.factory) {
            ++withFactory;
            // Each factory makes its entry's class; a dump naming the spot light itself holds the
            // node that creates it.
            std::unique_ptr<Entity> made(e.factory->Create());
            // Create hands over a new object, which the unique_ptr frees at the end of each round.
            ASSERT_NE(made, nullptr);
            const bool spot = std::string(e.registeredAs) == "zrSpotLight";
            // The entry zrSpotLight is the one exception to the rule that the made object's type
            // id equals the entry's class id: it has the type id of zrCreateSpotLight.
            EXPECT_EQ(made->GetTypeId(), spot ? IdentifierHash("zrCreateSpotLight") : e.classId) << e.registeredAs;
        }
    EXPECT_EQ(withFactory, 39);
    // The near event reads as itself.
    NodeFactory* near = NodeClassRegistry::FindFactory(zrNearEvent::ClassTypeId().Hash());
    ASSERT_NE(near, nullptr);
    std::unique_ptr<Entity> made(near->Create());
    EXPECT_NE(dynamic_cast<zrNearEvent*>(made.get()), nullptr);
}

TEST_F(LoadingTest, HigherLibrariesProvideTheFactoriesOfTheirEntries) {
    // Stands for a class of a higher library that has two entries (as the spot-light node has).
    static bool provided = false;
    // A provided factory stays for the life of the process. The static flag keeps a repeated run
    // of this test from providing it again, which would be refused.
    if (!provided) {
        EXPECT_TRUE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrMPScoreMenu"));
        EXPECT_TRUE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrMPAction"));
        provided = true;
    }
    // The first factory stays in place; a second one is refused and the refusal is logged.
    EXPECT_FALSE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrMPAction"));
    EXPECT_TRUE(log.Contains("has a factory already"));
    // The light nodes have theirs from the start.
    EXPECT_FALSE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrSpotLight"));
    // This name is refused because a factory can only be given to an entry that exists, while the
    // other names here fail because theirs have one already.
    EXPECT_FALSE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrNoSuchNode"));
    EXPECT_FALSE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrStartTrigger"));
    EXPECT_FALSE(NodeClassRegistry::ProvideClass<zrDummyTrigger>("zrTimeScalar"));

    // Five zeros are the four values of the editor box and an empty target list, all that a node
    // without fields of its own needs.
    const std::vector<uint8_t> bytes = RawDump("zrMPAction", 50, [](DumpWriter& w) {
        for (int i = 0; i < 5; ++i)
            w.WriteInt(0);
    });
    // The record bears the id of zrMPAction but gives the class that was provided for it.
    EXPECT_NE(ReadOne<zrDummyTrigger>(registry, bytes), nullptr);
}

TEST_F(LoadingTest, AClassWithoutAFactoryReadsAsUnknown) {
    // Different reasons, one result: zrNoSuchNode is not an entry at all, while
    // zrCreateCharacterAI is entry 68 and merely lacks a factory.
    for (const char* name : {"zrNoSuchNode", "zrCreateCar", "zrCreateCharacterAI"}) {
        log.Clear();
        const std::vector<uint8_t> bytes = RawDump(name, 50, [](DumpWriter& w) { w.WriteInt(0); });
        // Starts as true, so the false checked below must have been set by the read.
        bool complete = true;
        std::vector<int32_t> roots = ReadDump(registry, bytes, true, nullptr, &complete);
        EXPECT_FALSE(complete) << name;
        ASSERT_EQ(roots.size(), 1u);
        // The unknown root keeps its place in the list as id 0, so the number of roots still
        // matches the file.
        EXPECT_EQ(roots[0], 0);
        EXPECT_TRUE(log.Contains("Unknown ClassID")) << name;
    }
}

TEST_F(LoadingTest, StartNodeVersions) {
    const StartFields f;
    struct Case {
        int32_t version;
        const char* what;
    };
    // 39, 35, 19 and 12 each lie just under a threshold (40, 36, 20 and 13). The thresholds 25,
    // 27, 31 and 33 are crossed together between 35 and 19, and so is 20.
    for (const Case c : {Case{50, "all fields"}, Case{39, "no loading image"}, Case{35, "no world"},
                         Case{19, "no pause byte"}, Case{13, "texts"}, Case{12, "nothing of its own"}}) {
        SCOPED_TRACE(c.what);
        CountingEntityRegistry r;
        auto* start = ReadOne<zrStartTrigger>(r, StartDump(c.version));
        ASSERT_NE(start, nullptr);
        const int32_t v = c.version;
        EXPECT_EQ(start->pauseOnStart, v >= 20 ? 1 : 0);
        EXPECT_EQ(start->allowStart, v >= 13 ? 1 : 0);
        EXPECT_EQ(start->nameText, v >= 13 ? 101 : 0);
        EXPECT_EQ(start->descriptionText, v >= 13 ? 102 : 0);
        EXPECT_EQ(start->internalName, v >= 13 ? u"Internal" : u"");
        // Where the record lacks a string the node's default path must remain, and not an empty
        // one.
        EXPECT_EQ(start->worldFile, v >= 36 ? u"Maps\\Other.ZRW" : u"Maps\\World.ZRW");
        EXPECT_EQ(start->loadingImage, v >= 40 ? u"Menu\\Other?.ZRT" : u"Menu\\Loading?.ZRT");
        EXPECT_EQ(start->multiplay, v >= 18 ? 1 : 0);
        // Stops here on a wrong size, because the next block uses the first team.
        ASSERT_EQ(start->teams.size(), v >= 18 ? 1u : 0u);
        if (v >= 18) {
            EXPECT_EQ(start->teams[0].team, 2);
            EXPECT_EQ(start->teams[0].value, 55);
            EXPECT_EQ(start->teams[0].cars, (std::vector<WString>{u"Swift", u"Hauler"}));
        }
        EXPECT_EQ(start->respect, v >= 25 ? 7 : 0);
        EXPECT_EQ(start->money, v >= 25 ? 8000 : 0);
        EXPECT_EQ(start->contacts, v >= 25 ? 3 : 0);
        // The value a node has by itself is 2 for aiMode and 1 for playOnce, neither of them zero,
        // so an old record must leave these members untouched.
        EXPECT_EQ(start->aiMode, v >= 27 ? 4 : 2);
        EXPECT_EQ(start->playOnce, v >= 31 ? 0 : 1);
        EXPECT_EQ(start->forcedCars[1].car, v >= 33 ? u"Swift" : u"");
        EXPECT_EQ(start->forcedCars[3].colour, v >= 33 ? 3 : 0);
        EXPECT_EQ(start->editorBox.right, 3);  // the base block follows in every version

        // Saving writes every field: what a version-50 dump of the same values holds.
        if (v == 50) {
            ExpectSameAfterReadAndSave(StartDump(50));
        } else {
            // An old record cannot be compared with its own save, which holds more fields. Instead
            // the save is read into another registry and saved again, and both saves must be equal
            // byte for byte.
            CountingEntityRegistry again;
            std::vector<int32_t> roots = ReadDump(again, DumpOf(r, {start->GetId()}));
            // With no roots, at() throws instead of reading past the end.
            auto* reread = dynamic_cast<zrStartTrigger*>(again.FindById(static_cast<uint32_t>(roots.at(0))));
            ASSERT_NE(reread, nullptr);
            EXPECT_EQ(reread->worldFile, start->worldFile);
            EXPECT_EQ(reread->aiMode, start->aiMode);
            EXPECT_EQ(reread->playOnce, start->playOnce);
            EXPECT_EQ(DumpOf(again, roots), DumpOf(r, {start->GetId()}));
        }
    }
}

TEST_F(LoadingTest, StartNodeStringsWidenEveryByte) {
    CountingEntityRegistry r;
    auto* start = ReadOne<zrStartTrigger>(r,
                                          RawDump("zrStartTrigger", 50,
                                                  [](DumpWriter& w) {
                                                      // Follows the order of StartDump for version 50, but
                                                      // ends after the forced cars: there is no editor box
                                                      // and no target count.
                                                      w.WriteByte(0);
                                                      w.WriteByte(0);
                                                      w.WriteInt(0);
                                                      w.WriteInt(0);
                                                      // The characters E9 and FF lie above ASCII. Each
                                                      // must come back as the same single character,
                                                      // neither sign-extended nor taken as part of a
                                                      // longer sequence.
                                                      w.WriteString(u"Caf\u00e9\u00ff");
                                                      w.WriteString(u"");
                                                      w.WriteString(u"Maps\\W\u00f6rld.ZRW");
                                                      w.WriteString(u"Menu\\Loading?.ZRT");
                                                      w.WriteByte(0);  // multiplay
                                                      for (int i = 0; i < 5; ++i)
                                                          w.WriteInt(0);  // teams, respect, money, contacts, AI mode
                                                      w.WriteByte(1);  // play once
                                                      for (int i = 0; i < 4; ++i) {
                                                          w.WriteString(u"");
                                                          w.WriteInt(0);
                                                      }
                                                  }),
                                          false);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->internalName, u"Caf\u00e9\u00ff");
    EXPECT_EQ(start->worldFile, u"Maps\\W\u00f6rld.ZRW");
}

TEST_F(LoadingTest, TheProbePublishesTheStartSettingsAndKeepsNothing) {
    // A start node linked to fifty nodes of a class without factory: the probe reads the root only.
    CountingEntityRegistry scratch;
    // The scratch registry only serves to produce the file; the probe is given nothing but the
    // file's path.
    auto* start = new zrStartTrigger;
    scratch.AddToSceneNewId(start);
    start->worldFile = u"Maps\\Probe.ZRW";
    start->loadingImage = u"Menu\\Probe?.ZRT";
    start->nameText = 12;
    start->respect = 13;
    start->money = 14;
    start->contacts = 99;
    for (int i = 0; i < 50; ++i) {
        // Writes a body of one zero under the class name zrCreateCar, for which there is no
        // factory, so any attempt to read it leaves a line in the log.
        auto* car = new RawNode("zrCreateCar", [](DumpWriter& w) { w.WriteInt(0); });
        scratch.AddToSceneNewId(car);
        start->targets.push_back(car->GetId());
    }
    WriteFile("Scripts/Probe.zrScript", DumpOf(scratch, {start->GetId()}));

    GameStartSettings out;
    EXPECT_TRUE(LoadMission(u"Scripts\\Probe.zrScript", &out));
    // The missing line is the proof that the probe stopped at the root and never came to the fifty
    // cars.
    EXPECT_FALSE(log.Contains("Unknown ClassID"));
    // The settings handed to the caller and the published ones must both hold the start node's
    // values.
    for (const GameStartSettings& s : {out, GetGameStartSettings()}) {
        EXPECT_EQ(s.worldFile, u"Maps\\Probe.ZRW");
        EXPECT_EQ(s.loadingImage, u"Menu\\Probe?.ZRT");
        EXPECT_EQ(s.nameText, 12);
        EXPECT_EQ(s.respect, 13);
        EXPECT_EQ(s.money, 14);
    }
    // The full read meets the nodes it has no class for.
    CountingEntityRegistry full;
    // The counter-check: the same dump read in full does log the unknown class, so the silence of
    // the probe was not due to the file.
    ReadDump(full, DumpOf(scratch, {start->GetId()}));
    EXPECT_TRUE(log.Contains("Unknown ClassID"));
}

TEST_F(LoadingTest, TheProbeRefusesWhatIsNotAReadableMission) {
    WriteFile("Scripts/Good.zrScript", StartDump(50));
    const std::vector<uint8_t> good = StartDump(50);
    // The first 40 bytes only, so the file begins like a good one and ends inside the record.
    WriteFile("Scripts/Truncated.zrScript", std::vector<uint8_t>(good.begin(), good.begin() + 40));
    dir.Write("Scripts/Text.zrScript", "This is not a mission at all, just some text.\r\n");
    std::vector<uint8_t> kind3 = good;
    // Changes a single byte near the start of an otherwise good file. That is enough for it to be
    // refused as no dump at all, rather than as a damaged one.
    kind3[7] = 3;
    WriteFile("Scripts/Kind3.zrScript", kind3);
    // Claims 2147483632 teams and holds none. The read has to end as damaged when the data runs
    // out, whatever the count promised.
    WriteFile("Scripts/Teams.zrScript", StartDump(50, StartFields(), 0x7FFFFFF0));

    struct Case {
        const char16_t* file;
        bool result;
        const char* line;  // logged once
    };
    // A null line means that the log is not checked: the good file and the missing one.
    const Case cases[] = {
        {u"Scripts\\Good.zrScript", true, nullptr},
        {u"Scripts\\Missing.zrScript", false, nullptr},
        {u"Scripts\\Text.zrScript", false, "is not a serialisation dump"},
        {u"Scripts\\Kind3.zrScript", false, "is not a serialisation dump"},
        {u"Scripts\\Truncated.zrScript", false, "is damaged"},
        {u"Scripts\\Teams.zrScript", false, "is damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.file));
        log.Clear();
        PublishGameStartSettings(GameStartSettings());
        GameStartSettings out;
        // No file holds -5, so finding it afterwards shows that a refused read left the caller's
        // settings alone. A good read replaces it with the 8000 of the record.
        out.money = -5;
        EXPECT_EQ(LoadMission(c.file, &out), c.result);
        if (c.line) {
            EXPECT_EQ(LogLinesWith(c.line), 1);
        }
        EXPECT_EQ(out.money, c.result ? 8000 : -5);
    }
    // A root that is not a start node publishes nothing.
    CountingEntityRegistry scratch;
    auto* dummy = new zrDummyTrigger;
    scratch.AddToSceneNewId(dummy);
    WriteFile("Scripts/Dummy.zrScript", DumpOf(scratch, {dummy->GetId()}));
    GameStartSettings out;
    out.money = -5;
    // True means that the file could be read, not that settings were found: out keeps its -5. A
    // caller that needs settings has to allow for this.
    EXPECT_TRUE(LoadMission(u"Scripts\\Dummy.zrScript", &out));
    EXPECT_EQ(out.money, -5);
}

TEST_F(LoadingTest, TheStartNodeFiresInAGameAndHoldsItsScreenImages) {
    TestServices services;
    SetMissionServices(&services);
    TestGame tg;
    auto* start = Add(new zrStartTrigger);
    auto* image = Add(new zrScreenImage(&journal));
    auto* count = Add(new zrCountTrigger);
    // The last target is 0, which names no node; it must neither be fired nor be passed to the
    // pause.
    start->targets = {image->GetId(), count->GetId(), 0};
    start->pauseOnStart = 1;
    start->worldFile = u"Maps\\Started.ZRW";

    // Without a game (the probe) it publishes and fires nothing.
    Trigger(start, 3);
    // Publishing does not depend on a game, whereas firing the targets and pausing do.
    EXPECT_EQ(GetGameStartSettings().worldFile, u"Maps\\Started.ZRW");
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(services.pauses, 0);

    start->SetGame(tg.game.get());
    SendByte(start, msg::zrTriggerDisable);  // the start node does not test its flag
    Trigger(start, 3);
    // The journal shows the image alone because the count node writes no line; its own counter is
    // checked next.
    EXPECT_EQ(journal, Journal{"image trigger"});
    EXPECT_EQ(count->count, 1);
    EXPECT_EQ(services.pauses, 1);
    // Of the three targets only the image is handed to the pause. The count node is fired but not
    // held.
    EXPECT_EQ(services.pauseNodes, std::vector<int32_t>{image->GetId()});
    start->pauseOnStart = 0;
    Trigger(start, 3);
    // Still 1 from the trigger before: with the flag cleared the start node asks for no further
    // pause.
    EXPECT_EQ(services.pauses, 1);
}

TEST_F(LoadingTest, TheStartNodeDarkensTheScreenWhileThePauseFades) {
    TestServices services;
    SetMissionServices(&services);
    auto* start = Add(new zrStartTrigger);
    zrRender darkening(nullptr, 29);
    // Drawing needs two things at once, a fade above zero and layer 29. The right layer is tried
    // first without a fade, then the fade with layer 30, and only the third message has both.
    services.fade = 0.0f;
    start->HandleMessage(msg::zrRender.Hash(), &darkening, sizeof(darkening), 0);
    EXPECT_TRUE(services.calls.empty());
    services.fade = 1.0f;
    zrRender other(nullptr, 30);
    start->HandleMessage(msg::zrRender.Hash(), &other, sizeof(other), 0);
    EXPECT_TRUE(services.calls.empty());
    start->HandleMessage(msg::zrRender.Hash(), &darkening, sizeof(darkening), 0);
    // At a full fade the black fill has an alpha of 0.5, so the picture stays half visible. The
    // virtual size is set before the fill, and the reset after it ends its effect for later
    // drawing.
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"virtual 800x600", "fill 0,0,800,600,0,0,0,0.5", "reset"}));
}

TEST_F(LoadingTest, TheGameReaderProbesAndReadsWithTheGame) {
    CountingEntityRegistry scratch;
    zrStartTrigger* start = AddStartCountTime(scratch).start;
    start->worldFile = u"Maps\\Read.ZRW";
    start->loadingImage = u"Menu\\Read?.ZRT";
    WriteWholeAndCut(scratch, start, "Scripts/Read.zrScript", "Scripts/Cut.zrScript");

    // The phase is left at its default, which only probes: it gives the world file and the picture
    // pattern and needs neither a context nor a game.
    MissionRead pre;
    pre.missionFile = u"Scripts\\Read.zrScript";
    ASSERT_TRUE(ReadMissionForGame(pre));
    EXPECT_EQ(pre.worldFile, u"Maps\\Read.ZRW");
    EXPECT_EQ(pre.picturePattern, u"Menu\\Read?.ZRT");

    TestGame tg;
    EntityRegistry* session = tg.context.GetRegistry();
    // Makes the new ids predictable. The nodes are numbered in file order, so the start node
    // becomes 10000, the count node 10001 and the time node 10002, all hexadecimal.
    session->SetNextId(0x10000);
    MissionRead read;
    read.phase = MissionRead::kRead;
    read.context = &tg.context;
    read.game = tg.game.get();
    read.missionFile = u"Scripts\\Read.zrScript";
    ASSERT_TRUE(ReadMissionForGame(read));
    ASSERT_EQ(read.roots, std::vector<int32_t>{0x10000});
    auto* readStart = dynamic_cast<zrStartTrigger*>(session->FindById(0x10000));
    ASSERT_NE(readStart, nullptr);
    // Nodes that were read belong to the game given in the request, without a separate SetGame.
    EXPECT_EQ(readStart->GetGame(), tg.game.get());
    // The targets hold the session's ids: the read has translated the numbers used in the file.
    EXPECT_EQ(readStart->targets, (std::vector<int32_t>{0x10001, 0x10002}));
    EXPECT_NE(dynamic_cast<zrCountTrigger*>(session->FindById(0x10001)), nullptr);
    EXPECT_NE(dynamic_cast<zrTimeTrigger*>(session->FindById(0x10002)), nullptr);

    // A damaged mission is not started.
    read.missionFile = u"Scripts\\Cut.zrScript";
    // A leftover root, so that the empty list below shows that a failed read clears it. A caller
    // thus cannot start a node from an earlier mission.
    read.roots = {1};
    EXPECT_FALSE(ReadMissionForGame(read));
    EXPECT_TRUE(read.roots.empty());
    EXPECT_TRUE(log.Contains("is damaged"));
    pre.missionFile = u"Scripts\\Missing.zrScript";
    EXPECT_FALSE(ReadMissionForGame(pre));
}

TEST_F(LoadingTest, ALevelLoadReadsAndStartsTheMission) {
    CountingEntityRegistry scratch;
    auto* start = new zrStartTrigger;
    scratch.AddToSceneNewId(start);
    auto* count = new zrCountTrigger;
    scratch.AddToSceneNewId(count);
    start->targets = {count->GetId()};
    WriteFile("Scripts/Level.zrScript", DumpOf(scratch, {start->GetId()}));

    // The reader is a setting of the class, shared by all contexts. It is put back to an empty one
    // at the end, after the context in the inner block is gone.
    zrGameContext::SetMissionReader(&ReadMissionForGame);
    {
        zrGameContext context;
        context.StartGame(u"Scripts\\Level.zrScript", false, true);
        ASSERT_NE(context.GetGameProcess(), nullptr);
        // The session numbers its nodes from hexadecimal 10000 here too, so the count node, second
        // in the file, has 10001.
        auto* readCount = dynamic_cast<zrCountTrigger*>(context.GetRegistry()->FindById(0x10001));
        ASSERT_NE(readCount, nullptr);
        // A count of 1 shows that the load also triggered the start node, which passed the trigger
        // on; reading alone would leave 0.
        EXPECT_EQ(readCount->count, 1);
        EXPECT_EQ(readCount->GetGame(), context.GetGameProcess());
        // The same context is used again, so this load fails while a game is already there.
        context.StartGame(u"Scripts\\Missing.zrScript", false, true);
        EXPECT_TRUE(log.Contains("Failed loading Scripts\\Missing.zrScript"));
    }
    zrGameContext::SetMissionReader(MissionReader());
}

// What the maker is told when a mission cannot be played: the node the read stopped in, by class
// and place in the file, and what was wrong; the game's load hands the sentence to the program and
// keeps no game running for it.
TEST_F(LoadingTest, AMissionThatCannotBeReadSaysWhichNodeAndWhy) {
    CountingEntityRegistry scratch;
    const StartCountTime nodes = AddStartCountTime(scratch);
    WriteWholeAndCut(scratch, nodes.start, "Scripts/Whole.zrScript", "Scripts/Half.zrScript");
    auto* stranger = new RawNode("zrNoSuchNode", [](DumpWriter& w) { w.WriteInt(0); });
    scratch.AddToSceneNewId(stranger);
    // Set only after the whole and the cut mission are written, because those two need the time
    // node as the last target.
    nodes.start->targets = {nodes.count->GetId(), stranger->GetId()};
    WriteFile("Scripts/Stranger.zrScript", DumpOf(scratch, {nodes.start->GetId()}));
    dir.Write("Scripts/Garbage.zrScript", "\x01\x02 not a mission, some bytes a disk left behind\r\n");

    struct Case {
        const char16_t* file;
        std::vector<std::string> said;  // what the sentence holds
    };
    // For the unknown class the sentence names the start node, whose target it is, as the 1st
    // node, and gives the stranger by its class id only. For the cut file it names the time node,
    // the 3rd after the start and the count node.
    const Case cases[] = {
        {u"Scripts\\Half.zrScript", {"the node zrTimeTrigger (the 3rd node of the file)", "cut short"}},
        {u"Scripts\\Stranger.zrScript",
         {"the node zrStartTrigger (the 1st node of the file)", "a class the game does not know",
          "class id " + std::to_string(IdentifierHash("zrNoSuchNode"))}},
        {u"Scripts\\Garbage.zrScript", {"is not a mission", "not a serialisation dump"}},
        {u"Scripts\\Nowhere.zrScript", {"no such mission file"}},
    };
    std::vector<std::pair<WString, WString>> told;
    zrGameContext::SetMissionReader(&ReadMissionForGame);
    // The hook holds a reference to told, so it has to be cleared before this test returns.
    zrGameContext::SetLoadFailedHook(
        [&told](const WString& file, const WString& problem) { told.emplace_back(file, problem); });
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.file));
        told.clear();
        // A new context for each case, so that a failure noted by one load cannot pass for the
        // next one's.
        zrGameContext context;
        context.StartGame(c.file, false, true);
        EXPECT_TRUE(context.LoadFailed());
        // Each failed load is reported exactly once.
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].first, c.file);
        const std::string problem = ToUtf8(told[0].second);
        // Searching backwards from position 0 can only match at the very start, so this checks
        // that the sentence begins with the file's name.
        EXPECT_EQ(problem.rfind(ToUtf8(c.file) + " cannot be played: ", 0), 0u) << problem;
        for (const std::string& part : c.said)
            EXPECT_NE(problem.find(part), std::string::npos) << problem;
        // The context keeps the same sentence that went to the hook, so a menu opened later can
        // still ask for it.
        EXPECT_EQ(ToUtf8(context.GetLoadProblem()), problem);
        // The log says it as well.
        EXPECT_TRUE(log.Contains("Failed loading " + ToUtf8(c.file) + ": "));
        // What the failed load left goes once the menus have the screen; the session is empty.
        context.DropFailedGame();
        // The drop removes the game process but keeps a registry, and the id the root would have
        // had, 10000 hexadecimal, finds nothing in it.
        EXPECT_EQ(context.GetGameProcess(), nullptr);
        ASSERT_NE(context.GetRegistry(), nullptr);
        EXPECT_EQ(context.GetRegistry()->FindById(0x10000), nullptr);
    }
    // A whole mission fails nothing, and tells nobody.
    told.clear();
    {
        zrGameContext context;
        context.StartGame(u"Scripts\\Whole.zrScript", false, true);
        EXPECT_FALSE(context.LoadFailed());
        EXPECT_NE(context.GetGameProcess(), nullptr);
        context.DropFailedGame();
        // Dropping applies to failed loads only: after a good one the call leaves the running game
        // alone.
        EXPECT_NE(context.GetGameProcess(), nullptr);
    }
    EXPECT_TRUE(told.empty());
    // The hook and the reader outlive every context, so both are put back for the tests that
    // follow.
    zrGameContext::SetLoadFailedHook(nullptr);
    zrGameContext::SetMissionReader(MissionReader());
}

}  // namespace
}  // namespace zr::test
