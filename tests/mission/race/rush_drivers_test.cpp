// The drivers the Rush start gives the created cars, per role: a race driver (none without a race
// network), a ghost driver playing the participant's recording, the local player's human driver and
// a remote driver; each becomes its car's driver through a player of its own.
#include <gtest/gtest.h>

#include "actors/drivers/ghost_driver.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_drivers.h"
#include "mission/race/rush_nodes.h"
#include "net/client_socket.h"
#include "net/server_socket.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car.h"

namespace zr::test {
namespace {

// Checks which driver class ends up in each car, and that driver, player and car then name one
// another. Cars come from a triggered zrCreateCar node, and Participant ties a record in the
// game's context to a car by its id. One test calls MakeRushDriver directly for each role, while
// the other two trigger a zrRushStart node that finds its cars through a Recorder in its
// playerSources. The tests share the game in tg, and registry_ only points into it. A car must
// exist before its participant is added and before the start node is triggered.
class RushDriversTest : public NodeFixture {
protected:
    RushDriversTest() {
        ProvideDriverNodes();
        SetUpRaceNodes();
        // Run data without the car would otherwise show up only as null cars in the tests.
        EXPECT_NE(DemoCar(u"Swift"), nullptr) << "the demo cars are missing from the run data (ZR_TEST_DATA)";
        registry_ = tg.game->GetRegistry();
        registry_->SetNextId(0x20000);
    }
    // A car made by a create-car node of the game.
    zrCar* NewCar(const Vector3& at) {
        // The game, type and position are set before the trigger, because the node makes its car
        // while handling that message and createdCars is read straight after. A null return means
        // that no car was made, so the tests assert on the pointers first.
        auto* node = new zrCreateCar();
        node->SetGame(tg.game.get());
        node->carType = u"Swift";
        node->position = at;
        EXPECT_TRUE(registry_->AddToSceneNewId(node));
        int32_t sender = 0;
        node->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
        if (node->createdCars.empty()) return nullptr;
        return dynamic_cast<zrCar*>(registry_->FindById(static_cast<uint32_t>(node->createdCars.back())));
    }
    // The participant driving the car.
    ParticipantRecord& Participant(zrCar* car, bool computer) {
        // Use the returned reference before adding another participant, since growing the list may
        // move its records.
        tg.context.participants.emplace_back();
        ParticipantRecord& p = tg.context.participants.back();
        p.vehicleId = car->GetId();
        p.computerDriven = computer ? 1 : 0;
        // Taken after the append, so the first participant gets slot 0 and the second slot 1.
        p.slot = static_cast<int32_t>(tg.context.participants.size()) - 1;
        return p;
    }
    // The ASSERT lines leave only this helper, not the calling test, and they need it to return
    // void.
    static void ExpectDrives(zrDriver* driver, zrCar* car) {
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(driver->player, nullptr);
        EXPECT_EQ(driver->player->currentVehicle, car->GetId());
        EXPECT_EQ(driver->player->driverId, driver->GetId());
        EXPECT_EQ(car->GetDriver(), driver);
        EXPECT_NE(driver->GetOwner(), nullptr) << "registered";
    }

    TestGame tg;
    EntityRegistry* registry_ = nullptr;
};

TEST_F(RushDriversTest, EachRoleGetsItsDriver) {
    zrCar* human = NewCar(Vector3(0, 0, 0));
    zrCar* ghost = NewCar(Vector3(20, 0, 0));
    zrCar* remote = NewCar(Vector3(40, 0, 0));
    zrCar* computer = NewCar(Vector3(60, 0, 0));
    ASSERT_TRUE(human && ghost && remote && computer);
    // Only the human and ghost cars get records; the remote role is expected to yield a driver
    // without one.
    Participant(human, false);
    auto recording = std::make_shared<GhostRecording>();
    // Two samples, the count looked for below in the ghost driver's copy.
    recording->AddSample(zrCarInput{});
    recording->clock = 0.5f;
    recording->AddSample(zrCarInput{});
    Participant(ghost, false).ghost = recording;

    zrDriver* h = MakeRushDriver(tg.game.get(), human, RushDriverRole::kHuman);
    ExpectDrives(h, human);
    EXPECT_NE(dynamic_cast<zrHumanDriver*>(h), nullptr);
    // The human role also sets the context's local car, and GetLocalPlayer answers with the
    // player's id, not the driver's.
    EXPECT_EQ(tg.context.localPlayerCarId, human->GetId()) << "the local player's car";
    EXPECT_EQ(GetLocalPlayer(tg.game.get()), h->player->GetId());
    EXPECT_EQ(static_cast<zrHumanDriver*>(h)->recording, nullptr) << "no ghost file named";

    zrDriver* g = MakeRushDriver(tg.game.get(), ghost, RushDriverRole::kGhost);
    ExpectDrives(g, ghost);
    auto* ghostDriver = dynamic_cast<zrGhostDriver*>(g);
    ASSERT_NE(ghostDriver, nullptr);
    ASSERT_NE(ghostDriver->GetRecording(), nullptr);
    EXPECT_EQ(ghostDriver->GetRecording()->samples.size(), 2u) << "a copy of the participant's recording";
    // Same sample count but another address: the driver holds its own recording.
    EXPECT_NE(ghostDriver->GetRecording(), recording.get());

    zrDriver* r = MakeRushDriver(tg.game.get(), remote, RushDriverRole::kRemote);
    ExpectDrives(r, remote);
    EXPECT_NE(dynamic_cast<zrRemoteDriver*>(r), nullptr);

    // The test game has no race network: no race driver, logged.
    EXPECT_EQ(MakeRushDriver(tg.game.get(), computer, RushDriverRole::kRace), nullptr);
    EXPECT_TRUE(log.Contains("no race network"));
    // A new driver replaces the car's old one.
    zrDriver* again = MakeRushDriver(tg.game.get(), remote, RushDriverRole::kRemote);
    // The car's driver is compared with the new pointer, so this fails if the earlier remote
    // driver is still in place.
    ExpectDrives(again, remote);
    // A null car or a null game gives no driver.
    EXPECT_EQ(MakeRushDriver(tg.game.get(), nullptr, RushDriverRole::kRemote), nullptr);
    EXPECT_EQ(MakeRushDriver(nullptr, remote, RushDriverRole::kRemote), nullptr);
}

TEST_F(RushDriversTest, TheRushStartGivesAGhostToAHumanSlotWithARecordingAndWaitsForZero) {
    zrCar* human = NewCar(Vector3(0, 0, 0));
    zrCar* ghost = NewCar(Vector3(20, 0, 0));
    ASSERT_TRUE(human && ghost);
    Participant(human, false);
    // Both cars count as driven by people, so this recording alone sets the two apart. It holds no
    // samples: its presence is enough.
    Participant(ghost, false).ghost = std::make_shared<GhostRecording>();
    // As the create-player nodes configure them: both driven by people.
    human->npcCar = 0;
    ghost->npcCar = 0;
    auto* slots = new Recorder("slots", &journal);
    ASSERT_TRUE(registry_->AddToSceneNewId(slots));
    slots->entities = {human->GetId(), ghost->GetId()};
    auto* start = new zrRushStart();
    start->SetGame(tg.game.get());
    ASSERT_TRUE(registry_->AddToSceneNewId(start));
    start->playerSources = {slots->GetId()};
    // Confirms that the source answers with both cars, so a wrong driver count below points to the
    // start node.
    ASSERT_EQ(AskNode(registry_, slots->GetId()).size(), 2u);
    int32_t sender = 0;
    start->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    ASSERT_EQ(start->createdDrivers.size(), 2u) << ::testing::PrintToString(log.Lines());
    EXPECT_NE(dynamic_cast<zrHumanDriver*>(human->GetDriver()), nullptr);
    EXPECT_NE(dynamic_cast<zrGhostDriver*>(ghost->GetDriver()), nullptr);
    // The drivers exist from the trigger on but stay disabled during the countdown.
    EXPECT_FALSE(human->GetDriver()->IsEnabled());
    EXPECT_FALSE(ghost->GetDriver()->IsEnabled());
    // Just past the three-second countdown: 3 - 3.01 is below zero, so a single update enables
    // both drivers.
    float dt = 3.01f;
    start->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_TRUE(human->GetDriver()->IsEnabled());
    EXPECT_TRUE(ghost->GetDriver()->IsEnabled());
}

TEST_F(RushDriversTest, OnAClientOnlyTheCarsItOwnsGetLocalDrivers) {
    // The client the server confirmed as 5.
    auto socket = std::make_unique<ClientSocket>();
    // The start node's choice rests on comparing this id with each car's ownerPeer.
    socket->SetClientId(5);
    tg.context.SetSocketObjects(nullptr, std::move(socket));
    tg.context.client = true;
    zrCar* mine = NewCar(Vector3(0, 0, 0));
    zrCar* theirs = NewCar(Vector3(20, 0, 0));
    zrCar* computer = NewCar(Vector3(40, 0, 0));
    ASSERT_TRUE(mine && theirs && computer);
    mine->npcCar = 0;
    mine->ownerPeer = 5;
    theirs->npcCar = 0;
    theirs->ownerPeer = 6;
    // npcCar keeps its default here. The car belongs to peer 6, so it gets a remote driver; the
    // race role would yield none, as this game has no race network.
    computer->ownerPeer = 6;
    auto* slots = new Recorder("slots", &journal);
    ASSERT_TRUE(registry_->AddToSceneNewId(slots));
    slots->entities = {mine->GetId(), theirs->GetId(), computer->GetId()};
    auto* start = new zrRushStart();
    start->SetGame(tg.game.get());
    ASSERT_TRUE(registry_->AddToSceneNewId(start));
    start->playerSources = {slots->GetId()};
    int32_t sender = 0;
    start->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    // No participant records were added: npcCar and ownerPeer are enough to choose all three
    // drivers.
    ASSERT_EQ(start->createdDrivers.size(), 3u);
    EXPECT_NE(dynamic_cast<zrHumanDriver*>(mine->GetDriver()), nullptr);
    EXPECT_NE(dynamic_cast<zrRemoteDriver*>(theirs->GetDriver()), nullptr);
    EXPECT_NE(dynamic_cast<zrRemoteDriver*>(computer->GetDriver()), nullptr);
    EXPECT_TRUE(log.Contains("ClientID = 5"));
    EXPECT_TRUE(log.Contains("OwnerID = 6"));
    tg.context.ReleaseSockets();
}

}  // namespace
}  // namespace zr::test
