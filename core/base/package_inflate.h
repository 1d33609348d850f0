// What a package's entry streams read and inflate with: the sizes of the pieces they read in, the
// thread's whole-buffer inflater (for an entry inflated in one pass) and the thread's buffer for
// raw data (Scratch). The streaming inflater for entries inflated as they are read is the entry
// stream's own (package_entry_stream.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

struct libdeflate_decompressor;

namespace zr::package {

// Raw data is read in pieces of this size when an entry is not read whole.
constexpr size_t kChunk = 64 * 1024;
// A stored entry read whole is read and checked in pieces of this size.
constexpr size_t kCrcPiece = 128 * 1024;
// A thread keeps its buffer for compressed data up to this size between reads.
constexpr size_t kKeptScratch = 16u << 20;
// A deflated entry up to this size (and the limit) read in pieces is inflated whole on the first read.
constexpr size_t kSmallWholeInflate = 256u << 10;
// A large deflated entry read whole is inflated in steps of this size.
constexpr size_t kWholeStep = 256u << 10;
// Raw data handed to the streaming inflater from the mapping in pieces of at most this size (its
// count of input bytes is 32 bits).
constexpr size_t kMapFeed = 1u << 30;

// The whole-buffer inflater of this thread (null when it cannot be made); freed when the thread
// ends.
libdeflate_decompressor* ThreadInflater();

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

}  // namespace zr::package
