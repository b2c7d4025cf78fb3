// CMaxAutoIdGenerator, the automatic identifiers the driver computes itself
// for tables whose server column does not fill them in: the next value is
// the server's "SELECT MAX(column)+1 FROM table FOR UPDATE" (an inserted
// identifier is read back from the client library by the MySQL cursor).
// Each query runs through CInternalQuery, a private query runner that opens
// a table context of its own (access/TableContext.h) on the SQL text, reads
// the first value of the first row and goes again, so no statement outlives
// one computation. The root's factory (server/DriverModule.h,
// NewAutoIdGenerator) makes the generator; a table context asks it once.
//
// Other sessions add rows too, other processes among them: the next value
// and the INSERT that stores it are one unit that the server serialises. A
// named lock of the table (GET_LOCK) is taken before the MAX and given back
// once the INSERT has run (EndInsert, called by the table context), or,
// inside a transaction, once the transaction has ended (its rows are not
// committed before), so no two sessions compute from the same largest
// value. The MAX is a locking read: it reads the latest committed rows
// whatever the snapshot of a transaction the host has open.
//
// Everything here runs inside a record operation, under gDriverLock.
#pragma once

#include <cstdint>

#include "access/SqlTableAccess.h"
#include "core/RefCounted.h"
#include "core/SharedObject.h"
#include "core/TextBuilder.h"

class CErrorContext;
class CHostValue;
class CRuntimeItem;
class CSqlConnection;
class CSqlTableAccess;
class CTableContext;

// Location file number of the generator's raise sites.
inline constexpr uint32_t kAutoIdGeneratorLocationFile = 14;

// A query opened on an SQL text in a table context of its own.
class CInternalQuery : public CRefCounted {
public:
    // Neither the error context nor the connection is counted here.
    CInternalQuery(CErrorContext* context, CSqlConnection* connection);
    CInternalQuery(const CInternalQuery&) = delete;
    CInternalQuery& operator=(const CInternalQuery&) = delete;
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }
    // Releases the cursor, then the table context.
    ~CInternalQuery();

    // A table context without a file description on the query's connection
    // and error context, from the root. 1, or 0 when none can be made.
    int32_t CreateTableContext();
    // Runs the text on a cursor of the query's table context and keeps the
    // cursor, its row cache off. 1, or 0 with the error reported.
    int32_t Open(const char16_t* text);
    // The first row's first column into the value, as a signed 64-bit
    // integer or NULL; `noRow` is 1 when the result has no row. 1, or 0.
    int32_t FetchFirstValue(int32_t* noRow, CHostValue* value);

    CTableContext* GetTableContext() const { return m_tableContext.Get(); }
    CSqlTableAccess* GetCursor() const { return m_cursor.Get(); }

private:
    CErrorContext* m_errorContext;
    CSqlConnection* m_connection;
    CSharedRef<CTableContext> m_tableContext;
    COperationCursorRef m_cursor;
};

// A new query opened on the text, with no reference counted yet; null after
// a reported failure (an allocation failure goes into the context).
CInternalQuery* RunInternalQuery(const char16_t* text, CErrorContext* context, CSqlConnection* connection);

// Appends "SELECT MAX(column)+1 FROM table": for a table the item's
// quoted column and the context's quoted table; for a query file the SQL
// column and table names of the item's description, quoted by the
// connection. 1, or 0 when a name cannot be quoted.
int32_t BuildSelectMaxSql(CWideTextBuilder& out, CTableContext* table, CRuntimeItem* item);
// The quoted column and table names BuildSelectMaxSql writes. 1 or 0.
int32_t QuotedMaxNames(CTableContext* table, CRuntimeItem* item, CTString& column, CTString& tableName);

class CMaxAutoIdGenerator : public CSharedObject {
public:
    CMaxAutoIdGenerator() = default;
    CMaxAutoIdGenerator(const CMaxAutoIdGenerator&) = delete;
    CMaxAutoIdGenerator& operator=(const CMaxAutoIdGenerator&) = delete;
    ~CMaxAutoIdGenerator() override;

    // The next identifier into the value (1 for an empty table, as a signed
    // 64-bit integer). 1, or 0 with message 28576 before the query's error.
    virtual int32_t ComputeNextId(CTableContext* table, CRuntimeItem* item, CErrorContext* context,
                                  CHostValue* value);
    virtual int32_t BuildNextIdQuery(CWideTextBuilder& out, CTableContext* table, CRuntimeItem* item);
    // Puts message 28576, naming the file and the item, before the last error.
    virtual void ReportFailure(CErrorContext* context, CTableContext* table, CRuntimeItem* item);
    // Once the INSERT that stores the last computed value has run (or did
    // not): the named lock is given back, unless a transaction is active on
    // the connection (its end gives it back).
    void EndInsert();

private:
    // Takes the table's named lock on its connection: 1, or 0 after a
    // reported failure or a timeout (error 4 at the lock-wait level).
    int32_t LockForInsert(CTableContext* table, CRuntimeItem* item, CErrorContext* context);

    CInternalQuery* m_nextIdQuery = nullptr;  // one reference while computing
    // The connection of the last computed value, until EndInsert (not
    // counted: the table context's, which outlives the INSERT).
    CSqlConnection* m_lockedConnection = nullptr;
};
