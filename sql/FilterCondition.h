// Conditions on rows as trees of CFilterCondition nodes, and the writer that
// turns a tree into the WHERE text of a statement under construction
// (sql/SqlRewriter.h). The key navigation (sql/KeyNavigation.h) builds trees
// for positioned reads and the filters (sql/SqlFilter.h) for the host's
// filters; both hand the tree to WriteConditionSql.
//
// A node is a combination (OR, AND, NOT over child nodes), a comparison of a
// runtime item (records/RuntimeItem.h) with an item value, a constant (always
// true, always false) or the condition text of a host statement. While a tree
// is written, parts that hold for every row or for none are folded away with
// the text and value markers they had written, each comparison takes the SQL
// form of its column's type (LIKE for prefix searches, ranges for partial
// dates, a NULL alternative where NULL sorts in), and every node records in
// its item flag list (sql/ItemFlagList.h) whether it lets NULL or empty
// values of a column through.
//
// FilterCondition.cpp holds the nodes and the tree operations;
// FilterConditionWrite.cpp the writer; FilterHostCondition.cpp the writing of
// a host condition text.
//
// Invariants: children, column, value and parsed statement are held with one
// internal reference each; the owner error context with its AddRef; the item
// flag list is owned and rebuilt by every write. Nodes change after
// construction only in their operator (folding while writing, rebuilding for
// another operator) and in their item flag list. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "host/HostRef.h"

class CErrorContext;
class CHostValue;
class CItemFlagList;
class CItemValue;
class CKeyNavigation;
class CParsedStatement;
class CRuntimeFile;
class CRuntimeItem;
class CSqlRewriter;
class CTString;

// Operators of condition nodes.
enum FILTER_OP : int32_t {
    FILTER_OP_NONE = 0,
    FILTER_OP_OR = 1,
    FILTER_OP_AND = 2,
    FILTER_OP_NOT = 3,
    FILTER_OP_EQUAL = 4,
    FILTER_OP_GREATER = 5,
    FILTER_OP_LESS = 6,
    FILTER_OP_GREATER_EQUAL = 7,
    FILTER_OP_LESS_EQUAL = 8,
    FILTER_OP_HOST_CONDITION = 9,
    FILTER_OP_ALWAYS_FALSE = 10,
    FILTER_OP_ALWAYS_TRUE = 11,
    FILTER_OP_DIFFERENT = 12,
    FILTER_OP_IS_NULL = 13,
    FILTER_OP_IS_NOT_NULL = 14,
};

// Node flags.
inline constexpr int32_t kFilterPrefix = 0x1;          // the column starts with the value
inline constexpr int32_t kFilterLowBound = 0x40;       // lower bound of a range
inline constexpr int32_t kFilterHighBound = 0x80;      // upper bound of a range
inline constexpr int32_t kFilterCompositeOrder = 0x100;  // component of a composite key's order

// Location of the filter writers' raise sites.
inline constexpr uint32_t kFilterLocationFile = 14;
inline constexpr uint32_t kFilterSiteItemFlags = 1;

// The SQL text of an operator ("" for codes without one).
const char16_t* FilterOpText(int32_t op);
// The host comparison kind the rewriter's type tests use for an operator, -1
// for the operators that are no comparison.
int32_t FilterOpToNodeKind(int32_t op);
// ">" and "<", ">=" and "<=" exchanged; other operators unchanged.
int32_t MirrorOperator(int32_t op);
// Comparisons: the operators 4 to 8 and 12 to 14.
bool IsComparisonOperator(int32_t op);

class CFilterCondition : public CSharedObject {
public:
    // A node of operator 0 owned by the error context (its AddRef; null
    // allowed).
    explicit CFilterCondition(CErrorContext* owner);
    ~CFilterCondition() override;
    CFilterCondition(const CFilterCondition&) = delete;
    CFilterCondition& operator=(const CFilterCondition&) = delete;

    // ---- Virtual operations, in slot order after the destructor and
    // CSharedObject's reserved operation.
    // A new empty node with the same owner and one internal reference for the
    // caller; null when memory runs out.
    virtual CFilterCondition* NewNode() const;
    // Writes this comparison (or constant) into the rewriter's template; sets
    // *outConstant to 1 when it turned into a constant with nothing written.
    // 1, or 0 on failure.
    virtual int32_t WriteLeaf(CSqlRewriter* rewriter, CKeyNavigation* navigation, int32_t* outConstant);

    // ---- Construction. The New* operations answer a new node from this
    // node's owner with one internal reference for the caller, or null.
    // Column and value get one reference each; the column's query statement
    // is kept.
    void InitComparison(int32_t op, CRuntimeItem* column, CItemValue* value, int32_t flags);
    // Children get one reference each (NOT has only a left child).
    void InitCombination(int32_t op, CFilterCondition* left, CFilterCondition* right, int32_t flags);
    // A constant or an empty node.
    void InitOperator(int32_t op) { m_operator = op; }
    // Operator 9 over the host's condition: keeps the parsed statement (one
    // reference).
    void InitParsedCondition(CParsedStatement* statement);
    CFilterCondition* NewComparison(int32_t op, CRuntimeItem* column, CItemValue* value, int32_t flags) const;
    CFilterCondition* NewCombination(int32_t op, CFilterCondition* left, CFilterCondition* right,
                                     int32_t flags) const;
    // NewCombination (op, this, other, this node's flags).
    CFilterCondition* Combine(int32_t op, CFilterCondition* other);
    // Stores the flags; with the prefix flag and kFilterCompositeOrder on a
    // text column, an empty or absent value drops the prefix flag.
    void SetFlags(int32_t flags);
    bool IsStartsWith() const { return (m_flags & kFilterPrefix) != 0; }

    // ---- Tree operations.
    // A deep copy (one reference for the caller; null when memory runs out);
    // leaves share the column and value of this tree.
    CFilterCondition* CloneTree() const;
    // Rebuilds every "=" leaf under AND, OR and NOT for the operator; answers
    // the node that now stands in this node's place, with one reference for
    // the caller (this node itself when it stays). Null when memory runs out.
    CFilterCondition* RebuildForOperator(CRuntimeFile* file, CFilterCondition* parent, int32_t op);
    CFilterCondition* RebuildLeafForOperator(CRuntimeFile* file, CFilterCondition* parent, int32_t op);
    // Both trees select the same rows because they are the same condition:
    // the same operators, flags and children, comparisons of the same
    // columns with values of the same type and content, and host conditions
    // of the same analysis or text. Trees that are merely equivalent (the
    // same rows written another way) count as different.
    static bool SameCondition(const CFilterCondition* a, const CFilterCondition* b);
    // The child `from` of this node replaced by `to` (references moved).
    void ReplaceChild(CFilterCondition* from, CFilterCondition* to);
    // The column belongs to a query whose ORDER BY sorts it descending.
    static bool AreOperandsSwapped(CRuntimeItem* column);

    // ---- Item flags.
    // 1 when the node admits rows whose item is NULL or empty, 0 when it
    // excludes them.
    int32_t ItemFlag(CRuntimeItem* item) const;
    // The node's list, made on first use; null (error 12 reported) when
    // memory runs out.
    CItemFlagList* CreateItemFlags();
    void NoteItemFlag(int32_t flag);
    void NoteChildFlags(const CFilterCondition* child, bool invert);
    void CombineChildFlags(const CFilterCondition* left, const CFilterCondition* right);
    void ClearItemFlags();
    CItemFlagList* GetItemFlags() const { return m_itemFlags; }

    // ---- Fields.
    int32_t GetOperator() const { return m_operator; }
    void SetOperator(int32_t op) { m_operator = op; }
    CFilterCondition* GetLeft() const { return m_left.Get(); }
    CFilterCondition* GetRight() const { return m_right.Get(); }
    CRuntimeItem* GetColumn() const { return m_column.Get(); }
    CItemValue* GetValue() const { return m_value.Get(); }
    int32_t GetFlags() const { return m_flags; }
    CParsedStatement* GetParsedStatement() const { return m_parsedStatement.Get(); }
    CErrorContext* GetOwner() const { return m_owner.Get(); }

    // ---- Writing (FilterConditionWrite.cpp).
    // The quoted column (or its compact-text expression) for the operator.
    int32_t WriteColumnName(CSqlRewriter* rewriter, CTString& out);
    int32_t WriteNullTest(CSqlRewriter* rewriter, const CTString& column, int32_t* outConstant);
    int32_t WriteTextComparison(CSqlRewriter* rewriter, CKeyNavigation* navigation, const CTString& column,
                                bool nullAlternative);
    int32_t WriteDateTimeComparison(CSqlRewriter* rewriter, CKeyNavigation* navigation, const CTString& column,
                                    bool nullAlternative);
    // " LIKE " or " NOT LIKE " and the value item's text made a pattern.
    int32_t WriteLike(CSqlRewriter* rewriter, CItemValue* valueItem);
    int32_t WriteParsedCondition(CSqlRewriter* rewriter, CKeyNavigation* navigation, CSharedObject* linkedObject);
    // Boolean and extreme comparisons folded before writing.
    void ReduceBooleanComparison();
    void ReduceExtremeComparison();

private:
    void ReleaseFields();

    CHostRef<CErrorContext> m_owner;
    int32_t m_operator = FILTER_OP_NONE;
    CSharedRef<CFilterCondition> m_left;
    CSharedRef<CFilterCondition> m_right;
    CSharedRef<CRuntimeItem> m_column;
    CSharedRef<CItemValue> m_value;
    int32_t m_flags = 0;
    CSharedRef<CParsedStatement> m_parsedStatement;
    CItemFlagList* m_itemFlags = nullptr;
};

// Writes the node into the rewriter's template (see the .cpp). Sets
// *outConstant to 1 when the node turned into "0=1" or "1=1" and nothing of
// it stays written (its operator is then 10 or 11). 1, or 0 on failure.
int32_t WriteConditionSql(CFilterCondition* node, CSqlRewriter* rewriter, int32_t parentOp,
                          CKeyNavigation* navigation, int32_t* outConstant, CSharedObject* linkedObject);

// A comparison written with its value as a marker: "(" when the NULL
// alternative applies, the column, the operator (or LIKE and the escaped
// pattern), the marker, then " OR " column " IS NULL)".
int32_t WriteParameterComparison(CFilterCondition* node, CSqlRewriter* rewriter, CKeyNavigation* navigation,
                                 const CTString& column, bool like, bool nullAlternative);

// The host's condition text of the parsed statement written into the
// rewriter in parentheses: names as the file's quoted columns (else quoted
// for MySQL), literals as value markers typed by the column they are
// compared with (sql/FilterHostCondition.cpp). 1, or 0 on failure.
int32_t RewriteHostCondition(CSqlRewriter* rewriter, CParsedStatement* statement, CRuntimeFile* file);
// The expression of a calculated column of a query, in parentheses, its
// names quoted and its literals as written, into `out`. 1, or 0 when the
// column has no calculated select item.
int32_t RewriteCalculatedColumn(CSqlRewriter* rewriter, CRuntimeItem* column, CTString& out);

// The comparison holds for every row: ">=" a NULL value (NULL sorting
// lowest) or an empty text, "<=" a text starting with the maximum mark.
bool IsAlwaysTrueExtreme(int32_t op, const CHostValue& value);
// The value read as UTF-16 text (narrow texts converted); false when it
// cannot be read as text.
bool ReadValueAsWideText(const CHostValue& value, CTString& out);
// The LIKE escaping of a value text: "'" doubled, "%" and "_" escaped by a
// backslash, a backslash before them tripled, two backslashes four, any
// other backslash doubled. A new heap text (free()), or null.
char16_t* EscapeSqlString(const char16_t* text);

// Bounds of a partial date or date-time digit text: the first value it
// stands for and the first one after every value that starts with it, as
// UTF-16 date digits (host type 24) for a date column and as host
// date-times (26) for a date-time column. 1, or 0 when the text reads as no
// date.
int32_t PartialValueBounds(const char16_t* digits, bool dateTime, CHostValue& low, CHostValue& high);
int32_t PartialValueLowBound(const char16_t* digits, bool dateTime, CHostValue& low);
int32_t PartialValueHighBound(const char16_t* digits, bool dateTime, CHostValue& high);
