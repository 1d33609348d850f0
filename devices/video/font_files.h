// Font files made known to the glyph rasteriser by file name.
//
// While the font definitions are read, the font files shipped with the data are registered here;
// the rasteriser looks a face name up among the registered faces before it asks the system's font
// configuration. A file may be registered more than once; each unregistration removes one
// registration.
#pragma once

#include <string>
#include <vector>

#include "core/base/strings.h"

namespace zr {

// One face of a registered file.
struct RegisteredFontFace {
    std::string diskPath;
    int32_t index = 0;  // the face's number within the file
    WString family;
    bool bold = false;
    bool italic = false;
};

// Registers every face of a font file (an engine path, relative to the working folder). True when
// at least one face could be read; false, changing nothing, when the file is missing or holds no
// face the rasteriser can read.
bool RegisterFontFile(WStringView fileName);
// Removes one registration of the file. False when the file was not registered.
bool UnregisterFontFile(WStringView fileName);
// The faces of every registration, in registration order.
std::vector<RegisteredFontFace> RegisteredFontFaces();

}  // namespace zr
