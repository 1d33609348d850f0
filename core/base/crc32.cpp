#include "core/base/crc32.h"

#include <libdeflate.h>

#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define ZR_CRC_FOLD 1
#endif

namespace zr {

namespace {

#if ZR_CRC_FOLD

// x^n modulo the CRC's polynomial (not reflected).
constexpr uint64_t PowerModPolynomial(int n) {
    uint64_t r = 1;
    for (int i = 0; i < n; ++i) {
        r <<= 1;
        if (r >> 32 & 1) r ^= 0x104C11DB7ull;
    }
    return r;
}

// A fold constant: the 32-bit remainder bit-reflected, times x (the multiply's one-bit shift).
constexpr uint64_t FoldConstant(int n) {
    const uint64_t v = PowerModPolynomial(n);
    uint64_t r = 0;
    for (int i = 0; i < 32; ++i)
        if (v >> i & 1) r |= 1ull << (31 - i);
    return r << 1;
}

// Folding a 128-bit lane forward by 2048 bits (four 512-bit registers): its low half times x^(2048+32),
// its high half times x^(2048-32), modulo the polynomial.
constexpr uint64_t kFoldLow = FoldConstant(2048 + 32);
constexpr uint64_t kFoldHigh = FoldConstant(2048 - 32);

#define ZR_CRC_TARGET __attribute__((target("avx512f,avx512bw,avx512vl,vpclmulqdq,pclmul")))
#define ZR_CRC_FOLD_INTO(a, d)                                                                        \
    _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(a, k, 0x00), _mm512_clmulepi64_epi128(a, k, 0x11), \
                              d, 0x96)

// 256 bytes or more. Four registers of running remainders take 256 bytes each step; at the end
// they stand for all the bytes folded, and the library routine finishes over their 256 bytes and
// the tail (the remainder of the whole is the same). With kStream the copy's stores bypass the
// caches (for copies larger than they are; out aligned to 64 bytes).
#define ZR_CRC_STORE(p, v) \
    (kStream ? _mm512_stream_si512(reinterpret_cast<__m512i*>(p), v) : _mm512_storeu_si512(p, v))
template <bool kStream>
ZR_CRC_TARGET uint32_t FoldCrc(uint8_t* out, const uint8_t* in, size_t size, uint32_t crc) {
    const __m512i k = _mm512_set_epi64(static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow),
                                       static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow),
                                       static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow),
                                       static_cast<long long>(kFoldHigh), static_cast<long long>(kFoldLow));
    __m512i a0 = _mm512_loadu_si512(in);
    __m512i a1 = _mm512_loadu_si512(in + 64);
    __m512i a2 = _mm512_loadu_si512(in + 128);
    __m512i a3 = _mm512_loadu_si512(in + 192);
    if (out) {
        ZR_CRC_STORE(out, a0);
        ZR_CRC_STORE(out + 64, a1);
        ZR_CRC_STORE(out + 128, a2);
        ZR_CRC_STORE(out + 192, a3);
        out += 256;
    }
    // The running CRC enters as the first four bytes' complement (the routine's pre-inversion).
    a0 = _mm512_xor_si512(a0, _mm512_maskz_set1_epi32(1, static_cast<int>(~crc)));
    in += 256;
    size -= 256;
    for (; size >= 256; in += 256, size -= 256) {
        const __m512i d0 = _mm512_loadu_si512(in);
        const __m512i d1 = _mm512_loadu_si512(in + 64);
        const __m512i d2 = _mm512_loadu_si512(in + 128);
        const __m512i d3 = _mm512_loadu_si512(in + 192);
        if (out) {
            ZR_CRC_STORE(out, d0);
            ZR_CRC_STORE(out + 64, d1);
            ZR_CRC_STORE(out + 128, d2);
            ZR_CRC_STORE(out + 192, d3);
            out += 256;
        }
        a0 = ZR_CRC_FOLD_INTO(a0, d0);
        a1 = ZR_CRC_FOLD_INTO(a1, d1);
        a2 = ZR_CRC_FOLD_INTO(a2, d2);
        a3 = ZR_CRC_FOLD_INTO(a3, d3);
    }
    if (kStream) _mm_sfence();
    alignas(64) uint8_t folded[256];
    _mm512_store_si512(folded, a0);
    _mm512_store_si512(folded + 64, a1);
    _mm512_store_si512(folded + 128, a2);
    _mm512_store_si512(folded + 192, a3);
    if (out && size > 0) std::memcpy(out, in, size);
    // Register 0 over the folded bytes: the routine's inversion of 0xFFFFFFFF.
    const uint32_t c = static_cast<uint32_t>(libdeflate_crc32(0xFFFFFFFFu, folded, sizeof folded));
    return static_cast<uint32_t>(libdeflate_crc32(c, in, size));
}

#undef ZR_CRC_STORE
#undef ZR_CRC_FOLD_INTO
#undef ZR_CRC_TARGET

bool CanFold() {
    static const bool can = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                            __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("vpclmulqdq") &&
                            __builtin_cpu_supports("pclmul");
    return can;
}

#endif

// Below this the library routine is as fast as folding.
constexpr size_t kFoldFrom = 512;
// From this size a copy's stores bypass the caches: the copy would push out of them what it
// wrote first anyway, and it saves reading the destination's lines before writing them.
constexpr size_t kStreamFrom = 4u << 20;

}  // namespace

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
#if ZR_CRC_FOLD
    if (size >= kFoldFrom && CanFold()) return FoldCrc<false>(nullptr, static_cast<const uint8_t*>(data), size, crc);
#endif
    return static_cast<uint32_t>(libdeflate_crc32(crc, data, size));
}

uint32_t CopyCrc32(void* out, const void* in, size_t size, uint32_t crc) {
#if ZR_CRC_FOLD
    if (size >= kFoldFrom + 64 && CanFold()) {
        // Up to the destination's next 64-byte boundary by the library, then whole aligned stores.
        auto* to = static_cast<uint8_t*>(out);
        const auto* from = static_cast<const uint8_t*>(in);
        const size_t head = (64 - reinterpret_cast<uintptr_t>(to) % 64) % 64;
        if (head > 0) {
            std::memcpy(to, from, head);
            crc = static_cast<uint32_t>(libdeflate_crc32(crc, from, head));
        }
        return size >= kStreamFrom ? FoldCrc<true>(to + head, from + head, size - head, crc)
                                   : FoldCrc<false>(to + head, from + head, size - head, crc);
    }
#endif
    if (size > 0) std::memcpy(out, in, size);
    return static_cast<uint32_t>(libdeflate_crc32(crc, out, size));
}

}  // namespace zr
