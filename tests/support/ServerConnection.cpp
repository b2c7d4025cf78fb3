// Connection scaffolding for the server tests (see ServerConnection.h): the
// descriptions are built from the fixture's environment, and raw queries go
// through the client library's own entry points, around the driver's code.
#include "tests/support/ServerConnection.h"

#include <gtest/gtest.h>
#include <mysql.h>

#include <chrono>
#include <thread>

#include "server/mysql/ClientLibrary.h"
#include "tests/support/ServerEnv.h"

namespace tk::test {

namespace {

std::u16string U16(const std::string& utf8) { return standin::CConnectionDescription::FromUtf8(utf8); }

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

}  // namespace

ServerDescriptionPtr TestServerDescription(ServerTransport transport, const std::u16string& extra) {
    return ServerDescriptionOf(TestServer(), transport, extra);
}

ServerDescriptionPtr ServerDescriptionOf(const ServerEnv& env, ServerTransport transport, const std::u16string& extra) {
    auto d = ServerDescriptionPtr::Adopt(new standin::CConnectionDescription);
    d->SetUser(U16(env.user));
    d->SetPassword(U16(env.password));
    d->SetDatabase(U16(env.database));
    std::u16string ext;
    // On Unix the MySQL client library takes the host name localhost to mean the socket, so the
    // port branch passes the environment's host instead.
    if (transport == ServerTransport::Socket) {
        d->SetDataSource(u"localhost");
        ext = u"Unix Socket=" + U16(env.socket);
    } else {
        d->SetDataSource(U16(env.host));
        ext = u"Server Port=" + U16(std::to_string(env.port));
    }
    // The separator is added only with extra text: port 3307 and extra "A=1" give "Server
    // Port=3307;A=1".
    if (!extra.empty()) ext += u";" + extra;
    d->SetExtendedInformation(ext);
    return d;
}

ServerDescriptionPtr NamedServerDescription(const std::u16string& name) {
    ServerDescriptionPtr d = TestServerDescription(ServerTransport::Socket);
    d->SetName(name);
    return d;
}

ServerDescriptionPtr SocketServerDescriptionWithOptions(const std::u16string& options) {
    ServerDescriptionPtr d = TestServerDescription(ServerTransport::Socket);
    // Writes the whole extended information anew; user, password, database and data source stay as
    // TestServerDescription set them.
    d->SetExtendedInformation(u"Unix Socket=" + U16(TestServer().socket) + u";" + options);
    return d;
}

std::string RawQueryValue(CMySqlConnection& connection, const std::string& sql) {
    MYSQL* handle = connection.GetHandle();
    if (handle == nullptr) return "<no handle>";
    if (gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0)
        return std::string("<error ") + gMySqlEntryPoints.mysql_error(handle) + ">";
    // A statement without a result set, such as CREATE TABLE, gives null here although it
    // succeeded.
    MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
    if (result == nullptr) return "<no result>";
    std::string value = "<no row>";
    if (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) {
        unsigned long* lengths = gMySqlEntryPoints.mysql_fetch_lengths(result);
        // The length keeps zero bytes inside a cell. The copy is made before the free below,
        // because the row's memory belongs to the result.
        value = row[0] ? std::string(row[0], lengths[0]) : "<null>";
    }
    gMySqlEntryPoints.mysql_free_result(result);
    return value;
}

// The connection is built from the member, not the moved-from parameter, so mDescription must stay
// declared before mConnection.
CServerAdminSession::CServerAdminSession(ServerDescriptionPtr description)
    : mDescription(std::move(description)), mConnection(u"admin", mDescription.Get()) {
    EXPECT_EQ(mConnection.Open(&mContext), 1) << Narrow(mContext.GetErrorText());
}

bool CServerAdminSession::Run(const std::string& sql) {
    // Errors come back as text, so success is judged by the prefix: "<no result>", the usual
    // answer to DDL, passes.
    const std::string answer = Value(sql);
    EXPECT_EQ(answer.rfind("<error", 0), std::string::npos) << sql << ": " << answer;
    return answer.rfind("<error", 0) != 0;
}

bool CServerAdminSession::TableExists(const std::string& table) {
    // COUNT(*) yields a row even when nothing matches, so a missing table answers "0"; an error
    // text also compares unequal and gives false.
    return Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
                 "TABLE_NAME = '" + table + "'") == "1";
}

namespace {
constexpr auto kSessionPoll = std::chrono::milliseconds(50);
// 100 polls of 50 ms make five seconds of sleeping, with query time on top.
constexpr int kSessionPolls = 100;
}  // namespace

int CServerAdminSession::CountSessions() {
    return std::stoi(Value("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE USER = '" +
                           TestServer().user + "'"));
}

int CServerAdminSession::Sessions() {
    int last = CountSessions();
    for (int i = 0; i < kSessionPolls; ++i) {
        std::this_thread::sleep_for(kSessionPoll);
        const int now = CountSessions();
        // Reads of 3, 2, 2 return 2 after two sleeps. A count that keeps changing returns the last
        // one read.
        if (now == last) break;
        last = now;
    }
    return last;
}

int CServerAdminSession::WaitForSessions(int expected) {
    int now = CountSessions();
    // The count is tested before the first sleep, so one that already matches returns at once.
    for (int i = 0; i < kSessionPolls && now != expected; ++i) {
        std::this_thread::sleep_for(kSessionPoll);
        now = CountSessions();
    }
    return now;
}

}  // namespace tk::test
