/*
 * Runs the garage's car list and skin list, and the car preview that the shop car uses too.
 * Handlers take the current career, change an index, scroll or skin, and ask for a preview. Show
 * records each preview and calls the installed previewer, while FillCarStatistics gets the figures
 * to go with it. An MP argument switches the handlers that read it to the car model list, whose
 * choice lives in MultiplayerCar and is not saved here. Row names hold the list index, which
 * selection later reads back.
 */
#include "frontend/menus/garage_menus.h"

#include <algorithm>
#include <vector>

#include "core/base/format.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/career_menu_support.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "vehicles/cardata/car_description.h"

namespace zr {

using namespace career_menu;

namespace {

struct GaragePreviewGlobals {
    GaragePreviewer previewer;
    GaragePreviewState preview;
};

GaragePreviewGlobals& G() {
    static GaragePreviewGlobals g;
    return g;
}

// Records the request before calling the previewer, so GaragePreview is up to date even with none
// installed. A null car is passed on with an empty model name, so a previewer has to accept null.
void Show(const CarDescription* car, int32_t skin, bool damaged) {
    G().preview.model = car ? car->name : WString();
    G().preview.skin = skin;
    G().preview.damaged = damaged;
    if (G().previewer) G().previewer(car, skin, damaged);
}

}  // namespace

// ---- preview ------------------------------------------------------------------------------------------

void SetGaragePreviewer(GaragePreviewer previewer) {
    G().previewer = std::move(previewer);
    // A new preview shows nothing yet: the next preview request reaches it even for the car shown
    // before.
    G().preview = GaragePreviewState();
}
const GaragePreviewState& GaragePreview() {
    return G().preview;
}

// An entry without a definition leaves the last preview standing. The skin is an argument, so one
// can be shown that the car's setup does not hold.
void PreviewOwnedCar(const OwnedCar& car, int32_t skin) {
    if (!car.car) return;
    const CarDescription* d = DescriptionOf(car.Model());
    // Damage shows strictly below 0.75: a condition of 0.74 is damaged, 0.75 is not.
    Show(d, skin, car.setup.condition < 0.75f);
    FillCarStatistics(d, car.setup);
}

// An index outside the types falls back to FirstType. The figures come from the first type with a
// fresh setup: with types A and B, index 1 shows B beside the figures of A.
void PreviewCarDefinition(const CarDefinition* car, int32_t typeIndex, int32_t skin) {
    if (!car) return;
    WString model = typeIndex >= 0 && typeIndex < static_cast<int32_t>(car->types.size()) ? car->types[typeIndex]
                                                                                         : FirstType(car);
    Show(DescriptionOf(model), skin, false);
    FillCarStatistics(DescriptionOf(FirstType(car)), CarSetup(false));
}

void PreviewShopCar() {
    CareerData* career = CurrentCareer();
    if (!career || !career->shopCar) return;
    const CarDescription* d = DescriptionOf(FirstType(career->shopCar));
    Show(d, 0, false);
    FillCarStatistics(d, CarSetup(false));
}

// ---- skins ----------------------------------------------------------------------------------------------

namespace {

// The active car takes the selected skin, shows it and the profile keeps it.
void KeepSelectedSkin(CareerData& c) {
    OwnedCar* car = c.ActiveCar();
    if (!car) return;
    // Must come before Save, or the profile would keep the old skin.
    car->setup.skin = SelectedSkin();
    PreviewOwnedCar(*car, SelectedSkin());
    Save(c);
}

}  // namespace

zrCarSkins::zrCarSkins() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, InitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrCarSkins::InitSelection(void*, int32_t) {}

void zrCarSkins::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->rows || !c || c->ownedCars.empty()) return;
    const CarDescription* model = nullptr;
    if (ArgInt(p->args, u"MP") != 0) {
        const OwnedCar* record = MultiplayerCarRecord(*c);
        if (record) model = DescriptionOf(FirstType(record->car));
    } else if (const OwnedCar* car = c->ActiveCar()) {
        model = DescriptionOf(car->Model());
    }
    if (!model) return;
    FillCarSkinRows(*p, *model);
    // Marks follow the fill, which may have just made the rows that carry them.
    if (ArgInt(p->args, u"MP") != 0)
        MarkKeptSkin(*p, MultiplayerCar().setup.skin);
    else if (const OwnedCar* car = c->ActiveCar())
        MarkKeptSkin(*p, car->setup.skin);
}

// The mark is a row's first child; a row without a button there is passed over. Only alpha
// changes, so the mark keeps its own colour, and a kept value outside the list hides the marks of
// all rows.
void MarkKeptSkin(MenuUpdateItemsPayload& rows, int32_t kept) {
    if (!rows.rows) return;
    for (size_t i = 0; i < rows.rows->size(); ++i)
        if (auto* mark = dynamic_cast<zrButton*>(SubItem((*rows.rows)[i], 0))) {
            ColorF colour = mark->GetColourValue();
            colour.a = static_cast<int32_t>(i) == kept ? 1.0f : 0.0f;
            mark->SetColourValue(colour);
        }
}

void FillCarSkinRows(MenuUpdateItemsPayload& rows, const CarDescription& model) {
    MenuUpdateItemsPayload* p = &rows;
    if (!p->rows) return;
    const size_t n = model.skins.size();
    TrimRows(*p, n);
    WString templ = p->args.Find(u"Template").GetText();
    if (templ.empty()) templ = u"SP_Garage_SkinTemplate.zrMenu";
    const float offsetX = ArgFloat(p->args, u"OffsetX");
    const TextValue& oy = p->args.Find(u"OffsetY");
    // Tested for presence so that a given OffsetY of 0 stays 0 and only a missing one becomes 24.
    const float offsetY = oy.IsPresent() ? oy.GetFloat(0.0f) : 24.0f;
    while (p->rows->size() < n) {
        zrGameMenuItem* row = LoadMenu(templ, false);
        if (!row) break;
        // The offset is added to the place the template gives. With the default offsets the third
        // row has k = 2 and lies 48 further in y at the same x.
        const float k = static_cast<float>(p->rows->size());
        if (auto* b = dynamic_cast<zrButton*>(row)) b->SetPos(b->GetPos() + Vector2(offsetX * k, offsetY * k));
        // The name is the row's index, so it is set before push_back changes the size;
        // SelectionChanged turns it back into the skin number.
        row->SetIntName(FormatString("%d", static_cast<int32_t>(p->rows->size())));
        MenuAddFuncPayload add;
        add.event = u"Clicked";
        add.function = p->owner;
        SendMenuMessage(row, msg::zrAddMenuFunc, add);
        p->rows->push_back(row);
    }
    // Reused rows are coloured again too, since the list may now belong to another car. Both
    // bounds are needed: a template that fails to load leaves fewer rows than skins.
    for (size_t i = 0; i < p->rows->size() && i < n; ++i)
        if (auto* b = dynamic_cast<zrButton*>((*p->rows)[i])) {
            const float* rgba = model.skins[i].menuColour;
            b->SetColourValue(ColorF{rgba[0], rgba[1], rgba[2], rgba[3]});
        }
}

// True means the car is in the list afterwards, whether found or added, so repeated calls with one
// model name, in whatever case, give one row.
bool AppendCarRow(MenuUpdateItemsPayload& rows, const CarDescription& car, WStringView text) {
    if (!rows.rows) return false;
    const bool listed = std::any_of(rows.rows->begin(), rows.rows->end(),
                                    [&](zrGameMenuItem* r) { return WideEqualsNoCase(r->GetIntName(), car.name); });
    return listed || AppendTemplateRow(rows, u"Options_Controls_ListBoxTemplate.zrMenu", car.name, text, 20.0f);
}

void zrCarSkins::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->selected || !c) return;
    SelectedSkin() = TextValue::ToInt(p->selected->GetIntName());
    if (ArgInt(p->args, u"MP") != 0) {
        if (const OwnedCar* record = MultiplayerCarRecord(*c)) PreviewOwnedCar(*record, SelectedSkin());
        MultiplayerCar().setup.skin = SelectedSkin();
        MultiplayerCar().playerInfoTimer = 0.1f;
        return;
    }
    // A row is selected only by a click on it, which keeps the skin it shows on the car. (The
    // list's own click reaches Clicked before its row's, with the skin selected before.)
    KeepSelectedSkin(*c);
}

// Stores whatever SelectedSkin holds at this moment. For a click that moves from skin 1 to skin 3,
// this first stores 1 again, then SelectionChanged stores 3.
void zrCarSkins::Clicked(void*, int32_t) {
    if (CareerData* c = CurrentCareer()) KeepSelectedSkin(*c);
}

// ---- owned cars ---------------------------------------------------------------------------------------------

namespace {

bool MultiplayerMode(const TextNode& args) {
    return ArgInt(args, u"MP") != 0;
}

// The list, scroll and index the owned-list buttons work on: the car model list, the multiplayer
// scroll and car index in "MP" mode, else the owned cars, the player car list scroll and the active
// car index.
struct OwnedListView {
    int32_t count = 0;
    int32_t* scroll = nullptr;
    int32_t* index = nullptr;
};
// Both pointers are set in either mode and lead into the career or the multiplayer choice, so
// writing through the view changes the real values. Do not keep a view past a change of career.
OwnedListView ViewOf(CareerData& c, const TextNode& args) {
    if (MultiplayerMode(args)) {
        MultiplayerCarChoice& mp = MultiplayerCar();
        return {static_cast<int32_t>(c.CarModelList().size()), &mp.listScroll, &mp.carIndex};
    }
    return {static_cast<int32_t>(c.ownedCars.size()), &c.playerCarListScroll, &c.activeCarIndex};
}

// Moves scroll and index together: with Amount 200, one step forward takes scroll 200 to 400 and
// index 1 to 2. The ends of the scroll are watched by the two IsEnabled handlers; only the index
// is held in range here.
void MovePlayerCar(void* payload, int32_t size, int direction) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    // The empty list is a case of its own below because std::clamp is undefined when its upper
    // bound, here -1, is under its lower bound 0.
    const OwnedListView v = ViewOf(*c, p->args);
    *v.scroll = Truncate(*v.scroll + direction * static_cast<double>(ArgFloat(p->args, u"Amount")));
    // The index stays inside the list (0 without any entry).
    *v.index = v.count == 0 ? 0 : std::clamp(*v.index + direction, 0, v.count - 1);
    if (MultiplayerMode(p->args)) {
        // The skin number counted the skins of the model chosen before, so the new model starts at
        // 0.
        MultiplayerCar().setup.skin = 0;
        MultiplayerCar().playerInfoTimer = 0.1f;
    } else {
        Save(*c);
    }
}

}  // namespace

zrPrevPlayerCar::zrPrevPlayerCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrPrevPlayerCar::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p) return;
    // The scroll decides, not the index: selecting a row changes the index but leaves the scroll,
    // so the button can be off with a later car active.
    if (!c || !(*ViewOf(*c, p->args).scroll > 0)) p->enabled = false;
}
void zrPrevPlayerCar::Clicked(void* payload, int32_t size) {
    MovePlayerCar(payload, size, -1);
}

zrNextPlayerCar::zrNextPlayerCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrNextPlayerCar::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p) return;
    if (!c) {
        p->enabled = false;
        return;
    }
    const OwnedListView v = ViewOf(*c, p->args);
    // The list's full length less Limit is where scrolling ends. With Amount 200, 5 cars and Limit
    // 600 that is 400: the button is on at scroll 200 and off at 400.
    const float limit = ArgFloat(p->args, u"Amount") * static_cast<float>(v.count) - ArgFloat(p->args, u"Limit");
    if (!(static_cast<float>(*v.scroll) < limit)) p->enabled = false;
}
void zrNextPlayerCar::Clicked(void* payload, int32_t size) {
    MovePlayerCar(payload, size, 1);
}

zrPlayerCars::zrPlayerCars() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, Activate);
}
void zrPlayerCars::GetText(void*, int32_t) {}
// The garage's page opens (or comes back on top): its preview shows the active car in the skin it
// keeps, as a click on the list does, whatever another page showed last.
void zrPlayerCars::Activate(void* payload, int32_t size) {
    Clicked(payload, size);
}
void zrPlayerCars::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    if (MultiplayerMode(p->args)) {
        if (ArgInt(p->args, u"Ghost") == 1) {
            // The active owned car as a ghost shows it undamaged.
            if (const OwnedCar* car = c->ActiveCar()) {
                // A copy, so that the full condition reaches the preview and the figures but not
                // the career.
                OwnedCar copy = *car;
                copy.setup.condition = 1.0f;
                PreviewOwnedCar(copy, copy.setup.skin);
            }
        } else if (const OwnedCar* record = MultiplayerCarRecord(*c)) {
            PreviewOwnedCar(*record, record->setup.skin);
        }
        return;
    }
    if (const OwnedCar* car = c->ActiveCar()) PreviewOwnedCar(*car, car->setup.skin);
}
void zrPlayerCars::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->item || !c) return;
    // A row that meets neither test keeps the colour the message came with.
    if (TextValue::ToInt(p->item->GetIntName()) == c->activeCarIndex || p->active)
        ParseColour(p->args.Find(u"Color1").GetText(), &p->colour);
}
void zrPlayerCars::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const bool mp = p->args && MultiplayerMode(*p->args);
    // The buttons move the target in jumps and the shown scroll follows. With frames of 0.1 s, k
    // is 0.5, so toward a target of 200 it goes from 0 to 100, then 150.
    SmoothScroll(payload, size, mp ? MultiplayerCar().listScroll : c->playerCarListScroll);
}
void zrPlayerCars::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->rows || !c) return;
    const bool mp = ArgInt(p->args, u"MP") != 0;
    const std::vector<OwnedCar>& list = mp ? c->CarModelList() : c->ownedCars;
    EnsureRows(*p, list.size(), p->args.Find(u"Template").GetText());
    for (size_t i = 0; i < p->rows->size() && i < list.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        // EnsureRows makes rows with an empty name, and both GetColor and SelectionChanged read
        // the index from it.
        row->SetIntName(FormatString("%d", static_cast<int32_t>(i)));
        const CarDescription* d = DescriptionOf(list[i].Model());
        const WString name = d ? MenuLanguageText(d->nameTextKey) : list[i].Model();
        SetSubText(row, 0, name);
        SetSubText(row, 1, u"Description");
        SetSubText(row, 2, u"365km/h");
        // SetSubText does nothing for a missing child, so a template without children gets the
        // name on the row itself.
        if (!SubItem(row, 0)) SetRowText(row, name);
    }
    // Runs once the rows exist, as the first one gives the pitch. With a width of 200 and a shown
    // scroll of 150, row 2 lands at x = 250.
    PlaceHorizontally(*p);
}
void zrPlayerCars::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->selected || !c) return;
    const int32_t i = TextValue::ToInt(p->selected->GetIntName());
    if (MultiplayerMode(p->args)) {
        const std::vector<OwnedCar>& models = c->CarModelList();
        if (i < 0 || i >= static_cast<int32_t>(models.size())) return;
        MultiplayerCar().carIndex = i;
        PreviewOwnedCar(models[static_cast<size_t>(i)], models[static_cast<size_t>(i)].setup.skin);
        MultiplayerCar().playerInfoTimer = 0.1f;
        return;
    }
    if (i < 0 || i >= static_cast<int32_t>(c->ownedCars.size())) return;
    // Written before Save so the profile keeps the new active car. The scroll is left alone, so
    // the list does not move under the click.
    c->activeCarIndex = i;
    PreviewOwnedCar(c->ownedCars[i], c->ownedCars[i].setup.skin);
    Save(*c);
}

}  // namespace zr
