#include "core/engine/process/mlp.h"

namespace zr {

CriticalSection& CommandLock() {
    static CriticalSection lock;
    return lock;
}

bool ParseSwitchArgument(bool current, WStringView argument) {
    size_t i = 0;
    while (i < argument.size() && argument[i] == u' ')
        ++i;
    if (i < argument.size() && argument[i] == u'0') return false;
    if (i < argument.size() && argument[i] == u'1') return true;
    return !current;
}

MLP::~MLP() {
    CriticalSectionLock l(CommandLock());
    for (auto& kv : commands_)
        if (kv.second->GetOwner() == this) kv.second->SetOwner(nullptr);
    name_ = u"Destroyed MLP";
}

void MLP::AddCommand(ConsoleCommand* command) {
    if (!command) return;
    CriticalSectionLock l(CommandLock());
    commands_.emplace(command->GetName(), command);
    command->SetOwner(this);
}

void MLP::RemoveCommand(ConsoleCommand* command) {
    if (!command) return;
    CriticalSectionLock l(CommandLock());
    // Only the entry that holds this command goes: a command of the same name that was registered
    // first stays reachable.
    auto it = commands_.find(command->GetName());
    if (it != commands_.end() && it->second == command) commands_.erase(it);
    if (command->GetOwner() == this) command->SetOwner(nullptr);
}

bool MLP::RunCommand(WStringView name, const WString& argument) {
    ConsoleCommand* c = FindCommand(name);
    if (!c) return false;
    c->Execute(argument);
    return true;
}

ConsoleCommand* MLP::FindCommand(WStringView name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : it->second;
}

}  // namespace zr
