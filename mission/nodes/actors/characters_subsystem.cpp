/*
 * Makes characters from spawn records and, at start-up, installs the function that does so along
 * with the node factories. The character comes back as a raw pointer that is not yet registered
 * here; placing it in a scene is left to the caller.
 */
#include "mission/nodes/actors/characters_subsystem.h"

#include <atomic>

#include "actors/characters/character.h"
#include "core/base/log.h"
#include "game/game_mlp.h"
#include "mission/nodes/actors/ai_nodes.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/spawn/spawn_nodes.h"

namespace zr {

Entity* SpawnCharacter(GameMLP* game, const EntitySpawnParameters& parameters) {
    const CharacterData* data = CharacterDataList::Find(parameters.typeName, true);
    if (!data) {
        static std::atomic<bool> told{false};
        // The exchange returns the previous value, so just one call gets to log, even if several
        // threads fail at once.
        if (!told.exchange(true))
            LogMessage("zrCreateCharacter: ^1there is no usable character description (Characters\\*.ZRC)^7; "
                       "no character is made");
        return nullptr;
    }
    return new zrCharacterImpl(game, parameters, data);
}

void ProvideCharacters() {
    SetCharacterSpawnFunction(&SpawnCharacter);
    ProvidePedestrianNodes();
    ProvideAINodes();
    ProvideSpawnNodes();
}

}  // namespace zr
