// What the career's menu functions share: their arguments, enabling, saving, the cars' descriptions,
// and the rows and scroll of their horizontal lists. For the career menus' own files only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/base/strings.h"
#include "frontend/career/career_data.h"
#include "gui/menu/menu_messages.h"

namespace zr {

struct CarDescription;
class zrGameMenuItem;

namespace career_menu {

int32_t ArgInt(const TextNode& args, const char16_t* key, int32_t fallback = 0);
float ArgFloat(const TextNode& args, const char16_t* key);

// Turns the payload's item off unless on (an item on stays as the menu asked).
void SetEnabled(void* payload, int32_t size, bool on);

void Save(CareerData& career);

// A figure as a whole number: toward zero, held to the int32 range, 0 for NaN.
int32_t Truncate(double v);

const CarDescription* DescriptionOf(WStringView model);

// The model a car definition shows: its first type, else its own name.
WString FirstType(const CarDefinition* car);

// Moves a list's shown scroll toward the target (k = 5 dt clamped to 0..1).
void SmoothScroll(void* payload, int32_t size, int32_t target);
// Places row i of a horizontal list at i x pitch, less the list's shown scroll; the pitch is the
// first row's width (a text row's box).
void PlaceHorizontally(MenuUpdateItemsPayload& rows);
// Builds rows up to count from the "Template" page, clickable.
bool EnsureRows(MenuUpdateItemsPayload& rows, size_t count, WStringView templ);

zrGameMenuItem* SubItem(zrGameMenuItem* row, size_t index);
void SetSubText(zrGameMenuItem* row, size_t index, WStringView text);
void SetSubImage(zrGameMenuItem* row, size_t index, int32_t image);

}  // namespace career_menu

}  // namespace zr
