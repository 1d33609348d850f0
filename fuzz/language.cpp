// Language tables (".ZRL").
#include "core/base/language.h"
#include "core/base/stream.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Declared before the Language that is given its address, so it is destroyed after it.
    zr::Language::TextMap texts;
    zr::Language language(&texts);
    zr::MemoryStream s(u"Misc\\Fuzz.ZRL", std::vector<uint8_t>(data, data + size));
    // The lookups below run whatever the load made of the bytes, including for keys the table may
    // lack.
    language.LoadFrom(s);
    for (int32_t key : {0, 1, 2, 100, -1})
        language.GetText(key);
    return 0;
}
