// Code-page conversion between narrow text and UTF-16: the platform's stand-in
// for the system's multi-byte and wide conversions. Code page 1252 comes from
// a table of its own, 65001 (UTF-8) from an own codec, the other ANSI code
// pages of the driver (874, 932, 936, 949, 950, 1250-1258, 1361) from glibc
// iconv. There is never a best-fit mapping: a character that the target code
// page lacks becomes the default character ('?'), and an ASCII character
// never becomes a non-ASCII byte. A non-ASCII character becomes bytes of
// 0x80 and above in UTF-8 and the single-byte code pages, but not in the
// double-byte ones (932, 936, 949, 950, 1361): there the second byte of a
// character may be an ASCII byte, the backslash 0x5C or the backquote 0x60
// among them (U+8868 is 95 5C in 932). Narrow text of those code pages is
// therefore never scanned byte by byte for quotes, escapes or wildcards; it
// is converted to UTF-16 first (IsDoubleByteCodePage).
//
// The core conversions (core/CodePage.h) and the text builders stand on this.
#pragma once

#include <cstddef>

namespace platform {

// Flags of MultiByteToWide.
inline constexpr unsigned MB_PRECOMPOSED = 0x1;        // accepted; texts are never composed
inline constexpr unsigned MB_ERR_INVALID_CHARS = 0x8;  // fail on an invalid byte sequence
// Flags of WideToMultiByte.
inline constexpr unsigned WC_ERR_INVALID_CHARS = 0x80;   // fail on an unpaired surrogate (UTF-8)
inline constexpr unsigned WC_NO_BEST_FIT_CHARS = 0x400;  // accepted; there is no best fit at all

inline constexpr int CP_ACP = 0;  // the system's ANSI code page, 1252 here
inline constexpr int CP_THREAD_ACP = 3;
inline constexpr int CP_UTF8 = 65001;

// The code unit that an invalid byte sequence decodes to when invalid input
// is not an error.
inline constexpr char16_t kReplacementChar = 0xFFFD;

// The two halves of a UTF-16 surrogate pair.
inline constexpr bool IsHighSurrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline constexpr bool IsLowSurrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Bytes 0x80-0x9F of code page 1252; 0xA0-0xFF are U+00A0-U+00FF. The five
// bytes the code page leaves undefined map to the C1 controls of their value.
inline constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80-87
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  // 88-8F
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90-97
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  // 98-9F
};

// True for the code pages that the conversions below know.
bool IsValidCodePage(int codePage);
// True for the double-byte code pages, whose characters' second bytes may
// be ASCII bytes.
bool IsDoubleByteCodePage(int codePage);

// Converts srcLen bytes of src (-1: up to and including the NUL) from the code
// page to UTF-16. dstLen 0: answers the units needed and writes nothing.
// Otherwise answers the units written, or 0 when dst is too small, the code
// page is unknown, srcLen is 0, or (with MB_ERR_INVALID_CHARS) the input holds
// an invalid sequence; without that flag an invalid sequence gives U+FFFD.
int MultiByteToWide(int codePage, unsigned flags, const char* src, int srcLen, char16_t* dst, int dstLen);

// Converts srcLen units of src (-1: up to and including the NUL) from UTF-16
// to the code page. dstLen 0: answers the bytes needed. Otherwise answers the
// bytes written, or 0 on failure as above. A character the code page lacks is
// written as defaultChar (null: "?") and sets *usedDefaultChar when given; an
// unpaired surrogate counts as such a character (UTF-8: U+FFFD, or a failure
// with WC_ERR_INVALID_CHARS).
int WideToMultiByte(int codePage, unsigned flags, const char16_t* src, int srcLen, char* dst, int dstLen,
                    const char* defaultChar, bool* usedDefaultChar);

// Outcome of a conversion that writes as much as fits.
struct ConversionResult {
    int read = 0;              // source units (bytes or UTF-16 units) consumed
    int written = 0;           // destination units written
    bool ok = true;            // false: unknown code page, or invalid input with an error flag
    bool usedDefault = false;  // a character was replaced by the default character
    bool complete = false;     // the whole source was converted
};

// For the code pages whose decoding without MB_ERR_INVALID_CHARS cannot fail
// (UTF-8 and the single-byte ones): the most UTF-16 units that srcLen bytes
// give, so that one conversion into a buffer of that size does the whole
// work. -1 for the others (the caller counts first), for unknown pages and
// for more bytes than an int counts.
std::ptrdiff_t MultiByteToWideMaxUnitsOf(int codePage, std::size_t srcLen);
inline std::ptrdiff_t MultiByteToWideMaxUnits(int codePage, std::size_t srcLen) {
    // UTF-8 gives at most one unit per byte (a pair takes four bytes, an
    // invalid subpart one U+FFFD); asked for every cell a reader converts.
    if (codePage == CP_UTF8 && srcLen < 0x80000000u) return static_cast<std::ptrdiff_t>(srcLen);
    return MultiByteToWideMaxUnitsOf(codePage, srcLen);
}

// Convert srcLen units (no -1 here) into at most dstLen units, stopping before
// the first character that does not fit whole: a multi-byte sequence or a
// surrogate pair is never split. Nothing is terminated. The flags and the
// default character are those of the functions above.
ConversionResult MultiByteToWidePrefix(int codePage, unsigned flags, const char* src, std::size_t srcLen,
                                       char16_t* dst, std::size_t dstLen);
ConversionResult WideToMultiBytePrefix(int codePage, unsigned flags, const char16_t* src, std::size_t srcLen,
                                       char* dst, std::size_t dstLen, const char* defaultChar = nullptr);

// The length of the longest prefix of n bytes of UTF-8 that ends on a
// character boundary (a cut sequence at the end is left out).
std::size_t Utf8BoundaryPrefix(const char* text, std::size_t n);

// The length of the longest prefix of n bytes that is valid UTF-8 (n when all
// of it is). When it is shorter, *invalidLength (when given) is the length of
// the invalid subpart that follows it, the bytes that one U+FFFD stands for
// when the text is decoded; otherwise 0.
std::size_t Utf8ValidPrefix(const char* text, std::size_t n, std::size_t* invalidLength = nullptr);

}  // namespace platform
