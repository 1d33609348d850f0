// Rain: up to 32768 falling drops kept in a ring around the main camera, drawn as camera-facing
// streaks, each leaving a short animated splash where it lands.
//
// Drops spawn in a 3000 x 3000 square centred on the camera, from the height at which they reach
// the camera's level after half a second; drops that fall more than 750 units behind on x or z are
// moved by 1500 units to the other side. Where a drop lands is found once, the first time it comes
// into view, with a ray against the world's collision mesh. The geometry is rebuilt in the pass-1
// render of the main view (technique 0) and drawn by every pass its shaders serve. The sky-loading
// node makes the rain through WorldEffects::CreateRain, which refuses settings that cannot fall.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/random.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "devices/video/video_device.h"
#include "world/effects/effects_member.h"

namespace zr {

class PhysicsRay;
class Texture;
class WorldGame;
struct zrRender;

// The settings of the sky-loading node.
struct RainSettings {
    WString texture = u"Rain";
    WString shader = u"zrRain.ZRS";
    float spawnRate = 15000.0f;  // drops a second
    float fallSpeed = 1000.0f;
    float windSpeed = 500.0f;
    float width = 1.0f;
    float streakLength = 40.0f;

    // False (with the reason) for settings that make no rain: a spawn rate not above 0, nothing
    // that moves the drops, or a value that is not finite.
    bool Check(WString* reason) const;
};

struct RainDrop {
    Vector3 position;
    float age = 0.0f;
    float hitTime = 20.0f;
    uint8_t visible = 0;
    uint8_t falling = 0;
    uint8_t tested = 0;
    Vector3 hitPoint;
    Vector3 hitNormal;
};

struct RainSplash {
    Vector3 position;
    Vector3 normal;
    Vector3 rows[3];  // right, up, forward
    float age = 0.0f;
    uint8_t visible = 0;
};

class zrWeather : public Entity, public ShaderParams, public EffectsMember {
    ZR_ENTITY_ROOT_CLASS(zrWeather)
public:
    static constexpr int32_t kRingSize = 32768;
    static constexpr int32_t kMaxDrawnDrops = 16364;
    static constexpr int32_t kMaxDrawnSplashes = 8192;
    // Drops one step may spawn.
    static constexpr int32_t kMaxSpawnsPerStep = 32767;

    // random: the effects' generator (null: one of its own).
    zrWeather(WorldGame* game, ShaderParams* owner, Random15Generator* random);
    ~zrWeather() override;

    // Buffers, the drop texture and shader, and "RainSplat.ZRT" with a second shader of the file.
    void Setup(WStringView dropTexture, WStringView shaderFile);

    void Update(float step);
    void Render(const zrRender& payload);
    // The ground test's contacts.
    void OnContact(void* payload);

    // Moves falling, untested drops that fell 750 units behind the camera to its other side.
    void WrapAround(const Vector3& camera);
    // Finds where a drop lands (its hit time and point).
    void GroundTest(RainDrop& drop);

    Vector3 wind;
    float width = 1.0f;
    float streakLength = 40.0f;
    float fallSpeed = 1000.0f;
    float spawnRate = 15000.0f;

    // Ring access.
    int32_t DropHead() const { return dropHead_; }
    int32_t DropTail() const { return dropTail_; }
    int32_t DropCount() const { return (dropTail_ - dropHead_ + kRingSize) % kRingSize; }
    int32_t SplashCount() const { return (splashTail_ - splashHead_ + kRingSize) % kRingSize; }
    RainDrop& Drop(int32_t i) { return drops_[static_cast<size_t>(i & (kRingSize - 1))]; }
    RainSplash& Splash(int32_t i) { return splashes_[static_cast<size_t>(i & (kRingSize - 1))]; }
    // Appends a drop (the oldest goes when the ring is full).
    RainDrop& AddDrop();
    int32_t DropsDrawn() const { return dropsDrawn_; }
    int32_t SplashesDrawn() const { return splashesDrawn_; }
    const Vector3& FallVelocity() const { return fallVelocity_; }
    const Vector3& FallDirection() const { return fallDirection_; }
    Shader* GetDropShader() const { return dropShader_; }
    Shader* GetSplashShader() const { return splashShader_; }
    // The geometry of the last rebuild, for tests: 4 positions per drawn drop, 8 per splash.
    const std::vector<Vector3>& DropCorners() const { return dropCorners_; }

private:
    void OnUpdateMessage(void* payload, int32_t size);
    void OnRenderMessage(void* payload);
    void RemoveFromOwner();
    Vector3 CameraPosition() const;
    void Rebuild(const zrRender& payload);
    void Draw(Shader* shader, StreamVertexBuffer& buffer, int32_t quads, const zrRender& payload);
    void WriteVertex(uint8_t* at, const Vector3& p, float u, float v) const;

    WorldGame* game_;
    VideoDevice* device_ = nullptr;
    Random15Generator* random_;
    Random15Generator own_;
    std::unique_ptr<VertexFormat> format_;
    std::unique_ptr<IndexBuffer> indices_;
    StreamVertexBuffer dropVertices_;
    StreamVertexBuffer splashVertices_;
    std::unique_ptr<Texture> dropTexture_;
    std::unique_ptr<Texture> splashTexture_;
    Shader* dropShader_ = nullptr;
    Shader* splashShader_ = nullptr;
    bool floatColour_ = true;
    int32_t stride_ = 36;
    std::vector<RainDrop> drops_;
    std::vector<RainSplash> splashes_;
    int32_t dropHead_ = 0, dropTail_ = 0;
    int32_t splashHead_ = 0, splashTail_ = 0;
    int32_t dropsDrawn_ = 0, splashesDrawn_ = 0;
    float spawnAccumulator_ = 0.0f;
    Vector3 fallVelocity_;
    Vector3 fallDirection_;
    float speed_ = 0.0f;
    Vector3 halfStreak_;
    std::unique_ptr<PhysicsRay> ray_;
    RainDrop* current_ = nullptr;
    std::vector<Vector3> dropCorners_;
    std::vector<int32_t> selected_;
};

}  // namespace zr
