// Counts and memo values of CTableContext (access/TableContext.h). A count
// is answered from what a cursor already knows (a complete row cache or a
// result read whole, access/SqlTableAccessCount.cpp) and otherwise asked of
// the server through the default cursor. Memo values are the runtime
// file's memo items (records/RuntimeItem.h), read through the current
// cursor when there is one.
#include "access/TableContext.h"

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"

namespace {

constexpr uint32_t kCountFlagCount = 0x10;
constexpr uint32_t kSiteCountAlongKey = 33;

// Key kinds of a count along a key from a cursor's record.
constexpr int32_t kCountAfter = 2;
constexpr int32_t kCountEqual = 4;

}  // namespace

int32_t CTableContext::Count(int64_t* out, uint32_t flags, uint32_t readFlags, CSqlTableAccess* cursor,
                             int32_t keyKind) {
    if (!out) return 0;
    *out = 0;
    if (!(flags & kCountFlagCount)) return 1;
    const bool useFilter = cursor && (readFlags & kReadFlagWholeResult);
    // The shared rows, else what the cursor knows, may spare the statement.
    if (keyKind == -1 && CountFromSharedCache(out, readFlags, cursor)) return 1;
    if (keyKind == -1 && cursor) {
        int64_t known = 0;
        if (cursor->KnownRecordCount(&known, readFlags, useFilter ? 0 : 1)) {
            *out = known;
            return 1;
        }
    }
    if (keyKind != -1) return CountAlongKey(out, flags, cursor, keyKind, useFilter);
    // The default cursor counts; the current cursor stays what it was.
    CSqlTableAccess* counter = CursorOfKey(u"");
    if (!counter) return 0;
    // The default cursor counts afresh; it keeps none of its own search or
    // filter, and takes the given cursor's filter when asked.
    counter->ClearSearch();
    counter->DeactivateCursorFilter();
    int64_t count = 0;
    int32_t result = 0;
    {
        CCountUnderFilter filter(counter, cursor, useFilter);
        result = counter->CountRecords(&count, flags, useFilter ? 0 : 1);
    }
    if (!result || count < 0) return 0;
    *out = count;
    return 1;
}

CCountUnderFilter::CCountUnderFilter(CSqlTableAccess* counter, CSqlTableAccess* cursor, bool take)
    : m_counter(counter) {
    if (!take || !counter || !cursor || cursor == counter || !cursor->HasActiveFilter()) return;
    m_previous = counter->GetFilter();
    if (m_previous) m_previous->AddInternalReference();
    counter->SetFilter(cursor->GetFilter());
    m_taken = true;
}

CCountUnderFilter::~CCountUnderFilter() {
    if (m_taken) m_counter->SetFilter(m_previous);
    ReleaseSharedObject(m_previous);
}

CSqlTableAccess* CTableContext::CountingCursor() {
    CSqlTableAccess* counter = CursorOfKey(u"");
    if (!counter) return nullptr;
    counter->ClearSearch();
    counter->DeactivateCursorFilter();
    if (!counter->GetKeyNavigation()) {
        CKeyNavigation* navigation = counter->NewKeyNavigation(m_errorContext.Get());
        if (!navigation) return nullptr;
        counter->SetKeyNavigation(navigation);
        ReleaseSharedObject(navigation);
    }
    return counter;
}

int32_t CTableContext::CountAlongKey(int64_t* out, uint32_t flags, CSqlTableAccess* cursor, int32_t keyKind,
                                    bool underFilter) {
    if (keyKind < kCountAfter || keyKind > kCountEqual || !m_runtimeFile) {
        Raise(kReportNotSupported, kErrorNotSupported, kSiteCountAlongKey);
        return 0;
    }
    // The key: the cursor's order item, else the file's first unique item.
    CRuntimeItem* key = nullptr;
    if (cursor && !cursor->GetOrderItemName().IsEmpty())
        key = m_runtimeFile->FindItemByName(cursor->GetOrderItemName().GetText());
    if (!key) key = m_runtimeFile->GetFirstUniqueItem();
    CRecord* current = m_runtimeFile->GetCurrentRecord();
    // The conditions are made from the cursor's record, put in place of the
    // current values, which come back afterwards whatever the outcome.
    auto countFrom = [&](CRecord* from) -> int32_t {
        if (!key || !current || !from || !from->GetValues()) {
            Raise(kReportNotSupported, kErrorNotSupported, kSiteCountAlongKey);
            return 0;
        }
        CSqlTableAccess* counter = CountingCursor();
        if (!counter) return 0;
        CKeyNavigation* navigation = counter->GetKeyNavigation();
        const auto aside = CSharedRef<CRecord>::Adopt(current->Clone(RECORD_PART_VALUES));
        if (!aside) return 0;
        int32_t result = current->CopyPartsFrom(*from, RECORD_PART_VALUES);
        m_runtimeFile->RefreshItemNullStates();
        int64_t count = -1;
        CCountUnderFilter filter(counter, cursor, underFilter);
        // After and before go by the key and then the identifying items, so
        // that equal keys keep the order of the rows; equal is the key's value.
        if (result && keyKind == kCountEqual)
            result = navigation->Prepare(m_runtimeFile, key->GetDescription(), nullptr, 0,
                                         KEY_NAVIGATION_EQUAL_ONLY | KEY_NAVIGATION_FROM_RECORD);
        else if (result)
            result = navigation->PrepareFromRecord(m_runtimeFile, key->GetDescription(), false);
        if (result && keyKind != kCountEqual) navigation->Step(keyKind == kCountAfter ? 0 : 1);
        if (result) navigation->MarkStarted();
        if (result) result = counter->CountRecords(&count, flags, 0);
        counter->ResetKeyNavigation();
        if (!current->CopyPartsFrom(*aside, RECORD_PART_VALUES)) result = 0;
        m_runtimeFile->RefreshItemNullStates();
        if (!result || count < 0) return 0;
        *out = count;
        return 1;
    };
    CRecord* from = cursor ? cursor->GetRecordCopy() : nullptr;
    // A record that the cursor's own write moved along its key is counted
    // from where it is now.
    if (from && cursor->GetWrittenPoolId() >= 0 && m_recordPool) {
        const auto written = CSharedRef<CRecord>::Adopt(from->Clone(RECORD_PART_ALL));
        return written && m_recordPool->LoadEntry(written.Get(), cursor->GetWrittenPoolId()) ? countFrom(written.Get())
                                                                                               : countFrom(from);
    }
    return countFrom(from);
}

int32_t CTableContext::ExecuteAndFetch(CSqlTableAccess* cursor, CHostValue* out, CSqlRewriter* statement) {
    if (!cursor || !out || !statement) return 0;
    if (!cursor->ExecuteStatement(statement, 0, 1)) return 0;
    return cursor->FetchNextRow(*out, 0);
}

// The runtime item of memo index i, or null.
static CRuntimeItem* MemoItem(CRuntimeFile* file, int32_t memoIndex) {
    if (!file || memoIndex < 0 || memoIndex >= file->GetMemoItems().GetCount()) return nullptr;
    return static_cast<CRuntimeItem*>(file->GetMemoItems().GetAt(memoIndex));
}

int32_t CTableContext::GetMemoValue(int32_t memoIndex, CHostValue* out, int32_t) {
    if (!out) return 0;
    if (!m_runtimeFile) {
        // A closed file has no values: NULL.
        out->SetNullFlag();
        return 1;
    }
    CRuntimeItem* item = MemoItem(m_runtimeFile, memoIndex);
    if (!item) return 0;
    if (m_currentCursor) return m_currentCursor->GetItemValue(item->GetDescription(), *out);
    return item->GetValue(*out, 0);
}

int32_t CTableContext::SetMemoValue(int32_t memoIndex, CHostValue* value, int32_t) {
    CRuntimeItem* item = MemoItem(m_runtimeFile, memoIndex);
    return item && value ? AssignItemValue(item->GetDescription(), value) : 0;
}

int32_t CTableContext::SetMemoValueFromFile(int32_t memoIndex, const char16_t* path) {
    CRuntimeItem* item = MemoItem(m_runtimeFile, memoIndex);
    return item ? SetItemValueFromFile(item->GetDescription(), path) : 0;
}

int32_t CTableContext::SaveMemoToFile(int32_t memoIndex, const char16_t* path, int32_t) {
    if (!m_currentCursor) return 1;
    CRuntimeItem* item = MemoItem(m_runtimeFile, memoIndex);
    return item && path ? m_currentCursor->SaveItemValueToFile(item->GetDescription(), path) : 0;
}

int32_t CTableContext::AssignItemValue(IItemDescription* item, const CHostValue* value) {
    CRuntimeItem* runtimeItem = m_runtimeFile && item ? m_runtimeFile->FindItemForDescription(item) : nullptr;
    return runtimeItem && value ? runtimeItem->AssignValue(*value) : 0;
}

int32_t CTableContext::SetItemValueFromFile(IItemDescription* item, const char16_t* path) {
    CRuntimeItem* runtimeItem = m_runtimeFile && item ? m_runtimeFile->FindItemForDescription(item) : nullptr;
    return runtimeItem && path ? runtimeItem->SetValueFromFile(path) : 0;
}
