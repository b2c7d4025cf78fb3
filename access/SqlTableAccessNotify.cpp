// The table cursor after the writes of its table context
// (access/SqlTableAccess.h): every cursor of a table context is told of each
// successful INSERT, UPDATE and DELETE, so that its row cache or memory view
// shows the new rows and a cursor standing on a row keeps its place (a
// pooled newer copy in the row status, or a hold that finds the record again
// at the next read). Also the return to a row read before, and the record
// as read read again by its key. Reads are in SqlTableAccessRead.cpp, the
// row cache in SqlTableAccessRowCache.cpp.
#include "access/SqlTableAccess.h"

#include <vector>

#include "access/TableCursorOwner.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlResultReader.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteRowNotCached = 11;
constexpr int32_t kWriteUpdate = 2;
constexpr int32_t kWriteInsert = 3;
constexpr int32_t kWriteDelete = 4;
constexpr uint32_t kWriteFlagShowNewRow = 0x40;

int32_t ClampRow(int64_t row) { return row > INT32_MAX ? INT32_MAX : row < -1 ? -1 : int32_t(row); }

}  // namespace

int32_t CSqlTableAccess::GoToRow(int64_t row, int32_t duplicateRank, int32_t holdPoolId) {
    if (IsRowCacheActive() || (m_memoryView && m_rowCache)) {
        if (!m_rowCache->HasEntry(ClampRow(row))) {
            RaiseReadError(m_keyName.GetText(), kTableAccessLocationFile, kSiteRowNotCached);
            return 0;
        }
        if (!GoToCachedRow(row)) return 0;
        m_duplicateRank = duplicateRank;
        if (m_memoryView) {
            SetHold(CURSOR_HOLD_MOVING, holdPoolId);
        } else {
            SetHold(CURSOR_HOLD_NONE, -1);
            if (!LoadCurrent(READ_CURRENT)) return 0;
        }
        m_rowFromCache = 1;
        m_outOfRange = 0;
        return 1;
    }
    SetHold(CURSOR_HOLD_NONE, -1);
    CSqlResultReader* reader = m_resultReader;
    if (!reader || !m_runtimeFile) return 0;
    const int64_t resultRow = row - m_rowOffset;
    int32_t outOfRange = 1;
    if (resultRow == reader->GetCurrentRowIndex() && !reader->IsAtEnd()) {
        if (!FetchCurrentRow(READ_CURRENT)) return 0;
        outOfRange = 0;
    } else {
        if (resultRow < 0 || resultRow >= reader->GetRowCount()) return 0;
        // The seek places the reader before the row; the step reads it.
        if (!reader->SeekRow(resultRow)) {
            CopyReaderError();
            return 0;
        }
        if (!reader->FetchNext(0)) {
            CopyReaderError();
            return 0;
        }
        if (reader->IsAtEnd()) return 0;
        m_currentRow = reader->GetCurrentRowIndex() + m_rowOffset;
        m_currentRowDeleted = 0;
        if (!FetchCurrentRow(READ_NEXT)) return 0;
        outOfRange = 0;
    }
    if (!m_runtimeFile->SaveCurrentRecord()) return 0;
    m_duplicateRank = duplicateRank;
    m_outOfRange = outOfRange;
    return LoadCurrent(READ_CURRENT);
}

void CSqlTableAccess::MarkCurrentRowDeleted() {
    if (m_holdMode == CURSOR_HOLD_MOVING) {
        SetHold(CURSOR_HOLD_CLOSED, m_holdPoolId);
        return;
    }
    if (m_holdPoolId >= 0 || !m_resultReader) return;
    const int64_t row = m_resultReader->GetCurrentRowIndex();
    if (row < 0) return;
    SetRowStatus(row, kRowDeleted);
    m_currentRowDeleted = 1;
}

void CSqlTableAccess::OnRowDeleted(CRecord* record) {
    if (!record || !m_rowCache) return;
    const int32_t entry = m_rowCache->FindById(record->GetRecordId());
    if (entry >= 0 && entry == m_currentRow) m_currentRowDeleted = 1;
}

int32_t CSqlTableAccess::AfterWrite(int32_t kind, int64_t sharedIndex, CSqlTableAccess* writer, uint32_t writeFlags,
                                    CRecord* before) {
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    if (!current) return 0;
    ITableCursorOwner* owner = GetCursorOwner();
    const bool ownCache = IsRowCacheActive() && !m_memoryView;
    const bool sharedComplete = owner && m_rowCache && owner->IsCompleteSharedCache(m_rowCache);
    // The record a DELETE removed: the one given, else the current record.
    CRecord* deleted = before ? before : current;
    // An UPDATE may move a row into or out of the filter the cursor's rows
    // were read under: their count is no longer the file's.
    if (kind == kWriteUpdate && m_filterReference.hasCondition) m_resultMissesWrites = 1;

    if (writer != this) {
        if (!ShowOtherCursorsWrite(kind, sharedIndex, writeFlags, current, before, deleted, ownCache, sharedComplete))
            return 0;
    } else if (kind == kWriteUpdate && ownCache && before) {
        // The writer's own cache shows the new values when it moves back.
        m_rowCache->OnRecordChanged(RECORD_CHANGE_MODIFIED, current, before, false);
        if (!NoteRowMovedInCache(before)) return 0;
    }
    return ProtectPlaceAfterWrite(kind, writer, writeFlags, current, before, deleted, sharedComplete);
}

int32_t CSqlTableAccess::ShowOtherCursorsWrite(int32_t kind, int64_t sharedIndex, uint32_t writeFlags,
                                               CRecord* current, CRecord* before, CRecord* deleted, bool ownCache,
                                               bool sharedComplete) {
    if (m_memoryView) {
        if (!m_memoryView->AfterWrite(kind, sharedIndex, writeFlags)) return 0;
        return 1;
    }
    if (sharedComplete) {
        if (kind == kWriteUpdate && before) return NoteRowMovedInCache(before);
        // The shared rows learnt of the row added or deleted; the result they
        // were read from, which the cursor keeps when they go, did not.
        m_resultMissesWrites = 1;
        // The shared rows took the added row at their end.
        if (kind == kWriteInsert && sharedIndex >= 0) return NoteRowAddedToCache(int32_t(sharedIndex), false);
        return 1;
    }
    if (kind == kWriteUpdate) {
        if (ownCache && before) {
            m_rowCache->OnRecordChanged(RECORD_CHANGE_MODIFIED, current, before, false);
            if (!NoteRowMovedInCache(before)) return 0;
        }
    } else if (kind == kWriteInsert) {
        m_resultMissesWrites = 1;
        const bool readShows = (m_readFlags & kReadFlagWholeResult) != 0;
        const bool writeShows = (writeFlags & kWriteFlagShowNewRow) != 0;
        if (ownCache && (readShows || writeShows)) {
            const bool first = IsStatementReversed();
            const int32_t entry = m_rowCache->OnRecordChanged(RECORD_CHANGE_ADDED, current, nullptr, first);
            if (entry >= 0 && first && m_currentRow >= 0) ++m_currentRow;  // the rows moved up
            if (entry >= 0 && !NoteRowAddedToCache(entry, first)) return 0;
            if (m_rowCache->IsComplete() || (readShows && writeShows))
                m_currentRow = first ? 0 : m_rowCache->GetCount() - 1;
        } else if (!m_orderItemName.IsEmpty()) {
            // The cursor's rows lack the row added: they are not the key's
            // rows any more.
            m_rowsOutOfOrder = 1;
        }
    } else if (kind == kWriteDelete) {
        OnRowDeleted(deleted);
        if (m_rowCache && m_rowCache->IsActive())
            m_rowCache->OnRecordChanged(RECORD_CHANGE_DELETED, nullptr, deleted, false);
        if (m_recordCopy && deleted->Equals(m_recordCopy, true))
            MarkCurrentRowDeleted();
        else
            m_resultMissesWrites = 1;
    }
    return 1;
}

int32_t CSqlTableAccess::ProtectPlaceAfterWrite(int32_t kind, CSqlTableAccess* writer, uint32_t writeFlags,
                                                CRecord* current, CRecord* before, CRecord* deleted,
                                                bool sharedComplete) {
    // A cursor standing on a row, or on the last one it reached before it ran
    // out of range, protects its place.
    const bool rewrite = (kind == kWriteUpdate || kind == kWriteInsert) && before;
    if (!m_positioned) {
        // A cursor holding the record a write changed (a key switched to)
        // goes on from where it was; a position saved on it, or its per
        // mille, is the record as written.
        if (rewrite && m_holdPoolId >= 0 && m_recordCopy && before->Equals(m_recordCopy, true))
            return KeepWrittenCopy(current);
        return 1;
    }
    if (!m_recordCopy) {
        // A server result in which the cursor reached no row no longer tells
        // the file's rows (a count must not take it): the cursor lets it go.
        // A view of the shared rows has been told of the write.
        if (!m_memoryView && !sharedComplete) Reset();
        return 1;
    }
    // An UPDATE of the record as read, or the INSERT that writes it again
    // after it was deleted.
    const bool standsOnIt = rewrite && before->Equals(m_recordCopy, true);
    const bool ownRecord = standsOnIt && m_holdPoolId < 0;
    if (ownRecord) {
        int32_t same = 0;
        if (!KeepsPlaceAfterWrite(before, &same)) return 0;
        // Same place in the order: the row shows the new copy.
        if (same) return ShowNewCopyInPlace(writer, current);
    } else if (kind == kWriteDelete && KeepsRecordAfterDelete(deleted)) {
        return 1;
    }
    return HoldPlaceAfterWrite(writer, writeFlags, current, standsOnIt);
}

int32_t CSqlTableAccess::NoteRowMovedInCache(CRecord* before) {
    if (m_orderItemName.IsEmpty()) return 1;
    int32_t same = 0;
    if (!KeepsPlaceAfterWrite(before, &same)) return 0;
    if (!same) m_rowsOutOfOrder = 1;
    return 1;
}

int32_t CSqlTableAccess::NoteRowAddedToCache(int32_t entry, bool first) {
    if (m_orderItemName.IsEmpty() || m_rowsOutOfOrder || !m_rowCache) return 1;
    // Rows the result has still to give may come before the added row.
    if (!m_rowCache->IsComplete()) {
        m_rowsOutOfOrder = 1;
        return 1;
    }
    // The row next to it, deleted rows passed over: the added row must
    // follow it along the order (a reversed statement's rows run backward).
    const int32_t step = first ? 1 : -1;
    int32_t neighbour = entry + step;
    while (m_rowCache->HasEntry(neighbour) && m_rowCache->IsEntryDeleted(neighbour)) neighbour += step;
    if (!m_rowCache->HasEntry(neighbour)) return 1;
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    const auto other = CSharedRef<CRecord>::Adopt(current ? current->Clone(RECORD_PART_ALL) : nullptr);
    if (!other || !m_rowCache->LoadEntry(other.Get(), neighbour)) return 0;
    int32_t order = 0;
    if (!CompareAlongOrder(other.Get(), current, &order)) return 0;
    if (order >= 0) m_rowsOutOfOrder = 1;
    return 1;
}

int32_t CSqlTableAccess::ShowNewCopyInPlace(CSqlTableAccess* writer, CRecord* current) {
    if (!m_rowFromCache && m_resultReader && m_resultReader->GetCurrentRowIndex() >= 0) {
        CRecordPool* pool = RecordPool();
        const int32_t poolId = pool ? pool->Add(current) : -1;
        if (poolId >= 0) SetRowStatus(m_resultReader->GetCurrentRowIndex(), poolId);
        m_currentRowDeleted = 0;
    }
    if (writer != this) return m_recordCopy->CopyPartsFrom(*current, RECORD_PART_ALL);
    return 1;
}

bool CSqlTableAccess::KeepsRecordAfterDelete(CRecord* deleted) {
    if (m_holdMode == CURSOR_HOLD_CLOSED) return true;
    const bool ours = m_rowCache && m_rowCache->IsActive()
                          ? m_rowCache->FindById(deleted->GetRecordId()) == ClampRow(m_currentRow) ||
                                deleted->Equals(m_recordCopy, true)
                          : deleted->Equals(m_recordCopy, true);
    // A view no longer holds the entry: its cursor keeps the record to
    // read on from its place.
    return ours && !m_memoryView;
}

int32_t CSqlTableAccess::HoldPlaceAfterWrite(CSqlTableAccess* writer, uint32_t writeFlags, CRecord* current,
                                             bool standsOnIt) {
    if ((writeFlags & kWriteFlagShowNewRow) && writer == this && !LoadCurrent(READ_CURRENT)) return 0;
    if (!HoldCurrentRecord(m_memoryView || IsRowCacheActive() ? CURSOR_HOLD_MOVING : CURSOR_HOLD_CLOSED)) return 0;
    // The cursor's own record moved along its order (or was written while
    // held): the hold keeps where it was, so that reads go on from there; a
    // position saved on the cursor is the record as written.
    if (standsOnIt && m_holdPoolId >= 0) return KeepWrittenCopy(current);
    return 1;
}

int32_t CSqlTableAccess::KeepWrittenCopy(CRecord* current) {
    CRecordPool* pool = RecordPool();
    const int32_t poolId = pool ? pool->Add(current) : -1;
    if (poolId < 0) return 0;
    SetWrittenCopy(poolId);
    return 1;
}

std::vector<CRuntimeItem*> CSqlTableAccess::PlacingItems() {
    std::vector<CRuntimeItem*> placing;
    CRuntimeItem* order = m_orderItemName.IsEmpty() || !m_runtimeFile
                              ? nullptr
                              : m_runtimeFile->FindItemByName(m_orderItemName.GetText());
    if (!order) return placing;
    if (order->IsCompositeKey()) {
        for (int32_t c = 0; c < order->GetComponentCount(); ++c)
            if (CRuntimeItem* component = order->GetComponent(c)) placing.push_back(component);
    } else {
        placing.push_back(order);
    }
    // As the ORDER BY's completion, up to an item that tells every row apart.
    for (int32_t i = 0;
         i < m_runtimeFile->GetIdentifyingItemCount() && !placing.empty() && !placing.back()->IsIdentifyingKey(); ++i) {
        CRuntimeItem* item = m_runtimeFile->GetIdentifyingItem(i);
        if (item && item != order && !item->IsCompositeKey() && !order->HasComponent(item)) placing.push_back(item);
    }
    return placing;
}

int32_t CSqlTableAccess::CompareAlongOrder(const CRecord* first, const CRecord* second, int32_t* order) {
    *order = 0;
    for (CRuntimeItem* item : PlacingItems()) {
        CHostValue a, b;
        if (!first->GetItemValue(a, item->GetDescription()) || !second->GetItemValue(b, item->GetDescription()))
            return 0;
        // NULL comes first, as the server orders it.
        if (a.IsNull() || b.IsNull()) {
            *order = a.IsNull() == b.IsNull() ? 0 : a.IsNull() ? -1 : 1;
        } else {
            int32_t result = 0;
            if (a.Compare(b, &result) != 0) return 0;
            *order = result < 0 ? -1 : result > 0 ? 1 : 0;
        }
        if (*order) return 1;
    }
    return 1;
}

int32_t CSqlTableAccess::KeepsPlaceAfterWrite(CRecord* before, int32_t* same) {
    *same = 0;
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    const std::vector<CRuntimeItem*> placing = PlacingItems();
    if (!before || !current || placing.empty()) return 1;
    // Their values before the write, read with the record put in place of
    // the current one for a moment, against their values now.
    const auto kept = CSharedRef<CRecord>::Adopt(current->Clone(RECORD_PART_ALL));
    if (!kept) return 0;
    std::vector<CHostValue> oldValues(placing.size());
    current->CopyPartsFrom(*before, RECORD_PART_ALL);
    m_runtimeFile->RefreshItemNullStates();
    bool got = true;
    for (size_t i = 0; i < placing.size(); ++i) got = got && placing[i]->GetValue(oldValues[i], 0);
    current->CopyPartsFrom(*kept, RECORD_PART_ALL);
    m_runtimeFile->RefreshItemNullStates();
    bool equal = got;
    for (size_t i = 0; equal && i < placing.size(); ++i) equal = placing[i]->EqualsValue(oldValues[i], 0);
    *same = equal ? 1 : 0;
    return 1;
}

int32_t CSqlTableAccess::ReloadCurrentByKey(int32_t, int32_t takeFlag) {
    CloseStatement();
    EnableRowCache(0);
    int32_t result = 0;
    {
        const auto condition = CSharedRef<CSqlRewriter>::Adopt(NewStatement());
        const auto select = CSharedRef<CSqlRewriter>::Adopt(condition ? NewStatement() : nullptr);
        result = condition && select && AppendWhereOnKeyAsRead(condition.Get(), false) &&
                 BuildSelect(select.Get(), 0, nullptr, kReadForward, condition.Get());
        if (result) result = ExecuteStatement(select.Get(), 0, takeFlag);
    }
    int64_t remaining = 0;
    if (result) result = Read(READ_FIRST, takeFlag, 1, &remaining);
    return result;
}

int32_t CSqlTableAccess::ReadFirstValues(int32_t, int32_t* outOfRange, CHostValue* values) {
    int64_t remaining = 0;
    const int32_t result = Read(READ_FIRST, 1, 1, &remaining);
    if (result && m_foundAsReported && values && m_runtimeFile) {
        CRuntimeItem* first = m_runtimeFile->GetItem(0);
        if (first && !first->GetValue(values[0], 0)) {
            if (outOfRange) *outOfRange = m_outOfRange;
            return 0;
        }
    }
    if (outOfRange) *outOfRange = m_outOfRange;
    return result;
}
