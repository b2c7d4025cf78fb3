// Code-page conversions of the driver on the platform's converters. The
// buffer conversions between UTF-8 and a code page work through UTF-16 in
// chunks on the stack and stop before a character that would not fit whole.
#include "core/CodePage.h"

#include "core/TString.h"
#include "platform/AsciiRun.h"
#include "platform/CodePage.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

// Units of the UTF-16 work chunk between the two halves of a conversion.
constexpr size_t kChunkUnits = 512;

// Decodes `count` bytes of one code page and encodes them into another,
// chunk by chunk; stops before the first character that does not fit whole.
int ConvertThroughWide(int sourceCodePage, int targetCodePage, const char* run, size_t count, char* buffer,
                       size_t size) {
    char16_t work[kChunkUnits];
    size_t in = 0, out = 0;
    while (in < count) {
        platform::ConversionResult d =
            platform::MultiByteToWidePrefix(sourceCodePage, 0, run + in, count - in, work, kChunkUnits);
        if (!d.ok) return -1;
        if (d.read == 0) break;
        platform::ConversionResult e = platform::WideToMultiBytePrefix(
            targetCodePage, 0, work, static_cast<size_t>(d.written), buffer + out, size - out);
        if (!e.ok) return -1;
        out += static_cast<size_t>(e.written);
        if (e.read < d.written) break;  // the buffer is full
        in += static_cast<size_t>(d.read);
    }
    return static_cast<int>(out);
}

// Whether the platform converts the code page; the last one found valid is
// remembered, since every text cell of a row asks for the same one.
bool IsConvertedCodePage(int codePage) {
    static std::atomic<int> lastValid{0};
    if (codePage != 0 && lastValid.load(std::memory_order_relaxed) == codePage) return true;
    if (!platform::IsValidCodePage(codePage)) return false;
    lastValid.store(codePage, std::memory_order_relaxed);
    return true;
}

// Copies UTF-8 into at most size bytes: valid characters as they are, each
// invalid subpart as U+FFFD (as the decoder reads it); stops before a
// character that does not fit whole.
int CopyUtf8(const char* run, size_t count, char* buffer, size_t size) {
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    constexpr size_t kReplacementLength = sizeof kReplacement - 1;
    size_t in = 0, out = 0;
    while (in < count) {
        size_t invalid = 0;
        const size_t valid = platform::Utf8ValidPrefix(run + in, count - in, &invalid);
        const size_t room = size - out;
        const size_t n = valid <= room ? valid : platform::Utf8BoundaryPrefix(run + in, room);
        std::memcpy(buffer + out, run + in, n);
        in += n;
        out += n;
        if (n < valid || invalid == 0 || size - out < kReplacementLength) break;
        std::memcpy(buffer + out, kReplacement, kReplacementLength);
        in += invalid;
        out += kReplacementLength;
    }
    return static_cast<int>(out);
}

}  // namespace

int CharsetToCodePage(int charset) {
    switch (charset) {
    case 0:
    case 255: return 1252;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 65001: return 65001;
    default: return 0;
    }
}

int NarrowToWideAlloc(const char* bytes, int count, int codePage, char16_t** outText, int* outLength) {
    *outText = nullptr;
    *outLength = 0;
    if (!bytes || count < -1) return 0;
    const unsigned flags = platform::MB_ERR_INVALID_CHARS | platform::MB_PRECOMPOSED;
    int n = 0;
    if (count != 0) {
        n = platform::MultiByteToWide(codePage, flags, bytes, count, nullptr, 0);
        if (n <= 0) return 0;
    } else if (!platform::IsValidCodePage(codePage)) {
        return 0;
    }
    auto* text = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * (static_cast<size_t>(n) + 1)));
    if (!text) return 0;
    if (n > 0 && platform::MultiByteToWide(codePage, flags, bytes, count, text, n) != n) {
        std::free(text);
        return 0;
    }
    text[n] = 0;
    *outText = text;
    *outLength = n;
    return 1;
}

int WideToNarrowAlloc(const char16_t* text, char** outText, int* outLength, int codePage) {
    *outText = nullptr;
    *outLength = 0;
    if (!text) return 0;
    int n = platform::WideToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0) return 0;
    auto* narrow = static_cast<char*>(std::malloc(static_cast<size_t>(n)));
    if (!narrow) return 0;
    if (platform::WideToMultiByte(codePage, 0, text, -1, narrow, n, nullptr, nullptr) != n) {
        std::free(narrow);
        return 0;
    }
    *outText = narrow;
    *outLength = n;
    return 1;
}

char16_t NarrowCharToWide(char c, int codePage) {
    if (static_cast<unsigned char>(c) < 0x80) return static_cast<unsigned char>(c);
    char16_t out[2];
    platform::ConversionResult r = platform::MultiByteToWidePrefix(codePage, 0, &c, 1, out, 2);
    return r.complete && r.written == 1 ? out[0] : platform::kReplacementChar;
}

char WideCharToNarrow(char16_t c, int codePage) {
    if (c < 0x80) return static_cast<char>(c);
    char out[4];
    platform::ConversionResult r = platform::WideToMultiBytePrefix(codePage, 0, &c, 1, out, sizeof out);
    return r.complete && r.written == 1 && !r.usedDefault ? out[0] : '?';
}

char16_t* NarrowToNewWide(const char* bytes, int count, int codePage) {
    size_t n = 0;
    if (bytes && count != 0) n = count < 0 ? std::strlen(bytes) : static_cast<size_t>(count);
    // A byte gives at most one unit, and four bytes at most two.
    auto* text = static_cast<char16_t*>(std::malloc(sizeof(char16_t) * (n + 1)));
    if (!text) return nullptr;
    size_t written = 0;
    if (n > 0) {
        platform::ConversionResult r = platform::MultiByteToWidePrefix(codePage, 0, bytes, n, text, n);
        if (r.ok) written = static_cast<size_t>(r.written);
    }
    text[written] = 0;
    return text;
}

int CopyWideCount(const char16_t* text, int count, char16_t* buffer, int bufferSize) {
    if (!text || !buffer || bufferSize <= 0 || count == 0 || count < -1) return 0;
    size_t n = count == -1 ? WideLength(text) + 1 : static_cast<size_t>(count);
    n = std::min(n, static_cast<size_t>(bufferSize));
    std::memcpy(buffer, text, n * sizeof(char16_t));
    return static_cast<int>(n);
}

bool IsRepresentableInCodePage(const char16_t* text, int codePage) {
    if (!text || !*text) return true;
    // The platform's conversion never maps a character to a look-alike, so a
    // replaced character is a character the code page lacks.
    bool usedDefault = false;
    int n = platform::WideToMultiByte(codePage, platform::WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr,
                                      &usedDefault);
    return n > 0 && !usedDefault;
}

bool IsRepresentableIn1252(const char16_t* text) { return IsRepresentableInCodePage(text, kCodePage1252); }

int ConvertUtf8RunToCodePage(int targetCodePage, const char* run, size_t count, char* buffer, size_t size) {
    if (count == 0 || size == 0) return 0;
    if (targetCodePage == kCodePageUtf8) {
        return CopyUtf8(run, count, buffer, size);
    }
    // ASCII is the same bytes in UTF-8 and in every code page the platform
    // converts: a leading run of it is copied, the rest goes through UTF-16.
    if (!IsConvertedCodePage(targetCodePage)) return -1;
    const size_t limit = std::min(count, size);
    const size_t ascii = platform::WidenAsciiRun(reinterpret_cast<const unsigned char*>(run), limit, nullptr, limit);
    std::memcpy(buffer, run, ascii);
    if (ascii == limit) return static_cast<int>(ascii);
    const int rest = ConvertThroughWide(kCodePageUtf8, targetCodePage, run + ascii, count - ascii, buffer + ascii,
                                        size - ascii);
    return rest < 0 ? -1 : static_cast<int>(ascii) + rest;
}

int ConvertCodePageRunToUtf8(int sourceCodePage, const char* run, size_t count, char* buffer, size_t size) {
    if (count == 0 || size == 0) return 0;
    if (sourceCodePage == kCodePageUtf8) {
        return CopyUtf8(run, count, buffer, size);
    }
    return ConvertThroughWide(sourceCodePage, kCodePageUtf8, run, count, buffer, size);
}

int ConvertUtf8ToCodePage(int targetCodePage, const char* utf8, int count, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = 0;
    if (utf8 && count != 0) n = count < 0 ? std::strlen(utf8) : static_cast<size_t>(count);
    int written = ConvertUtf8RunToCodePage(targetCodePage, utf8, n, buffer, static_cast<size_t>(size) - 1);
    if (written < 0) written = 0;
    std::memset(buffer + written, 0, static_cast<size_t>(size - written));
    return written;
}

int ConvertCodePageToUtf8(int sourceCodePage, const char* bytes, int count, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    size_t n = 0;
    if (bytes && count != 0) n = count < 0 ? std::strlen(bytes) : static_cast<size_t>(count);
    if (sourceCodePage == kCodePageUtf8) {
        const void* nul = n ? std::memchr(bytes, 0, n) : nullptr;
        if (nul) n = static_cast<size_t>(static_cast<const char*>(nul) - bytes);
    }
    int written = ConvertCodePageRunToUtf8(sourceCodePage, bytes, n, buffer, static_cast<size_t>(size) - 1);
    if (written < 0) written = 0;
    std::memset(buffer + written, 0, static_cast<size_t>(size - written));
    return written;
}
