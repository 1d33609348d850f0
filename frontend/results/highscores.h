// The highscore page's two tables of best times (whole races and laps) kept by a highscore server,
// and the row of the player's own result.
//
// zrTrackScores is a menu function and the server's client (game id 100): each menu frame it reads
// what has arrived. Replies: "AS_OK" (accepted; nothing changes), "TS_OK <row>" and "LS_OK <row>"
// (one row of the race-time or lap-time table; the token in any case), others ignored. A row is
// "<player name> <car> <count>": the name may hold blanks, the car is between the last two blanks,
// the count is in units of 10 microseconds; a row without two blanks is ignored, and at most
// kHighscorePendingLimit rows wait in a table (the rest are logged and dropped). Building a list
// ("TrackTime" as its IntName: the race times, else the lap times) moves the waiting rows into it,
// each from "Highscores_ScoreTemplate.zrMenu" (its first three children: name, car, time); the
// player's own row (name, car and time equal to zrPlayerScore's, the time in the units the server
// was sent) is shown in its SelectedColor.
// Continue on the page sets both clear flags: the next build starts the list afresh.
//
// zrPlayerScore fills the list's second row from "Highscores_PlayerScoreTemplate.zrMenu": name, car,
// race time and best lap.
//
// At a single-player race's end (RecordRaceHighscore) the player's result is taken and the server
// (HighscoreHost, "host[:port]", https checked against QLS_CAFile; empty: nothing is sent) gets
// "/Game_SubmitScore.php" with the track (the mission's name), name, car, race time and best lap in
// 10-microsecond units, or "/Game_GetScores.php" when the player did not finish.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "net/master_server_client.h"

namespace zr {

class GameMLP;
struct RaceEndReport;

constexpr int32_t kHighscoreGameId = 100;
constexpr size_t kHighscorePendingLimit = 100;

struct HighscoreRow {
    WString player;
    WString car;
    WString timeText;
    float time = 0.0f;
    int32_t units = 0;  // the time as the server sent it (10-microsecond units)
};

// A reply row's payload (8-bit text); false (nothing set) without two blanks.
bool ParseHighscoreRow(const uint8_t* payload, int32_t length, HighscoreRow* row);

class zrTrackScores : public Entity, public MasterServerClient {
    ZR_ENTITY_ROOT_CLASS(zrTrackScores)
public:
    zrTrackScores();
    void Update(void* payload, int32_t size);
    void BuildRows(void* payload, int32_t size);
    void SelectionChanged(void* payload, int32_t size) {}
    void OnReply(WStringView token, const uint8_t* payload, int32_t length) override;

    // Sends the request of a race's end to HighscoreHost (https); false when none is set.
    bool RequestScores(WStringView script, WStringView body);

    std::vector<HighscoreRow> pendingTrack;
    std::vector<HighscoreRow> pendingLap;
    bool clearTrack = false;
    bool clearLap = false;
};

class zrPlayerScore : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerScore)
public:
    zrPlayerScore();
    void BuildPlayerRow(void* payload, int32_t size);

    WString name;
    WString car;
    float trackTime = 0.0f;
    float lapTime = 0.0f;
};

// Makes and registers zrTrackScores and zrPlayerScore (once; InitResultsMenus).
void InitHighscoreMenus();
// The instances (made on first use).
zrTrackScores& TrackScores();
zrPlayerScore& PlayerScore();
// Continue: the next build of either list starts it afresh.
void ClearHighscoreTables();
// A race's end: the player's result becomes zrPlayerScore's and goes to the server (see above).
void RecordRaceHighscore(GameMLP* game, const RaceEndReport& report);

}  // namespace zr
