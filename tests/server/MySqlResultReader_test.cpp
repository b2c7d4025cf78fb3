// The MySQL result reader against the throwaway server: one SELECT of every
// column kind (count, names, types, text and bytes) on a UTF-8 and a latin1
// connection, statement lists with several results (the first result set
// kept, the rest drained, a failing later statement reported), stored against
// streamed results, seeking, parameters written as literals at their marker
// positions, row texts, the errors of bad column indexes and failing
// statements, and a session killed under the reader, outside and inside a
// transaction.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/HostSqlParameters.h"
#include "records/ItemTypes.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "server/mysql/MySqlFieldTypes.h"
#include "server/mysql/MySqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TempDir.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// Encodes UTF-16 as UTF-8 so that mismatches print readably and can be compared with the narrow
// literals in the tests. The byte count follows the size of the code point: one below 0x80, two
// below 0x800, three below 0x10000, four above.
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        // A lead surrogate is joined with the unit after it, and ++i consumes that unit so it is
        // not encoded a second time. For U+1F600 the units D83D DE00 give 0x10000 + (0x3D << 10) +
        // 0x200 = 0x1F600, written as F0 9F 98 80. A lead half that ends the text has no partner
        // and falls through to the three-byte branch.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // The shift binds tighter than the bitwise or, so this is 0xC0 | (c >> 6). For é,
            // 0xE9, the two bytes are 0xC3 and 0xA9.
            out.push_back(char(0xC0 | c >> 6));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | c >> 12));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | c >> 18));
            out.push_back(char(0x80 | (c >> 12 & 0x3F)));
            out.push_back(char(0x80 | (c >> 6 & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// The owners of the objects a test makes, released in reverse order.
using Context = CHostRef<CErrorContext>;
using Reader = CSharedRef<CMySqlResultReader>;
using Connection = CSharedRef<CMySqlConnection>;

Context NewContext() { return Context::Retain(new CErrorContext); }

std::string ErrorText(CErrorContext* context) { return Utf8(context->GetErrorText()); }

// An open connection to the test database by socket; `extra` goes into the
// extended information.
class Server {
public:
    // A constructor cannot use gtest's fatal assertions, so the outcome of the open is only
    // stored. Each test must assert IsOpen() before it uses the server; the reason for a failure
    // is then in GetContext().
    explicit Server(const std::u16string& extra = u"") {
        mDescription = tk::test::TestServerDescription(tk::test::ServerTransport::Socket, extra);
        mConnection = Connection::Retain(new CMySqlConnection(u"reader test", mDescription.Get()));
        mContext = NewContext();
        mOpened = mConnection->Open(mContext.Get()) == 1;
    }

    bool IsOpen() const { return mOpened; }
    CMySqlConnection* Get() const { return mConnection.Get(); }
    CErrorContext* GetContext() const { return mContext.Get(); }
    // Readers made here share one session and one error context. That is why a temporary table
    // made through Run() is visible to later readers, and why tests clear the context before they
    // check the report of a particular statement.
    Reader NewReader() const { return Reader::Retain(new CMySqlResultReader(mConnection.Get(), mContext.Get())); }
    // Runs a statement without rows; fails the test when it fails.
    void Run(const std::u16string& sql) const {
        // A failing ASSERT returns from Run() only, not from the test that called it. The test is
        // marked as failed but goes on with its next line.
        Reader r = NewReader();
        ASSERT_EQ(r->ExecuteWithParameters(sql.c_str(), nullptr, 0), 1)
            << Utf8(sql) << ": " << ErrorText(mContext.Get());
    }
    // The first cell of the first row as text ("<null>" / "<none>").
    std::u16string Scalar(const std::u16string& sql) const;

private:
    // Members are destroyed in reverse order, so the context goes first, then the connection, and
    // last this description, whose raw pointer the connection was given.
    tk::test::ServerDescriptionPtr mDescription;
    Connection mConnection;
    Context mContext;
    bool mOpened = false;
};

// Turns a cell into text, with marker strings in place of a failed read, a NULL or a value without
// text. The length comes from the value and not from a search for a terminator, so a zero
// character inside the text would not cut it short. Status results of 100 and above count as
// failures.
std::u16string CellText(CSqlResultReader& reader, int32_t column) {
    CHostValue value;
    if (!reader.GetColumnText(value, column, 0)) return u"<failed>";
    if (value.IsNull()) return u"<null>";
    const char16_t* text = nullptr;
    int64_t characters = 0;
    if (value.GetWideText(&text) >= 100 || text == nullptr || value.GetTextLength(&characters) >= 100)
        return u"<no text>";
    return std::u16string(text, size_t(characters));
}

// The byte counterpart of CellText. The size is taken without the terminator, and the string is
// built from pointer and size, so zero bytes in the data survive the comparison. The type check is
// an EXPECT because a fatal assertion cannot be used in a function that returns a value.
std::string CellBytes(CSqlResultReader& reader, int32_t column) {
    CHostValue value;
    if (!reader.GetColumnBinary(value, column, 0)) return "<failed>";
    if (value.IsNull()) return "<null>";
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_BINARY));
    const void* data = nullptr;
    int64_t size = 0;
    if (value.GetDataAddress(&data) >= 100 || value.GetDataSizeNoTerminator(&size) >= 100) return "<no data>";
    return std::string(static_cast<const char*>(data), size_t(size));
}

// Defined after the class because it needs CellText. A failed statement gives "<error>", which the
// killed-transaction test relies on. FetchNext also returns 1 when it runs past the last row, so
// IsAtEnd() has to be asked as well to tell an empty result from a row. The reader is local, and
// its result does not outlive the call.
std::u16string Server::Scalar(const std::u16string& sql) const {
    Reader r = NewReader();
    if (!r->ExecuteWithParameters(sql.c_str(), nullptr, 0)) return u"<error>";
    if (!r->FetchNext(0) || r->IsAtEnd()) return u"<none>";
    return CellText(*r, 0);
}

// The counter is an int: an unsigned char would wrap from 255 to 0 and the loop would never end.
std::string AllBytes() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(char(i));
    return bytes;
}

class MySqlResultReaderTest : public tk::test::BoundHostTest {};

// ---- Column mapping.

struct ColumnCase {
    const char* name;
    const char* definition;
    const char* literal;         // the value inserted, as SQL
    // When this is empty while the bytes are not, the text form is not checked at all, as for BIT
    // and BINARY. When both are empty, as for c_longtext, an empty text is the expected result and
    // is checked.
    std::u16string text;         // GetColumnText
    std::string bytes;           // GetColumnBinary; empty: the text's UTF-8
    // The type the server reports in the result's metadata, which is coarser than the declaration:
    // the TEXT sizes all arrive as MYSQL_TYPE_BLOB, and ENUM and SET arrive as MYSQL_TYPE_STRING.
    uint32_t serverType;
};

// The order of the rows is part of the contract: CheckEveryColumnKind looks at indexes 1, 5, 7 and
// 8 by number and expects the VARCHAR to be last, so a new case belongs between c_dec and the end
// of this list. Byte values that contain zeros are built with an explicit length, since a plain
// literal would stop at the first zero. DATE and DATETIME texts are expected without dashes, while
// TIMESTAMP keeps them.
std::vector<ColumnCase> ColumnCases(bool utf8) {
    std::vector<ColumnCase> cases = {
        {"c_tiny", "TINYINT", "-128", u"-128", "", MYSQL_TYPE_TINY},
        {"c_utiny", "TINYINT UNSIGNED", "255", u"255", "", MYSQL_TYPE_TINY},
        {"c_small", "SMALLINT", "-32768", u"-32768", "", MYSQL_TYPE_SHORT},
        {"c_medium", "MEDIUMINT", "8388607", u"8388607", "", MYSQL_TYPE_INT24},
        {"c_int", "INT", "-2147483648", u"-2147483648", "", MYSQL_TYPE_LONG},
        {"c_uint", "INT UNSIGNED", "4294967295", u"4294967295", "", MYSQL_TYPE_LONG},
        {"c_big", "BIGINT", "-9223372036854775808", u"-9223372036854775808", "", MYSQL_TYPE_LONGLONG},
        {"c_ubig", "BIGINT UNSIGNED", "18446744073709551615", u"18446744073709551615", "", MYSQL_TYPE_LONGLONG},
        {"c_dec", "DECIMAL(12,3)", "-123456789.125", u"-123456789.125", "", MYSQL_TYPE_NEWDECIMAL},
        {"c_float", "FLOAT", "1.5", u"1.5", "", MYSQL_TYPE_FLOAT},
        {"c_double", "DOUBLE", "-2.25e100", u"-2.25e100", "", MYSQL_TYPE_DOUBLE},
        {"c_bit", "BIT(16)", "b'1010010100001111'", u"", "\xA5\x0F", MYSQL_TYPE_BIT},
        {"c_date", "DATE", "'2024-02-29'", u"20240229", "", MYSQL_TYPE_DATE},
        {"c_time", "TIME", "'-838:59:59'", u"-838:59:59", "", MYSQL_TYPE_TIME},
        {"c_datetime", "DATETIME", "'9999-12-31 23:59:59'", u"99991231 23:59:59", "", MYSQL_TYPE_DATETIME},
        {"c_datetime6", "DATETIME(6)", "'2024-02-29 01:02:03.456789'", u"20240229 01:02:03.456789", "",
         MYSQL_TYPE_DATETIME},
        {"c_timestamp", "TIMESTAMP NULL", "'2024-02-29 01:02:03'", u"2024-02-29 01:02:03", "", MYSQL_TYPE_TIMESTAMP},
        {"c_year", "YEAR", "2155", u"2155", "", MYSQL_TYPE_YEAR},
        {"c_char", "CHAR(5)", "'ab'", u"ab", "", MYSQL_TYPE_STRING},
        {"c_binary", "BINARY(4)", "x'00FF0041'", u"", std::string("\x00\xFF\x00\x41", 4), MYSQL_TYPE_STRING},
        {"c_varbinary", "VARBINARY(8)", "x'DEADBEEF'", u"", "\xDE\xAD\xBE\xEF", MYSQL_TYPE_VAR_STRING},
        {"c_tinytext", "TINYTEXT", "'tiny'", u"tiny", "", MYSQL_TYPE_BLOB},
        {"c_text", "TEXT", "'line1\\r\\nline2'", u"line1\r\nline2", "", MYSQL_TYPE_BLOB},
        {"c_mediumtext", "MEDIUMTEXT", "REPEAT('m', 70000)", std::u16string(70000, u'm'), "", MYSQL_TYPE_BLOB},
        {"c_longtext", "LONGTEXT", "''", u"", "", MYSQL_TYPE_BLOB},
        {"c_blob", "BLOB", "x'000102'", u"", std::string("\x00\x01\x02", 3), MYSQL_TYPE_BLOB},
        {"c_enum", "ENUM('red','green')", "'green'", u"green", "", MYSQL_TYPE_STRING},
        {"c_set", "SET('a','b','c')", "'a,c'", u"a,c", "", MYSQL_TYPE_STRING},
    };
    if (utf8) {
        // The three characters take two, four and two bytes in UTF-8, and the middle one is a
        // surrogate pair in UTF-16, so both conversions are exercised beyond the basic plane.
        cases.push_back({"c_varchar", "VARCHAR(20)", "'Ж😀é'", u"Ж😀é", "", MYSQL_TYPE_VAR_STRING});
    } else {
        // On a latin1 connection each of these characters is a single byte, E9 and A3. Their UTF-8
        // form would be four bytes, so the expected bytes are spelled out here and not derived
        // from the text.
        cases.push_back({"c_varchar", "VARCHAR(20)", "'é£'", u"é£", "\xE9\xA3", MYSQL_TYPE_VAR_STRING});
    }
    return cases;
}

// Creates one table with a column per case, reads back a filled row and a row of NULLs, and
// compares metadata, text and bytes for each column. Table and values are built in the same loop,
// so column i of the result always belongs to cases[i].
void CheckEveryColumnKind(const std::u16string& extra, bool utf8) {
    Server server(extra);
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    // The character set in use decides which expectations apply. Were the option in `extra`
    // ignored, the later mismatches would be hard to interpret, so the check stops here.
    ASSERT_EQ(server.Get()->GetConnectionCodePage(), utf8 ? 65001 : 1252);
    const std::vector<ColumnCase> cases = ColumnCases(utf8);
    std::u16string create = u"CREATE TEMPORARY TABLE every_kind (";
    std::u16string values = u"INSERT INTO every_kind VALUES (";
    for (size_t i = 0; i < cases.size(); ++i) {
        // The comma operator puts both appends under the one condition, so the two lists get their
        // separators in step, before each item but the first.
        if (i) create += u", ", values += u", ";
        create += U16(cases[i].name) + u" " + U16(cases[i].definition);
        values += U16(cases[i].literal);
    }
    // The table stores utf8mb4 on both kinds of connection. With the latin1 one the server
    // therefore has to convert the VARCHAR on the way in and on the way out.
    server.Run(create + u") DEFAULT CHARSET=utf8mb4");
    server.Run(values + u")");
    server.Run(u"INSERT INTO every_kind () VALUES ()");  // a row of NULLs and defaults

    Reader r = server.NewReader();
    ASSERT_EQ(r->ExecuteWithParameters(u"SELECT * FROM every_kind", nullptr, 0), 1)
        << ErrorText(server.GetContext());
    int32_t count = 0;
    r->GetColumnCount(&count);
    ASSERT_EQ(count, int32_t(cases.size()));
    EXPECT_EQ(r->GetRowCount(), 2);
    // Before the first fetch there is no current row, and IsAtEnd() reports that the same way as a
    // position behind the last row.
    EXPECT_TRUE(r->IsAtEnd());
    ASSERT_EQ(r->FetchNext(0), 1);
    ASSERT_FALSE(r->IsAtEnd());
    for (int32_t i = 0; i < count; ++i) {
        const ColumnCase& k = cases[size_t(i)];
        SCOPED_TRACE(k.name);
        const CResultColumn* column = r->GetColumn(i);
        ASSERT_NE(column, nullptr);
        EXPECT_EQ(Utf8(column->name.GetText()), k.name);
        EXPECT_EQ(uint32_t(column->serverType), k.serverType);
        // The expected item type and size are computed by the mapping function from the metadata
        // the reader recorded. This shows that the reader passes that metadata on consistently;
        // the fixed indexes checked after the loop pin actual results of the mapping.
        int32_t itemType = 0, size = 0;
        ::MapFieldType(&itemType, &size, k.serverType, uint64_t(column->declaredLength), column->integerDigits,
                       column->decimals, uint32_t(column->charsetNumber), (column->fieldFlags & UNSIGNED_FLAG) != 0);
        EXPECT_EQ(column->itemType, itemType);
        EXPECT_EQ(column->itemSize, size);
        EXPECT_NE(column->itemType, 0);
        const std::string bytes = k.bytes.empty() ? Utf8(k.text) : k.bytes;
        // Text is compared when the case has one, or when it has neither text nor bytes. For c_bit
        // the text is empty and the bytes are A5 0F, so the comparison is skipped; for c_longtext
        // both are empty and an empty text is required.
        if (!k.text.empty() || k.bytes.empty()) {
            EXPECT_EQ(Utf8(CellText(*r, i)), Utf8(k.text));
        }
        // DATE and DATETIME are left out because their expected text is a reshaped form:
        // '2024-02-29' is inserted and 20240229 expected. The UTF-8 of that text is therefore no
        // statement about the cell's bytes.
        if (k.serverType != MYSQL_TYPE_DATE && k.serverType != MYSQL_TYPE_DATETIME) {
            EXPECT_EQ(CellBytes(*r, i), utf8 || !k.bytes.empty() ? bytes : Utf8(k.text));
        }
    }
    // The type mapping picks the unsigned and the Unicode forms.
    EXPECT_EQ(r->GetColumn(1)->itemType, int32_t(ITEM_UINT8));
    EXPECT_EQ(r->GetColumn(5)->itemType, int32_t(ITEM_UINT32));
    EXPECT_EQ(r->GetColumn(7)->itemType, int32_t(ITEM_UINT64));
    // DECIMAL(12,3) has 12 digits in total, 3 of them after the point, which leaves 9 before it.
    EXPECT_EQ(r->GetColumn(8)->integerDigits, 9);
    EXPECT_EQ(r->GetColumn(8)->decimals, 3);
    // The last column is the VARCHAR that ColumnCases adds for the character set. The same
    // declaration maps to a Unicode item on the UTF-8 connection and to a plain text item on the
    // latin1 one.
    EXPECT_EQ(r->GetColumn(count - 1)->itemType, int32_t(utf8 ? ITEM_UNICODE_TEXT : ITEM_TEXT));

    ASSERT_EQ(r->FetchNext(0), 1);
    ASSERT_FALSE(r->IsAtEnd());
    for (int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(cases[size_t(i)].name);
        EXPECT_EQ(Utf8(CellText(*r, i)), "<null>");
        EXPECT_EQ(CellBytes(*r, i), "<null>");
    }
    // Running past the last row is a success, not an error: the fetch returns 1 and IsAtEnd()
    // turns true. The row index stays at 1, the zero-based index of the second and last row.
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_TRUE(r->IsAtEnd());
    EXPECT_EQ(r->GetCurrentRowIndex(), 1);
    // No current row: nothing to read.
    CHostValue value;
    EXPECT_EQ(r->GetColumnText(value, 0, 0), 0);
}

TEST_F(MySqlResultReaderTest, EveryColumnKindOnAUtf8Connection) { CheckEveryColumnKind(u"", true); }

// The option turns Unicode off, so the connection works in code page 1252 and the helper expects
// the latin1 forms.
TEST_F(MySqlResultReaderTest, EveryColumnKindOnALatin1Connection) {
    CheckEveryColumnKind(u"TK Unicode Support=0", false);
}

TEST_F(MySqlResultReaderTest, AllByteValuesOfABlobComeBackExactly) {
    for (const char16_t* extra : {u"", u"TK Unicode Support=0"}) {
        Server server(extra);
        ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
        Reader r = server.NewReader();
        // The bytes are made on the server from hexadecimal digits, so the statement itself is
        // plain ASCII and no conversion on the way there can alter them. What the test compares is
        // the way back, on both connections, where binary data must not go through a character
        // set.
        ASSERT_EQ(r->ExecuteWithParameters(u"SELECT UNHEX(CONCAT("
                                           u"'000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F',"
                                           u"'202122232425262728292A2B2C2D2E2F303132333435363738393A3B3C3D3E3F',"
                                           u"'404142434445464748494A4B4C4D4E4F505152535455565758595A5B5C5D5E5F',"
                                           u"'606162636465666768696A6B6C6D6E6F707172737475767778797A7B7C7D7E7F',"
                                           u"'808182838485868788898A8B8C8D8E8F909192939495969798999A9B9C9D9E9F',"
                                           u"'A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3B4B5B6B7B8B9BABBBCBDBEBF',"
                                           u"'C0C1C2C3C4C5C6C7C8C9CACBCCCDCECFD0D1D2D3D4D5D6D7D8D9DADBDCDDDEDF',"
                                           u"'E0E1E2E3E4E5E6E7E8E9EAEBECEDEEEFF0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF')) "
                                           u"AS all_bytes",
                                           nullptr, 0),
                  1)
            << ErrorText(server.GetContext());
        ASSERT_EQ(r->FetchNext(0), 1);
        EXPECT_EQ(CellBytes(*r, 0), AllBytes());
    }
}

// ---- Statement lists and result modes.

TEST_F(MySqlResultReaderTest, StatementListKeepsTheFirstResultSetAndDrainsTheRest) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    server.Run(u"CREATE TEMPORARY TABLE lists (a INT)");
    Reader r = server.NewReader();
    // The first two statements yield no result set, so the one kept is that of the third. The
    // 'second' result and the closing DO have to be read away before the call returns, or the
    // session could not take another statement.
    ASSERT_EQ(r->ExecuteWithParameters(u"DO 1; INSERT INTO lists VALUES (1), (2); SELECT a AS first FROM lists "
                                       u"ORDER BY a; SELECT 'second'; DO 2",
                                       nullptr, 0),
              1)
        << ErrorText(server.GetContext());
    int32_t count = 0;
    r->GetColumnCount(&count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(Utf8(r->GetColumnName(0)), "first");
    EXPECT_EQ(r->GetRowCount(), 2);
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "1");
    // The connection is free: another statement runs while this result is held.
    EXPECT_EQ(Utf8(server.Scalar(u"SELECT COUNT(*) FROM lists")), "2");
    // The other reader's statement has run in between. The held rows are still complete because
    // the result was stored on the client when it was executed.
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "2");

    // A procedure's results and its closing status are read the same way.
    const std::u16string procedure = u"reader_results_" + U16(std::to_string(getpid()));
    server.Run(u"CREATE PROCEDURE " + procedure + u"() BEGIN SELECT 'p1' AS x; SELECT 'p2'; END");
    ASSERT_EQ(r->ExecuteWithParameters((u"CALL " + procedure + u"()").c_str(), nullptr, 0), 1)
        << ErrorText(server.GetContext());
    EXPECT_EQ(Utf8(r->GetColumnName(0)), "x");
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "p1");
    // After its result sets, a CALL sends one more status without rows. If that were left unread,
    // this statement would fail for being out of step.
    EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'free'")), "free") << ErrorText(server.GetContext());
    server.Run(u"DROP PROCEDURE " + procedure);

    // A list without any result set: no columns, the affected rows of the last.
    ASSERT_EQ(r->ExecuteWithParameters(u"UPDATE lists SET a = a + 10; DELETE FROM lists WHERE a = 11", nullptr, 0), 1)
        << ErrorText(server.GetContext());
    r->GetColumnCount(&count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(r->GetRowCount(), 0);
    // The table holds 1 and 2. The UPDATE makes them 11 and 12 and affects two rows, then the
    // DELETE removes the 11 and affects one. A count of 1 therefore shows that the last
    // statement's number is kept, and neither the first one's nor the sum of 3.
    int64_t affected = -1;
    ASSERT_EQ(r->GetAffectedRowCount(&affected), 1);
    EXPECT_EQ(affected, 1);
}

TEST_F(MySqlResultReaderTest, AFailingStatementOfAListFailsTheTextAndTheNextStatementRuns) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    CErrorContext* context = server.GetContext();
    Reader r = server.NewReader();
    // The failure is placed behind a statement without rows, behind a result set that was already
    // kept, before a further statement, and at the very start. In each place the whole text must
    // fail, and no columns of an earlier result may remain.
    for (const char16_t* sql : {u"DO 1; SELECT * FROM nosuch", u"SELECT 1; SELECT * FROM nosuch",
                                u"SELECT 1; DO 2; SELECT * FROM nosuch; SELECT 3", u"SELECT * FROM nosuch; SELECT 1"}) {
        SCOPED_TRACE(Utf8(sql));
        context->Clear();
        EXPECT_EQ(r->ExecuteWithParameters(sql, nullptr, 0), 0);
        EXPECT_EQ(context->GetErrorId(), 22u) << ErrorText(context);
        EXPECT_EQ(context->GetBaseCode(), 1146) << ErrorText(context);
        // Starts at -1 so that the 0 checked afterwards must have been written by the call.
        int32_t count = -1;
        r->GetColumnCount(&count);
        EXPECT_EQ(count, 0);
        // Scalar() reports into the same context. Without this clear, HasReport() would still show
        // the failure that was just checked.
        context->Clear();
        EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'still here'")), "still here") << ErrorText(context);
        EXPECT_FALSE(context->HasReport());
    }
}

TEST_F(MySqlResultReaderTest, StreamedAndStoredResultsReadTheSameRows) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    server.Run(u"CREATE TEMPORARY TABLE modes (n INT, t VARCHAR(10))");
    server.Run(u"INSERT INTO modes VALUES (1, 'one'), (2, NULL), (3, 'three'), (4, 'four'), (5, 'five')");
    const char16_t* select = u"SELECT n, t FROM modes ORDER BY n";
    std::vector<std::u16string> stored, streamed;
    for (bool store : {true, false}) {
        Reader r = server.NewReader();
        // The mode has to be chosen before the statement is executed, because it decides how the
        // result is taken from the server.
        r->SetStoreMode(store);
        ASSERT_EQ(r->ExecuteWithParameters(select, nullptr, 0), 1) << ErrorText(server.GetContext());
        EXPECT_EQ(r->IsStreaming(), !store);
        // A stored result knows its size at once. While rows are still arriving the total is
        // unknown, and the reader answers with 4294967295, the largest unsigned 32-bit value, so
        // callers must not use the count as a loop limit.
        EXPECT_EQ(r->GetRowCount(), store ? 5 : 4294967295LL);
        auto& rows = store ? stored : streamed;
        while (r->FetchNext(0) && !r->IsAtEnd()) rows.push_back(CellText(*r, 0) + u"|" + CellText(*r, 1));
        // Holds for both modes: a streamed result stops counting as streaming once the fetch
        // behind its last row has been made.
        EXPECT_FALSE(r->IsStreaming());
    }
    EXPECT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored, streamed);
    EXPECT_EQ(Utf8(stored[1]), "2|<null>");

    // A streamed result freed before its end is read to the end first.
    Reader r = server.NewReader();
    // The mode stays with the reader over several statements, so the second SELECT below streams
    // as well without being told again.
    r->SetStoreMode(false);
    ASSERT_EQ(r->ExecuteWithParameters(select, nullptr, 0), 1);
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 1)), "one");
    EXPECT_EQ(r->ResetResult(), 1);
    EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'next'")), "next") << ErrorText(server.GetContext());
    // Reused for the next statement while streaming: the reset reads the rest.
    ASSERT_EQ(r->ExecuteWithParameters(select, nullptr, 0), 1);
    ASSERT_EQ(r->FetchNext(0), 1);
    ASSERT_EQ(r->ExecuteWithParameters(u"SELECT 42", nullptr, 0), 1) << ErrorText(server.GetContext());
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "42");
}

TEST_F(MySqlResultReaderTest, StreamedStatementListsKeepTheConnectionInStep) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    CErrorContext* context = server.GetContext();
    struct Case {
        const char16_t* sql;
        std::vector<std::string> rows;  // the first result set's first column
        bool failsAtTheEnd;             // a later statement fails: the last fetch reports it
    };
    // The cases vary what surrounds the first result set: statements without rows before it, a
    // further result set behind it, and a failure behind it with or without another statement
    // following.
    const Case cases[] = {
        {u"DO 1; SELECT 7", {"7"}, false},
        {u"DO 1; DO 2; SELECT 7 UNION ALL SELECT 8; SELECT 9; DO 3", {"7", "8"}, false},
        {u"SELECT 1; SELECT * FROM nosuch", {"1"}, true},
        {u"SELECT 1; DO 2; SELECT * FROM nosuch; SELECT 3", {"1"}, true},
    };
    for (bool readToTheEnd : {true, false}) {
        for (const Case& k : cases) {
            SCOPED_TRACE(Utf8(k.sql) + (readToTheEnd ? " read to the end" : " freed after one row"));
            context->Clear();
            Reader r = server.NewReader();
            r->SetStoreMode(false);
            // Succeeds even for the lists that contain a failing statement. Execution stops at the
            // first result set, and the server's error for a later statement is not read until the
            // rows before it are gone.
            ASSERT_EQ(r->ExecuteWithParameters(k.sql, nullptr, 0), 1) << ErrorText(context);
            EXPECT_TRUE(r->IsStreaming());
            std::vector<std::string> rows;
            int32_t last = 1;
            // The returned value and IsAtEnd() tell the two endings apart. For "SELECT 1; SELECT *
            // FROM nosuch" the first fetch gives the row and the second returns 0 with error 1146;
            // for a list without a failure the last fetch returns 1 and sets the end. `last` keeps
            // that final value for the check below.
            while ((last = r->FetchNext(0)) == 1 && !r->IsAtEnd()) {
                rows.push_back(Utf8(CellText(*r, 0)));
                if (!readToTheEnd) break;
            }
            if (readToTheEnd) {
                EXPECT_EQ(rows, k.rows);
                EXPECT_EQ(last, k.failsAtTheEnd ? 0 : 1);
                EXPECT_EQ(context->GetBaseCode(), k.failsAtTheEnd ? 1146 : 0) << ErrorText(context);
            } else {
                // Freed before the end: the rest is read away and a failure
                // that follows is still reported.
                EXPECT_EQ(r->FreeResult(), k.failsAtTheEnd ? 0 : 1);
                EXPECT_EQ(context->GetBaseCode(), k.failsAtTheEnd ? 1146 : 0) << ErrorText(context);
            }
            context->Clear();
            // A session with unread results refuses a new statement, so a value coming back here
            // proves that the remaining results were consumed on both paths.
            EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'in step'")), "in step") << ErrorText(context);
        }
    }
}

TEST_F(MySqlResultReaderTest, SeekingPlacesTheNextFetch) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    Reader r = server.NewReader();
    ASSERT_EQ(r->ExecuteWithParameters(u"SELECT 10 UNION ALL SELECT 20 UNION ALL SELECT 30", nullptr, 0), 1);
    ASSERT_EQ(r->FetchNext(0), 1);
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "20");
    // The index is zero-based, and a seek only sets the position. The row becomes current with the
    // fetch that follows, which then moves on from there as usual.
    ASSERT_EQ(r->SeekRow(0), 1);
    EXPECT_TRUE(r->IsAtEnd());  // no row is current after a seek
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "10");
    EXPECT_EQ(r->GetCurrentRowIndex(), 0);
    ASSERT_EQ(r->SeekRow(2), 1);
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(Utf8(CellText(*r, 0)), "30");
    EXPECT_EQ(r->GetCurrentRowIndex(), 2);
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_TRUE(r->IsAtEnd());
}

// ---- Parameters.

// A host parameter list laid out as the host lays it out, owning its values.
class ParameterList {
public:
    // The records are allocated here in full and never resized, because mPointers keeps their
    // addresses. `capacity` is a hard limit: an Add() beyond it throws from at(). The fill pattern
    // makes a reader that depends on a field Add() does not set behave visibly wrong.
    explicit ParameterList(size_t capacity) : mRecords(capacity) {
        std::memset(&mList, 0xCD, sizeof mList);  // the host's own fields hold anything
        for (auto& record : mRecords) std::memset(&record, 0xCD, sizeof record);
        mPointers.reserve(capacity);
        SyncList();
    }
    // The values were constructed in raw storage, so their destructors must be called by hand, and
    // only for as many records as were added. The loop goes through mRecords and ignores mList and
    // the stored pointers, which a test may have replaced with a negative count or a null.
    ~ParameterList() {
        for (size_t i = 0; i < mPointers.size(); ++i) Value(i)->~CHostValue();
    }
    // A copy would carry a list pointing into the other object's vectors, and the values in the
    // records would be destroyed twice.
    ParameterList(const ParameterList&) = delete;
    ParameterList& operator=(const ParameterList&) = delete;

    // `position` and `length` select the marker in UTF-16 units of the original statement text.
    // They are stored unchecked, so that the tests can also build lists that the reader has to
    // refuse.
    void Add(const CHostValue& value, int32_t position, int32_t length, uint32_t flags = 0) {
        const size_t i = mPointers.size();
        stHostSqlParameterRecord& record = mRecords.at(i);
        // The storage holds only the fill pattern and no live object. Assigning to it would make
        // CHostValue work on that garbage, so the copy is constructed in place.
        new (record.value) CHostValue(value);
        record.markerPosition = position;
        record.markerLength = length;
        record.flags = flags;
        mPointers.push_back(&record);
        SyncList();
    }
    // This and the next two setters damage a finished list for the refusal tests. They must come
    // after the last Add(), which writes the count and the array address again.
    void SetCount(int32_t count) { mList.count = count; }
    void SetRecordPointer(size_t i, const stHostSqlParameterRecord* record) { mPointers.at(i) = record; }
    void DropArray() { mList.records = nullptr; }
    const stHostSqlParameterList* Get() const { return &mList; }

private:
    CHostValue* Value(size_t i) { return reinterpret_cast<CHostValue*>(mRecords[i].value); }
    void SyncList() {
        mList.count = int32_t(mPointers.size());
        mList.records = mPointers.data();
    }

    stHostSqlParameterList mList;
    std::vector<stHostSqlParameterRecord> mRecords;
    std::vector<const stHostSqlParameterRecord*> mPointers;
};

CHostValue Int(int32_t v) {
    CHostValue value;
    value.SetInt32(v);
    return value;
}
CHostValue Text(const std::u16string& text) {
    CHostValue value;
    value.SetWideText(text.c_str(), int64_t(text.size()));
    return value;
}
// The type is set before the data so that the value is binary and not text. The size is passed
// along, which keeps zero bytes inside the data.
CHostValue Bytes(const std::string& bytes) {
    CHostValue value;
    value.SetType(HOSTTYPE_BINARY);
    value.SetData(bytes.data(), int64_t(bytes.size()));
    return value;
}
// A NULL that still has a type, as a typed host variable would have.
CHostValue Null() {
    CHostValue value;
    value.SetType(HOSTTYPE_INT32);
    value.SetNullFlag();
    return value;
}

TEST_F(MySqlResultReaderTest, ParametersAreWrittenAtTheirMarkers) {
    for (const char16_t* extra : {u"", u"TK Unicode Support=0"}) {
        Server server(extra);
        ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
        const bool utf8 = server.Get()->GetConnectionCodePage() == 65001;
        server.Run(u"CREATE TEMPORARY TABLE params (id INT, name VARCHAR(40), data LONGBLOB, note VARCHAR(20)) DEFAULT CHARSET=utf8mb4");
        // Markers of different lengths; the '?' and ':x' inside the literal
        // between them are not markers and stay as they are.
        const std::u16string sql = u"INSERT INTO params VALUES (?, :name, @data, '?:x') /* ? */";
        // The quote and the backslash would end or distort a string literal if they were written
        // unescaped. The characters after them depend on the connection: code page 1252 has é, but
        // neither the Cyrillic letter nor the emoji.
        const std::u16string name = utf8 ? u"O'Brien \\ Ж😀" : u"O'Brien \\ é";
        ParameterList list(3);
        // The markers are at 27, 30 and 37 with lengths 1, 5 and 5, counted in the text as written
        // here. The literals put in are of other lengths, so the reader has to keep to the
        // original positions while its output grows. Nothing is searched for, which is why the
        // later question marks need no escaping.
        list.Add(Int(7), int32_t(sql.find(u'?')), 1);
        list.Add(Text(name), int32_t(sql.find(u":name")), 5);
        list.Add(Bytes(AllBytes()), int32_t(sql.find(u"@data")), 5);
        Reader r = server.NewReader();
        ASSERT_EQ(r->ExecuteWithParameters(sql.c_str(), list.Get(), 0), 1) << ErrorText(server.GetContext());
        int64_t affected = 0;
        ASSERT_EQ(r->GetAffectedRowCount(&affected), 1);
        EXPECT_EQ(affected, 1);

        // NULL, and a list that has no parameters at all.
        ParameterList nulls(2);
        const std::u16string sql2 = u"INSERT INTO params (id, name) VALUES (?, ?)";
        nulls.Add(Int(8), int32_t(sql2.find(u'?')), 1);
        nulls.Add(Null(), int32_t(sql2.rfind(u'?')), 1);
        ASSERT_EQ(r->ExecuteWithParameters(sql2.c_str(), nulls.Get(), 0), 1) << ErrorText(server.GetContext());
        // A list that exists but has a count of 0 must behave like a null pointer: the statement
        // goes out unchanged.
        ParameterList none(0);
        ASSERT_EQ(r->ExecuteWithParameters(u"INSERT INTO params (id) VALUES (9)", none.Get(), 0), 1)
            << ErrorText(server.GetContext());

        ASSERT_EQ(r->ExecuteWithParameters(u"SELECT id, name, data, note FROM params ORDER BY id", nullptr, 0), 1);
        ASSERT_EQ(r->FetchNext(0), 1);
        EXPECT_EQ(Utf8(CellText(*r, 0)), "7");
        EXPECT_EQ(Utf8(CellText(*r, 1)), Utf8(name));
        EXPECT_EQ(CellBytes(*r, 2), AllBytes());
        EXPECT_EQ(Utf8(CellText(*r, 3)), "?:x");
        ASSERT_EQ(r->FetchNext(0), 1);
        EXPECT_EQ(Utf8(CellText(*r, 0)), "8");
        EXPECT_EQ(Utf8(CellText(*r, 1)), "<null>");
        ASSERT_EQ(r->FetchNext(0), 1);
        EXPECT_EQ(Utf8(CellText(*r, 0)), "9");
        ASSERT_EQ(r->FetchNext(0), 1);
        EXPECT_TRUE(r->IsAtEnd());
    }
}

TEST_F(MySqlResultReaderTest, ParameterValuesReadFromFiles) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    tk::test::TempDir dir;
    const std::string binaryPath = dir.Write("bytes.bin", AllBytes());
    const std::string textPath = dir.Write("text.txt", "file text 'quoted'");
    const std::u16string sql = u"SELECT ?, ?";
    ParameterList list(2);
    // With this flag the value is a path and the file's content becomes the parameter. In "SELECT
    // ?, ?" the markers are at 7 and 10. The first file is passed as bytes and holds each byte
    // value once; the second has the extra flag for text and contains quotes, which need escaping
    // like those of a directly given string.
    list.Add(Text(U16(binaryPath)), 7, 1, kHostSqlParameterFromFile);
    list.Add(Text(U16(textPath)), 10, 1, kHostSqlParameterFromFile | kHostSqlParameterFileAsText);
    Reader r = server.NewReader();
    ASSERT_EQ(r->ExecuteWithParameters(sql.c_str(), list.Get(), 0), 1) << ErrorText(server.GetContext());
    ASSERT_EQ(r->FetchNext(0), 1);
    EXPECT_EQ(CellBytes(*r, 0), AllBytes());
    EXPECT_EQ(Utf8(CellText(*r, 1)), "file text 'quoted'");

    // A file that does not exist fails the statement with the file's error.
    ParameterList missing(1);
    missing.Add(Text(U16(dir.File("nosuch.bin"))), 7, 1, kHostSqlParameterFromFile);
    server.GetContext()->Clear();
    EXPECT_EQ(r->ExecuteWithParameters(u"SELECT ?", missing.Get(), 0), 0);
    EXPECT_TRUE(server.GetContext()->HasReport());
}

TEST_F(MySqlResultReaderTest, ABadParameterListIsRefusedBeforeAnythingIsSent) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    // Stays empty as long as no statement gets through. The count after each case shows that the
    // refusal came before the INSERT was sent, and not as an error from the server.
    server.Run(u"CREATE TEMPORARY TABLE canary (a INT)");
    // The text is 34 units long with its markers at 27 and 32. In the overlapping case the first
    // marker would run from 27 to 37, over the second; the marker past the end would start at 34,
    // right behind the last character.
    const std::u16string sql = u"INSERT INTO canary VALUES (?), (?)";
    const int32_t first = int32_t(sql.find(u'?')), second = int32_t(sql.rfind(u'?'));
    struct Case {
        const char* what;
        int32_t position1, length1, position2, length2;
        int variant;  // 0 plain, 1 negative count, 2 no array, 3 null record
    };
    const Case cases[] = {
        {"second marker before the first", second, 1, first, 1, 0},
        {"overlapping markers", first, 10, second, 1, 0},
        {"marker past the end", first, 1, int32_t(sql.size()), 1, 0},
        {"negative position", -1, 1, second, 1, 0},
        {"negative length", first, -1, second, 1, 0},
        {"negative count", first, 1, second, 1, 1},
        {"no record array", first, 1, second, 1, 2},
        {"a missing record", first, 1, second, 1, 3},
    };
    Reader r = server.NewReader();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        ParameterList list(2);
        list.Add(Int(1), k.position1, k.length1);
        list.Add(Int(2), k.position2, k.length2);
        // The damage is done after both Add() calls, since each of them restores a valid count and
        // array.
        if (k.variant == 1) list.SetCount(-1);
        if (k.variant == 2) list.DropArray();
        if (k.variant == 3) list.SetRecordPointer(1, nullptr);
        server.GetContext()->Clear();
        EXPECT_EQ(r->ExecuteWithParameters(sql.c_str(), list.Get(), 0), 0);
        EXPECT_NE(ErrorText(server.GetContext()).find("parameter list has"), std::string::npos)
            << ErrorText(server.GetContext());
        EXPECT_EQ(Utf8(server.Scalar(u"SELECT COUNT(*) FROM canary")), "0");
    }
}

// ---- Rows as text, columns, errors.

TEST_F(MySqlResultReaderTest, RowTextsAndColumnNames) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    CErrorContext* context = server.GetContext();
    Reader r = server.NewReader();
    ASSERT_EQ(r->ExecuteWithParameters(u"SELECT 'a' AS c1, 'b' AS c2, NULL AS c3, 'd' AS c4, 'é' AS c5", nullptr, 0),
              1);
    CTString text;
    context->Clear();
    EXPECT_EQ(r->GetRowText(text, u";", 0, 0), 0);  // no current row yet
    EXPECT_EQ(context->GetErrorId(), 7u);
    ASSERT_EQ(r->FetchNext(0), 1);
    struct Case {
        const char16_t* separator;
        int32_t count;
        const char* expected;
    };
    // A count of 0 takes all the columns, and one above the number of columns is limited to it. A
    // NULL contributes an empty text but keeps its separator, so three columns joined by tabs give
    // "a\tb\t" with the third one empty. A null separator joins the texts directly.
    for (const Case& k : {Case{u";", 0, "a;b;;d;é"}, Case{u";", 2, "a;b"}, Case{u", ", 99, "a, b, , d, é"},
                          Case{nullptr, 0, "abdé"}, Case{u"\t", 3, "a\tb\t"}}) {
        SCOPED_TRACE(k.expected);
        ASSERT_EQ(r->GetRowText(text, k.separator, k.count, 0), 1);
        EXPECT_EQ(Utf8(text.GetText()), k.expected);
    }
    CHostValue value;
    ASSERT_EQ(r->GetRowTextValue(value, u"|", 0, 0), 1);
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_WIDE_CSTRING));
    ASSERT_EQ(r->GetColumnNamesText(value), 1);
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_STRING));
    const char16_t* names = nullptr;
    value.GetWideText(&names);
    // The names are separated by line breaks, with none after the last.
    EXPECT_EQ(Utf8(names), "c1\r\nc2\r\nc3\r\nc4\r\nc5");
    ASSERT_EQ(r->GetColumnNameValue(value, 4), 1);
    EXPECT_EQ(value.GetTypeCode(), uint32_t(HOSTTYPE_WIDE_CSTRING));
    EXPECT_FALSE(value.IsNull());

    // Column indexes outside the result.
    context->Clear();
    // The two sides of the range have their own error numbers: 51 for a negative index and 50 for
    // one too large. With five columns, 5 is the first index behind the end, so the upper check is
    // tested at its exact limit.
    EXPECT_EQ(r->GetColumn(-1), nullptr);
    EXPECT_EQ(context->GetErrorId(), 51u);
    EXPECT_NE(ErrorText(context).find("-1"), std::string::npos) << ErrorText(context);
    context->Clear();
    EXPECT_EQ(r->GetColumn(5), nullptr);
    EXPECT_EQ(context->GetErrorId(), 50u);
    context->Clear();
    EXPECT_EQ(r->GetColumnText(value, 5, 0), 0);
    EXPECT_EQ(context->GetErrorId(), 50u);
}

TEST_F(MySqlResultReaderTest, ExecuteAndReadValue) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    Reader r = server.NewReader();
    // The value is filled beforehand to show that a query without rows counts as a success and
    // leaves the caller's value alone.
    CHostValue value = Text(u"unchanged");
    EXPECT_EQ(r->ExecuteAndReadValue(value, 0, u"SELECT 1 FROM DUAL WHERE 1 = 0"), 1);
    const char16_t* text = nullptr;
    value.GetWideText(&text);
    EXPECT_EQ(Utf8(text), "unchanged");
    // The number is the zero-based column, so 1 picks 'second'.
    EXPECT_EQ(r->ExecuteAndReadValue(value, 1, u"SELECT 'x', 'second'"), 1);
    value.GetWideText(&text);
    EXPECT_EQ(Utf8(text), "second");
    // The call closes its result itself; the caller has nothing to reset before using the reader
    // again.
    EXPECT_FALSE(r->IsResultOpen());
}

TEST_F(MySqlResultReaderTest, AFailedStatementShowsWhereItRanAndTheStatementCut) {
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    CErrorContext* context = server.GetContext();
    Reader r = server.NewReader();
    // 4999 characters, then an emoji whose pair straddles the cut at 5000.
    std::u16string sql = u"SELECT * FROM nosuch_table WHERE x = '";
    // The filler brings the text to exactly 4999 units. The emoji then occupies units 4999 and
    // 5000, and a cut after 5000 units would keep its first half alone.
    sql += std::u16string(4999 - sql.size(), u'x');
    sql += u"😀 and more text after the cut'";
    context->Clear();
    EXPECT_EQ(r->ExecuteWithParameters(sql.c_str(), nullptr, 0), 0);
    EXPECT_EQ(context->GetErrorId(), 22u);
    EXPECT_EQ(context->GetBaseCode(), 1146);
    const std::string dump = ErrorText(context);
    const auto& env = TestServer();
    EXPECT_NE(dump.find("Data source: 'localhost', database: '" + env.database + "', user: '" + env.user + "'"),
              std::string::npos)
        << dump;
    EXPECT_EQ(dump.find(env.password), std::string::npos);
    // The part that must appear in full. The lead half behind it has to be dropped, so the message
    // shows 4999 units and not 5000.
    const std::string shown = Utf8(sql.substr(0, 4999));
    const size_t at = dump.find(shown);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(dump.find("😀"), std::string::npos) << "half a pair or more than the cut was shown";
    EXPECT_EQ(dump.find("after the cut"), std::string::npos);
}

// ---- A lost connection.

// The server's packet limit for new sessions, put back when the test ends.
class GlobalPacketLimit {
public:
    // The old value is read before the new one is set, and both go through `admin`, which is held
    // by reference and must outlive this object. The global value applies to sessions opened
    // afterwards, so a session that is to be limited has to be opened after this constructor has
    // run.
    GlobalPacketLimit(const Server& admin, int32_t limit) : mAdmin(admin) {
        mPrevious = mAdmin.Scalar(u"SELECT @@GLOBAL.max_allowed_packet");
        mAdmin.Run(u"SET GLOBAL max_allowed_packet = " + U16(std::to_string(limit)));
    }
    ~GlobalPacketLimit() { mAdmin.Run(u"SET GLOBAL max_allowed_packet = " + mPrevious); }

private:
    const Server& mAdmin;
    std::u16string mPrevious;
};

TEST_F(MySqlResultReaderTest, AKilledSessionIsReopenedAndALongStatementIsExplained) {
    Server killer;
    ASSERT_TRUE(killer.IsOpen()) << ErrorText(killer.GetContext());
    // The order of the three objects matters. The killer is opened first and keeps its own larger
    // limit; the session under test is opened below and gets 16384. On the way out the limit is
    // restored while the killer is still connected.
    GlobalPacketLimit limit(killer, 16384);
    Server server;
    ASSERT_TRUE(server.IsOpen()) << ErrorText(server.GetContext());
    CErrorContext* context = server.GetContext();
    struct Case {
        const char* what;
        size_t length;
        bool explained;
    };
    // The long statement has 40009 units, the 40000 letters plus 9 for the rest, and exceeds the
    // limit of 16384. The client sees the same error 2006 in both cases, so the reader has to tell
    // them apart by the length of the statement.
    for (const Case& k : {Case{"a short statement", 20, false}, Case{"a statement past the limit", 40000, true}}) {
        SCOPED_TRACE(k.what);
        // Read anew in each pass, because the pass before ended with a reopened session under
        // another id.
        const std::u16string id = server.Scalar(u"SELECT CONNECTION_ID()");
        killer.Run(u"KILL " + id);
        const std::u16string sql = u"SELECT '" + std::u16string(k.length, u'y') + u"'";
        context->Clear();
        Reader r = server.NewReader();
        EXPECT_EQ(r->ExecuteWithParameters(sql.c_str(), nullptr, 0), 0);
        EXPECT_EQ(context->GetBaseCode(), 2006);
        if (k.explained) {
            // The packet message stands on top, the server's error under it.
            EXPECT_EQ(context->GetErrorId(), 320101u);
            const std::string dump = ErrorText(context);
            EXPECT_NE(dump.find("16384"), std::string::npos) << dump;
            EXPECT_NE(dump.find(std::to_string(sql.size())), std::string::npos) << dump;
            EXPECT_NE(dump.find("SELECT 'yyyyyyyyyyyy"), std::string::npos) << dump;
        } else {
            EXPECT_EQ(context->GetErrorId(), 22u);
        }
        // The failing statement is not run again, but the connection was
        // opened anew for the next one.
        context->Clear();
        EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'again'")), "again") << ErrorText(context);
        // A different id proves that a new session was opened and that the KILL did not simply
        // miss.
        EXPECT_NE(server.Scalar(u"SELECT CONNECTION_ID()"), id);
    }
}

TEST_F(MySqlResultReaderTest, ASessionKilledInsideATransactionIsNotReopenedUntilItEnds) {
    Server killer;
    Server server;
    ASSERT_TRUE(killer.IsOpen() && server.IsOpen()) << ErrorText(server.GetContext());
    CErrorContext* context = server.GetContext();
    // A real table, because the killer's session must be able to look at it and a temporary one
    // would be private to the other session. InnoDB is needed for the uncommitted row to be rolled
    // back.
    const std::u16string table = u"killed_work_" + U16(std::to_string(getpid()));
    killer.Run(u"CREATE TABLE " + table + u" (a INT) ENGINE=InnoDB");
    const std::u16string id = server.Scalar(u"SELECT CONNECTION_ID()");
    ASSERT_EQ(server.Get()->BeginTransaction(context, u"work"), 1) << ErrorText(context);
    server.Run(u"INSERT INTO " + table + u" VALUES (1)");
    killer.Run(u"KILL " + id);

    // The work is gone with the session: every statement fails while the
    // transaction is open, and so does its COMMIT.
    for (int attempt = 0; attempt < 2; ++attempt) {
        context->Clear();
        EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'inside'")), "<error>");
        EXPECT_EQ(context->GetBaseCode(), 2006) << ErrorText(context);
        EXPECT_TRUE(server.Get()->IsTransactionActive());
    }
    context->Clear();
    // The COMMIT reports a failure, yet the transaction counts as ended afterwards. That is what
    // allows the session to be reopened below.
    EXPECT_EQ(server.Get()->CommitTransaction(context, u"work"), 0);
    EXPECT_TRUE(context->HasReport());
    EXPECT_FALSE(server.Get()->IsTransactionActive());
    // The INSERT was accepted before the KILL but never committed, so the server discarded it with
    // the session.
    EXPECT_EQ(Utf8(killer.Scalar(u"SELECT COUNT(*) FROM " + table)), "0");

    // With the transaction over, the lost session is opened again before
    // the next statement, which runs.
    context->Clear();
    EXPECT_EQ(Utf8(server.Scalar(u"SELECT 'after'")), "after") << ErrorText(context);
    EXPECT_NE(server.Scalar(u"SELECT CONNECTION_ID()"), id);
    killer.Run(u"DROP TABLE " + table);
}

}  // namespace
