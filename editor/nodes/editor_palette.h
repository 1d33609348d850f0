// The mission editor's palette: the fixed table of entries behind the tool window's buttons. Entry
// 0 is empty, 1 is the select tool, 2 to 5 the link tools (normal, target, subject, alternate: the
// link kinds 0, 2, 1, 3), and the node kinds follow from 6 to the table's end (kEntryCount). A node
// entry holds the factory of its editor class, named after the entry, once that class exists; an
// entry whose class does not exist yet keeps its place and name, and its button is disabled. The
// "OLD Spotlight" entry has no button: its factory only reads files (it is registered just before
// the "Spotlight" entry's under the same id, so spot lights read from a file carry its name).
//
// The table is built once (Build) and then only read; the factories live until the process ends.
// It creates no toolkit object: the tool window (editor/app) makes the buttons from the entries.
//
// A node entry's facts live in three places: its palette row (editor_palette.cpp), its editor
// class's traits (node_kinds.h and the other kind headers) and the game's node class table
// (mission/nodes/node_registry.cpp). Build checks that they agree and logs each disagreement
// (Disagreements lists them).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/node_registry.h"

namespace zr {

class DumpReader;
class EditorNodeFactory;
class MissionDocument;

enum class PaletteRole { kNone, kSelect, kLink, kNode };

struct PaletteEntry {
    // The button's text and tool tip, and the title of the nodes the factory makes.
    WString name = u"None";
    int32_t iconResource = 0;
    // The button's control in the tool window; -1 for an entry without a button ("OLD Spotlight"), 0 for entry 0.
    int32_t controlId = 0;
    int32_t index = 0;
    PaletteRole role = PaletteRole::kNone;
    // The link tools' kind; -1 for other entries.
    int32_t linkKind = -1;
    // The group box of the tool window that holds the button ("" for those below the boxes).
    const char* group = "";
    // The editor class a node entry makes (also while that class does not exist yet).
    WString editorClass;
    // The node entry's factory; null while its editor class does not exist.
    EditorNodeFactory* factory = nullptr;

    bool HasButton() const { return index != 0 && controlId != -1; }
};

class EditorPalette {
public:
    // The table's length.
    static const int32_t kEntryCount;
    static constexpr int32_t kSelectTool = 1;

    // Fills the table and makes the factories, once; later calls do nothing.
    static void Build();
    static bool IsBuilt();
    // The entry of the index (entry 0 for an index outside the table). Builds the table first.
    static const PaletteEntry& Entry(int32_t index);
    // The tool window's group boxes in their order; "View:" holds the zoom.
    static const std::vector<const char*>& Groups();

    // The root node's factory (zrEditMission; no name, so its nodes keep the title "Mission").
    static EditorNodeFactory& RootFactory();
    // What a document does before reading a file: every palette factory in palette order, then the
    // root's, then one for every other class id of the game's node class registry that has an
    // editor class (the spot-light creation node's own id), each with the document as its document.
    // The reader keeps the first factory registered for an id.
    static void RegisterFactories(DumpReader& reader, MissionDocument* document);

    // Where the palette's node entries, their editor classes and the game's node class table
    // disagree, one line each (none when they agree). Builds the table and fills the game's first.
    static std::vector<std::string> Disagreements();
};

// A palette node entry's facts as its row and its editor class give them.
struct PaletteKindFacts {
    int32_t index = 0;
    std::string name;         // the entry's name
    std::string rowClass;     // the editor class its row names
    std::string typeName;     // the editor class's own name (its traits'); "" when it has no class
    int32_t classId = 0;      // the id its factory reads under
    int32_t gameClassId = 0;  // the id of the game class the editor class is made over
    int32_t controlId = 0;
};

// The disagreements of the facts with the game's table: an entry whose row names another class than
// its editor class's, an entry without an editor class, an entry whose ids the game's table lacks,
// two entries on one control, and a game entry that no editor class (the entries' or the root's, of
// the root id) reads.
std::vector<std::string> NodeKindDisagreements(const std::vector<PaletteKindFacts>& palette,
                                               const std::vector<NodeClassEntry>& game, int32_t rootClassId);

}  // namespace zr
