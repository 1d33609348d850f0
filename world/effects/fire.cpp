/*
 * Fire is a pool of flames that the base group moves and this code fades and turns until their
 * alpha is used up. Update messages come in through the base's handler, which calls the overridden
 * Update. Each render builds the quads and draws them at once, as the renderer holds a single set
 * of batches.
 */
#include "world/effects/fire.h"

#include "core/objects/step_messages.h"
#include "devices/video/texture.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/world_effects.h"

namespace zr {

void FireEffect::Reset() {
    ParticleEffect::Reset();
    Random15Generator& r = random_ ? *random_ : own_;
    const int32_t k = r.Next() % 3 + 2;
    fadeRate = 1.5f / static_cast<float>(k);
    spin = static_cast<int8_t>(r.Next() % 20 - 10);
    angle = static_cast<float>(r.Next()) / static_cast<float>(kRandom15Max) * 6.2831855f;
    SpriteQuad q;
    q.x = q.y = -5.0f;
    q.width = q.height = 10.0f;
    // The base Reset has emptied the list, so a reused flame again has just this quad.
    // ComputeRadius needs it in place and gets sqrt(50), about 7.07.
    quads.push_back(q);
    blend = 1;
    ComputeRadius();
}

FireMaker::FireMaker(std::unique_ptr<Texture> texture, Random15Generator* random)
    : texture_(std::move(texture)), random_(random) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

FireMaker::~FireMaker() = default;

ParticleEffect* FireMaker::CreateEffect() {
    auto* e = new FireEffect(random_ ? random_ : &own_);
    e->Reset();
    // Reset leaves the texture alone, so setting it here lasts through later reuse.
    e->texture = texture_.get();
    return e;
}

void FireMaker::Update(float step) {
    zrParticleGroup::Update(step);
    for (size_t i = 0; i < active_.size();) {
        auto* flame = static_cast<FireEffect*>(active_[i]);
        float alpha = flame->color[3] - flame->fadeRate * step;
        // Clamping lets the exact test against 0 below catch a flame that overshoots.
        if (alpha < 0.0f) alpha = 0.0f;
        flame->color[3] = alpha;
        flame->angle += static_cast<float>(flame->spin) * step;
        // ReleaseAt moves the later flames down, so i stays put to reach the next one.
        if (alpha == 0.0f)
            ReleaseAt(i);
        else
            ++i;
    }
}

void FireMaker::OnGameReset() { ReleaseAll(); }

void FireMaker::OnRender(void* payload) {
    auto* p = static_cast<zrRender*>(payload);
    if (p->pass != 4) return;
    WorldEffects* effects = GetEffects();
    zrParticleRenderer* renderer = effects ? effects->GetParticleRenderer() : nullptr;
    if (!renderer) return;
    renderer->BuildGroup(p->camera, *this);
    renderer->DrawBatches(*p);
}

}  // namespace zr
