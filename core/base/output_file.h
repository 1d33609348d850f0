// Files the engine writes.
//
// OutputFile writes a binary file: every value little-endian, strings as an int32 count followed by
// their characters. The path uses '\' and is relative to the working folder (or to a given base
// folder) unless it begins with '\' or '/'; folders on the way that exist are matched ignoring
// case, missing ones are created as written, and an existing file whose name differs only in case
// is the one replaced.
//
// A file that cannot be created is logged once; every write to it does nothing and Failed() is
// true. A write that the system refuses (disk full, size limit) also sets Failed(); Close()
// reports whether everything reached the file.
//
// AtomicOutputFile is for files that hold a user's data (profiles, options, saved missions): it
// writes "<name>.tmp" in the same folder and only Commit() replaces the old file, after the data
// is on disk. A failed write or commit leaves the old file as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/base/strings.h"

namespace zr {

class OutputFile {
public:
    explicit OutputFile(WStringView path);
    // The same with relative paths taken from baseFolder (a path on disk; empty: the working folder).
    OutputFile(WStringView path, const std::string& baseFolder);
    virtual ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Position in bytes; 0 when the file is not open.
    virtual int32_t Tell();
    // Moves to an absolute position (beyond the end, the gap reads as zeros).
    virtual void Seek(int32_t position);
    virtual void WriteByte(uint8_t value);
    virtual void WriteShort(uint16_t value);
    virtual void WriteInt(int32_t value);
    virtual void WriteDword(uint32_t value);
    virtual void WriteFloat(float value);
    // int32 count, then one byte per character (a character above 255 is written as '?').
    // count -1 (or any count beyond the text) means the whole text.
    virtual void WriteString8(WStringView text, int32_t count = -1);
    // int32 count, then count 16-bit characters, low byte first. count as for WriteString8.
    virtual void WriteStringWide(WStringView text, int32_t count = -1);
    virtual void Write(const void* buffer, int32_t count);
    // Finishes the file; true when it was created and every write succeeded. Later writes do nothing.
    virtual bool Close();

    bool IsOpen() const { return file_ != nullptr; }
    // Hands buffered data to the system; false on failure.
    bool Flush();
    // Moves count bytes on from the current position.
    void Skip(int32_t count);
    bool Failed() const { return failed_; }
    // The path as given (trimmed of blanks) and the file on disk it became.
    const WString& GetPath() const { return path_; }
    const std::string& GetDiskPath() const { return diskPath_; }

protected:
    // For AtomicOutputFile: opens diskPath_ + suffix instead of the file itself.
    OutputFile(WStringView path, const std::string& baseFolder, const char* suffix);
    void Open(const std::string& baseFolder, const char* suffix);
    // Closes the C file; false when flushing or closing failed (sets the flag).
    bool CloseHandle(bool sync);

    FILE* file_ = nullptr;
    WString path_;
    std::string diskPath_;  // the file itself
    std::string openPath_;  // what was opened (the file, or the temporary file)
    std::string folder_;    // the folder that holds it
    bool failed_ = false;
};

class AtomicOutputFile : public OutputFile {
public:
    explicit AtomicOutputFile(WStringView path);
    AtomicOutputFile(WStringView path, const std::string& baseFolder);
    // Without a successful Commit the temporary file is removed and the old file stays.
    ~AtomicOutputFile() override;

    // Flushes and syncs the temporary file and renames it over the file. True on success; false
    // (with a log line) when a write failed or the replacement could not be made, in which case
    // the old file is unchanged.
    bool Commit();
    // Close commits.
    bool Close() override { return Commit(); }
    bool Committed() const { return committed_; }

private:
    void Discard();

    bool committed_ = false;
    bool finished_ = false;
};

}  // namespace zr
