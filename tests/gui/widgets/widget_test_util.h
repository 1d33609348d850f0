// Helpers of the widget tests: pages of one widget, input steps at a cursor, update steps.
#pragma once

#include "gui/widgets/dialog.h"
#include "gui/widgets/panel.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {

class WidgetTest : public MenuFixture {
protected:
    void SetUp() override {
        MenuFixture::SetUp();
        MenuFunctionRegistry::AddNamed(&fn, u"Fn");
        MenuFunctionRegistry::AddNamed(&other, u"Other");
    }
    // The first root item of a page written now (read without the cache).
    template <class W = zrGameMenuItem>
    W* Make(const std::string& xml) {
        Page("Widget.zrMenu", xml);
        auto* w = dynamic_cast<W*>(LoadMenu(u"Widget.zrMenu", false));
        EXPECT_NE(w, nullptr) << xml;
        return w;
    }
    // One input step of the item with the cursor at (x, y), after the input device's update.
    void InputAt(Entity* item, float x, float y, float dt = 0.05f, int32_t level = 1) {
        engine.Step(dt);
        MenuInputPayload p;
        p.list = &list;
        p.x = p.absX = x;
        p.y = p.absY = y;
        p.time = static_cast<float>(engine.time);
        p.pointerLevel = level;
        SendMenuMessage(item, msg::zrGameMenuInput, p);
    }
    void UpdateOf(zrGameMenuItem* item, float dt = 0.05f, int32_t covered = 0) {
        MenuUpdatePayload p;
        p.list = &list;
        p.frameTime = dt;
        p.covered = covered;
        SendMenuMessage(item, msg::zrGameMenuUpdate, p);
    }

    RecordingFunction fn, other;
    OpenItemList list;
};

}  // namespace zr::test
