// Fuzz target of the menu page reader: any bytes read as the page "Menu\Fuzz.zrMenu" with every
// widget class registered, the page being the only file of the data, so that its "File" elements
// include it (a page that includes itself, or nests deeply, is bounded and refused by the reader).
// The widgets made, cached ones too, are freed after each input. The menu tests run it on the demo
// pages too (it needs nothing from fuzz_support).
//
// Seeds: the demo pages, data/Menu/*.zrMenu and data/Menu/Editor/*.zrMenu, and fuzz/seeds/menu_page
// (deep nesting, self-includes).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/memory_file_system.h"
#include "core/base/text_tree.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/widget_factories.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool registered = [] {
        zr::InitWidgetFactories();
        return true;
    }();
    (void)registered;
    auto files = std::make_unique<zr::MemoryFileSystem>();
    files->Add(u"Menu\\Fuzz.zrMenu", std::string(reinterpret_cast<const char*>(data), size));
    zr::Files().UnmountAll();
    zr::Files().Mount(std::move(files));
    std::vector<zr::zrGameMenuItem*> items;
    zr::LoadMenuItems(items, u"Fuzz.zrMenu", false, zr::TextNode());
    // The page and what it loaded through the page cache (an offset's File: the next input must
    // not find this one's widgets there) go as at the game's end.
    zr::ShutDownMenuPages();
    zr::Files().UnmountAll();
    return 0;
}
