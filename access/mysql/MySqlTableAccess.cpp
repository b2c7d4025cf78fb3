// The MySQL forms of the table cursor's statements
// (access/mysql/MySqlTableAccess.h): the engine of CREATE TABLE and the
// AUTO_INCREMENT and PRIMARY KEY column constraints. The read-back of a new
// row's identifier is in MySqlTableAccessAutoId.cpp.
#include "access/mysql/MySqlTableAccess.h"

#include "host/ErrorContext.h"
#include "host/interfaces/ItemDescription.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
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
