// CSqlTableAccess, the table cursor: it reads one file along one key and
// writes every statement a record operation sends to the server into a
// CSqlRewriter (sql/SqlRewriter.h): the SELECT along a key with its ORDER BY
// completed by the identifying items, the SELECT COUNT, INSERT, UPDATE and
// DELETE on the values as read, the DELETE of all rows, CREATE TABLE and DROP
// TABLE. Values never enter the text: they go in as value markers that the
// rewriter writes as literals when it finalises the statement. Key and
// filter conditions come from the cursor's CKeyNavigation and CSqlFilter
// (sql/KeyNavigation.h, sql/SqlFilter.h). CMySqlTableAccess
// (access/mysql/MySqlTableAccess.h) adds the MySQL forms of CREATE TABLE.
//
// The cursor reads its table context through ITableAccessContext, a small
// seam the table context implements, so that the statement writers need
// nothing else of it. This header holds the statement-writing part of the
// class (SqlTableAccess.cpp, SqlTableAccessSelect.cpp,
// SqlTableAccessWrite.cpp); the execution, the reading of rows and the holds
// (SqlTableAccessExecute.cpp, SqlTableAccessRead.cpp, the cursor's own row
// cache in SqlTableAccessRowCache.cpp) join it as the rest of the class.
// What the reading part asks further of its table context and of memory
// views goes through the seams of access/TableCursorOwner.h; the last search
// is access/LastSearch.h.
//
// Row indexes of the reading part: the current row is the result's row
// index plus the row offset (the rows of the row cache that precede the
// current result), or an entry of the row cache when the row came from it.
//
// Invariants: the description is held with a host reference, the runtime
// file, the statement, the key navigation and the filter with one internal
// reference each, the error context with its AddRef; the reversed flag
// belongs to the attached statement and is cleared whenever another
// statement is attached. Used under gDriverLock.
#pragma once

#include <cstdint>
#include <vector>

#include "access/LastSearch.h"
#include "core/SharedObject.h"
#include "core/SharedObjectMap.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/HostRef.h"
#include "records/ColumnIndex.h"
#include "sql/SqlFilter.h"

class CErrorContext;
class CKeyNavigation;
class CListTextBuilder;
class CParsedStatement;
class CRuntimeFile;
class CRuntimeItem;
class CSqlConnection;
class CSqlFilter;
class CSqlRewriter;
class IFileDescription;
class IHostStatementAnalysis;
struct stSavedCursorPlace;
class IItemDescription;
class CFileDescription;
class CHostValue;
class CRecord;
class CRecordCache;
class CRecordPool;
class CSqlResultReader;
class ICursorMemoryView;
class ITableCursorOwner;

// What a cursor reads of the table context that owns it.
class ITableAccessContext {
public:
    // The file's name as errors name it ("" without a description).
    virtual const char16_t* GetFileName() = 0;
    // The description's SQL name quoted for the connection.
    virtual const CTString& GetQuotedTableName() = 0;
    // The file is a query (its items come from a result).
    virtual bool IsQueryFile() = 0;
    // Query flags (kQueryFlag... below).
    virtual uint32_t GetQueryFlags() = 0;
    // The query's parsed statement, or null (always null for a table).
    virtual CParsedStatement* GetQueryStatement() = 0;
    virtual CSqlConnection* GetConnection() = 0;
    // The description the file was opened with (no reference added).
    virtual IFileDescription* GetFileDescription() = 0;
    // The file's runtime file (no reference added).
    virtual CRuntimeFile* GetRuntimeFile() = 0;
    // Stores the next client-computed identifier (the column's maximum plus
    // 1) into the automatic-identifier item. 1, or 0 after a reported error.
    virtual int32_t AssignNextAutoId() = 0;

protected:
    ~ITableAccessContext() = default;
};

// Query flags of the table context that the statement writers read.
inline constexpr uint32_t kQueryFlagSqlText = 0x04;

// Read directions of a SELECT.
inline constexpr int32_t kReadBackward = 0;
inline constexpr int32_t kReadForward = 1;

// Read flags.
inline constexpr uint32_t kReadFlagDistinct = 0x800;
// The read may be served by the current result, the shared row cache or a
// memory view.
inline constexpr uint32_t kReadFlagMayReuse = 0x2000;
// The read keeps to the whole result: counts and caches of the result stand
// for the file (and a count takes the cursor's filter).
inline constexpr uint32_t kReadFlagWholeResult = 0x4000;
// No row cache for this read.
inline constexpr uint32_t kReadFlagNoRowCache = 0x10000;
inline constexpr uint32_t kReadFlagQueryOrder = 0x20000;
// A continuation read: no search continuation.
inline constexpr uint32_t kReadFlagContinuation = 0x40000;
inline constexpr uint32_t kReadFlagNoCompletion = 0x100000;

// Write flags.
inline constexpr uint32_t kWriteFlagOwnAutoId = 0x100;
inline constexpr uint32_t kWriteFlagClientAutoId = 0x200;
inline constexpr uint32_t kWriteFlagOwnAutoIdAlt = 0x400;

// Bits of the ORDER BY completion mask.
inline constexpr int32_t kCompleteForward = 0x1;
inline constexpr int32_t kCompleteBackward = 0x2;

// Location file number of the statement writers' raise sites.
inline constexpr uint32_t kTableAccessLocationFile = 4;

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

// How a cursor holds a pooled copy of a record.
enum CURSOR_HOLD_MODE : int32_t {
    CURSOR_HOLD_NONE = 0,
    // A pooled copy is held and the server result is closed.
    CURSOR_HOLD_CLOSED = 1,
    // A pooled copy is held while the cursor moves on.
    CURSOR_HOLD_MOVING = 2,
};

// Row-status entries of result rows (any other value: the pool id of a
// newer copy of the row, written by this driver).
inline constexpr int32_t kRowAsInResult = -1;
inline constexpr int32_t kRowDeleted = -2;

// Location file number of the automatic identifier's read-back.
inline constexpr uint32_t kAutoIdLocationFile = 100;

class CSqlTableAccess : public CSharedObject, public IColumnIndexCursor {
public:
    // Holds the error context (its AddRef), the table context's file
    // description (a host reference) and runtime file (an internal
    // reference). The table context is not counted: it owns the cursor.
    CSqlTableAccess(ITableAccessContext* tableContext, CErrorContext* context);
    ~CSqlTableAccess() override;
    CSqlTableAccess(const CSqlTableAccess&) = delete;
    CSqlTableAccess& operator=(const CSqlTableAccess&) = delete;

    // ---- Virtual operations of the statement writers, in the relative
    // order of the class's table. Each answers 1, or 0 with an error in the
    // cursor's error context (a failed builder leaves a partly written
    // statement that must not be sent).
    // SELECT along the key (null or "" for none) in the direction, with the
    // condition statement (null or empty for none) as its WHERE.
    virtual int32_t BuildSelect(CSqlRewriter* statement, uint32_t readFlags, const char16_t* keyName,
                                int32_t direction, CSqlRewriter* condition);
    // The key navigation's current condition with the filter into a separate
    // statement; nothing when neither holds one.
    virtual int32_t ApplyConditions(CSqlRewriter* statement);
    virtual int32_t BuildCreateTable(CSqlRewriter* statement);
    virtual int32_t BuildInsert(CSqlRewriter* statement, uint32_t writeFlags);
    virtual int32_t BuildUpdate(CSqlRewriter* statement, uint32_t writeFlags);
    virtual int32_t BuildDelete(CSqlRewriter* statement);
    // After an INSERT: the server's new automatic identifier into the item.
    // The generic cursor reads nothing back (answers 1); the MySQL cursor
    // asks the client library.
    virtual int32_t ReadBackAutoId(int32_t ignored, uint32_t writeFlags);
    // A new key navigation for the runtime file and the connection, with one
    // reference for the caller; null (out of memory reported) when it cannot
    // be made.
    virtual CKeyNavigation* NewKeyNavigation(CErrorContext* context);
    // The column's type for CREATE TABLE into `out`. 0 when the item type has
    // no type name.
    virtual int32_t ColumnTypeText(CRuntimeItem* item, CTString& out);
    // What follows the type in the column's definition ("" for nothing).
    virtual int32_t ColumnConstraintText(CRuntimeItem* item, CTString& out);
    // One ORDER BY term: the item's text, its sense (1 ascending, 0
    // descending) inverted when the query's own ORDER BY orders the column
    // descending.
    virtual int32_t OrderByTerm(CRuntimeItem* item, CParsedStatement* parsed, int32_t nameFlag, CTString& out,
                                int32_t& sense);
    // An identifier clause for an INSERT, for connections that report new
    // identifiers through the statement (none does here): answers 1.
    virtual int32_t AppendAutoIncrementColumn(int32_t kind, uint32_t writeFlags);
    // The item's value as a marker of the values statement; an identifier
    // the client computes is assigned first.
    virtual int32_t AppendItemValue(CSqlRewriter* values, CRuntimeItem* item, int32_t kind, uint32_t writeFlags);
    // SELECT COUNT(*) with the current conditions (none with noCondition).
    virtual int32_t BuildCount(CSqlRewriter* statement, int32_t ignored, int32_t noCondition);

    // ---- The statement of a record operation.
    // Attaches the statement, stores the kind and calls its builder: 1
    // SELECT (forward, no key, no condition), 2 UPDATE, 3 INSERT, 4 DELETE,
    // 5 DELETE of all rows (stored as 4), 6 CREATE TABLE, 9 DROP TABLE; any
    // other kind answers 0.
    int32_t BuildStatement(int32_t kind, CSqlRewriter* statement, uint32_t flags);
    int32_t BuildDeleteAll(CSqlRewriter* statement);
    int32_t BuildDropTable(CSqlRewriter* statement);
    // The default key compared with the values of the record as read (" WHERE "
    // first when asked); also the condition of re-reading the current record.
    int32_t AppendWhereOnKeyAsRead(CSqlRewriter* statement, bool addWhere);

    // ---- Pieces of the builders.
    int32_t BuildSelectOnQuery(CSqlRewriter* statement, CParsedStatement* parsed, uint32_t readFlags,
                               const char16_t* keyName, int32_t direction, CSqlRewriter* condition);
    // " FROM " table, the record-lock text, the condition as WHERE, and (with
    // `order`) the ORDER BY along the key.
    int32_t AppendFromWhereOrder(CSqlRewriter* statement, uint32_t readFlags, const char16_t* keyName,
                                 int32_t direction, CSqlRewriter* condition, bool order);
    int32_t AppendOrderByKey(CSqlRewriter* statement, CParsedStatement* parsed, uint32_t readFlags,
                             const char16_t* keyName, int32_t direction);
    int32_t AppendOrderBy(CSqlRewriter* statement, CRuntimeItem* key, int32_t direction, CParsedStatement* parsed,
                          uint32_t readFlags);
    // "UPDATE ", "INSERT INTO " or "DELETE FROM " and the target table.
    int32_t AppendDmlHead(CSqlRewriter* statement, int32_t kind);
    int32_t BuildInsertOrUpdate(CSqlRewriter* statement, int32_t kind, uint32_t writeFlags);
    int32_t AppendWrittenItems(CSqlRewriter* values, CListTextBuilder& names, int32_t kind, uint32_t writeFlags);
    bool IsItemWritten(CRuntimeItem* item, int32_t kind, uint32_t writeFlags) const;
    int32_t AppendDefaultKeyCondition(CSqlRewriter* statement, bool addWhere);
    // The quoted column name, its type and its constraint.
    int32_t ColumnDefinition(CRuntimeItem* item, CTString& out);
    // A new empty statement on the cursor's connection and error context, with
    // one reference for the caller; null (out of memory reported) otherwise.
    CSqlRewriter* NewStatement();

    // ---- The statement and the cursor's state.
    // Keeps the statement (one reference; the previous one released; null
    // drops it); the reversed flag starts at 0.
    void AttachStatement(CSqlRewriter* statement);
    CSqlRewriter* GetStatement() const { return m_statement.Get(); }
    // The attached statement's ORDER BY was written in the backward sense:
    // reads on it mirror first and last, next and previous.
    bool IsStatementReversed() const { return m_statementReversed != 0; }
    void SetStatementReversed(bool reversed) { m_statementReversed = reversed ? 1 : 0; }
    int32_t GetCompletionMask() const { return m_completionMask; }
    void SetCompletionMask(int32_t mask) { m_completionMask = mask; }
    const CTString& GetKeyName() const { return m_keyName; }
    void SetKeyName(const char16_t* name) { m_keyName = name; }
    const CTString& GetOrderItemName() const { return m_orderItemName; }
    void SetOrderItemName(const char16_t* name) { m_orderItemName = name; }
    // Held with one reference each (null drops it).
    void SetFilter(CSqlFilter* filter);
    CSqlFilter* GetFilter() const { return m_filter.Get(); }
    void SetKeyNavigation(CKeyNavigation* navigation);
    CKeyNavigation* GetKeyNavigation() const { return m_keyNavigation.Get(); }
    ITableAccessContext* GetTableContext() const { return m_tableContext; }
    IFileDescription* GetDescription() const { return m_description.Get(); }
    CRuntimeFile* GetRuntimeFile() const { return m_runtimeFile.Get(); }
    // Holds the runtime file (one reference; the previous one released).
    void SetRuntimeFile(CRuntimeFile* file);
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }
    CSqlConnection* GetConnection() const;

    // ---- Virtual operations of execution and reading (SqlTableAccessExecute.cpp,
    // SqlTableAccessRead.cpp, SqlTableAccessRowCache.cpp).
    // Reset, then the statement is let go.
    virtual void CloseStatement();
    // Forgets the result, the row status, the hold and (unless reading on)
    // the position.
    virtual void Reset();
    // Unless reading on, the record the cursor stood on and its rank among
    // equal records are forgotten: it stands on no record of the statement
    // it runs next or again.
    void ForgetRecordCopy();
    // Sends the attached statement (an empty one succeeds unsent). 1, or 0
    // with the error reported.
    virtual int32_t Execute(uint32_t flags, int32_t resetFlag);
    // AttachStatement, then SendStatement.
    virtual int32_t ExecuteStatement(CSqlRewriter* statement, uint32_t flags, int32_t resetFlag);
    // Finalises the statement and runs its text on the result reader.
    virtual int32_t SendStatement(uint32_t flags, int32_t resetFlag);
    // Execute, then the first row's first `columnCount` columns as text
    // into consecutive host values, then Reset.
    virtual int32_t ReadOne(CHostValue* values, int32_t columnCount, uint32_t flags);
    // Execute, then the first row's column 0 as text.
    virtual int32_t ExecuteAndFetch(CHostValue& out, int32_t ignored, int32_t resetFlag);
    // The reader's next row, then the column as text.
    virtual int32_t FetchNextRow(CHostValue& out, int32_t column);
    // The current row's column as host text / as a host value; a failure
    // copies the reader's error into the cursor's error context.
    virtual int32_t GetColumnText(CHostValue& out, int32_t column);
    virtual int32_t GetColumnValue(CHostValue& out, int32_t column);
    // After an UPDATE: the automatic identifier keeps the value it was read
    // with, unless the record carries its own (write flags 0x100, 0x400).
    virtual int32_t PrepareAutoId(int32_t ignored, uint32_t writeFlags);
    // Records the option of the last read (or the lock mode of the last
    // INSERT); answers 1.
    virtual int32_t SetReadOption(int32_t option);
    // The item's value from its runtime item.
    virtual int32_t GetItemValue(IItemDescription* item, CHostValue& out);
    // The item's value written into the file (created or overwritten).
    virtual int32_t SaveItemValueToFile(IItemDescription* item, const char16_t* path);
    virtual void ResetKeyNavigation();
    // A new filter for the runtime file and the connection, with one
    // reference for the caller; null (out of memory reported) otherwise.
    virtual CSqlFilter* NewFilter(CErrorContext* context);
    // Describes the current result into the description (unless noBuild,
    // which answers 1).
    virtual int32_t DescribeResult(CFileDescription* description, int32_t noBuild);
    // Makes the statement's final text ready for re-runs. 1, or 0.
    virtual int32_t Prepare();
    // Runs the statement again. 1, or 0.
    virtual int32_t ReExecute(uint32_t flags);
    // The reader's next row, then columns 0 to count - 1 as text into
    // consecutive host values.
    virtual int32_t ReadRowValues(CHostValue* values, int32_t count);
    // Moves `count` rows (0: the current row) on the current result and
    // loads the row reached; `remaining` receives the rows there were in
    // that direction. 1 (see outOfRange), or 0 after a reported failure.
    virtual int32_t MoveInResult(int32_t kind, int32_t takeFlag, int32_t* outOfRange, int64_t count,
                                 int64_t* remaining);
    // Loads the reader's current row, or the newer pooled copy of it that
    // the row status names.
    virtual int32_t FetchCurrentRow(int32_t kind);
    // Every runtime item up to the first composite key loads its value from
    // the reader's current row.
    virtual int32_t LoadRowIntoItems();
    // The row cache entry becomes the saved and the current record.
    virtual int32_t GoToCachedRow(int64_t row);
    // Called when the row cache is switched on while empty.
    virtual void OnRowCacheEnabledEmpty() {}

    // ---- IColumnIndexCursor: the value of the last search, or null.
    const CHostValue* GetBoundKeyValue() override;
    // A search that also matches longer values beginning with its value.
    bool IsBoundKeyPrefix() override;

    // ---- Reading.
    // The common read on the current result: first, last, next or previous
    // by `count` rows (mirrored on a reversed statement), the row loaded
    // into the current record and, with the take flag, made the record as
    // read. 1 (see GetOutOfRange), or 0 after a reported failure.
    int32_t Read(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining);
    // The re-run of an open query, its markers bound by name when asked.
    int32_t ReExecuteBound(uint32_t flags, int32_t bindFlag);
    // The current record becomes the record copy; the duplicate rank counts
    // equal records read one after the other.
    int32_t LoadCurrent(int32_t kind);
    // Mode 0 releases the hold; another mode holds a pooled copy of the
    // record copy in that mode. 1, or 0.
    int32_t HoldCurrentRecord(int32_t mode);
    // Stores the mode (1 is not replaced by 2) and holds the pool entry;
    // mode 1 closes the server result.
    void SetHold(int32_t mode, int32_t poolId);
    // Keeps the pool entry of the record as written beside the hold (-1
    // lets it go); a new hold lets it go.
    void SetWrittenCopy(int32_t poolId);
    // `same` 1 when the record before a write and the current record (the
    // record written) stand at the same place along the cursor's order. 1,
    // or 0 after a failure.
    int32_t KeepsPlaceAfterWrite(CRecord* before, int32_t* same);
    // The items that place a row along the cursor's order: the order item
    // (or its components), then the identifying items that complete it as
    // the ORDER BY does. Empty without an order item.
    std::vector<CRuntimeItem*> PlacingItems();
    // `order` below 0, 0 or above 0 as the first record comes before, at or
    // after the second along the cursor's order. 1, or 0 when a value cannot
    // be read or compared.
    int32_t CompareAlongOrder(const CRecord* first, const CRecord* second, int32_t* order);
    // SetHold, and the record copy becomes the record held: the place the
    // cursor reads on from, which writes of that record move along. 1, or 0.
    int32_t HoldPlace(int32_t mode, int32_t poolId);
    // The held record was not found again: lost, error 13 at the site.
    void RaiseReadError(const char16_t* keyName, uint32_t fileId, uint32_t site);
    // An UPDATE or DELETE of the record as read finds no row: error 13 at
    // report level 9, with the current record as debug information.
    void RaiseNoRowWritten();
    // Positioned, and the filter reference takes the filter.
    void MarkPositioned();
    // The cursor stands on a record again (restored, or the record as read
    // at a switch of key): positioned, in range and not lost, even when it
    // had lost its place while out of range or a run again reset it.
    void TakePlace();
    // A memory view of the shared rows serves the reads from now on: the
    // cursor keeps the view's reference and holds the cache (a reference of
    // its own) as its row cache; the result reader goes.
    void AttachMemoryView(ICursorMemoryView* view, CRecordCache* cache);

    // ---- The cursor's row cache.
    // On: a cache (made when missing) gets CACHE_ACTIVE. Off: a cache held
    // by this cursor alone is emptied and loses it; a cache held elsewhere
    // too is let go. 1.
    int32_t EnableRowCache(int32_t on);
    bool IsRowCacheActive() const;
    // Rows the cursor can read without the shared rows: an open result of
    // its own, or its row cache.
    bool HasRowsOfItsOwn() const;
    // Reads through the row cache, fetching result rows into it as needed.
    int32_t ReadThroughCache(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining, int32_t* outOfRange);
    // The next result row (or the first of the next block) appended to the
    // cache. 1 (see outOfRange), or 0.
    int32_t FetchAppend(int32_t* outOfRange);
    // The rest of the result read into the cache; the current row and the
    // hold stay. 1, or 0.
    int32_t ReadAllIntoCache();

    // ---- Row status of the result's rows.
    // The entry of a result row: kRowAsInResult without a status.
    int32_t GetRowStatus(int64_t row) const;
    // Row -1 is the row after the reader's current one; the slot's old pool
    // id is released and the new one held. 1, or 0.
    int32_t SetRowStatus(int64_t row, int32_t poolId);
    // Every pool id of the row status released; deleted rows := 0.
    void FreeRowStatus();

    // ---- Positions, write notifications, counts, filter and search
    // (SqlTableAccessNotify.cpp, SqlTableAccessCount.cpp).
    // Back to a row read before: the row cache entry (error 13 when the
    // cache no longer holds it) or the result row; the duplicate rank given.
    int32_t GoToRow(int64_t row, int32_t duplicateRank, int32_t holdPoolId);
    // A write of the table context succeeded (kind 2 UPDATE, 3 INSERT, 4
    // DELETE): the cursor's cache, view and row status follow it, and a
    // cursor on a row protects its place. Answers 1, or 0 after a failure.
    int32_t AfterWrite(int32_t kind, int64_t sharedIndex, CSqlTableAccess* writer, uint32_t writeFlags,
                       CRecord* before);
    // The steps of AfterWrite: another cursor's write shown in this
    // cursor's view or own rows (none when the complete shared rows are its
    // rows); the cursor's place protected after the write; the row showing
    // the new copy of the record as read that kept its place; whether a
    // DELETE leaves the cursor as it is (a closed hold, or its own record
    // gone outside a view); the place held after the write; the record as
    // written kept beside the hold. Those answering a number answer 1, or 0
    // after a failure.
    int32_t ShowOtherCursorsWrite(int32_t kind, int64_t sharedIndex, uint32_t writeFlags, CRecord* current,
                                  CRecord* before, CRecord* deleted, bool ownCache, bool sharedComplete);
    int32_t ProtectPlaceAfterWrite(int32_t kind, CSqlTableAccess* writer, uint32_t writeFlags, CRecord* current,
                                   CRecord* before, CRecord* deleted, bool sharedComplete);
    int32_t ShowNewCopyInPlace(CSqlTableAccess* writer, CRecord* current);
    // Notes that a write moved a row of the cursor's own rows along its
    // order.
    int32_t NoteRowMovedInCache(CRecord* before);
    // Notes that the row an INSERT added at the end of the cursor's own rows
    // (at their front for a reversed statement) is not at its place along
    // the order there, or may not be (rows of the result are still to come).
    int32_t NoteRowAddedToCache(int32_t entry, bool first);
    bool KeepsRecordAfterDelete(CRecord* deleted);
    int32_t HoldPlaceAfterWrite(CSqlTableAccess* writer, uint32_t writeFlags, CRecord* current, bool standsOnIt);
    int32_t KeepWrittenCopy(CRecord* current);
    // The record is gone: the current row when it is that record is marked
    // deleted.
    void OnRowDeleted(CRecord* record);
    // The current result row is gone: a moving hold becomes a closed one;
    // without a hold the row is marked deleted in the row status.
    void MarkCurrentRowDeleted();
    // The record as read read again from the server by its default key.
    int32_t ReloadCurrentByKey(int32_t ignored, int32_t takeFlag);
    // The first record's first item into `values[0]`; `outOfRange` 1 when
    // no row was read.
    int32_t ReadFirstValues(int32_t ignored, int32_t* outOfRange, CHostValue* values);
    // A count that needs no statement. 1 with the count, else 0.
    int32_t KnownRecordCount(int64_t* count, uint32_t flags, int32_t filterFlag);
    // The records under the current conditions (none with noCondition);
    // -1 and 0 on failure.
    virtual int32_t CountRecords(int64_t* count, uint32_t flags, int32_t noCondition);
    // Counts by reading every row of a SELECT under the conditions.
    int32_t CountByReading(int64_t* count);
    // The SELECT of every row under the cursor's conditions (no key,
    // forward, no row limit) that a count by reading runs, with one
    // reference for the caller; null after a reported failure.
    CSqlRewriter* NewSelectOfEveryRow();
    // The filter of the key item between the bounds, ANDed with the host's
    // condition. 1, or 0 (no such item, or no condition could be made).
    int32_t SetFilterRange(const char16_t* keyName, const CHostValue* low, int32_t lowInclusive,
                           const CHostValue* high, int32_t highInclusive, IHostStatementAnalysis* condition);
    // The filter (made when missing) with a reference for the caller.
    CSqlFilter* GetFilterForContext();
    void DeactivateCursorFilter();
    bool HasActiveFilter() const;
    // The saved filter replaces the cursor's, rewound or reset.
    void RestoreFilterState(CSqlFilter* saved, int32_t rewind);
    // A search on the item's value in the direction (exact with searchFlag).
    int32_t SetSearch(const char16_t* itemName, const CHostValue& value, int32_t direction, int32_t searchFlag);
    int32_t PrepareSearch(IItemDescription* item, const CHostValue& value, int32_t direction, int32_t exact);
    void ReplaySavedSearch(const CLastSearch& saved);
    void ClearSearch();
    void EndSearch();
    void MarkSearchStarted();
    // The current record's place in per mille (1 to 1000, rounded up; 1
    // for an empty file), counted through the table context's
    // ITableCursorCounting (access/TableCursorCounting.h) or the shared row
    // cache. 1, or 0.
    int32_t GetPositionPerMille(int32_t* perMille, uint32_t flags);
    // Moves to the record at the per mille of the records along the order
    // item (0: the first). 1, or 0.
    int32_t SetPositionPerMille(int32_t perMille, int32_t ignored, uint32_t flags);
    // Saves where the cursor stands into the place (access/SavedCursorPlace.h;
    // the place takes one pool reference). 1, or 0.
    int32_t SavePosition(stSavedCursorPlace& place);
    // Back to the saved row when it is still there, else to the pooled copy
    // (held in mode 2); then the saved search is replayed and, with flag bit
    // 0, the saved filter restored. 1, or 0.
    // `fromCopy` (may be null) becomes 1 when the record came from the
    // place's pooled copy rather than from the cursor's rows.
    int32_t RestorePosition(const stSavedCursorPlace& place, uint32_t flags, int32_t* fromCopy = nullptr);
    int32_t RestoreByPool(const stSavedCursorPlace& place);
    // The reads come from the shared row cache: a cursor with a view only
    // lets its hold go; another gets its view from the table context. 1, or 0.
    int32_t OpenMemoryViewIfNeeded();
    // The shared row cache closes: a cursor with a view keeps a pooled copy
    // of its record (mode 2), or is lost without one; the view, the row cache
    // and the positions saved on it go.
    void DetachFromSharedCache();

    // ---- State of the reading part.
    int32_t GetOutOfRange() const { return m_outOfRange; }
    // Found as reported; `inRange` (when given) the negation of out of range.
    int32_t GetFoundState(int32_t* inRange) const;
    int32_t GetFound() const { return m_found; }
    int32_t IsPositioned() const { return m_positioned; }
    int32_t IsLost() const { return m_lost; }
    void SetLost(int32_t lost) { m_lost = lost; }
    int32_t GetLastReadKind() const { return m_lastReadKind; }
    int64_t GetCurrentRow() const { return m_currentRow; }
    void SetCurrentRow(int64_t row) { m_currentRow = row; }
    int32_t GetHoldPoolId() const { return m_holdPoolId; }
    int32_t GetHoldMode() const { return m_holdMode; }
    int32_t GetWrittenPoolId() const { return m_writtenPoolId; }
    int32_t GetFullBlock() const { return m_fullBlock; }
    int32_t IsFirstBlockWhole() const { return m_firstBlockWhole; }
    int32_t AreRowsOutOfOrder() const { return m_rowsOutOfOrder; }
    int32_t IsReadingOn() const { return m_readingOn; }
    int32_t GetRowOffset() const { return m_rowOffset; }
    int32_t GetDuplicateRank() const { return m_duplicateRank; }
    void SetDuplicateRank(int32_t rank) { m_duplicateRank = rank; }
    int32_t IsCurrentRowDeleted() const { return m_currentRowDeleted; }
    void SetCurrentRowDeleted(int32_t deleted) { m_currentRowDeleted = deleted; }
    uint32_t GetReadFlags() const { return m_readFlags; }
    void SetReadFlags(uint32_t flags) { m_readFlags = flags; }
    int32_t GetReadOption() const { return m_readOption; }
    int32_t IsRowFromCache() const { return m_rowFromCache; }
    int32_t IsRowFromResult() const { return m_rowFromResult; }
    int32_t GetSearchReplay() const { return m_searchReplay; }
    void SetSearchReplay(int32_t replay) { m_searchReplay = replay; }
    int32_t GetFoundAsReported() const { return m_foundAsReported; }
    void SetFoundAsReported(int32_t found) { m_foundAsReported = found; }
    int32_t GetDeletedRows() const { return m_deletedRows; }
    CSqlResultReader* GetResultReader() const { return m_resultReader; }
    CRecord* GetRecordCopy() const { return m_recordCopy; }
    CRecordCache* GetRowCache() const { return m_rowCache; }
    ICursorMemoryView* GetMemoryView() const { return m_memoryView; }
    stFilterRef& GetFilterReference() { return m_filterReference; }
    CLastSearch& GetLastSearch() { return m_lastSearch; }
    // Positions saved on the cursor by identifier (their objects implement
    // ISavedPositionLink).
    CSharedObjectIdMap& GetSavedPositions() { return m_savedPositions; }
    // What the reading part asks of the table context; null when the
    // context offers only the statement writers' seam.
    ITableCursorOwner* GetCursorOwner();

protected:
    // The error of a failing writer, located at the file and (when given)
    // the key or item name.
    void RaiseWriterError(int32_t reportLevel, uint32_t errorId, uint32_t site, const char16_t* item,
                          const char16_t* insert) const;
    const char16_t* FileName() const;
    // The base constraint: " UNIQUE " for a unique key, then " NOT NULL "
    // when a host description of this kind asks for it.
    void AppendBaseConstraint(CRuntimeItem* item, CTString& out);

    CHostRef<CErrorContext> m_errorContext;
    int32_t m_completionMask = kCompleteForward | kCompleteBackward;
    ITableAccessContext* m_tableContext = nullptr;
    CHostRef<IFileDescription> m_description;
    CTString m_orderItemName;
    CTString m_keyName;
    CSharedRef<CSqlRewriter> m_statement;
    int32_t m_statementReversed = 0;
    CSharedRef<CRuntimeFile> m_runtimeFile;
    CSharedRef<CSqlFilter> m_filter;
    CSharedRef<CKeyNavigation> m_keyNavigation;

    // ---- The reading part (SqlTableAccessExecute.cpp and its neighbours).
    // The result reader, made when missing; null after a reported failure.
    CSqlResultReader* EnsureResultReader();
    // The reader's error into the cursor's error context (when they differ).
    void CopyReaderError();
    CRecordPool* RecordPool();
    // Every position saved on the cursor forgets its row and leaves the map.
    void InvalidateSavedPositions();
    // The steps of Read.
    int32_t ReadFromResult(int32_t kind, int32_t takeFlag, int64_t count, int64_t* remaining, int32_t* outOfRange);
    int32_t ReadOn(int32_t kind, int32_t takeFlag, int32_t* outOfRange, int64_t count);
    // The index `count` rows from `start` in the kind's direction, -1 when
    // the move leaves the result; `remaining` as for MoveInResult.
    int64_t RowStep(bool forward, int64_t start, int64_t count, int64_t* remaining) const;
    int32_t ResumeFromHold(int32_t* found, int64_t* count, int32_t kind);
    // The held record found in the cursor's own cache (`found` 0 when the
    // cache does not hold it as it was). 1, or 0.
    int32_t ResumeInOwnCache(int32_t* found);
    // The pool entry into the runtime file's saved record. 1, or 0.
    int32_t LoadPoolEntry(int32_t poolId);
    // Drops the memory view.
    void ReleaseMemoryView();
    // Releases everything the reading part holds (the destructor's part).
    void ReleaseReadState();

    // Releases the reading part's state when the cursor goes; declared first
    // among the reading part's fields so that it runs after the others.
    struct stReadStateRelease {
        CSqlTableAccess* cursor;
        ~stReadStateRelease() { cursor->ReleaseReadState(); }
    };
    stReadStateRelease m_readStateRelease{this};
    ITableCursorOwner* m_cursorOwner = nullptr;  // found on first use
    int32_t m_cursorOwnerLooked = 0;
    CSqlResultReader* m_resultReader = nullptr;  // counted
    CRecord* m_recordCopy = nullptr;             // counted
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
    // While the hold is the cursor's record from before its own write moved
    // it along the order: the pool entry of the record as written.
    int32_t m_writtenPoolId = -1;
    int32_t m_fullBlock = -1;
    int32_t m_firstBlockWhole = 1;
    int32_t m_readingOn = 0;
    // The DELETE attached is the DELETE of every row, which may match none;
    // any other UPDATE or DELETE writes the record as read and fails when it
    // matches no row.
    int32_t m_deletesAllRows = 0;
    // A read on from the server loaded the row (the outer read keeps it).
    int32_t m_rowLoadedByReadOn = 0;
    int32_t m_rowOffset = 0;
    int32_t m_duplicateRank = 0;
    int32_t m_currentRowDeleted = 0;
    uint32_t m_readFlags = 0;
    int32_t m_rowFromCache = 0;
    int32_t m_rowFromResult = 0;
    stFilterRef m_filterReference;
    CLastSearch m_lastSearch;
    int32_t m_searchReplay = 0;
    CSharedObjectIdMap m_savedPositions;
    CRecordCache* m_rowCache = nullptr;          // counted
    ICursorMemoryView* m_memoryView = nullptr;   // one reference
    int32_t* m_rowStatus = nullptr;              // malloc'd, one entry per result row
    int64_t m_rowStatusCount = 0;
    int32_t m_deletedRows = 0;
    // Another cursor added a row, or deleted one that the row status does
    // not mark, or an UPDATE may have moved a row across the filter the rows
    // were read under, since the result was read: its row count is not the
    // file's (nor, under a filter, its complete row cache's).
    int32_t m_resultMissesWrites = 0;
    // A write moved a row of the cursor's own rows along its order, added
    // one at their end that does not belong there, or added one they do not
    // take: their order, which reads through them follow, is no longer the
    // key's.
    int32_t m_rowsOutOfOrder = 0;
};

// A cursor held for the length of one operation: when its holder goes, its
// statement is closed and its reference given back.
struct stOperationCursorCounting {
    static void Retain(CSqlTableAccess* cursor) { cursor->AddInternalReference(); }
    static void Release(CSqlTableAccess* cursor) {
        cursor->CloseStatement();
        ReleaseSharedObject(cursor);
    }
};
using COperationCursorRef = CIntrusiveRef<CSqlTableAccess, stOperationCursorCounting>;
