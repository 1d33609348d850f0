/*
 * Works out vertex sizes from element lists: both stride overloads find the last element before
 * the end marker and add its type's size to its offset.
 */
#include "devices/video/vertex_format.h"

namespace zr {

int32_t VertexDeclTypeSize(int32_t type) {
    switch (type) {
        case kDeclFloat1:
        case kDeclColor:
        case kDeclUByte4:
        case kDeclShort2:
        case kDeclUByte4N:
        case kDeclShort2N:
        case kDeclUShort2N:
        case kDeclUDec3:
        case kDeclDec3N:
        case kDeclFloat16x2:
            return 4;
        case kDeclFloat2:
        case kDeclShort4:
        case kDeclShort4N:
        case kDeclUShort4N:
        case kDeclFloat16x4:
            return 8;
        case kDeclFloat3:
            return 12;
        case kDeclFloat4:
            return 16;
        default:
            return 0;
    }
}

int32_t VertexStride(const std::vector<VertexElement>& elements) {
    size_t n = 0;
    while (n < elements.size() && !IsVertexElementEnd(elements[n]))
        ++n;
    if (n == 0) return 0;
    // The last element by position counts, not the one with the highest offset, so lists must end
    // with their furthest element: offset 12 with kDeclFloat2 gives 12 + 8 = 20.
    const VertexElement& last = elements[n - 1];
    return static_cast<int32_t>(last.offset) + VertexDeclTypeSize(last.type);
}

int32_t VertexStride(const VertexElement* elements) {
    if (!elements) return 0;
    const VertexElement* last = nullptr;
    // No length is known here, so the list must hold the end marker.
    for (const VertexElement* e = elements; !IsVertexElementEnd(*e); ++e)
        last = e;
    if (!last) return 0;
    return static_cast<int32_t>(last->offset) + VertexDeclTypeSize(last->type);
}

}  // namespace zr
