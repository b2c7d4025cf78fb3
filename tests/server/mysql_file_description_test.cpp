// The MySQL table description against the throwaway server, loaded through
// the root as the root and the table contexts load it: items from SHOW FULL
// COLUMNS (automatic identifiers, NOT NULL, defaults including NULL, text
// with a quote and an expression the item cannot take), keys from SHOW
// INDEX (single-column unique and duplicate indexes, composite unique and
// primary keys as items of their own, an index named like a column), the
// rows of the older SHOW COLUMNS layout, missing tables and names that are
// not SQL; and a drop through the root that ends the table context of its
// handle.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "access/mysql/MySqlFileDescription.h"
#include "core/SharedRef.h"
#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"
#include "standin/HostFileDescription.h"
#include "standin/HostFileHandle.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

using File = CSharedRef<CFileDescription>;

// Null gives an empty string, and each unit outside ASCII becomes a '?'.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

// Building a std::u16string from a null pointer is undefined, so a missing name is turned into an
// empty one before it is compared.
std::u16string Text(const char16_t* text) { return text ? text : u""; }

// A description that asks the server with the older SHOW COLUMNS, whose rows
// have no Collation column.
class CPlainColumnsDescription final : public CMySqlFileDescription {
public:
    using CMySqlFileDescription::CMySqlFileDescription;
    // The destructor runs first, and the memory is freed only when bit 0 of the flags is set;
    // without it the storage stays with the caller.
    void DeletingDestructor(uint32_t flags) override {
        this->~CPlainColumnsDescription();
        if (flags & 1) ::operator delete(static_cast<void*>(this));
    }
    // SHOW FULL COLUMNS gives Collation as its third column. Without it Null, Key, Default and
    // Extra each stand one place earlier, so a reader with fixed positions would take the wrong
    // ones.
    int32_t BuildColumnsQuery(CWideTextBuilder& query) override {
        query.Clear();
        query.Append(u"SHOW COLUMNS FROM ");
        query.Append(SqlName().GetText());
        return 1;
    }
};

// One connection serves the test's own statements and the loads, and both report to the root's
// error context. A check of that context is only good for the call made just before it.
class MySqlFileDescriptionTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        mRoot = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        mDescription = tk::test::NamedServerDescription(u"mysqlfd");
        mConnection = gDriverModule->FindOrCreateConnection(mDescription.Get());
        ASSERT_NE(mConnection, nullptr);
        ASSERT_EQ(mConnection->Open(Context()), 1) << Narrow(Context()->GetErrorText());
        // Tables left by a run that was cut short would make the CREATE statements fail.
        for (const char16_t* table : kTables) Run(std::u16string(u"DROP TABLE IF EXISTS ") + table);
    }
    void TearDown() override {
        if (mConnection) {
            // The drops bypass Run, so one that fails here adds no failure to the test, for
            // instance when the connection never opened.
            for (const char16_t* table : kTables) mConnection->ExecuteSql(Context(), (std::u16string(u"DROP TABLE IF EXISTS ") + table).c_str());
            mConnection->Close(Context());
            gDriverModule->ReleaseConnection(mConnection);
        }
        // The root goes last, as Context() and ReleaseConnection above still need it.
        mRoot.Reset();
    }

    CErrorContext* Context() { return gDriverModule->GetRootErrorContext(); }
    bool Run(const std::u16string& sql) {
        const bool ran = mConnection->ExecuteSql(Context(), sql.c_str()) == 1;
        EXPECT_TRUE(ran) << Narrow(sql.c_str()) << ": " << Narrow(Context()->GetErrorText());
        return ran;
    }
    // The context is cleared first so that a report or code found afterwards belongs to this load.
    // Adopt takes over the reference the root returns; a failed load gives an empty File, which
    // callers test with Get().
    File Load(const char16_t* table) {
        Context()->Clear();
        return File::Adopt(gDriverModule->LoadTableDescription(table, mConnection));
    }
    // Besides collecting the names in key order, this checks that each key's own index equals its
    // position.
    static std::vector<std::u16string> KeyNames(CFileDescription& d) {
        std::vector<std::u16string> names;
        for (int32_t k = 0; k < d.GetKeyCount(); ++k) {
            EXPECT_EQ(d.KeyAt(k)->GetKeyIndex(), k) << "key " << k;
            names.push_back(Text(d.KeyAt(k)->GetName()));
        }
        return names;
    }

    // A test that creates a table has to list it here to have it dropped. The names are pasted
    // into the SQL as they stand, so the odd one is already quoted, with its inner backtick
    // doubled.
    static constexpr const char16_t* kTables[] = {u"md_shop", u"md_pair", u"md_named", u"md_canary",
                                                  u"md_wide", u"`md``odd`"};
    CHostRef<IDriverModule> mRoot;
    tk::test::ServerDescriptionPtr mDescription;
    CSqlConnection* mConnection = nullptr;
};

TEST_F(MySqlFileDescriptionTest, ColumnsBecomeItemsAndIndexesBecomeKeys) {
    ASSERT_TRUE(Run(u"CREATE TABLE md_shop (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(10) NOT NULL "
                    u"DEFAULT 'x''y', qty INT DEFAULT 0, seen DATETIME DEFAULT CURRENT_TIMESTAMP, note TEXT, "
                    u"email VARCHAR(40) UNIQUE, a INT, b INT, c INT, UNIQUE KEY u1 (a, b), KEY i2 (c))"));
    File d = Load(u"md_shop");
    ASSERT_NE(d.Get(), nullptr) << Narrow(Context()->GetErrorText());
    // An expression default that the item cannot take is no error of the load.
    EXPECT_FALSE(Context()->HasReport()) << Narrow(Context()->GetErrorText());
    EXPECT_EQ(Narrow(d->GetName()), "md_shop");
    // Nine columns and one item for the composite index u1. The loop below counts on exactly ten.
    ASSERT_EQ(d->GetItemCount(), 10);

    struct Expect {
        const char16_t* name;
        int32_t column;
        uint16_t flags;
        bool nullable;
    };
    // An index over one column puts its flags on that column: email is unique, c allows
    // duplicates. Columns a and b belong only to the composite u1 and keep no flags. The composite
    // takes column number 9, the next after the last real column.
    const Expect items[] = {
        {u"id", 0, ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_ASCENDING, false},
        {u"code", 1, 0, false},
        {u"qty", 2, 0, true},
        {u"seen", 3, 0, true},
        {u"note", 4, 0, true},
        {u"email", 5, ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING, true},
        {u"a", 6, 0, true},
        {u"b", 7, 0, true},
        {u"c", 8, ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING, true},
        {u"u1", 9, ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_COMPOSITE | ITEM_FLAG_ASCENDING, true},
    };
    for (int32_t i = 0; i < 10; ++i) {
        CItemDescription* item = d->ItemAt(i);
        SCOPED_TRACE(Narrow(items[i].name));
        EXPECT_EQ(Text(item->GetName()), items[i].name);
        EXPECT_EQ(Text(item->GetSqlTableName()), u"md_shop");
        EXPECT_EQ(item->GetColumnNumber(), items[i].column);
        EXPECT_EQ(item->GetFlags(), items[i].flags);
        // The composite item is no column of the table, so its nullability is not compared.
        if (i < 9) {
            EXPECT_EQ(item->IsNullable() != 0, items[i].nullable);
        }
    }
    CItemDescription* id = d->ItemAt(0);
    // AUTO_INCREMENT makes the INT column an automatic identifier; qty, a plain INT, stays an
    // ordinary 32-bit integer.
    EXPECT_EQ(id->GetItemType(), ITEM_AUTO_ID32);
    EXPECT_EQ(id->GetElementSize(), 4);
    EXPECT_EQ(id->GetKeyIndex(), 0);
    EXPECT_EQ(d->ItemAt(2)->GetItemType(), ITEM_INT32);
    EXPECT_EQ(d->ItemAt(4)->GetItemType(), ITEM_TEXT_MEMO);

    // The composite key is made of its columns, which are no keys themselves.
    CItemDescription* u1 = d->ItemAt(9);
    EXPECT_EQ(u1->GetItemType(), ITEM_BINARY);
    ASSERT_EQ(u1->GetComponentCount(), 2);
    EXPECT_EQ(Text(u1->ComponentAt(0)->GetName()), u"a");
    EXPECT_EQ(Text(u1->ComponentAt(1)->GetName()), u"b");
    // The composite's slot holds its components' slots and nothing more: two INT columns give 4 +
    // 4 = 8 bytes.
    EXPECT_EQ(u1->GetElementSize(), d->ItemAt(6)->GetElementSize() + d->ItemAt(7)->GetElementSize());
    // Key order is not item order: c is item 8 and u1 item 9, yet u1 comes before c among the
    // keys.
    EXPECT_EQ(KeyNames(*d), (std::vector<std::u16string>{u"id", u"email", u"u1", u"c"}));
    EXPECT_EQ(d->DefaultKey(), id);

    // Defaults: text with its quote, a number, NULL.
    CHostValue* code = d->ItemAt(1)->GetDefaultValue();
    // The type is checked before the text is read. In the SQL literal the quote is doubled, and
    // the default must hold it once.
    ASSERT_EQ(code->GetTypeCode(), uint32_t(HOSTTYPE_ANSI_STRING));
    ASSERT_FALSE(code->IsNull());
    const char* text = nullptr;
    code->GetAnsiText(&text);
    EXPECT_STREQ(text, "x'y");
    CHostValue* qty = d->ItemAt(2)->GetDefaultValue();
    ASSERT_EQ(qty->GetTypeCode(), uint32_t(HOSTTYPE_INT32));
    // Starting from -1 shows that the 0 was really read. A default of 0 must stay distinct from no
    // default, hence the check that it is not null.
    int32_t zero = -1;
    qty->GetStorage(&zero);
    EXPECT_FALSE(qty->IsNull());
    EXPECT_EQ(zero, 0);
    // Neither note nor email has a DEFAULT clause, and both must come out with a null default.
    EXPECT_TRUE(d->ItemAt(4)->GetDefaultValue()->IsNull());
    EXPECT_TRUE(d->ItemAt(5)->GetDefaultValue()->IsNull());
}

TEST_F(MySqlFileDescriptionTest, CompositePrimaryKeysWideIdentifiersAndIndexesNamedLikeColumns) {
    ASSERT_TRUE(Run(u"CREATE TABLE md_pair (k1 INT NOT NULL, k2 VARCHAR(5) NOT NULL, v INT, PRIMARY KEY (k1, k2))"));
    ASSERT_TRUE(Run(u"CREATE TABLE md_named (n BIGINT AUTO_INCREMENT PRIMARY KEY, a INT, b INT, "
                    u"UNIQUE KEY a (a, b))"));
    File pair = Load(u"md_pair");
    ASSERT_NE(pair.Get(), nullptr) << Narrow(Context()->GetErrorText());
    // Three columns and the composite primary key, which follows them as item 3.
    ASSERT_EQ(pair->GetItemCount(), 4);
    CItemDescription* primary = pair->ItemAt(3);
    EXPECT_EQ(Text(primary->GetName()), u"PRIMARY");
    // A composite primary key carries the unique flag as well, unlike the single-column primary
    // key of md_shop, which has the primary flag alone.
    EXPECT_EQ(primary->GetFlags(),
              ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_COMPOSITE | ITEM_FLAG_ASCENDING);
    EXPECT_EQ(primary->GetComponentCount(), 2);
    // SHOW COLUMNS marks k1 and k2 "PRI"; only automatic identifiers keep that.
    EXPECT_EQ(pair->ItemAt(0)->GetFlags(), 0);
    EXPECT_EQ(pair->ItemAt(1)->GetFlags(), 0);
    EXPECT_EQ(KeyNames(*pair), (std::vector<std::u16string>{u"PRIMARY"}));
    EXPECT_EQ(pair->DefaultKey(), primary);

    File named = Load(u"md_named");
    ASSERT_NE(named.Get(), nullptr) << Narrow(Context()->GetErrorText());
    EXPECT_EQ(named->ItemAt(0)->GetItemType(), ITEM_AUTO_ID64);
    EXPECT_EQ(named->ItemAt(0)->GetElementSize(), 8);
    ASSERT_EQ(named->GetItemCount(), 4);
    // The index is called a, as is a column. Its item takes the name a2, so a search by name
    // cannot confuse the two, while its first component is still the column a.
    EXPECT_EQ(Text(named->ItemAt(3)->GetName()), u"a2");
    EXPECT_EQ(Text(named->ItemAt(3)->ComponentAt(0)->GetName()), u"a");
    EXPECT_EQ(KeyNames(*named), (std::vector<std::u16string>{u"n", u"a2"}));
}

TEST_F(MySqlFileDescriptionTest, TheOlderColumnLayoutReadsTheSameItems) {
    ASSERT_TRUE(Run(u"CREATE TABLE md_wide (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(20) CHARACTER SET "
                    u"utf8mb4 NOT NULL DEFAULT 'n', amount DECIMAL(30,10) DEFAULT 1.50, note TEXT)"));
    File full = Load(u"md_wide");
    ASSERT_NE(full.Get(), nullptr) << Narrow(Context()->GetErrorText());
    auto* plainRaw = new CPlainColumnsDescription(mConnection, Context());
    // The object is created directly, so the reference that Adopt takes over has to be added
    // first.
    plainRaw->AddRefInternal();
    File plain = File::Adopt(plainRaw);
    // LoadTable is called on the object itself because a load through the root would not use this
    // class.
    ASSERT_EQ(plain->LoadTable(u"md_wide"), 1) << Narrow(Context()->GetErrorText());
    ASSERT_EQ(plain->GetItemCount(), full->GetItemCount());
    // Item types are left out of this comparison on purpose: the name column has a different type
    // in each layout, as checked after the loop. For defaults only their being null or not is
    // compared.
    for (int32_t i = 0; i < full->GetItemCount(); ++i) {
        CItemDescription* a = full->ItemAt(i);
        CItemDescription* b = plain->ItemAt(i);
        SCOPED_TRACE(Narrow(a->GetName()));
        EXPECT_EQ(Text(a->GetName()), Text(b->GetName()));
        EXPECT_EQ(a->GetFlags(), b->GetFlags());
        EXPECT_EQ(a->GetKeyIndex(), b->GetKeyIndex());
        EXPECT_EQ(a->IsNullable(), b->IsNullable());
        EXPECT_EQ(a->GetDecimalDigits(), b->GetDecimalDigits());
        EXPECT_EQ(a->GetDefaultValue()->IsNull(), b->GetDefaultValue()->IsNull());
    }
    // Without the collation a text column cannot become a UTF-16 one.
    EXPECT_EQ(full->ItemAt(1)->GetItemType(), ITEM_UNICODE_TEXT);
    EXPECT_EQ(plain->ItemAt(1)->GetItemType(), ITEM_TEXT);
    EXPECT_EQ(full->ItemAt(2)->GetDecimalDigits(), 10);
}

TEST_F(MySqlFileDescriptionTest, MissingTablesAndNamesThatAreNotSql) {
    ASSERT_TRUE(Run(u"CREATE TABLE md_canary (x INT)"));
    struct Case {
        const char16_t* name;
        int32_t baseCode;
        int32_t existsAnswer;  // TableExists: 1 only for "no such table"
    };
    // The second name must reach the server quoted as one name, so it is merely a table that does
    // not exist and the DROP inside it never runs. The third tries to close the quoting with a
    // backtick of its own.
    const Case cases[] = {
        {u"md_none", kServerErrorNoSuchTable, 1},
        {u"md_canary; DROP TABLE md_canary", kServerErrorNoSuchTable, 1},
        // A trailing blank is no table name at all (1103).
        {u"md_canary` ; DROP TABLE md_canary; -- ", 1103, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(Narrow(k.name));
        EXPECT_EQ(Load(k.name).Get(), nullptr);
        EXPECT_EQ(Context()->GetBaseCode(), k.baseCode) << Narrow(Context()->GetErrorText());
        int32_t exists = -1;
        Context()->Clear();
        // The return value tells whether the question was answered: "no such table" is an answer,
        // 1 with exists at 0, while any other error, such as 1103, returns 0. Starting exists at
        // -1 shows that it is written in both cases.
        EXPECT_EQ(gDriverModule->TableExists(&exists, k.name, mConnection), k.existsAnswer);
        EXPECT_EQ(exists, 0);
    }
    // The canary is still there, and a name with a quote in it is a name.
    File canary = Load(u"md_canary");
    ASSERT_NE(canary.Get(), nullptr) << Narrow(Context()->GetErrorText());
    // SQL needs the backtick doubled inside the quotes, but Load gets the bare name and has to do
    // the quoting itself.
    ASSERT_TRUE(Run(u"CREATE TABLE `md``odd` (x INT)"));
    File odd = Load(u"md`odd");
    ASSERT_NE(odd.Get(), nullptr) << Narrow(Context()->GetErrorText());
    EXPECT_EQ(odd->GetItemCount(), 1);
}

TEST_F(MySqlFileDescriptionTest, DroppingATableEndsTheTableContextOfItsHandle) {
    ASSERT_TRUE(Run(u"CREATE TABLE md_canary (x INT)"));
    standin::CHostFileDescription file(u"Canary", u"md_canary");
    standin::CHostFileHandle handle(12, 3);
    CHostContext* hostContext = gDriverModule->FindOrCreateHostContext(&handle, nullptr);
    ASSERT_NE(hostContext, nullptr);
    CTableContext* table = hostContext->FindOrCreateTableContext(&handle, mConnection, &file, nullptr);
    ASSERT_NE(table, nullptr);
    // Giving back the host context does not remove it from the pool, because the table context
    // found through it is still there.
    gDriverModule->ReleaseHostContext(&handle, hostContext);
    EXPECT_EQ(gDriverModule->GetPooledHostContextCount(), 1);

    // The drop gets the handle and the server description, not the table context, so it has to
    // find the open context by itself and end it.
    EXPECT_EQ(gDriverModule->DropTable(&handle, mDescription.Get(), nullptr, &file), 1)
        << Narrow(Context()->GetErrorText());
    EXPECT_EQ(Load(u"md_canary").Get(), nullptr);
    // The host context held only that table: it is gone with it.
    EXPECT_EQ(gDriverModule->GetPooledHostContextCount(), 0);
    // The reference from FindOrCreateTableContext keeps the object alive after the drop, so it can
    // still be asked: it has left its registry and is closed.
    EXPECT_EQ(table->GetRegistry(), nullptr);
    EXPECT_FALSE(table->IsOpen());
    ReleaseSharedObject(table);
    // This holds only after the release above; by then nothing may still refer to the host's file
    // description, which is a local of this test.
    EXPECT_EQ(file.References(), 0);
}

}  // namespace
