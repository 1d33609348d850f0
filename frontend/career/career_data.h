// The career: the race and car definitions of the career files, the player's progress, and the
// selections of the racing menus.
//
// Data files (read with the same element handler, so every element is accepted in each):
//   "Scripts\Cars.XML"       car definitions (Car, Type, Price, Repair, Engine, Transmission, Nitro)
//   "Scripts\Races.XML"      race definitions (Race, Script, Display, AI, Results, UnlockCount,
//                            UnlockCar, Unlock)
//   "Scripts\Available.XML"  the start of a career without a profile file (AvailableRace,
//                            AvailableGhostRace, AvailableMPRace, AvailableCar, AvailableMoney,
//                            ActiveAvailableCar)
// and "File Name=..." includes another file at that point, nested at most kMaxIncludeDepth deep; one
// read reads at most IncludeBudget::kMaxIncludes includes and IncludeBudget::kMaxBytes included
// bytes (a few files including one another several times would otherwise grow without end).
//
// References between records are plain pointers into the career's own storage. The definitions and
// the race lists live in deques that only ever grow at the end, so a reference stays valid while
// races are added (an outcome records on one entry while it unlocks others) for the career's whole
// life. Destroying the career ends them all; the menus fetch everything anew through
// CurrentCareer() on each message.
//
// Names of races: a race's effective name is its name, or its script when the name is empty.
// Lookups by name compare effective names ignoring case.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/include_budget.h"
#include "core/base/strings.h"
#include "game/race/race_outcome.h"
#include "vehicles/cardata/car_setup.h"

namespace zr {

class OutputFile;
class Stream;
class TextNode;

// ---- race kinds -------------------------------------------------------------------------------

enum RaceKind : int32_t {
    kCareerRace = 0,
    kGhostRace = 1,
    kQuickRace = 2,
    kMultiplayerRace = 3,
};

// The HUD prefix of a kind ("HUD\SP_", "HUD\GR_", "HUD\QR_", "HUD\MP_"); empty outside 0..3.
WStringView HudPrefixOfKind(int32_t kind);
// The menu page a race of the kind returns to ("Race.zrMenu", "GhostRace.zrMenu",
// "QuickRace.zrMenu", "Host_Game.zrmenu"); the career page outside 0..3.
WStringView ReturnPageOfKind(int32_t kind);

// ---- definitions ------------------------------------------------------------------------------

struct AIOpponent {
    int32_t nameText = 0;  // language key of the driver's name
    WString car;           // car model driven
    int32_t skin = 0;
    float tuning0 = 0.0f;
    float tuning1 = 0.0f;
    float skill = 0.0f;
    WString image;  // texture shown on the race panel; empty when none
};

struct RaceUnlock {
    static constexpr float kAlways = -1.0f;

    WString race;                  // name of the race unlocked
    float chance = kAlways;        // kAlways: on every win; anything else: a candidate of the random draw
    std::vector<WString> choices;  // menu pages offered instead of unlocking at once

    bool Always() const { return chance == kAlways; }
};

struct RaceDefinition {
    WString name;
    bool hidden = false;  // never listed
    bool ghost = false;   // listed among the ghost races
    WString popupMenu;
    WString script;  // the mission started; also the base of the ghost file name
    int32_t lapCount = 0;
    WString panelMenu = u"Default_RaceWindow.zrMenu";
    WString ghostPanelMenu = u"Default_GhostRacewindow.zrMenu";
    int32_t nameText = 0;
    int32_t typeText = 0;
    int32_t descriptionText = 0;
    int32_t furtherText = 0;
    // Shown in place of the further text once the race has been won ("WonText"; 0: none, the
    // further text stays).
    int32_t wonText = 0;
    std::vector<AIOpponent> opponents;
    int32_t winReward = 0;
    int32_t loseReward = 0;
    int32_t unlockCountMin = 0;
    int32_t unlockCountMax = 0;
    std::vector<RaceUnlock> unlocks;
    std::vector<WString> unlockCars;  // added to the cars on offer after a win

    // The name, or the script when the name is empty.
    const WString& EffectiveName() const { return name.empty() ? script : name; }
    // The script up to its last '.', "_", the configuration value "GhostLapCount" (-1 when the key
    // is absent), ".zrGhost".
    WString GhostFileName() const;
};

struct UpgradeLevel {
    float cost = 0.0f;
    float valuePercent = 0.0f;
    float factor = 0.0f;  // torque scale of an engine level, efficiency of a transmission level
};

struct CarDefinition {
    WString name;
    std::vector<WString> types;  // the car models it may be owned as; its own name when the file gives none
    float buyPrice = 0.0f;
    float sellPrice = 0.0f;
    float repairCost = 0.0f;
    float repairValuePercent = 0.0f;
    float repairDefault = 0.0f;
    float nitroCost = 0.0f;
    float nitroValuePercent = 0.0f;
    float nitroMax = 0.0f;
    float nitroDefault = 0.0f;
    std::vector<UpgradeLevel> engineLevels;
    std::vector<UpgradeLevel> transmissionLevels;
};

// ---- progress -----------------------------------------------------------------------------------

// What a ghost file's header says (driver, best lap, recorded time).
struct GhostHeader {
    WString driverName;
    float bestLap = 0.0f;
    float recordedTime = 0.0f;
};
// Reads the header of a ghost file; false when the file is not a readable ghost file. The
// drivers' ghost recording provides it; until one is set every race counts as having no ghost.
using GhostHeaderReader = std::function<bool(WStringView fileName, GhostHeader* out)>;
void SetGhostHeaderReader(GhostHeaderReader reader);

struct RaceProgress {
    const RaceDefinition* race = nullptr;  // never null in the career's lists
    int32_t kind = kCareerRace;            // kind of the last start from this entry
    int32_t starts = 0;
    int32_t wins = 0;
    float bestTotalTime = 0.0f;  // 0: none yet
    float bestLapTime = 0.0f;
    WString ghostName;
    float ghostTotalTime = 0.0f;
    float ghostLapTime = 0.0f;

    // Re-reads the ghost name and times from the race's ghost file: the driver's name, the recorded
    // time minus 3 s, and the smaller of the two times; empty and 0 without a ghost file. Nothing
    // for an entry without race.
    void RefreshGhost();
};
// Storage whose elements never move: references to entries stay valid while entries are added.
using RaceProgressList = std::deque<RaceProgress>;

struct OwnedCar {
    const CarDefinition* car = nullptr;
    int32_t typeIndex = 0;  // index into car->types: the model it is shown and driven as
    CarSetup setup{false};

    // The model (car->types[typeIndex]); empty without car or with an index outside the types.
    WString Model() const;
};

// money + change, truncated toward zero and held inside the int32 range; a change that is not a
// number leaves the money as it was.
int32_t MoneyAfter(int32_t money, double change);
// What a career race pays for its outcome, the one rule that booking and every page showing pay
// use: the money the game earned plus the race's win or lose reward shared by the race's wins so
// far plus one (a first win pays the whole reward, a second half of it). Not rounded: the money
// takes it truncated toward zero (MoneyAfter), a page shows it so. Every caller gives the whole
// outcome (the race's own, the session keeps it; the race page its promise), so a fact the rule
// comes to read is read here and nowhere else.
double RacePay(const RaceDefinition& race, int32_t winsSoFar, const RaceOutcome& outcome);
// The outcome whose pay the race page promises before the start: a win, nothing earned besides. A
// fact a rule reads takes here the value the page promises.
RaceOutcome PromisedWin();

// ---- the career -------------------------------------------------------------------------------

class CareerData {
public:
    static constexpr int32_t kMaxIncludeDepth = 8;  // "File" includes below the file named first

    // Builds a career for a profile path ("Misc\<name>.QNS", relative to baseFolder on disk; empty:
    // the working folder): reads "Scripts\Cars.XML" and "Scripts\Races.XML" through the mounted
    // file systems, checks the races, then loads the profile when the file exists on disk, else
    // starts from "Scripts\Available.XML" with the name "Player" and no money.
    explicit CareerData(WStringView profilePath, std::string baseFolder = std::string());
    CareerData(const CareerData&) = delete;
    CareerData& operator=(const CareerData&) = delete;
    ~CareerData();

    // ---- data files ----
    // Reads one XML file into the career. Logs "%s is not readable" or "%s contains errors".
    void ParseFile(WStringView path);
    // The same over a text in memory (the name is used in log lines and for includes' depth).
    void ParseText(const std::string& text, WStringView name);

    // ---- lookups ----
    // The first race whose effective name equals the name ignoring case, else the invalid race.
    const RaceDefinition* FindRace(WStringView name) const;
    // The first car of the name ignoring case, or null.
    const CarDefinition* FindCar(WStringView name) const;
    bool IsInvalidRace(const RaceDefinition* race) const { return race == &InvalidRace(); }
    // The race named "Invalid" that failed lookups give (shared by every career).
    static const RaceDefinition& InvalidRace();

    // The entry of the list the binding arguments choose ("MP" non-zero: multiplayer races, else
    // "Ghost" non-zero: ghost races, else the available races) whose race's effective name equals
    // the name ignoring case; else that list's empty entry (no race).
    RaceProgress& FindProgress(WStringView name, const TextNode& arguments);
    RaceProgress& FindAvailableRace(WStringView name);
    RaceProgress& FindGhostRace(WStringView name);
    RaceProgress& FindMPRace(WStringView name);
    // Index of the available race of the definition, or -1.
    int32_t FindRaceIndex(const RaceDefinition* race) const;

    // Unlocks a race: when no available race refers to FindRace(name) yet, appends a fresh entry
    // for it and selects the name. True when an entry was added.
    bool AddRace(WStringView name);

    // ---- the active car ----
    // The owned car at the active car index, or null (no owned car, index outside the list, or a
    // car without definition).
    OwnedCar* ActiveCar();
    const OwnedCar* ActiveCar() const;
    // Its setup; without an active car a setup of this career's own (the default, manual gears
    // off) that callers may change without touching any car.
    CarSetup& ActiveCarSetup();
    // The model of the active car; empty without one.
    WString ActiveCarModel() const;

    // ---- the outcome of a race ----
    // Records a race's outcome on an entry and returns the menu pages to open, in order. Refreshes
    // the entry's ghost and counts its start; in a multiplayer game (multiplayerGame) the entry's
    // kind becomes 3. When the outcome goes into the career (BooksIntoCareer), the selection moves
    // on, the best times are kept (a time of 0, a game without a race, keeps them), the active car
    // takes the outcome's condition and nitro, the money takes RacePay, and on a win the unlock cars
    // come and races unlock (at once, as challenges, or drawn at random). The profile is saved in
    // every case.
    std::vector<WString> RecordOutcome(RaceProgress& entry, const RaceOutcome& outcome,
                                       bool multiplayerGame = false);
    // Whether an outcome recorded on the entry goes into the career (money, wins, best times, the
    // car, unlocks): a career race, the selected one, outside a multiplayer game. The results page
    // shows the pay of an outcome by the same rule.
    bool BooksIntoCareer(const RaceProgress& entry, bool multiplayerGame) const;
    // Accepts (AddRace) or declines the pending challenge; it is empty afterwards.
    void AnswerChallenge(bool accept);
    // The bookkeeping of starting a race from an entry: the selection becomes the entry's race,
    // the race list is to be rebuilt and the entry remembers the kind. The start itself is counted
    // with the race's outcome (RecordOutcome), so that a race left unfinished books nothing.
    void NoteRaceStart(RaceProgress& entry, int32_t kind);

    // ---- the profile file ----
    // Writes the profile atomically to the profile path. False, with a log line, when the write
    // failed, and without writing anything when the file on disk was refused as damaged (it is
    // kept as it is).
    bool Save() const;
    // Reads the profile file at the profile path (on disk). A file failing any check is refused
    // whole with a log line naming it: the career stays as it was and never writes over the file.
    bool Load();
    // The same from a stream (the stream's name is used in log lines).
    bool LoadFrom(Stream& stream);
    // Writes the profile's bytes.
    void WriteProfile(OutputFile& file) const;
    // True when the profile file was refused; Save then writes nothing.
    bool ProfileRefused() const { return profileRefused_; }

    const WString& ProfilePath() const { return profilePath_; }
    const std::string& BaseFolder() const { return baseFolder_; }

    // The car model list: one record per car definition, in file order, with type index 0 and the
    // default setup. The shop and the multiplayer car choice read it.
    const std::vector<OwnedCar>& CarModelList() const { return carModels_; }
    void RebuildCarModelList();

    // ---- data ----
    std::deque<RaceDefinition> races;
    int32_t difficulty = 1;
    WString playerName;
    int32_t activeCarIndex = 0;
    int32_t money = 0;
    std::deque<CarDefinition> cars;
    std::vector<OwnedCar> ownedCars;
    std::vector<const CarDefinition*> availableCars;  // may hold null (a name that matched no car)
    RaceProgressList availableRaces;
    RaceProgressList ghostRaces;
    RaceProgressList mpRaces;
    std::vector<const RaceDefinition*> listedRaces;  // rebuilt by the race list
    std::vector<int32_t> listStates;
    std::vector<const CarDefinition*> listedCars;  // rebuilt by the shop's car list
    WString selectedRaceName;
    int32_t raceListScroll = 0;
    bool raceListRefresh = false;
    const CarDefinition* shopCar = nullptr;
    int32_t shopListScroll = 0;
    WString storedText;
    int32_t playerCarListScroll = 0;
    WString pendingChallenge;  // not kept in the profile

private:
    struct ParseState;
    void ParseFileAt(WStringView path, int32_t depth, IncludeBudget& budget);
    void ParseTextAt(const std::string& text, WStringView name, int32_t depth, IncludeBudget& budget);
    void CheckRaces() const;
    RaceProgress& FindIn(RaceProgressList& list, RaceProgress& empty, WStringView name);
    void ApplyUnlock(const RaceUnlock& unlock, std::vector<WString>* pages);

    WString profilePath_;
    std::string baseFolder_;
    bool profileRefused_ = false;
    // While set, the parser reads only the ghost and multiplayer race offers (and includes).
    bool offersOnly_ = false;
    std::vector<OwnedCar> carModels_;
    CarSetup fallbackSetup_{false};
    RaceProgress emptyAvailable_;
    RaceProgress emptyGhost_;
    RaceProgress emptyMP_;
};

// ---- the current career -----------------------------------------------------------------------

// The career the racing menus work on; null before the racing module builds one.
CareerData* CurrentCareer();
// Destroys the current career and builds a new one for the profile path, which becomes current.
CareerData& ReloadCareer(WStringView profilePath, const std::string& baseFolder = std::string());
// Destroys the current career (shut-down, tests).
void DestroyCurrentCareer();
// Saves the current career's profile; false without a career or when the save failed.
bool SaveCareerProfile();

// How the last save of a profile went, for the player's eyes: saved (or nothing tried since the
// current career was made), not written (the folder or disk refused it), or not saved over a file
// that was refused as damaged.
enum class ProfileSaveOutcome { kSaved, kNotWritten, kKeptDamaged };
ProfileSaveOutcome LastProfileSave();
// CareerData::Save's record of it.
void NoteProfileSave(ProfileSaveOutcome outcome);

// The profile the racing module starts with.
inline constexpr char16_t kDefaultProfilePath[] = u"Misc\\Default.QNS";

}  // namespace zr
