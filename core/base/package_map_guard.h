// Guarded reads from a package's mapping. When the file has been cut shorter since it was mapped,
// touching a page past its new end raises SIGBUS; a guarded read turns that into a failed read
// (the caller reports it as damage) instead of the end of the program. Other SIGBUS signals go to
// the handler that was there before.
//
// InstallMapGuard runs before the first read from a mapping (once per process; later calls return
// at once). The reads may run on any thread, several at once.
#pragma once

#include <cstddef>
#include <cstdint>

struct inflate_state;
struct libdeflate_decompressor;

namespace zr::package {

void InstallMapGuard();

// Copies size bytes of the mapping into out, continuing *crc over them; false when the file no
// longer holds them.
bool CopyFromMap(uint8_t* out, const uint8_t* from, size_t size, uint32_t* crc);

// Inflates raw bytes of the mapping into out (exactly size bytes); false when damaged or when the
// file no longer holds them.
bool InflateFromMap(libdeflate_decompressor* inflater, const uint8_t* from, size_t raw, uint8_t* out,
                    size_t size);

// One step of a streaming inflater whose input may lie in the package's mapping (fromMap); false
// when the data is damaged or the file no longer holds it.
bool InflateStepGuarded(inflate_state* state, bool fromMap);

}  // namespace zr::package
