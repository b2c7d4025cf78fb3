// The file description of a query opened as a data file
// (access/FileDescription.h): its items built, or brought in line, from the
// host's analysis of the query's columns, which the parsed statement
// (sql/ParsedStatement.h) keeps. Plain columns keep the key information the
// analysis gives for them, calculated ones are typed from the analysis's
// column type, and the ORDER BY gives the sort directions and the default
// key. A re-analysed query synchronises again over the same items.
#include "access/FileDescription.h"

#include <vector>

#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/SqlConnection.h"
#include "sql/ParsedStatement.h"

namespace {

bool IsListedKey(const CItemDescription& item) { return item.GetFlags() > kKeyFlagsThreshold; }

// The key flags of a new query item from the analysis's key information.
// Without uniqueness (a query over several tables) no key identifies a row:
// primary and unique keys become keys with duplicates.
uint16_t KeyFlagsFromKeyInfo(IItemDescription& keyInfo, bool uniqueAllowed) {
    uint16_t flags = 0;
    const bool primary = keyInfo.IsPrimaryKey() != 0;
    if (primary && uniqueAllowed) flags |= ITEM_FLAG_PRIMARY_KEY;
    if (keyInfo.IsUniqueKey() || primary) flags |= uniqueAllowed ? ITEM_FLAG_UNIQUE_KEY : ITEM_FLAG_DUPLICATE_KEY;
    if (keyInfo.IsDuplicateKey()) flags |= ITEM_FLAG_DUPLICATE_KEY;
    if (keyInfo.IsCompositeKey()) flags |= ITEM_FLAG_COMPOSITE;
    if (keyInfo.IsAscending(-1)) flags |= ITEM_FLAG_ASCENDING;
    if (keyInfo.IsDescending(-1)) flags |= ITEM_FLAG_DESCENDING;
    if (keyInfo.TestFlag80(-1)) flags |= ITEM_FLAG_CARRIED_80;
    if (keyInfo.TestFlag40(-1)) flags |= ITEM_FLAG_CARRIED_40;
    if (keyInfo.TestFlag20(-1)) flags |= ITEM_FLAG_CARRIED_20;
    return flags;
}

}  // namespace

int32_t CFileDescription::SyncWithStatement(CParsedStatement* statement) {
    m_sourceKind = kSourceResultOrQuery;
    IHostStatementAnalysis* analysis = statement ? statement->GetAnalysis() : nullptr;
    IHostClauseStructure* columns = analysis ? analysis->GetClauseStructure() : nullptr;
    if (!columns) return 1;

    // A second table in the statement: its rows are joined, so no key of
    // one table identifies them.
    const bool uniqueAllowed = !(columns->NextTable(1) && columns->NextTable(0));

    // The item of each select position; -1 for a composite key column.
    std::vector<int32_t> itemOfColumn;
    int32_t result = 1;
    int32_t position = 0;
    for (IHostSelectItem* column = columns->NextSelectItem(1); column; column = columns->NextSelectItem(0)) {
        bool skipped = false;
        result = SyncColumn(*statement, *column, position, uniqueAllowed, &skipped);
        if (!result) break;
        itemOfColumn.push_back(skipped ? -1 : position);
        if (!skipped) ++position;
    }

    bool first = true;
    for (IHostOrderItem* order = statement->NextOrderItem(1); order; order = statement->NextOrderItem(0)) {
        const int32_t selectIndex = order->GetSelectIndex();
        if (selectIndex < 0 || size_t(selectIndex) >= itemOfColumn.size()) continue;
        CItemDescription* item = m_items.GetAt(itemOfColumn[size_t(selectIndex)]);
        if (!item) continue;
        item->SetSortDirection(order->GetDirection() == 1);
        if (first) SetDefaultKey(item);
        first = false;
    }
    ComputeLayout();
    return result;
}

int32_t CFileDescription::SyncColumn(CParsedStatement& statement, IHostSelectItem& column, int32_t position,
                                     bool uniqueAllowed, bool* skipped) {
    *skipped = false;
    IItemDescription* keyInfo = column.GetCalculatedMark() == 0 ? statement.ItemKeyInfo(&column) : nullptr;
    // A composite key is no column of the server's result: nothing to add.
    if (keyInfo && keyInfo->IsCompositeKey()) {
        *skipped = true;
        return 1;
    }
    if (CItemDescription* item = m_items.GetAt(position))
        return UpdateItemFromColumn(statement, *item, column, keyInfo, uniqueAllowed);
    if (keyInfo) return AddItemFromKeyInfo(statement, column, *keyInfo, uniqueAllowed);
    return AddItemFromColumn(column);
}

int32_t CFileDescription::UpdateItemFromColumn(CParsedStatement& statement, CItemDescription& item,
                                               IHostSelectItem& column, IItemDescription* keyInfo,
                                               bool uniqueAllowed) {
    const bool wasKey = m_keys.Find(&item) >= 0;
    const bool wasMemo = m_memos.Find(&item) >= 0;
    const int32_t mark = column.GetCalculatedMark();
    item.SetCalculatedMark(mark);
    if (keyInfo) {
        item.CopyFromDefinition(keyInfo, uniqueAllowed, m_keys.GetCount());
        // Key information that names no key takes the item's key flags away
        // too (the copy leaves the flags of a non-key alone).
        if (!keyInfo->IsKey())
            item.SetKeyIndexAndFlags(-1, uint16_t(item.GetFlags() & ~ITEM_FLAG_ANY_KEY));
    } else if (mark == 1) {
        stSelectItemFacts facts;
        facts.calculatedMark = mark;
        facts.statementType = column.GetColumnType();
        IHostExpressionNode* expression = column.GetExpression();
        facts.expressionKind = expression ? expression->GetKind() : 0;
        facts.size = column.GetSize();
        item.AdaptToServerColumn(facts);
    }
    RefileItem(item, wasKey, wasMemo);
    ResolveSourceName(statement, item, column);
    return 1;
}

void CFileDescription::RefileItem(CItemDescription& item, bool wasKey, bool wasMemo) {
    const bool isKey = IsListedKey(item);
    if (isKey && !wasKey) {
        item.SetKeyIndex(m_keys.GetCount());
        m_keys.Add(&item);
    } else if (!isKey && wasKey) {
        const int32_t index = m_keys.Find(&item);
        m_keys.RemoveAt(index);
        for (int32_t i = index; i < m_keys.GetCount(); ++i) m_keys.GetAt(i)->SetKeyIndex(i);
        item.SetKeyIndex(-1);
    } else if (isKey) {
        // Still a key: it keeps its place in the key list.
        item.SetKeyIndex(m_keys.Find(&item));
    }
    const bool isMemo = item.IsMemo() != 0;
    if (isMemo && !wasMemo)
        m_memos.Add(&item);
    else if (!isMemo && wasMemo)
        m_memos.RemoveAt(m_memos.Find(&item));
}

int32_t CFileDescription::AddItemFromKeyInfo(CParsedStatement& statement, IHostSelectItem& column,
                                             IItemDescription& keyInfo, bool uniqueAllowed) {
    CItemDescription* item = NewItemDescription();
    if (!item) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory(m_connection.Get());
        return 0;
    }
    const CSharedRef<CItemDescription> held = CSharedRef<CItemDescription>::Retain(item);
    const char16_t* columnName = column.GetName();
    const char16_t* name = columnName && *columnName ? columnName : keyInfo.GetName();
    const int32_t keyIndex = keyInfo.IsKey() ? m_keys.GetCount() : -1;
    const int32_t defined = item->InitFromDefinition(
        name, keyInfo.GetSqlTableName(), keyInfo.GetSqlColumnName(), keyInfo.GetElementCount(),
        keyInfo.GetElementSize(), keyInfo.GetItemType(), m_items.GetCount(), keyIndex,
        KeyFlagsFromKeyInfo(keyInfo, uniqueAllowed), keyInfo.GetIntegerDigits(), keyInfo.GetDecimalDigits());
    if (defined) {
        ResolveSourceName(statement, *item, column);
        AddItem(item);
    }
    return defined;
}

int32_t CFileDescription::AddItemFromColumn(IHostSelectItem& column) {
    CItemDescription* item = NewItemDescription();
    if (!item) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory(m_connection.Get());
        return 0;
    }
    const CSharedRef<CItemDescription> held = CSharedRef<CItemDescription>::Retain(item);
    const char16_t* name = column.GetName();
    const int32_t itemType = ItemTypeFromStatementType(column.GetColumnType());
    const int32_t defined =
        item->InitFromDefinition(name, u"", name, 1, column.GetSize(), itemType, m_items.GetCount(), -1, 0, 0, 0);
    if (defined) {
        AddItem(item);
        item->SetCalculatedMark(column.GetCalculatedMark());
    }
    return defined;
}

void CFileDescription::ResolveSourceName(CParsedStatement& statement, CItemDescription& item,
                                         IHostSelectItem& column) {
    const int32_t mark = column.GetCalculatedMark();
    item.SetCalculatedMark(mark);
    if (mark != 0) return;
    const char16_t* source = column.GetSourceText();
    const char16_t* expression = column.GetExpressionText();
    if (CompareNoCaseHost(source ? source : u"", expression ? expression : u"") != 0) {
        item.SetSourceText(source);
        return;
    }
    if (const char16_t* evaluated = statement.EvaluateText(expression)) {
        item.SetSourceText(evaluated);
        return;
    }
    if (IHostSelectItem* host = statement.HostItemByName(expression)) {
        const char16_t* text = host->GetExpressionText();
        if (text && *text) item.SetSourceText(text);
    }
}
