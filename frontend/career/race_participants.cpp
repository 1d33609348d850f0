/*
 * Builds the driver list a race starts with, keeping each record's slot equal to its index when
 * opponents or a ghost join the player. The career list makes its own player through
 * CareerPlayerParticipant, while the ghost list takes a finished player record by value and
 * adjusts that copy.
 */
#include "frontend/career/race_participants.h"

#include "actors/drivers/ghost_recording.h"
#include "core/base/language.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"

namespace zr {

ParticipantRecord CareerPlayerParticipant(CareerData& career) {
    ParticipantRecord player;
    player.name = career.playerName;
    player.slot = 0;
    player.computerDriven = 0;
    // An empty model leaves carName at the record's default.
    const WString model = career.ActiveCarModel();
    if (!model.empty()) player.carName = model;
    player.carSetup = career.ActiveCarSetup();
    // The gearbox is the player's choice on the controls page, for every car they drive.
    player.carSetup.manualGears = ConfigStore().Find(u"ManualGear").GetInt(0) != 0 ? 1 : 0;
    return player;
}

std::vector<ParticipantRecord> CareerRaceParticipants(CareerData& career, const RaceDefinition& race,
                                                      Language& language) {
    std::vector<ParticipantRecord> list;
    list.push_back(CareerPlayerParticipant(career));

    for (size_t i = 0; i < race.opponents.size(); ++i) {
        const AIOpponent& ai = race.opponents[i];
        ParticipantRecord& p = list.emplace_back();
        p.name = language.GetText(ai.nameText);
        p.computerDriven = 1;
        p.slot = static_cast<int32_t>(i) + 1;
        // A difficulty of 2 and a skill of 0.5 give 1.0.
        p.SetExtraFloat(static_cast<float>(career.difficulty) * ai.skill);
        p.carName = ai.car;
        // The default setup goes in first, as assigning it later would wipe the skin and tunings.
        p.carSetup = CarSetup(false);
        p.carSetup.skin = ai.skin;
        p.carSetup.gearTuning = ai.tuning0;
        p.carSetup.suspensionTuning = ai.tuning1;
    }
    return list;
}

std::vector<ParticipantRecord> GhostRaceParticipants(ParticipantRecord player, std::shared_ptr<GhostRecording> ghost,
                                                     Language& language) {
    std::vector<ParticipantRecord> list;
    // A ghost race is raced in a sound car with a full tank.
    player.carSetup.condition = 1.0f;
    player.carSetup.nitroAmount = 1.0f;
    if (!ghost) {
        list.push_back(std::move(player));
        return list;
    }

    // The slot is forced to 0 or 1 before it is used: a recorded 7 would otherwise put the player
    // in slot -6 and the insert below past the list's end.
    int32_t ghostSlot = ghost->participantId;
    if (ghostSlot != 0 && ghostSlot != 1) {
        LogMessage("The ghost of %s was recorded in slot %d; it races in slot 1", ghost->driverName, ghostSlot);
        ghostSlot = 1;
    }
    player.slot = 1 - ghostSlot;
    list.push_back(std::move(player));

    ParticipantRecord g;
    // The player record has been moved into the list, so its name is read from there.
    g.name = WideEqualsNoCase(ghost->driverName, list.back().name) ? language.GetText(kOwnGhostNameText)
                                                                    : ghost->driverName;
    g.slot = ghostSlot;
    g.computerDriven = 0;
    g.carName = ghost->carName;
    g.carSetup = ghost->carSetup;
    // Moved last, because the lines above still read through the pointer.
    g.ghost = std::move(ghost);
    // The list holds just the player here, so slot 0 puts the ghost before them and slot 1 after.
    list.insert(list.begin() + ghostSlot, std::move(g));
    return list;
}

}  // namespace zr
