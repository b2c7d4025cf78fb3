// The select columns and the item set of a rewriter (sql/SqlRewriter.h):
// columns of a file appended to the select list with their entries, the row
// count column, and the gathering of the item flag lists of the conditions
// written into the statement.
#include <new>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "sql/ItemFlagList.h"
#include "sql/SelectColumn.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteItemSet = 10;

}  // namespace

CSelectColumn* CSqlRewriter::GetSelectColumn(int32_t index) const {
    if (index < 0 || index >= m_selectColumns.GetCount()) return nullptr;
    return m_selectColumns.GetAs<CSelectColumn>(index);
}

int32_t CSqlRewriter::AppendListItem(const char16_t* text) {
    // The comma follows the select columns, not the template: a select list
    // may start after any text.
    if (m_selectColumns.GetCount() > 0) AppendText(u",", 1);
    return AppendText(text, -1);
}

int32_t CSqlRewriter::AppendColumn(CRuntimeItem* item, int32_t nameForm) {
    if (!item) return 0;
    const CTString& name = item->GetQualifiedName(nameForm != 0);
    if (item->GetItemType() == ITEM_REAL32) {
        // The server writes a FLOAT with six digits, which need not read back
        // as the same float; as a double its text has every digit.
        CTString expression(u"(");
        expression.Append(name);
        expression.Append(u"+0e0)");
        if (!AppendListItem(expression.GetText())) return 0;
    } else if (!AppendListItem(name.GetText())) {
        return 0;
    }
    return RegisterColumn(item);
}

int32_t CSqlRewriter::AppendColumns(CRuntimeFile* file, int32_t nameForm) {
    if (!file) return 0;
    for (int32_t i = 0; i < file->GetItemCount(); ++i) {
        CRuntimeItem* item = file->GetItem(i);
        if (item && item->IsSelectable(m_columnSelectionFlags) && !AppendColumn(item, nameForm)) return 0;
    }
    return 1;
}

int32_t CSqlRewriter::RegisterColumn(CRuntimeItem* item) {
    if (!item) return 0;
    CSelectColumn* column = new CSelectColumn(item);
    m_selectColumns.AddRetained(column);
    return 1;
}

int32_t CSqlRewriter::AddRecordCountColumn() {
    CItemValue* value = NewValueItem();
    if (!value) return 0;
    value->AddInternalReference();
    value->InitAsValue(HOSTTYPE_INT32, int64_t(sizeof(int32_t)));
    const int32_t result = AppendCountColumn(value);
    ReleaseSharedObject(value);  // the select column holds its own reference
    return result;
}

int32_t CSqlRewriter::AppendCountColumn(CItemValue* value) {
    if (!value || !AppendListItem(kCountColumnExpression)) return 0;
    return RegisterCountColumn(value);
}

int32_t CSqlRewriter::RegisterCountColumn(CItemValue* value) {
    CSelectColumn* column = new CSelectColumn(value);
    m_selectColumns.AddRetained(column);
    return 1;
}

// ---- Item set.

int32_t CSqlRewriter::CreateItemSet() {
    if (m_itemSet) return 1;
    m_itemSet = new (std::nothrow) CItemFlagList();
    if (m_itemSet) return 1;
    RaiseError(m_errorContext.Get(), nullptr, kReportError, kErrorOutOfMemory, kRewriterLocationFile, kSiteItemSet,
               nullptr, nullptr);
    return 0;
}

int32_t CSqlRewriter::MergeItemSet(const CItemFlagList* list) {
    if (!list) {
        if (m_itemSet) m_itemSet->Clear();
        return 1;
    }
    if (!CreateItemSet()) return 0;
    m_itemSet->Append(list, false);
    return 1;
}

int32_t CSqlRewriter::AndItemSet(const CItemFlagList* list) {
    if (!m_itemSet) {
        if (!list) return 1;
        if (!CreateItemSet()) return 0;
    }
    m_itemSet->Merge(kItemFlagRuleAnd, list);
    return 1;
}

int32_t CSqlRewriter::ItemFlag(const CRuntimeItem* item) const { return m_itemSet ? m_itemSet->FlagOf(item) : 1; }
