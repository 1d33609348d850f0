/*
 * Keeps the local player's last race times, exchanges scores with the server named in the
 * configuration, and fills the rows of the highscore page. RecordRaceHighscore stores the times in
 * the shared PlayerScore object and sends a request through the shared TrackScores object. Replies
 * are parsed into two pending tables, one for track times and one for lap times, and wait there
 * until the page's update messages move them into the lists. InitHighscoreMenus must have
 * registered both objects for the menu to find them as functions.
 */
#include "frontend/results/highscores.h"

#include <cmath>
#include <memory>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/objects/registry.h"
#include "frontend/options/menu_rows.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/race/race_standings.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "mission/nodes/start_trigger.h"
#include "mission/race/finish.h"
#include "net/online/qls_connection.h"
#include "net/online/qls_text.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

constexpr int32_t kDefaultHighscorePort = 443;
constexpr float kRowPitchFallback = 20.0f;

// The language text of a car's display name (a random car's for a name the list lacks).
WString CarText(WStringView car) {
    const CarDescription* d = GetCarDescription(FindCarIndex(car, true));
    return d ? MenuLanguageText(d->nameTextKey) : WString();
}

// The first `count` children of a row; fewer when it has fewer.
std::vector<zrGameMenuItem*> RowChildren(zrGameMenuItem* row) {
    // A null row gives an empty list, so callers compare the size with the number of columns they
    // index.
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    return children;
}

zrGameMenuItem* LoadRow(MenuUpdateItemsPayload& p, WStringView page) {
    zrGameMenuItem* row = LoadMenu(page, false);
    if (!row) return nullptr;
    if (auto* b = dynamic_cast<zrButton*>(row))
        b->SetPos(b->GetPos() + Vector2(0.0f, RowHeight(row, kRowPitchFallback) * static_cast<float>(p.rows->size())));
    p.rows->push_back(row);
    return row;
}

// The mission's internal name (its start node's), else the game's mission file name.
WString TrackName(GameMLP* game) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (registry)
        for (auto& kv : registry->Entities())
            if (auto* start = dynamic_cast<zrStartTrigger*>(kv.second); start && !start->internalName.empty())
                return start->internalName;
    return WString();
}

// Converts seconds to the server's integer unit of 1/100000 second, so 65.5 becomes 6550000. The
// range is tested before the cast because converting an out-of-range double to an integer is
// undefined; a negative, non-finite or too large time gives 0.
int32_t Units(float seconds) {
    const double units = std::round(static_cast<double>(seconds) * 100000.0);
    return std::isfinite(units) && units >= 0.0 && units <= 2147483647.0 ? static_cast<int32_t>(units) : 0;
}

}  // namespace

// Splits the text from the right because a player name may contain blanks: "Ann Lee car7 6550000"
// gives player "Ann Lee", car "car7" and 65.5 seconds. The row is left untouched when the function
// returns false.
bool ParseHighscoreRow(const uint8_t* payload, int32_t length, HighscoreRow* row) {
    WString s;
    // Bytes are widened one by one, without UTF-8 decoding. A null payload leaves the text empty,
    // and the search below then fails.
    for (int32_t i = 0; payload && i < length; ++i) s.push_back(static_cast<char16_t>(payload[i]));
    const size_t c = s.rfind(u' ');
    // A blank at position 0 must be refused here, since c - 1 would wrap around and the next
    // search would find the same blank again.
    if (c == WString::npos || c == 0) return false;
    const size_t b = s.rfind(u' ', c - 1);
    if (b == WString::npos) return false;
    row->player = s.substr(0, b);
    row->car = WideTrim(WStringView(s).substr(b + 1, c - b - 1));
    const int32_t t = TextValue::ToInt(WStringView(s).substr(c + 1));
    // The integer is kept beside the float so that BuildRows can compare times exactly.
    row->units = t;
    row->time = static_cast<float>(static_cast<double>(t) * 0.00001);
    row->timeText = FormatRaceTime(row->time);
    return true;
}

// ---- zrTrackScores ---------------------------------------------------------------------------------------

zrTrackScores::zrTrackScores() {
    gameId = kHighscoreGameId;
    SetTls(true);
    // The configuration is read once, when TrackScores() first builds its object; a later change
    // of the CA file does not reach it.
    SetCaFile(QlsSettings::FromConfig().caFile);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, BuildRows);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

void zrTrackScores::Update(void*, int32_t) {
    Read();
}

void zrTrackScores::OnReply(WStringView token, const uint8_t* payload, int32_t length) {
    const bool track = StringEqualsNoCase(token, "TS_OK");
    if (!track && !StringEqualsNoCase(token, "LS_OK")) return;  // AS_OK and anything else: no row
    HighscoreRow row;
    if (!ParseHighscoreRow(payload, length, &row)) {
        LogDetail("Highscores: a %s row without name, car and time is ignored", WString(token));
        return;
    }
    std::vector<HighscoreRow>& table = track ? pendingTrack : pendingLap;
    // Rows wait here until their list is next built, so the limit bounds memory when the server
    // sends many. The newest row is the one dropped.
    if (table.size() >= kHighscorePendingLimit) {
        LogMessage("Highscores: more than %d rows wait; ^1%s^7 is dropped", static_cast<int32_t>(kHighscorePendingLimit),
                   row.player);
        return;
    }
    table.push_back(std::move(row));
}

// Serves both lists: the owner's IntName "TrackTime" selects the track table, any other name the
// lap table. New rows are added below those already shown.
void zrTrackScores::BuildRows(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows || !p->owner) return;
    const bool track = WideEqualsNoCase(p->owner->GetIntName(), u"TrackTime");
    std::vector<HighscoreRow>& table = track ? pendingTrack : pendingLap;
    bool& clear = track ? clearTrack : clearLap;
    if (clear) {
        // The flag is reset so that the next update adds to the list instead of emptying it again.
        clear = false;
        TrimRows(*p, 0);
    }
    const zrPlayerScore& me = PlayerScore();
    const float myTime = track ? me.trackTime : me.lapTime;
    for (const HighscoreRow& r : table) {
        zrGameMenuItem* row = LoadRow(*p, u"Highscores_ScoreTemplate.zrMenu");
        if (!row) continue;
        const std::vector<zrGameMenuItem*> children = RowChildren(row);
        if (children.size() < 3) continue;
        SetRowText(children[0], r.player);
        SetRowText(children[1], CarText(r.car));
        SetRowText(children[2], r.timeText);
        // Marks the player's own entry. The local time goes through the same rounding as the
        // submitted one, so the integers can match where two floats might differ in their last
        // digits.
        const bool mine = WideEqualsNoCase(r.player, me.name) && WideEqualsNoCase(r.car, me.car) && r.units == Units(myTime);
        if (!mine) continue;
        for (size_t i = 0; i < 3; ++i)
            if (auto* b = dynamic_cast<zrButton*>(children[i])) b->SetColourValue(b->GetSelectedColour());
    }
    // Without this the same rows would be added again at the next update.
    table.clear();
}

bool zrTrackScores::RequestScores(WStringView script, WStringView body) {
    const WString text = WideTrim(ConfigStore().Find(u"HighscoreHost").GetString(u""));
    // No configured host means that scores are switched off, so this returns without a log line.
    if (text.empty()) return false;
    WString host;
    int32_t port = 0;
    if (!SplitQlsHostPort(text, kDefaultHighscorePort, &host, &port)) {
        LogMessage("Highscores: HighscoreHost ^1%s^7 is no host[:port]; nothing is sent", text);
        return false;
    }
    // True means that the request was handed to the connection, not that the server has answered.
    if (!Connect(host, port)) return false;
    Request(script, body);
    return true;
}

// ---- zrPlayerScore ---------------------------------------------------------------------------------------

zrPlayerScore::zrPlayerScore() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, BuildPlayerRow);
}

void zrPlayerScore::BuildPlayerRow(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    // The player's row is the second one, at index 1. Once it exists, later updates refill its
    // texts instead of adding another.
    if (p->rows->size() < 2) LoadRow(*p, u"Highscores_PlayerScoreTemplate.zrMenu");
    if (p->rows->size() < 2) return;
    const std::vector<zrGameMenuItem*> children = RowChildren((*p->rows)[1]);
    if (children.size() < 4) return;
    SetRowText(children[0], name);
    SetRowText(children[1], CarText(car));
    SetRowText(children[2], FormatRaceTime(trackTime));
    SetRowText(children[3], FormatRaceTime(lapTime));
}

// ---- set-up and the race's end ---------------------------------------------------------------------------

zrTrackScores& TrackScores() {
    static zrTrackScores scores;
    return scores;
}

zrPlayerScore& PlayerScore() {
    static zrPlayerScore score;
    return score;
}

void InitHighscoreMenus() {
    // The registry receives the addresses of function-local statics, which live until the program
    // ends.
    MenuFunctionRegistry::Add(&TrackScores());
    MenuFunctionRegistry::Add(&PlayerScore());
}

// Only raises the flags, because the shown rows can be reached only through the payload that
// BuildRows gets. Each list has its own flag since the two are built by separate messages.
void ClearHighscoreTables() {
    TrackScores().clearTrack = true;
    TrackScores().clearLap = true;
}

void RecordRaceHighscore(GameMLP* game, const RaceEndReport& report) {
    zrGameContext* context = game ? game->GetContext() : nullptr;
    // Single player only: a race without sockets.
    if (!context || context->GetServerSocket() || context->GetClientSocket()) return;
    zrPlayerScore& me = PlayerScore();
    for (const ParticipantRecord& p : context->participants)
        if (p.vehicleId == context->localPlayerCarId) {
            me.name = p.name;
            me.car = p.carName;
        }
    // The times of the race's outcome (none: the race had no racer of this program).
    const bool finished = report.outcome != nullptr;
    // The times are stored before any request, as BuildRows later compares the replies with them.
    // Without an outcome both become 0.
    me.trackTime = finished ? report.outcome->totalTime : 0.0f;
    me.lapTime = finished ? report.outcome->bestLap : 0.0f;
    const WString track = TrackName(game);
    // Without a track name nothing is sent, though the player's row still shows the times stored
    // above.
    if (track.empty()) return;
    // A finished race submits its times; one without an outcome just asks for the track's scores.
    if (finished)
        TrackScores().RequestScores(
            u"/Game_SubmitScore.php",
            FormatString("GameID=%d&Track=%s&Name=%s&Car=%s&TrackTime=%d&LapTime=%d", kHighscoreGameId,
                         QlsFormValue(track), QlsFormValue(me.name), QlsFormValue(me.car), Units(me.trackTime),
                         Units(me.lapTime)));
    else
        TrackScores().RequestScores(u"/Game_GetScores.php",
                                    FormatString("GameID=%d&Track=%s", kHighscoreGameId, QlsFormValue(track)));
}

}  // namespace zr
