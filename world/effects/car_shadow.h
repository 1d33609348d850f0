// The projected car shadow: cars hand it one record a frame (position, rotation, box, shadow
// texture and colour); in pass 4 it sets an orthographic camera looking down over each record,
// gathers the world under it and draws that again with the "CarShadow" technique, the texture and
// a projection matrix in the world's shared parameters ("ShadowTex", "ShadowColor",
// "CarShadowMatrix").
//
// One per rendering world: made with the world and put into the scene by the first car-creation
// precache after each game reset (a game reset takes it out again). A car's record replaces the
// one it gave earlier in the same frame, and a record without a usable texture is not kept.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/camera/camera.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "world/effects/effects_member.h"
#include "world/world_view.h"

namespace zr {

class ShaderParams;
class Texture;
class WorldGame;

struct CarShadowRecord {
    int32_t carId = 0;
    Vector3 position;
    Quaternion orientation;  // of the shadow camera
    float width = 0.0f;      // orthographic extent
    float height = 0.0f;
    Texture* texture = nullptr;
    float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int32_t technique = 0;
    int32_t marker = 0;
};

// The name of the technique the receivers are drawn with.
constexpr const char16_t* kCarShadowTechnique = u"CarShadow";

class zrCarShadow : public Entity, public EffectsMember {
    ZR_ENTITY_ROOT_CLASS(zrCarShadow)
public:
    explicit zrCarShadow(WorldGame* game);
    ~zrCarShadow() override;

    // Queues the shadow of a car for the next pass 4: extent is the box's full width and length.
    void AddShadow(int32_t carId, const Vector3& position, const Quaternion& rotation, float width, float length,
                   Texture* texture, const float colour[4], int32_t technique, int32_t marker);
    // zrGameReset: leaves the scene and forgets the records.
    void OnGameReset();
    // zrRender: pass 4 draws the records.
    void OnRender(void* payload);

    const std::vector<CarShadowRecord>& Records() const { return shadows_; }
    // The texture-projection matrix of a record (not transposed), as the last Render set up its
    // camera.
    static Matrix4 ProjectionMatrix(const zrCamera& shadowCamera, const Texture& texture);
    // Sets a camera up over a record.
    static void SetUpCamera(const CarShadowRecord& record, zrCamera* camera);

    // Pass-4 renders that drew records, and the records the last of them drew.
    int32_t drawnPasses = 0;
    int32_t lastDrawnRecords = 0;

private:
    WorldGame* game_;
    int32_t textureParam_ = -1;
    int32_t colourParam_ = -1;
    int32_t matrixParam_ = -1;
    std::vector<CarShadowRecord> shadows_;
    zrCamera camera_;
    VisibleSet receiversA_;
    VisibleSet receiversB_;
};

}  // namespace zr
