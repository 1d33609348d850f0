// The menu functions of the race HUD page and of the race-results pages. Items of those pages name
// them in their bindings; each answer reads the running game afresh: the viewed car, the current
// race (the newest live finish node of the game) and its standings, the game camera.
//
// InitRaceHudMenus makes one of each, in a fixed order, and registers it under its class name; the
// mini-map item (zrPlayerMap, player_map.h) also becomes the game's mini-map source.
//
// What every function does without a game, a viewed car, a race, standings or the entry it needs:
// it leaves the payload as the sender filled it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"

namespace zr {

class EntityRegistry;
class GameMLP;
class Texture;
class zrCar;
class zrEntityCamera;
class LiveFinishNode;
class zrGameContext;
class zrHumanDriver;
class zrPlayer;
struct StandingsEntry;

// Language keys of the pages' texts.
constexpr int32_t kGearTextBase = 80011;  // gear 0; 80010 reverse, 80012 first gear, ... 80019
constexpr int32_t kGearTextFirst = 80010;
constexpr int32_t kGearTextLast = 80019;
constexpr int32_t kHelpWhileRacingText = 60021;
constexpr int32_t kHelpRaceOverText = 60020;
constexpr int32_t kTopSpeedText = 60022;
constexpr int32_t kPlaceTextBase = 160010;
constexpr int32_t kLastPlaceOffset = 22;
// Speeds in the HUD: the length of the velocity times this (world units to km/h).
constexpr float kHudSpeedFactor = 0.36f;
// The race-results help line changes once the end countdown passes this.
constexpr float kHelpLineCountdown = 30.0f;
// Pixels between the rows of the standings list.
constexpr float kStandingsRowPitch = 14.0f;
// The network-state age from which the connection warning blinks.
constexpr float kConnectionWarningAge = 0.25f;

// What the HUD reads of a car beyond its public fields: values the car's own HUD, network and
// bookkeeping code keep. The car's presentation code provides the reader; without one every value
// is 0 and there are no pictures.
class RaceHudCarReader {
public:
    virtual ~RaceHudCarReader() = default;
    // The engine speed last received in the car's network state message.
    virtual float NetworkRpm(const zrCar& car) const { return 0.0f; }
    // 0 to 1: raised while the car drives the wrong way.
    virtual float WrongWayFade(const zrCar& car) const { return 0.0f; }
    // Seconds since the car's network state message last arrived.
    virtual float TimeWithoutUpdate(const zrCar& car) const { return 0.0f; }
    // The level's map picture the car loaded (not owned).
    virtual Texture* MapImage(const zrCar& car) const { return nullptr; }
    // The human driver's rear-view render target (not owned).
    virtual Texture* MirrorImage(const zrHumanDriver& driver) const { return nullptr; }
};
// Null restores the reader that answers 0 and no pictures. The reader is not owned.
void SetRaceHudCarReader(const RaceHudCarReader* reader);
const RaceHudCarReader& GetRaceHudCarReader();

// ---- the queries every function shares ------------------------------------------------------------

// The game the HUD reads: the current root's game, else the newest game process.
GameMLP* HudGame();
// The local player record: the player the human driver's node made for the game, else the game
// object's own record.
zrPlayer* HudLocalPlayer(GameMLP* game);
// The car the local player's record drives (the replay viewer may point it at another car).
zrCar* ViewedCar();
// The newest live finish node of the game.
LiveFinishNode* CurrentRace();
// The position in the standings of the first entry of a vehicle; -1 when none.
int32_t EntryOfVehicle(const std::vector<StandingsEntry>& entries, int32_t vehicleId);
// Viewed entry (the local player's vehicle) and camera entry (the game camera's target); -1: none.
int32_t ViewedEntry(const LiveFinishNode& race);
int32_t CameraEntry(const LiveFinishNode& race);
// (Index + viewed position) wrapped into the list (a negative Index wraps backwards); -1 when the
// viewed entry is none or the list is empty.
int32_t EntryAtOffset(const LiveFinishNode& race, int32_t index);
// The entry holding a place, else the entry at that position of the list; -1 outside the list.
int32_t EntryOfPlace(const std::vector<StandingsEntry>& entries, int32_t place);
// The car of an entry in the finish node's registry.
zrCar* CarOfEntry(const LiveFinishNode& race, const StandingsEntry& entry);
// A float argument made a whole number: truncated toward zero, NaN as 0, saturated at the int32
// range.
int32_t TruncateArgument(float value);

// ---- layout functions ---------------------------------------------------------------------------

// Rotates an item's drawing by another function's value (RotateFunc, else Rotate) times
// RotateScale plus RotateOffset (degrees), placed at (PosX, PosY).
class zrMenuRotator : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuRotator)
public:
    zrMenuRotator();
    virtual void BeginRender(void* payload, int32_t size);
    virtual void EndRender(void* payload, int32_t size);
};

// Answers the position pair x<n>, y<n> with n the whole part of another function's value (PosFunc,
// else Pos).
class zrMenuPosition : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrMenuPosition)
public:
    zrMenuPosition();
    virtual void GetPosition(void* payload, int32_t size);
};

// ---- gauges -------------------------------------------------------------------------------------

class zrPlayerSpeed : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerSpeed)
public:
    zrPlayerSpeed();
    virtual void GetText(void* payload, int32_t size);
    virtual void GetValue(void* payload, int32_t size);
};

class zrPlayerRPM : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerRPM)
public:
    zrPlayerRPM();
    virtual void GetText(void* payload, int32_t size);
    virtual void GetValue(void* payload, int32_t size);
};

class zrPlayerGear : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerGear)
public:
    zrPlayerGear();
    virtual void GetColor(void* payload, int32_t size);
    virtual void GetText(void* payload, int32_t size);
    virtual void GetValue(void* payload, int32_t size);
};

class zrPlayerBoost : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerBoost)
public:
    zrPlayerBoost();
    virtual void GetValue(void* payload, int32_t size);
};

// ---- race position, lap, time, standings, warnings ----------------------------------------------

class zrPlayerRacePos : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerRacePos)
public:
    zrPlayerRacePos();
    virtual void GetText(void* payload, int32_t size);
};

class zrPlayerRaceLap : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerRaceLap)
public:
    zrPlayerRaceLap();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceTime : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceTime)
public:
    zrRaceTime();
    virtual void GetText(void* payload, int32_t size);
};

// The standings list: one row per entry of the game's race, in place order, made from
// "RacePlayers_Template.zrMenu" (place, name and status children); no row in a game without a race.
class zrRacePlayers : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRacePlayers)
public:
    zrRacePlayers();
    virtual void UpdateItems(void* payload, int32_t size);
};

class zrRaceNextPlayer : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceNextPlayer)
public:
    zrRaceNextPlayer();
    virtual void GetText(void* payload, int32_t size);
};

class zrRacePrevPlayer : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRacePrevPlayer)
public:
    zrRacePrevPlayer();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceWrongWay : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceWrongWay)
public:
    zrRaceWrongWay();
    virtual void GetColor(void* payload, int32_t size);
};

class zrRaceConnectionInterrupted : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceConnectionInterrupted)
public:
    zrRaceConnectionInterrupted();
    virtual void GetColor(void* payload, int32_t size);
};

class zrRaceBonus : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceBonus)
public:
    zrRaceBonus();
    virtual void GetPosition(void* payload, int32_t size);
};

// ---- race results -------------------------------------------------------------------------------

class zrRaceResultsHelpLine : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsHelpLine)
public:
    zrRaceResultsHelpLine();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceResultsName : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsName)
public:
    zrRaceResultsName();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceResultsPlace : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsPlace)
public:
    zrRaceResultsPlace();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceResultsTopSpeed : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsTopSpeed)
public:
    zrRaceResultsTopSpeed();
    virtual void GetText(void* payload, int32_t size);
    virtual void GetValue(void* payload, int32_t size);
};

class zrRaceResultsFastestLap : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsFastestLap)
public:
    zrRaceResultsFastestLap();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceResultsTotalTime : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsTotalTime)
public:
    zrRaceResultsTotalTime();
    virtual void GetText(void* payload, int32_t size);
};

class zrRaceResultsPrevCar : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsPrevCar)
public:
    zrRaceResultsPrevCar();
    virtual void OnClicked(void* payload, int32_t size);
};

class zrRaceResultsNextCar : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsNextCar)
public:
    zrRaceResultsNextCar();
    virtual void OnClicked(void* payload, int32_t size);
};

// Tells the current race's finish node that the player is done with the results: through the
// network client in a networked game, directly in a single-player one.
class zrRaceResultsContinue : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceResultsContinue)
public:
    zrRaceResultsContinue();
    virtual void OnClicked(void* payload, int32_t size);
};

// Moves the game camera to the next racer still racing, stepping forward (+1) or back (-1) through
// the standings list; false when it stays.
bool CycleResultsCamera(int32_t step);

// Makes and registers the functions above (kept until the GUI shuts down). Registering twice is
// harmless: names already taken keep their first function.
void InitRaceHudMenus();

}  // namespace zr
