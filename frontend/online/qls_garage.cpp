// The online garage: the profile's car and skin chosen from lists or stepped through.
#include <algorithm>

#include "core/base/log.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/online/qls_menus.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_item.h"
#include "net/online/qls_state.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

// The list objects and the step functions all end the same way: they change the car or skin kept
// in the online profile, then call UpdateQlsGaragePreview so that the shown car follows. None of
// them keeps the choice itself, so a list and its previous/next buttons read the same value. A
// change of car also sets the skin back to 0, because a skin number only has meaning for one car.
// Clicks reach the step functions with the direction read from the item's "Next" setting, where 0
// or no value means previous.
bool Next(const TextNode& args) {
    return args.Find(u"Next").GetInt(0) != 0;
}

}  // namespace

void StepQlsProfileCar(bool next) {
    const int32_t count = GlobalCarList().Count();
    if (count <= 0) return;
    int32_t i = QlsProfileCarIndex();
    // Without this a start of -1 would make "previous" compute -2; from 0 it wraps to the last
    // car.
    if (i < 0) i = 0;
    // With 5 cars, next from 4 gives 0 and previous from 0 gives 4.
    i = next ? (i + 1) % count : (i == 0 ? count - 1 : i - 1);
    if (const CarDescription* car = GetCarDescription(i)) SetQlsProfileCarName(car->name);
    SetQlsProfileSkin(0);
    UpdateQlsGaragePreview();
}

void StepQlsProfileSkin(bool next) {
    const CarDescription* car = GetCarDescription(QlsProfileCarIndex());
    if (!car || car->skins.empty()) return;
    const int32_t n = static_cast<int32_t>(car->skins.size());
    // The stored skin may lie outside this car's range: with 3 skins a stored 7 counts as 2, and
    // next then gives 0. The check for an empty list above keeps n at 1 or more, which both the
    // clamp and the remainder need.
    int32_t s = std::clamp(QlsProfileSkin(), 0, n - 1);
    s = next ? (s + 1) % n : (s == 0 ? n - 1 : s - 1);
    SetQlsProfileSkin(s);
    UpdateQlsGaragePreview();
}

zrQLSPlayerCar::zrQLSPlayerCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSPlayerCar::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    // Loads only while the list has no rows, so an update of a filled list works on the cars
    // already in memory.
    if (p->rows->empty()) LoadCarList();
    // Rows are only added: one per offered car not listed yet.
    for (int32_t i = 0; i < GlobalCarList().Count(); ++i) {
        const CarDescription* car = GetCarDescription(i);
        if (!car || !IsOfferedCar(*car)) continue;
        if (!AppendCarRow(*p, *car, QlsText(car->nameTextKey))) break;
    }
}

void zrQLSPlayerCar::InitSelection(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size)) p->intName = QlsProfileCarName();
}

void zrQLSPlayerCar::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (!p || !p->selected) return;
    // The row's internal name is the car's name, the same key InitSelection answers.
    SetQlsProfileCarName(p->selected->GetIntName());
    SetQlsProfileSkin(0);
    UpdateQlsGaragePreview();
}

void zrQLSPlayerCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (p) StepQlsProfileCar(Next(p->args));
}

zrQLSCarSkins::zrQLSCarSkins() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSCarSkins::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    const CarDescription* car = GetCarDescription(QlsProfileCarIndex());
    if (p && car) FillCarSkinRows(*p, *car);
}

void zrQLSCarSkins::InitSelection(void* payload, int32_t size) {
    // Skins are keyed by their number as text: skin 2 is "2", which SelectionChanged turns back
    // into a number.
    if (auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size)) p->intName = FormatString("%d", QlsProfileSkin());
}

void zrQLSCarSkins::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (!p || !p->selected) return;
    SetQlsProfileSkin(TextValue::ToInt(p->selected->GetIntName()));
    UpdateQlsGaragePreview();
}

void zrQLSCarSkins::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (p) StepQlsProfileSkin(Next(p->args));
}

}  // namespace zr
