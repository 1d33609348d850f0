// Image saving: pictures read from textures are written to files, at once or by writer threads.
//
// An asynchronous save copies the picture into a free buffer of the pool (on the main thread, the
// only one that touches GL) and queues it; two writer threads encode and write the files. The pool
// holds 64 buffers of the size of the first asynchronous save; a picture of another size, or one
// made while the pool could not be filled, is saved at once instead. When all buffers wait for
// writers the save waits too, so no picture is dropped. Shutdown lets the writers finish every
// queued file and joins them; a later asynchronous save starts them again.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "platform/image/image.h"

namespace zr::gl {

// Writes 0xAARRGGBB pixels (top row first) to a file through the engine's file layer (folders are
// made as needed). False, logged, when it cannot be written.
bool WriteImageThroughFiles(WStringView fileName, const std::vector<uint32_t>& pixels, int32_t width,
                            int32_t height, platform::ImageFileType type);

// The file type of a save's options ("JPG", "PNG", "BMP", "TGA" at their start, any case), else the
// file name's extension, else BMP; *immediate when the options end with "Immediate".
platform::ImageFileType SaveTypeFromOptions(WStringView options, WStringView fileName, bool* immediate);

class SurfacePool {
public:
    static constexpr int32_t kBufferCount = 64;
    static constexpr int32_t kWriterCount = 2;

    static SurfacePool& Instance();

    // Queues the picture (0xAARRGGBB, top row first) for a writer; false when no pooled buffer fits
    // (the caller then saves at once). Waits while every buffer is in use.
    bool SaveAsync(WStringView fileName, platform::ImageFileType type, const std::vector<uint32_t>& pixels,
                   int32_t width, int32_t height);
    // Writes every queued file and joins the writers.
    void Shutdown();
    // The smallest number of free buffers seen after taking one (10,000,000 before the first).
    int32_t LowestFreeCount() const;
    bool IsStarted() const;
    ~SurfacePool();

private:
    SurfacePool() = default;
    struct Impl;
    Impl* impl_ = nullptr;
    Impl& GetImpl();
};

}  // namespace zr::gl
