// The pictures of the race HUD page: the rear-view mirror of the viewed car's human driver, and the
// level's map, turned and shifted (as the item's render set-up) so that the camera's place on the
// map lies at the item's anchor and the camera's heading points up.
//
// The map picture covers the road network's box on the ground plane with a 16-pixel margin on each
// side: columns along x from the box's low end, rows along z from its high end.
#pragma once

#include <cstdint>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "game/hud/hud.h"

namespace zr {

// The margin of a map picture that never comes under the anchor.
constexpr float kMapMargin = 16.0f;

// Hands the image widget the human driver's rear view and marks the mirror as wanted.
class zrPlayerMirror : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrPlayerMirror)
public:
    zrPlayerMirror();
    virtual void GetImage(void* payload, int32_t size);
};

// What BeginRender works from: the camera, the road box and the picture's size in pixels.
struct MapPlacement {
    Vector3 camera;
    Quaternion cameraRotation;
    float centreX = 0.0f, centreZ = 0.0f;
    float halfX = 0.0f, halfZ = 0.0f;
    float imageWidth = 0.0f, imageHeight = 0.0f;
    float anchorX = 0.0f, anchorY = 0.0f;
};

// The map's transform: the camera's place on the picture (16 + u x map width, 16 + (1 - v) x map
// height) moved to the anchor and turned with the camera's heading. u and v are clamped to 0..1; a
// box without extent on an axis (or a camera with no finite position) gives that axis's low end,
// so the transform is always finite.
Matrix4 MapTransform(const MapPlacement& placement);
// u and v of the camera in the box, as MapTransform takes them.
Vector2 MapCoordinates(const MapPlacement& placement);

class zrPlayerMap : public Entity, public MiniMapSource {
    ZR_ENTITY_ROOT_CLASS(zrPlayerMap)
public:
    zrPlayerMap();
    ~zrPlayerMap() override;
    virtual void GetImage(void* payload, int32_t size);
    virtual void BeginRender(void* payload, int32_t size);
    virtual void EndRender(void* payload, int32_t size);

    // MiniMapSource: the last anchor and map size, with the current game's road box.
    bool GetMiniMapFrame(MiniMapFrame* frame) const override;

    float anchorX = 0.0f;
    float anchorY = 0.0f;
    float mapWidth = 0.0f;
    float mapHeight = 0.0f;
};

}  // namespace zr
