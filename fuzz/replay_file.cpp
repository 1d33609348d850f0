// Replay files (".zrReplay"), read whole as the replay player reads them.
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "core/base/stream.h"
#include "core/objects/identifiers.h"
#include "fuzz/fuzz_support.h"
#include "game/replay/replay_file.h"

namespace {

// A replay written by the writer into a scratch folder, as bytes.
std::vector<uint8_t> WrittenReplay(int32_t events) {
    // mkdtemp overwrites the six X's in place, so this must be a writable array, not a pointer to
    // a literal.
    char folder[] = "/tmp/zr-replay-seed-XXXXXX";
    if (!mkdtemp(folder)) return {};
    std::vector<zr::ParticipantRecord> people(2);
    people[0].name = u"Player 1";
    people[0].carName = u"Fast";
    people[0].carSetup = zr::CarSetup(true);
    people[1].name = u"Player 2";
    people[1].computerDriven = 1;
    std::vector<uint8_t> bytes;
    {
        // The inner block destroys the writer before the file is read back below.
        zr::ReplayFileWriter w(u"seed.zrReplay", u"Scripts\\RaceDemo", false, folder);
        w.WriteRecorderId(0x20000);
        w.WriteSessionHeader(2, 2, people);
        const uint8_t input[4] = {1, 0, 0, 64};
        const uint8_t add[16] = {};
        const uint8_t key[1] = {};
        // Events are spaced 1/75 apart: with events = 3 they fall at 0, 1/75 and 2/75, the two
        // extra ones share 3/75, and Finish gets 3/75 + 1 = 1.04.
        for (int32_t i = 0; i < events; ++i)
            w.WriteEvent(i / 75.0f, 0x10005, zr::IdentifierHash("zrCarInput"), input, 4, 0);
        // With events = 0 nothing is written between the session header and Finish, which gives
        // the seed without events.
        if (events > 0) {
            w.WriteEvent(events / 75.0f, 0x20010, zr::IdentifierHash("zrAddCarMessage"), add, 16, 0);
            w.WriteEvent(events / 75.0f, 0x10009, zr::IdentifierHash("zrKeyTriggerFire"), key, 1, 0);
        }
        w.Finish(events / 75.0f + 1.0f);
    }
    const std::string path = std::string(folder) + "/seed.zrReplay";
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // rmdir removes only an empty folder, so the file has to go first.
    unlink(path.c_str());
    rmdir(folder);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        write("empty.zrReplay", WrittenReplay(0));
        write("short.zrReplay", WrittenReplay(3));
        write("longer.zrReplay", WrittenReplay(40));
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::MemoryStream s(u"Replays\\Fuzz.zrReplay", std::vector<uint8_t>(data, data + size));
    // A fresh result for each input keeps one replay's data out of the next; nothing in it is
    // checked afterwards, so only a crash or a sanitizer report fails the run.
    zr::ReplayFileData replay;
    zr::ReplayFileReader::Read(s, &replay);
    return 0;
}
