// CSharedRowCache, one complete read of a table context's rows lent to all
// of its cursors: the row cache (records/RecordCache.h) of one cursor, the
// attached cursor, is taken over once that cursor has read its whole
// result, and every other cursor browses the same rows along its own key
// through a CMemoryViewCursor (access/MemoryViewCursor.h) instead of
// sending a query of its own. The table context (access/TableContext.h)
// makes, keeps and closes it; the cursors reach it through the context.
//
// Until the takeover the attached cursor owns the rows and the shared
// cache only holds that cursor; from the takeover on, the cache is held
// here (and by every memory view over it) and no cursor is attached.
// Invariant: at most one of the attached cursor and the taken-over cache is
// set. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/RefCounted.h"
#include "host/HostRef.h"
#include "sql/SqlFilter.h"

class CErrorContext;
class CMemoryViewCursor;
class CRecordCache;
class CRuntimeItem;
class CSqlTableAccess;
class CTableContext;

class CSharedRowCache : public CRefCounted {
public:
    // Holds the error context (a reference); the table context owns this
    // object and is not counted.
    CSharedRowCache(CErrorContext* context, CTableContext* table);
    CSharedRowCache(const CSharedRowCache&) = delete;
    CSharedRowCache& operator=(const CSharedRowCache&) = delete;
    // Gone through Release only (DeletingDestructor).
    ~CSharedRowCache();
    void DeletingDestructor(uint32_t flags) override;

    // Keeps the cursor (an internal reference) and the filter it reads
    // under. Answers 1.
    virtual int32_t AttachCursor(CSqlTableAccess* cursor);
    // Attaches the cursor when none is attached; the given cursor's row
    // cache is switched on in every case. 1.
    int32_t Attach(CSqlTableAccess* cursor);
    bool IsAttached(const CSqlTableAccess* cursor) const;
    // The attached cursor's row cache holds its whole result; true without
    // an attached cursor.
    bool IsComplete() const;
    // The shared rows, taken over from the attached cursor (its result read
    // to the end first) when not yet done; null when that fails. No
    // reference is added for the caller.
    CRecordCache* TakeOverCache();
    // The cache is the shared one (before the takeover: the attached
    // cursor's row cache).
    bool IsSharedCache(const CRecordCache* cache) const;
    // A memory view over the shared rows along the key item for the cursor,
    // with one reference for the caller; null on failure.
    CMemoryViewCursor* NewMemoryViewCursor(CSqlTableAccess* cursor, CRuntimeItem* keyItem);
    // The shared rows that are not deleted (the cache taken over first); 0
    // when that fails.
    int64_t RowCount();
    // Neither a cache nor an attached cursor.
    bool IsEmpty() const;

    CRecordCache* GetCache() const { return m_cache; }
    CSqlTableAccess* GetAttachedCursor() const { return m_attachedCursor; }
    // The filter the attached cursor read under when it was attached.
    const stFilterRef& GetFilterReference() const { return m_filter; }


private:
    CHostRef<CErrorContext> m_errorContext;
    CTableContext* m_table = nullptr;
    CSqlTableAccess* m_attachedCursor = nullptr;  // internal reference
    CRecordCache* m_cache = nullptr;              // internal reference
    stFilterRef m_filter;
};
