// The stand-in host's statement-analysis objects (standin/StatementAnalysis.h):
// shared counting, the answers computed on demand (literal values, lookups
// by name, key information) and the makers the analyser calls.
#include "standin/StatementAnalysis.h"

#include <cstdlib>
#include <string>

#include "standin/SqlTokenizer.h"

namespace standin {

namespace {

// Implements the analysis objects that the driver reads through the host interfaces.
// CStatementAnalysis makes the nodes, tables and items, keeps them in its stores and hands out
// plain pointers; their AddRef and Release calls all end at its one count, and the last Release
// deletes everything together. Literal values are made on first request and kept in their node,
// while lookups by name walk the clause lists and then ask the schema. Neither the reference count
// nor this count of live analyses is atomic, so calls that touch them must not run at the same
// time.
int32_t gLiveAnalyses = 0;

// Answers a plain pointer that stays valid while the store grows: the vector moves its
// unique_ptrs, not the objects behind them.
template <class T>
T* Keep(std::vector<std::unique_ptr<T>>& store, std::unique_ptr<T> object) {
    store.push_back(std::move(object));
    return store.back().get();
}

// Parses a decimal integer literal (an optional minus, then digits).
bool ParseInteger(const std::u16string& text, int64_t& out) {
    if (text.empty()) return false;
    size_t i = text[0] == u'-' ? 1 : 0;
    // A lone minus is no number. `out` stays untouched on every refusal.
    if (i == text.size()) return false;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < u'0' || text[i] > u'9') return false;
        const uint64_t digit = uint64_t(text[i] - u'0');
        // Tests for overflow before multiplying. With 1844674407370955161 read so far, a further 5
        // just fits into 64 bits and a 6 is refused.
        if (magnitude > (UINT64_MAX - digit) / 10) return false;
        magnitude = magnitude * 10 + digit;
    }
    if (text[0] == u'-') {
        if (magnitude > uint64_t(INT64_MAX) + 1) return false;
        // The magnitude of INT64_MIN is one more than INT64_MAX, so it cannot be converted first
        // and negated afterwards.
        out = magnitude == uint64_t(INT64_MAX) + 1 ? INT64_MIN : -int64_t(magnitude);
    } else {
        if (magnitude > uint64_t(INT64_MAX)) return false;
        out = int64_t(magnitude);
    }
    return true;
}

}  // namespace

// ---- Nodes

int32_t CAnalysisNode::AddRef() { return owner.AddRef(); }
// May delete the whole analysis, this node included; after the last Release no pointer got from
// the analysis may be used.
int32_t CAnalysisNode::Release() { return owner.Release(); }

// The caller holds the position and starts it at 0. With two children it goes to 1 and then 2,
// after which the answer is null and the position stays. No reference is added to the child.
IHostExpressionNode* CAnalysisNode::NextChild(int32_t* position) {
    if (!position || *position < 0 || size_t(*position) >= children.size()) return nullptr;
    return children[size_t((*position)++)];
}

const char16_t* CAnalysisNode::GetResolvedTable() {
    return kind == HOSTNODE_NAME && table ? table->GetAlias() : u"";
}

IHostExpressionNode* CAnalysisNode::GetChild(int32_t index) {
    return index >= 0 && size_t(index) < children.size() ? children[size_t(index)] : nullptr;
}

CHostValue* CAnalysisNode::GetValue() {
    // Made once and then kept, so later changes to the literal fields have no effect. The node
    // owns the value; the caller must not delete it.
    if (value) return value.get();
    // Nodes without a literal have no value and answer null. A parameter node goes on even without
    // one and gets a NULL value below.
    if (literal == ELiteralForm::None && kind != HOSTNODE_PARAMETER) return nullptr;
    auto made = std::make_unique<CHostValue>();
    switch (literal) {
    case ELiteralForm::Integer: {
        int64_t number = 0;
        // An integer beyond 64 bits is tried as a numeric first and becomes a double only if that
        // conversion answers 100 or more.
        if (!ParseInteger(literalText, number)) {
            made->SetWideText(literalText.c_str());
            if (made->ConvertTo(HOSTTYPE_NUMERIC) >= 100) made->SetDouble(std::strtod(std::string(literalText.begin(), literalText.end()).c_str(), nullptr));
        } else if (number >= INT32_MIN && number <= INT32_MAX) {
            // The smallest fitting type is chosen: 2147483647 becomes a 32-bit value, 2147483648 a
            // 64-bit one.
            made->SetInt32(int32_t(number));
        } else {
            made->SetInt64(number);
        }
        break;
    }
    case ELiteralForm::Decimal:
        made->SetWideText(literalText.c_str());
        if (made->ConvertTo(HOSTTYPE_NUMERIC) >= 100)
            made->SetDouble(std::strtod(std::string(literalText.begin(), literalText.end()).c_str(), nullptr));
        break;
    case ELiteralForm::Text:
        made->SetWideText(literalText.c_str(), int64_t(literalText.size()));
        break;
    default:  // NULL, and a parameter the host had no value for
        made->SetNullFlag();
        break;
    }
    // Stored only when complete, so an exception on the way leaves the node without a value and
    // the next call tries again.
    value = std::move(made);
    return value.get();
}

// ---- Tables and their objects

int32_t CAnalysisTable::AddRef() { return owner.AddRef(); }
int32_t CAnalysisTable::Release() { return owner.Release(); }
int32_t CAnalysisTableObject::AddRef() { return table.owner.AddRef(); }
// The table object has no count of its own; the call passes through its table to the analysis.
int32_t CAnalysisTableObject::Release() { return table.owner.Release(); }
const char16_t* CAnalysisTableObject::GetName() { return table.OwnName(); }

IItemDescription* CAnalysisTableObject::FindColumn(const char16_t* columnName) {
    return columnName ? table.FindSchemaColumn(columnName) : nullptr;
}

// Turns a column name into the SQL name of its schema definition. The pointer belongs to that
// definition; null means the schema does not know the table or the column.
const char16_t* CAnalysisTableObject::MapColumnName(const char16_t* columnName) {
    CHostItem* column = columnName ? table.FindSchemaColumn(columnName) : nullptr;
    return column ? column->Definition().sqlColumnName.c_str() : nullptr;
}

// ---- Items

int32_t CAnalysisSelectItem::AddRef() { return owner.AddRef(); }
int32_t CAnalysisSelectItem::Release() { return owner.Release(); }
int32_t CAnalysisOrderItem::AddRef() { return owner.AddRef(); }
int32_t CAnalysisOrderItem::Release() { return owner.Release(); }

IHostTableItem* CAnalysisClauses::NextTable(int32_t restart) { return Step(tables, tablePosition, restart); }

// Null for a bad index and for an entry without a node. Otherwise the node makes the value and
// keeps it.
CHostValue* CAnalysisNameList::GetValue(int32_t index) {
    stEntry* entry = At(index);
    return entry && entry->node ? entry->node->GetValue() : nullptr;
}

// ---- The analysis

CStatementAnalysis::CStatementAnalysis(std::shared_ptr<CHostSchema> schema) : schema(std::move(schema)) {
    ++gLiveAnalyses;
}

CStatementAnalysis::~CStatementAnalysis() { --gLiveAnalyses; }

int32_t CStatementAnalysis::LiveCount() { return gLiveAnalyses; }

int32_t CStatementAnalysis::Release() {
    if (references <= 0) return 0;
    // The count is copied to a local because the member is gone once the object has deleted
    // itself.
    const int32_t left = --references;
    if (left == 0) delete this;
    return left;
}

// Adds a reference that the caller must release, unlike GetChild and NextChild, which hand out
// nodes without one. A null answer adds none.
IHostExpressionNode* CStatementAnalysis::GetWhereCondition() {
    if (!where) return nullptr;
    AddRef();
    return where;
}

IHostExpressionNode* CStatementAnalysis::GetHavingCondition() {
    if (!having) return nullptr;
    AddRef();
    return having;
}

// Finds the item by identity, not by name, so a null or an item of another analysis answers null.
// So does a calculated item, or one whose table or column is not known.
IItemDescription* CStatementAnalysis::GetItemKeyInfo(IHostSelectItem* item) {
    for (CAnalysisSelectItem* own : clauses.selectItems) {
        if (static_cast<IHostSelectItem*>(own) != item) continue;
        if (own->calculated || !own->columnItem || !own->table) return nullptr;
        // A fault set in the schema for this table and column is thrown, which keeps it distinct
        // from the null of an item without key information.
        if (schema && schema->IsKeyInfoFault(own->table->OwnName(), own->columnItem->Definition().name))
            throw CHostAnalysisFault("the host cannot give the key information");
        return own->columnItem;
    }
    return nullptr;
}

IHostSelectItem* CStatementAnalysis::FindItemByName(const char16_t* name) {
    return name ? FindSelectItemByName(name) : nullptr;
}

IHostTableObject* CStatementAnalysis::GetTableObject(IHostTableItem* table) {
    for (CAnalysisTable* own : clauses.tables) {
        if (static_cast<IHostTableItem*>(own) != table) continue;
        // The caller gets a reference with the table object and must release it.
        own->object.AddRef();
        return &own->object;
    }
    return nullptr;
}

int32_t CStatementAnalysis::EvaluateText(const char16_t* expression, char16_t* buffer, int32_t capacity) {
    if (!expression || !schema) return 0;
    return schema->Evaluate(expression, buffer, capacity);
}

IItemDescription* CStatementAnalysis::FindColumn(const char16_t* table, const char16_t* column) {
    if (!column) return nullptr;
    // Without a table name, the first table in list order that has the column wins. With one, only
    // that table is asked.
    if (!table || !*table) {
        for (CAnalysisTable* own : clauses.tables)
            if (CHostItem* found = own->FindSchemaColumn(column)) return found;
        return nullptr;
    }
    CAnalysisTable* own = FindTable(table);
    return own ? own->FindSchemaColumn(column) : nullptr;
}

// Leads from an alias back to the table: for "Orders o", the qualifier o answers Orders, in the
// schema's spelling if it knows the table.
const char16_t* CStatementAnalysis::GetTableNameFor(const char16_t* qualifier) {
    CAnalysisTable* own = qualifier ? FindTable(qualifier) : nullptr;
    return own ? own->OwnName() : nullptr;
}

// Aliases are tried on all tables before any name. In "FROM a b, b a" the qualifier a therefore
// means the second table, whose alias it is, and not the first, whose name it is.
CAnalysisTable* CStatementAnalysis::FindTable(std::u16string_view qualifier) const {
    for (CAnalysisTable* own : clauses.tables)
        if (EqualsNoCaseAscii(own->GetAlias(), qualifier)) return own;
    for (CAnalysisTable* own : clauses.tables)
        if (EqualsNoCaseAscii(own->name, qualifier) || EqualsNoCaseAscii(own->OwnName(), qualifier)) return own;
    return nullptr;
}

CAnalysisSelectItem* CStatementAnalysis::FindSelectItemByName(std::u16string_view name) const {
    for (CAnalysisSelectItem* item : clauses.selectItems)
        if (EqualsNoCaseAscii(item->name, name)) return item;
    return nullptr;
}

// This maker and those below only create and store the object; linking it into the tree or a
// clause list is left to the caller.
CAnalysisNode* CStatementAnalysis::NewNode(int32_t kind) {
    return Keep(mNodes, std::make_unique<CAnalysisNode>(*this, kind));
}
CAnalysisTable* CStatementAnalysis::NewTable() { return Keep(mTables, std::make_unique<CAnalysisTable>(*this)); }
CAnalysisSelectItem* CStatementAnalysis::NewSelectItem() {
    return Keep(mSelectItems, std::make_unique<CAnalysisSelectItem>(*this));
}
CAnalysisOrderItem* CStatementAnalysis::NewOrderItem() {
    return Keep(mOrderItems, std::make_unique<CAnalysisOrderItem>(*this));
}
CAnalysisGroupItem* CStatementAnalysis::NewGroupItem() {
    return Keep(mGroupItems, std::make_unique<CAnalysisGroupItem>());
}
CAnalysisConditionItem* CStatementAnalysis::NewConditionItem() {
    return Keep(mConditionItems, std::make_unique<CAnalysisConditionItem>());
}
CAnalysisAssignment* CStatementAnalysis::NewAssignment() {
    return Keep(mAssignments, std::make_unique<CAnalysisAssignment>());
}

// The codes follow no formula, so they are listed one by one. No code appears twice, which keeps
// the map reversible. Item type 8 has no case and answers 0, like any number outside 1 to 31.
int32_t ColumnTypeOfItemType(int32_t itemType) {
    switch (itemType) {
    case 1: return 24;
    case 2: return 2;
    case 3: return 3;
    case 4: return 4;
    case 5: return 33;
    case 6: return 6;
    case 7: return 7;
    case 9: return 9;
    case 10: return 10;
    case 11: return 11;
    case 12: return 36;
    case 13: return 13;
    case 14: return 14;
    case 15: return 42;  // any code without an item type of its own stands for a text memo
    case 16: return 30;
    case 17: return 17;
    case 18: return 18;
    case 19: return 25;
    case 20: return 27;
    case 21: return 23;
    case 22: return 26;
    case 23: return 28;
    case 24: return 34;
    case 25: return 35;
    case 26: return 12;
    case 27: return 37;
    case 28: return 38;
    case 29: return 39;
    case 30: return 40;
    case 31: return 41;
    default: return 0;
    }
}

}  // namespace standin
