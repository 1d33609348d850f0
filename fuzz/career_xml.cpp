// Fuzz target of the career files' reader (Cars.XML, Races.XML, Available.XML): the input is up to
// eight files "0" .. "7" separated by NUL bytes (so File elements include one another); "0" is read
// into a career, whose races then each record a won race (lookups, unlocks and the random draw over
// whatever the text defined). The career has no profile path, so nothing is written.
//
// Seeds: data/Scripts/*.XML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/career/career_data.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles();
    const std::vector<std::string> parts = zr::fuzz::SplitParts(data, size);
    for (size_t i = 0; i < parts.size(); ++i)
        files.Add(zr::WidenString(std::to_string(i)), parts[i]);
    zr::CareerData career(u"");
    career.ParseFile(u"0");
    for (const zr::RaceDefinition& race : career.races)
        career.AddRace(race.EffectiveName());
    // The list grows while outcomes unlock races: walk it by index.
    for (size_t i = 0; i < career.availableRaces.size() && i < 64; ++i) {
        zr::RaceProgress& entry = career.availableRaces[i];
        career.NoteRaceStart(entry, zr::kCareerRace);
        zr::RaceOutcome outcome;
        outcome.won = (i & 1) == 0;
        career.RecordOutcome(entry, outcome);
        career.AnswerChallenge(true);
    }
    return 0;
}
