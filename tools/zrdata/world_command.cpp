// zrdata world <source.txt> <output.ZRW> [--map <output.ZRT>]
//
// With --map, also writes the mini-map image of the world: the road (every collision triangle that
// faces up) seen from above over the race network's box (its nodes inside the bounds), with a
// margin of 16 pixels on every side; 256 pixels along the box's longer side, x to the right and z
// up, transparent where there is no road.
//
// Writes a world file from a line-based text source: one statement a line, words separated by
// blanks, '#' starting a comment. Coordinates are the engine's (left-handed, +Y up; nothing is
// flipped); angles are in degrees. Names are single words; a name used before it is defined is an
// error, except in links, which may name nodes given later.
//
// Collision mesh
//   g GROUP                        following faces belong to the group (faces before any g belong
//                                  to the group "World"); groups are written in the order they
//                                  first appear, so each group's triangles are consecutive
//   v x y z                        a collision vertex
//   f a b c ...                    a face over vertices (1-based; negative numbers count back from
//                                  the last vertex given); four or more corners are fanned
//   bounds x0 y0 z0 x1 y1 z1       the world's six bounds floats (default: the box of the vertices)
//
// A generated race track (a closed road with walls on both sides, its race and traffic networks):
//   track NAME width W wall H step S [barrier B]
//     start x z HEADING            where the centre line starts; heading 0 runs along +x, 90 along +z
//     straight LENGTH
//     turn RADIUS DEGREES          positive degrees turn from +x towards +z
//     hill FROM TO HEIGHT          the road rises by HEIGHT between these distances along the line
//                                  (a smooth bump: HEIGHT x sin²)
//     section GROUP FROM TO        the road triangles between these distances form GROUP instead of
//                                  NAME.Road (for a contact surface)
//     racenodes EVERY              a race node on the centre line every EVERY samples, each linked
//                                  to the next in driving order
//     trafficnodes EVERY OFFSET    two traffic lanes OFFSET to either side of the centre line, one
//                                  linked in driving order, the other against it
//     render FILE.mtl ROAD WALL every N set SET
//                                  the road and both sides of the walls as a render mesh with the
//                                  materials ROAD and WALL of the MTL file (a path relative to the
//                                  source), in pieces of N samples: each piece is a model
//                                  NAME.Surface<k> and an object of that name with the property set
//                                  SET; the road's texture repeats every width along the line, the
//                                  walls' every wall height
//   end
// The centre line is sampled every S units; the road (groups NAME.Road and the sections) faces up,
// the walls (NAME.LeftWall, NAME.RightWall, H high) face the road. With a barrier, the walls' collision
// faces rise B above the road (B at least H; what is drawn stays H high): a car that jumps off a ramp
// high over the drawn wall still meets it. The line must close.
//
// Road networks, node graph and deco routes
//   node race|traffic ID x y z [inbounds 0|1] [value N]   a road node (inBounds 1 by default)
//   link race|traffic ID ID ...    one-way links from each node to the next
//   gnode ID x y z                 a node of the node graph
//   glink ID ID ...                links of the node graph, both ways
//   deconode ID x y z SPEED        a node of the deco route network
//   decolink ID ID ...             one-way links of the deco route network
//   decoroute MODEL ID ID ...      a route over deco nodes; MODEL is a letter: A is Models\A.ZRM
//
// Drawables
//   mesh NAME FILE.obj             a render mesh from a Wavefront OBJ file (a path relative to the
//                                  source) with the materials of its MTL files, and a model NAME
//                                  with one part per material and the mesh's box
//   model NAME cx cy cz ex ey ez   a model with a box (centre, half extents) and no parts
//
// Objects, markers, lights
//   object NAME SET MODEL [at x y z] [yaw DEG] [rot x y z w] [owns GROUP]
//                                  an object with the property set SET (read by the game from
//                                  Maps\Properties\SET) and a model given before; it owns the
//                                  collision triangles of GROUP
//   marker NAME x y z x2 y2 z2     a named marker: a position and a second vector
//   light NAME x y z [yaw DEG] [rot x y z w]
//                                  a light placement
//
// A bad source is reported with its file and line and nothing is written.

#include <string>
#include <utility>
#include <vector>

#include "platform/image/image.h"
#include "tools/zrdata/commands.h"
#include "tools/zrdata/world_file_writer.h"
#include "tools/zrdata/world_map.h"
#include "tools/zrdata/world_source.h"

namespace zr::tools {

using world::DrawMap;
using world::Encode;
using world::ReadSource;
using world::WorldSource;

int RunWorld(const std::vector<std::string>& args) {
    const Command& command = *FindCommand("world");
    // "--map FILE" or "--map=FILE".
    std::vector<std::string> rest;
    std::string mapFile;
    bool wantMap = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--map") {
            if (i + 1 >= args.size()) return UsageError(command, "--map needs an output file");
            mapFile = args[++i];
            wantMap = true;
        } else if (a.compare(0, 6, "--map=") == 0) {
            mapFile = a.substr(6);
            wantMap = true;
        } else {
            rest.push_back(a);
        }
    }
    if (wantMap && mapFile.empty()) return UsageError(command, "--map needs an output file");
    std::vector<std::string> positional, options;
    std::string error;
    if (!SplitArguments(rest, {}, &positional, &options, &error)) return UsageError(command, error);
    if (positional.size() != 2) return UsageError(command, "expected a source text and an output file");
    WorldSource source;
    if (!ReadSource(positional[0], &source)) return kExitData;
    std::vector<OutputBytes> outputs{{positional[1], Encode(source)}};
    if (wantMap) {
        platform::Image image;
        std::vector<uint8_t> bytes;
        if (!DrawMap(source, &image, &error) || !BuildPictureTexture(image, &bytes, &error)) {
            PrintError(error);
            return kExitData;
        }
        outputs.push_back({mapFile, std::move(bytes)});
    }
    return WriteOutputFiles(outputs) ? kExitOk : kExitData;
}

}  // namespace zr::tools
