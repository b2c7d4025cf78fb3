// CMySqlTableAccess, the table cursor of a MySQL connection: the cursor of
// access/TableAccess.h with what MySQL does its own way. A new row's
// automatic identifier is read back from the client library after the
// INSERT (the INSERT text carries no identifier clause). The root's factory
// (CMySqlModule::NewTableAccess) makes the cursors of MySQL table contexts.
#pragma once

#include <cstdint>

#include "access/TableAccess.h"

class CMySqlTableAccess : public CSqlTableAccess {
public:
    CMySqlTableAccess(ITableCursorOwner* tableContext, CErrorContext* context);
    ~CMySqlTableAccess() override;

    // mysql_insert_id of the connection's handle into the automatic
    // identifier item (0 leaves it unchanged). 1, or 0 after error 37 or 23.
    int32_t ReadBackAutoId(int32_t ignored, uint32_t writeFlags) override;
};
