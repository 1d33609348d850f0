// The node class registry: the process-wide table that turns the class ids stored in a mission
// file back into nodes. Its entries stand in a fixed order (kEntryCount of them, the length of the
// table in node_registry.cpp), each registered under the identifier hash of a class name: those of
// the original table, then the near event, the character AI, the character modifier and the
// helicopter's AI (the editor saves them, so the game must read them back). The mission editor's
// palette checks its node entries against this table (EditorPalette::Disagreements). An entry gets its factory when its class exists: the classes of this
// library are given theirs by Fill, classes of higher libraries (race flow's checkpoints, ...) by
// Provide at their start-up. A dump that names an entry still without a factory reads as
// "Unknown ClassID" (the dump reader's log line).
//
// Fill runs once, at start-up (SetUpMissions), before any game thread loads a mission; later calls
// return at once. After start-up the table is only read.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "core/objects/dump.h"
#include "core/objects/entity.h"

namespace zr {

struct NodeClassEntry {
    const char* registeredAs = "";  // the class name whose hash the entry is registered under
    int32_t classId = 0;
    NodeFactory* factory = nullptr;  // null until the class exists
};

class NodeClassRegistry {
public:
    // The table's length.
    static const int32_t kEntryCount;

    // Makes the entries (once).
    static void Fill();
    // Gives the entry registered under the name its factory; false (logged) for a name that is not
    // an entry or an entry that has one already.
    static bool Provide(std::string_view registeredAs, std::function<Entity*()> create);
    template <class T>
    static bool ProvideClass(std::string_view registeredAs) {
        return Provide(registeredAs, [] { return static_cast<Entity*>(new T); });
    }
    // Hands every factory to the reader, in table order.
    static void RegisterWith(DumpReader& reader);
    // A copy of the table.
    static std::vector<NodeClassEntry> Entries();
    // The entry's factory, or null.
    static NodeFactory* FindFactory(int32_t classId);
};

}  // namespace zr
