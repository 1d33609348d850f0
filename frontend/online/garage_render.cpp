/*
 * Draws a slowly turning car into an off-screen render target and hands that texture to menu
 * images that ask for it. Choosing a car loads its model and marks every cached picture as out of
 * date. Menu updates advance the turn once per frame number, and an image request picks the target
 * of the wanted size and redraws it only when its picture is stale. The model is bound to the
 * preview's own shader parameters, so it has to be let go while they and the targets still exist.
 * One preview object is registered at start-up and can be fetched by the rest of the front-end.
 */
#include "frontend/online/garage_render.h"
#include "frontend/online/qls_menus.h"

#include <cmath>

#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/process/engine_access.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "devices/meshes/mesh.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_messages.h"
#include "gui/menu/menu_services.h"
#include "vehicles/cardata/car_description.h"

namespace zr {

namespace {

constexpr int32_t kDepthStencilD24S8 = 12;
constexpr float kDefaultSide = 256.0f;
// 20 degrees in radians, about 0.349. DrawCar's camera distance is matched to this narrow angle,
// so changing one changes how much of the picture the car fills.
constexpr float kFieldOfView = kPi * 20.0f / 180.0f;

// Lets go of a model: its shaders (shared with other instances of the mesh) drop what they bound
// of the preview's parameters, while their device lives.
void ReleaseModel(std::unique_ptr<MeshInstance>& model) {
    if (model && model->GetMesh() && model->GetMesh()->DeviceAlive()) model->SetOwner(nullptr);
    model.reset();
}

// Returned by reference so that start-up can set it and the destructor can clear it; the pointer
// owns nothing.
zrQLSGarageRender*& CurrentRender() {
    static zrQLSGarageRender* render = nullptr;
    return render;
}

}  // namespace

// ---- CarPreviewBase ---------------------------------------------------------------------------------

CarPreviewTarget::CarPreviewTarget() = default;
CarPreviewTarget::~CarPreviewTarget() = default;

CarPreviewBase::CarPreviewBase() {
    viewParam_ = params_.AddParam(u"View", kParamMatrix, false, true);
    projParam_ = params_.AddParam(u"Proj", kParamMatrix, false, true);
    viewProjParam_ = params_.AddParam(u"ViewProj", kParamMatrix, false, true);
}

// The model goes first because its owner is params_, which must still be alive when the shaders
// drop what they bound.
CarPreviewBase::~CarPreviewBase() {
    ReleaseModel(model_);
    targets_.clear();
}

// Keeps one target per exact size and makes it on first request. Returns null without a video
// device, for a size out of range or when creation fails; a failure is not cached, so the next
// request tries again.
CarPreviewTarget* CarPreviewBase::GetRenderTarget(float width, float height) {
    for (const auto& entry : targets_)
        if (entry->width == width && entry->height == height) return entry.get();
    VideoDevice* video = MenuVideo();
    if (!video) return nullptr;
    // Written as a negated test so that a NaN side, which fails every comparison, is refused
    // before the casts to int32_t.
    if (!(width >= 1.0f && height >= 1.0f && width <= kMaxSide && height <= kMaxSide)) {
        LogMessage("zrQLSGarageRender: a car preview of %g x %g pixels cannot be made (1 to %d a side)",
                   static_cast<double>(width), static_cast<double>(height), kMaxSide);
        return nullptr;
    }
    TextureDesc desc;
    desc.imageWidth = static_cast<int32_t>(width);
    desc.imageHeight = static_cast<int32_t>(height);
    desc.renderTarget = 1;
    auto entry = std::make_unique<CarPreviewTarget>();
    entry->width = width;
    entry->height = height;
    entry->target.reset(video->CreateRenderTarget(desc, 0));
    if (!entry->target) {
        LogMessage("zrQLSGarageRender: no render target of %d x %d pixels", desc.imageWidth, desc.imageHeight);
        return nullptr;
    }
    entry->target->SetName(u"CarViewer");
    entry->depth.reset(video->CreateDepthStencil(desc.imageWidth, desc.imageHeight, kDepthStencilD24S8, false,
                                                 entry->target.get(), 0));
    targets_.push_back(std::move(entry));
    return targets_.back().get();
}

// Renders into the entry's target and returns true only if a car was drawn. Without a model the
// target is still cleared, so the picture is empty, not left over from the previous car.
bool CarPreviewBase::DrawCar(const CarDescription* car, CarPreviewTarget& entry, float angle, float drop) {
    VideoDevice* video = MenuVideo();
    if (!video || !entry.target) return false;
    const int32_t w = static_cast<int32_t>(entry.width), h = static_cast<int32_t>(entry.height);
    video->PushRenderTarget(entry.target.get());
    if (entry.depth) video->PushDepthStencil(entry.depth.get());
    video->BeginScene();
    // Zero alpha leaves the area around the car transparent where the menu blends the picture.
    video->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0.0f, 0.0f, 0.0f, 0.0f}, 1.0f, 0);

    camera_.SetFov(kFieldOfView);
    camera_.SetViewport(IntRect{0, 0, w, h});
    camera_.UpdateMatrices();
    const Matrix4 view = camera_.GetView().Transposed();
    const Matrix4 proj = camera_.GetProjection().Transposed();
    const Matrix4 viewProj = (camera_.GetView() * camera_.GetProjection()).Transposed();
    params_.SetMatrix(viewParam_, &view);
    params_.SetMatrix(projParam_, &proj);
    params_.SetMatrix(viewProjParam_, &viewProj);

    bool drawn = false;
    if (model_ && car) {
        Quaternion turn = Quaternion::Identity;
        turn.PostMultiplyAxisAngle(Vector3::UnitY, angle);
        Matrix4 transform = Matrix4::Rotation(turn);
        // The camera stands back four times the box's full diagonal, so cars of different sizes
        // fill the picture alike. Half extents of 20, 20 and 10 give a size of 40, 40 and 20, a
        // diagonal of 60 and a z of -240, where 20 degrees span about 85 units.
        const Vector3 size = car->boundsHalfExtents * 2.0f;
        transform.SetTranslation(Vector3(0.0f, -drop, -4.0f * size.Length()));
        zrCamera* previous = video->GetCamera();
        video->SetCamera(&camera_);
        for (int32_t layer = 0; layer < 32; ++layer)
            car->RenderPreview(transform, model_.get(), layer, 0);
        // The device's camera is shared with other drawing, so the one found is put back.
        video->SetCamera(previous);
        drawn = true;
    }

    video->EndScene();
    // Popped in reverse order, and the depth stencil only if one was pushed. The sprite renderer
    // then sets its viewport again, since the targets changed under it.
    if (entry.depth) video->PopDepthStencil();
    video->PopRenderTarget();
    if (SpriteRenderer* sprites = MenuSprites()) sprites->ApplyViewport();
    return drawn;
}

// Replaces the model; a null car or one without chassis files leaves none. The turn is not reset,
// so a new car goes on from the angle the last one had reached.
void CarPreviewBase::ShowModel(const CarDescription* car, int32_t skin, bool alternate) {
    ReleaseModel(model_);
    modelFile_.clear();
    skinName_.clear();
    if (car && !car->chassisFiles.empty()) {
        modelFile_ = alternate ? car->chassisFiles.back() : car->chassisFiles.front();
        if (const CarSkin* shown = car->SkinAt(skin)) {
            // A skin outside the list is only logged: skin 5 of a car with 3 skins shows whatever
            // SkinAt falls back to, and skin_ still keeps the 5 that was asked for.
            if (skin < 0 || static_cast<size_t>(skin) >= car->skins.size())
                LogMessage("%s: ^1%s^7 has no skin %d; its first skin is shown", GetTypeName(), car->name, skin);
            skinName_ = shown->name;
        }
        if (MenuVideo()) {
            model_ = car->CreateModel(modelFile_, skin);
            model_->SetOwner(&params_);
        }
    }
    car_ = car;
    skin_ = skin;
    alternate_ = alternate;
    ++modelChanges_;
    for (auto& entry : targets_)
        entry->drawnModel = -1;
    // Keeps the time spent loading out of the engine's frame timing.
    if (EngineAccess* engine = CurrentEngine()) engine->RestartFrameTimer();
}

void CarPreviewBase::AdvanceTurn(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuUpdatePayload>(payload, size);
    if (!p) return;
    // Several updates with the same frame number count once, or the car would turn faster.
    // seenFrame_ lets the first update through whatever number it carries.
    if (seenFrame_ && p->frame == lastFrame_) return;
    seenFrame_ = true;
    lastFrame_ = p->frame;
    ++frames_;
    // A single NaN or infinity would stay in the sum for good, so such a frame adds no time.
    if (std::isfinite(p->frameTime)) rotationTime_ += p->frameTime;
}

void CarPreviewBase::AnswerImage(void* payload, int32_t size, float angle, float drop) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    if (!p || !MenuVideo()) return;
    const float width = p->args.Find(u"x").GetFloat(kDefaultSide);
    const float height = p->args.Find(u"y").GetFloat(kDefaultSide);
    CarPreviewTarget* entry = GetRenderTarget(width, height);
    if (!entry) return;
    if (!std::isfinite(angle)) angle = 0.0f;
    // An image is asked for several times a frame (placing, hit tests, drawing): the car is drawn
    // again when its model or its turn changed, and once a frame (a reset device may have lost the
    // picture).
    if (entry->drawnModel != modelChanges_ || entry->drawnAngle != angle || entry->drawnFrame != frames_) {
        DrawCar(car_, *entry, angle, drop);
        // Recorded whether or not DrawCar found a car, so an empty picture is also reused within
        // the frame.
        entry->drawnModel = modelChanges_;
        entry->drawnAngle = angle;
        entry->drawnFrame = frames_;
    }
    p->texture = entry->target.get();
}

// ---- zrQLSGarageRender --------------------------------------------------------------------------------

zrQLSGarageRender::zrQLSGarageRender() {
    ZR_HANDLE_MESSAGE(msg::zrGameMenuUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrMenuImage, OnImage);
}

zrQLSGarageRender::~zrQLSGarageRender() {
    if (CurrentRender() == this) CurrentRender() = nullptr;
}

void zrQLSGarageRender::SetCar(const CarDescription* car, int32_t skin, bool alternate) {
    // Menus may ask for the same car repeatedly; only a real change pays for loading a model.
    if (car == ShownCar() && skin == ShownSkin() && alternate == ShownAlternate()) return;
    ShowModel(car, skin, alternate);
}

void zrQLSGarageRender::OnUpdate(void* payload, int32_t size) {
    AdvanceTurn(payload, size);
}

void zrQLSGarageRender::OnImage(void* payload, int32_t size) {
    auto* p = PayloadAs<MenuImagePayload>(payload, size);
    if (!p || !MenuVideo()) return;
    // With no car shown yet: the car of the online profile.
    if (!ShownCar()) UpdateQlsGaragePreview();
    // The angle is worked out from the total time, not stored: RotateSpeed 0.5 at a rotationTime_
    // of 3 gives 1.5, and 0 holds the car still.
    const float speed = p->args.Find(u"RotateSpeed").GetFloat(1.0f);
    AnswerImage(payload, size, speed * rotationTime_, 8.0f);
}

// ---- start-up -------------------------------------------------------------------------------------------

zrQLSGarageRender* InitQlsGarage() {
    auto* render = new zrQLSGarageRender;
    AdoptMenuFunction(render);
    MenuFunctionRegistry::Add(render);
    CurrentRender() = render;
    return render;
}

// Null before InitQlsGarage and after the current preview is destroyed, so callers must check it.
zrQLSGarageRender* CurrentGarageRender() {
    return CurrentRender();
}

}  // namespace zr
