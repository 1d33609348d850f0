// The GL device's own behaviour: creation, caches, resources, resets and device loss, gamma,
// queries, fixed-function stages, read-back and image saving.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "devices/video/gl/surface_pool.h"
#include "devices/video/texture_file.h"
#include "devices/video/texture_loaders.h"
#include "platform/gl/gl.h"
#include "platform/gl/gl_check.h"
#include "platform/image/image.h"
#include "tests/devices/video/gl_fixture.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// The tests work through three members of the fixture: device_ is the public device interface,
// state_ the cached render, sampler and stage states, and gl_ the GL device's own counters and
// lists.
class VideoDeviceTest : public VideoGlFixture {
protected:
    // Image size and allocated size are set alike, so these pictures have no padding. A levels
    // value of 0 asks for the whole mip chain. The caller owns the result, which is null when the
    // device refuses the description.
    std::unique_ptr<Texture> Make2D(int32_t format, int32_t w, int32_t h, bool renderTarget = false,
                                    bool dynamic = false, int32_t levels = 1) {
        TextureDesc d;
        d.format = format;
        d.imageWidth = d.allocWidth = w;
        d.imageHeight = d.allocHeight = h;
        d.levels = levels;
        d.renderTarget = renderTarget;
        d.dynamic = dynamic;
        return std::unique_ptr<Texture>(device_->CreateTexture(d));
    }
};

// Runs a test in a fresh working folder (the device writes its files relative to it).
class WorkingFolder {
public:
    // dir is a member, so the temporary folder already exists when this body moves into it. If
    // getcwd fails, "." is remembered, and the destructor then stays where it is.
    WorkingFolder() {
        char buf[PATH_MAX];
        old_ = getcwd(buf, sizeof buf) ? buf : ".";
        EXPECT_EQ(chdir(dir.Path().c_str()), 0);
    }
    // A destructor's body runs before the members are destroyed, so the process has left the
    // temporary folder by the time dir goes.
    ~WorkingFolder() { EXPECT_EQ(chdir(old_.c_str()), 0); }
    // The name is resolved against dir and not against the current folder, so the answer holds
    // even if something changes the folder meanwhile.
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir.File(name)); }
    TempDir dir;

private:
    std::string old_;
};

// The reported level and the compile profile differ on purpose: the level is 30, while shaders are
// compiled for 2_0. Callers that choose a profile must take it from GetVertexProfile or
// GetPixelProfile and not work it out from the level.
TEST_F(VideoDeviceTest, CreationReportsTheShaderModelsTheCompilerTakes) {
    EXPECT_EQ(device_->GetVertexShaderLevel(), 30);
    EXPECT_EQ(device_->GetPixelShaderLevel(), 30);
    EXPECT_EQ(gl_->GetVertexProfile(), "vs_2_0") << "the major version is capped at 2";
    EXPECT_EQ(gl_->GetPixelProfile(), "ps_2_0");
    platform::ShaderProfile profile;
    EXPECT_TRUE(platform::ParseShaderProfile(gl_->GetPixelProfile(), &profile));
    EXPECT_FALSE(device_->GetAdapterDescription().empty());
    EXPECT_EQ(device_->GetBackBufferWidth(), kWidth);
    EXPECT_EQ(device_->GetViewportHeight(), kHeight);
    EXPECT_FALSE(device_->GetDisplayModes().empty());
    EXPECT_TRUE(state_->IsOperational());
    EXPECT_EQ(state_->GetCaps().maxTextureBlendStages, 8);
    // The mask keeps the two lowest bits, and comparing with 3 demands both of them; a plain test
    // for non-zero would accept either one alone.
    EXPECT_EQ(device_->GetFlags() & 3u, 3u) << "vertex processing in hardware";
    // Every cache entry starts unset, so that the first value of each reaches GL.
    EXPECT_EQ(state_->GetRenderState(kRsCullMode), 0xFDFDFDFDu);
    EXPECT_EQ(state_->GetSamplerState(3, kSampMinFilter), 0xFDFDFDFDu);
    EXPECT_EQ(state_->GetTextureStageState(2, kTssColorOp), 0xFDFDFDFDu);
}

TEST_F(VideoDeviceTest, AWindowlessDeviceNeedsASizeAndADeviceNeverMadeDoesNothing) {
    std::unique_ptr<VideoDevice> unused(CreateVideoDevice());
    EXPECT_FALSE(unused->Reset(nullptr, 64, 64, kFormatX8R8G8B8, nullptr)) << "no window yet";
    // A device that has had no successful Reset answers a create call with null, so callers have
    // to check the result.
    EXPECT_EQ(unused->CreateTexture(TextureDesc{}), nullptr);
    std::unique_ptr<VideoDevice> zero(CreateWindowlessVideoDevice());
    EXPECT_FALSE(zero->Reset(nullptr, 0, 64, kFormatX8R8G8B8, nullptr));
    EXPECT_FALSE(device_->Reset(nullptr, 64, 0, kFormatX8R8G8B8, nullptr)) << "a reset needs a size";
    // The refused reset asked for a height of 0. The old height is still reported, so the sizes
    // are checked before the device gives up its current state.
    EXPECT_EQ(device_->GetBackBufferHeight(), kHeight);
}

TEST_F(VideoDeviceTest, RenderStatesAreSentOnlyWhenTheyChange) {
    // s is a reference to the live counters and is read again after each step, while sent is a
    // copy taken as the baseline. Earlier sends by the fixture therefore do not matter.
    const gl::GLVideoStats& s = gl_->GetStats();
    const int64_t sent = s.renderStatesSent;
    state_->SetRenderStateCached(kRsZFunc, kCmpLess);
    state_->SetRenderStateCached(kRsZFunc, kCmpLess);
    state_->SetRenderStateCached(kRsZFunc, kCmpLess);
    EXPECT_EQ(s.renderStatesSent, sent + 1);
    state_->SetRenderStateCached(kRsZFunc, kCmpGreater);
    EXPECT_EQ(s.renderStatesSent, sent + 2);
    // The cache is asked as well as the counter: the counter shows that a value went out, and this
    // shows that the entry holds the latest one.
    EXPECT_EQ(state_->GetRenderState(kRsZFunc), static_cast<uint32_t>(kCmpGreater));
    // The largest state has its own entry.
    state_->SetRenderStateCached(kRsBlendOpAlpha, kBlendOpMax);
    state_->SetRenderStateCached(kRsBlendOpAlpha, kBlendOpMax);
    EXPECT_EQ(s.renderStatesSent, sent + 3);
    EXPECT_EQ(state_->GetRenderState(kRsBlendOpAlpha), static_cast<uint32_t>(kBlendOpMax));
    EXPECT_EQ(state_->GetRenderState(kRsBlendOp), 0xFDFDFDFDu) << "no neighbour was touched";
    // A reset makes every state unset again.
    ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
    // This is the value the entry held before the reset, so a cache that survived would swallow
    // the call. The count rises from sent + 3 to sent + 4, which also shows that Reset itself adds
    // nothing to this counter.
    state_->SetRenderStateCached(kRsZFunc, kCmpGreater);
    EXPECT_EQ(s.renderStatesSent, sent + 4);
}

TEST_F(VideoDeviceTest, UnknownStatesAndValuesNeverReachGl) {
    LogCapture log(1);
    const gl::GLVideoStats& s = gl_->GetStats();
    // The baseline is taken before UseStages and ClearFrame, so neither of them may send or refuse
    // a cached state, or the exact counts below would be off.
    const int64_t sent = s.renderStatesSent, refused = s.renderStatesRefused;
    UseStages();
    ClearFrame();
    state_->SetRenderStateCached(kRsZFunc, kCmpLess);
    state_->SetRenderStateCached(kRsZFunc, 0x7FFFFFFF);  // a name missing from a data file
    state_->SetRenderStateCached(kRsSrcBlend, 99);
    state_->SetRenderStateCached(kRsCullMode, 0);
    state_->SetRenderStateCached(kRenderStateCount, 1);  // past the cache
    state_->SetRenderStateCached(-4, 1);
    state_->SetRenderStateCached(1, 1);  // not a state
    state_->SetSamplerStateCached(0, kSampAddressU, 77);
    state_->SetSamplerStateCached(16, kSampAddressU, kAddressClamp);  // not a sampler
    state_->SetTextureStageStateCached(8, kTssColorOp, kTopModulate);
    // One call gets through, the first ZFUNC. The nine refused are three bad render-state values,
    // three unknown states, one bad sampler value, one bad sampler and one bad texture stage.
    EXPECT_EQ(s.renderStatesSent, sent + 1);
    EXPECT_EQ(s.renderStatesRefused, refused + 9);
    // Cache and GL disagree after a refusal: the cache says 0x7FFFFFFF while GL still compares
    // with "less". Code that reads a state back gets the request and not what GL is using.
    EXPECT_EQ(state_->GetRenderState(kRsZFunc), 0x7FFFFFFFu) << "the cache holds what was asked";
    EXPECT_TRUE(log.Contains("ZFUNC cannot be 2147483647"));
    // 210 is the number behind kRenderStateCount, the first index past the cache; the other two
    // unknown states were -4 and 1.
    EXPECT_TRUE(log.Contains("render state 210 is not known"));
    // GL keeps an error until it is read. Draining what is pending makes the check after the draw
    // speak for the draw alone.
    platform::ClearGlErrors();
    state_->SetRenderStateCached(kRsZEnable, 1);
    DrawQuad(-1, -1, 1, 1, kRed);
    EXPECT_TRUE(platform::CheckGlError("drawing after refused states"));
    EXPECT_TRUE(NearColour(PixelAt(10, 10), kRed)) << "the last valid depth function (less) still holds";
}

// A bind is skipped when the stage already holds the handle. When the handle changes, the sampler
// settings stored on the new one are written to that stage's cache.
TEST_F(VideoDeviceTest, TexturesAreBoundOnceAndTheirSamplerStatesFollowThem) {
    auto a = Make2D(kFormatA8R8G8B8, 4, 4);
    auto b = Make2D(kFormatA8R8G8B8, 4, 4);
    // The setting is made before the texture is bound to any stage, so it must be kept on the
    // handle and applied at bind time.
    b->SetAddressU(kAddressClamp);
    b->SetLodBias(0.0f);
    device_->BeginScene();
    state_->SetTexture(3, a.get());
    state_->SetTexture(3, a.get());
    // Two binds of the same handle count as one switch.
    EXPECT_EQ(device_->GetCounter(VideoDevice::kTextureSwitches), 1);
    EXPECT_EQ(state_->GetSamplerState(3, kSampAddressU), static_cast<uint32_t>(kAddressWrap));
    EXPECT_EQ(state_->GetSamplerState(3, kSampMipMapLodBias), FloatBits(-1.5f)) << "a fresh handle's bias";
    state_->SetTexture(3, b.get());
    EXPECT_EQ(state_->GetSamplerState(3, kSampAddressU), static_cast<uint32_t>(kAddressClamp));
    EXPECT_EQ(state_->GetSamplerState(3, kSampMipMapLodBias), FloatBits(-1.5f))
        << "SetLodBias(0) stores -1.5";
    EXPECT_EQ(device_->GetCounter(VideoDevice::kTextureSwitches), 2);
    // The vertex samplers have no cache: every bind counts.
    state_->SetTexture(kVertexSampler0, a.get());
    // The count goes from 2 to 4 because the repeated bind of the same texture counts too, unlike
    // on stage 3 above.
    state_->SetTexture(kVertexSampler0, a.get());
    EXPECT_EQ(device_->GetCounter(VideoDevice::kTextureSwitches), 4);
    EXPECT_EQ(state_->GetTexture(kVertexSampler0), a.get());
    state_->SetTexture(kVertexSampler0, nullptr);
    // A texture that goes is forgotten by the stages.
    b.reset();
    // Stage 3 still held b when its handle was destroyed. Without this clean-up the stage would
    // keep a dangling pointer, and a new texture at the same address could be taken for one
    // already bound.
    EXPECT_EQ(state_->GetTexture(3), nullptr);
    // Setting a render target unbinds the stages.
    state_->SetTexture(0, a.get());
    // Even a null target clears the stages, so textures have to be set again after each change of
    // target.
    device_->SetRenderTarget(nullptr, 0);
    EXPECT_EQ(state_->GetTexture(0), nullptr);
    device_->EndScene();
}

// Each row gives the format asked for, the use, and the format the handle then reports. The two
// can differ, so code that writes pixels must go by GetFormat and not by its own request.
TEST_F(VideoDeviceTest, TheFormatTableAndItsFallBacksDecideWhatIsMade) {
    struct Case {
        int32_t wanted;
        bool renderTarget;
        int32_t got;  // GetFormat of the result
    };
    // Block compression depends on the driver, so the expected format does too. Without it, DXT1
    // becomes X8R8G8B8 and DXT5 becomes A8R8G8B8, which keeps an alpha channel.
    const bool s3tc = gl_->GetGlCaps().s3tc;
    const Case cases[] = {
        {kFormatA8R8G8B8, false, kFormatA8R8G8B8},
        {kFormatX8R8G8B8, true, kFormatX8R8G8B8},
        {kFormatR8G8B8, false, kFormatR8G8B8},
        {kFormatR8G8B8, true, kFormatX8R8G8B8},  // 24 bits cannot be drawn into
        {kFormatA8, false, kFormatNone},         // luminance wins, and has no code
        {kFormatDXT1, false, s3tc ? kFormatDXT1 : kFormatX8R8G8B8},
        {kFormatDXT5, false, s3tc ? kFormatDXT5 : kFormatA8R8G8B8},
        {kFormatR16F, true, kFormatR16F},
        {kFormatA32B32G32R32F, false, kFormatA32B32G32R32F},
        {kFormatD24S8, true, kFormatD24S8},
        {kFormatA2R10G10B10, false, kFormatA2R10G10B10},
    };
    for (const Case& c : cases) {
        auto t = Make2D(c.wanted, 8, 8, c.renderTarget);
        ASSERT_NE(t, nullptr) << c.wanted;
        EXPECT_EQ(t->GetFormat(), c.got) << "wanted " << c.wanted;
        EXPECT_TRUE(t->IsValid());
    }
    // The capture starts after the table, so the messages checked below come from the two bad
    // requests.
    LogCapture log(1);
    TextureDesc bad;
    bad.imageWidth = -4;
    bad.imageHeight = 4;
    EXPECT_EQ(device_->CreateTexture(bad), nullptr);
    EXPECT_TRUE(log.Contains("Cannot create a texture"));
    // A depth surface for a format that has no depth chain: format 0 and the four lines.
    log.Clear();
    // The handle is not checked, since the log lines are what matters here; holding it in a
    // unique_ptr frees whatever came back.
    std::unique_ptr<Texture> ds(device_->CreateDepthStencil(16, 16, kFormatA8R8G8B8, true, nullptr, 0));
    EXPECT_TRUE(log.Contains("Failed creating DepthStencil surface"));
    EXPECT_TRUE(log.Contains("Format = 0"));
    EXPECT_TRUE(log.Contains("AutoDiscard = 1"));
}

// Follows pixels through the three ways in and out of a texture: loading with conversion and
// scaling, locking, and reading back through the device.
TEST_F(VideoDeviceTest, PixelsLoadConvertedAndLockBack) {
    // 24-bit source pixels (blue, green, red) into a 32-bit texture, scaled from 2 x 1 to 4 x 1.
    auto t = Make2D(kFormatA8R8G8B8, 4, 1);
    const uint8_t source[6] = {0, 0, 255, 255, 0, 0};  // red, blue
    // The pitch of 6 is two pixels of three bytes, with no padding at the end of the row. The
    // rectangle gives the size of the source, and the texture's own size sets the scaling.
    ASSERT_TRUE(t->LoadFromMemory(TextureRect{0, 0, 2, 1}, 0, LockedBits{const_cast<uint8_t*>(source), 6},
                                  kFormatR8G8B8));
    LockedBits bits = t->Lock(nullptr, 0);
    ASSERT_NE(bits.bits, nullptr);
    // Four pixels of four bytes: the pitch belongs to the 32-bit texture, not to the 24-bit
    // source.
    EXPECT_EQ(bits.pitch, 16);
    const auto* p = static_cast<const uint32_t*>(bits.bits);
    // Only the two end pixels are compared, because the two in the middle may be blended by the
    // scaling.
    EXPECT_TRUE(NearColour(p[0], kRed));
    EXPECT_TRUE(NearColour(p[3], kBlue));
    EXPECT_EQ(t->Lock(nullptr, 0).bits, nullptr) << "one lock at a time";
    t->Unlock(0);
    // Writing through a lock of a rectangle.
    TextureRect r{2, 0, 3, 1};
    // The returned pointer stands at the rectangle's first pixel. The rectangle covers x from 2 up
    // to but not including 3, so writing the first value changes pixel 2 and leaves pixel 0 red.
    bits = t->Lock(&r, 0);
    ASSERT_NE(bits.bits, nullptr);
    *static_cast<uint32_t*>(bits.bits) = kGreen;
    t->Unlock(0);
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(t.get(), pixels));
    EXPECT_TRUE(NearColour(pixels[2], kGreen));
    EXPECT_TRUE(NearColour(pixels[0], kRed));
    // Bad input is refused with a log line.
    LogCapture log(0);
    // The three refusals are a null source pointer, a format code that is not in the table, and
    // level 3 of a texture made with one level.
    EXPECT_FALSE(t->LoadFromMemory(TextureRect{0, 0, 2, 1}, 0, LockedBits{nullptr, 6}, kFormatR8G8B8));
    EXPECT_FALSE(
        t->LoadFromMemory(TextureRect{0, 0, 2, 1}, 0, LockedBits{const_cast<uint8_t*>(source), 6}, 42));
    EXPECT_FALSE(t->LoadFromMemory(TextureRect{0, 0, 2, 1}, 3, LockedBits{const_cast<uint8_t*>(source), 6},
                                   kFormatR8G8B8));
    EXPECT_TRUE(log.Contains("unknown source format code 42"));
}

// The load must succeed whether the device kept DXT1 or fell back to 32-bit pixels, so the result
// is compared as pixels and not as stored bytes.
TEST_F(VideoDeviceTest, BlockCompressedPicturesLoadWhateverTheDeviceMade) {
    // One DXT1 block: colour 0 red, colour 1 blue, the left two columns red and the right blue.
    const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0x50, 0x50, 0x50, 0x50};
    // The colours are little-endian 5:6:5 values: bytes 00 F8 make 0xF800, red, and 1F 00 make
    // 0x001F, blue. Each 0x50 is one row, two bits a pixel from the low end: 0, 0, 1, 1, so two
    // red pixels and then two blue.
    auto t = Make2D(kFormatDXT1, 4, 4);
    // For block formats the pitch is the size of a row of blocks. One 4 x 4 block is 8 bytes, so
    // the pitch is 8 here.
    ASSERT_TRUE(t->LoadFromMemory(TextureRect{0, 0, 4, 4}, 0, LockedBits{const_cast<uint8_t*>(block), 8},
                                  kFormatDXT1));
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(t.get(), pixels));
    ASSERT_EQ(pixels.size(), 16u);
    EXPECT_TRUE(NearColour(pixels[0], kRed));
    EXPECT_TRUE(NearColour(pixels[1], kRed));
    EXPECT_TRUE(NearColour(pixels[2], kBlue));
    // Pixel 15 is the last of the fourth row, which shows that all four index bytes were used.
    EXPECT_TRUE(NearColour(pixels[15], kBlue));
}

TEST_F(VideoDeviceTest, MipLevelsAndTheirDetailSetting) {
    auto t = Make2D(kFormatA8R8G8B8, 16, 16, false, false, 0);
    // The sizes are 16, 8, 4, 2 and 1.
    EXPECT_EQ(t->GetLevelCount(), 5) << "0 levels: the whole chain";
    // A request for more levels than the size allows is cut to the full chain and not refused.
    auto capped = Make2D(kFormatA8R8G8B8, 16, 16, false, false, 9);
    EXPECT_EQ(capped->GetLevelCount(), 5);
    std::vector<uint32_t> level3(4, kGreen);
    // Level 3 of a 16-pixel texture is 16 >> 3 = 2 pixels wide, hence four texels and a pitch of 2
    // * 4 = 8 bytes.
    EXPECT_TRUE(t->LoadFromMemory(TextureRect{0, 0, 2, 2}, 3, LockedBits{level3.data(), 8}, kFormatA8R8G8B8));
    device_->SetTextureLod(7);
    EXPECT_EQ(gl_->GetTextureLod(), 7);
    // The detail setting belongs to the device and not to one texture, so it is put back before
    // the test goes on.
    device_->SetTextureLod(0);
    auto clone = std::unique_ptr<Texture>(t->Clone());
    EXPECT_NE(clone.get(), t.get());
    EXPECT_EQ(clone->GetLevelCount(), 5) << "a clone shares the texture";
    clone->SetName(u"Textures\\Shared.ZRT");
    // The name lives in the shared texture, so setting it through the clone renames what the
    // original handle sees.
    EXPECT_EQ(t->GetName(), u"Textures\\Shared.ZRT");
    // The list counts textures and not handles: dropping the first of two handles leaves the count
    // alone, and dropping the last lowers it by one.
    const size_t loaded = gl_->LoadedTextures().size();
    t.reset();
    EXPECT_EQ(gl_->LoadedTextures().size(), loaded) << "the clone keeps the texture";
    clone.reset();
    EXPECT_EQ(gl_->LoadedTextures().size(), loaded - 1);
}

TEST_F(VideoDeviceTest, VolumeTexturesHaveASliceForEachDepth) {
    TextureDesc d;
    d.format = kFormatA8R8G8B8;
    d.type = kTextureTypeVolume;
    d.imageWidth = 4;
    d.imageHeight = 2;
    // A volume has no depth field of its own in the description; allocWidth carries it.
    d.allocWidth = 3;
    std::unique_ptr<Texture> v(device_->CreateTexture(d));
    ASSERT_NE(v, nullptr);
    auto* volume = dynamic_cast<VolumeTexture*>(v.get());
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetDepth(), 3);
    ASSERT_NE(volume->GetSlice(2), nullptr);
    // Slices run from 0 to depth - 1, so 2 is the last here, and an index past the end gives null.
    EXPECT_EQ(volume->GetSlice(3), nullptr);
    EXPECT_EQ(volume->GetSlice(1)->GetKind(), kTextureVolumeSlice);
    EXPECT_EQ(volume->GetSlice(1)->GetImageWidth(), 4.0f);
    // The vector holds all three slices one after another, 8 texels each, although the rectangle
    // describes a single 4 x 2 slice. With a pitch of 16, each slice starts 32 bytes after the one
    // before.
    std::vector<uint32_t> texels(4 * 2 * 3, kRed);
    EXPECT_TRUE(
        v->LoadFromMemory(TextureRect{0, 0, 4, 2}, 0, LockedBits{texels.data(), 16}, kFormatA8R8G8B8));
    EXPECT_TRUE(v->IsValid());
    // The count falls by exactly one when v goes, so the slices are not entries of their own in
    // the list. They belong to the volume and must not be used after it.
    const size_t loaded = gl_->LoadedTextures().size();
    v.reset();
    EXPECT_EQ(gl_->LoadedTextures().size(), loaded - 1) << "the volume goes with its handle";
}

TEST_F(VideoDeviceTest, BlockCompressedVolumesTakeEachSliceFromItsOwnBlocks) {
    // A 4 x 4 x 2 volume in DXT1 read from a texture file: one 8-byte block a slice, red then blue.
    // The device keeps no compressed volumes; converting the second slice must read the second
    // block, not a slice's worth of pixel rows further on (past the end of the level).
    TextureFileData file;
    file.version = 0;
    TextureFileFrame frame;
    frame.desc.format = kFormatDXT1;
    frame.desc.type = kTextureTypeVolume;
    frame.desc.imageWidth = frame.desc.imageHeight = 4;
    // The depth again: two slices, so the level needs 2 * 8 = 16 bytes.
    frame.desc.allocWidth = 2;
    frame.desc.levels = 1;
    TextureFileLevel level;
    level.width = level.height = 4;
    // Four index bytes of zero choose colour 0 for all 16 pixels of a block. A slice read from the
    // wrong place would therefore show up as a plain wrong colour.
    level.bytes = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0,   // red: colour 0 everywhere
                   0x1F, 0x00, 0x00, 0x00, 0, 0, 0, 0};  // blue
    frame.faces = {{level}};
    file.frames.push_back(frame);
    std::vector<uint8_t> bytes;
    WString why;
    // The data is written and read back before the texture is made, so the volume's description
    // has to survive the file format as well.
    ASSERT_TRUE(WriteTextureFile(file, &bytes, &why)) << ToUtf8(why);
    TextureFileData read;
    ASSERT_TRUE(ReadTextureFile(bytes, &read, &why)) << ToUtf8(why);
    std::unique_ptr<Texture> t(CreateTextureFromFileData(read, u"Volume.ZRT", *device_, &why));
    ASSERT_NE(t, nullptr) << ToUtf8(why);
    ASSERT_EQ(t->GetKind(), kTextureVolume);

    // Read the level back: 4 x 4 x 2 pixels of the device's format (bytes blue, green, red, alpha).
    const DeviceTextureRef ref = t->GetDeviceTexture();
    ASSERT_NE(ref.name, 0u);
    std::vector<uint32_t> texels(4 * 4 * 2, 0);
    // The test talks to GL directly here, past the device's cache, so it unbinds the 3D target
    // again once the pixels are read.
    glBindTexture(GL_TEXTURE_3D, ref.name);
    // Blue, green, red, alpha in memory reads as 0xAARRGGBB in a little-endian uint32_t, the
    // layout of kRed and kBlue.
    glGetTexImage(GL_TEXTURE_3D, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_3D, 0);
    // Texels 0 to 15 are the first slice and 16 to 31 the second, so the first and last of each
    // are compared. Alpha is forced to 255 because only the colour matters, and the tolerance of 8
    // allows for the conversion.
    EXPECT_TRUE(NearColour(texels[0] | 0xFF000000u, kRed, 8));
    EXPECT_TRUE(NearColour(texels[15] | 0xFF000000u, kRed, 8));
    EXPECT_TRUE(NearColour(texels[16] | 0xFF000000u, kBlue, 8));
    EXPECT_TRUE(NearColour(texels[31] | 0xFF000000u, kBlue, 8));

    // A level shorter than its slices need is refused before the device reads it.
    std::unique_ptr<Texture> empty(device_->CreateTexture(frame.desc));
    ASSERT_NE(empty, nullptr);
    // Dimensions and format stay valid and only the byte count is wrong: 8 bytes where two slices
    // need 16. The refusal must come from comparing the length with the depth.
    TextureFileLevel shortLevel = level;
    shortLevel.bytes.resize(8);  // one slice of two
    EXPECT_FALSE(UploadTextureLevel(*empty, *empty, kFormatDXT1, 0, shortLevel));
}

// Builds a bitmap by hand whose header states a size over the limit, and expects the loader to
// refuse it on that size.
TEST_F(VideoDeviceTest, PicturesLargerThanTheDeviceTakesAreRefusedBeforeDecoding) {
    // A one-bit picture one pixel wider than the largest texture: 2 KB of file, yet a decoded size
    // the device could never hold.
    const int32_t largest = state_->GetCaps().maxTextureSize;
    ASSERT_GT(largest, 0);
    const uint32_t w = static_cast<uint32_t>(largest) + 1, h = 1;
    // Bitmap rows are padded to four bytes, and 62 bytes of headers and palette come before the
    // pixels. With a largest size of 16384, w is 16385, a row is 16416 / 32 * 4 = 2052 bytes and
    // the file is 2114 bytes.
    const uint32_t row = (w + 31) / 32 * 4, offset = 14 + 40 + 8, size = offset + row * h;
    std::string bmp = "BM";
    // Values are pushed a byte at a time, lowest first, so the file comes out the same whatever
    // the byte order or struct packing of the host.
    auto le32 = [&bmp](uint32_t v) {
        for (int k = 0; k < 4; ++k)
            bmp.push_back(static_cast<char>(v >> (8 * k)));
    };
    auto le16 = [&bmp](uint16_t v) {
        bmp.push_back(static_cast<char>(v));
        bmp.push_back(static_cast<char>(v >> 8));
    };
    // The file header continues after "BM": total size, a reserved zero and the offset of the
    // pixels. The 40 that follows opens the information header.
    le32(size);
    le32(0);
    le32(offset);
    le32(40);
    le32(w);
    le32(h);
    le16(1);
    le16(1);  // one bit a pixel
    // The rest of the information header: no compression, the size of the pixel data, the
    // resolution both ways, and the number of palette colours.
    for (uint32_t v : {0u, row * h, 2835u, 2835u, 2u, 0u})
        le32(v);
    le32(0x00000000);  // palette: black, white
    le32(0x00FFFFFF);
    // Filling up to exactly size bytes makes the file complete, so it cannot be turned away for
    // being cut short.
    bmp.resize(size, '\x55');
    TempDir dir;
    dir.Write("Wide.BMP", bmp);
    // Other mounts are dropped first, so that the loader can find Wide.BMP nowhere but in the
    // temporary folder.
    Files().UnmountAll();
    MountDataFolder(dir.Path());
    LogCapture log;
    ImageTextureLoader loader;
    EXPECT_EQ(loader.Create(u"Wide.BMP", *device_), nullptr);
    EXPECT_TRUE(log.Contains("is larger than " + std::to_string(largest))) << ::testing::PrintToString(log.Lines());
    // The folder is unmounted before dir is destroyed at the end of the scope, so the global file
    // system does not keep a path to it.
    Files().UnmountAll();
}

// Writes all eight vertices, changes one through a partial lock, and then locks everything to see
// that the others survived.
TEST_F(VideoDeviceTest, VertexBufferLocksKeepWhatTheyDoNotTouch) {
    std::unique_ptr<VertexBuffer> b(device_->CreateVertexBuffer(4, 8, false, true));
    auto* p = static_cast<uint32_t*>(b->Lock(ElementRange{0, 8}, 0));
    ASSERT_NE(p, nullptr);
    for (uint32_t i = 0; i < 8; ++i)
        p[i] = i;
    EXPECT_EQ(b->Lock(ElementRange{0, 1}, 0), nullptr) << "one lock at a time";
    b->Unlock();
    // The range is a first vertex and a count: vertices 2, 3 and 4. Pointer and GetElement indices
    // both start at the locked run, so p[1] is vertex 3 of the buffer.
    p = static_cast<uint32_t*>(b->Lock(ElementRange{2, 3}, kLockNoOverwrite));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[0], 2u) << "the locked run starts at its first vertex and holds the contents";
    p[1] = 99;
    EXPECT_EQ(b->GetElement(1), p + 1);
    // Element 3 would be vertex 5, which the buffer has, but the limit is the three vertices that
    // were locked.
    EXPECT_EQ(b->GetElement(3), nullptr) << "outside the locked run";
    b->Unlock();
    EXPECT_EQ(b->GetElement(0), nullptr) << "no lock";
    p = static_cast<uint32_t*>(b->Lock(ElementRange{0, 0}, 0));  // 0 vertices: all of them
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[3], 99u);
    EXPECT_EQ(p[7], 7u);
    b->Unlock();
    // 6 + 3 = 9 is more than the eight vertices. The range is refused whole and not cut down to
    // the two that exist.
    EXPECT_EQ(b->Lock(ElementRange{6, 3}, 0), nullptr) << "past the end";
    EXPECT_EQ(b->Lock(ElementRange{-1, 3}, 0), nullptr);
}

TEST_F(VideoDeviceTest, IndexWidthFollowsTheVerticesAddressed) {
    // The second argument is the number of vertices addressed. With 65,536 the highest index is
    // 65,535, which still fits 16 bits; one vertex more needs index 65,536 and so a 32-bit buffer.
    std::unique_ptr<IndexBuffer> exact(device_->CreateIndexBuffer(4, 0x10000, false, true));
    std::unique_ptr<IndexBuffer> beyond(device_->CreateIndexBuffer(4, 0x10001, false, true));
    EXPECT_TRUE(exact->Is16Bit());
    EXPECT_FALSE(beyond->Is16Bit());
    // A 16-bit buffer keeps the low 16 bits, and reads only when the lock says so.
    ASSERT_NE(exact->Lock(ElementRange{0, 4}, 0), nullptr);
    *exact->GetIndex(0) = 70000;
    *exact->GetIndex(1) = 7;
    // In a 16-bit buffer GetIndex hands out one 32-bit holding value shared by all indices. Asking
    // for the next index first stores the held value at the previous one. Here the 7 goes to index
    // 1, and the same 7 is then seen again as index 0.
    const uint32_t stale = *exact->GetIndex(0);
    EXPECT_EQ(stale, 7u) << "without the read flag the value is whatever it last held";
    exact->Unlock();
    auto* g = dynamic_cast<gl::GLIndexBuffer*>(exact.get());
    uint16_t stored[2];
    std::memcpy(stored, g->GetData().data(), 4);
    // Index 0 first received the low bits of 70,000. The unlock then stored the held 7 over them,
    // so even a mere look at an index without the read flag overwrites it.
    EXPECT_EQ(stored[0], 7u) << "the last GetIndex(0) wrote the value it held back";
    ASSERT_NE(exact->Lock(ElementRange{0, 4}, 0), nullptr);
    *exact->GetIndex(0) = 70000;
    exact->Unlock();
    // With the read flag GetIndex loads the stored 16 bits into the holding value first, so
    // reading no longer shows or writes back a leftover.
    ASSERT_NE(exact->Lock(ElementRange{0, 4}, kLockReadIndices), nullptr);
    EXPECT_EQ(*exact->GetIndex(0), 4464u) << "70,000 - 65,536";
    EXPECT_EQ(exact->GetIndex(4), nullptr);
    exact->Unlock();
    EXPECT_EQ(exact->GetIndex(0), nullptr);
    // Indices count from the start of the lock here too: index 0 of a lock that begins at 1 is
    // index 1 of the buffer, which is where the full lock below finds it. A 32-bit buffer reads
    // back without the read flag.
    ASSERT_NE(beyond->Lock(ElementRange{1, 2}, 0), nullptr);
    *beyond->GetIndex(0) = 70000;
    beyond->Unlock();
    ASSERT_NE(beyond->Lock(ElementRange{0, 4}, 0), nullptr);
    EXPECT_EQ(*beyond->GetIndex(1), 70000u);
    beyond->Unlock();
}

TEST_F(VideoDeviceTest, EqualElementListsShareOneDeclaration) {
    // The fixture's own format is already in this list, so the baseline includes the declaration
    // that a and b are expected to share.
    const size_t before = gl_->Declarations().size();
    std::unique_ptr<VertexFormat> a(device_->CreateVertexFormat(TestVertexElements()));
    std::vector<VertexElement> marked = TestVertexElements();
    // The end mark is optional: a list with it and a list without it must give the same
    // declaration.
    marked.push_back(kVertexElementEnd);
    std::unique_ptr<VertexFormat> b(device_->CreateVertexFormat(marked));
    EXPECT_EQ(gl_->Declarations().size(), before) << "the fixture's format has the same elements";
    std::vector<VertexElement> other = TestVertexElements();
    // A different usage index on one element is enough for a separate declaration.
    other[2].usageIndex = 3;
    std::unique_ptr<VertexFormat> c(device_->CreateVertexFormat(other));
    EXPECT_EQ(gl_->Declarations().size(), before + 1);
    c.reset();
    // A declaration goes with its last user. Nothing but c used this one, while dropping a and b
    // below leaves theirs in place.
    EXPECT_EQ(gl_->Declarations().size(), before);
    a.reset();
    b.reset();
    EXPECT_EQ(gl_->Declarations().size(), before) << "the fixture still holds one";
}

TEST_F(VideoDeviceTest, DeletingTheBoundFormatUnbindsIt) {
    std::unique_ptr<VertexFormat> f(device_->CreateVertexFormat(TestVertexElements()));
    device_->SetVertexFormat(f.get());
    EXPECT_EQ(gl_->BoundVertexFormat(), f.get());
    // The device holds a plain pointer to the bound format, so deleting the format has to clear
    // that pointer or the next draw would use freed memory.
    f.reset();
    EXPECT_EQ(gl_->BoundVertexFormat(), nullptr);
}

// Several listeners write to one shared log, so it shows the order between them as well as the
// calls. The log is not owned and must outlive them.
class RecordingListener : public DeviceListener {
public:
    RecordingListener(std::string name, std::vector<std::string>* log) : name_(std::move(name)), log_(log) {}
    void OnDeviceLost(VideoDevice& d) override { log_->push_back(name_ + " lost"); }
    void OnDeviceReset(VideoDevice& d) override {
        // The width is read from the device inside the callback, which shows that the new size is
        // already in place when listeners are told of the reset.
        log_->push_back(name_ + " reset " + std::to_string(d.GetBackBufferWidth()));
    }

private:
    std::string name_;
    std::vector<std::string>* log_;
};

TEST_F(VideoDeviceTest, ResetsTellTheListenersAndBringDefaultPoolResourcesBackEmpty) {
    std::vector<std::string> log;
    RecordingListener a("a", &log), b("b", &log);
    device_->AddListener(&a);
    device_->AddListener(&b);
    // Default pool: a render target texture and a dynamic buffer. Managed: a plain texture.
    auto target = Make2D(kFormatA8R8G8B8, 4, 4, true);
    auto managed = Make2D(kFormatA8R8G8B8, 4, 4);
    std::unique_ptr<VertexBuffer> dynamic(device_->CreateVertexBuffer(4, 4, true, true));
    std::unique_ptr<VertexBuffer> kept(device_->CreateVertexBuffer(4, 4, false, true));
    EXPECT_TRUE(dynamic->IsDefaultPool());
    EXPECT_FALSE(kept->IsDefaultPool());
    std::vector<uint32_t> red(16, kRed);
    ASSERT_TRUE(
        target->LoadFromMemory(TextureRect{0, 0, 4, 4}, 0, LockedBits{red.data(), 16}, kFormatA8R8G8B8));
    ASSERT_TRUE(
        managed->LoadFromMemory(TextureRect{0, 0, 4, 4}, 0, LockedBits{red.data(), 16}, kFormatA8R8G8B8));
    for (VertexBuffer* vb : {dynamic.get(), kept.get()}) {
        // Four vertices of four bytes make the 16 bytes filled. The pattern 0x7F differs from
        // zero, so an emptied buffer can be told from a kept one.
        std::memset(vb->Lock(ElementRange{0, 4}, 0), 0x7F, 16);
        // The start vertex is part of what a reset clears: it returns to 0 on the default-pool
        // buffer and stays 2 on the managed one.
        vb->SetStartVertex(2);
        vb->Unlock();
    }
    // The size of the vector is the number of back-buffer handles wanted; Reset fills the null
    // entries in.
    std::vector<Texture*> backBuffers(2, nullptr);
    ASSERT_TRUE(device_->Reset(nullptr, 80, 60, kFormatX8R8G8B8, &backBuffers));
    // All listeners hear of the loss before any hears of the reset, each round in the order they
    // were added. A listener may thus not count on another being restored already, unless that one
    // was added earlier.
    EXPECT_EQ(log, (std::vector<std::string>{"a lost", "b lost", "a reset 80", "b reset 80"}));
    EXPECT_EQ(gl_->GetStats().resets, 1);

    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(target.get(), pixels));
    EXPECT_EQ(pixels[5], 0u) << "a render target comes back empty";
    ASSERT_TRUE(device_->ReadRenderTarget(managed.get(), pixels));
    EXPECT_TRUE(NearColour(pixels[5], kRed)) << "a managed texture keeps its picture";
    EXPECT_EQ(*static_cast<uint8_t*>(dynamic->Lock(ElementRange{0, 4}, 0)), 0u);
    dynamic->Unlock();
    EXPECT_EQ(dynamic->GetStartVertex(), 0);
    EXPECT_EQ(*static_cast<uint8_t*>(kept->Lock(ElementRange{0, 4}, 0)), 0x7Fu);
    kept->Unlock();
    EXPECT_EQ(kept->GetStartVertex(), 2);

    // The back-buffer handles stand for the frame.
    ASSERT_NE(backBuffers[0], nullptr);
    EXPECT_EQ(backBuffers[0]->GetKind(), kTextureRenderTarget);
    EXPECT_EQ(backBuffers[1]->GetImageWidth(), 80.0f);
    // The clear goes to the frame and is then read through the handle, so the handle must refer to
    // the live frame and not to a copy made at the reset.
    ClearFrame(kGreen);
    ASSERT_TRUE(device_->ReadRenderTarget(backBuffers[0], pixels));
    ASSERT_EQ(pixels.size(), 80u * 60u);
    EXPECT_TRUE(NearColour(pixels[0], kGreen));
    // The handles from Reset belong to the caller, who has to delete them.
    for (Texture* t : backBuffers)
        delete t;
    std::vector<uint32_t> frame;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(device_->CaptureScreen(frame, &w, &h));
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    device_->RemoveListener(&a);
    device_->RemoveListener(&b);
}

TEST_F(VideoDeviceTest, ALostDeviceResetsItselfInPresentOnce) {
    std::vector<std::string> log;
    RecordingListener a("a", &log), b("b", &log);
    device_->AddListener(&a);
    device_->AddListener(&b);
    // The loss is just noted here. The listeners hear of it from the next Present, which does the
    // whole reset at the current size.
    gl_->SimulateDeviceLoss();
    device_->Present();
    EXPECT_EQ(log, (std::vector<std::string>{"a lost", "b lost", "a reset 64", "b reset 64"}));
    device_->Present();
    // Still four entries: the first Present cleared the loss, so the second has nothing to do.
    EXPECT_EQ(log.size(), 4u);
    device_->Resize(32, 24);
    // A resize takes the same path as a reset, so each of the two listeners gets another lost and
    // reset: 4 + 4 = 8.
    EXPECT_EQ(log.size(), 8u);
    EXPECT_EQ(log.back(), "b reset 32");
    std::vector<uint32_t> frame;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(device_->CaptureScreen(frame, &w, &h));
    EXPECT_EQ(w, 32) << "the frame follows the size";
}

TEST_F(VideoDeviceTest, GammaRampsFromBlackLevelAndClip) {
    device_->SetGamma(0.0f, 0.0f);
    // A reference to the device's own table, so the checks after later SetGamma calls see the new
    // values without asking again.
    const auto& ramp = gl_->GetGammaRamp();
    for (int k = 0; k < 256; ++k)
        ASSERT_EQ(ramp[static_cast<size_t>(k)], k * 256) << "identity at " << k;
    // 255 * 256 = 65,280, so the identity ramp stops a little short of 65,535.
    EXPECT_EQ(ramp[255], 65280);
    // The first value sets the floor, 0.5 * 65,535 cut to 32,767, and the second the place where
    // the climb starts, 0.25 * 256 = entry 64. From there each entry adds 512, twice the
    // identity's step, and entry 128 reaches 32,767 + 64 * 512 = 65,535, where the ramp clips.
    device_->SetGamma(0.5f, 0.25f);
    for (int k = 0; k < 64; ++k)
        EXPECT_EQ(ramp[static_cast<size_t>(k)], 32767);
    EXPECT_EQ(ramp[64], 32767);
    EXPECT_EQ(ramp[65], 32767 + 512);
    EXPECT_EQ(ramp[127], 32767 + 63 * 512);
    for (int k = 128; k < 256; ++k)
        EXPECT_EQ(ramp[static_cast<size_t>(k)], 65535) << k;
    // The channels lie one after another in blocks of 256, so 256 + 70 is entry 70 of the second
    // channel.
    EXPECT_EQ(ramp[256 + 70], ramp[70]) << "the same in every channel";
    ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
    EXPECT_EQ(ramp[0], 32767) << "a reset keeps the ramp";
    device_->SetGamma(3.0f, 9.0f);  // out of range: clamped, no crash
    // The first value of 3 counts as 1, which puts the floor itself at the top of the range.
    EXPECT_EQ(ramp[0], 65535);
}

// Keeps each delivered answer in order, the pixel count and the hidden flag side by side, so a
// test can tell how many polls delivered something.
class CountingQuery : public OcclusionQuery {
public:
    void OnResult(int32_t visible) override { results.push_back(visible); }
    void OnVisibility(bool hidden) override { hiddenFlags.push_back(hidden); }
    std::vector<int32_t> results;
    std::vector<bool> hiddenFlags;
};

TEST_F(VideoDeviceTest, OcclusionQueriesCountThePixelsDrawn) {
    UseStages();
    ClearFrame();
    // With no depth test and no culling nothing can reject a pixel of the quad, so the count
    // equals the area covered.
    state_->SetRenderStateCached(kRsZEnable, 0);
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    CountingQuery q;
    q.countdown = 1;
    device_->PollQueries(false);  // not added yet: nothing
    device_->AddOcclusionQuery(&q);
    ASSERT_NE(q.GetDeviceQuery(), 0u);
    device_->PollQueries(false);
    EXPECT_EQ(q.countdown, 0) << "no pending query only lowers the countdown";
    device_->PollQueries(false);
    EXPECT_EQ(q.countdown, 0) << "never below 0";
    EXPECT_TRUE(q.results.empty());
    q.Begin();
    DrawQuad(-1, -1, 0, 0, kRed);  // a quarter of the frame
    q.End();
    EXPECT_TRUE(q.IsPending());
    // The result is there once the drawing is finished: wait for that, then one poll delivers it.
    glFinish();
    device_->PollQueries(false);
    ASSERT_EQ(q.results.size(), 1u);
    // Half the width by half the height, which is a quarter of the frame's pixels.
    EXPECT_EQ(q.results[0], kWidth * kHeight / 4);
    EXPECT_EQ(q.hiddenFlags, std::vector<bool>{false});
    EXPECT_FALSE(q.IsPending());
    q.Begin();
    // Nothing is drawn between Begin and End. A count of 0 is still delivered as a result and sets
    // the hidden flag, and so differs from having no answer yet.
    q.End();
    glFinish();
    device_->PollQueries(false);
    ASSERT_EQ(q.results.size(), 2u);
    EXPECT_EQ(q.results.back(), 0);
    EXPECT_EQ(q.hiddenFlags.back(), true);
    device_->RemoveOcclusionQuery(&q);
    // Removal cuts the link both ways: the query no longer names a device.
    EXPECT_EQ(q.GetDevice(), nullptr);
    CountingQuery temporary;
    device_->AddOcclusionQuery(&temporary);  // reuses the freed device query; leaves on its own
}

// Makes fixed-function stages from HLSL: the texture factor, times stage 0's texture when there is
// one.
class TestProvider : public FixedFunctionProvider {
public:
    bool MakeVertexStage(const FixedFunctionVertexKey& key, platform::CompiledShader* out) override {
        ++vertexCalls;
        // The key is copied, because the reference is not known to last beyond the call and the
        // test looks at it after the draw.
        lastVertex = key;
        return Compile(R"(
float4x4 zr_WorldViewProj;
struct VS_IN { float4 Pos : POSITION; float2 Tex : TEXCOORD0; };
struct VS_OUT { float4 Pos : POSITION; float2 Tex : TEXCOORD0; };
VS_OUT main(VS_IN In)
{
    VS_OUT Out;
    Out.Pos = mul(In.Pos, zr_WorldViewProj);
    Out.Tex = In.Tex;
    return Out;
}
)",
                       "vs_2_0", out);
    }
    bool MakePixelStage(const FixedFunctionPixelKey& key, platform::CompiledShader* out) override {
        ++pixelCalls;
        lastPixel = key;
        // Type 1 is what the key holds when a 2D texture is on stage 0. Without one, the shader
        // must not sample s0, so a different source is compiled.
        if (key.stages[0].textureType == 1)
            return Compile(R"(
float4 zr_TextureFactor;
sampler2D s0 : register(s0);
float4 main(float2 Tex : TEXCOORD0) : COLOR { return tex2D(s0, Tex) * zr_TextureFactor; }
)",
                           "ps_2_0", out);
        return Compile("float4 zr_TextureFactor;\nfloat4 main() : COLOR { return zr_TextureFactor; }\n",
                       "ps_2_0", out);
    }
    int vertexCalls = 0, pixelCalls = 0;
    FixedFunctionVertexKey lastVertex;
    FixedFunctionPixelKey lastPixel;

private:
    // out is filled in whether the compile works or not; the return value tells the device if the
    // stage can be used.
    static bool Compile(const char* source, const char* profile, platform::CompiledShader* out) {
        platform::HlslCompileRequest r;
        r.source = source;
        r.sourceName = profile;
        r.profile = profile;
        *out = platform::CompileHlsl(r);
        return out->ok;
    }
};

TEST_F(VideoDeviceTest, DrawsWithoutStagesAskTheProviderOncePerStateKey) {
    LogCapture log(1);
    state_->SetRenderStateCached(kRsZEnable, 0);
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    // Null stages are the request for fixed-function drawing: the device then builds a key from
    // its states and asks the provider for shaders.
    state_->SetVertexStage(nullptr);
    state_->SetPixelStage(nullptr);
    SetFixedFunctionProvider(nullptr);
    DrawQuad(-1, -1, 1, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(5, 5), kBlack)) << "nothing makes the stages: nothing is drawn";
    EXPECT_TRUE(log.Contains("nothing makes fixed-function stages"));

    TestProvider provider;
    SetFixedFunctionProvider(&provider);
    // The quad spans x from -1 to 0 and is moved right by 1, so it covers the right half of the
    // frame. On a 64-pixel width that is from pixel 32 on: pixel 5 stays black and pixel 50 is
    // drawn.
    state_->SetTransform(kTransformWorld, Matrix4::Translation(Vector3{1.0f, 0.0f, 0.0f}));
    state_->SetRenderStateCached(kRsTextureFactor, 0xFF00FF00u);
    DrawQuad(-1, -1, 0, 1, kWhite);
    EXPECT_TRUE(NearColour(PixelAt(5, 5), kBlack)) << "moved right by the world transform";
    EXPECT_TRUE(NearColour(PixelAt(50, 5), kGreen)) << "the texture factor";
    DrawQuad(-1, -1, 0, 1, kWhite);
    // Two draws, one call to each function: the second draw finds the stages already made for the
    // same key.
    EXPECT_EQ(provider.vertexCalls, 1);
    EXPECT_EQ(provider.pixelCalls, 1);
    EXPECT_TRUE(provider.lastVertex.hasColor0);
    EXPECT_EQ(provider.lastVertex.texCoordSize[0], 2);
    EXPECT_EQ(provider.lastVertex.texCoordIndex[1], 1u) << "each stage reads its own set by default";
    // The test sets no colour operations, so these are the defaults that go into the key: stage 0
    // modulates and stage 1 is off, which ends the chain.
    EXPECT_EQ(provider.lastPixel.stages[0].colorOp, static_cast<uint32_t>(kTopModulate));
    EXPECT_EQ(provider.lastPixel.stages[1].colorOp, static_cast<uint32_t>(kTopDisable));
    // A texture on stage 0 is another key.
    std::vector<uint32_t> blue(4, kBlue);
    TextureDesc d;
    d.imageWidth = d.imageHeight = 2;
    std::unique_ptr<Texture> t(device_->CreateTexture(d));
    ASSERT_TRUE(t->LoadFromMemory(TextureRect{0, 0, 2, 2}, 0, LockedBits{blue.data(), 8}, kFormatA8R8G8B8));
    // A white factor leaves the texture's colour as it is when the shader multiplies the two, so
    // plain blue is expected.
    state_->SetRenderStateCached(kRsTextureFactor, 0xFFFFFFFFu);
    state_->SetTexture(0, t.get());
    DrawQuad(-1, -1, 0, 1, kWhite);
    EXPECT_EQ(provider.pixelCalls, 2);
    EXPECT_EQ(provider.lastPixel.stages[0].textureType, 1);
    EXPECT_TRUE(NearColour(PixelAt(50, 5), kBlue));
    // The provider is a local object behind a global pointer, so it has to be taken out before it
    // goes out of scope.
    SetFixedFunctionProvider(nullptr);
}

TEST_F(VideoDeviceTest, UserClipPlanesCutInClipSpace) {
    UseStages();
    ClearFrame();
    state_->SetRenderStateCached(kRsZEnable, 0);
    state_->SetRenderStateCached(kRsCullMode, kCullNone);
    // The four numbers are a plane a, b, c, d, and a point is kept where ax + by + cz + dw >= 0.
    // Pixel 10 of 64 has an x of about -0.67 and stays; pixel 50 is at about 0.58 and is cut.
    const float keepLeft[4] = {-1.0f, 0.0f, 0.0f, 0.0f};  // -x >= 0
    state_->SetClipPlane(0, keepLeft);
    state_->SetRenderStateCached(kRsClipPlaneEnable, 1);
    DrawQuad(-1, -1, 1, 1, kRed);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kRed));
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kBlack));
    state_->SetRenderStateCached(kRsClipPlaneEnable, 0);
    // Drawn in another colour, so that the left half proves this second draw took place and was
    // not simply left red from the first.
    DrawQuad(-1, -1, 1, 1, kGreen);
    EXPECT_TRUE(NearColour(PixelAt(10, 20), kGreen)) << "debug left";
    EXPECT_TRUE(NearColour(PixelAt(50, 20), kGreen));
}

TEST_F(VideoDeviceTest, WireframeComesFromTheFlagAtTheOutermostBeginScene) {
    device_->SetWireframe(true);
    device_->BeginScene();
    EXPECT_EQ(state_->GetRenderState(kRsFillMode), static_cast<uint32_t>(kFillWireframe));
    // Wireframe also turns culling off, so the edges of triangles facing away are drawn too.
    EXPECT_EQ(state_->GetRenderState(kRsCullMode), static_cast<uint32_t>(kCullNone));
    device_->EndScene();
    device_->SetWireframe(false);
    // The flag is looked at when a scene begins, so clearing it takes effect here and not at the
    // SetWireframe call.
    device_->BeginScene();
    EXPECT_EQ(state_->GetRenderState(kRsFillMode), static_cast<uint32_t>(kFillSolid));
    device_->EndScene();
}

TEST_F(VideoDeviceTest, DumpStatsWritesEveryTextureAndCountsTheResources) {
    // DumpStats writes to a relative path, so the folder must be changed before it is called.
    WorkingFolder folder;
    LogCapture log(0);
    auto t = Make2D(kFormatA8R8G8B8, 4, 2);
    t->SetName(u"Textures\\Sky\\Clouds.ZRT");
    device_->DumpStats();
    // The newest texture is the last in the list, so its index is the size less one. That index
    // goes into the file name, where it keeps textures of the same name apart.
    const size_t index = gl_->LoadedTextures().size() - 1;
    // The folders are dropped from the texture's name, its own extension stays, and .BMP is added
    // behind it.
    const std::string name = "TexDump/" + std::to_string(index) + "_Clouds.ZRT.BMP";
    ASSERT_TRUE(folder.Exists(name)) << name;
    platform::Image image;
    ASSERT_TRUE(platform::ReadImageFile(folder.dir.File(name), &image));
    EXPECT_EQ(image.width, 4);
    EXPECT_EQ(image.height, 2);
    EXPECT_TRUE(log.Contains("Resource stats:"));
    EXPECT_TRUE(log.Contains("LoadedTextures = " + std::to_string(index + 1)));
    // The test makes no vertex buffer, so the one counted is the fixture's.
    EXPECT_TRUE(log.Contains("LoadedVBs = 1"));
    EXPECT_TRUE(log.Contains("Listeners = 0"));
}

TEST_F(VideoDeviceTest, ImageSavesAreWrittenWholeAtOnceOrByTheWriters) {
    WorkingFolder folder;
    auto t = Make2D(kFormatA8R8G8B8, 8, 4);
    std::vector<uint32_t> red(32, kRed);
    ASSERT_TRUE(t->LoadFromMemory(TextureRect{0, 0, 8, 4}, 0, LockedBits{red.data(), 32}, kFormatA8R8G8B8));
    // The options start with the file type, in either case, followed by an underscore. "Immediate"
    // after it makes the call write the file itself, where the plain form below leaves the work to
    // the writer threads.
    t->SaveToFile(u"Now.png", u"png_Immediate");
    EXPECT_TRUE(folder.Exists("Now.png")) << "an immediate save is there when the call returns";
    // The long name is kept whole.
    const std::string longName(70, 'n');
    LogCapture log(0);
    t->SaveToFile(FromUtf8(longName + ".png"), u"PNG_");
    // A picture of another size than the pooled buffers goes straight to its file.
    auto small = Make2D(kFormatA8R8G8B8, 2, 2);
    small->SaveToFile(u"Small.bmp", u"BMP_");
    EXPECT_TRUE(folder.Exists("Small.bmp"));
    // A queued save may still be in progress when SaveToFile returns. The files can be checked
    // once this has joined the writers, and not before.
    gl::SurfacePool::Instance().Shutdown();  // the writers finish and are joined
    EXPECT_FALSE(gl::SurfacePool::Instance().IsStarted());
    ASSERT_TRUE(folder.Exists(longName + ".png"));
    // A name cut to a fixed buffer of 64 characters would have left a file with the first 63; with
    // 70 letters the difference shows.
    EXPECT_FALSE(folder.Exists(longName.substr(0, 63)));
    EXPECT_TRUE(log.Contains("SurfacePoolCount = 63"));
    platform::Image image;
    ASSERT_TRUE(platform::ReadImageFile(folder.dir.File(longName + ".png"), &image));
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.Pixel(0, 0), 0xFF0000FFu) << "red (bytes R, G, B, A)";
    bool immediate = true;
    // The options decide the type here, as the file name has no extension to go by. In the last
    // case neither the options nor the name gives a known type, and bitmap is the fall-back.
    EXPECT_EQ(gl::SaveTypeFromOptions(u"jpg_", u"x", &immediate), platform::ImageFileType::Jpg);
    EXPECT_FALSE(immediate);
    EXPECT_EQ(gl::SaveTypeFromOptions(u"", u"Shot.tga", &immediate), platform::ImageFileType::Tga);
    EXPECT_EQ(gl::SaveTypeFromOptions(u"what", u"Shot", &immediate), platform::ImageFileType::Bmp);
}

// Makes one of each kind of resource, destroys the device first, and lets the rest go afterwards.
// Their destructors must cope without a device, so reaching the end of the scope is part of the
// test.
TEST_F(VideoDeviceTest, ResourcesOutlivingTheDeviceStaySafe) {
    auto t = Make2D(kFormatA8R8G8B8, 4, 4);
    std::unique_ptr<VertexBuffer> b(device_->CreateVertexBuffer(4, 4, true, true));
    std::unique_ptr<IndexBuffer> i(device_->CreateIndexBuffer(4, 4, true, true));
    TextureDesc d;
    d.imageWidth = d.imageHeight = 4;
    std::unique_ptr<Texture> rt(device_->CreateRenderTarget(d, 0));
    std::unique_ptr<Texture> ds(device_->CreateDepthStencil(4, 4, kFormatD16, false, nullptr, 0));
    std::unique_ptr<VertexFormat> f(device_->CreateVertexFormat(TestVertexElements()));
    UseStages();  // the stages go after the device, in the fixture's tear-down
    auto animated = std::make_unique<AnimatedTexture>(device_.get());
    // The device's cache holds a plain pointer to the animated texture, and the texture holds the
    // key of that entry. Destroying the device first checks that the texture does not go looking
    // for its entry afterwards.
    device_->TextureCache()[99] = {u"A.ZRT", {animated.get()}};
    animated->SetCacheKey(99);
    // The fixture's own format and buffer are released while the device still exists, so what
    // outlives it is what this test made, besides the stages.
    format_.reset();
    vertices_.reset();
    device_.reset();
    animated.reset();
    // A texture's storage goes with the device, so its handle turns invalid and a lock returns
    // null bits. A buffer can still be locked, because its contents are held in its own memory.
    EXPECT_FALSE(t->IsValid());
    EXPECT_EQ(t->Lock(nullptr, 0).bits, nullptr);
    EXPECT_NE(b->Lock(ElementRange{0, 4}, 0), nullptr) << "buffers keep their memory";
    b->Unlock();
}

}  // namespace
}  // namespace zr::test
