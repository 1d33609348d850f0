// The sky-loading node: its dump across the versions that added the rotation (41) and the rain
// settings (47), and what it does when triggered in a game without a video device. The
// global-lighting node: its dump before and after the depth settings (38), and which node is the
// current lighting. The spot-light node: its dump before and after the two flags (37), the lights
// it makes at the world's placements, and the lights' registration. The fast-light node: its dump
// and the copies it puts into the world. Both nodes' frustums in the editor's layer.
#include <gtest/gtest.h>

#include <cmath>

#include "mission/nodes/global_lighting_node.h"
#include "mission/nodes/light_nodes.h"
#include "world/lights/light_manager.h"
#include "mission/nodes/sky_node.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// Checks the light and sky nodes along two paths. For saved data, a lambda writes a record by hand
// in stream order, a fresh registry reads it back, the fields are compared and, where the version
// stores every field, the record is saved again and compared. For behaviour, a node is added to
// the fixture's registry and triggered, and the test looks at what appeared there and at the
// journal, where a recorder target notes who triggered it. The spot-light tests also share a light
// manager, which has to exist before a trigger can make or register a light.
class LightNodesTest : public NodeFixture {};

TEST_F(LightNodesTest, SkyNodeDumpVersions) {
    // The flags say which optional fields the record holds, and they also choose the expected
    // values below. The test thus states the thresholds itself.
    struct Case {
        int32_t version;
        bool rotation;
        bool weather;
    };
    // Each threshold is taken from both sides: 40 and 41 for the rotation, 46 and 47 for the
    // weather. 36 and 50 lie further out.
    for (const Case& c : {Case{36, false, false}, Case{40, false, false}, Case{41, true, false},
                          Case{46, true, false}, Case{47, true, true}, Case{50, true, true}}) {
        SCOPED_TRACE(c.version);
        const std::vector<uint8_t> bytes = RawDump("zrLoadSky", c.version, [&](DumpWriter& w) {
            w.WriteString(u"Dusk");
            if (c.rotation) w.WriteFloat(1.5f);
            if (c.weather) {
                // The weather byte, two names and five numbers come as one block between the
                // rotation and the editor box. A node read without it has to keep its own
                // defaults.
                w.WriteByte(1);
                w.WriteString(u"Drops");
                w.WriteString(u"zrDrops.ZRS");
                // Five different values, so that two fields read in the wrong order would show:
                // spawn rate, fall speed, wind speed, width and streak length.
                for (float f : {100.0f, 200.0f, 300.0f, 2.0f, 8.0f})
                    w.WriteFloat(f);
            }
            // The box and the target count end the record in every version. The zero leaves the
            // node without targets.
            const EditorBox box{1, 2, 3, 4};
            w.WriteBytes(&box, sizeof(box));
            w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* sky = ReadOne<zrLoadSky>(r, bytes);
        ASSERT_NE(sky, nullptr);
        EXPECT_EQ(sky->skyName, u"Dusk");
        EXPECT_EQ(sky->rotation, c.rotation ? 1.5f : 0.0f);
        EXPECT_EQ(sky->weather, c.weather ? 1 : 0);
        // The second value of each pair is the node's default, which must survive the read of a
        // record that lacks the block.
        EXPECT_EQ(sky->rainTexture, c.weather ? u"Drops" : u"Rain");
        EXPECT_EQ(sky->rainShader, c.weather ? u"zrDrops.ZRS" : u"zrRain.ZRS");
        EXPECT_EQ(sky->spawnRate, c.weather ? 100.0f : 15000.0f);
        EXPECT_EQ(sky->fallSpeed, c.weather ? 200.0f : 1000.0f);
        EXPECT_EQ(sky->windSpeed, c.weather ? 300.0f : 500.0f);
        EXPECT_EQ(sky->width, c.weather ? 2.0f : 1.0f);
        EXPECT_EQ(sky->streakLength, c.weather ? 8.0f : 40.0f);
        // The box is read after all optional fields, so its third value arrives as 3 only if the
        // reader took exactly the bytes this version holds.
        EXPECT_EQ(sky->editorBox.right, 3);
        // Saving writes every field, whatever the version it was read from.
        if (c.version >= 47) ExpectSameAfterReadAndSave(bytes, c.version);
    }
}

// The ids a trigger uses up are measured with NewId, which takes one itself. With nothing between
// two calls the second gives before + 1; two ids taken in between make it before + 3.
TEST_F(LightNodesTest, SkyNodeWithoutAVideoDeviceTakesTheIdsAndFires) {
    TestGame game;
    auto* node = Add(new zrLoadSky);
    node->SetGame(game.game.get());
    node->skyName = u"Demo";
    Recorder* next = AddRecorder("next");
    node->targets = {next->GetId()};

    // Asks for the sky ahead of the trigger. Without a device this must leave the pointer null and
    // still let the later trigger work.
    SendByte(node, msg::zrTriggerPreCache);
    EXPECT_EQ(node->GetSky(), nullptr);  // no device, no sky

    node->enabled = 0;
    uint32_t before = registry.NewId();
    Trigger(node);
    EXPECT_EQ(registry.NewId(), before + 1);  // a disabled node does nothing at all
    EXPECT_TRUE(journal.empty());

    node->enabled = 1;
    // Measured afresh, because the NewId in the check above has used up an id of its own.
    before = registry.NewId();
    Trigger(node);
    EXPECT_EQ(registry.NewId(), before + 3);  // the sky's and the flare's ids
    // The journal holds this one entry, so neither the preload nor the disabled trigger reached
    // the target.
    EXPECT_EQ(journal, (Journal{"next trigger " + std::to_string(node->GetId())}));
}

TEST_F(LightNodesTest, GlobalLightingDumpVersions) {
    // 37 and 38 are the two sides of the depth settings' threshold.
    for (int32_t version : {36, 37, 38, 50}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = RawDump("zrGlobalLighting", version, [&](DumpWriter& w) {
            for (float f : {0.5f, 0.6f, 0.7f, 0.8f})
                w.WriteFloat(f);
            // Each value tells its own place: light * 100 + index. So 106 is float 6 of light 1,
            // its rotation.w, and 211 to 213 are floats 11 to 13 of light 2, its direction. A
            // light read at a wrong offset shows up as a wrong number.
            for (int light = 0; light < 3; ++light)
                for (int i = 0; i < 14; ++i)
                    w.WriteFloat(static_cast<float>(light * 100 + i));
            w.WriteInt(2);
            w.WriteInt(1024);
            w.WriteInt(256);
            for (float f : {1.0f, 1.5f, 2.0f, 500.0f})
                w.WriteFloat(f);
            // Both values differ from the defaults expected for older records, 0.9999 and 0, so a
            // reader that skipped them would be noticed.
            if (version >= 38) {
                w.WriteFloat(0.5f);
                w.WriteFloat(0.25f);
            }
            const EditorBox box{1, 2, 3, 4};
            w.WriteBytes(&box, sizeof(box));
            w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* node = ReadOne<zrGlobalLighting>(r, bytes);
        ASSERT_NE(node, nullptr);
        const GlobalLighting& l = node->lighting;
        EXPECT_EQ(l.ambient[3], 0.8f);
        EXPECT_EQ(l.lights[0].position, Vector3(0, 1, 2));
        EXPECT_EQ(l.lights[1].rotation.w, 106.0f);
        EXPECT_EQ(l.lights[2].colour[0], 207.0f);
        EXPECT_EQ(l.lights[2].direction, Vector3(211, 212, 213));
        EXPECT_EQ(l.shadowSetting, 2);
        EXPECT_EQ(l.shadowWidth, 1024);
        EXPECT_EQ(l.shadowHeight, 256);
        EXPECT_EQ(l.fov, 1.0f);
        EXPECT_EQ(l.farDistance, 500.0f);
        EXPECT_EQ(l.depthScale, version >= 38 ? 0.5f : 0.9999f);
        EXPECT_EQ(l.depthBias, version >= 38 ? 0.25f : 0.0f);
        EXPECT_EQ(node->editorBox.bottom, 4);
        // An older record is left out: it lacks the two depth values, so it cannot serve as the
        // expected bytes of a save that writes them.
        if (version >= 38) ExpectSameAfterReadAndSave(bytes, version);
    }
}

// The current lighting is a pointer to the lighting inside a node, not a copy, so the tests
// compare addresses. The slot has to be emptied when that node goes, or it would point into a dead
// object.
TEST_F(LightNodesTest, TheLastTriggeredGlobalLightingIsCurrentUntilItGoes) {
    TestGame game;
    auto* first = Add(new zrGlobalLighting);
    auto* second = Add(new zrGlobalLighting);
    Recorder* next = AddRecorder("next");
    for (zrGlobalLighting* node : {first, second})
        node->SetGame(game.game.get());
    // Only the first node gets a target, so the second one's trigger adds nothing to the journal.
    first->targets = {next->GetId()};

    Trigger(first);
    EXPECT_EQ(GlobalLighting::Current(), &first->lighting);
    EXPECT_EQ(journal, (Journal{"next trigger " + std::to_string(first->GetId())}));
    Trigger(second);
    EXPECT_EQ(GlobalLighting::Current(), &second->lighting);
    // Reset and trigger again: current again, never attached without a device.
    Send(first, msg::zrTriggerReset);
    Trigger(first);
    EXPECT_EQ(GlobalLighting::Current(), &first->lighting);
    EXPECT_EQ(first->lighting.listening, 0);
    // A node that goes leaves the current slot.
    first->RemoveObjectFromOwner();
    // The slot becomes empty and does not fall back to the second node, although that one was
    // triggered before and is still in the world.
    EXPECT_EQ(GlobalLighting::Current(), nullptr);
}


// ---- spot lights -----------------------------------------------------------------------------

void WriteSpotFields(DumpWriter& w, int32_t version) {
    // Writes the fields of a spot-light record in stream order; the reader finds them by position
    // alone, so moving a line here shifts everything after it. The version decides only about the
    // two flags.
    w.WriteString(u"Flood");
    // The position 1, 2, 3, then the rotation as x, y, z, w with w = 1, which is no turn at all.
    for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
        w.WriteFloat(f);
    // Twelve colour values running from 0.5 to 11.5. The test checks both ends: ambient[0] is the
    // first and specular[3] the last, 0.5 + 11.
    for (int i = 0; i < 12; ++i)
        w.WriteFloat(0.5f + static_cast<float>(i));
    w.WriteInt(0);
    w.WriteInt(256);
    w.WriteInt(128);
    // Written as 0 because the defaults are 1: the value read tells whether it came from the
    // record or from the node.
    if (version >= 37) {
        w.WriteInt(0);
        w.WriteInt(0);
    }
    // Field of view and aspect, then the xy falloff picture, the near and far distances, the z
    // falloff picture and the flare.
    w.WriteFloat(1.0f);
    w.WriteFloat(1.5f);
    w.WriteString(u"Lights\\XY.ZRT");
    w.WriteFloat(2.0f);
    w.WriteFloat(300.0f);
    w.WriteString(u"Lights\\Z.ZRT");
    w.WriteString(u"Flare.ZRT");
    const EditorBox box{5, 6, 7, 8};
    w.WriteBytes(&box, sizeof(box));
    w.WriteInt(0);
}

TEST_F(LightNodesTest, SpotLightNodeDumpVersions) {
    // Both class names go through the same checks, since each has to give the creation node with
    // the same fields.
    for (const char* name : {"zrCreateSpotLight", "zrSpotLight"})
        for (int32_t version : {36, 37, 50}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(version));
            const std::vector<uint8_t> bytes =
                RawDump(name, version, [&](DumpWriter& w) { WriteSpotFields(w, version); });
            CountingEntityRegistry r;
            // A dump naming the light itself makes a creation node too.
            auto* node = ReadOne<zrCreateSpotLight>(r, bytes);
            ASSERT_NE(node, nullptr);
            const LightSettings& l = node->settings;
            EXPECT_EQ(node->lightName, u"Flood");
            EXPECT_EQ(node->position, Vector3(1, 2, 3));
            EXPECT_EQ(node->rotation.w, 1.0f);
            EXPECT_EQ(l.ambient[0], 0.5f);
            EXPECT_EQ(l.specular[3], 11.5f);
            EXPECT_EQ(l.dynamicShadows, 0);
            EXPECT_EQ(l.shadowWidth, 256);
            EXPECT_EQ(l.shadowHeight, 128);
            // Before 37 the two flags keep their defaults.
            EXPECT_EQ(l.dynamic, version >= 37 ? 0 : 1);
            EXPECT_EQ(l.ambientInShadow, version >= 37 ? 0 : 1);
            EXPECT_EQ(l.fov, 1.0f);
            EXPECT_EQ(l.aspect, 1.5f);
            EXPECT_EQ(l.xyFalloff, u"Lights\\XY.ZRT");
            EXPECT_EQ(l.nearDistance, 2.0f);
            EXPECT_EQ(l.farDistance, 300.0f);
            EXPECT_EQ(l.zFalloff, u"Lights\\Z.ZRT");
            EXPECT_EQ(l.flare, u"Flare.ZRT");
            EXPECT_EQ(node->editorBox.bottom, 8);
            if (version >= 37 && std::string(name) == "zrCreateSpotLight") ExpectSameAfterReadAndSave(bytes, version);
            // Two flags of four bytes each make the eight. The size grows even though 36 is passed
            // to DumpOf, so that number does not hold the flags back.
            if (version == 36) {
                // Saving always writes the flags: eight bytes more than the old record.
                CountingEntityRegistry again;
                std::vector<int32_t> roots = ReadDump(again, bytes);
                EXPECT_EQ(DumpOf(again, roots, 36).size(), bytes.size() + 8);
            }
        }
}

// Adds a light manager without a device, which is the current one while it lives. It is declared
// after the game and so destroyed before it.
class SpotLightNodeTest : public LightNodesTest {
protected:
    // The lights the current manager holds, as the node made them.
    std::vector<zrSpotLight*> Lights() const {
        // A light of another class would come out as a null entry, not be dropped, so the size
        // still tells how many lights the manager holds.
        std::vector<zrSpotLight*> out;
        for (SpotLight* l : manager->Lights())
            out.push_back(dynamic_cast<zrSpotLight*>(l));
        return out;
    }

    TestGame game;
    std::unique_ptr<zrLightManager> manager = std::make_unique<zrLightManager>(nullptr);
};

// Names are matched without regard to case: FLOOD, flood and Flood all answer to the node's Flood,
// while Other does not. That gives three lights, at x = 10, 30 and 40, in the order of the
// placements.
TEST_F(SpotLightNodeTest, OneLightPerPlacementOfTheNameElseOneAtTheNode) {
    const Quaternion turned = Quaternion::FromAxisAngle(Vector3::UnitY, 1.0f);
    manager->Placements() = {LightPlacement{u"FLOOD", Vector3(10, 0, 0), turned},
                             LightPlacement{u"Other", Vector3(20, 0, 0), Quaternion()},
                             LightPlacement{u"flood", Vector3(30, 0, 0), Quaternion()},
                             LightPlacement{u"Flood", Vector3(40, 0, 0), Quaternion()}};
    auto* node = Add(new zrCreateSpotLight);
    node->SetGame(game.game.get());
    node->lightName = u"Flood";
    node->settings.farDistance = 500.0f;
    node->settings.diffuse[0] = 0.25f;
    Recorder* next = AddRecorder("next");
    node->targets = {next->GetId()};

    Trigger(node);
    const std::vector<zrSpotLight*> lights = Lights();
    // Stops the test here on a wrong number, because the loop below indexes three entries.
    ASSERT_EQ(lights.size(), 3u);
    const float xs[3] = {10, 30, 40};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_NE(lights[i], nullptr);
        EXPECT_EQ(lights[i]->position.x, xs[i]);
        EXPECT_TRUE(lights[i]->IsRegistered());
        EXPECT_EQ(lights[i]->settings.farDistance, 500.0f);
        EXPECT_EQ(lights[i]->settings.diffuse[0], 0.25f);
        // The made light is an entity of its own in the registry, found by its id, besides being
        // held by the manager.
        EXPECT_EQ(registry.FindById(static_cast<uint32_t>(lights[i]->GetId())), lights[i]);
        // The matrices are made for the light's own place.
        EXPECT_EQ(lights[i]->camera.GetFarPlane(), 500.0f);
    }
    // The light takes the spelling and the rotation of its placement, not those of the node.
    EXPECT_EQ(lights[0]->name, u"FLOOD");
    EXPECT_EQ(lights[0]->rotation.y, turned.y);
    // The targets fire once for the trigger, not once for each light made.
    EXPECT_EQ(journal, (Journal{"next trigger " + std::to_string(node->GetId())}));

    // A name no placement bears: one light at the node's own place.
    auto* lone = Add(new zrCreateSpotLight);
    lone->SetGame(game.game.get());
    lone->lightName = u"Porch";
    lone->position = Vector3(1, 2, 3);
    Trigger(lone);
    // The three earlier lights stay, so the new one is the fourth, at index 3.
    ASSERT_EQ(Lights().size(), 4u);
    EXPECT_EQ(Lights()[3]->name, u"Porch");
    EXPECT_EQ(Lights()[3]->position, Vector3(1, 2, 3));
}

// Unlike the sky node without a device, which still fires its targets, this node stops altogether
// when there is no manager.
TEST_F(SpotLightNodeTest, WithoutALightManagerNothingIsMadeAndNothingFires) {
    manager.reset();
    ASSERT_EQ(zrLightManager::Current(), nullptr);
    auto* node = Add(new zrCreateSpotLight);
    node->SetGame(game.game.get());
    Recorder* next = AddRecorder("next");
    node->targets = {next->GetId()};
    // Taken after the node and the recorder were added, so that only what the trigger makes could
    // change the count.
    const size_t before = registry.Count();
    Trigger(node);
    EXPECT_EQ(registry.Count(), before);
    EXPECT_TRUE(journal.empty());
}

TEST_F(SpotLightNodeTest, ALightRegistersOnceAndLeavesOnResetAndWhenItGoes) {
    auto* light = Add(new zrSpotLight(game.game.get()));
    Recorder* next = AddRecorder("next");
    light->targets = {next->GetId()};
    light->position = Vector3(0, 100, 0);
    Trigger(light);
    Trigger(light);
    EXPECT_EQ(manager->Lights().size(), 1u);
    // The second trigger does not register the light again, but it does fire the targets again.
    EXPECT_EQ(journal.size(), 2u);
    // The trigger refreshed the shadow camera at the light's place.
    EXPECT_EQ(light->camera.GetPosition(), Vector3(0, 100, 0));
    Send(light, msg::zrTriggerReset);
    EXPECT_TRUE(manager->Lights().empty());
    EXPECT_FALSE(light->IsRegistered());
    Send(light, msg::zrTriggerReset);  // nothing to leave
    EXPECT_TRUE(manager->Lights().empty());
    // A reset is not final: the next trigger registers the light anew, which also sets up the
    // check of removal while registered.
    Trigger(light);
    ASSERT_EQ(manager->Lights().size(), 1u);
    light->RemoveObjectFromOwner();
    // Removal is completed by the flush, and the manager's list is looked at only after it.
    registry.FlushDeletions();
    EXPECT_TRUE(manager->Lights().empty());
}

// Counts the editor's lines by colour.
class LineCounter : public MissionDebugDrawing {
public:
    void DrawLine(const Vector3&, const Vector3&, const ColorF& c) override {
        // Blue is tested for white only. Cyan would count as green, magenta as red, and yellow as
        // none of the three.
        if (c.g == 1 && c.r == 0) ++green;
        else if (c.r == 1 && c.g == 0) ++red;
        else if (c.r == 1 && c.g == 1 && c.b == 1) ++white;
    }
    void DrawModel(WStringView, const Matrix4&, uint32_t) override {}
    int green = 0, red = 0, white = 0;
};

TEST_F(LightNodesTest, OrientationAndTheFrustumInTheEditorsLayer) {
    auto* spot = Add(new zrCreateSpotLight);
    auto* fast = Add(new zrCreateFastLight);
    zrOrientation o;
    o.position = Vector3(4, 5, 6);
    o.rotation = Quaternion::FromAxisAngle(Vector3::UnitX, 0.5f);
    // The first component of extra carries the field of view. The two nines are there to show up
    // if another component were taken.
    o.extra = Vector3(0.75f, 9, 9);
    // The casts give both pointers one type, which the braced list needs.
    for (Entity* e : {static_cast<Entity*>(spot), static_cast<Entity*>(fast)})
        e->HandleMessage(msg::zrSetOrientation.Hash(), &o, sizeof(o), 0);
    EXPECT_EQ(spot->position, o.position);
    EXPECT_EQ(spot->rotation.x, o.rotation.x);
    EXPECT_EQ(spot->settings.fov, 0.75f);
    EXPECT_EQ(fast->light.position, o.position);
    EXPECT_EQ(fast->light.fov, 0.75f);

    struct Case {
        Entity* node;
        uint8_t show;
        int32_t layer;
        int lines;
    };
    // The frustum is drawn in layer 25 alone, as four lines of each colour, twelve in all. The
    // spot-light node also needs its showFrustum flag; the fast-light node draws without one.
    for (const Case& c : {Case{spot, 0, 25, 0}, Case{spot, 1, 25, 4}, Case{spot, 1, 24, 0}, Case{fast, 0, 25, 4},
                          Case{fast, 0, 3, 0}}) {
        spot->showFrustum = c.show;
        LineCounter lines;
        TriggerRender render;
        render.drawing = &lines;
        render.layer = c.layer;
        // The bit has to name the same layer as the number, here 1 << 25 for the drawing cases.
        render.layerBit = 1u << c.layer;
        c.node->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof(render), 0);
        EXPECT_EQ(lines.green, c.lines);
        EXPECT_EQ(lines.red, c.lines);
        EXPECT_EQ(lines.white, c.lines);
    }
}

// ---- fast lights -----------------------------------------------------------------------------

TEST_F(LightNodesTest, FastLightNodeDumpHasNoVersionCondition) {
    for (int32_t version : {36, 50}) {
        SCOPED_TRACE(version);
        const std::vector<uint8_t> bytes = RawDump("zrCreateFastLight", version, [&](DumpWriter& w) {
            w.WriteInt(2);
            for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                w.WriteFloat(f);
            // Two colours of four floats in steps of 0.25: diffuse[1] is 0.25 and specular[3], the
            // eighth, is 7 * 0.25 = 1.75.
            for (int i = 0; i < 8; ++i)
                w.WriteFloat(0.25f * static_cast<float>(i));
            // Shadows, shadow width, shadow height, dynamic shadows and positional, in that order.
            for (int32_t v : {1, 64, 32, 0, 0})
                w.WriteInt(v);
            w.WriteFloat(0.5f);
            w.WriteFloat(2.0f);
            w.WriteString(u"XY.ZRT");
            w.WriteFloat(3.0f);
            w.WriteFloat(50.0f);
            w.WriteString(u"Z.ZRT");
            w.WriteInt(7);
            w.WriteString(u"zrOther.ZRS");
            const EditorBox box{1, 2, 3, 4};
            w.WriteBytes(&box, sizeof(box));
            w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* node = ReadOne<zrCreateFastLight>(r, bytes);
        ASSERT_NE(node, nullptr);
        const zrFastLight& l = node->light;
        EXPECT_EQ(l.kind, 2);
        EXPECT_EQ(l.position, Vector3(1, 2, 3));
        EXPECT_EQ(l.diffuse[1], 0.25f);
        EXPECT_EQ(l.specular[3], 1.75f);
        EXPECT_EQ(l.shadows, 1);
        EXPECT_EQ(l.shadowWidth, 64);
        EXPECT_EQ(l.shadowHeight, 32);
        EXPECT_EQ(l.dynamicShadows, 0);
        EXPECT_EQ(l.positional, 0);
        EXPECT_EQ(l.fov, 0.5f);
        EXPECT_EQ(l.aspect, 2.0f);
        EXPECT_EQ(l.xyFalloffName, u"XY.ZRT");
        EXPECT_EQ(l.nearDistance, 3.0f);
        EXPECT_EQ(l.farDistance, 50.0f);
        EXPECT_EQ(l.zFalloffName, u"Z.ZRT");
        EXPECT_EQ(l.userValue, 7);
        EXPECT_EQ(l.shaderName, u"zrOther.ZRS");
        EXPECT_EQ(node->editorBox.right, 3);
        // Holds for version 36 as well, since this record has the same fields in every version
        // tested.
        ExpectSameAfterReadAndSave(bytes, version);
    }
}

TEST_F(LightNodesTest, EachTriggerPutsOneMoreActiveCopyOfTheTemplateIntoTheWorld) {
    TestGame game;
    auto* node = Add(new zrCreateFastLight);
    node->SetGame(game.game.get());
    node->light.kind = kFastLightPoint;
    node->light.farDistance = 50.0f;
    node->light.position = Vector3(7, 8, 9);
    Recorder* next = AddRecorder("next");
    node->targets = {next->GetId()};

    std::vector<Entity*> before;
    // Entities that handle the game reset serve as a list of the world's contents. The list taken
    // before the first trigger is the mark to return to at the end.
    registry.CollectHandlers(before, msg::zrGameReset.Hash());
    Trigger(node);
    Trigger(node);
    std::vector<Entity*> all;
    registry.CollectHandlers(all, msg::zrGameReset.Hash());
    std::vector<zrFastLight*> made;
    for (Entity* e : all)
        if (auto* l = dynamic_cast<zrFastLight*>(e)) made.push_back(l);
    // The node's own template is a zrFastLight too, but it is not in the registry, so two triggers
    // give exactly two.
    ASSERT_EQ(made.size(), 2u);
    for (zrFastLight* l : made) {
        EXPECT_EQ(l->active, 1);
        EXPECT_EQ(l->position, Vector3(7, 8, 9));
        // Worked out when made: a point light's ranges and volume.
        EXPECT_EQ(l->constants.ranges[0], 50.0f);
        EXPECT_EQ(l->constants.ranges[3], 0.0f);
        // The x of the light's position, 7, stands in the last column of the first row.
        EXPECT_EQ(l->constants.volume.m[0][3], 7.0f);
    }
    // Making a copy active leaves the template inactive.
    EXPECT_EQ(node->light.active, 0);
    EXPECT_EQ(journal.size(), 2u);
    // A game reset takes the copies out of the world; the node stays.
    for (zrFastLight* l : made)
        SendByte(l, msg::zrGameReset);
    // The lights in made must not be used past this point, as the flush carries out their removal.
    registry.FlushDeletions();
    std::vector<Entity*> after;
    registry.CollectHandlers(after, msg::zrGameReset.Hash());
    EXPECT_EQ(after.size(), before.size());
    EXPECT_NE(registry.FindById(static_cast<uint32_t>(node->GetId())), nullptr);
}

}  // namespace
}  // namespace zr::test
