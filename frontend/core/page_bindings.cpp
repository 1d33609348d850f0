/*
 * Checks the menu pages' XML against the code in both directions: a name bound by a page needs a
 * menu function, and an option row needs a binding on the page it names. CheckMenuPageBindings
 * reads the pages once and hands the same list to both checks, which only return report lines.
 * Findings are logged and returned, and do not stop the start-up. It has to run after the menu
 * functions are registered, or names still to come would be reported.
 */
#include "frontend/core/page_bindings.h"

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/materials/xml_start_tags.h"
#include "gui/console/gui_console.h"
#include "gui/menu/menu_functions.h"

namespace zr {

namespace {

// One element's binding: the function's name and the element's IntName (empty when it has none).
struct Binding {
    WString function;
    WString intName;
};

// The attributes that name a menu function.
constexpr const char* kBindingAttributes[] = {"Func", "FuncX", "FuncY", "TextFunc"};

// Adds one binding for each non-empty function attribute, so an element with both FuncX and FuncY
// gives two that share its IntName. Returns false with the parser's message in error when the XML
// is malformed.
bool ReadBindings(const MenuPageText& page, std::vector<Binding>& out, std::string* error) {
    return ParseXmlStartTags(
        page.xml,
        [&](const char*, const XmlAttributes& attributes) {
            const char* intName = attributes.Find("IntName");
            for (const char* attribute : kBindingAttributes)
                if (const char* name = attributes.Find(attribute); name && *name)
                    out.push_back({XmlValue(name), intName ? XmlValue(intName) : WString()});
        },
        error);
}

std::string PageName(const MenuPageText& page) {
    return ToUtf8(page.name);
}

}  // namespace

std::vector<std::string> UnansweredPageBindings(const std::vector<MenuPageText>& pages,
                                                const std::function<bool(WStringView name)>& answered) {
    std::vector<std::string> lines;
    for (const MenuPageText& page : pages) {
        std::vector<Binding> bindings;
        std::string error;
        // A malformed page gets its own line but is not skipped: bindings gathered from it are
        // still checked.
        if (!ReadBindings(page, bindings, &error))
            lines.push_back(PageName(page) + " is not well-formed: " + error);
        // Starts empty for each page, so a name bound five times on one page gives one line, while
        // the same name on two pages gives two. Case is ignored.
        std::vector<WString> reported;
        for (const Binding& b : bindings) {
            if (answered(b.function)) continue;
            bool seen = false;
            for (const WString& r : reported)
                seen = seen || WideEqualsNoCase(r, b.function);
            if (seen) continue;
            reported.push_back(b.function);
            lines.push_back(PageName(page) + " binds " + ToUtf8(b.function) +
                            ", which no menu function answers");
        }
    }
    return lines;
}

std::vector<std::string> UnboundOptionRows(const std::vector<OptionRow>& rows,
                                           const std::vector<MenuPageText>& pages) {
    std::vector<std::string> lines;
    for (const OptionRow& row : rows) {
        if (!row.page) continue;
        // The search does not stop at a match, so the last page of that name counts.
        const MenuPageText* page = nullptr;
        for (const MenuPageText& p : pages)
            if (WideEqualsNoCase(p.name, row.page)) page = &p;
        const std::string option = std::string("option ") + row.function;
        if (!page) {
            lines.push_back(option + " is shown by " + ToUtf8(row.page) + ", which does not exist");
            continue;
        }
        std::vector<Binding> bindings;
        // No error text is asked for, since UnansweredPageBindings already reports a malformed
        // page.
        ReadBindings(*page, bindings, nullptr);
        bool bound = false;
        // Function and IntName must match on the same element; a row without a key accepts any
        // IntName.
        for (const Binding& b : bindings)
            bound = bound || (WideEqualsNoCase(b.function, MakeWideString(row.function)) &&
                              (!row.key || WideEqualsNoCase(b.intName, row.key)));
        if (!bound)
            lines.push_back(option + " is shown by " + PageName(*page) + ", which binds no " + row.function +
                            (row.key ? " with IntName " + ToUtf8(row.key) : std::string()));
    }
    return lines;
}

std::vector<MenuPageText> ReadMenuPages() {
    std::vector<MenuPageText> pages;
    for (const WString& name : Files().ListFiles(u"Menu\\*.zrMenu")) {
        MenuPageText page{name, {}};
        // A page that cannot be read is left out, so an option row naming it is reported as shown
        // by a page that does not exist.
        if (!ReadWholeFile(u"Menu\\" + name, &page.xml)) continue;
        pages.push_back(std::move(page));
    }
    return pages;
}

std::vector<std::string> CheckMenuPageBindings() {
    const std::vector<MenuPageText> pages = ReadMenuPages();
    // Names handled by the console count as answered too, although the registry does not hold
    // them.
    std::vector<std::string> lines = UnansweredPageBindings(pages, [](WStringView name) {
        return MenuFunctionRegistry::Find(name) != nullptr || IsConsoleMenuFunction(name);
    });
    for (std::string& line : UnboundOptionRows(OptionTable(), pages))
        lines.push_back(std::move(line));
    for (const std::string& line : lines)
        LogMessage("FrontEnd: ^1%s^7", MakeWideString(line.c_str()));
    return lines;
}

}  // namespace zr
