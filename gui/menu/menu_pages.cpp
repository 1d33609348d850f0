/*
 * Turns XML page files into widget trees and keeps their root widgets alive for as long as
 * somebody may use them. A load resolves the path, answers from the cache when it may, and
 * otherwise feeds the text to Expat, whose callbacks build widgets through a factory map and a
 * stack of open elements in the MenuParseContext. One store for the whole process remembers the
 * pages being read, the pages finished and how each root is to be freed. Loads can nest, and
 * nothing here takes a lock.
 */
#include "gui/menu/menu_pages.h"

#include <expat.h>

#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/objects/identifiers.h"
#include "gui/menu/menu_item.h"

namespace zr {

namespace {

// Decides who may free a root: kCached ones go only in ShutDownMenuPages, kUnclaimed ones also
// through ReleaseMenuItem.
enum class Held : uint8_t { kCached, kUnclaimed };

struct PageStore {
    // Points at contexts that are locals of LoadMenuItems, so an entry must be erased before that
    // call returns.
    std::map<WString, MenuParseContext*, LessNoCase> loading;
    std::map<WString, std::vector<zrGameMenuItem*>, LessNoCase> loaded;
    // Holds the same widgets as order, so a change to one needs the same change to the other.
    std::unordered_map<const zrGameMenuItem*, Held> held;
    std::vector<zrGameMenuItem*> order;  // every widget entered in held, in order of entry
    int32_t loadDepth = 0;
    std::vector<MenuParseContext*> reading;  // every context being read, outermost first
};

PageStore& Store() {
    static PageStore store;
    return store;
}

// Built on first use, so a class can be registered from any static initialiser, whichever runs
// first.
std::map<int32_t, WidgetMaker>& Factories() {
    static std::map<int32_t, WidgetMaker> map;
    return map;
}

// A widget enters once. Its mark can rise from kUnclaimed to kCached but does not fall back, since
// the cache may still hand the widget out.
void Hold(zrGameMenuItem* item, Held how) {
    PageStore& s = Store();
    auto it = s.held.find(item);
    if (it == s.held.end()) {
        s.held.emplace(item, how);
        s.order.push_back(item);
    } else if (how == Held::kCached) {
        it->second = Held::kCached;
    }
}

void XMLCALL OnStart(void* user, const XML_Char* name, const XML_Char** attributes) {
    MenuStartElement(*static_cast<MenuParseContext*>(user), name, attributes);
}

void XMLCALL OnEnd(void* user, const XML_Char* name) {
    MenuEndElement(*static_cast<MenuParseContext*>(user), name);
}

}  // namespace

// ---- attributes ------------------------------------------------------------------------------------

bool MenuAttribute::Is(const char* other) const {
    return CompareNarrowNoCase(name, other) == 0;
}

// Expat hands over UTF-8 whatever the encoding of the file, so one conversion serves every page.
WString MenuAttribute::Text() const {
    return FromUtf8(value);
}

float MenuAttribute::Float() const {
    return ParseFloatAt(FromUtf8(value));
}

int32_t MenuAttribute::Int() const {
    return ParseIntAt(FromUtf8(value));
}

bool ElementIs(const char* name, const char* other) {
    return name && CompareNarrowNoCase(name, other) == 0;
}

bool ElementStartsWith(const char* name, const char* prefix) {
    if (!name) return false;
    // The length is tested before the view is made, so the view cannot run past the end of a short
    // name. With the prefix "Elem", "Element" is cut to 4 characters and matches, while "El"
    // fails.
    const size_t n = std::char_traits<char>::length(prefix);
    if (std::char_traits<char>::length(name) < n) return false;
    return CompareNarrowNoCase(std::string_view(name, n), prefix) == 0;
}

// ---- the factory -------------------------------------------------------------------------------------

void RegisterWidgetFactory(const char* className, WidgetMaker maker) {
    Factories().emplace(IdentifierHash(className), std::move(maker));
}

zrGameMenuItem* CreateWidget(const char* name) {
    if (!name) return nullptr;
    auto it = Factories().find(IdentifierHash(name));
    return it == Factories().end() ? nullptr : it->second();
}

void ClearWidgetFactories() {
    Factories().clear();
}

size_t WidgetFactoryCount() {
    return Factories().size();
}

// ---- reading ----------------------------------------------------------------------------------------

WString ResolveMenuPath(WStringView file) {
    // "Main.zrMenu" becomes "Menu\Main.zrMenu", while "menu\Main.zrMenu" is returned as it stands.
    if (WideStartsWithNoCase(file, u"Menu\\")) return WString(file);
    return FormatString("Menu\\%s", file);
}

// Keeps one stack entry per open element once a root exists. An unknown element outside any widget
// pushes nothing, so a wrapper is passed over and a widget inside it can still become a root.
void MenuStartElement(MenuParseContext& context, const char* name, const char** attributes) {
    if (context.elementStack.empty()) {
        zrGameMenuItem* widget = CreateWidget(name);
        if (!widget) return;
        context.rootItems.push_back(widget);
        context.elementStack.push_back(widget);
        return;
    }
    zrGameMenuItem* top = context.elementStack.back();
    // Pushed before ReadElement runs, so that a container which makes a child can put it in this
    // entry and let it receive the elements that follow.
    context.elementStack.push_back(top);
    top->ReadElement(context, name, attributes);
}

void MenuEndElement(MenuParseContext& context, const char* name) {
    auto& stack = context.elementStack;
    // The end of an element that never got an entry, such as an unknown wrapper.
    if (stack.empty()) return;
    zrGameMenuItem* top = stack.back();
    // Init runs when the widget's own element closes, not at each nested one. With the stack [A,
    // A] the top equals the entry below and Init is skipped; with [A, B] B is complete, and a lone
    // [A] is the root's own end.
    if (stack.size() == 1 || top != stack[stack.size() - 2]) top->Init();
    top->EndElement(context, name);
    stack.pop_back();
}

bool ParseMenuText(MenuParseContext& context, std::string_view xml) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser) return false;
    XML_SetUserData(parser, &context);
    XML_SetElementHandler(parser, OnStart, OnEnd);
    // Expat takes the length as an int, so larger text is refused before the cast. XML_TRUE marks
    // the text as complete, which makes empty or cut-off text an error too.
    const bool ok = xml.size() <= 0x7FFFFFFF &&
                    XML_Parse(parser, xml.data(), static_cast<int>(xml.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    if (!ok) LogWarning("Menu: %s contains errors", context.path);
    return ok;
}

// A file that is empty or does not open still reaches the parser as empty text, which fails there
// and logs the warning. Widgets made before an error stay in the context.
void ParseMenuFile(MenuParseContext& context, WStringView path) {
    std::unique_ptr<Stream> in = Files().OpenUnique(path);
    std::string text;
    if (in->IsOpen() && in->GetSize() > 0) {
        text.resize(static_cast<size_t>(in->GetSize()));
        if (!in->ReadExact(text.data(), static_cast<int32_t>(text.size()))) {
            LogWarning("Menu: %s cannot be read", path);
            return;
        }
    }
    ParseMenuText(context, text);
}

// Uses a new parser but the same context, so while a widget is open the included file's top
// element goes to that widget's ReadElement instead of making a root.
void IncludeMenuFile(MenuParseContext& context, WStringView file) {
    const WString path = ResolveMenuPath(file);
    if (!Files().Exists(path)) return;
    // This also ends a file that includes itself: with the limit at 8, eight includes may be open
    // and the ninth is left out.
    if (context.includeDepth >= kMaxMenuIncludeDepth) {
        LogMessage("Menu: %s is included more than %d levels deep in %s and is left out", path,
                   kMaxMenuIncludeDepth, context.path);
        return;
    }
    ++context.includeDepth;
    // The included page's elements arrive in this context; log lines name the file being read.
    const WString outer = context.path;
    context.path = path;
    ParseMenuFile(context, path);
    context.path = outer;
    --context.includeDepth;
}

void LoadMenuItems(std::vector<zrGameMenuItem*>& out, WStringView file, bool useCache, const TextNode& variables) {
    out.clear();
    const WString path = ResolveMenuPath(file);
    if (!Files().Exists(path)) return;
    PageStore& s = Store();
    if (useCache) {
        // A page asked for while it is still being read gives the roots made so far. If A loads B
        // and B loads A, B gets A's unfinished list and the recursion stops.
        auto l = s.loading.find(path);
        if (l != s.loading.end()) {
            out = l->second->rootItems;
            return;
        }
        auto d = s.loaded.find(path);
        if (d != s.loaded.end()) {
            out = d->second;
            return;
        }
    }
    // Uncached loads have no entry in loading, so this count is what ends a page that keeps
    // loading itself.
    if (s.loadDepth >= kMaxMenuIncludeDepth) {
        LogMessage("Menu: %s is loaded from pages nested more than %d deep and is left out", path,
                   kMaxMenuIncludeDepth);
        return;
    }
    MenuParseContext context;
    context.path = path;
    context.variables = variables;
    if (useCache) s.loading[path] = &context;
    ++s.loadDepth;
    s.reading.push_back(&context);
    ParseMenuFile(context, path);
    s.reading.pop_back();
    --s.loadDepth;
    context.path = path;
    if (useCache) {
        // The context dies with this call, so its address leaves loading as the finished roots go
        // into loaded.
        s.loading.erase(path);
        s.loaded[path] = context.rootItems;
    }
    // Roots are entered even after a parse error, so those already made are still freed.
    for (zrGameMenuItem* item : context.rootItems) Hold(item, useCache ? Held::kCached : Held::kUnclaimed);
    out = context.rootItems;
}

zrGameMenuItem* LoadMenu(WStringView file, bool useCache, const TextNode& variables) {
    std::vector<zrGameMenuItem*> items;
    LoadMenuItems(items, file, useCache, variables);
    return items.empty() ? nullptr : items.front();
}

void ClearMenuCache() {
    Store().loading.clear();
    Store().loaded.clear();
}

// Searches every nested load, not just the innermost, because an ancestor may sit in an outer page
// that is waiting for this one.
bool IsMenuItemOpen(const zrGameMenuItem* item) {
    for (const MenuParseContext* c : Store().reading)
        for (const zrGameMenuItem* open : c->elementStack)
            if (open == item) return true;
    return false;
}

bool IsMenuPageCached(WStringView file) {
    return Store().loaded.count(ResolveMenuPath(file)) != 0;
}

// ---- ownership ----------------------------------------------------------------------------------------

void ReleaseMenuItem(zrGameMenuItem* item) {
    if (!item) return;
    PageStore& s = Store();
    auto it = s.held.find(item);
    if (it != s.held.end()) {
        if (it->second == Held::kCached) return;
        // Leaves held and order before the delete, so ShutDownMenuPages cannot meet the freed
        // pointer.
        s.held.erase(it);
        for (auto o = s.order.begin(); o != s.order.end(); ++o)
            if (*o == item) {
                s.order.erase(o);
                break;
            }
    }
    delete item;
}

bool MenuStoreHolds(const zrGameMenuItem* item) {
    return Store().held.count(item) != 0;
}

void ShutDownMenuPages() {
    PageStore& s = Store();
    s.loading.clear();
    s.loaded.clear();
    // Widgets some held widget owns are freed by their owner.
    std::set<const zrGameMenuItem*> owned;
    std::vector<zrGameMenuItem*> pending(s.order.begin(), s.order.end()), children;
    // Walks down from every held widget. A child is queued only when first inserted in owned, so
    // shared children are visited once and a cycle ends.
    while (!pending.empty()) {
        zrGameMenuItem* w = pending.back();
        pending.pop_back();
        children.clear();
        w->GetChildren(children, true);
        for (zrGameMenuItem* c : children)
            if (owned.insert(c).second) pending.push_back(c);
    }
    // First the uncached roots nobody took (their children release themselves), then the cached
    // pages' roots, which stay marked as held until the end so that no container frees one of them.
    std::vector<zrGameMenuItem*> unclaimed, cached;
    for (zrGameMenuItem* w : s.order) {
        if (s.held[w] == Held::kCached)
            cached.push_back(w);
        else if (!owned.count(w))
            unclaimed.push_back(w);
    }
    // Runs over a copy because ReleaseMenuItem edits order, and looks in held again because an
    // earlier delete may have released this widget.
    for (zrGameMenuItem* w : unclaimed)
        if (s.held.count(w)) ReleaseMenuItem(w);
    // Deleted directly, as ReleaseMenuItem returns without freeing a cached widget.
    for (zrGameMenuItem* w : cached) delete w;
    s.held.clear();
    s.order.clear();
}

}  // namespace zr
