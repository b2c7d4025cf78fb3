// The catalog listings of the SQL-function object in their generic form,
// on INFORMATION_SCHEMA: the tables of the current schema by type, the
// schemas with their tables, a table's columns from its description, and a
// table's foreign keys from its CREATE TABLE text. The SQL-function object's
// listing operations (server/SqlFunctionInterface.h) run these; the MySQL
// forms (server/mysql/MySqlCatalogQueries.h) use them for servers of version
// 5 and later. The texts are made by server/CatalogText.h.
//
// Each function works for the given SQL-function object: statements run
// through its ExecuteSql / ExecuteToText and report into its error context,
// and the steps that a MySQL server answers differently are called through
// its virtual operations (BuildTableTypeFilter, ListTablesOfCurrentSchema,
// ListSchemas, ListTablesOfSchema). Names from the host are quoted with the
// connection's identifier quoting and schema names written as its string
// literals; nothing the host names is put into a statement unquoted. The
// callers hold gDriverLock and an open connection. A listing that fails
// answers 0 and leaves the host value as it was, unless said otherwise.
#pragma once

#include <cstdint>

#include "core/TString.h"

class CHostValue;
class CSqlConnection;
class CSqlFunctionInterface;

// The host value becomes a HOSTTYPE_STRING text that is not NULL.
void SetHostValueToText(CHostValue* out, const char16_t* text);

// The tables of the current schema whose types the flags ask for, one per
// line (with kCatalogDetailed: name, schema, empty owner, type); an empty
// text without a type bit; sorted with kCatalogSorted.
int32_t CatalogListTablesByType(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                                const char16_t* extraClause, int32_t flags);
// The rows of INFORMATION_SCHEMA.TABLES of the current schema that match the
// filter (a condition text, normally the table-type filter).
int32_t CatalogListTablesOfCurrentSchema(CSqlFunctionInterface& functions, CHostValue* out,
                                         CSqlConnection* connection, const char16_t* filter, int32_t flags);
// The statements that list the schemas and the tables of one schema.
int32_t CatalogListSchemas(CSqlFunctionInterface& functions, CTString& statement, CSqlConnection* connection);
int32_t CatalogListTablesOfSchema(CSqlFunctionInterface& functions, CTString& statement, const char16_t* schema,
                                  CSqlConnection* connection, int32_t flags);
// The schema names, one per line; with a type bit each line is the schema,
// a TAB and its tables separated by TABs.
int32_t CatalogListSchemasAndTables(CSqlFunctionInterface& functions, CTString& out, CSqlConnection* connection,
                                    int32_t flags);
// The item names of the table's description, in order, up to its first
// composite key. A table that cannot be described sets the host value's
// NULL flag and answers 0.
int32_t CatalogListTableColumns(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                                const char16_t* table, int32_t flags);
// The foreign keys of the table (named, or given by its description, an
// IFileDescription, whose SQL name is then used) as lines of
// server/CatalogText.h's ParseForeignKeyLines; composite column lists take
// the name of the matching key of the table's description (the one given,
// else one loaded through the root) or of the referenced table's. The
// host value is left as it was for a view.
int32_t CatalogListTableForeignKeys(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                                    const char16_t* table, void* tableDescription, int32_t flags);
