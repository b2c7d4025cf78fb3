// The stand-in runtime's number conversions take 64- and 128-bit fast paths
// for values that fit; the general 256-bit road must give exactly the same
// statuses, bytes and texts. Each test runs the same conversions with the
// fast paths on and off (the runtime's test switch) over edge values and a
// seeded random set (TK_NUMBER_SEEDS=n runs n more seeds), and names the
// input of the first difference.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "host/HostValue.h"
#include "platform/Module.h"
#include "standin/runtime/ValueConversion.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::ValueControl;

// Narrows each UTF-16 unit to one char, which keeps the text intact only for ASCII. The number
// texts here contain nothing else.
std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// The targets for each parsed text. With 15 types, two source encodings and two roads, one text
// costs 60 conversions, which matters when raising the counts of random texts.
const uint32_t kNumberTypes[] = {HOSTTYPE_BOOLEAN, HOSTTYPE_UINT8,  HOSTTYPE_UINT16, HOSTTYPE_UINT32,
                                 HOSTTYPE_UINT64,  HOSTTYPE_INT8,   HOSTTYPE_INT16,  HOSTTYPE_INT32,
                                 HOSTTYPE_INT64,   HOSTTYPE_FLOAT,  HOSTTYPE_DOUBLE, HOSTTYPE_NUMERIC,
                                 HOSTTYPE_CURRENCY, HOSTTYPE_UINT64_UNCHECKED, HOSTTYPE_DURATION};

// The fast-path switch and the decimal comma are settings of the runtime, not of a test object, so
// they outlast a test unless they are put back.
class NumberPathsTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_NE(gValueProxy, nullptr);
        // Taken after the base set-up, so decimals already alive before the test body are not
        // counted as leaks.
        mDecimals = ValueControl().liveDecimals();
    }
    void TearDown() override {
        // Restored here as well because a test may end with the fast paths off, as the
        // power-of-ten test does after its last round.
        ValueControl().setFastPaths(1);
        ValueControl().setDecimalComma(0);
        EXPECT_EQ(ValueControl().liveDecimals(), mDecimals) << "decimals leaked";
    }

    // What one conversion gave: its status and the target's bytes, or for a
    // decimal its text, precision and scale.
    static std::string Outcome(int32_t status, const uint8_t* target, uint32_t type) {
        std::string out = std::to_string(status) + ":";
        // From 100 upwards a status means failure: the target is not read, and only the status is
        // compared.
        if (status >= 100) return out;
        // For a decimal the target holds a pointer, which may differ between two equal results, so
        // the number behind it is compared instead of the raw bytes.
        if (type == HOSTTYPE_NUMERIC) {
            IHostNumeric* n = nullptr;
            std::memcpy(&n, target, sizeof n);
            char16_t text[100] = {};
            n->GetText(text, 100);
            return out + Ascii(text) + "/" + std::to_string(n->GetPrecision()) + "," + std::to_string(n->GetScale());
        }
        // Sixteen bytes are compared even for narrower types. This works because Convert zeroes
        // the target first, so bytes that a conversion leaves alone are equal on both roads.
        for (int i = 0; i < 16; ++i) out += std::to_string(target[i]) + ".";
        return out;
    }

    // A conversion of a storage of the source type into the target type.
    static std::string Convert(const void* source, uint32_t sourceType, uint32_t targetType, int32_t mode) {
        uint8_t target[24] = {};
        const int32_t status = gHostConversion(source, int32_t(sourceType), target, int32_t(targetType), mode, 0);
        // The outcome is turned into a string before the conversion is ended, since for a decimal
        // it reads through the pointer stored in the target.
        std::string outcome = Outcome(status, target, targetType);
        if (status < 100) gHostEndConversion(target, int32_t(targetType));
        return outcome;
    }

    // The same conversion with the fast paths on, then off.
    template <class F>
    static void ExpectSameBothWays(const std::string& input, F&& convert) {
        // The callable runs twice, so it must build its result afresh from the same input each
        // time. Anything carried over from the first run would show up as a difference between the
        // roads.
        ValueControl().setFastPaths(1);
        const std::string fast = convert();
        ValueControl().setFastPaths(0);
        const std::string general = convert();
        ValueControl().setFastPaths(1);
        EXPECT_EQ(fast, general) << "input: " << input;
    }

    // A text parsed into every number type, given as UTF-16 (mode 1) and
    // as an ANSI C string (mode 3).
    static void ExpectTextSameBothWays(const std::u16string& text) {
        // The storage of a C-string type is the pointer itself, so Convert is given the address of
        // this variable, not the address of the characters.
        const char16_t* wide = text.c_str();
        const std::string narrow = Ascii(text);
        const char* ansi = narrow.c_str();
        for (uint32_t type : kNumberTypes) {
            ExpectSameBothWays("'" + narrow + "' as UTF-16 into type " + std::to_string(type),
                               [&] { return Convert(&wide, HOSTTYPE_WIDE_CSTRING, type, HOSTCONVERSION_PARSE_TEXT); });
            ExpectSameBothWays("'" + narrow + "' as ANSI into type " + std::to_string(type),
                               [&] { return Convert(&ansi, HOSTTYPE_ANSI_CSTRING, type, 3); });
        }
    }

    int64_t mDecimals = 0;
};

int ExtraSeeds() {
    // An unset variable gives 0, as does text that is not a number, and the loops over extra seeds
    // then do not run.
    const char* seeds = std::getenv("TK_NUMBER_SEEDS");
    return seeds ? std::atoi(seeds) : 0;
}

std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A random number text: mostly plain decimals of every length around the
// fast paths' limits, sometimes with blanks, leading zeros, exponents or a
// stray character.
std::u16string RandomNumberText(std::mt19937_64& random) {
    // Gives 0 to n-1, so n must be positive. Each call advances the shared generator: adding,
    // removing or reordering a pick changes all later texts of a fixed seed.
    auto pick = [&](int n) { return int(random() % uint64_t(n)); };
    std::string text;
    if (pick(8) == 0) text += pick(2) ? " " : "\t";
    // Values 0 and 3 add no sign, so about half of the texts are unsigned.
    const int sign = pick(4);
    if (sign == 1) text += '-';
    if (sign == 2) text += '+';
    if (pick(6) == 0) text.append(size_t(1 + pick(40)), '0');
    // One text in five gets 0 to 2 whole digits, where 0 can lead to forms like ".5" or an empty
    // text. The others get 1 to 45, which goes past the 20 digits of an unsigned 64-bit number and
    // the 39 of a 128-bit one.
    const int whole = pick(5) == 0 ? pick(3) : 1 + pick(45);
    for (int i = 0; i < whole; ++i) text += char('0' + pick(10));
    if (pick(2)) {
        text += '.';
        // A quarter of the fractions have 28 to 33 digits, the rest 0 to 11. Zero digits leave a
        // bare trailing point, as in "5.".
        const int fraction = pick(4) == 0 ? 28 + pick(6) : pick(12);
        for (int i = 0; i < fraction; ++i) text += char('0' + pick(10));
    }
    // Three of the twenty outcomes spoil or extend the plain number; an exponent lies between -20
    // and 19.
    switch (pick(20)) {
    case 0: text += "e" + std::to_string(pick(40) - 20); break;
    case 1: text += "x"; break;
    case 2: text += " "; break;
    default: break;
    }
    return Wide(text);
}

TEST_F(NumberPathsTest, TextsIntoEveryNumberTypeAlikeOnBothRoads) {
    // Mostly values just inside and just outside integer ranges, halves that test rounding, and
    // malformed texts. Only agreement of the two roads is checked, so an edge may be accepted or
    // refused as long as both do the same.
    const char* const edges[] = {
        "0", "-0", "+0", "00", "0.5", "-0.5", "0.4999", "1.5", "2.5", "-2.5", "127", "128", "-128", "-129", "255",
        "256", "32767", "-32769", "65536", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295",
        "4294967296", "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "99999999999999999999999999999999999",
        "100000000000000000000000000000000000", "-99999999999999999999999999999999999.5",
        "170141183460469231731687303715884105727", "0.999999999999999999999999999999",
        "2.4999999999999999999999999999995", "0.0000000000000000000000000000005", " 42 ", "\t-7\t", "", " ", "-",
        "+", ".", "-.", ".5", "5.", "1e3", "1E-3", "1.5e2", "0x10", "1,5", "1 000", "--1", "+-1", "12a",
        "000000000000000000000000000000000000000000000123.25"};
    for (const char* edge : edges) ExpectTextSameBothWays(Wide(edge));
    // The fixed seed yields the same 400 texts on every run, so a reported difference can be
    // repeated.
    std::mt19937_64 random(20240229);
    for (int i = 0; i < 400; ++i) ExpectTextSameBothWays(RandomNumberText(random));
    for (int seed = 0; seed < ExtraSeeds(); ++seed) {
        // Each extra seed has its own generator, started at 1, 7920 and so on. A larger
        // TK_NUMBER_SEEDS therefore repeats the earlier texts and adds new ones.
        std::mt19937_64 more(uint64_t(seed) * 7919 + 1);
        for (int i = 0; i < 2000; ++i) ExpectTextSameBothWays(RandomNumberText(more));
    }
}

TEST_F(NumberPathsTest, DecimalCommaTextsAlikeOnBothRoads) {
    // Stays on for the whole test and is turned off in TearDown. The list keeps "1.5" to cover a
    // point while the comma is the decimal sign.
    ValueControl().setDecimalComma(1);
    for (const char* text : {"1,5", "-2,5", "0,49", "1.5", "12,", ",5", "123456789012345678901234567890,12345"})
        ExpectTextSameBothWays(Wide(text));
}

// Works on decimal objects directly instead of through conversions. The inherited leak count still
// applies, so each NewNumeric needs its DeleteNumeric.
class DecimalPathsTest : public NumberPathsTest {
protected:
    IHostValueProxy* Proxy() { return static_cast<IHostValueProxy*>(gValueProxy); }

    // Everything a decimal answers about itself.
    static std::string Describe(IHostNumeric* n, int32_t status) {
        std::string out = std::to_string(status) + ":";
        char16_t text[100] = {};
        n->GetText(text, 100);
        out += Ascii(text) + "/" + std::to_string(n->GetPrecision()) + "," + std::to_string(n->GetScale()) + " bytes ";
        const uint8_t* bytes = n->GetBytes();
        for (int i = 0; i < n->GetByteCount(); ++i) out += std::to_string(bytes[i]) + ".";
        uint8_t key[kHostNumericSortKeySize];
        n->WriteSortKey(key);
        out += " key ";
        for (uint8_t b : key) out += std::to_string(b) + ".";
        // Both start at 0, so if a refused call leaves its output alone, the two roads still print
        // the same number beside the status.
        int64_t i64 = 0, scaled = 0;
        const int32_t s64 = n->GetInt64(&i64);
        const int32_t sScaled = n->GetScaled(&scaled, 4);
        out += " int " + std::to_string(s64) + "/" + std::to_string(i64) + " scaled " + std::to_string(sScaled) + "/" +
               std::to_string(scaled);
        char real[40];
        // Seventeen significant digits tell any two doubles apart. The longest output is 6
        // characters of label plus 24 of number and the terminator, 31 in all, which fits the
        // buffer.
        std::snprintf(real, sizeof real, " real %.17g", n->GetDouble());
        return out + real;
    }

    // A text read at one precision and scale, then moved to another.
    std::string ParseAndRescale(const std::u16string& text, int32_t p1, int32_t s1, int32_t p2, int32_t s2) {
        IHostNumeric* n = Proxy()->NewNumeric(0);
        int32_t status = n->SetPrecisionScale(p1, s1);
        // Packs two statuses into one number: 0 then 1 gives 1, while 1 then 0 gives 1000. The
        // precision is set first because the text is read at it.
        status = status * 1000 + n->SetFromText(text.c_str());
        std::string out = Describe(n, status);
        // Rescales the same object, so the second step starts from whatever the first one stored,
        // including a clamped or rounded value.
        status = n->SetPrecisionScale(p2, s2);
        out += " | " + Describe(n, status);
        Proxy()->DeleteNumeric(n);
        return out;
    }
};

TEST_F(DecimalPathsTest, ParseRescaleTextBytesAndKeysAlikeOnBothRoads) {
    std::mt19937_64 random(65);
    auto check = [&](std::mt19937_64& r, int count) {
        for (int i = 0; i < count; ++i) {
            std::string digits;
            // Up to 70 digits, more than the highest precision of 65 drawn below, so numbers that
            // cannot fit are among the inputs.
            const int length = 1 + int(r() % 70);
            for (int d = 0; d < length; ++d) digits += char('0' + r() % 10);
            // Ranges from 0 to the length: 0 puts the point before all digits, and the full length
            // leaves it out.
            const int point = int(r() % uint64_t(length + 1));
            std::string text = (r() % 3 == 0 ? "-" : "") + digits.substr(0, size_t(point));
            if (point < length) text += "." + digits.substr(size_t(point));
            // The scale stays within both the precision and 30: a precision of 12 allows 0 to 12,
            // one of 50 allows 0 to 30. The second pair is drawn independently, so the move may
            // widen or narrow either part.
            const int32_t p1 = 1 + int32_t(r() % 65), s1 = int32_t(r() % uint64_t(std::min(p1, 30) + 1));
            const int32_t p2 = 1 + int32_t(r() % 65), s2 = int32_t(r() % uint64_t(std::min(p2, 30) + 1));
            const std::u16string wide = Wide(text);
            ExpectSameBothWays(text + " at " + std::to_string(p1) + "," + std::to_string(s1) + " then " +
                                   std::to_string(p2) + "," + std::to_string(s2),
                               [&] { return ParseAndRescale(wide, p1, s1, p2, s2); });
        }
    };
    check(random, 1500);
    for (int seed = 0; seed < ExtraSeeds(); ++seed) {
        std::mt19937_64 more(uint64_t(seed) * 104729 + 3);
        check(more, 5000);
    }
}

// The digit count decides the clamping: an n-digit integer fits precision n,
// 10^n does not, at every precision, on both roads.
TEST_F(DecimalPathsTest, DigitCountsAtEveryPowerOfTen) {
    for (int n = 1; n <= 65; ++n) {
        const std::u16string nines = Wide(std::string(size_t(n), '9'));
        const std::u16string power = Wide("1" + std::string(size_t(n), '0'));
        // Sets the switch itself instead of using ExpectSameBothWays, because here each road is
        // checked against a known result, not only against the other.
        for (int fast = 1; fast >= 0; --fast) {
            ValueControl().setFastPaths(fast);
            IHostNumeric* d = Proxy()->NewNumeric(0);
            ASSERT_EQ(d->SetPrecisionScale(n, 0), 0);
            EXPECT_EQ(d->SetFromText(nines.c_str()), 0) << n << " nines, fast " << fast;
            // Status 1 reports the clamping. For n = 3, "999" gives 0, while "1000" gives 1 and
            // the text then reads "999".
            EXPECT_EQ(d->SetFromText(power.c_str()), 1) << "10^" << n << ", fast " << fast;
            char16_t text[100] = {};
            d->GetText(text, 100);
            EXPECT_EQ(std::u16string(text), nines) << "clamped to the largest " << n << "-digit number";
            Proxy()->DeleteNumeric(d);
        }
    }
}

TEST_F(NumberPathsTest, IntegersAndDecimalsAsTextAlikeOnBothRoads) {
    std::vector<int64_t> values = {0, 1, -1, 9, 10, -10, INT64_MAX, INT64_MIN, 999999999999999999, 1000000000000000000};
    std::mt19937_64 random(3);
    // The right shift by 0 to 63 spreads the values over all magnitudes and keeps the sign.
    // Unshifted draws would nearly all have 18 or 19 digits and hardly test short numbers.
    for (int i = 0; i < 300; ++i) values.push_back(int64_t(random()) >> (random() % 64));
    for (int64_t v : values) {
        for (uint32_t target : {uint32_t(HOSTTYPE_STRING), uint32_t(HOSTTYPE_ANSI_STRING)}) {
            ExpectSameBothWays(std::to_string(v), [&] {
                CHostValue value;
                value.SetInt64(v);
                // The conversion is done on a copy made afresh in each run, so both roads start
                // from the same integer.
                CHostValue text(value);
                const int32_t status = text.ConvertTo(target);
                const char16_t* wide = nullptr;
                const char* narrow = nullptr;
                std::string out = std::to_string(status) + ":";
                // The characters are copied into the result while the converted value is still
                // alive. On a failure or a null pointer only the status is compared.
                if (target == HOSTTYPE_STRING && text.GetWideText(&wide) < 100 && wide) out += Ascii(wide);
                if (target == HOSTTYPE_ANSI_STRING && text.GetAnsiText(&narrow) < 100 && narrow) out += narrow;
                return out;
            });
        }
    }
}

}  // namespace
