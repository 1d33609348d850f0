#include "core/engine/process/mlp.h"

#include <map>
#include <utility>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/engine/process/command_registrant.h"

namespace zr {

namespace {

// The registrants named on each thread, innermost last.
std::vector<std::string>& RegistrantStack() {
    thread_local std::vector<std::string> stack;
    return stack;
}

// Who registered each command a process holds (under the command lock). Kept for the whole run: a
// process that lives until the program's exit (the engine) still finds it in its destructor.
std::map<std::pair<const MLP*, const ConsoleCommand*>, std::string>& Registrants() {
    static auto* registrants = new std::map<std::pair<const MLP*, const ConsoleCommand*>, std::string>();
    return *registrants;
}

// The refusals not yet taken (under the command lock).
std::vector<CommandRefusal>& Refusals() {
    static auto* refusals = new std::vector<CommandRefusal>();
    return *refusals;
}

std::string RegistrantOf(const MLP* process, const ConsoleCommand* command) {
    auto found = Registrants().find({process, command});
    return found == Registrants().end() ? std::string("an unnamed registrant") : found->second;
}

}  // namespace

CommandRegistrant::CommandRegistrant(std::string who) {
    RegistrantStack().push_back(std::move(who));
}

CommandRegistrant::~CommandRegistrant() {
    RegistrantStack().pop_back();
}

std::string CurrentCommandRegistrant() {
    const std::vector<std::string>& stack = RegistrantStack();
    return stack.empty() ? std::string("an unnamed registrant") : stack.back();
}

WString CommandRefusal::Text() const {
    return FormatString("Console command %s is registered twice with %s: by %s, then by %s; the second is refused",
                        command, process, MakeWideString(first.c_str()), MakeWideString(second.c_str()));
}

std::vector<CommandRefusal> TakeCommandRefusals() {
    CriticalSectionLock l(CommandLock());
    std::vector<CommandRefusal> taken;
    taken.swap(Refusals());
    return taken;
}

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
    for (auto& kv : commands_) {
        Registrants().erase({this, kv.second});
        if (kv.second->GetOwner() == this) kv.second->SetOwner(nullptr);
    }
    name_ = u"Destroyed MLP";
}

void MLP::AddCommand(ConsoleCommand* command) {
    if (!command) return;
    CriticalSectionLock l(CommandLock());
    auto [at, added] = commands_.emplace(command->GetName(), command);
    if (!added) {
        // The same command again changes nothing.
        if (at->second == command) return;
        CommandRefusal refusal{command->GetName(), name_, RegistrantOf(this, at->second), CurrentCommandRegistrant()};
        LogError("%s", refusal.Text());
        Refusals().push_back(std::move(refusal));
        return;
    }
    Registrants()[{this, command}] = CurrentCommandRegistrant();
    command->SetOwner(this);
}

void MLP::RemoveCommand(ConsoleCommand* command) {
    if (!command) return;
    CriticalSectionLock l(CommandLock());
    // Only the entry that holds this command goes: a command of the same name that was registered
    // first stays reachable.
    auto it = commands_.find(command->GetName());
    if (it != commands_.end() && it->second == command) {
        commands_.erase(it);
        Registrants().erase({this, command});
    }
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
