// The game process as the player drives it: the Pause key, Escape and the in-game menu that holds
// the game, the start pause's focus mode, the video frames' file names, the blur pass without a
// device, the game's sounds when it is deactivated, and the local player each game keeps.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/key_codes.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "game/hud/hud.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/widget_factories.h"
#include "tests/game/game_fixtures.h"
#include "tests/support/test_support.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

// Counts the updates it receives.
class UpdateCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(UpdateCounter)
public:
    UpdateCounter() { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
    void OnUpdate(void*) { ++updates; }
    int32_t updates = 0;
};

// The in-game menu as the game sees it: a page may be open; Open shows it, and it then holds the
// game.
class TestMenu : public GameMenuHook {
public:
    bool IsEnabled() const override { return shown; }
    bool HoldsGame() const override { return shown; }
    void Input(float) override { ++inputs; }
    void Update(float) override { ++updates; }
    void Render() override {}
    void TickClients(float dt) override { ticks.push_back(dt); }
    bool HasOpenPage() const override { return page; }
    void Open() override { shown = true; }

    bool page = true;
    bool shown = false;
    int32_t inputs = 0;
    int32_t updates = 0;
    std::vector<float> ticks;
};

class GameProcessTest : public ::testing::Test {
protected:
    GameProcessTest() : engine(clock) {
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        StepRate() = kDefaultStepRate;
        missions.missions[u"Scripts\\A.zrScript"].read = [](zrGameContext&, GameMLP&) {
            return std::vector<int32_t>{};
        };
        engine.SetSettings(&settings);
        engine.Startup(0);
        AttachDevices(engine, nullptr, nullptr, &input);
        SetCurrentGameMenu(&menu);
        context = std::make_unique<zrGameContext>(&engine);
        context->StartGame(u"Scripts\\A.zrScript", true, true);
        game = context->GetGameProcess();
        counter = new UpdateCounter;
        context->GetRegistry()->AddToSceneNewId(counter);
    }
    ~GameProcessTest() override {
        context.reset();
        // The pages the HUD loaded stay in the page store until it is shut down, as at the
        // program's end.
        ShutDownMenuPages();
        SetCurrentGameMenu(nullptr);
        AttachDevices(engine, nullptr, nullptr, nullptr);
        engine.Shutdown();
        Files().UnmountAll();
        ConfigStore().Remove(u"MENUACCESS");
    }

    // A key goes down for one frame and up in the next.
    void Tap(int32_t key) {
        input.Press(key);
        game->Update(0.1f);
        input.Release(key);
        game->Update(0.1f);
    }
    // Whether the world steps during a frame of 0.1 s.
    bool WorldSteps() {
        const int32_t before = counter->updates;
        game->Update(0.1f);
        return counter->updates > before;
    }

    LogCapture log{3};
    TempDir dir;
    TestMissions missions;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    ScriptedInputDevice input;
    TestMenu menu;
    std::unique_ptr<zrGameContext> context;
    GameMLP* game = nullptr;
    UpdateCounter* counter = nullptr;
};

TEST_F(GameProcessTest, ThePauseKeyStopsAndRestartsTheWorld) {
    ASSERT_NE(game, nullptr);
    ASSERT_EQ(engine.GetTopMLP(), game);
    EXPECT_TRUE(WorldSteps());
    Tap(kPauseKey);
    EXPECT_TRUE(game->IsPaused());
    EXPECT_FALSE(WorldSteps()) << "the game clock stands still";
    EXPECT_GT(game->GetPauseFade(), 0.0f) << "the pause shows";
    Tap(kPauseKey);
    EXPECT_FALSE(game->IsPaused());
    EXPECT_TRUE(WorldSteps());
    // The fade goes back at one per second.
    for (int i = 0; i < 20; ++i) game->Update(0.1f);
    EXPECT_EQ(game->GetPauseFade(), 0.0f);
}

TEST_F(GameProcessTest, EscapeOpensTheInGameMenuWhichHoldsTheGameAndTakesTheInput) {
    Tap(kKeyEscape);
    EXPECT_TRUE(menu.shown);
    EXPECT_FALSE(WorldSteps()) << "the race stands still under the menu";
    const int32_t inputs = menu.inputs;
    game->Update(0.1f);
    EXPECT_GT(menu.inputs, inputs) << "the open menu gets the input";
    EXPECT_GT(menu.updates, 0);
    // Continue: the menu closes, the race goes on.
    menu.shown = false;
    EXPECT_TRUE(WorldSteps());
    // A game that keeps running under the menu (the results pages) goes on while it is open.
    context->keepRunningUnderMenu = 1;
    menu.shown = true;
    EXPECT_TRUE(WorldSteps());
}

// The program's clients (the online service's above all: a race's results come while it is on screen)
// are ticked once a frame with the frame time whether or not a page is open: by the game while the
// menu is closed, by the menu's own frame while it holds the game. The HUD's pages, opened and
// updated with the race, tick nothing themselves.
TEST_F(GameProcessTest, EachFrameTicksTheClientsOnceWhileTheMenuIsClosed) {
    std::vector<float> byPages;
    SetMenuTickHooks([&byPages](float dt) { byPages.push_back(dt); }, [&byPages](float dt) { byPages.push_back(dt); });
    InitWidgetFactories();
    dir.Write("Menu/Hud.zrMenu", "<zrDialog/>");
    auto* hud = new zrHUD;
    context->GetRegistry()->AddToSceneNewId(hud);
    hud->AddMenu(u"Hud.zrMenu");
    hud->AddMenu(u"Hud.zrMenu");
    ASSERT_EQ(hud->Menus().size(), 2u);
    const int32_t hudFrames = hud->Menus()[0]->GetFrameCounter();
    menu.page = false;
    game->Update(0.1f);
    game->Update(0.25f);
    EXPECT_EQ(menu.ticks, (std::vector<float>{0.1f, 0.25f}));
    EXPECT_EQ(menu.updates, 0);
    EXPECT_GT(hud->Menus()[0]->GetFrameCounter(), hudFrames) << "the HUD's pages update with the race";
    EXPECT_TRUE(byPages.empty()) << "the HUD's pages (opened or updated) tick nothing";
    menu.shown = true;
    game->Update(0.1f);
    EXPECT_EQ(menu.ticks.size(), 2u) << "the open menu's frame ticks them";
    EXPECT_EQ(menu.updates, 1);
    SetMenuTickHooks(nullptr, nullptr);
}

// A game a dedicated server hosts runs on one of its worker threads: its frames reach neither the
// program's menu nor the clients that menu ticks (the main thread's), open or closed.
TEST_F(GameProcessTest, AHostedGamesFramesLeaveTheMenuAndTheClientsAlone) {
    class HostedContext : public zrGameContext {
    public:
        HostedContext() : zrGameContext(nullptr) { SetHosted(true); }
    };
    HostedContext hosted;
    hosted.StartGame(u"Scripts\\A.zrScript", true, true);
    GameMLP* hostedGame = hosted.GetGameProcess();
    ASSERT_NE(hostedGame, nullptr);
    auto* node = new UpdateCounter;
    hosted.GetRegistry()->AddToSceneNewId(node);
    menu.page = false;
    hostedGame->Update(0.1f);
    menu.shown = true;
    const int32_t before = node->updates;
    hostedGame->Update(0.1f);
    EXPECT_TRUE(menu.ticks.empty());
    EXPECT_EQ(menu.updates, 0);
    EXPECT_GT(node->updates, before) << "the open menu holds only the program's own game";
}

TEST_F(GameProcessTest, EscapeDoesNothingWithoutMenuAccessOrAnOpenPage) {
    ConfigStore().Set(u"MENUACCESS", u"0");
    Tap(kKeyEscape);
    EXPECT_FALSE(menu.shown);
    ConfigStore().Remove(u"MENUACCESS");
    menu.page = false;
    Tap(kKeyEscape);
    EXPECT_FALSE(menu.shown);
    EXPECT_TRUE(WorldSteps());
}

TEST_F(GameProcessTest, TheStartPauseUpdatesOnlyItsNodesUntilAKeyGoesDown) {
    auto* node = new UpdateCounter;
    context->GetRegistry()->AddToSceneNewId(node);
    game->BeginFocus({node->GetId(), 999999});
    const int32_t nodeBefore = node->updates;
    EXPECT_FALSE(WorldSteps()) << "the world holds still";
    EXPECT_GT(node->updates, nodeBefore) << "the listed node is updated";
    EXPECT_GT(game->GetFocusFade(), 0.0f);
    Tap(57);  // any key
    EXPECT_FALSE(game->InFocusMode());
    EXPECT_TRUE(WorldSteps());
}

TEST_F(GameProcessTest, VideoFramesGoToTheRecordFoldersInTurn) {
    TextNode& config = ConfigStore();
    EXPECT_EQ(VideoFrameFileName(3), u"Video\\Video0003.JPG");
    config.Set(u"DEFAULTRECORDPATH", u"Frames\\");
    EXPECT_EQ(VideoFrameFileName(42), u"Frames\\Video0042.JPG");
    config.Set(u"RecordPath0", u"A\\");
    config.Set(u"RecordPath1", u"B\\");
    EXPECT_EQ(VideoFrameFileName(7), u"B\\Video0007.JPG");
    EXPECT_EQ(VideoFrameFileName(12), u"A\\Video0012.JPG");
    EXPECT_EQ(VideoFrameFileName(1234), u"A\\Video1234.JPG");
    // A folder outside the data folder is not written to.
    config.Set(u"RecordPath0", u"..\\Elsewhere\\");
    EXPECT_EQ(VideoFrameFileName(0), u"Video\\Video0000.JPG");
    EXPECT_TRUE(log.Contains("not a plain relative path"));
    for (const char16_t* key : {u"DEFAULTRECORDPATH", u"RecordPath0", u"RecordPath1"}) config.Remove(key);
}

TEST_F(GameProcessTest, WithoutAVideoDeviceThereIsNoBlurAndDeactivationSilencesTheGame) {
    ConfigStore().Set(u"RECORDVIDEO", u"1");
    EXPECT_FALSE(game->IsBlurPassActive(0.5f));
    ConfigStore().Remove(u"RECORDVIDEO");
    game->SetMotionBlur(0.5f);
    EXPECT_EQ(game->GetMotionBlur(), 0.0f);
    GameMasterSoundGroup().SetVolume(1.0f);
    game->Deactivate();
    EXPECT_EQ(GameMasterSoundGroup().GetVolume(), 0.0f);
    EXPECT_EQ(game->GetActivationFrames(), 1);
    // Drawn again, the game's sounds come back (no pause, no menu).
    game->Render();
    EXPECT_EQ(GameMasterSoundGroup().GetVolume(), 1.0f);
}

TEST_F(GameProcessTest, AGameStartsWithoutALocalPlayerEvenWhereAnEndedGameHadOne) {
    SetLocalPlayer(game, 7);
    // A game made, given a player and ended, then another made in the very same storage: a record
    // kept by the game's address would hand the newcomer the old game's player.
    zrGameContext session;
    auto storage = std::make_unique<std::aligned_storage_t<sizeof(GameMLP), alignof(GameMLP)>>();
    auto make = [&] {
        session.StartNetwork();
        return new (storage.get()) GameMLP(&session, u"Maps\\World.ZRW", u"Scripts\\A.zrScript");
    };
    auto end = [&](GameMLP* made) {
        // The session's objects go before their game.
        session.StartNetwork();
        made->~GameMLP();
    };
    GameMLP* first = make();
    SetLocalPlayer(first, 9);
    EXPECT_EQ(GetLocalPlayer(first), 9);
    end(first);
    GameMLP* second = make();
    EXPECT_EQ(GetLocalPlayer(second), 0);
    end(second);
    EXPECT_EQ(GetLocalPlayer(game), 7) << "each game keeps its own";
    EXPECT_EQ(GetLocalPlayer(nullptr), 0);
}

}  // namespace
}  // namespace zr::test
