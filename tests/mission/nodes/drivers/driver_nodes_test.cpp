// The create-car, driver creation and traffic nodes: their dumps at every version that changes
// them, creating cars on a server and a client, giving and taking drivers, and the traffic pool,
// spawning and removal.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "actors/roads/car_net.h"
#include "actors/drivers/ai_driver.h"
#include "actors/drivers/driver_services.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/traffic_driver.h"
#include "core/engine/session_commands.h"
#include "core/objects/identifiers.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/drivers/spawn_traffic.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "net/allow_list.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/cardata/car_list.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// Writes the part that ends every node dump built here. The four numbers 0, 10, 20 and 30 all
// differ, so a field read from the wrong place shows up: CreateCarDumpVersions expects the third
// one, 20, as the right edge of the editor box.
void Base(DumpWriter& w) {
    for (int i = 0; i < 4; ++i)
        w.WriteInt(10 * i);
    w.WriteInt(0);
}

// Fixture for the driver nodes on a test game. Nodes, cars and recorders live in the game's own
// registry and are driven by handing messages straight to HandleMessage, so a test decides exactly
// when a step or a trigger happens. Deletions take effect at FlushDeletions, which the tests call
// themselves.
class DriverNodeTest : public NodeFixture {
protected:
    // The run data must hold the demo cars, since the tests create cars by the catalogue names
    // Swift and Hauler. Ids are counted from 0x20000, which keeps them clear of 0x30000 and the
    // ids just above it that the tests hand out as ids coming from a server.
    DriverNodeTest() {
        ProvideDriverNodes();
        EXPECT_NE(DemoCar(u"Swift"), nullptr) << "the demo cars are missing from the run data (ZR_TEST_DATA)";
        registry_ = tg.game->GetRegistry();
        registry_->SetNextId(0x20000);
        // What the nodes send to clients ends up in services.sent, where the create-car test reads
        // it.
        SetMissionServices(&services);
    }
    // Tests install a visibility object that lives on their own stack, so the global pointer to it
    // is cleared here even when a test ended early on a failed assertion.
    ~DriverNodeTest() override { SetTrafficVisibility(nullptr); }

    // Hands the node its game before the registry takes it in, so the game is already there when
    // the node enters the scene. A refusal is reported as a test failure, but the node is still
    // returned.
    template <class T>
    T* AddNode(T* node) {
        node->SetGame(tg.game.get());
        EXPECT_TRUE(registry_->AddToSceneNewId(node));
        return node;
    }
    // Makes only the node; no car exists until the node is triggered. Fields not set here keep
    // their constructor defaults.
    zrCreateCar* CarNode(const char16_t* type, const Vector3& at = Vector3()) {
        auto* n = AddNode(new zrCreateCar());
        n->carType = type;
        n->position = at;
        return n;
    }
    // A recorder in the game's registry.
    Recorder* GameRecorder(const std::string& name) {
        auto* r = new Recorder(name, &journal);
        EXPECT_TRUE(registry_->AddToSceneNewId(r));
        return r;
    }
    // Gives null both for an id the registry does not hold and for an entity that is not a car, so
    // tests can use it to check that a car is there.
    zrCar* Car(int32_t id) { return dynamic_cast<zrCar*>(registry_->FindById(static_cast<uint32_t>(id))); }
    // The payload is the id of the sending entity, and 0 stands for no sender. The sender matters
    // to a driver node with an empty car list, which then looks for its car at the sender.
    void TriggerNode(Entity* node, int32_t sender = 0) {
        node->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
    // Asks the node for the entities it stands for, the way another node aimed at it would. For a
    // car node these are its living cars, for a human driver node the player.
    TriggerTargets AskCars(Entity* node) { return AskNode(registry_, node->GetId()); }
    // A traffic network of n nodes spacing apart along +x, each linked to the next and the last to
    // the first, as the game's traffic network; the test keeps it while the game uses it.
    std::unique_ptr<zrCarNet> TrafficLoop(int n, float spacing) {
        // The network is stored as a plain pointer in the game's pair while the caller owns it.
        // The caller's local is destroyed before the fixture's game, so a test sets pair->traffic
        // back to null before it returns.
        RoadNetworks* pair = tg.game->CreateRoadNetworks();
        const float bounds[6] = {};
        auto net = std::make_unique<zrCarNet>(nullptr, bounds);
        std::vector<RoadNodeRecord> records(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            records[static_cast<size_t>(i)].position = Vector3(spacing * static_cast<float>(i), 0, 0);
            // The remainder closes the loop. With n = 3 and a spacing of 500 the nodes stand at x
            // = 0, 500 and 1000 and link 0 to 1, 1 to 2 and 2 back to 0.
            records[static_cast<size_t>(i)].neighbours = {(i + 1) % n};
        }
        net->SetNodes(records);
        pair->traffic = net.get();
        return net;
    }

    TestGame tg;
    TestServices services;
    // Borrowed from tg.game, so it is valid just as long as tg is.
    EntityRegistry* registry_ = nullptr;
};

// Checks the rules for messages sent from server to client: one exact payload size, an entity as
// the target, and the class that entity must have. A changed message struct has to change its size
// here too.
TEST_F(DriverNodeTest, TheServersCarAndTrafficMessagesAreListedForItsClientsOnly) {
    NetAllowList list;
    ASSERT_TRUE(list.AddRows(DriverNodeNetMessages(), kGameTable));
    // The size is the payload in bytes, and entityClass is the type hash of the node class the
    // message may be addressed to.
    struct Case {
        const TypeId* message;
        int32_t size;
        int32_t entityClass;
    };
    const Case cases[] = {
        {&msg::zrCreateCarMessage, 8, zrCreateCar::ClassTypeId().Hash()},
        {&msg::zrRemoteAddCarMessage, 20, zrSpawnTraffic::ClassTypeId().Hash()},
        {&msg::zrDelCarMessage, 8, zrSpawnTraffic::ClassTypeId().Hash()},
        {&msg::zrTrafficCarPool, 8, zrSpawnTraffic::ClassTypeId().Hash()},
        {&msg::zrAddParked, 8, zrSpawnTraffic::ClassTypeId().Hash()},
        {&msg::zrDelParked, 4, zrSpawnTraffic::ClassTypeId().Hash()},
    };
    for (const Case& c : cases) {
        const NetMessageRule* rule = list.Find(NetDirection::kToClient, c.message->Hash());
        ASSERT_NE(rule, nullptr) << ToUtf8(c.message->Name());
        EXPECT_EQ(rule->sizes, std::vector<int32_t>{c.size}) << ToUtf8(c.message->Name());
        EXPECT_EQ(rule->target, NetTarget::kEntity);
        EXPECT_EQ(rule->entityClass, c.entityClass) << ToUtf8(c.message->Name());
        // The same message must have no rule in the other direction, otherwise a client could
        // order cars to be created or removed on the server.
        EXPECT_EQ(list.Find(NetDirection::kToServer, c.message->Hash()), nullptr)
            << ToUtf8(c.message->Name());
    }
}

// ---- dumps ------------------------------------------------------------------------------------------

TEST_F(DriverNodeTest, CreateCarDumpVersions) {
    // Builds the bytes as a dump of the given version holds them. The fields have no tags, so the
    // reader has to skip exactly those the version lacks; one field too many or too few shifts
    // everything after it.
    auto write = [](int32_t version) {
        return RawDump("zrCreateCar", version, [version](DumpWriter& w) {
            w.WriteString(u"Hauler");
            // Ten floats in a row: the position (1, 2, 3), then 0, 0, 0, 1, then the velocity (0,
            // 0, 100), which is checked below.
            for (float f : {1.f, 2.f, 3.f, 0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 100.f})
                w.WriteFloat(f);
            if (version >= 3) {
                w.WriteFloat(500.0f);
                w.WriteFloat(800.0f);
                w.WriteByte(1);
                w.WriteByte(1);
            }
            if (version >= 8) w.WriteString(u"Driver.ZRM");
            if (version >= 11) w.WriteFloat(0.75f);
            if (version >= 26) w.WriteInt(2);
            if (version >= 28) w.WriteByte(1);
            if (version >= 30) w.WriteFloat(0.5f);
            Base(w);
        });
    };
    // Except for 50, each version is the last one before a new field: 2 lacks the hit points that
    // come with 3, 7 the driver model of 8, 10 the priority of 11, and so on up to 29, which lacks
    // the boost of 30. Version 50 has them all.
    for (int32_t version : {2, 7, 10, 25, 27, 29, 50}) {
        CountingEntityRegistry r;
        auto* n = ReadOne<zrCreateCar>(r, write(version));
        ASSERT_NE(n, nullptr) << version;
        EXPECT_EQ(n->carType, u"Hauler");
        EXPECT_EQ(n->velocity, Vector3(0, 0, 100));
        // The written values differ from the defaults, so a field that was read can be told from
        // one left alone. A version 2 dump has no hit points and keeps 1000, while version 7 reads
        // 500.
        EXPECT_EQ(n->hitPoints, version >= 3 ? 500.0f : 1000.0f) << version;
        EXPECT_EQ(n->driverModel, version >= 8 ? u"Driver.ZRM" : u"") << version;
        EXPECT_EQ(n->priority, version >= 11 ? 0.75f : 0.5f) << version;
        EXPECT_EQ(n->colour, version >= 26 ? 2 : 0) << version;
        EXPECT_EQ(n->allowSpot, version >= 28 ? 1 : 0) << version;
        EXPECT_EQ(n->boost, version >= 30 ? 0.5f : 1.0f) << version;
        // The box is written after the versioned fields, so the right value here shows that the
        // reader consumed exactly the bytes before it.
        EXPECT_EQ(n->editorBox.right, 20);
        ExpectSameAfterReadAndSave(write(version), version);
    }
}

// The same idea as for the create-car node, but this node refers to another one, so the dump is
// built from a small scratch registry holding both.
TEST_F(DriverNodeTest, CreateAIDriverDumpVersions) {
    auto write = [](int32_t version, bool zeroCar) {
        CountingEntityRegistry scratch;
        auto* car = new RawNode("zrDummyTrigger", [](DumpWriter& w) { Base(w); });
        scratch.AddToSceneNewId(car);
        // A reference needs a real entity to point at; the zero case stands for a node whose car
        // was never chosen.
        const int32_t carId = zeroCar ? 0 : car->GetId();
        auto* node = new RawNode("zrCreateAIDriver", [=](DumpWriter& w) {
            // From version 5 on the cars are a counted list; before that there is a single
            // reference without a count. Both forms must end up in carNodes.
            if (version >= 5) {
                w.WriteInt(1);
                w.WriteReference(carId);
            } else {
                w.WriteReference(carId);
            }
            w.WriteInt(3);
            w.WriteByte(1);
            w.WriteByte(0);
            w.WriteByte(1);
            w.WriteByte(1);
            w.WriteString(u"Node7");
            if (version >= 3) {
                w.WriteByte(1);
                w.WriteByte(1);
                w.WriteByte(1);
                w.WriteFloat(300.0f);
                w.WriteFloat(0.5f);
            }
            w.WriteInt(0);
            if (version >= 7) {
                w.WriteByte(0);
                w.WriteByte(0);
            }
            // The position in the dump does not follow the version numbers: the byte added in
            // version 20 comes before the string of version 8 and the float of version 11. The
            // reader has to keep this order.
            if (version >= 20) w.WriteByte(1);
            if (version >= 8) w.WriteString(u"Figure.ZRM");
            if (version >= 11) w.WriteFloat(0.9f);
            Base(w);
        });
        scratch.AddToSceneNewId(node);
        std::vector<int32_t> roots{node->GetId()};
        // With a zero reference nothing leads from the node to the other entity, so that one is
        // written as a root of its own.
        if (zeroCar) roots.push_back(car->GetId());
        return DumpOf(scratch, roots, version);
    };
    // These are again the last versions before a change. Version 7 does double duty: it is the
    // first with the two bytes of version 7 and the last without the driver model of version 8.
    for (int32_t version : {2, 4, 6, 7, 10, 19, 50}) {
        CountingEntityRegistry r;
        std::vector<int32_t> roots = ReadDump(r, write(version, false));
        ASSERT_FALSE(roots.empty());
        auto* n = dynamic_cast<zrCreateAIDriver*>(r.FindById(static_cast<uint32_t>(roots[0])));
        ASSERT_NE(n, nullptr) << version;
        EXPECT_EQ(n->carNodes.size(), 1u) << version;
        EXPECT_EQ(n->weaponLevel, 3);
        EXPECT_EQ(n->followPath, 1);
        EXPECT_EQ(n->firstPathNode, u"Node7");
        EXPECT_EQ(n->maxVelocity, version >= 3 ? 300.0f : 1000000.0f) << version;
        // Here the default is 1 and the written value 0, so dumps older than version 7 leave
        // weapon control allowed.
        EXPECT_EQ(n->allowWeaponControl, version >= 7 ? 0 : 1) << version;
        EXPECT_EQ(n->crushTraffic, version >= 20 ? 1 : 0) << version;
        EXPECT_EQ(n->driverModel, version >= 8 ? u"Figure.ZRM" : u"") << version;
        EXPECT_EQ(n->priority, version >= 11 ? 0.9f : 0.5f) << version;
    }
    // A zero reference of an old dump leaves the list empty.
    CountingEntityRegistry r;
    // Version 4 has the single reference form. A zero in it means no car and must not become a
    // list entry of 0, because an empty list is what makes the node take the sender's car.
    std::vector<int32_t> roots = ReadDump(r, write(4, true));
    auto* n = dynamic_cast<zrCreateAIDriver*>(r.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(n, nullptr);
    EXPECT_TRUE(n->carNodes.empty());
    // The current version reads and saves again byte for byte.
    const std::vector<uint8_t> current = write(50, false);
    CountingEntityRegistry again;
    std::vector<int32_t> read = ReadDump(again, current);
    // Saving from the node alone is enough, since its reference brings the other entity into the
    // dump as it did when the bytes were built.
    EXPECT_EQ(DumpOf(again, {read[0]}, 50), current);
}

// Three smaller dump formats, and the limit on the traffic car count. All reads after the human
// driver's loop share one registry, which works because each dump brings its own new node.
TEST_F(DriverNodeTest, HumanDriverDestroyDriverAndTrafficDumps) {
    auto human = [](int32_t version) {
        return RawDump("zrCreateHumanDriver", version, [version](DumpWriter& w) {
            // Version 1 holds one reference, versions 2 to 8 hold two, and from version 9 on there
            // is a counted list, here with a count of 0.
            if (version >= 9) {
                w.WriteInt(0);
            } else {
                w.WriteReference(0);
                if (version != 1) w.WriteReference(0);
            }
            Base(w);
        });
    };
    // Versions 2 and 8 are both ends of the range with two references. Unlike the AI driver node,
    // this node keeps zero references as entries, so the list has one or two zeros in it.
    for (auto [version, count] : {std::pair{1, 1u}, {2, 2u}, {8, 2u}, {9, 0u}, {50, 0u}}) {
        CountingEntityRegistry r;
        auto* n = ReadOne<zrCreateHumanDriver>(r, human(version));
        ASSERT_NE(n, nullptr) << version;
        EXPECT_EQ(n->carNodes.size(), count) << version;
        for (int32_t id : n->carNodes)
            EXPECT_EQ(id, 0);
    }
    ExpectSameAfterReadAndSave(human(50));
    const std::vector<uint8_t> destroy = RawDump("zrDestroyAIDriver", 50, [](DumpWriter& w) {
        w.WriteByte(1);
        Base(w);
    });
    CountingEntityRegistry r;
    auto* d = ReadOne<zrDestroyAIDriver>(r, destroy);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->keepCar, 1);
    ExpectSameAfterReadAndSave(destroy);
    const std::vector<uint8_t> traffic = RawDump("zrSpawnTraffic", 50, [](DumpWriter& w) {
        w.WriteInt(0);
        w.WriteFloat(1500.0f);
        w.WriteFloat(1000.0f);
        w.WriteFloat(2000.0f);
        w.WriteInt(12);
        w.WriteInt(0);
        w.WriteByte(1);
        w.WriteByte(1);
        Base(w);
    });
    auto* t = ReadOne<zrSpawnTraffic>(r, traffic);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->carCount, 12);
    ExpectSameAfterReadAndSave(traffic);
    // A count no game can hold is clamped.
    const std::vector<uint8_t> huge = RawDump("zrSpawnTraffic", 50, [](DumpWriter& w) {
        w.WriteInt(0);
        for (int i = 0; i < 3; ++i)
            w.WriteFloat(0.0f);
        // The largest 32-bit signed number. The pool is made half again as large as the count, so
        // an unlimited value would mean billions of cars and would not even fit the type once
        // multiplied.
        w.WriteInt(0x7FFFFFFF);
        w.WriteInt(0);
        w.WriteByte(1);
        w.WriteByte(1);
        Base(w);
    });
    auto* h = ReadOne<zrSpawnTraffic>(r, huge);
    ASSERT_NE(h, nullptr);
    EXPECT_LE(h->carCount, 1024);
    // The character AI placeholder reads as itself (the mission editor writes it).
    NodeFactory* characterAi = NodeClassRegistry::FindFactory(IdentifierHash("zrCreateCharacterAI"));
    ASSERT_NE(characterAi, nullptr);
    // The factory hands over a new object that is never added to a registry, so the test owns it
    // and deletes it.
    std::unique_ptr<Entity> made(characterAi->Create());
    EXPECT_EQ(ToUtf8(made->GetTypeName()), "zrCreateCharacterAI");
}

// ---- create-car --------------------------------------------------------------------------------------

TEST_F(DriverNodeTest, CreateCarOnServerAndClient) {
    // The server half: the trigger makes the car, fires the targets and tells the clients. The
    // client half further down runs on a second node in the same game, fed with the message by
    // hand.
    tg.context.server = true;
    zrCreateCar* node = CarNode(u"Hauler", Vector3(100, 0, 50));
    node->velocity = Vector3(0, 0, 100);
    node->hitPoints = 1000.0f;
    node->maxHitPoints = 1200.0f;
    node->priority = 0.8f;
    node->boost = 0.25f;
    Recorder* next = GameRecorder("next");
    // The recorder writes down who triggered it, which shows below that the targets get the node's
    // own id as the sender and not the 77 that triggered the node.
    node->targets = {next->GetId()};
    TriggerNode(node, 77);
    ASSERT_EQ(node->createdCars.size(), 1u);
    zrCar* car = Car(node->createdCars[0]);
    ASSERT_NE(car, nullptr);
    const CarDescription* d = DemoCar(u"Hauler");
    // The stored speed of 100 along z becomes -36 on the car: scaled by 0.36 and pointing the
    // other way. Both the factor and the sign are part of what missions rely on.
    EXPECT_NEAR(car->GetLinearVelocity().z, -36.0f, 1e-3f);
    EXPECT_NEAR(car->GetLinearVelocity().x, 0.0f, 1e-3f);
    // The server multiplies the node's hit points by the scale in the car's description, and the
    // maximum in the same way. The client half below must not do this.
    EXPECT_FLOAT_EQ(car->GetHitPoints(), 1000.0f * d->hitpointsScale);
    EXPECT_FLOAT_EQ(car->GetMaxHitPoints(), 1200.0f * d->hitpointsScale);
    EXPECT_FLOAT_EQ(car->targetPriority, 0.8f);
    EXPECT_EQ(car->npcCar, 1);
    // Not every car need have a boost, so the amount is compared only when there is one.
    if (car->GetBoost()) {
        EXPECT_FLOAT_EQ(car->GetBoost()->amount, 0.25f);
    }
    EXPECT_EQ(journal, (Journal{"next trigger " + std::to_string(node->GetId())}));
    // One creation message to the clients, addressed to the node, with the sender and the car id.
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].destination, node->GetId());
    EXPECT_EQ(services.sent[0].message, msg::zrCreateCarMessage.Hash());
    EXPECT_EQ(services.sent[0].sender, 77);
    // The client half: the same id, unscaled hit points; ids outside the server's range or taken
    // are refused.
    zrCreateCar* client = CarNode(u"Hauler");
    client->hitPoints = 1000.0f;
    // The id 5 is below the server's range, 0x40000 is above it, and the third id is in range but
    // belongs to the car made above. Accepting that last one would put two entities under one id.
    for (int32_t bad : {5, 0x40000, car->GetId()}) {
        zrCreateCarMessage m{77, bad};
        client->HandleMessage(msg::zrCreateCarMessage.Hash(), &m, sizeof(m), 0);
    }
    EXPECT_TRUE(client->createdCars.empty());
    zrCreateCarMessage ok{77, 0x30000};
    client->enabled = 0;  // the client half does not test the flag
    client->HandleMessage(msg::zrCreateCarMessage.Hash(), &ok, sizeof(ok), 0);
    ASSERT_NE(Car(0x30000), nullptr);
    // The same 1000 that was multiplied on the server is taken as it stands here.
    EXPECT_FLOAT_EQ(Car(0x30000)->GetHitPoints(), 1000.0f);
    // An unknown type still makes a car of the catalogue.
    zrCreateCar* unknown = CarNode(u"NoSuchCar");
    TriggerNode(unknown);
    ASSERT_EQ(unknown->createdCars.size(), 1u);
    EXPECT_NE(Car(unknown->createdCars[0]), nullptr);
    // Orientation answers the stored pose.
    TriggerOrientation o;
    // This message is a question: the node writes its answer into the payload, so o is read back
    // after the call.
    node->HandleMessage(msg::zrTriggerOrientation.Hash(), &o, sizeof(o), 0);
    EXPECT_EQ(o.position, Vector3(100, 0, 50));
}

// Covers how long the node's list of cars and their drivers live: a destroyed car drops out of the
// answer, and destroying the node takes the driver but not the car.
TEST_F(DriverNodeTest, CreateCarTargetsAndDestroyWithDriver) {
    zrCreateCar* node = CarNode(u"Swift");
    // Every trigger makes another car and adds it to the list; the earlier car is not replaced.
    TriggerNode(node);
    TriggerNode(node);
    ASSERT_EQ(node->createdCars.size(), 2u);
    const int32_t first = node->createdCars[0], second = node->createdCars[1];
    Car(first)->DestroyEntity();
    // DestroyEntity alone does not finish the job. The car is gone from the registry after the
    // flush, and the answer below is checked only then.
    registry_->FlushDeletions();
    EXPECT_EQ(AskCars(node), (TriggerTargets{second}));
    // A driver node gives the remaining car a driver; destroying the car node removes the driver and
    // leaves the car.
    auto* ai = AddNode(new zrCreateAIDriver());
    ai->carNodes = {node->GetId()};
    TriggerNode(ai);
    zrDriver* driver = Car(second)->GetDriver();
    ASSERT_NE(dynamic_cast<zrAIDriver*>(driver), nullptr);
    // The id is copied because the flush below frees the driver, and its pointer may not be read
    // after that.
    const uint32_t driverId = driver->GetId();
    const uint32_t nodeId = static_cast<uint32_t>(node->GetId());  // the node is gone after the flush
    uint8_t b = 0;
    node->HandleMessage(msg::zrTriggerDestroy.Hash(), &b, 1, 0);
    registry_->FlushDeletions();
    EXPECT_EQ(registry_->FindById(driverId), nullptr);
    EXPECT_NE(Car(second), nullptr);
    EXPECT_EQ(registry_->FindById(nodeId), nullptr);
}

// Forces an id clash and checks that the failure leaves nothing behind: no id in the node's list,
// no extra entity in the registry, and the first holder still in place.
TEST_F(DriverNodeTest, ACarOrPlayerTheRegistryRefusesIsDeletedAndNamedNowhere) {
    // New ids counted onto one an entity holds already (as after a restart that entity outlived):
    // the registry refuses the new car and the new player, and neither may be left to nobody.
    Recorder* holder = GameRecorder("holder");
    zrCreateCar* node = CarNode(u"Swift");
    // Counted after the node was added, so the later comparison sees just what the two refused
    // creations might have left.
    const size_t before = registry_->Count();
    LogCapture log;
    registry_->SetNextId(static_cast<uint32_t>(holder->GetId()));
    TriggerNode(node);
    EXPECT_TRUE(node->createdCars.empty()) << ::testing::PrintToString(node->createdCars);
    EXPECT_TRUE(log.Contains("could not enter the game")) << log.Text();
    // Set once more so that the player meets the taken id as well, however far the car's attempt
    // moved the counter.
    registry_->SetNextId(static_cast<uint32_t>(holder->GetId()));
    EXPECT_EQ(CreateRegisteredPlayer(tg.game.get()), nullptr);
    EXPECT_EQ(registry_->Count(), before);
    EXPECT_EQ(registry_->FindById(static_cast<uint32_t>(holder->GetId())), holder);
}

// Both node kinds write the flag in either direction, so the node that fired last decides: on by
// the car node, off by the driver node, then on again.
TEST_F(DriverNodeTest, TheHornFlagOfTheCarAndDriverNodesSwitchesTheCarsHorn) {
    // "Turn on horn" reaches the horn add-on the car made when it entered the scene.
    zrCreateCar* node = CarNode(u"Swift");
    node->hornOn = 1;
    TriggerNode(node);
    ASSERT_EQ(node->createdCars.size(), 1u);
    zrCar* car = Car(node->createdCars[0]);
    ASSERT_NE(car, nullptr);
    ASSERT_NE(car->GetHornAddOn(), nullptr);
    EXPECT_EQ(car->GetHornAddOn()->on, 1) << "the create-car node's flag";
    auto* ai = AddNode(new zrCreateAIDriver());
    ai->carNodes = {node->GetId()};
    // A 0 here is an order to switch off and not a value to be ignored, which is why the horn the
    // car node turned on must fall silent.
    ai->hornOn = 0;
    TriggerNode(ai);
    EXPECT_EQ(car->GetHornAddOn()->on, 0) << "the driver node's flag switches it off";
    ai->hornOn = 1;
    TriggerNode(ai);
    EXPECT_EQ(car->GetHornAddOn()->on, 1);
}

// ---- driver creation -----------------------------------------------------------------------------

TEST_F(DriverNodeTest, CreateAIDriverResolvesSubjects) {
    // Two triggers give the node two cars, so the choice between them can be tested below.
    zrCreateCar* a = CarNode(u"Swift");
    TriggerNode(a);
    TriggerNode(a);
    auto* ai = AddNode(new zrCreateAIDriver());
    ai->maxVelocity = 300.0f;
    ai->priority = 0.9f;
    Recorder* target = GameRecorder("target");
    ai->targetNodes = {target->GetId()};
    // Empty car list: the sender's car; of several cars the last one.
    TriggerNode(ai, a->GetId());
    // The node's carNodes list is empty, so the sender is asked for its cars. Of the two, the
    // second is taken, and the first stays without a driver as checked below.
    ASSERT_EQ(ai->drivenCars, (std::vector<int32_t>{a->createdCars[1]}));
    zrCar* car = Car(a->createdCars[1]);
    auto* driver = dynamic_cast<zrAIDriver*>(car->GetDriver());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(driver->maxVelocity, 300.0f);
    EXPECT_EQ(driver->targetNodes, ai->targetNodes);
    EXPECT_FLOAT_EQ(car->targetPriority, 0.9f);
    EXPECT_EQ(Car(a->createdCars[0])->GetDriver(), nullptr);
    // Fired again: the old driver goes.
    const uint32_t oldId = driver->GetId();
    TriggerNode(ai, a->GetId());
    registry_->FlushDeletions();
    EXPECT_EQ(registry_->FindById(oldId), nullptr);
    EXPECT_NE(dynamic_cast<zrAIDriver*>(car->GetDriver()), nullptr);
    // Follow Path without a traffic network: nothing made, logged.
    ai->followPath = 1;
    // This test sets up no traffic network, so a path cannot be followed. The car must keep the
    // driver it has: the old one may go only once it is clear that a new one can be made.
    const zrDriver* before = car->GetDriver();
    TriggerNode(ai, a->GetId());
    EXPECT_EQ(car->GetDriver(), before);
    // Destroy-driver takes the drivers of its targets' cars; the cars stay.
    auto* destroy = AddNode(new zrDestroyAIDriver());
    // The target is the car node and not a car. The destroy node reaches the drivers through the
    // cars that node answers with.
    destroy->targets = {a->GetId()};
    TriggerNode(destroy);
    registry_->FlushDeletions();
    EXPECT_EQ(car->GetDriver(), nullptr);
    EXPECT_NE(Car(a->createdCars[1]), nullptr);
    // The cars of destroyed entities drop out of the answer.
    car->DestroyEntity();
    registry_->FlushDeletions();
    EXPECT_TRUE(AskCars(ai).empty());
    // A disabled node does nothing and passes nothing on.
    ai->enabled = 0;
    ai->targets = {target->GetId()};
    journal.clear();
    TriggerNode(ai, a->GetId());
    EXPECT_TRUE(journal.empty());
}

// The nodes stand at x = 0, 500 and 1000 and the car at 480. Node 1 is 20 away and node 0 is 480
// away, so the driver starts from node 1 and heads for its neighbour, node 2.
TEST_F(DriverNodeTest, FollowPathGivesATrafficDriver) {
    auto net = TrafficLoop(3, 500.0f);
    RoadNetworks* pair = tg.game->GetRoadNetworks();
    zrCreateCar* a = CarNode(u"Swift", Vector3(480, 0, 0));
    TriggerNode(a);
    auto* ai = AddNode(new zrCreateAIDriver());
    ai->followPath = 1;
    ai->carNodes = {a->GetId()};
    TriggerNode(ai);
    auto* driver = dynamic_cast<zrTrafficDriver*>(Car(a->createdCars[0])->GetDriver());
    ASSERT_NE(driver, nullptr);
    EXPECT_EQ(net->NodeIndex(driver->prevNode), 1);
    EXPECT_EQ(net->NodeIndex(driver->nextNode), 2);
    // The network is freed when this test returns, before the game is, so the game must let go of
    // it first.
    pair->traffic = nullptr;
}

// Creation and reset of the human driver. The node answers with the player once it has fired, and
// with nothing before that.
TEST_F(DriverNodeTest, CreateHumanDriverAndReset) {
    zrCreateCar* a = CarNode(u"Swift");
    TriggerNode(a);
    auto* human = AddNode(new zrCreateHumanDriver());
    // The leading 0 is what an old dump can leave in the list. It must be passed over, so that the
    // car of the second entry gets the driver.
    human->carNodes = {0, a->GetId()};
    EXPECT_TRUE(AskCars(human).empty());
    TriggerNode(human);
    ASSERT_NE(human->createdDriver, 0);
    auto* driver = dynamic_cast<zrHumanDriver*>(registry_->FindById(static_cast<uint32_t>(human->createdDriver)));
    ASSERT_NE(driver, nullptr);
    zrCar* car = Car(a->createdCars[0]);
    EXPECT_EQ(car->GetDriver(), driver);
    EXPECT_EQ(driver->player->vehicleIds, (std::vector<int32_t>{car->GetId()}));
    // The answer is the id of the player and not that of the car or the driver, so nodes aimed at
    // this one act on the player.
    EXPECT_EQ(AskCars(human), (TriggerTargets{driver->player->GetId()}));
    uint8_t b = 0;
    human->HandleMessage(msg::zrTriggerReset.Hash(), &b, 1, 0);
    registry_->FlushDeletions();
    EXPECT_EQ(registry_->FindById(static_cast<uint32_t>(human->createdDriver)), nullptr);
    // The placeholder does nothing and fires nothing.
    auto* character = AddNode(new zrCreateCharacterAI());
    Recorder* r = GameRecorder("after");
    character->targets = {r->GetId()};
    journal.clear();
    TriggerNode(character);
    EXPECT_TRUE(journal.empty());
}

// ---- traffic -----------------------------------------------------------------------------------------

class TestVisibility : public TrafficVisibility {
public:
    // Replaces the whole list with the test's own. An empty candidates list therefore stops
    // spawning while removal goes on, and several tests use it that way.
    void GetCandidateNodes(WorldGame*, std::vector<int32_t>* nodes) override { *nodes = candidates; }
    // A car not in the set counts as hidden, so with an empty set the hidden time of every car can
    // grow. The set compares pointers and does not look into the car.
    bool IsSeen(WorldGame*, zrCar* car) override { return seen.count(car) != 0; }
    std::vector<int32_t> candidates;
    std::set<zrCar*> seen;
};

// Gives the node its car count, makes its pool, triggers it and offers it the road nodes 0, 2, 4
// and 6 of the loop to spawn on.
void StartTraffic(zrSpawnTraffic* traffic, int32_t carCount, TestVisibility& vis) {
    // The count must be set before the pre-cache message, because the pool size is worked out from
    // it there: 3 cars give a pool of 5. The trigger then switches spawning on, but cars appear
    // only with the update messages that the test sends afterwards.
    traffic->carCount = carCount;
    uint8_t b = 0;
    traffic->HandleMessage(msg::zrTriggerPreCache.Hash(), &b, 1, 0);
    int32_t sender = 0;
    traffic->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    vis.candidates = {0, 2, 4, 6};
    SetTrafficVisibility(&vis);
}

// Follows the cars from the weighted list to the pool, onto the road and back, one update at a
// time. Cars move between pool and road, so their sum stays at 5 throughout.
TEST_F(DriverNodeTest, TrafficPoolSpawnAndRemoval) {
    // The pool list weighs each description by its traffic multiplier.
    CarDescription three, none, one;
    three.trafficMultiplier = 3;
    one.trafficMultiplier = 1;
    // The middle description keeps its default multiplier and does not appear at all. The list has
    // 3 + 0 + 1 = 4 entries, so a random pick takes the first description three times out of four.
    const auto weighted = zrSpawnTraffic::WeightedTrafficList({&three, &none, &one});
    EXPECT_EQ(std::count(weighted.begin(), weighted.end(), &three), 3);
    EXPECT_EQ(std::count(weighted.begin(), weighted.end(), &none), 0);
    EXPECT_EQ(weighted.size(), 4u);

    auto net = TrafficLoop(8, 400.0f);
    RoadNetworks* pair = tg.game->GetRoadNetworks();
    auto* traffic = AddNode(new zrSpawnTraffic());
    traffic->carCount = 3;
    uint8_t b = 0;
    traffic->HandleMessage(msg::zrTriggerPreCache.Hash(), &b, 1, 0);
    ASSERT_EQ(traffic->GetPool().size(), 5u) << "1.5 x 3, rounded up";
    for (const auto& car : traffic->GetPool())
        EXPECT_EQ(car->GetDescription()->name, u"Hauler") << "only the traffic car is drawn";
    float dt = 1.0f / 75.0f;
    // Not triggered, or without candidates: nothing spawns.
    traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    TriggerNode(traffic);
    traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_TRUE(traffic->activeCars.empty());
    TestVisibility vis;
    vis.candidates = {0, 2, 4, 6};
    SetTrafficVisibility(&vis);
    // Ten steps are more than the three needed, so the result also shows that spawning stops at
    // the count.
    for (int i = 0; i < 10; ++i)
        traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    ASSERT_EQ(traffic->activeCars.size(), 3u) << "one spawn a step up to the count";
    EXPECT_EQ(traffic->GetPool().size(), 2u);
    for (const auto& a : traffic->activeCars)
        EXPECT_NE(dynamic_cast<zrTrafficDriver*>(a.car->GetDriver()), nullptr);
    // Hidden for exactly 5 s they stay; the first step past 5 s removes one, the next another.
    vis.candidates.clear();
    // The first car is seen and so is never due for removal; the other two are hidden and reach
    // the limit together.
    vis.seen = {traffic->activeCars[0].car};
    // The steps above may have added hidden time already. Starting from zero makes the sums below
    // exact.
    for (auto& a : traffic->activeCars)
        a.hiddenTime = 0.0f;
    zrCar* second = traffic->activeCars[1].car;
    zrCar* third = traffic->activeCars[2].car;
    float fourSeconds = 4.0f, oneSecond = 1.0f;
    // 4 s and 1 s add up to exactly 5 s without a rounding error, and at 5 s a car still stays.
    // The next step of 1/75 s takes both hidden cars past the limit, yet only one goes.
    traffic->HandleMessage(msg::zrUpdate.Hash(), &fourSeconds, sizeof(fourSeconds), 0);
    traffic->HandleMessage(msg::zrUpdate.Hash(), &oneSecond, sizeof(oneSecond), 0);
    EXPECT_EQ(traffic->activeCars.size(), 3u);
    traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    ASSERT_EQ(traffic->activeCars.size(), 2u);
    EXPECT_EQ(traffic->activeCars[1].car, third) << "later records move down";
    // The removed car has left the registry but went back to the pool, so the object still exists
    // and its id can be read.
    EXPECT_EQ(registry_->FindById(static_cast<uint32_t>(second->GetId())), nullptr);
    traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_EQ(traffic->activeCars.size(), 1u);
    EXPECT_EQ(traffic->GetPool().size(), 4u);
    // Indices from a server are checked.
    zrDelCarMessage del{0, 5};
    traffic->HandleMessage(msg::zrDelCarMessage.Hash(), &del, sizeof(del), 0);
    zrRemoteAddCarMessage add;
    // Four bad values in turn: pool index 9 with 4 cars in the pool, node 42 in a network of 8,
    // then valid indices with the id of a car already on the road. The parked car message follows,
    // and both counts must stay as they were.
    add.add.poolIndex = 9;
    add.carId = 0x30000;
    traffic->HandleMessage(msg::zrRemoteAddCarMessage.Hash(), &add, sizeof(add), 0);
    add.add.poolIndex = 0;
    add.add.nodeIndex = 42;
    traffic->HandleMessage(msg::zrRemoteAddCarMessage.Hash(), &add, sizeof(add), 0);
    add.add.nodeIndex = 0;
    add.carId = traffic->activeCars[0].car->GetId();
    traffic->HandleMessage(msg::zrRemoteAddCarMessage.Hash(), &add, sizeof(add), 0);
    zrAddParked parked{3, 0x30001};
    traffic->HandleMessage(msg::zrAddParked.Hash(), &parked, sizeof(parked), 0);
    EXPECT_EQ(traffic->activeCars.size(), 1u);
    EXPECT_EQ(traffic->GetPool().size(), 4u);
    pair->traffic = nullptr;
}

// A mission's Destroy Entity node aimed at the traffic node destroys the node's cars on the road
// (the node lists them as its targets). The node forgets each car before it is freed: nothing of
// the node reads a destroyed car (AddressSanitizer reports any read), its records of them go one a
// step with the drivers and players it made for them, and it goes on spawning from its pool.
TEST_F(DriverNodeTest, AMissionDestroyingItsTrafficNodesCarsLeavesTheNodeWorking) {
    auto net = TrafficLoop(8, 400.0f);
    RoadNetworks* pair = tg.game->GetRoadNetworks();
    auto* traffic = AddNode(new zrSpawnTraffic());
    TestVisibility vis;
    StartTraffic(traffic, 3, vis);
    float dt = 1.0f / 75.0f;
    auto step = [&] { traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0); };
    for (int i = 0; i < 10; ++i)
        step();
    ASSERT_EQ(traffic->activeCars.size(), 3u);
    // Ids are collected up front because the cars, drivers and players are freed in the course of
    // the test.
    std::vector<uint32_t> carIds, driversAndPlayers;
    for (const auto& a : traffic->activeCars) {
        carIds.push_back(static_cast<uint32_t>(a.car->GetId()));
        zrDriver* driver = a.car->GetDriver();
        ASSERT_NE(driver, nullptr);
        ASSERT_NE(a.playerId, 0);
        driversAndPlayers.push_back(static_cast<uint32_t>(driver->GetId()));
        driversAndPlayers.push_back(static_cast<uint32_t>(a.playerId));
    }
    // The pool was made for 5 cars and 3 are on the road, so this is 2.
    const size_t poolBefore = traffic->GetPool().size();
    // Nothing more spawns while the cars are destroyed and their records go.
    vis.candidates.clear();
    auto* destroy = AddNode(new zrDestroyEntity());
    // The target is the traffic node itself, which answers with its cars; the destroy node then
    // acts on those and leaves the traffic node alive.
    destroy->targets = {traffic->GetId()};
    TriggerNode(destroy);
    registry_->FlushDeletions();
    for (uint32_t id : carIds)
        EXPECT_EQ(registry_->FindById(id), nullptr) << "the Destroy Entity node destroyed car " << id;
    // Removing the records is left to the update, so for a while a record has no car. Code that
    // walks activeCars must allow for a null car.
    ASSERT_EQ(traffic->activeCars.size(), 3u) << "the records stay until the node's update";
    for (const auto& a : traffic->activeCars)
        EXPECT_EQ(a.car, nullptr) << "the node forgot the destroyed car";
    EXPECT_EQ(AskCars(traffic).size(), poolBefore) << "only the pool's cars are left to list";
    // The loop body sees left as 2, 1 and 0, which is the number of records expected after each
    // step.
    for (size_t left = 3; left-- > 0;) {
        step();
        // The driver and player of a removed record are freed by the flush, so it has to come
        // before they are looked up below.
        registry_->FlushDeletions();
        EXPECT_EQ(traffic->activeCars.size(), left) << "one record goes a step";
    }
    for (uint32_t id : driversAndPlayers)
        EXPECT_EQ(registry_->FindById(id), nullptr) << "the driver or player made for a destroyed car, id " << id;
    EXPECT_EQ(traffic->GetPool().size(), poolBefore) << "a destroyed car does not come back to the pool";
    // The node goes on: its pool's cars take the road.
    vis.candidates = {0, 2, 4, 6};
    // The count asks for 3 cars, but the destroyed ones are lost to the pool, so no more than the
    // remaining 2 can take the road.
    for (int i = 0; i < 10; ++i)
        step();
    EXPECT_EQ(traffic->activeCars.size(), 2u) << "the pool's two cars are on the road";
    for (const auto& a : traffic->activeCars)
        EXPECT_EQ(registry_->FindById(static_cast<uint32_t>(a.car->GetId())), a.car);
    pair->traffic = nullptr;
}

// The ghost file name alone decides. The last two cases prove it by setting the race kind against
// the file name.
TEST_F(DriverNodeTest, TrafficSpawnsExactlyWhenTheRaceIsNoGhostRace) {
    // A ghost race is a race that names a ghost file, whatever race kind an earlier race left.
    struct Case {
        const char* what;
        const char16_t* ghostFile;
        int32_t raceKind;
        size_t spawned;
    };
    // The first two cases have kind and file name in agreement. The third has a file name with the
    // normal kind and spawns nothing; the fourth has the ghost kind without a file name and spawns
    // its 2 cars.
    const Case cases[] = {
        {"a career race", u"", kRaceKindValueNormal, 2},
        {"a career ghost race", u"Scripts\\Race_1.zrGhost", kRaceKindValueGhost, 0},
        {"an online free ride, which records the ghost its ghost ride plays", u"Scripts\\Demo\\SP_0.zrGhost",
         kRaceKindValueNormal, 0},
        {"a quick race after a ghost race (the kind stays as the ghost race left it)", u"", kRaceKindValueGhost, 2},
    };
    auto net = TrafficLoop(8, 400.0f);
    RoadNetworks* pair = tg.game->GetRoadNetworks();
    TestVisibility vis;
    vis.candidates = {0, 2, 4, 6};
    SetTrafficVisibility(&vis);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        tg.context.ghostFileName = c.ghostFile;
        tg.context.raceKind = c.raceKind;
        // A new node for each case, so that neither the pool nor the cars of the previous case
        // count in this one.
        auto* traffic = AddNode(new zrSpawnTraffic());
        traffic->carCount = 2;
        uint8_t b = 0;
        traffic->HandleMessage(msg::zrTriggerPreCache.Hash(), &b, 1, 0);
        TriggerNode(traffic);
        float dt = 1.0f / 75.0f;
        for (int i = 0; i < 10; ++i)
            traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
        EXPECT_EQ(traffic->activeCars.size(), c.spawned);
        EXPECT_EQ(tg.context.IsGhostRace(), c.spawned == 0);
        // The old spawner must be gone before the next case starts, since the game and its
        // registry are shared by all cases.
        registry_->DestroyById(static_cast<uint32_t>(traffic->GetId()));
        registry_->FlushDeletions();
    }
    tg.context.ghostFileName.clear();
    tg.context.raceKind = kRaceKindValueNormal;
    SetTrafficVisibility(nullptr);
    pair->traffic = nullptr;
}

// A replay hands the recorded adds and removals of traffic cars over at the start of the step; the
// spawner makes them in its own update, where the recorded game made them (the order of the
// world's changes within a step decides the step's contacts), and spawns nothing of its own.
TEST_F(DriverNodeTest, AReplaysTrafficChangesWaitForTheSpawnersUpdate) {
    auto net = TrafficLoop(8, 400.0f);
    RoadNetworks* pair = tg.game->GetRoadNetworks();
    TestVisibility vis;
    vis.candidates = {0, 2, 4, 6};
    SetTrafficVisibility(&vis);
    auto* traffic = AddNode(new zrSpawnTraffic());
    traffic->carCount = 3;
    uint8_t b = 0;
    // The pool has to exist before the replay starts, because the recorded messages name their
    // cars by an index into it.
    traffic->HandleMessage(msg::zrTriggerPreCache.Hash(), &b, 1, 0);
    TriggerNode(traffic);
    // From here on the messages are queued and the node's own spawning is off, although it is
    // triggered, has candidates and is below its count.
    tg.context.replayPlaying = true;
    float dt = 1.0f / 75.0f;
    zrAddCarMessage add{};
    add.poolIndex = 0;
    add.nodeIndex = 2;
    traffic->HandleMessage(msg::zrAddCarMessage.Hash(), &add, sizeof(add), 0);
    add.nodeIndex = 4;
    // Both messages carry pool index 0. The first add takes that car out of the pool, so when the
    // second is carried out index 0 means the car that moved up. The adds must therefore run in
    // the order they came.
    traffic->HandleMessage(msg::zrAddCarMessage.Hash(), &add, sizeof(add), 0);
    EXPECT_TRUE(traffic->activeCars.empty()) << "not before the spawner's update";
    traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    ASSERT_EQ(traffic->activeCars.size(), 2u) << "both, in the update";
    zrCar* first = traffic->activeCars[0].car;
    zrCar* second = traffic->activeCars[1].car;
    // Ids are given out in rising order, so the lower id belongs to the car made first.
    EXPECT_LT(first->GetId(), second->GetId()) << "in the order recorded";
    zrDelCarMessage del{0, 0};
    traffic->HandleMessage(msg::zrDelCarMessage.Hash(), &del, sizeof(del), 0);
    EXPECT_EQ(traffic->activeCars.size(), 2u);
    // The first of the five updates carries out the removal. The other four would fill the road
    // again if the node still spawned by itself.
    for (int i = 0; i < 5; ++i)
        traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    ASSERT_EQ(traffic->activeCars.size(), 1u) << "the removal in the next update, and no spawn of its own";
    // With the record at index 0 gone, the second car has moved down into its place.
    EXPECT_EQ(traffic->activeCars[0].car, second);
    tg.context.replayPlaying = false;
    SetTrafficVisibility(nullptr);
    pair->traffic = nullptr;
}

// Three limits in one game: a single-player game may use any id, a removed car takes its player
// along, and a client neither accepts ids outside the server's range nor lets its pool grow past
// the limit.
TEST_F(DriverNodeTest, TrafficIdsPlayersAndTheClientsPoolStayBounded) {
    auto net = TrafficLoop(8, 400.0f);
    RoadNetworks* pair = tg.game->GetRoadNetworks();
    // Counts the registry's entities that a test function accepts, so leftovers are found even
    // when no list names them any more.
    auto count = [this](auto isKind) {
        size_t n = 0;
        for (const auto& kv : registry_->Entities())
            if (isKind(kv.second)) ++n;
        return n;
    };
    auto players = [&] { return count([](Entity* e) { return dynamic_cast<zrPlayer*>(e) != nullptr; }); };
    auto* traffic = AddNode(new zrSpawnTraffic());
    TestVisibility vis;
    StartTraffic(traffic, 3, vis);
    // A long single-player game: the game's own ids have passed the range a client starts its own
    // at. Spawns still take them, without a refusal.
    registry_->SetNextId(0x40010);
    // Taken before the first update, hence before any traffic driver exists; the later counts are
    // compared with it.
    const size_t playersBefore = players();
    LogCapture log;
    float dt = 1.0f / 75.0f;
    for (int i = 0; i < 10; ++i)
        traffic->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    ASSERT_EQ(traffic->activeCars.size(), 3u);
    EXPECT_FALSE(log.Contains("refused traffic car"));
    EXPECT_GE(static_cast<uint32_t>(traffic->activeCars[0].car->GetId()), 0x40010u);
    EXPECT_EQ(players(), playersBefore + 3) << "each traffic driver has its player";
    // Removing a car removes its driver's player too.
    vis.candidates.clear();
    // Each removal names index 0, since the remaining records move down after every one. Clearing
    // the candidates beforehand keeps new cars from taking their place.
    for (int i = 0; i < 3; ++i) {
        zrDelCarMessage del{0, 0};
        traffic->HandleMessage(msg::zrDelCarMessage.Hash(), &del, sizeof(del), 0);
    }
    registry_->FlushDeletions();
    EXPECT_TRUE(traffic->activeCars.empty());
    EXPECT_EQ(players(), playersBefore);
    EXPECT_EQ(count([](Entity* e) { return dynamic_cast<zrTrafficDriver*>(e) != nullptr; }), 0u);
    // On a client the server's ids are checked against the server's range, and the server's pool
    // messages fill the pool to its size and no further.
    tg.context.client = true;
    zrRemoteAddCarMessage add;
    add.add.poolIndex = 0;
    add.add.nodeIndex = 0;
    add.carId = 0x40020;
    log.Clear();
    traffic->HandleMessage(msg::zrRemoteAddCarMessage.Hash(), &add, sizeof(add), 0);
    EXPECT_TRUE(log.Contains("refused traffic car"));
    EXPECT_TRUE(traffic->activeCars.empty());
    // Inside the server's range and not taken, so this add goes through with the same indices.
    add.carId = 0x30020;
    traffic->HandleMessage(msg::zrRemoteAddCarMessage.Hash(), &add, sizeof(add), 0);
    EXPECT_EQ(traffic->activeCars.size(), 1u);
    // For a count of 3 the limit is 1.5 x 3 = 4.5, rounded up to 5, the size the pre-cache gives
    // the pool.
    ASSERT_EQ(traffic->PoolLimit(), 5);
    zrTrafficCarPool poolCar;
    // A pool message names the car type by a hash of its name, so the hash must be one the
    // client's own catalogue knows.
    poolCar.nameHash = CarNameHash(u"Hauler");
    // Cleared so that the refusal logged above is not counted among the lines below.
    log.Clear();
    for (int i = 0; i < 50; ++i)
        traffic->HandleMessage(msg::zrTrafficCarPool.Hash(), &poolCar, sizeof(poolCar), 0);
    // Cars on the road count towards the limit too: with one out, the pool itself may hold 4.
    // Without that, a client would gain a car with every one that is spawned.
    EXPECT_EQ(traffic->GetPool().size() + traffic->activeCars.size(), 5u);
    // Fifty messages may leave just one line, or a server that keeps sending would flood the log.
    EXPECT_EQ(log.Lines().size(), 1u) << "told once";
    EXPECT_TRUE(log.Contains("the traffic pool holds its 5 cars"));
    tg.context.client = false;
    SetTrafficVisibility(nullptr);
    pair->traffic = nullptr;
}

}  // namespace
}  // namespace zr::test
