// Fuzz target of the menu page reader: any bytes read as a ".zrMenu" page with every widget class
// registered. The widgets made are freed after each input. The menu tests run it on the demo pages
// too (it needs nothing from fuzz_support).
//
// Seeds: the demo pages, data/Menu/*.zrMenu and data/Menu/Editor/*.zrMenu.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/widget_factories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        zr::InitWidgetFactories();
        return true;
    }();
    (void)registered;
    zr::MenuParseContext context;
    context.path = u"Menu\\Fuzz.zrMenu";
    zr::ParseMenuText(context, std::string_view(reinterpret_cast<const char*>(data), size));
    for (zr::zrGameMenuItem* item : context.rootItems)
        zr::ReleaseMenuItem(item);
    return 0;
}
