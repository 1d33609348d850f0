// The rendering world without a video device: the ids Init hands out, and the demo world read
// through every loading stage with the render sections, its tram line and its sound sources.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "devices/meshes/mesh_instance.h"
#include "tests/world/world_fixtures.h"
#include "world/map_cache_loader.h"
#include "world/effects/fast_particles.h"
#include "world/effects/fire.h"
#include "world/effects/explosions.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/world_effects.h"
#include "world/lights/light_manager.h"
#include "world/render/deco_objects.h"
#include "world/render/render_world_loader.h"
#include "world/render/tram.h"
#include "world/render/world_render.h"
#include "world/visibility/racing_scene.h"

namespace zr::test {
namespace {

class RenderWorldLoaderTest : public WorldFixture {};

TEST_F(RenderWorldLoaderTest, InitKeepsTheOrderAndIdsOneThousandToOneThousandSeventeen) {
    WriteWorld(WorldFileBytes());
    RenderWorldLoader* w = MakeWorld<RenderWorldLoader>();
    EntityRegistry* registry = game.GetRegistry();
    ASSERT_NE(registry, nullptr);
    struct Slot {
        uint32_t id;
        Entity* entity;
    };
    // 1000 the script system's scheduler; 1014 the post effects (no device) and 1017 the HUD (none
    // here) only draw their ids; the effects are made without a device too.
    ASSERT_NE(registry->FindById(1000), nullptr);
    EXPECT_EQ(registry->FindById(1000)->GetTypeName(), u"zrVMScheduler");
    WorldEffects* effects = w->GetEffects();
    ASSERT_NE(effects, nullptr);
    std::vector<Slot> slots{{1001, w->GetScene()},
                            {1002, w->GetWorldRender()},
                            {1003, effects->GetFireMaker()},
                            {1004, effects->GetSmoke()},
                            {1005, effects->GetExplosionMaker()},
                            {1006, effects->GetParticleRenderer()},
                            {1015, w->GetLightManager()},
                            {1016, effects->GetSparks()}};
    for (int32_t g = 0; g < kHaloGroupCount; ++g)
        slots.push_back({1007 + static_cast<uint32_t>(g), effects->GetHaloGroup(g)});
    for (const Slot& s : slots) {
        ASSERT_NE(s.entity, nullptr) << s.id;
        EXPECT_EQ(s.entity->GetId(), s.id);
        EXPECT_EQ(registry->FindById(s.id), s.entity);
    }
    for (uint32_t id : {1014u, 1017u})
        EXPECT_EQ(registry->FindById(id), nullptr) << id;
    ASSERT_NE(registry->FindById(1012), nullptr);
    ASSERT_NE(registry->FindById(1013), nullptr);
    EXPECT_EQ(registry->GetNextId(), 1018u);
}

TEST_F(RenderWorldLoaderTest, TheDemoWorldLoadsItsRenderSectionsWhole) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::filesystem::create_directories(dir.File("Maps"));
    std::filesystem::copy_file(std::string(data) + "/Maps/World.ZRW", dir.File("Maps/World.ZRW"));
    RenderWorldLoader* w = MakeWorld<RenderWorldLoader>();
    const std::vector<float> progress = LoadAll();
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0f);
    EXPECT_FALSE(log.Contains("damaged")) << ::testing::PrintToString(log.Lines());
    // (Without a device the meshes are not made, so their parts are left out; the game makes this
    // world only when it has one.)
    // The blimp's route network: four nodes in a one-way ring.
    ASSERT_NE(w->GetDecoNet(), nullptr);
    EXPECT_EQ(w->GetDecoNet()->NodeCount(), 4);
    for (const ConnectionRecord& n : w->GetDecoNet()->Nodes())
        EXPECT_EQ(n.neighbours.size(), 1u);
    // The tram line: three pieces of rail in one chain, so one train of five cars on the first.
    const std::vector<TramSegment>& tracks = w->GetTramSegments();
    ASSERT_EQ(tracks.size(), 3u);
    EXPECT_EQ(tracks[0].continued, 0);
    for (size_t i = 0; i + 1 < tracks.size(); ++i) {
        ASSERT_EQ(tracks[i].next.size(), 1u) << i;
        EXPECT_EQ(tracks[i].next[0], &tracks[i + 1]) << i;
        EXPECT_EQ(tracks[i + 1].continued, 1) << i;
    }
    EXPECT_TRUE(tracks.back().next.empty());
    std::vector<Entity*> updated;
    session.registry->CollectHandlers(updated, msg::zrUpdate.Hash());
    int32_t cars = 0;
    for (Entity* e : updated)
        if (auto* tram = dynamic_cast<zrTram*>(e)) {
            ++cars;
            EXPECT_EQ(tram->firstSegment, &tracks[0]);
        }
    EXPECT_EQ(cars, kTramCars);
    // The rail stays off the race road: no piece comes within the road's half width and its walls
    // of a race node.
    const RoadNetworks* networks = game.GetRoadNetworks();
    ASSERT_NE(networks, nullptr);
    ASSERT_NE(networks->race, nullptr);
    ASSERT_GT(networks->race->GetNodeCount(), 0);
    for (const TramSegment& t : tracks)
        for (int32_t n = 0; n < networks->race->GetNodeCount(); ++n) {
            const Vector3 node = networks->race->GetNodePosition(n);
            const Vector3 along = node - t.start;
            const float length = (t.end - t.start).Length();
            const float s = std::clamp(Vector3::Dot(along, t.direction), 0.0f, length);
            EXPECT_GT((t.start + t.direction * s - node).Length(), 200.0f) << n;
        }
    // The crowd by the grandstand: heard from 300 units, up to 600.
    ASSERT_EQ(game.ambientSounds.size(), 1u);
    EXPECT_EQ(game.ambientSounds[0].name, u"Crowd");
    EXPECT_FLOAT_EQ(game.ambientSounds[0].minDistance, 300.0f);
    EXPECT_FLOAT_EQ(game.ambientSounds[0].maxDistance, 600.0f);
    // The sounds they play are in the data: the crowd's set and the trams' engine.
    EXPECT_TRUE(std::filesystem::exists(std::string(data) + "/Audio/Ambient/Crowd.WAV"));
    EXPECT_TRUE(std::filesystem::exists(std::string(data) + "/Audio/TramEngine.WAV"));
    for (int32_t car = 0; car < kTramCars; ++car) {
        const std::string model = ToNarrowString(TramCarModel(car));
        EXPECT_TRUE(std::filesystem::exists(std::string(data) + "/Models/" + model.substr(model.find('\\') + 1)))
            << model;
    }
    // The markers that are neither kept their places: the eight start places only.
    EXPECT_EQ(w->GetMarkers().size(), 8u);
    EXPECT_EQ(w->GetVisFile(), u"Maps\\World.ZRV");
    // The floodlight's placement reached the light manager.
    ASSERT_NE(w->GetLightManager(), nullptr);
    ASSERT_EQ(w->GetLightManager()->Placements().size(), 1u);
    EXPECT_EQ(w->GetLightManager()->Placements()[0].name, u"Floodlight");
}

// The trams of a world without rendering (a server's, a game's without video): the start-up's train
// maker runs a train at the route's first segment at the same point of loading, after the sound
// marker's id, each car as long as its model file's bounds say.
TEST_F(RenderWorldLoaderTest, TheWorldWithoutRenderingRunsTheSameTrainThroughTheInstalledMaker) {
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::filesystem::create_directories(dir.File("Maps"));
    std::filesystem::copy_file(std::string(data) + "/Maps/World.ZRW", dir.File("Maps/World.ZRW"));
    std::filesystem::create_directories(dir.File("Models"));
    for (const char* model : {"Tram_Rear.ZRM", "Tram_Center.ZRM", "Tram_Front.ZRM"})
        std::filesystem::copy_file(std::string(data) + "/Models/" + model, dir.File(std::string("Models/") + model));
    SetTramTrainMaker(MakeTramTrain);
    struct Reset {
        ~Reset() { SetTramTrainMaker(nullptr); }
    } reset;
    MapCacheWorldLoader* w = MakeWorld<MapCacheWorldLoader>();
    const uint32_t beforeLoading = session.registry->GetNextId();
    LoadAll();
    const std::vector<TramSegment>& tracks = w->GetTramSegments();
    ASSERT_EQ(tracks.size(), 3u);
    std::vector<Entity*> updated;
    session.registry->CollectHandlers(updated, msg::zrUpdate.Hash());
    std::vector<zrTram*> cars;
    for (Entity* e : updated)
        if (auto* t = dynamic_cast<zrTram*>(e)) cars.push_back(t);
    ASSERT_EQ(cars.size(), static_cast<size_t>(kTramCars));
    std::sort(cars.begin(), cars.end(), [](zrTram* a, zrTram* b) { return a->GetId() < b->GetId(); });
    // The last ids of loading, one after another, after the sound marker's.
    EXPECT_GT(static_cast<uint32_t>(cars[0]->GetId()), beforeLoading);
    EXPECT_EQ(static_cast<uint32_t>(cars.back()->GetId()) + 1u, session.registry->GetNextId());
    float along = 0.0f;
    for (size_t i = 0; i < cars.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(cars[i]->model, nullptr);
        EXPECT_EQ(static_cast<uint32_t>(cars[i]->GetId()), static_cast<uint32_t>(cars[0]->GetId()) + i);
        std::vector<MeshInstanceEntry> entries;
        ASSERT_TRUE(ReadMeshFileEntries(TramCarModel(static_cast<int32_t>(i)), &entries, nullptr));
        const BoundingBox bounds = BoundsOfEntries(entries);
        EXPECT_GT(cars[i]->GetLength(), 100.0f);
        EXPECT_EQ(cars[i]->GetLength(), 2.0f * bounds.halfExtents.z);
        EXPECT_EQ(cars[i]->box.GetHalfExtents(), bounds.halfExtents);
        EXPECT_EQ(cars[i]->offset, along);
        EXPECT_EQ(cars[i]->firstSegment, &tracks[0]);
        along += cars[i]->GetLength();
    }
}

}  // namespace
}  // namespace zr::test
