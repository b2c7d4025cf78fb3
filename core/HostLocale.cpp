// Host locale wrappers: each calls one operation of the host's locale service
// at its position; the ASCII fallback serves only until the host is bound.
#include "core/HostLocale.h"

#include "core/TString.h"
#include "host/HostServices.h"

#include <memory>

namespace {

constexpr uint32_t kCompareFlags = kHostCompareIgnoreCase | kHostCompareIgnoreNonSpace;

char16_t FoldAscii(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 0x20) : c; }

int CompareAsciiNoCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = FoldAscii(*a), y = FoldAscii(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

}  // namespace

int GetHostCharset() {
    if (!gHostLocaleService) return 0;
    int charset = gHostLocaleService->GetCharset();
    return charset == 127 ? 0 : charset;
}

void FoldCaseInPlace(char16_t* text, size_t length) {
    if (!text) return;
    IHostLocaleService* locale = gHostLocaleService;
    for (size_t i = 0; i < length; ++i) {
        if (!locale) {
            text[i] = FoldAscii(text[i]);
            continue;
        }
        // One unit in, one out: a mapping that answers anything else keeps the unit,
        // so positions in the folded text stay positions in the original.
        char16_t out[2] = {text[i], 0};
        char16_t in = text[i];
        if (locale->MapCharacters(1, out, 2, &in, 1) == 1) text[i] = out[0];
    }
}

int CompareNoCaseHost(const char16_t* first, const char16_t* second) {
    if (!first) first = u"";
    if (!second) second = u"";
    if (!gHostLocaleService) return CompareAsciiNoCase(first, second);
    return gHostLocaleService->CompareText(kHostLocaleUserDefault, kCompareFlags, first, -1, second, -1);
}

int MapTextNoCase(const char16_t* text, char16_t* buffer, int bufferSize) {
    if (!text || !buffer || bufferSize <= 0) return 0;
    if (gHostLocaleService)
        return gHostLocaleService->MapText(kHostLocaleMapping, kCompareFlags, text, -1, buffer, bufferSize);
    size_t n = WideLength(text);
    if (n + 1 > static_cast<size_t>(bufferSize)) return 0;
    for (size_t i = 0; i <= n; ++i) buffer[i] = FoldAscii(text[i]);
    return static_cast<int>(n + 1);
}

int CompareNamesNoCase(const char16_t* first, const char16_t* second) { return CompareNoCaseHost(first, second); }

uint32_t HashNameNoCase(const char16_t* text) {
    if (!text) return 0;
    size_t n = WideLength(text);
    constexpr size_t kStackUnits = 1024 / sizeof(char16_t);
    char16_t stackBuffer[kStackUnits];
    std::unique_ptr<char16_t[]> heapBuffer;
    char16_t* buffer = stackBuffer;
    if (n + 1 >= kStackUnits) {
        heapBuffer.reset(new char16_t[n + 1]);
        buffer = heapBuffer.get();
    }
    int written = MapTextNoCase(text, buffer, static_cast<int>(n + 1));
    uint32_t hash = 0;
    if (written <= 0) {
        // The host could not map it: sum the ASCII fold, which is all the fold
        // can be relied on to agree with for such a text.
        for (size_t i = 0; i < n; ++i) hash += FoldAscii(text[i]);
        return hash;
    }
    for (int i = 0; i < written && buffer[i]; ++i) hash += buffer[i];
    return hash;
}
