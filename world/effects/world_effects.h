// The effects of one rendering world: the systems RenderWorldLoader::Init makes in its order (the
// fire maker, smoke, the explosion maker, the particle renderer, the five halo groups, then the
// sparks), the car shadow, the pools of skid marks and speed trails, and the generator every effect
// draws its random numbers from (never the simulation's, so that a game runs the same with and
// without video).
//
// WorldEffects is what the cars see of the world's effects (CarEffectsSink): halo sprites copied
// into pooled particle effects every frame, tyre smoke and sparks emitted on the card, skid strips
// and trails from the pools, the shadow's records. It starts explosions for the weapons
// (ExplosionEffects), makes the rain and the lens flare for the sky-loading node, and puts the car
// shadow into the scene for the car-creation node. Code that breaks things (sparks, fire,
// explosions) reaches it through FindWorldEffects.
//
// Everything here belongs to the world: nothing outlives it. The entities it registers belong to
// the registry; pooled skid marks and trails a game reset took out of the scene, and the shadow
// while it is out of the scene, are deleted with the effects. Pooled entities enter the scene
// under ids of the effects' own range, so that the game's ids are the same with and without video.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/random.h"
#include "devices/audio/game_sound_groups.h"
#include "world/car_effects_sink.h"
#include "world/explosion_effects.h"

namespace zr {

class EffectsMember;
class Entity;
class EntityRegistry;
class FireMaker;
class ParticleEffect;
class ShaderParams;
class VideoDevice;
class WorldGame;
class zrCarShadow;
class zrExplosionMaker;
class zrFastParticleRenderer;
class zrFastSparks;
class zrLensFlare;
class zrParticleGroupImpl;
class zrParticleRenderer;
class zrSkidMarks;
class zrSpeedTrail;
class zrWeather;
struct RainSettings;

// The five halo groups, in the order the world makes them.
enum HaloGroup : int32_t {
    kHalo2 = 0,      // "Halo02.ZRT": brake and rear lights
    kHaloCopRed = 1,
    kHaloCopBlue = 2,
    kHalo1 = 3,      // "Halo01.ZRT": head lights
    kHaloStreet = 4,
    kHaloGroupCount = 5,
};

// The first id pooled effects enter the scene under.
constexpr uint32_t kEffectsFirstId = 0x7F000000u;
// The capacities the world makes its smoke and spark rings with.
constexpr int32_t kSmokeCapacity = 16384;
constexpr int32_t kSparkCapacity = 6550;
// Explosion sizes and sound distances are scaled by this.
constexpr float kExplosionScale = kSoundDistanceScale;

class WorldEffects : public CarEffectsSink, public ExplosionEffects {
public:
    // worldParams: the world's shared shader parameters (the renderers' owner).
    WorldEffects(WorldGame* game, ShaderParams* worldParams);
    ~WorldEffects() override;
    WorldEffects(const WorldEffects&) = delete;
    WorldEffects& operator=(const WorldEffects&) = delete;

    // Makes and enters, in this order: the fire maker, the smoke renderer, the explosion maker (and
    // the kind table), the particle renderer and the five halo groups; makes the car shadow.
    void CreateParticleSystems(EntityRegistry& registry);
    // Makes and enters the sparks.
    void CreateSparks(EntityRegistry& registry);

    // ---- the systems ----
    FireMaker* GetFireMaker() const { return fire_; }
    zrFastParticleRenderer* GetSmoke() const { return smoke_; }
    zrExplosionMaker* GetExplosionMaker() const { return explosions_; }
    zrParticleRenderer* GetParticleRenderer() const { return renderer_; }
    zrParticleGroupImpl* GetHaloGroup(int32_t group) const;
    zrFastSparks* GetSparks() const { return sparks_; }
    zrCarShadow* GetCarShadow() const { return shadow_; }
    Random15Generator& Random() { return random_; }
    // A float in [low, high] from the effects' generator.
    float RandomRange(float low, float high);

    // ---- for the mission's nodes ----
    // Puts the car shadow into the registry unless it is in one.
    void PlaceCarShadow(EntityRegistry& registry);
    // The sun's flare (not yet in the scene; the caller owns it until it enters one).
    zrLensFlare* CreateLensFlare();
    // Rain with the settings, set up; null (one log line) for settings that make no rain. The
    // wind blows in a random horizontal direction at the wind speed.
    zrWeather* CreateRain(const RainSettings& settings);

    // ---- pools ----
    zrSkidMarks* AcquireSkidMarks();
    // The marks go back to the pool with their ribbon ended; what they laid stays and fades.
    void ReleaseSkidMarks(zrSkidMarks* marks);
    zrSpeedTrail* AcquireSpeedTrail();
    void ReleaseSpeedTrail(zrSpeedTrail* trail);
    // A game reset took the trail out of the scene: it waits in the pool (once).
    void ReturnSpeedTrail(zrSpeedTrail* trail);
    size_t SkidPoolSize() const { return skidPool_.size(); }
    size_t TrailPoolSize() const { return trailPool_.size(); }

    // Sparks of a scrape or a break: each at a position with a velocity; size the spark's size.
    void EmitSparks(const std::vector<CarParticle>& sparks);

    // Called by a halo group before it draws: the car's sprites become its effects.
    void CopyHalosInto(zrParticleGroupImpl& group);
    // The technique id the car shadow's receivers are drawn with.
    int32_t CarShadowTechnique() const { return shadowTechnique_; }

    // ---- CarEffectsSink ----
    void UpdateCarShadow(const CarShadowInfo& shadow) override;
    CarHaloSprite* AcquireHalo(CarHaloKind kind) override;
    void ReleaseHalo(CarHaloSprite* sprite) override;
    void EmitTyreSmoke(const CarParticle& particle) override;
    void EmitSpark(const CarParticle& particle) override;
    void FlushSparks() override;
    // A flame of the fire maker (the oldest one's when all burn).
    void EmitFlame(const CarParticle& particle) override;
    CarSkidStrip* NewSkidStrip() override;
    void ReleaseSkidStrip(CarSkidStrip* strip) override;
    CarSpeedTrail* NewSpeedTrail() override;
    void ReleaseSpeedTrail(CarSpeedTrail* trail) override;
    Random15Generator* GetRandom() override { return &random_; }

    // ---- ExplosionEffects ----
    Started StartExplosion(int32_t kind, const Vector3& position) override;
    void PlaceExplosion(uint32_t handle, const Vector3& position) override;

    // An effects member goes (its destructor).
    void Forget(EffectsMember* member);
    size_t LiveHalos() const { return halos_.size(); }

private:
    struct HaloLink {
        CarHaloSprite sprite;
        ParticleEffect* effect = nullptr;
        zrParticleGroupImpl* group = nullptr;
    };

    // Ties a member to these effects; owned: deleted with them while it is in no registry.
    template <class T>
    T* Adopt(T* member, bool owned);
    void EnterPooled(Entity* entity);
    VideoDevice* Device() const;

    WorldGame* game_;
    ShaderParams* worldParams_;
    Random15Generator random_;
    FireMaker* fire_ = nullptr;
    zrFastParticleRenderer* smoke_ = nullptr;
    zrExplosionMaker* explosions_ = nullptr;
    zrParticleRenderer* renderer_ = nullptr;
    zrParticleGroupImpl* haloGroups_[kHaloGroupCount] = {};
    zrFastSparks* sparks_ = nullptr;
    zrCarShadow* shadow_ = nullptr;
    int32_t shadowTechnique_ = 0;
    struct Member {
        EffectsMember* member;
        bool owned;
    };
    std::vector<Member> members_;
    std::vector<std::unique_ptr<HaloLink>> halos_;
    std::vector<zrSkidMarks*> skidPool_;
    std::vector<zrSpeedTrail*> trailPool_;
    std::vector<CarParticle> pendingSparks_;
    uint32_t nextEffectsId_ = kEffectsFirstId;
    uint32_t nextExplosion_ = 0;
};

// The effects of the game's world, or null (no world, or a world without video).
WorldEffects* FindWorldEffects(WorldGame* game);

}  // namespace zr
