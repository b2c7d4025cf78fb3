// The shared row cache of CTableContext (access/TableContext.h): the
// context keeps at most one CSharedRowCache (access/SharedRowCache.h),
// opens memory views over it for its cursors, tells it of every write,
// counts through it, and closes it (every cursor's view going with it).
// The lock modes that read the whole file at once need it complete.
#include "access/TableContext.h"

#include <new>

#include "access/MemoryViewCursor.h"
#include "access/SharedRowCache.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "server/SqlConnection.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteLockNeedsCompleteCache = 21;
constexpr uint32_t kMessageLockNeedsCompleteCache = 25667;
// The error level of a context that holds no error.
constexpr int32_t kNoErrorLevel = 1;

}  // namespace

CSharedRowCache* CTableContext::CreateSharedRowCache() {
    if (m_sharedRowCache) CloseSharedRowCache();
    auto* shared = new (std::nothrow) CSharedRowCache(m_errorContext.Get(), this);
    if (!shared) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    shared->AddRef();
    m_sharedRowCache = shared;
    return shared;
}

CSharedRowCache* CTableContext::CreateSharedRowCacheFor(CSqlTableAccess*) { return CreateSharedRowCache(); }

bool CTableContext::IsSharedCacheAttachedTo(const CSqlTableAccess* cursor) {
    return m_sharedRowCache && m_sharedRowCache->IsAttached(cursor);
}

bool CTableContext::SharedRowsMatch(const CSqlFilter* filter) {
    return !m_sharedRowCache || m_sharedRowCache->GetFilterReference().Matches(filter);
}

bool CTableContext::IsCompleteSharedCache(const CRecordCache* cache) {
    return m_sharedRowCache && m_sharedRowCache->IsComplete() && m_sharedRowCache->IsSharedCache(cache);
}

void CTableContext::CloseSharedRowCache() {
    CSharedRowCache* shared = m_sharedRowCache;
    if (!shared) return;
    // Cleared first: a cursor that lets its view go must not find the cache
    // it is leaving.
    m_sharedRowCache = nullptr;
    int32_t position = 0;
    void* value = nullptr;
    while (m_cursors.GetNext(position, false, &value, nullptr))
        static_cast<CSqlTableAccess*>(value)->DetachFromSharedCache();
    shared->Release();
}

int32_t CTableContext::CloseMemoryView() {
    if (m_sharedRowCache) CloseSharedRowCache();
    return 1;
}

int32_t CTableContext::OpenMemoryViewFor(CSqlTableAccess* cursor) {
    CSharedRowCache* shared = m_sharedRowCache;
    if (!cursor || !shared || !m_runtimeFile) return 0;
    // The shared cache is held while a step may close it.
    const auto hold = CSharedRef<CSharedRowCache>::Retain(shared);
    if (!shared->TakeOverCache() || m_sharedRowCache != shared) return 0;

    // The cursor starts afresh on the shared rows; a record it holds stays
    // held, so that a read on from it finds its place in the view.
    const int32_t holdId = cursor->GetHoldPoolId();
    const int32_t holdMode = cursor->GetHoldMode();
    const int32_t writtenId = cursor->GetWrittenPoolId();
    if (holdId >= 0 && m_recordPool) m_recordPool->AddRefEntry(holdId);
    if (writtenId >= 0 && m_recordPool) m_recordPool->AddRefEntry(writtenId);
    cursor->Reset();
    if (holdId >= 0 && m_recordPool) {
        cursor->SetHold(holdMode, holdId);
        m_recordPool->ReleaseEntry(holdId);
    }
    if (writtenId >= 0 && m_recordPool) {
        cursor->SetWrittenCopy(writtenId);
        m_recordPool->ReleaseEntry(writtenId);
    }

    // The view orders the rows by the cursor's key.
    const CTString& keyName = cursor->GetKeyName();
    cursor->SetOrderItemName(keyName.GetText());
    CRuntimeItem* keyItem = keyName.IsEmpty() ? nullptr : m_runtimeFile->FindItemByName(keyName.GetText());
    if (!keyItem) keyItem = m_runtimeFile->GetFirstUniqueItem();
    if (!keyItem) return 0;
    CMemoryViewCursor* view = shared->NewMemoryViewCursor(cursor, keyItem);
    if (!view) return 0;
    // The cursor keeps the view's reference.
    cursor->AttachMemoryView(view, view->GetCache());
    cursor->MarkPositioned();
    return 1;
}

int32_t CTableContext::SetLockMode(int32_t mode) {
    CSharedRowCache* shared = m_sharedRowCache;
    if (!shared || mode < 1 || mode > 3) return 1;
    bool complete = false;
    {
        const auto hold = CSharedRef<CSharedRowCache>::Retain(shared);
        complete = shared->TakeOverCache() != nullptr;
    }
    if (complete) return 1;
    if (mode == 2) return 0;
    if (m_errorContext && m_errorContext->GetErrorLevel() != kNoErrorLevel)
        m_errorContext->PrependMessageToLast(kMessageLockNeedsCompleteCache, GetFileName());
    else
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorLockNeedsCompleteCache,
                   kTableContextLocationFile, kSiteLockNeedsCompleteCache, GetFileName(), nullptr, GetFileName());
    return 0;
}

CRecordCache* CTableContext::TakeOverKeepingRecords(CSharedRowCache* shared) {
    const auto hold = CSharedRef<CSharedRowCache>::Retain(shared);
    CRecordCache* cache = shared->TakeOverCache();
    return m_sharedRowCache == shared ? cache : nullptr;
}

int64_t CTableContext::TellSharedRowCache(int32_t kind, CRecord* current, CRecord* asRead, bool writtenAgain) {
    CSharedRowCache* shared = m_sharedRowCache;
    if (!shared || !current) return -1;
    // A complete cache learns of every write (an INSERT made the rows
    // complete before it ran).
    CRecordCache* cache = nullptr;
    if (shared->IsComplete()) {
        cache = shared->GetCache();
        if (!cache && shared->GetAttachedCursor()) cache = shared->GetAttachedCursor()->GetRowCache();
    }
    if (!cache) return -1;
    switch (kind) {
        case SQL_STATEMENT_UPDATE:
            return asRead ? cache->OnRecordChanged(RECORD_CHANGE_MODIFIED, current, asRead, false) : -1;
        case SQL_STATEMENT_INSERT: {
            // A deleted record written again is the row whose entry the
            // DELETE marked: that entry takes the new values where it stands
            // (views index it again), and no second entry is added.
            const int32_t entry = writtenAgain && asRead ? cache->FindById(asRead->GetRecordId()) : -1;
            if (entry >= 0 && cache->IsEntryDeleted(entry)) {
                cache->ReplaceAt(entry, current);
                return entry;
            }
            return cache->OnRecordChanged(RECORD_CHANGE_ADDED, current, nullptr, false);
        }
        case SQL_STATEMENT_DELETE:
            return asRead ? cache->OnRecordChanged(RECORD_CHANGE_DELETED, nullptr, asRead, false) : -1;
        default:
            return -1;
    }
}

int32_t CTableContext::CountFromSharedCache(int64_t* out, uint32_t readFlags, CSqlTableAccess* cursor) {
    CSharedRowCache* shared = m_sharedRowCache;
    const auto hold = CSharedRef<CSharedRowCache>::Retain(shared);
    if (!shared || !cursor) return 0;
    // A text query's rows are only ever known whole; when they cannot be
    // had, what the cursor knows may still answer.
    if (IsTextQuery() && (!shared->TakeOverCache() || m_sharedRowCache != shared)) return 0;
    const bool whole = shared->IsComplete() || (m_isQuery && m_connection && !m_connection->SupportsDerivedTables());
    if (!whole || !shared->GetFilterReference().Matches(cursor->GetFilter())) return 0;
    if (cursor->HasActiveFilter() && !(readFlags & kReadFlagWholeResult)) return 0;
    // Rows a write moved along their cursor's order, read in part, cannot be
    // read to their end by going on after the last of them: they tell
    // nothing, nor do rows that cannot be taken over, and the count goes on.
    CSqlTableAccess* attached = shared->GetAttachedCursor();
    if (!shared->IsComplete() && attached && attached->AreRowsOutOfOrder()) return 0;
    if (!shared->TakeOverCache() || m_sharedRowCache != shared) return 0;
    *out = shared->RowCount();
    return 1;
}
