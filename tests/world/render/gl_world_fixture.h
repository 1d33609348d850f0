// The world tests' read-back fixture: the demo world loaded with its render side on a video device
// (a headless GL context on Mesa's software renderer), a camera placed by LookFrom, and a frame of
// the main view drawn and read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/resource_factory.h"
#include "core/base/text_tree.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/scalar.h"
#include "core/objects/identifiers.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/shader_params.h"
#include "devices/video/texture.h"
#include "devices/video/texture_loaders.h"
#include "devices/video/video_device.h"
#include "platform/gl/egl_context.h"
#include "platform/window/video_driver.h"
#include "platform/window/zr_window.h"
#include "tests/world/world_fixtures.h"
#include "world/lights/global_lighting.h"
#include "world/lights/light_manager.h"
#include "world/lights/ocean.h"
#include "world/lights/spot_light.h"
#include "world/render/render_world_loader.h"
#include "world/render/tram.h"
#include "world/render/world_render.h"
#include "world/visibility/racing_scene.h"

namespace zr::test {

// Straight down (the rotation the demo mission gives its lights that look down).
constexpr Quaternion kLookingDown(0.7071f, 0.0f, 0.0f, 0.7071f);

// How many different colours a picture holds.
inline size_t Colours(const std::vector<uint32_t>& pixels) {
    return std::set<uint32_t>(pixels.begin(), pixels.end()).size();
}

// The pixels two frames differ in.
inline size_t PixelsThatDiffer(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    EXPECT_EQ(a.size(), b.size());
    size_t differ = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i]) ++differ;
    return differ;
}

class GlWorldFixture : public WorldFixture {
protected:
    static constexpr int32_t kWidth = 320;
    static constexpr int32_t kHeight = 240;

    void SetUp() override {
        CopyRunData(dir.Path());
        // The folders and loaders the engine sets up at its start.
        if (TextureFactory().GetFolders().empty()) {
            TextureFactory().AddFolder(u"Textures");
            ShaderFactory().AddFolder(u"Shaders");
            ShaderFactory().AddFolder(u"Shaders\\Utils");
            MeshFactory().AddFolder(u"Models");
        }
        if (inWindow_) {
            setenv(platform::kHeadlessVariable, "1", 1);
            window_ = zrWindow::Create(u"world test", WindowRect{0, 0, kWidth, kHeight}, false);
            ASSERT_NE(window_, nullptr);
            device_.reset(CreateVideoDevice());
            ASSERT_TRUE(device_->Reset(window_.get(), kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        } else {
            std::string error;
            context_ = platform::HeadlessGlContext::Create({}, &error);
            ASSERT_NE(context_, nullptr) << error;
            device_.reset(CreateWindowlessVideoDevice());
            ASSERT_TRUE(device_->Reset(nullptr, kWidth, kHeight, kFormatX8R8G8B8, nullptr));
        }
        // Models are made on this device, as on the engine's.
        SetMeshDevice(device_.get());
        RegisterTextureLoaders();
        RegisterMaterials();
        CreateUnitMeshes();
        RegisterWaterKinds();
        GlobalLighting::ForgetShadowMap();
        game.video = device_.get();
        game.camera = &camera;
        world_ = MakeWorld<RenderWorldLoader>();
        const std::vector<float> progress = LoadAll();
        ASSERT_FALSE(progress.empty());
        ASSERT_EQ(progress.back(), 1.0f);
        ASSERT_NE(world_->GetWorldRender(), nullptr);
        ASSERT_NE(world_->GetScene(), nullptr);
        LookFrom(Vector3(-900.0f, 60.0f, 200.0f), Vector3(1.0f, -0.08f, 0.0f));
    }

    void TearDown() override {
        TextureFilters().clear();
        ConfigStore().Remove(u"ReflectionQuality");
        ConfigStore().Remove(u"SHADOWQUALITY");
        session.registry.reset();
        game.world = nullptr;
        world.reset();
        world_ = nullptr;
        ReleaseUnitMeshes();
        SetMeshDevice(nullptr);
        device_.reset();
        context_.reset();
        window_.reset();
    }

    void LookFrom(const Vector3& at, const Vector3& direction) {
        camera.SetPosition(at);
        camera.SetRotation(LookAlong(direction));
        camera.SetViewport(IntRect{0, 0, kWidth, kHeight});
        camera.SetAspect(static_cast<float>(kWidth) / static_cast<float>(kHeight));
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(20000.0f);
        camera.UpdateMatrices();
    }

    // The main view gathered from the camera, as a frame does.
    VisibleSet& MainView() {
        world_->PrepareFrame();
        return world_->GetMainView();
    }

    int32_t Entries(VisibleSet& view) const {
        int32_t n = 0;
        for (int32_t b = 0; b < view.buckets.Count(); ++b)
            n += static_cast<int32_t>(view.buckets[b].entries.size());
        return n;
    }

    // The entries a pass with the technique may draw: those of the buckets whose shader has the
    // pass for it (the material's own technique for 0).
    static int32_t Drawable(VisibleSet& view, int32_t pass, int32_t technique) {
        int32_t n = 0;
        for (int32_t b = 0; b < view.buckets.Count(); ++b) {
            DrawBucket& bucket = view.buckets[b];
            if (!bucket.shader) continue;
            const int32_t mask = bucket.shader->GetPassMask(technique != 0 ? technique : bucket.shader->GetStyleHash());
            if ((static_cast<uint32_t>(mask) & (1u << pass)) != 0) n += static_cast<int32_t>(bucket.entries.size());
        }
        return n;
    }

    // One frame of the world's main view from the camera, read back (kWidth x kHeight).
    std::vector<uint32_t> DrawAndReadBack(zrCamera& camera) {
        device_->BeginScene();
        device_->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        world_->PrepareFrame();
        world_->Render(&camera, kFramePasses, world_->GetMainView());
        device_->EndScene();
        std::vector<uint32_t> pixels;
        int32_t w = 0, h = 0;
        EXPECT_TRUE(device_->CaptureScreen(pixels, &w, &h));
        EXPECT_EQ(w, kWidth);
        EXPECT_EQ(h, kHeight);
        EXPECT_EQ(pixels.size(), static_cast<size_t>(kWidth) * kHeight);
        return pixels;
    }

    zrOcean* Pond() const {
        for (zrWorldObject* o : world_->GetWorldRender()->Objects())
            if (auto* ocean = dynamic_cast<zrOcean*>(o)) return ocean;
        return nullptr;
    }

    // Set by a derived fixture before SetUp: the device draws for a window of the headless display
    // driver (which can take frames straight into its back buffer) instead of a context of its own.
    bool inWindow_ = false;
    std::unique_ptr<zrWindow> window_;
    std::unique_ptr<platform::HeadlessGlContext> context_;
    std::unique_ptr<VideoDevice> device_;
    RenderWorldLoader* world_ = nullptr;
    zrCamera camera;
};

}  // namespace zr::test
