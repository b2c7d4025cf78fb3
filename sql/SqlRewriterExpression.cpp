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
#include <vector>

#include "core/DateTimeValue.h"
#include "core/HostLocale.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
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
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kErrorSelfReference = 32;
constexpr uint32_t kErrorUnsupportedConstruct = 48;
constexpr uint32_t kSiteSelfReference = 1;
constexpr uint32_t kSiteUnsupportedConstruct = 7;

// Calculated columns expanded inside each other beyond this depth are
// taken for a cycle the self-reference test cannot see.
constexpr int32_t kMaxExpansionDepth = 32;

bool IsComparisonKind(int32_t kind) { return kind >= HOSTNODE_EQUAL && kind <= HOSTNODE_GREATER_EQUAL; }

bool IsTextItemType(int32_t t) {
    return t == ITEM_TEXT || t == ITEM_TEXT_MEMO || t == ITEM_UNICODE_TEXT || t == ITEM_UNICODE_MEMO;
}
bool IsDateItemType(int32_t t) { return t == ITEM_DATE_TEXT || t == ITEM_DATE || t == ITEM_DATETIME; }

bool IsWideTextHostType(uint32_t t) {
    return t == HOSTTYPE_STRING || t == 20 || t == HOSTTYPE_DATE_TEXT || t == HOSTTYPE_TIME_TEXT ||
           t == HOSTTYPE_WIDE_CHAR || t == HOSTTYPE_WIDE_CSTRING;
}
bool IsNarrowTextHostType(uint32_t t) {
    return (t >= HOSTTYPE_ANSI_CHAR && t <= HOSTTYPE_ANSI_STRING) || (t >= 21 && t <= 23) ||
           t == HOSTTYPE_ANSI_DATE_TEXT || t == HOSTTYPE_ANSI_TIME_TEXT || t == 134;
}
bool IsTextHostType(uint32_t t) { return IsWideTextHostType(t) || IsNarrowTextHostType(t); }

// Whether the remembered column stays remembered after a node of the kind.
bool PassesColumnThrough(int32_t kind, int32_t itemType) {
    if (kind == HOSTNODE_NAME || kind == HOSTNODE_DATE) return true;
    const bool textKind = (kind >= 42 && kind <= 46) || (kind >= 50 && kind <= 53) || kind == 75 || kind == 76 ||
                          (kind >= 80 && kind <= 88) || kind == 105 || (kind >= 118 && kind <= 130);
    if (textKind) return IsTextItemType(itemType);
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

struct RewriterHold {
    CSqlRewriter* rewriter;
    ~RewriterHold() { ReleaseSharedObject(rewriter); }
};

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

void CSqlRewriter::CopyText(CRewriteWalk& walk, int64_t position) {
    if (position > walk.length) position = walk.length;
    if (position <= walk.copy) return;
    AppendText(walk.text + walk.copy, position - walk.copy);
    walk.copy = position;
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
    if (!RewriteCondition(walk, expression, nullptr)) return 0;
    if (range.start >= 0) CopyText(walk, range.end + 1);
    return 1;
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

    // Writes a leaf, or copies up to an inner node and pushes its frame.
    auto enter = [&](IHostExpressionNode* above, IHostExpressionNode* node, int32_t expected) -> int32_t {
        const int32_t kind = node->GetKind();
        const stHostTextRange range = NodeTextRange(node);
        switch (kind) {
        case HOSTNODE_UNSUPPORTED:
            RaiseError(m_errorContext, m_connection, kReportError, kErrorUnsupportedConstruct, kRewriterLocationFile,
                       kSiteUnsupportedConstruct, nullptr, nullptr, u"MySQL");
            return 0;
        case HOSTNODE_NAME:
            if (range.start < 0) return 1;
            DialectFunctionArguments(above, stack.empty() ? 0 : stack.back().child - 1);
            if (!RewriteColumnOperand(walk, above, node)) return 0;
            CopyText(walk, range.end + 1);
            return 1;
        case HOSTNODE_LITERAL:
        case HOSTNODE_PARAMETER:
            if (!RewriteLiteralOperand(walk, above, node, expected)) return 0;
            if (range.start >= 0) CopyText(walk, range.end + 1);
            return 1;
        default:
            break;
        }
        if (range.start >= 0) CopyText(walk, range.start);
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
            IItemDescription* column = walk.Column();
            if (column && !PassesColumnThrough(frame.kind, column->GetItemType())) walk.Forget();
            stack.pop_back();
            continue;
        }
        const int32_t expected = ResultTypeOfNode(walk, frame.node, frame.kind, frame.child, frame.expectedType);
        if (frame.child == 0) frame.firstIsName = child->GetKind() == HOSTNODE_NAME;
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
    const stHostTextRange range = NodeTextRange(node);
    CopyText(walk, range.start);
    walk.columnTextStart = GetTemplateLength();
    CTString text;
    if (!RewriteColumnName(walk, parent, node, text)) return 0;
    AppendText(text.GetText(), text.GetLength());
    if (range.end + 1 > walk.copy) walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;
    if (node->HasOuterJoinMark()) AppendText(u"(+)", 3);
    return 1;
}

int32_t CSqlRewriter::RewriteColumnName(CRewriteWalk& walk, IHostExpressionNode* parent, IHostExpressionNode* node,
                                        CTString& out) {
    CParsedStatement* statement = walk.statement;
    const char16_t* written = node->GetColumnName();
    const char16_t* qualifier = node->GetTableQualifier();
    if (!written) written = u"";
    if (!qualifier) qualifier = u"";

    IHostSelectItem* item = FindSelectItemFor(statement, qualifier, written);
    // Where the select list's aliases are not names (the select list itself,
    // an expanded expression, WHERE, ON, SET) a column of the tables wins
    // over an alias: "UPPER(name) AS name" reads the column name.
    const bool columnsFirst = m_columnBeingExpanded || walk.region == REWRITE_REGION_SELECT_LIST ||
                              walk.region == REWRITE_REGION_WHERE || walk.region == REWRITE_REGION_CONDITION_ITEM ||
                              walk.region == REWRITE_REGION_ASSIGNMENTS;
    if (item && columnsFirst &&
        (item->GetCalculatedMark() != 0 || CompareNamesNoCase(item->GetSqlName(), written) != 0)) {
        if (FindAnalysisColumn(statement, qualifier, written)) item = nullptr;
    }
    if (item && item->GetCalculatedMark() != 0) {
        if (IsExpanding(item)) {
            RaiseError(m_errorContext, m_connection, kReportError, kErrorSelfReference, kRewriterLocationFile,
                       kSiteSelfReference, nullptr, nullptr, written);
            return 0;
        }
        return ExpandCalculatedColumn(statement, item, parent, walk.region, out, GetTemplateLength());
    }

    const char16_t* table = qualifier;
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
    RewriterHold sub{NewSubRewriter(m_errorContext, m_connection)};
    if (!sub.rewriter) return 0;
    CSqlRewriter& expander = *sub.rewriter;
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
        expander.CopyText(walk, range.end + 1);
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
            RetainElement(marker);
            m_markers.Add(marker);
        }
    }
    return 1;
}

int32_t CSqlRewriter::RewriteNamedExpression(CTString& out, CParsedStatement* statement, const char16_t* name,
                                             int32_t region, CErrorContext* context, CSqlConnection* connection) {
    out = u"";
    IHostSelectItem* item = statement ? statement->FindSelectItem(name) : nullptr;
    if (!item || item->GetCalculatedMark() == 0) return 0;
    RewriterHold rewriter{NewSubRewriter(context, connection)};
    if (!rewriter.rewriter) return 0;
    return rewriter.rewriter->ExpandCalculatedColumn(statement, item, nullptr, region, out, -1);
}

// ---- Literals

int32_t CSqlRewriter::RewriteLiteralOperand(CRewriteWalk& walk, IHostExpressionNode* parent,
                                            IHostExpressionNode* node, int32_t expectedType) {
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
    if (parentKind == HOSTNODE_LIKE && IsTextHostType(value.GetTypeCode())) {
        flags |= kMarkerLikePattern;
        valueType = HOSTNODE_LIKE;
        escape = parent->GetEscapeCharacter();
    }
    if (unbound) flags |= kMarkerBindByName;

    // A character-set introducer before a literal goes with it: the marker
    // is written in the connection's character set.
    int64_t start = range.start;
    if (start >= 5 && CompareNoCaseHost(CTString(walk.text + start - 5, 5).GetText(), u"_utf8") == 0) start -= 5;
    else if (start >= 1 && walk.text[start - 1] == u'_' && range.end - range.start >= 4 &&
             CompareNoCaseHost(CTString(walk.text + start, 4).GetText(), u"utf8") == 0 && walk.text[start + 4] == u'\'')
        start -= 1;
    CopyText(walk, start);
    walk.copy = range.end + 1 > walk.length ? walk.length : range.end + 1;

    IItemDescription* column = walk.Column();
    int32_t target = 0;
    // A LIKE pattern stays text, whatever the column's type.
    if (!(flags & kMarkerLikePattern) &&
        !ConvertComparedLiteral(value, parent, walk.region, column, expectedType, &target))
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

    // A short date or time text compared for equality is completed, its
    // missing digits taken as their lowest values.
    if ((parentKind == HOSTNODE_EQUAL || parentKind == HOSTNODE_NOT_EQUAL) && IsTextHostType(type)) {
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
    if (IsTextHostType(value.GetTypeCode()) &&
        (targetHost == HOSTTYPE_STRING || targetHost == HOSTTYPE_ANSI_STRING || targetHost == HOSTTYPE_ANSI_CHAR))
        return 1;
    if (!m_connection) return 1;
    return m_connection->ConvertValueForColumn(m_errorContext, value, target, columnType, 0);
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
