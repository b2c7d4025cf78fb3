// The field-type mapping against what the real server reports: a table with
// one column of each kind is read back through the loaded client library,
// and every column's description (type, length, decimals, character set and
// sign) maps to the item type and slot size the record model needs, on a
// UTF-8 connection and on a latin1 one. Values at the top of each column's
// range are stored, so a slot too narrow for them would show here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "records/ItemTypes.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlFieldTypes.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerEnv.h"

namespace {

// One row per column, in the order of the table's columns, because CheckColumns pairs them by
// position.
struct Expected {
    const char* column;
    int32_t itemType;
    int32_t size;  // -1: not checked
};

class FieldTypesOnServer : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        // The entry points in gMySqlEntryPoints are used only after this load; when it fails, the
        // test body does not run.
        ASSERT_EQ(LoadClientLibraryForConnection(nullptr, &context, nullptr), 1);
    }
    void TearDown() override {
        // The handle is closed first, since mysql_close is itself reached through the library that
        // the next call unloads. It is null when the test never got as far as mysql_init.
        if (handle != nullptr) gMySqlEntryPoints.mysql_close(handle);
        UnloadClientLibrary();
    }

    // The character set has to be chosen between mysql_init and mysql_real_connect to hold for the
    // session. It decides the character set and byte length the server reports for text columns,
    // which is what the two tests vary.
    void Connect(const char* charset) {
        const tk::test::ServerEnv& server = tk::test::TestServer();
        handle = gMySqlEntryPoints.mysql_init(nullptr);
        ASSERT_NE(handle, nullptr);
        ASSERT_EQ(gMySqlEntryPoints.mysql_options(handle, MYSQL_SET_CHARSET_NAME, charset), 0);
        // A null host and port 0 leave the socket path to say where the server is.
        ASSERT_NE(gMySqlEntryPoints.mysql_real_connect(handle, nullptr, server.user.c_str(), server.password.c_str(),
                                                       server.database.c_str(), 0, server.socket.c_str(), 0),
                  nullptr)
            << gMySqlEntryPoints.mysql_error(handle);
    }

    void Run(const std::string& sql) {
        ASSERT_EQ(gMySqlEntryPoints.mysql_real_query(handle, sql.c_str(), sql.size()), 0)
            << sql << ": " << gMySqlEntryPoints.mysql_error(handle);
    }

    void CheckColumns(const std::vector<Expected>& expected) {
        Run("SELECT * FROM tk_field_types");
        // The whole result is stored on the client. The field descriptions read below belong to
        // it, so it is freed only after the loop.
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
        ASSERT_NE(result, nullptr);
        const unsigned count = gMySqlEntryPoints.mysql_num_fields(result);
        // This must stop the function on a mismatch, as the loop indexes `expected` with the
        // server's column count.
        ASSERT_EQ(count, expected.size());
        const MYSQL_FIELD* fields = gMySqlEntryPoints.mysql_fetch_fields(result);
        for (unsigned i = 0; i < count; ++i) {
            const MYSQL_FIELD& f = fields[i];
            const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
            int32_t itemType = -1, size = -1;
            // The reported length of a DECIMAL includes its sign and point: a signed DECIMAL(10,2)
            // reports 12 for ten digits. That is why the number of integer digits is worked out
            // from the length, the decimals and the sign together.
            MapFieldType(&itemType, &size, f.type, f.length, DecimalIntegerDigits(f.length, int32_t(f.decimals), isUnsigned),
                         int32_t(f.decimals), f.charsetnr, isUnsigned);
            EXPECT_EQ(std::string(f.name), expected[i].column);
            EXPECT_EQ(itemType, expected[i].itemType)
                << f.name << ": type " << f.type << " length " << f.length << " decimals " << f.decimals
                << " charset " << f.charsetnr;
            if (expected[i].size >= 0) {
                EXPECT_EQ(size, expected[i].size) << f.name << " length " << f.length;
            }
        }
        gMySqlEntryPoints.mysql_free_result(result);
    }

    CErrorContext context;
    MYSQL* handle = nullptr;
};

// A temporary table belongs to its session and goes when the handle is closed, so both tests can
// use the same name without dropping it.
const char* const kCreate =
    "CREATE TEMPORARY TABLE tk_field_types ("
    " d30 DECIMAL(3,0), d30u DECIMAL(3,0) UNSIGNED, d102 DECIMAL(10,2), d200 DECIMAL(20,0),"
    " t TINYINT, tu TINYINT UNSIGNED, s SMALLINT UNSIGNED, i INT, iu INT UNSIGNED,"
    " m MEDIUMINT UNSIGNED, b BIGINT, bu BIGINT UNSIGNED, f FLOAT, dbl DOUBLE,"
    " dt DATE, tm TIME, dtm DATETIME, ts TIMESTAMP NULL, y YEAR,"
    " bit1 BIT(1), e ENUM('a','b'), st SET('x','y'),"
    " vc VARCHAR(10), ch CHAR(4), vb VARBINARY(8), tx TEXT, bl BLOB)";

// The values follow the column order above. 999 is too large for 8 bits but fits 16 with or
// without a sign, 16777215 fits a signed 32-bit integer, and the twenty nines of d200 exceed even
// an unsigned 64-bit one.
const char* const kInsert =
    "INSERT INTO tk_field_types VALUES (999, 999, 12345678.99, 99999999999999999999,"
    " 127, 255, 65535, 2147483647, 4294967295, 16777215, 9223372036854775807, 18446744073709551615,"
    " 1.5, 2.5, '2024-02-29', '12:34:56', '2024-02-29 12:34:56', NULL, 2024,"
    " b'1', 'b', 'x,y', 'abc', 'ab', x'0102', 'memo', x'00ff')";

TEST_F(FieldTypesOnServer, Utf8Connection) {
    Connect("utf8mb4");
    Run(kCreate);
    Run(kInsert);
    // Text slots are UTF-16 here, sized from the byte length at four bytes per character:
    // VARCHAR(10) reports 40, and 40 * 2 plus a 2-byte terminator is 82; CHAR(4) gives 16 * 2 + 2
    // = 34. VARBINARY(8) takes 8 + 2 = 10. The sizes of ENUM and SET are not checked.
    CheckColumns({
        {"d30", ITEM_INT16, 2},      {"d30u", ITEM_INT16, 2},      {"d102", ITEM_CURRENCY, 10},
        {"d200", ITEM_NUMERIC, 9},   {"t", ITEM_INT8, 1},          {"tu", ITEM_UINT8, 1},
        {"s", ITEM_UINT16, 2},       {"i", ITEM_INT32, 4},         {"iu", ITEM_UINT32, 4},
        {"m", ITEM_INT32, 4},        {"b", ITEM_INT64, 8},         {"bu", ITEM_UINT64, 8},
        {"f", ITEM_REAL32, 4},       {"dbl", ITEM_REAL64, 8},      {"dt", ITEM_DATE, 9},
        {"tm", ITEM_DATETIME, 8},    {"dtm", ITEM_DATETIME, 8},    {"ts", ITEM_DATETIME, 8},
        {"y", ITEM_UINT16, 2},       {"bit1", ITEM_INT8, 1},     {"e", ITEM_UNICODE_TEXT, -1},
        {"st", ITEM_UNICODE_TEXT, -1}, {"vc", ITEM_UNICODE_TEXT, 82}, {"ch", ITEM_UNICODE_TEXT, 34},
        {"vb", ITEM_BINARY, 10},        {"tx", ITEM_UNICODE_MEMO, 8}, {"bl", ITEM_BINARY_MEMO, 8},
    });
}

TEST_F(FieldTypesOnServer, Latin1Connection) {
    Connect("latin1");
    Run(kCreate);
    Run(kInsert);
    // Only the text columns differ from the UTF-8 case: at one byte per character plus a
    // terminator, VARCHAR(10) takes 11 and CHAR(4) takes 5. Numbers, dates and binary columns must
    // not depend on the connection's character set.
    CheckColumns({
        {"d30", ITEM_INT16, 2},      {"d30u", ITEM_INT16, 2},      {"d102", ITEM_CURRENCY, 10},
        {"d200", ITEM_NUMERIC, 9},   {"t", ITEM_INT8, 1},          {"tu", ITEM_UINT8, 1},
        {"s", ITEM_UINT16, 2},       {"i", ITEM_INT32, 4},         {"iu", ITEM_UINT32, 4},
        {"m", ITEM_INT32, 4},        {"b", ITEM_INT64, 8},         {"bu", ITEM_UINT64, 8},
        {"f", ITEM_REAL32, 4},       {"dbl", ITEM_REAL64, 8},      {"dt", ITEM_DATE, 9},
        {"tm", ITEM_DATETIME, 8},    {"dtm", ITEM_DATETIME, 8},    {"ts", ITEM_DATETIME, 8},
        {"y", ITEM_UINT16, 2},       {"bit1", ITEM_INT8, 1},     {"e", ITEM_TEXT, -1},
        {"st", ITEM_TEXT, -1},       {"vc", ITEM_TEXT, 11},        {"ch", ITEM_TEXT, 5},
        {"vb", ITEM_BINARY, 10},        {"tx", ITEM_TEXT_MEMO, 8},    {"bl", ITEM_BINARY_MEMO, 8},
    });
}

}  // namespace
