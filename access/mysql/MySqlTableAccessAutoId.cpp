// The MySQL cursor's read-back of a new row's automatic identifier
// (access/mysql/MySqlTableAccess.h): after an INSERT the client library
// tells the value the server gave the row, and it goes into the file's
// automatic-identifier item so that the host sees it at once.
#include "access/mysql/MySqlTableAccess.h"

#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"

namespace {

constexpr uint32_t kSiteInsertId = 3;

}  // namespace

int32_t CMySqlTableAccess::ReadBackAutoId(int32_t, uint32_t) {
    CRuntimeItem* autoId = m_runtimeFile ? m_runtimeFile->GetAutoIdentifier() : nullptr;
    if (!autoId) return 1;
    auto* connection = dynamic_cast<CMySqlConnection*>(GetConnection());
    MYSQL* handle = connection ? connection->GetHandle() : nullptr;
    if (!handle) return 1;
    my_ulonglong identifier = 0;
    if (!GuardedClientCall(m_errorContext.Get(), connection, kAutoIdLocationFile, kSiteInsertId,
                           [&] { identifier = gMySqlEntryPoints.mysql_insert_id(handle); })) {
        if (m_errorContext) m_errorContext->GetLastError().SetLocation(FileName(), autoId->GetName());
        return 0;
    }
    if (identifier == 0) return 1;
    CHostValue value;
    value.SetInt64(static_cast<int64_t>(identifier));
    return autoId->SetValue(value, 0);
}
