// Post effects: full-screen passes drawn over the finished 3D scene.
//
// zrPostEffects is the chain of one world: it lives in the world's registry and decides per frame
// whether effects run. With the configuration value "PostFX" non-zero and at least one effect in
// the registry, BeforeRender sends the frame's scene into the render target "PostSceneRT"; after
// the scene, AfterRender copies that target to the screen and sends zrPostRenderMessage to every
// effect, which draws over the copy. Otherwise the scene goes straight to the screen and the chain
// only clears the frame. The game's main loop calls BeforeRender and AfterRender on the current
// chain (CurrentPostEffects, null while there is none); a zrRender of pass 20 reaches AfterRender
// as well, and only the first AfterRender after a BeforeRender copies and sends.
//
// The effects, zrPostBloom and zrPostCartoon, are game objects that a mission node creates
// (CreatePostEffect) and that destroy themselves on zrGameReset. All drawing goes through the
// sprite renderer with the effects' own shaders, which take "World" and "Tex0" from it.
#pragma once

#include <cstdint>
#include <memory>

#include "core/objects/entity.h"
#include "core/objects/registry.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"

namespace zr {

class zrPostEffects;

namespace msg {
inline TypeId zrPostRenderMessage{"zrPostRenderMessage"};
}  // namespace msg

// The payload of zrPostRenderMessage: the sending chain.
struct zrPostRenderPayload {
    zrPostEffects* chain = nullptr;
};

// The render pass after which the chain copies the scene.
constexpr int32_t kPostEffectsPass = 20;

class zrPostEffects : public Entity, public DeviceListener {
    ZR_ENTITY_ROOT_CLASS(zrPostEffects)
public:
    // Registers with the device and makes the scene target at the back buffer's size. Becomes the
    // current chain.
    zrPostEffects(VideoDevice& device, SpriteRenderer& sprites);
    // Leaves the device and the registry; no longer the current chain.
    ~zrPostEffects() override;

    // The frame's clear, after pushing the scene target when effects run.
    void BeforeRender();
    // Pops the scene target when it was pushed; then, when effects run, copies the scene to the
    // screen and lets every effect draw.
    void AfterRender();

    void OnDeviceLost(VideoDevice& device) override;
    void OnDeviceReset(VideoDevice& device) override;

    // Whether "PostFX" is on and an effect is in the registry.
    bool IsActive() const;
    bool IsPushed() const { return pushed_; }
    Texture* GetSceneTarget() const { return sceneTarget_.get(); }
    const MessageChannel& GetEffects() const { return effects_; }
    SpriteRenderer& GetSprites() const { return sprites_; }
    VideoDevice& GetVideoDevice() const { return device_; }

private:
    void OnRender(void* payload, int32_t size);
    void OnSceneAdd();
    void OnSceneDel() {}

    VideoDevice& device_;
    SpriteRenderer& sprites_;
    bool pushed_ = false;
    std::unique_ptr<Texture> sceneTarget_;
    MessageChannel effects_;
    bool attached_ = false;
};

// The chain of the world being shown (the newest one alive), or null.
zrPostEffects* CurrentPostEffects();

class zrPostBloom : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPostBloom)
public:
    zrPostBloom(VideoDevice& device, SpriteRenderer& sprites);
    ~zrPostBloom() override;

    // The scene reduced to 256 x 256 through the bright-pass shader, blurred both ways into a
    // second target, and both blurs stretched over the screen.
    void OnPostRender(void* payload, int32_t size);

    Texture* GetBloomTarget() const { return bloomTarget_.get(); }
    Texture* GetBlurTarget() const { return blurTarget_.get(); }

private:
    void OnNothing() {}
    void OnGameReset() { DestroyEntity(); }

    VideoDevice& device_;
    SpriteRenderer& sprites_;
    std::unique_ptr<Shader> bloom_;
    std::unique_ptr<Shader> blurH_;
    std::unique_ptr<Shader> blurV_;
    std::unique_ptr<Texture> bloomTarget_;
    std::unique_ptr<Texture> blurTarget_;
};

class zrPostCartoon : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPostCartoon)
public:
    zrPostCartoon(VideoDevice& device, SpriteRenderer& sprites);
    ~zrPostCartoon() override;

    // The scene drawn once more through the cartoon shader.
    void OnPostRender(void* payload, int32_t size);

private:
    void OnNothing() {}
    void OnGameReset() { DestroyEntity(); }

    VideoDevice& device_;
    SpriteRenderer& sprites_;
    std::unique_ptr<Shader> cartoon_;
};

// The effect of a kind: 0 bloom, 1 cartoon; null for any other kind. The caller adds it to a
// registry (which then owns it).
Entity* CreatePostEffect(int32_t kind, VideoDevice& device, SpriteRenderer& sprites);
// The mission editor's name of a kind: "Bloom" or "Cartoon" ("Bloom" for unknown kinds).
const char16_t* PostEffectKindName(int32_t kind);

}  // namespace zr
