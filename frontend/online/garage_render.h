// The garage's turning 3D car: CarPreviewBase draws a car model into a menu image of its own
// (a render target per image size, a camera of its own), and zrQLSGarageRender is the one preview
// object of the game, made once at the front-end's start-up and shared by every page that shows a
// car (the career's garage and shop, and later the online garage).
//
// A page shows the car with an image item bound to it:
//
//     <zrImageButton>
//       <Image x="256" y="192" RotateSpeed="0.8" Func="zrQLSGarageRender"/>
//       <Update Func="zrQLSGarageRender"/>
//     </zrImageButton>
//
// "x" and "y" are the image's size in pixels (256 each when absent), "RotateSpeed" the turn in
// radians per second (1.0 when absent; 0 stands still, a negative value turns the other way); like
// every binding's settings they come before Func, which takes the attributes read so far. The
// update binding advances the turn; several items updating it in one frame advance it once.
//
// Without a video device (the dedicated server, headless tests) nothing is drawn and no image is
// answered; the car choice is still remembered.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/math/camera/camera.h"
#include "core/objects/entity.h"
#include "devices/video/shader_params.h"

namespace zr {

class CarDescription;
class MeshInstance;
class Texture;
class VideoDevice;

// One size of preview image: its colour target ("CarViewer") and its depth-stencil surface.
struct CarPreviewTarget {
    CarPreviewTarget();
    ~CarPreviewTarget();
    float width = 0.0f;
    float height = 0.0f;
    std::unique_ptr<Texture> target;
    std::unique_ptr<Texture> depth;
    // What the target holds: the model change count, the turn and the menu frame it was drawn in
    // (-1: nothing).
    int32_t drawnModel = -1;
    float drawnAngle = 0.0f;
    int32_t drawnFrame = -1;
};

class CarPreviewBase : public Entity {
    ZR_ENTITY_ROOT_CLASS(CarPreviewBase)
public:
    // The largest preview side in pixels; larger images are refused (log line).
    static constexpr int32_t kMaxSide = 4096;

    CarPreviewBase();
    ~CarPreviewBase() override;
    CarPreviewBase(const CarPreviewBase&) = delete;
    CarPreviewBase& operator=(const CarPreviewBase&) = delete;

    // The cached target of that size; a new one of that size in whole pixels is made and appended
    // when none is equal. Null (with a log line for a bad size) without a video device, for a size
    // below one pixel or above kMaxSide, or when the device cannot make the target.
    CarPreviewTarget* GetRenderTarget(float width, float height);

    const std::vector<std::unique_ptr<CarPreviewTarget>>& Targets() const { return targets_; }
    MeshInstance* Model() const { return model_.get(); }
    float RotationTime() const { return rotationTime_; }
    const zrCamera& Camera() const { return camera_; }

    const CarDescription* ShownCar() const { return car_; }
    int32_t ShownSkin() const { return skin_; }
    bool ShownAlternate() const { return alternate_; }
    // The model file and skin name of the shown model (empty when no car is shown).
    const WString& ShownModelFile() const { return modelFile_; }
    const WString& ShownSkinName() const { return skinName_; }
    // How many times the model was replaced.
    int32_t ModelChanges() const { return modelChanges_; }

protected:
    // Clears the entry to transparent black and draws the model of the car into it: the camera at
    // 20 degrees over the whole target, the car turned by angle about the up axis and set 4 x its
    // size in front of the camera and drop units below it, every layer 0 to 31 with its boost parts
    // hidden. False when no car was drawn (no device, model or car).
    bool DrawCar(const CarDescription* car, CarPreviewTarget& entry, float angle, float drop);

    // Replaces the shown model: the car's first model file (the last with alternate) with the skin
    // (none for a car without model files or without a video device); remembers the three and
    // restarts the engine's frame timer, so that the time spent loading does not jump the turn.
    void ShowModel(const CarDescription* car, int32_t skin, bool alternate);
    // zrGameMenuUpdate's payload: the frame time is added to the rotation time once per frame number.
    void AdvanceTurn(void* payload, int32_t size);
    // zrMenuImage's payload: the shown car drawn at that turn and drop into the target of the item's
    // size ("x", "y", 256 each when absent), answered.
    void AnswerImage(void* payload, int32_t size, float angle, float drop);

    std::vector<std::unique_ptr<CarPreviewTarget>> targets_;
    std::unique_ptr<MeshInstance> model_;
    float rotationTime_ = 0.0f;
    zrCamera camera_;
    // The view and projection the model's shaders read (the preview's own, so that it draws the same
    // with or without a world behind the menus).
    ShaderParams params_;
    int32_t viewParam_ = -1;
    int32_t projParam_ = -1;
    int32_t viewProjParam_ = -1;

private:
    int32_t lastFrame_ = -1;
    bool seenFrame_ = false;
    int32_t frames_ = 0;  // menu frames seen
    const CarDescription* car_ = nullptr;
    int32_t skin_ = -1;
    bool alternate_ = false;
    WString modelFile_;
    WString skinName_;
    int32_t modelChanges_ = 0;
};

class zrQLSGarageRender : public CarPreviewBase {
    ZR_ENTITY_CLASS(zrQLSGarageRender, CarPreviewBase)
public:
    zrQLSGarageRender();
    ~zrQLSGarageRender() override;

    // Shows a car with a skin, its damaged model (the last model file) when alternate is set.
    // Nothing changes when car, skin and flag are the ones shown. Otherwise the model is replaced
    // (the first model file, or the last with alternate; none for a car without model files or
    // without a video device), the three are remembered and the engine's frame timer restarts, so
    // that the time spent loading does not jump the turn.
    void SetCar(const CarDescription* car, int32_t skin, bool alternate);

    // zrGameMenuUpdate: the frame time is added to the rotation time once per frame number.
    void OnUpdate(void* payload, int32_t size);
    // zrMenuImage: draws the shown car into the target of the item's size and answers it.
    void OnImage(void* payload, int32_t size);

};

// Makes the one garage preview (once per front-end start-up) and registers it under its type id;
// it is kept until the GUI shuts down.
zrQLSGarageRender* InitQlsGarage();
// The preview of the running front-end, or null.
zrQLSGarageRender* CurrentGarageRender();

}  // namespace zr
