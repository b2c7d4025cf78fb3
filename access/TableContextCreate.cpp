// Creating, dropping and emptying the table of a table context
// (access/TableContext.h): the default cursor writes CREATE TABLE, DROP
// TABLE and DELETE of every row; CREATE INDEX follows for the keys that the
// index flags name; a CREATE TABLE the server refuses is tried once more
// with long text types (access/LongTypeRewrite.h).
#include "access/TableContext.h"

#include <ctime>

#include "access/LongTypeRewrite.h"
#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "sql/SqlRewriter.h"

int32_t gIndexNameCounter = 0;

namespace {


// The report level after a failed DROP TABLE that fails the operation.
constexpr int32_t kReportDropFails = 1;

// The quoted SQL column name of an item.
void QuotedColumn(CSqlConnection* connection, CErrorContext* context, CRuntimeItem* item, CTString& out) {
    const CTString& quoted = item->GetQuotedSqlColumnName();
    if (quoted.GetLength() > 0)
        out = quoted;
    else
        connection->QuoteIdentifier(context, item->GetSqlColumnName(), out);
}

}  // namespace

int32_t CTableContext::CreateTable(int32_t, int32_t dropFirst) {
    if (CreateOrDropTable(dropFirst, 1) && BuildRuntimeFile()) {
        m_open = 1;
        return 1;
    }
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

int32_t CTableContext::DropTable() {
    if (CreateOrDropTable(1, 0)) {
        m_open = 0;
        // The table is gone: a later Open asks the server again.
        m_verified = 0;
        return 1;
    }
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

int32_t CTableContext::DeleteAllRecords() {
    if (DeleteAllRows()) {
        m_open = 0;
        return 1;
    }
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

int32_t CTableContext::CreateOrDropTable(int32_t drop, int32_t create) {
    CloseCursors();
    if (!m_connection || !m_connection->Open(m_errorContext.Get())) return 0;
    // CREATE TABLE needs the items; a DROP only the table's name, so that a
    // table is dropped also by a description that lists no items.
    if (create && !BuildRuntimeFile()) return 0;
    CSqlTableAccess* cursor = SelectCursor(u"", 0, 0);
    if (!cursor) return 0;
    const COperationCursorRef hold = COperationCursorRef::Retain(cursor);

    int32_t result = 1;
    if (drop && !RunStatement(cursor, SQL_STATEMENT_DROP_TABLE)) {
        // A table that is not there is as dropped; any other refusal (a
        // foreign key, a lost session) is the operation's failure.
        const bool absent = m_errorContext && m_errorContext->GetBaseCode() == kServerErrorUnknownTable;
        const bool levelFails = m_errorContext && m_errorContext->GetReportLevel() == kReportDropFails;
        if (!absent || levelFails) result = 0;
    }
    if (create && result) {
        result = RunStatement(cursor, SQL_STATEMENT_CREATE_TABLE);
        if (result) {
            // An ignored DROP error or the first CREATE error goes; an index
            // that fails leaves its error, and the table's verification
            // decides.
            if (m_errorContext) m_errorContext->Clear();
            CreateIndexes(cursor, m_indexFlags);
            Verify();
            result = m_verified;
        }
    }
    return result;
}

int32_t CTableContext::DeleteAllRows() {
    CloseCursors();
    if (!m_connection || !m_connection->Open(m_errorContext.Get())) return 0;
    if (m_isQuery) {
        // A query's rows go one by one, read along its default key.
        CTString key;
        if (m_fileDescription) {
            if (IItemDescription* defaultKey = m_fileDescription->GetDefaultKey()) {
                key = defaultKey->GetName() ? defaultKey->GetName() : u"";
                defaultKey->Release();
            }
        }
        int64_t remaining = 0;
        int32_t outOfRange = 1;
        int32_t result = ReadOnKey(key.GetText(), READ_FIRST, 1, 0, &remaining, 0) &&
                         GetOutOfRange(key.GetText(), &outOfRange);
        while (result && !outOfRange) {
            result = DeleteRecord(0, 0, nullptr) && ReadOnKey(key.GetText(), READ_NEXT, 1, 0, &remaining, 0) &&
                     GetOutOfRange(key.GetText(), &outOfRange);
        }
        return result;
    }
    if (!BuildRuntimeFile()) return 0;
    CSqlTableAccess* cursor = SelectCursor(u"", 0, 0);
    if (!cursor) return 0;
    const COperationCursorRef hold = COperationCursorRef::Retain(cursor);
    return RunStatement(cursor, SQL_STATEMENT_DELETE_ALL);
}

int32_t CTableContext::RunStatement(CSqlTableAccess* cursor, int32_t kind) {
    if (!cursor) return 0;
    CSqlRewriter* statement = cursor->NewStatement();
    if (!statement) return 0;
    int32_t result = cursor->BuildStatement(kind, statement, 0);
    if (result) result = cursor->ExecuteStatement(statement, 0, 0);
    if (!result && kind == SQL_STATEMENT_CREATE_TABLE && m_connection && m_errorContext &&
        m_errorContext->GetReportLevel() == kReportError) {
        // Long texts the server refuses as VARCHAR are tried as long types.
        const char16_t* text = statement->GetSqlText();
        CTString widened;
        int32_t replaced = 0;
        if (m_connection->MaxVarcharLength() >= 0)
            replaced += WidenLongTextTypes(text, m_connection->VarcharTypeName(), m_connection->MaxVarcharLength(),
                                           m_connection->LongTextTypeName(), widened);
        else
            widened = text;
        if (m_connection->MaxNVarcharLength() >= 0) {
            CTString again;
            replaced += WidenLongTextTypes(widened.GetText(), m_connection->NVarcharTypeName(),
                                           m_connection->MaxNVarcharLength(), m_connection->LongNTextTypeName(), again);
            widened = again;
        }
        if (replaced > 0) {
            CErrorContext first;
            first.CopyFrom(m_errorContext.Get());
            CSqlRewriter* retry = cursor->NewStatement();
            if (retry) {
                retry->SetRawText(widened.GetText());
                retry->SetStatementKind(SQL_STATEMENT_CREATE_TABLE);
                m_errorContext->Clear();
                result = cursor->ExecuteStatement(retry, 0, 0);
                ReleaseSharedObject(retry);
            }
            if (result)
                m_errorContext->Clear();
            else
                m_errorContext->CopyFrom(&first);
        }
    }
    ReleaseSharedObject(statement);
    return result;
}

int32_t CTableContext::CreateIndexes(CSqlTableAccess* cursor, int32_t indexFlags) {
    if (!cursor || !m_runtimeFile || !m_connection) return 0;
    int32_t result = 1;
    const int32_t count = m_runtimeFile->GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
        CRuntimeItem* item = m_runtimeFile->GetItem(i);
        IItemDescription* description = item ? item->GetDescription() : nullptr;
        if (!description) continue;
        CTString columns;
        if (item->IsCompositeKey()) {
            if (!(indexFlags & kIndexDuplicateAndCompositeKeys)) continue;
            for (int32_t c = 0; c < item->GetComponentCount(); ++c) {
                CRuntimeItem* component = item->GetComponent(c);
                if (!component) continue;
                CTString quoted;
                QuotedColumn(m_connection, m_errorContext.Get(), component, quoted);
                if (columns.GetLength() > 0) columns.Append(u",");
                columns.Append(quoted);
            }
            if (columns.GetLength() == 0) continue;
        } else if ((description->IsDuplicateKey() && (indexFlags & kIndexDuplicateAndCompositeKeys)) ||
                   (item->IsUniqueKey() && (indexFlags & kIndexUniqueKeys))) {
            QuotedColumn(m_connection, m_errorContext.Get(), item, columns);
        } else {
            continue;
        }
        CTString name;
        IndexName(item, name);
        CTString quotedName;
        if (!m_connection->QuoteIdentifier(m_errorContext.Get(), name.GetText(), quotedName)) {
            result = 0;
            continue;
        }
        CTString text(u"CREATE ");
        if (item->IsUniqueKey()) text.Append(u"UNIQUE");
        text.Append(u" INDEX ");
        text.Append(quotedName);
        text.Append(u" ON ");
        text.Append(m_quotedTableName);
        text.Append(u" ( ");
        text.Append(columns);
        text.Append(u" ) ");
        CSqlRewriter* statement = cursor->NewStatement();
        if (!statement) {
            result = 0;
            continue;
        }
        statement->SetRawText(text.GetText());
        statement->SetStatementKind(SQL_STATEMENT_CREATE_TABLE);
        if (!cursor->ExecuteStatement(statement, 0, 0)) result = 0;
        ReleaseSharedObject(statement);
    }
    return result;
}

int32_t CTableContext::IndexName(CRuntimeItem* item, CTString& out) {
    if (item && item->IsCompositeKey()) {
        out = item->GetSqlColumnName();
        return 1;
    }
    const uint32_t seconds = uint32_t(uint64_t(std::time(nullptr)) & 0xFFFFFFFFu);
    out.Format(u"TKIDX%u%d", seconds, gIndexNameCounter++);
    return 1;
}
