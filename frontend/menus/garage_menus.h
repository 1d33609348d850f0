// The career's garage: the car preview, the owned cars' list and its scroll buttons (or, in "MP"
// mode, the lobby's car models), and the active car's skins. Without a career they change nothing
// and report disabled.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/menus/career_function.h"
#include "frontend/career/career_data.h"
#include "gui/menu/menu_messages.h"

namespace zr {

struct CarDescription;

// The skin rows of a car's skin list: one row of "Template" (else "SP_Garage_SkinTemplate.zrMenu")
// per skin, named by its number, in the skin's menu colour, the n-th moved by n x ("OffsetX",
// "OffsetY" (24)); clicks go to the list. Shared by the career's, the lobby's and the online garage.
void FillCarSkinRows(MenuUpdateItemsPayload& rows, const CarDescription& model);
// A car list's row for the car unless a row already carries its name: a row of
// "Options_Controls_ListBoxTemplate.zrMenu" with the text and the car's name as value, 20 below the
// last. False when the template gives no row. Shared by the online and the lobby garage.
bool AppendCarRow(MenuUpdateItemsPayload& rows, const CarDescription& car, WStringView text);
// Shows the mark of the skin rows (their template's first item) under the row of the skin the car
// keeps, and hides the others'.
void MarkKeptSkin(MenuUpdateItemsPayload& rows, int32_t kept);

// ---- the garage preview --------------------------------------------------------------------------

// What shows a car in the garage preview (description, skin, damaged); the last request is
// remembered (and forgotten when another previewer is set, which shows nothing yet).
using GaragePreviewer = std::function<void(const CarDescription* car, int32_t skin, bool damaged)>;
void SetGaragePreviewer(GaragePreviewer previewer);
struct GaragePreviewState {
    WString model;  // the model last asked for (empty: none)
    int32_t skin = 0;
    bool damaged = false;
};
const GaragePreviewState& GaragePreview();
void PreviewOwnedCar(const OwnedCar& car, int32_t skin);
void PreviewCarDefinition(const CarDefinition* car, int32_t typeIndex, int32_t skin);
void PreviewShopCar();

// ---- the classes ------------------------------------------------------------------------------------

#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_CAREER_FUNCTION(zrCarSkins, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrPrevPlayerCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrNextPlayerCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrPlayerCars, ZR_OP(GetText) ZR_OP(Clicked) ZR_OP(GetColor) ZR_OP(Update) ZR_OP(UpdateItems)
                                     ZR_OP(SelectionChanged) ZR_OP(Activate))

#undef ZR_OP

}  // namespace zr
