// Order-preserving sort keys: the kinds and sizes, the bounded encoder, and
// for every keyed type random values sorted by their key bytes, which must
// come out in value order with equal keys exactly for equal values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "host/HostCurrency.h"
#include "host/HostDateTime.h"
#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "host/HostValue.h"
#include "host/SortKey.h"
#include "tests/support/InProcessHost.h"

namespace {

using Key = std::vector<uint8_t>;

// Makes ToSortKey write into a buffer supplied here, which a non-null pointer and a real keySize
// ask for. With target 0 the tests expect the key of the value's own type; integerDigits and
// decimalDigits matter to the decimal tests only.
Key KeyOf(CHostValue& value, int64_t keySize, uint32_t target = 0, int32_t integerDigits = 0,
          int32_t decimalDigits = 0) {
    // The 0xAA fill is neither a zero tail nor a likely key byte, so a byte that ToSortKey forgets
    // to write shows up in the comparisons.
    Key key(size_t(keySize), 0xAA);
    uint8_t* buffer = key.data();
    value.ToSortKey(&buffer, keySize, target, integerDigits, decimalDigits);
    return key;
}

// The key in a buffer that ToSortKey allocates; reading expectedSize bytes
// of it checks the allocated size under the address sanitizer.
Key AllocatedKeyOf(CHostValue& value, int64_t expectedSize) {
    // A null buffer with key size 0 asks ToSortKey to allocate. The caller then owns the memory
    // and must give it back with std::free, as below.
    uint8_t* buffer = nullptr;
    value.ToSortKey(&buffer, 0, 0, 0, 0);
    Key key(buffer, buffer + expectedSize);
    std::free(buffer);
    return key;
}

// Calls the encoder directly, without a CHostValue, so length and kind can be chosen freely, even
// ones that do not match. The answer of EncodeSortKey is dropped: a refused key is seen only as
// zero bytes.
Key Encode(const void* data, int64_t length, int32_t kind, int64_t outSize) {
    Key key(size_t(outSize), 0xAA);
    EncodeSortKey(key.data(), outSize, data, length, kind, 0, 0);
    return key;
}

// Takes ints so that hexadecimal bytes and character literals can stand in one list; each is cut
// to its low eight bits.
Key Bytes(std::initializer_list<int> bytes) {
    Key key;
    for (int b : bytes) key.push_back(uint8_t(b));
    return key;
}

// T must have the native layout of the type, because SetStorage gets a bare pointer and no size.
// Callers pass temporaries and use the value afterwards, so this counts on the value keeping its
// own copy.
template <class T>
CHostValue FixedValue(uint32_t type, const T& native) {
    CHostValue v;
    v.SetType(type);
    v.SetStorage(&native);
    return v;
}

// Sorts the values by key bytes and checks that they come out in value
// order, and that neighbouring keys are equal exactly when the values are.
template <class T>
void ExpectKeyOrderIsValueOrder(const std::vector<T>& values, const std::vector<Key>& keys,
                                std::function<int(const T&, const T&)> compare, const char* what) {
    // Sorts indexes instead of the values, so each key stays paired with the value it was made
    // from.
    std::vector<size_t> order(values.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Comparing the vectors goes byte by byte as unsigned numbers, which is the order the keys are
    // meant to have.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return keys[a] < keys[b]; });
    // Neighbours are enough. If no neighbouring pair is out of order the whole list is sorted, and
    // equal values then stand side by side, so two of them with different keys must meet in some
    // pair.
    for (size_t i = 1; i < order.size(); ++i) {
        size_t a = order[i - 1], b = order[i];
        int c = compare(values[a], values[b]);
        // A failed ASSERT leaves only this function, so the calling test still goes on to its next
        // type.
        ASSERT_LE(c, 0) << what << ": values out of order at " << i;
        ASSERT_EQ(c == 0, keys[a] == keys[b]) << what << ": key equality differs from value equality at " << i;
    }
}

// Needs only operator<, so it also serves __int128. For -0.0 and 0.0 neither is less and the
// answer is 0, which obliges their keys to be equal. A NaN would equal everything here, so the
// lists must not hold one.
template <class T>
int Cmp(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Builds one key per value in the same order, since ExpectKeyOrderIsValueOrder pairs them by
// index. The key size comes from the type, so all keys of a run have one length.
template <class T>
void CheckFixedType(uint32_t type, const std::vector<T>& values, const char* what) {
    std::vector<Key> keys;
    for (const T& x : values) {
        CHostValue v = FixedValue(type, x);
        keys.push_back(KeyOf(v, HostTypeSortKeySize(type, sizeof(T))));
    }
    ExpectKeyOrderIsValueOrder<T>(values, keys, Cmp<T>, what);
}

template <class T>
std::vector<T> RandomIntegers(std::mt19937_64& rng, int count) {
    // The limits and the values around the sign change come first. For unsigned types T(-1) is the
    // maximum again, which gives at least one pair of equal values.
    std::vector<T> v = {std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), T(0), T(1), T(-1)};
    for (int i = 0; i < count; ++i) {
        uint64_t r = rng();
        // Small magnitudes as often as large ones.
        if (rng() & 1) r &= 0xFF;
        T x;
        // Copies the first sizeof x bytes of r, which on a little-endian machine are the low ones,
        // so the mask above still shows. For int8_t a masked 0xFF becomes -1.
        std::memcpy(&x, &r, sizeof x);
        v.push_back(x);
    }
    return v;
}

// For the tests that build CHostValue objects. The SortKeyKinds tests call only the encoder and
// size functions and do without the bound host.
class SortKeyTest : public tk::test::BoundHostTest {};

}  // namespace

TEST(SortKeyKinds, KindsAndSizes) {
    struct Case {
        uint32_t type;
        int32_t kind;
    };
    // Several types share a kind, for example 5 and 14 both have 11. The last three codes, 0, 20
    // and 83, expect kind 4, the same as type 8.
    const Case cases[] = {{1, 19},  {2, 8},   {3, 9},   {4, 10},  {5, 11},  {6, 2},   {7, 3},   {8, 4},
                          {9, 5},   {10, 14}, {11, 6},  {12, 7},  {13, 22}, {14, 11}, {15, 5},  {16, 21},
                          {17, 18}, {18, 1},  {19, 1},  {21, 1},  {24, 1},  {25, 1},  {26, 15}, {27, 16},
                          {28, 17}, {29, 13}, {110, 20}, {128, 1}, {129, 1}, {0, 4},   {20, 4},  {83, 4}};
    for (const Case& c : cases) EXPECT_EQ(HostTypeToSortKeyKind(c.type), c.kind) << c.type;
    // The first argument is the kind, the second the data size in bytes. Kinds 1 and 12 add one
    // byte (6 gives 7), kind 17 doubles (4 gives 8), and kinds 20 and 21 double and add two (10
    // gives 22). Kind 22 answers 32 for a size of 3.
    EXPECT_EQ(SortKeyByteSize(1, 6), 7);
    EXPECT_EQ(SortKeyByteSize(12, 6), 7);
    EXPECT_EQ(SortKeyByteSize(17, 4), 8);
    EXPECT_EQ(SortKeyByteSize(20, 2), 6);
    EXPECT_EQ(SortKeyByteSize(21, 10), 22);
    EXPECT_EQ(SortKeyByteSize(22, 3), 32);
    EXPECT_EQ(SortKeyByteSize(4, 4), 4);
    EXPECT_EQ(HostTypeSortKeySize(HOSTTYPE_CURRENCY, 10), 10);
}

TEST(SortKeyKinds, FixedEncodings) {
    // Signed integers are keyed big-endian with the sign bit flipped, so that negatives come
    // first: -1 is FFFFFFFF and becomes 7FFFFFFF, 0 becomes 80000000.
    int32_t i32[] = {-1, 0, 1};
    EXPECT_EQ(Encode(&i32[0], 4, 4, 4), Bytes({0x7F, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(Encode(&i32[1], 4, 4, 4), Bytes({0x80, 0, 0, 0}));
    EXPECT_EQ(Encode(&i32[2], 4, 4, 4), Bytes({0x80, 0, 0, 1}));
    // Unsigned values are only put into big-endian order; flipping their top bit would sort the
    // upper half first.
    uint16_t u16 = 0x1234;
    EXPECT_EQ(Encode(&u16, 2, 9, 2), Bytes({0x12, 0x34}));
    // -128 is the byte 0x80, and flipping the sign bit gives 0x00, the smallest key of its size.
    int8_t i8 = -128;
    EXPECT_EQ(Encode(&i8, 1, 2, 1), Bytes({0x00}));
    // Only one byte of the four is passed. On a little-endian machine it is the 1, and with the
    // top bit flipped it keys as 0x81.
    int32_t boolean = 1;
    EXPECT_EQ(Encode(&boolean, 1, 19, 1), Bytes({0x81}));
    // Minus one unit is ten 0xFF bytes in two's complement; only the top bit of the first byte is
    // flipped.
    stHostCurrency minusOne{};
    CurrencyFromUnits(minusOne, -1);
    EXPECT_EQ(Encode(&minusOne, 10, 14, 10), Bytes({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    // The date packs year, month and day as 07E8, 02 and 1D, and the milliseconds 86399999 are
    // 05265BFF. Both parts go in big-endian, date first, and without a sign flip.
    stHostDateTime dt{int32_t(2024 << 16 | 2 << 8 | 29), 86399999};
    EXPECT_EQ(Encode(&dt, 8, 15, 8), Bytes({0x07, 0xE8, 0x02, 0x1D, 0x05, 0x26, 0x5B, 0xFF}));
    // The bit pattern of a negative double grows with its magnitude, so flipping the sign bit
    // alone would put -1.0 before -2.0. The two zeros differ in their sign bit and still have to
    // give one key.
    double d[] = {-2.0, -1.0, 0.0, -0.0};
    Key kMinus2 = Encode(&d[0], 8, 7, 8), kMinus1 = Encode(&d[1], 8, 7, 8), kZero = Encode(&d[2], 8, 7, 8);
    EXPECT_LT(kMinus2, kMinus1);
    EXPECT_LT(kMinus1, kZero);
    EXPECT_EQ(Encode(&d[3], 8, 7, 8), kZero) << "-0.0 keys as 0.0";
}

TEST(SortKeyKinds, EncoderIsBoundedAndZeroFills) {
    double x = 1.5;
    // Shorter than the key: only outSize bytes are touched.
    Key guarded(6, 0xAA);
    // The answer is the number of key bytes written, here the full outSize of 3. Byte 3 lies just
    // past the end and must keep its fill.
    EXPECT_EQ(EncodeSortKey(guarded.data(), 3, &x, 8, 7, 0, 0), 3);
    EXPECT_EQ(guarded[3], 0xAA);
    // 1.5 is 3FF8 followed by zeros, and the flipped sign bit makes it BFF8. The four bytes beyond
    // the double's eight are filled with zeros.
    EXPECT_EQ(Encode(&x, 8, 7, 12), Key({0xBF, 0xF8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    // Data shorter than the kind needs: no key, all zero.
    EXPECT_EQ(Encode(&x, 4, 7, 8), Key(8, 0));
    // Kinds without a key, and a null buffer.
    EXPECT_EQ(Encode(&x, 8, 13, 4), Key(4, 0));
    EXPECT_EQ(EncodeSortKey(nullptr, 8, &x, 8, 7, 0, 0), 0);
    // Texts keep their last byte (unit) 0 even when cut.
    const char text[] = "abcdefgh";
    // Of four bytes, three take text and the last stays 0.
    EXPECT_EQ(Encode(text, 8, 1, 4), Bytes({'a', 'b', 'c', 0}));
    // The units are chosen so that each byte shows its place. Lengths are in bytes: 10 means five
    // units. In seven bytes only three whole units fit, the third is kept 0 and the odd last byte
    // is 0 too, which leaves room for two units of text.
    const char16_t wide[] = u"\u0102\u0304xyz";
    EXPECT_EQ(Encode(wide, 10, 21, 7), Bytes({0x01, 0x02, 0x03, 0x04, 0, 0, 0}));
    EXPECT_EQ(Encode(wide, 4, 20, 8), Bytes({0x01, 0x02, 0x03, 0x04, 0, 0, 0, 0}));
    const uint8_t binary[] = {0xAB, 0x01};
    // Binary data is keyed as lower-case hexadecimal digits. The rest is filled with the digit
    // '0', not with zero bytes, there is no terminator, and a cut may fall inside a byte, as the
    // key of three shows.
    EXPECT_EQ(Encode(binary, 2, 17, 8), Bytes({'a', 'b', '0', '1', '0', '0', '0', '0'}));
    EXPECT_EQ(Encode(binary, 2, 17, 3), Bytes({'a', 'b', '0'}));
}

TEST_F(SortKeyTest, ValueKeysAndAllocatedSizes) {
    CHostValue text;
    const char ansi[] = "hello";
    text.SetType(HOSTTYPE_ANSI_STRING);
    text.SetData(ansi, 5);
    // 5 bytes, the terminator, and one zero byte.
    EXPECT_EQ(AllocatedKeyOf(text, 7), Bytes({'h', 'e', 'l', 'l', 'o', 0, 0}));

    // A null value and one without any type both get six zero bytes when ToSortKey chooses the
    // size.
    CHostValue null;
    null.SetType(HOSTTYPE_INT32);
    null.SetNullFlag();
    EXPECT_EQ(AllocatedKeyOf(null, 6), Key(6, 0));
    EXPECT_TRUE(null.IsNull()) << "the caller's value is left as it was";
    EXPECT_EQ(null.GetTypeCode(), HOSTTYPE_INT32);

    CHostValue empty;
    EXPECT_EQ(AllocatedKeyOf(empty, 6), Key(6, 0));

    CHostValue binary;
    const uint8_t bytes[] = {0xAB, 0x01};
    binary.SetType(HOSTTYPE_BINARY);
    binary.SetData(bytes, 2);
    // The same bytes as the encoder gives for kind 17, this time reached through the value's type.
    EXPECT_EQ(KeyOf(binary, 8), Bytes({'a', 'b', '0', '1', '0', '0', '0', '0'}));

    // A value that cannot take the key's type gets the all-zero key.
    CHostValue number = FixedValue(HOSTTYPE_INT32, int32_t(5));
    // The 21 is a type code for the target argument, not a sort key kind.
    EXPECT_EQ(KeyOf(number, 8, 21), Key(8, 0));
}

TEST_F(SortKeyTest, IntegersSortByKey) {
    // The seed is fixed, so every run draws the same numbers. The generator is shared by the calls
    // below; a new check in the middle changes the values of all later ones.
    std::mt19937_64 rng(11);
    CheckFixedType<uint8_t>(HOSTTYPE_UINT8, RandomIntegers<uint8_t>(rng, 300), "uint8");
    CheckFixedType<uint16_t>(HOSTTYPE_UINT16, RandomIntegers<uint16_t>(rng, 300), "uint16");
    CheckFixedType<uint32_t>(HOSTTYPE_UINT32, RandomIntegers<uint32_t>(rng, 300), "uint32");
    CheckFixedType<uint64_t>(HOSTTYPE_UINT64, RandomIntegers<uint64_t>(rng, 300), "uint64");
    CheckFixedType<uint64_t>(HOSTTYPE_UINT64_UNCHECKED, RandomIntegers<uint64_t>(rng, 300), "uint64 unchecked");
    CheckFixedType<int8_t>(HOSTTYPE_INT8, RandomIntegers<int8_t>(rng, 300), "int8");
    CheckFixedType<int16_t>(HOSTTYPE_INT16, RandomIntegers<int16_t>(rng, 300), "int16");
    CheckFixedType<int32_t>(HOSTTYPE_INT32, RandomIntegers<int32_t>(rng, 300), "int32");
    CheckFixedType<int64_t>(HOSTTYPE_INT64, RandomIntegers<int64_t>(rng, 300), "int64");
    CheckFixedType<int64_t>(HOSTTYPE_DURATION, RandomIntegers<int64_t>(rng, 300), "duration");
    // The repeated zeros and ones check that equal values get equal keys.
    CheckFixedType<int32_t>(HOSTTYPE_BOOLEAN, {0, 1, 1, 0, 1}, "boolean");
}

TEST_F(SortKeyTest, RealsSortByKey) {
    std::mt19937_64 rng(12);
    std::vector<double> doubles = {0.0, -0.0, 1.0, -1.0, std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::denorm_min(),
                                   -std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::max(),
                                   std::numeric_limits<double>::lowest()};
    std::vector<float> floats;
    // The smallest double denormals are too small for a float and round to 0.0 and -0.0, which
    // adds more pairs that must key alike.
    for (double d : doubles) floats.push_back(float(d));
    for (int i = 0; i < 400; ++i) {
        double mantissa = std::uniform_real_distribution<double>(-1, 1)(rng);
        // The exponent runs from -40 to 39, so magnitudes spread widely. For the floats it is
        // halved to -20 to 19.
        int exponent = int(rng() % 80) - 40;
        doubles.push_back(std::ldexp(mantissa, exponent));
        floats.push_back(float(std::ldexp(mantissa, exponent / 2)));
    }
    CheckFixedType<double>(HOSTTYPE_DOUBLE, doubles, "double");
    CheckFixedType<float>(HOSTTYPE_FLOAT, floats, "float");
}

TEST_F(SortKeyTest, CurrencyAndDateTimeSortByKey) {
    std::mt19937_64 rng(13);
    std::vector<stHostCurrency> currencies;
    for (__int128 edge : {__int128(0), __int128(-1), __int128(1), kCurrencyMaxUnits, kCurrencyMinUnits}) {
        stHostCurrency c{};
        CurrencyFromUnits(c, edge);
        currencies.push_back(c);
    }
    for (int i = 0; i < 400; ++i) {
        unsigned __int128 raw = ((unsigned __int128)rng() << 64) | rng();
        // Keeps between 1 and 80 low bits, so small amounts come up as often as huge ones: with 3
        // bits the mask is 7 and units lies in 0..7.
        int bits = int(rng() % 80) + 1;
        __int128 units = __int128(raw & (((unsigned __int128)1 << bits) - 1));
        // A wide draw can exceed the limit, and CurrencyFromUnits has to accept the value below.
        if (units > kCurrencyMaxUnits) units = kCurrencyMaxUnits;
        if (rng() & 1) units = -units;
        stHostCurrency c{};
        ASSERT_TRUE(CurrencyFromUnits(c, units));
        currencies.push_back(c);
    }
    std::vector<Key> keys;
    for (const stHostCurrency& c : currencies) {
        CHostValue v = FixedValue(HOSTTYPE_CURRENCY, c);
        keys.push_back(KeyOf(v, 10));
    }
    ExpectKeyOrderIsValueOrder<stHostCurrency>(
        currencies, keys,
        [](const stHostCurrency& a, const stHostCurrency& b) { return Cmp(CurrencyToUnits(a), CurrencyToUnits(b)); },
        "currency");

    // The packed date is a positive int32 even for the year 9999, so comparing it as a plain
    // integer orders by year, then month, then day.
    std::vector<stHostDateTime> dates = {stHostDateTime{0, 0}, stHostDateTime{int32_t(9999 << 16 | 12 << 8 | 31), 86399999}};
    for (int i = 0; i < 400; ++i) {
        stHostDateTime d{};
        d.SetYear(int(rng() % 9999) + 1);
        d.SetMonth(int(rng() % 12) + 1);
        // The day may not exist in its month, such as 31 February. The key is made from the packed
        // fields, so such a date still has its place in the order.
        d.SetDay(int(rng() % 31) + 1);
        d.milliseconds = int32_t(rng() % 86400000);
        if (rng() % 4 == 0) d.milliseconds = 0;
        dates.push_back(d);
    }
    // The vector still holds the currency keys; keys and dates must match index by index.
    keys.clear();
    for (const stHostDateTime& d : dates) {
        CHostValue v = FixedValue(HOSTTYPE_DATETIME, d);
        keys.push_back(KeyOf(v, 8));
    }
    ExpectKeyOrderIsValueOrder<stHostDateTime>(
        dates, keys,
        [](const stHostDateTime& a, const stHostDateTime& b) {
            int c = Cmp(a.date, b.date);
            return c != 0 ? c : Cmp(a.milliseconds, b.milliseconds);
        },
        "date-time");
}

TEST_F(SortKeyTest, TextsSortByKey) {
    // Declared first, so it is destroyed last, when the values of the loops below are gone.
    tk::test::LiveStringGuard noLeaks;
    std::mt19937_64 rng(14);
    // The key sizes below are computed from this length. A longer text would be cut, and two
    // different texts could then share a key.
    const int maxLength = 12;
    // ANSI texts over the whole byte range (no NUL), as C strings and host strings.
    std::vector<std::string> ansi = {"", "a", "ab", "b", "\xff", "a\xff"};
    for (int i = 0; i < 300; ++i) {
        std::string s(size_t(rng() % (maxLength + 1)), ' ');
        // Half of the characters come from a, b and c, which makes common prefixes and duplicates
        // likely. Zero is never drawn, because in a key it could not be told from the padding.
        for (char& c : s) c = char(rng() % 2 ? 'a' + rng() % 3 : 1 + rng() % 255);
        ansi.push_back(s);
    }
    for (uint32_t type : {HOSTTYPE_ANSI_CSTRING, HOSTTYPE_ANSI_STRING}) {
        std::vector<Key> keys;
        for (const std::string& s : ansi) {
            CHostValue v;
            v.SetType(type);
            v.SetData(s.data(), int64_t(s.size()));
            keys.push_back(KeyOf(v, HostTypeSortKeySize(type, maxLength + 1)));
        }
        // std::string compares its characters as unsigned bytes, so "\xff" sorts after "b", as it
        // must in the keys.
        ExpectKeyOrderIsValueOrder<std::string>(
            ansi, keys, [](const std::string& a, const std::string& b) { return a.compare(b) < 0 ? -1 : a == b ? 0 : 1; },
            type == HOSTTYPE_ANSI_CSTRING ? "ANSI C string" : "ANSI host string");
    }

    // UTF-16 texts whose units differ in either byte: little-endian keys would
    // put U+0100 before U+00FF.
    std::vector<std::u16string> wide = {u"", u"\u00FF", u"\u0100", u"\u0100\u0001", u"\uFFFF", u"a"};
    // The lone surrogates are deliberate: both the keys and std::u16string order by 16-bit unit
    // and not by code point. There is no zero unit, so the C string type can hold every text in
    // full.
    const char16_t alphabet[] = {u'a', u'b', 0x00FF, 0x0100, 0x01FF, 0x0201, 0xD800, 0xDC00, 0xFFFF, 0x0001};
    for (int i = 0; i < 300; ++i) {
        std::u16string s(size_t(rng() % (maxLength + 1)), u' ');
        for (char16_t& c : s) c = alphabet[rng() % (sizeof alphabet / sizeof alphabet[0])];
        wide.push_back(s);
    }
    for (uint32_t type : {HOSTTYPE_STRING, HOSTTYPE_WIDE_CSTRING}) {
        std::vector<Key> keys;
        for (const std::u16string& s : wide) {
            CHostValue v;
            if (type == HOSTTYPE_STRING)
                v.SetWideText(s.c_str(), int64_t(s.size()));
            else
                v.SetWideCText(s.c_str());
            // The data size is in bytes: twelve units and a terminator make 26.
            keys.push_back(KeyOf(v, HostTypeSortKeySize(type, 2 * maxLength + 2)));
        }
        ExpectKeyOrderIsValueOrder<std::u16string>(
            wide, keys,
            [](const std::u16string& a, const std::u16string& b) { return a.compare(b) < 0 ? -1 : a == b ? 0 : 1; },
            type == HOSTTYPE_STRING ? "UTF-16 host string" : "UTF-16 C string");
    }

    // Binary values of one length.
    std::vector<std::string> blobs;
    // One length is needed because short binary keys are filled with the digit '0': the bytes AB
    // and AB 00 would get the same key.
    for (int i = 0; i < 300; ++i) {
        std::string s(6, '\0');
        for (char& c : s) c = char(rng() % 4 == 0 ? 0 : rng());
        blobs.push_back(s);
    }
    std::vector<Key> keys;
    for (const std::string& s : blobs) {
        CHostValue v;
        v.SetType(HOSTTYPE_BINARY);
        v.SetData(s.data(), int64_t(s.size()));
        keys.push_back(KeyOf(v, HostTypeSortKeySize(HOSTTYPE_BINARY, 6)));
    }
    // In ASCII the digits 0 to 9 come before a to f, so hexadecimal text sorts like the bytes it
    // stands for.
    ExpectKeyOrderIsValueOrder<std::string>(
        blobs, keys, [](const std::string& a, const std::string& b) { return a.compare(b) < 0 ? -1 : a == b ? 0 : 1; },
        "binary");
}

TEST_F(SortKeyTest, DecimalsSortByKey) {
    if (!gValueProxy) GTEST_SKIP() << "the runtime offers no value proxy";
    std::mt19937_64 rng(15);
    // The largest entries fill exactly the 8 integer and 2 decimal digits that the keys are made
    // with.
    std::vector<std::u16string> texts = {u"0", u"-0.01", u"0.01", u"99999999.99", u"-99999999.99", u"1", u"-1"};
    for (int i = 0; i < 300; ++i) {
        std::u16string s;
        if (rng() & 1) s += u'-';
        int integerDigits = int(rng() % 9);
        for (int d = 0; d < integerDigits; ++d) s += char16_t(u'0' + rng() % 10);
        // With no integer digit drawn a zero is put in, so ".50" becomes "0.50". Leading zeros and
        // "-0.00" can occur, and such texts must key like their plain equals.
        if (s.empty() || s == u"-") s += u'0';
        s += u'.';
        s += char16_t(u'0' + rng() % 10);
        s += char16_t(u'0' + rng() % 10);
        texts.push_back(s);
    }
    // The values outlive the loop because the comparison at the end reads their decimals again.
    std::vector<CHostValue> values(texts.size());
    std::vector<Key> keys;
    for (size_t i = 0; i < texts.size(); ++i) {
        values[i].SetType(HOSTTYPE_NUMERIC);
        ASSERT_EQ(values[i].GetTypeCode(), HOSTTYPE_NUMERIC);
        IHostNumeric* numeric = nullptr;
        // The pointer leads to the value's own decimal, so SetFromText below changes what KeyOf
        // then reads.
        ASSERT_EQ(values[i].GetStorage(&numeric), HOSTSTATUS_OK);
        // Any status below HOSTSTATUS_OUT_OF_MEMORY is accepted, not only HOSTSTATUS_OK.
        ASSERT_LT(numeric->SetFromText(texts[i].c_str()), HOSTSTATUS_OUT_OF_MEMORY);
        int32_t precision = numeric->GetPrecision(), scale = numeric->GetScale();
        // Every key uses the same digit counts; keys made with different ones could not be
        // compared byte by byte.
        Key key = KeyOf(values[i], 32, 0, 8, 2);
        ASSERT_NE(key, Key(32, 0)) << "the decimal was keyed";
        EXPECT_EQ(numeric->GetPrecision(), precision) << "the key's precision is set on a copy";
        EXPECT_EQ(numeric->GetScale(), scale);
        keys.push_back(key);
    }
    // The indexes stand in for the values, so the order is judged by the decimals' own Compare.
    std::vector<size_t> index(texts.size());
    for (size_t i = 0; i < index.size(); ++i) index[i] = i;
    ExpectKeyOrderIsValueOrder<size_t>(
        index, keys,
        [&](const size_t& a, const size_t& b) {
            IHostNumeric *x = nullptr, *y = nullptr;
            values[a].GetStorage(&x);
            values[b].GetStorage(&y);
            int c = x->Compare(y);
            return c < 0 ? -1 : c > 0 ? 1 : 0;
        },
        "decimal");
}

TEST_F(SortKeyTest, ConvertedValuesSortByTheTargetTypesKey) {
    if (!tk::test::InProcessConversionsReady()) GTEST_SKIP() << "the runtime offers no conversion";
    std::mt19937_64 rng(16);
    std::vector<int32_t> numbers = RandomIntegers<int32_t>(rng, 200);
    // Keyed as doubles, as 64-bit integers and, when the runtime has decimals, as decimals.
    std::vector<uint32_t> targets = {HOSTTYPE_DOUBLE, HOSTTYPE_INT64};
    if (gValueProxy) targets.push_back(HOSTTYPE_NUMERIC);
    // Every int32 has an exact double, int64 and twelve-digit decimal, so the conversion neither
    // merges nor reorders values and the original numbers can serve as the expected order.
    for (uint32_t target : targets) {
        std::vector<Key> keys;
        for (int32_t x : numbers) {
            CHostValue v = FixedValue(HOSTTYPE_INT32, x);
            // For decimals the data size is 0, so the key size has to come from the type alone.
            int64_t size = HostTypeSortKeySize(target, target == HOSTTYPE_DOUBLE || target == HOSTTYPE_INT64 ? 8 : 0);
            keys.push_back(KeyOf(v, size, target, 12, 0));
            ASSERT_EQ(v.GetTypeCode(), HOSTTYPE_INT32) << "the caller's value keeps its type";
        }
        ExpectKeyOrderIsValueOrder<int32_t>(numbers, keys, Cmp<int32_t>, "converted int32");
    }
}
