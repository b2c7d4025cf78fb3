// Connect texts on a connection without Unicode support, whose texts travel
// in code page 1252: a user name, password, database or data source that
// the code page cannot carry is refused before anything is sent, with an
// error that names the field and never shows its value; texts the code
// page carries connect as before.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/ErrorContext.h"
#include "server/mysql/MySqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

class ConnectTextsTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        tk::test::BoundHostTest::SetUp();
        mContext = new CErrorContext;
        mContext->AddRef();
    }
    void TearDown() override { mContext->Release(); }

    // Opens a connection of the test server without Unicode support after
    // `change` has altered its description; the open's answer.
    int32_t OpenWith(const std::function<void(standin::CConnectionDescription&)>& change) {
        tk::test::ServerDescriptionPtr description =
            tk::test::TestServerDescription(tk::test::ServerTransport::Socket, u"TK Unicode Support=0");
        change(*description);
        CMySqlConnection connection(u"connect texts", description.Get());
        mContext->Clear();
        const int32_t opened = connection.Open(mContext);
        connection.Close(mContext);
        return opened;
    }

    CErrorContext* mContext = nullptr;
};

TEST_F(ConnectTextsTest, TextsTheCodePageCannotCarryAreRefusedByName) {
    const std::u16string cyrillic = u"\u0416\u0430\u043d";
    struct Case {
        const char* field;
        std::function<void(standin::CConnectionDescription&)> change;
    };
    const Case cases[] = {
        {"user name", [&](standin::CConnectionDescription& d) { d.SetUser(cyrillic); }},
        {"password", [&](standin::CConnectionDescription& d) { d.SetPassword(u"pw" + cyrillic); }},
        {"database", [&](standin::CConnectionDescription& d) { d.SetDatabase(u"db" + cyrillic); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(OpenWith(c.change), 0);
        EXPECT_EQ(mContext->HasReport() ? mContext->GetErrorId() : 0u, 84u);
        const std::u16string whole = mContext->GetErrorText();
        const std::u16string message = mContext->GetHeldError().GetUserMessage();
        const std::string text = Narrow(whole.c_str());
        EXPECT_NE(Narrow(message.c_str()).find(std::string("The ") + c.field + " of the connection 'connect texts'"),
                  std::string::npos)
            << text;
        EXPECT_NE(Narrow(message.c_str()).find("1252"), std::string::npos) << text;
        // The message shows no value; the password shows nowhere.
        EXPECT_EQ(message.find(cyrillic), std::u16string::npos) << text;
        EXPECT_EQ(text.find("pw"), std::string::npos) << text;
    }
    // The test server's own texts all fit: the connection opens.
    EXPECT_EQ(OpenWith([](standin::CConnectionDescription&) {}), 1) << Narrow(mContext->GetErrorText());
    // A text the code page carries is sent as it is: a wrong user is the
    // server's refusal, not the driver's.
    EXPECT_EQ(OpenWith([](standin::CConnectionDescription& d) { d.SetUser(u"us\u00e9r"); }), 0);
    EXPECT_NE(mContext->HasReport() ? mContext->GetErrorId() : 0u, 84u);
}

}  // namespace
