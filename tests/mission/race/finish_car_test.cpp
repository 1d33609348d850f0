// The finish node with real cars: a car's last lap stops it (brakes on, input refused, no armed
// checkpoints left) and takes its driver away; computer-driven cars are not humans in the standings.
#include <gtest/gtest.h>

#include "mission/nodes/node_registry.h"
#include "mission/race/finish.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

// Runs a one-lap race between a human and a computer car by sending the finish node its messages
// directly. A reset fills the standings from the racer source, then one trigger message carrying
// the human car's id completes its lap. The checks compare that car with the one still racing.
class FinishCarTest : public CarFixture {
protected:
    FinishCarTest() {
        RegisterTriggerMessages();
        NodeClassRegistry::Fill();
    }
};

TEST_F(FinishCarTest, TheLastLapStopsTheCarAndRemovesItsDriver) {
    zrCar* human = MakeCar(u"Swift", Vector3(0, 1, 0));
    zrCar* computer = MakeCar(u"Hauler", Vector3(10, 1, 0));
    ASSERT_TRUE(human && computer);
    human->npcCar = 0;
    computer->npcCar = 1;
    // Read the id now: the driver is gone after the flush below, so its pointer can't be used
    // then.
    const int32_t humanDriver = drivers[0]->GetId();

    auto* racers = new Recorder("racers", nullptr);
    game.registry.AddToSceneNewId(racers);
    racers->entities = {human->GetId(), computer->GetId()};
    auto* finish = new zrFinish;
    game.registry.AddToSceneNewId(finish);
    finish->racerSources = {racers->GetId()};
    // With one lap, a single crossing is already the last.
    finish->lapCount = 1;
    uint8_t unused = 0;
    finish->HandleMessage(msg::zrTriggerReset.Hash(), &unused, 1, 0);
    ASSERT_EQ(finish->Standings().Entries().size(), 2u);
    EXPECT_EQ(finish->Standings().Entries()[0].human, 1);
    EXPECT_EQ(finish->Standings().Entries()[1].human, 0);

    // Non-empty checkpoints and full throttle, so the checks below prove that the finish cleared
    // them.
    human->checkpointIds = {77, 78};
    human->throttle = 1.0f;
    int32_t sender = human->GetId();
    finish->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    game.registry.FlushDeletions();
    EXPECT_TRUE(human->checkpointIds.empty());
    EXPECT_FLOAT_EQ(human->throttle, 0.0f);
    EXPECT_FLOAT_EQ(human->brake, 1.0f);
    EXPECT_FLOAT_EQ(human->handbrake, 1.0f);
    EXPECT_FLOAT_EQ(human->steering, 0.0f);
    EXPECT_EQ(human->inputAccepted, 0);
    EXPECT_EQ(game.registry.FindById(static_cast<uint32_t>(humanDriver)), nullptr);
    EXPECT_EQ(players[0]->driverId, 0);
    EXPECT_EQ(finish->Standings().Entries()[0].place, 0);
    // The other car drives on.
    EXPECT_EQ(computer->inputAccepted, 1);
    EXPECT_NE(game.registry.FindById(static_cast<uint32_t>(drivers[1]->GetId())), nullptr);
    // The finish deleted this driver, so its dangling pointer must leave the fixture's list.
    drivers.erase(drivers.begin());
}

}  // namespace
}  // namespace zr::test
