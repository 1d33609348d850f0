// The registration of the career's menu functions: the shop, the garage, the race pages and the race
// start (their own headers: shop_menus.h, garage_menus.h, race_page_menus.h, career_race_start.h;
// the money rules: career_money.h). All of them work on the current career (CurrentCareer) and keep
// no state of their own, except the race start's pending request. Without a career they change
// nothing and report disabled.
#pragma once

#include "core/base/strings.h"
#include "frontend/career/career_data.h"

namespace zr {

// Makes and registers the career, garage, shop and race-selection functions.
void InitRacingMenus();
// The header of a ghost file (the race pages' ghost name and times); false when it is not one.
bool ReadGhostHeader(WStringView fileName, GhostHeader* out);

}  // namespace zr
