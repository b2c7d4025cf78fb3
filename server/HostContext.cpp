// The host context's table-context map, file flag and closing
// (server/HostContext.h). The root's operations on its pool of host
// contexts are in server/DriverModuleHostContexts.cpp.
#include "server/HostContext.h"

#include <vector>

#include "access/TableContext.h"
#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/Library.h"
#include "host/interfaces/HostFileHandle.h"
#include "platform/ReentrantLock.h"
#include "server/DriverModule.h"

namespace {

using platform::ReentrantLockGuard;

void* FileKeyOf(IHostFileHandle* handle) { return CSharedObjectIdMap::IdKey(handle->GetFileKey()); }

}  // namespace

CHostContext::CHostContext() {
    if (gDriverModule) m_errorContext = CHostRef<CErrorContext>::Retain(gDriverModule->NewErrorContext());
}

CHostContext::~CHostContext() {
    // The map's destructor releases the table contexts left in it; they
    // report into this error context, so it goes last.
    int32_t position = 0;
    void* value = nullptr;
    while (m_tableContexts.GetNext(position, true, &value, nullptr))
        ReleaseSharedObject(static_cast<CSharedObject*>(value));
    m_errorContext.Reset();
}

CTableContext* CHostContext::NewTableContext(IFileDescription* hostFileDescription, CSqlConnection* connection,
                                             CErrorContext* context) {
    return gDriverModule ? gDriverModule->NewTableContext(hostFileDescription, connection, context) : nullptr;
}

CTableContext* CHostContext::FindTableContext(IHostFileHandle* handle) {
    if (!handle) return nullptr;
    ReentrantLockGuard lock(gDriverLock);
    auto* found = static_cast<CTableContext*>(m_tableContexts.FindObject(FileKeyOf(handle)));
    if (found) found->AddInternalReference();
    return found;
}

CTableContext* CHostContext::FindOrCreateTableContext(IHostFileHandle* handle, CSqlConnection* connection,
                                                      IFileDescription* hostFileDescription, int32_t* created) {
    if (created) *created = 0;
    if (!handle) return nullptr;
    ReentrantLockGuard lock(gDriverLock);
    if (CTableContext* found = FindTableContext(handle)) return found;
    auto tableContext =
        CSharedRef<CTableContext>::Retain(NewTableContext(hostFileDescription, connection, m_errorContext.Get()));
    if (!tableContext || !AddTableContext(handle, tableContext.Get())) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    if (created) *created = 1;
    return tableContext.Detach();
}

int32_t CHostContext::AddTableContext(IHostFileHandle* handle, CTableContext* tableContext) {
    if (!handle || !tableContext) return 0;
    void* key = FileKeyOf(handle);
    // One table context per file key: a second one would be unreachable.
    if (m_tableContexts.Find(key)) return 0;
    if (!m_tableContexts.InsertRetained(key, tableContext)) return 0;
    tableContext->SetRegistry(this);
    return 1;
}

void CHostContext::RemoveTableContext(IHostFileHandle* handle) {
    if (!handle) return;
    ReentrantLockGuard lock(gDriverLock);
    void* value = nullptr;
    if (m_tableContexts.Remove(FileKeyOf(handle), &value, nullptr)) {
        auto* tableContext = static_cast<CTableContext*>(value);
        if (tableContext->GetRegistry() == this) tableContext->SetRegistry(nullptr);
        ReleaseSharedObject(tableContext);
    }
}

int32_t CHostContext::SetFileFlag(const char16_t* fileName, int32_t flag) {
    ReentrantLockGuard lock(gDriverLock);
    int32_t result = 1;
    // The visit holds a reference on each table context; the map is read
    // into a list first so that nothing a table context does can disturb
    // the enumeration.
    std::vector<CSharedRef<CTableContext>> visited;
    visited.reserve(size_t(m_tableContexts.GetCount()));
    int32_t position = 0;
    void* value = nullptr;
    while (m_tableContexts.GetNext(position, false, &value, nullptr))
        visited.push_back(CSharedRef<CTableContext>::Retain(static_cast<CTableContext*>(value)));
    for (CSharedRef<CTableContext>& tableContext : visited) {
        if (CompareNoCaseHost(tableContext->GetFileName(), fileName ? fileName : u"") == 0)
            result &= tableContext->SetFileFlag(flag);
        tableContext.Reset();
    }
    m_fileFlag = flag;
    return result;
}

void CHostContext::CloseAllTables() {
    ReentrantLockGuard lock(gDriverLock);
    // The map's references move to the list.
    std::vector<CSharedRef<CTableContext>> removed;
    removed.reserve(size_t(m_tableContexts.GetCount()));
    int32_t position = 0;
    void* value = nullptr;
    while (m_tableContexts.GetNext(position, true, &value, nullptr))
        removed.push_back(CSharedRef<CTableContext>::Adopt(static_cast<CTableContext*>(value)));
    for (CSharedRef<CTableContext>& tableContext : removed) {
        if (tableContext->IsOpen()) tableContext->Close();
        if (tableContext->GetRegistry() == this) tableContext->SetRegistry(nullptr);
        tableContext.Reset();
    }
}
