// The MySQL connection against the throwaway server: opens by unix socket and
// by loopback port with the connect options, character-set rules (UTF-8
// chosen before connecting for a Cyrillic user, latin1 with Unicode off),
// database creation, reopening with the options of the first open,
// multi-statement texts, and the server's errors with their categories.
// Everything runs through the real client library, loaded at run time.
#include <gtest/gtest.h>
#include <mysql.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TempDir.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

using Description = tk::test::ServerDescriptionPtr;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

using Transport = tk::test::ServerTransport;

// A description of the test server, reached by socket or by port, with the
// test user unless the caller sets another; `extra` is appended to the
// extended information.
Description ServerDescription(Transport transport, const std::u16string& extra = u"") {
    return tk::test::TestServerDescription(transport, extra);
}

// The first cell of the first row of a query sent as bytes on the
// connection's handle; "<...>" texts for what is not a value.
std::string QueryValue(CMySqlConnection& c, const std::string& sql) { return tk::test::RawQueryValue(c, sql); }

std::string ErrorText(CErrorContext& context) { return Narrow(context.GetErrorText()); }

class MySqlConnectionTest : public tk::test::BoundHostTest {};

TEST_F(MySqlConnectionTest, OpensBySocketAndByPort) {
    struct Case {
        Transport transport;
        const char* expectedHost;  // as the server's process list shows the client
    };
    for (const Case& k : {Case{Transport::Socket, "localhost"}, Case{Transport::Port, "127.0.0.1"}}) {
        SCOPED_TRACE(k.expectedHost);
        Description d = ServerDescription(k.transport, u"Client Flag=32");
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
        EXPECT_EQ(c.IsOpen(), 1);
        EXPECT_FALSE(context.HasReport());
        EXPECT_EQ(QueryValue(c,
                             "SELECT SUBSTRING_INDEX(host, ':', 1) FROM information_schema.processlist "
                             "WHERE id = CONNECTION_ID()"),
                  k.expectedHost);
        EXPECT_EQ(QueryValue(c, "SELECT DATABASE()"), TestServer().database);
        // "Client Flag", the found-rows flag and multi-statements.
        EXPECT_EQ(c.GetConnectFlags(), uint64_t(32 | CLIENT_FOUND_ROWS | CLIENT_MULTI_STATEMENTS));
        EXPECT_EQ(QueryValue(c, "SHOW SESSION STATUS LIKE 'Compression'"), "Compression");
        EXPECT_EQ(QueryValue(c,
                             "SELECT VARIABLE_VALUE FROM information_schema.session_status "
                             "WHERE VARIABLE_NAME = 'COMPRESSION'"),
                  "ON");
        // UTF-8 in use: the code page, and utf8mb4 on this server.
        EXPECT_EQ(c.GetConnectionCodePage(), 65001);
        EXPECT_TRUE(c.IsUnicodeSupported());
        EXPECT_EQ(QueryValue(c, "SELECT @@character_set_client"), "utf8mb4");
        EXPECT_GE(c.GetServerMajor(), 10);
        EXPECT_FALSE(c.GetServerVersionText().IsEmpty());
        EXPECT_TRUE(c.IsServerAtLeast41());
        EXPECT_TRUE(c.IsServerAtLeast412());
        // Opening an open connection does nothing.
        MYSQL* handle = c.GetHandle();
        EXPECT_EQ(c.Open(&context), 1);
        EXPECT_EQ(c.GetHandle(), handle);
        EXPECT_EQ(c.Close(&context), 1);
        EXPECT_EQ(c.IsOpen(), 0);
        EXPECT_EQ(c.GetHandle(), nullptr);
        EXPECT_EQ(c.Close(&context), 1);
    }
}

TEST_F(MySqlConnectionTest, FoundRowsCountsMatchedRows) {
    Description d = ServerDescription(Transport::Socket);
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
    ASSERT_EQ(c.ExecuteSql(&context, u"CREATE TEMPORARY TABLE f (a INT)"), 1) << ErrorText(context);
    ASSERT_EQ(c.ExecuteSql(&context, u"INSERT INTO f VALUES (1)"), 1) << ErrorText(context);
    // An UPDATE that changes nothing still counts the row it matched.
    ASSERT_EQ(c.ExecuteSql(&context, u"UPDATE f SET a = 1"), 1) << ErrorText(context);
    EXPECT_EQ(gMySqlEntryPoints.mysql_affected_rows(c.GetHandle()), 1u);
    // After a text of several statements, the count is the last one's.
    ASSERT_EQ(c.ExecuteSql(&context, u"INSERT INTO f VALUES (2); UPDATE f SET a = 2"), 1) << ErrorText(context);
    EXPECT_EQ(gMySqlEntryPoints.mysql_affected_rows(c.GetHandle()), 2u);
}

TEST_F(MySqlConnectionTest, WrongPasswordReportsTheServerErrorUnderTheConnectFailure) {
    for (Transport transport : {Transport::Socket, Transport::Port}) {
        Description d = ServerDescription(transport);
        d->SetPassword(u"Wr0ng-Secret!");
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        EXPECT_EQ(c.Open(&context), 0);
        EXPECT_EQ(c.IsOpen(), 0);
        EXPECT_EQ(c.GetHandle(), nullptr);  // the failed open's handle is closed
        EXPECT_EQ(context.GetReportLevel(), kReportError);
        EXPECT_EQ(context.GetErrorId(), 79u);
        CXError& top = context.GetHeldError();
        ASSERT_EQ(top.GetNestedCount(), 1);
        EXPECT_EQ(top.GetNested(0)->GetId(), 22u);
        EXPECT_EQ(context.GetBaseCode(), 1045);
        const std::string dump = ErrorText(context);
        EXPECT_NE(dump.find("1045"), std::string::npos) << dump;
        EXPECT_NE(dump.find("Access denied"), std::string::npos) << dump;
        EXPECT_EQ(dump.find("Wr0ng-Secret"), std::string::npos) << dump;
        EXPECT_EQ(dump.find(TestServer().password), std::string::npos) << dump;
        // The connection can be opened again once the password is right.
        d->SetPassword(U16(TestServer().password));
        context.Clear();
        EXPECT_EQ(c.Open(&context), 1) << ErrorText(context);
    }
}

TEST_F(MySqlConnectionTest, MissingDatabaseIsCreatedOnlyWhenAsked) {
    // A name with a grave accent and a blank shows the quoting.
    const std::u16string name = u"tk new`db " + U16(std::to_string(getpid()));
    Description d = ServerDescription(Transport::Socket, u"Initial Catalog=" + name);
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    ASSERT_EQ(c.Open(&context), 0);
    EXPECT_EQ(context.GetErrorId(), 79u);
    EXPECT_EQ(context.GetBaseCode(), 1049);

    context.Clear();
    ASSERT_EQ(c.OpenCreatingDatabase(&context), 1) << ErrorText(context);
    EXPECT_FALSE(context.HasReport());  // the first attempt's errors are gone
    std::string utf8Name = "tk new`db " + std::to_string(getpid());
    EXPECT_EQ(QueryValue(c, "SELECT DATABASE()"), utf8Name);

    // With the database there, both opens simply connect.
    ASSERT_EQ(c.Close(&context), 1);
    ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
    EXPECT_EQ(QueryValue(c, "SELECT DATABASE()"), utf8Name);
    CTString quoted;
    c.QuoteIdentifier(&context, name.c_str(), quoted);
    EXPECT_EQ(c.ExecuteSql(&context, (u"DROP DATABASE " + std::u16string(quoted.GetText())).c_str()), 1)
        << ErrorText(context);
}

TEST_F(MySqlConnectionTest, CyrillicUserGoesThroughUtf8BeforeConnecting) {
    const std::u16string user = u"пользователь";
    const std::u16string password = u"пароль-Ж1";
    Description adminDescription = ServerDescription(Transport::Socket);
    CMySqlConnection admin(u"admin", adminDescription.Get());
    CErrorContext context;
    ASSERT_EQ(admin.Open(&context), 1) << ErrorText(context);
    admin.ExecuteSql(&context, (u"DROP USER IF EXISTS '" + user + u"'@'localhost'").c_str());
    ASSERT_EQ(admin.ExecuteSql(&context,
                               (u"CREATE USER '" + user + u"'@'localhost' IDENTIFIED BY '" + password + u"'").c_str()),
              1)
        << ErrorText(context);

    {
        Description d = ServerDescription(Transport::Socket);
        d->SetUser(user);
        d->SetPassword(password);
        d->SetDatabase(std::nullopt);
        CMySqlConnection c(u"key", d.Get());
        ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
        EXPECT_EQ(c.GetConnectionCodePage(), 65001);
        EXPECT_EQ(QueryValue(c, "SELECT SUBSTRING_INDEX(USER(), '@', 1)"), "пользователь");
    }
    {
        // Unicode off: code page 1252 has no characters of the name, which
        // is refused before it reaches the server.
        Description d = ServerDescription(Transport::Socket, u"TK Unicode Support=0");
        d->SetUser(user);
        d->SetPassword(password);
        d->SetDatabase(std::nullopt);
        CMySqlConnection c(u"key", d.Get());
        context.Clear();
        EXPECT_EQ(c.Open(&context), 0);
        EXPECT_EQ(context.GetErrorId(), 84u);
        EXPECT_EQ(context.GetBaseCode(), 0);
        EXPECT_EQ(c.GetConnectionCodePage(), 1252);
    }
    context.Clear();
    EXPECT_EQ(admin.ExecuteSql(&context, (u"DROP USER '" + user + u"'@'localhost'").c_str()), 1) << ErrorText(context);
}

TEST_F(MySqlConnectionTest, TextsReachTheServerWholeInBothCodePages) {
    struct Case {
        const char16_t* option;
        int32_t codePage;
        const char* characterSet;
        const char16_t* text;
        const char* hex;  // as stored in a utf8mb4 column
    };
    const Case cases[] = {
        {u"TK Unicode Support=0", 1252, "latin1", u"é€", "C3A9E282AC"},
        {u"TK Unicode Support=1", 65001, "utf8mb4", u"é€Ж😀", "C3A9E282ACD096F09F9880"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.characterSet);
        Description d = ServerDescription(Transport::Port, k.option);
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
        EXPECT_EQ(c.GetConnectionCodePage(), k.codePage);
        EXPECT_EQ(c.IsUnicodeSupported(), k.codePage == 65001);
        EXPECT_EQ(QueryValue(c, "SELECT @@character_set_client"), k.characterSet);
        EXPECT_EQ(QueryValue(c, "SELECT @@character_set_results"), k.characterSet);
        ASSERT_EQ(c.ExecuteSql(&context, u"CREATE TEMPORARY TABLE u (s VARCHAR(20) CHARACTER SET utf8mb4)"), 1)
            << ErrorText(context);
        ASSERT_EQ(c.ExecuteSql(&context, (u"INSERT INTO u VALUES ('" + std::u16string(k.text) + u"')").c_str()), 1)
            << ErrorText(context);
        EXPECT_EQ(QueryValue(c, "SELECT HEX(s) FROM u"), k.hex);
        // And back: latin1 bytes for 1252, UTF-8 otherwise.
        if (k.codePage == 1252)
            EXPECT_EQ(QueryValue(c, "SELECT s FROM u"), "\xE9\x80");
        else
            EXPECT_EQ(QueryValue(c, "SELECT s FROM u"), "é€Ж😀");
    }
}

TEST_F(MySqlConnectionTest, ReopenKeepsPortFlagsAndSocket) {
    for (Transport transport : {Transport::Socket, Transport::Port}) {
        Description d = ServerDescription(transport, u"Client Flag=32");
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
        const std::string host = QueryValue(c,
                                            "SELECT SUBSTRING_INDEX(host, ':', 1) FROM information_schema.processlist "
                                            "WHERE id = CONNECTION_ID()");
        const uint64_t flags = c.GetConnectFlags();
        // The options were taken out of the extended information at the first open.
        EXPECT_TRUE(c.GetExtendedInformation().IsEmpty()) << Narrow(c.GetExtendedInformation().GetText());
        ASSERT_EQ(c.Close(&context), 1);
        ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
        EXPECT_EQ(QueryValue(c,
                             "SELECT SUBSTRING_INDEX(host, ':', 1) FROM information_schema.processlist "
                             "WHERE id = CONNECTION_ID()"),
                  host);
        EXPECT_EQ(c.GetConnectFlags(), flags);
        EXPECT_EQ(QueryValue(c,
                             "SELECT VARIABLE_VALUE FROM information_schema.session_status "
                             "WHERE VARIABLE_NAME = 'COMPRESSION'"),
                  "ON");
        EXPECT_EQ(c.GetServerPortOption(), transport == Transport::Port ? int32_t(TestServer().port) : 0);
        EXPECT_EQ(c.GetClientFlagOption(), 32);
        EXPECT_EQ(c.GetUnixSocketOption() != nullptr, transport == Transport::Socket);
    }
}

TEST_F(MySqlConnectionTest, MultiStatementTextsRunWhole) {
    Description d = ServerDescription(Transport::Socket);
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
    ASSERT_EQ(c.ExecuteSql(&context, u"CREATE TEMPORARY TABLE m (a INT); INSERT INTO m VALUES (1), (2)"), 1)
        << ErrorText(context);
    EXPECT_EQ(QueryValue(c, "SELECT COUNT(*) FROM m"), "2");
    // Results that a text produces are read away: the next statement runs.
    ASSERT_EQ(c.ExecuteSql(&context, u"SELECT * FROM m; SELECT 1"), 1) << ErrorText(context);
    EXPECT_EQ(QueryValue(c, "SELECT SUM(a) FROM m"), "3");
    // A failing second statement fails the text, and the connection goes on.
    EXPECT_EQ(c.ExecuteSql(&context, u"DO 1; SELECT * FROM nosuch_table"), 0);
    EXPECT_EQ(context.GetBaseCode(), 1146);
    context.Clear();
    EXPECT_EQ(c.ExecuteSql(&context, u"DO 2"), 1) << ErrorText(context);
}

TEST_F(MySqlConnectionTest, ServerErrorsAndTheirCategories) {
    Description d = ServerDescription(Transport::Socket);
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
    ASSERT_EQ(c.ExecuteSql(&context, u"CREATE TEMPORARY TABLE e (id INT PRIMARY KEY, v INT NOT NULL)"), 1);
    ASSERT_EQ(c.ExecuteSql(&context, u"INSERT INTO e VALUES (1, 1)"), 1);
    struct Case {
        const char16_t* statement;
        int32_t serverError;
        int32_t category;
    };
    const Case cases[] = {
        {u"INSERT INTO e VALUES (1, 2)", 1062, kReportDuplicateKey},
        {u"INSERT INTO e VALUES (2, NULL)", 1048, kReportNotNullColumn},
        {u"SELEC 1", 1064, 0},
    };
    for (const Case& k : cases) {
        context.Clear();
        EXPECT_EQ(c.ExecuteSql(&context, k.statement), 0);
        EXPECT_EQ(context.GetErrorId(), 22u);
        EXPECT_EQ(context.GetBaseCode(), k.serverError);
        EXPECT_EQ(c.NativeErrorCategory(context.GetBaseCode()), k.category);
        // The data source and the number are in the message, the server's text below.
        const std::string text = Narrow(context.GetHeldError().GetUserMessage());
        EXPECT_NE(text.find("localhost"), std::string::npos) << text;
        EXPECT_NE(text.find(std::to_string(k.serverError)), std::string::npos) << text;
        EXPECT_NE(text.find("\r\n"), std::string::npos) << text;
    }
}

TEST_F(MySqlConnectionTest, LockWaitTimeoutIsCategoryTwo) {
    Description d = ServerDescription(Transport::Socket);
    CMySqlConnection holder(u"a", d.Get());
    CMySqlConnection waiter(u"b", d.Get());
    CErrorContext context;
    ASSERT_EQ(holder.Open(&context), 1) << ErrorText(context);
    ASSERT_EQ(waiter.Open(&context), 1) << ErrorText(context);
    ASSERT_EQ(holder.ExecuteSql(&context,
                                u"DROP TABLE IF EXISTS tk_conn_lock; "
                                u"CREATE TABLE tk_conn_lock (id INT PRIMARY KEY) ENGINE=InnoDB; "
                                u"INSERT INTO tk_conn_lock VALUES (1)"),
              1)
        << ErrorText(context);
    ASSERT_EQ(holder.ExecuteSql(&context, u"BEGIN"), 1);
    ASSERT_EQ(holder.ExecuteSql(&context, u"SELECT * FROM tk_conn_lock WHERE id = 1 FOR UPDATE"), 1);
    ASSERT_EQ(waiter.ExecuteSql(&context, u"SET SESSION innodb_lock_wait_timeout = 1"), 1);
    EXPECT_EQ(waiter.ExecuteSql(&context, u"UPDATE tk_conn_lock SET id = 1 WHERE id = 1"), 0);
    EXPECT_EQ(context.GetBaseCode(), 1205);
    EXPECT_EQ(waiter.NativeErrorCategory(context.GetBaseCode()), kReportLockWait);
    context.Clear();
    EXPECT_EQ(holder.ExecuteSql(&context, u"ROLLBACK"), 1);
    EXPECT_EQ(holder.ExecuteSql(&context, u"DROP TABLE tk_conn_lock"), 1) << ErrorText(context);
}

TEST_F(MySqlConnectionTest, TlsAskedOfAServerWithoutItIsRefusedNeverPlaintext) {
    // The test server has no certificate. The CA file is never read: the
    // server offers no TLS to check it against.
    tk::test::TempDir dir;
    const std::u16string ca = U16(dir.Write("ca.pem", "not a certificate\n"));
    const std::u16string cases[] = {u"SSL Mode=REQUIRED", u"SSL Mode=required;SSL CA=" + ca, u"SSL CA=" + ca,
                                    u"SSL Cipher=AES128-SHA", u"SSL Mode=VERIFY_CA;SSL CA=" + ca};
    for (Transport transport : {Transport::Port, Transport::Socket}) {
        for (const std::u16string& options : cases) {
            SCOPED_TRACE(Narrow(options.c_str()));
            Description d = ServerDescription(transport, options);
            CMySqlConnection c(u"key", d.Get());
            CErrorContext context;
            EXPECT_EQ(c.Open(&context), 0);
            EXPECT_EQ(c.IsOpen(), 0);
            EXPECT_EQ(c.GetHandle(), nullptr);
            EXPECT_EQ(context.GetErrorId(), 79u) << ErrorText(context);
            EXPECT_EQ(context.GetBaseCode(), 2026) << ErrorText(context);
        }
    }
    // Without any TLS text or enforcing mode the same server opens.
    for (const char16_t* options : {u"", u"SSL Mode=PREFERRED", u"SSL Mode=disabled"}) {
        Description d = ServerDescription(Transport::Port, options);
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        EXPECT_EQ(c.Open(&context), 1) << ErrorText(context);
    }
}

TEST_F(MySqlConnectionTest, ClosedConnectionReportsNotConnected) {
    Description d = ServerDescription(Transport::Socket);
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    EXPECT_EQ(c.ExecuteSql(&context, u"DO 1"), 0);
    EXPECT_EQ(context.GetErrorId(), 14u);
    int32_t number = -1;
    context.Clear();
    EXPECT_EQ(c.GetNativeErrorNumber(&context, &number), 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(c.RaiseNativeError(&context, 101, 99), 0);
    // Without a context nothing is reported and nothing breaks.
    EXPECT_EQ(c.ExecuteSql(nullptr, u"DO 1"), 0);
    ASSERT_EQ(c.Open(&context), 1);
    ASSERT_EQ(c.Close(&context), 1);
    context.Clear();
    EXPECT_EQ(c.ExecuteSql(&context, u"DO 1"), 0);
    EXPECT_EQ(context.GetErrorId(), 14u);
}

}  // namespace
