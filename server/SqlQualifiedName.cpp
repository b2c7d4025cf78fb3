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

namespace {

// The end of the part that starts at `part`: after the close quote of a
// well-formed quoted part that a '.' or the end follows, else at the next '.'
// or the end.
const char16_t* EndOfNamePart(const CSqlConnection& connection, const char16_t* part) {
    if (connection.GetOpenQuoteLength() > 0 && connection.GetCloseQuoteLength() > 0) {
        const char16_t* end = connection.EndOfQuotedPart(part);
        if (end && (*end == 0 || *end == u'.')) return end;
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
        const char16_t* end = EndOfNamePart(*this, p);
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
