// The human driver's racing HUD page, rear-view mirror and force feedback, with doubles for the
// game's presentation, the video device and the input device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "actors/drivers/human_driver.h"
#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "devices/input/input_manager.h"
#include "devices/video/shader_params.h"
#include "devices/video/video_device.h"
#include "tests/actors/driver_fixtures.h"

namespace zr::test {
namespace {

// Drives zrHumanDriver through its messages and checks what reaches the outside: HUD pages added
// and removed, mirror images rendered, force feedback effects set. The doubles below only record
// or count calls, so a test acts on the driver and then reads their fields. HumanDriverTest
// installs the presentation and the engine globally before a driver is made, since the driver
// finds its input device through them. The mirror tests send updates straight to the driver, while
// the spring test also steps a real car. Time advances by this step of 1/75 s unless a test picks
// its own.
constexpr float kStep = 1.0f / 75.0f;

// Carries a kind and a size but no pixels, which is enough for tests that compare textures by
// pointer and dimensions.
class FakeTexture : public Texture {
public:
    FakeTexture(int32_t kind, float w, float h) : Texture(kind), w_(w), h_(h) {}
    float GetImageWidth() const override { return w_; }
    float GetImageHeight() const override { return h_; }
    int32_t GetFormat() const override { return 0; }

private:
    float w_, h_;
};

// A video device that makes textures of the sizes asked for and counts its targets.
class MirrorDevice : public VideoDevice {
public:
    bool Reset(WindowBase*, int32_t, int32_t, int32_t, std::vector<Texture*>*) override { return true; }
    void SetGamma(float, float) override {}
    void Clear(int32_t, const ColorF&, float, int32_t) override {}
    bool CaptureScreen(std::vector<uint32_t>&, int32_t*, int32_t*) override { return false; }
    void DumpStats() override {}
    // The device keeps no pointer to what it makes, so whoever receives the texture is the one to
    // release it.
    Texture* CreateTexture(const TextureDesc& d) override {
        return new FakeTexture(1, static_cast<float>(d.imageWidth), static_cast<float>(d.imageHeight));
    }
    Texture* CreateRenderTarget(const TextureDesc& d, int32_t) override {
        ++targets;
        return new FakeTexture(2, static_cast<float>(d.imageWidth), static_cast<float>(d.imageHeight));
    }
    Texture* CreateDepthStencil(int32_t w, int32_t h, int32_t format, bool, Texture*, int32_t) override {
        // Kept so that a test can check which depth format the driver asked for.
        depthFormat = format;
        return new FakeTexture(6, static_cast<float>(w), static_cast<float>(h));
    }
    int32_t targets = 0;
    int32_t depthFormat = 0;
};

// The game's presentation as the driver sees it.
class TestPresentation : public DriverPresentation {
public:
    WString GetHudPrefix() const override { return prefix; }
    bool HasHud() const override { return hud; }
    void AddHudPage(WStringView f) override { added.emplace_back(f); }
    void RemoveHudPage(WStringView f) override { removed.emplace_back(f); }
    // Copies the view, so it can be checked after the call has returned. The two textures are kept
    // as bare pointers and are good for comparison while the driver that made them lives.
    void RenderMirror(const MirrorView& v, Texture* colour, Texture* depth) override {
        ++images;
        last = v;
        lastColour = colour;
        lastDepth = depth;
    }
    WString prefix = u"HUD\\SP_";
    bool hud = true;
    std::vector<WString> added, removed;
    int32_t images = 0;
    MirrorView last;
    Texture* lastColour = nullptr;
    Texture* lastDepth = nullptr;
};

// An effect that records what it is told.
class RecordingEffect : public ForceFeedbackEffect {
public:
    void Start() override { ++starts; }
    void Stop() override { ++stops; }
    // Value and apply flag are stored together, and the counter tells a repeated set of the same
    // value from no set at all.
    void SetMagnitude(float v, bool apply) override {
        magnitude = v;
        magnitudeApplied = apply;
        ++magnitudeSets;
    }
    void SetGain(float v, bool apply) override {
        gain = v;
        gainApplied = apply;
        ++gainSets;
    }
    int32_t starts = 0, stops = 0, magnitudeSets = 0, gainSets = 0;
    // Both start outside the values the tests expect, so an effect that was never set cannot pass
    // for one set to 0.
    float magnitude = -9.0f, gain = -9.0f;
    bool magnitudeApplied = false, gainApplied = false;
};

// Hands a new recording effect to the driver for each request and notes the file and the joystick,
// in the order of the requests. The driver owns the effects; the pointers kept in effects are for
// looking only and are valid while the driver keeps them.
class JoystickInput : public ScriptedInputDevice {
public:
    std::unique_ptr<ForceFeedbackEffect> CreateEffect(int32_t joystick, WStringView file) override {
        files.emplace_back(file);
        joysticks.push_back(joystick);
        auto e = std::make_unique<RecordingEffect>();
        // The bare pointer has to be taken before the return, which gives the ownership away.
        effects.push_back(e.get());
        return e;
    }
    std::vector<WString> files;
    std::vector<int32_t> joysticks;
    std::vector<RecordingEffect*> effects;
};

// The engine as the driver reaches it: only the input device matters here.
class InputOnlyEngine : public EngineAccess {
public:
    VideoDevice* GetVideoDevice() const override { return nullptr; }
    AudioDevice* GetAudioDevice() const override { return nullptr; }
    InputManager* GetInputDevice() const override { return input; }
    WindowBase* GetWindow() const override { return nullptr; }
    Language& GetLanguage() override { return language; }
    void QueueConsoleLine(WStringView) override {}
    bool ExecuteCommand(WStringView, const WString&) override { return false; }
    float GetFrameTime() const override { return kStep; }
    double GetRunningTime() const override { return 0.0; }
    int32_t GetFrameNumber() const override { return 0; }
    void RequestStop() override {}
    bool IsRunning() const override { return true; }
    void PushMLP(MLP*, bool) override {}
    void SetTopMLP(MLP*, bool) override {}
    MLP* GetTopMLP() const override { return nullptr; }
    void RestartFrameTimer() override {}
    // Null until a test sets it, so a driver made before that finds no input device and asks for
    // no effects.
    InputManager* input = nullptr;
    // Declared before language, which points to it: the map is then built first and destroyed
    // last.
    Language::TextMap texts;
    Language language{&texts};
};

// A vehicle that is not a car; it counts its input steps.
class NotACar : public Entity {
    ZR_ENTITY_ROOT_CLASS(NotACar)
public:
    // Answers zrHumanInput and is no zrCar, which lets the tests tell what the driver does for
    // every vehicle from what it does for cars.
    NotACar() { ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnInput); }
    void OnInput() { ++inputs; }
    int32_t inputs = 0;
};

// The car game with a video device and the world's shared shader parameters.
class VideoGame : public CarTestGame {
public:
    VideoDevice* GetVideoDevice() const override { return device; }
    ShaderParams* GetWorldShaderParams() override { return &params; }
    // Not owned. A test keeps its device alive longer than the driver made on this game.
    VideoDevice* device = nullptr;
    ShaderParams params;
};

class HumanDriverTest : public DriverFixture {
protected:
    HumanDriverTest() {
        // The demo cars are read first; the mirror mask is then looked for where there is none, so
        // that it is the device's stand-in texture.
        DemoCar(u"Swift");
        Files().UnmountAll();
        SetDriverPresentation(&presentation);
        // Remembered so that the destructor can put back whatever engine was current before the
        // test.
        previousEngine = CurrentEngine();
        SetCurrentEngine(&engine);
    }
    ~HumanDriverTest() override {
        // Both globals are reset in the destructor's body, while the engine and the presentation
        // still exist; members are destroyed after it, so neither global is left pointing to a
        // dead object.
        SetCurrentEngine(previousEngine);
        SetDriverPresentation(nullptr);
        // The constructor took every file system away, so the run data is mounted again for the
        // tests that follow in the same process.
        if (const char* data = std::getenv("ZR_TEST_DATA"))
            Files().Mount(std::make_unique<DirectoryFileSystem>(data));
    }

    TestPresentation presentation;
    InputOnlyEngine engine;
    EngineAccess* previousEngine = nullptr;
};

TEST_F(HumanDriverTest, TheRacingHudPageIsAddedForACarWithThePrefixAndRemovedWithTheDriver) {
    zrCar* car = BareCar(Vector3(0, 300, 0), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* heli = new NotACar();
    game.registry.AddToSceneNewId(heli);
    // A driver of the car, of the helicopter, and of the car again without a HUD and without a
    // presentation: only the first shows the racing HUD page.
    auto drive = [&](Entity* vehicle) {
        auto* human = new zrHumanDriver(&game);
        game.registry.AddToSceneNewId(human);
        auto* player = new zrPlayer();
        game.registry.AddToSceneNewId(player);
        // The vehicle is both listed and made current before Setup, because the page is expected
        // as soon as Setup returns.
        player->vehicleIds.push_back(vehicle->GetId());
        player->currentVehicle = vehicle->GetId();
        human->Setup(player, nullptr);
        return human;
    };
    zrHumanDriver* human = drive(car);
    ASSERT_EQ(presentation.added.size(), 1u);
    // The page's name is the presentation's prefix followed by a fixed ending: "HUD\SP_" and
    // "RacingHUD.zrMenu".
    EXPECT_EQ(presentation.added[0], u"HUD\\SP_RacingHUD.zrMenu");
    EXPECT_EQ(human->GetHudPage(), u"HUD\\SP_RacingHUD.zrMenu");
    EXPECT_TRUE(presentation.removed.empty());
    // Deleting the driver is what takes the page away, so nothing may appear in removed before
    // this point.
    delete human;
    ASSERT_EQ(presentation.removed.size(), 1u);
    EXPECT_EQ(presentation.removed[0], presentation.added[0]);

    human = drive(heli);
    EXPECT_TRUE(human->GetHudPage().empty()) << "a helicopter draws its own HUD";
    delete human;
    presentation.hud = false;
    human = drive(car);
    delete human;
    SetDriverPresentation(nullptr);
    human = drive(car);
    delete human;
    // Both counts are still 1: the three later drivers added no page, and their deletion did not
    // remove one they never had.
    EXPECT_EQ(presentation.added.size(), 1u);
    EXPECT_EQ(presentation.removed.size(), 1u);
}

TEST_F(HumanDriverTest, WithoutAVideoDeviceThereIsNoMirror) {
    zrHumanDriver human(&game);
    EXPECT_EQ(human.GetMirrorTexture(), nullptr);
    // A request with no texture to draw into must be harmless: the update that follows renders
    // nothing.
    human.RequestMirror();
    float dt = kStep;
    human.HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    EXPECT_EQ(presentation.images, 0);
}

TEST_F(HumanDriverTest, TheMirrorRendersAtMostEveryFiftiethOfASecondWhileAsked) {
    MirrorDevice device;
    VideoGame video;
    video.device = &device;
    // Declared after the device and the game, so the driver is destroyed first and both are still
    // there when it lets go of its textures.
    auto human = std::make_unique<zrHumanDriver>(&video);
    ASSERT_NE(human->GetMirrorTexture(), nullptr);
    ASSERT_NE(human->mirrorMask, nullptr);
    // The target has the mask's size rounded down to whole pixels, because a texture cannot have a
    // fraction of one.
    EXPECT_EQ(human->GetMirrorTexture()->GetImageWidth(), std::floor(human->mirrorMask->GetWidth()));
    EXPECT_EQ(human->GetMirrorTexture()->GetImageHeight(), std::floor(human->mirrorMask->GetHeight()));
    EXPECT_EQ(device.targets, 1);
    EXPECT_EQ(device.depthFormat, 11);
    // The mask is the shared "MirrorMask" parameter.
    const ShaderParam* mask = video.params.FindOwnParam(InternParamName(u"MirrorMask"));
    EXPECT_NE(mask, nullptr);

    // Steps of 0.01 s are fine enough to see the 0.05 s hold: five of them pass between two
    // images.
    float dt = 0.01f;
    auto update = [&] { human->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0); };
    // Not asked: nothing.
    update();
    EXPECT_EQ(presentation.images, 0);
    // Asked: one image at once, then the timer holds the next request.
    human->RequestMirror();
    update();
    EXPECT_EQ(presentation.images, 1);
    EXPECT_EQ(presentation.lastColour, human->GetMirrorTexture());
    EXPECT_NE(presentation.lastDepth, nullptr);
    EXPECT_EQ(presentation.last.mode, 3);
    EXPECT_TRUE(presentation.last.lookBack);
    EXPECT_FLOAT_EQ(presentation.last.farPlane, 1000.0f);
    // The view holds radians: 50 degrees are about 0.8727.
    EXPECT_NEAR(presentation.last.fieldOfView, 50.0f * 3.1415927f / 180.0f, 1e-6f);
    // Two requests within 0.05 s give one image; the waiting one is served when the timer runs out.
    human->RequestMirror();
    update();
    human->RequestMirror();
    update();
    EXPECT_EQ(presentation.images, 1);
    // The two updates above already ran against the timer, so they count towards the wait.
    int32_t updates = 2;
    // The limit of 20 turns a request that is never served into a failed check instead of an
    // endless loop.
    while (presentation.images < 2 && updates < 20) {
        update();
        ++updates;
    }
    EXPECT_EQ(presentation.images, 2);
    // The hold is 0.05 / 0.01 = 5 updates; a sixth is allowed because repeated subtraction of 0.01
    // may leave a tiny rest above zero.
    EXPECT_GE(updates, 5);
    EXPECT_LE(updates, 6);
    // Ten updates are 0.1 s, twice the hold. No third image comes, so the two requests made during
    // the wait were merged into one and used up.
    for (int i = 0; i < 10; ++i)
        update();
    EXPECT_EQ(presentation.images, 2);
}

TEST_F(HumanDriverTest, SixEffectsOnTheFirstJoystickAndTheSpringStartsCentred) {
    JoystickInput input;
    engine.input = &input;
    {
        // The input device has no joystick yet: the driver asks for no effect, and looking one up
        // gives null.
        zrHumanDriver none(&game);
        EXPECT_TRUE(input.files.empty());
        EXPECT_EQ(none.GetEffect(0), nullptr);
    }
    // The joystick must be there before the driver is made, since the effects are created in its
    // constructor.
    input.AddJoystick(u"Wheel", 1, 2);
    zrHumanDriver human(&game);
    ASSERT_EQ(input.files.size(), 6u);
    const char16_t* expected[] = {u"Misc\\SteerSpring.FFE", u"Misc\\Boost.FFE",     u"Misc\\CollisionL.FFE",
                                  u"Misc\\CollisionR.FFE",  u"Misc\\CollisionF.FFE", u"Misc\\CollisionB.FFE"};
    for (size_t i = 0; i < 6; ++i) {
        // The order matters as well as the names, because effects are reached by index and index 0
        // is the spring.
        EXPECT_EQ(input.files[i], expected[i]);
        EXPECT_EQ(input.joysticks[i], 0);
    }
    RecordingEffect* spring = input.effects[0];
    // The spring runs from the start with its magnitude set to 0 and applied, so the wheel is not
    // pulled to a side. The other five are created but not started.
    EXPECT_EQ(spring->starts, 1);
    EXPECT_EQ(spring->magnitude, 0.0f);
    EXPECT_TRUE(spring->magnitudeApplied);
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ(input.effects[i]->starts, 0);
}

TEST_F(HumanDriverTest, TheSpringFollowsTheImpactShakeInTheAirAndIsLeftAloneForOtherVehicles) {
    JoystickInput input;
    input.AddJoystick(u"Wheel", 1, 2);
    engine.input = &input;
    SetControlBindings(&keys);
    // With the level at one half, the offset sent to the spring is half of the shake.
    ConfigStore().Set(u"_FFLevel", u"0.5");
    zrCar* car = BareCar(Vector3(0, 300, 0), Vector3(0, 0, -1));
    ASSERT_NE(car, nullptr);
    auto* human = new zrHumanDriver(&game);
    game.registry.AddToSceneNewId(human);
    auto* player = new zrPlayer();
    game.registry.AddToSceneNewId(player);
    Seat(player, car);
    human->Setup(player, nullptr);
    RecordingEffect* spring = input.effects[0];
    float dt = kStep;
    // One turn of the driver: its input message first, then the update, both with the same step.
    auto input_step = [&] {
        human->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
        human->HandleMessage(msg::zrUpdate.Hash(), &dt, sizeof(dt), 0);
    };
    // 25 steps are a third of a second, during which the car falls from 300 units up and is still
    // clear of the ground.
    for (int i = 0; i < 25; ++i)
        game.Step(kStep);
    // High in the air: the strength is the shake's size, at least 0.1; the offset is the shake
    // times the level.
    ASSERT_FALSE(car->IsOnGround());
    struct Case {
        float shake, offset, strength;
    };
    // A shake of 0.6 gives offset 0.6 * 0.5 = 0.3 and strength 0.6. A shake of -0.02 gives offset
    // -0.01, which keeps its sign, while its size 0.02 is raised to the least strength of 0.1.
    for (const Case c : {Case{0.6f, 0.3f, 0.6f}, Case{-0.02f, -0.01f, 0.1f}}) {
        car->impactShake = Vector3(c.shake, 0.0f, 0.0f);
        // A negative timer makes the spring due at once; otherwise the second case would fall into
        // the wait begun by the first.
        human->ffTimer = -1.0f;
        input_step();
        EXPECT_NEAR(spring->magnitude, c.offset, 1e-6f);
        EXPECT_NEAR(spring->gain, c.strength, 1e-6f);
        EXPECT_TRUE(spring->gainApplied);
    }
    // The spring waits 0.1 s between updates.
    const int32_t sets = spring->gainSets;
    // Only 1/75 s, about 0.013, has passed since the last update of the spring, far less than 0.1
    // s.
    input_step();
    EXPECT_EQ(spring->gainSets, sets);
    ConfigStore().Set(u"_FFLevel", u"0");
    SetControlBindings(nullptr);

    // A vehicle that is not a car gets its input but no spring update.
    auto* heli = new NotACar();
    game.registry.AddToSceneNewId(heli);
    // Changing the player's current vehicle is enough: the driver looks it up at each input,
    // without another Setup.
    player->currentVehicle = heli->GetId();
    // The timer is made due again, so that an unchanged count comes from the kind of vehicle and
    // not from the wait.
    human->ffTimer = -1.0f;
    const int32_t before = spring->gainSets;
    input_step();
    EXPECT_EQ(heli->inputs, 1);
    EXPECT_EQ(spring->gainSets, before);
}

}  // namespace
}  // namespace zr::test
