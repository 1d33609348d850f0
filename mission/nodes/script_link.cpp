/*
 * Joins another mission file to the running one, either by reading it into the session or by
 * asking the game context to start it. The flag cleanOldScript picks the way: when it is clear,
 * the pre-cache handler reads the file and keeps its roots, and a later trigger goes to those
 * roots. Pre-caching must therefore come before the trigger, or the root list is still empty. Each
 * link read from a file is given the chain of files that led to it, which is how a cycle is found.
 */
#include "mission/nodes/script_link.h"

#include <algorithm>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "game/mission_reader.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/nodes/mission_services.h"

namespace zr {

zrScriptLink::zrScriptLink() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerPreCache, OnTriggerPreCache);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

WString zrScriptLink::ScriptPath(WStringView name) {
    return u"Scripts\\" + WString(name) + u".zrScript";
}

WString zrScriptLink::FindLinkedFile(WStringView name, WStringView missionFile) {
    const WString inScripts = ScriptPath(name);
    if (Files().Exists(inScripts)) return inScripts;
    const size_t slash = missionFile.find_last_of(u"\\/");
    // The folder keeps its closing separator: "Maps\Race\a.zrScript" gives "Maps\Race\". A mission
    // name without a separator gives an empty folder, so the bare file name is tried.
    const WString folder = slash == WStringView::npos ? WString() : WString(missionFile.substr(0, slash)) + u"\\";
    const WString beside = folder + WString(name) + u".zrScript";
    return Files().Exists(beside) ? beside : WString();
}

void zrScriptLink::OnTriggerPreCache(void*, int32_t) {
    if (cleanOldScript || loaded_) return;
    // Set before the load, so a load that fails is not tried again and a pre-cache message
    // arriving during the read does not start a second one.
    loaded_ = true;
    LoadLinkedFile();
}

void zrScriptLink::LoadLinkedFile() {
    GameMLP* game = GetGame();
    if (!game) return;
    if (!IsSafeFileName(scriptName)) {
        LogMessage("zrScriptLink: ^1%s^7 is not the name of a mission file; nothing is linked", scriptName);
        return;
    }
    const WString path = FindLinkedFile(scriptName, game->GetMissionName());
    if (path.empty()) {
        LogMessage("zrScriptLink: ^1%s^7 is neither in Scripts nor beside %s; nothing is linked", scriptName,
                   game->GetMissionName());
        return;
    }
    std::vector<WString> chain = linkChain;
    // The game's own mission joins the chain only for the comparison below, and is taken off again
    // before the chain is handed on.
    chain.insert(chain.begin(), game->GetMissionName());
    for (const WString& up : chain)
        if (SameFileName(up, path)) {
            LogMessage("zrScriptLink: %s is already linked on the way to this link; it is not read again", path);
            return;
        }

    // Read as the game reads its mission: into the session's registry, with the game as the nodes'.
    const MissionReader reader = zrGameContext::GetMissionReader();
    zrGameContext* context = ContextOf(game);
    if (!reader || !context) {
        LogMessage("zrScriptLink: the game reads no missions; %s is not linked", path);
        return;
    }
    MissionRead read;
    read.phase = MissionRead::kRead;
    read.context = context;
    read.game = game;
    read.missionFile = path;
    reader(read);
    linkedRoots = read.roots;
    EntityRegistry* session = context->GetRegistry();
    if (!session) return;

    // The links of the linked file know the way that led to them.
    chain.erase(chain.begin());
    // Example: mission M links A, and A links B. The link in M compares with {M} and gives the
    // links of A the chain {A}; a link in A then compares with {M, A} and gives those of B {A, B}.
    chain.push_back(path);
    for (int32_t id : read.created)
        if (auto* link = dynamic_cast<zrScriptLink*>(session->FindById(static_cast<uint32_t>(id))))
            link->linkChain = chain;

    // The game's pre-cache round goes on to the nodes that joined the registry during it.
    if (game->GetChannel(WorldGame::kPreCacheChannel).IsSending()) return;
    uint8_t unused = 0;
    RegistryHold hold(session);
    // Each id is looked up just before its use, so a node that an earlier handler removed is
    // skipped.
    for (int32_t id : read.created)
        if (Entity* node = session->FindById(static_cast<uint32_t>(id)))
            if (node->HandlesMessage(msg::zrTriggerPreCache.Hash()))
                node->HandleMessage(msg::zrTriggerPreCache.Hash(), &unused, 1, 0);
}

void zrScriptLink::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    if (!cleanOldScript) {
        // Linked roots may lead back here: the guard of every chain of triggers holds.
        TriggerChainStep step(this);
        if (!step.Entered()) return;
        // The walk uses a copy, so a triggered root that leads to a change of linkedRoots cannot
        // disturb it.
        const std::vector<int32_t> roots = linkedRoots;
        RegistryHold hold(GetOwner());
        for (int32_t root : roots) {
            // Each root gets a fresh copy of the sender, so a write through the pointer cannot
            // reach the next root.
            int32_t copy = sender;
            SendTriggerToId(GetOwner(), root, &copy, 0);
        }
        return;
    }
    if (!IsSafeFileName(scriptName)) {
        LogMessage("zrScriptLink: ^1%s^7 is not the name of a mission file; the mission goes on", scriptName);
        return;
    }
    // A level change looks only in "Scripts"; the folder beside the mission file is not tried
    // here.
    if (zrGameContext* context = ContextOf(GetGame())) context->RequestStart(ScriptPath(scriptName), true);
}

void zrScriptLink::SerializeSave(DumpWriter& w) {
    w.WriteString(scriptName);
    w.WriteByte(cleanOldScript);
    zrTrigger::SerializeSave(w);
}

void zrScriptLink::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        r.ReadString(scriptName);
        // An older dump has no such byte, and reading one would shift the base block that follows.
        if (r.GetVersion() >= kCleanFlagVersion) cleanOldScript = s->ReadByte();
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
