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

int RecordingFunction::Count(const std::string& message) const {
    int n = 0;
    for (const Call& c : calls)
        if (c.message == message) ++n;
    return n;
}

void RecordingFunction::OnClicked(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemListPayload>(p, s);
    calls.push_back({"clicked", q->args, q->item});
}
void RecordingFunction::OnActivate(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemListPayload>(p, s);
    calls.push_back({"activate", q->args, q->item});
}
void RecordingFunction::OnDeactivate(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemListPayload>(p, s);
    calls.push_back({"deactivate", q->args, q->item});
}
void RecordingFunction::OnEnabled(void* p, int32_t s) {
    auto* q = PayloadAs<MenuEnabledPayload>(p, s);
    calls.push_back({"enabled", q->args, q->item});
    if (!enabled) q->enabled = false;
}
void RecordingFunction::OnText(void* p, int32_t s) {
    auto* q = PayloadAs<MenuTextPayload>(p, s);
    calls.push_back({"text", q->args, q->item});
    if (!text.empty()) q->text = text;
}
void RecordingFunction::OnValue(void* p, int32_t s) {
    auto* q = PayloadAs<MenuValuePayload>(p, s);
    calls.push_back({"value", q->args, q->item});
    q->value = value;
}
void RecordingFunction::OnValueChanged(void* p, int32_t s) {
    auto* q = PayloadAs<MenuValueChangedPayload>(p, s);
    calls.push_back({"valueChanged", q->args, q->item, q->value});
    value = q->value;
}
void RecordingFunction::OnInitSelection(void* p, int32_t s) {
    auto* q = PayloadAs<MenuInitSelectionPayload>(p, s);
    calls.push_back({"initSelection", q->args, q->owner});
    q->intName = initSelection;
}
void RecordingFunction::OnSelection(void* p, int32_t s) {
    auto* q = PayloadAs<MenuSelectionPayload>(p, s);
    calls.push_back({"selection", q->args, q->selected, 0.0f, q->selected ? q->selected->GetIntName() : WString()});
    if (q->selected) initSelection = q->selected->GetIntName();
}
void RecordingFunction::OnUpdateItems(void* p, int32_t s) {
    auto* q = PayloadAs<MenuUpdateItemsPayload>(p, s);
    calls.push_back({"updateItems", q->args, q->owner});
    if (rowCount < 0 || !q->rows) return;
    while (static_cast<int>(q->rows->size()) > rowCount) {
        zrGameMenuItem* last = q->rows->back();
        q->rows->pop_back();
        ReleaseMenuItem(last);
    }
    while (static_cast<int>(q->rows->size()) < rowCount) {
        zrGameMenuItem* row = LoadMenu(rowTemplate, false);
        if (!row) return;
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
    calls.push_back({"percRange", q->args, q->item});
    q->minimum = percMin;
    q->maximum = percMax;
}
void RecordingFunction::OnPrecision(void* p, int32_t s) {
    auto* q = PayloadAs<MenuPrecisionPayload>(p, s);
    calls.push_back({"precision", q->args, q->item});
    if (precision >= 0.0f) q->precision = precision;
}
void RecordingFunction::OnInit(void* p, int32_t s) {
    auto* q = PayloadAs<MenuItemPayload>(p, s);
    calls.push_back({"init", q->args, q->item});
}
void RecordingFunction::OnUpdate(void* p, int32_t s) {
    auto* q = PayloadAs<MenuUpdatePayload>(p, s);
    calls.push_back({"update", q->args ? *q->args : TextNode(), q->item});
}
void RecordingFunction::OnColor(void* p, int32_t s) {
    auto* q = PayloadAs<MenuColorPayload>(p, s);
    calls.push_back({"color", q->args, q->item});
}

}  // namespace zr::test
