// A mission open in the editor: the graph of one mission file. The document owns the registry its
// nodes live in (a counting registry: ids are never reused), keeps its editor nodes in drawing order
// and the root node (the mission's start node), and reads and writes mission files.
//
// A mission file is the game's own dump: every node writes itself through its game part, version 50,
// from the root; what no chain of links from the root reaches is not written. Files open through the
// file layer (loose files and packages); saving writes a loose file, a temporary file renamed over
// the old one.
//
// Paths: a document in the data folder (the working folder) keeps its game path, relative with '\'
// ("Scripts\DriveDemo.zrScript"); any other keeps its path on disk.
//
// The document never saves or runs without a root; a file that was read only in part is never saved
// over (Save goes to Save As). Edits set its modified flag; saving clears it.
//
// Views keep selections of the document's nodes (GraphSelection): the document tells each of them
// before it destroys a node.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"

namespace zr {

class EditorNode;
class GameMLP;
class GraphSelection;

// The version missions are written with.
constexpr int32_t kMissionDumpVersion = 50;

// The game path of a chosen file: a path inside the working folder becomes relative with '\'; any
// other stays as it is. A file name typed with '\' (the dialog's folder before it) is a path of the
// data folder: "<folder>/Scripts\X.zrScript" is "Scripts\X.zrScript".
WString MissionPathOf(WStringView chosen);
// Where a document's test runs go: "Temp.zrScript" beside its file (one separator), or in the working
// folder for a document without a file.
WString TempMissionPath(WStringView documentPath);
// The name a document shows: its file's name, or "Mission<n>" for a new one.
WString MissionFileTitle(WStringView documentPath);
// Where the unsaved changes of a document with a file are kept when the run ends without a question
// (a signal): beside its file, "<file>.recovery"; the editor offers them when the file is opened next.
WString MissionRecoveryPath(WStringView documentPath);
// Removes a loose file of the working folder (a recovery whose changes were saved or declined); false
// when there was none or it could not be removed.
bool RemoveMissionFile(WStringView path);
// The recovery files of new missions ("Scripts\Recovered<title>.zrScript", MissionDocument::
// WriteRecovery) found in the data folder, sorted.
std::vector<WString> NewMissionRecoveries();

class MissionDocument {
public:
    MissionDocument();
    // The registry goes with every node in it.
    ~MissionDocument();
    MissionDocument(const MissionDocument&) = delete;
    MissionDocument& operator=(const MissionDocument&) = delete;

    // ---- files ------------------------------------------------------------------------------
    // A new mission: a root node (its start node names the demo world) at (100, 100), its nodes
    // belonging to the game (may be null).
    void NewMission(GameMLP* game);
    // Reads the file (game path or disk path) with the game as the nodes' game. False when it could
    // not be read whole (logged by the reader): the document keeps every node read, the node whose
    // fields were being read when the file gave out among them (what it lacks reads as empty), and
    // its root when one was read; it is marked read in part and ReadProblem says what was lost.
    bool Open(WStringView path, GameMLP* game);
    // Reads the recovery of the file (MissionRecoveryPath) in its place: the document is the file's,
    // modified, and the recovery is its recovery file. A new mission's recovery (an empty path)
    // reads as a new mission, modified, under a name of its own. False as Open.
    bool OpenRecovery(WStringView path, WStringView recovery, GameMLP* game);
    // Keeps the unsaved changes where no question can be asked: in the document's recovery file,
    // else beside its file (MissionRecoveryPath), else, for a new mission, as
    // "Scripts\Recovered<title>.zrScript" (the first such name not taken), a mission the maker
    // opens; that file becomes the document's recovery file. It holds every node of the graph:
    // those that no link from the root reaches follow the root as further roots. The file written
    // in *where; false, with the reason in *why, when nothing could be written.
    bool WriteRecovery(WString* where, WString* why);
    // Whether the recovery file holds the changes as they are now (written since the last change).
    bool RecoveryIsCurrent() const { return !recovery_.empty() && recoveredEdits_ == edits_; }
    // The file that holds (or held) unsaved changes of this document: written by WriteRecovery, or
    // offered when it was opened (taken or not); empty when there is none. It stays until the
    // changes are saved or declined (DropRecovery).
    const WString& RecoveryFile() const { return recovery_; }
    void SetRecoveryFile(WStringView path) { recovery_ = WString(path); }
    // The changes are saved or declined: the recovery file goes.
    void DropRecovery();
    // The nodes of the graph that a save leaves out: those that no chain of links (or other
    // references) from the root reaches, in drawing order. Every node without a root.
    std::vector<EditorNode*> NodesNotSaved();
    // For a file read in part: which node was dropped or cut short, for the user; else empty.
    const WString& ReadProblem() const { return readProblem_; }
    // Writes the mission from the root to the path. False, with the reason in *why, without a root or
    // when the file cannot be written (an old file then stays as it was).
    bool SaveMission(WStringView path, WString* why);
    // Writes a dump whose roots are the given nodes, in the order given.
    bool SaveRoots(WStringView path, const std::vector<int32_t>& ids, WString* why);
    // SaveMission to the path; on success the path becomes the document's and the modified and
    // read-in-part marks are cleared.
    bool SaveAs(WStringView path, WString* why);
    // Whether Save may write to the document's own path (it has one and was read whole).
    bool CanSaveInPlace() const { return !path_.empty() && !readInPart_; }

    // ---- running ----------------------------------------------------------------------------
    // Saves the mission to its temporary file and starts it in the running game as LOADSCRIPT does.
    // False, with the reason, when no game runs, there is no root or the file cannot be written
    // (nothing is started then).
    bool RunMission(WString* why);
    // Saves the given nodes as the roots of "Temp.zrScript" in the working folder and starts that.
    bool RunNodes(const std::vector<EditorNode*>& nodes, WString* why);

    // ---- nodes ------------------------------------------------------------------------------
    EntityRegistry& Registry() { return registry_; }
    EditorNode* Root() const { return root_; }
    const std::vector<EditorNode*>& Nodes() const { return nodes_; }
    // Appends the node (drawn on top) and registers its mission node under a new id.
    void AddNode(EditorNode* node);
    // Destroys a node that is not the root: every view's selection forgets it, it leaves the list and
    // the registry (zrSceneDel) and is deleted. Links other nodes hold to it stay in their lists
    // (saved as empty references). False for the root or a node not in the document.
    bool DestroyNode(EditorNode* node);

    // ---- views ------------------------------------------------------------------------------
    void AddSelection(GraphSelection* selection);
    void RemoveSelection(GraphSelection* selection);

    // ---- state ------------------------------------------------------------------------------
    // The game path or disk path of its file; empty while it has none.
    const WString& Path() const { return path_; }
    WString Title() const;
    bool IsModified() const { return modified_; }
    void SetModified(bool modified) {
        modified_ = modified;
        if (modified) ++edits_;
    }
    bool ReadInPart() const { return readInPart_; }
    // A number of its own (no two documents of a run share one).
    int32_t Serial() const { return serial_; }
    // A game that ended: no node keeps a pointer to it.
    void GameEnded(GameMLP* game);

private:
    void Clear();
    WString DescribeReadProblem(const DumpReader::StopReport& stop);

    CountingEntityRegistry registry_;
    EditorNode* root_ = nullptr;
    std::vector<EditorNode*> nodes_;
    std::vector<GraphSelection*> selections_;
    WString path_;
    WString untitled_;
    bool modified_ = false;
    // Changes counted as they come, and the count the recovery file holds.
    int64_t edits_ = 0;
    int64_t recoveredEdits_ = -1;
    WString recovery_;
    bool readInPart_ = false;
    WString readProblem_;
    int32_t serial_ = 0;
};

}  // namespace zr
