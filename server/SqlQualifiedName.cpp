// Qualified names: QuoteDottedName quotes a name that may carry its
// database (or any chain of parts joined by '.') part by part, with the
// connection's identifier quoting (server/SqlIdentifierQuoting.cpp), and
// SplitOwnerAndName cuts an owner from a name for the catalog queries.
//
// A part that is already a well-formed quoted identifier is kept as it is,
// even when it holds a '.'; anything else, a malformed quoted part
// included, is quoted with its inner close quotes doubled, so that no name
// can end the quotes early.
#include "server/SqlConnection.h"

#include <cstring>

namespace {

bool StartsWithText(const char16_t* text, const CTString& prefix, int64_t length) {
    return length > 0 && WideLengthBounded(text, size_t(length)) == size_t(length) &&
           std::memcmp(text, prefix.GetText(), size_t(length) * sizeof(char16_t)) == 0;
}

// The end of the part that starts at `part`: after the close quote of a
// well-formed quoted part that a '.' or the end follows, else at the next '.'
// or the end.
const char16_t* EndOfNamePart(const char16_t* part, const CTString& open, int64_t openLength,
                                     const CTString& close, int64_t closeLength) {
    if (openLength > 0 && closeLength > 0 && StartsWithText(part, open, openLength)) {
        const char16_t* p = part + openLength;
        while (*p) {
            if (!StartsWithText(p, close, closeLength)) {
                ++p;
                continue;
            }
            p += closeLength;
            if (StartsWithText(p, close, closeLength)) {
                p += closeLength;  // a doubled close quote inside the name
                continue;
            }
            if (*p == 0 || *p == u'.') return p;
            break;  // the quotes close before the part ends: not a quoted part
        }
    }
    const char16_t* dot = WideFindChar(part, u'.');
    return dot ? dot : part + WideLength(part);
}

}  // namespace

int32_t CSqlConnection::QuoteDottedName(CErrorContext* context, const char16_t* name, CTString& out) const {
    const char16_t* p = name ? name : u"";
    if (!NeedsQuoting(p)) {
        out = p;
        return 1;
    }
    if (!WideFindChar(p, u'.')) return QuoteIdentifier(context, p, out);
    CTString result;
    CTString part;
    CTString quoted;
    for (;;) {
        const char16_t* end = EndOfNamePart(p, m_openQuote, m_openQuoteLength, m_closeQuote, m_closeQuoteLength);
        part.AssignChars(p, size_t(end - p));
        if (!QuoteIdentifier(context, part.GetText(), quoted)) return 0;
        result.Append(quoted);
        if (*end == 0) break;
        result.AppendChar(u'.');
        p = end + 1;
    }
    out = result;
    return 1;
}

void CSqlConnection::SplitOwnerAndName(const char16_t* name, CTString& owner, CTString& outName) const {
    if (!name || !*name) return;
    const char16_t* dot = WideFindChar(name, u'.');
    if (owner.IsEmpty() && dot) {
        owner.AssignChars(name, size_t(dot - name));
        outName = dot + 1;
        return;
    }
    outName = name;
}
