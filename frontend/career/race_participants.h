// The drivers of a career race: the player in the active car, then the race's computer opponents.
#pragma once

#include <vector>

#include "frontend/career/career_data.h"
#include "game/session/session_records.h"

namespace zr {

class Language;

// The participant list a career race (kind 0) starts with. The player (slot 0) drives the model of
// the active car with its setup ("Random" without an active car, so the mission picks one). Each
// opponent i follows in slot i + 1, computer-driven, named by its language text, with the default
// setup in its skin and tunings and extra = difficulty x skill (a float).
std::vector<ParticipantRecord> CareerRaceParticipants(CareerData& career, const RaceDefinition& race,
                                                      Language& language);

}  // namespace zr
