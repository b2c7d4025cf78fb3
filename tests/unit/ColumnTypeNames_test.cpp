// Column type names without a server: the parser of the server's type texts
// (keyword order, sizes, unsigned, decimal digits, Unicode collations), the
// size reader's accepted shapes, the type map's entries for servers of every
// version that changes one, the decimal column text, the map's value
// references, and when a connection keeps its map.
#include <gtest/gtest.h>

#include <string>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/ColumnTypeNames.h"
#include "server/SqlConnection.h"
#include "server/mysql/MySqlColumnTypeNames.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CConnectionDescription;
using tk::test::BoundHostTest;

// A generic connection whose server version the test sets.
class CTestConnection final : public CSqlConnection {
public:
    using CSqlConnection::CSqlConnection;
    // Nothing here reaches a server: opening and executing answer 0 and closing answers 1, so the
    // tests see only what the base class works out by itself.
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
    // The text has to be stored first, because ParseServerVersion is handed no text and works from
    // what the connection holds. A later call replaces the version, which lets one connection
    // stand for several servers in turn.
    void SetVersion(const char16_t* text) {
        SetServerVersionText(text);
        ParseServerVersion(nullptr);
    }
};

// Member order matters. The connection is built from description.Get(), so the description is
// declared first; destruction runs the other way round, so the description also outlives the
// connection.
struct TestConnection {
    CHostRef<CConnectionDescription> description = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
    CTestConnection connection{u"types", description.Get()};
};

// An item description held by the test.
class Item {
public:
    // The size is the item's storage in bytes and not the column's length: a VARCHAR(40) item is
    // made with 41, a UTF-16 text of 50 characters with 102. The digit counts matter only to
    // decimal items and default to 0.
    Item(int32_t type, int32_t size, int32_t integerDigits = 0, int32_t decimalDigits = 0)
        : m_item(CSharedRef<CItemDescription>::Retain(new CItemDescription)) {
        // EXPECT is used because the ASSERT macros return from the function and cannot stand in a
        // constructor. A definition that is refused is therefore reported and the test runs on.
        EXPECT_EQ(m_item->InitFromDefinition(u"c", u"t", u"c", 1, size, type, 0, -1, 0, integerDigits, decimalDigits),
                  1);
    }
    // Lends the pointer without handing over a reference, so it is good only as long as this Item
    // lives.
    CItemDescription* get() const { return m_item.Get(); }

private:
    CSharedRef<CItemDescription> m_item;
};

// Copies into a standard string so that EXPECT_EQ compares the characters; two bare char16_t
// pointers would be compared as addresses.
std::u16string Text(const CTString& text) { return std::u16string(text.GetText()); }

// Serves trace and failure messages only. It reads up to the terminator with no null check, so a
// caller whose text may be null puts a placeholder in its place, and it keeps just the low byte of
// each character.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; *text; ++text) out.push_back(char(*text));
    return out;
}

class ColumnTypeNamesTest : public BoundHostTest {};

// One row of parser input and expected output: the type text and collation go in, the other four
// values must come out. Either text may be null.
struct stParseCase {
    const char16_t* type;
    const char16_t* collation;
    int32_t itemType;
    // Bytes of storage, terminator included for texts. varchar(40) gives 40 + 1 = 41 in a
    // single-byte collation and (40 + 1) * 2 = 82 in a Unicode one; varbinary(10) gives 10 + 2 =
    // 12.
    int32_t size;
    // Digits before the decimal point, which is the declared precision less the scale:
    // decimal(30,10) gives 30 - 10 = 20. It stays 0 for types that are not decimal, whatever
    // number they carry in parentheses, and for a bare decimal.
    int32_t integerDigits;
    int32_t decimals;
};

// Runs the whole table through a single connection, so a result may not depend on the text parsed
// before it. A new type text or collation needs just a new row.
TEST_F(ColumnTypeNamesTest, ServerTypeTextsParse) {
    // Decimals pick their item type from both digit counts. Without a scale, 4 digits fit a 16-bit
    // integer and 10 digits a 64-bit one, while 19 already need a numeric. With a scale, (10,2)
    // becomes currency, (30,10) numeric and (65,30) a real, which still reports its 35 and 30
    // digits.
    const stParseCase cases[] = {
        // Texts and their collations.
        {u"varchar(40)", u"latin1_swedish_ci", ITEM_TEXT, 41, 0, 0},
        {u"varchar(40)", u"utf8_general_ci", ITEM_UNICODE_TEXT, 82, 0, 0},
        {u"varchar(40)", u"utf8mb4_unicode_ci", ITEM_UNICODE_TEXT, 82, 0, 0},
        {u"varchar(40)", u"UCS2_BIN", ITEM_UNICODE_TEXT, 82, 0, 0},
        // Every Unicode character set holds UTF-16 items.
        {u"varchar(40)", u"utf16_bin", ITEM_UNICODE_TEXT, 82, 0, 0},
        {u"varchar(40)", u"utf16le_general_ci", ITEM_UNICODE_TEXT, 82, 0, 0},
        {u"varchar(40)", u"utf32_unicode_ci", ITEM_UNICODE_TEXT, 82, 0, 0},
        {u"text", u"utf32_bin", ITEM_UNICODE_MEMO, 8, 0, 0},
        {u"varchar(40)", u"utf", ITEM_TEXT, 41, 0, 0},
        {u"varchar(40)", u"", ITEM_TEXT, 41, 0, 0},
        {u"VARCHAR ( 12 )", nullptr, ITEM_TEXT, 13, 0, 0},
        {u"character varying(5)", nullptr, ITEM_TEXT, 2, 0, 0},
        {u"varying character(5)", nullptr, ITEM_TEXT, 6, 0, 0},
        {u"nvarchar(10)", nullptr, ITEM_UNICODE_TEXT, 22, 0, 0},
        {u"national character(3)", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"nchar(3)", nullptr, ITEM_UNICODE_TEXT, 8, 0, 0},
        {u"char(1)", u"latin1_bin", ITEM_TEXT, 2, 0, 0},
        {u"char(10)", u"utf8mb4_bin", ITEM_UNICODE_TEXT, 22, 0, 0},
        {u"char", nullptr, ITEM_CHARACTER, 1, 0, 0},
        {u"character(10)", nullptr, ITEM_TEXT, 11, 0, 0},
        {u"text", u"latin1_swedish_ci", ITEM_TEXT_MEMO, 8, 0, 0},
        {u"longtext", u"utf8mb4_bin", ITEM_UNICODE_MEMO, 8, 0, 0},
        {u"mediumtext", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"tinytext", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"ntext", nullptr, ITEM_UNICODE_MEMO, 8, 0, 0},
        {u"enum('a','b')", u"utf8mb4_bin", ITEM_UNICODE_MEMO, 8, 0, 0},
        {u"set('x')", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        // Binary.
        {u"varbinary(10)", nullptr, ITEM_BINARY, 12, 0, 0},
        {u"binary(16)", nullptr, ITEM_BINARY, 18, 0, 0},
        {u"binary", nullptr, ITEM_BINARY, 3, 0, 0},
        {u"blob", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        {u"longblob", u"binary", ITEM_BINARY_MEMO, 8, 0, 0},
        {u"tinyblob", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        {u"mediumblob", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        // Integers, signed and unsigned.
        {u"tinyint(1)", nullptr, ITEM_INT8, 1, 0, 0},
        {u"tinyint(3) unsigned", nullptr, ITEM_UINT8, 1, 0, 0},
        {u"smallint(6)", nullptr, ITEM_INT16, 2, 0, 0},
        {u"smallint(5) unsigned zerofill", nullptr, ITEM_UINT16, 2, 0, 0},
        {u"mediumint(9)", nullptr, ITEM_INT32, 4, 0, 0},
        {u"int(11)", nullptr, ITEM_INT32, 4, 0, 0},
        {u"int(10) unsigned", nullptr, ITEM_UINT32, 4, 0, 0},
        {u"int(10)\tunsigned", nullptr, ITEM_UINT32, 4, 0, 0},
        {u"unsigned int", nullptr, ITEM_UINT32, 4, 0, 0},
        {u"int(10) unsignedx", nullptr, ITEM_INT32, 4, 0, 0},
        {u"integer", nullptr, ITEM_INT32, 4, 0, 0},
        {u"int8", nullptr, ITEM_INT32, 4, 0, 0},  // "INT" is compared first
        {u"bigint(20)", nullptr, ITEM_INT64, 8, 0, 0},
        {u"bigint(20) unsigned", nullptr, ITEM_UINT64, 8, 0, 0},
        {u"bool", nullptr, ITEM_INT8, 1, 0, 0},
        // BIT holds the number of its bits: 8-bit up to 7 bits, then unsigned by width.
        {u"bit(1)", nullptr, ITEM_INT8, 1, 0, 0},
        {u"bit", nullptr, ITEM_INT8, 1, 0, 0},
        {u"bit(7)", nullptr, ITEM_INT8, 1, 0, 0},
        {u"bit(8)", nullptr, ITEM_UINT8, 1, 0, 0},
        {u"bit(9)", nullptr, ITEM_UINT16, 2, 0, 0},
        {u"bit(17)", nullptr, ITEM_UINT32, 4, 0, 0},
        {u"bit(33)", nullptr, ITEM_UINT64, 8, 0, 0},
        {u"bit(64)", nullptr, ITEM_UINT64, 8, 0, 0},
        // Reals and decimals.
        {u"float", nullptr, ITEM_REAL32, 4, 0, 0},
        {u"real", nullptr, ITEM_REAL32, 4, 0, 0},
        {u"double", nullptr, ITEM_REAL64, 8, 0, 0},
        {u"double precision", nullptr, ITEM_REAL64, 8, 0, 0},
        {u"decimal(10,2)", nullptr, ITEM_CURRENCY, 10, 8, 2},
        {u"decimal(10,2) unsigned", nullptr, ITEM_CURRENCY, 10, 8, 2},
        {u"decimal(10,0)", nullptr, ITEM_INT64, 8, 10, 0},
        {u"decimal(19,0)", nullptr, ITEM_NUMERIC, gNumericDigitsBytes[19], 19, 0},
        {u"decimal(4,0)", nullptr, ITEM_INT16, 2, 4, 0},
        {u"decimal(20,0)", nullptr, ITEM_NUMERIC, gNumericDigitsBytes[20], 20, 0},
        {u"decimal(30,10)", nullptr, ITEM_NUMERIC, gNumericDigitsBytes[30], 20, 10},
        {u"decimal(65,30)", nullptr, ITEM_REAL64, 8, 35, 30},
        {u"numeric(5,2)", nullptr, ITEM_CURRENCY, 10, 3, 2},
        {u"dec(5,2)", nullptr, ITEM_CURRENCY, 10, 3, 2},
        {u"decimal", nullptr, ITEM_REAL64, 8, 0, 0},
        // Dates and times.
        {u"year(4)", nullptr, ITEM_UINT16, 2, 0, 0},
        {u"year", nullptr, ITEM_UINT16, 2, 0, 0},
        {u"date", nullptr, ITEM_DATE, 9, 0, 0},
        // HHMMSS, the fraction digits up to milliseconds, the terminator.
        {u"time", nullptr, ITEM_TIME, 7, 0, 0},
        {u"time(1)", nullptr, ITEM_TIME, 8, 0, 0},
        {u"time(3)", nullptr, ITEM_TIME, 10, 0, 0},
        {u"time(6)", nullptr, ITEM_TIME, 10, 0, 0},
        {u"timestamp", nullptr, ITEM_DATETIME, 8, 0, 0},
        {u"datetime(6)", nullptr, ITEM_DATETIME, 8, 0, 0},
        // Anything else.
        {u"geometry", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        {u"point", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        {u"multipolygon", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        {u"geometrycollection", nullptr, ITEM_BINARY_MEMO, 8, 0, 0},
        {u"inet6", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"json", u"utf8mb4_bin", ITEM_UNICODE_MEMO, 8, 0, 0},
        {u"", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {nullptr, nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
    };
    TestConnection c;
    for (const stParseCase& k : cases) {
        // Narrow would read through a null pointer, so null texts are named here before it sees
        // them.
        SCOPED_TRACE(Narrow(k.type ? k.type : u"<null>") + " / " + Narrow(k.collation ? k.collation : u"<null>"));
        // No row expects -5 as a digit count, so a 0 found after the call was written by the
        // parser and not left over from the start.
        int32_t type = -5, size = -5, integers = -5, decimals = -5;
        // The answer is 1 for each row, the empty, null and unknown texts included: a text the
        // parser cannot place gets a memo type instead of an error.
        EXPECT_EQ(c.connection.ParseServerTypeName(nullptr, &type, &size, &integers, &decimals, k.type, k.collation),
                  1);
        EXPECT_EQ(type, k.itemType);
        EXPECT_EQ(size, k.size);
        EXPECT_EQ(integers, k.integerDigits);
        EXPECT_EQ(decimals, k.decimals);
    }
}

// Texts that end right after a leading "UNSIGNED", or hold nothing at all,
// are the fallback type; the unsigned scans stop at the terminator (the
// sanitizer build sees a read past the parser's copy of the text).
TEST_F(ColumnTypeNamesTest, TypeTextsEndingEarly) {
    // The row with two blanks before "int" is the counterpart to the others: a run of blanks after
    // the leading word is skipped and the type behind it still counts as unsigned.
    const stParseCase cases[] = {
        {u"unsigned", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"unsigned ", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"UNSIGNED \t\r\n ", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"unsigned  int", nullptr, ITEM_UINT32, 4, 0, 0},
        {u" ", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
        {u"", nullptr, ITEM_TEXT_MEMO, 8, 0, 0},
    };
    TestConnection c;
    for (const stParseCase& k : cases) {
        SCOPED_TRACE(Narrow(k.type));
        int32_t type = -5, size = -5;
        // The digit outputs are optional. Both are passed as null here, and the parser must still
        // answer 1 and fill the type and size.
        EXPECT_EQ(c.connection.ParseServerTypeName(nullptr, &type, &size, nullptr, nullptr, k.type, nullptr), 1);
        EXPECT_EQ(type, k.itemType);
        EXPECT_EQ(size, k.size);
    }
}

// The accepted shape is the keyword's length in characters, optional blanks, an opening
// parenthesis, digits and a closing parenthesis, with blanks allowed around the digits. Text after
// the closing parenthesis is ignored. Any other shape tested here gives 1.
TEST_F(ColumnTypeNamesTest, TypeSizeShapes) {
    const struct {
        const char16_t* text;
        const char16_t* keyword;
        // A result of 1 does not tell a missing or malformed length from a real one, so a caller
        // cannot use it to detect an error. An explicit 0 is kept as 0.
        int32_t size;
    } cases[] = {
        {u"varchar(40)", u"VARCHAR", 40},
        {u"varchar ( 40 )", u"VARCHAR", 40},
        {u"varchar(0)", u"VARCHAR", 0},
        {u"varchar(4x)", u"VARCHAR", 1},
        {u"varchar(40", u"VARCHAR", 1},
        {u"varchar()", u"VARCHAR", 1},
        {u"varchar(-4)", u"VARCHAR", 1},
        {u"varchar", u"VARCHAR", 1},
        {u"varchar(", u"VARCHAR", 1},
        {u"varchar40)", u"VARCHAR", 1},
        {u"varchar(7) binary", u"VARCHAR", 7},
        // The keyword counts only by its length.
        {u"abcdefg(12)", u"VARCHAR", 12},
        // A number beyond any column size.
        {u"varchar(99999999999)", u"VARCHAR", 1},
        {u"varchar(1073741822)", u"VARCHAR", 1073741822},
        {u"varchar(1073741823)", u"VARCHAR", 1},
        {nullptr, u"VARCHAR", 1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(Narrow(k.text ? k.text : u"<null>"));
        // "abcdefg(12)" shows how the reader finds its place: VARCHAR has 7 characters, the
        // parenthesis stands at index 7, and 12 is read. In "varchar40)" index 7 holds a digit, so
        // the result is 1.
        EXPECT_EQ(ParseTypeSize(k.text, k.keyword), k.size);
    }
    // The largest size a text can give still fits its UTF-16 slot.
    TestConnection c;
    int32_t type = 0, size = 0;
    // The utf8 collation selects the UTF-16 item, whose size is twice the character count. That
    // makes it the case closest to the limit of a 32-bit size.
    c.connection.ParseServerTypeName(nullptr, &type, &size, nullptr, nullptr, u"varchar(1073741822)", u"utf8_bin");
    EXPECT_EQ(type, ITEM_UNICODE_TEXT);
    // (1073741822 + 1) * 2 = 2147483646, which still fits a signed 32-bit integer. One character
    // more would give 2147483648 and overflow, which is why the reader turns 1073741823 down and
    // answers 1.
    EXPECT_EQ(size, 2147483646);
}

// The type text of every item type from a map built for a server version
// (null version: the generic map alone).
struct stVersion {
    // The last number counts too: 4.1.1 and 4.1.2 name binary columns differently, and 5.5.2 and
    // 5.5.3 choose different Unicode character sets.
    int32_t major, minor, patch;
};

std::u16string TypeText(const stVersion* version, int32_t itemType, int32_t size) {
    CColumnTypeMap* map = new CColumnTypeMap;
    // Takes the reference that the Release further down gives back; that release is what frees the
    // map and its entries.
    map->AddRef();
    // The generic names go in before the server's, because a later registration replaces an
    // earlier one. An 8-bit integer is SMALLINT after this step and TINYINT after the MySQL step;
    // in the other order the generic name would win.
    EXPECT_EQ(map->FillDefaults(), 1);
    if (version) {
        EXPECT_EQ(RegisterMySqlColumnTypeNames(*map, version->major, version->minor, version->patch), 1);
    }
    Item item(itemType, size);
    // A formatter that reported success without writing would leave this word in the result, and
    // no row expects it.
    CTString out(u"unchanged");
    if (!FormatColumnType(*map, item.get(), out)) out = u"<none>";
    // The map goes before the text is read, so the formatted text has to stand without it.
    map->Release();
    return Text(out);
}

TEST_F(ColumnTypeNamesTest, MapEntriesByServerVersion) {
    // The versions sit on both sides of each change: 5.5.3 and 5.5.2 for utf8mb4 against ucs2,
    // 4.1.2 and 4.1.1 for VARBINARY, 4.1.1 and 4.0.27 for the character set clause, 4.0.27 and
    // 3.23.58 for LONGTEXT against LONGBLOB.
    const stVersion v80{8, 0, 36}, v55{5, 5, 3}, v552{5, 5, 2}, v412{4, 1, 2}, v411{4, 1, 1}, v40{4, 0, 27},
        v323{3, 23, 58};
    const struct {
        int32_t itemType;
        // The length in the expected text is worked out from this size: text 41 - 1 = 40, UTF-16
        // text 102 / 2 - 1 = 50, binary 12 - 2 = 10. Fixed text is the exception, its 11 is
        // written as 11.
        int32_t size;
        // Null means the generic entries alone. Otherwise it points at one of the versions above,
        // which live as long as the table does.
        const stVersion* version;
        const char16_t* expected;
    } cases[] = {
        // The generic entries.
        {ITEM_AUTO_ID64, 8, nullptr, u"NUMERIC(19,0)"},
        {ITEM_TEXT, 41, nullptr, u"VARCHAR(40)"},
        {ITEM_INT8, 1, nullptr, u"SMALLINT"},
        {ITEM_TEXT_MEMO, 8, nullptr, u"TEXT"},
        {ITEM_BINARY_ALT, 8, nullptr, u"<none>"},
        {ITEM_BINARY_MEMO, 8, nullptr, u"<none>"},
        {ITEM_DATETIME, 8, nullptr, u"TIMESTAMP"},
        {ITEM_UNICODE_TEXT, 102, nullptr, u"NVARCHAR(50)"},
        {ITEM_UNICODE_MEMO, 8, nullptr, u"NTEXT"},
        {ITEM_CURRENCY, 10, nullptr, u"NUMERIC(24,6)"},
        {ITEM_FIXED_TEXT, 11, nullptr, u"CHARACTER(11)"},
        // MySQL names that do not depend on the version.
        {ITEM_AUTO_ID64, 8, &v80, u"BIGINT"},
        {ITEM_TEXT, 41, &v80, u"VARCHAR(40)"},
        {ITEM_INT16, 2, &v80, u"SMALLINT"},
        {ITEM_INT8, 1, &v80, u"TINYINT"},
        {ITEM_INT32, 4, &v80, u"INTEGER"},
        {ITEM_REAL32, 4, &v80, u"FLOAT"},
        {ITEM_REAL64, 8, &v80, u"DOUBLE"},
        {ITEM_UINT16, 2, &v80, u"SMALLINT UNSIGNED"},
        {ITEM_DATE_TEXT, 9, &v80, u"DATE"},
        {ITEM_TIME, 6, &v80, u"TIME"},
        {ITEM_UINT8, 1, &v80, u"TINYINT UNSIGNED"},
        {ITEM_REAL64_ALT, 8, &v80, u"DOUBLE"},
        {ITEM_DATE, 9, &v80, u"DATE"},
        {ITEM_BINARY_ALT, 8, &v80, u"LONGBLOB"},
        {ITEM_CURRENCY, 10, &v80, u"NUMERIC(24,6)"},
        {ITEM_BINARY_MEMO, 8, &v80, u"LONGBLOB"},
        {ITEM_INT64, 8, &v80, u"BIGINT"},
        {ITEM_UINT64, 8, &v80, u"BIGINT UNSIGNED"},
        {ITEM_FIXED_TEXT, 11, &v80, u"CHARACTER(11)"},
        {ITEM_UINT32, 4, &v80, u"INTEGER UNSIGNED"},
        {ITEM_DATETIME, 8, &v80, u"DATETIME"},
        {ITEM_DURATION, 8, &v80, u"BIGINT"},
        {ITEM_CHARACTER, 1, &v80, u"CHARACTER"},
        {ITEM_BOOLEAN, 1, &v80, u"TINYINT"},
        {ITEM_AUTO_ID32, 4, &v80, u"INTEGER"},
        // By version: text memo, binary with length, UTF-16 text and memo.
        {ITEM_TEXT_MEMO, 8, &v80, u"LONGTEXT"},
        {ITEM_TEXT_MEMO, 8, &v40, u"LONGTEXT"},
        {ITEM_TEXT_MEMO, 8, &v323, u"LONGBLOB"},
        {ITEM_BINARY, 12, &v80, u"VARBINARY(10)"},
        {ITEM_BINARY, 12, &v412, u"VARBINARY(10)"},
        {ITEM_BINARY, 12, &v411, u"VARCHAR(10) BINARY"},
        {ITEM_UNICODE_TEXT, 102, &v80, u"VARCHAR(50) CHARACTER SET utf8mb4"},
        {ITEM_UNICODE_TEXT, 102, &v55, u"VARCHAR(50) CHARACTER SET utf8mb4"},
        {ITEM_UNICODE_TEXT, 102, &v552, u"VARCHAR(50) CHARACTER SET ucs2"},
        {ITEM_UNICODE_TEXT, 102, &v411, u"VARCHAR(50) CHARACTER SET ucs2"},
        {ITEM_UNICODE_TEXT, 102, &v40, u"VARCHAR(50)"},
        {ITEM_UNICODE_MEMO, 8, &v80, u"LONGTEXT CHARACTER SET utf8mb4"},
        {ITEM_UNICODE_MEMO, 8, &v552, u"LONGTEXT CHARACTER SET ucs2"},
        {ITEM_UNICODE_MEMO, 8, &v40, u"LONGTEXT"},
        {ITEM_UNICODE_MEMO, 8, &v323, u"LONGBLOB"},
        // The parameter is the item's length: characters, bytes for binary.
        {ITEM_TEXT, 1, &v80, u"VARCHAR(0)"},
        {ITEM_BINARY, 2, &v80, u"VARBINARY(0)"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("item type " + std::to_string(k.itemType) + " size " + std::to_string(k.size) + " version " +
                     (k.version ? std::to_string(k.version->major) + "." + std::to_string(k.version->minor) + "." +
                                      std::to_string(k.version->patch)
                                : std::string("generic")));
        EXPECT_EQ(TypeText(k.version, k.itemType, k.size), k.expected);
    }
}

// The first number written is the sum of both digit counts, held to 64, and the second is the
// decimal count, held to 30. Counts of 10 and 2 give (12,2); 40 and 35 go past both limits and
// give (64,30). Negative counts come out as 0.
TEST_F(ColumnTypeNamesTest, DecimalColumnTextLimitsItsDigits) {
    const struct {
        int32_t integers, decimals;
        const char16_t* expected;
    } cases[] = {
        {10, 2, u"NUMERIC(12,2)"},   {40, 35, u"NUMERIC(64,30)"}, {0, 0, u"NUMERIC(0,0)"},
        {64, 0, u"NUMERIC(64,0)"},   {0, 30, u"NUMERIC(30,30)"},  {-3, -2, u"NUMERIC(0,0)"},
        {2147483647, 2147483647, u"NUMERIC(64,30)"},
    };
    TestConnection c;
    for (const auto& k : cases) {
        SCOPED_TRACE(std::to_string(k.integers) + "," + std::to_string(k.decimals));
        // Set after the definition, which would turn digits beyond a numeric
        // into a real; a host's item may carry any digits.
        Item item(ITEM_NUMERIC, 16, 10, 2);
        // The setters take the count as it is, negative or huge, so the limits checked below have
        // to come from ColumnSqlType.
        item.get()->SetIntegerDigits(k.integers);
        item.get()->SetDecimalDigits(k.decimals);
        CTString out;
        EXPECT_EQ(c.connection.ColumnSqlType(nullptr, item.get(), out), 1);
        EXPECT_EQ(Text(out), k.expected);
    }
    // Decimal columns are written without the map.
    EXPECT_EQ(c.connection.GetColumnTypeMap(), nullptr);
}

// Follows one connection from an unknown version to a known one. The same request is made in both
// states, and what differs is whether a map stays behind.
TEST_F(ColumnTypeNamesTest, ConnectionKeepsItsMapOnceTheVersionIsKnown) {
    TestConnection c;
    CErrorContext context;
    Item text(ITEM_TEXT, 21);
    Item binary(ITEM_BINARY_MEMO, 8);
    CTString out;
    // Before the first open the map serves the call and is not kept.
    EXPECT_EQ(c.connection.ColumnSqlType(&context, text.get(), out), 1);
    EXPECT_EQ(Text(out), u"VARCHAR(20)");
    // A map kept at this point would have been built without a version, and its names would go on
    // being used after the real one is known.
    EXPECT_EQ(c.connection.GetColumnTypeMap(), nullptr);

    // Once a version is set, the next request builds a map that the connection holds on to.
    c.connection.SetVersion(u"5.7.30");
    EXPECT_EQ(c.connection.ColumnSqlType(&context, text.get(), out), 1);
    // Borrowed from the connection and used only for comparison, to show that later requests go to
    // the same map.
    const CColumnTypeMap* kept = c.connection.GetColumnTypeMap();
    ASSERT_NE(kept, nullptr);
    // The generic connection has no name for binary memos: 0, nothing reported.
    out = u"unchanged";
    EXPECT_EQ(c.connection.ColumnSqlType(&context, binary.get(), out), 0);
    // The output is left as it was when there is no name, so a caller must go by the return value
    // and not by the text.
    EXPECT_EQ(Text(out), u"unchanged");
    EXPECT_FALSE(context.HasReport());
    // A request that finds no name neither drops the kept map nor builds another.
    EXPECT_EQ(c.connection.GetColumnTypeMap(), kept);
    // A null item is answered with 0 like a type without a name.
    EXPECT_EQ(c.connection.ColumnSqlType(&context, nullptr, out), 0);
}

// Follows the values' counts through replacement and through the end of the map. The test takes a
// reference of its own before each step that makes the map let go; otherwise the value would be
// gone before its count could be read.
TEST_F(ColumnTypeNamesTest, MapHoldsOneReferencePerValue) {
    CColumnTypeMap* map = new CColumnTypeMap;
    map->AddRef();
    // The last argument says whether the text takes a length, matching the %d in it. The plain
    // TEXT registered later passes 0.
    ASSERT_EQ(RegisterSqlTypeName(*map, ITEM_TEXT, u"VARCHAR(%d)", 1), 1);
    CSqlTypeName* first = map->Lookup(ITEM_TEXT);
    ASSERT_NE(first, nullptr);
    // The single reference is the map's. Lookup adds none, so its result is borrowed and lasts
    // only as long as the entry.
    EXPECT_EQ(first->GetInternalCount(), 1);
    first->AddInternalReference();  // the test's own, to watch the map let go

    // Registering again replaces the entry and releases the old value.
    ASSERT_EQ(RegisterSqlTypeName(*map, ITEM_TEXT, u"TEXT", 0), 1);
    // The count was 2, one for the map and one for the test; the replacement took the map's away.
    EXPECT_EQ(first->GetInternalCount(), 1);
    // The new value took the place of the old one under the same item type, so the map still has
    // one entry.
    EXPECT_EQ(map->GetCount(), 1);
    CSqlTypeName* second = map->Lookup(ITEM_TEXT);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Text(second->GetText()), u"TEXT");
    EXPECT_EQ(second->TakesParameter(), 0);
    EXPECT_EQ(map->Lookup(ITEM_INT8), nullptr);
    // This was the last reference, so first may not be used from here on.
    ReleaseSharedObject(first);

    // The last reference of the map releases its values.
    second->AddInternalReference();
    // The answer 0 means the map itself is gone, and nothing below may touch it.
    EXPECT_EQ(map->Release(), 0);
    // Reading the count is possible only through the test's own reference: the map's went with the
    // map, which takes 2 down to 1.
    EXPECT_EQ(second->GetInternalCount(), 1);
    ReleaseSharedObject(second);
}

// The first answers are taken before a version is set. The long type names are then asked for
// again after each version change on the same connection, so they have to follow the current
// version.
TEST_F(ColumnTypeNamesTest, LongTypeRetryAnswers) {
    TestConnection c;
    EXPECT_EQ(c.connection.MaxVarcharLength(), 255);
    EXPECT_EQ(c.connection.MaxNVarcharLength(), 255);
    EXPECT_EQ(std::u16string(c.connection.VarcharTypeName()), u"VARCHAR");
    EXPECT_EQ(std::u16string(c.connection.NVarcharTypeName()), u"NVARCHAR");
    EXPECT_FALSE(c.connection.SupportsDerivedTables());
    const struct {
        // The last row has a two-digit major number and a name behind the patch number. It must be
        // read as 10, which is above 5.5.3 and selects utf8mb4; compared as text, "10" would sort
        // before "4".
        const char16_t* version;
        const char16_t* longText;
        const char16_t* longNText;
    } cases[] = {
        {u"3.23.58", u"LONGBLOB", u"LONGBLOB"},
        {u"4.1.22", u"LONGTEXT", u"LONGTEXT CHARACTER SET ucs2"},
        {u"10.11.6-MariaDB", u"LONGTEXT", u"LONGTEXT CHARACTER SET utf8mb4"},
    };
    for (const auto& k : cases) {
        c.connection.SetVersion(k.version);
        EXPECT_EQ(std::u16string(c.connection.LongTextTypeName()), k.longText) << Narrow(k.version);
        EXPECT_EQ(std::u16string(c.connection.LongNTextTypeName()), k.longNText) << Narrow(k.version);
    }
}

}  // namespace
