// The framing and the packing of the packed message block: the layout of one
// message record, the packing of its text and the UTF-8 reading that the
// catalogue (host/MessageCatalogue.cpp) uses to unpack it. Header-only, so
// that the build-time generator (tools/MessageBlockGenerator.cpp) packs with
// exactly the code that the driver unpacks with.
//
// Record: u16 record length (bytes to the next record; 0 ends the chain),
// u16 message identifier, u8 flags (bits 0-1 kind, bit 6 UTF-16 text),
// u16 packed text length, then the packed text. Fields are little-endian and
// unaligned.
//
// Packing: a byte below 0xF8 stands for itself; 0xF8 d n copies n bytes
// (4 to 255) starting d bytes (1 to 255) back in the unpacked text (the copy
// may overlap what it writes); 0xF9 b is the byte b itself. Every other use of
// 0xF8 to 0xFF is damage. UTF-8 never holds bytes 0xF8 to 0xFF, so texts of
// form 1 need the escape only in theory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace messagepack {

inline constexpr size_t kRecordHeaderSize = 7;
inline constexpr uint8_t kFlagKindMask = 0x03;
inline constexpr uint8_t kFlagUtf16Text = 0x40;

inline constexpr uint8_t kTokenBackReference = 0xF8;
inline constexpr uint8_t kTokenLiteral = 0xF9;
inline constexpr size_t kMinMatch = 4;
inline constexpr size_t kMaxMatch = 255;
inline constexpr size_t kMaxDistance = 255;

inline uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline void WriteU16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

// Unpacks `n` packed bytes. With `out` null it only measures and checks.
// Answers false when the packed text is damaged; *length receives the
// unpacked byte count. `out` must hold that many bytes.
inline bool Unpack(const uint8_t* packed, size_t n, uint8_t* out, size_t* length) {
    size_t produced = 0;
    size_t i = 0;
    while (i < n) {
        uint8_t b = packed[i];
        if (b < kTokenBackReference) {
            if (out) out[produced] = b;
            ++produced;
            ++i;
        } else if (b == kTokenLiteral) {
            if (i + 1 >= n) return false;
            if (out) out[produced] = packed[i + 1];
            ++produced;
            i += 2;
        } else if (b == kTokenBackReference) {
            if (i + 2 >= n) return false;
            size_t distance = packed[i + 1];
            size_t count = packed[i + 2];
            if (distance == 0 || distance > produced || count < kMinMatch) return false;
            if (out) {
                for (size_t k = 0; k < count; ++k) out[produced + k] = out[produced + k - distance];
            }
            produced += count;
            i += 3;
        } else {
            return false;
        }
    }
    *length = produced;
    return true;
}

// Packs `n` bytes into `out`, which holds at least 2 * n bytes; answers the
// packed length. Greedy: the longest earlier match of at least kMinMatch.
inline size_t Pack(const uint8_t* text, size_t n, uint8_t* out) {
    size_t written = 0;
    size_t i = 0;
    while (i < n) {
        size_t bestLength = 0;
        size_t bestDistance = 0;
        size_t farthest = i < kMaxDistance ? i : kMaxDistance;
        for (size_t d = 1; d <= farthest; ++d) {
            size_t length = 0;
            while (length < kMaxMatch && i + length < n && text[i + length] == text[i + length - d]) ++length;
            if (length > bestLength) {
                bestLength = length;
                bestDistance = d;
            }
        }
        if (bestLength >= kMinMatch) {
            out[written++] = kTokenBackReference;
            out[written++] = uint8_t(bestDistance);
            out[written++] = uint8_t(bestLength);
            i += bestLength;
        } else {
            if (text[i] >= kTokenBackReference) out[written++] = kTokenLiteral;
            out[written++] = text[i];
            ++i;
        }
    }
    return written;
}

// Reads one UTF-8 sequence at text[i] (i < n): answers its byte length and
// the code point, or 0 for a malformed, overlong, surrogate or cut sequence.
inline size_t DecodeUtf8(const uint8_t* text, size_t n, size_t i, uint32_t* codePoint) {
    uint8_t b = text[i];
    size_t length;
    uint32_t cp;
    if (b < 0x80) {
        *codePoint = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        length = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        length = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        length = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    if (i + length > n) return 0;
    for (size_t k = 1; k < length; ++k) {
        uint8_t c = text[i + k];
        if ((c & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    *codePoint = cp;
    return length;
}

}  // namespace messagepack
