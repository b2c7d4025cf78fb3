// The table cursor's reads (access/SqlTableAccess.h): first, last, next and
// previous along the current result (mirrored on a reversed statement), the
// walk over rows a write notification marked deleted, the continuation with
// a new SELECT after (or before) the last row of a full block, the record
// copy and the duplicate rank, the holds of pooled copies and the finding
// again of a held record in a memory view or in the cursor's own cache.
#include "access/SqlTableAccess.h"

#include "access/TableCursorOwner.h"
#include "host/ErrorContext.h"
#include "host/ErrorDefinitions.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kMessageModifiedSinceRead = 28591;

int32_t MirrorKind(int32_t kind) {
    switch (kind) {
    case READ_FIRST: return READ_LAST;
    case READ_LAST: return READ_FIRST;
    case READ_NEXT: return READ_PREVIOUS;
    case READ_PREVIOUS: return READ_NEXT;
    default: return kind;
    }
}

}  // namespace

int32_t CSqlTableAccess::GetFoundState(int32_t* inRange) const {
    if (inRange) *inRange = m_outOfRange ? 0 : 1;
    return m_foundAsReported;
}

void CSqlTableAccess::MarkPositioned() {
    m_positioned = 1;
    m_filterReference.Set(m_filter.Get());
}

void CSqlTableAccess::TakePlace() {
    m_positioned = 1;
    m_outOfRange = 0;
    m_lost = 0;
}

// ---- The common read.

int32_t CSqlTableAccess::Read(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining) {
    m_found = 0;
    int32_t candidate = 1;
    ITableCursorOwner* owner = GetCursorOwner();
    // The held record was not where it was held (a write moved it): the read
    // goes on from its old place.
    bool heldMoved = false;
    if (!m_keyName.IsEmpty() && (m_holdPoolId >= 0 || !m_positioned) && owner) {
        if ((kind == READ_NEXT || kind == READ_PREVIOUS) && owner->HasSharedRowCache()) {
            // The cursor whose rows are to be shared finds its held record in
            // them; one they no longer hold as it was (a write moved it) is
            // found by its key in a view of them, as other cursors find theirs.
            int32_t inOwnCache = 0;
            if (owner->IsSharedCacheAttachedTo(this) && !ResumeInOwnCache(&inOwnCache)) return 0;
            if (!inOwnCache) {
                int32_t found = 1;
                if (!ResumeFromHold(&found, &count, kind)) return 0;
                heldMoved = !found && m_holdPoolId >= 0;
            }
        } else if (kind == READ_FIRST || kind == READ_LAST) {
            // A cursor with no rows of its own reads the shared rows; a
            // result it was just given (a SELECT under its conditions) serves.
            SetHold(CURSOR_HOLD_NONE, -1);
            // So does a cursor that a write left holding its place with
            // neither a result nor a row cache to read from.
            const bool ownResult = m_resultReader && m_resultReader->IsResultOpen();
            const bool noRows = !HasRowsOfItsOwn();
            if (((!m_positioned && !ownResult) || noRows) && owner->HasSharedRowCache() &&
                !owner->IsSharedCacheAttachedTo(this) && !m_memoryView && !owner->OpenMemoryViewFor(this))
                return 0;
        }
    }
    // The rows of a statement read backward come in reverse order (a view
    // opened above reads in its key's order).
    if (IsStatementReversed()) {
        kind = MirrorKind(kind);
        if (kind == READ_FIRST || kind == READ_LAST) m_duplicateRank = 0;
    }
    m_outOfRange = 1;
    m_foundAsReported = 0;
    m_lastReadKind = kind;
    m_rowFromCache = 0;
    m_rowFromResult = 0;
    m_rowLoadedByReadOn = 0;
    int32_t result = IsRowCacheActive() || (m_memoryView && m_rowCache)
                         ? ReadThroughCache(kind, takeFlag, count, remaining, &candidate)
                                        : ReadFromResult(kind, takeFlag, count, remaining, &candidate);
    if (result && !candidate) {
        m_found = 1;
        if (m_rowLoadedByReadOn) {
            // The continuation's own read has loaded the row already; a
            // continuation of the row cache's fetch did not take it.
            m_rowLoadedByReadOn = 0;
            m_lastReadKind = kind;
            if (takeFlag && owner) result = owner->ClearCurrentRecord(0);
        } else {
            result = LoadCurrent(kind);
            if (result && takeFlag && owner) result = owner->ClearCurrentRecord(0);
        }
        if (!result) candidate = 1;
    } else if (!result) {
        candidate = 1;
    }
    if (!result || candidate) m_found = 0;
    // A record reached from a held record's old place is the cursor's place
    // from now on, whichever hold it was (the load lets go of a moving one
    // only): its next read and its per mille go from it.
    if (result && !candidate && heldMoved) SetHold(CURSOR_HOLD_NONE, -1);
    m_outOfRange = candidate;
    // Found says whether the record reached still matches the last search;
    // without a search every record reached is found.
    m_foundAsReported = !candidate && m_lastSearch.Replay(m_runtimeFile.Get()) ? 1 : 0;
    MarkPositioned();
    return result;
}

int32_t CSqlTableAccess::ReadFromResult(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining,
                                        int32_t* outOfRange) {
    int32_t result = MoveInResult(kind, takeFlag, outOfRange, count, remaining);
    if (result && *outOfRange) {
        const bool forward = kind == READ_FIRST || kind == READ_NEXT;
        const bool moreAfter = m_fullBlock != -1 && !(m_rowCache && m_rowCache->IsComplete());
        const bool moreBefore = !m_firstBlockWhole && (kind == READ_PREVIOUS || kind == READ_LAST);
        if ((forward && moreAfter) || moreBefore) result = ReadOn(kind, takeFlag, outOfRange, count);
    }
    m_rowFromResult = result && !*outOfRange ? 1 : 0;
    return result;
}

int64_t CSqlTableAccess::RowStep(bool forward, int64_t start, int64_t count, int64_t* remaining) const {
    const int64_t rows = m_resultReader ? m_resultReader->GetRowCount() : 0;
    if (m_deletedRows > 0 && m_rowStatus) {
        int64_t index = start;
        int64_t passed = 0;
        while (passed < count) {
            index += forward ? 1 : -1;
            if (index < 0 || index >= rows) {
                if (remaining) *remaining = passed;
                return -1;
            }
            if (GetRowStatus(index) != kRowDeleted) ++passed;
        }
        if (remaining) *remaining = passed;
        return index;
    }
    if (remaining) *remaining = forward ? rows - start - 1 : start;
    const int64_t target = forward ? start + count : start - count;
    return target < 0 || target >= rows ? -1 : target;
}

int32_t CSqlTableAccess::MoveInResult(int32_t kind, int32_t, int32_t* outOfRange, int64_t count,
                                      int64_t* remaining) {
    *outOfRange = 1;
    if (remaining) *remaining = 0;
    CSqlResultReader* reader = m_resultReader;
    const int64_t rows = reader ? reader->GetRowCount() : 0;
    if (!reader || rows <= 0) return 1;
    if (count == 0) kind = READ_CURRENT;
    const int64_t readerRow = reader->GetCurrentRowIndex();
    int64_t target = -1;
    switch (kind) {
    case READ_FIRST: target = RowStep(true, -1, count, remaining); break;
    case READ_LAST: target = RowStep(false, rows, count, remaining); break;
    case READ_NEXT: target = RowStep(true, readerRow, count, remaining); break;
    case READ_PREVIOUS: target = RowStep(false, readerRow, count, remaining); break;
    default: target = readerRow >= 0 && !reader->IsAtEnd() ? readerRow : -1; break;
    }
    if (target < 0) return 1;
    if (target != readerRow || reader->IsAtEnd()) {
        if (target != readerRow + 1 && !reader->SeekRow(target)) {
            CopyReaderError();
            return 0;
        }
        if (!reader->FetchNext(0)) {
            CopyReaderError();
            return 0;
        }
    }
    *outOfRange = reader->IsAtEnd() ? 1 : 0;
    m_currentRow = reader->GetCurrentRowIndex() + m_rowOffset;
    m_currentRowDeleted = 0;
    if (*outOfRange) return 1;
    return FetchCurrentRow(kind);
}

int32_t CSqlTableAccess::FetchCurrentRow(int32_t) {
    const int32_t poolId = m_resultReader ? GetRowStatus(m_resultReader->GetCurrentRowIndex()) : kRowAsInResult;
    if (poolId >= 0) {
        // A newer copy of the row written by this driver replaces the row as
        // the server sent it; the caller's LoadCurrent takes it as the copy.
        if (!LoadPoolEntry(poolId)) return 0;
        return m_runtimeFile->RestoreCurrentRecord();
    }
    return LoadRowIntoItems();
}

int32_t CSqlTableAccess::LoadRowIntoItems() {
    if (!m_runtimeFile || !m_resultReader) return 0;
    int32_t result = 1;
    const CSharedObjectArray& items = m_runtimeFile->GetItems();
    const int32_t count = items.GetCount();
    for (int32_t i = 0; i < count; ++i) {
        CRuntimeItem* item = items.GetAs<CRuntimeItem>(i);
        if (!item || item->IsCompositeKey()) break;
        if (!item->LoadValue(m_resultReader, 0)) result = 0;
    }
    if (!result) CopyReaderError();
    return result;
}

int32_t CSqlTableAccess::LoadCurrent(int32_t kind) {
    if (m_holdMode == CURSOR_HOLD_MOVING) SetHold(CURSOR_HOLD_NONE, -1);
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    if (!current) return 0;
    if (m_holdMode != CURSOR_HOLD_NONE && kind == READ_CURRENT) {
        CRecordPool* pool = RecordPool();
        const int32_t poolId = pool ? pool->Add(current) : -1;
        SetHold(m_holdMode, poolId);
        return 1;
    }
    if (m_recordCopy) {
        if (kind == READ_FIRST || kind == READ_LAST)
            m_duplicateRank = 0;
        else if (kind == READ_NEXT || kind == READ_PREVIOUS)
            m_duplicateRank = m_runtimeFile->CurrentRecordEquals(m_recordCopy) ? m_duplicateRank + 1 : 0;
    } else {
        m_recordCopy = current->Clone(RECORD_PART_ALL);
        return m_recordCopy ? 1 : 0;
    }
    return m_recordCopy->CopyPartsFrom(*current, RECORD_PART_ALL);
}

// ---- Continuation past the current result.

int32_t CSqlTableAccess::ReadOn(int32_t kind, int32_t takeFlag, int32_t* outOfRange, int64_t count) {
    ITableCursorOwner* owner = GetCursorOwner();
    if (!owner) return 1;
    if (m_resultReader) owner->NoteRowSize(m_resultReader->GetMaxLengthTotal());
    int32_t direction = kind == READ_FIRST ? READ_NEXT : kind == READ_LAST ? READ_PREVIOUS : kind;
    // The table context reads along the key's own order.
    if (IsStatementReversed()) direction = MirrorKind(direction);

    // With the row cache the continuation starts after its last entry.
    CRecord* setAside = nullptr;
    if (IsRowCacheActive() && m_rowCache->GetCount() > 0 && m_runtimeFile && m_runtimeFile->GetCurrentRecord()) {
        auto last = CSharedRef<CRecord>::Adopt(m_runtimeFile->GetCurrentRecord()->Clone(RECORD_PART_ALL));
        if (!last) return 0;
        if (m_rowCache->LoadEntry(last.Get(), m_rowCache->GetCount() - 1)) {
            setAside = m_recordCopy;
            m_recordCopy = last.Detach();
        }
    }
    // The record the continuation starts from decides the duplicate rank of
    // the row it reaches.
    const auto before = CSharedRef<CRecord>::Adopt(m_recordCopy ? m_recordCopy->Clone(RECORD_PART_VALUES) : nullptr);
    const int32_t rankBefore = m_duplicateRank;

    m_readingOn = 1;
    const int32_t result = owner->ReadFromRecord(this, takeFlag, direction, count);
    m_readingOn = 0;
    *outOfRange = m_outOfRange;
    m_firstBlockWhole = 0;
    if (result && !*outOfRange) {
        m_rowLoadedByReadOn = 1;
        m_duplicateRank = before && m_runtimeFile->CurrentRecordEquals(before.Get()) ? rankBefore + 1 : 0;
        ReleaseSharedObject(setAside);
    } else if (setAside) {
        ReleaseSharedObject(m_recordCopy);
        m_recordCopy = setAside;
    }
    return result;
}

// ---- Holds.

int32_t CSqlTableAccess::LoadPoolEntry(int32_t poolId) {
    CRecordPool* pool = RecordPool();
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    return pool && saved && poolId >= 0 ? pool->LoadEntry(saved, poolId) : 0;
}

int32_t CSqlTableAccess::HoldCurrentRecord(int32_t mode) {
    if (mode == CURSOR_HOLD_NONE) {
        SetHold(CURSOR_HOLD_NONE, -1);
        return 1;
    }
    CRecordPool* pool = RecordPool();
    if (!pool || !m_recordCopy) return 1;
    if (m_holdPoolId >= 0 && !pool->LoadEntry(m_recordCopy, m_holdPoolId)) return 0;
    if (!m_recordCopy->GetValues()) return 1;
    const int32_t poolId = pool->Add(m_recordCopy);
    if (poolId < 0) return 0;
    SetHold(mode, poolId);
    return 1;
}

void CSqlTableAccess::SetHold(int32_t mode, int32_t poolId) {
    if (!(m_holdMode == CURSOR_HOLD_CLOSED && mode == CURSOR_HOLD_MOVING)) m_holdMode = mode;
    if (poolId != m_holdPoolId) {
        SetWrittenCopy(-1);
        CRecordPool* pool = RecordPool();
        if (pool && poolId >= 0) pool->AddRefEntry(poolId);
        if (pool && m_holdPoolId >= 0) pool->ReleaseEntry(m_holdPoolId);
        m_holdPoolId = pool ? poolId : -1;
    }
    if (m_holdPoolId < 0) m_holdMode = CURSOR_HOLD_NONE;
    if (mode == CURSOR_HOLD_CLOSED) {
        FreeRowStatus();
        if (m_resultReader) m_resultReader->ResetResult();
    }
}

void CSqlTableAccess::SetWrittenCopy(int32_t poolId) {
    if (poolId == m_writtenPoolId) return;
    CRecordPool* pool = RecordPool();
    if (pool && poolId >= 0) pool->AddRefEntry(poolId);
    if (pool && m_writtenPoolId >= 0) pool->ReleaseEntry(m_writtenPoolId);
    m_writtenPoolId = pool ? poolId : -1;
}

int32_t CSqlTableAccess::HoldPlace(int32_t mode, int32_t poolId) {
    SetHold(mode, poolId);
    CRecordPool* pool = RecordPool();
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    if (!pool || m_holdPoolId < 0 || !current) return 1;
    if (!m_recordCopy && !(m_recordCopy = current->Clone(RECORD_PART_ALL))) return 0;
    return pool->LoadEntry(m_recordCopy, m_holdPoolId);
}

int32_t CSqlTableAccess::ResumeFromHold(int32_t* found, int64_t* count, int32_t kind) {
    *found = 1;
    if (m_holdPoolId < 0) return 1;
    ITableCursorOwner* owner = GetCursorOwner();
    if (!m_memoryView && (!owner || !owner->OpenMemoryViewFor(this) || !m_memoryView)) return 0;
    // The held record is found by its key through the record as read, which
    // comes back afterwards: a read that reaches nothing leaves it as it was.
    CRecordsAside aside(m_runtimeFile.Get());
    int32_t hit = 0;
    if (!aside.IsKept() || !LoadPoolEntry(m_holdPoolId) || !m_memoryView->Find(-1, m_duplicateRank, &hit) ||
        !aside.PutBack())
        return 0;
    *found = hit;
    m_currentRow = m_memoryView->CurrentRow();
    bool placedOnLast = false;
    if (m_currentRow < 0 && m_memoryView->RowCount() > 0) {
        // No record follows the held one's place: the view stands past its
        // end and steps back onto its last record (a read of the last one
        // would take the last match of a search the cursor made).
        int64_t entry = -1;
        if (!m_memoryView->Seek(READ_PREVIOUS, 1, &entry)) return 0;
        m_currentRow = entry;
        placedOnLast = true;
    }
    if (hit) {
        if (m_rowCache && m_recordCopy && m_currentRow >= 0) m_rowCache->LoadEntry(m_recordCopy, int32_t(m_currentRow));
        SetHold(CURSOR_HOLD_NONE, -1);
    } else if (m_currentRow >= 0) {
        // The view stands on the record after the held one's place (or on
        // the last record when none follows): the step to it counts as one.
        if (placedOnLast ? kind == READ_PREVIOUS : kind == READ_NEXT) *count = *count > 0 ? *count - 1 : 0;
    }
    return 1;
}

int32_t CSqlTableAccess::ResumeInOwnCache(int32_t* found) {
    *found = 1;
    if (m_holdPoolId < 0 || !m_rowCache) return 1;
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (!saved || !LoadPoolEntry(m_holdPoolId)) return 0;
    for (int pass = 0;; ++pass) {
        const int32_t entry = m_rowCache->FindById(saved->GetRecordId());
        if (entry >= 0) {
            m_currentRow = entry;
            break;
        }
        if (m_rowCache->IsComplete() || pass > 0) {
            *found = 0;
            return 1;
        }
        // The rows read into the cache on the way pass through the current
        // record, which stays the held one (a restored position's record),
        // not the row the cursor stood on before it held.
        CRecordsAside aside(m_runtimeFile.Get());
        if (!aside.IsKept() || !ReadAllIntoCache() || !aside.PutBack() || !LoadPoolEntry(m_holdPoolId)) return 0;
    }
    SetHold(CURSOR_HOLD_NONE, -1);
    return 1;
}

void CSqlTableAccess::RaiseReadError(const char16_t* keyName, uint32_t fileId, uint32_t site) {
    m_lost = 1;
    m_outOfRange = 1;
    m_foundAsReported = 0;
    RaiseError(m_errorContext.Get(), GetConnection(), kReportError, kErrorRecordNotFound, fileId, site, FileName(),
               keyName ? keyName : u"");
    if (!m_errorContext) return;
    m_errorContext->GetLastError().AppendMessage(&gstModuleDef, kMessageModifiedSinceRead);
    if (m_runtimeFile) {
        CTString dump;
        m_runtimeFile->DumpCurrentRecord(dump);
        m_errorContext->AppendDebugLineToLast(dump.GetText());
    }
    m_errorContext->SetReportLevel(kReportNoRowUpdated);
}
