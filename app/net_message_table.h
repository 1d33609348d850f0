// Every network message the program's endpoints take: each owner's rows (declared beside the
// message, see net/allow_list.h), listed here once, in one function. The program fills its tables
// from them at start-up (ProgramHooks::Prepare); the fuzz target of the frame reader and the tests
// read the same rows.
#pragma once

#include <vector>

#include "net/allow_list.h"

namespace zr {

// The owners' rows, one entry per owner.
std::vector<NetMessageRows> NetMessageOwners();

// Fills the named tables (the game's, the dedicated server's listening socket's, the lobby's) from
// NetMessageOwners. Once is enough; again changes nothing. False when two rows disagree (logged).
bool ListNetMessages();

}  // namespace zr
