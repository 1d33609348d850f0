/*
 * Holds the nodes of one mission and moves them between memory and files. Open reads a file into
 * registry_ and lists its nodes in nodes_; AddNode and DestroyNode keep the list and the registry
 * in step. A normal save writes what the root entity reaches, while a recovery copy adds the nodes
 * it does not reach, with recovery_ and recoveredEdits_ recording where that copy is and which
 * edit count it covers. Running writes a temporary file first and then starts the game on it, so
 * the mission's own path and modified flag stay as they were.
 */
#include "editor/graph/mission_document.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/objects/dump.h"
#include "editor/graph/graph_selection.h"
#include "editor/nodes/editor_node.h"
#include "editor/nodes/editor_node_factory.h"
#include "editor/nodes/editor_palette.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/mission_editor_link.h"
#include "game/session_launcher.h"

namespace zr {

namespace {

// Counts up before use, so the first document gets serial 1 and no two documents of a run share
// one.
std::atomic<int32_t> g_serials{0};
// Numbers untitled missions for NewMission and OpenRecovery together; a number is not given out
// again when its document closes.
int32_t g_untitled = 0;

bool IsSeparator(char16_t c) {
    return c == u'\\' || c == u'/';
}

// The file layer's game (data-folder) path: '/' written as '\'.
WString Backslashed(WStringView path) {
    WString out(path);
    std::replace(out.begin(), out.end(), u'/', u'\\');
    return out;
}

}  // namespace

WString MissionPathOf(WStringView chosen) {
    if (chosen.empty()) return WString();
    // Without a leading separator the text is taken as a game path already, and only its slashes
    // change: "Scripts/X.zrScript" becomes "Scripts\X.zrScript".
    if (!IsSeparator(chosen.front())) return Backslashed(chosen);
    // A name typed in the file dialog with '\' ("Scripts\X.zrScript", as the game writes its paths)
    // is a path of the data folder, whatever folder the dialog showed: never "Scripts/Scripts/X".
    const size_t slash = chosen.find_last_of(u'/');
    // Without any '/' the search gives npos, and npos + 1 wraps to 0, so the whole text is
    // examined. From "/data/Shown/Scripts\X.zrScript" this takes "Scripts\X.zrScript".
    const WStringView typed = chosen.substr(slash + 1);
    if (typed.find(u'\\') != WStringView::npos && IsSafeRelativePath(typed)) return WString(typed);
    // A path on disk: inside the working folder it becomes the game path.
    WString folder = FromUtf8(CurrentFolder());
    while (!folder.empty() && folder.back() == u'/') folder.pop_back();
    WString normal(chosen);
    std::replace(normal.begin(), normal.end(), u'\\', u'/');
    // The character after the folder must be a separator, or "/data/game2/X" would count as inside
    // "/data/game". The size test leaves at least one character for the name.
    if (!folder.empty() && normal.size() > folder.size() + 1 && normal.compare(0, folder.size(), folder) == 0 &&
        normal[folder.size()] == u'/')
        return Backslashed(WStringView(normal).substr(folder.size() + 1));
    // A disk path outside the working folder stays as chosen, slashes included.
    return WString(chosen);
}

// Keeps the document's folder and swaps the name: "Scripts\X.zrScript" gives
// "Scripts\Temp.zrScript". A path without a folder, or the empty path of an unsaved mission, gives
// the bare name.
WString TempMissionPath(WStringView documentPath) {
    size_t end = documentPath.size();
    while (end > 0 && !IsSeparator(documentPath[end - 1])) --end;
    if (end == 0) return u"Temp.zrScript";
    // The folder part ends in its separator: one separator before the name.
    return WString(documentPath.substr(0, end)) + u"Temp.zrScript";
}

WString MissionFileTitle(WStringView documentPath) {
    size_t start = documentPath.size();
    while (start > 0 && !IsSeparator(documentPath[start - 1])) --start;
    return WString(documentPath.substr(start));
}

WString MissionRecoveryPath(WStringView documentPath) {
    // Added after the extension, giving "X.zrScript.recovery", so such a copy does not match the
    // pattern NewMissionRecoveries searches for.
    return WString(documentPath) + u".recovery";
}

namespace {

// Where a new mission's unsaved changes go: "Scripts\Recovered<title>.zrScript".
constexpr const char16_t* kNewRecoveryPrefix = u"Scripts\\Recovered";
constexpr const char16_t* kNewRecoveryExtension = u".zrScript";

}  // namespace

std::vector<WString> NewMissionRecoveries() {
    std::vector<WString> found;
    // The pattern uses the same prefix and extension with which WriteRecovery names the copy of a
    // new mission; change them together.
    Files().Find(found, WString(kNewRecoveryPrefix) + u"*" + kNewRecoveryExtension, false, true);
    // A folder's listing gives the names alone, a package's with their folder.
    const WString folder = u"Scripts\\";
    for (WString& name : found) {
        const size_t cut = name.find_last_of(u"\\/");
        // Cutting to the bare name and putting the folder back gives both kinds of listing the
        // same form, "Scripts\RecoveredMission1.zrScript".
        name = folder + (cut == WString::npos ? name : name.substr(cut + 1));
    }
    return found;
}

bool RemoveMissionFile(WStringView path) {
    std::string disk;
    // Only a regular file that resolves on disk is removed; a missing path or a directory returns
    // false.
    if (!ResolveExistingPath(CurrentFolder(), path, &disk) || !IsRegularFile(disk)) return false;
    return std::remove(disk.c_str()) == 0;
}

MissionDocument::MissionDocument() : serial_(++g_serials) {
    // The handler is shared by all documents. It captures nothing and is told which document
    // changed, so setting it again for each new document does no harm.
    EditorNode::SetChangedHandler([](MissionDocument& document) { document.SetModified(true); });
    SetMissionEditorRegistry(&registry_);
}

MissionDocument::~MissionDocument() {
    // Withdrawn first, so the game is not left with a registry that is being torn down.
    ForgetMissionEditorRegistry(&registry_);
    nodes_.clear();
    root_ = nullptr;
    // The registry deletes the nodes as it goes.
}

void MissionDocument::NewMission(GameMLP* game) {
    untitled_ = FormatString("Mission%d", ++g_untitled);
    EditorNode* root = EditorPalette::RootFactory().CreateWithContext(game);
    const GraphSize size = root->GetSize();
    root->SetRect(GraphRect{100, 100, 100 + size.width, 100 + size.height});
    AddNode(root);
    root_ = root;
    // Cleared last, so that a fresh mission counts as unmodified whatever the steps above did to
    // the flag.
    modified_ = false;
}

bool MissionDocument::Open(WStringView path, GameMLP* game) {
    DumpReader reader;
    // Registry, context and factories must all be set before Read, which creates the nodes through
    // them.
    reader.SetRegistry(&registry_);
    reader.SetContext(game);
    // A node that ends in the damage stays, with the nodes read while it was: the root holds the
    // links to everything.
    reader.KeepPartObjects(true);
    EditorPalette::RegisterFactories(reader, this);
    std::vector<int32_t> roots;
    // A false result does not end the opening: what could be read is still listed, and the problem
    // is kept as text for the user.
    const bool whole = reader.Read(path, roots, true);
    // The nodes in the order the reader met them (what it had to drop is gone from the registry).
    for (int32_t id : reader.Created())
        if (EditorNode* node = FindEditorNode(&registry_, id)) {
            node->SetDocument(this);
            nodes_.push_back(node);
        }
    // The first root is the mission's own, which is why WriteRecovery puts it first. Without one
    // root_ is null, and SaveMission then refuses.
    root_ = roots.empty() ? nullptr : FindEditorNode(&registry_, roots.front());
    path_ = MissionPathOf(path);
    readInPart_ = !whole;
    // The description looks up the node where reading stopped in registry_, so it can only be made
    // after the read.
    readProblem_ = whole ? WString() : DescribeReadProblem(reader.GetStopReport());
    modified_ = false;
    SetMissionEditorRegistry(&registry_);
    return whole;
}

bool MissionDocument::OpenRecovery(WStringView path, WStringView recovery, GameMLP* game) {
    const bool whole = Open(recovery, game);
    // Open has just set path_ to the recovery file; the mission's real path replaces it so that a
    // save goes there. An empty path means a mission that was never saved, which gets a new
    // untitled name.
    path_ = MissionPathOf(path);
    if (path_.empty()) untitled_ = FormatString("Mission%d", ++g_untitled);
    SetModified(true);
    // What it read is in the file as it stands.
    recovery_ = WString(recovery);
    // Read after SetModified, so whatever that call does to the count is already covered.
    recoveredEdits_ = edits_;
    return whole;
}

bool MissionDocument::WriteRecovery(WString* where, WString* why) {
    // An earlier recovery file is written again; otherwise a saved mission uses its own path with
    // the suffix. A new mission tries "RecoveredMission1.zrScript", then
    // "RecoveredMission1-2.zrScript", until a name is free.
    WString target = recovery_;
    if (target.empty() && !path_.empty()) {
        target = MissionRecoveryPath(path_);
    } else if (target.empty()) {
        // A new mission: a name of its own, never over an earlier recovery.
        for (int n = 1; target.empty() || Files().Exists(target); ++n)
            target = WString(kNewRecoveryPrefix) + Title() + (n == 1 ? WString() : FormatString("-%d", n)) +
                     kNewRecoveryExtension;
    }
    // An entity id of 0 counts as having none, so a missing root and a root without an entity id
    // are refused alike.
    const int32_t root = root_ ? root_->EntityId() : 0;
    if (root == 0) {
        if (why) *why = u"The mission has no root node: it cannot be saved or run.";
        return false;
    }
    // Every node: those no link reaches as roots after the mission's own.
    std::vector<int32_t> roots = {root};
    for (EditorNode* node : NodesNotSaved())
        if (node->EntityId() != 0) roots.push_back(node->EntityId());
    if (!SaveRoots(target, roots, why)) return false;
    // Recorded only after a successful write, so a failure leaves the earlier copy and its edit
    // count in force.
    recovery_ = target;
    recoveredEdits_ = edits_;
    if (where) *where = target;
    return true;
}

void MissionDocument::DropRecovery() {
    if (recovery_.empty()) return;
    // The result is ignored: the document forgets the copy even when the file could not be
    // removed.
    RemoveMissionFile(recovery_);
    recovery_.clear();
    recoveredEdits_ = -1;
}

// Lets a writer gather what a save from the root would hold, without giving it a path, and returns
// the listed nodes it did not reach. Registry and version match those in SaveRoots, so the answer
// fits a real save. With no usable root, nothing is gathered.
std::vector<EditorNode*> MissionDocument::NodesNotSaved() {
    DumpWriter writer;
    writer.SetRegistry(&registry_);
    writer.SetVersion(kMissionDumpVersion);
    if (root_ && root_->EntityId() != 0) writer.Build({root_->EntityId()});
    std::vector<EditorNode*> left;
    for (EditorNode* node : nodes_)
        if (!writer.Wrote(node->EntityId())) left.push_back(node);
    return left;
}

WString MissionDocument::DescribeReadProblem(const DumpReader::StopReport& stop) {
    // The node is named only when the reader kept it; otherwise the messages do without it.
    const EditorNode* inside = stop.insideKept ? FindEditorNode(&registry_, stop.inside) : nullptr;
    const WString node = inside ? FormatString("the node \"%s\"", inside->BoxTitle()) : WString();
    switch (stop.kind) {
        case DumpReader::StopKind::kUnknownClass:
            return FormatString("A node of a class the editor does not know (class id %d) was dropped%s, with "
                                "every node the file holds after it.",
                                stop.classId, inside ? FormatString(" from the links of %s", node) : WString());
        case DumpReader::StopKind::kCut:
            if (inside)
                return FormatString("The file ends inside %s: what it lacks of that node is empty, and the nodes "
                                    "after it are missing.",
                                    node);
            return u"The file ends early: the nodes after the last one shown are missing.";
        // Open asks for a description only after a failed read, so no recorded stop means that the
        // content was not accepted as a mission.
        case DumpReader::StopKind::kNone:
            return u"The file is not a mission.";
        default:
            return FormatString("The file could not be read past %s: the nodes after it are missing.",
                                inside ? node : WString(u"its start"));
    }
}

// Leaves path_ and the modified flag alone, which lets recovery copies and test runs share it with
// real saves.
bool MissionDocument::SaveRoots(WStringView path, const std::vector<int32_t>& ids, WString* why) {
    DumpWriter writer;
    writer.SetRegistry(&registry_);
    writer.SetVersion(kMissionDumpVersion);
    if (!writer.Write(path, ids)) {
        if (why) *why = FormatString("%s could not be written", path);
        return false;
    }
    return true;
}

bool MissionDocument::SaveMission(WStringView path, WString* why) {
    const int32_t root = root_ ? root_->EntityId() : 0;
    if (root == 0) {
        if (why) *why = u"The mission has no root node: it cannot be saved or run.";
        return false;
    }
    // Only the root is passed, so nodes that no chain of links from it reaches are not in the
    // file; NodesNotSaved lists them.
    return SaveRoots(path, {root}, why);
}

bool MissionDocument::SaveAs(WStringView path, WString* why) {
    const WString target = MissionPathOf(path);
    if (!SaveMission(target, why)) return false;
    // The state changes only after the write succeeded, so a failed save keeps the old path and
    // the modified flag.
    path_ = target;
    readInPart_ = false;
    modified_ = false;
    return true;
}

bool MissionDocument::RunMission(WString* why) {
    zrGameContext* root = CurrentGameRoot();
    if (!root || !GameMLP::Current()) {
        if (why) *why = u"No game is running.";
        return false;
    }
    // A temporary file in the mission's folder, so running does not overwrite the mission or count
    // as saving it.
    const WString file = TempMissionPath(path_);
    if (!SaveMission(file, why)) return false;
    root->StartGame(file, true, true);
    return true;
}

bool MissionDocument::RunNodes(const std::vector<EditorNode*>& nodes, WString* why) {
    zrGameContext* root = CurrentGameRoot();
    if (!root || !GameMLP::Current()) {
        if (why) *why = u"No game is running.";
        return false;
    }
    std::vector<int32_t> ids;
    // Each node with an entity id becomes a root of its own, in the order given; null entries and
    // nodes without an id are skipped.
    for (EditorNode* node : nodes)
        if (node && node->EntityId() != 0) ids.push_back(node->EntityId());
    const WString file = u"Temp.zrScript";
    if (!SaveRoots(file, ids, why)) return false;
    root->StartGame(file, true, true);
    return true;
}

void MissionDocument::AddNode(EditorNode* node) {
    if (!node) return;
    node->SetDocument(this);
    nodes_.push_back(node);
    // A node without an entity is listed all the same, but gets no place in the registry.
    if (Entity* e = node->GetEntity()) registry_.AddToSceneNewId(e);
}

bool MissionDocument::DestroyNode(EditorNode* node) {
    // The root is refused both by pointer and by role, so a second node with the root role cannot
    // be destroyed here either.
    if (!node || node == root_ || node->Role() == kRootRole) return false;
    auto found = std::find(nodes_.begin(), nodes_.end(), node);
    if (found == nodes_.end()) return false;
    // Every selection lets go of the node while it still exists; after the delete their pointers
    // would dangle.
    for (GraphSelection* selection : selections_)
        selection->Forget(node);
    nodes_.erase(found);
    Entity* entity = node->GetEntity();
    // Taken out of the registry before the delete, so it keeps no dead entity; one with another
    // owner is not removed here.
    if (entity && entity->GetOwner() == &registry_) registry_.RemoveFromScene(entity);
    delete node;
    return true;
}

void MissionDocument::AddSelection(GraphSelection* selection) {
    // Registering twice keeps one entry, so a single RemoveSelection is enough.
    if (std::find(selections_.begin(), selections_.end(), selection) == selections_.end())
        selections_.push_back(selection);
}

void MissionDocument::RemoveSelection(GraphSelection* selection) {
    selections_.erase(std::remove(selections_.begin(), selections_.end(), selection), selections_.end());
}

WString MissionDocument::Title() const {
    return path_.empty() ? untitled_ : MissionFileTitle(path_);
}

void MissionDocument::GameEnded(GameMLP* game) {
    // Only nodes tied to the ending game are cut loose; those of another game keep theirs.
    for (EditorNode* node : nodes_)
        if (node->GetNodeGame() == game) node->SetNodeGame(nullptr);
}

}  // namespace zr
