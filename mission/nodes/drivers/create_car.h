// The create-car node: when triggered it puts a car of a named catalogue type into the world at its
// stored pose and speed, with its hit points, horn, lights, priority, colour and boost, and on a
// server tells the clients to create the same car under the same id. Other nodes ask it for the
// cars it made.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"

namespace zr {

class CarDescription;
class zrCar;

namespace msg {
// Payload: zrCreateCarMessage.
inline TypeId zrCreateCarMessage{"zrCreateCarMessage"};
}  // namespace msg

// The server node's word to its copy on each client: the sender it was triggered with and the id
// of the new car.
struct zrCreateCarMessage {
    int32_t sender = 0;
    int32_t carId = 0;
};
static_assert(sizeof(zrCreateCarMessage) == 8);

class zrCreateCar : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateCar, zrTrigger)
public:
    zrCreateCar();
    // The mission editor's copy: the settings, not the cars made or loaded.
    zrCreateCar(const zrCreateCar& other);
    ~zrCreateCar() override;

    void RemoveObjectFromOwner() override;
    void OnTriggerPreCache(void* payload, int32_t size);
    void OnCreateCarMessage(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Builds and places one car under id; server (true) or client half. Null when the catalogue
    // holds no car or the node has no game.
    zrCar* CreateCar(int32_t id, bool scaleHitPoints);

    std::vector<int32_t> createdCars;
    std::unique_ptr<zrCar> preloadedCar;
    WString carType;
    Vector3 position;
    Quaternion rotation;
    Vector3 velocity;
    float hitPoints = 1000.0f;
    float maxHitPoints = 1000.0f;
    uint8_t hornOn = 0;
    uint8_t lightsOn = 0;
    WString driverModel;
    float priority = 0.5f;
    int32_t colour = 0;
    float boost = 1.0f;
    uint8_t allowSpot = 0;

private:
    const CarDescription* FindDescription() const;
};

}  // namespace zr
