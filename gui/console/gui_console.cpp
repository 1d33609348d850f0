/*
 * Shows the log as a page that slides in and runs the lines typed into it. Log text arrives
 * through zrConsoleLines::Write, is copied out under a mutex so that Write is not held up by
 * wrapping, and becomes text button rows when the page's list asks for its items. Entered text
 * goes through zrConsoleInput, which logs it and queues it for the engine. zrGUIConsole owns both
 * objects and registers them before it builds the page.
 */
#include "gui/console/gui_console.h"

#include <algorithm>

#include "core/base/secrets.h"
#include "core/engine/process/engine_access.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/multi_list.h"
#include "gui/widgets/text_button.h"

namespace zr {

// ---- the lines ---------------------------------------------------------------------------------------

zrConsoleLines::zrConsoleLines() {
    name_ = u"zrEngine default graphical console";
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems);
}

zrConsoleLines::~zrConsoleLines() = default;

void zrConsoleLines::Write(WStringView text) {
    std::lock_guard<std::mutex> l(mutex_);
    if (lines_.size() >= kConsoleLineLimit) lines_.pop_front();
    lines_.emplace_back(text);
}

std::vector<WString> zrConsoleLines::Lines() {
    std::lock_guard<std::mutex> l(mutex_);
    return std::vector<WString>(lines_.begin(), lines_.end());
}

std::vector<WString> zrConsoleLines::Rows(Font* font, float width) {
    const std::vector<WString> lines = Lines();
    if (!font || width <= 0.0f) return lines;
    // Cached rows fit one width only, so a new width empties the cache. Text of dropped lines also
    // lingers in it, so it is emptied once it passes 4 * 301 = 1204 entries.
    if (width != wrapWidth_ || wrapped_.size() > 4 * kConsoleLineLimit) {
        wrapped_.clear();
        wrapWidth_ = width;
    }
    std::vector<WString> rows;
    for (const WString& line : lines) {
        auto at = wrapped_.find(line);
        if (at == wrapped_.end()) {
            std::vector<WString> parts;
            std::vector<bool> broken;
            WrapText(line, font, width, parts, broken);
            if (parts.empty()) parts.emplace_back();
            at = wrapped_.emplace(line, std::move(parts)).first;
        }
        rows.insert(rows.end(), at->second.begin(), at->second.end());
    }
    return rows;
}

void zrConsoleLines::OnUpdateItems(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdateItemsPayload>(payload, size);
    if (!p || !p->rows) return;
    MenuItemVector& rows = *p->rows;
    // Wrapped at the row's width in the row's font, once the template's row is there.
    auto* first = rows.empty() ? nullptr : dynamic_cast<zrTextButton*>(rows.front());
    Font* font = nullptr;
    if (first) first->QueryText(&font);
    // With no row yet there is no font or width to wrap by, so the first update makes one row for
    // each raw line; the next one can wrap them.
    const std::vector<WString> lines = first ? Rows(font, first->boxWidth) : Lines();
    while (rows.size() > lines.size()) {
        zrGameMenuItem* last = rows.back();
        rows.pop_back();
        ReleaseMenuItem(last);
    }
    const WString templateName = p->args.Find(u"Template").GetText();
    bool added = false;
    while (rows.size() < lines.size()) {
        zrTextButton* row = nullptr;
        if (rows.empty()) {
            // A template that failed is remembered, so it is not loaded and logged again on each
            // update; a different name gets a fresh try.
            if (!failedTemplate_.empty() && failedTemplate_ == templateName) break;
            zrGameMenuItem* first = LoadMenu(templateName, false);
            row = dynamic_cast<zrTextButton*>(first);
            if (!row) {
                LogMessage("zrConsoleLines: the row page ^1%s^7 does not begin with a text button", templateName);
                failedTemplate_ = templateName;
                break;
            }
        } else {
            auto* last = dynamic_cast<zrTextButton*>(rows.back());
            if (!last) break;
            row = new zrTextButton(*last);
        }
        // Rows are stacked by index: the fourth row, with three before it, sits at 3 * 20 = 60.
        row->SetPos(Vector2(row->GetPos().x, kConsoleRowHeight * static_cast<float>(rows.size())));
        rows.push_back(row);
        added = true;
    }
    for (size_t i = 0; i < rows.size() && i < lines.size(); ++i)
        if (auto* row = dynamic_cast<zrTextButton*>(rows[i])) row->SetText(lines[i]);
    // The scroll range must include the new rows before the bar is moved. An update that adds no
    // row leaves the scroll position alone.
    if (added)
        if (auto* list = dynamic_cast<zrMultiList*>(p->owner)) {
            list->UpdateScrollRange();
            list->Panel().ScrollBar().SetPosition(1.0f);
        }
}

// ---- the input line --------------------------------------------------------------------------------------

zrConsoleInput::zrConsoleInput() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, OnGameMenuInput);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrConsoleInput::OnGameMenuInput(void* payload, int32_t size) {
    InputManager* input = MenuInput();
    // history_ ends in a blank entry and is not empty here, so last is at least 0 and Down from
    // the newest command reaches an empty line.
    const int32_t last = static_cast<int32_t>(history_.size()) - 1;
    if (input && input->IsPressedRepeat(kKeyUp, kKeyRepeatDelay, kKeyRepeatInterval)) {
        historyIndex_ = std::max(historyIndex_ - 1, 0);
        SetText(history_[static_cast<size_t>(std::min(historyIndex_, last))]);
    } else if (input && input->IsPressedRepeat(kKeyDown, kKeyRepeatDelay, kKeyRepeatInterval)) {
        historyIndex_ = std::min(historyIndex_ + 1, last);
        SetText(history_[static_cast<size_t>(historyIndex_)]);
    }
    zrTextField::OnInput(payload, size);
}

void zrConsoleInput::OnTextChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextChangedPayload>(payload, size);
    if (!p) return;
    SetText(WStringView());
    const WString line = WideTrim(p->text);
    if (line.empty()) return;
    WString masked;
    const bool secret = MaskSecretConsoleLine(line, &masked);
    if (!secret) {
        // Takes off the blank tail, moves a repeated line to the end and puts the blank back. With
        // a, b, blank, entering a gives b, a, blank; the index becomes 1 + 1 = 2, the blank, so
        // the next Up recalls a.
        history_.pop_back();
        RemoveStringFromList(history_, line);
        historyIndex_ = static_cast<int32_t>(history_.size()) + 1;
        history_.push_back(line);
        history_.emplace_back();
    }
    // The log gets the masked text while the engine gets the real line, since the command needs
    // its value. A secret line has also skipped the history above.
    GlobalLog().Write(0, secret ? masked : line);
    if (EngineAccess* engine = CurrentEngine()) engine->QueueConsoleLine(line);
}

bool MaskSecretConsoleLine(WStringView line, WString* masked) {
    const size_t blank = line.find(u' ');
    const WStringView command = line.substr(0, blank);
    const WStringView rest = blank == WStringView::npos ? WStringView() : line.substr(blank + 1);
    // A secret command counts even when no value follows it. masked may be null, and it is written
    // only when the answer is true.
    if (IsSecretKey(command)) {
        if (masked) *masked = WString(command) + u" " + kSecretMask;
        return true;
    }
    if (WideEqualsNoCase(command, u"VAR") || WideEqualsNoCase(command, u"SET")) {
        const WStringView key = rest.substr(0, rest.find(u' '));
        if (IsSecretKey(key)) {
            if (masked) *masked = WString(command) + u" " + WString(key) + u" " + kSecretMask;
            return true;
        }
    }
    return false;
}

// ---- the console ------------------------------------------------------------------------------------------

bool IsConsoleMenuFunction(WStringView name) {
    return WideEqualsNoCase(name, zrConsoleLines::ClassTypeId().Name()) ||
           WideEqualsNoCase(name, zrConsoleInput::ClassTypeId().Name());
}

zrGUIConsole::zrGUIConsole()
    : lines_(std::make_unique<zrConsoleLines>()), input_(std::make_unique<zrConsoleInput>()) {
    GlobalLog().AddSink(lines_.get());
    MenuFunctionRegistry::Add(lines_.get());
    MenuFunctionRegistry::Add(input_.get());
}

zrGUIConsole::~zrGUIConsole() {
    // The page goes first because it uses the two functions; as the first declared member, menu_
    // would otherwise be destroyed after lines_ and input_. The log and the registry were given
    // plain pointers to those two, so both are withdrawn before the members go.
    menu_.reset();
    if (destroyHook_) destroyHook_();
    GlobalLog().RemoveSink(lines_.get());
    MenuFunctionRegistry::Remove(lines_.get());
    MenuFunctionRegistry::Remove(input_.get());
}

void zrGUIConsole::Activate() {
    open_ = true;
    // The page is built at the first opening and then kept, because it is still drawn while it
    // slides away after Deactivate.
    if (!menu_) {
        menu_ = std::make_unique<GameMenu>(u"Console.zrMenu", true);
        menu_->SetEnabled(true);
        return;
    }
    menu_->SetCursorDrawn(true);
    if (InputManager* input = MenuInput()) input->AddTextListener(&input_->GetTextInput());
}

void zrGUIConsole::Deactivate() {
    open_ = false;
    // The console slides away over whatever runs under it (a race, which shows no pointer): its
    // pointer goes at once.
    if (menu_) menu_->SetCursorDrawn(false);
    if (InputManager* input = MenuInput()) input->RemoveTextListener(&input_->GetTextInput());
}

void zrGUIConsole::Update(float dt) {
    // Opening and closing each take a total dt of 1: with steps of 0.25 the console is fully open
    // after four updates. Reversing midway continues from the present value.
    fade_ = open_ ? std::min(fade_ + dt, 1.0f) : std::max(fade_ - dt, 0.0f);
    if (fade_ != 0.0f && menu_) menu_->Update(dt, open_ ? 0 : 1);
}

void zrGUIConsole::Render() {
    SpriteRenderer* sprites = MenuSprites();
    if (fade_ == 0.0f || !sprites) return;
    sprites->SetVirtualResolution(800.0f, 600.0f);
    if (menu_) {
        if (auto* root = dynamic_cast<zrButton*>(menu_->GetRootItem())) {
            VideoDevice& device = sprites->GetDevice();
            float height = static_cast<float>(device.GetViewportHeight());
            if (height <= 0.0f) height = static_cast<float>(device.GetBackBufferHeight());
            // At a fade of 0.25 and a height of 1080 the page sits at -810; at a fade of 1 it
            // reaches 0.
            root->SetPos(Vector2(root->GetPos().x, -height * (1.0f - fade_)));
        }
        menu_->Render(0.0f, 0.0f);
    }
    sprites->ResetVirtualResolution();
}

void zrGUIConsole::InputStep(float) {
    // Input stops as soon as the console closes, though the page is still drawn until the fade
    // reaches 0.
    if (open_ && menu_) menu_->Input();
}

}  // namespace zr
