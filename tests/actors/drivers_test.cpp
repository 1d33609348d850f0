// The driver classes on a flat plane with demo cars: the human driver's recording replayed by a
// ghost driver, the remote driver, the race driver round a ring road and its edge cases, the
// mission AI driver's target choice, and the traffic driver.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "actors/drivers/ai_driver.h"
#include "actors/drivers/ghost_driver.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "actors/drivers/traffic_driver.h"
#include "core/objects/target_messages.h"
#include "tests/actors/driver_fixtures.h"
#include "world/objects/view_ray.h"
#include "world/physics/physics_messages.h"
#include "world/world_geometry.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

using DriversTest = DriverFixture;

// ---- human and ghost drivers ------------------------------------------------------------------------

class TestCamera : public FollowCamera {
public:
    void SetTarget(int32_t id) override { target = id; }
    int32_t GetMode() const override { return mode; }
    void SetMode(int32_t m) override { mode = m; }
    void SetLookBack(bool on) override { lookBack = on; }
    // The mode starts at 5 so that a 0 after the driver's Setup proves that Setup chose it.
    int32_t target = -1, mode = 5;
    bool lookBack = false;
};

TEST_F(DriversTest, HumanDriverCameraKeys) {
    zrCar* car = BareCar(Vector3(), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* human = new zrHumanDriver(&game);
    game.registry.AddToSceneNewId(human);
    auto* player = new zrPlayer();
    game.registry.AddToSceneNewId(player);
    Seat(player, car);
    TestCamera camera;
    // Setup is not handed the car: it reaches it through the player, so Seat has to come first.
    human->Setup(player, &camera);
    EXPECT_EQ(camera.target, car->GetId());
    EXPECT_EQ(camera.mode, 0);
    EXPECT_EQ(player->driverId, human->GetId());
    EXPECT_EQ(human->humanControlled, 1);
    SetControlBindings(&keys);
    float dt = 1.0f / 75.0f;
    // Cycling adds one and wraps at four: 3 gives 0, and 16 gives 1 (17 modulo 4). With code 59
    // held as well, mode 2 ends at 1 and not at the 3 that cycling alone would give, so both act
    // within one message. The last case checks that no key leaves the mode alone.
    struct Case {
        std::vector<int32_t> held;
        bool cycle;
        int32_t before, after;
    } cases[] = {{{60, 62}, false, 0, 3}, {{}, true, 3, 0}, {{}, true, 16, 1}, {{59}, true, 2, 1}, {{}, false, 2, 2}};
    for (const Case& c : cases) {
        // The keys belong to the fixture and keep their state, so a key of the previous case would
        // still count without this.
        keys.heldCodes.clear();
        keys.pressed.clear();
        for (int32_t k : c.held)
            keys.heldCodes[k] = 1;
        if (c.cycle) keys.pressed[u"ChangeCameraKey"] = 1;
        camera.mode = c.before;
        human->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
        EXPECT_EQ(camera.mode, c.after) << c.before;
    }
    keys.values[u"LookBackKey"] = 1.0f;
    human->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
    EXPECT_TRUE(camera.lookBack);
    // Without a ghost file nothing is recorded.
    EXPECT_EQ(human->recording, nullptr);
}

// The pose after driving with the human driver's recording of varied input for 20 s.
struct Pose {
    Vector3 position;
    Quaternion rotation;
};

// The recording and the replay each get a game of their own, with the car at the same start and
// the same number of steps. Only the saved file links the two, so equal end positions show that
// the file holds all the replay needs.
TEST(GhostReplayTest, ARecordedLapReplaysToTheSamePose) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/zr-ghost-replay-XXXXXX";
    const std::string dir = mkdtemp(folder);
    const int32_t steps = 20 * 75;
    Pose recorded;
    GhostRecording saved;
    {
        // The empty TestBody makes the test fixture a concrete class that can be created as a
        // local. Its game ends with the block, before the other half starts.
        struct Fixture : DriverFixture {
            void TestBody() override {}
        } f;
        zrCar* car = f.BareCar(Vector3(10, 0, 20), Vector3(0, 0, -1));
        ASSERT_NE(car, nullptr);
        car->npcCar = 0;
        auto* human = new zrHumanDriver(&f.game);
        f.game.registry.AddToSceneNewId(human);
        auto* player = new zrPlayer();
        f.game.registry.AddToSceneNewId(player);
        DriverFixture::Seat(player, car);
        HumanGhostSetup ghost{u"Player 1", 2};
        // The ghost setup is what makes the driver record. The camera may be null here.
        human->Setup(player, nullptr, &ghost);
        ASSERT_NE(human->recording, nullptr);
        EXPECT_EQ(human->recording->carName, u"Swift");
        SetControlBindings(&f.keys);
        for (int32_t i = 0; i < steps; ++i) {
            const float t = static_cast<float>(i) / 75.0f;
            // The throttle is released from 12 to 15 s, with the brake on for the first half of
            // that gap. Left is held for the first 1.5 s of every 5, right at 0.6 for the last 2 s
            // of every 7, so at 6 s both are down at once. The replay thus has to reproduce
            // partial, overlapping and changing input.
            f.keys.values[u"ForwardKey"] = t < 12.0f || t > 15.0f ? 1.0f : 0.0f;
            f.keys.values[u"BackwardKey"] = t >= 12.0f && t < 13.5f ? 1.0f : 0.0f;
            f.keys.values[u"LeftKey"] = std::fmod(t, 5.0f) < 1.5f ? 1.0f : 0.0f;
            f.keys.values[u"RightKey"] = std::fmod(t, 7.0f) > 5.0f ? 0.6f : 0.0f;
            f.keys.values[u"HandbrakeKey"] = t > 16.0f && t < 16.5f ? 1.0f : 0.0f;
            f.FullStep();
        }
        // The bindings point at this block's keys, so they are dropped before the fixture is
        // destroyed.
        SetControlBindings(nullptr);
        recorded = {car->GetPosition(), car->GetRotation()};
        EXPECT_GT((recorded.position - Vector3(10, 0, 20)).Length(), 500.0f) << "the car should have driven off";
        ASSERT_GT(human->recording->samples.size(), 10u);
        // 1500 steps of 1/75 s make 20 s; the tolerance covers the rounding of so many float
        // additions.
        EXPECT_NEAR(human->recording->clock, 20.0f, 1e-3f);
        // A copy, because the driver and its recording do not outlast this block.
        saved = *human->recording;
    }
    // With a null buffer getcwd allocates the result, which is why it is freed once copied. The
    // old folder is needed again before the temporary one is removed.
    char* cwd = getcwd(nullptr, 0);
    const std::string old = cwd;
    free(cwd);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    ASSERT_TRUE(saved.Save(u"SP_0.zrGhost"));
    // With every other mount gone, the load can only find the file that was just saved.
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir));
    auto loaded = std::make_unique<GhostRecording>();
    ASSERT_TRUE(loaded->Load(u"SP_0.zrGhost"));
    ASSERT_EQ(chdir(old.c_str()), 0);
    std::system(("rm -rf '" + dir + "'").c_str());
    // Compared here because loaded is moved into the ghost driver below and is null from then on.
    EXPECT_EQ(loaded->samples.size(), saved.samples.size());
    {
        struct Fixture : DriverFixture {
            void TestBody() override {}
        } f;
        zrCar* car = f.BareCar(Vector3(10, 0, 20), Vector3(0, 0, -1));
        ASSERT_NE(car, nullptr);
        auto* ghost = new zrGhostDriver(&f.game, std::move(loaded));
        f.game.registry.AddToSceneNewId(ghost);
        auto* player = new zrPlayer();
        f.game.registry.AddToSceneNewId(player);
        DriverFixture::Seat(player, car);
        ghost->SetPlayer(player);
        // The same steps as in the recording, but no key is set: whatever moves the car comes from
        // the samples.
        for (int32_t i = 0; i < steps; ++i)
            f.FullStep();
        EXPECT_LT((car->GetPosition() - recorded.position).Length(), 0.001f);
        // nextSample is the index of the sample to send next, so a value equal to the size means
        // that the whole recording was played.
        EXPECT_EQ(ghost->nextSample, static_cast<int32_t>(ghost->GetRecording()->samples.size()));
    }
}

// Counts the input records a car is sent.
class InputCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(InputCounter)
public:
    InputCounter() {
        using ZrThisClass = InputCounter;
        ZR_HANDLE_MESSAGE(msg::zrCarInput, OnCarInput);
    }
    // The payload points at the sender's record, so a copy is kept for checks after the call.
    void OnCarInput(void* payload) { inputs.push_back(*static_cast<zrCarInput*>(payload)); }
    std::vector<zrCarInput> inputs;
};

TEST_F(DriversTest, GhostDriverSendsEqualTimesInOneStepInFileOrder) {
    auto* target = new InputCounter();
    game.registry.AddToSceneNewId(target);
    auto r = std::make_unique<GhostRecording>();
    std::vector<zrCarInput> recorded;
    // The middle three samples share a time and have to go out together. The throttle below is the
    // sample's index divided by 4, so 0, 0.25, 0.5, 0.75 and 1 tell the records apart and show
    // their order.
    for (float t : {0.0f, 0.02f, 0.02f, 0.02f, 0.5f}) {
        GhostSample s;
        s.time = t;
        s.input.SetThrottle(static_cast<float>(r->samples.size()) / 4.0f);
        r->samples.push_back(s);
        recorded.push_back(s.input);
    }
    auto* ghost = new zrGhostDriver(&game, std::move(r));
    game.registry.AddToSceneNewId(ghost);
    auto* player = new zrPlayer();
    game.registry.AddToSceneNewId(player);
    ghost->SetPlayer(player);
    // Without a vehicle nothing is sent, but the replay goes on.
    ghost->Disable();
    FullStep();
    // The first step deals with the sample at time 0 while the clock is still 0. The clock moves
    // on after that, which is why the next two steps compare against 1/75 and 2/75.
    EXPECT_EQ(ghost->nextSample, 1);
    player->currentVehicle = target->GetId();
    FullStep();  // clock 1/75 < 0.02
    EXPECT_TRUE(target->inputs.empty());
    FullStep();  // clock 2/75 >= 0.02: three samples at once
    ASSERT_EQ(target->inputs.size(), 3u);
    // The offset of one is the sample at time 0, which was used up while the player had no
    // vehicle.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(target->inputs[i] == recorded[i + 1]) << i;
    // These 50 steps bring the clock to 52/75, about 0.69 s, past the last sample at 0.5 s. Of
    // five samples four arrive, since the first had no receiver.
    for (int i = 0; i < 50; ++i)
        FullStep();
    EXPECT_EQ(target->inputs.size(), 4u);
    EXPECT_EQ(ghost->nextSample, 5);
}

// ---- remote driver ---------------------------------------------------------------------------------

TEST_F(DriversTest, RemoteDriverHoldsTheCarWhileDisabled) {
    zrCar* car = BareCar(Vector3(), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* remote = new zrRemoteDriver(&game);
    // The driver brings its own player, which has to be linked to the car before Setup can find
    // the car.
    ASSERT_NE(remote->player, nullptr);
    Seat(remote->player, car);
    remote->Setup(0);
    EXPECT_EQ(car->GetDriver(), remote);
    EXPECT_EQ(remote->player->driverId, remote->GetId());
    remote->Disable();
    zrCarInput full;
    full.SetThrottle(1.0f);
    full.SetGear(1);
    for (int i = 0; i < 150; ++i) {
        // The message takes a pointer that its handler may write through, so each step sends a
        // fresh copy and full stays as it was set.
        zrCarInput copy = full;
        car->HandleMessage(msg::zrCarInput.Hash(), &copy, sizeof(copy), 0);
        FullStep();
    }
    // Two seconds of full throttle barely move the car while the driver is disabled. The same
    // input after Enable has to bring it above 20, which shows that the input itself was good.
    EXPECT_LT(car->GetLinearVelocity().Length(), 1.0f);
    remote->Enable();
    for (int i = 0; i < 150; ++i) {
        zrCarInput copy = full;
        car->HandleMessage(msg::zrCarInput.Hash(), &copy, sizeof(copy), 0);
        FullStep();
    }
    EXPECT_GT(car->GetLinearVelocity().Length(), 20.0f);
    // A game reset removes driver and player.
    const uint32_t driverId = remote->GetId(), playerId = remote->player->GetId();
    uint8_t reset = 0;
    game.registry.Broadcast(msg::zrGameReset.Hash(), &reset, 1, 0);
    // Deletions take effect here at the latest. The remote pointer must not be used afterwards,
    // which is why both ids were read beforehand and the lookups go by id.
    game.registry.FlushDeletions();
    EXPECT_EQ(game.registry.FindById(driverId), nullptr);
    EXPECT_EQ(game.registry.FindById(playerId), nullptr);
}

// ---- race driver -----------------------------------------------------------------------------------

zrRaceDriver* MakeRaceDriver(WorldGame* game, zrCar* car, zrCarNet* net) {
    // Seat comes before Setup, which gets only the net and finds the car through the driver's
    // player. Checkpoints that the first route should lead to must already be on the car by then;
    // with none, the route holds just the nearest node.
    auto* driver = new zrRaceDriver(game);
    DriverFixture::Seat(driver->player, car);
    driver->Setup(net, 0);
    return driver;
}

TEST_F(DriversTest, RaceDriversLapARingRoadTwice) {
    auto net = Ring(3000.0f, 64);
    // The nodes lie about 294 units apart (2 * 3000 * sin(pi / 64)), more than a checkpoint's
    // radius of 200, so each checkpoint has just its own node as a goal. The last one sits at the
    // start, so four passes are a lap and eight are two.
    auto checkpoints = Checkpoints(*net, {16, 32, 48, 0});
    const float halfWidth = 200.0f;
    TestViewers viewers;
    SetViewerList(&game, &viewers);
    std::vector<zrCar*> cars;
    std::vector<zrRaceDriver*> drivers;
    for (int32_t i = 0; i < 2; ++i) {
        // Side by side on the start, facing along the ring (+z at node 0).
        zrCar* car = BareCar(Vector3(3000.0f - 40.0f + 80.0f * static_cast<float>(i), 0.0f, -100.0f * i),
                             Vector3(0, 0, 1));
        ASSERT_NE(car, nullptr);
        // The skill has to be set before the driver's Setup, which takes it over as rampTarget.
        car->aiSkill = 0.9f;
        zrEntityIdMessage first;
        first.id = checkpoints[0]->GetId();
        car->HandleMessage(msg::zrAddCheckpoint.Hash(), &first, sizeof(first), 0);
        cars.push_back(car);
        drivers.push_back(MakeRaceDriver(&game, car, net.get()));
        // The start delay varies from driver to driver within this half-open range, so the test
        // pins the range and not a value.
        EXPECT_GE(drivers.back()->startDelay, 0.25f);
        EXPECT_LT(drivers.back()->startDelay, 0.5f);
        EXPECT_FLOAT_EQ(drivers.back()->rampTarget, 0.9f);
        EXPECT_GE(drivers.back()->route.size(), 2u);
    }
    std::vector<int32_t> passes(2, 0);
    float worst = 0.0f;
    // At most 240 simulated seconds; the loop ends sooner once both cars have eight passes.
    for (int32_t step = 0; step < 75 * 240 && (passes[0] < 8 || passes[1] < 8); ++step) {
        // The only viewer follows the first car, so the second has to lap without a viewer of its
        // own.
        viewers.positions = {cars[0]->GetPosition()};
        FullStep();
        for (size_t i = 0; i < 2; ++i) {
            // Referee swaps a reached checkpoint for the next one. After eight passes it is no
            // longer called for that car, but its distance from the road still counts while the
            // other car finishes.
            if (passes[i] < 8) passes[i] += Referee(cars[i]);
            worst = std::max(worst, DistanceToNet(*net, cars[i]->GetPosition()));
        }
    }
    EXPECT_GE(passes[0], 8) << "the first car did not lap twice";
    EXPECT_GE(passes[1], 8) << "the second car did not lap twice";
    EXPECT_LT(worst, halfWidth);
}

TEST_F(DriversTest, RaceDriverStuckReversesAndAsksForARespawn) {
    auto net = Ring(3000.0f, 64);
    auto checkpoints = Checkpoints(*net, {16, 32});
    zrCar* car = BareCar(Vector3(3000.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
    ASSERT_NE(car, nullptr);
    zrEntityIdMessage first;
    first.id = checkpoints[0]->GetId();
    car->HandleMessage(msg::zrAddCheckpoint.Hash(), &first, sizeof(first), 0);
    zrRaceDriver* driver = MakeRaceDriver(&game, car, net.get());
    // The car takes no input: it stands, and the driver counts it as stuck.
    car->inputAccepted = 0;
    // Without a start delay the slow time counts from the first step, so the times checked below
    // can be exact.
    driver->startDelay = 0.0f;
    std::vector<float> reverseStarts;
    bool respawn = false;
    float respawnAt = 0.0f;
    float previous = 0.0f;
    // Counting from 1 makes t the time at the end of the step. 21 s leave room for the respawn
    // request at 20 s.
    for (int32_t step = 1; step <= 75 * 21; ++step) {
        FullStep();
        const float t = static_cast<float>(step) / 75.0f;
        // reverseTime counts down, so a rise of more than 1 within one step can only be a new
        // reversal being started.
        if (driver->reverseTime > previous + 1.0f) reverseStarts.push_back(t);
        previous = driver->reverseTime;
        zrCarInput sent;
        // The car keeps the last input in packed form, even though it does not accept it, so what
        // the driver asked for can still be read.
        sent.SetFromInt(car->lastSentInput);
        if (sent.GetRespawn() && !respawn) {
            respawn = true;
            respawnAt = t;
        }
    }
    ASSERT_GE(reverseStarts.size(), 2u);
    EXPECT_NEAR(reverseStarts[0], 3.0f, 0.05f);
    // Reversing 2 s, then another 3 s slow.
    EXPECT_NEAR(reverseStarts[1], 8.0f, 0.1f);
    EXPECT_TRUE(respawn);
    EXPECT_NEAR(respawnAt, 20.0f, 0.05f);
}

TEST_F(DriversTest, RaceDriverEdgeCases) {
    auto net = Ring(3000.0f, 64);
    // The checkpoints exist but are not given to the car yet, so the driver starts without
    // targets.
    auto checkpoints = Checkpoints(*net, {16, 48});
    zrCar* car = BareCar(Vector3(3000.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
    ASSERT_NE(car, nullptr);
    zrRaceDriver* driver = MakeRaceDriver(&game, car, net.get());
    // No targets: no route beyond the nearest node; the car is braked with the ramp factor and
    // no input is sent; an empty target list never replans.
    EXPECT_EQ(driver->route.size(), 1u);
    driver->startDelay = 0.0f;
    driver->replanFlag = 1;
    const int32_t before = car->lastSentInput;
    FullStep();
    EXPECT_EQ(driver->route.size(), 1u);
    EXPECT_EQ(driver->replanFlag, 1);
    // The brake is set on the car directly, which is why it changes while lastSentInput does not.
    EXPECT_NEAR(car->brake, 1.0f, 1e-3f);
    EXPECT_EQ(car->lastSentInput, before);
    // Two checkpoints at the same distance: the first in the list.
    const float y = car->GetPosition().y;
    // The first step may have moved the car. Only x and z are put back, keeping the height at
    // which it rests, so that both checkpoints are exactly 3000 units away along z.
    car->GetBody().SetPosition(Vector3(3000.0f, y, 0.0f));
    checkpoints[0]->position = Vector3(3000.0f, 0.0f, 3000.0f);
    checkpoints[1]->position = Vector3(3000.0f, 0.0f, -3000.0f);
    // Moving a checkpoint does not refresh its goal nodes, so they are given by hand. Different
    // nodes let the end of the route tell which checkpoint was chosen.
    checkpoints[0]->goals = {net->GetNode(16)};
    checkpoints[1]->goals = {net->GetNode(48)};
    zrEntityIdMessage a{}, b{};
    // The checkpoint with goal node 48 is added first, against the order of the checkpoints list,
    // so the tie has to be settled by the order of the targets.
    a.id = checkpoints[1]->GetId();
    b.id = checkpoints[0]->GetId();
    car->HandleMessage(msg::zrAddCheckpoint.Hash(), &a, sizeof(a), 0);
    car->HandleMessage(msg::zrAddCheckpoint.Hash(), &b, sizeof(b), 0);
    EXPECT_EQ(driver->targets, (std::vector<int32_t>{a.id, b.id}));
    FullStep();
    EXPECT_EQ(driver->replanFlag, 0);
    ASSERT_GE(driver->route.size(), 2u);
    EXPECT_EQ(net->NodeIndex(driver->route.back()), 48) << "the route leads to the first target's goal";
    // A nearer checkpoint wins.
    car->GetBody().SetPosition(Vector3(3000.0f, y, 0.0f));
    checkpoints[0]->position = Vector3(3000.0f, 0.0f, 2999.0f);
    // No message tells the driver that the checkpoint has moved, so the route is cut back to its
    // start and the replan is asked for by hand.
    driver->route = {net->GetNode(0)};
    driver->replanFlag = 1;
    FullStep();
    ASSERT_GE(driver->route.size(), 2u);
    EXPECT_EQ(net->NodeIndex(driver->route.back()), 16);
    // Damping: a tenth of the steering.
    driver->route = {net->GetNode(0), net->GetNode(1), net->GetNode(2)};
    driver->routeIndex = 0;
    // The car faces +x, straight out of the ring, while the route runs along +z. It has to steer
    // hard, which gives a value large enough to compare.
    car->PlaceAt(Vector3(3000.0f, 0.0f, 0.0f), FacingAlong(Vector3(1, 0, 0)));
    FullStep();
    zrCarInput plain;
    plain.SetFromInt(car->lastSentInput);
    driver->dampTime = 0.0f;
    driver->OnStuck();
    // One call adds half a second. The five calls in all would make 2.5, so the 2.0 below is the
    // upper limit.
    EXPECT_FLOAT_EQ(driver->dampTime, 0.5f);
    driver->OnStuck();
    driver->OnStuck();
    driver->OnStuck();
    driver->OnStuck();
    EXPECT_FLOAT_EQ(driver->dampTime, 2.0f);
    // The same place and heading as for the plain input, so that the damping is what makes the two
    // steering values differ.
    car->PlaceAt(Vector3(3000.0f, 0.0f, 0.0f), FacingAlong(Vector3(1, 0, 0)));
    FullStep();
    zrCarInput damped;
    damped.SetFromInt(car->lastSentInput);
    EXPECT_NE(plain.bytes[2], 0);
    // Byte 2 holds the steering as a signed number, so it is cast before scaling; otherwise a turn
    // to the negative side would read as a large positive one. The cast back cuts the fraction: 57
    // becomes 5.7 and then 5.
    EXPECT_EQ(static_cast<int8_t>(damped.bytes[2]), static_cast<int8_t>(static_cast<int8_t>(plain.bytes[2]) * 0.1f));
}

TEST_F(DriversTest, RaceDriverOffItsRouteTurnsTowardItAndIsPutBackWhenStuck) {
    auto net = Ring(3000.0f, 64);
    auto checkpoints = Checkpoints(*net, {16});
    // 400 units outside the ring, standing (it takes no input), armed for the checkpoint ahead.
    zrCar* car = BareCar(Vector3(3400.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
    ASSERT_NE(car, nullptr);
    zrEntityIdMessage first;
    first.id = checkpoints[0]->GetId();
    car->HandleMessage(msg::zrAddCheckpoint.Hash(), &first, sizeof(first), 0);
    zrRaceDriver* driver = MakeRaceDriver(&game, car, net.get());
    car->inputAccepted = 0;
    driver->startDelay = 0.0f;
    // The look-ahead a race gives its drivers.
    driver->lookAheadScale = 0.75f;
    ASSERT_GE(driver->route.size(), 2u);

    // The off-route time counts the steps the car is more than 100 units from its route and not
    // closing in on it (the car settles on the plane first).
    for (int32_t step = 1; step <= 75 * 2; ++step)
        FullStep();
    // The count can't pass the 2 s that were run, and the time the car takes to settle is missing
    // from it, hence a range.
    EXPECT_GT(driver->offRouteTime, 1.0f);
    EXPECT_LE(driver->offRouteTime, 2.0f);
    EXPECT_FLOAT_EQ(driver->lookAheadScale, 0.75f);
    // Past five seconds: no look-ahead, and the car is turned to face its target.
    for (int32_t step = 1; step <= 75 * 4; ++step)
        FullStep();
    // This is after 6 s in all, which leaves room for the settling time above the limit of five.
    EXPECT_GT(driver->offRouteTime, 5.0f);
    EXPECT_FLOAT_EQ(driver->lookAheadScale, 0.0f);
    Vector3 toTarget = driver->target - car->GetPosition();
    // Without its height the direction is purely horizontal, like the car's heading. A dot product
    // above 0.95 means within about 18 degrees.
    toTarget.y = 0.0f;
    const Vector3 facing = car->GetRotation().Rotate(Vector3(0.0f, 0.0f, -1.0f));
    EXPECT_GT(Vector3::Dot(facing, toTarget.Normalized()), 0.95f);
    // Stuck three more seconds off the route: put at the target on the route, where the count
    // starts again.
    bool putBack = false;
    for (int32_t step = 1; step <= 75 * 4 && !putBack; ++step) {
        const Vector3 before = car->GetPosition();
        FullStep();
        // A jump of over 100 units in one step would need a speed of 7500, so it can only be the
        // driver placing the car.
        putBack = (car->GetPosition() - before).Length() > 100.0f;
    }
    ASSERT_TRUE(putBack);
    // One more step lets the driver measure from the new position, which clears the count and
    // restores the look-ahead.
    FullStep();
    EXPECT_FLOAT_EQ(driver->offRouteTime, 0.0f);
    EXPECT_LT(DistanceToNet(*net, car->GetPosition()), 100.0f);
    EXPECT_FLOAT_EQ(driver->lookAheadScale, 0.75f) << "back on the route the look-ahead counts again";
    // Off the route again, and meanwhile the race changes the look-ahead: that one comes back.
    car->PlaceAt(Vector3(3400.0f, 0.0f, 0.0f), FacingAlong(Vector3(0, 0, 1)));
    // Setting the count directly saves five seconds of steps; the next step takes it over the
    // limit.
    driver->offRouteTime = 5.0f;
    FullStep();
    EXPECT_FLOAT_EQ(driver->lookAheadScale, 0.0f);
    // While the car is off the route the driver forces the value back to 0, but it has to remember
    // 1.25 as the one to restore, in place of the earlier 0.75.
    driver->lookAheadScale = 1.25f;
    FullStep();
    EXPECT_FLOAT_EQ(driver->lookAheadScale, 0.0f);
    driver->offRouteTime = 0.0f;
    car->PlaceAt(Vector3(3000.0f, 0.0f, 0.0f), FacingAlong(Vector3(0, 0, 1)));
    FullStep();
    EXPECT_FLOAT_EQ(driver->lookAheadScale, 1.25f);
}

TEST_F(DriversTest, RaceDriverReplansFromTheNearestNodeWithoutARouteAndSeedsFarCars) {
    auto net = Ring(3000.0f, 64);
    auto checkpoints = Checkpoints(*net, {16});
    // Far from the origin: the seed is the low 32 bits of a 64-bit value.
    zrCar* far = BareCar(Vector3(400000.0f, 0.0f, 300000.0f), Vector3(0, 0, 1));
    ASSERT_NE(far, nullptr);
    zrRaceDriver* farDriver = MakeRaceDriver(&game, far, net.get());
    // A car this far out has to get a delay within the same range as one on the ring.
    EXPECT_GE(farDriver->startDelay, 0.25f);
    EXPECT_LT(farDriver->startDelay, 0.5f);
    zrCar* car = BareCar(net->GetNode(3)->position, Vector3(-1, 0, 0));
    ASSERT_NE(car, nullptr);
    zrRaceDriver* driver = MakeRaceDriver(&game, car, net.get());
    // Route and targets are set behind the driver's back. With an empty route there is no node of
    // its own to plan from, so the nearest one, node 3, has to become the start.
    driver->route.clear();
    driver->targets = {checkpoints[0]->GetId()};
    driver->replanFlag = 1;
    FullStep();
    ASSERT_GE(driver->route.size(), 2u);
    EXPECT_EQ(net->NodeIndex(driver->route.front()), 3);
    EXPECT_EQ(net->NodeIndex(driver->route.back()), 16);
}

TEST_F(DriversTest, RaceDriverAvoidsOnlySlowerThings) {
    auto net = Ring(3000.0f, 64);
    zrCar* car = BareCar(Vector3(3000.0f, 0.0f, 0.0f), Vector3(0, 0, 1));
    ASSERT_NE(car, nullptr);
    zrRaceDriver* driver = MakeRaceDriver(&game, car, net.get());
    driver->startDelay = 0.0f;
    // Without checkpoints Setup leaves a route of one node, so the driver is given a piece of road
    // to follow.
    driver->route = {net->GetNode(0), net->GetNode(1), net->GetNode(2)};
    PhysicsSphere wall(5.0f);
    PhysicsBody fast(&game.physics);
    // The body moves along +z, the way the car faces, and much faster than the standing car, so it
    // draws away and is no obstacle.
    fast.SetLinearVelocity(Vector3(0, 0, 500));
    ContactPayload slow;
    // This contact names no body, and the driver treats it as something that stands still.
    slow.other = &wall;
    ContactPayload quick;
    quick.other = &wall;
    quick.otherBody = &fast;
    driver->OnContact(&quick, sizeof(quick));
    EXPECT_TRUE(driver->contacts.empty());
    // The contact is turned down even when it is not kept as an obstacle: the sensor notices
    // things but must not push them.
    EXPECT_EQ(quick.accept, 0);
    driver->OnContact(&slow, sizeof(slow));
    // Reported twice, the same object is still stored once.
    driver->OnContact(&slow, sizeof(slow));
    EXPECT_EQ(driver->contacts.size(), 1u);
    EXPECT_EQ(slow.accept, 0);
    EXPECT_EQ(slow.proceed, 0);
    // The contact of the driver's own car is never an obstacle.
    ContactPayload own;
    own.other = &car->GetChassisBox();
    driver->OnContact(&own, sizeof(own));
    EXPECT_EQ(driver->contacts.size(), 1u);
    FullStep();
    // The step uses up the contacts and turns them into avoidSteer, so a contact has to be
    // reported again to go on counting.
    EXPECT_TRUE(driver->contacts.empty());
    EXPECT_NE(driver->avoidSteer, 0.0f);
    const float first = driver->avoidSteer;
    FullStep();
    EXPECT_LT(std::fabs(driver->avoidSteer), std::fabs(first)) << "without contacts the correction fades";
}

// ---- mission AI driver -----------------------------------------------------------------------------

// A target that describes itself.
class TestTarget : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestTarget)
public:
    TestTarget() {
        using ZrThisClass = TestTarget;
        ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    }
    void OnTarget(void* payload) {
        auto* t = static_cast<zrTargetMessage*>(payload);
        t->position = position;
        t->priority = priority;
        t->geometry = geometry;
        // The wish to stop travels in maxHealth: with 0 the driver is expected to stop near the
        // target.
        t->maxHealth = stopFlag;
    }
    Vector3 position;
    float priority = 1.0f;
    // Null means that there is no physics object; such a target can still be chosen, but it is not
    // tested for visibility or aimed at.
    PhysicsObject* geometry = nullptr;
    float stopFlag = 1.0f;
};

// A node that stands for a list of entities.
class TestNode : public Entity {
    ZR_ENTITY_ROOT_CLASS(TestNode)
public:
    TestNode() {
        using ZrThisClass = TestNode;
        static const TypeId get{"zrGetTriggerTarget"};
        ZR_HANDLE_MESSAGE(get, OnGet);
    }
    void OnGet(void* payload) {
        auto* list = static_cast<std::vector<int32_t>*>(payload);
        // The ids are appended, so what the caller's list already holds stays in it.
        list->insert(list->end(), ids.begin(), ids.end());
    }
    std::vector<int32_t> ids;
};

// An AI driver whose line of sight is blocked for the listed objects.
class BlindAIDriver : public zrAIDriver {
public:
    using zrAIDriver::zrAIDriver;
    // Replaces the view ray by a plain list, so a test decides what is hidden. The positions play
    // no part, and a null object counts as visible unless it is listed.
    bool CanSee(const Vector3&, const Vector3&, PhysicsObject* object) override {
        return std::find(blocked.begin(), blocked.end(), object) == blocked.end();
    }
    std::vector<PhysicsObject*> blocked;
};

TEST_F(DriversTest, AIDriverChoosesTheBestVisibleTarget) {
    zrCar* car = BareCar(Vector3(), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* ai = new BlindAIDriver(&game);
    Seat(ai->player, car);
    ai->Setup(0);
    EXPECT_EQ(car->GetDriver(), ai);
    // A target gets its id when it is added to the scene, so it has to go through the registry
    // before its id is put in any list.
    auto target = [&](const Vector3& at, float priority) {
        auto* t = new TestTarget();
        t->position = at;
        t->priority = priority;
        game.registry.AddToSceneNewId(t);
        return t;
    };
    TestTarget* nearOne = target(Vector3(0, 0, -1000), 1.0f);
    TestTarget* farOne = target(Vector3(0, 0, -3000), 1.0f);
    // By far the nearest target, but priority 0 takes it out of the choice.
    TestTarget* notATarget = target(Vector3(0, 0, -10), 0.0f);
    auto* node = new TestNode();
    // The far target comes first, so that list order alone would give the wrong answer.
    node->ids = {farOne->GetId(), nearOne->GetId(), notATarget->GetId()};
    game.registry.AddToSceneNewId(node);
    // A node id that does not answer stands for itself.
    TestTarget* direct = target(Vector3(0, 0, -2000), 1.0f);
    ai->targetNodes = {node->GetId(), direct->GetId()};
    FullStep();
    EXPECT_EQ(ai->currentTarget, nearOne->GetId()) << "equal priority: the nearer";
    // Higher priority wins over distance; blocked view only counts with a physics object.
    PhysicsSphere body(5.0f);
    farOne->priority = 2.0f;
    farOne->geometry = &body;
    ai->blocked = {&body};
    FullStep();
    // The far target has the higher priority, but its body is on the blocked list, so the choice
    // falls back to the near one.
    EXPECT_EQ(ai->currentTarget, nearOne->GetId());
    EXPECT_EQ(ai->targetId, 0) << "a target without an object is not aimed at";
    ai->blocked.clear();
    FullStep();
    EXPECT_EQ(ai->currentTarget, farOne->GetId());
    EXPECT_EQ(ai->targetId, farOne->GetId());
    EXPECT_EQ(ai->lastTargetId, farOne->GetId());
    // The target lies straight ahead of the car on the z axis, so the unit vector toward it is
    // close to (0, 0, -1).
    EXPECT_NEAR(ai->aimDirection.z, -1.0f, 1e-3f);
    farOne->geometry = nullptr;
    ai->blocked = {&body};
    FullStep();
    EXPECT_EQ(ai->currentTarget, farOne->GetId()) << "without an object no view test";
    EXPECT_EQ(ai->targetId, 0);
    // lastTargetId keeps the last target that was aimed at, even though targetId has gone back to
    // 0.
    EXPECT_EQ(ai->lastTargetId, farOne->GetId());
    // No target at all: the turrets hear 0 and the car drives to the last position.
    ai->targetNodes.clear();
    FullStep();
    EXPECT_EQ(ai->currentTarget, 0);
}

// The world's collision geometry (the world keeps it): a wall across -z at z = -300 (x -200..200,
// y 0..200), facing the origin.
class WallWorld : public WorldFileLoader {
public:
    explicit WallWorld(WorldGame* game) : WorldFileLoader(game) {
        // Creates the geometry that the lines below fill by hand, so no world file is needed.
        CreateCollisionGeometry(nullptr);
        zrWorldGeometry* wall = GetCollisionGeometry();
        wall->GetVertices() = {{-200, 0, -300}, {200, 0, -300}, {200, 200, -300}, {-200, 200, -300}};
        // The corner order sets the side that a triangle faces: the cross product of the edges 0
        // to 1 and 0 to 2 points along +z, toward the origin. The second triangle turns the same
        // way.
        wall->GetTriangles() = {TriMeshTriangle{{0, 1, 2}}, TriMeshTriangle{{0, 2, 3}}};
        // One owner entry per triangle, so this number has to follow the triangle list. Build
        // comes last, when vertices and triangles are in place.
        wall->SizeTriangleOwners(2);
        wall->Build();
    }
};

TEST_F(DriversTest, AIDriverLooksThroughItsOwnGamesViewRayAndAWallHidesATarget) {
    WallWorld world(&game);
    game.world = &world;
    zrViewRay ray(&game);
    game.viewRay = &ray;
    // Another game's ray (the local game's, on a server), over a world without the wall.
    CarTestGame other;
    zrViewRay otherRay(&other);
    // Makes the other game's ray the process-wide one, so a driver that used it would look through
    // a world without the wall. The previous ray is kept and put back at the end.
    zrViewRay* const current = zrViewRay::Current().exchange(&otherRay);
    zrCar* car = BareCar(Vector3(), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* ai = new zrAIDriver(&game);
    Seat(ai->player, car);
    ai->Setup(0);
    auto target = [&](float priority, PhysicsSphere* body) {
        auto* t = new TestTarget();
        t->position = body->GetPosition();
        t->priority = priority;
        t->geometry = body;
        game.registry.AddToSceneNewId(t);
        return t;
    };
    PhysicsSphere behind(10.0f), beside(10.0f);
    // Seen from the origin, the line to this body crosses z = -300 at x = 0 and a height of about
    // 13, inside the wall. The body beside it lies at z = -100, so the line to that one never gets
    // as far as the wall.
    behind.SetPosition(Vector3(0, 30, -700));
    beside.SetPosition(Vector3(700, 30, -100));
    TestTarget* hidden = target(2.0f, &behind);
    TestTarget* seen = target(1.0f, &beside);
    ai->targetNodes = {hidden->GetId(), seen->GetId()};
    // Only the driver is updated, not the game, so the car stays at the origin between choices and
    // the sight lines keep their geometry.
    auto choose = [ai] {
        float dt = 1.0f / 75.0f;
        ai->OnUpdate(&dt, sizeof dt);
    };
    choose();
    EXPECT_EQ(ai->currentTarget, seen->GetId()) << "the higher priority lies behind the wall";
    // Out from behind the wall it is the one.
    behind.SetPosition(Vector3(-600, 30, -700));
    // The target answers with its own position, not the body's, so both have to be moved together.
    hidden->position = behind.GetPosition();
    choose();
    // The line to x = -600 crosses the wall's plane at x = -257 (-600 * 300 / 700), past its edge
    // at -200.
    EXPECT_EQ(ai->currentTarget, hidden->GetId());
    // Without a ray of its own the driver sees everything, whatever the other game's ray says.
    behind.SetPosition(Vector3(0, 30, -700));
    hidden->position = behind.GetPosition();
    game.viewRay = nullptr;
    choose();
    EXPECT_EQ(ai->currentTarget, hidden->GetId());
    zrViewRay::Current() = current;
    // The world is a local that is destroyed before the fixture's game, so the game must not keep
    // a pointer to it.
    game.world = nullptr;
}

TEST_F(DriversTest, AIDriverStopsNearATargetThatAsksForIt) {
    zrCar* car = BareCar(Vector3(), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* ai = new zrAIDriver(&game);
    Seat(ai->player, car);
    ai->Setup(0);
    auto* t = new TestTarget();
    t->position = Vector3(0, 0, -600);
    // 0 is the value that asks the driver to stop; the target lies 600 units straight ahead.
    t->stopFlag = 0.0f;
    game.registry.AddToSceneNewId(t);
    ai->targetNodes = {t->GetId()};
    bool stopped = false;
    for (int i = 0; i < 75 * 15 && !stopped; ++i) {
        FullStep();
        // Full brake with no throttle is the sign that the driver has decided to stop; the car
        // itself may still be rolling.
        stopped = car->brake == 1.0f && car->throttle == 0.0f;
        if (stopped) {
            EXPECT_LT((car->GetPosition() - t->position).Length(), 250.0f);
        }
    }
    EXPECT_TRUE(stopped);
    // Five more seconds show that the car comes to rest near the target and does not set off
    // again.
    for (int i = 0; i < 75 * 5; ++i)
        FullStep();
    EXPECT_LT(car->GetLinearVelocity().Length(), 5.0f);
    EXPECT_LT((car->GetPosition() - t->position).Length(), 250.0f);
}

TEST_F(DriversTest, AIDriverReversesWhenSlowAndKeepsItsSlowTime) {
    zrCar* car = BareCar(Vector3(), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* ai = new zrAIDriver(&game);
    Seat(ai->player, car);
    ai->Setup(0);
    ai->maxAcceleration = 0.7f;
    car->inputAccepted = 0;
    // Held in place: the driver's inputs are written but the body is held by the test.
    float firstReverse = -1.0f;
    for (int i = 1; i <= 75 * 7; ++i) {
        // Speed and place are reset before every step, so the driver finds a car that gets
        // nowhere. The height is left to the physics.
        car->GetBody().SetLinearVelocity(Vector3());
        car->GetBody().SetPosition(Vector3(0, car->GetPosition().y, 0));
        FullStep();
        if (firstReverse < 0.0f && ai->reverseTime > 0.0f) firstReverse = static_cast<float>(i) / 75.0f;
    }
    EXPECT_NEAR(firstReverse, 3.0f, 0.05f);
    // This differs from the race driver, which needs another three slow seconds after a reversal.
    EXPECT_GT(ai->slowTime, 3.0f) << "reversing does not clear the slow time";
}

// ---- traffic driver --------------------------------------------------------------------------------

TEST_F(DriversTest, TrafficDriverFollowsItsNetworkAndBrakesForTheProbe) {
    auto net = Ring(2000.0f, 48);
    zrCar* car = BareCar(net->GetNode(0)->position, Vector3(0, 0, 1));
    ASSERT_NE(car, nullptr);
    auto* traffic = new zrTrafficDriver(&game);
    Seat(traffic->player, car);
    // The driver starts on the stretch from node 0 to node 1, the one the car was placed on and
    // faces along.
    traffic->Setup(net.get(), net->GetNode(0), net->GetNode(1), 0, 0);
    EXPECT_EQ(car->GetDriver(), traffic);
    int32_t passedStart = 0;
    const RoadNode* lastPrev = traffic->prevNode;
    float worst = 0.0f;
    // The ring is about 12,560 units long (48 stretches of some 262), so the car has to average
    // about 84 units a second to get round within 150 s.
    for (int i = 0; i < 75 * 150 && passedStart < 1; ++i) {
        FullStep();
        // prevNode already is node 0 at the start, so a pass counts only when it changes back to
        // that node, after a whole lap.
        if (traffic->prevNode != lastPrev && traffic->prevNode == net->GetNode(0)) ++passedStart;
        lastPrev = traffic->prevNode;
        worst = std::max(worst, DistanceToNet(*net, car->GetPosition()));
    }
    EXPECT_EQ(passedStart, 1) << "the traffic car should lap its ring";
    EXPECT_LT(worst, 200.0f);
    // A probe contact: full brake for a second, and the pair is never collided.
    CollisionPayload hit;
    // The driver knows a probe contact by its own sphere standing in self.
    hit.self = &traffic->probeSphere;
    traffic->OnCollision(&hit, sizeof(hit));
    EXPECT_EQ(hit.proceed, 0);
    // One second is 75 steps. The loop stops one short and two more steps follow it, so float
    // rounding of the timer can't tip either check.
    for (int i = 0; i < 74; ++i) {
        FullStep();
        EXPECT_EQ(car->brake, 1.0f);
        EXPECT_EQ(car->throttle, 0.0f);
    }
    FullStep();
    FullStep();
    EXPECT_NE(car->brake, 1.0f);
}

TEST_F(DriversTest, TrafficDriverReversesAfterThreeSlowSeconds) {
    auto net = Ring(2000.0f, 48);
    zrCar* car = BareCar(net->GetNode(0)->position, Vector3(0, 0, 1));
    ASSERT_NE(car, nullptr);
    auto* traffic = new zrTrafficDriver(&game);
    Seat(traffic->player, car);
    traffic->Setup(net.get(), net->GetNode(0), net->GetNode(1), 0, 0);
    float firstHold = -1.0f;
    for (int i = 1; i <= 75 * 5; ++i) {
        // The speed is taken away before every step, so the car counts as slow throughout,
        // although it accepts the driver's input.
        car->GetBody().SetLinearVelocity(Vector3());
        FullStep();
        if (firstHold < 0.0f && traffic->holdTime > 0.0f) firstHold = static_cast<float>(i) / 75.0f;
    }
    EXPECT_NEAR(firstHold, 3.0f, 0.05f);
    // Two seconds after the first hold the car is still in reverse gear.
    EXPECT_EQ(car->gear, -1);
    // Stuck against another car: the car is held, its steering at full lock.
    car->steering = 0.2f;
    traffic->OnStuck();
    // The light steering of 0.2 is raised to the full 1 on the same side by the call itself,
    // before any step is run.
    EXPECT_EQ(car->steering, 1.0f);
    EXPECT_FLOAT_EQ(traffic->dampTime, 0.5f);
    FullStep();
    EXPECT_EQ(car->throttle, 0.0f);
}

}  // namespace
}  // namespace zr::test
