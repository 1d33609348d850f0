// One entry of a package as a stream, over the open package file it shares with the file system
// and the entry's other streams (it may outlive the file system, and streams may be read on
// several threads at once).
//
// Every byte delivered goes into a running CRC, checked against the directory's when the end is
// reached; a mismatch, an early end or undecodable data marks the stream damaged (logged once,
// unless quiet): its reads then give zeros and fail. A read of the whole entry in one call
// decodes it in one pass straight into the caller's buffer; reads in pieces copy a stored entry
// and inflate a deflated one as they go, or from a copy inflated whole (a small entry, or one
// within PackageFileSystem's whole-inflate limit once the stream seeks backwards). Unprotected
// entries are read from the file's mapping (package_map_guard.h), protected ones with positioned
// reads, decrypted (zip_crypto.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/base/package_file_system.h"

namespace zr {

// The open package file, shared by the file system and its streams; closed and unmapped with the
// last of them.
struct PackageFileSystem::File {
    int fd = -1;
    uint64_t size = 0;
    // The whole file mapped for reading (null when it could not be): unprotected entries are
    // copied or inflated from it without a system call per read.
    const uint8_t* map = nullptr;
    WString name;  // for log lines
    std::string password;
    ~File();
};

namespace package {

// A stream over the entry whose data starts at dataOffset (for a protected entry, its 12-byte
// encryption header); null when the entry cannot be read (too large, an unsupported method or
// encryption, sizes that cannot be, no or a wrong password: logged unless quiet; *wrongPassword
// set when a password was missing or wrong).
std::unique_ptr<Stream> OpenEntryStream(WStringView name, std::shared_ptr<const PackageFileSystem::File> file,
                                        const PackageFileSystem::EntryInfo& info, uint64_t dataOffset, bool quiet,
                                        bool* wrongPassword);

// Whether a stream of OpenEntryStream has read its whole entry and found the CRC matching.
bool EntryStreamCrcConfirmed(const Stream& stream);

}  // namespace package

}  // namespace zr
