/*
 * Keeps one mutex-guarded settings record for the whole process and implements the node that fills
 * it. A trigger message copies the node's fields into that record; with a game it then fires the
 * targets and hands the ids of the screen-image targets to the mission services, which run the
 * start pause. While the services report a non-zero fade, the render handler draws a dark
 * rectangle over the screen. Saving and loading walk the fields in the same order, and loading
 * skips the groups that the dump's version does not hold.
 */
#include "mission/nodes/start_trigger.h"

#include <mutex>

#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "devices/video/texture.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// Dump versions from which each group of fields is stored.
constexpr int32_t kPauseVersion = 20;
// The numbers do not rise in record order, so each group is tested on its own: a version 30 dump
// holds the pause flag, texts, teams, counters and AI mode, but no world, loading picture,
// play-once flag or forced cars.
constexpr int32_t kTextsVersion = 13;
constexpr int32_t kWorldVersion = 36;
constexpr int32_t kLoadingVersion = 40;
constexpr int32_t kTeamsVersion = 18;
constexpr int32_t kCountersVersion = 25;
constexpr int32_t kAiModeVersion = 27;
constexpr int32_t kPlayOnceVersion = 31;
constexpr int32_t kForcedCarsVersion = 33;

constexpr int32_t kStartPausePass = 29;

TypeId kScreenImageClass{"zrScreenImage"};

struct StartSettingsSlot {
    std::mutex mutex;
    GameStartSettings settings;
};

// The slot is built on the first call, which C++ makes thread-safe, so it is ready whichever
// caller comes first. Until something is published it holds the defaults of GameStartSettings.
StartSettingsSlot& StartSettings() {
    static StartSettingsSlot slot;
    return slot;
}

}  // namespace

// The result is copied before the guard releases the mutex, so a reader cannot get strings from
// one publication and numbers from another.
GameStartSettings GetGameStartSettings() {
    std::lock_guard<std::mutex> lock(StartSettings().mutex);
    return StartSettings().settings;
}

void PublishGameStartSettings(const GameStartSettings& settings) {
    std::lock_guard<std::mutex> lock(StartSettings().mutex);
    StartSettings().settings = settings;
}

zrStartTrigger::zrStartTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
}

GameStartSettings zrStartTrigger::PublishedSettings() const {
    GameStartSettings s;
    s.worldFile = worldFile;
    s.loadingImage = loadingImage;
    s.nameText = nameText;
    s.respect = respect;
    s.money = money;
    return s;
}

void zrStartTrigger::OnTriggerMessage(void* payload, int32_t size) {
    // Published before the game is tested, so a node without a game still sets the record, and
    // before the firing, so targets that read the settings already find the new ones.
    PublishGameStartSettings(PublishedSettings());
    GameMLP* game = GetGame();
    if (game) {
        FireAs(SenderOf(payload, size));
        if (pauseOnStart) {
            std::vector<int32_t> images;
            EntityRegistry* registry = GetOwner();
            for (int32_t id : targets) {
                // Looked up after the firing: an id that is no longer registered by then gives
                // null and is left out of the list.
                Entity* target =
                    registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
                if (target && target->GetTypeId() == kScreenImageClass.Hash()) images.push_back(id);
            }
            // Called even when no screen image was found; the pause then begins with an empty
            // list.
            if (MissionServices* services = ServicesOf(game)) services->BeginStartPause(game, images);
        }
    }
    RewindAnimatedTextures();
}

void zrStartTrigger::OnRender(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(zrRender))) return;
    if (static_cast<const zrRender*>(payload)->pass != kStartPausePass) return;
    GameMLP* game = GetGame();
    MissionServices* services = ServicesOf(game);
    const float fade = services ? services->GetStartPauseFade(game) : 0.0f;
    if (fade == 0.0f) return;
    MissionCanvas* canvas = CanvasOf(game);
    if (!canvas) return;
    canvas->SetVirtualResolution(800.0f, 600.0f);
    // The opacity is half the fade: a full fade of 1 gives 0.5, a fade of 0.4 gives 0.2. The
    // rectangle fills the 800 by 600 virtual screen, so it does not depend on the real resolution,
    // which the next call restores for later drawing.
    canvas->FillRect(RectF{0.0f, 0.0f, 800.0f, 600.0f}, ColorF{0.0f, 0.0f, 0.0f, 0.5f * fade});
    canvas->ResetVirtualResolution();
}

void zrStartTrigger::SerializeSave(DumpWriter& w) {
    w.WriteByte(pauseOnStart);
    w.WriteByte(allowStart);
    w.WriteInt(nameText);
    w.WriteInt(descriptionText);
    w.WriteString(internalName);
    w.WriteString(imageName);
    w.WriteString(worldFile);
    w.WriteString(loadingImage);
    w.WriteByte(multiplay);
    // The loader relies on this layout: a count, then for each team three integers (12 bytes)
    // followed by its car names.
    w.WriteInt(static_cast<int32_t>(teams.size()));
    for (const Team& t : teams) {
        w.WriteInt(t.team);
        w.WriteInt(t.value);
        w.WriteInt(static_cast<int32_t>(t.cars.size()));
        for (const WString& car : t.cars)
            w.WriteString(car);
    }
    w.WriteInt(respect);
    w.WriteInt(money);
    w.WriteInt(contacts);
    w.WriteInt(aiMode);
    w.WriteByte(playOnce);
    // No count is written, because the array has a fixed size of four; changing that size would
    // shift the base block that follows in the dump.
    for (const ForcedCar& f : forcedCars) {
        w.WriteString(f.car);
        w.WriteInt(f.colour);
    }
    zrTrigger::SerializeSave(w);
}

void zrStartTrigger::SerializeLoad(DumpReader& r) {
    // Set here as well as in the base class, since the base load at the end runs only when the
    // reader's flag is set.
    SetGame(static_cast<GameMLP*>(r.GetContext()));
    Stream* s = r.GetStream();
    if (!s) return;
    const int32_t version = r.GetVersion();
    // A group missing from an older dump leaves its fields untouched, so a fresh node keeps its
    // defaults, such as 2 for aiMode and 1 for playOnce.
    if (version >= kPauseVersion) pauseOnStart = s->ReadByte();
    if (version >= kTextsVersion) {
        allowStart = s->ReadByte();
        nameText = s->ReadInt();
        descriptionText = s->ReadInt();
        r.ReadString(internalName);
        r.ReadString(imageName);
    }
    if (version >= kWorldVersion) r.ReadString(worldFile);
    if (version >= kLoadingVersion) r.ReadString(loadingImage);
    if (version >= kTeamsVersion) {
        multiplay = s->ReadByte();
        // A team takes at least its three numbers.
        const int32_t count = s->ReadCount(12);
        teams.assign(static_cast<size_t>(count), Team());
        for (Team& t : teams) {
            t.team = s->ReadInt();
            t.value = s->ReadInt();
            // The 4 is the least number of bytes a car name takes, which bounds the count by what
            // is left in the stream before the vector is sized.
            const int32_t cars = s->ReadCount(4);
            t.cars.assign(static_cast<size_t>(cars), WString());
            for (WString& car : t.cars)
                r.ReadString(car);
        }
    }
    if (version >= kCountersVersion) {
        respect = s->ReadInt();
        money = s->ReadInt();
        contacts = s->ReadInt();
    }
    if (version >= kAiModeVersion) aiMode = s->ReadInt();
    if (version >= kPlayOnceVersion) playOnce = s->ReadByte();
    if (version >= kForcedCarsVersion)
        for (ForcedCar& f : forcedCars) {
            r.ReadString(f.car);
            f.colour = s->ReadInt();
        }
    if (r.GetFlag()) zrTrigger::SerializeLoad(r);
}

}  // namespace zr
