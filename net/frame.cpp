/*
 * Writes, reads and checks what travels on the wire: stream frames, the two datagrams and fixed
 * text fields. Senders build frames with AppendFrame; on the receiving side FrameStream::Cut
 * decodes each header, has CheckFrameHeader judge it, and calls GrowFor when a checked frame is
 * longer than the buffer. Numbers are put at fixed offsets one by one, so the layout does not
 * depend on structure padding. The Encode functions take a bare pointer: the caller provides room
 * for the whole record.
 */
#include "net/frame.h"

#include <algorithm>

#include "core/base/byte_order.h"
#include "core/base/format.h"
#include "core/objects/identifiers.h"
#include "net/net_messages.h"

namespace zr {

void FrameHeader::Encode(uint8_t* out) const {
    PutI32(out, destination);
    PutI32(out + 4, messageId);
    PutI32(out + 8, length);
}

FrameHeader FrameHeader::Decode(const uint8_t* bytes) {
    FrameHeader h;
    h.destination = GetI32(bytes);
    h.messageId = GetI32(bytes + 4);
    h.length = GetI32(bytes + 8);
    return h;
}

void AppendFrame(std::vector<uint8_t>& queue, int32_t destination, int32_t messageId, const void* payload,
                 int32_t size) {
    // A negative size counts as empty, so the length word is at least 12, the least
    // CheckFrameHeader accepts.
    if (size < 0) size = 0;
    uint8_t header[kFrameHeaderSize];
    FrameHeader{destination, messageId, kFrameHeaderSize + size}.Encode(header);
    queue.insert(queue.end(), header, header + kFrameHeaderSize);
    // Appended, not zero-filled and then copied over (frames are queued for every client every step).
    if (size > 0 && payload) {
        const auto* bytes = static_cast<const uint8_t*>(payload);
        queue.insert(queue.end(), bytes, bytes + size);
    } else if (size > 0) {
        // A size without a payload sends that many zero bytes: the length word already counts
        // them, and the receiver would otherwise take the next frame's start for this one's
        // payload.
        queue.resize(queue.size() + static_cast<size_t>(size));
    }
}

void UdpConnectDatagram::Encode(uint8_t* out) const {
    PutU32(out, kMarker);
    PutI32(out + 4, msg::zrUDPConnect.Hash());
    PutI32(out + 8, kSize);
    PutI32(out + 12, clientId);
}

bool UdpConnectDatagram::Decode(const uint8_t* bytes, int32_t size, UdpConnectDatagram* out) {
    if (size < kSize) return false;
    if (GetI32(bytes + 4) != msg::zrUDPConnect.Hash() || GetI32(bytes + 8) != kSize) return false;
    out->clientId = GetI32(bytes + 12);
    return true;
}

void LanAnnouncement::Encode(uint8_t* out) const {
    std::memset(out, 0, kSize);
    PutI32(out, gameId);
    PutI32(out + 4, serverId);
    PutI32(out + 8, port);
    EncodeFixedText(out + 12, text, kTextUnits);
    // The text field ends at 12 + 64 * 2 = 140, where the block begins; 140 + 1024 gives the 1164
    // bytes of kSize.
    std::memcpy(out + 140, sessionBlock, kSessionBlockSize);
}

bool LanAnnouncement::Decode(const uint8_t* bytes, int32_t size, LanAnnouncement* out) {
    if (size < kSize) return false;
    out->gameId = GetI32(bytes);
    out->serverId = GetI32(bytes + 4);
    out->port = GetI32(bytes + 8);
    out->text = DecodeFixedText(bytes + 12, kTextUnits);
    std::memcpy(out->sessionBlock, bytes + 140, kSessionBlockSize);
    return true;
}

void EncodeFixedText(uint8_t* out, WStringView text, int32_t units) {
    std::memset(out, 0, static_cast<size_t>(units) * 2);
    // The last unit stays zero as the terminator: with 64 units a text of 70 characters is cut to
    // 63. units must be at least 1, as units - 1 is converted to an unsigned size.
    const int32_t n = static_cast<int32_t>(std::min<size_t>(text.size(), static_cast<size_t>(units - 1)));
    for (int32_t i = 0; i < n; ++i)
        PutU16(out + 2 * i, static_cast<uint16_t>(text[i]));
}

WString DecodeFixedText(const uint8_t* bytes, int32_t units) {
    WString text;
    for (int32_t i = 0; i < units - 1; ++i) {
        const char16_t c = static_cast<char16_t>(GetU16(bytes + 2 * i));
        if (c == 0) break;
        text.push_back(c);
    }
    return text;
}

WString MessageName(int32_t messageId) {
    WString name;
    if (GlobalIdentifiers().Find(messageId, &name)) return name;
    return FormatString("#%d", messageId);
}

FrameVerdict CheckFrameHeader(const NetAllowList& list, NetDirection direction, const FrameHeader& header,
                              const NetMessageRule** rule) {
    // The length is checked first, so PayloadSize below cannot be negative.
    if (header.length < kFrameHeaderSize) return FrameVerdict::kShortLength;
    if (header.length > list.LargestFrame(direction)) return FrameVerdict::kLongLength;
    const NetMessageRule* r = list.Find(direction, header.messageId);
    if (!r) return FrameVerdict::kUnlisted;
    if (!r->AllowsSize(header.PayloadSize())) return FrameVerdict::kWrongSize;
    const bool toServer = direction == NetDirection::kToServer;
    const int32_t session = toServer ? 0 : 1;
    // From the server, destination 0 addresses nobody.
    if (!toServer && header.destination == 0) return FrameVerdict::kDrop;
    // The rule's kind and the destination must agree both ways. From the server, a session message
    // addressed to 7 is refused, and so is an entity message addressed to 1.
    if ((r->target == NetTarget::kSession) != (header.destination == session))
        return FrameVerdict::kWrongDestination;
    // Ignored messages are dropped only after the size and destination checks, so a malformed one
    // still gets a fatal verdict. *rule is left unset on a drop.
    if (r->ignored) return FrameVerdict::kDrop;
    *rule = r;
    return FrameVerdict::kAccept;
}

FrameStream::FrameStream(int32_t initial, int32_t limit)
    : buffer_(static_cast<size_t>(std::clamp(initial, kFrameHeaderSize, std::max(limit, kFrameHeaderSize)))),
      limit_(std::max(limit, kFrameHeaderSize)) {}

bool FrameStream::GrowFor(int32_t length) {
    if (length > limit_) return false;
    // Doubling keeps a stream of growing frames from copying its buffer at every one of them.
    const int32_t size = std::min(limit_, std::max(length, Capacity() * 2));
    // With a capacity of 4096, a frame of 5000 bytes gives 8192 and one of 20000 gives 20000. The
    // bytes already received are kept, but a pointer taken from Space before this is no longer
    // valid.
    buffer_.resize(static_cast<size_t>(size));
    return true;
}

void FrameStream::Release() {
    filled_ = 0;
    // Swapping with an empty vector gives the memory back, which clear would not do. Capacity and
    // SpaceLeft are 0 afterwards.
    std::vector<uint8_t>().swap(buffer_);
}

}  // namespace zr
