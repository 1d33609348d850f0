// The online screens' set-up, the login, status and account texts, the status and chat windows.
#include "frontend/online/qls_menus.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/engine.h"
#include "frontend/online/garage_render.h"
#include "frontend/online/qls_update.h"
#include "frontend/options/menu_rows.h"
#include "frontend/results/post_game.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_item.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/scroll_bar.h"
#include "net/online/qls_client.h"
#include "net/online/qls_profile.h"
#include "net/online/qls_state.h"

namespace zr {

namespace {

// Makes the online pages' function objects and answers the messages the menus send them.
// InitQlsMenus creates and registers the objects, and this record remembers the five that other
// code has to reach; it does not own them, so ForgetQlsMenus must clear it when the menus go. Most
// handlers check their payload and then read GetQlsState at that moment instead of holding on to
// parts of it, since a logout rebuilds the state. The status window is the exception: it keeps
// wrapped copies of the lines and has to notice when they no longer match.
struct Kept {
    zrLoginName* loginName = nullptr;
    zrLoginPass* loginPass = nullptr;
    zrQLSRace* race = nullptr;
    zrQLSEnterRoom* enterRoom = nullptr;
    zrQLSChatField* chatField = nullptr;
};

Kept& K() {
    static Kept kept;
    return kept;
}

constexpr ColorF kGrey{0.5f, 0.5f, 0.5f, 1.0f};
// The alpha of 0 is what hides the text; the white has no effect.
constexpr ColorF kHidden{1.0f, 1.0f, 1.0f, 0.0f};

// Several objects share the class QlsValueText, so its class name could not tell them apart and
// each is registered under a name of its own.
void AddNamedText(const char16_t* name, std::function<WString()> value) {
    auto* f = new QlsValueText(std::move(value));
    AdoptMenuFunction(f);
    MenuFunctionRegistry::AddNamed(f, name);
}

// Three numbers of "zrEngine_[Build_a.b.c]" (ignoring case); false for any other text.
bool ParseVersion(WStringView text, int64_t out[3]) {
    static constexpr WStringView kPrefix = u"zrEngine_[Build_";
    // The shortest tail is "0.0.0]", 6 characters, so a text that passes is long enough for the
    // cuts below.
    if (text.size() < kPrefix.size() + 6 || !WideStartsWithNoCase(text, kPrefix) || text.back() != u']') return false;
    WStringView rest = text.substr(kPrefix.size(), text.size() - kPrefix.size() - 1);
    for (int i = 0; i < 3; ++i) {
        const size_t dot = i < 2 ? rest.find(u'.') : rest.size();
        // Refuses an empty number and one of more than 9 digits; the largest accepted, 999999999,
        // is far from overflowing the 64-bit sum.
        if (dot == WStringView::npos || dot == 0 || dot > 9) return false;
        int64_t v = 0;
        for (size_t k = 0; k < dot; ++k) {
            if (rest[k] < u'0' || rest[k] > u'9') return false;
            v = v * 10 + (rest[k] - u'0');
        }
        // Numbers are stored as they are read, so after a false result the array may be partly
        // filled and must not be used.
        out[i] = v;
        rest = i < 2 ? rest.substr(dot + 1) : WStringView();
    }
    return true;
}

}  // namespace

// ---- set-up ----------------------------------------------------------------------------------------

zrLoginName* QlsLoginNameField() {
    return K().loginName;
}
zrLoginPass* QlsLoginPassField() {
    return K().loginPass;
}
zrQLSRace* QlsRaceObject() {
    return K().race;
}
zrQLSEnterRoom* QlsEnterRoomObject() {
    return K().enterRoom;
}
zrQLSChatField* QlsChatField() {
    return K().chatField;
}

// Does nothing unless the field is being typed in, so the page-open hook can call it at every page
// switch.
void EndChatFieldInput() {
    zrQLSChatField* field = K().chatField;
    if (!field || !field->IsFocused()) return;
    GameMenu* menu = GetCurrentMenu();
    field->EndInput(menu ? &menu->GetOpenItems() : nullptr);
}

void LoadQlsLoginFields() {
    // Runs after the fields are made; a field that does not exist yet is skipped, not filled
    // later. Whatever was typed is replaced.
    if (K().loginName) K().loginName->SetText(ConfigStore().Find(u"QLS_LOGIN").GetText());
    if (K().loginPass) K().loginPass->SetText(ConfigStore().Find(u"QLS_PASS").GetText());
}

void ForgetQlsMenus() {
    // A running update download ends (cancelled: its folder is removed) before the menus go.
    StopQlsUpdate();
    // Empties all five pointers at once, so the accessors answer null and the hooks do nothing
    // instead of reaching objects the GUI deletes.
    K() = Kept();
    // Takes back the callback InitQlsMenus installed, so that results pages no longer ask the
    // online menus for a page.
    SetPostGameReturnPage(nullptr);
}

// The hooks capture nothing and look the objects up when called, so they stay valid across
// ForgetQlsMenus and a new InitQlsMenus.
QlsScreenHooks QlsMenuScreenHooks() {
    QlsScreenHooks hooks;
    hooks.beforePageOpen = [](const TextNode&) { EndChatFieldInput(); };
    hooks.joinGame = [] {
        // Only raises the flag; the race itself starts from zrQLSRace's own update, not inside the
        // client's call.
        if (zrQLSRace* race = K().race) race->Arm();
    };
    hooks.profileLoaded = [] { UpdateQlsGaragePreview(); };
    return hooks;
}

void InitQlsMenus() {
    // 1. The garage's preview (the career's pages share it).
    InitQlsGarage();
    MakeMenuFunction<zrQLSPlayerCar>();
    MakeMenuFunction<zrQLSCarSkins>();
    // 2. The account's texts, read at every request through the state (a logout rebuilds it).
    AddNamedText(u"zrQLSProfileName", [] { return GetQlsState().account.name; });
    AddNamedText(u"zrQLSProfileTrainingMoney",
                 [] { return FormatString("%d", GetQlsState().account.trainingMoney); });
    AddNamedText(u"zrQLSProfileRealMoney", [] { return FormatString("%d", GetQlsState().account.realMoney); });
    // 3. One object per class, in this order; the kept ones remembered.
    MakeMenuFunction<zrQLSPushLink>();
    MakeMenuFunction<zrQLSUpdates>();
    MakeMenuFunction<zrQLSCancelUpdate>();
    MakeMenuFunction<zrQLSStatus>();
    // A reference to the shared record, so each assignment below is at once visible through the
    // accessors. Both login fields must be set before LoadQlsLoginFields runs further down.
    Kept& k = K();
    k.loginName = MakeMenuFunction<zrLoginName>();
    k.loginPass = MakeMenuFunction<zrLoginPass>();
    MakeMenuFunction<zrQLSLogin>();
    MakeMenuFunction<zrQLSCancelLogin>();
    MakeMenuFunction<zrQLSLogout>();
    MakeMenuFunction<zrQLSMessages>();
    MakeMenuFunction<zrSPFreeRide>();
    MakeMenuFunction<zrSPGhostRide>();
    MakeMenuFunction<zrMPTraining>();
    MakeMenuFunction<zrMPRacing>();
    MakeMenuFunction<zrQLSSelectedRace>();
    MakeMenuFunction<zrQLSTrackName>();
    MakeMenuFunction<zrQLSTrackImage>();
    MakeMenuFunction<zrQLSTrackLongName>();
    MakeMenuFunction<zrQLSTrackDescription>();
    MakeMenuFunction<zrQLSPlayerCount>();
    k.race = MakeMenuFunction<zrQLSRace>();
    k.enterRoom = MakeMenuFunction<zrQLSEnterRoom>();
    MakeMenuFunction<zrQLSLeaveRoom>();
    MakeMenuFunction<zrQLSRoomSignIn>();
    MakeMenuFunction<zrQLSRoomReady>();
    k.chatField = MakeMenuFunction<zrQLSChatField>();
    MakeMenuFunction<zrQLSChatWindow>();
    MakeMenuFunction<zrQLSPlayerList>();
    MakeMenuFunction<zrQLSProfileCar>();
    MakeMenuFunction<zrQLSCarSpeed>();
    MakeMenuFunction<zrQLSCarAccel0>();
    MakeMenuFunction<zrQLSCarAccel1>();
    MakeMenuFunction<zrQLSCarAccel2>();
    MakeMenuFunction<zrQLSCarGear>();
    MakeMenuFunction<zrQLSCarSuspension>();
    MakeMenuFunction<zrQLSCarAutoGear>();
    MakeMenuFunction<zrQLSLoadProfile>();
    MakeMenuFunction<zrQLSSaveProfile>();
    MakeMenuFunction<zrQLSAbortGame>();
    MakeMenuFunction<zrQLSRestartGame>();
    MakeMenuFunction<zrQLSRevenge>();
    MakeMenuFunction<zrQLSRoomCountdown>();
    MakeMenuFunction<zrQLSRoomInfo>();
    MakeMenuFunction<zrQLSRaceResults>();
    MakeMenuFunction<zrQLSRefreshRooms>();
    MakeMenuFunction<zrQLSSetPlayers>();
    // 4. The login fields; the password only in memory.
    LoadQlsLoginFields();
    // A game of an online room goes back to its kind's page after its results.
    SetPostGameReturnPage([](zrGameContext* game) {
        // A kind without a page gives null here, which is answered as an empty text.
        const char16_t* page = GroupLinkTable(QlsGameKind(game));
        return page ? WString(page) : WString();
    });
    // 5. The online state afresh.
    InitQlsState(true);
}

// ---- versions --------------------------------------------------------------------------------------

WString QlsProgramVersion() {
    // Must keep the form ParseVersion reads; otherwise CompareQlsVersions falls back to comparing
    // text.
    return FormatString("zrEngine_[Build_%s]", zrEngine::VersionNumbers());
}

int32_t CompareQlsVersions(WStringView a, WStringView b) {
    int64_t va[3], vb[3];
    // Compared as numbers, Build_1.10.0 is newer than Build_1.9.0; as text it would come first,
    // since "1" sorts before "9". Both texts must parse for this, and the first differing number
    // decides.
    if (ParseVersion(a, va) && ParseVersion(b, vb)) {
        for (int i = 0; i < 3; ++i)
            if (va[i] != vb[i]) return va[i] < vb[i] ? -1 : 1;
        return 0;
    }
    // Reached when either text has another form. The result is brought to -1, 0 or 1, like that of
    // the number comparison.
    const int c = CompareNoCase(a, b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool QlsVersionIsValid() {
    const WString valid = GetQlsState().updateList.Find(u"Valid_Version").GetText();
    if (valid.empty()) return true;
    // With Valid_Version at 1.2.0 a program at 1.3.0 compares as -1 and is valid; with 1.4.0 it
    // compares as 1 and is not.
    return CompareQlsVersions(valid, QlsProgramVersion()) <= 0;
}

// ---- the push link and the status ---------------------------------------------------------------------

zrQLSPushLink::zrQLSPushLink() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
}

void zrQLSPushLink::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p || !p->list) return;
    // Counts a login still under way (-1) as well as a finished one (1).
    const bool in = GetQlsState().loginState != 0;
    TextNode link = p->args;
    // The chosen target is put under "Link", so the same call below serves both cases.
    link.Set(u"Link", p->args.Find(in ? u"LoggedInLink" : u"Link").GetText());
    SwitchToMenuLink(link, p->list);
}

zrQLSStatus::zrQLSStatus() {
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, Enabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, Colour);
}

void zrQLSStatus::Enabled(void* payload, int32_t size) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size))
        p->enabled = GetQlsState().initialised != 0 && QlsVersionIsValid();
}

void zrQLSStatus::Colour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p) return;
    // The version check comes first, so an outdated program hides the item even while the service
    // is not initialised. When neither case applies, the colour stays as it came in the payload.
    if (!QlsVersionIsValid())
        p->colour = kHidden;
    else if (GetQlsState().initialised == 0)
        p->colour = kGrey;
}

// ---- login -----------------------------------------------------------------------------------------------

zrLoginName::zrLoginName() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrLoginName::ClipText(void* payload, int32_t size) {
    // An empty field without focus leaves the payload's text as it came.
    if (IsFocused() || !GetText().empty()) zrTextField::ClipText(payload, size);
}

zrLoginPass::zrLoginPass() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrLoginPass::ClipText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    if (!p || (!IsFocused() && GetText().empty())) return;
    // The base class answers first and its text is then overwritten, so the assignment below must
    // stay after this call with no return between them.
    zrTextField::ClipText(payload, size);
    // Never the password itself: a star per character, and the blinking caret while typed in.
    p->text.assign(GetText().size(), u'*');
    // The sine is positive for half of each cycle, which makes the caret blink: three typed
    // characters show as "***_" and "***" in turn.
    if (IsFocused() && std::sin(GetBlinkTime()) > 0.0f) p->text += u'_';
}

zrQLSLogin::zrQLSLogin() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSLogin::Clicked(void*, int32_t) {
    // Both texts are read at the click, so the login uses what the fields hold now and not what
    // the configuration gave at start.
    if (!K().loginName || !K().loginPass) return;
    QlsLogin(K().loginName->GetText(), K().loginPass->GetText());
}

zrQLSCancelLogin::zrQLSCancelLogin() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSCancelLogin::Clicked(void*, int32_t) {
    QlsState& s = GetQlsState();
    // Only a login under way (-1) can be cancelled. A click in state 0 adds no status line, and
    // one in state 1 does not end the session, which is left to QlsLogout.
    if (s.loginState != -1) return;
    AddQlsStatusLine(QlsText(3506));
    s.loginState = 0;
}

zrQLSLogout::zrQLSLogout() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, Clicked);
}

void zrQLSLogout::Clicked(void*, int32_t) {
    if (GetQlsState().loginState == 1) QlsLogout();
}

QlsValueText::QlsValueText(std::function<WString()> value) : value_(std::move(value)) {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnText);
}

void QlsValueText::OnText(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextPayload>(payload, size);
    // The getter runs at every request, so the text follows the state. An empty std::function
    // would throw when called, hence the check.
    if (p && value_) p->text = value_();
}

// ---- status lines -----------------------------------------------------------------------------------------

std::vector<WString> WrapQlsLine(WStringView text, float clipWidth, const std::function<float(WStringView)>& width) {
    std::vector<WString> out;
    WStringView rest = text;
    while (!rest.empty()) {
        // The longest run of whole words that fits; a first word too wide stands alone.
        size_t cut = WStringView::npos;  // the blank the line ends at
        size_t from = 0;
        for (;;) {
            const size_t blank = rest.find(u' ', from);
            const WStringView piece = rest.substr(0, blank == WStringView::npos ? rest.size() : blank);
            // Measures the whole line so far and not the new word alone, so the blanks between
            // words count too.
            if (width(piece) > clipWidth) break;
            if (blank == WStringView::npos) {
                cut = rest.size();
                break;
            }
            // Remembers the last blank that still fits, then tries one more word.
            cut = blank;
            from = blank + 1;
        }
        // Even the first word is too wide: it stands alone (the rest is wrapped on, not lost past
        // the window's edge).
        if (cut == WStringView::npos) cut = std::min(rest.find(u' '), rest.size());
        // The rest is the last line. This also covers a single word that is too wide: find answers
        // npos, the largest size_t, and the minimum turns it into the length of the rest.
        if (cut == rest.size()) {
            out.emplace_back(rest);
            break;
        }
        out.emplace_back(rest.substr(0, cut));
        // Drops the blank the line was broken at. At least that one character goes in each pass,
        // so the loop ends even when the rest starts with a blank and cut is 0.
        rest = rest.substr(cut + 1);
    }
    return out;
}

zrQLSMessages::zrQLSMessages() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrQLSMessages::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    const std::vector<WString>& status = GetQlsState().statusLines;
    // The state keeps the newest lines: a first line other than the one wrapped first means lines
    // went (or the state was rebuilt); the wrapped lines start again from the oldest kept.
    if (wrapped_ > status.size() || (wrapped_ > 0 && status.front() != firstWrapped_)) {
        // Both are reset together: lines_ must hold exactly the wrapped form of the first wrapped_
        // status lines.
        lines_.clear();
        wrapped_ = 0;
    }
    // Measuring text is needed only for new lines; an update without any goes straight to the
    // rows.
    if (wrapped_ < status.size()) {
        Font* font = GetFont(p->args.Find(u"Font").GetText());
        const WString clip = p->args.Find(u"ClipSize").GetText();
        // Without a "ClipSize" the width is so large that lines are in practice not wrapped.
        const float clipWidth = clip.empty() ? 100000.0f : TextValue::ToFloat(clip);
        auto width = [font](WStringView piece) {
            // Without a font each character counts as 8 units, so wrapping still works: 10
            // characters measure 80.
            return font ? font->GetTextWidth(piece) : 8.0f * static_cast<float>(piece.size());
        };
        // Continues after the lines already wrapped. One status line may give several entries,
        // each carrying that line's number counted from 1.
        for (; wrapped_ < status.size(); ++wrapped_)
            for (WString& line : WrapQlsLine(status[wrapped_], clipWidth, width))
                lines_.push_back({std::move(line), wrapped_ + 1});
        // Kept as a copy for the next update, which compares it with the first line to see whether
        // the list has moved on.
        firstWrapped_ = status.empty() ? WString() : status.front();
    }
    const size_t before = p->rows->size();
    const size_t added = FitTemplateRows(*p, p->args.Find(u"Template").GetText(), lines_.size(), 20.0f);
    // Writes every row again and not just the added ones, since a fresh wrapping can put another
    // line at the same place.
    for (size_t i = 0; i < p->rows->size() && i < lines_.size(); ++i) SetRowText((*p->rows)[i], lines_[i].text);
    // Scrolls only when the number of rows changed, so a player reading older lines is not pulled
    // to the end at every update.
    if (added > 0 || p->rows->size() != before) ScrollRowsToEnd(*p);
}

// ---- chat --------------------------------------------------------------------------------------------------

zrQLSChatWindow::zrQLSChatWindow() {
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, UpdateItems);
}

void zrQLSChatWindow::UpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    // Chat lines are shown one per row without wrapping, so unlike the status window nothing is
    // kept between updates.
    const std::vector<WString>& lines = GetQlsState().chatLines;
    const size_t before = p->rows->size();
    const size_t added = FitTemplateRows(*p, u"MP_ChatLineTemplate.zrMenu", lines.size(), 20.0f);
    // The oldest lines go once 200 are kept: every row shows the line at its place.
    for (size_t i = 0; i < p->rows->size() && i < lines.size(); ++i) SetRowText((*p->rows)[i], lines[i]);
    if (added > 0 || p->rows->size() != before) ScrollRowsToEnd(*p);
}

zrQLSChatField::zrQLSChatField() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrQLSChatField::OnTextChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextChangedPayload>(payload, size);
    // The trimmed text is taken before the field is cleared below, or there would be nothing left
    // to send. Without a payload the field's own text is used.
    const WString text = WideTrim(p ? WStringView(p->text) : WStringView(GetText()));
    SetText(WString());
    // The old cursor position would lie past the end of the now empty text.
    SetCursor(0);
    // An entry of blanks alone still clears the field but is not sent.
    if (!text.empty()) SendQlsChatText(text);
}

}  // namespace zr
