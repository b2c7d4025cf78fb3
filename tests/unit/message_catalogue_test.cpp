// The message catalogue: the packed block built into the library covers every
// message the driver names; texts come from the host's callback when it
// answers and from the block otherwise, for the same identifiers; buffers are
// filled without cutting a character; damaged records are refused; and the
// message-notation formatter fills inserts from a typed list.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/TString.h"
#include "host/ErrorDefinitions.h"
#include "host/HostServices.h"
#include "host/MessageCatalogue.h"
#include "host/MessagePacking.h"
#include "host/interfaces/HostRecords.h"
#include "standin/DriverLibrary.h"
#include "standin/HostRuntime.h"
#include "tests/support/InProcessHost.h"

namespace {

std::u16string Text(const CTString& s) { return std::u16string(s.GetText()); }

// Every message identifier the driver's code names outside the error table:
// dump titles, debug labels, file and memory messages, and messages added to
// errors already raised.
const uint32_t kNamedMessages[] = {
    25193, 28001, 28002, 28003, 28004, 28005, 28008, 28123, 28139, 28140, 28145, 28146,
    28842, 28847, 28848, 28849, 28850, 28851, 28853, 28855, 28857, 28859, 28861, 28863, 28865,
    25670, 25674, 25675, 25676, 25678, 25679, 25680, 25810, 25834, 25835, 25836, 25837, 25838,
    25839, 25840, 25841, 25842, 25843, 25844, 25845, 25846, 25847, 25848, 25849, 25869,
    28541, 28576, 28588, 28591, 25667, 25867, 3355, 3221,
};

// A host callback whose answers the test sets.
struct CallbackScript {
    std::u16string text;      // the host's text
    int32_t answerOverride = 0;  // when not 0, the answer instead of the length
    std::vector<uint32_t> sizes;  // the sizes it was called with
};
CallbackScript gScript;

int32_t ScriptedCallback(uint32_t id, char16_t* buffer, uint32_t size) {
    gScript.sizes.push_back(size);
    if (gScript.text.empty()) return 0;
    size_t n = gScript.text.size() < size ? gScript.text.size() : size;
    std::memcpy(buffer, gScript.text.data(), n * sizeof(char16_t));
    if (n < size) buffer[n] = 0;
    return gScript.answerOverride != 0 ? gScript.answerOverride : int32_t(gScript.text.size());
}

class MessageCatalogueTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        gScript = CallbackScript{};
        gHostMessageCallback = nullptr;
    }
    void TearDown() override { gHostMessageCallback = nullptr; }
};

TEST_F(MessageCatalogueTest, BlockCoversEveryMessageTheDriverNames) {
    std::vector<uint32_t> ids(std::begin(kNamedMessages), std::end(kNamedMessages));
    for (uint32_t i = 0; i < gErrorDefCount; ++i) ids.push_back(gstErrorDef[i].messageId);
    for (uint32_t id : ids) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GetMessageKind(id), 0);
        CTString text;
        ASSERT_EQ(LoadMessageText(&gstModuleDef, id, text), 1);
        EXPECT_FALSE(text.IsEmpty());
    }
    // Unknown identifiers and the start marker's 0, also as the low half of a
    // larger identifier, are not found.
    for (uint32_t id : {1u, 0u, 65535u, 65536u, 65536u + 1u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(GetMessageKind(id), -1);
        CTString text(u"unchanged");
        EXPECT_EQ(LoadMessageText(&gstModuleDef, id, text), 0);
        EXPECT_EQ(Text(text), u"unchanged");
    }
}

TEST_F(MessageCatalogueTest, ErrorTableMatchesItsRules) {
    ASSERT_EQ(gstModuleDef.errorDefs, gstErrorDef);
    EXPECT_EQ(gstModuleDef.rowCount, 86u);
    EXPECT_EQ(gstModuleDef.moduleNumber, 32u);
    EXPECT_EQ(std::u16string(gstModuleDef.moduleFileName), u"tk180msql64.dll");
    EXPECT_EQ(std::u16string(gstModuleDef.moduleVersion), u"18.0.4.0");
    for (uint32_t i = 0; i < gErrorDefCount; ++i) {
        const stErrorDef& d = gstErrorDef[i];
        SCOPED_TRACE(d.errorId);
        bool codeIsMessage = d.errorId >= 17 && d.errorId <= 20;
        EXPECT_EQ(d.code, codeIsMessage ? d.messageId : d.errorId);
        EXPECT_EQ(d.level, d.errorId == 21 || d.errorId == 73 ? 2u : 3u);
        if (i > 0) {
            EXPECT_LT(gstErrorDef[i - 1].errorId, d.errorId);
        }
    }
    EXPECT_EQ(FindErrorDef(&gstModuleDef, 3), nullptr);
    EXPECT_EQ(FindErrorDef(&gstModuleDef, 36), nullptr);
    ASSERT_NE(FindErrorDef(&gstModuleDef, 320102), nullptr);
    EXPECT_EQ(FindErrorDef(&gstModuleDef, 320102)->messageId, 3355u);
}

TEST_F(MessageCatalogueTest, CallbackWinsAndTheBlockAnswersOtherwise) {
    const uint32_t id = 28857;
    CTString fromBlock;
    ASSERT_EQ(LoadMessageText(&gstModuleDef, id, fromBlock), 1);
    char16_t buffer[64];
    int32_t n = GetMessageTextToBuffer(&gstModuleDef, id, buffer, 64);
    EXPECT_EQ(std::u16string(buffer, size_t(n)), Text(fromBlock));
    EXPECT_EQ(buffer[n], 0);

    gHostMessageCallback = &ScriptedCallback;
    gScript.text = u"From the host";
    CTString fromHost;
    ASSERT_EQ(LoadMessageText(&gstModuleDef, id, fromHost), 1);
    EXPECT_EQ(Text(fromHost), u"From the host");
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, id, buffer, 64), 13);
    EXPECT_EQ(std::u16string(buffer), u"From the host");
    // The host's text also serves identifiers the block lacks.
    EXPECT_EQ(LoadMessageText(&gstModuleDef, 1, fromHost), 1);

    // A callback that answers 0 leaves the word to the block.
    gScript.text.clear();
    CTString again;
    ASSERT_EQ(LoadMessageText(&gstModuleDef, id, again), 1);
    EXPECT_EQ(Text(again), Text(fromBlock));
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, id, buffer, 64), n);
    EXPECT_EQ(LoadMessageText(&gstModuleDef, 1, again), 0);
    // The kind comes from the block alone.
    EXPECT_EQ(GetMessageKind(1), -1);
}

TEST_F(MessageCatalogueTest, LongHostTextsAreAskedForAgainAndBounded) {
    gHostMessageCallback = &ScriptedCallback;
    gScript.text = std::u16string(300, u'x');
    CTString text;
    ASSERT_EQ(QueryHostMessage(28857, text), 1);
    EXPECT_EQ(text.GetLength(), 300);
    EXPECT_EQ(gScript.sizes, (std::vector<uint32_t>{256, 300}));

    // A host that asks for more than the second buffer holds is cut to it.
    gScript.sizes.clear();
    gScript.answerOverride = 100000;
    ASSERT_EQ(QueryHostMessage(28857, text), 1);
    EXPECT_EQ(text.GetLength(), 300);

    // Into a caller's buffer: a host answer larger than the buffer is bounded
    // to the buffer, with its terminator.
    gScript.answerOverride = 0;
    char16_t buffer[16];
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, 28857, buffer, 16), 15);
    EXPECT_EQ(std::u16string(buffer), std::u16string(15, u'x'));

    // Never half a surrogate pair.
    gScript.text = std::u16string(14, u'a') + u"\U0001F600" + u"b";
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, 28857, buffer, 16), 14);
    EXPECT_EQ(std::u16string(buffer), std::u16string(14, u'a'));
}

TEST_F(MessageCatalogueTest, BlockTextsFillBuffersByWholeCharacters) {
    CTString whole;
    ASSERT_EQ(LoadMessageText(&gstModuleDef, 28994, whole), 1);
    ASSERT_GT(whole.GetLength(), 9);
    char16_t buffer[10];
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, 28994, buffer, 10), 9);
    EXPECT_EQ(std::u16string(buffer), Text(whole).substr(0, 9));
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, 28994, buffer, 1), 0);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, 28994, nullptr, 10), 0);
    EXPECT_EQ(GetMessageTextToBuffer(&gstModuleDef, 1, buffer, 10), 0);
}

// A record made by hand, packed as the generator packs.
struct HandRecord {
    std::vector<uint8_t> packed;
    stMessageLookup lookup;

    HandRecord(const std::vector<uint8_t>& bytes, uint32_t form, bool pack = true) {
        packed.resize(2 * bytes.size() + 1);
        size_t n = pack ? messagepack::Pack(bytes.data(), bytes.size(), packed.data()) : bytes.size();
        if (!pack) std::memcpy(packed.data(), bytes.data(), bytes.size());
        packed.resize(n);
        lookup.messageId = 1;
        lookup.text = packed.data();
        lookup.textLength = uint32_t(n);
        lookup.textForm = form;
        lookup.kind = 0;
    }
};

std::vector<uint8_t> Utf8(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

std::vector<uint8_t> Utf16Bytes(const std::u16string& text) {
    std::vector<uint8_t> out;
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

TEST_F(MessageCatalogueTest, UnpackingCutsAtCharactersAndRefusesDamage) {
    struct Case {
        const char* name;
        HandRecord record;
        uint32_t size;
        int result;
        uint32_t length;           // whole length in units
        std::u16string written;
    };
    std::vector<Case> cases;
    cases.push_back({"utf8 fits", HandRecord(Utf8("abcabcabcabc"), 1), 20, kUnpackOk, 12, u"abcabcabcabc"});
    cases.push_back({"utf8 cut", HandRecord(Utf8("abcdefghijkl"), 1), 10, kUnpackCut, 12, u"abcdefghi"});
    // U+1F600 (4 UTF-8 bytes, a surrogate pair) would straddle the cut.
    cases.push_back({"utf8 pair at cut", HandRecord(Utf8("abcdefgh\xF0\x9F\x98\x80z"), 1), 10, kUnpackCut, 11,
                     u"abcdefgh"});
    cases.push_back({"utf8 two-byte", HandRecord(Utf8("caf\xC3\xA9"), 1), 10, kUnpackOk, 4, u"caf\u00E9"});
    cases.push_back({"utf16 cut", HandRecord(Utf16Bytes(u"0123456789AB"), 2), 10, kUnpackCut, 12, u"012345678"});
    cases.push_back({"utf16 pair at cut", HandRecord(Utf16Bytes(u"01234567\U0001F600"), 2), 10, kUnpackCut, 10,
                     u"01234567"});
    cases.push_back({"bad utf8", HandRecord(Utf8("ab\xC3"), 1, false), 10, kUnpackDamaged, 0, u""});
    cases.push_back({"reference before start", HandRecord({0xF8, 5, 4}, 1, false), 10, kUnpackDamaged, 0, u""});
    cases.push_back({"cut token", HandRecord({'a', 0xF8, 1}, 1, false), 10, kUnpackDamaged, 0, u""});
    cases.push_back({"unknown token", HandRecord({'a', 0xFE}, 1, false), 10, kUnpackDamaged, 0, u""});
    cases.push_back({"odd utf16", HandRecord({'a', 0, 'b'}, 2, false), 10, kUnpackDamaged, 0, u""});
    cases.push_back({"unknown form", HandRecord(Utf8("abc"), 3), 10, kUnpackUnknownForm, 0, u""});
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char16_t> buffer(c.size, u'#');
        uint32_t length = c.size;
        uint32_t written = 99;
        EXPECT_EQ(UnpackMessage(buffer.data(), &length, &c.record.lookup, &written), c.result);
        EXPECT_EQ(std::u16string(buffer.data()), c.written);
        if (c.result == kUnpackOk || c.result == kUnpackCut) {
            EXPECT_EQ(length, c.length);
            EXPECT_EQ(written, c.written.size());
            char16_t* whole = UnpackMessageToNewBuffer(&c.record.lookup);
            ASSERT_NE(whole, nullptr);
            EXPECT_EQ(std::u16string(whole).size(), c.length);
            std::free(whole);
        } else {
            EXPECT_EQ(UnpackMessageToNewBuffer(&c.record.lookup), nullptr);
        }
    }
}

TEST_F(MessageCatalogueTest, PackingRoundTripsLongRepeats) {
    std::string text(600, 'x');
    text += "tail, tail, tail, tail";
    HandRecord record(std::vector<uint8_t>(text.begin(), text.end()), 1);
    EXPECT_LT(record.packed.size(), 40u);
    char16_t* whole = UnpackMessageToNewBuffer(&record.lookup);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(std::u16string(whole), std::u16string(text.begin(), text.end()));
    std::free(whole);
}

struct FormatCase {
    const char16_t* text;
    std::u16string expected;
};

TEST_F(MessageCatalogueTest, FormatterFillsTypedInserts) {
    const char16_t* wide = u"w\u00E9";
    const CMessageInsert inserts[] = {CMessageInsert(42), CMessageInsert(wide), CMessageInsert(-1),
                                      CMessageInsert("n\xC3\xA9"), CMessageInsert(2.5),
                                      CMessageInsert(uint64_t(1) << 40)};
    const CMessageInsertList list(inserts, 6);
    const FormatCase cases[] = {
        {u"plain", u"plain"},
        {u"%1 and %2", u"42 and w\u00E9"},
        {u"<%1!5d!><%1!-5d!><%1!05d!>", u"<   42><42   ><00042>"},
        {u"%3!d! %3!u! %3!x! %3!X! %3!I64d!", u"-1 4294967295 ffffffff FFFFFFFF -1"},
        {u"%6!I64u! %6!u!", u"1099511627776 0"},
        {u"[%2!4s!][%2!-4s!][%2!.1s!]", u"[  w\u00E9][w\u00E9  ][w]"},
        {u"%4 %4!S!", u"n\u00E9 n\u00E9"},
        {u"%5!.2f! %5", u"2.50 2.5"},
        {u"%1!s! %2!d!", u"42 w\u00E9"},  // formats that do not suit the insert
        {u"%1!c!", u"*"},
        {u"%7 %9!d! %99", u"  "},  // inserts the caller did not give are empty
        {u"100%% %n%t%r%. %!% x%b", u"100% \r\n\t\r. ! x "},
        {u"stops%0 here", u"stops"},
        {u"%12", u""},  // two digits name insert 12
        {u"%5!*d!", u" 0"},  // the width from insert 5, the value from insert 6
        {u"trailing %", u"trailing "},
        {u"%1!bogus!", u"42!bogus!"},
        {u"%1!\u0164!", u"42!\u0164!"},  // a unit whose low byte is 'd' is no conversion
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + WideLength(c.text)));
        CTString out;
        EXPECT_EQ(FormatMessageFromText(c.text, out, list), int64_t(c.expected.size()));
        EXPECT_EQ(Text(out), c.expected);
    }
}

// Reals given to integer formats and to '*': NaN reads as 0, the rest is
// truncated and clamped to the 64-bit range before the format's own width.
TEST_F(MessageCatalogueTest, FormatterClampsRealInsertsToIntegers) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        const char16_t* text;
        std::u16string expected;
    } cases[] = {
        {nan, u"%1!I64d! %1!d! %1!x!", u"0 0 0"},
        {inf, u"%1!I64d! %1!I64u!", u"9223372036854775807 9223372036854775807"},
        {-inf, u"%1!I64d!", u"-9223372036854775808"},
        {9223372036854775808.0, u"%1!I64d!", u"9223372036854775807"},
        {1e300, u"%1!I64x!", u"7fffffffffffffff"},
        {-1e300, u"%1!I64d!", u"-9223372036854775808"},
        {-2.9, u"%1!I64d! %1!d!", u"-2 -2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + WideLength(c.text)));
        const CMessageInsert insert(c.value);
        CTString out;
        FormatMessageFromText(c.text, out, CMessageInsertList(&insert, 1));
        EXPECT_EQ(Text(out), c.expected);
    }
    // Real widths before integer values: NaN is no width, 1e19 the widest.
    const CMessageInsert inserts[] = {CMessageInsert(nan), CMessageInsert(7), CMessageInsert(1e19),
                                      CMessageInsert(8)};
    CTString out;
    FormatMessageFromText(u"[%1!*d!][%3!*d!]", out, CMessageInsertList(inserts, 4));
    EXPECT_EQ(Text(out).size(), 4u + 400u + 1u);
    EXPECT_EQ(Text(out).substr(0, 4), u"[7][");
}

TEST_F(MessageCatalogueTest, FormatMessageByIdFillsTheCatalogueText) {
    CTString out;
    ASSERT_EQ(FormatMessageById(&gstModuleDef, 28865, out, 3), 1);
    EXPECT_EQ(Text(out), u"Nested error 3");
    // Fewer inserts than the text names: the missing ones are empty.
    ASSERT_EQ(FormatMessageById(&gstModuleDef, 28565, out), 1);
    EXPECT_EQ(Text(out), u"The item '' of the file '' does not exist in the table on the server.");
    // An unknown identifier leaves the text alone.
    EXPECT_EQ(FormatMessageById(&gstModuleDef, 1, out, 3), 0);
    EXPECT_EQ(Text(out), u"The item '' of the file '' does not exist in the table on the server.");
    // A host text with more inserts than the caller gave never reads beyond.
    gHostMessageCallback = &ScriptedCallback;
    gScript.text = u"%1 %2 %3 %4 %5!s! %6!d!";
    ASSERT_EQ(FormatMessageById(&gstModuleDef, 28865, out, 7), 1);
    EXPECT_EQ(Text(out), u"7     ");
}

// The same identifiers through the built library, as the host asks for them
// with component commands 3 and 4: the packed block answers, then the host's
// callback once command 2 installed it.
int32_t HostCallbackForTheLibrary(uint32_t id, char16_t* buffer, uint32_t size) {
    const std::u16string text = u"host text " + std::u16string(1, char16_t(u'0' + id % 10));
    if (size <= text.size()) return int32_t(text.size());
    std::memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(char16_t));
    return int32_t(text.size());
}

TEST(MessageCatalogueThroughTheLibrary, CommandsAnswerFromTheBlockThenFromTheCallback) {
    standin::CHostRuntime runtime;
    ASSERT_TRUE(runtime.Load()) << runtime.Error();
    standin::CDriverLibrary driver;
    ASSERT_TRUE(driver.Load()) << driver.Error();
    ASSERT_EQ(driver.InitLibrary(), 1);

    auto kind = [&](uint32_t id) { return driver.Command(4, reinterpret_cast<void*>(uintptr_t{id})); };
    auto text = [&](uint32_t id, uint32_t size, int32_t* result) {
        std::vector<char16_t> buffer(size + 1, u'#');
        stComponentTextRecord record{0, id, buffer.data(), size, -5};
        int64_t answer = driver.Command(3, &record);
        *result = record.result;
        EXPECT_EQ(answer, record.result);
        return std::u16string(buffer.data());
    };
    EXPECT_EQ(kind(28865), 0);
    EXPECT_EQ(kind(1), -1);

    int32_t result = 0;
    EXPECT_EQ(text(28857, 64, &result), u"Message:");
    EXPECT_EQ(result, 8);
    EXPECT_EQ(text(28994, 10, &result), u"The funct");
    EXPECT_EQ(result, 9);
    EXPECT_EQ(text(1, 64, &result), u"");
    EXPECT_EQ(result, 0);

    ASSERT_EQ(driver.Command(2, reinterpret_cast<void*>(&HostCallbackForTheLibrary)), 1);
    EXPECT_EQ(text(28857, 64, &result), u"host text 7");
    EXPECT_EQ(result, 11);
    EXPECT_EQ(text(1, 64, &result), u"host text 1");
    // Asked with too small a buffer, the host's text is cut to it.
    EXPECT_EQ(text(28857, 5, &result), u"host");
    EXPECT_EQ(result, 4);
    EXPECT_EQ(kind(1), -1);  // kinds come from the block alone
    ASSERT_EQ(driver.Command(2, nullptr), 1);
    EXPECT_EQ(text(28857, 64, &result), u"Message:");

    driver.TermLibrary();
    driver.Unload();
}

}  // namespace
