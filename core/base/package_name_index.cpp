/*
 * Hashes and compares entry names under one folding, and builds and probes the slot table that
 * relies on it. HashName and SameName both go through UpToNul and IndexUnit, so a change to either
 * helper keeps the two in agreement. The slots point into the nodes of index_, so the table must
 * be rebuilt after the index changes.
 */
#include "core/base/package_name_index.h"

#include <algorithm>

#include "core/base/package_file_system.h"

namespace zr {

namespace package {

namespace {

WStringView UpToNul(WStringView s) {
    const size_t nul = s.find(u'\0');
    return nul == WStringView::npos ? s : s.substr(0, nul);
}

char16_t IndexUnit(char16_t c) {
    return FoldCase(c == u'/' ? u'\\' : c);
}

}  // namespace

uint64_t HashName(WStringView name) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (char16_t c : UpToNul(name))
        h = (h ^ IndexUnit(c)) * 0x100000001B3ull;
    return h;
}

bool SameName(WStringView stored, WStringView query) {
    stored = UpToNul(stored);
    query = UpToNul(query);
    if (stored.size() != query.size()) return false;
    for (size_t i = 0; i < stored.size(); ++i)
        if (IndexUnit(stored[i]) != IndexUnit(query[i])) return false;
    return true;
}

WString NormalizeName(WStringView name) {
    WString n(name);
    std::replace(n.begin(), n.end(), u'/', u'\\');
    return n;
}

}  // namespace package

using package::HashName;
using package::SameName;

void PackageFileSystem::BuildHashIndex() {
    // Nine names give 32 slots, while eight still fit in 16. The empty half is what ends the probe
    // loops here and in Lookup.
    size_t size = 16;
    while (size < index_.size() * 2)
        size *= 2;
    slots_.assign(size, Slot{});
    for (const auto& item : index_) {
        const uint64_t h = HashName(item.first);
        size_t at = static_cast<size_t>(h) & (size - 1);
        while (slots_[at].item)
            at = (at + 1) & (size - 1);
        slots_[at] = Slot{h, &item};
    }
}

const PackageFileSystem::Entry* PackageFileSystem::Lookup(WStringView name) const {
    // Without a table, size() - 1 would wrap and the probe would read outside it.
    if (slots_.empty()) return nullptr;
    // The index's names are unique ignoring case (the first of equal names was kept), so the hash
    // finds what the ordered index would.
    const uint64_t h = HashName(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask; slots_[at].item; at = (at + 1) & mask)
        if (slots_[at].hash == h && SameName(slots_[at].item->first, name)) return &slots_[at].item->second;
    return nullptr;
}

}  // namespace zr
