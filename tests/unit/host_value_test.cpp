// Host values and their classes, bound to the stand-in runtime: the byte
// layout, SetType, each class family at its limits, copies and ownership,
// conversions and comparisons through the runtime's functions, the trace
// text, and that nothing is left behind in the runtime's string allocator or
// its decimals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/TString.h"
#include "host/HostFunctions.h"
#include "host/HostNumeric.h"
#include "host/HostObjectRef.h"
#include "host/HostString.h"
#include "host/HostValue.h"
#include "platform/Module.h"
#include "standin/runtime/ValueConversion.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::ValueControl;
using tk::test::LiveStringGuard;
using tk::test::Runtime;

// Brackets each value test with counts of the runtime's live strings and decimals. SetUp records
// them once conversions and calculations are ready, the test body creates and destroys its values,
// and TearDown expects the same counts again. The locals of a body are gone by then, so a
// difference means that a value kept or lost a reference. The tests mostly set a type first, then
// its storage, and read the result through the small helpers below.
class HostValueTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        ASSERT_TRUE(tk::test::InProcessCalculationsReady());
        // Taken last, so that whatever the steps above allocate belongs to the baseline and is not
        // reported as a leak.
        mStrings = Runtime().liveStrings();
        mDecimals = ValueControl().liveDecimals();
    }
    void TearDown() override {
        // A failed ASSERT leaves its test at once, so the comma switch is turned off here as well;
        // otherwise later tests would parse and print numbers with a comma.
        ValueControl().setDecimalComma(0);
        EXPECT_EQ(Runtime().liveStrings(), mStrings) << "host strings leaked";
        EXPECT_EQ(ValueControl().liveDecimals(), mDecimals) << "decimals leaked";
    }
    int64_t mStrings = 0;
    int64_t mDecimals = 0;
};

// Copies the storage out byte by byte because it starts at offset 14 of a value, which is not
// aligned for most types. T has to match the storage of the current type: a larger T would pick up
// bytes that don't belong to it.
template <class T>
T Get(const CHostValue& v) {
    T out{};
    std::memcpy(&out, v.GetStorageBytes(), sizeof out);
    return out;
}

// The order matters: SetStorage reads x the way the current class does, so the type has to be set
// first, and T has to be as wide as that type's storage.
template <class T>
void Put(CHostValue& v, uint32_t type, T x) {
    v.SetType(type);
    v.SetStorage(&x);
}

// A null text reads as empty. The text ends at its first zero, so this suits only values without
// embedded zeros.
std::u16string WideOf(const CHostValue& v) {
    const char16_t* t = nullptr;
    EXPECT_EQ(v.GetWideText(&t), 0);
    return t ? std::u16string(t) : std::u16string();
}

// Converts a copy, so v keeps its type and storage for later checks. Statuses below 100 still
// deliver a value and are accepted.
std::u16string TextOf(const CHostValue& v) {
    CHostValue t(v);
    EXPECT_LT(t.ConvertTo(HOSTTYPE_WIDE_CSTRING), 100);
    return WideOf(t);
}

// Passes no prefix; the length comes from the string, so zeros inside the dump would not cut it
// short.
std::u16string Dump(const CHostValue* v, bool verbose) {
    CHostString s;
    s.SetValueDump(v, nullptr, verbose);
    return std::u16string(s.GetWideText(), size_t(s.GetWideLength()));
}

TEST(HostValueLayout, BytesAndStride) {
    static_assert(sizeof(CHostValue) == 36);
    // Offsets are measured on the second element, so they also hold away from the start of an
    // array. The class pointer takes bytes 4 to 11, the type word 12 and 13, and storage the
    // remaining 22 of the 36 bytes.
    CHostValue values[3];
    EXPECT_EQ(reinterpret_cast<char*>(&values[1]) - reinterpret_cast<char*>(&values[0]), 36);
    const char* base = reinterpret_cast<const char*>(&values[1]);
    EXPECT_EQ(reinterpret_cast<const char*>(&values[1].m_object.m_ops) - base, 4);
    EXPECT_EQ(reinterpret_cast<const char*>(&values[1].m_object.m_typeWord) - base, 12);
    EXPECT_EQ(reinterpret_cast<const char*>(values[1].GetStorageBytes()) - base, 14);
    int32_t reserved;
    std::memcpy(&reserved, base, 4);
    EXPECT_EQ(reserved, 0);
    EXPECT_EQ(values[1].GetOps(), &gHostValueEmptyOps);
}

TEST_F(HostValueTest, EmptyClassStatuses) {
    CHostValue v;
    // Starts from a size and an address that are not zero, to prove that the calls clear their
    // outputs even when they answer NO_VALUE.
    int64_t size = 7;
    void* address = &size;
    const char16_t* text = u"x";
    EXPECT_EQ(v.GetStorageSize(&size), HOSTSTATUS_NO_VALUE);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(v.GetStorageAddress(&address), HOSTSTATUS_NO_VALUE);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(v.GetWideText(&text), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(v.Increment(), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(v.IsNonNegative(), 1);
    // Every code without a class makes the value empty.
    for (uint32_t code : {20u, 21u, 22u, 23u, 31u, 200u}) {
        // Begins each round with a real INT32, so a code that SetType merely ignored would leave
        // its type word behind and be noticed.
        v.SetInt32(5);
        v.SetType(code);
        EXPECT_EQ(v.GetTypeWord(), 0) << code;
        EXPECT_EQ(v.GetOps(), &gHostValueEmptyOps) << code;
    }
}

TEST_F(HostValueTest, SetTypeKeepsRebuildsOrEmpties) {
    CHostValue v;
    v.SetInt32(5);
    // Setting the type a value already has keeps its storage, hence 5 survives. Going to INT64
    // starts again at 0, although 5 would fit: SetType does not convert.
    v.SetType(HOSTTYPE_INT32);
    EXPECT_EQ(Get<int32_t>(v), 5);
    v.SetType(HOSTTYPE_INT64);
    EXPECT_EQ(v.GetTypeWord(), HOSTTYPE_INT64);
    EXPECT_EQ(Get<int64_t>(v), 0);
    // The alias code is stored as the plain INT64 code, so later comparisons of the type word need
    // to know only one of them.
    v.SetType(HOSTTYPE_INT64_ALIAS);
    EXPECT_EQ(v.GetTypeWord(), HOSTTYPE_INT64);
    // A NULL value is rebuilt even for its own code.
    v.SetInt32(9);
    v.SetNullFlag();
    v.SetType(HOSTTYPE_INT32);
    EXPECT_EQ(v.GetTypeWord(), HOSTTYPE_INT32);
    EXPECT_EQ(Get<int32_t>(v), 0);
    // Initial storages.
    v.SetType(HOSTTYPE_TIME_TEXT);
    EXPECT_EQ(WideOf(v), u"000000000");
    v.SetType(HOSTTYPE_ANSI_TIME_TEXT);
    const char* a = nullptr;
    v.GetAnsiText(&a);
    EXPECT_STREQ(a, "000000000");
    v.SetType(HOSTTYPE_DATE_TEXT);
    EXPECT_EQ(WideOf(v), u"");
}

TEST_F(HostValueTest, NumericStepsAtTheirLimits) {
    struct Case {
        uint32_t type;
        uint64_t start;  // storage bits
        bool up;
        uint64_t expected;
        int32_t status;
    };
    // Status 1 reports a step over a limit, but the result is stored all the same: UINT8 255 goes
    // up to 0, and INT8 127 to 0x80. UINT64 reports the step from 0x7FFFFFFFFFFFFFFF to
    // 0x8000000000000000, which INT64 takes with status 0, and the unchecked type wraps to 0 with
    // status 0.
    const Case cases[] = {
        {HOSTTYPE_UINT8, 254, true, 255, 0},
        {HOSTTYPE_UINT8, 255, true, 0, 1},
        {HOSTTYPE_UINT8, 0, false, 255, 1},
        {HOSTTYPE_UINT16, 0, false, 0xFFFF, 1},
        {HOSTTYPE_UINT16, 1, false, 0, 0},
        {HOSTTYPE_UINT32, 0xFFFFFFFF, true, 0, 1},
        {HOSTTYPE_UINT64, 0x7FFFFFFFFFFFFFFF, true, 0x8000000000000000, 1},
        {HOSTTYPE_UINT64, 5, true, 6, 0},
        {HOSTTYPE_INT8, 127, true, 0x80, 1},
        {HOSTTYPE_INT8, 126, true, 127, 0},
        {HOSTTYPE_INT8, 0x80, false, 127, 1},
        {HOSTTYPE_INT16, 0x7FFF, true, 0x8000, 1},
        {HOSTTYPE_INT16, 0x8000, false, 0x7FFF, 1},
        {HOSTTYPE_INT32, 0x7FFFFFFF, true, 0x80000000, 1},
        {HOSTTYPE_INT32, 0x80000000, false, 0x7FFFFFFF, 1},
        {HOSTTYPE_INT32, 0xFFFFFFFF, true, 0, 0},
        {HOSTTYPE_INT64, 0x7FFFFFFFFFFFFFFF, true, 0x8000000000000000, 0},
        {HOSTTYPE_UINT64_UNCHECKED, 0xFFFFFFFFFFFFFFFF, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.type << " start " << c.start);
        CHostValue v;
        v.SetType(c.type);
        v.SetStorage(&c.start);  // little-endian: the low bytes are the value
        EXPECT_EQ(c.up ? v.Increment() : v.Decrement(), c.status);
        int64_t size = 0;
        v.GetDataSize(&size);
        uint64_t out = 0;
        v.CopyData(&out);
        // Limits the comparison to the value's own bytes, for example 0xFF for one byte. Eight
        // bytes are handled apart because shifting a 64-bit number by 64 is undefined.
        uint64_t mask = size == 8 ? ~0ull : ((1ull << (size * 8)) - 1);
        EXPECT_EQ(out & mask, c.expected);
    }
    CHostValue b;
    // Booleans and date-times have no step at all and answer UNSUPPORTED rather than a limit
    // status.
    Put<int32_t>(b, HOSTTYPE_BOOLEAN, 1);
    EXPECT_EQ(b.Increment(), HOSTSTATUS_UNSUPPORTED);
    CHostValue dt;
    dt.SetType(HOSTTYPE_DATETIME);
    EXPECT_EQ(dt.Decrement(), HOSTSTATUS_UNSUPPORTED);
}

TEST_F(HostValueTest, RealAndCurrencySteps) {
    CHostValue f;
    Put<float>(f, HOSTTYPE_FLOAT, 1.5f);
    EXPECT_EQ(f.Increment(), 0);
    EXPECT_EQ(Get<float>(f), 2.5f);
    Put<float>(f, HOSTTYPE_FLOAT, 3.4028234663852886e38f);
    EXPECT_EQ(f.Increment(), 0);  // +1 is lost in the rounding and stays in range
    Put<float>(f, HOSTTYPE_FLOAT, -2.0f);
    EXPECT_EQ(f.IsNonNegative(), 0);

    // Currency steps one whole amount, exactly, and refuses to leave 80 bits.
    CHostValue c;
    c.SetType(HOSTTYPE_CURRENCY);
    EXPECT_EQ(c.Increment(), 0);
    // Currency is a 10-byte integer with six decimal places, so one whole amount is 1000000 units.
    // The upper bytes stay zero from the initializer, which gives the right number only while the
    // amount is not negative.
    __int128 units = 0;
    std::memcpy(&units, c.GetStorageBytes(), 10);
    EXPECT_EQ(int64_t(units), 1000000);
    uint8_t top[10];
    // The largest signed 80-bit number. One more whole amount does not fit, and unlike the
    // integers the value then keeps its old bytes, with status 1.
    __int128 max = (__int128(1) << 79) - 1;
    std::memcpy(top, &max, 10);
    c.SetStorage(top);
    EXPECT_EQ(c.Increment(), 1);
    EXPECT_EQ(std::memcmp(c.GetStorageBytes(), top, 10), 0);
    EXPECT_EQ(c.IsNonNegative(), 1);
    EXPECT_EQ(c.Decrement(), 0);
    // The lowest amount, minus 2 to the 79th units; its low 10 bytes are the complete two's
    // complement form.
    __int128 min = -(__int128(1) << 79);
    std::memcpy(top, &min, 10);
    c.SetStorage(top);
    EXPECT_EQ(c.IsNonNegative(), 0);
    EXPECT_EQ(c.Decrement(), 1);
}

TEST_F(HostValueTest, DigitTextSizesAndExactCopies) {
    struct Case {
        uint32_t type;
        int64_t storageSize, dataSize, noTerminatorSize;
    };
    // The text set is 12 characters; each class keeps its digit count.
    const Case cases[] = {
        {HOSTTYPE_DATE_TEXT, 16, 18, 16},
        {HOSTTYPE_TIME_TEXT, 18, 20, 18},
        {HOSTTYPE_ANSI_DATE_TEXT, 8, 9, 8},
        {HOSTTYPE_ANSI_TIME_TEXT, 9, 10, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CHostValue v;
        v.SetType(c.type);
        // SetStorage gets an untyped pointer, so the source must have the character width of the
        // class. A narrow literal for a wide class would be read as pairs of bytes.
        if (c.type == HOSTTYPE_DATE_TEXT || c.type == HOSTTYPE_TIME_TEXT)
            v.SetStorage(u"202402291234");
        else
            v.SetStorage("202402291234");
        int64_t s = 0;
        v.GetStorageSize(&s);
        EXPECT_EQ(s, c.storageSize);
        v.GetDataSize(&s);
        EXPECT_EQ(s, c.dataSize);
        v.GetDataSizeNoTerminator(&s);
        EXPECT_EQ(s, c.noTerminatorSize);
        // Copies write exactly what they report.
        std::vector<uint8_t> out(40, 0xEE);
        v.CopyDataNoTerminator(out.data());
        EXPECT_EQ(out[size_t(c.noTerminatorSize)], 0xEE);
        std::fill(out.begin(), out.end(), 0xEE);
        v.GetStorage(out.data());
        EXPECT_EQ(out[size_t(c.storageSize)], 0xEE);
        std::fill(out.begin(), out.end(), 0xEE);
        v.CopyData(out.data());
        EXPECT_EQ(out[size_t(c.dataSize)], 0xEE);
        EXPECT_EQ(out[size_t(c.dataSize) - 1], 0);
        // The difference of the two sizes is the width of one character, so the division gives the
        // digit count: 16 / 2 is 8 for a date, 18 / 2 is 9 for a time.
        EXPECT_EQ(TextOf(v), c.noTerminatorSize / (c.dataSize - c.noTerminatorSize) == 8 ? u"20240229" : u"202402291");
    }
    // ANSI digits from UTF-16 and back.
    CHostValue a;
    a.SetType(HOSTTYPE_ANSI_DATE_TEXT);
    // The class takes its eight digits and drops the rest.
    a.SetFromWideZ(u"19991231xx");
    const char* t = nullptr;
    a.GetAnsiText(&t);
    EXPECT_STREQ(t, "19991231");
    CHostValue w;
    w.SetType(HOSTTYPE_TIME_TEXT);
    w.SetFromAnsiZ("235959999");
    EXPECT_EQ(WideOf(w), u"235959999");
}

TEST_F(HostValueTest, CharactersInCodePages) {
    CHostValue a;
    a.SetType(HOSTTYPE_ANSI_CHAR);
    // A character value keeps only the first character of a longer text; the byte behind it stays
    // zero as the terminator.
    a.SetFromWideZ(u"\u00E9t\u00E9");
    EXPECT_EQ(a.GetStorageBytes()[0], 0xE9);
    EXPECT_EQ(a.GetStorageBytes()[1], 0);
    // The code page decides the byte: U+0416 is 0xC6 in 1251 but has no place in 1252, which the
    // call without a code page uses here.
    a.SetFromWideZCp(1251, u"\u0416");
    EXPECT_EQ(a.GetStorageBytes()[0], 0xC6);
    int64_t n = 0;
    a.GetTextLength(&n);
    EXPECT_EQ(n, 1);
    CHostValue w;
    w.SetType(HOSTTYPE_WIDE_CHAR);
    w.SetFromAnsiZ("\x80");
    EXPECT_EQ(WideOf(w), u"\u20AC");
    w.SetFromAnsiZCp(1253, "\xE1");
    EXPECT_EQ(WideOf(w), u"\u03B1");
}

TEST_F(HostValueTest, OwnedTextsCopyAndConvert) {
    CHostValue w;
    w.SetWideCText(u"hello");
    int64_t n = 0;
    // Five characters of two bytes and the terminator make 12; without the terminator it is 10.
    w.GetDataSize(&n);
    EXPECT_EQ(n, 12);
    w.GetDataSizeNoTerminator(&n);
    EXPECT_EQ(n, 10);
    CHostValue copy(w);
    const char16_t* a = nullptr;
    const char16_t* b = nullptr;
    w.GetWideText(&a);
    copy.GetWideText(&b);
    // Different addresses prove that the copy owns its own text. That is why freeing the text of w
    // below leaves the copy readable.
    EXPECT_NE(a, b);
    w.FreeText();
    EXPECT_EQ(WideOf(w), u"");
    EXPECT_EQ(WideOf(copy), u"hello");
    // Given its own text, the value keeps it.
    copy.GetWideText(&b);
    // b points into the very text that this call replaces, so that text must not be freed before
    // it has been taken over.
    copy.SetStorage(b);
    EXPECT_EQ(WideOf(copy), u"hello");

    CHostValue ansi;
    ansi.SetType(HOSTTYPE_ANSI_CSTRING);
    ansi.SetFromWideZ(u"caf\u00E9");
    const char* t = nullptr;
    ansi.GetAnsiText(&t);
    EXPECT_STREQ(t, "caf\xE9");
    ansi.GetDataSize(&n);
    EXPECT_EQ(n, 5);
    w.SetType(HOSTTYPE_WIDE_CSTRING);
    w.SetFromAnsiCp(1251, "\xCF\xF0\xE8", 3);
    EXPECT_EQ(WideOf(w), u"\u041F\u0440\u0438");
    // Three of the six characters are taken, so the result gets its end from the count and not
    // from a terminator in the source.
    w.SetBuffer(u"abcdef", 3, 1);
    EXPECT_EQ(WideOf(w), u"abc");
    // A null buffer gives an empty text whatever the count says; nothing is read from it.
    w.SetBuffer(nullptr, 4, 1);
    EXPECT_EQ(WideOf(w), u"");
    EXPECT_EQ(w.AssignText(u"xy", 2), 0);
    EXPECT_EQ(WideOf(w), u"xy");
    CHostValue i32;
    i32.SetInt32(1);
    EXPECT_EQ(i32.AssignText(u"xy", 2), HOSTSTATUS_UNSUPPORTED);
}

TEST_F(HostValueTest, HostStringValuesShare) {
    CHostValue s;
    s.SetType(HOSTTYPE_STRING);
    s.SetFromAnsiZ("abc");
    int64_t n = 0;
    s.GetTextLength(&n);
    EXPECT_EQ(n, 3);
    s.GetDataSize(&n);
    EXPECT_EQ(n, 8);
    s.SetNullFlag();
    CHostValue copy;
    // Assign takes over the NULL flag along with the shared buffer; the flag does not remove the
    // text beneath it.
    copy.Assign(s);
    EXPECT_TRUE(copy.IsNull());
    CHostString held;
    s.GetStorage(&held);
    // The holders are s, copy and held: reading the storage of a string value adds a reference,
    // which the receiving CHostString has to release.
    EXPECT_EQ(held.GetRefCount(), 3);
    held.Empty();
    // Given its own buffer, the value keeps it.
    CHostString own;
    s.GetStorage(&own);
    s.SetStorage(&own);
    // Drops the extra reference, so the text read next survives only if the value still holds one
    // of its own.
    own.Empty();
    EXPECT_EQ(WideOf(s), u"abc");
    // New text gives copy a buffer of its own and clears its NULL flag, while s goes on reading
    // "abc".
    copy.SetFromWideZ(u"changed");
    EXPECT_EQ(WideOf(s), u"abc");
    EXPECT_FALSE(copy.IsNull());

    CHostValue bin;
    bin.SetType(HOSTTYPE_BINARY);
    // The data starts with a zero byte, so a length of 3 shows that binary values go by the count
    // and not by a terminator.
    bin.SetData("\x00\x01\x02", 3);
    bin.GetDataSize(&n);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(bin.GetTextLength(&n), HOSTSTATUS_UNSUPPORTED);
    CHostValue ansi;
    ansi.SetType(HOSTTYPE_ANSI_STRING);
    ansi.SetFromWideZ(u"\u20AC1");
    const char* t = nullptr;
    ansi.GetAnsiText(&t);
    // The literal is split because a hex escape takes every hex digit that follows, and the '1'
    // would become part of it.
    EXPECT_STREQ(t, "\x80" "1");
}

// Stands for an object whose count is raised from outside through its fixed offset, since it has
// no method for that, and lowered through Release. The count must therefore stay the first member.
// It starts at 1 for the test itself, and Release frees nothing because the object lives on the
// stack.
struct CountedObject : IHostCountedObject {
    int32_t Reserved0() override { return 0; }
    int32_t Release() override { return --count; }
    int32_t count = 1;  // at byte 8, after the table pointer
};

// Counts through virtual calls in both directions, unlike CountedObject. The test's own reference
// is the initial 1, and reaching zero would not delete it.
struct Interface : IHostInterfaceRef {
    int32_t AddRef() override { return ++refs; }
    int32_t Release() override { return --refs; }
    int32_t refs = 1;
};

TEST_F(HostValueTest, ReferencesAndArrays) {
    CountedObject object;
    // Checked before any value touches the object: with a different layout the references would be
    // counted in some other field.
    ASSERT_EQ(reinterpret_cast<char*>(&object.count) - reinterpret_cast<char*>(&object),
              kHostCountedObjectCountOffset);
    Interface iface;
    {
        CHostValue r;
        r.SetType(HOSTTYPE_OBJECT_REF50);
        r.SetStorage(&object);
        EXPECT_EQ(object.count, 2);
        CHostValue copy(r);
        EXPECT_EQ(object.count, 3);
        copy.SetStorage(&object);  // itself: taken before the old goes
        EXPECT_EQ(object.count, 3);
        CHostValue i;
        i.SetType(HOSTTYPE_INTERFACE111);
        i.SetStorage(&iface);
        CHostValue icopy(i);
        // One reference belongs to the test, one to i and one to icopy.
        EXPECT_EQ(iface.refs, 3);
    }
    // All four values went out of scope, so only the test's own reference is left on each object.
    EXPECT_EQ(object.count, 1);
    EXPECT_EQ(iface.refs, 1);

    char bytes[4] = {'a', 'b', 'c', 'd'};
    CHostValue buffer;
    buffer.SetType(HOSTTYPE_BUFFER_REF);
    buffer.SetData(bytes, 4);
    CHostValue bufferCopy(buffer);
    const void* address = nullptr;
    bufferCopy.GetDataAddress(&address);
    // A buffer value only refers to the caller's bytes, and so does its copy. The bytes must
    // outlive both.
    EXPECT_EQ(address, bytes);

    CHostValue elements[3];
    elements[0].SetInt32(7);
    elements[1].SetWideText(u"text");
    elements[2].SetWideCText(u"owned");
    CHostValue array;
    array.SetType(HOSTTYPE_ARRAY);
    array.SetData(elements, 3);
    CHostValue arrayCopy;
    arrayCopy.Assign(array);
    int64_t n = 0;
    arrayCopy.GetDataSize(&n);
    // The size of an array value is its number of elements, not bytes.
    ASSERT_EQ(n, 3);
    arrayCopy.GetDataAddress(&address);
    const CHostValue* copied = static_cast<const CHostValue*>(address);
    // Destroying the original before reading the elements proves that the copy has elements and
    // texts of its own.
    array.Destroy();
    EXPECT_EQ(Get<int32_t>(copied[0]), 7);
    EXPECT_EQ(WideOf(copied[1]), u"text");
    EXPECT_EQ(WideOf(copied[2]), u"owned");
    // An element assigned over the array that owns it.
    arrayCopy.Assign(copied[1]);
    EXPECT_EQ(WideOf(arrayCopy), u"text");
}

TEST_F(HostValueTest, NumericValuesOwnTheirDecimal) {
    CHostValue d;
    d.SetType(HOSTTYPE_NUMERIC);
    ASSERT_EQ(d.GetTypeCode(), HOSTTYPE_NUMERIC);
    // Storage holds a pointer to the decimal, which stays owned by d: the test writes through it
    // but does not release it.
    IHostNumeric* n = Get<IHostNumeric*>(d);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(n->SetFromText(u"-12.5"), 0);
    EXPECT_EQ(d.IsNonNegative(), 0);
    CHostValue copy(d);
    // A copy gets a decimal of its own; two values with one pointer would both release it.
    EXPECT_NE(Get<IHostNumeric*>(copy), n);
    EXPECT_EQ(TextOf(copy), u"-12.500000000000000000000000000000");
    int64_t size = 0;
    copy.GetDataSize(&size);
    // The data of a decimal is an 18-byte exchange form, not the pointer in its storage. Loading
    // these bytes into another value below must give back an equal number.
    EXPECT_EQ(size, 18);
    uint8_t exchange[18];
    ASSERT_EQ(copy.CopyData(exchange), 0);
    CHostValue loaded;
    loaded.SetType(HOSTTYPE_NUMERIC);
    ASSERT_EQ(loaded.SetData(exchange, 18), 0);
    int32_t equal = 0;
    ASSERT_EQ(loaded.Equals(d, &equal), 0);
    EXPECT_EQ(equal, 1);
    const void* address = &size;
    // There is no data address to hand out for a decimal; its data is available only as a copy
    // through CopyData.
    EXPECT_EQ(d.GetDataAddress(&address), HOSTSTATUS_UNSUPPORTED);
}

TEST_F(HostValueTest, ConversionsThroughTheHost) {
    struct Case {
        const char* name;
        std::u16string text;  // parsed into the source type first
        uint32_t source, target;
        int32_t status;
        std::u16string expected;  // the converted value as text
    };
    // Status 1 means the number was cut to the nearest limit: 40000 becomes 32767 as INT16. Halves
    // round away from zero, so 2.5 gives 3 and -42.5 gives -43. The currency limit
    // 604462909807314587.353087 is 2 to the 79th minus 1 units at six decimals. The year 1700 is
    // divisible by 100 but not by 400, so it has no 29 February.
    const Case cases[] = {
        {"int32 max", u"2147483647", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_INT32, 0, u"2147483647"},
        {"int32 one past", u"2147483648", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_INT32, 1, u"2147483647"},
        {"int8 one past min", u"-129", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_INT8, 1, u"-128"},
        {"uint8 negative", u"-1", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_UINT8, 1, u"0"},
        {"uint64 max", u"18446744073709551615", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_UINT64, 0,
         u"18446744073709551615"},
        {"int64 min", u"-9223372036854775808", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_INT64, 0, u"-9223372036854775808"},
        {"int64 to int16", u"40000", HOSTTYPE_INT64, HOSTTYPE_INT16, 1, u"32767"},
        {"not a number", u"12abc", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_INT32, HOSTSTATUS_INVALID_TEXT, u""},
        {"double", u"-1.25", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_DOUBLE, 0, u"-1.25"},
        {"float overflow", u"1e300", HOSTTYPE_DOUBLE, HOSTTYPE_FLOAT, 1, u"3.4028235e+38"},
        {"float text is the float's", u"0.1", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_FLOAT, 0, u"0.1"},
        {"double rounds to int", u"2.5", HOSTTYPE_DOUBLE, HOSTTYPE_INT32, 0, u"3"},
        {"currency", u"12.5", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_CURRENCY, 0, u"12.5"},
        {"double to currency", u"-0.25", HOSTTYPE_DOUBLE, HOSTTYPE_CURRENCY, 0, u"-0.25"},
        {"large double to currency", u"123456789012345.5", HOSTTYPE_DOUBLE, HOSTTYPE_CURRENCY, 0,
         u"123456789012345.5"},
        {"double past currency", u"1e18", HOSTTYPE_DOUBLE, HOSTTYPE_CURRENCY, 1, u"604462909807314587.353087"},
        {"currency too large", u"604462909807314588", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_CURRENCY, 1,
         u"604462909807314587.353087"},
        {"decimal 65 digits", u"12345678901234567890123456789012345.123456789012345678901234567890",
         HOSTTYPE_WIDE_CSTRING, HOSTTYPE_NUMERIC, 0,
         u"12345678901234567890123456789012345.123456789012345678901234567890"},
        {"decimal to int64", u"-42.5", HOSTTYPE_NUMERIC, HOSTTYPE_INT64, 0, u"-43"},
        {"utf-16 to ansi string", u"caf\u00E9", HOSTTYPE_STRING, HOSTTYPE_ANSI_STRING, 0, u"caf\u00E9"},
        {"ansi cstring to string", u"na\u00EFve", HOSTTYPE_ANSI_CSTRING, HOSTTYPE_STRING, 0, u"na\u00EFve"},
        {"date-time", u"2024-02-29 23:59:59.999", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_DATETIME, 0,
         u"20240229235959999"},
        {"no 29 February 2023", u"20230229", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_DATETIME, HOSTSTATUS_OUT_OF_RANGE,
         u""},
        {"1583 not leap in 1700", u"17000229", HOSTTYPE_WIDE_CSTRING, HOSTTYPE_DATETIME,
         HOSTSTATUS_OUT_OF_RANGE, u""},
        {"date-time to date text", u"15830101120000000", HOSTTYPE_DATETIME, HOSTTYPE_DATE_TEXT, 0, u"15830101"},
        {"date-time to ansi time", u"20000101235959999", HOSTTYPE_DATETIME, HOSTTYPE_ANSI_TIME_TEXT, 0,
         u"235959999"},
        {"time text to date-time", u"123456", HOSTTYPE_TIME_TEXT, HOSTTYPE_DATETIME, 0, u"00000000123456000"},
        {"binary from ansi", u"bytes", HOSTTYPE_ANSI_STRING, HOSTTYPE_BINARY, 0, u"bytes"},
        {"number to date-time", u"5", HOSTTYPE_INT32, HOSTTYPE_DATETIME, HOSTSTATUS_UNSUPPORTED, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHostValue v;
        v.SetWideCText(c.text.c_str());
        // Reaching the source type is only preparation, so a failure here ends the test instead of
        // blaming the conversion under test.
        ASSERT_LT(v.ConvertTo(c.source), 100);
        int32_t status = v.ConvertTo(c.target);
        EXPECT_EQ(status, c.status);
        // Statuses from 100 up are failures and leave the value as it was; below that the value
        // has the new type, even if it was cut to a limit.
        if (status < 100) {
            EXPECT_EQ(v.GetTypeCode(), c.target);
            EXPECT_EQ(TextOf(v), c.expected);
        } else {
            EXPECT_EQ(v.GetTypeCode(), c.source);  // unchanged
        }
    }
}

TEST_F(HostValueTest, ConversionKeepsFlagsAndRefusesClasslessCodes) {
    CHostValue v;
    v.SetInt32(12);
    v.SetNullFlag();
    // The flag survives the change of type, so a NULL number becomes a NULL string and not the
    // text "12".
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_STRING), 0);
    EXPECT_TRUE(v.IsNull());
    EXPECT_EQ(v.GetTypeCode(), HOSTTYPE_STRING);
    EXPECT_EQ(v.ConvertTo(21), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(v.GetTypeCode(), HOSTTYPE_STRING);
    // Arrays and buffer references do have classes, yet no conversion leads to them; they are
    // refused like a code without a class.
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_ARRAY), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_BUFFER_REF), HOSTSTATUS_UNSUPPORTED);
}

TEST_F(HostValueTest, DecimalCommaSwitch) {
    // The switch works in both directions, parsing and printing, and it replaces the point: while
    // it is on, "3.75" is not a number.
    ValueControl().setDecimalComma(1);
    CHostValue v;
    v.SetWideCText(u"3,75");
    ASSERT_EQ(v.ConvertTo(HOSTTYPE_DOUBLE), 0);
    EXPECT_EQ(Get<double>(v), 3.75);
    EXPECT_EQ(TextOf(v), u"3,75");
    v.SetWideCText(u"3.75");
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_DOUBLE), HOSTSTATUS_INVALID_TEXT);
    ValueControl().setDecimalComma(0);
    v.SetWideCText(u"3.75");
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_DOUBLE), 0);
    v.SetWideCText(u"3,75");
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_DOUBLE), HOSTSTATUS_INVALID_TEXT);
}

TEST_F(HostValueTest, ParsingTextIntoStorage) {
    // As large as the storage area of a value, 22 bytes. The parser writes straight into it
    // without a CHostValue around it, so the caller has to know the type to read it back.
    uint8_t storage[22] = {};
    EXPECT_EQ(ConvertWideTextToStorage(storage, u"-32768", HOSTTYPE_INT16), 0);
    int16_t i16;
    std::memcpy(&i16, storage, 2);
    EXPECT_EQ(i16, -32768);
    EXPECT_EQ(ConvertWideTextToStorage(storage, u"19990101", HOSTTYPE_ANSI_DATE_TEXT), 0);
    EXPECT_STREQ(reinterpret_cast<char*>(storage), "19990101");
    EXPECT_EQ(ConvertWideTextToStorage(storage, u"x", HOSTTYPE_INT16), HOSTSTATUS_INVALID_TEXT);
}

TEST_F(HostValueTest, Comparisons) {
    struct Case {
        std::u16string a;
        uint32_t ta;
        std::u16string b;
        uint32_t tb;
        int32_t order;
    };
    // Numbers of different types compare by value: 2 comes before 10 although its text would sort
    // after it, INT8 2 equals DOUBLE 2.0, and the largest UINT64 is above INT64 -1 although both
    // have the same bits.
    const Case cases[] = {
        {u"2", HOSTTYPE_INT32, u"10", HOSTTYPE_INT32, -1},
        {u"2", HOSTTYPE_INT8, u"2.0", HOSTTYPE_DOUBLE, 0},
        {u"18446744073709551615", HOSTTYPE_UINT64, u"-1", HOSTTYPE_INT64, 1},
        {u"1.10", HOSTTYPE_NUMERIC, u"1.1", HOSTTYPE_CURRENCY, 0},
        {u"abc", HOSTTYPE_STRING, u"abd", HOSTTYPE_WIDE_CSTRING, -1},
        {u"20240101", HOSTTYPE_DATETIME, u"20231231235959999", HOSTTYPE_DATETIME, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a.begin(), c.a.end()));
        CHostValue a, b;
        a.SetWideCText(c.a.c_str());
        b.SetWideCText(c.b.c_str());
        ASSERT_LT(a.ConvertTo(c.ta), 100);
        ASSERT_LT(b.ConvertTo(c.tb), 100);
        // 9 is not a possible answer, so an output that was never written fails the checks below.
        int32_t order = 9, equal = 9, different = 9;
        EXPECT_EQ(a.Compare(b, &order), 0);
        EXPECT_EQ(order, c.order);
        EXPECT_EQ(a.Equals(b, &equal), 0);
        EXPECT_EQ(equal, c.order == 0 ? 1 : 0);
        EXPECT_EQ(a.NotEquals(b, &different), 0);
        EXPECT_EQ(different, c.order == 0 ? 0 : 1);
    }
    CHostValue x, n;
    x.SetInt32(1);
    n.SetInt32(1);
    n.SetNullFlag();
    int32_t untouched = 42;
    // With a NULL operand there is no answer at all: even NotEquals reports a status and leaves
    // the output alone, so callers must look at the status first.
    EXPECT_EQ(x.Compare(n, &untouched), HOSTSTATUS_NULL_OPERAND);
    EXPECT_EQ(x.NotEquals(n, &untouched), HOSTSTATUS_NULL_OPERAND);
    EXPECT_EQ(untouched, 42);
    CHostValue bin;
    bin.SetType(HOSTTYPE_BINARY);
    EXPECT_EQ(x.Compare(bin, &untouched), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(untouched, 42);
}

TEST_F(HostValueTest, TraceText) {
    EXPECT_EQ(Dump(nullptr, true), u"<NULL>");
    CHostValue empty;
    EXPECT_EQ(Dump(&empty, true), u"<Empty>");
    CHostValue v;
    v.SetInt32(0);
    v.SetNullFlag();
    // A NULL value still shows its type and length, but neither its number nor the binary part.
    EXPECT_EQ(Dump(&v, true), u"Type=8, Len=4, Value=<NULL>");
    v.SetInt32(-7);
    EXPECT_EQ(Dump(&v, false), u"-7");
    // The binary part lists the bytes in memory order: -7 is FFFFFFF9, stored little-endian as F9
    // FF FF FF.
    EXPECT_EQ(Dump(&v, true), u"Type=8, Len=4, Value=-7, Value(binary)=F9FFFFFF");
    // 600 bytes exceed the 500 that the dump shows in hex.
    std::vector<uint8_t> bytes(600, 0xAB);
    CHostValue bin;
    bin.SetType(HOSTTYPE_BINARY);
    bin.SetData(bytes.data(), int64_t(bytes.size()));
    std::u16string dump = Dump(&bin, true);
    const std::u16string marker = u", Value(binary)=(first 500 bytes only) ";
    size_t at = dump.find(marker);
    ASSERT_NE(at, std::u16string::npos);
    // The length names all 600 bytes; the value part then begins with byte 0xAB shown as the
    // character U+00AB.
    EXPECT_EQ(dump.substr(0, 25), u"Type=28, Len=600, Value=\u00AB");
    // Two hex digits for each of the first 500 bytes, and nothing after them.
    EXPECT_EQ(dump.size() - at - marker.size(), 1000u);
    CTString text;
    EXPECT_EQ(v.DumpToText(text, false), 0);
    EXPECT_TRUE(text.Equals(u"-7"));
    CHostString prefixed;
    prefixed.SetValueDump(&v, u"p: ", false);
    EXPECT_EQ(std::u16string(prefixed.GetWideText()), u"p: -7");
}

}  // namespace

namespace {

TEST_F(HostValueTest, RoundTripThroughText) {
    // Each value goes to UTF-16 text through the host and back, unchanged.
    struct Case {
        std::u16string text;
        uint32_t type;
    };
    // Many entries sit at the edge of their type, where a lost digit or a wrong sign would show
    // first, such as the lowest currency amount, minus 2 to the 79th units.
    const Case cases[] = {
        {u"1", HOSTTYPE_BOOLEAN},          {u"255", HOSTTYPE_UINT8},
        {u"65535", HOSTTYPE_UINT16},       {u"4294967295", HOSTTYPE_UINT32},
        {u"18446744073709551615", HOSTTYPE_UINT64},
        {u"-128", HOSTTYPE_INT8},          {u"-32768", HOSTTYPE_INT16},
        {u"-2147483648", HOSTTYPE_INT32},  {u"9223372036854775807", HOSTTYPE_INT64},
        {u"-604462909807314587.353088", HOSTTYPE_CURRENCY},
        {u"0.1", HOSTTYPE_FLOAT},          {u"-2.2250738585072014e-308", HOSTTYPE_DOUBLE},
        {u"-99999999999999999999999999999999999.999999999999999999999999999999", HOSTTYPE_NUMERIC},
        {u"x", HOSTTYPE_ANSI_CHAR},        {u"\u00FF", HOSTTYPE_WIDE_CHAR},
        {u"\u00E9t\u00E9", HOSTTYPE_ANSI_CSTRING}, {u"\u00E9t\u00E9", HOSTTYPE_ANSI_STRING},
        {u"\u4E2D\u6587", HOSTTYPE_STRING}, {u"15830101", HOSTTYPE_DATE_TEXT},
        {u"235959999", HOSTTYPE_TIME_TEXT}, {u"20000229", HOSTTYPE_ANSI_DATE_TEXT},
        {u"000000001", HOSTTYPE_ANSI_TIME_TEXT}, {u"99991231235959999", HOSTTYPE_DATETIME},
        {u"-5", HOSTTYPE_DURATION},        {u"raw", HOSTTYPE_BINARY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        CHostValue original;
        original.SetWideCText(c.text.c_str());
        // Expects exactly 0, since a value already cut to a limit here would make the round trip
        // meaningless.
        ASSERT_EQ(original.ConvertTo(c.type), 0);
        CHostValue back(original);
        ASSERT_EQ(back.ConvertTo(HOSTTYPE_STRING), 0);
        ASSERT_EQ(back.ConvertTo(c.type), 0);
        int64_t a = 0, b = 0;
        original.GetDataSize(&a);
        back.GetDataSize(&b);
        ASSERT_EQ(a, b);
        // Decimals are compared by value through the host; the other types have to match byte for
        // byte.
        if (c.type == HOSTTYPE_NUMERIC) {
            int32_t equal = 0;
            EXPECT_EQ(original.Equals(back, &equal), 0);
            EXPECT_EQ(equal, 1);
            continue;
        }
        // One byte more than the data, so that the vectors are not empty even for a size of 0.
        std::vector<uint8_t> x(size_t(a) + 1), y(size_t(b) + 1);
        original.CopyData(x.data());
        back.CopyData(y.data());
        EXPECT_EQ(x, y);
    }
}

TEST_F(HostValueTest, MissingHostFunctionsAnswerErrors) {
    CHostValue v;
    v.SetInt32(3);
    // These pointers are shared by the whole process, so they are saved here and put back below.
    // Until then the test uses EXPECT only: a failing ASSERT would return early and leave them
    // null for the tests that follow.
    HostConversionFn conversion = gHostConversion;
    HostCompareFn compare = gHostCompare;
    void* proxy = gValueProxy;
    gHostConversion = nullptr;
    gHostCompare = nullptr;
    gValueProxy = nullptr;
    int32_t order = 42;
    uint8_t storage[22] = {};
    EXPECT_EQ(v.ConvertTo(HOSTTYPE_STRING), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(ConvertWideTextToStorage(storage, u"1", HOSTTYPE_INT32), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(v.Compare(v, &order), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(order, 42);
    CHostValue d;
    d.SetType(HOSTTYPE_NUMERIC);
    // A decimal cannot be created without the proxy, so the value becomes empty instead of holding
    // a null pointer under the NUMERIC type.
    EXPECT_EQ(d.GetTypeWord(), 0);
    gHostConversion = conversion;
    gHostCompare = compare;
    gValueProxy = proxy;
    // The refused conversion has changed neither the number nor its type.
    EXPECT_EQ(Get<int32_t>(v), 3);
    EXPECT_EQ(v.GetTypeCode(), HOSTTYPE_INT32);
}

}  // namespace

namespace {

TEST_F(HostValueTest, MovesLeaveTheSourceEmpty) {
    std::vector<CHostValue> values;
    // Fifty insertions make the vector grow several times, so the elements are also moved by the
    // vector itself.
    for (int i = 0; i < 50; ++i) {
        CHostValue v;
        v.SetWideText(u"moved text");
        values.push_back(std::move(v));
        // Reading v after the move is intended: the source must be empty, or its destructor would
        // release the text a second time.
        EXPECT_EQ(v.GetTypeWord(), 0);
    }
    CHostString held;
    values.back().GetStorage(&held);
    // One reference for the element and one for held; a move that copied without clearing its
    // source would show more.
    EXPECT_EQ(held.GetRefCount(), 2);
    CHostValue last = std::move(values.back());
    // The reference passed from the element to last, so the count stays the same.
    EXPECT_EQ(held.GetRefCount(), 2);
    EXPECT_EQ(WideOf(last), u"moved text");
}

}  // namespace

namespace {

TEST_F(HostValueTest, AnsiTextIntoUtf16ValueUsesTheHostCodePage) {
    CHostValue s;
    s.SetType(HOSTTYPE_STRING);
    // The code page matters at the moment of the conversion. The value keeps UTF-16, so switching
    // back to 1252 before the check does not alter the text, and it also restores the page other
    // tests rely on.
    Runtime().setAnsiCodePage(1251);
    s.SetFromAnsiZ("\xCF\xF0\xE8");
    Runtime().setAnsiCodePage(1252);
    EXPECT_EQ(WideOf(s), u"\u041F\u0440\u0438");
    // The same byte 0xCF that was Cyrillic under 1251 now becomes U+00CF, so the page is looked up
    // on each call and not remembered by the value.
    s.SetFromAnsiZ("\xCF");
    EXPECT_EQ(WideOf(s), u"\u00CF");
    // An explicit code page wins over the host's.
    s.SetFromAnsiCp(1253, "\xE1\xE2", 2);
    EXPECT_EQ(WideOf(s), u"\u03B1\u03B2");
}

}  // namespace
