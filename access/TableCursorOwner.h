// The seams of the table cursor (access/SqlTableAccess.h) towards
// neighbours it does not own, beside ITableAccessContext (what the
// statement writers read of the table context): ITableCursorOwner, what the
// reading cursor further asks of its table context; ICursorMemoryView, what
// it asks of a memory view over the table context's shared row cache; and
// ISavedPositionLink, what it does to the positions saved on it. The table
// context implements ITableCursorOwner beside ITableAccessContext (the
// cursor finds it from its context); tests implement both over a real
// runtime file and connection.
#pragma once

#include <cstdint>

class CFileDescription;
class CRecordCache;
class CRecordPool;
class CSqlFilter;
class CSqlTableAccess;

class ITableCursorOwner {
public:
    // The pool of record copies that the context's cursors hold (no
    // reference added).
    virtual CRecordPool* GetRecordPool() = 0;

    // ---- The description of the server's columns.
    virtual bool HasServerDescription() = 0;
    // Takes the description (the context adds its own reference).
    virtual void AttachServerDescription(CFileDescription* description) = 0;

    // ---- The current record.
    // The current record becomes the record as read (its state word 0);
    // unless `keepPoolId` is set, the pooled copy of the current record is
    // let go. 1, or 0.
    virtual int32_t ClearCurrentRecord(int32_t keepPoolId) = 0;
    // The largest running total of column lengths a result of the file
    // reported; it sizes automatic fetch blocks.
    virtual void NoteRowSize(int64_t rowSize) = 0;

    // ---- Continuation of a read past a full block.
    // A new SELECT positioned after (next) or before (previous) the cursor's
    // record copy along the cursor's key, read `count` rows in that
    // direction; the cursor's duplicate rank places it among equal keys.
    // 1, or 0.
    virtual int32_t ReadFromRecord(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count) = 0;

    // ---- The shared row cache (false / no-ops where there is none).
    virtual bool HasSharedRowCache() = 0;
    // The cursor is the one whose complete cache the shared cache takes.
    virtual bool IsSharedCacheAttachedTo(const CSqlTableAccess* cursor) = 0;
    // The cache holds the shared rows, complete: writes reach it through the
    // context, not through the cursor that reads it.
    virtual bool IsCompleteSharedCache(const CRecordCache*) { return false; }
    // The shared rows were read under the filter (both without a condition,
    // or with equal ones); true without shared rows.
    virtual bool SharedRowsMatch(const CSqlFilter*) { return true; }
    // Drops the shared row cache (every cursor detaches from it).
    virtual void CloseSharedRowCache() = 0;
    // Gives the cursor a memory view over the shared rows on its key: the
    // shared cache takes over its attached cursor's complete cache, then the
    // cursor is reset, its view attached (CSqlTableAccess::AttachMemoryView)
    // and it is marked positioned. 1, or 0.
    virtual int32_t OpenMemoryViewFor(CSqlTableAccess* cursor) = 0;

protected:
    ~ITableCursorOwner() = default;
};

// A view of the shared rows in the order of one key (a column index over
// the shared record cache). Row numbers are cache entries.
class ICursorMemoryView {
public:
    // Moves first, last, next or previous (READ_KIND 0 to 3) by `count`;
    // `entry` receives the cache entry reached, -1 out of range. 1, or 0.
    virtual int32_t Seek(int32_t direction, int64_t count, int64_t* entry) = 0;
    // The entry the view stands on, -1 when none.
    virtual int64_t CurrentRow() = 0;
    virtual int64_t RowCount() = 0;
    // The view's ordinal position (0-based) of the current entry.
    virtual int64_t Position() = 0;
    // Places the view on the given entry, or with -1 on the saved record's
    // key value, passing over `count` equal records. 1, or 0.
    virtual int32_t Find(int64_t entry, int64_t count, int32_t* found) = 0;
    // Keeps the view's order after a write of the given kind to the entry.
    virtual int32_t AfterWrite(int32_t kind, int64_t entry, uint32_t writeFlags) = 0;
    // Gives back the cursor's reference.
    virtual void ReleaseView() = 0;

protected:
    ~ICursorMemoryView() = default;
};

// What a cursor does to a position saved on it when its result goes: the
// position forgets its row number (it is restored from its pooled copy).
// Saved positions in a cursor's map implement it.
class ISavedPositionLink {
public:
    virtual void InvalidateRow() = 0;

protected:
    ~ISavedPositionLink() = default;
};
