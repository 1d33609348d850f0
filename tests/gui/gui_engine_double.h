// What the menus use of the engine, as the GUI tests and the headless menu benchmarks drive it: an
// engine stand-in with a scripted input device, and a video device (800 by 600) on a headless GL
// context with the demo data mounted behind a fresh working folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/resource_factory.h"
#include "core/engine/process/engine_access.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture_loaders.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"

namespace zr::test {

inline std::filesystem::path GuiRunData() {
    if (const char* d = std::getenv("ZR_TEST_DATA")) return d;
    return std::filesystem::path(ZR_SOURCE_DIR) / "build" / "rundata";
}

class FakeEngine : public EngineAccess {
public:
    FakeEngine() : language(&texts) {}
    VideoDevice* GetVideoDevice() const override { return video; }
    AudioDevice* GetAudioDevice() const override { return nullptr; }
    InputManager* GetInputDevice() const override { return const_cast<ScriptedInputDevice*>(&input); }
    WindowBase* GetWindow() const override { return nullptr; }
    Language& GetLanguage() override { return language; }
    void QueueConsoleLine(WStringView line) override { queued.emplace_back(line); }
    bool ExecuteCommand(WStringView, const WString&) override { return false; }
    float GetFrameTime() const override { return frameTime; }
    double GetRunningTime() const override { return time; }
    int32_t GetFrameNumber() const override { return 0; }
    void RequestStop() override {}
    bool IsRunning() const override { return true; }
    void PushMLP(MLP*, bool) override {}
    void SetTopMLP(MLP*, bool) override {}
    MLP* GetTopMLP() const override { return nullptr; }
    void RestartFrameTimer() override {}

    // One frame of input: the queued presses and releases, motion and wheel.
    void Step(float dt = 0.05f) {
        time += dt;
        input.Update(dt);
    }

    ScriptedInputDevice input;
    VideoDevice* video = nullptr;
    Language::TextMap texts;
    Language language;
    double time = 10.0;
    float frameTime = 0.0f;
    std::vector<WString> queued;
};

// A benchmark's menu device: the working folder (under the system's temporary folder, removed at
// the end) mounted first, then the demo data; the shader and texture folders the menus use; a
// headless GL context with an 800 x 600 video device and the sprite renderer; the engine stand-in
// as the current engine. `device` stays null when GL cannot be had.
struct HeadlessMenuDevice {
    explicit HeadlessMenuDevice(const char* folderName) {
        root = GuiRunData().string();
        folder = std::filesystem::temp_directory_path() / folderName;
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        Files().UnmountAll();
        Files().Mount(std::make_unique<DirectoryFileSystem>(folder.string()));
        Files().Mount(std::make_unique<DirectoryFileSystem>(root));
        for (const char16_t* f : {u"Shaders", u"Shaders\\Legacy", u"Shaders\\Sprite", u"Shaders\\Utils"})
            ShaderFactory().AddFolder(f);
        TextureFactory().AddFolder(u"Textures");
        TextureFactory().AddFolder(u"Menu\\Images");
        RegisterTextureLoaders();
        RegisterMaterials();
        engine.frameTime = 1.0f / 60.0f;
        engine.time = 1.0;
        context = platform::HeadlessGlContext::Create({});
        if (!context) return;
        std::unique_ptr<VideoDevice> made(CreateWindowlessVideoDevice());
        if (!made->Reset(nullptr, 800, 600, kFormatX8R8G8B8, nullptr)) return;
        device = std::move(made);
        engine.video = device.get();
        SetCurrentEngine(&engine);
        engine.language.SetPath(Language::PathForName(u"English"));
        engine.language.Load();
        sprites = std::make_unique<SpriteRenderer>(*device);
        SetSpriteRenderer(sprites.get());
    }
    ~HeadlessMenuDevice() {
        SetSpriteRenderer(nullptr);
        sprites.reset();
        device.reset();
        context.reset();
        SetCurrentEngine(nullptr);
        Files().UnmountAll();
        std::filesystem::current_path(std::filesystem::temp_directory_path());
        std::filesystem::remove_all(folder);
    }
    HeadlessMenuDevice(const HeadlessMenuDevice&) = delete;
    HeadlessMenuDevice& operator=(const HeadlessMenuDevice&) = delete;

    void Clear() { device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0); }
    // Reads the frame back (the cost of finishing it).
    void ReadBack() {
        int32_t w = 0, h = 0;
        device->CaptureScreen(pixels, &w, &h);
    }

    std::string root;
    std::filesystem::path folder;
    FakeEngine engine;
    std::unique_ptr<platform::HeadlessGlContext> context;
    std::unique_ptr<VideoDevice> device;
    std::unique_ptr<SpriteRenderer> sprites;
    std::vector<uint32_t> pixels;
};

}  // namespace zr::test
