// The builders' own operations: growth, appending, numbers, searching and
// editing. The code-page conversions of the builders are in
// core/TextBuilderConvert.cpp.
#include "core/TextBuilder.h"

#include "core/WideFormat.h"

#include <cstring>
#include <new>

template <class C>
CTextBuilderOf<C>::CTextBuilderOf(CTextBuilderOf&& other) noexcept
    : m_data(other.m_data), m_length(other.m_length), m_capacity(other.m_capacity),
      m_growStep(other.m_growStep) {
    // The source gives up its buffer but keeps its grow step, so it can be appended to again and
    // will allocate anew.
    other.m_data = nullptr;
    other.m_length = other.m_capacity = 0;
}

template <class C>
CTextBuilderOf<C>& CTextBuilderOf<C>::operator=(CTextBuilderOf&& other) noexcept {
    // Without this test a self-move would free the very buffer it then keeps.
    if (this != &other) {
        FreeOwnedBuffer(m_data);
        m_data = other.m_data;
        m_length = other.m_length;
        m_capacity = other.m_capacity;
        m_growStep = other.m_growStep;
        other.m_data = nullptr;
        other.m_length = other.m_capacity = 0;
    }
    return *this;
}

template <class C>
const C* CTextBuilderOf<C>::GetText() const {
    static constexpr C kEmpty[1] = {0};
    // An empty builder answers the static text even when it holds a buffer, so the result is not a
    // way to reach that buffer.
    return m_length && m_data ? m_data : kEmpty;
}

// Capacity counts units without the NUL and is the first multiple of the grow step above `needed`.
// With a step of 64, 100 gives 128 and 128 gives 192, each plus one unit for the NUL. The step
// must not be 0, as it is a divisor.
template <class C>
void CTextBuilderOf<C>::Reserve(int64_t needed) {
    if (needed < 0)
        throw std::bad_alloc();
    // A null buffer goes on even for needed = 0, so after Reserve there is a terminated buffer to
    // write to.
    if (m_data && needed <= m_capacity)
        return;
    int64_t steps = needed / m_growStep + 1;
    // Dividing the limit instead of multiplying the steps detects an oversized request without
    // overflowing.
    if (steps > (INT64_MAX / int64_t(sizeof(C)) - 1) / m_growStep)
        throw std::bad_alloc();
    int64_t capacity = steps * m_growStep;
    // The result goes to a separate pointer, so a failed realloc leaves the builder with its old
    // text.
    void* p = std::realloc(m_data, size_t(capacity + 1) * sizeof(C));
    if (!p)
        throw std::bad_alloc();
    m_data = static_cast<C*>(p);
    m_capacity = capacity;
    m_data[m_length] = 0;
}

// After this call `extra` units can be written behind the text, with room for the NUL. The pattern
// is Grow, write at m_data + m_length, then CommitAppended; pointers into the old buffer may be
// stale.
template <class C>
void CTextBuilderOf<C>::Grow(int64_t extra) {
    if (extra > INT64_MAX - m_length)
        throw std::bad_alloc();
    if (!m_data || m_length + extra > m_capacity)
        Reserve(m_length + extra);
}

// The caller must have grown the buffer and written the n units already; this makes them part of
// the text.
template <class C>
void CTextBuilderOf<C>::CommitAppended(int64_t n) {
    m_length += n;
    m_data[m_length] = 0;
}

template <class C>
void CTextBuilderOf<C>::Append(const C* text, int64_t n) {
    if (!text || n <= 0)
        return;
    // A piece of our own text stays valid across the reallocation by offset.
    bool inside = m_data && text >= m_data && text <= m_data + m_length;
    // Take the offset before Grow, which may free the block `text` points into. Exactly n units
    // are copied, embedded NULs included.
    ptrdiff_t offset = inside ? text - m_data : 0;
    Grow(n);
    std::memmove(m_data + m_length, inside ? m_data + offset : text, size_t(n) * sizeof(C));
    CommitAppended(n);
}

template <class C>
void CTextBuilderOf<C>::Append(const C* text) {
    if (!text)
        return;
    Append(text, TextLength(text));
}

template <class C>
void CTextBuilderOf<C>::AppendChar(C c) {
    Grow(1);
    // The length is stored, so an appended NUL counts as a unit, unlike in CTString::AppendChar.
    m_data[m_length] = c;
    CommitAppended(1);
}

template <class C>
void CTextBuilderOf<C>::AppendInt(int32_t value, int width) {
    char digits[16];
    int n = 0;
    // Negating in unsigned arithmetic also covers the smallest value: -2147483648 gives
    // 2147483648, which an int32_t cannot hold.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    // Zeros are added to positive values alone: 42 with width 5 becomes "00042", while -42 stays
    // "-42".
    int pad = width != -1 && value > 0 && width > n ? width - n : 0;
    // The extra unit is for a minus sign.
    Grow(n + pad + 1);
    C* out = m_data + m_length;
    int64_t written = 0;
    if (value < 0)
        out[written++] = C('-');
    for (int i = 0; i < pad; ++i)
        out[written++] = C('0');
    // The digits were stored lowest first, so they are read backwards.
    while (n)
        out[written++] = C(digits[--n]);
    CommitAppended(written);
}

template <class C>
void CTextBuilderOf<C>::AppendInt64(int64_t value) {
    char digits[24];
    int n = 0;
    // As in AppendInt, the unsigned negation covers the smallest value; its 19 digits fit the
    // array.
    uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    do {
        digits[n++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    Grow(n + 1);
    C* out = m_data + m_length;
    int64_t written = 0;
    if (value < 0)
        out[written++] = C('-');
    while (n)
        out[written++] = C(digits[--n]);
    CommitAppended(written);
}

template <class C>
int64_t CTextBuilderOf<C>::FindChar(C c, int64_t start) const {
    if (m_length == 0 || start < 0 || start >= m_length)
        return -1;
    // The stored length bounds the loop, so NULs inside the text do not end the search.
    for (int64_t i = start; i < m_length; ++i)
        if (m_data[i] == c)
            return i;
    return -1;
}

template <class C>
int64_t CTextBuilderOf<C>::Find(const C* text, int64_t start) const {
    if (!text)
        return -1;
    // An empty text has length 0 and answers -1, whereas CTString::Find reports it at the start.
    return Find(text, TextLength(text), start);
}

template <class C>
int64_t CTextBuilderOf<C>::Find(const C* text, int64_t textLength, int64_t start) const {
    if (m_length == 0 || !text || textLength <= 0 || start < 0 || start > m_length)
        return -1;
    // The bound keeps memcmp inside the text; comparing the first unit beforehand spares most
    // calls of it.
    for (int64_t i = start; i + textLength <= m_length; ++i)
        if (m_data[i] == text[0] && std::memcmp(m_data + i, text, size_t(textLength) * sizeof(C)) == 0)
            return i;
    return -1;
}

template <class C>
void CTextBuilderOf<C>::InsertAtStart(const C* text, int64_t n) {
    if (!text || n <= 0)
        return;
    if (m_length == 0) {
        Append(text, n);
        return;
    }
    // Copy the piece first: it may lie in the text that is about to move.
    C local[256];
    C* heap = nullptr;
    C* piece = local;
    if (n > 256) {
        heap = static_cast<C*>(std::malloc(size_t(n) * sizeof(C)));
        if (!heap)
            throw std::bad_alloc();
        piece = heap;
    }
    std::memcpy(piece, text, size_t(n) * sizeof(C));
    try {
        Grow(n);
    } catch (...) {
        // `heap` is a raw pointer, so it must be released by hand when Grow throws; for a short
        // piece it is null, which free ignores.
        std::free(heap);
        throw;
    }
    // Move the old text up before writing the piece, or its head would be overwritten. The NUL is
    // not moved; CommitAppended writes a new one.
    std::memmove(m_data + n, m_data, size_t(m_length) * sizeof(C));
    std::memcpy(m_data, piece, size_t(n) * sizeof(C));
    std::free(heap);
    CommitAppended(n);
}

template <class C>
void CTextBuilderOf<C>::ReplaceAll(const C* search, int64_t searchLength, const C* replacement,
                                   int64_t replacementLength, int64_t start) {
    if (!search || searchLength <= 0 || m_length == 0 || m_length < searchLength)
        return;
    // A missing replacement means deletion: each hit is dropped and nothing is put in its place.
    if (!replacement || replacementLength < 0)
        replacementLength = 0;
    int64_t hit = Find(search, searchLength, start < 0 ? 0 : start);
    if (hit < 0)
        return;
    if (searchLength == replacementLength) {
        // The search resumes behind the replacement, so text just written is not matched again.
        for (; hit >= 0; hit = Find(search, searchLength, hit + replacementLength))
            std::memcpy(m_data + hit, replacement, size_t(replacementLength) * sizeof(C));
        return;
    }
    // One pass into a new text: the head, then each gap and replacement.
    // The search and replacement may lie in this builder, so the old text
    // stays alive until the end.
    CTextBuilderOf<C> result(m_growStep);
    // The old length is a first estimate; Append grows the result further if the replacements are
    // longer.
    result.Reserve(m_length);
    int64_t copied = 0;
    // Hits do not overlap: "aa" in "aaa" is found once, at 0. Replacing "-" by "--" in "a-b-c"
    // appends "a", "--", "b", "--", and the tail "c" follows after the loop.
    for (; hit >= 0; hit = Find(search, searchLength, hit + searchLength)) {
        result.Append(m_data + copied, hit - copied);
        result.Append(replacement, replacementLength);
        copied = hit + searchLength;
    }
    result.Append(m_data + copied, m_length - copied);
    *this = static_cast<CTextBuilderOf<C>&&>(result);
}

template <class C>
void CTextBuilderOf<C>::Truncate(int64_t index) {
    if (!m_data || index < 0 || index > m_length)
        return;
    m_length = index;
    m_data[m_length] = 0;
}

template <class C>
void CTextBuilderOf<C>::Delete(int64_t index, int64_t count) {
    if (!m_data || index < 0 || index >= m_length || count <= 0)
        return;
    // Comparing with the remaining length avoids overflow in index + count and leaves a real tail
    // to move below.
    if (count >= m_length - index) {
        Truncate(index);
        return;
    }
    std::memmove(m_data + index, m_data + index + count, size_t(m_length - index - count) * sizeof(C));
    m_length -= count;
    m_data[m_length] = 0;
}

template <class C>
void CTextBuilderOf<C>::Clear() {
    // The buffer and its capacity stay for reuse.
    m_length = 0;
    if (m_data)
        m_data[0] = 0;
}

template <class C>
C* CTextBuilderOf<C>::Detach() {
    // The caller takes over the block, which came from realloc. It is null if nothing was ever
    // allocated.
    C* data = m_data;
    m_data = nullptr;
    m_length = m_capacity = 0;
    return data;
}

// The member definitions live in this source file, so other units link against these two
// instantiations; a further character type needs its own line here.
template class CTextBuilderOf<char>;
template class CTextBuilderOf<char16_t>;

// ---- Formatting -----------------------------------------------------------

void CNarrowTextBuilder::AppendFormatV(const char* format, va_list args) {
    // The first pass has no buffer and just measures the result, without its NUL.
    size_t n = FormatNarrowV(nullptr, 0, format, args);
    if (n == 0)
        return;
    Grow(int64_t(n));
    // Size n + 1 includes the NUL, for which Reserve allocates a unit beyond the capacity.
    FormatNarrowV(m_data + m_length, n + 1, format, args);
    CommitAppended(int64_t(n));
}

void CNarrowTextBuilder::AppendFormat(const char* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CWideTextBuilder::AppendFormatV(const char16_t* format, va_list args) {
    size_t n = FormatWideV(nullptr, 0, format, args);
    if (n == 0)
        return;
    Grow(int64_t(n));
    FormatWideV(m_data + m_length, n + 1, format, args);
    CommitAppended(int64_t(n));
}

void CWideTextBuilder::AppendFormat(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    AppendFormatV(format, args);
    va_end(args);
}

void CWideTextBuilder::AppendBits(uint8_t value) {
    Grow(8);
    // The highest bit comes first: bit 7 goes to position 0, so 5 becomes "00000101".
    for (int bit = 7; bit >= 0; --bit)
        m_data[m_length + 7 - bit] = (value >> bit) & 1 ? u'1' : u'0';
    CommitAppended(8);
}

void CListTextBuilder::AppendElement(const char16_t* text) {
    // The count decides, not the length, so an empty first element still gets its comma: "" and
    // "a" give ",a".
    if (m_count > 0)
        AppendChar(u',');
    Append(text);
    ++m_count;
}
