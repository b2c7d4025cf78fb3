// CTString and the plain-text utilities, except the operations that need the
// host's locale service, the code-page conversions or host strings: those
// live in core/TStringHost.cpp.
#include "core/TString.h"

#include "core/WideFormat.h"

#include <cstdlib>
#include <cstring>
#include <new>

// Constructed before, and so destroyed after, every other static of the
// library: termination at unload still writes them.
__attribute__((init_priority(101))) CTString gClientVersionText;
// Both globals are constant-initialized through the constexpr constructor, so the priority decides
// when their destructors are registered. 101 is the lowest value open to programs.
__attribute__((init_priority(101))) CTString gClientLibraryPath;

namespace {

char16_t* AllocUnits(size_t units) {
    void* p = std::malloc(units * sizeof(char16_t));
    if (!p)
        throw std::bad_alloc();
    return static_cast<char16_t*>(p);
}

// A null `old` makes this a plain allocation. A failed realloc leaves the old block alone, and
// callers store the result after a normal return, so the string still owns its former text when
// the exception leaves.
char16_t* ReallocUnits(char16_t* old, size_t units) {
    void* p = std::realloc(old, units * sizeof(char16_t));
    if (!p)
        throw std::bad_alloc();
    return static_cast<char16_t*>(p);
}

}  // namespace

size_t WideLength(const char16_t* text) { return size_t(TextLength(text)); }

int WideCompare(const char16_t* a, const char16_t* b) {
    if (!a) a = gEmptyWideText;
    if (!b) b = gEmptyWideText;
    // Testing *a is enough to stop at either end: if b ends first, its NUL differs from *a.
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    // Both units are unsigned 16-bit values, so the difference fits an int. Surrogate pairs
    // therefore sort below U+E000 to U+FFFF.
    return int(*a) - int(*b);
}

bool WideEqual(const char16_t* a, const char16_t* b) { return WideCompare(a, b) == 0; }

const char16_t* WideFindChar(const char16_t* text, char16_t c) {
    if (!text)
        return nullptr;
    for (; *text; ++text)
        if (*text == c)
            return text;
    // A search for NUL answers the address of the terminator, as strchr does; CTString::FindChar
    // turns that into -1.
    return c == 0 ? text : nullptr;
}

const char16_t* WideFind(const char16_t* text, const char16_t* what) {
    if (!text)
        return nullptr;
    if (!what || !*what)
        return text;
    for (; *text; ++text) {
        if (*text != *what)
            continue;
        // The first units already match. If the text ends early, its NUL differs from the next
        // unit of `what`, so the comparison stops there and does not read past the end.
        size_t i = 1;
        while (what[i] && text[i] == what[i])
            ++i;
        if (!what[i])
            return text;
    }
    return nullptr;
}

// ---- CTString -------------------------------------------------------------

CTString::CTString(const CTString& other) : m_text(nullptr) {
    // m_text has to be null before this call, because assigning reads it and may pass it to
    // realloc or free.
    Assign(other.m_text);
}

CTString::CTString(const char16_t* text) : m_text(nullptr) { Assign(text); }

CTString::CTString(const char16_t* text, size_t n) : m_text(nullptr) { AssignN(text, n); }

CTString::~CTString() { Free(); }

void CTString::Free() {
    std::free(m_text);
    m_text = nullptr;
}

void CTString::Assign(const char16_t* text) {
    if (!text || !*text) {
        Free();
        return;
    }
    // Assigning the string's own buffer changes nothing. A pointer further inside it goes on to
    // AssignChars, which copes with the overlap.
    if (text == m_text)
        return;
    size_t n = WideLength(text);
    AssignChars(text, n);
}

CTString& CTString::operator=(const CTString& other) {
    if (this != &other)
        Assign(other.m_text);
    return *this;
}

CTString& CTString::operator=(CTString&& other) noexcept {
    if (this != &other) {
        std::free(m_text);
        m_text = other.m_text;
        other.m_text = nullptr;
    }
    return *this;
}

void CTString::AssignChars(const char16_t* text, size_t n) {
    if (!text || n == 0) {
        Free();
        return;
    }
    // The text may lie inside our own buffer: keep it until it is copied.
    bool inside = m_text && text >= m_text && text <= m_text + WideLength(m_text);
    if (inside) {
        char16_t* fresh = AllocUnits(n + 1);
        std::memcpy(fresh, text, n * sizeof(char16_t));
        fresh[n] = 0;
        std::free(m_text);
        m_text = fresh;
        return;
    }
    // An equal length means the buffer already has at least n + 1 units, so it is reused. "abc"
    // over "xyz" needs no allocation; "abcd" over it reallocates to 5 units.
    if (!m_text || WideLength(m_text) != n)
        m_text = ReallocUnits(m_text, n + 1);
    std::memcpy(m_text, text, n * sizeof(char16_t));
    m_text[n] = 0;
}

void CTString::AssignN(const char16_t* text, size_t n) {
    AssignChars(text, text ? WideLengthBounded(text, n) : 0);
}

void CTString::AssignChar(char16_t c) {
    char16_t one[2] = {c, 0};
    // A NUL is passed as length 0, which frees the buffer.
    AssignChars(one, c ? 1 : 0);
}

void CTString::AssignBlank() { AssignChar(u' '); }

// Reserving less than the current length cuts the text: "abcdef" after Reserve(3) is "abc". When
// growing, the old NUL still ends the text and the units between it and unit n are uninitialized.
void CTString::Reserve(size_t n) {
    bool fresh = !m_text;
    m_text = ReallocUnits(m_text, n + 1);
    // A new block holds arbitrary units, so it needs a NUL at the front to read as empty.
    if (fresh)
        m_text[0] = 0;
    m_text[n] = 0;
}

void CTString::Append(const char16_t* text) {
    if (text)
        AppendN(text, int64_t(WideLength(text)));
}

void CTString::AppendN(const char16_t* text, int64_t n) {
    if (!text || n <= 0)
        return;
    // Counting up to the NUL first keeps the length scan correct: units behind an embedded NUL
    // would be lost to GetLength.
    size_t count = WideLengthBounded(text, size_t(n));
    if (count == 0)
        return;
    size_t length = size_t(GetLength());
    // Appending a piece of ourselves: the buffer may move.
    ptrdiff_t offset = -1;
    if (m_text && text >= m_text && text <= m_text + length)
        offset = text - m_text;
    // The buffer grows to the exact size, so each append that adds text scans the length and
    // reallocates: "ab" plus "cde" takes 2 + 3 + 1 = 6 units. `text` may dangle after this line,
    // hence the offset.
    m_text = ReallocUnits(m_text, length + count + 1);
    const char16_t* source = offset >= 0 ? m_text + offset : text;
    std::memmove(m_text + length, source, count * sizeof(char16_t));
    m_text[length + count] = 0;
}

void CTString::AppendChar(char16_t c) {
    char16_t one[2] = {c, 0};
    // A NUL counts as no units in AppendN, so appending it leaves the string unchanged.
    AppendN(one, 1);
}

char16_t CTString::GetAt(int64_t index) const {
    // An index equal to the length is let through and reads the terminator, which is 0 as well.
    if (!m_text || index < 0 || index > GetLength())
        return 0;
    return m_text[index];
}

int64_t CTString::FindChar(char16_t c, int64_t start) const {
    if (IsEmpty() || start < 0 || start > GetLength())
        return -1;
    const char16_t* hit = WideFindChar(m_text + start, c);
    // The test of *hit rejects the terminator, so searching for NUL answers -1.
    return hit && *hit ? hit - m_text : -1;
}

int64_t CTString::Find(const char16_t* text, int64_t start) const {
    if (IsEmpty() || start < 0 || start > GetLength())
        return -1;
    // A start equal to the length is valid, and an empty `text` is found right there: Find(u"", 3)
    // on "abc" answers 3. An empty string answers -1 for whatever is sought.
    const char16_t* hit = WideFind(m_text + start, text);
    return hit ? hit - m_text : -1;
}

void CTString::Truncate(int64_t index) {
    if (!m_text || index < 0 || index > GetLength())
        return;
    m_text[index] = 0;
}

void CTString::TrimRight() {
    if (!m_text)
        return;
    size_t n = WideLength(m_text);
    // Unlike TrimTrailingSpace, this stops at tabs and line ends. A text of blanks leaves a buffer
    // with just its NUL.
    while (n > 0 && m_text[n - 1] == u' ')
        --n;
    m_text[n] = 0;
}

void CTString::Delete(int64_t index, int64_t count) {
    if (IsEmpty() || count <= 0)
        return;
    int64_t length = GetLength();
    if (index < 0 || index >= length)
        return;
    // Comparing with length - index avoids computing index + count, which could overflow for a
    // huge count.
    if (count > length - index)
        count = length - index;  // a run past the end stops at the end
    size_t kept = size_t(length - count);
    if (kept == 0) {
        Free();
        return;
    }
    // Delete(2, 3) on "abcdef" moves the one unit at 5 down to 2 and keeps 3, giving "abf" in a
    // buffer of 4 units.
    std::memmove(m_text + index, m_text + index + count,
                 size_t(length - index - count) * sizeof(char16_t));
    // Terminate before shrinking, so that the string is well formed even if the reallocation
    // throws.
    m_text[kept] = 0;
    m_text = ReallocUnits(m_text, kept + 1);
}

CTString CTString::Mid(int64_t index, int64_t count) const {
    CTString result;
    int64_t length = GetLength();
    // A null buffer has length 0, so it leaves here and m_text + index is not formed from null.
    if (index < 0 || index >= length || count <= 0)
        return result;
    if (count > length - index)
        count = length - index;
    result.AssignChars(m_text + index, size_t(count));
    return result;
}

CTString CTString::MidFrom(int64_t index) const {
    int64_t length = GetLength();
    if (index < 0 || index >= length)
        return CTString();
    return Mid(index, length - index);
}

// The answer points into this string's buffer, is not terminated at the token's end, and goes
// stale when the string changes. In "a.b..c" cut at ".", token 2 starts at unit 4 with length 0,
// token 3 is "c" and token 4 does not exist. An empty string has no token 0.
int CTString::FindToken(const char16_t* separator, int n, const char16_t** start, int64_t* length) const {
    if (start) *start = nullptr;
    if (length) *length = 0;
    if (IsEmpty() || n < 0)
        return 0;
    size_t sepLength = WideLength(separator);
    const char16_t* current = m_text;
    for (int number = 0;; ++number) {
        // An empty separator must not reach WideFind, which would report it at `current` and make
        // the token empty instead of the whole text.
        const char16_t* hit = sepLength ? WideFind(current, separator) : nullptr;
        if (number == n) {
            if (start) *start = current;
            if (length) *length = hit ? hit - current : int64_t(WideLength(current));
            return 1;
        }
        if (!hit)
            return 0;
        current = hit + sepLength;
    }
}

int CTString::GetToken(CTString& out, const char16_t* separator, int n) const {
    const char16_t* start;
    int64_t length;
    if (!FindToken(separator, n, &start, &length)) {
        out.Assign(nullptr);
        return 0;
    }
    // `out` may be this very string.
    CTString token;
    // Copy before touching `out`: if it is this string, `start` points into the buffer that the
    // move below frees.
    token.AssignChars(start, size_t(length));
    out = static_cast<CTString&&>(token);
    return 1;
}

void CTString::FormatV(const char16_t* format, va_list args) {
    // Most results fit a small stack buffer; longer ones are measured exactly
    // by that first pass and formatted again into a buffer of their size.
    char16_t local[256];
    size_t n = FormatWideV(local, 256, format, args);
    if (n == 0) {
        Free();
        return;
    }
    // n excludes the NUL, so 255 units are the most that fit the local buffer; 256 already need
    // the second pass.
    if (n < 256) {
        AssignChars(local, n);
        return;
    }
    char16_t* fresh = AllocUnits(n + 1);
    FormatWideV(fresh, n + 1, format, args);
    // The old text is released after formatting, so an argument that points into this string is
    // still readable during both passes.
    std::free(m_text);
    m_text = fresh;
}

void CTString::Format(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void DestroyTString(CTString* text) {
    // This frees the characters; the CTString object itself stays usable and belongs to the
    // caller.
    if (text)
        text->Assign(nullptr);
}

CTString FormatTString(const char16_t* format, ...) {
    CTString result;
    va_list args;
    va_start(args, format);
    result.FormatV(format, args);
    va_end(args);
    return result;
}

// ---- Plain-text utilities -------------------------------------------------

bool IsWideSpace(char16_t c) {
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680: case 0x2028: case 0x2029:
    case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        // U+2000 to U+200A are the fixed-width spaces. The zero-width space U+200B lies outside
        // and is kept by TrimTrailingSpace.
        return c >= 0x2000 && c <= 0x200A;
    }
}

void TrimTrailingSpace(char16_t* text) {
    if (!text)
        return;
    size_t n = WideLength(text);
    while (n > 0 && IsWideSpace(text[n - 1]))
        --n;
    text[n] = 0;
}

// Reading single bytes avoids a misaligned char16_t load. A unit ends the text when both its bytes
// are zero, so 'A', stored as 41 00, is counted.
int64_t WideLengthWithin(const void* bytes, int64_t units) {
    const uint8_t* b = static_cast<const uint8_t*>(bytes);
    int64_t n = 0;
    while (b && n < units && (b[2 * n] | b[2 * n + 1]) != 0) ++n;
    return n;
}

size_t CopyWideBounded(char16_t* buffer, size_t size, const char16_t* text, int64_t n) {
    if (!buffer || size == 0)
        return 0;
    size_t limit = size - 1;
    // Any negative n means no bound besides the buffer. With size 4, "abcdef" is cut to "abc";
    // with n = 2 it becomes "ab".
    if (n >= 0 && size_t(n) < limit)
        limit = size_t(n);
    size_t count = WideLengthBounded(text, limit);
    // A null text counts 0 units, so nothing is read from it and the buffer becomes empty. memmove
    // allows the text to overlap the buffer.
    if (count)
        std::memmove(buffer, text, count * sizeof(char16_t));
    buffer[count] = 0;
    return count;
}

size_t AppendWideBounded(char16_t* buffer, size_t size, const char16_t* text, int64_t n) {
    if (!buffer || size == 0)
        return 0;
    size_t used = WideLengthBounded(buffer, size);
    if (used >= size) {
        // Not terminated within its size: terminate it and append nothing.
        buffer[size - 1] = 0;
        return 0;
    }
    // At least one unit is left here, for the NUL. A buffer of 8 holding "abc" has 5 left and
    // takes at most 4 more.
    return CopyWideBounded(buffer + used, size - used, text, n);
}

size_t CopyNarrowToDateBuffer(char* buffer10, const char* text, int64_t n) {
    if (!buffer10)
        return 0;
    size_t limit = 9;
    if (n >= 0 && size_t(n) < limit)
        limit = size_t(n);
    size_t count = NarrowLengthBounded(text, limit);
    if (count)
        std::memmove(buffer10, text, count);
    buffer10[count] = 0;
    return count;
}

char16_t* AllocWideChars(size_t n) {
    // This bound keeps (n + 1) * sizeof(char16_t) from wrapping around to a small block. Failure
    // is reported as null, not by an exception as in AllocUnits.
    if (n >= SIZE_MAX / sizeof(char16_t) - 1)
        return nullptr;
    auto* p = static_cast<char16_t*>(std::malloc((n + 1) * sizeof(char16_t)));
    if (p)
        p[0] = p[n] = 0;
    return p;
}

char* AllocNarrowChars(size_t n) {
    if (n == SIZE_MAX)
        return nullptr;
    auto* p = static_cast<char*>(std::malloc(n + 1));
    if (p)
        p[0] = p[n] = 0;
    return p;
}

char16_t* DuplicateWide(const char16_t* text) {
    return text ? DuplicateWideN(text, WideLength(text)) : nullptr;
}

char* DuplicateNarrow(const char* text) {
    return text ? DuplicateNarrowN(text, std::strlen(text)) : nullptr;
}

char16_t* DuplicateWideN(const char16_t* text, size_t n) {
    if (!text)
        return nullptr;
    char16_t* p = AllocWideChars(n);
    if (!p)
        return nullptr;
    size_t count = WideLengthBounded(text, n);
    std::memcpy(p, text, count * sizeof(char16_t));
    // AllocWideChars clears just the first and last units, so the tail is filled here: "ab" with n
    // = 5 gets NULs at units 2 to 5.
    for (size_t i = count; i <= n; ++i)
        p[i] = 0;
    return p;
}

char* DuplicateNarrowN(const char* text, size_t n) {
    if (!text)
        return nullptr;
    char* p = AllocNarrowChars(n);
    if (!p)
        return nullptr;
    size_t count = NarrowLengthBounded(text, n);
    std::memcpy(p, text, count);
    // n + 1 - count covers the tail and the final NUL; it is at least 1, since count is at most n.
    std::memset(p + count, 0, n + 1 - count);
    return p;
}

void FreeIfNotNull(void* block) {
    if (block)
        std::free(block);
}
