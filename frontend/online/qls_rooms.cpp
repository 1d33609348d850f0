// The race kinds and their room lists, the room page (enter, leave, sign-in, ready, countdown,
// players, properties) and the start of a room's race.
#include <algorithm>
#include <cmath>
#include <memory>

#include "actors/drivers/ghost_recording.h"
#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/engine/session_commands.h"
#include "frontend/career/race_participants.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/online/qls_menus.h"
#include "frontend/options/menu_rows.h"
#include "game/game_context.h"
#include "game/session/session_records.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/multi_list.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"

namespace zr {

namespace {

// Marks a race kind that is not open to the account, and the enter item while no listed room is
// selected.
constexpr ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};
// Base of a block of text keys: the room's weather number is added to it, so weather 2 reads text
// 4000002. kRoomStatusText works the same way with the room's status, where status 3 reads 5003.
constexpr int32_t kWeatherText = 4000000;
constexpr int32_t kRoomStatusText = 5000;
// The status lines of a race that cannot start.
constexpr int32_t kJoinFailedText = 3018;
// Shown after JoinOnlineRace has succeeded, so unlike the line before it this one does not report
// a failure.
constexpr int32_t kJoinedText = 3019;

// The fallback covers a missing or empty argument. Text that is present goes to the conversion as
// it stands.
float ArgFloat(const TextNode& args, const char16_t* key, float fallback) {
    const WString text = args.Find(key).GetText();
    return text.empty() ? fallback : TextValue::ToFloat(text);
}

int32_t ArgInt(const TextNode& args, const char16_t* key) {
    return args.Find(key).GetInt(0);
}

// Reads four arguments named by the prefix plus R, G, B and A. Each missing one counts as 1, so
// "Selected" with nothing but SelectedG = 0.5 gives (1, 0.5, 1, 1), and no arguments at all give
// opaque white.
ColorF ArgColour(const TextNode& args, const char16_t* prefix) {
    const WString p(prefix);
    return ColorF{ArgFloat(args, (p + u"R").c_str(), 1.0f), ArgFloat(args, (p + u"G").c_str(), 1.0f),
                  ArgFloat(args, (p + u"B").c_str(), 1.0f), ArgFloat(args, (p + u"A").c_str(), 1.0f)};
}

// Without an engine an empty language stands in, so callers always get a reference. Both objects
// are static because the language is given the address of the map and the reference outlives the
// call.
Language& ScreenLanguage() {
    if (EngineAccess* e = CurrentEngine()) return e->GetLanguage();
    static Language::TextMap none;
    static Language empty(&none);
    return empty;
}

void SetText(void* payload, int32_t size, const WString& text) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = text;
}

// Null marks a kind that has no race pages, including the -1 of "no group"; JoinQlsRace relies on
// this to refuse the start. The prefix is completed by the caller, as in "HUD\QLS_" plus
// "Ingame.zrMenu".
const char16_t* QlsHudPrefix(int32_t kind) {
    switch (kind) {
        case 0: return u"HUD\\SP_";
        case 1: return u"HUD\\GR_";
        case 2:
        case 3: return u"HUD\\QLS_";
        default: return nullptr;
    }
}

}  // namespace

// ---- rooms ---------------------------------------------------------------------------------------------

QlsRoom& CurrentQlsRoom() {
    QlsState& s = GetQlsState();
    return FindQlsRoom(s, s.currentGroup == -1 ? WStringView(u"---") : WStringView(s.currentRoomId));
}

bool SelectedQlsRoomExists() {
    const QlsState& s = GetQlsState();
    // Group -1 is the normal state before a choice, and the range check keeps it from being used
    // as an index.
    if (s.currentGroup < 0 || s.currentGroup >= kQlsGroupCount) return false;
    const auto& rooms = s.groups[s.currentGroup].rooms;
    return std::any_of(rooms.begin(), rooms.end(),
                       [&](const QlsRoom& r) { return WideEqualsNoCase(r.id, s.currentRoomId); });
}

// Equal limits give "3/4", differing ones "3/(2 - 8)".
WString QlsPlayerCountText(int32_t current, int32_t minPlayers, int32_t maxPlayers) {
    if (minPlayers == maxPlayers) return FormatString("%d/%d", current, minPlayers);
    return FormatString("%d/(%d - %d)", current, minPlayers, maxPlayers);
}

// ---- race kinds -------------------------------------------------------------------------------------------

QlsRaceKind::QlsRaceKind(int32_t kind) : kind_(kind) {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

// Kind 0 needs no account. The others need a login and an accountType of at least their own
// number: with accountType 1, kind 1 is open and kind 2 is not.
bool QlsRaceKind::IsOpen() const {
    if (kind_ == 0) return true;
    const QlsState& s = GetQlsState();
    return s.loginState != 0 && s.accountType > kind_ - 1;
}

void QlsRaceKind::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size)) p->enabled = IsOpen();
}

void QlsRaceKind::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && !IsOpen()) p->colour = kGrey;
}

// Choosing a kind drops the earlier room choice, whichever kind was clicked. Until a room is
// selected again SelectedQlsRoomExists is false, which greys and disables the enter item.
void QlsRaceKind::Clicked(void*, int32_t) {
    QlsState& s = GetQlsState();
    s.currentGroup = -1;
    s.currentRoomId.clear();
}

void QlsRaceKind::UpdateItems(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size)) FillQlsRoomList(*p, kind_);
}

void QlsRaceKind::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (!p) return;
    // The selected room's row shows by its colour (zrQLSSelectedRace), not by the list's choice.
    if (auto* list = dynamic_cast<zrMultiList*>(p->owner)) list->ClearSelection();
    // The name of a row is the room id that FillQlsRoomList stored in it.
    if (p->selected) SelectQlsRoomRow(p->selected->GetIntName());
}

void SelectQlsRoomRow(WStringView roomId) {
    QlsState& s = GetQlsState();
    QlsRoom& room = FindQlsRoom(s, roomId);
    // Selecting the same room twice must change nothing: going on would empty its player list and
    // select it anew.
    if (IsEmptyQlsRoom(room) || room.selected) return;
    // Runs over all groups, not just the current one, so that no second room stays selected.
    // Player lists are emptied everywhere, which leaves the new room starting from an empty one as
    // well.
    for (QlsRoomGroup& group : s.groups)
        for (QlsRoom& r : group.rooms) {
            if (r.selected) QlsRoomUnselect(r);
            r.players.clear();
        }
    // Comes after the loop, so players that arrive with the selection are not wiped by it.
    QlsRoomSelect(room);
}

void FillQlsRoomList(MenuUpdateItemsPayload& rows, int32_t kind) {
    if (!rows.rows || kind < 0 || kind >= kQlsGroupCount) return;
    std::vector<QlsRoom>& rooms = GetQlsState().groups[kind].rooms;
    WString templ = rows.args.Find(u"Template").GetText();
    if (templ.empty()) templ = u"QLS_RaceTemplate.zrMenu";
    // Remembered so that just the added rows get the double click below. With 3 rows and 5 rooms,
    // rows 3 and 4 receive it; the older rows have it from their own first fill and must not get
    // it twice.
    const size_t before = rows.rows->size();
    FitTemplateRows(rows, templ, rooms.size(), -1.0f);
    // New rows: a double click enters the room.
    for (size_t i = before; i < rows.rows->size(); ++i) {
        MenuAddFuncPayload add;
        add.event = u"DoubleClicked";
        add.function = QlsEnterRoomObject();
        if (add.function) SendMenuMessage((*rows.rows)[i], msg::zrAddMenuFunc, add);
    }
    for (size_t i = 0; i < rows.rows->size() && i < rooms.size(); ++i) {
        QlsRoom& room = rooms[i];
        zrGameMenuItem* row = (*rows.rows)[i];
        // The id is what links a row to its room: SelectionChanged reads it to select, and
        // zrQLSSelectedRace compares it to colour the row.
        row->SetIntName(room.id);
        // For the selected room the player list is at hand, so its length replaces the count in
        // the room record. Other rooms have their lists cleared and keep the count they came with.
        if (room.selected) room.currentPlayers = static_cast<int32_t>(room.players.size());
        SetRowChildTexts(row, {room.name, room.bet, room.track, QlsText(kWeatherText + room.weather),
                               QlsPlayerCountText(room.currentPlayers, room.minPlayers, room.maxPlayers)});
        // The colour message names the item being drawn, so the first child needs the id as well
        // to be recognised as part of the selected row.
        if (zrGameMenuItem* first = RowChild(row, 0)) first->SetIntName(room.id);
    }
    // Refilling texts leaves the height alone; the scroll range changes when rows come or go.
    if (rows.rows->size() != before)
        if (auto* list = dynamic_cast<zrMultiList*>(rows.owner)) list->UpdateScrollRange();
}

zrQLSSelectedRace::zrQLSSelectedRace() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
}

void zrQLSSelectedRace::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p || !p->item) return;
    // Other rows keep the colour they came with. Ids are compared without regard to case, as in
    // SelectedQlsRoomExists.
    if (WideEqualsNoCase(CurrentQlsRoom().id, p->item->GetIntName())) p->colour = ArgColour(p->args, u"Selected");
}

// The three classes made from this differ in name alone: each sets the current room's track as its
// text.
#define ZR_QLS_TRACK_TEXT(Name)                                      \
    Name::Name() { ZR_HANDLE_MESSAGE(msg::zrMenuText, Text); }      \
    void Name::Text(void* payload, int32_t size) { SetText(payload, size, CurrentQlsRoom().track); }
ZR_QLS_TRACK_TEXT(zrQLSTrackName)
ZR_QLS_TRACK_TEXT(zrQLSTrackLongName)
ZR_QLS_TRACK_TEXT(zrQLSTrackDescription)
#undef ZR_QLS_TRACK_TEXT

zrQLSTrackImage::zrQLSTrackImage() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, Image);
}

zrQLSTrackImage::~zrQLSTrackImage() = default;

// The texture is looked up again only when the track changes, not at each request for the image.
// loaded_ owns the textures and texture_ merely points into it, so an entry must not be removed
// while texture_ may refer to it.
void zrQLSTrackImage::Image(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    if (!p) return;
    const WString track = CurrentQlsRoom().track;
    if (!WideEqualsNoCase(track, track_)) {
        track_ = track;
        // Cleared first, so a refused track or a failed load shows no image instead of the
        // previous track's.
        texture_ = nullptr;
        // Only a track the client accepts names a file: no image otherwise.
        if (IsQlsTrackName(track)) {
            // The folded key lets spellings that differ in case share one texture.
            const WString key = FoldedCopy(track);
            auto it = loaded_.find(key);
            if (it == loaded_.end()) {
                std::unique_ptr<Texture> image = LoadMenuTexture(FormatString("Scripts\\%s\\Image.ZRT", track));
                // A failed load is not stored. It is not repeated while the track stays the same,
                // but is tried again when the player comes back to that track.
                if (image) it = loaded_.emplace(key, std::move(image)).first;
            }
            if (it != loaded_.end()) texture_ = it->second.get();
        }
    }
    p->texture = texture_;
}

zrQLSRefreshRooms::zrQLSRefreshRooms() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSRefreshRooms::Clicked(void*, int32_t) {
    QlsState& s = GetQlsState();
    // The old rooms go before the searches are posted, so the lists do not show them while the
    // answers are awaited. Groups 0 and 1 are not touched.
    s.groups[2].rooms.clear();
    s.groups[3].rooms.clear();
    PostSearchRoom(0, u"Fake");
    PostSearchRoom(1, u"Real");
}

// ---- the room ------------------------------------------------------------------------------------------------

zrQLSEnterRoom::zrQLSEnterRoom() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSEnterRoom::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && !SelectedQlsRoomExists()) p->colour = kGrey;
}

void zrQLSEnterRoom::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size)) p->enabled = SelectedQlsRoomExists();
}

void zrQLSEnterRoom::Clicked(void*, int32_t) {
    // A request already under way (the service has not answered the last enter) waits for it.
    if (QlsRoomRequestPending()) return;
    QlsRoom& room = CurrentQlsRoom();
    // Kind -1 belongs to the empty room that the lookup returns when nothing is selected.
    if (room.kind != -1) QlsRoomEnter(room);
}

zrQLSLeaveRoom::zrQLSLeaveRoom() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSLeaveRoom::Clicked(void*, int32_t) {
    QlsRoom& room = CurrentQlsRoom();
    if (!IsEmptyQlsRoom(room)) QlsRoomLeave(room);
}

zrQLSRoomSignIn::zrQLSRoomSignIn() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSRoomSignIn::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    // State 1 is the signed-in one. In other states the item keeps the colour it came with.
    if (p && GetQlsState().signInState == 1) p->colour = ArgColour(p->args, u"SignedIn");
}

void zrQLSRoomSignIn::Clicked(void*, int32_t) {
    // A request goes out from state 0 alone, so clicking again once the state has moved on sends
    // nothing.
    if (GetQlsState().signInState != 0) return;
    QlsRoom& room = CurrentQlsRoom();
    if (!IsEmptyQlsRoom(room)) QlsRoomSignIn(room);
}

zrQLSRoomReady::zrQLSRoomReady() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

// Once ready the colour is fixed. Before that an item that is not active pulses between its own
// colour and NotReady, while the active one keeps its own. The pulse runs on countdownElapsed, so
// it moves only while zrQLSRoomCountdown is receiving updates.
void zrQLSRoomReady::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p) return;
    const QlsState& s = GetQlsState();
    if (s.readyState == 1) {
        p->colour = ArgColour(p->args, u"Ready");
        return;
    }
    if (p->active) return;
    const ColorF target = ArgColour(p->args, u"NotReady");
    const float speed = ArgFloat(p->args, u"FadeSpeed", 1.0f);
    // Maps the sine from -1..1 to 0..1. At speed 1 the blend starts halfway at 0 seconds, reaches
    // the full target near 1.57 and the item's own colour near 4.71.
    float t = 0.5f + 0.5f * std::sin(speed * s.countdownElapsed);
    // FadeSpeed comes from the menu's arguments, so the product may not be finite. That is tested
    // before the clamp, which would let NaN through.
    t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    ColorF& c = p->colour;
    c = ColorF{c.r + t * (target.r - c.r), c.g + t * (target.g - c.g), c.b + t * (target.b - c.b),
               c.a + t * (target.a - c.a)};
}

void zrQLSRoomReady::Clicked(void*, int32_t) {
    // Like the sign-in, ready is sent from state 0 alone.
    if (GetQlsState().readyState != 0) return;
    QlsRoom& room = CurrentQlsRoom();
    if (!IsEmptyQlsRoom(room)) QlsRoomSendReady(room);
}

zrQLSRoomCountdown::zrQLSRoomCountdown() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, Value);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

void zrQLSRoomCountdown::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    // The frame times are summed up, so a single NaN would spoil the total for good; negative
    // times would make the countdown run backwards.
    if (p && std::isfinite(p->frameTime) && p->frameTime > 0.0f) GetQlsState().countdownElapsed += p->frameTime;
}

void zrQLSRoomCountdown::Value(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    if (!p) return;
    const QlsState& s = GetQlsState();
    // Countdown 30 with 27.5 seconds elapsed leaves 2.5. Past the end the value stays at 0; the
    // handler itself starts nothing.
    p->value = std::max(0.0f, static_cast<float>(s.countdown) - s.countdownElapsed);
}

void zrQLSRoomCountdown::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p) return;
    // A countdown of 0 means none is running, and the item is hidden through its alpha.
    if (GetQlsState().countdown == 0) {
        p->colour.a = 0.0f;
        return;
    }
    MenuValuePayload v;
    v.item = p->item;
    // Value is called directly with a local payload, so the colour and the shown number rest on
    // the same calculation.
    Value(&v, static_cast<int32_t>(sizeof v));
    // The unrounded value decides: at 4.6 the item is already red while Text still prints "5".
    if (v.value < 5.0f) p->colour = ColorF{1.0f, 0.0f, 0.0f, 1.0f};
}

void zrQLSRoomCountdown::Text(void* payload, int32_t size) {
    MenuValuePayload v;
    Value(&v, static_cast<int32_t>(sizeof v));
    SetText(payload, size, FormatString("%.0f", static_cast<double>(v.value)));
}

zrQLSPlayerList::zrQLSPlayerList() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrQLSPlayerList::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    const std::vector<QlsRoomPlayer>& players = CurrentQlsRoom().players;
    // Rows are fitted to the number of players, 20 units apart, and then filled in the order of
    // the room's list. The loop checks both sizes, as the number of rows may differ from the
    // number asked for.
    FitTemplateRows(*p, p->args.Find(u"Template").GetText(), players.size(), 20.0f);
    for (size_t i = 0; i < p->rows->size() && i < players.size(); ++i)
        SetRowChildTexts((*p->rows)[i], {players[i].name, players[i].rank, players[i].state});
}

zrQLSPlayerCount::zrQLSPlayerCount() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

void zrQLSPlayerCount::Text(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    const QlsRoom& room = CurrentQlsRoom();
    const int32_t n = static_cast<int32_t>(room.players.size());
    // The menu's arguments hold the text keys. With a minimum of 4 and 3 players, the Waiting text
    // is given the missing 1; with 4 players the Ready text is given the 4.
    if (n < room.minPlayers)
        p->text = QlsTextFormat(ArgInt(p->args, u"Waiting"), room.minPlayers - n);
    else
        p->text = QlsTextFormat(ArgInt(p->args, u"Ready"), n);
}

zrQLSRoomInfo::zrQLSRoomInfo() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

void zrQLSRoomInfo::Text(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    // Without a listed room the text stays as it came, and the same goes for a property that is
    // not in the chain below. Property names match in either case.
    if (!p || !SelectedQlsRoomExists()) return;
    const QlsRoom& room = CurrentQlsRoom();
    const WString property = p->args.Find(u"Property").GetText();
    auto is = [&](const char* name) { return StringEqualsNoCase(property, name); };
    if (is("TrackName"))
        p->text = room.track;
    else if (is("LapCount"))
        p->text = u"2";
    else if (is("CurPlayers"))
        p->text = FormatString("%d", static_cast<int32_t>(room.players.size()));
    else if (is("MinPlayers"))
        p->text = FormatString("%d", room.minPlayers);
    else if (is("MaxPlayers"))
        p->text = FormatString("%d", room.maxPlayers);
    else if (is("Weather"))
        p->text = QlsText(kWeatherText + room.weather);
    else if (is("Status"))
        p->text = QlsText(kRoomStatusText + room.status);
    else if (is("Bet"))
        p->text = room.bet;
}

// ---- the race ---------------------------------------------------------------------------------------------------

ParticipantRecord QlsPlayerParticipant() {
    ParticipantRecord player;
    player.name = GetQlsState().account.name;
    player.slot = 0;
    player.computerDriven = 0;
    const WString car = QlsProfileCarName();
    // The join carries at most 63 characters of the name.
    if (!car.empty()) player.carName = car.substr(0, std::min<size_t>(car.size(), 63));
    player.carSetup = QlsCarSetup();
    return player;
}

zrQLSSetPlayers::zrQLSSetPlayers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSSetPlayers::Clicked(void*, int32_t) {
    zrGameContext* game = CurrentGameRoot();
    if (!game) return;
    // Must come before the participant is built, which copies the setup. It writes to the shared
    // setup, so it replaces the choice made with zrQLSCarAutoGear.
    QlsCarSetup().manualGears = 1;
    game->participants.clear();
    game->participants.push_back(QlsPlayerParticipant());
}

zrQLSRace::zrQLSRace() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
}

void zrQLSRace::Clicked(void*, int32_t) {
    // The click merely leaves a mark, and the next menu update starts the race, so the page is not
    // changed in the middle of click handling.
    start_ = true;
}

void zrQLSRace::Update(void*, int32_t) {
    if (!start_) return;
    // Cleared before the join, so a refused race is not tried again at every update.
    start_ = false;
    JoinQlsRace();
}

// Checks the room, its track and the launcher in turn before anything is handed over, and returns
// false with a status line or log entry if one is lacking. Online rooms then join the service's
// game, while the others start a local race. The countdown is reset on success alone.
bool JoinQlsRace() {
    EndChatFieldInput();
    QlsState& s = GetQlsState();
    const int32_t kind = s.currentGroup;
    // A copy, because the calls below may change the state that the reference would point into.
    const QlsRoom room = CurrentQlsRoom();
    if (IsEmptyQlsRoom(room) || !QlsHudPrefix(kind)) {
        AddQlsStatusLine(u"No room is selected: no race starts");
        return false;
    }
    // Only a track the client accepts names the mission, the ghost and the image.
    QlsRoom track = room;
    // Online rooms look up their script as if the weather were 0. Only this second copy is
    // changed, so the room keeps its own weather.
    if (room.IsOnline()) track.weather = 0;
    const WString mission = QlsRoomScriptPath(track);
    if (mission.empty()) {
        AddQlsStatusLine(FormatString("Room %s names no track of this game: no race starts", room.id));
        return false;
    }
    SessionLauncher* launcher = FrontEndLauncher();
    if (!launcher) {
        LogMessage("QLS: no game session; the race of room %s does not start", room.id);
        return false;
    }
    const WString prefix = QlsHudPrefix(kind);
    ParticipantRecord player = QlsPlayerParticipant();
    RaceGameSettings settings;
    // Among the kinds that pass the check above, 1 is the ghost race and the rest use the normal
    // value.
    settings.raceKind = kind == 1 ? kRaceKindValueGhost : kRaceKindValueNormal;
    if (room.IsOnline()) {
        // An online race needs a game already started by the service. Without its id or host there
        // is nothing to join, so the screen is not handed over yet.
        if (s.gameId == 0 || s.gameServerHost.empty()) {
            AddQlsStatusLine(u"The service has started no game for this room: no race starts");
            return false;
        }
        launcher->SetHudPrefix(prefix);
        // A race that ends for the player before it runs (refused, cancelled, its server lost) goes
        // back to these pages.
        HandScreenToServiceRace(prefix + u"Ingame.zrMenu");
        if (!launcher->JoinOnlineRace(mission, s.gameServerHost, s.gameServerPort, s.gameId, s.joinToken, player)) {
            // The screen has already been handed to the race by now, so a failed join has to take
            // it back as well as report the host and port.
            AddQlsStatusLine(QlsTextFormat(kJoinFailedText, s.gameServerHost, s.gameServerPort));
            // Back to the room: the race page has nothing to show.
            ReturnFromMission(nullptr);
            OpenQlsPage(u"GameRoom.zrMenu");
            return false;
        }
        AddQlsStatusLine(QlsText(kJoinedText));
    } else {
        // The ghost belongs to a track and a weather: weather 1 reads SP_1.zrGhost in the track's
        // folder.
        const WString ghostFile = FormatString("Scripts\\%s\\SP_%d.zrGhost", room.track, room.weather);
        std::shared_ptr<GhostRecording> ghost;
        // A missing ghost file is an ordinary case and is passed over without a log entry; the
        // player then rides alone.
        if (kind == 1 && Files().FileExists(ghostFile)) {
            ghost = std::make_shared<GhostRecording>();
            if (!ghost->Load(ghostFile)) {
                LogMessage("QLS: the ghost %s does not load; the ride is raced alone", ghostFile);
                // Dropping the half-loaded recording sends the code below down the branch with a
                // single participant.
                ghost.reset();
            }
        }
        std::vector<ParticipantRecord> participants;
        if (ghost)
            participants = GhostRaceParticipants(std::move(player), std::move(ghost), ScreenLanguage());
        else
            participants.push_back(std::move(player));
        // Set for local races of both kinds, whether or not a ghost was loaded.
        settings.ghostFileName = ghostFile;
        launcher->SetHudPrefix(prefix);
        // The prefix and the in-game page are set up before the start, in the same order as for an
        // online race.
        HandScreenToGame(prefix + u"Ingame.zrMenu");
        launcher->StartRaceGame(mission, std::move(participants), settings);
    }
    // Asked after the launcher has been called, so the game noted is the one now current. The end
    // of the race finds its kind again through this address.
    NoteQlsGameStarted(CurrentGameRoot(), kind);
    // Zero hides zrQLSRoomCountdown, and the cleared elapsed time lets the next countdown begin at
    // its full length.
    s.countdown = 0;
    s.countdownElapsed = 0.0f;
    return true;
}

}  // namespace zr
