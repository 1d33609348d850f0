// Fixtures of the GUI tests: an engine stand-in with a scripted input device, the demo data
// mounted behind a fresh working folder, and optionally a video device on a headless GL context
// with the sprite renderer and the demo fonts.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/video/font_files.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture_loaders.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_item.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/widget_factories.h"
#include "platform/gl/egl_context.h"
#include "tests/gui/gui_engine_double.h"
#include "tests/support/test_support.h"

namespace zr::test {

// A fresh working folder mounted first, then the assembled demo data; the engine stand-in is the
// current engine and the menus start as the program starts them.
class MenuFixture : public ::testing::Test {
protected:
    void SetUp() override {
        char buf[PATH_MAX];
        oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
        ASSERT_EQ(chdir(dir.Path().c_str()), 0);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
        Files().Mount(std::make_unique<DirectoryFileSystem>(GuiRunData().string()));
        SetCurrentEngine(&engine);
        engine.language.SetPath(Language::PathForName(u"English"));
        engine.language.Load();
        SetWidgetFactoryInit(&InitWidgetFactories);
        SetFrontEndInit(&RegisterEngineMenuFunctions);
        RunFirstMenuStartup();
    }
    void TearDown() override {
        ShutDownGui();
        SetCurrentEngine(nullptr);
        Files().UnmountAll();
        EXPECT_EQ(chdir(oldDir_.c_str()), 0);
    }

    // Writes a page under "Menu\".
    void Page(const std::string& name, const std::string& xml) { dir.Write("Menu/" + name, xml); }

    // A menu of the page, enabled, stepped once (frame time 0.05) so that its dialogs activate.
    std::unique_ptr<GameMenu> OpenMenu(WStringView file, bool cursor = true) {
        auto menu = std::make_unique<GameMenu>(file, cursor);
        menu->SetEnabled(true);
        menu->Update(0.05f, 0);
        return menu;
    }
    // One frame of a menu: input (after the input device's update), update and render.
    void Frame(GameMenu& menu, float dt = 0.05f) {
        engine.Step(dt);
        menu.Input();
        menu.Update(dt, 0);
        menu.Render(0.0f, 0.0f);
    }
    void MoveCursor(int x, int y) { engine.input.SetCursorPosition(x, y); }

    TempDir dir;
    FakeEngine engine;

private:
    std::string oldDir_;
};

// The same with a video device (800 by 600) on a headless GL context, the sprite renderer and the
// demo fonts.
class MenuGlFixture : public MenuFixture {
protected:
    static constexpr int kWidth = 800;
    static constexpr int kHeight = 600;

    void SetUp() override {
        MenuFixture::SetUp();
        if (HasFatalFailure()) return;
        ShaderFactory().ClearFolders();
        for (const char16_t* folder : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(folder);
        TextureFactory().ClearFolders();
        TextureFactory().AddFolder(u"Textures");
        TextureFactory().AddFolder(u"Menu\\Images");
        RegisterTextureLoaders();
        RegisterMaterials();
        std::string error;
        context_ = platform::HeadlessGlContext::Create({}, &error);
        ASSERT_NE(context_, nullptr) << error;
        device_.reset(CreateWindowlessVideoDevice());
        ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        engine.video = device_.get();
        sprites_ = std::make_unique<SpriteRenderer>(*device_);
        SetSpriteRenderer(sprites_.get());
        LoadFonts(device_.get());
        ASSERT_NE(GetFont(u"DefaultMenu"), nullptr);
    }
    void TearDown() override {
        ShutDownGui();
        ReleaseFonts();
        SetSpriteRenderer(nullptr);
        sprites_.reset();
        engine.video = nullptr;
        device_.reset();
        context_.reset();
        ShaderFactory().ClearFolders();
        TextureFactory().ClearFolders();
        MenuFixture::TearDown();
    }

    // Clears the frame, draws the menu, and reads the frame back (0xAARRGGBB, top row first).
    std::vector<uint32_t> Draw(GameMenu& menu, uint32_t clear = 0xFF000000u) {
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, UnpackColor(clear), 1.0f, 0);
        menu.Render(0.0f, 0.0f);
        return Capture();
    }
    std::vector<uint32_t> Capture() {
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        pixels.resize(static_cast<size_t>(kWidth * kHeight));
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& p, int x, int y) {
        return p[static_cast<size_t>(y) * kWidth + static_cast<size_t>(x)] & 0xFFFFFFu;
    }

    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    std::unique_ptr<SpriteRenderer> sprites_;
};

// An item and every item below it, depth first, in order.
void CollectItems(zrGameMenuItem* item, std::vector<zrGameMenuItem*>* out);

// A menu function for tests: records the messages it gets and answers the queries it is told to.
class RecordingFunction : public Entity {
    ZR_ENTITY_ROOT_CLASS(RecordingFunction)
public:
    RecordingFunction();
    struct Call {
        std::string message;
        TextNode args;
        zrGameMenuItem* item = nullptr;
        float value = 0.0f;
        WString name;  // the item's IntName when the call came (the item may be gone later)
    };
    void OnClicked(void* p, int32_t s);
    void OnActivate(void* p, int32_t s);
    void OnDeactivate(void* p, int32_t s);
    void OnEnabled(void* p, int32_t s);
    void OnText(void* p, int32_t s);
    void OnValue(void* p, int32_t s);
    void OnValueChanged(void* p, int32_t s);
    void OnInitSelection(void* p, int32_t s);
    void OnSelection(void* p, int32_t s);
    void OnUpdateItems(void* p, int32_t s);
    void OnPercRange(void* p, int32_t s);
    void OnPrecision(void* p, int32_t s);
    void OnInit(void* p, int32_t s);
    void OnUpdate(void* p, int32_t s);
    void OnColor(void* p, int32_t s);

    int Count(const std::string& message) const;
    void Record(const char* message, const TextNode& args, zrGameMenuItem* item, float value = 0.0f);
    std::vector<Call> calls;
    // Answers.
    bool enabled = true;
    WString text;
    float value = 0.0f;
    WString initSelection;
    float percMin = 0.0f, percMax = 1.0f;
    float precision = -1.0f;  // below 0: leave the slider's own
    // Rows the items function keeps (made from this page, uncached) when rowCount is set.
    int rowCount = -1;
    WString rowTemplate;
    float rowHeight = 20.0f;
};

}  // namespace zr::test
