// The racing lobby's master-server replies into the session's dispatcher: the list of games, the
// hosted game's id and the update notice, read whole. Found games keep checked addresses and ports.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/online/racing_session.h"

namespace {

zr::zrRacingQLS& Session() {
    static zr::zrRacingQLS session;
    return session;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, const std::string& text) {
            write(name, std::vector<uint8_t>(text.begin(), text.end()));
        };
        seed("list",
             "<OnListServers><Server ID=\"1\" Name=\"Friday\" Track=\"Grid\" MinPlayers=\"0\" MaxPlayers=\"6\" "
             "CurPlayers=\"1\" IP=\"10.0.0.5\" Port=\"5600\" AllowUDP=\"1\"/><OnStartGame/></OnListServers>");
        seed("create", "<OnCreateServer Success=\"1\" ServerID=\"12\"/>");
        seed("update", "<OnAutoUpdate RequireUpdate=\"1\" UpdateURL=\"https://example.invalid/update\"/>");
        seed("other", "<OnDestroyServer/><OnUpdateServer/><OnPing/><Root/><Unknown/>");
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Session().HandleReply(u"/KZQ_ListServers.php", text);
    if (Session().Servers().size() > static_cast<size_t>(zr::kMPMaxFoundServers)) __builtin_trap();
    for (const zr::MPServerInfo& s : Session().Servers())
        if (s.port < 1 || s.port > 65535 || s.curPlayers < 0 || s.curPlayers > zr::kMPMaxPlayers) __builtin_trap();
    if (size > 0 && data[0] == '!') Session().FindServers(false);  // a new search empties the list
    return 0;
}
