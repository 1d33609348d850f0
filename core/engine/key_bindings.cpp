/*
 * Turns key states into console lines and runs named lists of commands. BIND stores a parsed
 * binding; Poll compares the stored ones with the input device and queues a line for those that
 * fire. MAP builds a macro that the engine can find by name, and its Execute comes back into
 * RunMacro, which nested macros may enter again. The engine refers to commands owned here, so they
 * are taken off it before they are freed.
 */
#include "core/engine/key_bindings.h"

#include "core/base/log.h"
#include "core/engine/key_codes.h"

namespace zr {

namespace {

// The text between two blank positions: [from, to), empty when from lies at or past the end.
WString Field(const WString& s, size_t from, size_t to) {
    // substr throws when from is past the end, which happens for words missing from a short line.
    if (from >= s.size() || to <= from) return WString();
    return s.substr(from, to - from);
}

size_t BlankAfter(const WString& s, size_t from) {
    if (from > s.size()) return s.size();
    size_t p = s.find(u' ', from);
    return p == WString::npos ? s.size() : p;
}

}  // namespace

void MacroCommand::Execute(const WString& argument) {
    // RunMacro may free this macro before it returns, when the macro has unmapped itself, so no
    // member may be touched after this call.
    owner_.RunMacro(*this, argument);
}

KeyBindings::KeyBindings(zrEngine& engine) : engine_(engine) {
    bind_ = std::make_unique<FunctionCommand>(u"BIND", [this](const WString& a) { Bind(a); });
    unbind_ = std::make_unique<FunctionCommand>(u"UNBIND", [this](const WString& a) { Unbind(a); });
    map_ = std::make_unique<FunctionCommand>(u"MAP", [this](const WString& a) { Map(a); });
    unmap_ = std::make_unique<FunctionCommand>(u"UNMAP", [this](const WString& a) { Unmap(a); });
    const KeyNameEntry* table = KeyNameTable();
    for (int32_t i = 0; i < KeyNameTableSize(); ++i)
        names_.emplace(MakeWideString(table[i].name), table[i].code);
}

KeyBindings::~KeyBindings() {
    engine_.RemoveInputPoller(this);
    for (auto& m : macros_)
        if (m->GetOwner()) m->GetOwner()->RemoveCommand(m.get());
    for (ConsoleCommand* c : {bind_.get(), unbind_.get(), map_.get(), unmap_.get()})
        if (c->GetOwner()) c->GetOwner()->RemoveCommand(c);
}

void KeyBindings::Bind(const WString& s) {
    if (!polling_) {
        engine_.AddInputPoller(this);
        polling_ = true;
    }
    // With "ZRK_ESCAPE DOWN SAY hi all" the blanks are at 10, 15 and 19, and the argument is
    // everything from 20 on, blanks included. On a short line the positions settle at its length
    // and the missing fields come out empty.
    size_t a = BlankAfter(s, 0);
    size_t b = BlankAfter(s, a + 1);
    size_t c = BlankAfter(s, b + 1);
    KeyBinding k;
    k.keyName = Field(s, 0, a);
    WString event = Field(s, a + 1, b);
    k.command = Field(s, b + 1, c);
    k.argument = c + 1 <= s.size() ? s.substr(std::min(c + 1, s.size())) : WString();
    // A word other than these three leaves the event at kNone, which Poll never fires.
    if (WideEqualsNoCase(event, u"DOWN"))
        k.event = KeyBinding::kDown;
    else if (WideEqualsNoCase(event, u"UP"))
        k.event = KeyBinding::kUp;
    else if (WideEqualsNoCase(event, u"PRESSED"))
        k.event = KeyBinding::kPressed;
    auto it = names_.find(k.keyName);
    if (it == names_.end()) {
        LogMessage("BIND ^1%s^7 failed ", s);
        return;
    }
    k.keyCode = it->second;
    bindings_.push_back(std::move(k));
}

void KeyBindings::Unbind(const WString& s) {
    if (WideEqualsNoCase(s, u"ALL")) {
        bindings_.clear();
        return;
    }
    for (size_t i = 0; i < bindings_.size();) {
        if (WideEqualsNoCase(bindings_[i].keyName, s))
            bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}

void KeyBindings::Poll() {
    if (!engine_.GetInputDevice()) return;
    FrameDevices& input = engine_.GetFrameDevices();
    for (const KeyBinding& k : bindings_) {
        bool fire = false;
        switch (k.event) {
            case KeyBinding::kDown:
                fire = input.KeyPressed(k.keyCode);
                break;
            case KeyBinding::kUp:
                fire = input.KeyReleased(k.keyCode);
                break;
            case KeyBinding::kPressed:
                fire = input.KeyDown(k.keyCode);
                break;
            default:
                break;
        }
        // The line is queued, not run here, so a bound UNBIND cannot change bindings_ during this
        // loop.
        if (fire) engine_.QueueConsoleLine(FormatString("%s %s", k.command, k.argument));
    }
}

void KeyBindings::RunMacro(const MacroCommand& macro, const WString& argument) {
    // Depth 0 marks an outermost run, so nested macros share one command budget and one stop flag.
    if (macroDepth_ == 0) {
        macroCommands_ = 0;
        macroStopped_ = false;
    }
    if (macroStopped_) return;
    if (macroDepth_ >= kMaxMacroDepth) {
        LogMessage("MAP: macro ^1%s^7 nests deeper than %d levels; stopped", macro.GetName(), kMaxMacroDepth);
        return;
    }
    ++macroDepth_;
    // The macro may be removed by one of its own commands (UNMAP): it then waits in retired_ until
    // the outermost run is over, so its list stays valid here.
    for (const WString& c : macro.Commands()) {
        if (macroStopped_) break;
        // The depth limit alone is not enough: a macro that lists itself twice would start 131070
        // commands within 16 levels. Command 4096 still runs; the next one sets the flag, and the
        // enclosing runs then stop too.
        if (++macroCommands_ > kMaxMacroCommands) {
            LogMessage("MAP: macro ^1%s^7 ran more than %d commands; the rest were refused", macro.GetName(),
                       kMaxMacroCommands);
            macroStopped_ = true;
            break;
        }
        engine_.ExecuteCommand(c, argument);
    }
    if (--macroDepth_ == 0) retired_.clear();
}

void KeyBindings::Map(const WString& s) {
    size_t a = s.find(u' ');
    WString name = a == WString::npos ? s : s.substr(0, a);
    // A name with nothing after it still lists one (empty) command, which does nothing.
    std::vector<WString> commands{WString()};
    // "GO A B" gives the macro GO with the commands A and B. Blanks separate commands, so an entry
    // cannot carry an argument of its own; RunMacro passes the macro's argument to each.
    if (a != WString::npos) commands = SplitString(WStringView(s).substr(a + 1), u' ');
    const bool taken = engine_.FindCommand(name) != nullptr;
    if (taken) LogMessage("MAP: ^1%s^7 is already a command; the macro cannot be reached by that name", name);
    macros_.push_back(std::make_unique<MacroCommand>(*this, name, std::move(commands)));
    // A script's macro never takes a command's name: it is not offered to the engine at all (an
    // offer would be refused as a second registration of the name).
    if (!taken) engine_.AddCommand(macros_.back().get());
}

void KeyBindings::DropMacro(size_t index) {
    // Moved out first so that the macro survives the erase. Outside a run it is freed when this
    // method returns, so the engine has to let go of it before that.
    std::unique_ptr<MacroCommand> m = std::move(macros_[index]);
    engine_.RemoveCommand(m.get());
    macros_.erase(macros_.begin() + static_cast<std::ptrdiff_t>(index));
    if (macroDepth_ > 0) retired_.push_back(std::move(m));
}

void KeyBindings::Unmap(const WString& s) {
    if (WideEqualsNoCase(s, u"ALL")) {
        while (!macros_.empty())
            DropMacro(macros_.size() - 1);
        return;
    }
    for (size_t i = 0; i < macros_.size();) {
        if (WideEqualsNoCase(macros_[i]->GetName(), s))
            DropMacro(i);
        else
            ++i;
    }
}

}  // namespace zr
