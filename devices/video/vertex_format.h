// Vertex formats, vertex buffers and index buffers.
//
// A vertex format is a list of vertex elements (stream, offset, type, method, usage, usage index);
// the video device shares one declaration between all formats made from equal lists. Buffers are
// filled through Lock, element access and Unlock, and bound with the device's SetVertexStreams and
// SetIndexBuffer.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// ---- vertex elements -----------------------------------------------------------------------------

// Element data types.
enum VertexDeclType : uint8_t {
    kDeclFloat1 = 0,
    kDeclFloat2 = 1,
    kDeclFloat3 = 2,
    kDeclFloat4 = 3,
    kDeclColor = 4,  // four bytes blue, green, red, alpha read as 0..1 (a 0xAARRGGBB word)
    kDeclUByte4 = 5,
    kDeclShort2 = 6,
    kDeclShort4 = 7,
    kDeclUByte4N = 8,
    kDeclShort2N = 9,
    kDeclShort4N = 10,
    kDeclUShort2N = 11,
    kDeclUShort4N = 12,
    kDeclUDec3 = 13,
    kDeclDec3N = 14,
    kDeclFloat16x2 = 15,
    kDeclFloat16x4 = 16,
    kDeclUnused = 17,  // the type of the end marker
};

// What an element means to the vertex stage.
enum VertexDeclUsage : uint8_t {
    kUsagePosition = 0,
    kUsageBlendWeight = 1,
    kUsageBlendIndices = 2,
    kUsageNormal = 3,
    kUsagePointSize = 4,
    kUsageTexCoord = 5,
    kUsageTangent = 6,
    kUsageBinormal = 7,
    kUsageTessFactor = 8,
    kUsagePositionT = 9,  // already transformed: x and y in pixels, z, 1/w
    kUsageColor = 10,
    kUsageFog = 11,
    kUsageDepth = 12,
    kUsageSample = 13,
};

struct VertexElement {
    uint16_t stream = 0;
    uint16_t offset = 0;  // bytes from the start of the vertex
    uint8_t type = kDeclFloat3;
    uint8_t method = 0;
    uint8_t usage = kUsagePosition;
    uint8_t usageIndex = 0;

    bool operator==(const VertexElement& o) const {
        return stream == o.stream && offset == o.offset && type == o.type && method == o.method &&
               usage == o.usage && usageIndex == o.usageIndex;
    }
    bool operator!=(const VertexElement& o) const { return !(*this == o); }
};
static_assert(sizeof(VertexElement) == 8, "a vertex element is 8 bytes");

// One element of a vertex layout (method 0).
inline VertexElement MakeVertexElement(uint16_t offset, uint8_t type, uint8_t usage, uint8_t usageIndex = 0,
                                       uint16_t stream = 0) {
    VertexElement e;
    e.stream = stream;
    e.offset = offset;
    e.type = type;
    e.usage = usage;
    e.usageIndex = usageIndex;
    return e;
}

// The marker that ends an element list where one is used (stream 0xFF, type unused).
constexpr VertexElement kVertexElementEnd{0xFF, 0, kDeclUnused, 0, 0, 0};
inline bool IsVertexElementEnd(const VertexElement& e) {
    return e.stream == 0xFF && e.type == kDeclUnused;
}

// Bytes of one element of a type: 4, 8, 12 or 16; 0 for a type above 16.
int32_t VertexDeclTypeSize(int32_t type);
// The byte size of one vertex: the offset of the last element before the end marker (or of the
// last element, when the list has no marker) plus the size of its type. 0 for an empty list.
int32_t VertexStride(const std::vector<VertexElement>& elements);
// The same over a list that ends with the end marker.
int32_t VertexStride(const VertexElement* elements);

// A vertex format handle (CreateVertexFormat). The device keeps the shared declaration.
class VertexFormat {
public:
    virtual ~VertexFormat() = default;
    // The elements (without an end marker).
    virtual const std::vector<VertexElement>& GetElements() const = 0;
};

// ---- buffers -------------------------------------------------------------------------------------

// A run of elements: the first and how many.
struct ElementRange {
    int32_t first = 0;
    int32_t count = 0;
};

// Lock flags of both kinds of buffer.
enum BufferLockFlags : int32_t {
    // The previous contents are thrown away (for buffers refilled every frame).
    kLockDiscard = 1,
    // The caller writes only where no earlier draw of this frame reads (checked before discard).
    kLockNoOverwrite = 2,
    // 16-bit index buffers: the caller reads indices through GetIndex.
    kLockReadIndices = 4,
};

// Stream frequency modes (SetFrequency).
enum StreamFrequencyMode : int32_t {
    kFrequencyNone = 0,      // one vertex per vertex
    kFrequencyIndexed = 1,   // the geometry stream of an instanced draw: count instances
    kFrequencyInstance = 2,  // per-instance data: one element per count instances
};
// The bits the stored frequency carries for the two instancing modes.
constexpr uint32_t kStreamIndexedData = 0x40000000u;
constexpr uint32_t kStreamInstanceData = 0x80000000u;

class VertexBuffer {
public:
    virtual ~VertexBuffer() = default;
    virtual bool IsLocked() const = 0;
    // Locks a run of vertices and returns the first one. Without kLockDiscard the locked memory
    // holds the buffer's contents. Null when the range is outside the buffer or a lock is open.
    virtual void* Lock(ElementRange range, int32_t flags) = 0;
    // The vertex with that index in the locked run; null without a lock or outside it.
    virtual void* GetElement(int32_t index) = 0;
    // Hands what was written to the device.
    virtual void Unlock() = 0;
    // Added to the vertex numbers of every draw from this buffer at stream 0.
    virtual void SetStartVertex(int32_t vertex) = 0;
    virtual void SetFrequency(int32_t mode, int32_t count) = 0;

    // ---- additions ----
    virtual int32_t GetVertexCount() const = 0;
    virtual int32_t GetStride() const = 0;
    virtual int32_t GetStartVertex() const = 0;
    // 1, or count with kStreamIndexedData or kStreamInstanceData.
    virtual uint32_t GetFrequency() const = 0;
    virtual void SetName(WStringView name) = 0;
    virtual const WString& GetName() const = 0;
    // Whether the buffer lives in memory that a device reset clears (the dynamic buffers of the
    // hardware path); their contents are gone after a reset and their creators fill them anew.
    virtual bool IsDefaultPool() const = 0;
};

class IndexBuffer {
public:
    virtual ~IndexBuffer() = default;
    virtual bool IsLocked() const = 0;
    // Locks a run of indices and returns the first (16- or 32-bit values). Null when the range is
    // outside the buffer or a lock is open.
    virtual void* Lock(ElementRange range, int32_t flags) = 0;
    // A 32-bit value for index i of the locked run. On a 16-bit buffer the value is stored back
    // (its low 16 bits) at the next GetIndex or Unlock, and holds the stored index only when the
    // lock was made with kLockReadIndices. Null without a lock or outside the run.
    virtual uint32_t* GetIndex(int32_t index) = 0;
    virtual void Unlock() = 0;
    // Added to the first index of every indexed draw from this buffer.
    virtual void SetStartIndex(int32_t index) = 0;
    virtual bool Is16Bit() const = 0;
    // Releases the device buffer (before a device reset).
    virtual void OnDeviceLost() = 0;
    // Makes it again, empty (after a device reset).
    virtual void OnDeviceReset() = 0;
    // Makes the device buffer again and copies the contents over.
    virtual void RebuildWithCopy() = 0;

    // ---- additions ----
    virtual int32_t GetIndexCount() const = 0;
    virtual int32_t GetStartIndex() const = 0;
    virtual void SetName(WStringView name) = 0;
    virtual const WString& GetName() const = 0;
    virtual bool IsDefaultPool() const = 0;
};

// Index buffers address more than this many vertices with 32-bit indices.
constexpr int32_t kMax16BitIndexedVertices = 0x10000;

}  // namespace zr
