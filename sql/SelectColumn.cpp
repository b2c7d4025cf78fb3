// The select-list entries of written statements (sql/SelectColumn.h).
#include "sql/SelectColumn.h"

#include "records/ItemValue.h"
#include "records/RuntimeItem.h"

CSelectColumn::CSelectColumn(CRuntimeItem* item) : m_item(item) {
    RetainElement(m_item);
    if (m_item) m_value = m_item->GetItemValue();
    RetainElement(m_value);
}

CSelectColumn::CSelectColumn(CItemValue* countValue) : m_expression(kCountColumnExpression), m_value(countValue) {
    RetainElement(m_value);
}

CSelectColumn::~CSelectColumn() {
    ReleaseSharedObject(m_value);
    ReleaseSharedObject(m_item);
}
