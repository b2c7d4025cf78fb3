// The write and table statements of the table cursor (access/SqlTableAccess.h):
// INSERT of the writable items, UPDATE of the modified ones, DELETE, the
// DELETE of all rows, CREATE TABLE from the runtime items and DROP TABLE.
// An UPDATE and a DELETE find their row by the default key as it was read
// (AppendWhereOnKeyAsRead, SqlTableAccess.cpp). Values go in as markers
// bound to their items; the rewriter writes them as literals.
#include "access/SqlTableAccess.h"

#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/ItemDescription.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteMultiTableWrite = 2;
constexpr uint32_t kSiteDeleteAllOnQuery = 3;
constexpr uint32_t kSiteNoColumnType = 13;

constexpr uint32_t kOwnAutoIdFlags = kWriteFlagOwnAutoId | kWriteFlagOwnAutoIdAlt;

// Descriptions of this version and later answer IsNullable.
constexpr int32_t kNullableItemVersion = 9;
// A host description that asks for NOT NULL columns answers at least this
// at its position 2.
constexpr int64_t kNotNullDescriptionVersion = 6;

}  // namespace

int32_t CSqlTableAccess::AppendDmlHead(CSqlRewriter* statement, int32_t kind) {
    if (!statement || !m_tableContext) return 0;
    const char16_t* head = kind == SQL_STATEMENT_UPDATE   ? u"UPDATE "
                           : kind == SQL_STATEMENT_INSERT ? u"INSERT INTO "
                           : kind == SQL_STATEMENT_DELETE ? u"DELETE FROM "
                                                          : nullptr;
    if (!head) return 0;
    statement->Reset(false);
    AttachStatement(statement);
    statement->AppendText(head);
    statement->SetStatementKind(kind);
    if (!m_tableContext->IsQueryFile()) {
        statement->AppendText(m_tableContext->GetQuotedTableName().GetText());
        return 1;
    }
    // A query is written to through the one table it reads.
    CParsedStatement* parsed = m_tableContext->GetQueryStatement();
    CTString table;
    if (const auto first = CHostRef<IItemDescription>::Adopt(m_description ? m_description->GetItem(0) : nullptr))
        table = first->GetSqlTableName();
    if (!parsed || parsed->GetTableCount() > 1 || table.IsEmpty()) {
        RaiseWriterError(kReportNotSupported, kErrorNotSupported, kSiteMultiTableWrite, m_keyName.GetText(), nullptr);
        return 0;
    }
    IHostTableObject* found = nullptr;
    IHostSelectItem* item = nullptr;
    parsed->FindItem(table.GetText(), &found, &item);
    if (const auto object = CHostRef<IHostTableObject>::Adopt(found)) {
        if (const char16_t* own = object->GetName(); own && *own) table = own;
    }
    CTString quoted;
    CSqlConnection* connection = GetConnection();
    if (!connection || !connection->QuoteDottedName(m_errorContext.Get(), table.GetText(), quoted)) return 0;
    // A table the query knows by an alias: its items' conditions name their
    // columns by the alias, so the statement declares it too (the single-table
    // DELETE takes no alias; its multi-table form does).
    IHostTableItem* from = parsed->TableAt(0);
    const char16_t* alias = from && from->HasAlias() ? from->GetAlias() : nullptr;
    CTString quotedAlias;
    if (alias && *alias && kind != SQL_STATEMENT_INSERT) {
        if (!connection->QuoteIdentifier(m_errorContext.Get(), alias, quotedAlias)) return 0;
        if (kind == SQL_STATEMENT_DELETE) {
            statement->Reset(false);
            AttachStatement(statement);
            statement->SetStatementKind(kind);
            statement->AppendText(u"DELETE ");
            statement->AppendText(quotedAlias.GetText());
            statement->AppendText(u" FROM ");
        }
        statement->AppendText(quoted.GetText());
        statement->AppendText(u" ");
        statement->AppendText(quotedAlias.GetText());
        return 1;
    }
    statement->AppendText(quoted.GetText());
    return 1;
}

int32_t CSqlTableAccess::BuildInsert(CSqlRewriter* statement, uint32_t writeFlags) {
    return BuildInsertOrUpdate(statement, SQL_STATEMENT_INSERT, writeFlags);
}

int32_t CSqlTableAccess::BuildUpdate(CSqlRewriter* statement, uint32_t writeFlags) {
    return BuildInsertOrUpdate(statement, SQL_STATEMENT_UPDATE, writeFlags);
}

bool CSqlTableAccess::IsItemWritten(CRuntimeItem* item, int32_t kind, uint32_t writeFlags) const {
    if (!item || item->IsCalculated() != 0) return false;
    if (!item->IsAutoIdentifier()) return item->IsWritable() && (kind == SQL_STATEMENT_INSERT || item->IsModified());
    if (kind != SQL_STATEMENT_INSERT && !item->IsModified()) return false;
    // Otherwise the server makes the value.
    return (writeFlags & (kOwnAutoIdFlags | kWriteFlagClientAutoId)) != 0 || !item->IsServerAutoIdentifier();
}

int32_t CSqlTableAccess::AppendItemValue(CSqlRewriter* values, CRuntimeItem* item, int32_t, uint32_t writeFlags) {
    if (!values || !item) return 0;
    if (item->IsAutoIdentifier() && !(writeFlags & kOwnAutoIdFlags) &&
        ((writeFlags & kWriteFlagClientAutoId) || !item->IsServerAutoIdentifier())) {
        if (!m_tableContext || !m_tableContext->AssignNextAutoId()) return 0;
    }
    CHostValue value;
    if (!item->GetValue(value, 0)) return 0;
    return values->AddValueMarker(value, -1, 0, item, 0);
}

int32_t CSqlTableAccess::AppendAutoIncrementColumn(int32_t, uint32_t) { return 1; }

int32_t CSqlTableAccess::ReadBackAutoId(int32_t, uint32_t) { return 1; }

int32_t CSqlTableAccess::AppendWrittenItems(CSqlRewriter* values, CListTextBuilder& names, int32_t kind,
                                            uint32_t writeFlags) {
    for (int32_t i = 0; i < m_runtimeFile->GetItemCount(); ++i) {
        CRuntimeItem* item = m_runtimeFile->GetItem(i);
        if (!item || item->IsCompositeKey()) break;
        if (IsItemWritten(item, kind, writeFlags)) {
            names.AppendElement(item->GetQuotedSqlColumnName().GetText());
            if (names.GetCount() > 1) values->AppendText(u", ");
            if (kind == SQL_STATEMENT_UPDATE) {
                values->AppendText(item->GetQuotedSqlColumnName().GetText());
                values->AppendText(u" = ");
            }
            if (!AppendItemValue(values, item, kind, writeFlags)) return 0;
        }
        // An item with an empty value is stored as NULL.
        item->SetPresence(item->HasValue(), 0);
    }
    return 1;
}

int32_t CSqlTableAccess::BuildInsertOrUpdate(CSqlRewriter* statement, int32_t kind, uint32_t writeFlags) {
    if (!m_runtimeFile || !AppendDmlHead(statement, kind)) return 0;
    const auto values = CSharedRef<CSqlRewriter>::Adopt(NewStatement());
    if (!values) return 0;
    CListTextBuilder names;
    int32_t result = AppendWrittenItems(values.Get(), names, kind, writeFlags);
    if (result && kind == SQL_STATEMENT_INSERT && names.GetCount() == 0) {
        // The column list is never empty: the first item the host may write.
        for (int32_t i = 0; i < m_runtimeFile->GetItemCount(); ++i) {
            CRuntimeItem* item = m_runtimeFile->GetItem(i);
            if (!item || item->IsCompositeKey()) break;
            if (item->IsAutoIdentifier() || !item->IsWritable() || item->IsCalculated() != 0) continue;
            names.AppendElement(item->GetQuotedSqlColumnName().GetText());
            result = AppendItemValue(values.Get(), item, kind, writeFlags);
            break;
        }
    }
    if (!result || (names.GetCount() == 0 && kind == SQL_STATEMENT_UPDATE)) {
        // Nothing changed: the empty statement is not sent and the write
        // succeeds without the server.
        statement->Reset(false);
        return result;
    }
    if (kind == SQL_STATEMENT_INSERT && names.GetCount() == 0) {
        // Every column takes its default (the server makes the identifier):
        // the record is still added.
        statement->AppendText(u" () VALUES ()");
    } else if (kind == SQL_STATEMENT_INSERT) {
        statement->AppendText(u" (");
        statement->AppendText(names.GetText());
        statement->AppendText(u") VALUES ( ");
        result = statement->AppendRewriter(values.Get(), false);
        statement->AppendText(u" )");
    } else {
        statement->AppendText(u" SET ");
        result = statement->AppendRewriter(values.Get(), false);
        if (result) result = AppendWhereOnKeyAsRead(statement, true);
        // A SET without its WHERE would change every row.
        if (!result) statement->Reset(false);
    }
    return result;
}

int32_t CSqlTableAccess::BuildDelete(CSqlRewriter* statement) {
    if (!AppendDmlHead(statement, SQL_STATEMENT_DELETE)) return 0;
    if (AppendWhereOnKeyAsRead(statement, true)) return 1;
    // A DELETE without its WHERE would empty the table.
    statement->Reset(false);
    return 0;
}

int32_t CSqlTableAccess::BuildDeleteAll(CSqlRewriter* statement) {
    if (!statement || !m_tableContext) return 0;
    if (m_tableContext->IsQueryFile()) {
        RaiseWriterError(kReportNotSupported, kErrorNotSupported, kSiteDeleteAllOnQuery, m_keyName.GetText(), nullptr);
        return 0;
    }
    return AppendDmlHead(statement, SQL_STATEMENT_DELETE);
}

int32_t CSqlTableAccess::BuildDropTable(CSqlRewriter* statement) {
    if (!statement || !m_tableContext) return 0;
    statement->Reset(false);
    AttachStatement(statement);
    statement->SetStatementKind(SQL_STATEMENT_DROP_TABLE);
    statement->AppendText(u"DROP TABLE ");
    statement->AppendText(m_tableContext->GetQuotedTableName().GetText());
    return 1;
}

int32_t CSqlTableAccess::BuildCreateTable(CSqlRewriter* statement) {
    if (!statement || !m_tableContext || !m_runtimeFile) return 0;
    statement->Reset(false);
    AttachStatement(statement);
    statement->SetStatementKind(SQL_STATEMENT_CREATE_TABLE);
    statement->AppendText(u"CREATE TABLE ");
    statement->AppendText(m_tableContext->GetQuotedTableName().GetText());
    statement->AppendText(u"( ");
    bool first = true;
    for (int32_t i = 0; i < m_runtimeFile->GetItemCount(); ++i) {
        CRuntimeItem* item = m_runtimeFile->GetItem(i);
        if (!item || item->IsCompositeKey()) continue;
        CTString definition;
        if (!ColumnDefinition(item, definition)) return 0;
        if (!first) statement->AppendText(u", ");
        statement->AppendText(definition.GetText());
        first = false;
    }
    statement->AppendText(u" )");
    return 1;
}

int32_t CSqlTableAccess::ColumnDefinition(CRuntimeItem* item, CTString& out) {
    CTString type;
    if (!ColumnTypeText(item, type)) {
        // The item type has no column type: say which item, rather than
        // failing the creation without a word.
        RaiseWriterError(kReportNotSupported, kErrorNotSupported, kSiteNoColumnType, item->GetName(), nullptr);
        return 0;
    }
    CTString constraint;
    if (!ColumnConstraintText(item, constraint)) return 0;
    out = item->GetQuotedSqlColumnName();
    out.Append(u" ");
    out.Append(type);
    if (!constraint.IsEmpty()) {
        out.Append(u" ");
        out.Append(constraint);
    }
    return 1;
}

int32_t CSqlTableAccess::ColumnTypeText(CRuntimeItem* item, CTString& out) {
    CSqlConnection* connection = GetConnection();
    if (!item || !connection) return 0;
    return connection->ColumnSqlType(m_errorContext.Get(), item->GetDescription(), out);
}

int32_t CSqlTableAccess::ColumnConstraintText(CRuntimeItem* item, CTString& out) {
    out = u"";
    if (!item) return 0;
    IItemDescription* description = item->GetDescription();
    if (item->IsAutoIdentifier() || (description && description->IsPrimaryKey())) {
        out = u" PRIMARY KEY ";
        return 1;
    }
    AppendBaseConstraint(item, out);
    return 1;
}

void CSqlTableAccess::AppendBaseConstraint(CRuntimeItem* item, CTString& out) {
    IItemDescription* description = item->GetDescription();
    if (!description) return;
    if (description->IsUniqueKey()) out.Append(u" UNIQUE ");
    // Only a host description of this kind asks for NOT NULL columns; the
    // driver's own descriptions answer -1 at position 2.
    if (m_description && m_description->Reserved2() >= kNotNullDescriptionVersion && m_description->Reserved29() != 0 &&
        description->GetInterfaceVersion() >= kNullableItemVersion && description->IsNullable() == 0)
        out.Append(u" NOT NULL ");
}
