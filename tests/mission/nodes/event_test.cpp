// The event and outcome nodes: comparing sets, waiting for kills, watching car speeds, ending the
// game.
#include <gtest/gtest.h>

#include "mission/nodes/event_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "vehicles/vehicle_messages.h"
#include "world/world_car.h"

namespace zr::test {
namespace {

// A car as the speed watch sees it: class "zrCar", a velocity, and listeners.
class zrCar : public Entity, public WorldCar {
    ZR_ENTITY_ROOT_CLASS(zrCar)
public:
    // The event node subscribes by message and not by a call, so the handler has to be registered
    // before a node is pointed at the car.
    zrCar() { ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddListener); }
    Vector3 GetPosition() const override { return Vector3(); }
    // The one answer the speed watch tests depend on. They set the field directly, and no physics
    // is involved.
    Vector3 GetLinearVelocity() const override { return velocity; }
    void RequestRespawn() override {}
    PhysicsObject* GetWheelGeometry(int32_t) const override { return nullptr; }
    // The payload is a single listener id, copied out at once. Nothing filters duplicates, so an
    // id added twice would hear of each kill twice.
    void OnAddListener(void* p) { listeners.push_back(*static_cast<int32_t*>(p)); }
    // Sends zrEntityKilled to every listener.
    void Kill(EntityRegistry& registry, int32_t killer) {
        // The order is part of the message: killer first, victim second. An event node answers
        // with one or the other depending on referToKiller.
        int32_t payload[2] = {killer, GetId()};
        // The list is not emptied, so the same car can be killed again and its listeners hear of
        // it again.
        for (int32_t id : listeners)
            registry.SendById(static_cast<uint32_t>(id), msg::zrEntityKilled.Hash(), payload, sizeof(payload),
                              0);
    }
    Vector3 velocity;
    std::vector<int32_t> listeners;
};

// Moves like a car but is none.
class FastThing : public zrCar {
    // Answers a class name of its own while still deriving from zrCar, so a test by C++ type alone
    // would take it for a car.
    ZR_ENTITY_CLASS(FastThing, zrCar)
};

class EventTest : public NodeFixture {
protected:
    // Which list a compare node fires: "targets", "else" or "none".
    std::string Compare(int32_t op, const TriggerTargets& first, const TriggerTargets& second,
                        const TriggerTargets& sender) {
        // A new node and new recorders for each call, so no link or set from an earlier case
        // remains.
        auto* compare = Add(new zrCompareTrigger);
        compare->compareOp = op;
        Recorder* yes = AddRecorder("yes");
        Recorder* no = AddRecorder("no");
        compare->targets = {yes->GetId()};
        compare->elseTargets = {no->GetId()};
        Recorder* a = AddRecorder("first");
        Recorder* b = AddRecorder("second");
        Recorder* s = AddRecorder("sender");
        // A recorder's entities are what it answers when asked for its targets, so these three
        // lines fix the sets the node will compare.
        a->entities = first;
        b->entities = second;
        s->entities = sender;
        compare->firstNodes = {a->GetId()};
        compare->secondNodes = {b->GetId()};
        // The cases share one fixture, so entries of earlier ones have to go before the trigger is
        // judged.
        journal.clear();
        Trigger(compare, s->GetId());
        if (journal.empty()) return "none";
        // At most one of the two lists may fire, so a second entry is a failure even if the first
        // is the expected one.
        EXPECT_EQ(journal.size(), 1u);
        // An entry starts with the recorder's name, so \"yes trigger 12\" is cut at the first
        // blank to \"yes\" and reported as \"targets\".
        return journal[0].substr(0, journal[0].find(' ')) == "yes" ? "targets" : "else";
    }
};

TEST_F(EventTest, CompareNodes) {
    struct Case {
        const char* what;
        int32_t op;
        TriggerTargets first, second, sender;
        const char* fires;
    };
    // Operator 0 asks whether the sets share an id, not whether they are equal: {1, 2} and {2, 3}
    // share 2 and fire the targets. Operator 1 is the reverse. The sender's set counts only when
    // the first set is empty, and if that is empty too nothing is shared, so 0 goes to the else
    // list and 1 to the targets.
    const Case cases[] = {
        {"== shared", 0, {1, 2}, {2, 3}, {}, "targets"},
        {"== none shared", 0, {1}, {2, 3}, {}, "else"},
        {"== empty first set", 0, {}, {1}, {}, "else"},
        {"== duplicates", 0, {7, 7}, {7, 7, 7}, {}, "targets"},
        {"== the sender stands in for an empty first set", 0, {}, {4}, {4}, "targets"},
        {"!= none shared", 1, {1}, {2}, {}, "targets"},
        {"!= shared", 1, {1, 2}, {2}, {}, "else"},
        {"!= empty first set", 1, {}, {1}, {}, "targets"},
        {"an unknown operator fires nothing", 4, {1}, {1}, {}, "none"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Compare(c.op, c.first, c.second, c.sender), c.fires) << c.what;
    EXPECT_EQ(zrCompareTrigger::CompareOpName(1), u"!=");
    // Names and parsing fall back to == for what they do not know, whereas a node with an unknown
    // operator fires neither list.
    EXPECT_EQ(zrCompareTrigger::CompareOpName(3), u"==");
    EXPECT_EQ(zrCompareTrigger::ParseCompareOp(u"!="), 1);
    EXPECT_EQ(zrCompareTrigger::ParseCompareOp(u"<>"), 0);
}

TEST_F(EventTest, CompareDumpsBeforeVersionSixHaveNoElseList) {
    // Versions 5 and 6 lie on either side of the change that brought the else list. Version 50
    // also goes through the save below.
    for (int32_t version : {5, 6, 50}) {
        const std::vector<uint8_t> bytes = RawDump("zrCompareTrigger", version, [&](DumpWriter& w) {
            w.WriteInt(1);
            w.WriteInt(0);  // second nodes
            w.WriteInt(0);  // first nodes
            if (version >= 6) {
                // The else list holds one nested node, written in full with its class hash ahead
                // of its own fields. Version 5 goes straight on to the tail, and a reader
                // expecting the list there would misread what follows.
                w.WriteInt(1);
                w.WriteInt(1);
                w.WriteInt(IdentifierHash("zrDummyTrigger"));
                for (int i = 0; i < 5; ++i)
                    w.WriteInt(0);
            }
            for (int i = 0; i < 5; ++i)
                w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* compare = ReadOne<zrCompareTrigger>(r, bytes);
        ASSERT_NE(compare, nullptr) << version;
        EXPECT_EQ(compare->compareOp, 1);
        EXPECT_EQ(compare->elseTargets.size(), version >= 6 ? 1u : 0u);
        // Saving writes the present layout, so only bytes of that version can come back identical.
        if (version == 50) ExpectSameAfterReadAndSave(bytes);
    }
}

TEST_F(EventTest, KilledEventsWaitForOneOrAllKills) {
    for (int32_t waitForAll : {0, 1}) {
        SCOPED_TRACE(waitForAll);
        auto* event = Add(new zrEntityKilledEvent);
        event->waitForAll = waitForAll;
        Recorder* out = AddRecorder("out");
        event->targets = {out->GetId()};
        std::vector<zrCar*> cars;
        Recorder* spawner = AddRecorder("spawner");
        for (int i = 0; i < 3; ++i) {
            cars.push_back(Add(new zrCar));
            spawner->entities.push_back(cars.back()->GetId());
        }
        // The sender is not a car but a node that answers with three, so the event asks it for its
        // entities and subscribes to each of them.
        Trigger(event, spawner->GetId());
        EXPECT_EQ(event->watchedIds.size(), 3u);
        // The car holds the event's id exactly once, which is what makes the count of firings
        // below reliable.
        EXPECT_EQ(cars[2]->listeners, std::vector<int32_t>{event->GetId()});
        journal.clear();
        for (zrCar* car : cars)
            car->Kill(registry, 99);
        // Three kills fire three times when one is enough. When all are awaited, the first two are
        // only noted and the third fires.
        EXPECT_EQ(journal.size(), waitForAll ? 1u : 3u);
        // Both modes end with the last victim as the answer, not with the whole set that was
        // watched.
        EXPECT_EQ(Ask(event), TriggerTargets{cars[2]->GetId()});
    }
}

TEST_F(EventTest, KilledEventsListenToACarSenderAndReferToTheKiller) {
    auto* event = Add(new zrEntityKilledEvent);
    event->referToKiller = 1;
    SendByte(event, msg::zrTriggerDisable);
    // Here the sender is itself a car, so the event watches it directly and needs no node in
    // between.
    auto* car = Add(new zrCar);
    Recorder* out = AddRecorder("out");
    event->targets = {out->GetId()};
    // Disabled, it still listens, but ignores the kill.
    Trigger(event, car->GetId());
    EXPECT_EQ(event->watchedIds, std::vector<int32_t>{car->GetId()});
    car->Kill(registry, 77);
    EXPECT_TRUE(journal.empty());
    // The ignored kill leaves no trace either: the killer's id is not remembered for a later
    // query.
    EXPECT_TRUE(Ask(event).empty());
    SendByte(event, msg::zrTriggerEnable);
    // No new trigger is needed after enabling, because the subscription made while disabled is
    // still in place.
    car->Kill(registry, 77);
    EXPECT_EQ(journal.size(), 1u);
    EXPECT_EQ(Ask(event), TriggerTargets{77});
}

TEST_F(EventTest, SpeedWatchFiresOncePerListingForCarsOnly) {
    auto* watch = Add(new zrPlayerCarTrigger);
    watch->minSpeed = 100.0f;  // km/h: 277.78 units a second
    Recorder* out = AddRecorder("out");
    watch->targets = {out->GetId()};
    auto* car = Add(new zrCar);
    auto* notACar = Add(new FastThing);
    // Far above the limit, yet it must never fire, since it is no zrCar by name. It also stands
    // first in the list, so the watch has to go on to the next entity.
    notACar->velocity = Vector3(0, 0, -1000);
    Recorder* carNode = AddRecorder("car node");
    carNode->entities = {notACar->GetId(), car->GetId()};
    Trigger(watch, carNode->GetId());
    // The same node a second time: it is listed twice and not merged, which is why the car later
    // fires twice.
    Trigger(watch, carNode->GetId());
    EXPECT_EQ(watch->watchedNodes.size(), 2u);

    // The limit is 100 / 3.6 = 27.78 metres a second, at ten units to the metre. 277 and 278 lie
    // just below and just above it. The car moves along negative z, so the length of the velocity
    // has to be compared, not a signed component.
    car->velocity = Vector3(0, 0, -277.0f);
    Update(watch, 0.01f);
    EXPECT_TRUE(journal.empty());
    car->velocity = Vector3(0, 0, -278.0f);
    Update(watch, 0.01f);
    EXPECT_EQ(journal.size(), 2u);
    EXPECT_TRUE(watch->watchedNodes.empty());
    // The car is still fast enough, but firing has emptied the list, so a new trigger would be
    // needed.
    Update(watch, 0.01f);
    EXPECT_EQ(journal.size(), 2u);
    // Disabled, triggers are not taken.
    SendByte(watch, msg::zrTriggerDisable);
    Trigger(watch, carNode->GetId());
    EXPECT_TRUE(watch->watchedNodes.empty());
}

TEST_F(EventTest, SpeedWatchDumpsKeepTheBoxTwiceAndTheSpeedFromVersionFifty) {
    for (int32_t version : {49, 50}) {
        const std::vector<uint8_t> bytes = RawDump("zrPlayerCarTrigger", version, [&](DumpWriter& w) {
            // The two boxes differ on purpose, to show which of them the node keeps.
            const EditorBox first{1, 2, 3, 4};
            w.WriteBytes(&first, sizeof(first));
            // The speed lies between the two boxes, so reading it from an older dump would shift
            // the second box by four bytes.
            if (version >= 50) w.WriteFloat(88.0f);
            const EditorBox second{5, 6, 7, 8};
            w.WriteBytes(&second, sizeof(second));
            w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* watch = ReadOne<zrPlayerCarTrigger>(r, bytes);
        ASSERT_NE(watch, nullptr);
        // An older dump leaves the speed at 0.
        EXPECT_EQ(watch->minSpeed, version >= 50 ? 88.0f : 0.0f);
        EXPECT_EQ(watch->editorBox.left, 5);  // the second copy wins
        if (version == 50) {
            const std::vector<uint8_t> again = DumpOf(r, {watch->GetId()});
            ASSERT_EQ(again.size(), bytes.size());
            // Both copies are written from the one box.
            EXPECT_EQ(again[27], 5);
            // The first box starts at byte 27. The second follows 20 bytes later: 16 for the four
            // ints of the box and 4 for the speed. Both bytes held different values, 1 and 5, in
            // the dump that was read.
            EXPECT_EQ(again[27 + 20], 5);
        }
    }
}

TEST_F(EventTest, EndGameClosesTheSessionSetsTheFlagsAndPassesOn) {
    TestServices services;
    SetMissionServices(&services);
    TestGame tg;
    // Being the server decides about the network side: the sockets are closed and the trigger is
    // sent on. The second trigger below runs without it and leaves the count of closed sockets at
    // 1.
    tg.context.server = true;
    auto* end = Add(new zrEndGame);
    end->SetGame(tg.game.get());
    end->success = 1;
    end->silent = 0;
    end->menuFile = u"Menu\\Won.zrMenu";
    Recorder* out = AddRecorder("out");
    end->targets = {out->GetId()};
    SendByte(end, msg::zrTriggerDisable);  // does not test the flag

    Trigger(end, 4);
    EXPECT_EQ(services.socketsClosed, 1);
    EXPECT_EQ(services.sent.size(), 1u);  // replicated
    // The order counts as well as the content: with a menu file the page is created before the
    // flags are set. The number after pause follows success, 1 here and 0 in the last case below.
    EXPECT_EQ(services.calls,
              (std::vector<std::string>{"create Menu\\Won.zrMenu cursor", "end 0", "pause 1"}));
    // The sender's id 4 is handed on unchanged, not replaced by the node's own.
    EXPECT_EQ(journal, Journal{"out trigger 4"});

    services.calls.clear();
    // With no file there is no page to create. Instead the menus are switched, with an empty name,
    // and only after the flags.
    end->menuFile.clear();
    tg.context.server = false;
    Trigger(end, 5);
    EXPECT_EQ(services.socketsClosed, 1);
    EXPECT_EQ(services.calls, (std::vector<std::string>{"end 0", "pause 1", "switch "}));
    // Without a menu manager the flags go nowhere, and the trigger still passes on.
    services.withMenus = false;
    Trigger(end, 6);
    // One entry for each of the three triggers so far, whatever the services did.
    EXPECT_EQ(journal.size(), 3u);

    // Menus that take the screen back from an ended game show a page that shows (success) in its
    // place; a page that does not show (no success) is left to the game's menu as before.
    services.withMenus = true;
    services.returnsToMenus = true;
    struct Case {
        uint8_t success;
        std::vector<std::string> calls;
    };
    // With success the page is returned to first, and neither pause nor switch follows. Without it
    // the flags are set and the file is used for the switch.
    for (const Case& c : {Case{1, {"return Menu\\Won.zrMenu", "end 0"}},
                          Case{0, {"end 0", "pause 0", "switch Menu\\Won.zrMenu"}}}) {
        SCOPED_TRACE(static_cast<int>(c.success));
        services.calls.clear();
        end->success = c.success;
        end->menuFile = u"Menu\\Won.zrMenu";
        Trigger(end, 7);
        EXPECT_EQ(services.calls, c.calls);
    }
    EXPECT_EQ(journal.size(), 5u);
}

TEST_F(EventTest, EndGameAndKilledDumps) {
    // The menu file came with version 49, so 48 has to leave it empty and go straight on to the
    // tail.
    for (int32_t version : {48, 49, 50}) {
        const std::vector<uint8_t> bytes = RawDump("zrEndGame", version, [&](DumpWriter& w) {
            w.WriteByte(1);
            w.WriteByte(1);
            if (version >= 49) w.WriteString(u"Menu\\Lost.zrMenu");
            for (int i = 0; i < 5; ++i)
                w.WriteInt(0);
        });
        CountingEntityRegistry r;
        auto* end = ReadOne<zrEndGame>(r, bytes);
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(end->silent, 1);
        EXPECT_EQ(end->menuFile, version >= 49 ? u"Menu\\Lost.zrMenu" : u"");
        if (version == 50) ExpectSameAfterReadAndSave(bytes);
    }
    // Written from a live node instead of by hand. Both flags are set, so losing either would
    // change the bytes of the second save.
    auto* killed = Add(new zrEntityKilledEvent);
    killed->referToKiller = 1;
    killed->waitForAll = 1;
    ExpectSameAfterReadAndSave(DumpOf(registry, {killed->GetId()}));
}

}  // namespace
}  // namespace zr::test
