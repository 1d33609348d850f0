// Character descriptions: the file of every version, its damaged forms and the names it cannot
// carry; the demo fighter as the list loads it (bones, joints, combos, cameras, the weapon mount)
// and written back byte for byte; the list's lookups and random picks, which never return a broken
// description; the combo files and the names and numbers they must not be trusted with.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "actors/characters/character_combo.h"
#include "actors/characters/character_data.h"
#include "actors/characters/character_file.h"
#include "core/base/file_system.h"
#include "core/base/stream.h"
#include "devices/meshes/byte_writer.h"
#include "tests/actors/characters/character_fixtures.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// The stored fields are equal (depth is not stored).
bool SameSettings(const JointDesc& a, const JointDesc& o) {
    // Names are compared with their case and floats exactly, since the file has to carry each
    // value without rounding.
    return a.parent == o.parent && a.child == o.child && a.mass == o.mass && a.mode == o.mode &&
           a.limit1 == o.limit1 && a.minAngle1 == o.minAngle1 && a.maxAngle1 == o.maxAngle1 &&
           a.stopCfm1 == o.stopCfm1 && a.stopErp1 == o.stopErp1 && a.limit2 == o.limit2 &&
           a.minAngle2 == o.minAngle2 && a.maxAngle2 == o.maxAngle2 && a.stopCfm2 == o.stopCfm2 &&
           a.stopErp2 == o.stopErp2;
}

// Nearly all the fields get values of their own, and the second axis differs from the first, so a
// reader that swaps two fields is caught. The stop values are fractions that a float holds
// exactly.
JointDesc Joint(const char16_t* parent, const char16_t* child, float mass, float low, float high) {
    JointDesc j;
    j.parent = parent;
    j.child = child;
    j.mass = mass;
    j.mode = 3;
    j.limit1 = 1;
    j.minAngle1 = low;
    j.maxAngle1 = high;
    j.stopCfm1 = 0.25f;
    j.stopErp1 = 0.75f;
    j.limit2 = 1;
    j.minAngle2 = -5.0f;
    j.maxAngle2 = 5.0f;
    j.stopCfm2 = 0.5f;
    j.stopErp2 = 0.125f;
    return j;
}

// Both lists go in as well as out: what they hold on entry plays the part of the defaults that the
// file is laid over. The version starts at -1 to show whether the reader set it, and each refusal
// has to come with a reason.
CharacterFileRead Read(const std::vector<uint8_t>& bytes, std::vector<JointDesc>* joints,
                       std::vector<WString>* combos, int32_t* version = nullptr) {
    MemoryStream stream(u"test.ZRC", bytes);
    int32_t v = -1;
    WString reason;
    const CharacterFileRead r = ReadCharacterFile(stream, joints, combos, &v, &reason);
    if (version) *version = v;
    if (r != CharacterFileRead::kOk) EXPECT_FALSE(reason.empty());
    return r;
}

// A failed encoding is reported but does not stop the test, which then carries on with whatever
// bytes it got.
std::vector<uint8_t> Encode(const std::vector<JointDesc>& joints, const std::vector<WString>& combos,
                            int32_t version) {
    std::vector<uint8_t> bytes;
    WString reason;
    EXPECT_TRUE(EncodeCharacterFile(joints, combos, version, &bytes, &reason)) << ToUtf8(reason);
    return bytes;
}

// ---- the file ------------------------------------------------------------------------------------

TEST(CharacterFileTest, EachVersionReadsWhatItCarriesAndOlderOnesKeepTheDefaults) {
    const std::vector<JointDesc> written = {Joint(u"Hips", u"Spine", 15.0f, -20.0f, 40.0f),
                                            Joint(u"Spine", u"Head", 8.0f, -30.0f, 30.0f)};
    const std::vector<WString> combos = {u"Characters\\A\\Punch.xml", u"Characters\\A\\Kick.xml"};
    for (int32_t version = 0; version <= 2; ++version) {
        SCOPED_TRACE(version);
        // The list starts empty, so no record finds a pair to land in and each is added in file
        // order.
        std::vector<JointDesc> joints;
        // The name already there tells two cases apart: versions 0 and 1 carry no combo list and
        // must leave it alone, while version 2 replaces it.
        std::vector<WString> names = {u"kept"};
        int32_t read = -1;
        ASSERT_EQ(Read(Encode(written, combos, version), &joints, &names, &read), CharacterFileRead::kOk);
        EXPECT_EQ(read, version);
        ASSERT_EQ(joints.size(), 2u);
        for (size_t i = 0; i < 2; ++i) {
            JointDesc expected = written[i];
            if (version == 0) expected.limit1 = expected.limit2 = 0;  // no limit flags: stops off
            EXPECT_TRUE(SameSettings(joints[i], expected)) << i;
        }
        EXPECT_EQ(names, version >= 2 ? combos : std::vector<WString>{u"kept"}) << "combos from version 2 on";
        // What the game writes is version 2 again, byte for byte the same when read back.
        if (version == 2) EXPECT_EQ(Encode(joints, names, 2), Encode(written, combos, 2));
    }
}

TEST(CharacterFileTest, RecordsLandInTheirPairWhateverTheCaseAndUnknownPairsAreKept) {
    // The skeleton's defaults, then a file naming one pair twice (in two cases) and a pair it lacks.
    std::vector<JointDesc> joints(2);
    // The two pairs stand in for those a skeleton would supply; everything but their names stays
    // at the defaults.
    joints[0].parent = u"Hips";
    joints[0].child = u"Spine";
    joints[1].parent = u"Spine";
    joints[1].child = u"Head";
    // The first and third records name the same pair as joints[0] in other cases, with different
    // masses, so the result tells which one was applied last.
    const std::vector<JointDesc> file = {Joint(u"hips", u"SPINE", 11.0f, 1.0f, 2.0f),
                                         Joint(u"Tail", u"Tip", 3.0f, 0.0f, 0.0f),
                                         Joint(u"HIPS", u"spine", 22.0f, 3.0f, 4.0f)};
    std::vector<WString> names;
    ASSERT_EQ(Read(Encode(file, {}, 2), &joints, &names), CharacterFileRead::kOk);
    // Two pairs from the skeleton and one added for Tail; the repeated record makes no fourth.
    ASSERT_EQ(joints.size(), 3u);
    EXPECT_EQ(joints[0].parent, u"Hips") << "the skeleton's names stay";
    EXPECT_EQ(joints[0].mass, 22.0f) << "the later record wins";
    EXPECT_EQ(joints[0].minAngle1, 3.0f);
    EXPECT_EQ(joints[1].mass, 10.0f) << "a pair the file does not name keeps its defaults";
    EXPECT_EQ(joints[2].parent, u"Tail");
    // A depth comes from the skeleton, which has no such pair, so it stays 0.
    EXPECT_EQ(joints[2].depth, 0);
    // Written back, the unknown pair goes with the others.
    std::vector<JointDesc> again;
    // This time the list read into is empty, so all three records are added in the order they were
    // written and index 2 is Tail again.
    ASSERT_EQ(Read(Encode(joints, names, 2), &again, &names), CharacterFileRead::kOk);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_TRUE(SameSettings(again[2], joints[2]));
}

TEST(CharacterFileTest, ShortForeignAndDamagedFilesAreRefusedAndChangeNothing) {
    const std::vector<uint8_t> good =
        Encode({Joint(u"Hips", u"Spine", 15.0f, -20.0f, 40.0f)}, {u"Characters\\A\\Punch.xml"}, 2);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        CharacterFileRead expected;
    };
    std::vector<Case> cases;
    // Nine bytes are too few to tell what the file is. From ten on, as the cuts below show, a
    // short file counts as damaged instead.
    cases.push_back({"nine bytes", std::vector<uint8_t>(good.begin(), good.begin() + 9), CharacterFileRead::kNotValid});
    std::vector<uint8_t> magic = good;
    magic[2] = 'X';
    cases.push_back({"another magic", magic, CharacterFileRead::kNotValid});
    std::vector<uint8_t> car = good;
    // The kind starts at byte 7, after three bytes of magic and a four-byte number; the magic is
    // intact, so the answer is the wrong kind and not an invalid file.
    car[7] = 32;
    cases.push_back({"a car description", car, CharacterFileRead::kWrongKind});
    std::vector<uint8_t> count = good;
    // Byte 18 is the highest byte of the joint count, so 1 becomes 0x7F000001, over two thousand
    // million joints.
    count[18] = 0x7F;
    cases.push_back({"a joint count past the end", count, CharacterFileRead::kDamaged});
    std::vector<uint8_t> name = good;
    // The first name now claims 255 characters, more than the file has bytes left.
    name[19] = 0xFF;  // the first name's count
    cases.push_back({"a name past the end", name, CharacterFileRead::kDamaged});
    // Every cut of the file after its header.
    for (size_t cut = 10; cut < good.size(); ++cut)
        cases.push_back({"a cut file", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)),
                         CharacterFileRead::kDamaged});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(c.bytes.size()) + " bytes");
        // The pair matches the one in the file, so a joint applied too early would change its mass
        // from the default 10 to 15.
        std::vector<JointDesc> joints(1);
        joints[0].parent = u"Hips";
        joints[0].child = u"Spine";
        std::vector<WString> names = {u"kept"};
        EXPECT_EQ(Read(c.bytes, &joints, &names), c.expected);
        // Cuts within the combo list come after a complete joint record. The reader therefore has
        // to get through the whole file before it touches the caller's lists.
        ASSERT_EQ(joints.size(), 1u);
        EXPECT_EQ(joints[0].mass, 10.0f);
        EXPECT_EQ(names, std::vector<WString>{u"kept"});
    }
}

TEST(CharacterFileTest, EightBitNamesWidenByteForByteAndWiderNamesAreNotWritten) {
    // "Épaule": the byte 0xC9 is the character U+00C9, not a negative number.
    ByteWriter w;
    w.Magic();
    w.Int(0);
    w.Int(kCharacterFileKind);
    // From here on: version 2, no joints, one combo, and a name of six characters.
    w.Int(2);
    w.Int(0);
    w.Int(1);
    w.Int(6);
    // Widened as a signed char, 0xC9 would become U+FFC9 instead of U+00C9.
    for (int b : {0xC9, 0x70, 0x61, 0x75, 0x6C, 0x65})  // "\xC9paule"
        w.Byte(static_cast<uint8_t>(b));
    std::vector<JointDesc> joints;
    std::vector<WString> names;
    ASSERT_EQ(Read(w.Take(), &joints, &names), CharacterFileRead::kOk);
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0], u"\u00C9paule");
    // Combo names come last in the file, so its last byte is the last letter of the name, again
    // one byte wide.
    EXPECT_EQ(Encode({}, names, 2).back(), 'e');

    std::vector<uint8_t> bytes;
    WString reason;
    // U+0416 does not fit into one byte. The whole encoding fails, with no substitute character
    // and no partial output.
    EXPECT_FALSE(EncodeCharacterFile({}, {u"\u0416"}, 2, &bytes, &reason));
    EXPECT_NE(ToUtf8(reason).find("cannot carry"), std::string::npos);
    EXPECT_TRUE(bytes.empty());
}

// ---- the demo fighter ----------------------------------------------------------------------------

TEST(CharacterDataTest, TheFighterHasItsBonesJointsCombosCamerasAndWeapon) {
    const CharacterData* d = Fighter();
    ASSERT_NE(d, nullptr);
    EXPECT_TRUE(d->IsUsable());
    EXPECT_EQ(d->name, u"Fighter");
    EXPECT_EQ(d->folder, u"Characters\\Fighter");
    EXPECT_EQ(d->nameHash, CharacterNameHash(u"Fighter"));
    // The empty name has the fixed hash 0.
    EXPECT_EQ(CharacterNameHash(u""), 0);
    EXPECT_EQ(d->fileVersion, 2);
    // The bone tree from Hips (the root-motion bone), depth first.
    const std::vector<WString> bones = {u"Hips",          u"Spine",        u"Head",      u"LeftUpperArm",
                                        u"LeftForearm",   u"LeftHand",     u"RightUpperArm", u"RightForearm",
                                        u"RightHand",     u"LeftThigh",    u"LeftShin",  u"LeftFoot",
                                        u"RightThigh",    u"RightShin",    u"RightFoot"};
    EXPECT_EQ(d->boneNames, bones);
    // Each bone except the root Hips is the child of exactly one joint, so 15 bones make 14
    // joints.
    ASSERT_EQ(d->joints.size(), bones.size() - 1);
    // Pairs are found whatever the case of their names, unlike descriptions in the list.
    const JointDesc* knee = FindJoint(d->joints, u"leftthigh", u"LEFTSHIN");
    ASSERT_NE(knee, nullptr);
    // LeftThigh hangs directly from Hips, which has depth 0, so the knee below it gets 1.
    EXPECT_EQ(knee->depth, 1) << "the parent's depth, from the skeleton";
    EXPECT_EQ(knee->mass, 10.0f);
    EXPECT_EQ(knee->limit1, 1);
    EXPECT_EQ(knee->maxAngle1, 140.0f);

    // Two root combos; the punches name each other and load once each.
    ASSERT_EQ(d->rootCombos.size(), 2u);
    // One more combo than there are roots: the second punch is reached only as a follow-up of the
    // first.
    EXPECT_EQ(d->combos.size(), 3u);
    const CharacterCombo* punch = d->rootCombos[0];
    const CharacterCombo* kick = d->rootCombos[1];
    EXPECT_EQ(punch->key, AK_HIPUNCH);
    EXPECT_EQ(punch->modifier, 0);
    ASSERT_EQ(punch->followUps.size(), 1u);
    ASSERT_EQ(punch->followUps[0]->followUps.size(), 1u);
    // Follow-ups are plain pointers and may lead back to where they began, so code that walks them
    // must not count on reaching an end.
    EXPECT_EQ(punch->followUps[0]->followUps[0], punch) << "a cycle";
    EXPECT_EQ(kick->key, AK_HIKICK);
    EXPECT_EQ(kick->modifier, AK_RUN);
    EXPECT_EQ(punch->damage, 40.0f);
    EXPECT_EQ(punch->ragdollTime, 1.5f);
    // These are positions in boneNames: 8 is RightHand and 7 RightForearm.
    EXPECT_EQ(punch->damageBones, (std::vector<int32_t>{8, 7}));
    EXPECT_GT(punch->BeginLength(), 0.0f);
    EXPECT_GT(punch->EndLength(), 0.0f);
    EXPECT_EQ(punch->beginSound, u"Characters\\Fighter\\Swing.WAV");
    EXPECT_EQ(kick->endSound, u"Characters\\Fighter\\Land.WAV");

    // The cameras: records 0..3 from the files with their index as mode, the rest as made.
    for (int32_t i = 0; i < kCamModeSetSize; ++i)
        EXPECT_EQ(d->cameras[static_cast<size_t>(i)].mode, i);
    EXPECT_NE(d->cameras[0].offset.z, d->cameras[1].offset.z) << "a near and a far view";
    // Each animation slot must hold something that can be played; a missing entry or one of zero
    // length fails here by its number.
    for (int32_t a = 0; a < kCharacterAnimationCount; ++a) {
        ASSERT_NE(d->GetAnimation(static_cast<CharacterAnimation>(a)), nullptr);
        EXPECT_GT(d->GetAnimation(static_cast<CharacterAnimation>(a))->GetDuration(false), 0.0f) << a;
    }
    // The attachment point Gun carries the chain gun on the right hand.
    ASSERT_EQ(d->mounts.size(), 1u);
    EXPECT_EQ(d->mounts[0].point.name, u"Gun");
    EXPECT_EQ(d->mounts[0].bone, u"RightHand");
    EXPECT_EQ(d->mounts[0].meshFile, u"Models\\Chaingun.ZRM");
    EXPECT_FALSE(d->mounts[0].fileParts.empty());
    EXPECT_GT(d->bodyBounds.halfExtents.y, 5.0f);
}

TEST(CharacterDataTest, TheFighterIsWrittenBackByteForByteAndItsCamerasReadBackTheSame) {
    const CharacterData* fighter = Fighter();
    ASSERT_NE(fighter, nullptr);
    // Saving goes to a folder of its own, so the run data it is compared with stays untouched.
    TempDir out;
    ASSERT_TRUE(fighter->Save(out.Path()));
    EXPECT_EQ(ReadBytes(out.File("Characters/Fighter.ZRC")), ReadBytes(RunDataPath() + "/Characters/Fighter.ZRC"));
    // No temporary file stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(out.File("Characters")))
        EXPECT_EQ(entry.path().filename().string(), "Fighter.ZRC");

    // Fighter() gives a const pointer and SaveCameras is not a const method, hence the cast.
    auto* d = const_cast<CharacterData*>(fighter);
    ASSERT_TRUE(d->SaveCameras(out.Path()));
    // Only the first kCamModeSetFiles camera records have files, and these are numbered from 1:
    // record 0 is 1.CAM.
    for (int32_t i = 0; i < kCamModeSetFiles; ++i) {
        SCOPED_TRACE(i);
        const std::string file = "Characters/Fighter/" + std::to_string(i + 1) + ".CAM";
        EXPECT_EQ(ReadBytes(out.File(file)), ReadBytes(RunDataPath() + "/" + file));
    }
}

TEST(CharacterDataTest, ASaveThatCannotBeWrittenIsReportedAndLeavesNothing) {
    CharacterData d;
    d.name = u"Wide";
    // The child's name cannot be encoded, so the save fails over its content while the folder
    // itself could be written.
    d.joints.push_back(Joint(u"Hips", u"\u0416", 1.0f, 0.0f, 0.0f));
    TempDir out;
    LogCapture log;
    EXPECT_FALSE(d.Save(out.Path()));
    EXPECT_TRUE(log.Contains("cannot carry")) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(ReadBytes(out.File("Characters/Wide.ZRC")).empty());

    // A folder that cannot be made: the file is a plain file already.
    d.joints.clear();
    // With the joints gone the content can be encoded. What fails now is the folder, as Characters
    // cannot be made beneath a plain file.
    out.Write("Blocked", "x");
    EXPECT_FALSE(d.Save(out.File("Blocked")));
    EXPECT_TRUE(log.Contains("could not be written")) << ::testing::PrintToString(log.Lines());
}

// ---- the list ------------------------------------------------------------------------------------

TEST(CharacterDataListTest, LookupsAndRandomPicksNeverReturnABrokenDescription) {
    // Checked first because a null here would make the comparisons with Fighter() below pass for
    // lookups that find nothing.
    ASSERT_NE(Fighter(), nullptr);
    // Every file is listed for the editor; only the fighter is usable.
    EXPECT_EQ(CharacterDataList::Count(), 5);
    int32_t usable = 0;
    for (int32_t i = 0; i < CharacterDataList::Count(); ++i)
        usable += CharacterDataList::Get(i)->IsUsable() ? 1 : 0;
    // With exactly one usable description a random pick has only one right answer, so the checks
    // below can name it.
    EXPECT_EQ(usable, 1);
    for (const char* broken : kBrokenDescriptions) {
        SCOPED_TRACE(broken);
        const WString name = FromUtf8(broken);
        bool listed = false;
        for (int32_t i = 0; i < CharacterDataList::Count(); ++i)
            if (CharacterDataList::Get(i)->name == name) {
                listed = true;
                EXPECT_FALSE(CharacterDataList::Get(i)->IsUsable());
            }
        EXPECT_TRUE(listed);
        // Without random a broken description is treated like an unknown name, although Get still
        // lists it.
        EXPECT_EQ(CharacterDataList::Find(name, false), nullptr);
        EXPECT_EQ(CharacterDataList::Find(name, true), Fighter()) << "a random pick is a usable one";
    }
    // An empty or unknown name: a random usable description, none without random.
    for (const char16_t* name : {u"", u"Nobody"}) {
        // Repeated because the pick is random; a single call might miss a broken description by
        // luck.
        for (int32_t i = 0; i < 20; ++i)
            EXPECT_EQ(CharacterDataList::Find(name, true), Fighter());
        EXPECT_EQ(CharacterDataList::Find(name, false), nullptr);
    }
    EXPECT_EQ(CharacterDataList::Find(u"fighter", false), nullptr) << "the hash is of the name as written";
    EXPECT_EQ(CharacterDataList::FindByHash(CharacterNameHash(u"Fighter"), false), Fighter());
    // An index outside the list on either side gives null, so callers need no range check of their
    // own.
    EXPECT_EQ(CharacterDataList::Get(-1), nullptr);
    EXPECT_EQ(CharacterDataList::Get(CharacterDataList::Count()), nullptr);
}

// ---- combo files ---------------------------------------------------------------------------------

// A description of the fighter's bones whose combo files are written into a mounted folder.
class ComboFilesTest : public ::testing::Test {
protected:
    ComboFilesTest() {
        EXPECT_TRUE(MountCharacterData());
        d.fileName = u"Test.ZRC";
        // Combo files name bones, and the loaded combos hold indices into this list: Hips is 0,
        // RightHand 1 and LeftFoot 2.
        d.boneNames = {u"Hips", u"RightHand", u"LeftFoot"};
    }
    // Writes a combo file into the mounted test folder, under a folder of the test's own; answers
    // the name the game opens it by.
    WString Put(const std::string& name, const std::string& text) {
        // The running test's name is part of the folder, so files with the same name from
        // different tests do not overwrite each other.
        const std::string folder =
            std::string("Combos") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        const std::string path = CharacterTestFolder() + "/" + folder + "/" + name;
        std::error_code ignored;
        std::filesystem::create_directories(CharacterTestFolder() + "/" + folder, ignored);
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before the name is returned. Opening it also empties an existing file, which lets a
        // second Put replace the first.
        std::ofstream(path, std::ios::binary) << text;
        return FromUtf8(folder + "\\" + name);
    }
    // A file that yields no root combo gives null. Loading again into the same description adds to
    // what it already holds.
    CharacterCombo* Load(const WString& file) {
        std::vector<CharacterCombo*> roots;
        d.LoadCombo(file, &roots);
        return roots.empty() ? nullptr : roots[0];
    }

    CharacterData d;
    LogCapture log;
};

TEST_F(ComboFilesTest, EveryAttributeOfEveryElementAppliesAndFollowUpsMayFormCycles) {
    // The two files name each other, so the name of B has to exist before the text of A can be put
    // together; its content follows below.
    const WString b = Put("B.xml", "");  // named before it is written
    // Attributes count whatever element they stand on and whatever their case. The names ignored
    // and Tail check that an unknown attribute and an unknown bone do not stop the rest.
    const WString a = Put("A.xml", "<Combo Key=\"ak_lokick\" KeyModifier=\"AK_WALK\" Begin=\"Characters\\Fighter\\Punch1.ZRA\">"
                                   "<x KeyModifier=\"AK_JUMP\" damage=\"12.5\" FORCE=\"3\" RagdollTime=\"0.5\"/>"
                                   "<x DamageBone=\"righthand\"/><x DamageBone=\"Tail\"/><x DamageBone=\"Hips\"/>"
                                   "<x End=\"Characters\\Fighter\\Punch1End.ZRA\" HitSound=\"Characters\\Fighter\\Hit.WAV\"/>"
                                   "<x Combo=\"" + ToUtf8(b) + "\" Other=\"ignored\"/></Combo>");
    // B leads back to A, to itself and to a file that does not exist; loading must neither loop
    // nor give up at the last one.
    Put("B.xml", "<c Key=\"AK_HIKICK\" Begin=\"Characters\\Fighter\\Kick.ZRA\"><n Combo=\"" + ToUtf8(a) +
                     "\"/><n Combo=\"" + ToUtf8(b) + "\"/><n Combo=\"Characters\\Nowhere.xml\"/></c>");
    CharacterCombo* combo = Load(a);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->key, AK_LOKICK);
    // Modifiers from several elements are combined bit by bit: 32 for AK_WALK and 128 for AK_JUMP
    // make 160, where a later one might have replaced the first.
    EXPECT_EQ(combo->modifier, AK_WALK | AK_JUMP);
    EXPECT_EQ(combo->damage, 12.5f);
    EXPECT_EQ(combo->force, 3.0f);
    EXPECT_EQ(combo->ragdollTime, 0.5f);
    // righthand is found as index 1 despite its case, Tail is dropped and Hips is 0; the order is
    // that of the file.
    EXPECT_EQ(combo->damageBones, (std::vector<int32_t>{1, 0})) << "an unknown bone is left out";
    EXPECT_EQ(combo->beginTracks.size(), 1u);
    EXPECT_EQ(combo->endTracks.size(), 1u);
    EXPECT_EQ(combo->beginTracks[0].baseWeight, 1.0f);
    EXPECT_TRUE(combo->beginTracks[0].exclusive);
    EXPECT_EQ(combo->hitSound, u"Characters\\Fighter\\Hit.WAV");
    ASSERT_EQ(combo->followUps.size(), 1u);
    CharacterCombo* next = combo->followUps[0];
    EXPECT_EQ(next->followUps, (std::vector<CharacterCombo*>{combo, next})) << "a missing file is skipped";
    EXPECT_EQ(d.combos.size(), 2u) << "each file loads once";
    EXPECT_EQ(d.FindCombo(b), next);
    // A key value as a modifier can never be met.
    EXPECT_TRUE(combo->Matches(AK_LOKICK, AK_WALK | AK_JUMP));
    // All the modifier's bits have to be present: AK_WALK alone lacks the 128 of AK_JUMP.
    EXPECT_FALSE(combo->Matches(AK_LOKICK, AK_WALK));
    CharacterCombo keyed;
    keyed.key = AK_HIPUNCH;
    // AK_HIPUNCH has the value 1, while the states tried here are 0, 32, 64 and 128, so the bit it
    // asks for is never set.
    keyed.modifier = ActionKeyFromName(u"AK_HIPUNCH");
    for (int32_t state : {0, AK_WALK, AK_RUN, AK_JUMP})
        EXPECT_FALSE(keyed.Matches(AK_HIPUNCH, state));
}

TEST(ActionKeyTest, NamesAreReadWithoutRegardToCase) {
    // Keys count up from 1, whereas modifiers are single bits that can be combined. Names that are
    // not known give 0, and so does a digit: the text 1 is not read as a number.
    const struct {
        const char16_t* name;
        int32_t value;
    } cases[] = {{u"AK_HIPUNCH", 1}, {u"ak_lopunch", 2}, {u"Ak_HiKick", 3}, {u"AK_LOKICK", 4}, {u"AK_WALK", 32},
                 {u"AK_RUN", 64},    {u"ak_jump", 128},  {u"AK_KICK", 0},    {u"", 0},          {u"1", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(ActionKeyFromName(c.name), c.value) << ToUtf8(c.name);
}

TEST_F(ComboFilesTest, NamesOutsideTheDataAndNumbersThatAreNotFiniteAreLeftOutWithALogLine) {
    // The first element tries parent folders, an absolute path, a drive letter and an empty name.
    // Its numbers exceed the largest float, about 3.4e38, and 1e300 does so although a double can
    // hold it. The second element is a valid one.
    const WString a = Put("Unsafe.xml",
                          "<r><c Key=\"AK_HIPUNCH\" Begin=\"..\\..\\etc\\x.ZRA\" End=\"/etc/x.ZRA\""
                          " BeginSound=\"C:\\x.WAV\" HitSound=\"\" Combo=\"..\\Unsafe.xml\""
                          " Damage=\"1e40\" Force=\"-1e39\" RagdollTime=\"1e300\"/>"
                          "<c Begin=\"Characters\\Fighter\\Punch1.ZRA\"/></r>");
    CharacterCombo* combo = Load(a);
    ASSERT_NE(combo, nullptr);
    // A refused attribute is passed over by itself; the later element still supplies its Begin.
    EXPECT_EQ(combo->beginTracks.size(), 1u) << "only the safe Begin";
    EXPECT_TRUE(combo->endTracks.empty());
    EXPECT_TRUE(combo->beginSound.empty());
    EXPECT_TRUE(combo->followUps.empty());
    // A refused number leaves the field at its default of 0 instead of infinity.
    EXPECT_EQ(combo->damage, 0.0f);
    EXPECT_EQ(combo->force, 0.0f);
    EXPECT_EQ(combo->ragdollTime, 0.0f);
    EXPECT_TRUE(log.Contains("is not a file inside the data folder")) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains("is not a finite number")) << ::testing::PrintToString(log.Lines());
}

TEST_F(ComboFilesTest, DeepChainsStopAtTheLimitBrokenFilesKeepWhatCameFirstAndMovesNeedABegin) {
    // A chain of files each naming the next: the loads stop at the depth limit.
    std::vector<WString> chain;
    // Four files more than the limit. They are created empty first, because each one's text needs
    // the name of the next.
    for (int32_t i = 0; i < kMaxComboDepth + 4; ++i)
        chain.push_back(Put("Chain" + std::to_string(i) + ".xml", ""));
    for (size_t i = 0; i < chain.size(); ++i)
        Put("Chain" + std::to_string(i) + ".xml",
            "<c Key=\"AK_HIPUNCH\" Begin=\"Characters\\Fighter\\Punch1.ZRA\"" +
                (i + 1 < chain.size() ? " Combo=\"" + ToUtf8(chain[i + 1]) + "\"" : std::string()) + "/>");
    ASSERT_NE(Load(chain[0]), nullptr);
    // Exactly the permitted number of files is loaded; the chain is cut there and the combos
    // before it are kept.
    EXPECT_EQ(d.combos.size(), static_cast<size_t>(kMaxComboDepth));
    EXPECT_TRUE(log.Contains("nested more than")) << ::testing::PrintToString(log.Lines());

    // An XML error: what came before it stays.
    const WString broken = Put("Broken.xml", "<c Key=\"AK_HIKICK\" Damage=\"7\"/><c Force=\"2\" <<<");
    CharacterCombo* combo = Load(broken);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->key, AK_HIKICK);
    EXPECT_EQ(combo->damage, 7.0f);
    EXPECT_TRUE(log.Contains("contains errors")) << ::testing::PrintToString(log.Lines());
    // The combo stays in the description and can be inspected, but without a Begin animation it
    // can never be started, and its begin length is 0.
    EXPECT_FALSE(combo->CanStart());
    EXPECT_TRUE(log.Contains("has no Begin animation")) << ::testing::PrintToString(log.Lines());
    EXPECT_EQ(combo->BeginLength(), 0.0f);
}

}  // namespace
}  // namespace zr::test
