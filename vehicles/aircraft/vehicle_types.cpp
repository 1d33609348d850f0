/*
 * Builds the list of vehicle types for each kind from the folders on disk and looks them up by
 * name. The first Find runs Load, which collects and sorts the folders and has LoadType make one
 * type from each, with its model, cameras and boxes. Later lookups pass an atomic check without
 * taking the lock. When the video device changes, Load remakes the models inside the existing
 * types, so pointers to types stay valid. Without a device the nodes are read from the model file,
 * so the boxes can still be measured.
 */
#include "vehicles/aircraft/vehicle_types.h"

#include <algorithm>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/objects/identifiers.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_data.h"
#include "devices/video/video_device.h"

namespace zr {

namespace {

// Nodes returns a reference, so the empty answer needs an object that outlives the call.
const std::vector<MeshInstanceEntry>& NoEntries() {
    static const std::vector<MeshInstanceEntry> none;
    return none;
}

// The box around the nodes that pass the test; false when none does.
template <class Test>
bool BoxAroundNodes(const std::vector<MeshInstanceEntry>& nodes, Test test, BoundingBox* out) {
    // The limits start inside out, so the first accepted box replaces both of them.
    Vector3 low(1e8f, 1e8f, 1e8f), high(-1e8f, -1e8f, -1e8f);
    bool any = false;
    for (const MeshInstanceEntry& e : nodes) {
        if (!test(e)) continue;
        any = true;
        const Vector3 a = e.worldBounds.Min(), b = e.worldBounds.Max();
        low = Vector3(std::min(low.x, a.x), std::min(low.y, a.y), std::min(low.z, a.z));
        high = Vector3(std::max(high.x, b.x), std::max(high.y, b.y), std::max(high.z, b.z));
    }
    // The output is untouched in this case, so a caller may put its default there beforehand.
    if (!any) return false;
    // On one axis, boxes from -1 to 1 and from 3 to 5 give low -1 and high 5, hence centre 2 and
    // half extent 3.
    out->centre = (low + high) * 0.5f;
    out->halfExtents = high - out->centre;
    return true;
}

const BoundingBox kUnitBox{Vector3(), Vector3(0.5f, 0.5f, 0.5f)};

// A node that places a group of the model (nodes without one have an empty box at the origin).
bool HasBox(const MeshInstanceEntry& e) {
    const Vector3& h = e.worldBounds.halfExtents;
    // One extent above zero is enough, so a flat part still counts.
    return h.x > 0.0f || h.y > 0.0f || h.z > 0.0f;
}

}  // namespace

// ---- VehicleType ---------------------------------------------------------------------------------

VehicleType::VehicleType() {
    modelBounds = kUnitBox;
}

VehicleType::~VehicleType() = default;

WString VehicleType::ModelFile() const {
    return path + u"\\Body.ZRM";
}

// The reference holds only until LoadModel next replaces the model or clears the node list.
const std::vector<MeshInstanceEntry>& VehicleType::Nodes() const {
    if (model) return model->GetEntries();
    return fileNodes.empty() ? NoEntries() : fileNodes;
}

// The caller owns the clone. Null when the type has no loaded model, which is the case without a
// video device or without the file.
std::unique_ptr<MeshInstance> VehicleType::NewModelInstance() const {
    if (!model) return nullptr;
    return std::unique_ptr<MeshInstance>(model->Clone());
}

zrCamMode* VehicleType::Camera(int32_t index) {
    return cameras.Get(index);
}

const zrCamMode* VehicleType::Camera(int32_t index) const {
    return cameras.Get(index);
}

bool VehicleType::SaveCameras(const std::string& baseFolder) {
    return cameras.SaveFiles(path, baseFolder);
}

// Passes the file name rather than the loaded model, so it does not depend on model being set.
void VehicleType::RenderPreview(const Matrix4& world, uint32_t layerBit, const ModelDrawer& draw) const {
    if (draw) draw(ModelFile(), world, layerBit);
}

// The cast may turn a large hash negative, which does no harm because hashes are only compared for
// equality here.
int32_t VehicleTypeNameHash(WStringView name) {
    return static_cast<int32_t>(HashWideString(name));
}

// ---- VehicleTypeList -----------------------------------------------------------------------------

VehicleTypeList::VehicleTypeList(VehicleKind kind) : kind_(kind) {}

const char16_t* VehicleTypeList::FolderPattern(VehicleKind kind) {
    switch (kind) {
        case VehicleKind::kChopper:
            return u"Choppers\\*.";
        case VehicleKind::kAirplane:
            return u"Planes\\*.";
        case VehicleKind::kShip:
            break;
    }
    return u"Ships\\*.";
}

// Gives back a type even when the model file is missing, so each folder found ends up as an entry
// in the list.
std::unique_ptr<VehicleType> VehicleTypeList::LoadType(const WString& folder) const {
    const bool chopper = kind_ == VehicleKind::kChopper;
    std::unique_ptr<VehicleType> type = chopper ? std::make_unique<ChopperType>() : std::make_unique<VehicleType>();
    type->path = folder;
    // The name is the last part of the path: Choppers\Boss gives Boss, and a path without a
    // backslash is used whole.
    const size_t slash = folder.rfind(u'\\');
    type->name = slash == WString::npos ? folder : folder.substr(slash + 1);
    type->nameHash = VehicleTypeNameHash(type->name);
    type->engineSoundFile = folder + (chopper ? u"\\EngineBase.WAV" : u"\\Engine.WAV");

    const WString modelFile = type->ModelFile();
    // Has to come before the boxes are measured, because Nodes reads what this fills.
    LoadModel(*type, GetMeshDevice());

    // The cameras: records 0..3 from their files, the others as a missing file gives them.
    type->cameras.LoadFiles(folder, true);

    // The body box, and the box of the whole model.
    const std::vector<MeshInstanceEntry>& nodes = type->Nodes();
    const WStringView prefix = chopper ? u"CHOPPER" : u"HULL";
    BoundingBox whole = kUnitBox;
    // Nodes without a box are left out, as their empty box at the origin would stretch the result:
    // a part from 3 to 5 would become 0 to 5.
    const bool hasModel = BoxAroundNodes(nodes, HasBox, &whole);
    type->modelBounds = hasModel ? whole : kUnitBox;
    BoundingBox body;
    // Only the start of the name counts and case does not, so for a ship Hull_Left and HULL both
    // belong to the body.
    const auto named = [&](const MeshInstanceEntry& e) { return WideStartsWithNoCase(e.name, prefix); };
    // The named nodes decide the body, then the box of the whole model, then the unit box.
    if (BoxAroundNodes(nodes, named, &body)) {
        type->bodyCentre = body.centre;
        type->bodyHalfSize = body.halfExtents;
    } else if (hasModel) {
        LogMessage("%s has no %s node; its body is the box of the whole model", modelFile, prefix);
        type->bodyCentre = whole.centre;
        type->bodyHalfSize = whole.halfExtents;
    } else {
        LogMessage("^1%s^7 is missing or has no nodes; the type's body is a unit box", modelFile);
        type->bodyCentre = kUnitBox.centre;
        type->bodyHalfSize = kUnitBox.halfExtents;
    }
    return type;
}

// Both sources are emptied first, so at most one of model and fileNodes is filled afterwards. A
// missing file leaves both empty, which LoadType treats as having no model.
void VehicleTypeList::LoadModel(VehicleType& type, VideoDevice* device) {
    // The model, or without a video device its nodes from the file.
    const WString modelFile = type.ModelFile();
    type.model.reset();
    type.fileNodes.clear();
    if (!Files().FileExists(modelFile)) return;
    if (device)
        type.model = std::make_unique<MeshInstance>(modelFile);
    else
        ReadMeshFileEntries(modelFile, &type.fileNodes, nullptr);
}

void VehicleTypeList::Load() {
    VideoDevice* device = GetMeshDevice();
    // Serial 0 stands for no device, so a device that appears or goes away counts as a change as
    // well.
    const uint64_t serial = device ? device->GetSerial() : 0;
    // The usual path, without the lock. The acquire pairs with the release store at the end of the
    // load, so a thread that sees loaded_ set also sees the finished list.
    if (loaded_.load(std::memory_order_acquire) && modelDevice_.load(std::memory_order_acquire) == serial) return;
    CriticalSectionLock hold(lock_);
    // Tested again under the lock, because another thread may have finished the load while this
    // one waited.
    if (loaded_.load(std::memory_order_relaxed)) {
        // Made with another device: the old models' shaders and buffers may have gone with it.
        if (modelDevice_.load(std::memory_order_relaxed) != serial) {
            // Only models and file nodes are remade; names, cameras and boxes stay as first
            // loaded.
            for (const auto& type : types_)
                LoadModel(*type, device);
            // Stored after the models are remade, so a thread that sees the new serial on the
            // lock-free path also sees the new models.
            modelDevice_.store(serial, std::memory_order_release);
        }
        return;
    }
    // Relaxed is enough here: readers look at loaded_ first, and its later release store publishes
    // this value too.
    modelDevice_.store(serial, std::memory_order_relaxed);
    std::vector<WString> found;
    Files().Find(found, FolderPattern(kind_), true, true);
    std::vector<WString> folders;
    for (const WString& name : found) {
        // The search can return plain files as well, which are dropped here.
        if (!Files().FolderExists(name)) continue;
        // Names that differ only in case count as one folder, and the first spelling is kept.
        const bool seen = std::any_of(folders.begin(), folders.end(),
                                      [&](const WString& f) { return WideEqualsNoCase(f, name); });
        if (!seen) folders.push_back(name);
    }
    // The order matters beyond looks: Find falls back to the first type, and Get counts by
    // position. Sorting makes both independent of the order in which the search returns folders.
    std::stable_sort(folders.begin(), folders.end(), WideLessNoCase);
    for (const WString& folder : folders)
        types_.push_back(LoadType(folder));
    // A kind without types is looked for again at the next lookup.
    if (!types_.empty()) loaded_.store(true, std::memory_order_release);
}

// An unknown name gives the first type, not null; null means that the kind has no types. Callers
// that need an exact match must compare the name themselves.
VehicleType* VehicleTypeList::Find(WStringView name) {
    Load();
    if (!loaded_.load(std::memory_order_acquire)) return nullptr;
    const int32_t hash = VehicleTypeNameHash(name);
    for (const auto& type : types_)
        if (type->nameHash == hash) return type.get();
    // loaded_ is set only for a list with entries, so there is a first one to return.
    return types_.front().get();
}

// Does not load anything itself: it gives null until a Find or Load has filled the list, and for
// an index outside 0 to Count() - 1.
VehicleType* VehicleTypeList::Get(int32_t index) const {
    if (!loaded_.load(std::memory_order_acquire) || index < 0 || static_cast<size_t>(index) >= types_.size())
        return nullptr;
    return types_[static_cast<size_t>(index)].get();
}

// Also 0 before the first load, so a caller that loops over the types has to trigger that load
// beforehand.
int32_t VehicleTypeList::Count() const {
    return loaded_.load(std::memory_order_acquire) ? static_cast<int32_t>(types_.size()) : 0;
}

// The lists are built at the first call and last until the program ends. They start empty, and the
// folders are not searched until a lookup asks for a type.
VehicleTypeList& GlobalTypeList(VehicleKind kind) {
    static VehicleTypeList choppers(VehicleKind::kChopper);
    static VehicleTypeList airplanes(VehicleKind::kAirplane);
    static VehicleTypeList ships(VehicleKind::kShip);
    switch (kind) {
        case VehicleKind::kChopper:
            return choppers;
        case VehicleKind::kAirplane:
            return airplanes;
        case VehicleKind::kShip:
            break;
    }
    return ships;
}

// ---- camera answers --------------------------------------------------------------------------------

void AnswerTypeCamMode(const VehicleType* type, void* payload, int32_t size) {
    // Without a type the payload stays as the sender made it, whereas the edit answer below
    // reports that there is no record.
    if (type) type->cameras.AnswerMode(payload, size);
}

void AnswerTypeCamEdit(const VehicleType* type, void* payload, int32_t size) {
    // The types are shared read-only; the camera editor alone edits their records in place.
    if (type)
        const_cast<VehicleType*>(type)->cameras.AnswerEdit(payload, size);
    else
        CamModeSet::AnswerNoRecord(payload, size);
}

// Does nothing without a type. Casting away const is valid because LoadType creates the types as
// non-const objects.
void SaveTypeCameras(const VehicleType* type) {
    if (type) const_cast<VehicleType*>(type)->SaveCameras();
}

}  // namespace zr
