// CRecordAccessInterface (access/RecordAccessInterface.h): construction and
// counting, handle resolution through the root's host contexts with the
// cache of the last resolved handle, the common frame of the record
// operations, and the operations that depart from it (open, create and
// drop, close, the query, the SQL-layer check, the unsupported ones).
#include "access/RecordAccessInterface.h"

#include <new>

#include "access/TableContext.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/Library.h"
#include "host/RaiseError.h"
#include "host/ErrorDefinitions.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/HostExports.h"
#include "host/interfaces/HostFileHandle.h"
#include "platform/ReentrantLock.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"

using platform::ReentrantLockGuard;

// One cache for the whole process, shared by all record access objects and used under gDriverLock.
// It holds its own internal reference on the table context, so whoever drops that table context
// has to clear the entry too, as RemoveTableContext and the destructor do.
stLastResolvedHandle gLastResolvedHandle;

namespace {

// Location file of this object's raise sites.
constexpr uint32_t kLocationFile = 6;
// Each raise site has its own number within the location file, so that a reported error can be
// told from others with the same error number. Unresolved handles have two sites: 7 for the common
// frame and 8 for NoOp35.
constexpr uint32_t kSiteSqlLayerRefused = 1;
constexpr uint32_t kSiteSqlLayerTooOld = 2;
constexpr uint32_t kSiteUnsupported57 = 3;
constexpr uint32_t kSiteUnsupported58 = 4;
constexpr uint32_t kSiteUnsupported59 = 5;
constexpr uint32_t kSiteUnsupported11 = 6;
constexpr uint32_t kSiteUnresolved = 7;
constexpr uint32_t kSiteUnresolvedNoOp35 = 8;

// The host's SQL layer is told the driver's module number and version
// (host/ErrorDefinitions.h, host/interfaces/HostExports.h) and must be at
// least this version.
constexpr uint32_t kLowestSqlLayerVersion = 30;

// Both names are arguments of the SQL-layer errors. CheckSqlLayer swaps their order between the
// refused and the too-old case.
constexpr const char16_t* kModuleName = u"TKMSQL";
constexpr const char16_t* kSqlLayerModuleName = u"tk180sql64.dll";

// The flag of CreateTable that drops an existing table first.
constexpr int32_t kDropFirst = 1;


// Run before a table operation, so that an error found in the table's context afterwards belongs
// to that operation. A table without an error context is passed over.
void ClearTableError(CTableContext* table) {
    if (CErrorContext* context = table->GetErrorContext()) context->Clear();
}

// Copies the table context's error into the object's own context.
void CopyTableError(CErrorContext* own, CTableContext* table) {
    if (own && table->GetErrorContext()) own->CopyFrom(table->GetErrorContext());
}

}  // namespace

// The global is emptied before the reference is released. The release may destroy the table
// context, and code run by that must not find the dying pointer in the cache.
void ClearLastResolvedHandle() {
    CTableContext* table = gLastResolvedHandle.tableContext;
    gLastResolvedHandle = stLastResolvedHandle{};
    ReleaseSharedObject(table);
}

// ---- Construction and counting.

CRecordAccessInterface::CRecordAccessInterface(const char16_t* name, IFileDescription* fileDescription,
                                               CSqlConnection* connection, CErrorContext* context)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)), m_connection(connection), m_name(name ? name : u"") {
    // This internal reference on the connection is the one the destructor hands to
    // GiveBackConnection.
    if (m_connection) m_connection->AddInternalReference();
    if (fileDescription) SetFileDescription(fileDescription);
}

// Gives up what the object holds in a fixed order: the handle cache, the table contexts, the file
// description, the connection, the error context and last the attached object.
CRecordAccessInterface::~CRecordAccessInterface() {
    // The cache may name one of the table contexts let go below.
    ClearLastResolvedHandle();
    int32_t position = 0;
    void* value = nullptr;
    // Each entry of the map carries one internal reference. It is released here, before RemoveAll
    // drops the entries themselves.
    while (m_tableContexts.GetNext(position, true, &value, nullptr))
        ReleaseSharedObject(static_cast<CSharedObject*>(value));
    m_tableContexts.RemoveAll(7);
    if (m_fileDescription) m_fileDescription->Release();
    m_fileDescription = nullptr;
    GiveBackConnection(m_connection);
    m_errorContext.Reset();
    if (m_attachedObject) {
        // A destructor is noexcept by default, so an exception leaving it would end the process.
        // One thrown by the attached object's release is therefore swallowed.
        try {
            ReleaseSharedObject(m_attachedObject);
        } catch (...) {
        }
    }
}

// The flags are ignored: the object is always freed as a single heap object, the same way Release
// and ReleaseInternal do it.
void CRecordAccessInterface::DeletingDestructor(uint32_t) { delete this; }

// A root set on the object itself wins over the process-wide driver module. The result can be
// null, and the callers test for that.
CDriverModule* CRecordAccessInterface::GetRoot() const { return m_root.IsSet() ? m_root.Get() : gDriverModule; }

void CRecordAccessInterface::SetFileDescription(IFileDescription* fileDescription) {
    // The new description is counted before the old one is let go. If both are the same object
    // with a single reference, the other order would destroy it before it is stored again. Null
    // just clears the member.
    if (fileDescription) fileDescription->AddRef();
    if (m_fileDescription) m_fileDescription->Release();
    m_fileDescription = fileDescription;
}

// The object has two counts: m_hostCount for the host, changed here and in Release, and
// m_internalCount for the driver's own holders. It lives until both are zero.
void CRecordAccessInterface::AddRef() {
    ReentrantLockGuard lock(gDriverLock);
    ++m_hostCount;
}

// Drops a host reference and, on the last one, decides by the internal count who ends the object.
// The guard locks the global gDriverLock and not a member, so it can still unlock after delete
// this.
int32_t CRecordAccessInterface::Release() {
    ReentrantLockGuard lock(gDriverLock);
    // A release the host does not hold changes nothing.
    if (m_hostCount <= 0) return 0;
    if (--m_hostCount > 0) return m_hostCount;
    if (m_internalCount == 1) {
        // Only the pool holds the object: the pool lets it go, and the extra
        // reference taken here keeps it alive until the pool is done.
        m_internalCount = 2;
        // Worked through: the host count goes 1 to 0 and the internal count is raised from 1 to 2.
        // The pool's release takes it to 1 without deleting, and ReleaseInternal below takes it to
        // 0 and deletes the object exactly once.
        if (CDriverModule* root = GetRoot()) root->UnregisterRecordAccess(this, m_name.GetText());
        return ReleaseInternal();
    }
    if (m_internalCount == 0) {
        delete this;
        return 0;
    }
    // More than one internal reference is left, so other holders still use the object. The last
    // ReleaseInternal deletes it.
    return 0;
}

// Deletes only when the host count is zero as well. With an internal count of 1 and a host count
// of 2, the internal count falls to 0 and the object lives on until the second host Release, which
// finds no internal holder and deletes it.
int32_t CRecordAccessInterface::ReleaseInternal() {
    if (m_internalCount <= 0) return 0;
    if (--m_internalCount == 0 && m_hostCount == 0) {
        delete this;
        return 0;
    }
    return m_internalCount;
}

void AddRefRecordAccessIfNotNull(CRecordAccessInterface* object) {
    if (object) object->AddInternalReference();
}

void ReleaseRecordAccessIfNotNull(CRecordAccessInterface* object) {
    if (object) object->ReleaseInternal();
}

// ---- Queries.

const char16_t* CRecordAccessInterface::GetFileName() {
    if (!m_fileDescription) return u"";
    const char16_t* name = m_fileDescription->GetName();
    return name ? name : u"";
}

// The error context of the handle's host context goes before the object's own, which is the answer
// for a null or unknown handle. No reference is added for the caller.
IErrorContext* CRecordAccessInterface::GetErrorContext(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    CErrorContext* context = m_errorContext.Get();
    if (CHostContext* hostContext = FindRegistry(handle)) {
        context = hostContext->GetErrorContext();
        ReleaseSharedObject(hostContext);
    }
    return context;
}

// The caller receives its own host reference and has to release it. The result is null when no
// description is set.
IFileDescription* CRecordAccessInterface::GetFileDescription() {
    ReentrantLockGuard lock(gDriverLock);
    if (m_fileDescription) m_fileDescription->AddRef();
    return m_fileDescription;
}

// ---- Handle resolution.

CHostContext* CRecordAccessInterface::FindRegistry(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    CDriverModule* root = GetRoot();
    if (!handle || !root) return nullptr;
    return root->FindHostContext(handle);
}

// Unlike FindRegistry this makes a missing host context, so it belongs on the open paths only. A
// mere query through it would leave an empty host context behind.
CHostContext* CRecordAccessInterface::FindOrCreateRegistry(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    CDriverModule* root = GetRoot();
    if (!handle || !root) return nullptr;
    return root->FindOrCreateHostContext(handle, nullptr);
}

// Goes through the root when there is one, so that the root takes part in giving the host context
// back. Without a root only the reference itself is released.
void CRecordAccessInterface::ReleaseRegistry(IHostFileHandle* handle, CHostContext* hostContext) {
    ReentrantLockGuard lock(gDriverLock);
    if (!hostContext) return;
    if (CDriverModule* root = GetRoot())
        root->ReleaseHostContext(handle, hostContext);
    else
        ReleaseSharedObject(hostContext);
}

// The lock is reentrant, so callers that already hold it, such as Close and NoOp35, may come
// through here too. The result carries a reference for the caller.
CTableContext* CRecordAccessInterface::FindTableContext(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    return FindTableContextLocked(handle);
}

// Resolves a handle in two steps: the cached table context if both keys match, else the root's
// host context and its table lookup. On either way the caller gets one reference of its own, which
// the frames adopt into a CSharedRef.
CTableContext* CRecordAccessInterface::FindTableContextLocked(IHostFileHandle* handle) {
    if (!handle) return nullptr;
    if (CTableContext* cached = gLastResolvedHandle.tableContext) {
        // A cached table context that has lost its host context was dropped
        // by another road; it is not the handle's any more.
        if (cached->GetRegistry() && handle->GetHostContextKey() == gLastResolvedHandle.hostContextKey &&
            handle->GetFileKey() == gLastResolvedHandle.fileKey) {
            cached->AddInternalReference();
            return cached;
        }
    }
    CHostContext* hostContext = FindRegistry(handle);
    if (!hostContext) return nullptr;
    CTableContext* table = hostContext->FindTableContext(handle);
    ReleaseSharedObject(hostContext);
    if (table) {
        const int64_t hostContextKey = handle->GetHostContextKey();
        const int64_t fileKey = handle->GetFileKey();
        // A second reference, for the cache; the one from the lookup goes to the caller. It is
        // taken before the old entry is cleared.
        table->AddInternalReference();
        ClearLastResolvedHandle();
        gLastResolvedHandle = stLastResolvedHandle{hostContextKey, fileKey, table};
    }
    return table;
}

// Used by the open family, the query and EnsureTableContext. A table context made here is entered
// in m_tableContexts and gets this object as its owner; one that already existed is left as it is.
// The caller gets a reference to release.
CTableContext* CRecordAccessInterface::FindOrCreateTableContext(IHostFileHandle* handle, int32_t* created) {
    if (created) *created = 0;
    ReentrantLockGuard lock(gDriverLock);
    CHostContext* hostContext = FindOrCreateRegistry(handle);
    if (!hostContext) return nullptr;
    int32_t made = 0;
    CTableContext* table = hostContext->FindOrCreateTableContext(handle, m_connection, m_fileDescription, &made);
    if (table && made) {
        AddTableContext(table);
        table->SetOwner(this);
    }
    ReleaseSharedObject(hostContext);
    // Reports a creation only when there is a table to show for it, because RunOpenFamily uses the
    // flag to decide whether a failed open must undo it.
    if (created) *created = table ? made : 0;
    return table;
}

// The table context's own address is the key, so adding the same one twice keeps a single entry
// and a single reference. A failed insert throws, as a table missing from the map would be missed
// by DetachAllCursors and by the destructor.
void CRecordAccessInterface::AddTableContext(CTableContext* tableContext) {
    if (!tableContext || m_tableContexts.Find(tableContext)) return;
    if (!m_tableContexts.InsertRetained(tableContext, tableContext)) throw std::bad_alloc();
}

// Takes a table context out of three places: the host context's entry for the handle, the
// last-handle cache and m_tableContexts. Each may hold a reference, so a caller that goes on using
// the table needs one of its own, as Close and RunOpenFamily have.
void CRecordAccessInterface::RemoveTableContext(IHostFileHandle* handle, CTableContext* tableContext) {
    ReentrantLockGuard lock(gDriverLock);
    CHostContext* hostContext = FindRegistry(handle);
    if (!hostContext) return;
    if (tableContext) {
        // Only the handle's entry when it is this very table context.
        if (CTableContext* entry = hostContext->FindTableContext(handle)) {
            // The pointers are compared before the release and only the outcome is used
            // afterwards. If the handle now stands for a different table context, that newer entry
            // must stay.
            const bool same = entry == tableContext;
            ReleaseSharedObject(entry);
            if (same) hostContext->RemoveTableContext(handle);
        }
        // Without this the cache would keep the removed table context alive through its own
        // reference.
        if (gLastResolvedHandle.tableContext == tableContext) ClearLastResolvedHandle();
        void* value = nullptr;
        if (m_tableContexts.Remove(tableContext, &value, nullptr))
            ReleaseSharedObject(static_cast<CSharedObject*>(value));
    }
    ReleaseRegistry(handle, hostContext);
}

// Copies from the object to the host context, not back: an error raised before a table context
// exists is put where GetErrorContext looks first for this handle. It does nothing for a handle
// without a host context.
void CRecordAccessInterface::CopyRegistryError(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    CHostContext* hostContext = FindRegistry(handle);
    if (!hostContext) return;
    if (hostContext->GetErrorContext() && m_errorContext)
        hostContext->GetErrorContext()->CopyFrom(m_errorContext.Get());
    ReleaseSharedObject(hostContext);
}

// ---- Services for the root.

void CRecordAccessInterface::DetachAllCursors() {
    ReentrantLockGuard lock(gDriverLock);
    int32_t position = 0;
    void* value = nullptr;
    while (m_tableContexts.GetNext(position, false, &value, nullptr))
        static_cast<CTableContext*>(static_cast<CSharedObject*>(value))->DetachAllCursors();
}

void CRecordAccessInterface::BroadcastToConnectionTables(void*, int64_t) {
    // The table contexts take nothing from this notice.
    ReentrantLockGuard lock(gDriverLock);
}

// ---- Errors.

void CRecordAccessInterface::ReportUnresolvedHandle(uint32_t site) {
    const char16_t* fileName = GetFileName();
    RaiseError(m_errorContext.Get(), nullptr, kReportError, kErrorUnresolvedHandle, kLocationFile, site, fileName,
               nullptr, fileName);
}

// Writes only to the object's own error context. Callers that know the handle follow it with
// CopyRegistryError, in that order, to bring the error to the host context.
void CRecordAccessInterface::ReportUnsupported(uint32_t site) {
    RaiseError(m_errorContext.Get(), m_connection, kReportNotSupported, kErrorNotSupported, kLocationFile, site,
               GetFileName(), nullptr);
}

// ---- The frames.

template <class Call>
int32_t CRecordAccessInterface::RunFrame(IHostFileHandle* handle, Call call, int32_t unresolved, bool report) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    CTableContext* table = FindTableContextLocked(handle);
    if (!table) {
        if (report) ReportUnresolvedHandle(kSiteUnresolved);
        return unresolved;
    }
    // Adopts the reference from the lookup, so the table outlives the call even if the call drops
    // it elsewhere. Declared after the lock, it is released first, while gDriverLock is still
    // held.
    const CSharedRef<CTableContext> hold = CSharedRef<CTableContext>::Adopt(table);
    ClearTableError(table);
    return call(table);
}

template <class Call>
int32_t CRecordAccessInterface::RunOpenFamily(IHostFileHandle* handle, bool creatingDatabase, bool alwaysRemove,
                                              Call call) {
    ReentrantLockGuard lock(gDriverLock);
    if (m_errorContext) m_errorContext->Clear();
    // The root always gives the object its connection; an object without
    // one has nothing to open.
    const int32_t opened = !m_connection      ? 1
                           : creatingDatabase ? m_connection->OpenCreatingDatabase(m_errorContext.Get())
                                              : m_connection->Open(m_errorContext.Get());
    if (!opened) {
        // There may be no table context yet to carry the error, so the connection's error goes to
        // the handle's host context, if it has one.
        CopyRegistryError(handle);
        return 0;
    }
    int32_t created = 0;
    CTableContext* table = FindOrCreateTableContext(handle, &created);
    if (!table) return 0;
    const CSharedRef<CTableContext> hold = CSharedRef<CTableContext>::Adopt(table);
    ClearTableError(table);
    const int32_t result = call(table);
    // A table context that is about to be removed takes its error with it, so the error is saved
    // in the object's context. A failed open of a table that was already there has created 0:
    // nothing is copied or removed, and the error stays with the table.
    if (result == 0 && (alwaysRemove || created)) CopyTableError(m_errorContext.Get(), table);
    // Removes after every drop, and otherwise only when a failed call made the table context
    // itself. A second open that fails therefore leaves the first one in place.
    if (alwaysRemove || (result == 0 && created)) RemoveTableContext(handle, table);
    return result;
}

// ---- Host slots.

int32_t CRecordAccessInterface::IsOpen(IHostFileHandle* handle) {
    CTableContext* table = FindTableContext(handle);
    if (!table) return 0;
    const CSharedRef<CTableContext> hold = CSharedRef<CTableContext>::Adopt(table);
    return table->IsOpen() ? 1 : 0;
}

int32_t CRecordAccessInterface::GetQueryFlag(IHostFileHandle* handle, int32_t* isQuery, int64_t) {
    return RunFrame(handle, [&](CTableContext* t) { return t->GetQueryFlag(isQuery); });
}

// Raised here without resolving a table. The report has to come first, since CopyRegistryError
// copies whatever the object's context holds at that moment.
void CRecordAccessInterface::Unsupported11(IHostFileHandle* handle) {
    ReportUnsupported(kSiteUnsupported11);
    CopyRegistryError(handle);
}

int32_t CRecordAccessInterface::EnsureTableContext(IHostFileHandle* handle, int64_t, int64_t) {
    ReentrantLockGuard lock(gDriverLock);
    CTableContext* table = FindOrCreateTableContext(handle, nullptr);
    if (!table) return 0;
    // Only the caller's reference goes. A table context made here stays alive through the one in
    // m_tableContexts. The connection is not opened.
    ReleaseSharedObject(table);
    return 1;
}

int32_t CRecordAccessInterface::OpenOrCreate(IHostFileHandle* handle, int32_t valueA, int32_t valueB) {
    return RunOpenFamily(handle, true, false, [&](CTableContext* t) { return t->OpenOrCreate(valueA, valueB); });
}

int32_t CRecordAccessInterface::Create(IHostFileHandle* handle, int32_t value) {
    // The flag makes CreateTable drop an existing table first, where OpenOrCreate leaves that
    // choice to the table context.
    return RunOpenFamily(handle, true, false, [&](CTableContext* t) { return t->CreateTable(value, kDropFirst); });
}

int32_t CRecordAccessInterface::Open(IHostFileHandle* handle, int32_t, int32_t) {
    return RunOpenFamily(handle, false, false, [&](CTableContext* t) { return t->Open(); });
}

int32_t CRecordAccessInterface::DropTable(IHostFileHandle* handle) {
    // The table context is removed whether the drop succeeds or not, but its error is copied out
    // only on failure.
    return RunOpenFamily(handle, true, true, [&](CTableContext* t) { return t->DropTable(); });
}

// Takes the file by name and not by table context, so it passes by the frame. The name is the one
// in the current file description.
int32_t CRecordAccessInterface::SetFileFlag(IHostFileHandle* handle, int32_t flag) {
    ReentrantLockGuard lock(gDriverLock);
    // A handle without a host context has no table to flag: one made here
    // would hold no table and only fill the pool, broadcast after broadcast.
    const CSharedRef<CHostContext> hostContext = CSharedRef<CHostContext>::Adopt(FindRegistry(handle));
    if (!hostContext) return 1;
    return hostContext->SetFileFlag(GetFileName(), flag);
}

int32_t CRecordAccessInterface::Close(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    CTableContext* table = FindTableContext(handle);
    // Nothing open under this handle counts as closed, so a repeated close succeeds.
    if (!table) return 1;
    const CSharedRef<CTableContext> hold = CSharedRef<CTableContext>::Adopt(table);
    ClearTableError(table);
    const int32_t result = table->Close();
    if (result == 0) CopyTableError(m_errorContext.Get(), table);
    // Removed even when the close failed; the error was copied out just before and the failing
    // result is still returned. The local reference keeps the table alive until the function ends.
    RemoveTableContext(handle, table);
    if (m_attachedObject) {
        CSharedObject* attached = m_attachedObject;
        // The member is emptied before the release, so that neither code run by the release nor
        // the destructor can release the object again.
        m_attachedObject = nullptr;
        ReleaseSharedObject(attached);
    }
    return result;
}

int32_t CRecordAccessInterface::AddRecord(IHostFileHandle* handle, uint32_t writeFlags, int32_t lockMode) {
    return RunFrame(handle, [&](CTableContext* t) { return t->AddRecord(writeFlags, lockMode); });
}

// A second host slot with the same behaviour; both end in CTableContext::ModifyRecord.
int32_t CRecordAccessInterface::ModifyRecordAlias(IHostFileHandle* handle, int64_t record, uint32_t writeFlags,
                                                  int32_t lockMode) {
    return ModifyRecord(handle, record, writeFlags, lockMode);
}

int32_t CRecordAccessInterface::ModifyRecord(IHostFileHandle* handle, int64_t record, uint32_t writeFlags,
                                             int32_t lockMode) {
    return RunFrame(handle, [&](CTableContext* t) { return t->ModifyRecord(record, writeFlags, lockMode); });
}

// Unlike Unsupported57 to Unsupported59, this resolves the handle first and lets the table context
// give the refusal, so the answer comes through the frame.
int32_t CRecordAccessInterface::Unsupported20(IHostFileHandle* handle, int64_t, int64_t) {
    return RunFrame(handle, [&](CTableContext* t) { return t->Unsupported15(); });
}

int32_t CRecordAccessInterface::DeleteRecord(IHostFileHandle* handle, int64_t record, int32_t lockMode) {
    return RunFrame(handle, [&](CTableContext* t) { return t->DeleteRecord(record, lockMode, nullptr); });
}

int32_t CRecordAccessInterface::Search(IHostFileHandle* handle, const char16_t* itemName, CHostValue* value,
                                       int32_t searchFlag, int32_t takeFlag, int32_t option, int64_t* remaining,
                                       int32_t direction, uint32_t readFlags) {
    return RunFrame(handle, [&](CTableContext* t) {
        return t->Search(itemName, value, searchFlag, takeFlag, option, remaining, direction, readFlags);
    });
}

int32_t CRecordAccessInterface::Unsupported24(IHostFileHandle* handle) {
    return RunFrame(handle, [&](CTableContext* t) { return t->Unsupported16(); });
}

int32_t CRecordAccessInterface::RereadRecord(IHostFileHandle* handle, int64_t record, int32_t takeFlag,
                                             void* buffer) {
    return RunFrame(handle, [&](CTableContext* t) { return t->RereadRecord(record, takeFlag, buffer); });
}

int32_t CRecordAccessInterface::ReadOnKey(IHostFileHandle* handle, const char16_t* keyName, int32_t readKind,
                                          int32_t takeFlag, int32_t option, int64_t* remaining, uint32_t readFlags) {
    return RunFrame(handle, [&](CTableContext* t) {
        return t->ReadOnKey(keyName, readKind, takeFlag, option, remaining, readFlags);
    });
}

int32_t CRecordAccessInterface::MoveOnKey(IHostFileHandle* handle, const char16_t* keyName, int32_t readKind,
                                          int64_t count, int32_t takeFlag, int32_t option, int64_t* remaining,
                                          uint32_t readFlags) {
    return RunFrame(handle, [&](CTableContext* t) {
        return t->MoveOnKey(keyName, readKind, count, takeFlag, option, remaining, readFlags);
    });
}

int32_t CRecordAccessInterface::Unsupported28(IHostFileHandle* handle, int64_t, int64_t) {
    return RunFrame(handle, [&](CTableContext* t) { return t->Unsupported23(); });
}

// Does nothing to the table, but still runs the frame: both error contexts are cleared and the
// handle has to resolve before 1 is returned.
int32_t CRecordAccessInterface::NoOp29(IHostFileHandle* handle) {
    return RunFrame(handle, [](CTableContext*) { return 1; });
}

int32_t CRecordAccessInterface::Unsupported30(IHostFileHandle* handle, int64_t, int64_t, int64_t) {
    return RunFrame(handle, [&](CTableContext* t) { return t->Unsupported25(); });
}

int32_t CRecordAccessInterface::NoOp31(IHostFileHandle* handle, int64_t) {
    return RunFrame(handle, [](CTableContext*) { return 1; });
}

int32_t CRecordAccessInterface::GetOutOfRange(IHostFileHandle* handle, const char16_t* keyName,
                                              int32_t* outOfRange) {
    return RunFrame(handle, [&](CTableContext* t) { return t->GetOutOfRange(keyName, outOfRange); });
}

int32_t CRecordAccessInterface::GetFoundState(IHostFileHandle* handle, const char16_t* keyName, int32_t* found,
                                              int32_t* inRange) {
    return RunFrame(handle, [&](CTableContext* t) { return t->GetFoundState(keyName, found, inRange); });
}

int32_t CRecordAccessInterface::SetLockMode(IHostFileHandle* handle, int32_t mode) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SetLockMode(mode); });
}

// Returns null in either case, so only the reported error tells an unresolved handle from a known
// one. This report also passes the connection, which the frame's does not.
void* CRecordAccessInterface::NoOp35(IHostFileHandle* handle) {
    ReentrantLockGuard lock(gDriverLock);
    CTableContext* table = FindTableContext(handle);
    if (!table) {
        const char16_t* fileName = GetFileName();
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorUnresolvedHandle, kLocationFile,
                   kSiteUnresolvedNoOp35, fileName, nullptr, fileName);
        return nullptr;
    }
    ReleaseSharedObject(table);
    return nullptr;
}

int32_t CRecordAccessInterface::GetRecordState(IHostFileHandle* handle, int64_t record, uint32_t* state) {
    return RunFrame(handle, [&](CTableContext* t) {
        int32_t word = 0;
        const int32_t result = t->GetRecordState(record, &word);
        // The caller's word is written only on success and keeps its old value otherwise. The
        // conversion keeps the bits, so a state word of -1 arrives as 0xFFFFFFFF.
        if (result && state) *state = uint32_t(word);
        return result;
    });
}

int32_t CRecordAccessInterface::SetFilter(IHostFileHandle* handle, const char16_t* keyName, CHostValue* first,
                                          int32_t firstFlag, CHostValue* second, int32_t secondFlag,
                                          IHostSqlLayerObject* condition) {
    // Checked ahead of the frame with an immediate return. The frame clears the object's error
    // context, so going on into it would wipe out the error just raised.
    if (!CheckSqlLayer(condition)) return 0;
    return RunFrame(handle, [&](CTableContext* t) {
        return t->SetFilter(keyName, first, firstFlag, second, secondFlag, condition);
    });
}

int32_t CRecordAccessInterface::SetConditionFilter(IHostFileHandle* handle, IHostSqlLayerObject* condition,
                                                   const char16_t** keyName) {
    if (!CheckSqlLayer(condition)) return 0;
    return RunFrame(handle, [&](CTableContext* t) { return t->SetConditionFilter(condition, keyName); });
}

int32_t CRecordAccessInterface::ActivateFilter(IHostFileHandle* handle, const char16_t* keyName) {
    return RunFrame(handle, [&](CTableContext* t) { return t->ActivateFilter(keyName); });
}

int32_t CRecordAccessInterface::DeactivateFilter(IHostFileHandle* handle, const char16_t* keyName) {
    // A handle that no longer resolves has no filter to switch off, so this answers 1 and reports
    // nothing.
    return RunFrame(handle, [&](CTableContext* t) { return t->DeactivateFilter(keyName); }, 1, false);
}

int32_t CRecordAccessInterface::RestorePosition(IHostFileHandle* handle, int64_t position, char16_t* keyName,
                                                int32_t keep, uint32_t readFlags) {
    // The table context takes the key name before the position, the reverse of the order in this
    // slot.
    return RunFrame(handle, [&](CTableContext* t) { return t->RestorePosition(keyName, position, keep, readFlags); });
}

int32_t CRecordAccessInterface::FreePosition(IHostFileHandle* handle, int64_t position) {
    // As with DeactivateFilter, an unresolved handle is a quiet success, which lets positions be
    // freed after the table has been closed.
    return RunFrame(handle, [&](CTableContext* t) { return t->FreePosition(position); }, 1, false);
}

int32_t CRecordAccessInterface::SavePosition(IHostFileHandle* handle, const char16_t* keyName, int64_t* position,
                                             uint32_t flags) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SavePosition(position, keyName, flags); });
}

int32_t CRecordAccessInterface::GetZero44(IHostFileHandle* handle, int64_t* value) {
    return RunFrame(handle, [&](CTableContext* t) { return t->AnswerZero(value); });
}

int32_t CRecordAccessInterface::Count(IHostFileHandle* handle, int64_t* count, uint32_t flags, uint32_t readFlags) {
    return RunFrame(handle, [&](CTableContext* t) { return t->CountOnCurrentCursor(count, flags, readFlags); });
}

int32_t CRecordAccessInterface::GetPositionPerMille(IHostFileHandle* handle, const char16_t* keyName,
                                                    int32_t* position, uint32_t flags) {
    return RunFrame(handle, [&](CTableContext* t) { return t->GetPositionPerMille(position, keyName, flags); });
}

int32_t CRecordAccessInterface::SetPositionPerMille(IHostFileHandle* handle, const char16_t* keyName,
                                                    int32_t position, int64_t unused, uint32_t flags) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SetPositionPerMille(keyName, position, unused, flags); });
}

int32_t CRecordAccessInterface::GetMemoValue(IHostFileHandle* handle, int32_t memo, CHostValue* value) {
    return RunFrame(handle, [&](CTableContext* t) { return t->GetMemoValue(memo, value, 0); });
}

int32_t CRecordAccessInterface::SetMemoValue(IHostFileHandle* handle, int32_t memo, CHostValue* value) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SetMemoValue(memo, value, 0); });
}

int32_t CRecordAccessInterface::GetCurrentRecord(IHostFileHandle* handle, CRowBuffer** values) {
    // Emptied before the handle is resolved, so an unresolved handle does not leave an old pointer
    // with the caller.
    if (values) *values = nullptr;
    return RunFrame(handle, [&](CTableContext* t) {
        CRowBuffer* record = t->GetCurrentRecord();
        if (values) *values = record;
        // The result follows the pointer: 1 goes with a record, 0 with null.
        return record ? 1 : 0;
    });
}

int32_t CRecordAccessInterface::SetCurrentRecord(IHostFileHandle* handle, CRowBuffer* values) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SetCurrentRecord(values); });
}

int32_t CRecordAccessInterface::SetMemoValueFromFile(IHostFileHandle* handle, int32_t memo, const char16_t* path) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SetMemoValueFromFile(memo, path); });
}

int32_t CRecordAccessInterface::SaveMemoToFile(IHostFileHandle* handle, int32_t memo, const char16_t* path) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SaveMemoToFile(memo, path, 0); });
}

int32_t CRecordAccessInterface::MarkSearchStarted(IHostFileHandle* handle, const char16_t* keyName) {
    // Returns 1 for an unresolved handle as well, but reports it, unlike DeactivateFilter and
    // FreePosition.
    return RunFrame(handle, [&](CTableContext* t) { return t->MarkSearchStarted(keyName); }, 1, true);
}

int32_t CRecordAccessInterface::SwitchKey(IHostFileHandle* handle, const char16_t* keyName, uint32_t readFlags) {
    return RunFrame(handle, [&](CTableContext* t) { return t->SwitchKey(keyName, readFlags); });
}

int32_t CRecordAccessInterface::Unsupported56(IHostFileHandle* handle, int64_t, int64_t, int64_t, int64_t) {
    return RunFrame(handle, [&](CTableContext* t) { return t->Unsupported37(); });
}

int32_t CRecordAccessInterface::Unsupported57(IHostFileHandle* handle) {
    // Raised by this object without looking up a table; the copy then takes the error to the
    // handle's host context. Unsupported58 and Unsupported59 differ only in their site number.
    ReportUnsupported(kSiteUnsupported57);
    CopyRegistryError(handle);
    return 0;
}

int32_t CRecordAccessInterface::Unsupported58(IHostFileHandle* handle) {
    ReportUnsupported(kSiteUnsupported58);
    CopyRegistryError(handle);
    return 0;
}

int32_t CRecordAccessInterface::Unsupported59(IHostFileHandle* handle) {
    ReportUnsupported(kSiteUnsupported59);
    CopyRegistryError(handle);
    return 0;
}

int32_t CRecordAccessInterface::CloseMemoryView(IHostFileHandle* handle) {
    return RunFrame(handle, [&](CTableContext* t) { return t->CloseMemoryView(); });
}

int32_t CRecordAccessInterface::CompareSavedPositions(IHostFileHandle* handle, int64_t first, int64_t second,
                                                      int32_t* equal) {
    // Preset to not equal, so an unresolved handle cannot be read as a match.
    if (equal) *equal = 0;
    return RunFrame(handle, [&](CTableContext* t) { return t->CompareSavedPositions(first, second, equal); });
}

int32_t CRecordAccessInterface::DeleteAllRecords(IHostFileHandle* handle) {
    return RunFrame(handle, [&](CTableContext* t) { return t->DeleteAllRecords(); });
}

// Runs outside RunOpenFamily: it checks the SQL layer, finds or makes the table context without
// opening the connection itself, and on success can exchange the object's file description for
// that of the result.
int32_t CRecordAccessInterface::OpenQuery(int32_t* found, IHostFileHandle* handle, const char16_t* queryName,
                                          IHostSqlLayerObject* queryObject, uint32_t flags, void* parameters) {
    if (!CheckSqlLayer(queryObject)) return 0;
    ReentrantLockGuard lock(gDriverLock);
    CTableContext* table = FindOrCreateTableContext(handle, nullptr);
    if (!table) return 0;
    const CSharedRef<CTableContext> hold = CSharedRef<CTableContext>::Adopt(table);
    ClearTableError(table);
    const int32_t result = table->OpenQuery(found, queryName, flags, queryObject, parameters);
    if (result == 0) {
        CopyTableError(m_errorContext.Get(), table);
        // A parameterised query keeps its table context for the next run.
        if (!table->QueryParameterState()) RemoveTableContext(handle, table);
    } else if (!table->QueryParameterState() && found && *found) {
        IFileDescription* resultDescription = table->GetResultDescription();
        if (m_fileDescription) m_fileDescription->Release();
        // The result description comes with its host reference.
        m_fileDescription = resultDescription;
    }
    return result;
}

// ---- The SQL layer's version.

int32_t CRecordAccessInterface::CheckSqlLayer(IHostSqlLayerObject* object) {
    ReentrantLockGuard lock(gDriverLock);
    CDriverModule* root = GetRoot();
    if (!object || !root || root->IsSqlLayerChecked()) return 1;
    if (!object->CheckDriverVersion(kDriverModuleNumber, static_cast<int32_t>(kDriverVersion), &gHostSqlLayerVersion)) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorSqlLayer, kLocationFile,
                   kSiteSqlLayerRefused, nullptr, nullptr, kModuleName, kSqlLayerModuleName);
        return 0;
    }
    // The call above has filled in the version: 29 is turned down with an error, 30 passes.
    if (gHostSqlLayerVersion < kLowestSqlLayerVersion) {
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorSqlLayer, kLocationFile, kSiteSqlLayerTooOld,
                   nullptr, nullptr, kSqlLayerModuleName, kModuleName);
        return 0;
    }
    // Set only after both tests pass, so a failed check is made again, and reported again, on the
    // next call.
    root->SetSqlLayerChecked();
    return 1;
}
