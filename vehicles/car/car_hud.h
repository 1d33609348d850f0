// The car's driving HUD for the local player: tachometer with needle and shift mark, speed, boost
// gauge, the H-pattern gear display, the rotating mini-map, the stunt popup and the wrong-way
// warning. The car draws it on zrHumanRender in the HUD pass through a CarHudCanvas, which the
// engine's sprite renderer backs in a game and a recording double backs in tests.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/strings.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"

namespace zr {

class Shader;
class SpriteRenderer;

// The virtual screen of the HUD.
constexpr float kHudWidth = 800.0f;
constexpr float kHudHeight = 600.0f;

// The 2D drawing the HUD uses. Positions are virtual pixels; flags are the sprite placement flags
// (SpriteAlign) and screenFlags move the position by half or the whole screen.
class CarHudCanvas {
public:
    virtual ~CarHudCanvas() = default;
    virtual void SetVirtualResolution(float width, float height) = 0;
    virtual void ResetVirtualResolution() = 0;
    // A transform applied to everything drawn after it (identity: none).
    virtual void SetTransform(const Matrix4& transform) = 0;
    virtual void DrawSprite(Texture* texture, const RectF& source, int32_t flags, Vector2 position,
                            int32_t screenFlags, const ColorF& colour, Shader* shader) = 0;
    virtual void FillRect(const RectF& rect, const ColorF& colour) = 0;
    // Text in the named font, its top-left corner at the position; nothing when there is no such font.
    virtual void DrawText(WStringView text, WStringView font, Vector2 position, int32_t screenFlags,
                          const ColorF& colour) = 0;
    virtual float TextWidth(WStringView text, WStringView font) = 0;
    virtual float FontHeight(WStringView font) = 0;
    // The size of the current viewport in pixels.
    virtual Vector2 ViewportSize() const = 0;
    // The shader of additive sprites (null: the canvas's own).
    virtual Shader* AdditiveShader() const { return nullptr; }
};

// The canvas of the engine's sprite renderer, with fonts from the game's font table. A shader a
// sprite is drawn with reads the renderer's parameters (its texture and transform).
class SpriteHudCanvas : public CarHudCanvas {
public:
    explicit SpriteHudCanvas(SpriteRenderer& renderer) : renderer_(renderer) {}
    void SetVirtualResolution(float width, float height) override;
    void ResetVirtualResolution() override;
    void SetTransform(const Matrix4& transform) override;
    void DrawSprite(Texture* texture, const RectF& source, int32_t flags, Vector2 position, int32_t screenFlags,
                    const ColorF& colour, Shader* shader) override;
    void FillRect(const RectF& rect, const ColorF& colour) override;
    void DrawText(WStringView text, WStringView font, Vector2 position, int32_t screenFlags,
                  const ColorF& colour) override;
    float TextWidth(WStringView text, WStringView font) override;
    float FontHeight(WStringView font) override;
    Vector2 ViewportSize() const override;
    Shader* AdditiveShader() const override;

private:
    SpriteRenderer& renderer_;
};

// What the car loads for its HUD when it is built with a video device.
struct CarHudResources {
    std::unique_ptr<Texture> left, right, tachoArrow, tachoLine, gearPin, nitro, map, mapMask, mapBorder;
    std::unique_ptr<Shader> mapShader, mapMaskShader;
};

using CarHudResourcesPtr = std::unique_ptr<CarHudResources, void (*)(CarHudResources*)>;
CarHudResourcesPtr MakeCarHudResources();

// The map image of a world file: its extension replaced by ".ZRT" (added when it has none).
WString MapImageOfWorld(WStringView worldFile);

// Gear-pin position (relative to the HUD's bottom-right corner) of a gear; gears outside -1..6 take
// the nearest end of the table.
Vector2 GearPinPosition(int32_t gear);
// The table index (0..7) of a gear's pin and name texts.
int32_t GearTableIndex(int32_t gear);
// The needle's turn for an engine speed.
float TachoAngle(float rpm);

// The mini-map's placement for a camera: where on the map the camera is (u, v in 0..1, from the
// box's low corner) and the 2 x 2 rotation that turns the camera's heading up. A box with a half
// extent of 0 (or not finite) gives the low end; a camera without a horizontal heading looks along
// its up axis instead, and without either the map is not turned.
struct MiniMapPlacement {
    float u = 0.0f;
    float v = 0.0f;
    float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f;
};
MiniMapPlacement PlaceMiniMap(const Vector3& cameraPosition, const Quaternion& cameraRotation, const Vector3& boxCentre,
                              const Vector3& boxHalfExtents);

}  // namespace zr
