// The game's developer commands on a running game without devices: sky values and their files,
// the step rate, texture highlighting, the viewed car's camera modes, screenshot names and
// settings; the game's view camera and the HUD message to the local player's vehicle.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "core/engine/process/console_command.h"
#include "game/camera/entity_camera.h"
#include "game/game_commands.h"
#include "game/hud/hud.h"
#include "vehicles/car/car.h"
#include "vehicles/cardata/car_description.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/widget_factories.h"
#include "game/rules/game_rules.h"
#include "tests/game/game_fixtures.h"
#include "vehicles/driver.h"
#include "vehicles/vehicle_messages.h"
#include "world/lights/sky.h"
#include "world/physics/physics_world.h"
#include "world/render/world_render.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

namespace fs = std::filesystem;

// Flattens the captured log into one string, so that a failed check can print the whole log next
// to the text it missed.
std::string Joined(const LogCapture& log) {
    std::string all;
    for (const std::string& line : log.Lines())
        all += line + "\n";
    return all;
}

// A car as the commands and the game see it: it answers where it is, hands out its record for a
// camera mode, counts saves and HUD messages.
class CarDouble : public Entity {
    ZR_ENTITY_ROOT_CLASS(CarDouble)
public:
    // The messages registered here are what makes this double count as a car in these tests.
    // Commands reach it through them and see nothing else of it.
    CarDouble() {
        ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnWhere);
        ZR_HANDLE_MESSAGE(msg::zrCamEdit, OnCamEdit);
        ZR_HANDLE_MESSAGE(msg::zrCamSave, OnCamSave);
        ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnHumanRender);
        ZR_HANDLE_MESSAGE(msg::zrRespawnMessage, OnRespawn);
    }
    // Fills in the position alone; the other fields of the request stay as the sender set them.
    void OnWhere(void* p) { static_cast<zrCamOrientation*>(p)->position = position; }
    // The reply is a pointer into records, not a copy, so what a command writes afterwards lands
    // in this object, where the tests read it back.
    void OnCamEdit(void* p, int32_t size) {
        // A fatal check leaves the handler at once, so a request of the wrong size is neither read
        // nor answered.
        ASSERT_EQ(size, static_cast<int32_t>(sizeof(zrCamEdit)));
        auto* request = static_cast<zrCamEdit*>(p);
        editedMode = request->index;
        // The mask keeps the index inside the eight records: 3 stays 3, and 9 would give 1.
        // editedMode above keeps the unmasked index, so a test sees what was really asked for.
        request->record = &records[request->index & 7];
    }
    // The payload is a single byte that is not read; the message's arrival is the whole signal.
    void OnCamSave(void*, int32_t size) {
        EXPECT_EQ(size, 1);
        ++saves;
    }
    void OnHumanRender(void* p, int32_t size) {
        ASSERT_EQ(size, static_cast<int32_t>(sizeof(zrHumanRender)));
        const auto* r = static_cast<const zrHumanRender*>(p);
        ++huds;
        lastPass = r->pass;
        lastCamera = r->camera;
    }
    // The size is checked against a literal before the cast. With any other size the handler
    // returns early and respawns does not rise, so the caller's count check fails too.
    void OnRespawn(void* p, int32_t size) {
        ASSERT_EQ(size, 40);
        respawnedAt = static_cast<const zrRespawnMessage*>(p)->position;
        ++respawns;
    }

    // Away from the origin, so a camera placed on the car can be told from one left at zero.
    Vector3 position{10.0f, 0.0f, 20.0f};
    zrCamMode records[8];
    // -1 means no record was ever requested; 0 would look the same as a request for mode 0.
    int32_t editedMode = -1;
    int saves = 0;
    int huds = 0;
    int32_t lastPass = -1;
    zrCamera* lastCamera = nullptr;
    int respawns = 0;
    Vector3 respawnedAt;
};

// A kind of entity that keeps no camera records and draws no HUD.
class Bystander : public Entity {
    ZR_ENTITY_ROOT_CLASS(Bystander)
public:
    // Registers no message handlers, so it is a real entity with a valid id that leaves each
    // request unanswered.
    Bystander() = default;
};

// Runs the commands on a real game context whose mission drops two car doubles. The working
// directory and the mounted data folder are both a temporary folder, so files a command writes can
// be checked there. The step rate, texture filters, config store and mounts are shared by the
// whole process and must be put back after each test.
class GameCommandsTest : public ::testing::Test {
protected:
    GameCommandsTest() {
        // Must be read before the chdir below, since the destructor returns to it.
        oldDir_ = fs::current_path().string();
        EXPECT_EQ(chdir(dir.Path().c_str()), 0);
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        // Has to be registered before StartGame, which runs it: car and other are null until then.
        // The cars go to the registry, and the fixture keeps plain pointers that it must not
        // delete.
        missions.missions[u"Scripts\\A.zrScript"].read = [this](zrGameContext& c, GameMLP&) {
            car = new CarDouble;
            other = new CarDouble;
            c.GetRegistry()->AddToSceneNewId(car);
            c.GetRegistry()->AddToSceneNewId(other);
            return std::vector<int32_t>{};
        };
        context.StartGame(u"Scripts\\A.zrScript", true, true);
        game = context.GetGameProcess();
        // Made last because the commands are built for this one game and need its pointer.
        commands = MakeGameCommands(game);
    }
    // The body runs before the members are destroyed, so the sky goes while its game is still
    // alive, and the working directory is moved out of the temporary folder before that folder's
    // object ends. The resets keep one test's values from reaching the next.
    ~GameCommandsTest() override {
        sky.reset();
        TextureFilters().clear();
        StepRate() = kDefaultStepRate;
        for (const char16_t* key : {u"ShotX", u"ShotY", u"ShotFormat", u"ShotMultiThread"})
            ConfigStore().Remove(key);
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }

    // Looks the command up by its exact name and executes it directly, without a command queue. An
    // unknown name fails the test, so a misspelt or removed command cannot pass unnoticed.
    void Run(const char16_t* name, const char16_t* argument = u"") {
        for (auto& c : commands)
            if (c->GetName() == name) {
                c->Execute(WString(argument));
                return;
            }
        ADD_FAILURE() << "no command " << ToUtf8(name);
    }
    // Constructing the sky is also what reads its saved files. If a sky is still held, the new one
    // is built before the old one is destroyed; reset first where that order matters.
    void MakeSky() { sky = std::make_unique<zrSky>(game, 0.0f, u"Skies\\Test"); }
    // Compares files as raw bytes, since the saved files contain zero bytes.
    std::vector<uint8_t> FileBytes(const std::string& name) {
        std::string text = dir.Read(name);
        return std::vector<uint8_t>(text.begin(), text.end());
    }

    std::string oldDir_;
    TempDir dir;
    TestMissions missions;
    // Declared before sky and commands, and so destroyed after them: both were made from this
    // context's game.
    zrGameContext context;
    GameMLP* game = nullptr;
    CarDouble* car = nullptr;
    CarDouble* other = nullptr;
    std::unique_ptr<zrSky> sky;
    std::vector<std::unique_ptr<ConsoleCommand>> commands;
};

TEST_F(GameCommandsTest, TheCommandsComeInTheGamesOrder) {
    const std::vector<WString> expected = {
        u"MENUEDITOR", u"SHOWVQ",  u"MISSIONEDITOR", u"ENTITYDUMP",  u"FOGNEAR",      u"FOGFAR",        u"FOGR",           u"FOGG",
        u"FOGB",       u"FOGINT",  u"WATERR",      u"WATERG",       u"WATERB",        u"WATERINT0",      u"WATERINT1",
        u"WATERALPHA", u"MOTIONBLUR", u"FINDTEXTURE", u"SETSTEPSIZE", u"LENSFLARE",   u"FLARESAVE",      u"SETGRAVITY",
        u"CAMEDIT",    u"CAMSETVIEWCAR", u"CAMSETATTACHED", u"SAVECAM", u"CAMVEL1", u"CAMVEL2",        u"SAVELIGHT",
        u"TELEPORT",   u"CAMLOC",  u"CAMFIX",      u"GAMESCREENSHOT"};
    // Fatal, because the loop below indexes both lists by the same counter and would run past the
    // shorter one.
    ASSERT_EQ(commands.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(commands[i]->GetName(), expected[i]) << i;
}

TEST_F(GameCommandsTest, FogAndWaterCommandsSetTheSky) {
    MakeSky();
    // Each case points at the field it expects to change. The pointers lead into the live sky, so
    // the sky must not be replaced while the table is in use.
    struct Case {
        const char16_t* command;
        const char16_t* argument;
        const float* value;
        float expected;
    };
    const SkyLighting& l = sky->lighting;
    // Colour commands take 0 to 255 and store the value divided by 255: 51 gives 0.2 and 102 gives
    // 0.4. The distances, intensities and alpha are stored as typed. Spaces around a number are
    // accepted.
    const Case cases[] = {
        {u"FOGR", u"255", &l.fogColour[0], 1.0f},
        {u"FOGR", u"128", &l.fogColour[0], 0.50196081f},
        {u"FOGG", u" 51 ", &l.fogColour[1], 0.2f},
        {u"FOGB", u"0", &l.fogColour[2], 0.0f},
        {u"FOGNEAR", u"150.5", &l.fogNear, 150.5f},
        {u"FOGFAR", u"9000", &l.fogFar, 9000.0f},
        {u"FOGINT", u"0.75", &l.fogIntensity, 0.75f},
        {u"WATERR", u"255", &l.waterColour[0], 1.0f},
        {u"WATERG", u"0", &l.waterColour[1], 0.0f},
        {u"WATERB", u"102", &l.waterColour[2], 0.4f},
        {u"WATERINT0", u"3", &l.waterStart, 3.0f},
        {u"WATERINT1", u"0.5", &l.waterIntensity, 0.5f},
        {u"WATERALPHA", u"0.25", &l.waterAlpha, 0.25f},
        // A missing argument reads as 0.
        {u"FOGINT", u"", &l.fogIntensity, 0.0f},
    };
    // The cases share one sky and run in table order, so the last FOGINT case starts from 0.75 and
    // its 0 is a real change.
    for (const Case& c : cases) {
        Run(c.command, c.argument);
        EXPECT_NEAR(*c.value, c.expected, 1e-6f) << ToUtf8(c.command) << " " << ToUtf8(c.argument);
    }
    // The fourth components are left alone.
    EXPECT_EQ(l.fogColour[3], 1.0f);
    EXPECT_EQ(l.waterColour[3], 1.0f);
}

TEST_F(GameCommandsTest, BadArgumentsChangeNothingAndSaySo) {
    MakeSky();
    // Gives the red channel a known value of 1, so that a bad argument read as 0 would show.
    Run(u"FOGR", u"255");
    StepRate() = 75.0f;
    // The arguments cover no number at all, a number with trailing letters, the two non-finite
    // words, and a value too large for the type.
    for (const char16_t* bad : {u"red", u"12abc", u"nan", u"inf", u"1e999"}) {
        // A new capture for each argument, so a message about an earlier one cannot satisfy the
        // checks below.
        LogCapture log;
        Run(u"FOGR", bad);
        Run(u"CAMVEL1", bad);
        Run(u"SETGRAVITY", bad);
        Run(u"SETSTEPSIZE", bad);
        EXPECT_EQ(sky->lighting.fogColour[0], 1.0f) << ToUtf8(bad);
        EXPECT_EQ(StepRate().load(), 75.0f) << ToUtf8(bad);
        EXPECT_TRUE(log.Contains("FOGR")) << ToUtf8(bad);
        EXPECT_TRUE(log.Contains("SETSTEPSIZE")) << ToUtf8(bad);
    }
    // Without a sky the sky commands do nothing.
    sky.reset();
    // There is no value left to compare here; the command passes by returning without touching the
    // missing sky.
    Run(u"FOGR", u"10");
    LogCapture log;
    Run(u"SAVELIGHT");
    EXPECT_TRUE(log.Contains("no sky"));
}

TEST_F(GameCommandsTest, StepSizeAndGravity) {
    Run(u"SETSTEPSIZE", u"60");
    EXPECT_EQ(StepRate().load(), 60.0f);
    EXPECT_NEAR(1.0f / StepRate().load(), 1.0f / 60.0f, 1e-9f);
    ASSERT_NE(game->GetPhysicsWorld(), nullptr);
    // The argument is a strength, not a signed component: 9.81 becomes -9.81 on y, which points
    // down.
    Run(u"SETGRAVITY", u"9.81");
    EXPECT_NEAR(game->GetPhysicsWorld()->GetGravity().y, -9.81f, 1e-6f);
    EXPECT_EQ(game->GetPhysicsWorld()->GetGravity().x, 0.0f);
}

// The command is a toggle: a name not in the list is added, and a name already there is taken out.
TEST_F(GameCommandsTest, FindTextureTwiceLeavesTheListAsItWas) {
    TextureFilters().clear();
    Run(u"FINDTEXTURE", u"Road");
    Run(u"FINDTEXTURE", u"Grass");
    ASSERT_EQ(TextureFilters().size(), 2u);
    // The match ignores case, so GRASS removes the entry added as Grass and does not add a second
    // one.
    Run(u"FINDTEXTURE", u"GRASS");
    EXPECT_EQ(TextureFilters(), std::vector<WString>{u"Road"});
    Run(u"FINDTEXTURE", u"Grass");
    Run(u"FINDTEXTURE", u"Grass");
    EXPECT_EQ(TextureFilters(), std::vector<WString>{u"Road"});
    LogCapture log;
    // Blank text would be a filter without a name; it is refused with a message and the list keeps
    // its one entry.
    Run(u"FINDTEXTURE", u"  ");
    EXPECT_EQ(TextureFilters().size(), 1u);
    EXPECT_TRUE(log.Contains("FINDTEXTURE"));
}

// Saves through the commands, destroys the sky and builds another on the same folder. Values that
// reappear can therefore have come from nowhere but the files.
TEST_F(GameCommandsTest, SavedLightingAndFlareFilesReadBackIntoTheNextSky) {
    MakeSky();
    Run(u"FOGNEAR", u"100");
    Run(u"FOGFAR", u"5000");
    Run(u"FOGR", u"255");
    Run(u"FOGG", u"128");
    Run(u"WATERB", u"51");
    Run(u"WATERINT0", u"2");
    Run(u"WATERINT1", u"0.5");
    Run(u"WATERALPHA", u"0.125");
    Run(u"LENSFLARE");
    EXPECT_EQ(sky->hasFlare, 1);
    EXPECT_TRUE(game->flareEditing);
    // A unit vector, since 0.36 + 0.64 = 1, with a different value in each component so that
    // swapped components would show.
    sky->flareDirection = Vector3(0.0f, 0.6f, -0.8f);
    Run(u"SAVELIGHT");
    Run(u"FLARESAVE");
    const std::vector<uint8_t> lighting = FileBytes("Skies/Test/Lighting.QNS");
    const std::vector<uint8_t> flare = FileBytes("Skies/Test/Flare.QNS");
    // The sizes are exact, so adding or dropping a stored field fails here. The flare file's 19
    // bytes are the 7 compared below plus 12, the room three 4-byte floats take.
    ASSERT_EQ(lighting.size(), 63u);
    ASSERT_EQ(flare.size(), 19u);
    // The length 7 must be given: without it the string would end at the first zero byte of the
    // literal, and the comparison would cover less than the header.
    EXPECT_EQ(std::string(lighting.begin(), lighting.begin() + 7), std::string("ZR2\x06\0\0\0", 7));
    EXPECT_EQ(std::string(flare.begin(), flare.begin() + 7), std::string("ZR2\0\0\0\x10", 7));
    // A save goes through a .tmp file beside the target, and none may remain once it has
    // succeeded.
    EXPECT_FALSE(fs::exists(dir.File("Skies/Test/Lighting.QNS.tmp")));

    // A copy, not a reference, because the next line destroys the sky it comes from.
    const SkyLighting saved = sky->lighting;
    sky.reset();
    MakeSky();
    const SkyLighting& l = sky->lighting;
    EXPECT_EQ(l.fogNear, 100.0f);
    EXPECT_EQ(l.fogFar, 5000.0f);
    EXPECT_EQ(l.fogColour[0], 1.0f);
    EXPECT_EQ(l.fogColour[1], saved.fogColour[1]);
    EXPECT_EQ(l.fogIntensity, saved.fogIntensity);
    EXPECT_EQ(l.waterColour[2], saved.waterColour[2]);
    EXPECT_EQ(l.waterStart, 2.0f);
    EXPECT_EQ(l.waterIntensity, 0.5f);
    EXPECT_EQ(l.waterAlpha, 0.125f);
    EXPECT_EQ(sky->flareDirection.y, 0.6f);
    EXPECT_EQ(sky->flareDirection.z, -0.8f);
}

TEST_F(GameCommandsTest, AFailedSaveIsReportedAndKeepsTheOldFile) {
    MakeSky();
    Run(u"FOGNEAR", u"1");
    Run(u"SAVELIGHT");
    Run(u"FLARESAVE");
    const std::vector<uint8_t> lighting = FileBytes("Skies/Test/Lighting.QNS");
    const std::vector<uint8_t> flare = FileBytes("Skies/Test/Flare.QNS");
    // The temporary files cannot be made: a folder stands in their place.
    fs::create_directories(dir.File("Skies/Test/Lighting.QNS.tmp/x"));
    // The entry inside makes the folder non-empty, so simply removing the .tmp path fails as well.
    fs::create_directories(dir.File("Skies/Test/Flare.QNS.tmp/x"));
    // The fog value and the flare direction now differ from the saved ones, so a save that did get
    // through would change the bytes compared below.
    Run(u"FOGNEAR", u"2");
    sky->flareDirection = Vector3(1.0f, 0.0f, 0.0f);
    LogCapture log;
    Run(u"SAVELIGHT");
    Run(u"FLARESAVE");
    EXPECT_TRUE(log.Contains("SAVELIGHT")) << Joined(log);
    EXPECT_TRUE(log.Contains("FLARESAVE")) << Joined(log);
    EXPECT_EQ(FileBytes("Skies/Test/Lighting.QNS"), lighting);
    EXPECT_EQ(FileBytes("Skies/Test/Flare.QNS"), flare);
    EXPECT_FALSE(sky->SaveLighting());
}

TEST_F(GameCommandsTest, SkyAndCameraFilesStayInsideTheDataFolder) {
    // A sky folder from a mission that leaves the data is replaced by the skies' own folder.
    for (const char16_t* folder : {u"..\\Outside", u"\\tmp\\Outside", u"C:\\Outside"}) {
        // The folder is checked in the constructor. The three forms climb out with dots, start at
        // the root, and name a drive.
        sky = std::make_unique<zrSky>(game, 0.0f, folder);
        EXPECT_EQ(sky->folder, u"Skies") << ToUtf8(folder);
        EXPECT_TRUE(sky->SaveLighting());
    }
    EXPECT_TRUE(fs::exists(dir.File("Skies/Lighting.QNS")));
    // Looks next to the temporary folder, which is where the climbing path would have ended up.
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()).parent_path() / "Outside"));
    // Camera files likewise: the vehicle folder comes from data.
    zrCamMode record;
    record.mode = 5;
    // The second name first goes down into a folder and then up twice, so checking just its start
    // would miss it. The last names a drive without a backslash.
    for (const char16_t* name : {u"..\\1.CAM", u"Vehicles\\..\\..\\1.CAM", u"\\tmp\\1.CAM", u"C:1.CAM"}) {
        LogCapture log;
        EXPECT_FALSE(SaveCamModeFile(name, &record)) << ToUtf8(name);
        EXPECT_TRUE(log.Contains("not a file inside the data folder")) << ToUtf8(name);
    }
    EXPECT_FALSE(fs::exists(fs::path(dir.Path()).parent_path() / "1.CAM"));
    // The test creates no Vehicles folder, so saving has to make the folders on the way.
    EXPECT_TRUE(SaveCamModeFile(u"Vehicles\\Swift\\5.CAM", &record));
    EXPECT_EQ(fs::file_size(dir.File("Vehicles/Swift/5.CAM")), 65u);
}

TEST_F(GameCommandsTest, CameraModeCommandsEditTheViewedCarsRecord) {
    // Two values pick the record to edit: this id picks the car, and the camera's mode picks the
    // record within it.
    context.localPlayerCarId = car->GetId();
    zrEntityCamera* camera = game->GetEntityCamera();
    camera->mode = 3;
    Run(u"CAMVEL1", u"36");
    EXPECT_EQ(car->editedMode, 3);
    EXPECT_NEAR(car->records[3].speed1, 100.0f, 1e-4f);
    // Exact equality pins the factor itself: 36 times 2.7777777 is about 100, and 180 gives about
    // 500. A slightly different constant could pass the tolerance above and still fail here.
    EXPECT_EQ(car->records[3].speed1, 36.0f * 2.7777777f);
    Run(u"CAMVEL2", u"180");
    EXPECT_NEAR(car->records[3].speed2, 500.0f, 1e-3f);
    Run(u"CAMSETVIEWCAR", u"1");
    // The field is a flag, so any such non-zero number is stored as 1; 7 does not survive.
    Run(u"CAMSETATTACHED", u"7");
    EXPECT_EQ(car->records[3].viewCar, 1);
    EXPECT_EQ(car->records[3].attached, 1);
    Run(u"CAMSETATTACHED", u"0");
    EXPECT_EQ(car->records[3].attached, 0);
    // Other modes' records and the other car are untouched.
    EXPECT_EQ(car->records[2].speed1, 0.0f);
    EXPECT_EQ(other->editedMode, -1);
    Run(u"SAVECAM");
    EXPECT_EQ(car->saves, 1);
    EXPECT_EQ(other->saves, 0);
    Run(u"CAMEDIT");
    EXPECT_TRUE(camera->cameraEditing);
    Run(u"CAMEDIT");
    EXPECT_FALSE(camera->cameraEditing);
}

TEST_F(GameCommandsTest, CameraModeCommandsWithoutAViewedCarDoNothing) {
    auto* bystander = new Bystander;
    context.GetRegistry()->AddToSceneNewId(bystander);
    // Three ways to have no viewed car: no id set, an entity that does not answer camera requests,
    // and an id that belongs to nothing.
    for (int32_t local : {0, static_cast<int32_t>(bystander->GetId()), 99999}) {
        context.localPlayerCarId = local;
        Run(u"CAMVEL1", u"36");
        Run(u"CAMSETVIEWCAR", u"1");
        LogCapture log;
        Run(u"SAVECAM");
        EXPECT_TRUE(log.Contains("SAVECAM")) << local;
    }
    EXPECT_EQ(car->editedMode, -1);
    EXPECT_EQ(car->saves, 0);
}

TEST_F(GameCommandsTest, CameraLocationFixAndTeleport) {
    context.localPlayerCarId = car->GetId();
    zrEntityCamera* camera = game->GetEntityCamera();
    camera->target = car->GetId();
    // A camera looking along +x with roll.
    camera->SetPosition(Vector3(1.0f, 2.0f, 3.0f));
    const Quaternion rolled =
        Quaternion::FromAxisAngle(Vector3(1.0f, 0.0f, 0.0f), 0.4f) * Quaternion::FromAxisAngle(Vector3::UnitY, 0.7f);
    camera->SetRotation(rolled);
    // CAMFIX has to level both rotations, so both start with the same roll.
    camera->freeRotation = rolled;
    LogCapture log;
    Run(u"CAMLOC");
    EXPECT_TRUE(log.Contains("Pos = 1.00, 2.00, 3.00")) << Joined(log);
    EXPECT_TRUE(log.Contains("Rot = ")) << Joined(log);
    Run(u"CAMFIX");
    for (const Quaternion& q : {camera->GetRotation(), camera->freeRotation}) {
        // Row 2 is the camera's depth axis and row 0 its right axis. An unchanged row 2 means the
        // view direction was kept, and a right axis with y = 0 means the roll is gone.
        Matrix4 before, after;
        before.SetRotation(rolled.Conjugate());
        after.SetRotation(q.Conjugate());
        // The same forward direction; the right axis lies flat.
        EXPECT_NEAR((after.Row(2) - before.Row(2)).Length(), 0.0f, 1e-5f);
        EXPECT_NEAR(after.Row(0).y, 0.0f, 1e-5f);
    }
    // Sends the viewed car a respawn message carrying the camera's position, which is why x and z
    // come back as 1 and 3.
    Run(u"TELEPORT");
    EXPECT_EQ(car->respawns, 1);
    EXPECT_EQ(car->respawnedAt.x, 1.0f);
    EXPECT_EQ(car->respawnedAt.z, 3.0f);
    EXPECT_EQ(other->respawns, 0);
}

TEST_F(GameCommandsTest, WithoutAVideoDeviceNoScreenshotAndNoBlur) {
    LogCapture log;
    Run(u"GAMESCREENSHOT");
    EXPECT_TRUE(log.Contains("no video device"));
    // Checks the name the first screenshot would take in the working directory, which is the
    // temporary folder.
    EXPECT_FALSE(fs::exists(dir.File("Shot0001.PNG")));
    Run(u"MOTIONBLUR", u"0.5");
    EXPECT_EQ(game->GetMotionBlur(), 0.0f);
    LogCapture vq;
    Run(u"SHOWVQ");
    EXPECT_TRUE(vq.Contains("not supported"));
}

TEST(ScreenshotNamesTest, NamesArePaddedToFourDigits) {
    const struct {
        int32_t number;
        const char16_t* format;
        const char16_t* name;
    } cases[] = {{1, u"PNG", u"Shot0001.PNG"},   {2, u"PNG", u"Shot0002.PNG"},  {9, u"JPG", u"Shot0009.JPG"},
                 {10, u"PNG", u"Shot0010.PNG"},  {99, u"PNG", u"Shot0099.PNG"}, {100, u"BMP", u"Shot0100.BMP"},
                 {999, u"PNG", u"Shot0999.PNG"}, {1000, u"TGA", u"Shot1000.TGA"}, {9999, u"PNG", u"Shot9999.PNG"}};
    for (const auto& c : cases)
        EXPECT_EQ(ScreenshotFileName(c.number, c.format), c.name) << c.number;
}

TEST(ScreenshotNamesTest, TheFreeNameSearchTakesTheFirstGapAndIsBounded) {
    // The search learns which names are taken through a callback, so the test needs no files and
    // can count the questions.
    std::set<WString> taken;
    int asked = 0;
    auto exists = [&](const WString& n) {
        ++asked;
        return taken.count(n) != 0;
    };
    WString name;
    ASSERT_TRUE(FindFreeScreenshotName(u"PNG", exists, &name));
    EXPECT_EQ(name, u"Shot0001.PNG");
    // Filling 1 to 9 puts the first gap at 10, where the padding changes from three zeros to two.
    for (int i = 1; i <= 9; ++i)
        taken.insert(ScreenshotFileName(i, u"PNG"));
    ASSERT_TRUE(FindFreeScreenshotName(u"PNG", exists, &name));
    EXPECT_EQ(name, u"Shot0010.PNG");
    // Another format has its own numbers.
    ASSERT_TRUE(FindFreeScreenshotName(u"JPG", exists, &name));
    EXPECT_EQ(name, u"Shot0001.JPG");
    // Every name taken: the search stops after the last one it may give.
    asked = 0;
    LogCapture log;
    // The comma counts the question and then answers that the name is taken, so the search can
    // never succeed.
    EXPECT_FALSE(FindFreeScreenshotName(u"PNG", [&](const WString&) { return ++asked, true; }, &name));
    // One question for each number and no more; the last name tried is the one the log mentions.
    EXPECT_EQ(asked, kMaxShotNumber);
    EXPECT_TRUE(log.Contains("Shot9999.PNG"));
}

TEST(ScreenshotSettingsTest, SizesAndFormatsOutsideTheirRangesFallBackToDefaults) {
    struct Case {
        const char16_t* x;
        const char16_t* y;
        const char16_t* format;
        const char16_t* multi;
        int32_t width, height;
        const char16_t* options;
        bool logged;
    };
    // Sizes from 1 to 8192 are accepted, so 0 and 8193 fall back. Each setting falls back by
    // itself: the last row loses both sizes but keeps its format, turned to upper case. An absent
    // key takes its default without a message, and a rejected one is logged.
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, 1920, 1080, u"PNG_Immediate", false},
        {u"640", u"480", u"jpg", u"0", 640, 480, u"JPG_Immediate", false},
        {u"1", u"8192", u"TGA", u"1", 1, 8192, u"TGA_", false},
        {u"0", u"8193", u"EXE", nullptr, 1920, 1080, u"PNG_Immediate", true},
        {u"-5", u"abc", u"..\\PNG", nullptr, 1920, 1080, u"PNG_Immediate", true},
        {u"99999999999", u"12.5", u"bmp", nullptr, 1920, 1080, u"BMP_Immediate", true},
    };
    for (const Case& c : cases) {
        TextNode& config = ConfigStore();
        const std::pair<const char16_t*, const char16_t*> keys[] = {
            {u"ShotX", c.x}, {u"ShotY", c.y}, {u"ShotFormat", c.format}, {u"ShotMultiThread", c.multi}};
        // A null in the table means the key is absent, so it is removed in case something set it
        // earlier.
        for (const auto& [key, value] : keys)
            if (value)
                config.Set(key, value);
            else
                config.Remove(key);
        LogCapture log;
        const ScreenshotSettings s = ReadScreenshotSettings();
        EXPECT_EQ(s.width, c.width) << ToUtf8(c.options);
        EXPECT_EQ(s.height, c.height) << ToUtf8(c.options);
        EXPECT_EQ(s.SaveOptions(), c.options);
        EXPECT_EQ(log.Contains("GAMESCREENSHOT"), c.logged) << ToUtf8(c.options);
        // The config store outlives this test, and there is no fixture here to clean it.
        for (const auto& [key, value] : keys)
            config.Remove(key);
    }
}

// ---- the view camera and the HUD message ---------------------------------------------------------

TEST_F(GameCommandsTest, TheWorldIsDrawnFromTheEntityCameraOnceItFollowsACar) {
    zrEntityCamera* camera = game->GetEntityCamera();
    // Without a target, the entity camera does not draw the world; the game's own camera does.
    EXPECT_EQ(game->GetCamera(), &game->GetOwnCamera());
    // A target that does not answer where it is leaves the own camera in place.
    auto* bystander = new Bystander;
    context.GetRegistry()->AddToSceneNewId(bystander);
    camera->SetTarget(bystander->GetId());
    EXPECT_EQ(game->GetCamera(), &game->GetOwnCamera());
    // The driver's follow camera is the entity camera: pointed at the car, it is placed there and
    // draws the world.
    FollowCamera* follow = GameFollowCamera(game);
    ASSERT_EQ(follow, static_cast<FollowCamera*>(camera));
    // Places the camera at once: no frame runs before the position is read below. The double has
    // no handler for the camera mode request, so no offset is added and the camera stands exactly
    // at the car's 10 and 20.
    follow->SetTarget(car->GetId());
    EXPECT_EQ(camera->target, static_cast<int32_t>(car->GetId()));
    EXPECT_EQ(game->GetCamera(), camera);
    EXPECT_EQ(camera->GetPosition().x, 10.0f);
    EXPECT_EQ(camera->GetPosition().z, 20.0f);
    game->Render();
    EXPECT_EQ(car->lastCamera, camera);
    // A camera set from outside wins; clearing it gives the entity camera back.
    zrCamera outside;
    // The game keeps this pointer to a local variable, so it has to be cleared before the test
    // returns.
    game->SetCamera(&outside);
    EXPECT_EQ(game->GetCamera(), &outside);
    game->SetCamera(nullptr);
    EXPECT_EQ(game->GetCamera(), camera);
    // The car gone: the own camera again.
    car->DestroyEntity();
    // Completes the deletion asked for above; after it the car pointer must not be used, hence the
    // null.
    context.GetRegistry()->FlushDeletions();
    car = nullptr;
    EXPECT_EQ(game->GetCamera(), &game->GetOwnCamera());
}

TEST_F(GameCommandsTest, TheHudMessageGoesOncePerFrameToTheLocalVehicleOnly) {
    // No local vehicle: nobody is told.
    game->Render();
    EXPECT_EQ(car->huds + other->huds, 0);
    context.localPlayerCarId = car->GetId();
    for (int frame = 0; frame < 3; ++frame)
        game->Render();
    EXPECT_EQ(car->huds, 3);
    EXPECT_EQ(other->huds, 0);
    EXPECT_EQ(car->lastPass, 31);
    EXPECT_EQ(car->lastCamera, game->GetCamera());
    // Without the race's local car, the local player record's vehicle.
    context.localPlayerCarId = 0;
    // The player record's vehicle counts once the race's local car id is 0; while that id is set,
    // it comes first.
    game->GetProcessGame()->GetLocalPlayer()->currentVehicle = static_cast<int32_t>(other->GetId());
    game->Render();
    EXPECT_EQ(car->huds, 3);
    EXPECT_EQ(other->huds, 1);
    EXPECT_EQ(game->GetLocalVehicleId(), static_cast<int32_t>(other->GetId()));
}

// A car that counts the HUD messages it gets.
class HudCountingCar : public zrCar {
    ZR_ENTITY_CLASS(HudCountingCar, zrCar)
public:
    HudCountingCar(WorldGame* game, const CarDescription* d) : zrCar(game, d, 0) {
        using ZrThisClass = HudCountingCar;
        ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnCounted);
    }
    // Counts and draws nothing, so the test runs without a video device.
    void OnCounted() { ++huds; }
    int huds = 0;
};

// One HUD at a time: while the HUD shows a race HUD page that has loaded, the local car draws no
// HUD of its own; a race HUD page that did not load, or another page, leaves it to the car, and a
// vehicle that is not a car (an aircraft) keeps its own HUD under the page.
TEST_F(GameCommandsTest, TheLocalCarDrawsItsHudOnlyWhereNoRaceHudPageIsShown) {
    const std::string page = "<zrDialog><Pos x=\"0\" y=\"0\"/><Size x=\"800\" y=\"600\"/></zrDialog>";
    // The file lies under Menu, while the HUD is given the name from HUD onwards: page names are
    // relative to the Menu folder.
    dir.Write("Menu/HUD/SP_RacingHUD.zrMenu", page);
    dir.Write("Menu/HUD/SP_Racing_Finish.zrMenu", page);
    InitWidgetFactories();
    CarDescription description;
    auto* localCar = new HudCountingCar(game, &description);
    game->GetRegistry()->AddToSceneNewId(localCar);
    zrHUD hud;
    struct Case {
        const char16_t* page;
        bool car;
        bool vehicleDraws;
    };
    const Case cases[] = {
        {nullptr, true, true},                                // no page at all
        {u"HUD\\SP_Racing_Finish.zrMenu", true, true},       // a page, but not a race HUD page
        {u"HUD\\XX_RacingHUD.zrMenu", true, true},           // a race HUD page whose file is missing
        {u"HUD\\SP_RacingHUD.zrMenu", true, false},          // the race HUD page over a car
        {u"HUD\\SP_RacingHUD.zrMenu", false, true},          // the race HUD page over an aircraft
    };
    for (const Case& c : cases) {
        // Without this, the page of one case would still be shown in the next.
        hud.ClearMenus();
        if (c.page) hud.AddMenu(c.page);
        // The plain car double stands in for the aircraft: it takes the HUD message but is not a
        // zrCar.
        context.localPlayerCarId = c.car ? localCar->GetId() : car->GetId();
        // The counters run on across cases, so each case compares the count before and after its
        // own single frame.
        const int before = c.car ? localCar->huds : car->huds;
        game->Render();
        const int after = c.car ? localCar->huds : car->huds;
        EXPECT_EQ(after - before, c.vehicleDraws ? 1 : 0)
            << (c.page ? ToUtf8(c.page) : "no page") << (c.car ? " over a car" : " over another vehicle");
    }
    context.localPlayerCarId = 0;
    // The pages the HUD read stay in the page store until it is shut down, as at the program's end.
    hud.ClearMenus();
    ShutDownMenuPages();
}

}  // namespace
}  // namespace zr::test
