// The drivers of a career race: the player in the active car, then the race's computer opponents;
// or, in a ghost race, the player and the recorded ghost.
#pragma once

#include <memory>
#include <vector>

#include "frontend/career/career_data.h"
#include "game/session/session_records.h"

namespace zr {

class GhostRecording;
class Language;

// The language text a ghost is shown with when it was recorded under the player's own name.
constexpr int32_t kOwnGhostNameText = 80031;

// The player's participant: the career's player name, human-driven, slot 0, the model of the
// active car with its setup ("Random" and the active setup without an active car, so the mission
// picks one).
ParticipantRecord CareerPlayerParticipant(CareerData& career);

// The participant list a career race (kind 0) starts with. The player (slot 0) drives the model of
// the active car with its setup. Each opponent i follows in slot i + 1, computer-driven, named by
// its language text, with the default setup in its skin and tunings and extra = difficulty x skill
// (a float).
std::vector<ParticipantRecord> CareerRaceParticipants(CareerData& career, const RaceDefinition& race,
                                                      Language& language);

// The participant list a ghost race (kind 1) starts with: the player's participant (the career's,
// or an online ride's) with its setup repaired and refuelled (condition and nitro 1.0). With a ghost
// (a loaded recording), the player takes slot 1 - the ghost's slot and the ghost is placed at its
// slot in the list, human-driven, named by its recorded driver (language text 80031 when that is
// the player's own name, ignoring case), in its recorded car and setup and driven by the recording.
// A recording whose slot is neither 0 nor 1 races in slot 1 (logged). Without a ghost the player
// races alone in slot 0.
std::vector<ParticipantRecord> GhostRaceParticipants(ParticipantRecord player, std::shared_ptr<GhostRecording> ghost,
                                                     Language& language);

}  // namespace zr
