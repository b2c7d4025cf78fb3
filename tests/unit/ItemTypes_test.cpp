// Item type codes and the maps between item types, host types and digit
// counts, checked against the tables they come from.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "host/HostValue.h"
#include "records/ItemTypes.h"

namespace {

// Item type -> host type, one row per code 0..32 (0 where there is none).
constexpr uint16_t kItemToHost[33] = {
    0,  9,  19, 7,  6,  8,  11, 12, 0,  3,  128, 129, 2,  12, 128, 19, 28,
    10, 28, 9,  5,  19, 4,  28, 26, 27, 17, 1,   8,   16, 16, 13, 0,
};

// The scan runs from -1 to 40, past both ends of the table, so codes outside 0..32 must give 0
// just like the empty rows 0, 8 and 32.
TEST(ItemTypes, ItemTypeToHostTypeFollowsTheTable) {
    for (int32_t t = -1; t <= 40; ++t) {
        uint16_t expected = t >= 0 && t <= 32 ? kItemToHost[t] : 0;
        EXPECT_EQ(ItemTypeToHostType(t), expected) << "item type " << t;
        // The second argument is an arbitrary size; the result has to match the one-argument call
        // for each code.
        EXPECT_EQ(ItemTypeToHostType(t, 1234), expected) << "the element size is ignored";
    }
}

// Several item types share one host type, so a round trip can land on another code: item 1 maps to
// host 9, but host 9 maps back to item 19.
TEST(ItemTypes, HostTypeToItemTypeFollowsTheTableAndIsNotTheInverse) {
    struct Row { uint32_t host; int32_t item; };
    const Row rows[] = {{1, 27},  {2, 12},  {3, 9},    {4, 22},   {5, 20},  {14, 20}, {6, 4},  {7, 3},
                        {8, 5},   {9, 19},  {10, 17},  {11, 6},   {12, 7},  {13, 31}, {16, 30}, {17, 26},
                        {18, 2},  {19, 15}, {24, 14},  {128, 14}, {25, 11}, {129, 11}, {26, 24}, {27, 25},
                        {28, 18}, {81, 29}, {110, 29}};
    // Counts the rows the scan reaches. A row whose host value was 300 or more would never be
    // compared, and the final count would come up short.
    int listed = 0;
    for (uint32_t h = 0; h < 300; ++h) {
        int32_t expected = 0;
        for (const Row& r : rows)
            if (r.host == h) expected = r.item, ++listed;
        EXPECT_EQ(HostTypeToItemType(h), expected) << "host type " << h;
    }
    EXPECT_EQ(listed, int(sizeof rows / sizeof rows[0]));
    // Unlimited host values map to the memo types.
    EXPECT_EQ(HostTypeToItemType(HOSTTYPE_STRING), ITEM_UNICODE_MEMO);
    EXPECT_EQ(HostTypeToItemType(HOSTTYPE_ANSI_STRING), ITEM_TEXT_MEMO);
    EXPECT_EQ(HostTypeToItemType(0), 0);
    // 20 lies between listed host values yet has no row, so it gives 0 rather than a neighbour's
    // item type.
    EXPECT_EQ(HostTypeToItemType(20), 0);
}

TEST(ItemTypes, OnlyTheUtf16TypesAreUnicode) {
    for (int32_t t = -1; t <= 40; ++t)
        EXPECT_EQ(IsUnicodeItemType(t), t == 29 || t == 30) << t;
}

// The families overlap: 15 is narrow text, string, text and memo at once, and 18 is both binary
// and memo. The text set is the union of the narrow text and string sets, so a change to either of
// those must be carried over to it.
TEST(ItemTypes, EachFamilyHoldsItsListedTypesAndNoOther) {
    struct Family { const char* name; bool (*test)(int32_t); std::set<int32_t> members; };
    const Family families[] = {
        {"narrow text", IsNarrowTextItemType, {2, 15, 26}},
        {"string", IsStringItemType, {2, 15, 29, 30}},
        {"text", IsTextItemType, {2, 15, 26, 29, 30}},
        {"date", IsDateItemType, {10, 14, 24}},
        {"binary", IsBinaryItemType, {18, 23}},
        {"memo", IsMemoItemType, {15, 18, 30}},
        {"auto id", IsAutoIdItemType, {1, 28}},
    };
    for (const Family& family : families)
        for (int32_t t = -1; t <= 40; ++t)
            EXPECT_EQ(family.test(t), family.members.count(t) == 1) << family.name << " " << t;
}

// Decimal digit count of 2^bits - 1, by schoolbook doubling in base 10.
size_t DigitsOfPowerOfTwoMinusOne(int bits) {
    // Starts at 2^0, so zero doublings give one digit, which is also right for 2^0 - 1 = 0.
    std::string digits = "1";  // little-endian decimal digits
    for (int i = 0; i < bits; ++i) {
        int carry = 0;
        for (char& c : digits) {
            int v = (c - '0') * 2 + carry;
            c = char('0' + v % 10);
            carry = v / 10;
        }
        // The carry is at most 1, since 9 * 2 + 1 = 19. Doubling "8" leaves "6" with carry 1, and
        // appending gives "61", which reads as 16. The append comes after the loop because growing
        // the string inside it could invalidate the iterators.
        if (carry) digits.push_back(char('0' + carry));
    }
    // 2^bits never ends in 0, so subtracting 1 keeps the digit count.
    return digits.size();
}

TEST(ItemTypes, NumericByteTableFollowsItsRuleAndItsListedRows) {
    // n nines fit a signed b-byte integer exactly when 2^(8b-1) - 1 has more
    // than n digits (it is never all nines).
    EXPECT_EQ(gNumericDigitsBytes[0], 0);
    // For n = 2, one byte is enough because 127 has three digits. For n = 3 it is not, and two
    // bytes are taken because 32767 has five.
    for (int n = 1; n <= kMaxNumericDigits; ++n) {
        int expected = 0;
        // The loop stops at the first width that fits, so expected is the smallest. Sixteen bytes
        // reach 38 digits, as 2^127 - 1 has 39; a larger n would leave expected at 0.
        for (int b = 1; b <= 16 && !expected; ++b)
            if (DigitsOfPowerOfTwoMinusOne(8 * b - 1) > size_t(n)) expected = b;
        EXPECT_EQ(gNumericDigitsBytes[n], expected) << n << " digits";
    }
    struct Row { int from, to, bytes; };
    // These literal rows check the table without the doubling helper, so a mistake in the helper
    // cannot hide one in the table.
    for (Row r : {Row{1, 2, 1}, Row{3, 4, 2}, Row{5, 6, 3}, Row{7, 9, 4}, Row{10, 11, 5}, Row{12, 14, 6},
                  Row{18, 18, 8}, Row{19, 21, 9}, Row{36, 38, 16}})
        for (int n = r.from; n <= r.to; ++n) EXPECT_EQ(gNumericDigitsBytes[n], r.bytes) << n << " digits";
}

// The rows sit on both sides of each boundary. With no decimals, 18 digits still give an integer
// and 19 give a numeric; (10, 6) is currency but (10, 7) and (11, 2) are numeric. Zero digits in
// total, a negative count or a total above 38, such as 20 + 19, fall back to ITEM_REAL64. Numeric
// sizes follow the total digit count: (11, 2) has 13 digits and takes 6 bytes.
TEST(ItemTypes, DigitsChooseTheItemTypeAndSize) {
    struct Row { int32_t i, d, type, size; };
    const Row rows[] = {
        {0, 0, ITEM_REAL64, 8},    {-1, 0, ITEM_REAL64, 8},   {3, -1, ITEM_REAL64, 8},
        {1, 0, ITEM_INT8, 1},      {2, 0, ITEM_INT8, 1},      {3, 0, ITEM_INT16, 2},
        {4, 0, ITEM_INT16, 2},     {5, 0, ITEM_INT32, 4},     {9, 0, ITEM_INT32, 4},
        {10, 0, ITEM_INT64, 8},    {18, 0, ITEM_INT64, 8},    {19, 0, ITEM_NUMERIC, 9},
        {20, 0, ITEM_NUMERIC, 9},
        {0, 1, ITEM_CURRENCY, 10}, {10, 2, ITEM_CURRENCY, 10}, {10, 6, ITEM_CURRENCY, 10},
        {11, 2, ITEM_NUMERIC, 6},  {10, 7, ITEM_NUMERIC, 8},  {38, 0, ITEM_NUMERIC, 16},
        {0, 38, ITEM_NUMERIC, 16}, {28, 10, ITEM_NUMERIC, 16}, {39, 0, ITEM_REAL64, 8},
        {20, 19, ITEM_REAL64, 8},  {30, 10, ITEM_REAL64, 8},  {0, 39, ITEM_REAL64, 8},
    };
    for (const Row& r : rows) {
        // No row expects a size of -7, so an output left unwritten shows up as a mismatch.
        int32_t type = -7, size = -7;
        DigitsToItemType(r.i, r.d, &type, &size);
        EXPECT_EQ(type, r.type) << "(" << r.i << ", " << r.d << ")";
        EXPECT_EQ(size, r.size) << "(" << r.i << ", " << r.d << ")";
    }
}

// Up to 7 bits fit a signed byte, whose maximum is 127. From 8 bits on the type is unsigned, and
// its size doubles once the current width is exceeded, so 9 bits already need ITEM_UINT16.
TEST(ItemTypes, BitsChooseTheIntegerThatHoldsThem) {
    struct Row { int64_t bits; int32_t type, size; };
    const Row rows[] = {
        {1, ITEM_INT8, 1},    {7, ITEM_INT8, 1},    {8, ITEM_UINT8, 1},   {9, ITEM_UINT16, 2},
        {16, ITEM_UINT16, 2}, {17, ITEM_UINT32, 4}, {32, ITEM_UINT32, 4}, {33, ITEM_UINT64, 8},
        {64, ITEM_UINT64, 8},
    };
    for (const Row& r : rows) {
        int32_t type = -7, size = -7;
        BitsToItemType(r.bits, &type, &size);
        EXPECT_EQ(type, r.type) << r.bits << " bits";
        EXPECT_EQ(size, r.size) << r.bits << " bits";
    }
}

TEST(ItemTypes, HostTypeDigitsOfTheIntegerLikeTypes) {
    struct Row { uint32_t host; int32_t digits, decimals; };
    const Row rows[] = {{1, 1, 0},   {2, 3, 0},   {6, 3, 0},   {3, 5, 0},   {7, 5, 0},  {4, 10, 0},
                        {8, 10, 0},  {5, 19, 0},  {9, 19, 0},  {14, 19, 0}, {27, 19, 0}, {10, 33, 5}};
    for (const Row& r : rows) {
        // Starting at -1 tells an output that was written as 0 from one that was not written,
        // which matters for the zero decimals here and for the failing calls below.
        int32_t digits = -1, decimals = -1;
        EXPECT_TRUE(HostTypeDigits(r.host, &digits, &decimals)) << r.host;
        EXPECT_EQ(digits, r.digits) << r.host;
        EXPECT_EQ(decimals, r.decimals) << r.host;
    }
    // On failure the two outputs differ: decimals is set to 0 while digits keeps the caller's
    // value, so the return value must be checked before digits is used.
    for (uint32_t host : {0u, 11u, 12u, 13u, 16u, 19u, 26u, 28u, 128u}) {
        int32_t digits = -1, decimals = -1;
        EXPECT_FALSE(HostTypeDigits(host, &digits, &decimals)) << host;
        EXPECT_EQ(digits, -1) << "digits untouched for " << host;
        EXPECT_EQ(decimals, 0) << host;
    }
}

// Most listed codes map to themselves, but some do not, such as 8 to 3 and 12 to 26, so a
// statement code cannot be used directly as an item type.
TEST(ItemTypes, StatementTypesOfTheQueryAnalysis) {
    struct Row { int32_t code, item; };
    const Row rows[] = {{0, 0},   {2, 2},   {3, 3},   {4, 4},   {5, 5},   {6, 6},   {7, 7},   {8, 3},
                        {9, 9},   {10, 10}, {11, 11}, {12, 26}, {13, 13}, {14, 14}, {17, 17}, {18, 18},
                        {23, 21}, {24, 1},  {25, 19}, {26, 22}, {27, 20}, {28, 23}, {30, 18}, {33, 5},
                        {34, 24}, {35, 25}, {36, 12}, {37, 27}, {38, 28}, {39, 29}, {40, 30}, {41, 31}};
    for (int32_t code = -2; code < 60; ++code) {
        // Codes without a row, including negative ones, gaps such as 1 and 15, and those above 41,
        // yield ITEM_TEXT_MEMO. Code 0 has its own row and gives 0 instead.
        int32_t expected = ITEM_TEXT_MEMO;
        for (const Row& r : rows)
            if (r.code == code) expected = r.item;
        EXPECT_EQ(ItemTypeFromStatementType(code), expected) << code;
    }
}

}  // namespace
