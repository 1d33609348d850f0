/*
 * Decides what happens once a game is over and runs the replay page's controls. Continue stores
 * the page's choice in one shared state, closes the menu and triggers the mission's end targets;
 * ShowPostGameMenu later reads that choice and opens the replay page, the game room or the
 * career's pages. The replay functions answer menu messages by reading the current game through
 * PostGameContext, and share the speed index and chosen participant through the same state, while
 * the pause lives in the config store. Leaving the replay hands the outcome on and puts speed and
 * pause back to normal.
 */
#include "frontend/results/post_game.h"

#include <cmath>
#include <vector>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/options/menu_rows.h"
#include "frontend/results/highscores.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/replay/replay_player.h"
#include "game/replay/replay_recorder.h"
#include "game/rules/game_rules.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_links.h"
#include "net/online/qls_state.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/slider.h"
#include "mission/race/finish.h"
#include "vehicles/driver.h"

namespace zr {

namespace {

// The three callbacks may be empty. Their readers test them before the call and fall back to the
// running program's game root, the game's own camera and the career's pages.
struct PostGameGlobals {
    PostGameState state;
    std::function<zrGameContext*()> context;
    std::function<bool()> missionCamera;
    std::function<WString(zrGameContext*)> returnPage;
    // Kept in step with state.speedIndex: both start at normal speed, as index 2 of kReplaySpeeds
    // is 1.0.
    float timeScale = 1.0f;
};

// A function-local static is built on first use, so a setter may be called before anything else
// here has run.
PostGameGlobals& G() {
    static PostGameGlobals g;
    return g;
}

// Null when there is no game or the game has no replay player; callers do nothing then.
zrReplay* ReplayOf(zrGameContext* context) {
    return context ? context->GetReplayPlayer() : nullptr;
}

// The speed index's factor to the game's main loop (also when the index did not change).
void ApplySpeed() {
    // The index is used unchecked, so whoever changes it must keep it within 0 to 4, as Faster and
    // Slower do. The factor is stored even when no game is current.
    G().timeScale = kReplaySpeeds[G().state.speedIndex];
    if (GameMLP* game = GameMLP::Current()) game->SetTimeScale(G().timeScale);
}

// A setting that was never written counts as not paused.
bool Paused() {
    return ConfigStore().Find(u"INTPause").GetInt(0) != 0;
}

int32_t ArgInt(const TextNode& args, const char16_t* key, int32_t fallback) {
    return args.Find(key).GetInt(fallback);
}

}  // namespace

PostGameState& PostGame() {
    return G().state;
}

// Only the choice, the replay state and the stored factor go back. The callbacks stay set, and
// neither a running game's time scale nor the INTPause setting is touched.
void ResetPostGame() {
    G().state = PostGameState();
    G().timeScale = 1.0f;
}

void SetPostGameContext(std::function<zrGameContext*()> context) {
    G().context = std::move(context);
}

zrGameContext* PostGameContext() {
    return G().context ? G().context() : CurrentGameRoot();
}

void SetMissionCameraQuery(std::function<bool()> query) {
    G().missionCamera = std::move(query);
}

float ReplayTimeScale() {
    return G().timeScale;
}

WString ReplayTimeText(float seconds) {
    // Written as a negated comparison so that a NaN becomes zero as well, before the casts to
    // integers.
    if (!(seconds > 0.0f)) seconds = 0.0f;
    const int32_t minutes = static_cast<int32_t>(seconds / 60.0f);
    // Both parts are cut, not rounded: 125.9 seconds give 2 minutes and 5.9, so 5, shown as
    // "2:05". Minutes do not roll over into hours, so 3600 seconds read "60:00".
    const int32_t rest = static_cast<int32_t>(seconds - 60.0f * static_cast<float>(minutes));
    return FormatString(rest < 10 ? "%d:0%d" : "%d:%d", minutes, rest);
}

// ---- the post-game flow ----------------------------------------------------------------------------------

void SetPostGameReturnPage(std::function<WString(zrGameContext*)> page) {
    G().returnPage = std::move(page);
}

void HandOutcomeToCareer(zrGameContext* context) {
    // A game of another screen (an online room's) goes back to that screen's page.
    const WString returnPage = G().returnPage ? G().returnPage(context) : WString();
    // A return page rules out the career altogether: even when no menu is current to show it, the
    // function returns without booking anything.
    if (!returnPage.empty()) {
        if (GameMenu* menu = GetCurrentMenu()) {
            menu->Clear();
            SwitchToMenu(returnPage, &menu->GetOpenItems());
            menu->SetEnabled(true);
        }
        return;
    }
    BookRaceOutcome(context);
}

// A lobby race is looked up before the ghost test, so a ghost game played as a lobby race still
// uses the lobby's list. All three lists are searched by the same selected race name.
RaceProgress& CareerEntryOfGame(CareerData& career, const zrGameContext* context, bool lobbyRace) {
    const bool ghost = context && context->raceKind == kRaceKindValueGhost;
    return lobbyRace ? career.FindMPRace(career.selectedRaceName)
           : ghost   ? career.FindGhostRace(career.selectedRaceName)
                     : career.FindAvailableRace(career.selectedRaceName);
}

void BookRaceOutcome(zrGameContext* context, bool lobbyRace) {
    CareerData* career = CurrentCareer();
    if (!career) return;
    RaceProgress& entry = CareerEntryOfGame(*career, context, lobbyRace);
    // An entry without a race is the empty one a failed lookup gives; stopping here keeps the
    // outcome from being recorded on it and keeps entry.race valid for the log below.
    if (!entry.race) {
        LogMessage("The game's outcome has no career race to go to (%s)", career->selectedRaceName);
        return;
    }
    // The shared pointer is held until the end of the function, so the raw pointer handed to
    // ShowRaceOutcomeMenus stays valid for the whole call.
    const std::shared_ptr<const RaceOutcome> outcome = context ? context->GetRaceOutcome() : nullptr;
    if (!outcome) LogMessage("The game ended without a racer of this program: %s books nothing", entry.race->EffectiveName());
    ShowRaceOutcomeMenus(entry, outcome.get());
}

void ShowReplayPostGameMenu(zrGameContext* context) {
    // The online room the game was played from is left (nothing when no room is current).
    LeaveCurrentQlsRoom(true);
    OpenPostGamePage(context, u"Replay.zrMenu");
}

void ShowPostGameMenu(zrGameContext* context) {
    const PostGameState& s = G().state;
    // The replay wins when both flags are set; revenge counts only once replay is off. A fresh
    // state has both on, so a game that ends before any Continue opens the replay page.
    if (s.replay) {
        ShowReplayPostGameMenu(context);
    } else if (s.revenge) {
        OpenPostGamePage(context, u"GameRoom.zrMenu");
    } else {
        HandOutcomeToCareer(context);
    }
}

void OpenPostGamePage(zrGameContext* context, WStringView page) {
    if (GameMenu* menu = GetCurrentMenu()) {
        OpenItemList& open = menu->GetOpenItems();
        open.clear();  // what it held stays as it was (a page of the cache)
        if (zrGameMenuItem* item = LoadMenu(page, true)) {
            open.push_back(item);
            // The item is put in the open list before it is activated, since Activate is given
            // that same list.
            item->Activate(&open);
        } else {
            LogMessage("The post-game page %s gives no item", page);
        }
        menu->SetEnabled(true);
    }
    // From here on it does not matter whether a page was opened: without a menu, or with a page
    // that gave no item, the game is still kept running and its recording is finished.
    if (!context) return;
    context->keepRunningUnderMenu = 1;
    // The game becomes the replay of what was recorded; the replay page's progress loops it.
    if (zrReplayRecorder* recorder = context->GetReplayRecorder()) recorder->FinishRecording();
}

// ---- Continue ---------------------------------------------------------------------------------------------

zrHighscoresContinue::zrHighscoresContinue() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Continue);
}

// The choice is stored first, so it holds even when there is no game. The flag that lets the game
// run under a menu and the menu itself are then switched off, before the end targets are
// triggered.
void zrHighscoresContinue::Continue(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // A page that gives neither argument chooses the replay: Replay defaults to 1 and Revenge to
    // 0.
    G().state.replay = ArgInt(p->args, u"Replay", 1) != 0;
    G().state.revenge = ArgInt(p->args, u"Revenge", 0) != 0;
    zrGameContext* context = PostGameContext();
    if (context) context->keepRunningUnderMenu = 0;
    if (GameMenu* menu = GetCurrentMenu()) menu->SetEnabled(false);
    // The highscore lists start afresh at the next visit.
    ClearHighscoreTables();
    // The mission goes on from the finish node's end targets (those the world still holds).
    const PendingEndTargets pending = GetPendingEndTargets();
    EntityRegistry* registry = context ? context->GetRegistry() : nullptr;
    if (!registry) return;
    for (int32_t id : pending.targets) {
        if (!registry->FindById(static_cast<uint32_t>(id))) continue;
        // The targets receive the finish node's id as the message's payload, as if that node had
        // triggered them itself.
        int32_t sender = pending.finishNodeId;
        registry->SendById(static_cast<uint32_t>(id), msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
}

// ---- the participant list ------------------------------------------------------------------------------------

zrReplayView::zrReplayView() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, BuildRows);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectParticipant);
}

void zrReplayView::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    if (!p) return;
    // A mission camera holds the view: the game's camera set from outside.
    bool missionCamera = false;
    // A query set from outside replaces the game's own answer completely; the game's camera is
    // asked only when there is none. With neither query nor game the list stays enabled.
    if (G().missionCamera) {
        missionCamera = G().missionCamera();
    } else if (zrGameContext* context = PostGameContext()) {
        GameMLP* game = context->GetGameProcess();
        missionCamera = game && game->HasOutsideCamera();
    }
    p->enabled = !missionCamera;
}

void zrReplayView::InitSelection(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size)) p->intName = G().state.selectedParticipant;
}

// Brings the list to one row per participant: surplus rows are dropped from the end, lacking ones
// are loaded from the template, then the rows are filled by index. Rows that already exist are
// reused, so repeated calls do not rebuild the list.
void zrReplayView::BuildRows(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    zrGameContext* context = PostGameContext();
    if (!p || !p->rows || !context) return;
    const std::vector<ParticipantRecord>& participants = context->participants;
    const size_t n = participants.size();
    while (p->rows->size() > n) {
        zrGameMenuItem* last = p->rows->back();
        // The row leaves the list before it is released, so the list does not hold a released
        // item.
        p->rows->pop_back();
        ReleaseMenuItem(last);
    }
    WString templ = p->args.Find(u"Template").GetText();
    if (templ.empty()) templ = u"EndGame_ListboxTemplate.zrMenu";
    while (p->rows->size() < n) {
        zrGameMenuItem* row = LoadMenu(templ, false);
        // Without this stop a template that fails to load would repeat the loop forever, as the
        // list would not grow.
        if (!row) break;
        // The row is not in the list yet, so the size is its own index: the first row stays at the
        // template's place, the third moves down by 2 * 20 = 40.
        if (auto* b = dynamic_cast<zrButton*>(row))
            b->SetPos(b->GetPos() + Vector2(0.0f, 20.0f * static_cast<float>(p->rows->size())));
        MenuAddFuncPayload add;
        add.event = u"Clicked";
        // Clicks on the new row are answered by the function that owns the list.
        add.function = p->owner;
        SendMenuMessage(row, msg::zrAddMenuFunc, add);
        p->rows->push_back(row);
        // Any newly added row puts the selection back on the first participant.
        G().state.selectedParticipant = u"0";
    }
    // The list can be shorter than the participants when the template failed to load, hence the
    // second bound.
    for (size_t i = 0; i < n && i < p->rows->size(); ++i) {
        // A participant without a vehicle cannot be watched; its row is left as it is, but still
        // takes its place so that row and participant indices agree.
        if (participants[i].vehicleId == 0) continue;
        zrGameMenuItem* row = (*p->rows)[i];
        SetRowText(row, participants[i].name);
        // The row's internal name is the participant's index as text; SelectParticipant turns it
        // back into the index.
        row->SetIntName(FormatString("%d", static_cast<int32_t>(i)));
    }
}

void zrReplayView::SelectParticipant(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    zrGameContext* context = PostGameContext();
    if (!p || !p->selected || !context) return;
    const WString name = p->selected->GetIntName();
    const int32_t i = TextValue::ToInt(name);
    // The participants may have changed since the rows were built, so the index is checked before
    // the selection is stored or used.
    if (i < 0 || i >= static_cast<int32_t>(context->participants.size())) return;
    G().state.selectedParticipant = name;
    // The HUD, the cameras and the results follow the local player's car.
    GameMLP* game = context->GetGameProcess();
    zrProcessGame* rules = game ? game->GetProcessGame() : nullptr;
    if (zrPlayer* player = rules ? rules->GetLocalPlayer() : nullptr)
        player->currentVehicle = context->participants[static_cast<size_t>(i)].vehicleId;
}

// ---- progress, pause, speed -------------------------------------------------------------------------------

zrReplayProgress::zrReplayProgress() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrReplayProgress::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    zrReplay* replay = ReplayOf(PostGameContext());
    if (!p || !replay) return;
    const float length = replay->GetEndTime();
    const float now = replay->GetCurrentTime();
    // The slider takes the played share from 0 to 1: 30 seconds of 120 give 0.25. A replay of zero
    // length shows 0 instead of dividing by zero.
    if (auto* slider = dynamic_cast<zrSlider*>(p->item)) slider->SetValue(length > 0.0f ? now / length : 0.0f);
    // The replay loops while its page is open.
    if (now == length) replay->Seek(0.0f);
}

void zrReplayProgress::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    zrReplay* replay = ReplayOf(PostGameContext());
    if (!p || !replay) return;
    const WString time = ReplayTimeText(replay->GetCurrentTime());
    // A paused replay shows no speed of its own, but that it stands.
    const WString speed =
        MenuLanguageText(Paused() ? kReplayPausedTextKey : kReplaySpeedTextKey + G().state.speedIndex);
    // The page's own text is the format; the time fills its first place and the speed label its
    // second. At speed index 3 the label's key is 1100410 + 3.
    p->text = FormatChecked(p->text, time, speed);
}

zrReplayPause::zrReplayPause() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, GetImage);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, TogglePause);
}

void zrReplayPause::GetText(void* payload, int32_t size) {
    // The button says what a click does: play on while paused, else the page's own text.
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size); p && Paused())
        p->text = MenuLanguageText(kReplayPlayTextKey);
}

void zrReplayPause::GetImage(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuImagePayload>(payload, size)) p->index = Paused() ? 1 : 0;
}

void zrReplayPause::TogglePause(void*, int32_t) {
    // The pause is kept only in this setting, so the button's image and text and the progress
    // label change with it the next time they are asked.
    ConfigStore().Set(u"INTPause", Paused() ? u"0" : u"1");
}

zrReplayIncSpeed::zrReplayIncSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Faster);
}

void zrReplayIncSpeed::Faster(void*, int32_t) {
    // At the last index a click changes nothing but gives the game the same factor again. From the
    // start, one click goes from index 2 to 3, doubling the speed.
    if (G().state.speedIndex < 4) ++G().state.speedIndex;
    ApplySpeed();
}

zrReplayDecSpeed::zrReplayDecSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Slower);
}

void zrReplayDecSpeed::Slower(void*, int32_t) {
    if (G().state.speedIndex > 0) --G().state.speedIndex;
    ApplySpeed();
}

zrReplayRestart::zrReplayRestart() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Restart);
}

void zrReplayRestart::Restart(void*, int32_t) {
    if (zrReplay* replay = ReplayOf(PostGameContext())) replay->Seek(0.0f);
}

zrRetryGame::zrRetryGame() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Retry);
}

void zrRetryGame::Retry(void*, int32_t) {}

void zrExitReplay::OnClicked(void*, int32_t) {
    HandOutcomeToCareer(PostGameContext());
    // Index and factor are reset together, so the next replay starts at normal speed and its label
    // matches.
    G().state.speedIndex = 2;
    G().timeScale = 1.0f;
    if (GameMLP* game = GameMLP::Current()) game->SetTimeScale(1.0f);
    ConfigStore().Set(u"INTPause", u"0");
}

// ---- registration ---------------------------------------------------------------------------------------------

void InitPostGameMenus() {
    Entity* functions[] = {new zrHighscoresContinue, new zrReplayView,     new zrReplayProgress,
                           new zrReplayPause,        new zrReplayIncSpeed, new zrReplayDecSpeed,
                           new zrReplayRestart,      new zrRetryGame,      new zrExitReplay};
    for (Entity* f : functions) {
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
}

}  // namespace zr
