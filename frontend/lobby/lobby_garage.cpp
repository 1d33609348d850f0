/*
 * Lets a lobby's players choose, view and tune their cars, and lets the host bind the others to
 * the host's car or setup. Menu messages reach small function objects, which look up the current
 * lobby and its chosen car entry at the time of the call and then fill in the payload or change
 * the entry. They share one LobbyGarage: the preview, the computed figures, the two tuning sliders
 * and the mark for rebuilding the skin rows. A new car is reported at once through
 * ApplyLobbyCarChoice, while skin, tuning and gear shifting first change the local entry.
 * InitLobbyGarage has to run before the preview and the figures can answer.
 */
#include "frontend/lobby/lobby_garage.h"

#include <cmath>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/slider.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

// The raw pointer behind CurrentLobbyGarage. It is returned by reference so that InitLobbyGarage
// can set it; until then it is null and the handlers skip what needs the garage.
LobbyGarage*& GaragePointer() {
    static LobbyGarage* garage = nullptr;
    return garage;
}

// The garage's state for a run of the menus (made again by every InitLobbyGarage).
std::unique_ptr<LobbyGarage>& GarageHolder() {
    static std::unique_ptr<LobbyGarage> holder;
    return holder;
}

// Writes the text answer of a menu item; a payload that PayloadAs does not accept is left alone.
void SetText(void* payload, int32_t size, const WString& text) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = text;
}

// Can turn an item off but does not turn it on: with on = true the payload stays as it came, so an
// item that is already disabled stays disabled.
void SetEnabled(void* payload, int32_t size, bool on) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && !on) p->enabled = false;
}

// The chosen car entry of the program's lobby, or null (no lobby, no cars).
MpCarEntry* ChosenEntry() {
    MpLobby* lobby = CurrentLobby();
    return lobby ? lobby->State().SelectedCar() : nullptr;
}

// The car shown for an entry: the named car, a random one for a name that names none.
const CarDescription* ShownCarOf(const MpCarEntry& entry) {
    // The true asks FindCarIndex for the random substitute. The car lists below pass false
    // instead, so that an unknown name finds nothing there.
    return GetCarDescription(FindCarIndex(entry.carName, true));
}

// Opens the page named by the clicked item's own arguments, by the lobby's page rules in
// ShowLobbyPage.
void FollowLink(MenuItemListPayload& p) {
    ShowLobbyPage(p.args, p.list);
}

// On a player, whether the host's car rules bind the items of that level (1: the car; 2: also the
// setup). The host is never bound.
bool BoundByRules(int32_t level) {
    MpLobby* lobby = CurrentLobby();
    if (!lobby || lobby->Hosting()) return false;
    // With rule 1, level 1 gives 1 >= 1 and the car is bound, while level 2 gives 1 >= 2 and the
    // tuning stays free. Rule 2 binds both levels, rule 0 neither.
    return lobby->State().host.carRestriction >= level;
}

// Selects which of the two tuned values a shared helper works on, so that the gearbox and
// suspension functions below differ just in this argument and their text keys.
enum class Tuning { Gear, Suspension };

// Returns a reference into the setup: TuningChanged writes the chosen entry through it.
float& TuningOf(CarSetup& setup, Tuning which) {
    return which == Tuning::Gear ? setup.gearTuning : setup.suspensionTuning;
}

// The garage's slot for that slider, by reference so that Remember can assign to it. Without a
// garage the write lands in a spare static slot, which saves the callers a null check.
zrSlider*& RememberedSlider(Tuning which) {
    LobbyGarage* g = CurrentLobbyGarage();
    static zrSlider* none = nullptr;
    if (!g) return none;
    return which == Tuning::Gear ? g->gearSlider : g->suspensionSlider;
}

// Keeps the slider that sent a message, because ApplyLobbyCarChoice must later move it to another
// car's tuning. An item that is no slider leaves the remembered one in place.
void Remember(Tuning which, zrGameMenuItem* item) {
    if (auto* slider = dynamic_cast<zrSlider*>(item)) RememberedSlider(which) = slider;
}

// The text depends on the present tuning value: TuningTextKey picks the language key from firstKey
// and that value.
void TuningText(void* payload, int32_t size, Tuning which, int32_t firstKey) {
    if (MpCarEntry* e = ChosenEntry()) SetText(payload, size, MenuLanguageText(TuningTextKey(firstKey, TuningOf(e->setup, which))));
}

// Hands the slider the value stored in the chosen entry; without an entry the payload keeps what
// it had.
void TuningValue(void* payload, int32_t size, Tuning which) {
    auto* p = PayloadAs<MenuValuePayload>(payload, size);
    MpCarEntry* e = ChosenEntry();
    if (p && e) p->value = TuningOf(e->setup, which);
}

// Stores a moved slider's value in the chosen entry and works out the figures again, so the player
// sees the effect before anything is reported.
void TuningChanged(void* payload, int32_t size, Tuning which) {
    auto* p = PayloadAs<MenuValueChangedPayload>(payload, size);
    if (!p) return;
    Remember(which, p->item);
    MpCarEntry* e = ChosenEntry();
    // An infinite or NaN value is dropped here. Otherwise it would enter the setup and from there
    // the figures and the player's report.
    if (!e || !std::isfinite(p->value)) return;
    // Reported with the commit.
    TuningOf(e->setup, which) = p->value;
    // The lobby can be dereferenced without a test: ChosenEntry gives an entry only when there is
    // a current lobby.
    UpdateLobbyCarFigures(*CurrentLobby());
}

// Sets no range; the message is used just to learn which slider asks, so the range in the payload
// stands.
void TuningRange(void* payload, int32_t size, Tuning which) {
    if (auto* p = PayloadAs<MenuPercRangePayload>(payload, size)) Remember(which, p->item);
}

// Answers with precision 0 and, like the range message, notes the slider that asked.
void TuningPrecision(void* payload, int32_t size, Tuning which) {
    if (auto* p = PayloadAs<MenuPrecisionPayload>(payload, size)) {
        Remember(which, p->item);
        p->precision = 0.0f;
    }
}


}  // namespace

LobbyGarage* CurrentLobbyGarage() {
    return GaragePointer();
}

// ---- the preview ------------------------------------------------------------------------------------

zrMPGarageRender::zrMPGarageRender() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, OnImage);
}

void zrMPGarageRender::SetCar(const CarDescription* car, int32_t skin) {
    ShowModel(car, skin, false);
}

void zrMPGarageRender::OnUpdate(void* payload, int32_t size) {
    AdvanceTurn(payload, size);
}

void zrMPGarageRender::OnImage(void* payload, int32_t size) {
    AnswerImage(payload, size, rotationTime_, 2.0f);
}

// ---- choice and figures ---------------------------------------------------------------------------------

void UpdateLobbyCarFigures(MpLobby& lobby) {
    LobbyGarage* g = CurrentLobbyGarage();
    MpCarEntry* e = lobby.State().SelectedCar();
    if (!g || !e) return;
    const CarDescription* car = ShownCarOf(*e);
    if (!car) return;
    LobbyCarFigures& f = g->figures;
    // Works with the entry's local setup, so tuning that has not been committed already counts.
    // The order of the outputs matters: the three times come first and the top speed last.
    car->ComputePerformanceFigures(e->setup, &f.time100, &f.time160, &f.time250, &f.topSpeed);
}

void ApplyLobbyCarChoice(MpLobby& lobby) {
    MpCarEntry* e = lobby.State().SelectedCar();
    // Without a server or client socket there is no lobby to report to, and the preview, figures
    // and sliders are left as they are too.
    if (!e || (!lobby.GetServerSocket() && !lobby.GetClientSocket())) return;
    lobby.SendPlayerMessage();
    LobbyGarage* g = CurrentLobbyGarage();
    if (g && g->render) g->render->SetCar(ShownCarOf(*e), e->setup.skin);
    UpdateLobbyCarFigures(lobby);
    // The sliders still show the previous car's tuning and have to be moved to the new entry's. A
    // slider that has not yet sent a message is null and is passed over.
    if (g) {
        if (g->gearSlider) g->gearSlider->SetValue(e->setup.gearTuning);
        if (g->suspensionSlider) g->suspensionSlider->SetValue(e->setup.suspensionTuning);
        // The rows on show are the previous car's skins. The mark makes the next
        // zrMPCarSkins::UpdateItems drop them, as it otherwise leaves a filled list alone.
        g->rebuildSkins = true;
    }
    // Under rules 1 and 2 the race takes the car from the host record (see LobbyRaceParticipants),
    // so a new choice must go out in that record as well. Under rule 0 the race does not read it
    // there.
    if (lobby.State().host.carRestriction != 0) lobby.SendHostMessage(0);
}

// ---- car and skin lists -----------------------------------------------------------------------------------

zrMPPlayerCar::zrMPPlayerCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
// The row to preselect is named by the chosen car's name, the same name that SelectionChanged
// stores.
void zrMPPlayerCar::InitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    if (p && ChosenEntry()) p->intName = CurrentLobby()->State().chosenCar;
}
void zrMPPlayerCar::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->rows || !lobby) return;
    // Rows are only added: one per entry that names a known car.
    for (const MpCarEntry& e : lobby->State().cars) {
        // Looked up without the random substitute: an unknown name must not put some other car
        // into the list. Such an entry gets no row and the loop goes on, whereas a row that cannot
        // be appended ends it.
        const CarDescription* car = GetCarDescription(FindCarIndex(e.carName, false));
        if (car && !AppendCarRow(*p, *car, MenuLanguageText(car->nameTextKey))) break;
    }
}
// Makes the picked row's name the chosen car and passes it on to the preview, figures, sliders and
// skins. Nothing happens while the lobby has no car entries.
void zrMPPlayerCar::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !p->selected || !lobby || lobby->State().cars.empty()) return;
    const WString name = p->selected->GetIntName();
    // A bound player can still select the car that is already chosen, which applies it again; any
    // other name is refused before the state is touched.
    if (BoundByRules(1) && name != lobby->State().chosenCar) return;  // the host's car
    lobby->State().chosenCar = name;
    ApplyLobbyCarChoice(*lobby);
}

zrMPCarSkins::zrMPCarSkins() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
// Skin rows are named by their number as text: skin 3 preselects the row "3", and SelectionChanged
// turns the name back into a number.
void zrMPCarSkins::InitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    if (MpCarEntry* e = ChosenEntry(); p && e) p->intName = FormatString("%d", e->setup.skin);
}
// Fills the list when it is empty and otherwise leaves it alone, so repeated calls cost little. A
// change of car therefore needs the rebuild mark to empty it first.
void zrMPCarSkins::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    LobbyGarage* g = CurrentLobbyGarage();
    if (!p || !p->rows) return;
    if (g && g->rebuildSkins) {
        // Cleared before the rows are made, so one car change leads to one rebuild.
        g->rebuildSkins = false;
        TrimRows(*p, 0);
        if (auto* list = dynamic_cast<zrMultiList*>(p->owner)) {
            // The selection belonged to a row that has just been trimmed, and the scroll position
            // to a list of another length; the new skins start unselected and at the top.
            list->ClearSelection();
            list->Panel().ScrollBar().SetPosition(0.0f);
        }
    }
    if (!p->rows->empty()) return;
    MpCarEntry* e = ChosenEntry();
    const CarDescription* car = e ? ShownCarOf(*e) : nullptr;
    if (car) FillCarSkinRows(*p, *car);
}
// Skins are not checked against the car rules: even under rule 2 a player races with a skin of
// their own (see LobbyRaceParticipants).
void zrMPCarSkins::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    MpCarEntry* e = ChosenEntry();
    if (!p || !p->selected || !e) return;
    // Shown at once, reported with the next car change or commit.
    e->setup.skin = TextValue::ToInt(p->selected->GetIntName());
    if (LobbyGarage* g = CurrentLobbyGarage(); g && g->render) g->render->SetCar(ShownCarOf(*e), e->setup.skin);
}

// ---- figures ----------------------------------------------------------------------------------------------

zrMPCarSpeed::zrMPCarSpeed() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
// Shows the stored figure without computing it; UpdateLobbyCarFigures must have run since the last
// change. 251.7 reads "252km/h".
void zrMPCarSpeed::GetText(void* payload, int32_t size) {
    if (LobbyGarage* g = CurrentLobbyGarage(); g && ChosenEntry())
        SetText(payload, size, FormatString("%.0fkm/h", static_cast<double>(g->figures.topSpeed)));
}
zrMPCarAccel0::zrMPCarAccel0() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
// The time to 100 km/h with one decimal: 7.46 reads "7.5s".
void zrMPCarAccel0::GetText(void* payload, int32_t size) {
    if (LobbyGarage* g = CurrentLobbyGarage(); g && ChosenEntry())
        SetText(payload, size, FormatString("%.1fs", static_cast<double>(g->figures.time100)));
}
zrMPCarAccel1::zrMPCarAccel1() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
// The same for the time to 160 km/h.
void zrMPCarAccel1::GetText(void* payload, int32_t size) {
    if (LobbyGarage* g = CurrentLobbyGarage(); g && ChosenEntry())
        SetText(payload, size, FormatString("%.1fs", static_cast<double>(g->figures.time160)));
}

zrMPCarVChip::zrMPCarVChip() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, Ignore);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Ignore);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Ignore);
}
// Changes nothing in the setup; a click just computes the figures again.
void zrMPCarVChip::Clicked(void*, int32_t) {
    if (MpLobby* lobby = CurrentLobby()) UpdateLobbyCarFigures(*lobby);
}
// Taking the message and leaving the payload untouched keeps the item's text, enabled state and
// colour as they came.
void zrMPCarVChip::Ignore(void*, int32_t) {}

// ---- tuning -------------------------------------------------------------------------------------------------

zrMPCarGear::zrMPCarGear() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
    ZR_HANDLE_MESSAGE(msg::zrSliderPercRangeMessage, PercRange);
    ZR_HANDLE_MESSAGE(msg::zrSliderPrecisionMessage, Precision);
}
// 500 is the first key of the gearbox texts; the suspension texts start at 510, so the two ranges
// must stay apart.
void zrMPCarGear::GetText(void* payload, int32_t size) {
    TuningText(payload, size, Tuning::Gear, 500);
}
void zrMPCarGear::GetValue(void* payload, int32_t size) {
    TuningValue(payload, size, Tuning::Gear);
}
void zrMPCarGear::ValueChanged(void* payload, int32_t size) {
    TuningChanged(payload, size, Tuning::Gear);
}
void zrMPCarGear::PercRange(void* payload, int32_t size) {
    TuningRange(payload, size, Tuning::Gear);
}
void zrMPCarGear::Precision(void* payload, int32_t size) {
    TuningPrecision(payload, size, Tuning::Gear);
}

zrMPCarSuspension::zrMPCarSuspension() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, GetValue);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, ValueChanged);
    ZR_HANDLE_MESSAGE(msg::zrSliderPercRangeMessage, PercRange);
    ZR_HANDLE_MESSAGE(msg::zrSliderPrecisionMessage, Precision);
}
void zrMPCarSuspension::GetText(void* payload, int32_t size) {
    TuningText(payload, size, Tuning::Suspension, 510);
}
void zrMPCarSuspension::GetValue(void* payload, int32_t size) {
    TuningValue(payload, size, Tuning::Suspension);
}
void zrMPCarSuspension::ValueChanged(void* payload, int32_t size) {
    TuningChanged(payload, size, Tuning::Suspension);
}
void zrMPCarSuspension::PercRange(void* payload, int32_t size) {
    TuningRange(payload, size, Tuning::Suspension);
}
void zrMPCarSuspension::Precision(void* payload, int32_t size) {
    TuningPrecision(payload, size, Tuning::Suspension);
}

zrMPCarAutoGear::zrMPCarAutoGear() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}
void zrMPCarAutoGear::Clicked(void*, int32_t) {
    MpCarEntry* e = ChosenEntry();
    if (!e) return;
    // Any non-zero value counts as manual and becomes 0; 0 becomes 1. The figures follow because
    // they are computed from the whole setup.
    e->setup.manualGears = e->setup.manualGears ? 0 : 1;
    UpdateLobbyCarFigures(*CurrentLobby());
}
void zrMPCarAutoGear::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    MpCarEntry* e = ChosenEntry();
    if (!p || !e) return;
    // The page supplies both text keys in the item's arguments, and the current mode decides which
    // is read, with 0 as the fallback.
    p->text = MenuLanguageText(p->args.Find(e->setup.manualGears ? u"ManualGear" : u"AutoGear").GetInt(0));
}

// ---- car rules ----------------------------------------------------------------------------------------------

zrMPCarRestrictions::zrMPCarRestrictions() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}
// Off for everyone but the host, and also when there is no lobby.
void zrMPCarRestrictions::IsEnabled(void* payload, int32_t size) {
    MpLobby* lobby = CurrentLobby();
    SetEnabled(payload, size, lobby && lobby->Hosting());
}
void zrMPCarRestrictions::InitSelection(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInitSelectionPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (p && lobby) p->intName = FormatString("%d", lobby->State().host.carRestriction);
}
void zrMPCarRestrictions::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    // Only the host sets the rules (the item is off elsewhere, and a player's record would be
    // overwritten by the host's anyway).
    if (!p || !p->selected || !lobby || !lobby->Hosting()) return;
    // Row names are the rule numbers that InitSelection writes: "2" becomes 2. Other numbers stop
    // at the check below, because the rule is compared by level elsewhere.
    const int32_t rule = TextValue::ToInt(p->selected->GetIntName());
    if (rule < 0 || rule > 2) {
        LogMessage("Lobby: car rule %d is none of 0, 1 and 2; unchanged", rule);
        return;
    }
    // Selecting the rule already in force sends nothing.
    if (rule == lobby->State().host.carRestriction) return;
    lobby->State().host.carRestriction = rule;
    lobby->SendHostMessage(0);
}

zrMPCarRestrictionsEnabled0::zrMPCarRestrictionsEnabled0() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
}
// For items that rule 1 and rule 2 both take from a player, such as the choice of car.
void zrMPCarRestrictionsEnabled0::IsEnabled(void* payload, int32_t size) {
    SetEnabled(payload, size, !BoundByRules(1));
}
zrMPCarRestrictionsEnabled1::zrMPCarRestrictionsEnabled1() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
}
// For items that rule 2 alone takes away: under rule 1, level 2 is not reached and they stay
// enabled.
void zrMPCarRestrictionsEnabled1::IsEnabled(void* payload, int32_t size) {
    SetEnabled(payload, size, !BoundByRules(2));
}

// ---- entering and leaving -------------------------------------------------------------------------------

zrMPEnterGarage::zrMPEnterGarage() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPEnterGarage::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    // Set before the message so that the report already carries it. A player in the garage is not
    // in state 1, so the host cannot start meanwhile (see AllPlayersReady).
    lobby->State().inGarage = 1;
    lobby->SendPlayerMessage();
    FollowLink(*p);
}

zrMPCommitTuning::zrMPCommitTuning() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrMPCommitTuning::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    MpLobby* lobby = CurrentLobby();
    if (!p || !lobby) return;
    // Cleared first, for the same reason: the one message sent next reports both the finished
    // tuning and the player's return from the garage.
    lobby->State().inGarage = 0;
    lobby->SendPlayerMessage();
    // Under rule 2 the players race the host's setup: they get the committed one.
    if (lobby->State().host.carRestriction == 2) lobby->SendHostMessage(0);
    FollowLink(*p);
}

// ---- start-up ---------------------------------------------------------------------------------------------

void InitLobbyGarage() {
    // A second run replaces the garage, which forgets the old figures and the sliders of earlier
    // pages. The assignment destroys the old one, so GaragePointer must be renewed straight after
    // it.
    GarageHolder() = std::make_unique<LobbyGarage>();
    GaragePointer() = GarageHolder().get();
    // The preview is the one function object that is kept, since ApplyLobbyCarChoice and the skin
    // list hand it cars directly.
    GaragePointer()->render = MakeMenuFunction<zrMPGarageRender>();
    MakeMenuFunction<zrMPPlayerCar>();
    MakeMenuFunction<zrMPCarSkins>();
    MakeMenuFunction<zrMPCarSpeed>();
    MakeMenuFunction<zrMPCarAccel0>();
    MakeMenuFunction<zrMPCarAccel1>();
    MakeMenuFunction<zrMPCarVChip>();
    MakeMenuFunction<zrMPCarGear>();
    MakeMenuFunction<zrMPCarSuspension>();
    MakeMenuFunction<zrMPCarAutoGear>();
    MakeMenuFunction<zrMPCarRestrictions>();
    MakeMenuFunction<zrMPCarRestrictionsEnabled0>();
    MakeMenuFunction<zrMPCarRestrictionsEnabled1>();
    MakeMenuFunction<zrMPEnterGarage>();
    MakeMenuFunction<zrMPCommitTuning>();
}

}  // namespace zr
