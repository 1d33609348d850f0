// Script sources ("Scripting\*.zr") with the demo data's grammar: compiled, linked, entered into a
// registry (which starts each class's Main) under small run and step limits, and stepped a few
// times so that sleeping threads wake; then the registry frees what still sleeps.
#include <fstream>
#include <iterator>
#include <string>

#include "core/base/stream.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "fuzz/fuzz_support.h"
#include "script/script_compiler.h"
#include "script/script_scheduler.h"

namespace {

std::vector<uint8_t>& Grammar() {
    static std::vector<uint8_t> bytes;
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init();
    std::ifstream in(zr::fuzz::DemoDataFolder() + "/Misc/zr.cgt", std::ios::binary);
    Grammar().assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (Grammar().empty()) std::fprintf(stderr, "fuzz: the demo data's Misc/zr.cgt is missing\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::ScriptManager manager;
    zr::MemoryStream grammar(u"Misc\\zr.cgt", Grammar());
    if (!manager.ReadGrammar(grammar)) return 0;
    manager.CompileText(u"Scripting\\Fuzz.zr", std::string(reinterpret_cast<const char*>(data), size));
    zr::CountingEntityRegistry registry;
    registry.AddToScene(manager.MakeScheduler(20000, 30000).release(), 1000);
    for (float dt : {0.0f, 0.005f, 0.25f, 1.0f, 30.0f})
        registry.SendById(1000, zr::msg::zrUpdate, &dt, sizeof dt, 0);
    return 0;
}
