#include "frontend/menus/career_race_start.h"

#include <memory>
#include <vector>

#include "core/base/format.h"
#include "core/base/log.h"
#include "actors/drivers/ghost_recording.h"
#include "core/base/language.h"
#include "core/engine/process/engine_access.h"
#include "core/engine/session_commands.h"
#include "frontend/career/race_participants.h"
#include "frontend/menus/career_menu_support.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/options/option_items.h"
#include "game/game_context.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

using namespace career_menu;

namespace {

struct RaceStartGlobals {
    RaceStarter starter;
    // The open pages a race was started from (pages of the page store).
    std::vector<zrGameMenuItem*> pagesBeforeRace;
    // The kind of the race started from them.
    int32_t raceKind = kCareerRace;
};

RaceStartGlobals& G() {
    static RaceStartGlobals g;
    return g;
}

}  // namespace

// ---- race start and outcome --------------------------------------------------------------------------------

void ForgetPagesBeforeRace() {
    G().pagesBeforeRace.clear();
}

void SetRaceStarter(RaceStarter starter) {
    G().starter = std::move(starter);
}

namespace {

Language& RaceLanguage() {
    if (EngineAccess* e = CurrentEngine()) return e->GetLanguage();
    static Language::TextMap none;
    static Language empty(&none);
    return empty;
}

// The ghost recorded for the race, or null (logged) when its file does not load.
std::shared_ptr<GhostRecording> LoadRaceGhost(WStringView fileName) {
    auto ghost = std::make_shared<GhostRecording>();
    if (ghost->Load(fileName)) return ghost;
    LogMessage("No ghost from %s; the ghost race is raced alone", fileName);
    return nullptr;
}

// The drivers and settings the race's game gets, by kind: the player and the race's opponents
// (career), the player and the recorded ghost (ghost), nobody (quick).
void DefaultStarter(RaceProgress& entry, int32_t kind, int32_t lapCount, WStringView hudPrefix) {
    SessionLauncher* launcher = FrontEndLauncher();
    CareerData* c = CurrentCareer();
    if (!launcher || !c || !entry.race) {
        LogMessage("The race %s cannot start: no game session", entry.race ? entry.race->name : WString());
        return;
    }
    RaceGameSettings settings;
    std::vector<ParticipantRecord> participants;
    switch (kind) {
        case kCareerRace:
            participants = CareerRaceParticipants(*c, *entry.race, RaceLanguage());
            settings.lapCount = lapCount;
            settings.raceKind = kRaceKindValueNormal;
            break;
        case kGhostRace:
            settings.ghostFileName = entry.race->GhostFileName();
            settings.raceKind = kRaceKindValueGhost;
            settings.lapCount = lapCount;
            participants = GhostRaceParticipants(CareerPlayerParticipant(*c), LoadRaceGhost(settings.ghostFileName), RaceLanguage());
            break;
        case kMultiplayerRace: {
            zrRacingQLS* session = RacingSession();
            if (!session || !session->InGame()) {
                LogMessage("The lobby race %s cannot start: no lobby", entry.race->name);
                return;
            }
            // The lobby's players in lobby order; each plays on its own connection.
            const MPGameInfo& info = session->GameInfo();
            for (int32_t i = 0; i < info.playerCount && i < kMPMaxPlayers; ++i) {
                ParticipantRecord p;
                p.name = GetMPText(info.players[i].name);
                p.slot = i;
                p.clientId = info.players[i].clientId;
                p.computerDriven = 0;
                p.carName = GetMPText(info.players[i].carName);
                if (p.carName.empty()) p.carName = u"Random";
                p.carSetup = info.players[i].setup;
                participants.push_back(std::move(p));
            }
            settings.raceKind = kRaceKindValueNormal;
            settings.sessionName = GetMPText(info.serverName);
            settings.lapCount = info.lapCount != 0 ? static_cast<int32_t>(info.lapCount) : entry.race->lapCount;
            launcher->SetHudPrefix(WString(hudPrefix));
            session->LendSockets();
            launcher->StartNetworkRaceGame(entry.race->script, session->GetServerSocket(), session->GetClientSocket(),
                                           std::move(participants), settings);
            return;
        }
        default:  // a quick race: the mission decides who drives
            break;
    }
    // The race reads its HUD, finish and results pages under its kind's prefix.
    launcher->SetHudPrefix(WString(hudPrefix));
    launcher->StartRaceGame(entry.race->script, std::move(participants), settings);
}

}  // namespace

void StartRace(RaceProgress& entry, int32_t kind, int32_t lapCount) {
    CareerData* c = CurrentCareer();
    if (!c || !entry.race) return;
    if (kind == kMultiplayerRace && (!RacingSession() || !RacingSession()->InGame())) {
        LogMessage("A multiplayer race needs a lobby; %s is not started", entry.race->name);
        return;
    }
    c->NoteRaceStart(entry, kind);
    const WString prefix(HudPrefixOfKind(kind));
    // The pages the player leaves for the race come back with its outcome.
    if (GetCurrentMenu()) G().pagesBeforeRace = HandScreenToGame(FormatString("%sIngame.zrMenu", prefix));
    G().raceKind = kind;
    if (G().starter)
        G().starter(entry, kind, lapCount, prefix);
    else
        DefaultStarter(entry, kind, lapCount, prefix);
}

std::vector<WString> ShowRaceOutcomeMenus(RaceProgress& entry, const RaceOutcome* outcome) {
    CareerData* c = CurrentCareer();
    if (!c) return {};
    // A lobby race goes back to the lobby; its host announces the game again.
    zrRacingQLS* session = RacingSession();
    const bool lobby = session && session->InGame();
    std::vector<WString> pages = outcome ? c->RecordOutcome(entry, *outcome, lobby)
                                         : std::vector<WString>{WString(ReturnPageOfKind(lobby ? kMultiplayerRace : entry.kind))};
    if (lobby && session->Hosts()) session->CreateServer();
    // The race pages show the ghost of the selected race from its entry among the available races:
    // a ghost race may have just written that ghost.
    c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
    if (GameMenu* menu = GetCurrentMenu()) {
        // Back to the pages the race was started from (the race's own pages go), then the pages of
        // the outcome over them.
        ReopenPagesBeforeRace();
        for (const WString& page : pages) SwitchToMenu(page, &menu->GetOpenItems());
        menu->SetEnabled(true);
        // The race is over: the pages are drawn over a cleared screen as on a fresh start, not over
        // its world (a lobby's game stays with its session).
        if (!lobby) GiveScreenToMenus();
    }
    return pages;
}

// ---- leaving a race ---------------------------------------------------------------------------------------

namespace {

NetworkRaceLeave& NetworkLeave() {
    static NetworkRaceLeave way;
    return way;
}

// A race of this player alone (career, ghost or quick) started from the pages, which can be left.
bool RaceCanBeLeft() {
    if (G().pagesBeforeRace.empty() || G().raceKind == kMultiplayerRace) return false;
    zrRacingQLS* session = RacingSession();
    return !(session && session->InGame());
}

bool NetworkRaceCanBeLeft() {
    return NetworkLeave().canLeave && NetworkLeave().leave && NetworkLeave().canLeave();
}

const ColorF kLeaveGrey{0.5f, 0.5f, 0.5f, 1.0f};

}  // namespace

void SetNetworkRaceLeave(NetworkRaceLeave way) {
    NetworkLeave() = std::move(way);
}

bool HasPagesBeforeRace() {
    return !G().pagesBeforeRace.empty();
}

bool ReopenPagesBeforeRace() {
    GameMenu* menu = GetCurrentMenu();
    if (!menu || G().pagesBeforeRace.empty()) return false;
    std::vector<zrGameMenuItem*> before;
    before.swap(G().pagesBeforeRace);
    ReopenPages(*menu, before);
    return true;
}

zrLeaveRace::zrLeaveRace() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

void zrLeaveRace::Enabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    if (p && !NetworkRaceCanBeLeft() && !RaceCanBeLeft()) p->enabled = false;
}

void zrLeaveRace::Color(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && !NetworkRaceCanBeLeft() && !RaceCanBeLeft()) p->colour = kLeaveGrey;
}

void zrLeaveRace::Clicked(void*, int32_t) {
    if (!GetCurrentMenu()) return;
    if (NetworkRaceCanBeLeft()) {
        NetworkLeave().leave();
        return;
    }
    if (!RaceCanBeLeft()) return;
    // The race is never finished: its outcome is not booked, its replay is not kept, and the next
    // start replaces its game. Until then it is neither drawn nor stepped: the pages it was started
    // from come back over a cleared screen, as after a race's outcome.
    if (zrGameContext* root = CurrentGameRoot()) root->DiscardReplay();
    if (CareerData* c = CurrentCareer()) c->raceListRefresh = true;
    ReopenPagesBeforeRace();
    GiveScreenToMenus();
}

zrRaceStart::zrRaceStart() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsStartable);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate);
}

void zrRaceStart::IsStartable(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (p && (!c || !c->FindProgress(c->selectedRaceName, p->args).race)) p->enabled = false;
}

void zrRaceStart::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    kind_ = kCareerRace;
    if (ArgInt(p->args, u"Ghost") != 0) kind_ = kGhostRace;
    if (ArgInt(p->args, u"Quick") != 0) kind_ = kQuickRace;
    if (ArgInt(p->args, u"MP") != 0) kind_ = kMultiplayerRace;
    // A lobby's host starts its players' races too (only lobby races).
    if (zrRacingQLS* s = RacingSession(); s && s->Hosts() && kind_ == kMultiplayerRace) {
        uint8_t bytes[kMPStartSize] = {static_cast<uint8_t>(kind_), 0, 0, 0};
        s->SendToPlayers(msg::zrMPStart, bytes, kMPStartSize);
    }
    pending_ = true;
    const TextValue& laps = ConfigStore().Find(u"GhostLapCount");
    lapCount_ = laps.IsPresent() ? TextValue::ToInt(laps.GetText()) : -1;
}

void zrRaceStart::OnUpdate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p || !pending_) return;
    pending_ = false;
    CareerData* c = CurrentCareer();
    if (!c) return;
    RaceProgress& entry = c->FindProgress(c->selectedRaceName, p->args ? *p->args : TextNode());
    if (!entry.race) return;
    if (kind_ == kCareerRace) lapCount_ = entry.race->lapCount;
    StartRace(entry, kind_, lapCount_);
}

}  // namespace zr
