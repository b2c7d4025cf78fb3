// Names and tables of the rebuilding of host queries (sql/SqlRewriter.h):
// table references written as the server knows them, select items and their
// aliases, the SET items of an UPDATE and the values of an INSERT, the
// names and parameters of a text sent nearly as written, and the quoting
// and composing of column names, with the compact-text expression of a date
// or time column where a comparison needs it. Names are resolved through
// the statement (sql/ParsedStatement.h): an alias of the statement is kept,
// another table name takes the form the host evaluates it to.
#include <new>

#include "core/HostLocale.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemValue.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "sql/ParsedStatement.h"
#include "sql/RewriteRegion.h"
#include "sql/SqlKeywordScan.h"
#include "sql/SqlRewriter.h"

namespace {

// A null name counts as an empty one, so null equals both null and an empty text. Letter case is
// ignored.
bool NamesEqual(const char16_t* a, const char16_t* b) { return CompareNamesNoCase(a ? a : u"", b ? b : u"") == 0; }

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The two types for which this file adds a lock hint to a table and qualifies the columns of a
// select list.
bool IsSelectStatementType(int32_t type) { return type == HOSTSTATEMENT_SELECT || type == HOSTSTATEMENT_SELECT_DISTINCT; }

// The name that starts after the blanks at `position` (no further than
// `limit`): a name in double quotes, square brackets or grave accents
// without them, else the run up to a blank, "," or ")". *end is the
// position after it; false when there is none.
bool ExtractNextName(const char16_t* text, int64_t position, int64_t limit, CTString& name, int64_t* start,
                     int64_t* end) {
    // On false *end is left untouched, though *start may already be set, so both positions are to
    // be read only after true.
    int64_t p = position;
    while (p < limit && IsBlank(text[p])) ++p;
    if (p >= limit) return false;
    *start = p;
    const char16_t open = text[p];
    // A square bracket is the one opening mark with a different partner; a double quote or a grave
    // accent is closed by itself.
    const char16_t close = open == u'[' ? u']' : open;
    if (open == u'"' || open == u'[' || open == u'`') {
        CTString inner;
        int64_t q = p + 1;
        // For "a""b" in double quotes, starting at 0: q takes a at 1, finds the pair at 2 and 3
        // and adds one quote, takes b at 4 and stops at 5. The name is a"b and *end is 6.
        for (; q < limit; ++q) {
            if (text[q] != close) {
                inner.AppendChar(text[q]);
                continue;
            }
            // A doubled close quote stands for itself.
            if (close != u']' && q + 1 < limit && text[q + 1] == close) {
                inner.AppendChar(close);
                ++q;
                continue;
            }
            break;
        }
        // The limit came before the closing mark. Half a quoted name is not a name, and *end would
        // lie past the limit.
        if (q >= limit) return false;
        name = inner;
        *end = q + 1;
        // An empty pair of quotes gives false, although *end has been set behind it.
        return !name.IsEmpty();
    }
    // An opening parenthesis ends the run too, so of "f(x)" the name is f.
    int64_t q = p;
    while (q < limit && !IsBlank(text[q]) && text[q] != u',' && text[q] != u')' && text[q] != u'(') ++q;
    // The text begins right here with a comma or a parenthesis, so there is no name to take.
    if (q == p) return false;
    name.AssignChars(text + p, size_t(q - p));
    *end = q;
    return true;
}

// The first "*" between `from` and `before` outside texts, quoted names and
// comments, with the qualifier of a "t.*": its start and the position after
// it; -1 when there is none.
void FindStar(const char16_t* text, int64_t from, int64_t before, int64_t* start, int64_t* end) {
    *start = *end = -1;
    // Both positions are kept while the pieces go by; the star counts as qualified when a name and
    // then a dot came before it, with nothing but blanks or comments between.
    int64_t name = -1;  // a name, then "." right before the star
    int64_t dot = -1;
    for (int64_t i = from; i < before;) {
        const stHostTextPiece piece = HostTextPieceAt(text, before, i);
        // In "id, c.*" the comma clears id, then name is 4 and dot is 5, so the star at 6 gives
        // start 4 and end 7. In "id, *" nothing is pending at the star and start is the star
        // itself.
        if (piece.kind == EHostTextPiece::Symbol && text[i] == u'*') {
            *start = dot >= 0 && name >= 0 ? name : i;
            *end = i + 1;
            return;
        }
        if (piece.kind == EHostTextPiece::Word || piece.kind == EHostTextPiece::QuotedName) {
            name = i;
            // A new name needs a dot of its own, so one seen before it no longer counts.
            dot = -1;
        } else if (piece.kind == EHostTextPiece::Symbol && text[i] == u'.' && name >= 0) {
            dot = i;
        } else if (piece.kind != EHostTextPiece::Blank && piece.kind != EHostTextPiece::Comment) {
            // Any other piece, such as a comma or an operator, breaks the link between a name and
            // a later star.
            name = dot = -1;
        }
        // Moving on by whole pieces is what hides a star inside a text, a quoted name or a
        // comment.
        i = piece.end;
    }
}

}  // namespace

// ---- Quoting and composing

int32_t CSqlRewriter::QuoteSimpleName(const char16_t* name, CTString& out) const {
    // The quoting rules belong to the connection. Without one the name is passed on as it is, and
    // this counts as success.
    if (!m_connection) {
        out = name;
        return 1;
    }
    return m_connection->QuoteIdentifier(m_errorContext.Get(), name ? name : u"", out);
}

// Table names and their aliases go through here, column names through QuoteSimpleName.
int32_t CSqlRewriter::QuoteDottedName(const char16_t* name, CTString& out) const {
    if (!m_connection) {
        out = name;
        return 1;
    }
    return m_connection->QuoteDottedName(m_errorContext.Get(), name ? name : u"", out);
}

// Both parts are quoted into local strings first, so a failure leaves out as it was. Table t and
// column c give the quoted t, a dot and the quoted c; a null or empty table gives the column
// alone.
int32_t CSqlRewriter::ComposeQuotedName(CTString& out, const char16_t* table, const char16_t* column) const {
    CTString quotedColumn;
    if (!QuoteSimpleName(column, quotedColumn)) return 0;
    if (!table || !*table) {
        out = quotedColumn;
        return 1;
    }
    CTString quotedTable;
    if (!QuoteDottedName(table, quotedTable)) return 0;
    out = quotedTable;
    out.AppendChar(u'.');
    out.Append(quotedColumn);
    return 1;
}

// The common base of ComposeColumnName and AppendQualifiedColumn. The region, the item's type and
// the kind decide together whether the plain quoted name is enough; without a description there is
// no type to judge by and the plain name stays.
int32_t CSqlRewriter::ComposeName(CTString& out, int32_t region, int32_t kind, IItemDescription* description,
                                  const char16_t* table, const char16_t* column) {
    if (!ComposeQuotedName(out, table, column)) return 0;
    if (description && NeedsDateTimeConversion(region, description->GetItemType(), kind)) {
        // The quoted name is read while out is being written, so it needs a copy of its own. The
        // result of the next call can be ignored because a failure there puts the plain name back
        // into out.
        CTString quoted(out);
        AppendDateTimeColumnExpression(out, quoted.GetText(), description);
    }
    return 1;
}

int32_t CSqlRewriter::ComposeColumnName(CTString& out, int32_t region, int32_t parentKind,
                                        IItemDescription* description, const char16_t* table,
                                        const char16_t* column) {
    return ComposeName(out, region, parentKind, description, table, column);
}

// Despite the name, out is replaced and not added to. The region is fixed to WHERE, which decides
// the date and time conversion together with the kind.
int32_t CSqlRewriter::AppendQualifiedColumn(CTString& out, IItemDescription* description, const char16_t* table,
                                            const char16_t* column, int32_t kind) {
    return ComposeName(out, REWRITE_REGION_WHERE, kind, description, table, column);
}

// A result of 0 means that out holds the plain column and not the expression; it is still usable
// text. The column passed in must not point into out, which is overwritten.
int32_t CSqlRewriter::AppendDateTimeColumnExpression(CTString& out, const char16_t* quotedColumn,
                                                     IItemDescription* description) {
    if (m_connection && m_connection->DateTimeColumnExpression(m_errorContext.Get(), out, quotedColumn, description))
        return 1;
    out = quotedColumn;
    return 0;
}

// The name is tried in two steps: the table object's name as the statement evaluates it, then the
// name written in the table item. A null table is the one case refused here before any quoting.
int32_t CSqlRewriter::QuoteTableName(CParsedStatement* statement, IHostTableItem* table, CTString& out) {
    if (!table) return 0;
    CHostRef<IHostTableObject> object;
    if (statement && statement->GetAnalysis()) {
        try {
            // The host hands over a reference with the object; adopting it makes the release
            // happen on every way out.
            object = CHostRef<IHostTableObject>::Adopt(statement->GetAnalysis()->GetTableObject(table));
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // A host that fails to give the object is no error: without it the written table name
            // is used below.
            object.Reset();
        }
    }
    const char16_t* evaluated = object && statement ? statement->EvaluateText(object->GetName()) : nullptr;
    if (evaluated) {
        // The evaluation buffer is shared: keep a copy before quoting.
        const CTString copy(evaluated);
        return QuoteDottedName(copy.GetText(), out);
    }
    return QuoteDottedName(table->GetName(), out);
}

int32_t CSqlRewriter::QuoteHostName(const char16_t* alias, CTString& out) { return QuoteDottedName(alias, out); }

// ---- Resolving names through the statement

IHostSelectItem* CSqlRewriter::FindSelectItemFor(CParsedStatement* statement, const char16_t* table,
                                                 const char16_t* column) {
    // Returns the first match in list order, or null when nothing matches or the host throws
    // anything but an out-of-memory exception.
    if (!statement || !column || !*column) return nullptr;
    const bool withTable = table && *table;
    try {
        for (int32_t i = 0; i < statement->GetSelectItemCount(); ++i) {
            IHostSelectItem* item = statement->SelectItemAt(i);
            if (!NamesEqual(item->GetName(), column)) continue;
            // Without a table the column name alone decides, so a calculated item can be found
            // too. With a table, calculated items are passed over.
            if (!withTable) return item;
            if (item->GetCalculatedMark() != 0) continue;
            // The given table may be either of the two names an item has for its table.
            if (NamesEqual(item->GetTableName(), table) || NamesEqual(item->GetSourceTableName(), table)) return item;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
    return nullptr;
}

// Tries in turn: an alias, kept as written; the evaluated text; the table name known to the
// analysis. When none of them applies, out keeps the qualifier as it was given.
void CSqlRewriter::ResolveQualifier(CParsedStatement* statement, const char16_t* qualifier, CTString& out) const {
    out = qualifier;
    if (!qualifier || !*qualifier || !statement) return;
    IHostTableObject* found = nullptr;
    IHostSelectItem* item = nullptr;
    // An alias is the only name by which the statement may name its table.
    const bool aliased = statement->FindItem(qualifier, &found, &item);
    // FindItem may hand over an object even when only its result is of interest. Adopting it
    // before the first return keeps the reference from leaking.
    const CHostRef<IHostTableObject> object = CHostRef<IHostTableObject>::Adopt(found);
    if (aliased) return;
    if (const char16_t* evaluated = statement->EvaluateText(qualifier)) {
        out = evaluated;
        return;
    }
    IHostStatementAnalysis* analysis = statement->GetAnalysis();
    if (!analysis) return;
    try {
        if (const char16_t* own = analysis->GetTableNameFor(qualifier)) {
            // An empty name from the analysis must not wipe out the qualifier already in out.
            if (*own) out = own;
        }
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
    }
}

// Does for a table and column together what ResolveQualifier does for a qualifier, with the table
// object as the second source. Under an alias both names stay as given, and the column is not
// mapped.
void CSqlRewriter::ResolveAlias(CParsedStatement* statement, const char16_t* table, const char16_t* column,
                                CTString& outTable, CTString& outColumn) const {
    outTable = table;
    outColumn = column;
    if (!table || !*table || !statement) return;
    IHostTableObject* found = nullptr;
    IHostSelectItem* item = nullptr;
    const bool aliased = statement->FindItem(table, &found, &item);
    const CHostRef<IHostTableObject> object = CHostRef<IHostTableObject>::Adopt(found);
    if (aliased) return;
    // The evaluated text goes before the object's own name, which is used only when it is not
    // empty.
    if (const char16_t* evaluated = statement->EvaluateText(table)) outTable = evaluated;
    else if (object && object->GetName() && *object->GetName()) outTable = object->GetName();
    // The column is mapped whichever way the table name was found; a null or empty answer keeps
    // the name as given.
    if (object) {
        const char16_t* own = object->MapColumnName(column);
        if (own && *own) outColumn = own;
    }
}

int32_t CSqlRewriter::ResolveAndQuote(CParsedStatement* statement, const char16_t* table, const char16_t* column,
                                      CTString& out) {
    CTString resolvedTable, resolvedColumn;
    ResolveAlias(statement, table, column, resolvedTable, resolvedColumn);
    return ComposeQuotedName(out, resolvedTable.GetText(), resolvedColumn.GetText());
}

// Writes one select item to the output. A calculated item is written by its name and without a
// table, even when qualify is set; the others use their SQL name.
int32_t CSqlRewriter::AppendColumnReference(CParsedStatement* statement, IHostSelectItem* item, bool qualify) {
    if (!item) return 0;
    const bool calculated = item->GetCalculatedMark() != 0;
    const char16_t* name = calculated ? item->GetName() : item->GetSqlName();
    CTString text;
    if (!qualify || calculated) {
        if (!QuoteSimpleName(name, text)) return 0;
    } else if (!ResolveAndQuote(statement, item->GetTableName(), name, text)) {
        return 0;
    }
    return AppendText(text.GetText(), text.GetLength());
}

// The names start as given and are replaced only by a matching select item. A description found
// for them opens the way to a date or time expression; without one the result is the plain quoted
// name.
int32_t CSqlRewriter::ResolveQualifiedName(CTString& out, IHostStatementAnalysis* analysis, const char16_t* table,
                                           const char16_t* column, int32_t kind) {
    CTString resolvedTable(table), resolvedColumn(column);
    IItemDescription* description = nullptr;
    if (analysis) {
        try {
            IHostSelectItem* item = analysis->FindItemByName(column);
            // Another table's item of the same name must not replace the pair, so a given table
            // has to match. A calculated item is not used either.
            if (item && item->GetCalculatedMark() == 0 &&
                (!table || !*table || NamesEqual(item->GetTableName(), table))) {
                resolvedTable = item->GetTableName();
                resolvedColumn = item->GetSqlName();
            }
            description = analysis->FindColumn(resolvedTable.GetText(), resolvedColumn.GetText());
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // Names taken from the select item before the exception stay in use; only the
            // description is dropped.
            description = nullptr;
        }
    }
    if (!description) return ComposeQuotedName(out, resolvedTable.GetText(), resolvedColumn.GetText());
    return AppendQualifiedColumn(out, description, resolvedTable.GetText(), resolvedColumn.GetText(), kind);
}

// ---- Markers of parameters

int32_t CSqlRewriter::AddNamedValueMarker(const CHostValue& value, int32_t valueType, int32_t flags,
                                          CRuntimeItem* source, const char16_t* name, char16_t escape) {
    // A null or empty name makes this an ordinary value marker, and no item is created here.
    if (!name || !*name) return AddValueMarker(value, valueType, flags, source, escape);
    CItemValue* item = NewValueItem();
    if (!item) return 0;
    // This reference keeps the item alive while it is filled and handed to AddMarker. The release
    // at the end gives it back after success and failure alike.
    item->AddInternalReference();
    const uint32_t type = value.GetTypeCode();
    if (source)
        source->InitItemValue(item, uint16_t(type));
    else
        item->InitAsValue(type, 0);
    // The item has its type by now, from the source if there is one and otherwise from the value
    // itself. A value that cannot be set adds no marker.
    int32_t result = item->SetValue(value);
    if (result) result = AddMarker(item, valueType, flags, source, name, escape, 1);
    ReleaseSharedObject(item);
    return result;
}

// ---- Names and parameters of a whole text

int32_t CSqlRewriter::SpliceExpression(IHostStatementAnalysis* expression) {
    if (!expression) return 0;
    // The walk has no statement, so the expression's own analysis, passed on below, is what its
    // names are resolved through.
    CRewriteWalk walk(nullptr, expression->GetStatementText(), REWRITE_REGION_WHERE);
    return SpliceNamesAndParameters(walk, expression->GetNamesAndParameters(), expression, true);
}

int32_t CSqlRewriter::SpliceNamesAndParameters(CRewriteWalk& walk, IHostNameList* list,
                                               IHostStatementAnalysis* analysis, bool resolve) {
    // The copy of the text writes the list's entries where they stand.
    walk.names = list;
    // The walk may have been used before; its entries must be taken from the first one again.
    walk.nextEntry = 0;
    walk.resolveThrough = resolve ? analysis : nullptr;
    return CopyText(walk, walk.length);
}

// ---- Tables

int32_t CSqlRewriter::RewriteTableReference(CRewriteWalk& walk, int64_t start, int64_t end) {
    CParsedStatement* statement = walk.statement;
    if (!statement) return 1;
    try {
        for (int32_t i = 0; i < statement->GetTableCount(); ++i) {
            IHostTableItem* table = statement->TableAt(i);
            const stHostTextRange range = table->GetRange();
            // The table is recognised by its exact range in the text. If no table has it, nothing
            // is written, walk.copy stays, and the result is still 1.
            if (range.start != start || range.end != end) continue;
            stHostTextRange name = table->GetNameRange();
            // A name range that is absent, such as a start of -1, or already passed cannot be
            // copied up to, so the whole reference is replaced instead.
            if (name.start < walk.copy) name = range;
            CTString quoted;
            if (!QuoteTableName(statement, table, quoted)) return 0;
            CopyText(walk, name.start);
            AppendText(quoted.GetText(), quoted.GetLength());
            // The end of a host range is its last character, hence the +1: a name at 14 to 21 lets
            // the copying go on at 22.
            walk.copy = name.end + 1;
            const stHostTextRange alias = table->GetAliasRange();
            // An alias that starts before walk.copy is passed over, since the text can only be
            // copied forwards.
            if (table->HasAlias() && alias.start >= walk.copy) {
                if (!QuoteHostName(table->GetAlias(), quoted)) return 0;
                CopyText(walk, alias.start);
                AppendText(quoted.GetText(), quoted.GetLength());
                walk.copy = alias.end + 1;
            }
            if (IsSelectStatementType(statement->GetStatementType())) AppendRecordLockHint();
            break;
        }
    } catch (const std::bad_alloc&) {
        // Only lack of memory is passed up. After any other exception the result is 1, and the
        // text from walk.copy on has not been rewritten.
        throw;
    } catch (...) {
    }
    return 1;
}

// ---- The select list

int32_t CSqlRewriter::RewriteAlias(CRewriteWalk& walk, int64_t limit, IHostSelectItem* item) {
    // The search below reads the text directly, so the limit must not exceed its length.
    if (limit > walk.length) limit = walk.length;
    const char16_t* text = walk.text;
    // The alias the host found (written with AS or without) is rewritten
    // where it stands.
    const stHostTextRange alias = item ? item->GetAliasRange() : stHostTextRange{-1, -1};
    // A null item has the range -1 to -1, fails the first test and leaves the alias to the search
    // for AS. The range must also lie wholly between walk.copy and the limit.
    if (alias.start >= walk.copy && alias.end < limit && alias.start <= alias.end && *item->GetAlias()) {
        CTString quoted;
        if (!QuoteSimpleName(item->GetAlias(), quoted)) return 0;
        CopyText(walk, alias.start);
        AppendText(quoted.GetText(), quoted.GetLength());
        walk.copy = alias.end + 1;
        return 1;
    }
    // Reached when the host gave no usable alias range. Stopping at p + 2 keeps both letters after
    // the blank inside the limit.
    for (int64_t p = walk.copy; p + 2 < limit; ++p) {
        if (!IsBlank(text[p])) continue;
        const int64_t as = p + 1;
        if ((text[as] != u'A' && text[as] != u'a') || (text[as + 1] != u'S' && text[as + 1] != u's')) continue;
        // AS must be a whole word or stand directly before a quoted name: " ASSET" is passed over,
        // while " AS[x]" is taken.
        if (as + 2 < limit && !IsBlank(text[as + 2]) && text[as + 2] != u'"' && text[as + 2] != u'[' &&
            text[as + 2] != u'`')
            continue;
        CTString name;
        int64_t start = 0, end = 0;
        // An AS with no name behind it is left as written, and this is not a failure.
        if (!ExtractNextName(text, as + 2, limit, name, &start, &end)) return 1;
        CTString quoted;
        if (!QuoteSimpleName(name.GetText(), quoted)) return 0;
        // Copying up to the name itself keeps the AS and its blanks as they were written.
        CopyText(walk, start);
        AppendText(quoted.GetText(), quoted.GetLength());
        // This end is already the position after the name, closing quote included, so it takes no
        // +1 as a host range does.
        walk.copy = end;
        return 1;
    }
    return 1;
}

// The items are taken in text order and each alias is left until the start of what follows is
// known, because it stands in the gap between the two. previous holds the item whose alias is
// still to be written.
int32_t CSqlRewriter::RewriteSelectList(CRewriteWalk& walk) {
    CParsedStatement* statement = walk.statement;
    if (!statement) return 1;
    const bool select = IsSelectStatementType(statement->GetStatementType());
    IHostStatementAnalysis* analysis = statement->GetAnalysis();
    const int64_t listEnd = analysis ? analysis->GetSelectListEnd() : 0;
    // A select list end that is not positive, or lies past the text, is not used as a bound; the
    // whole text is then searched.
    const int64_t limit = listEnd > 0 && listEnd <= walk.length ? listEnd : walk.length;
    const int32_t count = statement->GetSelectItemCount();
    IHostSelectItem* previous = nullptr;
    for (int32_t i = 0; i < count;) {
        IHostSelectItem* item = statement->SelectItemAt(i);
        const stHostTextRange range = item->GetRange();
        if (range.start >= 0) {
            ++i;
            // The text of this item has already been copied or replaced, and the walk cannot go
            // back.
            if (range.start < walk.copy) continue;
            if (!RewriteAlias(walk, range.start, previous)) return 0;
            previous = item;
            IHostExpressionNode* expression = item->GetExpression();
            if (item->GetCalculatedMark() != 0 && expression) {
                // A column remembered earlier must not lend its type to the literals of this
                // expression.
                walk.Forget();
                if (!RewriteExpression(walk, nullptr, expression, 0)) return 0;
                // Whatever RewriteExpression left of the item, up to and including its last
                // character, is copied as it stands.
                if (!CopyText(walk, range.end + 1)) return 0;
            } else {
                if (!CopyText(walk, range.start)) return 0;
                if (!AppendColumnReference(statement, item, select)) return 0;
                walk.copy = range.end + 1;
            }
            continue;
        }
        // The items a "*" or "t.*" stands for have no text: the list of
        // their column references takes the star's place.
        int32_t last = i;
        while (last + 1 < count && statement->SelectItemAt(last + 1)->GetRange().start < 0) ++last;
        // The star must stand before the next item that has text, or before the end of the list
        // when there is none.
        const int64_t before = last + 1 < count ? statement->SelectItemAt(last + 1)->GetRange().start : limit;
        int64_t starStart = -1;
        int64_t starEnd = -1;
        FindStar(walk.text, walk.copy, before, &starStart, &starEnd);
        if (starStart >= 0) {
            if (!RewriteAlias(walk, starStart, previous) || !CopyText(walk, starStart)) return 0;
            // In "SELECT id, c.*" with three columns for the star, i is 1 and last is 3. The
            // star's range is 11 to 14, so three references joined by commas replace "c.*" and the
            // copying goes on at 14.
            for (int32_t k = i; k <= last; ++k) {
                if (k > i) AppendText(u",", 1);
                if (!AppendColumnReference(statement, statement->SelectItemAt(k), select)) return 0;
            }
            walk.copy = starEnd;
            // A star has no alias, and that of the item before it has just been dealt with.
            previous = nullptr;
        }
        i = last + 1;
    }
    // The last item has no follower to trigger its alias, so the end of the list serves as the
    // limit.
    if (previous && !RewriteAlias(walk, limit, previous)) return 0;

    CDualTextBuffer& extra = GetExtraColumnText();
    if (!extra.IsEmpty()) {
        int64_t end = listEnd;
        // With a list end of 1 the extra columns go behind the first star of the text, or at its
        // end when there is no star.
        if (end == 1) {
            const int64_t found = CTString(walk.text).FindChar(u'*');
            end = found >= 0 ? found + 1 : walk.length;
        }
        if (!CopyText(walk, end)) return 0;
        AppendText(u",", 1);
        AppendText(extra.GetWide(), extra.GetWideLength());
    }
    return 1;
}

// ---- Assignments

int32_t CSqlRewriter::RewriteColumnOperandReference(CRewriteWalk& walk, IHostExpressionNode* node) {
    // A column with no place in the text, or one already passed, is left alone and counts as done.
    const stHostTextRange range = NodeTextRange(node);
    if (range.start < 0 || range.start < walk.copy) return 1;
    // An outer join mark that is refused fails the rewriting before any text of this column is
    // written.
    if (!RefuseOuterJoinMark(node) || !CopyText(walk, range.start)) return 0;
    CTString table;
    ResolveQualifier(walk.statement, node->GetTableQualifier(), table);
    CTString text;
    if (!ComposeQuotedName(text, table.GetText(), node->GetColumnName())) return 0;
    AppendText(text.GetText(), text.GetLength());
    // The reference is replaced whole, its qualifier included, because the new text holds both
    // parts.
    walk.copy = range.end + 1;
    return 1;
}

int32_t CSqlRewriter::RewriteAssignments(CRewriteWalk& walk) {
    CParsedStatement* statement = walk.statement;
    if (!statement) return 1;
    const bool update = statement->GetStatementType() == HOSTSTATEMENT_UPDATE;
    if (!update && statement->GetStatementType() != HOSTSTATEMENT_INSERT) return 1;
    // A restart value of 1 begins at the first pair and 0 goes on to the next, so the two loops
    // over an INSERT each see the whole list.
    auto next = [&](int32_t restart) { return update ? statement->NextAssignment(restart) : statement->NextInsertPair(restart); };
    // An INSERT lists its columns before its values: the column list first.
    if (!update) {
        // For "(a, b) VALUES (1, 2)" the pairs are a with 1 and b with 2, but the text order is a,
        // b, 1, 2. Going pair by pair would move walk.copy past b before it was rewritten.
        for (IHostAssignment* pair = next(1); pair; pair = next(0))
            if (pair->GetColumn() && !RewriteColumnOperandReference(walk, pair->GetColumn())) return 0;
    }
    for (IHostAssignment* assignment = next(1); assignment; assignment = next(0)) {
        IHostExpressionNode* column = assignment->GetColumn();
        IHostExpressionNode* value = assignment->GetValue();
        walk.Forget();
        if (column) {
            const char16_t* qualifier = column->GetTableQualifier();
            IItemDescription* description = nullptr;
            if (IHostStatementAnalysis* analysis = statement->GetAnalysis()) {
                try {
                    // A column without a qualifier is looked up with an empty table name.
                    description = analysis->FindColumn(qualifier ? qualifier : u"", column->GetColumnName());
                } catch (const std::bad_alloc&) {
                    throw;
                } catch (...) {
                    description = nullptr;
                }
            }
            walk.Remember(description);
            // In an UPDATE the column stands right before its value, so it is written here; the
            // columns of an INSERT were done in the first loop.
            if (update && !RewriteColumnOperandReference(walk, column)) return 0;
        }
        // The value's literals take the column's type.
        if (value && !RewriteExpression(walk, column, value, 0)) return 0;
        // Nothing of the last column may stay remembered for the text that follows the
        // assignments.
        walk.Forget();
    }
    return 1;
}
