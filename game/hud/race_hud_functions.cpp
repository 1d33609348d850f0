/*
 * Answers the menu messages that items of the race HUD and results pages send: constructors bind
 * message ids to handlers, and a handler casts the raw payload, looks up the car, race or
 * standings entry it needs and writes its answer into that payload. The lookups are chained so
 * that a missing game, player or entry travels on as null or -1 and ends in an early return. Text
 * handlers of the speed, engine and gear gauges ask their own object for the number by message,
 * and layout functions ask other registered functions the same way. The shared state is one car
 * reader pointer, which InitRaceHudMenus fills only when nobody has set it before, so a custom
 * reader may be installed before or after that call.
 */
#include "game/hud/race_hud_functions.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/math/matrix.h"
#include "core/objects/registry.h"
#include "devices/video/sprite_renderer.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/hud/car_hud_reader.h"
#include "game/hud/player_map.h"
#include "game/race/race_standings.h"
#include "game/rules/game_rules.h"
#include "game/session_launcher.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/text_button.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"

namespace zr {

namespace {

constexpr float kDegreesToRadians = 0.017453293f;
constexpr const char16_t* kRowTemplate = u"RacePlayers_Template.zrMenu";

// A function-local static, so the returned reference stays valid after the call and the base
// class's zero and null answers are there from first use.
const RaceHudCarReader& NoReader() {
    static const RaceHudCarReader reader;
    return reader;
}

// Built on first use, so a reader set during another file's static initialisation already finds
// the pointer ready. The atomic guards only the pointer, not the life of the object it points at.
std::atomic<const RaceHudCarReader*>& Reader() {
    static std::atomic<const RaceHudCarReader*> reader{nullptr};
    return reader;
}

// The value another function answers to a fresh zrMenuValue (0 when it does not answer).
bool AskValue(WStringView functionName, float* value) {
    // An empty name counts as no function, which sends the callers on to their literal argument
    // (Rotate or Pos).
    if (functionName.empty()) return false;
    Entity* function = MenuFunctionRegistry::Find(functionName);
    if (!function) return false;
    MenuValuePayload p;
    p.value = 0.0f;
    SendMenuMessage(function, msg::zrMenuValue, p);
    *value = p.value;
    // Finding the function is enough for true. One that is registered but writes no value
    // therefore yields 0, and the caller does not fall back to its literal argument.
    return true;
}

// A function's own value, asked through its message map.
float OwnValue(Entity* self) {
    // Starts from 0 because GetValue leaves the payload alone without a viewed car; the speed and
    // engine texts then read "0" and the gear text shows the name of gear 0.
    MenuValuePayload p;
    p.value = 0.0f;
    SendMenuMessage(self, msg::zrMenuValue, p);
    return p.value;
}

// Replaces infinities as well as NaN.
float FiniteOr(float v, float fallback) {
    return std::isfinite(v) ? v : fallback;
}

// Takes the -1 of the lookup functions as well as any index past the end, so callers can nest the
// calls without a check in between. The pointer goes into the standings' own vector: use it at
// once and do not keep it across a change of the list.
const StandingsEntry* EntryAt(const LiveFinishNode& race, int32_t index) {
    const auto& entries = race.Standings().Entries();
    if (index < 0 || index >= static_cast<int32_t>(entries.size())) return nullptr;
    return &entries[static_cast<size_t>(index)];
}

// Empty when the entry's car is not in the race's registry, so rows and labels show no name
// instead of failing.
WString DriverName(const LiveFinishNode& race, const StandingsEntry& entry) {
    zrCar* car = CarOfEntry(race, entry);
    return car ? car->driverName : WString();
}

// The entry of the integer argument Index (default 0) after the viewed one, or null.
const StandingsEntry* OffsetEntry(const LiveFinishNode& race, const TextNode& args) {
    return EntryAt(race, EntryAtOffset(race, args.Find(u"Index").GetInt(0)));
}

}  // namespace

// Only the pointer is stored: the reader must live until another one, or null, takes its place.
void SetRaceHudCarReader(const RaceHudCarReader* reader) {
    Reader() = reader;
}

// The pointer is loaded once into a local so that the test and the dereference see the same reader
// even if another thread swaps it in between.
const RaceHudCarReader& GetRaceHudCarReader() {
    const RaceHudCarReader* r = Reader().load();
    return r ? *r : NoReader();
}

// ---- shared queries --------------------------------------------------------------------------------

GameMLP* HudGame() {
    if (zrGameContext* root = CurrentGameRoot())
        if (GameMLP* game = root->GetGameProcess()) return game;
    return GameMLP::Current();
}

zrPlayer* HudLocalPlayer(GameMLP* game) {
    if (!game) return nullptr;
    // An id of 0, an id that is no longer registered and an id belonging to something other than a
    // zrPlayer all fall through to the player held by the rules object.
    if (EntityRegistry* registry = game->GetRegistry()) {
        const int32_t id = GetLocalPlayer(game);
        if (id != 0)
            if (auto* player = dynamic_cast<zrPlayer*>(registry->FindById(static_cast<uint32_t>(id))))
                return player;
    }
    zrProcessGame* rules = game->GetProcessGame();
    return rules ? rules->GetLocalPlayer() : nullptr;
}

zrCar* ViewedCar() {
    GameMLP* game = HudGame();
    zrPlayer* player = HudLocalPlayer(game);
    if (!player || player->currentVehicle == 0) return nullptr;
    // game cannot be null here, since HudLocalPlayer answers null for a null game. The vehicle id
    // is looked up in the registry that owns the player, and in the game's own only when the
    // player has no owner.
    EntityRegistry* registry = player->GetOwner() ? player->GetOwner() : game->GetRegistry();
    if (!registry) return nullptr;
    return dynamic_cast<zrCar*>(registry->FindById(static_cast<uint32_t>(player->currentVehicle)));
}

LiveFinishNode* CurrentRace() {
    GameMLP* game = HudGame();
    if (!game) return nullptr;
    const std::vector<LiveFinishNode*>& nodes = game->LiveFinishNodes();
    return nodes.empty() ? nullptr : nodes.back();
}

int32_t EntryOfVehicle(const std::vector<StandingsEntry>& entries, int32_t vehicleId) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].vehicleId == vehicleId) return static_cast<int32_t>(i);
    return -1;
}

// Compares ids only, so the entry is found even when the car object itself is gone. Handlers that
// should fall silent in that case test ViewedCar() as well.
int32_t ViewedEntry(const LiveFinishNode& race) {
    zrPlayer* player = HudLocalPlayer(HudGame());
    if (!player || player->currentVehicle == 0) return -1;
    return EntryOfVehicle(race.Standings().Entries(), player->currentVehicle);
}

int32_t CameraEntry(const LiveFinishNode& race) {
    GameMLP* game = HudGame();
    zrEntityCamera* camera = game ? game->GetEntityCamera() : nullptr;
    if (!camera || camera->target == 0) return -1;
    return EntryOfVehicle(race.Standings().Entries(), camera->target);
}

int32_t EntryAtOffset(const LiveFinishNode& race, int32_t index) {
    const int32_t viewed = ViewedEntry(race);
    const auto n = static_cast<int64_t>(race.Standings().Entries().size());
    // The test for an empty list also keeps the remainder below from dividing by zero.
    if (viewed < 0 || n == 0) return -1;
    // In 64 bits so that no Index overflows; the remainder made non-negative.
    int64_t i = (static_cast<int64_t>(index) + viewed) % n;
    // In C++ the remainder takes the sign of the dividend. With 4 entries, the viewed one at 1 and
    // Index -3, (-3 + 1) % 4 is -2, and adding 4 gives entry 2.
    if (i < 0) i += n;
    return static_cast<int32_t>(i);
}

// The position serves as a stand-by while places are unset or shared. With places 2, 2, 0, asking
// for place 2 gives entry 0, the first match, and asking for place 1 finds no holder and gives
// entry 1 by position.
int32_t EntryOfPlace(const std::vector<StandingsEntry>& entries, int32_t place) {
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].place == place) return static_cast<int32_t>(i);
    return place >= 0 && place < static_cast<int32_t>(entries.size()) ? place : -1;
}

// Searches the race's registry, whereas ViewedCar searches the player's. A vehicle id of 0 means
// no vehicle, and an object that is not a zrCar also gives null.
zrCar* CarOfEntry(const LiveFinishNode& race, const StandingsEntry& entry) {
    EntityRegistry* registry = race.RaceRegistry();
    if (!registry || entry.vehicleId == 0) return nullptr;
    return dynamic_cast<zrCar*>(registry->FindById(static_cast<uint32_t>(entry.vehicleId)));
}

// Converting a float outside the int32 range is undefined in C++, so the limits are tested first.
// They are written as 2 to the power 31 because a float cannot hold the largest int32 exactly. NaN
// is the one value that differs from itself. 2.9 becomes 2 and -2.9 becomes -2.
int32_t TruncateArgument(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// ---- zrMenuRotator, zrMenuPosition ------------------------------------------------------------------

zrMenuRotator::zrMenuRotator() {
    ZR_HANDLE_MESSAGE(msg::zrMenuBeginRender, BeginRender);
    ZR_HANDLE_MESSAGE(msg::zrMenuEndRender, EndRender);
}

// The angle is value x RotateScale + RotateOffset, turned about the z axis: value 30 with scale -1
// and offset 90 gives 60 degrees, about 1.047 radians. RotateScale defaults to 0, so a page that
// leaves it out gets only the offset, whatever the function answers.
void zrMenuRotator::BeginRender(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    if (!p) return;
    float value = 0.0f;
    if (!AskValue(p->args.Find(u"RotateFunc").GetText(), &value)) value = p->args.Find(u"Rotate").GetFloat(0.0f);
    const float scale = p->args.Find(u"RotateScale").GetFloat(0.0f) * kDegreesToRadians;
    const float offset = p->args.Find(u"RotateOffset").GetFloat(0.0f) * kDegreesToRadians;
    // A value that is not a number (a function without a car, bad page data) leaves the item
    // unturned rather than handing the renderer a broken matrix.
    const float angle = FiniteOr(scale * value + offset, 0.0f);
    const float x = FiniteOr(p->args.Find(u"PosX").GetFloat(0.0f), 0.0f);
    const float y = FiniteOr(p->args.Find(u"PosY").GetFloat(0.0f), 0.0f);
    Matrix4 m;
    m.SetAxisRotation(Vector3(0.0f, 0.0f, 1.0f), angle, Vector3(x, y, 0.0f));
    // The transform stays on the shared sprite renderer until EndRender, so the two messages have
    // to come as a pair around the item's drawing.
    if (SpriteRenderer* sprites = MenuSprites()) sprites->SetTransform(m);
}

// Sets the identity and not the transform that was there before BeginRender, so an outer item's
// turn does not survive an inner rotator. Without this step everything drawn afterwards would stay
// turned.
void zrMenuRotator::EndRender(void*, int32_t) {
    if (SpriteRenderer* sprites = MenuSprites()) sprites->SetTransform(Matrix4::Identity);
}

zrMenuPosition::zrMenuPosition() {
    ZR_HANDLE_MESSAGE(msg::zrMenuPos, GetPosition);
}

void zrMenuPosition::GetPosition(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuPosPayload>(payload, size);
    if (!p) return;
    float value = 0.0f;
    if (!AskValue(p->args.Find(u"PosFunc").GetText(), &value)) value = p->args.Find(u"Pos").GetFloat(0.0f);
    // The whole part picks the pair: a value of 2.9 reads x2 and y2. A pair the page does not
    // define puts the item at 0, 0, because both coordinates are written in any case.
    const int32_t n = TruncateArgument(value);
    p->x = p->args.Find(FormatString("x%d", n)).GetFloat(0.0f);
    p->y = p->args.Find(FormatString("y%d", n)).GetFloat(0.0f);
}

// ---- gauges -------------------------------------------------------------------------------------

zrPlayerSpeed::zrPlayerSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
}

void zrPlayerSpeed::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (p) p->text = FormatString("%.0f", static_cast<double>(OwnValue(this)));
}

void zrPlayerSpeed::GetValue(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    zrCar* car = ViewedCar();
    // A velocity of length 100 shows as 36. Length has no sign, so reversing also shows a positive
    // speed.
    if (p && car) p->value = car->GetLinearVelocity().Length() * kHudSpeedFactor;
}

zrPlayerRPM::zrPlayerRPM() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
}

void zrPlayerRPM::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (p) p->text = FormatString("%.0f", static_cast<double>(OwnValue(this)));
}

void zrPlayerRPM::GetValue(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    zrCar* car = ViewedCar();
    if (p && car) p->value = std::max(car->engineRpm, GetRaceHudCarReader().NetworkRpm(*car));
}

zrPlayerGear::zrPlayerGear() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
}

void zrPlayerGear::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    zrCar* car = ViewedCar();
    if (!p || !car) return;
    // Only forward gears are judged, so neutral and reverse stay white. A forward gear turns red
    // when the automatic gearbox would choose another one at this moment.
    const bool better = car->gear > 0 && car->ChooseAutomaticGear(0.0f) != car->gear;
    p->colour = better ? ColorF{1.0f, 0.0f, 0.0f, 1.0f} : ColorF{1.0f, 1.0f, 1.0f, 1.0f};
}

void zrPlayerGear::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    // Gears beyond the table show its last name, reverse gears below it the reverse name.
    const int64_t key = static_cast<int64_t>(TruncateArgument(OwnValue(this))) + kGearTextBase;
    // Gear 3 gives key 80014, gear 12 would give 80023 and is held at 80019, and gear -2 is held
    // at 80010. The sum is made in 64 bits because a saturated int32 plus the base would overflow.
    p->text = MenuLanguageText(static_cast<int32_t>(std::clamp<int64_t>(key, kGearTextFirst, kGearTextLast)));
}

void zrPlayerGear::GetValue(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    zrCar* car = ViewedCar();
    if (p && car) p->value = static_cast<float>(car->gear);
}

zrPlayerBoost::zrPlayerBoost() {
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
}

// Answers the filled fraction: an amount of 30 with a capacity of 120 gives 0.25. It is not
// limited to 1, so an amount above the capacity gives more than a full bar. A car without a boost
// object counts as holding 0.
void zrPlayerBoost::GetValue(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    zrCar* car = ViewedCar();
    if (!p || !car) return;
    const float capacity = car->setup.nitroCapacity;
    const float amount = car->GetBoost() ? car->GetBoost()->amount : 0.0f;
    // A car that holds no boost shows an empty bar.
    p->value = capacity > 0.0f ? FiniteOr(amount / capacity, 0.0f) : 0.0f;
}

// ---- race position, lap, time, standings, warnings ----------------------------------------------

zrPlayerRacePos::zrPlayerRacePos() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrPlayerRacePos::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race || !ViewedCar()) return;
    const StandingsEntry* e = EntryAt(*race, ViewedEntry(*race));
    if (!e) return;
    // Places count from 0 in the standings and from 1 on screen: place 0 among 8 entries reads
    // "1/8".
    p->text = FormatString("%d/%d", e->place + 1, static_cast<int32_t>(race->Standings().Entries().size()));
}

zrPlayerRaceLap::zrPlayerRaceLap() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrPlayerRaceLap::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race || !ViewedCar()) return;
    const StandingsEntry* e = EntryAt(*race, ViewedEntry(*race));
    if (!e) return;
    // laps counts from 0, so a car with 0 laps in a race of 3 reads "1/3".
    p->text = FormatString("%d/%d", e->laps + 1, race->Standings().lapCount);
}

zrRaceTime::zrRaceTime() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceTime::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    // Needs a race but no viewed car, unlike the position and lap texts.
    if (p && race) p->text = FormatRaceTime(race->Standings().raceTime);
}

zrRacePlayers::zrRacePlayers() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

// Works in two steps: the number of rows is first matched to the number of entries, then every row
// is filled again from the entry now holding its place. Rows belong to places, not to drivers, so
// an overtaking changes texts and moves no row.
void zrRacePlayers::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    // A game without a race (or a race without entries yet) lists nobody: the rows of the race
    // played before go, the HUD's page outlives the game.
    LiveFinishNode* race = CurrentRace();
    // Static so that the reference below has a lasting empty list to refer to when there is no
    // race.
    static const std::vector<StandingsEntry> kNobody;
    const auto& entries = race ? race->Standings().Entries() : kNobody;
    MenuItemVector& rows = *p->rows;
    while (rows.size() > entries.size()) {
        zrGameMenuItem* last = rows.back();
        // Taken out of the list before its release, so the list never holds a pointer to a
        // released item.
        rows.pop_back();
        ReleaseMenuItem(last);
    }
    while (rows.size() < entries.size()) {
        zrGameMenuItem* row = LoadMenu(kRowTemplate, false, TextNode());
        if (!row) {
            // Told once: the list asks every frame.
            static bool told = false;
            if (!told) LogMessage("zrRacePlayers: no row from %s", kRowTemplate);
            told = true;
            // Leaves the list shorter than the standings; the rows that exist are still filled,
            // and the next update tries to load the rest.
            break;
        }
        rows.push_back(row);
    }
    std::vector<zrGameMenuItem*> children;
    // Without a race the first loop has emptied the rows, so this body does not run and race is
    // not dereferenced while null.
    for (size_t i = 0; i < rows.size(); ++i) {
        const int32_t index = EntryOfPlace(entries, static_cast<int32_t>(i));
        const StandingsEntry* e = EntryAt(*race, index);
        if (!e) continue;
        zrGameMenuItem* row = rows[i];
        // Only y is set, the template's x stays: row 3 lies at 3 x 14 = 42 pixels.
        if (auto* b = dynamic_cast<zrButton*>(row)) b->SetPos(Vector2(b->GetPos().x, kStandingsRowPitch * i));
        children.clear();
        row->GetChildren(children, false);
        // Columns are found by child position: 0 place, 1 name, 2 status. A template with fewer
        // children, or with another kind of item there, gives null and that column is skipped.
        auto text = [&](size_t child) {
            return child < children.size() ? dynamic_cast<zrTextButton*>(children[child]) : nullptr;
        };
        if (zrTextButton* t = text(0)) t->SetText(FormatString("%d", static_cast<int32_t>(i) + 1));
        if (zrTextButton* t = text(1)) t->SetText(DriverName(*race, *e));
        if (zrTextButton* t = text(2)) {
            t->SetText(e->Text());
            t->SetColourValue(ColorF{e->colour[0], e->colour[1], e->colour[2], e->colour[3]});
        }
    }
}

namespace {

// The racer one place ahead (-1) or behind (+1) of the viewed car, as a name or a time gap.
void NeighbourText(void* payload, int32_t size, int32_t step) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    // A negative race time shows no neighbours at all.
    if (!p || !race || !ViewedCar() || race->Standings().raceTime < 0.0f) return;
    const auto& entries = race->Standings().Entries();
    const StandingsEntry* viewed = EntryAt(*race, ViewedEntry(*race));
    if (!viewed) return;
    const int32_t place = viewed->place + step;
    // The leader has nobody ahead and the last place nobody behind; the text then stays as the
    // page set it.
    if (place < 0 || place >= static_cast<int32_t>(entries.size())) return;
    const StandingsEntry* other = EntryAt(*race, EntryOfPlace(entries, place));
    // EntryOfPlace may fall back to a list position and return the viewed entry itself: if the
    // viewed car is entry 0 with place 1 and nobody holds place 0, asking for the place ahead
    // gives entry 0 again. Such a car must not be listed as its own neighbour.
    if (!other || other == viewed) return;
    if (p->args.Find(u"Time").GetInt(0) == 1) {
        // The order of the subtraction depends on the side so that the time comes out positive
        // when gaps grow down the places. With gaps 2, 5 and 9 and the viewed car at 5, the car
        // ahead reads 3 and the car behind 4.
        p->text = FormatRaceTime(step < 0 ? viewed->gap - other->gap : other->gap - viewed->gap);
        return;
    }
    p->text = FormatString("%d. %s", other->place + 1, DriverName(*race, *other));
}

}  // namespace

zrRaceNextPlayer::zrRaceNextPlayer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceNextPlayer::GetText(void* payload, int32_t size) {
    // Place numbers fall towards the leader, so the next player is the one at place - 1, ahead of
    // the viewed car.
    NeighbourText(payload, size, -1);
}

zrRacePrevPlayer::zrRacePrevPlayer() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRacePrevPlayer::GetText(void* payload, int32_t size) {
    NeighbourText(payload, size, +1);
}

zrRaceWrongWay::zrRaceWrongWay() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
}

void zrRaceWrongWay::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race || !ViewedCar()) return;
    const StandingsEntry* e = EntryAt(*race, ViewedEntry(*race));
    zrCar* car = e ? CarOfEntry(*race, *e) : nullptr;
    // Only the alpha is written, so the page's own colour is kept and merely faded in and out.
    if (car) p->colour.a = GetRaceHudCarReader().WrongWayFade(*car);
}

zrRaceConnectionInterrupted::zrRaceConnectionInterrupted() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
}

void zrRaceConnectionInterrupted::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    zrCar* car = ViewedCar();
    if (!p || !car) return;
    const bool stale = GetRaceHudCarReader().TimeWithoutUpdate(*car) >= kConnectionWarningAge;
    // The sine is positive for half of each cycle, so the warning is on and off for equal times
    // and repeats whenever the running time grows by pi / 2, about 1.57. A fresh connection writes
    // alpha 0, which hides the item whatever alpha the page gave it.
    p->colour.a = stale && std::sin(4.0 * MenuRunningTime()) > 0.0 ? 1.0f : 0.0f;
}

zrRaceBonus::zrRaceBonus() {
    ZR_HANDLE_MESSAGE(msg::zrMenuPos, GetPosition);
}

void zrRaceBonus::GetPosition(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuPosPayload>(payload, size);
    zrCar* car = ViewedCar();
    if (!p || !car) return;
    const int32_t type = p->args.Find(u"Type").GetInt(0);
    // Type is used directly as an index into shownIndicators, so anything outside 0 to 4 has to
    // stop here.
    if (type < 0 || type > 4) return;
    const float value = std::clamp(FiniteOr(car->shownIndicators[type], 0.0f), 0.0f, 1.0f);
    const TextValue& startArg = p->args.Find(u"Start");
    // Testing for presence lets a page ask for a start of 0. Left out, the start is one and a half
    // widths to the left: for width 100 that is -150, and with End 20 and an indicator of 0.5 the
    // item lies at -150 + 0.5 x 170 = -65. Only x is written; y stays with the page.
    const float start = startArg.IsPresent() ? startArg.GetFloat(0.0f) : -1.5f * p->width;
    const float end = p->args.Find(u"End").GetFloat(0.0f);
    p->x = start + value * (end - start);
}

// ---- race results -------------------------------------------------------------------------------

zrRaceResultsHelpLine::zrRaceResultsHelpLine() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceResultsHelpLine::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    const RaceStandings& s = race->Standings();
    // Strictly greater: a countdown of exactly 30 still shows the racing text unless an end state
    // is set.
    const bool over = s.endState != 0 || s.endCountdown > kHelpLineCountdown;
    p->text = MenuLanguageText(over ? kHelpRaceOverText : kHelpWhileRacingText);
}

zrRaceResultsName::zrRaceResultsName() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceResultsName::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    // A non-zero Camera argument names the car the camera follows and ignores Index. Otherwise
    // Index counts list positions from the viewed entry, not places.
    const StandingsEntry* e = p->args.Find(u"Camera").GetInt(0) != 0 ? EntryAt(*race, CameraEntry(*race))
                                                                     : OffsetEntry(*race, p->args);
    if (e) p->text = DriverName(*race, *e);
}

zrRaceResultsPlace::zrRaceResultsPlace() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceResultsPlace::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    const StandingsEntry* e = EntryAt(*race, ViewedEntry(*race));
    if (!e || e->place < 0) return;
    const auto count = static_cast<int32_t>(race->Standings().Entries().size());
    // A race driven alone is won, not lost: its only car is first, never "Last place".
    const int32_t offset = count > 1 && e->place == count - 1 ? kLastPlaceOffset : e->place;
    // With 6 entries and the default base, place 2 gives key 160012, while the last place, 5,
    // gives 160010 + 22 = 160032. The offset is never negative, so only the upper limit can be
    // passed, and the 64-bit sum makes that visible.
    const int64_t key = static_cast<int64_t>(p->args.Find(u"PlaceKey").GetInt(kPlaceTextBase)) + offset;
    if (key > std::numeric_limits<int32_t>::max()) return;
    p->text = MenuLanguageText(static_cast<int32_t>(key));
}

zrRaceResultsTopSpeed::zrRaceResultsTopSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
}

void zrRaceResultsTopSpeed::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    const StandingsEntry* e = OffsetEntry(*race, p->args);
    zrCar* car = e ? CarOfEntry(*race, *e) : nullptr;
    if (!car) return;
    // The language text carries the number's format; one that does not take one number shows as
    // it stands.
    p->text = FormatChecked(MenuLanguageText(kTopSpeedText), static_cast<double>(car->topSpeed * kHudSpeedFactor));
}

void zrRaceResultsTopSpeed::GetValue(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    // The same lookup as in GetText, so bar and text speak of the same car when their Index
    // arguments agree.
    const StandingsEntry* e = OffsetEntry(*race, p->args);
    zrCar* car = e ? CarOfEntry(*race, *e) : nullptr;
    if (car) p->value = car->topSpeed * kHudSpeedFactor;
}

zrRaceResultsFastestLap::zrRaceResultsFastestLap() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceResultsFastestLap::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    const int32_t index = EntryAtOffset(*race, p->args.Find(u"Index").GetInt(0));
    const StandingsEntry* e = EntryAt(*race, index);
    // The entry's position is kept beside the pointer because BestLap takes the position. An entry
    // without crossings has no lap to show and leaves the page's text alone; otherwise that text
    // is handed on as the label of the time.
    if (e && !e->crossings.empty()) p->text = LabelledRaceTime(p->text, race->Standings().BestLap(index));
}

zrRaceResultsTotalTime::zrRaceResultsTotalTime() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceResultsTotalTime::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    LiveFinishNode* race = CurrentRace();
    if (!p || !race) return;
    const int32_t index = EntryAtOffset(*race, p->args.Find(u"Index").GetInt(0));
    const StandingsEntry* e = EntryAt(*race, index);
    // Follows the fastest lap's pattern: nothing is written before the first crossing, and the
    // page's text becomes the label.
    if (e && !e->crossings.empty()) p->text = LabelledRaceTime(p->text, race->Standings().TotalTime(index));
}

bool CycleResultsCamera(int32_t step) {
    LiveFinishNode* race = CurrentRace();
    GameMLP* game = HudGame();
    zrEntityCamera* camera = game ? game->GetEntityCamera() : nullptr;
    if (!race || !camera) return false;
    const auto& entries = race->Standings().Entries();
    const int32_t start = CameraEntry(*race);
    // Also covers an empty list, so n is at least 1 in the remainders below.
    if (start < 0) return false;
    const auto n = static_cast<int32_t>(entries.size());
    int32_t i = start;
    for (int32_t tries = 0; tries < n; ++tries) {
        // Adding n before the second remainder keeps a step backwards in range: from 0 with step
        // -1 and n = 4, -1 + 4 gives 3.
        i = ((i + step) % n + n) % n;
        if (!entries[static_cast<size_t>(i)].finished) break;
    }
    // After n tries the search is back where it began. That happens when every other racer has
    // finished, and the camera is then left as it is.
    if (i == start) return false;
    camera->target = entries[static_cast<size_t>(i)].vehicleId;
    // A free camera keeps its mode and only gets the new target; any other mode is set back to 0.
    if (camera->mode != kCamModeFree) camera->mode = 0;
    return true;
}

zrRaceResultsPrevCar::zrRaceResultsPrevCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

void zrRaceResultsPrevCar::OnClicked(void*, int32_t) {
    CycleResultsCamera(-1);
}

zrRaceResultsNextCar::zrRaceResultsNextCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

void zrRaceResultsNextCar::OnClicked(void*, int32_t) {
    CycleResultsCamera(+1);
}

zrRaceResultsContinue::zrRaceResultsContinue() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

void zrRaceResultsContinue::OnClicked(void*, int32_t) {
    LiveFinishNode* race = CurrentRace();
    if (!race) return;
    // The player's own finish node takes it, in every kind of game: a client leaves its own
    // results (the server decides only its own player's), and a server's node tells its clients.
    race->EnterHighScores();
}

// ---- set-up ---------------------------------------------------------------------------------------

void InitRaceHudMenus() {
    MakeMenuFunction<zrMenuRotator>();
    MakeMenuFunction<zrMenuPosition>();
    MakeMenuFunction<zrPlayerSpeed>();
    MakeMenuFunction<zrPlayerRPM>();
    MakeMenuFunction<zrPlayerGear>();
    MakeMenuFunction<zrPlayerBoost>();
    MakeMenuFunction<zrPlayerMirror>();
    zrPlayerMap* map = MakeMenuFunction<zrPlayerMap>();
    // If the name was already taken, the registry still answers with the earlier object, and a
    // second call then leaves the mini-map source as it was.
    if (MenuFunctionRegistry::Find(u"zrPlayerMap") == map) SetMiniMapSource(map);
    MakeMenuFunction<zrPlayerRacePos>();
    MakeMenuFunction<zrPlayerRaceLap>();
    MakeMenuFunction<zrRaceTime>();
    MakeMenuFunction<zrRacePlayers>();
    MakeMenuFunction<zrRaceNextPlayer>();
    MakeMenuFunction<zrRacePrevPlayer>();
    MakeMenuFunction<zrRaceWrongWay>();
    MakeMenuFunction<zrRaceResultsHelpLine>();
    MakeMenuFunction<zrRaceResultsName>();
    MakeMenuFunction<zrRaceResultsPlace>();
    MakeMenuFunction<zrRaceResultsTopSpeed>();
    MakeMenuFunction<zrRaceResultsFastestLap>();
    MakeMenuFunction<zrRaceResultsTotalTime>();
    MakeMenuFunction<zrRaceResultsPrevCar>();
    MakeMenuFunction<zrRaceResultsNextCar>();
    MakeMenuFunction<zrRaceResultsContinue>();
    MakeMenuFunction<zrRaceConnectionInterrupted>();
    MakeMenuFunction<zrRaceBonus>();
    // The cars' own values, unless a reader is installed already.
    if (!Reader().load()) SetRaceHudCarReader(&TheCarHudReader());
}

}  // namespace zr
