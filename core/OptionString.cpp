// Option strings: the key is searched pair by pair in case-folded copies,
// whose positions are those of the original text because the fold maps one
// unit to one unit.
#include "core/OptionString.h"

#include <cstring>

namespace {

int64_t SkipBlanks(const char16_t* s, int64_t i, int64_t n) {
    while (i < n && s[i] == u' ') ++i;
    return i;
}

}  // namespace

namespace {

// The first pair at or after `pairStart` (the start of a pair) that has the
// key, in folded text and key; its positions as LocateOption gives them.
bool LocateFolded(const char16_t* s, int64_t n, const char16_t* k, int64_t m, int64_t pairStart,
                  int64_t* keyPosition, int64_t* valueStart, int64_t* valueEnd) {
    while (pairStart <= n) {
        int64_t i = SkipBlanks(s, pairStart, n);
        if (i + m <= n && std::memcmp(s + i, k, size_t(m) * sizeof(char16_t)) == 0) {
            int64_t j = SkipBlanks(s, i + m, n);
            if (j < n && s[j] == u'=') {
                int64_t start = SkipBlanks(s, j + 1, n);
                int64_t end = start;
                while (end < n && s[end] != u';') ++end;
                *keyPosition = i;
                *valueStart = start;
                *valueEnd = end - 1;
                return true;
            }
        }
        // On to the next pair.
        int64_t next = pairStart;
        while (next < n && s[next] != u';') ++next;
        if (next >= n) break;
        pairStart = next + 1;
    }
    return false;
}

}  // namespace

bool LocateOption(const CTString& options, const char16_t* key, int64_t* keyPosition, int64_t* valueStart,
                  int64_t* valueEnd) {
    if (options.IsEmpty() || !key || !*key) return false;
    CTString folded(options);
    CTString foldedKey(key);
    folded.FoldCase();
    foldedKey.FoldCase();
    int64_t position = 0, start = 0, end = -1;
    if (!LocateFolded(folded.GetText(), folded.GetLength(), foldedKey.GetText(), foldedKey.GetLength(), 0,
                      &position, &start, &end))
        return false;
    if (keyPosition) *keyPosition = position;
    if (valueStart) *valueStart = start;
    if (valueEnd) *valueEnd = end;
    return true;
}

int CountOptions(const CTString& options, const char16_t* key) {
    if (options.IsEmpty() || !key || !*key) return 0;
    CTString folded(options);
    CTString foldedKey(key);
    folded.FoldCase();
    foldedKey.FoldCase();
    const int64_t n = folded.GetLength();
    int count = 0;
    int64_t position = 0, start = 0, end = -1;
    // The pair after a found one starts past its value's ';'.
    for (int64_t from = 0;
         from <= n && LocateFolded(folded.GetText(), n, foldedKey.GetText(), foldedKey.GetLength(), from, &position,
                                   &start, &end);
         from = end + 2)
        ++count;
    return count;
}

int ExtractOption(CTString& value, bool& found, CTString& options, const char16_t* key, bool remove) {
    value = CTString();
    found = false;
    int64_t keyPosition = 0, valueStart = 0, valueEnd = -1;
    if (!LocateOption(options, key, &keyPosition, &valueStart, &valueEnd)) return 1;
    found = true;
    if (valueEnd >= valueStart) {
        value = options.Mid(valueStart, valueEnd - valueStart + 1);
        value.TrimRight();
    }
    if (!remove) return 1;
    const char16_t* s = options.GetText();
    const int64_t n = options.GetLength();
    int64_t start = keyPosition;
    while (start > 0 && s[start - 1] == u' ') --start;
    int64_t end = valueEnd + 1;
    while (end < n && (s[end] == u' ' || s[end] == u';')) ++end;
    options.Delete(start, end - start);
    s = options.GetText();
    int64_t lead = 0;
    while (s[lead] == u' ' || s[lead] == u';') ++lead;
    options.Delete(0, lead);
    return 1;
}
