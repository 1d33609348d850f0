/*
 * Registers the console commands that start missions, multiplayer games and replays, and passes
 * each checked file name to the session launcher. Every command tests the launcher first, then the
 * path, and only then acts.
 */
#include "core/engine/session_commands.h"

#include <memory>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/engine/engine.h"

namespace zr {

WString MissionFileName(WStringView name) {
    WString file = FormatString("Scripts\\%s.zrScript", WString(name));
    // The check covers the whole composed path, so parent-folder steps inside the name are judged
    // too. Callers must treat an empty result as a refusal.
    if (!IsSafeRelativePath(file)) {
        LogMessage("^1%s^7 is not a mission inside the game's folder", WString(name));
        return WString();
    }
    return file;
}

// The commands keep the launcher's bare pointer, so a launcher that is given must outlive them.
void RegisterGameCommands(zrEngine& engine, SessionLauncher* launcher,
                          const std::function<void()>& videoSetup) {
    auto unavailable = [](const char* command) {
        LogMessage("%s: no game session is available in this program", command);
    };
    auto add = [&engine](const char16_t* name, FunctionCommand::Body body) {
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(name, std::move(body)));
    };
    add(u"LOADSCRIPT", [launcher, unavailable](const WString& s) {
        if (!launcher) return unavailable("LOADSCRIPT");
        WString file = MissionFileName(s);
        // Leaves before StopReplay, so a refused name does not interrupt a replay that is playing.
        if (file.empty()) return;
        launcher->StopReplay();
        launcher->StartScriptGame(file, 1);
    });
    add(u"CREATESPGAME", [launcher, unavailable](const WString& s) {
        if (!launcher) return unavailable("CREATESPGAME");
        WString file = MissionFileName(s);
        if (!file.empty()) launcher->CreateSinglePlayerGame(file);
    });
    add(u"CREATEMPGAME", [launcher, unavailable](const WString& s) {
        if (!launcher) return unavailable("CREATEMPGAME");
        WString file = MissionFileName(s);
        if (!file.empty()) launcher->CreateMultiplayerGame(file);
    });
    add(u"JOINMPGAME", [launcher, unavailable](const WString& s) {
        if (!launcher) return unavailable("JOINMPGAME");
        WString file = MissionFileName(s);
        if (!file.empty()) launcher->JoinMultiplayerGame(file);
    });
    add(u"LOADREPLAY", [launcher, unavailable](const WString& s) {
        if (!launcher) return unavailable("LOADREPLAY");
        // The argument is used as it stands, with no folder or extension added, so it is checked
        // directly.
        if (!IsSafeRelativePath(s)) {
            LogMessage("LOADREPLAY: ^1%s^7 is not a replay inside the game's folder", s);
            return;
        }
        launcher->StartReplay(s);
    });
    // Runs once, during registration, and is not kept; without a video device it is skipped.
    if (engine.GetVideoDevice() && videoSetup) videoSetup();
}

}  // namespace zr
