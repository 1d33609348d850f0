// The link from the compiler's records to the machine's threaded code.
//
// Each compiled function becomes a ScriptVMFunction whose instructions hold their handler's address
// and their operands resolved to addresses: locals and parameters to words of the machine's frame
// area, constants and shared fields to the program's copies of them, callees (found by name
// ignoring case: the caller's class first, then the others in order) to their functions, jump
// distances to their targets. A compare followed by the conditional jump that tests its result is
// fused into one instruction that does both.
//
// Everything the machine trusts is checked here: frames within the frame area, operands within
// their storage, no writes to constants, jumps inside the function, calls to functions that exist
// with the arguments they take (at most 32). A class that fails a check is reported and left out,
// and so is every class that calls into it.
#pragma once

#include <memory>
#include <vector>

#include "script/script_compiler.h"
#include "script/script_vm.h"

namespace zr {

std::unique_ptr<ScriptProgram> LinkScripts(const std::vector<ScriptClass*>& classes, ScriptVM& machine);

}  // namespace zr
