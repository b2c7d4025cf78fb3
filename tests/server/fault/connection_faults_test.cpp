// Connections against servers that fail, through the built library's
// exports as the host calls them: a server frozen with SIGSTOP (a statement
// with a command timeout fails within a few seconds and lets the
// process-wide lock go, so another thread's call goes on), a listener that
// accepts and never answers (the connection timeout bounds the connect), and
// a server killed and started again (one statement fails, the next one
// reconnects; a transaction that lost its session never commits). The
// servers are this test's own, on this machine only.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "standin/ConnectionDescription.h"
#include "standin/HostFileHandle.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/FaultServer.h"
#include "tests/support/InProcessHost.h"

namespace {

using standin::CSqlClient;
using tk::test::CFaultServer;
using tk::test::ServerTransport;
using Clock = std::chrono::steady_clock;

std::string Narrow(const std::u16string& text) { return tk::test::AsciiOf(text.c_str()); }

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The longest a call may take around a 2-second timeout on a loaded machine.
constexpr double kTimeoutBound = 10.0;

class ConnectionFaultsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(tk::test::BindInProcessHost());
        sServer = new CFaultServer;
        ASSERT_TRUE(sServer->Start()) << sServer->Error();
        sHost = new standin::CStandInHost;
        ASSERT_TRUE(sHost->Start()) << sHost->Error();
    }
    static void TearDownTestSuite() {
        delete sHost;
        sHost = nullptr;
        delete sServer;
        sServer = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(sServer, nullptr);
        ASSERT_NE(sHost, nullptr);
        mClient = std::make_unique<CSqlClient>(*sHost);
        ASSERT_TRUE(mClient->IsReady());
    }
    void TearDown() override {
        sServer->Thaw();
        mClient.reset();
    }

    CSqlClient& Client() { return *mClient; }
    std::string Error() { return Narrow(Client().ErrorText()); }
    // The first cell of a statement's first row, or "<error ...>".
    std::string Scalar(int32_t connection, const std::u16string& sql) {
        int32_t query = 0;
        if (!Client().Exec(connection, sql, &query)) return "<error " + Narrow(Client().ErrorMessage()) + ">";
        std::string value = "<no row>";
        if (query != 0 && Client().Fetch(query)) {
            std::u16string text;
            if (Client().ColumnText(query, 1, text)) value = Narrow(text);
        }
        if (query != 0) Client().Close(query);
        return value;
    }

    static CFaultServer* sServer;
    static standin::CStandInHost* sHost;
    std::unique_ptr<CSqlClient> mClient;
};

CFaultServer* ConnectionFaultsTest::sServer = nullptr;
standin::CStandInHost* ConnectionFaultsTest::sHost = nullptr;

TEST_F(ConnectionFaultsTest, AStatementOnAFrozenServerTimesOutAndLetsOtherThreadsGoOn) {
    for (ServerTransport transport : {ServerTransport::Port, ServerTransport::Socket}) {
        SCOPED_TRACE(transport == ServerTransport::Port ? "port" : "socket");
        auto description = sServer->Description(transport, u"TK Command Timeout=2");
        const int32_t connection = Client().Connect(description.Get());
        ASSERT_NE(connection, 0) << Error();
        ASSERT_EQ(Scalar(connection, u"SELECT 'warm'"), "warm");

        // Another host thread, with a root of its own, whose call takes the
        // process-wide lock while the statement holds it.
        CSqlClient otherClient(*sHost);
        ASSERT_TRUE(otherClient.IsReady());

        ASSERT_TRUE(sServer->Freeze());
        double statementSeconds = 0, otherSeconds = 0;
        bool statementOk = true;
        std::string statementError;
        const Clock::time_point start = Clock::now();
        std::thread statement([&] {
            statementOk = Client().Exec(connection, u"SELECT 1");
            statementSeconds = SecondsSince(start);
            // Each thread reads the error of its own call.
            statementError = Error();
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::thread other([&] {
            standin::CHostFileHandle handle(4242, 1);
            otherClient.Root()->CloseHostContext(&handle);
            otherSeconds = SecondsSince(start);
        });
        statement.join();
        other.join();
        EXPECT_FALSE(statementOk);
        EXPECT_LT(statementSeconds, kTimeoutBound);
        EXPECT_GE(statementSeconds, 1.5);
        EXPECT_LT(otherSeconds, kTimeoutBound);
        EXPECT_LT(otherSeconds - statementSeconds, 2.0);
        EXPECT_NE(statementError.find("2013"), std::string::npos) << statementError;

        // Still frozen: the next statement's reopen is bounded too.
        Clock::time_point again = Clock::now();
        EXPECT_FALSE(Client().Exec(connection, u"SELECT 2"));
        EXPECT_LT(SecondsSince(again), kTimeoutBound);

        // Thawed: the lost connection is opened again for the next statement.
        sServer->Thaw();
        EXPECT_EQ(Scalar(connection, u"SELECT 'back'"), "back") << Error();
        Client().Disconnect(connection);
    }
}

TEST_F(ConnectionFaultsTest, AConnectToAListenerThatNeverAnswersIsBoundedByTheConnectionTimeout) {
    tk::test::CSilentListener listener;
    ASSERT_TRUE(listener.IsListening());
    auto description = sServer->Description(ServerTransport::Port);
    description->SetExtendedInformation(u"Server Port=" + standin::CConnectionDescription::FromUtf8(
                                                              std::to_string(listener.Port())) +
                                        u";TK Connection Timeout=2");
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(Client().Connect(description.Get()), 0);
    const double seconds = SecondsSince(start);
    EXPECT_LT(seconds, kTimeoutBound);
    EXPECT_GE(seconds, 1.5);
    EXPECT_FALSE(Client().ErrorMessage().empty());
}

TEST_F(ConnectionFaultsTest, AfterTheServerWasKilledAndRestartedTheNextStatementReconnects) {
    auto description = sServer->Description(ServerTransport::Socket, u"TK Command Timeout=10");
    const int32_t connection = Client().Connect(description.Get());
    ASSERT_NE(connection, 0) << Error();
    ASSERT_TRUE(Client().Exec(connection, u"CREATE TABLE IF NOT EXISTS cf_rows (id INT PRIMARY KEY) ENGINE=InnoDB"))
        << Error();
    ASSERT_TRUE(Client().Exec(connection, u"DELETE FROM cf_rows")) << Error();

    // Killed: statements fail, and while the server is down each one tries to
    // open the connection again and says why it cannot.
    sServer->Kill();
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_FALSE(Client().Exec(connection, u"SELECT 1"));
        EXPECT_FALSE(Client().ErrorMessage().empty());
        EXPECT_EQ(Error().find("No connection is open"), std::string::npos) << Error();
    }
    ASSERT_TRUE(sServer->Restart()) << sServer->Error();
    EXPECT_EQ(Scalar(connection, u"SELECT 'again'"), "again") << Error();

    // Killed inside a transaction: the work is gone with the session, so
    // nothing of the transaction runs on a new one and its commit fails;
    // the statement after the transaction reconnects.
    ASSERT_TRUE(Client().Begin(connection)) << Error();
    ASSERT_TRUE(Client().Exec(connection, u"INSERT INTO cf_rows VALUES (1)")) << Error();
    sServer->Kill();
    ASSERT_TRUE(sServer->Restart()) << sServer->Error();
    EXPECT_FALSE(Client().Exec(connection, u"INSERT INTO cf_rows VALUES (2)"));
    EXPECT_FALSE(Client().Commit(connection));
    EXPECT_FALSE(Client().Commit(connection));
    EXPECT_EQ(Scalar(connection, u"SELECT COUNT(*) FROM cf_rows"), "0") << Error();
    Client().Disconnect(connection);
}

}  // namespace
