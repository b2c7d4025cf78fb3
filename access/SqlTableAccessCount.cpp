// The table cursor's counts, filter and search (access/SqlTableAccess.h):
// a count known without a statement (a complete row cache, a memory view or
// a whole result), a SELECT COUNT under the cursor's conditions, or a count
// by reading every row; the filter's key range and its state as the table
// context sees it; and the search on an item's value, kept in the last-search
// memory (access/LastSearch.h) and prepared on the key navigation.
#include "access/SqlTableAccess.h"

#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

#include "access/TableCursorCounting.h"
#include "access/TableCursorOwner.h"

namespace {

// A filter or a search on an item the file does not have.
constexpr uint32_t kSiteUnknownFilterKey = 30;
constexpr uint32_t kSiteUnknownSearchItem = 31;

}  // namespace

// ---- Counts.

int32_t CSqlTableAccess::KnownRecordCount(int64_t* count, uint32_t flags, int32_t filterFlag) {
    const bool filterMatches = m_filterReference.Matches(m_filter.Get()) && !(filterFlag && HasActiveFilter());
    const bool started = m_keyNavigation && m_keyNavigation->IsStarted();
    // A complete row cache shows the rows written since it was read, but not
    // whether they still lie in the filter it was read under.
    const bool cacheCounts = !(m_resultMissesWrites && m_filterReference.hasCondition);
    if (IsRowCacheActive() && m_rowCache->IsComplete() && !started && filterMatches && cacheCounts &&
        (m_readFlags & kReadFlagWholeResult) && (flags & kReadFlagWholeResult)) {
        *count = int64_t(m_rowCache->GetCount()) - m_rowCache->GetDeletedCount();
        return 1;
    }
    if (m_positioned && m_fullBlock == -1 && m_firstBlockWhole && !started && filterMatches &&
        m_holdMode != CURSOR_HOLD_CLOSED) {
        if (m_memoryView) {
            *count = m_memoryView->RowCount();
            return 1;
        }
        if (m_resultReader && m_resultReader->IsResultOpen() && !m_resultMissesWrites) {
            *count = m_resultReader->GetRowCount() - m_deletedRows;
            return 1;
        }
    }
    return 0;
}

int32_t CSqlTableAccess::CountRecords(int64_t* count, uint32_t, int32_t noCondition) {
    *count = -1;
    CSqlConnection* connection = GetConnection();
    if (m_tableContext && m_tableContext->IsQueryFile() && !(connection && connection->SupportsDerivedTables()))
        return CountByReading(count);
    CloseStatement();
    EnableRowCache(0);
    CSqlRewriter* statement = NewStatement();
    if (!statement) return 0;
    int32_t result = BuildCount(statement, 0, noCondition);
    ReleaseSharedObject(statement);  // attached by BuildCount
    CHostValue value;
    if (result) result = ExecuteAndFetch(value, 0, 0);
    if (result && (value.IsNull() || value.ConvertTo(HOSTTYPE_INT64) != 0)) result = 0;
    if (result) {
        int64_t n = 0;
        value.GetStorage(&n);
        *count = n;
    }
    CloseStatement();
    if (!result) *count = -1;
    return result;
}

CSqlRewriter* CSqlTableAccess::NewSelectOfEveryRow() {
    const auto condition = CSharedRef<CSqlRewriter>::Adopt(NewStatement());
    auto select = CSharedRef<CSqlRewriter>::Adopt(condition ? NewStatement() : nullptr);
    const bool built = condition && select && ApplyConditions(condition.Get()) &&
                       BuildSelect(select.Get(), 0, nullptr, kReadForward, condition.Get());
    return built ? select.Detach() : nullptr;
}

int32_t CSqlTableAccess::CountByReading(int64_t* count) {
    *count = -1;
    CloseStatement();
    EnableRowCache(0);
    int32_t result = 0;
    if (const auto select = CSharedRef<CSqlRewriter>::Adopt(NewSelectOfEveryRow()))
        result = ExecuteStatement(select.Get(), 0, 1);
    // The rows are fetched and counted, never loaded: the current record and
    // the record as read stay what the host last read or set.
    int64_t n = 0;
    CSqlResultReader* reader = m_resultReader;
    if (result && !reader) result = 0;
    while (result) {
        if (!reader->FetchNext(0)) {
            CopyReaderError();
            result = 0;
            break;
        }
        if (reader->IsAtEnd() || reader->GetRowCount() <= 0) break;
        ++n;
    }
    CloseStatement();
    if (result) *count = n;
    return result;
}

// ---- Filter.

int32_t CSqlTableAccess::SetFilterRange(const char16_t* keyName, const CHostValue* low, int32_t lowInclusive,
                                        const CHostValue* high, int32_t highInclusive,
                                        IHostStatementAnalysis* condition) {
    const auto key =
        CHostRef<IItemDescription>::Adopt(m_description && keyName ? m_description->GetItemByName(keyName) : nullptr);
    if (!key) {
        // The host learns which name the file does not know.
        RaiseWriterError(kReportError, kErrorUnknownKey, kSiteUnknownFilterKey, keyName, keyName ? keyName : u"");
        return 0;
    }
    // Shared: a new one. A range without bounds or condition holds every
    // row: a new one too, so that no range set before comes back with it.
    const bool everyRow = !low && !high && !condition;
    if (m_filter && (m_filter->GetInternalCount() > 1 || everyRow)) SetFilter(nullptr);
    if (!m_filter) {
        const auto filter = CSharedRef<CSqlFilter>::Adopt(NewFilter(m_errorContext.Get()));
        if (!filter) return 0;
        SetFilter(filter.Get());
    }
    return m_filter->BuildRange(m_runtimeFile.Get(), key.Get(), low, lowInclusive != 0, high, highInclusive != 0,
                                condition, 0);
}

CSqlFilter* CSqlTableAccess::GetFilterForContext() {
    if (!m_filter) {
        CSqlFilter* filter = NewFilter(m_errorContext.Get());
        if (!filter) return nullptr;
        SetFilter(filter);
        ReleaseSharedObject(filter);
    }
    if (!m_filter->HasCondition()) m_filter->RewindOrReset(true);
    RetainElement(m_filter.Get());
    return m_filter.Get();
}

void CSqlTableAccess::DeactivateCursorFilter() {
    if (m_filter && m_filter->HasCondition()) m_filter->RewindOrReset(false);
}

bool CSqlTableAccess::HasActiveFilter() const { return m_filter && m_filter->HasCondition(); }

void CSqlTableAccess::RestoreFilterState(CSqlFilter* saved, int32_t rewind) {
    SetFilter(saved);
    if (m_filter) m_filter->RewindOrReset(rewind != 0);
}

// ---- Search.

int32_t CSqlTableAccess::SetSearch(const char16_t* itemName, const CHostValue& value, int32_t direction,
                                   int32_t searchFlag) {
    const auto item =
        CHostRef<IItemDescription>::Adopt(m_description && itemName ? m_description->GetItemByName(itemName) : nullptr);
    if (!item) {
        RaiseWriterError(kReportError, kErrorUnknownKey, kSiteUnknownSearchItem, itemName, itemName ? itemName : u"");
        return 0;
    }
    m_lastSearch.Set(item.Get(), value, searchFlag ? 0 : 1);
    m_searchReplay = 0;
    return PrepareSearch(item.Get(), value, direction, searchFlag);
}

int32_t CSqlTableAccess::PrepareSearch(IItemDescription* item, const CHostValue& value, int32_t direction,
                                       int32_t exact) {
    if (!m_keyNavigation) {
        CKeyNavigation* navigation = NewKeyNavigation(m_errorContext.Get());
        if (!navigation) return 0;
        SetKeyNavigation(navigation);
        ReleaseSharedObject(navigation);
    }
    const int32_t result = m_keyNavigation->PrepareWithValue(m_runtimeFile.Get(), item, &value, direction, exact != 0);
    if (result) SetHold(CURSOR_HOLD_NONE, -1);
    return result;
}

void CSqlTableAccess::ReplaySavedSearch(const CLastSearch& saved) {
    m_lastSearch.CopyFrom(saved);
    m_searchReplay = 1;
    m_foundAsReported = m_lastSearch.Replay(m_runtimeFile.Get()) ? 1 : 0;
    m_found = 0;
}

void CSqlTableAccess::ClearSearch() {
    m_lastSearch.Clear();
    if (m_keyNavigation) m_keyNavigation->Reset();
    m_searchReplay = 0;
}

void CSqlTableAccess::EndSearch() {
    m_lastSearch.Clear();
    if (!m_searchReplay && m_keyNavigation) m_keyNavigation->MarkStarted();
}

void CSqlTableAccess::MarkSearchStarted() {
    if (m_keyNavigation) m_keyNavigation->MarkStarted();
}

// ---- Position in per mille.

namespace {

constexpr uint32_t kCountFlagsForPosition = 16 | 0x4000;
constexpr int32_t kCountAll = -1;
constexpr int32_t kCountBefore = 3;

// position x 1000 / count rounded up.
int32_t PerMille(int64_t position, int64_t count) {
    if (count <= 0) return 1;
    if (position < 1) position = 1;
    if (position > count) position = count;
    const int64_t scaled = position * 1000;
    return int32_t(scaled / count + (scaled % count ? 1 : 0));
}

}  // namespace

int32_t CSqlTableAccess::GetPositionPerMille(int32_t* perMille, uint32_t) {
    *perMille = 1;
    ITableCursorOwner* owner = GetCursorOwner();
    int64_t count = 0;
    int64_t position = 0;
    if (owner && owner->HasSharedRowCache() && owner->SharedRowsMatch(m_filter.Get())) {
        // The place is counted in a view of the shared rows along the key: a
        // cursor that reads them otherwise (its own result, or none since the
        // rows it browsed were closed) gets one, holding its record to find
        // it there.
        if (!m_memoryView) {
            if (m_holdPoolId < 0 && !HoldCurrentRecord(CURSOR_HOLD_MOVING)) return 0;
            if (!owner->OpenMemoryViewFor(this) || !m_memoryView) return 0;
        }
        // A view orders only the rows that are not deleted; its position
        // counts among them, so must the total.
        count = m_memoryView->RowCount();
        if (count == 0) return 1;
        // A held record is found in the view (where the cursor's own write
        // moved it, when it did); the hold stays for the next read, and the
        // record as read is put back.
        const int32_t placeId = m_writtenPoolId >= 0 ? m_writtenPoolId : m_holdPoolId;
        if (placeId >= 0) {
            CRecordsAside aside(m_runtimeFile.Get());
            int32_t hit = 0;
            if (!aside.IsKept() || !LoadPoolEntry(placeId) || !m_memoryView->Find(-1, m_duplicateRank, &hit) ||
                !aside.PutBack())
                return 0;
        }
        position = m_memoryView->Position() + 1;
    } else {
        auto* counting = dynamic_cast<ITableCursorCounting*>(m_tableContext);
        if (!counting || !counting->CountForCursor(&count, kCountFlagsForPosition, this, kCountAll)) return 0;
        if (count == 0) return 1;
        // The current row tells the place only in the cursor's own result,
        // read from its start under its filter with no row taken out.
        const bool ownResult = !m_memoryView && m_filterReference.Matches(m_filter.Get()) && m_deletedRows == 0 &&
                               !(m_keyNavigation && m_keyNavigation->IsStarted()) && m_holdPoolId < 0 &&
                               m_firstBlockWhole;
        if (!ownResult) {
            int64_t before = 0;
            if (!counting->CountForCursor(&before, kCountFlagsForPosition, this, kCountBefore)) return 0;
            position = before + 1;
        } else {
            position = IsStatementReversed() ? count - m_currentRow : m_currentRow + 1;
        }
    }
    *perMille = PerMille(position, count);
    return 1;
}

int32_t CSqlTableAccess::SetPositionPerMille(int32_t perMille, int32_t, uint32_t flags) {
    auto* counting = dynamic_cast<ITableCursorCounting*>(m_tableContext);
    if (!counting) return 0;
    int64_t count = 0;
    if (perMille != 0 && !counting->CountForCursor(&count, kCountFlagsForPosition, this, kCountAll)) return 0;
    int64_t steps = int64_t(perMille) * count / 1000;
    if (steps < 1) steps = 1;
    return counting->MoveOnKey(this, m_orderItemName.GetText(), READ_FIRST, steps, flags | kReadFlagMayReuse);
}
