/*
 * Connects the multiplayer menu pages to the racing session. EnsureRacingSession creates the one
 * session and registers it; the menu functions below then reach it through RacingSession(), which
 * can be null, so they test it first. In the other direction the session calls RacingMenuFrontEnd,
 * which answers from the current career and the multiplayer car choice and switches the menu
 * pages. RacingMenusTick drives the session each frame. List rows carry server and player ids as
 * their names, and the two selected ids are shared state: the lists write them, and joining and
 * kicking read them.
 */
#include "frontend/menus/mp_menus.h"

#include <algorithm>
#include <memory>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/menus/text_fields.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_field.h"
#include "net/allow_list.h"
#include "net/endpoints.h"
#include "net/net_messages.h"
#include "net/server_socket.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

// State shared by the functions below. The session is built with a pointer to frontEnd, so
// frontEnd must stay declared before it: members are destroyed in reverse order, and the session
// then goes while its front end still exists.
struct MPMenuGlobals {
    int32_t selectedServer = 0;
    int32_t selectedPlayer = 0;
    Entity* raceStart = nullptr;
    RacingMenuFrontEnd frontEnd;
    std::unique_ptr<zrRacingQLS> session;
};

// Built on first use, so callers do not depend on the order in which static objects are
// initialised.
MPMenuGlobals& G() {
    static MPMenuGlobals g;
    return g;
}

int32_t ArgInt(const TextNode& args, const char16_t* key, int32_t fallback = 0) {
    return args.Find(key).GetInt(fallback);
}

// Reads back the id or number that was written into a row's name, such as "7" giving 7. A null
// item gives 0, which the kick button takes as nobody selected.
int32_t NameAsInt(const zrGameMenuItem* item) {
    return item ? TextValue::ToInt(item->GetIntName()) : 0;
}

// Can only switch an item off. With on true the payload keeps the value it came with, so a
// "disabled" set earlier is not undone here.
void SetEnabled(void* payload, int32_t size, bool on) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && !on) p->enabled = false;
}

// Without a "Link" argument the page stays as it is, so the same button function works with and
// without a page change.
void FollowLink(MenuItemListPayload& p) {
    if (!p.args.Find(u"Link").GetText().empty()) SwitchToMenuLink(p.args, p.list);
}

// A row's sub-item text, or the row's own text when the row page has no such sub-item.
void SetSubText(zrGameMenuItem* row, size_t index, WStringView text) {
    // Only index 0 falls back to the row itself. A server row without sub-items therefore shows
    // the server's name, while its track and its "3/8" player count are dropped and do not
    // overwrite that name.
    zrGameMenuItem* sub = RowChild(row, index);
    if (sub)
        SetRowText(sub, text);
    else if (index == 0)
        SetRowText(row, text);
}

// Rows for count entries (vertical, one row height apart, clickable); false when the row page does
// not load. Rows dropped make the list measure its scroll range again when asked.
bool EnsureVerticalRows(MenuUpdateItemsPayload& p, size_t count, bool rescroll) {
    const size_t before = p.rows->size();
    TrimRows(p, count);
    // This has to stand between trimming and filling, where a changed size can only mean dropped
    // rows. Going from 9 servers to 6 measures the range again; going from 6 to 9 does not, as the
    // new rows are added afterwards.
    if (rescroll && p.rows->size() != before)
        if (auto* list = dynamic_cast<zrMultiList*>(p.owner)) list->UpdateScrollRange();
    FitTemplateRows(p, p.args.Find(u"Template").GetText(), count, -1.0f);
    return p.rows->size() == count;
}

// Fills the rows of both the server list and the track list, matching rows to servers by place.
// Each row is renamed to its server's id on every call, so selection and colour follow the server
// even when its place in the list changes.
void ServerRows(void* payload, int32_t size, bool rescroll) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    zrRacingQLS* s = RacingSession();
    if (!p || !p->rows || !s) return;
    const std::vector<MPServerInfo>& servers = s->Servers();
    EnsureVerticalRows(*p, servers.size(), rescroll);
    // Bounded by both sizes: if the template page did not load there are fewer rows than servers,
    // and the rest are left out.
    for (size_t i = 0; i < p->rows->size() && i < servers.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        const MPServerInfo& v = servers[i];
        row->SetIntName(FormatString("%d", v.serverId));
        SetSubText(row, 0, v.name);
        SetSubText(row, 1, v.track);
        SetSubText(row, 2, FormatString("%d/%d", v.curPlayers, v.maxPlayers));
    }
}

// Leaves the colour already in the payload alone when the row is not selected, so the item keeps
// its normal colour.
void SelectedColour(void* payload, int32_t size, bool selected) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && selected) ParseColour(p->args.Find(u"SelectedColor").GetText(), &p->colour);
}

// The number lists in a lobby show the game's value: a player's the host's, the host's its own game's
// (which it sends to the players), whatever the options file holds.
bool ShowsGameValue() {
    // Callers use RacingSession() without another null test once this has returned true, so the
    // test of the session must stay part of it.
    zrRacingQLS* s = RacingSession();
    return s && s->GetClientSocket();
}

// Shared by the FixedTuning and FixedCar buttons; op picks the message being answered: 0 enabled,
// 1 clicked, anything else the text. The flag lives in the options under key, and a missing key
// counts as off.
void FixedFlag(const char16_t* key, void* payload, int32_t size, int32_t op) {
    zrRacingQLS* s = RacingSession();
    const bool set = ConfigStore().Find(key).GetInt(0) != 0;
    switch (op) {
        case 0:  // enabled
            // The host can always use the button. Anyone else can only while their own stored flag
            // is off: with "1" stored and no hosting session the item is disabled.
            SetEnabled(payload, size, (s && s->Hosts()) || !set);
            break;
        case 1:  // clicked
            // Uses the value read above, so a stored "1" becomes "0" and anything that reads as 0
            // becomes "1". The file is saved at once; without a session that is all that happens.
            ConfigStore().Set(key, FormatString("%d", set ? 0 : 1));
            SaveOptionsFile();
            if (s) s->ArmGameInfo();
            break;
        default:  // text
            if (auto* p = PayloadAs<MenuTextPayload>(payload, size))
                p->text = MenuLanguageText(ArgInt(p->args, set ? u"Enabled" : u"Disabled"));
            break;
    }
}

// Stands for "no setup chosen yet" when CarChoiceSetup compares the stored one with it.
const CarSetup kZeroSetup{};

}  // namespace

// Returns a reference so that the server list can assign through it. Nothing here resets the id
// when its server leaves the list, so it may name a server that is no longer shown.
int32_t& SelectedServerId() {
    return G().selectedServer;
}

// Works like the server's id: it stays set after the player has left, which is why the kick button
// looks the client up again before acting.
int32_t& SelectedPlayerId() {
    return G().selectedPlayer;
}

// The pointer is kept without ownership and RemoteStart casts it later, so it has to be replaced
// or set to null before the entity is destroyed.
void SetRemoteRaceStart(Entity* raceStart) {
    G().raceStart = raceStart;
}

// Creates and registers the session on the first call only. Later calls return the same object and
// do not register it again.
zrRacingQLS& EnsureRacingSession() {
    if (!G().session) {
        G().session = std::make_unique<zrRacingQLS>(&G().frontEnd);
        SetRacingSession(G().session.get());
    }
    return *G().session;
}

void ShutDownRacingSession() {
    if (!G().session) return;
    // Unregistered before it is destroyed, so RacingSession() never hands out the dead object. If
    // another session has been registered meanwhile, that registration is left alone.
    if (RacingSession() == G().session.get()) SetRacingSession(nullptr);
    G().session.reset();
}

void RacingMenusTick(float frameTime) {
    zrRacingQLS* s = RacingSession();
    if (!s) return;
    // A change of the garage's car choice goes out with the next player information.
    MultiplayerCarChoice& mp = MultiplayerCar();
    // A positive timer is a pending request. It is handed to the session before Update, so the
    // same tick already counts with it, and -1 marks it as taken; otherwise it would restart the
    // session's timer every frame.
    if (mp.playerInfoTimer > 0.0f) {
        s->PlayerInfoTimer() = mp.playerInfoTimer;
        mp.playerInfoTimer = -1.0f;
    }
    s->Update(frameTime);
}

// ---- the session's front end ------------------------------------------------------------------------

WString RacingMenuFrontEnd::PlayerName() {
    CareerData* c = CurrentCareer();
    return c ? c->playerName : WString();
}

WString RacingMenuFrontEnd::SelectedRace() {
    CareerData* c = CurrentCareer();
    return c ? c->selectedRaceName : WString();
}

int32_t RacingMenuFrontEnd::SelectedRacePosition() {
    CareerData* c = CurrentCareer();
    return c ? c->raceListScroll : 0;
}

// The name is stored even when the position is rejected. In that case the list keeps its earlier
// scroll position, and only the log tells of it.
void RacingMenuFrontEnd::SelectRace(WStringView name, int32_t position) {
    CareerData* c = CurrentCareer();
    if (!c) return;
    c->selectedRaceName = WString(name);
    if (position >= 0 && position <= static_cast<int32_t>(c->mpRaces.size()))
        c->raceListScroll = position;
    else
        LogMessage("Lobby: the host's race list position %d is outside the list; ignored", position);
}

bool RacingMenuFrontEnd::IsKnownRace(WStringView name) {
    CareerData* c = CurrentCareer();
    // A lookup can end in the career's invalid race, so a result from FindRace alone does not
    // prove that the name is known.
    return c && !c->IsInvalidRace(c->FindRace(name));
}

WString RacingMenuFrontEnd::RaceDisplayName(WStringView name) {
    CareerData* c = CurrentCareer();
    const RaceDefinition* race = c ? c->FindRace(name) : nullptr;
    if (!race || c->IsInvalidRace(race)) return u"----";
    // A text number of 0 means the race has no translated name, and its own name is shown instead.
    return race->nameText != 0 ? MenuLanguageText(race->nameText) : race->EffectiveName();
}

// The general car list is asked first, so cars found there are known even without a career. The
// career's models are then compared without regard to case.
bool RacingMenuFrontEnd::IsKnownCar(WStringView name) {
    if (FindCarIndex(name, false) >= 0) return true;
    CareerData* c = CurrentCareer();
    if (!c) return false;
    for (const OwnedCar& model : c->CarModelList())
        if (WideEqualsNoCase(model.Model(), name)) return true;
    return false;
}

WString RacingMenuFrontEnd::CarName() {
    CareerData* c = CurrentCareer();
    const OwnedCar* record = c ? MultiplayerCarRecord(*c) : nullptr;
    return record ? record->Model() : WString();
}

// The default is returned as a copy and not stored, so the choice still counts as unset and later
// calls build the default again until SetCarChoiceSetup or the garage stores one.
CarSetup RacingMenuFrontEnd::CarChoiceSetup() {
    const CarSetup& setup = MultiplayerCar().setup;
    if (setup != kZeroSetup) return setup;
    // Nothing chose a setup yet: the default one (a zero setup would be a wreck).
    CarSetup fresh(false);
    fresh.skin = setup.skin;
    return fresh;
}

int32_t RacingMenuFrontEnd::CarPosition() {
    return MultiplayerCar().carIndex;
}

int32_t RacingMenuFrontEnd::CarCount() {
    CareerData* c = CurrentCareer();
    return c ? static_cast<int32_t>(c->CarModelList().size()) : 0;
}

// Model and position are applied independently. An unknown model keeps the current car while a
// valid position still scrolls the list; with 5 models, positions 0 to 4 are taken and 5 is
// ignored.
void RacingMenuFrontEnd::SelectCar(WStringView model, int32_t position) {
    CareerData* c = CurrentCareer();
    if (!c) return;
    const std::vector<OwnedCar>& models = c->CarModelList();
    for (size_t i = 0; i < models.size(); ++i)
        if (WideEqualsNoCase(models[i].Model(), model)) MultiplayerCar().carIndex = static_cast<int32_t>(i);
    if (position >= 0 && position < static_cast<int32_t>(models.size())) MultiplayerCar().listScroll = position;
}

void RacingMenuFrontEnd::SetCarChoiceSetup(const CarSetup& setup) {
    MultiplayerCar().setup = setup;
}

// Takes the skin through CarChoiceSetup, so the preview shows the same skin that the session is
// given, also while no setup has been chosen.
void RacingMenuFrontEnd::PreviewCar() {
    CareerData* c = CurrentCareer();
    if (const OwnedCar* record = c ? MultiplayerCarRecord(*c) : nullptr) PreviewOwnedCar(*record, CarChoiceSetup().skin);
}

void RacingMenuFrontEnd::OpenPage(WStringView page) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return;
    // Typing in a field of the page ends before the page changes.
    for (const char16_t* name : {u"zrMPChatField", u"zrMPHostName", u"zrPlayerName"})
        if (auto* field = dynamic_cast<zrTextField*>(MenuFunctionRegistry::Find(name)); field && field->IsFocused())
            field->EndInput(&menu->GetOpenItems());
    SwitchToMenu(page, &menu->GetOpenItems());
}

void RacingMenuFrontEnd::LostRace(int32_t textKey) {
    // The race lets go of the session's sockets before they close; the dead race's pages go.
    if (SessionLauncher* launcher = FrontEndLauncher()) launcher->ForgetNetworkSockets();
    ForgetPagesBeforeRace();
    // The session is shut down but not destroyed, so the registered pointer stays valid and the
    // same object can search for servers right away.
    zrRacingQLS& session = EnsureRacingSession();
    session.Shutdown();
    // The host list anew (the host that went is no longer listed), the reason over it.
    session.FindServers(true);
    if (GameMenu* menu = GetCurrentMenu()) {
        // The race may have left the menu switched off, so it is reset and enabled before the
        // server page opens. The error page must come after that switch to lie on top.
        menu->Reset();
        menu->SetEnabled(true);
        SwitchToMenu(u"MP_Find.zrMenu", &menu->GetOpenItems());
    }
    ShowErrorPage(textKey);
    GiveScreenToMenus();
}

void RacingMenuFrontEnd::PopPage() {
    if (GameMenu* menu = GetCurrentMenu()) PopMenuLink(&menu->GetOpenItems());
}

void RacingMenuFrontEnd::RemoteStart(int32_t kind) {
    // The cast gives null when no race start is set or the entity is of another type, and the
    // request is then dropped.
    if (auto* start = dynamic_cast<zrRaceStart*>(G().raceStart)) start->RequestStart(kind, -1);
}

WString RacingMenuFrontEnd::DefaultServerName() {
    // The zr:: is needed: without it the name would find this member function itself, which would
    // call itself without end.
    return zr::DefaultServerName();
}

WString RacingMenuFrontEnd::VersionText() {
    return zrEngine::VersionNumbers();
}

// ---- the number lists ---------------------------------------------------------------------------------

void AppendNumberRows(MenuUpdateItemsPayload& rows, int32_t count) {
    // Fills an empty list only. These messages come repeatedly, and without this test each one
    // would append the numbers again.
    if (!rows.rows || !rows.rows->empty()) return;
    const WString templ = rows.args.Find(u"Template").GetText();
    for (int32_t i = 1; i <= count && !templ.empty(); ++i) {
        // The number is both text and name of the row, so NameAsInt can turn the chosen row back
        // into its value.
        const WString number = FormatString("%d", i);
        AppendTemplateRow(rows, templ, number, number, 20.0f);
    }
}

zrMPMaxPlayers::zrMPMaxPlayers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

// Outside a lobby the base class selects the value from the options; in one, the row named after
// the game's own maximum is selected.
void zrMPMaxPlayers::InitSelection(void* payload, int32_t size) {
    if (!ShowsGameValue()) return zrConfigFunc::InitSelection(payload, size);
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size))
        p->intName = FormatString("%d", RacingSession()->GameInfo().maxPlayers);
}

void zrMPMaxPlayers::SelectionChanged(void* payload, int32_t size) {
    // The base class stores the choice in the options first, so it is kept even without a session.
    // Only then does a running session get the new number.
    zrConfigFunc::SelectionChanged(payload, size);
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    // Rows above eight mean eight: the game holds eight players.
    if (zrRacingQLS* s = RacingSession(); s && p && p->selected) s->SetMaxPlayers(NameAsInt(p->selected));
}

void zrMPMaxPlayers::UpdateItems(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size)) AppendNumberRows(*p, 10);
}

zrMPLapCount::zrMPLapCount() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

namespace {

// The laps of the game's race when the game names none (0 or nothing chosen: the race runs its own):
// the race the game room has selected (the host's choice on a joined player's).
int32_t SelectedRacesOwnLaps() {
    CareerData* c = CurrentCareer();
    const RaceDefinition* race = c ? c->FindRace(c->selectedRaceName) : nullptr;
    return race && !c->IsInvalidRace(race) ? race->lapCount : 0;
}

}  // namespace

// The value comes from the options or, in a lobby, from the game, and an empty or "0" result is
// then replaced. A game with lapCount 0 and a selected race of 5 laps shows "5"; if the race has
// no laps of its own either, "0" stays.
void zrMPLapCount::InitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    if (!p) return;
    if (!ShowsGameValue())
        zrConfigFunc::InitSelection(payload, size);
    else
        p->intName = FormatString("%d", static_cast<int32_t>(RacingSession()->GameInfo().lapCount));
    // No laps chosen: the box shows the laps the selected race runs by itself.
    if ((p->intName.empty() || p->intName == u"0") && SelectedRacesOwnLaps() > 0)
        p->intName = FormatString("%d", SelectedRacesOwnLaps());
}

// The early return also skips SetLapCount, so merely opening the page does not turn a game's 0
// into a fixed lap count. Once the option is present, such automatic selections pass through like
// clicks.
void zrMPLapCount::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    // The list selecting what it shows when the page opens (no player's click) keeps "the race's
    // own laps" while none were chosen: the shown number is not stored as a choice.
    if (p && !p->list && p->owner && !ConfigStore().Find(p->owner->GetIntName()).IsPresent()) return;
    zrConfigFunc::SelectionChanged(payload, size);
    if (zrRacingQLS* s = RacingSession(); s && p && p->selected) s->SetLapCount(NameAsInt(p->selected));
}

void zrMPLapCount::UpdateItems(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size)) AppendNumberRows(*p, 10);
}

// ---- searching, hosting, joining --------------------------------------------------------------------

zrMPFindServers::zrMPFindServers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPFindServers::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (zrRacingQLS* s = RacingSession(); s && p) s->FindServers(ArgInt(p->args, u"Local") != 0);
}

zrMPServers::zrMPServers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
}
void zrMPServers::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    // Compares ids, not places, so the highlight stays on the chosen server when the list is
    // filled anew.
    if (p && p->item) SelectedColour(payload, size, NameAsInt(p->item) == SelectedServerId());
}
void zrMPServers::UpdateItems(void* payload, int32_t size) {
    ServerRows(payload, size, true);
}
void zrMPServers::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (p && p->selected) SelectedServerId() = NameAsInt(p->selected);
}
void zrMPServers::Update(void*, int32_t) {}

// Shows the same server rows as zrMPServers, but without measuring the scroll range again.
// Selecting a row here does not change the selected server.
zrMPTrack::zrMPTrack() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
void zrMPTrack::UpdateItems(void* payload, int32_t size) {
    ServerRows(payload, size, false);
}
void zrMPTrack::SelectionChanged(void*, int32_t) {}

zrMPCreateServer::zrMPCreateServer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPCreateServer::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    zrRacingQLS* s = RacingSession();
    if (!p || !s) return;
    // The link is followed only when hosting succeeded; after a failure the player stays on the
    // page.
    if (s->HostGame(ArgInt(p->args, u"Live") != 0)) FollowLink(*p);
}

zrMPDestroyServer::zrMPDestroyServer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPDestroyServer::Clicked(void*, int32_t) {
    if (zrRacingQLS* s = RacingSession()) s->Shutdown();
    // The game that raced with the lobby's sockets forgets them (they are gone).
    if (SessionLauncher* launcher = FrontEndLauncher()) launcher->ForgetNetworkSockets();
}

zrMPJoinServer::zrMPJoinServer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPJoinServer::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    zrRacingQLS* s = RacingSession();
    if (!p || !s) return;
    // Joins by the id the server list stored, 0 if no row was ever selected. As with hosting, the
    // page changes only on success.
    if (s->JoinServer(SelectedServerId())) FollowLink(*p);
}

// ---- the lobby ----------------------------------------------------------------------------------------

zrMPPlayers::zrMPPlayers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
void zrMPPlayers::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    // A row the menu marks as active gets the colour too, even if another player's id is the
    // stored one.
    if (p && p->item) SelectedColour(payload, size, NameAsInt(p->item) == SelectedPlayerId() || p->active);
}
void zrMPPlayers::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    zrRacingQLS* s = RacingSession();
    if (!p || !p->rows || !s) return;
    const MPGameInfo& info = s->GameInfo();
    // The count is limited before it becomes unsigned: a -1 would otherwise turn into a huge row
    // count, and one above kMPMaxPlayers would read past the players' array.
    const size_t n = static_cast<size_t>(std::clamp(info.playerCount, 0, kMPMaxPlayers));
    EnsureVerticalRows(*p, n, false);
    for (size_t i = 0; i < p->rows->size() && i < n; ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        row->SetIntName(FormatString("%d", info.players[i].clientId));
        SetSubText(row, 0, GetMPText(info.players[i].name));
    }
}
void zrMPPlayers::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (p && p->selected) SelectedPlayerId() = NameAsInt(p->selected);
}

zrMPChatWindow::zrMPChatWindow() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}
void zrMPChatWindow::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    zrRacingQLS* s = RacingSession();
    if (!p || !p->rows || !s) return;
    const std::deque<WString>& lines = s->ChatLines();
    const size_t before = p->rows->size();
    const bool added = FitTemplateRows(*p, p->args.Find(u"Template").GetText(), lines.size(), 20.0f) > 0;
    // The oldest lines go once 200 are kept: every row shows the line at its place.
    for (size_t i = 0; i < p->rows->size() && i < lines.size(); ++i) SetRowText((*p->rows)[i], lines[i]);
    // A new line (also one that pushed the oldest out) shows: the window goes to its end.
    if (added || p->rows->size() != before || s->ChatLinesAdded() != shownLines_) ScrollRowsToEnd(*p);
    shownLines_ = s->ChatLinesAdded();
}

zrMPPushLinkFunc::zrMPPushLinkFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// Only the host can send its players to another page. The page name is copied into a fixed-size
// MPText first, so the message has the same length whatever the name is.
void zrMPPushLinkFunc::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    zrRacingQLS* s = RacingSession();
    if (!p || !s || !s->Hosts()) return;
    MPText link;
    SetMPText(link, p->args.Find(u"Link").GetText());
    uint8_t bytes[kMPPushLinkSize] = {};
    // Each 16-bit unit goes out low byte first, whatever the machine's own byte order: "A"
    // (0x0041) becomes 0x41, 0x00. The buffer must hold two bytes for each of the kMPTextUnits
    // units.
    for (int32_t i = 0; i < kMPTextUnits; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(link[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<uint8_t>(link[i] >> 8);
    }
    s->Withdraw();
    s->SendToPlayers(msg::zrMPPushLink, bytes, kMPPushLinkSize);
}

zrMPPopLinkFunc::zrMPPopLinkFunc() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPPopLinkFunc::Clicked(void*, int32_t) {
    zrRacingQLS* s = RacingSession();
    // The message has no content beyond this single byte, so kMPPopLinkSize must not be larger
    // than one or the send would read past it.
    const uint8_t pop = 0;
    if (s) s->SendToPlayers(msg::zrMPPopLink, &pop, kMPPopLinkSize);
}

zrMPServer::zrMPServer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
}
void zrMPServer::IsEnabled(void* payload, int32_t size) {
    zrRacingQLS* s = RacingSession();
    SetEnabled(payload, size, s && s->Hosts());
}
// Having no session counts as not hosting. "Not" set to 1 swaps the two colours: the host then
// gets "DisabledColor" and everyone else "EnabledColor".
void zrMPServer::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p) return;
    zrRacingQLS* s = RacingSession();
    bool state = s && s->Hosts();
    if (ArgInt(p->args, u"Not") == 1) state = !state;
    ParseColour(p->args.Find(state ? u"EnabledColor" : u"DisabledColor").GetText(), &p->colour);
}

// The three handlers differ only in the op number they pass to FixedFlag, which holds the whole
// behaviour; a change there also affects zrMPFixedCar.
zrMPFixedTuning::zrMPFixedTuning() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrMPFixedTuning::IsEnabled(void* payload, int32_t size) {
    FixedFlag(u"FixedTuning", payload, size, 0);
}
void zrMPFixedTuning::Clicked(void* payload, int32_t size) {
    FixedFlag(u"FixedTuning", payload, size, 1);
}
void zrMPFixedTuning::GetText(void* payload, int32_t size) {
    FixedFlag(u"FixedTuning", payload, size, 2);
}

zrMPFixedCar::zrMPFixedCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrMPFixedCar::IsEnabled(void* payload, int32_t size) {
    FixedFlag(u"FixedCar", payload, size, 0);
}
void zrMPFixedCar::Clicked(void* payload, int32_t size) {
    FixedFlag(u"FixedCar", payload, size, 1);
}
void zrMPFixedCar::GetText(void* payload, int32_t size) {
    FixedFlag(u"FixedCar", payload, size, 2);
}

zrMPKick::zrMPKick() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// The order of the tests matters: the server socket is only asked once the session is known to
// host. A client at place 0 is refused as the host itself, and a negative result is refused as
// well.
void zrMPKick::IsEnabled(void* payload, int32_t size) {
    zrRacingQLS* s = RacingSession();
    // The first connection is the host's own.
    SetEnabled(payload, size,
               s && s->Hosts() && SelectedPlayerId() != 0 && s->GetServerSocket()->FindClient(SelectedPlayerId()) > 0);
}
// Checks everything again instead of relying on the enabled state, since the selected player may
// have left between that answer and the click.
void zrMPKick::Clicked(void*, int32_t) {
    zrRacingQLS* s = RacingSession();
    if (!s || !s->Hosts()) return;
    ServerSocket* socket = s->GetServerSocket();
    const int32_t id = SelectedPlayerId();
    if (id == 0 || socket->FindClient(id) <= 0) return;
    const uint8_t bye = 0;
    // The logout must go out before the connection is closed, as afterwards the player could no
    // longer be reached under this id. Passing the id limits the message to that one player.
    s->SendToPlayers(msg::zrMPLogout, &bye, kMPLogoutSize, id);
    socket->Disconnect(id);
}

}  // namespace zr
