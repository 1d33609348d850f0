/*
 * Loads a table of scrambled texts into a map owned by the caller and looks texts up by key. Load
 * opens the file and hands the stream to LoadFrom, which checks the header, then reads,
 * unscrambles and trims each entry before storing it. Both empty the map first, so a rejected
 * table leaves no old texts behind. GetText also writes to the map when a key is missing.
 */
#include "core/base/language.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/log.h"
#include "core/base/stream.h"

namespace zr {

Language::Language(WStringView path, TextMap* texts) : path_(path), texts_(texts) {
    Load();
}

WString Language::PathForName(WStringView name) {
    return FormatString("Misc\\%s.ZRL", name);
}

bool Language::Load() {
    std::unique_ptr<Stream> stream(Files().Open(path_));
    if (!stream->IsOpen()) {
        // A table that is not there is said as such (not as a damaged one); what was loaded goes.
        if (texts_) texts_->clear();
        characters_.Clear();
        LogMessage("Language table ^1%s^7 not found", path_);
        return false;
    }
    return LoadFrom(*stream);
}

bool Language::LoadFrom(Stream& stream) {
    if (texts_) texts_->clear();
    characters_.Clear();
    WStringView name = path_.empty() ? WStringView(stream.GetName()) : WStringView(path_);
    if (!stream.ReadZr2Magic()) {
        LogMessage("%s is NOT a ZRL File", name);
        return false;
    }
    stream.ReadInt();
    stream.ReadInt();
    int32_t width = stream.ReadInt();
    if (stream.Failed()) {
        LogMessage("^1%s^7 is damaged: its header is cut short", name);
        return false;
    }
    if (width != 0 && width != 1) {
        LogMessage("^1%s^7 has the unknown text width %d; the table stays empty", name, width);
        return false;
    }
    // Every entry takes at least its key and its text's count.
    int32_t count = stream.ReadCount(8);
    if (stream.Failed()) {
        LogMessage("^1%s^7 is damaged: its entry count does not fit the file", name);
        return false;
    }

    std::vector<char16_t> seen;
    for (int32_t i = 0; i < count; ++i) {
        int32_t key = stream.ReadInt();
        WString text;
        if (width == 0) {
            int32_t n = stream.ReadCount(1);
            std::vector<uint8_t> bytes(static_cast<size_t>(n));
            if (n > 0) stream.ReadExact(bytes.data(), n);
            // Two bytes 3B 83 show the steps: the chain starts as 83, the first byte is inverted
            // to C4 and gives 41, then 83 minus 41 gives 42, so the text is "AB".
            UnscrambleUnits(bytes.data(), bytes.size());
            text.assign(bytes.begin(), bytes.end());
        } else {
            stream.ReadWideString(text);
            UnscrambleUnits(text.data(), text.size());
        }
        // Tested before the entry is stored, so a text that was cut short never reaches the map.
        if (stream.Failed()) {
            LogMessage("^1%s^7 is damaged: it ends inside entry %d of %d; the entries before it were kept",
                       name, i + 1, count);
            break;
        }
        text = WideTrimRight(text);
        if (width == 1)
            for (char16_t c : text)
                if (c > 0xFF && std::find(seen.begin(), seen.end(), c) == seen.end()) seen.push_back(c);
        // When the key is already present this text is dropped, yet its characters have been
        // counted in seen.
        if (texts_) texts_->emplace(key, std::move(text));
    }
    if (width == 1) {
        characters_.Reset(static_cast<int32_t>(seen.size()));
        for (size_t i = 0; i < seen.size(); ++i)
            characters_[static_cast<int32_t>(i)] = seen[i];
    }
    return !stream.Failed();
}

const WString& Language::GetText(int32_t key) {
    // Static because the function returns a reference, which must outlive the call.
    static const WString kNoTable;
    if (!texts_) return kNoTable;
    auto it = texts_->find(key);
    if (it != texts_->end()) return it->second;
    LogDetail("zrEngine: Requested key %d is not in language", key);
    // Storing the placeholder gives the reference a lasting home and keeps the next lookup from
    // logging again. Map references survive later insertions, but not the clearing done by a
    // reload.
    return texts_->emplace(key, FormatString("Undefined key ^1%d^7", key)).first->second;
}

}  // namespace zr
