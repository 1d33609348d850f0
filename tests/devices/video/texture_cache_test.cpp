// The texture cache: sharing by checksum, the placeholder of missing files, files without a
// checksum, and what each kind of texture hands to a second user.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "devices/video/texture_cache.h"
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
using test::PatternFrame;
using test::SingleFrameFile;
using test::WriteOrFail;

// Puts one temporary directory behind the global file system and the texture factory, so a test
// can write real files and load them by bare name. Members are destroyed in reverse order: the
// device with its cache goes first, then the log capture, then the directory.
class TextureCacheTest : public ::testing::Test {
protected:
    // Files() and TextureFactory() outlive a single test, so whatever an earlier one left mounted
    // or registered is dropped before anything is added. The added folder is what turns a request
    // for A.ZRT into Textures\A.ZRT.
    void SetUp() override {
        Files().UnmountAll();
        Files().Mount(new DirectoryFileSystem(dir_.Path()));
        TextureFactory().ClearFolders();
        TextureFactory().AddFolder(u"Textures");
        RegisterTextureLoaders();
    }
    // Runs after the test body, when textures held there in smart pointers are already gone, but
    // before device_ is destroyed. Tests outside this fixture then start without its mounts,
    // folders and loaders.
    void TearDown() override {
        UnregisterTextureLoaders();
        TextureFactory().ClearFolders();
        Files().UnmountAll();
    }

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir_.Write("Textures/" + name, std::string(bytes.begin(), bytes.end()));
    }
    // Reads the file from disk again, so a test can prove that loading left its bytes alone.
    std::vector<uint8_t> Read(const std::string& name) {
        const std::string s = dir_.Read("Textures/" + name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }
    std::map<int32_t, VideoDevice::CacheEntry>& Cache() { return device_.TextureCache(); }
    // Takes the checksum out of the header and computes nothing, so it only suits files in which
    // the checksum has been stored.
    static uint32_t Checksum(const std::vector<uint8_t>& bytes) {
        return StoredResourceChecksum(bytes.data(), bytes.size());
    }

    test::TempDir dir_;
    test::LogCapture log_;
    test::MemoryTextureDevice device_;
};

// Equal seeds give identical bytes and so one cache key; another seed changes the pixels and with
// them the checksum. The levels are 4 x 4, 2 x 2 and 1 x 1.
std::vector<uint8_t> PlainFile(int seed = 0) {
    return WriteOrFail(SingleFrameFile(0, PatternFrame(Desc2D(kFormatA8R8G8B8, 4, 4, 3), seed)));
}

TEST_F(TextureCacheTest, LaterUsersGetClonesAndTheEntryLivesWithItsLastHandle) {
    const std::vector<uint8_t> bytes = PlainFile();
    Write("A.ZRT", bytes);
    // The cache is keyed by int32_t while checksums are unsigned: the same 32 bits are kept, and a
    // key may come out negative.
    const auto key = static_cast<int32_t>(Checksum(bytes));

    Texture* first = device_.LoadResource(u"A.ZRT");
    // The other spelling must reach the same entry, whose path stays as the first request resolved
    // it.
    Texture* second = device_.LoadResource(u"a.zrt");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(device_.created.size(), 1u);  // one device texture for both
    EXPECT_EQ(static_cast<MemoryTexture2D*>(first)->Shared(),
              static_cast<MemoryTexture2D*>(second)->Shared());
    EXPECT_EQ(first->GetCacheKey(), key);
    EXPECT_EQ(second->GetCacheKey(), key);
    // Checked with count() before the entry is read, because operator[] on a map would insert an
    // empty entry for a missing key and hide the failure.
    ASSERT_EQ(Cache().count(key), 1u);
    EXPECT_EQ(Cache()[key].path, u"Textures\\A.ZRT");
    EXPECT_EQ(Cache()[key].instances, (std::vector<Texture*>{first, second}));
    // Level 2 is the 1 x 1 end of the chain, a single pixel of 4 bytes, so the whole chain was
    // loaded and not just the top.
    EXPECT_EQ(static_cast<MemoryTexture2D*>(first)->Levels().levels[2],
              PatternFrame(Desc2D(kFormatA8R8G8B8, 4, 4, 3)).faces[0][2].bytes);

    // The handles are raw pointers because the order of deletion is under test. Deleting one takes
    // it out of the entry's instance list; the entry itself goes with the last one.
    delete first;
    ASSERT_EQ(Cache().count(key), 1u);
    EXPECT_EQ(Cache()[key].instances, std::vector<Texture*>{second});
    // A third user clones whatever handle is left.
    Texture* third = device_.LoadResource(u"A.ZRT");
    EXPECT_EQ(device_.created.size(), 1u);
    delete second;
    delete third;
    EXPECT_TRUE(Cache().empty());
    // Once every handle is gone the file is loaded again.
    std::unique_ptr<Texture> again(device_.LoadResource(u"A.ZRT"));
    // The count goes from 1 to 2 because the entry went with its last handle, leaving nothing to
    // clone.
    EXPECT_EQ(device_.created.size(), 2u);
}

// The key comes from the content and not from the name. Both copies use seed 0 and share a key, B
// uses seed 1, so three requests make two device textures.
TEST_F(TextureCacheTest, OnePictureUnderTwoNamesIsLoadedOnce) {
    Write("A.ZRT", PlainFile());
    Write("Copy of A.ZRT", PlainFile());
    Write("B.ZRT", PlainFile(1));
    std::unique_ptr<Texture> a(device_.LoadResource(u"A.ZRT"));
    std::unique_ptr<Texture> copy(device_.LoadResource(u"Copy of A.ZRT"));
    std::unique_ptr<Texture> b(device_.LoadResource(u"B.ZRT"));
    ASSERT_TRUE(a && copy && b);
    EXPECT_EQ(device_.created.size(), 2u);
    EXPECT_EQ(a->GetCacheKey(), copy->GetCacheKey());
    EXPECT_NE(a->GetCacheKey(), b->GetCacheKey());
    // The entry keeps the path of the file that created it, even though the shared picture has
    // since been renamed.
    EXPECT_EQ(Cache()[a->GetCacheKey()].path, u"Textures\\A.ZRT");
    // The handles share one picture, and it is named after the latest request.
    EXPECT_EQ(copy->GetName(), u"Textures\\Copy of A.ZRT");
    EXPECT_EQ(b->GetName(), u"Textures\\B.ZRT");
}

// All missing names fall under the one key kMissingTextureKey, so the second request clones the
// first checkerboard instead of making another.
TEST_F(TextureCacheTest, MissingFilesShareOneCheckerboard) {
    Texture* one = device_.LoadResource(u"Nowhere.ZRT");
    Texture* two = device_.LoadResource(u"Elsewhere.ZRT");
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    EXPECT_NE(one, two);
    EXPECT_TRUE(log_.Contains("TextureFactory: Texture ^1Nowhere.ZRT^7 not found!"));
    EXPECT_TRUE(log_.Contains("Elsewhere.ZRT^7 not found!"));
    ASSERT_EQ(device_.created.size(), 1u);
    const TextureDesc& d = device_.created[0];
    EXPECT_EQ(d.format, kFormatR8G8B8);
    EXPECT_EQ(d.allocWidth, 64);
    EXPECT_EQ(d.allocHeight, 64);
    EXPECT_EQ(d.levels, 1);
    EXPECT_EQ(one->GetCacheKey(), kMissingTextureKey);
    EXPECT_EQ(two->GetCacheKey(), kMissingTextureKey);
    // The placeholder stands for no particular file, so it carries no name; the requested names
    // appear only in the log.
    EXPECT_EQ(one->GetName(), u"");
    EXPECT_EQ(Cache()[kMissingTextureKey].instances.size(), 2u);

    auto& levels = static_cast<MemoryTexture2D*>(one)->Levels();
    ASSERT_EQ(levels.uploads.size(), 1u);
    EXPECT_EQ(levels.uploads[0].formatCode, kFormatR8G8B8);
    // 64 pixels of 3 bytes make a row of 192 bytes.
    EXPECT_EQ(levels.uploads[0].pitch, 192);
    const platform::Image picture = levels.Picture(0);
    // A pixel is black where x + y is even and white where it is odd: (1, 0) and (0, 1) are white,
    // and (63, 63) with the sum 126 is black again.
    EXPECT_EQ(picture.Pixel(0, 0), 0xFF000000u);
    EXPECT_EQ(picture.Pixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(picture.Pixel(0, 1), 0xFFFFFFFFu);
    EXPECT_EQ(picture.Pixel(63, 63), 0xFF000000u);
    delete one;
    delete two;
    EXPECT_TRUE(Cache().empty());
}

TEST_F(TextureCacheTest, FilesWithoutChecksumAreKeyedInMemoryAndNeverWritten) {
    // Stored values 0, 2 and 3 all count as having no checksum. The value also serves as the seed,
    // so each round has its own picture and key.
    for (uint32_t stored : {0u, 2u, 3u}) {
        SCOPED_TRACE(stored);
        // Without this the "has no CRC" line of the first round would satisfy the later ones too.
        log_.Clear();
        std::vector<uint8_t> bytes = PlainFile(static_cast<int>(stored));
        test::PatchInt(bytes, kResourceChecksumOffset, static_cast<int32_t>(stored));
        Write("NoSum.ZRT", bytes);
        const auto before = std::filesystem::last_write_time(dir_.File("Textures/NoSum.ZRT"));
        // Read-only from here on, so an attempt to write the checksum back into the file would run
        // into the permissions as well as the checks below.
        std::filesystem::permissions(dir_.File("Textures/NoSum.ZRT"), std::filesystem::perms::owner_read);

        std::unique_ptr<Texture> a(device_.LoadResource(u"NoSum.ZRT"));
        std::unique_ptr<Texture> b(device_.LoadResource(u"NoSum.ZRT"));
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        // The patched field lies before offset 16, where the summed bytes begin, so the result is
        // the same as for the file before the patch.
        const uint32_t computed = ComputeResourceChecksum(bytes.data(), bytes.size());
        EXPECT_EQ(static_cast<uint32_t>(a->GetCacheKey()), computed);
        EXPECT_EQ(b->GetCacheKey(), a->GetCacheKey());
        EXPECT_EQ(Cache().size(), 1u);
        EXPECT_TRUE(log_.Contains("Textures\\NoSum.ZRT has no CRC"));
        EXPECT_EQ(Read("NoSum.ZRT"), bytes);
        EXPECT_EQ(std::filesystem::last_write_time(dir_.File("Textures/NoSum.ZRT")), before);

        // The same picture with its checksum written is the same entry.
        std::vector<uint8_t> summed = bytes;
        StoreResourceChecksum(summed);
        Write("Summed.ZRT", summed);
        std::unique_ptr<Texture> c(device_.LoadResource(u"Summed.ZRT"));
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->GetCacheKey(), a->GetCacheKey());
        // The next round writes NoSum.ZRT again and needs the owner's write permission back.
        std::filesystem::permissions(dir_.File("Textures/NoSum.ZRT"), std::filesystem::perms::owner_all);
        // The entry is shared by all three handles and must be gone before the next round, which
        // expects exactly one entry.
        a.reset();
        b.reset();
        c.reset();
        EXPECT_TRUE(Cache().empty());
    }
}

TEST_F(TextureCacheTest, FilesThatCannotBeTexturesGiveNothing) {
    std::vector<uint8_t> badVersion = PlainFile();
    // The version is the int at offset 3, right behind the three magic bytes.
    test::PatchInt(badVersion, 3, 9);
    StoreResourceChecksum(badVersion);
    const struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* logLine;
    } cases[] = {
        {"Short.ZRT",
         {'Z', 'R', '2', 0, 0, 0, 0, 1, 2, 3},
         "Textures\\Short.ZRT is not a valid texture (only 10 bytes)"},
        {"Empty.ZRT", {}, "Textures\\Empty.ZRT is not a valid texture (only 0 bytes)"},
        {"Version.ZRT", badVersion, "Textures\\Version.ZRT is not a valid texture (version 9)"},
        {"Notes.TXT", std::vector<uint8_t>(40, 'x'),
         "TextureFactory: Texture Textures\\Notes.TXT cannot be decoded!"},
        {"Broken.PNG", std::vector<uint8_t>(40, 'x'), "Textures\\Broken.PNG is not a valid texture"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.name, c.bytes);
        // A file that exists but cannot be decoded gives null; the checkerboard is only for files
        // that are not found.
        EXPECT_EQ(device_.LoadResource(WidenString(c.name)), nullptr);
        EXPECT_TRUE(log_.Contains(c.logLine));
        // A failed load must leave no entry behind, or a later request for the same bytes would
        // find one without a usable handle.
        EXPECT_TRUE(Cache().empty());
        EXPECT_TRUE(device_.created.empty());
    }
    // A device that cannot make the texture.
    Write("Good.ZRT", PlainFile());
    // With a refusing device even the checkerboard cannot be made, so the missing file below gives
    // null too.
    device_.refuse = true;
    EXPECT_EQ(device_.LoadResource(u"Good.ZRT"), nullptr);
    EXPECT_TRUE(log_.Contains("Textures\\Good.ZRT is not a valid texture for this device"));
    EXPECT_EQ(device_.LoadResource(u"Missing.ZRT"), nullptr);
    EXPECT_TRUE(Cache().empty());
    // Without loaders nothing is loaded, and the log says why.
    device_.refuse = false;
    UnregisterTextureLoaders();
    EXPECT_EQ(device_.LoadResource(u"Good.ZRT"), nullptr);
    EXPECT_TRUE(log_.Contains("no texture loaders are registered"));
}

TEST_F(TextureCacheTest, PicturesLoadAsTexturesWithTheirMipChain) {
    const platform::Image square = test::MakePicture(8, 4, [](int x, int y) {
        // The factors keep each channel within a byte (7 * 30 = 210, 3 * 60 = 180), and alpha
        // differs per column, so a file type that dropped alpha would show.
        return std::array<uint8_t, 4>{uint8_t(x * 30), uint8_t(y * 60), 200, uint8_t(255 - x)};
    });
    const platform::Image odd = test::MakePicture(6, 3, [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), 0, 255};
    });
    // 8 x 4 gives four levels: 8 x 4, 4 x 2, 2 x 1 and 1 x 1. The sides of 6 x 3 are not powers of
    // two, so it stays at one level. The mixed spellings show that the extension's case does not
    // matter.
    const struct Case {
        const char* name;
        platform::ImageFileType type;
        const platform::Image* picture;
        int32_t levels;
    } cases[] = {
        {"Square.PNG", platform::ImageFileType::Png, &square, 4},
        {"Square.tga", platform::ImageFileType::Tga, &square, 4},
        {"Square.Bmp", platform::ImageFileType::Bmp, &square, 4},
        {"Odd.png", platform::ImageFileType::Png, &odd, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const platform::PixelView view{c.picture->pixels.data(),   c.picture->width,
                                       c.picture->height,          0,
                                       platform::PixelOrder::Rgba, false};
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(platform::EncodeImage(view, c.type, &bytes));
        Write(c.name, bytes);
        std::unique_ptr<Texture> t(device_.LoadResource(WidenString(c.name)));
        std::unique_ptr<Texture> shared(device_.LoadResource(WidenString(c.name)));
        ASSERT_NE(t, nullptr);
        ASSERT_NE(shared, nullptr);
        EXPECT_EQ(t->GetFormat(), kFormatA8R8G8B8);
        EXPECT_EQ(t->GetLevelCount(), c.levels);
        // Picture files have no checksum field of their own, so the key is computed over the
        // encoded file bytes.
        EXPECT_EQ(t->GetCacheKey(),
                  static_cast<int32_t>(ComputeResourceChecksum(bytes.data(), bytes.size())));
        EXPECT_EQ(t->GetName(), u"Textures\\" + WidenString(c.name));
        auto& levels = static_cast<MemoryTexture2D*>(t.get())->Levels();
        EXPECT_EQ(levels.Picture(0).pixels, c.picture->pixels);
        const std::vector<platform::Image> chain = BuildMipChain(*c.picture, c.levels);
        for (int32_t l = 1; l < c.levels; ++l)
            EXPECT_EQ(levels.Picture(l).pixels, chain[static_cast<size_t>(l)].pixels) << "level " << l;
        const SamplerSettings* s = t->GetSamplerSettings();
        // The same split decides the sampling: pictures with a chain wrap and blend between
        // levels, the 6 x 3 one is clamped and uses no mips.
        EXPECT_EQ(s->addressU, c.levels > 1 ? kAddressWrap : kAddressClamp);
        EXPECT_EQ(s->mipFilter, c.levels > 1 ? kFilterLinear : kFilterNone);
    }
    // Eight handles but four textures, one per file. The three Square files hold the same picture
    // in different encodings, so their bytes and keys differ and they are not shared.
    EXPECT_EQ(device_.created.size(), 4u);
}

// Cubes are not cloned: each request makes its own device texture. Both handles still join one
// entry under the same key, and the entry lasts until the second is deleted.
TEST_F(TextureCacheTest, CubesAreLoadedAgainForEachUser) {
    Write("Sky.ZRT", WriteOrFail(SingleFrameFile(0, PatternFrame(DescCube(kFormatA8R8G8B8, 4, 2)))));
    Texture* one = device_.LoadResource(u"Sky.ZRT");
    Texture* two = device_.LoadResource(u"Sky.ZRT");
    ASSERT_NE(dynamic_cast<MemoryCubeTexture*>(one), nullptr);
    ASSERT_NE(dynamic_cast<MemoryCubeTexture*>(two), nullptr);
    EXPECT_NE(one, two);
    EXPECT_EQ(device_.created.size(), 2u);
    EXPECT_EQ(one->GetCacheKey(), two->GetCacheKey());
    EXPECT_EQ(Cache()[one->GetCacheKey()].instances.size(), 2u);
    EXPECT_EQ(two->GetName(), u"Textures\\Sky.ZRT");
    delete one;
    EXPECT_EQ(Cache().size(), 1u);
    delete two;
    EXPECT_TRUE(Cache().empty());
}

TEST_F(TextureCacheTest, AnimatedTexturesAreClonedWithSharedFrames) {
    Write("Anim.ZRT", WriteOrFail(AnimatedFile(3, {{0, 0.1f}, {1, 0.1f}, {2, 0.2f}}, 1)));
    std::unique_ptr<Texture> one(device_.LoadResource(u"Anim.ZRT"));
    std::unique_ptr<Texture> two(device_.LoadResource(u"Anim.ZRT"));
    auto* a = dynamic_cast<AnimatedTexture*>(one.get());
    auto* b = dynamic_cast<AnimatedTexture*>(two.get());
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    EXPECT_EQ(device_.created.size(), 3u);  // the frames, once
    EXPECT_EQ(a->GetFrames(), b->GetFrames());
    // 0.15 seconds uses up the first step of 0.1 and stops in the second. The other handle stays
    // at step 0, since the frames are shared but the playing position is not.
    a->Advance(0.15f);
    EXPECT_EQ(a->GetPosition(), 1);
    EXPECT_EQ(b->GetPosition(), 0);
    EXPECT_EQ(b->GetCacheKey(), a->GetCacheKey());
    // The handle that was loaded first goes away here, and the clone must keep the 2 x 2 frames
    // alive by itself. The pointer a dangles from now on.
    one.reset();
    EXPECT_EQ(Cache().size(), 1u);
    EXPECT_EQ(b->GetCurrent()->GetWidth(), 2.0f);
    two.reset();
    EXPECT_TRUE(Cache().empty());
}

// ReadTextureCacheKey takes the full path including the folder, as it does not go through the
// factory's search. It hands out the unsigned checksum, and for a missing file it returns false
// and logs the path.
TEST_F(TextureCacheTest, TheCacheKeyOfAFile) {
    const std::vector<uint8_t> summed = PlainFile();
    Write("Summed.ZRT", summed);
    uint32_t key = 0;
    ASSERT_TRUE(ReadTextureCacheKey(u"Textures\\Summed.ZRT", &key));
    EXPECT_EQ(key, Checksum(summed));
    EXPECT_FALSE(ReadTextureCacheKey(u"Textures\\None.ZRT", &key));
    EXPECT_TRUE(log_.Contains("Textures\\None.ZRT cannot be opened"));
}

}  // namespace
}  // namespace zr
