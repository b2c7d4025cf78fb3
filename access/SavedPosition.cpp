// Saved positions and their identifiers (access/SavedPosition.h).
#include "access/SavedPosition.h"

#include <limits>

#include "access/SqlTableAccess.h"
#include "records/RecordCache.h"

int32_t gSavedPositionCounter = 1;

int32_t PeekSavedPositionId() {
    // Wrapping round would hand out an identifier the host may still hold.
    if (gSavedPositionCounter <= 0 || gSavedPositionCounter == std::numeric_limits<int32_t>::max()) return 0;
    return gSavedPositionCounter;
}

int32_t TakeSavedPositionId() {
    const int32_t id = PeekSavedPositionId();
    if (id) ++gSavedPositionCounter;
    return id;
}

CSavedPosition::CSavedPosition() = default;

CSavedPosition::~CSavedPosition() {
    ReleaseEntry(m_recordEntry);
    ReleaseEntry(m_currentRecordEntry);
    m_cursor.Reset();
}

CRecordPool* CSavedPosition::Pool() const { return m_tableContext ? m_tableContext->GetRecordPool() : nullptr; }

void CSavedPosition::ReleaseEntry(int32_t& entry) {
    if (entry != -1) {
        if (CRecordPool* pool = Pool()) pool->ReleaseEntry(entry);
    }
    entry = -1;
}

int32_t CSavedPosition::Save(int32_t row, int32_t recordEntry, const CLastSearch* lastSearch, int32_t duplicateRank) {
    // A second save replaces the first: its pool reference goes.
    ReleaseEntry(m_recordEntry);
    m_row = row;
    CRecordPool* pool = Pool();
    // Without the context's pool no reference can be held on an entry.
    m_recordEntry = pool && recordEntry >= 0 ? recordEntry : -1;
    if (m_recordEntry != -1) pool->AddRefEntry(m_recordEntry);
    if (lastSearch) m_lastSearch.CopyFrom(*lastSearch);
    else m_lastSearch.Clear();
    m_duplicateRank = duplicateRank;
    m_valid = 1;
    return 1;
}

void CSavedPosition::RelockBuffer(ITableCursorOwner* tableContext, int32_t currentEntry) {
    // The entries held so far belong to the context kept so far.
    ReleaseEntry(m_currentRecordEntry);
    if (tableContext != m_tableContext) {
        ReleaseEntry(m_recordEntry);
        m_tableContext = tableContext;
    }
    CRecordPool* pool = Pool();
    if (pool && currentEntry >= 0) {
        pool->AddRefEntry(currentEntry);
        m_currentRecordEntry = currentEntry;
    }
}

int32_t CSavedPosition::SetFilter(CSqlFilter* filter) {
    m_filter.Set(filter);
    return 1;
}

void CSavedPosition::SetCursor(CSqlTableAccess* cursor) {
    m_cursor = CSharedRef<CSqlTableAccess>::Retain(cursor);
    ITableCursorOwner* owner = cursor ? cursor->GetCursorOwner() : nullptr;
    if (owner != m_tableContext) {
        ReleaseEntry(m_recordEntry);
        ReleaseEntry(m_currentRecordEntry);
        m_tableContext = owner;
    }
}

CSqlTableAccess* CSavedPosition::GetCursor() const {
    if (m_cursor) m_cursor->AddInternalReference();
    return m_cursor.Get();
}
