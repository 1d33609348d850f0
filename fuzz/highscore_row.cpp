// The highscore server's replies: each message of a reply (token and "$"-escaped payload) as the
// highscore table reads it, the rows it keeps bounded.
#include <string>

#include "fuzz/fuzz_support.h"
#include "frontend/results/highscores.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, const std::string& text) {
            write(name, std::vector<uint8_t>(text.begin(), text.end()));
        };
        seed("reply", "<AS_OK><TS_OK Player$202 Coupe 6500000><LS_OK Ann Swift 3000000>");
        seed("lower", "<ts_ok a b 1>");
        seed("short", "<TS_OK nobody>");
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zr::zrTrackScores& scores = zr::TrackScores();
    scores.FeedReply(reinterpret_cast<const char*>(data), size);
    scores.Read();
    if (scores.pendingTrack.size() > zr::kHighscorePendingLimit || scores.pendingLap.size() > zr::kHighscorePendingLimit)
        __builtin_trap();
    if (scores.pendingTrack.size() >= zr::kHighscorePendingLimit) scores.pendingTrack.clear();
    if (scores.pendingLap.size() >= zr::kHighscorePendingLimit) scores.pendingLap.clear();
    zr::HighscoreRow row;
    zr::ParseHighscoreRow(data, static_cast<int32_t>(size), &row);
    return 0;
}
