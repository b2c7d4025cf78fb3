// The CTString operations that stand on other parts of the driver: the host's
// case-insensitive comparison and case mapping (core/HostLocale.h) and the
// platform's code-page conversion. The host-string assignment is in
// core/TStringHostString.cpp.
#include "core/TString.h"

#include "core/HostLocale.h"
#include "platform/CodePage.h"

#include <cstdlib>
#include <cstring>
#include <new>

bool CTString::EqualsNoCase(const char16_t* text) const {
    bool otherEmpty = !text || !*text;
    if (IsEmpty())
        return otherEmpty;
    if (otherEmpty)
        return false;
    return CompareNamesNoCase(m_text, text) == 0;
}

void CTString::FoldCase() {
    if (!IsEmpty())
        FoldCaseInPlace(m_text, WideLength(m_text));
}

void CTString::AssignNarrow(const char* text, int codePage) {
    size_t n = text ? std::strlen(text) : 0;
    if (n == 0) {
        Assign(nullptr);
        return;
    }
    // A byte gives at most one UTF-16 unit; the text ends after the units
    // converted, which may be fewer than the bytes.
    auto* buffer = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (!buffer)
        throw std::bad_alloc();
    platform::ConversionResult r = platform::MultiByteToWidePrefix(codePage, 0, text, n, buffer, n);
    size_t units = r.ok ? size_t(r.written) : 0;
    buffer[units] = 0;
    if (units == 0) {
        std::free(buffer);
        Assign(nullptr);
        return;
    }
    Assign(nullptr);
    m_text = buffer;
}
