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

class MacroCommand : public ConsoleCommand {
public:
    static constexpr int32_t kMaxMacroDepth = 16;

    MacroCommand(zrEngine& engine, WStringView name, std::vector<WString> commands)
        : ConsoleCommand(name), engine_(engine), commands_(std::move(commands)) {}
    // Runs every listed command with the argument; names nobody knows are skipped.
    void Execute(const WString& argument) override;
    const std::vector<WString>& Commands() const { return commands_; }

private:
    zrEngine& engine_;
    std::vector<WString> commands_;
};

// The binding and macro lists of the run, and the four commands that edit them. The BIND command
// polls the input device once per engine input step.
class KeyBindings : public InputPoller {
public:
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

private:
    void DropMacro(size_t index);

    zrEngine& engine_;
    std::unique_ptr<ConsoleCommand> bind_, unbind_, map_, unmap_;
    std::vector<KeyBinding> bindings_;
    std::vector<std::unique_ptr<MacroCommand>> macros_;
    std::map<WString, int32_t, LessNoCase> names_;
    bool polling_ = false;
};

}  // namespace zr
