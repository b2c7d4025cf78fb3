// The MySQL catalog listings (server/mysql/MySqlCatalogQueries.h).
#include "server/mysql/MySqlCatalogQueries.h"

#include <new>

#include "core/StringArray.h"
#include "core/TextBuilder.h"
#include "host/HostValue.h"
#include "server/CatalogQueries.h"
#include "server/CatalogText.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/mysql/MySqlCatalog.h"

namespace {

// The highest server major version without INFORMATION_SCHEMA.
constexpr int32_t kLastMajorWithoutInformationSchema = 4;

}  // namespace

// Only the major version decides: 4.1 gives 4 and takes the SHOW forms, 5.0 gives 5 and takes
// INFORMATION_SCHEMA. A major version of 0 would count as old too.
bool MySqlUsesShowStatements(const CSqlConnection& connection) {
    return connection.GetServerMajor() <= kLastMajorWithoutInformationSchema;
}

// On newer servers an answer of 1 does not prove that the INFORMATION_SCHEMA query worked, since
// the SHOW TABLES fallback may have produced the list.
int32_t MySqlListTablesByType(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                              const char16_t* extraClause, int32_t flags) {
    if (!connection) return 0;
    if (!MySqlUsesShowStatements(*connection)) {
        if (CatalogListTablesByType(functions, out, connection, extraClause, flags)) return 1;
        // SHOW TABLES can still list the base tables; for other types the
        // failure stands rather than an empty list.
        if ((flags & kCatalogBaseTables) == 0) return 0;
    }
    // Reached by an old server with any flags, or by a newer one whose first query failed with
    // base tables asked for. Only on the first path can the base-table bit be clear, which the
    // callee answers with an empty list.
    return MySqlListTablesWithShowTables(functions, out, connection, extraClause, flags);
}

// Fetches the names as one text, reshapes and sorts that text as the flags ask, and writes the
// host value as the last step, so a 0 leaves out untouched.
int32_t MySqlListTablesWithShowTables(CSqlFunctionInterface& functions, CHostValue* out,
                                      CSqlConnection* connection, const char16_t* extraClause, int32_t flags) {
    // Tested before the connection, so a request without base tables succeeds even when connection
    // is null.
    if ((flags & kCatalogBaseTables) == 0) {
        // These servers list neither system tables nor views.
        SetHostValueToText(out, u"");
        return 1;
    }
    if (!connection) return 0;
    CTString sql(u"SHOW TABLES");
    // The clause goes in as written and must be valid after SHOW TABLES: "LIKE 'a%'" gives "SHOW
    // TABLES LIKE 'a%'". Null or empty adds nothing.
    if (extraClause && *extraClause) {
        sql.AppendBlank();
        sql.Append(extraClause);
    }
    CTString text;
    if (!functions.ExecuteToText(text, connection, sql.GetText(), 0)) return 0;
    if (flags & kCatalogDetailed) {
        CStringArray lines;
        lines.Split(text, u"\r\n");
        const char16_t* database = connection->GetHostDatabase();
        CWideTextBuilder detailed;
        CTString owner;
        CTString name;
        for (int32_t i = 0; i < lines.GetCount(); ++i) {
            // Both strings are reused across rows, so they are reset here to keep the previous
            // row's values out of whatever the split leaves unset. A line "orders" without an
            // owner, in database "shop", becomes orders, shop, an empty field and TABLE, separated
            // by tabs.
            owner.Assign(nullptr);
            name = lines.GetTextAt(i);
            connection->SplitOwnerAndName(lines.GetTextAt(i), owner, name);
            // The separator goes before each line but the first, so the text does not end in a
            // line break that would count as one more row.
            if (i > 0) detailed.Append(u"\r\n");
            detailed.Append(name.GetText());
            detailed.AppendChar(u'\t');
            detailed.Append(database);
            detailed.AppendChar(u'\t');
            detailed.Append(owner.GetText());
            detailed.Append(u"\tTABLE");
        }
        text = detailed.GetText();
    }
    // Sorting comes after the reshaping so that it orders the finished lines; the table name leads
    // the line in both forms.
    if (flags & kCatalogSorted) {
        CTString sorted;
        // A failed sort leaves as an exception and not as 0, so callers must be ready for
        // std::bad_alloc from this listing.
        if (!SortTextLines(text.GetText(), sorted)) throw std::bad_alloc();
        text = static_cast<CTString&&>(sorted);
    }
    SetHostValueToText(out, text.GetText());
    return 1;
}

// The table is quoted as a dotted name, unlike the schema name below, where a dot is part of the
// one name. A null table is treated as an empty name.
int32_t MySqlListTableColumns(CSqlFunctionInterface& functions, CHostValue* out, CSqlConnection* connection,
                              const char16_t* table) {
    if (!connection) return 0;
    CTString quoted;
    if (!connection->QuoteDottedName(functions.GetContext(), table ? table : u"", quoted)) return 0;
    CTString sql(u"SHOW COLUMNS FROM ");
    sql.Append(quoted);
    return functions.ExecuteToHostText(out, connection, sql.GetText(), 0);
}

// The SHOW branch only builds the statement text and sends nothing. A null connection is passed on
// to the INFORMATION_SCHEMA form.
int32_t MySqlListSchemas(CSqlFunctionInterface& functions, CTString& statement, CSqlConnection* connection) {
    if (connection && MySqlUsesShowStatements(*connection)) {
        MySqlShowSchemasStatement(statement);
        return 1;
    }
    return CatalogListSchemas(functions, statement, connection);
}

// The flags reach only the INFORMATION_SCHEMA form; the SHOW form takes no type filter.
int32_t MySqlListTablesOfSchema(CSqlFunctionInterface& functions, CTString& statement, const char16_t* schema,
                                CSqlConnection* connection, int32_t flags) {
    if (connection && MySqlUsesShowStatements(*connection))
        return MySqlShowTablesOfSchemaStatement(functions, statement, schema, connection);
    return CatalogListTablesOfSchema(functions, statement, schema, connection, flags);
}

void MySqlShowSchemasStatement(CTString& statement) { statement = u"SHOW DATABASES"; }

// The statement is assigned only after the quoting succeeded, so on 0 it keeps its earlier text.
// With backquotes, schema a.b gives SHOW TABLES FROM `a.b`.
int32_t MySqlShowTablesOfSchemaStatement(CSqlFunctionInterface& functions, CTString& statement,
                                         const char16_t* schema, CSqlConnection* connection) {
    if (!connection) return 0;
    const char16_t* name = schema ? schema : u"";
    CTString quoted;
    if (connection->NeedsQuoting(name)) {
        // One name: a "." in a schema name is part of it.
        if (!connection->QuoteIdentifier(functions.GetContext(), name, quoted)) return 0;
    } else {
        // The server's own name that merely looks quoted: its quotes are
        // part of it.
        connection->QuoteAlways(name, quoted);
    }
    statement = u"SHOW TABLES FROM ";
    statement.Append(quoted);
    return 1;
}

// ---- The MySQL SQL-function object's listing operations (server/mysql/MySqlCatalog.h).

int32_t CMySqlCatalog::GetNativeTypeList(CHostValue* out) {
    SetHostValueToText(out, MySqlNativeTypeListText());
    return 1;
}

int32_t CMySqlCatalog::ListTablesByType(CHostValue* out, CSqlConnection* connection, const char16_t* extraClause,
                                        int32_t flags) {
    return MySqlListTablesByType(*this, out, connection, extraClause, flags);
}

int32_t CMySqlCatalog::ListTableColumns(CHostValue* out, CSqlConnection* connection, const char16_t* table,
                                        int32_t) {
    return MySqlListTableColumns(*this, out, connection, table);
}

int32_t CMySqlCatalog::ListSchemas(CTString& statement, CSqlConnection* connection) {
    return MySqlListSchemas(*this, statement, connection);
}

int32_t CMySqlCatalog::ListTablesOfSchema(CTString& statement, const char16_t* schema, CSqlConnection* connection,
                                          int32_t flags) {
    return MySqlListTablesOfSchema(*this, statement, schema, connection, flags);
}
