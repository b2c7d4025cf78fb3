// Filters of CTableContext (access/TableContext.h): the host filters a file
// along a key, between two bounds of the key's values and/or by a condition
// in its own query language. The filter is the key cursor's CSqlFilter
// (sql/SqlFilter.h), written into the WHERE of that cursor's SELECTs; the
// context keeps the filter last set as its active filter, which a cursor
// saving its position records and which the host can switch off and on
// again per key. A host condition alone chooses its key from the columns it
// names.
#include "access/TableContext.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "access/SharedRowCache.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/ItemDescription.h"
#include "host/interfaces/RecordAccess.h"
#include "server/SqlConnection.h"
#include "sql/SqlFilter.h"

namespace {

constexpr uint32_t kSiteNoConditionKey = 9;
constexpr uint32_t kSiteConditionNotReadable = 42;

// The column part of a name written as table, dot, column.
const char16_t* ColumnPart(const char16_t* name) {
    if (!name) return nullptr;
    const std::u16string_view text(name);
    const size_t dot = text.rfind(u'.');
    return dot == std::u16string_view::npos ? name : name + dot + 1;
}

// The column names of the condition in the order of its text.
std::vector<const char16_t*> ConditionColumnNames(IHostStatementAnalysis* analysis) {
    std::vector<std::pair<int64_t, const char16_t*>> found;
    const auto root = CHostRef<IHostExpressionNode>::Adopt(analysis ? analysis->GetWhereCondition() : nullptr);
    // An explicit stack: host conditions can nest deeply (long OR chains).
    std::vector<IHostExpressionNode*> pending;
    if (root) pending.push_back(root.Get());
    while (!pending.empty()) {
        IHostExpressionNode* node = pending.back();
        pending.pop_back();
        if (node->GetKind() == HOSTNODE_NAME) {
            found.emplace_back(node->GetFirstRange().start, node->GetColumnName());
            continue;
        }
        int32_t position = 0;
        while (IHostExpressionNode* child = node->NextChild(&position)) pending.push_back(child);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<const char16_t*> names;
    for (const auto& entry : found) names.push_back(entry.second);
    return names;
}

}  // namespace

int32_t CTableContext::SetFilter(const char16_t* keyName, CHostValue* low, int32_t lowFlag, CHostValue* high,
                                 int32_t highFlag, IHostSqlLayerObject* condition) {
    IHostStatementAnalysis* analysis = condition ? AnalysisOfSqlLayerObject(condition) : nullptr;
    if (condition && !analysis) {
        // A condition the driver cannot read would let every row through.
        Raise(kReportNotSupported, kErrorNotSupported, kSiteConditionNotReadable);
        return 0;
    }
    CSqlTableAccess* cursor = SelectCursor(keyName, 0, 0);
    if (!cursor) return 0;
    if (!cursor->SetFilterRange(keyName, low, lowFlag, high, highFlag, analysis)) return 0;

    int32_t position = 0;
    void* value = nullptr;
    while (m_cursors.GetNext(position, false, &value, nullptr))
        static_cast<CSqlTableAccess*>(value)->DeactivateCursorFilter();
    // The key cursor's filter is taken up again (rewound) as the active one.
    const auto filter = CSharedRef<CSqlFilter>::Adopt(cursor->GetFilterForContext());
    if (!filter) return 0;
    SetActiveFilter(filter.Get());
    EndSharedRowsLeftUnderOtherFilter();
    return 1;
}

void CTableContext::EndSharedRowsLeftUnderOtherFilter() {
    // The rest of the shared rows would be read under the filter the cursor
    // reading them has now: rows read under two filters are no rows of the
    // file, so they go.
    CSharedRowCache* shared = m_sharedRowCache;
    CSqlTableAccess* attached = shared ? shared->GetAttachedCursor() : nullptr;
    if (attached && !shared->IsComplete() && !shared->GetFilterReference().Matches(attached->GetFilter()))
        CloseSharedRowCache();
}

int32_t CTableContext::SetConditionFilter(IHostSqlLayerObject* condition, const char16_t** keyName) {
    IHostStatementAnalysis* analysis = condition ? AnalysisOfSqlLayerObject(condition) : nullptr;
    if (condition && !analysis) {
        Raise(kReportNotSupported, kErrorNotSupported, kSiteConditionNotReadable);
        return 0;
    }
    // The first known column that is no memo is only the fallback: a unique
    // key among the columns after it is chosen (and ends the walk), else the
    // first duplicate key among them.
    CHostRef<IItemDescription> fallback;
    CHostRef<IItemDescription> chosen;
    CHostRef<IItemDescription> duplicate;
    const std::vector<const char16_t*> names = ConditionColumnNames(analysis);
    for (size_t i = 0; i < names.size() && m_fileDescription && !chosen; ++i) {
        const char16_t* column = ColumnPart(names[i]);
        auto item =
            CHostRef<IItemDescription>::Adopt(column && *column ? m_fileDescription->GetItemByName(column) : nullptr);
        if (!item) continue;
        if (!fallback && !item->IsMemo())
            fallback = std::move(item);
        else if (item->IsUniqueKey())
            chosen = std::move(item);
        else if (!duplicate && item->IsDuplicateKey())
            duplicate = std::move(item);
    }
    CHostRef<IItemDescription> key;
    if (chosen) key = std::move(chosen);
    else if (duplicate) key = std::move(duplicate);
    else if (fallback) key = std::move(fallback);
    else if (m_fileDescription) key = CHostRef<IItemDescription>::Adopt(m_fileDescription->GetDefaultKey());
    if (!key) {
        Raise(kReportError, kErrorNoConditionKey, kSiteNoConditionKey);
        return 0;
    }
    const char16_t* name = key->GetName();
    m_conditionKeyName = name ? name : u"";
    if (keyName) *keyName = m_conditionKeyName.GetText() ? m_conditionKeyName.GetText() : u"";
    return SetFilter(m_conditionKeyName.GetText() ? m_conditionKeyName.GetText() : u"", nullptr, 0, nullptr, 0,
                     condition);
}

int32_t CTableContext::ActivateFilter(const char16_t* keyName) {
    if (m_activeFilter) m_activeFilter->RewindOrReset(true);
    CSqlTableAccess* cursor = FindCursor(keyName);
    if (!cursor) return 1;
    int32_t result = 1;
    // Its result was read without the filter: the cursor finds its record
    // again under it at its next read.
    if (cursor->IsPositioned() && cursor->GetHoldMode() == CURSOR_HOLD_NONE)
        result = cursor->HoldCurrentRecord(CURSOR_HOLD_MOVING);
    cursor->ReleaseInternalReference();
    EndSharedRowsLeftUnderOtherFilter();
    return result;
}

int32_t CTableContext::DeactivateFilter(const char16_t* keyName) {
    CSqlTableAccess* cursor = FindCursor(keyName);
    if (!cursor) return 1;
    cursor->DeactivateCursorFilter();
    cursor->ReleaseInternalReference();
    EndSharedRowsLeftUnderOtherFilter();
    return 1;
}
