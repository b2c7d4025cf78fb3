// CDriverModule, the root driver object: the first object the host receives
// (piQueryInterface) and the one every other driver object reaches through
// gDriverModule. It is the host-facing identity (versions, count, error
// context, the SQL-function object through QueryInterface), the factory of
// every class that has a generic and a MySQL form (CMySqlModule,
// server/mysql/MySqlModule.h, decides the concrete classes), and the registry
// that pools the connections by connection key, the record-access objects by
// "Table=%s;%s" key and the host contexts by host key, owns the SQL-function
// object and keeps the labels of the connection's debug lines.
//
// Connection references. The pool holds one driver reference per pooled
// connection; every lookup adds one for the caller, who gives it back with
// ReleaseConnection (which closes and drops a connection that only the pool
// holds, that the host has closed and that has no active transaction) or
// with a plain decrement. Each successful open adds one reference standing
// for the open state and one to the connection's open count; a close gives
// that reference back only while the count is above 0, so an extra close
// never takes a reference that a reader or a record-access object holds.
// The pool compares its keys exactly: a key differs when any character
// differs, letter case and accents included, since the key carries the
// password.
//
// The connection key holds the password in clear: it is used as the pool key
// and the connection's name only, and never goes into an error, a dump, a
// debug line or the host's error context.
//
// Host threads. The root carries one count (not the two counts of
// CSharedObject), atomic, since host threads take and give back references
// without the lock; the last release destroys the root under gDriverLock, so
// that it never ends inside another thread's operation on the SQL-function
// object, which may outlive it. Pools and maps are used under gDriverLock
// (FindConnectionById and UnregisterRecordAccess take it themselves), and
// every host operation that clears or fills the error context holds it. The
// error context keeps its error per thread (host/ErrorContext.h): each host
// thread reads the error of its own call. AddRef, Release before the last,
// GetErrorContext, the factories, BuildConnectionKey, SetHostInfo and
// SetHostObject run without the lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "core/RecordAccessMap.h"
#include "core/SharedObjectMap.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/interfaces/DriverRoot.h"
#include "server/RootReference.h"

class CSqlConnection;
class CSqlFunctionInterface;
class CItemValue;
class CItemDescription;
class IItemDescription;
class CFileDescription;
class CHostContext;
class CTableContext;
class CSqlTableAccess;
class CRuntimeItem;
class CSqlRewriter;
class CMaxAutoIdGenerator;
class CSqlParameter;
class CRecordAccessInterface;

// The number of debug labels; label n (1 to 28) is GetDebugLabel(n).
inline constexpr int kDebugLabelCount = 28;
// The debug labels of the connection's information in an error.
enum : int {
    kLabelDataSource = 13,
    kLabelProvider = 14,
    kLabelUser = 15,
    kLabelDatabase = 16,
    kLabelConnectionTimeout = 17,
    kLabelCommandTimeout = 18,
    kLabelLockTimeout = 19,
    kLabelCursorLocation = 20,
    kLabelUnicode = 21,
    kLabelLockTag = 22,
    kLabelHostCodePage = 26,
    kLabelConnectionCodePage = 27,
    kLabelLibrary = 28,
};
// Label n's text into `out`: its message, or its default text when the
// message is not available, with one blank after it; empty for a number
// without label.
void LoadDebugLabelText(int n, CTString& out);

// Location file numbers of the root's raise sites.
inline constexpr uint32_t kGenericRootFile = 5;
inline constexpr uint32_t kMySqlRootFile = 103;

// The server's error numbers the root tells apart.
inline constexpr int32_t kServerErrorUnknownTable = 1051;
inline constexpr int32_t kServerErrorNoSuchTable = 1146;

class CDriverModule : public IDriverModule {
public:
    CDriverModule();
    CDriverModule(const CDriverModule&) = delete;
    CDriverModule& operator=(const CDriverModule&) = delete;

    // ---- Host operations, slots 0 to 39 (host/interfaces/DriverRoot.h).
    int32_t GetInterfaceVersion() override { return 18; }
    int32_t GetSecondVersion() override { return 17; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    int32_t AddRef() override { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override;
    void* QueryInterface(int32_t kind) override;
    int32_t OpenConnection(IHostConnectionDescription* description) override;
    int32_t CloseConnection(IHostConnectionDescription* description) override;
    int64_t Reserved10() override { return 0; }
    IErrorContext* GetErrorContext() override { return m_errorContext; }
    int32_t BroadcastFileFlag(IHostFileHandle* fileHandle, int32_t flag) override;
    void* OpenRecordAccess(IHostConnectionDescription* description, IFileDescription* tableDescription) override;
    int32_t ListTables(CHostValue* out, IHostConnectionDescription* description, int32_t flags) override;
    IFileDescription* DescribeTable(const char16_t* table, IHostConnectionDescription* description) override;
    int32_t ExecuteQuery(void** recordAccess, IHostFileHandle* fileHandle, const char16_t* queryName,
                         IHostConnectionDescription* description, void* hostQuery, int32_t flags) override;
    int32_t CloseHostContext(IHostFileHandle* fileHandle) override;
    int32_t BeginTransaction(IHostConnectionDescription* description, const char16_t* name) override;
    int32_t CommitTransaction(IHostConnectionDescription* description, const char16_t* name) override;
    int32_t RollbackTransaction(IHostConnectionDescription* description, const char16_t* name) override;
    int32_t LockTable(IHostConnectionDescription* description, const char16_t* table) override;
    int32_t LockRecords(IHostConnectionDescription* description, const char16_t* statement) override;
    int32_t GetNativeTypeList(void* unused, CHostValue* out) override;
    int32_t RunTableCommand(const char16_t* table, IHostConnectionDescription* description, void* first,
                            void* second) override;
    int64_t UnsupportedOperation() override;
    int32_t TableExistsOnConnection(int32_t* exists, const char16_t* table,
                                    IHostConnectionDescription* description) override;
    int32_t ListForeignKeys(CHostValue* out, const char16_t* table, IFileDescription* tableDescription,
                            IHostConnectionDescription* description, int32_t flags) override;
    int32_t GetEmptyText(CHostValue* out) override;
    int32_t Reserved29() override { return 1; }
    int32_t SetHostInfo(int64_t first, int64_t second) override;
    int32_t UnsupportedFileOperation(void* first, void* second, void* third, const char16_t* fileName) override;
    int32_t SetHostContextText(IHostFileHandle* fileHandle, const char16_t* text) override;
    int32_t ExecuteQueryEx(void** recordAccess, IHostFileHandle* fileHandle, const char16_t* queryName,
                           IHostConnectionDescription* description, void* hostQuery, int32_t flags,
                           void* extra) override;
    int32_t CloseQuery(IHostFileHandle* fileHandle, const char16_t* queryName, IHostConnectionDescription* description) override;
    int32_t Reserved35() override { return 1; }
    int32_t SetHostObject(void* object) override;
    int32_t DropTable(IHostFileHandle* fileHandle, IHostConnectionDescription* description, const char16_t* table,
                      IFileDescription* tableDescription) override;
    int32_t ListSchemasAndTables(CHostString* out, IHostConnectionDescription* description, int32_t flags) override;
    void DeletingDestructor(uint32_t flags) override;

    // ---- The driver's own operations, slots 40 to 64.
    virtual int32_t Reserved40() { return 1; }
    // The connection key of the description into `out`; answers 1.
    virtual int32_t BuildConnectionKey(CTString& out, IHostConnectionDescription* description);
    // The SQL-function object, made on first use; no reference added.
    virtual CSqlFunctionInterface* GetSqlFunctionInterface();
    // A new item value bound to the context (null: the root's) and the
    // connection; null with the out-of-memory error when it cannot be made.
    virtual CItemValue* NewItemValue(CErrorContext* context, CSqlConnection* connection);
    virtual int64_t Reserved45() { return 0; }
    virtual CFileDescription* NewFileDescription(CSqlConnection* connection, CErrorContext* context);
    virtual CHostContext* NewHostContext(IHostFileHandle* fileHandle);
    virtual CTableContext* NewTableContext(IFileDescription* hostFileDescription, CSqlConnection* connection,
                                           CErrorContext* context);
    virtual CSqlTableAccess* NewTableAccess(CTableContext* tableContext, CErrorContext* context) = 0;
    virtual CRuntimeItem* NewRuntimeItem(CErrorContext* context, IItemDescription* description);
    virtual CSqlRewriter* NewSqlRewriter(CErrorContext* context, CSqlConnection* connection);
    virtual CErrorContext* NewErrorContext();
    virtual CMaxAutoIdGenerator* NewAutoIdGenerator();
    // A description of the table loaded from the server, with one driver
    // reference; null when it cannot be loaded (the reason is reported).
    virtual CFileDescription* LoadTableDescription(const char16_t* table, CSqlConnection* connection);
    virtual CSqlParameter* NewSqlParameter(CItemValue* value, int64_t kind, int32_t flags, const char16_t* name);
    virtual void BroadcastToConnectionTables(IHostConnectionDescription* description, int64_t value);
    virtual CItemDescription* NewItemDescription();
    // Adds the client-version hint to the last error of the context.
    virtual void AddClientVersionHint(CErrorContext* context, int32_t withVersion);
    // A new connection named by the key; the pool does not hold it yet.
    virtual CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) = 0;
    virtual CRecordAccessInterface* NewRecordAccessInterface(const char16_t* key, IFileDescription* tableDescription,
                                                             CSqlConnection* connection, CErrorContext* context);
    virtual CSqlFunctionInterface* NewSqlFunctionInterface(CErrorContext* context);
    virtual int32_t ListTablesViaSql(CHostValue* out, CSqlConnection* connection, int32_t flags);
    virtual int32_t TableExists(int32_t* exists, const char16_t* table, CSqlConnection* connection);
    virtual int32_t ListForeignKeysViaSql(CSqlConnection* connection, const char16_t* table,
                                          IFileDescription* tableDescription,
                                          CHostValue* out, int32_t flags);
    virtual void Reserved64() {}

    // ---- Connection pool.
    // The pooled connection of the description, created (and pooled) when
    // there is none; one reference for the caller. Null when the key cannot
    // be built or the connection cannot be made.
    CSqlConnection* FindOrCreateConnection(IHostConnectionDescription* description);
    // The same without creating.
    CSqlConnection* FindConnection(IHostConnectionDescription* description);
    // The pooled connection with that numeric identifier, one reference for
    // the caller; null for none. Takes gDriverLock.
    CSqlConnection* FindConnectionById(int32_t connectionId);
    // A new connection pooled under a copy of the key, holding only the
    // pool's reference (null when it cannot be made or pooled).
    CSqlConnection* CreateConnection(const char16_t* key, IHostConnectionDescription* description);
    // Opens a pooled connection with the root's error context: on success
    // the host's closed mark is cleared and a reference stands for the open
    // state; on failure the connection leaves the pool. 1 or 0.
    int32_t OpenPooledConnection(CSqlConnection* connection);
    // Gives a caller's reference back; a connection then held by the pool
    // alone that may disconnect is closed and dropped. Answers the count
    // left, 0 once it was dropped.
    int32_t ReleaseConnection(CSqlConnection* connection);
    // Gives back the open state's reference (only while the open count is
    // above 0), marking the connection closed at the last one. Answers 1.
    int32_t MarkClosedAndRelease(CSqlConnection* connection);
    // Closes the connection of that identifier (see ReleaseConnection);
    // answers 1, also for an identifier that names nothing.
    int32_t CloseConnectionById(int32_t connectionId);
    // Whether the pool holds the connection (this very object under its name).
    bool IsPooled(const CSqlConnection* connection) const;
    int32_t GetPooledConnectionCount() const { return m_connections.GetCount(); }

    // ---- Record-access pool, keyed "Table=%s;%s" (table or query name,
    // connection key); used under gDriverLock.
    // "Table=<name>;<connection key>" into `out`.
    void BuildRecordAccessKey(CTString& out, const char16_t* name, const CSqlConnection* connection) const;
    // The pooled object of the key with one internal reference, or null.
    CRecordAccessInterface* FindRecordAccess(const char16_t* key);
    // The pooled object of the table the description names on the
    // connection, made and pooled when there is none; one internal
    // reference for the caller. Null when it cannot be made.
    CRecordAccessInterface* FindOrCreateRecordAccess(IFileDescription* tableDescription, CSqlConnection* connection);
    // The same by a table or query name; a new object (without file
    // description) is not pooled.
    CRecordAccessInterface* FindOrCreateRecordAccessByName(const char16_t* name, CSqlConnection* connection);
    // Pools the object under a copy of its name with the pool's reference;
    // nothing when the name is pooled already.
    void RegisterRecordAccess(CRecordAccessInterface* recordAccess);
    // Closes the handle's table of the object, then unregisters it.
    void CloseRecordAccess(CRecordAccessInterface* recordAccess, IHostFileHandle* fileHandle);
    // Removes the object from the pool (only when the entry under the key is
    // this very object) and drops the pool's reference. Takes gDriverLock.
    void UnregisterRecordAccess(CRecordAccessInterface* recordAccess, const char16_t* key);
    // Gives back a lookup's reference; an object then held by the pool alone
    // (no host reference, no table context) leaves the pool, so that it
    // holds neither the host's description nor the connection any longer.
    void ReleaseRecordAccess(CRecordAccessInterface* recordAccess);
    // Every pooled object, each with one internal reference for the caller
    // (calls into them may change the pool).
    void CollectPooledRecordAccess(std::vector<CSharedRef<CRecordAccessInterface>>& out);
    // Detaches the cursors of every pooled object on the connection.
    void CloseTablesOfConnection(CSqlConnection* connection);
    int32_t GetPooledRecordAccessCount() const { return m_recordAccess.GetCount(); }

    // ---- Host-context pool (server/DriverModuleHostContexts.cpp); each
    // takes gDriverLock.
    // The host context of the handle's host-context key, created when
    // missing (`created` says which), with one reference for the caller;
    // null when it cannot be made.
    CHostContext* FindOrCreateHostContext(IHostFileHandle* handle, int32_t* created);
    // The same without creating.
    CHostContext* FindHostContext(IHostFileHandle* handle);
    // A new host context pooled under the handle's key, with one reference
    // for the caller; null with the out-of-memory error in the root's
    // context when it cannot be made.
    CHostContext* CreateHostContext(IHostFileHandle* handle);
    // Gives a caller's reference back; a host context that then holds no
    // table context leaves the pool. Answers the count left, 0 once it left.
    int32_t ReleaseHostContext(IHostFileHandle* handle, CHostContext* hostContext);
    int32_t GetPooledHostContextCount() const { return m_hostContexts.GetCount(); }

    // ---- Table descriptions.
    // LoadTableDescription handed to the host: one host reference, no
    // driver reference; null when the table cannot be described.
    IFileDescription* DescribeTableForHost(const char16_t* table, CSqlConnection* connection);

    // ---- Other services.
    // Fills the labels from their messages (or default texts) once.
    void LoadDebugLabels();
    // Label n, 1 to 28 (empty until loaded; 8 to 10 stay empty).
    const CTString& GetDebugLabel(int n) const;
    // "Expr" followed by n + 1000.
    void MakeExpressionAlias(CTString& out, int32_t n) const;
    // Makes the root's error context (any previous one is released).
    void AttachNewErrorContext();
    CErrorContext* GetRootErrorContext() const { return m_errorContext; }
    int64_t GetRowsPerFetchBlock() const { return m_rowsPerFetchBlock; }
    int32_t IsSqlLayerChecked() const { return m_sqlLayerChecked; }
    void SetSqlLayerChecked() { m_sqlLayerChecked = 1; }
    int32_t GetRefCount() const { return m_refCount.load(std::memory_order_relaxed); }
    // Whether the SQL-function object exists yet (without making it).
    bool HasSqlFunctionInterface() const { return m_sqlFunctions != nullptr; }
    // The process-wide serial of this root (CRootReference).
    uint64_t GetSerial() const { return m_serial; }

protected:
    // Destroyed only through DeletingDestructor (or Release).
    virtual ~CDriverModule();
    // Error 14 naming the description (never its password), at the site.
    void ReportNoConnection(IHostConnectionDescription* description, uint32_t fileNumber, uint32_t siteNumber);
    // Error 8 at level 7 for the operations the root does not offer
    // (UnsupportedOperation, UnsupportedFileOperation).
    void ReportNotSupported(uint32_t fileNumber, uint32_t siteNumber, const char16_t* table);
    // The table context of the handle, when its host context has one, is
    // closed and removed: its table is about to go away.
    void CloseTableOfHandle(IHostFileHandle* fileHandle);
    // The drop of the handle's table through the pooled record-access object
    // of the description (its table context drops the table); 1, also when
    // the table was not there, or 0 with the server's refusal.
    int32_t DropTableOfHandle(IHostFileHandle* fileHandle, IFileDescription* tableDescription,
                              CSqlConnection* connection);
    // The drop of a table known by name only, through a table context of the
    // root's over a description of that name; the handle's table, when it
    // has one, is closed first. Answers as DropTableOfHandle.
    int32_t DropNamedTable(IHostFileHandle* fileHandle, const char16_t* table, CSqlConnection* connection);
    // The connection and its entry leave the pool (only when the pool's
    // entry under its name is this object); the pool's reference is dropped.
    void RemoveFromPool(CSqlConnection* connection);

    int64_t m_rowsPerFetchBlock = -1;

private:
    uint64_t m_serial = 0;
    CTString m_debugLabels[kDebugLabelCount];
    std::atomic<int32_t> m_refCount{0};
    int32_t m_sqlLayerChecked = 0;
    CSharedObjectStringMap m_connections;
    CRecordAccessStringMap m_recordAccess;
    CSharedObjectIdMap m_hostContexts;
    CErrorContext* m_errorContext = nullptr;
    CSqlFunctionInterface* m_sqlFunctions = nullptr;
    int64_t m_hostInfo[2] = {0, 0};
    void* m_hostObject = nullptr;
    // The open count of each pooled connection that is open for a host
    // close (absent: 0).
    std::unordered_map<const CSqlConnection*, int32_t> m_openCounts;
};

// The newest root still alive: set by piQueryInterface; when the root it
// names is destroyed, it names the newest of the roots left (null when none
// is left). Several roots may live at once.
extern CDriverModule* gDriverModule;

// Gives a connection reference back through the pool of the root that made
// it (CDriverModule::ReleaseConnection), or simply lets it go once that root
// is gone. A null connection does nothing.
void GiveBackConnection(CSqlConnection* connection);

// A connection reference of an operation, given back through
// GiveBackConnection when its holder goes.
struct stConnectionGiveBack {
    static void Retain(CSqlConnection* connection);
    static void Release(CSqlConnection* connection) { GiveBackConnection(connection); }
};
using CConnectionRef = CIntrusiveRef<CSqlConnection, stConnectionGiveBack>;

// piQueryInterface: a new MySQL root with one reference and its error
// context, stored in gDriverModule.
IDriverModule* CreateDriverModule();
