// Key bindings (BIND, UNBIND) and command macros (MAP, UNMAP).
#pragma once

#include <memory>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"

namespace zr {

struct KeyBinding {
    enum Event : int32_t { kNone = -1, kDown = 0, kUp = 1, kPressed = 2 };
    WString keyName;
    int32_t keyCode = -1;
    int32_t event = kNone;
    WString command;
    WString argument;
};

class KeyBindings;

class MacroCommand : public ConsoleCommand {
public:
    MacroCommand(KeyBindings& owner, WStringView name, std::vector<WString> commands)
        : ConsoleCommand(name), owner_(owner), commands_(std::move(commands)) {}
    // Runs every listed command with the argument; names nobody knows are skipped.
    void Execute(const WString& argument) override;
    const std::vector<WString>& Commands() const { return commands_; }

private:
    KeyBindings& owner_;
    std::vector<WString> commands_;
};

// The binding and macro lists of the run, and the four commands that edit them. The BIND command
// polls the input device once per engine input step.
class KeyBindings : public InputPoller {
public:
    // A macro that reaches itself again (directly or through other macros) stops at this depth.
    static constexpr int32_t kMaxMacroDepth = 16;
    // Commands one macro run may start, nested macros and their commands included; the rest of
    // the run is refused.
    static constexpr int32_t kMaxMacroCommands = 4096;

    explicit KeyBindings(zrEngine& engine);
    ~KeyBindings() override;

    ConsoleCommand& BindCommand() { return *bind_; }
    ConsoleCommand& UnbindCommand() { return *unbind_; }
    ConsoleCommand& MapCommand() { return *map_; }
    ConsoleCommand& UnmapCommand() { return *unmap_; }

    void Bind(const WString& argument);
    void Unbind(const WString& argument);
    void Map(const WString& argument);
    void Unmap(const WString& argument);
    void Poll() override;

    const std::vector<KeyBinding>& Bindings() const { return bindings_; }
    size_t MacroCount() const { return macros_.size(); }
    // Runs a macro's commands with the argument (MacroCommand::Execute).
    void RunMacro(const MacroCommand& macro, const WString& argument);

private:
    void DropMacro(size_t index);

    zrEngine& engine_;
    std::unique_ptr<ConsoleCommand> bind_, unbind_, map_, unmap_;
    std::vector<KeyBinding> bindings_;
    std::vector<std::unique_ptr<MacroCommand>> macros_;
    // Macros removed while a macro runs: the running one may be among them, so they are deleted
    // only when the outermost run ends.
    std::vector<std::unique_ptr<MacroCommand>> retired_;
    int32_t macroDepth_ = 0;
    int32_t macroCommands_ = 0;
    bool macroStopped_ = false;
    std::map<WString, int32_t, LessNoCase> names_;
    bool polling_ = false;
};

}  // namespace zr
