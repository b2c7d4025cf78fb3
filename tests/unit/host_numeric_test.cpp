// The host's decimal number as the stand-in runtime makes it through the
// value proxy: its precision and scale rules, its byte form at every
// precision up to 65, its 18-byte exchange form and its 32-byte
// order-preserving form, checked against exact integer arithmetic.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "tests/support/InProcessHost.h"

namespace {

// Starts from the bound host that the base fixture sets up and adds helpers that create numbers
// through the value proxy and read them back as text.
class HostNumericTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        // A fatal failure here keeps the test body from running, which matters because Proxy() and
        // the helpers dereference the pointer unchecked.
        ASSERT_NE(gValueProxy, nullptr);
    }
    IHostValueProxy* Proxy() { return static_cast<IHostValueProxy*>(gValueProxy); }
    // A number goes back to the proxy that made it, not to delete. The deleter keeps a plain
    // pointer, so each Numeric must be gone before the proxy is.
    struct Deleter {
        IHostValueProxy* proxy;
        void operator()(IHostNumeric* n) const { proxy->DeleteNumeric(n); }
    };
    using Numeric = std::unique_ptr<IHostNumeric, Deleter>;
    // A null text leaves the value unset, for callers that fill the number from bytes, exchange
    // data or scaled units. The checks are EXPECT because a fatal assertion needs a function
    // returning void, so a number comes back even after a failed check.
    Numeric Make(int32_t precision, int32_t scale, const char16_t* text) {
        Numeric n(Proxy()->NewNumeric(0), Deleter{Proxy()});
        EXPECT_EQ(n->SetPrecisionScale(precision, scale), 0);
        if (text) {
            EXPECT_EQ(n->SetFromText(text), 0);
        }
        return n;
    }
    static std::u16string Text(IHostNumeric* n) {
        // Room for 65 digits, a sign, a point and the terminator, at which the returned string
        // ends.
        char16_t buffer[100];
        EXPECT_GT(n->GetText(buffer, 100), 0);
        return buffer;
    }
};

TEST_F(HostNumericTest, PrecisionScaleRoundingAndClamping) {
    struct Case {
        const char16_t* text;
        int32_t precision, scale;
        int32_t status;
        const char16_t* expected;
    };
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. A value too large becomes the
    // largest the new form holds, with status 1: precision 5 and scale 1 leave four integer
    // digits, so -12345.6 becomes -9999.9. A value rounded to zero loses its minus sign.
    const Case cases[] = {
        {u"2.5", 10, 0, 0, u"3"},
        {u"-2.5", 10, 0, 0, u"-3"},
        {u"2.449", 10, 1, 0, u"2.4"},
        {u"0.005", 5, 2, 0, u"0.01"},
        {u"12345", 3, 0, 1, u"999"},
        {u"-12345.6", 5, 1, 1, u"-9999.9"},
        {u"-0.0001", 5, 2, 0, u"0.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
        // Held at scale 30 first, so that the rounding tested is that of the second
        // SetPrecisionScale.
        Numeric n = Make(65, 30, c.text);
        EXPECT_EQ(n->SetPrecisionScale(c.precision, c.scale), c.status);
        EXPECT_EQ(Text(n.get()), c.expected);
    }
    Numeric n = Make(65, 30, nullptr);
    EXPECT_EQ(n->SetPrecisionScale(66, 0), 105);
    EXPECT_EQ(n->SetPrecisionScale(10, 11), 105);
    EXPECT_EQ(n->SetFromText(u"1.2.3"), 101);
    EXPECT_EQ(n->SetFromText(u""), 101);
    EXPECT_EQ(n->SetFromText(u"  +7.25 "), 0);
    // 7.25 is exact in binary, so plain equality holds.
    EXPECT_EQ(n->GetDouble(), 7.25);
}

TEST_F(HostNumericTest, ByteFormAtEveryPrecision) {
    for (int32_t precision = 1; precision <= 65; ++precision) {
        // Nines fill every digit: precision 7 gives scale 2 and 99999.99, while precisions 1 and 2
        // give scale 0 and no point.
        int32_t scale = precision / 3 > 30 ? 30 : precision / 3;
        std::u16string digits(size_t(precision - scale), u'9');
        if (scale) digits += u'.' + std::u16string(size_t(scale), u'9');
        for (bool negative : {false, true}) {
            SCOPED_TRACE(::testing::Message() << precision << (negative ? " negative" : ""));
            std::u16string text = (negative ? u"-" : u"") + digits;
            Numeric a = Make(precision, scale, text.c_str());
            ASSERT_EQ(a->GetByteCount(), HostNumericByteCount(precision));
            // SetFromBytes is passed no precision or scale, so b takes those of a beforehand.
            Numeric b = Make(precision, scale, nullptr);
            ASSERT_EQ(b->SetFromBytes(a->GetBytes(), a->GetByteCount()), 0);
            EXPECT_EQ(b->Compare(a.get()), 0);
            EXPECT_EQ(Text(b.get()), text);
        }
    }
}

TEST_F(HostNumericTest, ExchangeFormHolds38Digits) {
    Numeric a = Make(38, 10, u"-9999999999999999999999999999.9999999999");
    uint8_t data[kHostNumericExchangeSize];
    ASSERT_EQ(a->CopyData(data), 0);
    EXPECT_EQ(data[16], 38);
    EXPECT_EQ(data[17], 10);
    // Begins with another precision and scale to show that SetData replaces both.
    Numeric b = Make(65, 30, nullptr);
    ASSERT_EQ(b->SetData(data, kHostNumericExchangeSize), 0);
    EXPECT_EQ(b->GetPrecision(), 38);
    EXPECT_EQ(b->GetScale(), 10);
    EXPECT_EQ(b->Compare(a.get()), 0);
    EXPECT_EQ(b->SetData(data, 17), 105);
    // Fifty digits exceed the form's 38, and the copy is refused, not cut.
    Numeric wide = Make(65, 0, u"12345678901234567890123456789012345678901234567890");
    EXPECT_EQ(wide->CopyData(data), 105);
}

TEST_F(HostNumericTest, SortKeysFollowNumericOrder) {
    // Values units / 10^scale with exact comparison by cross-multiplying.
    struct Value {
        int64_t units;
        int scale;
        Numeric numeric;
        uint8_t key[kHostNumericSortKeySize];
    };
    std::mt19937_64 random(12345);
    std::vector<Value> values;
    for (int i = 0; i < 400; ++i) {
        int64_t units = int64_t(random() % 2000000000000001ull) - 1000000000000000;
        // Zeros at differing scales must share one key, and the small units below make equal
        // values at different scales likely, such as 1 at scale 0 and 10 at scale 1.
        if (i % 7 == 0) units = 0;
        if (i % 11 == 0) units = int64_t(random() % 21) - 10;
        int scale = int(random() % 21);
        Numeric n = Make(65, scale, nullptr);
        ASSERT_EQ(n->SetScaled(units, scale), 0);
        Value v{units, scale, std::move(n), {}};
        ASSERT_EQ(v.numeric->WriteSortKey(v.key), 0);
        values.push_back(std::move(v));
    }
    // Each side is multiplied by the other's power of ten: 5 at scale 1 and 50 at scale 2 both
    // become 500. The largest product, 10^15 times 10^20, fits in 128 bits.
    auto exact = [](const Value& a, const Value& b) {
        __int128 x = a.units, y = b.units;
        for (int i = 0; i < b.scale; ++i) x *= 10;
        for (int i = 0; i < a.scale; ++i) y *= 10;
        return x < y ? -1 : x > y ? 1 : 0;
    };
    for (size_t i = 0; i < values.size(); ++i) {
        for (size_t j = 0; j < values.size(); j += 7) {
            int byKey = std::memcmp(values[i].key, values[j].key, kHostNumericSortKeySize);
            // memcmp promises only a sign, so it is reduced to -1, 0 or 1 to match the other two
            // comparisons.
            byKey = byKey < 0 ? -1 : byKey > 0 ? 1 : 0;
            ASSERT_EQ(byKey, exact(values[i], values[j])) << values[i].units << "e-" << values[i].scale << " vs "
                                                          << values[j].units << "e-" << values[j].scale;
            ASSERT_EQ(values[i].numeric->Compare(values[j].numeric.get()), byKey);
        }
    }
    // The extremes of DECIMAL(65,30).
    Numeric top = Make(65, 30, u"99999999999999999999999999999999999.999999999999999999999999999999");
    Numeric bottom = Make(65, 30, u"-99999999999999999999999999999999999.999999999999999999999999999999");
    Numeric tiny = Make(65, 30, u"0.000000000000000000000000000001");
    uint8_t kt[32], kb[32], ks[32];
    top->WriteSortKey(kt);
    bottom->WriteSortKey(kb);
    tiny->WriteSortKey(ks);
    // The smallest positive step must sort above the lowest negative and below the highest value,
    // though memcmp reads the bytes as unsigned.
    EXPECT_LT(std::memcmp(kb, ks, 32), 0);
    EXPECT_LT(std::memcmp(ks, kt, 32), 0);
}

}  // namespace
