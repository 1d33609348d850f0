/*
 * Plays and stops mission sounds and draws subtitles, cutscene bars, counters and mini-map
 * markers. A trigger handler does nothing while disabled; otherwise it replicates the trigger,
 * acts, and in all nodes but the sound-destroying one passes it on. The drawing nodes only set a
 * flag when triggered, and their render handlers draw in one fixed pass until a reset clears it.
 * Text keys go to the game object, from which the bars later take the newest message. A looped
 * sound belongs to the node that started it until that node releases it or hands it over by
 * zrGetTriggerSound.
 */
#include "mission/nodes/sound_nodes.h"

#include <algorithm>
#include <iterator>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "core/objects/target_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/video/texture.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// The first dump version that stores the fullVolume byte.
constexpr int32_t kFullVolumeVersion = 21;
// The bars draw in this pass and the HUD links in the next one; each handler ignores other passes.
constexpr int32_t kHudMenuPass = 30;
constexpr int32_t kHudPass = 31;
constexpr int32_t kKindCount = 5;
constexpr int32_t kCounterModeCount = 3;
constexpr const char16_t* kSubtitleFont = u"CutsceneTextFontHUD";
constexpr const char16_t* kCounterFont = u"BigFontHUD";

// Accepts a payload only when its size is exactly that of zrRender. In other cases the result is
// null and the render handlers return.
const zrRender* RenderPayload(void* payload, int32_t size) {
    return payload && size == static_cast<int32_t>(sizeof(zrRender)) ? static_cast<const zrRender*>(payload)
                                                                     : nullptr;
}

}  // namespace

// The device that made the sound must still be the game's audio device. The stored pointer is
// compared before it is used, so a device that has been replaced is never called.
void ReleaseMissionSound(GameMLP* game, AudioDevice* device, Sound* sound) {
    if (!sound || !device) return;
    if (MissionAudioDevice(game) != device) return;
    device->DestroySound(sound);
}

// ---- zrCreateSound -----------------------------------------------------------------------------------

zrCreateSound::zrCreateSound() {
    msg::zrGetTriggerSound.Hash();
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerSound, OnGetTriggerSound);
}

// A copy takes the settings but not the running loop, so two nodes never own the same sound.
zrCreateSound::zrCreateSound(const zrCreateSound& o)
    : zrTrigger(o),
      attachNode(o.attachNode),
      soundName(o.soundName),
      spatial(o.spatial),
      offset(o.offset),
      minDistance(o.minDistance),
      maxDistance(o.maxDistance),
      looped(o.looped),
      fullVolume(o.fullVolume) {}

zrCreateSound::~zrCreateSound() {
    ReleaseLoop();
}

void zrCreateSound::ReleaseLoop() {
    // The fields are cleared before the sound is released, so a second call finds null and does
    // nothing. Removal from the owner and the destructor can therefore both call this.
    Sound* sound = loopSound_;
    AudioDevice* device = loopDevice_;
    loopSound_ = nullptr;
    loopDevice_ = nullptr;
    ReleaseMissionSound(GetGame(), device, sound);
}

void zrCreateSound::RemoveObjectFromOwner() {
    ReleaseLoop();
    zrTrigger::RemoveObjectFromOwner();
}

// Finds the world position of the sound from the last entity the attached node stands for. The
// offset is turned by the entity's rotation and added to its position: with the entity at (10, 0,
// 5), turned by 180 degrees about y, an offset of (0, 0, 2) gives (10, 0, 3). On false the point
// is left as it was, which the trigger handler relies on.
bool zrCreateSound::PlaceAtAttached(Vector3* point) {
    if (attachNode == 0) return false;
    EntityRegistry* registry = GetOwner();
    const TriggerTargets answer = AskNode(registry, attachNode);
    if (answer.empty()) return false;
    zrOrientation o;
    if (!QueryEntityOrientation(registry, static_cast<uint32_t>(answer.back()), &o, 0)) return false;
    Matrix4 m;
    m.SetRotation(o.rotation);
    *point = o.position + Vector3::TransformNormal(offset, m);
    return true;
}

void zrCreateSound::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    GameMLP* game = GetGame();
    std::vector<WString> files;
    if (!soundName.empty()) {
        if (IsSafeRelativePath(soundName))
            Files().Find(files, WString(u"Audio\\") + soundName, true, false);
        else
            LogMessage("zrCreateSound: the sound ^1%s^7 is not a file inside the game's folder", soundName);
    }
    if (!files.empty()) {
        // Without an attached entity the offset itself is the world position.
        Vector3 position = offset;
        PlaceAtAttached(&position);
        // When several files match the name, one is picked at random: with 3 files, a random value
        // of 10 takes index 1. The list is not empty here, so the remainder never divides by zero.
        const WString& file = files[static_cast<size_t>(Random15()) % files.size()];
        if (AudioDevice* device = MissionAudioDevice(game)) {
            if (looped) {
                // A node keeps one loop: the earlier one stops.
                ReleaseLoop();
                Sound* sound = device->CreateSound(file, spatial != 0, false);
                if (sound) {
                    // Position and distances are set before Play, so the loop is not heard from a
                    // wrong place at its start.
                    if (spatial) {
                        sound->SetPosition3D(position);
                        sound->SetDistances(minDistance, maxDistance);
                    }
                    GameEffectsSoundGroup().AddMember(sound);
                    sound->Play(true);
                    loopSound_ = sound;
                    loopDevice_ = device;
                }
            } else {
                // A single sound gets its volume once, at the start: 1 with fullVolume, else what
                // the effects group has at this moment. A loop joins the group instead and does
                // not look at fullVolume.
                const float volume = fullVolume ? 1.0f : GameEffectsSoundGroup().GetVolume();
                if (spatial)
                    device->PlaySound3D(file, position, minDistance, maxDistance, volume);
                else
                    device->PlaySound(file, volume);
            }
        }
    }
    // The trigger goes on even when the name was refused, no file matched or there is no audio
    // device.
    FireAs(sender);
}

void zrCreateSound::OnUpdate(void*, int32_t) {
    if (!loopSound_ || attachNode == 0) return;
    Vector3 point;
    // When the attached entity cannot be found the loop keeps its last position.
    if (PlaceAtAttached(&point)) loopSound_->SetPosition3D(point);
}

// Hands the loop and its device to the sender of the message and forgets both. From then on the
// receiver must release the sound, and this node's own ReleaseLoop does nothing. A payload of
// another size is left untouched.
void zrCreateSound::OnGetTriggerSound(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerSound))) return;
    auto* handed = static_cast<TriggerSound*>(payload);
    handed->sound = loopSound_;
    handed->device = loopDevice_;
    loopSound_ = nullptr;
    loopDevice_ = nullptr;
}

void zrCreateSound::SerializeSave(DumpWriter& w) {
    w.WriteReference(attachNode);
    w.WriteString(soundName);
    w.WriteByte(spatial);
    w.WriteFloat(offset.x);
    w.WriteFloat(offset.y);
    w.WriteFloat(offset.z);
    w.WriteFloat(minDistance);
    w.WriteFloat(maxDistance);
    w.WriteByte(looped);
    w.WriteByte(fullVolume);
    zrTrigger::SerializeSave(w);
}

void zrCreateSound::SerializeLoad(DumpReader& r) {
    r.ReadReference(&attachNode);
    r.ReadString(soundName);
    if (Stream* s = r.GetStream()) {
        spatial = s->ReadByte();
        offset.x = s->ReadFloat();
        offset.y = s->ReadFloat();
        offset.z = s->ReadFloat();
        minDistance = s->ReadFloat();
        maxDistance = s->ReadFloat();
        looped = s->ReadByte();
        // Older dumps go straight on to the base block, so the byte must not be read from them;
        // fullVolume then keeps its value.
        if (r.GetVersion() >= kFullVolumeVersion) fullVolume = s->ReadByte();
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrDestroySound ----------------------------------------------------------------------------------

zrDestroySound::zrDestroySound() {
    msg::zrGetTriggerSound.Hash();
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

// Here the targets are the nodes whose loops are to stop. They are asked for their sound and are
// not triggered.
void zrDestroySound::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    RegistryHold hold(registry);
    for (size_t i = 0; i < targets.size(); ++i) {
        const int32_t id = targets[i];
        Entity* target = id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        if (!target) continue;
        // A new TriggerSound for each target, so one that does not answer cannot cause the
        // previous target's sound to be released twice.
        TriggerSound handed;
        target->HandleMessage(msg::zrGetTriggerSound.Hash(), &handed, sizeof(handed), 0);
        ReleaseMissionSound(GetGame(), handed.device, handed.sound);
    }
}

// ---- zrCreateTextMessage -----------------------------------------------------------------------------

zrCreateTextMessage::zrCreateTextMessage() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrCreateTextMessage::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    // Only the text key is passed on for display. Without a game object the absence is logged and
    // the trigger still goes on.
    if (MissionGameObject* game = GameObjectOf(GetGame()))
        game->ShowMessage(textKey, 0);
    else
        LogAbsentServiceOnce("zrCreateTextMessage: ^1no game object^7 shows the mission's messages");
    FireAs(sender);
}

void zrCreateTextMessage::SerializeSave(DumpWriter& w) {
    w.WriteString(iconName);
    w.WriteInt(textKey);
    w.WriteByte(absolute);
    zrTrigger::SerializeSave(w);
}

void zrCreateTextMessage::SerializeLoad(DumpReader& r) {
    r.ReadString(iconName);
    if (Stream* s = r.GetStream()) {
        textKey = s->ReadInt();
        absolute = s->ReadByte();
    }
    zrTrigger::SerializeLoad(r);
}

// ---- zrCutSceneBars ----------------------------------------------------------------------------------

zrCutSceneBars::zrCutSceneBars() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

void zrCutSceneBars::OnTriggerReset(void*, int32_t) {
    barsShown = 0;
}

void zrCutSceneBars::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    barsShown = 1;
    Fire();
}

// Breaks a text at spaces into lines no wider than width, where measure gives the width of a range
// by first index and count. With one unit for each character and a width of 8, "one two three" is
// tried at 3, 7 and 13: 7 is the last end that fits, so the lines are "one two" and "three". An
// empty text gives no lines.
std::vector<WString> zrCutSceneBars::BreakLines(WStringView text, float width,
                                                const std::function<float(int32_t, int32_t)>& measure) {
    std::vector<WString> lines;
    const size_t length = text.size();
    size_t start = 0;
    while (start < length) {
        // The longest run of whole words from start that fits; the end of the text ends a run too.
        size_t best = WStringView::npos;
        bool toEnd = false;
        for (size_t end = start; end <= length; ++end) {
            if (end < length && text[end] != u' ') continue;
            const float w = measure(static_cast<int32_t>(start), static_cast<int32_t>(end - start));
            // Written as a negated comparison so that a width that is not a number also ends the
            // search.
            if (!(w <= width)) break;
            best = end;
            if (end == length) toEnd = true;
        }
        // When not even the first word fits, the whole remainder becomes the last line. This also
        // ends the loop, which could not move start forward otherwise.
        if (best == WStringView::npos || toEnd) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, best - start));
        // Steps over the space at the break, so the next line does not begin with it.
        start = best + 1;
    }
    return lines;
}

void zrCutSceneBars::OnRender(void* payload, int32_t size) {
    const zrRender* render = RenderPayload(payload, size);
    if (!render || render->pass != kHudMenuPass || !barsShown) return;
    GameMLP* game = GetGame();
    MissionCanvas* canvas = CanvasOf(game);
    if (!canvas) return;
    // From here on coordinates are in 800 x 600 units. The early returns stand above this call, so
    // every path that sets the resolution also resets it at the end.
    canvas->SetVirtualResolution(800.0f, 600.0f);
    const ColorF black{0.0f, 0.0f, 0.0f, 1.0f};
    canvas->FillRect(RectF{0.0f, 0.0f, 800.0f, 100.0f}, black);
    canvas->FillRect(RectF{0.0f, 500.0f, 800.0f, 600.0f}, black);
    WString subtitle;
    MissionGameObject* object = GameObjectOf(game);
    if (object && object->GetNewestMessage(&subtitle)) {
        const std::vector<WString> lines =
            BreakLines(subtitle, kSubtitleWidth, [&](int32_t first, int32_t count) {
                return canvas->TextRangeWidth(kSubtitleFont, subtitle, first, count);
            });
        // Lines start inside the lower bar, which begins at 500, and step by 32: the first is at
        // about 533.3, the second at 565.3.
        float y = 533.3333f;
        for (const WString& line : lines) {
            canvas->DrawText(line, kSubtitleFont, 9, Vector2(15.0f, y), 9, ColorF{1.0f, 1.0f, 1.0f, 1.0f});
            y += 32.0f;
        }
    }
    canvas->ResetVirtualResolution();
}

// ---- zrHUDLink ---------------------------------------------------------------------------------------

zrHUDLink::zrHUDLink() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

// A copy takes the settings only. Its image is loaded by its own trigger, and its run-time list is
// not taken from the source.
zrHUDLink::zrHUDLink(const zrHUDLink& o)
    : zrTrigger(o),
      imageName(o.imageName),
      linkedNodes(o.linkedNodes),
      hudKind(o.hudKind),
      counterMode(o.counterMode) {
    std::copy(std::begin(o.colour), std::end(o.colour), std::begin(colour));
}

zrHUDLink::~zrHUDLink() = default;

void zrHUDLink::OnTriggerReset(void*, int32_t) {
    linkShown = 0;
}

void zrHUDLink::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    linkShown = 1;
    // The earlier image goes first, so a name that is refused or cannot be loaded does not leave
    // the old picture on the map.
    image_.reset();
    if (!imageName.empty()) {
        if (!IsSafeRelativePath(imageName)) {
            LogMessage("zrHUDLink: the image ^1%s^7 is not a file inside the game's folder", imageName);
        } else if (MissionCanvas* canvas = CanvasOf(GetGame())) {
            image_ = canvas->LoadTexture(imageName);
        }
    }
    // Without listed nodes the link shows whoever triggered it. The sender goes into the run-time
    // list only, so linkedNodes stays empty and a save does not store it.
    if (linkedNodes.empty()) shownNodes.push_back(sender);
    Fire();
}

void zrHUDLink::OnRender(void* payload, int32_t size) {
    const zrRender* render = RenderPayload(payload, size);
    if (!render || render->pass != kHudPass || !linkShown) return;
    GameMLP* game = GetGame();
    MissionCanvas* canvas = CanvasOf(game);
    if (!canvas) return;
    EntityRegistry* registry = GetOwner();
    RegistryHold hold(registry);
    canvas->SetVirtualResolution(800.0f, 600.0f);
    const ColorF white{1.0f, 1.0f, 1.0f, 1.0f};
    // The counter kinds ask each shown node for its text in the chosen mode; a node that does not
    // handle the message draws nothing.
    if (hudKind == kSpace1 || hudKind == kSpace2) {
        for (size_t i = 0; i < shownNodes.size(); ++i) {
            Entity* node = registry && shownNodes[i]
                               ? registry->FindById(static_cast<uint32_t>(shownNodes[i]))
                               : nullptr;
            if (!node) continue;
            TriggerText text;
            text.mode = counterMode;
            if (!node->HandleMessage(msg::zrTriggerText.Hash(), &text, sizeof(text), 0)) continue;
            // The start moves left with the width so that the end stays put: a text 120 wide
            // starts at -130 and ends at -10. The two kinds differ by 50 units in height, so both
            // can be seen at once.
            const float width = canvas->TextWidth(kCounterFont, text.text);
            canvas->DrawText(text.text, kCounterFont, 9,
                             Vector2(-width - 10.0f, hudKind == kSpace1 ? 10.0f : 60.0f), 33, white);
        }
    } else if (hudKind == kMap) {
        MissionGameObject* object = GameObjectOf(game);
        // A marker is the image: without one (or without a mini-map) there is nothing to draw.
        if (object && image_ && object->HasMiniMap()) {
            for (size_t i = 0; i < shownNodes.size(); ++i) {
                // One listed node may stand for several entities, and each gets its own marker.
                // Entities that give no target answer, or whose health is 0, get none.
                for (int32_t id : AskNode(registry, shownNodes[i])) {
                    zrTargetMessage target;
                    if (!QueryEntityTarget(registry, static_cast<uint32_t>(id), &target, 0)) continue;
                    if (target.health == 0.0f) continue;
                    canvas->DrawImage(image_.get(), 18, object->WorldToMiniMap(target.position), 9,
                                      ColorF{colour[0], colour[1], colour[2], colour[3]});
                }
            }
        }
    }
    canvas->ResetVirtualResolution();
}

void zrHUDLink::SerializeSave(DumpWriter& w) {
    w.WriteString(imageName);
    for (float c : colour)
        w.WriteFloat(c);
    w.WriteInt(hudKind);
    w.WriteInt(counterMode);
    // The count goes ahead of the references, since the list has no end mark.
    w.WriteInt(static_cast<int32_t>(linkedNodes.size()));
    for (int32_t id : linkedNodes)
        w.WriteReference(id);
    zrTrigger::SerializeSave(w);
}

void zrHUDLink::SerializeLoad(DumpReader& r) {
    r.ReadString(imageName);
    if (Stream* s = r.GetStream()) {
        for (float& c : colour)
            c = s->ReadFloat();
        // The remainder brings a stored value that is too large back into range: with 5 kinds, a
        // stored 7 becomes 2.
        hudKind = s->ReadInt() % kKindCount;
        counterMode = s->ReadInt() % kCounterModeCount;
    }
    zrTrigger::ReadReferenceList(r, linkedNodes);
    // The run-time list starts from the stored one, so this must follow the reading of
    // linkedNodes.
    shownNodes = linkedNodes;
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
