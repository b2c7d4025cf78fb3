// The root's host operations on connection descriptions
// (server/DriverModule.h): open and close a pooled connection, named
// transactions, table and record locks, the catalog operations that go
// through the SQL-function object, describing, testing and dropping tables,
// and the operations that hand out or use the pooled record-access objects
// (access/RecordAccessInterface.h). The host
// contexts are in server/DriverModuleHostContexts.cpp. Each operation that
// touches a pool or makes the SQL-function object holds gDriverLock from its
// lookup to its end.
#include <new>
#include <vector>

#include "host/HostString.h"
#include "host/HostValue.h"
#include "host/Library.h"
#include "host/RaiseError.h"
#include "access/FileDescription.h"
#include "access/RecordAccessInterface.h"
#include "access/TableContext.h"
#include "core/SharedRef.h"
#include "host/interfaces/FileDescription.h"
#include "platform/ReentrantLock.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"

namespace {

using platform::ReentrantLockGuard;

// Gives back a lookup's reference without the pool's close rule.
void PlainRelease(CSqlConnection* connection) { ReleaseSharedObject(connection); }

// The table a host description names: its SQL name, else its name.
const char16_t* SqlNameOf(IFileDescription* description) {
    // An empty SQL name counts the same as a null one. With SQL name "" and name "orders" the
    // result is "orders". The result can still be null or empty when neither name is set;
    // DropNamedTable accepts that and drops nothing.
    const char16_t* name = description->GetSqlName();
    return name && *name ? name : description->GetName();
}

}  // namespace

// The lookup hands over a reference that has to be given back on the way out, whether or not
// OpenPooledConnection succeeded. Its result is saved first because the connection may not be
// touched after the release.
int32_t CDriverModule::OpenConnection(IHostConnectionDescription* description) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CSqlConnection* connection = FindOrCreateConnection(description);
    if (!connection) return 0;
    const int32_t opened = OpenPooledConnection(connection);
    // ReleaseConnection would apply the pool's close rule to the connection that was just opened,
    // so only the lookup's reference is dropped here.
    PlainRelease(connection);
    return opened;
}

// Closing a connection that was never pooled is a success: the lookup does not create one, and the
// result is 1 on every path.
int32_t CDriverModule::CloseConnection(IHostConnectionDescription* description) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CSqlConnection* connection = FindConnection(description);
    // ReleaseConnection gives back the reference of the lookup. The pointer is used again only
    // when it returned more than 0; after any other result the object must be taken as gone.
    if (connection && ReleaseConnection(connection) > 0) MarkClosedAndRelease(connection);
    return 1;
}

int32_t CDriverModule::BeginTransaction(IHostConnectionDescription* description, const char16_t* name) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    // Adopt takes over the reference the lookup already added, so no further one is counted and
    // every return gives it back. The guard is declared before this reference, so the reference is
    // released first, still under the lock.
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    return connection->BeginTransaction(m_errorContext, name);
}

int32_t CDriverModule::CommitTransaction(IHostConnectionDescription* description, const char16_t* name) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    // Unlike BeginTransaction, this only looks for an existing connection. A commit for a
    // description with no pooled connection is an error to report, not a reason to make a
    // connection.
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kGenericRootFile, 4);
        return 0;
    }
    // The result is kept while the connection's tables are closed below. That closing depends only
    // on ClosesCursorsOnCommit, so it also runs after a failed commit and does not change what the
    // caller gets.
    const int32_t result = connection->CommitTransaction(m_errorContext, name);
    // A connection whose server results end with the transaction keeps its
    // cursors' records in the pool instead (the MySQL connection does not).
    if (connection->ClosesCursorsOnCommit()) CloseTablesOfConnection(connection.Get());
    return result;
}

int32_t CDriverModule::RollbackTransaction(IHostConnectionDescription* description, const char16_t* name) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kGenericRootFile, 5);
        return 0;
    }
    // The tables are closed before the rollback is sent, the reverse of the order in
    // CommitTransaction, so that no table is still reading from a server result when the rollback
    // ends it.
    if (connection->ClosesCursorsOnCommit()) CloseTablesOfConnection(connection.Get());
    return connection->RollbackTransaction(m_errorContext, name);
}

int32_t CDriverModule::LockTable(IHostConnectionDescription* description, const char16_t* table) {
    ReentrantLockGuard lock(gDriverLock);
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kGenericRootFile, 1);
        return 0;
    }
    // A pooled connection need not be open yet, so Open comes first. When it fails, the lock
    // request is skipped and the 0 from Open is returned.
    int32_t result = connection->Open(m_errorContext);
    if (result) result = connection->LockTable(m_errorContext, table);
    return result;
}

int32_t CDriverModule::LockRecords(IHostConnectionDescription* description, const char16_t* statement) {
    ReentrantLockGuard lock(gDriverLock);
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kGenericRootFile, 2);
        return 0;
    }
    int32_t result = connection->Open(m_errorContext);
    // The caller supplies the whole statement that selects the records to lock; nothing is added
    // to it here.
    if (result) result = connection->ExecuteForUpdate(m_errorContext, statement);
    return result;
}

int32_t CDriverModule::GetNativeTypeList(void*, CHostValue* out) {
    ReentrantLockGuard lock(gDriverLock);
    // The comma operator calls the function object and then returns 1, so its own result is
    // dropped. Without a function object the caller gets an empty text, also with 1.
    if (CSqlFunctionInterface* functions = GetSqlFunctionInterface()) return functions->GetNativeTypeList(out), 1;
    if (out) out->SetWideCText(u"");
    return 1;
}

// The result is 0 on both paths. They differ in who reports: the root when no connection is found,
// otherwise the connection itself, which receives the first argument and the table name for its
// message. The last argument is ignored.
int32_t CDriverModule::RunTableCommand(const char16_t* table, IHostConnectionDescription* description, void* first,
                                       void*) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kGenericRootFile, 3);
        return 0;
    }
    connection->UnsupportedTableCommand(m_errorContext, first, table);
    return 0;
}

int64_t CDriverModule::UnsupportedOperation() {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    ReportNotSupported(kGenericRootFile, 6, nullptr);
    return 0;
}

// Only the file name is used, as text for the report; the three pointers before it are ignored.
int32_t CDriverModule::UnsupportedFileOperation(void*, void*, void*, const char16_t* fileName) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    ReportNotSupported(kGenericRootFile, 7, fileName);
    return 0;
}

int32_t CDriverModule::GetEmptyText(CHostValue* out) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    if (out) out->SetWideCText(u"");
    return 1;
}

// The error context must be cleared before TableExists runs, because that method decides between
// "not there" and "failed" by reading the report left in it.
int32_t CDriverModule::TableExistsOnConnection(int32_t* exists, const char16_t* table,
                                               IHostConnectionDescription* description) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    int32_t result = connection->Open(m_errorContext);
    if (result) result = TableExists(exists, table, connection.Get());
    return result;
}

// The return value says whether the question could be answered, and exists holds the answer. A
// loaded description gives exists 1 and result 1. A failed load that reported error id 30 gives 0
// and 1. A failed load with another id, or with no report, gives 0 and 0, so callers must check
// the result before they trust exists.
int32_t CDriverModule::TableExists(int32_t* exists, const char16_t* table, CSqlConnection* connection) {
    CFileDescription* loaded = LoadTableDescription(table, connection);
    if (exists) *exists = loaded ? 1 : 0;
    if (loaded) return 1;
    return m_errorContext && m_errorContext->HasReport() && m_errorContext->GetErrorId() == 30 ? 1 : 0;
}

// ---- Catalog operations through the SQL-function object.

int32_t CDriverModule::ListTables(CHostValue* out, IHostConnectionDescription* description, int32_t flags) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    return ListTablesViaSql(out, connection.Get(), flags);
}

// The connection must not be null, and the caller holds both its reference and the lock. A missing
// function object is a failure here, while ListForeignKeysViaSql treats it as success.
int32_t CDriverModule::ListTablesViaSql(CHostValue* out, CSqlConnection* connection, int32_t flags) {
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    if (!functions || !connection->Open(m_errorContext)) return 0;
    return functions->ListTablesByType(out, connection, nullptr, flags);
}

int32_t CDriverModule::ListForeignKeys(CHostValue* out, const char16_t* table, IFileDescription* tableDescription,
                                       IHostConnectionDescription* description, int32_t flags) {
    ReentrantLockGuard lock(gDriverLock);
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    return ListForeignKeysViaSql(connection.Get(), table, tableDescription, out, flags);
}

int32_t CDriverModule::ListForeignKeysViaSql(CSqlConnection* connection, const char16_t* table,
                                             IFileDescription* tableDescription, CHostValue* out, int32_t flags) {
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    // Without a function object the call succeeds and leaves out untouched, so a caller that needs
    // a defined value has to set it beforehand.
    if (!functions) return 1;
    if (!connection->Open(m_errorContext)) return 0;
    return functions->ListTableForeignKeys(out, connection, table, tableDescription, flags);
}

int32_t CDriverModule::ListSchemasAndTables(CHostString* out, IHostConnectionDescription* description,
                                            int32_t flags) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    int32_t result = 0;
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    if (functions && connection->Open(m_errorContext)) {
        // The list is built in a local string and copied to the host string only after success, so
        // a failed listing leaves out as it was. If the copy runs out of memory, the exception
        // unwinds through the connection reference and the lock guard, which release what they
        // hold.
        CTString text;
        result = functions->ListSchemasAndTables(text, connection.Get(), flags);
        if (result && out && out->AssignWide(text.GetText()) >= HOSTSTATUS_OUT_OF_MEMORY) throw std::bad_alloc();
    }
    return result;
}

IFileDescription* CDriverModule::DescribeTable(const char16_t* table, IHostConnectionDescription* description) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return nullptr;
    IFileDescription* described = nullptr;
    // The description holds the connection while the host holds it.
    if (connection->Open(m_errorContext)) described = DescribeTableForHost(table, connection.Get());
    return described;
}

// ---- Tables.

int32_t CDriverModule::DropTable(IHostFileHandle* fileHandle, IHostConnectionDescription* description,
                                 const char16_t* table, IFileDescription* tableDescription) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    int32_t result = connection->Open(m_errorContext);
    if (result) {
        // The description wins over the table name. With a handle and a description the drop goes
        // through the pooled record-access object; with a description alone it goes by SqlNameOf
        // and no handle; with only a name it goes by that name and closes the handle's table
        // first. With neither, nothing is dropped and the result of Open is returned.
        if (tableDescription && fileHandle)
            result = DropTableOfHandle(fileHandle, tableDescription, connection.Get());
        else if (tableDescription)
            result = DropNamedTable(nullptr, SqlNameOf(tableDescription), connection.Get());
        else if (table && *table)
            result = DropNamedTable(fileHandle, table, connection.Get());
    }
    return result;
}

int32_t CDriverModule::DropTableOfHandle(IHostFileHandle* fileHandle, IFileDescription* tableDescription,
                                         CSqlConnection* connection) {
    CRecordAccessInterface* object = FindOrCreateRecordAccess(tableDescription, connection);
    if (!object) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    const int32_t result = object->DropTable(fileHandle);
    // The object may report into an error context of its own. That report is copied before the
    // object is released, since the release may end the context's life. The pointer comparison
    // avoids copying a context onto itself.
    if (!result && m_errorContext && object->GetOwnErrorContext() && object->GetOwnErrorContext() != m_errorContext)
        m_errorContext->CopyFrom(object->GetOwnErrorContext());
    ReleaseRecordAccess(object);
    return result;
}

int32_t CDriverModule::DropNamedTable(IHostFileHandle* fileHandle, const char16_t* table,
                                      CSqlConnection* connection) {
    // No name means nothing to drop, which counts as success. This returns before the handle's
    // table is touched.
    if (!table || !*table) return 1;
    // The handle's open table, when it has one, is about to go away.
    CloseTableOfHandle(fileHandle);
    // A table context of its own over a description that only names the
    // table: the drop and its handling of a table that is not there are the
    // table context's.
    const auto named = CSharedRef<CFileDescription>::Retain(NewFileDescription(connection, m_errorContext));
    if (!named) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    // Both names get the same text, so the table context finds the table whichever of the two it
    // reads.
    named->SetName(table);
    named->SetSqlName(table);
    const auto tableContext =
        CSharedRef<CTableContext>::Retain(NewTableContext(named.Get(), connection, m_errorContext));
    if (!tableContext) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    // The locals are destroyed in reverse order, so the table context gives up its reference
    // before the description it was built over.
    return tableContext->DropTable();
}

void CDriverModule::CloseTableOfHandle(IHostFileHandle* fileHandle) {
    if (!fileHandle) return;
    CHostContext* hostContext = FindHostContext(fileHandle);
    if (!hostContext) return;
    // FindTableContext adds a reference, which keeps the object alive when RemoveTableContext
    // drops the one held by the map. The final release gives back the lookup's own reference, so
    // the order close, remove, release matters.
    if (CTableContext* tableContext = hostContext->FindTableContext(fileHandle)) {
        if (tableContext->IsOpen()) tableContext->Close();
        hostContext->RemoveTableContext(fileHandle);
        ReleaseSharedObject(tableContext);
    }
    // This also drops the host context from the pool when the removed table was its last one: with
    // one table context before, the count is now 0 and the pool entry goes. With two, one is left
    // and the host context stays.
    ReleaseHostContext(fileHandle, hostContext);
}

// ---- Record-access objects.

int32_t CDriverModule::BroadcastFileFlag(IHostFileHandle* fileHandle, int32_t flag) {
    ReentrantLockGuard lock(gDriverLock);
    std::vector<CSharedRef<CRecordAccessInterface>> objects;
    // The pooled objects are first collected with a reference each, so a call that changes the
    // pool cannot disturb the loop or destroy an object still to be visited.
    CollectPooledRecordAccess(objects);
    int32_t result = 1;
    for (CSharedRef<CRecordAccessInterface>& object : objects) {
        // SetFileFlag stands before the && so that it runs for every object even after an earlier
        // one failed. Results of 1, 0, 1 leave 1, 0, 0 here, and an empty pool gives 1.
        result = (object->SetFileFlag(fileHandle, flag) && result) ? 1 : 0;
        object.Reset();
    }
    return result;
}

void* CDriverModule::OpenRecordAccess(IHostConnectionDescription* description, IFileDescription* tableDescription) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return nullptr;
    const auto object =
        CSharedRef<CRecordAccessInterface>::Adopt(FindOrCreateRecordAccess(tableDescription, connection.Get()));
    connection.Reset();
    if (!object) {
        // A null table description also yields no object, but it is not reported as a lack of
        // memory.
        if (tableDescription && m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    // The local reference is given back on return, so this one belongs to the caller, who must
    // release it.
    object->AddRef();
    // The cast to the interface comes before the conversion to void*, because a base class can lie
    // at another address than the object. The receiver must cast the pointer back to IRecordAccess
    // and to no other type.
    return static_cast<IRecordAccess*>(object.Get());
}

int32_t CDriverModule::ExecuteQuery(void** recordAccess, IHostFileHandle* fileHandle, const char16_t* queryName,
                                    IHostConnectionDescription* description, void* hostQuery, int32_t flags) {
    return ExecuteQueryEx(recordAccess, fileHandle, queryName, description, hostQuery, flags, nullptr);
}

// Three facts decide what happens to the object: success, a result set and the keep flag. Success
// with a result pools it and hands it out. Success without one, or a failure, closes it unless the
// flag is set, in which case it is pooled but not handed out.
int32_t CDriverModule::ExecuteQueryEx(void** recordAccess, IHostFileHandle* fileHandle, const char16_t* queryName,
                                      IHostConnectionDescription* description, void* hostQuery, int32_t flags,
                                      void* extra) {
    // Flag 0x10: the caller keeps the object and its table context (a query
    // that waits for its parameters, or one without result that it reruns).
    constexpr int32_t kKeepQueryObject = 0x10;
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    // The output is cleared before anything can fail, so after an early return the caller sees
    // null and not an old pointer.
    if (recordAccess) *recordAccess = nullptr;
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 0;
    const auto object =
        CSharedRef<CRecordAccessInterface>::Adopt(FindOrCreateRecordAccessByName(queryName, connection.Get()));
    if (!object) return 0;
    int32_t hasResult = 0;
    const int32_t result = object->OpenQuery(&hasResult, fileHandle, queryName,
                                             static_cast<IHostSqlLayerObject*>(hostQuery), uint32_t(flags), extra);
    // Other bits do not matter: flags 0x11 keeps the object, flags 0x01 does not.
    const bool keep = (flags & kKeepQueryObject) != 0;
    if (!result) {
        // The report is copied before CloseRecordAccess below, which may clear or end the object's
        // own error context.
        if (m_errorContext && object->GetOwnErrorContext() && object->GetOwnErrorContext() != m_errorContext)
            m_errorContext->CopyFrom(object->GetOwnErrorContext());
        if (!keep) CloseRecordAccess(object.Get(), fileHandle);
    } else if (!hasResult && !keep) {
        CloseRecordAccess(object.Get(), fileHandle);
    }
    // An object that stays (a result, or kept by the caller) is pooled, so
    // that its table context keeps an owner and the next run of the query
    // finds it.
    if ((result && hasResult) || keep) RegisterRecordAccess(object.Get());
    // A kept object without a result leaves the output null although it is pooled; the caller
    // reaches it again by running the same query name on the same connection.
    if (result && hasResult && recordAccess) {
        object->AddRef();
        *recordAccess = static_cast<IRecordAccess*>(object.Get());
    }
    return result;
}

int32_t CDriverModule::CloseQuery(IHostFileHandle* fileHandle, const char16_t* queryName,
                                  IHostConnectionDescription* description) {
    ReentrantLockGuard lock(gDriverLock);
    const CConnectionRef connection = CConnectionRef::Adopt(FindOrCreateConnection(description));
    if (!connection) return 1;
    const auto object =
        CSharedRef<CRecordAccessInterface>::Adopt(FindOrCreateRecordAccessByName(queryName, connection.Get()));
    // The object is found by query name and connection, so both must match those given to
    // ExecuteQueryEx. Having no object counts as already closed and gives 1.
    return object ? object->Close(fileHandle) : 1;
}

void CDriverModule::BroadcastToConnectionTables(IHostConnectionDescription* description, int64_t value) {
    ReentrantLockGuard lock(gDriverLock);
    std::vector<CSharedRef<CRecordAccessInterface>> objects;
    CollectPooledRecordAccess(objects);
    for (CSharedRef<CRecordAccessInterface>& object : objects) {
        // Each pooled object gets the call, whatever connection it belongs to; the description is
        // passed along so that the object can pick the tables concerned. Each reference is dropped
        // right after its visit and not at the end of the loop.
        object->BroadcastToConnectionTables(description, value);
        object.Reset();
    }
}
