// The cut-scene camera node: drives the game's entity camera through a scripted move when it is
// triggered. Position, rotation and field of view each blend from the start to the end value over a
// time of their own, with optional smooth start and smooth end (a cosine ease); the camera may look
// at the entity a linked node stands for. When all three blends are complete the node fires its
// targets.
//
// One cut-scene camera runs per game (GameMLP keeps its id): a newer one takes over, and the older
// one stops on its next update without firing. While it runs the node can hand the world renderer a
// precomputed visibility record of the camera path.
//
// A blend time at or below 0, or one that is not a number, is complete at once (a division by it
// would give no pose at all). The node's destructor and its completion give up the game's running
// camera and the renderer's record where they are the node's own.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"
#include "world/visibility/vis_node.h"

namespace zr {

class zrEntityCamera;

class zrCreateCamera : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateCamera, zrTrigger)
public:
    // Dump versions: the smooth-end flags from 35 (older dumps copy the smooth-start flags), the
    // visibility record from 38 (read the old way before 43), its count from 39.
    static constexpr int32_t kSmoothEndVersion = 35;
    static constexpr int32_t kVisRecordVersion = 38;
    static constexpr int32_t kVisCountVersion = 39;
    static constexpr int32_t kVisCurrentReadVersion = 43;
    // 75 degrees.
    static constexpr float kDefaultFov = 1.3089970f;

    // The pose of the move at a time.
    struct Motion {
        Vector3 position;
        Quaternion rotation;
        float fov = 0.0f;
        bool complete = false;
    };

    zrCreateCamera();
    ~zrCreateCamera() override;

    // While enabled: replicates, takes the look-at entity and the mode, becomes the running camera
    // and puts the camera at the start pose.
    void OnTriggerMessage(void* payload, int32_t size);
    // Moves the camera; fires once all three blends are complete.
    void OnUpdate(void* payload, int32_t size);
    // Stops without firing.
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    // The editor's view: both poses as three short lines each, and a line from start to end.
    void OnTriggerRender(void* payload, int32_t size);
    void OnRender() {}

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The cosine ease of a fraction of a blend with its two flags (1 from t = 1 on).
    static float Ease(float t, bool smoothStart, bool smoothEnd);
    // The move at a time since the trigger.
    Motion Evaluate(float seconds) const;
    bool IsRunning() const { return running != 0; }

    uint8_t running = 0;
    float elapsed = 0.0f;
    int32_t targetNode = 0;
    int32_t cameraMode = 13;
    Vector3 startPosition;
    Quaternion startRotation;
    float startFov = kDefaultFov;
    Vector3 endPosition;
    Quaternion endRotation;
    float endFov = kDefaultFov;
    // Position, rotation, field of view.
    float blendTime[3] = {5.0f, 5.0f, 5.0f};
    int32_t smoothStart[3] = {0, 0, 0};
    int32_t smoothEnd[3] = {0, 0, 0};
    // The world's visibility count the record was computed with.
    int32_t visibilityCount = 0;
    VisNode visibility;
    // The record's bytes and count as the file held them, written back unchanged while recordAsRead
    // is set (until SetVisibility): a mission read away from the world its ids belong to (the
    // editor's document, or a world whose count has moved) saves its record as it found it.
    std::vector<uint8_t> visibilityBytes;
    int32_t visibilityCountRead = 0;
    bool recordAsRead = false;

    // Replaces the record and the count it was computed with (the editor's "Compute visibility").
    void SetVisibility(const VisNode& record, int32_t count);

private:
    zrEntityCamera* Camera() const;
    // No longer the game's running camera; the renderer's record goes when it is the node's.
    void GiveUpCamera();
    void Apply(float dt);
};

}  // namespace zr
