/*
 * Builds the console commands as a list of names paired with closures, and holds the helpers those
 * closures share. A numeric command first parses its argument, and only a valid number goes on to
 * the sky, the physics world or the viewed car's camera record. Those objects are looked up while
 * the command runs, so a command made early still finds the current ones. The screenshot helpers
 * stand apart: they read the settings from the configuration and search for a free file name.
 */
#include "game/game_commands.h"

#include <cmath>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/process/console_command.h"
#include "core/objects/registry.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "game/rules/game_rules.h"
#include "gui/editor/menu_editor.h"
#include "vehicles/driver.h"
#include "vehicles/vehicle_messages.h"
#include "world/lights/sky.h"
#include "world/physics/physics_world.h"
#include "world/render/world_render.h"
#include "world/world_loader.h"

namespace zr {

namespace {

// The image writer's formats, as file extensions.
constexpr const char16_t* kShotFormats[] = {u"PNG", u"JPG", u"BMP", u"TGA"};

using Body = std::function<void(const WString&)>;

// A sky value set from a number (divided by scale).
Body SkyNumber(const char* name, float scale, float SkyLighting::*field) {
    return [name, scale, field](const WString& argument) {
        float value = 0.0f;
        if (!ReadCommandNumber(name, argument, &value)) return;
        // The sky is looked up when the command runs, not when it is made; without a sky a valid
        // number has no effect.
        if (zrSky* sky = zrSky::Current()) sky->lighting.*field = value / scale;
    };
}

// One component of a sky colour set from a number / 255.
Body SkyColour(const char* name, float (SkyLighting::*colour)[4], int index) {
    return [name, colour, index](const WString& argument) {
        float value = 0.0f;
        if (!ReadCommandNumber(name, argument, &value)) return;
        // An entered 0 to 255 becomes 0 to 1, so 51 gives 0.2; values outside that range are not
        // clamped.
        if (zrSky* sky = zrSky::Current()) (sky->lighting.*colour)[index] = value / 255.0f;
    };
}

// A change of the viewed car's record for the camera's mode.
Body CameraRecord(GameMLP* game, const char* name, std::function<void(zrCamMode&, float)> change) {
    return [game, name, change](const WString& argument) {
        float value = 0.0f;
        if (!ReadCommandNumber(name, argument, &value)) return;
        // The record is asked for on each run, because the viewed car and the camera's mode can
        // change between two commands.
        if (zrCamMode* record = EditedCameraMode(*game)) change(*record, value);
    };
}

// Whole numbers of integer commands (truncated toward zero, saturated).
int32_t Truncated(float value) {
    // Converting a float outside the int32_t range is undefined in C++, so both ends are caught
    // before the cast. 2147483520 is the largest float below 2^31. Inside the range 3.9 gives 3
    // and -3.9 gives -3. NaN would pass both tests; ReadCommandNumber has refused it before the
    // value gets here.
    if (value >= 2147483520.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

}  // namespace

const std::vector<WString>& GameCommandNames() {
    // The names of the commands themselves (making them touches no game).
    static const std::vector<WString> names = [] {
        std::vector<WString> list;
        // The commands are built with a null game just to read their names. This works as long as
        // MakeGameCommands only captures the pointer and leaves using it to the bodies, which are
        // not run here.
        for (const auto& command : MakeGameCommands(nullptr)) list.push_back(command->GetName());
        return list;
    }();
    return names;
}

bool ReadCommandNumber(const char* command, const WString& argument, float* out) {
    const WString text = WideTrim(argument);
    if (text.empty()) {
        *out = 0.0f;
        return true;
    }
    float value = 0.0f;
    // On failure *out is not written, so a caller keeps the value it had there.
    if (!TryParseFloat(text, &value) || !std::isfinite(value)) {
        LogMessage("%s: ^1%s^7 is not a number; nothing is changed", command, text);
        return false;
    }
    *out = value;
    return true;
}

zrCamMode* EditedCameraMode(GameMLP& game) {
    EntityRegistry* registry = game.GetRegistry();
    zrEntityCamera* camera = game.GetEntityCamera();
    const int32_t car = game.GetLocalVehicleId();
    if (!registry || !camera || car == 0) return nullptr;
    zrCamEdit request;
    // The car is asked for the record of the camera's own mode, not of the mode the last placement
    // used, which the target may have changed.
    request.index = camera->mode;
    // A result of 0 means that no record was delivered. Otherwise the pointer the car put into the
    // request is returned; it is the car's own record, so changes through it act on the car
    // directly.
    if (registry->SendById(static_cast<uint32_t>(car), msg::zrCamEdit, &request,
                           static_cast<int32_t>(sizeof request), 0) == 0)
        return nullptr;
    return request.record;
}

// ---- screenshots ---------------------------------------------------------------------------------

WString ScreenshotSettings::SaveOptions() const {
    return FormatString("%s_%s", format, mode);
}

ScreenshotSettings ReadScreenshotSettings() {
    ScreenshotSettings s;
    TextNode& config = ConfigStore();
    const struct {
        const char16_t* key;
        int32_t* value;
    } sides[] = {{u"ShotX", &s.width}, {u"ShotY", &s.height}};
    // Each side is judged alone: with ShotX 9000 and ShotY 600 the width stays 1920 and the height
    // becomes 600. An absent key keeps the default without a log line.
    for (const auto& side : sides) {
        const TextValue v = config.Find(side.key);
        if (!v.IsPresent()) continue;
        int32_t n = 0;
        if (TryParseInt(WideTrim(v.GetText()), &n) && n >= 1 && n <= kMaxShotSide) {
            *side.value = n;
        } else {
            LogMessage("GAMESCREENSHOT: %s ^1%s^7 is not a size from 1 to %d; %d is used", WString(side.key),
                       v.GetText(), kMaxShotSide, *side.value);
        }
    }
    const TextValue format = config.Find(u"ShotFormat");
    if (format.IsPresent()) {
        const WString wanted = WideTrim(format.GetText());
        bool known = false;
        for (const char16_t* f : kShotFormats)
            if (WideEqualsNoCase(wanted, f)) {
                // The list's spelling is stored instead of the configured one, so "png" gives
                // "PNG" in the file extension and the save options.
                s.format = f;
                known = true;
            }
        if (!known) LogMessage("GAMESCREENSHOT: ShotFormat ^1%s^7 is not PNG, JPG, BMP or TGA; PNG is used", wanted);
    }
    // An empty mode leaves the separator in place: SaveOptions then gives "PNG_".
    if (config.Find(u"ShotMultiThread").GetInt(0) != 0) s.mode.clear();
    return s;
}

WString ScreenshotFileName(int32_t number, WStringView format) {
    // The padding fills up to four digits: 7 gives Shot0007, 42 gives Shot0042 and 1234 stays
    // Shot1234.
    const char* padding = number <= 9 ? "000" : number <= 99 ? "00" : number <= 999 ? "0" : "";
    return FormatString("Shot%s%d.%s", padding, number, format);
}

bool FindFreeScreenshotName(WStringView format, const std::function<bool(const WString&)>& exists, WString* out) {
    // Numbers are tried upwards from 1, so a gap left by a deleted shot is filled before a higher
    // number is used.
    for (int32_t i = 1; i <= kMaxShotNumber; ++i) {
        WString name = ScreenshotFileName(i, format);
        if (!exists(name)) {
            *out = std::move(name);
            return true;
        }
    }
    LogMessage("GAMESCREENSHOT: ^1%s^7 to ^1%s^7 all exist; no screenshot is taken", ScreenshotFileName(1, format),
               ScreenshotFileName(kMaxShotNumber, format));
    return false;
}

// ---- the commands ----------------------------------------------------------------------------------

std::vector<std::unique_ptr<ConsoleCommand>> MakeGameCommands(GameMLP* game) {
    // Each command's name beside its body, in the order the game process adds them.
    std::vector<std::unique_ptr<ConsoleCommand>> commands;
    auto add = [&commands](const char16_t* name, Body body) {
        commands.push_back(std::make_unique<FunctionCommand>(name, std::move(body)));
    };
    add(u"MENUEDITOR", [game](const WString&) {
        if (EntityRegistry* registry = game->GetRegistry()) RunMenuEditorCommand(*registry);
    });
    add(u"SHOWVQ", [](const WString&) {
        LogMessage("SHOWVQ: plug-in engines are not supported on this platform");
    });
    add(u"MISSIONEDITOR", [game](const WString&) {
        // The editor command is still run when the game has no context; it then gets a null
        // engine.
        RunMissionEditorCommand(game->GetContext() ? game->GetContext()->GetEngine() : nullptr);
    });
    add(u"ENTITYDUMP", [game](const WString&) {
        if (EntityRegistry* registry = game->GetRegistry()) registry->EntityDump();
    });
    add(u"FOGNEAR", SkyNumber("FOGNEAR", 1.0f, &SkyLighting::fogNear));
    add(u"FOGFAR", SkyNumber("FOGFAR", 1.0f, &SkyLighting::fogFar));
    add(u"FOGR", SkyColour("FOGR", &SkyLighting::fogColour, 0));
    add(u"FOGG", SkyColour("FOGG", &SkyLighting::fogColour, 1));
    add(u"FOGB", SkyColour("FOGB", &SkyLighting::fogColour, 2));
    add(u"FOGINT", SkyNumber("FOGINT", 1.0f, &SkyLighting::fogIntensity));
    add(u"WATERR", SkyColour("WATERR", &SkyLighting::waterColour, 0));
    add(u"WATERG", SkyColour("WATERG", &SkyLighting::waterColour, 1));
    add(u"WATERB", SkyColour("WATERB", &SkyLighting::waterColour, 2));
    // The file's "water intensity 0" is the water start the shaders read, "water intensity 1" the
    // water intensity.
    add(u"WATERINT0", SkyNumber("WATERINT0", 1.0f, &SkyLighting::waterStart));
    add(u"WATERINT1", SkyNumber("WATERINT1", 1.0f, &SkyLighting::waterIntensity));
    add(u"WATERALPHA", SkyNumber("WATERALPHA", 1.0f, &SkyLighting::waterAlpha));
    add(u"MOTIONBLUR", [game](const WString& argument) {
        float value = 0.0f;
        if (ReadCommandNumber("MOTIONBLUR", argument, &value)) game->SetMotionBlur(value);
    });
    add(u"FINDTEXTURE", [](const WString& argument) {
        const WString name = WideTrim(argument);
        if (name.empty()) {
            LogMessage("FINDTEXTURE: give the name of a texture");
            return;
        }
        // The result tells the new state: true when the name was just added to the filter, false
        // when this call took it off.
        const bool listed = ToggleTextureFilter(name);
        LogMessage(listed ? "FINDTEXTURE: ^2%s^7 is highlighted" : "FINDTEXTURE: ^2%s^7 is no longer highlighted", name);
    });
    add(u"SETSTEPSIZE", [](const WString& argument) { SetStepRateCommand(WideTrim(argument)); });
    add(u"LENSFLARE", [game](const WString&) {
        // Editing is switched on even without a sky; only the flare flag needs one.
        game->flareEditing = true;
        if (zrSky* sky = zrSky::Current()) sky->hasFlare = 1;
    });
    add(u"FLARESAVE", [](const WString&) {
        if (zrSky* sky = zrSky::Current())
            sky->SaveFlare();
        else
            LogMessage("FLARESAVE: the world has no sky");
    });
    add(u"SETGRAVITY", [game](const WString& argument) {
        float g = 0.0f;
        if (!ReadCommandNumber("SETGRAVITY", argument, &g)) return;
        // The number is a downward strength: 9.81 gives the vector (0, -9.81, 0), a negative
        // number pulls upwards, and a missing argument switches gravity off.
        if (PhysicsWorld* physics = game->GetPhysicsWorld()) physics->SetGravity(Vector3(0.0f, -g, 0.0f));
    });
    add(u"CAMEDIT", [game](const WString&) {
        if (zrEntityCamera* camera = game->GetEntityCamera()) camera->cameraEditing = !camera->cameraEditing;
    });
    // The number is truncated before it is tested, so 0.9 counts as off while 1 and -1 both count
    // as on.
    add(u"CAMSETVIEWCAR", CameraRecord(game, "CAMSETVIEWCAR",
                                            [](zrCamMode& r, float v) { r.viewCar = Truncated(v) != 0 ? 1 : 0; }));
    add(u"CAMSETATTACHED", CameraRecord(game, "CAMSETATTACHED",
                                             [](zrCamMode& r, float v) { r.attached = Truncated(v) != 0 ? 1 : 0; }));
    add(u"SAVECAM", [game](const WString&) {
        EntityRegistry* registry = game->GetRegistry();
        const int32_t car = game->GetLocalVehicleId();
        uint8_t unused = 0;
        // The message carries no data, so a single unused byte stands as its payload. No registry,
        // no car and a car that does not answer all end in the same log line.
        if (!registry || car == 0 || registry->SendById(static_cast<uint32_t>(car), msg::zrCamSave, &unused, 1, 0) == 0)
            LogMessage("SAVECAM: there is no viewed car that saves camera modes");
    });
    // The number is entered in km/h and stored in game speed: 90 becomes about 250.
    add(u"CAMVEL1", CameraRecord(game, "CAMVEL1", [](zrCamMode& r, float v) { r.speed1 = v * kKmhToGameSpeed; }));
    add(u"CAMVEL2", CameraRecord(game, "CAMVEL2", [](zrCamMode& r, float v) { r.speed2 = v * kKmhToGameSpeed; }));
    add(u"SAVELIGHT", [](const WString&) {
        if (zrSky* sky = zrSky::Current())
            sky->SaveLighting();
        else
            LogMessage("SAVELIGHT: the world has no sky");
    });
    add(u"TELEPORT", [game](const WString&) {
        zrCamera* camera = game->GetCamera();
        if (!camera) return;
        zrRespawnMessage where;
        where.position = camera->GetPosition();
        where.rotation = camera->GetRotation();
        // The struct is sent as raw bytes with its size, so a change of its layout must stop the
        // build here.
        static_assert(sizeof(zrRespawnMessage) == 40, "the respawn payload is 40 bytes");
        // The local player moves its vehicle; without a player record the vehicle is told itself.
        zrProcessGame* rules = game->GetProcessGame();
        zrPlayer* player = rules ? rules->GetLocalPlayer() : nullptr;
        // The player's path ends the command whatever the player makes of the message. The direct
        // message below is meant for a game without a player record or a player without a vehicle.
        if (player && player->currentVehicle != 0) {
            player->HandleMessage(msg::zrRespawnMessage, &where, static_cast<int32_t>(sizeof where), 0);
            return;
        }
        EntityRegistry* registry = game->GetRegistry();
        const int32_t car = game->GetLocalVehicleId();
        if (!registry || car == 0 ||
            registry->SendById(static_cast<uint32_t>(car), msg::zrRespawnMessage, &where,
                               static_cast<int32_t>(sizeof where), 0) == 0)
            LogMessage("TELEPORT: there is no local vehicle to move");
    });
    add(u"CAMLOC", [game](const WString&) {
        zrCamera* camera = game->GetCamera();
        if (!camera) return;
        const Vector3& p = camera->GetPosition();
        const Quaternion& q = camera->GetRotation();
        LogMessage("Pos = %.2f, %.2f, %.2f", p.x, p.y, p.z);
        LogMessage("Rot = %.2f, %.2f, %.2f, %.2f", q.x, q.y, q.z, q.w);
    });
    add(u"CAMFIX", [game](const WString&) {
        // Only the entity camera can remove its roll, hence GetEntityCamera here and not the
        // GetCamera that CAMLOC and TELEPORT use.
        if (zrEntityCamera* camera = game->GetEntityCamera()) camera->RemoveRoll();
    });
    add(u"GAMESCREENSHOT", [game](const WString&) { game->TakeScreenshot(); });

    return commands;
}

}  // namespace zr
