// The shared row cache (access/SharedRowCache.h): attaching the cursor
// whose rows are shared, taking its complete row cache over, and making the
// memory views that browse it.
#include "access/SharedRowCache.h"

#include <new>

#include "access/MemoryViewCursor.h"
#include "access/SqlTableAccess.h"
#include "access/TableContext.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"

CSharedRowCache::CSharedRowCache(CErrorContext* context, CTableContext* table)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)), m_table(table) {}

CSharedRowCache::~CSharedRowCache() {
    ReleaseSharedObject(m_cache);
    m_cache = nullptr;
    ReleaseSharedObject(m_attachedCursor);
    m_attachedCursor = nullptr;
    m_errorContext.Reset();
}

void CSharedRowCache::DeletingDestructor(uint32_t flags) { DestroyRefCounted(this, flags); }

int32_t CSharedRowCache::AttachCursor(CSqlTableAccess* cursor) {
    RetainElement(cursor);
    ReleaseSharedObject(m_attachedCursor);
    m_attachedCursor = cursor;
    m_filter.Set(cursor ? cursor->GetFilter() : nullptr);
    return 1;
}

int32_t CSharedRowCache::Attach(CSqlTableAccess* cursor) {
    int32_t result = 1;
    // Once the rows are taken over they no longer come from a cursor.
    if (!m_attachedCursor && !m_cache) result = AttachCursor(cursor);
    if (cursor) cursor->EnableRowCache(1);
    return result;
}

bool CSharedRowCache::IsAttached(const CSqlTableAccess* cursor) const {
    return cursor && cursor == m_attachedCursor;
}

bool CSharedRowCache::IsComplete() const {
    if (!m_attachedCursor) return true;
    const CRecordCache* cache = m_attachedCursor->GetRowCache();
    return cache && cache->IsComplete();
}

bool CSharedRowCache::IsSharedCache(const CRecordCache* cache) const {
    if (!cache) return false;
    if (m_cache) return cache == m_cache;
    return m_attachedCursor && cache == m_attachedCursor->GetRowCache();
}

bool CSharedRowCache::IsEmpty() const { return !m_cache && !m_attachedCursor; }

CRecordCache* CSharedRowCache::TakeOverCache() {
    if (m_cache) return m_cache;
    // The rows read to the end pass through the current record and the
    // record as read: both are put back when the takeover is done.
    CRecordsAside aside(m_table ? m_table->GetRuntimeFile() : nullptr);
    if (!aside.IsKept()) return nullptr;
    // Reading the attached cursor to its end touches no other cursor's
    // place; the current cursor stays the current one.
    CSqlTableAccess* current = m_table ? m_table->GetCurrentCursor() : nullptr;

    // Reading on may reset cursors and so close this object.
    AddRef();
    CRecordCache* complete = nullptr;
    if (CSqlTableAccess* attached = m_attachedCursor) {
        CRecordCache* cache = attached->GetRowCache();
        if (cache && (cache->IsComplete() || attached->ReadAllIntoCache())) complete = attached->GetRowCache();
        // Reading on may run the cursor's statement again, and its reset
        // closes this object: the rows are then no longer shared.
        if (m_table && m_table->GetSharedRowCache() != this) complete = nullptr;
    }
    if (complete) {
        RetainElement(complete);
        m_cache = complete;
        CSqlTableAccess* attached = m_attachedCursor;
        m_attachedCursor = nullptr;
        ReleaseSharedObject(attached);
    }
    if (m_table) m_table->MakeCurrentCursor(current);
    CRecordCache* result = m_cache;
    // Closed meanwhile: the rows are no longer this object's to lend.
    return Release() > 0 ? result : nullptr;
}

CMemoryViewCursor* CSharedRowCache::NewMemoryViewCursor(CSqlTableAccess* cursor, CRuntimeItem* keyItem) {
    CRecordCache* cache = TakeOverCache();
    if (!cache) return nullptr;
    auto view = CSharedRef<CMemoryViewCursor>::Retain(
        new (std::nothrow) CMemoryViewCursor(m_errorContext.Get(), cursor, cache, keyItem));
    if (!view) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    if (!view->BuildIndex()) return nullptr;
    return view.Detach();
}

int64_t CSharedRowCache::RowCount() {
    CRecordCache* cache = TakeOverCache();
    return cache ? int64_t(cache->GetCount()) - cache->GetDeletedCount() : 0;
}
