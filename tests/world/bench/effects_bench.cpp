// What the world's effects cost beside their peers, on the headless display (Mesa's software
// renderer). Not a test: run it by hand after the run data is built:
//
//   effects_bench [ROUNDS]
//
// Three ratios, each the mean time of ROUNDS rounds (default 100) of the effect over its peer:
//   1. 16,384 halo quads built and drawn by the particle renderer, beside the sprite renderer drawing
//      as many quads of the same size (goal: at most 1.0x);
//   2. a smoke ring's Update and Render at 16,383 live particles, beside an empty ring and beside a
//      ring with one live particle (goal: at most 1.2x: the per-frame work does not grow with the
//      particles), on the GL device and on a device that counts the draws without drawing them (on
//      the software renderer the draw call shades the ring's vertices on the processor);
//   3. a frame of the demo world with the effects of a race going on (four cars' halos, smoke,
//      sparks, skid marks, trails, their shadows), beside the same frame without the effects'
//      entities (goal: at most 1.3x).
// Each round of 1 and 3 ends with the frame read back, so that the card's work is counted.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "core/math/camera/camera.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture_loaders.h"
#include "platform/gl/egl_context.h"
#include "tests/world/effects/effects_fixtures.h"
#include "tests/world/world_fixtures.h"
#include "world/effects/car_shadow.h"
#include "world/effects/fast_particles.h"
#include "world/effects/particle_group.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/skid_marks.h"
#include "world/effects/speed_trail.h"
#include "world/effects/world_effects.h"
#include "world/lights/ocean.h"
#include "world/render/render_world_loader.h"

namespace zr {
namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

double MeanSeconds(int rounds, const std::function<void()>& round) {
    round();  // warm
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        round();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / rounds;
}

void Report(const char* what, double mine, double peer, double goal) {
    const double ratio = peer > 0.0 ? mine / peer : 0.0;
    std::printf("%-58s %11.3f us  peer %11.3f us  ratio %5.2fx  (goal <= %.1fx)%s\n", what, mine * 1e6, peer * 1e6,
                ratio, goal, ratio <= goal ? "" : "  MISSED");
}

// A device that takes the rings' draws and only counts them.
class CountingDevice : public test::EffectsTestDevice {
public:
    void DrawIndexed(ElementRange, ElementRange, int32_t) override { ++drawCalls; }
    int64_t drawCalls = 0;
};

}  // namespace
}  // namespace zr

int main(int argc, char** argv) {
    using namespace zr;
    using namespace zr::test;
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    TempDir dir;
    CopyRunData(dir.Path());
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    TextureFactory().AddFolder(u"Textures");
    ShaderFactory().AddFolder(u"Shaders");
    ShaderFactory().AddFolder(u"Shaders\\Utils");
    ShaderFactory().AddFolder(u"Shaders\\Sprite");
    MeshFactory().AddFolder(u"Models");
    std::string error;
    auto context = platform::HeadlessGlContext::Create({}, &error);
    if (!context) {
        std::fprintf(stderr, "effects_bench: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::unique_ptr<VideoDevice> device(CreateWindowlessVideoDevice());
    if (!device->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr)) return 1;
    SetMeshDevice(device.get());
    RegisterTextureLoaders();
    RegisterMaterials();
    CreateUnitMeshes();
    RegisterWaterKinds();
    SpriteRenderer sprites(*device);
    SetSpriteRenderer(&sprites);

    TestSession session;
    TestGame game(&session);
    zrCamera camera;
    game.video = device.get();
    game.camera = &camera;
    auto world = std::make_unique<RenderWorldLoader>(&game);
    game.world = world.get();
    world->Init();
    for (int32_t stage = 0; stage < WorldFileLoader::kLoadStageCount; ++stage) {
        int32_t counter = 0;
        for (int calls = 0; calls < 1000 && world->RunLoadStage(stage, &counter) != 1.0f; ++calls) {
        }
    }
    // 400 units before the effects, looking at them along +z.
    camera.SetPosition(Vector3(-1000.0f, 60.0f, -1400.0f));
    camera.SetRotation(LookAlong(Vector3(0.0f, -0.05f, 1.0f)));
    camera.SetViewport(IntRect{0, 0, kWidth, kHeight});
    camera.SetAspect(static_cast<float>(kWidth) / static_cast<float>(kHeight));
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(20000.0f);
    camera.UpdateMatrices();
    WorldEffects* effects = world->GetEffects();
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    auto readBack = [&] { device->CaptureScreen(pixels, &w, &h); };

    // 1. Halo quads beside sprites. Each quad about 4 x 4 pixels, spread over the screen.
    {
        zrParticleGroupImpl* group = effects->GetHaloGroup(kHalo1);
        const int32_t n = zrParticleRenderer::kMaxQuads;
        for (int32_t i = 0; i < n; ++i) {
            ParticleEffect* e = group->Acquire(zrParticleGroup::kAcquireAlways);
            e->quads.push_back(CentredQuad(1.0f));
            e->position = Vector3(-1000.0f + static_cast<float>(i % 128 - 64) * 2.0f,
                                  60.0f + static_cast<float>(i / 128 - 64) * 2.0f, -1000.0f);
        }
        VisibleSet nothing;
        zrRender eight(&camera, 8);
        const double halos = MeanSeconds(rounds, [&] {
            device->BeginScene();
            device->Clear(kClearTarget | kClearDepth, ColorF{0, 0, 0, 1}, 1.0f, 0);
            world->RenderFromCamera(eight, nothing);
            device->EndScene();
            readBack();
        });
        group->ReleaseAll();
        const double spriteQuads = MeanSeconds(rounds, [&] {
            device->BeginScene();
            device->Clear(kClearTarget | kClearDepth, ColorF{0, 0, 0, 1}, 1.0f, 0);
            for (int32_t done = 0; done < n;) {
                const int32_t batch = std::min(n - done, SpriteRenderer::kMaxBatchQuads);
                sprites.Begin(batch, group->GetTexture(), sprites.GetAdditiveShader());
                for (int32_t i = 0; i < batch; ++i) {
                    const float x = static_cast<float>((done + i) % 128) * 4.0f, y = static_cast<float>((done + i) / 128) * 3.0f;
                    sprites.AddQuad(RectF{0, 0, 32, 32}, RectF{x, y, x + 4.0f, y + 4.0f}, ColorF{1, 1, 1, 1});
                }
                sprites.End(batch);
                done += batch;
            }
            device->EndScene();
            readBack();
        });
        Report("16,384 halo quads / the sprite renderer's", halos, spriteQuads, 1.0);
    }

    // 2. A full smoke ring beside an empty one and beside one with a single live particle, on the GL
    // device and on a device that takes the draws without drawing (the ring's own work: on the
    // software renderer the draw call itself shades every vertex on the processor).
    {
        zrRender eight(&camera, 8);
        auto fill = [](zrFastParticleRenderer& ring, int32_t n) {
            ring.SetRingState(0, 0, ring.Clock());
            ring.BeginEmit(n);
            for (int32_t i = 0; i < n; ++i) {
                FastParticle p;
                p.position = Vector3(-1000.0f + static_cast<float>(i % 200 - 100), 60.0f, -1000.0f);
                p.halfWidth = p.halfHeight = 3.0f;
                p.lifetime = 1e6f;
                ring.Emit(p);
            }
            ring.EndEmit();
        };
        auto updateAndRender = [&](zrFastParticleRenderer& ring) {
            return [&] {
                ring.Update(1.0f / 75.0f);
                ring.Render(eight);
            };
        };
        zrFastParticleRenderer empty(device.get(), kSmokeCapacity);
        empty.SetParent(&world->GetWorldParams());
        zrFastParticleRenderer one(device.get(), kSmokeCapacity);
        one.SetParent(&world->GetWorldParams());
        fill(one, 1);
        zrFastParticleRenderer* smoke = effects->GetSmoke();
        fill(*smoke, kSmokeCapacity - 1);
        device->BeginScene();
        const double full = MeanSeconds(rounds * 10, updateAndRender(*smoke));
        const double none = MeanSeconds(rounds * 10, updateAndRender(empty));
        const double single = MeanSeconds(rounds * 10, updateAndRender(one));
        device->EndScene();
        readBack();
        Report("smoke ring Update + Render, 16,383 live / empty", full, none, 1.2);
        Report("smoke ring Update + Render, 16,383 live / one live", full, single, 1.2);
        smoke->SetRingState(0, 0, smoke->Clock());

        CountingDevice counting;
        zrFastParticleRenderer countedFull(&counting, kSmokeCapacity), countedEmpty(&counting, kSmokeCapacity),
            countedOne(&counting, kSmokeCapacity);
        fill(countedFull, kSmokeCapacity - 1);
        fill(countedOne, 1);
        const double ownFull = MeanSeconds(rounds * 1000, updateAndRender(countedFull));
        const double ownEmpty = MeanSeconds(rounds * 1000, updateAndRender(countedEmpty));
        const double ownOne = MeanSeconds(rounds * 1000, updateAndRender(countedOne));
        Report("  the ring's own work (draws not drawn), 16,383 / empty", ownFull, ownEmpty, 1.2);
        Report("  the ring's own work (draws not drawn), 16,383 / one live", ownFull, ownOne, 1.2);
        if (counting.drawCalls == 0) std::printf("  (the counting device was given no draw)\n");
    }

    // 3. A race's effects in a frame of the world beside the same frame without them.
    {
        // Four cars' worth: halos, smoke, sparks, skid marks, trails, shadows.
        std::unique_ptr<Texture> shadowTexture(device->LoadResource(u"CarShadow.ZRT"));
        effects->PlaceCarShadow(*session.registry);
        std::vector<CarHaloSprite*> halos;
        for (int car = 0; car < 4; ++car)
            for (CarHaloKind kind : {CarHaloKind::kHead, CarHaloKind::kHead, CarHaloKind::kBrake, CarHaloKind::kBrake,
                                     CarHaloKind::kRear, CarHaloKind::kRear})
                halos.push_back(effects->AcquireHalo(kind));
        std::vector<CarSkidStrip*> strips;
        std::vector<CarSpeedTrail*> trails;
        for (int car = 0; car < 4; ++car) {
            const float z = -1040.0f + 25.0f * static_cast<float>(car);
            for (int wheel = 0; wheel < 2; ++wheel) {
                CarSkidStrip* strip = effects->NewSkidStrip();
                for (int p = 0; p < 100; ++p)
                    strip->AddPoint(Vector3(-1300.0f + 4.0f * static_cast<float>(p), 1.0f, z + 8.0f * static_cast<float>(wheel)),
                                    Vector3(1, 0, 0), Vector3(0, 1, 0), 0.0f);
                strips.push_back(strip);
            }
            CarSpeedTrail* trail = effects->NewSpeedTrail();
            for (int p = 0; p < 6; ++p)
                trail->AddPoint(Vector3(-1100.0f + 10.0f * static_cast<float>(p), 6.0f, z), Vector3(1, 0, 0), 2.0f, 0.5f);
            trails.push_back(trail);
        }
        auto feed = [&] {
            for (size_t i = 0; i < halos.size(); ++i) {
                CarHaloSprite* s = halos[i];
                s->position = Vector3(-1000.0f, 5.0f, -1040.0f + 2.0f * static_cast<float>(i));
                s->size[0] = s->size[1] = -10.0f;
                s->size[2] = s->size[3] = 20.0f;
                s->alpha = 1.0f;
                s->visible = true;
            }
            for (int car = 0; car < 4; ++car) {
                CarShadowInfo info;
                info.carId = car + 1;
                info.width = 20.0f;
                info.length = 44.0f;
                info.position = Vector3(-1000.0f, 10.0f, -1040.0f + 25.0f * static_cast<float>(car));
                info.texture = shadowTexture.get();
                effects->UpdateCarShadow(info);
                CarParticle puff;
                puff.position = info.position;
                puff.size[0] = puff.size[1] = 7.0f;
                puff.life = 1.0f;
                for (int i = 0; i < 4; ++i)
                    effects->EmitTyreSmoke(puff);
            }
            CarParticle spark;
            spark.position = Vector3(-1000.0f, 5.0f, -1000.0f);
            spark.velocity = Vector3(0, 40, 0);
            spark.life = 0.05f;
            for (int i = 0; i < 128; ++i)
                effects->EmitSpark(spark);
            effects->FlushSparks();
        };
        // Each frame is a step of the game's frame time: the effects age, and smoke and sparks
        // expire as in a race.
        auto frame = [&] {
            float dt = 0.04f;
            session.registry->Broadcast(msg::zrUpdate.Hash(), &dt, sizeof dt, 0);
            device->BeginScene();
            device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
            world->PrepareFrame();
            world->Render(&camera, kFramePasses, world->GetMainView());
            device->EndScene();
            readBack();
        };
        const double with = MeanSeconds(rounds, [&] {
            feed();
            frame();
        });
        // The same frame without the effects' entities in the scene.
        std::vector<Entity*> out;
        for (const auto& kv : session.registry->Entities()) {
            Entity* e = kv.second;
            if (dynamic_cast<EffectsMember*>(e)) out.push_back(e);
        }
        for (Entity* e : out)
            session.registry->RemoveFromScene(e);
        const double without = MeanSeconds(rounds, frame);
        for (Entity* e : out)
            session.registry->AddToSceneNewId(e);
        Report("a race frame with effects / without their entities", with, without, 1.3);
    }

    SetSpriteRenderer(nullptr);
    session.registry.reset();
    game.world = nullptr;
    world.reset();
    ReleaseUnitMeshes();
    SetMeshDevice(nullptr);
    device.reset();
    Files().UnmountAll();
    return 0;
}
