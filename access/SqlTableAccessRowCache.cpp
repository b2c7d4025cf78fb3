// The table cursor's own row cache (access/SqlTableAccess.h): while it is
// on, every row the cursor fetches is also kept in a CRecordCache
// (records/RecordCache.h), so that moves back over rows already read need
// no statement; rows are fetched into it up to the one a read asks for, and
// the rest of the result can be read into it at once. A memory view over the
// table context's shared row cache serves the cursor through the same
// cache.
#include "access/SqlTableAccess.h"

#include "access/TableCursorOwner.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "server/SqlResultReader.h"

bool CSqlTableAccess::IsRowCacheActive() const { return m_rowCache && m_rowCache->IsActive(); }

bool CSqlTableAccess::HasRowsOfItsOwn() const {
    return (m_resultReader && m_resultReader->IsResultOpen()) || IsRowCacheActive();
}

int32_t CSqlTableAccess::EnableRowCache(int32_t on) {
    if (on) {
        if (!m_rowCache) {
            m_rowCache = new CRecordCache(0);
            m_rowCache->AddInternalReference();
        }
        m_rowCache->SetFlags(m_rowCache->GetFlags() | CACHE_ACTIVE);
        if (m_rowCache->GetCount() == 0) OnRowCacheEnabledEmpty();
        return 1;
    }
    m_rowsOutOfOrder = 0;
    if (!m_rowCache) return 1;
    if (m_rowCache->GetInternalCount() <= 1 && m_rowCache->GetHostCount() == 0) {
        m_rowCache->Clear();
        m_rowCache->SetFlags(m_rowCache->GetFlags() & ~CACHE_ACTIVE);
    } else {
        ReleaseSharedObject(m_rowCache);
        m_rowCache = nullptr;
    }
    return 1;
}

int32_t CSqlTableAccess::GoToCachedRow(int64_t row) {
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (!m_rowCache || !saved || row < 0 || row > INT32_MAX) return 0;
    if (!m_rowCache->LoadEntry(saved, int32_t(row))) return 0;
    if (!m_runtimeFile->RestoreCurrentRecord()) return 0;
    m_runtimeFile->GetCurrentRecord()->SetState(0);
    m_rowFromResult = 0;
    m_rowFromCache = 1;
    m_currentRow = row;
    return 1;
}

int32_t CSqlTableAccess::ReadThroughCache(int32_t kind, int32_t, int64_t count, int64_t*, int32_t* outOfRange) {
    *outOfRange = 1;
    if (m_readingOn) {
        if (kind == READ_FIRST) kind = READ_NEXT;
        if (kind == READ_LAST) kind = READ_PREVIOUS;
        m_rowOffset = m_rowCache->GetCount();
    }
    if (count == 0) kind = READ_CURRENT;
    // The last row is the result's: the rest of the result comes into the
    // cache first, or the last row stored so far would be taken for it. The
    // rows it loads on the way leave the current record as it was.
    if (kind == READ_LAST && !m_memoryView && !m_rowCache->IsComplete()) {
        CRecordsAside aside(m_runtimeFile.Get());
        if (!aside.IsKept() || !ReadAllIntoCache() || !aside.PutBack()) return 0;
    }
    const int32_t steps = count > INT32_MAX ? INT32_MAX : count < -INT32_MAX ? -INT32_MAX : int32_t(count);
    int64_t target = -1;
    if (m_memoryView) {
        if (kind == READ_CURRENT) {
            target = m_memoryView->CurrentRow();
        } else if (!m_memoryView->Seek(kind, count, &target)) {
            return 0;
        }
    } else if (kind == READ_CURRENT) {
        target = m_currentRow;
    } else {
        const int32_t from = m_currentRow > INT32_MAX ? INT32_MAX : int32_t(m_currentRow);
        target = m_rowCache->Move(from, kind, steps);
    }
    if (target > INT32_MAX) target = INT32_MAX;
    if (m_memoryView || !m_rowCache->MayNeedFetch(int32_t(target))) {
        *outOfRange = target < 0 || m_rowCache->IsOutOfRange(int32_t(target)) ||
                              m_rowCache->IsEntryDeleted(int32_t(target))
                          ? 1
                          : 0;
        if (!*outOfRange) {
            m_currentRow = target;
            if (!GoToCachedRow(target)) return 0;
        }
        return 1;
    }
    // Rows are fetched into the cache until the target is stored; they pass
    // through the current record, which stays as it was when the read runs
    // out of range.
    CRecordsAside aside(m_runtimeFile.Get());
    if (!aside.IsKept()) return 0;
    const int64_t keptRow = m_currentRow;
    const int32_t keptHoldId = m_holdPoolId;
    const int32_t keptRank = m_duplicateRank;
    bool readOn = false;
    int32_t fetchedRow = 0;
    while (m_rowCache->GetCount() <= target) {
        m_rowLoadedByReadOn = 0;
        int32_t past = 1;
        if (!FetchAppend(&past)) {
            m_rowFromResult = 0;
            return 0;
        }
        if (past) {
            // Out of range, the cursor stays on the row it stood on, not on
            // the last row a continuation of the result read on from (and
            // holds when it finds nothing after it), and its record copy is
            // that row's again, not the last row a continuation reached.
            m_rowCache->MarkComplete();
            m_rowFromResult = 0;
            m_currentRow = keptRow;
            if (keptHoldId < 0 && m_holdPoolId >= 0) SetHold(CURSOR_HOLD_NONE, -1);
            if (readOn && m_recordCopy && keptRow >= 0 && m_rowCache->HasEntry(int32_t(keptRow))) {
                if (!m_rowCache->LoadEntry(m_recordCopy, int32_t(keptRow))) return 0;
                m_duplicateRank = keptRank;
            }
            *outOfRange = 1;
            return 1;
        }
        if (m_rowLoadedByReadOn) readOn = true;
        fetchedRow = 1;
    }
    aside.KeepNew();
    m_rowFromResult = fetchedRow;
    *outOfRange = 0;
    m_currentRow = target;
    return 1;
}

int32_t CSqlTableAccess::FetchAppend(int32_t* outOfRange) {
    int64_t remaining = 0;
    if (!MoveInResult(READ_NEXT, 0, outOfRange, 1, &remaining)) return 0;
    if (!*outOfRange) {
        CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
        // A row the server sent is no deleted record, whatever the current
        // record was marked before it was loaded.
        if (current) current->SetState(0);
        const int32_t at = m_currentRow > INT32_MAX ? INT32_MAX : int32_t(m_currentRow);
        const int32_t entry = current ? m_rowCache->PutAt(current, at) : -1;
        if (entry < 0) return 0;
        m_currentRow = entry;
        // The result's rows were read under the filter of its statement,
        // which the filter reference keeps.
        m_positioned = 1;
        return 1;
    }
    if (m_fullBlock != -1 && !m_rowCache->IsComplete()) return ReadOn(READ_NEXT, 0, outOfRange, 1);
    return 1;
}

int32_t CSqlTableAccess::ReadAllIntoCache() {
    if (!m_rowCache) return 0;
    if (m_rowCache->IsComplete()) return 1;
    if (!m_resultReader || !m_resultReader->IsResultOpen()) {
        if (!ReExecuteBound(0, 0)) return 0;
    }
    // The fetches move the reader and load rows; the cursor's own place, its
    // record copy and its hold are put back afterwards, and a row a
    // continuation loaded on the way is not the row of the read that asked.
    const int32_t keptLoadedByReadOn = m_rowLoadedByReadOn;
    const int64_t keptRow = m_currentRow;
    const int32_t keptRank = m_duplicateRank;
    const int32_t keptHoldId = m_holdPoolId;
    const int32_t keptHoldMode = m_holdMode;
    m_holdPoolId = -1;
    m_holdMode = CURSOR_HOLD_NONE;
    CRecord* keptCopy = m_recordCopy ? m_recordCopy->Clone(RECORD_PART_ALL) : nullptr;
    m_currentRow = m_rowCache->GetCount() - 1;
    int32_t result = 1;
    for (;;) {
        int32_t past = 1;
        if (!FetchAppend(&past)) {
            result = 0;
            break;
        }
        if (past) {
            m_rowCache->MarkComplete();
            break;
        }
    }
    if (m_holdPoolId >= 0) SetHold(CURSOR_HOLD_NONE, -1);
    m_holdPoolId = keptHoldId;
    m_holdMode = keptHoldMode;
    m_duplicateRank = keptRank;
    m_rowLoadedByReadOn = keptLoadedByReadOn;
    if (keptCopy) {
        if (m_recordCopy) {
            m_recordCopy->CopyPartsFrom(*keptCopy, RECORD_PART_ALL);
            ReleaseSharedObject(keptCopy);
        } else {
            m_recordCopy = keptCopy;
        }
    }
    m_currentRow = keptRow;
    if (keptRow >= 0 && m_rowCache->HasEntry(int32_t(keptRow)) && !GoToCachedRow(keptRow)) result = 0;
    return result;
}

void CSqlTableAccess::AttachMemoryView(ICursorMemoryView* view, CRecordCache* cache) {
    const int32_t keptHoldId = m_holdPoolId;
    const int32_t keptHoldMode = m_holdMode;
    m_holdPoolId = -1;
    m_holdMode = CURSOR_HOLD_NONE;
    ReleaseMemoryView();
    m_memoryView = view;
    if (cache != m_rowCache) {
        RetainElement(cache);
        ReleaseSharedObject(m_rowCache);
        m_rowCache = cache;
    }
    m_holdPoolId = keptHoldId;
    m_holdMode = keptHoldMode;
    FreeRowStatus();
    ReleaseSharedObject(m_resultReader);
    m_resultReader = nullptr;
    // The view reads in its key's order: no statement's order is mirrored.
    SetStatementReversed(false);
}

void CSqlTableAccess::ReleaseMemoryView() {
    ICursorMemoryView* view = m_memoryView;
    m_memoryView = nullptr;
    if (view) view->ReleaseView();
}
