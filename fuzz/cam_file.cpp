// Camera-mode files (".CAM"), read as a vehicle or the camera reads them.
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"
#include "vehicles/cam_mode.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        zr::zrCamMode r;
        r.offset = {0.0f, 3.0f, -8.0f};
        r.lookOffset = {0.0f, 1.0f, 4.0f};
        r.fov = 1.2f;
        r.fov2 = 1.4f;
        r.speed1 = 20.0f;
        r.speed2 = 90.0f;
        r.viewCar = 1;
        // One mode is encoded in three format versions, so the corpus starts with a well-formed
        // file for each of them.
        for (int32_t version : {1, 2, 3})
            write("v" + std::to_string(version) + ".CAM", zr::EncodeCamModeFile(r, version));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::MemoryStream s(u"Fuzz.CAM", std::vector<uint8_t>(data, data + size));
    zr::zrCamMode r;
    zr::DecodeCamModeFile(s, &r);
    zr::fuzz::MountMemoryFiles().Add(u"Vehicles\\Fuzz\\1.CAM",
                                     std::string(reinterpret_cast<const char*>(data), size));
    // The same bytes go through the loader by path, which needs them mounted first. The mode is
    // reused, so this read starts from whatever the direct decode left in it.
    zr::LoadCamModeFile(&r, u"Vehicles\\Fuzz\\1.CAM", true);
    return 0;
}
