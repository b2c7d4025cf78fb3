// MySQL field types to item types and slot sizes, the Unicode character-set
// test, the integer digits of decimal columns, and the type names.
#include <gtest/gtest.h>

#include <string>

#include "records/ItemTypes.h"
#include "server/mysql/MySqlFieldTypes.h"

namespace {

// Feeds MySQL column descriptions to MapFieldType and checks the item type and slot size that come
// back. A decimal column goes through two steps: DecimalIntegerDigits turns its display length
// into a digit count, which MapFieldType then takes to pick an item wide enough.
// IsUnicodeCharsetNumber and NativeTypeName are checked on their own, the first with numbers on
// both sides of its answers. The tests are tables of cases walked by a loop, so a new case is a
// new row, and no state passes from one row to the next.
struct MapCase {
    uint32_t type;
    // Display length as the server reports it, except for BIT (type 16), where it is the number of
    // bits: 12 bits need the 16-bit item. For strings it decides the slot size, and 0 means no
    // usable length, which gives a memo.
    uint64_t length;
    // Filled only in the decimal rows (types 0 and 246); the other rows leave it 0.
    int32_t integerDigits;
    int32_t decimals;
    // Tells bytes, narrow text and Unicode text apart for the string and BLOB types: type 253
    // becomes ITEM_BINARY with 63, ITEM_TEXT with 8 and ITEM_UNICODE_TEXT with 33.
    uint32_t charset;
    bool isUnsigned;
    int32_t itemType;
    // Slot size in bytes. Narrow text adds one byte to the length (10 gives 11), binary adds two
    // (10 gives 12), and Unicode text takes two bytes per character and terminator: (30 + 1) * 2 =
    // 62.
    int32_t size;
};

// The last rows sit on the 32-bit edge of the slot size: (1073741822 + 1) * 2 = 2147483646 still
// fits, while one more character gives 2147483648, over the limit of 2147483647, so the column
// becomes a memo.
TEST(MySqlFieldTypes, MapsEveryTypeToItsItemAndSlot) {
    const MapCase cases[] = {
        // Integers by width; UNSIGNED takes the unsigned item of the width.
        {1, 4, 0, 0, 63, false, ITEM_INT8, 1},
        {1, 3, 0, 0, 63, true, ITEM_UINT8, 1},
        {2, 6, 0, 0, 63, false, ITEM_INT16, 2},
        {2, 5, 0, 0, 63, true, ITEM_UINT16, 2},
        {3, 11, 0, 0, 63, false, ITEM_INT32, 4},
        {3, 10, 0, 0, 63, true, ITEM_UINT32, 4},
        {8, 20, 0, 0, 63, false, ITEM_INT64, 8},
        {8, 20, 0, 0, 63, true, ITEM_UINT64, 8},
        {9, 9, 0, 0, 63, false, ITEM_INT32, 4},
        {9, 8, 0, 0, 63, true, ITEM_INT32, 4},
        {247, 3, 0, 0, 8, false, ITEM_INT32, 4},
        {248, 5, 0, 0, 8, false, ITEM_INT32, 4},
        {4, 12, 0, 31, 63, false, ITEM_REAL32, 4},
        {5, 22, 0, 31, 63, false, ITEM_REAL64, 8},
        {6, 0, 0, 0, 63, false, 0, 0},
        // Dates and times: TIME becomes a date-time too, YEAR a number.
        {7, 19, 0, 0, 63, false, ITEM_DATETIME, 8},
        {11, 10, 0, 0, 63, false, ITEM_DATETIME, 8},
        {12, 19, 0, 0, 63, false, ITEM_DATETIME, 8},
        {13, 4, 0, 0, 63, true, ITEM_UINT16, 2},
        {14, 10, 0, 0, 63, false, ITEM_DATETIME, 8},
        {10, 10, 0, 0, 63, false, ITEM_DATE, 9},
        // Decimals by their digits.
        {246, 12, 8, 2, 63, false, ITEM_CURRENCY, 10},
        {246, 4, 3, 0, 63, false, ITEM_INT16, 2},
        {0, 4, 2, 0, 63, false, ITEM_INT8, 1},
        {246, 23, 20, 0, 63, false, ITEM_NUMERIC, 9},
        // BIT: the number of its bits, as the table description maps it.
        {16, 1, 0, 0, 63, true, ITEM_INT8, 1},
        {16, 8, 0, 0, 63, true, ITEM_UINT8, 1},
        {16, 12, 0, 0, 63, true, ITEM_UINT16, 2},
        {16, 64, 0, 0, 63, true, ITEM_UINT64, 8},
        {16, 0, 0, 0, 63, true, ITEM_UINT64, 8},
        // BLOB types by character set.
        {252, 65535, 0, 0, 35, false, ITEM_UNICODE_MEMO, 8},
        {252, 65535, 0, 0, 0, false, ITEM_TEXT_MEMO, 8},
        {252, 65535, 0, 0, 63, false, ITEM_BINARY_MEMO, 8},
        {252, 65535, 0, 0, 8, false, ITEM_TEXT_MEMO, 8},
        {249, 255, 0, 0, 45, false, ITEM_UNICODE_MEMO, 8},
        {250, 16777215, 0, 0, 224, false, ITEM_UNICODE_MEMO, 8},
        {251, 4294967295u, 0, 0, 63, false, ITEM_BINARY_MEMO, 8},
        // Strings: UTF-16 or narrow text by character set, memo without length.
        {253, 30, 0, 0, 33, false, ITEM_UNICODE_TEXT, 62},
        {253, 10, 0, 0, 8, false, ITEM_TEXT, 11},
        // Strings of the binary character set are bytes.
        {254, 10, 0, 0, 63, false, ITEM_BINARY, 12},
        {253, 300, 0, 0, 63, false, ITEM_BINARY, 302},
        {253, 0, 0, 0, 63, false, ITEM_BINARY_MEMO, 8},
        {15, 40, 0, 0, 45, false, ITEM_UNICODE_TEXT, 82},
        {253, 0, 0, 0, 45, false, ITEM_UNICODE_MEMO, 8},
        {253, 0, 0, 0, 8, false, ITEM_TEXT_MEMO, 8},
        {255, 4294967295u, 0, 0, 63, false, ITEM_BINARY_MEMO, 8},  // GEOMETRY, whatever its length
        {255, 100, 0, 0, 63, false, ITEM_BINARY_MEMO, 8},
        {17, 5, 0, 0, 8, false, ITEM_TEXT, 6},
        // Slots that would not fit a 32-bit size become memos.
        {253, 4294967295u, 0, 0, 45, false, ITEM_UNICODE_MEMO, 8},
        {253, 1073741822u, 0, 0, 45, false, ITEM_UNICODE_TEXT, 2147483646},
        {253, 1073741823u, 0, 0, 45, false, ITEM_UNICODE_MEMO, 8},
        {253, 2147483646u, 0, 0, 8, false, ITEM_TEXT, 2147483647},
        {253, 2147483647u, 0, 0, 8, false, ITEM_TEXT_MEMO, 8},
    };
    for (const MapCase& c : cases) {
        // Both start at -1, a value no row expects, so an output left unwritten shows up even for
        // type 6, whose expected answer is 0 and 0.
        int32_t itemType = -1, size = -1;
        MapFieldType(&itemType, &size, c.type, c.length, c.integerDigits, c.decimals, c.charset, c.isUnsigned);
        // Many rows share a type number, so the message also carries the length, character set and
        // sign that tell them apart.
        const std::string what = "type " + std::to_string(c.type) + " length " + std::to_string(c.length) +
                                 " charset " + std::to_string(c.charset) + (c.isUnsigned ? " unsigned" : "");
        EXPECT_EQ(itemType, c.itemType) << what;
        EXPECT_EQ(size, c.size) << what;
    }
}

// The digits are the length less the decimals, less one for the sign unless unsigned, less one for
// the point when there are decimals: 12 - 2 - 1 - 1 = 8. A length of 0 comes out as -1 and is not
// raised to 0.
TEST(MySqlFieldTypes, DecimalIntegerDigitsCountSignAndPoint) {
    struct Case {
        uint64_t length;
        int32_t decimals;
        bool isUnsigned;
        int32_t digits;
    } cases[] = {
        {4, 0, false, 3},    // DECIMAL(3,0): 999 needs a 16-bit item, not an 8-bit one
        {3, 0, true, 3},     // DECIMAL(3,0) UNSIGNED
        {12, 2, false, 8},   // DECIMAL(10,2)
        {11, 2, true, 8},    // DECIMAL(10,2) UNSIGNED
        {3, 1, false, 0},    // DECIMAL(1,1)
        {67, 30, false, 35}, // DECIMAL(65,30)
        {0, 0, false, -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DecimalIntegerDigits(c.length, c.decimals, c.isUnsigned), c.digits)
            << c.length << "," << c.decimals << (c.isUnsigned ? " unsigned" : "");

    // Joins both steps for a signed DECIMAL(3,0): length 4 gives 3 digits, and 3 digits give the
    // 16-bit item. If the sign were not taken off, 4 digits would be passed on.
    int32_t itemType = 0, size = 0;
    MapFieldType(&itemType, &size, 246, 4, DecimalIntegerDigits(4, 0, false), 0, 63, false);
    EXPECT_EQ(itemType, ITEM_INT16);
}

TEST(MySqlFieldTypes, UnicodeCharsetNumbers) {
    const uint32_t unicode[] = {12, 17, 33, 35, 45, 46, 54, 55, 56, 60, 61, 62, 76, 83, 90, 91, 99, 192, 224, 2047,
                                0xFFFFFFFFu};
    for (uint32_t n : unicode) EXPECT_TRUE(IsUnicodeCharsetNumber(n)) << n;
    // Mostly direct neighbours of the Unicode numbers, such as 32 and 34 around 33, so a range
    // drawn too wide fails here. 63, the binary character set, counts as not Unicode as well.
    const uint32_t narrow[] = {0, 1, 8, 11, 13, 28, 32, 34, 47, 63, 77, 84, 92, 98};
    for (uint32_t n : narrow) EXPECT_FALSE(IsUnicodeCharsetNumber(n)) << n;
}

// A type without a name of its own still gets a text, MYSQL_TYPE_NEWDECIMAL, and only the answer 0
// tells it from the real type 246, which answers 1.
TEST(MySqlFieldTypes, NativeTypeNames) {
    struct Case {
        int32_t type;
        const char16_t* name;
        int32_t answer;
    } cases[] = {
        {0, u"MYSQL_TYPE_DECIMAL", 1},       {3, u"MYSQL_TYPE_LONG", 1},
        {11, u"MYSQL_TYPE_TIME", 1},         {15, u"MYSQL_TYPE_VARCHAR", 1},
        {16, u"MYSQL_TYPE_BIT", 1},          {246, u"MYSQL_TYPE_NEWDECIMAL", 1},
        {249, u"MYSQL_TYPE_TINY_BLOB", 1},   {253, u"MYSQL_TYPE_VAR_STRING", 1},
        {254, u"MYSQL_TYPE_STRING", 1},      {255, u"MYSQL_TYPE_NEWDECIMAL", 0},
        {17, u"MYSQL_TYPE_NEWDECIMAL", 0},   {-1, u"MYSQL_TYPE_NEWDECIMAL", 0},
    };
    for (const auto& c : cases) {
        // The text starts filled, so the rows that answer 0 also prove that the old content is
        // replaced.
        CTString out(u"previous");
        EXPECT_EQ(NativeTypeName(out, c.type), c.answer) << c.type;
        EXPECT_TRUE(out.Equals(c.name)) << c.type;
    }
}

}  // namespace
