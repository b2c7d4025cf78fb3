// CDualTextBuffer: one text held either as UTF-16 (wide mode) or as narrow
// bytes of a code page (narrow mode), producing the other form on demand.
// The SQL rewriter builds every statement in one, so a statement can be
// written in UTF-16 and sent in the connection's code page, or written
// directly in that code page. It holds one builder of each kind
// (core/TextBuilder.h).
#pragma once

#include "core/TextBuilder.h"

#include <cstdint>

// Invariants:
//  - the mode code page is -2 for wide mode; any other value is the code page
//    of the narrow form in narrow mode. A buffer whose code pages were never
//    set (-1) works in wide mode, so nothing appended to it is lost;
//  - the form of the mode holds the text, the other form is a cache: every
//    change of the text empties the cache and a read of it fills it again by
//    one conversion;
//  - indexes given to Truncate, Delete, FindQuote, FindEscapeKeyword,
//    IsBlankAt and ReplaceAll are positions in the form of the mode (bytes in
//    narrow mode) and are checked against that form's length; in narrow
//    65001 mode an index inside a UTF-8 sequence is moved to the sequence's
//    start, so the text is never cut inside a character;
//  - GetCharAt takes a position in the wide form.
class CDualTextBuffer {
public:
    CDualTextBuffer() : m_narrow(1024), m_wide(1024) {}
    CDualTextBuffer(const CDualTextBuffer&) = delete;
    CDualTextBuffer& operator=(const CDualTextBuffer&) = delete;
    ~CDualTextBuffer() = default;  // the wide form is freed, then the narrow form

    // Set by the owner before the first append: the mode (-2 wide, else a code
    // page) and the output code page, into which the wide form is converted
    // when the narrow form is asked for in wide mode.
    void SetCodePages(int modeCodePage, int outputCodePage);
    int GetModeCodePage() const { return m_modeCodePage; }
    int GetOutputCodePage() const { return m_outputCodePage; }
    bool IsWideMode() const { return m_modeCodePage == -2 || m_modeCodePage == -1; }

    // The text in each form (never null), with their lengths in units.
    const char16_t* GetWide();
    const char* GetNarrow();
    int64_t GetWideLength();
    int64_t GetNarrowLength();
    // Length of the form of the mode.
    int64_t GetLength() const;
    bool IsEmpty() const { return GetLength() == 0; }

    // Null or n <= 0: nothing.
    void AppendWide(const char16_t* text, int64_t n);
    void AppendWide(const char16_t* text);  // up to its NUL
    // Bytes of a code page (-1: the output code page).
    void AppendNarrow(const char* bytes, int64_t n, int codePage);
    void AppendInt(int32_t value, int width = -1);
    void AppendInt64(int64_t value);
    // Wide format (core/WideFormat.h); the arguments must not point into
    // this buffer.
    void AppendFormat(const char16_t* format, ...);
    void InsertAtStart(const char16_t* text, int64_t n);
    void AppendBuffer(CDualTextBuffer& other);

    // Replaces every occurrence of the one-character search text from the
    // start index. Used to double quotes and to write "[" as "[[]".
    void ReplaceAll(const char16_t* search, const char16_t* replacement, int64_t replacementLength,
                    int64_t start = 0);
    void Truncate(int64_t index);
    void Delete(int64_t index, int64_t count);
    void Clear();

    int64_t FindQuote(int64_t start = 0) const;
    int64_t FindEscapeKeyword(int64_t start = 0) const;
    char16_t GetCharAt(int64_t index);
    bool IsBlankAt(int64_t index) const;

private:
    int ResolveCodePage(int codePage) const { return codePage == -1 ? m_outputCodePage : codePage; }
    bool IsUtf8Narrow() const { return !IsWideMode() && m_modeCodePage == 65001; }
    // Moves a byte index of the narrow form back to the start of its character.
    int64_t CharacterStart(int64_t index) const;
    void TextChanged();
    // Converts a wide text to the mode code page into `out`.
    void WideToMode(const char16_t* text, int64_t n, CNarrowTextBuilder& out) const;

    int m_modeCodePage = -1;
    int m_outputCodePage = -1;
    CNarrowTextBuilder m_narrow;
    CWideTextBuilder m_wide;
};
