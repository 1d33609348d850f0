// Character descriptions: what a kind of character is made of. A description is the file
// "Characters\<name>.ZRC" (character_file.h) with the folder of the same name beside it, which
// holds the skeleton "Body.ZRSK", the skinned body "Body.ZRM", the camera files "1.CAM" to "4.CAM",
// the animations Stand0, Stand1, Walk, Run, Jump1, Jump2 and Jump3 (".ZRA") and the combo files
// the description names.
//
// Every description is loaded once into the process's CharacterDataList, under its lock, and shared
// read-only by every character built from it, in any game (hosted games run on worker threads)
// and by the mission editor. Only the editor writes: the joint settings, the combo names and the
// camera records, which it saves with Save and SaveCameras on its own thread.
//
// The skeleton's bones, as characters use them, are the root bone's tree depth first (a bone, then
// each child's subtree in order); the root is the skeleton's root-motion bone, else its first
// top-level bone. Every (parent, child) pair of that tree has a joint description before the file
// is read.
//
// The body's attachment points (the mesh's markers) carry weapons: the point named P reads the
// text "FILE P" with the base folder "Scripts\Weapons\", whose MESH names the weapon's mesh
// ("Missing.ZRM" without one) and BONE the bone it rides on. A point whose name is not one plain
// file name, or whose BONE is missing or names no bone, carries nothing (logged at load).
//
// A description whose file is 9 bytes or fewer, is of another kind or is damaged, or whose skeleton
// has no bone, stays listed (the editor shows it) but is not usable: no lookup or random pick
// returns it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "actors/characters/character_combo.h"
#include "actors/characters/character_file.h"
#include "core/base/strings.h"
#include "core/base/threads.h"
#include "core/math/geometry.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/mesh_data.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/skeleton.h"
#include "vehicles/cam_mode.h"

namespace zr {

// The seven animations of a description, in file order.
enum CharacterAnimation : int32_t {
    kAnimStand0 = 0,
    kAnimStand1,
    kAnimWalk,
    kAnimRun,
    kAnimJump1,
    kAnimJump2,
    kAnimJump3,
    kCharacterAnimationCount,
};
extern const char16_t* const kCharacterAnimationNames[kCharacterAnimationCount];

// One attachment point of the body and the weapon it carries.
struct CharacterMount {
    MeshMarker point;
    WString meshFile;  // the weapon's mesh
    WString bone;      // the bone it rides on
    // The weapon mesh's nodes as its file has them (games without a video device mount these).
    std::vector<MeshInstanceEntry> fileParts;
};

// The bone tree a description uses (see above): the root bone, or null.
const SkeletonBone* CharacterRootBone(const Skeleton& skeleton);
// The bones of the tree in description order.
void CollectCharacterBones(const SkeletonBone* root, std::vector<const SkeletonBone*>* out);

class CharacterData {
public:
    CharacterData();
    ~CharacterData();
    CharacterData(const CharacterData&) = delete;
    CharacterData& operator=(const CharacterData&) = delete;

    // Loads the description of a file name as the search finds it ("Fighter.ZRC").
    void Load(WStringView fileName);
    // Writes "Characters\<name>.ZRC" (version 2: every joint, then the combo names) through a
    // temporary file renamed over the old one, under the base folder (a disk folder; empty: the
    // working folder). False, logged, when a name holds a character the file cannot carry or the
    // file could not be written; nothing is written then.
    bool Save(const std::string& baseFolder = std::string()) const;
    // Writes camera records 0 to 3 to "Characters\<name>\1.CAM" .. "4.CAM". False, logged, when one
    // could not be written.
    bool SaveCameras(const std::string& baseFolder = std::string());

    // Loads a combo file into the target list (a name already loaded gives the same combo; a name
    // no file system has, nothing). depth counts nested loads.
    void LoadCombo(WStringView fileName, std::vector<CharacterCombo*>* target, int32_t depth = 0);
    // The combo loaded under that name (exactly as written), or null.
    CharacterCombo* FindCombo(WStringView fileName) const;

    // Characters can be built from it.
    bool IsUsable() const { return fileRead && !boneNames.empty(); }
    // The index of the bone of that name (without regard to case) in the bone names, or -1.
    int32_t FindBoneIndex(WStringView bone) const;
    const Animation* GetAnimation(CharacterAnimation a) const { return animations[static_cast<size_t>(a)].get(); }

    WString fileName;  // as the search found it
    int32_t nameHash = 0;
    WString name;
    WString folder;  // "Characters\<name>"
    std::vector<JointDesc> joints;
    std::vector<WString> boneNames;
    std::vector<WString> comboNames;  // the editor calls them actions
    std::vector<CharacterCombo*> rootCombos;
    // Every loaded combo by the name it was loaded under, in load order.
    std::vector<std::pair<WString, std::unique_ptr<CharacterCombo>>> combos;
    CamModeSet cameras;
    std::array<std::unique_ptr<Animation>, kCharacterAnimationCount> animations;
    // The body: its box and its attachment points with their weapons.
    BoundingBox bodyBounds;
    std::vector<CharacterMount> mounts;
    // The file was read (and was neither short, foreign nor damaged), and its version.
    bool fileRead = false;
    int32_t fileVersion = 0;

private:
    void ReadBody(const Skeleton& skeleton);
};

// The hash a character is found by: the identifier hash of its name's UTF-16 bytes; 0 for an empty
// name.
int32_t CharacterNameHash(WStringView name);

// The process's descriptions, in the order the file search returns "Characters\*.ZRC".
class CharacterDataList {
public:
    // Loads every description once, under the list's lock (an empty list is looked for again at
    // the next call). The mission editor calls it before it opens its settings.
    static void Load();
    // The first usable description with that name's hash; without one, a random usable one when
    // random is allowed. Null when there is no usable description at all. Loads first.
    static const CharacterData* Find(WStringView name, bool random);
    static const CharacterData* FindByHash(int32_t hash, bool random);
    // Every description, usable or not (the editor's list).
    static int32_t Count();
    static CharacterData* Get(int32_t index);
};

}  // namespace zr
