// Reuse of host-string buffers by the one-pass conversions (into a holder
// and into a text value with a spare buffer) and by the moves of a buffer
// between a holder and a host value: a buffer is written in
// place only while no other holder shares it and it has the room; a shared
// buffer keeps its text for its other holders; a failed allocation changes
// nothing. Checked against the stand-in runtime's counting allocator.
#include <gtest/gtest.h>

#include <string>

#include "host/HostString.h"
#include "host/HostValue.h"
#include "host/interfaces/HostStringAllocator.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::LiveStringGuard;
using tk::test::Runtime;

class HostStringReuseTest : public tk::test::BoundHostTest {};

std::u16string Text(const CHostString& s) { return std::u16string(s.GetWideText(), size_t(s.GetWideLength())); }

std::u16string ValueText(const CHostValue& value) {
    const char16_t* text = nullptr;
    int64_t characters = 0;
    value.GetWideText(&text);
    value.GetTextLength(&characters);
    return text ? std::u16string(text, size_t(characters)) : u"<none>";
}

TEST_F(HostStringReuseTest, AnUnsharedBufferWithRoomIsConvertedInto) {
    LiveStringGuard guard;
    CHostString s;
    ASSERT_EQ(s.AssignAnsiAsWide("a text long enough for the others", -1, 65001), 0);
    void* buffer = s.GetData();
    const int64_t live = Runtime().liveStrings();
    HostStringHeaderOf(buffer)->flags = 1;  // a fresh buffer has none

    struct Case {
        const char* bytes;
        int codePage;
        std::u16string text;
    };
    const Case cases[] = {
        {"short", 65001, u"short"},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80", 65001, u"\u00E9t\u00E9 \U0001F600"},
        {"bad \xFF\xC3 end", 65001, u"bad \uFFFD\uFFFD end"},
        {"caf\xE9 \x80", 1252, u"caf\u00E9 \u20AC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        ASSERT_EQ(s.AssignAnsiAsWide(c.bytes, -1, c.codePage), 0);
        EXPECT_EQ(s.GetData(), buffer);
        EXPECT_EQ(Text(s), c.text);
        EXPECT_EQ(s.GetWideText()[c.text.size()], 0);
        EXPECT_EQ(s.GetFlags(), 0);
        EXPECT_EQ(Runtime().liveStrings(), live);
    }
    // A text longer than the room gets a new buffer; the old one is freed.
    const std::string longer(200, 'L');
    ASSERT_EQ(s.AssignAnsiAsWide(longer.c_str(), -1, 65001), 0);
    EXPECT_NE(s.GetData(), buffer);
    EXPECT_EQ(Text(s), std::u16string(200, u'L'));
    EXPECT_EQ(Runtime().liveStrings(), live);
}

TEST_F(HostStringReuseTest, ASharedBufferKeepsItsTextForTheOtherHolder) {
    LiveStringGuard guard;
    CHostString a;
    ASSERT_EQ(a.AssignAnsiAsWide("the original text", -1, 65001), 0);
    CHostString b(a);
    ASSERT_EQ(a.GetRefCount(), 2);
    ASSERT_EQ(a.AssignAnsiAsWide("new", -1, 65001), 0);
    EXPECT_NE(a.GetData(), b.GetData());
    EXPECT_EQ(Text(a), u"new");
    EXPECT_EQ(Text(b), u"the original text");
    EXPECT_EQ(a.GetRefCount(), 1);
    EXPECT_EQ(b.GetRefCount(), 1);
}

TEST_F(HostStringReuseTest, SourceInsideTheBufferAndFailedAllocation) {
    LiveStringGuard guard;
    // The bytes to convert lie in the holder's own buffer.
    CHostString s;
    ASSERT_EQ(s.AssignBytes("inside \xC3\xA9", -1), 0);
    ASSERT_EQ(s.AssignAnsiAsWide(s.GetAnsiText(), s.GetByteLength(), 65001), 0);
    EXPECT_EQ(Text(s), u"inside \u00E9");

    // A buffer too small and no memory: the text stays.
    ASSERT_EQ(s.AssignAnsiAsWide("old", -1, 65001), 0);
    Runtime().failStringAllocations(1);
    EXPECT_EQ(s.AssignAnsiAsWide("a text that needs a larger buffer", -1, 65001), HOSTSTATUS_OUT_OF_MEMORY);
    Runtime().failStringAllocations(0);
    EXPECT_EQ(Text(s), u"old");
    // A code page counted first still releases before it converts.
    EXPECT_EQ(s.AssignAnsiAsWide("abc", 3, 932), 0);
    EXPECT_EQ(Text(s), u"abc");
}

TEST_F(HostStringReuseTest, BuffersMoveBetweenHoldersAndStringValues) {
    LiveStringGuard guard;
    CHostValue value;
    ASSERT_EQ(value.SetWideText(u"in the value", -1), HOSTSTATUS_OK);
    value.SetNullFlag();
    const void* address = nullptr;
    value.GetDataAddress(&address);

    // Shared with a copy: not taken, nothing changes.
    {
        CHostValue copy(value);
        CHostString holder;
        EXPECT_FALSE(holder.TakeUnsharedFromValue(value));
        EXPECT_TRUE(holder.IsNull());
        EXPECT_EQ(ValueText(value), u"in the value");
        EXPECT_EQ(ValueText(copy), u"in the value");
    }
    // Unshared: taken; the value keeps its type and flags and holds no text.
    CHostString holder;
    ASSERT_TRUE(holder.TakeUnsharedFromValue(value));
    EXPECT_EQ(holder.GetData(), address);
    EXPECT_EQ(Text(holder), u"in the value");
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_STRING));
    EXPECT_TRUE(value.IsNull());
    EXPECT_EQ(ValueText(value), u"");
    EXPECT_FALSE(holder.TakeUnsharedFromValue(value));  // nothing left to take

    // Given to a binary value, whose own buffer goes.
    CHostValue binary;
    binary.SetType(HOSTTYPE_BINARY);
    ASSERT_EQ(binary.SetData("xyz", 3), HOSTSTATUS_OK);
    const int64_t live = Runtime().liveStrings();
    ASSERT_TRUE(holder.GiveToValue(binary));
    EXPECT_TRUE(holder.IsNull());
    EXPECT_EQ(Runtime().liveStrings(), live - 1);
    binary.GetDataAddress(&address);
    EXPECT_EQ(std::u16string(static_cast<const char16_t*>(address), 12), u"in the value");

    // Values of other types are refused both ways.
    CHostValue number;
    number.SetInt32(7);
    EXPECT_FALSE(holder.TakeUnsharedFromValue(number));
    ASSERT_EQ(holder.AssignWide(u"kept", -1), 0);
    EXPECT_FALSE(holder.GiveToValue(number));
    EXPECT_EQ(Text(holder), u"kept");
    int32_t stored = 0;
    number.GetStorage(&stored);
    EXPECT_EQ(stored, 7);
}

TEST_F(HostStringReuseTest, TextConvertedIntoAValueUsesItsBufferOrTheSpare) {
    LiveStringGuard guard;
    CHostValue value;
    ASSERT_EQ(value.SetWideText(u"a text of some thirty characters", -1), HOSTSTATUS_OK);
    value.SetNullFlag();
    const void* own = nullptr;
    value.GetDataAddress(&own);
    CHostString spare;

    // Nobody else holds the buffer and it has the room: written in place;
    // the flags are the caller's.
    ASSERT_EQ(CHostString::AssignAnsiAsWideInValue(value, "caf\xC3\xA9 \xF0\x9F\x98\x80", 10, 65001, spare), 0);
    const void* address = nullptr;
    value.GetDataAddress(&address);
    EXPECT_EQ(address, own);
    EXPECT_EQ(ValueText(value), u"caf\u00E9 \U0001F600");
    EXPECT_TRUE(value.IsNull());
    EXPECT_TRUE(spare.IsNull());

    // Shared with a copy: the copy keeps its text, the value gets a new
    // buffer and lets go of its reference.
    {
        CHostValue copy(value);
        ASSERT_EQ(CHostString::AssignAnsiAsWideInValue(value, "other", 5, 65001, spare), 0);
        value.GetDataAddress(&address);
        EXPECT_NE(address, own);
        EXPECT_EQ(ValueText(value), u"other");
        EXPECT_EQ(ValueText(copy), u"caf\u00E9 \U0001F600");
        EXPECT_TRUE(spare.IsNull());
    }
    // Too small: a spare with the room takes the text, and the value's old
    // buffer becomes the spare.
    ASSERT_EQ(spare.AssignWide(std::u16string(100, u's').c_str(), 100), 0);
    const void* spareBuffer = spare.GetData();
    const void* small = address;
    const std::string longer(60, 'x');
    ASSERT_EQ(CHostString::AssignAnsiAsWideInValue(value, longer.data(), 60, 1252, spare), 0);
    value.GetDataAddress(&address);
    EXPECT_EQ(address, spareBuffer);
    EXPECT_EQ(ValueText(value), std::u16string(60, u'x'));
    EXPECT_EQ(spare.GetData(), small);

    // No memory for a larger buffer: nothing changes.
    const int64_t live = Runtime().liveStrings();
    const std::string huge(500, 'h');
    Runtime().failStringAllocations(1);
    EXPECT_EQ(CHostString::AssignAnsiAsWideInValue(value, huge.data(), 500, 65001, spare), HOSTSTATUS_OUT_OF_MEMORY);
    Runtime().failStringAllocations(0);
    EXPECT_EQ(ValueText(value), std::u16string(60, u'x'));
    EXPECT_EQ(Runtime().liveStrings(), live);

    // A code page that is counted first, or a value of another type: refused.
    EXPECT_EQ(CHostString::AssignAnsiAsWideInValue(value, "abc", 3, 932, spare), HOSTSTATUS_UNSUPPORTED);
    EXPECT_EQ(ValueText(value), std::u16string(60, u'x'));
    CHostValue binary;
    binary.SetType(HOSTTYPE_BINARY);
    EXPECT_EQ(CHostString::AssignAnsiAsWideInValue(binary, "abc", 3, 65001, spare), HOSTSTATUS_UNSUPPORTED);
}

}  // namespace
