// Byte views of text for tests that compare what the server holds: the upper
// hexadecimal digits of bytes, and the bytes of a UTF-16 text in a code page
// through the platform layer's conversion.
#pragma once
#include <string>

#include "platform/CodePage.h"

namespace tk::test {

inline std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// The bytes of a UTF-16 text in a code page, as the server should hold them.
inline std::string InCodePage(const std::u16string& text, int codePage) {
    if (text.empty()) return "";
    const int n = platform::WideToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    platform::WideToMultiByte(codePage, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace tk::test
