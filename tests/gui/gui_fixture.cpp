/*
 * Implements a menu function that tests put in place of a real one, and a helper that flattens an
 * item tree into a list. The constructor binds each message to a handler, which casts the raw
 * payload and appends a Call to the shared history. Handlers of queries then write the answer
 * fields into the same payload, where the sender reads them back. Value and selection changes are
 * stored in those fields too, so a later query answers with the last change reported.
 */
#include "tests/gui/gui_fixture.h"

#include "gui/widgets/button.h"

namespace zr::test {

RecordingFunction::RecordingFunction() {
    ZR_HANDLE_MESSAGE(msg::zrMenuClicked, OnClicked);
    ZR_HANDLE_MESSAGE(msg::zrMenuActivate, OnActivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnDeactivate);
    ZR_HANDLE_MESSAGE(msg::zrMenuEnabled, OnEnabled);
    ZR_HANDLE_MESSAGE(msg::zrMenuText, OnText);
    ZR_HANDLE_MESSAGE(msg::zrMenuValue, OnValue);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemValueChanged, OnValueChanged);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInitSelection, OnInitSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemSelectionChanged, OnSelection);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnUpdateItems);
    ZR_HANDLE_MESSAGE(msg::zrSliderPercRangeMessage, OnPercRange);
    ZR_HANDLE_MESSAGE(msg::zrSliderPrecisionMessage, OnPrecision);
    ZR_HANDLE_MESSAGE(msg::zrMenuItemInit, OnInit);
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrMenuColor, OnColor);
}

// The item pointer is stored without ownership, so use it for comparison once the item may have
// been released. A null item is allowed and leaves the name empty.
void RecordingFunction::Record(const char* message, const TextNode& args, zrGameMenuItem* item, float value) {
    Call c;
    c.message = message;
    c.args = args;
    c.item = item;
    c.value = value;
    if (item) c.name = item->GetIntName();
    calls.push_back(std::move(c));
}

// Matches exactly and by case against the literals the handlers pass, so a misspelt name such as
// "valuechanged" gives 0 and no error.
int RecordingFunction::Count(const std::string& message) const {
    int n = 0;
    for (const Call& c : calls)
        if (c.message == message) ++n;
    return n;
}

void RecordingFunction::OnClicked(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemListPayload>(p, s);
    Record("clicked", q->args, q->item);
}
void RecordingFunction::OnActivate(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemListPayload>(p, s);
    Record("activate", q->args, q->item);
}
void RecordingFunction::OnDeactivate(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemListPayload>(p, s);
    Record("deactivate", q->args, q->item);
}
void RecordingFunction::OnEnabled(void* p, int32_t s) {
    auto* q = PayloadAs<MenuEnabledPayload>(p, s);
    Record("enabled", q->args, q->item);
    // Writes only a refusal; with enabled true, the value already in the payload stands.
    if (!enabled) q->enabled = false;
}
void RecordingFunction::OnText(void* p, int32_t s) {
    auto* q = PayloadAs<MenuTextPayload>(p, s);
    Record("text", q->args, q->item);
    // An empty text means no answer, so the payload keeps the text it came with.
    if (!text.empty()) q->text = text;
}
void RecordingFunction::OnValue(void* p, int32_t s) {
    auto* q = PayloadAs<MenuValuePayload>(p, s);
    Record("value", q->args, q->item);
    q->value = value;
}
void RecordingFunction::OnValueChanged(void* p, int32_t s) {
    auto* q = PayloadAs<MenuValueChangedPayload>(p, s);
    Record("valueChanged", q->args, q->item, q->value);
    // Makes the next value query echo the change: after a change to 0.7, OnValue answers 0.7.
    value = q->value;
}
void RecordingFunction::OnInitSelection(void* p, int32_t s) {
    auto* q = PayloadAs<MenuInitSelectionPayload>(p, s);
    Record("initSelection", q->args, q->owner);
    q->intName = initSelection;
}
void RecordingFunction::OnSelection(void* p, int32_t s) {
    auto* q = PayloadAs<MenuSelectionPayload>(p, s);
    Record("selection", q->args, q->selected);
    // A null selection is recorded but keeps the earlier name as the answer to the next initial
    // selection query.
    if (q->selected) initSelection = q->selected->GetIntName();
}
void RecordingFunction::OnUpdateItems(void* p, int32_t s) {
    auto* q = PayloadAs<MenuUpdateItemsPayload>(p, s);
    Record("updateItems", q->args, q->owner);
    // The default of -1 leaves the rows alone, while 0 is a real answer that removes them all.
    if (rowCount < 0 || !q->rows) return;
    while (static_cast<int>(q->rows->size()) > rowCount) {
        zrGameMenuItem* last = q->rows->back();
        q->rows->pop_back();
        ReleaseMenuItem(last);
    }
    while (static_cast<int>(q->rows->size()) < rowCount) {
        zrGameMenuItem* row = LoadMenu(rowTemplate, false);
        // Leaving here matters: with no row added the size would never reach rowCount and the loop
        // would not end.
        if (!row) return;
        // Name and height both come from the size before the push, so the first row is "0" at y 0
        // and the third is "2" at y 40 with the default rowHeight of 20.
        row->SetIntName(FormatString("%d", static_cast<int32_t>(q->rows->size())));
        if (auto* b = dynamic_cast<zrButton*>(row))
            b->SetPos(Vector2(b->GetPos().x, rowHeight * static_cast<float>(q->rows->size())));
        MenuAddFuncPayload a;
        a.event = u"Clicked";
        a.function = q->owner;
        SendMenuMessage(row, msg::zrAddMenuFunc, a);
        q->rows->push_back(row);
    }
}
void RecordingFunction::OnPercRange(void* p, int32_t s) {
    auto* q = PayloadAs<MenuPercRangePayload>(p, s);
    Record("percRange", q->args, q->item);
    q->minimum = percMin;
    q->maximum = percMax;
}
void RecordingFunction::OnPrecision(void* p, int32_t s) {
    auto* q = PayloadAs<MenuPrecisionPayload>(p, s);
    Record("precision", q->args, q->item);
    if (precision >= 0.0f) q->precision = precision;
}
void RecordingFunction::OnInit(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemPayload>(p, s);
    Record("init", q->args, q->item);
}
void RecordingFunction::OnUpdate(void* p, int32_t s) {
    auto* q = PayloadAs<MenuUpdatePayload>(p, s);
    // This payload holds its arguments by pointer, and a null one is recorded as an empty node.
    Record("update", q->args ? *q->args : TextNode(), q->item);
}
void RecordingFunction::OnColor(void* p, int32_t s) {
    auto* q = PayloadAs<MenuColorPayload>(p, s);
    Record("color", q->args, q->item);
}

// Adds each parent before its children and appends to out without clearing it, so start with an
// empty vector unless the lists should be joined.
void CollectItems(zrGameMenuItem* item, std::vector<zrGameMenuItem*>* out) {
    if (!item) return;
    out->push_back(item);
    std::vector<zrGameMenuItem*> children;
    item->GetChildren(children, false);
    for (zrGameMenuItem* child : children) CollectItems(child, out);
}

}  // namespace zr::test
