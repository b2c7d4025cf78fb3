// Filling, walking and key classification of the parsed statement
// (sql/ParsedStatement.h). What the statement asks of the runtime model and
// the connection (its linked runtime file, ORDER BY items of runtime items,
// the row-limit test) is in sql/ParsedStatementLinks.cpp.
#include "sql/ParsedStatement.h"

#include <new>
#include <vector>

#include "core/HostLocale.h"
#include "host/ErrorContext.h"
#include "records/ItemDescription.h"

namespace {

// Holds the contents of one parsed SQL statement, copied from the host's analysis into own lists
// so that they can be walked, indexed and searched. Refill drives it all: it drops the old
// contents, copies tables before select items because key classification depends on the table
// count, then picks the column used for positioning. The lists keep references to tables, select
// items and order items, while the key and order pointers merely borrow from the select list.
// Walks share one stored position for each list, so two nested walks over the same list disturb
// each other. Free functions at the end evaluate expression text and test node kinds.
void ReleaseTableItem(void* element) { static_cast<IHostTableItem*>(element)->Release(); }
void ReleaseSelectItem(void* element) { static_cast<IHostSelectItem*>(element)->Release(); }
void ReleaseOrderItem(void* element) { static_cast<IHostOrderItem*>(element)->Release(); }

bool NamesEqual(const char16_t* a, const char16_t* b) { return CompareNamesNoCase(a, b) == 0; }

// Walks one of the lists: restart 1 goes back to the first element; after
// the last element the index stays past the end, so 0 keeps answering null.
template <class Array>
void* StepIterator(const Array& array, int32_t& index, int32_t restart) {
    if (restart) index = -1;
    // The index stops at the count. With two elements, calls after a restart move it from -1 to 0,
    // 1 and 2; the third call answers null and later ones leave it at 2. In an empty list it goes
    // to 0, which equals the count, so the first call already answers null.
    if (index < array.GetCount()) ++index;
    return index < array.GetCount() ? array.GetAt(index) : nullptr;
}

}  // namespace

// ---- CGroupItemSnapshot

CGroupItemSnapshot::CGroupItemSnapshot(IHostGroupItem& item)
    : m_text(item.GetText()),
      m_selectIndex(item.GetSelectIndex()),
      m_sourceText(item.GetSourceText()),
      m_columnName(item.GetColumnName()),
      m_range(item.GetRange()),
      m_tableName(item.GetTableName()),
      m_furtherText(item.GetFurtherText()),
      m_expression(item.GetExpression()) {}

void CGroupItemSnapshot::DeletingDestructor(uint32_t flags) {
    // Only the lowest bit is looked at: 1 or 3 deletes the object, 0 or 2 leaves it as it is.
    if (flags & 1) delete this;
}

void DropSnapshotReference(CGroupItemSnapshot* snapshot) {
    if (!snapshot) return;
    if (--snapshot->m_referenceCount <= 0) snapshot->DeletingDestructor(1);
}

CGroupItemSnapshotArray::~CGroupItemSnapshotArray() { RemoveAll(); }

// The array takes over the caller's reference without raising the count. This also holds when
// appending throws: the snapshot is dropped here, so a caller can pass a new object directly and
// has nothing to clean up.
int32_t CGroupItemSnapshotArray::Add(CGroupItemSnapshot* snapshot) {
    try {
        return Append(&snapshot);
    } catch (...) {
        DropSnapshotReference(snapshot);
        throw;
    }
}

void CGroupItemSnapshotArray::RemoveAll() {
    while (GetCount() > 0) {
        CGroupItemSnapshot* last = GetAt(GetCount() - 1);
        // The entry leaves the array before its reference is dropped, so the array never holds a
        // pointer to a deleted snapshot.
        CDynArray::RemoveAt(GetCount() - 1);
        DropSnapshotReference(last);
    }
    FreeStorage();
}

// ---- Life

CParsedStatement::CParsedStatement(CErrorContext* context, IHostStatementAnalysis* analysis,
                                   IHostParameterSet* parameters, bool withoutLists)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)),
      m_tables(ReleaseTableItem, 10),
      m_selectItems(ReleaseSelectItem, 10),
      m_groupItems(10),
      m_orderItems(ReleaseOrderItem, 10),
      m_assignments(10),
      m_insertPairs(10) {
    try {
        Refill(analysis, parameters, withoutLists);
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the partly filled
        // lists are emptied here before the exception goes on.
        Refill(nullptr, nullptr, false);
        throw;
    }
}

CParsedStatement::~CParsedStatement() {
    Refill(nullptr, nullptr, false);
    m_linkedObject.Reset();
    m_errorContext.Reset();
}

void CParsedStatement::ReleaseLists() {
    // These five point into m_selectItems without a reference of their own, so they are cleared
    // before the list lets its items go.
    m_positioningColumn = nullptr;
    m_uniqueKeyItem = nullptr;
    m_firstUniqueItem = nullptr;
    m_firstKeyedItem = nullptr;
    m_firstOrderColumn = nullptr;
    m_tables.RemoveAll();
    m_selectItems.RemoveAll();
    m_groupItems.RemoveAll();
    m_orderItems.RemoveAll();
    m_assignments.RemoveAll();
    m_insertPairs.RemoveAll();
    // -1 stands before the first element, so a walk that begins with restart 0 also starts at the
    // first one.
    m_tableIndex = m_selectIndex = m_groupIndex = m_orderIndex = -1;
    m_assignmentIndex = m_insertPairIndex = -1;
}

// Replaces the whole contents. A null analysis just empties the object, which is how the
// constructor's error path and the destructor use it. withoutLists leaves out GROUP BY, ORDER BY
// and HAVING but still copies tables, select items, assignments and insert pairs.
void CParsedStatement::Refill(IHostStatementAnalysis* analysis, IHostParameterSet* parameters, bool withoutLists) {
    // The new references come first: refilling with the analysis or set
    // already held must not let it go in between.
    auto newAnalysis = CHostRef<IHostStatementAnalysis>::Retain(analysis);
    m_parameterSet = CHostRef<IHostParameterSet>::Retain(parameters);

    // The old analysis is still held at this point, so the items are released before the analysis
    // they came from.
    ReleaseLists();
    m_whereCondition.Reset();
    m_havingCondition.Reset();
    m_analysis.Reset();
    m_statementType = 0;
    m_notUpdatable = 0;
    m_hasAggregate = 0;
    // The cached row-limit answer belongs to the text it was computed for.
    m_rowLimitAnswer = -1;

    // Must be set before the select items are copied: ItemKeyInfo asks m_analysis and answers null
    // without it, which would leave every key pointer empty.
    m_analysis = std::move(newAnalysis);
    if (!analysis) return;

    // Without a clause structure the lists stay empty, but the statement type and the conditions
    // are still read below.
    if (IHostClauseStructure* clauses = analysis->GetClauseStructure()) {
        for (IHostTableItem* table = clauses->NextTable(1); table; table = clauses->NextTable(0)) {
            // This reference is the one ReleaseTableItem gives back when the list is emptied;
            // select and order items follow the same pattern.
            table->AddRef();
            m_tables.Add(table);
        }
        CopySelectItems(*clauses);
        if (!withoutLists) {
            if (clauses->GetGroupItemCount() > 0) {
                for (IHostGroupItem* group = clauses->NextGroupItem(1); group; group = clauses->NextGroupItem(0))
                    m_groupItems.Add(new CGroupItemSnapshot(*group));
            }
            for (IHostOrderItem* order = clauses->NextOrderItem(1); order; order = clauses->NextOrderItem(0)) {
                order->AddRef();
                m_orderItems.Add(order);
            }
            if (IHostOrderItem* first = OrderItemAt(0)) {
                // The select items must already be in place here. An index outside the list, such
                // as -1, gives null, and the positioning column is then chosen by key below.
                m_firstOrderColumn = SelectItemAt(first->GetSelectIndex());
                m_positioningColumn = m_firstOrderColumn;
            }
        }
        if (!m_positioningColumn && m_selectItems.GetCount() > 0) {
            // Strongest key first: an identifying key, then a unique one, then any key, and the
            // first select item if none was found. In a statement over several tables the three
            // key pointers stay null, so without a usable ORDER BY column the first item is taken.
            m_positioningColumn = m_uniqueKeyItem    ? m_uniqueKeyItem
                                  : m_firstUniqueItem ? m_firstUniqueItem
                                  : m_firstKeyedItem  ? m_firstKeyedItem
                                                      : SelectItemAt(0);
        }
        int32_t type = analysis->GetStatementType();
        if (type == HOSTSTATEMENT_UPDATE) {
            // Assignments and insert pairs are stored without AddRef, and at most one of the two
            // lists is filled, depending on the statement type.
            for (IHostAssignment* set = clauses->NextAssignment(1); set; set = clauses->NextAssignment(0))
                m_assignments.Add(set);
        } else if (type == HOSTSTATEMENT_INSERT) {
            for (IHostAssignment* pair = clauses->NextInsertPair(1); pair; pair = clauses->NextInsertPair(0))
                m_insertPairs.Add(pair);
        }
    }
    m_statementType = analysis->GetStatementType();
    // Each comes with its reference.
    m_whereCondition = CHostRef<IHostExpressionNode>::Adopt(analysis->GetWhereCondition());
    if (!withoutLists) m_havingCondition = CHostRef<IHostExpressionNode>::Adopt(analysis->GetHavingCondition());
}

void CParsedStatement::CopySelectItems(IHostClauseStructure& clauses) {
    const bool oneTable = m_tables.GetCount() == 1;
    for (IHostSelectItem* item = clauses.NextSelectItem(1); item; item = clauses.NextSelectItem(0)) {
        item->AddRef();
        m_selectItems.Add(item);
        const bool calculated = item->GetCalculatedMark() != 0;
        // Only the top node of the expression is tested here, whereas ExpressionHasAggregate goes
        // through the whole tree.
        if (calculated && !m_hasAggregate) {
            IHostExpressionNode* expression = item->GetExpression();
            if (expression && IsAggregateKind(expression->GetKind())) m_hasAggregate = 1;
        }
        // A single item that cannot be updated marks the whole statement.
        if (!item->IsUpdatable()) m_notUpdatable = 1;
        // Keys identify rows only in a statement over one table.
        if (oneTable && !calculated && !m_uniqueKeyItem) ClassifyByKey(*item);
    }
}

// Keeps three candidates of falling strength. A stronger key also fills the weaker places, so a
// set unique item implies a set keyed item. Take a plain key A, a unique key B and an identifying
// key C in that order: A becomes the keyed item, B then takes the unique and keyed places, and C
// takes all three. After that the caller stops classifying.
void CParsedStatement::ClassifyByKey(IHostSelectItem& item) {
    IItemDescription* key = ItemKeyInfo(&item);
    // One column of a composite key does not identify a row by itself, so it is no candidate.
    if (!key || key->IsCompositeKey()) return;
    if (CItemDescription::IsIdentifyingKey(key)) {
        m_uniqueKeyItem = m_firstUniqueItem = m_firstKeyedItem = &item;
    } else if (!m_firstUniqueItem && key->IsUniqueKey()) {
        m_firstUniqueItem = m_firstKeyedItem = &item;
    } else if (!m_firstKeyedItem && key->IsKey()) {
        m_firstKeyedItem = &item;
    }
}

// ---- Walking

IHostTableItem* CParsedStatement::NextTable(int32_t restart) {
    return static_cast<IHostTableItem*>(StepIterator(m_tables, m_tableIndex, restart));
}

IHostSelectItem* CParsedStatement::NextSelectItem(int32_t restart) {
    return static_cast<IHostSelectItem*>(StepIterator(m_selectItems, m_selectIndex, restart));
}

CGroupItemSnapshot* CParsedStatement::NextGroupItem(int32_t restart) {
    return static_cast<CGroupItemSnapshot*>(StepIterator(m_groupItems, m_groupIndex, restart));
}

IHostOrderItem* CParsedStatement::NextOrderItem(int32_t restart) {
    return static_cast<IHostOrderItem*>(StepIterator(m_orderItems, m_orderIndex, restart));
}

IHostAssignment* CParsedStatement::NextAssignment(int32_t restart) {
    return static_cast<IHostAssignment*>(StepIterator(m_assignments, m_assignmentIndex, restart));
}

IHostAssignment* CParsedStatement::NextInsertPair(int32_t restart) {
    return static_cast<IHostAssignment*>(StepIterator(m_insertPairs, m_insertPairIndex, restart));
}

IHostTableItem* CParsedStatement::TableAt(int32_t index) const {
    // An index out of range gives null instead of reaching the array; the other three accessors do
    // the same, and Refill relies on it for an empty ORDER BY list.
    return index >= 0 && index < m_tables.GetCount() ? m_tables.GetAs<IHostTableItem>(index) : nullptr;
}

IHostSelectItem* CParsedStatement::SelectItemAt(int32_t index) const {
    return index >= 0 && index < m_selectItems.GetCount() ? m_selectItems.GetAs<IHostSelectItem>(index) : nullptr;
}

IHostOrderItem* CParsedStatement::OrderItemAt(int32_t index) const {
    return index >= 0 && index < m_orderItems.GetCount() ? m_orderItems.GetAs<IHostOrderItem>(index) : nullptr;
}

CGroupItemSnapshot* CParsedStatement::GroupItemAt(int32_t index) const {
    return index >= 0 && index < m_groupItems.GetCount() ? m_groupItems.GetAt(index) : nullptr;
}

// ---- Lookups

IHostSelectItem* CParsedStatement::FindSelectItem(const char16_t* name) const {
    if (!name) return nullptr;
    for (int32_t i = 0; i < m_selectItems.GetCount(); ++i) {
        IHostSelectItem* item = m_selectItems.GetAs<IHostSelectItem>(i);
        // Case is ignored, and with duplicate names the first item in select order wins.
        if (NamesEqual(item->GetName(), name)) return item;
    }
    return nullptr;
}

// Looks for a table by alias first and for an item only if no alias matches. The result is 1 only
// when the name is an alias that differs from the table's own name: for table "orders" with alias
// "o", the name "o" gives 1 and both outputs stay null. A result of 0 does not mean that something
// was found; the outputs tell that.
int32_t CParsedStatement::FindItem(const char16_t* name, IHostTableObject** table, IHostSelectItem** item) {
    if (table) *table = nullptr;
    if (item) *item = nullptr;
    if (!name) return 0;
    for (int32_t i = 0; i < m_tables.GetCount(); ++i) {
        IHostTableItem* candidate = m_tables.GetAs<IHostTableItem>(i);
        if (!NamesEqual(candidate->GetAlias(), name)) continue;
        if (!NamesEqual(candidate->GetAlias(), candidate->GetName())) return 1;
        if (table && m_analysis) {
            // A failing host call counts as "not found", but running out of memory is passed on to
            // the caller. HostItemByName, ItemKeyInfo and EvaluateExpressionText treat exceptions
            // the same way.
            try {
                *table = m_analysis->GetTableObject(candidate);
            } catch (const std::bad_alloc&) {
                throw;
            } catch (...) {
                *table = nullptr;
            }
        }
        return 0;
    }
    // This asks the analysis and not the copied list, so the answer need not be the one
    // FindSelectItem gives.
    if (item) *item = HostItemByName(name);
    return 0;
}

IHostSelectItem* CParsedStatement::HostItemByName(const char16_t* name) const {
    if (!m_analysis || !name) return nullptr;
    try {
        return m_analysis->FindItemByName(name);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

const char16_t* CParsedStatement::FirstOrderColumnName() const {
    return m_firstOrderColumn ? m_firstOrderColumn->GetName() : nullptr;
}

// ---- Keys

IItemDescription* CParsedStatement::ItemKeyInfo(IHostSelectItem* item) const {
    // A calculated item gets no key information, and the host is not asked about it.
    if (!m_analysis || !item || item->GetCalculatedMark() != 0) return nullptr;
    try {
        return m_analysis->GetItemKeyInfo(item);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return nullptr;
    }
}

bool CParsedStatement::IsUniqueKeyItem(IHostSelectItem* item) const {
    // m_uniqueKeyItem is set only for a statement over one table, so with joins the answer is
    // false for each item. Once it is set, further items are checked by their own key, so a second
    // identifying column also gives true.
    if (!m_uniqueKeyItem || !item) return false;
    if (item == m_uniqueKeyItem) return true;
    if (item->GetCalculatedMark() != 0) return false;
    IItemDescription* key = ItemKeyInfo(item);
    return key && !key->IsCompositeKey() && CItemDescription::IsIdentifyingKey(key);
}

bool CParsedStatement::IsUniqueItem(IHostSelectItem* item) const {
    // An identifying key fills m_firstUniqueItem too, so this test also works when no merely
    // unique column was met.
    if (!m_firstUniqueItem || !item) return false;
    if (item == m_firstUniqueItem) return true;
    if (item->GetCalculatedMark() != 0) return false;
    IItemDescription* key = ItemKeyInfo(item);
    return key && !key->IsCompositeKey() && key->IsUniqueKey() != 0;
}

// ---- The statement

const char16_t* CParsedStatement::GetText() const {
    const char16_t* text = m_analysis ? m_analysis->GetStatementText() : nullptr;
    // Callers never get null: a missing analysis or text becomes the empty text.
    return text ? text : gEmptyWideText;
}

IHostClauseStructure* CParsedStatement::GetClauseStructure() const {
    return m_analysis ? m_analysis->GetClauseStructure() : nullptr;
}

const char16_t* CParsedStatement::EvaluateText(const char16_t* text) const {
    return EvaluateExpressionText(m_analysis.Get(), text);
}

IHostParameterSet* CParsedStatement::GetParameterSet() {
    // The caller receives a reference of its own and must release it; without a set the result is
    // null.
    if (m_parameterSet) m_parameterSet->AddRef();
    return m_parameterSet.Get();
}

int32_t CParsedStatement::ParameterSetState() const { return m_parameterSet ? m_parameterSet->GetState() : 0; }

// ---- Free functions

const char16_t* EvaluateExpressionText(IHostStatementAnalysis* analysis, const char16_t* text) {
    // One buffer for the process: the host writes into it under gDriverLock.
    static char16_t buffer[kEvaluationBufferSize];
    // The result points into the shared buffer, so it is valid only until the next evaluation; a
    // caller that needs it longer must copy it. Null or empty text gives null.
    if (!analysis || !text || !*text) return nullptr;
    int32_t length = 0;
    try {
        buffer[0] = 0;
        length = analysis->EvaluateText(text, buffer, kEvaluationBufferSize);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (...) {
        return nullptr;
    }
    // The length must leave room for the terminator written below, so the largest accepted value
    // is kEvaluationBufferSize - 1. An empty result is reported as null, just like a failure.
    if (length <= 0 || length >= kEvaluationBufferSize || buffer[0] == 0) return nullptr;
    buffer[length] = 0;
    return buffer;
}

bool ExpressionHasAggregate(IHostExpressionNode* root) {
    // An explicit stack: host conditions can nest deeply (long OR chains).
    std::vector<IHostExpressionNode*> pending;
    if (root) pending.push_back(root);
    while (!pending.empty()) {
        IHostExpressionNode* node = pending.back();
        pending.pop_back();
        const int32_t kind = node->GetKind();
        // An aggregate can show up as a node kind or as a function number, so both are tested. The
        // first hit ends the walk, and a null root gives false.
        if (IsAggregateKind(kind) || IsAggregateFunction(node->GetFunctionNumber())) return true;
        // These kinds are treated as leaves and are not asked for children.
        if (kind == HOSTNODE_LITERAL || kind == HOSTNODE_PARAMETER || kind == HOSTNODE_NAME) continue;
        int32_t position = 0;
        while (IHostExpressionNode* child = node->NextChild(&position)) pending.push_back(child);
    }
    return false;
}

bool IsValueNodeKind(int32_t kind) {
    // Both ends of each range count. The kinds between them are refused: 31 passes, 32 and 33 do
    // not, 34 passes again.
    return (kind >= 6 && kind <= 8) || (kind >= 27 && kind <= 31) || (kind >= 34 && kind <= 46) ||
           (kind >= 50 && kind <= 57) || (kind >= 59 && kind <= 66) || (kind >= 68 && kind <= 72) ||
           (kind >= 74 && kind <= 95) || (kind >= 97 && kind <= 103);
}

// A range test, so it holds only while the aggregate kinds are numbered without foreign kinds
// between HOSTNODE_COUNT and HOSTNODE_MAX.
bool IsAggregateKind(int32_t kind) { return kind >= HOSTNODE_COUNT && kind <= HOSTNODE_MAX; }

bool IsAggregateFunction(int32_t function) {
    // Function numbers are compared one by one, so nothing is assumed about their order.
    return function == HOSTFUNC_COUNT || function == HOSTFUNC_SUM || function == HOSTFUNC_AVG ||
           function == HOSTFUNC_MIN || function == HOSTFUNC_MAX;
}
