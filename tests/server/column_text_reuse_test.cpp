// Reading cells as text against the throwaway server: the MySQL reader's
// direct road for plain text cells gives what the value item's road gives
// (type, class, NULL, text) for every column kind on a UTF-8 and a latin1
// connection; the host value's buffer is reused cell after cell only while
// nobody else holds it, so a copy the host kept keeps its text; a failed read
// leaves the host value as it was; and the same through the stand-in host's
// SQL functions, whose host values are of the program's own value classes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "server/mysql/MySqlConnection.h"
#include "server/mysql/MySqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::LiveStringGuard;
using tk::test::TestServer;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

using Reader = CSharedRef<CMySqlResultReader>;
using Description = CHostRef<CConnectionDescription>;

Description ServerDescription(const std::u16string& extra) {
    const auto& env = TestServer();
    Description d = Description::Adopt(new CConnectionDescription);
    d->SetName(u"cells");
    d->SetUser(U16(env.user));
    d->SetPassword(U16(env.password));
    d->SetDatabase(U16(env.database));
    d->SetDataSource(u"localhost");
    d->SetExtendedInformation(u"Unix Socket=" + U16(env.socket) + (extra.empty() ? u"" : u";" + extra));
    return d;
}

// An open in-process connection and readers on it.
class Server {
public:
    explicit Server(const std::u16string& extra) : mDescription(ServerDescription(extra)) {
        mConnection = CSharedRef<CMySqlConnection>::Retain(new CMySqlConnection(u"cells test", mDescription.Get()));
        mContext = new CErrorContext;
        mContext->AddRef();
        mOpened = mConnection->Open(mContext) == 1;
    }
    ~Server() {
        mConnection.Reset();
        mContext->Release();
    }
    bool IsOpen() const { return mOpened; }
    CMySqlConnection* Get() const { return mConnection.Get(); }
    std::string Error() const { return Narrow(mContext->GetErrorText()); }
    Reader Run(const std::u16string& sql) const {
        Reader reader = Reader::Adopt(new CMySqlResultReader(mConnection.Get(), mContext));
        reader->AddInternalReference();
        EXPECT_EQ(reader->ExecuteWithParameters(sql.c_str(), nullptr, 0), 1) << Narrow(sql) << ": " << Error();
        return reader;
    }

private:
    Description mDescription;
    CSharedRef<CMySqlConnection> mConnection;
    CErrorContext* mContext = nullptr;
    bool mOpened = false;
};

std::u16string TextOf(const CHostValue& value) {
    const char16_t* text = nullptr;
    int64_t characters = 0;
    if (value.GetWideText(&text) >= 100 || !text || value.GetTextLength(&characters) >= 100) return u"<no text>";
    return std::u16string(text, size_t(characters));
}

const void* BufferOf(const CHostValue& value) {
    void* holder = nullptr;
    std::memcpy(&holder, value.GetStorageBytes(), sizeof holder);
    return holder;
}

// Column kinds with their literal; a second row holds NULLs and a third
// empty texts where a column takes them.
struct Kind {
    const char* definition;
    const char* literal;
    const char* empty;
};
const Kind kKinds[] = {
    {"INT", "-2147483648", "0"},
    {"BIGINT UNSIGNED", "18446744073709551615", "0"},
    {"DECIMAL(12,3)", "-123456789.125", "0"},
    {"DOUBLE", "-2.25e100", "0"},
    {"BIT(16)", "b'1010010100001111'", "0"},
    {"DATE", "'2024-02-29'", "'2024-01-01'"},
    {"TIME", "'-838:59:59'", "'00:00:00'"},
    {"DATETIME(6)", "'2024-02-29 01:02:03.456789'", "'2024-01-01 00:00:00'"},
    {"TIMESTAMP NULL", "'2024-02-29 01:02:03'", "NULL"},
    {"YEAR", "2155", "2000"},
    {"CHAR(5)", "'ab'", "''"},
    {"BINARY(4)", "x'00FF0041'", "''"},
    {"VARBINARY(8)", "x'DEADBEEF'", "''"},
    {"TEXT", "'line1\\r\\nline2'", "''"},
    {"BLOB", "x'000102'", "''"},
    {"ENUM('red','green')", "'green'", "'red'"},
    {"VARCHAR(40)", "'ascii only, long enough to need sixteen'", "''"},
    {"VARCHAR(40)", "'Ж😀é'", "''"},
    {"VARCHAR(40)", "'é£ and ascii after it'", "''"},
};

// Reads every cell of every row both ways, into one host value kept across
// the cells (as a fetch loop does) and into fresh ones.
void CheckBothRoads(const std::u16string& extra, int32_t codePage) {
    Server server(extra);
    ASSERT_TRUE(server.IsOpen()) << server.Error();
    ASSERT_EQ(server.Get()->GetConnectionCodePage(), codePage);
    std::u16string create = u"CREATE TEMPORARY TABLE kinds (", values = u"(", empties = u"(";
    const size_t count = sizeof kKinds / sizeof kKinds[0];
    for (size_t i = 0; i < count; ++i) {
        const std::u16string sep = i ? u", " : u"";
        create += sep + u"c" + U16(std::to_string(i)) + u" " + U16(kKinds[i].definition);
        values += sep + U16(kKinds[i].literal);
        empties += sep + U16(kKinds[i].empty);
    }
    Reader setup = server.Run(create + u") DEFAULT CHARSET=utf8mb4");
    setup = server.Run(u"INSERT INTO kinds VALUES " + values + u"), " + empties + u")");
    setup = server.Run(u"INSERT INTO kinds () VALUES ()");

    LiveStringGuard guard;
    Reader r = server.Run(u"SELECT * FROM kinds");
    CHostValue kept, keptGeneral;
    int rows = 0;
    while (r->FetchNext(0) && !r->IsAtEnd()) {
        ++rows;
        for (int32_t i = 0; i < int32_t(count); ++i) {
            SCOPED_TRACE(::testing::Message() << kKinds[i].definition << " row " << rows);
            CHostValue fresh, typed, general;
            typed.SetType(HOSTTYPE_STRING);
            ASSERT_EQ(r->GetColumnText(fresh, i, 0), 1);
            ASSERT_EQ(r->GetColumnText(typed, i, 0), 1);
            ASSERT_EQ(r->CSqlResultReader::GetColumnText(general, i, 0), 1);
            ASSERT_EQ(r->GetColumnText(kept, i, 0), 1);
            ASSERT_EQ(r->CSqlResultReader::GetColumnText(keptGeneral, i, 0), 1);
            for (const CHostValue* v : {&fresh, &typed, &kept, &keptGeneral}) {
                EXPECT_EQ(v->GetTypeWord(), general.GetTypeWord());
                EXPECT_EQ(v->GetOps(), general.GetOps());
                EXPECT_EQ(TextOf(*v), TextOf(general));
                EXPECT_EQ(BufferOf(*v) == nullptr, BufferOf(general) == nullptr);
            }
            EXPECT_EQ(general.GetTypeCode(), uint32_t(HOSTTYPE_STRING));
        }
    }
    EXPECT_EQ(rows, 3);
}

class ColumnTextTest : public tk::test::BoundHostTest {};

TEST_F(ColumnTextTest, TheDirectRoadGivesWhatTheValueItemGivesOnAUtf8Connection) { CheckBothRoads(u"", 65001); }

TEST_F(ColumnTextTest, TheDirectRoadGivesWhatTheValueItemGivesOnALatin1Connection) {
    CheckBothRoads(u"TK Unicode Support=0", 1252);
}

// Cell after cell into one host value: its buffer is reused while nobody
// else holds it; a copy the host made keeps its text; NULL and failures.
TEST_F(ColumnTextTest, TheHostValuesBufferIsReusedOnlyWhileNobodyElseHoldsIt) {
    Server server(u"");
    ASSERT_TRUE(server.IsOpen()) << server.Error();
    LiveStringGuard guard;
    Reader r = server.Run(
        u"SELECT 'a first text of some length', 'short', NULL, 'Ж😀 text', '', DATE '2024-02-29', 'after'");
    ASSERT_TRUE(r->FetchNext(0) && !r->IsAtEnd());

    for (bool direct : {true, false}) {
        SCOPED_TRACE(direct ? "direct road" : "value item's road");
        auto read = [&](CHostValue& out, int32_t column) {
            return direct ? r->GetColumnText(out, column, 0) : r->CSqlResultReader::GetColumnText(out, column, 0);
        };
        CHostValue cell;
        ASSERT_EQ(read(cell, 0), 1);
        const void* buffer = BufferOf(cell);
        ASSERT_NE(buffer, nullptr);
        ASSERT_EQ(read(cell, 1), 1);
        EXPECT_EQ(TextOf(cell), u"short");
        EXPECT_EQ(BufferOf(cell), buffer);  // reused

        // The host keeps a copy: the next cell goes elsewhere.
        CHostValue copy(cell);
        ASSERT_EQ(read(cell, 3), 1);
        EXPECT_EQ(TextOf(cell), u"Ж😀 text");
        EXPECT_EQ(TextOf(copy), u"short");
        EXPECT_NE(BufferOf(cell), BufferOf(copy));

        // A failed read (no such column) leaves the value and its buffer.
        buffer = BufferOf(cell);
        EXPECT_EQ(read(cell, 99), 0);
        EXPECT_EQ(TextOf(cell), u"Ж😀 text");
        EXPECT_EQ(BufferOf(cell), buffer);
        EXPECT_FALSE(cell.IsNull());

        // NULL and empty cells hold no buffer; the text after them is right.
        ASSERT_EQ(read(cell, 2), 1);
        EXPECT_TRUE(cell.IsNull());
        EXPECT_EQ(BufferOf(cell), nullptr);
        ASSERT_EQ(read(cell, 4), 1);
        EXPECT_FALSE(cell.IsNull());
        EXPECT_EQ(TextOf(cell), u"");
        EXPECT_EQ(BufferOf(cell), nullptr);
        ASSERT_EQ(read(cell, 6), 1);
        EXPECT_EQ(TextOf(cell), u"after");
        ASSERT_EQ(read(cell, 5), 1);
        EXPECT_EQ(TextOf(cell), u"20240229");
        EXPECT_EQ(TextOf(copy), u"short");
    }
    // Past the last row nothing is read and the value stays.
    CHostValue cell;
    ASSERT_EQ(r->GetColumnText(cell, 1, 0), 1);
    ASSERT_EQ(r->FetchNext(0), 1);
    ASSERT_TRUE(r->IsAtEnd());
    EXPECT_EQ(r->GetColumnText(cell, 1, 0), 0);
    EXPECT_EQ(TextOf(cell), u"short");
}

// The SQL functions called by position, with host values of this program's
// value classes (not the library's): every cell of a few rows, a kept copy.
TEST_F(ColumnTextTest, ThroughTheSqlFunctionsCellAfterCell) {
    standin::CStandInHost host;
    ASSERT_TRUE(host.Start()) << host.Error();
    {
        standin::CSqlClient client(host);
        ASSERT_TRUE(client.IsReady());
        Description description = ServerDescription(u"");
        const int32_t connection = client.Connect(description.Get());
        ASSERT_NE(connection, 0) << Narrow(client.ErrorText());
        int32_t query = 0;
        ASSERT_TRUE(client.Exec(connection,
                                u"WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < 40) "
                                u"SELECT n, CONCAT('name-', n), IF(n % 3 = 0, NULL, REPEAT('é', n % 7)), "
                                u"DATE '2024-01-01' + INTERVAL n DAY FROM s",
                                &query));
        ASSERT_NE(query, 0);
        ISqlFunctionInterface* functions = client.Functions();
        CHostValue cell, kept;
        int32_t n = 0;
        while (client.Fetch(query)) {
            ++n;
            SCOPED_TRACE(n);
            ASSERT_EQ(functions->GetColumnText(&cell, nullptr, query, 1, 0), 1);
            EXPECT_EQ(Narrow(TextOf(cell)), std::to_string(n));
            ASSERT_EQ(functions->GetColumnText(&cell, nullptr, query, 2, 0), 1);
            EXPECT_EQ(Narrow(TextOf(cell)), "name-" + std::to_string(n));
            if (n == 5) kept = cell;
            ASSERT_EQ(functions->GetColumnText(&cell, nullptr, query, 3, 0), 1);
            EXPECT_EQ(cell.IsNull(), n % 3 == 0);
            if (n % 3) {
                EXPECT_EQ(TextOf(cell), std::u16string(size_t(n % 7), u'é'));
            }
            ASSERT_EQ(functions->GetColumnText(&cell, nullptr, query, 4, 0), 1);
            EXPECT_EQ(TextOf(cell).size(), 8u);
            if (n > 5) {
                EXPECT_EQ(Narrow(TextOf(kept)), "name-5");
            }
        }
        EXPECT_EQ(n, 40);
        client.Close(query);
        client.Disconnect(connection);
    }
    host.Stop();
}

}  // namespace
