// CMySqlModule, the one concrete root driver object (server/DriverModule.h):
// it builds the MySQL classes (connections, the SQL-function object
// CMySqlCatalog, the file descriptions CMySqlFileDescription that read
// tables from the server and, with the record functions, table contexts and
// table cursors), adds the client-version hint after a fault in
// the client library, tests a table's existence with "SHOW COLUMNS FROM ",
// locks tables and records through the SQL-function object without needing a
// transaction, and reads rows in blocks of 100 by default.
#pragma once

#include <cstdint>

#include "server/DriverModule.h"

class CMySqlModule final : public CDriverModule {
public:
    CMySqlModule();

    int32_t LockTable(IHostConnectionDescription* description, const char16_t* table) override;
    int32_t LockRecords(IHostConnectionDescription* description, const char16_t* statement) override;

    CFileDescription* NewFileDescription(CSqlConnection* connection, CErrorContext* context) override;
    CTableContext* NewTableContext(IFileDescription* hostFileDescription, CSqlConnection* connection,
                                   CErrorContext* context) override;
    CSqlTableAccess* NewTableAccess(CTableContext* tableContext, CErrorContext* context) override;
    // Message 3355 with "3.23.52" and (when asked) the loaded client
    // library's version, on the last error of the context.
    void AddClientVersionHint(CErrorContext* context, int32_t withVersion) override;
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override;
    CSqlFunctionInterface* NewSqlFunctionInterface(CErrorContext* context) override;
    int32_t TableExists(int32_t* exists, const char16_t* table, CSqlConnection* connection) override;

protected:
    ~CMySqlModule() override;
};
