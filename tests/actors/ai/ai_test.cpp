// The AI controllers: the target choice (priorities, distances, nodes that stand for entities,
// line of sight through the world), the helicopter pilot's record, the creation nodes and their
// dumps, and when controllers go.
#include <gtest/gtest.h>

#include <cmath>

#include "actors/ai/ai_controllers.h"
#include "core/math/matrix.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "mission/nodes/actors/ai_nodes.h"
#include "mission/nodes/node_registry.h"
#include "tests/world/world_fixtures.h"
#include "vehicles/aircraft/chopper.h"
#include "world/objects/view_ray.h"

namespace zr::test {
namespace {

// An entity that answers zrTargetMessage with a priority at a place, with a box in the world when
// asked, and records the zrAITarget it is sent.
class Candidate : public Entity {
    ZR_ENTITY_ROOT_CLASS(Candidate)
public:
    // The box joins the physics world only when geometry is asked for and a world is given;
    // otherwise the candidate is just a position and a priority.
    Candidate(PhysicsWorld* world, const Vector3& at, float p, bool geometry)
        : position(at), priority(p), box(Vector3(5.0f, 5.0f, 5.0f)) {
        ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
        ZR_HANDLE_MESSAGE(msg::zrAITarget, OnAITarget);
        box.SetOwner(this);
        box.SetCategoryBits(0x4);
        box.SetCollideBits(0x1 | 0x10);
        box.SetPosition(at);
        hasGeometry = geometry && world;
        if (hasGeometry) box.AddToWorld(world);
    }
    // The answer is built afresh for each message, so a test can change hasGeometry later: the box
    // then stays in the world, but the chooser is no longer given it.
    void OnTarget(void* payload) {
        auto* t = static_cast<zrTargetMessage*>(payload);
        t->position = position;
        t->priority = priority;
        t->geometry = hasGeometry ? &box : nullptr;
    }
    void OnOrientation(void* payload) { static_cast<zrOrientation*>(payload)->position = position; }
    // The payload is copied, so a test can still read the last message after the broadcast has
    // returned; the count shows that one arrived at each step.
    void OnAITarget(void* payload) {
        told = *static_cast<zrAITarget*>(payload);
        ++messages;
    }
    Vector3 position;
    float priority;
    PhysicsBox box;
    bool hasGeometry = false;
    zrAITarget told;
    int32_t messages = 0;
};

// A node that stands for a list of entities.
class ListNode : public Entity {
    ZR_ENTITY_ROOT_CLASS(ListNode)
public:
    ListNode() { ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGet); }
    // Replaces the whole list in the payload. An empty ids is still an answer, which is different
    // from an entity with no handler for this message.
    void OnGet(void* payload) { *static_cast<TriggerTargets*>(payload) = ids; }
    std::vector<int32_t> ids;
};

// A floor with a wall across the -z direction at z = -100 (x -50..50, y 0..100).
class AITest : public WorldFixture {
protected:
    AITest() {
        WorldFileBytes f;
        f.Floor(3000.0f);
        // The floor's vertices come first, so the wall's indices start at b; its two triangles
        // share the diagonal from b to b + 2.
        const int32_t b = static_cast<int32_t>(f.vertices.size());
        f.vertices.insert(f.vertices.end(), {{-50, 0, -100}, {50, 0, -100}, {50, 100, -100}, {-50, 100, -100}});
        f.triangles.push_back({b, b + 1, b + 2});
        f.triangles.push_back({b, b + 2, b + 3});
        WriteWorld(f);
        MakeWorld();
        LoadAll();
        // The ray keeps a pointer to the game, so it is made once the world is there, and the
        // controllers in the tests borrow it.
        ray = std::make_unique<zrViewRay>(&game);
        NodeClassRegistry::Fill();
        ProvideAINodes();
    }
    // The registry goes first, because controllers still in it hold the ray's pointer; the ray
    // goes next, while the game it was made with still exists.
    ~AITest() override {
        session.registry.reset();
        ray.reset();
    }
    EntityRegistry* Registry() { return session.registry.get(); }
    // The registry takes the entity over, so the returned pointer is good only until that entity
    // is destroyed; tests that check for removal keep the id instead.
    Candidate* Add(const Vector3& at, float priority, bool geometry = false) {
        auto* c = new Candidate(&world->GetPhysicsWorld(), at, priority, geometry);
        Registry()->AddToSceneNewId(c);
        return c;
    }
    ListNode* Node(std::vector<int32_t> ids) {
        auto* n = new ListNode;
        n->ids = std::move(ids);
        Registry()->AddToSceneNewId(n);
        return n;
    }
    // Sends the update message straight to the entities, by default with one fixed step of 1/75 s;
    // the game itself is not stepped.
    void Update(float dt = 1.0f / 75.0f) { Registry()->Broadcast(msg::zrUpdate.Hash(), &dt, sizeof dt, 0); }

    std::unique_ptr<zrViewRay> ray;
};

TEST_F(AITest, TheTargetChoiceTakesTheHighestPriorityThenTheNearestAndNeverZeroOrNegative) {
    // Candidates along +x, clear of the wall; each case lists (x, priority) and the chosen index.
    struct Case {
        const char* what;
        std::vector<std::pair<float, float>> candidates;
        int32_t chosen;  // -1: none
    };
    const Case cases[] = {
        {"a higher priority wins however far", {{100, 0.5f}, {2000, 0.9f}}, 1},
        {"the nearest among equals", {{800, 0.5f}, {300, 0.5f}, {600, 0.5f}}, 1},
        {"the first of equals at one distance", {{300, 0.5f}, {300, 0.5f}}, 0},
        {"priority 0 is never chosen", {{100, 0.0f}}, -1},
        {"nor a negative one (a destroyed helicopter)", {{100, -1.0f}, {200, 0.0f}}, -1},
        {"a positive one beside them", {{100, -1.0f}, {900, 0.1f}}, 1},
        {"nothing at all", {}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int32_t> ids;
        // Ids are handed over in the listed order, which decides the case of two equal candidates
        // at one distance: the first one wins.
        for (const auto& [x, p] : c.candidates)
            ids.push_back(Add(Vector3(x, 10.0f, 0.0f), p)->GetId());
        // The viewer stands at the origin, so x is also the order of distance. An id of 0 means
        // that nothing was chosen.
        const TargetChoice choice = ChooseTarget(Registry(), ray.get(), Vector3(), ids);
        EXPECT_EQ(choice.id, c.chosen < 0 ? 0 : ids[static_cast<size_t>(c.chosen)]);
        // Each case removes its own candidates, so none of them stands in the scene during the
        // next one.
        for (int32_t id : ids)
            Registry()->DestroyById(static_cast<uint32_t>(id));
    }
}

TEST_F(AITest, NodesStandForTheirEntitiesAndANodeThatDoesNotAnswerIsItsOwnCandidate) {
    Candidate* near = Add(Vector3(100, 10, 0), 0.5f);
    Candidate* far = Add(Vector3(500, 10, 0), 0.5f);
    Candidate* high = Add(Vector3(900, 10, 0), 0.7f);
    // The far entity is listed first, so picking the near one shows that distance decides and not
    // the order in the node's answer.
    ListNode* node = Node({far->GetId(), near->GetId()});
    ListNode* empty = Node({});
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(), {node->GetId()}).id, near->GetId());
    // The node answered, if only with an empty list, so it does not become a candidate itself.
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(), {empty->GetId()}).id, 0) << "an empty answer";
    // The entity called high has no handler for zrGetTriggerTarget, so its id stands for itself;
    // its 0.7 beats the 0.5 of both entities behind the node although it is the farthest.
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(), {node->GetId(), high->GetId()}).id, high->GetId())
        << "an entity listed itself";
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(), {12345}).id, 0) << "an id nothing has";
}

TEST_F(AITest, TheWorldBetweenHidesACandidateWithGeometryButNotOneWithout) {
    // Behind the wall (seen from 20 units above the origin) and clear of it.
    Candidate* hidden = Add(Vector3(0, 30, -300), 0.9f, true);
    // The line from (0, 20, 0) to the hidden one at (0, 30, -300) meets the wall's plane z = -100
    // at a height of about 23, inside the wall. The line to this one stays at z = 0 and never
    // reaches that plane.
    Candidate* clear = Add(Vector3(400, 30, 0), 0.5f, true);
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(), {hidden->GetId(), clear->GetId()}).id, clear->GetId());
    // Without geometry no sight is needed.
    hidden->hasGeometry = false;
    // Its box still stands behind the wall, but the answer carries no geometry, so no line is cast
    // and 0.9 beats 0.5.
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(), {hidden->GetId(), clear->GetId()}).id, hidden->GetId());
    // From beside the wall the hidden one is seen.
    hidden->hasGeometry = true;
    // From z = -200 the wall at z = -100 lies on the other side of the viewer, so nothing stands
    // between it and the candidate at z = -300.
    EXPECT_EQ(ChooseTarget(Registry(), ray.get(), Vector3(0, 0, -200), {hidden->GetId(), clear->GetId()}).id,
              hidden->GetId());
}

TEST_F(AITest, TheChooserTellsItsEntityEveryStepAndGoesWithItOrAtAReset) {
    Candidate* controlled = Add(Vector3(0, 0, 0), 0.0f);
    Candidate* target = Add(Vector3(300, 10, 0), 0.5f);
    auto* ai = new zrAI(ray.get());
    // The chooser knows its entity and its targets by id only, so either may leave the scene
    // without leaving it a dangling pointer.
    ai->controlledId = controlled->GetId();
    ai->targetNodes = {target->GetId()};
    Registry()->AddToSceneNewId(ai);
    const int32_t aiId = ai->GetId();
    Update();
    EXPECT_EQ(controlled->told.target, target->GetId());
    EXPECT_EQ(controlled->told.mode, 1);
    // No candidate: {0, 1}.
    ai->targetNodes.clear();
    // A step without a candidate still sends a message, with target 0. Without it the entity would
    // go on holding the target it was told last.
    Update();
    EXPECT_EQ(controlled->told.target, 0);
    EXPECT_EQ(controlled->told.mode, 1);
    EXPECT_EQ(controlled->messages, 2);
    // The controlled entity goes: so does the chooser, at its next step.
    Registry()->DestroyById(static_cast<uint32_t>(controlled->GetId()));
    // The chooser notices the loss only when it next looks for its entity, so an update is needed
    // before the check.
    Update();
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(aiId)), nullptr);
    // A reset removes a chooser.
    Candidate* other = Add(Vector3(0, 0, 0), 0.0f);
    auto* second = new zrAI(ray.get());
    second->controlledId = other->GetId();
    Registry()->AddToSceneNewId(second);
    const int32_t secondId = second->GetId();
    uint8_t unused = 0;
    // Unlike the loss of the entity, a reset takes effect within its own broadcast; no update
    // follows before the check.
    Registry()->Broadcast(msg::zrGameReset.Hash(), &unused, 1, 0);
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(secondId)), nullptr);
}

// ---- the pilot -------------------------------------------------------------------------------------

TEST(PilotTest, ThePilotsControlsMoveTheHelicopterTowardsItsTargetBeyondTheMargins) {
    const uint8_t none[5] = {0, 0, 0, 0, 0};
    // The helicopter at the origin, unturned: the nose is -z, Left flies +x, Up +y.
    struct Case {
        const char* what;
        Vector3 target;
        float forward, reverse, left, right, up, down;
    };
    // The cases enclose the margins: 400 ahead gives nothing and 1000 full forward, 90 to the side
    // gives nothing and 300 full left or right. The side and height cases sit at z = -50, well
    // within the forward margin, so just one control answers in each.
    const Case cases[] = {
        {"ahead beyond the margin", {0, 0, -1000}, 1, 0, 0, 0, 0, 0},
        {"ahead within it", {0, 0, -400}, 0, 0, 0, 0, 0, 0},
        {"behind", {0, 0, 1000}, 0, 1, 0, 0, 0, 0},
        {"on the +x side", {300, 0, -50}, 0, 0, 1, 0, 0, 0},
        {"on the -x side", {-300, 0, -50}, 0, 0, 0, 1, 0, 0},
        {"beside within the margin", {90, 0, -50}, 0, 0, 0, 0, 0, 0},
        {"above", {0, 200, -50}, 0, 0, 0, 0, 1, 0},
        {"below", {0, -200, -50}, 0, 0, 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const zrChopperInput r = PilotControls(Vector3(), Quaternion(), c.target, none);
        EXPECT_EQ(r.forward, c.forward);
        EXPECT_EQ(r.reverse, c.reverse);
        EXPECT_EQ(r.left, c.left);
        EXPECT_EQ(r.right, c.right);
        EXPECT_EQ(r.up, c.up);
        EXPECT_EQ(r.down, c.down);
        EXPECT_EQ(r.buttons, 0);
    }
    // The axes are the body's: turned half round, a target at +z lies ahead.
    const Quaternion half = Quaternion::FromAxisAngle(Vector3::UnitY, 3.14159265f);
    // The same target gave reverse in the table above; after half a turn about y the nose points
    // along +z, so it gives forward.
    const zrChopperInput turned = PilotControls(Vector3(), half, Vector3(0, 0, 1000), none);
    EXPECT_EQ(turned.forward, 1.0f);
    EXPECT_EQ(turned.reverse, 0.0f);
}

// The helicopter's own turn and pitch (as it applies them) bring its nose onto the target.
TEST(PilotTest, TurnAndPitchBringTheNoseOntoTheTarget) {
    const uint8_t none[5] = {0, 0, 0, 0, 0};
    // The targets need turns of 45 degrees to either side, a half turn, 135 degrees, and a climb
    // or dive of the nose. The one straight behind has no sideways offset to say which way to
    // turn, yet the nose must not stay stuck facing away.
    for (const Vector3 target : {Vector3(800, 0, -800), Vector3(-800, 0, -800), Vector3(0, 0, 1000),
                                 Vector3(600, 0, 600), Vector3(0, 300, -900), Vector3(0, -300, -900)}) {
        SCOPED_TRACE(::testing::PrintToString(std::vector<float>{target.x, target.y, target.z}));
        Quaternion body;
        zrChopperInput record;
        // 1500 steps, or 20 seconds at 75 steps a second.
        for (int32_t step = 0; step < 75 * 20; ++step) {
            // The wanted controls are worked out anew from the turned body, while the record
            // carries over and lags behind them; the test thus also shows that this lag does not
            // keep the nose swinging.
            EasePilotRecord(record, PilotControls(Vector3(), body, target, none), 1.0f / 75.0f);
            // A mouseTurn of 1 becomes 0.1 here and 0.01 radians in the rotation below; the limit
            // of 5 is reached only at a mouseTurn of 50.
            const float turn = ClampFloat(0.1f * record.mouseTurn, -5.0f, 5.0f);
            const float pitch = ClampFloat(0.1f * record.mousePitch, -5.0f, 5.0f);
            // The turn is multiplied on the right and the pitch on the left. Quaternion products
            // depend on their order, so swapping the sides would test a different motion.
            body = body * Quaternion::FromAxisAngle(Vector3::UnitY, 0.1f * turn);
            body = Quaternion::FromAxisAngle(Vector3::UnitX, 0.1f * pitch) * body;
            // Rounding would slowly change the length of the quaternion over 1500 products.
            body.Normalize();
        }
        const Vector3 nose = body.Rotate(Vector3(0, 0, -1));
        Vector3 to = target;
        to.Normalize();
        // Both vectors have length 1, so their dot product is the cosine of the angle between
        // them: above cos 5° means less than 5 degrees off.
        EXPECT_GT(Vector3::Dot(nose, to), std::cos(5.0f * 3.14159265f / 180.0f));
    }
}

TEST(PilotTest, ConstraintsKeepTheirControlsAtZeroAndTheRecordEasesBy3Dt) {
    // The target lies far enough to the side, above and ahead for all five controls to be at work
    // when nothing is constrained; otherwise a zero below would prove nothing.
    const Vector3 target(700, 300, -900);
    struct Case {
        int32_t constraint;
        const char* what;
    };
    for (const Case c : {Case{0, "turn"}, Case{1, "pitch"}, Case{2, "forward/reverse"}, Case{3, "left/right"},
                         Case{4, "up/down"}}) {
        SCOPED_TRACE(c.what);
        uint8_t constraints[5] = {0, 0, 0, 0, 0};
        constraints[c.constraint] = 1;
        const zrChopperInput r = PilotControls(Vector3(), Quaternion(), target, constraints);
        // Turn and pitch are single signed values, padded with 0 to fit the table; the other three
        // are pairs of opposite controls, and a constraint must silence both of a pair.
        const float values[5][2] = {{r.mouseTurn, 0}, {r.mousePitch, 0}, {r.forward, r.reverse},
                                    {r.left, r.right}, {r.up, r.down}};
        for (int32_t i = 0; i < 5; ++i) {
            const bool zero = values[i][0] == 0.0f && values[i][1] == 0.0f;
            // Checks both directions: the constrained control is zero, and none of the other four
            // is.
            EXPECT_EQ(zero, i == c.constraint) << i;
        }
    }
    // All constrained: a record decays to all zero; the buttons are cleared at once.
    const uint8_t all[5] = {1, 1, 1, 1, 1};
    zrChopperInput record;
    record.forward = 1.0f;
    record.mouseTurn = 0.8f;
    record.buttons = 7;
    // With dt = 0.1 the step covers 0.3 of the way to zero: 1.0 becomes 0.7 and 0.8 becomes 0.56.
    // Buttons are not eased, so 7 becomes 0 in the same step.
    EasePilotRecord(record, PilotControls(Vector3(), Quaternion(), target, all), 0.1f);
    EXPECT_FLOAT_EQ(record.forward, 0.7f) << "3 dt of the difference";
    EXPECT_FLOAT_EQ(record.mouseTurn, 0.56f);
    EXPECT_EQ(record.buttons, 0);
    // Each step leaves 0.7 of the value; about forty of them already bring 1 below 1e-6.
    for (int32_t i = 0; i < 200; ++i)
        EasePilotRecord(record, PilotControls(Vector3(), Quaternion(), target, all), 0.1f);
    for (float v : {record.mouseTurn, record.mousePitch, record.forward, record.reverse, record.left, record.right,
                    record.up, record.down})
        EXPECT_LT(std::fabs(v), 1e-6f);
    // A large step moves all the way, never past.
    zrChopperInput wanted;
    wanted.up = 1.0f;
    // 3 dt is 6 here; without a limit of 1 on that share, up would land on 6 instead of 1.
    EasePilotRecord(record, wanted, 2.0f);
    EXPECT_EQ(record.up, 1.0f);
}

// ---- the creation nodes ------------------------------------------------------------------------------

class AINodeTest : public AITest {
protected:
    zrChopper* Chopper(const Vector3& at) {
        EntitySpawnParameters spawn;
        spawn.position = at;
        auto* c = new zrChopper(&game, spawn, nullptr);
        Registry()->AddToSceneNewId(c);
        return c;
    }
    template <class T>
    T* NewNode() {
        // Made directly rather than through the node registry, so its lists and settings are the
        // class defaults until the test fills them in.
        auto* n = new T;
        Registry()->AddToSceneNewId(n);
        return n;
    }
    template <class T>
    std::vector<T*> All() {
        // Collects by cast, so classes derived from T count as well. The pointers are a snapshot,
        // to be fetched again after anything that may destroy an entity.
        std::vector<T*> list;
        for (const auto& [id, e] : Registry()->Entities())
            if (auto* t = dynamic_cast<T*>(e)) list.push_back(t);
        return list;
    }
    // The payload is the id of whoever fired the node; a creation node with no controlled list of
    // its own asks that sender for its entities.
    void Fire(Entity* node, int32_t sender) {
        Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender,
                             sizeof sender, 0);
    }
};

TEST_F(AINodeTest, AnEmptyControlledListUsesTheSenderAndOneChooserPerEntityRemains) {
    Candidate* fighter = Add(Vector3(0, 0, 0), 0.0f);
    Candidate* first = Add(Vector3(50, 0, 0), 0.0f);
    // The fighter is listed last on purpose, since the last entity in the answer is the one that
    // gets the chooser.
    ListNode* spawner = Node({first->GetId(), fighter->GetId()});
    ListNode* nothing = Node({});
    Candidate* player = Add(Vector3(300, 10, 0), 0.5f);
    auto* node = NewNode<zrCreateAI>();
    node->targetNodes = {player->GetId()};
    // Fired by the spawner: the last entity it answers gets the chooser.
    for (int32_t i = 0; i < 3; ++i)
        Fire(node, spawner->GetId());
    // The three firings all end at the same fighter, so each new chooser must remove the one
    // before it.
    ASSERT_EQ(All<zrAI>().size(), 1u) << "a newer chooser replaces the older";
    EXPECT_EQ(All<zrAI>()[0]->controlledId, fighter->GetId());
    EXPECT_EQ(All<zrAI>()[0]->targetNodes, node->targetNodes);
    Update();
    EXPECT_EQ(fighter->told.target, player->GetId());
    // A sender that answers nothing, or does not answer (an entity itself), gets none.
    Fire(node, nothing->GetId());
    // In a target list an entity that does not answer stands for itself, but here it does not: the
    // player gets no chooser.
    Fire(node, player->GetId());
    EXPECT_EQ(All<zrAI>().size(), 1u);
    // A controlled list is used in place of the sender.
    node->controlledNodes = {Node({first->GetId()})->GetId()};
    Fire(node, spawner->GetId());
    // The limit is one chooser for each controlled entity, not for each node: the fighter keeps
    // its own and first gets a second.
    EXPECT_EQ(All<zrAI>().size(), 2u);
}

TEST_F(AINodeTest, FiringThePilotNodeTwiceLeavesOnePilotAndItGoesWithItsHelicopter) {
    zrChopper* chopper = Chopper(Vector3(0, 100, 0));
    ListNode* spawner = Node({chopper->GetId()});
    Candidate* player = Add(Vector3(0, 10, -2000), 0.5f);
    auto* node = NewNode<zrCreateChopperAI>();
    node->targetNodes = {player->GetId()};
    // Index 4 is the up/down constraint; it is set on the node and must be copied to the pilot.
    node->settings.constraints[4] = 1;
    Fire(node, spawner->GetId());
    Fire(node, spawner->GetId());
    std::vector<zrChopperAI*> pilots = All<zrChopperAI>();
    ASSERT_EQ(pilots.size(), 1u);
    // The link is held on both sides, as ids: the helicopter names the pilot that remained, and
    // that pilot names the helicopter.
    EXPECT_EQ(chopper->GetControllerId(), pilots[0]->GetId());
    EXPECT_EQ(pilots[0]->chopperId, chopper->GetId());
    EXPECT_EQ(pilots[0]->settings.constraints[4], 1);
    // It flies: the record asks for forward flight towards the target ahead.
    for (int32_t i = 0; i < 30; ++i)
        Update();
    // At 1/75 s a step closes 0.04 of the difference, so with full forward wanted throughout, 30
    // steps give 1 - 0.96^30, about 0.71.
    EXPECT_GT(pilots[0]->record.forward, 0.5f);
    EXPECT_EQ(pilots[0]->record.down, 0.0f) << "up/down is constrained";
    EXPECT_EQ(pilots[0]->lastTarget, player->GetId());
    // Something that is no helicopter gets no pilot.
    Fire(node, Node({player->GetId()})->GetId());
    EXPECT_EQ(All<zrChopperAI>().size(), 1u);
    // The helicopter leaves the scene: its pilot goes.
    const int32_t pilotId = pilots[0]->GetId();
    // No update follows: the pilot goes together with its helicopter, whereas a zrAI waits for its
    // next step. Its id is read beforehand because the pointer is dead afterwards.
    Registry()->DestroyById(static_cast<uint32_t>(chopper->GetId()));
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(pilotId)), nullptr);
}

TEST_F(AINodeTest, ThePilotRemovesItselfWhenItsHelicopterIsGoneAndAtAReset) {
    // No entity has this id, so the pilot is made without a helicopter and has to remove itself at
    // its first update.
    auto* pilot = new zrChopperAI(ray.get(), 999999);
    Registry()->AddToSceneNewId(pilot);
    const int32_t id = pilot->GetId();
    Update();
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(id)), nullptr);
    zrChopper* chopper = Chopper(Vector3(0, 100, 0));
    auto* second = new zrChopperAI(ray.get(), chopper->GetId());
    Registry()->AddToSceneNewId(second);
    const int32_t secondId = second->GetId();
    uint8_t unused = 0;
    Registry()->Broadcast(msg::zrGameReset.Hash(), &unused, 1, 0);
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(secondId)), nullptr);
}

}  // namespace
}  // namespace zr::test
