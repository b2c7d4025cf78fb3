// The builders' code-page conversions: UTF-16 into a narrow builder, narrow
// bytes into a wide builder, and narrow bytes of a code page into a narrow
// builder as UTF-8. They stand on the platform's conversions, which stop
// before a character that does not fit whole, so a builder never holds half
// a multi-byte sequence or half a surrogate pair.
#include "core/TextBuilder.h"

#include "platform/CodePage.h"

#include <cstring>
#include <memory>
#include <new>

void CNarrowTextBuilder::AppendWide(const char16_t* text, int64_t n, int codePage) {
    if (!text || n <= 0)
        return;
    if (n > (INT64_MAX - m_length) / 4)
        throw std::bad_alloc();
    // Four bytes per unit is room for any code page's longest character.
    Grow(4 * n);
    platform::ConversionResult r = platform::WideToMultiBytePrefix(
        codePage, 0, text, size_t(n), m_data + m_length, size_t(m_capacity - m_length));
    if (!r.ok)
        return;
    CommitAppended(r.written);
}

void CNarrowTextBuilder::AppendAsUtf8(const char* bytes, int64_t n, int codePage) {
    if (!bytes || n <= 0)
        return;
    // The text ends at its NUL, if it has one inside the n bytes.
    n = int64_t(NarrowLengthBounded(bytes, size_t(n)));
    if (n == 0)
        return;
    if (n > (INT64_MAX - m_length) / 4)
        throw std::bad_alloc();
    // A byte of any code page gives at most one UTF-16 unit, and a unit at
    // most three bytes of UTF-8.
    char16_t local[512];
    std::unique_ptr<char16_t[]> heap;
    char16_t* wide = local;
    if (n > 512) {
        heap.reset(new char16_t[size_t(n)]);
        wide = heap.get();
    }
    platform::ConversionResult in =
        platform::MultiByteToWidePrefix(codePage, 0, bytes, size_t(n), wide, size_t(n));
    if (!in.ok)
        return;
    Grow(4 * n);
    platform::ConversionResult out = platform::WideToMultiBytePrefix(
        platform::CP_UTF8, 0, wide, size_t(in.written), m_data + m_length, size_t(m_capacity - m_length));
    if (!out.ok)
        return;
    CommitAppended(out.written);
}

void CWideTextBuilder::AppendNarrow(const char* bytes, int64_t n, int codePage) {
    if (!bytes || n <= 0)
        return;
    // A byte gives at most one UTF-16 unit.
    Grow(n);
    platform::ConversionResult r = platform::MultiByteToWidePrefix(
        codePage, 0, bytes, size_t(n), m_data + m_length, size_t(m_capacity - m_length));
    if (!r.ok)
        return;
    CommitAppended(r.written);
}
