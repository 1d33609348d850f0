/*
 * Runs the career's shop: each menu function here answers messages sent by a menu item, reading
 * its arguments and format text from the payload and working on the current career. The car list
 * writes the chosen car into the career's shopCar, which the buy button, the price text and the
 * preview then read; repairs, upgrades and nitro work on the active owned car instead. Price
 * helpers are shared between the text, the enabled test and the click, so the price shown is the
 * one charged. A click changes money and car first and saves the career afterwards.
 */
#include "frontend/menus/shop_menus.h"

#include <algorithm>
#include <vector>

#include "core/base/format.h"
#include "core/base/language.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/career_menu_support.h"
#include "frontend/menus/career_money.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_services.h"
#include "vehicles/cardata/car_description.h"

namespace zr {

using namespace career_menu;

namespace {

// The text the payload brings, formatted with one argument; the raw text when they do not fit.
template <class T>
void FormatText(void* payload, int32_t size, T value) {
    // The item's own text is the format and is overwritten with the result, so the payload must
    // arrive with the unformatted text.
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = FormatChecked(p->text, value);
}

// The change is signed: costs are passed negative, sale proceeds positive. The balance is not
// tested here.
void Pay(CareerData& career, double change) {
    career.money = MoneyAfter(career.money, change);
}

// Compares addresses, not names: the car must be the very definition object the career's list
// points to. A null car counts as not available.
bool IsAvailable(const CareerData& career, const CarDefinition* car) {
    return car && std::find(career.availableCars.begin(), career.availableCars.end(), car) != career.availableCars.end();
}

}  // namespace

// ---- shop list -----------------------------------------------------------------------------------------------

zrPrevAvailableCar::zrPrevAvailableCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrPrevAvailableCar::IsEnabled(void* payload, int32_t size) {
    CareerData* c = CurrentCareer();
    // A scroll position of 0 is the start of the list, so there is nothing before it to show;
    // without a career the button is disabled too.
    SetEnabled(payload, size, c && c->shopListScroll > 0);
}
void zrPrevAvailableCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    c->shopListScroll = Truncate(c->shopListScroll - static_cast<double>(ArgFloat(p->args, u"Amount")));
    Save(*c);
}

zrNextAvailableCar::zrNextAvailableCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrNextAvailableCar::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p) return;
    // The furthest scroll position is the width of the listed cars less the visible part. With
    // Amount 200, Limit 600 and 10 cars it is 10 * 200 - 600 = 1400, so the button works at 1200
    // and stops at 1400. The count comes from listedCars, which zrAvailableCars::UpdateItems
    // fills; before that it is 0.
    const float limit = ArgFloat(p->args, u"Amount") * static_cast<float>(c ? c->listedCars.size() : 0) -
                        ArgFloat(p->args, u"Limit");
    // The flag is only ever cleared here, so an item disabled for another reason stays disabled.
    if (!c || !(static_cast<float>(c->shopListScroll) < limit)) p->enabled = false;
}
void zrNextAvailableCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    c->shopListScroll = Truncate(c->shopListScroll + static_cast<double>(ArgFloat(p->args, u"Amount")));
    Save(*c);
}

zrAvailableCars::zrAvailableCars() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, Activate);
}
void zrAvailableCars::Clicked(void*, int32_t) {
    PreviewShopCar();
}
// The shop's page opens (or comes back on top): its preview shows the car selected in its list,
// whatever another page showed last.
void zrAvailableCars::Activate(void*, int32_t) {
    PreviewShopCar();
}
// Colours the row of the shop car and a row that is active; the others return early and keep the
// colour the payload brought.
void zrAvailableCars::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->item || !c || !c->shopCar) return;
    const bool isShopCar = WideEqualsNoCase(p->item->GetIntName(), FirstType(c->shopCar));
    if (!isShopCar && !p->active) return;
    // The name is tried as the definition's own name first, then as a car's first type, which is
    // what UpdateItems gives the rows. The loop does not stop at a hit, so of several cars sharing
    // a first type the last one counts.
    const CarDefinition* car = c->FindCar(p->item->GetIntName());
    if (!car)
        for (const CarDefinition& d : c->cars)
            if (WideEqualsNoCase(FirstType(&d), p->item->GetIntName())) car = &d;
    // Color1 is for cars that can be bought now, Color0 for the rest, including a name that
    // matched no car.
    ParseColour(p->args.Find(IsAvailable(*c, car) ? u"Color1" : u"Color0").GetText(), &p->colour);
}
void zrAvailableCars::Update(void* payload, int32_t size) {
    // The buttons only move the target position in the career; this update brings the list towards
    // it.
    if (CareerData* c = CurrentCareer()) SmoothScroll(payload, size, c->shopListScroll);
}
// Rebuilds the list with the available cars first and the career's other cars after them, then
// gives each row its name, texts, price and availability image.
void zrAvailableCars::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->rows || !c) return;
    struct Listed {
        const CarDefinition* car;
        WString name;
        bool available;
    };
    std::vector<Listed> listed;
    // Emptied before refilling, because zrNextAvailableCar takes its scroll limit from the size of
    // this list and a rebuild must not add to the old count.
    c->listedCars.clear();
    for (const CarDefinition* car : c->availableCars)
        if (car) listed.push_back({car, FirstType(car), true});
    for (const CarDefinition& car : c->cars) {
        const WString name = FirstType(&car);
        bool known = false;
        // Compares with the rows collected so far, those just added included. If A is available
        // and the career's cars are A, B and another with B's first type, the list becomes A, B:
        // one row for the shared name.
        for (const Listed& l : listed)
            if (WideEqualsNoCase(l.name, name)) known = true;
        if (!known) listed.push_back({&car, name, false});
    }
    for (const Listed& l : listed) c->listedCars.push_back(l.car);
    EnsureRows(*p, listed.size(), p->args.Find(u"Template").GetText());
    // Bounded by both sizes, since the row count is whatever EnsureRows leaves and need not equal
    // the number of cars.
    for (size_t i = 0; i < p->rows->size() && i < listed.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        row->SetIntName(listed[i].name);
        // The first three sub-items carry the car's name as well, because GetColor identifies the
        // car by the name of the item it is asked about.
        for (size_t k = 0; k < 3; ++k)
            if (zrGameMenuItem* sub = SubItem(row, k)) sub->SetIntName(listed[i].name);
        const CarDescription* d = DescriptionOf(listed[i].name);
        // A car without a description shows its type name in place of the translated name.
        SetSubText(row, 0, d ? MenuLanguageText(d->nameTextKey) : listed[i].name);
        SetSubText(row, 1, WString());
        SetSubText(row, 2, FormatChecked(MenuLanguageText(kShopPriceText), static_cast<double>(listed[i].car->buyPrice)));
        // Image 0 marks a car that is available, image 1 one that is not.
        SetSubImage(row, 3, listed[i].available ? 0 : 1);
        // A template without sub-items has nowhere to put the name but the row itself.
        if (!SubItem(row, 0)) SetRowText(row, d ? MenuLanguageText(d->nameTextKey) : listed[i].name);
    }
    PlaceHorizontally(*p);
}
void zrAvailableCars::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->selected || !c) return;
    const CarDefinition* car = c->FindCar(p->selected->GetIntName());
    if (!car)
        for (const CarDefinition& d : c->cars)
            if (WideEqualsNoCase(FirstType(&d), p->selected->GetIntName())) car = &d;
    // Set before the preview, which shows the shop car. A name that matches nothing stores null,
    // and zrBuyCar then reports disabled.
    c->shopCar = car;
    PreviewShopCar();
    Save(*c);
}

// ---- the shop --------------------------------------------------------------------------------------------------

namespace {

// The money test is on unless the item sets CheckMoney to 0; having exactly the price is enough.
bool MoneyTest(const TextNode& args, const CareerData& c, double price) {
    if (args.Find(u"CheckMoney").GetInt(1) == 0) return true;
    return static_cast<double>(c.money) >= price;
}

// The active car, or null (the caller then reports disabled and changes nothing).
OwnedCar* Active() {
    CareerData* c = CurrentCareer();
    return c ? c->ActiveCar() : nullptr;
}

// Condition runs up to 1.0 for an undamaged car, and the price is the missing share of the full
// repair cost: condition 0.75 and cost 400 give 0.25 * 400 = 100.
double RepairPrice(const OwnedCar& car) {
    return (1.0 - car.setup.condition) * car.car->repairCost;
}
// The same missing share, scaled once more by repairValuePercent, which is used as a plain factor:
// condition 0.75, factor 0.5 and cost 400 give 50.
double BuyRepairPrice(const OwnedCar& car) {
    return (1.0 - car.setup.condition) * car.car->repairValuePercent * car.car->repairCost;
}
// One purchase adds a whole unit or whatever still fits: with a maximum of 5, an amount of 3 gives
// 1.0 and 4.5 gives 0.5. A full car gives 0.
double NitroStep(const OwnedCar& car) {
    return std::min(static_cast<double>(car.car->nitroMax) - car.setup.nitroAmount, 1.0);
}

const std::vector<UpgradeLevel>& Levels(const OwnedCar& car, bool engine) {
    return engine ? car.car->engineLevels : car.car->transmissionLevels;
}
// Returns a reference into the car's setup, so that UpgradeClicked can raise the level through it.
int32_t& Level(OwnedCar& car, bool engine) {
    return engine ? car.setup.engineLevel : car.setup.transmissionLevel;
}
// Levels that take effect: what the definition gives, at most the setup's nine.
int32_t LevelCount(const OwnedCar& car, bool engine) {
    // A definition with 4 levels gives 4; one with 12 is cut to kLevels - 1, and the levels beyond
    // cannot be bought.
    return std::min<int32_t>(static_cast<int32_t>(Levels(car, engine).size()), CarSetup::kLevels - 1);
}

void UpgradeText(void* payload, int32_t size, bool engine) {
    OwnedCar* car = Active();
    if (!car) return;
    const int32_t level = Level(*car, engine);
    // Once every level is bought there is no price to show: the last level's cost.
    const auto& levels = Levels(*car, engine);
    // Without this return, size() - 1 below would wrap around on an empty list and the index would
    // run past its end.
    if (levels.empty()) return;
    // The current level is the index of the next level to buy. With 4 levels, level 2 shows the
    // cost at index 2, and level 4, fully upgraded, is held at index 3.
    const size_t index = std::min<size_t>(static_cast<size_t>(std::max(level, 0)), levels.size() - 1);
    FormatText(payload, size, static_cast<double>(levels[index].cost));
}

void UpgradeEnabled(void* payload, int32_t size, bool engine) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    OwnedCar* car = Active();
    if (!p) return;
    if (!car) {
        p->enabled = false;
        return;
    }
    const int32_t level = Level(*car, engine);
    // The range tests must come before the money test, which indexes the cost list with the level;
    // the short circuit keeps a finished or negative level from reaching it.
    if (level < 0 || level >= LevelCount(*car, engine) ||
        !MoneyTest(p->args, *CurrentCareer(), Levels(*car, engine)[level].cost))
        p->enabled = false;
}

void UpgradeClicked(bool engine) {
    OwnedCar* car = Active();
    if (!car) return;
    int32_t& level = Level(*car, engine);
    // The upgrade stops at the last level.
    if (level < 0 || level >= LevelCount(*car, engine)) return;
    // Paid before the level goes up, because the level is also the index of the cost: at level 2
    // the cost at index 2 is charged and the level becomes 3. The other order would charge for the
    // following level.
    Pay(*CurrentCareer(), -static_cast<double>(Levels(*car, engine)[level].cost));
    ++level;
    // The figures show the car with its new level (the preview stays as it is).
    FillCarStatistics(DescriptionOf(car->Model()), car->setup);
    Save(*CurrentCareer());
}

}  // namespace

zrBuyCar::zrBuyCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrBuyCar::IsEnabled(void* payload, int32_t size) {
    CareerData* c = CurrentCareer();
    // The shop also lists cars that are not available yet, so having the money is not enough: the
    // car must be in the career's available list.
    SetEnabled(payload, size,
               c && c->shopCar && static_cast<double>(c->money) >= c->shopCar->buyPrice && IsAvailable(*c, c->shopCar));
}
void zrBuyCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c || !c->shopCar) return;
    // Taken before the new car is appended, so the old count is the new car's index: with 3 cars
    // owned the bought one becomes index 3, and with Amount 200 the player's own list scrolls to
    // 600.
    const int32_t n = static_cast<int32_t>(c->ownedCars.size());
    c->activeCarIndex = n;
    c->playerCarListScroll = Truncate(static_cast<double>(ArgFloat(p->args, u"Amount")) * n);
    OwnedCar car;
    car.car = c->shopCar;
    car.typeIndex = 0;
    car.setup = BoughtCarSetup(*c->shopCar);
    c->ownedCars.push_back(car);
    Pay(*c, -static_cast<double>(c->shopCar->buyPrice));
    Save(*c);
}
void zrBuyCar::GetText(void* payload, int32_t size) {
    CareerData* c = CurrentCareer();
    if (c && c->shopCar) FormatText(payload, size, static_cast<double>(c->shopCar->buyPrice));
}

zrSellCar::zrSellCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrSellCar::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    OwnedCar* car = Active();
    if (!p) return;
    if (!car) {
        p->enabled = false;
    } else if (c->ownedCars.size() <= 1) {
        // The last car can be sold only when its value plus the money exceeds MinValue. With
        // MinValue 5000, a car worth 3000 and 2000 in cash reach exactly 5000, which still
        // disables the button. With two or more cars there is no such condition.
        const float worth = static_cast<float>(OwnedCarValue(*car)) + static_cast<float>(c->money);
        if (!(ArgFloat(p->args, u"MinValue") < worth)) p->enabled = false;
    }
}
void zrSellCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    OwnedCar* car = Active();
    // Active() returns a car only when there is a career, so this test covers the career pointer
    // too.
    if (!p || !car) return;
    // The value has to be read before the erase below, because car points into ownedCars and is no
    // longer valid afterwards.
    Pay(*c, OwnedCarValue(*car));
    c->ownedCars.erase(c->ownedCars.begin() + c->activeCarIndex);
    const int32_t n = static_cast<int32_t>(c->ownedCars.size());
    // The car after the sold one slides into its index and becomes active. Only when the last in
    // the list was sold must the index step back: of 3 cars, selling index 2 leaves 2 and the
    // index becomes 1. It stays 0 when no car is left.
    if (c->activeCarIndex >= n && c->activeCarIndex != 0) --c->activeCarIndex;
    Save(*c);
    if (const OwnedCar* now = c->ActiveCar()) {
        PreviewCarDefinition(now->car, now->typeIndex, now->setup.skin);
    } else {
        // With no car left the preview goes back to the shop's car, and the page named by LastCar,
        // if given, opens.
        PreviewCarDefinition(c->shopCar, 0, 0);
        const WString last = p->args.Find(u"LastCar").GetText();
        if (!last.empty() && p->list) SwitchToMenu(last, p->list);
    }
}
void zrSellCar::GetText(void* payload, int32_t size) {
    if (OwnedCar* car = Active()) FormatText(payload, size, OwnedCarValue(*car));
}

zrRepairCar::zrRepairCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrRepairCar::IsEnabled(void* payload, int32_t size) {
    SetEnabled(payload, size, Active() != nullptr);
}
void zrRepairCar::Clicked(void*, int32_t) {
    OwnedCar* car = Active();
    if (!car) return;
    // Charged before the condition is reset; afterwards the price would come out as 0.
    Pay(*CurrentCareer(), -RepairPrice(*car));
    car->setup.condition = 1.0f;
    Save(*CurrentCareer());
}
void zrRepairCar::GetText(void* payload, int32_t size) {
    if (OwnedCar* car = Active()) FormatText(payload, size, RepairPrice(*car));
}

zrBuyRepair::zrBuyRepair() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrBuyRepair::GetText(void* payload, int32_t size) {
    if (OwnedCar* car = Active()) FormatText(payload, size, BuyRepairPrice(*car));
}
void zrBuyRepair::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    OwnedCar* car = Active();
    if (!p) return;
    // The exact comparison works because a repair stores exactly 1.0f. An undamaged car, a missing
    // one or too little money clears the flag.
    if (!car || car->setup.condition == 1.0f || !MoneyTest(p->args, *CurrentCareer(), BuyRepairPrice(*car)))
        p->enabled = false;
}
void zrBuyRepair::Clicked(void*, int32_t) {
    OwnedCar* car = Active();
    if (!car) return;
    // As in zrRepairCar, the price depends on the condition, so it must be taken before the reset.
    Pay(*CurrentCareer(), -BuyRepairPrice(*car));
    car->setup.condition = 1.0f;
    Save(*CurrentCareer());
}

zrBuyEngine::zrBuyEngine() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrBuyEngine::GetText(void* payload, int32_t size) {
    // True selects the engine's levels in the shared upgrade helpers; zrBuyTransmission passes
    // false to the same ones.
    UpgradeText(payload, size, true);
}
void zrBuyEngine::IsEnabled(void* payload, int32_t size) {
    UpgradeEnabled(payload, size, true);
}
void zrBuyEngine::Clicked(void*, int32_t) {
    UpgradeClicked(true);
}

zrBuyTransmission::zrBuyTransmission() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrBuyTransmission::GetText(void* payload, int32_t size) {
    UpgradeText(payload, size, false);
}
void zrBuyTransmission::IsEnabled(void* payload, int32_t size) {
    UpgradeEnabled(payload, size, false);
}
void zrBuyTransmission::Clicked(void*, int32_t) {
    UpgradeClicked(false);
}

zrBuyNitro::zrBuyNitro() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrBuyNitro::GetText(void* payload, int32_t size) {
    // The price follows the size of the step: at a cost of 300 per unit, a last step of 0.5 shows
    // 150.
    if (OwnedCar* car = Active()) FormatText(payload, size, car->car->nitroCost * NitroStep(*car));
}
void zrBuyNitro::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    OwnedCar* car = Active();
    if (!p) return;
    if (!car) {
        p->enabled = p->activatable = false;
        return;
    }
    // Both flags are set from whether more nitro fits. The money test below clears enabled alone,
    // so an item the player cannot afford remains activatable.
    p->enabled = p->activatable = car->setup.nitroAmount < car->car->nitroMax;
    if (p->args.Find(u"CheckMoney").GetInt(1) != 0 && static_cast<double>(CurrentCareer()->money) < car->car->nitroCost)
        p->enabled = false;
}
void zrBuyNitro::Clicked(void*, int32_t) {
    OwnedCar* car = Active();
    if (!car) return;
    const double x = NitroStep(*car);
    // Nothing fits any more. Going on with a negative step would add money and take nitro away.
    if (x <= 0.0) return;
    Pay(*CurrentCareer(), -x * car->car->nitroCost);
    car->setup.nitroAmount = static_cast<float>(car->setup.nitroAmount + x);
    Save(*CurrentCareer());
}

zrCarUpgrade::zrCarUpgrade() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrCarUpgrade::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    OwnedCar* car = Active();
    if (!p || !car) return;
    const int32_t offset = ArgInt(p->args, u"Offset");
    // The first of these arguments that equals 1, in the order tested below, decides which text is
    // made; with none of them the text stays as it was.
    auto on = [&](const char16_t* key) { return ArgInt(p->args, key) == 1; };
    if (on(u"Engine")) {
        // Levels are shown counted from 1 and capped at the highest. With 4 levels, level 2 and
        // Offset 1 show 4; level 4 and Offset 1 would be 6 but show 5.
        p->text = FormatChecked(p->text, std::min(car->setup.engineLevel + offset + 1, LevelCount(*car, true) + 1));
    } else if (on(u"Transmission")) {
        p->text = FormatChecked(p->text,
                                std::min(car->setup.transmissionLevel + offset + 1, LevelCount(*car, false) + 1));
    } else if (on(u"Repair")) {
        p->text = FormatChecked(p->text, static_cast<double>(car->setup.condition) * 100.0);
    } else if (on(u"Nitro")) {
        p->text = FormatChecked(p->text, NitroStep(*car) * offset + car->setup.nitroAmount * 100.0);
    } else if (on(u"Value")) {
        p->text = FormatChecked(p->text, static_cast<double>(car->car->sellPrice));
    }
}

zrPlayerCash::zrPlayerCash() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrPlayerCash::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    // Shows the cash alone unless the item asks for TotalWorth.
    const int32_t v = ArgInt(p->args, u"TotalWorth") != 0 ? TotalWorth(*c) : c->money;
    p->text = FormatChecked(p->text, v);
}
void zrPlayerCash::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (p && (!c || static_cast<double>(c->money) < static_cast<double>(ArgFloat(p->args, u"Value"))))
        p->enabled = false;
}
void zrPlayerCash::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    // Value is added as it stands, so a negative one takes money away.
    if (p && c) Pay(*c, ArgFloat(p->args, u"Value"));
}

}  // namespace zr
