// The script-link node: the level change it asks for, the linked file it pre-caches (from Scripts or
// beside the mission, its roots triggered for the sender, its nodes pre-cached), the refusals of
// names, missing files and cycles, and its dump versions.
#include <gtest/gtest.h>

#include "core/base/file_system.h"
#include "mission/nodes/flow_nodes.h"
#include "game/game_context.h"
#include "mission/nodes/mission_loading.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/nodes/script_link.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

class ScriptLinkTest : public NodeFixture {
protected:
    // Links live in the game's session registry, where the game's mission reader reads.
    ScriptLinkTest() : session(*tg.context.GetRegistry()) {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        SetUpMissions();
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        session.SetNextId(0x10000);
    }
    ~ScriptLinkTest() override { Files().UnmountAll(); }

    // A mission file of the roots (and what they reach) of a scratch registry.
    void WriteMission(const std::string& name, EntityRegistry& scratch, const std::vector<int32_t>& roots) {
        const std::vector<uint8_t> bytes = DumpOf(scratch, roots);
        dir.Write(name, std::string(bytes.begin(), bytes.end()));
    }
    // A file of two text notes (the roots), each passing its triggers on to a count node.
    void WriteTwoRoots(const std::string& name) {
        CountingEntityRegistry scratch;
        auto* count = new zrCountTrigger;
        scratch.AddToSceneNewId(count);
        std::vector<int32_t> roots;
        for (int i = 0; i < 2; ++i) {
            auto* note = new zrTextNote;
            scratch.AddToSceneNewId(note);
            note->targets = {count->GetId()};
            roots.push_back(note->GetId());
        }
        WriteMission(name, scratch, roots);
    }
    // A file whose root is a link (clean old script clear) to another file.
    void WriteLinkTo(const std::string& name, const char16_t* linked) {
        CountingEntityRegistry scratch;
        auto* link = new zrScriptLink;
        scratch.AddToSceneNewId(link);
        link->scriptName = linked;
        link->cleanOldScript = 0;
        WriteMission(name, scratch, {link->GetId()});
    }
    zrScriptLink* AddLink(const char16_t* name, uint8_t clean) {
        auto* link = new zrScriptLink;
        EXPECT_TRUE(session.AddToSceneNewId(link));
        link->SetGame(tg.game.get());
        link->scriptName = name;
        link->cleanOldScript = clean;
        return link;
    }
    Recorder* SessionRecorder(const std::string& name) {
        auto* r = new Recorder(name, &journal);
        EXPECT_TRUE(session.AddToSceneNewId(r));
        return r;
    }
    void PreCache(Entity* node) { SendByte(node, msg::zrTriggerPreCache); }
    template <class T>
    int32_t CountOf() {
        int32_t n = 0;
        for (const auto& [id, e] : session.Entities())
            if (dynamic_cast<T*>(e)) ++n;
        return n;
    }

    TempDir dir;
    TestGame tg;
    EntityRegistry& session;
};

TEST_F(ScriptLinkTest, ALinkedFileIsReadAtPreCacheAndItsRootsGetTheSendersTrigger) {
    WriteTwoRoots("Scripts/Extra.zrScript");
    zrScriptLink* link = AddLink(u"Extra", 0);
    Recorder* own = SessionRecorder("own");
    link->targets = {own->GetId()};
    // Nothing is read before the pre-cache.
    EXPECT_EQ(CountOf<zrTextNote>(), 0);
    PreCache(link);
    ASSERT_EQ(link->linkedRoots.size(), 2u);
    EXPECT_EQ(CountOf<zrTextNote>(), 2);
    for (const auto& [id, e] : session.Entities())
        if (dynamic_cast<zrTextNote*>(e) || dynamic_cast<zrCountTrigger*>(e)) {
            // Mission ids, and the game of the link.
            EXPECT_GE(id, 0x10000u);
            EXPECT_LT(id, 0x20000u);
            EXPECT_EQ(static_cast<zrTrigger*>(e)->GetGame(), tg.game.get());
        }
    // A second pre-cache reads nothing more.
    PreCache(link);
    EXPECT_EQ(CountOf<zrTextNote>(), 2);

    // Both roots pass the trigger on for the link's sender; the link's own targets are not fired.
    std::vector<Recorder*> seen;
    for (int32_t root : link->linkedRoots) {
        auto* note = dynamic_cast<zrTextNote*>(session.FindById(static_cast<uint32_t>(root)));
        ASSERT_NE(note, nullptr);
        seen.push_back(SessionRecorder("root" + std::to_string(seen.size())));
        note->targets.push_back(seen.back()->GetId());
    }
    Trigger(link, 77);
    EXPECT_EQ(journal, (Journal{"root0 trigger 77", "root1 trigger 77"}));
    zrCountTrigger* count = nullptr;
    for (const auto& [id, e] : session.Entities())
        if (auto* c = dynamic_cast<zrCountTrigger*>(e)) count = c;
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count->count, 2);
    // Disabled: nothing.
    SendByte(link, msg::zrTriggerDisable);
    Trigger(link, 77);
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(ScriptLinkTest, AFileBesideTheMissionIsFoundWhenScriptsHasNone) {
    tg.game->SetMissionName(u"Missions\\Sub\\Main.zrScript");
    WriteTwoRoots("Missions/Sub/Side.zrScript");
    zrScriptLink* link = AddLink(u"Side", 0);
    PreCache(link);
    EXPECT_EQ(link->linkedRoots.size(), 2u);
    // Scripts wins when both have it.
    WriteTwoRoots("Scripts/Both.zrScript");
    CountingEntityRegistry scratch;
    auto* lone = new zrTextNote;
    scratch.AddToSceneNewId(lone);
    WriteMission("Missions/Sub/Both.zrScript", scratch, {lone->GetId()});
    EXPECT_EQ(zrScriptLink::FindLinkedFile(u"Both", tg.game->GetMissionName()), u"Scripts\\Both.zrScript");
    EXPECT_EQ(zrScriptLink::FindLinkedFile(u"Side", tg.game->GetMissionName()), u"Missions\\Sub\\Side.zrScript");
    EXPECT_EQ(zrScriptLink::FindLinkedFile(u"None", tg.game->GetMissionName()), u"");
}

TEST_F(ScriptLinkTest, TheLinkedNodesArePreCachedAndLinksGoOnDownTheChain) {
    WriteLinkTo("Scripts/First.zrScript", u"Second");
    WriteTwoRoots("Scripts/Second.zrScript");
    zrScriptLink* link = AddLink(u"First", 0);
    PreCache(link);
    ASSERT_EQ(link->linkedRoots.size(), 1u);
    auto* inner = dynamic_cast<zrScriptLink*>(session.FindById(static_cast<uint32_t>(link->linkedRoots[0])));
    ASSERT_NE(inner, nullptr);
    // The inner link had its pre-cache from the outer one, and knows the way it came.
    EXPECT_EQ(inner->linkedRoots.size(), 2u);
    EXPECT_EQ(inner->linkChain, std::vector<WString>{u"Scripts\\First.zrScript"});
    EXPECT_EQ(CountOf<zrTextNote>(), 2);
}

TEST_F(ScriptLinkTest, ACycleOfLinksOrALinkToTheMissionItselfIsNotReadAgain) {
    // First links Second, Second links First: each file is read once.
    WriteLinkTo("Scripts/First.zrScript", u"Second");
    WriteLinkTo("Scripts/Second.zrScript", u"First");
    zrScriptLink* link = AddLink(u"First", 0);
    PreCache(link);
    EXPECT_EQ(CountOf<zrScriptLink>(), 3);
    EXPECT_TRUE(log.Contains("Scripts\\First.zrScript is already linked"));
    // A file linking itself.
    WriteLinkTo("Scripts/Self.zrScript", u"Self");
    log.Clear();
    PreCache(AddLink(u"Self", 0));
    EXPECT_EQ(CountOf<zrScriptLink>(), 5);
    EXPECT_TRUE(log.Contains("Scripts\\Self.zrScript is already linked"));
    // The game's own mission file.
    WriteLinkTo("Scripts/Test.zrScript", u"Other");
    log.Clear();
    zrScriptLink* home = AddLink(u"Test", 0);
    PreCache(home);
    EXPECT_TRUE(home->linkedRoots.empty());
    EXPECT_TRUE(log.Contains("Scripts\\Test.zrScript is already linked"));
}

TEST_F(ScriptLinkTest, BadNamesAndMissingFilesLoadNothingAndSayWhy) {
    struct Case {
        const char16_t* name;
        const char* line;
    };
    for (const Case& c : {Case{u"..\\Secret", "is not the name of a mission file"},
                          Case{u"Sub\\Name", "is not the name of a mission file"},
                          Case{u"", "is not the name of a mission file"},
                          Case{u"Nowhere", "is neither in Scripts nor beside"}}) {
        SCOPED_TRACE(ToUtf8(c.name));
        log.Clear();
        zrScriptLink* link = AddLink(c.name, 0);
        PreCache(link);
        EXPECT_TRUE(link->linkedRoots.empty());
        int lines = 0;
        for (const std::string& l : log.Lines())
            if (l.find(c.line) != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1);
        // The trigger still passes: to no roots.
        Trigger(link, 1);
        EXPECT_TRUE(journal.empty());
    }
    // A file that is not a mission.
    dir.Write("Scripts/Text.zrScript", "no mission here");
    log.Clear();
    zrScriptLink* text = AddLink(u"Text", 0);
    PreCache(text);
    EXPECT_TRUE(text->linkedRoots.empty());
    EXPECT_TRUE(log.Contains("is not a serialisation dump"));
}

TEST_F(ScriptLinkTest, CleanOldScriptChangesTheLevelOnTheContextsNextUpdate) {
    zrScriptLink* link = AddLink(u"Next", 1);
    Recorder* own = SessionRecorder("own");
    link->targets = {own->GetId()};
    // The pre-cache reads nothing in this mode.
    WriteTwoRoots("Scripts/Next.zrScript");
    PreCache(link);
    EXPECT_TRUE(link->linkedRoots.empty());
    Trigger(link, 4);
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(log.Contains("Scripts\\Next.zrScript"));
    // The session starts the linked mission on its next update (without a mission reader, it only
    // says that it could not).
    const MissionReader reader = zrGameContext::GetMissionReader();
    zrGameContext::SetMissionReader(MissionReader());
    tg.context.Update(0.0f);
    EXPECT_TRUE(log.Contains("Failed loading Scripts\\Next.zrScript")) << ::testing::PrintToString(log.Lines());

    log.Clear();
    zrScriptLink* bad = AddLink(u"..\\Next", 1);
    Trigger(bad, 4);
    tg.context.Update(0.0f);
    EXPECT_TRUE(log.Contains("is not the name of a mission file"));
    EXPECT_FALSE(log.Contains("Failed loading"));
    zrGameContext::SetMissionReader(reader);
}

TEST_F(ScriptLinkTest, TheGamesPreCacheRoundReachesTheLinkedNodesItself) {
    // The link pre-cached by the game's round, as a level load does.
    WriteLinkTo("Scripts/First.zrScript", u"Second");
    WriteTwoRoots("Scripts/Second.zrScript");
    zrScriptLink* link = AddLink(u"First", 0);
    uint8_t unused = 0;
    tg.game->GetChannel(WorldGame::kPreCacheChannel).Send(msg::zrTriggerPreCache.Hash(), &unused, 1, 0);
    ASSERT_EQ(link->linkedRoots.size(), 1u);
    auto* inner = dynamic_cast<zrScriptLink*>(session.FindById(static_cast<uint32_t>(link->linkedRoots[0])));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->linkedRoots.size(), 2u);
}

TEST_F(ScriptLinkTest, WithoutAMissionReaderNothingIsLinked) {
    WriteTwoRoots("Scripts/Extra.zrScript");
    const MissionReader reader = zrGameContext::GetMissionReader();
    zrGameContext::SetMissionReader(MissionReader());
    zrScriptLink* link = AddLink(u"Extra", 0);
    PreCache(link);
    EXPECT_TRUE(link->linkedRoots.empty());
    EXPECT_TRUE(log.Contains("the game reads no missions"));
    zrGameContext::SetMissionReader(reader);
}

TEST_F(ScriptLinkTest, DumpsBeforeVersion48KeepCleanOldScript) {
    for (int32_t version : {47, 48}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = RawDump("zrScriptLink", version, [version](DumpWriter& w) {
            w.WriteString(u"Other");
            if (version >= 48) w.WriteByte(0);
            WriteEmptyBaseBlock(w);
        });
        auto* link = ReadOne<zrScriptLink>(registry, bytes);
        ASSERT_NE(link, nullptr);
        EXPECT_EQ(link->scriptName, u"Other");
        EXPECT_EQ(link->cleanOldScript, version >= 48 ? 0 : 1);
        if (version == 48) ExpectSameAfterReadAndSave(bytes, 48);
    }
}

}  // namespace
}  // namespace zr::test
