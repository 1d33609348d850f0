/*
 * Makes a world's effect systems, lends the cars pooled marks, trails and halo sprites, and starts
 * explosions. Adopt lists each effect made here as a member, and Forget clears what points to it
 * when it is destroyed, so either side can go first. CreateParticleSystems and CreateSparks must
 * run before the systems are used; until then the calls that need one do nothing or return null.
 * Sparks wait in pendingSparks_ for FlushSparks, and halo sprites reach their particle effects
 * when a group calls CopyHalosInto.
 */
#include "world/effects/world_effects.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/math/scalar.h"
#include "core/engine/process/engine_access.h"
#include "core/objects/identifiers.h"
#include "core/objects/registry.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "world/effects/car_shadow.h"
#include "world/effects/explosions.h"
#include "world/effects/fast_particles.h"
#include "world/effects/fire.h"
#include "world/effects/lens_flare.h"
#include "world/effects/particle_group.h"
#include "world/effects/particle_renderer.h"
#include "world/effects/rain.h"
#include "world/effects/skid_marks.h"
#include "world/effects/speed_trail.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace zr {

// effects_ is null here when the WorldEffects went first, because its destructor clears it.
EffectsMember::~EffectsMember() {
    if (effects_) effects_->Forget(this);
}

namespace {

// The halo groups' textures, in the order the world makes them; all are additive.
constexpr const char16_t* kHaloTextures[kHaloGroupCount] = {u"Halo02.ZRT", u"halo_copred.ZRT", u"halo_copblue.ZRT",
                                                            u"Halo01.ZRT", u"StreetHalo.ZRT"};

// Brake and rear lights share a group, and no kind leads to kHaloStreet. The -1 for any other
// value becomes a null group in GetHaloGroup, so AcquireHalo returns null.
int32_t HaloGroupOf(CarHaloKind kind) {
    switch (kind) {
        case CarHaloKind::kHead:
            return kHalo1;
        case CarHaloKind::kBrake:
        case CarHaloKind::kRear:
            return kHalo2;
        case CarHaloKind::kCopRed:
            return kHaloCopRed;
        case CarHaloKind::kCopBlue:
            return kHaloCopBlue;
    }
    return -1;
}

}  // namespace

WorldEffects* FindWorldEffects(WorldGame* game) {
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    return world ? world->GetEffects() : nullptr;
}

WorldEffects::WorldEffects(WorldGame* game, ShaderParams* worldParams) : game_(game), worldParams_(worldParams) {
    shadowTechnique_ = static_cast<int32_t>(ComputeStringCrc(kCarShadowTechnique));
}

// The list is moved to a local and every back pointer is cleared before the first delete;
// otherwise the members' destructors would call Forget on an object that is being destroyed. Of
// the owned members only those in no registry are deleted here; the others are left to their
// registry.
WorldEffects::~WorldEffects() {
    std::vector<Member> members;
    members.swap(members_);
    for (const Member& m : members)
        m.member->effects_ = nullptr;
    for (const Member& m : members) {
        auto* entity = dynamic_cast<Entity*>(m.member);
        if (m.owned && entity && !entity->GetOwner()) delete m.member;
    }
}

VideoDevice* WorldEffects::Device() const { return game_ ? game_->GetVideoDevice() : nullptr; }

// owned is false for what enters a registry at once or passes to the caller, and true for pooled
// effects and the shadow, which may be outside a scene when the world ends.
template <class T>
T* WorldEffects::Adopt(T* member, bool owned) {
    member->effects_ = this;
    members_.push_back({member, owned});
    return member;
}

// Called from the EffectsMember destructor, when the derived part is already gone, so it compares
// addresses only and calls nothing on the member. Empty slots are null and do not match.
void WorldEffects::Forget(EffectsMember* member) {
    members_.erase(std::remove_if(members_.begin(), members_.end(), [&](const Member& m) { return m.member == member; }),
                   members_.end());
    for (zrParticleGroupImpl*& g : haloGroups_)
        if (static_cast<EffectsMember*>(g) == member) {
            // The group's effects go with it.
            halos_.erase(std::remove_if(halos_.begin(), halos_.end(),
                                        [&](const std::unique_ptr<HaloLink>& l) { return l->group == g; }),
                         halos_.end());
            g = nullptr;
        }
    if (static_cast<EffectsMember*>(fire_) == member) fire_ = nullptr;
    if (static_cast<EffectsMember*>(smoke_) == member) smoke_ = nullptr;
    if (static_cast<EffectsMember*>(explosions_) == member) explosions_ = nullptr;
    if (static_cast<EffectsMember*>(renderer_) == member) renderer_ = nullptr;
    if (static_cast<EffectsMember*>(sparks_) == member) sparks_ = nullptr;
    if (static_cast<EffectsMember*>(shadow_) == member) shadow_ = nullptr;
    skidPool_.erase(std::remove_if(skidPool_.begin(), skidPool_.end(),
                                   [&](zrSkidMarks* s) { return static_cast<EffectsMember*>(s) == member; }),
                    skidPool_.end());
    trailPool_.erase(std::remove_if(trailPool_.begin(), trailPool_.end(),
                                    [&](zrSpeedTrail* t) { return static_cast<EffectsMember*>(t) == member; }),
                     trailPool_.end());
}

// ---- making the systems ------------------------------------------------------------------------------

void WorldEffects::CreateParticleSystems(EntityRegistry& registry) {
    VideoDevice* device = Device();
    auto load = [device](const char16_t* name) {
        return std::unique_ptr<Texture>(device ? device->LoadResource(name) : nullptr);
    };
    fire_ = Adopt(new FireMaker(load(u"Fire.ZRT"), &random_), false);
    registry.AddToSceneNewId(fire_);
    smoke_ = Adopt(new zrFastParticleRenderer(device, kSmokeCapacity), false);
    smoke_->SetParent(worldParams_);
    smoke_->SetTexture(u"Smoke.ZRT");
    registry.AddToSceneNewId(smoke_);
    explosions_ = Adopt(new zrExplosionMaker(), false);
    registry.AddToSceneNewId(explosions_);
    ExplosionKinds::Build(device);
    renderer_ = Adopt(new zrParticleRenderer(device), false);
    renderer_->SetParent(worldParams_);
    registry.AddToSceneNewId(renderer_);
    for (int32_t i = 0; i < kHaloGroupCount; ++i) {
        // i picks both the slot and the texture, so kHaloTextures must keep the order of
        // HaloGroup.
        haloGroups_[i] = Adopt(new zrParticleGroupImpl(load(kHaloTextures[i]), 1), false);
        registry.AddToSceneNewId(haloGroups_[i]);
    }
    shadow_ = Adopt(new zrCarShadow(game_), true);
}

void WorldEffects::CreateSparks(EntityRegistry& registry) {
    sparks_ = Adopt(new zrFastSparks(Device(), kSparkCapacity), false);
    sparks_->SetParent(worldParams_);
    sparks_->SetTexture(u"Spark.ZRT");
    registry.AddToSceneNewId(sparks_);
}

zrParticleGroupImpl* WorldEffects::GetHaloGroup(int32_t group) const {
    return group >= 0 && group < kHaloGroupCount ? haloGroups_[group] : nullptr;
}

float WorldEffects::RandomRange(float low, float high) { return ::zr::RandomRange(random_, low, high); }

// ---- for the mission's nodes -------------------------------------------------------------------------

void WorldEffects::PlaceCarShadow(EntityRegistry& registry) {
    if (shadow_ && !shadow_->GetOwner()) registry.AddToSceneNewId(shadow_);
}

zrLensFlare* WorldEffects::CreateLensFlare() { return Adopt(new zrLensFlare(game_), false); }

zrWeather* WorldEffects::CreateRain(const RainSettings& settings) {
    WString reason;
    if (!settings.Check(&reason)) {
        LogMessage("zrWeather: ^1no rain^7: %s", reason);
        return nullptr;
    }
    auto* rain = Adopt(new zrWeather(game_, worldParams_, &random_), false);
    // x and z are drawn from -1 to 1 and y stays 0, so the wind is level, and after Normalize only
    // its direction is random. A direction of (0.6, 0, 0.8) with a wind speed of 10 gives a wind
    // of (6, 0, 8).
    Vector3 direction(RandomRange(-1.0f, 1.0f), 0.0f, RandomRange(-1.0f, 1.0f));
    direction.Normalize();
    rain->wind = direction * settings.windSpeed;
    rain->fallSpeed = settings.fallSpeed;
    rain->spawnRate = settings.spawnRate;
    rain->width = settings.width;
    rain->streakLength = settings.streakLength;
    rain->Setup(settings.texture, settings.shader);
    return rain;
}

// ---- pools --------------------------------------------------------------------------------------------

void WorldEffects::EnterPooled(Entity* entity) {
    EntityRegistry* registry = game_ ? game_->GetRegistry() : nullptr;
    // An effect released while still in the scene comes back from the pool with its owner and id,
    // so it must not be entered twice.
    if (!registry || entity->GetOwner()) return;
    // The effects' own ids: a game without video makes none of these, and its ids must not fall
    // behind.
    registry->SetUncountedIdsFrom(kEffectsFirstId);
    // Skips ids already in use: if 0x7F000000 is taken and 0x7F000001 is free, the effect gets the
    // latter and the next search starts at 0x7F000002.
    while (registry->FindById(nextEffectsId_))
        ++nextEffectsId_;
    registry->AddToScene(entity, nextEffectsId_++);
}

zrSkidMarks* WorldEffects::AcquireSkidMarks() {
    zrSkidMarks* marks = nullptr;
    if (!skidPool_.empty()) {
        // The front one has waited longest in the pool, so its old marks have had the most time to
        // fade.
        marks = skidPool_.front();
        skidPool_.erase(skidPool_.begin());
    } else {
        marks = Adopt(new zrSkidMarks(Device(), worldParams_), true);
    }
    EnterPooled(marks);
    return marks;
}

void WorldEffects::ReleaseSkidMarks(zrSkidMarks* marks) {
    if (!marks || marks->GetEffects() != this) return;
    // The next owner's wheel is somewhere else: its first point must not join this ribbon.
    marks->EndRun();
    // A second release must not add a second entry, or two wheels would later be given the same
    // marks.
    if (std::find(skidPool_.begin(), skidPool_.end(), marks) == skidPool_.end()) skidPool_.push_back(marks);
}

zrSpeedTrail* WorldEffects::AcquireSpeedTrail() {
    zrSpeedTrail* trail = nullptr;
    if (!trailPool_.empty()) {
        trail = trailPool_.front();
        trailPool_.erase(trailPool_.begin());
    } else {
        trail = Adopt(new zrSpeedTrail(Device(), worldParams_), true);
    }
    EnterPooled(trail);
    return trail;
}

void WorldEffects::ReleaseSpeedTrail(zrSpeedTrail* trail) {
    if (!trail || trail->GetEffects() != this) return;
    // A game reset may already have returned the trail through ReturnSpeedTrail; the search keeps
    // a later release from listing it twice.
    if (std::find(trailPool_.begin(), trailPool_.end(), trail) == trailPool_.end()) trailPool_.push_back(trail);
}

void WorldEffects::ReturnSpeedTrail(zrSpeedTrail* trail) { ReleaseSpeedTrail(trail); }

// ---- halos ----------------------------------------------------------------------------------------------

CarHaloSprite* WorldEffects::AcquireHalo(CarHaloKind kind) {
    zrParticleGroupImpl* group = GetHaloGroup(HaloGroupOf(kind));
    if (!group) return nullptr;
    ParticleEffect* effect = group->Acquire(zrParticleGroup::kAcquireAlways);
    if (!effect) return nullptr;
    // The effect starts hidden, with one quad for CopyHalosInto to fill, and gets kEffectVisible
    // there once its sprite is marked visible.
    effect->flags = static_cast<uint16_t>((effect->flags | kEffectShowOnce) & ~kEffectVisible);
    effect->quads.push_back(SpriteQuad());
    effect->ComputeRadius();
    auto link = std::make_unique<HaloLink>();
    link->effect = effect;
    link->group = group;
    // The sprite lives inside a HaloLink on the heap, so this address stays valid while halos_
    // grows or shrinks, until ReleaseHalo or the end of the group deletes the link.
    CarHaloSprite* sprite = &link->sprite;
    halos_.push_back(std::move(link));
    return sprite;
}

void WorldEffects::ReleaseHalo(CarHaloSprite* sprite) {
    // The sprite's address is the only key: a null or unknown one matches no link and changes
    // nothing. The effect goes back to its group first, because erasing the link destroys the
    // sprite and the pointers with it.
    auto it = std::find_if(halos_.begin(), halos_.end(),
                           [&](const std::unique_ptr<HaloLink>& l) { return &l->sprite == sprite; });
    if (it == halos_.end()) return;
    if ((*it)->group) (*it)->group->Release((*it)->effect);
    halos_.erase(it);
}

// Walks all links but takes just those of the asking group. A hidden sprite still has its
// position, size and alpha copied; the code here adds kEffectVisible but does not remove it.
void WorldEffects::CopyHalosInto(zrParticleGroupImpl& group) {
    for (const std::unique_ptr<HaloLink>& l : halos_) {
        if (l->group != &group) continue;
        ParticleEffect* e = l->effect;
        CarHaloSprite& s = l->sprite;
        e->position = s.position;
        if (e->quads.empty()) e->quads.push_back(SpriteQuad());
        SpriteQuad& q = e->quads.front();
        q.uA = q.vA = 0.0f;
        q.uB = q.vB = 1.0f;
        q.x = s.size[0];
        q.y = s.size[1];
        q.width = s.size[2];
        q.height = s.size[3];
        e->ComputeRadius();
        e->color[3] = std::clamp(s.alpha, 0.0f, 1.0f);
        e->flags = static_cast<uint16_t>(e->flags | kEffectShowOnce);
        // Shown in this frame only: the car says so again in every frame in which it shines.
        if (s.visible) e->flags = static_cast<uint16_t>(e->flags | kEffectVisible);
        s.visible = false;
    }
}

// ---- the cars' other effects ------------------------------------------------------------------------------

void WorldEffects::UpdateCarShadow(const CarShadowInfo& s) {
    if (!shadow_) return;
    shadow_->AddShadow(s.carId, s.position, s.rotation, s.width, s.length, s.texture, s.colour, shadowTechnique_, 0);
}

void WorldEffects::EmitTyreSmoke(const CarParticle& p) {
    if (!smoke_) return;
    FastParticle f;
    f.position = p.position;
    f.velocity[0] = p.velocity.x;
    f.velocity[1] = p.velocity.y;
    f.velocity[2] = p.velocity.z;
    f.halfWidth = p.size[0];
    f.halfHeight = p.size[1];
    f.p1 = p.angle;
    f.p2 = p.turn;
    f.lifetime = p.life;
    smoke_->Emit(f);
}

void WorldEffects::EmitSpark(const CarParticle& p) { pendingSparks_.push_back(p); }

void WorldEffects::EmitFlame(const CarParticle& p) {
    if (!fire_) return;
    ParticleEffect* flame = fire_->Acquire(zrParticleGroup::kAcquireRecycle);
    if (!flame) return;
    flame->position = p.position;
    flame->velocity = p.velocity;
}

// The list is cleared even when sparks_ is null and nothing was emitted, so old sparks do not pile
// up.
void WorldEffects::FlushSparks() {
    EmitSparks(pendingSparks_);
    pendingSparks_.clear();
}

void WorldEffects::EmitSparks(const std::vector<CarParticle>& sparks) {
    if (!sparks_ || sparks.empty()) return;
    // BeginEmit is told the exact number of Emit calls that follow, and an empty list has already
    // returned. Of the colour only the fourth component is passed on.
    sparks_->BeginEmit(static_cast<int32_t>(sparks.size()));
    for (const CarParticle& p : sparks)
        sparks_->Emit(p.position, p.life, p.colour[3], p.velocity);
    sparks_->EndEmit();
}

CarSkidStrip* WorldEffects::NewSkidStrip() {
    zrSkidMarks* marks = AcquireSkidMarks();
    return marks ? marks->AsCarStrip() : nullptr;
}

void WorldEffects::ReleaseSkidStrip(CarSkidStrip* strip) { ReleaseSkidMarks(zrSkidMarks::FromCarStrip(strip)); }

CarSpeedTrail* WorldEffects::NewSpeedTrail() { return AcquireSpeedTrail(); }

void WorldEffects::ReleaseSpeedTrail(CarSpeedTrail* trail) {
    if (auto* t = dynamic_cast<zrSpeedTrail*>(trail)) ReleaseSpeedTrail(t);
}

// ---- explosions -----------------------------------------------------------------------------------------

ExplosionEffects::Started WorldEffects::StartExplosion(int32_t kindId, const Vector3& position) {
    Started started;
    if (!explosions_) return started;
    ExplosionKinds::Build(Device());
    const ExplosionKind* kind = ExplosionKinds::Find(kindId);
    // An unknown kind, or one with no sprites, returns before the modulo below, which needs a size
    // above zero. With 5 sprites, a draw of 17 picks index 2.
    if (!kind || kind->sprites.empty()) return started;
    const SpriteSequence& pick = *kind->sprites[static_cast<size_t>(random_.Next()) % kind->sprites.size()];
    ExplosionEffect* effect = explosions_->AcquireExplosion();
    effect->SetSequence(pick.Copy());
    effect->SetSize(kExplosionScale * kind->size * 0.5f);
    // Raised by 5 along y, as in PlaceExplosion, so that placing it at the same position again
    // causes no jump. The sound is played at the position itself.
    effect->position = position + Vector3(0.0f, 5.0f, 0.0f);
    // Counting up before use makes the first serial 1, which leaves 0 free to mean no explosion;
    // PlaceExplosion ignores that handle.
    effect->serial = ++nextExplosion_;
    started.handle = effect->serial;
    started.duration = pick.duration;
    if (!kind->sounds.empty()) {
        // The number is drawn before the audio device is looked for, so the generator advances
        // alike with and without sound.
        const WString& sound = kind->sounds[static_cast<size_t>(random_.Next()) % kind->sounds.size()];
        EngineAccess* engine = CurrentEngine();
        if (AudioDevice* audio = engine ? engine->GetAudioDevice() : nullptr)
            audio->PlaySound3D(sound, position, 100.0f * kExplosionScale, 1000.0f * kExplosionScale,
                               GameEffectsSoundGroup().GetVolume());
    }
    return started;
}

void WorldEffects::PlaceExplosion(uint32_t handle, const Vector3& position) {
    if (!explosions_ || handle == 0) return;
    for (ParticleEffect* e : explosions_->Active()) {
        // The cast relies on every active effect of the explosion maker being an ExplosionEffect.
        // The serial decides, so the handle of an explosion that has ended does not match a later
        // one, and nothing moves.
        auto* x = static_cast<ExplosionEffect*>(e);
        if (x->serial == handle) {
            x->position = position + Vector3(0.0f, 5.0f, 0.0f);
            return;
        }
    }
}

}  // namespace zr
