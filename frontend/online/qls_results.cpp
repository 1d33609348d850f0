// The online car (profile car, settings and figures), the garage preview of it, and the end of an
// online race (results, revenge, restart, abort).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "core/base/log.h"
#include "frontend/menus/car_figures.h"
#include "frontend/online/garage_render.h"
#include "frontend/online/qls_menus.h"
#include "frontend/options/menu_rows.h"
#include "frontend/results/post_game.h"
#include "game/game_context.h"
#include "game/session_launcher.h"
#include "gui/menu/menu_item.h"
#include "gui/widgets/button.h"
#include "net/online/qls_client.h"
#include "net/online/qls_profile.h"
#include "net/online/qls_state.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

// One set of figures shared by the whole page, built at the first call. UpdateQlsCarFigures writes
// it after a change of car, skin or setting; the speed and acceleration texts just print what it
// holds. A handler that changes the setup without calling UpdateQlsCarFigures therefore leaves old
// numbers on screen.
QlsCarFigures& Figures() {
    static QlsCarFigures figures;
    return figures;
}

// Ties a race kind to the address of the game it was started for. The pointer is compared but not
// followed, so it may outlive the game; kind -1 means that no race has been noted.
struct StartedGame {
    const void* game = nullptr;
    int32_t kind = -1;
};

StartedGame& Started() {
    static StartedGame started;
    return started;
}

// A payload that PayloadAs turns down is left untouched.
void SetText(void* payload, int32_t size, const WString& text) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = text;
}

// 500/501/502 (and 510...) by the sign of a setting.
WString SettingText(int32_t base, float value) {
    return QlsText(TuningTextKey(base, value));
}

}  // namespace

// ---- the online car ---------------------------------------------------------------------------------

CarSetup& QlsCarSetup() {
    static CarSetup setup(false);
    return setup;
}

WString QlsProfileCarName() {
    return GetQlsState().account.profile.Find(u"CAR").GetText();
}

int32_t QlsProfileSkin() {
    return GetQlsState().account.profile.Find(u"SKIN").GetInt(0);
}

void SetQlsProfileCarName(WStringView name) {
    GetQlsState().account.profile.Set(u"CAR", name);
}

// The profile holds its entries as text, so skin 3 is stored as "3" and QlsProfileSkin turns it
// back into a number. The value is not checked against the car here; UpdateQlsGaragePreview does
// that when it shows the car.
void SetQlsProfileSkin(int32_t skin) {
    GetQlsState().account.profile.Set(u"SKIN", FormatString("%d", skin));
}

// The car named in the profile wins whenever the list knows it. Otherwise the drawn car stands in,
// and the profile itself is not changed by the draw.
int32_t QlsProfileCarIndex() {
    const int32_t named = FindCarIndex(QlsProfileCarName(), false);
    if (named >= 0) return named;
    // Drawn once: a draw at every ask would change the car shown from one frame to the next.
    static int32_t drawn = -1;
    // The drawn index is looked up again at each call, so one that has no description is replaced
    // by a new draw. Callers still test the description for null, since a draw need not yield one.
    if (!GetCarDescription(drawn)) drawn = GlobalCarList().RandomIndex();
    return drawn;
}

const QlsCarFigures& GetQlsCarFigures() {
    return Figures();
}

// Without a car description the previous figures stay as they are.
void UpdateQlsCarFigures() {
    const CarDescription* car = GetCarDescription(QlsProfileCarIndex());
    if (!car) return;
    // The skin goes from the profile into the shared setup here, so a setup copied for a race
    // carries the skin as of the last update of the figures.
    QlsCarSetup().skin = QlsProfileSkin();
    QlsCarFigures& f = Figures();
    car->ComputePerformanceFigures(QlsCarSetup(), &f.accel[0], &f.accel[1], &f.accel[2], &f.topSpeed);
}

void UpdateQlsGaragePreview() {
    const CarDescription* car = GetCarDescription(QlsProfileCarIndex());
    if (zrQLSGarageRender* render = CurrentGarageRender()) {
        // A skin outside the car's list shows the first.
        int32_t skin = QlsProfileSkin();
        // The sign is tested before the cast, because -1 as size_t would be a huge number. With
        // four skins 0 to 3 pass, while 4 and -1 become 0; a car without skins gives 0 too. The
        // correction is local: the profile keeps its number.
        if (car && (skin < 0 || static_cast<size_t>(skin) >= car->skins.size())) skin = 0;
        render->SetCar(car, skin, false);
    }
    // Runs even when no garage render exists, since the figures are shown as texts of their own.
    UpdateQlsCarFigures();
}

zrQLSProfileCar::zrQLSProfileCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

// Goes through QlsProfileCarIndex, so a profile without a known car shows the name of the drawn
// one, the same car as the preview. The text is empty if even that has no description.
void zrQLSProfileCar::Text(void* payload, int32_t size) {
    const CarDescription* car = GetCarDescription(QlsProfileCarIndex());
    SetText(payload, size, car ? QlsText(car->nameTextKey) : WString());
}

zrQLSCarSpeed::zrQLSCarSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

// Prints the figure without converting it, rounded to a whole number: 213.4 becomes "213km/h".
void zrQLSCarSpeed::Text(void* payload, int32_t size) {
    SetText(payload, size, FormatString("%.0fkm/h", static_cast<double>(Figures().topSpeed)));
}

// Writes the constructor and text handler of one acceleration row. Index picks the entry of
// Figures().accel and must be 0, 1 or 2, the three that UpdateQlsCarFigures fills.
#define ZR_QLS_ACCEL(Name, Index)                                                       \
    Name::Name() { ZR_HANDLE_MESSAGE(msg::zrMenuText, Text); }                         \
    void Name::Text(void* payload, int32_t size) {                                     \
        if (auto* p = PayloadAs<MenuTextPayload>(payload, size))                       \
            p->text = AccelerationTimeText(Figures().accel[Index], "%.2fs", p->args); \
    }
ZR_QLS_ACCEL(zrQLSCarAccel0, 0)
ZR_QLS_ACCEL(zrQLSCarAccel1, 1)
ZR_QLS_ACCEL(zrQLSCarAccel2, 2)
#undef ZR_QLS_ACCEL

#define ZR_QLS_SETTING(Name, Field, TextBase)                                            \
    Name::Name() {                                                                       \
        ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);                                        \
        ZR_HANDLE_MESSAGE(msg::zrMenuValue, Value);                                      \
        ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, Changed);                         \
    }                                                                                    \
    void Name::Text(void* payload, int32_t size) {                                       \
        SetText(payload, size, SettingText(TextBase, QlsCarSetup().Field));              \
    }                                                                                    \
    void Name::Value(void* payload, int32_t size) {                                      \
        if (auto* p = PayloadAs<MenuValuePayload>(payload, size)) p->value = QlsCarSetup().Field; \
    }                                                                                    \
    void Name::Changed(void* payload, int32_t size) {                                    \
        auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);                     \
        if (!p || !std::isfinite(p->value)) return;                                      \
        QlsCarSetup().Field = std::clamp(p->value, -1.0f, 1.0f);                         \
        UpdateQlsCarFigures();                                                           \
    }
ZR_QLS_SETTING(zrQLSCarGear, gearTuning, 500)
ZR_QLS_SETTING(zrQLSCarSuspension, suspensionTuning, 510)
#undef ZR_QLS_SETTING

zrQLSCarAutoGear::zrQLSCarAutoGear() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

void zrQLSCarAutoGear::Clicked(void*, int32_t) {
    CarSetup& setup = QlsCarSetup();
    // Any value other than 0 counts as manual, so the switch always ends on exactly 0 or 1.
    setup.manualGears = setup.manualGears ? 0 : 1;
    UpdateQlsCarFigures();
}

void zrQLSCarAutoGear::Text(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    // The menu row supplies the text key for both states through its arguments ManualGear and
    // AutoGear; the code holds no key of its own.
    const int32_t key = p->args.Find(QlsCarSetup().manualGears ? u"ManualGear" : u"AutoGear").GetInt(0);
    p->text = QlsText(key);
}

zrQLSLoadProfile::zrQLSLoadProfile() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSLoadProfile::Clicked(void*, int32_t) {
    LoadOnlineProfile();
}

zrQLSSaveProfile::zrQLSSaveProfile() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSSaveProfile::Clicked(void*, int32_t) {
    SaveOnlineProfile();
}

// ---- the end of an online race -------------------------------------------------------------------------

void NoteQlsGameStarted(const void* game, int32_t kind) {
    Started() = {game, kind};
}

// Gives -1 for a null game and for one other than the last noted, so a caller can tell an online
// page's race from a different one.
int32_t QlsGameKind(const void* game) {
    return game && Started().game == game ? Started().kind : -1;
}

zrQLSRaceResults::zrQLSRaceResults() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrQLSRaceResults::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    const std::vector<QlsResult>& results = GetQlsState().results;
    // The limit caps the rows however many results the service sent. The loop below also checks
    // the row count, in case fewer rows exist than were asked for.
    const size_t count = std::min(results.size(), kQlsResultLimit);
    FitTemplateRows(*p, p->args.Find(u"Template").GetText(), count, 0.0f);
    for (size_t i = 0; i < p->rows->size() && i < count; ++i) {
        const QlsResult& r = results[i];
        zrGameMenuItem* row = (*p->rows)[i];
        // Rows stand in finishing order whatever the order of the results.
        const int64_t y = (static_cast<int64_t>(r.position) - 1) * 20;
        // The x of the template stays and y follows from the position, 20 units a row: position 1
        // gives 0, position 3 gives 40. The product is formed in 64 bits and clamped, so an
        // extreme position cannot overflow. Rows that are no zrButton keep their place but still
        // get their texts.
        if (auto* b = dynamic_cast<zrButton*>(row))
            b->SetPos(Vector2(b->GetPos().x, static_cast<float>(std::clamp<int64_t>(y, -1000000, 1000000))));
        SetRowChildTexts(row, {FormatString("%d.", r.position), r.name, r.time, FormatString("%d", r.reward)});
    }
}

zrQLSRevenge::zrQLSRevenge() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Text);
}

// Signs in to the room the race came from, provided it is still the current one; an empty room
// sends nothing.
void zrQLSRevenge::Clicked(void*, int32_t) {
    QlsRoom& room = CurrentQlsRoom();
    if (!IsEmptyQlsRoom(room)) QlsRoomSignIn(room);
}

void zrQLSRevenge::Text(void*, int32_t) {}

zrQLSRestartGame::zrQLSRestartGame() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

// Takes the same path as the first start, with the room, game id and token now in the state. The
// result can be ignored because JoinQlsRace reports a refusal itself.
void zrQLSRestartGame::Clicked(void*, int32_t) {
    JoinQlsRace();
}

zrQLSAbortGame::zrQLSAbortGame() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSAbortGame::Clicked(void*, int32_t) {
    zrGameContext* game = PostGameContext();
    // The game's connection ends (closed and freed; a borrowed one is only forgotten).
    if (game) game->ReleaseSockets();
    if (game) {
        // The post-game flow of the online game: the room is left and the replay page opens on the
        // race (its exit goes back to the room kind's page).
        ShowReplayPostGameMenu(game);
        LeaveCurrentQlsRoom(false);
        return;
    }
    // No game any more: only the room is left, back to its kind's page (a local room's leave opened
    // it already).
    const int32_t kind = QlsGameKind(game);
    const char16_t* page = GroupLinkTable(kind);
    LeaveCurrentQlsRoom(true);
    if (page && kind >= 2) OpenQlsPage(page);
}

}  // namespace zr
