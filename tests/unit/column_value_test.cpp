// Host values into columns by every road that stores one: the row buffer
// (the host's record functions write the current record through it), item
// values bound to a slot (runtime items, filter bounds and key values),
// item values holding a value of their own, and runtime items. A value the
// item cannot hold (one the host's conversion clamps or refuses, a text that
// is no date or time, characters the host's code page lacks) is refused on
// every road, with error 53 where there is an error context, and leaves what
// was stored before; the row buffer and an item value bound to the same slot
// agree, result and bytes, on one table of inputs.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostDateTime.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/RowBuffer.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/FileItemsFixture.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/RowLayout.h"

namespace {

using Bytes = std::vector<uint8_t>;

CHostValue Int32(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}
CHostValue Int64(int64_t n) {
    CHostValue v;
    v.SetInt64(n);
    return v;
}
CHostValue UInt64(uint64_t n) {
    CHostValue v;
    v.SetType(HOSTTYPE_UINT64);
    v.SetStorage(&n);
    v.ClearFlags();
    return v;
}
CHostValue Real(double d) {
    CHostValue v;
    v.SetDouble(d);
    return v;
}
CHostValue Wide(const char16_t* text) {
    CHostValue v;
    v.SetWideCText(text);
    return v;
}
CHostValue Narrow(const char* text) {
    CHostValue v;
    v.SetType(HOSTTYPE_ANSI_STRING);
    v.SetFromAnsiZ(text);
    v.ClearFlags();
    return v;
}
CHostValue DateTime(int year, int month, int day, int hour, int minute, int second, int millisecond) {
    stHostDateTime dt{};
    dt.SetYear(year), dt.SetMonth(month), dt.SetDay(day), dt.SetHour(hour), dt.SetMinute(minute),
        dt.SetSecond(second), dt.SetMillisecond(millisecond);
    CHostValue v;
    v.SetType(HOSTTYPE_DATETIME);
    v.SetStorage(&dt);
    v.ClearFlags();
    return v;
}

std::string Hex(const Bytes& bytes) {
    std::string out;
    char hex[4];
    for (uint8_t c : bytes) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

Bytes SlotOf(const CRowBuffer& b, IItemDescription* d) {
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!b.LocateColumn(d, 0, &slot, &size)) return {};
    return Bytes(slot, slot + size);
}

// A value the item cannot hold, and one it can, stored first.
struct OutOfRange {
    const char* what;
    int32_t itemType;
    int32_t size;
    CHostValue value;
    CHostValue held;
};

std::vector<OutOfRange> OutOfRangeCases() {
    return {
        {"300 into a signed 8-bit item", ITEM_INT8, 1, Int32(300), Int32(7)},
        {"-129 into a signed 8-bit item", ITEM_INT8, 1, Int32(-129), Int32(7)},
        {"the text 300 into a signed 8-bit item", ITEM_INT8, 1, Wide(u"300"), Int32(7)},
        {"256 into an unsigned 8-bit item", ITEM_UINT8, 1, Int32(256), Int32(7)},
        {"-1 into an unsigned 8-bit item", ITEM_UINT8, 1, Narrow("-1"), Int32(7)},
        {"70000 into a signed 16-bit item", ITEM_INT16, 2, Int32(70000), Int32(7)},
        {"65536 into an unsigned 16-bit item", ITEM_UINT16, 2, Wide(u"65536"), Int32(7)},
        {"2^40 into a signed 32-bit item", ITEM_INT32, 4, Int64(int64_t(1) << 40), Int32(7)},
        {"3e9 into a signed 32-bit item", ITEM_INT32, 4, Real(3e9), Int32(7)},
        {"-1 into an unsigned 32-bit item", ITEM_UINT32, 4, Int32(-1), Int32(7)},
        {"2^63 into a signed 64-bit item", ITEM_INT64, 8, UInt64(uint64_t(1) << 63), Int32(7)},
        {"the text 2^64 into an unsigned 64-bit item", ITEM_UINT64, 8, Wide(u"18446744073709551616"), Int32(7)},
        {"-1 into an unsigned 64-bit item", ITEM_UINT64, 8, Int64(-1), Int32(7)},
        {"1e39 into a 4-byte real", ITEM_REAL32, 4, Real(1e39), Real(0.5)},
        {"1e30 into a currency", ITEM_CURRENCY, 10, Real(1e30), Int32(7)},
        {"a text into a number", ITEM_INT32, 4, Wide(u"seven"), Int32(7)},
        {"hello into a date", ITEM_DATE, 9, Narrow("hello"), Narrow("2024-02-29")},
        {"30 February into a date", ITEM_DATE, 9, Wide(u"2024-02-30"), Narrow("2024-02-29")},
        {"hello into a time", ITEM_TIME, 7, Wide(u"hello"), Narrow("12:34:56")},
        {"61 minutes into a time", ITEM_TIME, 7, Narrow("12:61:00"), Narrow("12:34:56")},
        {"30 February into a date-time", ITEM_DATETIME, 8, Wide(u"2024-02-30 10:00:00"),
         DateTime(2024, 2, 29, 13, 45, 7, 0)},
        {"a Cyrillic letter into a 1252 text", ITEM_TEXT, 11, Wide(u"\u0416uk"), Narrow("abc")},
        {"a Cyrillic letter into a one-character item", ITEM_CHARACTER, 1, Wide(u"\u0416"), Narrow("x")},
    };
}

class ColumnValueTest : public tk::test::ConvertingHostTest {
protected:
    uint32_t ReportedError() const { return mContext->HasReport() ? mContext->GetErrorId() : 0; }
    std::string ReportedText() const {
        std::string text;
        if (!mContext->HasReport()) return text;
        for (const char16_t* p = mContext->GetErrorText(); p && *p; ++p) text += *p < 128 ? char(*p) : '?';
        return text;
    }
};

// A runtime file on a connection of the stand-in host, with the items the
// test adds, named "ca", "cb", ... in order.
class CItemsFile {
public:
    void Add(int32_t itemType, int32_t size) {
        mNames.push_back(u"c" + std::u16string(1, char16_t(u'a' + mNames.size())));
        mItems.Add(mNames.back().c_str(), itemType, size);
    }
    bool Build(CErrorContext* context) {
        auto* description = new standin::CConnectionDescription;
        mConnection = CSharedRef<CMySqlConnection>::Retain(new CMySqlConnection(u"column values", description));
        description->Release();
        mFile = CSharedRef<CRuntimeFile>::Retain(new CRuntimeFile(context, nullptr));
        return mFile->BuildFromDefinition(&mItems, nullptr, mConnection.Get()) == 1;
    }
    CRuntimeItem* Item(size_t i) const { return mFile->FindItemByName(mNames[i].c_str()); }
    CRuntimeFile* File() const { return mFile.Get(); }

private:
    tk::test::CTestFileItems mItems;
    std::vector<std::u16string> mNames;
    CSharedRef<CMySqlConnection> mConnection;
    CSharedRef<CRuntimeFile> mFile;
};

TEST_F(ColumnValueTest, ValuesTheItemCannotHoldAreRefusedOnEveryRoad) {
    for (const OutOfRange& c : OutOfRangeCases()) {
        SCOPED_TRACE(c.what);
        tk::test::Layout layout({{c.itemType, c.size}});
        CItemDescription* d = layout[0];

        // The row buffer: refused, slot and presence bit as they were.
        const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
        ASSERT_EQ(b->SetColumnValue(d, c.held, 0), 1);
        const Bytes before = SlotOf(*b, d);
        EXPECT_EQ(b->SetColumnValue(d, c.value, 0), 0);
        EXPECT_EQ(Hex(SlotOf(*b, d)), Hex(before));
        EXPECT_TRUE(b->IsPresent(d, 0));

        // An item value bound to a slot: error 53, the slot as it was.
        Bytes slot(size_t(c.size), 0);
        CItemValue* bound = new CItemValue(mContext, nullptr);
        bound->AddInternalReference();
        bound->InitOnCallerBuffer(slot.data(), c.size);
        bound->SetDescriptions(d, nullptr);
        ASSERT_EQ(bound->SetValue(c.held), 1);
        EXPECT_EQ(Hex(slot), Hex(before));
        mContext->Clear();
        EXPECT_EQ(bound->SetValue(c.value), 0);
        EXPECT_EQ(ReportedError(), 53u);
        EXPECT_EQ(Hex(slot), Hex(before));
        bound->ReleaseInternalReference();

        // An item value holding its own value: error 53, the value as it was.
        CItemValue* own = new CItemValue(mContext, nullptr);
        own->AddInternalReference();
        own->InitAsValue(ItemTypeToHostType(c.itemType), c.size);
        own->SetDescriptions(d, nullptr);
        ASSERT_EQ(own->SetValue(c.held), 1);
        CHostValue kept;
        ASSERT_EQ(own->GetValue(kept), 1);
        mContext->Clear();
        EXPECT_EQ(own->SetValue(c.value), 0);
        EXPECT_EQ(ReportedError(), 53u);
        CHostValue after;
        ASSERT_EQ(own->GetValue(after), 1);
        int32_t equal = 0;
        EXPECT_EQ(after.Equals(kept, &equal), 0);
        EXPECT_EQ(equal, 1);
        own->ReleaseInternalReference();
    }
}

// The runtime items of one file holding every item of the table: the item
// raises error 53 into the file's context and its slot keeps the value.
TEST_F(ColumnValueTest, RuntimeItemsRefuseWithError53) {
    const std::vector<OutOfRange> cases = OutOfRangeCases();
    CItemsFile items;
    for (const OutOfRange& c : cases) items.Add(c.itemType, c.size);
    ASSERT_TRUE(items.Build(mContext));

    for (size_t i = 0; i < cases.size(); ++i) {
        const OutOfRange& c = cases[i];
        SCOPED_TRACE(c.what);
        CRuntimeItem* item = items.Item(i);
        ASSERT_NE(item, nullptr);
        ASSERT_EQ(item->SetValue(c.held, 0), 1);
        CRowBuffer* row = items.File()->GetCurrentRowBuffer();
        const Bytes before = SlotOf(*row, item->GetDescription());
        mContext->Clear();
        EXPECT_EQ(item->SetValue(c.value, 0), 0);
        EXPECT_EQ(ReportedError(), 53u);
        EXPECT_EQ(Hex(SlotOf(*row, item->GetDescription())), Hex(before));
        EXPECT_TRUE(item->IsPresent(0));
        // The value bound to the slot (AssignValue) refuses it the same way.
        mContext->Clear();
        EXPECT_EQ(item->AssignValue(c.value), 0);
        EXPECT_EQ(ReportedError(), 53u);
        EXPECT_EQ(Hex(SlotOf(*row, item->GetDescription())), Hex(before));
    }
}

// SetValue (the driver's own stores) and AssignValue (the host's) store a
// value alike: the same answer, slot bytes, presence bit and item value,
// over what the slot held before, in a slot of the stack's scratch size and
// in a longer one.
TEST_F(ColumnValueTest, RuntimeItemsStoreAlikeWhicheverCallStores) {
    struct Case {
        int32_t itemType;
        int32_t size;
        CHostValue held;
        CHostValue value;
    };
    CHostValue nullText;
    MakeNullValue(nullText, HOSTTYPE_ANSI_STRING);
    const std::u16string longText = std::u16string(300, u'x') + u"\u00e9";
    const Case cases[] = {
        {ITEM_INT32, 4, Int32(7), Int32(-42)},
        {ITEM_INT32, 4, Int32(7), Wide(u"12abc")},
        {ITEM_INT32, 4, Int32(7), nullText},
        {ITEM_NUMERIC, 9, Wide(u"1.5"), Wide(u"123.45")},
        {ITEM_TEXT, 6, Narrow("zzzzz"), Wide(u"ab")},
        {ITEM_TEXT, 6, Narrow("zzzzz"), nullText},
        {ITEM_TEXT, 400, Narrow("old"), Wide(longText.c_str())},
        {ITEM_UNICODE_TEXT, 8, Wide(u"zzz"), Wide(u"\U0001F600\U0001F600")},
        {ITEM_DATE, 9, Narrow("2024-02-29"), Narrow("1999-12-31")},
        {ITEM_DATE, 9, Narrow("2024-02-29"), Wide(u"hello")},
        {ITEM_TIME, 10, Narrow("12:34:56"), DateTime(1999, 12, 31, 8, 5, 9, 42)},
        {ITEM_DATETIME, 8, DateTime(2024, 2, 29, 13, 45, 7, 0), Narrow("2001-01-01 00:00:01")},
        {ITEM_BINARY, 6, Narrow("\x09\x09\x09"), Narrow("\x01\x02")},
    };
    CItemsFile items;
    for (const Case& c : cases) items.Add(c.itemType, c.size);
    ASSERT_TRUE(items.Build(mContext));
    CRowBuffer* row = items.File()->GetCurrentRowBuffer();

    struct Outcome {
        int32_t stored;
        std::string slot;
        bool present;
        bool valueNull;
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        CRuntimeItem* item = items.Item(i);
        ASSERT_NE(item, nullptr);
        auto store = [&](const std::function<int32_t()>& call) {
            EXPECT_EQ(item->SetValue(c.held, 0), 1);
            const int32_t stored = call();
            return Outcome{stored, Hex(SlotOf(*row, item->GetDescription())), item->IsPresent(0),
                           item->GetItemValue()->IsNull()};
        };
        const Outcome bySet = store([&] { return item->SetValue(c.value, 0); });
        const Outcome byAssign = store([&] { return item->AssignValue(c.value); });
        EXPECT_EQ(bySet.stored, byAssign.stored);
        EXPECT_EQ(bySet.slot, byAssign.slot);
        EXPECT_EQ(bySet.present, byAssign.present);
        EXPECT_EQ(bySet.valueNull, byAssign.valueNull);
        EXPECT_EQ(bySet.present, !c.value.IsNull() || !bySet.stored);
    }
}

// Each call reports a refused value its own way, as the host has seen it:
// SetValue's item shows the value's first 64 characters, AssignValue's
// conversion the whole text. An item with no record to store into refuses
// every value through SetValue without a report; through AssignValue its
// unbound item value takes a NULL and refuses any other value with error 53.
TEST_F(ColumnValueTest, EachCallReportsARefusalItsOwnWay) {
    CItemsFile items;
    items.Add(ITEM_INT32, 4);
    ASSERT_TRUE(items.Build(mContext));
    CRuntimeItem* item = items.Item(0);
    ASSERT_NE(item, nullptr);

    const std::u16string digits(100, u'9');
    const std::u16string text = digits + u"x";
    const std::string shownBySet = "(value: " + std::string(64, '9') + ")";
    const std::string shownByAssign = "(value: " + std::string(100, '9') + "x)";
    mContext->Clear();
    EXPECT_EQ(item->SetValue(Wide(text.c_str()), 0), 0);
    EXPECT_EQ(ReportedError(), 53u);
    EXPECT_NE(ReportedText().find(shownBySet), std::string::npos) << ReportedText();
    mContext->Clear();
    EXPECT_EQ(item->AssignValue(Wide(text.c_str())), 0);
    EXPECT_EQ(ReportedError(), 53u);
    EXPECT_NE(ReportedText().find(shownByAssign), std::string::npos) << ReportedText();

    CHostValue null;
    MakeNullValue(null, HOSTTYPE_INT32);
    item->DetachFromOwner();
    mContext->Clear();
    EXPECT_EQ(item->SetValue(Int32(5), 0), 0);
    EXPECT_EQ(item->SetValue(null, 0), 0);
    EXPECT_EQ(ReportedError(), 0u);
    EXPECT_EQ(item->AssignValue(Int32(5)), 0);
    EXPECT_EQ(ReportedError(), 53u);
    mContext->Clear();
    EXPECT_EQ(item->AssignValue(null), 1);
    EXPECT_EQ(ReportedError(), 0u);
}

TEST_F(ColumnValueTest, TheRowBufferAndABoundItemValueStoreAlike) {
    struct Input {
        int32_t itemType;
        int32_t size;
        CHostValue value;
    };
    const Input inputs[] = {
        {ITEM_INT8, 1, Int32(-128)},
        {ITEM_INT8, 1, Int32(128)},
        {ITEM_UINT8, 1, Wide(u"255")},
        {ITEM_UINT8, 1, Wide(u"256")},
        {ITEM_INT16, 2, Real(-2.5)},
        {ITEM_INT32, 4, Wide(u"12abc")},
        {ITEM_INT32, 4, Narrow(" 42 ")},
        {ITEM_UINT32, 4, UInt64(4294967295u)},
        {ITEM_INT64, 8, Wide(u"-9223372036854775808")},
        {ITEM_UINT64, 8, UInt64(~uint64_t(0))},
        {ITEM_REAL32, 4, Real(0.1)},
        {ITEM_REAL64, 8, Wide(u"1e308")},
        {ITEM_CURRENCY, 10, Wide(u"-12.345678")},
        {ITEM_NUMERIC, 9, Wide(u"123.45")},
        {ITEM_NUMERIC, 9, Wide(u"12345678901234.5")},
        {ITEM_BOOLEAN, 4, Int32(1)},
        {ITEM_TEXT, 6, Int32(4567)},
        {ITEM_TEXT, 6, Wide(u"abcdefgh")},
        {ITEM_TEXT, 6, Wide(u"\u00e9t\u00e9")},
        {ITEM_TEXT, 6, Wide(u"\u65e5\u672c")},
        {ITEM_FIXED_TEXT, 4, Narrow("abcd")},
        {ITEM_UNICODE_TEXT, 8, Narrow("ab")},
        {ITEM_UNICODE_TEXT, 8, Wide(u"\U0001F600\U0001F600")},
        {ITEM_CHARACTER, 1, Wide(u"xyz")},
        {ITEM_DATE, 9, Narrow("2024-02-29")},
        {ITEM_DATE, 9, Wide(u"20240229")},
        {ITEM_DATE, 9, Narrow("2024-2-2")},
        {ITEM_DATE, 9, DateTime(1999, 12, 31, 8, 5, 9, 42)},
        {ITEM_TIME, 7, DateTime(1999, 12, 31, 8, 5, 9, 42)},
        {ITEM_TIME, 10, Wide(u"08:05:09.042")},
        {ITEM_TIME, 10, Narrow("tea time")},
        {ITEM_DATETIME, 8, Narrow("2024-02-29 13:45:07")},
        {ITEM_DATETIME, 8, Wide(u"yesterday")},
        {ITEM_DURATION, 8, Wide(u"42")},
        {ITEM_BINARY, 6, Narrow("\x01\x02")},
    };
    for (const Input& in : inputs) {
        CTString shown;
        {
            CHostValue text(in.value);
            const char16_t* t = nullptr;
            if (text.ConvertTo(HOSTTYPE_WIDE_CSTRING) < 100 && text.GetWideText(&t) < 100 && t) shown = t;
        }
        std::string label = "item type " + std::to_string(in.itemType) + ", value type " +
                            std::to_string(in.value.GetTypeCode()) + ": ";
        for (const char16_t* p = shown.GetText(); *p; ++p) label += *p < 128 ? char(*p) : '?';
        SCOPED_TRACE(label);
        const bool numeric = in.itemType == ITEM_NUMERIC;
        tk::test::Layout layout({{in.itemType, in.size, 1, 0, numeric ? 8 : 0, numeric ? 2 : 0}});
        CItemDescription* d = layout[0];

        const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
        const int32_t byRow = b->SetColumnValue(d, in.value, 0);

        Bytes slot(size_t(in.size), 0);
        CItemValue* bound = new CItemValue(nullptr, nullptr);
        bound->AddInternalReference();
        bound->InitOnCallerBuffer(slot.data(), in.size);
        bound->SetDescriptions(d, nullptr);
        const int32_t byValue = bound->SetValue(in.value);
        bound->ReleaseInternalReference();

        EXPECT_EQ(byRow, byValue);
        EXPECT_EQ(Hex(SlotOf(*b, d)), Hex(slot));
        EXPECT_EQ(b->IsPresent(d, 0), byRow == 1);
    }
}

}  // namespace
