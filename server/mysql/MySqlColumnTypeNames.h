// The MySQL entries of the column type map (server/ColumnTypeNames.h), as a
// function of the server version so that every version's names can be
// checked without a server of that version. CMySqlConnection's
// RegisterColumnTypeNames calls it with the version of its server.
#pragma once

#include <cstdint>

class CColumnTypeMap;

// Enters the MySQL names over the generic ones: "BIGINT", "TINYINT",
// "DOUBLE", "LONGTEXT", "DATETIME", ..., by version "VARBINARY(%d)" (from
// 4.1.2) and the Unicode text and memo names (utf8mb4 from 5.5.3, ucs2 from
// 4.1). 1, or 0 when an entry could not be entered.
int32_t RegisterMySqlColumnTypeNames(CColumnTypeMap& map, int32_t major, int32_t minor, int32_t patch);
