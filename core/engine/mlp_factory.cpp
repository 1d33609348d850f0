/*
 * Starts main-loop processes by name from the console. Execute splits the argument, asks the
 * matching factory for a process, keeps the ownership in processes_ and pushes a raw pointer onto
 * the engine. Processes stay allocated until the registry is destroyed, and its destructor still
 * calls the engine, so the engine must outlive it.
 */
#include "core/engine/mlp_factory.h"

#include "core/base/log.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"

namespace zr {

MLPFactoryRegistry::MLPFactoryRegistry(zrEngine& engine) : ConsoleCommand(u"PUSHMLP"), engine_(engine) {}

MLPFactoryRegistry::~MLPFactoryRegistry() {
    // Pushed processes may still be on the engine's stack; take them off before they are freed.
    for (auto& p : processes_) {
        if (engine_.GetTopMLP() == p.get()) engine_.SetTopMLP(nullptr, false);
    }
    if (GetOwner()) GetOwner()->RemoveCommand(this);
}

void MLPFactoryRegistry::Register(std::unique_ptr<MLPFactory> factory) {
    if (factory) factories_.push_back(std::move(factory));
}

void MLPFactoryRegistry::Execute(const WString& argument) {
    // "Game a b" gives the name "Game" and passes "a b" to Create.
    size_t blank = argument.find(u' ');
    WString name = blank == WString::npos ? argument : argument.substr(0, blank);
    WString rest = blank == WString::npos ? WString() : argument.substr(blank + 1);
    for (auto& f : factories_) {
        // The first factory with the name decides, even when its Create fails; a later one with
        // the same name is not tried.
        if (!WideEqualsNoCase(f->GetName(), name)) continue;
        std::unique_ptr<MLP> process = f->Create(rest);
        if (!process) {
            LogMessage("PushMLP ^1%s^7 failed", argument);
            return;
        }
        // The pointer is read before the move, which leaves process null.
        MLP* p = process.get();
        processes_.push_back(std::move(process));
        engine_.PushMLP(p, true);
        if (f->Unblocks() && engine_.GetSettings() && engine_.GetSettings()->commandQueue)
            engine_.GetSettings()->commandQueue->Unblock();
        return;
    }
    if (WideEqualsNoCase(name, u"zrServerMLP")) {
        LogMessage("PushMLP ^1%s^7: the dedicated server's hosting is not built in this version", argument);
        return;
    }
    LogMessage("PushMLP ^1%s^7 failed", argument);
}

}  // namespace zr
