// Inserts of catalogue messages and the formatter that fills them in. A
// message text uses the message-formatting notation: %1 to %99 name the
// caller's inserts in order, each with an optional printf format between
// exclamation marks (%1!d!, %2!08X!, %3!s!); the escapes are %% (percent),
// %n (CR LF), %r (CR), %t (tab), %b and "% " (blank), %. and %! (the
// character itself) and %0 (the text ends there).
//
// Inserts travel as a typed list (CMessageInsertList over CMessageInsert
// values), never as a C variable argument list: an insert that a text names
// but the caller did not give comes out empty instead of reading garbage, and
// a format that does not suit the insert's type prints the insert as it is.
// The catalogue (host/MessageCatalogue.h) loads texts and formats them here;
// errors (host/XError.h) take their inserts in the same form.
#pragma once

#include <cstddef>
#include <cstdint>

class CTString;

// One insert: a number, a text (UTF-16 or narrow UTF-8) or an address.
class CMessageInsert {
public:
    enum class Kind : uint8_t { Signed, Unsigned, Real, WideText, NarrowText, Pointer };

    CMessageInsert(int v) : m_kind(Kind::Signed) { m_value.s = v; }
    CMessageInsert(long v) : m_kind(Kind::Signed) { m_value.s = v; }
    CMessageInsert(long long v) : m_kind(Kind::Signed) { m_value.s = v; }
    CMessageInsert(unsigned v) : m_kind(Kind::Unsigned) { m_value.u = v; }
    CMessageInsert(unsigned long v) : m_kind(Kind::Unsigned) { m_value.u = v; }
    CMessageInsert(unsigned long long v) : m_kind(Kind::Unsigned) { m_value.u = v; }
    CMessageInsert(double v) : m_kind(Kind::Real) { m_value.d = v; }
    // A null text is the empty text.
    CMessageInsert(const char16_t* v) : m_kind(Kind::WideText) { m_value.w = v; }
    CMessageInsert(const char* v) : m_kind(Kind::NarrowText) { m_value.n = v; }
    CMessageInsert(const CTString& v);
    CMessageInsert(std::nullptr_t) : m_kind(Kind::WideText) { m_value.w = nullptr; }
    CMessageInsert(const void* v) : m_kind(Kind::Pointer) { m_value.p = v; }

    Kind GetKind() const { return m_kind; }
    int64_t GetSigned() const { return m_value.s; }
    uint64_t GetUnsigned() const { return m_value.u; }
    double GetReal() const { return m_value.d; }
    const char16_t* GetWide() const { return m_value.w; }
    const char* GetNarrow() const { return m_value.n; }
    const void* GetPointer() const { return m_value.p; }

private:
    Kind m_kind;
    union {
        int64_t s;
        uint64_t u;
        double d;
        const char16_t* w;
        const char* n;
        const void* p;
    } m_value;
};

// A borrowed, ordered list of inserts: insert %k is At(k - 1).
class CMessageInsertList {
public:
    constexpr CMessageInsertList() = default;
    constexpr CMessageInsertList(const CMessageInsert* inserts, size_t count) : m_inserts(inserts), m_count(count) {}

    size_t GetCount() const { return m_count; }
    // Null outside the list.
    const CMessageInsert* At(size_t index) const { return index < m_count ? &m_inserts[index] : nullptr; }

private:
    const CMessageInsert* m_inserts = nullptr;
    size_t m_count = 0;
};

// Formats `text` with the inserts into `out` (replacing it; null text gives
// the empty text). Answers the number of UTF-16 units produced.
int64_t FormatMessageFromText(const char16_t* text, CTString& out, const CMessageInsertList& inserts);
