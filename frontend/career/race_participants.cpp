#include "frontend/career/race_participants.h"

#include "core/base/language.h"

namespace zr {

std::vector<ParticipantRecord> CareerRaceParticipants(CareerData& career, const RaceDefinition& race,
                                                      Language& language) {
    std::vector<ParticipantRecord> list;
    ParticipantRecord& player = list.emplace_back();
    player.name = career.playerName;
    player.slot = 0;
    player.computerDriven = 0;
    const WString model = career.ActiveCarModel();
    if (!model.empty()) player.carName = model;
    player.carSetup = career.ActiveCarSetup();

    for (size_t i = 0; i < race.opponents.size(); ++i) {
        const AIOpponent& ai = race.opponents[i];
        ParticipantRecord& p = list.emplace_back();
        p.name = language.GetText(ai.nameText);
        p.computerDriven = 1;
        p.slot = static_cast<int32_t>(i) + 1;
        p.SetExtraFloat(static_cast<float>(career.difficulty) * ai.skill);
        p.carName = ai.car;
        p.carSetup = CarSetup(false);
        p.carSetup.skin = ai.skin;
        p.carSetup.gearTuning = ai.tuning0;
        p.carSetup.suspensionTuning = ai.tuning1;
    }
    return list;
}

}  // namespace zr
