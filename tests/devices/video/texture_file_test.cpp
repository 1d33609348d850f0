// Texture files: what the writer puts where, what the reader accepts, and how a file becomes device
// textures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>

#include "core/base/file_system.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_loaders.h"
#include "tests/devices/video/memory_texture_device.h"
#include "tests/devices/video/texture_fixtures.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using test::AnimatedFile;
using test::Desc2D;
using test::DescCube;
using test::MemoryCubeTexture;
using test::MemoryTexture2D;
using test::MemoryTextureDevice;
using test::PatchFloat;
using test::PatchInt;
using test::PatternFrame;
using test::SingleFrameFile;
using test::WriteOrFail;

// Where things lie in the files written below.
constexpr size_t kV0Frame = 15;  // first frame of a version 0 file
// Version 1 puts an int frame count at offset 15, which moves its first frame 4 bytes further back
// than in version 0.
constexpr size_t kV1Frame = 19;  // first frame of a version 1 file
// Offsets from the start of a frame. The description takes the first 32 bytes, and the damage
// cases below patch these fields in place.
constexpr size_t kDescFormat = 0, kDescType = 4, kDescImageWidth = 8, kDescAllocWidth = 16, kDescLevels = 24;
// Three address modes of one byte each lie at 32 to 34, then the bias as a float at 35 and the
// first level's byte count at 39. Pixels therefore begin 43 bytes into the frame.
constexpr size_t kAddressU = 32, kBias = 35, kFirstCount = 39;

// Compares frames only; callers check version, sequence and loop start themselves. A failed ASSERT
// in here leaves just this function, and the calling test runs on.
void ExpectSameFrames(const TextureFileData& a, const TextureFileData& b) {
    ASSERT_EQ(a.frames.size(), b.frames.size());
    for (size_t i = 0; i < a.frames.size(); ++i) {
        SCOPED_TRACE(i);
        const TextureFileFrame &x = a.frames[i], &y = b.frames[i];
        // Compared as raw memory, so every field of the description counts, including ones added
        // later.
        EXPECT_EQ(std::memcmp(&x.desc, &y.desc, sizeof x.desc), 0);
        EXPECT_EQ(x.addressU, y.addressU);
        EXPECT_EQ(x.addressV, y.addressV);
        EXPECT_EQ(x.addressW, y.addressW);
        EXPECT_EQ(x.lodBias, y.lodBias);
        ASSERT_EQ(x.faces.size(), y.faces.size());
        for (size_t f = 0; f < x.faces.size(); ++f) {
            // The sizes must match before the loop below indexes both sides with the same level
            // number.
            ASSERT_EQ(x.faces[f].size(), y.faces[f].size());
            for (size_t l = 0; l < x.faces[f].size(); ++l) {
                EXPECT_EQ(x.faces[f][l].width, y.faces[f][l].width) << "face " << f << " level " << l;
                EXPECT_EQ(x.faces[f][l].height, y.faces[f][l].height) << "face " << f << " level " << l;
                EXPECT_EQ(x.faces[f][l].bytes, y.faces[f][l].bytes) << "face " << f << " level " << l;
            }
        }
    }
}

// Only 'a', 'b' and 'c' lie at offset 16 and beyond, so the expected value depends on these three
// bytes alone. The four 9s at offsets 7 to 10 occupy the checksum field and are overwritten by the
// store.
TEST(TextureChecksumTest, CoversTheBytesFromOffsetSixteen) {
    std::vector<uint8_t> bytes = {'Z', 'R', '2', 2, 0, 0, 0, 9, 9, 9, 9, 0, 0, 0, 0, 0, 'a', 'b', 'c'};
    EXPECT_EQ(ComputeResourceChecksum(bytes.data(), bytes.size()), 0x2C17398Fu);
    ASSERT_TRUE(StoreResourceChecksum(bytes));
    EXPECT_EQ(StoredResourceChecksum(bytes.data(), bytes.size()), 0x2C17398Fu);
    // The field is little-endian: the lowest byte 8F of 2C17398F lies at offset 7 and the highest
    // at offset 10.
    EXPECT_EQ(bytes[7], 0x8F);
    EXPECT_EQ(bytes[10], 0x2C);
    // The header before offset 16 does not count.
    bytes[12] = 77;
    EXPECT_EQ(ComputeResourceChecksum(bytes.data(), bytes.size()), 0x2C17398Fu);
    // Shorter files cannot carry one.
    std::vector<uint8_t> shortFile(15, 0);
    // 15 bytes end just before the summed range begins. The sum is then 0, and storing reports
    // failure.
    EXPECT_EQ(ComputeResourceChecksum(shortFile.data(), shortFile.size()), 0u);
    EXPECT_FALSE(StoreResourceChecksum(shortFile));
}

// ---- round trips ---------------------------------------------------------------------------------

TEST(TextureFileTest, EveryVersionReadsBackAsWritten) {
    // The three address modes and the bias all differ, so a reader that swapped two of them would
    // be caught.
    TextureFileFrame withSampling = PatternFrame(Desc2D(kFormatDXT1, 8, 8, 4), 3);
    withSampling.addressU = kAddressClamp;
    withSampling.addressV = kAddressMirror;
    withSampling.addressW = kAddressBorder;
    withSampling.lodBias = 0.75f;
    TextureFileFrame version2 = PatternFrame(Desc2D(kFormatR8G8B8, 20, 12, 5), 1);
    // 18 of the 20 columns are used. Image size and texture size are separate fields, and version
    // 2 must bring both back.
    version2.desc.imageWidth = 18;  // the picture covers part of the texture
    version2.lodBias = -0.5f;
    // Covers each version with the kinds of texture it can hold. The animated case shows frame 2
    // twice and has a step of no duration, both of which are valid.
    const struct Case {
        const char* name;
        TextureFileData data;
    } cases[] = {
        {"version 0, 2D, three levels", SingleFrameFile(0, PatternFrame(Desc2D(kFormatA8R8G8B8, 4, 4, 3)))},
        {"version 0, cube", SingleFrameFile(0, PatternFrame(DescCube(kFormatR8G8B8, 8, 4)))},
        {"version 1, one frame with its sampling", SingleFrameFile(1, withSampling)},
        {"version 1, animated", AnimatedFile(3, {{0, 0.1f}, {2, 0.0f}, {1, 0.25f}, {2, 0.5f}}, 2)},
        {"version 2, R8G8B8 not a power of two", SingleFrameFile(2, version2)},
        {"version 2, DXT5", SingleFrameFile(2, PatternFrame(Desc2D(kFormatDXT5, 8, 4, 2)))},
        {"version 0, volume", SingleFrameFile(0,
                                              [] {
                                                  // For a volume the image size gives the slice, here
                                                  // 4 x 2, while the texture width field is reused for
                                                  // the number of slices.
                                                  TextureDesc d = Desc2D(kFormatA8, 4, 2, 2);
                                                  d.type = kTextureTypeVolume;
                                                  d.allocWidth = 3;  // the depth
                                                  return PatternFrame(d);
                                              }())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> bytes = WriteOrFail(c.data);
        // With more than 16 bytes the checksum covers some data; shorter files would compare 0
        // with 0 or nothing at all.
        ASSERT_GT(bytes.size(), 16u);
        EXPECT_EQ(StoredResourceChecksum(bytes.data(), bytes.size()),
                  ComputeResourceChecksum(bytes.data(), bytes.size()));
        TextureFileData back;
        WString why;
        ASSERT_TRUE(ReadTextureFile(bytes, &back, &why)) << ToUtf8(why);
        EXPECT_EQ(back.version, c.data.version);
        EXPECT_EQ(back.checksum, StoredResourceChecksum(bytes.data(), bytes.size()));
        ExpectSameFrames(back, c.data);
        ASSERT_EQ(back.sequence.size(), c.data.sequence.size());
        for (size_t i = 0; i < back.sequence.size(); ++i) {
            EXPECT_EQ(back.sequence[i].frame, c.data.sequence[i].frame);
            // Exact comparison is right here: the floats are stored and read back without any
            // arithmetic.
            EXPECT_EQ(back.sequence[i].duration, c.data.sequence[i].duration);
        }
        EXPECT_EQ(back.loopStart, c.data.loopStart);
    }
}

// Pins the layout by absolute offset. A round trip alone would not notice if writer and reader
// moved a field together.
TEST(TextureFileTest, Version2HeaderFieldsLieWhereTheEngineReadsThem) {
    const std::vector<uint8_t> bytes =
        WriteOrFail(SingleFrameFile(2, PatternFrame(Desc2D(kFormatDXT1, 16, 8, 2))));
    EXPECT_EQ(test::GetIntAt(bytes, 3), 2);
    EXPECT_EQ(test::GetIntAt(bytes, 19), 16);  // image width
    EXPECT_EQ(test::GetIntAt(bytes, 23), 8);
    EXPECT_EQ(bytes[31], 8);                  // DXT1
    // The format takes a single byte at 31, so the level count follows at 32. After it each level
    // brings its own width, height and byte count, 12 bytes, followed by its pixels.
    EXPECT_EQ(test::GetIntAt(bytes, 32), 2);  // levels
    EXPECT_EQ(test::GetIntAt(bytes, 36), 16);
    EXPECT_EQ(test::GetIntAt(bytes, 40), 8);
    EXPECT_EQ(test::GetIntAt(bytes, 44), 64);      // 4 x 2 blocks of 8 bytes
    // The first level's pixels end at 48 + 64 = 112, where the next level's width begins.
    EXPECT_EQ(test::GetIntAt(bytes, 48 + 64), 8);  // next level: 8 x 4
    EXPECT_EQ(test::GetIntAt(bytes, 48 + 64 + 4), 4);
    // The second level adds 8 bytes for its size, 4 for its count and 16 for its 2 x 1 blocks,
    // which makes 140 bytes in all.
    EXPECT_EQ(bytes.size(), 48u + 64 + 8 + 4 + 16);
}

// A version 1 file with a single frame ends after that frame: it stores no sequence and no loop
// start, and the reader must not look for them.
TEST(TextureFileTest, VersionOneWithOneFrameHasNoSequence) {
    const TextureFileFrame frame = PatternFrame(Desc2D(kFormatA8R8G8B8, 2, 2, 1));
    const std::vector<uint8_t> v0 = WriteOrFail(SingleFrameFile(0, frame));
    const std::vector<uint8_t> v1 = WriteOrFail(SingleFrameFile(1, frame));
    EXPECT_EQ(v1.size(), v0.size() + 4);  // the frame count, nothing after the frame
    TextureFileData back;
    ASSERT_TRUE(ReadTextureFile(v1, &back, nullptr));
    EXPECT_FALSE(back.IsAnimated());

    MemoryTextureDevice device;
    // The counter covers the whole program, so the test compares it with its earlier value instead
    // of with 0.
    const size_t animatedBefore = CountAnimatedTextures();
    std::unique_ptr<Texture> t(CreateTextureFromFileData(back, u"One.ZRT", device, nullptr));
    ASSERT_NE(t, nullptr);
    // One frame becomes a plain 2D texture and is not wrapped in an animated one.
    EXPECT_NE(dynamic_cast<MemoryTexture2D*>(t.get()), nullptr);
    EXPECT_EQ(CountAnimatedTextures(), animatedBefore);
}

// Each side is halved until it reaches 1 and then stays there: 2 x 1 is followed by 1 x 1. The
// longer side of 256 decides the count of nine.
TEST(TextureFileTest, A256By128TextureHasNineLevelsDownToOneByOne) {
    const TextureFileData data = SingleFrameFile(0, PatternFrame(Desc2D(kFormatA8R8G8B8, 256, 128, 9)));
    TextureFileData back;
    ASSERT_TRUE(ReadTextureFile(WriteOrFail(data), &back, nullptr));
    const int32_t expected[9][2] = {{256, 128}, {128, 64}, {64, 32}, {32, 16}, {16, 8},
                                    {8, 4},     {4, 2},    {2, 1},   {1, 1}};
    ASSERT_EQ(back.frames[0].faces[0].size(), 9u);
    for (size_t l = 0; l < 9; ++l) {
        EXPECT_EQ(back.frames[0].faces[0][l].width, expected[l][0]);
        EXPECT_EQ(back.frames[0].faces[0][l].height, expected[l][1]);
        EXPECT_EQ(back.frames[0].faces[0][l].bytes.size(),
                  static_cast<size_t>(expected[l][0] * expected[l][1] * 4));
    }
    // A tenth level would be one more 1 x 1: not a texture the device can make.
    TextureFileData tooMany = SingleFrameFile(0, PatternFrame(Desc2D(kFormatA8R8G8B8, 256, 128, 9)));
    std::vector<uint8_t> bytes = WriteOrFail(tooMany);
    // Only the count is changed and no tenth level is added. The expected reason names the count,
    // so the refusal must not come from running out of data.
    PatchInt(bytes, kV0Frame + kDescLevels, 10);
    WString why;
    EXPECT_FALSE(ReadTextureFile(bytes, &back, &why));
    EXPECT_NE(ToUtf8(why).find("level count 10"), std::string::npos) << ToUtf8(why);
}

// ---- from file to device -------------------------------------------------------------------------

TEST(TextureFileTest, LevelsGoStraightIntoTheLockedTexture) {
    const TextureFileData data = SingleFrameFile(0, PatternFrame(Desc2D(kFormatA8R8G8B8, 8, 4, 4), 5));
    // A row of level 0 has 8 * 4 = 32 bytes. With the padding of 12 the device's rows are longer
    // than that, and copying a level in one piece would shift every row after the first.
    for (int32_t padding : {0, 12}) {
        SCOPED_TRACE(padding);
        MemoryTextureDevice device;
        device.lockPadding = padding;  // a device whose rows are longer than the file's
        std::unique_ptr<Texture> t(CreateTextureFromFileData(data, u"Lock.ZRT", device, nullptr));
        auto* m = dynamic_cast<MemoryTexture2D*>(t.get());
        ASSERT_NE(m, nullptr);
        // One lock per level and no uploads: when the device uses the file's own format, nothing
        // needs converting.
        EXPECT_EQ(m->Levels().locks, 4);
        EXPECT_TRUE(m->Levels().uploads.empty());
        for (size_t l = 0; l < 4; ++l)
            EXPECT_EQ(m->Levels().levels[l], data.frames[0].faces[0][l].bytes) << "level " << l;
        EXPECT_EQ(t->GetName(), u"Lock.ZRT");
    }
}

TEST(TextureFileTest, AnotherDeviceFormatGetsTheFileFormatToConvert) {
    // Two colours per block that DXT1 holds exactly.
    const platform::Image picture = test::MakePicture(8, 8, [](int x, int y) {
        // Every 4 x 4 block holds just pure red and pure blue. DXT1 stores two colours per block,
        // and both survive its reduced colour depth, so level 0 can be compared exactly at the
        // end.
        return ((x / 2 + y) % 2) ? std::array<uint8_t, 4>{255, 0, 0, 255}
                                 : std::array<uint8_t, 4>{0, 0, 255, 255};
    });
    TextureFileFrame frame;
    frame.desc = Desc2D(kFormatDXT1, 8, 8, 4);
    frame.faces.resize(1);
    // The chain includes the picture itself as level 0, so the file gets 8 x 8, 4 x 4, 2 x 2 and 1
    // x 1.
    for (const platform::Image& level : BuildMipChain(picture, 4)) {
        TextureFileLevel l;
        l.width = level.width;
        l.height = level.height;
        ASSERT_TRUE(EncodeTexturePixels(level, kFormatDXT1, &l.bytes));
        frame.faces[0].push_back(l);
    }
    MemoryTextureDevice device;
    // The texture made for a DXT1 request is then really A8R8G8B8, which is how the loader can
    // tell that the file's bytes do not fit.
    device.standIns[kFormatDXT1] = kFormatA8R8G8B8;  // a device without block compression
    std::unique_ptr<Texture> t(
        CreateTextureFromFileData(SingleFrameFile(0, frame), u"Dxt.ZRT", device, nullptr));
    auto* m = dynamic_cast<MemoryTexture2D*>(t.get());
    ASSERT_NE(m, nullptr);
    // Compressed bytes must not be copied into A8R8G8B8 memory, so no level is locked; each goes
    // through an upload that names the file's format.
    EXPECT_EQ(m->Levels().locks, 0);
    ASSERT_EQ(m->Levels().uploads.size(), 4u);
    const int32_t sizes[4] = {8, 4, 2, 1};
    for (size_t l = 0; l < 4; ++l) {
        const test::MemoryUpload& u = m->Levels().uploads[l];
        EXPECT_EQ(u.level, static_cast<int32_t>(l));
        EXPECT_EQ(u.formatCode, kFormatDXT1);
        // One row of blocks: two blocks at 8 pixels, one below that (not width x 16 / 8).
        EXPECT_EQ(u.pitch, l == 0 ? 16 : 8);
        // The source rectangle keeps the true size in pixels and is not rounded up to whole
        // blocks.
        EXPECT_EQ(u.source.right, sizes[l]);
        EXPECT_EQ(u.source.bottom, sizes[l]);
    }
    EXPECT_EQ(m->Levels().Picture(0).pixels, picture.pixels);
}

// An 8 x 8 cube with all four levels on each of its six faces. The bytes are compared face by
// face, so faces stored in the wrong order would fail.
TEST(TextureFileTest, CubeFilesFillEveryFaceWithItsLevels) {
    const TextureFileData data = SingleFrameFile(0, PatternFrame(DescCube(kFormatR8G8B8, 8, 4), 2));
    {
        MemoryTextureDevice device;
        std::unique_ptr<Texture> t(CreateTextureFromFileData(data, u"Sky.ZRT", device, nullptr));
        auto* cube = dynamic_cast<MemoryCubeTexture*>(t.get());
        ASSERT_NE(cube, nullptr);
        for (int32_t f = 0; f < 6; ++f)
            for (size_t l = 0; l < 4; ++l)
                EXPECT_EQ(cube->Face(f).Levels().levels[l],
                          data.frames[0].faces[static_cast<size_t>(f)][l].bytes)
                    << "face " << f << " level " << l;
    }
    {
        // A device without mipmapped cube maps has one level: the others are skipped.
        MemoryTextureDevice device;
        // The file still holds four levels per face, so the loader has to go by the level count of
        // the texture it received and not by the file's.
        device.cubeLevelLimit = 1;
        std::unique_ptr<Texture> t(CreateTextureFromFileData(data, u"Sky.ZRT", device, nullptr));
        auto* cube = dynamic_cast<MemoryCubeTexture*>(t.get());
        ASSERT_NE(cube, nullptr);
        for (int32_t f = 0; f < 6; ++f) {
            ASSERT_EQ(cube->Face(f).Levels().levels.size(), 1u);
            EXPECT_EQ(cube->Face(f).Levels().locks, 1);
            EXPECT_EQ(cube->Face(f).Levels().levels[0],
                      data.frames[0].faces[static_cast<size_t>(f)][0].bytes);
        }
    }
}

// Volumes are filled through uploads, one per level, each holding all slices of that level in one
// block.
TEST(TextureFileTest, VolumesTakeEachLevelWithAllItsSlices) {
    TextureDesc d = Desc2D(kFormatA8, 4, 2, 2);
    d.type = kTextureTypeVolume;
    d.allocWidth = 3;  // the depth
    const TextureFileData data = SingleFrameFile(0, PatternFrame(d));
    MemoryTextureDevice device;
    std::unique_ptr<Texture> t(CreateTextureFromFileData(data, u"Fog.ZRT", device, nullptr));
    auto* volume = dynamic_cast<test::MemoryVolumeTexture*>(t.get());
    ASSERT_NE(volume, nullptr);
    ASSERT_EQ(volume->uploads.size(), 2u);
    for (size_t l = 0; l < 2; ++l) {
        const test::MemoryUpload& u = volume->uploads[l];
        EXPECT_EQ(u.level, static_cast<int32_t>(l));
        EXPECT_EQ(u.formatCode, kFormatA8);
        // A8 has one byte per pixel, so the pitch equals the level's width: 4, then 2.
        EXPECT_EQ(u.pitch, l == 0 ? 4 : 2);
        EXPECT_EQ(u.bytes, data.frames[0].faces[0][l].bytes) << "level " << l;
    }
    // Slices of 4 x 2 bytes, three of them, make 24 bytes in a single upload.
    EXPECT_EQ(volume->uploads[0].bytes.size(), 4u * 2u * 3u);
}

TEST(TextureFileTest, SamplingComesFromTheFileOrFromTheSize) {
    TextureFileFrame sampled = PatternFrame(Desc2D(kFormatA8, 4, 4, 1));
    sampled.addressU = kAddressMirror;
    sampled.addressV = kAddressClamp;
    sampled.addressW = kAddressBorder;
    sampled.lodBias = 1.0f;
    // Version 0 brings its own address modes. For version 2 the size decides: if both sides are
    // powers of two, and 1 counts as one, U and V wrap with linear mips. Otherwise they are
    // clamped without mips, as 48 x 16 is because of its 48, even though it has two levels. W
    // wraps either way.
    const struct Case {
        const char* name;
        TextureFileData data;
        int32_t addressU, addressV, addressW, mipFilter;
        float lodBias;
    } cases[] = {
        {"version 0 keeps its address modes", SingleFrameFile(0, sampled), kAddressMirror, kAddressClamp,
         kAddressBorder, kFilterLinear, -0.5f},
        {"version 2 of 640 x 480 is clamped without mips",
         SingleFrameFile(2, PatternFrame(Desc2D(kFormatDXT1, 640, 480, 1))), kAddressClamp, kAddressClamp,
         kAddressWrap, kFilterNone, -1.5f},
        {"version 2 of 512 x 512 wraps", SingleFrameFile(2, PatternFrame(Desc2D(kFormatDXT1, 512, 512, 1))),
         kAddressWrap, kAddressWrap, kAddressWrap, kFilterLinear, -1.5f},
        {"version 2 of 1 x 256 wraps", SingleFrameFile(2, PatternFrame(Desc2D(kFormatR8G8B8, 1, 256, 2))),
         kAddressWrap, kAddressWrap, kAddressWrap, kFilterLinear, -1.5f},
        {"version 2 of 48 x 16 is clamped",
         SingleFrameFile(2, PatternFrame(Desc2D(kFormatR8G8B8, 48, 16, 2))), kAddressClamp, kAddressClamp,
         kAddressWrap, kFilterNone, -1.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TextureFileData back;
        // The data goes through real file bytes, so the values the reader fills in where a version
        // stores none are part of what is tested.
        ASSERT_TRUE(ReadTextureFile(WriteOrFail(c.data), &back, nullptr));
        MemoryTextureDevice device;
        std::unique_ptr<Texture> t(CreateTextureFromFileData(back, u"S.ZRT", device, nullptr));
        ASSERT_NE(t, nullptr);
        const SamplerSettings* s = t->GetSamplerSettings();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->addressU, c.addressU);
        EXPECT_EQ(s->addressV, c.addressV);
        EXPECT_EQ(s->addressW, c.addressW);
        EXPECT_EQ(s->mipFilter, c.mipFilter);
        // The sampler's bias is lower than the file's: the 1.0 stored in the version 0 case
        // arrives as -0.5.
        EXPECT_FLOAT_EQ(s->lodBias, c.lodBias);
    }
}

TEST(TextureFileTest, OlderFilesWithLongerRowsAreReadRowByRow) {
    // 4 x 3 R8G8B8 rows of 12 bytes, stored 16 bytes apart as a device's pitch had them.
    const TextureFileFrame frame = PatternFrame(Desc2D(kFormatR8G8B8, 4, 3, 2));
    std::vector<uint8_t> bytes = WriteOrFail(SingleFrameFile(0, frame));
    // 15 + 39 = 54 bytes lie before the first byte count. They are taken over unchanged, and
    // everything behind them is rebuilt by hand.
    const size_t count = kV0Frame + kFirstCount;
    std::vector<uint8_t> padded;
    for (int r = 0; r < 3; ++r) {
        const auto row = frame.faces[0][0].bytes.begin() + r * 12;
        padded.insert(padded.end(), row, row + 12);
        // A filler value that would be easy to spot if the reader took row padding for pixels.
        padded.insert(padded.end(), {0xEE, 0xEE, 0xEE, 0xEE});
    }
    // The checksum copied along with the header is still that of the unpadded file; the reader
    // does not hold it against the changed bytes.
    std::vector<uint8_t> file(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(count));
    file.resize(count + 4);
    // Three rows of 16 bytes give a count of 48 where tight rows would need 36. The reader can get
    // the row distance from this: 48 / 3 = 16, of which 12 are pixels.
    PatchInt(file, count, static_cast<int32_t>(padded.size()));
    file.insert(file.end(), padded.begin(), padded.end());
    // The second level (2 x 1) carries three stray bytes after its six.
    file.resize(file.size() + 4);
    // With a single row there is no distance to respect: the first 6 of the 9 bytes are the pixels
    // and the rest is dropped.
    PatchInt(file, file.size() - 4, 9);
    file.insert(file.end(), frame.faces[0][1].bytes.begin(), frame.faces[0][1].bytes.end());
    file.insert(file.end(), {1, 2, 3});

    TextureFileData back;
    WString why;
    ASSERT_TRUE(ReadTextureFile(file, &back, &why)) << ToUtf8(why);
    EXPECT_EQ(back.frames[0].faces[0][0].bytes, frame.faces[0][0].bytes);
    EXPECT_EQ(back.frames[0].faces[0][1].bytes, frame.faces[0][1].bytes);
}

// ---- damaged files -------------------------------------------------------------------------------

TextureFileData DamageBase(int which) {
    switch (which) {
        case 0:  // version 0: 4 x 4 A8R8G8B8, two levels
            return SingleFrameFile(0, PatternFrame(Desc2D(kFormatA8R8G8B8, 4, 4, 2)));
        case 1:  // version 1: two 2 x 2 A8 frames, three steps
            return AnimatedFile(2, {{0, 0.1f}, {1, 0.1f}, {0, 0.2f}}, 0);
        default:  // version 2: 4 x 2 R8G8B8, two levels
            return SingleFrameFile(2, PatternFrame(Desc2D(kFormatR8G8B8, 4, 2, 2)));
    }
}

// Each case breaks one thing in a file that is otherwise valid, so the reason must name exactly
// that thing.
TEST(TextureFileTest, DamagedFilesAreRefusedWithTheReason) {
    using Bytes = std::vector<uint8_t>;
    // Offsets in the animated base: the sequence follows two frames of 47 bytes.
    constexpr size_t kSequence = kV1Frame + 2 * 47, kSteps = kSequence + 4, kLoop = kSteps + 3 * 8;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // In the animated base a frame is 43 bytes plus 4 pixels, so the sequence length lies at 113,
    // the steps at 117 and the loop start at 141. A step is an int frame and a float duration:
    // kSteps + 8 is the frame of step 1, kSteps + 12 its duration. In base 2 the second level
    // begins at 48 + 24 = 72.
    const struct Case {
        const char* name;
        int base;
        std::function<void(Bytes&)> damage;
        const char* reason;
    } cases[] = {
        {"other magic", 0, [](Bytes& b) { b[2] = '3'; }, "no ZR2 header"},
        {"version 3", 0, [](Bytes& b) { PatchInt(b, 3, 3); }, "version 3"},
        {"negative version", 0, [](Bytes& b) { PatchInt(b, 3, -1); }, "version -1"},
        {"shorter than a checksum", 0, [](Bytes& b) { b.resize(12); }, "only 12 bytes"},
        {"unknown format", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescFormat, 99); },
         "unknown format code 99"},
        {"depth format", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescFormat, kFormatD24S8); },
         "cannot be stored"},
        {"format without a code", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescFormat, kFormatNone); },
         "unknown format code 16"},
        {"unknown type", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescType, 7); }, "unknown texture type 7"},
        {"no image width", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescImageWidth, 0); },
         "image size 0 x 4"},
        {"negative texture width", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescAllocWidth, -4); },
         "texture size -4 x 4"},
        {"huge width", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescAllocWidth, 1 << 20); }, "texture size"},
        {"no levels", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescLevels, 0); }, "level count 0"},
        {"negative levels", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescLevels, -3); }, "level count -3"},
        {"more levels than the chain", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kDescLevels, 4); },
         "level count 4"},
        {"address mode 0", 0, [](Bytes& b) { b[kV0Frame + kAddressU] = 0; }, "address mode 0"},
        {"address mode -2", 0, [](Bytes& b) { b[kV0Frame + kAddressU + 2] = 0xFE; }, "address mode -2"},
        {"bias not a number", 0, [nan](Bytes& b) { PatchFloat(b, kV0Frame + kBias, nan); },
         "bias is not a number"},
        {"negative byte count", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kFirstCount, -1); },
         "level 0: byte count out of range"},
        {"byte count past the end", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kFirstCount, 0x7FFFFFFF); },
         "level 0: byte count out of range"},
        {"level too short", 0, [](Bytes& b) { PatchInt(b, kV0Frame + kFirstCount, 63); },
         "level 0 holds 63 bytes, 64 expected"},
        {"frame count past the end", 1, [](Bytes& b) { PatchInt(b, 15, 100000); },
         "frame count out of range"},
        {"negative frame count", 1, [](Bytes& b) { PatchInt(b, 15, -2); }, "frame count out of range"},
        {"no frames", 1, [](Bytes& b) { PatchInt(b, 15, 0); }, "no frames"},
        {"sequence past the end", 1, [](Bytes& b) { PatchInt(b, kSequence, 1000); },
         "sequence length out of range"},
        {"negative sequence", 1, [](Bytes& b) { PatchInt(b, kSequence, -1); },
         "sequence length out of range"},
        {"empty sequence", 1, [](Bytes& b) { PatchInt(b, kSequence, 0); }, "without a sequence"},
        {"frame index past the frames", 1, [](Bytes& b) { PatchInt(b, kSteps + 8, 2); },
         "step 1 shows frame 2 of 2"},
        {"negative frame index", 1, [](Bytes& b) { PatchInt(b, kSteps, -1); }, "step 0 shows frame -1 of 2"},
        {"negative duration", 1, [](Bytes& b) { PatchFloat(b, kSteps + 4, -0.5f); },
         "step 0 lasts -0.5 seconds"},
        {"duration not a number", 1, [nan](Bytes& b) { PatchFloat(b, kSteps + 12, nan); }, "step 1 lasts"},
        {"endless duration", 1, [inf](Bytes& b) { PatchFloat(b, kSteps + 20, inf); }, "step 2 lasts"},
        {"loop start past the sequence", 1, [](Bytes& b) { PatchInt(b, kLoop, 3); }, "loop start 3 outside"},
        {"negative loop start", 1, [](Bytes& b) { PatchInt(b, kLoop, -1); }, "loop start -1 outside"},
        {"damaged second frame", 1, [](Bytes& b) { PatchInt(b, kV1Frame + 47 + kDescType, 5); },
         "frame 1: unknown texture type 5"},
        {"version 2 format byte 3", 2, [](Bytes& b) { b[31] = 3; }, "pixel format byte 3"},
        {"version 2 without levels", 2, [](Bytes& b) { PatchInt(b, 32, 0); }, "level count 0"},
        {"version 2 level 0 of no height", 2, [](Bytes& b) { PatchInt(b, 40, 0); }, "level 0 is 4 x 0"},
        {"version 2 image width 0", 2, [](Bytes& b) { PatchInt(b, 19, 0); }, "image size 0 x 2"},
        {"version 2 next level of no width", 2, [](Bytes& b) { PatchInt(b, 48 + 24, 0); },
         "level 1 is 0 x 1"},
        {"version 2 level too short", 2, [](Bytes& b) { PatchInt(b, 44, 23); },
         "level 0 holds 23 bytes, 24 expected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from freshly written bytes, and the damage is done afterwards because
        // the writer would refuse most of these values itself.
        Bytes bytes = WriteOrFail(DamageBase(c.base));
        c.damage(bytes);
        TextureFileData back;
        WString why;
        EXPECT_FALSE(ReadTextureFile(bytes, &back, &why));
        EXPECT_NE(ToUtf8(why).find(c.reason), std::string::npos) << ToUtf8(why);
        // A refused file must leave no frames behind, even when the first frame was good and only
        // the second is damaged.
        EXPECT_TRUE(back.frames.empty());
    }
}

TEST(TextureFileTest, EveryTruncationIsRefused) {
    // One base per version, plus a compressed cube, whose six faces give many more places to stop
    // in the middle.
    const TextureFileData bases[] = {DamageBase(0), DamageBase(1), DamageBase(2),
                                     SingleFrameFile(0, PatternFrame(DescCube(kFormatDXT3, 4, 3)))};
    for (const TextureFileData& base : bases) {
        const std::vector<uint8_t> bytes = WriteOrFail(base);
        SCOPED_TRACE(base.version);
        TextureFileData back;
        // The whole file has to be accepted first; otherwise the refusals below would prove
        // nothing.
        ASSERT_TRUE(ReadTextureFile(bytes, &back, nullptr));
        // From the empty file up to one byte short of complete. Since each is refused, no version
        // has an optional tail a reader could do without.
        for (size_t n = 0; n < bytes.size(); ++n) {
            const std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
            WString why;
            EXPECT_FALSE(ReadTextureFile(cut, &back, &why)) << n << " bytes";
            // Each refusal must also give a reason, since the loader puts it in its log line.
            EXPECT_FALSE(why.empty()) << n << " bytes";
        }
    }
}

TEST(TextureFileTest, TheWriterRefusesWhatTheReaderWouldRefuse) {
    using Data = TextureFileData;
    TextureFileFrame shortLevel = PatternFrame(Desc2D(kFormatA8R8G8B8, 4, 4, 2));
    // Level 1 is 2 x 2 pixels of 4 bytes, 16 in all; dropping one leaves the 15 named in the
    // expected reason.
    shortLevel.faces[0][1].bytes.pop_back();
    // Mostly mistakes in the data handed over, which the writer must find before a file exists. A
    // loop start of 1 fails because the one-step sequence has only step 0, and frame 2 of 2
    // because frames count from 0.
    const struct Case {
        const char* name;
        Data data;
        const char* reason;
    } cases[] = {
        {"no frames", Data{}, "no frames"},
        {"two frames in version 0",
         [] {
             // Built as an animated file and then relabelled, since version 0 has no room for a
             // frame count.
             Data d = AnimatedFile(2, {{0, 0.1f}}, 0);
             d.version = 0;
             return d;
         }(),
         "version 0 holds one frame, not 2"},
        {"a level of the wrong size", SingleFrameFile(0, shortLevel), "level 1 holds 15 bytes, 16 expected"},
        {"version 2 of a cube", SingleFrameFile(2, PatternFrame(DescCube(kFormatA8R8G8B8, 4, 1))),
         "2D textures only"},
        {"version 2 of A8", SingleFrameFile(2, PatternFrame(Desc2D(kFormatA8, 4, 4, 1))),
         "cannot hold format code 3"},
        {"animated without a sequence", AnimatedFile(2, {}, 0), "needs a sequence"},
        {"step of a missing frame", AnimatedFile(2, {{2, 0.1f}}, 0), "shows frame 2 of 2"},
        {"negative duration", AnimatedFile(2, {{0, -1.0f}}, 0), "lasts -1 seconds"},
        {"loop start past the end", AnimatedFile(2, {{0, 1.0f}}, 1), "loop start 1 outside"},
        {"version 5",
         [] {
             Data d = DamageBase(0);
             d.version = 5;
             return d;
         }(),
         "version 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes;
        WString why;
        EXPECT_FALSE(WriteTextureFile(c.data, &bytes, &why));
        EXPECT_NE(ToUtf8(why).find(c.reason), std::string::npos) << ToUtf8(why);
        // Nothing half-written comes back: the output stays empty when the data is refused.
        EXPECT_TRUE(bytes.empty());
    }
}

// The loader names the file in its log line, for damaged files and for textures the device cannot
// make alike, and returns nothing.
TEST(TextureFileTest, TheLoaderNamesRefusedFiles) {
    // This test has no fixture, so it mounts its own directory here and unmounts it at the end. It
    // calls the loader directly with full paths; neither the factory nor the cache takes part.
    test::TempDir dir;
    test::LogCapture log;
    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(dir.Path()));
    std::vector<uint8_t> damaged = WriteOrFail(DamageBase(1));
    // The offset is 19 + 39 = 58, the byte count of the first level in frame 0. 1 << 30 is far
    // more than the file holds.
    PatchInt(damaged, kV1Frame + 32 + 3 + 4, 1 << 30);
    const std::vector<uint8_t> good = WriteOrFail(DamageBase(0));
    dir.Write("Textures/Bad.ZRT", std::string(damaged.begin(), damaged.end()));
    dir.Write("Textures/Good.ZRT", std::string(good.begin(), good.end()));

    TextureFileLoader loader;
    MemoryTextureDevice device;
    EXPECT_EQ(loader.Create(u"Textures\\Bad.ZRT", device), nullptr);
    EXPECT_TRUE(
        log.Contains("Textures\\Bad.ZRT is not a valid texture (frame 0, level 0: byte count out of range)"));
    // The file is checked completely before the device is asked for anything, so a damaged one
    // costs no device texture.
    EXPECT_TRUE(device.created.empty());

    EXPECT_EQ(loader.Create(u"Textures\\None.ZRT", device), nullptr);
    EXPECT_TRUE(log.Contains("Textures\\None.ZRT is not a valid texture (file not found)"));

    // Now the file is good and the device is at fault, which the log line has to tell apart from a
    // damaged file.
    device.refuse = true;
    EXPECT_EQ(loader.Create(u"Textures\\Good.ZRT", device), nullptr);
    EXPECT_TRUE(log.Contains("Textures\\Good.ZRT is not a valid texture for this device"));

    device.refuse = false;
    std::unique_ptr<Texture> t(loader.Create(u"Textures\\Good.ZRT", device));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetName(), u"Textures\\Good.ZRT");
    t.reset();
    Files().UnmountAll();
}

// ---- animated textures ---------------------------------------------------------------------------

std::unique_ptr<AnimatedTexture> LoadAnimated(MemoryTextureDevice& device, const TextureFileData& data) {
    TextureFileData back;
    WString why;
    EXPECT_TRUE(ReadTextureFile(WriteOrFail(data), &back, &why)) << ToUtf8(why);
    Texture* t = CreateTextureFromFileData(back, u"Anim.ZRT", device, &why);
    EXPECT_NE(t, nullptr) << ToUtf8(why);
    auto* a = dynamic_cast<AnimatedTexture*>(t);
    EXPECT_NE(a, nullptr);
    return std::unique_ptr<AnimatedTexture>(a);
}

TEST(AnimatedTextureFileTest, PlaysTheSequenceFromTheFile) {
    MemoryTextureDevice device;
    // Three frames; the steps 0.1, 0.1 and 0.2 seconds long return to step 1 after the last.
    std::unique_ptr<AnimatedTexture> a =
        LoadAnimated(device, AnimatedFile(3, {{0, 0.1f}, {1, 0.1f}, {2, 0.2f}}, 1));
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->GetFrames().size(), 3u);
    ASSERT_EQ(a->GetSequence().size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The steps refer to the frame textures themselves. In this file step i shows frame i, so
        // both lists run in parallel.
        EXPECT_EQ(a->GetSequence()[i].frame, a->GetFrames()[i]);
        EXPECT_EQ(a->GetFrames()[i]->GetName(), u"Anim.ZRT");
        // Each frame holds its own picture.
        EXPECT_EQ(static_cast<MemoryTexture2D*>(a->GetFrames()[i])->Levels().levels[0],
                  PatternFrame(Desc2D(kFormatA8, 2, 2, 1), static_cast<int>(i)).faces[0][0].bytes);
    }
    EXPECT_EQ(a->GetLoopStart(), 1);
    EXPECT_EQ(a->GetCurrent(), a->GetFrames()[0]);
    EXPECT_EQ(a->GetSize().width, 2.0f);

    // 0.35 seconds uses up the steps of 0.1 and 0.1 and leaves 0.15 in step 2, which lasts 0.2.
    a->Advance(0.35f);
    EXPECT_EQ(a->GetPosition(), 2);
    EXPECT_NEAR(a->GetTimeOnPosition(), 0.15f, 1e-5f);
    EXPECT_EQ(a->GetCurrent(), a->GetFrames()[2]);
    // Through step 1 and back to step 2; step 0 is not shown again.
    a->Advance(0.3f);
    // 0.15 + 0.3 = 0.45: step 2 takes 0.2 and step 1 takes 0.1, which leaves 0.15 in step 2. Had
    // the loop gone back to step 0, the position would be step 1.
    EXPECT_EQ(a->GetPosition(), 2);
    EXPECT_NEAR(a->GetTimeOnPosition(), 0.15f, 1e-5f);
    a->Advance(0.06f);
    // 0.15 + 0.06 is just over the 0.2 of step 2, so the loop returns to step 1.
    EXPECT_EQ(a->GetPosition(), 1);

    std::unique_ptr<Texture> clone(a->Clone());
    auto* c = dynamic_cast<AnimatedTexture*>(clone.get());
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c, a.get());
    // A clone starts from the beginning, although the original stands at step 1 at this moment.
    EXPECT_EQ(c->GetPosition(), 0);
    EXPECT_EQ(c->GetTimeOnPosition(), 0.0f);
    EXPECT_EQ(c->GetLoopStart(), 1);
    EXPECT_EQ(c->GetFrames(), a->GetFrames());  // the same frame textures, not copies
    c->Advance(0.15f);
    EXPECT_EQ(c->GetPosition(), 1);
    EXPECT_EQ(a->GetPosition(), 1);

    a->Rewind();
    // Rewinding goes to step 0 and not to the loop start, which is 1 here.
    EXPECT_EQ(a->GetPosition(), 0);
    EXPECT_EQ(a->GetTimeOnPosition(), 0.0f);

    // The frames outlive the original while a clone uses them.
    a.reset();
    // Resetting a has released only its own hold on the frames. The clone keeps them, so its
    // current frame is still usable.
    ASSERT_NE(c->GetCurrent(), nullptr);
    EXPECT_EQ(c->GetCurrent()->GetWidth(), 2.0f);
}

TEST(AnimatedTextureFileTest, StepsWithoutDurationNeverHoldTheFrameLoop) {
    // A position of -1 means that the exact step is not checked. That is the case for 1e9 seconds,
    // where neighbouring floats are 64 apart and a step of 0.2 cannot be told from rounding.
    const struct Case {
        const char* name;
        std::vector<TextureFileStep> steps;
        int32_t loopStart;
        float advance;
        int32_t position;
    } cases[] = {
        {"every step without duration", {{0, 0.0f}, {1, 0.0f}, {2, 0.0f}}, 0, 1.0f, 0},
        {"a loop of steps without duration", {{0, 0.1f}, {1, 0.0f}, {2, 0.0f}}, 1, 0.15f, 1},
        {"one step without duration is passed", {{0, 0.5f}, {1, 0.0f}, {2, 0.25f}}, 0, 0.6f, 2},
        {"a very long pause", {{0, 0.1f}, {1, 0.0f}, {2, 0.2f}}, 1, 1e9f, -1},
    };
    MemoryTextureDevice device;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<AnimatedTexture> a = LoadAnimated(device, AnimatedFile(3, c.steps, c.loopStart));
        ASSERT_NE(a, nullptr);
        // Steps without duration use up no time, and taking 0.2 from 1e9 as a float changes
        // nothing, so a plain loop that subtracts each step would never end. In the third case 0.6
        // passes 0.5 and the empty step, and stops 0.1 into step 2.
        a->Advance(c.advance);
        if (c.position >= 0) {
            EXPECT_EQ(a->GetPosition(), c.position);
        }
        // Advancing again from wherever the first call stopped must also return and leave a valid
        // step.
        a->Advance(c.advance);
        EXPECT_GE(a->GetPosition(), 0);
        EXPECT_LT(a->GetPosition(), 3);
    }
}

TEST(AnimatedTextureFileTest, AFrameTheDeviceCannotMakeLeavesNothingBehind) {
    TextureFileData data = AnimatedFile(2, {{0, 0.1f}, {1, 0.1f}}, 0);
    // The second frame gets another format so that the device below can accept one frame and
    // refuse the other.
    data.frames[1] = PatternFrame(Desc2D(kFormatA8R8G8B8, 2, 2, 1));
    const size_t before = CountAnimatedTextures();
    // The device takes the first frame and refuses the second.
    struct PickyDevice : MemoryTextureDevice {
        Texture* CreateTexture(const TextureDesc& d) override {
            // Only A8 reaches the real implementation; a null result is how a device says that it
            // cannot make a texture.
            return d.format == kFormatA8 ? MemoryTextureDevice::CreateTexture(d) : nullptr;
        }
    } picky;
    WString why;
    EXPECT_EQ(CreateTextureFromFileData(data, u"Anim.ZRT", picky, &why), nullptr);
    // The reason gives the format code of the refused frame, which is 0 for A8R8G8B8.
    EXPECT_NE(ToUtf8(why).find("cannot make a texture of format 0"), std::string::npos) << ToUtf8(why);
    // The animated texture must not survive the failure: the count is back where it was before the
    // attempt.
    EXPECT_EQ(CountAnimatedTextures(), before);
}

}  // namespace
}  // namespace zr
