// The frame reader of the network endpoints: a byte stream cut into frames and checked against
// the game's table as the program fills it, in pieces as reads would bring them, with each accepted
// payload decoded as its session record. The first byte picks the direction and the piece size.
#include <algorithm>
#include <cstring>
#include <vector>

#include "app/net_message_table.h"
#include "fuzz/fuzz_support.h"
#include "game/session/session_records.h"
#include "net/allow_list.h"
#include "net/frame.h"
#include "net/net_messages.h"

namespace {

// The table must be filled by ListNetMessages before it is used, and the static makes that happen
// once. The lambda names a reference as its return type so that the table itself is handed on, not
// a copy.
const zr::NetAllowList& Rules() {
    static const zr::NetAllowList& list = [] () -> const zr::NetAllowList& {
        zr::ListNetMessages();
        return zr::NetMessages();
    }();
    return list;
}

// The decoded records are thrown away; only the decoding matters. Messages without a branch here,
// such as zrPingMessage, are passed over.
void Decode(int32_t id, const uint8_t* payload, int32_t size) {
    using namespace zr;
    if (id == msg::zrJoinGameMessage) {
        zrJoinGameMessage m;
        zrJoinGameMessage::Decode(payload, size, &m);
        GetFixedText(m.carName);
    } else if (id == msg::zrCreateGameMessage) {
        // Static keeps this large record off the stack; its seed payload alone is 4168 bytes. It
        // also means that the record outlives the call.
        static zrCreateGameMessage m;
        zrCreateGameMessage::Decode(payload, size, &m);
    } else if (id == msg::zrAddPlayerMessage) {
        zrAddPlayerMessage m;
        zrAddPlayerMessage::Decode(payload, size, &m);
        GetFixedText(m.name);
    } else if (id == msg::zrConfirmMessage) {
        zrConfirmMessage m;
        zrConfirmMessage::Decode(payload, size, &m);
    } else if (id == msg::zrJoinRefusedMessage) {
        zrJoinRefusedMessage m;
        zrJoinRefusedMessage::Decode(payload, size, &m);
    } else if (id == msg::zrRushCreatePlayer2) {
        zrRushCreatePlayer2 m;
        zrRushCreatePlayer2::Decode(payload, size, &m);
    }
}

std::vector<uint8_t> FrameBytes(std::initializer_list<std::pair<int32_t, int32_t>> frames,
                                int32_t destination) {
    // The control byte 0x10 has its top bit clear, so it means to the server, in pieces of 1 + 16
    // = 17 bytes.
    std::vector<uint8_t> bytes{0x10};
    for (auto [id, size] : frames) {
        std::vector<uint8_t> payload(static_cast<size_t>(size), 0x41);
        zr::AppendFrame(bytes, destination, id, payload.data(), size);
    }
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        using namespace zr;
        write("to_server",
              FrameBytes(
                  {{msg::zrJoinGameMessage, 252}, {msg::zrProgressMessage, 1}, {msg::zrPingMessage, 1}}, 0));
        std::vector<uint8_t> down =
            FrameBytes({{msg::zrConfirmMessage, 4}, {msg::zrAddPlayerMessage, 136}, {msg::zrMPLogout, 1},
                        {msg::zrJoinRefusedMessage, 1}},
                       1);
        // Replaces the control byte: the top bit of 0x91 means to the client, and the low bits
        // give pieces of 1 + 17 = 18 bytes.
        down[0] = 0x91;
        write("to_client", down);
        write("create", FrameBytes({{msg::zrCreateGameMessage, 4168}}, 0));
    });
    Rules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const zr::NetDirection direction =
        (data[0] & 0x80) ? zr::NetDirection::kToClient : zr::NetDirection::kToServer;
    // Adding 1 keeps the piece between 1 and 128 bytes, so a zero in the low bits still makes
    // progress.
    const size_t piece = 1 + (data[0] & 0x7F);
    zr::FrameStream stream(8192);
    size_t at = 1;
    while (at < size) {
        // A piece is cut down to what is left of the input and to the room in the stream. With no
        // room left n is 0, and the loop must stop or it would never advance.
        const size_t n = std::min({piece, size - at, static_cast<size_t>(stream.SpaceLeft())});
        if (n == 0) break;
        std::memcpy(stream.Space(), data + at, n);
        stream.Added(static_cast<int32_t>(n));
        at += n;
        zr::FrameHeader bad;
        // Cut runs after every piece, so a frame may be spread over several reads. The handler
        // sees accepted frames only.
        const zr::FrameVerdict v = stream.Cut(
            Rules(), direction, &bad, [](const zr::FrameHeader& h, const zr::NetMessageRule&, uint8_t* p) {
                Decode(h.messageId, p, h.PayloadSize());
                return zr::FrameVerdict::kAccept;
            });
        if (zr::IsFatal(v)) break;  // the connection would close here
    }
    return 0;
}
