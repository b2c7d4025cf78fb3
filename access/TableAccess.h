// CSqlTableAccess, the table cursor: it reads one file along one key. A
// table context keeps one cursor per key name (the empty name is its
// default cursor, which also writes every INSERT, UPDATE and DELETE). The
// cursor writes its statements into a CSqlRewriter (sql/SqlRewriter.h),
// runs them through its own result reader over a result stored on the
// client, moves on the result's rows, loads the current row into the
// runtime file's current record (records/RuntimeFile.h), keeps a copy of
// that record, holds pooled copies of records in the table context's record
// pool, and remembers its filter, key navigation (sql/SqlFilter.h,
// sql/KeyNavigation.h) and last search (access/LastSearch.h). The MySQL
// class is CMySqlTableAccess (access/mysql/MySqlTableAccess.h).
//
// The cursor reaches its table context and the memory views of the shared
// row cache through the seams of access/TableCursorOwner.h.
//
// TableAccess.cpp holds the life cycle, statement execution and result
// access; TableAccessRead.cpp the reads, moves, continuation and holds;
// TableAccessRowCache.cpp the reads through the cursor's own row cache.
//
// Row indexes: the current row is the result's row index plus the row
// offset (the rows of the row cache that precede the current result), or an
// entry of the row cache when the row came from it. Used under gDriverLock.
#pragma once

#include <cstdint>

#include "access/LastSearch.h"
#include "core/SharedObject.h"
#include "core/SharedObjectMap.h"
#include "core/TString.h"
#include "records/ColumnIndex.h"
#include "sql/SqlFilter.h"

class CErrorContext;
class CFileDescription;
class CHostValue;
class CKeyNavigation;
class CRecord;
class CRecordCache;
class CRecordPool;
class CRuntimeFile;
class CSqlConnection;
class CSqlResultReader;
class CSqlRewriter;
class ICursorMemoryView;
class IItemDescription;
class ITableCursorOwner;

// What a read asks for. A cursor whose statement was built in reverse
// order exchanges first with last and next with previous.
enum READ_KIND : int32_t {
    READ_FIRST = 0,
    READ_LAST = 1,
    READ_NEXT = 2,
    READ_PREVIOUS = 3,
    // The current record's own place among records with equal keys.
    READ_CURRENT = 4,
};

// How the cursor holds a pooled copy of a record.
enum CURSOR_HOLD_MODE : int32_t {
    CURSOR_HOLD_NONE = 0,
    // A pooled copy is held and the server result is closed.
    CURSOR_HOLD_CLOSED = 1,
    // A pooled copy is held while the cursor moves on.
    CURSOR_HOLD_MOVING = 2,
};

// Row-status entries of result rows (any other value: the pool id of a
// newer copy of the row written by this driver).
inline constexpr int32_t kRowAsInResult = -1;
inline constexpr int32_t kRowDeleted = -2;

// Location file number of the cursor's raise sites.
inline constexpr uint32_t kTableAccessFile = 4;
inline constexpr uint32_t kAutoIdFile = 100;

class CSqlTableAccess : public CSharedObject, public IColumnIndexCursor {
public:
    // Holds the error context and makes the result reader at once; the table
    // context is not counted; the description is the context's file
    // description (a host reference), the runtime file its runtime file (an
    // internal reference). An allocation failure is reported into the error
    // context (the cursor then has no result reader).
    CSqlTableAccess(ITableCursorOwner* tableContext, CErrorContext* context);
    ~CSqlTableAccess() override;
    CSqlTableAccess(const CSqlTableAccess&) = delete;
    CSqlTableAccess& operator=(const CSqlTableAccess&) = delete;

    // ---- Virtual operations, in slot order after the destructor and
    // CSharedObject's GetSharedKind (which answers 0).
    // Reset, then the statement is let go.
    virtual void CloseStatement();
    // Forgets the result and the position (see the .cpp).
    virtual void Reset();
    // Sends the attached statement. 1, or 0 with the error reported.
    virtual int32_t Execute(uint32_t flags, int32_t resetFlag);
    // AttachStatement, then SendStatement.
    virtual int32_t ExecuteStatement(CSqlRewriter* statement, uint32_t flags, int32_t resetFlag);
    // Finalises and runs the statement's text on the result reader.
    virtual int32_t SendStatement(uint32_t flags, int32_t resetFlag);
    // Execute, read the first row and its first `columnCount` columns as
    // text into consecutive host values, Reset.
    virtual int32_t ReadOne(CHostValue* values, int32_t columnCount, uint32_t flags);
    // Execute, then the first row's column 0 as text.
    virtual int32_t ExecuteAndFetch(CHostValue& out, int32_t ignored, int32_t resetFlag);
    // The reader's next row, then the column as text.
    virtual int32_t FetchNextRow(CHostValue& out, int32_t column);
    // The current row's column as host text / as a host value; a failure
    // copies the reader's error into the cursor's error context.
    virtual int32_t GetColumnText(CHostValue& out, int32_t column);
    virtual int32_t GetColumnValue(CHostValue& out, int32_t column);
    // After an INSERT: the server's new automatic identifier into the item
    // (the MySQL class reads it from the client library).
    virtual int32_t ReadBackAutoId(int32_t ignored, uint32_t writeFlags);
    // After an UPDATE: the automatic identifier keeps the value it was read
    // with (unless the record carries its own, write flags 0x100, 0x400).
    virtual int32_t PrepareAutoId(int32_t ignored, uint32_t writeFlags);
    // Records the option of the last read (or the lock mode of the last
    // INSERT); answers 1.
    virtual int32_t SetReadOption(int32_t option);
    virtual int32_t Reserved1Slot() { return 1; }
    // The item's value from its runtime item.
    virtual int32_t GetItemValue(IItemDescription* item, CHostValue& out);
    // The item's value written into the file (created or overwritten).
    virtual int32_t SaveItemValueToFile(IItemDescription* item, const char16_t* path);
    virtual void ResetKeyNavigation();
    // A new key navigation / filter for the runtime file and the
    // connection, with one internal reference; null when out of memory.
    virtual CKeyNavigation* NewKeyNavigation(CErrorContext* context);
    virtual CSqlFilter* NewFilter(CErrorContext* context);
    virtual int64_t Reserved0Slot() { return 0; }
    // Describes the current result into the description (unless noBuild).
    virtual int32_t DescribeResult(CFileDescription* description, int32_t noBuild);
    // Prepares the statement's final text for re-runs. 1, or 0.
    virtual int32_t Prepare();
    // Runs the prepared statement again. 1, or 0.
    virtual int32_t ReExecute(uint32_t flags);
    // The reader's next row, then columns 0 to count - 1 as text into
    // consecutive host values.
    virtual int32_t ReadRowValues(CHostValue* values, int32_t count);
    // Moves on the current result (see the .cpp).
    virtual int32_t MoveInResult(int32_t kind, int32_t takeFlag, int32_t* outOfRange, int64_t count,
                                 int64_t* remaining);
    // Loads the reader's current row (or its newer pooled copy).
    virtual int32_t FetchCurrentRow(int32_t kind);
    // Every runtime item up to the first composite key loads its value from
    // the reader's current row.
    virtual int32_t LoadRowIntoItems();
    virtual int32_t Reserved2Slot() { return 1; }
    // The row cache entry becomes the current and saved record.
    virtual int32_t GoToCachedRow(int64_t row);
    // Called when the row cache is switched on while empty.
    virtual void OnRowCacheEnabledEmpty() {}

    // ---- IColumnIndexCursor: the value of the last search, or null.
    const CHostValue* GetBoundKeyValue() override;

    // ---- Reading.
    // The common read on the current result (see TableAccessRead.cpp).
    int32_t Read(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining);
    // The statement is kept with a reference (the previous one let go).
    void AttachStatement(CSqlRewriter* statement);
    // The re-run of an open query, its markers bound by name when asked.
    int32_t ReExecuteBound(uint32_t flags, int32_t bindFlag);
    // The current record becomes the record copy (see the .cpp).
    int32_t LoadCurrent(int32_t kind);
    // Mode 0 releases the hold; another mode holds a pooled copy of the
    // record copy in that mode. 1, or 0.
    int32_t HoldCurrentRecord(int32_t mode);
    // Stores the mode (1 is not replaced by 2) and holds the pool entry.
    void SetHold(int32_t mode, int32_t poolId);
    // The held record was not found again: lost, error 13 at the site.
    void RaiseReadError(const char16_t* keyName, uint32_t fileId, uint32_t site);
    // Positioned, and the filter reference takes the filter.
    void MarkPositioned();

    // ---- Row cache of the cursor.
    // On: a cache (made when missing) gets CACHE_ACTIVE. Off: an own cache is
    // emptied and loses it; a cache shared elsewhere is let go. 1, or 0.
    int32_t EnableRowCache(int32_t on);
    bool IsRowCacheActive() const;
    // Reads through the row cache, fetching into it as needed.
    int32_t ReadThroughCache(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining, int32_t* outOfRange);
    // Fetches the next result row and appends it to the cache.
    int32_t FetchAppend(int32_t* outOfRange);
    // The rest of the result is read into the cache. 1, or 0.
    int32_t ReadAllIntoCache();
    // A memory view of the shared rows takes over from the result (the
    // cursor keeps the view's reference; the cache becomes its row cache
    // with a reference of its own).
    void AttachMemoryView(ICursorMemoryView* view, CRecordCache* cache);

    // ---- Flags and state.
    int32_t GetOutOfRange() const { return m_outOfRange; }
    // Found as reported; `inRange` receives the negation of out of range.
    int32_t GetFoundState(int32_t* inRange) const;
    int32_t GetFound() const { return m_found; }
    int32_t IsPositioned() const { return m_positioned; }
    int32_t IsLost() const { return m_lost; }
    void SetLost(int32_t lost) { m_lost = lost; }
    int32_t GetLastReadKind() const { return m_lastReadKind; }
    int64_t GetCurrentRow() const { return m_currentRow; }
    int32_t GetHoldPoolId() const { return m_holdPoolId; }
    int32_t GetHoldMode() const { return m_holdMode; }
    int32_t GetFullBlock() const { return m_fullBlock; }
    int32_t IsFirstBlockWhole() const { return m_firstBlockWhole; }
    int32_t IsReadingOn() const { return m_readingOn; }
    int32_t GetRowOffset() const { return m_rowOffset; }
    int32_t GetDuplicateRank() const { return m_duplicateRank; }
    void SetDuplicateRank(int32_t rank) { m_duplicateRank = rank; }
    int32_t IsCurrentRowDeleted() const { return m_currentRowDeleted; }
    uint32_t GetReadFlags() const { return m_readFlags; }
    void SetReadFlags(uint32_t flags) { m_readFlags = flags; }
    int32_t GetReadOption() const { return m_readOption; }
    int32_t IsRowFromCache() const { return m_rowFromCache; }
    int32_t IsRowFromResult() const { return m_rowFromResult; }
    int32_t GetCompletionMask() const { return m_completionMask; }
    void SetCompletionMask(int32_t mask) { m_completionMask = mask; }
    int32_t GetSearchReplay() const { return m_searchReplay; }
    void SetSearchReplay(int32_t replay) { m_searchReplay = replay; }
    void SetFoundAsReported(int32_t found) { m_foundAsReported = found; }
    int32_t GetDeletedRows() const { return m_deletedRows; }

    // ---- Parts (no references added).
    ITableCursorOwner* GetTableContext() const { return m_tableContext; }
    CErrorContext* GetErrorContext() const { return m_errorContext; }
    CSqlResultReader* GetResultReader() const { return m_resultReader; }
    CFileDescription* GetDescription() const { return m_description; }
    CRuntimeFile* GetRuntimeFile() const { return m_runtimeFile; }
    CSqlRewriter* GetStatement() const { return m_statement; }
    CRecord* GetRecordCopy() const { return m_recordCopy; }
    CRecordCache* GetRowCache() const { return m_rowCache; }
    ICursorMemoryView* GetMemoryView() const { return m_memoryView; }
    CKeyNavigation* GetKeyNavigation() const { return m_keyNavigation; }
    void SetKeyNavigation(CKeyNavigation* navigation);  // a reference taken
    CSqlFilter* GetFilter() const { return m_filter; }
    void SetFilterObject(CSqlFilter* filter);  // a reference taken
    stFilterRef& GetFilterReference() { return m_filterReference; }
    CLastSearch& GetLastSearch() { return m_lastSearch; }
    CSharedObjectIdMap& GetSavedPositions() { return m_savedPositions; }
    const CTString& GetKeyName() const { return m_keyName; }
    void SetKeyName(const char16_t* name) { m_keyName = name; }
    const CTString& GetOrderItemName() const { return m_orderItemName; }
    void SetOrderItemName(const char16_t* name) { m_orderItemName = name; }
    // The row status of a result row: kRowAsInResult without a status.
    int32_t GetRowStatus(int64_t row) const;
    // Row -1 is the row after the reader's current one; the slot's old pool
    // id is released and the new one held. 1, or 0.
    int32_t SetRowStatus(int64_t row, int32_t poolId);
    // Every pool id of the row status released; deleted rows := 0.
    void FreeRowStatus();

protected:
    // The result reader, made when missing. Null after a reported failure.
    CSqlResultReader* EnsureResultReader();
    // The reader's error copied into the cursor's error context.
    void CopyReaderError();
    // Name of the file for error locations.
    const char16_t* FileName() const;
    bool IsReversed() const;

    // The steps of Read.
    int32_t ReadFromResult(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining, int32_t* outOfRange);
    int32_t ReadOn(int32_t kind, int32_t takeFlag, int32_t* outOfRange, int64_t count);
    // Moves `count` rows from `start` (kind as for MoveInResult); the target
    // index or -1 out of range; `remaining` as for MoveInResult.
    int64_t RowStep(int32_t kind, int64_t start, int64_t count, int64_t* remaining) const;
    int32_t ResumeFromHold(int32_t* held, int64_t* count, int32_t kind);
    int32_t ResumeInOwnCache();
    // A pooled copy of the record copy (reloaded from the hold first), -1 for
    // none.
    int32_t PoolRecordCopy();
    // The pool entry into the runtime file's saved record. 1, or 0.
    int32_t LoadPoolEntry(int32_t poolId);
    // Drops the memory view and the row cache that came with it.
    void ReleaseMemoryView();

    CErrorContext* m_errorContext = nullptr;       // counted
    CSqlResultReader* m_resultReader = nullptr;    // counted
    int32_t m_completionMask = 3;
    ITableCursorOwner* m_tableContext = nullptr;   // not counted
    CFileDescription* m_description = nullptr;     // host reference
    CTString m_orderItemName;
    CTString m_keyName;
    CSqlRewriter* m_statement = nullptr;           // counted
    CRuntimeFile* m_runtimeFile = nullptr;         // internal reference
    CRecord* m_recordCopy = nullptr;               // counted
    int32_t m_readOption = 1;
    int32_t m_outOfRange = 1;
    int32_t m_found = 0;
    int32_t m_foundAsReported = 0;
    int32_t m_positioned = 0;
    int32_t m_lost = 0;
    int32_t m_lastReadKind = READ_FIRST;
    int64_t m_currentRow = -1;
    int32_t m_holdPoolId = -1;
    int32_t m_holdMode = CURSOR_HOLD_NONE;
    int32_t m_fullBlock = -1;
    int32_t m_firstBlockWhole = 1;
    int32_t m_readingOn = 0;
    int32_t m_rowOffset = 0;
    int32_t m_duplicateRank = 0;
    int32_t m_currentRowDeleted = 0;
    uint32_t m_readFlags = 0;
    int32_t m_rowFromCache = 0;
    int32_t m_rowFromResult = 0;
    CSqlFilter* m_filter = nullptr;                // counted
    stFilterRef m_filterReference{};
    CLastSearch m_lastSearch;
    CKeyNavigation* m_keyNavigation = nullptr;     // counted
    int32_t m_searchReplay = 0;
    CSharedObjectIdMap m_savedPositions;           // counted CSharedObject per id
    CRecordCache* m_rowCache = nullptr;            // counted
    ICursorMemoryView* m_memoryView = nullptr;     // one reference
    int32_t* m_rowStatus = nullptr;                // malloc'd, one entry per result row
    int64_t m_rowStatusCount = 0;
    int32_t m_deletedRows = 0;
};
