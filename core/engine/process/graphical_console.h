// The engine's side of the graphical console: a main-loop process kept beside the process stack,
// updated and drawn after the processes, offered console lines last. The GUI implements it.
#pragma once

#include "core/engine/process/mlp.h"

namespace zr {

class GraphicalConsole : public MLP {
public:
    GraphicalConsole() : MLP(u"zrGUIConsole") {}
    virtual bool IsOpen() const = 0;
    // The console's own input step while it is open (steps its menu page).
    virtual void InputStep(float dt) = 0;
};

}  // namespace zr
