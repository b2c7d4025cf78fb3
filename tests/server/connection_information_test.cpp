// The connection's information in an error as the host reads it, through the
// stand-in host and the built library's exports: a statement the server
// refuses leaves, in the SQL-function object's error, one debug line per
// detail of the connection, each led by its label, the system's own text,
// and never the password.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "standin/ConnectionDescription.h"
#include "standin/SqlClient.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/StandInHostSuite.h"

namespace {

using standin::CConnectionDescription;
using standin::CSqlClient;
using tk::test::TestServer;

std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

class ConnectionInformationTest : public tk::test::StandInHostSuite {};

TEST_F(ConnectionInformationTest, ARefusedStatementCarriesTheLabelledConnectionDetails) {
    CSqlClient client(Host());
    ASSERT_TRUE(client.IsReady());
    tk::test::ServerDescriptionPtr description = tk::test::NamedServerDescription(u"information");
    description->SetConnectionTimeout(7);
    const int32_t connection = client.Connect(description.Get());
    ASSERT_NE(connection, 0) << Narrow(client.ErrorText());
    EXPECT_FALSE(client.Exec(connection, u"SELECT * FROM ci_no_such_table"));
    const std::u16string text = client.ErrorText();
    const std::u16string user = CConnectionDescription::FromUtf8(TestServer().user);
    const std::u16string database = CConnectionDescription::FromUtf8(TestServer().database);

    // Each line is the label and the value, one blank between them.
    for (const std::u16string& line : {u"\r\nUtilisateur : " + user + u"\r\n", std::u16string(u"\r\nDataSource : localhost\r\n"),
                                       u"\r\nDatabase : " + database + u"\r\n",
                                       std::u16string(u"\r\nConnexion Timeout : 7\r\n"),
                                       std::u16string(u"\r\nUnicode actived : "),
                                       std::u16string(u"\r\nConnexion Page Code: UTF-8\r\n"),
                                       std::u16string(u"\r\nNative Library : /")}) {
        EXPECT_NE(text.find(line), std::u16string::npos) << Narrow(line) << " in\n" << Narrow(text);
    }
    const std::u16string password = CConnectionDescription::FromUtf8(TestServer().password);
    if (!password.empty()) {
        EXPECT_EQ(text.find(password), std::u16string::npos);
    }
    client.Disconnect(connection);
}

}  // namespace
