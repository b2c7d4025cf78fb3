// SQL literals and quoted names against the throwaway server: texts that
// carry quotes, backslashes, control characters and attempts to end the
// literal early, and every byte value in a LONGBLOB, written by the
// connection's literal writer into INSERT statements and read back exactly;
// on a UTF-8 and on a latin1 connection, with the default sql_mode and with
// NO_BACKSLASH_ESCAPES; a canary table that must survive all of it. Names
// that try to close their quotes early become tables of that very name.
// Date and time literals and the compact-text column expressions are
// checked by what the server makes of them.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/DualTextBuffer.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "platform/CodePage.h"
#include "records/ItemTypes.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostItem.h"
#include "tests/support/ByteText.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::Hex;
using tk::test::InCodePage;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// Works unit by unit and is meant for failure messages only: ASCII passes, and each unit from 0x80
// up becomes one '?', so an emoji, being a surrogate pair, shows as two. A null pointer gives an
// empty string, as the loop tests the pointer before reading.
std::string Printable(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// Owns one connection together with the description it was built from. The constructor does not
// connect; a test calls Open on it before using the handle.
class Connection {
public:
    explicit Connection(const std::u16string& extra) {
        mDescription = tk::test::SocketServerDescriptionWithOptions(extra);
        mConnection = std::make_unique<CMySqlConnection>(u"literals", mDescription.Get());
    }
    CMySqlConnection& operator*() { return *mConnection; }
    CMySqlConnection* operator->() { return mConnection.get(); }

private:
    // Declared before mConnection on purpose: members are destroyed in reverse order, so the
    // connection goes first and the raw description pointer it was given stays valid until then.
    Description mDescription;
    std::unique_ptr<CMySqlConnection> mConnection;
};

// Send, Column and Value go straight to the client library through the connection's handle, so the
// bytes reach the server without any conversion by the connection. ExecuteSql is the other road,
// which converts UTF-16 text.
class SqlLiteralServerTest : public tk::test::BoundHostTest {
protected:
    // Sends narrow bytes as they are; "" or the server's error.
    std::string Send(CMySqlConnection& c, const std::string& sql) {
        MYSQL* handle = c.GetHandle();
        // The statement goes with its length, not as a terminated string, because a literal may
        // hold a raw NUL byte.
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return std::string("error ") + gMySqlEntryPoints.mysql_error(handle);
        if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle))
            gMySqlEntryPoints.mysql_free_result(result);
        // mysql_next_result returns 0 as long as another result follows. Results have to be taken
        // off the connection before the next query, or the client library refuses that query as
        // out of sync.
        while (gMySqlEntryPoints.mysql_next_result(handle) == 0)
            if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle))
                gMySqlEntryPoints.mysql_free_result(result);
        return "";
    }
    // The cells of the first column, in order ("<null>" for NULL).
    std::vector<std::string> Column(CMySqlConnection& c, const std::string& sql) {
        std::vector<std::string> cells;
        MYSQL* handle = c.GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0) {
            // A failed query is recorded as a test failure, yet the caller still gets a vector, an
            // empty one, and goes on.
            ADD_FAILURE() << sql << ": " << gMySqlEntryPoints.mysql_error(handle);
            return cells;
        }
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
        if (!result) return cells;
        while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) {
            // The lengths belong to the row just fetched, so they are asked for again in each
            // turn. Without them a cell would be cut at its first NUL byte.
            unsigned long* lengths = gMySqlEntryPoints.mysql_fetch_lengths(result);
            cells.push_back(row[0] ? std::string(row[0], lengths[0]) : "<null>");
        }
        gMySqlEntryPoints.mysql_free_result(result);
        return cells;
    }
    // "<no row>" keeps a missing row apart from an empty cell and from "<null>", so a comparison
    // with an empty text fails if its row was not inserted.
    std::string Value(CMySqlConnection& c, const std::string& sql) {
        std::vector<std::string> cells = Column(c, sql);
        return cells.empty() ? "<no row>" : cells[0];
    }
    // The literal in a narrow buffer of the connection's code page.
    std::string Literal(CMySqlConnection& c, const CHostValue& value, int32_t column = 0) {
        // The column argument is the item type handed to the writer, such as ITEM_BINARY_MEMO or
        // ITEM_DATE; the default 0 is used for plain texts. A failure is an EXPECT, since ASSERT
        // can only be used in functions that return void.
        CDualTextBuffer out;
        out.SetCodePages(c.GetConnectionCodePage(), c.GetConnectionCodePage());
        EXPECT_EQ(c.ValueToSqlLiteral(&mContext, out, value, column, 0), 1) << Printable(mContext.GetErrorText());
        return std::string(out.GetNarrow(), size_t(out.GetNarrowLength()));
    }
    void Open(CMySqlConnection& c) {
        ASSERT_EQ(c.Open(&mContext), 1) << Printable(mContext.GetErrorText());
    }

    // Shared by all calls of one test, so a single HasReport check at the end of a mode covers
    // every connection call made before it.
    CErrorContext mContext;
};

// A text's row id is its index plus one. The NUL text needs its explicit length, 3 + 1 + 6 = 10,
// or it would end at "nul". The texts that begin with backslash and quote catch half-done
// escaping: if the backslash were left alone, a backslash put before the quote would pair with it,
// and the quote would close the literal.
const std::u16string kStrings[] = {
    u"O'Brien",
    u"back\\slash\\",
    std::u16string(u"nul\0inside", 10),
    u"cr\r\nlf",
    u"ctrl-z\x1A end",
    u"\\' OR 1=1 -- ",
    u"\\'); DROP TABLE canary; -- ",
    u"' UNION SELECT 1 -- ",
    u"\"double\" and `grave`",
    u"\u041F\u0440\u0438\u0432\u0435\u0442",  // Cyrillic
    u"\U0001F600 emoji",
    u"\u00E9t\u00E9 \u20AC",
    u"",
};

TEST_F(SqlLiteralServerTest, TextsAndBytesRoundTripInEveryCharsetAndMode) {
    struct Mode {
        const char16_t* options;
        int codePage;
        bool noBackslashEscapes;
    };
    // Each code page runs once per escaping mode. The option decides the code page, 65001 for 1
    // and 1252 for 0, which is asserted after Open; the escaping mode is set by the test itself.
    const Mode modes[] = {
        {u"TK Unicode Support=1", 65001, false},
        {u"TK Unicode Support=1", 65001, true},
        {u"TK Unicode Support=0", 1252, false},
        {u"TK Unicode Support=0", 1252, true},
    };
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(char(i));

    for (const Mode& mode : modes) {
        SCOPED_TRACE(std::to_string(mode.codePage) + (mode.noBackslashEscapes ? " NO_BACKSLASH_ESCAPES" : ""));
        // A new connection for each mode: the SET SESSION below ends with its session, so no mode
        // inherits the sql_mode of the one before.
        Connection c(mode.options);
        Open(*c);
        ASSERT_EQ(c->GetConnectionCodePage(), mode.codePage);
        if (mode.noBackslashEscapes) {
            // Appended with CONCAT so the session's other modes stay in force. The change goes
            // through the raw handle after Open, so the literal writer has to follow the session
            // as it is now, not as it was when opened.
            ASSERT_EQ(Send(*c, "SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), "");
            ASSERT_NE(Value(*c, "SELECT @@sql_mode").find("NO_BACKSLASH_ESCAPES"), std::string::npos);
        }
        // Clears what an aborted run may have left; otherwise the CREATE statements below would
        // fail.
        ASSERT_EQ(Send(*c, "DROP TABLE IF EXISTS canary, lit_text, lit_blob"), "");
        ASSERT_EQ(Send(*c, "CREATE TABLE canary (a INT)"), "");
        ASSERT_EQ(Send(*c, "INSERT INTO canary VALUES (7)"), "");
        // The column is utf8mb4 whatever the connection uses, so the server converts on the way in
        // and out. The way column tells the two roads apart: 1 for narrow statements, 2 for wide
        // ones.
        ASSERT_EQ(Send(*c, "CREATE TABLE lit_text (id INT, way INT, s TEXT CHARACTER SET utf8mb4)"), "");
        ASSERT_EQ(Send(*c, "CREATE TABLE lit_blob (id INT, v LONGBLOB)"), "");

        // The escaping follows the mode: quotes doubled, or backslashed.
        CHostValue obrien;
        obrien.SetWideText(u"O'Brien");
        // With NO_BACKSLASH_ESCAPES a backslash is an ordinary character, so the backslashed form
        // would end the literal right after it; doubling the quote keeps it inside.
        EXPECT_EQ(Literal(*c, obrien), mode.noBackslashEscapes ? "'O''Brien'" : "'O\\'Brien'");

        int id = 0;
        std::vector<std::string> expected;
        for (const std::u16string& text : kStrings) {
            CHostValue value;
            // Passed with its length so that the NUL text is not cut.
            value.SetWideText(text.data(), int64_t(text.size()));
            // The expectation is the text as converted to the connection's code page. Cyrillic and
            // the emoji have no place in 1252, so there the converted form is what must come back,
            // not the original.
            expected.push_back(InCodePage(text, mode.codePage));
            ++id;
            // The narrow road: a statement kept in the connection's code page.
            const std::string literal = Literal(*c, value);
            EXPECT_EQ(Send(*c, "INSERT INTO lit_text VALUES (" + std::to_string(id) + ", 1, " + literal + ")"), "")
                << Hex(literal);
            // The wide road: a UTF-16 statement converted when it is sent. A
            // NUL left raw by NO_BACKSLASH_ESCAPES cannot travel in it.
            if (mode.noBackslashEscapes && text.find(u'\0') != std::u16string::npos) continue;
            CDualTextBuffer wide;
            wide.SetCodePages(-2, mode.codePage);
            wide.AppendWide(u"INSERT INTO lit_text VALUES (");
            wide.AppendInt(id);
            wide.AppendWide(u", 2, ");
            // The literal is written into a buffer of its own and then appended to the statement.
            // The blob further down is joined the other way round, with the statement's head
            // inserted before a finished literal.
            CDualTextBuffer piece;
            piece.SetCodePages(-2, mode.codePage);
            ASSERT_EQ(c->ValueToSqlLiteral(&mContext, piece, value, 0, 0), 1);
            wide.AppendBuffer(piece);
            wide.AppendWide(u")");
            EXPECT_EQ(c->ExecuteSql(&mContext, wide.GetWide()), 1) << Printable(mContext.GetErrorText());
        }
        for (int i = 1; i <= id; ++i) {
            SCOPED_TRACE(i);
            const std::string want = expected[size_t(i - 1)];
            // Compared as hex, so that control bytes and NULs can be read in a failure message.
            EXPECT_EQ(Hex(Value(*c, "SELECT s FROM lit_text WHERE way = 1 AND id = " + std::to_string(i))), Hex(want));
            std::vector<std::string> wide =
                Column(*c, "SELECT s FROM lit_text WHERE way = 2 AND id = " + std::to_string(i));
            // Passes when there is no row, which is right for the skipped NUL text. Any other
            // missing row was already reported by the ExecuteSql check above.
            for (const std::string& cell : wide) EXPECT_EQ(Hex(cell), Hex(want));
        }

        // Every byte value, by both roads.
        CHostValue blob;
        blob.SetType(HOSTTYPE_BINARY);
        blob.SetData(allBytes.data(), int64_t(allBytes.size()));
        // The item type marks the target as a binary column. The bytes include NUL, both quotes
        // and the backslash, and values from 0x80 up that are not valid UTF-8 by themselves, so
        // treating them as text would alter them.
        EXPECT_EQ(Send(*c, "INSERT INTO lit_blob VALUES (1, " + Literal(*c, blob, ITEM_BINARY_MEMO) + ")"), "");
        CDualTextBuffer wide;
        wide.SetCodePages(-2, mode.codePage);
        ASSERT_EQ(c->ValueToSqlLiteral(&mContext, wide, blob, ITEM_BINARY_MEMO, 0), 1);
        const std::u16string head = u"INSERT INTO lit_blob VALUES (2, ";
        wide.InsertAtStart(head.data(), int64_t(head.size()));
        wide.AppendWide(u")");
        EXPECT_EQ(c->ExecuteSql(&mContext, wide.GetWide()), 1) << Printable(mContext.GetErrorText());
        const std::vector<std::string> blobs = Column(*c, "SELECT v FROM lit_blob ORDER BY id");
        // ASSERT, because the two lines below index the vector.
        ASSERT_EQ(blobs.size(), 2u);
        EXPECT_EQ(Hex(blobs[0]), Hex(allBytes));
        EXPECT_EQ(Hex(blobs[1]), Hex(allBytes));

        // Each of the 13 narrow statements must have added exactly one row.
        EXPECT_EQ(Value(*c, "SELECT COUNT(*) FROM lit_text WHERE way = 1"), std::to_string(id));
        // One of the texts carries DROP TABLE canary; had its literal ended early, this query
        // could fail for want of the table.
        EXPECT_EQ(Value(*c, "SELECT a FROM canary"), "7");
        EXPECT_FALSE(mContext.HasReport()) << Printable(mContext.GetErrorText());
        ASSERT_EQ(Send(*c, "DROP TABLE canary, lit_text, lit_blob"), "");
    }
}

TEST_F(SqlLiteralServerTest, NamesThatTryToCloseTheirQuotesStayNames) {
    Connection c(u"");
    Open(*c);
    ASSERT_EQ(c->ExecuteSql(&mContext, u"DROP TABLE IF EXISTS victim"), 1);
    ASSERT_EQ(c->ExecuteSql(&mContext, u"CREATE TABLE victim (a INT)"), 1);
    // A blank, a reserved word, and backquotes inside or in front. A leading backquote is part of
    // the name, not a sign that it is quoted already. The fourth name would close its quotes after
    // t and go on to drop victim if it were taken that way.
    const char16_t* names[] = {
        u"with blank", u"select", u"in`side", u"`t` ; DROP TABLE victim; #", u"`t2",
    };
    for (const char16_t* name : names) {
        SCOPED_TRACE(Printable(name));
        CTString quoted;
        ASSERT_EQ(c->QuoteDottedName(&mContext, name, quoted), 1);
        CTString drop(u"DROP TABLE IF EXISTS ");
        drop.Append(quoted);
        ASSERT_EQ(c->ExecuteSql(&mContext, drop.GetText()), 1) << Printable(mContext.GetErrorText());
        CTString create(u"CREATE TABLE ");
        create.Append(quoted);
        create.Append(u" (a INT)");
        ASSERT_EQ(c->ExecuteSql(&mContext, create.GetText()), 1) << Printable(mContext.GetErrorText());
        // Qualified with the database, the same table.
        CTString qualified = U16(TestServer().database).c_str();
        qualified.Append(u".");
        qualified.Append(name);
        // Fills quoted again, now with the database in front. The table was created under the
        // plain form, so an insert through the qualified form succeeds only if both lead to the
        // same table; the final drop uses the qualified form too.
        ASSERT_EQ(c->QuoteDottedName(&mContext, qualified.GetText(), quoted), 1);
        // A dot within the name could not be told from the separator after the database. None of
        // the names above has one, so the insert runs for each.
        if (WideFindChar(name, u'.') == nullptr) {
            CTString insert(u"INSERT INTO ");
            insert.Append(quoted);
            insert.Append(u" VALUES (1)");
            EXPECT_EQ(c->ExecuteSql(&mContext, insert.GetText()), 1) << Printable(mContext.GetErrorText());
        }
        std::string utf8;
        // Narrowing unit by unit loses nothing here, as the names are plain ASCII.
        for (const char16_t* p = name; *p; ++p) utf8.push_back(char(*p));
        std::string escaped;
        for (char ch : utf8) {
            // In this query the name is a string value, not an identifier, so the quote and the
            // backslash need escaping and the backquote does not. The lookup does without the
            // connection's own quoting, so a mistake there cannot hide itself.
            if (ch == '\'' || ch == '\\') escaped.push_back('\\');
            escaped.push_back(ch);
        }
        EXPECT_EQ(Value(*c, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                            "AND table_name = '" + escaped + "'"),
                  "1");
        CTString dropAgain(u"DROP TABLE ");
        dropAgain.Append(quoted);
        EXPECT_EQ(c->ExecuteSql(&mContext, dropAgain.GetText()), 1) << Printable(mContext.GetErrorText());
    }
    // victim must have outlived the name that carries its DROP TABLE.
    EXPECT_EQ(Value(*c, "SELECT COUNT(*) FROM information_schema.tables WHERE table_schema = DATABASE() "
                        "AND table_name = 'victim'"),
              "1");
    EXPECT_EQ(c->ExecuteSql(&mContext, u"DROP TABLE victim"), 1);
}

TEST_F(SqlLiteralServerTest, DatesAndTimesAsTheServerReadsThem) {
    Connection c(u"");
    Open(*c);
    ASSERT_EQ(Send(*c, "DROP TABLE IF EXISTS lit_dates"), "");
    // Three fraction digits on both columns; a plain TIME would round 23:59:59.999 up to the next
    // full second.
    ASSERT_EQ(Send(*c, "CREATE TABLE lit_dates (d DATE, t TIME(3), dt DATETIME(3))"), "");
    CHostValue date;
    date.SetType(HOSTTYPE_DATE_TEXT);
    date.SetFromWideZ(u"20121109");
    CHostValue time;
    time.SetType(HOSTTYPE_TIME_TEXT);
    time.SetFromWideZ(u"235959999");
    CHostValue dateTime;
    dateTime.SetType(HOSTTYPE_DATETIME);
    // The first word packs year, month and day as year * 65536 + month * 256 + day. The second
    // counts milliseconds since midnight: 13 * 3600000 + 14 * 60000 + 15 * 1000 + 16 = 47655016,
    // which is 13:14:15.016.
    const int32_t storage[2] = {2012 * 65536 + 11 * 256 + 9, 47655016};
    dateTime.SetStorage(storage);
    ASSERT_EQ(Send(*c, "INSERT INTO lit_dates VALUES (" + Literal(*c, date, ITEM_DATE) + ", " +
                           Literal(*c, time, ITEM_TIME) + ", " + Literal(*c, dateTime, ITEM_DATETIME) + ")"),
              "");
    // One cell for all three columns. CONCAT_WS leaves out NULLs, so a literal stored as NULL
    // would shorten the text and fail the comparison.
    EXPECT_EQ(Value(*c, "SELECT CONCAT_WS('|', d, t, dt) FROM lit_dates"),
              "2012-11-09|23:59:59.999|2012-11-09 13:14:15.016");

    // The column expressions give the host's compact digits.
    struct Case {
        const char* column;
        int32_t itemType;
        int32_t size;
        const char* digits;
    };
    // For the time column the digits number one less than the size: 5 gives 2359 and 10 gives
    // 235959999. Shorter sizes cut and do not round, so size 7 gives 235959 although .999 follows.
    // For the DATETIME item, size 8 matches the two 32-bit words of its storage and still yields
    // all 17 digits.
    const Case cases[] = {
        {"d", ITEM_DATE, 9, "20121109"},
        {"t", ITEM_TIME, 5, "2359"},
        {"t", ITEM_TIME, 6, "23595"},
        {"t", ITEM_TIME, 7, "235959"},
        {"t", ITEM_TIME, 8, "2359599"},
        {"t", ITEM_TIME, 10, "235959999"},
        {"dt", ITEM_DATETIME, 8, "20121109131415016"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.column) + " " + std::to_string(k.size));
        // The expression depends on the item's type and element size as well as on the column
        // name, so each case builds an item of its own.
        standin::stHostItemDefinition definition;
        definition.itemType = k.itemType;
        definition.elementSize = k.size;
        standin::CHostItem item(definition);
        CTString column;
        // The column name is widened character by character, which is enough for ASCII. The
        // temporary string lives until the call returns, so its c_str stays valid throughout.
        c->QuoteIdentifier(&mContext, std::u16string(k.column, k.column + std::strlen(k.column)).c_str(), column);
        CTString expression;
        ASSERT_EQ(c->DateTimeColumnExpression(&mContext, expression, column.GetText(), &item), 1);
        std::string sql = "SELECT ";
        for (const char16_t* p = expression.GetText(); *p; ++p) sql.push_back(char(*p));
        sql += " FROM lit_dates";
        EXPECT_EQ(Value(*c, sql), k.digits);
    }
    ASSERT_EQ(Send(*c, "DROP TABLE lit_dates"), "");
}

}  // namespace
