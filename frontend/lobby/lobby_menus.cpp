/*
 * Runs the multiplayer lobby's menu pages: hosting, finding and joining games, chat, the player
 * list, the choice of track and race, and the way into a race and back. Handlers turn menu
 * messages into calls on the one MpLobby or changes of its state, and the UpdateItems handlers
 * bring list rows into line with that state. Page changes go through ShowLobbyPage, which keeps
 * the stack of open pages from growing. The lobby reaches back through hooks that InitLobbyMenus
 * sets, for opening a page, starting a race and giving up a lost one. During a race the lobby's
 * sockets are lent to the game, and EndLobbyRace takes them back.
 */
#include "frontend/lobby/lobby_menus.h"

#include <algorithm>
#include <memory>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "frontend/lobby/lobby_garage.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/list_box.h"
#include "gui/widgets/multi_list.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"
#include "core/engine/session_commands.h"
#include "devices/video/video_device.h"
#include "game/session/session_records.h"

namespace zr {

namespace {

// State of the lobby menus that outlives a single page. The lobby is owned here; the handlers
// reach it through CurrentLobby once InitLobbyMenus has announced it.
struct LobbyMenuGlobals {
    std::unique_ptr<MpLobby> lobby;
    zrListBox* raceList = nullptr;  // the race list zrMPRaces last saw
};

// Made at the first call, so it does not depend on the order in which the program's other globals
// are built.
LobbyMenuGlobals& G() {
    static LobbyMenuGlobals g;
    return g;
}

// Read from the settings at each call, so a changed port counts from the next search or CONNECT.
int32_t LobbyPortSetting() {
    return ConfigStore().Find(u"LobbyPort").GetInt(kLobbyDefaultPort);
}

// One-way: it can disable the item, but with on = true it leaves the payload as it came and so
// does not enable what is already off.
void SetEnabled(void* payload, int32_t size, bool on) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && !on) p->enabled = false;
}

// Follows the link written in the clicked item's arguments. The handlers call it last, after the
// lobby has done its part.
void FollowLink(MenuItemListPayload& p) {
    ShowLobbyPage(p.args, p.list);
}

// Shows a lobby page on the current menu.
void OpenLobbyPage(WStringView page) {
    GameMenu* menu = GetCurrentMenu();
    if (!menu) return;
    // Builds the arguments a menu item with a link would carry, so pages opened from code obey the
    // same stack rules as those opened by a click.
    TextNode args;
    args.Set(u"Link", WString(page));
    ShowLobbyPage(args, &menu->GetOpenItems());
}

// A null row or an index past the last child gives null, so callers need not know how many
// children a template has.
zrGameMenuItem* SubItem(zrGameMenuItem* row, size_t index) {
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    return index < children.size() ? children[index] : nullptr;
}

// A column that the row template lacks is passed over.
void SetSubText(zrGameMenuItem* row, size_t index, WStringView text) {
    if (zrGameMenuItem* sub = SubItem(row, index)) SetRowText(sub, text);
}

// Sets an absolute height and keeps x, so it can be repeated on every update without the row
// drifting.
void PlaceRow(zrGameMenuItem* row, float y) {
    if (auto* b = dynamic_cast<zrButton*>(row)) b->SetPos(Vector2(b->GetPos().x, y));
}

// The language texts of the host lists' header: game, host, track, players, ping.
constexpr int32_t kHostHeaderText = 2245;

// Rows of a host list: the header row and one per host entry; internet rows only for sane counts.
void FillHostRows(void* payload, int32_t size, bool internet) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->rows || !lobby) return;
    const std::vector<MpHostEntry>& hosts = lobby->Hosts();
    // One more than the hosts, for the header: three hosts want four rows, and host i stands in
    // row i + 1.
    const size_t want = hosts.size() + 1;
    TrimRows(*p, std::max<size_t>(want, 1));
    while (p->rows->size() < want) {
        zrGameMenuItem* row = LoadMenu(u"MP_HostTemplate.zrMenu", false);
        if (!row) break;
        // Clicks on the row are bound to the list that owns it, which is what makes a row
        // selectable. The binding is made before the row is initialised.
        MenuAddFuncPayload bind;
        bind.event = u"Clicked";
        bind.function = p->owner;
        SendMenuMessage(row, msg::zrAddMenuFunc, bind);
        row->Init();
        // The first row is the list's header.
        if (p->rows->empty())
            for (int32_t c = 0; c < 5; ++c) SetSubText(row, static_cast<size_t>(c), MenuLanguageText(kHostHeaderText + c));
        p->rows->push_back(row);
    }
    // Existing rows are written again each time because an entry's data can change without the
    // number of hosts changing. The second condition matters when a template failed to load and
    // there are fewer rows than wanted.
    for (size_t i = 0; i < hosts.size() && i + 1 < p->rows->size(); ++i) {
        const MpHostEntry& h = hosts[i];
        const int32_t current = h.InfoInt(256), maximum = h.InfoInt(260);
        // A listed game claiming 5 of 4 players fails maximum >= current. A skipped entry keeps
        // its place in the list, so the hosts after it do not move up.
        if (internet && !(current >= 0 && maximum >= 0 && maximum >= current && current <= kLobbyMaxPlayers)) continue;
        zrGameMenuItem* row = (*p->rows)[i + 1];
        // The server id is the row's name; JoinHostOfRow reads it back to find the entry.
        row->SetIntName(FormatString("%d", h.serverId));
        // Rows are 30 apart and leave the header's place free: the first host is at 30, the second
        // at 60.
        PlaceRow(row, 30.0f * static_cast<float>(i + 1));
        const MpHostEntry::RowTexts shown = h.ShownTexts();
        SetSubText(row, 0, shown.name);
        SetSubText(row, 1, shown.first);
        SetSubText(row, 2, shown.second);
        SetSubText(row, 3, shown.players);
        SetSubText(row, 4, shown.ping);
    }
}

// Strict decimal reader: an empty text, a lone "-" and any character other than a digit after the
// optional minus give false, and *out is then untouched. "-12" gives -12, "12a" fails.
bool ReadInt(WStringView text, int32_t* out) {
    if (text.empty()) return false;
    bool negative = false;
    size_t i = 0;
    if (text[0] == u'-') {
        negative = true;
        i = 1;
    }
    if (i >= text.size()) return false;
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        v = v * 10 + (text[i] - u'0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        // The limit is on the magnitude: 2147483647 and -2147483647 pass, -2147483648 does not.
        if (v > 0x7FFFFFFFLL) return false;
    }
    *out = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// Removes spaces and tabs at both ends and keeps those inside; a text of blanks alone becomes
// empty, as b then meets e.
WString Trim(WStringView text) {
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == u' ' || text[b] == u'\t')) ++b;
    while (e > b && (text[e - 1] == u' ' || text[e - 1] == u'\t')) --e;
    return WString(text.substr(b, e - b));
}

// State 1 is the one that counts: a player in the garage (state 2) holds up the start just like
// one who is not ready. An empty player list counts as ready.
bool AllPlayersReady(MpLobby& lobby) {
    for (const MpPlayerEntry& p : lobby.State().players)
        if (p.record.state != 1) return false;
    return true;
}

// A click on a host list's row joins its host: one heard on the LAN straight at its address, one
// the master server listed through the master server (which tells the host to expect the player).
// Either list may show both kinds (the internet page listens on the LAN too); a row is the entry of
// its id, of the page's own kind first.
void JoinHostOfRow(void* payload, int32_t size, bool internetPage) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->selected || !lobby) return;
    int32_t id = 0;
    // The header row has no server id set here; a name that is not a number ends the click.
    if (!ReadInt(p->selected->GetIntName(), &id)) return;
    const MpHostEntry* entry = nullptr;
    // The first entry with the id is taken, and replaced if it is of the other page's kind and a
    // later one is of this page's. On the internet page, a LAN entry 7 gives way to a listed entry
    // 7; on the LAN page it is the other way round.
    for (const MpHostEntry& h : lobby->Hosts())
        if (h.serverId == id && (!entry || (entry->lan == internetPage && h.lan != internetPage))) entry = &h;
    if (!entry) return;
    // A listed host is asked for through the master server, and no page is opened here.
    if (!entry->lan) {
        lobby->RequestJoin(id);
        return;
    }
    // The entry lies in the lobby's own host list, so address and port are copied before Reset can
    // change that list.
    const WString address = entry->address;
    const int32_t port = entry->port;
    lobby->Reset();
    // The game page opens only when Connect succeeds. After a failure the list page stays, with
    // the lobby already reset.
    if (lobby->Connect(address, port)) {
        TextNode args;
        args.Set(u"Link", WString(u"MP_Game.zrMenu"));
        ShowLobbyPage(args, p->list);
    }
}

}  // namespace

// ---- pages -------------------------------------------------------------------------------------------

void ShowLobbyPage(const TextNode& arguments, OpenItemList* list) {
    // Opens the page named by the "Link" argument. A missing name or a null list does nothing.
    const WString page = arguments.Find(u"Link").GetText();
    if (!list || page.empty()) return;
    // A page that is already open is returned to, not opened twice: with first page, Lobby and
    // MP_Game open, a link to Lobby finds index 1 and cuts the list to two.
    const int open = FindOpenMenuPage(*list, page);
    if (open >= 0) {
        list->resize(static_cast<size_t>(open) + 1);
        return;
    }
    // The garage and the game page are replaced by the next page, not covered by it, so going to
    // and fro between them does not pile them up. The garage is tried first: if it lay over the
    // game page, that one is then on top and goes as well.
    for (const char16_t* game : {u"Lobby_Garage.zrMenu", u"MP_Game.zrMenu"}) {
        const int at = FindOpenMenuPage(*list, game);
        // Only a top page is removed, and at > 0 keeps the bottom page even if it is one of the
        // two.
        if (at > 0 && static_cast<size_t>(at) + 1 == list->size()) list->pop_back();
    }
    SwitchToMenuLink(arguments, list);
}

// ---- CONNECT ---------------------------------------------------------------------------------------

void ConnectCommand::Split(WStringView argument, WString* host, int32_t* port) {
    // Splits at the first colon. "game" takes the configured port, "game:4000" gives 4000, and
    // "game:" or "game:x" gives port 0 instead of falling back to the configured one.
    const size_t colon = argument.find(u':');
    if (colon == WStringView::npos) {
        *host = WString(argument);
        *port = LobbyPortSetting();
        return;
    }
    *host = WString(argument.substr(0, colon));
    int32_t value = 0;
    *port = ReadInt(argument.substr(colon + 1), &value) ? value : 0;
}

// Joins a host by address, like a click on a LAN row, but from a typed command.
void ConnectCommand::Execute(const WString& argument) {
    MpLobby* lobby = CurrentLobby();
    if (!lobby) return;
    WString host;
    int32_t port = 0;
    Split(Trim(argument), &host, &port);
    // Checked before Reset, so a CONNECT without a host prints its usage and leaves the present
    // lobby alone.
    if (host.empty()) {
        LogMessage("CONNECT host[:port]");
        return;
    }
    // Ends whatever the lobby was doing; if Connect then fails, that earlier state is not brought
    // back.
    lobby->Reset();
    if (lobby->Connect(host, port)) OpenLobbyPage(u"MP_Game.zrMenu");
}

// ---- hosting, finding, leaving ----------------------------------------------------------------------

zrHostLocal::zrHostLocal() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// Hosts a LAN game. The lobby is reset first, and the next page is shown only if hosting
// succeeded.
void zrHostLocal::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    lobby->Reset();
    if (lobby->HostGame()) FollowLink(*p);
}

zrHostLive::zrHostLive() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrHostLive::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    lobby->Reset();
    // Set after Reset, so that the reset cannot undo it, and before HostGame, so that the game is
    // hosted with it.
    lobby->State().host.internetGame = 1;
    if (!lobby->HostGame()) return;
    // Listed only once the lobby is hosted.
    lobby->RegisterWithMaster();
    FollowLink(*p);
}

zrFindHostLocal::zrFindHostLocal() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// Listening just starts here; the hosts heard later appear through zrMPHosts::UpdateItems on the
// page that the link opens.
void zrFindHostLocal::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    lobby->Reset();
    lobby->ListenForHosts(LobbyPortSetting());
    FollowLink(*p);
}

zrFindHostLive::zrFindHostLive() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrFindHostLive::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    lobby->Reset();
    lobby->State().host.internetGame = 1;
    lobby->ListenForHosts(LobbyPortSetting());
    // The internet search has two sources, the LAN and the master server, and both feed the one
    // host list. JoinHostOfRow tells them apart by the entry's lan flag.
    lobby->RequestHostList();
    FollowLink(*p);
}

zrMPLeave::zrMPLeave() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPLeave::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    // The lobby is reset before the page changes, so the page that follows finds no game in
    // progress.
    lobby->Reset();
    FollowLink(*p);
}

// ---- start and ready ----------------------------------------------------------------------------------

zrMPStartGame::zrMPStartGame() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// One item with two roles: for the host it starts the race, for a player it switches ready on and
// off. The page gives a text key for each.
void zrMPStartGame::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    p->text = MenuLanguageText(p->args.Find(lobby->Hosting() ? u"RaceKey" : u"ReadyKey").GetInt(0));
}
void zrMPStartGame::IsEnabled(void* payload, int32_t size) {
    MpLobby* lobby = CurrentLobby();
    if (!lobby) return;
    // The host's item is off until every player is ready. A player's is left alone, since a player
    // must always be able to change their mind.
    if (lobby->Hosting()) SetEnabled(payload, size, AllPlayersReady(*lobby));
}
// The host's item is grey while someone is not ready and otherwise keeps the colour it came with.
// A player's is green when ready and red when not.
void zrMPStartGame::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    if (lobby->Hosting()) {
        if (!AllPlayersReady(*lobby)) p->colour = ColorF{0.5f, 0.5f, 0.5f, 1.0f};
    } else {
        p->colour = lobby->State().ready ? ColorF{0.0f, 1.0f, 0.0f, 1.0f} : ColorF{1.0f, 0.0f, 0.0f, 1.0f};
    }
}
void zrMPStartGame::Clicked(void*, int32_t) {
    MpLobby* lobby = CurrentLobby();
    if (!lobby) return;
    MpLobbyState& s = lobby->State();
    if (lobby->Hosting()) {
        // Asked again at the click, as a player may have changed state since the item was last
        // drawn enabled.
        if (AllPlayersReady(*lobby)) lobby->RequestStart();
        return;
    }
    // The flag is local until it is reported: the host judges by the state in the player's record,
    // so the message must follow the change.
    s.ready = s.ready ? 0 : 1;
    lobby->SendPlayerMessage();
}

zrMPRacesWon::zrMPRacesWon() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrMPRacesWon::GetText(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = u"0";
}
zrMPRacesLost::zrMPRacesLost() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrMPRacesLost::GetText(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = u"0";
}
zrMPHostTimer::zrMPHostTimer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrMPHostTimer::GetText(void*, int32_t) {}

// ---- host lists ------------------------------------------------------------------------------------

zrMPHosts::zrMPHosts() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
// No row is preselected: since a selection joins a host, the payload is deliberately left as it
// came.
void zrMPHosts::InitSelection(void*, int32_t) {}
void zrMPHosts::UpdateItems(void* payload, int32_t size) {
    FillHostRows(payload, size, false);
}
void zrMPHosts::SelectionChanged(void* payload, int32_t size) {
    JoinHostOfRow(payload, size, false);
}

zrMPHostsLive::zrMPHostsLive() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
void zrMPHostsLive::InitSelection(void*, int32_t) {}
// The internet list differs from the LAN list by one flag, which hides entries with impossible
// player counts.
void zrMPHostsLive::UpdateItems(void* payload, int32_t size) {
    FillHostRows(payload, size, true);
}
void zrMPHostsLive::SelectionChanged(void* payload, int32_t size) {
    JoinHostOfRow(payload, size, true);
}

zrMPRefresh::zrMPRefresh() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPRefresh::Clicked(void*, int32_t) {
    // Just asks the master server again; the rows follow when UpdateItems next reads the host
    // list.
    if (MpLobby* lobby = CurrentLobby()) lobby->RequestHostList();
}

// ---- chat -----------------------------------------------------------------------------------------------

zrChatField::zrChatField() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}
void zrChatField::ClipText(void* payload, int32_t size) {
    ShowTextWhenFocused(payload, size);
}
// Sends the entered line as chat. An empty line still clears the field but is not sent.
void zrChatField::OnTextChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextChangedPayload>(payload, size);
    // Taken before the field is emptied below, since without a payload the field's own text is the
    // only source.
    const WString text = p ? p->text : GetText();
    SetText(WString());
    SetCursor(0);
    if (MpLobby* lobby = CurrentLobby(); lobby && !text.empty()) lobby->SendChat(text);
}

zrChatWindow::zrChatWindow() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}
void zrChatWindow::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->rows || !lobby) return;
    const std::deque<WString>& lines = lobby->ChatLines();
    // Drops rows beyond the kept lines, for example when the chat has been emptied; the loop below
    // then adds just the missing ones.
    TrimRows(*p, lines.size());
    bool added = false;
    while (p->rows->size() < lines.size()) {
        zrGameMenuItem* row = LoadMenu(u"MP_ChatLineTemplate.zrMenu", false);
        if (!row) break;
        // The row count before the push is both the index of the line and the row's place: the
        // third row has n = 2 and sits 40 below the template's position.
        const size_t n = p->rows->size();
        if (auto* b = dynamic_cast<zrButton*>(row))
            b->SetPos(Vector2(b->GetPos().x, b->GetPos().y + 20.0f * static_cast<float>(n)));
        SetRowText(row, lines[n]);
        p->rows->push_back(row);
        added = true;
    }
    // The oldest line goes once 200 are kept: every row shows the line at its place then.
    if (lines.size() >= static_cast<size_t>(kLobbyChatKept))
        for (size_t i = 0; i < p->rows->size() && i < lines.size(); ++i) SetRowText((*p->rows)[i], lines[i]);
    // New rows lengthen the list; rewritten texts do not, so the scroll range is left alone for
    // them.
    if (added)
        if (auto* list = dynamic_cast<zrMultiList*>(p->owner)) list->UpdateScrollRange();
}

// ---- players ---------------------------------------------------------------------------------------------

zrLobbyPlayers::zrLobbyPlayers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}
void zrLobbyPlayers::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->rows || !lobby) return;
    // Rows are fitted to the number of players first and then all written again, because a player
    // can change name, car or state without the count changing.
    const std::vector<MpPlayerEntry>& players = lobby->State().players;
    if (FitTemplateRows(*p, u"Lobby_PlayerTemplate.zrMenu", players.size(), 20.0f) > 0)
        if (auto* list = dynamic_cast<zrMultiList*>(p->owner)) list->UpdateScrollRange();
    for (size_t i = 0; i < p->rows->size() && i < players.size(); ++i) {
        const zrPlayerMessage& r = players[i].record;
        const WString carName = GetLobbyText(r.carName);
        // Searched without a random substitute. A car this player does not have is shown by the
        // name in the record instead of a translated one.
        const CarDescription* car = GetCarDescription(FindCarIndex(carName, false));
        // State 2 (in the garage) shows text 2265, state 1 (ready) 2263, and any other value 2264.
        const int32_t stateText = r.state == 2 ? 2265 : (r.state == 1 ? 2263 : 2264);
        (*p->rows)[i]->SetIntName(FormatString("%d", r.playerId));
        SetRowChildTexts((*p->rows)[i], {GetLobbyText(r.playerName), car ? MenuLanguageText(car->nameTextKey) : carName,
                                         MenuLanguageText(stateText)});
    }
}

// ---- player name ------------------------------------------------------------------------------------------

zrMPPlayerName::zrMPPlayerName() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ShowText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
    // The same 3 and 32 as in TakeName; if the two differ, the field accepts names that TakeName
    // refuses or cuts.
    minChars = 3;
    maxChars = 32;
    maxSize = 110.0f;
}
// Without focus the field follows the lobby's name, which also puts the old name back after an
// entry that TakeName refused. With focus the text being typed is left alone.
void zrMPPlayerName::ShowText(void* payload, int32_t size) {
    MpLobby* lobby = CurrentLobby();
    if (!IsFocused() && lobby && GetText() != lobby->State().playerName) SetText(lobby->State().playerName);
    zrTextField::ClipText(payload, size);
}
// The field handles the input first, so TakeName sees the text as it is after the key. Names are
// thus taken while typing, not just at the end.
void zrMPPlayerName::OnInput(void* payload, int32_t size) {
    zrTextField::OnInput(payload, size);
    if (IsFocused()) TakeName(GetText());
}
void zrMPPlayerName::OnTextChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextChangedPayload>(payload, size);
    if (p) TakeName(p->text);
}
// Takes a typed name if it is usable and reports it to the lobby. Both input paths end here.
void zrMPPlayerName::TakeName(WStringView text) {
    MpLobby* lobby = CurrentLobby();
    if (!lobby) return;
    const WString name = CleanLobbyText(Trim(text), 32);
    // " Al " is trimmed to two characters and refused. An unchanged name is dropped too, so that
    // the same text arriving by both paths, or on repeated input, is reported once.
    if (static_cast<int32_t>(name.size()) < 3 || name == lobby->State().playerName) return;
    lobby->State().playerName = name;
    lobby->SendPlayerMessage();
}

// ---- tracks and races --------------------------------------------------------------------------------------

void ChangeLobbyTrack(MpLobby& lobby, int32_t delta) {
    // Steps the host's track by delta without wrapping: with 5 tracks, index 4 plus 1 gives 5 and
    // is refused, as is -1. Players who do not host change nothing.
    MpLobbyState& s = lobby.State();
    const int32_t next = s.host.trackIndex + delta;
    if (!lobby.Hosting() || next < 0 || next >= static_cast<int32_t>(s.tracks.size())) return;
    s.host.trackIndex = next;
    // The old index counted within the former track's races, so the choice starts again at the
    // first race.
    s.host.raceIndex = 0;
    // The race list is told of the changed selection before the host record goes out. It is null
    // until zrMPRaces has dealt with a list.
    if (zrListBox* list = G().raceList) list->NotifySelectionChanged();
    lobby.SendHostMessage(0);
}

zrMPTrackName::zrMPTrackName() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
// Without a current track the name is emptied, so no stale text stays on the page.
void zrMPTrackName::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    const MpTrack* t = lobby->State().CurrentTrack();
    p->text = t ? t->displayName : WString();
}

zrMPTrackImage::zrMPTrackImage() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, GetImage);
}
// The picture is kept in the lobby's state and loaded once per track, since the item can ask for
// it again and again.
void zrMPTrackImage::GetImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    MpLobbyState& s = lobby->State();
    const MpTrack* t = s.CurrentTrack();
    if (!t) {
        p->texture = nullptr;
        return;
    }
    if (s.trackImageIndex != s.host.trackIndex) {
        // The last track's picture goes with the change.
        s.trackImageIndex = s.host.trackIndex;
        s.trackImage = LoadMenuTexture(t->imagePath);
    }
    // The payload gets a plain pointer; the lobby's state goes on owning the texture until the
    // track changes or ReleaseLobbyPictures runs.
    p->texture = s.trackImage.get();
}

zrMPPrevTrack::zrMPPrevTrack() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// Off at the first track and for anyone but the host, in step with the lower bound in
// ChangeLobbyTrack.
void zrMPPrevTrack::IsEnabled(void* payload, int32_t size) {
    MpLobby* lobby = CurrentLobby();
    SetEnabled(payload, size, lobby && lobby->Hosting() && lobby->State().host.trackIndex != 0);
}
void zrMPPrevTrack::Clicked(void*, int32_t) {
    if (MpLobby* lobby = CurrentLobby()) ChangeLobbyTrack(*lobby, -1);
}

zrMPNextTrack::zrMPNextTrack() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// With 5 tracks and index 4 the test is 5 < 5, so the item is off at the last track. An empty
// track list turns it off as well.
void zrMPNextTrack::IsEnabled(void* payload, int32_t size) {
    MpLobby* lobby = CurrentLobby();
    const bool on = lobby && lobby->Hosting() &&
                    lobby->State().host.trackIndex + 1 < static_cast<int32_t>(lobby->State().tracks.size());
    SetEnabled(payload, size, on);
}
void zrMPNextTrack::Clicked(void*, int32_t) {
    if (MpLobby* lobby = CurrentLobby()) ChangeLobbyTrack(*lobby, 1);
}

zrMPRaces::zrMPRaces() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
// A race is known by its mission file: UpdateItems names the rows with it and SelectionChanged
// searches by it, so the three must agree.
void zrMPRaces::InitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    // Kept so that ChangeLobbyTrack can tell this list when the track changes under it.
    if (auto* list = dynamic_cast<zrListBox*>(p->owner)) G().raceList = list;
    if (const MpTrackRace* race = lobby->State().CurrentRace()) p->intName = race->missionFile;
}
void zrMPRaces::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->rows || !lobby) return;
    if (auto* list = dynamic_cast<zrListBox*>(p->owner)) G().raceList = list;
    const MpTrack* t = lobby->State().CurrentTrack();
    if (!t) {
        TrimRows(*p, 0);
        return;
    }
    // Rows are reused from track to track: the surplus is trimmed, the missing ones added, and the
    // loop below gives each its new name and text.
    TrimRows(*p, t->races.size());
    while (p->rows->size() < t->races.size())
        if (!AppendTemplateRow(*p, u"Options_ListBoxTemplate.zrMenu", WString(), WString(), 0.0f)) break;
    for (size_t i = 0; i < p->rows->size() && i < t->races.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        row->SetIntName(t->races[i].missionFile);
        SetRowText(row, t->races[i].displayName);
        // An absolute height, 20 per row: the first at 0, the third at 40.
        PlaceRow(row, 20.0f * static_cast<float>(i));
    }
}
// Only the host's selection counts; on a player's side the race comes with the host's record.
void zrMPRaces::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->selected || !lobby || !lobby->Hosting()) return;
    if (auto* list = dynamic_cast<zrListBox*>(p->owner)) G().raceList = list;
    MpLobbyState& s = lobby->State();
    const MpTrack* t = s.CurrentTrack();
    if (!t) return;
    // Looks for the selected row's mission file among the current track's races, ignoring case. A
    // name left from another track matches none and changes nothing.
    for (size_t i = 0; i < t->races.size(); ++i)
        if (WideEqualsNoCase(t->races[i].missionFile, p->selected->GetIntName())) {
            // Selecting the race already chosen sends nothing, which also covers a preselected row
            // reporting itself.
            if (s.host.raceIndex == static_cast<int32_t>(i)) return;
            s.host.raceIndex = static_cast<int32_t>(i);
            lobby->SendHostMessage(0);
            return;
        }
}

// ---- start-up ---------------------------------------------------------------------------------------------

std::vector<ParticipantRecord> LobbyRaceParticipants(MpLobby& lobby) {
    // Builds the race's starters from the lobby's player records, in list order: the position
    // becomes the slot, and players beyond kLobbyMaxPlayers are left out.
    MpLobbyState& s = lobby.State();
    const zrHostMessage& h = s.host;
    std::vector<ParticipantRecord> list;
    for (size_t i = 0; i < s.players.size() && i < static_cast<size_t>(kLobbyMaxPlayers); ++i) {
        const zrPlayerMessage& r = s.players[i].record;
        ParticipantRecord p;
        p.name = GetLobbyText(r.playerName);
        p.slot = static_cast<int32_t>(i);
        p.clientId = r.playerId;
        p.computerDriven = 0;
        p.carName = GetLobbyText(r.carName);
        p.carSetup = r.setup;
        // The host's car rules, as every side applies them.
        if (h.carRestriction >= 1) p.carName = GetLobbyText(h.carName);
        // Rule 1 takes the host's car but keeps the player's own setup; rule 2 takes the setup
        // too. The skin is put back after the copy: with host skin 3 and player skin 5, the player
        // drives the host's setup in skin 5.
        if (h.carRestriction >= 2) {
            p.carSetup = h.setup;
            p.carSetup.skin = r.setup.skin;
        }
        // Tested after the rules, so an empty name from the host's record is replaced as well as
        // an empty one from the player.
        if (p.carName.empty()) p.carName = u"Random";
        list.push_back(std::move(p));
    }
    return list;
}

void StartLobbyRace(MpLobby& lobby) {
    // Run through the lobby's startRace hook. It finds the race from the host's track and race
    // numbers in this player's own track list.
    const MpTrackRace* race = lobby.State().CurrentRace();
    if (!race) {
        // Another mission than the host's would be raced: this player leaves.
        LogMessage("Lobby: the host's race (track %d, race %d) is not among this player's; the lobby is left",
                   lobby.State().host.trackIndex, lobby.State().host.raceIndex);
        lobby.Reset();
        OpenLobbyPage(u"Lobby.zrMenu");
        return;
    }
    SessionLauncher* launcher = FrontEndLauncher();
    // Without a launcher the lobby stays as it is: the menu is not touched and the race is not
    // marked as running.
    if (!launcher) {
        LogMessage("Lobby: no game session; the race %s is not started", race->missionFile);
        return;
    }
    RaceGameSettings settings;
    settings.raceKind = kRaceKindValueNormal;
    settings.sessionName = lobby.State().gameName;
    const WString mission = race->missionFile;
    const WString prefix = u"HUD\\MP_";
    // The lobby's pages give way to the in-game page. The menu is switched on while that page is
    // loaded and activated, then off again; if the page cannot be loaded, the race starts with no
    // page open.
    if (GameMenu* menu = GetCurrentMenu()) {
        menu->Clear();
        menu->SetEnabled(true);
        if (zrGameMenuItem* page = LoadMenu(prefix + u"Ingame.zrMenu", true)) {
            menu->GetOpenItems().push_back(page);
            page->Activate(&menu->GetOpenItems());
        }
        menu->SetEnabled(false);
    }
    LogMessage("Lobby: the race %s starts with %d players", mission, static_cast<int32_t>(lobby.State().players.size()));
    // Marked before the launch because the race's end relies on it: ShowOutcomeOfRace and
    // EndLobbyRace treat the race as the lobby's only while this is set.
    lobby.SetRaceRunning(true);
    launcher->SetHudPrefix(prefix);
    // The race runs on the lobby's own sockets. They are lent, so the game must release them
    // before EndLobbyRace takes them back.
    launcher->StartNetworkRaceGame(mission, lobby.GetServerSocket(), lobby.GetClientSocket(),
                                   LobbyRaceParticipants(lobby), settings);
}

bool EndLobbyRace() {
    // Brings the players back from a race to the lobby. False means there was no lobby race to
    // end, and nothing was changed.
    MpLobby* lobby = CurrentLobby();
    if (!lobby || !lobby->RaceRunning()) return false;
    // Callers first have the game context release the sockets, as ShowOutcomeOfRace and
    // LeaveNetworkRace do. The sockets come back even when there is no menu to show.
    lobby->TakeSocketsBack();
    if (GameMenu* menu = GetCurrentMenu()) {
        // The race's pages go; the game page opens over the first page, where Leave and Back lead.
        menu->Reset();
        menu->SetEnabled(true);
        SwitchToMenu(u"MP_Game.zrMenu", &menu->GetOpenItems());
    }
    return true;
}

// Run through the lobby's endRace hook. Unlike EndLobbyRace it takes no sockets back and leads to
// the lobby's first page, not to the game page.
void LeaveLostLobbyRace() {
    // The launcher lets go of the network sockets before any page changes, so that the abandoned
    // game does not go on using them.
    if (SessionLauncher* launcher = FrontEndLauncher()) launcher->ForgetNetworkSockets();
    if (GameMenu* menu = GetCurrentMenu()) {
        // The race's pages go; the lobby's first page opens over the first page, and the host list
        // over it.
        menu->Reset();
        menu->SetEnabled(true);
        SwitchToMenu(u"Lobby.zrMenu", &menu->GetOpenItems());
    }
    // The dead race is not drawn behind them.
    GiveScreenToMenus();
}

// Serves as the lobby's tell hook and passes the text number on to the error page.
void TellLobbyPlayer(int32_t text) {
    ShowErrorPage(text);
}

// The lobby that these menus own, or null before InitLobbyMenus has run.
MpLobby* LobbyMenusLobby() {
    return G().lobby.get();
}

// Frees the track picture held in the lobby's state; without a lobby there is nothing to free.
void ReleaseLobbyPictures() {
    if (!G().lobby) return;
    G().lobby->State().trackImage.reset();
    // -1 equals no track index, so the next zrMPTrackImage::GetImage loads the picture again. With
    // the old index left in place it would go on handing out the empty texture.
    G().lobby->State().trackImageIndex = -1;
}

// Can run more than once: the lobby and its hooks are made the first time and kept, while the menu
// functions are registered at each run.
void InitLobbyMenus() {
    if (!G().lobby) {
        G().lobby = std::make_unique<MpLobby>();
        // Announced at once, since the handlers and the garage find the lobby through CurrentLobby
        // and do nothing without one.
        SetCurrentLobby(G().lobby.get());
        G().lobby->Hooks().openPage = [](WStringView page) { OpenLobbyPage(page); };
        G().lobby->Hooks().startRace = &StartLobbyRace;
        G().lobby->Hooks().endRace = &LeaveLostLobbyRace;
        G().lobby->Hooks().tell = &TellLobbyPlayer;
    }
    // The remembered list belonged to earlier menus; zrMPRaces sets it again when a list next
    // asks.
    G().raceList = nullptr;
    MakeMenuFunction<zrHostLocal>();
    MakeMenuFunction<zrHostLive>();
    MakeMenuFunction<zrFindHostLocal>();
    MakeMenuFunction<zrFindHostLive>();
    MakeMenuFunction<zrMPLeave>();
    MakeMenuFunction<zrMPPlayerName>();
    MakeMenuFunction<zrMPStartGame>();
    MakeMenuFunction<zrMPRacesWon>();
    MakeMenuFunction<zrMPRacesLost>();
    MakeMenuFunction<zrMPHostTimer>();
    MakeMenuFunction<zrMPHosts>();
    MakeMenuFunction<zrMPHostsLive>();
    MakeMenuFunction<zrMPRefresh>();
    MakeMenuFunction<zrChatField>();
    MakeMenuFunction<zrChatWindow>();
    MakeMenuFunction<zrLobbyPlayers>();
    MakeMenuFunction<zrMPTrackName>();
    MakeMenuFunction<zrMPTrackImage>();
    MakeMenuFunction<zrMPPrevTrack>();
    MakeMenuFunction<zrMPNextTrack>();
    MakeMenuFunction<zrMPRaces>();
    // Makes a fresh garage on each run, unlike the lobby, so its figures and remembered sliders
    // start empty.
    InitLobbyGarage();
    // Each engine of the process gets its own: a program run again in one process has a new engine.
    if (zrEngine* engine = FrontEndEngine(); engine && !engine->FindCommand(u"CONNECT"))
        engine->AddOwnedCommand(std::make_unique<ConnectCommand>());
}

}  // namespace zr
