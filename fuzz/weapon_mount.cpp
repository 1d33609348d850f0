// Fuzz target of the weapon mounting: the property texts of model parts, as MountWeapons reads them
// (ENTITY, PARENT, the limits, WEAPONID, WEAPON and the weapon's figures, FILE includes).
//
// Input: parts separated by form feeds (0x0C); in each part the first line is the part's name and
// the rest its property text, bytes widened one to one. The first half of the parts is one model,
// the second half a second model of the same owner (parts named like an earlier turret join it).
// The turrets are then linked by their PARENT names and enter the scene of a game with a physics
// world, are aimed and stepped, and everything goes with the game's reset.
//
// Seeds: fuzz/seeds/weapon_mount/*.txt, the demo turrets and guns.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/base/log.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "fuzz/fuzz_world_game.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/weapons/turret.h"
#include "vehicles/weapons/weapon_mount.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_loader.h"

namespace {

using namespace zr;

// The owner: it stands at the origin and answers its placement.
class Carrier : public Entity {
    ZR_ENTITY_ROOT_CLASS(Carrier)
public:
    Carrier() { ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation); }
    void OnOrientation(void* payload, int32_t size) {
        if (size >= static_cast<int32_t>(sizeof(zrOrientation))) *static_cast<zrOrientation*>(payload) = zrOrientation();
    }
};

std::vector<MeshInstanceEntry> Parts(const uint8_t* data, size_t size, size_t from, size_t to) {
    std::vector<MeshInstanceEntry> parts;
    size_t index = 0;
    size_t begin = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != 0x0C) continue;
        if (index >= from && index < to) {
            MeshInstanceEntry part;
            bool inName = true;
            for (size_t k = begin; k < i; ++k) {
                const char16_t c = static_cast<char16_t>(data[k]);
                if (inName && (c == u'\r' || c == u'\n')) {
                    inName = false;
                    continue;
                }
                (inName ? part.name : part.text) += c;
            }
            part.position = Vector3(0.0f, 10.0f * static_cast<float>(parts.size()), 0.0f);
            parts.push_back(part);
        }
        ++index;
        begin = i + 1;
    }
    return parts;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GlobalLog().SetVerbosity(0);
    size_t count = 1;
    for (size_t i = 0; i < size; ++i)
        if (data[i] == 0x0C) ++count;
    if (count > 64) return 0;  // models have a handful of parts

    fuzz::FuzzGame game;
    auto* owner = new Carrier();
    game.registry.AddToSceneNewId(owner);
    std::vector<MeshInstanceEntry> first = Parts(data, size, 0, (count + 1) / 2);
    std::vector<MeshInstanceEntry> second = Parts(data, size, (count + 1) / 2, count);
    std::vector<zrTurret*> turrets;
    MountWeapons(&game, first, turrets, owner, u"");
    MountWeapons(&game, second, turrets, owner, u"");
    if (turrets.size() > first.size() + second.size()) std::abort();
    LinkTurretParents(&game, turrets, owner);

    // Aim and step every turret.
    const float dt = 1.0f / 75.0f;
    for (int step = 0; step < 3; ++step)
        for (zrTurret* t : turrets) {
            zrTurretAim aim;
            aim.direction = Vector3(1.0f, 0.0f, 0.0f);
            t->HandleMessage(msg::zrTurretAim.Hash(), &aim, sizeof(aim), 0);
            float frame = dt;
            t->HandleMessage(msg::zrFinalUpdate.Hash(), &frame, sizeof(frame), 0);
        }

    // The game's reset takes every turret, weapon and projectile with it.
    uint8_t reset = 0;
    game.registry.Broadcast(msg::zrGameReset.Hash(), &reset, 1, 0);
    game.registry.FlushDeletions();
    return 0;
}
