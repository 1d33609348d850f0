// Pedestrians: the types and their lookup, the scripted pedestrian's scripting, sight, death and
// corpse removal, the walkers' path following and contacts, the shared sound cooldown, and the
// creation and parameter nodes with their dumps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "actors/pedestrians/pedestrian.h"
#include "actors/pedestrians/pedestrian_type.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/skeleton.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/node_registry.h"
#include "tests/world/world_fixtures.h"
#include "vehicles/vehicle_messages.h"
#include "world/objects/view_ray.h"
#include "world/physics/physics_messages.h"
#include "world/world_object.h"

namespace zr::test {
namespace {

// How many captured lines hold the text.
inline int32_t CountLines(const LogCapture& log, const std::string& text) {
    int32_t n = 0;
    // A line counts once, even if it holds the text several times.
    for (const std::string& line : log.Lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

namespace fs = std::filesystem;

// 75 steps make a second, so Steps(150) below is two seconds of game time.
constexpr float kStep = 1.0f / 75.0f;

// An entity that answers zrTargetMessage and zrOrientation at a place, with a box in the world when
// asked.
class Target : public Entity {
    ZR_ENTITY_ROOT_CLASS(Target)
public:
    Target(PhysicsWorld* world, const Vector3& at, bool geometry) : position(at), box(Vector3(5.0f, 5.0f, 5.0f)) {
        ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
        ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
        box.SetOwner(this);
        box.SetCategoryBits(0x4);
        box.SetCollideBits(0x1 | 0x10);
        box.SetPosition(at);
        // The box is always built but joins the physics world only when asked for, so a target
        // without geometry cannot be hit by a ray.
        if (geometry) box.AddToWorld(world);
        hasGeometry = geometry;
    }
    void OnTarget(void* payload) {
        auto* t = static_cast<zrTargetMessage*>(payload);
        t->position = position;
        t->priority = 0.5f;
        t->health = t->maxHealth = 100.0f;
        // Null tells the asker that there is nothing to look at, which is how a pedestrian learns
        // that it needs no line of sight.
        t->geometry = hasGeometry ? &box : nullptr;
    }
    void OnOrientation(void* payload) { static_cast<zrOrientation*>(payload)->position = position; }
    Vector3 position;
    PhysicsBox box;
    bool hasGeometry;
};

// A node that stands for a list of entities.
class ListNode : public Entity {
    ZR_ENTITY_ROOT_CLASS(ListNode)
public:
    ListNode() { ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGet); }
    // Overwrites the asker's list with its own ids, so a node that points here gets the entities
    // and not this one.
    void OnGet(void* payload) { *static_cast<TriggerTargets*>(payload) = ids; }
    std::vector<int32_t> ids;
};

// The demo civilian of the run data as "Civilian", "CivilianTwo" and (body only) "Alpha"; a floor
// with a wall across -z at z = -100; a camera at the origin.
class PedestrianTest : public WorldFixture {
protected:
    // Lays out the files first and builds the world from them afterwards: the pedestrian types are
    // read from their folders, so these must exist before any lookup. The nodes are registered
    // last, once pedGame has its world, view ray and sound clock.
    PedestrianTest() {
        const char* data = std::getenv("ZR_TEST_DATA");
        EXPECT_NE(data, nullptr) << "the run data is missing (ZR_TEST_DATA)";
        if (data) {
            const fs::path civilian = fs::path(data) / "Pedestrians" / "Civilian";
            for (const char* name : {"Civilian", "CivilianTwo"}) {
                fs::create_directories(fs::path(dir.Path()) / "Pedestrians" / name);
                fs::copy(civilian, fs::path(dir.Path()) / "Pedestrians" / name, fs::copy_options::recursive);
            }
            // Without any animation or sound, this type shows how missing files are reported. Its
            // name also sorts before the others, which makes it the type that unknown names fall
            // back to.
            fs::create_directories(fs::path(dir.Path()) / "Pedestrians" / "Alpha");
            for (const char* file : {"Body.ZRSK", "Body.ZRM"})
                fs::copy(civilian / file, fs::path(dir.Path()) / "Pedestrians" / "Alpha" / file);
        }
        WorldFileBytes f;
        f.Floor(20000.0f);
        // Index of the wall's first corner, behind the floor's vertices. The two triangles share
        // the edge from b to b + 2 and together cover x from -50 to 50 and y from 0 to 100.
        const int32_t b = static_cast<int32_t>(f.vertices.size());
        f.vertices.insert(f.vertices.end(), {{-50, 0, -100}, {50, 0, -100}, {50, 100, -100}, {-50, 100, -100}});
        f.triangles.push_back({b, b + 1, b + 2});
        f.triangles.push_back({b, b + 2, b + 3});
        WriteWorld(f);
        MakeWorld();
        LoadAll();
        ray = std::make_unique<zrViewRay>(&game);
        game.camera = &camera;
        pedGame.world = &game;
        pedGame.viewRay = ray.get();
        pedGame.sounds = &sounds;
        NodeClassRegistry::Fill();
        ProvidePedestrianNodes();
    }
    ~PedestrianTest() override {
        // The registry goes first, because its pedestrians use the view ray through pedGame; the
        // ray follows while the fixture's world still exists.
        session.registry.reset();
        ray.reset();
    }
    EntityRegistry* Registry() { return session.registry.get(); }
    const PedestrianType* Civilian() {
        const PedestrianType* t = PedestrianTypeList::Find(u"Civilian");
        EXPECT_NE(t, nullptr);
        return t;
    }
    zrScriptPed* Scripted(const Vector3& at, const Quaternion& q = Quaternion()) {
        auto* p = new zrScriptPed(pedGame, Civilian());
        // Placed before it enters the scene, so it is never registered at a wrong spot. The
        // registry owns it from the next line on.
        p->SetPlacement(at, q);
        Registry()->AddToSceneNewId(p);
        return p;
    }
    void Script(zrSmartPed* p, const zrPedScript& s) {
        // The message carries a pointer the receiver may write through, so a copy is sent and the
        // caller can change one field of its script and send it again.
        zrPedScript copy = s;
        Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrPedScript.Hash(), &copy, sizeof copy, 0);
    }
    void Steps(int32_t n) {
        for (int32_t i = 0; i < n; ++i) {
            // Set anew for each broadcast, so a handler that writes to the payload cannot alter
            // the next step.
            float dt = kStep;
            Registry()->Broadcast(msg::zrUpdate.Hash(), &dt, sizeof dt, 0);
        }
    }
    Target* AddTarget(const Vector3& at, bool geometry) {
        auto* t = new Target(&world->GetPhysicsWorld(), at, geometry);
        Registry()->AddToSceneNewId(t);
        return t;
    }
    // Angle in degrees, 0 to 180, between where the pedestrian faces and the point, measured on
    // the ground. Height is dropped, because a pedestrian turns only about the vertical. The point
    // must not lie straight above or below it, as no direction would be left to normalize.
    static float HeadingError(const zrSmartPed* p, const Vector3& to) {
        Vector3 want = to - p->position;
        want.y = 0.0f;
        want.Normalize();
        // Rounding can push the dot product of two unit vectors just above 1, where acos gives
        // NaN; the limit keeps a perfect heading at 0.
        return std::acos(std::min(1.0f, Vector3::Dot(p->ForwardAxis(), want))) * 180.0f / 3.14159265f;
    }

    zrCamera camera;
    std::unique_ptr<zrViewRay> ray;
    PedestrianSoundClock sounds;
    PedestrianGame pedGame;
};

TEST_F(PedestrianTest, TypesAreFoundByTheStartOfTheirNameAndAnUnknownNameFallsBackToTheFirst) {
    ASSERT_EQ(PedestrianTypeList::Count(), 3);
    // The list is in order of name, not of creation: this folder was made last and still comes
    // first.
    EXPECT_EQ(PedestrianTypeList::Get(0)->name, u"Alpha");
    struct Case {
        const char16_t* name;
        const char16_t* found;
        bool logged;
    };
    // "Civ" begins two names and the first one wins; "civiliant" matches CivilianTwo, whatever the
    // case of the letters. An empty name begins every name, so it gives the first type without a
    // message, while "Nobody" gives the same type and is logged.
    for (const Case& c : {Case{u"Civ", u"Civilian", false}, Case{u"civiliant", u"CivilianTwo", false},
                          Case{u"", u"Alpha", false}, Case{u"Nobody", u"Alpha", true}}) {
        SCOPED_TRACE(ToUtf8(c.name));
        log.Clear();
        const PedestrianType* t = PedestrianTypeList::Find(c.name);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, c.found);
        EXPECT_EQ(log.Contains("Unable to find Ped: " + ToUtf8(c.name)), c.logged);
    }
    // The civilian: its animations, sounds and bounds.
    const PedestrianType* civilian = Civilian();
    ASSERT_NE(civilian, nullptr);
    for (PedestrianAnimation a : {kPedAnimWalk, kPedAnimRun, kPedAnimIdle, kPedAnimWave, kPedAnimPray, kPedAnimStandShoot, kPedAnimDieBack})
        EXPECT_GT(civilian->Get(a)->GetLength(), 0.0f) << a;
    EXPECT_EQ(civilian->sounds[kPedSoundShout].size(), 1u);
    EXPECT_EQ(civilian->sounds[kPedSoundShout][0], u"Pedestrians\\Civilian\\Shout1.WAV");
    EXPECT_GT(civilian->size.y, 5.0f);
    EXPECT_EQ(civilian->walkSpeed, 20.0f);
    EXPECT_EQ(civilian->runSpeed, 60.0f);
    // A folder without the six reported animations says so for each.
    log.Clear();
    // Loaded apart from the list, since the types there were read earlier and their messages would
    // not come again.
    std::unique_ptr<PedestrianType> alpha = LoadPedestrianType(u"Alpha");
    // Exactly six, so a missing optional animation such as the wave logs nothing; it is still
    // returned, with length 0, and callers need no null check.
    EXPECT_EQ(CountLines(log, "Failed loading animation"), 6);
    EXPECT_EQ(alpha->Get(kPedAnimWave)->GetLength(), 0.0f) << "optional ones are silent";
}

TEST_F(PedestrianTest, AScriptedPedestrianIdlesPlaysItsAnimationAndDiesOnlyByMode3) {
    zrScriptPed* p = Scripted(Vector3(10, 0, 10));
    EXPECT_EQ(p->maxHealth, 50.0f);
    EXPECT_EQ(p->health, 50.0f);
    EXPECT_FLOAT_EQ(p->priority, 0.1f);
    EXPECT_EQ(p->arrivalFactor, 5.0f);
    EXPECT_EQ(p->animationState, 0);
    // Mode 1 (any but 3) idles.
    zrPedScript s;
    // Each value in the script has its own flag, and a value whose flag is not set is left alone
    // by the receiver.
    s.setMode = 1;
    s.mode = 1;
    Script(p, s);
    EXPECT_EQ(p->animationState, 0);
    EXPECT_EQ(p->GetSkeleton()->GetTopAnimation(), Civilian()->Get(kPedAnimIdle));
    // Mode 0 with an animation plays it at once.
    s.mode = 0;
    s.setAnimation = 1;
    s.animation = Civilian()->Get(kPedAnimWave);
    // The animation is attached to this pedestrian before the script names it, so that its
    // skeleton already has it when it has to play.
    p->AttachAnimation(s.animation);
    s.setHealth = s.setMaxHealth = 1;
    s.health = 20.0f;
    s.maxHealth = 30.0f;
    Script(p, s);
    EXPECT_EQ(p->GetSkeleton()->GetTopAnimation(), Civilian()->Get(kPedAnimWave));
    EXPECT_EQ(p->health, 20.0f);
    EXPECT_EQ(p->maxHealth, 30.0f);
    // Damage of any kind leaves it unhurt.
    zrDamageMessage damage;
    // Twenty times more than the largest health it has had, in both kinds of damage message, so
    // any effect at all would show.
    damage.amount = 1000.0f;
    damage.kind = 1;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrDamageMessage.Hash(), &damage, sizeof damage, 0);
    zrExtDamageMessage ext;
    ext.damage = damage;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrExtDamageMessage.Hash(), &ext, sizeof ext, 0);
    EXPECT_EQ(p->health, 20.0f);
    // Mode 3: dead where it stands, and it stays there.
    const Vector3 stood = p->position;
    // A fresh script drops the animation and the health limit set above, which would otherwise be
    // sent again with the death.
    s = zrPedScript();
    s.setMode = 1;
    s.mode = 3;
    s.setHealth = 1;  // as the creation node sends it: the health does not revive it
    s.health = 25.0f;
    Script(p, s);
    EXPECT_EQ(p->animationState, 7);
    EXPECT_EQ(p->health, 0.0f);
    EXPECT_FALSE(p->settling);
    // Two seconds give a body that still settles or slides time to move; the position is then
    // compared exactly.
    Steps(150);
    EXPECT_EQ(p->position.x, stood.x);
    EXPECT_EQ(p->position.y, stood.y);
    EXPECT_EQ(p->position.z, stood.z);
    EXPECT_EQ(p->GetSkeleton()->GetTopAnimation(), Civilian()->Get(kPedAnimDieBack));
}

TEST_F(PedestrianTest, APedestrianWatchesATargetItSeesAndOneWithoutGeometryNeedsNoSight) {
    // A target without geometry behind the wall: engaged all the same; it turns to face it.
    zrScriptPed* p = Scripted(Vector3(0, 0, 0));
    // Straight behind the wall, which stands at z = -100, so a sight test would fail here.
    Target* far = AddTarget(Vector3(0, 10, -300), false);
    zrPedScript s;
    s.target = far->GetId();
    Script(p, s);
    Steps(150);
    EXPECT_TRUE(p->engaged);
    EXPECT_LT(HeadingError(p, far->position), 10.0f);
    // The same place with geometry is hidden by the wall.
    zrScriptPed* q = Scripted(Vector3(0, 0, 0));
    // The line from the origin to x = 20 at z = -300 crosses the wall's plane at x of about 6.7,
    // well inside its 50 units to each side.
    Target* hidden = AddTarget(Vector3(20, 10, -300), true);
    s.target = hidden->GetId();
    Script(q, s);
    // 0.4 s is given for the sight test to run; the pedestrian must remain unengaged throughout
    // the wait at the wall.
    Steps(30);
    EXPECT_FALSE(q->engaged);
    // A seen one to the side.
    Target* seen = AddTarget(Vector3(300, 10, 0), true);
    // This target lies along +x, where no wall stands between, and the same pedestrian takes it
    // after the hidden one: a failed sight does not stick.
    s.target = seen->GetId();
    Script(q, s);
    Steps(150);
    EXPECT_TRUE(q->engaged);
    EXPECT_LT(HeadingError(q, seen->position), 10.0f);
    EXPECT_EQ(q->animationState, 0) << "it turns, never walks, in state 0";
}

TEST_F(PedestrianTest, ACorpseBeyond4000FromTheCameraGoesAtItsNextStepANearerOneStays) {
    zrPedScript dead;
    dead.setMode = 1;
    dead.mode = 3;
    zrScriptPed* near = Scripted(Vector3(0, 0, 3999));
    zrScriptPed* far = Scripted(Vector3(0, 0, 4001));
    // Farther away than both of the others but never killed, which shows that distance alone
    // removes nobody.
    zrScriptPed* alive = Scripted(Vector3(0, 0, 9000));
    // The ids are read now, because the pointer to a removed pedestrian must not be used after the
    // step.
    const int32_t nearId = near->GetId(), farId = far->GetId(), aliveId = alive->GetId();
    Script(near, dead);
    Script(far, dead);
    Steps(1);
    EXPECT_NE(Registry()->FindById(static_cast<uint32_t>(nearId)), nullptr);
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(farId)), nullptr);
    EXPECT_NE(Registry()->FindById(static_cast<uint32_t>(aliveId)), nullptr);
}

TEST_F(PedestrianTest, ShoutsShareOneCooldownPerGameThatTheFirstPedestrianLowers) {
    auto* a = new zrSmartPed(pedGame, Civilian());
    auto* b = new zrSmartPed(pedGame, Civilian());
    Registry()->AddToSceneNewId(a);
    Registry()->AddToSceneNewId(b);
    // Below zero means that the time has run out and the next shout may play.
    sounds.cooldown = -1.0f;
    a->SetAnimationState(2);
    const float after = sounds.cooldown;
    // A shout sets a new cooldown between 0.1 and 0.5 s, so the checks that follow must hold for
    // the whole range.
    EXPECT_GE(after, 0.1f);
    EXPECT_LE(after, 0.5f);
    // Within 0.1 s the second stays silent: the cooldown is untouched.
    Steps(3);
    const float lowered = sounds.cooldown;
    // Three steps take off 3 / 75 = 0.04 s. If both pedestrians lowered the clock it would be
    // 0.08, so this also proves that just one of them does.
    EXPECT_NEAR(lowered, after - 3 * kStep, 1e-5f) << "once per step, however many pedestrians";
    b->SetAnimationState(2);
    EXPECT_EQ(sounds.cooldown, lowered);
    // Once it has run out, a shout plays again.
    Steps(40);
    EXPECT_LT(sounds.cooldown, 0.0f);
    // The second pedestrian is already in state 2 from its silent try, so it has to leave the
    // state and enter it again to shout.
    b->SetAnimationState(0);
    b->SetAnimationState(2);
    EXPECT_GE(sounds.cooldown, 0.1f);
    // Another game's pedestrians have their own.
    PedestrianSoundClock other;
    // Same world and view ray but another clock: the cooldown belongs to the clock a game points
    // to, not to the type or the class.
    PedestrianGame otherGame = pedGame;
    otherGame.sounds = &other;
    zrSmartPed c(otherGame, Civilian());
    other.cooldown = -1.0f;
    const float mine = sounds.cooldown;
    c.SetAnimationState(2);
    EXPECT_EQ(sounds.cooldown, mine);
    EXPECT_GE(other.cooldown, 0.1f);
}

TEST_F(PedestrianTest, AWalkerGoesNodeToNodeAndContactsOfTheRayCategoryAreDropped) {
    // A square of four nodes 200 apart.
    std::vector<WorldGraphNode> nodes(4);
    const Vector3 corners[4] = {{0, 0, 0}, {200, 0, 0}, {200, 0, 200}, {0, 0, 200}};
    for (int32_t i = 0; i < 4; ++i)
        nodes[static_cast<size_t>(i)].position = corners[i];
    for (int32_t i = 0; i < 4; ++i) {
        // Each corner links to the next and to the one before: (i + 3) % 4 is i - 1 without going
        // below zero, so corner 0 gets 1 and 3. The vector has its full size already, so these
        // pointers stay valid.
        nodes[static_cast<size_t>(i)].neighbours.push_back(&nodes[static_cast<size_t>((i + 1) % 4)]);
        nodes[static_cast<size_t>(i)].neighbours.push_back(&nodes[static_cast<size_t>((i + 3) % 4)]);
    }
    auto* p = new zrSmartPed(pedGame, Civilian());
    // Both nodes are set before the pedestrian joins the scene, because joining is what places it
    // on the path and turns it towards the next node.
    p->currentNode = &nodes[0];
    p->nextNode = &nodes[1];
    Registry()->AddToSceneNewId(p);
    EXPECT_EQ(p->animationState, 0) << "placed on its path, standing";
    EXPECT_LT(HeadingError(p, nodes[1].position), 1.0f) << "facing the next node";
    p->SetAnimationState(1);
    std::vector<const WorldGraphNode*> visited;
    // 40 s at the walking speed of 20 are 800 units, about the four sides of 200. Asking for four
    // nodes leaves room for the time lost in turning.
    for (int32_t i = 0; i < 75 * 40; ++i) {
        Steps(1);
        // A node is noted when it differs from the last one, so the list holds the changes and not
        // one entry for each step.
        if (visited.empty() || visited.back() != p->currentNode) visited.push_back(p->currentNode);
    }
    EXPECT_GE(visited.size(), 4u) << "it walks on from node to node";
    for (size_t i = 1; i < visited.size(); ++i) {
        const auto& n = visited[i - 1]->neighbours;
        // Every move must follow a link; a jump across the square, from corner 0 to 2, would fail
        // here.
        EXPECT_NE(std::find(n.begin(), n.end(), visited[i]), n.end()) << "along the graph's links";
    }
    EXPECT_NEAR(p->position.y, 0.0f, 1e-3f);

    // Contacts: never physical; the ray category stops the pair; the ground starts settling.
    PhysicsBox other(Vector3(1, 1, 1));
    other.SetCategoryBits(0x10);
    ContactPayload c;
    c.self = &p->GetBox();
    c.other = &other;
    c.depth = 2.0f;
    c.normal = Vector3(0, 1, 0);
    // Cleared, as the walk may have left it set and the next checks tell by this flag whether a
    // contact had an effect.
    p->settling = false;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrContact.Hash(), &c, sizeof c, 0);
    EXPECT_EQ(c.accept, 0);
    // With proceed at 0 the pair is dropped altogether, and the upward normal that would mean
    // ground is not looked at.
    EXPECT_EQ(c.proceed, 0);
    EXPECT_FALSE(p->settling);
    other.SetCategoryBits(0x1);
    ContactPayload ground = c;
    // The copy carries the zeros written by the first contact, so both are set back to 1 to see
    // which one the pedestrian clears.
    ground.accept = ground.proceed = 1;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrContact.Hash(), &ground, sizeof ground, 0);
    EXPECT_EQ(ground.accept, 0);
    // Accept is cleared but proceed stays, so the contact pushes nothing by physics while the
    // pedestrian still uses it for its own settling.
    EXPECT_EQ(ground.proceed, 1);
    EXPECT_TRUE(p->settling);
    ASSERT_EQ(p->pushOut.size(), 1u);
    EXPECT_EQ(p->fallSpeed, 10.0f) << "a floor";
    // Same normal, deeper by one: the stored entry must grow from 2 to 3, not gain a second one
    // that would push the body out twice.
    ground.depth = 3.0f;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrContact.Hash(), &ground, sizeof ground, 0);
    ASSERT_EQ(p->pushOut.size(), 1u) << "the same plane keeps the larger depth";
    EXPECT_EQ(p->pushOut[0].depth, 3.0f);
}

TEST_F(PedestrianTest, TheVisibilityTestLeavesTheSkeletonToTheStep) {
    zrScriptPed* p = Scripted(Vector3(0, 0, -300));
    Steps(10);
    const float time = p->GetSkeleton()->GetTopTrackTime();
    camera.SetPosition(Vector3(0, 10, 0));
    // A frame may test the same pedestrian for several views, so twenty tests without a step must
    // not move its animation on.
    for (int32_t i = 0; i < 20; ++i) {
        VisibilityQuery q;
        q.camera = &camera;
        Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrVisTest.Hash(), &q, sizeof q, 0);
    }
    EXPECT_EQ(p->GetSkeleton()->GetTopTrackTime(), time);
    Steps(1);
    EXPECT_NEAR(p->GetSkeleton()->GetTopTrackTime(), time + kStep, 1e-4f) << "one step's time a step";
    // Beyond 4000 from the camera it is not seen.
    VisibilityQuery far;
    far.camera = &camera;
    // The query holds a pointer to the camera, so this move counts. The pedestrian is now 6300
    // units away along z.
    camera.SetPosition(Vector3(0, 10, 6000));
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrVisTest.Hash(), &far, sizeof far, 0);
    EXPECT_EQ(far.visible, 0);
}

TEST_F(PedestrianTest, AScriptedPedestrianAsksForNoContactsAndAnswersAsATarget) {
    zrScriptPed* p = Scripted(Vector3(5, 0, 5));
    CollisionPayload c;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrCollision.Hash(), &c, sizeof c, 0);
    // Refusing the pair at this stage means that no contacts are worked out for a scripted
    // pedestrian.
    EXPECT_EQ(c.proceed, 0);
    zrTargetMessage t;
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrTargetMessage.Hash(), &t, sizeof t, 0);
    EXPECT_EQ(t.geometry, &p->GetBox());
    // The pedestrian stands at y = 0, so the point it offers as a target lies 10 units above its
    // feet.
    EXPECT_EQ(t.position.y, 10.0f);
    EXPECT_EQ(t.radius, 0.5f);
    EXPECT_FLOAT_EQ(t.priority, 0.1f);
    // Listeners are kept once.
    zrEntityIdMessage l;
    l.id = 77;
    // Added twice and removed once: the list is empty afterwards only because the second add was
    // ignored.
    for (int32_t i = 0; i < 2; ++i)
        Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrAddEntityListener.Hash(), &l, sizeof l, 0);
    EXPECT_EQ(p->listeners, std::vector<int32_t>{77});
    Registry()->SendById(static_cast<uint32_t>(p->GetId()), msg::zrDelEntityListener.Hash(), &l, sizeof l, 0);
    EXPECT_TRUE(p->listeners.empty());
}

// ---- the nodes ----------------------------------------------------------------------------------------

TEST_F(PedestrianTest, ThreeFiringsMakeThreePedestriansThatGoWithTheirNode) {
    auto* node = new zrCreatePed;
    // The start of a name is enough here too, as the node finds its type by the same lookup.
    node->typeName = u"Civ";
    node->position = Vector3(30, 0, 40);
    node->mode = 0;
    node->priority = 0.6f;
    Registry()->AddToSceneNewId(node);
    Target* player = AddTarget(Vector3(300, 10, 0), false);
    auto* list = new ListNode;
    list->ids = {player->GetId()};
    Registry()->AddToSceneNewId(list);
    // The node points to the list and not to the player; each pedestrian must end up with the id
    // that the list answers with.
    node->targetNode = list->GetId();
    int32_t sender = 0;
    for (int32_t i = 0; i < 3; ++i)
        Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    TriggerTargets made = AskNode(Registry(), node->GetId());
    ASSERT_EQ(made.size(), 3u);
    for (int32_t id : made) {
        auto* p = dynamic_cast<zrScriptPed*>(Registry()->FindById(static_cast<uint32_t>(id)));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->position.x, 30.0f);
        EXPECT_EQ(p->position.z, 40.0f);
        EXPECT_EQ(p->target, player->GetId());
        EXPECT_FLOAT_EQ(p->priority, 0.6f);
        // Its own starting health would be 50, so 25 shows that the node's script reached the new
        // pedestrian.
        EXPECT_EQ(p->health, 25.0f);
        EXPECT_EQ(p->GetType()->name, u"Civilian");
    }
    // One gone: the node answers the others.
    Registry()->DestroyById(static_cast<uint32_t>(made[1]));
    EXPECT_EQ(AskNode(Registry(), node->GetId()), (TriggerTargets{made[0], made[2]}));
    // Disabled: nothing.
    node->enabled = 0;
    Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    // Disabling stops new pedestrians but does not take away the two that are left.
    EXPECT_EQ(AskNode(Registry(), node->GetId()).size(), 2u);
    // Destroyed: so are they.
    uint8_t unused = 0;
    // One of the three ids no longer exists at this point, and the node must still get to the last
    // one after it.
    Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(made[0])), nullptr);
    EXPECT_EQ(Registry()->FindById(static_cast<uint32_t>(made[2])), nullptr);
}

TEST_F(PedestrianTest, AScriptParameterFiredCallsNothingAndFiresNothing) {
    auto* parameter = new zrScriptParameter;
    parameter->text = u"Plaza";
    Registry()->AddToSceneNewId(parameter);
    auto* node = new zrCreatePed;
    node->typeName = u"Civilian";
    Registry()->AddToSceneNewId(node);
    // A working creation node is the target, since firing it would leave a pedestrian that can be
    // seen.
    parameter->targets = {node->GetId()};
    int32_t sender = 0;
    // Enabled and disabled are both tried, so the silence does not depend on the switch.
    for (uint8_t enabled : {1, 0}) {
        parameter->enabled = enabled;
        Registry()->SendById(static_cast<uint32_t>(parameter->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    }
    EXPECT_TRUE(AskNode(Registry(), node->GetId()).empty()) << "its targets are not fired";
}

TEST_F(PedestrianTest, AnAnimationNameOutsideTheTypesFolderIsRefused) {
    auto* node = new zrCreatePed;
    node->typeName = u"Civilian";
    // The name climbs out of the type's folder with "..", so it must be turned down by its form,
    // before any file is opened for it.
    node->animationName = u"..\\..\\Characters\\Fighter\\Walk.ZRA";
    Registry()->AddToSceneNewId(node);
    int32_t sender = 0;
    // Fired twice, so that one message for the node can be told from one for each pedestrian.
    for (int32_t i = 0; i < 2; ++i)
        Registry()->SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    EXPECT_EQ(node->extraAnimation, nullptr);
    EXPECT_EQ(CountLines(log, "is refused"), 1) << "once per node";
    EXPECT_EQ(AskNode(Registry(), node->GetId()).size(), 2u) << "the pedestrians are made all the same";
}

}  // namespace
}  // namespace zr::test
