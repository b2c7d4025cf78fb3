// CHostString against the stand-in runtime's counting string allocator:
// sharing and copy on write, the wide, byte and raw forms, the count limit,
// allocation failures and the code-page conversions. Every test checks that
// it leaves no host string behind.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/HostString.h"
#include "host/HostValue.h"
#include "host/interfaces/HostStringAllocator.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::LiveStringGuard;
using tk::test::Runtime;

// Runs the string tests on the bound in-process host and adds no members of its own. The tests
// build a few strings, change one through a call that returns a status, then compare text, buffer
// address and reference count. Where a test declares a LiveStringGuard it comes before the
// strings, so it is destroyed last, after they have let go of their buffers.
class HostStringTest : public tk::test::BoundHostTest {};

// Takes the length from the string instead of stopping at a zero, so a wrong length shows up as a
// text mismatch.
std::u16string Text(const CHostString& s) { return std::u16string(s.GetWideText(), size_t(s.GetWideLength())); }

TEST_F(HostStringTest, AppendKeepsTextAndTerminator) {
    LiveStringGuard guard;
    CHostString s;
    ASSERT_EQ(s.AssignWide(u"abc", 3), 0);
    ASSERT_EQ(s.AppendWide(u"de", 2), 0);
    // Five UTF-16 units of two bytes make 10; the terminator is not counted.
    EXPECT_EQ(s.GetByteLength(), 10u);
    EXPECT_EQ(Text(s), u"abcde");
    EXPECT_EQ(s.GetWideText()[5], 0);
    // Appending clears bit 0 of the flags word.
    EXPECT_EQ(s.GetFlags() & 1, 0);
}

TEST_F(HostStringTest, CopyOnWriteLeavesOtherHolderAlone) {
    LiveStringGuard guard;
    CHostString a;
    ASSERT_EQ(a.AssignWide(u"shared", -1), 0);
    CHostString b(a);
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetRefCount(), 2);

    // Every kind of change gives the changing holder its own buffer.
    struct Change {
        const char* name;
        int32_t (*apply)(CHostString&);
        std::u16string expected;
    };
    // SetLength(3) cuts "shared" to "sha", and 4 bytes in place are two characters, "sh".
    // CopyWideAt ends the text after the copied part. EnsureCapacity changes no text but must
    // still leave the shared buffer.
    const Change changes[] = {
        {"AppendWide", [](CHostString& s) { return s.AppendWide(u"!", 1); }, u"shared!"},
        {"SetLength", [](CHostString& s) { return s.SetLength(3); }, u"sha"},
        {"AssignWide", [](CHostString& s) { return s.AssignWide(u"x", 1); }, u"x"},
        {"CopyWideAt", [](CHostString& s) { return s.CopyWideAt(u"SH", 2, 0); }, u"SH"},
        {"EnsureCapacity", [](CHostString& s) { return s.EnsureCapacity(100); }, u"shared"},
        {"SetByteLengthInPlace", [](CHostString& s) { return s.SetByteLengthInPlace(4); }, u"sh"},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        // A fresh third holder for each round; a count of 3 here also shows that the previous
        // round's copy was released.
        CHostString copy(a);
        ASSERT_EQ(copy.GetRefCount(), 3);
        ASSERT_EQ(c.apply(copy), 0);
        EXPECT_NE(copy.GetData(), a.GetData());
        EXPECT_EQ(Text(copy), c.expected);
        EXPECT_EQ(Text(a), u"shared");
        EXPECT_EQ(a.GetRefCount(), 2);
    }
    b.Empty();
    EXPECT_EQ(a.GetRefCount(), 1);
}

TEST_F(HostStringTest, SetByteLengthOfSharedRawBufferCopies) {
    LiveStringGuard guard;
    CHostString a;
    ASSERT_EQ(a.AssignRaw("\x01\x02\x03\x04", 4), 0);
    CHostString b(a);
    ASSERT_EQ(b.SetByteLength(2), 0);
    EXPECT_EQ(a.GetByteLength(), 4u);
    EXPECT_EQ(b.GetByteLength(), 2u);
    EXPECT_EQ(std::memcmp(b.GetData(), "\x01\x02", 2), 0);
}

TEST_F(HostStringTest, TooLongCountChangesNothing) {
    LiveStringGuard guard;
    CHostString s;
    ASSERT_EQ(s.AssignWide(u"keep", 4), 0);
    void* before = s.GetData();
    // Only one character stands behind the huge count, so the limit has to be checked before the
    // source is read.
    static const char16_t one[1] = {u'x'};
    EXPECT_EQ(s.AssignWide(one, int64_t(kHostStringMaxCount) + 1), HOSTSTATUS_TOO_LONG);
    EXPECT_EQ(s.EnsureCapacity(int64_t(kHostStringMaxCount) + 1), HOSTSTATUS_TOO_LONG);
    EXPECT_EQ(s.AssignBytes("x", int64_t(kHostStringMaxCount) + 1), HOSTSTATUS_TOO_LONG);
    // The same address shows that the old buffer was neither released nor replaced.
    EXPECT_EQ(s.GetData(), before);
    EXPECT_EQ(Text(s), u"keep");
}

TEST_F(HostStringTest, RawBytesGetNoTerminator) {
    LiveStringGuard guard;
    CHostString s;
    // Puts an 'x' into byte 4 beforehand: after four raw bytes are assigned it must still be
    // there, where a terminator would have left 0.
    ASSERT_EQ(s.AllocateBytes(8, "xxxxxxxx", 8), 0);
    ASSERT_EQ(s.AssignRaw("abcd", 4), 0);
    EXPECT_EQ(s.GetByteLength(), 4u);
    EXPECT_EQ(static_cast<const char*>(s.GetData())[4], 'x');
    EXPECT_EQ(s.AssignRaw("abcd", 0), 0);
    EXPECT_TRUE(s.IsNull());
}

TEST_F(HostStringTest, LastReleaseFreesOnce) {
    int64_t before = Runtime().liveStrings();
    {
        CHostString a(u"abc", 3);
        EXPECT_EQ(Runtime().liveStrings(), before + 1);
        CHostString b(a), c;
        CHostString::Share(c, b);
        EXPECT_EQ(a.GetRefCount(), 3);
        a.Empty();
        b.Empty();
        // c still holds the one buffer, so it must not be freed yet.
        EXPECT_EQ(Runtime().liveStrings(), before + 1);
    }
    EXPECT_EQ(Runtime().liveStrings(), before);
}

TEST_F(HostStringTest, AliasedSourceSurvivesGrowth) {
    LiveStringGuard guard;
    CHostString s;
    ASSERT_EQ(s.AssignWide(u"abcdefgh", 8), 0);
    // Each round appends the string to itself, so 8 characters double six times to 512. The source
    // lies in the buffer being outgrown, which must stay readable until its text is copied.
    for (int i = 0; i < 6; ++i) ASSERT_EQ(s.AppendWide(s.GetWideText(), s.GetWideLength()), 0);
    EXPECT_EQ(s.GetWideLength(), 8 * 64);
    EXPECT_EQ(Text(s).substr(0, 16), u"abcdefghabcdefgh");
    // Assigning a part of itself.
    ASSERT_EQ(s.AssignWide(s.GetWideText() + 2, 3), 0);
    EXPECT_EQ(Text(s), u"cde");
    // Releasing the old buffer first would drop the only reference before the new one is taken.
    CHostString::AssignShared(s, s);
    EXPECT_EQ(Text(s), u"cde");
    EXPECT_EQ(s.GetRefCount(), 1);
}

TEST_F(HostStringTest, AllocationFailureKeepsWhatWasThere) {
    LiveStringGuard guard;
    CHostString s;
    ASSERT_EQ(s.AssignWide(u"ab", 2), 0);
    Runtime().failStringAllocations(1);
    EXPECT_GE(s.AppendWide(u"this needs a larger buffer than before", -1), 100);
    EXPECT_EQ(Text(s), u"ab");
    CHostString shared(s);
    // Here even one more character needs an allocation, because the buffer is shared; on failure
    // the holder must go on sharing it.
    Runtime().failStringAllocations(1);
    EXPECT_GE(shared.AppendWide(u"c", 1), 100);
    EXPECT_EQ(Text(shared), u"ab");
    EXPECT_EQ(shared.GetData(), s.GetData());
    Runtime().failStringAllocations(0);
}

TEST_F(HostStringTest, BoundedAssignStopsAtTerminator) {
    LiveStringGuard guard;
    CHostString s;
    ASSERT_EQ(s.AssignWideBounded(u"abc", 10), 0);
    EXPECT_EQ(Text(s), u"abc");
    // Room is made for the bound, not for the text found: 10 characters and a terminator are 22
    // bytes.
    EXPECT_GE(s.GetCapacity(), 22u);
    EXPECT_EQ(s.AssignWideBounded(u"", 10), HOSTSTATUS_UNSUPPORTED);
    EXPECT_TRUE(s.IsNull());
}

TEST_F(HostStringTest, CodePageConversions) {
    LiveStringGuard guard;
    struct Case {
        const char* name;
        int codePage;
        std::string narrow;
        std::u16string wide;
    };
    const Case cases[] = {
        {"ascii 1252", 1252, "abc", u"abc"},
        {"latin 1252", 1252, "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {"cyrillic 1251", 1251, "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        {"utf-8", 65001, "\xC3\xA9\xE2\x82\xAC", u"\u00E9\u20AC"},
        {"shift-jis 932", 932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHostString w, n;
        ASSERT_EQ(w.AssignAnsiAsWide(c.narrow.data(), int64_t(c.narrow.size()), c.codePage), 0);
        EXPECT_EQ(Text(w), c.wide);
        // In the UTF-8 case five source bytes become two UTF-16 units, which is 4 bytes.
        EXPECT_EQ(w.GetByteLength(), c.wide.size() * 2);
        ASSERT_EQ(n.AssignWideAsAnsi(c.wide.data(), int64_t(c.wide.size()), c.codePage), 0);
        EXPECT_EQ(std::string(n.GetAnsiText(), n.GetByteLength()), c.narrow);
        EXPECT_EQ(n.GetAnsiText()[n.GetByteLength()], 0);
        // To UTF-8 and back through the code page.
        CHostString u, back;
        ASSERT_EQ(u.AssignAnsiAsUtf8(c.narrow.data(), int64_t(c.narrow.size()), c.codePage), 0);
        ASSERT_EQ(back.AssignUtf8AsAnsi(u.GetAnsiText(), u.GetByteLength(), c.codePage), 0);
        EXPECT_EQ(std::string(back.GetAnsiText(), back.GetByteLength()), c.narrow);
    }
    CHostString e;
    // A null source, whatever its count, and a zero count both succeed and leave the string null.
    EXPECT_EQ(e.AssignAnsiAsWide(nullptr, 5, 1252), 0);
    EXPECT_TRUE(e.IsNull());
    EXPECT_EQ(e.AssignAnsiAsWide("abc", 0, 1252), 0);
    EXPECT_TRUE(e.IsNull());
    EXPECT_EQ(e.AssignAnsiAsWide("abc", 3, 12345), HOSTSTATUS_UNSUPPORTED);
    EXPECT_TRUE(e.IsNull());
}

}  // namespace
