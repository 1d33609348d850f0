// Fuzz target of the career files' reader (Cars.XML, Races.XML, Available.XML): any text is read
// into a career, whose races then each record a won race (lookups, unlocks and the random draw over
// whatever the text defined). Nothing is mounted, so includes name files nobody has, and the career
// has no profile path, so nothing is written.
//
// Seeds: data/Scripts/*.XML.
#include <cstddef>
#include <cstdint>
#include <string>

#include "frontend/career/career_data.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::CareerData career(u"");
    career.ParseText(std::string(reinterpret_cast<const char*>(data), size), u"Fuzz.XML");
    for (const zr::RaceDefinition& race : career.races)
        career.AddRace(race.EffectiveName());
    // The list grows while outcomes unlock races: walk it by index.
    for (size_t i = 0; i < career.availableRaces.size() && i < 64; ++i) {
        zr::RaceProgress& entry = career.availableRaces[i];
        career.NoteRaceStart(entry, zr::kCareerRace);
        career.RecordOutcome(entry, zr::RaceResult(), (i & 1) == 0);
        career.AnswerChallenge(true);
    }
    return 0;
}
