// Console commands: named objects that execute with an argument string. Scripts, key bindings and
// the consoles all reach them through the engine's command path.
#pragma once

#include <functional>

#include "core/base/strings.h"

namespace zr {

class MLP;

class ConsoleCommand {
public:
    ConsoleCommand() = default;
    explicit ConsoleCommand(WStringView name) : name_(name) {}
    virtual ~ConsoleCommand() = default;
    ConsoleCommand(const ConsoleCommand&) = delete;
    ConsoleCommand& operator=(const ConsoleCommand&) = delete;

    virtual void Execute(const WString& argument) = 0;

    const WString& GetName() const { return name_; }
    void SetName(WStringView name) { name_ = WString(name); }
    MLP* GetOwner() const { return owner_; }
    void SetOwner(MLP* owner) { owner_ = owner; }

private:
    MLP* owner_ = nullptr;
    WString name_;
};

// A command whose body is a function.
class FunctionCommand : public ConsoleCommand {
public:
    using Body = std::function<void(const WString&)>;
    FunctionCommand(WStringView name, Body body) : ConsoleCommand(name), body_(std::move(body)) {}
    void Execute(const WString& argument) override {
        if (body_) body_(argument);
    }

private:
    Body body_;
};

// Reads a switch argument: leading blanks skipped, "0" off, "1" on, anything else toggles.
bool ParseSwitchArgument(bool current, WStringView argument);

}  // namespace zr
