// The nodes that act on what other nodes stand for, with the demo cars of the run data, doubles of
// nodes (Recorder: answers the entities it is given) and of scripted pedestrians: the cache (each
// id once, reset, a dump without ids), destroy (no targets, replication, a human-driver node's
// player), hurt (attacker, subjects, the record, a damage that is not a number), give and control
// (items, controls, horn and police lights, the driver's target, the last entity only, the sender
// passed on), modify-ped (dead pedestrians, one animation for all kept by the game, refused names,
// the pedestrians listed once) and the records of every version.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "actors/drivers/human_driver.h"
#include "core/base/file_system.h"
#include "devices/meshes/animation.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/scripted_pedestrian.h"

namespace zr::test {
namespace {

// Records the damage it is sent; answers that it gave way when its health runs out.
class DamageTaker : public Entity {
    ZR_ENTITY_ROOT_CLASS(DamageTaker)
public:
    // The handler is registered by message hash in the constructor, so a node under test reaches
    // it through the ordinary message path and not by a direct call.
    DamageTaker() { ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage); }
    // The message buffer is also the reply: the handler writes destroyed back into the record it
    // was sent. The copy is stored before that write, so hits holds the record as it arrived, and
    // a test can tell whether a second receiver was handed an already answered one.
    void OnDamage(void* p, int32_t size) {
        EXPECT_EQ(size, static_cast<int32_t>(sizeof(zrDamageMessage)));
        auto* d = static_cast<zrDamageMessage*>(p);
        hits.push_back(*d);
        d->destroyed = 1;
    }
    std::vector<zrDamageMessage> hits;
};

// A scripted pedestrian: its folder and hit points, what it was given.
class TestPedestrian : public Entity, public ScriptedPedestrian {
    ZR_ENTITY_ROOT_CLASS(TestPedestrian)
public:
    TestPedestrian(const char16_t* folderName, float hp) : folder(folderName), hitPoints(hp) {
        ZR_HANDLE_MESSAGE(msg::zrPedScript, OnPedScript);
    }
    // The record is kept by value because p points at the sender's buffer. The animation inside it
    // stays a plain pointer, which lets tests compare identity and not just content.
    void OnPedScript(void* p, int32_t size) {
        EXPECT_EQ(size, static_cast<int32_t>(sizeof(zrPedScript)));
        scripts.push_back(*static_cast<const zrPedScript*>(p));
    }
    float GetHitPoints() const override { return hitPoints; }
    WString GetTypeFolderName() const override { return folder; }
    // Each call is appended, so a test sees how often an animation was attached as well as which
    // one.
    void AttachAnimation(const Animation* a) override { attached.push_back(a); }
    void SetPriority(float p) override { priority = p; }

    WString folder;
    float hitPoints;
    // The starting value differs from the priorities the tests expect to be written (0.35 and
    // 0.7), so 0.1 afterwards means nobody called SetPriority.
    float priority = 0.1f;
    std::vector<const Animation*> attached;
    std::vector<zrPedScript> scripts;
};

// A vehicle that counts the human input it is handed.
class InputCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(InputCounter)
public:
    InputCounter() { ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnHumanInput); }
    // Takes no payload: the count of calls is the whole result, and a test proves that input has
    // stopped by seeing it stay the same.
    void OnHumanInput() { ++inputs; }
    int32_t inputs = 0;
};

// A special add-on that remembers the car it is attached to.
class TestSpecial : public zrCarSpecial {
    ZR_ENTITY_CLASS(TestSpecial, zrCarSpecial)
public:
    // Stores whatever car it is handed, null included. A null here after a give node has run is
    // how the tests see that the special was detached.
    void AttachToCar(zrCar* c, bool) override { car = c; }
    zrCar* car = nullptr;
};

// Shared ground for the node tests. The entities live in the registry of the car fixture's game
// and name each other by id; the recorders write into one journal, so its order is the order in
// which targets were triggered.
class EntityNodesTest : public CarFixture {
protected:
    // Runs before the body of each test, so the messages and node classes are registered by the
    // time a test creates or reads its first node.
    EntityNodesTest() {
        RegisterTriggerMessages();
        NodeClassRegistry::Fill();
        ProvideEntityNodes();
    }
    // This body runs before the members and the base fixture are destroyed, so the recorders,
    // which hold a pointer to the journal, go while the journal still exists.
    ~EntityNodesTest() override {
        // A test may have installed a services object that lived on its own stack and is gone by
        // now, so the pointer is cleared before nodes are torn down.
        SetMissionServices(nullptr);
        // The nodes go before the game they were given.
        DestroyAll(game.registry);
        // Destroying an entity takes effect at the flush. The tests likewise flush before they
        // check that an id has gone.
        game.registry.FlushDeletions();
    }

    // Puts the entity into the scene under a fresh id and hands the same pointer back. The id
    // matters because nodes refer to each other by id, so GetId() is useful only after this call.
    // Tests do not delete the result; the fixture's destructor clears it through the registry.
    template <class T>
    T* Add(T* entity) {
        EXPECT_TRUE(game.registry.AddToSceneNewId(entity));
        return entity;
    }
    // The entities are the ids the recorder answers when asked, in this order. They need not
    // belong to anything alive, which some tests use to check how dead ids are treated. Being
    // triggered adds "<name> trigger <sender id>" to the journal.
    Recorder* AddRecorder(const std::string& name, std::vector<int32_t> entities = {}) {
        Recorder* r = Add(new Recorder(name, &journal));
        r->entities = std::move(entities);
        return r;
    }
    // The sender's id is the whole payload of a trigger, passed by address; 0 stands for no
    // sender. The handler's result is returned, so a test can also check whether the message was
    // handled.
    int32_t Trigger(Entity* node, int32_t sender = 0) {
        return node->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
    // Asks the node which entities it stands for, through the same call by id that goes over the
    // registry, without triggering it.
    TriggerTargets Ask(Entity* node) { return AskNode(&game.registry, node->GetId()); }
    bool Alive(int32_t id) { return game.registry.FindById(static_cast<uint32_t>(id)) != nullptr; }
    // A car of the demo with its boost empty.
    zrCar* Car(const Vector3& at, bool withDriver = true) {
        // MakeCar may fail, so callers check for null before use. The boost is emptied because a
        // give node fills it to 1.0, and a change from an already full boost could not be seen.
        zrCar* car = MakeCar(u"Swift", at, withDriver);
        if (car && car->GetBoost()) car->GetBoost()->amount = 0.0f;
        return car;
    }

    Journal journal;
    LogCapture log{3};
};

// ---- the cache --------------------------------------------------------------------------------------

TEST_F(EntityNodesTest, TheCacheHoldsEachEntityOnceNewestLastAndForgetsWhatIsGone) {
    auto* a = Add(new TestThing);
    auto* b = Add(new TestThing);
    auto* c = Add(new TestThing);
    Recorder* first = AddRecorder("first", {a->GetId(), b->GetId()});
    // It answers one new entity and one that the cache already holds, which separates moving an id
    // to the end from merely ignoring a repeat.
    Recorder* second = AddRecorder("second", {c->GetId(), a->GetId()});
    Recorder* out = AddRecorder("out");
    auto* cache = Add(new zrEntityCache);
    cache->targets = {out->GetId()};
    Trigger(cache, first->GetId());
    Trigger(cache, first->GetId());
    EXPECT_EQ(Ask(cache), (TriggerTargets{a->GetId(), b->GetId()})) << "fired twice by one node: each id once";
    // From a, b the answer c, a is taken in order: c is appended to give a, b, c, then a leaves
    // its old place and is appended again, giving b, c, a.
    Trigger(cache, second->GetId());
    EXPECT_EQ(Ask(cache), (TriggerTargets{b->GetId(), c->GetId(), a->GetId()})) << "a again moves to the end";
    // The cache fires its targets once for each trigger, even for the second one that brought no
    // new entity, and names itself as the sender instead of passing the recorder on.
    EXPECT_EQ(journal, (Journal{"out trigger " + std::to_string(cache->GetId()),
                                "out trigger " + std::to_string(cache->GetId()),
                                "out trigger " + std::to_string(cache->GetId())}));
    // A destroyed entity is no longer answered (nor kept).
    game.registry.Destroy(c);
    game.registry.FlushDeletions();
    EXPECT_EQ(Ask(cache), (TriggerTargets{b->GetId(), a->GetId()}));
    // Asking also prunes the stored list: of the three ids b, c, a, the one of the destroyed
    // entity is dropped from the field itself and not just left out of the answer.
    EXPECT_EQ(cache->cachedIds.size(), 2u);
    // Reset empties it; disabled it takes nothing.
    uint8_t byte = 0;
    cache->HandleMessage(msg::zrTriggerReset.Hash(), &byte, 1, 0);
    EXPECT_TRUE(Ask(cache).empty());
    cache->enabled = 0;
    journal.clear();
    // The reset left the list empty, so an id taken while disabled would show in the next answer,
    // and a trigger passed on would show in the cleared journal.
    Trigger(cache, first->GetId());
    EXPECT_TRUE(Ask(cache).empty());
    EXPECT_TRUE(journal.empty());
}

TEST_F(EntityNodesTest, TheCachesDumpHoldsNoIds) {
    auto* a = Add(new TestThing);
    Recorder* from = AddRecorder("from", {a->GetId()});
    auto* cache = Add(new zrEntityCache);
    // This cache is never triggered, so its dump is what an empty one looks like.
    auto* fresh = Add(new zrEntityCache);
    Trigger(cache, from->GetId());
    // Without this check the comparison below could pass simply because the first cache had never
    // taken anything in.
    ASSERT_EQ(Ask(cache).size(), 1u);
    EXPECT_EQ(DumpOf(game.registry, {cache->GetId()}), DumpOf(game.registry, {fresh->GetId()}));
    // Reading into a second registry gives a separate object, so the empty list checked below
    // comes from the dump and not from the cache still alive in the first registry.
    CountingEntityRegistry other;
    auto* read = ReadOne<zrEntityCache>(other, DumpOf(game.registry, {cache->GetId()}));
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->cachedIds.empty());
}

// ---- destroy ----------------------------------------------------------------------------------------

TEST_F(EntityNodesTest, DestroyRemovesTheEntitiesOfItsTargetsAndNeverFires) {
    auto* a = Add(new TestThing);
    auto* b = Add(new TestThing);
    auto* keep = Add(new TestThing);
    // The id in the middle belongs to no entity. It has to be skipped without ending the loop, or
    // b after it would survive.
    Recorder* holder = AddRecorder("holder", {a->GetId(), 99999, b->GetId()});
    // The ids are copied now because a and b must not be touched once they are destroyed; from
    // there on only the registry is asked about them.
    const int32_t ida = a->GetId(), idb = b->GetId();
    auto* none = Add(new zrDestroyEntity);
    // The sender answers a and b, yet they stay: this node does not fall back on its sender when
    // its own list is empty, unlike the hurt, give and modify-ped nodes.
    Trigger(none, holder->GetId());
    EXPECT_TRUE(Alive(ida) && Alive(idb)) << "no targets: nothing is destroyed";
    auto* destroy = Add(new zrDestroyEntity);
    destroy->targets = {holder->GetId()};
    destroy->enabled = 0;
    Trigger(destroy, holder->GetId());
    game.registry.FlushDeletions();
    EXPECT_TRUE(Alive(ida) && Alive(idb)) << "disabled";
    destroy->enabled = 1;
    // The same node, targets and sender as in the disabled run, so the switch alone accounts for
    // the different outcome.
    Trigger(destroy, holder->GetId());
    game.registry.FlushDeletions();
    EXPECT_FALSE(Alive(ida));
    EXPECT_FALSE(Alive(idb));
    EXPECT_TRUE(Alive(keep->GetId()));
    EXPECT_TRUE(journal.empty()) << "its targets are asked, never triggered";
}

TEST_F(EntityNodesTest, DestroyReplicatesItsTriggerOnAServer) {
    TestGame server;
    server.context.server = true;
    TestServices services;
    SetMissionServices(&services);
    auto* destroy = Add(new zrDestroyEntity);
    // The node stays in the fixture's registry but takes its context from the server game, so the
    // flags changed below decide whether it replicates.
    destroy->SetGame(server.game.get());
    Trigger(destroy, 77);
    // The message is addressed to the node's own id and carries the original sender, so it repeats
    // the trigger the node has just received.
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].destination, destroy->GetId());
    EXPECT_EQ(services.sent[0].message, msg::zrTriggerMessage.Hash());
    EXPECT_EQ(services.sent[0].sender, 77);
    // Not while a replay plays back, nor in single player.
    server.context.replayPlaying = true;
    // The two conditions are tried one at a time: first a server with a replay running, then no
    // replay but no server either. The count staying at 1 shows that neither alone is enough to
    // send.
    Trigger(destroy, 77);
    server.context.replayPlaying = false;
    server.context.server = false;
    Trigger(destroy, 77);
    EXPECT_EQ(services.sent.size(), 1u);
    // The node still refers to the server game, a local that ends with this body and so before the
    // fixture's destructor runs. The entities therefore have to go here.
    DestroyAll(game.registry);
    game.registry.FlushDeletions();
}

TEST_F(EntityNodesTest, DestroyingAHumanDriversPlayerLeavesTheDriverWithoutAVehicle) {
    auto* vehicle = Add(new InputCounter);
    auto* player = Add(new zrPlayer);
    player->currentVehicle = vehicle->GetId();
    player->vehicleIds = {vehicle->GetId()};
    auto* human = Add(new zrHumanDriver(&game));
    human->Setup(player, nullptr);
    const int32_t playerId = player->GetId();
    float dt = 1.0f / 75.0f;
    // One frame as the driver sees it: the input message first, then the update. Both carry the
    // frame time by address.
    auto inputStep = [&] {
        human->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
        human->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    };
    inputStep();
    // This first count proves that the chain from driver through player to vehicle works. Without
    // it, the unchanged count at the end would prove nothing.
    EXPECT_EQ(vehicle->inputs, 1);
    // The human-driver node stands for the local player.
    Recorder* driverNode = AddRecorder("human driver", {playerId});
    auto* destroy = Add(new zrDestroyEntity);
    destroy->targets = {driverNode->GetId()};
    // The node asks the recorder, gets the player's id and destroys the player itself. The driver
    // is not told; it finds out through its handle.
    Trigger(destroy);
    game.registry.FlushDeletions();
    EXPECT_FALSE(Alive(playerId));
    // The handle looks its entity up by id: it turns into null once the player has gone, while the
    // id it was set to stays readable.
    EXPECT_EQ(static_cast<zrPlayer*>(human->player), nullptr);
    EXPECT_EQ(human->player.GetId(), playerId) << "the driver still knows whom it drove for";
    EXPECT_EQ(human->GetVehicle(), nullptr);
    for (int32_t i = 0; i < 3; ++i)
        inputStep();
    EXPECT_EQ(vehicle->inputs, 1) << "later input steps send nothing";
}

// ---- hurt -------------------------------------------------------------------------------------------

TEST_F(EntityNodesTest, HurtSendsOneForcedDamageRecordToTheSubjectsEntities) {
    auto* a = Add(new DamageTaker);
    auto* b = Add(new DamageTaker);
    auto* attacker1 = Add(new TestThing);
    auto* attacker2 = Add(new TestThing);
    // The unknown id between the two takers must be passed over, or b would never be hit.
    Recorder* subject = AddRecorder("subject", {a->GetId(), 99999, b->GetId()});
    Recorder* source = AddRecorder("source", {attacker1->GetId(), attacker2->GetId()});
    Recorder* out = AddRecorder("out");
    auto* hurt = Add(new zrHurtEntity);
    hurt->subjectNodes = {subject->GetId()};
    hurt->damageType = kHurtBullet;
    hurt->damage = 12.5f;
    hurt->targets = {out->GetId()};
    // The sender 4321 must not show up anywhere in the results: with subject nodes set it is not
    // asked for entities, and it is not taken for the attacker either.
    Trigger(hurt, 4321);
    ASSERT_EQ(a->hits.size(), 1u);
    ASSERT_EQ(b->hits.size(), 1u);
    // Both takers were hit by one trigger. The first wrote destroyed = 1 into its record, so a 0
    // in the second one's copy shows that the answer did not travel on to the next receiver.
    for (const zrDamageMessage& d : {a->hits[0], b->hits[0]}) {
        EXPECT_EQ(d.source, 0) << "no source node: attacker 0";
        EXPECT_EQ(d.geometry, nullptr);
        EXPECT_EQ(d.amount, 12.5f);
        EXPECT_EQ(d.kind, kHurtBullet) << "passed as written";
        EXPECT_EQ(d.forced, 1);
        EXPECT_EQ(d.destroyed, 0) << "each receiver gets the record as built";
    }
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(hurt->GetId())});
    // The source node's last entity is the attacker.
    hurt->sourceNode = source->GetId();
    Trigger(hurt);
    // The source answers attacker1 and then attacker2, and the last one is used. The second
    // trigger added a second hit, hence back().
    EXPECT_EQ(a->hits.back().source, attacker2->GetId());
}

TEST_F(EntityNodesTest, HurtWithoutSubjectsHurtsTheSendersEntitiesAndACarScalesItsDamage) {
    zrCar* car = Car(Vector3(0, 0, 0));
    ASSERT_NE(car, nullptr);
    auto* taker = Add(new DamageTaker);
    Recorder* sender = AddRecorder("sender", {car->GetId(), taker->GetId()});
    auto* hurt = Add(new zrHurtEntity);
    // Far more than a car can take, whatever factor its damage table applies, so the car is
    // certain to be wrecked by this one hit.
    hurt->damage = 1.0e6f;
    hurt->damageType = kHurtExplosion;
    auto* listener = Add(new KillListener);
    zrEntityIdMessage add;
    add.id = listener->GetId();
    // The car learns of its listener by message and by id, so the listener needs its id from Add
    // first. It has to be registered before the trigger to see the kill.
    car->HandleMessage(msg::zrAddEntityListener.Hash(), &add, sizeof(add), 0);
    Trigger(hurt, sender->GetId());
    EXPECT_EQ(taker->hits.size(), 1u);
    EXPECT_LE(car->GetHitPoints(), 0.1f) << "a car keeps a tenth of a point until it is wrecked";
    EXPECT_EQ(listener->count, 1);
    // The node has no source, so the attacker it sends is 0, and the car reports that same id as
    // the killer.
    EXPECT_EQ(listener->last.killer, 0);
    // A small amount of each kind: the car takes it as its own row scales it (a kind of 1 is a
    // collision to a car, scaled by its mass too), forced (no cap).
    struct Case {
        int32_t kind;
    } const kinds[] = {{kHurtFire}, {kHurtExplosion}, {kHurtBullet}, {kHurtHit}};
    for (const Case& k : kinds) {
        // A new car for each kind, so earlier damage does not add up. The places lie 100 apart
        // along z and start beyond the wrecked car at the origin: kind 1, for example, is put at z
        // = 200.
        zrCar* fresh = Car(Vector3(0, 0, 100.0f * static_cast<float>(k.kind + 1)), false);
        ASSERT_NE(fresh, nullptr);
        // The hurt node has no subject list, so the holder is passed as the sender and its answer
        // picks the car of this round.
        Recorder* holder = AddRecorder("holder", {fresh->GetId()});
        hurt->damage = 40.0f;
        hurt->damageType = k.kind;
        const float before = fresh->GetHitPoints();
        Trigger(hurt, holder->GetId());
        float expected = ScaleDamage(40.0f, k.kind, kDamageClassCar);
        // For collisions the car weighs the damage by its own mass on top of the table: a mass of
        // 1000 gives a factor of 8, a mass of 2000 a factor of 4.
        if (k.kind == kDamageCollision) expected *= 1000.0f / fresh->GetDescription()->mass * 8.0f;
        // Compared with a tolerance because the loss is the difference of two floats and carries
        // their rounding.
        EXPECT_NEAR(before - fresh->GetHitPoints(), expected, 1e-3f) << "kind " << k.kind;
    }
}

TEST_F(EntityNodesTest, AHurtRecordReadsAndSavesItsFieldsAndADamageThatIsNoNumberReadsAsZero) {
    // Builds the record byte by byte in the order the node reads it, with the damage as the one
    // variable. Any field added to the node or moved must be matched here.
    const auto record = [](float damage) {
        return RawDump("zrHurtEntity", 50, [damage](DumpWriter& w) {
            w.WriteInt(0);            // subject nodes
            w.WriteReference(0);      // source node
            w.WriteInt(kHurtHit);     // damage type
            w.WriteFloat(damage);     // damage
            WriteEmptyBaseBlock(w);
        });
    };
    CountingEntityRegistry registry;
    auto* read = ReadOne<zrHurtEntity>(registry, record(250.0f));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->damageType, kHurtHit);
    EXPECT_EQ(read->damage, 250.0f);
    ExpectSameAfterReadAndSave(record(250.0f));
    // Neither value may reach the damage field, since an amount that is not finite would spoil the
    // hit points of whatever it is sent to. Both are replaced by 0 and logged.
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        // The log is emptied for each value so that the line found below belongs to this read. It
        // names the class and the node's id, by which the record can be found.
        log.Clear();
        auto* node = ReadOne<zrHurtEntity>(registry, record(bad));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->damage, 0.0f);
        EXPECT_TRUE(log.Contains("zrHurtEntity " + std::to_string(node->GetId()))) << ::testing::PrintToString(log.Lines());
    }
}

// ---- give -------------------------------------------------------------------------------------------

TEST_F(EntityNodesTest, GiveWithoutSubjectsFillsTheTriggeringNodesCarsAndFiresAsThatNode) {
    zrCar* first = Car(Vector3(0, 0, 0));
    zrCar* second = Car(Vector3(0, 0, 100));
    ASSERT_TRUE(first && second);
    auto* thing = Add(new TestThing);
    // The entity between the two cars is no car. It has to be passed over without stopping the
    // loop, or the second car would get nothing.
    Recorder* sender = AddRecorder("cars", {first->GetId(), thing->GetId(), second->GetId()});
    Recorder* out = AddRecorder("out");
    auto* give = Add(new zrGiveItem);
    give->item = kItemBoost;
    give->targets = {out->GetId()};
    Trigger(give, sender->GetId());
    EXPECT_EQ(first->GetBoost()->amount, 1.0f);
    EXPECT_EQ(second->GetBoost()->amount, 1.0f);
    // The entry holds the sender's id, not the give node's. A target without subjects of its own
    // asks whoever triggered it, and so arrives at the same cars.
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(sender->GetId())})
        << "the targets resolve the same subject";
    // With a subject list it fires as itself; last entity only gives to each answer's last.
    first->GetBoost()->amount = second->GetBoost()->amount = 0.0f;
    give->subjectNodes = {sender->GetId()};
    give->lastEntityOnly = 1;
    journal.clear();
    // The sender 555 exists nowhere and is not needed, as the subject list now decides. The list
    // answers first, thing, second, so only second is filled.
    Trigger(give, 555);
    EXPECT_EQ(first->GetBoost()->amount, 0.0f);
    EXPECT_EQ(second->GetBoost()->amount, 1.0f);
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(give->GetId())});
    // Disabled: nothing.
    give->enabled = 0;
    second->GetBoost()->amount = 0.0f;
    journal.clear();
    Trigger(give, 555);
    EXPECT_EQ(second->GetBoost()->amount, 0.0f);
    EXPECT_TRUE(journal.empty());
}

TEST_F(EntityNodesTest, GiveItemsNothingAndNoSpecialTakeTheSpecialAndTheOthersChangeNothingButFire) {
    zrCar* car = Car(Vector3());
    ASSERT_NE(car, nullptr);
    Recorder* holder = AddRecorder("holder", {car->GetId()});
    Recorder* out = AddRecorder("out");
    auto* give = Add(new zrGiveItem);
    give->subjectNodes = {holder->GetId()};
    give->targets = {out->GetId()};
    // Lives on the stack while the car holds a pointer to it, which is why the car has to let go
    // of it at the end of the test.
    TestSpecial special;
    // The list runs past both ends on purpose: -1 and 14 are stored and fired with like the
    // others, but change nothing on the car.
    const int32_t items[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, -1, 14};
    for (int32_t item : items) {
        SCOPED_TRACE(item);
        // Set anew in each round, because items 0 and 1 take the special away and the next round
        // must start with it attached.
        car->SetSpecial(&special);
        car->GetBoost()->amount = 0.25f;
        journal.clear();
        give->item = item;
        Trigger(give);
        const bool takesSpecial = item == 0 || item == 1;
        EXPECT_EQ(car->GetSpecial(), takesSpecial ? nullptr : &special);
        EXPECT_EQ(special.car, takesSpecial ? nullptr : car);
        // Starting at 0.25 shows both outcomes: item 3 fills the boost to 1.0, while the other
        // items neither fill nor empty it.
        EXPECT_EQ(car->GetBoost()->amount, item == 3 ? 1.0f : 0.25f);
        EXPECT_EQ(journal.size(), 1u) << "it fires whatever the item";
    }
    // The car must not keep a pointer to the local special after this body ends, since the car
    // itself is destroyed later, by the fixture.
    car->SetSpecial(nullptr);
}

TEST_F(EntityNodesTest, GiveAnswersWhatItsSubjectNodesAnswer) {
    Recorder* a = AddRecorder("a", {11, 12});
    Recorder* b = AddRecorder("b", {13});
    auto* give = Add(new zrGiveItem);
    EXPECT_TRUE(Ask(give).empty());
    // The answers are joined in the order of the subject list, and the id without a node adds
    // nothing. The numbers 11 to 13 belong to no entity either: the node passes answers on without
    // looking them up.
    give->subjectNodes = {a->GetId(), b->GetId(), 99999};
    EXPECT_EQ(Ask(give), (TriggerTargets{11, 12, 13}));
    // A give node that names itself is stopped by the chain guard.
    give->subjectNodes = {give->GetId()};
    // Answering means asking its subject, which is itself, so the question goes round until the
    // depth limit ends it. The result is an empty list and a line in the log.
    EXPECT_TRUE(Ask(give).empty());
    EXPECT_TRUE(log.Contains("deeper than"));
}

TEST_F(EntityNodesTest, SavingAGiveNodeWritesItsItemAsItIsAndLeavesTheNodeAlone) {
    auto* give = Add(new zrGiveItem);
    give->item = 14;
    give->lastEntityOnly = 1;
    const std::vector<uint8_t> bytes = DumpOf(game.registry, {give->GetId()});
    // Saving must not adjust the field in memory, even for an item that has no effect when given.
    EXPECT_EQ(give->item, 14);
    const std::vector<uint8_t> expected = RawDump("zrGiveItem", 50, [](DumpWriter& w) {
        w.WriteInt(0);   // subject nodes
        w.WriteInt(14);  // item
        w.WriteByte(1);  // last entity only
        WriteEmptyBaseBlock(w);
    });
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(DumpOf(game.registry, {give->GetId()}), bytes) << "a second save writes the same";
}

// ---- control ----------------------------------------------------------------------------------------

TEST_F(EntityNodesTest, ControlWithItsDefaultChangesNothingOnTheCarButPointsTheDriverAndFires) {
    zrCar* car = Car(Vector3());
    ASSERT_NE(car, nullptr);
    zrDriver* driver = car->GetDriver();
    ASSERT_NE(driver, nullptr);
    auto* target = Add(new TestThing);
    auto* other = Add(new TestThing);
    Recorder* holder = AddRecorder("holder", {car->GetId()});
    // It answers two entities, and the driver is to be pointed at the last of them, target.
    Recorder* targetNode = AddRecorder("target", {other->GetId(), target->GetId()});
    Recorder* out = AddRecorder("out");
    auto* control = Add(new zrControlItem);
    EXPECT_EQ(control->control, kControlWeapon);
    EXPECT_EQ(control->state, 1);
    control->driverTargetNode = targetNode->GetId();
    control->targets = {out->GetId()};
    // A full boost makes the later check meaningful: if the node did switch it on, it would become
    // active, whereas an empty one might stay off for lack of boost.
    car->GetBoost()->amount = 1.0f;
    Trigger(control, holder->GetId());
    // The driver is pointed at the target whichever control is chosen, and both the current and
    // the last target are overwritten.
    EXPECT_EQ(driver->targetId, target->GetId());
    EXPECT_EQ(driver->lastTargetId, target->GetId());
    EXPECT_FALSE(car->GetBoost()->IsActive());
    EXPECT_EQ(car->GetHornAddOn()->on, 0);
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(holder->GetId())}) << "as the incoming sender";
    // An empty answer leaves the driver's targets; "Special" changes nothing either.
    targetNode->entities.clear();
    control->control = kControlSpecial;
    // With no entity in the answer there is nothing to point at, so the earlier target stays
    // instead of being reset to 0.
    Trigger(control, holder->GetId());
    EXPECT_EQ(driver->targetId, target->GetId());
    EXPECT_FALSE(car->GetBoost()->IsActive());
    // A car without a driver is still switched.
    zrCar* lone = Car(Vector3(0, 0, 100), false);
    ASSERT_NE(lone, nullptr);
    lone->GetBoost()->amount = 1.0f;
    holder->entities = {lone->GetId()};
    control->control = kControlBoost;
    // The driver target node is still set but the car has no driver, so that part is skipped while
    // the boost is still switched; state is 1, meaning start, from the defaults.
    Trigger(control, holder->GetId());
    EXPECT_TRUE(lone->GetBoost()->IsActive());
}

TEST_F(EntityNodesTest, ControlSwitchesTheBoostAndTheHornAndPoliceLightsSwitchOnlyOnStart) {
    zrCar* car = Car(Vector3());
    ASSERT_NE(car, nullptr);
    // A local copy, so the shared demo description stays as it was. The police car is built from
    // its address, and is therefore destroyed at the end of this body before the copy goes.
    CarDescription cop = *car->GetDescription();
    // Having cop lights is what makes the car carry a zrCarCop in its horn slot instead of a
    // zrCarHorn; the two checks below make sure of both.
    cop.copLights.resize(2);
    auto* police = new zrCar(&game, &cop, 0);
    zrCar::Spawn(police, Vector3(0, 0, 100), Quaternion::Identity, Vector3(), 0);
    ASSERT_NE(dynamic_cast<zrCarCop*>(police->GetHornAddOn()), nullptr);
    ASSERT_NE(dynamic_cast<zrCarHorn*>(car->GetHornAddOn()), nullptr);
    Recorder* holder = AddRecorder("holder", {car->GetId(), police->GetId()});
    auto* control = Add(new zrControlItem);
    control->subjectNodes = {holder->GetId()};
    car->GetBoost()->amount = 1.0f;
    // One row is a control and state to apply, followed by what is expected afterwards on the
    // plain car (boost, horn) and on the police car (lights).
    struct Step {
        int32_t control, state;
        bool boost;
        uint8_t horn, lights;
    } const steps[] = {
        {kControlBoost, 1, true, 0, 0},  {kControlBoost, 0, false, 0, 0}, {kControlHorn, 1, false, 1, 1},
        {kControlHorn, 1, false, 1, 0},  {kControlHorn, 0, false, 0, 0},  {kControlHorn, 1, false, 1, 1},
        {kControlHorn, 0, false, 0, 1},
    };
    // The state carries over from row to row. The horn follows start and stop directly; the lights
    // flip on each start and ignore stop. So start, start, stop, start, stop gives horn 1, 1, 0,
    // 1, 0 and lights 1, 0, 0, 1, 1.
    for (const Step& s : steps) {
        control->control = s.control;
        control->state = s.state;
        Trigger(control);
        EXPECT_EQ(car->GetBoost()->IsActive(), s.boost);
        EXPECT_EQ(car->GetHornAddOn()->on, s.horn);
        EXPECT_EQ(police->GetHornAddOn()->on, s.lights);
    }
    // Last entity only: the police car alone.
    control->lastEntityOnly = 1;
    control->control = kControlBoost;
    control->state = 1;
    // Filled just now because the rows above never looked at this car's boost; an empty one could
    // not become active.
    police->GetBoost()->amount = 1.0f;
    // The holder answers car and then police. The plain car still has its boost, so its staying
    // inactive comes from the flag and not from having nothing to use.
    Trigger(control);
    EXPECT_FALSE(car->GetBoost()->IsActive());
    EXPECT_TRUE(police->GetBoost()->IsActive());
    DestroyAll(game.registry);
    game.registry.FlushDeletions();
}

// ---- the records of give and control ----------------------------------------------------------------

TEST_F(EntityNodesTest, GiveAndControlRecordsOfVersions16And17ReadWithTheirDefaultsAndSaveEveryField) {
    struct Case {
        const char* name;
        int32_t version;
    } const cases[] = {{"zrGiveItem", 16}, {"zrGiveItem", 17}, {"zrControlItem", 16}, {"zrControlItem", 17}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.version));
        const bool give = std::string(c.name) == "zrGiveItem";
        // The "last entity only" byte entered these records with version 17; a version 16 record
        // goes straight from the node's own fields to the base block.
        const bool flag = c.version >= 17;
        // Writes the node's own fields and then the base block, with the flag byte between them on
        // request. The same lambda builds the input and, for version 17, the expected output.
        auto fields = [&](DumpWriter& w, bool withFlag) {
            w.WriteInt(0);  // subject nodes
            if (give) {
                w.WriteInt(9);  // item
            } else {
                w.WriteInt(3);        // control: Horn
                w.WriteInt(0);        // state: Stop
                w.WriteReference(0);  // driver target node
            }
            if (withFlag) w.WriteByte(1);
            w.WriteInt(1);  // editor box
            w.WriteInt(2);
            w.WriteInt(3);
            w.WriteInt(4);
            w.WriteInt(0);  // targets
        };
        CountingEntityRegistry registry;
        const std::vector<int32_t> roots =
            ReadDump(registry, RawDump(c.name, c.version, [&](DumpWriter& w) { fields(w, flag); }));
        ASSERT_EQ(roots.size(), 1u);
        auto* node = dynamic_cast<zrTrigger*>(registry.FindById(static_cast<uint32_t>(roots[0])));
        ASSERT_NE(node, nullptr);
        // The box is written as 1, 2, 3, 4. A reader that took the flag byte from a version 16
        // record, or missed it in a version 17 one, would be off by a byte and not find 4 here.
        EXPECT_EQ(node->editorBox.bottom, 4) << "the base block follows";
        if (auto* g = dynamic_cast<zrGiveItem*>(node)) {
            EXPECT_EQ(g->item, 9);
            EXPECT_EQ(g->lastEntityOnly, flag ? 1 : 0);
        } else {
            auto* k = dynamic_cast<zrControlItem*>(node);
            ASSERT_NE(k, nullptr);
            EXPECT_EQ(k->control, 3);
            EXPECT_EQ(k->state, 0);
            EXPECT_EQ(k->lastEntityOnly, flag ? 1 : 0);
        }
        auto expected = RawDump(c.name, 50, [&](DumpWriter& w) {
            // Saved at 50 the flag is always written (as read, or its default).
            if (flag) {
                fields(w, true);
                return;
            }
            // For a version 16 input the output has the same fields with the flag byte put in as
            // 0, its default, ahead of the unchanged box and target count.
            w.WriteInt(0);
            if (give) {
                w.WriteInt(9);
            } else {
                w.WriteInt(3);
                w.WriteInt(0);
                w.WriteReference(0);
            }
            w.WriteByte(0);
            for (int32_t v : {1, 2, 3, 4, 0})
                w.WriteInt(v);
        });
        EXPECT_EQ(DumpOf(registry, roots, 50), expected);
    }
}

// ---- modify-ped -------------------------------------------------------------------------------------

class ModifyPedTest : public EntityNodesTest {
protected:
    ModifyPedTest() {
        // An animation under the folder of the first pedestrian type, none under the other's.
        dir.Write("Pedestrians/Cop/Wave.ZRA", "");
        // Two keys of half a second, each with a single pose for the single bone named below; the
        // number of keys is checked again later, through the kept animation.
        std::vector<AnimationKey> keys(2);
        for (AnimationKey& k : keys) {
            k.duration = 0.5f;
            k.poses.resize(1);
        }
        const std::vector<uint8_t> bytes = EncodeAnimation({u"Hips"}, keys);
        dir.Write("Pedestrians/Cop/Wave.ZRA", std::string(bytes.begin(), bytes.end()));
        // Whatever was mounted before is removed first, so a name resolves in the temporary folder
        // or not at all.
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    }
    // Runs before this class's members are destroyed. The nodes go first because they refer to
    // host, and the file system is unmounted before dir goes; the base destructor then finds
    // nothing left to clear.
    ~ModifyPedTest() override {
        DestroyAll(game.registry);
        game.registry.FlushDeletions();
        Files().UnmountAll();
    }

    // The node is registered in the fixture's game like the other entities but loads through host,
    // which is the game that keeps its animations.
    zrModifyPed* Node(std::vector<int32_t> subjects) {
        auto* node = Add(new zrModifyPed);
        node->subjectNodes = std::move(subjects);
        node->SetGame(host.game.get());
        return node;
    }

    TempDir dir;
    TestGame host;
};

TEST_F(ModifyPedTest, ItScriptsTheLivingPedestriansWithOneAnimationForAllAndListsEachOnce) {
    auto* cop = Add(new TestPedestrian(u"Cop", 50.0f));
    auto* dead = Add(new TestPedestrian(u"Cop", 0.0f));
    auto* other = Add(new TestPedestrian(u"Walker", 20.0f));
    auto* thing = Add(new TestThing);
    auto* target = Add(new TestThing);
    // The answer mixes the cases: a dead pedestrian and an entity that is no pedestrian stand
    // between the two that are to be scripted.
    Recorder* peds = AddRecorder("peds", {cop->GetId(), dead->GetId(), thing->GetId(), other->GetId()});
    Recorder* targetNode = AddRecorder("target", {thing->GetId(), target->GetId()});
    Recorder* out = AddRecorder("out");
    zrModifyPed* node = Node({peds->GetId()});
    node->setMode = 1;
    node->mode = kPedRun;
    node->setAnimation = 1;
    // Spelled in lower case while the file is Wave.ZRA, so the lookup has to ignore case.
    node->animationName = u"wave.zra";
    node->hp = 30.0f;
    node->maxHp = 40.0f;
    node->pedPriority = 0.7f;
    node->targetNode = targetNode->GetId();
    node->targets = {out->GetId()};
    Trigger(node, 4321);
    // Asking host for the full path gives back the object it already keeps, so comparing pointers
    // shows that the node did not load a copy of its own.
    const Animation* wave = host.game->KeepAnimation(u"Pedestrians\\Cop\\Wave.ZRA");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(node->loadedAnimation, wave);
    for (TestPedestrian* p : {cop, other}) {
        SCOPED_TRACE(ToUtf8(p->folder));
        // There is no file under the Walker folder. The second pedestrian still gets the
        // animation, because it was loaded once from the folder of the first living one, Cop, and
        // then used for both.
        EXPECT_EQ(p->attached, std::vector<const Animation*>{wave}) << "loaded once, for every type";
        EXPECT_EQ(p->priority, 0.7f);
        ASSERT_EQ(p->scripts.size(), 1u);
        const zrPedScript& s = p->scripts[0];
        EXPECT_EQ(s.setMode, 1);
        EXPECT_EQ(s.mode, kPedRun);
        EXPECT_EQ(s.setAnimation, 1);
        EXPECT_EQ(s.animation, wave);
        // The test does not touch the switches for HP and maximum HP; on a new node both values
        // are passed on as set.
        EXPECT_EQ(s.setHealth, 1);
        EXPECT_EQ(s.health, 30.0f);
        EXPECT_EQ(s.setMaxHealth, 1);
        EXPECT_EQ(s.maxHealth, 40.0f);
        EXPECT_EQ(s.target, target->GetId());
    }
    EXPECT_TRUE(dead->scripts.empty() && dead->attached.empty()) << "0 hit points: passed over";
    EXPECT_EQ(dead->priority, 0.1f);
    // The node stands for the pedestrians it has scripted, so nodes fired by it can ask it for
    // them. Neither the dead one nor the other entity is in the list.
    EXPECT_EQ(Ask(node), (TriggerTargets{cop->GetId(), other->GetId()}));
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(node->GetId())});
    // Again: each pedestrian once in the list, the newest last; the gone dropped at firing.
    peds->entities = {other->GetId(), cop->GetId()};
    // From cop, other the new answer other, cop first moves other to the end, which changes
    // nothing, and then cop, which gives other, cop.
    Trigger(node);
    EXPECT_EQ(node->modifiedPeds, (std::vector<int32_t>{other->GetId(), cop->GetId()}));
    game.registry.Destroy(other);
    game.registry.FlushDeletions();
    peds->entities = {cop->GetId()};
    Trigger(node);
    EXPECT_EQ(node->modifiedPeds, (std::vector<int32_t>{cop->GetId()}));
    // The game keeps the animation after the node has gone: the skeletons still hold it.
    game.registry.Destroy(node);
    game.registry.FlushDeletions();
    // The node is gone and the path is spelled in other case, yet the same object comes back: its
    // lifetime hangs on the game and not on the node.
    EXPECT_EQ(host.game->KeepAnimation(u"PEDESTRIANS\\cop\\WAVE.ZRA"), wave);
    EXPECT_EQ(wave->KeyCount(), 2);
}

TEST_F(ModifyPedTest, WithoutPedestriansOfItsSubjectsItAsksTheSenderAndMissesNoAnimation) {
    auto* walker = Add(new TestPedestrian(u"Walker", 20.0f));
    Recorder* empty = AddRecorder("empty", {});
    Recorder* sender = AddRecorder("sender", {walker->GetId()});
    // The subject node exists but answers nothing. That counts as having no pedestrians, so the
    // sender is asked instead.
    zrModifyPed* node = Node({empty->GetId()});
    node->animationName = u"Wave.ZRA";
    node->setPriority = 0;  // the switch is not read: the priority is always written
    Trigger(node, sender->GetId());
    ASSERT_EQ(walker->scripts.size(), 1u);
    EXPECT_EQ(walker->scripts[0].target, 0);
    // The name is looked up under the folder of the pedestrian's own type, here Walker, and not
    // under Cop, where the file does exist. The script is sent all the same, with no animation.
    EXPECT_EQ(walker->scripts[0].animation, nullptr) << "no Walker\\Wave.ZRA";
    EXPECT_TRUE(walker->attached.empty());
    // This is the node's default priority; it replaced the 0.1 the pedestrian started with
    // although the switch is off.
    EXPECT_EQ(walker->priority, 0.35f);
    EXPECT_EQ(node->loadedAnimation, nullptr);
    // A node without a game loads nothing.
    auto* lone = Add(new zrModifyPed);
    lone->animationName = u"Wave.ZRA";
    auto* cop = Add(new TestPedestrian(u"Cop", 20.0f));
    // This pedestrian's folder does hold the file, so the missing animation comes from the node
    // having no game to load it with. The pedestrian is scripted even so.
    Trigger(lone, AddRecorder("cop", {cop->GetId()})->GetId());
    ASSERT_EQ(cop->scripts.size(), 1u);
    EXPECT_EQ(cop->scripts[0].animation, nullptr);
}

TEST_F(ModifyPedTest, AnimationAndFolderNamesThatLeaveTheFolderAreRefusedWithOneLine) {
    // The first and the last pair would lead back to the existing Cop\Wave.ZRA if the path were
    // followed, so the refusal depends on how the name is written and not on whether a file is
    // found. The others are a rooted name, a name with a drive and a folder that is just the
    // parent.
    struct Case {
        const char16_t* animation;
        const char16_t* folder;
    } const cases[] = {{u"..\\Cop\\Wave.ZRA", u"Cop"}, {u"\\Wave.ZRA", u"Cop"}, {u"C:Wave.ZRA", u"Cop"},
                       {u"Wave.ZRA", u".."},           {u"Wave.ZRA", u"Cop\\..\\Cop"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.animation) + " " + ToUtf8(c.folder));
        log.Clear();
        auto* p = Add(new TestPedestrian(c.folder, 20.0f));
        auto* q = Add(new TestPedestrian(c.folder, 20.0f));
        zrModifyPed* node = Node({AddRecorder("peds", {p->GetId(), q->GetId()})->GetId()});
        node->animationName = c.animation;
        Trigger(node);
        // Two triggers with two pedestrians each give four occasions to complain, while a single
        // line is allowed.
        Trigger(node);
        int32_t lines = 0;
        // Only lines naming this node's class and id are counted, so messages from other sources
        // do not disturb the result.
        for (const std::string& line : log.Lines())
            if (line.find("zrModifyPed " + std::to_string(node->GetId())) != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(node->loadedAnimation, nullptr);
        ASSERT_EQ(p->scripts.size(), 2u) << "still scripted";
        EXPECT_EQ(p->scripts[0].animation, nullptr);
        EXPECT_TRUE(p->attached.empty());
    }
}

TEST_F(EntityNodesTest, ModifyPedRecordsOfVersions11And12ReadWithTheirDefaultsAndSaveEveryField) {
    // The fields that both versions share, in the order they are read. The value switched off,
    // maximum HP, is written as well, since a switch does not leave its field out of the record.
    auto common = [](DumpWriter& w) {
        w.WriteByte(1);             // set mode
        w.WriteInt(kPedPray);       // mode
        w.WriteByte(1);             // set animation
        w.WriteString(u"Wave.ZRA"); // animation name
        w.WriteByte(1);             // set HP
        w.WriteFloat(60.0f);        // HP
        w.WriteByte(0);             // set max HP
        w.WriteFloat(80.0f);        // max HP
        w.WriteReference(0);        // target node
        w.WriteInt(0);              // subject nodes
    };
    for (int32_t version : {11, 12}) {
        SCOPED_TRACE(version);
        CountingEntityRegistry registry;
        const std::vector<int32_t> roots = ReadDump(registry, RawDump("zrModifyPed", version, [&](DumpWriter& w) {
                                                         common(w);
                                                         // Version 12 added the priority switch and its value
                                                         // between the shared fields and the base block. A
                                                         // version 11 record must be read without them, or
                                                         // the base block would be read from the wrong place.
                                                         if (version >= 12) {
                                                             w.WriteByte(1);
                                                             w.WriteFloat(0.9f);
                                                         }
                                                         WriteEmptyBaseBlock(w);
                                                     }));
        ASSERT_EQ(roots.size(), 1u);
        auto* node = dynamic_cast<zrModifyPed*>(registry.FindById(static_cast<uint32_t>(roots[0])));
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->mode, kPedPray);
        EXPECT_EQ(node->animationName, u"Wave.ZRA");
        EXPECT_EQ(node->hp, 60.0f);
        EXPECT_EQ(node->setMaxHp, 0);
        EXPECT_EQ(node->maxHp, 80.0f);
        EXPECT_EQ(node->setPriority, version >= 12 ? 1 : 0);
        // 0.9 is what the newer record holds; the older one leaves the node at its default of 0.35
        // with the switch off.
        EXPECT_EQ(node->pedPriority, version >= 12 ? 0.9f : 0.35f);
        // Saving writes the two priority fields whichever version was read, so the output of the
        // older record is longer than its input.
        EXPECT_EQ(DumpOf(registry, roots, 50), RawDump("zrModifyPed", 50, [&](DumpWriter& w) {
                      common(w);
                      w.WriteByte(version >= 12 ? 1 : 0);
                      w.WriteFloat(version >= 12 ? 0.9f : 0.35f);
                      WriteEmptyBaseBlock(w);
                  }));
    }
}

// ---- modify-character and the registry --------------------------------------------------------------

TEST_F(EntityNodesTest, ModifyCharacterDoesNothingAndTheGameReadsItAsTheEditorWritesIt) {
    Recorder* out = AddRecorder("out");
    auto* node = Add(new zrModifyCharacter);
    node->targets = {out->GetId()};
    // The node accepts the message, so the result is 1, but its target is not triggered and the
    // journal stays empty.
    EXPECT_EQ(Trigger(node, 3), 1) << "it handles the trigger";
    EXPECT_TRUE(journal.empty());
    for (const char* name : {"zrEntityCache", "zrDestroyEntity", "zrHurtEntity", "zrGiveItem", "zrControlItem",
                             "zrModifyPed", "zrModifyCharacter"}) {
        // Looked up by the hash of the class name, as a dump names its classes; a class that was
        // never registered would give null here.
        NodeFactory* factory = NodeClassRegistry::FindFactory(IdentifierHash(name));
        ASSERT_NE(factory, nullptr) << name;
        // The entity is never put into a registry, so the pointer owns it and deletes it at the
        // end of the round.
        std::unique_ptr<Entity> made(factory->Create());
        ASSERT_NE(made, nullptr);
        // Comparing the name of the finished object catches a factory that is registered under the
        // name of another class.
        EXPECT_EQ(ToUtf8(made->GetTypeName()), name);
    }
}

}  // namespace
}  // namespace zr::test
