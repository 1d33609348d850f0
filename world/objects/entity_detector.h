// A sensing sphere for mission logic: it stays at a fixed position or follows an entity at an
// offset, tests the physics geometry of each watched entity every step, and tells the entity that
// made it (notify) when one comes in (zrVolumeEnter) or goes out (zrVolumeLeave). Watched entities
// that disappear are dropped silently. It removes itself at the next game reset, and when asked to,
// when the entity it follows disappears.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {

class PhysicsSphere;
class WorldGame;

namespace msg {
inline TypeId zrVolumeEnter{"zrVolumeEnter"};
inline TypeId zrVolumeLeave{"zrVolumeLeave"};
}  // namespace msg

// Payload of zrVolumeEnter and zrVolumeLeave.
struct VolumeMessage {
    int32_t followed = 0;  // the detector's followed entity when it was sent; 0 for a fixed sphere
    int32_t entity = 0;    // the watched entity
};

static_assert(sizeof(VolumeMessage) == 8 && std::is_trivially_copyable_v<VolumeMessage>);

class zrEntityDetector : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrEntityDetector)
public:
    struct Watched {
        int32_t id = 0;
        int32_t inside = -1;  // -1 not yet tested, 0 outside, 1 inside
    };

    // A sphere of the radius at offset (followed 0) or at offset in the followed entity's frame.
    zrEntityDetector(WorldGame* game, int32_t followed, const Vector3& offset, float radius, bool destroyWhenLost,
                     const std::vector<int32_t>& watchedIds);
    ~zrEntityDetector() override;

    // zrOrientation: the sphere's position.
    void OnOrientation(void* payload);
    // zrTargetMessage: the sphere as the target, health 1, maximum health 0.
    void OnTargetMessage(void* payload);
    // zrGetGeometry: the sphere.
    void OnGetGeometry(void* payload);
    // zrUpdate: follow, then test every watched entity.
    void OnUpdate(void* payload);
    // zrGameReset: the detector removes itself.
    void OnGameReset(void* payload);

    PhysicsSphere* GetSphere() const { return sphere_.get(); }
    const std::vector<Watched>& GetWatched() const { return watched_; }
    int32_t GetFollowed() const { return followed_; }

    // Receiver of the volume messages; written by the creator.
    int32_t notify = 0;

private:
    void Notify(const TypeId& message, int32_t entity);

    WorldGame* game_;
    std::unique_ptr<PhysicsSphere> sphere_;
    Vector3 offset_;
    int32_t followed_;
    bool destroyWhenLost_;
    std::vector<Watched> watched_;
};

}  // namespace zr
