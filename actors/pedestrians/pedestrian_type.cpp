/*
 * Builds one PedestrianType from each folder under Pedestrians\, holding its file paths,
 * animations, attacks, sounds and bounds. The types live in one list shared by the whole process,
 * filled by the first lookup that needs it and left unchanged once marked loaded. After that,
 * lookups read it without the lock, and the pointers they return stay good because nothing is
 * removed.
 */
#include "actors/pedestrians/pedestrian_type.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "devices/meshes/animation.h"
#include "devices/meshes/mesh_instance.h"

namespace zr {

// Indexed by animation number, so the order must match the type's animation slots. The first
// kPedReportedAnimations entries are those whose absence is logged.
const char16_t* const kPedestrianAnimationFiles[kPedAnimationCount] = {
    u"Walk.ZRA",   u"Run.ZRA",   u"Jump.ZRA",       u"Hit.ZRA",        u"die_front.ZRA",  u"die_back.ZRA",
    u"Wave.ZRA",   u"Launch.ZRA", u"Show1.ZRA",     u"Show2.ZRA",      u"Idle.ZRA",       u"Pray.ZRA",
    u"StandShoot.ZRA", u"WalkFShoot.ZRA", u"RunFShoot.ZRA", u"WalkLShoot.ZRA", u"WalkRShoot.ZRA",
};

namespace {

const char16_t* const kSoundPatterns[kPedSoundKindCount] = {u"Hit*.WAV",   u"Die*.WAV",      u"Scream*.WAV",
                                                             u"Shout*.WAV", u"gun_fire*.WAV", u"Pray*.WAV"};

// Keeps attacks and attackSounds in step, one entry each per file. The raw pointers survive growth
// of the owning vector, since only its unique_ptrs move.
void LoadAttacks(PedestrianType& t, const WString& folder, const char16_t* pattern,
                 std::vector<std::unique_ptr<Animation>>& into) {
    const FixedArray<WString> names = Files().ListFiles(folder + pattern);
    for (const WString& file : names) {
        into.push_back(std::make_unique<Animation>(folder + file, true));
        t.attacks.push_back(into.back().get());
        // The sound shares the animation's name: AttackH1.ZRA gives AttackH1.WAV. Its existence is
        // not checked here.
        t.attackSounds.push_back(folder + file.substr(0, file.size() >= 4 ? file.size() - 4 : 0) + u".WAV");
    }
}

struct TypeList {
    std::mutex mutex;
    std::atomic<bool> loaded{false};
    std::vector<std::unique_ptr<PedestrianType>> types;
};

TypeList& List() {
    static TypeList list;
    return list;
}

}  // namespace

PedestrianType::~PedestrianType() = default;

std::unique_ptr<PedestrianType> LoadPedestrianType(WStringView name) {
    auto t = std::make_unique<PedestrianType>();
    t->name = WString(name);
    const WString folder = u"Pedestrians\\" + t->name + u"\\";
    t->skeletonFile = folder + u"Body.ZRSK";
    t->meshFile = folder + u"Body.ZRM";
    for (int32_t a = 0; a < kPedAnimationCount; ++a)
        t->animations[static_cast<size_t>(a)] =
            std::make_unique<Animation>(folder + kPedestrianAnimationFiles[a], a < kPedReportedAnimations);
    for (int32_t a = 0; a < kPedReportedAnimations; ++a)
        if (!Files().Exists(folder + kPedestrianAnimationFiles[a]))
            LogMessage("Failed loading animation %s", folder + kPedestrianAnimationFiles[a]);
    LoadAttacks(*t, folder, u"AttackH*.ZRA", t->highAttacks);
    LoadAttacks(*t, folder, u"AttackL*.ZRA", t->lowAttacks);
    for (int32_t k = 0; k < kPedSoundKindCount; ++k)
        for (const WString& file : Files().ListFiles(folder + kSoundPatterns[k]))
            t->sounds[static_cast<size_t>(k)].push_back(folder + file);
    std::vector<MeshInstanceEntry> entries;
    if (ReadMeshFileEntries(t->meshFile, &entries, nullptr) && !entries.empty()) {
        // A half turn about Y negates the centre's x and z but keeps its height: (3, 9, 2) becomes
        // (-3, 9, -2). If the mesh gives no entries, centre and size keep their defaults.
        Matrix4 half;
        MultiplyMatrixByYRotation(&half, 3.14159265f);
        const BoundingBox b = TransformBoundingBox(BoundsOfEntries(entries), half);
        t->boundsCentre = b.centre;
        t->size = b.halfExtents * 2.0f;
    }
    return t;
}

void PedestrianTypeList::Load() {
    TypeList& l = List();
    if (l.loaded.load(std::memory_order_acquire)) return;
    std::lock_guard<std::mutex> hold(l.mutex);
    // Another thread may have filled the list while this one waited for the mutex.
    if (l.loaded.load(std::memory_order_relaxed)) return;
    for (const WString& name : FolderNames())
        l.types.push_back(LoadPedestrianType(name));
    // An empty result is not marked loaded, so the next call searches the folders again. Loaded
    // therefore implies at least one type.
    if (!l.types.empty()) l.loaded.store(true, std::memory_order_release);
}

std::vector<WString> PedestrianTypeList::FolderNames() {
    std::vector<WString> names;
    for (const WString& name : Files().ListFiles(u"Pedestrians\\*."))
        if (Files().FolderExists(u"Pedestrians\\" + name)) names.push_back(name);
    return names;
}

// Matches by prefix, ignoring case, and the first hit in list order wins. An unknown name is
// logged and gets the first type; null comes back only when no types could be loaded.
const PedestrianType* PedestrianTypeList::Find(WStringView name) {
    Load();
    TypeList& l = List();
    if (!l.loaded.load(std::memory_order_acquire)) return nullptr;
    for (const auto& t : l.types)
        if (WideStartsWithNoCase(t->name, name)) return t.get();
    LogMessage("Unable to find Ped: %s", name);
    return l.types.front().get();
}

int32_t PedestrianTypeList::Count() {
    Load();
    TypeList& l = List();
    return l.loaded.load(std::memory_order_acquire) ? static_cast<int32_t>(l.types.size()) : 0;
}

const PedestrianType* PedestrianTypeList::Get(int32_t index) {
    // Count() also triggers the load, so the list is filled before it is indexed.
    if (index < 0 || index >= Count()) return nullptr;
    return List().types[static_cast<size_t>(index)].get();
}

}  // namespace zr
