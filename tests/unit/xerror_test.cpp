// The error object as the host reads it (by layout, through the stand-in's
// view) and its dump text byte for byte: definitions and their levels and
// codes, host statuses, out of memory, items and their ownership, nesting,
// copy and move, the string slots, and passwords kept out of every text.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "core/TString.h"
#include "host/ErrorDefinitions.h"
#include "host/PasswordMask.h"
#include "host/XError.h"
#include "standin/HostErrorView.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::ReadHostError;

// Copies the characters into a std::u16string so that EXPECT_EQ compares contents and not
// addresses. GetText must not give null here, because a std::u16string cannot be built from a null
// pointer.
std::u16string Text(const CTString& s) { return std::u16string(s.GetText()); }
std::u16string Dump(const CXError& e) { return Text(e.Dump(kDumpAll)); }

// The quoted function name is the insert passed to Set, so this text matches only an identifier 37
// raised with u"mysql_real_connect".
constexpr const char16_t* kMessage37 = u"The function 'mysql_real_connect' is missing from the MySQL client library.";
constexpr const char16_t* kMessage8 = u"This operation is not supported by the MySQL driver.";

// An object held by an item: its count sits at byte 8, as the host's objects'.
class CountedThing : public IXErrorItemObject {
public:
    // Must stay the first field: with a vtable pointer of 8 bytes ahead of it, it lands at byte 8.
    // Nothing in this class raises it, so when a test sees it grow, the error has written to it
    // through that layout.
    int32_t count = 0;
    int second = 0;
    int third = 0;
    void FirstOperation() override {}
    // Gives one reference back, which is what an error does when it drops a data-access item. An
    // exception item gets this call when an error takes it, so its count runs below zero; the
    // tests look at second and third for that object.
    void SecondOperation() override {
        ++second;
        --count;
    }
    // Tallies the call an error makes when it lets go of an exception item.
    void ThirdOperation() override { ++third; }
};

class XErrorTest : public tk::test::BoundHostTest {};

// The host's view is read into a plain result, so it has to be read again after another Set. The
// GetCode and GetLevel calls in between ask the object directly.
TEST_F(XErrorTest, SetFromDefinitionAsTheHostReadsIt) {
    CXErrorLocal e;
    e.Set(&gstModuleDef, 37, u"mysql_real_connect");
    auto s = ReadHostError(&e);
    EXPECT_EQ(s.id, 37u);
    EXPECT_EQ(s.code, 37);
    EXPECT_EQ(s.level, 3);
    // Identifier, code and message identifier are three separate values: definition 37 has code 37
    // but message 28994, while definition 18 takes its message identifier 28563 as its code.
    EXPECT_EQ(s.messageIds, std::vector<uint32_t>{28994});
    EXPECT_EQ(s.userMessage, kMessage37);
    EXPECT_EQ(s.moduleFileName, u"tk180msql64.dll");
    EXPECT_EQ(s.moduleVersion, u"18.0.4.0");
    EXPECT_EQ(s.moduleNumber, 32);
    EXPECT_EQ(s.refCount, 0);

    // Codes of 17 to 20 are their message identifiers; 21 is level 2.
    e.Set(&gstModuleDef, 18);
    EXPECT_EQ(e.GetCode(), 28563);
    EXPECT_EQ(e.GetLevel(), 3);
    // The two texts are the inserts of this definition. Level 2 is the one the dump calls a
    // warning.
    e.Set(&gstModuleDef, 21, u"T", u"I");
    EXPECT_EQ(e.GetLevel(), 2);

    // No definition: level 3, identifier 0, no message, the debug line.
    e.Set(&gstModuleDef, 3);
    // Read afresh, since s still holds what definition 37 left. An unknown identifier must leave
    // nothing of the earlier errors behind: the identifier is 0 and not the 3 that was asked for.
    s = ReadHostError(&e);
    EXPECT_EQ(s.level, 3);
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.userMessage, u"");
    // The requested identifier survives only in this line, between the angle brackets. The wording
    // is compared exactly, so it has to stay as it is, French text included.
    EXPECT_EQ(s.debugInfo, u"##(CXError)-Pas de definition d'erreur dans gstErrorDef pour l'identifiant <3>##");
    EXPECT_TRUE(s.messageIds.empty());
}

TEST_F(XErrorTest, HostStatusesBecomeTheirErrors) {
    struct Case {
        int32_t status;
        uint32_t id;
        int32_t level;
        std::u16string message;
    };
    // Both type numbers are passed for each status, but a message uses only the ones it has room
    // for: status 101 names type 16 alone, status 1 names 16 and 4. Status 100 has a message
    // without an identifier, and status 0 is success, level 1.
    const Case cases[] = {
        {1, 65, 3, u"A value of type 16 is too large for type 4."},
        {101, 61, 3, u"A value of type 16 is not valid for this conversion."},
        {104, 66, 3, u"A value of type 16 cannot be represented in type 4."},
        {105, 60, 3, u"The conversion of a value of type 16 is not supported or failed."},
        {106, 64, 3, u"A value of type 16 cannot be converted to type 4."},
        {107, 63, 3, u"The conversion of a value of type 16 failed."},
        {100, 0, 3, u"Not enough memory to complete the operation."},
        {0, 0, 1, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        CXErrorLocal e;
        // Starts from a filled error, so anything left over shows. For status 0 this proves that
        // success clears the earlier identifier 8 and its message.
        e.Set(&gstModuleDef, 8);
        e.SetFromHostStatus(&gstModuleDef, c.status, 16, 4);
        EXPECT_EQ(e.GetId(), c.id);
        EXPECT_EQ(e.GetLevel(), c.level);
        EXPECT_EQ(std::u16string(e.GetUserMessage()), c.message);
    }
    // A status without an error changes nothing.
    CXErrorLocal e;
    e.Set(&gstModuleDef, 8);
    // Status 102 has no entry in the table above. Identifier 8 and its message must survive,
    // unlike with status 0, which resets the error.
    e.SetFromHostStatus(&gstModuleDef, 102, 16, 4);
    EXPECT_EQ(e.GetId(), 8u);
    EXPECT_EQ(std::u16string(e.GetUserMessage()), kMessage8);
}

TEST_F(XErrorTest, OutOfMemoryIsAnErrorTheHostSees) {
    CXErrorLocal e;
    // A previous error is in place, so the checks also show that its identifier 8 gives way to 0.
    e.Set(&gstModuleDef, 8);
    e.SetOutOfMemory();
    auto s = ReadHostError(&e);
    EXPECT_EQ(s.level, 3);  // level 1 would read as "no error"
    EXPECT_EQ(s.id, 0u);
    EXPECT_EQ(s.messageIds, std::vector<uint32_t>{25193});
    EXPECT_EQ(s.userMessage, u"Not enough memory to complete the operation.");
    EXPECT_EQ(s.systemErrorCode, ENOMEM);
    // The wording comes from the C library, so only its presence is checked here.
    EXPECT_FALSE(s.systemMessage.empty());
}

TEST_F(XErrorTest, ItemsLocationAndReplacement) {
    CXErrorLocal e;
    // Without a table name nothing is stored, not even the item name that was given.
    e.SetLocation(u"", u"item");
    EXPECT_EQ(e.GetItemCount(), 0);
    e.SetLocation(u"T", u"");
    EXPECT_EQ(e.GetItemCount(), 1);
    EXPECT_EQ(std::u16string(e.GetItemText(EIT_LOGICALTABLENAME)), u"T");
    EXPECT_EQ(e.GetItemText(EIT_ITEMNAME), nullptr);
    // The table name replaces the one already held and the item name is new, so the count goes
    // from 1 to 2 and not to 3.
    e.SetLocation(u"T2", u"I");
    EXPECT_EQ(e.GetItemCount(), 2);
    EXPECT_EQ(std::u16string(e.GetItemText(EIT_LOGICALTABLENAME)), u"T2");

    e.SetItemInt32(EIT_BASECODE, 1045);
    // One item is kept per type: the second value takes the place of the first, at the same
    // position in the list.
    e.SetItemInt32(EIT_BASECODE, 1062);
    // 1 << 40 is 1099511627776, which has no bits in its low 32. A record number cut to 32 bits
    // would therefore read back as 0.
    const int64_t record = int64_t(1) << 40;
    e.SetItem(EIT_RECNUM, &record);
    auto s = ReadHostError(&e);
    // Items keep the order in which their types were first set: table name, item name, base code,
    // record number. That is why the checks below use indexes 2 and 3.
    ASSERT_EQ(s.items.size(), 4u);
    EXPECT_EQ(s.items[2].type, EIT_BASECODE);
    // A 32-bit value occupies the low half of the raw 8 bytes, hence the cast before comparing.
    EXPECT_EQ(int32_t(s.items[2].raw), 1062);
    EXPECT_EQ(int64_t(s.items[3].raw), int64_t(1) << 40);

    // Replacing a text item by its own text, and ignored types.
    e.SetItemText(EIT_LOGICALTABLENAME, e.GetItemText(EIT_LOGICALTABLENAME));
    // The argument pointed into the item's own storage, so the text has to be copied before the
    // old one is released.
    EXPECT_EQ(std::u16string(e.GetItemText(EIT_LOGICALTABLENAME)), u"T2");
    // None of these types may add an item through the integer setter. Together with the null
    // source file below, the count has to remain 4.
    for (int32_t type : {0, -1, 34, 35, 39}) e.SetItemInt32(type, 5);
    e.SetItem(EIT_SRCFILE, nullptr);
    EXPECT_EQ(e.GetItemCount(), 4);
}

TEST_F(XErrorTest, ItemObjectsAreHeldAndReleased) {
    CountedThing counted;
    CountedThing owned;
    // Guards the layout that the error relies on when it counts references. If a field were put
    // ahead of count, the test stops here and not with a puzzling count later.
    ASSERT_EQ(reinterpret_cast<char*>(&counted.count) - reinterpret_cast<char*>(&counted), 8);
    {
        // The inner block ends the errors before the last checks. The two held objects are
        // declared outside it because they must outlive every error that refers to them.
        CXErrorLocal e;
        e.SetItem(EIT_DATAACCESS, &counted);
        e.SetItem(EIT_DATAACCESS, &counted);  // the same object again changes nothing
        EXPECT_EQ(counted.count, 1);
        e.SetItem(EIT_EXCEPTIONDOTNET, &owned);
        EXPECT_EQ(owned.second, 1);

        CXErrorLocal copy;
        // A copy takes references of its own: the count rises to 2, and the exception object gets
        // its second call.
        copy.CopyFrom(e);
        EXPECT_EQ(counted.count, 2);
        EXPECT_EQ(owned.second, 2);
        // A data-access object stays inside its module.
        CXError other(33);
        // This error was built for module 33, while the source belongs to module 32. The
        // data-access item is left out, so the count stays at 2, but the exception item is copied,
        // as the third operation after Reset shows.
        other.CopyFrom(e);
        EXPECT_EQ(counted.count, 2);
        EXPECT_FALSE(other.FindItem(EIT_DATAACCESS, nullptr));
        other.Reset();
        EXPECT_EQ(owned.third, 1);

        CXErrorLocal moved;
        // A move hands the references over without touching them, so the count is still 2 and the
        // source has no items.
        moved.MoveFrom(copy);
        EXPECT_EQ(counted.count, 2);
        EXPECT_EQ(copy.GetItemCount(), 0);
        moved.Reset();
        EXPECT_EQ(counted.count, 1);
        EXPECT_EQ(owned.third, 2);
    }
    // The last reference went when e was destroyed. The count was raised twice, by e and by copy,
    // and lowered twice, by moved.Reset and by the end of e. The exception object was let go three
    // times: by other, moved and e.
    EXPECT_EQ(counted.count, 0);
    EXPECT_EQ(counted.second, 2);
    EXPECT_EQ(owned.third, 3);
}

TEST_F(XErrorTest, NestingCopyAndMove) {
    CXErrorLocal a;
    a.AppendUserLine(u"A");
    CXErrorLocal b;
    b.AppendUserLine(u"B");
    // The second argument 0 asks for a copy and not a move. The first nested message is joined to
    // the parent's own text after a CR LF.
    a.AddNested(&b, 0, 0);
    EXPECT_EQ(std::u16string(a.GetUserMessage()), u"A\r\nB");
    CXErrorLocal c;
    c.AppendUserLine(u"C");
    // A second nested error is stored, but its text no longer extends the parent's message.
    a.AddNested(&c, 0, 0);
    EXPECT_EQ(std::u16string(a.GetUserMessage()), u"A\r\nB");
    EXPECT_EQ(a.GetNestedCount(), 2);
    EXPECT_EQ(std::u16string(b.GetUserMessage()), u"B");  // a copy leaves the source

    // Holds three nested errors before it receives two, so the copy must drop the extra one. Index
    // 2 then gives null.
    CXErrorLocal three;
    for (int i = 0; i < 3; ++i) three.AddNested(&b, 0, 1);
    three.CopyFrom(a);
    EXPECT_EQ(three.GetNestedCount(), 2);
    EXPECT_EQ(std::u16string(three.GetNested(1)->GetUserMessage()), u"C");
    EXPECT_EQ(three.GetNested(2), nullptr);
    EXPECT_EQ(three.GetNested(-1), nullptr);

    CXErrorLocal source;
    source.Set(&gstModuleDef, 37, u"mysql_real_connect");
    source.AddNested(&b, 0, 1);
    CXErrorLocal target;
    target.MoveFrom(source);
    EXPECT_EQ(target.GetId(), 37u);
    EXPECT_EQ(target.GetNestedCount(), 1);
    // A moved-from error must read as a freshly reset one: level 1, identifier 0 and each list and
    // text empty. Otherwise the host would still take it for an error.
    auto s = ReadHostError(&source);
    EXPECT_EQ(s.level, 1);
    EXPECT_EQ(s.id, 0u);
    EXPECT_TRUE(s.userMessage.empty() && s.moduleFileName.empty() && s.nested.empty() && s.messageIds.empty());

    // The move flag takes the content over.
    CXErrorLocal holder;
    holder.AddNested(&target, 1, 1);
    EXPECT_EQ(target.GetLevel(), 1);
    // The nested error keeps the identifier and the module number of the one it took over, while
    // target reads level 1 again.
    EXPECT_EQ(holder.GetNested(0)->GetId(), 37u);
    EXPECT_EQ(holder.GetNested(0)->GetModuleNumber(), 32);
}

TEST_F(XErrorTest, StringSlotsHandleTheFieldsOwnText) {
    CXErrorLocal e;
    // A slot is a plain pointer that may be null, and the first append has to create the text.
    char16_t* field = nullptr;
    e.AppendString(&field, u"abc");
    e.AppendString(&field, field);  // appending a field to itself
    EXPECT_EQ(std::u16string(field), u"abcabc");
    // field holds "abcabc", so field + 3 is the second "abc". The source lies inside the block
    // being replaced, which must not be released before it is copied.
    e.AssignString(&field, field + 3);  // a tail of its own text
    EXPECT_EQ(std::u16string(field), u"abc");
    e.AssignString(&field, field);
    EXPECT_EQ(std::u16string(field), u"abc");
    // The size counts characters without the terminator: 5 units at indexes 0 to 4, and a zero at
    // index 5.
    e.ResizeString(&field, 5);
    EXPECT_EQ(field[5], 0);
    e.AssignString(&field, nullptr);
    EXPECT_EQ(field, nullptr);
    // The null assignment above emptied the slot, so the duplicate starts from null. FreeString
    // sets the slot to null again, which keeps it from being freed twice.
    e.DupString(&field, u"x");
    e.FreeString(&field);
    EXPECT_EQ(field, nullptr);
}

TEST_F(XErrorTest, LocalErrorsNeverFreeThemselves) {
    CXErrorLocal e;
    e.Set(&gstModuleDef, 8);
    e.AddRef();
    // One reference was added and two are released. The result stays at 0 both times and the
    // object on the stack is left alone.
    EXPECT_EQ(e.Release(), 0);
    EXPECT_EQ(e.Release(), 0);
    e.DeletingDestructor(kDeleteFreeMemory);  // neither frees nor empties it
    EXPECT_EQ(e.GetId(), 8u);
    EXPECT_EQ(std::u16string(e.GetUserMessage()), kMessage8);

    // A heap error goes with its last reference.
    auto* heap = new CXError();
    heap->AddRef();
    heap->AddRef();
    // Returns the references still left: 1, then 0. After the second call the pointer is dangling
    // and must not be used.
    EXPECT_EQ(heap->Release(), 1);
    EXPECT_EQ(heap->Release(), 0);
}

TEST_F(XErrorTest, PasswordOptionsNeverEnterAnError) {
    struct Case {
        const char16_t* text;
        const char16_t* masked;  // null: unchanged
    };
    // The name must be a whole word in front of '=', in any case. "SSL Key Password" ends in such
    // a word, while "MyPwd" and "Passwords" do not match, and "password: YES" has no '='. A space
    // before '=' stays and one after it goes with the value; an empty value is masked too.
    const Case cases[] = {
        {u"Server=h;Password=s3cret;User=u", u"Server=h;Password=***;User=u"},
        {u"PWD = abc", u"PWD =***"},
        {u"SSL Key Password=k;passwd=p", u"SSL Key Password=***;passwd=***"},
        {u"Access denied for user 'u'@'h' (using password: YES)", nullptr},
        {u"MyPwd=x;Passwords=y", nullptr},
        {u"password=", u"password=***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text, c.text + WideLength(c.text)));
        CTString masked;
        // The result tells whether anything was masked. When it is false, the content of the
        // output string is not looked at.
        EXPECT_EQ(MaskPasswordOptions(c.text, masked), c.masked != nullptr);
        if (c.masked) {
            EXPECT_EQ(Text(masked), c.masked);
        }
    }

    CXErrorLocal e;
    // From here on, one secret enters by each route: a message insert, a debug line appended and
    // one prepended, a text item and a user line. "Extended=Pwd=top" also hides the option behind
    // a second '='.
    e.Set(&gstModuleDef, 77, u"q", 1252, u"Host=h;Password=top", u"db", u"ds");
    e.AppendDebugLine(u"Extended=Pwd=top;x=1");
    e.PrependDebugLine(u"password=top");
    e.SetItemText(EIT_INFOCS, u"Password=top");
    e.AppendUserLine(u"pwd=top");
    CXErrorLocal copy;
    // Nesting puts the texts into the dump of the outer error as well, so the search below covers
    // both levels.
    copy.AddNested(&e, 0, 0);
    std::u16string dump = Dump(copy);
    EXPECT_EQ(dump.find(u"top"), std::u16string::npos) << std::string(dump.begin(), dump.end());
    // Shows that the connection text did reach the message in masked form. Without this check the
    // test would also pass if the insert were dropped.
    EXPECT_NE(dump.find(u"Host=h;Password=***"), std::u16string::npos);
}

// ---------------------------------------------------------------- dump text

struct DumpCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*build)(CXError& e);
    const char16_t* expected;
};

// The texts are exact down to the blank lines, so a change to one group's line ends shows in the
// cases where another group follows. The system messages are the C library's English wording.
const DumpCase kDumps[] = {
    {"reset", [](CXError&) {}, u"Error identifier: 0\r\nLevel: no error\r\n"},
    {"raised without table",
     [](CXError& e) {
         e.Set(&gstModuleDef, 37, u"mysql_real_connect");
         e.SetItemInt32(EIT_NATIVECODE, 37);
         // Yields the three debug lines of the expected text: the numbers as IETKMSQL=9.2, then
         // the module and its version.
         e.AppendLocation(9, 2);
     },
     u"Message:\r\nThe function 'mysql_real_connect' is missing from the MySQL client library.\r\n"
     u"\r\n"
     u"Error identifier: 37\r\nLevel: error\r\n"
     u"\r\n"
     u"Module: tk180msql64.dll (version 18.0.4.0)\r\nCode: 37\r\n"
     u"Debug information:\r\nIETKMSQL=9.2\r\nModule=<TKMSQL>\r\nVersion=<18.0.4.0>\r\n"
     u"Information items:\r\nEIT_NATIVECODE : <37>"},
    {"empty text item shows the title alone",
     [](CXError& e) {
         e.Set(&gstModuleDef, 8);
         // The empty text is stored as an item, so the group's title appears, but it gives no line
         // and the title is not followed by CR LF.
         e.SetItemText(EIT_LOGICALTABLENAME, u"");
     },
     u"Message:\r\nThis operation is not supported by the MySQL driver.\r\n"
     u"\r\n"
     u"Error identifier: 8\r\nLevel: error\r\n"
     u"\r\n"
     u"Module: tk180msql64.dll (version 18.0.4.0)\r\nCode: 8\r\nInformation items:"},
    {"one nested error",
     [](CXError& e) {
         e.Set(&gstModuleDef, 8);
         CXErrorLocal inner;
         inner.Set(&gstModuleDef, 23, "MySQL");
         inner.SetItemInt32(EIT_NATIVECODE, 23);
         // inner ends with this lambda, so the parent needs a copy of its own. The expected text
         // shows its message twice: joined to the parent's and in the nested section.
         e.AddNested(&inner, 0, 0);
     },
     u"Message:\r\nThis operation is not supported by the MySQL driver.\r\n"
     u"A fault occurred inside the MySQL client library.\r\n"
     u"\r\n"
     u"Error identifier: 8\r\nLevel: error\r\n"
     u"\r\n"
     u"Module: tk180msql64.dll (version 18.0.4.0)\r\nCode: 8\r\n"
     u"\r\n"
     u"\r\n----- Nested error 1 -----\r\n\r\n"
     u"Message:\r\nA fault occurred inside the MySQL client library.\r\n"
     u"\r\n"
     u"Error identifier: 23\r\nLevel: error\r\n"
     u"\r\n"
     u"Module: tk180msql64.dll (version 18.0.4.0)\r\nCode: 23\r\nInformation items:\r\nEIT_NATIVECODE : <23>"
     u"\r\n"},
    {"system error: its text ends its line, and an empty line follows the group",
     [](CXError& e) {
         e.SetLevel(3);
         e.SetSystemError(ENOENT);
         e.AppendDebugLine(u"line");
     },
     u"Error identifier: 0\r\nLevel: error\r\n"
     u"\r\n"
     u"System error code: 2\r\nSystem message:\r\nNo such file or directory\r\n"
     u"\r\n"
     u"Debug information:\r\nline\r\n"},
    {"a dump that ends with the system error ends with CR LF",
     [](CXError& e) {
         e.SetLevel(3);
         e.SetSystemError(EACCES);
     },
     u"Error identifier: 0\r\nLevel: error\r\n"
     u"\r\n"
     u"System error code: 13\r\nSystem message:\r\nPermission denied\r\n"},
    {"other levels and numbers always shown",
     [](CXError& e) {
         e.SetLevel(5);
         // A zero is still a value and gets its line, unlike the null and empty texts set next.
         e.SetItemInt32(EIT_BASECODE, 0);
         e.SetItemText(EIT_ITEMNAME, nullptr);
         e.SetItemText(EIT_USERNAME, u"");
         const int64_t record = -7;
         e.SetItem(EIT_RECNUM, &record);
     },
     u"Error identifier: 0\r\nLevel: 5\r\n"
     u"\r\n"
     u"Information items:\r\nEIT_BASECODE : <0>\r\nEIT_RECNUM : <-7>"},
    {"warning",
     [](CXError& e) { e.SetLevel(2); }, u"Error identifier: 0\r\nLevel: warning\r\n"},
};

TEST_F(XErrorTest, DumpTextsByteForByte) {
    for (const DumpCase& c : kDumps) {
        SCOPED_TRACE(c.name);
        CXErrorLocal e;
        c.build(e);
        std::u16string got = Dump(e);
        EXPECT_EQ(got, c.expected) << std::string(got.begin(), got.end());
        // DumpTo appends; Dump always starts from an empty text.
        CTString twice(u">");
        // Two dumps behind ">" must give the same text twice, which also shows that dumping does
        // not change the error.
        e.DumpTo(twice, kDumpAll);
        e.DumpTo(twice, kDumpAll);
        EXPECT_EQ(Text(twice), u">" + std::u16string(c.expected) + c.expected);
    }
}

TEST_F(XErrorTest, ItemLines) {
    CountedThing thing;
    struct Case {
        int32_t type;
        uXErrorItemValue value;
        std::u16string line;
    };
    // The braces initialise the first member of the union, which is the text pointer.
    uXErrorItemValue text{u"x"};
    uXErrorItemValue empty{u""};
    uXErrorItemValue none{nullptr};
    uXErrorItemValue number;
    // Clears all 8 bytes first, since the next line writes only the 32-bit member.
    number.int64 = 0;
    number.int32 = -12;
    uXErrorItemValue big;
    big.int64 = int64_t(1) << 40;
    uXErrorItemValue object;
    object.object = &thing;
    char pointer[32];
    // Builds the expected address as 16 upper-case hexadecimal digits with leading zeros, because
    // the object's address differs from run to run.
    std::snprintf(pointer, sizeof pointer, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(&thing)));
    const Case cases[] = {
        {EIT_SRCFILE, text, u"EIT_SRCFILE : <x>"},
        {EIT_LOGICALTABLENAME, empty, u""},
        {EIT_ITEMNAME, none, u""},
        {EIT_NATIVECODE, number, u"EIT_NATIVECODE : <-12>"},
        {EIT_HCNXID, number, u"EIT_HCNXID : <-12>"},
        {EIT_RECNUM, big, u"EIT_RECNUM : <1099511627776>"},
        {EIT_HLOCKTIME, big, u"EIT_HLOCKTIME : <1099511627776>"},
        {EIT_PILEDV, text, u"EIT_PILEDV :\r\nx"},
        {EIT_DATEHEURE, text, u"EIT_DATEHEURE : x"},
        {EIT_CORRIGE_ETAT, text, u"EIT_CORRIGE_ETAT : x"},
        {EIT_INFOSERVEUR, text, u"EIT_INFOSERVEUR : <x>"},
        {EIT_COMPOSANT, text, u"EIT_COMPOSANT :\r\nx"},
        {EIT_DATAACCESS, object, u"EIT_DATAACCESS : <" + std::u16string(pointer, pointer + 16) + u">"},
        {kXErrorItemRawPointer, object, u""},
        {EIT_EXCEPTIONDOTNET, object, u"EIT_EXCEPTIONDOTNET"},
        {40, number, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The old content must be gone afterwards, also for the items that give no line at all.
        CTString line(u"old");
        CXError::FormatItem(c.type, c.value, line);
        EXPECT_EQ(Text(line), c.line);
    }
}

}  // namespace
