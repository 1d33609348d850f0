/*
 * Turns key presses, car state and elapsed time into sounds, halos, flames and blur. For a
 * special, Use calls Activate or Deactivate, which send the object a zrSpecialMessage; OnSpecial
 * then picks TurnOn or TurnOff, and these change the sound and the on flag together. The update
 * handlers read the attached car and may switch a special themselves. The boost has no messages:
 * SetUp binds it to a car, SetActive starts or stops it, and Update spends the amount and ends it
 * at zero.
 */
#include "vehicles/car/car_addons.h"

#include <algorithm>
#include <cmath>

#include "core/base/strings.h"
#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_session_link.h"
#include "world/car_effects_sink.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

// ---- zrCarSpecial --------------------------------------------------------------------------------

void zrCarSpecial::Activate() {
    zrSpecialMessage m;
    m.on = 1;
    HandleMessage(msg::zrSpecialMessage.Hash(), &m, sizeof(m), 0);
}

void zrCarSpecial::Deactivate() {
    zrSpecialMessage m;
    m.on = 0;
    HandleMessage(msg::zrSpecialMessage.Hash(), &m, sizeof(m), 0);
}

zrCarSpecialImpl::zrCarSpecialImpl() { ZR_HANDLE_MESSAGE(msg::zrSpecialMessage, OnSpecial); }

// Virtual calls made here no longer reach the derived class, so each special with a sound stops it
// in its own destructor.
zrCarSpecialImpl::~zrCarSpecialImpl() {
    if (car) car->ForgetAddOn(this);
}

void zrCarSpecialImpl::OnSpecial(void* payload, int32_t size) {
    if (!payload || size < 1) return;
    // Any value other than 1 switches off.
    if (static_cast<const zrSpecialMessage*>(payload)->on == 1)
        TurnOn();
    else
        TurnOff();
}

// ---- police lights ---------------------------------------------------------------------------------

zrCarCop::zrCarCop(WStringView file) : soundFile(file) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    lights.resize(2);
    siren_.Create(soundFile, 1000.0f, 2500.0f);
}

zrCarCop::~zrCarCop() {
    if (siren_) siren_->Stop();
    on = 0;
    ReleaseHalos();
    lights.clear();
}

void zrCarCop::ReleaseHalos() {
    // Each group takes back only its own effects; effects of a world that has gone are not asked.
    CarEffectsSink* sink = game_ ? FindCarSessionLink(game_)->GetCarEffects() : nullptr;
    for (Light& l : lights) {
        if (l.halo && sink && sink == sink_) sink->ReleaseHalo(l.halo);
        l.halo = nullptr;
    }
    sink_ = nullptr;
}

void zrCarCop::AttachToCar(zrCar* c, bool) {
    if (!c) {
        TurnOff();
        return;
    }
    // Must come before game_, sink_ and lights change: the old halos are found through the old
    // values.
    ReleaseHalos();
    car = c;
    game_ = c->GetGame();
    sink_ = c->Effects();
    const CarDescription* d = c->GetDescription();
    // Without a description there are no lights, so the loop below never reads through a null d.
    lights.assign(d ? d->copLights.size() : 0, Light());
    for (size_t i = 0; i < lights.size(); ++i) {
        const CopLight& source = d->copLights[i];
        Light& l = lights[i];
        l.position = source.position;
        l.length = source.length;
        l.colour = source.colour;
        if (!sink_) continue;
        l.halo = sink_->AcquireHalo(source.colour == 0 ? CarHaloKind::kCopRed : CarHaloKind::kCopBlue);
        if (!l.halo) continue;
        l.halo->visible = false;
        // A length of 40 gives -20, -20, 40, 40: minus half the length twice, then the full length
        // twice.
        l.halo->size[0] = l.halo->size[1] = -l.length / 2.0f;
        l.halo->size[2] = l.halo->size[3] = l.length;
    }
}

void zrCarCop::Use(bool pressed) {
    if (!pressed) return;
    if (on)
        Deactivate();
    else
        Activate();
}

void zrCarCop::TurnOn() {
    const float r = RandomRange(0.0f, 1.0f);
    if (siren_) {
        const float length = siren_->GetLength();
        // A length of zero starts at 0 instead of dividing by it.
        siren_->SetTime(length > 0.0f ? r / length : 0.0f);
        siren_->Play(true);
    }
    // Neighbouring lights start one radian apart, so they do not flash in step.
    for (size_t i = 0; i < lights.size(); ++i)
        lights[i].phase = r + static_cast<float>(i);
    on = 1;
}

void zrCarCop::TurnOff() {
    if (siren_) siren_->Stop();
    on = 0;
}

void zrCarCop::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    for (Light& l : lights)
        l.phase += 8.0f * dt;
    // A wreck loses its siren before the intensity is worked out, so the fade begins in this same
    // update.
    if (car && car->hitPoints == 0.0f) TurnOff();
    // Full light takes a sixth of a second to build and a quarter to fade, so the halos outlast
    // the switch-off briefly.
    intensity = on ? std::min(intensity + 6.0f * dt, 1.0f) : std::max(intensity - 4.0f * dt, 0.0f);
    if (!car) return;
    const Vector3 position = car->GetPosition();
    if (siren_) {
        siren_->SetPosition3D(position);
        siren_->SetVelocity3D(car->GetLinearVelocity());
    }
    const bool seen = car->visibleToMainCamera != 0;
    const Quaternion rotation = car->GetRotation();
    for (Light& l : lights) {
        // The fast sine flickers inside the slow one, and squaring softens the fade: an intensity
        // of 0.5 leaves at most a quarter of the brightness.
        l.brightness = intensity * intensity * std::fabs(std::sin(4.0f * l.phase)) * std::fabs(std::sin(l.phase));
        l.shown = seen && l.brightness != 0.0f;
        if (!l.halo) continue;
        l.halo->position = position + rotation.Rotate(l.position);
        l.halo->alpha = l.brightness;
        l.halo->visible = l.shown;
    }
}

// ---- horn -------------------------------------------------------------------------------------------

zrCarHorn::zrCarHorn(WStringView file) : soundFile(file) {
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    horn_.Create(soundFile, 500.0f, 1000.0f);
}

zrCarHorn::~zrCarHorn() {
    if (horn_) horn_->Stop();
    on = 0;
}

void zrCarHorn::AttachToCar(zrCar* c, bool) {
    car = c;
    if (!c) TurnOff();
}

void zrCarHorn::Use(bool pressed) {
    // Stored even when nothing is switched, because OnUpdate asks for it when a honk ends.
    keyHeld_ = pressed;
    if (pressed && !on)
        Activate();
    else if (!pressed && on)
        Deactivate();
}

void zrCarHorn::TurnOn() {
    // A repeated switch-on does not start the sound again.
    if (horn_ && !on) horn_->Play(true);
    on = 1;
}

void zrCarHorn::TurnOff() {
    if (horn_) horn_->Stop();
    on = 0;
}

void zrCarHorn::OnUpdate(void*, int32_t) {
    if (!car) return;
    const bool honk = car->honkTime > 0.0f;
    if (honk && !on) {
        Activate();
        // Set only when the honk itself switched the horn on; a horn already sounding from the key
        // is not claimed.
        honking_ = true;
    } else if (!honk && honking_) {
        honking_ = false;
        if (on && !keyHeld_) Deactivate();
    }
    if (!horn_) return;
    if (Sound* engine = car->GetSound(zrCar::kEngine1Sound)) horn_->CopyDopplerState(engine);
    horn_->SetPosition3D(car->GetPosition());
    horn_->SetVelocity3D(car->GetLinearVelocity());
}

// ---- boost ------------------------------------------------------------------------------------------

CarBoost::CarBoost(WorldGame* g) : game(g) { sound_.Create(u"Boost.WAV", 500.0f, 1000.0f); }

void CarBoost::SetUp(zrCar* c) {
    car = c;
    // The list points into the models' own entries, so it holds only while those entries stay in
    // place.
    parts.clear();
    if (c)
        for (const auto& model : c->GetChassisModels())
            for (MeshInstanceEntry& part : model->GetEntries())
                if (WideStartsWithNoCase(part.name, u"BOOST")) parts.push_back(&part);
    for (MeshInstanceEntry* part : parts)
        part->hidden = true;
    strength = 3.0f;
    amount = 1.0f;
    active = false;
}

void CarBoost::AddBoost(float x) {
    const float capacity = car ? car->setup.nitroCapacity : 1.0f;
    // With a capacity of 1, an amount of 0.9 plus 0.2 (a near miss of 20 points) stops at 1.
    amount = std::min(amount + x, capacity);
}

void CarBoost::SetActive(bool pressed) {
    // This also ignores a release; a boost that low runs on until Update has spent the rest.
    if (amount < 0.01f) return;
    if (pressed && !active && amount > 0.0f) {
        if (sound_) {
            sound_->StopAndRewind();
            if (car) sound_->SetPosition3D(car->GetPosition());
            sound_->Play(false);
        }
        active = true;
    } else if (!pressed && active) {
        if (sound_) sound_->Stop();
        active = false;
    }
}

void CarBoost::Update(float dt) {
    for (MeshInstanceEntry* part : parts)
        part->hidden = !active;
    // The view that follows the car blurs with its speed, its boost and its crashes.
    if (car && car->GetId() != 0) {
        CarSessionLink* link = car->Link();
        if (link->GetViewedEntityId() == static_cast<int32_t>(car->GetId())) {
            const CarDescription& d = *car->GetDescription();
            const float speed = car->GetLinearVelocity().Length();
            const float range = d.blurSpeed2 - d.blurSpeed1;
            // For speeds 50 to 150, a car at 100 gets 0.5, halfway between the two blur amounts;
            // equal speeds give 0 rather than a division by zero.
            const float t = range != 0.0f ? ClampFloat((speed - d.blurSpeed1) / range, 0.0f, 1.0f) : 0.0f;
            float blur = d.blurAmount1 + t * (d.blurAmount2 - d.blurAmount1);
            if (active) blur = blur * d.boostBlurScale + d.boostBlurAdd;
            blur = ClampFloat(blur + car->crashShake, 0.0f, 1.0f);
            const float current = link->GetMotionBlur();
            // Closes part of the gap per update, 20 percent at a dt of 0.1; the clamp keeps a step
            // over half a second from overshooting.
            const float next = current + ClampFloat(2.0f * dt, 0.0f, 1.0f) * (blur - current);
            // The stored blur is read back next time, so one NaN would stay for good.
            if (std::isfinite(next)) link->SetMotionBlur(next);
        }
    }
    const float k = ClampFloat(0.5f * dt, 0.0f, 1.0f);
    if (active) {
        // Strength sinks from 3 towards 1.1 while boosting, so a fresh boost spends about 0.3 a
        // second and a long one nearer 0.11. It recovers towards 3 when idle, which makes short
        // bursts cost more per second.
        strength += k * (1.1f - strength);
        amount = std::max(amount - dt * strength * 0.1f, 0.0f);
        // The max above yields exactly 0, so the equality test is reliable.
        if (amount == 0.0f || (car && car->hitPoints == 0.0f)) {
            if (sound_) sound_->Stop();
            active = false;
        }
        if (sound_ && car) {
            sound_->SetPosition3D(car->GetPosition());
            sound_->SetVelocity3D(car->GetLinearVelocity());
        }
    } else {
        strength += k * (3.0f - strength);
    }
}

}  // namespace zr
