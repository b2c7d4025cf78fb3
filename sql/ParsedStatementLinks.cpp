// What the parsed statement (sql/ParsedStatement.h) asks of its neighbours:
// the runtime file it is linked to, the ORDER BY items and aggregates of the
// runtime items of a query, and the connection's row-limit test of its text.
#include "sql/ParsedStatement.h"

#include "core/HostLocale.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "sql/SqlKeywordScan.h"

namespace {

bool NamesEqual(const char16_t* a, const char16_t* b) { return CompareNamesNoCase(a, b) == 0; }

}  // namespace

void CParsedStatement::SetLinkedObject(CRuntimeFile* object) {
    m_linkedObject = CSharedRef<CSharedObject>::Retain(object);
}

CRuntimeFile* CParsedStatement::GetLinkedObject() const { return static_cast<CRuntimeFile*>(m_linkedObject.Get()); }

CParsedStatement* CParsedStatement::GetLinkedStatement() const {
    CRuntimeFile* linked = GetLinkedObject();
    return linked ? linked->GetParsedStatement() : nullptr;
}

bool CParsedStatement::HasRowLimit(CSqlConnection* connection) {
    // Without a connection there is no answer to keep.
    if (!connection) return false;
    // The text is the host's: read in its syntax, a LIMIT in a comment or a
    // sub-query does not limit the query.
    if (m_rowLimitAnswer < 0) m_rowLimitAnswer = HostTextHasRowLimit(GetText()) ? 1 : 0;
    return m_rowLimitAnswer == 1;
}

IHostOrderItem* CParsedStatement::FindOrderItemFor(CRuntimeItem* item) {
    if (!item) return nullptr;
    const char16_t* name = item->GetName();
    const char16_t* sqlName = item->GetSqlColumnName();
    // The table the runtime item is read from: the alias or server name its
    // query gave it, else its SQL table.
    const char16_t* itemTable = !item->GetSourceTable().IsEmpty() ? item->GetSourceTable().GetText()
                                                                   : item->GetSqlTableName();
    if (!itemTable) itemTable = u"";
    for (int32_t i = 0; i < m_orderItems.GetCount(); ++i) {
        IHostOrderItem* order = m_orderItems.GetAs<IHostOrderItem>(i);
        IHostSelectItem* selected = SelectItemAt(order->GetSelectIndex());
        if (!selected) continue;
        if (NamesEqual(selected->GetName(), name)) return order;
        // The same column of the same table under another name: the select
        // item's table as the statement writes it (an alias as it stands,
        // a table's name in its evaluated form), so that the columns of two
        // aliases of one table are told apart.
        if (selected->GetCalculatedMark() != 0 || !NamesEqual(selected->GetSqlName(), sqlName) || !*itemTable) continue;
        const char16_t* table = selected->GetTableName();
        IHostTableObject* object = nullptr;
        IHostSelectItem* host = nullptr;
        const bool alias = FindItem(table, &object, &host) != 0;
        if (object) object->Release();
        if (alias) {
            if (NamesEqual(table, itemTable)) return order;
            continue;
        }
        const char16_t* evaluated = EvaluateText(table);
        if (NamesEqual(evaluated ? evaluated : table, itemTable) || NamesEqual(table, itemTable)) return order;
    }
    return nullptr;
}

bool CParsedStatement::ItemIsAggregate(CRuntimeItem* item) const {
    IHostSelectItem* selected = item ? FindSelectItem(item->GetName()) : nullptr;
    if (!selected) return false;
    // A plain column of the statement: what the runtime item says of itself
    // (its description may name a column the server computes).
    if (selected->GetCalculatedMark() == 0) return item->IsCalculated() != 0;
    return ExpressionHasAggregate(selected->GetExpression());
}
