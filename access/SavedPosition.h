// CSavedPosition, one position the host saved on a table and may come back
// to: the cursor it belongs to, the cursor's row in its result or row cache,
// pooled copies of the saved record and of the table context's current
// record (one pool reference each), the cursor's last search, the filter in
// force and the cursor's duplicate rank. The table context makes it, has the
// cursor (access/SqlTableAccess.h) fill it, files it under an identifier
// taken from gSavedPositionCounter and hands it back to the cursor when the
// host restores it. The pool is the one of the table context the position
// was filled from, reached through the context's cursor seam
// (ITableCursorOwner, access/TableCursorOwner.h), which the table context
// implements. Used under gDriverLock only.
#pragma once

#include <cstdint>

#include "access/LastSearch.h"
#include "access/TableCursorOwner.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "sql/SqlFilter.h"

class CRecordPool;
class CSqlFilter;
class CSqlTableAccess;

// The identifier the next saved position gets: starts at 1 and only grows;
// an identifier is never handed out twice. Read and raised under
// gDriverLock.
extern int32_t gSavedPositionCounter;

// The identifier the next saved position will take (the counter's value),
// without raising the counter; 0 once every positive identifier has been
// handed out.
int32_t PeekSavedPositionId();
// The same identifier for a position that was saved, the counter raised by
// one; 0 (the counter left) once none is left.
int32_t TakeSavedPositionId();

class CSavedPosition : public CSharedObject, public ISavedPositionLink {
public:
    CSavedPosition();
    CSavedPosition(const CSavedPosition&) = delete;
    CSavedPosition& operator=(const CSavedPosition&) = delete;
    // Gives back both pool references, the cursor's reference and the filter.
    ~CSavedPosition() override;

    // Row number (or -1), the pooled record's entry (a pool reference taken
    // on it), a copy of the last search and the duplicate rank; the position
    // becomes valid. Answers 1.
    int32_t Save(int32_t row, int32_t recordEntry, const CLastSearch* lastSearch, int32_t duplicateRank);
    // Keeps the context (replacing the one kept) and a pool reference on its
    // current record's entry.
    void RelockBuffer(ITableCursorOwner* tableContext, int32_t currentEntry);
    // The position is no longer a row of the cursor's result.
    void Reset() { m_row = -1; }
    void SetName(const char16_t* name) { m_name = name ? name : u""; }
    // Holds the filter with one reference (the one held before released).
    int32_t SetFilter(CSqlFilter* filter);
    // Keeps the cursor with one internal reference, and its table context.
    void SetCursor(CSqlTableAccess* cursor);
    // The cursor with an internal reference added for the caller, or null.
    CSqlTableAccess* GetCursor() const;

    // ISavedPositionLink: the cursor's result went.
    void InvalidateRow() override { Reset(); }

    int32_t GetRow() const { return m_row; }
    int32_t GetRecordEntry() const { return m_recordEntry; }
    int32_t GetCurrentRecordEntry() const { return m_currentRecordEntry; }
    ITableCursorOwner* GetTableContext() const { return m_tableContext; }
    const CLastSearch& GetLastSearch() const { return m_lastSearch; }
    const stFilterRef& GetFilter() const { return m_filter; }
    const CTString& GetName() const { return m_name; }
    bool IsValid() const { return m_valid != 0; }
    void SetValid(bool valid) { m_valid = valid ? 1 : 0; }
    int32_t GetExpectedEntryState() const { return m_expectedEntryState; }
    int32_t GetDuplicateRank() const { return m_duplicateRank; }

private:
    CRecordPool* Pool() const;
    void ReleaseEntry(int32_t& entry);

    int32_t m_row = -1;
    int32_t m_recordEntry = -1;         // one pool reference
    int32_t m_currentRecordEntry = -1;  // one pool reference
    ITableCursorOwner* m_tableContext = nullptr;  // not counted
    CLastSearch m_lastSearch;
    stFilterRef m_filter;  // one reference on the filter
    CTString m_name;
    int32_t m_valid = 0;
    int32_t m_expectedEntryState = 0;
    CSharedRef<CSqlTableAccess> m_cursor;
    int32_t m_duplicateRank = 0;
};
