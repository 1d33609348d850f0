// The presentation nodes: the screen image's fades, firing and drawing (a plain fill or an image laid
// out on 800 x 600), its reset and dump versions; the show model's placements on its own or on the
// entities its listed nodes stand for, the editor's view and its dumps; the text note; and the
// checks of the file names a mission gives them.
#include <gtest/gtest.h>

#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/presentation_nodes.h"
#include "tests/devices/video/sprite_fixtures.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// A texture or shader that counts how many of its kind are alive.
class CountedTexture : public SizedTexture {
public:
    // The counter belongs to the services object and is only borrowed here, so it must outlive the
    // texture. The destructor takes back what the constructor added, which lets a test see a
    // release as well as a load.
    CountedTexture(float w, float h, WStringView name, int* live) : SizedTexture(w, h, name), live_(live) { ++*live_; }
    ~CountedTexture() override { --*live_; }

private:
    int* live_;
};

class CountedShader : public NamedShader {
public:
    CountedShader(WStringView name, int* live) : NamedShader(name), live_(live) { ++*live_; }
    ~CountedShader() override { --*live_; }

private:
    int* live_;
};

// The canvas of a 1600 x 1200 viewport whose images are 400 x 300.
class PictureServices : public TestServices {
public:
    // The name is recorded before the texture is made, so an empty texturesLoaded means that no
    // request came this far. Any name yields a texture, without a file being read.
    std::unique_ptr<Texture> LoadTexture(WStringView name) override {
        texturesLoaded.emplace_back(name);
        return std::make_unique<CountedTexture>(400.0f, 300.0f, name, &liveTextures);
    }
    // Twice 800 x 600 in both directions, so a layout that left out the scale would show up as
    // wrong numbers in the recorded quad.
    Vector2 GetViewportSize() override { return Vector2(1600.0f, 1200.0f); }
    std::unique_ptr<Shader> CreateShader(WStringView name) override {
        shadersMade.emplace_back(name);
        return std::make_unique<CountedShader>(name, &liveShaders);
    }
    // The opacity is the last of the comma-separated numbers, with a space before the shader's
    // name. DrawnAlpha cuts the line at that last comma, so the two must change together.
    void FillViewport(const ColorF& c, Shader* shader) override {
        calls.push_back("fill viewport " + Numbers({c.r, c.g, c.b, c.a}) + (shader ? " " + ToUtf8(shader->GetName()) : ""));
    }
    // Source rectangle, destination rectangle and opacity are separate groups with spaces between
    // them. The last comma therefore lies inside the destination, not before the opacity.
    void DrawQuad(Texture* texture, const RectF& s, const RectF& d, const ColorF& c, Shader* shader) override {
        calls.push_back("quad " + ToUtf8(texture->GetName()) + " " + Numbers({s.left, s.top, s.right, s.bottom}) + " " +
                        Numbers({d.left, d.top, d.right, d.bottom}) + " " + Numbers({c.a}) +
                        (shader ? " " + ToUtf8(shader->GetName()) : ""));
    }
    std::vector<WString> shadersMade;
    int liveTextures = 0;
    int liveShaders = 0;
};

class PresentationTest : public NodeFixture {
protected:
    PresentationTest() { SetMissionServices(&services); }

    // Setting elapsed to the total puts the node where a finished run leaves it: idle until a
    // trigger sets it back to 0. ScreenImageDumpVersions finds the same state after a read.
    zrScreenImage* AddImage(float fadeIn, float wait, float fadeOut) {
        auto* node = Add(new zrScreenImage);
        node->fadeIn = fadeIn;
        node->wait = wait;
        node->fadeOut = fadeOut;
        node->elapsed = node->Total();
        return node;
    }
    // Goes through the node's message handler, as a trigger or an update would, so the test also
    // covers the handler's choice of pass.
    void Render(Entity* node, int32_t pass) {
        zrRender payload(nullptr, pass);
        node->HandleMessage(msg::zrRender.Hash(), &payload, sizeof payload, 0);
    }
    // The opacity the node draws with now (-1 when it draws nothing).
    float DrawnAlpha(zrScreenImage* node) {
        // Calls from earlier renders are dropped first; otherwise an old line would hide that the
        // node draws nothing now. The reading below suits plain fills: in a quad's line the text
        // after the last comma starts with the bottom edge, not the opacity.
        services.calls.clear();
        Render(node, kScreenImagePass);
        if (services.calls.empty()) return -1.0f;
        const std::string& call = services.calls.back();
        const size_t last = call.find_last_of(',');
        return std::stof(call.substr(last + 1));
    }

    PictureServices services;
};

TEST_F(PresentationTest, TheScreenImageFadesInHoldsAndFadesOutFiringOnceAsTheFadeOutBegins) {
    zrScreenImage* node = AddImage(1.0f, 2.0f, 1.0f);
    Recorder* out = AddRecorder("out");
    node->targets = {out->GetId()};
    EXPECT_EQ(DrawnAlpha(node), -1.0f);  // idle after loading
    Trigger(node, 3);
    // With 1 s in, 2 s held and 1 s out, elapsed runs 0.5, 2.0, 2.5, 3.0, 3.5, 4.1. The targets
    // fire at 3.0, where the fade-out begins but the opacity is still 1; at 3.5 half is left, and
    // past 4.0 nothing is drawn. Sums of halves are exact in float, so the fourth step lands on
    // 3.0 without rounding.
    struct Step {
        float dt;
        float alpha;
        size_t fired;
    };
    for (const Step& s : {Step{0.5f, 0.5f, 0}, Step{1.5f, 1.0f, 0}, Step{0.5f, 1.0f, 0}, Step{0.5f, 1.0f, 1},
                          Step{0.5f, 0.5f, 1}, Step{0.6f, -1.0f, 1}}) {
        Update(node, s.dt);
        EXPECT_NEAR(DrawnAlpha(node), s.alpha, 1e-5f) << node->elapsed;
        EXPECT_EQ(journal.size(), s.fired) << node->elapsed;
    }
    // The trigger came from sender 3, but the target sees the image's own id: this node fires in
    // its own name, unlike the show model and the text note, which pass the sender on.
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(node->GetId())});
    // Only pass 28 draws.
    services.calls.clear();
    // The run above has ended and an idle node draws nothing on its own pass either, so it must be
    // started again for the two renders to prove anything.
    Trigger(node);
    Render(node, 27);
    Render(node, 29);
    EXPECT_TRUE(services.calls.empty());
}

TEST_F(PresentationTest, APlainColourFillsTheViewportAndAnImageIsLaidOutOn800By600) {
    // A fade-in of 0 gives full opacity at elapsed 0, so the node can be drawn straight after the
    // trigger, without an update. The colour's own 0.8 then arrives unchanged, and green and blue
    // show their default of 1.
    zrScreenImage* plain = AddImage(0.0f, 1.0f, 1.0f);
    plain->colour[0] = 0.25f;
    plain->colour[3] = 0.8f;
    Trigger(plain);
    services.calls.clear();
    Render(plain, kScreenImagePass);
    ASSERT_EQ(services.calls.size(), 1u);
    EXPECT_EQ(services.calls[0], "fill viewport 0.25,1,1,0.8 zrSprite_Alpha.ZRS");

    zrScreenImage* image = AddImage(0.0f, 1.0f, 1.0f);
    // The names are set before the trigger because the trigger is what loads the texture and makes
    // the shader.
    image->image = u"Menu\\Images\\Title.ZRT";
    image->shaderName = u"zrSprite_Add.ZRS";
    Trigger(image);
    EXPECT_EQ(services.texturesLoaded.back(), u"Menu\\Images\\Title.ZRT");
    services.calls.clear();
    Render(image, kScreenImagePass);
    ASSERT_EQ(services.calls.size(), 1u);
    // 400 x 300 image pixels on a 1600 x 1200 viewport: 800 x 600.
    EXPECT_EQ(services.calls[0], "quad Menu\\Images\\Title.ZRT 0,0,400,300 0,0,800,600 1 zrSprite_Add.ZRS");
}

TEST_F(PresentationTest, EachTriggerReleasesWhatTheLastLoadedAndTheEndReleasesAll) {
    zrScreenImage* node = AddImage(0.0f, 0.5f, 0.5f);
    node->image = u"Pic.ZRT";
    Trigger(node);
    EXPECT_EQ(services.liveTextures, 1);
    EXPECT_EQ(services.liveShaders, 1);
    Update(node, 0.2f);
    // A trigger while it runs starts again from 0 with a new texture and shader.
    Trigger(node);
    // The restart drops the 0.2 s already run. Two textures have been loaded by now but one is
    // alive, so the second trigger let go of the first.
    EXPECT_EQ(node->elapsed, 0.0f);
    EXPECT_EQ(services.texturesLoaded.size(), 2u);
    EXPECT_EQ(services.liveTextures, 1);
    EXPECT_EQ(services.liveShaders, 1);
    // This update brings elapsed to 1.0, exactly the total of 0.5 + 0.5. The run is over, but the
    // texture and shader are kept until one more update comes, however short.
    Update(node, 1.0f);
    EXPECT_EQ(services.liveTextures, 1);  // released on the first update after the end
    Update(node, 0.1f);
    EXPECT_EQ(services.liveTextures, 0);
    EXPECT_EQ(services.liveShaders, 0);
    EXPECT_EQ(node->GetTexture(), nullptr);
}

TEST_F(PresentationTest, ResetSkipsToTheFadeOutOfAnActiveImageAndLeavesAnIdleOneAlone) {
    zrScreenImage* node = AddImage(1.0f, 2.0f, 1.0f);
    const float idle = node->elapsed;
    SendByte(node, msg::zrTriggerReset);
    EXPECT_EQ(node->elapsed, idle);
    Recorder* out = AddRecorder("out");
    node->targets = {out->GetId()};
    Trigger(node);
    Update(node, 0.5f);
    SendByte(node, msg::zrTriggerReset);
    // The fade-out begins at 1 + 2 = 3.0, and the reset stops 0.001 short of it. The next update
    // of 0.01 then crosses 3.0 to 3.009 and fires the targets in the ordinary way, so a skipped
    // image still fires once.
    EXPECT_NEAR(node->elapsed, 2.999f, 1e-6f);
    Update(node, 0.01f);
    EXPECT_EQ(journal.size(), 1u);
    // Disabled: the trigger is ignored.
    SendByte(node, msg::zrTriggerDisable);
    // The image was still in its fade-out, so these updates first carry it past its end. After
    // that, IsActive could be true only if the disabled node had taken the trigger.
    Update(node, 5.0f);
    Update(node, 5.0f);
    Trigger(node);
    EXPECT_FALSE(node->IsActive());
}

TEST_F(PresentationTest, NamesThatLeaveTheGameFolderLoadNothingAndTheImageStillRuns) {
    zrScreenImage* node = AddImage(0.0f, 0.5f, 0.5f);
    // Two forms of refused name: one climbs out with parent folders, the other starts at the root
    // with a backslash. Both are turned down before the services are asked, which is why their
    // lists stay empty.
    node->image = u"..\\..\\etc\\passwd";
    node->shaderName = u"\\Shaders\\Evil.ZRS";
    Recorder* out = AddRecorder("out");
    node->targets = {out->GetId()};
    Trigger(node);
    EXPECT_TRUE(services.texturesLoaded.empty());
    EXPECT_TRUE(services.shadersMade.empty());
    EXPECT_TRUE(log.Contains("is not a file inside the game's folder"));
    // With no fade-in and a wait of 0.5, this single step reaches the start of the fade-out, so
    // the targets fire although there is no picture.
    Update(node, 0.5f);
    EXPECT_EQ(journal.size(), 1u);
    // Without a canvas (no video device) nothing is loaded or drawn, and the node still runs.
    SetMissionServices(nullptr);
    zrScreenImage* bare = AddImage(0.0f, 0.5f, 0.5f);
    bare->image = u"Pic.ZRT";
    bare->targets = {out->GetId()};
    Trigger(bare);
    Render(bare, kScreenImagePass);
    Update(bare, 0.5f);
    // The recorder is shared with the first image, whose firing was the first entry; the second
    // comes from the node without a canvas.
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_EQ(bare->GetTexture(), nullptr);
}

TEST_F(PresentationTest, ScreenImageDumpVersions) {
    auto dump = [](int32_t version) {
        return RawDump("zrScreenImage", version, [version](DumpWriter& w) {
            // The first three floats are the fade-in, wait and fade-out, the other four the
            // colour. All differ, so a field read out of order shows in the checks.
            for (float f : {1.0f, 2.0f, 3.0f, 0.1f, 0.2f, 0.3f, 0.4f})
                w.WriteFloat(f);
            w.WriteString(u"Pic.ZRT");
            w.WriteString(u"zrSprite_Solid.ZRS");
            // Version 1 lacks the eight bytes and two integers. A reader that expected them there
            // would take the base block's bytes for them.
            if (version != 1) {
                for (uint8_t b : {1, 2, 3, 4, 5, 6, 7, 8})
                    w.WriteByte(b);
                w.WriteInt(33);
                w.WriteInt(44);
            }
            if (version > 13) w.WriteByte(0);
            WriteEmptyBaseBlock(w);
        });
    };
    // The versions stand on both sides of each change in layout: 1 against 13 for the bytes and
    // integers, 13 against 14 for the volume byte.
    for (int32_t version : {1, 13, 14, 50}) {
        SCOPED_TRACE(version);
        auto* node = ReadOne<zrScreenImage>(registry, dump(version));
        ASSERT_NE(node, nullptr);
        EXPECT_FLOAT_EQ(node->fadeOut, 3.0f);
        EXPECT_FLOAT_EQ(node->colour[3], 0.4f);
        EXPECT_EQ(node->shaderName, u"zrSprite_Solid.ZRS");
        // Elapsed is not in the dump; it is set to the total after the read, 1 + 2 + 3 = 6, so a
        // loaded image waits for a trigger.
        EXPECT_FLOAT_EQ(node->elapsed, 6.0f);
        EXPECT_FALSE(node->IsActive());
        // The second written integer is 44; a version 1 dump leaves the default 18. The written
        // values differ from the defaults here and in the two checks below, so a field that was
        // not read is noticed.
        EXPECT_EQ(node->storedValues[1], version == 1 ? 18 : 44);
        EXPECT_EQ(node->reserved[7], version == 1 ? 0 : 8);
        EXPECT_EQ(node->linkFxVolume, version > 13 ? 0 : 1);
    }
    ExpectSameAfterReadAndSave(dump(50));
}

// ---- the show model ----------------------------------------------------------------------------

// An entity that only answers where it is (no target answer).
class PlacedThing : public Entity {
    ZR_ENTITY_ROOT_CLASS(PlacedThing)
public:
    // Only this one message is handled. The node's question for a target stays unanswered, which
    // makes it fall back on asking for the place.
    explicit PlacedThing(const Vector3& at) : position(at) { ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation); }
    void OnOrientation(void* p) { static_cast<zrOrientation*>(p)->position = position; }
    Vector3 position;
};

// Records the editor's drawing of models.
class ModelRecorder : public MissionDebugDrawing {
public:
    void DrawLine(const Vector3&, const Vector3&, const ColorF&) override {}
    // The three lists grow together, so one index stands for one call across all of them. They are
    // not cleared between renders.
    void DrawModel(WStringView model, const Matrix4& world, uint32_t layerBit) override {
        models.emplace_back(model);
        places.push_back(world.GetTranslation());
        layers.push_back(layerBit);
    }
    std::vector<WString> models;
    std::vector<Vector3> places;
    std::vector<uint32_t> layers;
};

// Compares the translation alone; a wrong rotation shows here only if it moves the model.
void ExpectAt(const Matrix4& m, const Vector3& at) {
    EXPECT_NEAR(m.GetTranslation().x, at.x, 1e-4f);
    EXPECT_NEAR(m.GetTranslation().y, at.y, 1e-4f);
    EXPECT_NEAR(m.GetTranslation().z, at.z, 1e-4f);
}

TEST_F(PresentationTest, AShowModelFollowsTheCarsItsListedNodeStandsFor) {
    auto* model = Add(new zrShowModel);
    model->position = Vector3(0.0f, 25.0f, 0.0f);
    // Without listed nodes: one model at its own place.
    std::vector<Matrix4> placements = model->Placements();
    ASSERT_EQ(placements.size(), 1u);
    ExpectAt(placements[0], Vector3(0.0f, 25.0f, 0.0f));

    // Two cars that answer as targets.
    auto* first = Add(new TestThing(Vector3(100.0f, 0.0f, 0.0f)));
    auto* second = Add(new TestThing(Vector3(-50.0f, 0.0f, 10.0f)));
    // The second car is turned a quarter about y; the model's matrix is the car's, then the node's
    // own, so the node's offset stays upwards.
    second->rotation = Quaternion::FromAxisAngle(Vector3::UnitY, 1.5707964f);
    Recorder* cars = AddRecorder("cars");
    // The recorder stands for these entities when the node asks its listed nodes. Placements come
    // out in this order, which the index checks rely on.
    cars->entities = {first->GetId(), second->GetId()};
    model->listedNodes = {cars->GetId()};
    placements = model->Placements();
    ASSERT_EQ(placements.size(), 2u);
    ExpectAt(placements[0], Vector3(100.0f, 25.0f, 0.0f));
    // The offset (0, 25, 0) lies along the axis of the quarter turn, so it adds straight to the
    // car's place: (-50, 0, 10) becomes (-50, 25, 10).
    ExpectAt(placements[1], Vector3(-50.0f, 25.0f, 10.0f));
    // The models follow the cars.
    first->MoveTo(Vector3(120.0f, 3.0f, 0.0f));
    // Placements are worked out anew on each call, so the car's move needs no message to the node:
    // 3 + 25 gives the height 28.
    ExpectAt(model->Placements()[0], Vector3(120.0f, 28.0f, 0.0f));
    // A dead car carries nothing.
    first->health = 0.0f;
    placements = model->Placements();
    ASSERT_EQ(placements.size(), 1u);
    ExpectAt(placements[0], Vector3(-50.0f, 25.0f, 10.0f));

    // An entity that only answers where it is; one that answers neither keeps the matrix before it.
    auto* placed = Add(new PlacedThing(Vector3(7.0f, 0.0f, 7.0f)));
    Recorder* others = AddRecorder("others");
    // The order matters: the id that answers nothing takes over the matrix of the entity before
    // it, so both placements come out at (7, 25, 7).
    others->entities = {placed->GetId(), 0x7777};
    model->listedNodes = {others->GetId()};
    placements = model->Placements();
    ASSERT_EQ(placements.size(), 2u);
    ExpectAt(placements[0], Vector3(7.0f, 25.0f, 7.0f));
    ExpectAt(placements[1], Vector3(7.0f, 25.0f, 7.0f));
}

TEST_F(PresentationTest, TheShowModelPassesTriggersOnAndDrawsInTheEditorsView) {
    auto* model = Add(new zrShowModel);
    model->position = Vector3(0.0f, 10.0f, 0.0f);
    Recorder* out = AddRecorder("out");
    model->targets = {out->GetId()};
    Trigger(model, 9);
    EXPECT_EQ(journal, Journal{"out trigger 9"});
    // No video device: no model.
    EXPECT_EQ(model->GetModel(), nullptr);
    SendByte(model, msg::zrTriggerDisable);
    Trigger(model, 9);
    EXPECT_EQ(journal.size(), 1u);

    ModelRecorder drawing;
    TriggerRender render;
    render.drawing = &drawing;
    render.layerBit = 1u << 5;
    render.layer = 5;
    // The node was disabled above and still draws: disabling stops its triggers, not its picture
    // in the editor.
    model->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0);
    ASSERT_EQ(drawing.models.size(), 1u);
    EXPECT_EQ(drawing.models[0], u"Models\\Arrow.ZRM");
    EXPECT_NEAR(drawing.places[0].y, 10.0f, 1e-5f);
    EXPECT_EQ(drawing.layers[0], 1u << 5);
    // With listed nodes: at each listed node's place (those that answer).
    auto* point = Add(new TestThing(Vector3(5.0f, 0.0f, 5.0f)));
    // The recorder gives no place and is skipped, so one model is added to the one already
    // recorded. It stands at the point plus the node's offset, (5, 10, 5), under index 1.
    model->listedNodes = {point->GetId(), out->GetId()};
    model->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0);
    ASSERT_EQ(drawing.models.size(), 2u);
    EXPECT_NEAR(drawing.places[1].x, 5.0f, 1e-5f);
    EXPECT_NEAR(drawing.places[1].y, 10.0f, 1e-5f);

    TriggerOrientation o;
    ASSERT_EQ(QueryTriggerOrientation(&registry, model->GetId(), &o, 0), 1);
    EXPECT_NEAR(o.position.y, 10.0f, 1e-6f);
    // A model file outside the game's folder is refused (with a game that could draw, it would make
    // nothing); the node still passes its trigger on.
    SendByte(model, msg::zrTriggerEnable);
    model->modelFile = u"C:\\Models\\Arrow.ZRM";
    journal.clear();
    Trigger(model, 4);
    EXPECT_EQ(journal, Journal{"out trigger 4"});
}

TEST_F(PresentationTest, WithAVideoDeviceEachTriggerMakesTheModelAfreshAndResetAndDestroyDropIt) {
    SpriteTestDevice device(320, 240);
    TestContext context;
    auto game = std::make_unique<DeviceGame>(&context, &device);
    auto* model = Add(new zrShowModel);
    // A model is made only through a game with a video device; without this call GetModel would
    // stay null, as in the test before.
    model->SetGame(game.get());
    model->modelFile = u"Models\\Missing.ZRM";
    Trigger(model);
    ASSERT_NE(model->GetModel(), nullptr);
    Trigger(model);
    EXPECT_NE(model->GetModel(), nullptr);
    SendByte(model, msg::zrTriggerReset);
    EXPECT_EQ(model->GetModel(), nullptr);
    Trigger(model);
    EXPECT_NE(model->GetModel(), nullptr);
    // A name outside the game's folder makes none.
    model->modelFile = u"..\\Models\\Arrow.ZRM";
    Trigger(model);
    // The model of the trigger before was still there, so a refused name does not keep the old
    // model: it is dropped and nothing takes its place.
    EXPECT_EQ(model->GetModel(), nullptr);
    model->modelFile = u"Models\\Missing.ZRM";
    Trigger(model);
    // The id is read while the node still exists. After the destroy message the registry no longer
    // knows the node, and the pointer must not be used again.
    const auto id = static_cast<uint32_t>(model->GetId());
    SendByte(model, msg::zrTriggerDestroy);
    EXPECT_EQ(registry.FindById(id), nullptr);
    context.StartNetwork();
    game.reset();
}

TEST_F(PresentationTest, ShowModelDumpsHoldOneListedNodeBeforeVersion16) {
    auto dump = [](int32_t version, int32_t listed) {
        return RawDump("zrShowModel", version, [=](DumpWriter& w) {
            w.WriteString(u"Models\\Ring.ZRM");
            w.WriteByte(1);
            // Before version 16 there is a single reference without a count, so the listed
            // argument has no effect on those dumps. From 16 on a count comes first, then that
            // many references.
            if (version < 16) {
                w.WriteReference(0);
            } else {
                w.WriteInt(listed);
                for (int i = 0; i < listed; ++i)
                    w.WriteReference(0);
            }
            for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f})
                w.WriteFloat(f);
            WriteEmptyBaseBlock(w);
        });
    };
    auto* v15 = ReadOne<zrShowModel>(registry, dump(15, 0));
    ASSERT_NE(v15, nullptr);
    EXPECT_EQ(v15->modelFile, u"Models\\Ring.ZRM");
    EXPECT_EQ(v15->collision, 1);
    EXPECT_TRUE(v15->listedNodes.empty());  // a null reference adds nothing
    EXPECT_FLOAT_EQ(v15->position.z, 3.0f);
    auto* v16 = ReadOne<zrShowModel>(registry, dump(16, 2));
    ASSERT_NE(v16, nullptr);
    // Null references within a counted list are kept, so the size matches the count of 2, whereas
    // the single null of version 15 leaves the list empty.
    EXPECT_EQ(v16->listedNodes.size(), 2u);
    ExpectSameAfterReadAndSave(dump(50, 2));

    // A real listed node, before and after version 16.
    auto* shown = Add(new zrShowModel);
    auto* target = Add(new zrDummyTrigger);
    shown->listedNodes = {target->GetId()};
    CountingEntityRegistry other;
    // Only the show model is named as a root; its target gets into the dump through the reference.
    // Reading into a second registry may give it another id, so the check below asks only that the
    // reference was resolved to something other than 0.
    auto* back = ReadOne<zrShowModel>(other, DumpOf(registry, {shown->GetId()}));
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->listedNodes.size(), 1u);
    EXPECT_NE(back->listedNodes[0], 0);
}

TEST_F(PresentationTest, TheTextNotePassesTriggersOnForTheirSender) {
    auto* note = Add(new zrTextNote);
    EXPECT_EQ(note->text, u"Text");
    Recorder* out = AddRecorder("out");
    note->targets = {out->GetId()};
    Trigger(note, 31);
    // The target sees sender 31, not the note's id, so a note placed between two nodes does not
    // change whom the second one takes as the sender.
    EXPECT_EQ(journal, Journal{"out trigger 31"});
    SendByte(note, msg::zrTriggerDisable);
    Trigger(note, 31);
    EXPECT_EQ(journal.size(), 1u);
    const std::vector<uint8_t> bytes = RawDump("zrTextNote", 50, [](DumpWriter& w) {
        w.WriteString(u"Remember the ramp");
        WriteEmptyBaseBlock(w);
    });
    auto* read = ReadOne<zrTextNote>(registry, bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text, u"Remember the ramp");
    ExpectSameAfterReadAndSave(bytes);
}

}  // namespace
}  // namespace zr::test
