// The unit of the game's network streams and the two datagrams of its UDP side.
//
// Every TCP stream, in both directions, is a sequence of frames: a 12-byte header (destination id,
// message id, total length including the header, all little-endian) followed by the message's
// payload record byte for byte. Destination ids: in a frame from a client, 0 is the server's
// session and any other value an entity of the server's registry; in a frame from the server, 1
// is the client's session, 0 nobody (the frame is dropped) and any other value an entity of the
// client's registry.
//
// FrameStream is the receiving side of one stream: a buffer and the cutting of frames. The buffer
// starts small and grows when a frame that does not fit has passed its header check, up to the
// stream's limit (1 MiB). Each header is checked against the allow-list as soon as its 12 bytes
// are in, before its payload is awaited, so a peer cannot make a stream hold more than its largest
// allowed frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/base/strings.h"
#include "net/allow_list.h"

namespace zr {

constexpr int32_t kFrameHeaderSize = 12;
// The largest receive buffer of a stream (its largest frame), and the client's datagram buffer.
constexpr int32_t kStreamBufferSize = 1 << 20;
// What a stream's receive buffer starts with.
constexpr int32_t kStreamInitialSize = 4096;
// Unsent bytes a reliable queue (server) or a client's send queue may hold before the
// connection is dropped.
constexpr int32_t kMaxSendBacklog = 0x10000;
// At most this many bytes are read from one stream in one poll, so one busy peer cannot keep the
// others waiting.
constexpr int32_t kMaxReadPerPoll = 1 << 20;

struct FrameHeader {
    int32_t destination = 0;
    int32_t messageId = 0;
    int32_t length = 0;  // header included

    static constexpr int32_t kSize = kFrameHeaderSize;
    void Encode(uint8_t* out) const;
    static FrameHeader Decode(const uint8_t* bytes);
    int32_t PayloadSize() const { return length - kFrameHeaderSize; }
};

// Appends header and payload to a byte queue.
void AppendFrame(std::vector<uint8_t>& queue, int32_t destination, int32_t messageId, const void* payload,
                 int32_t size);

// The UDP connect datagram, client to server: a frame in form, 16 bytes.
struct UdpConnectDatagram {
    static constexpr int32_t kSize = 16;
    // Marker word of every connect datagram (the server does not read it).
    static constexpr uint32_t kMarker = 0x7A725544u;
    int32_t clientId = 0;

    void Encode(uint8_t* out) const;
    // False when the bytes are not a connect datagram (too short, another message or length).
    static bool Decode(const uint8_t* bytes, int32_t size, UdpConnectDatagram* out);
};

// The server's LAN announcement, sent to the broadcast address at the server's port.
struct LanAnnouncement {
    static constexpr int32_t kSize = 1164;
    static constexpr int32_t kSessionBlockSize = 1024;
    static constexpr int32_t kTextUnits = 64;
    int32_t gameId = 0;
    int32_t serverId = 0;
    int32_t port = 0;
    WString text;  // at most 63 characters on the wire
    uint8_t sessionBlock[kSessionBlockSize] = {};

    void Encode(uint8_t* out) const;
    // False when the datagram is shorter than an announcement.
    static bool Decode(const uint8_t* bytes, int32_t size, LanAnnouncement* out);
};

// Fixed text fields of wire records: `units` UTF-16LE units, zero-terminated (so at most
// units - 1 characters; a longer text is cut), zero-padded.
void EncodeFixedText(uint8_t* out, WStringView text, int32_t units);
// The text up to the first zero unit, at most units - 1 characters.
WString DecodeFixedText(const uint8_t* bytes, int32_t units);

// The name of a message id for log lines ("#1234" for an id nobody registered).
WString MessageName(int32_t messageId);

// Checks a header against the allow-list for frames arriving in the direction: length, listed
// id, size and destination kind. The rule is returned for kAccept.
FrameVerdict CheckFrameHeader(const NetAllowList& list, NetDirection direction, const FrameHeader& header,
                              const NetMessageRule** rule);

class FrameStream {
public:
    // The buffer starts at initial bytes and grows on demand up to limit.
    explicit FrameStream(int32_t initial = kStreamInitialSize, int32_t limit = kStreamBufferSize);

    uint8_t* Space() { return buffer_.data() + filled_; }
    int32_t SpaceLeft() const { return static_cast<int32_t>(buffer_.size()) - filled_; }
    void Added(int32_t count) { filled_ += count; }
    int32_t Filled() const { return filled_; }
    void Clear() { filled_ = 0; }
    // Frees the buffer (a closed connection).
    void Release();
    int32_t Capacity() const { return static_cast<int32_t>(buffer_.size()); }

    // Cuts the complete frames at the front of the buffer and hands each to the sink, which
    // returns a verdict: kAccept and kDrop go on, kClosed stops at once (the buffer is left as it
    // is), a fatal verdict stops and is returned. Each header is checked (CheckFrameHeader) when
    // it is complete; a frame checked kDrop by the header is skipped without reaching the sink.
    // On a fatal verdict *bad holds the header. Returns kAccept when every complete frame went
    // through.
    //   Sink: FrameVerdict (const FrameHeader&, const NetMessageRule&, uint8_t* payload)
    template <class Sink>
    FrameVerdict Cut(const NetAllowList& list, NetDirection direction, FrameHeader* bad, Sink&& sink);

private:
    // Makes room for a first frame of that length (checked against the allow-list, so at most the
    // limit); false when the limit is below it.
    bool GrowFor(int32_t length);

    std::vector<uint8_t> buffer_;
    int32_t filled_ = 0;
    int32_t limit_ = kStreamBufferSize;
};

// A frame's payload where its handler may read it as its record. Frames lie in a stream at any
// byte, and the handlers read payloads as structures with their own alignment: a payload that is
// not at a suitable address is copied to one (in place for small payloads, on the heap beyond).
class AlignedPayload {
public:
    AlignedPayload(uint8_t* payload, int32_t size) {
        if (size <= 0) return;
        if (reinterpret_cast<uintptr_t>(payload) % alignof(std::max_align_t) == 0) {
            data_ = payload;
        } else if (static_cast<size_t>(size) <= sizeof inline_) {
            std::memcpy(inline_, payload, static_cast<size_t>(size));
            data_ = inline_;
        } else {
            heap_.resize((static_cast<size_t>(size) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));
            std::memcpy(heap_.data(), payload, static_cast<size_t>(size));
            data_ = heap_.data();
        }
    }
    AlignedPayload(const AlignedPayload&) = delete;
    AlignedPayload& operator=(const AlignedPayload&) = delete;
    // Null for an empty payload.
    void* Data() const { return data_; }

private:
    alignas(std::max_align_t) uint8_t inline_[512];
    std::vector<std::max_align_t> heap_;
    void* data_ = nullptr;
};

template <class Sink>
FrameVerdict FrameStream::Cut(const NetAllowList& list, NetDirection direction, FrameHeader* bad,
                              Sink&& sink) {
    int32_t at = 0;
    FrameVerdict result = FrameVerdict::kAccept;
    while (filled_ - at >= kFrameHeaderSize) {
        const FrameHeader h = FrameHeader::Decode(buffer_.data() + at);
        const NetMessageRule* rule = nullptr;
        const FrameVerdict v = CheckFrameHeader(list, direction, h, &rule);
        if (IsFatal(v)) {
            *bad = h;
            result = v;
            break;
        }
        if (filled_ - at < h.length) break;  // the rest of the frame is still on its way
        if (v == FrameVerdict::kAccept) {
            const FrameVerdict d = sink(h, *rule, buffer_.data() + at + kFrameHeaderSize);
            if (d == FrameVerdict::kClosed) return d;
            if (IsFatal(d)) {
                *bad = h;
                result = d;
                break;
            }
        }
        at += h.length;
    }
    if (result != FrameVerdict::kAccept) {
        filled_ = 0;
        return result;
    }
    if (at > 0) {
        if (filled_ > at)
            std::memmove(buffer_.data(), buffer_.data() + at, static_cast<size_t>(filled_ - at));
        filled_ -= at;
    }
    // A frame longer than the buffer: its header has been checked, the buffer grows to hold it.
    if (filled_ >= kFrameHeaderSize) {
        const FrameHeader h = FrameHeader::Decode(buffer_.data());
        if (h.length > Capacity() && !GrowFor(h.length)) {
            *bad = h;
            filled_ = 0;
            return FrameVerdict::kLongLength;
        }
    }
    return result;
}

}  // namespace zr
