// After a game: the Continue button of the results page, the choice of the page that follows
// (the replay of the game just played, the game room, or the career's own pages) and the replay
// page's functions: the participants to watch, progress and time, pause, speed, restart, retry and
// exit (which hands the outcome to the career).
//
// Main thread only (inside the menu manager's steps).
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "gui/menu/menu_functions.h"

namespace zr {

class CareerData;
struct RaceProgress;
class zrGameContext;

// The post-game choice and the replay viewer's state; they live for the whole run.
struct PostGameState {
    bool replay = true;     // Continue's "Replay": the next post-game page is the replay
    bool revenge = true;    // Continue's "Revenge": else the game room
    int32_t speedIndex = 2;  // into kReplaySpeeds
    WString selectedParticipant;
};
PostGameState& PostGame();
// Back to the start of a run (tests).
void ResetPostGame();

inline constexpr float kReplaySpeeds[5] = {0.25f, 0.5f, 1.0f, 2.0f, 3.0f};
// The language key of the first speed label (one per speed).
inline constexpr int32_t kReplaySpeedTextKey = 1100410;
// The language keys of the speed label and of the pause button's text while the replay is paused.
inline constexpr int32_t kReplayPausedTextKey = 3133;
inline constexpr int32_t kReplayPlayTextKey = 3132;

// The game the post-game functions act on; by default the running program's game root.
void SetPostGameContext(std::function<zrGameContext*()> context);
zrGameContext* PostGameContext();
// Whether a mission camera holds the view (the participant list is then disabled): by default,
// whether the game's camera was set from outside; tests may give another query (null: the game's).
void SetMissionCameraQuery(std::function<bool()> query);
// The time scale last given to the game (the replay speed's factor).
float ReplayTimeScale();

// When a game is over: the replay page (the game turns into its replay), the game room, or the
// career's outcome pages, as the last Continue chose. The game's outcome stays with the session
// (zrGameContext::GetRaceOutcome): a replay watched in between changes nothing of it.
void ShowPostGameMenu(zrGameContext* context);
// The replay page after a game of an online room: the room is left (its selected id cleared) and
// "Replay.zrMenu" opens on the game.
void ShowReplayPostGameMenu(zrGameContext* context);
// Opens the page over the running game, which keeps running under it and becomes its own replay.
void OpenPostGamePage(zrGameContext* context, WStringView page);
// The page a game goes back to after its results instead of the career (empty: the career's); the
// online screens give the page of the room kind their games were started from.
void SetPostGameReturnPage(std::function<WString(zrGameContext*)> page);
// Hands the outcome of the game to the career (BookRaceOutcome), unless the game goes back to a
// page of its own (SetPostGameReturnPage).
void HandOutcomeToCareer(zrGameContext* context);
// The entry of the career a game's outcome goes to: the selected race among the lobby's races for
// a lobby race, among the ghost races for a ghost race, else among the available races (the empty
// entry when the list lacks it).
RaceProgress& CareerEntryOfGame(CareerData& career, const zrGameContext* context, bool lobbyRace);
// The one way a game's outcome reaches the career: the session's outcome of the game is recorded on
// its entry (CareerEntryOfGame), then the pages it names open. Nothing (logged) without an entry;
// without an outcome (no racer of this program) nothing is recorded and the entry's page opens.
void BookRaceOutcome(zrGameContext* context, bool lobbyRace = false);

// The replay progress as minutes and seconds ("1:05"; negative times as 0:00).
WString ReplayTimeText(float seconds);

// Makes and registers the post-game functions, in order: zrHighscoresContinue, zrReplayView,
// zrReplayProgress, zrReplayPause, zrReplayIncSpeed, zrReplayDecSpeed, zrReplayRestart,
// zrRetryGame, zrExitReplay.
void InitPostGameMenus();

// ---- the classes --------------------------------------------------------------------------------------

#define ZR_POST_GAME_FUNCTION(Name, ...) \
    class Name : public Entity {         \
        ZR_ENTITY_ROOT_CLASS(Name)       \
    public:                              \
        Name();                          \
        __VA_ARGS__                      \
    };
#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_POST_GAME_FUNCTION(zrHighscoresContinue, ZR_OP(Continue))
ZR_POST_GAME_FUNCTION(zrReplayView, ZR_OP(IsEnabled) ZR_OP(InitSelection) ZR_OP(BuildRows) ZR_OP(SelectParticipant))
ZR_POST_GAME_FUNCTION(zrReplayProgress, ZR_OP(Update) ZR_OP(GetText))
ZR_POST_GAME_FUNCTION(zrReplayPause, ZR_OP(GetImage) ZR_OP(GetText) ZR_OP(TogglePause))
ZR_POST_GAME_FUNCTION(zrReplayIncSpeed, ZR_OP(Faster))
ZR_POST_GAME_FUNCTION(zrReplayDecSpeed, ZR_OP(Slower))
ZR_POST_GAME_FUNCTION(zrReplayRestart, ZR_OP(Restart))
ZR_POST_GAME_FUNCTION(zrRetryGame, ZR_OP(Retry))

#undef ZR_OP
#undef ZR_POST_GAME_FUNCTION

// A push-link function (its page is preloaded on init) whose click leaves the replay: the outcome
// goes to the career, the speed back to normal, the pause off.
class zrExitReplay : public zrPushLinkFunc {
    ZR_ENTITY_CLASS(zrExitReplay, zrPushLinkFunc)
public:
    zrExitReplay() = default;
    void OnClicked(void* payload, int32_t size) override;
};

}  // namespace zr
