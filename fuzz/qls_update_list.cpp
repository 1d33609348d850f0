// The online service's update list: a reply to the update-list client, each message's payload read
// as the list (no includes, at most its limit of entries).
#include <algorithm>
#include <cctype>
#include <string>

#include "fuzz/fuzz_support.h"
#include "net/online/qls_state.h"
#include "net/online/qls_update_list.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zr::fuzz::Init([](const zr::fuzz::SeedWriter& write) {
        auto seed = [&](const char* name, const std::string& text) {
            write(name, std::vector<uint8_t>(text.begin(), text.end()));
        };
        seed("list", "<UL Version$201.0$0D$0ANotes$20No_updates_for_the_demo$0D$0A>");
        seed("file", "<UL FILE$20Config.cfg$0D$0A>");
    });
    zr::fuzz::MemoryFileSystem& files = zr::fuzz::MountMemoryFiles();
    files.Add(u"Config.cfg", "Secret 1\r\n");
    // The server's process: no menus to lock.
    zr::GetQlsState().isServer = 1;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input on its own: a reply that replaces nothing must not keep an earlier input's list.
    zr::GetQlsState().updateList.Clear();
    zr::QlsUpdateListClient client;
    client.FeedReply(reinterpret_cast<const char*>(data), size);
    client.Read();
    const zr::TextNode& list = zr::GetQlsState().updateList;
    if (list.Count() > zr::kQlsUpdateListLimit) __builtin_trap();
    // The file's key may only come from the reply itself, never from an include.
    std::string lower(reinterpret_cast<const char*>(data), size);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    if (lower.find("secret") == std::string::npos && list.HasKey(u"Secret")) __builtin_trap();
    return 0;
}
