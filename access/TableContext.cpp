// The table context's object, its cursors, its close and the seams its
// runtime file and cursors read it through (access/TableContext.h). Opening
// is in TableContextOpen.cpp; creating, dropping and deleting every row in
// TableContextCreate.cpp.
#include "access/TableContext.h"

#include <cstdlib>
#include <new>

#include "access/FileDescription.h"
#include "access/MaxAutoIdGenerator.h"
#include "core/HostLocale.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlFilter.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"

namespace {

// Pooled record copies the context keeps at first.
constexpr int32_t kRecordPoolCapacity = 50;


}  // namespace

// Null is accepted for the description and the connection; the quoted table name then stays as
// constructed, as it does for an empty SQL name. The references taken here are given back one by
// one in the destructor, so a new counted member needs its line in both places.
CTableContext::CTableContext(IFileDescription* fileDescription, CSqlConnection* connection, CErrorContext* context)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)),
      m_connection(connection),
      m_fileDescription(fileDescription) {
    if (m_connection) m_connection->AddInternalReference();
    if (m_fileDescription) {
        m_fileDescription->AddRef();
        const char16_t* sqlName = m_fileDescription->GetSqlName();
        if (m_connection && sqlName && *sqlName)
            m_connection->QuoteDottedName(m_errorContext.Get(), sqlName, m_quotedTableName);
    }
    m_recordPool = new CRecordPool(kRecordPoolCapacity);
    m_recordPool->AddInternalReference();
}

// The order matters: whatever uses the record pool goes before the pool, and the connection and
// the error context go last because the steps before them may still need either.
CTableContext::~CTableContext() {
    // The cursors go first: their holds are entries of the record pool.
    CTableContext::CloseCursors();
    // Needs the pool, so it must run before the pool's reference is given back.
    ReleaseCurrentPoolEntry();
    SetActiveFilter(nullptr);
    ReleaseSharedObject(m_autoIdGenerator);
    ReleaseSharedObject(m_recordPool);
    // From here GetRecordPool answers null, so nothing called during the remaining releases can
    // reach the pool through this context.
    m_recordPool = nullptr;
    ReleaseSharedObject(m_parsedStatement);
    ReleaseSharedObject(m_runtimeFile);
    m_runtimeFile = nullptr;
    if (m_fileDescription) m_fileDescription->Release();
    if (m_resultDescription) m_resultDescription->ReleaseInternal();
    if (m_serverDescription) m_serverDescription->ReleaseInternal();
    GiveBackConnection(m_connection);
    m_errorContext.Reset();
}

// ---- Life cycle.

int32_t CTableContext::Close() {
    // The runtime file, the descriptions, the record pool and the active filter are not dropped by
    // this call; the context keeps them until its destructor.
    CloseCursors();
    return 1;
}

void CTableContext::CloseCursors() {
    // The shared rows go first: they hold their attached cursor, and the
    // cursors' views hold the rows.
    CloseSharedRowCache();
    // Positions hold their cursors and pool entries.
    FreeAllPositions();
    int32_t position = 0;
    void* value = nullptr;
    void* key = nullptr;
    // With true, the loop takes over both halves of each entry: the copied key is freed and the
    // map's reference on the cursor is given back.
    while (m_cursors.GetNext(position, true, &value, &key)) {
        free(key);
        ReleaseSharedObject(static_cast<CSqlTableAccess*>(value));
    }
    // FindCursor compares the cached key before it looks in the map, so a cache left here would
    // make it read a freed key and hand out a released cursor.
    m_cursors.ClearCache();
    // This pointer is not counted; it was valid only while the map held the cursor.
    m_currentCursor = nullptr;
    m_open = 0;
}

int32_t CTableContext::SetFileFlag(int32_t) { return 1; }

void CTableContext::SetActiveFilter(CSqlFilter* filter) {
    // Setting the same filter again changes no count.
    if (filter == m_activeFilter) return;
    if (filter) filter->AddInternalReference();
    CSqlFilter* previous = m_activeFilter;
    m_activeFilter = filter;
    // The old filter is released last, when the member already names the new one, so the member
    // never points to a released filter.
    ReleaseSharedObject(previous);
}

void CTableContext::DetachAllCursors() {
    // Each positioned cursor keeps a pooled copy of its record and lets its
    // server result go.
    int32_t position = 0;
    void* value = nullptr;
    // With false, keys and cursors stay the map's, so nothing is freed or released in this loop.
    while (m_cursors.GetNext(position, false, &value, nullptr)) {
        auto* cursor = static_cast<CSqlTableAccess*>(value);
        // A cursor already held in this mode is skipped, so calling this twice does not copy its
        // record again.
        if (cursor->IsPositioned() && cursor->GetHoldMode() != CURSOR_HOLD_CLOSED)
            cursor->HoldCurrentRecord(CURSOR_HOLD_CLOSED);
    }
}

int32_t CTableContext::GetQueryFlag(int32_t* out) {
    if (out) *out = 1;
    return 1;
}

const char16_t* CTableContext::GetFileName() const {
    const char16_t* name = m_fileDescription ? m_fileDescription->GetName() : nullptr;
    // Callers get an empty string in place of null, so error reports can use the name unchecked.
    return name ? name : u"";
}

void CTableContext::Raise(int32_t reportLevel, uint32_t errorId, uint32_t site) const {
    RaiseError(m_errorContext.Get(), m_connection, reportLevel, errorId, kTableContextLocationFile, site, GetFileName(),
               nullptr);
}

// ---- Refused operations.

namespace {

// Site numbers tell the refused operations apart in a report. They do not follow the numbers in
// the method names: Unsupported23 raises at site 5, Unsupported15 at site 10.
constexpr uint32_t kSiteUnsupported15 = 10;
constexpr uint32_t kSiteUnsupported16 = 11;
constexpr uint32_t kSiteUnsupported23 = 5;
constexpr uint32_t kSiteUnsupported25 = 7;
constexpr uint32_t kSiteUnsupported37 = 13;

}  // namespace

int32_t CTableContext::Unsupported15() {
    Raise(kReportNotSupported, kErrorNotSupported, kSiteUnsupported15);
    return 0;
}

int32_t CTableContext::Unsupported16() {
    Raise(kReportNotSupported, kErrorNotSupported, kSiteUnsupported16);
    return 0;
}

int32_t CTableContext::Unsupported23() {
    Raise(kReportNotSupported, kErrorNotSupported, kSiteUnsupported23);
    // Comes after Raise, so that the level set here is the one that remains, not the level the
    // error was raised with.
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

int32_t CTableContext::Unsupported25() {
    Raise(kReportNotSupported, kErrorNotSupported, kSiteUnsupported25);
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

int32_t CTableContext::Unsupported37() {
    Raise(kReportNotSupported, kErrorNotSupported, kSiteUnsupported37);
    return 0;
}

// ---- Factories.

CSqlTableAccess* CTableContext::NewTableAccess() {
    // The context's own kind is made both without a driver module and when the module answers
    // null.
    CSqlTableAccess* cursor = gDriverModule ? gDriverModule->NewTableAccess(this, m_errorContext.Get()) : nullptr;
    if (!cursor) cursor = NewOwnTableAccess();
    if (cursor) cursor->AddInternalReference();
    return cursor;
}

CSqlTableAccess* CTableContext::NewOwnTableAccess() { return new CSqlTableAccess(this, m_errorContext.Get()); }

CFileDescription* CTableContext::NewFileDescription() {
    // Unlike in NewTableAccess, a null from the driver module is final; the context's own kind is
    // made only when there is no module.
    return gDriverModule ? gDriverModule->NewFileDescription(m_connection, m_errorContext.Get())
                         : new (std::nothrow) CFileDescription(m_connection, m_errorContext.Get());
}

CRuntimeFile* CTableContext::NewRuntimeFile() { return new CRuntimeFile(m_errorContext.Get(), this); }

// ---- Cursors.

CSqlTableAccess* CTableContext::FindCursor(const char16_t* keyName) {
    // A null name means the default cursor, which is filed under the empty name.
    if (!keyName) keyName = u"";
    CSqlTableAccess* cursor = nullptr;
    const auto* cachedKey = static_cast<const char16_t*>(m_cursors.GetCachedKey());
    // The same text is the same name whatever the host's comparison: every
    // read and state of a loop along one key asks for it again.
    if (cachedKey && (WideCompare(cachedKey, keyName) == 0 || CompareNamesNoCase(cachedKey, keyName) == 0)) {
        cursor = static_cast<CSqlTableAccess*>(m_cursors.GetCachedValue());
    } else {
        void* value = nullptr;
        void* storedKey = nullptr;
        if (m_cursors.Lookup(const_cast<char16_t*>(keyName), &value, &storedKey)) {
            cursor = static_cast<CSqlTableAccess*>(value);
            // The cache gets the key stored in the map, not the caller's text, which may be gone
            // by the next call.
            m_cursors.SetCache(value, storedKey);
        }
    }
    if (cursor) cursor->AddInternalReference();
    return cursor;
}

CSqlTableAccess* CTableContext::SelectCursor(const char16_t* keyName, int32_t, uint32_t flags) {
    if (!keyName) keyName = u"";
    CSqlTableAccess* cursor = FindCursor(keyName);
    if (cursor) {
        // The map keeps the cursor alive.
        cursor->ReleaseInternalReference();
    } else {
        // Adopt takes over the reference NewTableAccess added, so every way out of this block
        // gives it back; after a successful insert the map's own reference remains.
        auto made = CSharedRef<CSqlTableAccess>::Adopt(NewTableAccess());
        if (!made) {
            if (m_errorContext) m_errorContext->ReportOutOfMemory();
            return nullptr;
        }
        // Both names are set before the cursor is filed, so a lookup never finds one without them.
        made->SetKeyName(keyName);
        made->SetOrderItemName(keyName);
        if (!m_cursors.InsertCopyRetained(keyName, made.Get())) {
            made.Reset();
            if (m_errorContext) m_errorContext->ReportOutOfMemory();
            return nullptr;
        }
        cursor = made.Get();  // the map keeps it alive
    }
    CSqlTableAccess* previous = m_currentCursor;
    // Reached only when a cursor was found or made: after a failure the former current cursor
    // stays current.
    m_currentCursor = cursor;
    // Going from a filtered cursor A to B with 0x8000 replaces B's filter by A's. If A has no
    // filter, or A is selected again, the cursor keeps its own.
    if ((flags & 0x8000) && previous && previous != cursor && previous->GetFilter())
        cursor->SetFilter(previous->GetFilter());
    return cursor;
}

// ---- Records and descriptions.

IFileDescription* CTableContext::GetResultDescription() {
    if (!m_fileDescription) return nullptr;
    // A table hands out the file description itself, a query a clone made on the first call and
    // reused afterwards.
    if (!m_isQuery) {
        m_fileDescription->AddRef();
        return m_fileDescription;
    }
    if (!m_resultDescription) {
        // Only the driver's own description class can be cloned here; for another implementation
        // the answer is null, and the next call tries again.
        auto* own = dynamic_cast<CFileDescription*>(m_fileDescription);
        m_resultDescription = own ? own->Clone(1) : nullptr;
        if (!m_resultDescription) return nullptr;
    }
    // This host reference is the caller's. The context's own hold on the clone is separate and
    // goes with ReleaseInternal in the destructor.
    m_resultDescription->AddRef();
    return m_resultDescription;
}

CRowBuffer* CTableContext::GetCurrentRecord() {
    // The open flag is tested too because the runtime file outlives Close.
    if (!m_open || !m_runtimeFile) return nullptr;
    CRowBuffer* values = m_runtimeFile->GetCurrentRowBuffer();
    if (values) values->AddInternalReference();
    return values;
}

int32_t CTableContext::SetCurrentRecord(CRowBuffer* values) {
    // The values are the caller's to give: released whatever the outcome.
    int32_t result = 0;
    if (m_open && m_runtimeFile && values) result = m_runtimeFile->LoadCurrentValues(values);
    ReleaseSharedObject(values);
    return result;
}

void CTableContext::ReleaseCurrentPoolEntry() {
    // Entry 0 is a valid one; only a negative number means that no entry is held. Resetting to -1
    // afterwards keeps a second call from releasing the entry twice.
    if (m_currentPoolId >= 0 && m_recordPool) m_recordPool->ReleaseEntry(m_currentPoolId);
    m_currentPoolId = -1;
}

// ---- IRuntimeFileOwner, ITableAccessContext and ITableCursorOwner.

void CTableContext::CollectOrderByItems(CRuntimeFile&, CPtrArray&) {
    // A table has no ORDER BY of its own; a query's comes with its opening.
}

CRecordId* CTableContext::NewRecordId(CRecord* record) {
    CRecordId* id = new CRecordValuesId(record);
    id->AddRef();
    return id;
}

int32_t CTableContext::ClearCurrentRecord(int32_t keepPoolId) {
    // The entry is released even when there is no runtime file and the answer is 0.
    if (!keepPoolId) ReleaseCurrentPoolEntry();
    if (!m_runtimeFile) return 0;
    // The state word is cleared before the save, so a deleted mark (0x80) does not go along with
    // the saved record.
    if (CRecord* current = m_runtimeFile->GetCurrentRecord()) current->SetState(0);
    return m_runtimeFile->SaveCurrentRecord();
}

void CTableContext::NoteRowSize(int64_t rowSize) {
    // Keeps the maximum: sizes 120, 80 and 200 in turn leave 120, 120 and 200.
    if (rowSize > m_largestRowSize) m_largestRowSize = rowSize;
}
