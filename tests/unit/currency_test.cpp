// Currency storage and arithmetic checked against exact 128-bit references:
// text parsing and writing, the 80-bit limits, doubles, negation and the
// whole-amount steps.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "host/HostCurrency.h"

namespace {

// For units inside the 80-bit range. A refused value is recorded as a failure without stopping the
// test, since a fatal assertion cannot be used in a function that returns a value.
stHostCurrency FromUnits(__int128 units) {
    stHostCurrency c{};
    EXPECT_TRUE(CurrencyFromUnits(c, units));
    return c;
}

// The returned count leaves out the terminator, so the string is built from exactly n characters.
std::u16string Text(const stHostCurrency& c) {
    char16_t buffer[kCurrencyTextSize];
    size_t n = CurrencyToText(buffer, sizeof buffer / sizeof buffer[0], c);
    return std::u16string(buffer, n);
}

// The reference text: sign, whole part, and the 6 decimals with trailing
// zeros cut, written digit by digit from the exact 128-bit count.
std::u16string ReferenceText(__int128 units) {
    bool negative = units < 0;
    // The magnitude is taken by unsigned subtraction from zero, which is defined for every input,
    // while negating a signed value can overflow: -1500000 gives 1500000.
    unsigned __int128 m = negative ? (unsigned __int128)0 - (unsigned __int128)units
                                   : (unsigned __int128)units;
    std::u16string whole;
    unsigned __int128 w = m / 1000000;
    // The loop body runs once even for a zero whole part, so 123 units come out as "0.000123" with
    // the digit before the point.
    do {
        whole.insert(whole.begin(), char16_t(u'0' + int(w % 10)));
        w /= 10;
    } while (w);
    std::u16string frac;
    unsigned f = unsigned(m % 1000000);
    // Six rounds whatever the value, so zeros after the point survive: f = 10 gives "000010", and
    // cutting the trailing zero leaves "00001".
    for (int i = 0; i < 6; ++i) {
        frac.insert(frac.begin(), char16_t(u'0' + f % 10));
        f /= 10;
    }
    while (!frac.empty() && frac.back() == u'0') frac.pop_back();
    std::u16string s = negative ? u"-" : u"";
    s += whole;
    if (!frac.empty()) s += u"." + frac;
    return s;
}

// The bit count is drawn first because a uniform draw over the whole range would almost always
// give huge amounts. With bits = 20 the mask allows at most 1048575 units, just over one whole
// amount.
__int128 RandomUnits(std::mt19937_64& rng) {
    // Magnitudes spread over every size up to 79 bits.
    int bits = int(rng() % 80);
    unsigned __int128 raw = ((unsigned __int128)rng() << 64) | rng();
    __int128 units = bits == 0 ? 0 : __int128(raw & (((unsigned __int128)1 << bits) - 1));
    if (rng() & 1) units = -units;
    if (units < kCurrencyMinUnits) units = kCurrencyMinUnits;
    return units;
}

}  // namespace

TEST(Currency, UnitsRoundTripAndRangeLimits) {
    // 2^64 is the first value that needs the ninth byte, so both signs of it check that the two
    // high bytes are carried along.
    for (__int128 units : {__int128(0), __int128(1), __int128(-1), kCurrencyMaxUnits, kCurrencyMinUnits,
                           __int128(1) << 64, -(__int128(1) << 64)})
        EXPECT_TRUE(CurrencyToUnits(FromUnits(units)) == units);
    stHostCurrency c = FromUnits(7);
    // One unit past the maximum is 2^79, which would set the sign bit of the 80-bit value. The
    // refusal must also leave the 7 stored before.
    EXPECT_FALSE(CurrencyFromUnits(c, kCurrencyMaxUnits + 1));
    EXPECT_FALSE(CurrencyFromUnits(c, kCurrencyMinUnits - 1));
    EXPECT_TRUE(CurrencyToUnits(c) == 7);
    // Layout: little-endian, two's complement over exactly 10 bytes.
    stHostCurrency minusOne = FromUnits(-1);
    for (uint8_t b : minusOne.bytes) EXPECT_EQ(b, 0xFF);
    stHostCurrency one = FromUnits(0x0102);
    EXPECT_EQ(one.bytes[0], 0x02);
    EXPECT_EQ(one.bytes[1], 0x01);
    EXPECT_TRUE(IsCurrencyNegative(minusOne));
    EXPECT_FALSE(IsCurrencyNegative(one));
}

TEST(Currency, ParseTable) {
    struct Case {
        const char16_t* text;
        bool ok;
        __int128 units;
    };
    // Parsing takes the longest leading number and drops the rest, so "1e5" is 1 and a text
    // without digits is zero, not an error. Only a magnitude over the limit is refused.
    // 999999999999999999 has as many digits as the largest whole part, so counting digits would
    // not catch it.
    const Case cases[] = {
        {u"  12.5", true, 12500000},
        {u"-0.0000019", true, -1},  // digits after the sixth decimal are ignored
        {u"12,5", true, 12000000},  // the comma ends the number
        {u"\uFF0D3", true, -3000000},
        {u"\uFF0B3", true, 3000000},
        {u"+7.", true, 7000000},
        {u".25", true, 250000},
        {u"", true, 0},
        {u"-", true, 0},
        {u"abc", true, 0},
        {nullptr, true, 0},
        {u"1e5", true, 1000000},
        {u"604462909807314587.353087", true, kCurrencyMaxUnits},
        {u"-604462909807314587.353087", true, -kCurrencyMaxUnits},
        {u"604462909807314587.353088", false, 0},
        {u"604462909807314588", false, 0},
        {u"999999999999999999", false, 0},  // 18 digits above the limit
        {u"99999999999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        // Starts at 42 because zero is a valid answer in the table; a result that was never
        // written then shows up.
        stHostCurrency out = FromUnits(42);
        stHostCurrency* r = ParseCurrencyText(&out, c.text);
        // The null case needs its own label, as taking the length of a null text would read
        // through the pointer.
        SCOPED_TRACE(c.text ? std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text))
                            : std::string("(null)"));
        if (c.ok) {
            ASSERT_EQ(r, &out);
            EXPECT_TRUE(CurrencyToUnits(out) == c.units);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_TRUE(CurrencyToUnits(out) == 42) << "a refused text leaves the value alone";
        }
    }
}

TEST(Currency, TextTable) {
    struct Case {
        __int128 units;
        const char16_t* text;
    };
    // The point goes away along with the last decimal, and the sign stays when the whole part is
    // zero, as in -1 unit.
    const Case cases[] = {
        {1000000, u"1"},
        {-1500000, u"-1.5"},
        {123, u"0.000123"},
        {0, u"0"},
        {-1, u"-0.000001"},
        {10, u"0.00001"},
        {kCurrencyMaxUnits, u"604462909807314587.353087"},
        {kCurrencyMinUnits, u"-604462909807314587.353088"},
    };
    for (const Case& c : cases) EXPECT_EQ(Text(FromUnits(c.units)), c.text);
}

TEST(Currency, TextIsCutToTheBuffer) {
    stHostCurrency c = FromUnits(-1500000);
    char16_t small[4];
    // "-1.5" needs five places with its terminator. With four, three characters and the terminator
    // are kept, and the count tells the characters alone.
    EXPECT_EQ(CurrencyToText(small, 4, c), 3u);
    EXPECT_EQ(std::u16string(small), u"-1.");
    EXPECT_EQ(CurrencyToText(small, 0, c), 0u);
}

TEST(Currency, RandomTextRoundTripsAgainstReference) {
    // A fixed seed gives the same values on every run, so a failure can be repeated.
    std::mt19937_64 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        __int128 units = RandomUnits(rng);
        stHostCurrency c = FromUnits(units);
        std::u16string text = Text(c);
        ASSERT_EQ(text, ReferenceText(units));
        stHostCurrency parsed{};
        if (units == kCurrencyMinUnits) {
            // Its magnitude is beyond what parsing accepts.
            EXPECT_EQ(ParseCurrencyText(&parsed, text.c_str()), nullptr);
            continue;
        }
        ASSERT_NE(ParseCurrencyText(&parsed, text.c_str()), nullptr);
        ASSERT_TRUE(CurrencyToUnits(parsed) == units);
    }
}

TEST(Currency, MulAddDigitStopsBelowTheSignBit) {
    // 2^79 - 1 = 60446290980731458735308 * 10 + 7
    stHostCurrency c = FromUnits(kCurrencyMaxUnits / 10);
    stHostCurrency copy = c;
    EXPECT_EQ(CurrencyMulAddDigit(copy, u'7'), 1);
    EXPECT_TRUE(CurrencyToUnits(copy) == kCurrencyMaxUnits);
    // The accepted digit changed the copy, so it is set back before the next try. Appending 8
    // would give exactly 2^79, and the refusal must leave the value as it was.
    copy = c;
    EXPECT_EQ(CurrencyMulAddDigit(copy, u'8'), 0);
    EXPECT_TRUE(CurrencyToUnits(copy) == kCurrencyMaxUnits / 10);
    EXPECT_EQ(CurrencyMulAddDigit(copy, u'x'), 0);
    stHostCurrency negative = FromUnits(-1);
    EXPECT_EQ(CurrencyMulAddDigit(negative, u'0'), 0);
}

TEST(Currency, NegateMatchesReference) {
    std::mt19937_64 rng(99);
    for (int i = 0; i < 5000; ++i) {
        __int128 units = RandomUnits(rng);
        stHostCurrency c = FromUnits(units);
        // Works in place. The expected value is negated in 128 bits, where nothing in the 80-bit
        // range can overflow.
        NegateCurrency(c);
        if (units == kCurrencyMinUnits)
            EXPECT_TRUE(CurrencyToUnits(c) == kCurrencyMinUnits);  // wraps onto itself
        else
            ASSERT_TRUE(CurrencyToUnits(c) == -units);
    }
}

// A step is one whole amount, 1000000 units. These calls answer 0 for success and 1 for overflow,
// the reverse of CurrencyMulAddDigit, and an overflow leaves the value unchanged.
TEST(Currency, IncrementAndDecrementAreExactAndReportOverflow) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 5000; ++i) {
        __int128 units = RandomUnits(rng);
        stHostCurrency up = FromUnits(units), down = up;
        bool upFits = units + 1000000 <= kCurrencyMaxUnits;
        bool downFits = units - 1000000 >= kCurrencyMinUnits;
        ASSERT_EQ(IncrementCurrency(up), upFits ? 0 : 1);
        ASSERT_EQ(DecrementCurrency(down), downFits ? 0 : 1);
        ASSERT_TRUE(CurrencyToUnits(up) == (upFits ? units + 1000000 : units));
        ASSERT_TRUE(CurrencyToUnits(down) == (downFits ? units - 1000000 : units));
    }
    // Exactly at the limits, and a value a double cannot hold exactly.
    stHostCurrency top = FromUnits(kCurrencyMaxUnits - 1000000);
    EXPECT_EQ(IncrementCurrency(top), 0);
    EXPECT_TRUE(CurrencyToUnits(top) == kCurrencyMaxUnits);
    EXPECT_EQ(IncrementCurrency(top), 1);
    EXPECT_TRUE(CurrencyToUnits(top) == kCurrencyMaxUnits);
    stHostCurrency bottom = FromUnits(kCurrencyMinUnits + 1000000);
    EXPECT_EQ(DecrementCurrency(bottom), 0);
    EXPECT_TRUE(CurrencyToUnits(bottom) == kCurrencyMinUnits);
    EXPECT_EQ(DecrementCurrency(bottom), 1);
    // 2^62 + 3 needs 63 significant bits and a double has 53, so a step computed through a double
    // would lose the final 3.
    stHostCurrency odd = FromUnits((__int128(1) << 62) + 3);
    EXPECT_EQ(IncrementCurrency(odd), 0);
    EXPECT_TRUE(CurrencyToUnits(odd) == (__int128(1) << 62) + 1000003);
}

TEST(Currency, FromDoubleTable) {
    struct Case {
        double x;
        bool ok;
        __int128 units;
    };
    // Doubles are rounded to the nearest unit where text is cut: 0.0000006 gives 1 unit, though
    // the text "-0.0000019" gives only -1. The limit lies near 6.04e17, between the two large
    // cases, and a NaN or an infinity is refused like an overflow.
    const Case cases[] = {
        {1.5, true, 1500000},
        {-0.25, true, -250000},
        {0.0, true, 0},
        {-0.0, true, 0},
        {0.0000004, true, 0},
        {0.0000006, true, 1},
        {-123456.789, true, -123456789000},
        {6.0e17, true, __int128(600000000000000000) * 1000000},
        {7.0e17, false, 0},
        {1e300, false, 0},
        {std::numeric_limits<double>::quiet_NaN(), false, 0},
        {std::numeric_limits<double>::infinity(), false, 0},
        {-std::numeric_limits<double>::infinity(), false, 0},
    };
    for (const Case& c : cases) {
        stHostCurrency out = FromUnits(42);
        stHostCurrency* r = CurrencyFromDouble(&out, c.x);
        SCOPED_TRACE(c.x);
        if (c.ok) {
            ASSERT_EQ(r, &out);
            EXPECT_TRUE(CurrencyToUnits(out) == c.units);
        } else {
            EXPECT_EQ(r, nullptr);
            EXPECT_TRUE(CurrencyToUnits(out) == 42);
        }
    }
}

TEST(Currency, DoublesAgreeWithExactDivision) {
    // Below 2^53 units, units / 1e6 in double is the correctly rounded amount.
    std::mt19937_64 rng(5);
    for (int i = 0; i < 20000; ++i) {
        int64_t units = int64_t(rng() % (uint64_t(1) << 53));
        if (rng() & 1) units = -units;
        stHostCurrency c = FromUnits(units);
        // Both operands are exact in a double, so the division rounds only once and the results
        // can be compared for equality.
        double expected = double(units) / 1e6;
        ASSERT_EQ(CurrencyToDouble(c), expected);
        // A double keeps 15 significant digits: below 10^15 units the amount
        // comes back exactly.
        if (units >= 1000000000000000 || units <= -1000000000000000) continue;
        stHostCurrency back{};
        ASSERT_NE(CurrencyFromDouble(&back, expected), nullptr);
        ASSERT_TRUE(CurrencyToUnits(back) == units) << double(units);
    }
    // Doubles of this size lie 128 apart, so the literal stands for the nearest one and its
    // decimals do not count. The units are far above 2^53 here, beyond what the loop covers.
    EXPECT_EQ(CurrencyToDouble(FromUnits(kCurrencyMaxUnits)), 604462909807314587.353087);
}
