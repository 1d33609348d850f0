// The start-up's cross-check of the menu pages against the menu functions: every name a page binds
// (Func, FuncX, FuncY and the forwarded TextFunc of any element) must be answered by a registered
// menu function, and every option row that names a page must be bound there under its key. Each
// disagreement is one log line naming the page and the name; a page item that binds an unknown
// name would otherwise get no answer at all and keep its defaults without a word.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/base/option_table.h"
#include "core/base/strings.h"

namespace zr {

// A page's name and its XML text.
struct MenuPageText {
    WString name;
    std::string xml;
};

// The bound names of the pages that `answered` does not know, one line each ("<page> binds <name>,
// which no menu function answers"); a page that is not well-formed XML is a line too.
std::vector<std::string> UnansweredPageBindings(const std::vector<MenuPageText>& pages,
                                                const std::function<bool(WStringView name)>& answered);

// The option rows that name a page which does not bind their function (with IntName = their key,
// for a row with a key), one line each.
std::vector<std::string> UnboundOptionRows(const std::vector<OptionRow>& rows,
                                           const std::vector<MenuPageText>& pages);

// The pages of the mounted "Menu" folder (its sub-folders are the editor's), sorted by name.
std::vector<MenuPageText> ReadMenuPages();

// Both checks over the mounted pages and the menu-function registry as it stands; logs each line
// and returns them (empty when the pages and the functions agree). Run at the end of the
// front-end's start-up.
std::vector<std::string> CheckMenuPageBindings();

}  // namespace zr
