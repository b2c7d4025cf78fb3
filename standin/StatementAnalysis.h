// The stand-in host's statement-analysis objects: the classes behind the
// interfaces of host/interfaces/HostStatementAnalysis.h, as the analyser
// (standin/StatementParser.h) fills them from a statement or condition text
// and the schema (standin/HostSchema.h). One CStatementAnalysis owns every
// object of its analysis (nodes, items, tables, table objects, lists); they
// all count on the analysis's one reference count, so any reference the
// driver holds on any of them keeps the whole analysis, and the schema,
// alive. The fields are public: the analyser builds the objects in place and
// tests read them.
//
// Literal values are host values of this process (host/HostValue.h), made
// when the driver first asks for them; a program that reads them binds the
// value classes to the stand-in runtime first (the tests' BindInProcessHost).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/HostValue.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "standin/HostSchema.h"

namespace standin {

// Holds the result of analysing one statement as a web of objects joined by plain pointers.
// CStatementAnalysis owns the nodes, tables and items through its stores; the clause lists, the
// name list and the tree links merely point at them. A reader starts at the analysis, takes its
// clause structure, conditions or name list, and goes on from there to nodes and tables. Objects
// with AddRef and Release pass them to the analysis, while those without depend on a reference
// held elsewhere. The fields must be filled before the objects are read, since some answers are
// computed once and kept.
class CStatementAnalysis;
class CAnalysisTable;

// The start value of the range fields below; it keeps a range nobody has set apart from one that
// begins at position 0.
inline constexpr stHostTextRange kNoTextRange{-1, -1};

// How a literal node's value is written.
enum class ELiteralForm { None, Null, Integer, Decimal, Text, Parameter };

// One node of an expression tree. A single class serves all kinds, so which fields carry meaning
// depends on `kind`, and the getters of the others answer their defaults.
class CAnalysisNode final : public IHostExpressionNode {
public:
    CAnalysisNode(CStatementAnalysis& owner, int32_t kind) : owner(owner), kind(kind) {}
    // Parents, items and lists hold the address of a node, so a copy would stand outside the tree
    // and outside the analysis's stores.
    CAnalysisNode(const CAnalysisNode&) = delete;
    CAnalysisNode& operator=(const CAnalysisNode&) = delete;
    ~CAnalysisNode() = default;

    int32_t AddRef() override;
    int32_t Release() override;
    int32_t GetKind() override { return kind; }
    int32_t GetChildCount() override { return int32_t(children.size()); }
    IHostExpressionNode* NextChild(int32_t* position) override;
    stHostTextRange GetFirstRange() override { return first; }
    stHostTextRange GetSecondRange() override { return second; }
    // The text getters never answer null: a field that was not set reads as an empty string. The
    // pointer is good while the analysis lives and the field is unchanged.
    const char16_t* GetColumnName() override { return column.c_str(); }
    const char16_t* GetTableQualifier() override { return qualifier.c_str(); }
    // Builds the value from `literal` and `literalText` on the first call and answers the same
    // object from then on.
    CHostValue* GetValue() override;
    char16_t GetEscapeCharacter() override { return escape; }
    int32_t GetFunctionNumber() override { return function; }
    int32_t GetColumnType() override { return columnType; }
    const char16_t* GetParameterName() override { return parameterName.c_str(); }
    // Answers null for an index outside the children, negative ones included, and adds no
    // reference.
    IHostExpressionNode* GetChild(int32_t index) override;
    int32_t IsNegated() override { return negated ? 1 : 0; }
    const char16_t* GetFunctionName() override { return functionName.c_str(); }
    const char16_t* GetResolvedTable() override;
    // The reserved methods fill their places in the interface and answer 0 without reading any
    // state.
    int64_t Reserved18() override { return 0; }
    int64_t Reserved19() override { return 0; }
    int64_t Reserved20() override { return 0; }
    int64_t Reserved21() override { return 0; }
    int64_t Reserved22() override { return 0; }
    int64_t Reserved23() override { return 0; }
    int64_t Reserved24() override { return 0; }
    int64_t Reserved25() override { return 0; }
    int64_t Reserved26() override { return 0; }
    int64_t Reserved27() override { return 0; }
    int32_t HasOuterJoinMark() override { return outerJoin ? 1 : 0; }

    // A plain reference that does not count. If nodes held counted references to their owner, its
    // count could never reach zero.
    CStatementAnalysis& owner;
    int32_t kind;
    // In order, and not owned: the nodes live in the analysis's store, so a link can be changed
    // without freeing anything.
    std::vector<CAnalysisNode*> children;
    stHostTextRange first = kNoTextRange;
    stHostTextRange second = kNoTextRange;
    std::u16string column;        // name nodes
    std::u16string qualifier;     // name nodes, as written
    std::u16string functionName;  // call nodes, as written
    std::u16string parameterName;
    // Decides how GetValue reads `literalText`. With None it answers null, except for a parameter
    // node, which gets a NULL value.
    ELiteralForm literal = ELiteralForm::None;
    std::u16string literalText;   // the literal as its value reads (texts unquoted)
    // Empty until GetValue is first called. `literal` and `literalText` must be final by then, as
    // the value is not made again.
    std::unique_ptr<CHostValue> value;
    char16_t escape = 0;
    int32_t function = 0;
    int32_t columnType = 0;
    bool negated = false;
    bool outerJoin = false;
    // No method of the interface answers this flag; code that needs it has to read the field.
    bool caseOperand = false;  // CASE: the first child is the operand the WHEN values are compared with
    // Null when the name was not resolved, and GetResolvedTable then answers an empty string.
    CAnalysisTable* table = nullptr;  // name nodes: the table the name resolved to
    // Points into the schema, which the analysis keeps alive through its shared pointer.
    CHostItem* columnItem = nullptr;  // name nodes: the column, when the schema knows it
};

// The object that names a table for quoting (its own name) and knows its
// columns; each table of the statement has one.
class CAnalysisTableObject final : public IHostTableObject {
public:
    // Runs while the table around it is still being constructed, so it may bind the reference but
    // must not read the table.
    explicit CAnalysisTableObject(CAnalysisTable& table) : table(table) {}
    CAnalysisTableObject(const CAnalysisTableObject&) = delete;
    CAnalysisTableObject& operator=(const CAnalysisTableObject&) = delete;
    ~CAnalysisTableObject() = default;

    int32_t AddRef() override;
    int32_t Release() override;
    // Answers the table's own name, never the alias: for "Orders o" it is Orders.
    const char16_t* GetName() override;
    IItemDescription* FindColumn(const char16_t* columnName) override;
    const char16_t* MapColumnName(const char16_t* columnName) override;

    CAnalysisTable& table;
};

// A table of the statement.
class CAnalysisTable final : public IHostTableItem {
public:
    // The table object is a member that refers back to this table, so the two live and die
    // together and need no allocation of their own.
    explicit CAnalysisTable(CStatementAnalysis& owner) : owner(owner), object(*this) {}
    // A copied table would hold an object that still refers to the first table, hence no copying.
    CAnalysisTable(const CAnalysisTable&) = delete;
    CAnalysisTable& operator=(const CAnalysisTable&) = delete;
    ~CAnalysisTable() = default;

    int32_t AddRef() override;
    int32_t Release() override;
    // The name as the statement writes it. OwnName prefers the schema's spelling.
    const char16_t* GetName() override { return name.c_str(); }
    // Falls back to the name, so the answer alone does not tell whether an alias was written;
    // HasAlias does. "Orders o" gives o and 1, plain "Orders" gives Orders and 0.
    const char16_t* GetAlias() override { return alias.empty() ? name.c_str() : alias.c_str(); }
    stHostTextRange GetRange() override { return range; }
    stHostTextRange GetNameRange() override { return nameRange; }
    stHostTextRange GetAliasRange() override { return aliasRange; }
    int32_t HasAlias() override { return alias.empty() ? 0 : 1; }

    // The table's own name: the schema's, else the name as written.
    const char16_t* OwnName() const { return schemaTable ? schemaTable->Name().c_str() : name.c_str(); }
    // The schema's column of that name, or null.
    CHostItem* FindSchemaColumn(std::u16string_view columnName) const {
        // A table the schema does not know has no columns to find, so the answer is null and not
        // an error.
        return schemaTable ? schemaTable->FindColumn(columnName) : nullptr;
    }

    CStatementAnalysis& owner;
    std::u16string name;
    std::u16string alias;
    stHostTextRange range = kNoTextRange;
    stHostTextRange nameRange = kNoTextRange;
    stHostTextRange aliasRange = kNoTextRange;
    // Null for a table the schema lacks; OwnName and FindSchemaColumn both allow for that. The
    // schema owns it.
    CHostSchemaTable* schemaTable = nullptr;
    CAnalysisTableObject object;
};

// One entry of the select list, either a plain column or a calculated expression. The answers are
// stored fields, so they are only as complete as the analyser left them.
class CAnalysisSelectItem final : public IHostSelectItem {
public:
    explicit CAnalysisSelectItem(CStatementAnalysis& owner) : owner(owner) {}
    CAnalysisSelectItem(const CAnalysisSelectItem&) = delete;
    CAnalysisSelectItem& operator=(const CAnalysisSelectItem&) = delete;
    ~CAnalysisSelectItem() = default;

    int32_t AddRef() override;
    int32_t Release() override;
    const char16_t* GetSourceText() override { return sourceText.c_str(); }
    const char16_t* GetName() override { return name.c_str(); }
    stHostTextRange GetRange() override { return range; }
    const char16_t* GetTableName() override { return tableName.c_str(); }
    int32_t GetSize() override { return size; }
    int32_t GetDecimalDigits() override { return decimals; }
    int32_t GetColumnType() override { return columnType; }
    const char16_t* GetSqlName() override { return sqlName.c_str(); }
    // Adds no reference; a caller that keeps the node longer must hold one on the analysis.
    IHostExpressionNode* GetExpression() override { return expression; }
    int32_t GetCalculatedMark() override { return calculated; }
    int32_t IsUpdatable() override { return updatable ? 1 : 0; }
    int32_t GetSelectIndex() override { return index; }
    const char16_t* GetSourceTableName() override { return sourceTableName.c_str(); }
    // Empty when there is no alias, unlike a table's GetAlias, which falls back to the name.
    const char16_t* GetAlias() override { return alias.c_str(); }
    stHostTextRange GetAliasRange() override { return aliasRange; }
    int64_t Reserved17() override { return 0; }
    int64_t Reserved18() override { return 0; }
    int64_t Reserved19() override { return 0; }
    int64_t Reserved20() override { return 0; }
    const char16_t* GetExpressionText() override { return expressionText.c_str(); }

    CStatementAnalysis& owner;
    std::u16string sourceText;
    // FindSelectItemByName compares this field, without regard to ASCII case, and takes the first
    // match in the list.
    std::u16string name;
    stHostTextRange range = kNoTextRange;
    std::u16string tableName;
    int32_t size = 0;
    int32_t decimals = 0;
    int32_t columnType = 0;
    std::u16string sqlName;
    CAnalysisNode* expression = nullptr;
    // Any value but 0 makes GetItemKeyInfo answer null, even if a column is set. The getter passes
    // the number on as it is.
    int32_t calculated = 0;
    bool updatable = false;
    int32_t index = 0;
    std::u16string sourceTableName;
    std::u16string alias;
    stHostTextRange aliasRange = kNoTextRange;
    std::u16string expressionText;
    // GetItemKeyInfo needs both this and `table`; if either is null it has no key information to
    // give.
    CHostItem* columnItem = nullptr;  // plain columns the schema knows
    CAnalysisTable* table = nullptr;  // plain columns
};

// One entry of the ORDER BY list. It counts on the analysis, so a reference to it keeps the
// expression alive too.
class CAnalysisOrderItem final : public IHostOrderItem {
public:
    explicit CAnalysisOrderItem(CStatementAnalysis& owner) : owner(owner) {}
    CAnalysisOrderItem(const CAnalysisOrderItem&) = delete;
    CAnalysisOrderItem& operator=(const CAnalysisOrderItem&) = delete;
    ~CAnalysisOrderItem() = default;

    int32_t AddRef() override;
    int32_t Release() override;
    // 1 stands for descending and 0 for ascending, which is also the answer when no direction was
    // set.
    int32_t GetDirection() override { return descending ? 1 : 0; }
    int32_t GetSelectIndex() override { return selectIndex; }
    stHostTextRange GetRange() override { return range; }
    const char16_t* GetText() override { return text.c_str(); }
    IHostExpressionNode* GetExpression() override { return expression; }

    CStatementAnalysis& owner;
    bool descending = false;
    // Starts at -1 because 0 is a usable index.
    int32_t selectIndex = -1;
    stHostTextRange range = kNoTextRange;  // with its ASC or DESC
    std::u16string text;                   // the expression as written
    CAnalysisNode* expression = nullptr;
};

// One entry of the GROUP BY list. Its interface has no reference count, so it needs no owner; the
// reader must hold the analysis by some other reference while using it.
class CAnalysisGroupItem final : public IHostGroupItem {
public:
    CAnalysisGroupItem() = default;
    CAnalysisGroupItem(const CAnalysisGroupItem&) = delete;
    CAnalysisGroupItem& operator=(const CAnalysisGroupItem&) = delete;
    ~CAnalysisGroupItem() = default;

    const char16_t* GetText() override { return text.c_str(); }
    int32_t GetSelectIndex() override { return selectIndex; }
    const char16_t* GetSourceText() override { return sourceText.c_str(); }
    const char16_t* GetColumnName() override { return columnName.c_str(); }
    stHostTextRange GetRange() override { return range; }
    const char16_t* GetTableName() override { return tableName.c_str(); }
    const char16_t* GetFurtherText() override { return furtherText.c_str(); }
    IHostExpressionNode* GetExpression() override { return expression; }

    std::u16string text;
    // As with the order item, -1 means that no index was set.
    int32_t selectIndex = -1;
    std::u16string sourceText;
    std::u16string columnName;
    stHostTextRange range = kNoTextRange;
    std::u16string tableName;
    std::u16string furtherText;
    CAnalysisNode* expression = nullptr;
};

// Pairs a condition with the range of text it covers. Like the group item it cannot be counted and
// lives as long as the analysis.
class CAnalysisConditionItem final : public IHostConditionItem {
public:
    CAnalysisConditionItem() = default;
    CAnalysisConditionItem(const CAnalysisConditionItem&) = delete;
    CAnalysisConditionItem& operator=(const CAnalysisConditionItem&) = delete;
    ~CAnalysisConditionItem() = default;

    stHostTextRange GetRange() override { return range; }
    // Hands out the node without a reference. GetWhereCondition adds one, so the two must not be
    // released alike.
    IHostExpressionNode* GetCondition() override { return condition; }

    stHostTextRange range = kNoTextRange;
    CAnalysisNode* condition = nullptr;
};

// Joins a column node with the node of the value given to it. The class serves both the
// assignments and the insert pairs; the list an object stands in tells which it is.
class CAnalysisAssignment final : public IHostAssignment {
public:
    CAnalysisAssignment() = default;
    CAnalysisAssignment(const CAnalysisAssignment&) = delete;
    CAnalysisAssignment& operator=(const CAnalysisAssignment&) = delete;
    ~CAnalysisAssignment() = default;

    IHostExpressionNode* GetColumn() override { return column; }
    // Answers the value's expression node, not a host value. For a literal, the host value comes
    // from that node's own GetValue.
    IHostExpressionNode* GetValue() override { return value; }
    stHostTextRange GetRange() override { return range; }

    CAnalysisNode* column = nullptr;
    CAnalysisNode* value = nullptr;
    stHostTextRange range = kNoTextRange;
};

// The clause lists, each walked by its own iterator position.
class CAnalysisClauses final : public IHostClauseStructure {
public:
    CAnalysisClauses() = default;
    CAnalysisClauses(const CAnalysisClauses&) = delete;
    CAnalysisClauses& operator=(const CAnalysisClauses&) = delete;
    ~CAnalysisClauses() = default;

    // A walk begins with a nonzero `restart` and goes on with 0 until null comes back. The
    // position is kept here and not by the caller, so two walks of the same list at once would
    // disturb each other.
    IHostSelectItem* NextSelectItem(int32_t restart) override { return Step(selectItems, selectPosition, restart); }
    IHostGroupItem* NextGroupItem(int32_t restart) override { return Step(groupItems, groupPosition, restart); }
    IHostOrderItem* NextOrderItem(int32_t restart) override { return Step(orderItems, orderPosition, restart); }
    IHostConditionItem* NextConditionItem(int32_t restart) override {
        return Step(conditionItems, conditionPosition, restart);
    }
    IHostAssignment* NextAssignment(int32_t restart) override { return Step(assignments, assignmentPosition, restart); }
    // Has a list and a position apart from NextAssignment, so the two walks do not affect each
    // other.
    IHostAssignment* NextInsertPair(int32_t restart) override { return Step(insertPairs, insertPosition, restart); }
    IHostTableItem* NextTable(int32_t restart) override;
    int32_t GetGroupItemCount() override { return int32_t(groupItems.size()); }

    // The lists hold pointers to objects in the analysis's stores. An object that was made but not
    // added here stays alive, yet no walk or lookup through the lists finds it.
    std::vector<CAnalysisSelectItem*> selectItems;
    std::vector<CAnalysisGroupItem*> groupItems;
    std::vector<CAnalysisOrderItem*> orderItems;
    std::vector<CAnalysisConditionItem*> conditionItems;
    std::vector<CAnalysisAssignment*> assignments;
    std::vector<CAnalysisAssignment*> insertPairs;
    // The order matters: a column sought without a table name comes from the first table here that
    // has it.
    std::vector<CAnalysisTable*> tables;

private:
    // Moves first and then answers. For two entries a restart gives position 0, the next calls 1
    // and 2, and at 2 the answer is null. The position stops at the size, so further calls keep
    // answering null until a restart.
    template <class T>
    static T* Step(const std::vector<T*>& list, size_t& position, int32_t restart) {
        if (restart) position = 0;
        else if (position < list.size()) ++position;
        return position < list.size() ? list[position] : nullptr;
    }

    // The start value lies past the end of any list, so a walk that was never begun with a restart
    // answers null instead of skipping the first entry.
    size_t selectPosition = SIZE_MAX, groupPosition = SIZE_MAX, orderPosition = SIZE_MAX;
    size_t conditionPosition = SIZE_MAX, assignmentPosition = SIZE_MAX, insertPosition = SIZE_MAX;
    size_t tablePosition = SIZE_MAX;
};

// A flat list of the names and parameters in the statement, read by index. It keeps no position,
// so several readers can go through it side by side.
class CAnalysisNameList final : public IHostNameList {
public:
    struct stEntry {
        int32_t kind = HOSTNAME_ENTRY_NAME;
        int64_t position = 0;
        int64_t length = 0;
        std::u16string table;
        std::u16string column;
        // Not owned. It stays null for entries without a value, and GetValue then answers null.
        CAnalysisNode* node = nullptr;  // a parameter's literal node (its value)
        int32_t flags = 0;
        std::u16string parameterName;
    };

    CAnalysisNameList() = default;
    CAnalysisNameList(const CAnalysisNameList&) = delete;
    CAnalysisNameList& operator=(const CAnalysisNameList&) = delete;
    ~CAnalysisNameList() = default;

    int32_t GetCount() override { return int32_t(entries.size()); }
    int32_t GetKind(int32_t index) override { return At(index) ? At(index)->kind : 0; }
    // A bad index answers -1 because 0 is a real position. The other number getters answer 0 and
    // the text getters an empty string.
    int64_t GetPosition(int32_t index) override { return At(index) ? At(index)->position : -1; }
    int64_t GetLength(int32_t index) override { return At(index) ? At(index)->length : 0; }
    const char16_t* GetTableName(int32_t index) override { return At(index) ? At(index)->table.c_str() : u""; }
    const char16_t* GetColumnName(int32_t index) override { return At(index) ? At(index)->column.c_str() : u""; }
    CHostValue* GetValue(int32_t index) override;
    int32_t GetFlags(int32_t index) override { return At(index) ? At(index)->flags : 0; }
    const char16_t* GetParameterName(int32_t index) override {
        return At(index) ? At(index)->parameterName.c_str() : u"";
    }

    // The text getters point into these entries, and adding one may move them all. The list must
    // be complete before pointers are handed out.
    std::vector<stEntry> entries;

private:
    // The one range check behind the indexed getters. Negative indexes are refused before the
    // conversion to size_t, which would turn them into huge numbers.
    stEntry* At(int32_t index) {
        return index >= 0 && size_t(index) < entries.size() ? &entries[size_t(index)] : nullptr;
    }
};

// The root of the analysis and owner of its objects. It has to be created with new, because the
// last Release deletes it; the private destructor rules out local variables and a delete from
// outside.
class CStatementAnalysis final : public IHostStatementAnalysis {
public:
    // A new analysis with one reference (the analyser's caller's).
    explicit CStatementAnalysis(std::shared_ptr<CHostSchema> schema);
    CStatementAnalysis(const CStatementAnalysis&) = delete;
    CStatementAnalysis& operator=(const CStatementAnalysis&) = delete;

    int32_t AddRef() override { return ++references; }
    // Answers the references left. At 0 the object and all it made are gone, so the caller must
    // not touch any of it again.
    int32_t Release() override;
    const char16_t* GetStatementText() override { return text.c_str(); }
    int64_t GetWhereStart() override { return whereStart; }
    int64_t GetWhereEnd() override { return whereEnd; }
    int64_t GetOrderByStart() override { return orderByStart; }
    int64_t Reserved6() override { return 0; }
    int64_t Reserved7() override { return 0; }
    int64_t Reserved8() override { return 0; }
    int64_t Reserved9() override { return 0; }
    int64_t Reserved10() override { return 0; }
    // Gives the address of a member and adds no reference, as GetNamesAndParameters does. The
    // caller must not release anything for it.
    IHostClauseStructure* GetClauseStructure() override { return &clauses; }
    int64_t GetHavingStart() override { return havingStart; }
    int64_t GetHavingEnd() override { return havingEnd; }
    IHostExpressionNode* GetWhereCondition() override;
    IHostNameList* GetNamesAndParameters() override { return &names; }
    IItemDescription* GetItemKeyInfo(IHostSelectItem* item) override;
    IHostSelectItem* FindItemByName(const char16_t* name) override;
    IHostTableObject* GetTableObject(IHostTableItem* table) override;
    int32_t GetStatementType() override { return statementType; }
    IHostExpressionNode* GetHavingCondition() override;
    // The names of the interface are neutral: the first clause end is that of ORDER BY, the second
    // that of GROUP BY.
    int64_t GetFirstClauseEnd() override { return orderByEnd; }
    int64_t GetSecondClauseEnd() override { return groupByEnd; }
    int64_t GetSelectListEnd() override { return selectListEnd; }
    int32_t EvaluateText(const char16_t* expression, char16_t* buffer, int32_t capacity) override;
    IItemDescription* FindColumn(const char16_t* table, const char16_t* column) override;
    const char16_t* GetTableNameFor(const char16_t* qualifier) override;

    // The table the statement knows by that alias or name (ASCII case
    // ignored), or null.
    CAnalysisTable* FindTable(std::u16string_view qualifier) const;
    // Takes the first item of that name in list order and answers null if there is none;
    // duplicates are not reported.
    CAnalysisSelectItem* FindSelectItemByName(std::u16string_view name) const;

    // Makers: the analysis owns what they answer.
    CAnalysisNode* NewNode(int32_t kind);
    CAnalysisTable* NewTable();
    CAnalysisSelectItem* NewSelectItem();
    CAnalysisOrderItem* NewOrderItem();
    CAnalysisGroupItem* NewGroupItem();
    CAnalysisConditionItem* NewConditionItem();
    CAnalysisAssignment* NewAssignment();

    // Analyses alive in the process, for leak checks.
    static int32_t LiveCount();

    // May be null, in which case EvaluateText answers 0. As it is declared before the stores it is
    // destroyed after them, so the schema outlives the objects that point into it.
    std::shared_ptr<CHostSchema> schema;
    // Starts at 1 for the creator, who must release it without a prior AddRef.
    int32_t references = 1;
    std::u16string text;
    int32_t statementType = HOSTSTATEMENT_OTHER;
    // A start of 0 with an end of -1 is an empty range, the state of a clause that was not set.
    // Since 0 is also a real position, the end must be looked at too.
    int64_t whereStart = 0;
    int64_t whereEnd = -1;
    int64_t orderByStart = 0;
    int64_t orderByEnd = -1;
    int64_t groupByEnd = -1;
    int64_t havingStart = 0;
    int64_t havingEnd = -1;
    int64_t selectListEnd = 0;
    // Not answered by any interface method, so it is read as a field.
    bool distinct = false;
    // This and `having` point into the node store and stay null without such a condition. The
    // getters add a reference; reading the field does not.
    CAnalysisNode* where = nullptr;
    CAnalysisNode* having = nullptr;
    CAnalysisClauses clauses;
    CAnalysisNameList names;

private:
    ~CStatementAnalysis();

    // These stores are the sole owners. Objects are added one by one but freed all together with
    // the analysis, so the plain pointers between them stay valid for its whole life and may even
    // form cycles.
    std::vector<std::unique_ptr<CAnalysisNode>> mNodes;
    std::vector<std::unique_ptr<CAnalysisTable>> mTables;
    std::vector<std::unique_ptr<CAnalysisSelectItem>> mSelectItems;
    std::vector<std::unique_ptr<CAnalysisOrderItem>> mOrderItems;
    std::vector<std::unique_ptr<CAnalysisGroupItem>> mGroupItems;
    std::vector<std::unique_ptr<CAnalysisConditionItem>> mConditionItems;
    std::vector<std::unique_ptr<CAnalysisAssignment>> mAssignments;
};

// The host SQL-layer column type code of an item type (the inverse of the
// driver's map from those codes to item types; 0 for item types it lacks).
int32_t ColumnTypeOfItemType(int32_t itemType);

}  // namespace standin
