// Fuzz target of the car properties reader (Properties.XML): any text. Skins are appended for the
// Skin elements before any fault; nothing else may happen.
//
// Seeds: data/Vehicles/*/Properties.XML.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "vehicles/cardata/car_description.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<zr::CarSkin> skins;
    zr::ParseCarProperties(std::string(reinterpret_cast<const char*>(data), size), &skins);
    return 0;
}
