/*
 * Finds the road nodes where a traffic car may be put and tells whether an existing one is still
 * in view. Both answers start from HumanCarsOf, which gathers the human cars afresh on each call,
 * so nothing is stored between calls. For each human car the vis data decides where it exists, and
 * plain ground distance takes its place where it does not.
 */
#include "mission/nodes/drivers/traffic_visibility.h"

#include <algorithm>

#include "actors/roads/car_net.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"
#include "world/visibility/vis_node.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr {

namespace {

// An id may belong to an entity of another kind, so the type is checked before the cast. Id 0, an
// unknown id and a missing registry give null.
zrCar* CarOf(EntityRegistry* registry, int32_t id) {
    Entity* e = registry && id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
    return e && e->IsA(zrCar::ClassTypeId().Hash()) ? static_cast<zrCar*>(e) : nullptr;
}

VisScene* SceneOf(WorldGame* game) {
    WorldFileLoader* world = game ? game->GetWorld() : nullptr;
    return world ? world->GetRacingScene() : nullptr;
}

// Height is ignored and the root is saved: an offset of 3, 100, 4 gives 9 + 16 = 25. Limits must
// be squared before comparing.
float GroundDistanceSquared(const Vector3& a, const Vector3& b) {
    const float x = a.x - b.x, z = a.z - b.z;
    return x * x + z * z;
}

}  // namespace

std::vector<zrCar*> HumanCarsOf(GameMLP* game) {
    std::vector<zrCar*> cars;
    zrGameContext* context = game ? game->GetContext() : nullptr;
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    if (!context || !registry) return cars;
    auto add = [&cars](zrCar* car) {
        // The local player's car is often a participant's car too and must be listed once; a
        // second entry would make one human look like several in IsSeen.
        if (car && std::find(cars.begin(), cars.end(), car) == cars.end()) cars.push_back(car);
    };
    for (const ParticipantRecord& p : context->participants)
        if (p.computerDriven == 0) add(CarOf(registry, p.vehicleId));
    add(CarOf(registry, context->localPlayerCarId));
    return cars;
}

void WorldTrafficVisibility::GetCandidateNodes(WorldGame* world, std::vector<int32_t>* nodes) {
    // Cleared first, so each early return leaves an empty list, which the spawner takes as no
    // place to spawn.
    nodes->clear();
    auto* game = dynamic_cast<GameMLP*>(world);
    RoadNetworks* nets = game ? game->GetRoadNetworks() : nullptr;
    const auto* traffic = nets ? dynamic_cast<const zrCarNet*>(nets->traffic) : nullptr;
    if (!traffic) return;
    const std::vector<zrCar*> humans = HumanCarsOf(game);
    auto add = [nodes](int32_t index) {
        if (index >= 0 && std::find(nodes->begin(), nodes->end(), index) == nodes->end()) nodes->push_back(index);
    };
    const std::vector<RoadNode>& all = traffic->GetNodes();
    for (zrCar* car : humans) {
        const Vector3 at = car->GetPosition();
        // Forward is the body's negative z axis. For a car at the origin facing that way, a node
        // at z = -10 gives 10 and is ahead, while one at z = 10 gives -10 and is not.
        const Vector3 nose = car->GetBody().GetOrientation().Rotate(Vector3(0.0f, 0.0f, -1.0f));
        // Traffic is slower than a racer: a car put behind one is never met (it drives away or is
        // left behind), so only the nodes ahead of the car's nose are offered.
        auto ahead = [&at, &nose](const Vector3& p) { return (p.x - at.x) * nose.x + (p.z - at.z) * nose.z > 0.0f; };
        const PositionedVisNode* cell = car->nearestVisNode;
        if (cell && !cell->trafficNodes.empty()) {
            for (int32_t index : cell->trafficNodes)
                if (index >= 0 && static_cast<size_t>(index) < all.size() && ahead(all[static_cast<size_t>(index)].position))
                    add(index);
            // The list of the vis node is final for this car: even if all its nodes lie behind,
            // the ring is not tried.
            continue;
        }
        // No vis data here: the ring of the spawn radii around the car, out of every human's inner
        // radius.
        for (size_t i = 0; i < all.size(); ++i) {
            if (!ahead(all[i].position)) continue;
            const float d2 = GroundDistanceSquared(all[i].position, at);
            // Both edges belong to the ring: a node 1200 away gives 1,440,000, between 1,000,000
            // and 2,250,000, and stays; one 900 away gives 810,000 and is skipped.
            if (d2 < kTrafficInnerRadius * kTrafficInnerRadius || d2 > kTrafficOuterRadius * kTrafficOuterRadius)
                continue;
            // A node 1200 from this car but 800 from another human is refused, as a car would
            // appear too close to that one.
            bool nearOther = false;
            for (zrCar* other : humans)
                if (other != car && GroundDistanceSquared(all[i].position, other->GetPosition()) <
                                        kTrafficInnerRadius * kTrafficInnerRadius)
                    nearOther = true;
            if (!nearOther) add(static_cast<int32_t>(i));
        }
    }
}

bool WorldTrafficVisibility::IsSeen(WorldGame* world, zrCar* car) {
    auto* game = dynamic_cast<GameMLP*>(world);
    if (!car) return false;
    const std::vector<zrCar*> humans = HumanCarsOf(game);
    if (humans.size() == 1) return car->visibleToMainCamera != 0;
    VisScene* scene = SceneOf(world);
    for (zrCar* human : humans) {
        const PositionedVisNode* cell = human->nearestVisNode;
        if (scene && cell && car->nearestVisNode) {
            if (scene->CellSeesNode(cell, car->nearestVisNode, 0)) return true;
            // Where both vis nodes are known their answer counts for this human, and distance is
            // not asked as well.
            continue;
        }
        if (GroundDistanceSquared(car->GetPosition(), human->GetPosition()) <=
            kTrafficOuterRadius * kTrafficOuterRadius)
            return true;
    }
    // Also reached when there are no human cars, so traffic then counts as unseen.
    return false;
}

}  // namespace zr
