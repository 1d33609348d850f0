// Main-loop processes: the units of work that the engine steps every frame (the game, the loading
// screen, the dedicated server, the movie player, ...). Each holds its own console commands.
#pragma once

#include <cstdint>
#include <map>

#include "core/base/strings.h"
#include "core/base/threads.h"
#include "core/engine/process/console_command.h"

namespace zr {

// Guards every process's command map and the engine's console line queue. Re-entrant.
CriticalSection& CommandLock();

class MLP {
public:
    enum Flags : uint32_t {
        kSkipEngineInput = 1u << 0,    // while top, the engine's input step is skipped
        kUpdateWhenStacked = 1u << 1,  // keeps receiving Update while stacked
        kKeepOnSwitch = 1u << 2,       // stays on the stack when a switch completes
        // While top, a frame whose picture would be the one shown already is not drawn (a menu
        // page at rest): the engine draws again on input, a command, a change it sees, and every
        // tenth of a second to look for one.
        kDrawsOnlyWhenChanged = 1u << 3,
        // While top, frames are shown as soon as they are drawn, without the frame rate cap or a
        // wait for the display's refresh: the process runs work the player waits for.
        kUnpacedFrames = 1u << 4,
    };

    MLP() = default;
    explicit MLP(WStringView name) : name_(name) {}
    virtual ~MLP();
    MLP(const MLP&) = delete;
    MLP& operator=(const MLP&) = delete;

    virtual void Input(float dt) {}
    virtual void Update(float dt) {}
    virtual void Render() {}
    virtual void Activate() {}
    virtual void Deactivate() {}
    // Called when the process is dropped from the stack after a switch; it is not deleted.
    virtual void Release() {}

    // Inserts the command under its name (the first of a name stays) and makes this its owner.
    void AddCommand(ConsoleCommand* command);
    void RemoveCommand(ConsoleCommand* command);
    // Runs the named command; false when this process has no such command.
    bool RunCommand(WStringView name, const WString& argument);
    ConsoleCommand* FindCommand(WStringView name) const;
    size_t CommandCount() const { return commands_.size(); }

    const WString& GetName() const { return name_; }
    void SetName(WStringView name) { name_ = WString(name); }
    // Seconds since the process became the top. Summed in double precision, so that frames of any
    // length add up; processes read it as a float.
    float GetTime() const { return static_cast<float>(time_); }
    void SetTime(float t) { time_ = t; }
    void AddTime(double seconds) { time_ += seconds; }
    float GetFade() const { return fade_; }
    void SetFade(float f) { fade_ = f; }
    uint32_t GetFlags() const { return flags_; }
    void SetFlags(uint32_t f) { flags_ = f; }

private:
    std::map<WString, ConsoleCommand*, LessNoCase> commands_;
    double time_ = 0.0;
    float fade_ = 0.0f;
    WString name_ = u"Unknown MLP";
    uint32_t flags_ = 0;
};

}  // namespace zr
