/*
 * Ties the profile page's buttons, list and name field to the profile files through one shared
 * record, G(). Picking a row, creating a profile or loading one sets the record's path; the path
 * then decides which row is highlighted and whether Delete and Load are enabled, and Delete
 * empties it. A create or load that succeeds ends the field's text input and goes on to the main
 * page, while one that fails leaves the page and the pick as they were. The base folder goes along
 * with each call on the profile files, and the name field exists once InitProfileMenus has run.
 */
#include "frontend/menus/profile_menus.h"

#include "core/base/format.h"
#include "core/base/log.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/options/menu_rows.h"
#include "frontend/profiles/profile_files.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_services.h"

namespace zr {

namespace {

struct ProfileGlobals {
    WString path;
    // Why the last Load loaded nothing (shown on the page); empty after a profile is made current.
    WString loadNotice;
    int32_t difficulty = 1;
    std::string baseFolder;
    // A borrowed pointer: nothing here deletes the field. It is null until InitProfileMenus, so
    // the code below tests it before use.
    zrProfileName* field = nullptr;
};

// The record is built at the first call, so it is ready even for a call made during static
// initialisation.
ProfileGlobals& G() {
    static ProfileGlobals g;
    return g;
}

const ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};

}  // namespace

// This is the live value: writing through it moves the highlight and changes what Delete and Load
// act on.
WString& CurrentProfilePath() {
    return G().path;
}
int32_t& ProfileDifficulty() {
    return G().difficulty;
}
void SetProfileBaseFolder(const std::string& folder) {
    G().baseFolder = folder;
}
const std::string& ProfileBaseFolder() {
    return G().baseFolder;
}
zrProfileName* ProfileNameField() {
    return G().field;
}

// ---- the list -------------------------------------------------------------------------------------------

zrProfiles::zrProfiles() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, SelectionChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

// Lists the folder anew at each message. Rows belong to positions, not to files: surplus ones are
// trimmed, missing ones added, and then all are renamed, since a deleted or added file shifts
// those after it.
void zrProfiles::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    const std::vector<ProfileEntry> files = ListProfiles(G().baseFolder);
    TrimRows(*p, files.size());
    const WString templ = p->args.Find(u"Template").GetString(u"Profile_Template.zrMenu");
    while (p->rows->size() < files.size()) {
        // An empty list has no front row to measure, so its first row gets a pitch of 0.
        const float pitch = p->rows->empty() ? 0.0f : RowHeight(p->rows->front(), 20.0f);
        // A row that cannot be appended must end the loop, as the row count would otherwise never
        // reach the file count.
        if (!AppendTemplateRow(*p, templ, WString(), WString(), pitch)) break;
    }
    // Both bounds are needed, because a failed append leaves fewer rows than files.
    for (size_t i = 0; i < files.size() && i < p->rows->size(); ++i) {
        zrGameMenuItem* row = (*p->rows)[i];
        row->SetIntName(files[i].path);
        SetRowText(row, files[i].name);
    }
}

// The picked name replaces whatever was typed in the field, and the notice of an earlier Load is
// dropped as it no longer concerns the pick.
void zrProfiles::SelectionChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuSelectionPayload>(payload, size);
    if (!p || !p->selected) return;
    G().path = p->selected->GetIntName();
    G().loadNotice.clear();
    if (G().field) G().field->SetText(RowText(p->selected));
}

void zrProfiles::Color(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p || !p->item || G().path.empty() || !WideEqualsNoCase(p->item->GetIntName(), G().path)) return;
    // Without a SelectedColor argument just the red part is taken out and the rest stays: white
    // (1, 1, 1, 1) becomes (0, 1, 1, 1).
    const TextValue& c = p->args.Find(u"SelectedColor");
    if (c.IsPresent())
        ParseColour(c.GetText(), &p->colour);
    else
        p->colour.r = 0.0f;
}

// ---- create, delete, load -------------------------------------------------------------------------------

zrCreateProfile::zrCreateProfile() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Create);
}

namespace {

// Makes the profile of the name field's name and goes to the main page (Create, or Return in the
// field). A profile that could not be made keeps its name in the field, for another try.
void CreateProfileOfField() {
    zrProfileName* field = G().field;
    if (!field || field->GetText().empty()) return;
    const WString typed = field->GetText();
    CareerData* career = CreateProfile(typed, G().difficulty, G().baseFolder);
    if (!career) return;
    // Typing on the next page is not the name's.
    if (GameMenu* menu = GetCurrentMenu()) field->EndInput(&menu->GetOpenItems());
    field->SetText(WString());
    field->SetCursor(0);
    // The new profile becomes the pick, so the list highlights it and Delete and Load act on it
    // when the player comes back.
    G().path = career->ProfilePath();
    G().loadNotice.clear();
    ShowMenuPage(u"Main.zrMenu");
}

}  // namespace

void zrCreateProfile::Create(void*, int32_t) {
    CreateProfileOfField();
}

zrDeleteProfile::zrDeleteProfile() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Delete);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

// Works on the picked path, not on the typed name. The name that the pick copied into the field
// stays there, so Load remains enabled afterwards and would look that name up.
void zrDeleteProfile::Delete(void*, int32_t) {
    if (G().path.empty()) return;
    DeleteProfile(G().path, G().baseFolder);
    G().path.clear();
}

// Can only switch the button off; with a path picked the payload keeps the value it came with.
void zrDeleteProfile::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && G().path.empty()) p->enabled = false;
}

void zrDeleteProfile::Color(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuColorPayload>(payload, size); p && G().path.empty()) p->colour = kGrey;
}

zrLoadProfile::zrLoadProfile() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Load);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

namespace {

// This text is formatted with the typed name.
constexpr int32_t kNoProfileNamedText = 61;

// Load has something to load: a profile picked in the list, or a name in the field.
bool LoadHasAName() {
    // The name is trimmed just as Load trims it, so a field of blanks does not enable a button
    // that would do nothing. Keep the two tests in step.
    return !G().path.empty() || (G().field && !WideTrim(G().field->GetText()).empty());
}

}  // namespace

// A pick wins over the field, even when the name in the field was edited after picking.
void zrLoadProfile::Load(void*, int32_t) {
    // The profile picked in the list; without one, the listed profile of the typed name.
    WString path = G().path;
    if (path.empty() && G().field) {
        const WString typed = WideTrim(G().field->GetText());
        if (typed.empty()) return;
        path = FindProfileNamed(typed, G().baseFolder);
        if (path.empty()) {
            LogMessage("Profiles: no profile is named ^1%s^7; nothing is loaded", typed);
            G().loadNotice = FormatChecked(MenuLanguageText(kNoProfileNamedText), typed);
            return;
        }
    }
    // The path is still empty here when nothing is picked and there is no field. The shared path
    // is set after LoadProfile succeeds, so a failed load keeps the earlier pick.
    if (path.empty() || !LoadProfile(path, G().baseFolder)) return;
    G().path = path;
    G().loadNotice.clear();
    if (zrProfileName* field = G().field)
        if (GameMenu* menu = GetCurrentMenu()) field->EndInput(&menu->GetOpenItems());
    ShowMenuPage(u"Main.zrMenu");
}

void zrLoadProfile::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && !LoadHasAName()) p->enabled = false;
}

void zrLoadProfile::Color(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuColorPayload>(payload, size); p && !LoadHasAName()) p->colour = kGrey;
}

// ---- what went wrong -------------------------------------------------------------------------------------

namespace {
constexpr int32_t kProfileNotWrittenText = 59;
constexpr int32_t kProfileDamagedText = 60;
}  // namespace

zrProfileNotice::zrProfileNotice() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, GetText);
}

// A failed save hides the load notice without clearing it; the notice shows again once a save
// succeeds, unless a pick, create or load has emptied it by then.
void zrProfileNotice::GetText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p) return;
    switch (LastProfileSave()) {
        case ProfileSaveOutcome::kSaved:
            p->text = G().loadNotice;
            break;
        case ProfileSaveOutcome::kNotWritten:
            p->text = MenuLanguageText(kProfileNotWrittenText);
            break;
        case ProfileSaveOutcome::kKeptDamaged:
            p->text = MenuLanguageText(kProfileDamagedText);
            break;
    }
}

// ---- name and difficulty ----------------------------------------------------------------------------------

zrProfileName::zrProfileName() {
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrProfileName::OnTextChanged(void*, int32_t) {
    CreateProfileOfField();
}

zrDifficulty::zrDifficulty() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Choose);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Color);
}

// Choose stores the same Val argument that Color compares, so the highlighted button is the one
// last chosen. Before any click the button with Val 1 is highlighted, as the difficulty starts at
// 1.
void zrDifficulty::Choose(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuItemListPayload>(payload, size)) G().difficulty = p->args.Find(u"Val").GetInt(0);
}

void zrDifficulty::Color(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p || p->args.Find(u"Val").GetInt(0) != G().difficulty) return;
    ParseColour(p->args.Find(u"SelectedColor").GetText(), &p->colour);
}

// Meant to run once: a second call would make and register another set of functions and point the
// shared record at the new field.
void InitProfileMenus() {
    auto* field = new zrProfileName;
    Entity* functions[] = {new zrProfiles, new zrCreateProfile, new zrDeleteProfile, new zrLoadProfile, field,
                           new zrDifficulty, new zrProfileNotice};
    for (Entity* f : functions) {
        AdoptMenuFunction(f);
        MenuFunctionRegistry::Add(f);
    }
    field->SetText(DefaultProfileName());
    field->minChars = 3;
    field->maxChars = 32;
    field->maxSize = 110.0f;
    // Set last, so the other functions find either no field or one that has its text and limits.
    G().field = field;
}

}  // namespace zr
