// CTableContext, the object behind one host data file in one host context:
// the host context (server/HostContext.h) keeps one per file key, and the
// record-access objects resolve a host file handle to it. It holds the
// description the file was opened with (the host's, held with a host
// reference), the connection and the host context's error context (each
// counted), the table as the server describes it, the runtime file with the
// current record (records/RuntimeFile.h), the record pool, and the cursors
// (access/SqlTableAccess.h), one per key name the file is read along, the
// empty name being the default cursor.
//
// This file declares the object and its life cycle: opening an existing
// table (its description read from the server and reconciled with the
// host's, then the runtime file built over both), creating it with its
// indexes through the default cursor's CREATE TABLE, dropping it, deleting
// every row and closing; then the writes of the current record (with the
// failures sorted into report levels), counts and memo values
// (access/TableContextWrite.cpp, access/TableContextValues.cpp), and the
// shared row cache that lends one cursor's complete read to the others
// (access/TableContextSharedCache.cpp). The table
// context is the seam that its runtime
// file (IRuntimeFileOwner) and its cursors (ITableAccessContext,
// ITableCursorOwner) read it through. CMySqlTableContext
// (access/mysql/MySqlTableContext.h) is the MySQL form.
//
// Counts are CSharedObject's; a table context lives under gDriverLock.
#pragma once

#include <cstdint>

#include "access/SqlTableAccess.h"
#include "access/TableCursorCounting.h"
#include "access/TableCursorOwner.h"
#include "core/SharedObject.h"
#include "core/SharedObjectMap.h"
#include "core/TString.h"
#include "host/HostRef.h"
#include "records/RuntimeFile.h"

class CErrorContext;
class CFileDescription;
class CHostValue;
class CMaxAutoIdGenerator;
class CHostContext;
class CRecordAccessInterface;
class CSavedPosition;
class CSharedRowCache;
class CRecordPool;
class CRecord;
class CRowBuffer;
class CSqlRewriter;
class CSqlConnection;
class CSqlFilter;
class IFileDescription;
class IHostParameterSet;
class IHostSqlLayerObject;
class IHostStatementAnalysis;

// Index names of single-column keys count on from here, process-wide, under
// gDriverLock.
extern int32_t gIndexNameCounter;

// Index flags: which keys CREATE TABLE follows with a CREATE INDEX.
inline constexpr int32_t kIndexUniqueKeys = 0x1;
inline constexpr int32_t kIndexDuplicateAndCompositeKeys = 0x2;

// Location file number of the table context's raise sites.
inline constexpr uint32_t kTableContextLocationFile = 3;

// While it lives, the cursor that counts (the default cursor) counts under
// another cursor's filter, when asked and that cursor has an active one; the
// counter's own filter comes back when it goes.
class CCountUnderFilter {
public:
    CCountUnderFilter(CSqlTableAccess* counter, CSqlTableAccess* cursor, bool take);
    ~CCountUnderFilter();
    CCountUnderFilter(const CCountUnderFilter&) = delete;
    CCountUnderFilter& operator=(const CCountUnderFilter&) = delete;

private:
    CSqlTableAccess* m_counter;
    CSqlFilter* m_previous = nullptr;  // one internal reference
    bool m_taken = false;
};

class CTableContext : public CSharedObject,
                      public IRuntimeFileOwner,
                      public ITableAccessContext,
                      public ITableCursorOwner,
                      public ITableCursorCounting {
public:
    // Takes a host reference on the description (may be null) and one
    // reference each on the connection and the error context; quotes the
    // description's SQL name for the connection.
    CTableContext(IFileDescription* fileDescription, CSqlConnection* connection, CErrorContext* context);
    CTableContext(const CTableContext&) = delete;
    CTableContext& operator=(const CTableContext&) = delete;
    // Closes every cursor, lets go of the runtime file, the descriptions and
    // the record pool, and gives the connection back through the root.
    ~CTableContext() override;

    // ---- The host file's life cycle. Each answers 1, or 0 with the error in
    // the error context (its level then raised by SetErrorLevel2).
    // Opens an existing table whose columns hold every item of the file.
    virtual int32_t Open();
    // Opens the table when it exists, else creates it (no DROP first).
    virtual int32_t OpenOrCreate(int32_t ignoredA, int32_t ignoredB);
    // Creates the table (dropping it first when asked) with its indexes.
    virtual int32_t CreateTable(int32_t ignored, int32_t dropFirst);
    // Drops the table; a table that does not exist counts as dropped.
    virtual int32_t DropTable();
    // Deletes every record; the file is closed afterwards.
    virtual int32_t DeleteAllRecords();
    // Closes every cursor; always 1.
    virtual int32_t Close();
    // Answers 1; the flag changes nothing for this driver's tables.
    virtual int32_t SetFileFlag(int32_t flag);
    // Each positioned cursor keeps a copy of its record and lets its server
    // result go.
    virtual void DetachAllCursors();
    // Keeps the owning host context (not counted).
    virtual void SetRegistry(CHostContext* hostContext) { m_hostContext = hostContext; }
    // 1 in the generic context; the MySQL context answers its query flag.
    virtual int32_t GetQueryFlag(int32_t* out);

    // ---- The steps behind them.
    // Whether the table exists (the server describes it) and, when asked,
    // holds every item of the file description. 1 when the server answered,
    // else 0 (error 15, or message 28541 before the pending error).
    virtual int32_t CheckTableOnServer(int32_t* exists, int32_t* matches);
    // The table's description read from the server with one internal
    // reference, or null after a reported failure.
    virtual CFileDescription* LoadTableDescription(const char16_t* sqlName, int32_t mode);
    // Keeps the server's (or a result's) description and brings the file
    // description's items in line with it. 1, or 0.
    virtual int32_t ReconcileServerDescription(CFileDescription* description);
    // Builds the runtime file, or gives an existing one its server columns.
    virtual int32_t BuildRuntimeFile();
    // Closes and drops every cursor; the file is closed.
    virtual void CloseCursors();
    // DROP TABLE and/or CREATE TABLE through the default cursor.
    virtual int32_t CreateOrDropTable(int32_t drop, int32_t create);
    // The statements of delete-all.
    virtual int32_t DeleteAllRows();
    // The index name of a key: its SQL name for a composite key, else a
    // generated "TKIDX" name. Always 1.
    virtual int32_t IndexName(CRuntimeItem* item, CTString& out);
    // Builds one statement kind on the cursor and runs it; a CREATE TABLE
    // refused by the server is retried once with long text types in place
    // of the VARCHAR types longer than the connection allows. 1, or 0.
    virtual int32_t RunStatement(CSqlTableAccess* cursor, int32_t kind);
    // One CREATE INDEX per key the index flags ask for; 0 when one failed
    // (the others still run).
    virtual int32_t CreateIndexes(CSqlTableAccess* cursor, int32_t indexFlags);

    // ---- Writes of the current record, through the default cursor
    // (access/TableContextWrite.cpp). Each answers 1, or 0 with the error in
    // the error context, its report level telling the failure's category
    // (2 lock wait, 3 duplicate key, 8 a NULL in a NOT NULL column, 9 an
    // UPDATE that matched no row).
    // INSERT of the current record (write flags, lock mode).
    virtual int32_t AddRecord(uint32_t writeFlags, int32_t lockMode);
    // UPDATE of record 0 (the current record) from the record as read.
    virtual int32_t ModifyRecord(int64_t record, uint32_t writeFlags, int32_t lockMode);
    virtual int32_t ModifyRecordAlias(int64_t record, uint32_t writeFlags, int32_t lockMode) {
        return ModifyRecord(record, writeFlags, lockMode);
    }
    // DELETE of record 0; the current record is then marked deleted.
    virtual int32_t DeleteRecord(int64_t record, int32_t lockMode, void* buffer);
    virtual int32_t WriteInsert(uint32_t writeFlags, int32_t lockMode);
    virtual int32_t WriteUpdate(int64_t ignored, uint32_t writeFlags, int32_t lockMode, CRecord* before);
    // Builds and runs one statement kind on the cursor; a failure is
    // classified, a success told to the pool and every cursor.
    int32_t RunStatement(CSqlTableAccess* cursor, int32_t kind, uint32_t writeFlags, CRecord* before);
    // The category of the failed statement: the report level when set, else
    // the connection's category of the server's error code.
    int32_t ClassifyError(CSqlRewriter* statement, CSqlTableAccess* cursor, int32_t kind);
    // Sets the report level (and, for duplicates and NULLs, the item's
    // location) of a failed statement. Answers 0.
    int32_t ClassifyFailure(CSqlRewriter* statement, CSqlTableAccess* cursor, int32_t kind);
    // The pooled copies of the record as read take the current record's
    // values; a cursor holding that copy as its place keeps one as it was.
    void ReplacePooledRecordKeepingPlaces(CRecord* current, CRecord* asRead);
    // The pool and every cursor learn of a successful write.
    void NotifyWrite(int32_t kind, CSqlTableAccess* writer, uint32_t writeFlags, CRecord* before);
    // Only record number 0 exists (error 18 otherwise). 1, or 0.
    int32_t CheckRecordNumber(int64_t record);
    // The current record's state word (0x80 deleted). 1, or 0.
    int32_t GetRecordState(int64_t record, int32_t* state);
    // ---- Counts and memo values (access/TableContextValues.cpp).
    // The records of the file (flag 0x10; without it 0 at once): known from
    // the given cursor when it can tell without a statement, else counted
    // by the default cursor, under the given cursor's filter with read flag
    // 0x4000. Key kind -1 counts all; 2, 3 and 4 the records after, before
    // or equal to the given cursor's record along its key. 1, or 0.
    virtual int32_t Count(int64_t* out, uint32_t flags, uint32_t readFlags, CSqlTableAccess* cursor, int32_t keyKind);
    // Counts the records after (2), before (3) or equal to (4) the cursor's
    // record along its key, under the cursor's filter when asked. 1, or 0.
    int32_t CountAlongKey(int64_t* out, uint32_t flags, CSqlTableAccess* cursor, int32_t keyKind, bool underFilter);
    // The default cursor, ready to count under a key navigation of its own
    // (no search, no filter); the current cursor stays what it was, so that
    // a count never changes which cursor the next operation acts on. Null
    // after a reported failure.
    CSqlTableAccess* CountingCursor();
    int32_t CountOnCurrentCursor(int64_t* out, uint32_t flags, uint32_t readFlags) {
        return Count(out, flags, readFlags, m_currentCursor, -1);
    }
    // The operations this driver refuses: error 8 (not supported, level 7)
    // naming the file, and 0. After Unsupported23 and Unsupported25 the
    // error's level is 2, as after a failed life-cycle operation.
    virtual int32_t Unsupported15();
    virtual int32_t Unsupported16();
    virtual int32_t Unsupported23();
    virtual int32_t Unsupported25();
    virtual int32_t Unsupported37();
    int32_t AnswerZero(int64_t* out) {
        if (out) *out = 0;
        return 1;
    }
    // The cursor runs the statement and reads column 0 of its first row.
    int32_t ExecuteAndFetch(CSqlTableAccess* cursor, CHostValue* out, CSqlRewriter* statement);
    // Memo index i is the i-th memo item of the file.
    virtual int32_t GetMemoValue(int32_t memoIndex, CHostValue* out, int32_t ignored);
    virtual int32_t SetMemoValue(int32_t memoIndex, CHostValue* value, int32_t ignored);
    virtual int32_t SetMemoValueFromFile(int32_t memoIndex, const char16_t* path);
    virtual int32_t SaveMemoToFile(int32_t memoIndex, const char16_t* path, int32_t ignored);
    int32_t AssignItemValue(IItemDescription* item, const CHostValue* value);
    int32_t SetItemValueFromFile(IItemDescription* item, const char16_t* path);

    // The generator of identifiers computed by the client, made on first
    // use; null after a reported failure.
    CMaxAutoIdGenerator* GetAutoIdGenerator();

    // ---- Record pool entries (access/TableContextPool.cpp).
    // Entry `id` into the record as read. 1, or 0.
    int32_t LoadPoolEntry(int32_t id);
    // The cursor's hold entry into the record as read. 1, or 0.
    int32_t LoadHoldEntry(CSqlTableAccess* cursor);
    // The entry of a pooled copy of the cursor's record copy (reloaded from
    // its hold entry first), or without a cursor of the record as read; -1
    // for a record without values. No reference is added.
    int32_t PoolRecordCopy(CSqlTableAccess* cursor);
    // The entry of a pooled copy of the current record, or -1.
    int32_t PoolCurrentRecord();
    int32_t ReleasePoolEntry(int32_t id);
    void AddRefPoolEntry(int32_t id);
    // A positioned cursor without a hold holds its record (its server result
    // closed).
    void DetachCursor(CSqlTableAccess* cursor);

    int32_t GetCurrentPoolId() const { return m_currentPoolId; }
    int32_t GetNotificationFlags() const { return m_notificationFlags; }
    void SetNotificationFlags(int32_t flags) { m_notificationFlags = flags; }

    // ---- Factories.
    // A new cursor for this context, with one reference for the caller; the
    // root makes it, else the context's own kind (NewOwnTableAccess).
    virtual CSqlTableAccess* NewTableAccess();
    virtual CSqlTableAccess* NewOwnTableAccess();
    // A new description through the root (counts 0), or null.
    virtual CFileDescription* NewFileDescription();
    // A new runtime file of this context (counts 0), or null.
    virtual CRuntimeFile* NewRuntimeFile();

    // ---- Cursors.
    // The cursor of a key name (without regard to case) with a reference
    // added, or null.
    CSqlTableAccess* FindCursor(const char16_t* keyName);
    // The cursor of the key name, made when missing; it becomes the current
    // cursor. With flag 0x8000 a new current cursor takes the previous one's
    // filter. No reference added; null after a reported failure.
    CSqlTableAccess* SelectCursor(const char16_t* keyName, int32_t ignored, uint32_t flags);
    CSqlTableAccess* GetCurrentCursor() const { return m_currentCursor; }
    // The cursor (one of this context's, or null) becomes the current one.
    void MakeCurrentCursor(CSqlTableAccess* cursor) { m_currentCursor = cursor; }
    int32_t GetCursorCount() const { return m_cursors.GetCount(); }

    // ---- State.
    // The description's name; "" without a description.
    const char16_t* GetFileName() const;
    bool IsOpen() const { return m_open != 0; }
    bool IsVerified() const { return m_verified != 0; }
    bool IsTextQuery() const { return m_isQuery && (m_queryFlags & kQueryFlagSqlText); }
    void SetOwner(CRecordAccessInterface* owner) { m_owner = owner; }
    CRecordAccessInterface* GetOwner() const { return m_owner; }
    CHostContext* GetRegistry() const { return m_hostContext; }
    IFileDescription* GetFileDescription() const { return m_fileDescription; }
    CSqlConnection* GetConnection() const { return m_connection; }
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }
    CFileDescription* GetServerDescription() const { return m_serverDescription; }
    int32_t GetIndexFlags() const { return m_indexFlags; }
    void SetIndexFlags(int32_t flags) { m_indexFlags = flags; }
    int64_t GetLargestRowSize() const { return m_largestRowSize; }
    // The description a cursor describes results with, with a host
    // reference: the file description of a table; null without one.
    virtual IFileDescription* GetResultDescription();
    // The runtime file's current values with a reference added, when open
    // with a runtime file; else null.
    CRowBuffer* GetCurrentRecord();
    // Loads the current record from the values (released here). 1, or 0
    // when closed, without a runtime file or for values of another layout.
    int32_t SetCurrentRecord(CRowBuffer* values);

    // ---- IRuntimeFileOwner and ITableAccessContext.
    bool IsQueryFile() override { return m_isQuery != 0; }
    CParsedStatement* GetQueryStatement() override { return m_parsedStatement; }
    void CollectOrderByItems(CRuntimeFile& file, CPtrArray& items) override;
    CRecordId* NewRecordId(CRecord* record) override;
    const char16_t* GetFileName() override { return static_cast<const CTableContext*>(this)->GetFileName(); }
    const CTString& GetQuotedTableName() override { return m_quotedTableName; }
    uint32_t GetQueryFlags() override { return m_queryFlags; }
    CSqlConnection* GetConnection() override { return m_connection; }
    IFileDescription* GetFileDescription() override { return m_fileDescription; }
    CRuntimeFile* GetRuntimeFile() override { return m_runtimeFile; }
    int32_t AssignNextAutoId() override;

    // ---- ITableCursorOwner.
    CRecordPool* GetRecordPool() override { return m_recordPool; }
    bool HasServerDescription() override { return m_serverDescription != nullptr; }
    void AttachServerDescription(CFileDescription* description) override { ReconcileServerDescription(description); }
    int32_t ClearCurrentRecord(int32_t keepPoolId) override;
    void NoteRowSize(int64_t rowSize) override;
    int32_t ReadFromRecord(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count) override;
    // The shared row cache's part (access/TableContextSharedCache.cpp).
    bool HasSharedRowCache() override { return m_sharedRowCache != nullptr; }
    bool IsSharedCacheAttachedTo(const CSqlTableAccess* cursor) override;
    bool IsCompleteSharedCache(const CRecordCache* cache) override;
    bool SharedRowsMatch(const CSqlFilter* filter) override;
    // Every cursor detaches from the shared row cache, which is then let go.
    void CloseSharedRowCache() override;
    int32_t OpenMemoryViewFor(CSqlTableAccess* cursor) override;

protected:
    void SetOpen(bool open) { m_open = open ? 1 : 0; }
    // The verification of Open and CREATE TABLE: the server is asked once,
    // and the answer kept when it verified.
    void Verify();
    // An error of this object located at the file.
    void Raise(int32_t reportLevel, uint32_t errorId, uint32_t site) const;
    // Lets the pooled copy of the current record go.
    void ReleaseCurrentPoolEntry();

    uint32_t m_queryFlags = 0;
    int32_t m_isQuery = 0;
    CParsedStatement* m_parsedStatement = nullptr;  // counted; queries only

private:
    CHostRef<CErrorContext> m_errorContext;
    CRuntimeFile* m_runtimeFile = nullptr;          // counted
    CSqlConnection* m_connection = nullptr;         // counted
    IFileDescription* m_fileDescription = nullptr;  // host reference
    CFileDescription* m_resultDescription = nullptr;  // counted
    CFileDescription* m_serverDescription = nullptr;  // counted
    int32_t m_open = 0;
    CSharedObjectStringMap m_cursors;               // key name -> CSqlTableAccess
    CSqlTableAccess* m_currentCursor = nullptr;     // the map holds it
    int32_t m_verified = 0;
    int32_t m_notificationFlags = 1;
    int32_t m_indexFlags = kIndexDuplicateAndCompositeKeys;
    CTString m_quotedTableName;
    CRecordAccessInterface* m_owner = nullptr;
    CHostContext* m_hostContext = nullptr;
    CRecordPool* m_recordPool = nullptr;            // counted
    int32_t m_currentPoolId = -1;
    int64_t m_largestRowSize = 0;
    CMaxAutoIdGenerator* m_autoIdGenerator = nullptr;  // counted; made on first use

protected:
    // ---- State shared by the reads, the filters and the query mode.
    // The filter of the last SetFilter (counted), or null.
    CSqlFilter* m_activeFilter = nullptr;
    // 1 after a query was opened and read, until the next key read.
    int32_t m_firstReadPending = 0;
    // A query's item along which it was first read.
    CTString m_browseKey;

public:
    CSqlFilter* GetActiveFilter() const { return m_activeFilter; }
    // Holds the filter (one reference) in place of the active one; null
    // lets it go.
    void SetActiveFilter(CSqlFilter* filter);
    int32_t IsFirstReadPending() const { return m_firstReadPending; }
    void SetFirstReadPending(int32_t pending) { m_firstReadPending = pending; }
    const CTString& GetBrowseKey() const { return m_browseKey; }

    // ---- Filters (access/TableContextFilter.cpp). Each answers 1, or 0
    // with the error in the error context.
    // The key's cursor (it becomes the current one) is filtered to the key's
    // values between the bounds (each inclusive when its flag is set; either
    // may be null), ANDed with the host's condition when one is given; then
    // every other cursor's filter is switched off and the key cursor's
    // filter becomes the active filter.
    virtual int32_t SetFilter(const char16_t* keyName, CHostValue* low, int32_t lowFlag, CHostValue* high,
                              int32_t highFlag, IHostSqlLayerObject* condition);
    // The host's condition as the filter of a key chosen from the columns it
    // names (see the .cpp); the key's name is handed back through `keyName`
    // (valid until the next condition filter).
    virtual int32_t SetConditionFilter(IHostSqlLayerObject* condition, const char16_t** keyName);
    // The active filter applies again; a positioned cursor of the key that
    // holds nothing keeps a copy of its record to find its place again.
    int32_t ActivateFilter(const char16_t* keyName);
    // The key's cursor reads without its filter.
    int32_t DeactivateFilter(const char16_t* keyName);
    // Shared rows not yet read whole whose cursor's filter changed since it
    // was attached are closed.
    void EndSharedRowsLeftUnderOtherFilter();

    // ---- Query mode (access/TableContextQuery.cpp): the context opened on
    // a host query or an SQL text. Each answers 1, or 0 with the error in the
    // error context, unless it says otherwise.
    // The host's entry: the query object carries the host's analysis of the
    // statement; `hostParameters` is its parameter set (IHostParameterSet) or
    // null. `found` is 1 when the query gave a result with items.
    virtual int32_t OpenQuery(int32_t* found, const char16_t* queryName, uint32_t flags,
                              IHostSqlLayerObject* hostQuery, void* hostParameters);
    // The driver's own query "$TKInternal" on an SQL text: the cursor of its
    // result with a reference added for the caller, or null.
    CSqlTableAccess* OpenInternalQuery(int32_t ignored, const char16_t* sqlText);
    // The common road of both.
    int32_t OpenAsQuery(int32_t* found, const char16_t* name, uint32_t flags, const char16_t* sqlText,
                        IHostSqlLayerObject* hostQuery, void* hostParameters);
    // The state of the query's parameter set (non-zero: the host has set new
    // values for a re-run); 0 without a parsed statement.
    virtual int32_t QueryParameterState();
    // Enters query mode, describes the file after the query and gives the
    // statement to run (one reference for the caller; null when a parsed
    // SELECT was already read here) and the browse key.
    int32_t SetUpQuery(CSqlRewriter** statement, CTString& browseKey, const char16_t* name, uint32_t flags,
                       const char16_t* sqlText, IHostStatementAnalysis* hostQuery, IHostParameterSet* hostParameters);
    // Drops everything of an earlier opening, keeps the analysis as the
    // parsed statement and sets the query flags; error 77 for an SQL text the
    // connection's code page cannot hold.
    int32_t InitQueryMode(const char16_t* name, IHostStatementAnalysis* hostQuery, IHostParameterSet* hostParameters,
                          uint32_t flags);
    // The executed (or prepared) cursor's result described into the file
    // description, the runtime file built and the cursor made current and
    // positioned; an SQL text's result is read wholly into a shared row cache.
    int32_t DescribeOpenedQuery(int32_t* found, CSqlTableAccess* cursor, const CTString& browseKey, uint32_t flags,
                                bool rerun);
    // The cursor that ran the query's statement: the default cursor, or the
    // cursor filed under the default key's name.
    CSqlTableAccess* RerunCursor();
    bool FindCursorExists(const char16_t* keyName);
    // The parsed statement learns the new runtime file, whose items learn
    // their server tables (analysed queries only).
    void LinkQueryStatement();
    // A parsed SELECT: the description takes the statement's columns, the
    // runtime file is built and the first record is read along the browse
    // key, which comes back in `browseKey`.
    int32_t ReadParsedSelect(CTString& browseKey, IHostParameterSet* hostParameters);
    // Files the cursor under a new key name in place of the old one; its key
    // and order item names follow.
    int32_t RenameCursor(const char16_t* newName, const char16_t* oldName, CSqlTableAccess* cursor);

    // ---- Saved positions and positions in per mille
    // (access/TableContextPosition.cpp). Each answers 1, or 0 with the error
    // in the error context.
    // The place in per mille (1 to 1000) of the record that the key's
    // positioned cursor stands on; -1 and error 7 without one.
    virtual int32_t GetPositionPerMille(int32_t* perMille, const char16_t* keyName, uint32_t flags);
    // The key's cursor moves to the record at the per mille; the current
    // record becomes the record as read. 1 without a cursor.
    int32_t SetPositionPerMille(const char16_t* keyName, int32_t perMille, int64_t ignored, uint32_t flags);
    // ---- ITableCursorCounting: what a cursor placing itself by per mille
    // asks. Count with the cursor's filter (read flag 0x4000 in `flags`).
    int32_t CountForCursor(int64_t* count, uint32_t flags, CSqlTableAccess* cursor, int32_t kind) override;
    int32_t MoveOnKey(CSqlTableAccess* cursor, const char16_t* itemName, int32_t kind, int64_t count,
                      uint32_t readFlags) override;
    // Saves where the key's cursor (made when missing) stands; the position
    // is filed under the next identifier of gSavedPositionCounter, which is
    // given to the host. A failed save uses up no identifier.
    virtual int32_t SavePosition(int64_t* id, const char16_t* keyName, uint32_t flags);
    // The position's cursor becomes the current cursor and goes back to it;
    // the position's key name is copied into `keyName` (256 units, NUL
    // included). Unless kept, the position is freed whatever the outcome.
    virtual int32_t RestorePosition(char16_t* keyName, int64_t id, int32_t keep, uint32_t flags);
    // After a restore from a pooled copy: the default cursor reads the
    // record again by its key, and the restored cursor goes on from the
    // server's row; a record gone is marked deleted. 1, or 0.
    int32_t RereadRestoredRecord(CSqlTableAccess* cursor);
    // The same for an SQL text, which no key reads again: the record is
    // marked deleted when its rows, all in memory, no longer hold it.
    void MarkRestoredTextRecordIfGone();
    // The position leaves the context and its cursor; an unknown identifier
    // is ignored. Always 1.
    virtual int32_t FreePosition(int64_t id);
    // `equal` 1 when both identifiers name the same place; an identifier is
    // equal to itself without being looked up.
    int32_t CompareSavedPositions(int64_t first, int64_t second, int32_t* equal);
    // Positions of one cursor by their row, else by key. Always 1.
    virtual int32_t ComparePositions(CSavedPosition* first, CSavedPosition* second, int32_t* equal);
    // The pooled records of both positions on the default key, when that is
    // a unique key. 1 when decided, 0 when the positions cannot tell.
    virtual int32_t ComparePositionsByKey(CSavedPosition* first, CSavedPosition* second, int32_t* equal);
    // The records' values of the default key, when that is a unique key:
    // 1 with `equal` set, 0 when the key cannot tell.
    int32_t CompareByDefaultKey(CRecord* left, CRecord* right, int32_t* equal);
    // The same by the runtime file's identifying items (one that tells every
    // row apart alone, else all of them), for a file whose default key is
    // not unique (a query's): 1 with `equal` set, 0 when they cannot tell.
    int32_t CompareByIdentifyingItems(CRecord* left, CRecord* right, int32_t* equal);
    // What decides when neither the rows nor the key do: nothing, so the
    // positions count as different. Answers 0.
    virtual int32_t ComparePositionsLastResort(CSavedPosition*, CSavedPosition*, int32_t*) { return 0; }
    // A new empty position with one internal reference for the caller, or
    // null (out of memory reported).
    virtual CSavedPosition* NewSavedPosition();
    // The position of an identifier (no reference added), or null.
    CSavedPosition* FindSavedPosition(int64_t id) const;
    int32_t GetSavedPositionCount() const { return m_savedPositions.GetCount(); }

protected:
    // Every saved position leaves the context and its cursor.
    void FreeAllPositions();

private:
    // The key's cursor, made when missing without becoming the current
    // cursor (writes, re-reads and counts go through the default cursor,
    // "", and leave the key the file is read along as it was); no
    // reference added. Null after a reported failure.
    CSqlTableAccess* CursorOfKey(const char16_t* keyName);
    // The steps of SavePosition: the position takes the cursor's saved
    // place (a place held from before a write moved to the record as read
    // as it is now, when that is the same record by the default key or, in
    // a query, by the identifying items); the
    // position filed in the context's map and the cursor's under the key
    // (1, or 0 with the out-of-memory reported and neither map holding it).
    void FillSavedPosition(CSavedPosition* position, CSqlTableAccess* cursor, stSavedCursorPlace& place);
    void MoveHeldPlaceToRecordAsItIs(stSavedCursorPlace& place, CRecord* saved);
    int32_t FileSavedPosition(CSavedPosition* position, CSqlTableAccess* cursor, void* key);
    // Identifier -> CSavedPosition, one internal reference each.
    CSharedObjectIdMap m_savedPositions;
    // The key name the last condition filter chose.
    CTString m_conditionKeyName;

public:
    // ---- The shared row cache and memory views
    // (access/TableContextSharedCache.cpp, access/SharedRowCache.h): one
    // cursor's complete row cache lent to the other cursors, which browse it
    // along their keys without queries.
    CSharedRowCache* GetSharedRowCache() const { return m_sharedRowCache; }
    // A new shared row cache kept by the context in place of any earlier
    // one (which is closed first); null after an allocation failure. No
    // reference for the caller.
    virtual CSharedRowCache* CreateSharedRowCache();
    // The same, for a cursor that the caller then attaches to it.
    CSharedRowCache* CreateSharedRowCacheFor(CSqlTableAccess* cursor);
    // Closes the shared row cache when there is one. Always 1.
    int32_t CloseMemoryView();
    // Lock modes 1 and 3 need a shared row cache, when there is one, that
    // can take over a complete cache (error 55 otherwise); mode 2 fails only
    // when it cannot. 1, or 0.
    virtual int32_t SetLockMode(int32_t mode);

    // A successful write told to the shared rows: the entry of the record
    // written (replaced, added or marked deleted), or -1 when the shared
    // rows do not hold it. An INSERT that writes a deleted record again
    // (`writtenAgain`, the record as read given) fills the entry the DELETE
    // marked.
    int64_t TellSharedRowCache(int32_t kind, CRecord* current, CRecord* asRead, bool writtenAgain);

private:
    // The count of all records from the shared rows for the cursor: 1
    // counted, 0 when they cannot tell it.
    int32_t CountFromSharedCache(int64_t* out, uint32_t readFlags, CSqlTableAccess* cursor);
    // The shared rows taken over with the current record and the record as
    // read kept as they are; null when that fails.
    CRecordCache* TakeOverKeepingRecords(CSharedRowCache* shared);

    CSharedRowCache* m_sharedRowCache = nullptr;  // one reference

public:
    // ---- Reads, moves, searches, re-reads and the browse key
    // (access/TableContextRead.cpp, access/TableContextReadState.cpp). Each
    // answers 1, or 0 with the error in the error context; "key" is a key
    // name, "" the default cursor. Read kinds are READ_KIND; a read that
    // runs past the file's end or start answers 1 with the cursor out of
    // range and the current record as it was.
    // First, last, next or previous along the key.
    virtual int32_t ReadOnKey(const char16_t* keyName, int32_t kind, int32_t takeFlag, int32_t option,
                              int64_t* remaining, uint32_t readFlags);
    // The same by `count` records.
    virtual int32_t MoveOnKey(const char16_t* keyName, int32_t kind, int64_t count, int32_t takeFlag,
                              int32_t option, int64_t* remaining, uint32_t readFlags);
    // Next and previous on a cursor whose filter changed since its place was
    // read go on from a held copy of that place, under the new filter.
    void HoldPlaceUnderNewFilter(CSqlTableAccess* cursor, int32_t kind);
    // Shared rows read under another filter than the cursor's are closed.
    void EndSharedRowsUnderOtherFilter(CSqlTableAccess* cursor);
    // Next and previous along a key of an SQL text, whose rows are in memory
    // in the text's order, go through a view of them along the key (0x2000
    // added to the read flags). 1, or 0.
    int32_t ViewTextRowsAlongKey(CSqlTableAccess* cursor, uint32_t* readFlags);
    // ReadOnKey by `count` records: a read of the first or last record, or a
    // move from it.
    int32_t ReadOnKeyBy(const char16_t* keyName, int32_t kind, int64_t count, int32_t takeFlag, int32_t option,
                        int64_t* remaining, uint32_t readFlags);
    // The steps of ReadOnKeyBy. The first read after the opening: the flags
    // it reads with (it may reuse the opening's result), and its cursor
    // (the opening's, or the key's), after which no first read is pending.
    uint32_t PrepareFirstRead(CSqlTableAccess* current, const char16_t* keyName, uint32_t readFlags);
    CSqlTableAccess* CursorForFirstRead(CSqlTableAccess* current, const char16_t* keyName, int32_t kind,
                                        uint32_t readFlags);
    // A read of the first or last record: the flags without reuse when the
    // cursor was read in another order and no rows are shared; whether its
    // result cannot serve the read (another filter, or the far end of a
    // result it does not hold whole); the cursor's search ended and its
    // order set, answering whether a new SELECT is sent.
    uint32_t ReuseFlagsForReadFromEnd(CSqlTableAccess* cursor, uint32_t readFlags);
    bool ReadFromEndNeedsNewSelect(CSqlTableAccess* cursor, int32_t kind, uint32_t readFlags);
    bool StartReadFromEnd(CSqlTableAccess* cursor, const char16_t* keyName, uint32_t readFlags, bool isNew);
    // Whether a query's reads share their rows; the shared rows such a read
    // starts (false when they cannot be made) or reads through a view of.
    bool SharesQueryRows(uint32_t readFlags);
    bool ShareRowsForReadFromEnd(CSqlTableAccess* cursor, const char16_t* keyName, uint32_t readFlags, bool* isNew);
    bool StartSharedRows(CSqlTableAccess* cursor, bool* isNew);
    void ViewSharedRows(CSqlTableAccess* cursor, CSharedRowCache* shared, const char16_t* keyName,
                        uint32_t readFlags);
    // A read that failed: the fallback, and shared rows it left empty or
    // attached to the cursor closed.
    void AfterFailedRead(CSqlTableAccess* cursor);
    // The common read: the cursor's current result serves it when it can,
    // else (or with newStatement) a new SELECT along the key is sent; past
    // the matches of a search the read goes on along the key.
    virtual int32_t ReadCore(CSqlTableAccess* cursor, const char16_t* keyName, int32_t kind, int64_t count,
                             int32_t takeFlag, int32_t option, int64_t* remaining, uint32_t readFlags,
                             int32_t newStatement);
    // The steps of ReadCore: whether the cursor's result, without shared
    // rows, serves a read of the first or last record (it holds that end of
    // the result); the new SELECT of a read, sent (refused on a text query
    // with a filter); a read that ran out of range going on past a search's
    // matches, from the record the cursor stands on or, with none, from the
    // search's value under the navigation's next condition.
    bool ResultServesReadFromEnd(CSqlTableAccess* cursor, int32_t kind, int64_t count);
    int32_t SendReadSelect(CSqlTableAccess* cursor, const char16_t* keyName, int32_t kind, uint32_t readFlags,
                           int64_t* count);
    int32_t ReadOnPastMatches(CSqlTableAccess* cursor, const char16_t* keyName, int32_t kind, int64_t count,
                              int64_t moved, int32_t takeFlag, int64_t* remaining, uint32_t readFlags);
    int32_t ReadOnWithNextCondition(CSqlTableAccess* cursor, CKeyNavigation* navigation, const char16_t* keyName,
                                    int32_t direction, int64_t count, int32_t takeFlag, int64_t* remaining,
                                    uint32_t readFlags);
    // A new SELECT on the cursor, sent. `count` may come back smaller when
    // the server skips rows (see PrepareRead).
    int32_t ReadSetup(CSqlTableAccess* cursor, const char16_t* keyName, int32_t direction, uint32_t readFlags,
                      int64_t* count, int32_t mode);
    // The cursor's SELECT along the key with its fetch block: the row limit
    // of the connection's rows per fetch block and, for a long move, a row
    // offset the server skips; `count` is then the rows left to move.
    virtual int32_t PrepareRead(CSqlRewriter* statement, CSqlTableAccess* cursor, const char16_t* keyName,
                                int32_t direction, uint32_t readFlags, int64_t* count);
    // Whether a read on the cursor that ends out of range goes on along the
    // key with its navigation's next condition (past a search's matches).
    bool GoesOnPastMatches(CSqlTableAccess* cursor, uint32_t readFlags);
    // Whether reads along the key may be cut into fetch blocks: only where
    // the order finds a record again (a unique key, or the default key when
    // it is unique and no real item precedes it; never along a real item).
    bool ShouldLimitRows(const char16_t* keyName);
    // Next or previous from the record the cursor holds (or the record as
    // read when it holds none).
    int32_t ResumeHeld(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count);
    // ReadFromRecordAfter from the record now as read; the record as read
    // comes back from `aside` when the move fails, reaches nothing or does
    // not take its record.
    int32_t ReadFromSetAside(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count, CRecord* aside);
    // Moves from the record as read along the cursor's order item; when the
    // move fails or leaves the file, the records are as before and the
    // cursor holds the record as read.
    int32_t ReadFromRecordAfter(CSqlTableAccess* cursor, int32_t takeFlag, int32_t kind, int64_t count);
    // A new SELECT after or before the current record along the key item,
    // placed among records with equal keys by the cursor's duplicate rank.
    int32_t MoveFromRecord(CSqlTableAccess* cursor, IItemDescription* keyItem, int32_t takeFlag, int32_t kind,
                           int64_t count);
    // Where no unique key tells records apart: a move from the current
    // record (the `rank`-th, from 0, of the records equal to it in every
    // value) that stays among those records becomes a read among them
    // (READ_CURRENT); `kind` and `count` are changed in place. 1, or 0 when
    // the count failed.
    int32_t AdjustForDuplicates(CSqlTableAccess* cursor, IItemDescription* keyItem, int32_t rank, int32_t* kind,
                                int64_t* count);
    // The records equal to the current record in the key item and every
    // item that identifies a record, counted by the default cursor under the
    // filter of the cursor that reads them. 1, or 0.
    int32_t CountEqualRecords(IItemDescription* keyItem, CSqlTableAccess* cursor, int64_t* out);
    // A search of the value of the item, the file browsed along the browse
    // key; searchFlag 1 exact, 0 also longer values that begin with the
    // value; direction set: the first match and on forward, else the last
    // and on backward. Reads after it go on past the matches along the key.
    virtual int32_t SearchOnKey(const char16_t* browseKey, const char16_t* itemName, CHostValue* value,
                                int32_t searchFlag, int32_t takeFlag, int32_t option, int64_t* remaining,
                                int32_t direction, uint32_t readFlags);
    // SearchOnKey along the searched item.
    virtual int32_t Search(const char16_t* itemName, CHostValue* value, int32_t searchFlag, int32_t takeFlag,
                           int32_t option, int64_t* remaining, int32_t direction, uint32_t readFlags);
    // Later reads of the key's cursor (null: the current cursor) report
    // their records as found. Always 1.
    virtual int32_t MarkSearchStarted(const char16_t* keyName);
    // Reads record 0 (the current record) again by its default key; a
    // pooled current record keeps its entry.
    virtual int32_t RereadRecord(int64_t record, int32_t takeFlag, void* buffer);
    // The default cursor reads the record as read again; a record that no
    // longer exists stays as read, marked deleted.
    virtual int32_t RereadByKey(int64_t record, int32_t takeFlag);
    // The record as read back into the current record (state word 0).
    int32_t RevertToSavedRecord();
    // The key's cursor becomes the current one and reads on from the
    // record the file stands on.
    virtual int32_t SwitchKey(const char16_t* keyName, uint32_t readFlags);
    // The out-of-range flag of the key's cursor; error 5 without one.
    virtual int32_t GetOutOfRange(const char16_t* keyName, int32_t* outOfRange);
    // Found (as the cursor reports it, and in range) and in range of the
    // key's cursor; error 5 without one.
    virtual int32_t GetFoundState(const char16_t* keyName, int32_t* found, int32_t* inRange);
    // A query's first ORDER BY column, else the default key's name.
    void QueryOrderKeyName(CTString& out);

    // What runs when a read failed: nothing more is tried. Answers 0.
    virtual int32_t ReadFallback() { return 0; }
    // Runs after every read that reached a record. Answers 1.
    virtual int32_t AfterRead(int32_t /*option*/, int64_t* /*remaining*/) { return 1; }
};
