/*
 * Turns the account's profile from a tree of entries into flat text and back, and moves that text
 * to the service when loginState is 1, or to a local file otherwise. Saving passes the entries
 * through OnlineProfileText before either route is taken. Loading a file parses it into a fresh
 * tree for SetOnlineProfile, which stores it in the shared state first, so that the screens' hook
 * already finds the new one.
 */
#include "net/online/qls_profile.h"

#include <memory>

#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/line_reader.h"
#include "core/base/log.h"
#include "core/base/output_file.h"
#include "core/base/stream.h"
#include "net/online/qls_client.h"
#include "net/online/qls_state.h"

namespace zr {

namespace {

// Everything up to U+0020 counts, so tab, CR and LF are caught as well as the blank. Empty text
// gives false.
bool HasBlankOrControl(WStringView text) {
    for (char16_t c : text)
        if (c <= u' ' || c == 0x7F) return true;
    return false;
}

}  // namespace

WString OnlineProfileFileName() {
    const WString& name = GetQlsState().account.name;
    const bool usable = IsSafeFileName(name) && !HasBlankOrControl(name);
    return u"Misc\\Online\\" + (usable ? name : WString(u"Player")) + u".QNS";
}

WString OnlineProfileText(const TextNode& profile) {
    TextNode sent;
    for (const auto& [key, value] : profile.Entries()) {
        if (key.empty() || key[0] == u';' || HasBlankOrControl(key) || HasBlankOrControl(value.GetText())) {
            LogMessage("QLS: the online profile's entry ^1%s^7 holds a blank or a line end; it is left out", key);
            continue;
        }
        sent.Set(key, value.GetText());
    }
    return sent.ToText();
}

// Goes by parity: "a 1 b 2" has three blanks, and the second becomes the line end between "a 1"
// and "b 2". One stray blank inside a value would shift every later pair.
WString OnlineProfileLines(WStringView customData) {
    WString out;
    out.reserve(customData.size() + customData.size() / 4);
    int32_t blanks = 0;
    for (char16_t c : customData) {
        if (c == u' ' && ++blanks % 2 == 0) {
            out += u"\r\n";
            continue;
        }
        out.push_back(c);
    }
    return out;
}

void ParseOnlineProfile(WStringView text, TextNode* profile) {
    profile->ParseWithoutIncludes(text, u"online profile");
}

void SetOnlineProfile(const TextNode& profile) {
    GetQlsState().account.profile = profile;
    if (const auto& loaded = GetQlsScreenHooks().profileLoaded)
        loaded();
    else
        LogDetail("QLS: the online profile holds %d entries", static_cast<int32_t>(profile.Count()));
}

bool SaveOnlineProfile() {
    const QlsState& s = GetQlsState();
    const WString text = OnlineProfileText(s.account.profile);
    if (s.loginState == 1) {
        if (!CurrentQlsClient()) return false;
        // True says only that the text was handed on, not that the service has stored it.
        PostSetCustomData(text);
        return true;
    }
    const WString path = OnlineProfileFileName();
    AtomicOutputFile file(path);
    const std::string bytes = ToNarrowString(text);
    file.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
    if (!file.Commit()) {
        LogMessage("QLS: the online profile could not be saved to ^1%s^7", path);
        return false;
    }
    return true;
}

void LoadOnlineProfile() {
    if (GetQlsState().loginState == 1) {
        PostGetCustomData();
        return;
    }
    const WString path = OnlineProfileFileName();
    // Without a file the profile in the state stays as it was, and the hook is not called.
    if (!Files().FileExists(path)) return;
    std::unique_ptr<Stream> stream = Files().OpenUnique(path);
    if (!stream->IsOpen()) {
        LogMessage("QLS: the online profile ^1%s^7 cannot be read", path);
        return;
    }
    TextNode profile;
    ParseOnlineProfile(ReadStreamText(*stream), &profile);
    SetOnlineProfile(profile);
}

}  // namespace zr
