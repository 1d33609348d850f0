// The multiplayer nodes: their dumps, the cars for every participant at the spawn points on a server
// and a client, respawning wrecked cars, actions and scores, the score menu's nodes and time.
#include <gtest/gtest.h>

#include <limits>

#include "core/base/format.h"

#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/mp_nodes.h"
#include "net/allow_list.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car.h"

namespace zr::test {
namespace {

// Checks the multiplayer mission nodes by sending messages straight to their handlers, then
// reading their fields, the registry and the recorded network traffic. MPNodeTest holds a game,
// its services and the game's registry; its helpers add nodes, list participants and send triggers
// or time steps. Server and client run in one process, with the context's server flag choosing the
// side. Base ends each handmade dump with the integers 0, 10, 20, 30 and 0, after the node's own
// fields.
void Base(DumpWriter& w) {
    for (int i = 0; i < 4; ++i) w.WriteInt(10 * i);
    w.WriteInt(0);
}

class MPNodeTest : public NodeFixture {
protected:
    MPNodeTest() {
        ProvideDriverNodes();
        EXPECT_NE(DemoCar(u"Swift"), nullptr) << "the demo cars are missing from the run data (ZR_TEST_DATA)";
        registry_ = tg.game->GetRegistry();
        // New ids start at 0x20000, which leaves the fixed ids 0x30000 and 0x31000 of the client
        // test free.
        registry_->SetNextId(0x20000);
        SetMissionServices(&services);
    }
    template <class T>
    T* AddNode(T* node) {
        node->SetGame(tg.game.get());
        EXPECT_TRUE(registry_->AddToSceneNewId(node));
        return node;
    }
    // A spawn point: a car-creation node answers its placement.
    int32_t SpawnPoint(const Vector3& at) {
        auto* n = AddNode(new zrCreateCar());
        n->position = at;
        return n->GetId();
    }
    // Replaces the whole list. Participant 0 is the local one with client id 0 and the rest get
    // 100 + i, so three participants have 0, 101 and 102. Even indexes drive a Swift, odd ones a
    // Hauler.
    void Participants(int n) {
        tg.context.participants.clear();
        for (int i = 0; i < n; ++i) {
            ParticipantRecord p;
            p.name = FormatString("P%d", i);
            p.clientId = i == 0 ? 0 : 100 + i;
            p.carName = i % 2 ? u"Hauler" : u"Swift";
            p.slot = i;
            tg.context.participants.push_back(p);
        }
    }
    // Gives null for an unregistered id as well as for an entity that is no car, so one null check
    // covers both.
    zrCar* Car(int32_t id) { return dynamic_cast<zrCar*>(registry_->FindById(static_cast<uint32_t>(id))); }
    void Trigger(Entity* node, int32_t sender = 0) {
        node->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof sender, 0);
    }
    // Hands the time step to this node alone, so a test chooses the elapsed time exactly and waits
    // for nothing.
    void Step(Entity* node, float dt) { node->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof dt, 0); }

    TestGame tg;
    TestServices services;
    EntityRegistry* registry_ = nullptr;
};

TEST_F(MPNodeTest, MessagesGoToPlayersOnly) {
    NetAllowList list;
    ASSERT_TRUE(list.AddRows(MPNodeNetMessages(), kGameTable));
    const NetMessageRule* create = list.Find(NetDirection::kToClient, msg::zrMPCreateCarMessage.Hash());
    ASSERT_NE(create, nullptr);
    EXPECT_EQ(create->sizes, std::vector<int32_t>{260});
    EXPECT_EQ(create->entityClass, zrMPCreateCar::ClassTypeId().Hash());
    const NetMessageRule* action = list.Find(NetDirection::kToClient, msg::zrMPActionMessage.Hash());
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->sizes, std::vector<int32_t>{12});
    EXPECT_EQ(action->target, NetTarget::kEntity);
    // The table must hold no rule for the way from client to server, or a client could send the
    // server these messages.
    for (const TypeId* m : {&msg::zrMPCreateCarMessage, &msg::zrMPActionMessage})
        EXPECT_EQ(list.Find(NetDirection::kToServer, m->Hash()), nullptr);
}

TEST_F(MPNodeTest, DumpsReadAndSaveAgain) {
    const auto car = RawDump("zrMPCreateCar", 50, [](DumpWriter& w) {
        for (float f : {0.f, 0.f, 50.f, 900.f, 1000.f}) w.WriteFloat(f);
        w.WriteByte(1);
        w.WriteByte(0);
        w.WriteString(u"Driver.ZRM");
        w.WriteFloat(0.75f);
        w.WriteByte(1);
        w.WriteInt(0);
        Base(w);
    });
    CountingEntityRegistry r;
    auto* n = ReadOne<zrMPCreateCar>(r, car);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->startVelocity, Vector3(0, 0, 50));
    EXPECT_EQ(n->carHp, 900.0f);
    EXPECT_EQ(n->hornOn, 1);
    EXPECT_EQ(n->driverModel, u"Driver.ZRM");
    EXPECT_EQ(n->randomLocations, 1);
    ExpectSameAfterReadAndSave(car);
    // An action of version 18 names one receiver (here none, 0); from version 19 a list.
    {
        const auto old = RawDump("zrMPAction", 18, [](DumpWriter& w) {
            w.WriteReference(0);
            w.WriteReference(0);
            w.WriteInt(4);
            w.WriteInt(2);
            Base(w);
        });
        CountingEntityRegistry r2;
        auto* a = ReadOne<zrMPAction>(r2, old);
        ASSERT_NE(a, nullptr);
        // The null receiver must give an empty list, not a list with a single 0 in it.
        EXPECT_TRUE(a->receivers.empty());
        EXPECT_EQ(a->action, 4);
        EXPECT_EQ(a->amount, 2);
    }
    const auto menu = RawDump("zrMPScoreMenu", 50, [](DumpWriter& w) {
        w.WriteInt(0);
        Base(w);
    });
    ExpectSameAfterReadAndSave(menu);
}

TEST_F(MPNodeTest, FiveParticipantsAtThreeSpawnPointsOnServerAndClient) {
    tg.context.server = true;
    Participants(5);
    auto* node = AddNode(new zrMPCreateCar());
    node->spawnNodes = {SpawnPoint(Vector3(0, 0, 0)), SpawnPoint(Vector3(100, 0, 0)), SpawnPoint(Vector3(200, 0, 0))};
    Trigger(node, 9);
    ASSERT_EQ(node->createdCars.size(), 5u);
    // Participants take the spawn points in turn, index modulo 3: participants 0 to 4 use points
    // 0, 1, 2, 0, 1, which gives these x values.
    const float expected[] = {0, 100, 200, 0, 100};
    for (size_t i = 0; i < 5; ++i) {
        zrCar* car = Car(node->createdCars[i]);
        ASSERT_NE(car, nullptr);
        EXPECT_NEAR(car->GetPosition().x, expected[i], 1.0f) << i;
        EXPECT_EQ(car->driverName, FormatString("P%d", static_cast<int>(i)));
        EXPECT_EQ(car->ownerPeer, tg.context.participants[i].clientId);
    }
    // The local participant drives; its car is the session's.
    EXPECT_EQ(tg.context.localPlayerCarId, node->createdCars[0]);
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].message, msg::zrMPCreateCarMessage.Hash());

    // The client half: the server's ids; bad ids and foreign spawn nodes are refused.
    tg.context.server = false;
    auto* client = AddNode(new zrMPCreateCar());
    client->spawnNodes = node->spawnNodes;
    // A disabled node must still carry out the server's message, as the two cars below show.
    client->enabled = 0;
    Participants(3);
    zrMPCreateCarMessage m;
    m.sender = 9;
    m.carIds = {};
    // Slot 0 is good, and its car stands at the second point, x 100. Slot 1 repeats a live car's
    // id and gets no car. Slot 2 names an unknown spawn node but still gets its car, at x 0, where
    // the first point lies.
    m.carIds[0] = 0x30000;
    m.carIds[1] = node->createdCars[0];  // in use
    m.carIds[2] = 0x31000;
    m.spawnNodes[0] = node->spawnNodes[1];
    m.spawnNodes[2] = 12345;  // none of the node's
    LogCapture log;
    client->HandleMessage(msg::zrMPCreateCarMessage.Hash(), &m, sizeof m, 0);
    ASSERT_EQ(client->createdCars.size(), 2u);
    ASSERT_NE(Car(0x30000), nullptr);
    EXPECT_NEAR(Car(0x30000)->GetPosition().x, 100.0f, 1.0f);
    EXPECT_NEAR(Car(0x31000)->GetPosition().x, 0.0f, 1.0f);
    EXPECT_TRUE(log.Contains("refused car id"));
    EXPECT_TRUE(log.Contains("none of this node's"));
}

TEST_F(MPNodeTest, WreckedCarRespawnsAfterFourSeconds) {
    tg.context.server = true;
    Participants(1);
    auto* node = AddNode(new zrMPCreateCar());
    node->spawnNodes = {SpawnPoint(Vector3(300, 0, 0))};
    Trigger(node);
    zrCar* car = Car(node->createdCars.at(0));
    ASSERT_NE(car, nullptr);
    car->SetHitPoints(0.0f);
    // Three seconds are too few; 3.0 + 1.1 = 4.1 passes the limit. The same car object is
    // restored, so the pointer taken earlier stays good.
    Step(node, 3.0f);
    EXPECT_EQ(car->GetHitPoints(), 0.0f);
    Step(node, 1.1f);
    EXPECT_EQ(car->GetHitPoints(), car->GetMaxHitPoints());
    EXPECT_NEAR(car->GetPosition().x, 300.0f, 1.0f);
}

TEST_F(MPNodeTest, ActionsRaiseScoresEverywhereAndSaturate) {
    tg.context.server = true;
    auto* scored = AddNode(new zrMPCreateCar());
    auto* action = AddNode(new zrMPAction());
    action->receivers = {scored->GetId()};
    action->action = kMPAddScore;
    action->amount = 1;
    Trigger(action);
    EXPECT_EQ(scored->score, 1);
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].destination, scored->GetId());
    // The score is 1 here, so adding the largest int already leaves the range. The sum must stop
    // at the maximum instead of wrapping to a negative number, and the second trigger must leave
    // it there.
    action->amount = std::numeric_limits<int32_t>::max();
    Trigger(action);
    Trigger(action);
    EXPECT_EQ(scored->score, std::numeric_limits<int32_t>::max());
    // Actions outside 0 to 6 go nowhere.
    action->action = 9;
    services.sent.clear();
    Trigger(action);
    EXPECT_TRUE(services.sent.empty());
    // Action 42 is put straight into the receiving node, past the sending node's range check, and
    // the score stays as it was.
    zrMPActionMessage bad{42, 1, 0};
    scored->HandleMessage(msg::zrMPActionMessage.Hash(), &bad, sizeof bad, 0);
    EXPECT_EQ(scored->score, std::numeric_limits<int32_t>::max());
}

TEST_F(MPNodeTest, ScoreMenuCountsCarNodesAndHidesAfterItsTime) {
    auto* a = AddNode(new zrMPCreateCar());
    auto* menu = AddNode(new zrMPScoreMenu());
    auto* other = AddNode(new zrMPAction());
    // Only the first id counts: the second belongs to an action node, the third to no entity.
    menu->scoreNodes = {a->GetId(), other->GetId(), 999999};
    EXPECT_EQ(menu->ScoreNodes().size(), 1u);  // one score node: nothing is drawn
    zrMPActionMessage m{kMPAddKill, 1, 0};
    menu->HandleMessage(msg::zrMPActionMessage.Hash(), &m, sizeof m, 0);
    EXPECT_TRUE(menu->ScoresShown());
    // The scores still show after 9.0 seconds and are gone after 9.0 + 1.5 = 10.5, so the limit
    // lies between the two.
    Step(menu, 9.0f);
    EXPECT_TRUE(menu->ScoresShown());
    Step(menu, 1.5f);
    EXPECT_FALSE(menu->ScoresShown());
    // A trigger does nothing and passes nothing on.
    menu->targets = {a->GetId()};
    Trigger(menu);
    EXPECT_TRUE(a->createdCars.empty());
}

}  // namespace
}  // namespace zr::test
