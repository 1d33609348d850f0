#include "vehicles/car/car_addons.h"

#include <algorithm>
#include <cmath>

#include "core/math/scalar.h"
#include "core/objects/step_messages.h"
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

zrCarSpecialImpl::~zrCarSpecialImpl() {
    if (car) car->ForgetAddOn(this);
}

void zrCarSpecialImpl::OnSpecial(void* payload, int32_t size) {
    if (!payload || size < 1) return;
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
}

zrCarCop::~zrCarCop() {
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
    ReleaseHalos();
    car = c;
    game_ = c->GetGame();
    sink_ = c->Effects();
    const CarDescription* d = c->GetDescription();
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
    for (size_t i = 0; i < lights.size(); ++i)
        lights[i].phase = r + static_cast<float>(i);
    on = 1;
}

void zrCarCop::TurnOff() { on = 0; }

void zrCarCop::OnUpdate(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(float))) return;
    const float dt = *static_cast<const float*>(payload);
    for (Light& l : lights)
        l.phase += 8.0f * dt;
    if (car && car->hitPoints == 0.0f) TurnOff();
    intensity = on ? std::min(intensity + 6.0f * dt, 1.0f) : std::max(intensity - 4.0f * dt, 0.0f);
    for (Light& l : lights) {
        l.brightness = intensity * intensity * std::fabs(std::sin(4.0f * l.phase)) * std::fabs(std::sin(l.phase));
        l.shown = l.brightness != 0.0f;
    }
    // The halos follow the car while it is seen.
    if (!car || !car->visibleToMainCamera) return;
    const Vector3 at = car->GetPosition();
    const Quaternion rotation = car->GetRotation();
    for (Light& l : lights) {
        if (!l.halo) continue;
        l.halo->position = at + rotation.Rotate(l.position);
        l.halo->alpha = l.brightness;
        if (l.shown) l.halo->visible = true;
    }
}

// ---- horn -------------------------------------------------------------------------------------------

zrCarHorn::zrCarHorn(WStringView file) : soundFile(file) { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }

zrCarHorn::~zrCarHorn() { on = 0; }

void zrCarHorn::AttachToCar(zrCar* c, bool) {
    car = c;
    if (!c) TurnOff();
}

void zrCarHorn::Use(bool pressed) {
    if (pressed && !on)
        Activate();
    else if (!pressed && on)
        Deactivate();
}

void zrCarHorn::TurnOn() { on = 1; }

void zrCarHorn::TurnOff() { on = 0; }

void zrCarHorn::OnUpdate(void*, int32_t) {}

// ---- boost ------------------------------------------------------------------------------------------

CarBoost::CarBoost(WorldGame* g) : game(g) {}

void CarBoost::SetUp(zrCar* c) {
    car = c;
    for (MeshInstanceEntry* part : parts)
        part->hidden = true;
    strength = 3.0f;
    amount = 1.0f;
    active = false;
}

void CarBoost::AddBoost(float x) {
    const float capacity = car ? car->setup.nitroCapacity : 1.0f;
    amount = std::min(amount + x, capacity);
}

void CarBoost::SetActive(bool pressed) {
    if (amount < 0.01f) return;
    if (pressed && !active && amount > 0.0f)
        active = true;
    else if (!pressed && active)
        active = false;
}

void CarBoost::Update(float dt) {
    for (MeshInstanceEntry* part : parts)
        part->hidden = !active;
    const float k = ClampFloat(0.5f * dt, 0.0f, 1.0f);
    if (active) {
        strength += k * (1.1f - strength);
        amount = std::max(amount - dt * strength * 0.1f, 0.0f);
        if (amount == 0.0f || (car && car->hitPoints == 0.0f)) active = false;
    } else {
        strength += k * (3.0f - strength);
    }
}

}  // namespace zr
