// The catalogue of cars: one CarDescription per "Vehicles\*.ZRC" file, loaded once and never
// freed, looked up by name or by the hash of the name.
//
// A car that cannot be driven (see CarDescription::CanDrive) is left out of the catalogue with a
// log line naming it and the reason: no lookup or random pick returns it.
//
// Threads: Load runs under the list's own lock, so any thread may ask for the list; once filled,
// the list is only read.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/base/threads.h"
#include "vehicles/cardata/car_description.h"

namespace zr {

class CarList {
public:
    CarList() = default;
    CarList(const CarList&) = delete;
    CarList& operator=(const CarList&) = delete;

    // Fills the list from the mounted file systems when it is empty (in the order of the file
    // listing); later calls do nothing.
    void Load();
    // The first car whose nameHash equals the hash; when none does, a random car when
    // randomWhenUnknown is set, else -1. An empty list gives -1 either way. Loads first.
    int32_t FindIndexByHash(int32_t hash, bool randomWhenUnknown);
    // The same for a name (hashed as CarDescription::nameHash is; "" hashes to 0).
    int32_t FindIndex(WStringView name, bool randomWhenUnknown);
    // A random car, -1 when the list is empty. Loads first.
    int32_t RandomIndex();
    // The car of an index, null outside the list.
    CarDescription* Get(int32_t index) const;
    int32_t Count() const;
    bool IsLoaded() const { return loaded_.load(std::memory_order_acquire); }

private:
    CriticalSection lock_;
    std::atomic<bool> loaded_{false};
    std::vector<std::unique_ptr<CarDescription>> cars_;
};

// The program's car list and the functions over it.
CarList& GlobalCarList();
void LoadCarList();
int32_t FindCarIndexByHash(int32_t hash, bool randomWhenUnknown);
int32_t FindCarIndex(WStringView name, bool randomWhenUnknown);
CarDescription* GetCarDescription(int32_t index);

// Whether a car chooser offers the car to the player: cars that drive in traffic or stand parked
// (trafficMultiplier or parkedMultiplier not 0) are the world's, never offered (previous/next in a
// chooser may still pass them).
bool IsOfferedCar(const CarDescription& car);

// The hash a car name is looked up by: HashWideString of the name, 0 for an empty name.
int32_t CarNameHash(WStringView name);

}  // namespace zr
