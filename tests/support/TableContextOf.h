// The table context a root keeps for a host file handle, for tests that look
// behind the record-access object. The pointer is borrowed: the root and the
// host context keep the table context while the file is open.
#pragma once

#include "server/HostContext.h"
#include "access/TableContext.h"
#include "server/DriverModule.h"

namespace tk::test {

inline CTableContext* TableContextOf(CDriverModule* root, IHostFileHandle* handle) {
    CHostContext* hostContext = root ? root->FindHostContext(handle) : nullptr;
    if (!hostContext) return nullptr;
    CTableContext* table = hostContext->FindTableContext(handle);
    ReleaseSharedObject(table);
    ReleaseSharedObject(hostContext);
    return table;
}

}  // namespace tk::test
