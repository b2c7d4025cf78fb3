// Identifier quoting of the connection: a name goes between the connection's
// open and close quotes (for MySQL one grave accent each) with every close
// quote inside it doubled. A name that already starts with the open quote is
// taken as quoted only when it really is a well-formed quoted identifier, or
// a chain of them joined by '.', so that a name can never close the quotes
// early and carry SQL of its own into a statement.
#include <cstring>
#include <string>

#include "server/SqlConnection.h"

namespace {

bool StartsWith(const char16_t* text, const CTString& prefix, int32_t length) {
    return length > 0 && WideLengthBounded(text, size_t(length)) == size_t(length) &&
           std::memcmp(text, prefix.GetText(), size_t(length) * sizeof(char16_t)) == 0;
}

}  // namespace

bool CSqlConnection::NeedsQuoting(const char16_t* name) const {
    if (m_openQuoteLength == 0) return m_closeQuoteLength != 0;
    const char16_t* p = name ? name : u"";
    if (!StartsWith(p, m_openQuote, m_openQuoteLength)) return true;
    if (m_closeQuoteLength == 0) return false;
    // Every part well-formed, parts joined by '.'.
    for (;;) {
        p = EndOfQuotedPart(p);
        if (!p) return true;
        if (*p == 0) return false;
        if (*p != u'.') return true;
        ++p;
    }
}

const char16_t* CSqlConnection::EndOfQuotedPart(const char16_t* part) const {
    if (!StartsWith(part, m_openQuote, m_openQuoteLength)) return nullptr;
    const char16_t* p = part + m_openQuoteLength;
    for (;;) {
        if (*p == 0) return nullptr;  // never closed
        if (StartsWith(p, m_closeQuote, m_closeQuoteLength)) {
            p += m_closeQuoteLength;
            if (!StartsWith(p, m_closeQuote, m_closeQuoteLength)) return p;  // the closing quote
            p += m_closeQuoteLength;                                         // a doubled one
            continue;
        }
        ++p;
    }
}

int32_t CSqlConnection::QuoteIdentifier(CErrorContext*, const char16_t* name, CTString& out) const {
    const char16_t* p = name ? name : u"";
    if (!NeedsQuoting(p))
        out = p;
    else
        QuoteAlways(p, out);
    return 1;
}

void CSqlConnection::QuoteAlways(const char16_t* name, CTString& out) const {
    const char16_t* p = name ? name : u"";
    std::u16string quoted;
    quoted.reserve(size_t(m_openQuoteLength) + 2 * WideLength(p) + size_t(m_closeQuoteLength));
    quoted.append(m_openQuote.GetText());
    while (*p) {
        if (StartsWith(p, m_closeQuote, m_closeQuoteLength)) {
            quoted.append(m_closeQuote.GetText());
            quoted.append(m_closeQuote.GetText());
            p += m_closeQuoteLength;
        } else {
            quoted.push_back(*p++);
        }
    }
    quoted.append(m_closeQuote.GetText());
    out.AssignChars(quoted.data(), quoted.size());
}
