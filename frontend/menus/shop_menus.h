// The career's shop: the list of cars for sale and its scroll buttons, buying and selling cars,
// repairs, engine and transmission upgrades, nitro, the active car's upgrade texts and the money.
// Without a career (or an active car, where one is needed) they change nothing and report disabled.
#pragma once

#include <cstdint>

#include "core/objects/entity.h"
#include "frontend/menus/career_function.h"

namespace zr {

// The language text the shop's car list shows each price through (a format of one number).
constexpr int32_t kShopPriceText = 1100118;

// ---- the classes ------------------------------------------------------------------------------------

#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_CAREER_FUNCTION(zrPrevAvailableCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrNextAvailableCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrAvailableCars,
                   ZR_OP(Clicked) ZR_OP(GetColor) ZR_OP(Update) ZR_OP(UpdateItems) ZR_OP(SelectionChanged)
                       ZR_OP(Activate))
ZR_CAREER_FUNCTION(zrBuyCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrSellCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrRepairCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrBuyTransmission, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrBuyEngine, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrBuyNitro, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrBuyRepair, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrCarUpgrade, ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrPlayerCash, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))

#undef ZR_OP

}  // namespace zr
