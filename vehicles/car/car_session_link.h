// What a car needs of its game session beyond the world: the halt value, its network role and
// endpoints, the replay recorder and the local player's car. The session (the game context)
// implements this interface next to WorldSession; a session that does not is a single-player game
// without endpoints or recorder, whose sends go nowhere.
#pragma once

#include <cstdint>

#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

class CarEffectsSink;
class WorldGame;

class CarSessionLink {
public:
    virtual ~CarSessionLink() = default;

    // Input and state sending stop while it is not zero.
    virtual int32_t GetHaltValue() const { return 0; }
    // A server endpoint exists (a hosting player's game or the dedicated server).
    virtual bool IsNetworkServer() const { return false; }
    // A pure network client.
    virtual bool IsNetworkClient() const { return false; }
    // The id of the car the local player drives (0: none).
    virtual int32_t GetLocalPlayerCarId() const { return 0; }

    // A client's message to the server, sent at once.
    virtual void SendToServer(int32_t destination, int32_t messageId, const void* payload, int32_t size) {}
    // The server's message to one connected client (client != 0) or to every one (client 0), except
    // the client exceptClient when that is not 0; lossy: the frequent-state queue.
    virtual void SendToClients(int32_t destination, int32_t messageId, const void* payload, int32_t size,
                               int32_t client, int32_t exceptClient, bool lossy) {}

    // The shared car effects (shadow, halos, particles, skid marks, trails); null: none are drawn.
    virtual CarEffectsSink* GetCarEffects() const { return nullptr; }

    // The replay recorder, when one records.
    virtual bool HasReplayRecorder() const { return false; }
    virtual int32_t GetReplayTimeStamp() const { return 0; }
    virtual void RecordReplayEvent(int32_t entityId, int32_t messageId, const void* data, int32_t size,
                                   int32_t timeStamp) {}

    // The id of the entity the local player's view follows (the game camera's target; 0: none).
    virtual int32_t GetViewedEntityId() const { return GetLocalPlayerCarId(); }
    // The game's motion blur (0..1), which the viewed car's boost drives.
    virtual float GetMotionBlur() const { return 0.0f; }
    virtual void SetMotionBlur(float amount) {}

    // The engine's HUD switch: the car draws its HUD only while it is on.
    virtual bool IsHudShown() const { return true; }
    // Writes the pose into the game's viewer record of the entity when the game keeps one for it.
    virtual void UpdateViewerRecord(int32_t entityId, const Vector3& position, const Quaternion& rotation) {}
    // The car's own HUD drew its mini-map this frame: the screen point (800 x 600) of the camera's
    // place, the map's size in pixels (the picture less its margins) and the road box it covers
    // (centre and half extents). The map's markers are placed around the mini-map drawn last.
    virtual void NoteMiniMapDrawn(Vector2 anchor, Vector2 mapSize, const Vector3& boxCentre,
                                  const Vector3& boxHalfExtents) {}
};

// The session's link, or a shared one that does nothing (single player without recorder).
CarSessionLink* FindCarSessionLink(WorldGame* game);

}  // namespace zr
