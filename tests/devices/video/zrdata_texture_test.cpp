// The data tool's texture files, read back by the engine: the levels as the reader decodes them,
// the textures as the GL device holds them, and the demo textures of the run folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/resource_factory.h"
#include "devices/video/gl/gl_resources.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/texture_cache.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_loaders.h"
#include "platform/gl/egl_context.h"
#include "tests/devices/video/memory_texture_device.h"
#include "tests/devices/video/texture_fixtures.h"
#include "tests/devices/video/zrdata_tool_fixture.h"
#include "tests/support/test_support.h"

namespace zr {
namespace {

using Rgba = std::array<uint8_t, 4>;
using test::MakePicture;

// A picture whose 4 x 4 blocks hold two colours (exact in every format the tool writes).
platform::Image TwoColourPicture(int width, int height, Rgba a, Rgba b) {
    return MakePicture(width, height, [&](int x, int y) { return (x + y) % 2 ? a : b; });
}

// The picture as a format keeps it.
platform::Image AsFormatKeepsIt(platform::Image image, int32_t format) {
    for (size_t i = 0; i < image.pixels.size(); i += 4) {
        if (format == kFormatR8G8B8 || format == kFormatX8R8G8B8 || format == kFormatDXT1)
            image.pixels[i + 3] = 255;
        if (format == kFormatA8) image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 0;
    }
    return image;
}

class ZrdataTextureTest : public test::ZrdataToolTest {
protected:
    void WritePicture(const std::string& name, const platform::Image& image) {
        std::string error;
        const platform::PixelView view{image.pixels.data(),        image.width, image.height, 0,
                                       platform::PixelOrder::Rgba, false};
        ASSERT_TRUE(platform::WriteImageFile(dir_.File(name), view, platform::ImageFileType::Png, &error))
            << error;
    }

    std::vector<uint8_t> Bytes(const std::string& name) {
        const std::string s = dir_.Read(name);
        return std::vector<uint8_t>(s.begin(), s.end());
    }

    TextureFileData ReadBack(const std::string& name) {
        TextureFileData data;
        WString why;
        const std::vector<uint8_t> bytes = Bytes(name);
        EXPECT_TRUE(ReadTextureFile(bytes, &data, &why)) << ToUtf8(why);
        EXPECT_EQ(data.checksum, ComputeResourceChecksum(bytes.data(), bytes.size()));
        return data;
    }

    static platform::Image Decode(const TextureFileFrame& frame, size_t face, size_t level) {
        const TextureFileLevel& l = frame.faces.at(face).at(level);
        platform::Image image;
        EXPECT_TRUE(DecodeTexturePixels(frame.desc.format, l.bytes.data(), l.bytes.size(), l.width, l.height,
                                        0, &image));
        return image;
    }

};

TEST_F(ZrdataTextureTest, PicturesBecomeTextureFilesInEveryFormat) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 128}, white{255, 255, 255, 0};
    const struct Case {
        std::vector<std::string> options;
        int32_t format, version, levels;
        Rgba a, b;
    } cases[] = {
        {{}, kFormatA8R8G8B8, 2, 1, red, blue},
        {{"--mips"}, kFormatA8R8G8B8, 2, 4, red, blue},
        {{"--format", "RGB", "--levels", "2"}, kFormatR8G8B8, 2, 2, red, blue},
        {{"--format=X8R8G8B8", "--mips"}, kFormatX8R8G8B8, 0, 4, red, blue},
        {{"--format", "A8"}, kFormatA8, 0, 1, red, blue},
        {{"--format", "dxt1", "--mips"}, kFormatDXT1, 2, 4, red, {0, 0, 255, 255}},
        {{"--format", "5"}, kFormatDXT3, 2, 1, red, white},
        {{"--format", "DXT5", "--levels", "3"}, kFormatDXT5, 2, 3, red, blue},
        {{"--version", "1"}, kFormatA8R8G8B8, 1, 1, red, blue},
        {{"--version", "0", "--address", "clamp", "--lod-bias", "0.5"}, kFormatA8R8G8B8, 0, 1, red, blue},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << " version " << c.version);
        const platform::Image picture = TwoColourPicture(8, 8, c.a, c.b);
        WritePicture("in.png", picture);
        std::vector<std::string> args = {"texture", "in.png", "Out/Tex.ZRT"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args), 0) << output_;
        const TextureFileData data = ReadBack("Out/Tex.ZRT");
        ASSERT_EQ(data.frames.size(), 1u);
        EXPECT_EQ(data.version, c.version);
        const TextureFileFrame& f = data.frames[0];
        EXPECT_EQ(f.desc.format, c.format);
        EXPECT_EQ(f.desc.type, kTextureType2D);
        EXPECT_EQ(f.desc.imageWidth, 8);
        EXPECT_EQ(f.desc.levels, c.levels);
        EXPECT_EQ(Decode(f, 0, 0).pixels, AsFormatKeepsIt(picture, c.format).pixels);
        const std::vector<platform::Image> chain = BuildMipChain(picture, c.levels);
        for (size_t l = 1; l < static_cast<size_t>(c.levels); ++l) {
            EXPECT_EQ(f.faces[0][l].width, chain[l].width);
            if (!IsBlockCompressedFormat(c.format)) {
                EXPECT_EQ(Decode(f, 0, l).pixels, AsFormatKeepsIt(chain[l], c.format).pixels)
                    << "level " << l;
            }
        }
        if (c.version == 0 && c.options.size() > 2) {
            EXPECT_EQ(f.addressU, kAddressClamp);
            EXPECT_EQ(f.lodBias, 0.5f);
        }
    }
}

TEST_F(ZrdataTextureTest, StripsOfSixFacesBecomeCubes) {
    const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    WritePicture("strip.png", MakePicture(24, 4, [&](int x, int) { return colours[x / 4]; }));
    ASSERT_EQ(Run({"texture", "strip.png", "Cube.ZRT", "--cube", "--mips"}), 0) << output_;
    const TextureFileData data = ReadBack("Cube.ZRT");
    ASSERT_EQ(data.frames.size(), 1u);
    EXPECT_EQ(data.version, 0);
    const TextureFileFrame& f = data.frames[0];
    EXPECT_EQ(f.desc.type, kTextureTypeCube);
    EXPECT_EQ(f.desc.imageWidth, 4);
    EXPECT_EQ(f.desc.levels, 3);
    ASSERT_EQ(f.faces.size(), 6u);
    for (size_t face = 0; face < 6; ++face)
        for (size_t l = 0; l < 3; ++l) {
            const platform::Image image = Decode(f, face, l);
            EXPECT_EQ(image.Pixel(0, 0),
                      colours[face][0] | colours[face][1] << 8 | colours[face][2] << 16 | 0xFF000000u)
                << "face " << face << " level " << l;
        }

    WritePicture("square.png", MakePicture(8, 8, [&](int, int) { return colours[0]; }));
    EXPECT_EQ(Run({"texture", "square.png", "Bad.ZRT", "--cube"}), 1);
    EXPECT_NE(output_.find("six square faces side by side"), std::string::npos) << output_;
}

TEST_F(ZrdataTextureTest, FramesBecomeAnAnimatedTexture) {
    for (int i = 0; i < 3; ++i)
        WritePicture("f" + std::to_string(i) + ".png", MakePicture(4, 4, [&](int, int) {
                         return Rgba{uint8_t(i * 100), 0, 0, 255};
                     }));
    ASSERT_EQ(Run({"texture", "f0.png", "Anim.ZRT", "--frames", "f1.png,f2.png", "--durations", "0.1,0.1,0.2",
                   "--loop-start", "1", "--format", "RGB"}),
              0)
        << output_;
    const TextureFileData data = ReadBack("Anim.ZRT");
    EXPECT_EQ(data.version, 1);
    ASSERT_EQ(data.frames.size(), 3u);
    ASSERT_EQ(data.sequence.size(), 3u);
    EXPECT_EQ(data.sequence[2].frame, 2);
    EXPECT_EQ(data.sequence[2].duration, 0.2f);
    EXPECT_EQ(data.loopStart, 1);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(Decode(data.frames[i], 0, 0).Pixel(1, 1), 0xFF000000u | (i * 100));

    // Loaded by the engine, it plays as written.
    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(dir_.Path()));
    RegisterTextureLoaders();
    {
        test::MemoryTextureDevice device;
        std::unique_ptr<Texture> t(device.LoadResource(u"Anim.ZRT"));
        auto* a = dynamic_cast<AnimatedTexture*>(t.get());
        ASSERT_NE(a, nullptr);
        a->Advance(0.35f);
        EXPECT_EQ(a->GetPosition(), 2);
        EXPECT_NEAR(a->GetTimeOnPosition(), 0.15f, 1e-5f);
        a->Advance(0.3f);
        EXPECT_EQ(a->GetPosition(), 2);
        EXPECT_EQ(static_cast<test::MemoryTexture2D*>(a->GetCurrent())->Levels().Picture(0).Pixel(0, 0),
                  0xFF0000C8u);
    }
    UnregisterTextureLoaders();
    Files().UnmountAll();

    // Steps of the caller's choosing, one duration for all.
    ASSERT_EQ(Run({"texture", "f0.png", "Steps.ZRT", "--frames=f1.png", "--sequence", "0,1,1,0",
                   "--durations", "0.25"}),
              0)
        << output_;
    const TextureFileData steps = ReadBack("Steps.ZRT");
    ASSERT_EQ(steps.sequence.size(), 4u);
    EXPECT_EQ(steps.sequence[2].frame, 1);
    EXPECT_EQ(steps.sequence[3].frame, 0);
    EXPECT_EQ(steps.sequence[3].duration, 0.25f);
}

TEST_F(ZrdataTextureTest, CheckerboardsAreDrawnAsAsked) {
    ASSERT_EQ(Run({"checker", "Check.ZRT", "--size", "16x8", "--cells", "4", "--colors", "ff0000,00ff0080"}),
              0)
        << output_;
    const TextureFileData data = ReadBack("Check.ZRT");
    ASSERT_EQ(data.frames.size(), 1u);
    EXPECT_EQ(data.version, 2);
    const platform::Image image = Decode(data.frames[0], 0, 0);
    EXPECT_EQ(image.width, 16);
    EXPECT_EQ(image.height, 8);
    EXPECT_EQ(image.Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(image.Pixel(4, 0), 0x8000FF00u);
    EXPECT_EQ(image.Pixel(4, 4), 0xFF0000FFu);
    EXPECT_EQ(image.Pixel(15, 3), 0x8000FF00u);
    EXPECT_EQ(image.Pixel(15, 7), 0xFF0000FFu);

    ASSERT_EQ(Run({"checker", "Check.png", "--size", "8x8", "--cells", "2"}), 0) << output_;
    platform::Image png;
    ASSERT_TRUE(platform::ReadImageFile(dir_.File("Check.png"), &png));
    EXPECT_EQ(png.Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(png.Pixel(2, 0), 0xFF000000u);

    ASSERT_EQ(Run({"checker", "Moving.ZRT", "--size", "8x8", "--cells", "4", "--frames", "2"}), 0) << output_;
    const TextureFileData moving = ReadBack("Moving.ZRT");
    ASSERT_EQ(moving.frames.size(), 2u);
    EXPECT_EQ(moving.sequence.size(), 2u);
    EXPECT_EQ(Decode(moving.frames[0], 0, 0).Pixel(0, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Decode(moving.frames[1], 0, 0).Pixel(0, 0), 0xFF000000u);
}

TEST_F(ZrdataTextureTest, MistakesAreReportedAndWriteNothing) {
    WritePicture("in.png", TwoColourPicture(8, 8, {1, 2, 3, 255}, {4, 5, 6, 255}));
    dir_.Write("text.txt", "not a picture at all");
    dir_.Write("sound.wav", std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00", 20) + std::string(20, '\0'));
    dir_.Write("photo.webp", std::string("RIFF\x24\x00\x00\x00WEBPVP8 ", 16) + std::string(20, '\0'));
    dir_.Write("empty.png", "");
    dir_.Write("cut.png", dir_.Read("in.png").substr(0, 40));  // its header, and a chunk cut short
    const struct Case {
        std::vector<std::string> arguments;
        int status;
        const char* message;
    } cases[] = {
        {{"texture", "in.png"}, 2, "expected an input picture and an output file"},
        {{"texture", "in.png", "o.ZRT", "--shiny"}, 2, "unknown option --shiny"},
        {{"texture", "in.png", "o.ZRT", "--format", "XYZ"}, 2, "--format is A8R8G8B8"},
        {{"texture", "in.png", "o.ZRT", "--format"}, 2, "--format needs a value"},
        {{"texture", "in.png", "o.ZRT", "--levels", "0"}, 2, "--levels must be a whole number from 1 to 16"},
        {{"texture", "in.png", "o.ZRT", "--mips", "--levels", "2"},
         2,
         "--mips and --levels exclude each other"},
        {{"texture", "in.png", "o.ZRT", "--mips=1"}, 2, "--mips takes no value"},
        {{"texture", "in.png", "o.ZRT", "--version", "3"}, 2, "--version is 0, 1 or 2"},
        {{"texture", "in.png", "o.ZRT", "--address", "tile"}, 2, "--address is wrap"},
        {{"texture", "in.png", "o.ZRT", "--durations", "0.1,-1"}, 2, "not -1"},
        {{"texture", "missing.png", "o.ZRT"}, 1, "cannot read missing.png"},
        {{"texture", "text.txt", "o.ZRT"}, 1, "text.txt is a text, not a picture: zrdata texture takes PNG, TGA, BMP or JPEG"},
        {{"texture", "sound.wav", "o.ZRT"}, 1, "sound.wav is a WAV sound, not a picture: zrdata texture takes PNG"},
        {{"texture", "photo.webp", "o.ZRT"}, 1, "photo.webp is a WebP picture, a kind zrdata does not read: zrdata texture takes PNG"},
        {{"texture", "empty.png", "o.ZRT"}, 1, "empty.png is empty, not a picture"},
        {{"texture", "cut.png", "o.ZRT"}, 1, "cannot read cut.png: damaged image"},
        {{"texture", "in.png", "o.ZRT", "--frames", "text.txt"}, 1, "text.txt is a text, not a picture"},
        {{"texture", "in.png", "o.ZRT", "--levels", "5"}, 1, "has only 4 levels"},
        {{"texture", "in.png", "o.ZRT", "--version", "2", "--format", "A8"},
         1,
         "version 2 cannot hold format code 3"},
        {{"texture", "in.png", "o.ZRT", "--frames", "in.png", "--version", "0"},
         1,
         "version 0 holds one frame, not 2"},
        {{"texture", "in.png", "o.ZRT", "--frames", "in.png", "--loop-start", "2"},
         1,
         "loop start 2 outside"},
        {{"texture", "in.png", "o.ZRT", "--frames", "in.png", "--sequence", "0,2"}, 1, "shows frame 2 of 2"},
        {{"texture", "in.png", "o.ZRT", "--frames", "in.png", "--durations", "1,2,3"},
         1,
         "one value or one per step"},
        {{"texture", "in.png", "o.ZRT", "--frames", "in.png,"}, 2, "--frames has an empty name"},
        {{"texture", "in.png", "o.ZRT", "--durations", "1"}, 1, "need more than one frame"},
        {{"checker"}, 2, "expected an output file"},
        {{"checker", "o.ZRT", "--size", "0x4"}, 2, "--size is WxH"},
        {{"checker", "o.ZRT", "--colors", "red,blue"}, 2, "--colors is two colours"},
        {{"checker", "o.ZRT", "--frames", "0"}, 2, "--frames needs a number of frames"},
        {{"checker", "o.png", "--frames", "2"}, 2, "a picture holds one frame and no cube"},
        {{"checksum"}, 2, "expected one or more files"},
        {{"checksum", "text.txt"}, 1, "text.txt is not a texture file (it is a text)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Run(c.arguments), c.status);
        EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
        EXPECT_FALSE(std::filesystem::exists(dir_.File("o.ZRT")));
        EXPECT_FALSE(std::filesystem::exists(dir_.File("o.png")));
    }
}

TEST_F(ZrdataTextureTest, ChecksumFillsInTheFieldOfOlderFiles) {
    std::vector<uint8_t> bytes =
        test::WriteOrFail(test::SingleFrameFile(0, test::PatternFrame(test::Desc2D(kFormatA8, 4, 4, 1))));
    test::PatchInt(bytes, kResourceChecksumOffset, 0);
    dir_.Write("Textures/Old.ZRT", std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(Run({"checksum", "Textures/Old.ZRT"}), 0) << output_;
    const std::vector<uint8_t> fixed = Bytes("Textures/Old.ZRT");
    EXPECT_EQ(StoredResourceChecksum(fixed.data(), fixed.size()),
              ComputeResourceChecksum(bytes.data(), bytes.size()));
    EXPECT_TRUE(std::equal(fixed.begin() + 11, fixed.end(), bytes.begin() + 11));

    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(dir_.Path()));
    RegisterTextureLoaders();
    {
        test::LogCapture log;
        test::MemoryTextureDevice device;
        std::unique_ptr<Texture> t(device.LoadResource(u"Textures\\Old.ZRT"));
        EXPECT_NE(t, nullptr);
        EXPECT_FALSE(log.Contains("has no CRC"));
    }
    UnregisterTextureLoaders();
    Files().UnmountAll();
}

// ---- through the GL device -----------------------------------------------------------------------

class ZrdataTextureGlTest : public ZrdataTextureTest {
protected:
    void SetUp() override {
        ZrdataTextureTest::SetUp();
        if (HasFatalFailure()) return;
        std::string error;
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << "no headless GL: " << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, 64, 64, kFormatX8R8G8B8, nullptr));
        Files().UnmountAll();
        Files().Mount(new DirectoryFileSystem(dir_.Path()));
        TextureFactory().ClearFolders();
        TextureFactory().AddFolder(u"Textures");
        RegisterTextureLoaders();
    }
    void TearDown() override {
        UnregisterTextureLoaders();
        TextureFactory().ClearFolders();
        Files().UnmountAll();
        device_.reset();
        context_.reset();
    }

    // Level 0 of a 2D texture as the device holds it, as 0xAARRGGBB, top row first.
    static std::vector<uint32_t> ReadTexture(Texture* t) {
        std::vector<uint32_t> pixels;
        auto* handle = dynamic_cast<gl::GLTexture2D*>(t);
        EXPECT_NE(handle, nullptr);
        if (!handle) return pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(handle->GetResource()->ReadImage(&pixels, &w, &h));
        return pixels;
    }

    static std::vector<uint32_t> Argb(const platform::Image& image) {
        std::vector<uint32_t> out;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) {
                const uint32_t abgr = image.Pixel(x, y);
                out.push_back((abgr & 0xFF00FF00u) | (abgr & 0xFF) << 16 | (abgr >> 16 & 0xFF));
            }
        return out;
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
};

TEST_F(ZrdataTextureGlTest, WrittenTexturesReadBackFromTheDevice) {
    const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 128};
    const platform::Image picture = TwoColourPicture(8, 8, red, blue);
    WritePicture("in.png", picture);
    const struct Case {
        const char* file;
        std::vector<std::string> options;
        int32_t format;
    } cases[] = {
        {"Rgba.ZRT", {"--mips"}, kFormatA8R8G8B8},
        {"Rgb.ZRT", {"--format", "R8G8B8"}, kFormatR8G8B8},
        {"X8.ZRT", {"--format", "X8R8G8B8", "--mips"}, kFormatX8R8G8B8},
        {"Dxt1.ZRT", {"--format", "DXT1", "--mips"}, kFormatDXT1},
        {"Dxt5.ZRT", {"--format", "DXT5", "--version", "1"}, kFormatDXT5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<std::string> args = {"texture", "in.png", std::string("Textures/") + c.file};
        args.insert(args.end(), c.options.begin(), c.options.end());
        ASSERT_EQ(Run(args), 0) << output_;
        std::unique_ptr<Texture> t(device_->LoadResource(WidenString(c.file)));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetImageWidth(), 8.0f);
        EXPECT_EQ(ReadTexture(t.get()), Argb(AsFormatKeepsIt(picture, c.format)));
        // A clone reads the same device texture.
        std::unique_ptr<Texture> clone(device_->LoadResource(WidenString(c.file)));
        ASSERT_NE(clone, nullptr);
        EXPECT_NE(clone.get(), t.get());
        EXPECT_EQ(ReadTexture(clone.get()), ReadTexture(t.get()));
    }
}

TEST_F(ZrdataTextureGlTest, MissingFilesShowTheCheckerboard) {
    std::unique_ptr<Texture> t(device_->LoadResource(u"Nowhere.ZRT"));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->GetCacheKey(), kMissingTextureKey);
    const std::vector<uint32_t> pixels = ReadTexture(t.get());
    ASSERT_EQ(pixels.size(), 64u * 64u);
    EXPECT_EQ(pixels[0] | 0xFF000000u, 0xFF000000u);
    EXPECT_EQ(pixels[1] | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(pixels[64] | 0xFF000000u, 0xFFFFFFFFu);
    EXPECT_EQ(pixels[65] | 0xFF000000u, 0xFF000000u);
}

TEST_F(ZrdataTextureGlTest, CubeFacesReadBackFromTheDevice) {
    const Rgba colours[6] = {{255, 0, 0, 255},   {0, 255, 0, 255},   {0, 0, 255, 255},
                             {255, 255, 0, 255}, {0, 255, 255, 255}, {255, 0, 255, 255}};
    WritePicture("strip.png", MakePicture(24, 4, [&](int x, int y) {
                     return x % 4 == y ? Rgba{0, 0, 0, 255} : colours[x / 4];
                 }));
    ASSERT_EQ(Run({"texture", "strip.png", "Textures/Cube.ZRT", "--cube"}), 0) << output_;
    std::unique_ptr<Texture> t(device_->LoadResource(u"Cube.ZRT"));
    auto* cube = dynamic_cast<gl::GLCubeTexture*>(t.get());
    ASSERT_NE(cube, nullptr);
    for (int32_t f = 0; f < 6; ++f) {
        std::vector<uint32_t> pixels;
        ASSERT_TRUE(cube->GetResource()->ReadFace(f, &pixels));
        ASSERT_EQ(pixels.size(), 16u);
        const uint32_t colour = 0xFF000000u | colours[f][0] << 16 | colours[f][1] << 8 | colours[f][2];
        EXPECT_EQ(pixels[1], colour) << "face " << f;
        EXPECT_EQ(pixels[5], 0xFF000000u) << "face " << f;  // the diagonal: rows come top first
    }
}

// ---- the demo textures -----------------------------------------------------------------------------

TEST(DemoTexturesTest, TheGeneratedTexturesLoad) {
    const char* root = std::getenv("ZR_TEST_DATA");
    ASSERT_NE(root, nullptr) << "ZR_TEST_DATA is not set: run the tests with CTest";
    Files().UnmountAll();
    Files().Mount(new DirectoryFileSystem(root));
    TextureFactory().ClearFolders();
    TextureFactory().AddFolder(u"Textures");
    RegisterTextureLoaders();
    {
        test::LogCapture log;
        test::MemoryTextureDevice device;
        std::unique_ptr<Texture> checker(device.LoadResource(u"Checker.ZRT"));
        ASSERT_NE(checker, nullptr);
        EXPECT_EQ(checker->GetLevelCount(), 7);
        const platform::Image top = static_cast<test::MemoryTexture2D*>(checker.get())->Levels().Picture(0);
        EXPECT_EQ(top.Pixel(0, 0), 0xFFFFFFFFu);
        EXPECT_EQ(top.Pixel(8, 0), 0xFF000000u);
        EXPECT_EQ(top.Pixel(8, 8), 0xFFFFFFFFu);

        std::unique_ptr<Texture> grid(device.LoadResource(u"Grid.ZRT"));
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->GetFormat(), kFormatDXT1);
        EXPECT_EQ(grid->GetWidth(), 128.0f);
        const platform::Image g = static_cast<test::MemoryTexture2D*>(grid.get())->Levels().Picture(0);
        EXPECT_NEAR(g.Pixel(0, 0) & 0xFF, 0x30, 4);
        EXPECT_NEAR(g.Pixel(16, 0) & 0xFF, 0xF0, 4);

        std::unique_ptr<Texture> sky(device.LoadResource(u"Sky.ZRT"));
        ASSERT_NE(dynamic_cast<CubeTexture*>(sky.get()), nullptr);
        EXPECT_EQ(sky->GetLevelCount(), 6);

        std::unique_ptr<Texture> blink(device.LoadResource(u"Blink.ZRT"));
        auto* a = dynamic_cast<AnimatedTexture*>(blink.get());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->GetFrames().size(), 3u);
        EXPECT_EQ(a->GetLoopStart(), 1);
        EXPECT_EQ(a->GetSequence()[2].duration, 0.2f);
        EXPECT_FALSE(log.Contains("not a valid texture"));
        EXPECT_FALSE(log.Contains("has no CRC"));
    }
    UnregisterTextureLoaders();
    TextureFactory().ClearFolders();
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr
