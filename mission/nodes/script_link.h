// The script-link node: connects a mission to another mission file ("Scripts\<name>.zrScript").
//
// With "Clean old script" set (the default) a trigger asks the game for a level change: on its next
// update the game context restarts with the linked mission, reusing the loaded world when the new
// mission names the same world file.
//
// With it clear the node loads the linked file into the running game when the mission pre-caches
// (from "Scripts", else from the folder of the game's mission file), so the linked nodes take mission
// ids in reading order, the same on the server and on every client; it sends zrTriggerPreCache to
// the nodes it read unless the game's pre-cache round is under way (which reaches them itself). A
// trigger then triggers the linked file's roots with the sender id the node received; the node's own
// targets are not fired.
//
// The script name from a mission file must be one file name. A file already being linked up the
// chain of links that led to this node (or the game's own mission file) is not read again: a cycle of
// links would read without end. Each refusal, and a linked file found in neither place, is logged; the
// node then loads nothing and still passes its trigger on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class zrScriptLink : public zrTrigger {
    ZR_ENTITY_CLASS(zrScriptLink, zrTrigger)
public:
    // The first dump version that stores the "Clean old script" flag (older dumps keep 1).
    static constexpr int32_t kCleanFlagVersion = 48;

    zrScriptLink();

    // Without "Clean old script": loads the linked file (once in the node's life).
    void OnTriggerPreCache(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);

    // The script name, the flag, then the base block.
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // "Scripts\<name>.zrScript".
    static WString ScriptPath(WStringView name);
    // The file a pre-cache reads: in "Scripts", else beside the mission file; empty when it is in
    // neither place.
    static WString FindLinkedFile(WStringView name, WStringView missionFile);

    // The roots of the linked file once it is read.
    std::vector<int32_t> linkedRoots;
    WString scriptName;
    uint8_t cleanOldScript = 1;
    // The files linked on the way to this node, outermost first (set by the link that read it).
    std::vector<WString> linkChain;

private:
    void LoadLinkedFile();

    bool loaded_ = false;
};

}  // namespace zr
