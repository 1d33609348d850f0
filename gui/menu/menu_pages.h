// Menu page files (".zrMenu" under "Menu\") and the widget factory.
//
// A page is XML read with Expat. Each top-level element that names a widget class becomes a root
// item; every element nested in a widget goes to that widget's ReadElement, and a container that
// meets an element naming a widget class makes the child and receives the child's elements on its
// behalf (see MenuStartElement). Element and attribute names ignore case; widget class names are
// found by their identifier hash and so must match exactly. Numbers in attributes are read without
// any locale.
//
// Pages read with the cache on are kept by resolved path (ignoring case), so every screen that
// opens a page shares the same widgets. Ownership of widgets:
//   - the page store owns the root items of cached pages; ClearMenuCache forgets the paths but the
//     store keeps the widgets alive (open menus may still hold them) until ShutDownMenuPages;
//   - containers own the children made from their nested elements (and the rows list functions
//     hand them), not the children a zrOffset shares from a cached page;
//   - root items of uncached loads are held by the store until a container releases them through
//     ReleaseMenuItem, else until ShutDownMenuPages.
// Containers delete their children through ReleaseMenuItem, which never frees a widget the store
// keeps for a cached page.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/base/include_budget.h"
#include "core/base/strings.h"
#include "core/base/text_tree.h"
#include "gui/menu/menu_messages.h"

namespace zr {

class zrGameMenuItem;

// One page being read.
struct MenuParseContext {
    std::vector<zrGameMenuItem*> rootItems;
    // The widget that receives the next nested element is the top.
    std::vector<zrGameMenuItem*> elementStack;
    // The file being read now: the page, or a file it includes while that is read.
    WString path;
    // The page the load started with (a dialog's source, whatever file its elements came from).
    WString pagePath;
    TextNode variables;
    // How deep "File" inclusions nest at this point.
    int32_t includeDepth = 0;
    // The includes of this load: the files still open (a file never includes itself), their
    // number and their bytes.
    IncludeBudget includes;
    // Set when the page nests its elements too deep: the rest is not read and the load gives no
    // widgets.
    bool refused = false;
};

// Deepest nesting of "File" inclusions (and of page loads within page loads); deeper ones are
// refused with a log line.
constexpr int32_t kMaxMenuIncludeDepth = 8;
// Deepest nesting of elements, counted over a page, the files it includes and the pages loaded
// while it is read (the demo pages nest four deep). A deeper page is refused with a log line:
// every step of a page (update, input, drawing, release) walks its widgets recursively.
constexpr int32_t kMaxMenuNesting = 64;

// ---- the widget factory ------------------------------------------------------------------------------

using WidgetMaker = std::function<zrGameMenuItem*()>;
// Registers the maker of a widget class under the hash of its name (the first stays).
void RegisterWidgetFactory(const char* className, WidgetMaker maker);
// A new widget of the 8-bit element name, or null when no factory has that name's hash.
zrGameMenuItem* CreateWidget(const char* name);
// Empties the factory map (ShutDownGui).
void ClearWidgetFactories();
size_t WidgetFactoryCount();

// ---- pages ---------------------------------------------------------------------------------------------

// "Menu\<name>" unless the name begins with "Menu\" (ignoring case).
WString ResolveMenuPath(WStringView file);

// The root items of a page; empty when the file does not exist.
void LoadMenuItems(std::vector<zrGameMenuItem*>& out, WStringView file, bool useCache, const TextNode& variables);
// The first root item, or null.
zrGameMenuItem* LoadMenu(WStringView file, bool useCache, const TextNode& variables = TextNode());
// Forgets every cached page (the widgets stay alive, see above).
void ClearMenuCache();
// Reads another page into an existing context ("File" of a panel). A missing file adds nothing.
void IncludeMenuFile(MenuParseContext& context, WStringView file);
// Reads one file (path already resolved) into a context.
void ParseMenuFile(MenuParseContext& context, WStringView path);
// Reads XML text into a context (the reader of ParseMenuFile; path names it in log lines). False
// when the text is not well-formed.
bool ParseMenuText(MenuParseContext& context, std::string_view xml);

// The parser's element handlers (attributes as Expat gives them: name, value, ..., null).
void MenuStartElement(MenuParseContext& context, const char* name, const char** attributes);
void MenuEndElement(MenuParseContext& context, const char* name);

// Whether the widget's element is still open in some page being read (it is then an ancestor of
// whatever is being read now, and must not become a child of it).
bool IsMenuItemOpen(const zrGameMenuItem* item);

// Whether the path is in the cache of finished pages.
bool IsMenuPageCached(WStringView file);

// ---- ownership -------------------------------------------------------------------------------------

// Frees a child a container lets go of: nothing when the page store keeps it for a cached page,
// else it leaves the store (when there) and is deleted.
void ReleaseMenuItem(zrGameMenuItem* item);
// Whether the store holds the widget (as a cached page's root or an unclaimed uncached root).
bool MenuStoreHolds(const zrGameMenuItem* item);
// Frees every widget the store holds and empties both caches (ShutDownGui).
void ShutDownMenuPages();

// ---- attribute helpers for readers ------------------------------------------------------------------

// Walks Expat's attribute list: name, value, name, value, ..., null.
struct MenuAttribute {
    const char* name;
    const char* value;
    bool Is(const char* other) const;
    WString Text() const;
    float Float() const;
    int32_t Int() const;
};
template <class F>
void ForEachAttribute(const char** attributes, F&& f) {
    for (const char** a = attributes; a && a[0] && a[1]; a += 2) f(MenuAttribute{a[0], a[1]});
}
// Element name comparison (ignoring case).
bool ElementIs(const char* name, const char* other);
// Case-blind prefix test of an element name.
bool ElementStartsWith(const char* name, const char* prefix);

}  // namespace zr
