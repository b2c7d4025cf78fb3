// The SQL-function object (server/SqlFunctionInterface.h): the frames of the
// operations on connection and query identifiers, connect and disconnect,
// statement execution with the host's parameter list, the query map, the
// readers' column and row operations, transactions and locks.
#include "server/SqlFunctionInterface.h"

#include <cstdint>

#include "access/FileDescription.h"
#include "core/SharedRef.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "host/Library.h"
#include "host/RaiseError.h"
#include "host/interfaces/HostSqlParameters.h"
#include "platform/ReentrantLock.h"
#include "server/CatalogQueries.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"

namespace {

using platform::ReentrantLockGuard;

// The process-wide SQL connect counter; the first connect gets 1.
int32_t gSqlConnectCounter = 0;

// Sites of the object's raise sites (file 51).
enum : uint32_t {
    // These numbers travel with kSqlFunctionFile into RaiseError and tell the raise sites of this
    // object apart, so each value must stay distinct.
    kSiteUnsupported = 1,
    kSiteLockRecordsOutsideTransaction = 2,
    kSiteLockTableOutsideTransaction = 3,
    kSiteNoStatementText = 4,
};

// Accepts null because a reader or the object itself may have no context.
void ClearContext(CErrorContext* context) {
    if (context) context->Clear();
}

}  // namespace

int32_t SqlConnectCount() { return gSqlConnectCounter; }

CSqlFunctionInterface::CSqlFunctionInterface(CDriverModule* root, CErrorContext* context)
    : m_root(root), m_errorContext(CHostRef<CErrorContext>::Retain(context)) {}

// Each map entry owns one reference, put there by SqlExec. The loop gives those references back
// while the map still holds its pointers, and only then is the map emptied. The object's own
// context goes last, since the readers made by SqlExec report into it.
CSqlFunctionInterface::~CSqlFunctionInterface() {
    // The readers go first: each gives back its connection and its context.
    int32_t position = 0;
    void* value = nullptr;
    while (m_queries.GetNext(position, true, &value, nullptr))
        ReleaseSharedObject(static_cast<CSharedObject*>(value));
    m_queries.RemoveAll(7);
    m_lastQueryId = 0;
    m_lastQuery = nullptr;
    m_errorContext.Reset();
}

// The count changes under gDriverLock, the same lock the operations take. The lock is reentrant,
// so a call made while an operation already holds it on the same thread does not block.
int32_t CSqlFunctionInterface::AddRef() {
    ReentrantLockGuard lock(gDriverLock);
    return AddHostReference();
}

int32_t CSqlFunctionInterface::Release() {
    ReentrantLockGuard lock(gDriverLock);
    return ReleaseHostReference();
}

// ---- Helpers.

CSqlConnection* CSqlFunctionInterface::ConnectionById(int32_t connectionId) {
    // A found connection comes with a reference that the caller has to give back; SqlExec and
    // OnConnection do so by adopting it into a CConnectionRef.
    return m_root ? m_root->FindConnectionById(connectionId) : nullptr;
}

// Looks a reader up and returns it with an added reference, which callers adopt. The last reader
// found is remembered, so a run of fetches on one query skips the map. m_lastQuery holds no
// reference of its own: it is valid only while the map entry lives, which is why SqlClose and the
// destructor reset it. The callers hold gDriverLock, which also guards this pair of fields.
CSqlResultReader* CSqlFunctionInterface::FindQuery(int32_t queryId) {
    if (queryId == 0) return nullptr;
    CSqlResultReader* reader = m_lastQuery;
    // Both halves must hold for a hit: the identifier matches and the pointer is set. A failed
    // lookup returns before the assignments and leaves the remembered pair as it was.
    if (queryId != m_lastQueryId || !reader) {
        reader = static_cast<CSqlResultReader*>(m_queries.FindObject(CSharedObjectIdMap::IdKey(queryId)));
        if (!reader) return nullptr;
        m_lastQueryId = queryId;
        m_lastQuery = reader;
    }
    reader->AddInternalReference();
    return reader;
}

// Builds the pool key of the description and makes it unique with the counter, so that two
// SqlConnect calls with equal descriptions get separate connections. The first call in the process
// ends its key in ";SQLConnecte1", the second in ";SQLConnecte2".
CSqlConnection* CSqlFunctionInterface::CreateSqlConnection(IHostConnectionDescription* description) {
    if (!m_root) return nullptr;
    CTString key;
    if (!m_root->BuildConnectionKey(key, description)) return nullptr;
    // The number is used up here, before the connection is created or opened, so a failed connect
    // leaves a gap in the sequence and no number is given twice.
    key.Append(FormatTString(u";SQLConnecte%d", ++gSqlConnectCounter));
    return m_root->CreateConnection(key.GetText(), description);
}

// The debug line is added to the last error of the context, so it has to follow the raise.
void CSqlFunctionInterface::RaiseNoStatementText() {
    RaiseError(m_errorContext.Get(), nullptr, kReportError, kErrorBadParameterList, kSqlFunctionFile,
               kSiteNoStatementText, nullptr, nullptr);
    if (m_errorContext) m_errorContext->AppendDebugLineToLast(u"The statement has no text.");
}

// Runs one statement on a new reader. The reader is handed to the caller, with its reference, only
// if the statement ran, has columns and the caller asked for it; otherwise it is released on
// return. A result of 1 with a null reader therefore means a statement that succeeded without a
// result set, such as an UPDATE.
int32_t CSqlFunctionInterface::ExecuteSql(CErrorContext* context, CSqlResultReader** reader,
                                          CSqlConnection* connection, std::u16string_view sql,
                                          const stHostSqlParameterList* parameters, int32_t flag) {
    // Cleared before any early return, because callers adopt the pointer whatever the result is.
    if (reader) *reader = nullptr;
    if (!connection) return 0;
    CSharedRef<CSqlResultReader> made = CSharedRef<CSqlResultReader>::Adopt(NewResultReader(connection, context));
    if (!made) {
        if (context) context->ReportOutOfMemory();
        return 0;
    }
    // The text's length travels in the view, and the parameter list goes down unchanged; it is
    // null for calls from ExecuteToText.
    const int32_t ran = made->ExecuteWithParameters(sql, parameters, flag);
    int32_t columns = 0;
    if (ran) made->GetColumnCount(&columns);
    if (ran && columns > 0 && reader) {
        *reader = made.Detach();
        return 1;
    }
    return ran;
}

// Collects the first column of the rows, one row per line. Rows "a", NULL and "c" give "a", CR LF,
// CR LF, "c": a null cell adds no text but keeps its line. If a fetch or a cell read fails the
// result is 0, and the rows gathered so far stay in the text.
int32_t CSqlFunctionInterface::ExecuteToText(CTString& out, CSqlConnection* connection, const char16_t* sql,
                                             int32_t flag) {
    out.Assign(nullptr);
    CSqlResultReader* made = nullptr;
    if (!ExecuteSql(m_errorContext.Get(), &made, connection, WideView(sql), nullptr, flag)) return 0;
    CSharedRef<CSqlResultReader> reader = CSharedRef<CSqlResultReader>::Adopt(made);
    // The statement ran but produced no columns: success with an empty text.
    if (!reader) return 1;
    int32_t result = 1;
    bool first = true;
    CHostValue cell;
    // The assignment inside the condition keeps the last status for the return. At the end of the
    // rows FetchNext has succeeded, so the result is nonzero; a failed fetch ends the loop with 0.
    while ((result = reader->FetchNext(flag)) != 0 && !reader->IsAtEnd()) {
        if ((result = reader->GetColumnText(cell, 0, flag)) == 0) break;
        // The separator goes before every row but the first, so the text has no trailing line
        // break. A flag is needed because an empty text does not show whether a row has been
        // written.
        if (!first) out.Append(u"\r\n");
        first = false;
        const char16_t* text = nullptr;
        if (!cell.IsNull() && cell.GetWideText(&text) == HOSTSTATUS_OK && text) out.Append(text);
    }
    return result;
}

// The host value is written only on success, so a failure leaves its earlier content in place.
int32_t CSqlFunctionInterface::ExecuteToHostText(CHostValue* out, CSqlConnection* connection, const char16_t* sql,
                                                 int32_t flag) {
    CTString text;
    const int32_t result = ExecuteToText(text, connection, sql, flag);
    if (result) SetHostValueToText(out, text.GetText());
    return result;
}

// ---- Connections.

int32_t CSqlFunctionInterface::SqlConnect(int32_t* connectionId, IHostConnectionDescription* description) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    // Zero is the identifier of no connection; a caller sees it after any failure below.
    if (connectionId) *connectionId = 0;
    // A connection can only come from an existing root, so m_root needs no further check once this
    // result is not null.
    CSqlConnection* connection = CreateSqlConnection(description);
    if (!connection) return 0;
    // Set before the open, so that the mark is already there while OpenPooledConnection works on
    // the connection.
    connection->SetOpenedBySqlConnect(true);
    // On failure the connection has left the pool and is gone.
    if (!m_root->OpenPooledConnection(connection)) return 0;
    if (connectionId) *connectionId = connection->GetConnectionId();
    return 1;
}

// Answers 1 for an unknown identifier too. Queries still open on the connection keep their own
// hold on it; SqlClose deals with that case.
int32_t CSqlFunctionInterface::SqlDisconnect(int32_t connectionId) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    if (m_root) m_root->CloseConnectionById(connectionId);
    return 1;
}

// The 64-bit zero lets one body answer for operations of different result types.
int64_t CSqlFunctionInterface::UnsupportedSqlOperation() {
    ReentrantLockGuard lock(gDriverLock);
    RaiseError(m_errorContext.Get(), nullptr, kReportNotSupported, kErrorNotSupported, kSqlFunctionFile,
               kSiteUnsupported, nullptr, nullptr);
    return 0;
}

// ---- Statements and queries.

int32_t CSqlFunctionInterface::SqlExec(int32_t* queryId, int32_t connectionId, const char16_t* sql,
                                       const stHostSqlParameterList* parameters, int32_t flag) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    // Held to the end of the call, so the connection cannot go away while the statement runs and
    // the reader is entered in the map.
    CConnectionRef connection = CConnectionRef::Adopt(ConnectionById(connectionId));
    if (!connection) return 0;
    int32_t result = 0;
    CSqlResultReader* made = nullptr;
    // The statement is measured here, once: every layer below it to the
    // client library takes the length with the text. The reader checks the
    // parameter list against the text before it uses any of it; without a
    // text there is nothing to run.
    const std::u16string_view text = WideView(sql);
    // The test is on the pointer and not on the length: a view of zero length with a non-null
    // pointer still goes to ExecuteSql.
    if (text.data())
        result = ExecuteSql(m_errorContext.Get(), &made, connection.Get(), text, parameters, flag);
    else
        RaiseNoStatementText();
    CSharedRef<CSqlResultReader> reader = CSharedRef<CSqlResultReader>::Adopt(made);
    int32_t id = 0;
    if (reader) {
        // Only a statement with columns gets an identifier. Others leave it at 0, so a result of 1
        // with identifier 0 means success with nothing to fetch or close.
        id = reader->GetQueryId();
        // The map owns the reference of its entry once the insert succeeds.
        CSharedRef<CSqlResultReader> entry = reader;
        // The entry is a second reference beside the local one. If the insert fails, the exception
        // unwinds both and the reader is released; detaching before the insert would leak it.
        if (!m_queries.Insert(CSharedObjectIdMap::IdKey(id), entry.Get())) throw std::bad_alloc();
        entry.Detach();
    }
    if (queryId) *queryId = id;
    return result;
}

// Closing is repeatable: identifier 0 and identifiers not in the map, including ones already
// closed, answer 1.
int32_t CSqlFunctionInterface::SqlClose(void*, int32_t queryId) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    if (queryId == 0) return 1;
    void* value = nullptr;
    // The remembered pointer must be dropped before the reader is released, or the next FindQuery
    // with this identifier would return a dead object.
    if (queryId == m_lastQueryId) {
        m_lastQueryId = 0;
        m_lastQuery = nullptr;
    }
    if (!m_queries.Remove(CSharedObjectIdMap::IdKey(queryId), &value, nullptr)) return 1;
    // The void pointer is read as CSharedObject first, as in the destructor, and only then cast
    // down, so that the compiler can adjust the address. Adopting takes over the reference the map
    // entry owned.
    auto reader = CSharedRef<CSqlResultReader>::Adopt(static_cast<CSqlResultReader*>(static_cast<CSharedObject*>(value)));
    // The connection is held across the reader's release so that a
    // connection disconnected while this query was open closes now.
    CConnectionRef connection = CConnectionRef::Retain(reader->GetConnection());
    reader.Reset();
    return 1;
}

// Unlike the other query operations this one clears no context, since that would erase the errors
// the caller wants to read. On failure the output pointer is left untouched.
int32_t CSqlFunctionInterface::GetQueryErrorContext(IErrorContext** context, void*, int32_t queryId) {
    if (queryId == 0) return 0;
    ReentrantLockGuard lock(gDriverLock);
    CSharedRef<CSqlResultReader> reader = CSharedRef<CSqlResultReader>::Adopt(FindQuery(queryId));
    if (!reader) return 0;
    CErrorContext* readerContext = nullptr;
    reader->GetErrorContext(&readerContext);
    if (context) *context = readerContext;
    return 1;
}

// Identifier 0, which SqlExec gives for a statement without columns, counts as a success with 0
// columns here, whereas OnQuery answers 0 for it. An unknown identifier fails and leaves the count
// as it was.
int32_t CSqlFunctionInterface::GetColumnCount(int32_t* count, void*, int32_t queryId) {
    if (queryId == 0) {
        if (count) *count = 0;
        return 1;
    }
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CSharedRef<CSqlResultReader> reader = CSharedRef<CSqlResultReader>::Adopt(FindQuery(queryId));
    if (!reader) return 0;
    reader->ClearError();
    int32_t columns = 0;
    reader->GetColumnCount(&columns);
    if (count) *count = columns;
    return 1;
}

namespace {

// The frame of an operation on a query identifier: lock, context cleared, 0
// for identifier 0, lookup with a reference, the reader's context cleared.
template <class Work>
int32_t OnQuery(CSqlFunctionInterface& functions, int32_t queryId, Work&& work) {
    // The lock and the reference both last until the work has returned, so the reader stays alive
    // throughout. Clearing comes before the identifier check, so old errors are gone even when the
    // call fails for identifier 0.
    ReentrantLockGuard lock(gDriverLock);
    ClearContext(functions.GetContext());
    if (queryId == 0) return 0;
    CSharedRef<CSqlResultReader> reader = CSharedRef<CSqlResultReader>::Adopt(functions.FindQuery(queryId));
    if (!reader) return 0;
    // The readers of SqlExec report into the object's own context, which is
    // clear already.
    if (reader->GetErrorContextPointer() != functions.GetContext()) ClearContext(reader->GetErrorContextPointer());
    return work(*reader);
}

}  // namespace

// The host counts columns from 1 and the reader from 0, so column 1 is passed as 0. The same shift
// applies in GetColumnText and GetColumnBinary. Without an output value the result is 0, but the
// contexts have been cleared.
int32_t CSqlFunctionInterface::GetColumnName(CHostValue* out, void*, int32_t queryId, int32_t column, void*) {
    return OnQuery(*this, queryId,
                   [&](CSqlResultReader& reader) { return out ? reader.GetColumnNameValue(*out, column - 1) : 0; });
}

int32_t CSqlFunctionInterface::GetColumnNames(CHostValue* out, void*, int32_t queryId, void*) {
    return OnQuery(*this, queryId, [&](CSqlResultReader& reader) { return out ? reader.GetColumnNamesText(*out) : 0; });
}

// A result of 0 stands for both a failed fetch and the end of the rows; 1 means the reader is on a
// row.
int32_t CSqlFunctionInterface::SqlFetch(void*, int32_t queryId, int32_t flag) {
    return OnQuery(*this, queryId, [&](CSqlResultReader& reader) {
        if (!reader.FetchNext(flag)) return 0;
        return reader.IsAtEnd() ? 0 : 1;
    });
}

// The column count is a number of columns and not an index, so it is passed on without the shift
// by one.
int32_t CSqlFunctionInterface::GetRowText(CHostValue* out, void*, int32_t queryId, const char16_t* separator,
                                          int32_t columnCount, int32_t flag) {
    return OnQuery(*this, queryId, [&](CSqlResultReader& reader) {
        return out ? reader.GetRowTextValue(*out, separator, columnCount, flag) : 0;
    });
}

int32_t CSqlFunctionInterface::GetColumnText(CHostValue* out, void*, int32_t queryId, int32_t column,
                                             int32_t flag) {
    return OnQuery(*this, queryId,
                   [&](CSqlResultReader& reader) { return out ? reader.GetColumnText(*out, column - 1, flag) : 0; });
}

int32_t CSqlFunctionInterface::GetColumnBinary(CHostValue* out, void*, int32_t queryId, int32_t column,
                                               int32_t flag) {
    return OnQuery(*this, queryId,
                   [&](CSqlResultReader& reader) { return out ? reader.GetColumnBinary(*out, column - 1, flag) : 0; });
}

// OnQuery returns a number, so the description leaves the lambda through the captured pointer. It
// stays null on each failing path.
IFileDescription* CSqlFunctionInterface::DescribeQueryResult(void*, int32_t queryId, void*) {
    IFileDescription* described = nullptr;
    OnQuery(*this, queryId, [&](CSqlResultReader& reader) {
        // The description holds the reader's connection while the host holds
        // it, so that it outlives the query.
        auto description = CSharedRef<CFileDescription>::Retain(
            m_root ? m_root->NewFileDescription(reader.GetConnection(), m_errorContext.Get()) : nullptr);
        // A missing root and a failed creation both arrive here as null and are reported alike.
        if (!description) {
            if (m_errorContext) m_errorContext->ReportOutOfMemory();
            return 0;
        }
        // On failure the local reference releases the half-built description.
        if (!description->BuildFromResult(&reader)) return 0;
        // Detaching first passes the reference on to the host instead of dropping it when the
        // lambda ends.
        described = description.Detach()->HandToHost();
        return 1;
    });
    return described;
}

// ---- Operations on connection identifiers.

namespace {

// The frame of an operation on a connection identifier: lock, context
// cleared, lookup with a reference; the reference goes back through the
// root's close rule.
template <class Work>
auto OnConnection(CSqlFunctionInterface& functions, int32_t connectionId, Work&& work)
    -> decltype(work(static_cast<CSqlConnection*>(nullptr))) {
    ReentrantLockGuard lock(gDriverLock);
    if (functions.GetContext()) functions.GetContext()->Clear();
    CConnectionRef connection = CConnectionRef::Adopt(functions.ConnectionById(connectionId));
    // The empty braces take the type the work returns: 0 for the numeric operations, a null
    // pointer for DescribeTable.
    if (!connection) return {};
    return work(connection.Get());
}

}  // namespace

int32_t CSqlFunctionInterface::ListTables(CHostValue* out, int32_t connectionId, const char16_t* extraClause,
                                          int32_t flags) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        return ListTablesByType(out, connection, extraClause, flags);
    });
}

int32_t CSqlFunctionInterface::ListColumns(CHostValue* out, int32_t connectionId, const char16_t* table,
                                           int32_t flags) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        return ListTableColumns(out, connection, table, flags);
    });
}

// The lambda's return type is spelled out because OnConnection takes its own from it.
IFileDescription* CSqlFunctionInterface::DescribeTable(int32_t connectionId, const char16_t* table) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) -> IFileDescription* {
        return m_root ? m_root->DescribeTableForHost(table, connection) : nullptr;
    });
}

// Needs no connection and touches no shared state, so it takes neither the lock nor the frame.
int32_t CSqlFunctionInterface::GetNativeTypeList(CHostValue* out) {
    if (out) out->SetWideCText(u"");
    return 1;
}

// Begin, commit and rollback pass the same kSqlTransactionName, so the three must be changed
// together.
int32_t CSqlFunctionInterface::SqlTransactionBegin(void*, int32_t connectionId) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        return connection->BeginTransaction(m_errorContext.Get(), kSqlTransactionName);
    });
}

int32_t CSqlFunctionInterface::SqlTransactionCommit(int32_t connectionId) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        return connection->CommitTransaction(m_errorContext.Get(), kSqlTransactionName);
    });
}

int32_t CSqlFunctionInterface::SqlTransactionRollback(int32_t connectionId) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        return connection->RollbackTransaction(m_errorContext.Get(), kSqlTransactionName);
    });
}

// Checks for an active transaction before anything is sent; without one the error names the table
// and no lock is attempted.
int32_t CSqlFunctionInterface::LockTable(int32_t connectionId, const char16_t* table, int32_t lockArgument) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        if (connection->IsTransactionActive())
            return LockTableOnConnection(m_errorContext.Get(), connection, table, lockArgument);
        RaiseError(m_errorContext.Get(), connection, kReportError, kErrorLockOutsideTransaction, kSqlFunctionFile,
                   kSiteLockTableOutsideTransaction, table, nullptr);
        return 0;
    });
}

// Follows the rule of LockTable, but the argument is a whole statement, so the error carries no
// table name.
int32_t CSqlFunctionInterface::LockRecords(int32_t connectionId, const char16_t* statement, int32_t lockArgument) {
    return OnConnection(*this, connectionId, [&](CSqlConnection* connection) {
        if (connection->IsTransactionActive()) return LockRecordsOnConnection(connection, statement, lockArgument);
        RaiseError(m_errorContext.Get(), connection, kReportError, kErrorLockOutsideTransaction, kSqlFunctionFile,
                   kSiteLockRecordsOutsideTransaction, nullptr, nullptr);
        return 0;
    });
}

// Without a root there is nothing to pass the values to, and the call counts as done.
int32_t CSqlFunctionInterface::SetHostInfo(int64_t first, int64_t second) {
    // The root may be ending on another thread.
    ReentrantLockGuard lock(gDriverLock);
    return m_root ? m_root->SetHostInfo(first, second) : 1;
}

// Opens the connection first; a failed open returns 0 and the lock is not tried.
int32_t CSqlFunctionInterface::LockTableOnConnection(CErrorContext* context, CSqlConnection* connection,
                                                     const char16_t* table, int32_t) {
    if (!connection || !connection->Open(context)) return 0;
    return connection->LockTable(context, table);
}

// Locks rows by running the caller's statement through the connection's for-update execution,
// again only once the connection is open.
int32_t CSqlFunctionInterface::LockRecordsOnConnection(CSqlConnection* connection, const char16_t* statement,
                                                       int32_t) {
    if (!connection || !connection->Open(m_errorContext.Get())) return 0;
    return connection->ExecuteForUpdate(m_errorContext.Get(), statement);
}
