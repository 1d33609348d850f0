// The game process's developer console commands (registered while the engine's DEBUG flag is on):
// the menu and mission editors (mission_editor_link.h), the camera and the viewed car's camera modes, the sky's fog, water and lens flare and their
// files, gravity, the simulation rate, texture highlighting and screenshots.
//
// Number arguments are read whole as decimal numbers (integer commands truncate); a missing argument
// reads as 0. An argument that is not a number (or not finite) is refused with a log line and
// changes nothing.
//
// The viewed car is the local player's vehicle (GameMLP::GetLocalVehicleId). Its camera-mode record
// for the camera's current mode is asked with zrCamEdit; a car that keeps no record leaves the
// camera-mode commands without effect.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/base/strings.h"

namespace zr {

class ConsoleCommand;
class GameMLP;
struct zrCamMode;

// The commands' names in the order the game process adds them.
const std::vector<WString>& GameCommandNames();

// The commands, in the order of GameCommandNames, acting on the game (one list holds each name
// with its body).
std::vector<std::unique_ptr<ConsoleCommand>> MakeGameCommands(GameMLP* game);

// The argument as a number: empty reads as 0. False (logged with the command's name) when it is
// not a finite decimal number.
bool ReadCommandNumber(const char* command, const WString& argument, float* out);

// The km/h to game-speed factor of CAMVEL1 and CAMVEL2.
constexpr float kKmhToGameSpeed = 2.7777777f;

// ---- screenshots ---------------------------------------------------------------------------------

constexpr int32_t kMaxShotSide = 8192;
// Shot0001 to Shot9999: the free-name search looks no further.
constexpr int32_t kMaxShotNumber = 9999;

struct ScreenshotSettings {
    int32_t width = 1920;
    int32_t height = 1080;
    WString format = u"PNG";
    WString mode = u"Immediate";  // empty with "ShotMultiThread"
    // "%s_%s": format and mode (e.g. "PNG_Immediate").
    WString SaveOptions() const;
};

// "ShotX", "ShotY" (1 to 8192), "ShotFormat" (one of the image writer's: JPG, PNG, BMP, TGA) and
// "ShotMultiThread" from the configuration; a value out of range falls back to its default, logged.
ScreenshotSettings ReadScreenshotSettings();

// "Shot%s%d.%s": number padded to four digits up to 999 ("Shot0001.PNG", "Shot0010.PNG").
WString ScreenshotFileName(int32_t number, WStringView format);

// The first of Shot0001 .. Shot9999 (in the format) for which exists says no. False (logged) when
// every one is taken.
bool FindFreeScreenshotName(WStringView format, const std::function<bool(const WString&)>& exists, WString* out);

// The viewed car's record for the game camera's mode, or null when there is no viewed car or it
// keeps no record.
zrCamMode* EditedCameraMode(GameMLP& game);

}  // namespace zr
