/*
 * Runs a character from messages: human input or an AI target sets the facing, the aim and the
 * movement flags, and Step turns these into animation, root motion and weapon aim. A move passes
 * through candidates, current and queued: MatchCombos picks it, BeginCombo starts it and marks the
 * bones that deal damage, OnContact sends its hits, and Step goes on to the queued move or ends
 * the chain. The jump, combo, end and ragdoll timers, counted down in Step, decide what may start.
 * Hits feed the ragdoll timer, and while the ragdoll lasts no move begins and root motion is
 * discarded.
 */
#include <algorithm>
#include <cmath>

#include "actors/characters/character.h"
#include "core/base/random.h"
#include "core/engine/process/engine_access.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/input/input_manager.h"
#include "devices/meshes/skeleton.h"
#include "vehicles/cam_mode.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/weapons/projectiles.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_runtime.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// The engine's key codes the input step reads.
constexpr int32_t kKeyUp = 200;
constexpr int32_t kKeyDown = 208;
constexpr int32_t kKeyLeft = 203;
constexpr int32_t kKeyRight = 205;
constexpr int32_t kKeyLeftShift = 42;
constexpr int32_t kKeyRightShift = 54;
constexpr int32_t kKeySpace = 57;
constexpr int32_t kKeyY = 21;
constexpr int32_t kKeyF = 33;
constexpr int32_t kKeyV = 47;
constexpr int32_t kKeyG = 34;
constexpr int32_t kKeyB = 48;
constexpr int32_t kFirstMouseButton = 255;
constexpr int32_t kSecondMouseButton = 256;
constexpr float kAimPerPixel = 0.005f;

constexpr float kWalkBlend = 0.5f;
constexpr float kSoundNear = 10.0f;
constexpr float kSoundFar = 100.0f;

// Gives null when there is no current engine; ReadInput then returns at once and leaves the
// movement state as it was.
InputManager* EngineInput() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetInputDevice() : nullptr;
}

AudioDevice* EngineAudio() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

RotationRows Orientation(const Vector3& direction) {
    RotationRows r;
    MakeOrientationFromDirection(direction, &r);
    return r;
}

}  // namespace

zrCharacterImpl::zrCharacterImpl(WorldGame* g, const EntitySpawnParameters& spawn)
    : zrCharacterImpl(g, spawn, CharacterDataList::Find(spawn.typeName, true)) {}

zrCharacterImpl::zrCharacterImpl(WorldGame* g, const EntitySpawnParameters& spawn, const CharacterData* data)
    : zrCharacter(g) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrHitDamage, OnHitDamage);
    ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnHumanInput);
    ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnHumanRender);
    ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnCamOrientation);
    ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnCamModeOverride);
    ZR_HANDLE_MESSAGE(msg::zrCamMode, OnCamMode);
    ZR_HANDLE_MESSAGE(msg::zrCamEdit, OnCamEdit);
    ZR_HANDLE_MESSAGE(msg::zrCamSave, OnCamSave);
    ZR_HANDLE_MESSAGE(msg::zrAITarget, OnAITarget);
    LoadBody(data);
    // Without a description the root list points at this empty static list, so MatchCombos still
    // has a list to walk and finds nothing in it.
    static const std::vector<CharacterCombo*> kNoCombos;
    rootList = data ? &data->rootCombos : &kNoCombos;
    candidates = rootList;
    firstLocomotion = true;
    // Every combo's animations are playable; the character plays its own copies of their tracks.
    if (data && skeleton)
        for (const auto& entry : data->combos) {
            // Each entry is allocated on its own, so the pointers TracksOf hands out stay valid
            // while comboTracks_ grows.
            auto tracks = std::make_unique<ComboTracks>();
            tracks->combo = entry.second.get();
            tracks->begin = entry.second->beginTracks;
            tracks->end = entry.second->endTracks;
            skeleton->AttachAnimations(tracks->begin);
            skeleton->AttachAnimations(tracks->end);
            comboTracks_.push_back(std::move(tracks));
        }
    if (EntityRegistry* registry = game ? game->GetRegistry() : nullptr) {
        auto* ray = new zrTargetRay(game->GetPhysicsWorld());
        registry->AddToSceneNewId(ray);
        // Only the id is kept, read after the registry has assigned it.
        targetRayId = ray->GetId();
    }
    SetTransform(spawn.position, spawn.rotation);
    // The character faces, and aims, the way the spawner turned it.
    Vector3 ahead = RotationRows::FromQuaternion(rotation).Row(2);
    ahead.y = 0.0f;
    ahead.Normalize();
    facing = ahead;
    aimRotation = Quaternion::FromMatrix(Orientation(ahead));
    // The forward vector is row 2 of the aim rotation; ReadInput derives it the same way after
    // each mouse motion, so the two must change together.
    aimForward = RotationRows::FromQuaternion(aimRotation).Row(2);
}

// Compares by address, so the combo must be one from this character's description. Null is a
// normal result, for instance when there was no skeleton to attach the tracks to, and callers test
// for it.
zrCharacterImpl::ComboTracks* zrCharacterImpl::TracksOf(const CharacterCombo* combo) {
    for (auto& t : comboTracks_)
        if (t->combo == combo) return t.get();
    return nullptr;
}

// The sound is placed where the character stands at the moment of the call. An empty name, a
// missing audio device or a group volume of 0 plays nothing.
void zrCharacterImpl::PlaySound(const WString& file) {
    if (file.empty()) return;
    AudioDevice* audio = EngineAudio();
    const float volume = GameEffectsSoundGroup().GetVolume();
    if (audio && volume > 0.0f) audio->PlaySound3D(file, position, kSoundNear, kSoundFar, volume);
}

// ---- the step ------------------------------------------------------------------------------------

void zrCharacterImpl::OnUpdate(void* payload, int32_t size) {
    Step(StepTimeOf(payload, size));
}

// The order of the parts matters: a jump started in part 2 sets jumpTimer before part 3 looks at
// it, so no walk or stand track replaces the jump. The movementState found in part 3 stays for
// MatchCombos to compare keys with until the next step.
void zrCharacterImpl::Step(float dt) {
    // 1. The base part: skeleton, damping, ragdoll follow, bone bodies.
    BaseStep(dt);

    // 2. A requested jump: standing (never moved yet), running or walking.
    if (jumpRequested) {
        // Cleared even when the jump is refused below, so a press during a move or another jump is
        // not saved for later.
        jumpRequested = false;
        if (jumpTimer <= 0.0f && Idle() && endTimer <= 0.0f) {
            // ReadInput keeps facing set from the last move after the keys are released, so a
            // character that has walked and now stands still takes group 2, or group 3 while shift
            // is held.
            const CharacterGroup g = facing == Vector3() ? kGroupJump1 : running ? kGroupJump3 : kGroupJump2;
            std::vector<AnimationTrack>& group = groups[static_cast<size_t>(g)];
            PlayTrackGroup(group, 0.0f, -1, 0.0f, 1.0f);
            // The jump lasts as long as the group's first animation. An empty group gives 0, and
            // part 3 then goes on to walking or standing in this same step.
            jumpTimer = !group.empty() && group[0].animation ? group[0].animation->GetDuration(false) : 0.0f;
        }
    }

    // 3. Locomotion.
    movementState = 0;
    if (jumpTimer > 0.0f) {
        movementState = AK_JUMP;
    } else if (moving) {
        // When this test fails, movementState stays 0 although the character is told to move, and
        // keys are matched against 0 rather than the run or walk state.
        if (Idle() && endTimer <= 0.0f) {
            movementState = running ? AK_RUN : AK_WALK;
            std::vector<AnimationTrack>& group = groups[static_cast<size_t>(running ? kGroupRun : kGroupWalk)];
            float start = 0.0f;
            if (firstLocomotion) {
                firstLocomotion = false;
                const float length = !group.empty() && group[0].animation ? group[0].animation->GetDuration(false)
                                                                          : 0.0f;
                // Just the first walk or run starts at a random point, so characters spawned
                // together do not step in unison. With a length of 4 seconds and a random 0.25 it
                // starts at second 1.
                start = RandomUnit() * length;
            }
            PlayTrackGroup(group, start, -1, kWalkBlend, 1.0f);
        }
    } else if (Idle() && endTimer <= 0.0f) {
        PlayTrackGroup(groups[kGroupStand], 0.0f, -1, kWalkBlend, 1.0f);
    }

    // 4. Root motion: the animation moves the character the way it faces.
    if (ragdoll) {
        // The motion is taken and thrown away, so what the animation did during the ragdoll does
        // not shift the character when it stands up again.
        if (skeleton) skeleton->TakeRootMotion();
    } else {
        if (mainBody) {
            // The main body is kept upright and free of spin in each step, so contacts cannot
            // topple it; the heading lives in rotation alone.
            mainBody->SetOrientation(Quaternion::Identity);
            mainBody->SetAngularVelocity(Vector3());
        }
        // A character that faces nowhere yet keeps its rotation.
        const RotationRows R = facing == Vector3() ? RotationRows::FromQuaternion(rotation) : Orientation(facing);
        const Vector3 motion = skeleton ? skeleton->TakeRootMotion() : Vector3();
        // The animation's motion is relative to the character, so it must be turned by the facing
        // before it is added to a world position.
        const Vector3 turned = Vector3::TransformNormal(motion, R);
        // Moves a part of the way to the new motion: with a step of 0.02 the factor is 0.2, so a
        // change from 0 to 1 gives 0.2, then 0.36. A motion that is not finite is skipped, since
        // it would otherwise stay in the running value for good.
        if (IsFinite(turned)) smoothedMotion = LerpVector3(smoothedMotion, turned, 10.0f * dt);
        // The motion is already the distance for this step, so it is not multiplied by dt.
        const Vector3 next = BodyPosition() + smoothedMotion;
        if (IsFinite(next)) {
            if (mainBody) mainBody->SetPosition(next);
            position = next;
        }
        rotation = Quaternion::FromMatrix(R);
        rotation.Normalize();
    }

    // 5. The running move: its follow-up starts when it ends, else the chain ends.
    if (comboTimer > 0.0f) comboTimer -= dt;
    if (current && comboTimer <= 0.0f) {
        // A queued move follows directly, without the end animation or end sound of the running
        // one. A ragdoll takes the other branch, where EndCombo drops the queued move as well.
        if (queued && !ragdoll)
            BeginCombo(queued);
        else
            EndCombo();
    }

    // 6. and 7. The timers; the ragdoll lasts while its timer runs.
    endTimer -= dt;
    jumpTimer -= dt;
    // The flag is set before the step is taken off: 0.05 left with steps of 0.02 gives three
    // ragdoll steps, at 0.05, 0.03 and 0.01. Parts 1 to 5 see the new flag only in the next step.
    if (ragdollTimer > 0.0f) {
        ragdoll = true;
        ragdollTimer -= dt;
    } else {
        ragdoll = false;
    }

    // 8. The weapons follow the aim.
    zrTurretAim aim;
    // The turrets are given the reverse of aimForward, so a change of its sign has to be matched
    // here.
    aim.direction = aimForward.Negate();
    aim.mask = 0;
    SendToTurrets(Registry(), weapons, msg::zrTurretAim, &aim, static_cast<int32_t>(sizeof aim));

    // 9. The stand pose leans toward Stand1 as the aim rises.
    if (groups[kGroupStand].size() > 1) groups[kGroupStand][1].baseWeight = std::max(aimForward.y, 0.0f);

    // 10. An AI target: run straight at it, weapons on it.
    if (aiTarget != 0) PursueTarget();
}

// Sets the same fields as the player's keys do, for the next Step to act on. On either early
// return facing, moving and running stay as last set, so the character runs on in its last
// direction.
void zrCharacterImpl::PursueTarget() {
    zrTargetMessage target;
    // A target that no longer answers gives no place to run to.
    if (!QueryEntityTarget(GetOwner(), static_cast<uint32_t>(aiTarget), &target, 0)) return;
    if (!IsFinite(target.position)) return;
    // The aim keeps the height difference and the facing loses it: a target 3 ahead along z and 4
    // up gives d = (0, 0.8, 0.6) but a facing of (0, 0, 1).
    Vector3 d = target.position - position;
    d.Normalize();
    Vector3 h(d.x, 0.0f, d.z);
    h.Normalize();
    facing = h;
    aimRotation = Quaternion::FromMatrix(Orientation(d));
    moving = running = true;
    TargetTurrets(Registry(), weapons, aiTarget);
}

// ---- input ---------------------------------------------------------------------------------------

void zrCharacterImpl::OnHumanInput() {
    ReadInput(EngineInput());
}

// Turns keys and mouse into the state Step reads; the body itself is not moved here. The facing
// uses the aim from before this call's mouse motion, because the aim is turned further down.
void zrCharacterImpl::ReadInput(InputManager* input) {
    if (!input) return;
    // 1. and 2. The move keys, relative to the aim; without one the last move stands.
    Vector3 m;
    if (input->IsDown(kKeyUp)) m = Vector3(0.0f, 0.0f, 1.0f);
    // Opposite keys cancel: up and down together leave z at 0, which counts as no key at all. Up
    // and right give (1, 0, 1), scaled below to about (0.71, 0, 0.71), so diagonals are no faster.
    if (input->IsDown(kKeyDown)) m.z -= 1.0f;
    if (input->IsDown(kKeyLeft)) m.x = -1.0f;
    if (input->IsDown(kKeyRight)) m.x += 1.0f;
    if (m != Vector3()) {
        m.Normalize();
        lastMove = m;
        moving = true;
    } else {
        // The last direction still goes through the turn below, so a standing character keeps
        // facing with the aim although moving is false.
        m = lastMove;
        moving = false;
    }
    // 3. The move turned the way the aim looks along the ground.
    Vector3 c = aimForward;
    c.y = 0.0f;
    c.Normalize();
    facing = Vector3::TransformNormal(m, Orientation(c));
    // 4. Run, jump and the ragdoll test key.
    running = input->IsDown(kKeyLeftShift) || input->IsDown(kKeyRightShift);
    jumpRequested = input->WasPressed(kKeySpace);
    // Assigned, not added, so holding the key keeps the timer at its full value instead of piling
    // up time.
    if (input->IsDown(kKeyY)) ragdollTimer = kTestRagdollTime;
    // 5. The action keys pressed in this step.
    std::vector<int32_t> keys;
    // The position in this array is added to AK_HIPUNCH, so the order must match four consecutive
    // action codes; the third key, G, gives AK_HIPUNCH + 2.
    const int32_t codes[4] = {kKeyF, kKeyV, kKeyG, kKeyB};
    for (int32_t i = 0; i < 4; ++i)
        if (input->WasPressed(codes[i])) keys.push_back(AK_HIPUNCH + i);
    if (!keys.empty()) MatchCombos(keys);
    // 6. The mouse turns the aim: about the world's vertical, then about its own cross axis.
    const MouseMotion mouse = input->GetMouseMotion();
    // Each aim is built on the one before, so a single value that is not finite would spoil all
    // later ones.
    if (std::isfinite(mouse.x) && std::isfinite(mouse.y)) {
        // The side of the product picks the axis: the vertical turn is multiplied on the right and
        // the tilt on the left. Swapping them would exchange world and own axes and make the view
        // roll. 200 units of mouse motion give an angle of 1.
        aimRotation = aimRotation * Quaternion::FromAxisAngle(Vector3::UnitY, mouse.x * kAimPerPixel);
        aimRotation = Quaternion::FromAxisAngle(Vector3::UnitX, mouse.y * kAimPerPixel) * aimRotation;
        aimRotation.Normalize();
    }
    aimForward = RotationRows::FromQuaternion(aimRotation).Row(2);
    // 7. and 8. The weapons.
    if (input->IsDown(kFirstMouseButton)) FireTurrets(Registry(), weapons, kFirePrimary);
    // Needs a new press for each shot, while the first button above fires for as long as it is
    // held.
    if (input->WasPressed(kSecondMouseButton) && GetOwner()) FireFoundTurret(GetOwner(), weapons, kFireFoundAlt);
}

// ---- combos --------------------------------------------------------------------------------------

void zrCharacterImpl::MatchCombos(const std::vector<int32_t>& keys) {
    // Keys pressed while an end animation plays are dropped, not kept for afterwards.
    if (endTimer > 0.0f) return;
    for (int32_t key : keys) {
        if (!candidates) return;
        // The list is looked up again for each key because BeginCombo replaces it: the second of
        // two keys pressed in one step is matched against the follow-ups of the move the first one
        // began.
        for (const CharacterCombo* c : *candidates) {
            if (!c->CanStart() || !c->Matches(key, movementState)) continue;
            // The first match in list order wins for a key. If a move is running the match is only
            // noted; a later key may replace it, and Step starts it when comboTimer runs out.
            if (Idle())
                BeginCombo(c);
            else
                queued = c;
            break;
        }
    }
}

// Starts a move and resets all that belongs to the one before it, since a chained move arrives
// here without EndCombo. A refusal returns before any state is touched.
void zrCharacterImpl::BeginCombo(const CharacterCombo* combo) {
    if (ragdoll || !combo || !combo->CanStart()) return;
    candidates = &combo->followUps;
    current = combo;
    PlaySound(combo->beginSound);
    if (ComboTracks* tracks = TracksOf(combo)) PlayTrackGroup(tracks->begin, 0.0f, 1, 0.0f, 1.0f);
    // The length comes from the description, so the move runs its full time even when the
    // character has no tracks to play.
    comboTimer = combo->BeginLength();
    queued = nullptr;
    // Emptied for each move, so a follow-up can strike an entity that the previous move already
    // hit.
    hits.clear();
    for (BoneBody& b : bones)
        b.damage = false;
    // A description whose skeleton differs may name bones the character does not have.
    for (int32_t index : combo->damageBones)
        if (index >= 0 && index < static_cast<int32_t>(bones.size())) bones[static_cast<size_t>(index)].damage = true;
}

// Ends the chain and returns to the root moves. The end sound plays even without end tracks, but
// only tracks set endTimer, which holds back walking, jumping and new moves until they are over. A
// ragdoll skips both sound and tracks.
void zrCharacterImpl::EndCombo() {
    candidates = rootList;
    if (ragdoll) {
        endTimer = 0.0f;
    } else if (current) {
        PlaySound(current->endSound);
        ComboTracks* tracks = TracksOf(current);
        if (tracks && !tracks->end.empty()) {
            PlayTrackGroup(tracks->end, 0.0f, 1, 0.0f, 1.0f);
            endTimer = current->EndLength();
        } else {
            endTimer = 0.0f;
        }
    }
    // Cleared only now because the end sound, tracks and length above are read through it; from
    // here on contacts no longer deal damage.
    current = nullptr;
    queued = nullptr;
    hits.clear();
    for (BoneBody& b : bones)
        b.damage = false;
}

// ---- contacts and hits ---------------------------------------------------------------------------

void zrCharacterImpl::OnContact(void* payload, int32_t size) {
    zrCharacter::OnContact(payload, size);
    // As a ragdoll the character keeps only the base class's contact handling: it strikes nobody
    // and refuses nothing here.
    if (ragdoll || !payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    const bool self = c->otherSurface == this;
    if (BoneOfObject(c->self)) {
        if (self) {
            // Refused before the strike below, so a move cannot hit the character that makes it.
            c->accept = 0;
            return;
        }
        // The bone body is only placed, never pushed: only the other side reacts.
        c->selfBody = nullptr;
        // A running move strikes each entity it touches once.
        if (current && c->otherSurface && (c->self->GetCategoryBits() & kCharacterBoneCategory)) {
            const int32_t id = c->otherSurface->GetId();
            if (std::find(hits.begin(), hits.end(), id) == hits.end()) {
                zrHitDamage hit;
                hit.damage = current->damage;
                hit.kind = 1;
                hit.force = current->force;
                hit.ragdollTime = current->ragdollTime;
                hit.body = c->otherBody;
                // Noted before the message goes out, so a contact raised while the hit is being
                // handled cannot strike again. A fist and a forearm touching the same entity in
                // one move send one hit.
                hits.push_back(id);
                PlaySound(current->hitSound);
                c->otherSurface->HandleMessage(msg::zrHitDamage.Hash(), &hit, static_cast<int32_t>(sizeof hit), 0);
            }
        }
        return;
    }
    // Only contact between this character's main box and a shape of the main category is dropped,
    // so shapes without that category still block it during a move.
    if (c->self == mainBox.get() && current && c->other &&
        (c->other->GetCategoryBits() & kCharacterMainCategory) != 0) {
        // Fighters close in while a move runs.
        c->accept = 0;
    }
}

void zrCharacterImpl::OnHitDamage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrHitDamage))) return;
    const auto* hit = static_cast<const zrHitDamage*>(payload);
    // Exactly 0 marks a dead character, which is why the code below stores 0 instead of a negative
    // rest; later hits then neither hurt it nor change its ragdoll time.
    if (health == 0.0f) return;
    // With a NaN in health neither the test above nor the one below would hold, and the character
    // could no longer die.
    if (!std::isfinite(hit->damage) || !std::isfinite(hit->ragdollTime)) return;
    health -= ScaleDamage(hit->damage, hit->kind, kDamageClassCharacter);
    // Times add up, so a second hit during a ragdoll prolongs it. A deadly hit replaces the sum:
    // health 30 less a scaled 40 is stored as 0 and the timer becomes kDeadRagdollTime.
    ragdollTimer += hit->ragdollTime;
    if (health <= 0.0f) {
        health = 0.0f;
        ragdollTimer = kDeadRagdollTime;
    }
}

// ---- cameras and the AI ----------------------------------------------------------------------------

void zrCharacterImpl::OnRender(void* payload, int32_t size) {
    zrCharacter::OnRender(payload, size);
}

void zrCharacterImpl::OnCamOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamOrientation))) return;
    auto* o = static_cast<zrCamOrientation*>(payload);
    // The answer is written into the sender's payload. Both rotations are the aim, so the camera
    // follows where the player looks, not where the body faces.
    o->position = position;
    o->rotation = aimRotation;
    o->heading = aimRotation;
}

void zrCharacterImpl::OnCamMode(void* payload, int32_t size) {
    // Without a description the payload stays unanswered here, unlike in OnCamEdit, which then
    // reports that there is no record.
    if (description) description->cameras.AnswerMode(payload, size);
}

void zrCharacterImpl::OnCamEdit(void* payload, int32_t size) {
    // The descriptions are shared read-only; the camera editor alone edits their records in place.
    if (description)
        const_cast<CharacterData*>(description)->cameras.AnswerEdit(payload, size);
    else
        CamModeSet::AnswerNoRecord(payload, size);
}

void zrCharacterImpl::OnCamSave() {
    // The description is shared, so what is saved includes edits made through another character
    // that uses it.
    if (description) const_cast<CharacterData*>(description)->SaveCameras();
}

void zrCharacterImpl::OnAITarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrAITarget))) return;
    const auto* m = static_cast<const zrAITarget*>(payload);
    // Only stored here; Step pursues the target at its end for as long as the id is not 0.
    aiTarget = m->target;
    aiMode = m->mode;
}

}  // namespace zr
