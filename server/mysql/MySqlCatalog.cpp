// The MySQL SQL-function object (server/mysql/MySqlCatalog.h).
#include "server/mysql/MySqlCatalog.h"

#include <new>

#include "server/mysql/MySqlResultReader.h"

// Builds a MySQL result reader from the connection and context and adds one internal reference
// before handing it out.
CSqlResultReader* CMySqlCatalog::NewResultReader(CSqlConnection* connection, CErrorContext* context) {
    auto* reader = new CMySqlResultReader(connection, context);
    reader->AddInternalReference();
    return reader;
}
