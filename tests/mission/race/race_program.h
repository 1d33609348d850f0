// One program of the race tests: an engine without devices (a scripted input device, untouched,
// runs the input step), the game session with its launcher and session commands, the mission, driver
// and race nodes, the entity spawners and the characters they make, replays written into the test's
// folder; frames of 0.02 s (frameSeconds) on a manual clock. And the counts a program's output gives:
// lines with a text, and an entity dump's count for a type; a counter of the game's fixed steps.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_root.h"
#include "game/game_startup.h"
#include "mission/nodes/actors/characters_subsystem.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"

namespace zr::test {

// The count the entity dump (ENTITYDUMP) gives for a type (-1: not listed).
inline int32_t DumpCount(const std::string& output, const std::string& type) {
    const std::vector<std::string> lines = SplitOutputLines(output);
    const std::string label = "EntityType: Name = " + type;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].size() >= label.size() &&
            lines[i].compare(lines[i].size() - label.size(), std::string::npos, label) == 0) {
            const size_t at = lines[i + 1].find("Count = ");
            if (at != std::string::npos) return std::stoi(lines[i + 1].substr(at + 8));
        }
    return -1;
}

// The length of the game's fixed step.
constexpr float kGameStepSeconds = 1.0f / 75.0f;

// Counts the fixed steps of the game it is added to.
class StepCounter : public Entity {
    ZR_ENTITY_ROOT_CLASS(StepCounter)
public:
    StepCounter() { ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate); }
    void OnUpdate() { ++steps; }
    // The game time the steps make.
    float Seconds() const { return static_cast<float>(steps) * kGameStepSeconds; }
    int32_t steps = 0;
};

// One program: an engine without devices, the game session, the mission and race nodes.
class RaceProgram {
public:
    // A hosting program leaves out the session commands (sessionCommands false): its root is its own.
    explicit RaceProgram(const std::string& folder, bool sessionCommands = true) : engine(clock) {
        Files().UnmountAll();
        MountDataFolder(folder);
        zrGameContext::SetReplayFolder(folder);
        engine.SetSettings(&settings);
        engine.Startup(2);
        queue = std::make_unique<CommandQueue>(engine);
        settings.commandQueue = queue.get();
        // No video or audio; a scripted input device (untouched) runs the input step.
        AttachDevices(engine, nullptr, nullptr, &input);
        session = SetUpProgramGameSession(engine);
        if (sessionCommands) RegisterGameCommands(engine, &session->GetLauncher(), nullptr);
        SetUpMissions();
        zrGameContext::SetMissionReader(&ReadMissionForGame);
        ProvideDriverNodes();
        ProvideEntityNodes();
        ProvideCharacters();
        SetUpRaceNodes();
        engine.StartRunning();
    }
    virtual ~RaceProgram() {
        session.reset();
        engine.Shutdown();
        Files().UnmountAll();
        zrGameContext::SetReplayFolder(std::string());
    }
    void Run(const std::string& line) {
        queue->LoadText(FromUtf8(line + "\r\n"), u"test");
        queue->Execute();
    }
    void Frame() {
        clock.Advance(frameSeconds);
        engine.RunFrame();
        queue->Update(engine.GetFrameTime());
    }
    zrGameRoot* Root() { return session->GetLauncher().GetRoot(); }
    virtual GameMLP* Game() { return Root() ? Root()->GetGameProcess() : nullptr; }
    template <class T>
    std::vector<T*> All() {
        std::vector<T*> list;
        if (!Game()) return list;
        for (auto& kv : Game()->GetRegistry()->Entities())
            if (auto* t = dynamic_cast<T*>(kv.second)) list.push_back(t);
        std::sort(list.begin(), list.end(), [](T* a, T* b) { return a->GetId() < b->GetId(); });
        return list;
    }
    // The first of them by id (null: none).
    template <class T>
    T* First() {
        std::vector<T*> list = All<T>();
        return list.empty() ? nullptr : list.front();
    }
    zrCar* Car(int32_t id) {
        return Game() ? dynamic_cast<zrCar*>(Game()->GetRegistry()->FindById(static_cast<uint32_t>(id))) : nullptr;
    }

    double frameSeconds = 0.02;
    ScriptedInputDevice input;
    ManualClock clock;
    zrEngine engine;
    ApplicationSettings settings;
    std::unique_ptr<CommandQueue> queue;
    std::unique_ptr<GameSession> session;
};

}  // namespace zr::test
