// The MySQL forms of the table cursor's statements
// (access/mysql/MySqlTableAccess.h): the engine of CREATE TABLE and the
// AUTO_INCREMENT and PRIMARY KEY column constraints, and the count of a
// parsed query from its streamed rows. The read-back of a new row's
// identifier is in MySqlTableAccessAutoId.cpp.
#include "access/mysql/MySqlTableAccess.h"

#include "host/ErrorContext.h"
#include "host/interfaces/ItemDescription.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "server/mysql/MySqlResultReader.h"
#include "sql/SqlRewriter.h"

namespace {

// The table's PRIMARY KEY clause after the column's definition.
void AppendPrimaryKeyClause(CRuntimeItem* item, CTString& out) {
    out.Append(u", PRIMARY KEY (");
    out.Append(item->GetQuotedSqlColumnName());
    out.Append(u")");
}

}  // namespace

CMySqlTableAccess::~CMySqlTableAccess() = default;

int32_t CMySqlTableAccess::BuildCreateTable(CSqlRewriter* statement) {
    if (!CSqlTableAccess::BuildCreateTable(statement)) return 0;
    CSqlConnection* connection = GetConnection();
    statement->AppendText(connection && connection->GetServerMajor() < 5 ? u" Type=InnoDB" : u" ENGINE=InnoDB");
    return 1;
}

int32_t CMySqlTableAccess::ColumnConstraintText(CRuntimeItem* item, CTString& out) {
    out = u"";
    if (!item) return 0;
    IItemDescription* description = item->GetDescription();
    if (item->IsAutoIdentifier()) {
        out = u" NOT NULL AUTO_INCREMENT";
        AppendPrimaryKeyClause(item, out);
    } else if (description && description->IsPrimaryKey()) {
        AppendPrimaryKeyClause(item, out);
    } else {
        AppendBaseConstraint(item, out);
    }
    return 1;
}

int32_t CMySqlTableAccess::CountRecords(int64_t* count, uint32_t flags, int32_t noCondition) {
    ITableAccessContext* table = GetTableContext();
    if (!table || !table->IsQueryFile() || (table->GetQueryFlags() & kQueryFlagSqlText))
        return CSqlTableAccess::CountRecords(count, flags, noCondition);
    *count = -1;
    CloseStatement();
    EnableRowCache(0);
    CSqlRewriter* select = NewSelectOfEveryRow();
    auto* reader = dynamic_cast<CMySqlResultReader*>(EnsureResultReader());
    int32_t result = select && reader;
    int64_t rows = 0;
    if (result) {
        reader->SetStoreMode(false);
        result = ExecuteStatement(select, 0, 1);
        while (result && (result = reader->FetchRowRaw()) != 0 && !reader->IsAtEnd()) ++rows;
        if (!result) CopyReaderError();
        reader->ClearStreaming();
        reader->SetStoreMode(true);
    }
    ReleaseSharedObject(select);
    CloseStatement();
    if (result) *count = rows;
    return result;
}
