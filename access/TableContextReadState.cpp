// Searches, re-reads, the browse key and the read states of CTableContext
// (access/TableContext.h): a search of a value (exact, or by prefix) and the
// reads that go on past its matches, reading the current record again by
// its default key, going back to the record as read, switching the key a
// file is browsed along without losing the place, and the out-of-range and
// found states of a key's cursor. The reads themselves are in
// TableContextRead.cpp.
#include "access/TableContext.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "server/SqlConnection.h"
#include "sql/KeyNavigation.h"

namespace {

constexpr uint32_t kSiteOutOfRangeNoCursor = 17;
constexpr uint32_t kSiteFoundNoCursor = 18;

// The read option with which the default cursor closes its statement after
// a re-read.
constexpr int32_t kReadOptionCloseAfter = 1;

}  // namespace

// ---- Searches.

int32_t CTableContext::SearchOnKey(const char16_t* browseKey, const char16_t* itemName, CHostValue* value,
                                   int32_t searchFlag, int32_t takeFlag, int32_t option, int64_t* remaining,
                                   int32_t direction, uint32_t readFlags) {
    if (!browseKey) browseKey = u"";
    if (!value) return 0;
    if (IsTextQuery() && m_connection && !m_connection->SupportsDerivedTables()) {
        // The query's rows are searched in memory: read them first, unless
        // they are there (a read would replace the current record, which a
        // search that finds nothing leaves as it was).
        if (!HasSharedRowCache() && !ReadOnKey(itemName, READ_FIRST, 1, option, remaining, readFlags)) return 0;
        readFlags |= kReadFlagMayReuse;
    }
    if (!HasSharedRowCache()) readFlags &= ~kReadFlagMayReuse;
    const int32_t searchDirection = direction ? 0 : 1;
    CSqlTableAccess* cursor = SelectCursor(browseKey, searchDirection, readFlags);
    if (!cursor) return 0;
    EndSharedRowsUnderOtherFilter(cursor);
    if (!HasSharedRowCache()) readFlags &= ~kReadFlagMayReuse;
    if (HasSharedRowCache()) {
        if (readFlags & kReadFlagMayReuse) {
            // Reading the rest of the attached cursor's rows may run its
            // statement again, which ends the sharing: the search then reads
            // with a SELECT of its own, as without shared rows.
            if (!cursor->OpenMemoryViewIfNeeded()) {
                if (HasSharedRowCache()) return 0;
                readFlags &= ~kReadFlagMayReuse;
            }
        } else {
            CloseSharedRowCache();
        }
    }
    cursor->SetReadFlags(readFlags);
    if (!cursor->SetSearch(itemName, *value, searchDirection, searchFlag)) return 0;
    return ReadCore(cursor, browseKey, direction ? READ_FIRST : READ_LAST, 1, takeFlag, option, remaining,
                    readFlags, 0);
}

int32_t CTableContext::Search(const char16_t* itemName, CHostValue* value, int32_t searchFlag, int32_t takeFlag,
                              int32_t option, int64_t* remaining, int32_t direction, uint32_t readFlags) {
    return SearchOnKey(itemName, itemName, value, searchFlag, takeFlag, option, remaining, direction, readFlags);
}

int32_t CTableContext::MarkSearchStarted(const char16_t* keyName) {
    if (!keyName) {
        if (m_currentCursor) m_currentCursor->MarkSearchStarted();
        return 1;
    }
    const auto cursor = CSharedRef<CSqlTableAccess>::Adopt(FindCursor(keyName));
    if (cursor) cursor->MarkSearchStarted();
    return 1;
}

// ---- Re-reads.

int32_t CTableContext::RereadRecord(int64_t record, int32_t, void*) {
    if (!CheckRecordNumber(record)) return 0;
    // A pooled current record keeps its entry across the re-read; it is the
    // record as read, whatever the host has set in the current record since.
    const int32_t keptPoolId = m_currentPoolId;
    if (keptPoolId >= 0) {
        AddRefPoolEntry(keptPoolId);
        LoadPoolEntry(keptPoolId);
    }
    CSqlTableAccess* cursor = CursorOfKey(u"");
    int32_t result = cursor ? RereadByKey(record, 1) : 0;
    if (cursor && cursor->GetReadOption() == kReadOptionCloseAfter) cursor->CloseStatement();
    if (keptPoolId >= 0) {
        ReleaseCurrentPoolEntry();
        m_currentPoolId = keptPoolId;
    }
    return result;
}

int32_t CTableContext::RereadByKey(int64_t, int32_t takeFlag) {
    CSqlTableAccess* cursor = CursorOfKey(u"");
    if (!cursor || !m_runtimeFile) return 0;
    const int32_t result = cursor->ReloadCurrentByKey(0, takeFlag);
    if (result && cursor->GetOutOfRange()) {
        // The record is gone: it stays as it was read, marked deleted.
        m_runtimeFile->RestoreCurrentRecord();
        m_runtimeFile->MarkCurrentDeleted();
        cursor->CloseStatement();
    }
    return result;
}

int32_t CTableContext::RevertToSavedRecord() {
    if (!m_runtimeFile) return 0;
    if (CRecord* current = m_runtimeFile->GetCurrentRecord()) current->SetState(0);
    return m_runtimeFile->RestoreCurrentRecord();
}

// ---- The browse key.

int32_t CTableContext::SwitchKey(const char16_t* keyName, uint32_t readFlags) {
    CSqlTableAccess* previous = m_currentCursor;
    if (!previous) {
        CTString defaultName;
        const auto defaultKey =
            CHostRef<IItemDescription>::Adopt(m_fileDescription ? m_fileDescription->GetDefaultKey() : nullptr);
        if (defaultKey) defaultName = defaultKey->GetName() ? defaultKey->GetName() : u"";
        previous = SelectCursor(defaultName.GetText(), READ_CURRENT, readFlags);
        if (!previous) return 0;
    }
    CSqlTableAccess* cursor = SelectCursor(keyName, READ_CURRENT, readFlags);
    if (!cursor) return 0;
    // A cursor that stands on the record as read (not past an end, where a
    // read that ran out of range left it) already reads on from it.
    CRecord* copy = cursor->GetRecordCopy();
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (cursor == previous && m_currentPoolId < 0 && cursor->GetHoldPoolId() < 0 && !cursor->GetOutOfRange() &&
        copy && saved && copy->Equals(saved, true))
        return 1;
    // The new cursor reads on from the record the file stands on: it is
    // placed on it, whatever it stood on before.
    if (m_currentPoolId >= 0) {
        if (!cursor->HoldPlace(CURSOR_HOLD_CLOSED, m_currentPoolId)) return 0;
        cursor->TakePlace();
        // The record the file stands on stays what it is, deleted or not.
        CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
        const int32_t state = current ? current->GetState() : 0;
        const int32_t result = ClearCurrentRecord(1);
        if (current) current->SetState(state);
        return result;
    }
    // The record as read, not a record the previous cursor holds: that one
    // may be another (the last it reached before a read ran out of range).
    const int32_t poolId = PoolRecordCopy(nullptr);
    if (poolId < 0) return 1;
    if (!cursor->HoldPlace(CURSOR_HOLD_MOVING, poolId)) return 0;
    cursor->TakePlace();
    return 1;
}

// ---- States.

int32_t CTableContext::GetOutOfRange(const char16_t* keyName, int32_t* outOfRange) {
    const auto cursor = CSharedRef<CSqlTableAccess>::Adopt(FindCursor(keyName));
    if (!cursor) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoCursor, kTableContextLocationFile,
                   kSiteOutOfRangeNoCursor, GetFileName(), keyName ? keyName : u"", keyName ? keyName : u"");
        return 0;
    }
    if (outOfRange) *outOfRange = cursor->GetOutOfRange();
    return 1;
}

int32_t CTableContext::GetFoundState(const char16_t* keyName, int32_t* found, int32_t* inRange) {
    const auto cursor = CSharedRef<CSqlTableAccess>::Adopt(FindCursor(keyName));
    if (!cursor) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoCursor, kTableContextLocationFile,
                   kSiteFoundNoCursor, GetFileName(), keyName ? keyName : u"", keyName ? keyName : u"");
        return 0;
    }
    int32_t inRangeNow = 0;
    const int32_t reported = cursor->GetFoundState(&inRangeNow);
    if (found) *found = reported && inRangeNow ? 1 : 0;
    if (inRange) *inRange = inRangeNow;
    return 1;
}
