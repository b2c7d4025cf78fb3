// The condition text of a host filter written into a rewriter: the text is
// copied as the host wrote it, except that every column name is replaced by
// the column's quoted name (the filter's file item of that name, else the
// name quoted for MySQL) and every literal becomes a value marker typed by
// the column it is compared with, so that finalisation writes it as a MySQL
// literal. The whole condition stands in parentheses, since the filter ANDs
// it with its key range. A calculated column of a query is written the same
// way as its select item's expression, in parentheses, with its literals as
// written. This is the part of the rebuilding of host queries that the
// condition writers need; a construct MySQL lacks fails the write.
#include <new>
#include <string>

#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "records/RuntimeFile.h"
#include "records/ValueHolder.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "sql/FilterCondition.h"
#include "sql/KeyNavigation.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlRewriter.h"

namespace {

// The host's node kinds this writer treats on their own.
constexpr int32_t kNodeName = 47;
constexpr int32_t kNodeLiteral = 48;
constexpr int32_t kNodeParameter = 49;
constexpr int32_t kNodeLike = 32;
constexpr int32_t kNodeUnsupported = 73;

// Raise site of a construct MySQL lacks (the rewriter's source file).
constexpr uint32_t kRewriterFile = 10;
constexpr uint32_t kSiteUnsupportedNode = 7;

// Comparisons after which the column met is forgotten.
bool IsComparisonKind(int32_t kind) { return (kind >= 9 && kind <= 14) || kind == 22 || kind == 23 || kind == 32 || kind == 33; }

class CHostConditionWriter {
public:
    // Without a file every name is quoted as written; with literalsAsText
    // literals stay in the text.
    CHostConditionWriter(CSqlRewriter* rewriter, CRuntimeFile* file, const char16_t* text, bool literalsAsText = false)
        : m_rewriter(rewriter), m_connection(rewriter->GetConnection()), m_context(rewriter->GetErrorContext()),
          m_file(file), m_text(text ? text : u""), m_length(int64_t(std::char_traits<char16_t>::length(m_text))),
          m_literalsAsText(literalsAsText) {}

    // The text from `start` to just before `end` (-1: to the end of the
    // text), with the nodes of the expression rewritten, in parentheses.
    int32_t Write(IHostExpressionNode* root, int64_t start = 0, int64_t end = -1) {
        if (end >= 0 && end < m_length) m_length = end;
        m_copied = start > 0 ? start : 0;
        m_rewriter->AppendText(u"(");
        if (root && !Walk(root, nullptr)) return 0;
        CopyUpTo(m_length);
        m_rewriter->AppendText(u")");
        return 1;
    }

private:
    static stHostTextRange RangeOf(IHostExpressionNode* node) {
        stHostTextRange range = node->GetFirstRange();
        const int32_t kind = node->GetKind();
        if (kind == 1 || kind == 3 || (range.start == 0 && range.end == 0)) range = node->GetSecondRange();
        return range;
    }
    void CopyUpTo(int64_t position) {
        if (position > m_length) position = m_length;
        if (position > m_copied) m_rewriter->AppendText(m_text + m_copied, position - m_copied);
        if (position > m_copied) m_copied = position;
    }

    int32_t Walk(IHostExpressionNode* node, IHostExpressionNode* parent) {
        const int32_t kind = node->GetKind();
        if (kind == kNodeUnsupported) {
            RaiseError(m_context, m_connection, 0, kErrorUnsupportedConstruct, kRewriterFile, kSiteUnsupportedNode,
                       nullptr, nullptr, u"MySQL");
            return 0;
        }
        if (kind == kNodeName) return WriteName(node);
        if (kind == kNodeLiteral || kind == kNodeParameter) return m_literalsAsText ? 1 : WriteLiteral(node, parent);
        for (int32_t i = 0; i < node->GetChildCount(); ++i) {
            IHostExpressionNode* child = node->GetChild(i);
            if (child && !Walk(child, node)) return 0;
        }
        if (IsComparisonKind(kind)) m_column = nullptr;
        return 1;
    }

    int32_t WriteName(IHostExpressionNode* node) {
        const stHostTextRange range = RangeOf(node);
        if (range.start < 0) return 1;
        CopyUpTo(range.start);
        const char16_t* column = node->GetColumnName();
        CRuntimeItem* item = m_file && column ? m_file->FindItemByName(column) : nullptr;
        m_column = item;
        CTString name;
        if (item && !item->GetQualifiedName(false).IsEmpty()) {
            name = item->GetQualifiedName(false);
        } else {
            const char16_t* qualifier = node->GetTableQualifier();
            if (qualifier && *qualifier) {
                if (!m_connection->QuoteDottedName(m_context, qualifier, name)) return 0;
                name.Append(u".");
            }
            CTString quoted;
            if (!m_connection->QuoteIdentifier(m_context, column ? column : u"", quoted)) return 0;
            name.Append(quoted);
        }
        m_rewriter->AppendText(name.GetText());
        m_copied = range.end + 1;
        return 1;
    }

    int32_t WriteLiteral(IHostExpressionNode* node, IHostExpressionNode* parent) {
        const stHostTextRange range = RangeOf(node);
        if (range.start < 0) return 1;
        CopyUpTo(range.start);
        CHostValue value;
        if (const CHostValue* given = node->GetValue()) value = *given;
        else MakeNullValue(value, HOSTTYPE_EMPTY);
        int32_t flags = kMarkerFromLiteral;
        int32_t valueType = parent ? parent->GetKind() : -1;
        char16_t escape = 0;
        if (parent && parent->GetKind() == kNodeLike && IsTextLikeHostType(value.GetTypeCode())) {
            flags |= kMarkerLikePattern;
            valueType = kNodeLike;
            escape = parent->GetEscapeCharacter();
        }
        // A NULL literal stays NULL whatever it is compared with.
        CRuntimeItem* source = value.IsNull() ? nullptr : m_column;
        if (!m_rewriter->AddValueMarker(value, valueType, flags, source, escape)) return 0;
        m_copied = range.end + 1;
        return 1;
    }

    CSqlRewriter* m_rewriter;
    CSqlConnection* m_connection;
    CErrorContext* m_context;
    CRuntimeFile* m_file;
    const char16_t* m_text;
    int64_t m_length;
    int64_t m_copied = 0;
    bool m_literalsAsText = false;
    CRuntimeItem* m_column = nullptr;  // the column last met, for typing literals
};

}  // namespace

int32_t RewriteHostCondition(CSqlRewriter* rewriter, CParsedStatement* statement, CRuntimeFile* file) {
    if (!rewriter || !statement) return 0;
    CHostConditionWriter writer(rewriter, file, statement->GetText());
    return writer.Write(statement->GetWhereCondition());
}

int32_t RewriteCalculatedColumn(CSqlRewriter* rewriter, CRuntimeItem* column, CTString& out) {
    CParsedStatement* statement = column ? column->GetParsedStatement() : nullptr;
    IHostSelectItem* item = statement ? statement->FindSelectItem(column->GetName()) : nullptr;
    if (!item || !item->GetCalculatedMark()) return 0;
    const stHostTextRange range = item->GetRange();
    if (range.start < 0 || range.end < range.start) return 0;
    const auto expression = CSharedRef<CSqlRewriter>::Retain(
        new (std::nothrow) CSqlRewriter(rewriter->GetErrorContext(), rewriter->GetConnection()));
    if (!expression) {
        if (rewriter->GetErrorContext()) rewriter->GetErrorContext()->ReportOutOfMemory();
        return 0;
    }
    // The expression's names are columns of the query's tables, as written.
    CHostConditionWriter writer(expression.Get(), nullptr, statement->GetText(), true);
    const int32_t result = writer.Write(item->GetExpression(), range.start, range.end + 1);
    if (result) out = expression->GetTemplateText();
    return result;
}

int32_t CFilterCondition::WriteParsedCondition(CSqlRewriter* rewriter, CKeyNavigation* navigation,
                                               CSharedObject* linkedObject) {
    if (!m_parsedStatement) return 0;
    if (!m_parsedStatement->GetLinkedObject() && linkedObject)
        m_parsedStatement->SetLinkedObject(static_cast<CRuntimeFile*>(linkedObject));
    const int32_t firstMarker = rewriter->GetMarkerCount();
    if (!RewriteHostCondition(rewriter, m_parsedStatement.Get(), m_parsedStatement->GetLinkedObject())) return 0;
    if (navigation) navigation->TakeParametersFrom(rewriter, firstMarker);
    return 1;
}
