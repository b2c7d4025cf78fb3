// The MySQL table reader against the throwaway server, beyond the cases of
// mysql_file_description_test: the item type and slot size of every common
// column type as the server declares it, automatic identifiers of every
// integer width, an automatic identifier inside a composite primary key,
// prefix-length indexes (single and inside a composite), and the choice of
// the default key among unique keys that can and cannot be NULL.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/mysql/MySqlFileDescription.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

std::u16string U16(const std::string& utf8) { return CConnectionDescription::FromUtf8(utf8); }

// Keeps plain ASCII and turns each other UTF-16 code unit into '?', so a comparison through it is
// exact only for ASCII names. A null pointer gives an empty string, which lets it take an error
// text or name without a check.
std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

using File = CSharedRef<CFileDescription>;

// The fixture holds one open server connection and one error context for each test. Both are raw
// pointers that start as null and are given back by hand in TearDown. Tests create their tables
// with Run, read them back with Load and then compare the description's items and keys with what
// was declared.
class MySqlTableReaderTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        // The module is created before anything else here because the following steps go through
        // gDriverModule.
        m_root = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        m_connectionDescription = tk::test::NamedServerDescription(u"tablereader");
        m_connection = gDriverModule->FindOrCreateConnection(m_connectionDescription.Get());
        // A fatal failure in SetUp skips the test body but still runs TearDown. At this point
        // m_context is still null, which is why TearDown checks both pointers separately.
        ASSERT_NE(m_connection, nullptr);
        m_context = new CErrorContext;
        m_context->AddRef();
        ASSERT_EQ(m_connection->Open(m_context), 1) << Narrow(m_context->GetErrorText());
        // Tables left by a run that was cut short would make the plain CREATE TABLE statements
        // fail, so they go before the test as well as after it.
        DropTables();
    }
    void TearDown() override {
        if (m_connection) {
            // The tables go while the connection is still open, and the context is released only
            // after the drops and the close that take it.
            DropTables();
            m_connection->Close(m_context);
            gDriverModule->ReleaseConnection(m_connection);
        }
        if (m_context) m_context->Release();
        m_root.Reset();
    }
    // A test that creates a table under a new name has to add it to this list. The results are not
    // looked at. The backticks keep `tr.dot` one name; without them the server would read table
    // dot in database tr.
    void DropTables() {
        for (const char16_t* sql : {u"DROP TABLE IF EXISTS tr_types", u"DROP TABLE IF EXISTS tr_ids",
                                    u"DROP TABLE IF EXISTS tr_group", u"DROP TABLE IF EXISTS tr_prefix",
                                    u"DROP TABLE IF EXISTS tr_unique", u"DROP TABLE IF EXISTS tr_generated",
                                    u"DROP TABLE IF EXISTS tr_order", u"DROP TABLE IF EXISTS `tr.dot`"})
            m_connection->ExecuteSql(m_context, sql);
    }
    // A failed statement is recorded here with its text and the server's error, so a caller that
    // ignores the result still fails the test. The result is there for callers that must stop,
    // through ASSERT_TRUE.
    bool Run(const std::u16string& sql) {
        const bool ran = m_connection->ExecuteSql(m_context, sql.c_str()) == 1;
        EXPECT_TRUE(ran) << Narrow(sql.c_str()) << ": " << Narrow(m_context->GetErrorText());
        return ran;
    }
    // The table read from the server into a MySQL description, or null.
    File Load(const char16_t* table) {
        // Without this, a report left by an earlier statement could be taken for one of this load,
        // for example where a test checks HasReport afterwards.
        m_context->Clear();
        auto* d = new CMySqlFileDescription(m_connection, m_context);
        // This reference is the one `file` takes over, so the early return of null below also lets
        // the description go.
        d->AddRefInternal();
        File file = File::Adopt(d);
        if (!d->LoadTable(table)) return nullptr;
        return file;
    }
    // Returns the key names in key order and checks on the way that each item's own key index
    // agrees with the position KeyAt found it at.
    static std::vector<std::string> KeyNames(CFileDescription& d) {
        std::vector<std::string> names;
        for (int32_t k = 0; k < d.GetKeyCount(); ++k) {
            EXPECT_EQ(d.KeyAt(k)->GetKeyIndex(), k);
            names.push_back(Narrow(d.KeyAt(k)->GetName()));
        }
        return names;
    }

    CHostRef<IDriverModule> m_root;
    tk::test::ServerDescriptionPtr m_connectionDescription;
    CSqlConnection* m_connection = nullptr;
    CErrorContext* m_context = nullptr;
};

TEST_F(MySqlTableReaderTest, EveryCommonColumnTypeGetsATypeThatHoldsItsValues) {
    const struct {
        const char16_t* declared;
        int32_t itemType;
        int32_t size;  // -1: not checked
    } cases[] = {
        {u"TINYINT", ITEM_INT8, 1},
        {u"TINYINT UNSIGNED", ITEM_UINT8, 1},
        {u"SMALLINT", ITEM_INT16, 2},
        {u"SMALLINT UNSIGNED", ITEM_UINT16, 2},
        {u"MEDIUMINT", ITEM_INT32, 4},
        {u"INT", ITEM_INT32, 4},
        {u"INT UNSIGNED", ITEM_UINT32, 4},
        {u"BIGINT", ITEM_INT64, 8},
        {u"BIGINT UNSIGNED", ITEM_UINT64, 8},
        {u"FLOAT", ITEM_REAL32, 4},
        {u"DOUBLE", ITEM_REAL64, 8},
        {u"DECIMAL(10,2)", ITEM_CURRENCY, 10},
        {u"DECIMAL(30,10)", ITEM_NUMERIC, -1},
        {u"DATE", ITEM_DATE, -1},
        {u"TIME", ITEM_TIME, -1},
        {u"DATETIME", ITEM_DATETIME, 8},
        {u"TIMESTAMP NULL", ITEM_DATETIME, 8},
        {u"CHAR(10)", ITEM_TEXT, 11},
        {u"VARCHAR(50)", ITEM_TEXT, 51},
        {u"VARCHAR(20) CHARACTER SET utf8mb4", ITEM_UNICODE_TEXT, -1},
        {u"TEXT", ITEM_TEXT_MEMO, 8},
        {u"LONGTEXT", ITEM_TEXT_MEMO, 8},
        {u"TEXT CHARACTER SET utf8mb4", ITEM_UNICODE_MEMO, 8},
        {u"BLOB", ITEM_BINARY_MEMO, 8},
        {u"LONGBLOB", ITEM_BINARY_MEMO, 8},
        {u"VARBINARY(16)", ITEM_BINARY, -1},
    };
    // Builds one table with a column for each case, named c0, c1 and so on, so that a case's index
    // is also its item index in the description.
    std::u16string create = u"CREATE TABLE tr_types (";
    for (size_t i = 0; i < std::size(cases); ++i)
        create += (i ? u", c" : u"c") + U16(std::to_string(i)) + u" " + cases[i].declared;
    // Columns that name no character set become latin1, one byte a character: CHAR(10) is expected
    // as 11 bytes and VARCHAR(50) as 51. The cases that name utf8mb4 are expected as the Unicode
    // item types instead.
    create += u") DEFAULT CHARSET=latin1";
    ASSERT_TRUE(Run(create));

    File d = Load(u"tr_types");
    ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
    ASSERT_EQ(d->GetItemCount(), int32_t(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) {
        CItemDescription* item = d->ItemAt(int32_t(i));
        SCOPED_TRACE(Narrow(cases[i].declared));
        EXPECT_EQ(item->GetItemType(), cases[i].itemType);
        if (cases[i].size >= 0) {
            EXPECT_EQ(item->GetElementSize(), cases[i].size);
        }
        // Holds for every case because none is declared NOT NULL. TIMESTAMP says NULL outright
        // since a server may otherwise make such a column NOT NULL by itself.
        EXPECT_TRUE(item->IsNullable());
        EXPECT_EQ(item->GetFlags(), 0);
    }
    // Item 12 is DECIMAL(30,10): 30 digits in all less 10 decimals leaves 20 before the point. A
    // case inserted above it shifts this index.
    EXPECT_EQ(d->ItemAt(12)->GetIntegerDigits(), 20);
    EXPECT_EQ(d->ItemAt(12)->GetDecimalDigits(), 10);
    EXPECT_EQ(d->GetKeyCount(), 0);
    // The memos are TEXT, LONGTEXT, the utf8mb4 TEXT, BLOB and LONGBLOB.
    EXPECT_EQ(d->GetMemoCount(), 5);
}

// The slot need not match the column's width: TINYINT and SMALLINT UNSIGNED are expected in 64-bit
// identifiers, while MEDIUMINT, INT and INT UNSIGNED take 32-bit ones.
TEST_F(MySqlTableReaderTest, AutomaticIdentifiersOfEveryWidthGetSlotsOfTheirType) {
    const struct {
        const char16_t* declared;
        int32_t itemType;
        int32_t size;
    } cases[] = {
        {u"TINYINT", ITEM_AUTO_ID64, 8},       {u"SMALLINT UNSIGNED", ITEM_AUTO_ID64, 8},
        {u"MEDIUMINT", ITEM_AUTO_ID32, 4},     {u"INT", ITEM_AUTO_ID32, 4},
        {u"INT UNSIGNED", ITEM_AUTO_ID32, 4},  {u"BIGINT", ITEM_AUTO_ID64, 8},
        {u"BIGINT UNSIGNED", ITEM_AUTO_ID64, 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(Narrow(k.declared));
        // Every case reuses the same table name, so the table of the case before has to go first.
        Run(u"DROP TABLE IF EXISTS tr_ids");
        ASSERT_TRUE(Run(u"CREATE TABLE tr_ids (id " + std::u16string(k.declared) +
                        u" NOT NULL AUTO_INCREMENT PRIMARY KEY, v INT)"));
        File d = Load(u"tr_ids");
        ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
        CItemDescription* id = d->ItemAt(0);
        EXPECT_EQ(id->GetItemType(), k.itemType);
        EXPECT_EQ(id->GetElementSize(), k.size);
        // The unique flag is absent here, unlike on the ordinary INT primary key in the
        // prefix-index test, whose expected flags include it.
        EXPECT_EQ(id->GetFlags(), ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_ASCENDING);
        EXPECT_EQ(id->GetKeyIndex(), 0);
        EXPECT_FALSE(id->IsNullable());
        EXPECT_EQ(d->DefaultKey(), id);
        // The record is the identifier's slot plus 4 bytes for v: 8 + 4 = 12 for BIGINT, 4 + 4 = 8
        // for INT.
        EXPECT_EQ(d->GetRecordSize(), k.size + 4);
    }
}

TEST_F(MySqlTableReaderTest, AnIdentifierInsideACompositePrimaryKeyIsNotUniqueAlone) {
    // Each group numbers its own rows: id repeats across groups.
    ASSERT_TRUE(Run(u"CREATE TABLE tr_group (grp INT NOT NULL, id INT NOT NULL AUTO_INCREMENT, v INT, "
                    u"PRIMARY KEY (grp, id)) ENGINE=MyISAM"));
    // MyISAM numbers the second key column separately for each grp, so the rows get (1,1), (1,2)
    // and (2,1), and id 1 occurs twice. InnoDB would refuse the table, as it wants the automatic
    // column first in some index.
    ASSERT_TRUE(Run(u"INSERT INTO tr_group (grp, v) VALUES (1, 10), (1, 11), (2, 20)"));
    File d = Load(u"tr_group");
    ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
    // Three columns and one further item for the composite key, which follows them at index 3.
    ASSERT_EQ(d->GetItemCount(), 4);
    CItemDescription* id = d->ItemAt(1);
    CItemDescription* primary = d->ItemAt(3);
    EXPECT_EQ(id->GetItemType(), ITEM_AUTO_ID32);
    EXPECT_FALSE(id->IsPrimaryKey());
    EXPECT_FALSE(id->IsUniqueKey());
    EXPECT_EQ(Narrow(primary->GetName()), "PRIMARY");
    EXPECT_TRUE(primary->IsPrimaryKey());
    EXPECT_TRUE(primary->IsCompositeKey());
    ASSERT_EQ(primary->GetComponentCount(), 2);
    // The component is the column's own item, compared by pointer, not a copy of it.
    EXPECT_EQ(primary->ComponentAt(1), id);
    // The whole primary key identifies a row, not the identifier alone.
    EXPECT_EQ(d->DefaultKey(), primary);
    // The identifier counts as a key of its own, ahead of PRIMARY, although no index covers it
    // alone.
    EXPECT_EQ(KeyNames(*d), (std::vector<std::string>{"id", "PRIMARY"}));
}

TEST_F(MySqlTableReaderTest, PrefixLengthIndexesAreKeysOfTheirWholeColumns) {
    ASSERT_TRUE(Run(u"CREATE TABLE tr_prefix (id INT NOT NULL PRIMARY KEY, name VARCHAR(40), code VARCHAR(30), "
                    u"note TEXT, KEY by_name (name(10)), UNIQUE KEY by_code (code(4)), KEY pair (id, note(20))) "
                    u"DEFAULT CHARSET=latin1"));
    File d = Load(u"tr_prefix");
    ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
    EXPECT_FALSE(m_context->HasReport()) << Narrow(m_context->GetErrorText());
    // Four columns plus the composite `pair`. The single-column indexes by_name and by_code add no
    // item; they show as flags on their columns.
    ASSERT_EQ(d->GetItemCount(), 5);
    EXPECT_EQ(d->ItemAt(0)->GetFlags(), ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);
    EXPECT_EQ(d->ItemAt(1)->GetFlags(), ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING);
    EXPECT_EQ(d->ItemAt(2)->GetFlags(), ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);
    // A composite over a memo prefix: the memo's slot size counts.
    CItemDescription* pair = d->ItemAt(4);
    EXPECT_EQ(Narrow(pair->GetName()), "pair");
    EXPECT_EQ(pair->GetFlags(), ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_COMPOSITE | ITEM_FLAG_ASCENDING);
    ASSERT_EQ(pair->GetComponentCount(), 2);
    EXPECT_EQ(Narrow(pair->ComponentAt(1)->GetName()), "note");
    // The composite's bytes come on top of the stored record, so the full record size is the
    // stored size plus the composite's total size.
    EXPECT_EQ(d->GetStoredRecordSize() + pair->GetTotalSize(), d->GetRecordSize());
    EXPECT_EQ(d->DefaultKey(), d->ItemAt(0));
}

TEST_F(MySqlTableReaderTest, TheDefaultKeyPrefersAUniqueKeyThatCannotBeNull) {
    ASSERT_TRUE(Run(u"CREATE TABLE tr_unique (a INT, b INT NOT NULL, c INT, UNIQUE KEY ua (a), UNIQUE KEY ub (b), "
                    u"KEY kc (c))"));
    File d = Load(u"tr_unique");
    ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
    ASSERT_EQ(d->GetItemCount(), 3);
    EXPECT_TRUE(d->ItemAt(0)->IsNullable());
    EXPECT_FALSE(d->ItemAt(1)->IsNullable());
    EXPECT_EQ(d->GetKeyCount(), 3);
    // Column a has a unique key and comes first, but a UNIQUE index admits several rows with NULL,
    // so it cannot identify every row. Column b, unique and NOT NULL, is expected instead.
    EXPECT_EQ(d->DefaultKey(), d->ItemAt(1));
}

TEST_F(MySqlTableReaderTest, ColumnsTheServerComputesAreReadOnly) {
    // PERSISTENT and INVISIBLE in this form are MariaDB syntax, so the test needs such a server.
    ASSERT_TRUE(Run(u"CREATE TABLE tr_generated (id INT NOT NULL PRIMARY KEY, a INT, v INT AS (a + 1) VIRTUAL, "
                    u"s INT AS (a * 2) STORED, p INT AS (a * 3) PERSISTENT, h INT INVISIBLE DEFAULT 5, "
                    u"t TIMESTAMP NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP)"));
    File d = Load(u"tr_generated");
    ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
    // The invisible column h has to be among the seven, although a SELECT * would leave it out.
    ASSERT_EQ(d->GetItemCount(), 7);
    // An invisible column is written when it is named; a default or an
    // update of the server's is no generated value.
    const bool writable[] = {true, true, false, false, false, true, true};
    // The flags follow the declared order id, a, v, s, p, h, t; the three false ones are the
    // computed v, s and p.
    for (int32_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(Narrow(d->ItemAt(i)->GetName()));
        EXPECT_EQ(d->ItemAt(i)->IsWritable() != 0, writable[i]);
    }
}

TEST_F(MySqlTableReaderTest, KeysTakeTheOrderOfTheirIndex) {
    // A server that accepts DESC in an index but ignores it would fail the checks below.
    ASSERT_TRUE(Run(u"CREATE TABLE tr_order (id INT NOT NULL PRIMARY KEY, a INT, b INT, c INT, KEY down (c DESC), "
                    u"KEY first_down (a DESC, b), KEY up (b))"));
    File d = Load(u"tr_order");
    ASSERT_NE(d.Get(), nullptr) << Narrow(m_context->GetErrorText());
    CItemDescription* c = d->ItemAt(3);
    EXPECT_TRUE(c->IsDescending(1));
    EXPECT_FALSE(c->IsAscending(1));
    EXPECT_EQ(c->GetFlags(), ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_DESCENDING);
    // Column b is also the second part of first_down; its own direction is expected from the index
    // `up`.
    EXPECT_TRUE(d->ItemAt(2)->IsAscending(1));
    ASSERT_EQ(d->GetItemCount(), 5);
    CItemDescription* firstDown = d->ItemAt(4);
    EXPECT_EQ(Narrow(firstDown->GetName()), "first_down");
    // The composite mixes a descending a with an ascending b and is expected to take the direction
    // of its first column.
    EXPECT_TRUE(firstDown->IsDescending(1));
}

TEST_F(MySqlTableReaderTest, ATableNameHoldingADotIsOneName) {
    ASSERT_TRUE(Run(u"CREATE TABLE `tr.dot` (id INT NOT NULL PRIMARY KEY, v VARCHAR(5))"));
    m_context->Clear();
    // The name is passed without backticks, and this goes through the module instead of Load, so
    // the context is cleared above and the description is released by hand at the end.
    CFileDescription* d = gDriverModule->LoadTableDescription(u"tr.dot", m_connection);
    ASSERT_NE(d, nullptr) << Narrow(m_context->GetErrorText());
    EXPECT_EQ(Narrow(d->GetName()), "tr.dot");
    EXPECT_EQ(d->GetItemCount(), 2);
    d->ReleaseInternal();
}

}  // namespace
