// The MySQL root object (server/mysql/MySqlModule.h) and piQueryInterface's
// factory of it.
#include "server/mysql/MySqlModule.h"

#include <new>

#include "access/mysql/MySqlFileDescription.h"
#include "access/mysql/MySqlTableAccess.h"
#include "access/mysql/MySqlTableContext.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/Library.h"
#include "platform/ReentrantLock.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlCatalog.h"
#include "server/mysql/MySqlConnection.h"

namespace {

// Faults of guarded client calls made without an error context of their
// own go to the newest root's context.
CErrorContext* RootErrorContextForClientFaults() {
    // The global is read at the time of the fault, not when the hook is installed, so a later root
    // takes over without installing anything anew. Without a root the answer is null.
    return gDriverModule ? gDriverModule->GetRootErrorContext() : nullptr;
}

}  // namespace

CMySqlModule::CMySqlModule() { m_rowsPerFetchBlock = 100; }

// Protected in the header, so outside code cannot delete a root directly; its life runs through
// its reference count.
CMySqlModule::~CMySqlModule() = default;

CFileDescription* CMySqlModule::NewFileDescription(CSqlConnection* connection, CErrorContext* context) {
    // The nothrow form answers null when memory is short, so callers must test the pointer.
    // NewTableContext and NewTableAccess do the same.
    return new (std::nothrow) CMySqlFileDescription(connection, context);
}

CTableContext* CMySqlModule::NewTableContext(IFileDescription* hostFileDescription, CSqlConnection* connection,
                                             CErrorContext* context) {
    return new (std::nothrow) CMySqlTableContext(hostFileDescription, connection, context);
}

// Both counts 0: the table context takes the caller's reference.
CSqlTableAccess* CMySqlModule::NewTableAccess(CTableContext* tableContext, CErrorContext* context) {
    return new (std::nothrow) CMySqlTableAccess(tableContext, context);
}

void CMySqlModule::AddClientVersionHint(CErrorContext* context, int32_t withVersion) {
    if (!context) return;
    // Without the version the second argument is an empty text rather than left out, so the
    // message gets the same number of arguments either way.
    context->AddDebugMessageToLast(3355, u"3.23.52", withVersion ? gClientVersionText.GetText() : u"");
}

CSqlConnection* CMySqlModule::NewConnection(const char16_t* key, IHostConnectionDescription* description) {
    // Plain new, unlike the nothrow factories above: a failed allocation does not come back as
    // null.
    return new CMySqlConnection(key, description);
}

CSqlFunctionInterface* CMySqlModule::NewSqlFunctionInterface(CErrorContext* context) {
    return new CMySqlCatalog(this, context);
}

int32_t CMySqlModule::LockTable(IHostConnectionDescription* description, const char16_t* table) {
    // Held until return, so finding the connection and locking the table on it happen under one
    // hold of the driver lock.
    platform::ReentrantLockGuard lock(gDriverLock);
    // Adopt takes over the reference FindConnection hands out, and the guard object gives it back
    // on every return path.
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kMySqlRootFile, 1);
        return 0;
    }
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    return functions ? functions->LockTableOnConnection(GetRootErrorContext(), connection.Get(), table, 0) : 0;
}

// Follows the same steps as LockTable, but reports a missing connection under site 2 instead of 1
// and passes the statement on without an error context.
int32_t CMySqlModule::LockRecords(IHostConnectionDescription* description, const char16_t* statement) {
    platform::ReentrantLockGuard lock(gDriverLock);
    const CConnectionRef connection = CConnectionRef::Adopt(FindConnection(description));
    if (!connection) {
        ReportNoConnection(description, kMySqlRootFile, 2);
        return 0;
    }
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    return functions ? functions->LockRecordsOnConnection(connection.Get(), statement, 0) : 0;
}

// The return value says whether the question could be answered, and *exists holds the answer. A
// missing table therefore returns 1 with *exists 0, while any other failure returns 0. The caller
// may pass null for exists.
int32_t CMySqlModule::TableExists(int32_t* exists, const char16_t* table, CSqlConnection* connection) {
    // Cleared first, so that every early return leaves a defined 0.
    if (exists) *exists = 0;
    CSqlFunctionInterface* functions = GetSqlFunctionInterface();
    if (!functions || !connection) return 0;
    CTString quoted;
    // The name becomes part of the statement text, so it must be quoted first; if that fails,
    // nothing is sent.
    if (!connection->QuoteDottedName(GetRootErrorContext(), table, quoted)) return 0;
    CTString statement(u"SHOW COLUMNS FROM ");
    statement.Append(quoted);
    CSqlResultReader* made = nullptr;
    const int32_t ran = functions->ExecuteSql(GetRootErrorContext(), &made, connection, statement.GetText(),
                                              nullptr, 0);
    CSharedRef<CSqlResultReader>::Adopt(made);  // the reader goes here, with its rows
    if (ran) {
        if (exists) *exists = 1;
        return 1;
    }
    CErrorContext* context = GetRootErrorContext();
    // The failed statement left its server error in the root context. Only "no such table" proves
    // absence; a lost connection or a denied access, for example, leaves the question open.
    return context && context->GetBaseCode() == kServerErrorNoSuchTable ? 1 : 0;
}

IDriverModule* CreateDriverModule() {
    auto* root = new CMySqlModule();
    // Other host threads read gDriverModule inside their locked operations.
    platform::ReentrantLockGuard lock(gDriverLock);
    // Set under the lock together with the count and the error context, so operations that hold
    // the lock never see a root that is only partly set up.
    gDriverModule = root;
    // The root is handed out with this reference already counted.
    root->AddRef();
    root->AttachNewErrorContext();
    // Installed last, when the root that the hook looks up is in place.
    gRootErrorContextForClientFaults = RootErrorContextForClientFaults;
    return root;
}
