/*
 * Builds character descriptions from their files and holds the process-wide list of them. A load
 * starts with the skeleton, whose bone tree gives the bone names and a joint per pair; the
 * description file is read next, and the combos follow because their damage bones are looked up in
 * those names. Combo files may name one another, so each is entered in a table before it is read,
 * which ends loops. The first lookup fills the list under a lock, and once an atomic flag is set,
 * lookups walk it without locking.
 */
#include "actors/characters/character_data.h"

#include <cmath>
#include <limits>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/base/text_tree.h"
#include "core/objects/identifiers.h"
#include "devices/materials/xml_start_tags.h"

namespace zr {

const char16_t* const kCharacterAnimationNames[kCharacterAnimationCount] = {
    u"Stand0", u"Stand1", u"Walk", u"Run", u"Jump1", u"Jump2", u"Jump3"};

namespace {

// The joint descriptions of a bone tree's pairs, and the bone names, depth first.
void AddSkeletonJoints(CharacterData& d, const SkeletonBone& bone, int32_t depth) {
    // A bone is named before its children: root A with children B and C, where B has child D,
    // gives the names A, B, D, C and the joints A-B (depth 0), B-D (depth 1), A-C (depth 0). Joint
    // i therefore belongs to bone i + 1 until the file is read.
    d.boneNames.push_back(bone.name);
    for (const SkeletonBone& child : bone.children) {
        JointDesc j;
        j.parent = bone.name;
        j.child = child.name;
        j.depth = depth;
        d.joints.push_back(j);
        AddSkeletonJoints(d, child, depth + 1);
    }
}

// A decimal number of a combo attribute; one that is not a finite float (NaN, infinite, or beyond
// the float range) reads as 0 (logged).
float ComboNumber(WStringView file, const char* attribute, WStringView text) {
    const double v = ParseDoubleAt(text);
    // The range is tested while the value is still a double, because casting one beyond the float
    // range is undefined: 1e39 is a finite double but exceeds the float maximum of about 3.4e38,
    // so it reads as 0.
    if (std::isfinite(v) && std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()))
        return static_cast<float>(v);
    LogMessage("%s: %s %s is not a finite number; 0 is used", file, WidenString(attribute), text);
    return 0.0f;
}

// A file name from a combo or a description: a plain relative path, else left out (logged).
bool SafeDataName(WStringView file, const char* what, WStringView value) {
    if (IsSafeRelativePath(value)) return true;
    LogMessage("%s: ^1%s^7 %s is not a file inside the data folder; it is left out", file, WidenString(what), value);
    return false;
}

// The list grows only under the lock and only while loaded is false. A thread that sees loaded as
// true may therefore read it without the lock. The descriptions are held by pointer, so their
// addresses last as long as the list.
struct ListState {
    CriticalSection lock;
    std::atomic<bool> loaded{false};
    std::vector<std::unique_ptr<CharacterData>> list;
};

ListState& List() {
    static ListState state;
    return state;
}

}  // namespace

const SkeletonBone* CharacterRootBone(const Skeleton& skeleton) {
    if (const SkeletonBone* root = skeleton.GetRootMotionBone()) return root;
    const std::vector<SkeletonBone>& top = skeleton.GetTopLevelBones();
    return top.empty() ? nullptr : &top[0];
}

// Appends to out without clearing it, in the order AddSkeletonJoints uses, so for the same root
// and an empty out, entry i is the bone of boneNames[i]. The pointers lead into the skeleton and
// must not outlive it.
void CollectCharacterBones(const SkeletonBone* root, std::vector<const SkeletonBone*>* out) {
    if (!root) return;
    out->push_back(root);
    for (const SkeletonBone& c : root->children)
        CollectCharacterBones(&c, out);
}

int32_t CharacterNameHash(WStringView name) {
    return name.empty() ? 0 : static_cast<int32_t>(HashWideString(name));
}

// ---- CharacterData -------------------------------------------------------------------------------

CharacterData::CharacterData() = default;
CharacterData::~CharacterData() = default;

void CharacterData::Load(WStringView file) {
    fileName = WString(file);
    // Drops the last four characters, the extension: "Fighter.ZRC" has 11, which leaves "Fighter".
    // A file name shorter than four characters gives an empty name.
    name = fileName.size() >= 4 ? fileName.substr(0, fileName.size() - 4) : WString();
    folder = u"Characters\\" + name;
    nameHash = CharacterNameHash(name);

    // 1. The skeleton on its own: the bone names and a joint for every pair.
    const Skeleton skeleton(folder + u"\\Body.ZRSK", nullptr);
    if (const SkeletonBone* root = CharacterRootBone(skeleton)) AddSkeletonJoints(*this, *root, 0);

    // 2. The file.
    const WString path = u"Characters\\" + fileName;
    std::unique_ptr<Stream> stream = Files().OpenUnique(path);
    WString reason;
    // The joints go in already filled from the skeleton, so this must come after the bone tree has
    // been walked.
    switch (ReadCharacterFile(*stream, &joints, &comboNames, &fileVersion, &reason)) {
        case CharacterFileRead::kOk:
            fileRead = true;
            break;
        case CharacterFileRead::kNotValid:
            LogMessage("^1%s^7 is not a character description; no character is made from it", path);
            break;
        case CharacterFileRead::kWrongKind:
        case CharacterFileRead::kDamaged:
            LogMessage("^1%s^7 is damaged (%s); no character is made from it", path, reason);
            break;
    }
    stream.reset();
    // Stopping here leaves the combos, cameras, animations and body empty, and fileRead stays
    // false, which is what IsUsable tests.
    if (!fileRead) return;
    // Only logged: the rest still loads, and IsUsable keeps the description out of lookups by its
    // empty bone names.
    if (boneNames.empty()) LogMessage("^1%s^7 has no bone; no character is made from it", path);

    // 3. The root combos, the cameras, the animations and the body.
    for (const WString& combo : comboNames)
        if (SafeDataName(path, "combo", combo)) LoadCombo(combo, &rootCombos);
    cameras.LoadFiles(folder, true);
    for (int32_t a = 0; a < kCharacterAnimationCount; ++a)
        animations[static_cast<size_t>(a)] =
            std::make_unique<Animation>(FormatString("%s\\%s.ZRA", folder, kCharacterAnimationNames[a]), true);
    // The skeleton is a local of this method, so ReadBody keeps the names of bones and no pointers
    // to them.
    ReadBody(skeleton);
}

void CharacterData::ReadBody(const Skeleton& skeleton) {
    const WString body = folder + u"\\Body.ZRM";
    std::vector<MeshInstanceEntry> nodes;
    std::vector<MeshMarker> points;
    // A body that cannot be read leaves the bounds at their defaults and no mounts, yet the
    // description stays usable, since IsUsable does not look at the body.
    if (!ReadMeshFileEntries(body, &nodes, &points)) return;
    bodyBounds = BoundsOfEntries(nodes);
    for (const MeshMarker& point : points) {
        // The name becomes part of the "FILE" text parsed below, so it has to be a plain file name
        // before it is used there.
        if (!IsSafeFileName(point.name)) {
            LogMessage("%s: the attachment point ^1%s^7 is not a plain file name; it carries nothing", body,
                       point.name);
            continue;
        }
        TextNode text;
        text.Parse(u"FILE " + point.name, u"Scripts\\Weapons\\");
        CharacterMount mount;
        mount.point = point;
        mount.meshFile = text.Find(u"MESH").GetString(u"Missing.ZRM");
        mount.bone = text.Find(u"BONE").GetString(u"");
        const SkeletonBone* root = CharacterRootBone(skeleton);
        // An empty BONE or a skeleton without a root skips the search and takes the same path as
        // an unknown bone: logged, and no mount is made.
        const SkeletonBone* bone = mount.bone.empty() || !root ? nullptr : skeleton.FindBone(mount.bone);
        if (!bone) {
            LogMessage("%s: the attachment point ^1%s^7 names no bone of the skeleton (BONE %s); it carries nothing",
                       body, point.name, mount.bone);
            continue;
        }
        ReadMeshFileEntries(mount.meshFile, &mount.fileParts, nullptr);
        mounts.push_back(std::move(mount));
    }
}

bool CharacterData::Save(const std::string& baseFolder) const {
    const WString path = u"Characters\\" + name + u".ZRC";
    if (!IsSafeFileName(name)) {
        LogWarning("^1%s^7 is not a file inside the data folder; it is not written", path);
        return false;
    }
    std::vector<uint8_t> bytes;
    WString reason;
    // The whole file is encoded in memory first, so a description that cannot be encoded fails
    // before any output file is opened.
    if (!EncodeCharacterFile(joints, comboNames, kCharacterFileVersion, &bytes, &reason)) {
        LogWarning("^1%s^7 is not written: %s", path, reason);
        return false;
    }
    AtomicOutputFile out(path, baseFolder);
    out.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!out.Commit()) {
        LogWarning("^1%s^7 could not be written", path);
        return false;
    }
    return true;
}

bool CharacterData::SaveCameras(const std::string& baseFolder) {
    return cameras.SaveFiles(folder, baseFolder);
}

int32_t CharacterData::FindBoneIndex(WStringView bone) const {
    // When two names differ only in case, the lower index wins. The index is the bone's
    // depth-first position, the form in which a combo stores its damage bones.
    for (size_t i = 0; i < boneNames.size(); ++i)
        if (WideEqualsNoCase(boneNames[i], bone)) return static_cast<int32_t>(i);
    return -1;
}

CharacterCombo* CharacterData::FindCombo(WStringView file) const {
    // Unlike bone names, combo names are compared exactly, so one file named in two spellings gets
    // two separate records.
    for (const auto& entry : combos)
        if (entry.first == file) return entry.second.get();
    return nullptr;
}

void CharacterData::LoadCombo(WStringView file, std::vector<CharacterCombo*>* target, int32_t depth) {
    // Tested before the depth limit, so a loop closes at any depth: if A names B and B names A,
    // the inner load of A finds the entry and only adds the pointer to B's follow-ups.
    if (CharacterCombo* known = FindCombo(file)) {
        target->push_back(known);
        return;
    }
    // Root combos load at depth 0, so a chain of 16 new combos (depths 0 to 15) loads and the 17th
    // is left out. The limit is on nesting, so the same file can still load by a shorter route.
    if (depth >= kMaxComboDepth) {
        LogMessage("%s: combos nested more than %d deep; ^1%s^7 is left out", fileName, kMaxComboDepth, file);
        return;
    }
    if (!Files().FileExists(file)) return;
    // Entered before it is read, so that a combo may name itself or one that names it.
    combos.emplace_back(WString(file), std::make_unique<CharacterCombo>());
    // Nested loads below append to combos and may move its entries. This pointer stays valid
    // because the combo itself lives on the heap; a reference to the entry would not.
    CharacterCombo* combo = combos.back().second.get();
    combo->file = WString(file);
    target->push_back(combo);

    std::string text;
    ReadWholeFile(file, &text);
    auto apply = [&](const char*, const XmlAttributes& attributes) {
        // The raw attributes are name and value pointers in turn, ended by a null, hence the step
        // of two.
        for (const char** a = attributes.Raw(); a && a[0] && a[1]; a += 2) {
            const char* key = a[0];
            const WString value = XmlValue(a[1]);
            if (XmlNameIs(key, "Key")) {
                combo->key = ActionKeyFromName(value);
            } else if (XmlNameIs(key, "KeyModifier")) {
                // Bits add up where a repeated Key replaces the earlier one: AK_WALK and AK_RUN
                // together give 32 | 64 = 96, and Matches then needs both bits in the movement
                // state.
                combo->modifier |= ActionKeyFromName(value);
            } else if (XmlNameIs(key, "Begin") || XmlNameIs(key, "End")) {
                if (!SafeDataName(file, key, value)) continue;
                // The combo owns the animation and the track only points to it, so the animations
                // must live as long as the tracks. Growing the vector moves the owners, not the
                // animations.
                combo->animations.push_back(std::make_unique<Animation>(value, true));
                (XmlNameIs(key, "Begin") ? combo->beginTracks : combo->endTracks)
                    .push_back(MakeGroupTrack(combo->animations.back().get()));
            } else if (XmlNameIs(key, "Combo")) {
                // Recurses while this combo is still being read, so a follow-up that names it back
                // gets a pointer to a record whose later attributes are filled in afterwards.
                if (SafeDataName(file, key, value)) LoadCombo(value, &combo->followUps, depth + 1);
            } else if (XmlNameIs(key, "Damage")) {
                combo->damage = ComboNumber(file, key, value);
            } else if (XmlNameIs(key, "Force")) {
                combo->force = ComboNumber(file, key, value);
            } else if (XmlNameIs(key, "RagdollTime")) {
                combo->ragdollTime = ComboNumber(file, key, value);
            } else if (XmlNameIs(key, "BeginSound") || XmlNameIs(key, "HitSound") || XmlNameIs(key, "EndSound")) {
                // An empty value passes without the path check and clears a sound set by an
                // earlier attribute.
                if (!value.empty() && !SafeDataName(file, key, value)) continue;
                WString& sound = XmlNameIs(key, "BeginSound") ? combo->beginSound
                                 : XmlNameIs(key, "HitSound") ? combo->hitSound
                                                              : combo->endSound;
                sound = value;
            } else if (XmlNameIs(key, "DamageBone")) {
                // Needs boneNames, which Load fills before any combo; an unknown bone is dropped
                // without a log line.
                const int32_t index = FindBoneIndex(value);
                if (index >= 0) combo->damageBones.push_back(index);
            }
        }
    };
    // Attributes are written to the combo as they are met, so those applied before an error stay
    // in force.
    if (!ParseXmlStartTags(text, apply)) LogWarning("%s contains errors", file);
    if (!combo->CanStart()) LogMessage("%s has no Begin animation; the move never starts", file);
}

// ---- CharacterDataList -----------------------------------------------------------------------------

void CharacterDataList::Load() {
    ListState& s = List();
    if (s.loaded.load(std::memory_order_acquire)) return;
    CriticalSectionLock hold(s.lock);
    // Tested again under the lock, since another thread may have filled the list while this one
    // waited; without it every description would be added twice.
    if (s.loaded.load(std::memory_order_relaxed)) return;
    for (const WString& file : Files().ListFiles(u"Characters\\*.ZRC")) {
        auto data = std::make_unique<CharacterData>();
        data->Load(file);
        // Added even if its file was not read, so the list's indices cover unusable descriptions
        // too.
        s.list.push_back(std::move(data));
    }
    // A list without descriptions is looked for again at the next call.
    if (!s.list.empty()) s.loaded.store(true, std::memory_order_release);
}

const CharacterData* CharacterDataList::Find(WStringView name, bool random) {
    return FindByHash(CharacterNameHash(name), random);
}

const CharacterData* CharacterDataList::FindByHash(int32_t hash, bool random) {
    Load();
    ListState& s = List();
    // Still false after Load when the search found no description file.
    if (!s.loaded.load(std::memory_order_acquire)) return nullptr;
    std::vector<const CharacterData*> usable;
    for (const auto& d : s.list) {
        if (!d->IsUsable()) continue;
        // Only hashes are compared, and the first match in list order wins. The usable ones passed
        // on the way are gathered for the random pick, so one walk serves both.
        if (d->nameHash == hash) return d.get();
        usable.push_back(d.get());
    }
    if (!random || usable.empty()) return nullptr;
    // The remainder keeps the index in range: with 3 usable descriptions, a draw of 7 picks index
    // 1.
    return usable[static_cast<size_t>(Random15()) % usable.size()];
}

int32_t CharacterDataList::Count() {
    ListState& s = List();
    // Does not load anything: before Load has filled the list this is 0, and Get then returns null
    // for every index.
    return s.loaded.load(std::memory_order_acquire) ? static_cast<int32_t>(s.list.size()) : 0;
}

CharacterData* CharacterDataList::Get(int32_t index) {
    if (index < 0 || index >= Count()) return nullptr;
    return List().list[static_cast<size_t>(index)].get();
}

}  // namespace zr
