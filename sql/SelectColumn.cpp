// The select-list entries of written statements (sql/SelectColumn.h).
#include "sql/SelectColumn.h"

#include "records/ItemValue.h"
#include "records/RuntimeItem.h"

CSelectColumn::CSelectColumn(CRuntimeItem* item) : m_item(CSharedRef<CRuntimeItem>::Retain(item)) {
    if (m_item) m_value = CSharedRef<CItemValue>::Retain(m_item->GetItemValue());
}

CSelectColumn::CSelectColumn(CItemValue* countValue)
    : m_expression(kCountColumnExpression), m_value(CSharedRef<CItemValue>::Retain(countValue)) {}

// The value goes before the item, in the members' order.
CSelectColumn::~CSelectColumn() = default;
