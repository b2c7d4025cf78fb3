// CSqlFunctionInterface, the SQL-function object: the host's SQL functions on
// numeric identifiers (host/interfaces/SqlFunctions.h gives the host's slot
// order). A connection identifier is the numeric identifier of a pooled
// connection of the root (server/DriverModule.h); a query identifier is the
// identifier of a result reader that this object keeps in its query map
// while the query is open. It is also the one road by which the driver runs
// a statement that may return rows outside the record operations
// (ExecuteSql).
//
// There is one per root, made on first use through the root's factory; the
// class is abstract (its result-reader factory has no body) and
// CMySqlCatalog (server/mysql/MySqlCatalog.h) is the one concrete class. It
// reports into the root's error context, as do the readers it makes.
//
// Every operation on a connection or query identifier runs under gDriverLock
// and leaves it on every path; so do the host's AddRef and Release, since
// host threads share the object and a last release destroys it, and every
// operation that clears or fills the error context (the root's, which keeps
// the error of each thread apart). The object may outlive the root: the
// root's end detaches it under the lock, and later operations find no
// connection. An identifier that names nothing answers 0
// (null) and reports nothing. The host's parameter list is checked before it
// is read: a count >= 0, the array and its records present, markers in
// increasing positions inside the text.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/SharedObject.h"
#include "core/SharedObjectMap.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/interfaces/SqlFunctions.h"

class CDriverModule;
class CSqlConnection;
class CSqlResultReader;
class CHostString;

// Location file number of the SQL-function object's raise sites.
inline constexpr uint32_t kSqlFunctionFile = 51;

// The name of the transaction of the SQL transaction functions.
inline constexpr const char16_t* kSqlTransactionName = u"SQLTransaction";

class CSqlFunctionInterface : public ISqlFunctionInterface, public CSharedObject {
public:
    CSqlFunctionInterface(CDriverModule* root, CErrorContext* context);
    ~CSqlFunctionInterface() override;
    CSqlFunctionInterface(const CSqlFunctionInterface&) = delete;
    CSqlFunctionInterface& operator=(const CSqlFunctionInterface&) = delete;

    // ---- Host operations, slots 0 to 38.
    int32_t GetInterfaceVersion() override { return 4; }
    int32_t GetSecondVersion() override { return 2; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    int32_t AddRef() override;
    int32_t Release() override;
    IErrorContext* GetErrorContext() override { return m_errorContext.Get(); }
    int64_t Reserved8() override { return 0; }
    int64_t Reserved9() override { return 0; }
    int64_t Reserved10() override { return 0; }
    int64_t Reserved11() override { return 0; }
    int64_t Reserved12() override { return 0; }
    int64_t Reserved13() override { return 0; }
    int64_t Reserved14() override { return 1; }
    int64_t Reserved15() override { return 1; }
    int32_t SqlConnect(int32_t* connectionId, IHostConnectionDescription* description) override;
    int32_t SqlDisconnect(int32_t connectionId) override;
    int64_t UnsupportedSqlOperation() override;
    int32_t ListTables(CHostValue* out, int32_t connectionId, const char16_t* extraClause, int32_t flags) override;
    int32_t GetColumnNames(CHostValue* out, void* unused, int32_t queryId, void* unused2) override;
    int32_t ListColumns(CHostValue* out, int32_t connectionId, const char16_t* table, int32_t flags) override;
    IFileDescription* DescribeQueryResult(void* unused, int32_t queryId, void* unused2) override;
    IFileDescription* DescribeTable(int32_t connectionId, const char16_t* table) override;
    int32_t GetNativeTypeList(CHostValue* out) override;
    int32_t SqlExec(int32_t* queryId, int32_t connectionId, const char16_t* sql,
                    const stHostSqlParameterList* parameters, int32_t flag) override;
    int32_t SqlClose(void* unused, int32_t queryId) override;
    int32_t GetQueryErrorContext(IErrorContext** context, void* unused, int32_t queryId) override;
    int32_t GetColumnCount(int32_t* count, void* unused, int32_t queryId) override;
    int32_t GetColumnName(CHostValue* out, void* unused, int32_t queryId, int32_t column, void* unused2) override;
    int32_t SqlFetch(void* unused, int32_t queryId, int32_t flag) override;
    int32_t GetRowText(CHostValue* out, void* unused, int32_t queryId, const char16_t* separator,
                       int32_t columnCount, int32_t flag) override;
    int32_t GetColumnText(CHostValue* out, void* unused, int32_t queryId, int32_t column, int32_t flag) override;
    int32_t GetColumnBinary(CHostValue* out, void* unused, int32_t queryId, int32_t column, int32_t flag) override;
    int32_t SqlTransactionBegin(void* unused, int32_t connectionId) override;
    int32_t SqlTransactionCommit(int32_t connectionId) override;
    int32_t SqlTransactionRollback(int32_t connectionId) override;
    int32_t LockTable(int32_t connectionId, const char16_t* table, int32_t lockArgument) override;
    int32_t LockRecords(int32_t connectionId, const char16_t* statement, int32_t lockArgument) override;

    // ---- The driver's own operations.
    virtual int32_t SetHostInfo(int64_t first, int64_t second);
    // Catalog listings (server/CatalogQueries.h, where they are defined).
    virtual int32_t ListTablesByType(CHostValue* out, CSqlConnection* connection, const char16_t* extraClause,
                                     int32_t flags);
    virtual int32_t ListTableColumns(CHostValue* out, CSqlConnection* connection, const char16_t* table,
                                     int32_t flags);
    // Opens the connection, then locks the table or runs the statement with
    // " FOR UPDATE"; 1 or 0.
    virtual int32_t LockTableOnConnection(CErrorContext* context, CSqlConnection* connection, const char16_t* table,
                                          int32_t lockArgument);
    virtual int32_t LockRecordsOnConnection(CSqlConnection* connection, const char16_t* statement,
                                            int32_t lockArgument);
    virtual int32_t ListTableForeignKeys(CHostValue* out, CSqlConnection* connection, const char16_t* table,
                                         void* tableDescription, int32_t flags);
    // A new reader for the connection reporting into the context, with one
    // driver reference; null when none can be made.
    virtual CSqlResultReader* NewResultReader(CSqlConnection* connection, CErrorContext* context) = 0;
    virtual int32_t BuildTableTypeFilter(CTString& out, const char16_t* extraCondition, int32_t flags);
    virtual int32_t ListSchemasAndTables(CTString& out, CSqlConnection* connection, int32_t flags);
    virtual int32_t ListSchemas(CTString& statement, CSqlConnection* connection);
    virtual int32_t ListTablesOfSchema(CTString& statement, const char16_t* schema, CSqlConnection* connection,
                                       int32_t flags);
    virtual int32_t ListTablesOfCurrentSchema(CHostValue* out, CSqlConnection* connection, const char16_t* filter,
                                              int32_t flags);

    // ---- Services of the other server parts (under the caller's lock).
    // Runs the text (with its parameters, or none) through a new reader. A
    // result with columns hands the reader out with its reference; without
    // columns the reader is released and *reader is null; 1 or 0.
    int32_t ExecuteSql(CErrorContext* context, CSqlResultReader** reader, CSqlConnection* connection,
                       std::u16string_view sql, const stHostSqlParameterList* parameters, int32_t flag);
    // The first column of every row, NULL cells empty, rows joined by CR LF.
    int32_t ExecuteToText(CTString& out, CSqlConnection* connection, const char16_t* sql, int32_t flag);
    // The same into a host value, which a failure leaves as it was.
    int32_t ExecuteToHostText(CHostValue* out, CSqlConnection* connection, const char16_t* sql, int32_t flag);
    // A connection of its own for an SQL connect, pooled under the
    // description's key followed by ";SQLConnecte%d"; null when none.
    CSqlConnection* CreateSqlConnection(IHostConnectionDescription* description);
    // The pooled connection of the identifier with one reference, or null.
    CSqlConnection* ConnectionById(int32_t connectionId);
    // Error 52 for SqlExec without a statement text.
    void RaiseNoStatementText();

    // The open query of the identifier with one reference, or null.
    CSqlResultReader* FindQuery(int32_t queryId);
    CDriverModule* GetRoot() const { return m_root; }
    CErrorContext* GetContext() const { return m_errorContext.Get(); }
    // Called by the root's destruction: later operations find no root and
    // no connection.
    void DetachRoot() { m_root = nullptr; }

protected:
    CDriverModule* m_root;
    CHostRef<CErrorContext> m_errorContext;
    // Query identifier -> reader, one driver reference per entry.
    CSharedObjectIdMap m_queries;
    // The query found last, while its entry is in the map (a fetch loop asks
    // for one query cell after cell; identifiers are never reused).
    int32_t m_lastQueryId = 0;
    CSqlResultReader* m_lastQuery = nullptr;
};

// The SQL connect counter's last value (the first SqlConnect makes it 1).
int32_t SqlConnectCount();
