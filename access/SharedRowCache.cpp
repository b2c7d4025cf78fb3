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

CSharedRowCache::CSharedRowCache(CErrorContext* context, CTableContext* table)
    : m_errorContext(context), m_table(table) {
    if (m_errorContext) m_errorContext->AddRef();
}

CSharedRowCache::~CSharedRowCache() {
    ReleaseSharedObject(m_cache);
    m_cache = nullptr;
    ReleaseSharedObject(m_attachedCursor);
    m_attachedCursor = nullptr;
    if (m_errorContext) m_errorContext->Release();
    m_filter.Release();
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
    // Reading the attached cursor to its end loads its rows into the
    // current record: another current cursor keeps its place through a
    // saved position.
    CSqlTableAccess* current = m_table ? m_table->GetCurrentCursor() : nullptr;
    int64_t savedId = 0;
    if (current && current != m_attachedCursor && (current->IsPositioned() || current->GetHoldPoolId() >= 0) &&
        !m_table->SavePosition(&savedId, current->GetKeyName().GetText(), 0))
        savedId = 0;

    // The restore below may reset cursors and so close this object.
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
    // The noted cursor goes back to where it stood even when the takeover
    // failed, since the attempt may have moved the current record.
    if (savedId > 0) {
        char16_t keyName[256] = {};
        m_table->RestorePosition(keyName, savedId, 0, 0);
    }
    CRecordCache* result = m_cache;
    // Closed meanwhile: the rows are no longer this object's to lend.
    return Release() > 0 ? result : nullptr;
}

CMemoryViewCursor* CSharedRowCache::NewMemoryViewCursor(CSqlTableAccess* cursor, CRuntimeItem* keyItem) {
    CRecordCache* cache = TakeOverCache();
    if (!cache) return nullptr;
    auto view = CSharedRef<CMemoryViewCursor>::Retain(
        new (std::nothrow) CMemoryViewCursor(m_errorContext, cursor, cache, keyItem));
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
