// CParsedStatement, the driver's hold on the host's analysis of a query or
// of a host condition text (host/interfaces/HostStatementAnalysis.h). It
// keeps one reference to the analysis, copies its lists once into arrays
// that the rewriter (sql/SqlRewriter.h) and the table cursors walk again and
// again, classifies the select items by the keys of their columns and picks
// the positioning column, the select item along which a query is read.
// CGroupItemSnapshot is the copy of one GROUP BY item; CGroupItemSnapshotArray
// holds them.
//
// Invariants: every list is empty when no analysis is held; the tables,
// select items and ORDER BY items each hold one host reference (given back
// through the item's Release when the list is emptied); the assignments and
// INSERT pairs are borrowed from the analysis, whose reference outlives them;
// the classified items (positioning column, unique key item, first unique
// item, first keyed item, first ORDER BY column) are elements of the select
// list or null. The iterator positions are shared by every user, so two walks
// of one list must not be interleaved. Nothing here locks: parsed statements
// are used under gDriverLock, on which the evaluation buffer relies too.
#pragma once

#include <cstdint>

#include "core/DynArray.h"
#include "core/HostInterfaceArray.h"
#include "core/PtrArray.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/HostRef.h"
#include "host/interfaces/HostStatementAnalysis.h"

class CErrorContext;
class CRuntimeFile;
class CRuntimeItem;
class CSqlConnection;
class IItemDescription;

// The copy of one host GROUP BY item: the answers of its first seven
// operations, kept so that the item can be read after the host's list moved
// on. Counted by hand (AddReference, DropSnapshotReference).
class CGroupItemSnapshot final {
public:
    // Copies the item's answers; allocation failure throws std::bad_alloc.
    explicit CGroupItemSnapshot(IHostGroupItem& item);
    CGroupItemSnapshot(const CGroupItemSnapshot&) = delete;
    CGroupItemSnapshot& operator=(const CGroupItemSnapshot&) = delete;

    // Operations, in slot order: the seven getters in the host item's order,
    // then the deleting destructor.
    virtual const char16_t* GetText() { return m_text.GetText(); }
    virtual int32_t GetSelectIndex() { return m_selectIndex; }
    virtual const char16_t* GetSourceText() { return m_sourceText.GetText(); }
    virtual const char16_t* GetColumnName() { return m_columnName.GetText(); }
    virtual stHostTextRange GetRange() { return m_range; }
    virtual const char16_t* GetTableName() { return m_tableName.GetText(); }
    virtual const char16_t* GetFurtherText() { return m_furtherText.GetText(); }
    // Deletes the snapshot when bit 0 is set.
    virtual void DeletingDestructor(uint32_t flags);

    // The column name, or the further text when that is empty.
    const char16_t* GetEffectiveColumnName() { return m_columnName.IsEmpty() ? GetFurtherText() : GetColumnName(); }
    // The item's expression (borrowed from the analysis, which the parsed
    // statement holding the snapshot keeps alive), or null.
    IHostExpressionNode* GetExpression() const { return m_expression; }
    void AddReference() { ++m_referenceCount; }
    int32_t GetReferenceCount() const { return m_referenceCount; }

private:
    // Private: the snapshot deletes itself when its count reaches 0.
    ~CGroupItemSnapshot() = default;
    friend void DropSnapshotReference(CGroupItemSnapshot* snapshot);

    int32_t m_referenceCount = 1;  // the maker's
    CTString m_text;
    int32_t m_selectIndex = -1;
    CTString m_sourceText;
    CTString m_columnName;
    stHostTextRange m_range{-1, -1};
    CTString m_tableName;
    CTString m_furtherText;
    IHostExpressionNode* m_expression = nullptr;
};

// Lowers the snapshot's count and deletes it at zero; null does nothing.
void DropSnapshotReference(CGroupItemSnapshot* snapshot);

// The GROUP BY snapshots of a statement, one reference held on each.
class CGroupItemSnapshotArray : public CDynArray {
public:
    explicit CGroupItemSnapshotArray(int32_t growBy = 10) : CDynArray(int32_t(sizeof(void*)), growBy) {}
    ~CGroupItemSnapshotArray() override;

    // Adopts the caller's reference; when adding fails for lack of memory
    // the reference is dropped before std::bad_alloc reaches the caller.
    int32_t Add(CGroupItemSnapshot* snapshot);
    CGroupItemSnapshot* GetAt(int32_t index) const { return static_cast<CGroupItemSnapshot* const*>(GetData())[index]; }
    // Drops every element's reference, last first, and frees the storage.
    void RemoveAll();
};

class CParsedStatement : public CSharedObject {
public:
    // Holds the error context (one reference) and fills the statement from
    // the analysis and the parameter set (Refill). Without lists, the GROUP
    // BY and ORDER BY items and the HAVING condition are not taken (host
    // conditions of filters need none of them).
    CParsedStatement(CErrorContext* context, IHostStatementAnalysis* analysis,
                     IHostParameterSet* parameters = nullptr, bool withoutLists = false);
    ~CParsedStatement() override;
    CParsedStatement(const CParsedStatement&) = delete;
    CParsedStatement& operator=(const CParsedStatement&) = delete;

    // Lets every list, the analysis (with its conditions) and the parameter
    // set go, then copies the new analysis (null: stays empty) and keeps the
    // new parameter set (null: none), each with one reference.
    void Refill(IHostStatementAnalysis* analysis, IHostParameterSet* parameters, bool withoutLists);

    // ---- Iterators: restart 1 starts again, 0 continues; null at the end
    // (and again on every call with 0 until restarted).
    IHostTableItem* NextTable(int32_t restart);
    IHostSelectItem* NextSelectItem(int32_t restart);
    CGroupItemSnapshot* NextGroupItem(int32_t restart);
    IHostOrderItem* NextOrderItem(int32_t restart);
    // The UPDATE SET items (statement type 3) and INSERT pairs (type 4).
    IHostAssignment* NextAssignment(int32_t restart);
    IHostAssignment* NextInsertPair(int32_t restart);

    int32_t GetTableCount() const { return m_tables.GetCount(); }
    int32_t GetSelectItemCount() const { return m_selectItems.GetCount(); }
    int32_t GetGroupItemCount() const { return m_groupItems.GetCount(); }
    int32_t GetOrderItemCount() const { return m_orderItems.GetCount(); }
    IHostTableItem* TableAt(int32_t index) const;
    // Null outside the list.
    IHostSelectItem* SelectItemAt(int32_t index) const;
    IHostOrderItem* OrderItemAt(int32_t index) const;
    CGroupItemSnapshot* GroupItemAt(int32_t index) const;

    // ---- Lookups. Names are compared without regard to case.
    // The select item whose name is `name`, else null.
    IHostSelectItem* FindSelectItem(const char16_t* name) const;
    // Looks the name up among the tables' aliases. A table whose alias
    // differs from its name: answers 1 (the name is an alias). A table known
    // by its own name: answers 0 and puts the analysis's table object into
    // *table, with a reference the caller gives back through its Release.
    // No such table: answers 0 and puts HostItemByName (borrowed) into *item.
    // Either out pointer is set to null first.
    int32_t FindItem(const char16_t* name, IHostTableObject** table, IHostSelectItem** item);
    // The analysis's select item of that name (borrowed), null when none or
    // when the host raises.
    IHostSelectItem* HostItemByName(const char16_t* name) const;
    // The ORDER BY item whose select item has the runtime item's name, or
    // whose select item reads the same column (same SQL name) of the same
    // table as the statement names it (its alias, else the table's evaluated
    // name, against the table the runtime item is read from); null otherwise.
    IHostOrderItem* FindOrderItemFor(CRuntimeItem* item);
    // Whether the runtime item's select item is an aggregate: false without
    // such a select item; for a plain column the runtime item's own answer
    // (whether its description is calculated); for a calculated item,
    // whether its expression holds an aggregate.
    bool ItemIsAggregate(CRuntimeItem* item) const;
    // The name of the first ORDER BY column, or null.
    const char16_t* FirstOrderColumnName() const;

    // ---- Keys of the select items.
    // The analysis's key information of a select item that is not
    // calculated (borrowed); null for a calculated item, without an analysis
    // or when the host raises.
    IItemDescription* ItemKeyInfo(IHostSelectItem* item) const;
    // Whether the select item's column identifies rows (a primary key, or a
    // unique key that cannot be NULL): false when the statement knows no such
    // item at all; true for the unique key item itself; false for a
    // calculated item; otherwise its key information decides.
    bool IsUniqueKeyItem(IHostSelectItem* item) const;
    // The same with the first unique item and the unique-key answer.
    bool IsUniqueItem(IHostSelectItem* item) const;

    // ---- The statement.
    // The statement text (a condition text for a host condition); "" without
    // an analysis.
    const char16_t* GetText() const;
    int32_t GetStatementType() const { return m_statementType; }
    IHostStatementAnalysis* GetAnalysis() const { return m_analysis.Get(); }
    IHostClauseStructure* GetClauseStructure() const;
    IHostExpressionNode* GetWhereCondition() const { return m_whereCondition.Get(); }
    IHostExpressionNode* GetHavingCondition() const { return m_havingCondition.Get(); }
    // Whether the text limits its rows (a LIMIT outside comments, texts and
    // sub-queries, or TOP); computed once per filling and kept.
    bool HasRowLimit(CSqlConnection* connection);
    // The evaluated form of an expression text (in the process-wide
    // evaluation buffer, valid until the next evaluation), or null.
    const char16_t* EvaluateText(const char16_t* text) const;

    // ---- Parameters.
    // The parameter set with a reference added (its AddRef), or null.
    IHostParameterSet* GetParameterSet();
    // The set itself, no reference added.
    IHostParameterSet* PeekParameterSet() const { return m_parameterSet.Get(); }
    // The set's state number, 0 without a set.
    int32_t ParameterSetState() const;

    // ---- The object the statement belongs to (the runtime file of the
    // query or of the filter's file), counted.
    void SetLinkedObject(CRuntimeFile* object);
    CRuntimeFile* GetLinkedObject() const;
    // The linked object's own parsed statement, or null.
    CParsedStatement* GetLinkedStatement() const;

    // ---- The classification.
    IHostSelectItem* GetPositioningColumn() const { return m_positioningColumn; }
    IHostSelectItem* GetUniqueKeyItem() const { return m_uniqueKeyItem; }
    IHostSelectItem* GetFirstUniqueItem() const { return m_firstUniqueItem; }
    IHostSelectItem* GetFirstKeyedItem() const { return m_firstKeyedItem; }
    IHostSelectItem* GetFirstOrderColumn() const { return m_firstOrderColumn; }
    bool IsNotUpdatable() const { return m_notUpdatable != 0; }
    bool HasAggregate() const { return m_hasAggregate != 0; }

    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }

private:
    void ReleaseLists();
    void CopySelectItems(IHostClauseStructure& clauses);
    void ClassifyByKey(IHostSelectItem& item);

    CHostRef<CErrorContext> m_errorContext;
    CHostRef<IHostStatementAnalysis> m_analysis;
    int32_t m_statementType = 0;
    CHostRef<IHostParameterSet> m_parameterSet;
    IHostSelectItem* m_positioningColumn = nullptr;
    IHostSelectItem* m_uniqueKeyItem = nullptr;
    IHostSelectItem* m_firstUniqueItem = nullptr;
    IHostSelectItem* m_firstKeyedItem = nullptr;
    IHostSelectItem* m_firstOrderColumn = nullptr;
    CHostInterfaceArray m_tables;                   // IHostTableItem*
    int32_t m_tableIndex = -1;
    CHostInterfaceArray m_selectItems;              // IHostSelectItem*
    int32_t m_selectIndex = -1;
    int32_t m_notUpdatable = 0;
    int32_t m_hasAggregate = 0;
    CGroupItemSnapshotArray m_groupItems;
    int32_t m_groupIndex = -1;
    CHostInterfaceArray m_orderItems;               // IHostOrderItem*
    int32_t m_orderIndex = -1;
    CPtrArray m_assignments;                        // IHostAssignment*, borrowed
    int32_t m_assignmentIndex = -1;
    CPtrArray m_insertPairs;                        // IHostAssignment*, borrowed
    int32_t m_insertPairIndex = -1;
    CHostRef<IHostExpressionNode> m_whereCondition;
    CHostRef<IHostExpressionNode> m_havingCondition;
    CSharedRef<CSharedObject> m_linkedObject;  // a CRuntimeFile
    int32_t m_rowLimitAnswer = -1;
};

// The size, in UTF-16 units with the NUL, of the process-wide buffer into
// which the host writes evaluated texts.
inline constexpr int32_t kEvaluationBufferSize = 4096;

// The evaluated form of a text by the analysis, in the process-wide buffer
// (valid until the next evaluation; used under gDriverLock); null for a null
// or empty text, when the host raises, writes nothing or needs more room.
const char16_t* EvaluateExpressionText(IHostStatementAnalysis* analysis, const char16_t* text);

// Whether an expression holds an aggregate: a node of an aggregate kind, or
// a call of an aggregate function; literals and parameters are leaves, every
// other node is searched through its children.
bool ExpressionHasAggregate(IHostExpressionNode* node);

// The node kinds after which the rewriter asks the dialect for a function's
// argument text: 6 to 8, 27 to 31, 34 to 46, 50 to 57, 59 to 66, 68 to 72,
// 74 to 95 and 97 to 103.
bool IsValueNodeKind(int32_t kind);
// The aggregate kinds, 27 to 31.
bool IsAggregateKind(int32_t kind);
// The aggregate function numbers: 15, 16, 29, 30 and 40.
bool IsAggregateFunction(int32_t function);
