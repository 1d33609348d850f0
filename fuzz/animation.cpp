// Animation files (".ZRA"): the keys, then sampling them.
#include "devices/meshes/animation.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::fuzz::MountMemoryFiles().Add(u"Fuzz.ZRA", std::string(reinterpret_cast<const char*>(data), size));
    zr::Animation animation(u"Fuzz.xxx", true);
    // Bones 0 to 2 are asked for whatever the file holds, while keys stop at KeyCount or four.
    // Both values of the last flag are sampled, so an input costs at most 3 * 4 * 2 = 24 samples.
    for (int32_t bone = 0; bone < 3; ++bone)
        for (int32_t key = 0; key < animation.KeyCount() && key < 4; ++key) {
            animation.SamplePose(bone, key, 0.5f, true);
            animation.SamplePose(bone, key, 0.5f, false);
        }
    animation.GetDuration(true);
    return 0;
}
