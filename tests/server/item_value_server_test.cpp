// The item values against the real server: a table holding one value of
// each kind at its limits (integers signed and unsigned, decimals, reals,
// zero and last dates, date-times of 0, 3 and 6 fraction digits, TIMESTAMP,
// TIME, YEAR, BIT, latin1 and utf8mb4 texts, a CHAR filled to its width, a
// BLOB holding NUL bytes, NULL) is read through the loaded client library.
// Each cell goes, as the result reader hands it on, into an item value typed
// by the column's mapped item type (a row slot, or an own value for memos),
// out as a host value, and back to the server as an SQL literal that must
// compare equal with the column. Done on a utf8mb4 and on a latin1
// connection.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/CodePage.h"
#include "host/ErrorContext.h"
#include "host/HostDateTime.h"
#include "host/HostValue.h"
#include "platform/CodePage.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlFieldTypes.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerEnv.h"

namespace {

// A temporary table belongs to its session and goes when the handle is closed, so no test drops
// it. The order of the columns is the order of the expected rows, which CheckTable pairs by
// position.
const char* const kCreate =
    "CREATE TEMPORARY TABLE tk_item_values ("
    " ti TINYINT, tu TINYINT UNSIGNED, si SMALLINT, su SMALLINT UNSIGNED, i INT, iu INT UNSIGNED,"
    " bi BIGINT, bu BIGINT UNSIGNED,"
    " d10 DECIMAL(10,2), d20 DECIMAL(20,0), d38 DECIMAL(38,10), d65 DECIMAL(65,30),"
    " f FLOAT, dbl DOUBLE,"
    " dz DATE, dm DATE, dt0 DATETIME, dt3 DATETIME(3), dt6 DATETIME(6), ts TIMESTAMP NULL,"
    " tneg TIME, tday TIME(3), y YEAR,"
    " b1 BIT(1), b64 BIT(64),"
    " l VARCHAR(10) CHARACTER SET latin1, e VARCHAR(10) CHARACTER SET utf8mb4,"
    " c CHAR(5), bl BLOB, tx TEXT CHARACTER SET utf8mb4, n INT NULL)";

// The zero date relies on the empty sql_mode that Connect sets. The texts are given as hex with a
// character set introducer, so the same characters are stored whatever the connection's character
// set.
const char* const kInsert =
    "INSERT INTO tk_item_values VALUES ("
    " -128, 255, -32768, 65535, -2147483648, 4294967295,"
    " -9223372036854775808, 18446744073709551615,"
    " -99999999.99, 99999999999999999999, -9999999999999999999999999999.9999999999,"
    " 12345678901234567890123456789012345.123456789012345678901234567890,"
    " -3.40282e38, 1.7976931348623157e308,"
    " '0000-00-00', '9999-12-31', '9999-12-31 23:59:59', '2024-02-29 13:45:07.123',"
    " '2024-02-29 13:45:07.123456', '2038-01-19 03:14:07',"
    " '-838:59:59', '12:34:56.789', 2024,"
    " b'1', b'1111111111111111111111111111111111111111111111111111111111111111',"
    " _latin1 x'E9', _utf8mb4 x'F09F9880',"
    " 'abcde', x'610062006300', _utf8mb4 x'6E61C3AF7665', NULL)";

// One expected column. When text and bytes are both empty, the value is checked through its type
// and through the comparison on the server alone.
struct Column {
    const char* name;
    std::u16string text;       // the value read out, as text (empty: no text check)
    std::string bytes;         // or its bytes, for binary values
    const char* sqlColumn;     // the expression the literal must equal (null: the column)
    // Such a column leaves no literal and is passed over in the comparison on the server.
    bool fails = false;        // the item type cannot hold the value: error 53
    bool approximate = false;  // a real: equal within its precision
};

// Converts a copy, so the caller's value keeps its type for the checks that follow. A conversion
// result of 100 or more counts as failure and gives a marker text that matches no expected value.
std::u16string TextOf(const CHostValue& v) {
    CHostValue t(v);
    if (t.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= 100) return u"<no text>";
    const char16_t* w = nullptr;
    t.GetWideText(&w);
    return w ? std::u16string(w) : std::u16string();
}

// Takes the length from the value and not from a terminator, so NUL bytes inside a BLOB are kept.
// A value without an address or a size gives an empty string.
std::string BytesOf(const CHostValue& v) {
    const void* p = nullptr;
    int64_t n = 0;
    if (v.GetDataAddress(&p) != 0 || v.GetDataSizeNoTerminator(&n) != 0 || !p) return {};
    return std::string(static_cast<const char*>(p), size_t(n));
}

std::string Show(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

// Backslash escapes work because the session's sql_mode is empty. Going byte by byte is enough in
// UTF-8 as well, where the bytes of a longer character are all 0x80 or above and cannot be a quote
// or a backslash.
std::string Quoted(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'' || c == '\\') out += '\\';
        out += c;
    }
    return out + "'";
}

// The loop reads unsigned bytes, so both halves index the digits from 0 to 15: 0xE9 gives 'E' and
// '9'. The bytes of the BLOB column become X'610062006300'.
std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out + "'";
}

// The host value as an SQL literal in the connection's code page.
std::string Literal(const CHostValue& v, int32_t connectionCodePage) {
    // Unquoted, so it is the SQL NULL; the comparison uses <=>, which gives 1 for two NULLs.
    if (v.IsNull()) return "NULL";
    const uint32_t type = v.GetTypeCode();
    if (type == HOSTTYPE_DATETIME) {
        stHostDateTime dt;
        std::memcpy(&dt, v.GetStorageBytes(), sizeof dt);
        char text[40];
        // A date part of zero means a time alone: the TIME(3) column comes out as '12:34:56.789'
        // and would not compare equal with a date in front.
        if (dt.date == 0) {
            std::snprintf(text, sizeof text, "'%02d:%02d:%02d.%03d'", dt.Hour(), dt.Minute(), dt.Second(),
                          dt.Millisecond());
        } else {
            std::snprintf(text, sizeof text, "'%04d-%02d-%02d %02d:%02d:%02d.%03d'", dt.Year(), dt.Month(), dt.Day(),
                          dt.Hour(), dt.Minute(), dt.Second(), dt.Millisecond());
        }
        return text;
    }
    if (type == HOSTTYPE_BINARY) return Hex(BytesOf(v));
    if (type == HOSTTYPE_ANSI_STRING || type == HOSTTYPE_ANSI_DATE_TEXT) {
        // Narrow host values are in the host's code page (1252 here).
        std::string bytes = BytesOf(v);
        // On the latin1 connection the bytes can be sent as they are. For UTF-8 they are converted
        // first: 0xE9 becomes C3 A9.
        if (connectionCodePage != 65001) return Quoted(bytes);
        // Four bytes for each narrow character is more than the conversion can need, and the extra
        // one keeps the buffer from being empty for an empty text.
        std::vector<char> utf8(bytes.size() * 4 + 1);
        int n = ConvertCodePageToUtf8(1252, bytes.data(), int(bytes.size()), utf8.data(), int(utf8.size()));
        return Quoted(std::string(utf8.data(), size_t(n)));
    }
    if (type == HOSTTYPE_STRING) {
        std::u16string text = TextOf(v);
        // Enough for any text: a surrogate pair is two units, which reserves 8 bytes plus one, and
        // takes 4 in UTF-8.
        std::vector<char> out(text.size() * 4 + 1);
        int n = platform::WideToMultiByte(connectionCodePage, 0, text.data(), int(text.size()), out.data(),
                                          int(out.size()), nullptr, nullptr);
        return Quoted(std::string(out.data(), size_t(n)));
    }
    // What remains, such as the integers and decimals, is written as bare text without quotes.
    return Show(TextOf(v));
}

class ItemValuesOnServer : public tk::test::ConvertingHostTest {
protected:
    void SetUp() override {
        tk::test::ConvertingHostTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves just that function, so the failure has to
        // be asked for here before going on.
        if (HasFatalFailure()) return;
        ASSERT_EQ(LoadClientLibraryForConnection(nullptr, mContext, nullptr), 1);
        // Taken after the library is loaded, so the leak check in TearDown does not count host
        // strings that loading may have made.
        mStrings = tk::test::Runtime().liveStrings();
    }
    void TearDown() override {
        // The handle has to be closed while the library is still loaded, since mysql_close is
        // called through its entry points. It is null when the test never got as far as
        // mysql_init.
        if (mHandle) gMySqlEntryPoints.mysql_close(mHandle);
        UnloadClientLibrary();
        tk::test::ConvertingHostTest::TearDown();
        EXPECT_EQ(tk::test::Runtime().liveStrings(), mStrings) << "host strings leaked";
    }

    void Connect(const char* charset) {
        const tk::test::ServerEnv& server = tk::test::TestServer();
        mHandle = gMySqlEntryPoints.mysql_init(nullptr);
        ASSERT_NE(mHandle, nullptr);
        // The character set must be chosen before connecting, as it is settled during the
        // handshake.
        ASSERT_EQ(gMySqlEntryPoints.mysql_options(mHandle, MYSQL_SET_CHARSET_NAME, charset), 0);
        // A null host and port 0 leave the socket path to name the server.
        ASSERT_NE(gMySqlEntryPoints.mysql_real_connect(mHandle, nullptr, server.user.c_str(), server.password.c_str(),
                                                       server.database.c_str(), 0, server.socket.c_str(), 0),
                  nullptr)
            << gMySqlEntryPoints.mysql_error(mHandle);
        // Lets the zero date in, and keeps backslash escapes on for the literals that Quoted
        // writes.
        Run("SET SESSION sql_mode = ''");
        // The TIMESTAMP value is the last second of its range in UTC; in a zone west of UTC the
        // same text would be out of range.
        Run("SET SESSION time_zone = '+00:00'");
    }
    void Run(const std::string& sql) {
        ASSERT_EQ(gMySqlEntryPoints.mysql_real_query(mHandle, sql.c_str(), sql.size()), 0)
            << sql << ": " << gMySqlEntryPoints.mysql_error(mHandle);
    }
    // The first column of the first row of a query.
    std::string Scalar(const std::string& sql) {
        // Failures come back as text, so a comparison with "1" fails and shows the server's
        // message.
        if (gMySqlEntryPoints.mysql_real_query(mHandle, sql.c_str(), sql.size()) != 0) {
            return std::string("error: ") + gMySqlEntryPoints.mysql_error(mHandle);
        }
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(mHandle);
        if (!result) return "no result";
        MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result);
        // Copied before the result is freed, because the row points into it.
        std::string out = row && row[0] ? row[0] : "NULL";
        gMySqlEntryPoints.mysql_free_result(result);
        return out;
    }

    // A cell handed to the item value as the result reader hands it on.
    int32_t StoreCell(CItemValue& value, const MYSQL_FIELD& field, const char* cell, unsigned long length,
                      int32_t codePage) {
        // The client library gives a null pointer for SQL NULL, while an empty text has a cell of
        // length 0.
        if (!cell) {
            value.SetNull();
            return 1;
        }
        const unsigned fieldType = unsigned(field.type);
        if (fieldType == kMySqlTypeBit) {
            // The reader hands on the number the bits make.
            uint64_t number = 0;
            // The bytes come with the highest first: eight bytes of FF make 18446744073709551615.
            // The cast to uint8_t keeps a byte from 0x80 up from being sign-extended into the bits
            // above it.
            for (unsigned long k = 0; k < length; ++k) number = number << 8 | uint8_t(cell[k]);
            const std::string digits = std::to_string(number);
            return value.SetServerData(digits.data(), int64_t(digits.size()), codePage);
        }
        if (fieldType == kMySqlTypeDate || fieldType == kMySqlTypeDateTime) {
            std::string digits;
            for (unsigned long k = 0; k < length; ++k) {
                // Only the dashes go: "2024-02-29" becomes "20240229", and in a DATETIME the
                // space, colons and fraction stay.
                if (cell[k] != '-') digits += cell[k];
            }
            return value.SetServerData(digits.data(), int64_t(digits.size()), codePage);
        }
        if (fieldType >= kMySqlTypeTinyBlob && fieldType <= kMySqlTypeBlob) {
            // TEXT and BLOB columns share these field types, so the item type decides: binary
            // items take the bytes as they are, without a code page, and texts go through
            // SetServerData.
            const int32_t primary = value.GetPrimaryItemType();
            if (primary == ITEM_BINARY || primary == ITEM_BINARY_MEMO) {
                value.SetRawBytes(cell, int64_t(length));
                return 1;
            }
            if (field.charsetnr != kMySqlCharsetBinary) return value.SetServerData(cell, int64_t(length), codePage);
        }
        return value.SetServerData(cell, int64_t(length), codePage);
    }

    void CheckTable(const char* charset, int32_t codePage, const std::vector<Column>& columns) {
        Connect(charset);
        Run(kCreate);
        Run(kInsert);
        Run("SELECT * FROM tk_item_values");
        // The whole result is held on the client, so the rows stay readable until it is freed
        // after the loop.
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(mHandle);
        ASSERT_NE(result, nullptr);
        ASSERT_EQ(gMySqlEntryPoints.mysql_num_fields(result), columns.size());
        const MYSQL_FIELD* fields = gMySqlEntryPoints.mysql_fetch_fields(result);
        MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result);
        ASSERT_NE(row, nullptr);
        // The lengths belong to the row fetched last. They are needed because a cell may hold NUL
        // bytes, where strlen would stop after the "a" of the BLOB.
        const unsigned long* lengths = gMySqlEntryPoints.mysql_fetch_lengths(result);

        // Collected first and compared after the result is freed, when the handle is used for the
        // queries of Scalar.
        std::vector<std::string> literals(columns.size());
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            const MYSQL_FIELD& f = fields[i];
            SCOPED_TRACE(c.name);
            // Stops at the first column out of place, because the rest would be checked against
            // the wrong expectations.
            ASSERT_EQ(std::string(f.name), c.name);
            const bool isUnsigned = (f.flags & UNSIGNED_FLAG) != 0;
            int32_t itemType = 0, size = 0;
            const int32_t integerDigits = DecimalIntegerDigits(f.length, int32_t(f.decimals), isUnsigned);
            // The item type and size come from the server's own field data, so the checks below
            // cover the mapping as well as the value.
            MapFieldType(&itemType, &size, f.type, f.length, integerDigits, int32_t(f.decimals), f.charsetnr,
                         isUnsigned);

            CItemDescription* description = new CItemDescription;
            description->AddRefInternal();
            std::u16string name(c.name, c.name + std::strlen(c.name));
            ASSERT_EQ(description->InitFromDefinition(name.c_str(), u"tk_item_values", name.c_str(), 1, size,
                                                      itemType, int32_t(i), 0, 0, integerDigits,
                                                      int32_t(f.decimals)),
                      1);
            CItemValue* value = new CItemValue(mContext, nullptr);
            value->AddInternalReference();
            // Eight bytes more than the item needs: the first size bytes are zeroed below, and the
            // rest keep 0xA5 as a guard. For an item of 4 bytes, bytes 4 to 11 must be unchanged
            // after the store.
            std::vector<uint8_t> slot(size_t(size) + 8, 0xA5);
            if (IsMemoItemType(itemType)) {
                // Memo items get storage of their own, so the slot is left untouched for them.
                value->InitAsValue(ItemTypeToHostType(itemType), size);
            } else {
                std::memset(slot.data(), 0, size_t(size));
                value->InitOnCallerBuffer(slot.data(), size);
            }
            value->SetDescriptions(description, description);

            // Clears reports of earlier columns, so that error 53 can come from this cell alone.
            mContext->Clear();
            int32_t stored = StoreCell(*value, f, row[i], lengths[i], codePage);
            if (c.fails) {
                EXPECT_EQ(stored, 0) << "item type " << itemType;
                EXPECT_EQ(mContext->HasReport() ? mContext->GetErrorId() : 0u, 53u);
            } else {
                EXPECT_EQ(stored, 1) << "item type " << itemType << ": "
                                     << Show(mContext->HasReport() ? mContext->GetErrorText() : u"");
                for (size_t k = size_t(size); k < slot.size(); ++k) EXPECT_EQ(slot[k], 0xA5) << "past the slot";
                CHostValue out;
                ASSERT_EQ(value->GetValue(out), 1);
                EXPECT_EQ(out.GetTypeCode(), ItemTypeToHostType(itemType));
                if (!c.text.empty()) {
                    // Compared twice: the first line gives a readable message, but Show turns
                    // every non-ASCII unit into '?', so the second compares the exact units.
                    EXPECT_EQ(Show(TextOf(out)), Show(c.text)) << "item type " << itemType;
                    EXPECT_EQ(TextOf(out), c.text);
                }
                if (!c.bytes.empty()) {
                    EXPECT_EQ(BytesOf(out), c.bytes);
                }
                literals[i] = Literal(out, codePage);
            }
            // The value goes first, while the slot it was set up on and its description still
            // exist.
            value->ReleaseInternalReference();
            description->ReleaseInternal();
        }
        gMySqlEntryPoints.mysql_free_result(result);

        // Back to the server: every literal equals its column.
        for (size_t i = 0; i < columns.size(); ++i) {
            const Column& c = columns[i];
            if (c.fails) continue;
            SCOPED_TRACE(c.name);
            std::string column = c.sqlColumn ? c.sqlColumn : c.name;
            // Exact columns use <=>, so the NULL column also gives 1 where = would give NULL. A
            // real is compared by relative difference: for -3.40282e38 the literal may be off by
            // about 3.4e32.
            std::string test = c.approximate
                                   ? "SELECT ABS(" + column + " - " + literals[i] + ") <= ABS(" + column +
                                         ") * 1e-6 FROM tk_item_values"
                                   : "SELECT " + column + " <=> " + literals[i] + " FROM tk_item_values";
            EXPECT_EQ(Scalar(test), "1") << test;
        }
    }

    MYSQL* mHandle = nullptr;
    int64_t mStrings = 0;
};

// The columns that read the same on both connections.
std::vector<Column> CommonColumns() {
    // Follows kCreate from ti to b64; the tests add the remaining columns in the table's order.
    // The expected date-times end in three digits of milliseconds, so 23:59:59 reads as 235959000.
    return {
        {"ti", u"-128", "", nullptr},
        {"tu", u"255", "", nullptr},
        {"si", u"-32768", "", nullptr},
        {"su", u"65535", "", nullptr},
        {"i", u"-2147483648", "", nullptr},
        {"iu", u"4294967295", "", nullptr},
        {"bi", u"-9223372036854775808", "", nullptr},
        {"bu", u"18446744073709551615", "", nullptr},
        {"d10", u"-99999999.99", "", nullptr},
        {"d20", u"99999999999999999999", "", nullptr},
        {"d38", u"-9999999999999999999999999999.9999999999", "", nullptr},
        // 65 digits are more than a double holds.
        {"d65", u"", "", nullptr, true},
        {"f", u"-3.40282e+38", "", nullptr, false, true},
        {"dbl", u"1.7976931348623157e+308", "", nullptr},
        {"dz", u"", "00000000", nullptr},
        {"dm", u"", "99991231", nullptr},
        {"dt0", u"99991231235959000", "", nullptr},
        {"dt3", u"20240229134507123", "", nullptr},
        // Fraction digits past the milliseconds are no date-time value.
        {"dt6", u"", "", nullptr, true},
        {"ts", u"20380119031407000", "", nullptr},
        // A negative TIME has no date-time.
        {"tneg", u"", "", nullptr, true},
        {"tday", u"", "", nullptr},
        {"y", u"2024", "", nullptr},
        // BIT values are the numbers their bits make.
        {"b1", u"1", "", nullptr},
        {"b64", u"18446744073709551615", "", nullptr},
    };
}

TEST_F(ItemValuesOnServer, Utf8mb4Connection) {
    std::vector<Column> columns = CommonColumns();
    // The column is stored as latin1, but the server converts it to the connection's character
    // set, so it arrives as UTF-8 and is expected as the same character.
    columns.push_back({"l", u"\u00E9", "", nullptr});
    columns.push_back({"e", u"\U0001F600", "", nullptr});
    columns.push_back({"c", u"abcde", "", nullptr});
    // The length is given because the constructor would otherwise stop at the first NUL; the same
    // holds in the latin1 test.
    columns.push_back({"bl", u"", std::string("a\0b\0c\0", 6), nullptr});
    columns.push_back({"tx", u"na\u00EFve", "", nullptr});
    // The column is NULL, so there is no text or byte check, and the literal NULL carries the
    // test.
    columns.push_back({"n", u"", "", nullptr});
    CheckTable("utf8mb4", 65001, columns);
}

TEST_F(ItemValuesOnServer, Latin1Connection) {
    std::vector<Column> columns = CommonColumns();
    // Non-ASCII texts arrive as single bytes on this connection and are checked as bytes, not as
    // UTF-16.
    columns.push_back({"l", u"", "\xE9", nullptr});
    // The server sends what latin1 lacks as '?'.
    columns.push_back({"e", u"", "?", "'?'"});
    columns.push_back({"c", u"abcde", "", nullptr});
    columns.push_back({"bl", u"", std::string("a\0b\0c\0", 6), nullptr});
    columns.push_back({"tx", u"", "na\xEFve", nullptr});
    columns.push_back({"n", u"", "", nullptr});
    // MySQL's latin1 is code page 1252, hence the number passed here.
    CheckTable("latin1", 1252, columns);
}

}  // namespace
