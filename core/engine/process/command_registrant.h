// Who registers console commands, and the registrations a process refused.
//
// A command name is held by one command per process (the engine is a process too). A second command
// of a name a process holds already is refused: the first stays, and the refusal is logged naming
// both registrants. The program's start-up (app/run_application.cpp) names the registrant of each
// of its steps (the engine, every subsystem, the configuration script) and, once the script has run,
// refuses to start while any registration was refused; after the start-up a refusal is only logged.
#pragma once

#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// Names the registrant of the commands added on this thread while it lives; the innermost one names
// them (a process made by the configuration script names itself inside the script's step).
class CommandRegistrant {
public:
    explicit CommandRegistrant(std::string who);
    ~CommandRegistrant();
    CommandRegistrant(const CommandRegistrant&) = delete;
    CommandRegistrant& operator=(const CommandRegistrant&) = delete;
};

// The registrant named now on this thread ("an unnamed registrant" when none is).
std::string CurrentCommandRegistrant();

// A second command of one name on one process.
struct CommandRefusal {
    WString command;
    WString process;
    std::string first;   // the registrant of the command that stays
    std::string second;  // the registrant of the refused one
    // "Console command NAME is registered twice with PROCESS: by FIRST, then by SECOND; the second
    // is refused".
    WString Text() const;
};

// The refusals since the last call, oldest first; the list is emptied.
std::vector<CommandRefusal> TakeCommandRefusals();

}  // namespace zr
