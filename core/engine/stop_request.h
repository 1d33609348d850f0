// The end of the run asked for from outside the program's windows: a stop signal (SIGTERM, a
// service manager's stop; SIGINT, Ctrl-C; SIGHUP, the terminal closed; SIGQUIT). The program's
// handlers (app/service.h) only store the signal's number here; the main loop acts on it, and so does
// a desktop tool's own event loop while it waits on a question of its own (the mission editor keeps
// its unsaved work at once, before anything else of the end takes time).
#pragma once

#include <atomic>

namespace zr {

// 0 until a stop signal arrives; then that signal's number (any non-zero value stops the run).
std::atomic<int>& StopRequested();

}  // namespace zr
