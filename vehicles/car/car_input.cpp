// The car's controls: the packed input record from the player's bindings, applying records, and
// the network state snapshot with its sending and blending.
#include <algorithm>
#include <cmath>

#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "devices/audio/audio_device.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/control_bindings.h"
#include "vehicles/driver.h"
#include "vehicles/weapons/turret.h"

namespace zr {

// Turns the local player's key bindings into a packed input record, applies such records to the
// car, and keeps remote copies of the car in step over the network. OnHumanInput packs and passes
// on a record when it differs from the last one; OnCarInput applies it through ApplyInput, records
// it for replay and, on a server, relays it with a time stamp to clients, where OnServerCarInput
// takes it. Separately, SendState packs the body's motion and OnCarData receives it. OnCarData
// leaves a position and rotation error that BlendNetworkState must then work off step by step.
zrCarInput zrCar::PackHumanInput(bool driverEnabled) {
    zrCarInput in;
    ControlBindings* keys = VehicleControlBindings();
    // Without bindings the default record goes back, and OnHumanInput still compares and applies
    // it like any other.
    if (!keys) return in;
    in.SetInputType(keys->GetInputType());
    const int32_t gears = description_->forwardGearCount;
    int32_t wanted = gear;
    // A disabled driver also takes this branch, even with automatic gears: the pedals are still
    // read, but the gear keys are skipped and the current gear is kept.
    if (setup.manualGears || !driverEnabled) {
        // The clutch takes away from the throttle, so forward 1.0 with the clutch at 0.4 gives
        // 0.6.
        in.SetThrottle(keys->GetValue(u"ForwardKey") - keys->GetValue(u"Clutch"));
        in.SetBrake(keys->GetValue(u"ReverseKey"));
        if (driverEnabled) {
            static const char16_t* const kGearKeys[7] = {u"GearKeys[0]", u"GearKeys[1]", u"GearKeys[2]",
                                                        u"GearKeys[3]", u"GearKeys[4]", u"GearKeys[5]",
                                                        u"GearKeys[6]"};
            bool anyHeld = false;
            int32_t chosen = 0;
            // The scan runs on after a hit, so the highest held key wins: with the keys of gears 1
            // and 3 down, 3 is chosen. The seventh key is tested afterwards and overrides them all
            // with reverse.
            for (int32_t n = 1; n <= 6; ++n)
                if (keys->IsActive(kGearKeys[n - 1])) {
                    anyHeld = true;
                    chosen = n;
                }
            if (keys->IsActive(kGearKeys[6])) {
                anyHeld = true;
                chosen = -1;
            }
            if (anyHeld) {
                // Another gear goes in only with the clutch at least half down. In gear 2 with the
                // key for 3 held, a clutch of 0.3 leaves 2 and one of 0.6 gives 3.
                if (chosen == 0 || chosen == gear || keys->GetValue(u"Clutch") >= 0.5f) wanted = chosen;
                wanted = std::clamp(wanted, -1, std::max(gears, -1));
                gear = wanted;
            } else {
                // Sequential shifting counts presses, not held keys, so one press moves one gear.
                // Going down from 1 passes through 0 before it reaches -1.
                if (keys->WasPressed(u"ShiftUpKey")) ++wanted;
                if (keys->WasPressed(u"ShiftDownKey")) --wanted;
            }
        }
        // The inner max keeps the upper bound from falling below -1, since std::clamp needs its
        // bounds in order. With five gears, a shift up from 5 stays at 5.
        wanted = std::clamp(wanted, -1, std::max(gears, -1));
    } else {
        // The conjugate turns the world velocity into the car's own frame, where forward is
        // negative z; the minus sign makes forward speed positive.
        const float forwardSpeed = -body_.GetOrientation().Conjugate().Rotate(body_.GetLinearVelocity()).z;
        const float forward = keys->GetValue(u"ForwardKey"), reverse = keys->GetValue(u"ReverseKey");
        if (keys->IsActive(u"ForwardKey")) {
            const bool air = !IsOnGround();
            // On the ground the forward key drives unless the car still rolls backwards at 5 or
            // faster: at -3 it gives throttle, at -8 it brakes. In the air the speed is not looked
            // at, just whether reverse is engaged.
            if ((air && gear != -1) || (!air && forwardSpeed > -5.0f && forward > reverse)) {
                wanted = ChooseAutomaticGear(0.45f);
                in.SetThrottle(forward);
            } else {
                in.SetBrake(forward);
            }
        }
        if (keys->IsActive(u"ReverseKey")) {
            // This block runs after the forward one, so its gear choice wins when both keys are
            // down. At a forward speed of 20 the key brakes; below 5 it selects reverse and
            // becomes the throttle. With both keys equally pressed on the ground, neither test
            // passes and the car brakes.
            if (forwardSpeed < 5.0f && forward < reverse) {
                wanted = -1;
                in.SetThrottle(reverse);
            } else {
                wanted = ChooseAutomaticGear(0.45f);
                in.SetBrake(reverse);
            }
        }
    }
    in.SetGear(wanted);
    in.SetSteering(keys->GetValue(u"RightKey") - keys->GetValue(u"LeftKey"));
    in.SetHandbrake(keys->GetValue(u"HandBrakeKey"));
    in.SetHorn(keys->IsActive(u"HornKey"));
    // Respawn and the lights toggle are read as presses, so holding the key does not repeat the
    // action.
    in.SetRespawn(keys->WasPressed(u"RespawnKey"));
    in.SetBoost(keys->IsActive(u"BoostKey"));
    in.SetLightsToggle(keys->WasPressed(u"ToggleLightsKey"));
    return in;
}

void zrCar::OnHumanInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrHumanInput))) return;
    const zrHumanInput h = *static_cast<const zrHumanInput*>(payload);
    CarSessionLink* link = Link();
    if (link->GetHaltValue() != 0) return;
    zrCarInput in = PackHumanInput(h.driverEnabled != 0);
    // Unchanged input is neither handled nor sent again. A press that lasts one step changes the
    // record twice, once when it appears and once when it clears, so the next press is noticed as
    // well.
    if (in.AsInt() != lastSentInput) {
        lastSentInput = in.AsInt();
        zrCarInput copy = in;
        HandleMessage(msg::zrCarInput.Hash(), &copy, sizeof(copy), 0);
        if (link->IsNetworkClient()) link->SendToServer(GetId(), msg::zrCarInput.Hash(), &in, sizeof(in));
    }
    // Weapons: keys 1 to 6 pick the group, the mouse turns the aim, its buttons fire.
    ControlBindings* keys = VehicleControlBindings();
    // From here on the code runs at each call that gets this far, whether or not the driving
    // record changed.
    if (!keys) return;
    static const int32_t kGroups[6] = {1, 2, 4, 8, 16, 0};
    for (int32_t k = 0; k < 6; ++k)
        if (keys->WasCodePressed(2 + k)) weaponGroup = kGroups[k];
    float mx = 0.0f, my = 0.0f;
    keys->GetMouseMovement(&mx, &my);
    if (mx != 0.0f || my != 0.0f) {
        // Movement is scaled to a small angle: 100 units across turn the aim by 0.1 about Y.
        // Normalizing afterwards keeps rounding from building up over many small turns.
        aimRotation.PreMultiplyAxisAngle(Vector3::UnitY, mx * 0.001f);
        aimRotation.PreMultiplyAxisAngle(Vector3::UnitX, my * -0.001f);
        aimRotation.Normalize();
    }
    const std::vector<zrTurret*> turrets = Turrets();
    if (turrets.empty()) return;
    if (keys->IsCodeHeld(255)) {
        zrTurretFire fire;
        fire.mask = kFirePrimary;
        OnTurretFire(&fire, sizeof(fire));
    }
    if (keys->WasCodePressed(256)) {
        // One find record is handed to all turrets in turn, so a later turret sees what an earlier
        // one left in it. The id it holds at the end names the receiver of the fire message.
        zrTurretFind find;
        find.mask = kFireFound;
        for (zrTurret* t : turrets)
            t->HandleMessage(msg::zrTurretFind.Hash(), &find, sizeof(find), 0);
        zrTurretFire fire;
        fire.mask = kFireFound;
        if (EntityRegistry* registry = GetOwner())
            registry->SendById(static_cast<uint32_t>(find.turret), msg::zrTurretFire.Hash(), &fire, sizeof(fire), 0);
    }
    if (keys->WasCodePressed(257)) {
        zrTurretFire fire;
        fire.mask = kFireAll;
        OnTurretFire(&fire, sizeof(fire));
    }
}

void zrCar::ApplyInput(const zrCarInput& in) {
    throttle = in.GetThrottle();
    brake = in.GetBrake();
    steering = in.GetSteering();
    handbrake = in.GetHandbrake();
    zrDriver* driver = GetDriver();
    // The record may come from another machine, so the gear is limited again to what this car has.
    const int32_t wanted = std::clamp(in.GetGear(), -1, std::max(description_->forwardGearCount, -1));
    // A gear change needs an enabled driver; without one the pedals and steering above still take
    // effect.
    if (wanted != gear && driver && driver->IsEnabled()) {
        gear = wanted;
        // The shift is heard: the gear sound starts again.
        if (Sound* shift = sounds_[kGearSound]; shift && !soundMuted) {
            shift->StopAndRewind();
            shift->SetPosition3D(body_.GetPosition());
            shift->Play(false);
        }
    }
    if (boost_) boost_->SetActive(in.GetBoost());
    if (horn_) {
        // A running honk time counts as a held key, so a computer-driven horn goes through the
        // same path as the player's.
        const bool special = in.GetHorn() || honkTime > 0.0f;
        // A horn follows the key at every input step; police lights switch over with each press, so
        // a key held over many steps (or a computer car's honk time) reaches them once.
        if (special != specialKeyHeld_ || !horn_->IsA(zrCarCop::ClassTypeId().Hash())) horn_->Use(special);
        specialKeyHeld_ = special;
    }
    if (in.GetRespawn() && driver && driver->IsEnabled()) RequestRespawn();
    if (in.GetLightsToggle()) lightsOn = !lightsOn;
    directSteering = in.GetInputType() != 0;
}

void zrCar::OnCarInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCarInput)) || !inputAccepted) return;
    const zrCarInput in = *static_cast<const zrCarInput*>(payload);
    ApplyInput(in);
    // Computer cars stop here: their input is not recorded, passed to a driver or relayed from
    // this method.
    if (npcCar) return;
    CarSessionLink* link = Link();
    // A network client does not record here. It records in OnServerCarInput, with the time stamp
    // the server put on the record.
    if (!link->IsNetworkClient() && link->HasReplayRecorder())
        link->RecordReplayEvent(GetId(), msg::zrCarInput.Hash(), &in, sizeof(in), link->GetReplayTimeStamp());
    if (!passThroughCars) {
        if (zrDriver* driver = GetDriver()) {
            zrCarInput copy = in;
            driver->HandleMessage(msg::zrCarInput.Hash(), &copy, sizeof(copy), 0);
        }
    }
    if (link->IsNetworkServer()) {
        zrServerCarInput relay;
        relay.input = in;
        relay.timeStamp = link->GetReplayTimeStamp();
        uint8_t bytes[kServerCarInputWireSize];
        EncodeServerCarInput(relay, bytes);
        link->SendToClients(GetId(), msg::zrServerCarInput.Hash(), bytes, sizeof(bytes), 0, 0, false);
    }
}

void zrCar::OnServerCarInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrServerCarInput))) return;
    const zrServerCarInput m = *static_cast<const zrServerCarInput*>(payload);
    CarSessionLink* link = Link();
    // The local player's car has already applied its own input in OnHumanInput, and a later echo
    // from the server would set it back to older controls. The record is still kept for the replay
    // below.
    if (link->GetLocalPlayerCarId() != GetId() && inputAccepted) ApplyInput(m.input);
    if (!npcCar && link->HasReplayRecorder())
        link->RecordReplayEvent(GetId(), msg::zrCarInput.Hash(), &m.input, sizeof(m.input), m.timeStamp);
}

// ---- network state -----------------------------------------------------------------------------------

zrCarData zrCar::BuildState() const {
    CarNetState s;
    s.position = body_.GetPosition();
    s.rotation = body_.GetOrientation();
    s.linearVelocity = body_.GetLinearVelocity();
    s.angularVelocity = body_.GetAngularVelocity();
    s.wheelRpm = wheelRpm;
    s.hitPoints = hitPoints;
    // A car without a boost sends 0, and the receiver ignores the amount if it has no boost
    // either.
    s.boostAmount = boost_ ? boost_->amount : 0.0f;
    return PackCarData(s, maxHitPoints);
}

void zrCar::SendState(int32_t peer) {
    CarSessionLink* link = Link();
    if (link->GetHaltValue() != 0) return;
    body_.Enable();
    const zrCarData data = BuildState();
    uint8_t bytes[kCarDataWireSize];
    EncodeCarData(data, bytes);
    // Peer 0 is the general update, which also passes ownerPeer along; another value directs the
    // state to that one peer.
    if (peer == 0)
        link->SendToClients(GetId(), msg::zrCarData.Hash(), bytes, sizeof(bytes), 0, ownerPeer, true);
    else
        link->SendToClients(GetId(), msg::zrCarData.Hash(), bytes, sizeof(bytes), peer, 0, true);
}

void zrCar::OnCarData(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCarData))) return;
    CarNetState s;
    // A record with numbers that are not finite is dropped whole.
    if (!UnpackCarData(*static_cast<const zrCarData*>(payload), maxHitPoints, &s)) return;
    // A usable record restarts both timers, which is why this comes after the unpacking test.
    awakeTime = 0.0f;
    timeWithoutUpdate = 0.0f;
    const Vector3 position = body_.GetPosition();
    const Quaternion rotation = body_.GetOrientation();
    // The limit is a squared distance, 200 units. A copy 150 away keeps its place and gets an
    // error to blend off; one 250 away is moved at once with both errors cleared.
    if ((s.position - position).LengthSquared() < 40000.0f) {
        positionError = s.position - position;
        const float upNow = RotationRows::FromQuaternion(rotation).Row(1).y;
        const float upThen = RotationRows::FromQuaternion(s.rotation).Row(1).y;
        // Blending between an upright and an overturned car would roll it visibly through the
        // ground plane, so when the up axes point to opposite sides the rotation is set at once.
        // The position is still blended.
        if ((upNow >= 0.0f) == (upThen >= 0.0f)) {
            // The error multiplies from the left: rotationError * rotation gives the received
            // rotation. BlendNetworkState relies on this order.
            rotationError = s.rotation * rotation.Conjugate();
            rotationError.Normalize();
        } else {
            body_.SetOrientation(s.rotation);
            rotationError = Quaternion::Identity;
        }
    } else {
        positionError = Vector3();
        rotationError = Quaternion::Identity;
        body_.SetPosition(s.position);
        body_.SetOrientation(s.rotation);
    }
    // Velocities are not blended, so the body moves on at the received speed while its position
    // error shrinks.
    body_.SetLinearVelocity(s.linearVelocity);
    body_.SetAngularVelocity(s.angularVelocity);
    wheelRpm = s.wheelRpm;
    SetHitPoints(s.hitPoints);
    if (boost_) boost_->amount = s.boostAmount;
}

void zrCar::BlendNetworkState(float dt) {
    const float e = dt * 0.25f;
    // What leaves the error goes onto the body, so their sum stays the same. With dt 0.02 the step
    // is 0.5 percent of the remaining error.
    const Vector3 step = positionError * ClampFloat(e, 0.0f, 1.0f);
    positionError -= step;
    body_.SetPosition(body_.GetPosition() + step);
    // Rotation is worked off four times as fast as position: with dt 0.02 the slerp goes 2 percent
    // of the way to identity.
    const Quaternion remaining = QuaternionSlerpNormalized(rotationError, Quaternion::Identity, 4.0f * e);
    // The part taken off the error goes onto the body.
    Quaternion applied = rotationError * remaining.Conjugate();
    applied.Normalize();
    rotationError = remaining;
    Quaternion q = applied * body_.GetOrientation();
    q.Normalize();
    body_.SetOrientation(q);
}

}  // namespace zr
