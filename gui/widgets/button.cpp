/*
 * Turns parsed elements, pointer input and messages into button behaviour. ReadElement fills the
 * position, colours and function bindings, and Init then tells the click functions which item they
 * serve. On an input step the pointer is tested against HitRect, the active state follows it, and
 * a press is sent back to the button itself as zrMenuClicked, so that OnClicked runs the click
 * functions. Colours are asked for through a message to the button too, while the position
 * function is called directly.
 */
#include "gui/widgets/button.h"

#include "devices/input/input_manager.h"
#include "gui/menu/menu_pages.h"
#include "gui/menu/menu_services.h"

namespace zr {

namespace {

// Any other text leaves the target as it was, so an unknown word keeps the earlier alignment.
void ReadAlign(const MenuAttribute& a, Align* out) {
    const WString v = a.Text();
    if (WideEqualsNoCase(v, u"Min"))
        *out = Align::Min;
    else if (WideEqualsNoCase(v, u"Center"))
        *out = Align::Center;
    else if (WideEqualsNoCase(v, u"Max"))
        *out = Align::Max;
}

// Gathers the attributes in order; a Func appends a binding with a copy of what came before.
void ReadEventBindings(const char** attributes, std::vector<MenuFunctionBinding>& list, WString* sound) {
    // The set grows as the loop runs, and an attribute is stored before the Func test. With x="1"
    // Func="A" y="2", function A gets x and Func but not y.
    TextNode args;
    ForEachAttribute(attributes, [&](const MenuAttribute& a) {
        const WString value = a.Text();
        args.Set(WidenString(a.name), value);
        if (a.Is("Func"))
            list.emplace_back(nullptr, value, args);
        else if (sound && a.Is("Sound"))
            *sound = value;
    });
}

}  // namespace

zrButton::zrButton() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuInput, Input);
    ZR_HANDLE_MESSAGE(msg::zrAddMenuFunc, AddMenuFunc);
    ZR_HANDLE_MESSAGE(msg::zrDelMenuFunc, DelMenuFunc);
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, GetColour);
}

zrButton::~zrButton() = default;

void zrButton::Init() {
    zrGameMenuItem::Init();
    for (auto* list : {&clicked_, &doubleClicked_})
        for (const MenuFunctionBinding& b : *list) {
            // A new payload for each function, so that nothing one of them writes into it reaches
            // the next.
            MenuItemPayload p;
            p.item = this;
            b.Send(msg::zrMenuItemInit, p);
        }
}

bool zrButton::ReadElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (ElementIs(name, "Pos")) {
        TextNode args;
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            args.Set(WidenString(a.name), a.Text());
            // The coordinates go both into the arguments and into pos_, which is the start value
            // handed to the position function and the answer when that function fails.
            if (a.Is("x"))
                pos_.x = a.Float();
            else if (a.Is("y"))
                pos_.y = a.Float();
            else if (a.Is("Func"))
                posBinding_ = MenuFunctionBinding(nullptr, a.Text(), args);
        });
        return true;
    }
    if (ElementIs(name, "Clicked")) {
        ReadEventBindings(attributes, clicked_, &clickSound_);
        return true;
    }
    if (ElementIs(name, "DoubleClicked")) {
        ReadEventBindings(attributes, doubleClicked_, nullptr);
        return true;
    }
    if (ElementIs(name, "Align") || ElementIs(name, "PanelAlign")) {
        const bool panel = ElementIs(name, "PanelAlign");
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            if (a.Is("x")) ReadAlign(a, panel ? &panelAlignX_ : &alignX_);
            if (a.Is("y")) ReadAlign(a, panel ? &panelAlignY_ : &alignY_);
        });
        return true;
    }
    if (ElementIs(name, "Color") || ElementIs(name, "SelectedColor")) {
        const bool selected = ElementIs(name, "SelectedColor");
        ColorF& c = selected ? selectedColour_ : colour_;
        // Both elements write the name of the same colour function, so the Func read last wins.
        // The four channels are taken as numbers and do not become arguments.
        ForEachAttribute(attributes, [&](const MenuAttribute& a) {
            if (a.Is("r"))
                c.r = a.Float();
            else if (a.Is("g"))
                c.g = a.Float();
            else if (a.Is("b"))
                c.b = a.Float();
            else if (a.Is("a"))
                c.a = a.Float();
            else if (a.Is("Func"))
                colourBinding_.name = a.Text();
            else if (!selected)
                colourBinding_.arguments.Set(WidenString(a.name), a.Text());
        });
        return true;
    }
    return zrGameMenuItem::ReadElement(context, name, attributes);
}

void zrButton::Input(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuInputPayload>(payload, size);
    if (!p) return;
    const bool enabled = QueryEnabled();
    // A disabled button with total_ set takes no part at all. Without total_ it still follows the
    // pointer below, and only its presses are dropped.
    if ((!enabled && total_) || p->pointerLevel != 1) {
        if (hoverActivates_) {
            // Forgets the last press: the next one is compared with -1, so for times from zero up
            // it counts as a first click. Two presses with the pointer leaving in between are thus
            // no double click.
            lastClickTime_ = -1.0f;
            Deactivate(p->list);
        }
        return;
    }
    // With nothing to call on a click or a change of state, the button leaves before the hit test
    // and the pointer does not activate it.
    if (clicked_.empty() && !activate_.IsSet() && !deactivate_.IsSet()) return;
    const RectF r = HitRect();
    if (!r.Contains(Vector2(p->x, p->y))) {
        if (hoverActivates_) {
            lastClickTime_ = -1.0f;
            Deactivate(p->list);
        }
        return;
    }
    // Activation comes before the press is looked at, so a click function already finds the button
    // active.
    if (hoverActivates_ && QueryActivatable()) Activate(p->list);
    InputManager* input = MenuInput();
    if (!enabled || !input || !input->WasPressed(kMenuMouseButton)) return;
    // After a click at 10.0 s, a press at 10.3 s (0.3 < 0.5) goes to the double-click functions
    // instead of the click functions. That branch leaves lastClickTime_ alone, so the span is
    // measured from the last single click. Without double-click functions a quick second press is
    // one more plain click.
    if (p->time - lastClickTime_ < kDoubleClickSeconds && !doubleClicked_.empty()) {
        for (const MenuFunctionBinding& b : doubleClicked_) {
            MenuItemListPayload c;
            c.list = p->list;
            c.item = this;
            b.Send(msg::zrMenuClicked, c);
        }
        return;
    }
    lastClickTime_ = p->time;
    MenuItemListPayload c;
    c.list = p->list;
    c.item = this;
    c.byPointer = true;
    c.pointerX = p->x;
    c.pointerY = p->y;
    // Goes through the message table, so a pointer press takes the same way as a zrMenuClicked
    // sent by other code.
    SendMenuMessage(this, msg::zrMenuClicked, c);
}

// Binds an entity directly, with no function name or arguments; zrListBox uses this to hear of
// clicks on its rows. A null function or another event name changes nothing.
void zrButton::AddMenuFunc(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuAddFuncPayload>(payload, size);
    if (!p || !p->function) return;
    if (WideEqualsNoCase(p->event, u"Clicked"))
        clicked_.emplace_back(p->function, WStringView(), TextNode());
    else if (WideEqualsNoCase(p->event, u"DoubleClicked"))
        doubleClicked_.emplace_back(p->function, WStringView(), TextNode());
}

void zrButton::DelMenuFunc(void*, int32_t) {}

void zrButton::OnClicked(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuItemListPayload>(payload, size);
    if (!p) return;
    // Whoever sent the message, the functions see this button as the item. zrListBox relies on it
    // to learn which row was clicked.
    p->item = this;
    // A click function may change the list of click functions (a row that rebinds itself): the
    // bindings are walked by index.
    for (size_t i = 0; i < clicked_.size(); ++i) {
        // Works on a copy, because a function that adds to the list may move its storage while the
        // binding is still in use. The size is read again on each pass, so a binding appended
        // meanwhile runs too.
        MenuFunctionBinding b = clicked_[i];
        b.Send(msg::zrMenuClicked, *p);
    }
    PlayMenuSound(clickSound_);
}

void zrButton::GetColour(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuColorPayload>(payload, size);
    if (!p) return;
    p->item = this;
    p->active = active_;
    // The stored colour is set first and the colour function may then change it. A widget with
    // hoverActivates_ off, such as a dialog, keeps its normal colour even while active.
    p->colour = (active_ && hoverActivates_) ? selectedColour_ : colour_;
    colourBinding_.Send(msg::zrMenuColor, *p);
}

ColorF zrButton::QueryColour() {
    MenuColorPayload p;
    p.item = this;
    SendMenuMessage(this, msg::zrMenuColor, p);
    return p.colour;
}

Vector2 zrButton::QueryPosition(float* width, float* height) {
    if (!posBinding_.IsSet()) return pos_;
    MenuPosPayload p;
    p.x = pos_.x;
    p.y = pos_.y;
    p.width = width ? *width : 0.0f;
    p.height = height ? *height : 0.0f;
    // If the function can't be reached, the stored position is returned and the caller's width and
    // height stay untouched.
    if (!posBinding_.Send(msg::zrMenuPos, p)) return pos_;
    if (width) *width = p.width;
    if (height) *height = p.height;
    return Vector2(p.x, p.y);
}

// With x = 100 and a width of 40, Min leaves 100, Center gives 80 and Max gives 60.
void zrButton::ApplyAlignment(float* x, float* y, float width, float height) const {
    if (alignX_ == Align::Center) *x -= width * 0.5f;
    if (alignX_ == Align::Max) *x -= width;
    if (alignY_ == Align::Center) *y -= height * 0.5f;
    if (alignY_ == Align::Max) *y -= height;
}

}  // namespace zr
