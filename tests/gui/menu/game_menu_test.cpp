// The menu manager: menus without a root, enabling, clearing, the virtual resolution, the current
// menu, the first menu's start-up and the menu mutex.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "gui/widgets/dialog.h"
#include "tests/gui/gui_fixture.h"

namespace zr::test {
namespace {

class GameMenuTest : public MenuFixture {};

// The current menu's update ticks the clients, even when its page is missing; a menu that is not
// the current one (a page of the HUD or the console) ticks nothing, so that the clients advance
// once a frame.
TEST_F(GameMenuTest, AMenuOfAMissingPageSendsNothingButStillTicksTheClients) {
    std::vector<float> online, racing;
    SetMenuTickHooks([&online](float dt) { online.push_back(dt); }, [&racing](float dt) { racing.push_back(dt); });
    ReplaceCurrentMenu(std::make_unique<GameMenu>(u"Nowhere.zrMenu", true));
    GameMenu& menu = *GetCurrentMenu();
    EXPECT_EQ(menu.GetRootItem(), nullptr);
    EXPECT_TRUE(menu.GetOpenItems().empty());
    menu.SetEnabled(true);
    menu.Input();
    menu.Update(0.25f, 0);
    menu.Render(0, 0);
    EXPECT_EQ(menu.GetFrameCounter(), 0);
    EXPECT_EQ(online, std::vector<float>{0.25f});
    EXPECT_EQ(racing, std::vector<float>{0.25f});
    Page("Hud.zrMenu", "<zrDialog/>");
    GameMenu page(u"Hud.zrMenu", false);
    page.SetEnabled(true);
    page.Update(0.5f, 0);
    EXPECT_EQ(page.GetFrameCounter(), 1) << "the page updates";
    EXPECT_EQ(online, std::vector<float>{0.25f}) << "but ticks nothing";
    EXPECT_EQ(racing, std::vector<float>{0.25f});
    DestroyAllMenus();
    SetMenuTickHooks(nullptr, nullptr);
}

TEST_F(GameMenuTest, AMenuStartsDisabledWithItsRootOpenAndClearDisablesItAgain) {
    Page("Root.zrMenu", "<zrDialog/>");
    GameMenu menu(u"Root.zrMenu", false);
    EXPECT_FALSE(menu.IsEnabled());
    ASSERT_NE(menu.GetRootItem(), nullptr);
    EXPECT_EQ(menu.GetOpenItems(), OpenItemList{menu.GetRootItem()});
    EXPECT_TRUE(menu.GetRootItem()->IsActive());
    menu.SetEnabled(true);
    menu.Clear();
    EXPECT_FALSE(menu.IsEnabled());
    EXPECT_TRUE(menu.GetOpenItems().empty());
    EXPECT_FALSE(menu.GetRootItem()->IsActive());
    menu.Reset();
    EXPECT_EQ(menu.GetOpenItems().size(), 1u);
}

// Pops the top entry of the list when it is deactivated.
class PopOnDeactivate : public Entity {
    ZR_ENTITY_ROOT_CLASS(PopOnDeactivate)
public:
    PopOnDeactivate() { ZR_HANDLE_MESSAGE(msg::zrMenuDeactivate, OnDeactivate); }
    void OnDeactivate(void* p, int32_t s) {
        ++count;
        auto* q = PayloadAs<MenuItemListPayload>(p, s);
        if (q && q->list && !q->list->empty() && q->list->back() == this) q->list->pop_back();
    }
    int count = 0;
};

TEST_F(GameMenuTest, ClearVisitsEachRemainingEntryOnceWhenTheTopPopsItself) {
    Page("Root.zrMenu", "<zrDialog/>");
    GameMenu menu(u"Root.zrMenu", false);
    PopOnDeactivate a, top;
    menu.GetOpenItems().push_back(&a);
    menu.GetOpenItems().push_back(&top);
    menu.Clear();
    EXPECT_TRUE(menu.GetOpenItems().empty());
    EXPECT_EQ(a.count, 1);
    EXPECT_LE(top.count, 1);
}

TEST_F(GameMenuTest, TheVirtualResolutionComesFromTheConfiguration) {
    Page("Root.zrMenu", "<zrDialog/>");
    ConfigStore().Set(u"VirtualRTx", u"1024");
    ConfigStore().Set(u"VirtualRTy", u"768");
    GameMenu menu(u"Root.zrMenu", false);
    EXPECT_EQ(menu.GetVirtualWidth(), 1024);
    EXPECT_EQ(menu.GetVirtualHeight(), 768);
    ConfigStore().Remove(u"VirtualRTx");
    ConfigStore().Remove(u"VirtualRTy");
    GameMenu plain(u"Root.zrMenu", false);
    EXPECT_EQ(plain.GetVirtualWidth(), 800);
    EXPECT_EQ(plain.GetVirtualHeight(), 600);
}

TEST_F(GameMenuTest, AReplacedCurrentMenuIsDestroyedBetweenFrames) {
    Page("A.zrMenu", "<zrDialog/>");
    Page("B.zrMenu", "<zrDialog/>");
    CreateCurrentMenu(u"A.zrMenu");
    GameMenu* a = GetCurrentMenu();
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->ShowsCursor());
    SetCurrentMenuEnabled(true);
    EXPECT_TRUE(a->IsEnabled());
    {
        // CREATEMENU run from inside a menu step (a function of the menu) keeps the old menu alive.
        MenuStepLock step;
        CreateCurrentMenu(u"B.zrMenu");
        FlushRetiredMenus();
        EXPECT_TRUE(a->IsEnabled()) << "still a live object (AddressSanitizer builds check it)";
    }
    GameMenu* b = GetCurrentMenu();
    EXPECT_NE(b, a);
    EXPECT_FALSE(b->IsEnabled());
    RunCurrentMenuFrame(0.05f);  // disabled: nothing runs, but the old menu goes
    EXPECT_EQ(b->GetFrameCounter(), 0);
    SetCurrentMenuEnabled(true);
    RunCurrentMenuFrame(0.05f);
    EXPECT_EQ(b->GetFrameCounter(), 1);
}

TEST_F(GameMenuTest, TheFirstMenuRunsTheStartUpOnce) {
    ShutDownGui();
    int factories = 0, frontEnd = 0;
    SetWidgetFactoryInit([&factories] {
        ++factories;
        InitWidgetFactories();
    });
    SetFrontEndInit([&frontEnd] {
        ++frontEnd;
        RegisterEngineMenuFunctions();
    });
    Page("Root.zrMenu", "<zrDialog/>");
    EXPECT_FALSE(FirstMenuStartupDone());
    GameMenu a(u"Root.zrMenu", false), b(u"Root.zrMenu", false);
    EXPECT_EQ(factories, 1);
    EXPECT_EQ(frontEnd, 1);
    EXPECT_NE(dynamic_cast<zrDialog*>(a.GetRootItem()), nullptr);
}

// Reports whether another thread can take the menu mutex while the menu's update runs.
class MutexProbe : public Entity {
    ZR_ENTITY_ROOT_CLASS(MutexProbe)
public:
    MutexProbe() { ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate); }
    void OnUpdate(void*, int32_t) {
        std::thread t([this] {
            otherGotIt = MenuMutex().TryLock(0.0f);
            if (otherGotIt) MenuMutex().Unlock();
        });
        t.join();
        ++calls;
    }
    std::atomic<bool> otherGotIt{true};
    int calls = 0;
};

TEST_F(GameMenuTest, StepsHoldTheMenuMutexAndWaitForItWithoutATimeOut) {
    MutexProbe probe;
    MenuFunctionRegistry::AddNamed(&probe, u"Probe");
    Page("Root.zrMenu", R"(<zrDialog><Update Func="Probe"/></zrDialog>)");
    GameMenu menu(u"Root.zrMenu", false);
    LogCapture log;
    menu.Update(0.05f, 0);
    ASSERT_EQ(probe.calls, 1);
    EXPECT_FALSE(probe.otherGotIt) << "the step holds the mutex";
    // After the step the mutex is free again, and nothing was skipped or reported.
    std::thread([&probe] {
        probe.otherGotIt = MenuMutex().TryLock(0.0f);
        if (probe.otherGotIt) MenuMutex().Unlock();
    }).join();
    EXPECT_TRUE(probe.otherGotIt);
    EXPECT_FALSE(log.Contains("Failed locking mutex"));
    MenuFunctionRegistry::RemoveKey(MenuFunctionRegistry::KeyOf(u"Probe"));
}

}  // namespace
}  // namespace zr::test
