// CMySqlTableAccess, the table cursor of a MySQL connection: the cursor of
// access/SqlTableAccess.h with what MySQL does its own way. CREATE TABLE
// names the InnoDB engine and declares an automatic identifier as
// AUTO_INCREMENT with the table's PRIMARY KEY clause; a new row's automatic
// identifier is read back from the client library after the INSERT (the
// INSERT text carries no identifier clause). The root's factory
// (CMySqlModule::NewTableAccess) makes the cursors of MySQL table contexts.
#pragma once

#include <cstdint>

#include "access/SqlTableAccess.h"

class CMySqlTableAccess : public CSqlTableAccess {
public:
    CMySqlTableAccess(ITableAccessContext* tableContext, CErrorContext* context)
        : CSqlTableAccess(tableContext, context) {}
    ~CMySqlTableAccess() override;

    // The base statement, then " ENGINE=InnoDB" (" Type=InnoDB" before
    // server version 5).
    int32_t BuildCreateTable(CSqlRewriter* statement) override;
    // An automatic identifier: " NOT NULL AUTO_INCREMENT" and the table's
    // PRIMARY KEY clause; another primary key: the PRIMARY KEY clause; any
    // other item the base constraint.
    int32_t ColumnConstraintText(CRuntimeItem* item, CTString& out) override;
    // mysql_insert_id of the connection's handle into the automatic
    // identifier item (0 leaves it unchanged). 1, or 0 after error 37 or 23.
    int32_t ReadBackAutoId(int32_t ignored, uint32_t writeFlags) override;
    // A parsed query is counted from its rows streamed one by one, none of
    // them kept at the client; a table and an SQL-text query as the base
    // cursor counts them.
    int32_t CountRecords(int64_t* count, uint32_t flags, int32_t noCondition) override;
};
