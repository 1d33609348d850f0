// How a package's index compares names: up to a name's first NUL, '/' read as '\\', case folded.
// HashName gives equal hashes to names SameName finds equal; NormalizeName turns '/' into '\\' (the
// index's own separator), keeping case. The open-addressing index over these hashes is
// PackageFileSystem's (BuildHashIndex, Lookup: package_name_index.cpp).
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr::package {

uint64_t HashName(WStringView name);
bool SameName(WStringView stored, WStringView query);
WString NormalizeName(WStringView name);

}  // namespace zr::package
