#include "core/base/package_entry_stream.h"

#include <isa-l/igzip_lib.h>
#include <libdeflate.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

#include "core/base/crc32.h"
#include "core/base/log.h"
#include "core/base/package_inflate.h"
#include "core/base/package_map_guard.h"
#include "core/base/package_records.h"
#include "core/base/stream_seek.h"
#include "core/base/zip_crypto.h"

namespace zr {

PackageFileSystem::File::~File() {
    if (map) munmap(const_cast<uint8_t*>(map), static_cast<size_t>(size));
    if (fd >= 0) close(fd);
}

namespace package {

namespace {

using EntryInfo = PackageFileSystem::EntryInfo;

// A deflated entry read in pieces and sought backwards is inflated whole into memory up to this size.
std::atomic<size_t> g_wholeInflateLimit{PackageFileSystem::kDefaultWholeInflateLimit};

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
        int64_t base = SeekBase(origin, position_, size_);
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

std::unique_ptr<Stream> OpenEntryStream(WStringView name, std::shared_ptr<const PackageFileSystem::File> file,
                                        const PackageFileSystem::EntryInfo& info, uint64_t dataOffset, bool quiet,
                                        bool* wrongPassword) {
    auto stream = std::make_unique<PackageEntryStream>(name, std::move(file), info, dataOffset, quiet, wrongPassword);
    if (stream->GetSize() < 0) return nullptr;
    return stream;
}

bool EntryStreamCrcConfirmed(const Stream& stream) {
    const auto* entry = dynamic_cast<const PackageEntryStream*>(&stream);
    return entry && entry->CrcConfirmed();
}

}  // namespace package

void PackageFileSystem::SetWholeInflateLimit(size_t bytes) {
    package::g_wholeInflateLimit.store(bytes, std::memory_order_relaxed);
}

}  // namespace zr
