// Growable text builders: CNarrowTextBuilder (bytes of some code page) and
// CWideTextBuilder (UTF-16), on one template, and CListTextBuilder, which
// writes comma-separated lists. Generated text (statements, column lists,
// literals, dumps) is built by appending to them; CDualTextBuffer
// (core/DualTextBuffer.h) holds one of each.
#pragma once

#include "core/TString.h"

#include <cstdarg>
#include <cstdint>
#include <cstdlib>

// Frees an owned heap buffer and leaves the pointer null: the destructor of
// the builders and of other structures whose first member is such a buffer.
template <class T>
inline void FreeOwnedBuffer(T*& buffer) {
    std::free(buffer);
    buffer = nullptr;
}

// The common part of both builders, in units of C (bytes or UTF-16 units).
// Invariants:
//  - data is null until the first growth; whenever it is not null it holds
//    capacity + 1 units and data[length] is NUL;
//  - the builder grows only by Reserve, to the next multiple of the grow step
//    strictly above the length needed, and never shrinks below its length;
//  - an empty builder reads as the shared empty text.
// Allocation failure throws std::bad_alloc.
template <class C>
class CTextBuilderOf {
public:
    explicit CTextBuilderOf(int64_t growStep = 1024) : m_growStep(growStep > 0 ? growStep : 1) {}
    ~CTextBuilderOf() { FreeOwnedBuffer(m_data); }
    CTextBuilderOf(const CTextBuilderOf&) = delete;
    CTextBuilderOf& operator=(const CTextBuilderOf&) = delete;
    CTextBuilderOf(CTextBuilderOf&& other) noexcept;
    CTextBuilderOf& operator=(CTextBuilderOf&& other) noexcept;

    const C* GetText() const;  // never null
    int64_t GetLength() const { return m_length; }
    int64_t GetCapacity() const { return m_capacity; }
    int64_t GetGrowStep() const { return m_growStep; }
    bool IsEmpty() const { return m_length == 0; }
    C* GetData() { return m_data; }  // null before the first growth

    // capacity = (needed / step + 1) * step; nothing when that would not grow.
    void Reserve(int64_t needed);
    // Null text or n <= 0: nothing. The text may lie inside the builder.
    void Append(const C* text, int64_t n);
    void Append(const C* text);  // up to its NUL
    void AppendChar(C c);
    // Decimal text; a width other than -1 pads a value above 0 with leading
    // zeros to that width.
    void AppendInt(int32_t value, int width = -1);
    void AppendInt64(int64_t value);

    // Index of a unit or of a text (exact units) from a start index; -1 when
    // absent, when the builder is empty or the start lies outside.
    int64_t FindChar(C c, int64_t start = 0) const;
    int64_t Find(const C* text, int64_t start = 0) const;
    int64_t Find(const C* text, int64_t textLength, int64_t start) const;

    void InsertAtStart(const C* text, int64_t n);
    // Replaces every occurrence of the search text from the start index,
    // searching on behind each replacement (so a replacement holding the
    // search text is not replaced again).
    void ReplaceAll(const C* search, int64_t searchLength, const C* replacement,
                    int64_t replacementLength, int64_t start = 0);
    // Cuts at the index (ignored outside 0..length); removes count units at
    // the index, clipped at the end.
    void Truncate(int64_t index);
    void Delete(int64_t index, int64_t count);
    // Length 0, keeping the buffer.
    void Clear();
    // Gives up the buffer (NUL-terminated, or null) to the caller, who frees
    // it with free(); the builder is empty afterwards.
    C* Detach();

protected:
    // Room for at least `extra` more units behind the text.
    void Grow(int64_t extra);
    // Marks n more units written behind the text and writes the NUL.
    void CommitAppended(int64_t n);

    C* m_data = nullptr;
    int64_t m_length = 0;
    int64_t m_capacity = 0;
    int64_t m_growStep;
};

extern template class CTextBuilderOf<char>;
extern template class CTextBuilderOf<char16_t>;

class CNarrowTextBuilder : public CTextBuilderOf<char> {
public:
    explicit CNarrowTextBuilder(int64_t growStep = 1024) : CTextBuilderOf<char>(growStep) {}

    // n UTF-16 units converted to the code page (a character the code page
    // lacks becomes '?'); a conversion that fails appends nothing.
    void AppendWide(const char16_t* text, int64_t n, int codePage);
    // n bytes of the code page converted to UTF-8.
    void AppendAsUtf8(const char* bytes, int64_t n, int codePage);
    // Narrow format (conventions in core/WideFormat.h, s and c narrow).
    void AppendFormat(const char* format, ...);
    void AppendFormatV(const char* format, va_list args);
};

class CWideTextBuilder : public CTextBuilderOf<char16_t> {
public:
    explicit CWideTextBuilder(int64_t growStep = 1024) : CTextBuilderOf<char16_t>(growStep) {}

    // n bytes of the code page converted to UTF-16; a conversion that fails
    // appends nothing.
    void AppendNarrow(const char* bytes, int64_t n, int codePage);
    // The 8 bits of the byte as '0' and '1', most significant first.
    void AppendBits(uint8_t value);
    int64_t FindQuote(int64_t start = 0) const { return FindChar(u'\'', start); }
    // Wide format (conventions in core/WideFormat.h).
    void AppendFormat(const char16_t* format, ...);
    void AppendFormatV(const char16_t* format, va_list args);
};

// Comma-separated list: "," before every element but the first.
class CListTextBuilder : public CWideTextBuilder {
public:
    CListTextBuilder() : CWideTextBuilder(1024) {}

    // A null text appends only the separator.
    void AppendElement(const char16_t* text);
    int32_t GetCount() const { return m_count; }

private:
    int32_t m_count = 0;
};

// printf-style wide formatting into a caller's buffer lives with the
// formatter; declared again here for the builders' users.
int64_t FormatWideToBuffer(char16_t* buffer, size_t size, const char16_t* format, ...);
