// Fuzz target of the player profile reader: any bytes are read as a ".QNS" file into a career that
// knows a few cars and races. A file is taken whole or refused whole; an accepted one must leave
// the active car index inside the owned cars.
//
// Seeds: profiles the career writes itself (a fresh one, and one with races run and cars bought).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "frontend/career/career_data.h"
#include "fuzz/fuzz_support.h"

namespace {

constexpr char kDefinitions[] = R"(<Root>
  <Car Name="Swift"><Type Name="Swift"/><Type Name="SwiftGT"/></Car>
  <Car Name="Hauler"><Type Name="Hauler"/></Car>
  <Race Name="Sprint"/><Race Name="Duel"/><Race><Script Name="Scripts\Circuit.zrScript"/></Race>
</Root>)";

// The bytes of the career's profile (written in the working folder, a scratch one here).
std::vector<uint8_t> ProfileBytes(const zr::CareerData& career, const char* name) {
    {
        zr::OutputFile out(zr::WidenString(name));
        career.WriteProfile(out);
        if (!out.Close()) return {};
    }
    std::ifstream in(name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void MakeSeeds(const zr::fuzz::SeedWriter& write) {
    zr::CareerData career(u"");
    career.ParseText(kDefinitions, u"Definitions.XML");
    career.RebuildCarModelList();
    write("fresh.QNS", ProfileBytes(career, "fresh.QNS"));
    for (const zr::RaceDefinition& race : career.races)
        career.AddRace(race.EffectiveName());
    career.ownedCars = career.CarModelList();
    career.activeCarIndex = 1;
    for (size_t i = 0; i < career.availableRaces.size(); ++i) {
        zr::RaceOutcome outcome;
        outcome.won = i != 1;
        career.RecordOutcome(career.availableRaces[i], outcome);
    }
    write("played.QNS", ProfileBytes(career, "played.QNS"));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init(MakeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::CareerData career(u"");
    career.ParseText(kDefinitions, u"Definitions.XML");
    career.RebuildCarModelList();
    zr::MemoryStream stream(u"Misc\\Fuzz.QNS", std::vector<uint8_t>(data, data + size));
    if (career.LoadFrom(stream)) {
        const int32_t owned = static_cast<int32_t>(career.ownedCars.size());
        if (owned > 0 && (career.activeCarIndex < 0 || career.activeCarIndex >= owned)) std::abort();
        for (const zr::OwnedCar& car : career.ownedCars)
            if (!car.car || car.Model().empty()) std::abort();
        career.ActiveCarSetup();
    } else if (!career.ownedCars.empty() || !career.availableRaces.empty()) {
        std::abort();
    }
    return 0;
}
