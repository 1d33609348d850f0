// Sound files whose headers claim more than they hold: the device's buffers grow with the data
// actually decoded, never to the claimed length at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "devices/audio/mixer_audio_device.h"
#include "tests/devices/audio/audio_fixtures.h"

namespace {

// The largest single allocation made through operator new while armed.
std::atomic<bool> gArmed{false};
std::atomic<size_t> gLargest{0};

void Note(size_t size) {
    if (!gArmed.load(std::memory_order_relaxed)) return;
    size_t seen = gLargest.load(std::memory_order_relaxed);
    while (size > seen && !gLargest.compare_exchange_weak(seen, size)) {
    }
}

}  // namespace

// The replacements pair operator new with free on purpose: they are the whole allocator here (every
// form but the over-aligned ones, which keep the library's pair).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(size_t size) {
    Note(size);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    return operator new(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size ? size : 1);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    Note(size);
    return std::malloc(size ? size : 1);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}

namespace zr {
namespace {

// The CRC of an Ogg page (polynomial 0x04C11DB7, no reflection, the CRC field counted as zero).
uint32_t OggCrc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char byte : page) {
        crc ^= static_cast<uint32_t>(byte) << 24;
        for (int k = 0; k < 8; ++k)
            crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// The Ogg file with its last page's granule position (the length a player reads from the end of
// the file) set to the given count of sample frames.
std::string ClaimLength(std::string ogg, uint64_t frames) {
    const size_t last = ogg.rfind("OggS");
    if (last == std::string::npos || ogg.size() < last + 27) return ogg;
    const size_t segments = static_cast<unsigned char>(ogg[last + 26]);
    size_t bodyBytes = 0;
    for (size_t i = 0; i < segments; ++i)
        bodyBytes += static_cast<unsigned char>(ogg[last + 27 + i]);
    const size_t end = last + 27 + segments + bodyBytes;
    for (int k = 0; k < 8; ++k)
        ogg[last + 6 + static_cast<size_t>(k)] = static_cast<char>(frames >> (8 * k));
    for (int k = 0; k < 4; ++k)
        ogg[last + 22 + static_cast<size_t>(k)] = 0;
    const uint32_t crc = OggCrc(ogg.substr(last, end - last));
    for (int k = 0; k < 4; ++k)
        ogg[last + 22 + static_cast<size_t>(k)] = static_cast<char>(crc >> (8 * k));
    return ogg;
}

TEST(SoundDecodeBoundsTest, AnOggThatClaimsTenMinutesDecodesWhatItHolds) {
    test::MountedAudioFolder folder;
    // Two seconds of tone (a few pages) whose last page claims far more than ten minutes.
    const std::string ogg = test::EncodeOgg(test::Tone(441.0, 44100, 88200, 2, 0.5), 2, 44100);
    ASSERT_FALSE(ogg.empty());
    folder.Write("Audio/Claims.OGG", ClaimLength(ogg, uint64_t{44100} * 3600));
    MixerAudioDevice device(nullptr, MixerAudioDevice::Options{false});

    gLargest = 0;
    gArmed = true;
    Sound* sound = device.CreateSound(u"Claims.OGG", false, false);
    gArmed = false;
    // The claim (600 s at 44.1 kHz stereo is 105 MB) was not allocated; a few chunks of decoding were.
    EXPECT_LT(gLargest.load(), size_t{8} << 20);
    EXPECT_NEAR(sound->GetLength(), 2.0f, 0.05f);
    sound->Play(false);
    EXPECT_GT(test::PeakOf(test::Pull(device.GetMixer(), 2205)), 10000);
    device.DestroySound(sound);
}

}  // namespace
}  // namespace zr
