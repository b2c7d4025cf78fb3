// The record pool side of CTableContext (access/TableContext.h): the pool
// (records/RecordCache.h) keeps counted copies of the records that the
// current record and the cursors' holds refer to; these load an entry into
// the record as read, add copies and count entries up and down, and let a
// cursor keep its record in the pool when its server result goes.
#include "access/TableContext.h"

#include "records/Record.h"
#include "records/RecordCache.h"

int32_t CTableContext::LoadPoolEntry(int32_t id) {
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    return saved && m_recordPool ? m_recordPool->LoadEntry(saved, id) : 0;
}

int32_t CTableContext::LoadHoldEntry(CSqlTableAccess* cursor) {
    return cursor ? LoadPoolEntry(cursor->GetHoldPoolId()) : 0;
}

int32_t CTableContext::PoolRecordCopy(CSqlTableAccess* cursor) {
    if (!m_recordPool) return -1;
    CRecord* record = nullptr;
    if (cursor) {
        record = cursor->GetRecordCopy();
        if (record && cursor->GetHoldPoolId() >= 0) m_recordPool->LoadEntry(record, cursor->GetHoldPoolId());
    } else if (m_runtimeFile) {
        record = m_runtimeFile->GetSavedRecord();
    }
    if (!record || !record->GetValues()) return -1;
    return m_recordPool->Add(record);
}

int32_t CTableContext::PoolCurrentRecord() {
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    if (!m_recordPool || !current || !current->GetValues()) return -1;
    return m_recordPool->Add(current);
}

int32_t CTableContext::ReleasePoolEntry(int32_t id) { return m_recordPool ? m_recordPool->ReleaseEntry(id) : -1; }

void CTableContext::AddRefPoolEntry(int32_t id) {
    if (m_recordPool) m_recordPool->AddRefEntry(id);
}

void CTableContext::DetachCursor(CSqlTableAccess* cursor) {
    if (cursor && cursor->IsPositioned() && cursor->GetHoldMode() != CURSOR_HOLD_CLOSED)
        cursor->HoldCurrentRecord(CURSOR_HOLD_CLOSED);
}
