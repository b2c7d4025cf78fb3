// Item values bound to the stand-in runtime: server cells of every item type
// read into a row slot and into an own host value, then out as host values
// and back to text; the server's date and time shapes; conversion errors
// (error 53) that leave the previous content; the code-page routing of
// narrow and UTF-16 text; bounded reads and writes of slots that need not be
// terminated; equality, ordering and hashing; re-typing; and memo files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/ErrorContext.h"
#include "host/HostDateTime.h"
#include "host/HostString.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/TemporalText.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/TempDir.h"

namespace {

using tk::test::Runtime;

// Code-page numbers handed over with a cell to say how its bytes are encoded; the host's own code
// page is set separately through Runtime().setCharset.
constexpr int32_t kUtf8 = 65001;
constexpr int32_t kLatin = 1252;
// Each slot is followed by eight bytes of 0xA5. A store that runs past the capacity changes one of
// them, which GuardIntact then reports.
constexpr size_t kGuard = 8;
constexpr uint8_t kCanary = 0xA5;

// Widens byte by byte, which is right for ASCII only: a byte from 0x80 up would become an
// unrelated code unit.
std::u16string U16(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Makes a text printable in failure messages. Each code unit outside ASCII turns into '?', so
// different texts can look alike here and an exact comparison still has to follow.
std::string Show(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out += c < 128 ? char(c) : '?';
    return out;
}

// The value's text through the host's conversion to a UTF-16 text.
std::u16string TextOf(const CHostValue& v) {
    // ConvertTo changes the value it is called on, so the conversion runs on a copy and the
    // caller's value keeps its type.
    CHostValue t(v);
    // A status of 100 or more counts as a failed conversion. The marker text differs from the
    // texts the tests expect, so the failure shows up as a mismatch.
    if (t.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= 100) return u"<no text>";
    const char16_t* w = nullptr;
    t.GetWideText(&w);
    return w ? std::u16string(w) : std::u16string();
}

// The value's data without a terminator.
std::string BytesOf(const CHostValue& v) {
    const void* p = nullptr;
    int64_t n = 0;
    // A failing call or a null address reads as no bytes, so a value without data compares equal
    // to an empty string.
    if (v.GetDataAddress(&p) != 0 || v.GetDataSizeNoTerminator(&n) != 0 || !p) return {};
    return std::string(static_cast<const char*>(p), size_t(n));
}

// Fixture for item values on the in-process host. The helpers create descriptions and values, keep
// one reference to each in the vectors and leave the release to TearDown, so a test can drop its
// pointers freely. Values created outside the helpers have to be released by the test itself.
class ItemValueTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_TRUE(tk::test::InProcessCalculationsReady());
        // Taken before the fixture creates anything, so the comparison at the end of TearDown
        // counts only strings made by the test.
        mStrings = Runtime().liveStrings();
        mContext = new CErrorContext;
        mContext->AddRef();
    }
    void TearDown() override {
        // Values go before the descriptions and the context they were given. The live strings are
        // counted last, because an own value can hold a host string until it is released; counting
        // earlier would report such strings as leaks.
        for (CItemValue* v : mValues) v->ReleaseInternalReference();
        mValues.clear();
        for (CItemDescription* d : mDescriptions) d->ReleaseInternal();
        mDescriptions.clear();
        mContext->Release();
        // Several tests switch the host's code page, and the runtime is reached through a global
        // accessor, so the default is put back for the next test.
        Runtime().setCharset(0);
        EXPECT_EQ(Runtime().liveStrings(), mStrings) << "host strings leaked";
    }

    CItemDescription* Describe(int32_t itemType, int32_t size, int32_t integerDigits = 0, int32_t decimalDigits = 0) {
        CItemDescription* d = new CItemDescription;
        d->AddRefInternal();
        mDescriptions.push_back(d);
        // The fixed names COL and TBL reappear in error reports, where the failure test looks for
        // them.
        EXPECT_EQ(d->InitFromDefinition(u"COL", u"TBL", u"col", 1, size, itemType, 0, 0, 0, integerDigits,
                                        decimalDigits),
                  1);
        return d;
    }
    CItemValue* NewValue() {
        // Starts unset: it has neither storage nor a description until SlotValue, OwnValue or the
        // test itself binds it.
        CItemValue* v = new CItemValue(mContext, nullptr);
        v->AddInternalReference();
        mValues.push_back(v);
        return v;
    }
    // A value on a slot of `capacity` bytes, followed by guard bytes.
    CItemValue* SlotValue(std::vector<uint8_t>& slot, int32_t itemType, int32_t capacity, int32_t integerDigits = 0,
                          int32_t decimalDigits = 0) {
        // The capacity is zeroed and the guard behind it keeps the canary. The value works
        // directly on this memory, so the vector must outlive its use and must not be resized.
        // Passing the same vector to a second SlotValue call rewrites the bytes and may move them,
        // which ends the use of the earlier value.
        slot.assign(size_t(capacity) + kGuard, kCanary);
        std::memset(slot.data(), 0, size_t(capacity));
        CItemValue* v = NewValue();
        v->InitOnCallerBuffer(slot.data(), capacity);
        v->SetDescriptions(Describe(itemType, capacity, integerDigits, decimalDigits), nullptr);
        return v;
    }
    CItemValue* OwnValue(int32_t itemType, int32_t size, int32_t integerDigits = 0, int32_t decimalDigits = 0) {
        // The value owns its storage here, a host value whose type follows from the item type, so
        // there is no caller memory and no guard to check.
        CItemValue* v = NewValue();
        v->InitAsValue(ItemTypeToHostType(itemType), size);
        v->SetDescriptions(Describe(itemType, size, integerDigits, decimalDigits), nullptr);
        return v;
    }
    static bool GuardIntact(const std::vector<uint8_t>& slot, size_t capacity) {
        for (size_t i = capacity; i < slot.size(); ++i) {
            if (slot[i] != kCanary) return false;
        }
        return true;
    }
    // Answers 0 when nothing was reported, so one comparison with 53 proves both that a report
    // exists and that it has the right number.
    uint32_t ReportedError() const { return mContext->HasReport() ? mContext->GetErrorId() : 0; }

    CErrorContext* mContext = nullptr;
    std::vector<CItemValue*> mValues;
    std::vector<CItemDescription*> mDescriptions;
    int64_t mStrings = 0;
};

// ---- Server cells of every item type, both storage modes.

// Where a case is stored: memo items live in own values only, and only a
// slot cuts a text to its size.
constexpr int kSlotMode = 1, kOwnMode = 2, kBothModes = 3;

// One cell as the server sends it, with the item it goes into and the value expected back. Size is
// the slot's capacity in bytes, including room for a terminator where the type has one: nine for
// the eight digits of a date, ten for the nine digits of a time.
struct ServerCell {
    const char* what;
    int32_t itemType;
    int32_t size;
    int32_t integerDigits;
    int32_t decimalDigits;
    std::string cell;
    int32_t codePage;
    std::u16string text;  // the value read out, as text (empty: compare bytes)
    std::string bytes;    // the value's data without terminator, when text is empty
    // Last and with a default, so that only the rows limited to one storage mode have to name it.
    int modes = kBothModes;
};

// Rows pair the limits of a type with the exact text or bytes read back. A date-time reads as 17
// digits, year down to milliseconds: "2024-02-29 13:45:07.5" gives 20240229134507500, the single
// fraction digit counting as 500 ms. A text of "abcde" fits a slot of 6 whole, but a slot of 4
// keeps "abc" and a terminator.
const ServerCell kServerCells[] = {
    {"TINYINT min", ITEM_INT8, 1, 0, 0, "-128", kLatin, u"-128", ""},
    {"TINYINT max", ITEM_INT8, 1, 0, 0, "127", kLatin, u"127", ""},
    {"TINYINT UNSIGNED max", ITEM_UINT8, 1, 0, 0, "255", kLatin, u"255", ""},
    {"SMALLINT min", ITEM_INT16, 2, 0, 0, "-32768", kLatin, u"-32768", ""},
    {"SMALLINT UNSIGNED max", ITEM_UINT16, 2, 0, 0, "65535", kLatin, u"65535", ""},
    {"INT min", ITEM_INT32, 4, 0, 0, "-2147483648", kLatin, u"-2147483648", ""},
    {"INT max", ITEM_INT32, 4, 0, 0, "2147483647", kLatin, u"2147483647", ""},
    {"INT UNSIGNED max", ITEM_UINT32, 4, 0, 0, "4294967295", kLatin, u"4294967295", ""},
    {"BIGINT min", ITEM_INT64, 8, 0, 0, "-9223372036854775808", kLatin, u"-9223372036854775808", ""},
    {"BIGINT max", ITEM_INT64, 8, 0, 0, "9223372036854775807", kLatin, u"9223372036854775807", ""},
    {"BIGINT UNSIGNED max", ITEM_UINT64, 8, 0, 0, "18446744073709551615", kUtf8, u"18446744073709551615", ""},
    {"DECIMAL(10,2)", ITEM_CURRENCY, 10, 8, 2, "-99999999.99", kLatin, u"-99999999.99", ""},
    {"DECIMAL(20,0)", ITEM_NUMERIC, 9, 20, 0, "99999999999999999999", kLatin, u"99999999999999999999", ""},
    {"DECIMAL(38,10)", ITEM_NUMERIC, 16, 28, 10, "-9999999999999999999999999999.9999999999", kUtf8,
     u"-9999999999999999999999999999.9999999999", ""},
    {"DECIMAL(65,30) as a real", ITEM_REAL64, 8, 0, 0, "-12345678.500000000000000000000000000000", kLatin,
     u"-12345678.5", ""},
    {"FLOAT max", ITEM_REAL32, 4, 0, 0, "3.40282e38", kLatin, u"3.40282e+38", ""},
    {"FLOAT small", ITEM_REAL32, 4, 0, 0, "-1.17549e-38", kLatin, u"-1.17549e-38", ""},
    {"DOUBLE max", ITEM_REAL64, 8, 0, 0, "1.7976931348623157e308", kLatin, u"1.7976931348623157e+308", ""},
    {"DOUBLE min normal", ITEM_REAL64, 8, 0, 0, "2.2250738585072014e-308", kLatin, u"2.2250738585072014e-308", ""},
    {"BOOLEAN F", ITEM_BOOLEAN, 1, 0, 0, "F", kLatin, u"0", ""},
    {"BOOLEAN 0.5", ITEM_BOOLEAN, 1, 0, 0, "0.5", kLatin, u"0", ""},
    {"BOOLEAN True", ITEM_BOOLEAN, 1, 0, 0, "True", kLatin, u"1", ""},
    {"DATE zero, dashes removed", ITEM_DATE, 9, 0, 0, "00000000", kLatin, u"", "00000000"},
    {"DATE max", ITEM_DATE, 9, 0, 0, "9999-12-31", kLatin, u"", "99991231"},
    {"DATE of a DATETIME", ITEM_DATE, 9, 0, 0, "2024-02-29 13:45:07", kLatin, u"", "20240229"},
    {"DATETIME(0) max, dashes removed", ITEM_DATETIME, 8, 0, 0, "99991231 23:59:59", kLatin, u"99991231235959000", ""},
    {"DATETIME(3)", ITEM_DATETIME, 8, 0, 0, "20240229 13:45:07.123", kLatin, u"20240229134507123", ""},
    {"DATETIME(6) of whole milliseconds", ITEM_DATETIME, 8, 0, 0, "20240229 13:45:07.123000", kLatin,
     u"20240229134507123", ""},
    {"DATETIME one fraction digit", ITEM_DATETIME, 8, 0, 0, "2024-02-29 13:45:07.5", kLatin, u"20240229134507500", ""},
    {"TIMESTAMP", ITEM_DATETIME, 8, 0, 0, "2038-01-19 03:14:07", kUtf8, u"20380119031407000", ""},
    {"old TIMESTAMP digits", ITEM_DATETIME, 8, 0, 0, "20380119031407", kLatin, u"20380119031407000", ""},
    {"YEAR", ITEM_DATETIME, 8, 0, 0, "2024", kLatin, u"20240101000000000", ""},
    {"TIME(3) of day into a time item", ITEM_TIME, 10, 0, 0, "13:45:07.5", kLatin, u"", "134507500"},
    {"DATETIME into a time item", ITEM_TIME, 10, 0, 0, "2024-02-29 13:45:07.5", kLatin, u"", "134507500"},
    {"DATE into a time item", ITEM_TIME, 10, 0, 0, "2024-02-29", kLatin, u"", "000000000"},
    {"TIME of 100 hours as text", ITEM_TEXT, 11, 0, 0, "-838:59:59", kLatin, u"-838:59:59", ""},
    {"BIT(1)", ITEM_BINARY, 3, 0, 0, std::string("\x01", 1), kLatin, u"", std::string("\x01", 1)},
    {"BIT(64)", ITEM_BINARY, 10, 0, 0, std::string(8, '\xFF'), kLatin, u"", std::string(8, '\xFF')},
    {"latin1 e-acute", ITEM_TEXT, 11, 0, 0, "\xE9", kLatin, u"", "\xE9"},
    {"utf8 e-acute into the host code page", ITEM_TEXT, 11, 0, 0, "\xC3\xA9", kUtf8, u"", "\xE9"},
    {"utf8mb4 emoji into UTF-16", ITEM_UNICODE_TEXT, 10, 0, 0, "\xF0\x9F\x98\x80", kUtf8, u"\U0001F600", ""},
    {"utf8mb4 emoji into the host code page", ITEM_TEXT, 11, 0, 0, "\xF0\x9F\x98\x80", kUtf8, u"", "?"},
    {"CHAR filled to its width", ITEM_TEXT, 6, 0, 0, "abcde", kLatin, u"abcde", ""},
    {"CHAR cut to the slot", ITEM_TEXT, 4, 0, 0, "abcde", kLatin, u"abc", "", kSlotMode},
    {"fixed text filled to the end", ITEM_FIXED_TEXT, 5, 0, 0, "abcde", kLatin, u"abcde", ""},
    {"BLOB with NUL bytes", ITEM_BINARY, 12, 0, 0, std::string("a\0b\0c", 5), kLatin, u"", std::string("a\0b\0c", 5)},
    {"binary memo with NUL bytes", ITEM_BINARY_MEMO, 8, 0, 0, std::string("\0x\0", 3), kLatin, u"",
     std::string("\0x\0", 3), kOwnMode},
    {"text memo in UTF-8", ITEM_TEXT_MEMO, 8, 0, 0, "na\xC3\xAFve", kUtf8, u"", "na\xEFve", kOwnMode},
    {"unicode memo in UTF-8", ITEM_UNICODE_MEMO, 8, 0, 0, "na\xC3\xAFve", kUtf8, u"na\u00EFve", "", kOwnMode},
    {"ENUM as an integer", ITEM_INT32, 4, 0, 0, "3", kLatin, u"3", ""},
    {"duration through a 64-bit integer", ITEM_DURATION, 8, 0, 0, "42", kLatin, u"42", ""},
};

TEST_F(ItemValueTest, ServerCellsOfEveryItemTypeReadBackInBothModes) {
    for (const ServerCell& c : kServerCells) {
        SCOPED_TRACE(c.what);
        for (int mode : {VALUE_MODE_CALLER_BUFFER, VALUE_MODE_HOST_VALUE}) {
            // The mode bits say where a row applies; a row limited to one mode is skipped in the
            // other.
            if (!(c.modes & (mode == VALUE_MODE_CALLER_BUFFER ? kSlotMode : kOwnMode))) continue;
            SCOPED_TRACE(mode == VALUE_MODE_CALLER_BUFFER ? "row slot" : "own value");
            // The context is shared by all rows, so a report left by an earlier one would make the
            // check for no report fail here.
            mContext->Clear();
            std::vector<uint8_t> slot;
            CItemValue* v = mode == VALUE_MODE_CALLER_BUFFER
                                ? SlotValue(slot, c.itemType, c.size, c.integerDigits, c.decimalDigits)
                                : OwnValue(c.itemType, c.size, c.integerDigits, c.decimalDigits);
            // The length is passed explicitly and not taken from a terminator, which is what lets
            // cells with embedded NUL bytes through. A refused cell prints the error text.
            ASSERT_EQ(v->SetServerData(c.cell.data(), int64_t(c.cell.size()), c.codePage), 1)
                << Show(mContext->GetErrorText() ? mContext->GetErrorText() : u"");
            EXPECT_FALSE(mContext->HasReport());
            if (mode == VALUE_MODE_CALLER_BUFFER) {
                EXPECT_TRUE(GuardIntact(slot, size_t(c.size)));
            }

            CHostValue out;
            ASSERT_EQ(v->GetValue(out), 1);
            // The value must come out in the host type that belongs to the item type, whichever
            // storage it was read from.
            EXPECT_EQ(out.GetTypeCode(), ItemTypeToHostType(c.itemType));
            EXPECT_FALSE(out.IsNull());
            if (!c.text.empty()) {
                // The first comparison gives a readable message; the second is the exact one,
                // since Show maps all non-ASCII characters to '?'.
                EXPECT_EQ(Show(TextOf(out)), Show(c.text));
                EXPECT_EQ(TextOf(out), c.text);
            } else {
                // An empty expected text marks a row whose result is compared as raw bytes: binary
                // data, dates, times and narrow text outside ASCII.
                EXPECT_EQ(BytesOf(out), c.bytes);
            }
        }
    }
}

TEST_F(ItemValueTest, NullAndEmptyCells) {
    std::vector<uint8_t> slot;
    CItemValue* v = SlotValue(slot, ITEM_INT32, 4);
    ASSERT_EQ(v->SetServerData("17", 2, kLatin), 1);
    // SetNull does more than set a flag: the four bytes that held 17 are cleared to zero as well.
    v->SetNull();
    EXPECT_TRUE(v->IsNull());
    EXPECT_EQ(std::vector<uint8_t>(slot.begin(), slot.begin() + 4), std::vector<uint8_t>(4, 0));
    CHostValue out;
    // Reading a NULL succeeds, and the result keeps the item's host type instead of becoming
    // untyped.
    ASSERT_EQ(v->GetValue(out), 1);
    EXPECT_TRUE(out.IsNull());
    EXPECT_EQ(out.GetTypeCode(), HOSTTYPE_INT32);

    // A store after NULL clears the flag.
    ASSERT_EQ(v->SetServerData("5", 1, kLatin), 1);
    EXPECT_FALSE(v->IsNull());

    // An empty cell is an empty value of the type, not NULL.
    CItemValue* b = OwnValue(ITEM_BOOLEAN, 1);
    // Zero bytes of input give false for a boolean, which reads out as 0 and is not NULL.
    ASSERT_EQ(b->SetServerData("", 0, kLatin), 1);
    ASSERT_EQ(b->GetValue(out), 1);
    EXPECT_FALSE(out.IsNull());
    EXPECT_EQ(TextOf(out), u"0");
    CItemValue* t = SlotValue(slot, ITEM_TEXT, 6);
    ASSERT_EQ(t->SetServerData("abc", 3, kLatin), 1);
    // The shorter text must not leave the old one behind: all six bytes are zero afterwards, not
    // just the first.
    ASSERT_EQ(t->SetServerData("", 0, kLatin), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data()), 6), std::string(6, '\0'));
    EXPECT_TRUE(t->IsEmptyText());
}

// ---- Conversion failures: error 53, previous content kept.

struct BadCell {
    const char* what;
    int32_t itemType;
    int32_t size;
    // Stored first, so that the failed store has a known content to leave alone.
    std::string good;
    std::string bad;
};

// Rows sit close to the limits of their types: 128 is one past a signed byte, 4294967296 is 2 to
// the 32nd, and 24:00:00 is the first time that no longer fits a day. A date-time of whole
// milliseconds such as .123000 is accepted, but .123456 is refused because its last digits would
// be lost.
const BadCell kBadCells[] = {
    {"text that is no number", ITEM_INT32, 4, "7", "12abc"},
    {"empty-looking number", ITEM_INT32, 4, "7", " "},
    {"INT out of range", ITEM_INT32, 4, "7", "4294967296"},
    {"TINYINT out of range", ITEM_INT8, 1, "7", "128"},
    {"TINYINT UNSIGNED out of range", ITEM_UINT8, 1, "7", "256"},
    {"TINYINT UNSIGNED below zero", ITEM_UINT8, 1, "7", "-1"},
    {"DECIMAL(65,30) past a double's digits", ITEM_REAL64, 8, "7", "12345678901234567890123456789012345.123456789"},
    {"DECIMAL(65,30) past a double's digits", ITEM_REAL64, 8, "7", "0.100000000000000000000000000001"},
    {"DATETIME(6) with microseconds", ITEM_DATETIME, 8, "2024-01-02 03:04:05", "2024-01-02 03:04:05.123456"},
    {"TIME(6) with microseconds into a time item", ITEM_TIME, 10, "12:00:00", "12:00:00.000001"},
    {"unsigned below zero", ITEM_UINT32, 4, "7", "-1"},
    {"negative TIME into a date-time", ITEM_DATETIME, 8, "2024-01-02 03:04:05", "-838:59:59"},
    {"TIME of 838 hours into a date-time", ITEM_DATETIME, 8, "2024-01-02 03:04:05", "838:59:59"},
    {"TIME of 24 hours into a date-time", ITEM_DATETIME, 8, "2024-01-02 03:04:05", "24:00:00"},
    {"TIME of 100 hours into a time item", ITEM_TIME, 10, "12:00:00", "100:00:00"},
    {"negative TIME into a time item", ITEM_TIME, 10, "12:00:00", "-01:00:00"},
    {"time only into a date item", ITEM_DATE, 9, "2024-01-02", "13:45"},
    {"month 13", ITEM_DATE, 9, "2024-01-02", "2024-13-01"},
    {"minute 60", ITEM_DATETIME, 8, "2024-01-02 03:04:05", "2024-01-02 03:60:05"},
    {"letters as a date", ITEM_DATETIME, 8, "2024-01-02 03:04:05", "yesterday"},
    {"a date of nine digits", ITEM_DATE, 9, "2024-01-02", "202401021"},
    {"dashes in the wrong places", ITEM_DATE, 9, "2024-01-02", "20-2401-02"},
};

TEST_F(ItemValueTest, FailedCellsRaiseError53AndKeepThePreviousContent) {
    for (const BadCell& c : kBadCells) {
        SCOPED_TRACE(c.what);
        for (int mode : {VALUE_MODE_CALLER_BUFFER, VALUE_MODE_HOST_VALUE}) {
            std::vector<uint8_t> slot;
            CItemValue* v = mode == VALUE_MODE_CALLER_BUFFER ? SlotValue(slot, c.itemType, c.size)
                                                             : OwnValue(c.itemType, c.size);
            ASSERT_EQ(v->SetServerData(c.good.data(), int64_t(c.good.size()), kLatin), 1);
            // For a slot this snapshot catches changes to the raw bytes, guard included. An own
            // value leaves the vector empty, so there the comparison of the two values read out
            // does the work.
            std::vector<uint8_t> before = slot;
            CHostValue was;
            ASSERT_EQ(v->GetValue(was), 1);
            // Cleared between the good and the bad store, so the report checked below can only
            // come from the bad one.
            mContext->Clear();

            EXPECT_EQ(v->SetServerData(c.bad.data(), int64_t(c.bad.size()), kLatin), 0);
            EXPECT_EQ(ReportedError(), 53u);
            EXPECT_EQ(mContext->GetReportLevel(), kReportError);
            // The report names the column and table of the value's description, here the fixed
            // names given by Describe.
            EXPECT_EQ(std::u16string(mContext->GetItemName()), u"COL");
            EXPECT_EQ(std::u16string(mContext->GetTableName()), u"TBL");
            EXPECT_EQ(slot, before);
            CHostValue now;
            ASSERT_EQ(v->GetValue(now), 1);
            EXPECT_EQ(TextOf(now), TextOf(was));

            // A NULL value stays NULL.
            v->SetNull();
            EXPECT_EQ(v->SetServerData(c.bad.data(), int64_t(c.bad.size()), kLatin), 0);
            EXPECT_TRUE(v->IsNull());
        }
    }
}

TEST_F(ItemValueTest, HostValuesTheItemCannotTakeRaiseError53) {
    CItemValue* v = OwnValue(ITEM_INT32, 4);
    CHostValue seven;
    seven.SetInt32(7);
    ASSERT_EQ(v->SetValue(seven), 1);
    mContext->Clear();
    // Two raw bytes have no reading as a 32-bit integer, so the store is refused and the 7 must
    // survive.
    CHostValue binary;
    binary.SetType(HOSTTYPE_BINARY);
    binary.SetData("\x01\x02", 2);
    EXPECT_EQ(v->SetValue(binary), 0);
    EXPECT_EQ(ReportedError(), 53u);
    CHostValue out;
    ASSERT_EQ(v->GetValue(out), 1);
    EXPECT_EQ(TextOf(out), u"7");

    // Without an error context the failure is still answered.
    CItemValue* lone = new CItemValue(nullptr, nullptr);
    lone->AddInternalReference();
    lone->InitAsValue(HOSTTYPE_INT32, 4);
    EXPECT_EQ(lone->SetValue(binary), 0);
    lone->ReleaseInternalReference();
}

// ---- The server's date and time shapes.

struct TemporalShape {
    const char* text;
    // Settles the one ambiguous length: "2024" is the year when true, while "1345" is 13:45 when
    // false.
    bool yearForFourDigits;
    bool ok;
    int32_t year, month, day;
    // Hours may exceed a day, since a server TIME reaches 838; only minutes and seconds are
    // limited to 59.
    int64_t hours;
    int32_t minutes, seconds, milliseconds;
    // A minus sign alone does not set it: "-00:00:00" is expected as not negative.
    bool negative;
};

const TemporalShape kShapes[] = {
    {"2024-02-29 13:45:07", true, true, 2024, 2, 29, 13, 45, 7, 0, false},
    {"2024-02-29T13:45:07.1", true, true, 2024, 2, 29, 13, 45, 7, 100, false},
    {"20240229 13:45:07.12", true, true, 2024, 2, 29, 13, 45, 7, 120, false},
    {"2024-02-29 13:45:07.123456", true, true, 2024, 2, 29, 13, 45, 7, 123, false},
    {"20240229134507", true, true, 2024, 2, 29, 13, 45, 7, 0, false},
    {"20240229134507.25", true, true, 2024, 2, 29, 13, 45, 7, 250, false},
    {"0000-00-00", true, true, 0, 0, 0, 0, 0, 0, 0, false},
    {"99991231", true, true, 9999, 12, 31, 0, 0, 0, 0, false},
    {"-838:59:59", true, true, 0, 0, 0, 838, 59, 59, 0, true},
    {"838:59:59.000001", true, true, 0, 0, 0, 838, 59, 59, 0, false},
    {"1:02:03", true, true, 0, 0, 0, 1, 2, 3, 0, false},
    {"13:45", true, true, 0, 0, 0, 13, 45, 0, 0, false},
    {"-00:00:00", true, true, 0, 0, 0, 0, 0, 0, 0, false},
    {"134507", true, true, 0, 0, 0, 13, 45, 7, 0, false},
    {"134507.5", true, true, 0, 0, 0, 13, 45, 7, 500, false},
    {"1345", false, true, 0, 0, 0, 13, 45, 0, 0, false},
    {"2024", true, true, 2024, 1, 1, 0, 0, 0, 0, false},
    {"0000", true, true, 0, 0, 0, 0, 0, 0, 0, false},
    {"", true, false},
    {"2024-02-29 ", true, false},
    {"2024-02-29 13", true, false},
    {"13:4", true, false},
    {"13:45:07.", true, false},
    {"13:45:07x", true, false},
    {"2024-02-29 -01:00:00", true, false},
    {"2024-2-29", true, false},
    {"12345", true, false},
    {"20241301", true, false},
    {"13:60", true, false},
};

TEST(ServerTemporalText, ShapesAreRecognisedByTheirSeparators) {
    for (const TemporalShape& s : kShapes) {
        SCOPED_TRACE(s.text);
        stServerTemporal t;
        bool ok = ParseServerTemporalText(s.text, std::strlen(s.text), s.yearForFourDigits, &t);
        ASSERT_EQ(ok, s.ok);
        // After a refusal the fields carry no promise, so only the answer is checked.
        if (!ok) continue;
        EXPECT_EQ(t.year, s.year);
        EXPECT_EQ(t.month, s.month);
        EXPECT_EQ(t.day, s.day);
        EXPECT_EQ(t.hours, s.hours);
        EXPECT_EQ(t.minutes, s.minutes);
        EXPECT_EQ(t.seconds, s.seconds);
        EXPECT_EQ(t.milliseconds, s.milliseconds);
        EXPECT_EQ(t.negative, s.negative);
    }
    // Bounded by the length: the text need not be terminated.
    const char cut[] = {'2', '0', '2', '4', '0', '2', '2', '9', '9', '9'};
    stServerTemporal t;
    ASSERT_TRUE(ParseServerTemporalText(cut, 8, true, &t));
    // The date word packs year, month and day as year << 16 | month << 8 | day; the shifts bind
    // tighter than the ors, so no brackets are needed.
    EXPECT_EQ(t.DateWord(), 2024 << 16 | 2 << 8 | 29);
}

// The date-time shapes every DATETIME and TIMESTAMP cell has, with every
// place changed to each of a set of characters: read exactly when the text
// keeps the shape of a date, a blank or 'T', and a time (its hours up to
// the first colon) with its fields in range, and then as its digits.
TEST(ServerTemporalText, DateTimeShapesWithEveryPlaceChanged) {
    // One compact date, one with dashes and one with 'T' as separator; together with the
    // replacements they cover each place of each shape.
    const std::string bases[] = {"20240229 13:45:07", "2024-02-29 13:45:07", "2024-02-29T13:45:07"};
    const std::string replacements = "0123456789 T:-.x+";
    // A plain reader used to work out the expected result without the parser under test. It does
    // no bounds check, so callers must know that at + count lies inside the text.
    auto digitsAt = [](const std::string& t, size_t at, size_t count, int32_t* value) {
        int32_t v = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (t[i] < '0' || t[i] > '9') return false;
            v = v * 10 + (t[i] - '0');
        }
        *value = v;
        return true;
    };
    for (const std::string& base : bases) {
        // The separator and "13:45:07" take nine characters, so the date part is 8 long without
        // dashes and 10 with them.
        const size_t dateLength = base.size() - 9;
        for (size_t place = 0; place < base.size(); ++place) {
            for (char c : replacements) {
                std::string text = base;
                text[place] = c;
                SCOPED_TRACE(text);
                // Zero matters for the seconds, which are not read when the text ends after the
                // minutes, and are then expected as 0.
                int32_t year = 0, month = 0, day = 0, hours = 0, minutes = 0, seconds = 0;
                const size_t monthAt = dateLength == 10 ? 5 : 4, dayAt = dateLength == 10 ? 8 : 6;
                // The time: hours of any digits up to the first colon, then
                // minutes, and seconds after a second colon when the text
                // goes on.
                const size_t time = dateLength + 1;
                // The search starts after the separator, so a colon put into the date part is not
                // mistaken for the one that ends the hours.
                const size_t colon = text.find(':', time);
                const size_t rest = colon == std::string::npos ? 0 : text.size() - colon - 1;
                // The order of the terms matters: the length of the rest is checked before minutes
                // and seconds are read, which keeps digitsAt inside the text. Turning the first
                // colon into 9 gives "20240229 13945:07". Its first colon is now the later one,
                // the rest is two long, and the text is expected as 13945 hours and 7 minutes.
                bool expected = digitsAt(text, 0, 4, &year) && digitsAt(text, monthAt, 2, &month) &&
                                digitsAt(text, dayAt, 2, &day) &&
                                (dateLength == 8 || (text[4] == '-' && text[7] == '-')) &&
                                (text[dateLength] == ' ' || text[dateLength] == 'T') &&
                                text.find_first_of(" T") == dateLength && colon != std::string::npos &&
                                colon > time && digitsAt(text, time, colon - time, &hours) &&
                                (rest == 2 || (rest == 5 && text[colon + 3] == ':')) &&
                                digitsAt(text, colon + 1, 2, &minutes) &&
                                (rest == 2 || digitsAt(text, colon + 4, 2, &seconds));
                // Only upper limits apply. Month 0 and day 0 pass, and the day is not compared
                // with the month, so 2023-02-29 is expected to be read as well.
                expected = expected && month <= 12 && day <= 31 && minutes <= 59 && seconds <= 59;
                stServerTemporal t;
                ASSERT_EQ(ParseServerTemporalText(text.data(), text.size(), true, &t), expected);
                if (!expected) continue;
                EXPECT_TRUE(t.hasDate && t.hasTime);
                // No base has a fraction and no accepted change adds one, so neither the sign nor
                // a remainder below a millisecond may be set.
                EXPECT_FALSE(t.negative || t.belowMilliseconds);
                EXPECT_EQ(t.DateWord(), year << 16 | month << 8 | day);
                EXPECT_EQ(t.hours, hours);
                EXPECT_EQ(t.minutes, minutes);
                EXPECT_EQ(t.seconds, seconds);
                EXPECT_EQ(t.milliseconds, 0);
            }
        }
    }
}

TEST(ServerTemporalText, CompactDigitsAndBooleans) {
    int32_t date = 0, ms = 0;
    // 13:45:07.500 is 46800 + 2700 + 7 = 49507 seconds, hence 49507500 ms since midnight.
    ASSERT_TRUE(ParseCompactDateTime(u"20240229134507500", 17, &date, &ms));
    EXPECT_EQ(date, 2024 << 16 | 2 << 8 | 29);
    EXPECT_EQ(ms, 49507500);
    // The length is an upper limit: 99 is far more than the text has, and reading stops at its
    // terminator. ms still held 49507500, so the 0 shows that it is written even without a time
    // part.
    ASSERT_TRUE(ParseCompactDateTime(u"20240229", 99, &date, &ms));
    EXPECT_EQ(ms, 0);
    // Fraction digits are filled with zeros on the right: a seventh digit 5 means 500 ms, "12"
    // means 120 ms. Four digits are hours and minutes, 13:45 being 49500 seconds.
    struct {
        const char16_t* text;
        int32_t ms;
    } times[] = {{u"134507", 49507000}, {u"1345075", 49507500}, {u"13450712", 49507120}, {u"134507123", 49507123},
                 {u"1345", 49500000}};
    for (auto& t : times) {
        ASSERT_TRUE(ParseCompactTime(t.text, 20, &ms));
        EXPECT_EQ(ms, t.ms);
    }
    EXPECT_FALSE(ParseCompactTime(u"13x507", 6, &ms));
    // The fifth character is the letter O, not a zero, so the date must be refused.
    EXPECT_FALSE(ParseCompactDate(u"2024O229", 8, &date));

    struct {
        const char* text;
        bool value;
    } booleans[] = {{"F", false}, {"f", false}, {"0.5", false}, {"", false}, {"True", true}, {"1", true},
                    {"x", true}};
    for (auto& b : booleans) {
        // Each row goes through the narrow and the wide reader, which have to agree. U16 is enough
        // for the second because all rows are ASCII.
        EXPECT_EQ(TextToBoolean(b.text, int64_t(std::strlen(b.text))), b.value) << b.text;
        std::u16string w = U16(b.text);
        EXPECT_EQ(WideTextToBoolean(w.c_str(), int64_t(w.size())), b.value) << b.text;
    }
}

TEST_F(ItemValueTest, TimeDigitsFillOnlyWhatTheSlotHolds) {
    // Four digits always, later ones only with room for a terminator.
    struct {
        // With 10 bytes all nine digits and a terminator fit. With 5, four digits and a terminator
        // remain, as "13:45:07" would need seven bytes. With 4, the digits fill the slot and no
        // terminator is written.
        int32_t capacity;
        const char* text;
        std::string digits;
    } cases[] = {
        {10, "2024-02-29 13:45:07.5", std::string("134507500\0", 10)},
        {7, "13:45", std::string("134500\0", 7)},
        {5, "13:45:07", std::string("1345\0", 5)},
        {4, "13:45:07", std::string("1345", 4)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<uint8_t> slot;
        CItemValue* v = SlotValue(slot, ITEM_TIME, c.capacity);
        ASSERT_EQ(v->SetServerData(c.text, int64_t(std::strlen(c.text)), kLatin), 1);
        // Compares the whole capacity, so missing terminators and stale bytes behind the digits
        // show up too.
        EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data()), size_t(c.capacity)), c.digits);
        EXPECT_TRUE(GuardIntact(slot, size_t(c.capacity)));
    }
}

TEST_F(ItemValueTest, DateTimeValuesIntoTimeDateAndDateTimeSlots) {
    CHostValue dt;
    dt.SetType(HOSTTYPE_DATETIME);
    // The host's date-time pair: the packed date 2024-02-29 and the milliseconds since midnight,
    // here 13:45:07.500.
    stHostDateTime st{2024 << 16 | 2 << 8 | 29, 49507500};
    dt.SetStorage(&st);

    // A time slot holds ANSI digits, as its reader expects.
    std::vector<uint8_t> slot;
    CItemValue* v = SlotValue(slot, ITEM_DATETIME, 8);
    ASSERT_EQ(v->SetValue(dt), 1);
    CHostValue out;
    ASSERT_EQ(v->GetValue(out), 1);
    EXPECT_EQ(TextOf(out), u"20240229134507500");

    // A time text into a date-time: date 0, the time of day.
    CHostValue time;
    time.SetType(HOSTTYPE_ANSI_TIME_TEXT);
    time.SetFromAnsiZ("134507500");
    // The slot still holds the full date-time from above, so the date has to be set to 0 and not
    // merely left as it was.
    ASSERT_EQ(v->SetValue(time), 1);
    ASSERT_EQ(v->GetValue(out), 1);
    stHostDateTime got;
    // Copied out because the storage is only known as bytes; reading it through a cast pointer
    // would rely on its alignment.
    std::memcpy(&got, out.GetStorageBytes(), sizeof got);
    EXPECT_EQ(got.date, 0);
    EXPECT_EQ(got.milliseconds, 49507500);
}

// ---- Texts and code pages.

TEST_F(ItemValueTest, Utf8IsConvertedToTheHostCodePageOtherBytesAreKept) {
    // Each row gives the host's code page, the cell with its own code page, and the bytes expected
    // in storage. Only UTF-8 input for a host with another code page is converted; in the other
    // rows the bytes arrive unchanged.
    struct {
        int32_t charset;  // of the host; 0 reads as code page 1252, 204 as 1251
        const char* bytes;
        int32_t codePage;
        std::string stored;
    } cases[] = {
        {0, "\xC3\xA9t\xC3\xA9", kUtf8, "\xE9t\xE9"},
        {0, "\xE9t\xE9", kLatin, "\xE9t\xE9"},
        {204, "\xD0\x96", kUtf8, "\xC6"},       // U+0416 in code page 1251
        {204, "\xC6", 1251, "\xC6"},
        {204, "\xE9", kLatin, "\xE9"},           // another code page's bytes are kept
        {65001, "\xC3\xA9", kUtf8, "\xC3\xA9"},  // a UTF-8 host keeps UTF-8
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // Set before the values are created and filled, since the bytes stored depend on it.
        Runtime().setCharset(c.charset);
        std::vector<uint8_t> slot;
        CItemValue* inSlot = SlotValue(slot, ITEM_TEXT, 16);
        CItemValue* own = OwnValue(ITEM_TEXT, 16);
        // The row slot and the own value take the same text and have to end with the same bytes.
        for (CItemValue* v : {inSlot, own}) {
            ASSERT_EQ(v->SetMultiByteText(c.bytes, int64_t(std::strlen(c.bytes)), c.codePage), 1);
            CHostValue out;
            ASSERT_EQ(v->GetValue(out), 1);
            EXPECT_EQ(BytesOf(out), c.stored);
        }
    }
}

// A UTF-8 host gets UTF-8 cells validated on both roads, into a row slot and
// into the value's own host value: an invalid sequence reads as U+FFFD.
TEST_F(ItemValueTest, InvalidUtf8CellsReadAsReplacementCharactersForAUtf8Host) {
    Runtime().setCharset(65001);
    // U+FFFD takes three bytes, EF BF BD. The surrogate written as ED A0 80 is three invalid bytes
    // and becomes three replacements, nine bytes in all; a sequence broken off at the end becomes
    // one. In the slot of 4, "a" leaves two bytes before the terminator, too few for a
    // replacement, so it is dropped whole.
    const struct {
        const char* bytes;
        int32_t slotSize;
        std::string stored;
    } cases[] = {
        {"a\xFF" "b", 16, "a\xEF\xBF\xBD" "b"},
        {"\xED\xA0\x80", 16, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ok\xC3", 16, "ok\xEF\xBF\xBD"},
        {"a\xFF", 4, "a"},  // the replacement does not fit the slot whole
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::vector<uint8_t> slot;
        CItemValue* inSlot = SlotValue(slot, ITEM_TEXT, c.slotSize);
        ASSERT_EQ(inSlot->SetMultiByteText(c.bytes, int64_t(std::strlen(c.bytes)), kUtf8), 1);
        CHostValue out;
        ASSERT_EQ(inSlot->GetValue(out), 1);
        EXPECT_EQ(BytesOf(out), c.stored);
        EXPECT_TRUE(GuardIntact(slot, size_t(c.slotSize)));
        // The small row tests the cut at a slot's end. An own value is not limited that way and
        // would keep the replacement.
        if (c.slotSize < 16) continue;
        CItemValue* own = OwnValue(ITEM_TEXT, c.slotSize);
        ASSERT_EQ(own->SetMultiByteText(c.bytes, int64_t(std::strlen(c.bytes)), kUtf8), 1);
        ASSERT_EQ(own->GetValue(out), 1);
        EXPECT_EQ(BytesOf(out), c.stored);
    }
}

TEST_F(ItemValueTest, TextStoresStayInsideTheSlot) {
    std::vector<uint8_t> slot;
    // Ten UTF-16 characters into a narrow slot of 6 bytes: 5 bytes and a NUL.
    CItemValue* narrow = SlotValue(slot, ITEM_TEXT, 6);
    ASSERT_EQ(narrow->SetWideText(u"abcdefghij", 10), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data()), 6), std::string("abcde\0", 6));
    EXPECT_TRUE(GuardIntact(slot, 6));

    // Raw bytes into a narrow slot of 10: 9 bytes and a zero.
    ASSERT_NO_FATAL_FAILURE(narrow = SlotValue(slot, ITEM_TEXT, 10));
    narrow->SetRawBytes("0123456789AB", 12);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data()), 10), std::string("012345678\0", 10));
    EXPECT_TRUE(GuardIntact(slot, 10));

    // A UTF-16 slot of odd size keeps an even count and room for a terminator,
    // and never ends on half a surrogate pair.
    CItemValue* wide = SlotValue(slot, ITEM_UNICODE_TEXT, 7);
    // Of seven bytes six are usable as whole code units, and two of those go to the terminator.
    // That leaves four bytes, the two characters "ab".
    ASSERT_EQ(wide->SetWideText(u"abcdef", 6), 1);
    EXPECT_EQ(wide->GetDataLength(), 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data()), 7), std::string("a\0b\0\0\0\0", 7));
    // Raw bytes obey the same limit: the fifth byte is half a code unit and is dropped.
    wide->SetRawBytes("x\0y\0z", 5);
    EXPECT_EQ(wide->GetDataLength(), 4);
    // Four bytes would hold "a" and the first half of the emoji's pair. The cut moves back to the
    // character before it, which leaves two bytes.
    ASSERT_EQ(wide->SetWideText(u"a\U0001F600", 3), 1);
    EXPECT_EQ(wide->GetDataLength(), 2);
    // The same text as UTF-8 must be cut at the same place, although it is converted on the way
    // into the slot.
    ASSERT_EQ(wide->SetMultiByteText("a\xF0\x9F\x98\x80", 5, kUtf8), 1);
    EXPECT_EQ(wide->GetDataLength(), 2);
    EXPECT_TRUE(GuardIntact(slot, 7));

    // A UTF-16 slot at an odd address.
    std::vector<uint8_t> odd(32, 0);
    CItemValue* shifted = NewValue();
    // One byte past the start of the vector's buffer, so code units lie at odd addresses and have
    // to be stored and read as bytes. Twelve bytes less the terminator leave room for five
    // characters, and the "!" is lost.
    shifted->InitOnCallerBuffer(odd.data() + 1, 12);
    shifted->SetDescriptions(Describe(ITEM_UNICODE_TEXT, 12), nullptr);
    ASSERT_EQ(shifted->SetMultiByteText("h\xC3\xA9llo!", 7, kUtf8), 1);
    CHostValue out;
    ASSERT_EQ(shifted->GetValue(out), 1);
    EXPECT_EQ(TextOf(out), u"h\u00E9llo");

    // A UTF-8 text cut in a UTF-8 host never ends inside a character.
    Runtime().setCharset(65001);
    // Three bytes are available, but the third would be only the first half of the two-byte
    // character, so the slot keeps "ab" and zeros.
    narrow = SlotValue(slot, ITEM_TEXT, 4);
    ASSERT_EQ(narrow->SetMultiByteText("ab\xC3\xA9", 4, kUtf8), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(slot.data()), 4), std::string("ab\0\0", 4));
}

TEST_F(ItemValueTest, UnterminatedSlotsAreReadWithinTheirSize) {
    // A fixed text filled to its end, a UTF-16 slot without a terminator and
    // a one-byte character, each followed by non-zero bytes.
    std::vector<uint8_t> row(64, 'Z');
    CItemValue* fixed = NewValue();
    fixed->InitOnCallerBuffer(row.data(), 5);
    fixed->SetDescriptions(Describe(ITEM_FIXED_TEXT, 5), nullptr);
    std::memcpy(row.data(), "abcde", 5);
    CHostValue out;
    ASSERT_EQ(fixed->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), "abcde");

    CItemValue* wide = NewValue();
    wide->InitOnCallerBuffer(row.data() + 8, 5);
    wide->SetDescriptions(Describe(ITEM_UNICODE_TEXT, 5), nullptr);
    // The fifth byte is half a code unit and must be ignored, so the text is "xy" even without a
    // terminator.
    std::memcpy(row.data() + 8, "x\0y\0Z", 5);
    ASSERT_EQ(wide->GetValue(out), 1);
    EXPECT_EQ(TextOf(out), u"xy");

    CItemValue* character = NewValue();
    character->InitOnCallerBuffer(row.data() + 16, 1);
    character->SetDescriptions(Describe(ITEM_CHARACTER, 1), nullptr);
    ASSERT_EQ(character->SetServerData("Q", 1, kLatin), 1);
    EXPECT_EQ(row[16], 'Q');
    // A slot of one byte has no room for a terminator; writing one would overwrite the
    // neighbouring byte.
    EXPECT_EQ(row[17], 'Z');
    ASSERT_EQ(character->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), "Q");

    // Comparisons and hashes stop at the slot's end as well.
    CItemValue* other = OwnValue(ITEM_TEXT, 6);
    ASSERT_EQ(other->SetNarrowText("abcde", 5), 1);
    EXPECT_TRUE(fixed->Equals(*other));
    EXPECT_EQ(fixed->Hash(), other->Hash());
}

// ---- Equality, order, hash.

TEST_F(ItemValueTest, EqualityAndOrder) {
    std::vector<uint8_t> s1, s2;
    // Neither value has storage yet; two unset values are equal to each other.
    CItemValue* unsetA = NewValue();
    CItemValue* unsetB = NewValue();
    EXPECT_TRUE(unsetA->Equals(*unsetB));

    // A NULL own value equals a NULL slot; a zero slot that is not NULL is a value.
    CItemValue* nullOwn = OwnValue(ITEM_INT32, 4);
    nullOwn->SetNull();
    CItemValue* nullSlot = SlotValue(s1, ITEM_INT32, 4);
    nullSlot->SetNull();
    CItemValue* zeroSlot = SlotValue(s2, ITEM_INT32, 4);
    EXPECT_TRUE(nullOwn->Equals(*nullSlot));
    // Both slots hold four zero bytes, so only the NULL flag tells them apart. Checked in both
    // directions, because equality has to be symmetric.
    EXPECT_FALSE(zeroSlot->Equals(*nullSlot));
    EXPECT_FALSE(nullSlot->Equals(*zeroSlot));
    // NULL sorts before values, including the value zero.
    EXPECT_LT(nullSlot->Compare(*zeroSlot), 0);
    EXPECT_GT(zeroSlot->Compare(*nullOwn), 0);
    EXPECT_FALSE(ValueHoldersEqual(zeroSlot, nullptr));
    EXPECT_TRUE(ValueHoldersEqual(nullptr, nullptr));

    // Same bytes and length: 0; different lengths compare as texts.
    std::vector<uint8_t> s3, s4;
    CItemValue* ab = SlotValue(s3, ITEM_TEXT, 8);
    CItemValue* abc = SlotValue(s4, ITEM_TEXT, 8);
    ASSERT_EQ(ab->SetNarrowText("ab", 2), 1);
    ASSERT_EQ(abc->SetNarrowText("abc", 3), 1);
    EXPECT_LT(ab->Compare(*abc), 0);
    EXPECT_GT(abc->Compare(*ab), 0);
    ASSERT_EQ(abc->SetNarrowText("ab", 2), 1);
    EXPECT_EQ(ab->Compare(*abc), 0);
    // Bytes compare unsigned: 0xE9 sorts after 'z'.
    ASSERT_EQ(abc->SetNarrowText("\xE9", 1), 1);
    ASSERT_EQ(ab->SetNarrowText("z", 1), 1);
    EXPECT_LT(ab->Compare(*abc), 0);

    // Integers compare by value, not by their little-endian bytes.
    std::vector<uint8_t> s5, s6;
    CItemValue* one = SlotValue(s5, ITEM_INT32, 4);
    CItemValue* big = SlotValue(s6, ITEM_INT32, 4);
    // 1 is stored as 01 00 00 00 and 256 as 00 01 00 00. A byte comparison would put 256 first.
    ASSERT_EQ(one->SetServerData("1", 1, kLatin), 1);
    ASSERT_EQ(big->SetServerData("256", 3, kLatin), 1);
    EXPECT_LT(one->Compare(*big), 0);
    EXPECT_GT(big->Compare(*one), 0);
    // -1 is stored as FF FF FF FF, so it sorts below 5 or 1 only if the sign is respected.
    ASSERT_EQ(big->SetServerData("-1", 2, kLatin), 1);
    EXPECT_GT(one->Compare(*big), 0);

    // Across modes and types.
    CItemValue* own5 = OwnValue(ITEM_INT32, 4);
    CItemValue* own5big = OwnValue(ITEM_INT64, 8);
    ASSERT_EQ(own5->SetServerData("5", 1, kLatin), 1);
    ASSERT_EQ(own5big->SetServerData("5", 1, kLatin), 1);
    ASSERT_EQ(one->SetServerData("5", 1, kLatin), 1);
    // Equality goes by value: an own 5 equals a slot holding 5 and also a 64-bit 5. The hash is
    // compared only between the two 32-bit values.
    EXPECT_TRUE(own5->Equals(*one));
    EXPECT_TRUE(own5->Equals(*own5big));
    EXPECT_EQ(own5->Hash(), one->Hash());

    // UTF-16 texts by code unit.
    std::vector<uint8_t> s7, s8;
    CItemValue* w1 = SlotValue(s7, ITEM_UNICODE_TEXT, 10);
    CItemValue* w2 = SlotValue(s8, ITEM_UNICODE_TEXT, 10);
    // The bytes in the margin are the little-endian storage. Compared byte by byte 01 would sort
    // below FF, but as code units 0x0101 is greater than 0x00FF.
    ASSERT_EQ(w1->SetWideText(u"\u0101", 1), 1);  // 01 01
    ASSERT_EQ(w2->SetWideText(u"\u00FF", 1), 1);  // FF 00
    EXPECT_GT(w1->Compare(*w2), 0);
}

TEST_F(ItemValueTest, HoldersHashEmptinessAndDigits) {
    EXPECT_EQ(HashDataBytes("\x01\x00\x00\x00\x02", 5), 3u);
    // A null pointer is allowed when the length is 0.
    EXPECT_EQ(HashDataBytes(nullptr, 0), 0u);

    CItemValue* zero = OwnValue(ITEM_INT32, 4);
    ASSERT_EQ(zero->SetServerData("0", 1, kLatin), 1);
    // The number 0 counts as empty, whereas the text "0" below is neither a zero number nor an
    // empty text.
    EXPECT_TRUE(zero->IsZeroNumber());
    EXPECT_TRUE(zero->IsEmpty());
    CItemValue* digit = OwnValue(ITEM_TEXT, 4);
    ASSERT_EQ(digit->SetNarrowText("0", 1), 1);
    EXPECT_FALSE(digit->IsZeroNumber());
    EXPECT_FALSE(digit->IsEmptyText());
    ASSERT_EQ(digit->SetNarrowText("", 0), 1);
    EXPECT_TRUE(digit->IsEmpty());
    std::vector<uint8_t> slot;
    CItemValue* slotZero = SlotValue(slot, ITEM_REAL64, 8);
    // 0.25 cut to an integer would be 0, so the zero test has to look at the full value.
    ASSERT_EQ(slotZero->SetServerData("0.25", 4, kLatin), 1);
    EXPECT_FALSE(slotZero->IsZeroNumber());

    // CopyValueFrom(null) keeps the type and makes the value NULL.
    CValueHolder* holder = new CValueHolder;
    holder->AddInternalReference();
    CHostValue five;
    five.SetInt32(5);
    holder->AssignValue(five);
    holder->CopyValueFrom(nullptr);
    EXPECT_TRUE(holder->IsNull());
    EXPECT_EQ(holder->GetHeldType(), HOSTTYPE_INT32);
    holder->ReleaseInternalReference();

    // Decimal digits: of the description for a numeric item.
    CItemValue* decimal = SlotValue(slot, ITEM_NUMERIC, 9, 15, 5);
    int32_t precision = 0, scale = 0;
    ASSERT_EQ(decimal->GetPrecisionScale(&precision, &scale), 1);
    EXPECT_EQ(precision, 20);
    EXPECT_EQ(scale, 5);
    ASSERT_EQ(decimal->SetServerData("-123.456", 8, kLatin), 1);
    CHostValue out;
    ASSERT_EQ(decimal->GetValue(out), 1);
    EXPECT_EQ(TextOf(out), u"-123.45600");
    // A decimal with more integer digits than the column holds is refused.
    mContext->Clear();
    // Sixteen integer digits against the fifteen that the description allows.
    EXPECT_EQ(decimal->SetServerData("1234567890123456", 16, kLatin), 0);
    EXPECT_EQ(ReportedError(), 53u);
}

// A numeric cell goes straight into its slot; it must land there exactly as
// the cell's ANSI text stored through SetValue does, failures included.
TEST_F(ItemValueTest, NumericCellsStoreAsTheirAnsiTextDoes) {
    // A 1 followed by 90 zeros, far beyond what the item holds. The string has to outlive the
    // array below, which keeps a pointer to its characters.
    const std::string longCell = "1" + std::string(90, '0');
    // Covers signs, an exponent, blanks around the number, more decimals than the scale of 5, too
    // many digits, and texts that are no number. No result is written down here; what counts is
    // that both ways agree.
    const char* const cells[] = {"0",        "-0.000",    "123.456",  "-123.455",         "99999.99999",
                                 "0.000005", "-0.000004", "1e3",      "  42.5  ",         "12345678901234567890",
                                 "12.3x",    "abc",       "-",        "1234567890.123456", longCell.c_str()};
    for (const char* cell : cells) {
        SCOPED_TRACE(cell);
        const int64_t length = int64_t(std::strlen(cell));
        std::vector<uint8_t> direct, general;
        CItemValue* a = SlotValue(direct, ITEM_NUMERIC, 9, 15, 5);
        CItemValue* b = SlotValue(general, ITEM_NUMERIC, 9, 15, 5);
        // Both start as NULL, so a refused cell must leave both NULL and an accepted one must
        // clear the flag on both.
        a->SetNull();
        b->SetNull();
        mContext->Clear();
        // The result and the error number are saved at once, because the context is cleared before
        // the second store reports to it.
        const int32_t stored = a->SetServerData(cell, length, kLatin);
        const uint32_t directError = ReportedError();
        mContext->Clear();
        CHostValue text;
        text.SetType(HOSTTYPE_ANSI_CSTRING);
        ASSERT_EQ(text.AssignText(cell, length), HOSTSTATUS_OK);
        EXPECT_EQ(stored, b->SetValue(text));
        EXPECT_EQ(directError, ReportedError());
        // Compares the whole vectors, so the guard bytes have to match along with the numeric
        // itself.
        EXPECT_EQ(direct, general);
        EXPECT_EQ(a->IsNull(), b->IsNull());
    }
}

// ---- Copies and re-typing.

TEST_F(ItemValueTest, CopiesAndClones) {
    std::vector<uint8_t> slot;
    CItemValue* source = SlotValue(slot, ITEM_TEXT, 8);
    ASSERT_EQ(source->SetNarrowText("memo", 4), 1);

    // An unbound value becomes an own copy of the slot's value.
    CItemValue* copy = NewValue();
    // The copy takes over the source's description but gets its own storage.
    ASSERT_EQ(copy->CopyFrom(source), 1);
    EXPECT_EQ(copy->GetMode(), VALUE_MODE_HOST_VALUE);
    EXPECT_EQ(copy->GetPrimaryDescription(), source->GetPrimaryDescription());
    EXPECT_TRUE(copy->Equals(*source));
    // Written straight into the row memory, past the value. The source reads it at once as "Memo",
    // while the copy still holds "memo".
    slot[0] = 'M';
    EXPECT_FALSE(copy->Equals(*source));

    // A bound slot of the same type takes the value into its buffer.
    std::vector<uint8_t> target;
    CItemValue* bound = SlotValue(target, ITEM_TEXT, 8);
    // Bound first, so that the copy lands in the caller's buffer; an unbound value would turn into
    // an own one, as shown above.
    ASSERT_EQ(bound->BindForStore(), 1);
    ASSERT_EQ(bound->CopyFrom(copy), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target.data()), 5), std::string("memo\0", 5));

    CItemValue* clone = source->Clone();
    ASSERT_NE(clone, nullptr);
    // A clone arrives with one reference that belongs to the caller. It is not in mValues, hence
    // the release a few lines below.
    EXPECT_EQ(clone->GetInternalCount(), 1);
    EXPECT_TRUE(clone->Equals(*source));
    EXPECT_EQ(clone->GetErrorContext(), mContext);
    clone->ReleaseInternalReference();

    // Copying from no value makes the target NULL.
    ASSERT_EQ(bound->CopyFrom(nullptr), 1);
    EXPECT_TRUE(bound->IsNull());
}

TEST_F(ItemValueTest, ChangeTypeOfATimeItemPadsItsDigits) {
    for (bool noZeroFill : {false, true}) {
        std::vector<uint8_t> slot;
        CItemValue* v = SlotValue(slot, ITEM_TIME, 10);
        // Only four digits are written and the rest of the slot is zero, as a short time would
        // leave it.
        std::memcpy(slot.data(), "1345", 4);
        // A flag of 0 fills the digits up to nine, "1345" becoming "134500000"; a flag of 1 keeps
        // them as they are. Either way the value gives up the slot and holds its own storage.
        ASSERT_EQ(v->ChangeType(HOSTTYPE_ANSI_STRING, noZeroFill ? 1 : 0), 1);
        EXPECT_EQ(v->GetMode(), VALUE_MODE_HOST_VALUE);
        CHostValue out;
        ASSERT_EQ(v->GetValue(out), 1);
        EXPECT_EQ(out.GetTypeCode(), HOSTTYPE_ANSI_STRING);
        EXPECT_EQ(BytesOf(out), noZeroFill ? "1345" : "134500000");
    }
    // Other items convert through the host.
    CItemValue* n = OwnValue(ITEM_INT16, 2);
    ASSERT_EQ(n->SetServerData("-42", 3, kLatin), 1);
    ASSERT_EQ(n->ChangeType(HOSTTYPE_DOUBLE, 0), 1);
    CHostValue out;
    ASSERT_EQ(n->GetValue(out), 1);
    EXPECT_EQ(out.GetTypeCode(), HOSTTYPE_DOUBLE);
    EXPECT_EQ(TextOf(out), u"-42");

    // A value the new type cannot take: error 53, the slot and its binding kept.
    std::vector<uint8_t> slot;
    CItemValue* text = SlotValue(slot, ITEM_TEXT, 8);
    ASSERT_EQ(text->SetNarrowText("abc", 3), 1);
    mContext->Clear();
    // The conversion has to succeed before the binding is given up. If the slot were released
    // first, a failure would leave the value with no content.
    EXPECT_EQ(text->ChangeType(HOSTTYPE_INT32, 0), 0);
    EXPECT_EQ(ReportedError(), 53u);
    EXPECT_EQ(text->GetMode(), VALUE_MODE_CALLER_BUFFER);
    EXPECT_EQ(text->GetHeldType(), HOSTTYPE_ANSI_STRING);
    // The same address as before shows that the value is still on the slot and was not replaced by
    // a copy.
    EXPECT_EQ(text->GetDataPointer(), slot.data());
    ASSERT_EQ(text->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), "abc");
}

TEST_F(ItemValueTest, WideTextParsedByTheHeldType) {
    // One row for each way of reading the text. The type already held decides: the same kind of
    // input becomes a number, a boolean, a date or stays text. An empty expected text marks the
    // date row, which is compared as bytes.
    struct {
        int32_t itemType;
        int32_t size;
        const char16_t* text;
        std::u16string expected;
    } cases[] = {
        {ITEM_INT32, 4, u"-17", u"-17"},
        {ITEM_BOOLEAN, 1, u"f", u"0"},
        {ITEM_DATETIME, 8, u"2024-02-29 13:45:07", u"20240229134507000"},
        {ITEM_DATE, 9, u"2024-02-29", u""},
        {ITEM_UNICODE_TEXT, 12, u"\u0416x", u"\u0416x"},
        {ITEM_DURATION, 8, u"42", u"42"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(Show(c.text));
        for (int mode : {VALUE_MODE_CALLER_BUFFER, VALUE_MODE_HOST_VALUE}) {
            std::vector<uint8_t> slot;
            CItemValue* v = mode == VALUE_MODE_CALLER_BUFFER ? SlotValue(slot, c.itemType, c.size)
                                                             : OwnValue(c.itemType, c.size);
            // A length of -1 means up to the terminator.
            ASSERT_EQ(v->SetWideTextBound(c.text, -1), 1);
            CHostValue out;
            ASSERT_EQ(v->GetValue(out), 1);
            if (c.expected.empty()) {
                EXPECT_EQ(BytesOf(out), "20240229");
            } else {
                EXPECT_EQ(TextOf(out), c.expected);
            }
        }
    }
    CItemValue* v = OwnValue(ITEM_INT32, 4);
    // A null text stores NULL and still counts as success.
    ASSERT_EQ(v->SetWideTextBound(nullptr, 0), 1);
    EXPECT_TRUE(v->IsNull());
    EXPECT_EQ(NewValue()->SetServerData("1", 1, kLatin), 0);  // an unset value cannot be bound
}

// ---- Memo files.

TEST_F(ItemValueTest, MemoFilesRoundTripByteForByte) {
    tk::test::TempDir dir;
    std::string utf8;
    while (utf8.size() < 40000) utf8 += "h\xC3\xA9llo w\xC3\xB6rld \xE2\x82\xAC \xF0\x9F\x98\x80\n";
    // Each line has 23 bytes, so 40000 is 1739 lines and the three bytes of "h\xC3\xA9" after
    // them; the cut falls between two characters.
    utf8.resize(40000);
    std::string binary;
    // Every seventh byte is zero, so code that stops at a NUL would lose nearly the whole file.
    for (int i = 0; i < 70000; ++i) binary += char(i % 7 == 0 ? 0 : i * 31);

    struct {
        const char* name;
        int32_t itemType;
        const std::string* bytes;
        bool binary;
    } files[] = {{"text.txt", ITEM_TEXT_MEMO, &utf8, false}, {"blob.bin", ITEM_BINARY_MEMO, &binary, true}};
    for (auto& f : files) {
        SCOPED_TRACE(f.name);
        std::string in = dir.Write(f.name, *f.bytes);
        std::string outPath = dir.File(std::string("copy-") + f.name);
        std::u16string inW = U16(in), outW = U16(outPath);
        CItemValue* v = OwnValue(f.itemType, 8);
        ASSERT_EQ(v->LoadFromFile(inW.c_str(), mContext, f.binary), 1);
        // A text counts its terminator, 40001 for 40000 bytes read; binary data has none and keeps
        // 70000. The terminator must not reach the saved file, which the byte comparison below
        // checks.
        EXPECT_EQ(v->GetDataLength(), int64_t(f.bytes->size()) + (f.binary ? 0 : 1));
        ASSERT_EQ(v->SaveToFile(outW.c_str(), mContext), 1);
        EXPECT_EQ(tk::test::TempDir::Read(outPath), *f.bytes);
        EXPECT_FALSE(mContext->HasReport());
    }

    // Sizes around the transfer chunk, and an empty file.
    for (size_t size : {size_t(0), size_t(16384), size_t(2 * 16384 + 100)}) {
        std::string bytes(size, 'q');
        std::string path = dir.Write("chunk.bin", bytes);
        std::u16string pathW = U16(path);
        CItemValue* v = OwnValue(ITEM_BINARY_MEMO, 8);
        ASSERT_EQ(v->LoadFromFile(pathW.c_str(), mContext, true), 1);
        EXPECT_EQ(v->GetDataLength(), int64_t(size));
    }

    // A missing file: error 15, the value as it was.
    CItemValue* v = OwnValue(ITEM_TEXT_MEMO, 8);
    ASSERT_EQ(v->SetNarrowText("kept", 4), 1);
    std::u16string missing = U16(dir.File("missing.txt"));
    // The file has to be opened before the value is touched, so a missing one leaves "kept" in
    // place.
    EXPECT_EQ(v->LoadFromFile(missing.c_str(), mContext, false), 0);
    EXPECT_EQ(ReportedError(), 15u);
    // The system's reason ends the message, without a line end of its own.
    const std::u16string user = mContext->GetHeldError().GetUserMessage();
    const std::u16string reason = u"does not exist. No such file or directory";
    // The last match must start exactly its own length before the end, so a trailing line break or
    // any other character after the reason fails the test.
    EXPECT_EQ(user.rfind(reason), user.size() - reason.size());
    CHostValue out;
    ASSERT_EQ(v->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), "kept");

    // A text loaded into a UTF-16 memo item is converted from the host code page.
    std::string latin = dir.Write("latin.txt", "caf\xE9");
    std::u16string latinW = U16(latin);
    CItemValue* wide = OwnValue(ITEM_UNICODE_MEMO, 8);
    // The byte E9 is read in the default host code page, 1252, where it is U+00E9.
    ASSERT_EQ(wide->LoadFromFile(latinW.c_str(), mContext, false), 1);
    ASSERT_EQ(wide->GetValue(out), 1);
    EXPECT_EQ(TextOf(out), u"caf\u00E9");

    // A value saved from a row slot is its text without the terminator.
    std::vector<uint8_t> slot;
    CItemValue* s = SlotValue(slot, ITEM_TEXT, 12);
    ASSERT_EQ(s->SetNarrowText("slot text", -1), 1);
    std::string slotPath = dir.File("slot.txt");
    std::u16string slotW = U16(slotPath);
    ASSERT_EQ(s->SaveToFile(slotW.c_str(), mContext), 1);
    EXPECT_EQ(tk::test::TempDir::Read(slotPath), "slot text");
}

TEST_F(ItemValueTest, FailedStringAllocationsAreReportedAndChangeNothing) {
    CItemValue* v = OwnValue(ITEM_TEXT_MEMO, 8);
    ASSERT_EQ(v->SetNarrowText("kept", 4), 1);
    mContext->Clear();
    // Allocation failure is switched on only around the store and off again before the value is
    // read, as reading it may need a string of its own.
    Runtime().failStringAllocations(1);
    EXPECT_EQ(v->SetMultiByteText("new text", 8, kLatin), 0);
    Runtime().failStringAllocations(0);
    EXPECT_TRUE(mContext->HasReport());
    CHostValue out;
    ASSERT_EQ(v->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), "kept");

    // The buffer of a file that is loaded.
    tk::test::TempDir dir;
    // The file is written before allocations are made to fail, so the loading itself is what has
    // to cope with the missing buffer.
    std::u16string path = U16(dir.Write("memo.txt", "new text"));
    mContext->Clear();
    Runtime().failStringAllocations(1);
    EXPECT_EQ(v->LoadFromFile(path.c_str(), mContext, false), 0);
    Runtime().failStringAllocations(0);
    EXPECT_TRUE(mContext->HasReport());
    ASSERT_EQ(v->GetValue(out), 1);
    EXPECT_EQ(BytesOf(out), "kept");
}

}  // namespace
