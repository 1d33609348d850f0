/*
 * Builds a career from the XML scripts and a saved profile, and keeps the one current career
 * together with the outcome of its last save. The constructor reads cars and races first, because
 * the offers in the start file are resolved by name into pointers to those definitions. XML text
 * goes through ParseTextAt, which acts on one start tag at a time and calls back into ParseFileAt
 * for includes, so the order of tags decides which race or car a detail belongs to. A failed race
 * lookup gives a shared "Invalid" race or an empty entry, while a failed car lookup gives null.
 */
#include "frontend/career/career_data.h"

#include <utility>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "devices/materials/xml_start_tags.h"

namespace zr {

namespace {

// Built on first use, so it can be set whatever the initialisation order of other files. It stays
// empty until SetGhostHeaderReader is called, and RefreshGhost tests for that.
GhostHeaderReader& GhostReader() {
    static GhostHeaderReader reader;
    return reader;
}

// Sole owner of the current career; CurrentCareer hands out a plain pointer that does not own it.
std::unique_ptr<CareerData>& CurrentCareerSlot() {
    static std::unique_ptr<CareerData> career;
    return career;
}

// Starts as kSaved, so no failure is reported before the first save.
ProfileSaveOutcome& LastSaveSlot() {
    static ProfileSaveOutcome outcome = ProfileSaveOutcome::kSaved;
    return outcome;
}

// Numbers of the data files: leading digits of the value (0 when none), reals likewise.
int32_t XmlInt(const char* value) {
    return ParseIntAt(XmlValue(value));
}
float XmlFloat(const char* value) {
    return ParseFloatAt(XmlValue(value));
}
bool XmlBool(const char* value) {
    // Only numbers count: "1" is true, while the word "true" has no leading digits, reads as 0 and
    // is false.
    return XmlInt(value) != 0;
}

// A path a data file names, opened or started later: relative and below the data folder.
bool CheckDataPath(WStringView path, WStringView source, const char* what) {
    // False tells the caller to drop the path; the warning has then already been logged here.
    if (IsSafeRelativePath(path)) return true;
    LogWarning("%s: the %s ^1%s^7 is not a relative path inside the data; it is ignored", source, what, path);
    return false;
}

}  // namespace

// ---- race kinds -------------------------------------------------------------------------------

WStringView HudPrefixOfKind(int32_t kind) {
    // The views refer to string literals, so they stay valid for the whole run. An unknown kind
    // gives an empty view.
    switch (kind) {
        case kCareerRace:
            return u"HUD\\SP_";
        case kGhostRace:
            return u"HUD\\GR_";
        case kQuickRace:
            return u"HUD\\QR_";
        case kMultiplayerRace:
            return u"HUD\\MP_";
        default:
            return WStringView();
    }
}

// Career races and unknown kinds share the default page, so there is always a page to return to.
WStringView ReturnPageOfKind(int32_t kind) {
    switch (kind) {
        case kGhostRace:
            return u"GhostRace.zrMenu";
        case kQuickRace:
            return u"QuickRace.zrMenu";
        case kMultiplayerRace:
            return u"Host_Game.zrmenu";
        default:
            return u"Race.zrMenu";
    }
}

// ---- records ----------------------------------------------------------------------------------

WString RaceDefinition::GhostFileName() const {
    // The name is the script path up to its last dot, then the configured lap count. Script
    // "Races\Oval.scr" with GhostLapCount 3 gives "Races\Oval_3.zrGhost"; without that setting the
    // count is -1 and the name ends in "_-1.zrGhost". A script without a dot, such as an empty
    // one, leaves the part before the underscore empty.
    const int dot = WideReverseFindChar(script, u'.');
    WString base = dot < 0 ? WString() : WideSubstring(script, 0, dot);
    const TextValue& laps = ConfigStore().Find(u"GhostLapCount");
    const int32_t lapCount = laps.IsPresent() ? TextValue::ToInt(laps.GetText()) : -1;
    return base + u"_" + WidenString(std::to_string(lapCount)) + u".zrGhost";
}

// Passing an empty reader is allowed: RefreshGhost then clears the ghost fields instead of reading
// a file.
void SetGhostHeaderReader(GhostHeaderReader reader) {
    GhostReader() = std::move(reader);
}

void RaceProgress::RefreshGhost() {
    // Without a race there is no file name to form, and the ghost fields keep their values.
    if (!race) return;
    const WString file = race->GhostFileName();
    GhostHeader header;
    const GhostHeaderReader& reader = GhostReader();
    // The order matters: the reader must be set before it is called, and it is asked only about a
    // file that exists. The header is used only when the reader reports success.
    if (reader && Files().Exists(file) && reader(file, &header)) {
        ghostName = header.driverName;
        // The total is the recorded time less 3, while the lap time is the smaller of the full
        // recorded time and the best lap. A recorded time of 63 with a best lap of 21.5 gives a
        // total of 60 and a lap of 21.5.
        ghostTotalTime = header.recordedTime - 3.0f;
        ghostLapTime = header.recordedTime < header.bestLap ? header.recordedTime : header.bestLap;
    } else {
        // A missing or unreadable ghost must not leave the values of an earlier one behind.
        ghostName.clear();
        ghostTotalTime = 0.0f;
        ghostLapTime = 0.0f;
    }
}

WString OwnedCar::Model() const {
    // With two types only the indexes 0 and 1 are valid; anything else, or an entry without a car,
    // gives an empty name.
    if (!car || typeIndex < 0 || typeIndex >= static_cast<int32_t>(car->types.size())) return WString();
    return car->types[static_cast<size_t>(typeIndex)];
}

// ---- construction -------------------------------------------------------------------------------

CareerData::CareerData(WStringView profilePath, std::string baseFolder)
    : profilePath_(profilePath), baseFolder_(std::move(baseFolder)) {
    // Both files must be read before any offers, since AvailableCar and AvailableRace look their
    // names up at once and store the result.
    ParseFile(u"Scripts\\Cars.XML");
    ParseFile(u"Scripts\\Races.XML");
    // A car without Type tags gets its own name as its single type, so that type index 0, which
    // RebuildCarModelList uses, names a model.
    for (CarDefinition& car : cars)
        if (car.types.empty()) car.types.push_back(car.name);
    // Waits until all races are read, because an unlock may name a race defined further down. It
    // only logs and changes nothing.
    CheckRaces();
    // Cleared before the start file is read, as its ActiveAvailableCar tag may set the shop's car.
    shopCar = nullptr;
    raceListRefresh = true;
    // Anything at the path counts: a file that cannot be read is refused by Load, never replaced.
    std::string diskPath;
    // An empty path, or one that does not resolve, means a new career and takes the else branch.
    // If the path resolves but Load fails, the start file is not read either.
    if (!profilePath_.empty() && ResolveExistingPath(baseFolder_, profilePath_, &diskPath)) {
        // The profile file does not carry the races offered for ghost racing and hosting: a
        // loaded career takes them from the start file as a new one does (else a profile read
        // back from disk could race no ghost race and host nothing).
        if (Load()) {
            // ParseTextAt checks this flag at each tag, included files too, so money, cars and
            // career races in the start file cannot overwrite or add to what the profile supplied.
            // It must be cleared afterwards, or later parsing would skip those tags as well.
            offersOnly_ = true;
            ParseFile(u"Scripts\\Available.XML");
            offersOnly_ = false;
        }
    } else {
        // Defaults come before the parse so that the start file can replace them: an
        // AvailableMoney tag overrides the 0 set here.
        raceListScroll = 0;
        shopListScroll = 0;
        playerCarListScroll = 0;
        playerName = u"Player";
        activeCarIndex = 0;
        money = 0;
        ParseFile(u"Scripts\\Available.XML");
    }
    // Comes last because the models hold pointers into cars, which the parsing above may still
    // extend.
    RebuildCarModelList();
}

CareerData::~CareerData() = default;

void CareerData::CheckRaces() const {
    // Compares each pair once, as j starts after i. Three races sharing a name give three
    // messages: 0 and 1, 0 and 2, 1 and 2.
    for (size_t i = 0; i < races.size(); ++i)
        for (size_t j = i + 1; j < races.size(); ++j)
            if (WideEqualsNoCase(races[i].EffectiveName(), races[j].EffectiveName()))
                LogMessage("ERROR: Race %d and %d share name %s", static_cast<int32_t>(i),
                           static_cast<int32_t>(j), races[i].EffectiveName());
    // FindRace does not return null, so its result is dereferenced directly; an unknown name is
    // recognised by the "Invalid" name of the race it returns.
    for (const RaceDefinition& race : races)
        for (const RaceUnlock& unlock : race.unlocks)
            if (StringEqualsNoCase(FindRace(unlock.race)->name, "Invalid"))
                LogMessage("ERROR: Race %s tries to unlock invalid race %s", race.EffectiveName(),
                           unlock.race);
}

// One entry for each car definition, in the same order. The entries point at the elements of cars,
// so this must run again whenever that list changes.
void CareerData::RebuildCarModelList() {
    carModels_.clear();
    for (const CarDefinition& car : cars) {
        OwnedCar model;
        model.car = &car;
        model.typeIndex = 0;
        model.setup = CarSetup(false);
        carModels_.push_back(model);
    }
}

// ---- the data files ---------------------------------------------------------------------------

void CareerData::ParseFile(WStringView path) {
    // One budget covers the whole tree of includes below this file, so the limits apply to the
    // total and not to each level.
    IncludeBudget budget(path);
    ParseFileAt(path, 0, budget);
}

void CareerData::ParseText(const std::string& text, WStringView name) {
    // Text already in memory follows the same rules as a file; the name serves for messages and
    // for the budget.
    IncludeBudget budget(name);
    ParseTextAt(text, name, 0, budget);
}

void CareerData::ParseFileAt(WStringView path, int32_t depth, IncludeBudget& budget) {
    // The count is tested before reading, so a file beyond the limit is not even loaded. The
    // outermost file has depth 0 and skips this test and the size test below.
    if (depth > 0 && budget.Includes() >= IncludeBudget::kMaxIncludes) {
        LogWarning("the include of ^1%s^7 %s; it is not read", path,
                   IncludeBudget::Reason(IncludeBudget::kTooMany));
        return;
    }
    std::string text;
    // An unreadable file is logged and skipped; what was parsed so far stays, and the including
    // file carries on.
    if (!ReadWholeFile(path, &text)) {
        LogMessage("%s is not readable", path);
        return;
    }
    if (depth > 0) {
        // The size is known only after reading, so the budget is charged here, before any of the
        // text is parsed.
        const IncludeBudget::Verdict verdict = budget.Take(static_cast<int64_t>(text.size()));
        if (verdict != IncludeBudget::kAllowed) {
            LogWarning("the include of ^1%s^7 %s; it is not read", path, IncludeBudget::Reason(verdict));
            return;
        }
    }
    ParseTextAt(text, path, depth, budget);
}

void CareerData::ParseTextAt(const std::string& text, WStringView name, int32_t depth,
                             IncludeBudget& budget) {
    // An owned copy for the messages. The handler captures it by reference, so it must live until
    // ParseXmlStartTags returns.
    const WString source(name);
    const auto onStart = [this, &source, depth, &budget](const char* element,
                                                         const XmlAttributes& attributes) {
        const char** a = attributes.Raw();
        // The raw attributes are a flat array of key, value, key, value, closed by null, hence the
        // step of 2. A null array means no attributes, and the test of a[i + 1] stops at a key
        // without a value.
        const auto each = [a](auto&& apply) {
            for (int i = 0; a && a[i] && a[i + 1]; i += 2)
                apply(a[i], a[i + 1]);
        };
        // Elements that add to the last race or car have none to add to before the first one.
        const auto lastRace = [&]() -> RaceDefinition* {
            // Looked up afresh for each tag, because the last race changes with every Race tag,
            // including those of included files.
            if (!races.empty()) return &races.back();
            LogWarning("%s: <%s> before the first Race is ignored", source, element);
            return nullptr;
        };
        const auto lastCar = [&]() -> CarDefinition* {
            if (!cars.empty()) return &cars.back();
            LogWarning("%s: <%s> before the first Car is ignored", source, element);
            return nullptr;
        };

        // A career loaded from its profile takes only the ghost and multiplayer race offers.
        if (offersOnly_ && !XmlNameIs(element, "File") && !XmlNameIs(element, "AvailableGhostRace") &&
            !XmlNameIs(element, "AvailableMPRace"))
            return;
        // The included file is parsed right here, before the next tag of this one. If it defines a
        // race, later Script or AI tags of the including file attach to that race. File also
        // passes the filter above, so that offers inside included files are found.
        if (XmlNameIs(element, "File")) {
            each([&](const char* key, const char* value) {
                if (!XmlNameIs(key, "Name")) return;
                const WString file = XmlValue(value);
                // Ends a chain of includes, such as a file that includes itself, before the
                // recursion can run away.
                if (depth >= kMaxIncludeDepth) {
                    LogWarning("%s: the include of ^1%s^7 is nested more than %d deep; it is not read",
                               source, file, kMaxIncludeDepth);
                    return;
                }
                // The same budget is passed on while the depth grows by one, so breadth and
                // nesting are limited separately.
                if (CheckDataPath(file, source, "included file")) ParseFileAt(file, depth + 1, budget);
            });
        } else if (XmlNameIs(element, "Race")) {
            // The race is added before its attributes are read, so a Race tag without a name still
            // becomes the race that the following tags fill in.
            RaceDefinition& race = races.emplace_back();
            each([&](const char* key, const char* value) {
                if (XmlNameIs(key, "Name"))
                    race.name = XmlValue(value);
                else if (XmlNameIs(key, "Hidden"))
                    race.hidden = XmlBool(value);
                else if (XmlNameIs(key, "Ghost"))
                    race.ghost = XmlBool(value);
                else if (XmlNameIs(key, "Popup"))
                    race.popupMenu = XmlValue(value);
            });
        } else if (XmlNameIs(element, "Script")) {
            if (RaceDefinition* race = lastRace())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Name")) {
                        const WString script = XmlValue(value);
                        // A refused path leaves the script as it was; the other attributes of the
                        // tag still apply.
                        if (CheckDataPath(script, source, "script")) race->script = script;
                    } else if (XmlNameIs(key, "LapCount")) {
                        race->lapCount = XmlInt(value);
                    }
                });
        } else if (XmlNameIs(element, "Display")) {
            if (RaceDefinition* race = lastRace())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Panel"))
                        race->panelMenu = XmlValue(value);
                    else if (XmlNameIs(key, "GhostPanel"))
                        race->ghostPanelMenu = XmlValue(value);
                    else if (XmlNameIs(key, "Name"))
                        race->nameText = XmlInt(value);
                    else if (XmlNameIs(key, "Type"))
                        race->typeText = XmlInt(value);
                    else if (XmlNameIs(key, "Description"))
                        race->descriptionText = XmlInt(value);
                    else if (XmlNameIs(key, "Text"))
                        race->furtherText = XmlInt(value);
                    else if (XmlNameIs(key, "WonText"))
                        race->wonText = XmlInt(value);
                });
        } else if (XmlNameIs(element, "AI")) {
            if (RaceDefinition* race = lastRace()) {
                // Every AI tag adds an opponent, and attributes that are absent keep the defaults
                // of AIOpponent.
                AIOpponent& ai = race->opponents.emplace_back();
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Name"))
                        ai.nameText = XmlInt(value);
                    else if (XmlNameIs(key, "Car"))
                        ai.car = XmlValue(value);
                    else if (XmlNameIs(key, "Skin"))
                        ai.skin = XmlInt(value);
                    else if (XmlNameIs(key, "Tuning0"))
                        ai.tuning0 = XmlFloat(value);
                    else if (XmlNameIs(key, "Tuning1"))
                        ai.tuning1 = XmlFloat(value);
                    else if (XmlNameIs(key, "Skill"))
                        ai.skill = XmlFloat(value);
                    else if (XmlNameIs(key, "Image"))
                        ai.image = XmlValue(value);
                });
            }
        } else if (XmlNameIs(element, "Results")) {
            if (RaceDefinition* race = lastRace())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Win"))
                        race->winReward = XmlInt(value);
                    else if (XmlNameIs(key, "Lose"))
                        race->loseReward = XmlInt(value);
                });
        } else if (XmlNameIs(element, "UnlockCount")) {
            if (RaceDefinition* race = lastRace())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Min")) {
                        race->unlockCountMin = XmlInt(value);
                    } else if (XmlNameIs(key, "Max")) {
                        race->unlockCountMax = XmlInt(value);
                    } else if (XmlNameIs(key, "MinMax")) {
                        // Shorthand for a fixed number: MinMax="2" sets both ends to 2. Attributes
                        // apply in the order written, so a Max after it still changes the upper
                        // end.
                        race->unlockCountMin = XmlInt(value);
                        race->unlockCountMax = race->unlockCountMin;
                    }
                });
        } else if (XmlNameIs(element, "UnlockCar")) {
            if (RaceDefinition* race = lastRace())
                each([&](const char* key, const char* value) {
                    // Only the name is kept; it is not checked against the known cars here.
                    if (XmlNameIs(key, "Name")) race->unlockCars.push_back(XmlValue(value));
                });
        } else if (XmlNameIs(element, "Unlock")) {
            if (RaceDefinition* race = lastRace()) {
                // The target is stored by name, not as a pointer, because it may be defined later
                // in the file. CheckRaces reports names that match no race.
                RaceUnlock& unlock = race->unlocks.emplace_back();
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Race"))
                        unlock.race = XmlValue(value);
                    else if (XmlNameIs(key, "Chance"))
                        unlock.chance = XmlFloat(value);
                    else if (XmlNameIs(key, "Choice"))
                        unlock.choices.push_back(XmlValue(value));
                });
            }
        } else if (XmlNameIs(element, "AvailableRace") || XmlNameIs(element, "AvailableGhostRace") ||
                   XmlNameIs(element, "AvailableMPRace")) {
            // The three offer tags differ only in the list they fill, so the list is chosen here
            // and the rest is shared.
            RaceProgressList& list = XmlNameIs(element, "AvailableRace")        ? availableRaces
                                     : XmlNameIs(element, "AvailableGhostRace") ? ghostRaces
                                                                                : mpRaces;
            each([&](const char* key, const char* value) {
                if (!XmlNameIs(key, "Name")) return;
                RaceProgress entry;
                // Resolved immediately, so the race must already be defined. An unknown name still
                // adds an entry, one that points at the shared "Invalid" race.
                entry.race = FindRace(XmlValue(value));
                list.push_back(std::move(entry));
            });
        } else if (XmlNameIs(element, "AvailableCar")) {
            each([&](const char* key, const char* value) {
                // An unknown name adds a null pointer, so code that walks availableCars must test
                // each entry.
                if (XmlNameIs(key, "Name")) availableCars.push_back(FindCar(XmlValue(value)));
            });
        } else if (XmlNameIs(element, "AvailableMoney")) {
            each([&](const char* key, const char* value) {
                if (XmlNameIs(key, "Value")) money = XmlInt(value);
            });
        } else if (XmlNameIs(element, "ActiveAvailableCar")) {
            each([&](const char* key, const char* value) {
                // An unknown name leaves the shop without a car, as FindCar returns null.
                if (XmlNameIs(key, "Name")) shopCar = FindCar(XmlValue(value));
            });
        } else if (XmlNameIs(element, "Car")) {
            // Type, Price, Repair, Engine, Transmission and Nitro tags after this one apply to
            // this car until the next Car tag.
            CarDefinition& car = cars.emplace_back();
            each([&](const char* key, const char* value) {
                if (XmlNameIs(key, "Name")) car.name = XmlValue(value);
            });
        } else if (XmlNameIs(element, "Type")) {
            if (CarDefinition* car = lastCar())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Name")) car->types.push_back(XmlValue(value));
                });
        } else if (XmlNameIs(element, "Price")) {
            if (CarDefinition* car = lastCar())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Buy"))
                        car->buyPrice = XmlFloat(value);
                    else if (XmlNameIs(key, "Sell"))
                        car->sellPrice = XmlFloat(value);
                });
        } else if (XmlNameIs(element, "Repair")) {
            if (CarDefinition* car = lastCar())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Cost"))
                        car->repairCost = XmlFloat(value);
                    else if (XmlNameIs(key, "ValuePerc"))
                        car->repairValuePercent = XmlFloat(value);
                    else if (XmlNameIs(key, "Default"))
                        car->repairDefault = XmlFloat(value);
                });
        } else if (XmlNameIs(element, "Transmission") || XmlNameIs(element, "Engine")) {
            if (CarDefinition* car = lastCar()) {
                const bool engine = XmlNameIs(element, "Engine");
                // Each tag appends one level, so the order in the file is the order of the levels.
                // Engines and gearboxes use the same record but keep separate lists.
                UpgradeLevel& level = (engine ? car->engineLevels : car->transmissionLevels).emplace_back();
                // The factor has a different attribute name for each part: TorqueScale counts only
                // on Engine and TransmissionEff only on Transmission; the wrong one is ignored.
                const char* factorName = engine ? "TorqueScale" : "TransmissionEff";
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Cost"))
                        level.cost = XmlFloat(value);
                    else if (XmlNameIs(key, "ValuePerc"))
                        level.valuePercent = XmlFloat(value);
                    else if (XmlNameIs(key, factorName))
                        level.factor = XmlFloat(value);
                });
            }
        } else if (XmlNameIs(element, "Nitro")) {
            if (CarDefinition* car = lastCar())
                each([&](const char* key, const char* value) {
                    if (XmlNameIs(key, "Cost"))
                        car->nitroCost = XmlFloat(value);
                    else if (XmlNameIs(key, "ValuePerc"))
                        car->nitroValuePercent = XmlFloat(value);
                    else if (XmlNameIs(key, "Max"))
                        car->nitroMax = XmlFloat(value);
                    else if (XmlNameIs(key, "Default"))
                        car->nitroDefault = XmlFloat(value);
                });
        }
    };
    std::string error;
    // An error is only logged; what the tags handled so far have stored is not taken back.
    if (!ParseXmlStartTags(text, onStart, &error)) LogWarning("%s contains errors", source);
}

// ---- lookups ----------------------------------------------------------------------------------

const RaceDefinition& CareerData::InvalidRace() {
    // One object for the whole run, so pointers to it outlive any career, and two unknown names
    // give the same pointer.
    static const RaceDefinition invalid = [] {
        RaceDefinition r;
        r.name = u"Invalid";
        return r;
    }();
    return invalid;
}

const RaceDefinition* CareerData::FindRace(WStringView name) const {
    // The comparison ignores case, and the first match wins when races share a name, which is why
    // CheckRaces reports duplicates.
    for (const RaceDefinition& race : races)
        if (WideEqualsNoCase(race.EffectiveName(), name)) return &race;
    return &InvalidRace();
}

const CarDefinition* CareerData::FindCar(WStringView name) const {
    for (const CarDefinition& car : cars)
        if (WideEqualsNoCase(car.name, name)) return &car;
    // Unlike FindRace this gives null, so callers must test the result.
    return nullptr;
}

RaceProgress& CareerData::FindIn(RaceProgressList& list, RaceProgress& empty, WStringView name) {
    for (RaceProgress& entry : list)
        if (entry.race && WideEqualsNoCase(entry.race->EffectiveName(), name)) return entry;
    // The empty entry is handed out to callers that may write to it; it stays empty of a race.
    empty = RaceProgress();
    // The same object is returned for every miss in a list, so a new miss also wipes whatever a
    // caller wrote through an earlier reference.
    return empty;
}

RaceProgress& CareerData::FindProgress(WStringView name, const TextNode& arguments) {
    // MP takes precedence when both arguments are set; with neither set the career list is
    // searched.
    if (arguments.Find(u"MP").GetInt(0) != 0) return FindMPRace(name);
    if (arguments.Find(u"Ghost").GetInt(0) != 0) return FindGhostRace(name);
    return FindAvailableRace(name);
}

RaceProgress& CareerData::FindAvailableRace(WStringView name) {
    // Each list has its own empty entry, so a miss in one does not reset the entry handed out for
    // another.
    return FindIn(availableRaces, emptyAvailable_, name);
}

RaceProgress& CareerData::FindGhostRace(WStringView name) {
    return FindIn(ghostRaces, emptyGhost_, name);
}

RaceProgress& CareerData::FindMPRace(WStringView name) {
    return FindIn(mpRaces, emptyMP_, name);
}

int32_t CareerData::FindRaceIndex(const RaceDefinition* race) const {
    // Compares addresses, not names, so the pointer must come from this career's FindRace or from
    // an entry of its lists.
    for (size_t i = 0; i < availableRaces.size(); ++i)
        if (availableRaces[i].race == race) return static_cast<int32_t>(i);
    return -1;
}

bool CareerData::AddRace(WStringView name) {
    const RaceDefinition* race = FindRace(name);
    // A race already on offer is not added twice, and the selection then stays as it is.
    if (FindRaceIndex(race) >= 0) return false;
    RaceProgress entry;
    entry.race = race;
    availableRaces.push_back(std::move(entry));
    // The new race becomes the selected one, under the spelling the caller gave; the lookups
    // ignore case, so it is still found.
    selectedRaceName.assign(name);
    return true;
}

// ---- the active car -------------------------------------------------------------------------

OwnedCar* CareerData::ActiveCar() {
    // With three owned cars the valid indexes are 0 to 2. An entry without a car definition also
    // counts as no active car, so a non-null result has a usable car pointer.
    if (activeCarIndex < 0 || activeCarIndex >= static_cast<int32_t>(ownedCars.size())) return nullptr;
    OwnedCar& car = ownedCars[static_cast<size_t>(activeCarIndex)];
    return car.car ? &car : nullptr;
}

const OwnedCar* CareerData::ActiveCar() const {
    // Casting const away is acceptable because the other overload only reads.
    return const_cast<CareerData*>(this)->ActiveCar();
}

CarSetup& CareerData::ActiveCarSetup() {
    OwnedCar* car = ActiveCar();
    // Callers always get a setup they can write to. Without an active car the changes go to the
    // shared fallback and remain there for the next caller.
    return car ? car->setup : fallbackSetup_;
}

WString CareerData::ActiveCarModel() const {
    const OwnedCar* car = ActiveCar();
    return car ? car->Model() : WString();
}

// ---- the current career -----------------------------------------------------------------------

CareerData* CurrentCareer() {
    // Null before the first ReloadCareer, after DestroyCurrentCareer, and while a new career is
    // being constructed.
    return CurrentCareerSlot().get();
}

CareerData& ReloadCareer(WStringView profilePath, const std::string& baseFolder) {
    std::unique_ptr<CareerData>& slot = CurrentCareerSlot();
    // The old career goes before the new one is built, so the two never exist together. Pointers
    // taken from it become invalid here, and the arguments must not refer to strings it owns.
    slot.reset();
    // A failed save of the previous career must not be reported against the new one.
    LastSaveSlot() = ProfileSaveOutcome::kSaved;
    slot = std::make_unique<CareerData>(profilePath, baseFolder);
    return *slot;
}

void DestroyCurrentCareer() {
    // Leaves the outcome of the last save in place, so it can still be asked for afterwards.
    CurrentCareerSlot().reset();
}

ProfileSaveOutcome LastProfileSave() {
    return LastSaveSlot();
}

void NoteProfileSave(ProfileSaveOutcome outcome) {
    LastSaveSlot() = outcome;
}

bool SaveCareerProfile() {
    CareerData* career = CurrentCareer();
    // False covers both no career and a failed save; a caller that must tell them apart checks
    // CurrentCareer first.
    return career && career->Save();
}

}  // namespace zr
