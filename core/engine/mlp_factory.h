// Main-loop process factories: PUSHMLP starts a process by factory name.
#pragma once

#include <memory>
#include <vector>

#include "core/engine/process/console_command.h"
#include "core/engine/process/mlp.h"

namespace zr {

class zrEngine;

class MLPFactory {
public:
    MLPFactory(WStringView name, bool unblock) : name_(name), unblock_(unblock) {}
    virtual ~MLPFactory() = default;
    // A new process for the argument; the pushed process belongs to the factory's registry.
    virtual std::unique_ptr<MLP> Create(const WString& argument) = 0;
    const WString& GetName() const { return name_; }
    bool Unblocks() const { return unblock_; }

private:
    WString name_;
    bool unblock_;
};

// A factory whose processes are made by a function.
class FunctionMLPFactory : public MLPFactory {
public:
    using Maker = std::function<std::unique_ptr<MLP>(const WString&)>;
    FunctionMLPFactory(WStringView name, bool unblock, Maker maker)
        : MLPFactory(name, unblock), maker_(std::move(maker)) {}
    std::unique_ptr<MLP> Create(const WString& argument) override {
        return maker_ ? maker_(argument) : nullptr;
    }

private:
    Maker maker_;
};

// The PUSHMLP command and its factories. Processes it creates live until the registry goes.
class MLPFactoryRegistry : public ConsoleCommand {
public:
    explicit MLPFactoryRegistry(zrEngine& engine);
    ~MLPFactoryRegistry() override;
    void Register(std::unique_ptr<MLPFactory> factory);
    void Execute(const WString& argument) override;
    size_t Count() const { return factories_.size(); }

private:
    zrEngine& engine_;
    std::vector<std::unique_ptr<MLPFactory>> factories_;
    std::vector<std::unique_ptr<MLP>> processes_;
};

}  // namespace zr
