// Every page the game ships (its folders and row templates too), read with the game's fonts: the
// texts it shows from the language table fit their boxes, and a click takes a button only on its
// text (a field and a list's row on their box).
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "gui/fonts/font.h"
#include "gui/fonts/font_table.h"
#include "gui/widgets/text_button.h"
#include "tests/gui/gui_fixture.h"
#include "tests/gui/text_fit.h"

namespace zr::test {
namespace {

class ShippedPagesTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        if (HasFatalFailure()) return;
        LoadFonts(nullptr);
    }
    void TearDown() override {
        ShutDownGui();
        ReleaseFonts();
        MenuFixture::TearDown();
    }
    // Runs the check on every text button of every shipped page; the number of pages read.
    int EachTextButton(const std::function<void(const std::string& page, zrTextButton& b)>& check) {
        const std::filesystem::path menus = GuiRunData() / "Menu";
        int pages = 0;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(menus)) {
            if (!entry.is_regular_file() || entry.path().extension() != ".zrMenu") continue;
            std::string name = std::filesystem::relative(entry.path(), menus).string();
            for (char& c : name)
                if (c == '/') c = '\\';
            zrGameMenuItem* root = LoadMenu(WidenString(name), false);
            if (!root) continue;
            ++pages;
            std::vector<zrGameMenuItem*> items;
            CollectItems(root, &items);
            for (zrGameMenuItem* item : items)
                if (auto* b = dynamic_cast<zrTextButton*>(item)) check(name, *b);
            ReleaseMenuItem(root);
        }
        return pages;
    }
};

// The texts a page shows from the language table (a key, or the key function), measured with its
// font: no line wider than its box, no more lines than it shows, none reaching below its box (the
// descenders and the outline of its last line included). What a function fills in at run time is
// measured by the program tests on the pages they open (OverflowingTexts).
TEST_F(ShippedPagesTest, EveryTextFromTheLanguageTableFitsItsBox) {
    std::vector<std::string> overflow;
    const int pages = EachTextButton([&](const std::string& page, zrTextButton& b) {
        const WString& function = b.TextBinding().name;
        if (!function.empty() && function != u"zrTextKey") return;
        const std::string why = TextOverflow(b);
        if (!why.empty()) overflow.push_back(page + ": " + why);
    });
    EXPECT_GT(pages, 50);
    EXPECT_TRUE(overflow.empty()) << ::testing::PrintToString(overflow);
}

// A click on a page's button takes it on its text and a line height beside it, not on the empty
// rest of a wide box; a text field's item and a list's row take their whole box.
TEST_F(ShippedPagesTest, AClickTakesAButtonOnlyWhereItsTextIs) {
    std::vector<std::string> wide;
    EachTextButton([&](const std::string& page, zrTextButton& b) {
        if (b.ClickedBindings().empty() || b.TakesWholeBox()) return;
        Font* font = nullptr;
        const WString text = b.QueryText(&font);
        if (!font || text.empty()) return;
        const RectF hit = b.HitRect();
        const float room = font->GetTextWidth(text) + static_cast<float>(font->GetSize()) + 1.0f;
        if (hit.right - hit.left > room)
            wide.push_back(page + ": " + ToUtf8(text) + " takes " + std::to_string(hit.right - hit.left) + " pixels");
    });
    EXPECT_TRUE(wide.empty()) << ::testing::PrintToString(wide);
}

}  // namespace
}  // namespace zr::test
