// The demo world loaded with its render side on a video device (a headless GL context on Mesa's
// software renderer): the order of the passes, the draw-bucket array around a gathering, the pass
// masks and techniques of the buckets, the fade keys, FINDTEXTURE, the water reflection read back
// from its target, the water effects per plane, a car falling into the pond, a visibility compile
// resumed where it stopped, the global lighting's shadow map read back, a spot light's shadow
// buffers, matrices and light on the picture, and the trams running along the demo's tram line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/gl/gl_video.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/texture_loaders.h"
#include "core/objects/identifiers.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"
#include "platform/window/app_window.h"
#include "tests/world/render/gl_world_fixture.h"
#include "tests/support/working_folder.h"
#include "tests/world/world_fixtures.h"
#include "world/lights/global_lighting.h"
#include "world/lights/light_manager.h"
#include "world/lights/ocean.h"
#include "world/lights/sky.h"
#include "world/lights/spot_light.h"
#include "world/render/deco_objects.h"
#include "world/render/render_world_loader.h"
#include "world/render/tram.h"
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

// Hands the world's passes to a global lighting, as the mission's lighting node does.
class LightingNode : public Entity {
    ZR_ENTITY_ROOT_CLASS(LightingNode)
public:
    explicit LightingNode(WorldGame* game) : lighting(game) { ZR_HANDLE_MESSAGE(msg::zrRender, OnRender); }
    void OnRender(void* payload) { lighting.Render(*static_cast<zrRender*>(payload)); }
    GlobalLighting lighting;
};

using GlWorldTest = GlWorldFixture;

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

TEST_F(GlWorldTest, AWaterEffectWithoutAnIdIsNeitherKeptNorCompiled) {
    zrOcean* pond = Pond();
    ASSERT_NE(pond, nullptr);
    ASSERT_EQ(WaterEffects().size(), 1u);
    // A registry that refuses the next id: the new plane's effect is not kept.
    EntityRegistry* registry = game.GetRegistry();
    ASSERT_NE(registry, nullptr);
    PassRecorder blocker;
    ASSERT_TRUE(registry->Register(&blocker, registry->GetNextId()));
    registry->SetNextId(static_cast<uint32_t>(blocker.GetId()));
    const float other[4] = {0.0f, 1.0f, 0.0f, 500.0f};
    log.Clear();
    EXPECT_EQ(GetWaterEffect(&game, 779, other), nullptr);
    EXPECT_TRUE(log.Contains("could not be registered"));
    EXPECT_EQ(WaterEffects().size(), 1u);
    registry->RemoveFromScene(&blocker);
    // An effect without an id over the pond is left out of a compile, which ends (the node's own
    // record would otherwise compute itself again until the stack runs out).
    auto* stray = new zrWaterEffect(&game, pond->GetWaterEffect()->GetPlane());
    stray->WaterObjects().push_back(pond->GetId());
    zrRacingScene* scene = world_->GetScene();
    scene->CommandTrafficVis(u"400");
    VisNodeList& nodes = scene->Nodes();
    const auto count = static_cast<int32_t>(nodes.nodes.size());
    ASSERT_GT(count, 0);
    nodes.compileProgress = 0;
    log.Clear();
    scene->Compile(true);
    EXPECT_EQ(nodes.compileProgress, count);
    EXPECT_TRUE(log.Contains("a water effect without an id is left out"));
    delete stray;
}

TEST_F(GlWorldTest, ASkyThatGoesClearsOnlyItsOwnTexturesFromTheSharedHolder) {
    ShaderParams* params = game.GetWorldShaderParams();
    ASSERT_NE(params, nullptr);
    auto texture = [params](const char16_t* name) {
        const ShaderParam* p = params->FindOwnParam(params->AddParam(name, kParamObject, false, true));
        return p ? p->data : nullptr;
    };
    // An older sky is replaced by a newer one (a mission's sky node, then the next mission's).
    auto older = std::make_unique<zrSky>(&game, 0.0f, u"Skies\\Demo");
    auto newer = std::make_unique<zrSky>(&game, 0.0f, u"Skies\\Demo");
    const void* shininess = texture(u"ShininessTex");
    const void* reflection = texture(u"ReflectionTex");
    ASSERT_NE(shininess, nullptr);
    ASSERT_NE(reflection, nullptr);
    older.reset();
    EXPECT_EQ(texture(u"ShininessTex"), shininess) << "the live sky's textures stay";
    EXPECT_EQ(texture(u"ReflectionTex"), reflection);
    newer.reset();
    EXPECT_EQ(texture(u"ShininessTex"), nullptr) << "the last sky clears what it set";
    EXPECT_EQ(texture(u"ReflectionTex"), nullptr);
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

// Views read between gathers (a light's own view, the lit view, the mirror's) are kept by the scene:
// an entity that leaves the world leaves each of them at once, so that a later read never meets
// the freed entity.
TEST_F(GlWorldTest, AnEntityThatLeavesTheWorldLeavesEveryKeptView) {
    zrRacingScene* scene = world_->GetScene();
    EntityRegistry* registry = game.GetRegistry();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(registry, nullptr);
    SpotLight light(&game);
    VisibleSet mirror;
    world_->KeepView(mirror);
    auto* goes = new VisRecorder;
    auto* stays = new VisRecorder;
    ASSERT_TRUE(registry->AddToSceneNewId(goes));
    ASSERT_TRUE(registry->AddToSceneNewId(stays));
    VisibleSet* views[] = {&light.ownView, &light.secondView, &mirror, &world_->GetMainView()};
    for (VisibleSet* v : views) {
        v->visible = {goes, stays};
        v->whole = {goes};
        v->partial = {PartialEntity{goes, {true}}, PartialEntity{stays, {true}}};
    }
    registry->Destroy(goes);
    for (VisibleSet* v : views) {
        EXPECT_EQ(v->visible, std::vector<Entity*>{stays});
        EXPECT_TRUE(v->whole.empty());
        ASSERT_EQ(v->partial.size(), 1u);
        EXPECT_EQ(v->partial[0].entity, stays);
    }
    // A view that goes leaves its keeper; a copy is kept by nobody.
    const size_t kept = scene->GetKeptViews().Count();
    {
        VisibleSet passing;
        world_->KeepView(passing);
        EXPECT_EQ(scene->GetKeptViews().Count(), kept + 1);
    }
    EXPECT_EQ(scene->GetKeptViews().Count(), kept);
    const VisibleSet copy = mirror;
    EXPECT_EQ(copy.GetKeeper(), nullptr);
    EXPECT_EQ(mirror.GetKeeper(), &scene->GetKeptViews());
    registry->Destroy(stays);
    EXPECT_TRUE(mirror.visible.empty());
}

// A world object (one of the scene's vis objects) that goes leaves the scene's candidates, every
// kept view's lists and its parts in their buckets, whichever way it goes: destroyed by the
// registry, destroyed while the registry is walked, or deleted by hand (its destructor has begun
// then: it is matched by its address alone). A later gathering from the vis objects, as the car
// shadow's and the shadow map's are, never asks it anything.
TEST_F(GlWorldTest, AWorldObjectThatGoesLeavesTheCandidatesTheKeptViewsAndTheirBuckets) {
    zrRacingScene* scene = world_->GetScene();
    EntityRegistry* registry = game.GetRegistry();
    ASSERT_NE(scene, nullptr);
    ASSERT_NE(registry, nullptr);
    SpotLight light(&game);
    struct Case {
        const char* how;
        std::function<void(zrWorldObject*)> go;
    };
    const Case cases[] = {
        {"destroyed", [registry](zrWorldObject* o) { registry->Destroy(o); }},
        {"destroyed while the registry is walked",
         [registry](zrWorldObject* o) {
             registry->BeginWalk();
             registry->Destroy(o);
             registry->EndWalk();
         }},
        {"deleted by hand", [](zrWorldObject* o) { delete o; }},
    };
    auto names = [](const VisibleSet& view, const Entity* e) {
        int32_t n = static_cast<int32_t>(std::count(view.visible.begin(), view.visible.end(), e) +
                                         std::count(view.whole.begin(), view.whole.end(), e));
        for (const PartialEntity& p : view.partial)
            n += p.entity == e;
        for (int32_t b = 0; b < view.buckets.Count(); ++b)
            for (const DrawEntry& d : view.buckets[b].entries)
                n += static_cast<const Entity*>(d.object) == e;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        VisibleSet& main = MainView();
        world_->CollectView(&camera, kGatherPasses, light.ownView, scene->GetVisObjects(), true);
        // A vis object whose parts the main view and the light's view queued.
        const std::vector<Entity*>& candidates = scene->GetVisObjects();
        zrWorldObject* object = nullptr;
        for (int32_t b = 0; b < main.buckets.Count() && !object; ++b)
            for (const DrawEntry& d : main.buckets[b].entries)
                if (std::count(candidates.begin(), candidates.end(), d.object) && names(light.ownView, d.object) > 1) {
                    object = d.object;
                    break;
                }
        ASSERT_NE(object, nullptr);
        const Entity* gone = object;
        c.go(object);
        EXPECT_EQ(std::count(candidates.begin(), candidates.end(), gone), 0) << "a vis object";
        const std::vector<Entity*>& tested = scene->GetTestedEntities();
        EXPECT_EQ(std::count(tested.begin(), tested.end(), gone), 0) << "a tested entity";
        const std::vector<const Entity*> held = scene->GetKeptViews().HeldEntities();
        EXPECT_EQ(std::count(held.begin(), held.end(), gone), 0) << "named in a kept view";
        EXPECT_EQ(names(main, gone), 0) << "in the main view or its buckets";
        EXPECT_EQ(names(light.ownView, gone), 0) << "in the light's view or its buckets";
        // The car shadow's gathering: every vis object is asked, the gone one is not among them.
        world_->CollectView(&camera, kGatherPasses, light.secondView, scene->GetVisObjects(), true);
        EXPECT_EQ(names(light.secondView, gone), 0);
    }
}

// The compiler's progress goes to the system's temporary folder (TMPDIR), never into the folder
// the program runs in (the data, or a source tree a tool was started in).
TEST_F(GlWorldTest, ACompileSavesItsProgressInTheTemporaryFolderNotInTheData) {
    zrRacingScene* scene = world_->GetScene();
    scene->CommandTrafficVis(u"400");
    VisNodeList& nodes = scene->Nodes();
    const auto count = static_cast<int32_t>(nodes.nodes.size());
    ASSERT_GT(count, 0);
    // From the last node whose number saves the progress.
    nodes.compileProgress = (count - 1) / 50 * 50;
    TempDir temp, work;
    const char* oldTemp = getenv("TMPDIR");
    const std::string keptTemp = oldTemp ? oldTemp : "";
    ASSERT_EQ(setenv("TMPDIR", temp.Path().c_str(), 1), 0);
    {
        WorkingFolder inWork(work.Path());
        scene->Compile(true);
    }
    if (oldTemp)
        setenv("TMPDIR", keptTemp.c_str(), 1);
    else
        unsetenv("TMPDIR");
    EXPECT_EQ(nodes.compileProgress, count);
    EXPECT_TRUE(std::filesystem::exists(temp.File("TempVis.ZRV"))) << "no progress in the temporary folder";
    EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << "the compile wrote into the folder it runs in";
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


TEST_F(GlWorldTest, TheShadowMapReadBackHoldsTheCastersWhereTheMatricesLookThemUp) {
    // The demo mission's lighting: the first light high over the middle of the track looking down,
    // its depth range from just above the highest object to below the ground, a 2048 map.
    LightingNode node(&game);
    GlobalLighting& lighting = node.lighting;
    lighting.lights[0].position = Vector3(0.0f, 2500.0f, 0.0f);
    lighting.lights[0].rotation = kLookingDown;
    lighting.nearDistance = 1500.0f;
    lighting.farDistance = 3000.0f;
    constexpr int32_t kSize = 2048;
    lighting.shadowWidth = lighting.shadowHeight = kSize;
    lighting.PreCache();
    lighting.Activate();
    ASSERT_TRUE(lighting.ShadowMapNeedsUpdate());
    // Pass 0 of a frame draws the map once; the next frame's pass 0 keeps it.
    zrRender pass0(&camera, 0);
    lighting.Render(pass0);
    EXPECT_EQ(lighting.shadowMapDraws, 1);
    EXPECT_FALSE(lighting.ShadowMapNeedsUpdate());
    zrRender again(&camera, 0);
    lighting.Render(again);
    EXPECT_EQ(lighting.shadowMapDraws, 1);

    GlobalShadowSurfaces& surfaces = world_->GetLightManager()->GlobalShadows();
    ASSERT_NE(surfaces.target, nullptr);
    ASSERT_NE(surfaces.depth, nullptr);
    EXPECT_EQ(surfaces.floatTarget, 1) << "the software renderer has half floats";
    std::vector<uint32_t> texels;
    ASSERT_TRUE(device_->ReadRenderTarget(surfaces.target.get(), texels));
    ASSERT_EQ(texels.size(), static_cast<size_t>(kSize) * kSize);
    // The texel a world point is looked up at, through the matrix the lit passes use.
    auto lookUp = [&](const Vector3& p) {
        const Matrix4& m = lighting.worldToShadow;
        float r[4];
        for (int c = 0; c < 4; ++c)
            r[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
        const auto x = static_cast<int32_t>(r[0] / r[3] * kSize);
        const auto y = static_cast<int32_t>(r[1] / r[3] * kSize);
        EXPECT_TRUE(x >= 0 && x < kSize && y >= 0 && y < kSize) << p.x << " " << p.y << " " << p.z;
        return texels[static_cast<size_t>(std::clamp(y, 0, kSize - 1)) * kSize + static_cast<size_t>(std::clamp(x, 0, kSize - 1))];
    };
    // The depth stored: the same in red, green and blue, opaque.
    auto depth = [](uint32_t t) {
        EXPECT_EQ(t >> 24, 0xFFu);
        EXPECT_EQ((t >> 16) & 0xFF, (t >> 8) & 0xFF);
        EXPECT_EQ((t >> 8) & 0xFF, t & 0xFF);
        return static_cast<int32_t>(t & 0xFF);
    };
    constexpr uint32_t kClear = 0xFFFFFFFFu;
    // The block's top (80 high) is nearer the light than the road on the bottom straight; both are
    // nearer than the clear value, which stays where nothing stands (the infield has no ground).
    const int32_t block = depth(lookUp(Vector3(200.0f, 80.0f, -300.0f)));
    const int32_t road = depth(lookUp(Vector3(-800.0f, 0.0f, -1000.0f)));
    EXPECT_EQ(lookUp(Vector3(800.0f, 0.0f, -400.0f)), kClear);
    EXPECT_LT(road, 255);
    EXPECT_LT(block, road);
    // The depth runs from 0 at the near distance to 1 at the far one: 2 (1 - 1500 / d) at d from
    // the light, 0.8 for the road at 2500 and 0.76 for the block's top at 2420.
    EXPECT_NEAR(road, 204, 3);
    EXPECT_NEAR(block, 194, 3);

    // Moving the light draws the map again on the next pass 0; far off the world, nothing is in it.
    lighting.lights[0].position = Vector3(20000.0f, 2500.0f, 0.0f);
    zrRender moved(&camera, 0);
    lighting.Render(moved);
    EXPECT_EQ(lighting.shadowMapDraws, 2);
    ASSERT_TRUE(device_->ReadRenderTarget(surfaces.target.get(), texels));
    EXPECT_EQ(std::count(texels.begin(), texels.end(), kClear), static_cast<std::ptrdiff_t>(texels.size()));
}

TEST_F(GlWorldTest, TheGlobalLightsDiffuseLightsAFaceTurnedToIt) {
    // The global lighting draws what the spot lights hold: a black spot light over the block
    // brings its top into the lit view and adds nothing itself.
    SpotLight spot(&game);
    spot.position = Vector3(200.0f, 300.0f, -300.0f);
    spot.rotation = kLookingDown;
    spot.settings.fov = 0.2f;
    spot.settings.ambient[3] = 0.0f;
    spot.settings.diffuse[3] = 0.0f;
    spot.LoadTextures();
    spot.Register();
    ASSERT_TRUE(spot.IsRegistered());
    // The first light straight above the block, shining down on its top; the camera between them
    // looking down, the top filling the middle of the picture.
    auto* node = new LightingNode(&game);
    ASSERT_TRUE(session.registry->AddToSceneNewId(node));
    GlobalLighting& lighting = node->lighting;
    lighting.lights[0].position = Vector3(200.0f, 2500.0f, -300.0f);
    lighting.lights[0].rotation = kLookingDown;
    lighting.lights[0].direction = Vector3(0.0f, -1.0f, 0.0f);
    lighting.nearDistance = 1500.0f;
    lighting.farDistance = 3000.0f;
    lighting.PreCache();
    lighting.Activate();
    camera.SetPosition(Vector3(200.0f, 300.0f, -300.0f));
    camera.SetRotation(kLookingDown);
    camera.SetFov(kPi / 2.0f);
    camera.UpdateMatrices();
    auto frame = [&] { return DrawAndReadBack(camera); };
    // A frame with the alpha tests or without, and the fragments of the lit view's diffuse pass.
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    auto diffuseFrame = [&](bool alphaTests, int64_t* fragments) {
        gl->AllowAlphaTests(alphaTests);
        gl->CountFragments(true);
        std::vector<uint32_t> pixels = frame();
        gl->CountFragments(false);
        gl->AllowAlphaTests(true);
        *fragments = 0;
        for (const gl::FragmentCount& c : gl->FragmentCounts())
            if (c.what.find("pass 1 Multipass") != std::string::npos) *fragments += c.fragments;
        return pixels;
    };
    // The sum of red, green and blue over the middle of the block's top.
    auto brightness = [&](const std::vector<uint32_t>& pixels) {
        int64_t sum = 0;
        for (int32_t y = kHeight / 2 - 10; y <= kHeight / 2 + 10; ++y)
            for (int32_t x = kWidth / 2 - 10; x <= kWidth / 2 + 10; ++x)
                for (int shift : {0, 8, 16})
                    sum += (pixels[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] >> shift) & 0xFF;
        return sum / (21 * 21);
    };
    // Every shadow quality's technique takes each of the three lights' colour and direction (the
    // second and third lights through the elements of the shaders' arrays).
    for (const char16_t* quality : {u"0", u"1", u"2"}) {
        ConfigStore().Set(u"SHADOWQUALITY", quality);
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE("quality " + ToUtf8(quality) + ", light " + std::to_string(i));
            for (DirectionalLight& l : lighting.lights) {
                l.colour[3] = 0.0f;
                l.direction = Vector3(0.0f, 0.0f, 0.0f);
            }
            DirectionalLight& light = lighting.lights[i];
            light.direction = Vector3(0.0f, -2.0f, 0.0f);  // its length does not matter
            const int64_t unlit = brightness(frame());
            light.colour[3] = 1.0f;
            const int64_t lit = brightness(frame());
            EXPECT_GT(lit, unlit + 60) << "unlit " << unlit << ", lit " << lit;
            // Turned away from the top, the light adds nothing to it; nor does it without a
            // direction (the default).
            light.direction = Vector3(0.0f, 1.0f, 0.0f);
            EXPECT_EQ(brightness(frame()), unlit);
            // The pass's alpha test drops what the light adds nothing to: the same picture from
            // fewer fragments of the diffuse pass than with every fragment drawn.
            int64_t all = 0, drawn = 0;
            const std::vector<uint32_t> whole = diffuseFrame(false, &all);
            EXPECT_EQ(PixelsThatDiffer(whole, diffuseFrame(true, &drawn)), 0u);
            EXPECT_GT(all, 0);
            EXPECT_LT(drawn, all);
            light.direction = Vector3(0.0f, 0.0f, 0.0f);
            EXPECT_EQ(brightness(frame()), unlit);
        }
    }
    EXPECT_FALSE(lighting.litView.visible.empty()) << "the block is in the lit view";
    spot.Unregister();
}

// The shadows the player chose in the options decide what the global lighting draws: none, the
// soft shadows or the shadow map (each as far as the device and the map allow), absent: none.
TEST_F(GlWorldTest, TheShadowQualityOptionDecidesTheShadowsTheLightingDraws) {
    LightingNode node(&game);
    GlobalLighting* lighting = &node.lighting;
    lighting->PreCache();
    ASSERT_GE(device_->GetPixelShaderLevel(), 20) << "the soft shadows need pixel shaders 2.0";
    ConfigStore().Remove(u"ShadowQuality");
    EXPECT_EQ(lighting->EffectiveShadowQuality(), 0);
    ConfigStore().Set(u"ShadowQuality", u"1");
    EXPECT_EQ(lighting->EffectiveShadowQuality(), 1);
    ConfigStore().Set(u"ShadowQuality", u"0");
    EXPECT_EQ(lighting->EffectiveShadowQuality(), 0);
    ConfigStore().Set(u"ShadowQuality", u"2");
    EXPECT_GE(lighting->EffectiveShadowQuality(), 1) << "the shadow map, or the soft shadows without one";
    ConfigStore().Remove(u"ShadowQuality");
}

TEST_F(GlWorldTest, ASpotLightsBuffersMatricesAndLightOnThePicture) {
    zrLightManager* manager = world_->GetLightManager();
    ASSERT_NE(manager, nullptr);
    ASSERT_EQ(zrLightManager::Current(), manager);
    // The floodlight's placement from the world file.
    std::vector<LightPlacement> placements;
    manager->FindPlacementsByName(u"FLOODLIGHT", &placements);
    ASSERT_EQ(placements.size(), 1u);

    // A light over the block, pointing straight down at the middle of its top with a narrow cone.
    SpotLight light(&game);
    ASSERT_NE(light.diffuseShader, nullptr);
    ASSERT_NE(light.ambientShader, nullptr);
    ASSERT_NE(light.specularShader, nullptr);
    light.position = Vector3(200.0f, 300.0f, -300.0f);
    light.rotation = kLookingDown;
    light.settings.fov = 0.2f;
    light.LoadTextures();
    ASSERT_NE(light.xyTexture, nullptr) << "Lights\\Spot_XY.ZRT";
    ASSERT_NE(light.zTexture, nullptr) << "Lights\\Spot_Z.ZRT";

    // Its shadow buffers at its size, 512: made once, kept; another size is another buffer.
    ASSERT_EQ(light.settings.shadowWidth, 512);
    ASSERT_EQ(light.settings.shadowHeight, 512);
    const size_t before = manager->ShadowBufferCount();
    ShadowBufferEntry* buffer = manager->GetShadowBuffer(light.settings.shadowWidth, light.settings.shadowHeight);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer->width, 512);
    EXPECT_EQ(buffer->height, 512);
    ASSERT_NE(buffer->colour, nullptr);
    ASSERT_NE(buffer->depth, nullptr);
    EXPECT_EQ(buffer->colour->GetImageWidth(), 512);
    EXPECT_EQ(buffer->colour->GetImageHeight(), 512);
    EXPECT_EQ(manager->GetShadowBuffer(512, 512), buffer);
    EXPECT_NE(manager->GetShadowBuffer(1024, 1024), buffer);
    EXPECT_EQ(manager->ShadowBufferCount(), before + 2);

    // Its matrices: the camera's view-projection into the 512 map, half a texel in, the offset
    // ones 1/8192 either way.
    const Matrix4 vp = light.camera.GetView() * light.camera.GetProjection();
    auto bias = [](float x, float y) {
        Matrix4 t;
        t.m[0][0] = 0.5f;
        t.m[1][1] = -0.5f;
        t.m[2][2] = 0.9919999837875366f;
        t.m[3][0] = x;
        t.m[3][1] = y;
        t.m[3][3] = 1.0f;
        return t;
    };
    const float x0 = 0.5009765625f, plus = 0.5010986328125f, minus = 0.5008544921875f;
    const Matrix4 expected[6] = {(vp * bias(0.5f, 0.5f)).Transposed(), (vp * bias(x0, x0)).Transposed(),
                                 (vp * bias(plus, plus)).Transposed(),  (vp * bias(plus, minus)).Transposed(),
                                 (vp * bias(minus, plus)).Transposed(), (vp * bias(minus, minus)).Transposed()};
    for (int i = 0; i < 6; ++i)
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(light.matrices[i].m[r][c], expected[i].m[r][c], 1e-6f) << i << " " << r << " " << c;
    const Matrix4 untransposed = vp * bias(x0, x0);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(light.worldToShadow.m[r][c], untransposed.m[r][c], 1e-6f);
    EXPECT_FLOAT_EQ(light.camera.GetFov(), 0.2f);
    EXPECT_FLOAT_EQ(light.camera.GetFarPlane(), 1000.0f);

    // The picture: the camera at the light looking the same way, over a lighting node that has the
    // manager gather the lights' objects. The block's top (some 33 pixels either way of the
    // middle) is in the light's view; the cone covers only its middle (some 12 pixels).
    auto* lightingNode = new LightingNode(&game);
    ASSERT_TRUE(session.registry->AddToSceneNewId(lightingNode));
    lightingNode->lighting.PreCache();
    lightingNode->lighting.Activate();
    camera.SetPosition(light.position);
    camera.SetRotation(kLookingDown);
    camera.SetFov(kPi / 2.0f);
    camera.UpdateMatrices();
    auto frame = [&] { return DrawAndReadBack(camera); };
    // A black light gathers the same objects and adds nothing; the lit one adds its light.
    light.settings.ambient[3] = 0.0f;
    light.settings.diffuse[3] = 0.0f;
    light.Register();
    ASSERT_TRUE(light.IsRegistered());
    const std::vector<uint32_t> dark = frame();
    EXPECT_FALSE(light.ownView.visible.empty()) << "the block is in the light's view";
    light.settings.ambient[3] = 0.25f;
    light.settings.diffuse[3] = 1.0f;
    const std::vector<uint32_t> lit = frame();
    ASSERT_EQ(dark.size(), lit.size());
    // The gain of a pixel: what the light added to its red, green and blue.
    auto gain = [&](int32_t x, int32_t y) {
        const size_t i = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
        int32_t g = 0;
        for (int shift : {0, 8, 16})
            g += static_cast<int32_t>((lit[i] >> shift) & 0xFF) - static_cast<int32_t>((dark[i] >> shift) & 0xFF);
        return g;
    };
    const int32_t cx = kWidth / 2, cy = kHeight / 2;
    int32_t inside = 0, insideCount = 0, outside = 0, outsideCount = 0;
    for (int32_t y = cy - 30; y <= cy + 30; ++y)
        for (int32_t x = cx - 30; x <= cx + 30; ++x) {
            const int32_t d = std::max(std::abs(x - cx), std::abs(y - cy));
            if (d <= 8) {
                inside += gain(x, y);
                ++insideCount;
            } else if (d >= 18) {
                outside += std::abs(gain(x, y));
                ++outsideCount;
            }
        }
    ASSERT_GT(insideCount, 0);
    ASSERT_GT(outsideCount, 0);
    const double insideMean = static_cast<double>(inside) / insideCount;
    const double outsideMean = static_cast<double>(outside) / outsideCount;
    EXPECT_GT(insideMean, 12.0) << "the cone's middle on the block's top is lit";
    EXPECT_LT(outsideMean, 1.0) << "the top outside the cone is as it was";
    // Nothing outside the block changed at all.
    int32_t changedFar = 0;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x)
            if (std::max(std::abs(x - cx), std::abs(y - cy)) > 40 && gain(x, y) != 0) ++changedFar;
    EXPECT_EQ(changedFar, 0);
    light.Unregister();
}

// A light over the block, pointing straight down with a cone of fov, over a lighting node that
// has the manager gather the lights' objects; registered.
template <typename Registry>
void LightTheBlock(SpotLight& light, float fov, WorldGame* game, Registry& registry) {
    light.position = Vector3(200.0f, 300.0f, -300.0f);
    light.rotation = kLookingDown;
    light.settings.fov = fov;
    light.LoadTextures();
    ASSERT_NE(light.xyTexture, nullptr);
    auto* lightingNode = new LightingNode(game);
    ASSERT_TRUE(registry.AddToSceneNewId(lightingNode));
    lightingNode->lighting.PreCache();
    lightingNode->lighting.Activate();
    light.Register();
    ASSERT_TRUE(light.IsRegistered());
}

// A spot light's pass is held to the screen rectangle of the light's reach: the same picture
// from every side (the reach in the middle, off to one side, behind the eye, wholly off the
// screen), with fewer fragments where the reach covers only part of the screen; and its alpha
// test drops the fragments that add no light, again without changing the picture.
TEST_F(GlWorldTest, ASpotLightsPassIsHeldToItsConeOnTheScreen) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    SpotLight light(&game);
    LightTheBlock(light, 0.2f, &game, *session.registry);
    if (HasFatalFailure()) return;
    struct Case {
        const char* what;
        Vector3 at;
        Quaternion rotation;
        bool fewer;  // the reach covers a part of the screen only
    };
    const Case cases[] = {
        {"from the light, looking down its axis", light.position, kLookingDown, true},
        {"from above and beside the light, looking down", light.position + Vector3(60.0f, 150.0f, 20.0f), kLookingDown,
         true},
        {"from under the light, looking up past it", Vector3(200.0f, 100.0f, -300.0f),
         LookAlong(Vector3(0.0f, 1.0f, 0.001f).Normalized()), false},
        {"looking away from the light", Vector3(-900.0f, 60.0f, 200.0f),
         LookAlong(Vector3(-1.0f, -0.08f, 0.0f).Normalized()), false},
    };
    // The fragments of the light's own pass in one frame (with the alpha test, which drops what
    // adds no light, or without).
    auto lightFragments = [&](std::vector<uint32_t>* pixels, bool alphaTests = true) {
        gl->AllowAlphaTests(alphaTests);
        gl->CountFragments(true);
        *pixels = DrawAndReadBack(camera);
        gl->CountFragments(false);
        gl->AllowAlphaTests(true);
        int64_t n = 0;
        for (const gl::FragmentCount& c : gl->FragmentCounts())
            if (c.what.find("zrWorld.ZRS pass 1") != std::string::npos) n += c.fragments;
        return n;
    };
    int32_t dropping = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        camera.SetPosition(c.at);
        camera.SetRotation(c.rotation);
        camera.SetFov(kPi / 2.0f);
        camera.UpdateMatrices();
        std::vector<uint32_t> whole, held, lit;
        zrLightManager::LimitToCone() = false;
        const int64_t wholeCount = lightFragments(&whole, false);
        zrLightManager::LimitToCone() = true;
        const int64_t heldCount = lightFragments(&held, false);
        const int64_t litCount = lightFragments(&lit);
        EXPECT_EQ(PixelsThatDiffer(whole, held), 0u) << "pixels changed by holding the light to its cone";
        EXPECT_EQ(PixelsThatDiffer(held, lit), 0u) << "pixels changed by dropping what adds no light";
        EXPECT_LE(heldCount, wholeCount);
        EXPECT_LE(litCount, heldCount);
        if (litCount < heldCount) ++dropping;
        // (The global lights' pass 1, counted with it, is the same in all three frames.)
        if (c.fewer) {
            EXPECT_LT(heldCount, wholeCount);
        }
    }
    EXPECT_GT(dropping, 0) << "the light falls on part of what its pass covers";
    light.Unregister();
}

// The objects a spot light lights leave the main view before its pass 0 is drawn: the lit view
// draws them, over what the main view drew there. The same picture, with fewer fragments.
TEST_F(GlWorldTest, TheLitObjectsLeaveTheMainViewBeforeItsFirstPassIsDrawn) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    SpotLight light(&game);
    LightTheBlock(light, 0.6f, &game, *session.registry);
    if (HasFatalFailure()) return;
    camera.SetPosition(light.position + Vector3(0.0f, 100.0f, 0.0f));
    camera.SetRotation(kLookingDown);
    camera.SetFov(kPi / 2.0f);
    camera.UpdateMatrices();
    // The pass-0 fragments of the second of two frames (the first reaches the lighting's pass 0).
    auto passZero = [&](bool early, std::vector<uint32_t>* pixels) {
        GlobalLighting::GatherEarly() = early;
        DrawAndReadBack(camera);
        gl->CountFragments(true);
        *pixels = DrawAndReadBack(camera);
        gl->CountFragments(false);
        int64_t n = 0;
        for (const gl::FragmentCount& c : gl->FragmentCounts())
            if (c.what.find("zrWorld.ZRS pass 0") != std::string::npos && c.what.find("render target") == std::string::npos)
                n += c.fragments;
        return n;
    };
    std::vector<uint32_t> late, early;
    const int64_t lateCount = passZero(false, &late);
    const int64_t earlyCount = passZero(true, &early);
    GlobalLighting::GatherEarly() = true;
    EXPECT_FALSE(light.ownView.visible.empty()) << "the block is in the light's view";
    EXPECT_EQ(PixelsThatDiffer(late, early), 0u) << "pixels changed by gathering the lit objects first";
    EXPECT_LT(earlyCount, lateCount);
    light.Unregister();
}

// A thing that draws its own model stays drawn where a spot light reaches it although its model
// has no technique for the light: the light's view leaves it in the main view (it once took it
// out, and neither view drew it).
TEST_F(GlWorldTest, AThingThatDrawsItsOwnModelIsDrawnWhereASpotLightReachesIt) {
    SpotLight light(&game);
    LightTheBlock(light, 0.6f, &game, *session.registry);
    if (HasFatalFailure()) return;
    camera.SetPosition(light.position + Vector3(0.0f, 100.0f, 0.0f));
    camera.SetRotation(kLookingDown);
    camera.SetFov(0.1f);  // the crate, 1 unit wide and 250 below, some 13 pixels across
    camera.UpdateMatrices();
    DrawAndReadBack(camera);
    const std::vector<uint32_t> without = DrawAndReadBack(camera);
    auto* crate = new zrDecoObject(&game, u"Models\\Crate.ZRM");
    ASSERT_NE(crate->mesh, nullptr);
    ASSERT_GT(crate->mesh->GetBounds().halfExtents.Length(), 0.0f) << "the crate's model is missing";
    ASSERT_TRUE(session.registry->AddToSceneNewId(crate));
    ASSERT_NE(world_->GetScene(), nullptr);
    world_->GetScene()->AddVisObject(crate);
    crate->position = light.position - Vector3(0.0f, 150.0f, 0.0f);
    DrawAndReadBack(camera);
    const std::vector<uint32_t> with = DrawAndReadBack(camera);
    const std::vector<Entity*>& lit = light.ownView.visible;
    EXPECT_NE(std::find(lit.begin(), lit.end(), crate), lit.end()) << "the light reaches the crate";
    const std::vector<Entity*>& main = world_->GetMainView().whole;
    EXPECT_NE(std::find(main.begin(), main.end(), crate), main.end()) << "the crate stays in the main view";
    EXPECT_GT(PixelsThatDiffer(without, with), 40u) << "the crate is drawn";
    light.Unregister();
}

// Draws a world object in pass 1, between the lit objects' pass 0 and their ambient pass, with a
// technique (0: its own): with the fading style, which blends and writes depth, a draw whose
// result depends on the colour under it.
class PassOneDraw : public Entity {
    ZR_ENTITY_ROOT_CLASS(PassOneDraw)
public:
    PassOneDraw(WorldFileLoader* world, zrWorldObject* object, int32_t technique)
        : world_(world), object_(object), technique_(technique) {
        ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    }
    void OnRender(void* payload) {
        const auto* p = static_cast<const zrRender*>(payload);
        if (!on || p->pass != 1 || p->technique != 0 || !p->camera) return;
        zrRender draw;
        draw.camera = p->camera;
        draw.pass = 0;
        draw.passMask = 1;
        draw.technique = technique_;
        world_->DrawObjectParts(object_, draw);
    }
    bool on = false;

private:
    WorldFileLoader* world_;
    zrWorldObject* object_;
    int32_t technique_;
};

// The lit objects' pass 0 writes only depth where their materials' ambient pass (pass 2) covers
// every pixel it draws: the same picture, their pass 0 drawn with the depth-only style; a frame
// with a blended draw writing depth between the two passes brings their colour back for good.
TEST_F(GlWorldTest, TheLitObjectsPassZeroWritesOnlyDepthUnderTheirAmbientPass) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    SpotLight light(&game);
    LightTheBlock(light, 0.6f, &game, *session.registry);
    if (HasFatalFailure()) return;
    GlobalLighting* lighting = GlobalLighting::Current();
    ASSERT_NE(lighting, nullptr);
    camera.SetPosition(light.position + Vector3(0.0f, 100.0f, 0.0f));
    camera.SetRotation(kLookingDown);
    camera.SetFov(kPi / 2.0f);
    camera.UpdateMatrices();
    // The second of two frames, with the fragments of the lit view's pass 0 in colour and in depth
    // only (the first frame is the one before, which decides).
    struct Counted {
        std::vector<uint32_t> pixels;
        int64_t colour = 0, depth = 0;
    };
    auto frame = [&](bool cover) {
        GlobalLighting::CoverInPassTwo() = cover;
        DrawAndReadBack(camera);
        Counted c;
        gl->CountFragments(true);
        c.pixels = DrawAndReadBack(camera);
        gl->CountFragments(false);
        for (const gl::FragmentCount& f : gl->FragmentCounts()) {
            if (f.what.find("render target") != std::string::npos) continue;
            if (f.what.find("zrWorld.ZRS pass 0 GlobalLighting_") != std::string::npos) c.colour += f.fragments;
            if (f.what.find("zrWorld.ZRS pass 0 Occlusion_DepthFill") != std::string::npos) c.depth += f.fragments;
        }
        return c;
    };
    // (The ambient pass drawn in pass 0 in the depth-only pass's place has a test of its own.)
    GlobalLighting::CoverFirst() = false;
    const Counted colour = frame(false);
    const Counted depth = frame(true);
    EXPECT_FALSE(lighting->litView.visible.empty()) << "the block is lit";
    EXPECT_EQ(PixelsThatDiffer(colour.pixels, depth.pixels), 0u) << "pixels changed by leaving out the colour";
    EXPECT_GT(colour.colour, 0);
    EXPECT_EQ(colour.depth, 0);
    EXPECT_EQ(depth.colour, 0);
    EXPECT_EQ(depth.depth, colour.colour) << "the same pixels pass the depth test";

    // A blended draw that writes depth between pass 0 and pass 2 is counted by the device, and the
    // lighting draws the lit objects' colour from then on.
    zrWorldObject* faded = nullptr;
    for (zrWorldObject* o : world_->GetWorldRender()->Objects())
        if (!faded && o && o->model && !o->model->parts.empty() && o->model->parts.front().shader &&
            o->model->parts.front().shader->GetPassMask(AlphaFadeTechnique()) != 0)
            faded = o;
    ASSERT_NE(faded, nullptr);
    auto* writer = new PassOneDraw(world_, faded, AlphaFadeTechnique());
    ASSERT_TRUE(session.registry->AddToSceneNewId(writer));
    EXPECT_FALSE(lighting->coverBroken);
    writer->on = true;
    const uint64_t before = gl->blendedDepthWrites;
    const Counted broken = frame(true);
    EXPECT_GT(gl->blendedDepthWrites, before);
    EXPECT_TRUE(lighting->coverBroken);
    EXPECT_GT(broken.colour, 0);
    EXPECT_EQ(broken.depth, 0);
    writer->on = false;
    const Counted after = frame(true);
    EXPECT_GT(after.colour, 0) << "the colour stays once a blended draw wrote depth between";
    EXPECT_EQ(after.depth, 0);
    EXPECT_EQ(PixelsThatDiffer(colour.pixels, after.pixels), 0u);
    GlobalLighting::CoverInPassTwo() = true;
    GlobalLighting::CoverFirst() = true;
    light.Unregister();
}

// The frame's clear leaves its colour to be filled only where the world left the frame uncovered
// and where a draw blends over it: the same picture as a clear filled at once, from every side
// (the track, the pond whose water blends over the clear, the lit block under its spot light, the
// world's objects fading over the clear), with fewer pixels filled than the frame holds.
TEST_F(GlWorldTest, TheFramesClearIsFilledOnlyWhereTheWorldLeavesItUncovered) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    zrOcean* pond = Pond();
    ASSERT_NE(pond, nullptr);
    SpotLight light(&game);
    LightTheBlock(light, 0.6f, &game, *session.registry);
    if (HasFatalFailure()) return;
    struct Case {
        const char* what;
        Vector3 at;
        Vector3 direction;
        bool fading;  // every object fades out over a short band
    };
    const Vector3 pondAt = pond->worldBox.centre;
    const Case cases[] = {
        {"along the track", Vector3(-900.0f, 60.0f, 200.0f), Vector3(1.0f, -0.08f, 0.0f), false},
        {"down onto the pond", pondAt + Vector3(0.0f, 150.0f, 150.0f), Vector3(0.0f, -1.0f, -1.0f), false},
        {"down onto the lit block", light.position + Vector3(0.0f, 100.0f, 0.0f), Vector3(0.01f, -1.0f, 0.0f), false},
        {"along the track, every object fading", Vector3(-900.0f, 60.0f, 200.0f), Vector3(1.0f, -0.08f, 0.0f), true},
    };
    std::vector<std::pair<float, float>> fades;
    for (zrWorldObject* o : world_->GetWorldRender()->Objects())
        fades.emplace_back(o ? o->alphaNear : 0.0f, o ? o->alphaRange : 0.0f);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (zrWorldObject* o : world_->GetWorldRender()->Objects())
            if (o && c.fading) {
                o->alphaNear = 300.0f;
                o->alphaRange = 2000.0f;
            }
        LookFrom(c.at, c.direction.Normalized());
        std::vector<uint32_t> pictures[2];
        int64_t filled[2] = {0, 0};
        for (int deferred = 0; deferred < 2; ++deferred) {
            gl->DeferFrameClears(deferred == 1);
            // The first frame reaches the lighting's passes; the second is read, over a frame
            // that held a colour the world does not draw.
            DrawAndReadBack(camera);
            gl->DeferFrameClears(false);
            device_->Clear(kClearTarget, ColorF{1, 0, 1, 1}, 1.0f, 0);
            gl->DeferFrameClears(deferred == 1);
            gl->CountFragments(true);
            pictures[deferred] = DrawAndReadBack(camera);
            gl->CountFragments(false);
            for (const gl::FragmentCount& f : gl->FragmentCounts())
                if (f.what.rfind("clear", 0) == 0) filled[deferred] += f.fragments;
        }
        EXPECT_EQ(PixelsThatDiffer(pictures[0], pictures[1]), 0u) << "pixels changed by filling the clear late";
        EXPECT_GE(filled[0], static_cast<int64_t>(kWidth) * kHeight);
        EXPECT_LT(filled[1], filled[0]);
        size_t i = 0;
        for (zrWorldObject* o : world_->GetWorldRender()->Objects()) {
            if (o) std::tie(o->alphaNear, o->alphaRange) = fades[i];
            ++i;
        }
    }
    gl->DeferFrameClears(true);
    light.Unregister();
}

// The lit objects' ambient pass is drawn in their pass 0 in place of the depth-only pass where,
// in the frame before, nothing but the sky (behind every lit object) was drawn between the two:
// the same picture, with no depth-only fragments. A frame with something drawn between has the
// ambient pass drawn again over it, the same picture again, and the next frame fills depth first.
TEST_F(GlWorldTest, TheLitObjectsAmbientPassTakesThePlaceOfTheirDepthOnlyPassWhenNothingIsDrawnBetween) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    SpotLight light(&game);
    LightTheBlock(light, 0.6f, &game, *session.registry);
    if (HasFatalFailure()) return;
    // The sky, drawn after the lighting in pass 0.
    auto* sky = new zrSky(&game, 0.0f, u"Skies\\Demo");
    ASSERT_TRUE(session.registry->AddToSceneNewId(sky));
    ASSERT_GT(sky->NearestReach(camera.GetFarPlane()), 0.0f);
    GlobalLighting* lighting = GlobalLighting::Current();
    ASSERT_NE(lighting, nullptr);
    camera.SetPosition(light.position + Vector3(0.0f, 100.0f, 0.0f));
    camera.SetRotation(kLookingDown);
    camera.SetFov(kPi / 2.0f);
    camera.UpdateMatrices();
    DrawAndReadBack(camera);
    ASSERT_FALSE(lighting->litView.visible.empty()) << "the block is lit";
    auto* block = dynamic_cast<zrWorldObject*>(lighting->litView.visible.front());
    ASSERT_NE(block, nullptr);
    // The block in its own colour, which its ambient pass covers.
    auto* between = new PassOneDraw(world_, block, 0);
    ASSERT_TRUE(session.registry->AddToSceneNewId(between));
    struct Counted {
        std::vector<uint32_t> pixels;
        int64_t depthOnly = 0, ambientInPassZero = 0;
    };
    // The fourth of four frames (the ones before decide), or one frame.
    auto frame = [&](bool first, int frames) {
        GlobalLighting::CoverFirst() = first;
        for (int i = 1; i < frames; ++i)
            DrawAndReadBack(camera);
        Counted c;
        gl->CountFragments(true);
        c.pixels = DrawAndReadBack(camera);
        gl->CountFragments(false);
        for (const gl::FragmentCount& f : gl->FragmentCounts()) {
            if (f.what.find("render target") != std::string::npos) continue;
            if (f.what.find("zrWorld.ZRS pass 0 Occlusion_DepthFill") != std::string::npos) c.depthOnly += f.fragments;
            if (f.what.find("zrWorld.ZRS pass 0 Multipass") != std::string::npos) c.ambientInPassZero += f.fragments;
        }
        return c;
    };
    const Counted late = frame(false, 4);
    const Counted early = frame(true, 4);
    EXPECT_EQ(PixelsThatDiffer(late.pixels, early.pixels), 0u) << "pixels changed by drawing the ambient pass first";
    EXPECT_GT(late.depthOnly, 0);
    EXPECT_EQ(early.depthOnly, 0);
    EXPECT_EQ(early.ambientInPassZero, late.ambientInPassZero) << "the same pixels, once";

    // Something drawn between (the block in its own colour, which its ambient pass covers): that
    // frame draws the ambient pass again over it, the next fills depth first; the same picture.
    between->on = true;
    const Counted appears = frame(true, 1);
    const Counted after = frame(true, 1);
    between->on = false;
    EXPECT_EQ(appears.depthOnly, 0);
    EXPECT_GT(appears.ambientInPassZero, early.ambientInPassZero) << "drawn again in pass 2";
    EXPECT_GT(after.depthOnly, 0);
    EXPECT_EQ(PixelsThatDiffer(appears.pixels, late.pixels), 0u) << "the frame the draw appears in";
    EXPECT_EQ(PixelsThatDiffer(after.pixels, late.pixels), 0u);
    GlobalLighting::CoverFirst() = true;
    light.Unregister();
}

// How near the sky comes: the nearest plane of its faces, from the demo's sky model (a sphere of
// radius 25,000 in 576 triangles), scaled with the far distance as the sky draws it.
TEST_F(GlWorldTest, TheSkysNearestReachIsItsNearestFacePlane) {
    zrSky sky(&game, 0.0f, u"Skies\\Demo");
    const float farDistance = 300000.0f;
    const float reach = sky.NearestReach(farDistance) / zrSky::ModelScale(farDistance);
    EXPECT_GT(reach, 24000.0f);
    EXPECT_LT(reach, 25000.0f);
}

TEST_F(GlWorldTest, TheDemoTrainRunsAlongTheTramLine) {
    const std::vector<TramSegment>& tracks = world_->GetTramSegments();
    ASSERT_EQ(tracks.size(), 3u);
    std::vector<Entity*> updated;
    session.registry->CollectHandlers(updated, msg::zrUpdate.Hash());
    std::vector<zrTram*> cars;
    for (Entity* e : updated)
        if (auto* t = dynamic_cast<zrTram*>(e)) cars.push_back(t);
    ASSERT_EQ(cars.size(), static_cast<size_t>(kTramCars));
    std::sort(cars.begin(), cars.end(), [](zrTram* a, zrTram* b) { return a->GetId() < b->GetId(); });
    // With their models: the rear, three centre cars and the front, each over 100 long, one after
    // another along the first piece of rail.
    float along = 0.0f;
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(cars[i]->model, nullptr);
        ASSERT_NE(cars[i]->model->GetMesh(), nullptr) << "the car's model is made";
        EXPECT_GT(cars[i]->GetLength(), 100.0f);
        EXPECT_FLOAT_EQ(cars[i]->offset, along);
        EXPECT_EQ(cars[i]->firstSegment, &tracks[0]);
        along += cars[i]->GetLength();
    }
    for (zrTram* car : cars)
        ASSERT_NE(car->model->GetMesh(), nullptr);
    // A game without video reads each car's box from its model file: the same bits as the model's.
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<MeshInstanceEntry> entries;
        ASSERT_TRUE(ReadMeshFileEntries(TramCarModel(static_cast<int32_t>(i)), &entries, nullptr));
        const BoundingBox fromFile = BoundsOfEntries(entries);
        const BoundingBox& fromModel = cars[i]->model->GetBounds();
        EXPECT_EQ(std::memcmp(&fromFile, &fromModel, sizeof(BoundingBox)), 0);
    }
    EXPECT_NE(cars[0]->model->GetMesh(), cars[1]->model->GetMesh());
    EXPECT_NE(cars[4]->model->GetMesh(), cars[1]->model->GetMesh());
    // Three seconds of steps: every bogie runs 667 units along the rail, the front of the train onto
    // the second piece.
    std::vector<Vector3> start;
    for (zrTram* car : cars)
        start.push_back(car->bogies[1]);
    float dt = 1.0f / 75.0f;
    for (int step = 0; step < 225; ++step)
        for (zrTram* car : cars)
            car->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(i);
        const Vector3 front = cars[i]->bogies[1];
        EXPECT_NEAR(front.x, 2300.0f, 0.01f);
        EXPECT_NEAR(front.z - start[i].z, kTramSpeed * 3.0f, 0.5f);
        EXPECT_EQ(cars[i]->laps[1], 0);
    }
    EXPECT_EQ(cars[4]->segments[1], &tracks[1]);
    // Seen from above the line, a car is drawn, with its model, in the frame's first pass.
    camera.SetPosition((cars[2]->bogies[0] + cars[2]->bogies[1]) * 0.5f + Vector3(0.0f, 600.0f, 0.0f));
    camera.SetRotation(kLookingDown);
    camera.UpdateMatrices();
    VisibleSet& view = MainView();
    EXPECT_NE(std::find(view.visible.begin(), view.visible.end(), cars[2]), view.visible.end());
    device_->BeginScene();
    device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
    world_->Render(&camera, kFramePasses, view);
    device_->EndScene();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(device_->CaptureScreen(pixels, &w, &h));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
    // Nothing but the line is out there: the middle of the picture is the car's roof.
    EXPECT_NE(pixels[static_cast<size_t>(kHeight / 2) * kWidth + kWidth / 2] & 0xFFFFFFu, 0u);
    EXPECT_EQ(pixels[0] & 0xFFFFFFu, 0u);
}

// The device with a window of the headless display driver, which it may draw into straight.
class GlWorldWindowTest : public GlWorldFixture {
protected:
    void SetUp() override {
        inWindow_ = true;
        GlWorldFixture::SetUp();
    }
};

// A frame drawn straight into the window's back buffer is the picture the device's own frame holds:
// the same rows, windings, viewports, scissors and half-pixel shift, with render targets (the
// reflections, the shadow map) drawn in between. Gamma, a kept frame and another window size send
// the frame the copying way again.
TEST_F(GlWorldWindowTest, AFrameDrawnStraightIntoTheWindowIsTheFrameTheCopyShows) {
    auto* gl = dynamic_cast<gl::GLVideo*>(device_.get());
    ASSERT_NE(gl, nullptr);
    ConfigStore().Set(u"ReflectionQuality", u"1");
    ConfigStore().Set(u"SHADOWQUALITY", u"1");
    struct View {
        const char* what;
        Vector3 at, direction;
    } views[] = {
        {"along the start", Vector3(-900.0f, 60.0f, 200.0f), Vector3(1.0f, -0.08f, 0.0f)},
        {"down on the track", Vector3(-600.0f, 400.0f, 150.0f), Vector3(0.3f, -1.0f, 0.1f)},
        {"up at the sky", Vector3(-900.0f, 20.0f, 200.0f), Vector3(0.2f, 0.6f, 0.7f)},
    };
    for (const View& v : views) {
        LookFrom(v.at, v.direction);
        gl->AllowFrameInWindow(false);
        const std::vector<uint32_t> copied = DrawAndReadBack(camera);
        EXPECT_FALSE(gl->IsFrameInWindow()) << v.what;
        device_->Present();
        gl->AllowFrameInWindow(true, true);
        const std::vector<uint32_t> straight = DrawAndReadBack(camera);
        EXPECT_TRUE(gl->IsFrameInWindow()) << v.what;
        device_->Present();
        ASSERT_EQ(straight.size(), copied.size());
        size_t differ = 0;
        for (size_t i = 0; i < copied.size(); ++i)
            if (straight[i] != copied[i]) ++differ;
        EXPECT_EQ(differ, 0u) << v.what;
        EXPECT_GE(Colours(straight), 20u) << v.what;
    }
    // What sends a frame the copying way.
    device_->KeepFrameCopy();
    DrawAndReadBack(camera);
    EXPECT_FALSE(gl->IsFrameInWindow()) << "kept for a capture after Present";
    device_->Present();
    device_->SetGamma(0.25f, 0.1f);
    DrawAndReadBack(camera);
    EXPECT_FALSE(gl->IsFrameInWindow()) << "gamma";
    device_->Present();
    device_->SetGamma(0.0f, 0.0f);
    DrawAndReadBack(camera);
    EXPECT_TRUE(gl->IsFrameInWindow()) << "the identity ramp again";
    device_->Present();
    window_->GetPlatformWindow()->Resize(kWidth + 40, kHeight);
    DrawAndReadBack(camera);
    EXPECT_FALSE(gl->IsFrameInWindow()) << "a window of another size";
    device_->Present();
}

}  // namespace
}  // namespace zr::test
