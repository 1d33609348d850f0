// The demo world loaded with its render side on a video device (a headless GL context on Mesa's
// software renderer): the order of the passes, the draw-bucket array around a gathering, the pass
// masks and techniques of the buckets, the fade keys, FINDTEXTURE, the water reflection read back
// from its target, the water effects per plane, a car falling into the pond, and a visibility
// compile resumed where it stopped.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/texture_loaders.h"
#include "core/objects/identifiers.h"
#include "devices/video/shader_params.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"
#include "tests/world/world_fixtures.h"
#include "world/lights/global_lighting.h"
#include "world/lights/light_manager.h"
#include "world/lights/ocean.h"
#include "world/render/render_world_loader.h"
#include "world/render/world_render.h"
#include "world/visibility/racing_scene.h"

namespace zr::test {
namespace {

// Records what the world sends it: the pass and mask of each zrRender with the parts drawn before
// it in that pass, and the view pair of each zrVisTest.
class PassRecorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(PassRecorder)
public:
    PassRecorder() { ZR_HANDLE_MESSAGE(msg::zrRender, OnRender); }
    void OnRender(void* payload) {
        const auto* p = static_cast<const zrRender*>(payload);
        seen.push_back({p->pass, static_cast<int32_t>(p->passMask), p->drawCount});
    }
    struct Seen {
        int32_t pass, mask, drawCount;
    };
    std::vector<Seen> seen;
};

class VisRecorder : public Entity {
    ZR_ENTITY_ROOT_CLASS(VisRecorder)
public:
    VisRecorder() { ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest); }
    void OnVisTest(void* payload) {
        const auto* q = static_cast<const VisibilityQuery*>(payload);
        pairs.push_back({q->viewInfo[0], q->viewInfo[1]});
        bucketsDuring = CurrentDrawBuckets();
    }
    std::vector<std::pair<int32_t, int32_t>> pairs;
    DrawBucketArray* bucketsDuring = nullptr;
};

// How many different colours a picture holds.
size_t Colours(const std::vector<uint32_t>& pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

Quaternion LookAlong(const Vector3& direction) {
    Matrix4 frame;
    MakeOrientationWithUp(direction.Normalized(), Vector3::UnitY, &frame);
    MultiplyMatrixByAxisRotation(&frame, Vector3::UnitY, -kPi);
    return Quaternion::FromMatrix(frame);
}

class GlWorldTest : public WorldFixture {
protected:
    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 240;

    void SetUp() override {
        CopyRunData(dir.Path());
        // The folders and loaders the engine sets up at its start.
        if (TextureFactory().GetFolders().empty()) {
            TextureFactory().AddFolder(u"Textures");
            ShaderFactory().AddFolder(u"Shaders");
            ShaderFactory().AddFolder(u"Shaders\\Utils");
            MeshFactory().AddFolder(u"Models");
        }
        std::string error;
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        RegisterTextureLoaders();
        RegisterMaterials();
        CreateUnitMeshes();
        RegisterWaterKinds();
        GlobalLighting::ForgetShadowMap();
        game.video = device_.get();
        game.camera = &camera;
        world_ = MakeWorld<RenderWorldLoader>();
        const std::vector<float> progress = LoadAll();
        ASSERT_FALSE(progress.empty());
        ASSERT_EQ(progress.back(), 1.0f);
        ASSERT_NE(world_->GetWorldRender(), nullptr);
        ASSERT_NE(world_->GetScene(), nullptr);
        LookFrom(Vector3(-900.0f, 60.0f, 200.0f), Vector3(1.0f, -0.08f, 0.0f));
    }

    void TearDown() override {
        TextureFilters().clear();
        ConfigStore().Remove(u"ReflectionQuality");
        ConfigStore().Remove(u"SHADOWQUALITY");
        session.registry.reset();
        game.world = nullptr;
        world.reset();
        world_ = nullptr;
        ReleaseUnitMeshes();
        device_.reset();
        context_.reset();
    }

    void LookFrom(const Vector3& at, const Vector3& direction) {
        camera.SetPosition(at);
        camera.SetRotation(LookAlong(direction));
        camera.SetViewport(IntRect{0, 0, kWidth, kHeight});
        camera.SetAspect(static_cast<float>(kWidth) / static_cast<float>(kHeight));
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(20000.0f);
        camera.UpdateMatrices();
    }

    // The main view gathered from the camera, as a frame does.
    VisibleSet& MainView() {
        world_->PrepareFrame();
        return world_->GetMainView();
    }

    int32_t Entries(VisibleSet& view) const {
        int32_t n = 0;
        for (int32_t b = 0; b < view.buckets.Count(); ++b)
            n += static_cast<int32_t>(view.buckets[b].entries.size());
        return n;
    }

    // The entries a pass with the technique may draw: those of the buckets whose shader has the
    // pass for it (the material's own technique for 0).
    static int32_t Drawable(VisibleSet& view, int32_t pass, int32_t technique) {
        int32_t n = 0;
        for (int32_t b = 0; b < view.buckets.Count(); ++b) {
            DrawBucket& bucket = view.buckets[b];
            if (!bucket.shader) continue;
            const int32_t mask = bucket.shader->GetPassMask(technique != 0 ? technique : bucket.shader->GetStyleHash());
            if ((static_cast<uint32_t>(mask) & (1u << pass)) != 0) n += static_cast<int32_t>(bucket.entries.size());
        }
        return n;
    }

    zrOcean* Pond() const {
        for (zrWorldObject* o : world_->GetWorldRender()->Objects())
            if (auto* ocean = dynamic_cast<zrOcean*>(o)) return ocean;
        return nullptr;
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    RenderWorldLoader* world_ = nullptr;
    zrCamera camera;
};

TEST_F(GlWorldTest, TheDemoWorldIsOnTheDevice) {
    const std::vector<WorldMesh>& meshes = world_->GetWorldRender()->Meshes();
    ASSERT_FALSE(meshes.empty());
    for (const WorldMesh& m : meshes)
        EXPECT_TRUE(m.usable);
    for (const WorldMaterial& m : world_->GetWorldRender()->Materials())
        EXPECT_NE(m.shader, nullptr) << ::testing::PrintToString(std::string(m.name.begin(), m.name.end()));
    EXPECT_FALSE(log.Contains("damaged")) << ::testing::PrintToString(log.Lines());
    ASSERT_NE(Pond(), nullptr);
    EXPECT_NE(Pond()->GetWaterEffect(), nullptr);
}

TEST_F(GlWorldTest, EachPassDrawsTheBucketsBeforeTheEntities) {
    auto* recorder = new PassRecorder;
    ASSERT_TRUE(session.registry->AddToSceneNewId(recorder));
    VisibleSet& view = MainView();
    ASSERT_GT(Entries(view), 0);
    // The main view's drawn entities go with every pass.
    world_->Render(&camera, PassRange{0, 2}, view);
    world_->Render(&camera, PassRange{3, 2}, view);
    ASSERT_EQ(recorder->seen.size(), 4u);
    const int32_t passes[4] = {0, 1, 3, 4};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(recorder->seen[i].pass, passes[i]);
        EXPECT_EQ(recorder->seen[i].mask, 1 << passes[i]);
    }
    // The world's parts are drawn in pass 0 before the entity hears of it; the world's materials
    // have nothing for pass 3 or 4.
    EXPECT_GT(recorder->seen[0].drawCount, 0);
    EXPECT_EQ(recorder->seen[2].drawCount, 0);
    EXPECT_EQ(recorder->seen[3].drawCount, 0);
}

TEST_F(GlWorldTest, AGatheringLeavesTheCurrentBucketArrayAndHandsOnOneThirtyOne) {
    auto* tested = new VisRecorder;
    ASSERT_TRUE(session.registry->AddToSceneNewId(tested));
    DrawBucketArray mine;
    DrawBucketArray* before = CurrentDrawBuckets();
    CurrentDrawBuckets() = &mine;
    VisibleSet view;
    world_->CreateDrawBuckets(view.buckets);
    world_->CollectView(&camera, PassRange{5, 7}, view, {tested}, true);
    EXPECT_EQ(CurrentDrawBuckets(), &mine);
    ASSERT_EQ(tested->pairs.size(), 1u);
    EXPECT_EQ(tested->pairs[0], (std::pair<int32_t, int32_t>{1, 31}));
    // The query ran with the view's own buckets current.
    EXPECT_EQ(tested->bucketsDuring, &view.buckets);
    CurrentDrawBuckets() = before;
}

TEST_F(GlWorldTest, PassMasksTechniquesAndTheDrawCount) {
    VisibleSet& view = MainView();
    ASSERT_GT(Entries(view), 0);
    // Technique 0 draws each bucket with its material's own technique, which has pass 0 only.
    zrRender own(&camera, 0);
    world_->GetWorldRender()->DrawBuckets(own, view);
    EXPECT_GT(own.drawCount, 0);
    // A pass outside a bucket's technique draws none of its entries and leaves the count; a
    // technique given by the pass is used for every bucket whose shader has it.
    for (const char16_t* technique : {static_cast<const char16_t*>(nullptr), u"Multipass",
                                      u"SpotLight_Diffuse_NoShadow_NoColor", u"Occlusion_DepthFill", u"NoSuchStyle"})
        for (int32_t pass : {0, 1, 2}) {
            SCOPED_TRACE(pass);
            const int32_t hash = technique ? static_cast<int32_t>(ComputeStringCrc(technique)) : 0;
            const int32_t expected = Drawable(view, pass, hash);
            zrRender p(&camera, pass);
            p.technique = hash;
            p.drawCount = 3;
            world_->GetWorldRender()->DrawBuckets(p, view);
            if (technique) {
                EXPECT_EQ(p.drawCount, 3 + expected);
            }
            if (pass == 2 || (technique && std::u16string(technique) == u"NoSuchStyle")) {
                EXPECT_EQ(expected, 0);
            }
        }
}

TEST_F(GlWorldTest, KeysTwelveAndThirteenChangeTheFadeOnlyInADebuggingRun) {
    zrWorldRender* render = world_->GetWorldRender();
    float dt = 0.1f;
    game.keysDown = {kKeyFadeLonger};
    render->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
    EXPECT_EQ(render->GetAlphaNear(), zrWorldRender::kDefaultFade);

    game.debug = true;
    render->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
    const float longer = zrWorldRender::kDefaultFade * 1.1f;
    EXPECT_FLOAT_EQ(render->GetAlphaNear(), longer);
    EXPECT_FLOAT_EQ(render->GetAlphaRange(), longer);
    int32_t own = 0;
    for (zrWorldObject* o : render->Objects()) {
        if (!o) continue;
        if (o->hasOwnVis) {
            ++own;
            EXPECT_NE(o->alphaNear, longer);
        } else {
            EXPECT_FLOAT_EQ(o->alphaNear, longer);
            EXPECT_FLOAT_EQ(o->alphaRange, longer);
        }
    }
    EXPECT_GT(own, 0) << "the stand keeps its own fade";
    game.keysDown = {kKeyFadeShorter};
    render->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
    EXPECT_FLOAT_EQ(render->GetAlphaNear(), longer * 0.9f);
    EXPECT_TRUE(log.Contains("AlphaNear = "));
}

TEST_F(GlWorldTest, FindTextureReportsWhatUsesTheNamedTexturesInPassThree) {
    VisibleSet& view = MainView();
    struct Case {
        const char16_t* filter;
        bool found;
    };
    // The first three letters of a texture the world's materials use.
    WString used;
    for (const WorldMaterial& m : world_->GetWorldRender()->Materials())
        if (!m.textureNames.empty() && m.textureNames[0].size() >= 3) used = m.textureNames[0].substr(0, 3);
    ASSERT_FALSE(used.empty());
    for (const Case& c : {Case{u"Nothing", false}, Case{used.c_str(), true}}) {
        TextureFilters().clear();
        AddTextureFilter(c.filter);
        AddTextureFilter(c.filter);  // once only
        EXPECT_EQ(TextureFilters().size(), 1u);
        log.Clear();
        for (int32_t pass : {0, 3}) {
            zrRender p(&camera, pass);
            world_->GetWorldRender()->DrawBuckets(p, view);
        }
        if (c.found) {
            EXPECT_FALSE(log.Contains("Found 0 materials")) << ::testing::PrintToString(log.Lines());
            EXPECT_FALSE(log.Contains("Found 0 objects")) << ::testing::PrintToString(log.Lines());
        } else {
            EXPECT_TRUE(log.Contains("Found 0 materials")) << ::testing::PrintToString(log.Lines());
            EXPECT_TRUE(log.Contains("Found 0 objects")) << ::testing::PrintToString(log.Lines());
        }
    }
}

TEST_F(GlWorldTest, WaterEffectsArePerPlaneAndTheReflectionIsReadBack) {
    zrOcean* pond = Pond();
    ASSERT_NE(pond, nullptr);
    zrWaterEffect* effect = pond->GetWaterEffect();
    ASSERT_NE(effect, nullptr);
    ASSERT_EQ(WaterEffects().size(), 1u);
    EXPECT_EQ(effect->WaterObjects(), std::vector<int32_t>{pond->GetId()});
    // A surface on the same plane (within 1 in height) joins it; another height makes another.
    const float* plane = effect->GetPlane();
    const float same[4] = {plane[0], plane[1], plane[2], plane[3] + 0.5f};
    EXPECT_EQ(GetWaterEffect(&game, 777, same), effect);
    EXPECT_EQ(effect->WaterObjects().size(), 2u);
    const float higher[4] = {0.0f, 1.0f, 0.0f, plane[3] - 50.0f};
    zrWaterEffect* other = GetWaterEffect(&game, 778, higher);
    EXPECT_NE(other, effect);
    EXPECT_EQ(WaterEffects().size(), 2u);
    effect->WaterObjects().pop_back();

    // Seen in this frame with reflections on: the mirrored world is drawn into its target.
    ConfigStore().Set(u"ReflectionQuality", u"1");
    zrRender p(&camera, 0);
    effect->HandleMessage(msg::zrRender.Hash(), &p, sizeof(p), 0);
    EXPECT_EQ(effect->reflectionsDrawn, 0) << "not seen in this frame";
    game.frame = 5;
    effect->MarkVisible();
    zrRender lit(&camera, 1);
    effect->HandleMessage(msg::zrRender.Hash(), &lit, sizeof(lit), 0);
    EXPECT_EQ(effect->reflectionsDrawn, 0) << "pass 1";
    effect->HandleMessage(msg::zrRender.Hash(), &p, sizeof(p), 0);
    ASSERT_EQ(effect->reflectionsDrawn, 1);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(effect->GetReflectionTexture(), pixels));
    EXPECT_EQ(pixels.size(), 512u * 512u);
    EXPECT_GE(Colours(pixels), 2u) << "the far walls mirrored over the cleared target";
    // With reflections off nothing is drawn.
    ConfigStore().Set(u"ReflectionQuality", u"0");
    effect->HandleMessage(msg::zrRender.Hash(), &p, sizeof(p), 0);
    EXPECT_EQ(effect->reflectionsDrawn, 1);
}

TEST_F(GlWorldTest, ACarThatTouchesThePondSplashesAndAsksForARespawn) {
    zrOcean* pond = Pond();
    ASSERT_NE(pond, nullptr);
    TestCar car(game.GetPhysicsWorld(), Vector3(-500.0f, 20.0f, 200.0f));
    TestCar traffic(game.GetPhysicsWorld(), Vector3(-450.0f, 20.0f, 200.0f));
    traffic.trafficFlag = 1;
    for (TestCar* c : {&car, &traffic}) {
        TriangleContactPayload t;
        t.other = &c->box;
        t.otherSurface = c;
        pond->HandleMessage(msg::zrTriangleContact.Hash(), &t, sizeof(t), 0);
        // Nothing ever rests on the surface.
        EXPECT_EQ(t.accept, 0);
    }
    EXPECT_EQ(car.respawnRequests, 1);
    EXPECT_EQ(car.inWater, 1);
    EXPECT_EQ(traffic.respawnRequests, 0);
    EXPECT_EQ(traffic.inWater, 0);
}

TEST_F(GlWorldTest, ACompileGoesOnFromWhereItStopped) {
    zrRacingScene* scene = world_->GetScene();
    scene->CommandTrafficVis(u"400");
    VisNodeList& nodes = scene->Nodes();
    const auto count = static_cast<int32_t>(nodes.nodes.size());
    ASSERT_GT(count, 3);
    nodes.compileProgress = count - 2;
    log.Clear();
    scene->Compile(true);
    EXPECT_EQ(nodes.compileProgress, count);
    std::vector<int32_t> computed;
    for (const std::string& line : log.Lines()) {
        const size_t at = line.find("Computing node ");
        if (at != std::string::npos) computed.push_back(std::stoi(line.substr(at + 15)));
    }
    EXPECT_EQ(computed, (std::vector<int32_t>{count - 2, count - 1}));
    // The nodes before the resume point are left as they were; the others have their record.
    for (int32_t i = 0; i < count; ++i) {
        const VisNode& n = *nodes.nodes[static_cast<size_t>(i)];
        if (i < count - 2) {
            EXPECT_TRUE(n.entries.empty()) << i;
        } else if (nodes.nodes[static_cast<size_t>(i)]->compilable) {
            EXPECT_FALSE(n.entries.empty()) << i;
        }
    }
}

}  // namespace
}  // namespace zr::test
