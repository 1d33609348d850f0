// The character entity in a game without a World object, over flat ground: what it builds and
// takes with it when it goes, its answers (target, weapon placement, cameras), hits and death,
// the input step (move keys, jump, the first walk's phase), an AI target over human input, the
// combos' state (two keys in a step, modifiers, end animations, ragdolls), the bone boxes'
// collision bits and contacts while the ragdoll blend decays.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "actors/characters/character.h"
#include "core/math/orientation.h"
#include "core/objects/target_messages.h"
#include "devices/input/input_manager.h"
#include "devices/meshes/skeleton.h"
#include "vehicles/cam_mode.h"
#include "tests/actors/characters/character_fixtures.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"
#include "world/physics/physics_messages.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

// Used both as the time passed to the input device and to turn seconds into step counts. The timer
// expectations below hold only if game.Step() advances by this same 1/75 s, so 30 steps stand for
// 0.4 s.
constexpr float kStep = 1.0f / 75.0f;
constexpr int32_t kKeyUp = 200;
constexpr int32_t kKeyLeft = 203;
constexpr int32_t kKeyRight = 205;
constexpr int32_t kKeySpace = 57;

// An entity that answers zrTargetMessage from where the test puts it.
class Beacon : public Entity {
    ZR_ENTITY_ROOT_CLASS(Beacon)
public:
    Beacon() { ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget); }
    // Fills in the position alone, so the other fields of the message keep whatever the asker put
    // there.
    void OnTarget(void* payload, int32_t) { static_cast<zrTargetMessage*>(payload)->position = at; }
    Vector3 at;
};

// Fixture that gives a test its own game and scripted input device. Characters are raw pointers
// handed to the game's registry: a test must not delete them, and the ones still there at the end
// are destroyed by CharacterTestGame's destructor while its physics world is alive.
class CharacterTest : public ::testing::Test {
protected:
    // Expected health is computed with ScaleDamage, so the table has to be filled before a test
    // body sends a hit.
    CharacterTest() { FillDamageScaleTable(); }

    // Places a character in the game and returns it with a fresh registry id. Without a
    // description it takes the demo fighter's, and that call also mounts the run data, so a test
    // that loads a description itself must mount first.
    zrCharacterImpl* Make(const Vector3& at = Vector3(), const Quaternion& q = Quaternion::Identity,
                          const CharacterData* data = nullptr) {
        EntitySpawnParameters p;
        p.typeName = u"Fighter";
        p.position = at;
        p.rotation = q;
        auto* c = new zrCharacterImpl(&game, p, data ? data : Fighter());
        game.registry.AddToSceneNewId(c);
        return c;
    }
    void Steps(int32_t n) {
        for (int32_t i = 0; i < n; ++i)
            game.Step();
    }
    // One input step with these keys held (pressed in this update) and released after.
    void Input(zrCharacterImpl* c, std::initializer_list<int32_t> keys, float dx = 0.0f) {
        for (int32_t k : keys)
            input.Press(k);
        // Queued before the update, so the same update that delivers the key presses delivers the
        // motion and ReadInput sees both together.
        if (dx != 0.0f) input.QueueMouseMotion(dx, 0.0f, 0.0f);
        input.Update(kStep);
        c->ReadInput(&input);
        for (int32_t k : keys)
            input.Release(k);
        // The second update lets the device register the releases, so the same key counts as newly
        // pressed in the next call. The character has read its input once by now; what it merely
        // requested, such as a jump, waits for game.Step().
        input.Update(kStep);
    }
    template <class T>
    int32_t CountOf() {
        // Counts over the whole registry and through dynamic_cast, so derived types count too and
        // the result covers one character's parts only while no other character is in the game.
        int32_t n = 0;
        for (const auto& kv : game.registry.Entities())
            if (dynamic_cast<T*>(kv.second)) ++n;
        return n;
    }
    // These two rely on the order of the demo description's root combos: the first has to answer
    // AK_HIPUNCH, the second AK_HIKICK while running.
    const CharacterCombo* Punch() { return Fighter()->rootCombos[0]; }
    const CharacterCombo* Kick() { return Fighter()->rootCombos[1]; }

    CharacterTestGame game;
    ScriptedInputDevice input;
};

// ---- building and going ----------------------------------------------------------------------------

TEST_F(CharacterTest, ItBuildsItsBodiesAndWeaponsAndTakesThemWithItWhenItGoes) {
    zrCharacterImpl* c = Make(Vector3(10.0f, 0.0f, 20.0f));
    EXPECT_EQ(c->health, 150.0f);
    EXPECT_EQ(c->maxHealth, 150.0f);
    ASSERT_EQ(c->bones.size(), Fighter()->boneNames.size());
    for (size_t i = 0; i < c->bones.size(); ++i) {
        EXPECT_EQ(c->bones[i].bone->name, Fighter()->boneNames[i]) << "description order";
        ASSERT_NE(c->bones[i].body, nullptr);
        EXPECT_NE(c->bones[i].box, nullptr);
        EXPECT_EQ(c->bones[i].joint == nullptr, i == 0) << "every bone but the root has its hinge";
    }
    const Vector3 half = c->mainBox->GetHalfExtents();
    EXPECT_EQ(half.x, half.z) << "the larger horizontal half size both ways";
    EXPECT_NEAR(half.y, Fighter()->bodyBounds.halfExtents.y, 1e-4f);
    EXPECT_EQ(c->mainBody->GetMass(), 100.0f);
    EXPECT_EQ(c->position, Vector3(10.0f, 0.0f, 20.0f));
    EXPECT_EQ(CountOf<zrTurret>(), 1);
    EXPECT_EQ(CountOf<zrChainGun>(), 1);
    EXPECT_EQ(CountOf<zrTargetRay>(), 1);
    ASSERT_EQ(c->mounts.size(), 1u);
    EXPECT_EQ(c->mounts[0].bone->name, u"RightHand");
    // A few steps with the weapons in place, so they have been updated at least once before their
    // owner goes.
    Steps(10);

    // Its turret, gun and target ray go with it: nothing is left pointing at it.
    game.registry.Destroy(c);
    // Destruction is completed by the flush, so the counts are taken after it and c must not be
    // used from here on.
    game.registry.FlushDeletions();
    EXPECT_EQ(CountOf<zrTurret>(), 0);
    EXPECT_EQ(CountOf<zrChainGun>(), 0);
    EXPECT_EQ(CountOf<zrTargetRay>(), 0);
    // Stepping on without the fighter would bring out a leftover reference to it in the registry
    // or the physics world.
    Steps(3);
}

TEST_F(CharacterTest, DefaultJointsGiveTheChildBodiesTheirMass) {
    ASSERT_TRUE(MountCharacterData());
    CharacterData plain;
    plain.Load(u"Fighter.ZRC");
    ASSERT_TRUE(plain.IsUsable());
    // With no joint entries a lookup by parent and child bone finds nothing, so the bodies below
    // must get the default mass of 10 instead of one from the description.
    plain.joints.clear();
    zrCharacterImpl* c = Make(Vector3(), Quaternion::Identity, &plain);
    for (size_t i = 1; i < c->bones.size(); ++i)
        EXPECT_EQ(c->bones[i].body->GetMass(), 10.0f) << i;
    const JointDesc* knee = FindJoint(Fighter()->joints, u"LeftThigh", u"LeftShin");
    ASSERT_NE(knee, nullptr);
    zrCharacterImpl* demo = Make(Vector3(50.0f, 0.0f, 0.0f));
    // A joint's mass belongs to its child body: bone 1 is the spine, so its mass comes from the
    // Hips to Spine entry.
    EXPECT_EQ(demo->bones[1].body->GetMass(), FindJoint(Fighter()->joints, u"Hips", u"Spine")->mass);
    // The ragdoll holds together with unlimited hinges too.
    c->ragdollTimer = 2.0f;
    // 100 steps are about 1.33 s, less than the 2 s on the timer, so the ragdoll is still active
    // when the positions are checked.
    Steps(100);
    for (const BoneBody& b : c->bones) {
        const Vector3 p = b.body->GetPosition();
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_LT((p - c->bones[0].body->GetPosition()).Length(), 30.0f) << "held together";
    }
}

// A bone without a box: a body with no geom that is simulated and jointed in a ragdoll but never
// collides. The description is the fighter's with the left hand's box taken away, in a folder the
// list does not search.
TEST_F(CharacterTest, ABoneWithoutABoxHasABodyAndAHingeButNoGeom) {
    ASSERT_TRUE(MountCharacterData());
    // Lies inside the temporary folder that is already mounted, which is why the description can
    // later be loaded as Sub\Boxless.ZRC without another mount.
    const std::string folder = CharacterTestFolder() + "/Characters/Sub";
    std::filesystem::create_directories(folder + "/Boxless");
    std::filesystem::copy_file(RunDataPath() + "/Characters/Fighter.ZRC", folder + "/Boxless.ZRC",
                               std::filesystem::copy_options::overwrite_existing);
    // The description looks for its skeleton and animations in a folder with its own name, so the
    // fighter's files are copied under the new name.
    for (const auto& entry : std::filesystem::directory_iterator(RunDataPath() + "/Characters/Fighter"))
        std::filesystem::copy_file(entry.path(), folder + "/Boxless/" + entry.path().filename().string(),
                                   std::filesystem::copy_options::overwrite_existing);
    {
        const Skeleton fighter(u"Characters\\Fighter\\Body.ZRSK", nullptr);
        std::vector<SkeletonBone> bones = fighter.GetTopLevelBones();
        // Bones form a tree, so the hand has to be searched for recursively. The lambda is held in
        // a std::function because it must be able to call itself by name.
        std::function<void(std::vector<SkeletonBone>&)> strip = [&](std::vector<SkeletonBone>& list) {
            for (SkeletonBone& b : list) {
                // Zero half extents are how a skeleton says that a bone has no box.
                if (b.name == u"LeftHand") b.boxHalfExtents = Vector3();
                strip(b.children);
            }
        };
        strip(bones);
        const std::vector<uint8_t> bytes = EncodeSkeleton(bones, kSkeletonFileVersion);
        // Replaces the skeleton copied above. The stream is a temporary, destroyed at the end of
        // this statement, so the file is written out and closed before the description is loaded.
        std::ofstream(folder + "/Boxless/Body.ZRSK", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    CharacterData boxless;
    boxless.Load(u"Sub\\Boxless.ZRC");
    ASSERT_TRUE(boxless.IsUsable());
    zrCharacterImpl* c = Make(Vector3(), Quaternion::Identity, &boxless);
    const int32_t hand = boxless.FindBoneIndex(u"LeftHand");
    // Index 0 is ruled out as well as a failed lookup, since the root bone has no hinge to check.
    ASSERT_GT(hand, 0);
    const BoneBody& b = c->bones[static_cast<size_t>(hand)];
    EXPECT_EQ(b.box, nullptr);
    ASSERT_NE(b.body, nullptr);
    ASSERT_NE(b.joint, nullptr);
    // Animated, its body sits at the bone's midpoint; ragdolled, it hangs on its forearm.
    Steps(2);
    // The midpoint starts in the skeleton's rest pose. TransformByBone moves it in place to the
    // animated pose, and the fighter's rotation and position then carry it into the world.
    Vector3 mid = (b.bone->head + b.bone->tail) * 0.5f;
    c->skeleton->TransformByBone(b.bone, &mid, nullptr);
    EXPECT_LT((b.body->GetPosition() - (c->position + c->rotation.Rotate(mid))).Length(), 0.01f)
        << "placed before the step moves the fighter on";
    // Three seconds outlast the 150 steps (2 s) of the loop, so the hand is simulated throughout
    // and its body must still be enabled at the end.
    c->ragdollTimer = 3.0f;
    const int32_t forearm = boxless.FindBoneIndex(u"LeftForearm");
    for (int32_t i = 0; i < 150; ++i) {
        game.Step();
        const Vector3 p = b.body->GetPosition();
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
        EXPECT_LT((p - c->bones[static_cast<size_t>(forearm)].body->GetPosition()).Length(), 5.0f) << i;
    }
    EXPECT_TRUE(b.body->IsEnabled());
}

// Without a game (a node read without one) a character has no physics: no bone bodies to follow
// in a ragdoll, and it stays where it was put.
TEST(CharacterWithoutGameTest, ItStepsFightsAndFallsWithoutBodies) {
    // This test does not use the fixture, so it fills the table itself.
    FillDamageScaleTable();
    EntitySpawnParameters p;
    p.position = Vector3(5.0f, 0.0f, 5.0f);
    zrCharacterImpl c(nullptr, p, Fighter());
    EXPECT_EQ(c.mainBody, nullptr);
    ASSERT_FALSE(c.bones.empty());
    for (const BoneBody& b : c.bones)
        EXPECT_EQ(b.body, nullptr);
    c.MatchCombos({AK_HIPUNCH});
    EXPECT_NE(c.current, nullptr);
    // The loop covers 1.33 s and the timer 1 s, so the character goes through both the ragdoll
    // time and its end with null bodies.
    c.ragdollTimer = 1.0f;
    for (int32_t i = 0; i < 100; ++i)
        c.Step(kStep);
    EXPECT_EQ(c.position, Vector3(5.0f, 0.0f, 5.0f));
    EXPECT_FALSE(c.ragdoll);
}

// ---- answers -------------------------------------------------------------------------------------

TEST_F(CharacterTest, ItAnswersAsATargetWithItsOwnHealth) {
    zrCharacterImpl* c = Make(Vector3(3.0f, 0.0f, 4.0f));
    zrHitDamage hit;
    hit.damage = 400.0f;
    hit.kind = 1;
    // HandleMessage runs the handler at once, so the new health can be queried without a step.
    c->HandleMessage(msg::zrHitDamage.Hash(), &hit, sizeof hit, 0);
    zrTargetMessage t;
    ASSERT_TRUE(QueryEntityTarget(&game.registry, static_cast<uint32_t>(c->GetId()), &t, 0));
    EXPECT_EQ(t.position, c->position);
    EXPECT_EQ(t.health, c->health);
    EXPECT_LT(t.health, 150.0f) << "a struck fighter is not a full-health target";
    EXPECT_EQ(t.maxHealth, 150.0f);
    EXPECT_EQ(t.priority, 0.5f);
    EXPECT_EQ(t.radius, 10.0f);
}

TEST_F(CharacterTest, AForeignWeaponIsOnlyCarriedIntoTheWorldAndItsOwnFollowsTheHand) {
    const Quaternion turn = Quaternion::FromAxisAngle(Vector3::UnitY, kPi / 2.0f);
    zrCharacterImpl* c = Make(Vector3(10.0f, 0.0f, 0.0f), turn);
    Steps(2);
    zrTurretOrientation ask;
    // An id that none of the fighter's mounts holds, which makes the turret a foreign one: its
    // offset is taken as local to the fighter and carried into the world unchanged otherwise.
    ask.turret = 12345;
    ask.orientation.position = Vector3(1.0f, 2.0f, 3.0f);
    c->HandleMessage(msg::zrTurretOrientation.Hash(), &ask, sizeof ask, 0);
    const Vector3 expected = c->position + c->rotation.Rotate(Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_LT((ask.orientation.position - expected).Length(), 1e-4f);
    // A quaternion and its negative are the same rotation, so the absolute value of the dot
    // product is compared with 1.
    EXPECT_NEAR(std::fabs(Quaternion::Dot(ask.orientation.rotation, c->rotation)), 1.0f, 1e-5f);

    // Its own turret sits where the hand carries the attachment point.
    ask = zrTurretOrientation();
    ask.turret = c->mounts[0].turrets.at(0);
    c->HandleMessage(msg::zrTurretOrientation.Hash(), &ask, sizeof ask, 0);
    // Copied because TransformByBone changes its argument, and the mount's own attachment point
    // must stay as it is.
    Vector3 point = c->mounts[0].point;
    c->skeleton->TransformByBone(c->mounts[0].bone, &point, nullptr);
    EXPECT_LT((ask.orientation.position - (c->position + c->rotation.Rotate(point))).Length(), 1e-4f);
}

TEST_F(CharacterTest, CameraRecordsAreAnsweredByIndexAndIndicesOutsideAddressNone) {
    zrCharacterImpl* c = Make();
    Beacon asker;
    for (int32_t index : {0, 3, 9}) {
        zrCamMode m;
        m.asker = &asker;
        m.mode = index;
        c->HandleMessage(msg::zrCamMode.Hash(), &m, sizeof m, 0);
        // The camera record is copied over the request, yet these two fields must survive: they
        // say who asked and for which index, and the record's own values must not replace them.
        EXPECT_EQ(m.asker, &asker) << "the asker is kept";
        EXPECT_EQ(m.mode, index);
        EXPECT_EQ(m.offset, Fighter()->cameras[static_cast<size_t>(index)].offset);
        zrCamEdit e;
        e.index = index;
        c->HandleMessage(msg::zrCamEdit.Hash(), &e, sizeof e, 0);
        // The answer is the address of the record in the shared description, not a copy, so an
        // edit through it reaches whatever else reads that description.
        EXPECT_EQ(e.record, Fighter()->cameras.Get(index));
    }
    // The demo has ten camera records, so 10 is the first index past the end, and -1 tests the
    // lower bound.
    for (int32_t index : {-1, 10, 1000}) {
        zrCamMode m;
        m.mode = index;
        m.fov = 0.25f;
        c->HandleMessage(msg::zrCamMode.Hash(), &m, sizeof m, 0);
        EXPECT_EQ(m.fov, 0.25f) << "left as it is";
        EXPECT_EQ(m.mode, index);
        zrCamEdit e;
        e.index = index;
        // Starts as a non-null pointer, so the null expected below can only come from the handler
        // clearing it.
        e.record = reinterpret_cast<zrCamMode*>(&m);
        c->HandleMessage(msg::zrCamEdit.Hash(), &e, sizeof e, 0);
        EXPECT_EQ(e.record, nullptr);
    }
}

// ---- hits ----------------------------------------------------------------------------------------

TEST_F(CharacterTest, ARagdollFromTheFirstStepStaysWhereItFellAndSleepsOnceItLiesStill) {
    // Its bodies were made at the origin: the jump to its place is no speed of theirs.
    const Vector3 at(200.0f, 0.0f, 0.0f);
    zrCharacterImpl* c = Make(at);
    c->ragdollTimer = 30.0f;
    // About 450 steps, well inside the 30 s on the timer, so the ragdoll comes to rest by itself
    // and is not ended by the timer.
    Steps(static_cast<int32_t>(6.0f / kStep));
    ASSERT_TRUE(c->ragdoll);
    for (const BoneBody& b : c->bones) {
        if (!b.body) continue;
        const Vector3 p = b.body->GetPosition();
        EXPECT_LT(Vector3(p.x - at.x, 0.0f, p.z - at.z).Length(), 60.0f) << "it fell where it stood";
        EXPECT_GT(p.y, -1.0f);
    }
    // Lying still, it sleeps: no body moves and the skeleton keeps the pose they gave.
    ASSERT_TRUE(c->ragdollSleeping);
    std::vector<Vector3> places;
    for (const BoneBody& b : c->bones)
        if (b.body) {
            EXPECT_FALSE(b.body->IsEnabled());
            if (b.box) EXPECT_EQ(b.box->GetCollideBits(), 0u) << "no contacts while asleep";
            // Bones without a body add no entry, so the comparison below advances its index k
            // under the same condition to stay in line.
            places.push_back(b.body->GetPosition());
        }
    // A copy, because the matrices belong to the skeleton and later steps may rewrite them. The
    // comparison is exact, so even slight jitter in a sleeping ragdoll fails.
    const std::vector<Matrix4> pose = c->skeleton->GetBoneMatrices();
    Steps(60);
    EXPECT_TRUE(c->ragdollSleeping);
    size_t k = 0;
    for (const BoneBody& b : c->bones)
        if (b.body) EXPECT_EQ(b.body->GetPosition(), places[k++]);
    const std::vector<Matrix4>& now = c->skeleton->GetBoneMatrices();
    ASSERT_EQ(now.size(), pose.size());
    for (size_t i = 0; i < now.size(); ++i)
        for (int r = 0; r < 4; ++r)
            for (int col = 0; col < 4; ++col)
                EXPECT_EQ(now[i].m[r][col], pose[i].m[r][col]);
    // Something that enables a body wakes the whole ragdoll; its boxes collide again.
    c->bones[0].body->Enable();
    // Waking is noticed in a step, not in Enable() itself: one enabled body is enough for the rest
    // to be enabled and the collide bits to be restored.
    Steps(1);
    EXPECT_FALSE(c->ragdollSleeping);
    for (const BoneBody& b : c->bones) {
        if (b.body) EXPECT_TRUE(b.body->IsEnabled());
        if (b.box) EXPECT_EQ(b.box->GetCollideBits(), kCharacterBoneCollide);
    }
    // When the ragdoll ends it stands up awake.
    c->ragdollTimer = 0.0f;
    // Setting the timer to 0 ends the ragdoll through the normal step, which must also clear the
    // sleeping flag.
    Steps(2);
    EXPECT_FALSE(c->ragdoll);
    EXPECT_FALSE(c->ragdollSleeping);
}

TEST_F(CharacterTest, HitsCostScaledHealthAndRagdollTimeAndADeadFighterIgnoresThem) {
    zrCharacterImpl* c = Make();
    struct Case {
        float damage;
        int32_t kind;
        float ragdoll;
    };
    float health = 150.0f, timer = 0.0f;
    // The timer goes 0, 1.5, 2.0 and then stays at 2.0. A hit is taken or refused as a whole: NAN
    // damage also voids its finite ragdoll time of 1, and infinite ragdoll time voids its 5
    // damage. No step runs between the hits, so nothing is counted down.
    for (const Case& k : {Case{40.0f, 1, 1.5f}, Case{10.0f, 2, 0.5f}, Case{NAN, 1, 1.0f}, Case{5.0f, 1, INFINITY}}) {
        zrHitDamage hit;
        hit.damage = k.damage;
        hit.kind = k.kind;
        hit.ragdollTime = k.ragdoll;
        c->HandleMessage(msg::zrHitDamage.Hash(), &hit, sizeof hit, 0);
        if (std::isfinite(k.damage) && std::isfinite(k.ragdoll)) {
            health -= ScaleDamage(k.damage, k.kind, kDamageClassCharacter);
            timer += k.ragdoll;
        }
        EXPECT_FLOAT_EQ(c->health, health) << k.damage;
        EXPECT_FLOAT_EQ(c->ragdollTimer, timer) << "a number that is not finite is no hit";
    }
    zrHitDamage kill;
    kill.damage = 1e6f;
    kill.kind = 1;
    c->HandleMessage(msg::zrHitDamage.Hash(), &kill, sizeof kill, 0);
    EXPECT_EQ(c->health, 0.0f);
    // A killing hit sets the timer instead of adding to it, so the 2 s collected above do not show
    // in the result. Health stops at 0 and does not go negative.
    EXPECT_EQ(c->ragdollTimer, kDeadRagdollTime);
    zrHitDamage more;
    more.damage = 10.0f;
    more.kind = 1;
    more.ragdollTime = 3.0f;
    c->HandleMessage(msg::zrHitDamage.Hash(), &more, sizeof more, 0);
    EXPECT_EQ(c->health, 0.0f);
    EXPECT_EQ(c->ragdollTimer, kDeadRagdollTime) << "a dead fighter ignores hits";
    Steps(5);
    EXPECT_TRUE(c->ragdoll) << "and stays down";
}

TEST_F(CharacterTest, AMoveStrikesEachEntityOnceHoweverManyOfItsBonesTouchIt) {
    zrCharacterImpl* c = Make();
    zrCharacterImpl* other = Make(Vector3(0.0f, 0.0f, 6.0f));
    Steps(2);
    // Starts the move directly, past key matching, so the contacts below arrive while its damage
    // bones are marked.
    c->BeginCombo(Punch());
    ASSERT_EQ(c->current, Punch());
    // Stands in for the physics step: it builds the contact of one bone box with an entity, sends
    // it, and returns the payload so the handler's answers can be read.
    auto contact = [&](const BoneBody& b, Entity* with) {
        ContactPayload p;
        p.self = b.box.get();
        p.selfSurface = c;
        p.otherSurface = with;
        p.other = with == other ? other->mainBox.get() : nullptr;
        c->HandleMessage(msg::zrContact.Hash(), &p, sizeof p, 0);
        return p;
    };
    for (int32_t index : Punch()->damageBones) {
        const ContactPayload p = contact(c->bones[static_cast<size_t>(index)], other);
        EXPECT_EQ(p.selfBody, nullptr) << "only the other side reacts";
        EXPECT_EQ(p.accept, 1);
    }
    // Several damage bones touched the target, but the loss is that of one hit. The id kept in
    // hits is what stops the second bone from striking again.
    EXPECT_FLOAT_EQ(other->health, 150.0f - ScaleDamage(Punch()->damage, 1, kDamageClassCharacter));
    EXPECT_EQ(c->hits, std::vector<int32_t>{other->GetId()});
    // A contact with itself is dropped and strikes nothing.
    EXPECT_EQ(contact(c->bones[8], c).accept, 0);
    EXPECT_EQ(c->hits.size(), 1u);
    // A dead target is struck (remembered) but loses nothing more.
    other->health = 0.0f;
    c->BeginCombo(Punch());
    // Bone 8 is a fixed index into the demo skeleton, so reordering its bones changes which
    // contact is tested here.
    contact(c->bones[8], other);
    EXPECT_EQ(other->health, 0.0f);
    EXPECT_EQ(c->hits.size(), 1u);
}

TEST_F(CharacterTest, DamageBonesOutsideTheBoneBodiesAreIgnored) {
    zrCharacterImpl* c = Make();
    CharacterCombo odd;
    odd.key = AK_HIPUNCH;
    odd.beginTracks = Punch()->beginTracks;
    // One valid index, 3, among three bad ones: negative, far too large, and exactly one past the
    // end. The bad ones must be skipped without dropping the good one.
    odd.damageBones = {-1, 99, 3, static_cast<int32_t>(c->bones.size())};
    c->BeginCombo(&odd);
    for (size_t i = 0; i < c->bones.size(); ++i)
        EXPECT_EQ(c->bones[i].damage, i == 3) << i;
    // The damage marks are set by BeginCombo itself, but the boxes' collide bits are read after
    // stepping.
    Steps(2);
    EXPECT_EQ(c->bones[3].box->GetCollideBits(), kCharacterBoneCollide) << "a damage bone collides";
    EXPECT_EQ(c->bones[4].box->GetCollideBits(), 0u);
}

// ---- input ---------------------------------------------------------------------------------------

TEST_F(CharacterTest, MoveKeysTurnWithTheAimAndLeftWithRightCancel) {
    zrCharacterImpl* c = Make();
    Steps(2);
    // Left and right add up to zero, so the up key alone decides and the facing is straight ahead,
    // (0, 0, 1).
    Input(c, {kKeyUp, kKeyLeft, kKeyRight});
    EXPECT_TRUE(c->moving);
    EXPECT_LT((c->facing - Vector3(0.0f, 0.0f, 1.0f)).Length(), 1e-5f) << "no sideways motion";
    Input(c, {kKeyRight});
    EXPECT_LT((c->facing - Vector3(1.0f, 0.0f, 0.0f)).Length(), 1e-5f);
    // No key: the last move stands, turned by the aim (a quarter turn with the mouse).
    Input(c, {}, (kPi / 2.0f) / 0.005f);
    EXPECT_FALSE(c->moving);
    Input(c, {});
    // Builds the expected facing from the aim as it now stands. The vertical part is removed
    // first, so that looking up or down does not tilt the move off the ground plane.
    const Vector3 expected = Vector3::TransformNormal(Vector3(1.0f, 0.0f, 0.0f), [&] {
        RotationRows r;
        Vector3 ahead = c->aimForward;
        ahead.y = 0.0f;
        MakeOrientationFromDirection(ahead.Normalized(), &r);
        return r;
    }());
    EXPECT_LT((c->facing - expected).Length(), 1e-4f);
    // Checked apart from the formula above, which would also hold if the aim had not turned: a
    // move along x must now lie along z. The sign is left open.
    EXPECT_GT(std::fabs(c->facing.z), 0.99f) << "a quarter turn of the aim turns the last move";
}

TEST_F(CharacterTest, SpaceDuringAMoveItsEndOrAJumpIsDroppedAndOnlyTheFirstWalkStartsAtARandomPhase) {
    zrCharacterImpl* c = Make();
    Steps(2);
    struct Case {
        const char* what;
        std::function<void()> set;
    };
    for (const Case& k : {Case{"a move", [&] { c->BeginCombo(Punch()); }},
                          Case{"an end animation", [&] { c->endTimer = 0.5f; }},
                          Case{"a jump", [&] { c->jumpTimer = 0.5f; }}}) {
        SCOPED_TRACE(k.what);
        c->jumpTimer = 0.0f;
        k.set();
        // Read after the case is set up: 0 for the move and the end animation, 0.5 for the jump.
        const float jump = c->jumpTimer;
        Input(c, {kKeySpace});
        EXPECT_TRUE(c->jumpRequested);
        game.Step();
        EXPECT_FALSE(c->jumpRequested) << "cleared anyway";
        // The timer keeps counting below zero. From 0 it goes to about -0.0133, and from 0.5 to
        // about 0.4867; a jump that had started would have put an animation's length there.
        EXPECT_NEAR(c->jumpTimer, jump - kStep, 1e-5f) << "no jump started";
        c->EndCombo();
        // Cleared after EndCombo, because ending a move can start its end animation, which would
        // block the next case.
        c->endTimer = 0.0f;
        Steps(1);
    }
    // Standing: the standing jump, for the length of its animation.
    c->jumpTimer = 0.0f;
    Steps(1);
    c->jumpRequested = true;
    game.Step();
    // The jump expected is kAnimJump2, since the fighter already has a facing. The step that
    // starts it also counts off one step of its length.
    const float jump1 = Fighter()->GetAnimation(kAnimJump2)->GetDuration(false);
    EXPECT_NEAR(c->jumpTimer, jump1 - kStep, 1e-4f) << "a fighter that faces somewhere jumps forward";
    EXPECT_EQ(c->movementState, AK_JUMP);
    Steps(200);

    // The first walk starts at a random phase, later ones at the start.
    zrCharacterImpl* fresh = Make(Vector3(40.0f, 0.0f, 0.0f));
    fresh->moving = true;
    game.Step();
    const float first = fresh->groups[kGroupWalk][0].startTime;
    EXPECT_GE(first, 0.0f);
    EXPECT_LT(first, Fighter()->GetAnimation(kAnimWalk)->GetDuration(false));
    EXPECT_FALSE(fresh->firstLocomotion);
    fresh->moving = false;
    // 0.8 s without moving, so that the next walk is a new start and not a continuation.
    Steps(60);
    fresh->moving = true;
    Steps(1);
    // Compared exactly: once firstLocomotion is cleared, a walk starts at phase 0 and not at
    // another random one.
    EXPECT_EQ(fresh->groups[kGroupWalk][0].startTime, 0.0f);
}

TEST_F(CharacterTest, AnAITargetWinsOverHumanInputAndOneThatNoLongerAnswersIsNotChased) {
    zrCharacterImpl* c = Make();
    auto* beacon = new Beacon;
    beacon->at = Vector3(100.0f, 0.0f, 0.0f);
    game.registry.AddToSceneNewId(beacon);
    zrAITarget ai;
    ai.target = beacon->GetId();
    ai.mode = 7;
    c->HandleMessage(msg::zrAITarget.Hash(), &ai, sizeof ai, 0);
    EXPECT_EQ(c->aiMode, 7);
    // The up key sets the facing to +z. The pursuit in the following step then overwrites it with
    // +x, towards the beacon.
    Input(c, {kKeyUp});
    game.Step();
    EXPECT_LT((c->facing - Vector3(1.0f, 0.0f, 0.0f)).Length(), 1e-4f) << "the AI step comes last";
    EXPECT_TRUE(c->running);
    const Vector3 before = c->facing;

    // The target goes: the step skips the pursuit (it would run at the world's origin).
    game.registry.Destroy(beacon);
    game.registry.FlushDeletions();
    // Moved away from the origin so that a pursuit of a default position would show: the fighter
    // would turn towards (-1, 0, -1) instead of keeping its +x facing.
    c->position = Vector3(30.0f, 0.0f, 30.0f);
    game.Step();
    EXPECT_EQ(c->facing, before);
}

// ---- combos --------------------------------------------------------------------------------------

TEST_F(CharacterTest, TwoKeysInOneStepStartAMoveAndQueueItsFollowUpAndModifiersMustHold) {
    zrCharacterImpl* c = Make();
    Steps(2);
    // The keys are matched in order within the one call: the first finds the fighter idle and
    // starts the punch, and the second is matched against that punch's follow-ups and waits in the
    // queue.
    c->MatchCombos({AK_HIPUNCH, AK_HIPUNCH});
    EXPECT_EQ(c->current, Punch());
    EXPECT_EQ(c->queued, Punch()->followUps[0]);

    // The kick needs the running state: walking, G matches nothing.
    zrCharacterImpl* k = Make(Vector3(40.0f, 0.0f, 0.0f));
    k->moving = true;
    // movementState is worked out in the step, so the moving flag has to be followed by steps
    // before a combo's modifiers can see it.
    Steps(2);
    ASSERT_EQ(k->movementState, AK_WALK);
    k->MatchCombos({AK_HIKICK});
    EXPECT_EQ(k->current, nullptr);
    k->running = true;
    Steps(1);
    ASSERT_EQ(k->movementState, AK_RUN);
    k->MatchCombos({AK_HIKICK});
    EXPECT_EQ(k->current, Kick());
    // Starting the move does not touch the state; the next step resets it to 0.
    EXPECT_EQ(k->movementState, AK_RUN);
    Steps(1);
    EXPECT_EQ(k->movementState, 0) << "no locomotion state while a move plays";
}

TEST_F(CharacterTest, TheChainEndsWithItsEndAnimationAndNothingStartsUntilItEnds) {
    zrCharacterImpl* c = Make();
    Steps(2);
    c->MatchCombos({AK_HIPUNCH});
    // Rounded up, with one step to spare for timer rounding: a length of 0.5 s would be 37.5
    // steps, so 38 and then 39.
    const int32_t moveSteps = static_cast<int32_t>(std::ceil(Punch()->BeginLength() / kStep)) + 1;
    Steps(moveSteps);
    EXPECT_EQ(c->current, nullptr);
    EXPECT_TRUE(c->Idle());
    // The end timer may already have counted off a step or so by now, hence the tolerance of two
    // steps.
    EXPECT_NEAR(c->endTimer, Punch()->EndLength(), kStep * 2.0f);
    // Idle() is already true here, so the remaining end timer is what must refuse this key.
    c->MatchCombos({AK_HIPUNCH});
    EXPECT_EQ(c->current, nullptr) << "not during the end animation";
    Steps(static_cast<int32_t>(std::ceil(Punch()->EndLength() / kStep)) + 1);
    c->MatchCombos({AK_HIPUNCH});
    EXPECT_EQ(c->current, Punch());
}

TEST_F(CharacterTest, ARagdollDropsTheQueuedFollowUpAndItsEndAnimation) {
    zrCharacterImpl* c = Make();
    Steps(2);
    c->MatchCombos({AK_HIPUNCH, AK_HIPUNCH});
    ASSERT_NE(c->queued, nullptr);
    c->ragdollTimer = 3.0f;
    Steps(static_cast<int32_t>(std::ceil(Punch()->BeginLength() / kStep)) + 1);
    EXPECT_EQ(c->current, nullptr) << "the chain ends";
    // Timers run on below zero, so an end animation that is not playing means 0 or less and not
    // exactly 0.
    EXPECT_EQ(c->endTimer <= 0.0f, true) << "without its end animation";
    c->MatchCombos({AK_HIPUNCH});
    EXPECT_EQ(c->current, nullptr) << "no move starts while ragdolled";
}

// ---- ragdoll -------------------------------------------------------------------------------------

TEST_F(CharacterTest, ARagdollSwapsTheCollisionBitsAndContactsKeepItsSurfaceWhileTheBlendDecays) {
    zrCharacterImpl* c = Make();
    Steps(2);
    // While animated, the main box does the colliding. The bone boxes keep their category but
    // collide with nothing, and their bodies are disabled because the skeleton places them.
    for (const BoneBody& b : c->bones) {
        EXPECT_EQ(b.box->GetCategoryBits(), kCharacterBoneCategory);
        EXPECT_EQ(b.box->GetCollideBits(), 0u);
        EXPECT_FALSE(b.body->IsEnabled());
    }
    EXPECT_EQ(c->mainBox->GetCollideBits(), kCharacterMainCollide);

    c->ragdollTimer = 1.0f;
    Steps(30);
    ASSERT_TRUE(c->ragdoll);
    EXPECT_EQ(c->ragdollBlend, 1.0f);
    for (const BoneBody& b : c->bones) {
        EXPECT_EQ(b.box->GetCollideBits(), kCharacterBoneCollide);
        EXPECT_TRUE(b.body->IsEnabled());
    }
    EXPECT_EQ(c->mainBox->GetCategoryBits(), 0u);
    EXPECT_EQ(c->mainBox->GetCollideBits(), 0u);
    // Taken before the step: the fighter copies its root body's position first, and the physics
    // then moves the body on, so comparing with the position after the step would fail.
    const Vector3 root = c->bones[0].body->GetPosition();
    game.Step();
    EXPECT_EQ(c->position, root) << "it lies where its root bone lay at the step";

    // With the 31 steps above this makes 91, about 1.21 s. The 1 s timer ran out roughly 0.2 s
    // ago, so the ragdoll is over while its blend is still between 1 and 0.
    Steps(60);
    ASSERT_FALSE(c->ragdoll);
    ASSERT_GT(c->ragdollBlend, 0.0f);
    ASSERT_LT(c->ragdollBlend, 1.0f);
    auto contact = [&](PhysicsBody* otherBody, Entity* with) {
        ContactPayload p;
        p.self = c->bones[0].box.get();
        p.selfSurface = c;
        p.otherSurface = with;
        p.otherBody = otherBody;
        zrCharacter& base = *c;
        // The qualified name calls the base class's handler without virtual dispatch, so the
        // surface rules are tested apart from what zrCharacterImpl may add.
        base.zrCharacter::OnContact(&p, sizeof p);
        return p;
    };
    const ContactPayload ground = contact(nullptr, nullptr);
    EXPECT_EQ(ground.accept, 1);
    EXPECT_EQ(ground.friction, 10.0f) << "ragdoll surface while the blend decays";
    EXPECT_EQ(ground.softErp, 0.4f);
    EXPECT_EQ(ground.keepOtherStill, 1);
    // The body passed is the fighter's own main body; having any second body is what gets the
    // contact refused, even with no surface entity given.
    EXPECT_EQ(contact(c->mainBody.get(), nullptr).accept, 0) << "a contact with a second body is dropped";
    EXPECT_EQ(contact(nullptr, c).keepOtherStill, 0);
    // Pairs of its own boxes are not collided at all (their contacts would all be dropped); pairs
    // with anything else are.
    zrCharacterImpl* other = Make(Vector3(40.0f, 0.0f, 0.0f));
    for (PhysicsObject* with : {static_cast<PhysicsObject*>(c->bones[1].box.get()),
                                static_cast<PhysicsObject*>(c->mainBox.get()),
                                static_cast<PhysicsObject*>(other->bones[1].box.get()),
                                static_cast<PhysicsObject*>(&game.ground)}) {
        // The last field, proceed, starts at 1, so the handler has to clear it for the fighter's
        // own two boxes and leave it for the other fighter's box and the ground.
        CollisionPayload pair{c->bones[0].box.get(), with, 1};
        c->HandleMessage(msg::zrCollisionCull.Hash(), &pair, sizeof pair, 0);
        EXPECT_EQ(pair.proceed, with->GetOwner() == c ? 0 : 1);
    }
    // Back to the animated pose: the bone bodies follow the skeleton again.
    for (const BoneBody& b : c->bones)
        EXPECT_FALSE(b.body->IsEnabled());
}

}  // namespace
}  // namespace zr::test
