/*
 * Writes binary files in little-endian order through stdio, either straight to the target or
 * through a temporary file that replaces it on success. Errors set failed_, which is never
 * cleared, so a caller can write everything and ask once at the end. A plain file ends with Close.
 * An atomic one must end with Commit while its handle is still open; destroyed without that, it
 * removes the temporary file and leaves the target as it was.
 */
#include "core/base/output_file.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "core/base/file_paths.h"
#include "core/base/log.h"

namespace zr {

namespace {

// Shifts instead of copying memory, so the bytes are the same on any host: 0x01020304 is stored as
// 04 03 02 01.
void StoreLittle32(uint8_t* b, uint32_t v) {
    b[0] = static_cast<uint8_t>(v);
    b[1] = static_cast<uint8_t>(v >> 8);
    b[2] = static_cast<uint8_t>(v >> 16);
    b[3] = static_cast<uint8_t>(v >> 24);
}

// A negative count means the whole text, and one past the end is cut: for 5 characters, -1 and 9
// both give 5, while 3 stays 3.
int32_t ClampCount(WStringView text, int32_t count) {
    int32_t length = text.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(text.size());
    return count < 0 || count > length ? length : count;
}

// Makes a folder's new entries durable (after a rename into it).
void SyncFolder(const std::string& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // Failure is ignored here: the rename has already happened and cannot be taken back.
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

}  // namespace

OutputFile::OutputFile(WStringView path) : OutputFile(path, std::string(), "") {}

OutputFile::OutputFile(WStringView path, const std::string& baseFolder) : OutputFile(path, baseFolder, "") {}

OutputFile::OutputFile(WStringView path, const std::string& baseFolder, const char* suffix)
    : path_(WideTrim(path)) {
    Open(baseFolder, suffix);
}

void OutputFile::Open(const std::string& baseFolder, const char* suffix) {
    if (!ResolvePathForWriting(baseFolder, path_, true, &diskPath_, &folder_)) {
        LogWarning("OutputFile: cannot create ^1%s^7 (bad path or folder)", path_);
        failed_ = true;
        return;
    }
    // With an empty suffix this is the target itself, so opening it with "wb" empties an existing
    // file at once.
    openPath_ = diskPath_ + suffix;
    file_ = std::fopen(openPath_.c_str(), "wb");
    if (!file_) {
        LogWarning("OutputFile: cannot create ^1%s^7 (%s)", path_, std::strerror(errno));
        failed_ = true;
        return;
    }
    // The open may have added a name to the folder, so a listing read earlier no longer holds.
    InvalidateFolderListing(folder_);
}

OutputFile::~OutputFile() {
    CloseHandle(false);
}

bool OutputFile::CloseHandle(bool sync) {
    // Already closed or never opened: the earlier outcome is returned again.
    if (!file_) return !failed_;
    if (std::fflush(file_) != 0) failed_ = true;
    // Comes after fflush, because fsync only covers data that has left the stdio buffer.
    if (sync && !failed_ && fsync(fileno(file_)) != 0) failed_ = true;
    // Runs even after a failure, so the handle is released in every case.
    if (std::fclose(file_) != 0) failed_ = true;
    file_ = nullptr;
    return !failed_;
}

bool OutputFile::Close() {
    bool ok = CloseHandle(false);
    if (!ok && !diskPath_.empty()) LogWarning("OutputFile: writing ^1%s^7 failed", path_);
    return ok;
}

int32_t OutputFile::Tell() {
    if (!file_) return 0;
    long p = std::ftell(file_);
    // 0 also stands for an error or a position too large for int32_t, so it does not prove the
    // file is at its start.
    return p < 0 || p > 0x7FFFFFFF ? 0 : static_cast<int32_t>(p);
}

void OutputFile::Seek(int32_t position) {
    if (!file_) return;
    if (position < 0 || std::fseek(file_, position, SEEK_SET) != 0) failed_ = true;
}

void OutputFile::Skip(int32_t count) {
    if (!file_) return;
    if (std::fseek(file_, count, SEEK_CUR) != 0) failed_ = true;
}

bool OutputFile::Flush() {
    if (!file_) return false;
    if (std::fflush(file_) != 0) failed_ = true;
    return !failed_;
}

void OutputFile::Write(const void* buffer, int32_t count) {
    // A count of zero or less is skipped without counting as a failure.
    if (!file_ || count <= 0) return;
    if (std::fwrite(buffer, 1, static_cast<size_t>(count), file_) != static_cast<size_t>(count))
        failed_ = true;
}

void OutputFile::WriteByte(uint8_t value) {
    Write(&value, 1);
}

void OutputFile::WriteShort(uint16_t value) {
    uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    Write(b, 2);
}

void OutputFile::WriteDword(uint32_t value) {
    uint8_t b[4];
    StoreLittle32(b, value);
    Write(b, 4);
}

void OutputFile::WriteInt(int32_t value) {
    WriteDword(static_cast<uint32_t>(value));
}

void OutputFile::WriteFloat(float value) {
    uint32_t u;
    // Copies the bit pattern, so 1.0f (0x3F800000) is written as 00 00 80 3F.
    std::memcpy(&u, &value, 4);
    WriteDword(u);
}

// Writes a 32-bit count and then one byte per UTF-16 unit. Units from 256 up become '?', so a
// surrogate pair gives two of them.
void OutputFile::WriteString8(WStringView text, int32_t count) {
    count = ClampCount(text, count);
    std::vector<uint8_t> b(4 + static_cast<size_t>(count));
    StoreLittle32(b.data(), static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i)
        b[4 + i] = text[i] < 256 ? static_cast<uint8_t>(text[i]) : '?';
    Write(b.data(), static_cast<int32_t>(b.size()));
}

// The count is in UTF-16 units, not bytes: "A" is written as 01 00 00 00 41 00.
void OutputFile::WriteStringWide(WStringView text, int32_t count) {
    count = ClampCount(text, count);
    std::vector<uint8_t> b(4 + 2 * static_cast<size_t>(count));
    StoreLittle32(b.data(), static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        b[4 + 2 * i] = static_cast<uint8_t>(text[i]);
        b[5 + 2 * i] = static_cast<uint8_t>(text[i] >> 8);
    }
    Write(b.data(), static_cast<int32_t>(b.size()));
}

// ---- AtomicOutputFile ------------------------------------------------------------------------

AtomicOutputFile::AtomicOutputFile(WStringView path) : OutputFile(path, std::string(), ".tmp") {}

// The temporary file lies beside the target, since a rename can only replace a file within one
// file system.
AtomicOutputFile::AtomicOutputFile(WStringView path, const std::string& baseFolder)
    : OutputFile(path, baseFolder, ".tmp") {}

AtomicOutputFile::~AtomicOutputFile() {
    if (!finished_) Discard();
}

void AtomicOutputFile::Discard() {
    finished_ = true;
    if (file_) {
        std::fclose(file_);
        file_ = nullptr;
    }
    // After a failed Commit the handle may be closed already, and only the removal is left to do.
    if (!openPath_.empty() && !committed_) {
        std::remove(openPath_.c_str());
        InvalidateFolderListing(folder_);
    }
}

// Data is synced first, then the file is renamed, then the folder is synced. Renaming before the
// sync could leave the target's name on incomplete data after a power loss. Further calls return
// the first result.
bool AtomicOutputFile::Commit() {
    if (finished_) return committed_;
    if (!file_) {
        finished_ = true;
        return false;  // creating the file failed and was logged
    }
    if (failed_ || !CloseHandle(true)) {
        LogWarning("OutputFile: writing ^1%s^7 failed; the old file is kept", path_);
        Discard();
        return false;
    }
    // POSIX rename replaces the target in one step, so other readers find either the old file or
    // the new one.
    if (std::rename(openPath_.c_str(), diskPath_.c_str()) != 0) {
        LogWarning("OutputFile: cannot replace ^1%s^7 (%s); the old file is kept", path_,
                   std::strerror(errno));
        failed_ = true;
        Discard();
        return false;
    }
    committed_ = true;
    finished_ = true;
    InvalidateFolderListing(folder_);
    SyncFolder(folder_);
    return true;
}

}  // namespace zr
