// The base of the mission's logic nodes, the trigger-family messages and their payloads.
//
// A mission is a graph of nodes living in the game's registry. A node fires by sending
// zrTriggerMessage (payload: the sender's id) to the ids of its targets; targets that handle
// zrTriggerDelay (delay nodes) get theirs only after every other target of the same firing, and
// everything those others fired in turn, has run. Mission logic runs on a server or in single
// player: on a pure network client a firing sends nothing unless it is forced, and action nodes on
// a server replicate each trigger they receive to the same node id on every client.
//
// Firing, the reset relay and the target queries that nodes pass on to one another share one guard
// of the depth of a chain (TriggerChainStep, core/objects/trigger_chain.h): a chain deeper than
// kMaxTriggerChainDepth (a mission whose links form a cycle) is stopped with a log line, and every
// firing still pending in it is dropped.
//
// A node's dump record is its own fields followed by the base block: the editor box (16 bytes),
// the target count and one object reference per target.
//
// Writing a new node class:
//
//     class zrMyNode : public zrTrigger {
//         ZR_ENTITY_CLASS(zrMyNode, zrTrigger)
//     public:
//         zrMyNode() { ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage); }
//         void OnTriggerMessage(void* payload, int32_t size) {
//             if (!enabled || size < 4) return;
//             ReplicateTrigger(GetId(), SenderOf(payload));
//             ...
//             Fire();
//         }
//         void SerializeSave(DumpWriter& w) override { w.WriteInt(value); zrTrigger::SerializeSave(w); }
//         void SerializeLoad(DumpReader& r) override { value = r.GetStream()->ReadInt();
//         zrTrigger::SerializeLoad(r); }
//     };
//
// and give its factory to its entry of the node class registry (node_registry.h). A node reaches
// the game through GetGame(): the session and the devices through mission_services.h.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "core/objects/trigger_chain.h"

namespace zr {

class DumpReader;
class DumpWriter;
class EntityRegistry;
class GameMLP;
class MissionDebugDrawing;
class Stream;

namespace msg {
// zrTriggerMessage, zrTriggerDestroy and zrTriggerPreCache: core/objects/step_messages.h;
// zrGetTriggerTarget: core/objects/trigger_chain.h; zrTriggerSendOrientation, with its payload:
// game/mission_editor_link.h.
inline TypeId zrTriggerAlternateMessage{"zrTriggerAlternateMessage"};
inline TypeId zrTriggerDelay{"zrTriggerDelay"};
inline TypeId zrTriggerEnable{"zrTriggerEnable"};
inline TypeId zrTriggerDisable{"zrTriggerDisable"};
inline TypeId zrTriggerEnabled{"zrTriggerEnabled"};
inline TypeId zrTriggerReset{"zrTriggerReset"};
inline TypeId zrTriggerText{"zrTriggerText"};
inline TypeId zrTriggerRender{"zrTriggerRender"};
inline TypeId zrTriggerOrientation{"zrTriggerOrientation"};
}  // namespace msg

// Registers the identifiers of the trigger family.
void RegisterTriggerMessages();

// ---- payloads ----------------------------------------------------------------------------------
// zrTriggerMessage and zrTriggerAlternateMessage: the sender's id (int32).
// zrTriggerDelay: the firing's force flag (one byte, not read).
// zrTriggerEnable, zrTriggerDisable, zrTriggerReset, zrTriggerDestroy: one byte, not read.
// zrTriggerEnabled: one byte, written by the receiver: its enabled flag.

// zrTriggerText: a node with a HUD value writes its text for the mode.
struct TriggerText {
    WString text;
    int32_t mode = 0;
};

// zrTriggerOrientation: a positioned node writes its position and rotation.
struct TriggerOrientation {
    Vector3 position;
    Quaternion rotation;
};
static_assert(sizeof(TriggerOrientation) == 28 && std::is_trivially_copyable_v<TriggerOrientation>);

// zrTriggerRender: the editor's view asks the nodes to draw themselves, once per layer.
struct TriggerRender {
    MissionDebugDrawing* drawing = nullptr;  // null: nothing can be drawn
    uint32_t layerBit = 1;                   // 1 << layer
    int32_t layer = 0;                       // 0 to 31
    int32_t device = 0;
};

// The 16 bytes of a node's box in the mission editor, kept as they are.
struct EditorBox {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
static_assert(sizeof(EditorBox) == 16);

// The sender id of a trigger payload (0 when the payload is too short).
int32_t SenderOf(const void* payload, int32_t size);

// A position and a rotation as node records store them: seven floats (x, y, z, then x, y, z, w).
void ReadPlacement(Stream& stream, Vector3& position, Quaternion& rotation);
void WritePlacement(DumpWriter& writer, const Vector3& position, const Quaternion& rotation);

// ---- the registry hold -------------------------------------------------------------------------

// Holds back the registry's deletions while it lives, so that a node (and its lists) outlives what
// the nodes it sends to do, itself included; the deletions run when the outermost hold ends.
class RegistryHold {
public:
    explicit RegistryHold(EntityRegistry* registry);
    ~RegistryHold();
    RegistryHold(const RegistryHold&) = delete;
    RegistryHold& operator=(const RegistryHold&) = delete;

private:
    EntityRegistry* registry_;
};

// ---- the node base -----------------------------------------------------------------------------

class zrTrigger : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTrigger)
public:
    zrTrigger();
    // The clone of the mission editor: game, box, enabled flag and targets; not registered.
    zrTrigger(const zrTrigger& other);
    zrTrigger& operator=(const zrTrigger&) = delete;
    ~zrTrigger() override;

    // zrTriggerDestroy: removes the node from its registry (deleted at once when it has none).
    virtual void RemoveObjectFromOwner();
    virtual void OnTriggerEnable() { enabled = 1; }
    virtual void OnTriggerDisable() { enabled = 0; }
    // Writes the enabled flag into the one-byte payload.
    virtual void OnTriggerEnabled(void* payload, int32_t size);
    // The base block: editor box, target count, one reference per target.
    virtual void SerializeSave(DumpWriter& writer);
    // Takes the game from the reader, then reads the base block.
    virtual void SerializeLoad(DumpReader& reader);

    // ---- firing ------------------------------------------------------------------------------
    // Own targets as this node.
    void Fire(bool force = false);
    // Own targets on behalf of another sender.
    void FireAs(int32_t sender, bool force = false);
    void FireList(const std::vector<int32_t>& list, bool force = false);
    void FireListAs(int32_t sender, const std::vector<int32_t>& list, bool force = false);
    // zrTriggerAlternateMessage to the list.
    void FireAlternateList(const std::vector<int32_t>& list, bool force = false);
    // Two passes over the list: every target without a zrTriggerDelay handler gets the message in
    // the first, the others in the second. Nothing on a pure client unless forced; nothing without
    // a registry.
    static void FireTargets(GameMLP* game, EntityRegistry* registry, int32_t sender,
                            const std::vector<int32_t>& list, bool force);
    static void FireAlternateTargets(GameMLP* game, EntityRegistry* registry, int32_t sender,
                                     const std::vector<int32_t>& list, bool force);

    // On a server (not while a replay plays back): zrTriggerMessage with the sender id to the node's
    // id on every client. Nothing anywhere else.
    void ReplicateTrigger(int32_t nodeId, int32_t senderId);

    // Sends a message with the payload to each registered id of the list in order.
    void SendToList(const std::vector<int32_t>& list, const TypeId& message, void* payload, int32_t size);

    GameMLP* GetGame() const { return game_; }
    void SetGame(GameMLP* game) { game_ = game; }

    EditorBox editorBox;
    uint8_t enabled = 1;
    std::vector<int32_t> targets;

    // Reads a reference list (count bounded by the bytes left) into the list; writes one. Shared by
    // every node and mission object that keeps lists of other nodes.
    static void ReadReferenceList(DumpReader& reader, std::vector<int32_t>& list);
    static void WriteReferenceList(DumpWriter& writer, const std::vector<int32_t>& list);

protected:
    void OnSerializeSave(void* payload, int32_t size);
    void OnSerializeLoad(void* payload, int32_t size);

private:
    GameMLP* game_ = nullptr;
};

// ---- queries -----------------------------------------------------------------------------------

// zrTriggerMessage with the payload to the id; the dispatch result (0: id 0, no registry, not
// registered or no handler).
int32_t SendTriggerToId(EntityRegistry* registry, int32_t id, int32_t* payload, int32_t flag);
// zrTriggerOrientation to the id; the dispatch result.
int32_t QueryTriggerOrientation(EntityRegistry* registry, int32_t id, TriggerOrientation* payload,
                                int32_t flag);
// zrGetTriggerTarget (QueryTriggerTargets, AskNode): core/objects/trigger_chain.h.

}  // namespace zr
