/*
 * Builds the program's single catalogue of drivable cars on first use and answers lookups by
 * index, hash or name. The lookups by hash, by name and at random call Load themselves, while Get
 * and Count do not and give null or 0 until it has finished. Once loaded_ is set the list no
 * longer changes, so readers take no lock and an index keeps meaning the same car.
 */
#include "vehicles/cardata/car_list.h"

#include <string>

#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/random.h"
#include "core/objects/identifiers.h"

namespace zr {

int32_t CarNameHash(WStringView name) {
    return name.empty() ? 0 : static_cast<int32_t>(HashWideString(name));
}

void CarList::Load() {
    // Pairs with the release store at the end: a thread that reads true here also sees the filled
    // cars_.
    if (loaded_.load(std::memory_order_acquire)) return;
    CriticalSectionLock hold(lock_);
    // A thread that waited for the lock while another filled the list must stop here, or every car
    // would be appended twice.
    if (loaded_.load(std::memory_order_relaxed)) return;
    const FixedArray<WString> files = Files().ListFiles(u"Vehicles\\*.ZRC");
    for (int32_t i = 0; i < files.Count(); ++i) {
        auto car = std::make_unique<CarDescription>();
        if (!car->Load(files[i])) {
            LogMessage("^1Vehicles\\%s^7 was left out of the car list: it could not be read", files[i]);
            continue;
        }
        std::string reason;
        if (!car->CanDrive(&reason)) {
            LogMessage("^1Vehicles\\%s^7 was left out of the car list: %s", files[i], reason);
            continue;
        }
        // Indices count accepted cars only: if the second of three files is rejected, the third
        // gets index 1.
        cars_.push_back(std::move(car));
    }
    // Set even when nothing was accepted, so an empty listing is not searched again.
    loaded_.store(true, std::memory_order_release);
}

int32_t CarList::RandomIndex() {
    Load();
    if (cars_.empty()) return -1;
    return Random15() % static_cast<int32_t>(cars_.size());
}

int32_t CarList::FindIndexByHash(int32_t hash, bool randomWhenUnknown) {
    Load();
    // When two names share a hash, the earlier car in the listing is returned.
    for (size_t i = 0; i < cars_.size(); ++i)
        if (cars_[i]->nameHash == hash) return static_cast<int32_t>(i);
    return randomWhenUnknown ? RandomIndex() : -1;
}

int32_t CarList::FindIndex(WStringView name, bool randomWhenUnknown) {
    return FindIndexByHash(CarNameHash(name), randomWhenUnknown);
}

CarDescription* CarList::Get(int32_t index) const {
    if (!IsLoaded() || index < 0 || static_cast<size_t>(index) >= cars_.size()) return nullptr;
    return cars_[static_cast<size_t>(index)].get();
}

int32_t CarList::Count() const {
    return IsLoaded() ? static_cast<int32_t>(cars_.size()) : 0;
}

CarList& GlobalCarList() {
    // Never destroyed: cars keep pointers to their descriptions until the program ends.
    static CarList* list = new CarList;
    return *list;
}

void LoadCarList() {
    GlobalCarList().Load();
}

int32_t FindCarIndexByHash(int32_t hash, bool randomWhenUnknown) {
    return GlobalCarList().FindIndexByHash(hash, randomWhenUnknown);
}

int32_t FindCarIndex(WStringView name, bool randomWhenUnknown) {
    return GlobalCarList().FindIndex(name, randomWhenUnknown);
}

CarDescription* GetCarDescription(int32_t index) {
    return GlobalCarList().Get(index);
}

bool IsOfferedCar(const CarDescription& car) {
    return car.trafficMultiplier == 0 && car.parkedMultiplier == 0;
}

}  // namespace zr
