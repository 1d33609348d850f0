// The car's effects phase: light levels and the head light, the engine, burnout and skid sounds,
// tyre smoke, speed trails and sparks. The shared effects (particles, trails, skid marks) are the
// session's (CarEffectsSink); without them the car only keeps its own values.
#include <algorithm>
#include <cmath>

#include "core/base/option_table.h"
#include "core/base/random.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/math/scalar.h"
#include "devices/audio/audio_device.h"
#include "vehicles/car/below_normal.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_lighting.h"
#include "vehicles/car/car_session_link.h"
#include "world/lights/spot_light.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"

namespace zr {

namespace {

// A wreck's fire: how long it burns after the kill, and the time between its flames at first.
constexpr float kWreckBurnSeconds = 12.0f;
constexpr float kFlameInterval = 0.08f;

// (x - low) / (high - low) clamped to 0..1; a range without width gives its lower end (0).
float RangeFraction(float x, float low, float high) {
    // A reversed range works too: 30 between 40 and 20 gives 0.5. Zero width and results that are
    // not finite give 0, so odd figures in a description cannot reach a volume.
    const float width = high - low;
    if (!(width != 0.0f) || !std::isfinite(width)) return 0.0f;
    const float f = (x - low) / width;
    return std::isfinite(f) ? ClampFloat(f, 0.0f, 1.0f) : 0.0f;
}

// rpm / pitchRpm + 1; a pitch figure of 0 leaves the sound at its own pitch.
float EnginePitch(float rpm, float pitchRpm) {
    // An engine speed of 3000 with a pitch figure of 6000 gives 1.5, and a standing engine gives
    // 1.
    if (!(pitchRpm != 0.0f)) return 1.0f;
    const float p = rpm / pitchRpm + 1.0f;
    return std::isfinite(p) ? p : 1.0f;
}

float FiniteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

}  // namespace

// The sink can be null, so the phases below test it before use and still advance or clear their
// own state.
CarEffectsSink* zrCar::Effects() const {
    return Link()->GetCarEffects();
}

// One test shared by smoke, skid sound and skid marks, so they start and stop together. Braking or
// sliding counts by its product with speed: 200 at brake 0.6 gives 120 and skids, while 100 at the
// same brake does not.
bool zrCar::IsSkidding(float speed) const {
    return std::fabs(steerAngle) * (1.0f - steerSpeedFactor) > 0.25f || speed * brake > 100.0f ||
           speed * slide > 100.0f || DriftSkids(driftAngle, throttle) ||
           std::fabs(wheelRpm - engineRpm) > 1000.0f;
}

// Trails and smoke stop for a sleeping body, but a wreck goes on burning. EmitSparks runs in
// either case because it also clears the contacts gathered for the step.
void zrCar::EffectsPhase(float dt) {
    UpdateLights(dt);
    UpdateSounds(dt);
    if (body_.IsEnabled()) {
        UpdateTrails();
        EmitTyreSmoke(dt);
    }
    BurnWreck(dt);
    EmitSparks();
}

// ---- lights --------------------------------------------------------------------------------------------

bool CarHeadLightWanted(const zrCar& car) {
    // Mode 1 leaves traffic cars dark, mode 2 lights the local player's car alone, and other
    // values light all cars.
    const int32_t mode = StoredOptionInt(OptionId::kCarLighting);
    if (mode == 1) return car.trafficCar == 0;
    if (mode == 2) return car.IsLocalPlayerCar();
    return true;
}

void zrCar::UpdateLights(float dt) {
    // Fades in within a tenth of a second and out within a fifth.
    lightLevel = lightsOn ? std::min(lightLevel + 10.0f * dt, 1.0f) : std::max(lightLevel - 5.0f * dt, 0.0f);
    // The brake halos also light up with the ordinary lights, so they serve as tail lights too.
    const bool brakeOn = lightsOn || brake > 0.1f;
    for (HaloSlot& h : halos_[static_cast<size_t>(CarHaloKind::kBrake)])
        h.value.alpha = ClampFloat(h.value.alpha + (brakeOn ? 10.0f * dt : -5.0f * dt), 0.0f, 1.0f);
    for (HaloSlot& h : halos_[static_cast<size_t>(CarHaloKind::kRear)])
        h.value.alpha = ClampFloat(h.value.alpha + (gear == -1 ? 10.0f * dt : -5.0f * dt), 0.0f, 1.0f);
    // Brake input below 0.75 is raised to it, so the level rests at 0.75 and has just the last
    // quarter to show braking.
    brakeLightLevel = LerpFloat(brakeLightLevel, ClampFloat(brake, 0.75f, 1.0f), 2.0f * dt);

    SpotLight* light = headLight_.get();
    if (!light) return;
    // A light that is switched off, or has faded to zero, is withdrawn instead of being kept at no
    // brightness. Its position and shadow camera are then not updated either.
    if (!CarHeadLightWanted(*this) || !(lightLevel > 0.0f)) {
        light->Unregister();
        return;
    }
    light->Register();
    light->settings.ambient[3] = light->settings.diffuse[3] = light->settings.specular[3] = lightLevel;
    const std::vector<CarLight>& points = description_->headLights;
    // One spot light stands for all head lamps and sits at their mean x and y: lamps at x of -6
    // and 6 give 0. Their z is not used. Without lamps the division is skipped.
    Vector3 local;
    if (!points.empty()) {
        for (const CarLight& p : points) {
            local.x += p.position.x;
            local.y += p.position.y;
        }
        local.x /= static_cast<float>(points.size());
        local.y /= static_cast<float>(points.size());
    }
    Matrix4 world;
    body_.GetWorldMatrix(&world);
    light->position = Vector3::TransformPoint(local, world);
    Quaternion q = body_.GetOrientation();
    // Tips the beam by about 0.039 radians, a little over two degrees, about the car's x axis. The
    // light takes the conjugate, the inverse of the body's rotation.
    q.PreMultiplyAxisAngle(Vector3::UnitX, -0.025f * 1.5707964f);
    light->rotation = q.Conjugate();
    // Has to follow the new position and rotation, or the shadows would lag a step behind the
    // beam.
    light->SetupShadowCamera();
}

// ---- sounds --------------------------------------------------------------------------------------------

void zrCar::UpdateSounds(float dt) {
    if (soundMuted) return;
    Sound* engine1 = sounds_[kEngine1Sound];
    Sound* engine2 = sounds_[kEngine2Sound];
    Sound* burnout = sounds_[kBurnoutSound];
    Sound* skid = sounds_[kSkidSound];
    const Vector3 position = body_.GetPosition();
    for (Sound* s : sounds_)
        if (s) s->SetPosition3D(position);
    const CarDescription& d = *description_;
    if (engine1) engine1->SetPitch(EnginePitch(engineRpm, d.accel1PitchRpm));
    if (engine2) engine2->SetPitch(EnginePitch(engineRpm, d.accel2PitchRpm));
    // A wreck's engine and skid sounds are silenced, and the return keeps the code below from
    // raising their volume again.
    if (hitPoints == 0.0f) {
        for (Sound* s : {engine1, engine2, skid})
            if (s) s->SetVolume(0.0f);
        return;
    }
    const float speed = body_.GetLinearVelocity().Length();
    const float r = RangeFraction(speed * 0.36f, d.burnoutSpeed1, d.burnoutSpeed2);
    if (burnout) burnout->SetVolume(r);
    // g is the loudness of the whole engine and e the share of the second sound. With e at 0.3 and
    // g at 0.8 the sounds get 0.56 and 0.24, so the pair crossfades as engine speed rises while
    // the sum stays g.
    const float g = FiniteOr(LerpFloat(d.burnoutVolume1, d.burnoutVolume2, r), 0.0f);
    const float m = RangeFraction(engineRpm, d.accel2MinRpm, d.accel2MaxRpm);
    const float e = FiniteOr(LerpFloat(d.accel2MinVolume, d.accel2MaxVolume, m), 0.0f);
    if (engine1) engine1->SetVolume((1.0f - e) * g);
    if (engine2) engine2->SetVolume(e * g);

    if (engine1) {
        // The throttle makes the engine carry further: the distances go from 50 and 500 when
        // closed to 250 and 1500 when full. They approach gradually from the sound's present
        // values, and the second sound copies the first so that the mix does not change with
        // distance.
        const float t = ClampFloat(throttle, 0.0f, 1.0f);
        const float wantMin = static_cast<float>(TruncateToInt(t * 200.0f + 50.0f));
        const float wantMax = static_cast<float>(TruncateToInt(t * 1000.0f + 500.0f));
        const float rate = ClampFloat(2.0f * dt, 0.0f, 1.0f);
        float minDistance = 0.0f, maxDistance = 0.0f;
        engine1->GetDistances(&minDistance, &maxDistance);
        minDistance = LerpFloat(minDistance, wantMin, rate);
        maxDistance = LerpFloat(maxDistance, wantMax, rate);
        engine1->SetDistances(minDistance, maxDistance);
        if (engine2) engine2->SetDistances(minDistance, maxDistance);
    }

    if (skid) {
        const float target = grounded_ && IsSkidding(speed) ? 1.0f : 0.0f;
        // A large gap between wheel and engine speed is a sudden loss of grip, so the volume jumps
        // to its target. Other skids fade at a rate of 5 per second, which avoids clicks when the
        // test flickers.
        if (std::fabs(wheelRpm - engineRpm) > 1000.0f)
            skid->SetVolume(target);
        else
            skid->SetVolume(LerpFloat(skid->GetVolume(), target, ClampFloat(5.0f * dt, 0.0f, 1.0f)));
    }
}

// ---- tyre smoke, trails, sparks --------------------------------------------------------------------------

void zrCar::EmitTyreSmoke(float dt) {
    const float speed = body_.GetLinearVelocity().Length();
    // Resetting to 0 makes the first puff appear at once when a skid begins. Traffic cars and cars
    // out of view give no smoke.
    if (!IsSkidding(speed) || !visibleToMainCamera || trafficCar) {
        smokeTimer = 0.0f;
        return;
    }
    CarEffectsSink* sink = Effects();
    // The effects draw from their own generator: the simulation's numbers stay the same whether or
    // not the smoke is shown.
    Random15Generator* random = sink ? sink->GetRandom() : nullptr;
    // Counts up and pays back 0.025 seconds per round, which makes 40 rounds a second whatever the
    // step length. Starting from 0, a step of 0.01 emits one round and leaves -0.015.
    smokeTimer += dt;
    while (smokeTimer >= 0.0f) {
        for (const Wheel& w : wheels_) {
            // Wheels off the ground for more than 0.05 seconds give no smoke. Without a generator
            // the loop still drains the timer, so no backlog builds up.
            if (w.contactTime > 0.05f || !random) continue;
            Random15Generator& r = *random;
            CarParticle p;
            p.position = w.sphere->GetPosition() + Vector3(RandomRange(r, -0.5f, 0.5f), RandomRange(r, 0.0f, 1.0f),
                                                           RandomRange(r, -0.5f, 0.5f));
            p.velocity = Vector3(RandomRange(r, -12.5f, 12.5f), RandomRange(r, 0.0f, 25.0f),
                                 RandomRange(r, -12.5f, 12.5f));
            p.size[0] = p.size[1] = 7.0f;
            p.angle = RandomRange(r, 0.0f, 6.2831855f);
            p.turn = static_cast<float>(r.Next() % 20 - 10);
            // The divisor is 2, 3 or 4, so a puff lives 1.5, 1 or 0.75 seconds.
            p.life = 3.0f / static_cast<float>(2 + r.Next() % 3);
            sink->EmitTyreSmoke(p);
        }
        smokeTimer -= 0.025f;
    }
}

// Until killTold is set both timers are held at zero, so a repaired car that burns again starts a
// full fire.
void zrCar::BurnWreck(float dt) {
    if (!killTold) {
        wreckBurnTime = 0.0f;
        flameTimer = 0.0f;
        return;
    }
    wreckBurnTime += dt;
    CarEffectsSink* sink = Effects();
    Random15Generator* random = sink ? sink->GetRandom() : nullptr;
    // The burn time above runs on unseen, but flameTimer does not, so a wreck coming into view
    // shows no burst of overdue flames.
    if (!random || !visibleToMainCamera || wreckBurnTime > kWreckBurnSeconds) return;
    // Fewer flames as the fire dies down.
    const float interval = kFlameInterval / std::max(0.1f, 1.0f - wreckBurnTime / kWreckBurnSeconds);
    // Starts at zero, so the first flame comes at once. The interval is 0.08 seconds at first,
    // 0.16 after six seconds, and at most 0.8 because of the floor of 0.1.
    flameTimer -= dt;
    while (flameTimer <= 0.0f) {
        Random15Generator& r = *random;
        CarParticle p;
        p.position = chassisBox_.GetPosition() +
                     Vector3(RandomRange(r, -15.0f, 15.0f), RandomRange(r, 5.0f, 20.0f), RandomRange(r, -15.0f, 15.0f));
        p.velocity = Vector3(RandomRange(r, -5.0f, 5.0f), RandomRange(r, 15.0f, 40.0f), RandomRange(r, -5.0f, 5.0f));
        sink->EmitFlame(p);
        flameTimer += interval;
    }
}

void zrCar::EndTrails() {
    CarEffectsSink* sink = Effects();
    // The reference lets the slot itself be cleared, so a trail handed back to the sink is not
    // used again. Without a sink the pointer is still dropped.
    for (CarSpeedTrail*& t : trails_) {
        if (!t) continue;
        t->End();
        if (sink) sink->ReleaseSpeedTrail(t);
        t = nullptr;
    }
}

void zrCar::UpdateTrails() {
    const std::vector<Vector3>& points = description_->trailPoints;
    // The slots match the description's points by index. When the count differs the old trails are
    // ended first, since assign would lose their pointers.
    if (trails_.size() != points.size()) {
        EndTrails();
        trails_.assign(points.size(), nullptr);
    }
    // Forward speed, so reversing gives a negative value and never draws trails.
    const float speed = -WorldToHeadingFrame(body_.GetLinearVelocity()).z;
    CarEffectsSink* sink = Effects();
    if (!visibleToMainCamera || !(speed > 400.0f) || !sink) {
        EndTrails();
        return;
    }
    // Strength grows from 0 at a speed of 400 to its limit of 0.5 at 450; 430 gives 0.3.
    const float r = std::min(ClampFloat((speed - 400.0f) * 0.01f, 0.0f, 1.0f), 0.5f);
    const Matrix4 body = GetBodyMatrix(true);
    Matrix4 rotation;
    body_.GetRotationMatrix(&rotation);
    const Vector3 direction = rotation.Row(2);
    for (size_t i = 0; i < points.size(); ++i) {
        // An empty slot asks again at each step, so a trail the sink could not give now may still
        // come later.
        if (!trails_[i]) trails_[i] = sink->NewSpeedTrail();
        if (trails_[i]) trails_[i]->AddPoint(Vector3::TransformPoint(points[i], body), direction, 2.0f, r);
    }
}

// Collects the step's contacts for EmitSparks. Points are kept in body axes so that the box moves
// with the car, while the normals are summed in world axes.
void zrCar::AddSparkContact(const Vector3& point, const Vector3& normal) {
    Matrix4 world;
    body_.GetWorldMatrix(&world);
    const Vector3 local = Vector3::TransformPoint(point, world.InverseRigid());
    SparkBox& b = sparkBox_;
    b.minimum = Vector3(std::min(b.minimum.x, local.x), std::min(b.minimum.y, local.y),
                        std::min(b.minimum.z, local.z));
    b.maximum = Vector3(std::max(b.maximum.x, local.x), std::max(b.maximum.y, local.y),
                        std::max(b.maximum.z, local.z));
    b.normalSum = b.normalSum + normal;
    ++b.counter;
}

void zrCar::EmitSparks() {
    SparkBox& b = sparkBox_;
    // Asking for the sink only when contacts exist also guarantees that the counter is not zero in
    // the division below.
    CarEffectsSink* sink = b.counter != 0 && visibleToMainCamera ? Effects() : nullptr;
    Random15Generator* random = sink ? sink->GetRandom() : nullptr;
    if (random) {
        Random15Generator& r = *random;
        const Vector3 spread = b.maximum - b.minimum;
        // The mean is not normalised again: opposite contacts cancel out and push the sparks less
        // to either side.
        const Vector3 n = b.normalSum / static_cast<float>(b.counter);
        Matrix4 world;
        body_.GetWorldMatrix(&world);
        const Vector3 bodyVelocity = body_.GetLinearVelocity();
        for (int32_t i = 0; i < 128; ++i) {
            const Vector3 local(b.minimum.x + RandomRange(r, 0.0f, 1.0f) * spread.x,
                                b.minimum.y + RandomRange(r, 0.0f, 1.0f) * spread.y,
                                b.minimum.z + RandomRange(r, 0.0f, 1.0f) * spread.z);
            Vector3 direction(RandomRange(r, -1.0f, 1.0f), RandomRange(r, -1.0f, 1.0f), RandomRange(r, -1.0f, 1.0f));
            direction.Normalize();
            CarParticle p;
            // For a standing car on a flat floor the fixed part is 80 upward, and the random
            // direction adds 40 any way round. A quarter of the car's speed carries the sparks
            // along with it.
            p.velocity =
                (direction * 10.0f + Vector3(0.0f, 10.0f, 0.0f) + n * 10.0f) * 4.0f + bodyVelocity * 0.25f;
            // Starts each spark up to a tenth of a second along its path, so the 128 do not appear
            // as a solid box.
            p.position = Vector3::TransformPoint(local, world) + p.velocity * RandomRange(r, 0.0f, 0.1f);
            p.life = RandomRange(r, 0.01f, 0.25f) * 0.25f;
            sink->EmitSpark(p);
        }
        sink->FlushSparks();
    }
    // Each step starts a new box, whether or not this one was shown.
    b = SparkBox();
}

// ---- skid marks ---------------------------------------------------------------------------------------

void zrCar::UpdateSkidMark(int32_t wheel, const Vector3& position, const Vector3& normal) {
    // Wheel numbers outside the four states are ignored rather than indexed.
    if (wheel < 0 || wheel >= 4) return;
    SkidState& s = skids_[static_cast<size_t>(wheel)];
    CarEffectsSink* sink = Effects();
    const Vector3 velocity = body_.GetLinearVelocity();
    const float speed = velocity.Length();
    if (!sink || !IsSkidding(speed)) {
        // A strip belongs to one skid. It is handed back when the skid ends, and the next skid
        // asks for a new one.
        if (s.strip && sink) sink->ReleaseSkidStrip(s.strip);
        s.strip = nullptr;
        return;
    }
    if (!s.strip) s.strip = sink->NewSkidStrip();
    if (!s.strip) return;
    // A jump of more than 10 units means the wheel left the ground or the car was moved, and
    // without the break a mark would be drawn straight across the gap.
    if ((position - s.lastPoint).Length() > 10.0f) s.strip->Break();
    s.lastPoint = position;
    const PhysicsWorld* world = body_.GetWorld();
    // Counts physics time, so the marks get a point about every 0.1 seconds regardless of the
    // frame rate. lastPoint is updated at each call, also when no point is added.
    s.timer -= world ? world->GetStepSize() : 0.0f;
    if (s.timer <= 0.0f) {
        s.timer = 0.1f;
        // The normal lifts the mark one unit off the road so that the two surfaces do not fight.
        // Rear wheels pass a tenth of the speed as the last figure and front wheels 0.
        s.strip->AddPoint(position + normal, velocity.Normalized(), normal, wheel >= 2 ? speed * 0.1f : 0.0f);
    }
}

}  // namespace zr
