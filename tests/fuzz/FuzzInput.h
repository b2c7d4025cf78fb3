// What every harness of tests/fuzz shares: the input cut into fields, texts
// decoded from those fields, the check that turns a broken promise into a
// finding, and the binding of the driver code to the stand-in runtime.
//
// An input is one or more fields separated by NUL bytes, so that a seed file
// stays readable text; numbers are words of a field (Words, Number, Real). A field becomes UTF-16 by a lenient UTF-8 reading:
// well-formed sequences give their characters, a three-byte form of a
// surrogate gives that lone surrogate, and any other byte gives the Latin-1
// character of its value; so every unit the driver may meet can be written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/InProcessHost.h"

namespace tk::fuzz {

// The input cut at its NUL bytes; at most `maxFields` fields (the last one
// keeps the rest, NULs and all).
inline std::vector<std::string> Fields(const uint8_t* data, size_t size, size_t maxFields) {
    std::vector<std::string> fields(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && fields.size() < maxFields) {
            fields.emplace_back();
            continue;
        }
        fields.back().push_back(char(data[i]));
    }
    return fields;
}

// The field as UTF-16, as described above; a NUL inside becomes U+FFFD, so
// the text's terminator is its end.
inline std::u16string Wide(const std::string& bytes) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    auto continuation = [&](size_t i) { return i < n && (s[i] & 0xC0) == 0x80; };
    for (size_t i = 0; i < n;) {
        const unsigned char b = s[i];
        if (b >= 0xC2 && b < 0xE0 && continuation(i + 1)) {
            out.push_back(char16_t(((b & 0x1F) << 6) | (s[i + 1] & 0x3F)));
            i += 2;
        } else if (b >= 0xE0 && b < 0xF0 && continuation(i + 1) && continuation(i + 2)) {
            const char16_t c = char16_t(((b & 0x0F) << 12) | ((s[i + 1] & 0x3F) << 6) | (s[i + 2] & 0x3F));
            out.push_back(c >= 0x800 ? c : char16_t(b));
            i += c >= 0x800 ? 3 : 1;
        } else if (b >= 0xF0 && b < 0xF5 && continuation(i + 1) && continuation(i + 2) && continuation(i + 3)) {
            const uint32_t cp = (uint32_t(b & 0x07) << 18) | (uint32_t(s[i + 1] & 0x3F) << 12) |
                                (uint32_t(s[i + 2] & 0x3F) << 6) | (s[i + 3] & 0x3F);
            if (cp < 0x10000 || cp > 0x10FFFF) {
                out.push_back(char16_t(b));
                i += 1;
                continue;
            }
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            i += 4;
        } else {
            out.push_back(b == 0 ? char16_t(0xFFFD) : char16_t(b));
            i += 1;
        }
    }
    return out;
}

// The words of a field, cut at blanks: numbers and choices (flags, code
// pages, sizes, insert kinds) are written as text, so that seeds stay
// readable and fields never hold a NUL.
inline std::vector<std::string> Words(const std::string& field) {
    std::vector<std::string> words;
    std::string word;
    for (char c : field) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// A word as a number (decimal, 0x hexadecimal or 0 octal, as strtoll reads
// it; a negative text wraps as an unsigned one); `fallback` for a missing word.
inline uint64_t Number(const std::vector<std::string>& words, size_t index, uint64_t fallback = 0) {
    if (index >= words.size()) return fallback;
    const char* text = words[index].c_str();
    return *text == '-' ? uint64_t(std::strtoll(text, nullptr, 0)) : std::strtoull(text, nullptr, 0);
}

// A word as a double (strtod: "nan", "inf" and "1e400" too).
inline double Real(const std::vector<std::string>& words, size_t index) {
    return index < words.size() ? std::strtod(words[index].c_str(), nullptr) : 0.0;
}

// Binds the driver code to the stand-in runtime once; a harness that cannot
// bind stops at once instead of reporting every input.
inline void BindHost() {
    static const bool bound = tk::test::BindInProcessHost();
    if (!bound) {
        std::fprintf(stderr, "cannot bind the stand-in runtime\n");
        std::abort();
    }
}

}  // namespace tk::fuzz

// A promise of the code under test that the input broke: printed, then the
// process aborts, which libFuzzer reports and keeps as a crashing input.
#define TK_FUZZ_CHECK(condition)                                                              \
    do {                                                                                      \
        if (!(condition)) {                                                                   \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                     \
        }                                                                                     \
    } while (0)
