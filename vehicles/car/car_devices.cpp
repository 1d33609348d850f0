// The car's device side: its skin, body models and their weapons, its five sounds and its head
// light, made at construction; the halo sprites and looping sounds of its time in a scene; and
// their release. Without a video device (a dedicated server) there are no models, skin or light;
// without an audio device no sounds; the car simulates all the same.
#include <algorithm>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/math/scalar.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "vehicles/car/car.h"
#include "vehicles/weapons/weapon_mount.h"
#include "world/lights/spot_light.h"
#include "world/world_game.h"

namespace zr {

namespace {

// Null without an engine as well as without an audio device, so callers need one check.
AudioDevice* CurrentAudioDevice() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

// The file is a format string whose %s takes the description's name. The table's order must match
// the sound indices, since creation and playback address sounds by them.
struct SoundSpec {
    const char* file;
    float minDistance;
    float maxDistance;
};

// Engine 1, engine 2, burnout, skid and gear.
constexpr SoundSpec kSounds[zrCar::kSoundCount] = {
    {"Vehicles\\%s\\Engine_1.WAV", 100.0f, 2500.0f}, {"Vehicles\\%s\\Engine_2.WAV", 100.0f, 2500.0f},
    {"Vehicles\\%s\\Burnout.WAV", 100.0f, 2500.0f},  {"Vehicles\\%s\\Skid.WAV", 100.0f, 500.0f},
    {"Vehicles\\%s\\Gear.WAV", 100.0f, 250.0f},
};

}  // namespace

void zrCar::SetDriverMesh(WStringView file) {
    // The old mesh goes first, so an empty file name removes the driver, and so does a missing
    // video device.
    driverMesh_.reset();
    VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
    if (file.empty() || !video) return;
    driverMesh_ = std::make_unique<MeshInstance>(file);
    driverMesh_->SetOwner(game_->GetWorldShaderParams());
}

void zrCar::CreateDeviceResources() {
    const CarDescription& d = *description_;
    VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
    // Gathers the turrets mounted on all chassis and detail models, so that linking and adoption
    // below happen once over the whole set. Without video it stays empty.
    std::vector<zrTurret*> turrets;
    if (video) {
        // Skin.
        const CarSkin& skin = d.skins[static_cast<size_t>(skinIndex_)];
        shadowTexture_.reset(video->LoadResource(skin.shadowTexture));
        std::copy(std::begin(skin.shadowColour), std::end(skin.shadowColour), shadowColour);
        shadowShader_.reset(video->CreateShader(skin.shadowShader));
        // Body models with their weapons, the levels of detail, the damage models.
        ShaderParams* scene = game_->GetWorldShaderParams();
        // Shared by chassis and detail models: both get the scene's parameters and weapons, but
        // only the chassis models carry the BoostFader parameter.
        auto makeModel = [&](const WString& file, bool boostFader) {
            auto model = d.CreateModel(file, skinIndex_);
            model->SetOwner(scene);
            if (boostFader) model->AddParam(u"BoostFader", kParamScalar);
            MountWeapons(game_, model->GetEntries(), turrets, this, WStringView());
            return model;
        };
        for (const WString& file : d.chassisFiles)
            chassisModels_.push_back(makeModel(file, true));
        for (const WString& file : d.lodFiles)
            lodModels_.push_back(makeModel(file, false));
        std::vector<WString> damageFiles;
        // The pattern contains no car name, so every car loads the same damage models, dressed in
        // its own skin and without weapons.
        Files().Find(damageFiles, u"Models\\Damage*.ZRM", true, true);
        for (const WString& file : damageFiles) {
            auto model = d.CreateModel(file, skinIndex_);
            model->SetOwner(scene);
            damageModels_.push_back(std::move(model));
        }
        if (!chassisModels_.empty()) {
            // The light points are the description's, taken once from the first car's model.
            const_cast<CarDescription&>(d).CollectLights(chassisModels_[0]->GetMarkers());
            // A plain pointer into chassisModels_, which has to be cleared before that list is.
            currentModel_ = chassisModels_[0].get();
        }
    }
    LinkTurretParents(game_, turrets, this);
    AdoptTurrets(turrets);

    // Sounds.
    AudioDevice* audio = CurrentAudioDevice();
    if (audio && !soundMuted) {
        // Remembered so that the release can tell whether the engine still has the device that
        // made these sounds.
        audio_ = audio;
        for (int32_t i = 0; i < kSoundCount; ++i) {
            Sound* s = audio->CreateSound(FormatString(kSounds[i].file, d.name), true, false);
            if (!s) continue;
            s->SetDistances(kSounds[i].minDistance, kSounds[i].maxDistance);
            // Each engine loop starts at a random point, so cars sharing the same files do not run
            // in step.
            if (i == kEngine1Sound || i == kEngine2Sound) s->SetTime(RandomRange(0.0f, 1.0f));
            GameEffectsSoundGroup().AddMember(s);
            sounds_[static_cast<size_t>(i)] = s;
        }
        // The crash sounds: every file of a group, one of which a hit of its size plays.
        for (int32_t group = 0; group < kCrashGroups; ++group) {
            // The group number from CrashGroup picks the list. Files that fail to load are left
            // out, and an empty list makes hits of that size silent.
            std::vector<WString> files;
            Files().Find(files, FormatString("Audio\\Crash%d*.WAV", group), true, true);
            for (const WString& file : files) {
                auto sound = std::make_unique<VehicleSound>();
                if (sound->Create(file, 100.0f, 500.0f))
                    crashSounds_[static_cast<size_t>(group)].push_back(std::move(sound));
            }
        }
    }

    // The head light.
    if (video) {
        headLight_ = std::make_unique<SpotLight>(game_);
        headLight_->name = kHeadLightName;
        LightSettings& s = headLight_->settings;
        const float intensity = ConfigStore().Find(u"CarLightInt").GetFloat(3.0f);
        // The intensity, 3 unless CarLightInt says otherwise, fills the whole diffuse colour,
        // while ambient and specular are black with alpha 1.
        for (float& c : s.diffuse)
            c = intensity;
        for (float* c : {s.ambient, s.specular}) {
            c[0] = c[1] = c[2] = 0.0f;
            c[3] = 1.0f;
        }
        // Starts the beam a tenth beyond the car's half length: a half length of 20 gives 22. The
        // angle is an eighth of pi, 22.5 degrees.
        s.nearDistance = d.boundsHalfExtents.z * 1.1f;
        s.fov = 1.5707964f * 0.25f;
        s.aspect = 4.0f;
        s.farDistance = 360.0f;
        s.xyFalloff = u"Lights\\CarLight.ZRT";
        s.zFalloff = u"Lights\\CarLightFade.ZRT";
        // Comes last because the falloff file names must be set before the textures load.
        headLight_->LoadTextures();
    }
}

// Returns everything to its lender and clears each pointer, so a second call finds nothing left to
// give back. It also covers a car released while still in a scene.
void zrCar::ReleaseDeviceResources() {
    EndTrails();
    CarEffectsSink* sink = Effects();
    for (SkidState& s : skids_) {
        // Strips and halos belong to the effects sink; without one, the pointers are simply
        // dropped.
        if (s.strip && sink) sink->ReleaseSkidStrip(s.strip);
        s.strip = nullptr;
    }
    for (auto& list : halos_) {
        for (HaloSlot& h : list)
            if (h.sprite && sink) sink->ReleaseHalo(h.sprite);
        list.clear();
    }
    // The light is unregistered before it is destroyed, so no registration outlives the object.
    if (headLight_) headLight_->Unregister();
    headLight_.reset();
    // The sounds go back to the device that made them, while it is still the engine's.
    AudioDevice* audio = audio_;
    audio_ = nullptr;
    for (Sound*& s : sounds_) {
        // If the engine has no audio device now, or a different one, the sounds are only
        // forgotten, not destroyed through it.
        if (s && audio && audio == CurrentAudioDevice()) audio->DestroySound(s);
        s = nullptr;
    }
    for (auto& group : crashSounds_)
        group.clear();
    // Both refer to models without owning them, so they are cleared before the lists that do.
    currentModel_ = nullptr;
    damageSetUpFor_ = nullptr;
    driverMesh_.reset();
    damageModels_.clear();
    lodModels_.clear();
    chassisModels_.clear();
    shadowShader_.reset();
    shadowTexture_.reset();
}

void zrCar::EffectsSceneAdd() {
    const CarDescription& d = *description_;
    CarEffectsSink* sink = Effects();
    // The order must follow CarHaloKind, because the index is cast to it when a halo is acquired.
    const std::vector<CarLight>* points[3] = {&d.headLights, &d.brakeLights, &d.rearLights};
    for (int32_t kind = 0; kind < 3; ++kind) {
        std::vector<HaloSlot>& list = halos_[static_cast<size_t>(kind)];
        // Halos from an earlier call are released first, so entering a scene twice leaks none.
        // There is then one slot per light point, with an empty sprite if there is no sink.
        for (HaloSlot& h : list)
            if (h.sprite && sink) sink->ReleaseHalo(h.sprite);
        list.assign(points[kind]->size(), HaloSlot());
        if (sink)
            for (HaloSlot& h : list)
                h.sprite = sink->AcquireHalo(static_cast<CarHaloKind>(kind));
    }
    if (!soundMuted)
        for (int32_t i : {kEngine1Sound, kEngine2Sound, kBurnoutSound, kSkidSound})
            if (Sound* s = sounds_[static_cast<size_t>(i)]) {
                // The loops start silent and keep running, so later only their volume has to
                // change. The gear sound is not among them.
                s->SetVolume(0.0f);
                s->Play(true);
            }
    visibleToMainCamera = 0;
    lightLevel = 0.0f;
}

// Undoes EffectsSceneAdd but keeps the models, sounds and head light, so the car can enter a scene
// again without creating them anew.
void zrCar::EffectsSceneDel() {
    CarEffectsSink* sink = Effects();
    for (auto& list : halos_) {
        for (HaloSlot& h : list)
            if (h.sprite && sink) sink->ReleaseHalo(h.sprite);
        list.clear();
    }
    EndTrails();
    for (SkidState& s : skids_) {
        if (s.strip && sink) sink->ReleaseSkidStrip(s.strip);
        s.strip = nullptr;
    }
    // Covers all five sounds, so a gear change still playing is cut off too.
    for (Sound* s : sounds_)
        if (s) {
            s->SetVolume(0.0f);
            s->Stop();
        }
    // Only the registration ends here; the light object remains until ReleaseDeviceResources.
    if (headLight_) headLight_->Unregister();
}

}  // namespace zr
