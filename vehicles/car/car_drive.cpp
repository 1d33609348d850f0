// The car's step: the drive model (engine speed, grip, steering, drift, braking, resistance and
// drive force, with the heading turned kinematically about the rear axle), then the wheels, then
// the bookkeeping.
#include <algorithm>
#include <cmath>

#include "core/math/scalar.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/car/below_normal.h"
#include "vehicles/driver.h"
#include "vehicles/weapons/turret.h"
#include "world/world_game.h"

namespace zr {

namespace {

// Advances one car by dt for each update message. OnUpdate checks the time step, runs DrivePhase,
// which hands over to WheelPhase while the body is awake, and then lets effects and bookkeeping
// follow. DrivePhase works in a heading frame, the body's pose with driftAngle taken out and
// forward along minus z; velocity is edited there and written back to the body at the end. The
// wheels' contactTime links one step to the next: WheelPhase ages it, and HasGroundContact reads
// it to decide whether grip, steering, braking and drive apply.
float Sign(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }

}  // namespace

// ---- figures -------------------------------------------------------------------------------------------

bool zrCar::HasGroundContact(float threshold) const {
    // A car with no hit points never counts as grounded, so DrivePhase gives it no grip, steering,
    // braking or drive even while its wheels rest on the road.
    if (hitPoints == 0.0f) return false;
    int32_t touching = 0;
    for (const Wheel& w : wheels_)
        if (w.contactTime <= threshold) ++touching;
    // Three of the four wheels are enough, so one lifted wheel does not cut off steering and
    // drive.
    return touching >= 3;
}

// The body's rotation already contains the drift, so it is turned back by driftAngle first. The
// transposed rotation is the inverse and carries a world vector into heading axes, where driving
// forward gives a negative z.
Vector3 zrCar::WorldToHeadingFrame(const Vector3& v) const {
    Matrix4 m;
    body_.GetRotationMatrix(&m);
    PreTurnAboutUp(&m, -driftAngle);
    return Vector3::TransformNormal(v, m.TransposedRotation());
}

// Takes the velocity of the body at each wheel's mounting point, so a turning car has different
// speeds left and right. The sign is flipped because forward is minus z; rolling forward gives
// positive numbers.
std::array<float, 4> zrCar::WheelForwardSpeeds() const {
    const Quaternion q = body_.GetOrientation();
    const Quaternion inverse = q.Conjugate();
    std::array<float, 4> speeds{};
    for (size_t i = 0; i < wheels_.size(); ++i)
        speeds[i] = -inverse.Rotate(body_.GetRelativePointVelocity(wheels_[i].position)).z;
    return speeds;
}

// Converts each wheel's speed to engine speed for the given gear and averages the four. The gear
// is a parameter so that ChooseAutomaticGear can try other gears on the same speeds.
float zrCar::DrivenRpm(const std::array<float, 4>& speeds, int32_t forGear) const {
    const float k = setup.RatioFactor();
    float sum = 0.0f;
    for (const float speed : speeds)
        sum += description_->EngineRpm(speed, forGear, k);
    return sum * 0.25f;
}

float zrCar::WheelDrivenRpm(int32_t forGear) const {
    return DrivenRpm(WheelForwardSpeeds(), forGear);
}

// Damage weakens the engine through the power factor, which receives the share of hit points left:
// 50 of 200 gives 0.25. A maximum of zero counts as 0 instead of dividing by it.
float zrCar::EngineTorque(float rpm) const {
    const float condition = maxHitPoints > 0.0f ? hitPoints / maxHitPoints : 0.0f;
    return setup.PowerFactor(condition) * description_->TorqueAt(rpm);
}

float zrCar::SteerSpeedFactor(const Vector3& velocity) const {
    return description_->SteerSpeedFactor(velocity.Length(), throttleBrake);
}

int32_t zrCar::ChooseAutomaticGear(float hysteresis) const {
    // In the air the wheel speeds say nothing about load, so the present gear is kept.
    if (!IsOnGround()) return gear;
    const float condition = maxHitPoints > 0.0f ? hitPoints / maxHitPoints : 0.0f;
    // The wheels' speeds are the same in every gear tried.
    const std::array<float, 4> speeds = WheelForwardSpeeds();
    return description_->ChooseAutomaticGear(hysteresis, gear, setup.PowerFactor(condition), setup.RatioFactor(),
                                             [&](int32_t g) { return DrivenRpm(speeds, g); });
}

// Turns v into body axes and returns an unclamped steering wish. With local z positive the wish is
// the arctangent of x over z, so (1, 0, 1) gives about 0.785; otherwise it is 1 or -1 by the sign
// of x. Reverse flips the sign and neutral gives 0.
float zrCar::ComputeSteerTowards(const Vector3& v) const {
    const Vector3 local = body_.GetOrientation().Conjugate().Rotate(v);
    const float a = local.z > 0.0f ? std::atan(local.x / local.z) : Sign(local.x);
    const float g = gear >= 1 ? 1.0f : (gear == -1 ? -1.0f : 0.0f);
    // Step 15 multiplies the turn by steerSpeedFactor, so the wish is divided by it here to make
    // up for that: 0.2 at a factor of 0.5 becomes 0.4. A factor of zero would divide by zero and
    // is taken as 1.
    const float factor = steerSpeedFactor > 0.0f ? steerSpeedFactor : 1.0f;
    return a * g / factor;
}

// Sets both steering angles at once, past the smoothing of step 11. The result is the part of the
// wish that full lock cannot serve: a wish of 1.6 steers at 1 and returns 0.6, and a wish within
// -1 to 1 returns 0.
float zrCar::SteerTowards(const Vector3& v) {
    const float wish = ComputeSteerTowards(v);
    steering = ClampFloat(wish, -1.0f, 1.0f);
    steerAngle = wheelSteerAngle = steering * description_->steeringAngle;
    return std::fabs(wish) - std::fabs(steering);
}

// ---- the step ------------------------------------------------------------------------------------------

void zrCar::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    // DrivePhase and WheelPhase divide by dt, so zero must not get through. The negated comparison
    // also turns away NaN.
    if (!(dt > 0.0f) || !std::isfinite(dt)) return;
    DrivePhase(dt);
    // Lights, sounds, tyre smoke, speed trails and sparks (car_effects.cpp).
    EffectsPhase(dt);
    // Lights, smoothed velocity, boost, flip and respawn timers, sounds and model transforms.
    if (boost_) boost_->Update(dt);
    {
        // Read after DrivePhase, so it uses the new velocity and drift. The smoothed value rises
        // at a quarter of a unit per second of dt but falls at 2, so it lags behind a burst of
        // speed and drops quickly after it.
        const Vector3 lv = WorldToHeadingFrame(body_.GetLinearVelocity());
        const float rate = smoothedLocalVelocity.Length() < lv.Length() ? 0.25f * dt : 2.0f * dt;
        smoothedLocalVelocity = LerpVector3(smoothedLocalVelocity, lv, rate);
        topSpeed = std::max(topSpeed, std::fabs(lv.z));
    }
    // The damage parts still attached go where the body takes them (car_damage.cpp).
    PlaceDamageParts();
    BookkeepingPhase(dt);
}

void zrCar::DrivePhase(float dt) {
    const CarDescription& d = *description_;
    // 1. Driver gate.
    zrDriver* driver = GetDriver();
    // Taken once here so that waking the body and forcing the throttle in step 5 agree within the
    // step.
    const bool boosting = boost_ && boost_->IsActive();
    if (!driver || driver->IsEnabled()) {
        // An undriven car, or one whose driver is enabled, is woken by input or boost but never
        // put to sleep here. A disabled driver puts the body to sleep at every step.
        if (throttle != 0.0f || brake != 0.0f || steering != 0.0f || handbrake != 0.0f || boosting) body_.Enable();
    } else {
        body_.Disable();
    }
    // 2. Awake or asleep.
    const bool awake = body_.IsEnabled();
    chassisBox_.SetCategoryBits(kCarChassisCategory);
    chassisBox_.SetCollideBits(awake ? kCarChassisCollideAwake : kCarChassisCollideAsleep);
    // 3. Heading frame.
    Matrix4 m;
    body_.GetWorldMatrix(&m);
    const float d0 = driftAngle;
    // From here m, q and lv describe the heading, not the drifted body. d0 keeps the angle taken
    // out, because driftAngle changes in step 13 and the pose is rebuilt with the old one.
    PreTurnAboutUp(&m, -d0);
    Quaternion q = Quaternion::FromMatrix(m);
    Vector3 p = m.GetTranslation();
    Vector3 lv = q.Conjugate().Rotate(body_.GetLinearVelocity());
    // 4. Ground.
    const bool grounded = HasGroundContact(groundThreshold);
    grounded_ = grounded;
    nearGround_ = grounded || chassisContactTime <= 0.05f;
    if (grounded) {
        // The stored rotation is the heading without drift, so a car put back with it would point
        // where it was travelling.
        lastGroundPosition = p;
        lastGroundRotation = q;
    }
    // 5. Boost.
    if (boosting && gear != -1) throttle = 1.0f;
    // 6. Engine speed.
    if (grounded && gear != 0) {
        wheelRpm = WheelDrivenRpm(gear);
        engineRpm = BlendThird(engineRpm, wheelRpm, dt);
    } else {
        // Neutral or lost contact frees the engine from the wheels, so both speeds take the same
        // free-running value. This happens before the sleep test, so an idle car's engine still
        // reacts to the throttle.
        engineRpm = wheelRpm = d.FreeRevRpm(engineRpm, gear != 0, throttle, dt);
    }
    // 7. Asleep: nothing moves.
    if (!awake) {
        awakeTime = 0.0f;
        return;
    }
    // 8.
    awakeTime += dt;
    if (d.mass > 0.0f) body_.SetMass(d.mass);
    // 9. Lateral grip.
    if (grounded) lv.x = LerpFloat(lv.x - ClampFloat(lv.x, -50.0f, 50.0f) * 10.0f * dt, 0.0f, d.driftDamper);
    Vector3 w = body_.GetAngularVelocity();
    // 10. Pitch.
    localAcceleration = (lastLocalVelocity - lv) / dt;
    // localAcceleration is last minus current velocity, so speeding up forward gives a positive z.
    // A gain of 100 units per second squared reaches the cap of 0.025, and braking at 200 reaches
    // -0.05; beyond that the body leans no further.
    bodyPitch = LerpFloat(bodyPitch, ClampFloat(localAcceleration.z * 0.00025f, -0.05f, 0.025f), 10.0f * dt);
    lastLocalVelocity = lv;
    // 11. Steering.
    const float steerTarget = steering * d.steeringAngle;
    // Uses throttleBrake as the previous step left it, since the new value is blended on the next
    // line. Swapping the two would shift the steering response by one step.
    steerSpeedFactor = SteerSpeedFactor(lv);
    throttleBrake = LerpFloat(throttleBrake, throttle - brake, 3.0f * dt);
    if (directSteering) {
        steerAngle = wheelSteerAngle = ClampFloat(steerTarget, -d.steeringAngle, d.steeringAngle);
    } else if (std::fabs(steerAngle) < std::fabs(steerTarget)) {
        const float r = 5.0f * dt;
        const float s = LerpFloat(steerAngle, steerTarget, r);
        wheelSteerAngle = LerpFloat(wheelSteerAngle, steerTarget, r);
        // When steering across to the other side, slide holds the car's own angle back: at slide 1
        // steerAngle stays where it is, while wheelSteerAngle still moves.
        steerAngle = Sign(steerTarget) == Sign(steerAngle) ? s : LerpFloat(s, steerAngle, slide);
    } else {
        // Unwinding is three times as fast as winding on, so the car straightens quickly unless
        // slide holds steerAngle.
        const float r = 15.0f * dt;
        const float s = LerpFloat(steerAngle, steerTarget, r);
        wheelSteerAngle = LerpFloat(wheelSteerAngle, steerTarget, r);
        steerAngle = LerpFloat(s, steerAngle, slide);
    }
    // 12. Handbrake and slide.
    handbrakeLevel = LerpFloat(handbrakeLevel, handbrake, handbrake > handbrakeLevel ? 4.0f * dt : dt);
    {
        // With steering 0.5, surfaceSlip 0.2, full throttle and no handbrake, k and the target are
        // both 0.3. On a surface with surfaceSlip 0 the handbrake alone can raise slide.
        const float k = (std::fabs(steering) + 1.0f) * surfaceSlip;
        const float target = k * throttle + handbrake;
        slide = ClampFloat(LerpFloatFromBelowNormal(slide, target, k + handbrake > slide ? 4.0f * dt : dt), 0.0f, 1.0f);
    }
    // 13. Drift angle.
    if (grounded) {
        const float x = d.steeringAngle != 0.0f ? ClampFloat(std::fabs(steerAngle) / d.steeringAngle, 0.0f, 1.0f) : 0.0f;
        // The twelfth power keeps drift near zero until lock and slide are both almost full: a
        // product of 0.5 gives about 0.0002, and 0.9 gives about 0.28.
        const float y = TwelfthPower(x * slide);
        const float target = y * steerAngle + DriftPull(driftAngle, d.steeringAngle, slide);
        // A drift that shrinks without changing side recovers at a rate of 10 when slide is 0, but
        // at just 1 when slide is 1, so a long slide does not snap straight.
        if (std::fabs(driftAngle) > std::fabs(target) && Sign(target) == Sign(driftAngle))
            driftAngle = LerpFloatFromBelowNormal(driftAngle, target, LerpFloat(1.0f, 0.1f, slide) * 10.0f * dt);
        else
            driftAngle = LerpFloatFromBelowNormal(driftAngle, target, 5.0f * dt);
    }
    // 14. Roll.
    bodyRoll = LerpFloat(bodyRoll, std::pow(1.0f - steerSpeedFactor, 0.4f) * steerTarget * 0.1f, 2.0f * dt);
    // 15. Turning about the rear axle.
    if (grounded) {
        // Full slide triples the yaw wanted for the same steering angle, and steerSpeedFactor
        // scales it with speed.
        const float yawTarget = (2.0f * slide + 1.0f) * setup.SteerFactor() * steerSpeedFactor * steerAngle;
        yawRate = LerpFloat(yawRate, yawTarget, surfaceSlippery * dt);
        const float angle = yawRate * surfaceSteerScale;
        const Vector3 disp = lv * dt;
        // The front axle moves along the displacement turned by the steering angle and the rear
        // axle along the plain one. The line between the new points is the new heading. A standing
        // car has no displacement and therefore does not turn.
        const Vector3 turned = Vector3::TransformNormal(disp, RotationRows::FromAxisAngle(Vector3::UnitY, angle));
        const Vector3 front = d.axleCentre12 + turned;
        const Vector3 rear = d.axleCentre34 + disp;
        Vector3 dir = rear - front;
        dir.Normalize();
        const Vector3 side = Vector3::Cross(Vector3::UnitY, dir);
        RotationRows t;
        t.SetRow(0, side);
        t.SetRow(1, Vector3::UnitY);
        t.SetRow(2, dir);
        // Shifts the origin to the rear axle, turns, then shifts back with the new heading. The
        // rear axle stays in place and the nose swings round it; using the old q for both shifts
        // would turn the car about its origin.
        p += q.Rotate(d.axleCentre34);
        Quaternion turnedQ = q * Quaternion::FromMatrix(t);
        turnedQ.Normalize();
        q = turnedQ;
        p -= q.Rotate(d.axleCentre34);
    }
    // 16. Braking.
    if (grounded) {
        // A negative wheelRpm counts as full braking. Closed throttle and full handbrake add an
        // eighth each, so plain coasting gives 0.125.
        float b = wheelRpm < 0.0f ? 1.0f : brake;
        b += (1.0f - ClampFloat(throttle, 0.0f, 1.0f)) * 0.125f + ClampFloat(handbrake, 0.0f, 1.0f) * 0.125f;
        b = std::min(b, 1.0f);
        // Near standstill a force could push the car past zero and back again, so at 10 or below
        // the speed is blended to 0 directly. The weight is not scaled by dt: b of 1 stops the car
        // in one step, and b of 0.125 takes 8 down to 7.
        if (std::fabs(lv.z) > 10.0f) {
            body_.AddRelativeForce(Vector3(0.0f, 0.0f, Sign(lv.z) * d.brakePower * b * -200000.0f));
        } else {
            lv.z = LerpFloat(lv.z, 0.0f, b);
        }
    }
    // 17. Resistance and limits.
    body_.AddRelativeForce(d.Resistance(lv, setup.ExtraDrag(), grounded));
    // In the air the damping is a tenth of that on the ground, so a jump keeps most of its spin.
    w = w - w * ((grounded ? 1.0f : 0.1f) * dt * d.rotationalFriction);
    w.x = ClampFloat(w.x, -8.0f, 8.0f);
    w.y = ClampFloat(w.y, -8.0f, 8.0f);
    w.z = ClampFloat(w.z, -8.0f, 8.0f);
    lv.x = ClampFloat(lv.x, -500.0f, 500.0f);
    lv.y = ClampFloat(lv.y, -500.0f, 500.0f);
    lv.z = ClampFloat(lv.z, -1500.0f, 1500.0f);
    // 18. Drive.
    if (grounded && throttle != 0.0f) {
        const Vector3 fwd = m.Row(2).Negate();
        float climb = 1.0f;
        // Only uphill costs torque. An up axis with y of 0.9 leaves 0.81 of it, and the floor of
        // 0.01 stops an overturned car from gaining climb back through the square.
        if (fwd.y > 0.0f) {
            const float u = std::max(m.Row(1).y, 0.01f);
            climb = u * u;
        }
        const float torque = EngineTorque(wheelRpm) * climb;
        float force = d.WheelForce(torque, gear, throttle, setup.RatioFactor());
        if (boost_ && boost_->IsActive()) force += boost_->strength * 75000.0f;
        body_.AddForce(fwd * force);
    }
    // 19. Write-back: the velocity keeps the old heading; the body takes the turned pose.
    lv = LerpVector3(lv, Vector3(), surfaceSticky * dt);
    body_.SetLinearVelocity(Vector3::TransformNormal(lv, m));
    body_.SetAngularVelocity(w);
    const Quaternion headingQ = q;
    Quaternion bodyQ = q;
    // The body gets the drift removed in step 3, not the new driftAngle. The next step takes out
    // the new value, so a change in drift appears there as a turn of the heading.
    PreTurnAboutUp(&bodyQ, d0);
    body_.SetPosition(p);
    body_.SetOrientation(bodyQ);
    (void)headingQ;
    WheelPhase(dt, m, p, d0, grounded);
}

// Places the four wheels from the old heading axes, the new position and the old drift, then
// derives their spin. On the ground the spin comes from the distance moved, in the air from the
// engine.
void zrCar::WheelPhase(float dt, const Matrix4& heading, const Vector3& newPosition, float oldDrift, bool grounded) {
    const CarDescription& d = *description_;
    for (Wheel& w : wheels_)
        w.suspensionOffset = std::max(w.suspensionOffset - 5.0f * dt, w.suspensionMin);
    MoveDamageParts(dt);
    Matrix4 b = heading;
    b.SetTranslation(newPosition);
    PreTurnAboutUp(&b, oldDrift);
    const float condition = maxHitPoints > 0.0f ? hitPoints / maxHitPoints : 0.0f;
    // The front wheels' steering turn, the same for both.
    const Matrix4 steer = Matrix4::AxisRotation(Vector3::UnitY, steerAngle);
    for (int32_t i = 0; i < 4; ++i) {
        Wheel& w = wheels_[static_cast<size_t>(i)];
        Matrix4 local = Matrix4::Translation(w.position + Vector3(0.0f, w.suspensionOffset, 0.0f));
        // The steering turn is applied before the translation, so a front wheel turns about its
        // own centre and not about the car's.
        if (i < 2) local = steer * local;
        const Matrix4 world = local * b;
        const Vector3 wp = world.GetTranslation();
        const float radius = w.sphere->GetRadius();
        if (grounded) {
            // Depends on lastWorldPosition from the previous pass, which is overwritten below only
            // after this use.
            const Vector3 v = (wp - w.lastWorldPosition) / dt;
            const Vector3 inWheel = Vector3::TransformNormal(v, world.TransposedRotation());
            w.spinRate = inWheel.z / radius;
            w.spinAngle -= w.spinRate * dt;
        } else {
            float target = d.DriveFactor(d.TorqueAt(wheelRpm) * setup.PowerFactor(condition), gear, setup.RatioFactor()) /
                           radius * throttle * (boost_ && boost_->IsActive() ? boost_->strength : 1.0f);
            w.spinRate = LerpFloat(w.spinRate, target, dt / 3.0f);
            w.spinAngle -= w.spinRate * dt / 30.0f;
        }
        w.lastWorldPosition = wp;
        w.sphere->SetPosition(wp);
    }
    // Ageing comes last, so the ground test at the start of the next step sees this step's time
    // included. A sleeping car returns before this point and its contact times stand still.
    for (Wheel& w : wheels_)
        w.contactTime += dt;
    chassisContactTime += dt;
    impactShake = LerpVector3FromBelowNormal(impactShake, Vector3(), 5.0f * dt);
}

// Restores neutral ground: no slip, no velocity damping and unscaled steering. The large
// surfaceSlippery makes yawRate follow its target as fast as the blend allows.
void zrCar::ResetSurface() {
    for (uint8_t& flag : wheelOnSurface)
        flag = 0;
    surfaceSticky = 0.0f;
    surfaceSlip = 0.0f;
    surfaceSlippery = 100000.0f;
    surfaceSteerScale = 1.0f;
}

}  // namespace zr
