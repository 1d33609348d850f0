#include "frontend/menus/text_fields.h"

#include "frontend/career/career_data.h"
#include "gui/menu/menu_functions.h"
#include "net/online/racing_session.h"

namespace zr {

namespace {

WString Trimmed(WStringView text) {
    size_t b = 0, e = text.size();
    auto blank = [](char16_t c) { return c == u' ' || c == u'\t' || c == 0; };
    while (b < e && blank(text[b])) ++b;
    while (e > b && blank(text[e - 1])) --e;
    return WString(text.substr(b, e - b));
}

}  // namespace

WString& DefaultServerName() {
    static WString name;
    return name;
}

zrPlayerName::zrPlayerName() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrPlayerName::ClipText(void* payload, int32_t size) {
    if (IsFocused() || !GetText().empty()) {
        zrTextField::ClipText(payload, size);
        return;
    }
    // An idle empty field takes the profile's name; it shows from the next drawing on.
    if (CareerData* career = CurrentCareer()) SetText(career->playerName);
}

void zrPlayerName::OnTextChanged(void*, int32_t) {
    CareerData* career = CurrentCareer();
    if (!career) return;
    career->playerName = GetText();
    career->Save();
}

zrMPHostName::zrMPHostName() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrMPHostName::OnInput(void* payload, int32_t size) {
    zrTextField::OnInput(payload, size);
    if (IsFocused()) TakeName(GetText());
}

// Shows the session's server name: the field's own text while this player hosts or is in no game
// (the name a game hosted next will have), else the joined host's name. A field not typed in shows
// the name in force: the game's, else the one a game hosted now would have (the last one taken, or
// the session's default).
void zrMPHostName::ClipText(void* payload, int32_t size) {
    zrRacingQLS* s = RacingSession();
    const bool joined = s && s->InGame() && !s->Hosts();
    WString name = DefaultServerName();
    if (s && s->InGame())
        name = GetMPText(s->GameInfo().serverName);
    else if (s)
        name = s->ServerName().empty() ? s->HostedInfo().name : s->ServerName();
    if (!IsFocused() && Trimmed(GetText()) != name) {
        SetText(name);
        SetCursor(static_cast<int32_t>(name.size()));
    }
    if (!joined) {
        zrTextField::ClipText(payload, size);
        return;
    }
    if (auto* p = PayloadAs<MenuTextPayload>(payload, size)) p->text = name;
}

void zrMPHostName::OnTextChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextChangedPayload>(payload, size);
    TakeName(p ? WStringView(p->text) : WStringView(GetText()));
}

void zrMPHostName::TakeName(WStringView text) {
    const WString t = Trimmed(text);
    zrRacingQLS* s = RacingSession();
    if (t.empty() || (t == DefaultServerName() && (!s || s->ServerName() == t))) return;
    DefaultServerName() = t;
    if (s) s->SetServerName(t);
}

zrMPChatField::zrMPChatField() {
    ZR_HANDLE_MESSAGE(msg::zrMenuText, ClipText);
    ZR_HANDLE_MESSAGE(msg::zrTextChanged, OnTextChanged);
}

void zrMPChatField::ClipText(void* payload, int32_t size) {
    ShowTextWhenFocused(payload, size);
}

// The line goes to the host, which relays it to everybody; without a connection nothing is sent.
void zrMPChatField::OnTextChanged(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuTextChangedPayload>(payload, size);
    const WString t = Trimmed(p ? WStringView(p->text) : WStringView(GetText()));
    SetText(WString());
    SetCursor(0);
    if (zrRacingQLS* s = RacingSession(); s && !t.empty()) s->SendChat(t);
}

}  // namespace zr
