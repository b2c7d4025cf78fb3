// The expression walk of the rebuilding of host queries (sql/SqlRewriter.h):
// a host expression tree is rewritten into the template, the text between
// its nodes copied from the statement text as written. Names become quoted
// (and qualified) column references resolved through the statement, a name
// of a calculated select item becomes that item's own expression rewritten
// by a sub-rewriter, and literals become value markers converted to the
// type of the column they are compared with, so that finalisation writes
// them as proper MySQL literals. Date and time columns are compared as
// their compact digit text where the host compares them so, and a date
// compared with NULL or an empty text becomes the NULL test it means.
//
// The walk keeps its own stack: host conditions can nest deeply (long OR
// chains are trees as deep as they are long).
#include <new>
#include <string>
#include <vector>

#include "core/DateTimeValue.h"
#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostTypeFamilies.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/ParsedStatement.h"
#include "sql/RewriteRegion.h"
#include "sql/SqlKeywordScan.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteSelfReference = 1;
constexpr uint32_t kSiteUnsupportedConstruct = 7;
constexpr uint32_t kSiteCopiedConstruct = 21;
constexpr uint32_t kSiteOuterJoinMark = 22;

// Calculated columns expanded inside each other beyond this depth are
// taken for a cycle the self-reference test cannot see.
constexpr int32_t kMaxExpansionDepth = 32;

bool IsComparisonKind(int32_t kind) { return kind >= HOSTNODE_EQUAL && kind <= HOSTNODE_GREATER_EQUAL; }

// Whether the remembered column stays remembered after a node of the kind.
bool PassesColumnThrough(int32_t kind, int32_t itemType) {
    if (kind == HOSTNODE_NAME || kind == HOSTNODE_DATE) return true;
    const bool textKind = (kind >= 42 && kind <= 46) || (kind >= 50 && kind <= 53) || kind == 75 || kind == 76 ||
                          (kind >= 80 && kind <= 88) || kind == 105 || (kind >= 118 && kind <= 130);
    if (textKind) return IsStringItemType(itemType);
    const bool dateKind = kind == 97 || kind == 98 || kind == 99 || kind == 101 || kind == 102 || kind == 104 ||
                          kind == 109;
    if (dateKind) return IsDateItemType(itemType);
    const bool forgetting = kind == 7 || (kind >= 9 && kind <= 26) || kind == 31 || kind == 33 || kind == 48 ||
                            kind == 49 || (kind >= 54 && kind <= 58) || kind == 73 || kind == 74 ||
                            (kind >= 77 && kind <= 79) || (kind >= 89 && kind <= 96) || kind == 100 ||
                            (kind >= 106 && kind <= 108) || (kind >= 115 && kind <= 117) || kind == 135;
    return !forgetting;
}

// The text of a value read as UTF-16 (narrow texts in code page 1252).
bool ReadValueText(const CHostValue& value, CTString& out) {
    const uint32_t type = value.GetTypeCode();
    if (IsWideTextHostType(type)) {
        const char16_t* text = nullptr;
        if (value.GetWideText(&text) != 0 || !text) return false;
        out = text;
        return true;
    }
    if (IsNarrowTextHostType(type)) {
        const char* text = nullptr;
        if (value.GetAnsiText(&text) != 0 || !text) return false;
        out.AssignNarrow(text, 1252);
        return true;
    }
    return false;
}

bool IsEmptyTextValue(const CHostValue& value) {
    const uint32_t type = value.GetTypeCode();
    if (type != HOSTTYPE_STRING && type != HOSTTYPE_DATE_TEXT && type != HOSTTYPE_WIDE_CSTRING &&
        type != HOSTTYPE_ANSI_CSTRING && type != HOSTTYPE_ANSI_STRING && type != HOSTTYPE_ANSI_DATE_TEXT)
        return false;
    CTString text;
    return ReadValueText(value, text) && text.IsEmpty();
}

// A new rewriter of the context and connection (the root's factory when
// there is a root), with one driver reference; null (reported) when memory
// runs out.
CSqlRewriter* NewSubRewriter(CErrorContext* context, CSqlConnection* connection) {
    CSqlRewriter* rewriter = gDriverModule ? gDriverModule->NewSqlRewriter(context, connection) : nullptr;
    if (!rewriter) rewriter = new (std::nothrow) CSqlRewriter(context, connection);
    if (!rewriter) {
        if (context) context->ReportOutOfMemory();
        return nullptr;
    }
    rewriter->AddInternalReference();
    return rewriter;
}

// The description of a column of the statement by table (alias or name,
// "" for every table) and column name; null when the host knows none.
IItemDescription* FindAnalysisColumn(CParsedStatement* statement, const char16_t* table, const char16_t* column) {
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    if (!analysis || !column || !*column) return nullptr;
    try {
        return analysis->FindColumn(table ? table : u"", column);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

}  // namespace

stHostTextRange NodeTextRange(IHostExpressionNode* node) {
    stHostTextRange range = node->GetFirstRange();
    const int32_t kind = node->GetKind();
    if (kind == HOSTNODE_PARENTHESES || kind == HOSTNODE_VALUE_LIST || (range.start == 0 && range.end == 0))
        range = node->GetSecondRange();
    return range;
}

// ---- Host text copied between the rewritten pieces

int32_t CSqlRewriter::CopyText(CRewriteWalk& walk, int64_t position) {
    if (position > walk.length) position = walk.length;
    const char16_t* text = walk.text;
    const int64_t length = walk.length;
    // A text right after LIKE (comments and blanks between) is a pattern.
    bool afterLike = false;
    while (!walk.failed && walk.copy < position) {
        const int64_t at = walk.copy;
        if (walk.names) {
            const int32_t count = walk.names->GetCount();
            while (walk.nextEntry < count && walk.names->GetPosition(walk.nextEntry) < at) ++walk.nextEntry;
            if (walk.nextEntry < count && walk.names->GetPosition(walk.nextEntry) == at &&
                walk.names->GetLength(walk.nextEntry) > 0) {
                const int64_t end = at + walk.names->GetLength(walk.nextEntry);
                if (!WriteListEntry(walk, walk.nextEntry++)) walk.failed = true;
                walk.copy = end < length ? end : length;
                afterLike = false;
                continue;
            }
        }
        const stHostTextPiece piece = HostTextPieceAt(text, length, at);
        if (piece.end > position) {
            // Stretches end between pieces; one that does not is copied as
            // far as it goes.
            AppendText(text + at, position - at);
            walk.copy = position;
            break;
        }
        const int64_t size = piece.end - piece.start;
        switch (piece.kind) {
        case EHostTextPiece::Comment:
            // Nothing written after it may fall inside a comment, and MySQL
            // would run a comment of its own syntax ("/*!").
            AppendText(u" ", 1);
            break;
        case EHostTextPiece::Blank:
            AppendText(text + at, size);
            break;
        case EHostTextPiece::Text:
            if (!WriteHostTextLiteral(walk, piece, afterLike)) walk.failed = true;
            afterLike = false;
            break;
        case EHostTextPiece::QuotedName: {
            const bool closed = size >= 2 && text[piece.end - 1] == (text[at] == u'[' ? u']' : text[at]);
            CTString name;
            name.AssignChars(text + at + 1, size_t(size - (closed ? 2 : 1)));
            CTString quoted;
            if (name.IsEmpty() || !QuoteSimpleName(name.GetText(), quoted)) quoted.AssignChars(text + at, size_t(size));
            AppendText(quoted.GetText(), quoted.GetLength());
            afterLike = false;
            break;
        }
        case EHostTextPiece::Word: {
            // A character-set introducer goes with its text, which is
            // written in the connection's character set.
            const bool introducer = piece.end < length && text[piece.end] == u'\'' &&
                                    (text[at] == u'_' || (size == 1 && (text[at] == u'N' || text[at] == u'n')));
            if (!introducer) AppendText(text + at, size);
            afterLike = IsHostWordAt(text, length, at, u"LIKE");
            break;
        }
        case EHostTextPiece::Symbol: {
            const bool concatenation = text[at] == u'|' && at + 1 < length && text[at + 1] == u'|';
            const bool outerJoin = text[at] == u'(' && at + 2 < length && text[at + 1] == u'+' && text[at + 2] == u')';
            if (concatenation || outerJoin) {
                // No MySQL form: "||" is OR there, and MySQL has no outer-
                // join marks. Refused rather than sent with another meaning.
                RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorUnsupportedConstruct,
                           kRewriterLocationFile, kSiteCopiedConstruct, nullptr, nullptr, u"MySQL");
                walk.failed = true;
                break;
            }
            AppendText(text + at, size);
            afterLike = false;
            break;
        }
        default:
            AppendText(text + at, size);
            afterLike = false;
            break;
        }
        walk.copy = piece.end;
    }
    return walk.failed ? 0 : 1;
}

int32_t CSqlRewriter::WriteHostTextLiteral(CRewriteWalk& walk, const stHostTextPiece& piece, bool pattern) {
    const std::u16string value = HostTextValue(walk.text, piece);
    CHostValue literal;
    if (literal.SetWideText(value.c_str(), int64_t(value.size())) >= HOSTSTATUS_OUT_OF_MEMORY) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    if (!pattern) return AddValueMarker(literal, -1, kMarkerFromLiteral, nullptr, 0);
    // The pattern's escape character is the one-character text after
    // ESCAPE, when the statement names one.
    char16_t escape = 0;
    const int64_t word = SkipHostBlanksAndComments(walk.text, walk.length, piece.end);
    if (IsHostWordAt(walk.text, walk.length, word, u"ESCAPE")) {
        const int64_t after = SkipHostBlanksAndComments(walk.text, walk.length, word + 6);
        if (after < walk.length) {
            const stHostTextPiece character = HostTextPieceAt(walk.text, walk.length, after);
            const std::u16string given = HostTextValue(walk.text, character);
            if (character.kind == EHostTextPiece::Text && given.size() == 1) escape = given[0];
        }
    }
    return AddValueMarker(literal, HOSTNODE_LIKE, kMarkerFromLiteral | kMarkerLikePattern, nullptr, escape);
}

int32_t CSqlRewriter::WriteListEntry(CRewriteWalk& walk, int32_t index) {
    IHostNameList* list = walk.names;
    if (list->GetKind(index) == HOSTNAME_ENTRY_PARAMETER) {
        CHostValue value;
        if (const CHostValue* given = list->GetValue(index)) value = *given;
        else value.SetNullFlag();
        return AddNamedValueMarker(value, -1, list->GetFlags(index), nullptr, list->GetParameterName(index), 0);
    }
    CTString name;
    const int32_t written =
        walk.resolveThrough
            ? ResolveQualifiedName(name, walk.resolveThrough, list->GetTableName(index), list->GetColumnName(index), -1)
            : ComposeQuotedName(name, list->GetTableName(index), list->GetColumnName(index));
    if (!written) return 0;
    return AppendText(name.GetText(), name.GetLength());
}

bool CSqlRewriter::IsExpanding(const void* item) const {
    int32_t depth = 0;
    for (const CSqlRewriter* r = this; r; r = r->m_expandingFor) {
        if (item && r->m_columnBeingExpanded == item) return true;
        if (++depth > kMaxExpansionDepth) return true;
    }
    return false;
}

// ---- The walk

int32_t CSqlRewriter::RewriteCondition(CRewriteWalk& walk, IHostExpressionNode* condition, CSqlRewriter* filter) {
    const bool withFilter = walk.region == REWRITE_REGION_WHERE && filter && !filter->IsTemplateEmpty();
    if (!withFilter) return RewriteExpression(walk, nullptr, condition, 0);

    int64_t start = 0, end = 0;
    ComputeWherePositions(walk.statement, &start, &end);
    const bool hasWhere = walk.statement && walk.statement->GetAnalysis() &&
                          walk.statement->GetAnalysis()->GetWhereStart() > 0;
    if (hasWhere) {
        CopyText(walk, start + 5);
        AppendText(u" (", 2);
        if (!RewriteExpression(walk, nullptr, condition, 0)) return 0;
    } else {
        CopyText(walk, start);
        AppendText(u" WHERE ", 7);
    }
    CopyText(walk, end + 1);
    if (hasWhere) AppendText(u") AND (", 7);
    // The filter keeps its own markers: it may be written again.
    if (!AppendRewriter(filter, true)) return 0;
    AppendText(hasWhere ? u")" : u" ", 1);
    return AndItemSet(filter->GetItemSet());
}

int32_t CSqlRewriter::SpliceConditionRegion(CRewriteWalk& walk, IHostExpressionNode* expression) {
    const stHostTextRange range = NodeTextRange(expression);
    if (range.start >= 0) walk.copy = range.start;
    if (!RewriteCondition(walk, expression, nullptr) || walk.failed) return 0;
    return range.start >= 0 ? CopyText(walk, range.end + 1) : 1;
}

int32_t CSqlRewriter::RewriteExpression(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* root,
                                        int32_t expectedType) {
    if (!root) return 1;
    struct stFrame {
        IHostExpressionNode* node;
        int32_t kind;
        stHostTextRange range;
        int32_t expectedType;
        int32_t position;  // of the node's child iterator
        int32_t child;     // children walked so far
        bool firstIsName;
    };
    std::vector<stFrame> stack;

    // Whether a literal entered now is compared with the column met before
    // it (only such a literal takes the column's type): an operand of a
    // comparison, BETWEEN, IN (its list too) or LIKE, parentheses between
    // them and it ignored, or the value of an assignment, whose parent is
    // the assigned column.
    auto comparedWithColumn = [&]() {
        auto kindAbove = [&](size_t& k) {
            while (k > 0 && stack[k - 1].kind == HOSTNODE_PARENTHESES) --k;
            return k > 0 ? stack[k - 1].kind : (parent ? parent->GetKind() : -1);
        };
        size_t k = stack.size();
        int32_t kind = kindAbove(k);
        if (kind == HOSTNODE_VALUE_LIST && k > 0) {
            --k;
            kind = kindAbove(k) == HOSTNODE_IN ? HOSTNODE_IN : HOSTNODE_VALUE_LIST;
        }
        return IsComparisonKind(kind) || kind == HOSTNODE_BETWEEN || kind == HOSTNODE_IN || kind == HOSTNODE_LIKE ||
               kind == HOSTNODE_NAME;
    };

    // Writes a leaf, or copies up to an inner node and pushes its frame.
    auto enter = [&](IHostExpressionNode* above, IHostExpressionNode* node, int32_t expected) -> int32_t {
        const int32_t kind = node->GetKind();
        const stHostTextRange range = NodeTextRange(node);
        switch (kind) {
        case HOSTNODE_UNSUPPORTED:
            RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorUnsupportedConstruct,
                       kRewriterLocationFile, kSiteUnsupportedConstruct, nullptr, nullptr, u"MySQL");
            return 0;
        case HOSTNODE_NAME:
            if (range.start < 0) return 1;
            DialectFunctionArguments(above, stack.empty() ? 0 : stack.back().child - 1);
            if (!RewriteColumnOperand(walk, above, node)) return 0;
            CopyText(walk, range.end + 1);
            return 1;
        case HOSTNODE_LITERAL:
        case HOSTNODE_PARAMETER:
            if (!RewriteLiteralOperand(walk, above, node, expected, comparedWithColumn())) return 0;
            if (range.start >= 0) CopyText(walk, range.end + 1);
            return 1;
        default:
            break;
        }
        if (range.start >= 0) CopyText(walk, range.start);
        // The host's concatenation a || b is MySQL's CONCAT(a, b): there
        // "||" is OR.
        if (kind == HOSTNODE_CONCATENATE) AppendText(u"CONCAT(");
        CTString name;
        if (DialectFunctionName(node, name)) AppendText(name.GetText(), name.GetLength());
        if (!DialectRewriteNode(node)) return 0;
        stack.push_back({node, kind, range, expected, 0, 0, false});
        return 1;
    };

    if (!enter(parent, root, expectedType)) return 0;
    while (!stack.empty()) {
        const size_t top = stack.size() - 1;
        stFrame& frame = stack[top];
        bool finished = false;
        if (frame.child == 1 && frame.firstIsName && IsComparisonKind(frame.kind) && walk.Column())
            finished = RewriteNullComparison(walk, frame.node);
        IHostExpressionNode* child = finished ? nullptr : frame.node->NextChild(&frame.position);
        if (!child) {
            if (frame.range.start >= 0) CopyText(walk, frame.range.end + 1);
            if (frame.kind == HOSTNODE_CONCATENATE) AppendText(u")");
            IItemDescription* column = walk.Column();
            if (column && !PassesColumnThrough(frame.kind, column->GetItemType())) walk.Forget();
            stack.pop_back();
            continue;
        }
        const int32_t expected = ResultTypeOfNode(walk, frame.node, frame.kind, frame.child, frame.expectedType);
        if (frame.child == 0) frame.firstIsName = child->GetKind() == HOSTNODE_NAME;
        if (frame.kind == HOSTNODE_CONCATENATE && frame.child > 0) {
            // The operator between the operands becomes CONCAT's comma.
            const int64_t next = NodeTextRange(child).start;
            if (next > walk.copy) walk.copy = next;
            AppendText(u", ");
        }
        ++frame.child;
        IHostExpressionNode* above = frame.node;
        // `frame` is not used past this point: entering may grow the stack.
        if (!enter(above, child, expected)) return 0;
    }
    return 1;
}

int32_t CSqlRewriter::ResultTypeOfNode(CRewriteWalk& walk, IHostExpressionNode*, int32_t kind, int32_t child,
                                       int32_t expectedType) {
    IItemDescription* column = walk.Column();
    const int32_t columnType = column ? column->GetItemType() : 0;
    switch (kind) {
    case HOSTNODE_PARENTHESES:
    case HOSTNODE_VALUE_LIST:
        return child == 0 ? expectedType : 0;
    case HOSTNODE_CAST_TEXT: {
        walk.Forget();
        const int32_t codePage = m_connection ? m_connection->GetConnectionCodePage() : 0;
        return codePage == 65001 || codePage == -2 ? ITEM_UNICODE_TEXT : ITEM_TEXT;
    }
    case HOSTNODE_ADDDATE:
        if (child == 0) return IsDateItemType(columnType) ? 0 : ITEM_DATETIME;
        if (child == 1) {
            walk.Forget();
            return ITEM_INT32;
        }
        break;
    case HOSTNODE_DAYOFWEEK:
    case HOSTNODE_LAST_DAY:
        if (child == 0) return ITEM_DATE;
        break;
    case HOSTNODE_DATEDIFF:
        return ITEM_DATE;
    case HOSTNODE_DATE_FORMAT:
        if (child == 0) return ITEM_DATETIME;
        walk.Forget();
        return ITEM_TEXT;
    case HOSTNODE_NOW:
    case HOSTNODE_RPAD:
    case HOSTNODE_CAST_NUMBER:
    case 94:
    case 106:
    case 107:
        return 0;
    default:
        break;
    }
    return column ? NeedsDateTimeConversion(walk.region, columnType, kind) : 0;
}

int32_t CSqlRewriter::NeedsDateTimeConversion(int32_t region, int32_t itemType, int32_t kind) const {
    if (kind == HOSTNODE_IS_NULL) return 0;
    if (itemType != ITEM_TIME && itemType != ITEM_DATE && itemType != ITEM_DATETIME) return 0;
    if (itemType == ITEM_TIME && region >= REWRITE_REGION_WHERE && region <= REWRITE_REGION_ORDER_BY) return ITEM_TEXT;
    if (IsComparisonKind(kind) || kind == HOSTNODE_BETWEEN || kind == HOSTNODE_IN)
        return itemType == ITEM_TIME ? ITEM_TEXT : 0;
    if ((kind >= 15 && kind <= 21) || kind == HOSTNODE_LIKE || (kind >= 42 && kind <= 46) || (kind >= 50 && kind <= 57))
        return ITEM_TEXT;
    return 0;
}

// ---- Columns

int32_t CSqlRewriter::RewriteColumnOperand(CRewriteWalk& walk, IHostExpressionNode* parent,
                                           IHostExpressionNode* node) {
    walk.Forget();
    if (!RefuseOuterJoinMark(node)) return 0;
    const stHostTextRange range = NodeTextRange(node);
    CopyText(walk, range.start);
    walk.columnTextStart = GetTemplateLength();
    CTString text;
    if (!RewriteColumnName(walk, parent, node, text)) return 0;
    AppendText(text.GetText(), text.GetLength());
    if (range.end + 1 > walk.copy) walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;
    return 1;
}

int32_t CSqlRewriter::RefuseOuterJoinMark(IHostExpressionNode* node) {
    if (!node->HasOuterJoinMark()) return 1;
    // MySQL has no outer-join marks: the join would be sent as an inner one.
    RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorUnsupportedConstruct,
               kRewriterLocationFile, kSiteOuterJoinMark, nullptr, nullptr, u"MySQL");
    return 0;
}

int32_t CSqlRewriter::RewriteColumnName(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* node,
                                        CTString& out) {
    CParsedStatement* statement = walk.statement;
    const char16_t* written = node->GetColumnName();
    const char16_t* qualifier = node->GetTableQualifier();
    if (!written) written = u"";
    if (!qualifier) qualifier = u"";

    // The table the host resolved the name to; "" when it stands for a
    // select item (or the host did not say).
    const char16_t* hostTable = walk.ownText ? node->GetResolvedTable() : nullptr;
    if (!hostTable) hostTable = u"";
    // Where the select list's aliases are not names (the select list itself,
    // an expanded expression, WHERE, ON, SET) a column of the tables wins
    // over an alias: "UPPER(name) AS name" reads the column name, and a name
    // the host resolved to a table is that table's column, whatever select
    // item shares its name.
    const bool columnsFirst = m_columnBeingExpanded || walk.region == REWRITE_REGION_SELECT_LIST ||
                              walk.region == REWRITE_REGION_WHERE || walk.region == REWRITE_REGION_CONDITION_ITEM ||
                              walk.region == REWRITE_REGION_ASSIGNMENTS;
    // A GROUP BY expression follows the host too, as its plain items do.
    const bool hostFirst = columnsFirst || walk.region == REWRITE_REGION_GROUP_BY;
    IHostSelectItem* item = hostFirst && *hostTable ? nullptr : FindSelectItemFor(statement, qualifier, written);
    if (item && columnsFirst &&
        (item->GetCalculatedMark() != 0 || CompareNamesNoCase(item->GetSqlName(), written) != 0)) {
        if (FindAnalysisColumn(statement, qualifier, written)) item = nullptr;
    }
    if (item && item->GetCalculatedMark() != 0) {
        if (IsExpanding(item)) {
            RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorSelfReference,
                       kRewriterLocationFile, kSiteSelfReference, nullptr, nullptr, written);
            return 0;
        }
        return ExpandCalculatedColumn(statement, item, parent, walk.region, out, GetTemplateLength());
    }

    const char16_t* table = *hostTable ? hostTable : qualifier;
    const char16_t* column = written;
    if (item) {
        table = item->GetTableName();
        column = item->GetSqlName();
    }
    IItemDescription* description = FindAnalysisColumn(statement, table, column);
    walk.Remember(description);
    CTString resolved(column);
    if (description) {
        const char16_t* sqlName = description->GetSqlColumnName();
        const char16_t* name = sqlName && *sqlName ? sqlName : description->GetName();
        if (name && *name) resolved = name;
    }
    CTString tableName;
    ResolveQualifier(statement, table, tableName);

    // MySQL's HAVING knows the names of the select list as written.
    const bool resolvedRegion = walk.region == REWRITE_REGION_SELECT_LIST || walk.region == REWRITE_REGION_WHERE ||
                                (walk.region == REWRITE_REGION_HAVING && !(m_dialectOptions & kDialectHavingKeepsNames));
    const int32_t parentKind = parent ? parent->GetKind() : -1;
    if (resolvedRegion) return ComposeColumnName(out, walk.region, parentKind, description, tableName.GetText(),
                                                 resolved.GetText());
    // Elsewhere the name stays as written; an alias of the select list can
    // only be named alone.
    if (item && *item->GetAlias() && CompareNamesNoCase(item->GetAlias(), written) == 0 &&
        CompareNamesNoCase(item->GetAlias(), item->GetSqlName()) != 0)
        return QuoteSimpleName(written, out);
    return ComposeColumnName(out, walk.region, parentKind, description, tableName.GetText(), written);
}

int32_t CSqlRewriter::ExpandCalculatedColumn(CParsedStatement* statement, IHostSelectItem* item,
                                             IHostExpressionNode* parent, int32_t region, CTString& out,
                                             int64_t position) {
    out = u"";
    if (!statement || !item) return 0;
    CSharedRef<CSqlRewriter> sub =
        CSharedRef<CSqlRewriter>::Adopt(NewSubRewriter(m_errorContext.Get(), m_connection.Get()));
    if (!sub) return 0;
    CSqlRewriter& expander = *sub;
    expander.m_literalMarking = m_literalMarking;
    expander.m_dialectOptions = m_dialectOptions;
    expander.m_statementKind = m_statementKind;
    expander.m_columnBeingExpanded = item;
    expander.m_expandingFor = this;

    IHostExpressionNode* expression = item->GetExpression();
    CRewriteWalk walk(statement, statement->GetText(), region);
    const stHostTextRange range = item->GetRange();
    if (expression) {
        (void)parent;
        if (!expander.SpliceConditionRegion(walk, expression)) return 0;
    } else if (range.start >= 0) {
        // No tree: the expression as written.
        walk.copy = range.start;
        if (!expander.CopyText(walk, range.end + 1)) return 0;
    } else {
        expander.AppendText(item->GetExpressionText());
    }

    out = u"(";
    if (position < 0 && expander.GetMarkerCount() > 0) {
        // Text alone: the literals are written in MySQL's own syntax, never
        // copied in the host's (whose backslash is no escape).
        const char16_t* text = expander.GetSqlText();
        if (!text) return 0;
        out.Append(text);
    } else {
        out.AppendN(expander.GetTemplateText(), expander.GetTemplateLength());
    }
    out.AppendChar(u')');
    if (position >= 0) {
        // The markers stand where the text goes, after the "(".
        for (int32_t i = 0; i < expander.GetMarkerCount(); ++i) {
            CSqlParameter* marker = expander.GetMarker(i);
            marker->SetKind(marker->GetKind() + position + 1);
            m_markers.AddRetained(marker);
        }
    }
    return 1;
}

int32_t CSqlRewriter::RewriteNamedExpression(CTString& out, CParsedStatement* statement, const char16_t* name,
                                             int32_t region, CErrorContext* context, CSqlConnection* connection) {
    out = u"";
    IHostSelectItem* item = statement ? statement->FindSelectItem(name) : nullptr;
    if (!item || item->GetCalculatedMark() == 0) return 0;
    CSharedRef<CSqlRewriter> rewriter = CSharedRef<CSqlRewriter>::Adopt(NewSubRewriter(context, connection));
    if (!rewriter) return 0;
    return rewriter->ExpandCalculatedColumn(statement, item, nullptr, region, out, -1);
}

// ---- Literals

int32_t CSqlRewriter::RewriteLiteralOperand(CRewriteWalk& walk, IHostExpressionNode* parent,
                                            IHostExpressionNode* node, int32_t expectedType, bool compared) {
    const stHostTextRange range = NodeTextRange(node);
    if (!ShouldMarkLiteral(walk.region) || range.start < 0) return 1;

    CHostValue value;
    if (const CHostValue* given = node->GetValue()) value = *given;
    else value.SetNullFlag();
    // A parameter the host left unbound, and a literal the host made from a
    // parameter's value, take the parameter's value by name when the
    // statement is finalised: a query run again with new parameter values
    // writes the new values.
    const char16_t* parameterName = node->GetParameterName();
    const bool unbound = node->GetKind() == HOSTNODE_PARAMETER || (parameterName && *parameterName);

    const int32_t parentKind = parent ? parent->GetKind() : -1;
    int32_t flags = kMarkerFromLiteral;
    int32_t valueType = parentKind;
    char16_t escape = 0;
    if (parentKind == HOSTNODE_LIKE && IsTextLikeHostType(value.GetTypeCode())) {
        flags |= kMarkerLikePattern;
        valueType = HOSTNODE_LIKE;
        escape = parent->GetEscapeCharacter();
    }
    if (unbound) flags |= kMarkerBindByName;

    // The copy leaves a character-set introducer before the literal to the
    // marker, which is written in the connection's character set.
    if (!CopyText(walk, range.start)) return 0;
    walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;

    // Only a literal compared with the column met before it takes that
    // column's type: a CASE result or a COALESCE default keeps its own.
    IItemDescription* column = compared ? walk.Column() : nullptr;
    int32_t target = 0;
    // A LIKE pattern stays text, whatever the column's type.
    if (!(flags & kMarkerLikePattern) &&
        !ConvertComparedLiteral(value, compared ? parent : nullptr, walk.region, column, expectedType, &target))
        return 0;

    // The linked runtime item is the marker's source only when the value
    // already has that item's type: finalisation converts a sourced value to
    // its source's type, which would undo a comparison as text.
    CRuntimeItem* source = nullptr;
    CRuntimeFile* linked = walk.statement ? walk.statement->GetLinkedObject() : nullptr;
    if (column && expectedType == 0 && linked && !value.IsNull()) {
        CRuntimeItem* item = linked->FindItemByName(column->GetName());
        if (item && ItemTypeToHostType(item->GetItemType()) == value.GetTypeCode() &&
            item->GetItemType() == column->GetItemType())
            source = item;
    }
    const int32_t before = GetMarkerCount();
    if (!AddNamedValueMarker(value, valueType, flags, source, unbound ? parameterName : nullptr, escape)) return 0;
    if (!source && column && expectedType == 0 && GetMarkerCount() > before)
        GetMarker(GetMarkerCount() - 1)->SetItemDescription(column);
    return 1;
}

int32_t CSqlRewriter::ConvertComparedLiteral(CHostValue& value, IHostExpressionNode* parent, int32_t region,
                                             IItemDescription* column, int32_t expectedType, int32_t* targetType) {
    *targetType = 0;
    if (value.IsNull() || value.GetTypeCode() == HOSTTYPE_EMPTY) return 1;
    const int32_t parentKind = parent ? parent->GetKind() : -1;
    int32_t target = expectedType;
    if (target == 0 && parent && (region == REWRITE_REGION_WHERE || region == REWRITE_REGION_HAVING)) {
        IHostExpressionNode* first = parent->GetChild(0);
        const int32_t statementType = first ? first->GetColumnType() : 0;
        if (statementType != 0) {
            const int32_t t = ItemTypeFromStatementType(statementType);
            const int32_t conversion = NeedsDateTimeConversion(region, t, parentKind);
            target = conversion ? conversion : t;
        }
    }
    if (target == 0 && column) {
        const int32_t t = column->GetItemType();
        const int32_t conversion = NeedsDateTimeConversion(region, t, parentKind);
        target = conversion ? conversion : t;
    }
    if (target == 0) return 1;
    *targetType = target;

    const int32_t columnType = column ? column->GetItemType() : target;
    const uint32_t type = value.GetTypeCode();

    // A short date or time text compared for equality (or assigned: the
    // parent of an assigned value is its column) is completed, its missing
    // digits taken as their lowest values.
    const bool equality =
        parentKind == HOSTNODE_EQUAL || parentKind == HOSTNODE_NOT_EQUAL || parentKind == HOSTNODE_NAME;
    if (equality && IsTextLikeHostType(type)) {
        CTString text;
        if (ReadValueText(value, text)) {
            const int64_t length = text.GetLength();
            const int32_t size = column ? column->GetElementSize() : 0;
            const int64_t timeDigits = size > 1 && size <= 10 ? size - 1 : 9;
            CDateTimeValue parsed;
            CTString digits;
            if ((columnType == ITEM_DATE || columnType == ITEM_DATE_TEXT) && length > 0 && length < 8 &&
                parsed.ParseDate(text.GetText())) {
                parsed.FormatDate(digits);
            } else if (columnType == ITEM_DATETIME && length > 0 && length < 17 && parsed.ParseDate(text.GetText())) {
                parsed.FormatDateTime(digits);
            } else if (columnType == ITEM_TIME && length > 0 && length < timeDigits &&
                       parsed.ParseTime(text.GetText())) {
                parsed.FormatTime(digits);
                digits.Truncate(timeDigits);
            }
            if (!digits.IsEmpty()) value.SetWideText(digits.GetText());
        }
    }

    // A number or time compared with a time column's compact text becomes
    // that text, as long as the column's.
    const uint32_t now = value.GetTypeCode();
    if (target == ITEM_TEXT && columnType == ITEM_TIME &&
        (now == HOSTTYPE_INT32 || now == HOSTTYPE_INT64 || now == HOSTTYPE_TIME_TEXT || now == HOSTTYPE_ANSI_TIME_TEXT)) {
        CHostValue text(value);
        if (text.ConvertTo(HOSTTYPE_STRING) == HOSTSTATUS_OK) {
            CTString digits;
            ReadValueText(text, digits);
            const int32_t n = column ? column->GetElementSize() : 0;
            if (n > 1) {
                const int64_t want = n - 1;
                const bool pattern = digits.GetLength() >= 2 && digits.GetAt(digits.GetLength() - 1) == u'%';
                if (digits.GetLength() > want) digits.Truncate(want);
                else if (!pattern)
                    while (digits.GetLength() < want) digits.AppendChar(u'0');
            }
            value.SetWideText(digits.GetText());
        }
        return 1;
    }

    // Text compared with text keeps its characters: converting a UTF-16
    // literal to narrow text could only lose some.
    const uint32_t targetHost = ItemTypeToHostType(target);
    if (IsTextLikeHostType(value.GetTypeCode()) &&
        (targetHost == HOSTTYPE_STRING || targetHost == HOSTTYPE_ANSI_STRING || targetHost == HOSTTYPE_ANSI_CHAR))
        return 1;
    if (!m_connection) return 1;
    return m_connection->ConvertValueForColumn(m_errorContext.Get(), value, target, columnType, 0);
}

bool CSqlRewriter::RewriteNullComparison(CRewriteWalk& walk, IHostExpressionNode* node) {
    IItemDescription* column = walk.Column();
    const int32_t kind = node->GetKind();
    if (!column || !IsComparisonKind(kind) || !IsDateItemType(column->GetItemType())) return false;
    IHostExpressionNode* other = node->GetChild(1);
    if (!other || other->GetKind() != HOSTNODE_LITERAL) return false;
    const CHostValue* value = other->GetValue();
    const bool nothing = !value || value->IsNull() || value->GetTypeCode() == HOSTTYPE_EMPTY || IsEmptyTextValue(*value);
    if (!nothing || !m_connection || !m_connection->NullSortsLowest()) return false;
    switch (kind) {
    case HOSTNODE_EQUAL:
    case HOSTNODE_LESS_EQUAL: AppendText(u" IS NULL "); break;
    case HOSTNODE_NOT_EQUAL:
    case HOSTNODE_GREATER: AppendText(u" IS NOT NULL "); break;
    case HOSTNODE_LESS:
        TruncateTemplate(walk.columnTextStart);
        AppendText(u" 0=1 ");
        break;
    default:  // >=
        TruncateTemplate(walk.columnTextStart);
        AppendText(u" 1=1 ");
        break;
    }
    const stHostTextRange range = NodeTextRange(other);
    if (range.start >= 0 && range.end + 1 > walk.copy) walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;
    return true;
}
