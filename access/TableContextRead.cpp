// The reads of CTableContext (access/TableContext.h): first, last, next and
// previous along a key, moves by a number of records, the SELECT of a read
// with its fetch block, and the continuation of reads from a record (past
// a full block, or from a record a cursor holds) with a new SELECT after or
// before it along the key. Searches, re-reads, the browse key and the
// states are in TableContextReadState.cpp.
#include <new>

#include "access/SharedRowCache.h"
#include "access/TableContext.h"
#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"
#include "sql/KeyNavigation.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteFilterOnTextQuery = 15;
constexpr uint32_t kSiteEqualRecordGone = 23;
constexpr uint32_t kSiteOrderCannotFindRecord = 28;

// Read flags tested here.

// Query flag of a query whose text joins tables.
constexpr uint32_t kQueryFlagJoin = 0x80000000u;

// Count flag of a count of records.
constexpr uint32_t kCountFlagCount = 16;

// Rows per fetch block when automatic: this many bytes per block, and at
// least this many rows.
constexpr int64_t kAutomaticBlockBytes = 1048576;
constexpr int64_t kAutomaticBlockMinimumRows = 20;

// Execution modes of a read's SELECT.
constexpr int32_t kExecuteRead = 1;
constexpr int32_t kExecuteBoundQuery = 3;

bool IsRealItem(IItemDescription* item) {
    const int32_t type = item ? item->GetItemType() : 0;
    return type == ITEM_REAL32 || type == ITEM_REAL64;
}

// Letters A to Z compared without regard to case, other characters exactly.
bool SameAsciiNoCase(const char16_t* a, const char16_t* b) {
    if (!a) a = u"";
    if (!b) b = u"";
    for (;; ++a, ++b) {
        char16_t x = *a;
        char16_t y = *b;
        if (x >= u'a' && x <= u'z') x = char16_t(x - u'a' + u'A');
        if (y >= u'a' && y <= u'z') y = char16_t(y - u'a' + u'A');
        if (x != y) return false;
        if (!x) return true;
    }
}

bool IsForwardKind(int32_t kind) { return kind == READ_FIRST || kind == READ_NEXT; }

}  // namespace

// ---- Reads along a key.

int32_t CTableContext::ReadOnKey(const char16_t* keyName, int32_t kind, int32_t takeFlag, int32_t option,
                                 int64_t* remaining, uint32_t readFlags) {
    return ReadOnKeyBy(keyName, kind, 1, takeFlag, option, remaining, readFlags);
}

int32_t CTableContext::ReadOnKeyBy(const char16_t* keyName, int32_t kind, int64_t count, int32_t takeFlag,
                                   int32_t option, int64_t* remaining, uint32_t readFlags) {
    if (!keyName) keyName = u"";
    CSqlTableAccess* current = m_currentCursor;
    if (m_firstReadPending && !m_activeFilter) readFlags = PrepareFirstRead(current, keyName, readFlags);
    CSqlTableAccess* cursor = CursorForFirstRead(current, keyName, kind, readFlags);
    if (!cursor) return 0;

    HoldPlaceUnderNewFilter(cursor, kind);
    if ((kind == READ_NEXT || kind == READ_PREVIOUS) && !ViewTextRowsAlongKey(cursor, &readFlags)) return 0;

    int32_t newStatement = 0;
    if (kind == READ_FIRST || kind == READ_LAST) {
        readFlags = ReuseFlagsForReadFromEnd(cursor, readFlags);
        const bool resultCannotServe = ReadFromEndNeedsNewSelect(cursor, kind, readFlags);
        bool isNew = StartReadFromEnd(cursor, keyName, readFlags, resultCannotServe);
        if (!ShareRowsForReadFromEnd(cursor, keyName, readFlags, &isNew)) return 0;
        newStatement = isNew ? 1 : 0;
    }

    int32_t result = ReadCore(cursor, keyName, kind, count, takeFlag, option, remaining, readFlags, newStatement);
    if (!result) {
        AfterFailedRead(cursor);
        return 0;
    }
    // An SQL-text query read wholly is read once more from memory.
    if ((kind == READ_FIRST || kind == READ_LAST) && IsTextQuery() && !(readFlags & kReadFlagQueryOrder) &&
        !(readFlags & kReadFlagMayReuse))
        result = ReadOnKeyBy(keyName, kind, count, takeFlag, option, remaining, readFlags | kReadFlagMayReuse);
    return result;
}

uint32_t CTableContext::PrepareFirstRead(CSqlTableAccess* current, const char16_t* keyName, uint32_t readFlags) {
    CKeyNavigation* navigation = current ? current->GetKeyNavigation() : nullptr;
    const bool started = navigation && navigation->IsStarted();
    if (!started &&
        (IsTextQuery() || (readFlags & kReadFlagQueryOrder) ||
         (current && CompareNoCaseHost(current->GetOrderItemName().GetText(), keyName) == 0 &&
          !(current->GetReadFlags() & kReadFlagQueryOrder))))
        readFlags |= kReadFlagMayReuse;
    if (readFlags & kReadFlagNoCompletion) {
        if (current) current->EnableRowCache(0);
        if (HasSharedRowCache()) CloseSharedRowCache();
    }
    return readFlags;
}

CSqlTableAccess* CTableContext::CursorForFirstRead(CSqlTableAccess* current, const char16_t* keyName, int32_t kind,
                                                   uint32_t readFlags) {
    CSqlTableAccess* cursor = nullptr;
    // The opening's result serves the first read along its key unless a
    // filter was set on it since.
    if (m_firstReadPending && (readFlags & kReadFlagWholeResult) && current &&
        SameAsciiNoCase(current->GetKeyName().GetText(), keyName) &&
        current->GetFilterReference().Matches(current->GetFilter())) {
        cursor = current;
        cursor->MarkPositioned();
    } else {
        cursor = SelectCursor(keyName, kind, readFlags);
    }
    m_firstReadPending = 0;
    return cursor;
}

uint32_t CTableContext::ReuseFlagsForReadFromEnd(CSqlTableAccess* cursor, uint32_t readFlags) {
    if ((readFlags & kReadFlagMayReuse) && cursor->IsPositioned() &&
        ((cursor->GetReadFlags() ^ readFlags) & kReadFlagQueryOrder) && !HasSharedRowCache())
        readFlags &= ~kReadFlagMayReuse;
    return readFlags;
}

bool CTableContext::ReadFromEndNeedsNewSelect(CSqlTableAccess* cursor, int32_t kind, uint32_t readFlags) {
    // Rows that a write put out of the key's order do not give its ends.
    bool isNew = !cursor->GetFilterReference().Matches(cursor->GetFilter()) || cursor->AreRowsOutOfOrder();
    if ((readFlags & kReadFlagMayReuse) && (readFlags & kReadFlagWholeResult) && !m_isQuery) {
        const bool reversed = cursor->IsStatementReversed();
        const bool readingFarEnd = reversed ? kind == READ_FIRST : kind == READ_LAST;
        if (readingFarEnd) {
            CKeyNavigation* navigation = cursor->GetKeyNavigation();
            if ((navigation && navigation->IsStarted()) || cursor->GetFullBlock() != -1 ||
                !cursor->IsFirstBlockWhole())
                isNew = true;
            else
                isNew = isNew || !(cursor->GetRowCache() && cursor->GetRowCache()->IsComplete());
        }
    }
    return isNew;
}

bool CTableContext::StartReadFromEnd(CSqlTableAccess* cursor, const char16_t* keyName, uint32_t readFlags,
                                     bool isNew) {
    const bool shared = HasSharedRowCache();
    CKeyNavigation* navigation = cursor->GetKeyNavigation();
    if (navigation && navigation->IsStarted() && (!shared || isNew || !(readFlags & kReadFlagMayReuse))) {
        cursor->ClearSearch();
        isNew = true;
    }
    cursor->EndSearch();
    cursor->SetReadFlags(readFlags);
    if (readFlags & kReadFlagQueryOrder) {
        CTString orderName;
        QueryOrderKeyName(orderName);
        cursor->SetOrderItemName(orderName.GetText());
    } else {
        cursor->SetOrderItemName(keyName);
    }
    if ((isNew || !(readFlags & kReadFlagMayReuse)) && HasSharedRowCache()) CloseSharedRowCache();
    return isNew;
}

bool CTableContext::SharesQueryRows(uint32_t readFlags) {
    const bool queryRowLimit = m_parsedStatement && m_parsedStatement->HasRowLimit(m_connection);
    const bool nothingShared =
        !m_isQuery || (!(readFlags & kReadFlagWholeResult) && !IsTextQuery() && !queryRowLimit) ||
        (readFlags & (kReadFlagNoRowCache | kReadFlagNoCompletion));
    return !nothingShared;
}

bool CTableContext::ShareRowsForReadFromEnd(CSqlTableAccess* cursor, const char16_t* keyName, uint32_t readFlags,
                                        bool* isNew) {
    if (!SharesQueryRows(readFlags)) {
        if ((readFlags & kReadFlagNoRowCache) && !(readFlags & kReadFlagMayReuse) && m_connection &&
            m_connection->IsOpenedBySqlConnect())
            cursor->EnableRowCache(0);
        return true;
    }
    CSharedRowCache* shared = GetSharedRowCache();
    if (*isNew || !(readFlags & kReadFlagMayReuse) || !shared) return StartSharedRows(cursor, isNew);
    if (!(IsTextQuery() && (readFlags & kReadFlagQueryOrder))) ViewSharedRows(cursor, shared, keyName, readFlags);
    return true;
}

bool CTableContext::StartSharedRows(CSqlTableAccess* cursor, bool* isNew) {
    CSharedRowCache* shared = CreateSharedRowCacheFor(cursor);
    if (!shared) return false;
    // The cursor's rows become the shared rows when its result
    // holds the whole query from its start; else it reads afresh.
    CKeyNavigation* started = cursor->GetKeyNavigation();
    if (!*isNew && cursor->IsRowCacheActive() && !cursor->IsStatementReversed() &&
        cursor->GetFilterReference().Matches(cursor->GetFilter()) && !(started && started->IsStarted()) &&
        cursor->GetHoldPoolId() < 0 && cursor->GetFullBlock() == -1 && cursor->IsFirstBlockWhole())
        shared->Attach(cursor);
    else
        *isNew = true;
    return true;
}

void CTableContext::ViewSharedRows(CSqlTableAccess* cursor, CSharedRowCache* shared, const char16_t* keyName,
                                   uint32_t readFlags) {
    const bool complete = shared->IsComplete();
    const bool otherKey = m_browseKey.IsEmpty() || CompareNoCaseHost(m_browseKey.GetText(), keyName) != 0;
    if ((complete || otherKey) && (complete || !(readFlags & kReadFlagQueryOrder)) &&
        !(m_connection && m_connection->IsOpenedBySqlConnect()))
        cursor->OpenMemoryViewIfNeeded();
}

void CTableContext::AfterFailedRead(CSqlTableAccess* cursor) {
    ReadFallback();
    CSharedRowCache* shared = GetSharedRowCache();
    if (shared && (shared->IsEmpty() || shared->IsAttached(cursor))) CloseSharedRowCache();
}

int32_t CTableContext::MoveOnKey(const char16_t* keyName, int32_t kind, int64_t count, int32_t takeFlag,
                                 int32_t option, int64_t* remaining, uint32_t readFlags) {
    if (!keyName) keyName = u"";
    // A move from the first or last record is a read of it by a count: it
    // starts at that end of the file, not after the record an earlier move
    // or search left the key's navigation on, and it reads in the order and
    // from the rows (the cursor's result, the shared rows or a new SELECT)
    // that a read of it would.
    if (kind == READ_FIRST || kind == READ_LAST)
        return ReadOnKeyBy(keyName, kind, count, takeFlag, option, remaining, readFlags);
    CSqlTableAccess* cursor = SelectCursor(keyName, kind, readFlags);
    if (!cursor) return 0;
    HoldPlaceUnderNewFilter(cursor, kind);
    if (!ViewTextRowsAlongKey(cursor, &readFlags)) return 0;
    const int32_t result = ReadCore(cursor, keyName, kind, count, takeFlag, option, remaining, readFlags, 0);
    if (!result) ReadFallback();
    return result;
}

void CTableContext::HoldPlaceUnderNewFilter(CSqlTableAccess* cursor, int32_t kind) {
    // A filter changed since the cursor's place was read: the place is kept
    // as a held record and found again under the new filter.
    if ((kind == READ_NEXT || kind == READ_PREVIOUS) && !cursor->GetFilterReference().Matches(cursor->GetFilter()))
        cursor->HoldCurrentRecord(CURSOR_HOLD_MOVING);
    EndSharedRowsUnderOtherFilter(cursor);
}

int32_t CTableContext::ViewTextRowsAlongKey(CSqlTableAccess* cursor, uint32_t* readFlags) {
    // An SQL text's rows are in memory and ordered along a key only by a
    // view of them (the cursor the text runs on reads them in its order).
    if (!IsTextQuery() || !HasSharedRowCache()) return 1;
    // A view it has already finds a record it holds at the read. A new view
    // starts the cursor afresh: one standing on a row of its own rows (rows
    // the shared rows took over since) holds that record first, so that the
    // read goes on from it rather than from an end.
    if (!cursor->GetMemoryView()) {
        if (cursor->IsPositioned() && cursor->GetHoldPoolId() < 0 && !cursor->GetOutOfRange() &&
            cursor->GetCurrentRow() >= 0 && !cursor->HoldCurrentRecord(CURSOR_HOLD_MOVING))
            return 0;
        if (!cursor->OpenMemoryViewIfNeeded()) return 0;
    }
    *readFlags |= kReadFlagMayReuse;
    return 1;
}

void CTableContext::EndSharedRowsUnderOtherFilter(CSqlTableAccess* cursor) {
    // Shared rows read under another filter than the cursor's serve it no
    // rows; they go (every cursor keeps its place).
    if (HasSharedRowCache() && !SharedRowsMatch(cursor->GetFilter())) CloseSharedRowCache();
}

int32_t CTableContext::ReadCore(CSqlTableAccess* cursor, const char16_t* keyName, int32_t kind, int64_t count,
                                int32_t takeFlag, int32_t option, int64_t* remaining, uint32_t readFlags,
                                int32_t newStatement) {
    if (!cursor) return 0;
    if (!keyName) keyName = u"";
    cursor->SetReadOption(option);
    // A read of the first or last record finds the cursor a place again.
    if (kind == READ_FIRST || kind == READ_LAST) cursor->SetLost(0);
    bool served = false;
    if ((kind == READ_NEXT || kind == READ_PREVIOUS) && !newStatement && !cursor->IsLost() &&
        cursor->AreRowsOutOfOrder()) {
        // Rows that a write put out of the key's order are not read on
        // through: shared, they go; the cursor goes on from its record.
        CSharedRowCache* sharedRows = GetSharedRowCache();
        if (sharedRows && sharedRows->IsAttached(cursor)) CloseSharedRowCache();
        if (cursor->GetHoldPoolId() < 0 && !cursor->HoldCurrentRecord(CURSOR_HOLD_MOVING)) return 0;
    }
    if (!newStatement) {
        const bool shared = HasSharedRowCache();
        if (kind == READ_NEXT || kind == READ_PREVIOUS) {
            if (cursor->IsLost()) return 1;
            if ((cursor->GetHoldPoolId() >= 0 || !cursor->IsPositioned()) && !shared)
                return ResumeHeld(cursor, takeFlag, kind, count);
            served = true;
        } else if (kind == READ_FIRST || kind == READ_LAST) {
            if (readFlags & kReadFlagMayReuse) {
                if (!shared) {
                    served = ResultServesReadFromEnd(cursor, kind, count);
                } else {
                    // Another cursor than the attached one is served from
                    // the shared rows once they hold the whole result.
                    CSharedRowCache* sharedCache = GetSharedRowCache();
                    if (sharedCache->IsAttached(cursor)) {
                        served = true;
                    } else if (sharedCache->TakeOverCache()) {
                        // What the cursor read itself (a search's matches, a
                        // block of rows) is not the whole file: it reads the
                        // shared rows through a view along its key.
                        if (!cursor->GetMemoryView() && !cursor->OpenMemoryViewIfNeeded()) return 0;
                        served = true;
                    } else if (HasSharedRowCache()) {
                        return 0;
                    }
                    // Else reading the attached cursor's rest ran its
                    // statement again, which closed the shared rows: the
                    // cursor reads with a SELECT of its own.
                }
            }
        } else {
            served = true;
        }
    }
    if (!served && !SendReadSelect(cursor, keyName, kind, readFlags, &count)) return 0;
    if (count == 0 && !takeFlag) return 1;
    int64_t moved = 0;
    if (!cursor->Read(kind, takeFlag, count, &moved)) return 0;
    if (remaining) *remaining = moved;
    if (!cursor->GetOutOfRange()) return AfterRead(option, remaining);
    return ReadOnPastMatches(cursor, keyName, kind, count, moved, takeFlag, remaining, readFlags);
}

bool CTableContext::ResultServesReadFromEnd(CSqlTableAccess* cursor, int32_t kind, int64_t count) {
    const int32_t block = cursor->GetFullBlock();
    // A cursor that read through a view of shared rows since gone has no
    // rows left to serve the read.
    if (!cursor->HasRowsOfItsOwn()) return false;
    if (cursor->GetHoldPoolId() < 0 && cursor->IsPositioned() && (block == -1 || block >= count)) {
        const bool startEnd = (kind == READ_FIRST) != cursor->IsStatementReversed();
        if (startEnd) return cursor->IsFirstBlockWhole() != 0;
        // The other end is the result's last row when the result reaches
        // it. A result the server started after skipping rows holds only the
        // records nearest that end: a read by more records than it holds
        // (every one, when it skipped them all) ends among the rows skipped,
        // and there is no row to read on from.
        if (block != -1) return false;
        if (cursor->IsFirstBlockWhole()) return true;
        CSqlResultReader* reader = cursor->GetResultReader();
        return reader && reader->GetRowCount() - cursor->GetDeletedRows() >= count;
    }
    return false;
}

int32_t CTableContext::SendReadSelect(CSqlTableAccess* cursor, const char16_t* keyName, int32_t kind,
                                      uint32_t readFlags, int64_t* count) {
    // A query whose parameter set reports a state runs bound to it.
    const int32_t mode = QueryParameterState() != 0 ? kExecuteBoundQuery : kExecuteRead;
    cursor->SetLost(0);
    cursor->HoldCurrentRecord(CURSOR_HOLD_NONE);
    if (IsTextQuery() && cursor->HasActiveFilter()) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNotOnTextQuery, kTableContextLocationFile,
                   kSiteFilterOnTextQuery, GetFileName(), keyName);
        return 0;
    }
    const int32_t direction = IsForwardKind(kind) || IsTextQuery() ? kReadForward : kReadBackward;
    return ReadSetup(cursor, keyName, direction, readFlags, count, mode);
}

int32_t CTableContext::ReadOnPastMatches(CSqlTableAccess* cursor, const char16_t* keyName, int32_t kind,
                                         int64_t count, int64_t moved, int32_t takeFlag, int64_t* remaining,
                                         uint32_t readFlags) {
    // Past the matches of a search the read goes on along the key.
    CKeyNavigation* navigation = cursor->GetKeyNavigation();
    if (GoesOnPastMatches(cursor, readFlags)) {
        const int32_t direction = IsForwardKind(kind) ? 0 : 1;
        if (navigation->NeedsNewCondition(direction)) {
            // From the record the cursor stands on, the rows past the
            // condition's are the rows past that record along the key. The
            // read that ran out of range did not move: the whole count goes
            // on from the record.
            CRecord* copy = cursor->GetRecordCopy();
            if (copy && copy->GetValues() && m_runtimeFile)
                return ReadFromRecord(cursor, takeFlag, IsForwardKind(kind) ? READ_NEXT : READ_PREVIOUS, count);
            return ReadOnWithNextCondition(cursor, navigation, keyName, direction, count - moved, takeFlag,
                                           remaining, readFlags);
        }
    }
    return 1;
}

int32_t CTableContext::ReadOnWithNextCondition(CSqlTableAccess* cursor, CKeyNavigation* navigation,
                                               const char16_t* keyName, int32_t direction, int64_t count,
                                               int32_t takeFlag, int64_t* remaining, uint32_t readFlags) {
    // A search that reached no record goes on from its value with the
    // navigation's next condition.
    const int32_t former = navigation->GetDirection();
    navigation->Step(direction);
    navigation->MarkStarted();
    CSqlTableAccess* keyCursor = SelectCursor(keyName, direction, readFlags);
    if (!keyCursor) return 0;
    if (keyCursor != cursor) keyCursor->SetKeyNavigation(navigation);
    const int32_t result = ReadCore(keyCursor, keyName, direction, count, takeFlag, 1, remaining, readFlags, 1);
    if (result && keyCursor->GetOutOfRange()) navigation->Step(former);
    return result;
}

// ---- The SELECT of a read.

int32_t CTableContext::ReadSetup(CSqlTableAccess* cursor, const char16_t* keyName, int32_t direction,
                                 uint32_t readFlags, int64_t* count, int32_t mode) {
    CSqlRewriter* statement = cursor->NewStatement();
    if (!statement) return 0;
    int32_t result = PrepareRead(statement, cursor, keyName, direction, readFlags, count);
    ReleaseSharedObject(statement);
    if (result) result = cursor->Execute(readFlags, mode);
    if (!result) return 0;
    if (readFlags & (kReadFlagNoRowCache | kReadFlagNoCompletion)) {
        cursor->EnableRowCache(0);
    } else if (m_isQuery && ((readFlags & kReadFlagWholeResult) || IsTextQuery() ||
                             (m_parsedStatement && m_parsedStatement->HasRowLimit(m_connection)))) {
        // Shared rows are kept in the key's order and whole: a result read
        // backward, one the server started after skipping rows, or one of
        // the rows after, before or equal to a record or a searched value is
        // not shared, and shared rows that no cursor will fill go.
        CSharedRowCache* shared = GetSharedRowCache();
        // An SQL text's rows are always read into memory, to be browsed along
        // keys there: its cursor's new result is shared again when running it
        // closed the shared rows it had.
        if (!shared && IsTextQuery() && !(shared = CreateSharedRowCacheFor(cursor))) return 0;
        CKeyNavigation* navigation = cursor->GetKeyNavigation();
        const bool whole = IsTextQuery() || (!cursor->IsStatementReversed() && cursor->IsFirstBlockWhole() &&
                                             !cursor->IsReadingOn() && !(navigation && navigation->IsStarted()));
        if (shared && whole)
            shared->Attach(cursor);
        else if (shared && shared->IsEmpty())
            CloseSharedRowCache();
    }
    return 1;
}

int32_t CTableContext::PrepareRead(CSqlRewriter* statement, CSqlTableAccess* cursor, const char16_t* keyName,
                                   int32_t direction, uint32_t readFlags, int64_t* count) {
    if (!statement || !cursor) return 0;
    statement->SetStatementKind(SQL_STATEMENT_SELECT);
    cursor->CloseStatement();
    CSqlRewriter* condition = cursor->NewStatement();
    if (!condition) return 0;
    int32_t result = cursor->ApplyConditions(condition);
    if (result) result = cursor->BuildSelect(statement, readFlags, keyName, direction, condition);
    ReleaseSharedObject(condition);
    if (!result) return 0;

    const bool blockable = !m_parsedStatement ||
                           (!(m_queryFlags & kQueryFlagSqlText) && !(m_queryFlags & kQueryFlagJoin) &&
                            !m_parsedStatement->HasRowLimit(m_connection));
    if (!blockable || !ShouldLimitRows(keyName)) return 1;
    int64_t rows = m_connection ? m_connection->GetRowsPerFetchBlock() : 0;
    if (rows == kRowsPerFetchBlockUnset) {
        if (m_largestRowSize > 0) {
            rows = kAutomaticBlockBytes / m_largestRowSize;
            if (rows < kAutomaticBlockMinimumRows) rows = kAutomaticBlockMinimumRows;
        } else {
            rows = gDriverModule ? gDriverModule->GetRowsPerFetchBlock() : 0;
        }
    }
    if (rows <= 0) return 1;
    // A read of a navigation's equal rows that may go on past them must know
    // how many rows it passed: the server's skipping does not tell when it
    // runs out.
    CKeyNavigation* navigation = cursor->GetKeyNavigation();
    const bool goesOn = GoesOnPastMatches(cursor, readFlags) && navigation->GetState() == kNavigationFirst;
    if (count && *count >= rows && !goesOn) {
        // A long move: the server skips the rows before the last few, which
        // the read then moves over.
        const int64_t moved = rows <= 20 ? rows / 3 + 1 : 10;
        statement->SetRowOffset(*count - moved);
        *count = moved;
    }
    statement->SetRowLimit(rows);
    return 1;
}

bool CTableContext::GoesOnPastMatches(CSqlTableAccess* cursor, uint32_t readFlags) {
    CKeyNavigation* navigation = cursor->GetKeyNavigation();
    // A view of the complete shared rows holds every row there is.
    CSharedRowCache* shared = GetSharedRowCache();
    const bool sharedRowsEnd = shared && shared->IsComplete() && cursor->GetMemoryView();
    return !sharedRowsEnd && navigation && navigation->IsStarted() &&
           !(readFlags & kReadFlagContinuation) && !(cursor->GetReadFlags() & kReadFlagContinuation);
}

bool CTableContext::ShouldLimitRows(const char16_t* keyName) {
    if (!m_fileDescription) return false;
    const auto key = CHostRef<IItemDescription>::Adopt(m_fileDescription->GetItemByName(keyName ? keyName : u""));
    // Reads without a key item cannot be continued from a record: never cut.
    if (!key) return false;
    if (key->IsUniqueKey()) return true;
    if (IsRealItem(key.Get())) return false;
    const auto defaultKey = CHostRef<IItemDescription>::Adopt(m_fileDescription->GetDefaultKey());
    if (!defaultKey || !defaultKey->IsUniqueKey()) return false;
    const int32_t items = m_fileDescription->GetItemCount();
    for (int32_t i = 0; i < items; ++i) {
        const auto item = CHostRef<IItemDescription>::Adopt(m_fileDescription->GetItem(i));
        if (!item) continue;
        if (item.Get() == defaultKey.Get() || CompareNamesNoCase(item->GetName(), defaultKey->GetName()) == 0) break;
        if (IsRealItem(item.Get())) return false;
    }
    return true;
}

void CTableContext::QueryOrderKeyName(CTString& out) {
    const char16_t* name = m_parsedStatement ? m_parsedStatement->FirstOrderColumnName() : nullptr;
    if (name && *name) {
        out = name;
        return;
    }
    const auto defaultKey =
        CHostRef<IItemDescription>::Adopt(m_fileDescription ? m_fileDescription->GetDefaultKey() : nullptr);
    out = defaultKey && defaultKey->GetName() ? defaultKey->GetName() : u"";
}

// ---- Reads from a record.

int32_t CTableContext::ResumeHeld(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count) {
    if (!m_runtimeFile) return 0;
    // Without the identifying completion of its ORDER BY, a query whose
    // order is its own text cannot place a SELECT after a record.
    const uint32_t cursorFlags = cursor->GetReadFlags();
    const bool ownOrderOnly =
        IsTextQuery() || (m_isQuery && (cursorFlags & kReadFlagQueryOrder) &&
                          (!m_parsedStatement || m_parsedStatement->GetOrderItemCount() == 0));
    if (ownOrderOnly && (cursorFlags & kReadFlagNoCompletion)) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorOrderCannotFindRecord,
                   kTableContextLocationFile, kSiteOrderCannotFindRecord, GetFileName(),
                   cursor->GetOrderItemName().GetText());
        return 0;
    }
    // The held record is the one moved from; the record as read is set
    // aside first, so that a move that reaches nothing gives back exactly it.
    CRecord* saved = m_runtimeFile->GetSavedRecord();
    if (!saved) return 0;
    const auto aside = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_ALL));
    if (!aside) return 0;
    if (cursor->GetHoldPoolId() >= 0 && !LoadHoldEntry(cursor)) return 0;
    return ReadFromSetAside(cursor, takeFlag, kind, count, aside.Get());
}

int32_t CTableContext::ReadFromRecord(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count) {
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    CRecord* copy = cursor ? cursor->GetRecordCopy() : nullptr;
    if (!saved || !copy) return 0;
    const auto aside = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_ALL));
    if (!aside || !saved->CopyPartsFrom(*copy, RECORD_PART_ALL)) return 0;
    return ReadFromSetAside(cursor, takeFlag, kind, count, aside.Get());
}

int32_t CTableContext::ReadFromSetAside(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count,
                                        CRecord* aside) {
    const int32_t result = ReadFromRecordAfter(cursor, takeFlag, kind, count);
    // Without the take flag the record as read stays what it was.
    if (!result || cursor->GetOutOfRange() || !takeFlag)
        m_runtimeFile->GetSavedRecord()->CopyPartsFrom(*aside, RECORD_PART_ALL);
    return result;
}

int32_t CTableContext::ReadFromRecordAfter(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind,
                                           int64_t count) {
    if (!m_fileDescription || !m_runtimeFile) return 0;
    const auto key =
        CHostRef<IItemDescription>::Adopt(m_fileDescription->GetItemByName(cursor->GetOrderItemName().GetText()));
    if (!key) return 1;
    CRecord* current = m_runtimeFile->GetCurrentRecord();
    CRecord* saved = m_runtimeFile->GetSavedRecord();
    if (!current || !saved) return 0;
    const auto currentAside = CSharedRef<CRecord>::Adopt(current->Clone(RECORD_PART_ALL));
    const auto savedAside = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_ALL));
    if (!currentAside || !savedAside || !current->CopyPartsFrom(*saved, RECORD_PART_ALL)) return 0;
    m_runtimeFile->RefreshItemNullStates();
    const int32_t result = MoveFromRecord(cursor, key.Get(), takeFlag, kind, count);
    if (!result || cursor->GetOutOfRange()) {
        current->CopyPartsFrom(*currentAside, RECORD_PART_ALL);
        saved->CopyPartsFrom(*savedAside, RECORD_PART_ALL);
        m_runtimeFile->RefreshItemNullStates();
        // The cursor keeps its place on the record it moved from.
        const int32_t poolId = saved->GetValues() && m_recordPool ? m_recordPool->Add(saved) : -1;
        if (poolId >= 0 && !cursor->HoldPlace(CURSOR_HOLD_MOVING, poolId)) return 0;
    }
    return result;
}

int32_t CTableContext::MoveFromRecord(CSqlTableAccess* cursor, IItemDescription* keyItem, int32_t takeFlag,
                                      int32_t kind, int64_t count) {
    const int32_t rank = cursor->GetDuplicateRank();
    bool unique = false;
    {
        const auto defaultKey =
        CHostRef<IItemDescription>::Adopt(m_fileDescription ? m_fileDescription->GetDefaultKey() : nullptr);
        if (defaultKey && defaultKey->IsUniqueKey()) {
            CRuntimeItem* item = m_runtimeFile->FindItemForDescription(defaultKey.Get());
            unique = item && item->HasValue();
        }
    }
    CKeyNavigation* navigation = cursor->GetKeyNavigation();
    if (!navigation) {
        navigation = cursor->NewKeyNavigation(m_errorContext.Get());
        if (!navigation) return 0;
        cursor->SetKeyNavigation(navigation);
        ReleaseSharedObject(navigation);
    }
    // Records that equal the current one in every value cannot be told
    // apart by the SELECT: the move among them goes by their count.
    if (!unique && !AdjustForDuplicates(cursor, keyItem, rank, &kind, &count)) return 0;
    if (!navigation->PrepareFromRecord(m_runtimeFile, keyItem, false)) return 0;
    cursor->SetSearchReplay(1);

    // The navigation's condition is written into the SELECT only once it
    // counts as started.
    navigation->MarkStarted();
    const uint32_t readFlags = cursor->GetReadFlags() | kReadFlagContinuation;
    const char16_t* keyName = cursor->GetKeyName().GetText();
    int32_t result = 0;
    if (kind == READ_CURRENT) {
        result = ReadCore(cursor, keyName, READ_FIRST, count ? count : 1, takeFlag, 0, nullptr, readFlags, 1);
        if (result && !cursor->GetFound()) {
            cursor->RaiseReadError(keyItem->GetName(), kTableContextLocationFile, kSiteEqualRecordGone);
            return 0;
        }
        // The record reached is the count-th of its equals.
        if (result) cursor->SetDuplicateRank(int32_t(count > 0 ? count - 1 : 0));
    } else if (IsForwardKind(kind)) {
        navigation->Step(0);
        result = ReadCore(cursor, keyName, READ_FIRST, count, takeFlag, 0, nullptr, readFlags, 1);
    } else {
        navigation->Step(1);
        result = ReadCore(cursor, keyName, READ_LAST, count, takeFlag, 0, nullptr, readFlags, 1);
        // Read backward, the record reached is the last of its equals.
        int64_t equal = 0;
        if (result && !unique && !cursor->GetOutOfRange() && CountEqualRecords(keyItem, cursor, &equal) && equal > 0)
            cursor->SetDuplicateRank(int32_t(equal - 1));
    }
    if (cursor->GetKeyNavigation()) cursor->GetKeyNavigation()->MarkStarted();
    return result;
}

int32_t CTableContext::CountEqualRecords(IItemDescription* keyItem, CSqlTableAccess* cursor, int64_t* out) {
    *out = 0;
    // The default cursor counts; the current cursor stays what it was.
    CSqlTableAccess* counter = CountingCursor();
    if (!counter) return 0;
    CCountUnderFilter filter(counter, cursor, true);
    CKeyNavigation* navigation = counter->GetKeyNavigation();
    // Equal in the key and in every item that identifies a record.
    int32_t result = navigation->PrepareFromRecord(m_runtimeFile, keyItem, true);
    navigation->MarkStarted();
    int64_t count = -1;
    if (result) result = counter->CountRecords(&count, kCountFlagCount, 0);
    counter->ResetKeyNavigation();
    if (!result || count < 0) return 0;
    *out = count;
    return 1;
}

int32_t CTableContext::AdjustForDuplicates(CSqlTableAccess* cursor, IItemDescription* keyItem, int32_t rank,
                                           int32_t* kind, int64_t* count) {
    if (*kind == READ_FIRST || *kind == READ_LAST) return 1;
    int64_t equal = 0;
    if (!CountEqualRecords(keyItem, cursor, &equal)) return 0;
    const int64_t place = int64_t(rank) + 1;
    const int64_t moves = *count;
    if (*kind == READ_NEXT) {
        if (equal >= place + moves) {
            *kind = READ_CURRENT;
            *count = place + moves;
        } else if (equal >= place) {
            *count = place + moves - equal;
        }
    } else if (*kind == READ_PREVIOUS) {
        if (moves < place && moves < equal) {
            *kind = READ_CURRENT;
            *count = place - moves;
        } else {
            *count = moves - rank;
        }
    } else if (*kind == READ_CURRENT) {
        if (equal >= place)
            *count = place;
        else if (equal > 0)
            *count = equal;
    }
    return 1;
}
