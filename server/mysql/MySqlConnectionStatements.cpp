// The MySQL connection's statements that may return rows
// (server/mysql/MySqlConnection.h): they run through a result reader of the
// SQL-function object, whose rows are dropped, and the table lock built on
// them.
#include "host/ErrorContext.h"
#include "server/DriverModule.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "server/mysql/MySqlConnection.h"

int32_t CMySqlConnection::ExecuteSqlWithResult(CErrorContext* context, const char16_t* statement) {
    CSqlFunctionInterface* functions = gDriverModule ? gDriverModule->GetSqlFunctionInterface() : nullptr;
    if (!functions) return 0;
    CSqlResultReader* made = nullptr;
    const int32_t result = functions->ExecuteSql(context, &made, this, WideView(statement), nullptr, 0);
    CSharedRef<CSqlResultReader>::Adopt(made);  // the reader goes here, with its rows
    return result;
}

int32_t CMySqlConnection::LockTable(CErrorContext* context, const char16_t* table) {
    // The host's table text is a name, never SQL: it is quoted part by part.
    CTString quoted;
    if (!QuoteDottedName(context, table ? table : u"", quoted)) return 0;
    CTString statement(u"SELECT * FROM ");
    statement.Append(quoted);
    statement.Append(u" FOR UPDATE");
    return ExecuteSqlWithResult(context, statement.GetText());
}
