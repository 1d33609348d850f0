// The stand-in master server's requests: a form body for each of its scripts, from an address the
// first byte picks, at a time that moves on (expiry), on one set of scripts for the whole run (the
// host lists fill up to their limit).
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/zrmaster/master_scripts.h"

namespace {

zr::MasterScripts& Scripts() {
    static zr::MasterScripts::Options options = [] {
        zr::MasterScripts::Options o;
        o.expireSeconds = 50.0;
        o.hostLimit = 64;
        return o;
    }();
    static zr::MasterScripts scripts(options);
    return scripts;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, uint8_t script, const std::string& body) {
            std::vector<uint8_t> bytes{script, 1};
            bytes.insert(bytes.end(), body.begin(), body.end());
            write(name, bytes);
        };
        seed("create_host", 0, "GameID=7\r\n");
        seed("get_hosts", 2, "GameID=7");
        seed("create_server", 3, "GameID=3&Name=A%3Cb%3E&Track=Demo&MinPlayers=1&MaxPlayers=6&Port=5600&AllowUDP=1");
        seed("update_server", 4, "ServerID=1&Name=x&Track=y&MinPlayers=1&MaxPlayers=2&CurPlayers=1");
        seed("auto_update", 7, "Version=1.0&Language=English");
    });
    Scripts();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static double now = 0.0;
    if (size < 2) return 0;
    const auto& scripts = zr::MasterScripts::Scripts();
    zr::MasterScripts::Request r;
    r.script = scripts[data[0] % scripts.size()];
    r.peerAddress = "10.0.0." + std::to_string(data[1] % 8);
    r.body.assign(reinterpret_cast<const char*>(data + 2), size - 2);
    now += 1.0;
    zr::MasterScripts::Reply reply;
    Scripts().Handle(r, now, &reply);
    zr::MasterForm form;
    std::string error;
    zr::ParseMasterForm(r.body, &form, &error);
    for (const auto& [key, value] : form)
        if (value.size() > zr::kMasterValueLimit) __builtin_trap();
    return 0;
}
