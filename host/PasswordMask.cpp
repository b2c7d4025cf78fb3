// The password-option masking of error texts (host/PasswordMask.h).
#include "host/PasswordMask.h"

#include "core/TString.h"
#include "core/TextBuilder.h"

namespace {

char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }
bool IsWordChar(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
}

// Whether the key that ends just before `end` (blanks before the '=' already
// skipped) ends in one of the password words, starting a word there.
bool KeyNamesPassword(const char16_t* text, const char16_t* end) {
    static const char16_t* const kWords[] = {u"password", u"passwd", u"pwd"};
    for (const char16_t* word : kWords) {
        size_t n = WideLength(word);
        if (size_t(end - text) < n) continue;
        const char16_t* start = end - n;
        bool same = true;
        for (size_t i = 0; i < n && same; ++i) same = FoldAscii(start[i]) == word[i];
        if (same && (start == text || !IsWordChar(start[-1]))) return true;
    }
    return false;
}

// The end of an option value: the next ';' or line end, or the text's end.
const char16_t* ValueEnd(const char16_t* p) {
    while (*p && *p != u';' && *p != u'\r' && *p != u'\n') ++p;
    return p;
}

}  // namespace

bool MaskPasswordOptions(const char16_t* text, CTString& masked) {
    if (text == nullptr) return false;
    CWideTextBuilder out(256);
    bool found = false;
    const char16_t* copied = text;  // start of what is not written out yet
    for (const char16_t* p = text; *p; ++p) {
        if (*p != u'=') continue;
        const char16_t* keyEnd = p;
        while (keyEnd > text && (keyEnd[-1] == u' ' || keyEnd[-1] == u'\t')) --keyEnd;
        if (!KeyNamesPassword(text, keyEnd)) continue;
        const char16_t* valueEnd = ValueEnd(p + 1);
        found = true;
        out.Append(copied, p + 1 - copied);
        out.Append(u"***", 3);
        copied = valueEnd;
        p = valueEnd - 1;  // the loop steps onto the separator
    }
    if (!found) return false;
    out.Append(copied, int64_t(WideLength(copied)));
    masked.AssignChars(out.GetText(), size_t(out.GetLength()));
    return true;
}
