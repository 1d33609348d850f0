/*
 * Answers the menu messages of the garage's car figures, tuning sliders and speed graph from one
 * shared set of tables. A slider change writes the tuning into a car setup and then simulates that
 * car again into the statistics table, which the speed and time texts and the green curve read
 * when next asked. The graph also simulates the car one upgrade further, into a second table, each
 * time it draws. A figure is therefore only as fresh as the last FillCarStatistics call, so code
 * that changes a setup has to make that call afterwards.
 */
#include "frontend/menus/car_figures.h"

#include <algorithm>

#include "core/base/format.h"
#include "frontend/career/career_data.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_services.h"
#include "devices/video/sprite_renderer.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

struct FigureGlobals {
    AccelerationTable statistics;
    AccelerationTable upgrade;
    MultiplayerCarChoice multiplayer;
    int32_t selectedSkin = 0;
};

// Built at the first call and kept until the program ends, so the references that CarStatistics,
// MultiplayerCar and SelectedSkin hand out stay valid; ResetCarFigures assigns new values in
// place.
FigureGlobals& G() {
    static FigureGlobals g;
    return g;
}

const CarDescription* DescriptionOf(WStringView model) {
    return GetCarDescription(FindCarIndex(model, true));
}

// A car without listed types goes by its own name; a record without a car gives an empty text.
WString FirstTypeOf(const OwnedCar& record) {
    if (!record.car) return WString();
    return record.car->types.empty() ? record.car->name : record.car->types.front();
}

// A payload that PayloadAs does not accept is left as it was.
void SetText(void* payload, int32_t size, const WString& text) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = text;
}

WString Seconds(float t) {
    return FormatString("%.1fs", static_cast<double>(t));
}

}  // namespace

// With the format "%.1fs", 4.26 gives "4.3s", while any negative time takes the NotReached branch.
// Key 0 stands for no text, so a missing argument and an explicit 0 both give an empty one.
WString AccelerationTimeText(float seconds, const char* format, const TextNode& args) {
    if (seconds < 0.0f) {
        const int32_t key = args.Find(u"NotReached").GetInt(0);
        return key != 0 ? MenuLanguageText(key) : WString();
    }
    return FormatString(format, static_cast<double>(seconds));
}

namespace {

bool Multiplayer(const TextNode& args) {
    return args.Find(u"MP").GetInt(0) != 0;
}

// True also means that a career exists: TuningValue and TuningChanged dereference CurrentCareer()
// on the strength of it. They ask this before looking at "MP", so the network sliders need an
// owned car too.
bool OwnsACar() {
    CareerData* c = CurrentCareer();
    return c && !c->ownedCars.empty();
}

enum class Tuning { Gear, Suspension };

float& TuningOf(CarSetup& setup, Tuning which) {
    return which == Tuning::Gear ? setup.gearTuning : setup.suspensionTuning;
}

void TuningText(void* payload, int32_t size, Tuning which, int32_t firstKey) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const float x = TuningOf(c->ActiveCarSetup(), which);
    p->text = MenuLanguageText(TuningTextKey(firstKey, x));
}

void TuningValue(void* payload, int32_t size, Tuning which) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    if (!p || !OwnsACar()) return;
    // The reference picks whose tuning the slider shows: the network choice's own setup or the
    // active car's. TuningChanged makes the same choice, so a slider reads back what it wrote.
    CarSetup& setup = Multiplayer(p->args) ? G().multiplayer.setup : CurrentCareer()->ActiveCarSetup();
    p->value = TuningOf(setup, which);
}

void TuningChanged(void* payload, int32_t size, Tuning which) {
    auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);
    if (!p || !OwnsACar()) return;
    CareerData& c = *CurrentCareer();
    if (Multiplayer(p->args)) {
        MultiplayerCarChoice& mp = G().multiplayer;
        TuningOf(mp.setup, which) = p->value;
        // The tuning is stored before this, as the simulation reads it from the setup. With a car
        // index outside the model list the figures stay as they are, but the tuning is kept and
        // the timer still set.
        if (const OwnedCar* record = MultiplayerCarRecord(c)) FillCarStatistics(DescriptionOf(FirstTypeOf(*record)), mp.setup);
        // Every change sets the full delay again instead of adding to it.
        mp.playerInfoTimer = 0.1f;
        return;
    }
    // The value reaches the profile with the next save.
    OwnedCar* car = c.ActiveCar();
    if (!car) return;
    TuningOf(car->setup, which) = p->value;
    FillCarStatistics(DescriptionOf(car->Model()), car->setup);
}

// The setup of the active car with one more engine (or transmission) level; false when the car
// has no further level (the curve is then not drawn).
bool NextUpgrade(const OwnedCar& car, bool engine, CarSetup* out) {
    const auto& levels = engine ? car.car->engineLevels : car.car->transmissionLevels;
    // The level reached may equal the number of listed levels but stays below kLevels. With three
    // listed levels and a larger kLevels, level 2 still goes to 3, and level 3 has no next one.
    // The caller's setup is written only on success.
    const int32_t count = std::min<int32_t>(static_cast<int32_t>(levels.size()), CarSetup::kLevels - 1);
    const int32_t level = engine ? car.setup.engineLevel : car.setup.transmissionLevel;
    if (level < 0 || level >= count) return false;
    *out = car.setup;
    (engine ? out->engineLevel : out->transmissionLevel) = level + 1;
    return true;
}

}  // namespace

// Only the sign counts: for the gearbox, -0.5 gives 500, exactly 0 gives 501 and 0.5 gives 502.
int32_t TuningTextKey(int32_t firstKey, float value) {
    return value < 0.0f ? firstKey : (value == 0.0f ? firstKey + 1 : firstKey + 2);
}

AccelerationTable& CarStatistics() {
    return G().statistics;
}
AccelerationTable& UpgradeStatistics() {
    return G().upgrade;
}

// Without a description the table keeps the figures of the car simulated before, and the texts and
// graph go on showing those.
void FillCarStatistics(const CarDescription* car, const CarSetup& setup) {
    if (car) car->SimulateAccelerationTable(setup, &G().statistics);
}

MultiplayerCarChoice& MultiplayerCar() {
    return G().multiplayer;
}

// The index is checked at each use because MultiplayerCar() hands it out writable and the model
// list belongs to the career.
const OwnedCar* MultiplayerCarRecord(const CareerData& career) {
    const std::vector<OwnedCar>& models = career.CarModelList();
    const int32_t i = G().multiplayer.carIndex;
    return i >= 0 && i < static_cast<int32_t>(models.size()) ? &models[static_cast<size_t>(i)] : nullptr;
}

int32_t& SelectedSkin() {
    return G().selectedSkin;
}

void ResetCarFigures() {
    G().statistics = AccelerationTable();
    G().upgrade = AccelerationTable();
    G().multiplayer = MultiplayerCarChoice();
    G().selectedSkin = 0;
}

void DrawSpeedCurve(const AccelerationTable& table, const RectF& rect, const ColorF& colour) {
    SpriteRenderer* sprites = MenuSprites();
    if (!sprites) return;
    const float width = rect.right - rect.left;
    const float height = rect.bottom - rect.top;
    // One batch of unit squares (the same squares one FillRect each would draw).
    sprites->Begin(kAccelerationSteps, nullptr, sprites->GetAlphaShader());
    const RectF source{0.0f, 0.0f, 1.0f, 1.0f};
    for (int32_t i = 0; i < kAccelerationSteps; ++i) {
        // Sample 750 lands at 750 / 3375 = 0.222 of the width, which is 10 s on the 45 s axis.
        const float x = rect.left + width * static_cast<float>(i) * (1.0f / 3375.0f);
        // Screen y grows downward, so the height is taken off the bottom edge: a table value of
        // 500 lies 0.45 of the height above it.
        const float y = rect.top + height - height * table.speed[static_cast<size_t>(i)] * 0.0009f;
        sprites->AddQuad(source, RectF{x, y, x + 1.0f, y + 1.0f}, colour);
    }
    sprites->End(kAccelerationSteps);
}

// ---- the figures ----------------------------------------------------------------------------------

zrCarSpeed::zrCarSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrCarSpeed::GetText(void* payload, int32_t size) {
    SetText(payload, size, FormatString("%.0fkm/h", static_cast<double>(G().statistics.finalSpeed)));
}

zrCarAccel0::zrCarAccel0() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrCarAccel0::GetText(void* payload, int32_t size) {
    SetText(payload, size, Seconds(G().statistics.time100));
}

zrCarAccel1::zrCarAccel1() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrCarAccel1::GetText(void* payload, int32_t size) {
    SetText(payload, size, Seconds(G().statistics.time160));
}

zrCarAccel2::zrCarAccel2() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
// Unpacks the payload itself instead of using SetText, because the text also depends on the item's
// arguments.
void zrCarAccel2::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    p->text = AccelerationTimeText(G().statistics.time250, "%.1fs", p->args);
}

// ---- the tuning sliders -------------------------------------------------------------------------------

zrCarGear::zrCarGear() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}
void zrCarGear::GetText(void* payload, int32_t size) {
    TuningText(payload, size, Tuning::Gear, 500);
}
void zrCarGear::GetValue(void* payload, int32_t size) {
    TuningValue(payload, size, Tuning::Gear);
}
void zrCarGear::ValueChanged(void* payload, int32_t size) {
    TuningChanged(payload, size, Tuning::Gear);
}

zrCarSuspension::zrCarSuspension() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
}
void zrCarSuspension::GetText(void* payload, int32_t size) {
    TuningText(payload, size, Tuning::Suspension, 510);
}
void zrCarSuspension::GetValue(void* payload, int32_t size) {
    TuningValue(payload, size, Tuning::Suspension);
}
void zrCarSuspension::ValueChanged(void* payload, int32_t size) {
    TuningChanged(payload, size, Tuning::Suspension);
}

// ---- the speed graph ------------------------------------------------------------------------------------

zrCarGraphRender::zrCarGraphRender() {
    ZR_HANDLE_MESSAGE(msg::zrMenuBeginRender, BeginRender);
    ZR_HANDLE_MESSAGE(msg::zrMenuEndRender, EndRender);
}
void zrCarGraphRender::BeginRender(void*, int32_t) {}

// The green curve needs no career, so it is drawn before the checks for the upgrade curve. The red
// one comes second and covers it where both meet.
void zrCarGraphRender::EndRender(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemPayload>(payload, size);
    if (!p || !p->item) return;
    const RectF rect = p->item->GetRect();
    DrawSpeedCurve(G().statistics, rect, ColorF{0.0f, 1.0f, 0.0f, 1.0f});
    // The curve of the next upgrade; none without an owned car or past the last level.
    CareerData* c = CurrentCareer();
    const OwnedCar* car = c ? c->ActiveCar() : nullptr;
    if (!car) return;
    bool engine;
    // The argument must be exactly 1, and the engine wins when both are set. With neither, only
    // the green curve is shown.
    if (p->args.Find(u"EngineUpgrade").GetInt(0) == 1)
        engine = true;
    else if (p->args.Find(u"TransmissionUpgrade").GetInt(0) == 1)
        engine = false;
    else
        return;
    // A copy takes the extra level, so drawing the preview never changes the owned car.
    CarSetup next;
    if (!NextUpgrade(*car, engine, &next)) return;
    const CarDescription* d = DescriptionOf(FirstTypeOf(*car));
    if (!d) return;
    d->SimulateAccelerationTable(next, &G().upgrade);
    DrawSpeedCurve(G().upgrade, rect, ColorF{1.0f, 0.0f, 0.0f, 1.0f});
}

}  // namespace zr
