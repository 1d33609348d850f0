/*
 * Encodes pictures and writes them to files, on the calling thread or on writer threads. SaveAsync
 * takes a free buffer, copies the picture into it and queues a job; WriterLoop takes the job,
 * hands it to WriteImageThroughFiles and puts the buffer back, which wakes a waiting save. One
 * mutex guards both queues, with one condition signalling towards the writers and one back to the
 * saver. The first SaveAsync, and the first after a Shutdown, fixes the picture size and starts
 * the threads.
 */
#include "devices/video/gl/surface_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "core/base/log.h"
#include "core/base/output_file.h"

namespace zr::gl {

bool WriteImageThroughFiles(WStringView fileName, const std::vector<uint32_t>& pixels, int32_t width,
                            int32_t height, platform::ImageFileType type) {
    // The encoder gets a bare pointer and two sides, so the length is checked here: a 4 x 3
    // picture needs at least 12 words. The sides are tested first because a negative one would
    // turn into a huge size_t.
    if (width <= 0 || height <= 0 ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height)) {
        LogMessage("D3D9Video: no picture to write to ^1%s^7", fileName);
        return false;
    }
    platform::PixelView view;
    view.pixels = reinterpret_cast<const uint8_t*>(pixels.data());
    view.width = width;
    view.height = height;
    view.order = platform::PixelOrder::Bgra;  // 0xAARRGGBB words lie in memory as B, G, R, A
    std::vector<uint8_t> encoded;
    std::string error;
    if (!platform::EncodeImage(view, type, &encoded, &error)) {
        LogMessage("D3D9Video: cannot encode ^1%s^7: %s", fileName, WidenString(error));
        return false;
    }
    OutputFile out(fileName);
    out.Write(encoded.data(), static_cast<int32_t>(encoded.size()));
    // Only the result of Close is tested, so it alone decides whether the file counts as written.
    if (!out.Close()) {
        LogMessage("D3D9Video: cannot write ^1%s^7", fileName);
        return false;
    }
    return true;
}

platform::ImageFileType SaveTypeFromOptions(WStringView options, WStringView fileName, bool* immediate) {
    const WString trimmed = WideTrim(options);
    // Set before the type is looked for, so it is right whichever return is taken: "png Immediate"
    // gives Png and true.
    if (immediate) *immediate = WideEndsWithNoCase(trimmed, u"Immediate");
    struct Prefix {
        const char16_t* text;
        platform::ImageFileType type;
    };
    const Prefix prefixes[] = {{u"JPG", platform::ImageFileType::Jpg},
                               {u"PNG", platform::ImageFileType::Png},
                               {u"BMP", platform::ImageFileType::Bmp},
                               {u"TGA", platform::ImageFileType::Tga}};
    // Options of just "Immediate" match no prefix and fall through to the file name's extension.
    for (const Prefix& p : prefixes)
        if (WideStartsWithNoCase(trimmed, p.text)) return p.type;
    platform::ImageFileType type;
    if (platform::ImageFileTypeFromName(ToUtf8(fileName), &type)) return type;
    return platform::ImageFileType::Bmp;
}

// ---- the pool ------------------------------------------------------------------------------------

struct SurfacePool::Impl {
    struct Buffer {
        std::vector<uint32_t> pixels;
    };
    struct Job {
        WString fileName;  // whole, never cut
        platform::ImageFileType type;
        Buffer* buffer;
    };

    mutable std::mutex mutex;
    std::condition_variable freed;   // a buffer came back
    std::condition_variable queued;  // a job arrived (or the writers must stop)
    bool started = false;
    bool stopping = false;
    int32_t width = 0, height = 0;
    // Owns the buffers; pool and jobs hold plain pointers into it. A buffer is in pool, in a
    // queued job or in a writer's hands, never in two of these at once.
    std::vector<std::unique_ptr<Buffer>> buffers;
    std::deque<Buffer*> pool;
    std::deque<Job> jobs;
    int32_t lowest = 10000000;
    std::vector<std::thread> writers;

    // Encoding runs without the mutex, so saves and the other writer go on meanwhile. Width and
    // height can be read unlocked because SaveAsync sets them only while started is false, before
    // it makes any writer.
    void WriterLoop() {
        for (;;) {
            Job job;
            {
                std::unique_lock<std::mutex> l(mutex);
                queued.wait(l, [this] { return !jobs.empty() || stopping; });
                // Stopping still writes every queued file first.
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            WriteImageThroughFiles(job.fileName, job.buffer->pixels, width, height, job.type);
            {
                // The buffer goes back even when the write failed; otherwise each failure would
                // shrink the pool until SaveAsync waited for ever.
                std::lock_guard<std::mutex> l(mutex);
                pool.push_back(job.buffer);
            }
            freed.notify_one();
        }
    }
};

SurfacePool& SurfacePool::Instance() {
    static SurfacePool pool;
    return pool;
}

SurfacePool::Impl& SurfacePool::GetImpl() {
    if (!impl_) impl_ = new Impl;
    return *impl_;
}

SurfacePool::~SurfacePool() {
    Shutdown();
    delete impl_;
}

bool SurfacePool::SaveAsync(WStringView fileName, platform::ImageFileType type,
                            const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
    Impl& p = GetImpl();
    std::unique_lock<std::mutex> l(p.mutex);
    if (!p.started) {
        // The first asynchronous save sizes the pool.
        p.started = true;
        p.stopping = false;
        // A restart with the same size keeps the old buffers; another size drops them, and the
        // block below makes new ones.
        if (p.width != width || p.height != height) {
            // Every buffer is back in the pool while the writers are stopped.
            p.pool.clear();
            p.buffers.clear();
        }
        p.width = width;
        p.height = height;
        if (p.buffers.empty() && width > 0 && height > 0) {
            for (int32_t i = 0; i < kBufferCount; ++i) {
                p.buffers.push_back(std::make_unique<Impl::Buffer>());
                p.buffers.back()->pixels.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
                p.pool.push_back(p.buffers.back().get());
            }
        }
        for (int32_t i = 0; i < kWriterCount; ++i)
            p.writers.emplace_back([&p] { p.WriterLoop(); });
    }
    // A picture the pooled buffers do not fit is saved by the caller at once.
    if (p.buffers.empty() || width != p.width || height != p.height ||
        pixels.size() < static_cast<size_t>(width) * static_cast<size_t>(height))
        return false;
    // Every buffer waiting for a writer: the frame waits rather than losing a picture.
    p.freed.wait(l, [&p] { return !p.pool.empty(); });
    Impl::Buffer* buffer = p.pool.front();
    p.pool.pop_front();
    // Counted after the take, so the first save from a full pool of 64 gives 63. Only a new low is
    // logged, and the low is kept across restarts.
    const int32_t left = static_cast<int32_t>(p.pool.size());
    if (left < p.lowest) {
        p.lowest = left;
        LogMessage("SurfacePoolCount = %d", left);
    }
    // Copies exactly width * height words, the buffer's size; extra words at the end of pixels are
    // ignored.
    std::copy(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(buffer->pixels.size()),
              buffer->pixels.begin());
    p.jobs.push_back(Impl::Job{WString(fileName), type, buffer});
    // Unlocked before the notify so that the woken writer can take the mutex at once.
    l.unlock();
    p.queued.notify_one();
    return true;
}

void SurfacePool::Shutdown() {
    if (!impl_) return;
    Impl& p = *impl_;
    {
        std::lock_guard<std::mutex> l(p.mutex);
        if (!p.started) return;
        p.stopping = true;
    }
    // The mutex must be free during the joins, since the writers need it to empty the queue and
    // return their buffers.
    p.queued.notify_all();
    for (std::thread& t : p.writers)
        if (t.joinable()) t.join();
    // With the threads gone, the flags go back to their first state, which lets the next SaveAsync
    // start new writers.
    std::lock_guard<std::mutex> l(p.mutex);
    p.writers.clear();
    p.started = false;
    p.stopping = false;
}

int32_t SurfacePool::LowestFreeCount() const {
    if (!impl_) return 10000000;
    std::lock_guard<std::mutex> l(impl_->mutex);
    return impl_->lowest;
}

bool SurfacePool::IsStarted() const {
    if (!impl_) return false;
    std::lock_guard<std::mutex> l(impl_->mutex);
    return impl_->started;
}

}  // namespace zr::gl
