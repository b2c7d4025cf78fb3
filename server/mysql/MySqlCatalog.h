// CMySqlCatalog, the one concrete SQL-function object
// (server/SqlFunctionInterface.h): it makes the MySQL result readers
// (server/mysql/MySqlResultReader.h) through which every SQL function runs
// its statements. Its catalog listings are the MySQL forms
// (server/mysql/MySqlCatalogQueries.h, where they are defined).
#pragma once

#include "server/SqlFunctionInterface.h"

class CMySqlCatalog final : public CSqlFunctionInterface {
public:
    CMySqlCatalog(CDriverModule* root, CErrorContext* context) : CSqlFunctionInterface(root, context) {}

    CSqlResultReader* NewResultReader(CSqlConnection* connection, CErrorContext* context) override;
    // The server's native types; runs without the lock (the list is fixed).
    int32_t GetNativeTypeList(CHostValue* out) override;
    int32_t ListTablesByType(CHostValue* out, CSqlConnection* connection, const char16_t* extraClause,
                             int32_t flags) override;
    int32_t ListTableColumns(CHostValue* out, CSqlConnection* connection, const char16_t* table,
                             int32_t flags) override;
    int32_t ListSchemas(CTString& statement, CSqlConnection* connection) override;
    int32_t ListTablesOfSchema(CTString& statement, const char16_t* schema, CSqlConnection* connection,
                               int32_t flags) override;
};
