// Everything the game knows of the online service, in one record (QlsState): the login and its
// session, the account and its money, the status and chat lines the online screens show, four
// groups of rooms, the room the player is in, the countdown and address of the game the service
// starts, and the results of the last online race. The reply handlers (qls_client.h) and the race's
// end write it; the online screens read it, on the main thread (a thread that changes it outside
// the menus' frame holds MenuMutex).
//
// Room groups: 0 "SP Racing" and 1 "SP Ghost" (single-player rooms, four weathers per track folder
// under "Scripts"), 2 "Zone A" (online rooms of training money) and 3 "Zone B" (real money).
//
// What the service says is bounded: the newest 200 status and chat lines are kept, each at most
// 255 characters; a group lists at most 256 rooms, a room at most 64 players.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "core/base/format.h"
#include "core/base/strings.h"
#include "core/base/text_tree.h"

namespace zr {

constexpr size_t kQlsLineLimit = 200;
constexpr size_t kQlsLineLength = 255;
constexpr size_t kQlsRoomLimit = 256;
constexpr size_t kQlsPlayerLimit = 64;
constexpr size_t kQlsResultLimit = 64;
constexpr int32_t kQlsGroupCount = 4;

struct QlsRoomPlayer {
    int64_t userId = 0;
    WString name;
    WString rank;
    WString state;
    int32_t flag = 0;
};

struct QlsRoom {
    int32_t kind = -1;  // the group's index; -1 the empty room
    WString id = u"---";
    WString name = u"---";
    WString thirdText;
    int32_t status = 0;
    int32_t currentPlayers = 0;
    int32_t minPlayers = -1;
    int32_t maxPlayers = -1;
    WString track;
    int32_t weather = 0;
    WString moneyType;
    WString bet;
    std::vector<QlsRoomPlayer> players;
    int32_t selected = 0;

    bool IsOnline() const { return kind >= 2; }
};

struct QlsRoomGroup {
    WString id = u"---";
    WString name;
    std::vector<QlsRoom> rooms;
};

struct QlsAccount {
    int32_t sessionId = 0;
    int32_t values[4] = {0, 0, 0, 0};
    WString name = u"Player";
    int32_t realMoney = 0;
    int32_t trainingMoney = 0;
    TextNode profile;
};

struct QlsResult {
    WString name;
    int32_t position = 0;
    WString time;
    int32_t reward = 0;
};

struct QlsState {
    TextNode updateList;
    uint8_t initialised = 1;
    int32_t loginState = 0;   // -1 under way, 0 out, 1 in
    int32_t signInState = 0;  // -1 asked, 0 no, 1 yes
    int32_t readyState = 0;   // -1 asked, 0 no, 1 yes
    int32_t accountType = 0;
    QlsAccount account;
    std::vector<WString> statusLines;
    std::vector<WString> chatLines;
    int32_t countdown = 0;
    float countdownElapsed = 0.0f;
    QlsRoomGroup groups[kQlsGroupCount];
    int32_t currentGroup = -1;
    WString currentRoomId;
    WString gameServerHost;
    int32_t gameServerPort = 0;
    int32_t gameId = 0;
    // The game-started reply's token for this game; what the join names (never logged or shown).
    int32_t joinToken = 0;
    std::vector<QlsResult> results;
    uint8_t isServer = 0;
    // The component path's users: the name each user id joined a room under (read by its results).
    std::map<int64_t, WString> componentUsers;

    // The race's end asked for the results and waits for them (seconds waited so far).
    bool resultsAwaited = false;
    float resultsWait = 0.0f;
};

// The one record (built on first use, as a reset builds it).
QlsState& GetQlsState();
// The fresh record: single-player rooms from the track folders under "Scripts".
void ResetQlsState(bool keepStatusLines);

// Set by an enter-room request, cleared by its reply or the leave reply.
bool QlsRoomRequestPending();
void SetQlsRoomRequestPending(bool pending);

// The online screens' set-up (start true): the state afresh, status 3500, the online profile, 3502.
void InitQlsState(bool start);

// ---- lines -------------------------------------------------------------------------------------------
// Appends a line (cut to 255 characters; the oldest go past 200).
void AddQlsStatusLine(WStringView text);
void AddQlsChatLine(WStringView text);
// The language text of the number (its number in brackets without a language).
WString QlsText(int32_t number);
// The language text of the number; empty when there is none.
WString QlsLanguageText(int32_t number);
namespace qls_detail {
template <class T>
const char16_t* FallbackDirective() {
    if constexpr (std::is_floating_point_v<T>)
        return u" %.1f";
    else if constexpr (std::is_integral_v<T>)
        return u" %d";
    else
        return u" %s";
}
}  // namespace qls_detail
// The text of the number used as a format with the arguments (the raw text when they do not fit).
// Without a language: the number in brackets followed by the arguments, so no value is lost.
template <class... A>
WString QlsTextFormat(int32_t number, const A&... a) {
    const WString text = QlsLanguageText(number);
    if (!text.empty()) return FormatChecked(text, a...);
    WString format = u"[%d]";
    ((format += qls_detail::FallbackDirective<A>()), ...);
    return FormatStringW(format, number, a...);
}

// ---- rooms -------------------------------------------------------------------------------------------
// The first room of the four groups whose id equals the given one ignoring case, else the empty
// room (a fresh one each call).
QlsRoom& FindQlsRoom(QlsState& state, WStringView roomId);
bool IsEmptyQlsRoom(const QlsRoom& room);
// The page of a group (kinds 0 to 3; anything else: none).
const char16_t* GroupLinkTable(int32_t kind);
// "Scripts\<track>\MP_<weather>.zrScript" when the track is one path component naming a folder under
// "Scripts" and the weather is 0 to 3; else empty (logged).
WString QlsRoomScriptPath(const QlsRoom& room);
// Whether a track name may name a folder under "Scripts": one path component.
bool IsQlsTrackName(WStringView track);

void QlsRoomSelect(QlsRoom& room);
void QlsRoomUnselect(QlsRoom& room);
void QlsRoomEnter(QlsRoom& room);
void QlsRoomLeave(QlsRoom& room);
void QlsRoomSignIn(QlsRoom& room);
void QlsRoomSendReady(QlsRoom& room);
// Leaves the current room when there is one (the post-game menu, an aborted online game); with
// clearId the current room id is then emptied.
void LeaveCurrentQlsRoom(bool clearId);

}  // namespace zr
