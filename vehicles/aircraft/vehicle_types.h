// The types of helicopters, airplanes and ships. A type is a folder of the data: "Choppers\<name>",
// "Planes\<name>" or "Ships\<name>", holding the model "Body.ZRM", an engine sound and the camera
// records "1.CAM" to "4.CAM". Each kind has one list, filled the first time a type of that kind is
// asked for and shared read-only by every game of the process from then on. The models belong to
// the video device they were made with: a type asked for when the meshes' device is another one
// (the program started again in the process with a new device) gets its model made again there.
//
// The body box of a type is the box around the model's nodes whose names begin with "CHOPPER"
// (helicopters) or "HULL" (airplanes, ships), ignoring case. A model without such nodes gives the
// box of its whole model, no model a unit box (both logged). With a video device the type holds
// the model itself; without one (the dedicated server) its nodes are read from the file, so bodies,
// targets and damage work all the same.
//
// Threads: a list is filled under its own lock; afterwards it is only read (the camera editor
// alone writes the camera records, on the main thread).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/strings.h"
#include "core/base/threads.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/cam_mode.h"

namespace zr {

class VideoDevice;

enum class VehicleKind : int32_t { kChopper = 0, kAirplane, kShip };

constexpr int32_t kTypeCameraCount = kCamModeSetSize;
// Records 0 to 3 come from, and go to, the files "1.CAM" to "4.CAM".
constexpr int32_t kTypeCameraFiles = kCamModeSetFiles;

// Draws a model file placed by a world matrix in the layers of the bit (the mission editor's view).
using ModelDrawer = std::function<void(WStringView modelFile, const Matrix4& world, uint32_t layerBit)>;

// One airplane or ship type, and what helicopter types share with them.
class VehicleType {
public:
    VehicleType();
    virtual ~VehicleType();
    VehicleType(const VehicleType&) = delete;
    VehicleType& operator=(const VehicleType&) = delete;

    // "<path>\Body.ZRM".
    WString ModelFile() const;
    // The model's nodes: the model's entries, or those read from the file without a model.
    const std::vector<MeshInstanceEntry>& Nodes() const;
    // A new instance of the model (shares its mesh); null without a model.
    std::unique_ptr<MeshInstance> NewModelInstance() const;
    // The record of a camera index (0..9), or null outside.
    zrCamMode* Camera(int32_t index);
    const zrCamMode* Camera(int32_t index) const;
    // Writes records 0..3 to "<path>\1.CAM" .. "4.CAM" under the base folder (empty: the working
    // folder), replacing what is there. False when a file could not be written (logged).
    bool SaveCameras(const std::string& baseFolder = std::string());
    // Draws the type's model placed by the matrix, in the layers of the bit (the spawners' view in
    // the mission editor).
    void RenderPreview(const Matrix4& world, uint32_t layerBit, const ModelDrawer& draw) const;

    WString path;  // the folder as found ("Choppers\Hornet")
    WString name;  // its last component
    int32_t nameHash = 0;
    std::unique_ptr<MeshInstance> model;  // with a video device
    std::vector<MeshInstanceEntry> fileNodes;  // without one
    WString engineSoundFile;
    Vector3 bodyCentre;
    Vector3 bodyHalfSize{0.5f, 0.5f, 0.5f};
    // The box around the whole model (the boss helicopter's body).
    BoundingBox modelBounds;
    CamModeSet cameras;
};

// A helicopter type: a vehicle type with the flight constants, which have no file form.
class ChopperType : public VehicleType {
public:
    float startHealth = 250.0f;  // the health each respawn gives; the type's health, set at load
    float health = 250.0f;
    float forwardResponse = 0.0025f;  // per-step approach factors of the local velocity
    float strafeResponse = 0.05f;
    float climbResponse = 0.05f;
    float forwardSpeed = 1600.0f;  // units per second
    float strafeSpeed = 500.0f;
    float climbSpeed = 400.0f;
};

// The hash a type name is found by: the identifier hash of its UTF-16 bytes (exact characters).
int32_t VehicleTypeNameHash(WStringView name);

// The types of one kind.
class VehicleTypeList {
public:
    explicit VehicleTypeList(VehicleKind kind);
    VehicleTypeList(const VehicleTypeList&) = delete;
    VehicleTypeList& operator=(const VehicleTypeList&) = delete;

    // Fills the list from the folders of the mounted file systems (sorted ignoring case) unless it
    // holds types; an empty list is looked for again at the next call. A list made with another
    // video device than the meshes' device now has its types' models made again on this one.
    void Load();
    // The first type whose name has exactly these characters, else the first type; null when the
    // kind has no type at all. Loads first.
    VehicleType* Find(WStringView name);
    VehicleType* Get(int32_t index) const;
    int32_t Count() const;
    VehicleKind GetKind() const { return kind_; }

    // "Choppers\*." and so on.
    static const char16_t* FolderPattern(VehicleKind kind);

private:
    std::unique_ptr<VehicleType> LoadType(const WString& folder) const;
    // The type's model on the device (or its nodes from the file without one).
    static void LoadModel(VehicleType& type, VideoDevice* device);

    VehicleKind kind_;
    CriticalSection lock_;
    std::atomic<bool> loaded_{false};
    // The number of the video device the models were made with (0: none).
    std::atomic<uint64_t> modelDevice_{0};
    std::vector<std::unique_ptr<VehicleType>> types_;
};

// The process's three lists.
VehicleTypeList& GlobalTypeList(VehicleKind kind);

class ChopperTypeList {
public:
    static ChopperType* Find(WStringView name) {
        return static_cast<ChopperType*>(GlobalTypeList(VehicleKind::kChopper).Find(name));
    }
};
class AirplaneTypeList {
public:
    static VehicleType* Find(WStringView name) { return GlobalTypeList(VehicleKind::kAirplane).Find(name); }
};
class ShipTypeList {
public:
    static VehicleType* Find(WStringView name) { return GlobalTypeList(VehicleKind::kShip).Find(name); }
};

// The camera answers every aircraft gives from its type's records: zrCamMode overwrites the
// asker's record with the record of its index (an index outside 0..9 keeps the asker's record),
// zrCamEdit points at the record (none outside), zrCamSave writes the four files.
void AnswerTypeCamMode(const VehicleType* type, void* payload, int32_t size);
void AnswerTypeCamEdit(const VehicleType* type, void* payload, int32_t size);
void SaveTypeCameras(const VehicleType* type);

}  // namespace zr
