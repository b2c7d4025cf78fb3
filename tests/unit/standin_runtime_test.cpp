// The stand-in runtime's own services, which every other test stands on: the
// one case fold behind comparison and mapping (texts that compare equal must
// map, and so hash, equal) and the counting string allocator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/interfaces/HostLocaleService.h"
#include "host/interfaces/HostStringAllocator.h"
#include "standin/HostRuntime.h"

namespace {

class StandInRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.Load()) << runtime.Error();
        runtime.Control().reset();
        locale = runtime.Control().localeService();
        strings = runtime.Control().stringAllocator();
    }
    void TearDown() override { runtime.Control().reset(); }

    char16_t Map(char16_t c) {
        char16_t out[2] = {};
        EXPECT_EQ(locale->MapCharacters(1, out, 2, &c, 1), 1);
        return out[0];
    }
    int Compare(const char16_t* a, const char16_t* b) {
        return locale->CompareText(kHostLocaleUserDefault, 3, a, -1, b, -1);
    }

    standin::CHostRuntime runtime;
    IHostLocaleService* locale = nullptr;
    IHostStringAllocator* strings = nullptr;
};

// Over every UTF-16 unit: the fold is idempotent, each unit compares equal to
// its folded form, the text mapping agrees with the one-character mapping,
// and two units compare equal exactly when they fold alike.
TEST_F(StandInRuntimeTest, FoldIsOneEquivalenceForCompareAndMap) {
    for (uint32_t u = 1; u <= 0xFFFF; ++u) {
        char16_t c = static_cast<char16_t>(u);
        char16_t f = Map(c);
        ASSERT_EQ(Map(f), f) << std::hex << u;
        char16_t one[2] = {c, 0}, folded[2] = {f, 0}, mapped[2] = {};
        ASSERT_EQ(Compare(one, folded), 0) << std::hex << u;
        ASSERT_EQ(locale->MapText(kHostLocaleMapping, 3, one, -1, mapped, 2), 2);
        ASSERT_EQ(mapped[0], f) << std::hex << u;
        if (f != c) {
            char16_t other[2] = {static_cast<char16_t>(u + 1), 0};
            ASSERT_EQ(Compare(one, other) == 0, Map(other[0]) == f) << std::hex << u;
        }
    }
}

TEST_F(StandInRuntimeTest, FoldCoversTheLettersOfTheCoveredScripts) {
    struct Pair {
        char16_t lower, upper;
    };
    const Pair pairs[] = {
        {u'a', u'A'},    {u'z', u'Z'},    {u'é', u'É'},    {u'þ', u'Þ'},    {u'ÿ', u'Ÿ'},
        {u'µ', u'Μ'},    {u'ā', u'Ā'},    {u'ı', u'I'},    {u'ĺ', u'Ĺ'},    {u'ž', u'Ž'},
        {u'ſ', u'S'},    {u'α', u'Α'},    {u'ς', u'Σ'},    {u'σ', u'Σ'},    {u'ώ', u'Ώ'},
        {u'ϐ', u'Β'},    {u'а', u'А'},    {u'я', u'Я'},    {u'ё', u'Ё'},    {u'џ', u'Џ'},
        {u'ѣ', u'Ѣ'},    {u'ӂ', u'Ӂ'},    {u'ӏ', u'Ӏ'},    {u'ԑ', u'Ԑ'},
    };
    for (const Pair& p : pairs) {
        EXPECT_EQ(Map(p.lower), p.upper) << std::hex << unsigned(p.lower);
        EXPECT_EQ(Map(p.upper), p.upper) << std::hex << unsigned(p.upper);
    }
    // Letters without a one-unit upper case, and non-letters, stay.
    for (char16_t c : {u'ß', u'ĸ', u'ŉ', u'İ', u'×', u'÷', u'1', u'_', u'中'}) EXPECT_EQ(Map(c), c);
}

TEST_F(StandInRuntimeTest, CompareAndMapTexts) {
    EXPECT_EQ(Compare(u"Connexion", u"CONNEXION"), 0);
    EXPECT_LT(Compare(u"abc", u"abcd"), 0);
    EXPECT_GT(Compare(u"abd", u"ABC"), 0);
    EXPECT_EQ(Compare(u"", u""), 0);
    // Without the ignore-case flag the units are compared as they are.
    EXPECT_NE(locale->CompareText(kHostLocaleUserDefault, 0, u"a", -1, u"A", -1), 0);
    // Counted lengths stop before the NUL.
    EXPECT_EQ(locale->CompareText(kHostLocaleUserDefault, 3, u"abcX", 3, u"ABCY", 3), 0);

    char16_t out[6] = {};
    EXPECT_EQ(locale->MapText(kHostLocaleMapping, 3, u"Ärger", -1, out, 6), 6);
    EXPECT_EQ(std::u16string(out), u"ÄRGER");
    EXPECT_EQ(locale->MapText(kHostLocaleMapping, 3, u"Ärger", -1, out, 5), 0);  // no room for the NUL
    EXPECT_EQ(locale->MapText(kHostLocaleMapping, 3, u"Ärger", -1, nullptr, 0), 6);  // size asked
    char16_t counted[3] = {u'x', u'x', u'x'};
    EXPECT_EQ(locale->MapText(kHostLocaleMapping, 3, u"ab", 2, counted, 3), 2);
    EXPECT_EQ(counted[2], u'x');  // a counted text gets no terminator
}

TEST_F(StandInRuntimeTest, AllocatorBuffersAreLaidOutAndCounted) {
    int64_t live = runtime.Control().liveStrings();
    void* text = nullptr;
    ASSERT_EQ(strings->Allocate(&text, 10, 10), 0);
    stHostStringHeader* header = HostStringHeaderOf(text);
    EXPECT_EQ(header->flags, 0);
    EXPECT_EQ(header->refCount, 1);
    EXPECT_EQ(header->capacity, 10u);
    EXPECT_EQ(header->length, 0u);
    EXPECT_EQ(static_cast<char16_t*>(text)[0], 0);
    EXPECT_EQ(runtime.Control().liveStrings(), live + 1);

    std::memcpy(text, u"hello", 12);  // the whole capacity plus the terminator bytes
    header->length = 10;
    header->flags = 7;
    ASSERT_EQ(strings->Reallocate(&text, 4000), 0);
    header = HostStringHeaderOf(text);
    EXPECT_EQ(header->capacity, 4000u);
    EXPECT_EQ(header->length, 10u);
    EXPECT_EQ(header->flags, 7);
    EXPECT_EQ(std::u16string(static_cast<char16_t*>(text)), u"hello");
    ASSERT_EQ(strings->Reallocate(&text, 8), 0);  // never shrinks
    EXPECT_EQ(HostStringHeaderOf(text)->capacity, 4000u);

    strings->Free(text);
    strings->Free(nullptr);
    EXPECT_EQ(runtime.Control().liveStrings(), live);
}

TEST_F(StandInRuntimeTest, AllocatorFailuresLeaveTheHolderAlone) {
    int64_t live = runtime.Control().liveStrings();
    void* text = nullptr;
    runtime.Control().failStringAllocations(2);
    EXPECT_EQ(strings->Allocate(&text, 4, 4), 100);
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(strings->Allocate(&text, 4, 4), 100);
    ASSERT_EQ(strings->Allocate(&text, 4, 4), 0);
    void* before = text;
    runtime.Control().failStringAllocations(1);
    EXPECT_EQ(strings->Reallocate(&text, 400), 100);
    EXPECT_EQ(text, before);
    EXPECT_EQ(HostStringHeaderOf(text)->capacity, 4u);
    EXPECT_EQ(strings->Allocate(&text, 0xFFFFFFFFu, 0), 108);
    EXPECT_EQ(text, before);
    EXPECT_EQ(strings->Reallocate(&text, 0xFFFFFFFFu), 108);
    strings->Free(text);
    EXPECT_EQ(runtime.Control().liveStrings(), live);
}

}  // namespace
