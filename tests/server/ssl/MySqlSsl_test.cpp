// The MySQL connection over TLS, against the throwaway server started with a
// certificate of a test CA ("mariadb_ssl" fixture): the SSL texts turn TLS
// on, "SSL Mode" REQUIRED enforces it without them, and VERIFY_CA and
// VERIFY_IDENTITY check the server's certificate against the CA given.
#include <gtest/gtest.h>
#include <mysql.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

using Description = CHostRef<CConnectionDescription>;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A description of the server by loopback port, with `extra` options.
Description PortDescription(const std::u16string& extra) {
    const auto& env = TestServer();
    Description d = Description::Adopt(new CConnectionDescription);
    d->SetUser(U16(env.user));
    d->SetPassword(U16(env.password));
    d->SetDatabase(U16(env.database));
    d->SetDataSource(U16(env.host));
    std::u16string ext = u"Server Port=" + U16(std::to_string(env.port));
    if (!extra.empty()) ext += u";" + extra;
    d->SetExtendedInformation(ext);
    return d;
}

// The session's TLS cipher, empty without TLS.
std::string SslCipher(CMySqlConnection& c) {
    static const std::string sql =
        "SELECT VARIABLE_VALUE FROM information_schema.session_status WHERE VARIABLE_NAME = 'SSL_CIPHER'";
    MYSQL* handle = c.GetHandle();
    if (handle == nullptr || gMySqlEntryPoints.mysql_real_query(handle, sql.data(), sql.size()) != 0) return "<error>";
    MYSQL_RES* result = gMySqlEntryPoints.mysql_store_result(handle);
    if (result == nullptr) return "<no result>";
    std::string value;
    if (MYSQL_ROW row = gMySqlEntryPoints.mysql_fetch_row(result)) value = row[0] ? row[0] : "";
    gMySqlEntryPoints.mysql_free_result(result);
    return value;
}

std::string ErrorText(CErrorContext& context) {
    std::string out;
    for (const char16_t* p = context.GetErrorText(); p && *p; ++p) out.push_back(*p < 0x80 ? char(*p) : '?');
    return out;
}

class MySqlSslTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        ASSERT_FALSE(Env("TK_TEST_SSL_CA").empty()) << "the TLS fixture gives no CA";
    }
    std::u16string Ca() const { return U16(Env("TK_TEST_SSL_CA")); }
    std::u16string OtherCa() const { return U16(Env("TK_TEST_SSL_OTHER_CA")); }
};

TEST_F(MySqlSslTest, SslTextsOrRequiredModeGiveAnEncryptedSession) {
    const std::u16string cases[] = {u"SSL CA=" + Ca(), u"SSL Mode=REQUIRED", u"SSL Mode=verify_identity;SSL CA=" + Ca(),
                                    u"SSL Mode=VERIFY_CA;SSL CA=" + Ca()};
    for (const std::u16string& options : cases) {
        SCOPED_TRACE(std::string(options.begin(), options.begin() + 16));
        Description d = PortDescription(options);
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        ASSERT_EQ(c.Open(&context), 1) << ErrorText(context);
        EXPECT_NE(SslCipher(c), "");
        EXPECT_NE(SslCipher(c), "<error>");
    }
}

TEST_F(MySqlSslTest, VerificationRefusesACertificateItCannotTrust) {
    // A CA that did not sign the server's certificate; and the verifying
    // modes without any CA, where REQUIRED alone (above) succeeds.
    const std::u16string cases[] = {u"SSL CA=" + OtherCa(), u"SSL Mode=VERIFY_CA;SSL CA=" + OtherCa(),
                                    u"SSL Mode=VERIFY_IDENTITY;SSL CA=" + OtherCa(), u"SSL Mode=VERIFY_CA",
                                    u"SSL Mode=VERIFY_IDENTITY"};
    for (const std::u16string& options : cases) {
        SCOPED_TRACE(std::string(options.begin(), options.begin() + 16));
        Description d = PortDescription(options);
        CMySqlConnection c(u"key", d.Get());
        CErrorContext context;
        EXPECT_EQ(c.Open(&context), 0);
        EXPECT_EQ(context.GetErrorId(), 79u) << ErrorText(context);
        EXPECT_EQ(context.GetBaseCode(), 2026) << ErrorText(context);
        EXPECT_EQ(c.GetHandle(), nullptr);
    }
}

TEST_F(MySqlSslTest, UnreadableCaFailsTheOpen) {
    Description d = PortDescription(u"SSL CA=/nonexistent/ca.pem;SSL Mode=REQUIRED");
    CMySqlConnection c(u"key", d.Get());
    CErrorContext context;
    EXPECT_EQ(c.Open(&context), 0);
    EXPECT_EQ(context.GetErrorId(), 79u) << ErrorText(context);
}

}  // namespace
