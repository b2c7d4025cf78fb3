// The MySQL pass of the column type map (server/ColumnTypeNames.h): the
// entries a MySQL server names differently from the generic ones. Four of
// them depend on the server version, read when the map is built; the map is
// then kept for the connection's life.
#include "server/mysql/MySqlColumnTypeNames.h"

#include "records/ItemTypes.h"
#include "server/ColumnTypeNames.h"
#include "server/mysql/MySqlConnection.h"

int32_t CMySqlConnection::RegisterColumnTypeNames(CColumnTypeMap& map) {
    return RegisterMySqlColumnTypeNames(map, m_serverMajor, m_serverMinor, m_serverPatch);
}

int32_t RegisterMySqlColumnTypeNames(CColumnTypeMap& map, int32_t major, int32_t minor, int32_t patch) {
    const bool from4 = major >= 4;
    const bool from41 = major > 4 || (major == 4 && minor >= 1);
    const bool from412 = major > 4 || (major == 4 && (minor > 1 || (minor == 1 && patch >= 2)));
    // Unicode columns in utf8mb4 where the server has it: ucs2 cannot hold a
    // character beyond the basic plane, which a UTF-16 text may carry.
    const bool mb4 = ServerHasUtf8mb4(major, minor, patch);

    const char16_t* unicodeText = u"VARCHAR(%d)";
    if (mb4)
        unicodeText = u"VARCHAR(%d) CHARACTER SET utf8mb4";
    else if (from41)
        unicodeText = u"VARCHAR(%d) CHARACTER SET ucs2";
    const char16_t* unicodeMemo = u"LONGBLOB";
    if (mb4)
        unicodeMemo = u"LONGTEXT CHARACTER SET utf8mb4";
    else if (from41)
        unicodeMemo = u"LONGTEXT CHARACTER SET ucs2";
    else if (from4)
        unicodeMemo = u"LONGTEXT";

    struct stEntry {
        int32_t itemType;
        const char16_t* text;
        int32_t takesParameter;
    };
    const stEntry entries[] = {
        {ITEM_AUTO_ID64, u"BIGINT", 0},
        {ITEM_INT8, u"TINYINT", 0},
        {ITEM_REAL32, u"FLOAT", 0},
        {ITEM_REAL64, u"DOUBLE", 0},
        {ITEM_UINT16, u"SMALLINT UNSIGNED", 0},
        {ITEM_UINT8, u"TINYINT UNSIGNED", 0},
        {ITEM_REAL64_ALT, u"DOUBLE", 0},
        {ITEM_TEXT_MEMO, from4 ? u"LONGTEXT" : u"LONGBLOB", 0},
        {ITEM_BINARY_ALT, u"LONGBLOB", 0},
        {ITEM_BINARY_MEMO, u"LONGBLOB", 0},
        {ITEM_INT64, u"BIGINT", 0},
        {ITEM_UINT64, u"BIGINT UNSIGNED", 0},
        {ITEM_UINT32, u"INTEGER UNSIGNED", 0},
        {ITEM_BINARY, from412 ? u"VARBINARY(%d)" : u"VARCHAR(%d) BINARY", 1},
        {ITEM_DATETIME, u"DATETIME", 0},
        {ITEM_DURATION, u"BIGINT", 0},
        {ITEM_BOOLEAN, u"TINYINT", 0},
        {ITEM_UNICODE_TEXT, unicodeText, 1},
        {ITEM_UNICODE_MEMO, unicodeMemo, 0},
    };
    for (const stEntry& entry : entries)
        if (!RegisterSqlTypeName(map, entry.itemType, entry.text, entry.takesParameter)) return 0;
    return 1;
}
