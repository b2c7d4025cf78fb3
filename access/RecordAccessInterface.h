// CRecordAccessInterface, the host-facing object of one table or query name
// on one connection (host/interfaces/RecordAccess.h): the root
// (server/DriverModule.h) pools one per "Table=%s;%s" key, and every host
// record operation enters the driver through it. It resolves the host file
// handle of each call to the table context that does the work: the handle's
// host-context key names a host context of the root (server/HostContext.h),
// its file key the table context within it. gLastResolvedHandle remembers
// the last resolution, so that a run of operations on one file costs two
// calls on the handle and two comparisons.
//
// Nearly every operation runs one frame: enter gDriverLock, clear the
// object's error context, resolve the handle, clear the table context's
// error context (its host context's), call the table context, give the
// resolution's reference back, leave the lock. A handle that resolves to
// nothing reports error 19 with the file name into the object's own error
// context, which GetErrorContext hands the host when the handle has no host
// context.
//
// Counting: an internal count for the driver (the root's pool and the
// null-safe forms below) and a host count (AddRef and Release); the object
// goes when both reach 0.
#pragma once

#include <cstdint>

#include "core/SharedObjectMap.h"
#include "core/TString.h"
#include "host/HostRef.h"
#include "host/interfaces/RecordAccess.h"
#include "server/RootReference.h"

class CErrorContext;
class CHostContext;
class CSharedObject;
class CSqlConnection;
class CTableContext;

// The last handle resolved: its two keys and its table context. Emptied
// when that table context leaves its host context through a record-access
// object and when a record-access object is destroyed. It holds one internal
// reference on the table context, so that a table context that its host
// context dropped by another road (the host ending the host context, the
// root's drop) is never reached through a dangling pointer: such a context
// has lost its host context and is not taken from the cache. Used only
// under gDriverLock.
struct stLastResolvedHandle {
    int64_t hostContextKey = 0;
    int64_t fileKey = 0;
    CTableContext* tableContext = nullptr;
};
extern stLastResolvedHandle gLastResolvedHandle;

// Empties gLastResolvedHandle, giving its reference back.
void ClearLastResolvedHandle();

class CRecordAccessInterface : public IRecordAccess {
public:
    // Both counts 0; one internal reference on the connection and on the
    // error context, a host reference on the file description (may be null).
    CRecordAccessInterface(const char16_t* name, IFileDescription* fileDescription, CSqlConnection* connection,
                           CErrorContext* context);
    CRecordAccessInterface(const CRecordAccessInterface&) = delete;
    CRecordAccessInterface& operator=(const CRecordAccessInterface&) = delete;

    // ---- Host slots, in order.
    int32_t GetInterfaceVersion() override { return kRecordAccessInterfaceVersion; }
    int32_t GetSecondVersion() override { return kRecordAccessSecondVersion; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    void AddRef() override;
    int32_t Release() override;
    IErrorContext* GetErrorContext(IHostFileHandle* handle) override;
    int32_t IsOpen(IHostFileHandle* handle) override;
    IFileDescription* GetFileDescription() override;
    int32_t GetQueryFlag(IHostFileHandle* handle, int32_t* isQuery, int64_t unused) override;
    void Unsupported11(IHostFileHandle* handle) override;
    int32_t EnsureTableContext(IHostFileHandle* handle, int64_t unusedA, int64_t unusedB) override;
    int32_t OpenOrCreate(IHostFileHandle* handle, int32_t valueA, int32_t valueB) override;
    int32_t Create(IHostFileHandle* handle, int32_t value) override;
    int32_t Open(IHostFileHandle* handle, int32_t valueA, int32_t valueB) override;
    int32_t SetFileFlag(IHostFileHandle* handle, int32_t flag) override;
    int32_t Close(IHostFileHandle* handle) override;
    int32_t AddRecord(IHostFileHandle* handle, uint32_t writeFlags, int32_t lockMode) override;
    int32_t ModifyRecordAlias(IHostFileHandle* handle, int64_t record, uint32_t writeFlags, int32_t lockMode) override;
    int32_t Unsupported20(IHostFileHandle* handle, int64_t valueA, int64_t valueB) override;
    int32_t DeleteRecord(IHostFileHandle* handle, int64_t record, int32_t lockMode) override;
    int32_t ModifyRecord(IHostFileHandle* handle, int64_t record, uint32_t writeFlags, int32_t lockMode) override;
    int32_t Search(IHostFileHandle* handle, const char16_t* itemName, CHostValue* value, int32_t searchFlag,
                   int32_t takeFlag, int32_t option, int64_t* remaining, int32_t direction,
                   uint32_t readFlags) override;
    int32_t Unsupported24(IHostFileHandle* handle) override;
    int32_t RereadRecord(IHostFileHandle* handle, int64_t record, int32_t takeFlag, void* buffer) override;
    int32_t ReadOnKey(IHostFileHandle* handle, const char16_t* keyName, int32_t readKind, int32_t takeFlag,
                      int32_t option, int64_t* remaining, uint32_t readFlags) override;
    int32_t MoveOnKey(IHostFileHandle* handle, const char16_t* keyName, int32_t readKind, int64_t count,
                      int32_t takeFlag, int32_t option, int64_t* remaining, uint32_t readFlags) override;
    int32_t Unsupported28(IHostFileHandle* handle, int64_t valueA, int64_t valueB) override;
    int32_t NoOp29(IHostFileHandle* handle) override;
    int32_t Unsupported30(IHostFileHandle* handle, int64_t valueA, int64_t valueB, int64_t valueC) override;
    int32_t NoOp31(IHostFileHandle* handle, int64_t value) override;
    int32_t GetOutOfRange(IHostFileHandle* handle, const char16_t* keyName, int32_t* outOfRange) override;
    int32_t GetFoundState(IHostFileHandle* handle, const char16_t* keyName, int32_t* found, int32_t* inRange) override;
    int32_t SetLockMode(IHostFileHandle* handle, int32_t mode) override;
    void* NoOp35(IHostFileHandle* handle) override;
    int32_t GetRecordState(IHostFileHandle* handle, int64_t record, uint32_t* state) override;
    int32_t SetFilter(IHostFileHandle* handle, const char16_t* keyName, CHostValue* first, int32_t firstFlag,
                      CHostValue* second, int32_t secondFlag, IHostSqlLayerObject* condition) override;
    int32_t SetConditionFilter(IHostFileHandle* handle, IHostSqlLayerObject* condition,
                               const char16_t** keyName) override;
    int32_t ActivateFilter(IHostFileHandle* handle, const char16_t* keyName) override;
    int32_t DeactivateFilter(IHostFileHandle* handle, const char16_t* keyName) override;
    int32_t RestorePosition(IHostFileHandle* handle, int64_t position, char16_t* keyName, int32_t keep,
                            uint32_t readFlags) override;
    int32_t FreePosition(IHostFileHandle* handle, int64_t position) override;
    int32_t SavePosition(IHostFileHandle* handle, const char16_t* keyName, int64_t* position, uint32_t flags) override;
    int32_t GetZero44(IHostFileHandle* handle, int64_t* value) override;
    int32_t Count(IHostFileHandle* handle, int64_t* count, uint32_t flags, uint32_t readFlags) override;
    int32_t GetPositionPerMille(IHostFileHandle* handle, const char16_t* keyName, int32_t* position,
                                uint32_t flags) override;
    int32_t SetPositionPerMille(IHostFileHandle* handle, const char16_t* keyName, int32_t position, int64_t unused,
                                uint32_t flags) override;
    int32_t GetMemoValue(IHostFileHandle* handle, int32_t memo, CHostValue* value) override;
    int32_t SetMemoValue(IHostFileHandle* handle, int32_t memo, CHostValue* value) override;
    int32_t GetCurrentRecord(IHostFileHandle* handle, CRowBuffer** values) override;
    int32_t SetCurrentRecord(IHostFileHandle* handle, CRowBuffer* values) override;
    int32_t SetMemoValueFromFile(IHostFileHandle* handle, int32_t memo, const char16_t* path) override;
    int32_t SaveMemoToFile(IHostFileHandle* handle, int32_t memo, const char16_t* path) override;
    int32_t MarkSearchStarted(IHostFileHandle* handle, const char16_t* keyName) override;
    int32_t SwitchKey(IHostFileHandle* handle, const char16_t* keyName, uint32_t readFlags) override;
    int32_t Unsupported56(IHostFileHandle* handle, int64_t valueA, int64_t valueB, int64_t valueC,
                          int64_t valueD) override;
    int32_t Unsupported57(IHostFileHandle* handle) override;
    int32_t Unsupported58(IHostFileHandle* handle) override;
    int32_t Unsupported59(IHostFileHandle* handle) override;
    int32_t CloseMemoryView(IHostFileHandle* handle) override;
    int32_t CompareSavedPositions(IHostFileHandle* handle, int64_t first, int64_t second, int32_t* equal) override;
    int32_t Reserved62() override { return 0; }
    int32_t Reserved63() override { return 0; }
    int32_t DeleteAllRecords(IHostFileHandle* handle) override;
    void Reserved65() override {}
    void Reserved66() override {}
    void Reserved67() override {}
    void Reserved68() override {}
    void Reserved69() override {}
    void Reserved70() override {}
    void Reserved71() override {}
    void Reserved72() override {}
    void Reserved73() override {}
    void Reserved74() override {}
    void Reserved75() override {}
    void Reserved76() override {}
    void Reserved77() override {}
    void Reserved78() override {}
    int32_t DropTable(IHostFileHandle* handle) override;
    void DeletingDestructor(uint32_t flags) override;
    int32_t OpenQuery(int32_t* found, IHostFileHandle* handle, const char16_t* queryName,
                      IHostSqlLayerObject* queryObject, uint32_t flags, void* parameters) override;

    // ---- Counting and state.
    // Internal count - 1; destroys the object when both counts are then 0.
    // Answers the internal count left (0 once destroyed). Takes no lock.
    int32_t ReleaseInternal();
    void AddInternalReference() { ++m_internalCount; }
    int32_t GetInternalCount() const { return m_internalCount; }
    int32_t GetHostCount() const { return m_hostCount; }
    // Keeps a host file description with a host reference; the previous one
    // loses its reference.
    void SetFileDescription(IFileDescription* fileDescription);
    // The file description's name, "" without one.
    const char16_t* GetFileName();
    CErrorContext* GetOwnErrorContext() const { return m_errorContext.Get(); }
    CSqlConnection* GetConnection() const { return m_connection; }
    // The root that made the object: its host contexts and pool are the
    // object's. An object made outside a root's pool works with the driver's
    // root (gDriverModule); one whose root is gone works with none.
    void SetRoot(const CRootReference& root) { m_root = root; }
    CDriverModule* GetRoot() const;
    const CTString& GetName() const { return m_name; }
    CSharedObject* GetAttachedObject() const { return m_attachedObject; }
    int32_t GetTableContextCount() const { return m_tableContexts.GetCount(); }

    // ---- Handle resolution; each takes gDriverLock.
    // The handle's host context with a reference, or null.
    CHostContext* FindRegistry(IHostFileHandle* handle);
    // The same, created when missing; null when it cannot be made.
    CHostContext* FindOrCreateRegistry(IHostFileHandle* handle);
    // Gives the reference back; a host context left without table contexts
    // leaves the root.
    void ReleaseRegistry(IHostFileHandle* handle, CHostContext* hostContext);
    // The handle's table context with one internal reference, or null.
    CTableContext* FindTableContext(IHostFileHandle* handle);
    // The same, created when missing (`created` says so); null when none
    // can be found or made.
    CTableContext* FindOrCreateTableContext(IHostFileHandle* handle, int32_t* created);
    // FindTableContext for a caller that holds gDriverLock.
    CTableContext* FindTableContextLocked(IHostFileHandle* handle);
    // Keeps the table context in this object's map with a reference.
    void AddTableContext(CTableContext* tableContext);
    // The table context leaves the handle's host context, the cache and this
    // object's map; the caller keeps its own reference.
    void RemoveTableContext(IHostFileHandle* handle, CTableContext* tableContext);
    // The object's own error goes to the handle's host context, when it has one.
    void CopyRegistryError(IHostFileHandle* handle);

    // ---- Services for the root.
    void DetachAllCursors();
    // Hands the two values to every table context of this object whose
    // connection was opened for the description; the table contexts ignore them.
    void BroadcastToConnectionTables(void* description, int64_t value);

    // The unresolved-handle error (19) with the file name, at the site.
    void ReportUnresolvedHandle(uint32_t site);

protected:
    // Only through ReleaseInternal, Release or DeletingDestructor.
    virtual ~CRecordAccessInterface();

private:
    // Runs the common frame with `call(table)` as its table-context step;
    // `unresolved` is the answer when the handle resolves to nothing, and
    // `report` whether that reports error 19.
    template <class Call>
    int32_t RunFrame(IHostFileHandle* handle, Call call, int32_t unresolved = 0, bool report = true);
    // The open, create and drop operations around `call(table)`.
    template <class Call>
    int32_t RunOpenFamily(IHostFileHandle* handle, bool creatingDatabase, bool alwaysRemove, Call call);
    // The check of the host SQL layer's version on a condition or query
    // object; 1 to go on, 0 after a reported refusal.
    int32_t CheckSqlLayer(IHostSqlLayerObject* object);
    // Error 8 at level 7 for the object's own unsupported operations.
    void ReportUnsupported(uint32_t site);

    CRootReference m_root;
    int32_t m_internalCount = 0;
    int32_t m_hostCount = 0;
    CHostRef<CErrorContext> m_errorContext;
    CSqlConnection* m_connection = nullptr;
    IFileDescription* m_fileDescription = nullptr;
    CTString m_name;
    CSharedObjectIdMap m_tableContexts;
    CSharedObject* m_attachedObject = nullptr;
};

// The root's null-safe forms: internal count + 1, and ReleaseInternal.
void AddRefRecordAccessIfNotNull(CRecordAccessInterface* object);

// The driver's references to the object are its internal count
// (core/SharedRef.h).
inline void RetainReference(CRecordAccessInterface* object) { object->AddInternalReference(); }
inline void ReleaseReference(CRecordAccessInterface* object) { object->ReleaseInternal(); }
