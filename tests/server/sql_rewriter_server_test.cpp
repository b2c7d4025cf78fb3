// Statements written by the SQL rewriter, run on the throwaway server: values
// that carry quotes, backslashes, NULs, control characters and attempts to
// end the literal early, and every byte value, go in as markers and come
// back exactly, on a UTF-8 and a latin1 connection, with the default
// sql_mode and with NO_BACKSLASH_ESCAPES, while a canary table survives;
// LIKE patterns with their escape characters select exactly the rows they
// name in both modes; row limits, offsets and TOP select the rows they
// should; a value read from a file goes in as the column's bytes.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "core/DualTextBuffer.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "platform/CodePage.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/ByteText.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TempDir.h"

namespace {

using standin::CConnectionDescription;
using tk::test::Hex;
using tk::test::InCodePage;
using tk::test::TestServer;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

std::string Printable(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// The length is passed along, so an embedded NUL or an empty text arrives as it is.
CHostValue Text(const std::u16string& text) {
    CHostValue v;
    v.SetWideText(text.data(), int64_t(text.size()));
    return v;
}
CHostValue Int(int32_t n) {
    CHostValue v;
    v.SetInt32(n);
    return v;
}
// The binary type makes the value a byte string, to which no code page applies.
CHostValue Bytes(const std::string& bytes) {
    CHostValue v;
    v.SetType(HOSTTYPE_BINARY);
    v.SetData(bytes.data(), int64_t(bytes.size()));
    return v;
}

using Rewriter = CSharedRef<CSqlRewriter>;

// Holds one connection at a time, replaced by each Connect. Statements are built by rewriters from
// NewRewriter, turned into bytes by Final and sent through the raw client handle, so what the
// server sees is exactly what the rewriter wrote.
class SqlRewriterServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        // The fixture's own reference, given back at the end of TearDown.
        mContext->AddRef();
    }
    void TearDown() override {
        // The order matters: closing needs the context, so that is released last, and the
        // description is reset only after the connection built from it has been let go.
        // mConnection is still null if a test never called Connect.
        if (mConnection) mConnection->Close(mContext);
        ReleaseSharedObject(mConnection);
        mConnection = nullptr;
        mDescription.Reset();
        mContext->Release();
    }
    void Connect(const std::u16string& options) {
        // Called once per mode in some tests. The old connection is closed and released before its
        // description is replaced below, and a new session starts with the server's own sql_mode.
        if (mConnection) {
            mConnection->Close(mContext);
            ReleaseSharedObject(mConnection);
        }
        mDescription = tk::test::SocketServerDescriptionWithOptions(options);
        mConnection = new CMySqlConnection(u"rewriter", mDescription.Get());
        // Balanced by ReleaseSharedObject, here on the next Connect or in TearDown.
        mConnection->AddInternalReference();
        ASSERT_EQ(mConnection->Open(mContext), 1) << Printable(mContext->GetErrorText());
    }
    // Binds the rewriter to the current connection, so it is to be called after Connect, and a
    // rewriter should not be kept across a later one. Each statement gets a new rewriter.
    Rewriter NewRewriter() {
        Rewriter r = Rewriter::Adopt(new CSqlRewriter(mContext, mConnection));
        r->AddInternalReference();
        return r;
    }
    // The finalised statement in the connection's code page, as sent.
    std::string Final(CSqlRewriter& r) {
        // Asking for the output buffer finalises the statement; null means that failed and the
        // context holds the report.
        CDualTextBuffer* out = r.GetOutputBuffer();
        if (!out) {
            ADD_FAILURE() << "finalisation failed: " << Printable(mContext->GetErrorText());
            return "";
        }
        // Copied by length, so raw NULs are kept and the bytes outlive the rewriter.
        return std::string(out->GetNarrow(), size_t(out->GetNarrowLength()));
    }
    // Sends narrow bytes as they are; "" or the server's error.
    std::string Send(const std::string& sql) {
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
            return std::string("error ") + gMySqlEntryPoints.mysql_error(handle);
        if (MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle)) gMySqlEntryPoints.mysql_free_result(result);
        return "";
    }
    // The cells of the first column, in order.
    std::vector<std::string> Column(const std::string& sql) {
        std::vector<std::string> cells;
        MYSQL* handle = mConnection->GetHandle();
        if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0) {
            // The statement is shown as hex because it may hold NULs and arbitrary bytes.
            ADD_FAILURE() << Hex(sql) << ": " << gMySqlEntryPoints.mysql_error(handle);
            return cells;
        }
        MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
        if (!result) return cells;
        while (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) {
            unsigned long* lengths = gMySqlEntryPoints.mysql_fetch_lengths(result);
            // The length keeps NUL bytes within a cell, which the blob comparisons depend on.
            cells.push_back(row[0] ? std::string(row[0], lengths[0]) : "<null>");
        }
        gMySqlEntryPoints.mysql_free_result(result);
        return cells;
    }
    // Joins the cells with commas, so one string states which rows came back and in what order:
    // three rows give "1,2,3". No rows give an empty string, which the cases with a limit of zero
    // expect.
    static std::string Joined(const std::vector<std::string>& cells) {
        std::string out;
        for (const std::string& c : cells) out += (out.empty() ? "" : ",") + c;
        return out;
    }

    CErrorContext* mContext = nullptr;
    // The connection is given only a raw pointer to this description, so it has to stay until the
    // connection is released.
    tk::test::ServerDescriptionPtr mDescription;
    CMySqlConnection* mConnection = nullptr;
};

struct Mode {
    const char16_t* options;
    int codePage;
    bool noBackslashEscapes;
};
// Connect applies the options; the tests switch the escaping mode afterwards with SET SESSION.
const Mode kModes[] = {
    {u"TK Unicode Support=1", 65001, false},
    {u"TK Unicode Support=1", 65001, true},
    {u"TK Unicode Support=0", 1252, false},
    {u"TK Unicode Support=0", 1252, true},
};

// Text number i belongs to the row with id i + 1. The explicit length 10 covers "nul", the NUL and
// "inside"; without it the text would stop after three characters.
const std::u16string kStrings[] = {
    u"O'Brien",
    u"back\\slash\\",
    std::u16string(u"nul\0inside", 10),
    u"cr\r\nlf",
    u"ctrl-z\x1A end",
    u"\\' OR 1=1 -- ",
    u"\\'); DROP TABLE rw_canary; -- ",
    u"' UNION SELECT 1 -- ",
    u"\"double\" and `grave`",
    u"\u041F\u0440\u0438\u0432\u0435\u0442",
    u"\u00E9t\u00E9 \u20AC",
    u"",
};

TEST_F(SqlRewriterServerTest, MarkedValuesRoundTripInEveryCharsetAndMode) {
    std::string allBytes;
    for (int i = 0; i < 256; ++i) allBytes.push_back(char(i));
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(std::to_string(mode.codePage) + (mode.noBackslashEscapes ? " NO_BACKSLASH_ESCAPES" : ""));
        Connect(mode.options);
        ASSERT_EQ(mConnection->GetConnectionCodePage(), mode.codePage);
        if (mode.noBackslashEscapes) {
            // Set on the open session past the connection object, so the rewriter's literals have
            // to follow the mode the session is in when they are written.
            ASSERT_EQ(Send("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), "");
        }
        ASSERT_EQ(Send("DROP TABLE IF EXISTS rw_canary, rw_values"), "");
        ASSERT_EQ(Send("CREATE TABLE rw_canary (a INT)"), "");
        ASSERT_EQ(Send("INSERT INTO rw_canary VALUES (7)"), "");
        ASSERT_EQ(Send("CREATE TABLE rw_values (id INT, s TEXT CHARACTER SET utf8mb4, b LONGBLOB)"), "");

        int32_t id = 0;
        for (const std::u16string& text : kStrings) {
            ++id;
            // SQL text goes in through AppendText and values only through markers, so nothing in a
            // value is ever joined to the statement by the test itself.
            Rewriter r = NewRewriter();
            r->AppendText(u"INSERT INTO rw_values (id, s, b) VALUES (");
            ASSERT_EQ(r->AddValueMarker(Int(id), -1, 0, nullptr, 0), 1);
            r->AppendText(u",");
            ASSERT_EQ(r->AddValueMarker(Text(text), -1, 0, nullptr, 0), 1);
            r->AppendText(u",");
            // Each row gets its own tail of the byte table: row 1 holds bytes 7 to 255, row 12
            // bytes 84 to 255. No two rows share a blob, so one read from the wrong row would
            // show.
            ASSERT_EQ(r->AddValueMarker(Bytes(allBytes.substr(size_t(id) * 7)), -1, 0, nullptr, 0), 1);
            r->AppendText(u")");
            const std::string sql = Final(*r);
            EXPECT_EQ(Send(sql), "") << Hex(sql);
        }
        for (int32_t i = 1; i <= id; ++i) {
            SCOPED_TRACE(i);
            const std::string key = std::to_string(i);
            // The joined form also guards against a second row under the same id, which would add
            // a comma. The expected text is the one converted to the connection's code page, as
            // 1252 has no Cyrillic.
            EXPECT_EQ(Hex(Joined(Column("SELECT s FROM rw_values WHERE id = " + key))),
                      Hex(InCodePage(kStrings[i - 1], mode.codePage)));
            EXPECT_EQ(Hex(Joined(Column("SELECT b FROM rw_values WHERE id = " + key))),
                      Hex(allBytes.substr(size_t(i) * 7)));
        }

        // The same values select their own row again.
        for (int32_t i = 1; i <= id; ++i) {
            // Now the literals stand in comparisons instead of VALUES. The blob alone singles out
            // the row, and the text must match what was stored from the same value, after the same
            // conversion.
            Rewriter r = NewRewriter();
            r->AppendText(u"SELECT id FROM rw_values WHERE s=");
            ASSERT_EQ(r->AddValueMarker(Text(kStrings[i - 1]), -1, 0, nullptr, 0), 1);
            r->AppendText(u" AND b=");
            ASSERT_EQ(r->AddValueMarker(Bytes(allBytes.substr(size_t(i) * 7)), -1, 0, nullptr, 0), 1);
            EXPECT_EQ(Joined(Column(Final(*r))), std::to_string(i));
        }
        // Exactly one cell with 7: the table was neither dropped by the text that names it nor
        // given further rows.
        EXPECT_EQ(Joined(Column("SELECT a FROM rw_canary")), "7");
    }
    ASSERT_EQ(Send("DROP TABLE rw_canary, rw_values"), "");
}

TEST_F(SqlRewriterServerTest, LikePatternsSelectExactlyTheRowsTheyName) {
    // The ids follow this order from 1, so "50%" is row 1 and "100%!" row 8.
    const char* rows[] = {"50%", "50x", "a!b", "a_b", "axb", "a\\b", "O'Brien", "100%!"};
    // The same ids are expected in every mode, although under NO_BACKSLASH_ESCAPES the server no
    // longer takes the backslash as LIKE's default escape. With '!' as escape, 50!% finds only the
    // real percent sign in row 1, while 50% finds rows 1 and 2. An escape before an ordinary
    // character stands for itself, so a!b finds row 3 and not a text "ab".
    struct Pattern {
        std::u16string value;
        // With 0 the backslash acts as escape: a\_b finds only the underscore in row 4, and both
        // a\b and a\\b find the single backslash in row 6. With '#' the '!' is an ordinary
        // character, so %!% finds rows 3 and 8.
        char16_t escape;
        const char* ids;
    } patterns[] = {
        {u"50!%", u'!', "1"},
        {u"50%", u'!', "1,2"},
        {u"a!b", u'!', "3"},
        {u"a!_b", u'!', "4"},
        {u"a_b", u'!', "3,4,5,6"},
        {u"a\\_b", 0, "4"},
        {u"a\\b", 0, "6"},
        {u"a\\\\b", 0, "6"},
        {u"O''Brien", 0, "7"},
        {u"%!%!!", u'!', "8"},
        {u"%!%", u'#', "3,8"},
    };
    for (const Mode& mode : kModes) {
        SCOPED_TRACE(std::to_string(mode.codePage) + (mode.noBackslashEscapes ? " NO_BACKSLASH_ESCAPES" : ""));
        Connect(mode.options);
        if (mode.noBackslashEscapes) {
            ASSERT_EQ(Send("SET SESSION sql_mode = CONCAT(@@sql_mode, ',NO_BACKSLASH_ESCAPES')"), "");
        }
        ASSERT_EQ(Send("DROP TABLE IF EXISTS rw_like"), "");
        ASSERT_EQ(Send("CREATE TABLE rw_like (id INT, s VARCHAR(40))"), "");
        int32_t id = 0;
        for (const char* row : rows) {
            Rewriter r = NewRewriter();
            r->AppendText(u"INSERT INTO rw_like VALUES (");
            ASSERT_EQ(r->AddValueMarker(Int(++id), -1, 0, nullptr, 0), 1);
            r->AppendText(u",");
            ASSERT_EQ(r->AddValueMarker(Text(U16(row)), -1, 0, nullptr, 0), 1);
            r->AppendText(u")");
            ASSERT_EQ(Send(Final(*r)), "");
        }
        for (const Pattern& p : patterns) {
            Rewriter r = NewRewriter();
            r->AppendText(u"SELECT id FROM rw_like WHERE s LIKE ");
            // The flag has the value treated as a pattern; without it the wildcards and escapes
            // would be handled like any other text. O''Brien shows one more rule for patterns: a
            // doubled quote counts as one, so it finds row 7.
            ASSERT_EQ(r->AddValueMarker(Text(p.value), 32, kMarkerLikePattern, nullptr, p.escape), 1);
            r->AppendText(u" ORDER BY id");
            const std::string sql = Final(*r);
            EXPECT_EQ(Joined(Column(sql)), p.ids) << sql;
        }
    }
    ASSERT_EQ(Send("DROP TABLE rw_like"), "");
}

// A host of a double-byte code page (932), whose characters often have the
// backslash or the backquote as their second byte (U+8868 is 95 5C, U+30BD
// is 83 5C): LIKE patterns of its narrow texts keep every character whole.
TEST_F(SqlRewriterServerTest, DoubleByteHostTextsKeepTheirCharactersInLikePatterns) {
    // Puts the charset back from its destructor, because a failing ASSERT returns from the test
    // early and later tests would otherwise run under the double-byte setting.
    struct CharsetReset {
        ~CharsetReset() { tk::test::Runtime().setCharset(0); }
    } reset;
    // Set before Connect, so that the connection is opened under this charset.
    tk::test::Runtime().setCharset(128);
    Connect(u"");
    ASSERT_EQ(Send("DROP TABLE IF EXISTS rw_dbcs"), "");
    ASSERT_EQ(Send("CREATE TABLE rw_dbcs (id INT, s VARCHAR(20) CHARACTER SET utf8mb4)"), "");
    // Stored from wide text, so the rows do not depend on the narrow conversion that the patterns
    // below are testing.
    const std::u16string rows[] = {u"\u65E5\u8868", u"\u8868", u"\u30BD'x", u"\u30BD\u30BDx", u"a`b"};
    int32_t id = 0;
    for (const std::u16string& row : rows) {
        Rewriter r = NewRewriter();
        r->AppendText(u"INSERT INTO rw_dbcs VALUES (");
        ASSERT_EQ(r->AddValueMarker(Int(++id), -1, 0, nullptr, 0), 1);
        r->AppendText(u",");
        ASSERT_EQ(r->AddValueMarker(Text(row), -1, 0, nullptr, 0), 1);
        r->AppendText(u")");
        ASSERT_EQ(Send(Final(*r)), "");
    }
    // Read byte by byte, these patterns would go wrong. U+30BD followed by % is 83 5C 25, where
    // the 5C would seem to escape the percent sign, and rows 3 and 4 would be missed. In %U+8868
    // the 5C would be an escape at the very end of the pattern.
    const struct {
        std::u16string pattern;
        const char* ids;
    } patterns[] = {
        {u"%\u65E5\u8868", "1"},
        {u"%\u8868", "1,2"},
        {u"\u8868%", "2"},
        {u"\u30BD'%", "3"},
        {u"\u30BD%x", "3,4"},
        {u"%`%", "5"},
    };
    for (const auto& p : patterns) {
        // The host's narrow text in its code page.
        const std::string bytes = InCodePage(p.pattern, 932);
        CHostValue value;
        value.SetType(HOSTTYPE_ANSI_STRING);
        // The bytes go in unconverted with their length, as a narrow host text would, so it is the
        // rewriter that has to find the character boundaries.
        value.SetFromAnsi(bytes.data(), int64_t(bytes.size()));
        value.ClearFlags();
        Rewriter r = NewRewriter();
        r->AppendText(u"SELECT id FROM rw_dbcs WHERE s LIKE ");
        ASSERT_EQ(r->AddValueMarker(value, 32, kMarkerLikePattern, nullptr, 0), 1);
        r->AppendText(u" ORDER BY id");
        const std::string sql = Final(*r);
        EXPECT_EQ(Joined(Column(sql)), p.ids) << Hex(bytes) << ": " << sql;
    }
    ASSERT_EQ(Send("DROP TABLE rw_dbcs"), "");
}

TEST_F(SqlRewriterServerTest, LimitsOffsetsAndTopSelectTheirRows) {
    Connect(u"");
    ASSERT_EQ(Send("DROP TABLE IF EXISTS rw_numbers"), "");
    ASSERT_EQ(Send("CREATE TABLE rw_numbers (n INT)"), "");
    ASSERT_EQ(Send("INSERT INTO rw_numbers VALUES (1),(2),(3),(4),(5),(6),(7),(8),(9),(10),(11),(12)"), "");
    // A limit or offset of -1 means not set, and an offset without a limit has no effect: -1 with
    // 10 still gives all 12 rows. TOP is not MySQL syntax, so the rewriter has to turn it into a
    // limit. The smaller count wins, TOP 2 against 5 giving two rows, and TOP 2 with offset 4
    // gives rows 5 and 6. A LIMIT 0 already in the text holds against a row limit of 5.
    struct Case {
        const char16_t* text;
        int64_t limit;
        int64_t offset;
        const char* rows;
    } cases[] = {
        {u"SELECT n FROM rw_numbers ORDER BY n", 3, -1, "1,2,3"},
        {u"SELECT n FROM rw_numbers ORDER BY n", 3, 0, "1,2,3"},
        {u"SELECT n FROM rw_numbers ORDER BY n", 3, 10, "11,12"},
        {u"SELECT n FROM rw_numbers ORDER BY n", -1, 10, "1,2,3,4,5,6,7,8,9,10,11,12"},
        {u"SELECT TOP 2 n FROM rw_numbers ORDER BY n", 5, -1, "1,2"},
        {u"SELECT TOP 2 n FROM rw_numbers ORDER BY n", -1, 4, "5,6"},
        {u"SELECT TOP 0 n FROM rw_numbers ORDER BY n", 5, -1, ""},
        {u"SELECT n FROM rw_numbers ORDER BY n LIMIT 0", 5, -1, ""},
    };
    for (const Case& c : cases) {
        Rewriter r = NewRewriter();
        r->AppendText(c.text);
        // Limit and offset are set on the rewriter before Final, since finalising is what writes
        // them into the statement.
        r->SetRowLimit(c.limit);
        r->SetRowOffset(c.offset);
        const std::string sql = Final(*r);
        EXPECT_EQ(Joined(Column(sql)), c.rows) << sql;
    }

    // A count column and a marker in one statement.
    Rewriter count = NewRewriter();
    count->AppendText(u"SELECT ");
    ASSERT_EQ(count->AddRecordCountColumn(), 1);
    count->AppendText(u" FROM rw_numbers WHERE n >");
    ASSERT_EQ(count->AddValueMarker(Int(9), 5, 0, nullptr, 0), 1);
    // The numbers above 9 are 10, 11 and 12, so the single count cell holds 3.
    EXPECT_EQ(Joined(Column(Final(*count))), "3");
    ASSERT_EQ(Send("DROP TABLE rw_numbers"), "");
}

TEST_F(SqlRewriterServerTest, AValueFromAFileGoesInAsTheColumnsBytes) {
    tk::test::TempDir dir;
    std::string bytes;
    // Counts down, so the file ends with a NUL byte, which must not be taken for a terminator and
    // dropped.
    for (int i = 255; i >= 0; --i) bytes.push_back(char(i));
    const std::string path = (dir.Path() / "value.bin").string();
    {
        // Binary mode, so no line end is translated. The block closes the file before the rewriter
        // reads it, so all bytes have been flushed.
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    Connect(u"");
    ASSERT_EQ(Send("DROP TABLE IF EXISTS rw_file"), "");
    ASSERT_EQ(Send("CREATE TABLE rw_file (id INT, b LONGBLOB)"), "");
    Rewriter r = NewRewriter();
    r->AppendText(u"INSERT INTO rw_file VALUES (1,");
    // The marker's value is the path, and the flag makes the file's content take its place.
    ASSERT_EQ(r->AddValueMarker(Text(U16(path)), -1, kMarkerFromFile, nullptr, 0), 1);
    r->AppendText(u")");
    ASSERT_EQ(Send(Final(*r)), "");
    EXPECT_EQ(Hex(Joined(Column("SELECT b FROM rw_file"))), Hex(bytes));

    // A file that cannot be read is an error, never its name as the value.
    Rewriter missing = NewRewriter();
    missing->AppendText(u"INSERT INTO rw_file VALUES (2,");
    // Adding the marker succeeds even though the file does not exist; the error appears only when
    // the statement is finalised.
    ASSERT_EQ(missing->AddValueMarker(Text(U16(path + ".gone")), -1, kMarkerFromFile, nullptr, 0), 1);
    missing->AppendText(u")");
    // Asked directly and not through Final, which would record the expected null as a test
    // failure.
    EXPECT_EQ(missing->GetOutputBuffer(), nullptr);
    EXPECT_TRUE(mContext->HasReport());
    // The report was expected; it is cleared before TearDown uses the same context to close the
    // connection.
    mContext->Clear();
    // Only the row from the readable file is there.
    EXPECT_EQ(Joined(Column("SELECT COUNT(*) FROM rw_file")), "1");
    ASSERT_EQ(Send("DROP TABLE rw_file"), "");
}

}  // namespace
