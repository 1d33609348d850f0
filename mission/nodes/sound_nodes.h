// The nodes that make a mission heard and seen: sounds (once or looped, optionally at an entity),
// stopping looped sounds, game messages, cut-scene bars with the newest message as subtitle, and
// HUD links that show other nodes' texts or map markers of their entities.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"

namespace zr {

class AudioDevice;
class Sound;
class Texture;

namespace msg {
// Payload: TriggerSound. A node holding a looped sound hands it over and forgets it.
inline TypeId zrGetTriggerSound{"zrGetTriggerSound"};
}  // namespace msg

struct TriggerSound {
    Sound* sound = nullptr;
    AudioDevice* device = nullptr;  // the device the sound belongs to
};

// Gives a sound back to its device, unless that device is no longer the game's (it went with the
// engine's devices and took its sounds along).
void ReleaseMissionSound(GameMLP* game, AudioDevice* device, Sound* sound);

class zrCreateSound : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateSound, zrTrigger)
public:
    zrCreateSound();
    // The mission editor's copy: the settings, not the looped sound.
    zrCreateSound(const zrCreateSound& other);
    ~zrCreateSound() override;

    // Releases the looped sound, then removes the node.
    void RemoveObjectFromOwner() override;
    void OnUpdate(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerSound(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    Sound* GetLoopSound() const { return loopSound_; }

    int32_t attachNode = 0;
    WString soundName;
    uint8_t spatial = 0;
    Vector3 offset;
    float minDistance = 100.0f;
    float maxDistance = 1000.0f;
    uint8_t looped = 0;
    uint8_t fullVolume = 0;

private:
    // The offset placed at the last entity of the attach node; false when none answers.
    bool PlaceAtAttached(Vector3* point);
    void ReleaseLoop();

    Sound* loopSound_ = nullptr;
    AudioDevice* loopDevice_ = nullptr;
};

// Stops and releases the looped sounds of its targets; fires nothing.
class zrDestroySound : public zrTrigger {
    ZR_ENTITY_CLASS(zrDestroySound, zrTrigger)
public:
    zrDestroySound();
    void OnTriggerMessage(void* payload, int32_t size);
};

// Shows a language text as a game message.
class zrCreateTextMessage : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateTextMessage, zrTrigger)
public:
    zrCreateTextMessage();
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    WString iconName;
    int32_t textKey = 0;
    uint8_t absolute = 1;
};

// Cinema bars with the newest game message as subtitle, in the pass of the HUD menus.
class zrCutSceneBars : public zrTrigger {
    ZR_ENTITY_CLASS(zrCutSceneBars, zrTrigger)
public:
    static constexpr float kSubtitleWidth = 770.0f;

    zrCutSceneBars();
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);

    // The subtitle's lines: each the longest run of whole words no wider than the width, the next
    // starting after the blank that ended it; a first word wider than that takes the rest.
    static std::vector<WString> BreakLines(WStringView text, float width,
                                           const std::function<float(int32_t first, int32_t count)>& measure);

    uint8_t barsShown = 0;
};

// Shows the texts of other nodes or the map markers of their entities on the HUD.
class zrHUDLink : public zrTrigger {
    ZR_ENTITY_CLASS(zrHUDLink, zrTrigger)
public:
    enum Kind : int32_t { kSpace1 = 0, kSpace2 = 1, kMap = 2, kWeapon = 3, kArrow = 4 };

    zrHUDLink();
    // The mission editor's copy: the settings, not the image or what is shown.
    zrHUDLink(const zrHUDLink& other);
    ~zrHUDLink() override;
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    Texture* GetImage() const { return image_.get(); }

    uint8_t linkShown = 0;
    std::vector<int32_t> shownNodes;
    WString imageName;
    float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::vector<int32_t> linkedNodes;
    int32_t hudKind = kMap;
    int32_t counterMode = 0;

private:
    std::unique_ptr<Texture> image_;
};

}  // namespace zr
