/*
 * Converts between ZR2 texture files and TextureFileData in memory, and computes the checksum such
 * files carry. Reading checks the magic and version, then ReadVersion01 or ReadVersion2 fills the
 * frames; both call ValidateTextureFileFrame before they size the level lists, and ReadLevelBytes
 * for the pixels. Writing checks the frames and the sequence first, then appends the fields in the
 * order the reader takes them and stores the checksum last. A layout change therefore has to be
 * made in the reader and the writer together.
 */
#include "devices/video/texture_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/format.h"
#include "core/objects/identifiers.h"
#include "devices/video/texture_pixels.h"

namespace zr {

namespace {

// Description, three address bytes and the bias: the least a frame takes.
constexpr int32_t kFrameHeaderBytes = static_cast<int32_t>(kTextureDescBytes) + 3 + 4;
// Limits on the frame and step counts a file may state. They are applied as the count is read,
// before the vectors are resized to it.
constexpr int32_t kMaxFrames = 4096;
constexpr int32_t kMaxSequence = 65536;
// Bounds the level sizes that version 2 stores one by one; versions 0 and 1 derive theirs from the
// description.
constexpr int32_t kMaxTextureSize = 16384;

// Returns false so that a check can report and leave in one statement. A null reason is allowed
// and drops the text.
bool Fail(WString* reason, WString text) {
    if (reason) *reason = std::move(text);
    return false;
}

// Reads a level's byte count and bytes, and keeps exactly `expected` bytes of tight rows: a level
// stored with longer rows (a whole number of them) is read row by row; bytes beyond the level's
// size are dropped.
bool ReadLevelBytes(Stream& s, int32_t formatCode, int32_t width, int32_t height, int32_t depth,
                    TextureFileLevel* level, const WString& where, WString* reason) {
    // The count is tested for failure before it sizes the buffer below.
    const int32_t count = s.ReadCount(1);
    if (s.Failed()) return Fail(reason, FormatString("%s: byte count out of range", where));
    const int64_t expected = TextureLevelBytes(formatCode, width, height) * depth;
    // A short level is an error, not padded. A longer one is accepted and cut down to the expected
    // size.
    if (count < expected)
        return Fail(reason, FormatString("%s holds %d bytes, %d expected", where, count, expected));
    std::vector<uint8_t> stored(static_cast<size_t>(count));
    if (count > 0 && !s.ReadExact(stored.data(), count))
        return Fail(reason, FormatString("%s: data beyond the end of the file", where));
    level->width = width;
    level->height = height;
    const int32_t rowBytes = TextureRowBytes(formatCode, width);
    // The rows of a volume's slices count as one run, so the same pitch applies across the whole
    // depth.
    const int64_t rows = static_cast<int64_t>(TextureRowCount(formatCode, height)) * depth;
    // At 4 bytes a pixel, a 3 x 2 level needs 24 bytes in rows of 12. If 32 are stored, the 2 rows
    // have a pitch of 16, and 12 bytes of each are kept. With 25 stored, 25 does not divide by 2,
    // so the first 24 bytes are taken as they are.
    if (count > expected && rows > 0 && count % rows == 0) {
        const size_t pitch = static_cast<size_t>(count / rows);
        level->bytes.resize(static_cast<size_t>(expected));
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(level->bytes.data() + static_cast<size_t>(r) * static_cast<size_t>(rowBytes),
                        stored.data() + static_cast<size_t>(r) * pitch, static_cast<size_t>(rowBytes));
    } else {
        stored.resize(static_cast<size_t>(expected));
        level->bytes = std::move(stored);
    }
    return true;
}

// Reads one frame of version 0 or 1: the description, three address bytes, the bias, then the
// pixels. Level sizes are not in the file but follow from the description, so a wrong description
// would put the reading of the levels out of step.
bool ReadFrame(Stream& s, int32_t index, bool animated, TextureFileFrame* frame, WString* reason) {
    const WString name = animated ? FormatString("frame %d", index) : WString(u"texture");
    uint8_t descBytes[kTextureDescBytes];
    s.ReadExact(descBytes, static_cast<int32_t>(kTextureDescBytes));
    DecodeTextureDesc(descBytes, kTextureDescBytes, &frame->desc);
    // The address modes are signed bytes: 0xFF becomes -1, not 255. The writer casts through
    // int8_t in the same way.
    frame->addressU = static_cast<int8_t>(s.ReadByte());
    frame->addressV = static_cast<int8_t>(s.ReadByte());
    frame->addressW = static_cast<int8_t>(s.ReadByte());
    frame->lodBias = s.ReadFloat();
    if (s.Failed()) return Fail(reason, FormatString("%s: description beyond the end of the file", name));
    WString why;
    // Has to come before the loops: it bounds d.levels, which sizes the level vectors and drives
    // the reading.
    if (!ValidateTextureFileFrame(*frame, &why)) return Fail(reason, FormatString("%s: %s", name, why));
    const TextureDesc& d = frame->desc;
    int32_t width = 0, height = 0;
    TextureTopLevelSize(d, &width, &height);
    const int32_t faces = TextureFaceCount(d);
    frame->faces.assign(static_cast<size_t>(faces), {});
    // Pixels are stored face by face, with the complete level chain of one face before the next
    // face begins.
    for (int32_t f = 0; f < faces; ++f) {
        auto& levels = frame->faces[static_cast<size_t>(f)];
        levels.resize(static_cast<size_t>(d.levels));
        for (int32_t l = 0; l < d.levels; ++l) {
            const WString where = faces > 1 ? FormatString("%s, face %d, level %d", name, f, l)
                                            : FormatString("%s, level %d", name, l);
            if (!ReadLevelBytes(s, d.format, TextureLevelSize(width, l), TextureLevelSize(height, l),
                                TextureLevelDepth(d, l), &levels[static_cast<size_t>(l)], where, reason))
                return false;
        }
    }
    return true;
}

// Versions 0 and 1 differ in the frame count: version 0 has no such field and holds one frame. The
// sequence and loop start follow the last frame, and are present when the count is not 1, so a
// version 1 file with one frame ends after its pixels.
bool ReadVersion01(Stream& s, TextureFileData* out, WString* reason) {
    s.ReadInt();  // not used
    int32_t frameCount = 1;
    if (out->version == 1) {
        frameCount = s.ReadCount(kFrameHeaderBytes, kMaxFrames);
        if (s.Failed()) return Fail(reason, u"frame count out of range");
        if (frameCount == 0) return Fail(reason, u"no frames");
    }
    const bool animated = frameCount != 1;
    out->frames.resize(static_cast<size_t>(frameCount));
    for (int32_t i = 0; i < frameCount; ++i)
        if (!ReadFrame(s, i, animated, &out->frames[static_cast<size_t>(i)], reason)) return false;
    if (!animated) return true;

    // A step takes 8 bytes, a 4-byte frame index and a 4-byte duration.
    const int32_t length = s.ReadCount(8, kMaxSequence);
    if (s.Failed()) return Fail(reason, u"sequence length out of range");
    if (length == 0) return Fail(reason, u"an animated texture without a sequence");
    out->sequence.resize(static_cast<size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        TextureFileStep& step = out->sequence[static_cast<size_t>(i)];
        step.frame = s.ReadInt();
        step.duration = s.ReadFloat();
        if (step.frame < 0 || step.frame >= frameCount)
            return Fail(reason,
                        FormatString("sequence step %d shows frame %d of %d", i, step.frame, frameCount));
        // A duration of zero passes; negative values, infinities and NaN do not.
        if (!std::isfinite(step.duration) || step.duration < 0.0f)
            return Fail(reason, FormatString("sequence step %d lasts %g seconds", i, step.duration));
    }
    out->loopStart = s.ReadInt();
    // One test covers the steps and the loop start, since the failed state is not cleared between
    // the reads.
    if (s.Failed()) return Fail(reason, u"sequence beyond the end of the file");
    if (out->loopStart < 0 || out->loopStart >= length)
        return Fail(reason,
                    FormatString("loop start %d outside the sequence of %d steps", out->loopStart, length));
    return true;
}

// Reads the single 2D frame of version 2. Unlike the older layouts, the size of each level after
// the first is stored in front of its bytes: for three levels the order is bytes 0, size 1, bytes
// 1, size 2, bytes 2. The size of level 0 is the allocated size in the header.
bool ReadVersion2(Stream& s, TextureFileData* out, WString* reason) {
    TextureFileFrame frame;
    frame.lodBias = s.ReadFloat();
    s.ReadInt();  // not used
    TextureDesc& d = frame.desc;
    d.type = kTextureType2D;
    d.imageWidth = s.ReadInt();
    d.imageHeight = s.ReadInt();
    s.ReadInt();  // not used
    const int32_t formatByte = s.ReadByte();
    d.levels = s.ReadInt();
    d.allocWidth = s.ReadInt();
    d.allocHeight = s.ReadInt();
    if (s.Failed()) return Fail(reason, u"header beyond the end of the file");
    if (!TextureFormatFromVersion2Byte(formatByte, &d.format))
        return Fail(reason, FormatString("pixel format byte %d", formatByte));
    // Elsewhere an allocated size of 0 stands for the picture's own, but here these fields are
    // used directly as the size of level 0, so they must be at least 1.
    if (d.allocWidth < 1 || d.allocHeight < 1)
        return Fail(reason, FormatString("level 0 is %d x %d", d.allocWidth, d.allocHeight));
    // The addressing of a version 2 texture follows from its size (see the loader).
    WString why;
    if (!ValidateTextureFileFrame(frame, &why)) return Fail(reason, why);

    frame.faces.assign(1, {});
    auto& levels = frame.faces[0];
    levels.resize(static_cast<size_t>(d.levels));
    int32_t width = d.allocWidth, height = d.allocHeight;
    for (int32_t l = 0; l < d.levels; ++l) {
        if (!ReadLevelBytes(s, d.format, width, height, 1, &levels[static_cast<size_t>(l)],
                            FormatString("level %d", l), reason))
            return false;
        // No size follows the last level, so reading one there would run past the texture's data.
        if (l + 1 < d.levels) {
            width = s.ReadInt();
            height = s.ReadInt();
            if (s.Failed())
                return Fail(reason, FormatString("size of level %d beyond the end of the file", l + 1));
            // ValidateTextureFileFrame has seen the header's sizes but not these, so they are
            // bounded here before they determine a byte count.
            if (width < 1 || width > kMaxTextureSize || height < 1 || height > kMaxTextureSize)
                return Fail(reason, FormatString("level %d is %d x %d", l + 1, width, height));
        }
    }
    out->frames.push_back(std::move(frame));
    return true;
}

// ---- writing -------------------------------------------------------------------------------------

void PutInt(std::vector<uint8_t>& out, int32_t v) {
    // Writes the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02
    // 01. The unsigned copy makes the shifts well defined for negative values too.
    const uint32_t u = static_cast<uint32_t>(v);
    for (int k = 0; k < 4; ++k)
        out.push_back(static_cast<uint8_t>(u >> (8 * k)));
}

void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t u;
    // Copies the bit pattern, so the value is stored exactly and not converted to an integer.
    std::memcpy(&u, &f, 4);
    PutInt(out, static_cast<int32_t>(u));
}

void PutLevel(std::vector<uint8_t>& out, const TextureFileLevel& level) {
    PutInt(out, static_cast<int32_t>(level.bytes.size()));
    out.insert(out.end(), level.bytes.begin(), level.bytes.end());
}

// Every face holds every level with exactly the bytes of its size.
bool CheckFrameData(const TextureFileFrame& frame, int32_t index, bool ownLevelSizes, WString* reason) {
    // Establishes what the writer relies on: the right number of faces, at least one level in
    // each, and byte counts that match the sizes. WriteTextureFile then indexes faces[0] and
    // levels[0] without further tests.
    WString why;
    if (!ValidateTextureFileFrame(frame, &why)) return Fail(reason, FormatString("frame %d: %s", index, why));
    const TextureDesc& d = frame.desc;
    if (static_cast<int32_t>(frame.faces.size()) != TextureFaceCount(d))
        return Fail(reason, FormatString("frame %d has %d faces, %d expected", index,
                                         static_cast<int32_t>(frame.faces.size()), TextureFaceCount(d)));
    int32_t width = 0, height = 0;
    TextureTopLevelSize(d, &width, &height);
    for (size_t f = 0; f < frame.faces.size(); ++f) {
        const auto& levels = frame.faces[f];
        if (static_cast<int32_t>(levels.size()) != d.levels)
            return Fail(reason,
                        FormatString("frame %d, face %d has %d levels, %d expected", index,
                                     static_cast<int32_t>(f), static_cast<int32_t>(levels.size()), d.levels));
        for (int32_t l = 0; l < d.levels; ++l) {
            const TextureFileLevel& level = levels[static_cast<size_t>(l)];
            int32_t w = TextureLevelSize(width, l), h = TextureLevelSize(height, l);
            // Version 2 stores level sizes, so the level's own width and height decide the
            // expected byte count. For the other versions the size is derived from the
            // description, as ReadFrame will do, and the level's width and height are not looked
            // at.
            if (ownLevelSizes) {
                w = level.width;
                h = level.height;
                if (w < 1 || w > kMaxTextureSize || h < 1 || h > kMaxTextureSize)
                    return Fail(reason, FormatString("level %d is %d x %d", l, w, h));
            }
            const int64_t expected = TextureLevelBytes(d.format, w, h) * TextureLevelDepth(d, l);
            if (static_cast<int64_t>(level.bytes.size()) != expected)
                return Fail(reason, FormatString("frame %d, face %d, level %d holds %d bytes, %d expected",
                                                 index, static_cast<int32_t>(f), l,
                                                 static_cast<int64_t>(level.bytes.size()), expected));
        }
    }
    return true;
}

}  // namespace

// ---- checksums -----------------------------------------------------------------------------------

uint32_t ComputeResourceChecksum(const uint8_t* bytes, size_t size) {
    // The result 0 lies in the reserved range, so it cannot be mistaken for a real sum.
    if (!bytes || size < static_cast<size_t>(kResourceChecksumStart)) return 0;
    // The header bytes before this point, the checksum field among them, are left out, so storing
    // the sum does not change what it is computed from.
    const uint8_t* data = bytes + kResourceChecksumStart;
    const size_t count = size - static_cast<size_t>(kResourceChecksumStart);
    uint32_t seed = 0;
    uint32_t sum = HashBuffer(seed, data, count);
    // Results in the reserved range are hashed again with the next seed. If seed 0 gives 2, seed 1
    // is tried, then 2, until the sum is above the range. The same bytes always go through the
    // same seeds, so the result is repeatable.
    while (sum <= kHighestReservedChecksum)
        sum = HashBuffer(++seed, data, count);
    return sum;
}

uint32_t StoredResourceChecksum(const uint8_t* bytes, size_t size) {
    // Too short a buffer gives 0, which ReadTextureCacheKey treats like a field that was never
    // filled in.
    if (!bytes || size < static_cast<size_t>(kResourceChecksumOffset + 4)) return 0;
    const uint8_t* p = bytes + kResourceChecksumOffset;
    // Assembled byte by byte, so neither alignment nor host byte order matters: 78 56 34 12 gives
    // 0x12345678.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Computes the sum and writes it into the field, low byte first, to match StoredResourceChecksum.
// A buffer that is too short is left untouched.
bool StoreResourceChecksum(std::vector<uint8_t>& bytes) {
    if (bytes.size() < static_cast<size_t>(kResourceChecksumStart)) return false;
    const uint32_t sum = ComputeResourceChecksum(bytes.data(), bytes.size());
    for (int k = 0; k < 4; ++k)
        bytes[static_cast<size_t>(kResourceChecksumOffset + k)] = static_cast<uint8_t>(sum >> (8 * k));
    return true;
}

// ---- formats and descriptions --------------------------------------------------------------------

namespace {
struct Version2Format {
    int32_t byte;
    int32_t code;
};
// Searched in both directions, so a new row extends the reader and the writer at once. A byte or
// code without a row makes the lookup return false and leaves the output parameter unset.
constexpr Version2Format kVersion2Formats[] = {
    {0, kFormatA8R8G8B8}, {5, kFormatR8G8B8}, {8, kFormatDXT1}, {9, kFormatDXT3}, {10, kFormatDXT5},
};
}  // namespace

bool TextureFormatFromVersion2Byte(int32_t formatByte, int32_t* formatCode) {
    for (const Version2Format& f : kVersion2Formats)
        if (f.byte == formatByte) {
            *formatCode = f.code;
            return true;
        }
    return false;
}

bool Version2ByteFromTextureFormat(int32_t formatCode, int32_t* formatByte) {
    for (const Version2Format& f : kVersion2Formats)
        if (f.code == formatCode) {
            *formatByte = f.byte;
            return true;
        }
    return false;
}

int32_t TextureFaceCount(const TextureDesc& desc) {
    return desc.type == kTextureTypeCube ? 6 : 1;
}

// Gives the size of level 0, from which the sizes of the smaller levels are derived. A cube takes
// its edge from imageWidth. A volume uses the image size, because its allocWidth holds the depth.
// A 2D picture of 100 x 60 with an allocated size of 128 x 0 gives 128 x 60.
void TextureTopLevelSize(const TextureDesc& desc, int32_t* width, int32_t* height) {
    switch (desc.type) {
        case kTextureTypeCube:
            *width = *height = desc.imageWidth;
            break;
        case kTextureTypeVolume:
            *width = desc.imageWidth;
            *height = desc.imageHeight;
            break;
        default:
            // An allocated size of 0 stands for the picture's own.
            *width = desc.allocWidth > 0 ? desc.allocWidth : desc.imageWidth;
            *height = desc.allocHeight > 0 ? desc.allocHeight : desc.imageHeight;
            break;
    }
}

// The depth of a volume comes from allocWidth and is reduced per level by the same function as
// width and height. Other types have depth 1, so callers can multiply by it without a special
// case.
int32_t TextureLevelDepth(const TextureDesc& desc, int32_t level) {
    return desc.type == kTextureTypeVolume ? TextureLevelSize(desc.allocWidth, level) : 1;
}

// The check shared by reading and writing. It looks at the description, address modes and bias,
// not at the faces, and so can run before any pixels are read.
bool ValidateTextureFileFrame(const TextureFileFrame& frame, WString* reason) {
    const TextureDesc& d = frame.desc;
    WString why;
    if (!ValidateTextureDesc(d, &why)) return Fail(reason, why);
    // A format without a byte size for a 1 x 1 level would make the expected sizes meaningless;
    // depth formats are refused as well.
    if (TextureLevelBytes(d.format, 1, 1) <= 0 || IsDepthFormat(d.format))
        return Fail(reason, FormatString("format code %d cannot be stored in a texture file", d.format));
    int32_t width = 0, height = 0;
    TextureTopLevelSize(d, &width, &height);
    int32_t full = FullMipLevelCount(width, height);
    // A volume may be deeper than it is wide or high. If its width and height allow 5 levels and
    // its depth 7, up to 7 are accepted.
    if (d.type == kTextureTypeVolume) full = std::max(full, FullMipLevelCount(d.allocWidth, 1));
    if (d.levels < 1 || d.levels > full)
        return Fail(reason, FormatString("level count %d for a texture of %d x %d", d.levels, width, height));
    for (int32_t mode : {frame.addressU, frame.addressV, frame.addressW})
        if (mode < kAddressWrap || mode > kAddressMirrorOnce)
            return Fail(reason, FormatString("address mode %d", mode));
    if (!std::isfinite(frame.lodBias)) return Fail(reason, u"level-of-detail bias is not a number");
    return true;
}

// ---- reading -------------------------------------------------------------------------------------

bool ReadTextureFile(Stream& s, TextureFileData* out, WString* reason) {
    *out = TextureFileData();
    if (!s.IsOpen()) return Fail(reason, u"file not found");
    // The stream may have been read before, so the position and the failed state are reset first.
    s.Seek(0, Stream::kFromStart);
    s.ClearFailed();
    if (s.GetSize() < kResourceChecksumStart) return Fail(reason, FormatString("only %d bytes", s.GetSize()));
    if (!s.ReadZr2Magic()) return Fail(reason, u"no ZR2 header");
    out->version = s.ReadInt();
    // Kept as stored, whatever its value, because a file without a checksum is still a valid
    // texture.
    out->checksum = s.ReadDword();
    bool ok = false;
    switch (out->version) {
        case 0:
        case 1:
            ok = ReadVersion01(s, out, reason);
            break;
        case 2:
            ok = ReadVersion2(s, out, reason);
            break;
        default:
            return Fail(reason, FormatString("version %d", out->version));
    }
    // Frames read before the failure are discarded, so the caller never sees half a texture. The
    // version survives for use in messages.
    if (!ok) {
        const int32_t version = out->version;
        *out = TextureFileData();
        out->version = version;
    }
    return ok;
}

bool ReadTextureFile(const std::vector<uint8_t>& bytes, TextureFileData* out, WString* reason) {
    // Wraps the bytes in a stream so that both overloads run the same parser.
    MemoryStream s(u"texture", bytes);
    return ReadTextureFile(s, out, reason);
}

// ---- writing -------------------------------------------------------------------------------------

bool WriteTextureFile(const TextureFileData& data, std::vector<uint8_t>* out, WString* reason) {
    // The output is cleared first and nothing is appended until the checks have passed, so a
    // refused texture leaves it empty.
    out->clear();
    const int32_t frameCount = static_cast<int32_t>(data.frames.size());
    if (frameCount == 0) return Fail(reason, u"no frames");
    if (data.version < 0 || data.version > 2) return Fail(reason, FormatString("version %d", data.version));
    if (data.version != 1 && frameCount != 1)
        return Fail(reason, FormatString("version %d holds one frame, not %d", data.version, frameCount));
    for (int32_t i = 0; i < frameCount; ++i)
        if (!CheckFrameData(data.frames[static_cast<size_t>(i)], i, data.version == 2, reason)) return false;
    if (data.version == 2) {
        const TextureDesc& d = data.frames[0].desc;
        int32_t formatByte = 0;
        if (d.type != kTextureType2D) return Fail(reason, u"version 2 holds 2D textures only");
        if (!Version2ByteFromTextureFormat(d.format, &formatByte))
            return Fail(reason, FormatString("version 2 cannot hold format code %d", d.format));
    }
    // These are the same conditions ReadVersion01 applies to steps and loop start, so a sequence
    // that breaks them is refused here and not first at loading.
    if (data.IsAnimated()) {
        const int32_t length = static_cast<int32_t>(data.sequence.size());
        if (length == 0) return Fail(reason, u"an animated texture needs a sequence");
        if (data.loopStart < 0 || data.loopStart >= length)
            return Fail(reason, FormatString("loop start %d outside the sequence of %d steps", data.loopStart,
                                             length));
        for (int32_t i = 0; i < length; ++i) {
            const TextureFileStep& step = data.sequence[static_cast<size_t>(i)];
            if (step.frame < 0 || step.frame >= frameCount)
                return Fail(reason,
                            FormatString("sequence step %d shows frame %d of %d", i, step.frame, frameCount));
            if (!std::isfinite(step.duration) || step.duration < 0.0f)
                return Fail(reason, FormatString("sequence step %d lasts %g seconds", i, step.duration));
        }
    }

    std::vector<uint8_t>& o = *out;
    // The magic takes bytes 0 to 2 and the version 3 to 6, which puts the checksum field at offset
    // 7, where the cache looks for it.
    o.insert(o.end(), {'Z', 'R', '2'});
    PutInt(o, data.version);
    PutInt(o, 0);  // the checksum, filled in at the end

    if (data.version == 2) {
        const TextureFileFrame& f = data.frames[0];
        const TextureDesc& d = f.desc;
        int32_t formatByte = 0;
        // The result needs no test: the same lookup succeeded among the checks above.
        Version2ByteFromTextureFormat(d.format, &formatByte);
        PutFloat(o, f.lodBias);
        PutInt(o, 0);
        PutInt(o, d.imageWidth);
        PutInt(o, d.imageHeight);
        PutInt(o, 0);
        o.push_back(static_cast<uint8_t>(formatByte));
        PutInt(o, d.levels);
        const auto& levels = f.faces[0];
        // The header's allocated size is taken from level 0 itself, not from the description,
        // because the reader uses these two fields to size level 0.
        PutInt(o, levels[0].width);
        PutInt(o, levels[0].height);
        for (size_t l = 0; l < levels.size(); ++l) {
            PutLevel(o, levels[l]);
            if (l + 1 < levels.size()) {
                PutInt(o, levels[l + 1].width);
                PutInt(o, levels[l + 1].height);
            }
        }
    } else {
        PutInt(o, 0);  // not used
        // Version 0 has no count field; writing one would shift the frame's description.
        if (data.version == 1) PutInt(o, frameCount);
        for (const TextureFileFrame& f : data.frames) {
            uint8_t desc[kTextureDescBytes];
            EncodeTextureDesc(f.desc, desc);
            o.insert(o.end(), desc, desc + kTextureDescBytes);
            o.push_back(static_cast<uint8_t>(static_cast<int8_t>(f.addressU)));
            o.push_back(static_cast<uint8_t>(static_cast<int8_t>(f.addressV)));
            o.push_back(static_cast<uint8_t>(static_cast<int8_t>(f.addressW)));
            PutFloat(o, f.lodBias);
            // Faces outside, levels inside: the order in which ReadFrame consumes them.
            for (const auto& levels : f.faces)
                for (const TextureFileLevel& level : levels)
                    PutLevel(o, level);
        }
        // The reader expects a sequence whenever the frame count is not 1, so this condition has
        // to agree with that one.
        if (data.IsAnimated()) {
            PutInt(o, static_cast<int32_t>(data.sequence.size()));
            for (const TextureFileStep& step : data.sequence) {
                PutInt(o, step.frame);
                PutFloat(o, step.duration);
            }
            PutInt(o, data.loopStart);
        }
    }
    // Has to be the last step, since the sum covers everything from kResourceChecksumStart to the
    // end; bytes appended later would not be included.
    StoreResourceChecksum(o);
    return true;
}

}  // namespace zr
