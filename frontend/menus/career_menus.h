// The career's menu functions: the shop (buying, selling, repairs, upgrades, nitro, money), the
// shop's car list and the owned cars, the race list and its scroll buttons, the race panel and its
// texts, the race start and the challenge answer, and the pages that follow a race's outcome. All of
// them work on the current career (CurrentCareer) and keep no state of their own, except the race
// start's pending request. Without a career they change nothing and report disabled.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/entity.h"
#include "frontend/career/career_data.h"
#include "frontend/options/option_items.h"
#include "game/race/race_standings.h"
#include "gui/menu/menu_messages.h"

namespace zr {

struct CarDescription;
class Texture;

// ---- the money rules -------------------------------------------------------------------------------

// The value of an owned car: sell price, the upgrades below the level reached (the latest one not
// counted), the repair value of its condition and the nitro value of its amount.
double OwnedCarValue(const OwnedCar& car);
// The initial setup of a bought car: condition 1, the car's nitro default and maximum, the
// multipliers of its levels (at most nine take effect).
CarSetup BoughtCarSetup(const CarDefinition& car);
// Money plus the value of each owned car, truncated after each car (TotalWorth).
int32_t TotalWorth(const CareerData& career);
// A race time as minutes and seconds ("1:05.25"): FormatRaceTime of the race's standings.

// The skin rows of a car's skin list: one row of "Template" (else "SP_Garage_SkinTemplate.zrMenu")
// per skin, named by its number, in the skin's menu colour, the n-th moved by n x ("OffsetX",
// "OffsetY" (24)); clicks go to the list. Shared by the career's, the lobby's and the online garage.
void FillCarSkinRows(MenuUpdateItemsPayload& rows, const CarDescription& model);
// A car list's row for the car unless a row already carries its name: a row of
// "Options_Controls_ListBoxTemplate.zrMenu" with the text and the car's name as value, 20 below the
// last. False when the template gives no row. Shared by the online and the lobby garage.
bool AppendCarRow(MenuUpdateItemsPayload& rows, const CarDescription& car, WStringView text);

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

// ---- race start and outcome ------------------------------------------------------------------------

// How a race starts once the menus asked for it: the career's bookkeeping is done; the starter gets
// the entry, the kind (0 career, 1 ghost, 2 quick; 3 is refused without a racing session), the lap
// count and the HUD prefix. The default starts the race's script through the session launcher with
// the race's drivers: the player in the active car and the race's opponents (career), the player
// and the ghost recorded for the race, read from its ghost file (ghost), or nobody (quick).
using RaceStarter = std::function<void(RaceProgress& entry, int32_t kind, int32_t lapCount, WStringView hudPrefix)>;
void SetRaceStarter(RaceStarter starter);
// The start routine: selection, refresh flag and start count, the menus closed and the in-game
// page of the kind's HUD prefix opened, then the starter.
void StartRace(RaceProgress& entry, int32_t kind, int32_t lapCount);
// After a race: records the outcome on the entry and opens the pages it names on the current menu,
// which stays enabled.
std::vector<WString> ShowRaceOutcomeMenus(RaceProgress& entry, const RaceResult& result, bool won);

// ---- registration --------------------------------------------------------------------------------

// Makes and registers the career, garage, shop and race-selection functions.
void InitRacingMenus();
// The pages a race was started from are kept until its outcome opens them again; the menus' end
// forgets them.
void ForgetPagesBeforeRace();
// The language text the shop's car list shows each price through (a format of one number).
constexpr int32_t kShopPriceText = 1100118;
// The header of a ghost file (the race pages' ghost name and times); false when it is not one.
bool ReadGhostHeader(WStringView fileName, GhostHeader* out);

// ---- the classes ------------------------------------------------------------------------------------

#define ZR_CAREER_FUNCTION(Name, ...)  \
    class Name : public Entity {       \
        ZR_ENTITY_ROOT_CLASS(Name)     \
    public:                            \
        Name();                        \
        __VA_ARGS__                    \
    };

#define ZR_OP(Op) void Op(void* payload, int32_t size);

ZR_CAREER_FUNCTION(zrPrevRace, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrNextRace, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrAvailableRaces, ZR_OP(GetColor) ZR_OP(Update) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_CAREER_FUNCTION(zrRacePanel, ZR_OP(UpdateItems))
ZR_CAREER_FUNCTION(zrGhostRacePanel, ZR_OP(UpdateItems))
ZR_CAREER_FUNCTION(zrCarSkins, ZR_OP(InitSelection) ZR_OP(UpdateItems) ZR_OP(SelectionChanged) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrPrevAvailableCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrNextAvailableCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrAvailableCars,
                   ZR_OP(Clicked) ZR_OP(GetColor) ZR_OP(Update) ZR_OP(UpdateItems) ZR_OP(SelectionChanged))
ZR_CAREER_FUNCTION(zrPrevPlayerCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrNextPlayerCar, ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrPlayerCars, ZR_OP(GetText) ZR_OP(Clicked) ZR_OP(GetColor) ZR_OP(Update) ZR_OP(UpdateItems)
                                     ZR_OP(SelectionChanged))
ZR_CAREER_FUNCTION(zrBuyCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrSellCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrRepairCar, ZR_OP(IsEnabled) ZR_OP(Clicked) ZR_OP(GetText))
// A text of the shown race chosen by the binding's arguments; "GhostName" with "NoGhostKey" gives
// that language text while the race has no ghost yet.
ZR_CAREER_FUNCTION(zrRaceText, ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrAIList, ZR_OP(UpdateItems))
ZR_CAREER_FUNCTION(zrBuyTransmission, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrBuyEngine, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrBuyNitro, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrBuyRepair, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrCarUpgrade, ZR_OP(GetText))
ZR_CAREER_FUNCTION(zrPlayerCash, ZR_OP(GetText) ZR_OP(IsEnabled) ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrAcceptChallenge, ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrRacePopup, ZR_OP(Clicked))
ZR_CAREER_FUNCTION(zrRacingUpdates, ZR_OP(IsEnabled) ZR_OP(GetColor) ZR_OP(Clicked))

// Starts the selected race: a click asks for the start, the next menu update runs it.
class zrRaceStart : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrRaceStart)
public:
    zrRaceStart();
    void IsStartable(void* payload, int32_t size);
    void OnClicked(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    bool Pending() const { return pending_; }
    int32_t Kind() const { return kind_; }
    // A start asked from elsewhere (a lobby's host): runs at the next menu update.
    void RequestStart(int32_t kind, int32_t lapCount) {
        pending_ = true;
        kind_ = kind;
        lapCount_ = lapCount;
    }

private:
    bool pending_ = false;
    int32_t kind_ = 0;
    int32_t lapCount_ = -1;
};

// Why the page's Start cannot start the selected race ("Ghost" or "MP" as zrRaceStart's): no race
// of the page's list is picked, or the picked one is not open yet; empty when it can start.
ZR_CAREER_FUNCTION(zrRaceStartNotice, ZR_OP(GetText))

// The image of the shown race's opponent at "Index" (textures kept while the function lives).
class zrAIImage : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrAIImage)
public:
    zrAIImage();
    ~zrAIImage() override;
    ZR_OP(GetImage)

private:
    std::map<WString, std::unique_ptr<Texture>> textures_;
};

// The lap count of ghost races (the configuration key its list names, "GhostLapCount"): rows "1" to
// "MaxLapCount" (10 when absent); a choice also refreshes the selected race's ghost.
class zrGhostLapCount : public zrConfigFunc {
    ZR_ENTITY_CLASS(zrGhostLapCount, zrConfigFunc)
public:
    zrGhostLapCount();
    void SelectionChanged(void* payload, int32_t size) override;
    ZR_OP(UpdateItems)
};

#undef ZR_OP
#undef ZR_CAREER_FUNCTION

}  // namespace zr
