// The MAX generator of automatic identifiers and its internal query runner
// (access/MaxAutoIdGenerator.h).
#include "access/MaxAutoIdGenerator.h"

#include <new>

#include "access/SqlTableAccess.h"
#include "core/DualTextBuffer.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "host/XError.h"
#include "host/interfaces/ItemDescription.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"

namespace {

constexpr uint32_t kMessageIdentifierNotComputed = 28576;
constexpr uint32_t kSiteLockTimeout = 2;

template <class T>
void ReleaseQuery(T*& query) {
    if (query) query->Release();
    query = nullptr;
}

}  // namespace

// ---- CInternalQuery.

CInternalQuery::CInternalQuery(CErrorContext* context, CSqlConnection* connection)
    : m_errorContext(context), m_connection(connection) {}

// The cursor (its statement closed first), then the table context, in the
// members' order.
CInternalQuery::~CInternalQuery() = default;

int32_t CInternalQuery::CreateTableContext() {
    if (m_tableContext) return 1;
    if (!gDriverModule || !m_connection) return 0;
    CTableContext* table = gDriverModule->NewTableContext(nullptr, m_connection, m_errorContext);
    if (!table) return 0;
    m_tableContext = CSharedRef<CTableContext>::Retain(table);
    return 1;
}

int32_t CInternalQuery::Open(const char16_t* text) {
    if (!m_tableContext || !text) return 0;
    m_cursor = COperationCursorRef::Adopt(m_tableContext->OpenInternalQuery(0, text));
    if (!m_cursor) return 0;
    m_cursor->EnableRowCache(0);
    return 1;
}

int32_t CInternalQuery::FetchFirstValue(int32_t* noRow, CHostValue* value) {
    if (noRow) *noRow = 1;
    if (!m_cursor || !value) return 0;
    // The first record read through the cursor, wherever its rows are held.
    int32_t outOfRange = 1;
    if (!m_cursor->ReadFirstValues(0, &outOfRange, value)) return 0;
    if (noRow) *noRow = outOfRange;
    if (outOfRange) return 1;
    // The value as a signed 64-bit integer; NULL stays NULL.
    if (value->IsNull() || value->GetTypeCode() == HOSTTYPE_INT64) return 1;
    return value->ConvertTo(HOSTTYPE_INT64) == 0 ? 1 : 0;
}

CInternalQuery* RunInternalQuery(const char16_t* text, CErrorContext* context, CSqlConnection* connection) {
    auto* query = new (std::nothrow) CInternalQuery(context, connection);
    if (!query) {
        if (context) context->GetLastError().SetOutOfMemory();
        return nullptr;
    }
    if (query->CreateTableContext() && query->Open(text)) return query;
    query->AddRef();
    query->Release();
    return nullptr;
}

// ---- The query text.

int32_t QuotedMaxNames(CTableContext* table, CRuntimeItem* item, CTString& column, CTString& tableName) {
    if (!table || !item) return 0;
    if (table->IsQueryFile()) {
        // A query's item names its own column and table; both are quoted
        // here, so that a name cannot change the statement.
        IItemDescription* description = item->GetDescription();
        CSqlConnection* connection = table->GetConnection();
        if (!description || !connection) return 0;
        CErrorContext* context = table->GetErrorContext();
        if (!connection->QuoteIdentifier(context, description->GetSqlColumnName(), column)) return 0;
        if (!connection->QuoteDottedName(context, description->GetSqlTableName(), tableName)) return 0;
    } else {
        column = item->GetQuotedName();
        tableName = table->GetQuotedTableName();
    }
    return 1;
}

int32_t BuildSelectMaxSql(CWideTextBuilder& out, CTableContext* table, CRuntimeItem* item) {
    CTString column;
    CTString tableName;
    if (!QuotedMaxNames(table, item, column, tableName)) return 0;
    out.Append(u"SELECT MAX(");
    out.Append(column.GetText());
    out.Append(u")+1 FROM ");
    out.Append(tableName.GetText());
    return 1;
}

// ---- CMaxAutoIdGenerator.

CMaxAutoIdGenerator::~CMaxAutoIdGenerator() {
    ReleaseQuery(m_nextIdQuery);
    // A lock still held (a value computed for no INSERT) is not given back
    // here: the connection may be gone already. The session lets it go.
}

int32_t CMaxAutoIdGenerator::BuildNextIdQuery(CWideTextBuilder& out, CTableContext* table, CRuntimeItem* item) {
    if (!BuildSelectMaxSql(out, table, item)) return 0;
    // A locking read: rows another session added and has not committed yet
    // are waited for, and the latest committed rows are read whatever the
    // snapshot of a transaction the host has open.
    out.Append(u" FOR UPDATE");
    return 1;
}

int32_t CMaxAutoIdGenerator::LockForInsert(CTableContext* table, CRuntimeItem* item, CErrorContext* context) {
    EndInsert();
    CSqlConnection* connection = table->GetConnection();
    CTString column;
    CTString tableName;
    if (!connection || !QuotedMaxNames(table, item, column, tableName)) return 0;
    // One lock per table of the database, whatever session asks: its name
    // is made by the server from the current database and the quoted table
    // name, which comes in as a string literal.
    CDualTextBuffer literal;
    if (!connection->StringLiteral(context, literal, HOSTTYPE_STRING, tableName.GetText(),
                                   int64_t(tableName.GetLength()) * int64_t(sizeof(char16_t))))
        return 0;
    CTString name(u"CONCAT('tk_autoid_', SHA1(CONCAT(IFNULL(DATABASE(), ''), '.', ");
    name.Append(literal.GetWide());
    name.Append(u")))");
    m_lockedConnection = connection;
    // Taken once per transaction: its rows stay uncommitted until it ends.
    if (connection->HoldsNamedLock(name)) return 1;
    CTString statement(u"SELECT GET_LOCK(");
    statement.Append(name);
    statement.Append(u", @@innodb_lock_wait_timeout)");
    CHostValue got;
    if (!connection->ExecuteScalar(context, got, 0, statement.GetText())) return 0;
    const char16_t* text = nullptr;
    if (got.IsNull() || got.GetWideText(&text) != HOSTSTATUS_OK || !text || !WideEqual(text, u"1")) {
        // Another session held the lock for longer than a row lock is waited for.
        RaiseError(context, connection, kReportLockWait, kErrorNotCompleted, kAutoIdGeneratorLocationFile,
                   kSiteLockTimeout, static_cast<const CTableContext*>(table)->GetFileName(), item->GetName());
        return 0;
    }
    connection->KeepNamedLock(name);
    return 1;
}

void CMaxAutoIdGenerator::EndInsert() {
    CSqlConnection* connection = m_lockedConnection;
    m_lockedConnection = nullptr;
    // Inside a transaction the lock stays until it ends: the rows it added
    // are not committed before.
    if (connection) connection->ReleaseNamedLocks();
}

void CMaxAutoIdGenerator::ReportFailure(CErrorContext* context, CTableContext* table, CRuntimeItem* item) {
    if (!context) return;
    const char16_t* fileName = table ? static_cast<const CTableContext*>(table)->GetFileName() : u"";
    const char16_t* itemName = item && item->GetName() ? item->GetName() : u"";
    context->PrependMessageToLast(kMessageIdentifierNotComputed, fileName, itemName);
}

int32_t CMaxAutoIdGenerator::ComputeNextId(CTableContext* table, CRuntimeItem* item, CErrorContext* context,
                                           CHostValue* value) {
    if (!table || !item || !value) return 0;
    int32_t result = 0;
    CWideTextBuilder text(1024);
    if (BuildNextIdQuery(text, table, item) && LockForInsert(table, item, context)) {
        ReleaseQuery(m_nextIdQuery);
        m_nextIdQuery = RunInternalQuery(text.GetText(), context, table->GetConnection());
        if (m_nextIdQuery) {
            m_nextIdQuery->AddRef();
            int32_t noRow = 0;
            result = m_nextIdQuery->FetchFirstValue(&noRow, value);
            // MAX of an empty table is NULL: the first identifier is 1.
            if (result && (noRow || value->IsNull())) value->SetInt64(1);
        }
        ReleaseQuery(m_nextIdQuery);
    }
    if (!result) {
        EndInsert();
        ReportFailure(context, table, item);
    }
    return result;
}
