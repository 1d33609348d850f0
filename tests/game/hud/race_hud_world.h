// A running race for the HUD's tests and benchmark: a game process on a session without sockets
// (or with the network role the test sets), demo cars in its registry with a local player, a finish
// node whose standings the test writes, the game camera, a road box and a car reader whose values
// the test sets.
#pragma once

#include <cstdlib>
#include <memory>
#include <vector>

#include "actors/drivers/human_driver.h"
#include "core/base/file_system.h"
#include "core/objects/registry.h"
#include "devices/video/texture.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/hud/race_hud_functions.h"
#include "mission/race/finish.h"
#include "vehicles/car/car.h"
#include "vehicles/cardata/car_list.h"
#include "vehicles/driver.h"
#include "world/physics/physics_world.h"
#include "world/road_network.h"
#include "world/world_loader.h"

namespace zr::test {

// A session whose network role the test sets; it keeps what goes to the server.
class HudContext : public zrGameContext {
public:
    struct Sent {
        int32_t destination = 0;
        int32_t messageId = 0;
        int32_t size = 0;
    };
    bool HasServerEndpoint() const override { return server; }
    bool HasClientEndpoint() const override { return client; }
    void SendToServer(int32_t destination, int32_t messageId, const void*, int32_t size) override {
        sent.push_back({destination, messageId, size});
    }
    bool server = false;
    bool client = false;
    std::vector<Sent> sent;
};

// A picture of a size, without pixels.
class SizedTexture : public Texture {
public:
    SizedTexture(float w, float h) : Texture(0), w_(w), h_(h) {}
    int32_t GetFormat() const override { return 0; }
    float GetImageWidth() const override { return w_; }
    float GetImageHeight() const override { return h_; }

private:
    float w_, h_;
};

// The car values the HUD reads through the reader, set by the test.
class TestCarReader : public RaceHudCarReader {
public:
    float NetworkRpm(const zrCar&) const override { return networkRpm; }
    float WrongWayFade(const zrCar&) const override { return wrongWay; }
    float TimeWithoutUpdate(const zrCar&) const override { return stale; }
    Texture* MapImage(const zrCar&) const override { return map; }
    Texture* MirrorImage(const zrHumanDriver&) const override { return mirror; }
    float networkRpm = 0.0f, wrongWay = 0.0f, stale = 0.0f;
    Texture* map = nullptr;
    Texture* mirror = nullptr;
};

// A road network that is only a box.
class BoxRoad : public WorldRoadNetwork {
public:
    Entity* GetNetworkEntity() override { return nullptr; }
    void SetNodes(const std::vector<RoadNodeRecord>&) override {}
    void SetDisplayColour(const float*) override {}
    int32_t GetNodeCount() const override { return 0; }
    Vector3 GetCentre() const override { return centre; }
    Vector3 GetHalfExtents() const override { return half; }
    Vector3 centre;
    Vector3 half{100.0f, 0.0f, 100.0f};
};

// The demo cars of the run data (ZR_TEST_DATA), loaded once; call before mounting anything else.
inline bool LoadDemoCars() {
    static bool loaded = [] {
        const char* data = std::getenv("ZR_TEST_DATA");
        if (!data) return false;
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(data));
        LoadCarList();
        Files().UnmountAll();
        return true;
    }();
    return loaded;
}

class RaceHudWorld {
public:
    RaceHudWorld() {
        FillDamageScaleTable();
        context.StartNetwork();
        game = std::make_unique<GameMLP>(&context, u"Maps\\World.ZRW", u"Scripts\\Test.zrScript");
        physics.CreateSpace();
        game->SetPhysicsWorld(&physics);
        RoadNetworks* networks = game->CreateRoadNetworks();
        networks->race = &road;
        player = new zrPlayer();
        Registry()->AddToSceneNewId(player);
        SetLocalPlayer(game.get(), player->GetId());
        SetRaceHudCarReader(&reader);
    }
    ~RaceHudWorld() {
        SetRaceHudCarReader(nullptr);
        SetLocalPlayer(game.get(), 0);
        if (RoadNetworks* networks = game->GetRoadNetworks()) networks->race = nullptr;
        // The session's objects go before their game, the game before the physics world.
        context.StartNetwork();
        game.reset();
    }

    EntityRegistry* Registry() const { return game->GetRegistry(); }
    zrEntityCamera* Camera() const { return game->GetEntityCamera(); }

    // A demo car with a plain driver and its own player record (the local player views the first).
    zrCar* AddCar(const char16_t* driverName, const Vector3& at = Vector3()) {
        const CarDescription* d = GetCarDescription(FindCarIndex(u"Swift", true));
        if (!d) return nullptr;
        auto* car = new zrCar(game.get(), d, 0);
        zrCar::Spawn(car, at, Quaternion::Identity, Vector3(), 0);
        car->driverName = driverName;
        auto* own = new zrPlayer();
        Registry()->AddToSceneNewId(own);
        own->currentVehicle = car->GetId();
        auto* driver = new zrDriver(game.get());
        Registry()->AddToSceneNewId(driver);
        driver->SetPlayer(own);
        car->SetPlayerId(own->GetId());
        cars.push_back(car);
        if (player->currentVehicle == 0) player->currentVehicle = car->GetId();
        return car;
    }
    // The car gets a human driver instead of its plain one.
    zrHumanDriver* MakeHuman(zrCar* car) {
        auto* own = dynamic_cast<zrPlayer*>(Registry()->FindById(static_cast<uint32_t>(car->playerId)));
        if (!own) return nullptr;
        auto* human = new zrHumanDriver(game.get());
        Registry()->AddToSceneNewId(human);
        human->SetPlayer(own);
        return human;
    }
    void View(zrCar* car) { player->currentVehicle = car ? car->GetId() : 0; }

    // A finish node with one entry per car (list order as the cars were added), places in list order.
    zrFinish* AddRace(int32_t laps = 3) {
        auto* node = new zrFinish;
        Registry()->AddToSceneNewId(node);
        node->SetGame(game.get());
        uint8_t unused = 0;
        node->HandleMessage(msg::zrTriggerPreCache.Hash(), &unused, 1, 0);
        std::vector<std::pair<int32_t, bool>> vehicles;
        for (zrCar* car : cars)
            vehicles.emplace_back(car->GetId(), true);
        node->Standings().Reset(vehicles);
        node->Standings().lapCount = laps;
        node->Standings().raceTime = 10.0f;
        auto& entries = node->Standings().Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i].place = static_cast<int32_t>(i);
            entries[i].gap = 1.5f * static_cast<float>(i);
        }
        finish = node;
        return node;
    }
    std::vector<StandingsEntry>& Entries() { return finish->Standings().Entries(); }

    PhysicsWorld physics;
    HudContext context;
    std::unique_ptr<GameMLP> game;
    BoxRoad road;
    TestCarReader reader;
    zrPlayer* player = nullptr;
    zrFinish* finish = nullptr;
    std::vector<zrCar*> cars;
};

}  // namespace zr::test
