// The start node: the root of every mission. It carries the mission's settings (the world to load,
// the loading picture, the texts of its name and description, the start values of a few career
// counters, and settings only the mission editor uses) and publishes its run-time settings to the
// game start settings when it is triggered; inside a running game it then fires the mission.
//
// The game start settings are process-wide: the level loader and the front end read what the last
// triggered start node published.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

struct GameStartSettings {
    WString worldFile = u"Maps\\World.ZRW";
    WString loadingImage = u"Menu\\Loading?.ZRT";
    int32_t nameText = 0;
    int32_t respect = 0;
    int32_t money = 0;
};

// A copy of the process-wide settings, and their writer (both locked).
GameStartSettings GetGameStartSettings();
void PublishGameStartSettings(const GameStartSettings& settings);

class zrStartTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrStartTrigger, zrTrigger)
public:
    struct Team {
        int32_t team = 0;  // 0 red, 1 blue, 2 green, 3 gold
        int32_t value = 0;
        std::vector<WString> cars;
    };
    struct ForcedCar {
        WString car;
        int32_t colour = 0;
    };

    zrStartTrigger();

    // Publishes the settings; in a game, fires the targets for the sender and begins the start pause.
    void OnTriggerMessage(void* payload, int32_t size);
    // Darkens the screen in pass 29 while the start pause fades.
    void OnRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // What this node publishes.
    GameStartSettings PublishedSettings() const;

    WString worldFile = u"Maps\\World.ZRW";
    WString loadingImage = u"Menu\\Loading?.ZRT";
    uint8_t pauseOnStart = 0;
    uint8_t allowStart = 0;
    int32_t nameText = 0;
    int32_t descriptionText = 0;
    WString internalName;
    WString imageName;
    uint8_t multiplay = 0;
    std::vector<Team> teams;
    int32_t respect = 0;
    int32_t money = 0;
    int32_t contacts = 0;
    std::array<ForcedCar, 4> forcedCars;
    int32_t aiMode = 2;
    uint8_t playOnce = 1;
};

}  // namespace zr
