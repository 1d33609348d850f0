// The characters' place in the program: at start-up the character spawner node is given the function
// that makes its characters (a zrCharacterImpl from the node's game and its spawn record), and the
// nodes of pedestrians, AI controllers and the boss get their factories.
#pragma once

#include "core/engine/subsystem.h"
#include "vehicles/spawn_parameters.h"

namespace zr {

class Entity;
class GameMLP;

// The character of a spawner: the description its type names (an empty or unknown name: a random
// one). Null, with one log line in the process, when there is no usable description at all.
Entity* SpawnCharacter(GameMLP* game, const EntitySpawnParameters& parameters);

// Registers SpawnCharacter with the spawner nodes, and gives the pedestrian, AI and spawn nodes
// their factories (once).
void ProvideCharacters();

class CharactersSubsystem : public Subsystem {
public:
    const char* Name() const override { return "characters"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { ProvideCharacters(); }
};

}  // namespace zr
