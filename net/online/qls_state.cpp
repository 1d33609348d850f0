/*
 * Keeps the one record of the online service and carries out what the screens do with its rooms.
 * BuildState fills the two single-player groups from the track folders on disk; the two online
 * groups start without rooms. GetQlsState hands out the same static record each time and
 * ResetQlsState overwrites it in place, so a reference to the record outlives a reset while a
 * reference to one of its rooms does not. Entering or leaving splits on the room's kind: a local
 * room changes the record and opens a page at once, an online one only posts a request.
 */
#include "net/online/qls_state.h"
#include "net/online/qls_update_list.h"

#include <algorithm>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "gui/menu/menu_services.h"
#include "net/online/qls_client.h"
#include "net/online/qls_component.h"
#include "net/online/qls_profile.h"

namespace zr {

namespace {

constexpr const char16_t* kGroupNames[kQlsGroupCount] = {u"SP Racing", u"SP Ghost", u"Zone A", u"Zone B"};
constexpr const char16_t* kGroupLinks[kQlsGroupCount] = {u"Freeride.zrMenu", u"GhostRide.zrMenu",
                                                        u"Training.zrMenu", u"Racing.zrMenu"};
constexpr int32_t kSinglePlayerBetText = 4000;
constexpr int32_t kWeatherCount = 4;

// Stands outside QlsState, so ResetQlsState has to clear it separately.
bool g_roomRequestPending = false;

// The track folders under "Scripts", in the order found.
std::vector<WString> TrackFolders() {
    std::vector<WString> names;
    Files().Find(names, u"Scripts\\*.", true, false);
    std::vector<WString> folders;
    for (const WString& path : names) {
        if (!Files().FolderExists(path)) continue;
        const size_t slash = path.find_last_of(u"\\/");
        WString name = slash == WString::npos ? path : path.substr(slash + 1);
        // A track is a folder with a race of its own ("MP_<weather>.zrScript"); other folders under
        // "Scripts" (the lobby's, weapons) are none.
        bool race = false;
        // The script of one weather is enough to make the folder a track; the search stops at the
        // first one found.
        for (int32_t w = 0; w < kWeatherCount && !race; ++w)
            race = Files().FileExists(FormatString("Scripts\\%s\\MP_%d.zrScript", name, w));
        if (!race) continue;
        // One listing per mounted folder: a name found twice is one track.
        if (std::none_of(folders.begin(), folders.end(), [&](const WString& f) { return WideEqualsNoCase(f, name); }))
            folders.push_back(std::move(name));
    }
    return folders;
}

// A track gives one room per weather in both single-player groups: the third track (index 2) with
// weather 3 becomes "SR_2_3" and "GR_2_3". The index is the place in the list TrackFolders
// returns, so the same id may mean another track once folders are added or removed.
QlsState BuildState() {
    QlsState s;
    for (int32_t g = 0; g < kQlsGroupCount; ++g) s.groups[g].name = kGroupNames[g];
    const std::vector<WString> tracks = TrackFolders();
    const WString bet = QlsText(kSinglePlayerBetText);
    for (size_t i = 0; i < tracks.size(); ++i) {
        for (int32_t j = 0; j < kWeatherCount; ++j) {
            for (int32_t kind = 0; kind < 2; ++kind) {
                QlsRoomGroup& group = s.groups[kind];
                // At four weathers a track, 64 tracks fill the 256 places; the rooms of further
                // tracks are left out.
                if (group.rooms.size() >= kQlsRoomLimit) continue;
                QlsRoom room;
                room.kind = kind;
                room.id = FormatString(kind == 0 ? "SR_%d_%d" : "GR_%d_%d", static_cast<int32_t>(i), j);
                // The size is read before the append, so the first room of a group is named "0".
                room.name = FormatString("%d", static_cast<int32_t>(group.rooms.size()));
                room.bet = bet;
                room.track = tracks[i];
                room.weather = j;
                room.status = 1;
                room.minPlayers = 1;
                room.maxPlayers = 1;
                group.rooms.push_back(std::move(room));
            }
        }
    }
    return s;
}

void AddLine(std::vector<WString>& lines, WStringView text) {
    // Copied before old lines are erased, since the text may be a view into one of them.
    WString line(text.substr(0, std::min(text.size(), kQlsLineLength)));
    // With 200 lines held, 200 - 200 + 1 = 1 line goes, and the append brings the list back to
    // 200.
    if (lines.size() >= kQlsLineLimit) lines.erase(lines.begin(), lines.begin() + (lines.size() - kQlsLineLimit + 1));
    lines.push_back(std::move(line));
}

}  // namespace

QlsState& GetQlsState() {
    // BuildState runs inside this initialisation, so nothing it calls may come back to
    // GetQlsState: entering the initialisation of a static again from within is undefined.
    static QlsState state = BuildState();
    return state;
}

void ResetQlsState(bool keepStatusLines) {
    QlsState& s = GetQlsState();
    std::vector<WString> lines;
    TextNode updateList;
    // A logout keeps the status lines and the update list (fetched once a run).
    if (keepStatusLines) {
        lines = std::move(s.statusLines);
        updateList = s.updateList;
    }
    // The server mark outlives both kinds of reset; the lines and the update list do so only with
    // keepStatusLines.
    const uint8_t isServer = s.isServer;
    s = BuildState();
    s.isServer = isServer;
    if (keepStatusLines) {
        s.statusLines = std::move(lines);
        s.updateList = updateList;
    }
    g_roomRequestPending = false;
}

bool QlsRoomRequestPending() {
    return g_roomRequestPending;
}

void SetQlsRoomRequestPending(bool pending) {
    g_roomRequestPending = pending;
}

void InitQlsState(bool start) {
    QlsState& s = GetQlsState();
    s.initialised = 0;
    if (start) {
        // The update list comes from a client of its own, on its own thread.
        StopQlsUpdateList();
        // The old update thread has been joined by now, so it cannot store a late list in the
        // fresh record. The status lines are added after the reset because it would drop them.
        ResetQlsState(false);
        StartQlsUpdateList();
        StartQlsComponent(nullptr);
        AddQlsStatusLine(QlsText(3500));
        LoadOnlineProfile();
        AddQlsStatusLine(QlsText(3502));
    }
    GetQlsState().initialised = 1;
}

// ---- lines -----------------------------------------------------------------------------------------

void AddQlsStatusLine(WStringView text) {
    AddLine(GetQlsState().statusLines, text);
}

void AddQlsChatLine(WStringView text) {
    AddLine(GetQlsState().chatLines, text);
}

WString QlsLanguageText(int32_t number) {
    return MenuLanguageText(number);
}

WString QlsText(int32_t number) {
    WString text = QlsLanguageText(number);
    return text.empty() ? FormatString("[%d]", number) : text;
}

// ---- rooms -------------------------------------------------------------------------------------------

bool IsEmptyQlsRoom(const QlsRoom& room) {
    return room.kind == -1 && room.id == u"---";
}

// A miss returns a shared static room instead of null, so callers need no check, but the next miss
// wipes whatever was written to it. A found room is an element of its group's vector: the
// reference ends when that vector reallocates or is replaced.
QlsRoom& FindQlsRoom(QlsState& state, WStringView roomId) {
    for (QlsRoomGroup& group : state.groups)
        for (QlsRoom& room : group.rooms)
            if (WideEqualsNoCase(room.id, roomId)) return room;
    static QlsRoom empty;
    empty = QlsRoom();
    return empty;
}

const char16_t* GroupLinkTable(int32_t kind) {
    return kind >= 0 && kind < kQlsGroupCount ? kGroupLinks[kind] : nullptr;
}

bool IsQlsTrackName(WStringView track) {
    return IsSafeFileName(track) && track.find(u' ') == WStringView::npos;
}

WString QlsRoomScriptPath(const QlsRoom& room) {
    // The name and the weather are checked before they become part of a path. A path returned from
    // here promises that the track's folder exists, not that the script of this weather does.
    if (!IsQlsTrackName(room.track) || room.weather < 0 || room.weather >= kWeatherCount) {
        LogMessage("QLS: room ^1%s^7 names no track of this game (%s, weather %d)", room.id, room.track, room.weather);
        return WString();
    }
    if (!Files().FolderExists(u"Scripts\\" + room.track)) {
        LogMessage("QLS: room ^1%s^7 names the track %s, which this game does not have", room.id, room.track);
        return WString();
    }
    return FormatString("Scripts\\%s\\MP_%d.zrScript", room.track, room.weather);
}

void QlsRoomSelect(QlsRoom& room) {
    // Keeps a room that is already selected from being subscribed a second time.
    if (room.selected) return;
    QlsState& s = GetQlsState();
    s.currentGroup = room.kind;
    s.currentRoomId = room.id;
    if (room.IsOnline()) PushSubscribe(room.id);
    room.selected = 1;
}

void QlsRoomUnselect(QlsRoom& room) {
    if (room.IsOnline()) PushUnsubscribe(room.id);
    room.selected = 0;
}

void QlsRoomEnter(QlsRoom& room) {
    if (room.IsOnline()) {
        // Raised before the request is posted, so the reply that clears it cannot come first.
        SetQlsRoomRequestPending(true);
        AddQlsStatusLine(QlsTextFormat(3003, room.id));
        PostEnterRoom(room.id);
        return;
    }
    QlsState& s = GetQlsState();
    s.currentGroup = room.kind;
    s.currentRoomId = room.id;
    OpenQlsPage(u"SPGameRoom.zrMenu");
}

void QlsRoomLeave(QlsRoom& room) {
    if (room.IsOnline()) {
        SetQlsRoomRequestPending(false);
        AddQlsStatusLine(QlsTextFormat(3006, room.id));
        PostLeaveRoom(room.id);
        return;
    }
    // The empty room (kind -1) has no page, yet the room id is still cleared.
    if (const char16_t* page = GroupLinkTable(room.kind)) OpenQlsPage(page);
    GetQlsState().currentRoomId.clear();
}

void QlsRoomSignIn(QlsRoom& room) {
    // Set to "asked" before the post, so that it cannot overwrite what the answer brings.
    GetQlsState().signInState = -1;
    AddQlsStatusLine(QlsTextFormat(3009, room.id));
    PostRoomSignIn(room.id);
}

void QlsRoomSendReady(QlsRoom& room) {
    GetQlsState().readyState = -1;
    AddQlsStatusLine(QlsTextFormat(3013, room.id));
    PostRoomSendReady(room.id);
}

void LeaveCurrentQlsRoom(bool clearId) {
    QlsState& s = GetQlsState();
    if (s.currentRoomId.empty()) return;
    // Without a current group the lookup asks for "---", the id of the empty room; leaving that
    // one posts nothing and opens no page.
    QlsRoom& room = FindQlsRoom(s, s.currentGroup == -1 ? WStringView(u"---") : WStringView(s.currentRoomId));
    QlsRoomLeave(room);
    // Matters for an online room, whose leave only posts; a local room's leave has emptied the id
    // already.
    if (clearId) s.currentRoomId.clear();
}

}  // namespace zr
