// Identifier quoting and SQL literals without a server: qualified names and
// names that try to close their quotes early, the literal of every family
// of host values (numbers only unquoted, texts through the string literal in
// the connection's code page, dates and times), the conversion of values to
// their column's type, and the date and time column expressions. The MySQL
// string literal runs through the real client library, loaded at run time;
// with no connection handle it escapes with mysql_escape_string.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "core/DualTextBuffer.h"
#include "host/ErrorContext.h"
#include "host/HostDateTime.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "platform/Module.h"
#include "records/ItemTypes.h"
#include "server/SqlConnection.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostItem.h"
#include "standin/runtime/ValueConversion.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::ValueControl;

using standin::CConnectionDescription;


// The generic connection made concrete: its literals are the generic ones.
class CGenericConnection final : public CSqlConnection {
public:
    using CSqlConnection::CSqlConnection;
    // The connection is never open, and its literals have to work all the same, unlike the string
    // literals of the MySQL connection.
    int32_t Open(CErrorContext*) override { return 0; }
    int32_t IsOpen() const override { return 0; }
    int32_t Close(CErrorContext*) override { return 1; }
    int32_t ExecuteSql(CErrorContext*, const char16_t*) override { return 0; }
    void UseQuotes(const char16_t* open, const char16_t* close) { SetQuotes(open, close); }
};

// A negative n means that the text ends at its first NUL; otherwise n units are converted, NULs
// included.
std::string Utf8(const char16_t* text, int64_t n = -1) {
    std::string out;
    if (n < 0) n = int64_t(WideLength(text));
    for (int64_t i = 0; i < n; ++i) {
        uint32_t c = text[i];
        // Joins a surrogate pair and steps over its second half: D83D DE00 gives 10000 + (3D <<
        // 10) + 200 = 1F600 in hexadecimal. A high surrogate in the last place is not joined and
        // is written as three bytes.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < n) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // For U+00E9 the upper bits are 3 and the lower six are 29 in hexadecimal, which gives
            // C3 A9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Uses the counted length, so that a NUL inside the text does not hide what follows it.
std::string Utf8(const CTString& text) { return Utf8(text.GetText(), text.GetLength()); }

// Host values of each family.
CHostValue Wide(const std::u16string& text) {
    CHostValue v;
    v.SetWideText(text.data(), int64_t(text.size()));
    return v;
}
// Unlike Wide, this text has no count and ends at its first NUL.
CHostValue WideZ(const char16_t* text) {
    CHostValue v;
    v.SetWideCText(text);
    return v;
}
// The storage must have the native layout of the type, because only a bare pointer is passed on.
CHostValue OfType(uint32_t type, const void* storage) {
    CHostValue v;
    v.SetType(type);
    v.SetStorage(storage);
    return v;
}
// The parameter is gone when this returns, so the helper counts on SetStorage having copied it.
template <class T>
CHostValue Fixed(uint32_t type, T storage) {
    return OfType(type, &storage);
}
CHostValue Ansi(uint32_t type, const std::string& bytes) {
    CHostValue v;
    v.SetType(type);
    v.SetFromAnsi(bytes.data(), int64_t(bytes.size()));
    return v;
}
CHostValue Bytes(const std::string& bytes) {
    CHostValue v;
    v.SetType(HOSTTYPE_BINARY);
    v.SetData(bytes.data(), int64_t(bytes.size()));
    return v;
}
// The type is set first so that the digits are stored in that type's form. Besides dates and times
// this also makes single wide characters.
CHostValue Digits(uint32_t type, const char16_t* digits) {
    CHostValue v;
    v.SetType(type);
    v.SetFromWideZ(digits);
    return v;
}
// Packs the date as year, month and day in 16, 8 and 8 bits: 2012-11-09 is 2012 * 65536 + 11 * 256
// + 9. The time is milliseconds since midnight, so 47655016 is 13:14:15.016.
CHostValue DateTime(int year, int month, int day, int32_t milliseconds) {
    int32_t storage[2] = {year * 65536 + month * 256 + day, milliseconds};
    return OfType(HOSTTYPE_DATETIME, storage);
}
// Works on its own copy of the value. The check is an EXPECT because a gtest ASSERT can stand only
// in functions that return void.
CHostValue Converted(CHostValue v, uint32_t type) {
    EXPECT_LT(v.ConvertTo(type), HOSTSTATUS_OUT_OF_MEMORY);
    return v;
}
// Only the null flag is added; type and content were set before, so the tests see that the flag
// wins over both.
CHostValue Null(CHostValue v) {
    v.SetNullFlag();
    return v;
}

// Gives each test a generic and a MySQL connection over one shared description, both in code page
// 1252, and checks after the test that no host string is left over.
class SqlLiteralTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        ASSERT_TRUE(tk::test::InProcessConversionsReady());
        // Counted before the description and the connections exist, so the comparison in TearDown
        // also covers the strings that they hold.
        mStrings = tk::test::Runtime().liveStrings();
        mDescription = CHostRef<CConnectionDescription>::Adopt(new CConnectionDescription);
        // The connections get a plain pointer to the description, so it has to outlive them;
        // TearDown resets them first.
        mGeneric = std::make_unique<CGenericConnection>(u"generic", mDescription.Get());
        // Only the generic connection is told its quotes. The MySQL one has to bring its own grave
        // accents.
        mGeneric->UseQuotes(u"`", u"`");
        mMySql = std::make_unique<CMySqlConnection>(u"mysql", mDescription.Get());
        SetCodePage(1252);
    }
    void TearDown() override {
        // The setting belongs to the runtime and not to the fixture, so it is put back here even
        // when a test stops early.
        ValueControl().setDecimalComma(0);
        mGeneric.reset();
        mMySql.reset();
        mDescription.Reset();
        // Comes after the resets, since strings still held by a connection would count as leaks.
        // The test's own values are gone by now.
        EXPECT_EQ(tk::test::Runtime().liveStrings(), mStrings) << "host strings leaked";
    }
    void SetCodePage(int codePage) {
        mGeneric->SetConnectionCodePage(codePage);
        mMySql->SetConnectionCodePage(codePage);
    }
    static bool LoadLibrary() {
        CErrorContext context;
        return LoadClientLibrary(&context, nullptr) == 1;
    }

    // The literal as the connection's narrow bytes ("<failed>" when the
    // writer answered 0); `out` starts as "old" to show what a failure keeps.
    std::string Literal(CSqlConnection& c, const CHostValue& v, int32_t column = 0, int32_t alternative = 0) {
        CDualTextBuffer out;
        const int cp = c.GetConnectionCodePage();
        // Both code pages are the connection's, so that GetNarrow gives the bytes as they would go
        // to the server.
        out.SetCodePages(cp, cp);
        out.AppendNarrow("old", 3, cp);
        // A report left by an earlier call would fail the check below. The context is not cleared
        // afterwards, so a test can look at the error of its last Literal call.
        mContext.Clear();
        // A successful call replaces the "old" in the buffer and does not append to it: no
        // expected literal begins with it.
        if (!c.ValueToSqlLiteral(&mContext, out, v, column, alternative)) {
            EXPECT_EQ(std::string(out.GetNarrow(), size_t(out.GetNarrowLength())), "old");
            return "<failed>";
        }
        EXPECT_FALSE(mContext.HasReport());
        return std::string(out.GetNarrow(), size_t(out.GetNarrowLength()));
    }

    int64_t mStrings = 0;
    CHostRef<CConnectionDescription> mDescription;
    std::unique_ptr<CGenericConnection> mGeneric;
    std::unique_ptr<CMySqlConnection> mMySql;
    CErrorContext mContext;
};

// ---------------------------------------------------------------- quoting

TEST_F(SqlLiteralTest, QuotesNamesAndQualifiedNames) {
    struct Case {
        const char16_t* name;
        const char16_t* identifier;  // QuoteIdentifier
        const char16_t* dotted;      // QuoteDottedName
    };
    // A name stays as it is when it is one complete quoted name, or a dotted row of them, with its
    // inner quotes doubled. Otherwise QuoteIdentifier doubles each quote and encloses the whole:
    // `t becomes ``t and then ```t`. QuoteDottedName decides this for each part, and a dot inside
    // a quoted part does not split.
    const Case cases[] = {
        {u"customer", u"`customer`", u"`customer`"},
        {u"order", u"`order`", u"`order`"},
        {u"my table", u"`my table`", u"`my table`"},
        {u"a`b", u"`a``b`", u"`a``b`"},
        {u"", u"``", u"``"},
        {u"`shop`", u"`shop`", u"`shop`"},
        {u"`sh``op`", u"`sh``op`", u"`sh``op`"},
        // A leading grave accent does not make a name quoted.
        {u"`t", u"```t`", u"```t`"},
        {u"`t` ; DROP TABLE victim; -- ", u"```t`` ; DROP TABLE victim; -- `", u"```t`` ; DROP TABLE victim; -- `"},
        {u"`a`b", u"```a``b`", u"```a``b`"},
        // Qualified names, part by part.
        {u"shop.customer", u"`shop.customer`", u"`shop`.`customer`"},
        {u"shop..customer", u"`shop..customer`", u"`shop`.``.`customer`"},
        {u"shop.", u"`shop.`", u"`shop`.``"},
        {u".customer", u"`.customer`", u"``.`customer`"},
        {u"`shop`.`customer`", u"`shop`.`customer`", u"`shop`.`customer`"},
        {u"`shop`.customer", u"```shop``.customer`", u"`shop`.`customer`"},
        {u"shop.`customer`", u"`shop.``customer```", u"`shop`.`customer`"},
        {u"`a.b`", u"`a.b`", u"`a.b`"},
        {u"x.`a.b`", u"`x.``a.b```", u"`x`.`a.b`"},
        {u"`a`b.c", u"```a``b.c`", u"```a``b`.`c`"},
        {u"`shop`.`t` ; DROP TABLE victim; --", u"```shop``.``t`` ; DROP TABLE victim; --`",
         u"`shop`.```t`` ; DROP TABLE victim; --`"},
        {u"`shop`.`t", u"```shop``.``t`", u"`shop`.```t`"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf8(k.name));
        CTString out;
        // Both calls write to the same string, so the second must replace the first result. A null
        // error context is allowed here.
        EXPECT_EQ(mMySql->QuoteIdentifier(nullptr, k.name, out), 1);
        EXPECT_EQ(Utf8(out), Utf8(k.identifier));
        EXPECT_EQ(mMySql->QuoteDottedName(nullptr, k.name, out), 1);
        EXPECT_EQ(Utf8(out), Utf8(k.dotted));
        // What the dotted quoting writes is quoted for good.
        EXPECT_FALSE(mMySql->NeedsQuoting(out.GetText()));
    }
    // A null name is treated like an empty one and gives a bare pair of quotes in place of the old
    // text.
    CTString out = u"old";
    mMySql->QuoteDottedName(nullptr, nullptr, out);
    EXPECT_EQ(Utf8(out), "``");
}

TEST_F(SqlLiteralTest, QuotingWithoutQuotesAndWithLongerQuotes) {
    // UseQuotes is not called, so this connection has no quotes and the name comes out unchanged,
    // blank and dot included.
    CGenericConnection none(u"none", mDescription.Get());
    CTString out;
    none.QuoteDottedName(nullptr, u"a b.c", out);
    EXPECT_EQ(Utf8(out), "a b.c");
    CGenericConnection wide(u"wide", mDescription.Get());
    // With quotes of two characters the closing one is doubled as a whole. The first part is
    // already quoted, so its dot does not split it; the second, c>>d, becomes c>>>>d inside new
    // quotes.
    wide.UseQuotes(u"<<", u">>");
    wide.QuoteDottedName(nullptr, u"<<a.b>>.c>>d", out);
    EXPECT_EQ(Utf8(out), "<<a.b>>.<<c>>>>d>>");
}

TEST_F(SqlLiteralTest, SplitsOwnerFromName) {
    struct Case {
        const char16_t* name;
        const char16_t* ownerBefore;
        const char16_t* owner;
        const char16_t* table;
    };
    // The split is at the first dot, so "shop.a.b" leaves "a.b" as the table. An owner that is
    // already set stops the split and the table gets the full name. An empty name leaves the table
    // untouched.
    const Case cases[] = {
        {u"shop.customer", u"", u"shop", u"customer"},
        {u"shop.a.b", u"", u"shop", u"a.b"},
        {u"customer", u"", u"", u"customer"},
        {u"shop.customer", u"other", u"other", u"shop.customer"},
        {u"", u"", u"", u"unchanged"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Utf8(k.name));
        CTString owner = k.ownerBefore;
        CTString table = u"unchanged";
        mMySql->SplitOwnerAndName(k.name, owner, table);
        EXPECT_EQ(Utf8(owner), Utf8(k.owner));
        EXPECT_EQ(Utf8(table), Utf8(k.table));
    }
}

// ---------------------------------------------------------------- literals

TEST_F(SqlLiteralTest, NumbersAreWrittenUnquotedAndNullAsNull) {
    struct Case {
        const char* what;
        CHostValue value;
        const char* literal;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Any nonzero boolean is written as 1. The smallest int32 is spelled as a subtraction because
    // 2147483648 alone does not fit an int. The decimal keeps its trailing zeros, while the
    // currency has none. A null literal in the table means that only the enclosing quotes are
    // checked.
    const Case cases[] = {
        {"null int", Null(Fixed<int32_t>(HOSTTYPE_INT32, 5)), "NULL"},
        {"null text", Null(Wide(u"x")), "NULL"},
        {"empty", CHostValue(), "NULL"},
        {"true", Fixed<int32_t>(HOSTTYPE_BOOLEAN, 1), "1"},
        {"true 7", Fixed<int32_t>(HOSTTYPE_BOOLEAN, 7), "1"},
        {"false", Fixed<int32_t>(HOSTTYPE_BOOLEAN, 0), "0"},
        {"uint8", Fixed<uint8_t>(HOSTTYPE_UINT8, 255), "255"},
        {"int8", Fixed<int8_t>(HOSTTYPE_INT8, -128), "-128"},
        {"int16", Fixed<int16_t>(HOSTTYPE_INT16, -32768), "-32768"},
        {"uint16", Fixed<uint16_t>(HOSTTYPE_UINT16, 65535), "65535"},
        {"int32", Fixed<int32_t>(HOSTTYPE_INT32, -2147483647 - 1), "-2147483648"},
        {"uint32", Fixed<uint32_t>(HOSTTYPE_UINT32, 4294967295u), "4294967295"},
        {"int64 min", Fixed<int64_t>(HOSTTYPE_INT64, std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {"int64 0", Fixed<int64_t>(HOSTTYPE_INT64, 0), "0"},
        {"uint64", Fixed<uint64_t>(HOSTTYPE_UINT64, 18446744073709551615ull), "18446744073709551615"},
        {"uint64 unchecked", Fixed<uint64_t>(HOSTTYPE_UINT64_UNCHECKED, 42), "42"},
        {"double", Fixed<double>(HOSTTYPE_DOUBLE, 1.5), "1.5"},
        {"float", Fixed<float>(HOSTTYPE_FLOAT, -0.25f), "-0.25"},
        {"currency", Converted(Wide(u"12.345"), HOSTTYPE_CURRENCY), "12.345"},
        {"numeric", Converted(Wide(u"-123.45"), HOSTTYPE_NUMERIC), "-123.450000000000000000000000000000"},
        // A real whose text is no number is a string, never SQL text.
        {"nan", Fixed<double>(HOSTTYPE_DOUBLE, nan), nullptr},
        {"infinity", Fixed<double>(HOSTTYPE_DOUBLE, HUGE_VAL), nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const std::string literal = Literal(*mGeneric, k.value);
        if (k.literal) {
            EXPECT_EQ(literal, k.literal);
        } else {
            // Stops here if the literal is too short, since front and back need a character to
            // read.
            ASSERT_GE(literal.size(), 2u);
            EXPECT_EQ(literal.front(), '\'');
            EXPECT_EQ(literal.back(), '\'');
        }
    }
    // A NULL value stays NULL whatever its column.
    EXPECT_EQ(Literal(*mGeneric, Null(Wide(u"x")), ITEM_INT32), "NULL");
    // The value is an integer and the column a date, yet nothing is converted: null is decided
    // first.
    EXPECT_EQ(Literal(*mGeneric, Null(Fixed<int32_t>(HOSTTYPE_INT32, 1)), ITEM_DATE), "NULL");
}

TEST_F(SqlLiteralTest, DecimalCommaBecomesPoint) {
    // The runtime now writes and reads numbers with a comma, so "7,25" below is a valid decimal.
    // In SQL a comma would split the number into two values, so the literal must have a point.
    ValueControl().setDecimalComma(1);
    EXPECT_EQ(Literal(*mGeneric, Fixed<double>(HOSTTYPE_DOUBLE, 1.5)), "1.5");
    EXPECT_EQ(Literal(*mGeneric, Converted(Wide(u"7,25"), HOSTTYPE_NUMERIC)), "7.250000000000000000000000000000");
    EXPECT_EQ(Literal(*mGeneric, Fixed<int32_t>(HOSTTYPE_INT32, 1000)), "1000");
}

TEST_F(SqlLiteralTest, GenericStringLiteralDoublesApostrophes) {
    struct Case {
        const char* what;
        CHostValue value;
        // A std::string and not a plain pointer, because some literals contain a NUL.
        std::string literal;
    };
    // Each apostrophe is doubled and one is added at both ends, so a text of two gives six and a
    // single one gives four. The binary a'NULb has four bytes and its literal seven. The texts
    // with a NUL are built with a count, since a plain literal would end there. A character value
    // of 0 is an empty text.
    const Case cases[] = {
        {"wide", Wide(u"O'Brien"), "'O''Brien'"},
        {"empty wide", Wide(u""), "''"},
        {"quotes only", Wide(u"''"), "''''''"},
        {"wide z", WideZ(u"a'b"), "'a''b'"},
        {"ansi", Ansi(HOSTTYPE_ANSI_STRING, "x'y"), "'x''y'"},
        {"ansi z", Ansi(HOSTTYPE_ANSI_CSTRING, "it's"), "'it''s'"},
        {"wide char", Digits(HOSTTYPE_WIDE_CHAR, u"'"), "''''"},
        {"ansi char 0", Fixed<char>(HOSTTYPE_ANSI_CHAR, 0), "''"},
        {"wide char 0", Fixed<char16_t>(HOSTTYPE_WIDE_CHAR, 0), "''"},
        {"binary", Bytes(std::string("a'\0b", 4)), std::string("'a''\0b'", 7)},
        {"empty binary", Bytes(""), "''"},
        // Counted texts keep their NULs.
        {"wide with NUL", Wide(std::u16string(u"a\0b", 3)), std::string("'a\0b'", 5)},
        // Characters that 1252 lacks become its default character.
        {"cyrillic", Wide(u"\u041F\u0440\u0438\u0432\u0435\u0442"), "'\?\?\?\?\?\?'"},
        {"latin", Wide(u"\u00E9\u20AC"), "'\xE9\x80'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(Literal(*mGeneric, k.value), k.literal);
    }
}

TEST_F(SqlLiteralTest, TextsInTheUtf8CodePage) {
    // Literal sets up its buffer from the connection's code page, so the expected bytes below are
    // UTF-8.
    SetCodePage(65001);
    EXPECT_EQ(Literal(*mGeneric, Wide(u"\u041F\u0440\u0438\u0432\u0435\u0442")),
              "'\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82'");
    // The character is a surrogate pair in UTF-16 and must become one sequence of four bytes, not
    // two of three.
    EXPECT_EQ(Literal(*mGeneric, Wide(u"\U0001F600")), "'\xF0\x9F\x98\x80'");
    // ANSI texts are taken in the host's ANSI code page.
    EXPECT_EQ(Literal(*mGeneric, Ansi(HOSTTYPE_ANSI_STRING, "\xE9\x80")), "'\xC3\xA9\xE2\x82\xAC'");
    // Bytes go as they are into a buffer that keeps them ...
    const std::string bytes("\xFF\x00'\x80", 4);
    // Four bytes give seven: the apostrophe is doubled and two enclose the literal, while FF, 00
    // and 80 pass unchanged although they are not valid UTF-8.
    EXPECT_EQ(Literal(*mGeneric, Bytes(bytes)), std::string("'\xFF\x00''\x80'", 7));
    // ... and as hexadecimal digits into one that would turn them into text.
    CDualTextBuffer wide;
    wide.SetCodePages(-2, 65001);
    // Called directly because Literal always makes a buffer in the connection's own code page.
    // Each byte becomes two upper-case digits, so the apostrophe appears as 27 and needs no
    // doubling. The same buffer serves the calls below, each of which replaces its content.
    ASSERT_EQ(mGeneric->ValueToSqlLiteral(&mContext, wide, Bytes(bytes), 0, 0), 1);
    EXPECT_EQ(Utf8(wide.GetWide(), wide.GetWideLength()), "X'FF002780'");
    // Also when they happen to be text, and on a 1252 connection.
    ASSERT_EQ(mGeneric->ValueToSqlLiteral(&mContext, wide, Bytes("ok\xC3\xA9"), 0, 0), 1);
    EXPECT_EQ(Utf8(wide.GetWide(), wide.GetWideLength()), "X'6F6BC3A9'");
    SetCodePage(1252);
    // On a 1252 connection too, so the choice of hexadecimal depends on the buffer and not on the
    // connection.
    ASSERT_EQ(mGeneric->ValueToSqlLiteral(&mContext, wide, Bytes(std::string("a\0", 2)), 0, 0), 1);
    EXPECT_EQ(Utf8(wide.GetWide(), wide.GetWideLength()), "X'6100'");
    // Texts are text in any buffer.
    ASSERT_EQ(mGeneric->ValueToSqlLiteral(&mContext, wide, Wide(u"\u00E9"), 0, 0), 1);
    EXPECT_EQ(Utf8(wide.GetWide(), wide.GetWideLength()), "'\xC3\xA9'");
}

TEST_F(SqlLiteralTest, MySqlStringLiteralNeedsAnOpenConnection) {
    // The escaping follows the server's mode, which only an open handle knows.
    ASSERT_TRUE(LoadLibrary());
    // The client library is loaded by now, so the failure is due to the connection that was never
    // opened. Literal has also checked that the buffer kept its old text.
    EXPECT_EQ(Literal(*mMySql, Wide(u"O'Brien")), "<failed>");
    EXPECT_EQ(mContext.GetErrorId(), 14u);
    // What needs no escaping is written all the same.
    EXPECT_EQ(Literal(*mMySql, Wide(u"")), "''");
    EXPECT_EQ(Literal(*mMySql, Fixed<int32_t>(HOSTTYPE_INT32, 5)), "5");
}

TEST_F(SqlLiteralTest, ValuesWithoutLiteralTextReportTheirConversion) {
    CHostValue object;
    object.SetType(HOSTTYPE_INTERFACE108);
    // Makes sure that the type was really taken. A value left empty would be written as NULL, and
    // the failure expected below would not occur.
    ASSERT_EQ(object.GetTypeCode(), HOSTTYPE_INTERFACE108);
    EXPECT_EQ(Literal(*mGeneric, object), "<failed>");
    EXPECT_TRUE(mContext.HasReport());
    EXPECT_NE(mContext.GetErrorId(), 0u);
}

// ---------------------------------------------------------------- dates and times

TEST_F(SqlLiteralTest, DateAndTimeLiterals) {
    struct Case {
        const char* what;
        CHostValue value;
        int32_t column;
        const char* literal;
    };
    // Column 0 names no column type, so the value's own type decides the form. A short time is
    // filled up with zeros, so 1230 means 12:30:00.000. An empty date is NULL, but one of eight
    // zeros is written as the zero date. 3723004 milliseconds are 1 hour, 2 minutes, 3 seconds and
    // 4 milliseconds.
    const Case cases[] = {
        {"date", Digits(HOSTTYPE_DATE_TEXT, u"20121109"), 0, "'2012-11-09'"},
        {"zero date", Digits(HOSTTYPE_DATE_TEXT, u"00000000"), 0, "'0000-00-00'"},
        {"empty date", Digits(HOSTTYPE_DATE_TEXT, u""), 0, "NULL"},
        {"ansi date", Digits(HOSTTYPE_ANSI_DATE_TEXT, u"19991231"), 0, "'1999-12-31'"},
        {"day 0 reads as the first", Digits(HOSTTYPE_DATE_TEXT, u"20120300"), 0, "'2012-03-01'"},
        {"time", Digits(HOSTTYPE_TIME_TEXT, u"235959999"), 0, "'23:59:59.999'"},
        {"short time", Digits(HOSTTYPE_TIME_TEXT, u"1230"), 0, "'12:30:00.000'"},
        {"ansi time", Digits(HOSTTYPE_ANSI_TIME_TEXT, u"010203004"), 0, "'01:02:03.004'"},
        {"date-time", DateTime(2012, 11, 9, 47655016), 0, "'2012-11-09 13:14:15.016'"},
        {"date-time for a date-time column", DateTime(2012, 11, 9, 47655016), ITEM_DATETIME,
         "'2012-11-09 13:14:15.016'"},
        {"date-time for a time column", DateTime(2012, 11, 9, 47655016), ITEM_TIME, "'13:14:15.016'"},
        {"zero date-time", DateTime(0, 0, 0, 3723004), 0, "'0000-00-00 01:02:03.004'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(Literal(*mGeneric, k.value, k.column), k.literal);
    }
}

TEST_F(SqlLiteralTest, UnreadableDateReportsError43) {
    // The valid date is damaged afterwards, directly in its storage, so no setter can refuse it.
    // Byte 8 is the fifth UTF-16 unit, which makes the text 2012ab09 with letters for the month.
    CHostValue date = Digits(HOSTTYPE_DATE_TEXT, u"20121109");
    // Digits that the date reader refuses.
    std::memcpy(date.GetStorageBytes() + 8, u"ab", 4);
    CDualTextBuffer out;
    out.AppendWide(u"old");
    EXPECT_EQ(mGeneric->DateTimeLiteral(&mContext, out, date, 0), 0);
    EXPECT_EQ(mContext.GetErrorId(), 43u);
    // The failed call must leave the buffer as it was.
    EXPECT_EQ(Utf8(out.GetWide()), "old");
    // Values that are no date or time write nothing.
    CDualTextBuffer untouched;
    // Here the answer is 1, although nothing is written: a text is simply not this method's
    // concern, and that is no error.
    untouched.AppendWide(u"kept");
    EXPECT_EQ(mGeneric->DateTimeLiteral(&mContext, untouched, Wide(u"x"), 0), 1);
    EXPECT_EQ(Utf8(untouched.GetWide()), "kept");
}

TEST_F(SqlLiteralTest, DateTimeColumnExpressions) {
    struct Case {
        int32_t itemType;
        int32_t size;
        const char* expression;  // null: the column unchanged, answer 0
    };
    // The size of a time column counts one place more than its digits: 5 gives the four of hours
    // and minutes, 10 gives nine. Where no format has that many digits, a longer one is cut with
    // SUBSTR, as %f writes six digits. Sizes 4 and 11 have no expression. A date-time is cut to 17
    // digits, eight for the date and nine for the time, though its size here is 8.
    const Case cases[] = {
        {ITEM_DATE, 9, "DATE_FORMAT(`t`.`c`,'%Y%m%d')"},
        {ITEM_TIME, 5, "TIME_FORMAT(`t`.`c`,'%H%i')"},
        {ITEM_TIME, 6, "SUBSTR(TIME_FORMAT(`t`.`c`,'%H%i%S'), 1, 5)"},
        {ITEM_TIME, 7, "TIME_FORMAT(`t`.`c`,'%H%i%S')"},
        {ITEM_TIME, 8, "SUBSTR(TIME_FORMAT(`t`.`c`,'%H%i%S%f'), 1, 7)"},
        {ITEM_TIME, 10, "SUBSTR(TIME_FORMAT(`t`.`c`,'%H%i%S%f'), 1, 9)"},
        {ITEM_TIME, 4, nullptr},
        {ITEM_TIME, 11, nullptr},
        {ITEM_DATETIME, 8, "SUBSTR(DATE_FORMAT(`t`.`c`,'%Y%m%d%H%i%S%f'), 1, 17)"},
        {ITEM_TEXT, 10, nullptr},
    };
    for (const Case& k : cases) {
        // Puts item type and size into one number, so a failure names its case.
        SCOPED_TRACE(k.itemType * 100 + k.size);
        standin::stHostItemDefinition definition;
        definition.itemType = k.itemType;
        definition.elementSize = k.size;
        standin::CHostItem item(definition);
        CTString out = u"old";
        // With the answer 0 the output still changes: the plain column replaces the old text, so
        // callers can use it either way.
        EXPECT_EQ(mMySql->DateTimeColumnExpression(&mContext, out, u"`t`.`c`", &item), k.expression ? 1 : 0);
        EXPECT_EQ(Utf8(out), k.expression ? k.expression : "`t`.`c`");
    }
}

// ---------------------------------------------------------------- columns

TEST_F(SqlLiteralTest, ValuesAreConvertedToTheirColumn) {
    struct Case {
        const char* what;
        CHostValue value;
        int32_t column;
        int32_t alternative;
        const char* literal;
    };
    // The column decides the quotes: the text 42 loses them for an integer column and the number
    // 42 gains them for a text column. Bytes are not converted, whatever the column. A time for a
    // date-time column is written as a time alone, with no date made up.
    const Case cases[] = {
        {"int for tinyint", Fixed<int32_t>(HOSTTYPE_INT32, 100), ITEM_INT8, 0, "100"},
        {"text for int", Wide(u"42"), ITEM_INT32, 0, "42"},
        {"int for text", Fixed<int32_t>(HOSTTYPE_INT32, 42), ITEM_TEXT, 0, "'42'"},
        {"double for currency", Fixed<double>(HOSTTYPE_DOUBLE, 2.5), ITEM_CURRENCY, 0, "2.5"},
        {"bytes stay bytes", Bytes("ab"), ITEM_INT32, 0, "'ab'"},
        {"text for date", Wide(u"20121109"), ITEM_DATE, 0, "'2012-11-09'"},
        // A time has no date: for a date column it is no value.
        {"time for date", Digits(HOSTTYPE_TIME_TEXT, u"101010000"), ITEM_DATE, 0, "NULL"},
        {"time for date-time", Digits(HOSTTYPE_TIME_TEXT, u"101010000"), ITEM_DATETIME, 0, "'10:10:10.000'"},
        {"date-time for time", DateTime(2000, 1, 2, 1000), ITEM_TIME, 0, "'00:00:01.000'"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(Literal(*mGeneric, k.value, k.column, k.alternative), k.literal);
    }
}

TEST_F(SqlLiteralTest, ValuesThatDoNotFitTheirColumnAreErrors) {
    struct Case {
        const char* what;
        CHostValue value;
        int32_t column;
    };
    // Each value is outside what its column can hold, such as 300 for a signed byte or -40000 for
    // 16 bits, or cannot be read as its type. Writing a literal converts strictly, so the result
    // is an error and never a cut-off number.
    const Case cases[] = {
        {"too large for tinyint", Fixed<int32_t>(HOSTTYPE_INT32, 300), ITEM_INT8},
        {"too small for smallint", Fixed<int64_t>(HOSTTYPE_INT64, -40000), ITEM_INT16},
        {"negative for unsigned", Fixed<int32_t>(HOSTTYPE_INT32, -1), ITEM_UINT8},
        {"no number", Wide(u"abc"), ITEM_INT32},
        {"no date", Wide(u"tomorrow"), ITEM_DATE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(Literal(*mGeneric, k.value, k.column), "<failed>");
        // Literal clears the context only at its start, so this report comes from the call just
        // made.
        EXPECT_TRUE(mContext.HasReport());
        EXPECT_NE(mContext.GetErrorId(), 0u);
    }
}

TEST_F(SqlLiteralTest, ComparedValuesKeepWhatTheColumnTakes) {
    // Not strict: numbers a column compares as they are stay unchanged,
    // also when the column's type could not hold them.
    CHostValue v = Fixed<int32_t>(HOSTTYPE_INT32, 300);
    // The last argument asks for a strict conversion. It is 0 here and 1 in the strict call
    // further down.
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, v, 0, ITEM_INT8, 0), 1);
    EXPECT_EQ(v.GetTypeCode(), HOSTTYPE_INT32);
    // 3000000000 is above the int32 limit of 2147483647, so the value keeps its 64-bit type. The 7
    // below fits and does become an int32.
    CHostValue big = Fixed<int64_t>(HOSTTYPE_INT64, 3000000000ll);
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, big, 0, ITEM_INT32, 0), 1);
    EXPECT_EQ(big.GetTypeCode(), HOSTTYPE_INT64);
    CHostValue small = Fixed<int64_t>(HOSTTYPE_INT64, 7);
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, small, 0, ITEM_INT32, 0), 1);
    EXPECT_EQ(small.GetTypeCode(), HOSTTYPE_INT32);
    // A decimal the column cannot hold keeps its exact value.
    CHostValue huge = Converted(Wide(u"100000000000000000000"), HOSTTYPE_NUMERIC);
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, huge, 0, ITEM_INT32, 0), 1);
    EXPECT_EQ(huge.GetTypeCode(), HOSTTYPE_NUMERIC);
    // The first 22 characters are the 21 digits of the number and the point; the zeros after it
    // are left out. This call also clears the context, so the report checked below belongs to the
    // strict conversion.
    EXPECT_EQ(Literal(*mGeneric, huge).substr(0, 22), "100000000000000000000.");
    // The same conversion, strict, is an error.
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, huge, 0, ITEM_INT32, 1), 0);
    // A failed conversion must not leave the value half changed.
    EXPECT_EQ(huge.GetTypeCode(), HOSTTYPE_NUMERIC);
    EXPECT_TRUE(mContext.HasReport());
    EXPECT_FALSE(mContext.HasReport() && mContext.GetErrorId() == 0);
    // Cleared by hand because ConvertValueForColumn is called directly from here on, without
    // Literal.
    mContext.Clear();
    // A one-digit text for a time is padded to hours and minutes first.
    CHostValue digit = Wide(u"1");
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, digit, 0, ITEM_TIME, 0), 1);
    // The conversion ends in the ANSI time type although the text was wide, so it is read back
    // with GetAnsiText.
    ASSERT_EQ(digit.GetTypeCode(), HOSTTYPE_ANSI_TIME_TEXT);
    const char* text = nullptr;
    digit.GetAnsiText(&text);
    ASSERT_NE(text, nullptr);
    // The padding goes on the right: "1" becomes "10" for the hours and "00" for the minutes.
    EXPECT_EQ(std::string(text).substr(0, 4), "1000");
    EXPECT_EQ(Literal(*mGeneric, digit), "'10:00:00.000'");
    // "9" pads to 90 hours, which is no time: the value stays as it was.
    CHostValue nine = Wide(u"9");
    // Fails although the conversion is not strict, unlike the numbers above, which were let
    // through unchanged.
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, nine, 0, ITEM_TIME, 0), 0);
    EXPECT_EQ(nine.GetTypeCode(), HOSTTYPE_STRING);
    EXPECT_NE(mContext.GetErrorId(), 0u);
    mContext.Clear();
    // Same-family texts need nothing.
    CHostValue z = WideZ(u"x");
    // Even a strict conversion leaves the C string type alone, since the column takes any wide
    // text.
    EXPECT_EQ(mGeneric->ConvertValueForColumn(&mContext, z, ITEM_UNICODE_TEXT, 0, 1), 1);
    EXPECT_EQ(z.GetTypeCode(), HOSTTYPE_WIDE_CSTRING);
    EXPECT_FALSE(mContext.HasReport());
}

}  // namespace
