// Row buffers over item descriptions laid out as a file lays them out: the
// block layout and presence bits (checked by an invariant checker), defaults,
// the slot rule of every item type, host values into and out of slots with
// their conversions and refusals, memo markers, whole-block operations, and
// descriptions that do not fit the buffer (which must never touch memory
// outside the block).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/SharedRef.h"
#include "host/HostDateTime.h"
#include "host/HostNumeric.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RowBuffer.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/RowLayout.h"

namespace {

using tk::test::CheckRowBuffer;
using tk::test::ItemSpec;
using tk::test::Layout;
using Bytes = std::vector<uint8_t>;

// Returns a copy of the bytes LocateColumn reports for an item. The default element -1 asks for
// all elements at once, so an INT16 item with 3 elements gives 6 bytes. A refused lookup gives an
// empty vector, which then fails the comparison with the expected bytes instead of reading through
// a null pointer.
Bytes SlotBytes(const CRowBuffer& b, IItemDescription* d, int32_t element = -1) {
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!b.LocateColumn(d, element, &slot, &size)) return {};
    return Bytes(slot, slot + size);
}

// Keeps embedded NULs only when the string was built with an explicit length:
// Of(std::string("ab\0cd", 5)) gives 5 bytes, while Of("ab\0cd") would stop after 2.
Bytes Of(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Zero-fills up to the slot size, the form a stored value has behind its content. A longer input
// would be cut, so size must be at least the length of the expected content.
Bytes Padded(Bytes b, size_t size) {
    b.resize(size, 0);
    return b;
}

// Turns bytes into hex text so that a failed comparison prints something readable. The 4 chars of
// the scratch array are two digits, a space and the terminator.
std::string BytesText(const Bytes& b) {
    std::string out;
    char hex[4];
    for (uint8_t c : b) {
        std::snprintf(hex, sizeof hex, "%02X ", c);
        out += hex;
    }
    return out;
}

// Converts a copy, so the value under test keeps its type and digits. A conversion answer of 100
// or more counts as failure and gives a marker text that matches no expected value; a null text
// pointer gives an empty string.
std::u16string WideTextOf(const CHostValue& v) {
    CHostValue t(v);
    if (t.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= 100) return u"<no text>";
    const char16_t* w = nullptr;
    t.GetWideText(&w);
    return w ? std::u16string(w) : std::u16string();
}

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

CHostValue WideValue(const char16_t* text) {
    CHostValue v;
    v.SetWideCText(text);
    return v;
}

// The type is set before the text, and the flags are cleared last so that no null flag remains: a
// value carrying that flag would make the item NULL instead of storing the text.
CHostValue NarrowValue(const char* text) {
    CHostValue v;
    v.SetType(HOSTTYPE_ANSI_STRING);
    v.SetFromAnsiZ(text);
    v.ClearFlags();
    return v;
}

CHostValue Int32Value(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}

// Base of the tests that move host values through type conversions. The fatal assertion in SetUp
// makes gtest skip the test body when the conversions are not ready, so a missing setup shows up
// once and not as a series of wrong slot contents.
class RowBufferTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
    }
};

// ---- Layout and presence bits.

TEST(RowBufferLayout, BitmapCoversEveryItemMostSignificantBitFirst) {
    // The bitmap takes one bit per item, rounded up to whole bytes: 8 items need 1 byte, 9 need 2,
    // 17 need 3. The cases sit on both sides of each byte boundary.
    const struct {
        int items;
        uint32_t bitmap;
    } cases[] = {{0, 0}, {1, 1}, {8, 1}, {9, 2}, {16, 2}, {17, 3}};
    for (const auto& c : cases) {
        std::vector<ItemSpec> specs(size_t(c.items), ItemSpec{ITEM_INT32, 4});
        Layout layout(specs);
        const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
        SCOPED_TRACE(c.items);
        EXPECT_EQ(b->GetBitmapSize(), c.bitmap);
        EXPECT_EQ(b->GetValuesSize(), uint32_t(4 * c.items));
        EXPECT_TRUE(CheckRowBuffer(*b, layout));
        for (int i = 0; i < c.items; ++i) {
            b->SetPresence(layout[size_t(i)], true, 0);
            // Item i lives in byte i / 8 under the mask 0x80 >> (i % 8); item 9, for example, is
            // mask 0x40 of byte 1.
            EXPECT_EQ(b->GetBitmap()[i / 8] & (0x80 >> (i % 8)), 0x80 >> (i % 8)) << "item " << i;
            EXPECT_TRUE(b->IsPresent(layout[size_t(i)], 0));
        }
        // Only the items' own bits were set.
        for (uint32_t byte = 0; byte < c.bitmap; ++byte) {
            // Number of items left for this byte and those after it. With 17 items, byte 2 has 17
            // - 16 = 1 left, so the expected byte is 0xFF << 7 cut to 8 bits, which is 0x80; the
            // seven spare bits must stay clear.
            int bits = c.items - int(byte) * 8;
            uint8_t expected = bits >= 8 ? 0xFF : uint8_t(0xFF << (8 - bits));
            EXPECT_EQ(b->GetBitmap()[byte], expected);
        }
    }
}

TEST(RowBufferLayout, NinthItemIsTheFirstBitOfTheSecondByte) {
    Layout layout(std::vector<ItemSpec>(9, ItemSpec{ITEM_INT8, 1}));
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    // Index 8 maps to byte 8 / 8 = 1 and mask 0x80. The steps below set and clear it around item
    // 0, which has the same mask in byte 0, so a wrong byte index would show as a change in the
    // other item.
    b->SetPresence(layout[8], true, 0);
    EXPECT_EQ(b->GetBitmap()[0], 0x00);
    EXPECT_EQ(b->GetBitmap()[1], 0x80);
    b->SetPresence(layout[0], true, 0);
    EXPECT_EQ(b->GetBitmap()[0], 0x80);
    b->SetPresence(layout[8], false, 0);
    EXPECT_EQ(b->GetBitmap()[1], 0x00);
    EXPECT_FALSE(b->IsPresent(layout[8], 0));
    EXPECT_TRUE(b->IsPresent(layout[0], 0));
}

TEST(RowBufferLayout, NewBufferWithoutDefaultsIsAllNullWithMemoMarkers) {
    Layout layout({{ITEM_INT32, 4},
                   {ITEM_TEXT, 6},
                   {ITEM_TEXT_MEMO, 8},
                   {ITEM_BINARY_MEMO, 8},
                   {ITEM_UNICODE_MEMO, 8},
                   {ITEM_INT16, 2, 3}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    ASSERT_TRUE(CheckRowBuffer(*b, layout));
    EXPECT_EQ(b->GetBitmap()[0], 0x00);
    const Bytes ff(8, 0xFF);
    // The NULL marker of a Unicode memo differs from that of the other two memo types: six 0xFF
    // bytes followed by two zero bytes, not eight 0xFF bytes.
    const Bytes unicodeNull = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00};
    EXPECT_EQ(SlotBytes(*b, layout[0]), Bytes(4, 0));
    EXPECT_EQ(SlotBytes(*b, layout[1]), Bytes(6, 0));
    EXPECT_EQ(SlotBytes(*b, layout[2]), ff);
    EXPECT_EQ(SlotBytes(*b, layout[3]), ff);
    EXPECT_EQ(SlotBytes(*b, layout[4]), unicodeNull);
    EXPECT_EQ(SlotBytes(*b, layout[5]), Bytes(6, 0));
    for (int i = 0; i < layout.Count(); ++i) EXPECT_FALSE(b->IsPresent(layout[size_t(i)], 0));

    // Present memos carry 8 zero bytes; NULL again restores the marker.
    for (size_t i : {2u, 3u, 4u}) {
        b->SetPresence(layout[i], true, 0);
        EXPECT_EQ(SlotBytes(*b, layout[i]), Bytes(8, 0)) << i;
        EXPECT_TRUE(b->IsPresent(layout[i], 0));
    }
    b->SetPresence(layout[2], false, 0);
    b->SetPresence(layout[4], false, 0);
    EXPECT_EQ(SlotBytes(*b, layout[2]), ff);
    EXPECT_EQ(SlotBytes(*b, layout[4]), unicodeNull);
}

TEST(RowBufferLayout, FileWithoutItemsHasNoBitmap) {
    Layout layout({});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    EXPECT_EQ(b->GetBitmapSize(), 0u);
    EXPECT_EQ(b->GetTotalSize(), 0u);
    EXPECT_TRUE(CheckRowBuffer(*b, layout));
    // A buffer built for a file without items is initialised although its block has size 0, so it
    // can be cloned. A default-constructed buffer is a different case: CloneCopyAndEquality gets
    // null from its Clone.
    CRowBuffer* copy = b->Clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->Equals(b.Get()));
    ReleaseSharedObject(copy);
}

// A composite key placed before plain items: its offset counts in the layout
// but its size does not in the stored record size, so the items behind it
// would end beyond a values area of exactly that size.
TEST(RowBufferLayout, CompositeKeyBeforePlainItemsStillGivesEverySlotItsRoom) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_BINARY_ALT, 8, 1, ITEM_FLAG_COMPOSITE | ITEM_FLAG_UNIQUE_KEY}, {ITEM_INT32, 4}});
    // The items start at offsets 0, 4 and 12, but the stored size counts only the two plain ones,
    // 4 + 4 = 8. The last item ends at 12 + 4 = 16, so the values area must be sized by the
    // furthest slot end, as the 16 checked below shows.
    ASSERT_EQ(layout.Stored(), 8);
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    EXPECT_TRUE(CheckRowBuffer(*b, layout));
    EXPECT_EQ(b->GetValuesSize(), 16u);
    EXPECT_EQ(b->SetColumnBytes(layout[2], "\x01\x02\x03\x04", 4, 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[2]), Bytes({1, 2, 3, 4}));
    // A composite key has room in the layout but takes no bytes of its own: the store is refused
    // and its presence bit stays clear.
    EXPECT_EQ(b->SetColumnBytes(layout[1], "x", 1, 0), 0);
    EXPECT_FALSE(b->IsPresent(layout[1], 0));
}

// ---- Slot rules.

TEST(RowBufferSlots, StoreRuleOfEveryItemType) {
    const std::string seventy(70, 'z');
    // The length is what the store is told, not necessarily the source's size: -1 means "up to the
    // NUL" for text but stores nothing for a number. Narrow text keeps one byte for its terminator
    // and UTF-16 text keeps two. In the pair case a slot of 6 therefore has 4 bytes for content;
    // 'a' takes 2, and the remaining 2 could hold only half of the surrogate pair, so the pair is
    // dropped whole.
    const struct {
        const char* name;
        int32_t type;
        int32_t size;
        Bytes source;
        int64_t length;
        Bytes expected;
    } cases[] = {
        {"six letters in a text slot of 5", ITEM_TEXT, 5, Of("abcdef"), 6, Of(std::string("abcd\0", 5))},
        {"text stops at its NUL", ITEM_TEXT, 6, Of(std::string("ab\0cd", 5)), 5, Padded(Of("ab"), 6)},
        {"text never beyond its length", ITEM_TEXT, 6, Of("abcdef"), 2, Padded(Of("ab"), 6)},
        {"text of -1 length up to the NUL", ITEM_TEXT, 6, Of(std::string("abc\0", 4)), -1, Padded(Of("abc"), 6)},
        {"date digits", ITEM_DATE, 9, Of("20240229"), 8, Padded(Of("20240229"), 9)},
        {"time digits cut to size - 1", ITEM_TIME, 7, Of("134507123"), 9, Padded(Of("134507"), 7)},
        {"digit text", ITEM_DATE_TEXT, 4, Of("12345"), 5, Padded(Of("123"), 4)},
        {"70 bytes into a prefixed binary of 66", ITEM_BINARY, 66, Of(seventy), 70,
         [] {
             // A slot of 66 gives 2 bytes to the little-endian length prefix and leaves 64 for
             // data, so the prefix states the 64 bytes kept and not the 70 offered.
             Bytes e = {64, 0};
             e.insert(e.end(), 64, 'z');
             return e;
         }()},
        {"short prefixed binary", ITEM_BINARY, 6, Of("ab"), 2, Bytes({2, 0, 'a', 'b', 0, 0})},
        {"prefixed binary in a slot of 1", ITEM_BINARY, 1, Of("ab"), 2, Bytes({0})},
        {"10 UTF-16 bytes into 10", ITEM_UNICODE_TEXT, 10, Of(std::string("a\0b\0c\0d\0e\0", 10)), 10,
         Padded(Of(std::string("a\0b\0c\0d\0", 8)), 10)},
        {"UTF-16 that fits", ITEM_UNICODE_TEXT, 10, Of(std::string("a\0b\0", 4)), 4, Padded(Of(std::string("a\0b\0", 4)), 10)},
        {"UTF-16 odd length keeps whole units", ITEM_UNICODE_TEXT, 8, Of(std::string("a\0b\0c", 5)), 5,
         Padded(Of(std::string("a\0b\0", 4)), 8)},
        {"UTF-16 below 2 bytes", ITEM_UNICODE_TEXT, 8, Of("a"), 1, Bytes(8, 0)},
        {"UTF-16 cut never splits a pair", ITEM_UNICODE_TEXT, 6, Bytes({'a', 0, 0x3D, 0xD8, 0x00, 0xDE}), 6,
         Bytes({'a', 0, 0, 0, 0, 0})},
        {"2 bytes into a 4-byte slot", ITEM_INT32, 4, Bytes({7, 8}), 2, Bytes({7, 8, 0, 0})},
        {"8 bytes into a 4-byte slot", ITEM_INT32, 4, Bytes({1, 2, 3, 4, 5, 6, 7, 8}), 8, Bytes({1, 2, 3, 4})},
        {"zero length", ITEM_INT32, 4, Bytes({1, 2}), 0, Bytes(4, 0)},
        {"negative length of a number", ITEM_INT64, 8, Bytes({1, 2}), -1, Bytes(8, 0)},
        {"empty text", ITEM_TEXT, 3, Of(""), 0, Bytes(3, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The 0xEE fill also proves the padding: a slot byte that the store neither writes nor
        // zeroes would still read 0xEE and differ from the expected zeros.
        Bytes slot(size_t(c.size) + 4, 0xEE);  // four guard bytes behind the slot
        CRowBuffer::StoreColumnBytes(c.type, slot.data(), c.size, c.source.data(), c.length);
        EXPECT_EQ(BytesText(Bytes(slot.begin(), slot.begin() + c.size)), BytesText(c.expected));
        EXPECT_EQ(Bytes(slot.end() - 4, slot.end()), Bytes(4, 0xEE)) << "wrote past the slot";
    }
    // A null source zero-fills.
    Bytes slot(4, 0xEE);
    CRowBuffer::StoreColumnBytes(ITEM_INT32, slot.data(), 4, nullptr, 4);
    EXPECT_EQ(slot, Bytes(4, 0));
}

TEST(RowBufferSlots, BytesGoIntoTheirElementAndMarkTheItemPresent) {
    Layout layout({{ITEM_INT8, 1}, {ITEM_INT16, 2, 3}, {ITEM_TEXT, 4}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    // The INT8 item takes offset 0, so the INT16 elements start at 1, 3 and 5 and the text item at
    // 7. Element 1 is written alone, which must leave its neighbours zero and still mark the whole
    // item present.
    EXPECT_EQ(b->SetColumnBytes(layout[1], "\x11\x22", 2, 1), 1);
    EXPECT_TRUE(b->IsPresent(layout[1], 0));
    EXPECT_EQ(SlotBytes(*b, layout[1]), Bytes({0, 0, 0x11, 0x22, 0, 0}));
    EXPECT_EQ(SlotBytes(*b, layout[1], 1), Bytes({0x11, 0x22}));
    // The address is the item's offset 1 plus 2 elements of 2 bytes. Element -1 stands for the
    // whole item and gives the address of its first element.
    EXPECT_EQ(b->ColumnAddress(layout[1], 2), b->GetValues() + 1 + 4);
    EXPECT_EQ(b->ColumnAddress(layout[1], -1), b->GetValues() + 1);
    uint8_t out[6] = {};
    EXPECT_EQ(b->CopyColumnOut(out, layout[1], -1), 1);
    EXPECT_EQ(Bytes(out, out + 6), Bytes({0, 0, 0x11, 0x22, 0, 0}));
    // An element beyond the item's count has no slot.
    EXPECT_EQ(b->ColumnAddress(layout[1], 3), nullptr);
    // Element 3 would start at 1 + 3 * 2 = 7, which is still inside the 11-byte values area but
    // belongs to the text item. A check against the block's end alone would let this write
    // through, so the element count has to be checked too; the text slot is compared next for that
    // reason.
    EXPECT_EQ(b->SetColumnBytes(layout[1], "\x33\x44", 2, 3), 0);
    EXPECT_EQ(SlotBytes(*b, layout[2]), Bytes(4, 0));
    // NULL zero-fills only the element asked for; the item's bit goes.
    b->SetColumnBytes(layout[1], "\x55\x66", 2, 0);
    // An item has one presence bit however many elements it has. Clearing element 1 makes the
    // whole item read as NULL, while the bytes of element 0 stay in the slot.
    b->SetPresence(layout[1], false, 1);
    EXPECT_FALSE(b->IsPresent(layout[1], 0));
    EXPECT_EQ(SlotBytes(*b, layout[1]), Bytes({0x55, 0x66, 0, 0, 0, 0}));
}

// Descriptions that do not belong to the buffer: slots beyond the values
// area and column numbers beyond the bitmap are refused, never written.
TEST(RowBufferSlots, ForeignDescriptionsNeverReachOutsideTheBlock) {
    // The buffer built from this layout has 8 value bytes and 1 bitmap byte. Column 9 of the wide
    // layout lies outside both: its slot starts at 9 * 4 = 36 and its bit would be in bitmap byte
    // 1.
    Layout small({{ITEM_INT32, 4}, {ITEM_INT32, 4}});
    Layout wide({{ITEM_INT32, 4}, {ITEM_INT32, 4}, {ITEM_INT32, 4}, {ITEM_INT32, 4}, {ITEM_INT32, 4},
                 {ITEM_INT32, 4}, {ITEM_INT32, 4}, {ITEM_INT32, 4}, {ITEM_INT32, 4}, {ITEM_TEXT, 20}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(small.Build());
    // The snapshot covers the entire block, bitmap and values together. SetPresence gives no
    // answer to check, so comparing with this copy is what shows that its calls changed nothing.
    const Bytes before(b->GetBlock(), b->GetBlock() + b->GetTotalSize());
    CItemDescription* far = wide[9];  // column 9, offset 36, 20 bytes
    EXPECT_EQ(b->ColumnAddress(far, 0), nullptr);
    EXPECT_EQ(b->SetColumnBytes(far, "abc", 3, 0), 0);
    EXPECT_EQ(b->SetColumnValue(far, WideValue(u"abc"), 0), 0);
    b->SetPresence(far, true, 0);
    b->SetPresence(far, false, 0);
    EXPECT_FALSE(b->IsPresent(far, 0));
    uint8_t out[20];
    EXPECT_EQ(b->CopyColumnOut(out, far, 0), 0);
    CHostValue v;
    EXPECT_EQ(b->GetColumnValue(v, far, 0), 0);
    EXPECT_EQ(Bytes(b->GetBlock(), b->GetBlock() + b->GetTotalSize()), before);
    // A slot that starts inside but ends outside is refused too.
    CItemDescription* straddling = wide[1];
    // Moves the item to offset 6 and keeps column 1. Its bit exists in the small buffer, but its 4
    // bytes would end at 10, beyond the 8 value bytes, so it is the slot's end and not its start
    // or column that must cause the refusal.
    straddling->SetLayout(6, 1);
    EXPECT_EQ(b->SetColumnBytes(straddling, "abcd", 4, 0), 0);
    EXPECT_EQ(Bytes(b->GetBlock(), b->GetBlock() + b->GetTotalSize()), before);
}

// ---- Host values in and out.

TEST_F(RowBufferTest, ValuesOfTheItemsTypeRoundTrip) {
    Layout layout({{ITEM_INT32, 4},
                   {ITEM_REAL64, 8},
                   {ITEM_TEXT, 8},
                   {ITEM_UNICODE_TEXT, 12},
                   {ITEM_BINARY, 6},
                   {ITEM_INT64, 8},
                   {ITEM_BOOLEAN, 4},
                   {ITEM_DATETIME, 8}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());

    CHostValue real;
    real.SetDouble(-2.5);
    CHostValue binary;
    binary.SetType(HOSTTYPE_BINARY);
    // The zero byte in the middle shows that binary data goes by its length and not up to a NUL.
    binary.SetData("\x01\x00\x02", 3);
    binary.ClearFlags();
    CHostValue big;
    big.SetInt64(-1234567890123LL);
    CHostValue dateTime;
    dateTime.SetType(HOSTTYPE_DATETIME);
    stHostDateTime dt{};
    dt.SetYear(2024), dt.SetMonth(2), dt.SetDay(29), dt.SetHour(13), dt.SetMinute(45), dt.SetSecond(7),
        dt.SetMillisecond(123);
    // The date-time value is filled through its raw storage. Its 8-byte slot holds the same bytes,
    // which the last comparison of this test checks directly.
    std::memcpy(dateTime.GetStorageBytes(), &dt, sizeof dt);
    dateTime.ClearFlags();
    // Entry i belongs to item i of the layout and to entry i of the texts below, so the three
    // lists must keep the same order and length. A null text means that only equality is checked
    // for that value.
    const CHostValue values[] = {Int32Value(-7), real, NarrowValue("abc"), WideValue(u"h\u00e9llo"), binary, big,
                                 [] {
                                     CHostValue v;
                                     v.SetType(HOSTTYPE_BOOLEAN);
                                     int32_t one = 1;
                                     v.SetStorage(&one);
                                     v.ClearFlags();
                                     return v;
                                 }(),
                                 dateTime};
    const char16_t* texts[] = {u"-7", u"-2.5", u"abc", u"h\u00e9llo", nullptr, u"-1234567890123", nullptr, nullptr};
    for (size_t i = 0; i < std::size(values); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(b->SetColumnValue(layout[i], values[i], 0), 1);
        EXPECT_TRUE(b->IsPresent(layout[i], 0));
        CHostValue out;
        // Starts the target off as null, so the zero flags checked below prove that reading a
        // present item clears the flag.
        out.SetNullFlag();
        ASSERT_EQ(b->GetColumnValue(out, layout[i], 0), 1);
        EXPECT_EQ(out.GetTypeCode(), ItemTypeToHostType(layout[i]->GetItemType()));
        EXPECT_EQ(out.GetFlags(), 0);
        int32_t equal = 0;
        // Equals returns a status, 0 for success, and gives its answer through the pointer.
        // Testing the return value as a yes or no would read it the wrong way round.
        EXPECT_EQ(out.Equals(values[i], &equal), 0);
        EXPECT_EQ(equal, 1);
        if (texts[i]) {
            EXPECT_EQ(Narrow(WideTextOf(out)), Narrow(texts[i]));
        }
    }
    // The prefix 3, 0 is followed by the three data bytes and one zero, which fills the 6-byte
    // slot.
    EXPECT_EQ(SlotBytes(*b, layout[4]), Bytes({3, 0, 1, 0, 2, 0}));
    EXPECT_EQ(SlotBytes(*b, layout[2]), Padded(Of("abc"), 8));
    EXPECT_EQ(SlotBytes(*b, layout[7]), Bytes(reinterpret_cast<uint8_t*>(&dt), reinterpret_cast<uint8_t*>(&dt) + 8));
}

TEST_F(RowBufferTest, ValuesOfOtherTypesAreConverted) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT, 6}, {ITEM_CHARACTER, 2}, {ITEM_UNICODE_TEXT, 8}, {ITEM_REAL64, 8}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    EXPECT_EQ(b->SetColumnValue(layout[0], WideValue(u"123"), 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[0]), Bytes({123, 0, 0, 0}));
    EXPECT_EQ(b->SetColumnValue(layout[1], Int32Value(4567), 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[1]), Padded(Of("4567"), 6));
    // A longer text is cut to the slot.
    EXPECT_EQ(b->SetColumnValue(layout[1], WideValue(u"abcdefgh"), 0), 1);
    // A text slot of 6 holds 5 characters and the terminator. Cutting a text still counts as a
    // successful store, unlike a failed conversion, which answers 0.
    EXPECT_EQ(SlotBytes(*b, layout[1]), Padded(Of("abcde"), 6));
    // A UTF-16 value goes to a one-character item through its ANSI form.
    EXPECT_EQ(b->SetColumnValue(layout[2], WideValue(u"xyz"), 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[2])[0], 'x');
    EXPECT_EQ(b->SetColumnValue(layout[3], NarrowValue("ab"), 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[3]), Padded(Of(std::string("a\0b\0", 4)), 8));
    CHostValue out;
    // This item has not been set yet: reading a NULL item succeeds with 1, so the answer alone
    // does not tell whether a value is there.
    ASSERT_EQ(b->GetColumnValue(out, layout[4], 0), 1);
    EXPECT_EQ(b->SetColumnValue(layout[4], WideValue(u"0.25"), 0), 1);
    ASSERT_EQ(b->GetColumnValue(out, layout[4], 0), 1);
    EXPECT_EQ(Narrow(WideTextOf(out)), "0.25");
}

// A value that cannot become the item's type leaves the slot and the bit as
// they were (its bytes would otherwise read as another number).
TEST_F(RowBufferTest, ValueThatCannotBeConvertedChangesNothing) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_DATETIME, 8}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    // Stores a known number first, so that the refused text below would show up if it overwrote or
    // cleared the slot. The date-time item covers the other starting state, a NULL item that must
    // stay NULL.
    ASSERT_EQ(b->SetColumnValue(layout[0], Int32Value(99), 0), 1);
    EXPECT_EQ(b->SetColumnValue(layout[0], WideValue(u"not a number"), 0), 0);
    EXPECT_EQ(SlotBytes(*b, layout[0]), Bytes({99, 0, 0, 0}));
    EXPECT_TRUE(b->IsPresent(layout[0], 0));
    EXPECT_EQ(b->SetColumnValue(layout[1], WideValue(u"yesterday"), 0), 0);
    EXPECT_FALSE(b->IsPresent(layout[1], 0));
    EXPECT_EQ(SlotBytes(*b, layout[1]), Bytes(8, 0));
}

TEST_F(RowBufferTest, NullAndTypelessValuesMakeTheItemNull) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT, 4}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    for (int pass = 0; pass < 2; ++pass) {
        ASSERT_EQ(b->SetColumnValue(layout[0], Int32Value(5), 0), 1);
        ASSERT_EQ(b->SetColumnValue(layout[1], NarrowValue("ab"), 0), 1);
        CHostValue none;
        // The first pass uses a value that holds 3 but carries the null flag, so the flag must win
        // over the content. The second uses a default-constructed value without a type. Both items
        // are filled again at the start of each pass, so each one has something to clear.
        if (pass == 0) {
            none.SetInt32(3);
            none.SetNullFlag();
        }
        // Making an item NULL is a successful store and answers 1.
        EXPECT_EQ(b->SetColumnValue(layout[0], none, 0), 1);
        EXPECT_EQ(b->SetColumnValue(layout[1], none, 0), 1);
        EXPECT_FALSE(b->IsPresent(layout[0], 0));
        EXPECT_FALSE(b->IsPresent(layout[1], 0));
        EXPECT_EQ(SlotBytes(*b, layout[0]), Bytes(4, 0));
        EXPECT_EQ(SlotBytes(*b, layout[1]), Bytes(4, 0));
    }
}

TEST_F(RowBufferTest, DateTimeIntoTimeItemGivesItsTimeDigits) {
    // Nine digits, two each for hour, minute and second and three for milliseconds, need a slot of
    // 10 with the terminator. The slot of 7 keeps the first six, so 08:05:09.042 becomes
    // "080509042" in one and "080509" in the other.
    Layout layout({{ITEM_TIME, 10}, {ITEM_TIME, 7}, {ITEM_DATE, 9}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    CHostValue dateTime;
    dateTime.SetType(HOSTTYPE_DATETIME);
    stHostDateTime dt{};
    dt.SetYear(1999), dt.SetMonth(12), dt.SetDay(31), dt.SetHour(8), dt.SetMinute(5), dt.SetSecond(9),
        dt.SetMillisecond(42);
    std::memcpy(dateTime.GetStorageBytes(), &dt, sizeof dt);
    dateTime.ClearFlags();
    EXPECT_EQ(b->SetColumnValue(layout[0], dateTime, 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[0]), Padded(Of("080509042"), 10));
    EXPECT_EQ(b->SetColumnValue(layout[1], dateTime, 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[1]), Padded(Of("080509"), 7));
    // A text is parsed into the date's digits; one that is no date is refused.
    EXPECT_EQ(b->SetColumnValue(layout[2], NarrowValue("2024-02-29"), 0), 1);
    EXPECT_EQ(SlotBytes(*b, layout[2]), Padded(Of("20240229"), 9));
    // Month and day without a leading zero do not count as a date here. The refusal leaves the
    // digits of the previous store in the slot.
    EXPECT_EQ(b->SetColumnValue(layout[2], NarrowValue("2024-2-2"), 0), 0);
    EXPECT_EQ(SlotBytes(*b, layout[2]), Padded(Of("20240229"), 9));
    CHostValue out;
    ASSERT_EQ(b->GetColumnValue(out, layout[0], 0), 1);
    // Reading a time item gives its digits as a time text, not the date-time value that was
    // stored; the date part is gone.
    EXPECT_EQ(out.GetTypeCode(), uint32_t(HOSTTYPE_ANSI_TIME_TEXT));
    const char* text = nullptr;
    out.GetAnsiText(&text);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "080509042");
}

TEST_F(RowBufferTest, NumericSlotsHoldTheByteFormAtTheItemsDigits) {
    // The last two numbers are the item's digits: 15 in total, 5 of them after the decimal point,
    // which leaves 10 before it. The 20-digit number further down therefore does not fit.
    Layout layout({{ITEM_NUMERIC, 9, 1, 0, 15, 5}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    CHostValue number = WideValue(u"-1234.5");
    ASSERT_LT(number.ConvertTo(HOSTTYPE_NUMERIC), 100);
    // Keeps the text from before the store. The slot needs the number at 5 decimals, and that
    // rescaling must not change the value the caller passed in.
    const std::string asGiven = Narrow(WideTextOf(number));
    ASSERT_EQ(b->SetColumnValue(layout[0], number, 0), 1);
    // -123450000 as a 9-byte little-endian two's complement number.
    int64_t scaled = -123450000;
    // -1234.5 at 5 decimals is the integer -123450000. Its 8 bytes go to the low end, and the
    // ninth byte stays 0xFF as the sign extension of a negative number. The memcpy gives this
    // order on a little-endian machine.
    Bytes expected(9, 0xFF);
    std::memcpy(expected.data(), &scaled, 8);
    EXPECT_EQ(SlotBytes(*b, layout[0]), expected);
    CHostValue out;
    ASSERT_EQ(b->GetColumnValue(out, layout[0], 0), 1);
    EXPECT_EQ(out.GetTypeCode(), uint32_t(HOSTTYPE_NUMERIC));
    EXPECT_EQ(Narrow(WideTextOf(out)), "-1234.50000");
    // The caller's value keeps its own digits.
    EXPECT_EQ(Narrow(WideTextOf(number)), asGiven);
    // More integer digits than the item holds: refused, slot unchanged.
    CHostValue huge = WideValue(u"12345678901234567890");
    ASSERT_LT(huge.ConvertTo(HOSTTYPE_NUMERIC), 100);
    EXPECT_EQ(b->SetColumnValue(layout[0], huge, 0), 0);
    EXPECT_EQ(SlotBytes(*b, layout[0]), expected);
    // A text is converted first.
    EXPECT_EQ(b->SetColumnValue(layout[0], WideValue(u"7.25"), 0), 1);
    ASSERT_EQ(b->GetColumnValue(out, layout[0], 0), 1);
    EXPECT_EQ(Narrow(WideTextOf(out)), "7.25000");
}

// Slots filled by raw loads need not hold a terminator; reads stay inside.
TEST_F(RowBufferTest, ReadsOfUnterminatedSlotsStayInsideTheSlot) {
    Layout layout({{ITEM_TEXT, 4}, {ITEM_UNICODE_TEXT, 6}, {ITEM_BINARY, 4}, {ITEM_INT8, 1}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    // The 15 bytes fill the four slots exactly, 4 + 6 + 4 + 1. The text slot "wxyz" and the UTF-16
    // slot "abc" have no terminator, and the binary prefix claims 0xFFFF bytes where only 4 - 2 =
    // 2 can follow.
    const uint8_t raw[] = {'w', 'x', 'y', 'z', 'a', 0, 'b', 0, 'c', 0, 0xFF, 0xFF, 'p', 'q', 9};
    b->LoadValues(raw, sizeof raw);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(b->IsPresent(layout[size_t(i)], 0));
    CHostValue out;
    ASSERT_EQ(b->GetColumnValue(out, layout[0], 0), 1);
    EXPECT_EQ(Narrow(WideTextOf(out)), "wxyz");
    ASSERT_EQ(b->GetColumnValue(out, layout[1], 0), 1);
    EXPECT_EQ(Narrow(WideTextOf(out)), "abc");
    ASSERT_EQ(b->GetColumnValue(out, layout[2], 0), 1);
    // Starts at a value that is no valid size, so a call that leaves it untouched cannot pass the
    // check.
    int64_t size = -1;
    out.GetDataSize(&size);
    EXPECT_EQ(size, 2) << "a prefix beyond the slot is cut to the slot";
}

TEST_F(RowBufferTest, DefaultsFillTheNewBuffer) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT, 6}, {ITEM_INT16, 2, 2}, {ITEM_TEXT_MEMO, 8}, {ITEM_INT32, 4}});
    // Defaults have to be on the descriptions before Build, which applies them while it makes the
    // buffer.
    layout[0]->SetDefaultValue(Int32Value(42));
    layout[1]->SetDefaultValue(WideValue(u"dflt"));
    layout[2]->SetDefaultValue(Int32Value(-2));
    layout[3]->SetDefaultValue(WideValue(u"memo text"));
    CHostValue nullDefault;
    nullDefault.SetInt32(1);
    nullDefault.SetNullFlag();
    layout[4]->SetDefaultValue(nullDefault);
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    EXPECT_TRUE(CheckRowBuffer(*b, layout));
    EXPECT_TRUE(b->IsPresent(layout[0], 0));
    EXPECT_EQ(SlotBytes(*b, layout[0]), Bytes({42, 0, 0, 0}));
    EXPECT_EQ(SlotBytes(*b, layout[1]), Padded(Of("dflt"), 6));
    // A default goes into every element of the item: -2 is FE FF in little-endian form and appears
    // twice.
    EXPECT_EQ(SlotBytes(*b, layout[2]), Bytes({0xFE, 0xFF, 0xFE, 0xFF}));
    EXPECT_FALSE(b->IsPresent(layout[3], 0)) << "a memo never takes a default";
    EXPECT_EQ(SlotBytes(*b, layout[3]), Bytes(8, 0xFF));
    EXPECT_FALSE(b->IsPresent(layout[4], 0));
    // Items 0, 1 and 2 took their defaults, giving 0x80 + 0x40 + 0x20 = 0xE0. The memo and the
    // item with a null default leave their bits clear.
    EXPECT_EQ(b->GetBitmap()[0], 0xE0);
}

// ---- Whole blocks.

TEST(RowBufferBlocks, CloneCopyAndEquality) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT, 6}});
    // One more text byte makes this layout's values 11 bytes long instead of 10, enough to make a
    // copy between the two refused.
    Layout other({{ITEM_INT32, 4}, {ITEM_TEXT, 7}});
    const auto a = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    a->SetColumnBytes(layout[0], "\x01\x02\x03\x04", 4, 0);
    const auto c = CSharedRef<CRowBuffer>::Adopt(a->Clone());
    ASSERT_NE(c.Get(), nullptr);
    // The clone starts with its own single reference, which Adopt takes over without adding
    // another.
    EXPECT_EQ(c->GetInternalCount(), 1);
    EXPECT_NE(c->GetBlock(), a->GetBlock());
    EXPECT_TRUE(c->Equals(a.Get()));
    EXPECT_TRUE(CheckRowBuffer(*c, layout));
    // The text slot is zero before and after this call, so the two buffers now differ in the
    // presence bit alone.
    c->SetPresence(layout[1], true, 0);
    EXPECT_FALSE(c->Equals(a.Get())) << "a presence bit is part of the row";
    EXPECT_EQ(a->CopyFrom(*c), 1);
    EXPECT_TRUE(a->Equals(c.Get()));
    EXPECT_FALSE(a->Equals(nullptr));

    const auto d = CSharedRef<CRowBuffer>::Adopt(other.Build());
    const Bytes before(a->GetBlock(), a->GetBlock() + a->GetTotalSize());
    EXPECT_EQ(a->CopyFrom(*d), 0) << "layouts differ";
    EXPECT_EQ(Bytes(a->GetBlock(), a->GetBlock() + a->GetTotalSize()), before);
    EXPECT_FALSE(a->Equals(d.Get()));

    CRowBuffer e;
    EXPECT_EQ(e.InitCopyOf(*a), 1);
    EXPECT_TRUE(e.Equals(a.Get()));
    CRowBuffer empty;
    EXPECT_EQ(e.InitCopyOf(empty), 0);
    EXPECT_EQ(empty.Clone(), nullptr);

    // The record store's whole-block moves.
    EXPECT_EQ(RowBufferSize(a.Get()), a->GetTotalSize());
    EXPECT_EQ(RowBufferSize(nullptr), 0u);
    Bytes out(RowBufferSize(a.Get()));
    CopyRowBufferOut(a.Get(), out.data());
    EXPECT_EQ(out, Bytes(a->GetBlock(), a->GetBlock() + a->GetTotalSize()));
    // This new buffer lacks the bytes and bits set in the first one, so equality after the move
    // can only come from the copied block.
    const auto f = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    CopyRowBufferIn(out.data(), f.Get());
    EXPECT_TRUE(f->Equals(a.Get()));
}

TEST(RowBufferBlocks, LoadValuesCopiesTheValuesAndMarksEveryItemPresent) {
    Layout layout({{ITEM_INT32, 4}, {ITEM_TEXT_MEMO, 8}, {ITEM_INT16, 2}});
    const auto b = CSharedRef<CRowBuffer>::Adopt(layout.Build());
    const uint8_t values[] = {1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 6, 7, 8};
    b->LoadValues(values, sizeof values);  // two bytes too many
    // The values area is 4 + 8 + 2 = 14 bytes long, so 7 and 8 are left out and the last item
    // holds 5 and 6.
    EXPECT_EQ(Bytes(b->GetValues(), b->GetValues() + b->GetValuesSize()), Bytes(values, values + 14));
    // A load fills the whole bitmap byte, including the five bits that belong to no item. Marking
    // the three items one by one would give 0xE0.
    EXPECT_EQ(b->GetBitmap()[0], 0xFF);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(b->IsPresent(layout[size_t(i)], 0));
    b->LoadValues(values, 4);  // too few: the rest is zeroed
    EXPECT_EQ(SlotBytes(*b, layout[2]), Bytes(2, 0));
    EXPECT_EQ(SlotBytes(*b, layout[0]), Bytes({1, 2, 3, 4}));
}

}  // namespace
