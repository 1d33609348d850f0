/*
 * Builds a network's node array and then serves lookups, debug drawing, image painting and console
 * commands from it. SetNodes turns index records into a read-only array behind a shared pointer,
 * so several networks can hold one array, and setting new nodes swaps one network's pointer
 * without touching the others. GetNodes hands out that array, or an empty list until nodes are
 * set, so early queries answer with defaults. The commands are registered once per game under a
 * process-wide lock, and the network that registered them also takes them away in its destructor.
 */
#include "actors/roads/car_net.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>

#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/base/strings.h"
#include "core/base/tga_file.h"
#include "core/engine/process/console_command.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "world/road_network.h"
#include "world/world_game.h"

namespace zr {

// ---- RoadNode ----------------------------------------------------------------------------------------

RoadNode* RoadNode::PickRandomNeighbour(uint32_t* seed, const RoadNode* avoid) const {
    const int32_t count = static_cast<int32_t>(neighbours.size());
    // A dead end answers its one neighbour even when that is avoid, so a walker can turn back.
    // Neither early return advances the seed.
    if (count == 1) return neighbours[0];
    if (count == 0) return const_cast<RoadNode*>(this);
    // Draws run on a local generator and its state is written back after the loop, so equal seeds
    // give equal picks and the next call continues the sequence.
    LcgRandom random(*seed);
    RoadNode* found = nullptr;
    for (int32_t draw = 0; draw < 10 && !found; ++draw) {
        RoadNode* n = neighbours[static_cast<size_t>(random.NextIndex(count))];
        if (n != avoid) found = n;
    }
    *seed = random.State();
    // Ten draws can all hit avoid even when other neighbours exist, so callers must test for null.
    return found;
}

namespace {

// Gives GetNodes something to refer to before nodes are set, since it returns a reference.
const std::vector<RoadNode>& NoNodes() {
    static const std::vector<RoadNode> none;
    return none;
}

// The net of each game that holds the game's SHOWNODES and PAINTNODES: the first of its pair (a
// game registers a name once; the commands act on the race network whichever net holds them).
// Hosted games make their nets on threads of their own.
struct CommandHolders {
    std::mutex lock;
    std::map<const WorldGame*, const zrCarNet*> holders;
};

CommandHolders& Holders() {
    // Allocated once and never freed, so a network destroyed during program exit can still take
    // the lock.
    static auto* holders = new CommandHolders();
    return *holders;
}

}  // namespace

// Null bounds become six zeros. The colour starts as opaque white here, overriding the zeros of
// the member's initialiser.
zrCarNet::zrCarNet(WorldGame* game, const float bounds[6]) : game_(game) {
    using ZrThisClass = zrCarNet;
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    for (int i = 0; i < 6; ++i)
        bounds_[i] = bounds ? bounds[i] : 0.0f;
    for (float& c : colour_)
        c = 1.0f;
    RegisterCommands();
}

zrCarNet::~zrCarNet() {
    // Only the network that registered has a non-empty commands_, so the other one of the game
    // must not erase the holder entry. The commands are removed before the members die, because
    // the game was given plain pointers to them.
    if (!game_ || commands_.empty()) return;
    for (auto& c : commands_)
        game_->RemoveCommand(c.get());
    std::lock_guard<std::mutex> hold(Holders().lock);
    Holders().holders.erase(game_);
}

bool& zrCarNet::ShowNodes() {
    static bool show = false;
    return show;
}

void zrCarNet::RegisterCommands() {
    if (!game_) return;
    {
        std::lock_guard<std::mutex> hold(Holders().lock);
        // A failed emplace means another network already holds this game's commands; commands_
        // then stays empty, which the destructor relies on.
        if (!Holders().holders.emplace(game_, this).second) return;
    }
    WorldGame* game = game_;
    // The commands act on the game's race network, whichever of the pair registered first.
    auto raceNet = [game, this]() -> const zrCarNet* {
        // Looked up at each use, not at registration, since the race network may not be in place
        // while this constructor runs.
        RoadNetworks* pair = game->GetRoadNetworks();
        if (pair && pair->race) {
            if (auto* net = dynamic_cast<const zrCarNet*>(pair->race)) return net;
        }
        return this;
    };
    commands_.push_back(std::make_unique<FunctionCommand>(u"SHOWNODES", [](const WString&) {
        // The flag is static, so one toggle switches the drawing for the networks of every game in
        // the process.
        ShowNodes() = !ShowNodes();
        LogMessage("SHOWNODES %s", WString(ShowNodes() ? u"on" : u"off"));
    }));
    commands_.push_back(std::make_unique<FunctionCommand>(u"PAINTNODES", [raceNet](const WString& argument) {
        WString name = WideTrim(argument);
        if (name.empty()) name = u"TrackImage.TGA";
        if (raceNet()->PaintNodes(name)) LogMessage("PAINTNODES: wrote %s", name);
    }));
    for (auto& c : commands_)
        game_->AddCommand(c.get());
}

// Delegates first, so messages and commands are set up as for an unshared network, and then adopts
// the array without copying it. Copied nodes would keep neighbour pointers into the old array.
zrCarNet::zrCarNet(WorldGame* game, const float bounds[6], std::shared_ptr<const RoadNodeArray> shared)
    : zrCarNet(game, bounds) {
    nodes_ = std::move(shared);
}

void zrCarNet::SetNodes(const std::vector<RoadNodeRecord>& records) {
    auto array = std::make_shared<RoadNodeArray>();
    // Sized once before any pointer is taken: growing the vector later would move the nodes and
    // leave the neighbour pointers dangling.
    array->nodes.resize(records.size());
    const int32_t count = static_cast<int32_t>(records.size());
    for (size_t i = 0; i < records.size(); ++i) {
        RoadNode& node = array->nodes[i];
        node.position = records[i].position;
        node.value = records[i].value;
        node.flag = records[i].inBounds;
        // Indices outside the records are dropped, so a node may end up with fewer neighbours than
        // its record lists.
        for (int32_t n : records[i].neighbours)
            if (n >= 0 && n < count) node.neighbours.push_back(&array->nodes[static_cast<size_t>(n)]);
    }
    ComputeRoadNetworkBounds(records, &array->centre, &array->halfExtents);
    // Published only when complete; networks sharing the previous array keep it alive and
    // unchanged.
    nodes_ = std::move(array);
}

void zrCarNet::SetDisplayColour(const float colour[4]) {
    for (int i = 0; i < 4; ++i)
        colour_[i] = colour[i];
}

const std::vector<RoadNode>& zrCarNet::GetNodes() const {
    return nodes_ ? nodes_->nodes : NoNodes();
}

const RoadNode* zrCarNet::GetNode(int32_t index) const {
    const std::vector<RoadNode>& n = GetNodes();
    if (index < 0 || static_cast<size_t>(index) >= n.size()) return nullptr;
    return &n[static_cast<size_t>(index)];
}

// Scans linearly over squared distances. A node 4 higher and 3 aside scores 9 + 144 = 153 and
// loses to a level node 12 away, which scores 144.
int32_t zrCarNet::FindNearestNode(const Vector3& position, bool coarse) const {
    const std::vector<RoadNode>& n = GetNodes();
    const int32_t count = static_cast<int32_t>(n.size());
    if (count == 0) return -1;
    // A stride of 4 over 10 nodes tests 0, 4 and 8; node 0 is tested whatever the stride. Each
    // coarse call advances strides_, although the method is const.
    const int32_t stride = coarse ? strides_.Next() % 10 + 1 : 1;
    int32_t best = -1;
    // Also a cut-off: nodes scoring 1e9 or more, about 31,600 units away on the level, are not
    // chosen, so -1 is possible for a net with nodes.
    float bestDistance = 1e9f;
    for (int32_t i = 0; i < count; i += stride) {
        const Vector3 d = n[static_cast<size_t>(i)].position - position;
        const float dy = 3.0f * d.y;
        const float distance = d.x * d.x + dy * dy + d.z * d.z;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
    }
    return best;
}

int32_t zrCarNet::NodeIndex(const RoadNode* node) const {
    const std::vector<RoadNode>& n = GetNodes();
    if (!node || n.empty()) return -1;
    const RoadNode* first = n.data();
    // The range test is on addresses, so a node obtained from another network sharing this array
    // is accepted too.
    if (node < first || node >= first + n.size()) return -1;
    return static_cast<int32_t>(node - first);
}

bool zrCarNet::PaintImage(std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) const {
    const Vector3 centre = GetCentre();
    const Vector3 half = GetHalfExtents();
    const float W = 2.0f * half.x;
    const float H = 2.0f * half.z;
    const float L = std::max(W, H);
    // A net without an active node has a negative box; one node alone has none either.
    if (!(W > 0.0f) || !(H > 0.0f) || !std::isfinite(L)) return false;
    // Both axes use one scale, so shapes keep their proportions. A box of 1000 by 500 gives 2047
    // by 1023 pixels, the fraction being cut off.
    const int32_t w = static_cast<int32_t>(2047.0f * W / L);
    const int32_t h = static_cast<int32_t>(2047.0f * H / L);
    // A very thin box ends here: 10000 by 4 gives a height of 0.8, which truncates to 0.
    if (w <= 0 || h <= 0) return false;
    const float x0 = centre.x - half.x;
    const float z0 = centre.z - half.z;
    pixels->assign(static_cast<size_t>(w) * static_cast<size_t>(h), 0u);
    auto plot = [&](float u, float v) {
        const int32_t iu = static_cast<int32_t>(u);
        const int32_t iv = static_cast<int32_t>(v);
        // A node on the far edge of the box maps to exactly w or h, one past the last pixel, and
        // is skipped here.
        if (iu < 0 || iv < 0 || iu >= w || iv >= h) return;
        (*pixels)[static_cast<size_t>(iu) + static_cast<size_t>(w) * static_cast<size_t>(iv)] = 0xFFFFFFFFu;
    };
    for (const RoadNode& node : GetNodes()) {
        if (!node.IsActive()) continue;
        const float ua = (node.position.x - x0) / W * static_cast<float>(w);
        const float va = (node.position.z - z0) / H * static_cast<float>(h);
        for (const RoadNode* next : node.neighbours) {
            if (!next || !next->IsActive()) continue;
            const float ub = (next->position.x - x0) / W * static_cast<float>(w);
            const float vb = (next->position.z - z0) / H * static_cast<float>(h);
            // The length in pixels sets the number of steps. At least 1, so that an edge within
            // one pixel still leaves a dot and s / d never divides by zero.
            const float d = std::max(1.0f, std::sqrt((ub - ua) * (ub - ua) + (vb - va) * (vb - va)));
            for (float s = 0.0f; s < d; s += 1.0f) {
                const float t = std::clamp(s / d, 0.0f, 1.0f);
                plot(ua + (ub - ua) * t, va + (vb - va) * t);
            }
        }
    }
    *width = w;
    *height = h;
    return true;
}

bool zrCarNet::PaintNodes(WStringView fileName) const {
    // Checked before any painting, because the name comes from what was typed at the console.
    if (!IsSafeRelativePath(fileName)) {
        LogMessage("PAINTNODES: ^1%s^7 is not a relative path inside the working folder", WString(fileName));
        return false;
    }
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    if (!PaintImage(&pixels, &w, &h)) {
        LogMessage("PAINTNODES: ^1the road network has no area to paint^7; nothing written");
        return false;
    }
    // The writer takes its rows top first and stores the bottom row first: hand it the rows
    // reversed, so that the file holds row v = 0 first.
    std::vector<uint32_t> flipped(pixels.size());
    // With h = 1023, row 0 is copied to row 1022 and row 1022 to row 0.
    for (int32_t v = 0; v < h; ++v)
        std::copy_n(pixels.begin() + static_cast<ptrdiff_t>(v) * w, w,
                    flipped.begin() + static_cast<ptrdiff_t>(h - 1 - v) * w);
    if (!WriteTga24(fileName, flipped, w, h)) {
        LogMessage("PAINTNODES: ^1could not write %s^7", WString(fileName));
        return false;
    }
    return true;
}

void zrCarNet::OnRender(void* payload, int32_t size) {
    // The size is checked before the cast, so a shorter payload is never read as a zrRender.
    if (!ShowNodes() || !payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    if (static_cast<const zrRender*>(payload)->pass != 10) return;
    VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
    if (!video || GetNodes().empty()) return;
    const ColorF full{colour_[0], colour_[1], colour_[2], colour_[3]};
    // Alpha is halved along with the colour for inactive nodes and for links with an inactive end.
    const ColorF half{colour_[0] * 0.5f, colour_[1] * 0.5f, colour_[2] * 0.5f, colour_[3] * 0.5f};
    for (const RoadNode& node : GetNodes()) {
        // An upright line of 10 units marks the node, so one without links shows as well.
        video->DrawLine(node.position, node.position + Vector3(0.0f, 10.0f, 0.0f), node.IsActive() ? full : half);
        for (const RoadNode* next : node.neighbours)
            if (next) video->DrawLine(node.position, next->position, node.IsActive() && next->IsActive() ? full : half);
    }
}

// An index out of range answers the default vector, which can't be told from a real position;
// check against GetNodeCount first.
Vector3 zrCarNet::GetNodePosition(int32_t node) const {
    const std::vector<RoadNode>& nodes = GetNodes();
    return node >= 0 && node < static_cast<int32_t>(nodes.size()) ? nodes[static_cast<size_t>(node)].position
                                                                   : Vector3();
}

uint8_t zrCarNet::GetNodeFlag(int32_t node) const {
    const std::vector<RoadNode>& nodes = GetNodes();
    return node >= 0 && node < static_cast<int32_t>(nodes.size()) ? nodes[static_cast<size_t>(node)].flag : 0;
}

// Neighbour pointers lead into this same array, so subtracting its start recovers the index.
void zrCarNet::GetNodeLinks(int32_t node, std::vector<int32_t>* links) const {
    links->clear();
    const std::vector<RoadNode>& nodes = GetNodes();
    if (node < 0 || node >= static_cast<int32_t>(nodes.size())) return;
    for (const RoadNode* n : nodes[static_cast<size_t>(node)].neighbours)
        if (n) links->push_back(static_cast<int32_t>(n - nodes.data()));
}

WorldRoadNetwork* CarNetMaker::CreateRoadNetwork(WorldGame* game, const float bounds[6],
                                                 const WorldRoadNetwork* shareNodesOf) {
    // A null pointer or another implementation fails the cast and yields a network without nodes,
    // to be filled by SetNodes. Sharing takes the array as it is now; a later SetNodes on the
    // source does not reach the new network.
    const auto* shared = dynamic_cast<const zrCarNet*>(shareNodesOf);
    if (shared) return new zrCarNet(game, bounds, shared->GetNodeArray());
    return new zrCarNet(game, bounds);
}

CarNetMaker& DefaultRoadNetworkMaker() {
    static CarNetMaker maker;
    return maker;
}

}  // namespace zr
