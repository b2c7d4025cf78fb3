// CMySqlTableContext, the table context of a MySQL connection: the table
// context of access/TableContext.h whose cursors are MySQL cursors
// (access/mysql/MySqlTableAccess.h) and which answers its query flag as
// the file's kind: the table context of a file on a MySQL connection.
#pragma once

#include <cstdint>

#include "access/TableContext.h"

class CMySqlTableContext : public CTableContext {
public:
    using CTableContext::CTableContext;
    ~CMySqlTableContext() override;

    // 1 for a query file, 0 for a table.
    int32_t GetQueryFlag(int32_t* out) override;
    // A MySQL cursor (counts 0), used when the root makes none.
    CSqlTableAccess* NewOwnTableAccess() override;
};
