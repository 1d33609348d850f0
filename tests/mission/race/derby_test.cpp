// The lobby's derby (Scripts\Demo\MP_1.zrScript, the race "Derby"), in a program without devices on a
// copy of the built run data: three players get their cars at three of the eight spawn points, each driven by its participant; a kill scores
// on the car-creation node, and the wrecked car comes back at a spawn point, whole, 4 seconds later.
// The mission file reads and saves again byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/engine/session_commands.h"
#include "core/objects/target_messages.h"
#include "game/session/session_records.h"
#include "mission/nodes/drivers/mp_nodes.h"
#include "mission/nodes/target_point.h"
#include "mission/race/finish.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "tests/support/working_folder.h"
#include "vehicles/car/car.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/vehicle_messages.h"

namespace zr::test {
namespace {

constexpr const char16_t* kDerby = u"Scripts\\Demo\\MP_1.zrScript";

class DerbyTest : public ::testing::Test {
protected:
    DerbyTest() { CopyRunData(dir.Path()); }

    static ParticipantRecord Player(const char16_t* name, int32_t clientId, const char16_t* car) {
        ParticipantRecord p;
        p.name = name;
        p.clientId = clientId;
        p.carName = car;
        p.carSetup = CarSetup(false);
        return p;
    }

    TempDir dir;
    // The program runs in its data folder, where it writes its files.
    WorkingFolder inData{dir.Path()};
    LogCapture log{3};
};

// The spawn point a position is at (1 to 8: Start01 to Start08, in the file's order), or 0.
int32_t SpawnAt(RaceProgram& program, const Vector3& at) {
    const std::vector<zrTriggerTarget*> spawns = program.All<zrTriggerTarget>();
    for (size_t i = 0; i < spawns.size(); ++i)
        if ((spawns[i]->position - at).Length() < 5.0f) return static_cast<int32_t>(i) + 1;
    return 0;
}

TEST_F(DerbyTest, ThreePlayersGetCarsAtSpawnPointsAndAKillScoresAndTheWreckComesBack) {
    RaceProgram program(dir.Path());
    std::vector<ParticipantRecord> players{Player(u"Ann", 0, u"Swift"), Player(u"Bob", 5, u"Hauler"),
                                           Player(u"Cy", 6, u"Swift")};
    RaceGameSettings settings;
    settings.lapCount = 2;
    settings.raceKind = kRaceKindValueNormal;
    settings.sessionName = u"Friday night";
    program.session->GetLauncher().StartRaceGame(kDerby, std::move(players), settings);
    ASSERT_NE(program.Game(), nullptr);
    for (int i = 0; i < 10; ++i) program.Frame();

    ASSERT_EQ(program.All<zrTriggerTarget>().size(), 8u) << "the spawn points Start01 to Start08";
    zrMPCreateCar* node = program.First<zrMPCreateCar>();
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(node->createdCars.size(), 3u);
    std::set<int32_t> spawns;
    const char* names[] = {"Ann", "Bob", "Cy"};
    std::vector<zrCar*> cars;
    for (size_t i = 0; i < 3; ++i) {
        zrCar* car = program.Car(node->createdCars[i]);
        ASSERT_NE(car, nullptr);
        cars.push_back(car);
        EXPECT_EQ(ToUtf8(car->driverName), names[i]);
        const int32_t spawn = SpawnAt(program, car->GetPosition());
        EXPECT_GT(spawn, 0) << names[i] << " stands at no spawn point";
        spawns.insert(spawn);
    }
    EXPECT_EQ(spawns.size(), 3u) << "three players, three spawn points";
    EXPECT_EQ(ToUtf8(cars[1]->GetDescription()->name), "Hauler");
    EXPECT_EQ(program.Root()->localPlayerCarId, cars[0]->GetId()) << "the local participant drives its car";
    // The finish races the node's cars.
    zrFinish* finish = program.First<zrFinish>();
    ASSERT_NE(finish, nullptr);
    EXPECT_EQ(finish->lapCount, 2);

    // Ann wrecks Bob: the kill scores once.
    zrDamageMessage hit;
    hit.source = cars[0]->GetId();
    hit.amount = 100000.0f;
    hit.kind = kDamageCollision;
    hit.forced = 1;
    cars[1]->HandleMessage(msg::zrDamageMessage.Hash(), &hit, sizeof hit, 0);
    EXPECT_EQ(node->score, 1);
    EXPECT_EQ(cars[1]->killTold, 1);
    // Wrecked for 4 seconds, then back at a spawn point with all its hit points.
    auto* counter = new StepCounter;
    program.Game()->GetRegistry()->AddToSceneNewId(counter);
    for (int i = 0; i < 1000 && cars[1]->killTold; ++i) program.Frame();
    EXPECT_EQ(cars[1]->killTold, 0) << "the wrecked car never came back";
    EXPECT_GE(counter->Seconds(), kMPRespawnDelay - 0.05f);
    EXPECT_LT(counter->Seconds(), kMPRespawnDelay + 0.5f);
    EXPECT_EQ(cars[1]->GetHitPoints(), cars[1]->GetMaxHitPoints());
    program.Frame();
    EXPECT_GT(SpawnAt(program, cars[1]->GetPosition()), 0) << "the wreck is back at a spawn point";
    EXPECT_EQ(node->score, 1) << "coming back scores nothing";
}

// The derby's mission file (its car creation over eight spawn points, the kill watch, the score
// action) reads and saves again byte for byte.
TEST(DerbyFileTest, TheDerbyMissionReadsAndSavesAgainByteForByte) {
    NodeClassRegistry::Fill();
    ProvideDriverNodes();
    SetUpRaceNodes();
    const char* data = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(data, nullptr) << "the run data is missing (ZR_TEST_DATA)";
    std::ifstream in(std::string(data) + "/Scripts/Demo/MP_1.zrScript", std::ios::binary);
    ASSERT_TRUE(in.good()) << "the derby is missing from the run data";
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CountingEntityRegistry read;
    bool complete = false;
    const std::vector<int32_t> roots = ReadDump(read, bytes, true, nullptr, &complete);
    ASSERT_TRUE(complete);
    int32_t creators = 0, actions = 0;
    for (auto& kv : read.Entities()) {
        if (auto* c = dynamic_cast<zrMPCreateCar*>(kv.second)) {
            ++creators;
            EXPECT_EQ(c->spawnNodes.size(), 8u);
            EXPECT_EQ(c->randomLocations, 1);
        }
        if (auto* a = dynamic_cast<zrMPAction*>(kv.second)) {
            ++actions;
            EXPECT_EQ(a->action, kMPAddScore);
            EXPECT_EQ(a->receivers.size(), 1u);
        }
    }
    EXPECT_EQ(creators, 1);
    EXPECT_EQ(actions, 1);
    EXPECT_EQ(DumpOf(read, roots, 50), bytes);
}

}  // namespace
}  // namespace zr::test
