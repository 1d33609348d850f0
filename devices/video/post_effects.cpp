/*
 * Redirects a frame's scene into a texture, copies it to the screen and lets effects draw over the
 * copy. BeforeRender pushes the scene target and AfterRender pops it, with pushed_ pairing the
 * two; the chain then sends itself as the message payload, and each effect reads the scene target
 * through it. Bloom and cartoon both sample that texture, not the screen, so neither sees what the
 * other drew. The scene target is dropped when the device is lost and made again on reset, so it
 * can be null at any use.
 */
#include "devices/video/post_effects.h"

#include "core/base/option_table.h"
#include "core/base/text_tree.h"

namespace zr {

namespace {

// Set by each new chain and cleared only by the chain it points to, so an older chain that dies
// later leaves the newer one current.
zrPostEffects* g_currentChain = nullptr;

// Messages of the world and the game session that the chain and the effects answer.
const TypeId& RenderMessage() {
    static TypeId id{"zrRender"};
    return id;
}
const TypeId& GameResetMessage() {
    static TypeId id{"zrGameReset"};
    return id;
}

// The start of the render message's payload: the camera, then the pass.
struct RenderPayloadHead {
    void* camera;
    int32_t pass;
};

bool PostFxOn() {
    return StoredOptionInt(OptionId::kPostFX) != 0;
}

RectF FullRect(const Texture& t) {
    const TextureRectF r = Texture::GetFullRect(t);
    return RectF{r.left, r.top, r.right, r.bottom};
}

// The result may be null when the device cannot make the texture. Callers put it in a unique_ptr
// and test it before drawing.
Texture* MakeTarget(VideoDevice& device, int32_t width, int32_t height, const char16_t* name) {
    TextureDesc d;
    d.format = kFormatA8R8G8B8;
    d.type = kTextureType2D;
    d.imageWidth = d.allocWidth = width;
    d.imageHeight = d.allocHeight = height;
    d.levels = 1;
    d.renderTarget = 1;
    Texture* t = device.CreateTexture(d);
    if (t) t->SetName(name);
    return t;
}

// A shader of the post-effect folder with the sprite renderer as its parameter parent.
Shader* MakeShader(VideoDevice& device, SpriteRenderer& sprites, const char16_t* file) {
    Shader* s = device.CreateShader(WString(u"PostFX\\") + file);
    // With this parent, a parameter the shader does not hold itself is looked up in the sprite
    // renderer.
    if (s) s->SetParent(&sprites);
    return s;
}

// Shaders the device made are deleted by the device when it goes first.
void ReleaseShader(VideoDevice& device, std::unique_ptr<Shader>& shader) {
    // Giving up the pointer keeps reset from deleting a shader that went with the device.
    if (!VideoDevice::IsAlive(&device)) (void)shader.release();
    shader.reset();
}

const zrPostEffects* ChainOf(void* payload, int32_t size) {
    // A missing or short payload gives null, which makes the effects skip their drawing.
    if (!payload || size < static_cast<int32_t>(sizeof(zrPostRenderPayload))) return nullptr;
    return static_cast<zrPostRenderPayload*>(payload)->chain;
}

}  // namespace

zrPostEffects* CurrentPostEffects() {
    return g_currentChain;
}

// ---- the chain ----------------------------------------------------------------------------------

zrPostEffects::zrPostEffects(VideoDevice& device, SpriteRenderer& sprites)
    : device_(device), sprites_(sprites) {
    ZR_HANDLE_MESSAGE(RenderMessage(), OnRender);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    g_currentChain = this;
    device_.AddListener(this);
    // Called directly so that the first scene target is made the same way as after a reset.
    OnDeviceReset(device_);
}

zrPostEffects::~zrPostEffects() {
    // A chain destroyed between BeforeRender and AfterRender would otherwise leave its texture
    // bound as the render target.
    if (pushed_ && VideoDevice::IsAlive(&device_)) device_.PopRenderTarget();
    if (g_currentChain == this) g_currentChain = nullptr;
    // The effect channel leaves the registry and the listener part leaves the device as they go.
}

void zrPostEffects::OnDeviceLost(VideoDevice&) {
    sceneTarget_.reset();
}

void zrPostEffects::OnDeviceReset(VideoDevice& device) {
    sceneTarget_.reset(
        MakeTarget(device, device.GetBackBufferWidth(), device.GetBackBufferHeight(), u"PostSceneRT"));
}

void zrPostEffects::OnSceneAdd() {
    // Needs the owner, which the constructor does not have yet; attached_ keeps a second scene-add
    // from registering the channel twice.
    if (attached_ || !GetOwner()) return;
    attached_ = true;
    effects_.AddMessage(msg::zrPostRenderMessage);
    GetOwner()->AddListener(&effects_);
}

void zrPostEffects::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(RenderPayloadHead))) return;
    if (static_cast<RenderPayloadHead*>(payload)->pass == kPostEffectsPass) AfterRender();
}

// Asked in both halves of the frame, so the answer can change between them; pushed_, not this,
// decides whether a pop is due.
bool zrPostEffects::IsActive() const {
    return PostFxOn() && !effects_.Members().empty();
}

// The push comes before the clear, so the clear hits the target the scene will be drawn into.
// Testing pushed_ keeps a repeated call from pushing twice when AfterRender pops once.
void zrPostEffects::BeforeRender() {
    // Without a scene target (the device could not make one) the effects stay off.
    if (!pushed_ && sceneTarget_ && IsActive()) {
        pushed_ = true;
        device_.PushRenderTarget(sceneTarget_.get(), 0);
    }
    // Wireframe frames are cleared to blue, others to black.
    const ColorF colour = device_.GetWireframe() ? ColorF{0, 0, 1, 1} : ColorF{0, 0, 0, 1};
    device_.Clear(kClearTarget | kClearDepth | kClearStencil, colour, 1.0f, 0);
}

void zrPostEffects::AfterRender() {
    if (!pushed_) return;
    // The scene target never stays bound, even when the setting or the effects changed during the
    // frame.
    pushed_ = false;
    // Popped before the copy, since the quad must land on the screen and the scene texture cannot
    // be read while it is being drawn into.
    device_.PopRenderTarget();
    if (!IsActive() || !sceneTarget_) return;
    const RectF full = FullRect(*sceneTarget_);
    sprites_.DrawQuad(sceneTarget_.get(), full, full, ColorF{1, 1, 1, 1}, sprites_.GetSolidShader());
    // The payload lives on this stack frame, so an effect must not keep the pointer after Send
    // returns.
    zrPostRenderPayload payload{this};
    effects_.Send(msg::zrPostRenderMessage, &payload, static_cast<int32_t>(sizeof payload), 0);
}

// ---- bloom --------------------------------------------------------------------------------------

zrPostBloom::zrPostBloom(VideoDevice& device, SpriteRenderer& sprites) : device_(device), sprites_(sprites) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnNothing);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnNothing);
    ZR_HANDLE_MESSAGE(msg::zrPostRenderMessage, OnPostRender);
    ZR_HANDLE_MESSAGE(GameResetMessage(), OnGameReset);
    bloom_.reset(MakeShader(device_, sprites_, u"zrPostBloom.ZRS"));
    blurH_.reset(MakeShader(device_, sprites_, u"zrPostBloomBlurH.ZRS"));
    blurV_.reset(MakeShader(device_, sprites_, u"zrPostBloomBlurV.ZRS"));
    bloomTarget_.reset(MakeTarget(device_, 256, 256, u"PostBloomSceneRT"));
    blurTarget_.reset(MakeTarget(device_, 256, 256, u"PostBlurRT"));
}

zrPostBloom::~zrPostBloom() {
    blurTarget_.reset();
    bloomTarget_.reset();
    ReleaseShader(device_, bloom_);
    ReleaseShader(device_, blurH_);
    ReleaseShader(device_, blurV_);
}

// Runs in three steps: scene to bloom target, bloom target to blur target, blur target to screen.
// A 1920 x 1080 scene shrinks 7.5 times across and about 4.2 times down in the first step.
void zrPostBloom::OnPostRender(void* payload, int32_t size) {
    const zrPostEffects* chain = ChainOf(payload, size);
    Texture* scene = chain ? chain->GetSceneTarget() : nullptr;
    if (!scene || !bloomTarget_ || !blurTarget_) return;
    const RectF sceneRect = FullRect(*scene);
    const RectF bloomRect = FullRect(*bloomTarget_);
    const RectF blurRect = FullRect(*blurTarget_);
    const ColorF white{1, 1, 1, 1}, magenta{1, 0, 1, 1};

    device_.PushRenderTarget(bloomTarget_.get(), 0);
    sprites_.DrawQuad(scene, sceneRect, bloomRect, white, bloom_.get());
    device_.PopRenderTarget();

    device_.PushRenderTarget(blurTarget_.get(), 0);
    device_.Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
    sprites_.DrawQuad(bloomTarget_.get(), bloomRect, blurRect, magenta, blurH_.get());
    // Reads the bloom target again, not the result of the horizontal pass: the two blurs are laid
    // over each other, not chained.
    sprites_.DrawQuad(bloomTarget_.get(), bloomRect, blurRect, magenta, blurV_.get());
    device_.PopRenderTarget();

    // The render target is the screen again here, and sceneRect stretches the 256 x 256 picture
    // back to the scene's size.
    sprites_.DrawQuad(blurTarget_.get(), blurRect, sceneRect, magenta, blurH_.get());
    sprites_.DrawQuad(blurTarget_.get(), blurRect, sceneRect, magenta, blurV_.get());
}

// ---- cartoon ------------------------------------------------------------------------------------

zrPostCartoon::zrPostCartoon(VideoDevice& device, SpriteRenderer& sprites)
    : device_(device), sprites_(sprites) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnNothing);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnNothing);
    ZR_HANDLE_MESSAGE(msg::zrPostRenderMessage, OnPostRender);
    ZR_HANDLE_MESSAGE(GameResetMessage(), OnGameReset);
    cartoon_.reset(MakeShader(device_, sprites_, u"zrPostCartoon.ZRS"));
}

zrPostCartoon::~zrPostCartoon() {
    ReleaseShader(device_, cartoon_);
}

// Source and destination are the same rectangle, so the scene is redrawn at its own size.
void zrPostCartoon::OnPostRender(void* payload, int32_t size) {
    const zrPostEffects* chain = ChainOf(payload, size);
    Texture* scene = chain ? chain->GetSceneTarget() : nullptr;
    if (!scene) return;
    const RectF full = FullRect(*scene);
    sprites_.DrawQuad(scene, full, full, ColorF{1, 1, 1, 1}, cartoon_.get());
}

// ---- kinds --------------------------------------------------------------------------------------

Entity* CreatePostEffect(int32_t kind, VideoDevice& device, SpriteRenderer& sprites) {
    switch (kind) {
        case 0:
            return new zrPostBloom(device, sprites);
        case 1:
            return new zrPostCartoon(device, sprites);
        default:
            return nullptr;
    }
}

const char16_t* PostEffectKindName(int32_t kind) {
    // Unlike CreatePostEffect this has an answer for any number: kind 7 gives "Bloom" here but
    // null there.
    return kind == 1 ? u"Cartoon" : u"Bloom";
}

}  // namespace zr
