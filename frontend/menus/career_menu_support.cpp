#include "frontend/menus/career_menu_support.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "frontend/options/menu_rows.h"
#include "gui/menu/menu_item.h"
#include "gui/widgets/button.h"
#include "gui/widgets/image_button.h"
#include "gui/widgets/text_button.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_list.h"

namespace zr {

namespace {

struct CareerListGlobals {
    std::map<const zrGameMenuItem*, float> scroll;  // the shown scroll of each list
};

CareerListGlobals& G() {
    static CareerListGlobals g;
    return g;
}

}  // namespace

namespace career_menu {

int32_t ArgInt(const TextNode& args, const char16_t* key, int32_t fallback) {
    return args.Find(key).GetInt(fallback);
}
float ArgFloat(const TextNode& args, const char16_t* key) {
    return args.Find(key).GetFloat(0.0f);
}

void SetEnabled(void* payload, int32_t size, bool on) {
    if (auto* p = PayloadAs<MenuEnabledPayload>(payload, size); p && !on) p->enabled = false;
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

const CarDescription* DescriptionOf(WStringView model) {
    return GetCarDescription(FindCarIndex(model, true));
}

WString FirstType(const CarDefinition* car) {
    return car && !car->types.empty() ? car->types.front() : car ? car->name : WString();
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
    // A row's width: its box (the page's Size) for a text row, which takes the pointer over all of
    // it, else its rectangle.
    const RectF r = first->GetRect();
    auto* text = dynamic_cast<zrTextButton*>(first);
    const float width = text && text->BoxGivenX() ? text->boxWidth : r.right - r.left;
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

}  // namespace career_menu

}  // namespace zr
