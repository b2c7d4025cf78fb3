// The table context's life cycle against the throwaway server, with host
// descriptions made of the stand-in host's items: opening a table (the
// server's description reconciled with the host's, the runtime file built
// over both, a missing item or table refused and asked again), creating a
// table with its indexes through the default cursor (drop first, the retry
// with long text types, a CREATE INDEX the server refuses), opening or
// creating, dropping (an absent table, a drop a foreign key refuses),
// deleting every row and closing.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "access/FileDescription.h"
#include "access/TableContext.h"
#include "access/mysql/MySqlTableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RecordCache.h"
#include "records/RowBuffer.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"
#include "tests/support/TableContextFixture.h"

namespace {

using standin::CHostItem;
using tk::test::HostTable;
using tk::test::TestServer;

// Takes the host's UTF-16 text down to a narrow string, so that results compare with plain
// literals and print readably when an expectation fails.
std::string Narrow(const char16_t* text) { return tk::test::AsciiOf(text); }

// Shifts the letters A to Z by the ASCII distance and leaves other bytes alone, e.g.
// "ENGINE=InnoDB" becomes "engine=innodb". The searches in CREATE TABLE text therefore do not
// depend on the case in which the server writes its keywords.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

class TableContextTest : public tk::test::TableContextServerTest {
protected:
    // tc_child is listed ahead of tc_shop because its foreign key references that table, and
    // InnoDB refuses to drop a referenced table while the child exists. A test that creates a
    // table of a new name has to add the name here.
    TableContextTest()
        : TableContextServerTest(u"tablectx", {u"tc_child", u"tc_shop", u"tc_pair", u"tc_wide", u"tc_memo", u"tc_new"}) {}


    // A shop table as the host describes it: an identifier, a code, a count.
    static void DescribeShop(HostTable& host) {
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        // The host's text length counts the terminating character, so 11 here matches VARCHAR(10)
        // on the server.
        host.Add(u"code", ITEM_TEXT, 11);
        host.Add(u"qty", ITEM_INT32, 4);
    }

};

TEST_F(TableContextTest, OpenReadsTheServerDescriptionAndBuildsTheRuntimeFile) {
    // The column `extra` is unknown to the host on purpose: it makes the server's count of columns
    // (4) differ from the count of runtime items (3).
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT, extra INT)"));
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    // The quoted name is already there before the first Open, so it does not depend on the
    // server's description.
    EXPECT_EQ(Narrow(table->GetQuotedTableName().GetText()), "`tc_shop`");

    ASSERT_EQ(table->Open(), 1) << Error();
    EXPECT_TRUE(table->IsOpen());
    EXPECT_TRUE(table->IsVerified());
    // The server describes every column, the host's three become runtime
    // items, each with its server column.
    ASSERT_NE(table->GetServerDescription(), nullptr);
    EXPECT_EQ(table->GetServerDescription()->GetItemCount(), 4);
    CRuntimeFile* file = table->GetRuntimeFile();
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(file->GetItemCount(), 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_NE(file->GetItem(i)->GetServerDescription(), nullptr) << i;
    // Open again changes nothing; Close answers 1 twice and leaves it closed.
    EXPECT_EQ(table->Open(), 1);
    // The same pointer shows that the second Open returned early and did not rebuild the runtime
    // file. Items taken from the file before it stay valid.
    EXPECT_EQ(table->GetRuntimeFile(), file);
    EXPECT_EQ(table->Close(), 1);
    EXPECT_FALSE(table->IsOpen());
    EXPECT_EQ(table->Close(), 1);
    // The verification is kept: the server is not asked again.
    ASSERT_TRUE(Run(u"DROP TABLE tc_shop"));
    // Succeeds although the table is gone, because a successful check outlives Close. DropTable
    // does discard it, as the drop test below shows.
    EXPECT_EQ(table->Open(), 1);
    // After three opens and two closes the context still holds a single reference to the host's
    // description, so opening again does not add to the count.
    EXPECT_EQ(host.Description()->References(), 1);
}

TEST_F(TableContextTest, OpenRefusesAMissingItemAndAsksAgain) {
    // The host also describes `qty`, which this table lacks. Columns the host does not know are
    // accepted, items the server does not know are not.
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10))"));
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    EXPECT_EQ(table->Open(), 0);
    EXPECT_FALSE(table->IsOpen());
    // Error 20 is the refusal for an item without a server column. Its text has to carry the
    // item's name, or the host could not tell which one is meant.
    EXPECT_EQ(mContext->GetErrorId(), 20u) << Error();
    EXPECT_NE(Error().find("qty"), std::string::npos) << Error();
    // A refused open leaves no runtime file behind, so a caller must look at the result before
    // asking for items.
    EXPECT_EQ(table->GetRuntimeFile(), nullptr);

    // The column arrives: the next Open asks the server again.
    ASSERT_TRUE(Run(u"ALTER TABLE tc_shop ADD COLUMN qty INT"));
    // Empties the error context, so that a message printed below belongs to the second Open and
    // not to the refusal.
    mContext->Clear();
    // A failed check is not remembered, unlike a successful one. If it were, the context could not
    // recover from an ALTER TABLE without being made anew.
    EXPECT_EQ(table->Open(), 1) << Error();
    EXPECT_TRUE(table->IsOpen());
}

TEST_F(TableContextTest, OpenOfAMissingTableNamesTheFile) {
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    EXPECT_EQ(table->Open(), 0);
    EXPECT_FALSE(table->IsOpen());
    // The server's refusal stands with the file named before it.
    EXPECT_NE(mContext->GetErrorLevel(), 1);
    EXPECT_NE(Error().find("tc_shop"), std::string::npos) << Error();
    // A plain Open does not create what it fails to find; that is left to OpenOrCreate.
    EXPECT_FALSE(Exists(u"tc_shop"));
}

TEST_F(TableContextTest, CreateTableWritesTheTableAndItsIndexes) {
    HostTable& host = NewHost(u"tc_pair");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    // `a` and `b` carry no key flag of their own. They are indexed through the composite key
    // alone, which keeps the index counts below unambiguous.
    CHostItem* a = host.Add(u"a", ITEM_INT32, 4);
    CHostItem* b = host.Add(u"b", ITEM_TEXT, 21);
    host.Add(u"c", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    host.Add(u"email", ITEM_TEXT, 41, ITEM_FLAG_UNIQUE_KEY);
    host.AddComposite(u"ab", ITEM_FLAG_DUPLICATE_KEY, {a, b});
    CTableContext* table = NewTable(host);

    // Read before the call, because the generated name carries the counter's value from before it
    // is raised.
    const int32_t counter = gIndexNameCounter;
    // Dropping first a table that is not there: the DROP's error goes.
    ASSERT_EQ(table->CreateTable(0, 1), 1) << Error();
    // Level 1 is the state without an error. The refused DROP must not show through once the
    // CREATE has succeeded.
    EXPECT_EQ(mContext->GetErrorLevel(), 1) << Error();
    EXPECT_TRUE(table->IsOpen());
    EXPECT_TRUE(table->IsVerified());
    // Raised by one although three secondary keys are described: the duplicate key on `c` alone
    // needs a generated name.
    EXPECT_EQ(gIndexNameCounter, counter + 1);

    const std::string created = Lower(CreateText(u"tc_pair"));
    EXPECT_NE(created.find("engine=innodb"), std::string::npos) << created;
    // The duplicate key gets a generated index, the composite one its own
    // name; the unique key is declared by CREATE TABLE itself.
    std::vector<std::string> indexes = Indexes(u"tc_pair");
    std::string generated;
    int32_t abColumns = 0;
    // An entry reads "index:column", with one entry for each column, so the composite key appears
    // twice, once for `a` and once for `b`. Searching with rfind from position 0 can match at the
    // start only, which makes it a prefix test.
    for (const std::string& index : indexes) {
        if (index.rfind("TKIDX", 0) == 0) generated = index;
        if (index.rfind("ab:", 0) == 0) ++abColumns;
    }
    EXPECT_EQ(abColumns, 2) << testing::PrintToString(indexes);
    ASSERT_FALSE(generated.empty()) << testing::PrintToString(indexes);
    EXPECT_EQ(generated.substr(generated.size() - 2), ":c");
    // "TKIDX", the time in seconds, the counter.
    const std::string digits = generated.substr(5, generated.size() - 7);
    // The 7 characters cut off above are the 5 of "TKIDX" and the 2 of ":c". With counter 7,
    // "TKIDX17000000007:c" has 18 characters and leaves the 11 digits "17000000007", whose tail
    // must be "7".
    EXPECT_EQ(digits.substr(digits.size() - std::to_string(counter).size()), std::to_string(counter));
    // More than eight digits must stand before the counter. In the example 11 is greater than 1 +
    // 8, so the time is really part of the name and not just the counter.
    EXPECT_GT(digits.size(), std::to_string(counter).size() + 8);
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "email:email"), indexes.end())
        << testing::PrintToString(indexes);
    // PRIMARY is the name MySQL itself gives to a primary key's index.
    EXPECT_NE(std::find(indexes.begin(), indexes.end(), "PRIMARY:id"), indexes.end());

    // Created again with drop first: the rows go, the table stays usable.
    ASSERT_TRUE(Run(u"INSERT INTO tc_pair (id, a, b, c, email) VALUES (1, 2, 'x', 3, 'e')"));
    mContext->Clear();
    ASSERT_EQ(table->CreateTable(0, 1), 1) << Error();
    // The row inserted above serves as a witness: it could survive only if the second CreateTable
    // had skipped the drop.
    EXPECT_TRUE(Rows(u"SELECT * FROM tc_pair").empty());
}

TEST_F(TableContextTest, UniqueKeysGetIndexesWhenTheFlagsAskForThem) {
    HostTable& host = NewHost(u"tc_pair");
    host.Add(u"id", ITEM_INT32, 4);
    host.Add(u"c", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    host.Add(u"u", ITEM_INT32, 4, ITEM_FLAG_UNIQUE_KEY);
    CTableContext* table = NewTable(host);
    // Has to be set before CreateTable, which writes the indexes. With this flag alone the
    // generated index goes to the unique key `u`, and the duplicate key `c` gets none.
    table->SetIndexFlags(kIndexUniqueKeys);
    ASSERT_EQ(table->CreateTable(0, 0), 1) << Error();
    int32_t generated = 0;
    for (const std::string& index : Indexes(u"tc_pair"))
        if (index.rfind("TKIDX", 0) == 0) {
            ++generated;
            EXPECT_EQ(index.substr(index.size() - 2), ":u");
        }
    // Together with the check of the ":u" ending in the loop, a count of one proves that no
    // generated index was made for `c`.
    EXPECT_EQ(generated, 1);
}

TEST_F(TableContextTest, AFailingIndexLeavesItsErrorAndTheTableVerifies) {
    // The server refuses an index of that name; the duplicate key after it
    // still gets its index.
    HostTable& host = NewHost(u"tc_memo");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    CHostItem* a = host.Add(u"a", ITEM_INT32, 4);
    CHostItem* b = host.Add(u"b", ITEM_INT32, 4);
    // MySQL reserves the name PRIMARY for the primary key, so a CREATE INDEX with this name is
    // refused whatever its columns are. It is described before `c` so that the failure comes
    // first.
    host.AddComposite(u"PRIMARY", ITEM_FLAG_DUPLICATE_KEY, {a, b});
    host.Add(u"c", ITEM_INT32, 4, ITEM_FLAG_DUPLICATE_KEY);
    CTableContext* table = NewTable(host);
    // The answer is 1 even though an index failed: it speaks for the table, not for its indexes. A
    // caller who needs the indexes has to look at the error context as well.
    ASSERT_EQ(table->CreateTable(0, 0), 1) << Error();
    EXPECT_TRUE(table->IsOpen());
    EXPECT_NE(mContext->GetErrorLevel(), 1);
    EXPECT_NE(Error().find("PRIMARY"), std::string::npos) << Error();
    EXPECT_TRUE(Exists(u"tc_memo"));
    const std::vector<std::string> indexes = Indexes(u"tc_memo");
    // The one generated index belongs to `c`, so the loop over the keys went on after the refusal.
    EXPECT_EQ(std::count_if(indexes.begin(), indexes.end(),
                            [](const std::string& index) { return index.rfind("TKIDX", 0) == 0; }),
              1)
        << testing::PrintToString(indexes);
}

TEST_F(TableContextTest, ARefusedLongVarcharIsCreatedAsLongText) {
    // Without strict mode the server would turn an overlong VARCHAR into a text type with a mere
    // warning. The first CREATE TABLE would then succeed, and the retry would not be tested.
    ASSERT_TRUE(Run(u"SET SESSION sql_mode = 'STRICT_ALL_TABLES'"));
    HostTable& host = NewHost(u"tc_wide");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    // 70001 with the terminating character means 70000 characters, above the 65535 a VARCHAR can
    // have.
    host.Add(u"body", ITEM_TEXT, 70001);
    host.Add(u"code", ITEM_TEXT, 11);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->CreateTable(0, 0), 1) << Error();
    // The refusal of the first attempt is cleared once the retry succeeds, so the host sees no
    // error.
    EXPECT_EQ(mContext->GetErrorLevel(), 1) << Error();
    const std::string created = Lower(CreateText(u"tc_wide"));
    EXPECT_NE(created.find("`body` longtext"), std::string::npos) << created;
    // The short text keeps its type: the retry widens the long texts and does not turn each text
    // column into LONGTEXT.
    EXPECT_NE(created.find("`code` varchar(10)"), std::string::npos) << created;
}

TEST_F(TableContextTest, OpenOrCreateCreatesOnlyAMissingTable) {
    HostTable& host = NewHost(u"tc_new");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->OpenOrCreate(0, 0), 1) << Error();
    EXPECT_TRUE(table->IsOpen());
    EXPECT_TRUE(Exists(u"tc_new"));
    ASSERT_TRUE(Run(u"INSERT INTO tc_new (id, code, qty) VALUES (1, 'a', 2)"));

    // An existing table is opened, not created again: its row stays.
    CTableContext* again = NewTable(host);
    // A second context on the same description has made no check of its own yet, so it must find
    // the table on the server.
    ASSERT_EQ(again->OpenOrCreate(0, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT id FROM tc_new").size(), 1u);

    // An existing table without one of the items is refused.
    HostTable& wider = NewHost(u"tc_new");
    DescribeShop(wider);
    wider.Add(u"price", ITEM_INT32, 4);
    CTableContext* refused = NewTable(wider);
    // A table that exists but does not fit is an error, not a reason to create. Treating both
    // cases alike would risk the rows already stored, which is why the row is counted again below.
    EXPECT_EQ(refused->OpenOrCreate(0, 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 20u) << Error();
    EXPECT_FALSE(refused->IsOpen());
    EXPECT_EQ(Rows(u"SELECT id FROM tc_new").size(), 1u);
}

TEST_F(TableContextTest, DropTableDropsAndToleratesOnlyAnAbsentTable) {
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    // Dropping through an open context also closes it, so no Close is needed beforehand.
    EXPECT_EQ(table->DropTable(), 1) << Error();
    EXPECT_FALSE(table->IsOpen());
    EXPECT_FALSE(Exists(u"tc_shop"));
    // Absent now: the drop still answers 1, and Open asks the server again.
    mContext->Clear();
    EXPECT_EQ(table->DropTable(), 1) << Error();
    // Fails because DropTable threw away the earlier check. After a mere Close, Open would have
    // answered 1 without asking the server.
    EXPECT_EQ(table->Open(), 0);

    // A drop the server refuses for a foreign key fails and keeps the table.
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT) ENGINE=InnoDB"));
    // Both tables name InnoDB explicitly, since the refusal depends on an engine that enforces
    // foreign keys.
    ASSERT_TRUE(Run(u"CREATE TABLE tc_child (id INT PRIMARY KEY, shop INT, FOREIGN KEY (shop) REFERENCES "
                    u"tc_shop (id)) ENGINE=InnoDB"));
    // This context is never opened: DropTable needs only the description and the connection.
    CTableContext* held = NewTable(host);
    EXPECT_EQ(held->DropTable(), 0);
    EXPECT_NE(mContext->GetErrorLevel(), 1);
    EXPECT_TRUE(Exists(u"tc_shop"));
}

TEST_F(TableContextTest, DeleteAllRecordsEmptiesTheTableAndClosesTheFile) {
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tc_shop VALUES (1, 'a', 1), (2, 'b', 2)"));
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    ASSERT_EQ(table->DeleteAllRecords(), 1) << Error();
    // Emptying the table leaves the context closed, so a caller has to open it again before
    // reading or adding records.
    EXPECT_FALSE(table->IsOpen());
    EXPECT_TRUE(Rows(u"SELECT * FROM tc_shop").empty());
    EXPECT_TRUE(Exists(u"tc_shop"));
}

TEST_F(TableContextTest, CursorsAreFoundByKeyNameWithoutCaseAndDroppedOnClose) {
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    // Asking for a key without a cursor creates one and makes it the current cursor.
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    ASSERT_NE(byCode, nullptr);
    EXPECT_EQ(Narrow(byCode->GetKeyName().GetText()), "code");
    EXPECT_EQ(table->SelectCursor(u"CODE", 0, 0), byCode);
    // A null key name stands for the default cursor, which is separate from the cursors of named
    // keys.
    CSqlTableAccess* byDefault = table->SelectCursor(nullptr, 0, 0);
    EXPECT_NE(byDefault, byCode);
    EXPECT_EQ(table->GetCurrentCursor(), byDefault);
    // Two cursors after three selections: asking for "CODE" found the one made for "code" and
    // added none.
    EXPECT_EQ(table->GetCursorCount(), 2);
    CSqlTableAccess* found = table->FindCursor(u"Code");
    EXPECT_EQ(found, byCode);
    // FindCursor returns a counted reference that the caller must release. The pointers from
    // SelectCursor above are used without a release.
    ReleaseSharedObject(found);
    // Unlike SelectCursor, FindCursor does not create: `qty` is an item of the file, yet the
    // answer is null because no cursor was selected for it.
    EXPECT_EQ(table->FindCursor(u"qty"), nullptr);
    EXPECT_EQ(table->Close(), 1);
    // Close has let both cursors go, so byCode and byDefault must not be used from here on.
    EXPECT_EQ(table->GetCursorCount(), 0);
    EXPECT_EQ(table->GetCurrentCursor(), nullptr);
}

}  // namespace

namespace {

TEST_F(TableContextTest, AnAutomaticIdentifierIsCreatedAsAutoIncrement) {
    HostTable& host = NewHost(u"tc_new");
    host.Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"code", ITEM_TEXT, 11);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->CreateTable(0, 0), 1) << Error();
    const std::string created = Lower(CreateText(u"tc_new"));
    EXPECT_NE(created.find("auto_increment"), std::string::npos) << created;
    // The rows leave out `id`, so the values 1 and 2 read back below can come only from the
    // server's own numbering.
    ASSERT_TRUE(Run(u"INSERT INTO tc_new (code) VALUES ('a'), ('b')"));
    EXPECT_EQ(Rows(u"SELECT id FROM tc_new ORDER BY id"), (std::vector<std::string>{"1", "2"}));
    ASSERT_NE(table->GetRuntimeFile(), nullptr);
    // CreateTable leaves the table open, so the runtime file is there without an Open and knows
    // its automatic identifier.
    EXPECT_NE(table->GetRuntimeFile()->GetAutoIdentifier(), nullptr);
}

TEST_F(TableContextTest, TheCurrentRecordIsHandedOutOnlyWhileOpen) {
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    EXPECT_EQ(table->GetCurrentRecord(), nullptr);
    ASSERT_EQ(table->Open(), 1) << Error();
    CRowBuffer* values = table->GetCurrentRecord();
    ASSERT_NE(values, nullptr);
    // What is handed out is the runtime file's own buffer and not a copy, so a change made through
    // it changes the current record.
    EXPECT_EQ(values, table->GetRuntimeFile()->GetCurrentRowBuffer());
    // Given back (and released) into the open file.
    EXPECT_EQ(table->SetCurrentRecord(values), 1);
    table->Close();
    EXPECT_EQ(table->GetCurrentRecord(), nullptr);
    // The runtime file and its buffer outlive Close. GetCurrentRecord answers null because the
    // table is closed, not because the buffer is gone.
    values = table->GetRuntimeFile()->GetCurrentRowBuffer();
    // GetCurrentRowBuffer lends its pointer without a reference, while SetCurrentRecord expects
    // one to be handed over, so one is added first.
    values->AddInternalReference();
    EXPECT_EQ(table->SetCurrentRecord(values), 0);
}

TEST_F(TableContextTest, EveryHostReferenceIsGivenBack) {
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    // A cursor, a new creation and a drop follow one another, so that the counts at the end cover
    // the references taken on all these paths.
    ASSERT_NE(table->SelectCursor(u"code", 0, 0), nullptr);
    ASSERT_EQ(table->CreateTable(0, 1), 1) << Error();
    ASSERT_EQ(table->DropTable(), 1) << Error();
    // The context leaves the fixture's list before its reference is released by hand; otherwise
    // the list would keep a pointer to an object already given up.
    mTables.pop_back();
    ReleaseSharedObject(table);
    // An open context holds one reference, as seen in the first test; zero shows that its
    // destruction gave that one back.
    EXPECT_EQ(host.Description()->References(), 0);
    EXPECT_EQ(host.Description()->ItemReferencesOut(), 0);
}

TEST_F(TableContextTest, ADescriptionWithoutSqlNameNamesNoTable) {
    // A driver description of a file that names no server table.
    CFileDescription* description = new CFileDescription(mConnection, mContext);
    description->AddRefInternal();
    // The host's name alone is set. It identifies the file in messages but does not stand in for
    // the name of a server table.
    description->SetName(u"nameless");
    CTableContext* table = new CMySqlTableContext(description, mConnection, mContext);
    // This reference belongs to the entry in mTables on the next line.
    table->AddInternalReference();
    mTables.push_back(table);
    mContext->Clear();
    // Both start at -1, so that the zeros expected below prove that the call writes its results
    // even when it fails.
    int32_t exists = -1;
    int32_t matches = -1;
    EXPECT_EQ(table->CheckTableOnServer(&exists, &matches), 0);
    EXPECT_EQ(exists, 0);
    EXPECT_EQ(matches, 0);
    EXPECT_EQ(mContext->GetErrorId(), 15u) << Error();
    EXPECT_EQ(Narrow(mContext->GetTableName()), "nameless");
    EXPECT_EQ(table->Open(), 0);
    EXPECT_FALSE(table->IsOpen());
    // Gives back the reference taken right after construction; the context looks after its own.
    description->ReleaseInternal();
}

}  // namespace

namespace {

TEST_F(TableContextTest, AReadingCursorKeepsItsRecordInThePoolWhenDetached) {
    ASSERT_TRUE(Run(u"CREATE TABLE tc_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tc_shop VALUES (1, 'a', 10), (2, 'b', 20)"));
    HostTable& host = NewHost(u"tc_shop");
    DescribeShop(host);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    // The empty name selects reading without a key.
    CSqlTableAccess* cursor = table->SelectCursor(u"", 0, 0);
    ASSERT_NE(cursor, nullptr);
    // The statement comes with a reference for the caller. The order is fixed: build the SELECT,
    // execute it, then read.
    CSqlRewriter* statement = cursor->NewStatement();
    ASSERT_NE(statement, nullptr);
    ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_SELECT, statement, 0), 1) << Error();
    ASSERT_EQ(cursor->Execute(0, 0), 1) << Error();
    // Released before the first read, which still works because the cursor keeps what it needs of
    // the statement.
    ReleaseSharedObject(statement);
    int64_t remaining = 0;
    ASSERT_EQ(cursor->Read(READ_FIRST, 1, 1, &remaining), 1) << Error();
    EXPECT_EQ(cursor->GetOutOfRange(), 0);
    EXPECT_TRUE(cursor->IsPositioned());
    CHostValue id;
    // The read has put the row into the runtime items, so the value is taken from the file and not
    // from the cursor. Item 0 is `id`, the first item described.
    ASSERT_EQ(table->GetRuntimeFile()->GetItem(0)->GetValue(id, 0), 1);
    int32_t first = 0;
    id.GetStorage(&first);
    EXPECT_EQ(first, 1);

    // Detached: the record copy goes into the context's pool, the result closes.
    table->DetachAllCursors();
    EXPECT_EQ(cursor->GetHoldMode(), CURSOR_HOLD_CLOSED);
    // Zero is a valid pool id; a negative one would mean that no copy is held.
    ASSERT_GE(cursor->GetHoldPoolId(), 0);
    EXPECT_GT(table->GetRecordPool()->GetCount(), 0);
    // Closing has to work while a cursor still holds a pooled record.
    EXPECT_EQ(table->Close(), 1);
}

}  // namespace
