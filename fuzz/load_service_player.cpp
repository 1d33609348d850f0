// zrloadtest's service players: the first byte picks the accounts file's text, a reply (one
// document, read whole) or the push stream (cut where the second byte says); the rest is the bytes.
// A player that is seated has a game server's host and port and a game id.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tools/zrloadtest/service_players.h"

namespace {

zr::load::ServicePlayer& Player() {
    static zr::load::ServicePlayer player({"demo1", "demo1pass"}, u"TrainDuel");
    return player;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, uint8_t mode, const std::string& text) {
            write(name, zr::fuzz::ModeSeed(mode, text));
        };
        // What the stand-in service answers and pushes to a player, and an accounts file.
        seed("accounts", 2, "# name password\r\ndemo1 demo1pass\rdemo2 demo2pass\n\n");
        seed("login", 0, "<OnLogin Success=\"0\" Error=\"A_1\"/>");
        seed("enter", 0, "<OnEnterRoom Success=\"1\" RoomID=\"TrainDuel\"/>");
        seed("signin", 0, "<OnRoomSignIn Success=\"0\" RoomID=\"TrainDuel\" Error=\"G_31\"/>");
        seed("ready", 0, "<OnRoomSendReady Success=\"1\" RoomID=\"TrainDuel\"/>");
        seed("create", 1, "<OnRoomCreateGame Timer=\"10\"/><OnRoomCreateFailed RoomID=\"TrainDuel\"/>");
        seed("start", 1,
             "<OnRoomStartGame RoomID=\"TrainDuel\" ServerURL=\"127.0.0.1:27001\" GameID=\"5\" JoinToken=\"77\"/>");
    });
    zr::fuzz::MountMemoryFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    switch (data[0] % 3) {
        case 0:
            Player().HandleReply(u"/Fuzz.php", text);
            break;
        case 1: {
            const size_t cut = std::min<size_t>(data[1], text.size());
            Player().HandlePushBytes(text.substr(0, cut));
            Player().HandlePushBytes(text.substr(cut));
            break;
        }
        default: {
            std::vector<zr::load::ServiceOptions::Account> accounts;
            std::string error;
            if (!zr::load::ParseAccounts(std::string(text), "fuzz", &accounts, &error) && error.empty())
                __builtin_trap();
            for (const auto& a : accounts)
                if (a.name.empty() || a.password.empty()) __builtin_trap();
            return 0;
        }
    }
    Player().Poll();
    const zr::load::ServicePlayer& p = Player();
    if (p.Seated() && (p.ServerHost().empty() || p.ServerPort() < 1 || p.ServerPort() > 65535)) __builtin_trap();
    return 0;
}
