// The replay recorder and player inside a session: the recorder made by the level load, its file,
// finishing into a player, event delivery by the world step, seeking and looping.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/base/byte_order.h"
#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/objects/step_messages.h"
#include "game/game_root.h"
#include "game/replay/replay_player.h"
#include "game/replay/replay_recorder.h"
#include "tests/game/game_fixtures.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

// Drives recording and playback through a real zrGameRoot and checks what reaches the disk and the
// mission. The fixture mounts the test's replay directory and registers a mission whose read puts
// an InputTaker in the scene and keeps its id. StartGame has to come first, as it yields both the
// recorder and that id; Record then writes events addressed to the id. FinishRecording turns the
// recording into a player, whose Dispatch or Seek sends the events back to the InputTaker, which
// notes them in delivered.
TypeId kCarInput{"zrCarInput"};

// A mission object that notes the replay time of every car input it gets.
class InputTaker : public Entity {
    ZR_ENTITY_ROOT_CLASS(InputTaker)
public:
    InputTaker(zrGameContext* context, std::vector<std::pair<float, int32_t>>* log) : context_(context), log_(log) {
        ZR_HANDLE_MESSAGE(kCarInput, OnInput);
        ZR_HANDLE_MESSAGE(msg::zrGameReset, OnReset);
    }
    void OnInput(void* payload, int32_t size) {
        ASSERT_EQ(size, 4);
        // Without a player the time is noted as -1, which a replay time clamped at 0 can't equal,
        // so a stray delivery during recording shows up.
        zrReplay* player = context_->GetReplayPlayer();
        log_->push_back({player ? player->GetCurrentTime() : -1.0f, GetI32(static_cast<uint8_t*>(payload))});
    }
    // Each mission read adds a new taker, so the old one goes at the reset; a restart would
    // otherwise leave two objects writing to one list.
    void OnReset(void*) { DestroyEntity(); }

private:
    zrGameContext* context_;
    std::vector<std::pair<float, int32_t>>* log_;
};

class ReplaySessionTest : public ::testing::Test {
protected:
    ReplaySessionTest() {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(missions.replays.Path()));
        ConfigStore().Remove(u"ReplayAutoFlush");
        ConfigStore().Remove(u"INTPause");
        StepRate() = kDefaultStepRate;
        TestMissions::Mission m;
        // Runs at each mission read, the restart of a backward seek included. AddToSceneNewId
        // gives the object its id, so GetId has to come after it.
        m.read = [this](zrGameContext& c, GameMLP&) {
            auto* o = new InputTaker(&c, &delivered);
            c.GetRegistry()->AddToSceneNewId(o);
            takerId = o->GetId();
            return std::vector<int32_t>{};
        };
        missions.missions[u"Scripts\\A1"] = m;
        root->lapCount = 2;
        root->raceKind = -1;
        root->participants.emplace_back();
        root->participants.back().name = u"Driver";
    }
    ~ReplaySessionTest() override {
        // The root goes while its file system is still mounted, and before the list and missions
        // that its objects use.
        root.reset();
        Files().UnmountAll();
    }

    // Reads past the mounted file systems, from the disk itself, with the game's backslashes
    // turned into slashes. A file that can't be opened gives an empty vector, not an error.
    std::vector<uint8_t> ReadDisk(const WString& name) {
        std::string path = missions.replays.Path() + "/" + ToUtf8(name);
        for (char& ch : path)
            if (ch == '\\') ch = '/';
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Needs a running recording: takerId is the address the player will deliver to, and both it
    // and the recorder come from StartGame.
    void Record(float time, int32_t value) {
        uint8_t bytes[4];
        PutI32(bytes, value);
        root->GetReplayRecorder()->WriteEvent(time, takerId, kCarInput.Hash(), bytes, 4, 0);
    }

    LogCapture log{3};
    TestMissions missions;
    std::vector<std::pair<float, int32_t>> delivered;
    int32_t takerId = 0;
    std::unique_ptr<zrGameRoot> root = std::make_unique<zrGameRoot>();
};

TEST_F(ReplaySessionTest, TheLevelLoadRecordsAndFinishingWritesTheWholeFile) {
    root->StartGame(u"Scripts\\A1", true, true);
    zrReplayRecorder* recorder = root->GetReplayRecorder();
    ASSERT_NE(recorder, nullptr);
    EXPECT_EQ(recorder->GetOwner(), root->GetRegistry());
    EXPECT_EQ(takerId, 0x10000);
    const WString name = recorder->GetFileName();
    EXPECT_EQ(name.rfind(u"Replays\\", 0), 0u);

    // A restart of the same world keeps the recorder.
    root->StartGame(u"Scripts\\A1", true, true);
    EXPECT_EQ(root->GetReplayRecorder(), recorder);

    zrReplay* player = recorder->FinishRecording();
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(root->GetReplayRecorder(), nullptr);
    EXPECT_EQ(root->GetReplayPlayer(), player);
    EXPECT_TRUE(player->IsLoaded());
    EXPECT_EQ(player->GetMissionPath(), u"Scripts\\A1");

    const std::vector<uint8_t> bytes = ReadDisk(name);
    ASSERT_GE(bytes.size(), 41u);
    EXPECT_EQ(bytes[0], 'Z');
    EXPECT_EQ(GetI32(&bytes[7]), 6);
    EXPECT_EQ(GetI32(&bytes[11]), 2);
    // Ten is also the length of Scripts\A1, and 15 + 4 + 10 = 29 is the next offset read: a
    // mission path of another length would move the fields below.
    EXPECT_EQ(GetI32(&bytes[15]), 10);
    EXPECT_EQ(GetI32(&bytes[29]), 3);  // the recorder's id: the first of a new session registry
    EXPECT_EQ(GetI32(&bytes[33]), 2);  // lap count
    EXPECT_EQ(GetI32(&bytes[37]), -1);
    EXPECT_EQ(GetI32(&bytes[41]), 1);  // one participant
}

// A game left before its end (Leave race) keeps no replay: the recording in the making goes, and
// nothing is named. A race's recorder writes to "Replays", a mission's to "Replays\\Missions".
TEST_F(ReplaySessionTest, ALeftGameKeepsNoReplayAndEachShelfHasItsFolder) {
    root->StartGame(u"Scripts\\A1", true, true);
    zrReplayRecorder* recorder = root->GetReplayRecorder();
    ASSERT_NE(recorder, nullptr);
    const WString name = recorder->GetFileName();
    EXPECT_EQ(name.rfind(u"Replays\\2", 0), 0u) << ToUtf8(name);
    Record(0.5f, 7);
    const std::string disk = missions.replays.File("Replays/" + ToUtf8(name.substr(8)));
    EXPECT_TRUE(std::filesystem::exists(disk + ".tmp"));
    root->DiscardReplay();
    EXPECT_EQ(root->GetReplayRecorder(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(disk + ".tmp"));
    EXPECT_FALSE(std::filesystem::exists(disk));
    EXPECT_TRUE(log.Contains("is not kept"));
    // Nothing more to drop; the game goes on without a recorder.
    root->DiscardReplay();
    root->StopReplay();
    EXPECT_FALSE(std::filesystem::exists(disk));

    root->replayShelf = zrGameContext::ReplayShelf::kMissions;
    // The shelf is set before the start because the load picks the recorder's file name. The same
    // world is running, but with the earlier recorder dropped a new one is made.
    root->StartGame(u"Scripts\\A1", true, true);
    ASSERT_NE(root->GetReplayRecorder(), nullptr);
    const WString mission = root->GetReplayRecorder()->GetFileName();
    EXPECT_EQ(mission.rfind(u"Replays\\Missions\\2", 0), 0u) << ToUtf8(mission);
    root->StopReplay();
    EXPECT_TRUE(std::filesystem::exists(missions.replays.File("Replays/Missions/" + ToUtf8(mission.substr(17)))));
}

// Each shelf keeps its newest ReplayKeep replays (with the one about to be made): the oldest of
// its own folder go, the other shelf's stay whatever their age.
TEST_F(ReplaySessionTest, EachShelfKeepsItsNewestReplays) {
    ConfigStore().Set(u"ReplayKeep", u"3");
    const auto now = std::filesystem::file_time_type::clock::now();
    // Sets the age by hand, since files written one after another could carry nearly the same time
    // and leave the oldest in doubt.
    auto plant = [&](const std::string& name, int hoursAgo) {
        missions.replays.Write(name, "replay");
        std::filesystem::last_write_time(missions.replays.File(name), now - std::chrono::hours(hoursAgo));
    };
    plant("Replays/race old.zrReplay", 30);
    plant("Replays/race new.zrReplay", 20);
    for (int i = 0; i < 5; ++i) plant("Replays/Missions/mission " + std::to_string(i) + ".zrReplay", 5 - i);
    plant("Replays/Missions/notes.txt", 40);
    auto left = [&](const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(missions.replays.File(folder)))
            if (e.is_regular_file()) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // A keep count of 3 leaves 3 - 1 = 2 replays, with a place for the next recording: missions 0,
    // 1 and 2 go.
    zrGameContext::PruneOldReplays(missions.replays.Path(), zrGameContext::ReplayShelf::kMissions);
    EXPECT_EQ(left("Replays/Missions"),
              (std::vector<std::string>{"mission 3.zrReplay", "mission 4.zrReplay", "notes.txt"}));
    EXPECT_EQ(left("Replays"), (std::vector<std::string>{"race new.zrReplay", "race old.zrReplay"}));
    zrGameContext::PruneOldReplays(missions.replays.Path(), zrGameContext::ReplayShelf::kRaces);
    EXPECT_EQ(left("Replays"), (std::vector<std::string>{"race new.zrReplay", "race old.zrReplay"}))
        << "two and the next make three";
    ConfigStore().Set(u"ReplayKeep", u"2");
    zrGameContext::PruneOldReplays(missions.replays.Path(), zrGameContext::ReplayShelf::kRaces);
    EXPECT_EQ(left("Replays"), (std::vector<std::string>{"race new.zrReplay"}));
    // The fixture doesn't clear this key, so it would reach later tests.
    ConfigStore().Remove(u"ReplayKeep");
}

TEST_F(ReplaySessionTest, EventsComeInTheFirstStepAtOrAfterTheirTimeInFileOrder) {
    root->StartGame(u"Scripts\\A1", true, true);
    const float step = 1.0f / static_cast<float>(kDefaultStepRate);
    Record(0.0f, 1);
    Record(3.0f * step, 2);
    Record(3.0f * step, 3);
    // Lies between two steps, so it waits for the fourth, while the two events before it share the
    // third.
    Record(3.5f * step, 4);
    zrReplayRecorder* recorder = root->GetReplayRecorder();
    // The end time comes from the recorder's clock, here 10 steps, and not from the last event at
    // 3.5.
    recorder->Advance(10.0f * step);
    zrReplay* player = recorder->FinishRecording();
    ASSERT_NE(player, nullptr);
    ASSERT_EQ(player->EventCount(), 4u);
    EXPECT_FLOAT_EQ(player->GetEndTime(), 10.0f * step);
    // Playback records nothing.
    EXPECT_EQ(root->GetReplayRecorder(), nullptr);

    delivered.clear();
    // The first dispatch delivers at time 0, so the fifth is at step 4 and reaches the event at
    // 3.5; the sixth is to spare. The bounds below allow for rounding in the clock.
    for (int i = 0; i < 6; ++i)
        player->Dispatch(step);
    ASSERT_EQ(delivered.size(), 4u);
    EXPECT_EQ(delivered[0], std::make_pair(0.0f, 1));
    EXPECT_EQ(delivered[1].second, 2);
    EXPECT_EQ(delivered[2].second, 3);
    EXPECT_EQ(delivered[1].first, delivered[2].first);
    EXPECT_GE(delivered[1].first, 3.0f * step);
    EXPECT_LT(delivered[1].first, 4.0f * step);
    EXPECT_GE(delivered[3].first, 3.5f * step);
    EXPECT_LT(delivered[3].first, 4.5f * step);
}

TEST_F(ReplaySessionTest, SeekingClampsRestartsAndTheContextLoops) {
    root->StartGame(u"Scripts\\A1", true, true);
    Record(0.5f, 7);
    root->GetReplayRecorder()->Advance(2.0f);
    zrReplay* player = root->GetReplayRecorder()->FinishRecording();
    ASSERT_NE(player, nullptr);
    const int32_t readsBefore = missions.reads;

    // The target is cut to the end at 2.0. Playing up to it passes 0.5, so the event arrives on
    // the way.
    player->Seek(100.0f);
    EXPECT_EQ(player->GetCurrentTime(), player->GetEndTime());
    EXPECT_EQ(delivered.size(), 1u);

    // Backwards: the mission starts again.
    player->Seek(1.0f);
    EXPECT_EQ(missions.reads, readsBefore + 1);
    // Going back means reading the mission again and playing forward in steps, which may stop just
    // short of 1.0.
    EXPECT_GE(player->GetCurrentTime(), 0.99f);

    player->Seek(-50.0f);
    EXPECT_EQ(player->GetCurrentTime(), 0.0f);

    // At its end the next context update rewinds it.
    player->Seek(2.0f);
    ASSERT_EQ(player->GetCurrentTime(), player->GetEndTime());
    const int32_t reads = missions.reads;
    // A step of zero is enough: the rewind is triggered by the player standing at its end, not by
    // time passing.
    root->Update(0.0f);
    EXPECT_EQ(missions.reads, reads + 1);
    EXPECT_LT(player->GetCurrentTime(), player->GetEndTime());
}

TEST_F(ReplaySessionTest, ThePlayerOutlivesANewWorldAndStopReplayEndsIt) {
    TestMissions::Mission other;
    // A different world file is what makes StartGame build a new registry; the same world would be
    // restarted in place.
    other.world = u"Maps\\Other.ZRW";
    missions.missions[u"Scripts\\Other"] = other;
    root->StartGame(u"Scripts\\A1", true, true);
    zrReplay* player = root->GetReplayRecorder()->FinishRecording();
    ASSERT_NE(player, nullptr);
    EntityRegistry* before = root->GetRegistry();
    EXPECT_EQ(player->GetOwner(), before);

    // Another world: a new registry; the player goes into it and no recorder is made.
    root->StartGame(u"Scripts\\Other", true, true);
    EXPECT_EQ(root->GetReplayPlayer(), player);
    EXPECT_EQ(player->GetOwner(), root->GetRegistry());
    EXPECT_EQ(root->GetReplayRecorder(), nullptr);

    root->StopReplay();
    EXPECT_EQ(root->GetReplayPlayer(), nullptr);
    root->GetRegistry()->FlushDeletions();
    // The next game records again.
    root->StartGame(u"Scripts\\A1", true, true);
    EXPECT_NE(root->GetReplayRecorder(), nullptr);
}

TEST_F(ReplaySessionTest, ADamagedFileGivesAnEmptyPlayer) {
    missions.replays.Write("Replays/Bad.zrReplay", "ZR2 short");
    zrReplay player(u"Replays\\Bad.zrReplay", root.get());
    EXPECT_FALSE(player.IsLoaded());
    EXPECT_EQ(player.EventCount(), 0u);
    EXPECT_EQ(player.GetEndTime(), 0.0f);
    // The nine bytes above can't hold a header, so the end time is 0 and the clamp turns this
    // target into 0.
    player.Seek(10.0f);
    EXPECT_EQ(player.GetCurrentTime(), 0.0f);
    // The session's data is left as it was.
    EXPECT_EQ(root->participants.size(), 1u);
}

}  // namespace
}  // namespace zr::test
