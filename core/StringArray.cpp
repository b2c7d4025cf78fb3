// CStringArray (core/StringArray.h): owned strings, find, sorts, join and
// split, and SortTextLines.
#include "core/StringArray.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

// Keeps an array of pointers to heap strings, where each string put in is a fresh object the array
// deletes later. The operations that add strings end in AdoptAt, which holds the new string until
// its slot exists. Sorting moves only the pointers, so a string keeps its address while its index
// changes. Split and Join turn a text into strings and back, and SortTextLines chains the two
// around a sort that folds ASCII letters only.
char16_t FoldAsciiLower(char16_t c) {
    return c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
}

// Compares unsigned 16-bit units, not characters. The terminator takes part as 0, so a prefix
// sorts first: "ab" against "abc" meets 0 against 'c' and gives -1.
int CompareOrdinal(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        if (*a != *b) return *a < *b ? -1 : 1;
        if (*a == 0) return 0;
    }
}

// Folding goes to lower case, which decides where the signs between Z and a fall: "_" (0x5F) sorts
// before "A", which is compared as 0x61. Letters outside ASCII keep their case.
int CompareAsciiNoCase(const char16_t* a, const char16_t* b) {
    for (;; ++a, ++b) {
        char16_t x = FoldAsciiLower(*a), y = FoldAsciiLower(*b);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

}  // namespace

CStringArray::~CStringArray() {
    RemoveAll();
}

int32_t CStringArray::AdoptAt(int32_t index, CTString* string) {
    // Deletes the string if growing the array throws; ownership passes to the slot only at the
    // release below.
    std::unique_ptr<CTString> owned(string);
    if (index == GetCount()) {
        CDynArray::Append(&string);
    } else {
        CDynArray::InsertAt(index, &string);
    }
    owned.release();
    return index;
}

void CStringArray::AppendArray(const CStringArray& other) {
    if (&other == this) {
        // Appending to itself: copy only the strings that were there.
        int32_t n = GetCount();
        // The count is read once beforehand, since each AddString raises it and a loop testing
        // GetCount() would not end.
        for (int32_t i = 0; i < n; ++i) AddString(*GetAt(i));
        return;
    }
    for (int32_t i = 0; i < other.GetCount(); ++i) AddString(*other.GetAt(i));
}

int32_t CStringArray::Add(const char16_t* text) {
    return AdoptAt(GetCount(), new CTString(text));
}

int32_t CStringArray::AddString(const CTString& text) {
    return Add(text.GetText());
}

void CStringArray::InsertAt(int32_t index, const char16_t* text) {
    AdoptAt(index, new CTString(text));
}

void CStringArray::InsertStringAt(int32_t index, const CTString& text) {
    InsertAt(index, text.GetText());
}

void CStringArray::SetAt(int32_t index, const char16_t* text) {
    // The text may be the replaced string's own: copy before deleting.
    CTString* fresh = new CTString(text);
    CTString* old = GetAt(index);
    // The slot changes only after the new string exists, so a failed allocation leaves the old one
    // in place. The index must name an existing slot.
    Slots()[index] = fresh;
    delete old;
}

void CStringArray::SetStringAt(int32_t index, const CTString& text) {
    SetAt(index, text.GetText());
}

void CStringArray::RemoveAt(int32_t index) {
    // The pointer is fetched first because removing the slot loses it, and the string would then
    // leak.
    CTString* old = GetAt(index);
    CDynArray::RemoveAt(index);
    delete old;
}

void CStringArray::RemoveAll() {
    CTString** slots = Slots();
    for (int32_t i = GetCount() - 1; i >= 0; --i) delete slots[i];
    m_count = 0;
}

CTString* CStringArray::GetAt(int32_t index) const {
    return *static_cast<CTString* const*>(ElementAt(index));
}

int32_t CStringArray::Find(const char16_t* text, bool exact, int32_t start) const {
    if (start < 0) start = 0;
    if (!text) text = u"";
    for (int32_t i = start; i < GetCount(); ++i) {
        const CTString* s = Slots()[i];
        // The inexact match uses EqualsNoCase, not the ASCII folding of SortNoCase, so the two may
        // disagree on which texts are equal.
        if (exact ? CompareOrdinal(s->GetText(), text) == 0 : s->EqualsNoCase(text)) return i;
    }
    return -1;
}

void CStringArray::SortOrdinal() {
    std::sort(Slots(), Slots() + GetCount(), [](const CTString* a, const CTString* b) {
        return CompareOrdinal(a->GetText(), b->GetText()) < 0;
    });
}

void CStringArray::SortNoCase() {
    // std::sort is not stable: strings differing only in ASCII case, such as "abc" and "ABC", may
    // end up in either order.
    std::sort(Slots(), Slots() + GetCount(), [](const CTString* a, const CTString* b) {
        return CompareAsciiNoCase(a->GetText(), b->GetText()) < 0;
    });
}

void CStringArray::SortOrdinalDescending() {
    std::sort(Slots(), Slots() + GetCount(), [](const CTString* a, const CTString* b) {
        return CompareOrdinal(a->GetText(), b->GetText()) > 0;
    });
}

int CStringArray::Join(CTString& out, const char16_t* separator) const {
    int32_t n = GetCount();
    if (n == 0) return 1;
    size_t separatorLength = WideLength(separator);
    // An empty array has already returned, so n - 1 cannot wrap. For "ab", "c" and "" with ", "
    // the total is 2 * 2 + 3 = 7 units, giving "ab, c, ".
    size_t total = separatorLength * size_t(n - 1);
    for (int32_t i = 0; i < n; ++i) total += size_t(Slots()[i]->GetLength());
    // Built apart from out, so a failed Reserve leaves out untouched and out may even be one of
    // the strings being joined.
    CTString joined;
    if (total == 0) {
        out = static_cast<CTString&&>(joined);
        return 1;
    }
    try {
        joined.Reserve(total);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    char16_t* p = joined.GetBuffer();
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && separatorLength) {
            std::memcpy(p, separator, separatorLength * sizeof(char16_t));
            p += separatorLength;
        }
        size_t length = size_t(Slots()[i]->GetLength());
        std::memcpy(p, Slots()[i]->GetText(), length * sizeof(char16_t));
        p += length;
    }
    *p = 0;
    out = static_cast<CTString&&>(joined);
    return 1;
}

void CStringArray::SplitText(const char16_t* text, const char16_t* separator) {
    Split(CTString(text), separator);
}

void CStringArray::Split(const CTString& text, const char16_t* separator) {
    // The text may be one of this array's own strings: cut a copy.
    CTString source(text);
    RemoveAll();
    if (source.IsEmpty()) return;
    // One walk from separator to separator, the tokens GetToken would give
    // for 0, 1, ... (an empty separator: the whole text).
    const size_t separatorLength = WideLength(separator);
    const char16_t* current = source.GetText();
    for (;;) {
        // Empty tokens are kept: "a,,b" cut at "," gives "a", "" and "b", and "a," gives "a" and
        // "".
        const char16_t* hit = separatorLength ? WideFind(current, separator) : nullptr;
        const size_t length = hit ? size_t(hit - current) : WideLength(current);
        AdoptAt(GetCount(), new CTString(current, length));
        if (!hit) return;
        current = hit + separatorLength;
    }
}

void CStringArray::AddRepeated(const char16_t* text, int32_t n) {
    for (int32_t i = 0; i < n; ++i) Add(text);
}

int32_t CStringArray::AddN(const char16_t* text, int32_t n) {
    // A negative n is taken as 0; cast directly to size_t it would become a huge length.
    return AdoptAt(GetCount(), new CTString(text, n > 0 ? size_t(n) : 0));
}

int32_t CStringArray::AddTaken(CTString& text) {
    // The empty string is added before the buffer moves, so if the allocation throws, the caller's
    // text is still whole.
    int32_t index = AdoptAt(GetCount(), new CTString());
    *GetAt(index) = static_cast<CTString&&>(text);
    return index;
}

// Only the pair "\r\n" cuts; a lone "\n" stays inside its line. Empty lines sort first, so
// "b\r\n\r\na" becomes "\r\na\r\nb". An empty text gives no lines, and Join then answers 1 and
// leaves out as it was.
int SortTextLines(const char16_t* text, CTString& out) {
    CStringArray lines;
    lines.SplitText(text, u"\r\n");
    lines.SortNoCase();
    return lines.Join(out, u"\r\n");
}
