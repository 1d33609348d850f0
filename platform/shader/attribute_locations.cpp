/*
 * Maps the HLSL semantic of a vertex input to a fixed attribute location from 0 to 15, or to -1
 * when it has none.
 */
#include <cctype>
#include <string>

#include "platform/shader/hlsl_compiler.h"
#include "platform/shader/hlsl_source.h"

namespace zr::platform {

int AttributeLocation(std::string_view usage, int index) {
    using hlsl::EqualsNoCase;
    if (EqualsNoCase(usage, "POSITION") || EqualsNoCase(usage, "POSITIONT") ||
        EqualsNoCase(usage, "SV_POSITION"))
        return index == 0 ? 0 : -1;
    // TEXCOORD0 to TEXCOORD7 take 8 to 15, so TEXCOORD3 gives 11.
    if (EqualsNoCase(usage, "TEXCOORD")) return index >= 0 && index < 8 ? 8 + index : -1;
    if (EqualsNoCase(usage, "COLOR")) return index == 0 ? 5 : (index == 1 ? 6 : -1);
    if (index != 0) return -1;
    if (EqualsNoCase(usage, "BLENDWEIGHT")) return 1;
    if (EqualsNoCase(usage, "BLENDINDICES")) return 2;
    if (EqualsNoCase(usage, "NORMAL")) return 3;
    // One location for two usages: the GLSL backend refuses a vertex stage that declares both.
    if (EqualsNoCase(usage, "PSIZE") || EqualsNoCase(usage, "BINORMAL")) return 4;
    if (EqualsNoCase(usage, "TANGENT")) return 7;
    return -1;
}

int AttributeLocationForSemantic(std::string_view semantic) {
    std::string name;
    int index = 0;
    hlsl::SplitSemantic(semantic, &name, &index);
    return AttributeLocation(name, index);
}

}  // namespace zr::platform
