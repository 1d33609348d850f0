// The online screens' hooks as the tests record them: each page the client opens ("page" or
// "page#TextKey") and each game it would join.
#pragma once

#include <string>
#include <vector>

#include "core/base/text_tree.h"
#include "net/online/qls_client.h"

namespace zr::test {

struct QlsScreenRecorder {
    std::vector<std::string> pages;
    int joins = 0;

    // Sets the hooks (they point at this recorder; reset them before it goes).
    void Install() {
        QlsScreenHooks hooks;
        hooks.beforePageOpen = [this](const TextNode& link) {
            std::string page = ToUtf8(link.Find(u"Link").GetText());
            if (link.HasKey(u"TextKey")) page += "#" + ToUtf8(link.Find(u"TextKey").GetText());
            pages.push_back(page);
        };
        hooks.joinGame = [this] { ++joins; };
        SetQlsScreenHooks(hooks);
    }
    static void Uninstall() { SetQlsScreenHooks(QlsScreenHooks()); }
};

}  // namespace zr::test
