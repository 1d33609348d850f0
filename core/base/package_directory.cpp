/*
 * Turns the zip directory at a package's end into a list of entries, working backwards from the
 * end record to the central directory. ReadZipDirectory corrects each record's header offset to
 * its real position in the file, and ReadDataOffset later follows that offset to one entry's local
 * header and data. Fields come in stored order, so values that are not needed must still be read
 * to reach the next one. Neither function keeps state between calls.
 */
#include "core/base/package_directory.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "core/base/package_records.h"

namespace zr::package {

bool ReadZipDirectory(int fd, uint64_t fileSize, std::vector<DirectoryEntry>* entries, bool* complete) {
    if (fileSize < kEndSize) return false;
    // The end record: the last "PK\5\6" in the file's tail that leaves room for its fields.
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + kMaxComment));
    const uint64_t tailStart = fileSize - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (!ReadAt(fd, tail.data(), tailSize, tailStart)) return false;
    size_t end = tailSize;
    // i starts at the last position where a whole end record fits, and testing before the
    // decrement lets the unsigned index stop after 0 without wrapping.
    for (size_t i = tailSize - kEndSize + 1; i-- > 0;) {
        if (Fields(tail.data() + i, 4).U32() == kEndSignature) {
            end = i;
            break;
        }
    }
    if (end == tailSize) return false;
    Fields e(tail.data() + end, tailSize - end);
    e.U32();
    e.U16();  // this disk
    e.U16();  // the directory's disk
    e.U16();  // entries on this disk
    uint64_t count = e.U16();
    uint64_t directorySize = e.U32();
    uint64_t directoryOffset = e.U32();
    uint64_t endOffset = tailStart + end;  // of the record the directory comes before

    if (count == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF) {
        // ZIP64: the locator just before the end record names the 64-bit end record.
        if (endOffset < kEnd64LocatorSize) return false;
        uint8_t locator[kEnd64LocatorSize];
        if (!ReadAt(fd, locator, sizeof locator, endOffset - kEnd64LocatorSize)) return false;
        Fields l(locator, sizeof locator);
        if (l.U32() != kEnd64LocatorSignature) return false;
        l.U32();
        uint64_t end64 = l.U64();
        uint8_t record[kEnd64Size];
        if (end64 > fileSize - kEnd64Size || !ReadAt(fd, record, sizeof record, end64)) return false;
        Fields r(record, sizeof record);
        if (r.U32() != kEnd64Signature) return false;
        r.U64();  // record size
        r.U16();  // made by
        r.U16();  // needed
        r.U32();  // this disk
        r.U32();  // the directory's disk
        r.U64();  // entries on this disk
        count = r.U64();
        directorySize = r.U64();
        directoryOffset = r.U64();
        // The directory ends where the ZIP64 record begins, so the shift below is measured from
        // here.
        endOffset = end64;
    }
    // Bytes before the first entry (a package with something in front of it) shift every offset.
    if (directorySize > endOffset || directoryOffset > endOffset - directorySize) return false;
    // With the end record at 1500, a directory of 300 bytes and a recorded offset of 1000, the
    // shift is 200 and the directory is read at 1200.
    const uint64_t shift = endOffset - directorySize - directoryOffset;
    // Even a record without a name takes kDirectoryRecordSize bytes, so a larger count cannot be
    // true.
    if (count > directorySize / kDirectoryRecordSize) return false;
    std::vector<uint8_t> directory(static_cast<size_t>(directorySize));
    if (directorySize > 0 && !ReadAt(fd, directory.data(), directory.size(), directoryOffset + shift))
        return false;

    Fields d(directory.data(), directory.size());
    uint64_t read = 0;
    for (; read < count; ++read) {
        if (d.U32() != kDirectorySignature) break;
        d.U16();  // made by
        d.U16();  // needed
        PackageFileSystem::EntryInfo info;
        info.flags = d.U16();
        info.method = d.U16();
        info.dosDateTime = d.U32();
        info.crc = d.U32();
        uint64_t compressed = d.U32();
        uint64_t size = d.U32();
        size_t nameLength = d.U16();
        size_t extraLength = d.U16();
        size_t commentLength = d.U16();
        d.U16();  // disk
        d.U16();  // internal attributes
        d.U32();  // external attributes
        uint64_t offset = d.U32();
        const uint8_t* rawName = d.Take(nameLength);
        const uint8_t* extra = d.Take(extraLength);
        d.Take(commentLength);
        // One check covers the whole record, before its name and extra data are used.
        if (!d.Ok()) break;
        // 64-bit values replace the 32-bit fields that are all ones, in this order.
        Fields x(extra, extraLength);
        while (x.Has(4)) {
            uint16_t id = x.U16();
            uint16_t length = x.U16();
            const uint8_t* field = x.Take(length);
            if (!field || id != 0x0001) continue;
            Fields z(field, length);
            // Only fields that are all ones have a 64-bit value here, so the others must not
            // consume one: when just the offset is all ones, the first eight bytes are the offset.
            if (size == 0xFFFFFFFF) size = z.U64();
            if (compressed == 0xFFFFFFFF) compressed = z.U64();
            if (offset == 0xFFFFFFFF) offset = z.U64();
            break;
        }
        info.compressedSize = compressed;
        // The size is kept signed, so a claim beyond its range is capped instead of turning
        // negative.
        info.size = size > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFll : static_cast<int64_t>(size);
        info.headerOffset = offset + shift;
        info.encrypted = (info.flags & kFlagEncrypted) != 0;

        std::string_view raw(reinterpret_cast<const char*>(rawName), nameLength);
        raw = raw.substr(0, strnlen(raw.data(), raw.size()));
        WString name = (info.flags & kFlagUtf8Name) ? FromUtf8(raw) : WidenString(raw);
        std::replace(name.begin(), name.end(), u'/', u'\\');
        if (!name.empty() && name.back() == u'\\') name.pop_back();
        bool present = true;
        // Each pass searches from the start again, so a marker formed by the previous removal goes
        // too: "_DEL_DELETED_ETED_" becomes "_DELETED_", then empty.
        for (;;) {
            size_t at = static_cast<size_t>(WideFindNoCase(name, u"_DELETED_"));
            if (at >= name.size()) break;
            name.erase(at, 9);
            present = false;
        }
        // A skipped record still counts as read, so it does not make the directory look
        // incomplete.
        if (name.empty()) continue;
        entries->push_back(DirectoryEntry{std::move(name), info, present});
    }
    *complete = read == count;
    // A directory that breaks off early is still a success; the caller learns of it through
    // *complete.
    return true;
}

// The name and extra lengths come from the local header because they may differ from the
// directory's, while the compressed size comes from the directory.
int64_t ReadDataOffset(int fd, uint64_t fileSize, const PackageFileSystem::EntryInfo& info) {
    uint8_t header[kLocalHeaderSize];
    bool ok = info.headerOffset <= fileSize && ReadAt(fd, header, sizeof header, info.headerOffset);
    Fields h(header, sizeof header);
    // ok is tested first, so a header that was not read is never interpreted.
    ok = ok && h.U32() == kLocalHeaderSignature;
    if (!ok) return -1;
    h.U16();  // needed
    h.U16();  // flags
    h.U16();  // method
    h.U32();  // time
    h.U32();  // CRC
    h.U32();  // compressed size
    h.U32();  // size
    uint64_t nameLength = h.U16();
    uint64_t extraLength = h.U16();
    const uint64_t data = info.headerOffset + kLocalHeaderSize + nameLength + extraLength;
    // Subtracting after the first test cannot wrap, whereas adding a huge compressed size to data
    // could.
    if (data > fileSize || info.compressedSize > fileSize - data) return -1;
    return static_cast<int64_t>(data);
}

}  // namespace zr::package
