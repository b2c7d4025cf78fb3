// CTString, the driver's everyday owned UTF-16 string, and the plain-text
// utilities on NUL-terminated texts (bounded lengths and copies, heap
// duplicates) that code uses where a CTString would be too heavy. Wide text
// is char16_t throughout; the own length, compare and find functions below
// replace the C library's wide functions, whose wchar_t is 32 bits here.
// Formatting goes through the project's formatter (core/WideFormat.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

class CHostString;

// The shared constant empty texts handed out instead of null.
inline constexpr char16_t gEmptyWideText[1] = {0};
inline constexpr char gEmptyNarrowText[1] = {0};

// Length, compare and find on NUL-terminated UTF-16 texts. A null text has
// length 0 and compares as the empty text.
size_t WideLength(const char16_t* text);
// The text with its length, measured here once, for handing down through
// layers that each need the length; a null text gives a view without data.
inline std::u16string_view WideView(const char16_t* text) {
    return text ? std::u16string_view(text, WideLength(text)) : std::u16string_view();
}
int WideCompare(const char16_t* a, const char16_t* b);  // by code unit; <0, 0, >0
bool WideEqual(const char16_t* a, const char16_t* b);
const char16_t* WideFindChar(const char16_t* text, char16_t c);       // null when absent
const char16_t* WideFind(const char16_t* text, const char16_t* what);  // an empty `what` is found at the start

// CTString: one pointer to a NUL-terminated UTF-16 buffer from the general
// allocator (malloc/realloc/free), owned by the string.
// Invariants:
//  - a null pointer is the empty string; a buffer holding only the NUL (left
//    by Truncate(0) or TrimRight of blanks) is empty too, and every emptiness
//    test treats both alike;
//  - there is no stored length or capacity; Reserve(n) sizes the buffer to
//    exactly n + 1 units, shortening in place (Truncate, TrimRight) leaves it
//    larger;
//  - copies copy the characters; GetText never answers null.
// Indexes and lengths are in UTF-16 code units. Allocation failure throws
// std::bad_alloc.
class CTString {
public:
    constexpr CTString() noexcept : m_text(nullptr) {}
    CTString(const CTString& other);
    CTString(CTString&& other) noexcept : m_text(other.m_text) { other.m_text = nullptr; }
    CTString(const char16_t* text);
    CTString(const char16_t* text, size_t n);  // at most n units, stopping at a NUL
    ~CTString();

    // Assignment: a null or empty text frees the buffer; the buffer is kept
    // when the new text has the current length.
    void Assign(const char16_t* text);
    CTString& operator=(const char16_t* text) { Assign(text); return *this; }
    CTString& operator=(const CTString& other);
    CTString& operator=(CTString&& other) noexcept;
    void AssignChars(const char16_t* text, size_t n);  // exactly n units, then a NUL
    void AssignN(const char16_t* text, size_t n);      // at most n, stopping at a NUL
    void AssignChar(char16_t c);
    void AssignBlank();
    void AssignHostString(const CHostString& text);
    // A NUL-terminated narrow text of the code page, converted to UTF-16.
    void AssignNarrow(const char* text, int codePage);

    // Growth and appending.
    void Reserve(size_t n);
    void Append(const char16_t* text);
    void Append(const CTString& text) { AppendN(text.m_text, text.GetLength()); }
    void AppendN(const char16_t* text, int64_t n);  // an n-th unit that is NUL is not counted
    void AppendChar(char16_t c);
    void AppendBlank() { AppendChar(u' '); }

    // Queries.
    const char16_t* GetText() const { return m_text ? m_text : gEmptyWideText; }
    int64_t GetLength() const { return m_text ? int64_t(WideLength(m_text)) : 0; }
    bool IsEmpty() const { return !m_text || m_text[0] == 0; }
    char16_t GetAt(int64_t index) const;  // 0 when null or outside the text
    bool Equals(const char16_t* text) const { return WideEqual(GetText(), text); }
    bool EqualsNoCase(const char16_t* text) const;  // through the host's comparison
    int64_t FindChar(char16_t c, int64_t start = 0) const;        // -1 when absent
    int64_t Find(const char16_t* text, int64_t start = 0) const;  // -1 when absent

    // Editing in place.
    void Truncate(int64_t index);  // ignored below 0 or above the length
    void TrimRight();              // trailing blanks (code 32 only)
    void FoldCase();               // through the host's case mapping
    void Delete(int64_t index, int64_t count);

    // Extraction.
    CTString Mid(int64_t index, int64_t count) const;
    CTString MidFrom(int64_t index) const;
    // The n-th token (from 0) of the text cut at the separator; answers 1 when
    // it exists (it may be empty), 0 otherwise (out is emptied). A null or
    // empty separator cuts nothing: the whole text is token 0.
    int GetToken(CTString& out, const char16_t* separator, int n) const;
    int GetDottedPart(CTString& out, int n) const { return GetToken(out, u".", n); }
    int FindToken(const char16_t* separator, int n, const char16_t** start, int64_t* length) const;

    // Formatting (conventions in core/WideFormat.h).
    void FormatV(const char16_t* format, va_list args);
    void Format(const char16_t* format, ...);

    // The raw buffer, null when empty; for code that fills or hands on it.
    char16_t* GetBuffer() { return m_text; }
    // Gives up the buffer to the caller, who frees it with free().
    char16_t* Detach() { char16_t* t = m_text; m_text = nullptr; return t; }

private:
    void Free();

    char16_t* m_text;
};

static_assert(sizeof(CTString) == sizeof(void*), "CTString is one pointer wide");

// Frees the string's buffer and leaves it empty.
void DestroyTString(CTString* text);
// A new string from a wide format and its arguments.
CTString FormatTString(const char16_t* format, ...);

// The client library's version text and the loaded client library's path;
// both start empty and are freed at process exit.
extern CTString gClientVersionText;
extern CTString gClientLibraryPath;

// Plain-text utilities.

// Cuts a wide text before its trailing run of white space (blank, tab, line
// ends, vertical tab, form feed and the other Unicode spaces).
void TrimTrailingSpace(char16_t* text);
bool IsWideSpace(char16_t c);

// Units of a NUL-terminated text of either width before its NUL (0 for a null
// text), for code written once for both widths and counting in int64_t; the
// bounded form counts at most `limit` units, none for a limit of 0 or less.
template <class C>
int64_t TextLength(const C* text) {
    if (!text) return 0;
    int64_t n = 0;
    while (text[n]) ++n;
    return n;
}
template <class C>
int64_t TextLengthBounded(const C* text, int64_t limit) {
    if (!text || limit <= 0) return 0;
    if constexpr (sizeof(C) == 1) {
        const void* nul = std::memchr(text, 0, size_t(limit));
        return nul ? static_cast<const C*>(nul) - text : limit;
    } else {
        int64_t n = 0;
        while (n < limit && text[n]) ++n;
        return n;
    }
}
inline size_t WideLengthBounded(const char16_t* text, size_t n) {
    return size_t(TextLengthBounded(text, n > size_t(INT64_MAX) ? INT64_MAX : int64_t(n)));
}
inline size_t NarrowLengthBounded(const char* text, size_t n) {
    return size_t(TextLengthBounded(text, n > size_t(INT64_MAX) ? INT64_MAX : int64_t(n)));
}
// The same within storage (a slot, a buffer) that need not be aligned: the
// narrow length within the first `limit` bytes, the UTF-16 length within the
// first `units` units, read byte by byte, low byte first.
inline int64_t NarrowLengthWithin(const void* bytes, int64_t limit) {
    return TextLengthBounded(static_cast<const char*>(bytes), limit);
}
int64_t WideLengthWithin(const void* bytes, int64_t units);
// Copies the text, or its first n units when n is not -1 (stopping at its
// NUL), into a buffer of size units: at most size - 1 units and always a NUL;
// size 0 writes nothing. Answers the units copied.
size_t CopyWideBounded(char16_t* buffer, size_t size, const char16_t* text, int64_t n = -1);
// Appends behind the text already in a buffer of total size units, with the
// same bound and termination; answers the units appended.
size_t AppendWideBounded(char16_t* buffer, size_t size, const char16_t* text, int64_t n = -1);
// Copies at most 9 bytes of the text (or of its first n bytes) and a NUL into
// a 10-byte buffer; answers the bytes copied.
size_t CopyNarrowToDateBuffer(char* buffer10, const char* text, int64_t n = -1);
// Heap blocks for n units plus the NUL (both the first unit and unit n are
// set to NUL); null when the allocation fails.
char16_t* AllocWideChars(size_t n);
char* AllocNarrowChars(size_t n);
// Heap copies; null when the allocation fails or the text is null.
char16_t* DuplicateWide(const char16_t* text);
char* DuplicateNarrow(const char* text);
// Heap copies of n units: copying stops at the text's NUL, the rest up to n
// is NUL, and unit n is NUL.
char16_t* DuplicateWideN(const char16_t* text, size_t n);
char* DuplicateNarrowN(const char* text, size_t n);
void FreeIfNotNull(void* block);
// Tab, line feed, carriage return and blank.
inline bool IsBlankChar(int c) { return c == 9 || c == 10 || c == 13 || c == 32; }
