#include "core/base/package_file_system.h"

#include <fcntl.h>
#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <memory>
#include <set>
#include <vector>

#include "core/base/crc32.h"
#include "core/base/file_paths.h"
#include "core/base/log.h"
#include "core/base/zip_crypto.h"

namespace zr {

namespace {

constexpr uint32_t kFlagEncrypted = 0x1;
constexpr uint32_t kFlagStrongEncryption = 0x40;
constexpr uint32_t kFlagUtf8Name = 0x800;
constexpr uint16_t kMethodStored = 0;
constexpr uint16_t kMethodDeflated = 8;

constexpr uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr uint32_t kDirectorySignature = 0x02014B50;
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kEnd64Signature = 0x06064B50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064B50;
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kDirectoryRecordSize = 46;
constexpr size_t kEndSize = 22;
constexpr size_t kEnd64Size = 56;
constexpr size_t kEnd64LocatorSize = 20;
constexpr size_t kMaxComment = 0xFFFF;

// Raw data is read in pieces of this size when an entry is not read whole.
constexpr size_t kChunk = 64 * 1024;
// A stored entry read whole is read and checked in pieces of this size.
constexpr size_t kCrcPiece = 128 * 1024;
// A thread keeps its buffer for compressed data up to this size between reads.
constexpr size_t kKeptScratch = 16u << 20;
// A deflated entry read in pieces and sought backwards is inflated whole into memory up to this size.
std::atomic<size_t> g_wholeInflateLimit{PackageFileSystem::kDefaultWholeInflateLimit};
// A deflated entry up to this size (and the limit) read in pieces is inflated whole on the first read.
constexpr size_t kSmallWholeInflate = 256u << 10;
// A large deflated entry read whole is inflated in steps of this size.
constexpr size_t kWholeStep = 256u << 10;
// Raw data handed to the streaming inflater from the mapping in pieces of at most this size (its
// count of input bytes is 32 bits).
constexpr size_t kMapFeed = 1u << 30;

// Little-endian fields of a record in memory, checked against its end.
class Fields {
public:
    Fields(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool Has(size_t count) const { return pos_ <= size_ && count <= size_ - pos_; }
    uint16_t U16() {
        if (!Has(2)) return Fail16();
        uint16_t v = static_cast<uint16_t>(data_[pos_] | (data_[pos_ + 1] << 8));
        pos_ += 2;
        return v;
    }
    uint32_t U32() {
        if (!Has(4)) return Fail32();
        uint32_t v = static_cast<uint32_t>(data_[pos_]) | (static_cast<uint32_t>(data_[pos_ + 1]) << 8) |
                     (static_cast<uint32_t>(data_[pos_ + 2]) << 16) |
                     (static_cast<uint32_t>(data_[pos_ + 3]) << 24);
        pos_ += 4;
        return v;
    }
    uint64_t U64() {
        uint64_t lo = U32();
        uint64_t hi = U32();
        return lo | (hi << 32);
    }
    const uint8_t* Take(size_t count) {
        if (!Has(count)) {
            ok_ = false;
            pos_ = size_;
            return nullptr;
        }
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }
    bool Ok() const { return ok_; }
    size_t Position() const { return pos_; }

private:
    uint16_t Fail16() {
        ok_ = false;
        pos_ = size_;
        return 0;
    }
    uint32_t Fail32() {
        ok_ = false;
        pos_ = size_;
        return 0;
    }
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};

// Reads exactly count bytes at offset; false on an error or an early end of the file.
bool ReadAt(int fd, void* buffer, size_t count, uint64_t offset) {
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        ssize_t n = pread(fd, out, count, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        out += n;
        count -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads from a package's mapping are guarded: when the file has been cut shorter since it was
// mapped, touching a page past its new end raises SIGBUS; the guard turns that into a failed read
// (reported as damage) instead of the end of the program. Other SIGBUS signals go to the handler
// that was there before.
thread_local sigjmp_buf* t_mapGuard = nullptr;
struct sigaction g_previousBusHandler;

void OnBusError(int signal, siginfo_t* info, void* context) {
    if (sigjmp_buf* guard = t_mapGuard) {
        t_mapGuard = nullptr;
        siglongjmp(*guard, 1);
    }
    sigaction(SIGBUS, &g_previousBusHandler, nullptr);
    // A fault repeats with the previous handler when the access runs again; a signal sent by
    // another process is raised again.
    if (info->si_code <= 0) raise(signal);
    static_cast<void>(context);
}

void InstallMapGuard() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_sigaction = OnBusError;
        // SA_NODEFER: a jump out of the handler leaves the signal unblocked for the next fault.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        sigaction(SIGBUS, &action, &g_previousBusHandler);
    });
}

// Copies size bytes of the mapping into out, continuing *crc over them; false when the file no
// longer holds them.
bool CopyFromMap(uint8_t* out, const uint8_t* from, size_t size, uint32_t* crc) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_mapGuard = &guard;
    *crc = CopyCrc32(out, from, size, *crc);
    t_mapGuard = nullptr;
    return true;
}

// Inflates raw bytes of the mapping into out (exactly size bytes); false when damaged or when the
// file no longer holds them.
bool InflateFromMap(libdeflate_decompressor* inflater, const uint8_t* from, size_t raw, uint8_t* out,
                    size_t size) {
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_mapGuard = &guard;
    size_t produced = 0;
    const bool ok = libdeflate_deflate_decompress(inflater, from, raw, out, size, &produced) ==
                        LIBDEFLATE_SUCCESS &&
                    produced == size;
    t_mapGuard = nullptr;
    return ok;
}

// One step of a streaming inflater whose input may lie in the package's mapping; false when the
// data is damaged or the file no longer holds it.
bool InflateStepGuarded(inflate_state* state, bool fromMap) {
    if (!fromMap) return isal_inflate(state) >= 0;
    sigjmp_buf guard;
    if (sigsetjmp(guard, 0) != 0) return false;
    t_mapGuard = &guard;
    const bool ok = isal_inflate(state) >= 0;
    t_mapGuard = nullptr;
    return ok;
}

// The whole-buffer inflater of this thread.
libdeflate_decompressor* ThreadInflater() {
    struct Holder {
        libdeflate_decompressor* d = nullptr;
        ~Holder() {
            if (d) libdeflate_free_decompressor(d);
        }
    };
    thread_local Holder holder;
    if (!holder.d) holder.d = libdeflate_alloc_decompressor();
    return holder.d;
}

constexpr size_t kPage = 4096;

// A thread's buffer for data read from a package, kept between reads (up to a size). Its bytes
// start at the same place in a memory page as the data they receive does in a file page: the
// kernel then copies whole pages without shifting them, which is much faster than copying to an
// address of another alignment (an entry's data lies anywhere in its package).
class Scratch {
public:
    Scratch(size_t size, uint64_t fileOffset) {
        const size_t need = (size + 2 * kPage - 1) / kPage * kPage;
        Kept& kept = ThreadKept();
        if (kept.data && kept.size >= need) {
            data_ = std::move(kept.data);
            size_ = kept.size;
            kept.size = 0;
        } else {
            data_.reset(static_cast<uint8_t*>(std::aligned_alloc(kPage, need)));
            size_ = data_ ? need : 0;
        }
        start_ = data_ ? data_.get() + fileOffset % kPage : nullptr;
    }
    ~Scratch() {
        Kept& kept = ThreadKept();
        if (data_ && size_ <= kKeptScratch && size_ > kept.size) {
            kept.data = std::move(data_);
            kept.size = size_;
        }
    }
    uint8_t* Data() { return start_; }

private:
    struct Free {
        void operator()(uint8_t* p) const { std::free(p); }
    };
    using Bytes = std::unique_ptr<uint8_t[], Free>;
    struct Kept {
        Bytes data;
        size_t size = 0;
    };
    static Kept& ThreadKept() {
        thread_local Kept kept;
        return kept;
    }
    Bytes data_;
    size_t size_ = 0;
    uint8_t* start_ = nullptr;
};

// A name as the index compares it: up to its first NUL, '/' read as '\\', case folded.
WStringView UpToNul(WStringView s) {
    const size_t nul = s.find(u'\0');
    return nul == WStringView::npos ? s : s.substr(0, nul);
}

char16_t IndexUnit(char16_t c) {
    return FoldCase(c == u'/' ? u'\\' : c);
}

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

}  // namespace

struct PackageFileSystem::File {
    int fd = -1;
    uint64_t size = 0;
    // The whole file mapped for reading (null when it could not be): unprotected entries are
    // copied or inflated from it without a system call per read.
    const uint8_t* map = nullptr;
    WString name;  // for log lines
    std::string password;
    ~File() {
        if (map) munmap(const_cast<uint8_t*>(map), static_cast<size_t>(size));
        if (fd >= 0) close(fd);
    }
};

namespace {

using EntryInfo = PackageFileSystem::EntryInfo;

// One entry of a package. Every byte delivered goes into a running CRC, checked against the
// directory's when the end is reached; a mismatch, an early end or undecodable data marks the
// stream damaged (logged once).
class PackageEntryStream : public Stream {
public:
    // dataOffset: where the entry's data starts in the file (for a protected entry, its 12-byte
    // header). The stream is ready when GetSize() >= 0.
    PackageEntryStream(WStringView name, std::shared_ptr<const PackageFileSystem::File> file,
                       const EntryInfo& info, uint64_t dataOffset, bool quiet, bool* wrongPassword)
        : Stream(name, -1), file_(std::move(file)), info_(info), dataOffset_(dataOffset), quiet_(quiet) {
        if (Begin(wrongPassword)) size_ = static_cast<int32_t>(info_.size);
    }

    ~PackageEntryStream() override { EndInflate(); }

    // Whether the whole entry was read and its CRC matched.
    bool CrcConfirmed() const { return crcChecked_ && crcOk_; }

    int32_t Tell() override { return size_ < 0 ? 0 : position_; }

    int32_t Seek(int32_t offset, int32_t origin) override {
        if (size_ < 0) return 0;
        int64_t base = origin == kFromStart     ? 0
                       : origin == kFromCurrent ? position_
                       : origin == kFromEnd     ? size_
                                                : -1;
        if (base < 0) return -1;
        int64_t target = base + offset;
        if (target < 0 || target > size_) return -1;
        // The data only decodes forwards: start again and read up to the target. Every byte
        // passed over goes into the CRC as if it had been read.
        if (target < position_) {
            rewound_ = true;
            Restart();
        }
        if (target == position_) return 0;
        Scratch scratch(kChunk, 0);
        if (!scratch.Data()) return -1;
        while (position_ < target) {
            int32_t want = static_cast<int32_t>(std::min<int64_t>(kChunk, target - position_));
            if (Read(scratch.Data(), want) != want) return -1;
        }
        return 0;
    }

    int32_t Read(void* buffer, int32_t count) override {
        if (count <= 0) return 0;
        if (size_ < 0 || damaged_) {
            std::memset(buffer, 0, static_cast<size_t>(count));
            if (damaged_) failed_ = true;
            return 0;
        }
        int32_t left = size_ - position_;
        if (count > left) count = left;
        if (count == 0) return 0;
        auto* out = static_cast<uint8_t*>(buffer);
        if (position_ == 0 && count == size_ && rawRead_ == 0 && !inflating_) return ReadWhole(out);
        int32_t n = ReadPart(out, count);
        if (n < 0) {
            ReportDamage();
            return 0;
        }
        position_ += n;
        if (n < count) {
            ReportDamage();  // the data ends before the size the directory gives
        } else if (position_ == size_) {
            CheckCrc();
        }
        return n;
    }

private:
    bool Begin(bool* wrongPassword) {
        if (info_.size > 0x7FFFFFFF) {
            Note("FileSystem: ^1%s^7 in package %s is too large to read (2 GB or more)");
            return false;
        }
        if ((info_.flags & kFlagStrongEncryption) ||
            (info_.method != kMethodStored && info_.method != kMethodDeflated)) {
            Note(info_.encrypted
                     ? "FileSystem: ^1%s^7 in package %s uses an unsupported encryption or compression"
                     : "FileSystem: ^1%s^7 in package %s cannot be opened (damaged or unsupported)");
            return false;
        }
        if (info_.method == kMethodStored &&
            info_.compressedSize !=
                static_cast<uint64_t>(info_.size) + (info_.encrypted ? ZipDecrypter::kHeaderSize : 0)) {
            Note("FileSystem: ^1%s^7 in package %s is damaged");
            return false;
        }
        // Deflate packs at most 258 bytes into two bits: a larger claim is damage, and would have the
        // caller allocate for bytes that are not there.
        if (info_.method == kMethodDeflated &&
            static_cast<uint64_t>(info_.size) > (info_.compressedSize + 1) * 1032) {
            Note("FileSystem: ^1%s^7 in package %s is damaged");
            return false;
        }
        rawSize_ = info_.compressedSize;
        if (info_.encrypted) {
            if (file_->password.empty()) {
                Note("FileSystem: ^1%s^7 in package %s is protected and no package password is set");
                if (wrongPassword) *wrongPassword = true;
                return false;
            }
            if (info_.compressedSize < ZipDecrypter::kHeaderSize) {
                Note("FileSystem: ^1%s^7 in package %s is damaged");
                return false;
            }
            uint8_t header[ZipDecrypter::kHeaderSize];
            if (!ReadAt(file_->fd, header, sizeof header, dataOffset_)) {
                Note("FileSystem: ^1%s^7 in package %s is damaged");
                return false;
            }
            ZipDecrypter keys(file_->password);
            if (!keys.CheckHeader(header,
                                  ZipDecrypter::CheckByte(info_.flags, info_.crc, info_.dosDateTime))) {
                Note("FileSystem: ^1%s^7 in package %s refused: wrong package password");
                if (wrongPassword) *wrongPassword = true;
                return false;
            }
            startKeys_ = std::make_unique<ZipDecrypter>(keys);
            keys_ = std::make_unique<ZipDecrypter>(keys);
            dataOffset_ += ZipDecrypter::kHeaderSize;
            rawSize_ -= ZipDecrypter::kHeaderSize;
        }
        return true;
    }

    // The entry in one call, straight into the caller's buffer.
    int32_t ReadWhole(uint8_t* out) {
        const size_t size = static_cast<size_t>(size_);
        uint32_t crc = 0;
        bool ok = true;
        if (info_.method == kMethodStored && file_->map && !keys_) {
            // Copied from the mapping and checked in one pass.
            ok = CopyFromMap(out, file_->map + dataOffset_, size, &crc);
        } else if (info_.method == kMethodStored) {
            // Straight into the caller's buffer, in pieces, each decrypted and checked while it is
            // still in the processor's cache.
            for (size_t at = 0; ok && at < size; at += kCrcPiece) {
                const size_t n = std::min(kCrcPiece, size - at);
                ok = ReadAt(file_->fd, out + at, n, dataOffset_ + at);
                if (!ok) break;
                if (keys_) keys_->Decrypt(out + at, n);
                crc = Crc32(crc, out + at, n);
            }
        } else if (size > kSmallWholeInflate) {
            // Inflated in steps straight into the caller's buffer, each step taken into the CRC
            // while it is still in the processor's cache (one pass over the bytes, not two).
            for (size_t at = 0; ok && at < size; at += kWholeStep) {
                const int32_t n = static_cast<int32_t>(std::min(kWholeStep, size - at));
                ok = InflateStep(out + at, n) == n;
                if (ok) crc = Crc32(crc, out + at, static_cast<size_t>(n));
            }
            ok = ok && InflateEnds();
            EndInflate();
        } else {
            ok = InflateInto(out);
            if (ok) crc = Crc32(0, out, size);
        }
        rawRead_ = rawSize_;
        if (!ok) {
            std::memset(out, 0, size);
            ReportDamage();
            return 0;
        }
        crc_ = crc;
        position_ = size_;
        CheckCrc();
        return size_;
    }

    // Up to count bytes from the position, taken into the running CRC; -1 when the data is
    // damaged or cannot be read.
    int32_t ReadPart(uint8_t* out, int32_t count) {
        if (info_.method == kMethodStored) {
            const int32_t n =
                static_cast<int32_t>(std::min<uint64_t>(static_cast<uint64_t>(count), rawSize_ - rawRead_));
            if (file_->map && !keys_) {
                if (!CopyFromMap(out, file_->map + dataOffset_ + rawRead_, static_cast<size_t>(n), &crc_))
                    return -1;
            } else {
                if (!ReadAt(file_->fd, out, static_cast<size_t>(n), dataOffset_ + rawRead_)) return -1;
                if (keys_) keys_->Decrypt(out, static_cast<size_t>(n));
                crc_ = Crc32(crc_, out, static_cast<size_t>(n));
            }
            rawRead_ += static_cast<uint64_t>(n);
            return n;
        }
        if (FromWholeCopy()) {
            // Inflated whole into memory once, then handed out from there; later seeks backwards
            // keep the inflated bytes.
            if (!inflated_ && !InflateWhole()) return -1;
            const int32_t n = std::min(count, size_ - position_);
            crc_ = CopyCrc32(out, inflated_.get() + position_, static_cast<size_t>(n), crc_);
            return n;
        }
        const int32_t n = InflateStep(out, count);
        if (n > 0) crc_ = Crc32(crc_, out, static_cast<size_t>(n));
        if (n == count && position_ + n == size_ && !InflateEnds()) return -1;
        return n;
    }

    // After the entry's last byte: whether its deflated data ends there, intact (as the
    // whole-buffer inflater requires of it).
    bool InflateEnds() {
        uint8_t extra;
        return streamEnd_ || (InflateStep(&extra, 1) == 0 && streamEnd_);
    }

    // Whether a deflated entry's pieces come from a copy of it inflated whole: a small entry from
    // the first read on (its copy costs little memory); a larger one within the limit once the
    // stream has gone backwards (going forwards, inflating straight into the caller's buffer is
    // faster and needs no copy; going back again and again would inflate it again each time).
    bool FromWholeCopy() const {
        const size_t size = static_cast<size_t>(size_);
        return size <= wholeInflateLimit_ && (size <= kSmallWholeInflate || rewound_);
    }

    // Inflates the next count bytes (or up to the end) into out; -1 when the data is damaged.
    int32_t InflateStep(uint8_t* out, int32_t count) {
        if (!inflating_ && !BeginInflate()) return -1;
        inflate_state* state = inflate_.get();
        const bool fromMap = file_->map && !keys_;
        state->next_out = out;
        state->avail_out = static_cast<uint32_t>(count);
        while (state->avail_out > 0 && !streamEnd_) {
            if (state->avail_in == 0 && rawRead_ < rawSize_) {
                if (fromMap) {
                    // Straight from the mapping, no copy.
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(kMapFeed, rawSize_ - rawRead_));
                    state->next_in = const_cast<uint8_t*>(file_->map + dataOffset_ + rawRead_);
                    state->avail_in = static_cast<uint32_t>(n);
                    rawRead_ += n;
                } else {
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, rawSize_ - rawRead_));
                    if (!ReadAt(file_->fd, input_.get(), n, dataOffset_ + rawRead_)) return -1;
                    if (keys_) keys_->Decrypt(input_.get(), n);
                    rawRead_ += n;
                    state->next_in = input_.get();
                    state->avail_in = static_cast<uint32_t>(n);
                }
            }
            const uint32_t inBefore = state->avail_in;
            const uint32_t outBefore = state->avail_out;
            if (!InflateStepGuarded(state, fromMap)) return -1;
            if (state->block_state == ISAL_BLOCK_FINISH) {
                streamEnd_ = true;
            } else if (state->avail_in == inBefore && state->avail_out == outBefore) {
                // No progress: the data ends before the stream does (or goes nowhere).
                if (state->avail_in > 0 || rawRead_ >= rawSize_) break;
            }
        }
        return count - static_cast<int32_t>(state->avail_out);
    }

    // The whole deflated entry, read from its start, into out (size_ bytes); false when damaged.
    bool InflateInto(uint8_t* out) {
        const size_t size = static_cast<size_t>(size_);
        const size_t raw = static_cast<size_t>(rawSize_);
        if (file_->map && !keys_) {
            libdeflate_decompressor* inflater = ThreadInflater();
            return inflater && InflateFromMap(inflater, file_->map + dataOffset_, raw, out, size);
        }
        Scratch in(raw, dataOffset_);
        size_t produced = 0;
        bool ok = in.Data() && ReadAt(file_->fd, in.Data(), raw, dataOffset_);
        if (ok && keys_) keys_->Decrypt(in.Data(), raw);
        libdeflate_decompressor* inflater = ok ? ThreadInflater() : nullptr;
        return inflater &&
               libdeflate_deflate_decompress(inflater, in.Data(), raw, out, size, &produced) ==
                   LIBDEFLATE_SUCCESS &&
               produced == size;
    }

    bool InflateWhole() {
        std::unique_ptr<uint8_t[]> inflated(new (std::nothrow) uint8_t[size_ > 0 ? size_ : 1]);
        const bool ok = inflated && InflateInto(inflated.get());
        rawRead_ = rawSize_;
        if (ok) inflated_ = std::move(inflated);
        return ok;
    }

    bool BeginInflate() {
        inflate_.reset(new (std::nothrow) inflate_state);
        if (!inflate_) return false;
        isal_inflate_init(inflate_.get());
        inflate_->crc_flag = ISAL_DEFLATE;  // raw data; the entry's CRC is taken over what is read
        if (!input_ && (!file_->map || keys_)) {
            input_.reset(new (std::nothrow) uint8_t[kChunk]);
            if (!input_) return false;
        }
        inflating_ = true;
        streamEnd_ = false;
        return true;
    }

    void EndInflate() {
        inflating_ = false;
        inflate_.reset();
    }

    // Back to the start of the data (a seek backwards).
    void Restart() {
        EndInflate();
        if (startKeys_) *keys_ = *startKeys_;
        rawRead_ = 0;
        position_ = 0;
        crc_ = 0;
    }

    void CheckCrc() {
        if (crcChecked_) return;
        crcChecked_ = true;
        crcOk_ = crc_ == info_.crc;
        if (!crcOk_) ReportDamage();
    }

    void ReportDamage() {
        damaged_ = true;
        failed_ = true;
        if (reported_) return;
        reported_ = true;
        Note("FileSystem: ^1%s^7 in package %s is damaged (its data does not read back intact)");
    }

    void Note(const char* format) {
        if (!quiet_) LogMessage(format, name_, file_->name);
    }

    std::shared_ptr<const PackageFileSystem::File> file_;
    EntryInfo info_;
    uint64_t dataOffset_;   // the first byte of the (encrypted) data, after any encryption header
    uint64_t rawSize_ = 0;  // bytes of stored or deflated data from dataOffset_
    uint64_t rawRead_ = 0;  // of those, read so far
    bool quiet_;
    int32_t position_ = 0;
    uint32_t crc_ = 0;
    bool crcChecked_ = false;
    bool crcOk_ = false;
    bool damaged_ = false;
    bool reported_ = false;

    // Protected entries: the keys after the encryption header, and as they stand now.
    std::unique_ptr<ZipDecrypter> startKeys_;
    std::unique_ptr<ZipDecrypter> keys_;

    // Deflated entries not read whole: inflated in steps (from the mapping, or through input_ when
    // decrypted or not mapped), or whole into inflated_ (see FromWholeCopy).
    size_t wholeInflateLimit_ = g_wholeInflateLimit.load(std::memory_order_relaxed);
    bool rewound_ = false;  // the stream has gone backwards
    std::unique_ptr<uint8_t[]> inflated_;
    std::unique_ptr<inflate_state> inflate_;
    bool inflating_ = false;
    bool streamEnd_ = false;
    std::unique_ptr<uint8_t[]> input_;
};

}  // namespace

void PackageFileSystem::SetWholeInflateLimit(size_t bytes) {
    g_wholeInflateLimit.store(bytes, std::memory_order_relaxed);
}

PackageFileSystem::PackageFileSystem(const std::string& diskPath, std::string password,
                                     WStringView displayName)
    : diskPath_(diskPath),
      password_(std::move(password)),
      name_(displayName.empty() ? FromUtf8(diskPath) : WString(displayName)) {
    if (!ReadDirectory()) {
        index_.clear();
        slots_.clear();
        file_.reset();
        LogMessage("FileSystem: cannot open package ^1%s^7 (missing, not a zip file, or damaged)", name_);
        return;
    }
    open_ = true;
}

bool PackageFileSystem::ReadDirectory() {
    auto file = std::make_shared<File>();
    file->name = name_;
    file->password = password_;
    file->fd = open(diskPath_.c_str(), O_RDONLY | O_CLOEXEC);
    if (file->fd < 0) return false;
    struct stat st;
    if (fstat(file->fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kEndSize))
        return false;
    file->size = static_cast<uint64_t>(st.st_size);
    if (st.st_size <= static_cast<off_t>(SIZE_MAX / 2)) {
        void* map = mmap(nullptr, static_cast<size_t>(file->size), PROT_READ, MAP_SHARED, file->fd, 0);
        if (map != MAP_FAILED) {
            InstallMapGuard();
            file->map = static_cast<const uint8_t*>(map);
        }
    }

    // The end record: the last "PK\5\6" in the file's tail that leaves room for its fields.
    const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(file->size, kEndSize + kMaxComment));
    const uint64_t tailStart = file->size - tailSize;
    std::vector<uint8_t> tail(tailSize);
    if (!ReadAt(file->fd, tail.data(), tailSize, tailStart)) return false;
    size_t end = tailSize;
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
        if (!ReadAt(file->fd, locator, sizeof locator, endOffset - kEnd64LocatorSize)) return false;
        Fields l(locator, sizeof locator);
        if (l.U32() != kEnd64LocatorSignature) return false;
        l.U32();
        uint64_t end64 = l.U64();
        uint8_t record[kEnd64Size];
        if (end64 > file->size - kEnd64Size || !ReadAt(file->fd, record, sizeof record, end64)) return false;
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
        endOffset = end64;
    }
    // Bytes before the first entry (a package with something in front of it) shift every offset.
    if (directorySize > endOffset || directoryOffset > endOffset - directorySize) return false;
    const uint64_t shift = endOffset - directorySize - directoryOffset;
    if (count > directorySize / kDirectoryRecordSize) return false;
    std::vector<uint8_t> directory(static_cast<size_t>(directorySize));
    if (directorySize > 0 && !ReadAt(file->fd, directory.data(), directory.size(), directoryOffset + shift))
        return false;

    Fields d(directory.data(), directory.size());
    uint64_t read = 0;
    for (; read < count; ++read) {
        if (d.U32() != kDirectorySignature) break;
        d.U16();  // made by
        d.U16();  // needed
        EntryInfo info;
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
        if (!d.Ok()) break;
        // 64-bit values replace the 32-bit fields that are all ones, in this order.
        Fields x(extra, extraLength);
        while (x.Has(4)) {
            uint16_t id = x.U16();
            uint16_t length = x.U16();
            const uint8_t* field = x.Take(length);
            if (!field || id != 0x0001) continue;
            Fields z(field, length);
            if (size == 0xFFFFFFFF) size = z.U64();
            if (compressed == 0xFFFFFFFF) compressed = z.U64();
            if (offset == 0xFFFFFFFF) offset = z.U64();
            break;
        }
        info.compressedSize = compressed;
        info.size = size > 0x7FFFFFFFFFFFFFFFull ? 0x7FFFFFFFFFFFFFFFll : static_cast<int64_t>(size);
        info.headerOffset = offset + shift;
        info.encrypted = (info.flags & kFlagEncrypted) != 0;

        std::string_view raw(reinterpret_cast<const char*>(rawName), nameLength);
        raw = raw.substr(0, strnlen(raw.data(), raw.size()));
        WString name = (info.flags & kFlagUtf8Name) ? FromUtf8(raw) : WidenString(raw);
        std::replace(name.begin(), name.end(), u'/', u'\\');
        if (!name.empty() && name.back() == u'\\') name.pop_back();
        bool present = true;
        for (;;) {
            size_t at = static_cast<size_t>(WideFindNoCase(name, u"_DELETED_"));
            if (at >= name.size()) break;
            name.erase(at, 9);
            present = false;
        }
        if (name.empty()) continue;
        auto inserted = index_.try_emplace(std::move(name));  // an earlier equal name stays
        if (!inserted.second) continue;
        inserted.first->second.info = info;
        inserted.first->second.present = present;
    }
    if (read != count)
        LogMessage("FileSystem: the directory of package ^1%s^7 is damaged; %d entries were read", name_,
                   static_cast<int32_t>(index_.size()));
    file_ = std::move(file);
    BuildHashIndex();
    return true;
}

void PackageFileSystem::BuildHashIndex() {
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
    if (slots_.empty()) return nullptr;
    // The index's names are unique ignoring case (the first of equal names was kept), so the hash
    // finds what the ordered index would.
    const uint64_t h = HashName(name);
    const size_t mask = slots_.size() - 1;
    for (size_t at = static_cast<size_t>(h) & mask; slots_[at].item; at = (at + 1) & mask)
        if (slots_[at].hash == h && SameName(slots_[at].item->first, name)) return &slots_[at].item->second;
    return nullptr;
}

bool PackageFileSystem::FileExists(WStringView name) {
    return Lookup(name) != nullptr;
}

int64_t PackageFileSystem::DataOffset(const WString& name, const Entry& entry, bool quiet) const {
    int64_t known = entry.dataOffset.load(std::memory_order_relaxed);
    if (known >= 0) return known;
    uint8_t header[kLocalHeaderSize];
    const EntryInfo& info = entry.info;
    bool ok = info.headerOffset <= file_->size && ReadAt(file_->fd, header, sizeof header, info.headerOffset);
    Fields h(header, sizeof header);
    ok = ok && h.U32() == kLocalHeaderSignature;
    uint64_t data = 0;
    if (ok) {
        h.U16();  // needed
        h.U16();  // flags
        h.U16();  // method
        h.U32();  // time
        h.U32();  // CRC
        h.U32();  // compressed size
        h.U32();  // size
        uint64_t nameLength = h.U16();
        uint64_t extraLength = h.U16();
        data = info.headerOffset + kLocalHeaderSize + nameLength + extraLength;
        ok = data <= file_->size && info.compressedSize <= file_->size - data;
    }
    if (!ok) {
        if (!quiet)
            LogMessage("FileSystem: ^1%s^7 in package %s cannot be opened (damaged or unsupported)", name,
                       name_);
        return -1;
    }
    entry.dataOffset.store(static_cast<int64_t>(data), std::memory_order_relaxed);
    return static_cast<int64_t>(data);
}

Stream* PackageFileSystem::OpenEntry(const WString& name, const Entry& entry, bool quiet,
                                     bool* wrongPassword) const {
    int64_t data = DataOffset(name, entry, quiet);
    if (data < 0) return nullptr;
    auto stream = std::make_unique<PackageEntryStream>(name, file_, entry.info, static_cast<uint64_t>(data),
                                                       quiet, wrongPassword);
    if (stream->GetSize() < 0) return nullptr;
    return stream.release();
}

bool PackageFileSystem::PasswordConfirmed() {
    std::call_once(passwordOnce_, [this] {
        // The smallest protected entry of four bytes or more (a CRC over fewer bytes proves little),
        // else the largest protected one.
        const std::pair<const WString, Entry>* chosen = nullptr;
        for (const auto& item : index_) {
            const Entry& e = item.second;
            if (!e.info.encrypted) continue;
            if (!chosen) {
                chosen = &item;
                continue;
            }
            int64_t c = chosen->second.info.size;
            bool better = c < 4 ? e.info.size > c : (e.info.size >= 4 && e.info.size < c);
            if (better) chosen = &item;
        }
        if (!chosen) {
            passwordOk_ = true;
            return;
        }
        std::unique_ptr<Stream> stream(OpenEntry(chosen->first, chosen->second, true, nullptr));
        if (stream) {
            // Read through in blocks: the size is the directory's claim, and a damaged package can
            // claim far more than its file holds.
            std::vector<uint8_t> buffer(64 * 1024);
            while (stream->Read(buffer.data(), static_cast<int32_t>(buffer.size())) > 0) {
            }
            passwordOk_ = static_cast<PackageEntryStream*>(stream.get())->CrcConfirmed();
        }
        if (!passwordOk_)
            LogMessage("FileSystem: the package password does not open ^1%s^7 in package %s", chosen->first,
                       name_);
    });
    return passwordOk_;
}

Stream* PackageFileSystem::Open(WStringView name) {
    const Entry* entry = Lookup(name);
    if (!entry) return nullptr;
    if (entry->info.encrypted) {
        if (password_.empty()) {
            LogMessage("FileSystem: ^1%s^7 in package %s is protected and no package password is set", name,
                       name_);
            return nullptr;
        }
        if (!PasswordConfirmed()) {
            LogMessage("FileSystem: ^1%s^7 in package %s refused: wrong package password", name, name_);
            return nullptr;
        }
    }
    return OpenEntry(WString(name), *entry, false, nullptr);
}

void PackageFileSystem::Find(std::vector<WString>& list, WStringView pattern, bool keepFolders, bool sort) {
    WString pf, pb, pe;
    SplitPackageName(NormalizeName(pattern), &pf, &pb, &pe);
    // Names that file systems mounted earlier listed already (compared up to their NUL).
    std::set<WString, LessNoCase> earlier(list.begin(), list.end());
    WString nf, nb, ne;
    for (const auto& item : index_) {
        SplitPackageName(item.first, &nf, &nb, &ne);
        if (!WideEqualsNoCase(pf, nf) || !WildcardMatchSimple(pb, nb) || !WildcardMatchSimple(pe, ne))
            continue;
        WString result = keepFolders ? item.first : item.first.substr(nf.size());
        if (earlier.count(result)) continue;
        earlier.insert(result);
        result += u'\0';
        result += item.second.present ? u'1' : u'0';
        list.push_back(std::move(result));
    }
    // The folders directly under the pattern's folder that hold entries.
    for (const auto& item : index_) {
        if (!item.second.present || item.first.size() <= pf.size() || !WideStartsWithNoCase(item.first, pf))
            continue;
        const size_t slash = item.first.find(u'\\', pf.size());
        if (slash == WString::npos || slash == pf.size()) continue;
        const WString folder = item.first.substr(0, slash);
        SplitPackageName(folder, &nf, &nb, &ne);
        if (!WildcardMatchSimple(pb, nb) || !WildcardMatchSimple(pe, ne)) continue;
        WString result = keepFolders ? folder : folder.substr(pf.size());
        if (earlier.count(result)) continue;
        earlier.insert(result);
        result += u'\0';
        result += u'1';
        list.push_back(std::move(result));
    }
}

bool PackageFileSystem::FolderExists(WStringView name) {
    WString prefix = NormalizeName(name);
    while (!prefix.empty() && prefix.back() == u'\\')
        prefix.pop_back();
    if (prefix.empty()) return false;
    prefix += u'\\';
    // The index is ordered ignoring case: the names under the folder follow its prefix.
    for (auto it = index_.lower_bound(prefix); it != index_.end() && WideStartsWithNoCase(it->first, prefix); ++it)
        if (it->second.present) return true;
    return false;
}

}  // namespace zr
