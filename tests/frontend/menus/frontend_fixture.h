// The menus with the front-end's start-up run over the demo data, a clean configuration store and
// the current career reset; graphics capabilities pinned by the test.
#pragma once

#include <string>

#include "app/program_hooks.h"
#include "core/base/text_tree.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/text_fields.h"
#include "frontend/options/option_items.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {

// Base: MenuFixture, or MenuGlFixture for a video device.
template <class Base>
class FrontEndOver : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (this->HasFatalFailure()) return;
        ConfigStore().Clear();
        ResetOptionState();
        OverrideGraphicsCaps(&caps);
        CurrentProfilePath().clear();
        ProfileDifficulty() = 1;
        SetProfileBaseFolder(this->dir.Path());
        DestroyCurrentCareer();
        // The host name the player typed lives as long as the process: each test starts without one.
        DefaultServerName().clear();
        BeforeStartUp();
        StartProgramFrontEnd();
    }
    // What the start-up script stored before the menus start (the fixture's store is empty).
    virtual void BeforeStartUp() {}
    void TearDown() override {
        DestroyCurrentCareer();
        DefaultServerName().clear();
        OverrideGraphicsCaps(nullptr);
        ConfigStore().Clear();
        SetProfileBaseFolder(std::string());
        Base::TearDown();
    }
    Entity* Fn(WStringView name) {
        Entity* f = MenuFunctionRegistry::Find(name);
        EXPECT_NE(f, nullptr) << ToUtf8(name);
        return f;
    }
    // An item that only carries an IntName (rows, sliders, binding buttons).
    zrGameMenuItem* Item(WStringView intName) {
        items_.push_back(std::make_unique<zrGameMenuItem>());
        items_.back()->SetIntName(intName);
        return items_.back().get();
    }
    std::string ConfigFile() { return this->dir.Read("Config.cfg"); }

    GraphicsCaps caps{20, 20, true};
    LogCapture log;

private:
    std::vector<std::unique_ptr<zrGameMenuItem>> items_;
};

using FrontEndTest = FrontEndOver<MenuFixture>;

}  // namespace zr::test
