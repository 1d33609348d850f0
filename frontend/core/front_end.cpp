#include "frontend/core/front_end.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "core/engine/process/mlp.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/video/video_device.h"
#include "frontend/career/career_data.h"
#include "frontend/core/page_bindings.h"
#include "frontend/lobby/lobby_menus.h"
#include "frontend/lobby/mp_lobby.h"
#include "frontend/menus/career_menus.h"
#include "frontend/menus/career_race_start.h"
#include "frontend/menus/garage_menus.h"
#include "frontend/menus/mp_menus.h"
#include "frontend/menus/profile_menus.h"
#include "frontend/menus/simple_functions.h"
#include "frontend/online/garage_render.h"
#include "frontend/online/qls_menus.h"
#include "frontend/online/qls_update.h"
#include "frontend/options/key_controls.h"
#include "frontend/options/option_items.h"
#include "frontend/results/highscores.h"
#include "frontend/results/results_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/hud/race_hud_functions.h"
#include "game/session_launcher.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/dialog.h"
#include "mission/nodes/music.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"
#include "world/lights/global_lighting.h"

namespace zr {

namespace {

std::vector<std::function<void()>>& InitSteps() {
    static std::vector<std::function<void()>> steps;
    return steps;
}

KeyControlBindings& Bindings() {
    static KeyControlBindings bindings;
    return bindings;
}

void AddShutdownStepOnce() {
    static bool added = false;
    if (added) return;
    added = true;
    AddGuiShutdownStep([] {
        ForgetPagesBeforeRace();
        ForgetPagesBeforeMission();
        SetGaragePreviewer(nullptr);
        ForgetQlsMenus();
        // The online service's clients and the racing session end with the menus (their workers
        // are joined here, before the process's exit handlers).
        ShutdownQlsClients();
        ShutDownRacingSession();
        ReleaseLobbyPictures();
        SetInputOptionInstances(nullptr, nullptr);
    });
}

// The menu of the screen as the running game drives it: the current menu, which holds the game
// while it is enabled.
class CurrentMenuHook : public GameMenuHook {
public:
    bool IsEnabled() const override {
        GameMenu* m = GetCurrentMenu();
        return m && m->IsEnabled();
    }
    bool HoldsGame() const override { return IsEnabled(); }
    void Input(float) override {
        FlushRetiredMenus();
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Input();
    }
    void Update(float frameTime) override {
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Update(frameTime, 0);
    }
    void TickClients(float frameTime) override { TickMenuClients(frameTime); }
    void Render() override {
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Render(0.0f, 0.0f);
    }
    bool HasOpenPage() const override {
        GameMenu* m = GetCurrentMenu();
        return m && !m->GetOpenItems().empty();
    }
    void Open() override {
        if (GameMenu* m = GetCurrentMenu()) m->SetEnabled(true);
    }
    float TopDialogFade() const override {
        const zrDialog* d = TopDialog();
        return d ? d->fade : 0.0f;
    }
    bool TopDialogCoversGame() const override {
        const zrDialog* d = TopDialog();
        return d && d->fullScreen;
    }

private:
    static const zrDialog* TopDialog() {
        GameMenu* m = GetCurrentMenu();
        if (!m) return nullptr;
        const OpenItemList& open = m->GetOpenItems();
        for (auto it = open.rbegin(); it != open.rend(); ++it)
            if (const auto* d = dynamic_cast<const zrDialog*>(*it)) return d;
        return nullptr;
    }
};

CurrentMenuHook& MenuHook() {
    static CurrentMenuHook hook;
    return hook;
}

// The game's sound groups start silent: the stored effects and music volumes of the options page
// (full when never set, clamped to 0..1) apply from the start, under the master group at full.
void ApplyStoredSoundVolumes() {
    GameEffectsSoundGroup().SetVolume(StoredOptionFloat(OptionId::kFXVolume));
    GameSecondSoundGroup().SetVolume(StoredOptionFloat(OptionId::kMusicVolume));
    GameMasterSoundGroup().SetVolume(1.0f);
}

// -1 no game, 0 a game held by the menu, 1 a game that keeps running under it.
int GameUnderMenu() {
    zrGameContext* root = CurrentGameRoot();
    if (!root || !root->GetGameProcess()) return -1;
    return root->keepRunningUnderMenu ? 1 : 0;
}

// Drives the current menu while no game does.
class FrontEndMenuProcess : public MLP {
public:
    // A page at rest is not drawn again (see kDrawsOnlyWhenChanged).
    explicit FrontEndMenuProcess(zrEngine& engine) : MLP(u"FrontEndMenu"), engine_(engine) {
        SetFlags(GetFlags() | kDrawsOnlyWhenChanged);
    }
    void Input(float dt) override { MenuHook().Input(dt); }
    void Update(float dt) override {
        // A mission that could not be played gave the screen back: its half-loaded game goes now,
        // outside its own frame.
        if (zrGameContext* root = CurrentGameRoot()) root->DropFailedGame();
        MenuHook().Update(dt);
    }
    void Render() override {
        if (VideoDevice* video = engine_.GetVideoDevice())
            video->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        MenuHook().Render();
    }

private:
    zrEngine& engine_;
};

// The online client's frame, then the highscore server's transfer: a race's result goes out (and
// its lists come in) whether or not the highscore page is open.
void TickOnlineClients(float frameTime) {
    UpdateCurrentQlsClient(frameTime);
    TrackScores().Read();
    // A finished update download: its status line, or the hand-over to its installer.
    PollQlsUpdate();
}

}  // namespace

FrontEndSubsystem::FrontEndSubsystem() = default;
FrontEndSubsystem::~FrontEndSubsystem() = default;

void FrontEndSubsystem::Prepare(zrEngine& engine, ApplicationSettings& settings) {
    auto createMenu = settings.createMenu;
    settings.createMenu = [this, &engine, createMenu](const WString& file) {
        if (createMenu) createMenu(file);
        if (engine.GetTopMLP() || process_) return;
        process_ = std::make_unique<FrontEndMenuProcess>(engine);
        engine.SetTopMLP(process_.get(), true);
    };
    engine_ = &engine;
}

void FrontEndSubsystem::TakeScreenForMenus() {
    if (!GetCurrentMenu() || !engine_) return;
    if (!process_) process_ = std::make_unique<FrontEndMenuProcess>(*engine_);
    if (engine_->GetTopMLP() != process_.get()) engine_->SetTopMLP(process_.get(), true);
}

void FrontEndSubsystem::ReleaseDevices(zrEngine& engine) {
    engine_ = nullptr;
    if (process_) engine.RemoveMLP(process_.get());
    process_.reset();
}

void AddFrontEndInitStep(std::function<void()> step) {
    if (step) InitSteps().push_back(std::move(step));
}

void InitFrontEnd() {
    AddShutdownStepOnce();
    if (zrEngine* engine = FrontEndEngine()) RegisterMenuConsoleCommands(*engine);
    MakeMenuFunction<zrContinueFunc>();
    MakeMenuFunction<zrExitFunc>();
    MakeMenuFunction<zrOptionsOpenFunc>();
    MakeMenuFunction<zrOptionsCloseFunc>();
    MakeMenuFunction<zrBackToLinkFunc>();

    RegisterOptionFunctions();
    MakeMenuFunction<zrInputDevice>();
    auto* type = MakeMenuFunction<zrInputType>();
    auto* level = MakeMenuFunction<zrFFLevel>();
    SetInputOptionInstances(type, level);
    RebuildDeviceKeys();
    MakeMenuFunction<zrGearbox>();
    MakeMenuFunction<zrDefaultInput>();
    MakeMenuFunction<zrMovieFunc>();
    MakeMenuFunction<zrLeaveMission>();
    MakeMenuFunction<zrMissionProblemText>();
    ApplyStoredSoundVolumes();
    // What the option items ask of the game: whether the device draws shadow maps, and the music
    // nodes whose playlists a new preference restarts.
    SetShadowMapSupport([] {
        zrEngine* engine = FrontEndEngine();
        return GlobalLighting::DeviceSupportsShadowMaps(engine ? engine->GetVideoDevice() : nullptr);
    });
    SetMusicRestarter([] { MusicPlayer::Instance().RestartAll(); });

    for (const WString& name : KeyControlNames()) {
        auto* control = new zrKeyControl(name);
        AdoptMenuFunction(control);
        MenuFunctionRegistry::AddNamed(control, name);
        if (WideStartsWithNoCase(name, u"MenuKeys[")) control->SetMenuKey(true);
    }

    RegisterEngineMenuFunctions();
    InitResultsMenus();
    InitProfileMenus();
    // The online service's screens; their first step makes the garage's 3D preview, shared by the
    // career's pages and the online garage (the career shows its cars through it, a damaged car
    // with its damaged model).
    InitQlsMenus();
    SetGaragePreviewer([](const CarDescription* car, int32_t skin, bool damaged) {
        if (zrQLSGarageRender* render = CurrentGarageRender()) render->SetCar(car, skin, damaged);
    });
    // The race HUD's and the race-results pages' functions.
    InitRaceHudMenus();
    // The racing module: the career of the default profile until one is picked, then its menus.
    if (!CurrentCareer()) ReloadCareer(kDefaultProfilePath, ProfileBaseFolder());
    InitRacingMenus();
    // The multiplayer lobby (hosting, finding, chat, tracks) and CONNECT.
    InitLobbyMenus();
    for (auto& step : InitSteps()) step();
    // The controls only know their options keys from the buttons bound to them, which load their
    // bindings when their page is built: a game started before that page was ever built (from the
    // first page, or by the console) would read no key at all.
    if (!LoadMenu(kControlsPage, true))
        LogMessage("FrontEnd: no %s; the keys are bound when a page binds them", kControlsPage);
    // Every name the pages bind has its function by now, and every option its page's binding.
    CheckMenuPageBindings();
}

ControlBindings* FrontEndControlBindings() {
    return &Bindings();
}

GameMenuHook& FrontEndGameMenu() {
    return MenuHook();
}

GuiHooks MakeFrontEndHooks(zrEngine& engine, std::function<SessionLauncher*()> launcher) {
    SetFrontEndEngine(&engine);
    SetFrontEndLauncher(std::move(launcher));
    SetGameMenuStateQuery(&GameUnderMenu);
    GuiHooks hooks;
    hooks.initFrontEnd = &InitFrontEnd;
    hooks.loadScript = &LoadScriptClicked;
    hooks.tickOnlineClient = &TickOnlineClients;
    hooks.tickRacingClient = &RacingMenusTick;
    hooks.tickLobby = &LobbyTick;
    return hooks;
}

}  // namespace zr
