// The device with the application window (SDL's headless driver), shaders made through the
// registered factory, pictures from files, and the dumps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "core/base/file_system.h"
#include "devices/video/gl/gl_video.h"
#include "platform/gl/gl.h"
#include "platform/gl/gl_check.h"
#include "platform/image/image.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"
#include "platform/window/zr_window.h"
#include "tests/devices/video/gl_fixture.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// Runs the video device end to end and reads back what it produced, as captured frames, window
// pixels, log text or files. The two window tests create their own window and device, while the
// others build on the shared fixture's windowless device. One fixture registers a shader factory
// before that device exists; the other moves the process into a temporary directory and mounts it
// for file access. Both undo this when the test ends, because the factory, the mounts and the
// working directory outlive a single test.
TEST(VideoWindowTest, TheDeviceDrawsIntoItsFrameAndPresentsIntoTheWindow) {
    // Set before the window is created, so that the choice of driver can depend on it. The last
    // argument replaces a value already in the environment.
    setenv(platform::kHeadlessVariable, "1", 1);
    std::unique_ptr<zrWindow> window = zrWindow::Create(u"device test", WindowRect{0, 0, 160, 120}, false);
    ASSERT_NE(window, nullptr);
    std::unique_ptr<VideoDevice> device(CreateVideoDevice());
    ASSERT_TRUE(device->Reset(window.get(), 160, 120, kFormatX8R8G8B8, nullptr));
    EXPECT_TRUE(window->GetPlatformWindow()->HasGlContext()) << "the device made the window's context";
    // A ramp other than the identity, so that the exact green expected from the capture below also
    // shows that the ramp stayed out of it.
    device->SetGamma(0.25f, 0.1f);
    for (int frame = 0; frame < 3; ++frame) {
        device->BeginScene();
        device->Clear(kClearTarget | kClearDepth, ColorF{0, 1, 0, 1}, 1.0f, 0);
        device->EndScene();
        device->Present();
        // Checked after each Present, so an error is reported in the frame that raised it.
        EXPECT_TRUE(platform::CheckGlError("presenting"));
    }
    // The captured frame is the drawn one, without the gamma of the presentation.
    std::vector<uint32_t> pixels;
    int32_t w = 0, h = 0;
    ASSERT_TRUE(device->CaptureScreen(pixels, &w, &h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 120);
    EXPECT_EQ(pixels[0], kGreen);
    // A new mode resizes the window to it.
    ASSERT_TRUE(device->Reset(nullptr, 200, 150, kFormatX8R8G8B8, nullptr));
    // The Reset above passed no window, yet the one from the first Reset must follow the new mode.
    // Messages are pumped before its width is read, so that a pending size change can arrive.
    window->PumpMessages();
    EXPECT_EQ(window->GetPlatformWindow()->ClientWidth(), 200);
    device->ShowCursor(false);
    device->SetCursorPosition(5, 5);
    // The device goes first, while the window is still there to be asked about its context.
    device.reset();
    EXPECT_FALSE(window->GetPlatformWindow()->HasGlContext()) << "the device took its context with it";
}

// The window's pixel (x, y), y counted from the top of the picture, as 0xAARRGGBB.
uint32_t WindowPixel(platform::AppWindow* window, int x, int y) {
    int w = 0, h = 0;
    window->GetDrawableSize(&w, &h);
    // Framebuffer 0 is the window's own. It has to be bound before glReadBuffer, which sets the
    // source for whichever framebuffer is bound for reading. The window's context must be current,
    // and the binding is not put back.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    // Starts at zero so that a failed read yields 0, which differs from the expected colours
    // already in alpha.
    uint8_t p[4] = {};
    // GL counts rows from the bottom: in a window 120 high, y = 5 from the top is row 114.
    glReadPixels(x, h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[0]) << 16 |
           static_cast<uint32_t>(p[1]) << 8 | p[2];
}

// Compares byte by byte, alpha included. As whole numbers, a difference of 1 in red would already
// count as 0x10000.
bool Near(uint32_t got, uint32_t want, int tolerance) {
    for (int c = 0; c < 32; c += 8)
        if (std::abs(static_cast<int>((got >> c) & 0xFF) - static_cast<int>((want >> c) & 0xFF)) > tolerance)
            return false;
    return true;
}

// Present puts the frame into a window that shows the right way up: as it is with the identity ramp
// (a copy), through the ramp otherwise; the captured frame never has the ramp in it. The headless
// window shows nothing, so Present leaves its back buffer alone and the test makes the copy itself.
TEST(VideoWindowTest, PresentShowsTheFrameRightWayUpThroughTheGammaRamp) {
    setenv(platform::kHeadlessVariable, "1", 1);
    std::unique_ptr<zrWindow> window = zrWindow::Create(u"present test", WindowRect{0, 0, 160, 120}, false);
    ASSERT_NE(window, nullptr);
    std::unique_ptr<VideoDevice> device(CreateVideoDevice());
    ASSERT_TRUE(device->Reset(window.get(), 160, 120, kFormatX8R8G8B8, nullptr));
    platform::AppWindow* aw = window->GetPlatformWindow();
    auto* gl = dynamic_cast<gl::GLVideo*>(device.get());
    ASSERT_NE(gl, nullptr);
    // An ASSERT in here leaves only the lambda: the failure is recorded, but the loop below goes
    // on to its checks.
    auto draw = [&] {
        device->BeginScene();
        // The full viewport is set again on each run, so the blue clear does not depend on the
        // small one that the previous run ended with.
        device->SetViewport(nullptr, RectF{0, 0, 160, 120}, 0, 1);
        device->Clear(kClearTarget, ColorF{0, 0, 1, 1}, 1.0f, 0);  // blue
        // Clear is limited to the viewport, so this one touches rows 0 to 29 of 120 and leaves the
        // rest blue.
        device->SetViewport(nullptr, RectF{0, 0, 160, 30}, 0, 1);
        device->Clear(kClearTarget, ColorF{1, 0, 0, 1}, 1.0f, 0);  // the top quarter red
        device->EndScene();
        device->Present();
        ASSERT_TRUE(platform::CheckGlError("presenting"));
        int dw = 0, dh = 0;
        aw->GetDrawableSize(&dw, &dh);
        gl->CopyFrameToWindow(dw, dh);
        ASSERT_TRUE(platform::CheckGlError("copying to the window"));
    };
    // The order of the cases matters: the identity comes back after the ramp, to show that nothing
    // of the ramp stays behind. The identity cases allow no difference; the ramp case allows 2
    // steps for rounding.
    struct Case {
        const char* what;
        float black, clip;
        uint32_t top, bottom;  // expected window pixels
        int tolerance;
    } cases[] = {
        {"identity ramp", 0.0f, 0.0f, kRed, kBlue, 0},
        // Black level 0.25: 0 shows as 63; 255 stays 255.
        {"black level and clip", 0.25f, 0.1f, 0xFFFF3F3Fu, 0xFF3F3FFFu, 2},
        {"identity again", 0.0f, 0.0f, kRed, kBlue, 0},
    };
    for (const Case& c : cases) {
        device->SetGamma(c.black, c.clip);
        draw();
        // Row 5 lies in the red quarter and row 100 in the blue part, so a picture shown upside
        // down would fail both checks.
        EXPECT_TRUE(Near(WindowPixel(aw, 80, 5), c.top, c.tolerance))
            << c.what << std::hex << ": top " << WindowPixel(aw, 80, 5);
        EXPECT_TRUE(Near(WindowPixel(aw, 80, 100), c.bottom, c.tolerance))
            << c.what << std::hex << ": bottom " << WindowPixel(aw, 80, 100);
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        ASSERT_TRUE(device->CaptureScreen(pixels, &w, &h));
        // The capture has its top row first and no padding: row 5, column 80 is index 880.
        EXPECT_EQ(pixels[5 * 160 + 80], kRed) << c.what;
        EXPECT_EQ(pixels[100 * 160 + 80], kBlue) << c.what;
    }
}

// A line shader stand-in: its one fragment draws positions as they are, in one colour.
class LineShader : public Shader {
public:
    // Both stages are built here, from the device passed in, so ApplyFragment only has to bind
    // them. The device's state must therefore already be usable when the factory is called.
    LineShader(VideoDevice& device) : device_(device) {
        auto compile = [](const char* source, const char* profile) {
            platform::HlslCompileRequest r;
            r.source = source;
            r.sourceName = profile;
            r.profile = profile;
            return platform::CompileHlsl(r);
        };
        DeviceState* s = device.GetState();
        vertex_ = s->CreateShaderStage(compile(R"(
struct VS_IN { float4 Pos : POSITION; float4 Col : COLOR0; };
struct VS_OUT { float4 Pos : POSITION; float4 Col : COLOR0; };
VS_OUT main(VS_IN In) { VS_OUT Out; Out.Pos = In.Pos; Out.Col = In.Col; return Out; }
)",
                                               "vs_2_0"));
        pixel_ = s->CreateShaderStage(compile(kColourPixel, "ps_2_0"));
    }
    // The device must still exist at this point, since it is called to drop the shader from its
    // list. This runs before the two stages are released.
    ~LineShader() override { device_.UnlistShader(this); }
    // Ignores pass, fragment and style and binds the same pair each time. Depth testing and
    // culling are switched off, so neither the depth contents nor the winding of the corners can
    // hide what is drawn.
    bool ApplyFragment(int32_t pass, int32_t fragment, int32_t style) override {
        ++applied;
        DeviceState* s = device_.GetState();
        s->SetVertexStage(vertex_.get());
        s->SetPixelStage(pixel_.get());
        s->FlushShaderConstants();
        s->SetRenderStateCached(kRsZEnable, 0);
        s->SetRenderStateCached(kRsCullMode, kCullNone);
        return true;
    }
    bool ValidatePass(int32_t, int32_t) override { return true; }
    // With one fragment, one draw means one ApplyFragment call, which is what the test counts.
    int32_t GetFragmentCount(int32_t, int32_t) override { return 1; }
    WString GetName() override { return u"Shaders\\Utils\\zrLine.ZRS"; }
    void ClearBindings() override {}
    Shader* Clone() override { return nullptr; }
    bool IsAvailable() override { return true; }
    void SetStyleHash(int32_t, int32_t) override {}
    // There are no styles to choose from: the selecting calls refuse, and the index and hash stay
    // 0.
    bool RecordTechniqueChoice(int32_t) override { return false; }
    bool SelectStyleByName(WStringView) override { return false; }
    bool SelectStyle(int32_t) override { return false; }
    bool SelectStyleByHash(int32_t) override { return false; }
    int32_t GetStyleIndex() override { return 0; }
    int32_t GetStyleHash() override { return 0; }
    void SelectTechniqueByLevel(int32_t) override {}
    int32_t HasValidatedTechnique(int32_t) override { return 1; }
    void ApplyAll() override {}
    int32_t GetPassMask(int32_t) override { return 1; }
    int32_t ValidateCurrentStyle() override { return 0; }
    bool IsTechniqueValidated(int32_t) override { return true; }
    int32_t StyleIndexOf(int32_t) override { return 0; }
    int applied = 0;

private:
    // Not owned; the shader must not outlive the device.
    VideoDevice& device_;
    std::unique_ptr<GpuShaderStage> vertex_;
    std::unique_ptr<GpuShaderStage> pixel_;
};

class VideoFactoryTest : public VideoGlFixture {
protected:
    void SetUp() override {
        // The new shader is handed over to the caller. The fixture keeps only a borrowed pointer,
        // for reading the counter while the device lives.
        SetShaderObjectFactory([this](VideoDevice& d, WStringView file) -> Shader* {
            files.push_back(WString(file));
            auto* s = new LineShader(d);
            made = s;
            return s;
        });
        // The base creates the device, which asks for its line shader along the way. A factory
        // registered after this call would leave the list of files empty.
        VideoGlFixture::SetUp();
    }
    void TearDown() override {
        // The device goes while the factory is still registered. The factory is removed next
        // because its lambda holds this fixture, which is about to be destroyed.
        VideoGlFixture::TearDown();
        SetShaderObjectFactory(nullptr);
    }
    std::vector<WString> files;
    LineShader* made = nullptr;
};

TEST_F(VideoFactoryTest, UserMemoryDrawsGoThroughTheLineShaderTheFactoryMade) {
    // Comparing the whole list checks the number of requests as well as the name.
    ASSERT_EQ(files, (std::vector<WString>{u"zrLine.ZRS"})) << "the device asked for its line shader";
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(device_->GetShaders().empty()) << "the device's own shader is not a user's";
    ClearFrame();
    // The corners are top left, top right and bottom left, so the triangle covers the half of the
    // frame that holds pixel (2, 2), and pixel (62, 46) stays black.
    device_->DrawTriangle(Vector3{-1, 1, 0.5f}, Vector3{1, 1, 0.5f}, Vector3{-1, -1, 0.5f},
                          ColorF{0, 0, 1, 1});
    EXPECT_EQ(made->applied, 1);
    EXPECT_TRUE(NearColour(PixelAt(2, 2), kBlue));
    EXPECT_TRUE(NearColour(PixelAt(kWidth - 2, kHeight - 2), kBlack));
    // y = -0.5 lies three quarters of the way down: 1.5 / 2 * 48 = 36. Pixel (60, 36) is outside
    // the triangle, so red there can only come from the line.
    device_->DrawLine(Vector3{-1, -0.5f, 0.5f}, Vector3{1, -0.5f, 0.5f}, ColorF{1, 0, 0, 1});
    EXPECT_TRUE(NearColour(PixelAt(kWidth - 4, kHeight * 3 / 4), kRed)) << "a line across the lower half";
}

class VideoFileTest : public VideoGlFixture {
protected:
    void SetUp() override {
        VideoGlFixture::SetUp();
        char buf[PATH_MAX];
        // The old directory is remembered before the change, because the working directory belongs
        // to the whole process. If it cannot be read, "." stands in for it.
        old_ = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir_.Path().c_str()), 0);
        // Pictures are read through the file layer, as the game reads them.
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir_.Path()));
    }
    void TearDown() override {
        Files().UnmountAll();
        // The process leaves the temporary directory here, before dir_ is destroyed along with the
        // fixture.
        EXPECT_EQ(chdir(old_.c_str()), 0);
        VideoGlFixture::TearDown();
    }
    // The picture and its allocation get the same size, so a texture starts with no unused border.
    std::unique_ptr<Texture> Make(int32_t w, int32_t h) {
        TextureDesc d;
        d.imageWidth = d.allocWidth = w;
        d.imageHeight = d.allocHeight = h;
        return std::unique_ptr<Texture>(device_->CreateTexture(d));
    }
    TempDir dir_;
    std::string old_;
};

TEST_F(VideoFileTest, PicturesLoadFromFilesAndDamagedOnesAreRefused) {
    // A 3 x 2 PNG: red, green, blue / white, black, red (bytes R, G, B, A).
    const uint8_t rgba[24] = {255, 0,   0,   255, 0, 255, 0, 255, 0,   0, 255, 255,
                              255, 255, 255, 255, 0, 0,   0, 255, 255, 0, 0,   255};
    platform::PixelView view;
    view.pixels = rgba;
    view.width = 3;
    view.height = 2;
    ASSERT_TRUE(platform::WriteImageFile(dir_.File("Pic.png"), view, platform::ImageFileType::Png));
    // Deliberately not the size of the picture, so that the check for 3 below shows that loading
    // changed it.
    auto t = Make(8, 8);
    ASSERT_TRUE(t->LoadFromFile(u"Pic.png"));
    EXPECT_EQ(t->GetImageWidth(), 3.0f) << "the texture takes the picture's size";
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(t.get(), pixels));
    ASSERT_EQ(pixels.size(), 6u);
    EXPECT_EQ(pixels[0], kRed);
    EXPECT_EQ(pixels[2], kBlue);
    EXPECT_EQ(pixels[3], kWhite);
    // The eight bytes of a real PNG signature followed by ten of text: the file looks like a PNG
    // at its start and fails only when its contents are read.
    dir_.Write("Broken.png", std::string("\x89PNG\r\n\x1a\nnot really", 18));
    // Capturing starts before both loads, so that the messages of either can be found.
    LogCapture log(0);
    EXPECT_FALSE(t->LoadFromFile(u"Broken.png"));
    EXPECT_FALSE(t->LoadFromFile(u"Nowhere.png"));
    EXPECT_TRUE(log.Contains("cannot read the picture"));
    EXPECT_TRUE(log.Contains("Nowhere.png"));
}

TEST_F(VideoFileTest, AFlatHeightFieldGivesNormalsStraightOut) {
    auto height = Make(4, 4);
    // Sixteen equal texels for 4 x 4; the pitch of 16 passed below is four texels of 4 bytes.
    // Equal heights have no slope in either direction.
    std::vector<uint32_t> grey(16, 0xFF808080u);
    ASSERT_TRUE(
        height->LoadFromMemory(TextureRect{0, 0, 4, 4}, 0, LockedBits{grey.data(), 16}, kFormatA8R8G8B8));
    auto normals = Make(4, 4);
    normals->GenerateNormalMap(height.get());
    std::vector<uint32_t> pixels;
    ASSERT_TRUE(device_->ReadRenderTarget(normals.get(), pixels));
    // Index 5 is texel (1, 1), away from the border. A component of 0 is stored as 0.5 * 255 =
    // 127.5, hence 0x80 with a tolerance of 1, and a component of 1 as 0xFF.
    EXPECT_TRUE(NearColour(pixels[5], 0xFF8080FFu, 1)) << "(0, 0, 1) as a colour";
}

TEST_F(VideoFileTest, CubeDumpsWriteSixPicturesAndFacesWriteBottomUpTargas) {
    TextureDesc d;
    d.type = kTextureTypeCube;
    d.imageWidth = 2;
    std::unique_ptr<Texture> cube(device_->CreateTexture(d));
    ASSERT_NE(cube, nullptr);
    Texture* face = dynamic_cast<CubeTexture*>(cube.get())->GetFace(1);
    // Top row red and green, bottom row blue and white. Four different colours make a swapped row
    // or column visible in the file.
    const uint32_t texels[4] = {kRed, kGreen, kBlue, kWhite};
    ASSERT_TRUE(face->LoadFromMemory(TextureRect{0, 0, 2, 2}, 0, LockedBits{const_cast<uint32_t*>(texels), 8},
                                     kFormatA8R8G8B8));
    // The face number goes between name and extension, Sky_0.BMP to Sky_5.BMP. Only face 1 was
    // given texels, but a file is expected for each of the six.
    cube->DumpToFile(u"Sky.BMP");
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(std::filesystem::exists(dir_.File("Sky_" + std::to_string(i) + ".BMP"))) << i;
    face->DumpToFile(u"Face.png");  // a TGA whatever the name says
    const std::string tga = dir_.Read("Face.png");
    // An 18-byte header, then 2 x 2 pixels of 3 bytes without row padding.
    ASSERT_EQ(tga.size(), 18u + 12u);
    // Byte 16 of a TGA header holds the bits per pixel.
    EXPECT_EQ(static_cast<uint8_t>(tga[16]), 24);
    // The bottom row first: blue, then white; each pixel blue, green, red.
    EXPECT_EQ(static_cast<uint8_t>(tga[18]), 255);
    // The green byte of the first pixel. White also has 255 in its blue byte, so this check is
    // what tells the two apart.
    EXPECT_EQ(static_cast<uint8_t>(tga[19]), 0);
    // The second row starts after two pixels of 3 bytes, at 18 + 6 = 24, and red is the third byte
    // of a pixel.
    EXPECT_EQ(static_cast<uint8_t>(tga[24 + 2]), 255) << "then the top row starts red";
    EXPECT_EQ(static_cast<uint8_t>(tga[24 + 0]), 0);
}

}  // namespace
}  // namespace zr::test
