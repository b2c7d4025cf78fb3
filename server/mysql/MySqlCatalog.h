// CMySqlCatalog, the one concrete SQL-function object
// (server/SqlFunctionInterface.h): it makes the MySQL result readers
// (server/mysql/MySqlResultReader.h) through which every SQL function runs
// its statements. The catalog listings of tables, columns, foreign keys and
// native types answer "not supported" in this build.
#pragma once

#include "server/SqlFunctionInterface.h"

class CMySqlCatalog final : public CSqlFunctionInterface {
public:
    CMySqlCatalog(CDriverModule* root, CErrorContext* context) : CSqlFunctionInterface(root, context) {}

    CSqlResultReader* NewResultReader(CSqlConnection* connection, CErrorContext* context) override;
};
