// The player profile file (".QNS"): a "ZR2" file of kind 65, version 1.
//
//   0   "ZR2"
//   3   int32 kind (65; not checked on reading)
//   7   int32 version (1)
//   11  int32 difficulty
//   15  wide string player name (int32 count, then the UTF-16 units)
//   then int32 active car index, int32 money;
//   int32 owned cars, each: 8-bit car name, int32 type index, 116-byte car setup;
//   int32 available cars, each: 8-bit car name;
//   int32 available races, each: 8-bit race name, int32 starts, int32 wins, float best total
//     time, float best lap time, 8-bit ghost name, float ghost total time, float ghost lap time;
//   8-bit selected race name, int32 race list scroll, 8-bit shop car name, int32 shop list
//   scroll, 8-bit stored text, int32 player car list scroll. Nothing follows.
//
// A race is stored under its effective name, so that a race without a name of its own is found
// again by its script.
#include <algorithm>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "frontend/career/career_data.h"

namespace zr {

namespace {

constexpr int32_t kProfileKind = 65;
constexpr int32_t kProfileVersion = 1;
constexpr int32_t kMinimumSize = 10;
// The fewest bytes one record of each list takes (counts bound by the bytes left).
constexpr int32_t kOwnedCarBytes = 4 + 4 + CarSetup::kWireSize;
constexpr int32_t kAvailableCarBytes = 4;
constexpr int32_t kRaceBytes = 4 + 4 + 4 + 4 + 4 + 4 + 4 + 4;

struct StoredOwnedCar {
    WString name;
    int32_t typeIndex = 0;
    CarSetup setup;
};

struct StoredRace {
    WString name;
    int32_t starts = 0;
    int32_t wins = 0;
    float bestTotalTime = 0.0f;
    float bestLapTime = 0.0f;
    WString ghostName;
    float ghostTotalTime = 0.0f;
    float ghostLapTime = 0.0f;
};

// The file's contents before any of it reaches the career.
struct StoredProfile {
    int32_t difficulty = 0;
    WString playerName;
    int32_t activeCarIndex = 0;
    int32_t money = 0;
    std::vector<StoredOwnedCar> ownedCars;
    std::vector<WString> availableCars;
    std::vector<StoredRace> races;
    WString selectedRaceName;
    int32_t raceListScroll = 0;
    WString shopCarName;
    int32_t shopListScroll = 0;
    WString storedText;
    int32_t playerCarListScroll = 0;
};

// Reads the whole file; the reason of a refusal otherwise.
const char* ReadStoredProfile(Stream& s, StoredProfile* p) {
    if (!s.IsOpen()) return "it cannot be read";
    if (s.GetSize() < kMinimumSize) return "it is too short";
    s.Seek(0, Stream::kFromStart);
    if (!s.ReadZr2Magic()) return "it is not a profile file";
    s.ReadInt();  // the kind: any
    if (s.ReadInt() != kProfileVersion) return "its version is not 1";
    p->difficulty = s.ReadInt();
    s.ReadWideString(p->playerName);
    p->activeCarIndex = s.ReadInt();
    p->money = s.ReadInt();

    const int32_t ownedCount = s.ReadCount(kOwnedCarBytes);
    p->ownedCars.resize(static_cast<size_t>(ownedCount));
    for (StoredOwnedCar& car : p->ownedCars) {
        car.name = s.ReadString();
        car.typeIndex = s.ReadInt();
        uint8_t bytes[CarSetup::kWireSize];
        s.ReadExact(bytes, CarSetup::kWireSize);
        if (s.Failed()) break;
        CarSetup::Decode(bytes, &car.setup, s.GetName());
    }

    const int32_t carCount = s.ReadCount(kAvailableCarBytes);
    p->availableCars.resize(static_cast<size_t>(carCount));
    for (WString& name : p->availableCars)
        name = s.ReadString();

    const int32_t raceCount = s.ReadCount(kRaceBytes);
    p->races.resize(static_cast<size_t>(raceCount));
    for (StoredRace& race : p->races) {
        race.name = s.ReadString();
        race.starts = s.ReadInt();
        race.wins = s.ReadInt();
        race.bestTotalTime = s.ReadFloat();
        race.bestLapTime = s.ReadFloat();
        race.ghostName = s.ReadString();
        race.ghostTotalTime = s.ReadFloat();
        race.ghostLapTime = s.ReadFloat();
    }

    p->selectedRaceName = s.ReadString();
    p->raceListScroll = s.ReadInt();
    p->shopCarName = s.ReadString();
    p->shopListScroll = s.ReadInt();
    p->storedText = s.ReadString();
    p->playerCarListScroll = s.ReadInt();
    if (s.Failed()) return "it is truncated or damaged";
    if (s.Remaining() > 0) return "it holds data after its end";
    return nullptr;
}

}  // namespace

void CareerData::WriteProfile(OutputFile& f) const {
    f.Write("ZR2", 3);
    f.WriteInt(kProfileKind);
    f.WriteInt(kProfileVersion);
    f.WriteInt(difficulty);
    f.WriteStringWide(playerName);
    f.WriteInt(activeCarIndex);
    f.WriteInt(money);

    // A record without definition has no name to be stored under; none is kept.
    std::vector<const OwnedCar*> owned;
    for (const OwnedCar& car : ownedCars)
        if (car.car) owned.push_back(&car);
    f.WriteInt(static_cast<int32_t>(owned.size()));
    for (const OwnedCar* car : owned) {
        f.WriteString8(car->car->name);
        f.WriteInt(car->typeIndex);
        uint8_t bytes[CarSetup::kWireSize];
        car->setup.Encode(bytes);
        f.Write(bytes, CarSetup::kWireSize);
    }

    std::vector<const CarDefinition*> offered;
    for (const CarDefinition* car : availableCars)
        if (car) offered.push_back(car);
    f.WriteInt(static_cast<int32_t>(offered.size()));
    for (const CarDefinition* car : offered)
        f.WriteString8(car->name);

    f.WriteInt(static_cast<int32_t>(availableRaces.size()));
    for (const RaceProgress& entry : availableRaces) {
        f.WriteString8(entry.race ? entry.race->EffectiveName() : WStringView());
        f.WriteInt(entry.starts);
        f.WriteInt(entry.wins);
        f.WriteFloat(entry.bestTotalTime);
        f.WriteFloat(entry.bestLapTime);
        f.WriteString8(entry.ghostName);
        f.WriteFloat(entry.ghostTotalTime);
        f.WriteFloat(entry.ghostLapTime);
    }

    f.WriteString8(selectedRaceName);
    f.WriteInt(raceListScroll);
    f.WriteString8(shopCar ? WStringView(shopCar->name) : WStringView());
    f.WriteInt(shopListScroll);
    f.WriteString8(storedText);
    f.WriteInt(playerCarListScroll);
}

bool CareerData::Save() const {
    if (profileRefused_) {
        LogMessage("Profile: ^1%s^7 is damaged and kept as it is; the career is not saved over it",
                   profilePath_);
        NoteProfileSave(ProfileSaveOutcome::kKeptDamaged);
        return false;
    }
    if (profilePath_.empty()) {
        LogMessage("Profile: the career has no profile file; nothing is saved");
        return false;
    }
    AtomicOutputFile file(profilePath_, baseFolder_);
    WriteProfile(file);
    if (!file.Commit()) {
        LogMessage("Profile: ^1%s^7 could not be saved", profilePath_);
        NoteProfileSave(ProfileSaveOutcome::kNotWritten);
        return false;
    }
    NoteProfileSave(ProfileSaveOutcome::kSaved);
    return true;
}

bool CareerData::Load() {
    DiskFileStream stream(profilePath_, baseFolder_);
    return LoadFrom(stream);
}

bool CareerData::LoadFrom(Stream& stream) {
    StoredProfile p;
    if (const char* reason = ReadStoredProfile(stream, &p)) {
        LogMessage("Profile is invalid: ^1%s^7 is refused because %s; the file is kept as it is",
                   stream.GetName(), reason);
        profileRefused_ = true;
        return false;
    }
    const WString& source = stream.GetName();

    difficulty = p.difficulty;
    playerName = p.playerName;
    money = p.money;

    // Cars without a definition are dropped; the active index follows the cars kept.
    ownedCars.clear();
    int32_t activeIndex = p.activeCarIndex;
    for (size_t i = 0; i < p.ownedCars.size(); ++i) {
        const StoredOwnedCar& stored = p.ownedCars[i];
        OwnedCar car;
        car.car = FindCar(stored.name);
        if (!car.car) {
            LogMessage("Profile %s: the owned car ^1%s^7 has no definition and is dropped", source,
                       stored.name);
            if (static_cast<int32_t>(i) < p.activeCarIndex) --activeIndex;
            continue;
        }
        car.typeIndex = stored.typeIndex;
        if (car.typeIndex < 0 || car.typeIndex >= static_cast<int32_t>(car.car->types.size())) {
            LogMessage("Profile %s: the car ^1%s^7 has no model %d; its first model is used", source,
                       stored.name, stored.typeIndex);
            car.typeIndex = 0;
        }
        car.setup = stored.setup;
        ownedCars.push_back(car);
    }
    const int32_t ownedCount = static_cast<int32_t>(ownedCars.size());
    activeCarIndex = std::clamp(activeIndex, 0, ownedCount > 0 ? ownedCount - 1 : 0);
    if (activeCarIndex != p.activeCarIndex)
        LogMessage("Profile %s: the active car %d is not among the owned cars; car %d is active", source,
                   p.activeCarIndex, activeCarIndex);

    availableCars.clear();
    for (const WString& name : p.availableCars) {
        if (const CarDefinition* car = FindCar(name))
            availableCars.push_back(car);
        else
            LogMessage("Profile %s: the car ^1%s^7 on offer has no definition and is dropped", source, name);
    }

    availableRaces.clear();
    for (const StoredRace& stored : p.races) {
        RaceProgress& entry = availableRaces.emplace_back();
        entry.race = FindRace(stored.name);
        entry.kind = kCareerRace;
        entry.starts = stored.starts;
        entry.wins = stored.wins;
        entry.bestTotalTime = stored.bestTotalTime;
        entry.bestLapTime = stored.bestLapTime;
        entry.ghostName = stored.ghostName;
        entry.ghostTotalTime = stored.ghostTotalTime;
        entry.ghostLapTime = stored.ghostLapTime;
    }

    selectedRaceName = p.selectedRaceName;
    raceListScroll = p.raceListScroll;
    shopCar = FindCar(p.shopCarName);
    if (!shopCar && !p.shopCarName.empty())
        LogMessage("Profile %s: the shop car ^1%s^7 has no definition", source, p.shopCarName);
    shopListScroll = p.shopListScroll;
    storedText = p.storedText;
    playerCarListScroll = p.playerCarListScroll;
    return true;
}

}  // namespace zr
