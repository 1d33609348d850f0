#include "mission/nodes/mission_loading.h"

#include <memory>
#include <vector>

#include "core/base/file_system.h"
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

bool LoadMission(WStringView missionFile, GameStartSettings* settings) {
    NodeClassRegistry::Fill();
    if (!Files().Exists(missionFile)) return false;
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
    }
    if (!read) return false;
    GameStartSettings published;
    bool started = false;
    for (int32_t id : roots) {
        Entity* root = id != 0 ? registry.FindById(static_cast<uint32_t>(id)) : nullptr;
        if (!root) continue;
        int32_t sender = 0;
        root->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
        // The root may have removed itself.
        Entity* again = registry.FindById(static_cast<uint32_t>(id));
        if (again && again->IsA(zrStartTrigger::ClassTypeId().Hash())) {
            published = static_cast<zrStartTrigger*>(again)->PublishedSettings();
            started = true;
        }
    }
    if (settings && started) *settings = published;
    return true;
}

bool ReadMissionForGame(MissionRead& request) {
    if (request.phase == MissionRead::kPreRead) {
        GameStartSettings settings;
        if (!LoadMission(request.missionFile, &settings)) return false;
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
    request.created = reader.Created();
    if (!read) {
        // What was read stays in the registry, but a damaged mission is not started.
        request.roots.clear();
        return false;
    }
    request.roots = roots;
    return true;
}

void SetUpMissions() {
    RegisterTriggerMessages();
    NodeClassRegistry::Fill();
    zrGameContext::SetMissionReader(&ReadMissionForGame);
    SetMissionEditorOverlay(&DrawMissionEditorNodes);
}

void MissionSubsystem::ReleaseDevices(zrEngine&) {
    MusicPlayer::Instance().Shutdown();
    ReleaseMissionEditorDrawing();
}

}  // namespace zr
