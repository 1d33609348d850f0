// The master server client's replies: bytes as a transfer brings them, in pieces, cut into
// messages whose payloads are decoded (escapes, the end escape, the 4,096-byte limit, the
// 16 KiB buffer).
#include <algorithm>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/master_server_client.h"

namespace {

// Receives the decoded messages. Adding up the payload touches each byte up to the stated length,
// so a length that runs past the buffer shows up as a bad read under a memory checker.
class Counting : public zr::MasterServerClient {
public:
    void OnReply(zr::WStringView token, const uint8_t* payload, int32_t length) override {
        bytes += static_cast<size_t>(length) + token.size();
        if (length > zr::kMasterPayloadLimit) __builtin_trap();
        for (int32_t i = 0; i < length; ++i)
            sum += payload[i];
    }
    size_t bytes = 0;
    uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, const std::string& text) {
            std::vector<uint8_t> bytes{7};
            bytes.insert(bytes.end(), text.begin(), text.end());
            write(name, bytes);
        };
        seed("hosts", "<CH_OK 1><GH_HOST 1 10.0.0.1><GH_HOST 2 10.0.0.2><GH_OK 2><DH_OK>");
        seed("escapes", "junk<GH_OK $41$42$Z><X ab$><Y $zz><ERR $3Cbad$3E>");
        seed("scores", "<AS_OK><TS_OK 1 Name Swift 6500000><LS_OK 2 Other Hauler 100>");
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte sets the piece size, from 1 to 256. The seeds' 7 gives pieces of 8 bytes, so
    // "<CH_OK 1><GH_HOST" arrives as "<CH_OK 1", then "><GH_HOS", with messages split across
    // pieces.
    const size_t piece = 1 + data[0];
    Counting client;
    size_t at = 1;
    while (at < size) {
        const size_t n = std::min(piece, size - at);
        if (!client.FeedReply(reinterpret_cast<const char*>(data + at), n)) break;
        at += n;
        client.Read();
    }
    // A refused piece leaves the loop before its Read, so this one still handles what was fed
    // earlier.
    client.Read();
    return 0;
}
