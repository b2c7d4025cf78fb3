// The table cursor's saved positions (access/SqlTableAccess.h,
// access/SavedCursorPlace.h): where the cursor stands is kept as a row
// number with a pooled copy of its record, so that the cursor goes back to
// the row while its result or row cache still holds it and otherwise to the
// pooled copy, which its next read finds again along the key.
#include "access/SqlTableAccess.h"

#include "access/SavedCursorPlace.h"
#include "access/TableCursorOwner.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "server/SqlResultReader.h"

void stSavedCursorPlace::Release(CRecordPool* pool) {
    if (pool && poolId >= 0) pool->ReleaseEntry(poolId);
    poolId = -1;
    row = -1;
    valid = 0;
    deleted = 0;
    lastSearch.Clear();
    filter.Release();
}

int32_t CSqlTableAccess::SavePosition(stSavedCursorPlace& place) {
    CRecordPool* pool = RecordPool();
    if (!pool) return 0;
    place.Release(pool);
    // The filter the row was read under.
    place.filter.Set(m_filterReference.Matches(m_filter.Get()) ? m_filter.Get() : m_filterReference.filter.Get());
    place.lastSearch.CopyFrom(m_lastSearch);
    place.duplicateRank = m_duplicateRank;
    place.valid = 1;
    if (m_positioned && m_holdPoolId < 0 && !m_currentRowDeleted && m_currentRow >= 0 && m_recordCopy) {
        place.row = m_currentRow > INT32_MAX ? INT32_MAX : int32_t(m_currentRow);
        place.poolId = pool->Add(m_recordCopy);
    } else if (m_holdPoolId >= 0) {
        // A hold of the record from before the cursor's own write saves the
        // record as written.
        place.poolId = m_writtenPoolId >= 0 ? m_writtenPoolId : m_holdPoolId;
    } else if (m_recordCopy && m_recordCopy->GetValues()) {
        place.poolId = pool->Add(m_recordCopy);
        // The row the cursor stood on was deleted: its copy says so, so that
        // a restore knows the record is gone.
        if (m_currentRowDeleted && place.poolId >= 0) pool->MarkDeletedById(m_recordCopy->GetRecordId());
    } else if (m_runtimeFile && m_runtimeFile->GetSavedRecord()) {
        place.poolId = pool->Add(m_runtimeFile->GetSavedRecord());
        place.valid = 0;
    }
    if (place.poolId < 0) return 0;
    pool->AddRefEntry(place.poolId);
    return 1;
}

int32_t CSqlTableAccess::RestorePosition(const stSavedCursorPlace& place, uint32_t flags, int32_t* fromCopy) {
    int32_t result = 1;
    if (fromCopy) *fromCopy = 0;
    if (place.poolId >= 0) {
        CRecordPool* pool = RecordPool();
        const bool cacheRow = (IsRowCacheActive() || m_memoryView) && m_rowCache && m_rowCache->HasEntry(place.row);
        // A result row is only the saved one while the result still stands.
        const bool resultRow = !IsRowCacheActive() && !m_memoryView && m_resultReader &&
                               m_resultReader->IsResultOpen() && place.row - m_rowOffset >= 0 &&
                               place.row - m_rowOffset < m_resultReader->GetRowCount();
        if (place.valid && pool && !pool->IsEntryDeleted(place.poolId) && !place.deleted && place.row >= 0 &&
            m_holdMode != CURSOR_HOLD_CLOSED && (cacheRow || resultRow))
            result = GoToRow(place.row, place.duplicateRank, place.poolId);
        else if ((result = RestoreByPool(place)) && fromCopy)
            *fromCopy = 1;
    }
    if (!result) return 0;
    ReplaySavedSearch(place.lastSearch);
    m_foundAsReported = m_lastSearch.Replay(m_runtimeFile.Get()) ? 1 : 0;
    if (flags & 1) RestoreFilterState(place.filter.filter.Get(), 1);
    TakePlace();
    return 1;
}

int32_t CSqlTableAccess::RestoreByPool(const stSavedCursorPlace& place) {
    if (!m_runtimeFile) return 0;
    SetHold(CURSOR_HOLD_MOVING, place.poolId);
    if (!LoadPoolEntry(place.poolId) || !m_runtimeFile->RestoreCurrentRecord()) return 0;
    m_runtimeFile->GetCurrentRecord()->SetState(0);
    m_rowFromResult = 0;
    m_rowFromCache = 1;
    m_duplicateRank = place.duplicateRank;
    if (m_recordCopy)
        m_recordCopy->CopyPartsFrom(*m_runtimeFile->GetCurrentRecord(), RECORD_PART_ALL);
    else
        m_recordCopy = m_runtimeFile->GetCurrentRecord()->Clone(RECORD_PART_ALL);
    if (m_holdMode == CURSOR_HOLD_CLOSED || place.deleted) return 1;
    if (IsRowCacheActive() && !m_memoryView && m_filterReference.Matches(m_filter.Get())) {
        const int32_t entry = m_rowCache->FindById(m_runtimeFile->GetSavedRecord()->GetRecordId());
        if (entry >= 0) return GoToRow(entry, place.duplicateRank, place.poolId);
    }
    return 1;
}

// ---- Memory views.

int32_t CSqlTableAccess::OpenMemoryViewIfNeeded() {
    if (m_memoryView) {
        SetHold(CURSOR_HOLD_NONE, -1);
        return 1;
    }
    ITableCursorOwner* owner = GetCursorOwner();
    return owner && owner->OpenMemoryViewFor(this) && m_memoryView ? 1 : 0;
}

void CSqlTableAccess::DetachFromSharedCache() {
    if (!m_memoryView) return;
    if (m_positioned && m_holdPoolId < 0) {
        // A cursor that a next or previous read took past the end keeps the
        // record it reached last, to read back from; it stays out of range.
        const bool pastEnd = m_outOfRange && (m_lastReadKind == READ_NEXT || m_lastReadKind == READ_PREVIOUS);
        if (m_recordCopy && m_recordCopy->GetValues() && ((m_currentRow >= 0 && !m_outOfRange) || pastEnd)) {
            HoldCurrentRecord(CURSOR_HOLD_MOVING);
        } else {
            m_lost = 1;
            m_outOfRange = 1;
            m_foundAsReported = 0;
        }
    }
    ReleaseMemoryView();
    ReleaseSharedObject(m_rowCache);
    m_rowCache = nullptr;
    m_currentRow = -1;
    InvalidateSavedPositions();
}
