// The memory-view cursor (access/MemoryViewCursor.h): every move is the
// column index's; a write of another cursor is told here so that the
// written entry stands under the key value it now has.
#include "access/MemoryViewCursor.h"

#include <new>

#include "access/SqlTableAccess.h"
#include "core/NumberText.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ColumnIndex.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"

namespace {

constexpr int32_t kWriteUpdate = 2;
constexpr int32_t kWriteInsert = 3;
constexpr int32_t kWriteDelete = 4;

}  // namespace

// The cache and the key item sit in plain pointers, so they are retained by hand here and released
// by hand in the destructor.
CMemoryViewCursor::CMemoryViewCursor(CErrorContext* context, CSqlTableAccess* cursor, CRecordCache* cache,
                                     CRuntimeItem* keyItem)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)), m_cache(cache), m_keyItem(keyItem), m_cursor(cursor) {
    RetainElement(m_cache);
    RetainElement(m_keyItem);
}

// The index goes first: it was made with the cache and key item pointers, so both must still be
// held while it is torn down.
CMemoryViewCursor::~CMemoryViewCursor() {
    delete m_index;
    m_index = nullptr;
    ReleaseSharedObject(m_cache);
    ReleaseSharedObject(m_keyItem);
    m_errorContext.Reset();
}

void CMemoryViewCursor::DeletingDestructor(uint32_t flags) { DestroyRefCounted(this, flags); }

// A second call throws the old index away first. Without a cache, a key item or memory, m_index
// stays null and the view answers as an empty one: Seek gives entry -1, RowCount 0.
int32_t CMemoryViewCursor::BuildIndex() {
    delete m_index;
    m_index = nullptr;
    if (!m_cache || !m_keyItem) return 0;
    if (m_keyItem->IsMemo())
        m_index = new (std::nothrow) CSortedColumnIndex(m_errorContext.Get(), m_cache, m_keyItem, m_cursor);
    else
        m_index = new (std::nothrow) CBTreeColumnIndex(m_errorContext.Get(), m_cache, m_keyItem, m_cursor);
    if (!m_index) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    return m_index->Build();
}

int32_t CMemoryViewCursor::Seek(int32_t direction, int64_t count, int64_t* entry) {
    int32_t reached = -1;
    // The count goes through ClampToInt32 because a bare cast would turn 4294967297 into 1. An
    // index that sets nothing leaves reached at -1.
    const int32_t result = m_index ? m_index->Seek(direction, ClampToInt32(count), &reached, nullptr) : 0;
    if (entry) *entry = reached;
    return result;
}

int64_t CMemoryViewCursor::CurrentRow() { return m_index ? m_index->Current() : -1; }

int64_t CMemoryViewCursor::RowCount() { return m_index ? m_index->Count() : 0; }

int64_t CMemoryViewCursor::Position() { return m_index ? m_index->Position() : 0; }

int32_t CMemoryViewCursor::Find(int64_t entry, int64_t count, int32_t* found) {
    if (found) *found = 0;
    if (!m_index) return 0;
    int32_t hit = 0;
    // Every negative entry is passed on as -1, so -5 and -1 ask the index the same thing.
    const int32_t result = m_index->Find(entry < 0 ? -1 : ClampToInt32(entry), ClampToInt32(count), &hit);
    if (found) *found = hit;
    return result;
}

int32_t CMemoryViewCursor::AfterWrite(int32_t kind, int64_t entry, uint32_t) {
    // Entries outside 0 to INT32_MAX are refused before the cast below could change them. The
    // answer is still 1.
    if (!m_index || !m_keyItem || entry < 0 || entry > INT32_MAX) return 1;
    const int32_t at = int32_t(entry);
    // The row before the write is the record as read; the cache holds it as
    // written.
    CRuntimeFile* file = m_keyItem->GetOwner();
    // Without a saved record an update or delete leaves the index alone, as the old place cannot
    // be worked out; an insert needs no old row and still runs.
    CRecord* asRead = file ? file->GetSavedRecord() : nullptr;
    switch (kind) {
        case kWriteUpdate:
            if (asRead) m_index->Update(at, asRead);
            break;
        case kWriteDelete:
            if (asRead) m_index->RemoveAs(at, asRead);
            break;
        case kWriteInsert:
            m_index->Insert(at, nullptr);
            break;
        default:
            break;
    }
    return 1;
}
