// The online service client's dispatcher: the first byte picks a reply (one document, read whole)
// or the push stream (cut where the second byte says), and whether results are awaited; the rest is
// what the service sent. The state it writes stays within its bounds.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"

namespace {

zr::QlsClient& Client() {
    static zr::QlsClient client;
    return client;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, uint8_t mode, const std::string& text) {
            write(name, zr::fuzz::ModeSeed(mode, text));
        };
        // What the stand-in service answers and pushes.
        seed("login", 0, "<OnLogin Success=\"0\" Error=\"A_1\"/>");
        seed("account", 0, "<OnGetAccount Name=\"demo1\" RealMoney=\"1000\" FakeMoney=\"1000\" AccountType=\"3\"/>");
        seed("profile", 0, "<OnGetCustomData CustomData=\"Car Swift Skin 2\"/>");
        seed("search", 0,
             "<OnSearchRoom SearchID=\"1\"><Room ID=\"RaceSolo\" Track=\"Demo\" CurPlayers=\"1\" MinPlayers=\"1\" "
             "MaxPlayers=\"8\" Bet=\"100\"><User Name=\"demo2\" Rank=\"1\" State=\"In room\"/></Room></OnSearchRoom>");
        seed("enter", 0, "<OnEnterRoom Success=\"1\" RoomID=\"RaceSolo\"/><OnRoomSignIn Success=\"1\" RoomID=\"RaceSolo\"/>");
        seed("signin", 0, "<OnRoomSignIn Success=\"0\" RoomID=\"RaceSolo\" Error=\"G_31\"/>");
        seed("ready", 0, "<OnRoomSendReady Success=\"1\" RoomID=\"RaceSolo\"/>");
        seed("results", 2,
             "<OnGetGameResults GameID=\"5\" RevengeTime=\"30\"><Player Name=\"demo1\" Position=\"1\" "
             "Time=\"1:02.50\" Reward=\"200\"/></OnGetGameResults>");
        seed("update", 1,
             "<OnUpdateRoom><Room ID=\"RaceSolo\" Track=\"Demo\" CurPlayers=\"2\" MinPlayers=\"1\" MaxPlayers=\"8\" "
             "Bet=\"100\"><User Name=\"demo1\" Rank=\"1\" State=\"Ready\"/></Room></OnUpdateRoom>");
        seed("chat", 1, "<OnTextMessage UserName=\"demo2\" Text=\"&lt;&amp;&quot;&gt;\"/>");
        seed("create", 1, "<OnRoomCreateGame Timer=\"10\"/><OnRoomCreateFailed RoomID=\"RaceSolo\"/>");
        seed("start", 1,
             "<OnRoomStartGame RoomID=\"RaceSolo\" ServerURL=\"127.0.0.1:27001\" GameID=\"5\" JoinToken=\"77\"/>");
    });
    zr::fuzz::MountMemoryFiles();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    zr::QlsState& s = zr::GetQlsState();
    s.resultsAwaited = (data[0] & 2) != 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);
    if ((data[0] & 1) == 0) {
        Client().HandleReply(u"/Fuzz.php", text);
    } else {
        const size_t cut = std::min<size_t>(data[1], text.size());
        Client().HandlePushBytes(text.substr(0, cut));
        Client().HandlePushBytes(text.substr(cut));
    }
    for (const zr::QlsRoomGroup& g : s.groups) {
        if (g.rooms.size() > zr::kQlsRoomLimit) __builtin_trap();
        for (const zr::QlsRoom& r : g.rooms)
            if (r.players.size() > zr::kQlsPlayerLimit) __builtin_trap();
    }
    if (s.statusLines.size() > zr::kQlsLineLimit || s.chatLines.size() > zr::kQlsLineLimit) __builtin_trap();
    if (s.gameId != 0 && (s.gameServerPort < 1 || s.gameServerPort > 65535)) __builtin_trap();
    // Now and then the state starts afresh, as a logout makes it.
    if (data[0] & 4) zr::ResetQlsState(false);
    return 0;
}
