/*
 * Runs the race pages from the current career: the normal, ghost and multiplayer lists, the panel,
 * texts and opponents of the race shown, and the messages around starting one. Filling a list
 * writes the career's listed races and their states, which the Next button and the start notice
 * read later, so both depend on the list having been filled. The scroll buttons set a target that
 * the list's Update moves towards. Picking a row stores the race's name and refreshes its ghost,
 * and the panel and texts follow from that name unless a pending challenge takes its place.
 */
#include "frontend/menus/race_page_menus.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/base/format.h"
#include "frontend/career/career_data.h"
#include "frontend/career/race_participants.h"
#include "frontend/menus/career_menu_support.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/options/menu_rows.h"
#include "game/race/race_standings.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/button.h"
#include "devices/video/texture.h"

namespace zr {

using namespace career_menu;

namespace {

// What a page's Start says when it cannot start the picked race.
constexpr int32_t kPickARaceText = 28;
constexpr int32_t kRaceNotOpenText = 29;

// The kind of list filled last, kept for the run and outside the career. Entering the ghost or the
// multiplayer list from another kind puts the scroll back to 0; returning to the normal list keeps
// it.
enum class RaceListKind { Normal, Multiplayer, Ghost };
RaceListKind& PreviousRaceList() {
    static RaceListKind kind = RaceListKind::Normal;
    return kind;
}

// The shown race: the pending challenge's while one is pending, else the selected race.
const RaceDefinition& ShownRace(CareerData& career) {
    // The result is dereferenced at once, so the name has to be one for which FindRace returns a
    // race.
    return *career.FindRace(career.pendingChallenge.empty() ? career.selectedRaceName : career.pendingChallenge);
}

}  // namespace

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
    // The scroll at which the end of the list is reached. With Amount 200, 6 listed races and
    // Limit 800 it is 1200 - 800 = 400, so the button works at 0 and 200 and is off at 400.
    // Without a career the count is 0 and the test below disables the button.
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
    // A row that is neither the picked race nor active keeps the colour it came with.
    if (!WideEqualsNoCase(p->item->GetIntName(), c->selectedRaceName) && !p->active) return;
    // The same lookup, with the page's arguments, decides in zrRaceStartNotice whether a notice is
    // shown, so Color0 marks a race for which that notice appears.
    const bool listed = c->FindProgress(p->item->GetIntName(), p->args).race != nullptr;
    ParseColour(p->args.Find(listed ? u"Color1" : u"Color0").GetText(), &p->colour);
}

void zrAvailableRaces::Update(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !p->item || !c) return;
    // A requested refresh brings the selected row into view once. The flag is cleared when the row
    // is found, so a request made before the list holds that race stays pending.
    if (c->raceListRefresh) {
        std::vector<zrGameMenuItem*> rows;
        p->item->GetChildren(rows, false);
        const float visible = p->item->GetRect().Width();
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!WideEqualsNoCase(rows[i]->GetIntName(), c->selectedRaceName)) continue;
            const float width = rows[i]->GetRect().Width();
            c->raceListRefresh = false;
            // d is the scroll that puts the row at the left edge and g the one that puts it at the
            // right edge, taking all rows as equally wide. The target moves no further than
            // needed: with width 200, a view of 500 and row 4, d is 800 and g is 500, so a scroll
            // of 0 becomes 500, 900 becomes 800 and 600 stays.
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
    // The two lists run in parallel and must be filled in step. State 0 is an available race
    // without a win, 1 a won race or any multiplayer race, and 2 a race that is not among the
    // available ones.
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
        // Races not yet available follow the available ones. The list keeps their addresses, so it
        // must be filled again if the elements of the career's races move.
        for (const RaceDefinition& r : c->races) {
            if (r.hidden || (ghost && !r.ghost)) continue;
            // Races are compared by address, not by name, so the available entries must point into
            // the career's own races or a race would be listed twice.
            if (std::find(c->listedRaces.begin(), c->listedRaces.end(), &r) != c->listedRaces.end()) continue;
            c->listedRaces.push_back(&r);
            c->listStates.push_back(2);
        }
        if (ghost && PreviousRaceList() != RaceListKind::Ghost) c->raceListScroll = 0;
        PreviousRaceList() = ghost ? RaceListKind::Ghost : RaceListKind::Normal;
        // The ghost races' page opens on a race it can start: the career's pick may be a race
        // without ghosts, which this page neither lists nor starts.
        if (ghost && !c->FindGhostRace(c->selectedRaceName).race) {
            // Takes the first listed race that has a ghost entry; if there is none, the pick stays
            // as it is.
            for (const RaceDefinition* r : c->listedRaces)
                if (c->FindGhostRace(r->EffectiveName()).race) {
                    c->selectedRaceName = r->EffectiveName();
                    // The pick changes here without passing through SelectionChanged, so the ghost
                    // refresh done there is repeated.
                    c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
                    break;
                }
        }
    }
    EnsureRows(*p, c->listedRaces.size(), p->args.Find(u"Template").GetText());
    // Rows are reused from one list to the next, so each one is renamed and redrawn. Both bounds
    // are checked, as the number of rows may differ from the number of races.
    for (size_t i = 0; i < p->rows->size() && i < c->listedRaces.size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        const RaceDefinition* r = c->listedRaces[i];
        // The multiplayer branch adds its entries without testing for null, so that case is passed
        // over here.
        if (!r) continue;
        // This name is what SelectionChanged stores as the selected race and what GetColor and
        // Update compare with.
        row->SetIntName(r->EffectiveName());
        // The template's sub-items are addressed by position: three texts at 0 to 2, then two
        // marks at 3 and 4. State 1 turns on the first mark, state 2 the second and state 0
        // neither, so changing the order in the template needs a change here.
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
    // zrRaceText takes the ghost's name and times from this same entry, so they are brought up to
    // date along with the pick.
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
    // The ghost page leaves its list as it is for this race, while the normal page goes on and
    // loads a panel.
    if (ghost && WideEqualsNoCase(race.name, u"Invalid")) return;
    if (!race.unlockCars.empty()) {
        const CarDefinition* car = c->FindCar(race.unlockCars.front());
        // The preview is changed only for a different model, so repeated updates do not ask for
        // the same car again.
        if (car && !WideEqualsNoCase(GaragePreview().model, FirstType(car))) PreviewCarDefinition(car, 0, 0);
    }
    if (!p->rows->empty() && WideEqualsNoCase(p->rows->front()->GetIntName(), c->selectedRaceName)) return;
    // The old panel goes before the new one is loaded. If loading fails the list stays empty, and
    // the next update tries again because there is no row to keep.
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

// Defined here, where Texture is a complete type, because textures_ holds unique pointers to it.
zrAIImage::~zrAIImage() = default;

void zrAIImage::GetImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const RaceDefinition& race = ShownRace(*c);
    const int32_t index = ArgInt(p->args, u"Index");
    // Index counts from 0. A page may have more image slots than the race has opponents; the
    // surplus slots keep the texture they came with.
    if (index < 0 || index >= static_cast<int32_t>(race.opponents.size())) return;
    const WString& file = race.opponents[static_cast<size_t>(index)].image;
    if (file.empty()) return;
    // Each image file is loaded at its first use and kept under its name. An empty slot after a
    // failed load is tried again at the next request. The payload gets a borrowed pointer, so the
    // texture must stay in textures_ while the page draws it.
    std::unique_ptr<Texture>& texture = textures_[file];
    if (!texture) texture = LoadMenuTexture(file);
    p->texture = texture.get();
}

zrGhostLapCount::zrGhostLapCount() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrGhostLapCount::SelectionChanged(void* payload, int32_t size) {
    // The base class goes first so that the refresh below works with the newly chosen lap count,
    // not the previous one.
    zrConfigFunc::SelectionChanged(payload, size);
    // The lap count is part of the ghost file's name.
    if (CareerData* c = CurrentCareer()) c->FindAvailableRace(c->selectedRaceName).RefreshGhost();
}

// The rows are made once: a list that already has rows is left alone, even if MaxLapCount differs.
// A MaxLapCount of 3 gives the rows 1, 2 and 3, and without the argument there are 10.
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

// Counts and times are worked into the text the page supplies, which serves as format or label.
// LoseCount is starts less wins, so 5 starts with 2 wins show 3, and a race that was started but
// not won counts as lost.
void zrRaceText::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    const RaceDefinition& race = ShownRace(*c);
    const RaceProgress& entry = c->FindAvailableRace(c->selectedRaceName);
    if (race.name.empty()) return;
    // The tests below run in order and the first non-zero argument decides the text; if none is
    // set, the race's won or further text is shown.
    auto on = [&](const char16_t* key) { return ArgInt(p->args, key) != 0; };
    // A time follows its label ("Best time: "), which stays alone while there is no time.
    auto time = [&](float t) {
        if (t != 0.0f) p->text = LabelledRaceTime(p->text, t);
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
        p->text = FormatChecked(p->text, Truncate(RacePay(race, entry.wins, PromisedWin())));
    else if (on(u"WinCount"))
        p->text = FormatChecked(p->text, entry.wins);
    else if (on(u"LoseCount"))
        p->text = FormatChecked(p->text, entry.starts - entry.wins);
    else if (on(u"TrackTime"))
        time(entry.bestTotalTime);
    else if (on(u"LapTime"))
        time(entry.bestLapTime);
    else if (on(u"GhostName")) {
        // Before a ghost is recorded the page may say how one is made; a ghost recorded without a
        // driver's name is the player's own lap.
        const bool recorded = entry.ghostTotalTime > 0.0f || entry.ghostLapTime > 0.0f;
        if (!entry.ghostName.empty())
            p->text = entry.ghostName;
        else if (recorded)
            p->text = text(kOwnGhostNameText);
        else
            p->text = on(u"NoGhostKey") ? text(ArgInt(p->args, u"NoGhostKey")) : WString();
    }
    else if (on(u"GhostTrackTime"))
        time(entry.ghostTotalTime);
    else if (on(u"GhostLapTime"))
        time(entry.ghostLapTime);
    else {
        // What a race's text says of a win to come ("Win to open the Circuit.") gives way to what
        // the win did once the race is won.
        const bool won = c->FindAvailableRace(race.name).wins > 0;
        // The wins are looked up under the shown race's own name, because entry belongs to the
        // selected race and a pending challenge may show another. A won race whose wonText is 0
        // keeps its further text.
        p->text = text(won && race.wonText != 0 ? race.wonText : race.furtherText);
    }
}

zrAIList::zrAIList() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

// Lists the opponents of the selected race; unlike the panel, it does not switch to a pending
// challenge.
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
        // Without this exit a template that cannot be loaded would keep the loop going for ever.
        if (!row) break;
        // A new row comes in at the template's own position and moves down by its height for each
        // row already there: with a height of 20 the third row moves by 40. A row that is not a
        // zrButton is not moved.
        if (auto* b = dynamic_cast<zrButton*>(row))
            b->SetPos(Vector2(b->GetPos().x, b->GetPos().y + row->GetRect().Height() * static_cast<float>(p->rows->size())));
        p->rows->push_back(row);
    }
    // Kept rows may still carry the names of another race's opponents, so all of them are written
    // again.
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
    // The lookup takes the page's arguments, so the popup opens for a race this page has progress
    // for; for others the click does nothing.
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
    // Alpha 0 makes the button invisible; while an update is required the colour is left alone.
    if (p && !RacingUpdate().required) p->colour = ColorF{1.0f, 1.0f, 1.0f, 0.0f};
}
void zrRacingUpdates::Clicked(void*, int32_t) {
    // An update may be required without an address having been given, and then a click does
    // nothing.
    if (RacingUpdate().required && !RacingUpdate().url.empty()) OpenWebLink(RacingUpdate().url);
}

zrRaceStartNotice::zrRaceStartNotice() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

// The text is emptied first, so a notice from an earlier pick disappears once the race can be
// started or no career is current. Otherwise a picked race that is in the list is reported as not
// open, and a pick that is not in it asks the player to choose one.
void zrRaceStartNotice::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p) return;
    p->text.clear();
    if (!c || c->FindProgress(c->selectedRaceName, p->args).race) return;
    // The entries are tested for null because the multiplayer list can hold such ones.
    const bool listed = std::find_if(c->listedRaces.begin(), c->listedRaces.end(), [&](const RaceDefinition* r) {
                            return r && WideEqualsNoCase(r->EffectiveName(), c->selectedRaceName);
                        }) != c->listedRaces.end();
    p->text = MenuLanguageText(listed ? kRaceNotOpenText : kPickARaceText);
}

zrAcceptChallenge::zrAcceptChallenge() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}
// One function serves both answers: a button with a non-zero Accept takes the challenge, and one
// with 0 turns it down.
void zrAcceptChallenge::Clicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    CareerData* c = CurrentCareer();
    if (!p || !c) return;
    c->AnswerChallenge(ArgInt(p->args, u"Accept") != 0);
}

}  // namespace zr
