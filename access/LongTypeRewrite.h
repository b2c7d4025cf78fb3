// The rewrite behind the retry of a CREATE TABLE that the server refused:
// column types of a variable-length text type longer than the connection
// allows are replaced by its long text type, e.g. VARCHAR(300) by LONGTEXT
// (what follows the closing parenthesis, such as a CHARACTER SET clause,
// stays). The table context (access/TableContext.h) runs the rewritten
// statement once.
#pragma once

#include <cstdint>

#include "core/TString.h"

// Writes `text` into `out` with every `typeName` "(" digits ")" whose number
// is greater than `limit` replaced by `longName`; answers the number of
// replacements. A type name matches only as a whole word outside quoted
// names and texts (backquotes, single and double quotes), so a column named
// like a type and the longer NVARCHAR are not taken for VARCHAR.
int32_t WidenLongTextTypes(const char16_t* text, const char16_t* typeName, int32_t limit, const char16_t* longName,
                           CTString& out);
