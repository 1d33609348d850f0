// A game session for the menus' tests: records what the race start asks of it.
#pragma once

#include <vector>

#include "core/engine/session_commands.h"
#include "game/session/session_records.h"

namespace zr::test {

// The game session as the race start uses it: the HUD prefix, the mission, the drivers and the
// settings of each start.
class RecordingLauncher : public SessionLauncher {
public:
    void StopReplay() override {}
    void StartScriptGame(const WString&, int32_t) override {}
    // The console's game with its own drivers: a race must never come this way.
    void CreateSinglePlayerGame(const WString& f) override { starts.push_back(u"CREATESPGAME " + f); }
    void CreateMultiplayerGame(const WString&) override {}
    void JoinMultiplayerGame(const WString&) override {}
    void StartReplay(const WString&) override {}
    void SetHudPrefix(const WString& p) override { prefix = p; }
    void StartRaceGame(const WString& f, std::vector<ParticipantRecord>&& list,
                       const RaceGameSettings& s) override {
        starts.push_back(prefix + u" " + f);
        participants = std::move(list);
        settings = s;
    }
    WString prefix;
    std::vector<WString> starts;
    std::vector<ParticipantRecord> participants;
    RaceGameSettings settings;
};

}  // namespace zr::test
