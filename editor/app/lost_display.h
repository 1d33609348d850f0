// The display going away under the editor (the X server ends, a remote session drops). The toolkit
// and the X library each end the process then (exit(1)) from inside their own event handling, and
// the program's own end never comes; tearing the windows down at that exit crashed. The watch sees
// it first: it keeps the work (as on a stop signal) and ends the process at once with that status,
// leaving the windows, whose display is gone, to the system.
#pragma once

namespace zr {

// Installs the watch once (later calls change only what it runs): keepWork is run first, on the
// thread that found the display gone (the main thread, where the editor and the game's window live).
void WatchForLostDisplay(void (*keepWork)());

}  // namespace zr
