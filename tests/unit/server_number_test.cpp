// Server number cells take a road of their own into integer, real and
// numeric values: the plain texts the server sends are turned into the slot
// without the host's parse. That road must give exactly what the general
// road (the host's parse of the cell's text, CItemValue::ParseServerNumber)
// gives: the same answer, the same error, the same bytes, a refusal where the
// host clamps. Each test stores the same cell both ways into fresh values of
// every number target, over edge cells and a seeded random set
// (TK_NUMBER_SEEDS=n runs n more seeds), and names the cell and the target of
// the first difference.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "host/HostFunctions.h"
#include "host/HostValue.h"
#include "host/Library.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/ServerNumber.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::ValueControl;

constexpr int32_t kLatin = 1252;
constexpr size_t kGuard = 8;
constexpr uint8_t kCanary = 0xA5;

// A value a cell is stored into: an item's row slot, or (item type 0) a host
// value of its own.
struct stTarget {
    const char* name;
    int32_t itemType;  // 0: an own host value of `hostType`
    uint32_t hostType;
    int32_t size;
    int32_t integerDigits = 0;
    int32_t decimalDigits = 0;
};

const stTarget kTargets[] = {
    {"int8 slot", ITEM_INT8, 0, 1},
    {"int16 slot", ITEM_INT16, 0, 2},
    {"int32 slot", ITEM_INT32, 0, 4},
    {"int64 slot", ITEM_INT64, 0, 8},
    {"uint8 slot", ITEM_UINT8, 0, 1},
    {"uint16 slot", ITEM_UINT16, 0, 2},
    {"uint32 slot", ITEM_UINT32, 0, 4},
    {"uint64 slot", ITEM_UINT64, 0, 8},
    {"real32 slot", ITEM_REAL32, 0, 4},
    {"real64 slot", ITEM_REAL64, 0, 8},
    {"numeric(12,2) slot", ITEM_NUMERIC, 0, 6, 10, 2},
    {"numeric(20,5) slot", ITEM_NUMERIC, 0, 9, 15, 5},
    {"numeric(1,0) slot", ITEM_NUMERIC, 0, 1, 1, 0},
    {"numeric(5,5) slot", ITEM_NUMERIC, 0, 3, 0, 5},
    {"numeric(18,0) slot", ITEM_NUMERIC, 0, 8, 18, 0},
    {"numeric(19,4) slot", ITEM_NUMERIC, 0, 9, 15, 4},
    {"numeric(38,2) slot", ITEM_NUMERIC, 0, 16, 36, 2},
    {"numeric(38,10) slot", ITEM_NUMERIC, 0, 16, 28, 10},
    {"numeric(38,30) slot", ITEM_NUMERIC, 0, 16, 8, 30},
    {"numeric(50,10) slot", ITEM_NUMERIC, 0, 21, 40, 10},
    {"numeric(12,2) in a short slot", ITEM_NUMERIC, 0, 4, 10, 2},
    {"own int32", 0, HOSTTYPE_INT32, 4},
    {"own uint64", 0, HOSTTYPE_UINT64, 8},
    {"own unchecked uint64", 0, HOSTTYPE_UINT64_UNCHECKED, 8},
    {"own int64", 0, HOSTTYPE_INT64, 8},
    {"own double", 0, HOSTTYPE_DOUBLE, 8},
    {"own float", 0, HOSTTYPE_FLOAT, 4},
};

// Everything a store left: its answer, the error reported, the value's NULL
// flag, its slot (guard bytes included) or held bytes.
struct stOutcome {
    int32_t stored = 0;
    uint32_t error = 0;
    bool null = false;
    std::vector<uint8_t> bytes;
    bool operator==(const stOutcome& o) const {
        return stored == o.stored && error == o.error && null == o.null && bytes == o.bytes;
    }
};

std::string Show(const stOutcome& o) {
    std::string out = "stored " + std::to_string(o.stored) + ", error " + std::to_string(o.error) +
                      (o.null ? ", NULL" : "") + ", bytes";
    for (uint8_t b : o.bytes) out += " " + std::to_string(b);
    return out;
}

class ServerNumberTest : public tk::test::ConvertingHostTest {
protected:
    void SetUp() override {
        tk::test::ConvertingHostTest::SetUp();
        if (HasFatalFailure()) return;
        mDecimals = ValueControl().liveDecimals();
    }
    void TearDown() override {
        ValueControl().setDecimalComma(0);
        tk::test::ConvertingHostTest::TearDown();
        EXPECT_EQ(ValueControl().liveDecimals(), mDecimals) << "decimals leaked";
    }

    // Stores the cell into a fresh value of the target, which holds a
    // previous value (7) so that a refused cell shows that it left it.
    stOutcome Store(const stTarget& target, const std::string& cell, bool general, stHostPointCache* point) {
        std::vector<uint8_t> slot(size_t(target.size) + kGuard, kCanary);
        CItemDescription* description = nullptr;
        CItemValue* value = new CItemValue(mContext, nullptr);
        value->AddInternalReference();
        if (target.itemType != 0) {
            description = new CItemDescription;
            description->AddRefInternal();
            description->InitFromDefinition(u"COL", u"TBL", u"col", 1, target.size, target.itemType, 0, 0, 0,
                                            target.integerDigits, target.decimalDigits);
            value->InitOnCallerBuffer(slot.data(), target.size);
            value->SetDescriptions(description, nullptr);
        } else {
            value->InitAsValue(target.hostType, target.size);
        }
        value->SetServerData("7", 1, kLatin);
        mContext->Clear();
        stOutcome out;
        out.stored = general ? value->ParseServerNumber(cell.data(), int64_t(cell.size()), kLatin)
                             : value->SetServerData(cell.data(), int64_t(cell.size()), kLatin, point);
        out.error = mContext->HasReport() ? mContext->GetErrorId() : 0;
        out.null = value->IsNull();
        if (target.itemType != 0) {
            out.bytes = slot;
        } else {
            const void* data = value->GetDataPointer();
            const int64_t size = value->GetDataLength();
            if (data && size > 0) out.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
        }
        value->ReleaseInternalReference();
        if (description) description->ReleaseInternal();
        mContext->Clear();
        return out;
    }

    // The cell into every target both ways.
    void ExpectSameBothWays(const std::string& cell) {
        for (const stTarget& target : kTargets) {
            stHostPointCache point;
            const stOutcome plain = Store(target, cell, false, &point);
            const stOutcome general = Store(target, cell, true, nullptr);
            EXPECT_TRUE(plain == general) << "cell '" << cell << "' into " << target.name << ": plain road "
                                          << Show(plain) << ", general road " << Show(general);
        }
    }

    int64_t mDecimals = 0;
};

int ExtraSeeds() {
    const char* seeds = std::getenv("TK_NUMBER_SEEDS");
    return seeds ? std::atoi(seeds) : 0;
}

// A random cell: mostly the shapes the server sends (integers of every
// length around the types' limits, decimals up to 65 digits and 30 places,
// shortest texts of random doubles), sometimes one it never sends (a '+',
// blanks, a lone point, an exponent on a decimal, a stray letter).
std::string RandomCell(std::mt19937_64& random) {
    auto pick = [&](int n) { return int(random() % uint64_t(n)); };
    if (pick(5) == 0) {
        double d = 0;
        switch (pick(4)) {
        case 0: {
            uint64_t bits = random();
            std::memcpy(&d, &bits, sizeof d);
            if (!std::isfinite(d)) d = 1.5;
            break;
        }
        case 1: d = double(int64_t(random() % 2000000001) - 1000000000) / std::pow(10.0, pick(12)); break;
        case 2: d = float(double(int64_t(random())) / std::pow(10.0, pick(30))); break;
        default: d = std::ldexp(double(random() % 1000000 + 1), pick(2000) - 1000); break;
        }
        char text[64];
        const std::to_chars_result r = std::to_chars(text, text + sizeof text, d);
        return std::string(text, r.ptr);
    }
    std::string cell;
    if (pick(30) == 0) cell += " ";
    const int sign = pick(3);
    if (sign == 1) cell += '-';
    if (sign == 2 && pick(10) == 0) cell += '+';
    if (pick(8) == 0) cell.append(size_t(1 + pick(5)), '0');
    const int whole = pick(6) == 0 ? pick(3) : 1 + pick(pick(2) ? 21 : 40);
    for (int i = 0; i < whole; ++i) cell += char('0' + pick(10));
    if (pick(2)) {
        cell += '.';
        const int fraction = pick(4) == 0 ? 25 + pick(9) : pick(8);
        for (int i = 0; i < fraction; ++i) cell += char(i == fraction - 1 && pick(3) == 0 ? '5' : '0' + pick(10));
    }
    switch (pick(25)) {
    case 0: cell += "e" + std::to_string(pick(60) - 30); break;
    case 1: cell += "x"; break;
    case 2: cell += " "; break;
    default: break;
    }
    return cell;
}

TEST_F(ServerNumberTest, EdgeCellsAlikeOnBothRoads) {
    const char* const cells[] = {
        // Integers at the types' limits, signs and leading zeros.
        "0", "-0", "007", "-007", "127", "128", "-128", "-129", "255", "256", "32767", "32768", "-32768", "-32769",
        "65535", "65536", "2147483647", "2147483648", "-2147483648", "-2147483649", "4294967295", "4294967296",
        "9223372036854775807", "9223372036854775808", "-9223372036854775808", "-9223372036854775809",
        "18446744073709551615", "18446744073709551616", "99999999999999999999", "-1",
        // Decimals: rounding half away from zero at the scale, precision
        // limits, more places than the item's, the host's widest text.
        "0.5", "-0.5", "1.5", "0.005", "-0.005", "0.00499999", "0.015", "-0.015", "99.995", "9999999999.99",
        "9999999999.994", "9999999999.995", "-9999999999.995", "10000000000", "0.00000", "-0.00",
        "12345678901234567890.12345", "99999999999999999999999999999999999", "999999999999999999999999999999999999",
        "0.123456789012345678901234567890", "0.1234567890123456789012345678901", "-0.000000000000000000000000000005",
        "12345678.12345678901234567890123456789", "0.004999999999999999999999999999995",
        // Eighteen digits, the widest precision stored in 64 bits, and one more.
        "999999999999999999", "-999999999999999999", "1000000000000000000", "999999999999999999.4",
        "999999999999999999.5", "-99999999999999999.5", "9999999999999999.995", "99999999999999.99995",
        // Reals: exact and inexact texts, the double's ends, exponents,
        // fifteen digits and more, floats beyond their range.
        "0.1", "-0.1", "1.5", "123456.75", "1e3", "1E-3", "-2.5e-10", "1.7976931348623157e308", "1.8e308", "1e309",
        "4.9e-324", "2.2250738585072014e-308", "2.225073858507201e-308", "123456789012345", "1234567890123456",
        "9007199254740993", "0.30000000000000004", "3.4028234663852886e38", "3.4028236e38", "1e-46",
        "0.000000000000000000001", "123.4500", "100000000000000000000000",
        // Forms the server never sends: the general road decides.
        "+5", " 5", "5 ", ".5", "5.", "-", "", "1e", "1e+", "1.2.3", "0x10", "inf", "nan", "12a", "1,5"};
    for (const char* cell : cells) ExpectSameBothWays(cell);
}

TEST_F(ServerNumberTest, RandomCellsAlikeOnBothRoads) {
    const int seeds = 3 + ExtraSeeds();
    for (int seed = 1; seed <= seeds; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937_64 random(uint64_t(seed) * 104729 + 7);
        for (int i = 0; i < 400; ++i) ExpectSameBothWays(RandomCell(random));
        if (HasFailure()) break;
    }
}

// With a host that writes a decimal comma, a point is no decimal point to
// its parse: the cells with one take the general road, and both roads give
// the host's answer; integers are read alike.
TEST_F(ServerNumberTest, DecimalCommaHostReadsNoPoint) {
    ValueControl().setDecimalComma(1);
    stHostPointCache point;
    EXPECT_FALSE(point.Reads());
    for (const char* cell : {"12.5", "-0.5", "1.5e3", "1e3", "42", "-129", "12345678901234567890"})
        ExpectSameBothWays(cell);
    // The cache holds its answer until it is told to forget it (the reader
    // forgets it with every row).
    ValueControl().setDecimalComma(0);
    EXPECT_FALSE(point.Reads());
    point.Forget();
    EXPECT_TRUE(point.Reads());
}

// The kept answer lasts one operation: a row read again by a later one (a
// cursor going back to its current row) finds the host's decimal point as it
// is then. Entering the driver's lock again inside the operation keeps it.
TEST_F(ServerNumberTest, HostPointIsAskedAgainByTheNextOperation) {
    stHostPointCache point;
    gDriverLock.Enter();
    EXPECT_TRUE(point.Reads());
    ValueControl().setDecimalComma(1);
    gDriverLock.Enter();
    gDriverLock.Leave();
    EXPECT_TRUE(point.Reads());
    gDriverLock.Leave();

    // The next operation: a real cell with a point is refused as the host's
    // parse refuses it, not taken by the answer of the operation before.
    platform::ReentrantLockGuard next(gDriverLock);
    const stTarget real{"real64 slot", ITEM_REAL64, 0, 8};
    const stOutcome plain = Store(real, "12.5", false, &point);
    EXPECT_TRUE(plain == Store(real, "12.5", true, nullptr)) << Show(plain);
    EXPECT_EQ(plain.stored, 0);
}

// The plain road takes the cells the server sends by itself: with the host's
// parse out of reach, they are still stored, and exactly.
TEST_F(ServerNumberTest, PlainCellsNeedNoHostParse) {
    struct Case {
        const char* cell;
        stTarget target;
        std::vector<uint8_t> bytes;  // the slot
    } cases[] = {
        {"-2", {"int16", ITEM_INT16, 0, 2}, {0xFE, 0xFF}},
        {"4294967295", {"uint32", ITEM_UINT32, 0, 4}, {0xFF, 0xFF, 0xFF, 0xFF}},
        {"-9223372036854775808", {"int64", ITEM_INT64, 0, 8}, {0, 0, 0, 0, 0, 0, 0, 0x80}},
        {"0.5", {"real64", ITEM_REAL64, 0, 8}, {0, 0, 0, 0, 0, 0, 0xE0, 0x3F}},
        {"-1.5", {"real32", ITEM_REAL32, 0, 4}, {0, 0, 0xC0, 0xBF}},
        // 1234.565 at scale 2: 123457 units (0x01E241), half away from zero.
        {"1234.565", {"numeric(12,2)", ITEM_NUMERIC, 0, 6, 10, 2}, {0x41, 0xE2, 0x01, 0, 0, 0}},
        {"-0.01", {"numeric(12,2)", ITEM_NUMERIC, 0, 6, 10, 2}, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    };
    const HostConversionFn conversion = gHostConversion;
    for (const Case& c : cases) {
        stHostPointCache point;
        point.known = 1;  // the host reads a point, as asked in this operation
        point.operation = gDriverLock.EntryCount();
        gHostConversion = nullptr;
        const stOutcome out = Store(c.target, c.cell, false, &point);
        gHostConversion = conversion;
        std::vector<uint8_t> expected = c.bytes;
        expected.resize(expected.size() + kGuard, kCanary);
        EXPECT_EQ(out.stored, 1) << c.cell;
        EXPECT_EQ(out.error, 0u) << c.cell;
        EXPECT_EQ(out.bytes, expected) << c.cell << " into " << c.target.name << ": " << Show(out);
    }
}

}  // namespace
