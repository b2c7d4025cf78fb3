// The catalog listings as a MySQL server answers them, for the MySQL
// SQL-function object (server/mysql/MySqlCatalog.h): servers of version 5
// and later take the INFORMATION_SCHEMA forms (server/CatalogQueries.h);
// older servers have no INFORMATION_SCHEMA and are asked with SHOW
// statements ("SHOW TABLES", "SHOW DATABASES", "SHOW TABLES FROM "). The
// columns of a table always come from "SHOW COLUMNS FROM ".
//
// The SHOW forms are also offered on their own so that they can be run
// against any server. Callers hold gDriverLock and an open connection.
#pragma once

#include <cstdint>

#include "core/TString.h"

class CHostValue;
class CSqlConnection;
class CSqlFunctionInterface;

// Whether the connection's server is asked with SHOW statements (major
// version 4 or less).
bool MySqlUsesShowStatements(const CSqlConnection& connection);

// The tables by type: the INFORMATION_SCHEMA form on newer servers, else
// (or when that form failed and base tables are asked for) SHOW TABLES.
int32_t MySqlListTablesByType(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                              const char16_t* extraClause, int32_t flags);
// The SHOW TABLES form: base tables only (nothing for other type bits);
// with kCatalogDetailed each line is name, the connection description's
// database, owner (the part of the name before its first "."), "TABLE".
int32_t MySqlListTablesWithShowTables(CSqlFunctionInterface& functions, CHostValue* out,
                                      CSqlConnection* connection, const char16_t* extraClause, int32_t flags);
// The column names of the table, one per line.
int32_t MySqlListTableColumns(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                              const char16_t* table);
// The statements of the schema listing.
int32_t MySqlListSchemas(CSqlFunctionInterface& functions, CTString& statement, CSqlConnection* connection);
int32_t MySqlListTablesOfSchema(CSqlFunctionInterface& functions, CTString& statement, const char16_t* schema,
                                CSqlConnection* connection, int32_t flags);
// The SHOW forms of those statements.
void MySqlShowSchemasStatement(CTString& statement);
int32_t MySqlShowTablesOfSchemaStatement(CSqlFunctionInterface& functions, CTString& statement,
                                         const char16_t* schema, CSqlConnection* connection);
