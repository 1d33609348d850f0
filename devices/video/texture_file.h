// Texture files ".ZRT": the engine's own texture files, already in a device pixel format with every
// mip level (and every cube face) stored, so that loading needs no image decoding. One file can also
// hold an animated texture: several frames and the sequence they play in.
//
// Layout (little-endian; offsets from the start of the file):
//
//   0   "ZR2"
//   3   int32 version: 0, 1 or 2
//   7   int32 checksum of the bytes from offset 16 to the end (the texture cache's key)
//
// Versions 0 and 1:
//   11  int32, not used
//   15  int32 frame count (version 1 only; version 0 holds one frame)
//       the frames, one after the other; each is the 32-byte texture description, the address
//       modes U, V and W (one signed byte each), the float level-of-detail bias, then for each face
//       (1, or 6 for a cube in the order +X, -X, +Y, -Y, +Z, -Z) and each level an int32 byte count
//       and that many bytes. A volume stores each level's depth slices one after the other.
//       version 1 with a frame count other than 1: int32 sequence length n, n pairs of int32 frame
//       index and float duration in seconds, int32 loop start.
//
// Version 2 (one 2D texture):
//   11  float level-of-detail bias
//   15  four bytes, not used
//   19  int32 image width, 23 int32 image height, 27 int32 not used
//   31  format byte: 0 A8R8G8B8, 5 R8G8B8, 8 DXT1, 9 DXT3, 10 DXT5
//   32  int32 level count, 36 int32 width and 40 int32 height of level 0
//   44  for each level an int32 byte count and the bytes; after every level but the last, the
//       int32 width and height of the next level.
//
// Level data is written in tight rows (TextureRowBytes). Older files may hold rows padded to a
// device's pitch: a level whose byte count is a whole number of longer rows is read row by row,
// and bytes beyond a level's size are never used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/stream.h"
#include "core/base/strings.h"
#include "devices/video/texture.h"

namespace zr {

constexpr int32_t kResourceChecksumOffset = 7;
// The checksum covers the file from this offset to the end; shorter files cannot carry one.
constexpr int32_t kResourceChecksumStart = 16;
// Stored checksums of this value or below mean "none" (they are the cache's reserved keys).
constexpr uint32_t kHighestReservedChecksum = 3;

// The checksum of a file's bytes: HashBuffer with seed 0 over the bytes from offset 16 on. A result
// of 3 or below (the reserved keys) is hashed again with the seeds 1, 2, ... until it is above 3.
// 0 for files shorter than 16 bytes.
uint32_t ComputeResourceChecksum(const uint8_t* bytes, size_t size);
// The checksum stored at offset 7 (0 when the file is too short).
uint32_t StoredResourceChecksum(const uint8_t* bytes, size_t size);
// Writes ComputeResourceChecksum into bytes 7 to 10. False for files shorter than 16 bytes.
bool StoreResourceChecksum(std::vector<uint8_t>& bytes);

// The format codes a version 2 file can hold, and the byte that stands for each.
bool TextureFormatFromVersion2Byte(int32_t formatByte, int32_t* formatCode);
bool Version2ByteFromTextureFormat(int32_t formatCode, int32_t* formatByte);

// One mip level of one face: its size and its bytes in tight rows (for a volume: every slice).
struct TextureFileLevel {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> bytes;
};

struct TextureFileFrame {
    TextureDesc desc;
    int32_t addressU = kAddressWrap;
    int32_t addressV = kAddressWrap;
    int32_t addressW = kAddressWrap;
    float lodBias = 0.0f;                              // as given to SetLodBias
    std::vector<std::vector<TextureFileLevel>> faces;  // [face][level]
};

struct TextureFileStep {
    int32_t frame = 0;
    float duration = 0.0f;  // seconds
};

struct TextureFileData {
    int32_t version = 0;
    uint32_t checksum = 0;  // as stored (reading) or written
    std::vector<TextureFileFrame> frames;
    std::vector<TextureFileStep> sequence;  // animated files only
    int32_t loopStart = 0;

    // Version 1 files with a frame count other than 1 are animated textures.
    bool IsAnimated() const { return version == 1 && frames.size() != 1; }
};

// Faces of a description's type (1, or 6 for a cube), the size of level 0 of a face (2D: the
// allocated size; cube: the edge; volume: the image size) and the depth of a volume level (1 for
// the other types). A 2D description's allocated size of 0 stands for the image size.
int32_t TextureFaceCount(const TextureDesc& desc);
void TextureTopLevelSize(const TextureDesc& desc, int32_t* width, int32_t* height);
int32_t TextureLevelDepth(const TextureDesc& desc, int32_t level);

// Checks what a texture file may hold on top of ValidateTextureDesc: at least one level and no
// more than the full chain, a format whose level size is known, address modes 1 to 5, a finite
// bias. False with the reason.
bool ValidateTextureFileFrame(const TextureFileFrame& frame, WString* reason);

// Reads a whole texture file from the start of the stream. Every count is bounded by the bytes left, every
// description, address mode, level size, frame index, duration and the loop start are checked; a damaged file
// gives false and the reason, and nothing else.
bool ReadTextureFile(Stream& stream, TextureFileData* out, WString* reason);
bool ReadTextureFile(const std::vector<uint8_t>& bytes, TextureFileData* out, WString* reason);

// Writes a texture file of data.version, with its checksum at offset 7 (data.checksum is not used).
// Version 0 holds one frame; version 1 any number, with a sequence when not exactly one; version 2
// one 2D frame of a format Version2ByteFromTextureFormat knows, whose levels carry their own sizes.
// Every level must hold exactly the bytes of its size in tight rows. False with the reason (and
// nothing written) when the data does not fit the version or is not valid.
bool WriteTextureFile(const TextureFileData& data, std::vector<uint8_t>* out, WString* reason);

}  // namespace zr
