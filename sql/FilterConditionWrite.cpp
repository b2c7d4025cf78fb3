// The WHERE writer of condition trees: WriteConditionSql walks a tree,
// folds away the parts that hold for every row or for none (taking back the
// text and markers they had written), and writes each comparison in the SQL
// form of its column's type: texts with LIKE for prefix searches, partial
// dates as ranges, NULL tests, and every value as a marker of the rewriter
// (sql/SqlRewriter.h) that finalisation writes as a MySQL literal. Each node
// records which columns it lets through when NULL or empty.
#include <cstdlib>
#include <cstring>
#include <new>

#include "core/DateTimeValue.h"
#include "core/HostLocale.h"
#include "core/LikeEscape.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostDateTime.h"
#include "host/RaiseError.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/FilterCondition.h"
#include "sql/ItemFlagList.h"
#include "sql/KeyNavigation.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlRewriter.h"

namespace {

// Raise sites of the writer (the rewriter's source-file number for the LIKE
// escaping, the filters' own for the rest).
constexpr uint32_t kRewriterFile = 10;
constexpr uint32_t kSiteLikeEscape = 6;
constexpr uint32_t kSiteCalculatedColumn = 2;

// The WHERE region of the rewriter's type tests.
constexpr int32_t kRegionWhere = 3;

// Whether a WHERE comparison of a column of the item type, under the host
// comparison kind, compares the column's compact text with text (answers
// the narrow text item type) or the column itself (0). MySQL compares dates
// and date-times as they are; a time column only through its text.
int32_t WhereNeedsDateTimeConversion(int32_t itemType, int32_t kind) {
    if (kind == 33) return 0;
    if (itemType == ITEM_TIME) return ITEM_TEXT;
    return 0;
}

CItemValue* NewValueItem(CErrorContext* context, CSqlConnection* connection) {
    CItemValue* value = gDriverModule ? gDriverModule->NewItemValue(context, connection)
                                      : new (std::nothrow) CItemValue(context, connection);
    if (!value) {
        if (!gDriverModule && context) context->ReportOutOfMemory();
        return nullptr;
    }
    value->AddInternalReference();
    return value;
}

// Where writing stood: the template's length and the markers made so far.
struct stWritten {
    int64_t length;
    int32_t markers;
    int32_t parameters;
};

stWritten Written(CSqlRewriter* rewriter, CKeyNavigation* navigation) {
    return {rewriter->GetTemplateLength(), rewriter->GetMarkerCount(), navigation ? navigation->GetParameterCount() : 0};
}

// Takes back what was written since: template text, the rewriter's markers
// and the navigation's. Markers go by their count, not their position: the
// last marker of a child written before sits exactly where the next text
// starts.
void TakeBack(CSqlRewriter* rewriter, CKeyNavigation* navigation, const stWritten& since) {
    rewriter->TruncateTemplateKeeping(since.length, since.markers);
    if (navigation) navigation->DropParametersAfter(since.parameters);
}

bool IsConstantOperator(int32_t op) { return op == FILTER_OP_ALWAYS_FALSE || op == FILTER_OP_ALWAYS_TRUE; }

// The number of leading decimal digits of a text, and whether it holds
// nothing else.
bool IsDigitText(const CTString& text) {
    for (int64_t i = 0; i < text.GetLength(); ++i)
        if (text.GetText()[i] < u'0' || text.GetText()[i] > u'9') return false;
    return true;
}

// A text of `length` units (up to its NUL when the length is unknown).
void AssignCounted(CTString& out, const char16_t* text, int64_t length) {
    if (!text) out.Assign(nullptr);
    else if (length < 0) out.Assign(text);
    else out.AssignChars(text, size_t(length));
}

}  // namespace

// ---- Helpers.

bool ReadValueAsWideText(const CHostValue& value, CTString& out) {
    const uint32_t type = value.GetTypeCode();
    if (value.IsNull() || type == HOSTTYPE_EMPTY) return false;
    if (type == HOSTTYPE_STRING || type == HOSTTYPE_WIDE_CSTRING) {
        const char16_t* text = nullptr;
        if (value.GetWideText(&text) >= HOSTSTATUS_OUT_OF_MEMORY) return false;
        int64_t length = 0;
        if (value.GetTextLength(&length) >= HOSTSTATUS_OUT_OF_MEMORY) length = -1;
        AssignCounted(out, text, length);
        return true;
    }
    CHostValue copy(value);
    if (copy.ConvertTo(HOSTTYPE_STRING) >= HOSTSTATUS_OUT_OF_MEMORY) return false;
    const char16_t* text = nullptr;
    if (copy.GetWideText(&text) >= HOSTSTATUS_OUT_OF_MEMORY) return false;
    int64_t length = 0;
    if (copy.GetTextLength(&length) >= HOSTSTATUS_OUT_OF_MEMORY) length = -1;
    AssignCounted(out, text, length);
    return true;
}

bool IsAlwaysTrueExtreme(int32_t op, const CHostValue& value) {
    if (op == FILTER_OP_GREATER_EQUAL) {
        if (value.IsNull()) return true;
        CTString text;
        return IsTextLikeHostType(value.GetTypeCode()) && ReadValueAsWideText(value, text) && text.IsEmpty();
    }
    if (op == FILTER_OP_LESS_EQUAL && !value.IsNull()) {
        const uint32_t type = value.GetTypeCode();
        if (IsWideTextHostType(type)) {
            const char16_t* text = nullptr;
            return value.GetWideText(&text) < HOSTSTATUS_OUT_OF_MEMORY && text && text[0] == 0xFFFF;
        }
        if (IsNarrowTextHostType(type)) {
            const char* text = nullptr;
            return value.GetAnsiText(&text) < HOSTSTATUS_OUT_OF_MEMORY && text && uint8_t(text[0]) == 0xFF;
        }
    }
    return false;
}

char16_t* EscapeSqlString(const char16_t* text) {
    if (!text) text = u"";
    const size_t length = std::char_traits<char16_t>::length(text);
    auto* out = static_cast<char16_t*>(std::malloc((length * 3 + 1) * sizeof(char16_t)));
    if (!out) return nullptr;
    EscapeLikePatternWide(text, out, true, false, true, true, true, true, true, u'\\');
    return out;
}

int32_t PartialValueLowBound(const char16_t* digits, bool dateTime, CHostValue& low) {
    CDateTimeValue value;
    if (!value.ParseDate(digits)) return 0;
    CTString text;
    if (!dateTime) {
        value.FormatDate(text);
        low.SetType(HOSTTYPE_EMPTY);
        low.SetType(HOSTTYPE_DATE_TEXT);
        return low.SetFromWideZ(text.GetText()) < HOSTSTATUS_OUT_OF_MEMORY ? 1 : 0;
    }
    stHostDateTime stored{};
    if (!value.StoreIntoHostDateTime(stored)) return 0;
    low.SetType(HOSTTYPE_EMPTY);
    low.SetType(HOSTTYPE_DATETIME);
    return low.SetStorage(&stored) < HOSTSTATUS_OUT_OF_MEMORY ? 1 : 0;
}

int32_t PartialValueHighBound(const char16_t* digits, bool dateTime, CHostValue& high) {
    CDateTimeValue value;
    if (!value.ParseNextDatePrefix(digits)) return 0;
    CTString text;
    if (!dateTime) {
        value.FormatDate(text);
        high.SetType(HOSTTYPE_EMPTY);
        high.SetType(HOSTTYPE_DATE_TEXT);
        return high.SetFromWideZ(text.GetText()) < HOSTSTATUS_OUT_OF_MEMORY ? 1 : 0;
    }
    stHostDateTime stored{};
    if (!value.StoreIntoHostDateTime(stored)) return 0;
    high.SetType(HOSTTYPE_EMPTY);
    high.SetType(HOSTTYPE_DATETIME);
    return high.SetStorage(&stored) < HOSTSTATUS_OUT_OF_MEMORY ? 1 : 0;
}

int32_t PartialValueBounds(const char16_t* digits, bool dateTime, CHostValue& low, CHostValue& high) {
    return PartialValueLowBound(digits, dateTime, low) && PartialValueHighBound(digits, dateTime, high) ? 1 : 0;
}

// ---- Reductions.

void CFilterCondition::ReduceBooleanComparison() {
    if (!m_value || m_value->IsNull()) return;
    const bool truth = !m_value->IsZeroNumber();
    switch (m_operator) {
    case FILTER_OP_GREATER: m_operator = truth ? FILTER_OP_ALWAYS_FALSE : FILTER_OP_DIFFERENT; break;
    case FILTER_OP_LESS: m_operator = truth ? FILTER_OP_DIFFERENT : FILTER_OP_ALWAYS_FALSE; break;
    case FILTER_OP_GREATER_EQUAL: m_operator = truth ? FILTER_OP_EQUAL : FILTER_OP_ALWAYS_TRUE; break;
    case FILTER_OP_LESS_EQUAL: m_operator = truth ? FILTER_OP_ALWAYS_TRUE : FILTER_OP_EQUAL; break;
    default: break;
    }
}

void CFilterCondition::ReduceExtremeComparison() {
    if (!m_value) return;
    CHostValue value;
    if (!m_value->GetValue(value)) return;
    if (IsAlwaysTrueExtreme(m_operator, value)) m_operator = FILTER_OP_ALWAYS_TRUE;
}

bool CFilterCondition::AreOperandsSwapped(CRuntimeItem* column) {
    if (!column || !column->IsQueryItem()) return false;
    CParsedStatement* statement = column->GetParsedStatement();
    if (!statement) return false;
    // The ORDER BY item that names the column's select item.
    for (int32_t i = 0; i < statement->GetOrderItemCount(); ++i) {
        IHostOrderItem* order = statement->OrderItemAt(i);
        IHostSelectItem* select = order ? statement->SelectItemAt(order->GetSelectIndex()) : nullptr;
        const char16_t* name = select ? select->GetName() : nullptr;
        if (name && CompareNoCaseHost(name, column->GetName()) == 0) return order->GetDirection() == 1;
    }
    return false;
}

// ---- The tree.

namespace {

// The steps of writing one node of the tree: the node's operator picks the
// step, and each step writes the node's children through WriteConditionSql.
class CConditionTreeWriter {
public:
    CConditionTreeWriter(CSqlRewriter* rewriter, CKeyNavigation* navigation, CSharedObject* linkedObject,
                         int32_t* outConstant)
        : m_rewriter(rewriter), m_navigation(navigation), m_linkedObject(linkedObject), m_outConstant(outConstant) {}

    // A comparison of a yes/no or text column reduced where it can be (a
    // comparison with an extreme value may become a constant); the node's
    // operator after that.
    static int32_t ReduceColumnComparison(CFilterCondition* node, int32_t op) {
        if (!IsComparisonOperator(op) || !node->GetColumn()) return op;
        const uint32_t hostType = node->GetColumn()->GetValueType();
        if (hostType == HOSTTYPE_BOOLEAN)
            node->ReduceBooleanComparison();
        else if (IsTextLikeHostType(hostType))
            node->ReduceExtremeComparison();
        return node->GetOperator();
    }

    // The node turned into the constant `op`, with nothing of it written.
    int32_t BecomeConstant(CFilterCondition* node, int32_t op) {
        node->SetOperator(op);
        *m_outConstant = 1;
        return 1;
    }

    // AND or OR: a constant child may decide the node or leave the other
    // child standing alone; otherwise both are written around the operator.
    int32_t WriteAndOr(CFilterCondition* node, int32_t op, int32_t parentOp) {
        CFilterCondition* left = node->GetLeft();
        CFilterCondition* right = node->GetRight();
        const int32_t neutral = op == FILTER_OP_AND ? FILTER_OP_ALWAYS_TRUE : FILTER_OP_ALWAYS_FALSE;
        const int32_t absorbing = op == FILTER_OP_AND ? FILTER_OP_ALWAYS_FALSE : FILTER_OP_ALWAYS_TRUE;
        if ((left && left->GetOperator() == absorbing) || (right && right->GetOperator() == absorbing))
            return BecomeConstant(node, absorbing);
        // A missing or neutral child leaves the other standing alone.
        CFilterCondition* alone = nullptr;
        if (!left || left->GetOperator() == neutral) alone = right;
        else if (!right || right->GetOperator() == neutral) alone = left;
        if (alone || !left || !right) {
            if (!alone) return BecomeConstant(node, neutral);
            return WriteInPlaceOf(node, alone, parentOp);
        }
        return WriteBothChildren(node, left, right, op, absorbing, parentOp);
    }

    // The child written where the node stands; a constant child makes the
    // node that constant.
    int32_t WriteInPlaceOf(CFilterCondition* node, CFilterCondition* child, int32_t parentOp) {
        int32_t constant = 0;
        if (!WriteConditionSql(child, m_rewriter, parentOp, m_navigation, &constant, m_linkedObject)) return 0;
        if (constant) return BecomeConstant(node, child->GetOperator());
        node->NoteChildFlags(child, false);
        return 1;
    }

    // "left op right", in parentheses under AND or NOT. A child that turns
    // out constant is taken back: the left one leaves the right in the
    // node's place, the right one leaves the left, and an absorbing one
    // makes the whole node constant.
    int32_t WriteBothChildren(CFilterCondition* node, CFilterCondition* left, CFilterCondition* right, int32_t op,
                              int32_t absorbing, int32_t parentOp) {
        const stWritten start = Written(m_rewriter, m_navigation);
        const bool parenthesis = parentOp == FILTER_OP_AND || parentOp == FILTER_OP_NOT;
        if (parenthesis) m_rewriter->AppendText(u"(");
        int32_t leftConstant = 0;
        if (!WriteConditionSql(left, m_rewriter, op, m_navigation, &leftConstant, m_linkedObject)) return 0;
        if (leftConstant) {
            TakeBack(m_rewriter, m_navigation, start);
            if (left->GetOperator() == absorbing) return BecomeConstant(node, absorbing);
            return WriteInPlaceOf(node, right, parentOp);
        }
        const stWritten operatorPosition = Written(m_rewriter, m_navigation);
        m_rewriter->AppendText(FilterOpText(op));
        int32_t rightConstant = 0;
        if (!WriteConditionSql(right, m_rewriter, op, m_navigation, &rightConstant, m_linkedObject)) return 0;
        if (rightConstant) {
            TakeBack(m_rewriter, m_navigation, operatorPosition);
            if (right->GetOperator() == absorbing) {
                TakeBack(m_rewriter, m_navigation, start);
                return BecomeConstant(node, absorbing);
            }
            node->NoteChildFlags(left, false);
        } else {
            node->CombineChildFlags(left, right);
        }
        if (parenthesis) m_rewriter->AppendText(u")");
        return 1;
    }

    // NOT as "(child) IS NOT TRUE": a row whose column is NULL does not
    // match the child, so it belongs to the negation.
    int32_t WriteNot(CFilterCondition* node) {
        CFilterCondition* child = node->GetLeft();
        const stWritten start = Written(m_rewriter, m_navigation);
        m_rewriter->AppendText(u"(");
        int32_t constant = 0;
        if (child && !WriteConditionSql(child, m_rewriter, FILTER_OP_NOT, m_navigation, &constant, m_linkedObject))
            return 0;
        if (!child || constant) {
            TakeBack(m_rewriter, m_navigation, start);
            // NOT of nothing constrains nothing; NOT of a constant is the other one.
            return BecomeConstant(node, child && child->GetOperator() == FILTER_OP_ALWAYS_TRUE ? FILTER_OP_ALWAYS_FALSE
                                                                                               : FILTER_OP_ALWAYS_TRUE);
        }
        m_rewriter->AppendText(u") IS NOT TRUE");
        node->NoteChildFlags(child, true);
        return 1;
    }

    // A comparison, or a host condition of a parsed statement; a leaf that
    // turns out constant is taken back.
    int32_t WriteLeaf(CFilterCondition* node, int32_t op) {
        const stWritten start = Written(m_rewriter, m_navigation);
        int32_t constant = 0;
        const int32_t written = op == FILTER_OP_HOST_CONDITION
                                    ? node->WriteParsedCondition(m_rewriter, m_navigation, m_linkedObject)
                                    : node->WriteLeaf(m_rewriter, m_navigation, &constant);
        if (!written) return 0;
        if (constant) {
            TakeBack(m_rewriter, m_navigation, start);
            *m_outConstant = 1;
        }
        return 1;
    }

private:
    CSqlRewriter* m_rewriter;
    CKeyNavigation* m_navigation;
    CSharedObject* m_linkedObject;
    int32_t* m_outConstant;
};

}  // namespace

int32_t WriteConditionSql(CFilterCondition* node, CSqlRewriter* rewriter, int32_t parentOp,
                          CKeyNavigation* navigation, int32_t* outConstant, CSharedObject* linkedObject) {
    *outConstant = 0;
    if (!node || !rewriter) return node ? 0 : 1;
    node->ClearItemFlags();
    int32_t op = node->GetOperator();
    if (op == FILTER_OP_NONE) return 1;
    op = CConditionTreeWriter::ReduceColumnComparison(node, op);
    if (IsConstantOperator(op)) {
        *outConstant = 1;
        return 1;
    }
    CConditionTreeWriter writer(rewriter, navigation, linkedObject, outConstant);
    if (op == FILTER_OP_AND || op == FILTER_OP_OR) return writer.WriteAndOr(node, op, parentOp);
    if (op == FILTER_OP_NOT) return writer.WriteNot(node);
    return writer.WriteLeaf(node, op);
}

// ---- One comparison.

int32_t CFilterCondition::WriteLeaf(CSqlRewriter* rewriter, CKeyNavigation* navigation, int32_t* outConstant) {
    *outConstant = 0;
    if (m_operator == FILTER_OP_ALWAYS_FALSE || m_operator == FILTER_OP_ALWAYS_TRUE) {
        rewriter->AppendText(FilterOpText(m_operator));
        return 1;
    }
    if (!m_column) return 0;
    CTString column;
    if (!WriteColumnName(rewriter, column)) return 0;
    if (!m_value || m_value->IsNull() || m_operator == FILTER_OP_IS_NULL || m_operator == FILTER_OP_IS_NOT_NULL)
        return WriteNullTest(rewriter, column, outConstant);

    // NULL sorts lowest: a condition that reaches down to the lowest values
    // lets NULL through too. So does a bound of a range that reaches down
    // there (a high bound, or the low bound of a descending key): the rows
    // whose column is NULL lie inside it in the server's own order.
    bool nullAlternative = false;
    if (!m_column->IsIdentifyingKey()) {
        // Also before an empty value: the rows whose column is NULL come
        // before it and are in no other tree of a walk.
        nullAlternative = m_operator == FILTER_OP_LESS || m_operator == FILTER_OP_LESS_EQUAL;
        // A range from the empty value on starts below every text.
        if ((m_flags & kFilterLowBound) && (m_operator == FILTER_OP_EQUAL || m_operator == FILTER_OP_GREATER_EQUAL) &&
            m_value->IsEmpty())
            nullAlternative = true;
    }
    const int32_t itemType = m_column->GetItemType();
    if (IsTextItemType(itemType)) return WriteTextComparison(rewriter, navigation, column, nullAlternative);
    if (itemType == ITEM_TIME || itemType == ITEM_DATE || itemType == ITEM_DATETIME)
        return WriteDateTimeComparison(rewriter, navigation, column, nullAlternative);

    return WriteParameterComparison(this, rewriter, navigation, column, false, nullAlternative);
}

int32_t CFilterCondition::WriteColumnName(CSqlRewriter* rewriter, CTString& out) {
    CSqlConnection* connection = rewriter->GetConnection();
    if (m_column->IsCalculated()) {
        // A calculated column of a query has no name on the server: its
        // expression stands in its place.
        if (RewriteCalculatedColumn(rewriter, m_column.Get(), out)) return 1;
        RaiseError(rewriter->GetErrorContext(), connection, 7, kErrorNotSupported, kFilterLocationFile,
                   kSiteCalculatedColumn, nullptr, m_column->GetName());
        return 0;
    }
    IItemDescription* description = m_column->GetDescription();
    const char16_t* name = description ? description->GetSqlColumnName() : nullptr;
    if (!name || !*name) name = m_column->GetName();
    CTString quoted;
    const CTString& table = m_column->GetSourceTable();
    CTString quotedColumn;
    if (!connection->QuoteIdentifier(rewriter->GetErrorContext(), name, quotedColumn)) return 0;
    if (!table.IsEmpty()) {
        if (!connection->QuoteDottedName(rewriter->GetErrorContext(), table.GetText(), quoted)) return 0;
        quoted.Append(u".");
    }
    quoted.Append(quotedColumn.GetText());
    if (WhereNeedsDateTimeConversion(m_column->GetItemType(), FilterOpToNodeKind(m_operator)) && description) {
        if (connection->DateTimeColumnExpression(rewriter->GetErrorContext(), out, quoted.GetText(), description))
            return 1;
    }
    out = quoted;
    return 1;
}

int32_t CFilterCondition::WriteNullTest(CSqlRewriter* rewriter, const CTString& column, int32_t* outConstant) {
    CSqlConnection* connection = rewriter->GetConnection();
    int32_t op = m_operator;
    // Where NULL sorts highest the roles of "past" and "before" exchange.
    if (connection && !connection->NullSortsLowest()) op = MirrorOperator(op);
    switch (op) {
    case FILTER_OP_LESS:
        m_operator = FILTER_OP_ALWAYS_FALSE;
        *outConstant = 1;
        return 1;
    case FILTER_OP_GREATER_EQUAL:
        m_operator = FILTER_OP_ALWAYS_TRUE;
        *outConstant = 1;
        return 1;
    case FILTER_OP_GREATER:
    case FILTER_OP_IS_NOT_NULL:
    case FILTER_OP_DIFFERENT:
        rewriter->AppendText(column.GetText());
        rewriter->AppendText(u" IS NOT NULL");
        NoteItemFlag(0);
        return 1;
    // "<=" the lowest value holds for the rows at it, as "=" and IS NULL.
    case FILTER_OP_LESS_EQUAL:
    default:
        rewriter->AppendText(column.GetText());
        rewriter->AppendText(u" IS NULL");
        NoteItemFlag(1);
        return 1;
    }
}

int32_t CFilterCondition::WriteTextComparison(CSqlRewriter* rewriter, CKeyNavigation* navigation,
                                              const CTString& column, bool nullAlternative) {
    const int32_t itemType = m_column->GetItemType();
    const bool empty = !m_value || m_value->IsEmptyText();
    if (empty && IsNarrowTextItemType(itemType)) {
        if (nullAlternative) rewriter->AppendText(u"(");
        rewriter->AppendText(column.GetText());
        if (m_operator == FILTER_OP_EQUAL && IsStartsWith()) {
            rewriter->AppendText(u"LIKE '%%'");
        } else {
            rewriter->AppendText(FilterOpText(m_operator));
            rewriter->AppendText(u"''");
        }
        if (nullAlternative) {
            rewriter->AppendText(u" OR ");
            rewriter->AppendText(column.GetText());
            rewriter->AppendText(u" IS NULL)");
        }
        NoteItemFlag(nullAlternative ? 1 : 0);
        return 1;
    }
    const bool like = (m_operator == FILTER_OP_EQUAL || m_operator == FILTER_OP_DIFFERENT) && IsStartsWith();
    return WriteParameterComparison(this, rewriter, navigation, column, like, nullAlternative);
}

namespace {

// A marker for a bound of a partial date: the value item typed for the
// column, so that it is written as the column's literal.
int32_t AppendBoundMarker(CSqlRewriter* rewriter, CKeyNavigation* navigation, CRuntimeItem* column,
                          const CHostValue& bound) {
    CItemValue* value = NewValueItem(rewriter->GetErrorContext(), rewriter->GetConnection());
    if (!value) return 0;
    int32_t result = column->InitItemValue(value, 0) && value->SetValue(bound);
    if (result) {
        if (navigation)
            result = navigation->AddParameter(rewriter, column, value, 0) != nullptr;
        else
            result = rewriter->AddMarker(value, -1, 0, column, nullptr, 0, 0);
    }
    ReleaseSharedObject(value);
    return result;
}

void AppendComparison(CSqlRewriter* rewriter, const CTString& column, const char16_t* op) {
    rewriter->AppendText(column.GetText());
    rewriter->AppendText(op);
}

}  // namespace

int32_t CFilterCondition::WriteDateTimeComparison(CSqlRewriter* rewriter, CKeyNavigation* navigation,
                                                  const CTString& column, bool nullAlternative) {
    const int32_t itemType = m_column->GetItemType();
    CTString digits;
    CHostValue value;
    if ((itemType == ITEM_DATE || itemType == ITEM_DATETIME) && IsStartsWith() &&
        (m_operator == FILTER_OP_EQUAL || m_operator == FILTER_OP_DIFFERENT) && m_value->GetValue(value) &&
        IsTextLikeHostType(value.GetTypeCode()) && ReadValueAsWideText(value, digits) && !digits.IsEmpty() &&
        IsDigitText(digits) && digits.GetLength() < (itemType == ITEM_DATE ? 8 : 17)) {
        const bool dateTime = itemType == ITEM_DATETIME;
        CHostValue low, high;
        if (!PartialValueLowBound(digits.GetText(), dateTime, low)) return 0;
        // Past the last date there is no upper bound: the range is open.
        const bool hasHigh = PartialValueHighBound(digits.GetText(), dateTime, high) != 0;
        int32_t equal = 0;
        const bool same = hasHigh && low.Equals(high, &equal) == HOSTSTATUS_OK && equal;
        if (m_operator == FILTER_OP_EQUAL) {
            AppendComparison(rewriter, column, same ? u"=" : u">=");
            if (!AppendBoundMarker(rewriter, navigation, m_column.Get(), low)) return 0;
            if (hasHigh && !same) {
                rewriter->AppendText(u" AND ");
                AppendComparison(rewriter, column, u"<");
                if (!AppendBoundMarker(rewriter, navigation, m_column.Get(), high)) return 0;
            }
        } else if (same || !hasHigh) {
            AppendComparison(rewriter, column, same ? u"<>" : u"<");
            if (!AppendBoundMarker(rewriter, navigation, m_column.Get(), low)) return 0;
        } else {
            rewriter->AppendText(u"(");
            AppendComparison(rewriter, column, u"<");
            if (!AppendBoundMarker(rewriter, navigation, m_column.Get(), low)) return 0;
            rewriter->AppendText(u" OR ");
            AppendComparison(rewriter, column, u">=");
            if (!AppendBoundMarker(rewriter, navigation, m_column.Get(), high)) return 0;
            rewriter->AppendText(u")");
        }
        NoteItemFlag(0);
        return 1;
    }
    return WriteParameterComparison(this, rewriter, navigation, column, false, nullAlternative);
}

int32_t WriteParameterComparison(CFilterCondition* node, CSqlRewriter* rewriter, CKeyNavigation* navigation,
                                 const CTString& column, bool like, bool nullAlternative) {
    CRuntimeItem* item = node->GetColumn();
    if (nullAlternative) rewriter->AppendText(u"(");
    rewriter->AppendText(column.GetText());
    const int32_t conversion =
        WhereNeedsDateTimeConversion(item->GetItemType(), FilterOpToNodeKind(node->GetOperator()));

    CItemValue* value = NewValueItem(rewriter->GetErrorContext(), rewriter->GetConnection());
    if (!value) return 0;
    CHostValue held;
    int32_t result = node->GetValue()->GetValue(held);
    if (result) {
        if (conversion) {
            value->InitAsValue(held.GetTypeCode(), 0);
            result = value->SetValue(held) && value->ConvertToItemType(conversion);
        } else {
            result = item->InitItemValue(value, 0) && value->SetValue(held);
        }
    }
    if (result) {
        if (like)
            result = node->WriteLike(rewriter, value);
        else
            rewriter->AppendText(FilterOpText(node->GetOperator()));
    }
    if (result) {
        const int32_t flags = like ? kMarkerLikePattern : 0;
        CRuntimeItem* source = conversion ? nullptr : item;
        if (navigation)
            result = navigation->AddParameter(rewriter, source, value, flags) != nullptr;
        else
            result = rewriter->AddMarker(value, -1, flags, source, nullptr, 0, 0);
    }
    ReleaseSharedObject(value);
    if (!result) return 0;
    if (nullAlternative) {
        rewriter->AppendText(u" OR ");
        rewriter->AppendText(column.GetText());
        rewriter->AppendText(u" IS NULL)");
    }
    node->NoteItemFlag(nullAlternative ? 1 : 0);
    return 1;
}

int32_t CFilterCondition::WriteLike(CSqlRewriter* rewriter, CItemValue* valueItem) {
    rewriter->AppendText(m_operator == FILTER_OP_DIFFERENT ? u" NOT LIKE " : u" LIKE ");
    if (valueItem->IsNull() || valueItem->IsUnset()) return 1;
    CHostValue value;
    CTString text;
    if (valueItem->GetValue(value) && !ReadValueAsWideText(value, text)) text.Assign(nullptr);
    CTString pattern;
    if (!text.IsEmpty()) {
        char16_t* escaped = EscapeSqlString(text.GetText());
        if (!escaped) {
            RaiseError(rewriter->GetErrorContext(), rewriter->GetConnection(), 0, kErrorOutOfMemory, kRewriterFile,
                       kSiteLikeEscape, nullptr, nullptr);
            return 0;
        }
        pattern.Assign(escaped);
        std::free(escaped);
    }
    if (IsStartsWith()) pattern.Append(u"%");
    if (pattern.IsEmpty()) return 1;
    CHostValue wide;
    if (wide.SetWideText(pattern.GetText(), pattern.GetLength()) >= HOSTSTATUS_OUT_OF_MEMORY) throw std::bad_alloc();
    // The pattern replaces the value as it stands; a typed value would be
    // cut to the column's size or refused.
    valueItem->InitAsValue(HOSTTYPE_STRING, 0);
    return valueItem->SetValue(wide);
}
