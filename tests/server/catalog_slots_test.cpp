// The catalog listings as the host calls them: through the built library's
// exports and the stand-in host, the SQL-function object's and the root's
// listing operations by position, on a schema whose names hold a blank, a
// grave accent and letters beyond ASCII.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/HostRef.h"
#include "host/HostString.h"
#include "host/HostValue.h"
#include "standin/ConnectionDescription.h"
#include "standin/SqlClient.h"
#include "standin/StandInHost.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/StandInHostSuite.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using standin::CSqlClient;
using tk::test::TestServer;

// This is the bare name, as a connection description and the listings carry it. Inside SQL the
// grave accent must be doubled within the quotes, which gives `tk slots``ü`.
const std::u16string kSchema = u"tk slots`ü";

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// Gives one '?' for each UTF-16 unit beyond ASCII, so a surrogate pair becomes two. The result
// serves failure messages only, and the tests compare the full text.
std::string Narrow(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) out.push_back(c < 0x80 ? char(c) : '?');
    return out;
}

// Splits at CR LF. An empty text gives no lines, but a text that ends in a break gives an empty
// last line: "a\r\n" becomes "a" and "". The counts of native types depend on this.
std::vector<std::u16string> Lines(const std::u16string& text) {
    std::vector<std::u16string> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(u"\r\n", start);
        out.push_back(text.substr(start, at == std::u16string::npos ? std::u16string::npos : at - start));
        if (at == std::u16string::npos) return out;
        start = at + 2;
    }
}

using Description = CHostRef<CConnectionDescription>;

Description ServerDescription(const std::u16string& database) {
    const auto& env = TestServer();
    Description d = Description::Adopt(new CConnectionDescription);
    d->SetName(u"catalog slots");
    d->SetUser(U16(env.user));
    d->SetPassword(U16(env.password));
    d->SetDatabase(database);
    d->SetDataSource(u"localhost");
    d->SetExtendedInformation(u"Unix Socket=" + U16(env.socket));
    return d;
}

// The host value's text, "<null>" or "<untouched>" for a value the call left.
std::u16string TextOf(const CHostValue& value) {
    if (value.IsNull()) return u"<null>";
    const char16_t* text = nullptr;
    if (value.GetWideText(&text) != HOSTSTATUS_OK || !text) return u"<no text>";
    return text;
}

class CatalogSlotsTest : public tk::test::StandInHostSuite {
protected:
    void SetUp() override {
        ASSERT_TRUE(HasHost());
        mClient = std::make_unique<CSqlClient>(Host());
        ASSERT_TRUE(mClient->IsReady());
        mAdminDescription = ServerDescription(U16(TestServer().database));
        // The first connection uses the server's existing database, because the second names the
        // test schema as its database and can open only once that schema exists.
        mAdmin = mClient->Connect(mAdminDescription.Get());
        ASSERT_NE(mAdmin, 0) << Narrow(mClient->ErrorText());
        const std::u16string schema = u"`tk slots``ü`";
        // A run that broke off may have left the schema behind, and CREATE DATABASE would then
        // fail.
        ASSERT_TRUE(Run(u"DROP DATABASE IF EXISTS " + schema));
        ASSERT_TRUE(Run(u"CREATE DATABASE " + schema + u" CHARACTER SET utf8mb4"));
        ASSERT_TRUE(Run(u"CREATE TABLE " + schema + u".`parent` (id INT PRIMARY KEY) ENGINE=InnoDB"));
        // The parent table must exist before the key refers to it. `p``id` allows NULL, which ON
        // DELETE SET NULL requires.
        ASSERT_TRUE(Run(u"CREATE TABLE " + schema +
                        u".`child é` (id INT PRIMARY KEY, `p``id` INT, CONSTRAINT `fk é` FOREIGN KEY (`p``id`) "
                        u"REFERENCES `parent` (id) ON DELETE SET NULL ON UPDATE CASCADE) ENGINE=InnoDB"));
        ASSERT_TRUE(Run(u"CREATE VIEW " + schema + u".`v` AS SELECT id FROM " + schema + u".`parent`"));
        mDescription = ServerDescription(kSchema);
        mConnection = mClient->Connect(mDescription.Get());
        ASSERT_NE(mConnection, 0) << Narrow(mClient->ErrorText());
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp. The identifiers are still 0 for connections
        // that were never opened, so neither they nor a client that was never made is touched.
        if (mAdmin) {
            Run(u"DROP DATABASE IF EXISTS `tk slots``ü`");
            mClient->Disconnect(mAdmin);
        }
        if (mConnection) mClient->Disconnect(mConnection);
        mClient.reset();
    }
    // Reports a failure without ending the test: SetUp stops through ASSERT_TRUE, while TearDown
    // ignores the answer and still disconnects.
    bool Run(const std::u16string& sql) {
        const bool ok = mClient->Exec(mAdmin, sql);
        if (!ok) ADD_FAILURE() << Narrow(sql) << ": " << Narrow(mClient->ErrorText());
        return ok;
    }
    ISqlFunctionInterface* Functions() { return mClient->Functions(); }
    IDriverModule* Root() { return mClient->Root(); }

    std::unique_ptr<CSqlClient> mClient;
    Description mAdminDescription;
    Description mDescription;
    int32_t mAdmin = 0;
    int32_t mConnection = 0;
};


TEST_F(CatalogSlotsTest, TheSqlFunctionsListTablesColumnsAndNativeTypes) {
    CHostValue value;
    value.SetWideText(u"<untouched>");
    ASSERT_EQ(Functions()->ListTables(&value, mConnection, nullptr, 0x21), 1) << Narrow(mClient->ErrorText());
    // Four fields a line, the third empty, with no break after the last line. The view is not
    // listed under these flags.
    EXPECT_EQ(TextOf(value), u"child é\t" + kSchema + u"\t\tTABLE\r\nparent\t" + kSchema + u"\t\tTABLE");
    // The condition starts with AND and leaves only v of the three names. These flags give the
    // bare name and let the view in.
    ASSERT_EQ(Functions()->ListTables(&value, mConnection, u"AND TABLE_NAME LIKE 'v%'", 0x15), 1);
    EXPECT_EQ(TextOf(value), u"v");

    ASSERT_EQ(Functions()->ListColumns(&value, mConnection, u"child é", 0), 1) << Narrow(mClient->ErrorText());
    // The grave accent comes back single, as the column is named, not doubled as in SQL.
    EXPECT_EQ(TextOf(value), u"id\r\np`id");
    value.SetWideText(u"<untouched>");
    EXPECT_EQ(Functions()->ListColumns(&value, mConnection, u"child é; DROP TABLE parent", 0), 0);
    EXPECT_EQ(TextOf(value), u"<untouched>");
    // 1146 is MySQL's error for a table that does not exist, so the whole text, semicolon
    // included, was taken as one table name. A syntax error would be 1064.
    EXPECT_NE(mClient->ErrorText().find(u"1146"), std::u16string::npos) << Narrow(mClient->ErrorText());

    // A connection identifier that names nothing lists nothing.
    EXPECT_EQ(Functions()->ListTables(&value, 987654, nullptr, 0x1), 0);
    EXPECT_EQ(TextOf(value), u"<untouched>");

    ASSERT_EQ(Functions()->GetNativeTypeList(&value), 1);
    const std::u16string types = TextOf(value);
    // Guards the subtraction below, which would wrap around on a shorter text because sizes are
    // unsigned.
    ASSERT_GE(types.size(), 2u);
    EXPECT_EQ(types.substr(types.size() - 2), u"\r\n");
    // This list ends in a line break, unlike the table listing. The break is cut off first so that
    // the count is of types alone.
    EXPECT_EQ(Lines(types.substr(0, types.size() - 2)).size(), 35u);
    EXPECT_EQ(Lines(types).front(), u"bit\t1");
}

TEST_F(CatalogSlotsTest, TheRootListsTablesForeignKeysSchemasAndNativeTypes) {
    CHostValue value;
    // The root's listings take a description where the SQL functions take the identifier of an
    // open connection.
    ASSERT_EQ(Root()->ListTables(&value, mDescription.Get(), 0x5), 1);
    EXPECT_EQ(TextOf(value), u"child é\r\nparent\r\nv");

    ASSERT_EQ(Root()->ListForeignKeys(&value, u"child é", nullptr, mDescription.Get(), 0x20), 1);
    EXPECT_EQ(TextOf(value), u"fk é\tparent\tid\t0,N\tchild é\tp`id\t0,1\t2022\t2023");
    value.SetWideText(u"<untouched>");
    // A view has no foreign keys. The call still answers 1 and leaves the value alone, so an empty
    // result differs from a failure only by the return value.
    ASSERT_EQ(Root()->ListForeignKeys(&value, u"v", nullptr, mDescription.Get(), 0x20), 1);
    EXPECT_EQ(TextOf(value), u"<untouched>");

    CHostString schemas;
    ASSERT_EQ(Root()->ListSchemasAndTables(&schemas, mDescription.Get(), 0x11), 1);
    const char16_t* text = schemas.GetWideText();
    bool found = false;
    // Looks for one line instead of comparing the whole text, since the server may hold other
    // schemas. A null text counts as empty.
    for (const std::u16string& line : Lines(text ? text : u""))
        if (line == kSchema + u"\tchild é\tparent") found = true;
    EXPECT_TRUE(found) << Narrow(text ? text : u"");

    ASSERT_EQ(Root()->GetNativeTypeList(nullptr, &value), 1);
    EXPECT_EQ(Lines(TextOf(value)).size(), 36u);  // the last line break leaves an empty last line
}

}  // namespace
