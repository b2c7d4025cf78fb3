// The widening of a run of ASCII bytes into UTF-16 units, a block at a time:
// the fast path of every decoder of platform/CodePage.cpp (ASCII reads as
// itself in every code page there) and of the host strings' one-pass
// conversions (host/HostString.h), which run it inline for every cell a
// reader converts before they hand the rest to the decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

// The run of ASCII bytes at the start of s (at most n bytes and room units),
// widened into dst (null: only counted); answers its length. Sixteen, then
// eight bytes at a time while they are all ASCII; a rest shorter than eight
// as the eight-byte window that ends with the run's limit, or four and then
// single bytes. Nothing is written past the run.
inline std::size_t WidenAsciiRun(const unsigned char* s, std::size_t n, char16_t* dst, std::size_t room) {
    const std::size_t limit = n < room ? n : room;
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    // Most texts of a row are short: 8 to 15 bytes as two windows of eight,
    // 4 to 7 as two of four, each pair overlapping.
    if (limit >= 4 && limit < 16) {
        if (limit >= 8) {
            uint64_t head, tail;
            std::memcpy(&head, s, 8);
            std::memcpy(&tail, s + limit - 8, 8);
            if (((head | tail) & 0x8080808080808080ull) == 0) {
                if (dst) {
                    const __m128i first = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s));
                    const __m128i last = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + limit - 8));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_unpacklo_epi8(first, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + limit - 8), _mm_unpacklo_epi8(last, zero));
                }
                return limit;
            }
        } else {
            uint32_t head, tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + limit - 4, 4);
            if (((head | tail) & 0x80808080u) == 0) {
                if (dst) {
                    const __m128i first = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(head)), zero);
                    const __m128i last = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(tail)), zero);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), first);
                    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + limit - 4), last);
                }
                return limit;
            }
        }
    }
    while (i + 16 <= limit) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(bytes) != 0) break;
        if (dst) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_unpacklo_epi8(bytes, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i + 8), _mm_unpackhi_epi8(bytes, zero));
        }
        i += 16;
    }
#endif
    // Eight bytes at `at` when all are ASCII; at + 8 <= limit.
    auto eight = [&](std::size_t at) {
        uint64_t word;
        std::memcpy(&word, s + at, sizeof word);
        if (word & 0x8080808080808080ull) return false;
        if (dst) {
#if defined(__SSE2__)
            const __m128i bytes = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + at));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + at), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
#else
            for (std::size_t k = 0; k < 8; ++k) dst[at + k] = s[at + k];
#endif
        }
        return true;
    };
    while (i + 8 <= limit && eight(i)) i += 8;
    // The window's first bytes belong to the run and get the same units again.
    if (i + 8 > limit && i >= 8 && i < limit && eight(limit - 8)) return limit;
    if (i + 4 <= limit) {
        uint32_t word;
        std::memcpy(&word, s + i, sizeof word);
        if ((word & 0x80808080u) == 0) {
            if (dst)
                for (std::size_t k = 0; k < 4; ++k) dst[i + k] = s[i + k];
            i += 4;
        }
    }
    while (i < limit && s[i] < 0x80) {
        if (dst) dst[i] = s[i];
        ++i;
    }
    return i;
}

}  // namespace platform
