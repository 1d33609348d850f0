// Where traffic may appear and whether a traffic car is still seen, from the world's visibility
// data around the human cars of the game (the cars of its human participants and the local
// player's car).
//
// Candidates: the traffic-network nodes that the vis node nearest to each human car lists (those
// just out of its sight), merged without repeats. A world without vis data (or a human car that has
// not found its vis node yet) gives the traffic nodes in the ring between the inner and the outer
// spawn radius around that car instead. Either way only the nodes ahead of the car's nose count
// (in front of the vertical plane across it): the player meets every traffic car, on its own lane
// or coming towards it on the other.
//
// Seen: with one human car, whether the car was drawn by the main camera in the last frame; with
// several, whether the traffic car's vis node is among the nodes that some human car's vis node
// sees (without vis data: whether it lies within the outer radius of one of them).
#pragma once

#include <cstdint>
#include <vector>

#include "mission/nodes/drivers/spawn_traffic.h"

namespace zr {

class GameMLP;
class WorldGame;
class zrCar;

constexpr float kTrafficInnerRadius = 1000.0f;
constexpr float kTrafficOuterRadius = 1500.0f;

class WorldTrafficVisibility : public TrafficVisibility {
public:
    void GetCandidateNodes(WorldGame* game, std::vector<int32_t>* nodes) override;
    bool IsSeen(WorldGame* game, zrCar* car) override;
};

// The human cars of a game: those of its participants that are not computer-driven, then the
// local player's car when it is not among them.
std::vector<zrCar*> HumanCarsOf(GameMLP* game);

}  // namespace zr
