// The rendering world's data without a device: the sky's settings files, the vis file and its
// nodes, the deco route network, tram linking and the checks a model part passes before it is drawn.
#include <gtest/gtest.h>

#include <cstring>

#include "core/base/stream.h"
#include "tests/support/test_support.h"
#include "world/lights/sky.h"
#include "world/lights/sky_files.h"
#include "world/objects/render_lookup.h"
#include "world/render/deco_objects.h"
#include "world/render/render_sections.h"
#include "world/render/render_world_loader.h"
#include "world/visibility/racing_scene.h"
#include "world/visibility/vis_node.h"

namespace zr::test {
namespace {

// Seven bytes come out: the three of the magic, then the version as four bytes. The tests below
// patch files by offset and rely on this: byte 3 is the low byte of the version and byte 7 the
// first after the header.
std::vector<uint8_t> Zr2(int32_t version) {
    VisWriter w;
    w.bytes = {'Z', 'R', '2'};
    w.Int(version);
    return w.bytes;
}

// ---- sky files ---------------------------------------------------------------------------------------

SkyLighting SampleLighting() {
    SkyLighting l;
    l.fogNear = 10.0f;
    l.fogFar = 900.0f;
    const float fog[4] = {0.5f, 0.6f, 0.7f, 1.0f};
    std::memcpy(l.fogColour, fog, sizeof fog);
    l.fogIntensity = 0.75f;
    const float water[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::memcpy(l.waterColour, water, sizeof water);
    l.waterStart = 3.0f;
    l.waterIntensity = 0.5f;
    l.waterAlpha = 0.25f;
    return l;
}

TEST(SkyFilesTest, EachLightingVersionKeepsWhatItStores) {
    // The exact comparisons below hold because the floats are stored and read back as they are,
    // with no arithmetic between. The default-built `fresh` stands for what a field holds when the
    // file has no value for it.
    const SkyLighting written = SampleLighting();
    const SkyLighting fresh;
    // The flags say which fields the version stores. Version 1 ends with six floats (far, four of
    // fog colour, intensity), 24 bytes, for 7 + 204 + 24 = 235 in all. Versions 5 and 6 add near
    // and the seven water floats: 14 floats, 56 bytes.
    struct Case {
        int32_t version;
        size_t size;
        bool near, water, alpha;
    };
    // "ZR2", the version, three skipped records below 6, then the fog and water values.
    for (const Case& c : {Case{1, 7 + 3 * 68 + 24, false, false, false}, Case{5, 7 + 3 * 68 + 56, true, true, true},
                          Case{6, 7 + 56, true, true, true}}) {
        SCOPED_TRACE(c.version);
        const std::vector<uint8_t> bytes = EncodeLightingFile(written, c.version);
        EXPECT_EQ(bytes.size(), c.size);
        MemoryStream s(u"Skies\\Demo\\Lighting.QNS", bytes);
        SkyLighting read;
        ASSERT_TRUE(ReadLightingFile(s, &read));
        EXPECT_EQ(read.fogFar, written.fogFar);
        EXPECT_EQ(read.fogColour[2], written.fogColour[2]);
        EXPECT_EQ(read.fogIntensity, written.fogIntensity);
        // A file without a near distance gives 0, whatever the default of the struct is, while the
        // missing water values below fall back to that default.
        EXPECT_EQ(read.fogNear, c.near ? written.fogNear : 0.0f);
        EXPECT_EQ(read.waterColour[1], c.water ? written.waterColour[1] : fresh.waterColour[1]);
        EXPECT_EQ(read.waterStart, c.water ? written.waterStart : fresh.waterStart);
        EXPECT_EQ(read.waterAlpha, c.alpha ? written.waterAlpha : fresh.waterAlpha);
    }
}

TEST(SkyFilesTest, DamagedOrForeignFilesChangeNothingAndNameTheFile) {
    const SkyLighting before;
    std::vector<uint8_t> cut = EncodeLightingFile(SampleLighting(), 6);
    // Two bytes less leaves the last float half there, while the values before it can still be
    // read in full.
    cut.resize(cut.size() - 2);
    std::vector<uint8_t> newer = EncodeLightingFile(SampleLighting(), 6);
    // Byte 3 follows the magic, so this turns version 6 into 7 and leaves the rest of the file
    // well formed.
    newer[3] = 7;
    const std::vector<uint8_t> foreign = {'X', 'Y', 'Z', 6, 0, 0, 0, 0, 0, 0, 0, 0};
    for (const auto& bytes : {cut, newer, foreign}) {
        LogCapture log;
        MemoryStream s(u"Skies\\Bad\\Lighting.QNS", bytes);
        SkyLighting read;
        EXPECT_FALSE(ReadLightingFile(s, &read));
        // In the cut file the far distance comes before the damage. Finding the default here shows
        // that a failed read hands over nothing, not even the values it had already got.
        EXPECT_EQ(read.fogFar, before.fogFar);
        EXPECT_EQ(read.fogIntensity, before.fogIntensity);
        EXPECT_TRUE(log.Contains("Skies\\Bad\\Lighting.QNS")) << ::testing::PrintToString(log.Lines());
    }
    // The whole file is read first, so that the failure further down can come from nothing but the
    // one byte taken off its end.
    std::vector<uint8_t> flare = EncodeFlareFile(Vector3(0.0f, 0.5f, -1.0f));
    MemoryStream ok(u"Flare.QNS", flare);
    Vector3 d;
    ASSERT_TRUE(ReadFlareFile(ok, &d));
    EXPECT_EQ(d.y, 0.5f);
    flare.pop_back();
    LogCapture log;
    MemoryStream bad(u"Skies\\Bad\\Flare.QNS", flare);
    // None of these equals the value in the file (0, 0.5, -1), so a partial write to the result
    // would show: x would have become 0.
    Vector3 kept(1.0f, 2.0f, 3.0f);
    EXPECT_FALSE(ReadFlareFile(bad, &kept));
    EXPECT_EQ(kept.x, 1.0f);
    EXPECT_TRUE(log.Contains("Skies\\Bad\\Flare.QNS"));
}

TEST(SkyTest, TheModelReachesFourFifthsOfTheFarDistance) {
    // The scale is linear in the far distance, 0.8 * distance / kSkyModelReach: one reach gives
    // 0.8, two give 1.6, and zero gives 0 without a special result.
    EXPECT_FLOAT_EQ(zrSky::ModelScale(kSkyModelReach), 0.8f);
    EXPECT_FLOAT_EQ(zrSky::ModelScale(kSkyModelReach * 2.0f), 1.6f);
    EXPECT_FLOAT_EQ(zrSky::ModelScale(0.0f), 0.0f);
}

// ---- lookup textures ---------------------------------------------------------------------------------

TEST(RenderLookupTest, CubeFacesPointAtTheirTexelsAndTheAlphaBiasFitsTheTarget) {
    const int32_t edge = 4;
    // One face is edge * edge texels of four floats: 4 * 4 * 4 = 64.
    std::vector<float> texels(edge * edge * 4);
    // The centre texels of each face point (nearly) along the face's axis; unsigned values are
    // shifted into 0 to 1.
    const float axes[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        FillNormalizationCubeFace(face, edge, false, texels.data());
        for (int32_t t = 0; t < edge * edge; ++t) {
            const float* v = &texels[static_cast<size_t>(t) * 4];
            EXPECT_NEAR(v[0] * v[0] + v[1] * v[1] + v[2] * v[2], 1.0f, 1e-5f);
            // The limit has to hold at the corners of a face too. A direction straight at a cube
            // corner still has 1 / sqrt(3) = 0.577 along the axis, so 0.5 fits all texels and yet
            // fails a face that is swapped or mirrored.
            EXPECT_GT(v[0] * axes[face][0] + v[1] * axes[face][1] + v[2] * axes[face][2], 0.5f);
            EXPECT_EQ(v[3], 0.0f);
        }
        // A second buffer keeps the signed values for comparison. Unsigned storage maps -1 to 0, 0
        // to 0.5 and 1 to 1; the loop checks this on the y component of each texel.
        std::vector<float> shifted(texels.size());
        FillNormalizationCubeFace(face, edge, true, shifted.data());
        for (size_t i = 0; i < texels.size(); i += 4)
            EXPECT_NEAR(shifted[i + 1], texels[i + 1] * 0.5f + 0.5f, 1e-6f);
    }
    // +X: the first texel is up and towards +z (u and v run along -z and -y).
    FillNormalizationCubeFace(0, edge, false, texels.data());
    EXPECT_GT(texels[1], 0.0f);
    EXPECT_GT(texels[2], 0.0f);

    // The matrix takes clip space to texture space, with the translation in the last row. x from
    // -1 to 1 becomes 0 to 1, y is flipped because texture rows run downwards, and half a texel is
    // added: x = -1 gives -0.5 + 0.5 + 0.5 / 1024, the centre of the first texel.
    const Matrix4 b = AlphaBiasMatrix(1024, 768);
    const float want[4][4] = {{0.5f, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 1, 0}, {0.5f / 1024 + 0.5f, 0.5f / 768 + 0.5f, 0, 1}};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(b.m[r][c], want[r][c]) << r << "," << c;
}

// ---- vis files ---------------------------------------------------------------------------------------

// A vis file of an older version with two nodes: node 0 sees node 1 and names the stored slots.
std::vector<uint8_t> OldVisFile(int32_t version, const std::vector<int32_t>& nodeSlots, int32_t progress = 5) {
    VisWriter w;
    // This assignment replaces the writer's bytes, so it has to come before anything else is
    // written.
    w.bytes = Zr2(version);
    w.Byte(1);
    w.Int(0);
    w.Int(2);
    // Fields that came with a later version are left out for older ones: the progress below 8, the
    // radius below 9 and the last value of a node below 10. The reader finds its place by order
    // alone, so one field too many would shift everything after it.
    if (version > 7) w.Int(progress);
    // The base id. The tests that load this file pass 1000 as well, so the ids are not shifted.
    w.Int(1000);
    w.Int(2);
    for (int32_t n = 0; n < 2; ++n) {
        for (float f : {10.0f * n, 0.0f, 0.0f})
            w.Float(f);
        w.Byte(1);
        if (version >= 9) w.Float(25.0f);
        w.Int(1);  // one entry
        w.Int(0);  // RefID 0
        w.Int(0);  // no objects (no registry here)
        // Node 1 names no slots, which keeps the slots under test in a single place.
        const std::vector<int32_t> slots = n == 0 ? nodeSlots : std::vector<int32_t>{};
        w.Int(static_cast<int32_t>(slots.size()));
        for (int32_t s : slots)
            w.Int(s);
        w.Int(0);  // no traffic nodes
        if (version >= 10) w.Int(0);
    }
    return w.bytes;
}

TEST(VisFileTest, VersionsSevenAndEightReadAndBadSlotsGiveNone) {
    for (int32_t version : {7, 8}) {
        SCOPED_TRACE(version);
        VisNodeList list;
        // Different from the 5 in the file, so the check below can tell a value that was read from
        // one that was kept.
        list.compileProgress = 9;
        // Of two nodes, slot 1 is valid, -1 lies before the list and 7 past its end.
        MemoryStream s(u"Maps\\World.ZRV", OldVisFile(version, {1, -1, 7}));
        ASSERT_TRUE(list.Load(s, VisReadContext{}, 1000));
        ASSERT_EQ(list.nodes.size(), 2u);
        EXPECT_EQ(list.nodes[1]->position.x, 10.0f);
        // Neither version stores a radius, and -1 stands for one that is not there.
        EXPECT_EQ(list.nodes[0]->radius, -1.0f);
        // Version 7 stores no progress: the list keeps its own.
        EXPECT_EQ(list.compileProgress, version > 7 ? 5 : 9);
        const VisRefData& e = list.nodes[0]->FindEntry(0);
        // Bad slots still take up a place as null, so the list stays three long and the good slot
        // keeps its index. Code that walks it has to expect null.
        ASSERT_EQ(e.nodes.size(), 3u);
        EXPECT_EQ(e.nodes[0], list.nodes[1].get());
        // A negative index gives none just as one past the end.
        EXPECT_EQ(e.nodes[1], nullptr);
        EXPECT_EQ(e.nodes[2], nullptr);
        // This is the second number after the switch byte, the 2 that OldVisFile writes.
        EXPECT_EQ(list.generationEnd, 2);
    }
}

TEST(VisFileTest, SavedBytesReadBackToTheSameBytes) {
    VisNodeList list;
    MemoryStream s(u"Maps\\World.ZRV", OldVisFile(9, {1}));
    ASSERT_TRUE(list.Load(s, VisReadContext{}, 1000));
    EXPECT_EQ(list.nodes[0]->radius, 25.0f);
    // The saved bytes are compared with a second save and not with the version 9 input, so the
    // test holds even if saving writes another version than it read.
    const std::vector<uint8_t> saved = list.SaveBytes();
    VisNodeList again;
    MemoryStream s2(u"Maps\\Copy.ZRV", saved);
    ASSERT_TRUE(again.Load(s2, VisReadContext{}, 1000));
    EXPECT_EQ(again.SaveBytes(), saved);
    // The link must lead to a node of the second list. A pointer into the first would dangle once
    // that list is gone.
    EXPECT_EQ(again.nodes[0]->FindEntry(0).nodes.at(0), again.nodes[1].get());
}

TEST(VisFileTest, NewerDamagedAndForeignFilesKeepTheListAndAreLogged) {
    std::vector<uint8_t> cut = OldVisFile(10, {1});
    // The last value of the file is a four-byte integer, and one byte of it remains.
    cut.resize(cut.size() - 3);
    std::vector<uint8_t> hugeCount = OldVisFile(10, {1});
    // The node count (after magic 3, version 4, switch 1, first 4, end 4, progress 4, base 4).
    hugeCount[24] = 0xFF;
    // The count becomes 0x0FFFFFFF, or 268435455 nodes. It is still positive, so a check for
    // negative counts would let it through; the load has to fail as damaged.
    hugeCount[25] = 0xFF;
    hugeCount[26] = 0xFF;
    hugeCount[27] = 0x0F;
    const std::vector<std::vector<uint8_t>> files = {OldVisFile(10, {1}), Zr2(11), cut, hugeCount, {1, 2, 3}};
    // Matched to `files` by index. Null marks the one file that loads, which shows that the others
    // fail because of what was changed in them.
    const char* wanted[] = {nullptr, "version 11", "damaged", "damaged", "not a visibility file"};
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(i);
        std::vector<uint8_t> bytes = files[i];
        // The header alone is seven bytes. Filled up to 40, the file is not refused just for being
        // short, and the log has to name its version.
        if (i == 1) bytes.resize(40, 0);
        VisNodeList list;
        // A node that is there before loading shows that a failed load leaves the list as it was.
        list.nodes.push_back(std::make_unique<PositionedVisNode>());
        LogCapture log;
        MemoryStream s(u"Maps\\Odd.ZRV", bytes);
        const bool loaded = list.Load(s, VisReadContext{}, 1000);
        EXPECT_EQ(loaded, wanted[i] == nullptr);
        if (!wanted[i]) continue;
        EXPECT_EQ(list.nodes.size(), 1u);
        EXPECT_TRUE(log.Contains(wanted[i])) << ::testing::PrintToString(log.Lines());
        EXPECT_TRUE(log.Contains("Maps\\Odd.ZRV"));
    }
}

TEST(VisFileTest, RefIdsShiftWithTheBaseIdZeroStaysAndOneOutOfRangeIsNone) {
    VisWriter w;
    w.bytes = Zr2(10);
    w.Byte(1);
    w.Int(0);
    w.Int(1);
    w.Int(0);
    w.Int(1000);  // stored base
    w.Int(1);
    for (float f : {0.0f, 0.0f, 0.0f})
        w.Float(f);
    w.Byte(1);
    w.Float(5.0f);
    w.Int(3);
    // The last one leaves the id range when shifted: it refers to nothing.
    for (int32_t ref : {0, 1500, 0x7FFFFFF0}) {
        w.Int(ref);
        w.Int(0);
        w.Int(0);
    }
    w.Int(0);
    w.Int(0);
    VisNodeList list;
    MemoryStream s(u"Maps\\World.ZRV", w.bytes);
    ASSERT_TRUE(list.Load(s, VisReadContext{}, 1040));
    ASSERT_EQ(list.nodes[0]->entries.size(), 3u);
    EXPECT_EQ(list.nodes[0]->entries[0].refId, 0);
    EXPECT_EQ(list.nodes[0]->entries[1].refId, 1540);
    EXPECT_EQ(list.nodes[0]->entries[2].refId, 0);
    EXPECT_EQ(list.baseId, 1040);
}

TEST(VisFileTest, TheFileBesideTheWorldAndTheNamesVisSaveTakes) {
    EXPECT_EQ(VisFileForWorld(u"Maps\\World.ZRW"), u"Maps\\World.ZRV");
    // Just the last extension is replaced, a name without one gets it added, and a dot in a
    // directory name does not count as the start of an extension.
    EXPECT_EQ(VisFileForWorld(u"Maps\\Long.Name.world"), u"Maps\\Long.Name.ZRV");
    EXPECT_EQ(VisFileForWorld(u"Maps\\W"), u"Maps\\W.ZRV");
    EXPECT_EQ(VisFileForWorld(u"Maps.v2\\World"), u"Maps.v2\\World.ZRV");
    // The case of the extension does not matter, and a directory is not required.
    for (const char16_t* good : {u"Maps\\World.ZRV", u"Maps\\Other.zrv", u"TempVis.ZRV"})
        EXPECT_TRUE(IsWritableVisName(good)) << ToUtf8(good);
    // Refused are names with nothing before the extension, those with another extension, and paths
    // that could leave the game's directory through a parent step, a leading backslash or a drive.
    for (const char16_t* bad : {u"", u".ZRV", u"Maps\\World.ZRW", u"..\\World.ZRV", u"\\etc\\World.ZRV",
                                u"Maps\\..\\..\\World.ZRV", u"C:\\World.ZRV"})
        EXPECT_FALSE(IsWritableVisName(bad)) << ToUtf8(bad);
}

TEST(VisNodeListTest, AddNodeKeepsNodesARadiusApartAndPromotesAVisibleNeighbour) {
    VisNodeList list;
    // With no hit the line of sight is free, but there is no ground either. The same ray cast
    // therefore passes the visibility check and fails the ground check.
    const VisRayCast nothingHit = [](const Vector3&, const Vector3&, float, Vector3*, Vector3*) { return false; };
    const VisRayCast groundBelow = [](const Vector3& from, const Vector3& dir, float, Vector3* hit, Vector3* n) {
        *hit = from + dir * 5.0f;
        *n = Vector3(0.0f, 1.0f, 0.0f);
        // Just rays pointing down hit, with the ground five units below; level sight lines between
        // nodes stay free.
        return dir.y < 0.0f;
    };
    EXPECT_TRUE(list.AddNode({0, 0, 0}, 10.0f, false, false, nothingHit));
    // 9 is within the radius of 10 around the node at 0, and 11 on the next line is not.
    EXPECT_FALSE(list.AddNode({9, 0, 0}, 10.0f, false, false, nothingHit));
    EXPECT_TRUE(list.AddNode({11, 0, 0}, 10.0f, false, false, nothingHit));
    EXPECT_EQ(list.nodes[1]->radius, 10.0f);
    // A compilable node within the radius of a plain one it can see makes that one compilable.
    EXPECT_FALSE(list.AddNode({2, 0, 0}, 10.0f, false, true, nothingHit));
    EXPECT_EQ(list.nodes[0]->compilable, 1);
    // With the ground check, only above ground.
    EXPECT_FALSE(list.AddNode({100, 0, 0}, 10.0f, true, true, nothingHit));
    EXPECT_TRUE(list.AddNode({100, 0, 0}, 10.0f, true, true, groundBelow));
    EXPECT_EQ(list.nodes.size(), 3u);
    // From 60, node 2 is 40 away and node 1 is 49. From 5, node 0 is 5 away and node 1 is 6.
    EXPECT_EQ(list.FindNearest({60, 0, 0}, false), list.nodes[2].get());
    EXPECT_EQ(list.FindNearest({5, 0, 0}, true), list.nodes[0].get());
}

// ---- deco routes and trams ---------------------------------------------------------------------------

TEST(DecoRouteTest, ModelNumbersAToZOnly) {
    // The number is an offset from the letter A, so 2 gives C. Outside 0 to 25 the name is empty,
    // and callers have to check for that.
    EXPECT_EQ(DecoModelFile(0), u"Models\\A.ZRM");
    EXPECT_EQ(DecoModelFile(2), u"Models\\C.ZRM");
    EXPECT_EQ(DecoModelFile(25), u"Models\\Z.ZRM");
    EXPECT_TRUE(DecoModelFile(26).empty());
    EXPECT_TRUE(DecoModelFile(-1).empty());
}

TEST(DecoRouteTest, FreeConnectionsPrimeStridesAndNeighbourChecks) {
    ConnectionNet net;
    std::vector<DecoNodeRecord> records(3);
    records[0].neighbours = {1, 2};
    records[1].neighbours = {0};
    records[2].neighbours = {0};
    net.SetNodes(records);
    // A reference into the net's nodes, used just until ResizeNodes below, since growing a list
    // can move its elements.
    ConnectionRecord& a = net.Nodes()[0];
    ASSERT_EQ(a.neighbours.size(), 2u);
    net.Nodes()[1].occupancy = 7;
    // The pick is random, so one try could hit the free node by luck; twenty make a wrong choice
    // show.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(ConnectionNet::PickRandomFreeConnection(a, false), &net.Nodes()[2]);
    net.Nodes()[2].occupancy = kConnectionMark;
    EXPECT_EQ(ConnectionNet::PickRandomFreeConnection(a, false), nullptr);
    // The flag lets a node through that holds kConnectionMark. It does not open one with another
    // occupancy, as the 3 below shows.
    EXPECT_EQ(ConnectionNet::PickRandomFreeConnection(a, true), &net.Nodes()[2]);
    net.Nodes()[2].occupancy = 3;
    EXPECT_EQ(ConnectionNet::PickRandomFreeConnection(a, true), nullptr);

    net.BuildPrimeStrides();
    EXPECT_EQ(net.Strides(), std::vector<int32_t>{1});
    net.ResizeNodes(2500, ConnectionRecord());
    net.BuildPrimeStrides();
    // None of these primes divides 2500 = 2^2 * 5^4, so stepping by any of them around the list
    // reaches all nodes before one repeats.
    EXPECT_EQ(net.Strides(), (std::vector<int32_t>{13, 17, 19, 23}));

    // Neighbour indices are checked against the network's own node count.
    VisWriter w;
    w.Int(2);
    for (int32_t n = 0; n < 2; ++n) {
        for (float f : {0.0f, 50.0f, 0.0f, 4.0f})
            w.Float(f);
        w.Int(2);
        w.Int(1 - n);
        // Each node gets one good neighbour and one bad: 2 is the first index past two nodes, and
        // -1 lies before them.
        w.Int(n == 0 ? 2 : -1);
    }
    LogCapture log;
    WorldFileReport report(u"Maps\\World.ZRW");
    MemoryStream s(u"Maps\\World.ZRW", w.bytes);
    std::vector<DecoNodeRecord> read;
    // Bad neighbours do not fail the read. They are dropped and counted, and the good ones stay.
    ASSERT_TRUE(ReadDecoNetwork(s, &read, report));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].neighbours, std::vector<int32_t>{1});
    EXPECT_EQ(read[1].neighbours, std::vector<int32_t>{0});
    EXPECT_EQ(report.BadEntries(), 2);
    EXPECT_TRUE(log.Contains("neighbour 2 of 2"));
}

TEST(TramTest, TracksLinkWhereOneEndsNearAnothersStart) {
    std::vector<TramSegment> t(4);
    t[0].start = {0, 0, 0};
    t[0].end = {100, 0, 0};
    t[1].start = {101, 0, 1};  // 1.41 from t0's end
    t[1].end = {200, 0, 0};
    t[2].start = {203.5f, 0, 0};  // 3.5 from t1's end: outside sqrt(10)
    t[2].end = {0.5f, 0, 0};      // 0.5 from t0's start
    t[3].start = {100, 0, 2};     // 2 from t0's end
    t[3].end = {100, 0, 50};
    // The links are pointers to elements of this vector, so it must not grow or be moved from
    // element to element once they are set.
    LinkTramSegments(t);
    EXPECT_EQ(t[0].next, (std::vector<TramSegment*>{&t[1], &t[3]}));
    EXPECT_TRUE(t[1].next.empty());
    EXPECT_EQ(t[2].next, std::vector<TramSegment*>{&t[0]});
    // A segment counts as continued when another leads into it: t2 ends at t0, and t0 ends at both
    // t1 and t3. Nothing reaches t2, because 3.5 squared is 12.25 and the limit is 10.
    EXPECT_EQ(t[0].continued, 1);
    EXPECT_EQ(t[1].continued, 1);
    EXPECT_EQ(t[2].continued, 0);
    EXPECT_EQ(t[3].continued, 1);
}

// ---- model parts -------------------------------------------------------------------------------------

TEST(RenderSectionsTest, PartsOutsideTheirMeshAreDroppedWithALine) {
    // Nine indices for a mesh of four vertices. The first six stay within 0 to 3; the last
    // triangle holds a 9, which the last case picks out.
    const std::vector<uint32_t> indices = {0, 1, 2, 2, 1, 3, 0, 1, 9};
    std::vector<RenderMeshLimits> meshes(2);
    meshes[0].usable = true;
    meshes[0].vertexCount = 4;
    // The limits hold a pointer and no copy, so the index list has to outlive them.
    meshes[0].indices = &indices;
    meshes[1].usable = false;
    auto part = [](int32_t mesh, int32_t material, int32_t start, int32_t count, int32_t minVertex, int32_t vertices) {
        WorldModelPart p;
        p.mesh = mesh;
        p.material = material;
        p.startIndex = start;
        p.indexCount = count;
        p.minVertex = minVertex;
        p.vertexCount = vertices;
        return p;
    };
    struct Case {
        const char* what;
        WorldModelPart part;
        bool ok;
    };
    // There are three materials, so number 3 is the first bad one. Start -3 with three indices
    // ends at 0, which a check of the end alone would accept. 6 + 6 = 12 passes the nine indices,
    // and 2 + 4 = 6 passes the four vertices. A part with mesh -1 is left undrawn and is no error.
    const Case cases[] = {
        {"sound", part(0, 1, 0, 6, 0, 4), true},
        {"not drawn", part(-1, -1, 0, 0, 0, 0), true},
        {"mesh past the list", part(2, 0, 0, 3, 0, 4), false},
        {"unusable mesh", part(1, 0, 0, 3, 0, 4), false},
        {"material past the list", part(0, 3, 0, 3, 0, 4), false},
        {"negative start", part(0, 0, -3, 3, 0, 4), false},
        {"indices past the end", part(0, 0, 6, 6, 0, 4), false},
        {"vertices past the end", part(0, 0, 0, 3, 2, 4), false},
        {"an index past the vertices", part(0, 0, 6, 3, 0, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        // A new report for each case keeps the count apart: a refused part adds exactly one bad
        // entry, and an accepted one adds none.
        WorldFileReport report(u"Maps\\World.ZRW");
        EXPECT_EQ(CheckModelPart(c.part, 4, 1, meshes, 3, report), c.ok);
        EXPECT_EQ(report.BadEntries(), c.ok ? 0 : 1);
        if (!c.ok) {
            EXPECT_TRUE(log.Contains("Maps\\World.ZRW")) << ::testing::PrintToString(log.Lines());
        }
    }
}

}  // namespace
}  // namespace zr::test
