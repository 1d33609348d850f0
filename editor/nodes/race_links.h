// What a race built in the editor lacks: the links without which the game runs no race, each named
// at the node that lacks it, so that Save can say so. A mission without race nodes (checkpoint,
// finish, Rush start, Rush player) lacks nothing.
//
// The links a race needs (as the demo races have them):
//   - each checkpoint fired: by a car's node (which arms it for that car) or by a checkpoint that is
//     itself fired; one fired only from the Mission box arms it for no car;
//   - each finish reset by a Reset Trigger (its clock runs from the reset), with racers (alternate
//     links to the create-player or car nodes) and fired by a checkpoint (its line);
//   - a Rush start with target links to the create-player nodes (it gives their cars drivers and
//     starts them); every create-player node among them;
//   - a create-player node with a normal link to the car node it makes;
//   - each racer's car with a driver: made by a create-player node, or given one by a driver node.
#pragma once

#include <vector>

#include "core/base/strings.h"

namespace zr {

class EditorNode;

struct MissingRaceLink {
    EditorNode* node = nullptr;
    // What is missing and how to link it, a sentence.
    WString what;
};

// The missing links of the race among the nodes, in the nodes' order (the racers' drivers last); of
// a chain of checkpoints that no car arms, the first.
std::vector<MissingRaceLink> FindMissingRaceLinks(const std::vector<EditorNode*>& nodes);

}  // namespace zr
