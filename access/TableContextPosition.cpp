// Saved positions of CTableContext (access/TableContext.h): the host saves
// where a key's cursor stands, moves elsewhere and comes back. A
// CSavedPosition (access/SavedPosition.h) keeps the cursor, its row, pooled
// copies of its record and of the current record, its last search and its
// filter; the cursor fills it and goes back to it through an
// stSavedCursorPlace (access/SavedCursorPlace.h). The context files every
// position under an identifier from gSavedPositionCounter, and the cursor
// files it too, so that a cursor whose result goes can tell its positions
// that their row numbers no longer hold.
#include "access/TableContext.h"

#include "access/SavedCursorPlace.h"
#include "access/SavedPosition.h"
#include "access/SharedRowCache.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"

#include <limits>
#include <new>

namespace {

constexpr uint32_t kSiteSaveNoCursor = 3;
constexpr uint32_t kSiteRestoreNoPosition = 2;
constexpr uint32_t kSiteCompareFirst = 19;
constexpr uint32_t kSiteCompareSecond = 20;
// The host's key-name buffer of a restore, its NUL included.
constexpr int32_t kKeyNameUnits = 256;
// Restore flag: the filter saved with the position comes back.
constexpr uint32_t kRestoreFilter = 0x1;

void CopyKeyName(char16_t* out, const CTString& name) {
    if (!out) return;
    const char16_t* text = name.GetText();
    int32_t n = 0;
    for (; text && text[n] && n < kKeyNameUnits - 1; ++n) out[n] = text[n];
    out[n] = 0;
}

}  // namespace

CSavedPosition* CTableContext::NewSavedPosition() {
    CSavedPosition* position = new (std::nothrow) CSavedPosition;
    if (!position) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    position->AddInternalReference();
    return position;
}

CSavedPosition* CTableContext::FindSavedPosition(int64_t id) const {
    if (id <= 0 || id > std::numeric_limits<int32_t>::max()) return nullptr;
    return static_cast<CSavedPosition*>(m_savedPositions.FindObject(CSharedObjectIdMap::IdKey(id)));
}

CSqlTableAccess* CTableContext::CursorOfKey(const char16_t* keyName) {
    if (CSqlTableAccess* found = FindCursor(keyName)) {
        found->ReleaseInternalReference();  // the map keeps it
        return found;
    }
    CSqlTableAccess* current = m_currentCursor;
    CSqlTableAccess* made = SelectCursor(keyName, 0, 0);
    m_currentCursor = current;
    return made;
}

int32_t CTableContext::SavePosition(int64_t* id, const char16_t* keyName, uint32_t) {
    if (!keyName) keyName = u"";
    if (id) *id = 0;
    const auto position = CSharedRef<CSavedPosition>::Adopt(NewSavedPosition());
    if (!position) return 0;
    position->SetName(keyName);
    CSqlTableAccess* cursor = CursorOfKey(keyName);
    if (!cursor) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoCurrentRecord, kTableContextLocationFile,
                   kSiteSaveNoCursor, GetFileName(), keyName, GetFileName());
        return 0;
    }

    stSavedCursorPlace place;
    int32_t result = cursor->SavePosition(place);
    if (result) {
        FillSavedPosition(position.Get(), cursor, place);
    } else if (m_errorContext && !m_errorContext->HasReport()) {
        // The cursor stands nowhere it could keep a copy of.
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoCurrentRecord, kTableContextLocationFile,
                   kSiteSaveNoCursor, GetFileName(), keyName, GetFileName());
    }

    // Filed in both maps under the counter's value before the counter moves,
    // so that a failure uses up no identifier.
    const int32_t next = result ? PeekSavedPositionId() : 0;
    void* key = CSharedObjectIdMap::IdKey(next);
    if (result && !next) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoCurrentRecord, kTableContextLocationFile,
                   kSiteSaveNoCursor, GetFileName(), keyName, GetFileName());
        result = 0;
    }
    if (result) result = FileSavedPosition(position.Get(), cursor, key);
    if (result) {
        TakeSavedPositionId();
        if (id) *id = next;
    }
    return result;
}

void CTableContext::FillSavedPosition(CSavedPosition* position, CSqlTableAccess* cursor, stSavedCursorPlace& place) {
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    MoveHeldPlaceToRecordAsItIs(place, saved);
    position->SetCursor(cursor);
    position->SetFilter(place.filter.filter.Get());
    position->Save(place.row, place.poolId, &place.lastSearch, place.duplicateRank);
    position->SetValid(place.valid != 0);
    // A position on the current record, which was deleted: its copy says
    // so, so that a restore knows the record is gone.
    if (current && current->IsDeleted() && saved && m_recordPool &&
        m_recordPool->FindById(saved->GetRecordId()) == place.poolId)
        m_recordPool->MarkDeletedById(saved->GetRecordId());
    place.Release(m_recordPool);  // the position holds its own pool reference
    if (m_currentPoolId >= 0) position->RelockBuffer(this, m_currentPoolId);
}

void CTableContext::MoveHeldPlaceToRecordAsItIs(stSavedCursorPlace& place, CRecord* saved) {
    // A cursor that holds the place its record had before a write saved
    // that place: a position on the record as read stands on the record
    // as it is now, whose copy later writes keep up to date.
    if (place.row < 0 && place.poolId >= 0 && saved && saved->GetValues() && m_recordPool) {
        const auto held = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_VALUES));
        int32_t same = 0;
        if (held && m_recordPool->LoadEntryValues(held.Get(), place.poolId) &&
            (CompareByDefaultKey(held.Get(), saved, &same) || CompareByIdentifyingItems(held.Get(), saved, &same)) &&
            same) {
            const int32_t record = m_recordPool->Add(saved);
            if (record >= 0 && record != place.poolId) {
                m_recordPool->AddRefEntry(record);
                m_recordPool->ReleaseEntry(place.poolId);
                place.poolId = record;
            }
        }
    }
}

int32_t CTableContext::FileSavedPosition(CSavedPosition* position, CSqlTableAccess* cursor, void* key) {
    int32_t result = 1;
    if (!m_savedPositions.InsertRetained(key, position)) {
        result = 0;
    } else if (!cursor->GetSavedPositions().InsertRetained(key, position)) {
        void* value = nullptr;
        if (m_savedPositions.Remove(key, &value, nullptr)) ReleaseSharedObject(static_cast<CSavedPosition*>(value));
        result = 0;
    }
    if (!result && m_errorContext) m_errorContext->ReportOutOfMemory();
    return result;
}

int32_t CTableContext::RestorePosition(char16_t* keyName, int64_t id, int32_t keep, uint32_t flags) {
    CSavedPosition* position = FindSavedPosition(id);
    if (!position) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoSuchPosition, kTableContextLocationFile,
                   kSiteRestoreNoPosition, GetFileName(), nullptr);
        return 0;
    }
    CopyKeyName(keyName, position->GetName());
    CSqlTableAccess* cursor = position->GetCursor();
    int32_t result = 0;
    int32_t kept = -1;
    int32_t fromCopy = 0;
    if (cursor) {
        m_currentCursor = cursor;
        stSavedCursorPlace place;
        place.row = position->GetRow();
        place.poolId = position->GetRecordEntry();  // the position's reference; not released here
        place.duplicateRank = position->GetDuplicateRank();
        place.valid = position->IsValid() ? 1 : 0;
        place.lastSearch.CopyFrom(position->GetLastSearch());
        place.filter.Set(position->GetFilter().filter.Get());
        place.filter.hasCondition = position->GetFilter().hasCondition;
        result = cursor->RestorePosition(place, flags, &fromCopy);
        place.poolId = -1;
        if (result && (flags & kRestoreFilter)) SetActiveFilter(place.filter.filter.Get());
        cursor->ReleaseInternalReference();
    }
    if (result && m_runtimeFile) {
        if (CRecord* current = m_runtimeFile->GetCurrentRecord()) current->SetState(0);
        kept = position->GetCurrentRecordEntry();
        if (kept != m_currentPoolId) {
            if (kept >= 0) AddRefPoolEntry(kept);
            ReleaseCurrentPoolEntry();
            m_currentPoolId = kept;
        }
        if (kept >= 0) result = LoadPoolEntry(kept) && m_runtimeFile->RestoreCurrentRecord() ? 1 : 0;
    }
    // A record restored from a pooled copy may have been written since (a
    // copy a cursor held as its place keeps the values the record had
    // there), or deleted and maybe written again: the server's row is what
    // the position stands on now. An SQL text cannot be read by key; its
    // rows tell whether its result, run again since, still holds it.
    const int32_t shown = kept >= 0 ? kept : position->GetRecordEntry();
    if (result && cursor && m_recordPool && shown >= 0 &&
        ((fromCopy && kept < 0) || m_recordPool->IsEntryDeleted(shown))) {
        if (IsTextQuery())
            MarkRestoredTextRecordIfGone();
        else
            result = RereadRestoredRecord(cursor);
    }
    if (!keep) FreePosition(id);
    return result;
}

int32_t CTableContext::RereadRestoredRecord(CSqlTableAccess* cursor) {
    CSqlTableAccess* reader = CursorOfKey(u"");
    if (!reader || !reader->ReloadCurrentByKey(0, 1)) return 0;
    const bool gone = reader->GetOutOfRange() != 0;
    reader->CloseStatement();
    if (gone) {
        // Still gone: the pooled copy stands, marked deleted as a re-read
        // leaves it, so that a modify writes it again.
        m_runtimeFile->MarkCurrentDeleted();
        return 1;
    }
    // The cursor reads on from the record as it is now, and tells whether
    // that still matches the position's search.
    cursor->ReplaySavedSearch(cursor->GetLastSearch());
    const int32_t poolId = PoolCurrentRecord();
    return poolId >= 0 ? cursor->HoldPlace(CURSOR_HOLD_MOVING, poolId) : 1;
}

void CTableContext::MarkRestoredTextRecordIfGone() {
    const auto shared = CSharedRef<CSharedRowCache>::Retain(m_sharedRowCache);
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (!shared || !saved) return;
    // Rows that cannot be had whole tell nothing: the record stays as it is.
    CRecordCache* rows = shared->TakeOverCache();
    if (!rows || m_sharedRowCache != shared.Get()) return;
    const int32_t entry = rows->FindById(saved->GetRecordId());
    if (entry < 0 || rows->IsEntryDeleted(entry)) m_runtimeFile->MarkCurrentDeleted();
}

int32_t CTableContext::FreePosition(int64_t id) {
    if (!FindSavedPosition(id)) return 1;
    void* key = CSharedObjectIdMap::IdKey(id);
    void* value = nullptr;
    if (!m_savedPositions.Remove(key, &value, nullptr)) return 1;
    auto* position = static_cast<CSavedPosition*>(value);
    if (CSqlTableAccess* cursor = position->GetCursor()) {
        void* filed = nullptr;
        if (cursor->GetSavedPositions().Remove(key, &filed, nullptr))
            ReleaseSharedObject(static_cast<CSavedPosition*>(filed));
        cursor->ReleaseInternalReference();
    }
    ReleaseSharedObject(position);
    return 1;
}

void CTableContext::FreeAllPositions() {
    while (m_savedPositions.GetCount() > 0) {
        int32_t position = 0;
        void* value = nullptr;
        void* key = nullptr;
        if (!m_savedPositions.GetNext(position, false, &value, &key)) break;
        const int32_t before = m_savedPositions.GetCount();
        FreePosition(int64_t(reinterpret_cast<intptr_t>(key)));
        if (m_savedPositions.GetCount() == before) break;
    }
}

int32_t CTableContext::CompareSavedPositions(int64_t first, int64_t second, int32_t* equal) {
    if (equal) *equal = 0;
    if (first == second) {
        if (equal) *equal = 1;
        return 1;
    }
    CSavedPosition* a = FindSavedPosition(first);
    if (!a) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoSuchPosition, kTableContextLocationFile,
                   kSiteCompareFirst, GetFileName(), nullptr);
        return 0;
    }
    CSavedPosition* b = FindSavedPosition(second);
    if (!b) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoSuchPosition, kTableContextLocationFile,
                   kSiteCompareSecond, GetFileName(), nullptr);
        return 0;
    }
    int32_t same = 0;
    const int32_t result = ComparePositions(a, b, &same);
    if (equal) *equal = same;
    return result;
}

int32_t CTableContext::ComparePositions(CSavedPosition* first, CSavedPosition* second, int32_t* equal) {
    *equal = 0;
    CSqlTableAccess* a = first->GetCursor();
    CSqlTableAccess* b = second->GetCursor();
    const bool sameCursor = a && a == b;
    if (a) a->ReleaseInternalReference();
    if (b) b->ReleaseInternalReference();
    // Row numbers name rows of one cursor's current result only.
    if (sameCursor && first->GetRow() >= 0 && second->GetRow() >= 0 && first->GetRow() == second->GetRow()) {
        *equal = 1;
        return 1;
    }
    if (!ComparePositionsByKey(first, second, equal)) ComparePositionsLastResort(first, second, equal);
    return 1;
}

int32_t CTableContext::ComparePositionsByKey(CSavedPosition* first, CSavedPosition* second, int32_t* equal) {
    auto poolIdOf = [](CSavedPosition* p) {
        return p->GetRecordEntry() >= 0 ? p->GetRecordEntry() : p->GetCurrentRecordEntry();
    };
    const int32_t a = poolIdOf(first);
    const int32_t b = poolIdOf(second);
    if (a < 0 || b < 0) return 0;
    if (a == b) {
        *equal = 1;
        return 1;
    }
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (!saved || !m_recordPool) return 0;
    const auto left = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_VALUES));
    const auto right = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_VALUES));
    return left && right && m_recordPool->LoadEntryValues(left.Get(), a) &&
                   m_recordPool->LoadEntryValues(right.Get(), b)
               ? CompareByDefaultKey(left.Get(), right.Get(), equal)
               : 0;
}

int32_t CTableContext::CompareByDefaultKey(CRecord* left, CRecord* right, int32_t* equal) {
    const auto key =
        CHostRef<IItemDescription>::Adopt(m_fileDescription ? m_fileDescription->GetDefaultKey() : nullptr);
    int32_t result = 0;
    CHostValue leftValue;
    CHostValue rightValue;
    if (key && key->IsUniqueKey() && left->GetItemValue(leftValue, key.Get()) &&
        right->GetItemValue(rightValue, key.Get())) {
        if (leftValue.IsNull() != rightValue.IsNull()) {
            *equal = 0;
            result = 1;
        } else if (!leftValue.IsNull()) {
            int32_t same = 0;
            if (leftValue.Equals(rightValue, &same) == HOSTSTATUS_OK) {
                *equal = same ? 1 : 0;
                result = 1;
            }
        }
    }
    return result;
}

int32_t CTableContext::CompareByIdentifyingItems(CRecord* left, CRecord* right, int32_t* equal) {
    const int32_t count = m_runtimeFile ? m_runtimeFile->GetIdentifyingItemCount() : 0;
    if (count == 0) return 0;
    // An item that tells every row apart decides alone; else they all do.
    int32_t first = 0;
    int32_t last = count - 1;
    for (int32_t i = 0; i < count; ++i) {
        CRuntimeItem* item = m_runtimeFile->GetIdentifyingItem(i);
        if (item && item->IsIdentifyingKey()) {
            first = last = i;
            break;
        }
    }
    int32_t same = 1;
    for (int32_t i = first; i <= last && same; ++i) {
        CRuntimeItem* item = m_runtimeFile->GetIdentifyingItem(i);
        CHostValue leftValue;
        CHostValue rightValue;
        if (!item || !left->GetItemValue(leftValue, item->GetDescription()) ||
            !right->GetItemValue(rightValue, item->GetDescription()))
            return 0;
        same = leftValue.IsNull() == rightValue.IsNull() ? 1 : 0;
        if (same && !leftValue.IsNull() && leftValue.Equals(rightValue, &same) != HOSTSTATUS_OK) return 0;
    }
    *equal = same ? 1 : 0;
    return 1;
}

// ---- Positions in per mille.

namespace {

constexpr uint32_t kSitePerMilleNoCursor = 1;

}  // namespace

int32_t CTableContext::GetPositionPerMille(int32_t* perMille, const char16_t* keyName, uint32_t flags) {
    if (!keyName) keyName = u"";
    CSqlTableAccess* cursor = FindCursor(keyName);
    int32_t result = 0;
    // A cursor that holds the record the file stands on (a key switched to)
    // has a place too.
    if (cursor && (cursor->IsPositioned() || cursor->GetHoldPoolId() >= 0)) {
        result = cursor->GetPositionPerMille(perMille, flags);
    } else {
        if (perMille) *perMille = -1;
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoCurrentRecord, kTableContextLocationFile,
                   kSitePerMilleNoCursor, GetFileName(), keyName, GetFileName());
    }
    if (cursor) cursor->ReleaseInternalReference();
    return result;
}

int32_t CTableContext::SetPositionPerMille(const char16_t* keyName, int32_t perMille, int64_t ignored,
                                           uint32_t flags) {
    CSqlTableAccess* cursor = FindCursor(keyName);
    if (!cursor) return 1;
    int32_t result = cursor->SetPositionPerMille(perMille, int32_t(ignored), flags);
    // The record reached is the record as read; a move that reached none
    // leaves the current record as it was (a deleted one stays deleted).
    if (result && !cursor->GetOutOfRange()) result = ClearCurrentRecord(0);
    cursor->ReleaseInternalReference();
    return result;
}

int32_t CTableContext::CountForCursor(int64_t* count, uint32_t flags, CSqlTableAccess* cursor, int32_t kind) {
    return Count(count, flags, flags & kReadFlagWholeResult, cursor, kind);
}

int32_t CTableContext::MoveOnKey(CSqlTableAccess*, const char16_t* itemName, int32_t kind, int64_t count,
                                 uint32_t readFlags) {
    // The record reached becomes the current record and the record as read.
    int64_t remaining = 0;
    return MoveOnKey(itemName, kind, count, 1, 0, &remaining, readFlags);
}
