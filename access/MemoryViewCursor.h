// CMemoryViewCursor, one cursor's view of the table context's shared rows
// (access/SharedRowCache.h) in the order of its key: a client-side column
// index (records/ColumnIndex.h) over the shared record cache, a
// CSortedColumnIndex for a memo key item and a CBTreeColumnIndex for any
// other. The cursor (access/SqlTableAccess.h) seeks, moves, counts and
// finds its records again through it (ICursorMemoryView) without a query,
// and passes on every write of another cursor so that the index keeps its
// order. Row numbers are cache entries.
//
// The view holds the cache and the key item (internal references) and the
// error context (a reference), and owns its index; the cursor owns the view
// and is not counted. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "access/TableCursorOwner.h"
#include "core/RefCounted.h"
#include "host/HostRef.h"

class CColumnIndex;
class CErrorContext;
class CHostValue;
class CRecordCache;
class CRuntimeItem;
class CSqlTableAccess;

class CMemoryViewCursor : public CRefCounted, public ICursorMemoryView {
public:
    CMemoryViewCursor(CErrorContext* context, CSqlTableAccess* cursor, CRecordCache* cache, CRuntimeItem* keyItem);
    CMemoryViewCursor(const CMemoryViewCursor&) = delete;
    CMemoryViewCursor& operator=(const CMemoryViewCursor&) = delete;
    // Gone through Release only (DeletingDestructor).
    ~CMemoryViewCursor();
    void DeletingDestructor(uint32_t flags) override;

    // Makes the index for the key item and loads every row that is not
    // deleted into it. 1, or 0 (out of memory reported when the index
    // cannot be made).
    int32_t BuildIndex();

    // ---- ICursorMemoryView.
    int32_t Seek(int32_t direction, int64_t count, int64_t* entry) override;
    int64_t CurrentRow() override;
    int64_t RowCount() override;
    int64_t Position() override;
    int32_t Find(int64_t entry, int64_t count, int32_t* found) override;
    // An UPDATE that changed the entry's place (its key's value or the items
    // that identify it) moves it there; a DELETE takes it out, an INSERT puts
    // it in. The row before the write is the record as read, the row after
    // it the cache's entry. A value that cannot be read leaves the index as
    // it is. 1.
    int32_t AfterWrite(int32_t kind, int64_t entry, uint32_t writeFlags) override;
    void ReleaseView() override { Release(); }

    CColumnIndex* GetIndex() const { return m_index; }
    CRecordCache* GetCache() const { return m_cache; }
    CRuntimeItem* GetKeyItem() const { return m_keyItem; }

private:
    CHostRef<CErrorContext> m_errorContext;
    CRecordCache* m_cache = nullptr;
    CColumnIndex* m_index = nullptr;
    CRuntimeItem* m_keyItem = nullptr;
    CSqlTableAccess* m_cursor = nullptr;
};
