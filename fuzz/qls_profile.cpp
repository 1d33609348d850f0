// The online profile's texts: a profile reply's CustomData turned back into lines and parsed (no
// includes), and the text that would be sent again.
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/online/qls_profile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, const std::string& text) {
            write(name, std::vector<uint8_t>(text.begin(), text.end()));
        };
        seed("reply", "Car Swift Skin 2 Colour red");
        seed("file", "FILE Config.cfg Car Swift");
        seed("lines", "Car Swift\r\nSkin 2\r\n");
    });
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles();
    files.Add(u"Config.cfg", "Secret 1\r\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const zr::WString text = zr::FromUtf8(std::string(reinterpret_cast<const char*>(data), size));
    zr::TextNode profile;
    zr::ParseOnlineProfile(zr::OnlineProfileLines(text), &profile);
    // Nothing is read from elsewhere.
    if (profile.HasKey(u"Secret")) __builtin_trap();
    const zr::WString sent = zr::OnlineProfileText(profile);
    // What is sent survives the trip through an attribute.
    zr::WString flat;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == u'\r' && i + 1 < sent.size() && sent[i + 1] == u'\n') continue;
        flat.push_back(sent[i] == u'\r' || sent[i] == u'\n' ? u' ' : sent[i]);
    }
    zr::TextNode back;
    zr::ParseOnlineProfile(zr::OnlineProfileLines(flat), &back);
    (void)back;
    return 0;
}
