/*
 * Reads mission dumps in two ways and puts a failed read into words for the mission's maker. The
 * pre-read phase goes through the probe, which loads the nodes into a registry that lives for one
 * call, sends the trigger message to the roots and copies out the settings a start node then
 * holds. The other phase reads into the session's registry with the real game and hands back the
 * root ids without triggering them. Both register the node classes with the reader before reading,
 * and build the problem text while that reader still exists.
 */
#include "mission/nodes/mission_loading.h"

#include <memory>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/editor_drawing.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/music.h"
#include "mission/nodes/node_registry.h"

namespace zr {

namespace {

// "the node zrCreateCar (the 4th node of the file)"
WString NodeNamed(const DumpReader::StopReport& stop) {
    if (stop.insideType.empty()) return u"a node";
    if (stop.insideNumber <= 0) return FormatString("the node %s", stop.insideType);
    const int32_t n = stop.insideNumber;
    // The teens take "th" although they may end in 1, 2 or 3, so they are tested first: 12 and 112
    // give "th", while 22 gives "nd" and 101 gives "st".
    const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return FormatString("the node %s (the %d%s node of the file)", stop.insideType, n, suffix);
}

}  // namespace

// With found false the reader is not looked at, so a freshly made one will do, as LoadMission
// passes.
WString MissionReadProblem(const DumpReader& reader, bool found) {
    if (!found) return u"there is no such mission file.";
    const DumpReader::StopReport& stop = reader.GetStopReport();
    const bool inNode = stop.inside != 0;
    switch (stop.kind) {
        case DumpReader::StopKind::kNone:
            return u"it is not a mission: the file is not a serialisation dump, or its header is damaged.";
        case DumpReader::StopKind::kUnknownClass:
            if (inNode)
                return FormatString("%s links to a node of a class the game does not know (class id %d).",
                                    NodeNamed(stop), stop.classId);
            return FormatString("its first node is of a class the game does not know (class id %d).", stop.classId);
        case DumpReader::StopKind::kCut:
            if (inNode) return FormatString("the file ends inside %s: it is cut short.", NodeNamed(stop));
            return u"the file ends early, between two nodes: it is cut short.";
        default:
            return FormatString("it could not be read past %s.",
                                inNode ? NodeNamed(stop) : WString(u"its start"));
    }
}

bool LoadMission(WStringView missionFile, GameStartSettings* settings, WString* problem) {
    NodeClassRegistry::Fill();
    if (!Files().Exists(missionFile)) {
        if (problem) *problem = MissionReadProblem(DumpReader(), false);
        return false;
    }
    // The probe's own registry: everything read goes with it.
    CountingEntityRegistry registry;
    std::vector<int32_t> roots;
    bool read = false;
    {
        DumpReader reader;
        reader.SetRegistry(&registry);
        reader.SetContext(nullptr);
        NodeClassRegistry::RegisterWith(reader);
        read = reader.Read(missionFile, roots, false);
        if (!read && problem) *problem = MissionReadProblem(reader, true);
    }
    if (!read) return false;
    GameStartSettings published;
    bool started = false;
    // Each id is looked up only when its turn comes, since an earlier root's trigger may have
    // changed the registry. Id 0 and ids without an entity are passed over.
    for (int32_t id : roots) {
        Entity* root = id != 0 ? registry.FindById(static_cast<uint32_t>(id)) : nullptr;
        if (!root) continue;
        int32_t sender = 0;
        root->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
        // The root may have removed itself.
        Entity* again = registry.FindById(static_cast<uint32_t>(id));
        if (again && again->IsA(zrStartTrigger::ClassTypeId().Hash())) {
            // Taken as a copy, because the node goes with the probe's registry on return. With
            // several start nodes the last one in root order wins.
            published = static_cast<zrStartTrigger*>(again)->PublishedSettings();
            started = true;
        }
    }
    // A mission without a start node still counts as read: the result is true and the caller's
    // settings keep what they held.
    if (settings && started) *settings = published;
    return true;
}

bool ReadMissionForGame(MissionRead& request) {
    if (request.phase == MissionRead::kPreRead) {
        // Without a start node these defaults are what the request receives, and the pre-read
        // still succeeds.
        GameStartSettings settings;
        if (!LoadMission(request.missionFile, &settings, &request.problem)) return false;
        request.worldFile = settings.worldFile;
        request.picturePattern = settings.loadingImage;
        return true;
    }
    EntityRegistry* registry = request.context ? request.context->GetRegistry() : nullptr;
    if (!registry) return false;
    NodeClassRegistry::Fill();
    DumpReader reader;
    reader.SetRegistry(registry);
    reader.SetContext(request.game);
    NodeClassRegistry::RegisterWith(reader);
    std::vector<int32_t> roots;
    const bool read = reader.Read(request.missionFile, roots, true);
    // Taken before the result is checked, so the caller gets it after a failed read too.
    request.created = reader.Created();
    if (!read) {
        // What was read stays in the registry, but a damaged mission is not started.
        request.problem = MissionReadProblem(reader, Files().Exists(request.missionFile));
        request.roots.clear();
        return false;
    }
    request.roots = roots;
    return true;
}

void SetUpMissions() {
    RegisterTriggerMessages();
    NodeClassRegistry::Fill();
}

void MissionSubsystem::ReleaseDevices(zrEngine&) {
    MusicPlayer::Instance().Shutdown();
    ReleaseMissionEditorDrawing();
}

}  // namespace zr
