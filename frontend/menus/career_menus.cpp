#include "frontend/menus/career_menus.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "core/base/format.h"
#include "core/base/log.h"
#include "actors/drivers/ghost_recording.h"
#include "core/base/language.h"
#include "core/engine/process/engine_access.h"
#include "core/engine/session_commands.h"
#include "frontend/career/race_participants.h"
#include "frontend/menus/car_figures.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/menus/text_fields.h"
#include "frontend/options/menu_rows.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "gui/widgets/image_button.h"
#include "devices/video/texture.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

struct CareerMenuGlobals {
    GaragePreviewer previewer;
    GaragePreviewState preview;
    RaceStarter starter;
    std::map<const zrGameMenuItem*, float> scroll;  // the shown scroll of each list
    // The open pages a race was started from (pages of the page store).
    std::vector<zrGameMenuItem*> pagesBeforeRace;
};

CareerMenuGlobals& G() {
    static CareerMenuGlobals g;
    return g;
}

// What a page's Start says when it cannot start the picked race.
constexpr int32_t kPickARaceText = 28;
constexpr int32_t kRaceNotOpenText = 29;

enum class RaceListKind { Normal, Multiplayer, Ghost };
RaceListKind& PreviousRaceList() {
    static RaceListKind kind = RaceListKind::Normal;
    return kind;
}

const ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};

int32_t ArgInt(const TextNode& args, const char16_t* key, int32_t fallback = 0) {
    return args.Find(key).GetInt(fallback);
}
float ArgFloat(const TextNode& args, const char16_t* key) {
    return args.Find(key).GetFloat(0.0f);
}

void SetEnabled(void* payload, int32_t size, bool on) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && !on) p->enabled = false;
}

// The text the payload brings, formatted with one argument; the raw text when they do not fit.
template <class T>
void FormatText(void* payload, int32_t size, T value) {
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = FormatChecked(p->text, value);
}

void Save(CareerData& career) {
    career.Save();
}

int32_t Truncate(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void Pay(CareerData& career, double change) {
    career.money = MoneyAfter(career.money, change);
}

const CarDescription* DescriptionOf(WStringView model) {
    return GetCarDescription(FindCarIndex(model, true));
}

void Show(const CarDescription* car, int32_t skin, bool damaged) {
    G().preview.model = car ? car->name : WString();
    G().preview.skin = skin;
    G().preview.damaged = damaged;
    if (G().previewer) G().previewer(car, skin, damaged);
}

WString FirstType(const CarDefinition* car) {
    return car && !car->types.empty() ? car->types.front() : car ? car->name : WString();
}

bool IsAvailable(const CareerData& career, const CarDefinition* car) {
    return car && std::find(career.availableCars.begin(), career.availableCars.end(), car) != career.availableCars.end();
}

// The shown race: the pending challenge's while one is pending, else the selected race.
const RaceDefinition& ShownRace(CareerData& career) {
    return *career.FindRace(career.pendingChallenge.empty() ? career.selectedRaceName : career.pendingChallenge);
}

// Moves a list's shown scroll toward the target (k = 5 dt clamped to 0..1).
void SmoothScroll(void* payload, int32_t size, int32_t target) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p || !p->item) return;
    float& value = G().scroll[p->item];
    const float k = std::clamp(p->frameTime * 5.0f, 0.0f, 1.0f);
    value += k * (static_cast<float>(target) - value);
}

// Places row i of a horizontal list at i x pitch, less the list's shown scroll.
void PlaceHorizontally(MenuUpdateItemsPayload& rows) {
    if (!rows.rows || rows.rows->empty()) return;
    auto* first = dynamic_cast<zrButton*>(rows.rows->front());
    if (!first) return;
    const RectF r = first->GetRect();
    const float width = r.right - r.left;
    const float scroll = G().scroll[rows.owner];
    for (size_t i = 0; i < rows.rows->size(); ++i)
        if (auto* b = dynamic_cast<zrButton*>((*rows.rows)[i]))
            b->SetPos(Vector2(width * static_cast<float>(i) - scroll, b->GetPos().y));
}

// Builds rows up to count from the "Template" page, clickable.
bool EnsureRows(MenuUpdateItemsPayload& rows, size_t count, WStringView templ) {
    TrimRows(rows, count);
    while (rows.rows->size() < count)
        if (!AppendTemplateRow(rows, templ, WString(), WString(), 0.0f)) return false;
    return true;
}

zrGameMenuItem* SubItem(zrGameMenuItem* row, size_t index) {
    std::vector<zrGameMenuItem*> children;
    if (row) row->GetChildren(children, false);
    return index < children.size() ? children[index] : nullptr;
}

void SetSubText(zrGameMenuItem* row, size_t index, WStringView text) {
    if (zrGameMenuItem* sub = SubItem(row, index)) SetRowText(sub, text);
}

void SetSubImage(zrGameMenuItem* row, size_t index, int32_t image) {
    if (auto* b = dynamic_cast<zrImageButton*>(SubItem(row, index))) b->imageIndex = image;
}

}  // namespace

// ---- money rules ------------------------------------------------------------------------------------

double OwnedCarValue(const OwnedCar& owned) {
    const CarDefinition* car = owned.car;
    if (!car) return 0.0;
    const CarSetup& s = owned.setup;
    double value = car->sellPrice;
    for (int32_t i = 0; i <= s.engineLevel - 2 && i < static_cast<int32_t>(car->engineLevels.size()); ++i)
        value += static_cast<double>(car->engineLevels[i].cost) * car->engineLevels[i].valuePercent;
    for (int32_t j = 0; j <= s.transmissionLevel - 2 && j < static_cast<int32_t>(car->transmissionLevels.size()); ++j)
        value += static_cast<double>(car->transmissionLevels[j].cost) * car->transmissionLevels[j].valuePercent;
    value += static_cast<double>(car->repairValuePercent) * car->repairCost * s.condition;
    value += static_cast<double>(car->nitroValuePercent) * car->nitroCost * s.nitroAmount;
    return value;
}

CarSetup BoughtCarSetup(const CarDefinition& car) {
    CarSetup s(false);
    s.condition = 1.0f;
    s.nitroAmount = car.nitroDefault;
    s.nitroCapacity = car.nitroMax;
    for (size_t i = 0; i < car.engineLevels.size() && i + 1 < CarSetup::kLevels; ++i)
        s.engineTorque[i + 1] = car.engineLevels[i].factor;
    for (size_t j = 0; j < car.transmissionLevels.size() && j + 1 < CarSetup::kLevels; ++j)
        s.transmissionEfficiency[j + 1] = car.transmissionLevels[j].factor;
    return s;
}

int32_t TotalWorth(const CareerData& career) {
    int32_t v = career.money;
    for (const OwnedCar& car : career.ownedCars) v = Truncate(static_cast<double>(v) + OwnedCarValue(car));
    return v;
}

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

void PreviewOwnedCar(const OwnedCar& car, int32_t skin) {
    if (!car.car) return;
    const CarDescription* d = DescriptionOf(car.Model());
    Show(d, skin, car.setup.condition < 0.75f);
    FillCarStatistics(d, car.setup);
}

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

// ---- race list -------------------------------------------------------------------------------------------

zrPrevRace::zrPrevRace() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrPrevRace::IsEnabled(void* payload, int32_t size) {
    CareerData* c = CurrentCareer();
    SetEnabled(payload, size, c && c->raceListScroll > 0);
}
void zrPrevRace::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    c->raceListScroll = Truncate(c->raceListScroll - static_cast<double>(ArgFloat(p->args, u"Amount")));
    Save(*c);
}

zrNextRace::zrNextRace() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrNextRace::IsEnabled(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p) return;
    const float limit = ArgFloat(p->args, u"Amount") * static_cast<float>(c ? c->listedRaces.size() : 0) -
                        ArgFloat(p->args, u"Limit");
    if (!c || !(static_cast<float>(c->raceListScroll) < limit)) p->enabled = false;
}
void zrNextRace::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    c->raceListScroll = Truncate(c->raceListScroll + static_cast<double>(ArgFloat(p->args, u"Amount")));
    Save(*c);
}

zrAvailableRaces::zrAvailableRaces() {
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, Update);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
}

void zrAvailableRaces::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->item || !c) return;
    if (!WideEqualsNoCase(p->item->GetIntName(), c->selectedRaceName) && !p->active) return;
    const bool listed = c->FindProgress(p->item->GetIntName(), p->args).race != nullptr;
    ParseColour(p->args.Find(listed ? u"Color1" : u"Color0").GetText(), &p->colour);
}

void zrAvailableRaces::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->item || !c) return;
    if (c->raceListRefresh) {
        std::vector<zrGameMenuItem*> rows;
        p->item->GetChildren(rows, false);
        const float visible = p->item->GetRect().Width();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!WideEqualsNoCase(rows[i]->GetIntName(), c->selectedRaceName)) continue;
            const float width = rows[i]->GetRect().Width();
            c->raceListRefresh = false;
            const int32_t d = Truncate(static_cast<double>(i) * width);
            const int32_t g = Truncate(static_cast<double>(width) + d - visible);
            c->raceListScroll = c->raceListScroll < g ? g : std::min(d, c->raceListScroll);
            break;
        }
    }
    SmoothScroll(payload, size, c->raceListScroll);
}

void zrAvailableRaces::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->rows || !c) return;
    c->listedRaces.clear();
    c->listStates.clear();
    if (ArgInt(p->args, u"MP") == 1) {
        for (const RaceProgress& e : c->mpRaces) {
            c->listedRaces.push_back(e.race);
            c->listStates.push_back(1);
        }
        if (PreviousRaceList() != RaceListKind::Multiplayer) c->raceListScroll = 0;
        PreviousRaceList() = RaceListKind::Multiplayer;
    } else {
        const bool ghost = ArgInt(p->args, u"Ghost") == 1;
        for (const RaceProgress& e : c->availableRaces) {
            if (!e.race || (ghost && !e.race->ghost)) continue;
            c->listedRaces.push_back(e.race);
            c->listStates.push_back(e.wins > 0 ? 1 : 0);
        }
        for (const RaceDefinition& r : c->races) {
            if (r.hidden || (ghost && !r.ghost)) continue;
            if (std::find(c->listedRaces.begin(), c->listedRaces.end(), &r) != c->listedRaces.end()) continue;
            c->listedRaces.push_back(&r);
            c->listStates.push_back(2);
        }
        if (ghost && PreviousRaceList() != RaceListKind::Ghost) c->raceListScroll = 0;
        PreviousRaceList() = ghost ? RaceListKind::Ghost : RaceListKind::Normal;
        // The ghost races' page opens on a race it can start: the career's pick may be a race
        // without ghosts, which this page neither lists nor starts.
        if (ghost && !c->FindGhostRace(c->selectedRaceName).race) {
            for (const RaceDefinition* r : c->listedRaces)
                if (c->FindGhostRace(r->EffectiveName()).race) {
                    c->selectedRaceName = r->EffectiveName();
                    c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
                    break;
                }
        }
    }
    EnsureRows(*p, c->listedRaces.size(), p->args.Find(u"Template").GetText());
    for (size_t i = 0; i < p->rows->size() && i < c->listedRaces.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        const RaceDefinition* r = c->listedRaces[i];
        if (!r) continue;
        row->SetIntName(r->EffectiveName());
        SetSubText(row, 0, MenuLanguageText(r->nameText));
        SetSubText(row, 1, MenuLanguageText(r->typeText));
        SetSubText(row, 2, MenuLanguageText(r->descriptionText));
        SetSubImage(row, 3, c->listStates[i] == 1 ? 1 : 0);
        SetSubImage(row, 4, c->listStates[i] == 2 ? 1 : 0);
    }
    PlaceHorizontally(*p);
}

void zrAvailableRaces::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->selected || !c) return;
    c->selectedRaceName = p->selected->GetIntName();
    c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
    Save(*c);
}

zrRacePanel::zrRacePanel() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

namespace {

// The panel of the shown race: its first unlock car in the preview, and the panel page as the
// list's one row (kept while it already shows the selected race).
void FillRacePanel(MenuUpdateItemsPayload* p, CareerData* c, bool ghost) {
    if (!p || !p->rows || !c) return;
    const RaceDefinition& race = ShownRace(*c);
    if (ghost && WideEqualsNoCase(race.name, u"Invalid")) return;
    if (!race.unlockCars.empty()) {
        const CarDefinition* car = c->FindCar(race.unlockCars.front());
        if (car && !WideEqualsNoCase(GaragePreview().model, FirstType(car))) PreviewCarDefinition(car, 0, 0);
    }
    if (!p->rows->empty() && WideEqualsNoCase(p->rows->front()->GetIntName(), c->selectedRaceName)) return;
    TrimRows(*p, 0);
    if (zrGameMenuItem* panel = LoadMenu(ghost ? race.ghostPanelMenu : race.panelMenu, false)) {
        panel->SetIntName(c->selectedRaceName);
        p->rows->push_back(panel);
    }
}

}  // namespace

void zrRacePanel::UpdateItems(void* payload, int32_t size) {
    FillRacePanel(PayloadAs<MenuUpdateItemsPayload>(payload, size), CurrentCareer(), false);
}

zrGhostRacePanel::zrGhostRacePanel() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrGhostRacePanel::UpdateItems(void* payload, int32_t size) {
    FillRacePanel(PayloadAs<MenuUpdateItemsPayload>(payload, size), CurrentCareer(), true);
}

zrAIImage::zrAIImage() {
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, GetImage);
}

zrAIImage::~zrAIImage() = default;

void zrAIImage::GetImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const RaceDefinition& race = ShownRace(*c);
    const int32_t index = ArgInt(p->args, u"Index");
    if (index < 0 || index >= static_cast<int32_t>(race.opponents.size())) return;
    const WString& file = race.opponents[static_cast<size_t>(index)].image;
    if (file.empty()) return;
    std::unique_ptr<Texture>& texture = textures_[file];
    if (!texture) texture = LoadMenuTexture(file);
    p->texture = texture.get();
}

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
    const float offsetY = oy.IsPresent() ? oy.GetFloat(0.0f) : 24.0f;
    while (p->rows->size() < n) {
        zrGameMenuItem* row = LoadMenu(templ, false);
        if (!row) break;
        const float k = static_cast<float>(p->rows->size());
        if (auto* b = dynamic_cast<zrButton*>(row)) b->SetPos(b->GetPos() + Vector2(offsetX * k, offsetY * k));
        row->SetIntName(FormatString("%d", static_cast<int32_t>(p->rows->size())));
        MenuAddFuncPayload add;
        add.event = u"Clicked";
        add.function = p->owner;
        SendMenuMessage(row, msg::zrAddMenuFunc, add);
        p->rows->push_back(row);
    }
    for (size_t i = 0; i < p->rows->size() && i < n; ++i)
        if (auto* b = dynamic_cast<zrButton*>((*p->rows)[i])) {
            const float* rgba = model.skins[i].menuColour;
            b->SetColourValue(ColorF{rgba[0], rgba[1], rgba[2], rgba[3]});
        }
}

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
    // Shown, not kept: a click on the row keeps it.
    if (const OwnedCar* car = c->ActiveCar()) PreviewOwnedCar(*car, SelectedSkin());
    Save(*c);
}

void zrCarSkins::Clicked(void*, int32_t) {
    CareerData* c = CurrentCareer();
    OwnedCar* car = c ? c->ActiveCar() : nullptr;
    if (!car) return;
    car->setup.skin = SelectedSkin();
    PreviewOwnedCar(*car, SelectedSkin());
    Save(*c);
}

zrGhostLapCount::zrGhostLapCount() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrGhostLapCount::SelectionChanged(void* payload, int32_t size) {
    zrConfigFunc::SelectionChanged(payload, size);
    // The lap count is part of the ghost file's name.
    if (CareerData* c = CurrentCareer()) c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
}

void zrGhostLapCount::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows || !p->rows->empty()) return;
    const int32_t n = p->args.Find(u"MaxLapCount").GetInt(10);
    const WString templ = p->args.Find(u"Template").GetText();
    for (int32_t i = 1; i <= n && !templ.empty(); ++i) {
        const WString number = FormatString("%d", i);
        AppendTemplateRow(*p, templ, number, number, 20.0f);
    }
}

zrRaceText::zrRaceText() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceText::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const RaceDefinition& race = ShownRace(*c);
    const RaceProgress& entry = c->FindAvailableRace(c->selectedRaceName);
    if (race.name.empty()) return;
    auto on = [&](const char16_t* key) { return ArgInt(p->args, key) != 0; };
    auto time = [&](float t) {
        if (t != 0.0f) p->text = FormatRaceTime(t);
    };
    // A race without a text (key 0) shows none.
    auto text = [](int32_t key) { return key != 0 ? MenuLanguageText(key) : WString(); };
    if (on(u"RaceType"))
        p->text = text(race.nameText);
    else if (on(u"RaceLocation"))
        p->text = text(race.descriptionText);
    else if (on(u"Opponents"))
        p->text = FormatChecked(p->text, static_cast<int32_t>(race.opponents.size()));
    else if (on(u"LapCount"))
        p->text = FormatChecked(p->text, race.lapCount);
    else if (on(u"WinAmount"))
        p->text = FormatChecked(p->text, Truncate(static_cast<double>(race.winReward) / (entry.wins + 1.0)));
    else if (on(u"WinCount"))
        p->text = FormatChecked(p->text, entry.wins);
    else if (on(u"LoseCount"))
        p->text = FormatChecked(p->text, entry.starts - entry.wins);
    else if (on(u"TrackTime"))
        time(entry.bestTotalTime);
    else if (on(u"LapTime"))
        time(entry.bestLapTime);
    else if (on(u"GhostName"))
        // Before a ghost is recorded the page may say how one is made.
        p->text = entry.ghostName.empty() && on(u"NoGhostKey") ? text(ArgInt(p->args, u"NoGhostKey")) : entry.ghostName;
    else if (on(u"GhostTrackTime"))
        time(entry.ghostTotalTime);
    else if (on(u"GhostLapTime"))
        time(entry.ghostLapTime);
    else
        p->text = text(race.furtherText);
}

zrAIList::zrAIList() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrAIList::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->rows || !c) return;
    const RaceProgress& entry = c->FindAvailableRace(c->selectedRaceName);
    if (!entry.race) return;
    const size_t n = entry.race->opponents.size();
    TrimRows(*p, n);
    const WString templ = p->args.Find(u"Template").GetText();
    while (p->rows->size() < n && !templ.empty()) {
        zrGameMenuItem* row = LoadMenu(templ, false);
        if (!row) break;
        if (auto* b = dynamic_cast<zrButton*>(row))
            b->SetPos(Vector2(b->GetPos().x, b->GetPos().y + row->GetRect().Height() * static_cast<float>(p->rows->size())));
        p->rows->push_back(row);
    }
    for (size_t i = 0; i < p->rows->size() && i < n; ++i)
        SetRowText((*p->rows)[i], MenuLanguageText(entry.race->opponents[i].nameText));
}

zrRacePopup::zrRacePopup() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrRacePopup::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c || !p->list) return;
    const RaceProgress& entry = c->FindProgress(c->selectedRaceName, p->args);
    if (entry.race && !entry.race->popupMenu.empty()) SwitchToMenu(entry.race->popupMenu, p->list);
}

// Shown and enabled only while the master server says an update is required; a click opens its
// address in the browser (http and https only).
zrRacingUpdates::zrRacingUpdates() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColor);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrRacingUpdates::IsEnabled(void* payload, int32_t size) {
    SetEnabled(payload, size, RacingUpdate().required);
}
void zrRacingUpdates::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (p && !RacingUpdate().required) p->colour = ColorF{1.0f, 1.0f, 1.0f, 0.0f};
}
void zrRacingUpdates::Clicked(void*, int32_t) {
    if (RacingUpdate().required && !RacingUpdate().url.empty()) OpenWebLink(RacingUpdate().url);
}

// ---- shop list -----------------------------------------------------------------------------------------------

zrPrevAvailableCar::zrPrevAvailableCar() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrPrevAvailableCar::IsEnabled(void* payload, int32_t size) {
    CareerData* c = CurrentCareer();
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
    const float limit = ArgFloat(p->args, u"Amount") * static_cast<float>(c ? c->listedCars.size() : 0) -
                        ArgFloat(p->args, u"Limit");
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
}
void zrAvailableCars::Clicked(void*, int32_t) {
    PreviewShopCar();
}
void zrAvailableCars::GetColor(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->item || !c || !c->shopCar) return;
    const bool isShopCar = WideEqualsNoCase(p->item->GetIntName(), FirstType(c->shopCar));
    if (!isShopCar && !p->active) return;
    const CarDefinition* car = c->FindCar(p->item->GetIntName());
    if (!car)
        for (const CarDefinition& d : c->cars)
            if (WideEqualsNoCase(FirstType(&d), p->item->GetIntName())) car = &d;
    ParseColour(p->args.Find(IsAvailable(*c, car) ? u"Color1" : u"Color0").GetText(), &p->colour);
}
void zrAvailableCars::Update(void* payload, int32_t size) {
    if (CareerData* c = CurrentCareer()) SmoothScroll(payload, size, c->shopListScroll);
}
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
    c->listedCars.clear();
    for (const CarDefinition* car : c->availableCars)
        if (car) listed.push_back({car, FirstType(car), true});
    for (const CarDefinition& car : c->cars) {
        const WString name = FirstType(&car);
        bool known = false;
        for (const Listed& l : listed)
            if (WideEqualsNoCase(l.name, name)) known = true;
        if (!known) listed.push_back({&car, name, false});
    }
    for (const Listed& l : listed) c->listedCars.push_back(l.car);
    EnsureRows(*p, listed.size(), p->args.Find(u"Template").GetText());
    for (size_t i = 0; i < p->rows->size() && i < listed.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        row->SetIntName(listed[i].name);
        for (size_t k = 0; k < 3; ++k)
            if (zrGameMenuItem* sub = SubItem(row, k)) sub->SetIntName(listed[i].name);
        const CarDescription* d = DescriptionOf(listed[i].name);
        SetSubText(row, 0, d ? MenuLanguageText(d->nameTextKey) : listed[i].name);
        SetSubText(row, 1, WString());
        SetSubText(row, 2, FormatChecked(MenuLanguageText(kShopPriceText), static_cast<double>(listed[i].car->buyPrice)));
        SetSubImage(row, 3, listed[i].available ? 0 : 1);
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
    c->shopCar = car;
    PreviewShopCar();
    Save(*c);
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
OwnedListView ViewOf(CareerData& c, const TextNode& args) {
    if (MultiplayerMode(args)) {
        MultiplayerCarChoice& mp = MultiplayerCar();
        return {static_cast<int32_t>(c.CarModelList().size()), &mp.listScroll, &mp.carIndex};
    }
    return {static_cast<int32_t>(c.ownedCars.size()), &c.playerCarListScroll, &c.activeCarIndex};
}

void MovePlayerCar(void* payload, int32_t size, int direction) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const OwnedListView v = ViewOf(*c, p->args);
    *v.scroll = Truncate(*v.scroll + direction * static_cast<double>(ArgFloat(p->args, u"Amount")));
    // The index stays inside the list (0 without any entry).
    *v.index = v.count == 0 ? 0 : std::clamp(*v.index + direction, 0, v.count - 1);
    if (MultiplayerMode(p->args)) {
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
}
void zrPlayerCars::GetText(void*, int32_t) {}
void zrPlayerCars::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    if (MultiplayerMode(p->args)) {
        if (ArgInt(p->args, u"Ghost") == 1) {
            // The active owned car as a ghost shows it undamaged.
            if (const OwnedCar* car = c->ActiveCar()) {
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
    if (TextValue::ToInt(p->item->GetIntName()) == c->activeCarIndex || p->active)
        ParseColour(p->args.Find(u"Color1").GetText(), &p->colour);
}
void zrPlayerCars::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const bool mp = p->args && MultiplayerMode(*p->args);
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
        row->SetIntName(FormatString("%d", static_cast<int32_t>(i)));
        const CarDescription* d = DescriptionOf(list[i].Model());
        const WString name = d ? MenuLanguageText(d->nameTextKey) : list[i].Model();
        SetSubText(row, 0, name);
        SetSubText(row, 1, u"Description");
        SetSubText(row, 2, u"365km/h");
        if (!SubItem(row, 0)) SetRowText(row, name);
    }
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
    c->activeCarIndex = i;
    PreviewOwnedCar(c->ownedCars[i], c->ownedCars[i].setup.skin);
    Save(*c);
}

// ---- the shop --------------------------------------------------------------------------------------------------

namespace {

bool MoneyTest(const TextNode& args, const CareerData& c, double price) {
    if (args.Find(u"CheckMoney").GetInt(1) == 0) return true;
    return static_cast<double>(c.money) >= price;
}

// The active car, or null (the caller then reports disabled and changes nothing).
OwnedCar* Active() {
    CareerData* c = CurrentCareer();
    return c ? c->ActiveCar() : nullptr;
}

double RepairPrice(const OwnedCar& car) {
    return (1.0 - car.setup.condition) * car.car->repairCost;
}
double BuyRepairPrice(const OwnedCar& car) {
    return (1.0 - car.setup.condition) * car.car->repairValuePercent * car.car->repairCost;
}
double NitroStep(const OwnedCar& car) {
    return std::min(static_cast<double>(car.car->nitroMax) - car.setup.nitroAmount, 1.0);
}

const std::vector<UpgradeLevel>& Levels(const OwnedCar& car, bool engine) {
    return engine ? car.car->engineLevels : car.car->transmissionLevels;
}
int32_t& Level(OwnedCar& car, bool engine) {
    return engine ? car.setup.engineLevel : car.setup.transmissionLevel;
}
// Levels that take effect: what the definition gives, at most the setup's nine.
int32_t LevelCount(const OwnedCar& car, bool engine) {
    return std::min<int32_t>(static_cast<int32_t>(Levels(car, engine).size()), CarSetup::kLevels - 1);
}

void UpgradeText(void* payload, int32_t size, bool engine) {
    OwnedCar* car = Active();
    if (!car) return;
    const int32_t level = Level(*car, engine);
    // Once every level is bought there is no price to show: the last level's cost.
    const auto& levels = Levels(*car, engine);
    if (levels.empty()) return;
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
    SetEnabled(payload, size,
               c && c->shopCar && static_cast<double>(c->money) >= c->shopCar->buyPrice && IsAvailable(*c, c->shopCar));
}
void zrBuyCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c || !c->shopCar) return;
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
        const float worth = static_cast<float>(OwnedCarValue(*car)) + static_cast<float>(c->money);
        if (!(ArgFloat(p->args, u"MinValue") < worth)) p->enabled = false;
    }
}
void zrSellCar::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    OwnedCar* car = Active();
    if (!p || !car) return;
    Pay(*c, OwnedCarValue(*car));
    c->ownedCars.erase(c->ownedCars.begin() + c->activeCarIndex);
    const int32_t n = static_cast<int32_t>(c->ownedCars.size());
    if (c->activeCarIndex >= n && c->activeCarIndex != 0) --c->activeCarIndex;
    Save(*c);
    if (const OwnedCar* now = c->ActiveCar()) {
        PreviewCarDefinition(now->car, now->typeIndex, now->setup.skin);
    } else {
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
    if (!car || car->setup.condition == 1.0f || !MoneyTest(p->args, *CurrentCareer(), BuyRepairPrice(*car)))
        p->enabled = false;
}
void zrBuyRepair::Clicked(void*, int32_t) {
    OwnedCar* car = Active();
    if (!car) return;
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
    p->enabled = p->activatable = car->setup.nitroAmount < car->car->nitroMax;
    if (p->args.Find(u"CheckMoney").GetInt(1) != 0 && static_cast<double>(CurrentCareer()->money) < car->car->nitroCost)
        p->enabled = false;
}
void zrBuyNitro::Clicked(void*, int32_t) {
    OwnedCar* car = Active();
    if (!car) return;
    const double x = NitroStep(*car);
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
    auto on = [&](const char16_t* key) { return ArgInt(p->args, key) == 1; };
    if (on(u"Engine")) {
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
    if (p && c) Pay(*c, ArgFloat(p->args, u"Value"));
}

// ---- race start and outcome --------------------------------------------------------------------------------

void ForgetPagesBeforeRace() {
    G().pagesBeforeRace.clear();
}

void SetRaceStarter(RaceStarter starter) {
    G().starter = std::move(starter);
}

namespace {

Language& RaceLanguage() {
    if (EngineAccess* e = CurrentEngine()) return e->GetLanguage();
    static Language::TextMap none;
    static Language empty(&none);
    return empty;
}

// The ghost recorded for the race, or null (logged) when its file does not load.
std::shared_ptr<GhostRecording> LoadRaceGhost(WStringView fileName) {
    auto ghost = std::make_shared<GhostRecording>();
    if (ghost->Load(fileName)) return ghost;
    LogMessage("No ghost from %s; the ghost race is raced alone", fileName);
    return nullptr;
}

// The drivers and settings the race's game gets, by kind: the player and the race's opponents
// (career), the player and the recorded ghost (ghost), nobody (quick).
void DefaultStarter(RaceProgress& entry, int32_t kind, int32_t lapCount, WStringView hudPrefix) {
    SessionLauncher* launcher = FrontEndLauncher();
    CareerData* c = CurrentCareer();
    if (!launcher || !c || !entry.race) {
        LogMessage("The race %s cannot start: no game session", entry.race ? entry.race->name : WString());
        return;
    }
    RaceGameSettings settings;
    std::vector<ParticipantRecord> participants;
    switch (kind) {
        case kCareerRace:
            participants = CareerRaceParticipants(*c, *entry.race, RaceLanguage());
            settings.lapCount = lapCount;
            settings.raceKind = kRaceKindValueNormal;
            break;
        case kGhostRace:
            settings.ghostFileName = entry.race->GhostFileName();
            settings.raceKind = kRaceKindValueGhost;
            settings.lapCount = lapCount;
            participants = GhostRaceParticipants(CareerPlayerParticipant(*c), LoadRaceGhost(settings.ghostFileName), RaceLanguage());
            break;
        case kMultiplayerRace: {
            zrRacingQLS* session = RacingSession();
            if (!session || !session->InGame()) {
                LogMessage("The lobby race %s cannot start: no lobby", entry.race->name);
                return;
            }
            // The lobby's players in lobby order; each plays on its own connection.
            const MPGameInfo& info = session->GameInfo();
            for (int32_t i = 0; i < info.playerCount && i < kMPMaxPlayers; ++i) {
                ParticipantRecord p;
                p.name = GetMPText(info.players[i].name);
                p.slot = i;
                p.clientId = info.players[i].clientId;
                p.computerDriven = 0;
                p.carName = GetMPText(info.players[i].carName);
                if (p.carName.empty()) p.carName = u"Random";
                p.carSetup = info.players[i].setup;
                participants.push_back(std::move(p));
            }
            settings.raceKind = kRaceKindValueNormal;
            settings.sessionName = GetMPText(info.serverName);
            settings.lapCount = info.lapCount != 0 ? static_cast<int32_t>(info.lapCount) : entry.race->lapCount;
            launcher->SetHudPrefix(WString(hudPrefix));
            session->LendSockets();
            launcher->StartNetworkRaceGame(entry.race->script, session->GetServerSocket(), session->GetClientSocket(),
                                           std::move(participants), settings);
            return;
        }
        default:  // a quick race: the mission decides who drives
            break;
    }
    // The race reads its HUD, finish and results pages under its kind's prefix.
    launcher->SetHudPrefix(WString(hudPrefix));
    launcher->StartRaceGame(entry.race->script, std::move(participants), settings);
}

}  // namespace

void StartRace(RaceProgress& entry, int32_t kind, int32_t lapCount) {
    CareerData* c = CurrentCareer();
    if (!c || !entry.race) return;
    if (kind == kMultiplayerRace && (!RacingSession() || !RacingSession()->InGame())) {
        LogMessage("A multiplayer race needs a lobby; %s is not started", entry.race->name);
        return;
    }
    c->NoteRaceStart(entry, kind);
    const WString prefix(HudPrefixOfKind(kind));
    // The pages the player leaves for the race come back with its outcome.
    if (GetCurrentMenu()) G().pagesBeforeRace = HandScreenToGame(FormatString("%sIngame.zrMenu", prefix));
    if (G().starter)
        G().starter(entry, kind, lapCount, prefix);
    else
        DefaultStarter(entry, kind, lapCount, prefix);
}

std::vector<WString> ShowRaceOutcomeMenus(RaceProgress& entry, const RaceResult& result, bool won) {
    CareerData* c = CurrentCareer();
    if (!c) return {};
    // A lobby race goes back to the lobby; its host announces the game again.
    zrRacingQLS* session = RacingSession();
    const bool lobby = session && session->InGame();
    std::vector<WString> pages = c->RecordOutcome(entry, result, won, lobby);
    if (lobby && session->Hosts()) session->CreateServer();
    // The race pages show the ghost of the selected race from its entry among the available races:
    // a ghost race may have just written that ghost.
    c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
    if (GameMenu* menu = GetCurrentMenu()) {
        // Back to the pages the race was started from (the race's own pages go), then the pages of
        // the outcome over them.
        std::vector<zrGameMenuItem*> before;
        before.swap(G().pagesBeforeRace);
        if (!before.empty()) {
            menu->Clear();
            OpenItemList& open = menu->GetOpenItems();
            for (zrGameMenuItem* page : before) {
                open.push_back(page);
                page->Activate(&open);
            }
        }
        for (const WString& page : pages) SwitchToMenu(page, &menu->GetOpenItems());
        menu->SetEnabled(true);
    }
    return pages;
}

zrRaceStart::zrRaceStart() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, IsStartable);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate);
}

void zrRaceStart::IsStartable(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuEnabledPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (p && (!c || !c->FindProgress(c->selectedRaceName, p->args).race)) p->enabled = false;
}

void zrRaceStart::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    kind_ = kCareerRace;
    if (ArgInt(p->args, u"Ghost") != 0) kind_ = kGhostRace;
    if (ArgInt(p->args, u"Quick") != 0) kind_ = kQuickRace;
    if (ArgInt(p->args, u"MP") != 0) kind_ = kMultiplayerRace;
    // A lobby's host starts its players' races too (only lobby races).
    if (zrRacingQLS* s = RacingSession(); s && s->Hosts() && kind_ == kMultiplayerRace) {
        uint8_t bytes[kMPStartSize] = {static_cast<uint8_t>(kind_), 0, 0, 0};
        s->SendToPlayers(msg::zrMPStart, bytes, kMPStartSize);
    }
    pending_ = true;
    const TextValue& laps = ConfigStore().Find(u"GhostLapCount");
    lapCount_ = laps.IsPresent() ? TextValue::ToInt(laps.GetText()) : -1;
}

void zrRaceStart::OnUpdate(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p || !pending_) return;
    pending_ = false;
    CareerData* c = CurrentCareer();
    if (!c) return;
    RaceProgress& entry = c->FindProgress(c->selectedRaceName, p->args ? *p->args : TextNode());
    if (!entry.race) return;
    if (kind_ == kCareerRace) lapCount_ = entry.race->lapCount;
    StartRace(entry, kind_, lapCount_);
}

zrRaceStartNotice::zrRaceStartNotice() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

void zrRaceStartNotice::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p) return;
    p->text.clear();
    if (!c || c->FindProgress(c->selectedRaceName, p->args).race) return;
    const bool listed = std::find_if(c->listedRaces.begin(), c->listedRaces.end(), [&](const RaceDefinition* r) {
                            return r && WideEqualsNoCase(r->EffectiveName(), c->selectedRaceName);
                        }) != c->listedRaces.end();
    p->text = MenuLanguageText(listed ? kRaceNotOpenText : kPickARaceText);
}

zrAcceptChallenge::zrAcceptChallenge() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
void zrAcceptChallenge::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    c->AnswerChallenge(ArgInt(p->args, u"Accept") != 0);
}

// ---- registration ---------------------------------------------------------------------------------------------

bool ReadGhostHeader(WStringView fileName, GhostHeader* out) {
    GhostRecording ghost;
    if (!out || !ghost.LoadHeader(fileName)) return false;
    out->driverName = ghost.driverName;
    out->bestLap = ghost.bestLap;
    out->recordedTime = ghost.clock;
    return true;
}

void InitRacingMenus() {
    // The race pages show the ghost of a race from the header of its ghost file.
    SetGhostHeaderReader(&ReadGhostHeader);
    // The lobby's session, for the whole run.
    EnsureRacingSession();
    // Each is registered right after it is made, in this order.
    using Make = Entity* (*)();
    static Entity* raceStart = nullptr;
    const Make makers[] = {
        [] { return static_cast<Entity*>(new zrPlayerName); },
        [] { return static_cast<Entity*>(new zrPrevRace); },       [] { return static_cast<Entity*>(new zrNextRace); },
        [] { return static_cast<Entity*>(new zrAvailableRaces); }, [] { return static_cast<Entity*>(new zrRacePanel); },
        [] { return static_cast<Entity*>(new zrGhostRacePanel); },
        [] { return static_cast<Entity*>(new zrPrevAvailableCar); },
        [] { return static_cast<Entity*>(new zrNextAvailableCar); },
        [] { return static_cast<Entity*>(new zrAvailableCars); },
        [] { return static_cast<Entity*>(new zrPrevPlayerCar); },
        [] { return static_cast<Entity*>(new zrNextPlayerCar); },  [] { return static_cast<Entity*>(new zrPlayerCars); },
        [] { return static_cast<Entity*>(new zrBuyCar); },         [] { return static_cast<Entity*>(new zrSellCar); },
        [] { return static_cast<Entity*>(new zrRepairCar); },      [] { return static_cast<Entity*>(new zrCarSkins); },
        [] { return static_cast<Entity*>(new zrRaceText); },
        [] { return raceStart = static_cast<Entity*>(new zrRaceStart); },
        [] { return static_cast<Entity*>(new zrCarGear); },        [] { return static_cast<Entity*>(new zrCarSuspension); },
        [] { return static_cast<Entity*>(new zrCarSpeed); },       [] { return static_cast<Entity*>(new zrCarAccel0); },
        [] { return static_cast<Entity*>(new zrCarAccel1); },      [] { return static_cast<Entity*>(new zrCarAccel2); },
        [] { return static_cast<Entity*>(new zrCarGraphRender); }, [] { return static_cast<Entity*>(new zrAIList); },
        [] { return static_cast<Entity*>(new zrBuyTransmission); },
        [] { return static_cast<Entity*>(new zrBuyEngine); },      [] { return static_cast<Entity*>(new zrBuyNitro); },
        [] { return static_cast<Entity*>(new zrBuyRepair); },      [] { return static_cast<Entity*>(new zrCarUpgrade); },
        [] { return static_cast<Entity*>(new zrPlayerCash); },     [] { return static_cast<Entity*>(new zrAcceptChallenge); },
        [] { return static_cast<Entity*>(new zrAIImage); },        [] { return static_cast<Entity*>(new zrGhostLapCount); },
        [] { return static_cast<Entity*>(new zrMPFindServers); },  [] { return static_cast<Entity*>(new zrMPServers); },
        [] { return static_cast<Entity*>(new zrMPCreateServer); }, [] { return static_cast<Entity*>(new zrMPDestroyServer); },
        [] { return static_cast<Entity*>(new zrMPJoinServer); },   [] { return static_cast<Entity*>(new zrMPHostName); },
        [] { return static_cast<Entity*>(new zrMPTrack); },        [] { return static_cast<Entity*>(new zrMPMaxPlayers); },
        [] { return static_cast<Entity*>(new zrMPPlayers); },      [] { return static_cast<Entity*>(new zrMPLapCount); },
        [] { return static_cast<Entity*>(new zrMPChatWindow); },   [] { return static_cast<Entity*>(new zrMPChatField); },
        [] { return static_cast<Entity*>(new zrMPPushLinkFunc); }, [] { return static_cast<Entity*>(new zrMPPopLinkFunc); },
        [] { return static_cast<Entity*>(new zrMPServer); },       [] { return static_cast<Entity*>(new zrMPFixedTuning); },
        [] { return static_cast<Entity*>(new zrMPFixedCar); },     [] { return static_cast<Entity*>(new zrMPKick); },
        [] { return static_cast<Entity*>(new zrRacePopup); },      [] { return static_cast<Entity*>(new zrRacingUpdates); },
        [] { return static_cast<Entity*>(new zrRaceStartNotice); },
    };
    for (Make make : makers) {
        Entity* f = make();
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
    // A lobby host's start request runs through this race start.
    SetRemoteRaceStart(raceStart);
}

}  // namespace zr
