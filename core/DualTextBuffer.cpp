// CDualTextBuffer: appends and edits go to the form of the mode and empty the
// other form, which GetWide / GetNarrow fill again by one conversion.
#include "core/DualTextBuffer.h"

#include <cstdarg>

// A change of mode converts the held text once, by way of UTF-16. Passing the current mode changes
// the output code page alone and leaves the text as it is.
void CDualTextBuffer::SetCodePages(int modeCodePage, int outputCodePage) {
    if (modeCodePage == m_modeCodePage) {
        m_outputCodePage = outputCodePage;
        // In narrow mode the narrow form is the text itself, not a cache, so clearing it there
        // would lose the text.
        if (IsWideMode())
            m_narrow.Clear();  // the cache was in the old output code page
        return;
    }
    // Owners set the code pages before the first append; a text already held
    // is carried over into the new mode rather than dropped.
    CWideTextBuilder held(1024);
    // GetWide converts with m_modeCodePage, so this copy has to be taken while that field still
    // names the old code page.
    if (!IsEmpty())
        held.Append(GetWide(), GetWideLength());
    m_modeCodePage = modeCodePage;
    m_outputCodePage = outputCodePage;
    Clear();
    AppendWide(held.GetText(), held.GetLength());
}

// Callers run this after the change, not before it: the appended text may lie in the cache, as
// when GetWide's result is appended in narrow mode, and must last until it is converted.
void CDualTextBuffer::TextChanged() {
    if (IsWideMode())
        m_narrow.Clear();
    else
        m_wide.Clear();
}

void CDualTextBuffer::WideToMode(const char16_t* text, int64_t n, CNarrowTextBuilder& out) const {
    out.AppendWide(text, n, m_modeCodePage);
}

// The pointer belongs to the buffer. In narrow mode it points at the cache, which the next change
// of the text empties.
const char16_t* CDualTextBuffer::GetWide() {
    if (!IsWideMode() && m_wide.IsEmpty() && !m_narrow.IsEmpty())
        m_wide.AppendNarrow(m_narrow.GetText(), m_narrow.GetLength(), m_modeCodePage);
    return m_wide.GetText();
}

const char* CDualTextBuffer::GetNarrow() {
    // The cache is in the output code page because the mode values -2 and -1 name no code page to
    // convert to.
    if (IsWideMode() && m_narrow.IsEmpty() && !m_wide.IsEmpty())
        m_narrow.AppendWide(m_wide.GetText(), m_wide.GetLength(), m_outputCodePage);
    return m_narrow.GetText();
}

int64_t CDualTextBuffer::GetWideLength() {
    // Filling the cache comes first; without it narrow mode would report 0 after a change of the
    // text.
    GetWide();
    return m_wide.GetLength();
}

int64_t CDualTextBuffer::GetNarrowLength() {
    GetNarrow();
    return m_narrow.GetLength();
}

int64_t CDualTextBuffer::GetLength() const {
    return IsWideMode() ? m_wide.GetLength() : m_narrow.GetLength();
}

void CDualTextBuffer::AppendWide(const char16_t* text, int64_t n) {
    if (!text || n <= 0)
        return;
    if (IsWideMode())
        m_wide.Append(text, n);
    else
        WideToMode(text, n, m_narrow);
    TextChanged();
}

void CDualTextBuffer::AppendWide(const char16_t* text) {
    if (text)
        AppendWide(text, int64_t(WideLength(text)));
}

void CDualTextBuffer::AppendNarrow(const char* bytes, int64_t n, int codePage) {
    if (!bytes || n <= 0)
        return;
    codePage = ResolveCodePage(codePage);
    if (IsWideMode()) {
        m_wide.AppendNarrow(bytes, n, codePage);
    } else if (codePage == m_modeCodePage) {
        // Bytes already in the mode code page go in unchanged, with no round trip through UTF-16.
        m_narrow.Append(bytes, n);
    } else if (m_modeCodePage != 65001) {
        // Two different narrow code pages meet in UTF-16: 65001 bytes for a 1252 buffer become
        // wide text first, then 1252 bytes.
        CWideTextBuilder wide(1024);
        wide.AppendNarrow(bytes, n, codePage);
        WideToMode(wide.GetText(), wide.GetLength(), m_narrow);
    } else {
        m_narrow.AppendAsUtf8(bytes, n, codePage);
    }
    TextChanged();
}

void CDualTextBuffer::AppendInt(int32_t value, int width) {
    if (IsWideMode())
        m_wide.AppendInt(value, width);
    else
        m_narrow.AppendInt(value, width);
    TextChanged();
}

void CDualTextBuffer::AppendInt64(int64_t value) {
    if (IsWideMode())
        m_wide.AppendInt64(value);
    else
        m_narrow.AppendInt64(value);
    TextChanged();
}

void CDualTextBuffer::AppendFormat(const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    if (IsWideMode()) {
        m_wide.AppendFormatV(format, args);
    } else {
        // The finished text is converted in one piece, so the format and its arguments stay wide
        // until the end.
        CWideTextBuilder text(1024);
        text.AppendFormatV(format, args);
        WideToMode(text.GetText(), text.GetLength(), m_narrow);
    }
    va_end(args);
    TextChanged();
}

void CDualTextBuffer::InsertAtStart(const char16_t* text, int64_t n) {
    if (!text || n <= 0)
        return;
    if (IsWideMode()) {
        m_wide.InsertAtStart(text, n);
    } else {
        // The bytes are made in a separate builder because WideToMode appends, while this text
        // belongs in front of the held bytes.
        CNarrowTextBuilder bytes(1024);
        WideToMode(text, n, bytes);
        m_narrow.InsertAtStart(bytes.GetText(), bytes.GetLength());
    }
    TextChanged();
}

void CDualTextBuffer::AppendBuffer(CDualTextBuffer& other) {
    if (!IsWideMode() && !other.IsWideMode() && other.m_modeCodePage == m_modeCodePage) {
        // With equal narrow code pages the bytes are copied directly; other pairs go through
        // UTF-16. Reading may fill the other buffer's cache, which is why it is not const.
        const char* bytes = other.GetNarrow();
        AppendNarrow(bytes, other.GetNarrowLength(), m_modeCodePage);
    } else {
        const char16_t* text = other.GetWide();
        AppendWide(text, other.GetWideLength());
    }
}

void CDualTextBuffer::ReplaceAll(const char16_t* search, const char16_t* replacement,
                                 int64_t replacementLength, int64_t start) {
    if (!search || !*search || IsEmpty())
        return;
    // A null replacement deletes the matches; a negative length means the replacement runs up to
    // its NUL.
    if (!replacement)
        replacementLength = 0;
    else if (replacementLength < 0)
        replacementLength = int64_t(WideLength(replacement));
    int64_t searchLength = int64_t(WideLength(search));
    if (IsWideMode()) {
        m_wide.ReplaceAll(search, searchLength, replacement, replacementLength, start);
    } else {
        CNarrowTextBuilder narrowSearch(64), narrowReplacement(64);
        // Search and replacement must be in the same bytes as the held text to match it. The start
        // index needs no conversion, being a byte position already.
        WideToMode(search, searchLength, narrowSearch);
        WideToMode(replacement, replacementLength, narrowReplacement);
        if (narrowSearch.IsEmpty())
            return;
        m_narrow.ReplaceAll(narrowSearch.GetText(), narrowSearch.GetLength(), narrowReplacement.GetText(),
                            narrowReplacement.GetLength(), start);
    }
    TextChanged();
}

int64_t CDualTextBuffer::CharacterStart(int64_t index) const {
    if (!IsUtf8Narrow())
        return index;
    const char* text = m_narrow.GetText();
    int64_t length = m_narrow.GetLength();
    // UTF-8 continuation bytes have the top bits 10, which the mask 0xC0 singles out. In the bytes
    // 61 C3 A9, index 2 is on A9 and moves back to 1. An index at the end stays.
    while (index > 0 && index < length && (static_cast<unsigned char>(text[index]) & 0xC0) == 0x80)
        --index;
    return index;
}

void CDualTextBuffer::Truncate(int64_t index) {
    int64_t length = GetLength();
    if (index > length)
        return;
    if (index <= 0) {
        Clear();
        return;
    }
    // Cutting 61 C3 A9 at 2 keeps just 61, since half a character may not remain.
    index = CharacterStart(index);
    if (IsWideMode())
        m_wide.Truncate(index);
    else
        m_narrow.Truncate(index);
    TextChanged();
}

void CDualTextBuffer::Delete(int64_t index, int64_t count) {
    int64_t length = GetLength();
    if (index >= length || count <= 0)
        return;
    // The part of the run before the text is dropped: index -2 with count 5 becomes index 0 with
    // count 3.
    if (index < 0) {
        count += index;
        index = 0;
        if (count <= 0)
            return;
    }
    // Comparing with the remaining length avoids adding index and count, which could overflow for
    // a huge count.
    if (count >= length - index) {
        Truncate(index);
        return;
    }
    // In UTF-8 the run grows to cover whole characters at both ends.
    int64_t end = index + count;
    // The end was computed before this move, so the run grows and does not shift. In 61 C3 A9 62,
    // deleting one byte at 2 removes bytes 1 and 2, the whole character.
    index = CharacterStart(index);
    if (IsUtf8Narrow()) {
        const char* text = m_narrow.GetText();
        while (end < length && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            ++end;
    }
    if (IsWideMode())
        m_wide.Delete(index, end - index);
    else
        m_narrow.Delete(index, end - index);
    TextChanged();
}

void CDualTextBuffer::Clear() {
    m_narrow.Clear();
    m_wide.Clear();
}

int64_t CDualTextBuffer::FindQuote(int64_t start) const {
    return IsWideMode() ? m_wide.FindChar(u'\'', start) : m_narrow.FindChar('\'', start);
}

int64_t CDualTextBuffer::FindEscapeKeyword(int64_t start) const {
    // "ESCAPE" is ASCII, the same bytes in every code page of a narrow form.
    return IsWideMode() ? m_wide.Find(u"ESCAPE", start) : m_narrow.Find("ESCAPE", start);
}

char16_t CDualTextBuffer::GetCharAt(int64_t index) {
    // GetWide has to run before the length check, which reads the wide form. The answer is one
    // UTF-16 unit, so possibly half of a surrogate pair, and 0 outside the text.
    const char16_t* text = GetWide();
    if (index < 0 || index >= m_wide.GetLength())
        return 0;
    return text[index];
}

bool CDualTextBuffer::IsBlankAt(int64_t index) const {
    if (index < 0 || index >= GetLength())
        return false;
    // Reads the form of the mode without converting. A tab or line break does not count as blank.
    return IsWideMode() ? m_wide.GetText()[index] == u' ' : m_narrow.GetText()[index] == ' ';
}
