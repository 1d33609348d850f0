// Every node class read from a dump and saved again comes out byte for byte; so does each demo
// mission.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "mission/nodes/event_nodes.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/music.h"
#include "mission/nodes/sound_nodes.h"
#include "mission/nodes/start_trigger.h"
#include "mission/nodes/target_point.h"
#include "mission/nodes/volume_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// Builds one linked mission, writes it to bytes, reads these into an empty registry and writes
// them once more; both byte sequences must be equal. BuildMission fills the fixture's registry and
// returns the id of the start node, from which the dump reaches the rest through targets and
// references. The second test does the same with a mission file from the run data, where the
// file's own bytes are the measure. Each test reads into a registry of its own, so nodes left from
// building cannot stand in for ones that were not read.
class DumpTest : public NodeFixture {
protected:
    // The music player is one instance for the whole process, so it is shut down here to keep its
    // state from reaching the next test.
    ~DumpTest() override { MusicPlayer::Instance().Shutdown(); }

    // One node of every class with a factory, each with values other than its defaults, all
    // linked from a start node.
    int32_t BuildMission() {
        auto* start = Add(new zrStartTrigger);
        start->pauseOnStart = 1;
        start->nameText = 5;
        start->internalName = u"All";
        start->worldFile = u"Maps\\World.ZRW";
        // One team has a car and the other an empty list, so both cases pass through the dump.
        start->teams = {{1, 2, {u"Swift"}}, {3, 4, {}}};
        start->respect = 9;
        start->forcedCars[2] = {u"Hauler", 6};
        start->editorBox = EditorBox{1, 2, 3, 4};

        std::vector<zrTrigger*> nodes;
        auto* dummy = Add(new zrDummyTrigger);
        nodes.push_back(dummy);
        nodes.push_back(Add(new zrDelayTrigger));
        nodes.push_back(Add(new zrEnableTrigger));
        nodes.push_back(Add(new zrDisableTrigger));
        auto* count = Add(new zrCountTrigger);
        count->startValue = 2;
        count->targetValue = 9;
        count->compareOp = 6;
        nodes.push_back(count);
        auto* time = Add(new zrTimeTrigger);
        time->duration = 2.5f;
        nodes.push_back(time);
        auto* random = Add(new zrRandomTrigger);
        random->numberToFire = 3;
        nodes.push_back(random);
        auto* key = Add(new zrKeyTrigger);
        key->mode = 2;
        key->keys = {1, 2, 3, 4};
        nodes.push_back(key);
        auto* point = Add(new zrTriggerTarget);
        point->position = Vector3(1, 2, 3);
        point->rotation = Quaternion(0, 0.6f, 0, 0.8f);
        point->attachedEntity = dummy->GetId();
        nodes.push_back(point);
        auto* enter = Add(new zrEnterEvent);
        enter->mode = 1;
        nodes.push_back(enter);
        nodes.push_back(Add(new zrLeaveEvent));
        auto* compare = Add(new zrCompareTrigger);
        compare->compareOp = 1;
        compare->firstNodes = {point->GetId()};
        // The 0 refers to no node. Were it written but dropped on reading, the second dump would
        // come out different.
        compare->secondNodes = {enter->GetId(), 0};
        compare->elseTargets = {dummy->GetId()};
        nodes.push_back(compare);
        auto* killed = Add(new zrEntityKilledEvent);
        killed->referToKiller = 1;
        killed->waitForAll = 1;
        nodes.push_back(killed);
        auto* watch = Add(new zrPlayerCarTrigger);
        watch->minSpeed = 120.0f;
        nodes.push_back(watch);
        auto* end = Add(new zrEndGame);
        end->success = 1;
        end->menuFile = u"Menu\\End.zrMenu";
        nodes.push_back(end);
        auto* sound = Add(new zrCreateSound);
        sound->attachNode = point->GetId();
        sound->soundName = u"Horn*.WAV";
        sound->spatial = 1;
        sound->offset = Vector3(4, 5, 6);
        sound->minDistance = 7.0f;
        sound->looped = 1;
        sound->fullVolume = 1;
        nodes.push_back(sound);
        auto* stop = Add(new zrDestroySound);
        stop->targets = {sound->GetId()};
        nodes.push_back(stop);
        auto* text = Add(new zrCreateTextMessage);
        text->iconName = u"Icon\u00e9";
        text->textKey = 77;
        text->absolute = 0;
        nodes.push_back(text);
        nodes.push_back(Add(new zrCutSceneBars));
        auto* link = Add(new zrHUDLink);
        link->imageName = u"Menu\\Dot.ZRT";
        link->colour[1] = 0.5f;
        link->hudKind = 1;
        link->counterMode = 2;
        link->linkedNodes = {count->GetId(), time->GetId()};
        nodes.push_back(link);
        auto* music = Add(new zrPlayMusic);
        music->musicFile = u"Music\\Demo\\A.OGG";
        music->volume = 0.5f;
        nodes.push_back(music);

        // Kept out of nodes, so it gets no editor box from the loop and is linked to the start
        // node separately below.
        auto* volume = Add(new zrVolumeTrigger);
        volume->reserved = 3;
        volume->position = Vector3(7, 8, 9);
        volume->radius = 40.0f;
        volume->autoDestroy = 0;
        volume->enterTargets = {enter->GetId()};
        volume->watchedNodes = {point->GetId()};

        // Every box differs: the first node gets 10 to 13, the second 20 to 23, and so on up to
        // 210 to 213 for the 21st, so a mixed-up edge or node shows.
        int32_t box = 10;
        for (zrTrigger* n : nodes) {
            n->editorBox = EditorBox{box, box + 1, box + 2, box + 3};
            box += 10;
            start->targets.push_back(n->GetId());
        }
        start->targets.push_back(volume->GetId());
        // This makes a cycle, start to dummy to start. Following links without noting which nodes
        // are already done would never end.
        dummy->targets = {start->GetId(), 0};  // a link back up
        return start->GetId();
    }
};

TEST_F(DumpTest, EveryNodeClassIsSavedAgainByteForByte) {
    const int32_t root = BuildMission();
    const std::vector<uint8_t> bytes = DumpOf(registry, {root});
    CountingEntityRegistry read;
    bool complete = false;
    std::vector<int32_t> roots = ReadDump(read, bytes, true, nullptr, &complete);
    ASSERT_TRUE(complete);
    EXPECT_FALSE(log.Contains("Unknown ClassID"));
    // Every class came back as itself.
    std::map<WString, int> classes;
    for (const auto& entry : read.Entities())
        ++classes[entry.second->GetTypeName()];
    // The start node, the 21 in nodes and the volume make 23, each of a different class. Adding a
    // class to BuildMission raises this number.
    EXPECT_EQ(classes.size(), 23u);
    EXPECT_EQ(read.Count(), registry.Count());
    EXPECT_EQ(DumpOf(read, roots), bytes);
}

TEST_F(DumpTest, TheDemoMissionsAreSavedAgainByteForByte) {
    const char* data = std::getenv("ZR_TEST_DATA");
    // Stops the test before data is made into a std::string, which must not be given null.
    ASSERT_NE(data, nullptr) << "ZR_TEST_DATA is not set";
    for (const char* mission : {"CarDemo"}) {
        SCOPED_TRACE(mission);
        // Binary mode keeps line-end translation from changing the bytes that are compared later.
        std::ifstream in(std::string(data) + "/Scripts/" + mission + ".zrScript", std::ios::binary);
        ASSERT_TRUE(in) << "the demo mission is missing";
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        CountingEntityRegistry read;
        bool complete = false;
        std::vector<int32_t> roots = ReadDump(read, bytes, true, nullptr, &complete);
        ASSERT_TRUE(complete);
        ASSERT_EQ(roots.size(), 1u);
        auto* start = dynamic_cast<zrStartTrigger*>(read.FindById(static_cast<uint32_t>(roots[0])));
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->worldFile, u"Maps\\World.ZRW");
        DumpWriter w;
        // The root ids belong to this registry, and the bytes can only match if the version is the
        // one the file was saved with, so both are set before Build.
        w.SetRegistry(&read);
        w.SetVersion(50);
        ASSERT_TRUE(w.Build(roots));
        EXPECT_EQ(w.Bytes(), bytes);
    }
}

}  // namespace
}  // namespace zr::test
