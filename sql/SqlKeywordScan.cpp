// The statement-text scans of sql/SqlKeywordScan.h.
#include "sql/SqlKeywordScan.h"

#include <string>

#include "core/HostLocale.h"
#include "core/TString.h"
#include "server/SqlConnection.h"

namespace {

char16_t AsciiUpper(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

// Whether `text` holds the upper-case ASCII `word` at `at`, in any case.
bool HasWordAt(const char16_t* text, int64_t length, int64_t at, const char16_t* word) {
    for (int64_t i = 0; word[i]; ++i) {
        if (at + i >= length || AsciiUpper(text[at + i]) != word[i]) return false;
    }
    return true;
}

int64_t SkipBlanks(const char16_t* text, int64_t length, int64_t i) {
    while (i < length && IsBlankChar(text[i])) ++i;
    return i;
}

}  // namespace

bool IsSqlSeparator(char16_t c) {
    switch (c) {
    case u'\t': case u'\n': case u'\r': case u' ':
    case u'!': case u'%': case u'(': case u')': case u'*': case u'+': case u',': case u'-': case u'/': case u'=':
        return true;
    default:
        return false;
    }
}

int64_t FindKeywordBackward(const CSqlConnection& connection, const char16_t* text, const char16_t* keyword,
                            int64_t start) {
    const int64_t n = int64_t(WideLength(text));
    const int64_t k = int64_t(WideLength(keyword));
    if (n == 0 || k == 0) return -1;
    if (start == -1) start = n - 1;
    if (start <= 0) return -1;
    if (start >= n) start = n - 1;

    std::u16string folded(text, size_t(n));
    std::u16string word(keyword, size_t(k));
    FoldCaseInPlace(folded.data(), folded.size());
    FoldCaseInPlace(word.data(), word.size());
    const char16_t* t = folded.data();
    const char16_t open = connection.GetOpenQuote().GetAt(0);
    const char16_t close = connection.GetCloseQuote().GetAt(0);
    auto separatorAt = [&](int64_t i) { return i < 0 || i >= n || IsSqlSeparator(t[i]); };

    int64_t i = start;
    while (i >= 0) {
        const char16_t c = t[i];
        if (c == u'\'') {
            // Backwards the closing quote comes first; a quote preceded by a
            // quote or a backslash is escaped and does not end the literal.
            int64_t j = i - 1;
            while (j >= 0) {
                if (t[j] == u'\'') {
                    if (j > 0 && (t[j - 1] == u'\'' || t[j - 1] == u'\\')) {
                        j -= 2;
                        continue;
                    }
                    break;
                }
                --j;
            }
            i = j - 1;
            continue;
        }
        if (close != 0 && c == close && separatorAt(i + 1)) {
            int64_t j = i - 1;
            while (j >= 0 && !(t[j] == open && separatorAt(j - 1))) --j;
            i = j - 1;
            continue;
        }
        if (i + k <= n && folded.compare(size_t(i), size_t(k), word) == 0 && separatorAt(i - 1) &&
            separatorAt(i + k))
            return i;
        --i;
    }
    return -1;
}

bool HasRowLimit(const CSqlConnection& connection, const char16_t* text) {
    const int64_t n = int64_t(WideLength(text));
    if (n == 0 || !HasWordAt(text, n, 0, u"SELECT")) return false;
    if (FindKeywordBackward(connection, text, u"LIMIT", -1) > 0) return true;
    if (n < 12) return false;
    const int64_t i = SkipBlanks(text, n, 6);
    return HasWordAt(text, n, i, u"TOP") && i + 3 < n && IsBlankChar(text[i + 3]);
}

bool IsSetStatement(const char16_t* text) {
    const int64_t n = int64_t(WideLength(text));
    int64_t i = SkipBlanks(text, n, 0);
    if (!HasWordAt(text, n, i, u"SET")) return false;
    i += 3;
    if (i >= n || !IsBlankChar(text[i])) return false;
    i = SkipBlanks(text, n, i);
    const int64_t name = i;
    while (i < n && !IsBlankChar(text[i]) && text[i] != u'=') ++i;
    if (i == name) return false;
    i = SkipBlanks(text, n, i);
    const int64_t run = i;
    while (i < n && !IsBlankChar(text[i])) ++i;
    return i > run && i == n;
}

bool EndsWithLimitZero(const char16_t* text) {
    int64_t end = int64_t(WideLength(text));
    while (end > 0 && IsSqlSeparator(text[end - 1])) --end;
    const int64_t word = end - 7;  // "LIMIT 0"
    if (word < 1 || !IsSqlSeparator(text[word - 1])) return false;
    return HasWordAt(text, end, word, u"LIMIT 0");
}
