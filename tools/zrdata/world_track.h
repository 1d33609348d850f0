// The track generator of the world command: a closed road with walls on both sides, its render
// mesh and its race and traffic networks, from a source's "track" block.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/zrdata/world_source.h"

namespace zr::tools::world {

struct TrackPiece {
    bool turn = false;
    float length = 0.0f;  // straight
    float radius = 0.0f, degrees = 0.0f;
};

struct TrackSection {
    std::string group;
    float from = 0.0f, to = 0.0f;
};

struct Hill {
    float from = 0.0f, to = 0.0f, height = 0.0f;
};

struct Track {
    std::string name;
    float width = 0.0f, wall = 0.0f, step = 0.0f;
    float barrier = 0.0f;  // how high the walls' collision faces rise (at least wall)
    bool started = false;
    float x = 0.0f, z = 0.0f, heading = 0.0f;
    std::vector<TrackPiece> pieces;
    std::vector<Hill> hills;
    std::vector<TrackSection> sections;
    int32_t raceEvery = 0;
    int32_t trafficEvery = 0;
    float trafficOffset = 0.0f;
    std::string renderMtl, roadMaterial, wallMaterial, renderSet;
    int32_t renderEvery = 0;
    Line renderLine;
    Line line;
};

// Builds the track into the world: its vertices, collision groups, render pieces and node loops.
// False (reported at the track's line) when it has no start or pieces, is too short or does not close.
bool BuildTrack(const std::string& file, const Track& t, WorldSource* w);
// The track block's statements.
bool ReadTrackStatement(const std::string& file, const Line& line, Track* t);

}  // namespace zr::tools::world
