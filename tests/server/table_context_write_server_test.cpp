// Writes of the table context against the throwaway server: the current
// record added, modified and deleted through the default cursor and checked
// against the server's rows; a deleted record written again by a modify;
// failures sorted into report levels (duplicate key naming the item, NULL
// in a NOT NULL column naming the column, a lock another session holds, an
// UPDATE of a row another session changed); the record pool and the other
// cursors told of a write.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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
#include "records/Record.h"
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

using standin::CConnectionDescription;
using standin::CHostItem;
using tk::test::HostTable;
using tk::test::TestServer;


std::u16string U16(const std::string& utf8) { return tk::test::Utf16Of(utf8); }
std::string Narrow(const char16_t* text) { return tk::test::AsciiOf(text); }

// The helpers that return nothing use ASSERT_ macros, and a fatal gtest failure leaves only the
// function it occurs in. After a failed ReadFirst or SetNull the calling test therefore goes on
// with whatever record was there before.
class TableWriteTest : public tk::test::TableContextServerTest {
protected:
    TableWriteTest() : TableContextServerTest(u"writes", {u"tw_shop", u"tw_strict"}) {}

    // A shop table as the host describes it: an identifier, a code, a count.
    static void DescribeShop(HostTable& host) {
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        host.Add(u"code", ITEM_TEXT, 11);
        host.Add(u"qty", ITEM_INT32, 4);
    }

    // The shop table opened through a table context.
    CTableContext* OpenShop() {
        // The server table must already exist, so each test runs its CREATE TABLE before calling
        // this. Open is checked with EXPECT because ASSERT_ macros need a function returning void;
        // a failed open is reported and the table is returned all the same.
        HostTable& host = NewHost(u"tw_shop");
        DescribeShop(host);
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    // The item has to accept the NULL here, so a refusal of the value shows up at the write and
    // not in this helper.
    void SetNull(CTableContext* table, const char16_t* item) {
        CHostValue v;
        v.SetInt32(0);
        v.SetNullFlag();
        ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(item)->SetValue(v, 0), 1);
    }
    void SetShop(CTableContext* table, int32_t id, const char16_t* code, int32_t qty) {
        SetInt(table, u"id", id);
        SetText(table, u"code", code);
        SetInt(table, u"qty", qty);
    }
    // Reads the first row along the default cursor into the current record.
    void ReadFirst(CTableContext* table, const char16_t* key = u"") {
        // Goes through the whole read sequence: pick the cursor for the key, have it build and
        // execute its own SELECT, then fetch one record. The cursor stays selected inside the
        // table, so a test that needs the pointer asks SelectCursor for the same key again.
        CSqlTableAccess* cursor = table->SelectCursor(key, 0, 0);
        ASSERT_NE(cursor, nullptr);
        CSqlRewriter* statement = cursor->NewStatement();
        ASSERT_NE(statement, nullptr);
        ASSERT_EQ(cursor->BuildStatement(SQL_STATEMENT_SELECT, statement, 0), 1) << Error();
        ASSERT_EQ(cursor->Execute(0, 0), 1) << Error();
        // The caller's reference on the statement is given back once Execute has run; the read
        // below goes through the cursor alone.
        ReleaseSharedObject(statement);
        int64_t remaining = 0;
        ASSERT_EQ(cursor->Read(READ_FIRST, 1, 1, &remaining), 1) << Error();
        // A return of 1 from Read is not enough: the cursor must also report that it is in range.
        // The helper is therefore meant for tables that hold at least one row.
        ASSERT_EQ(cursor->GetOutOfRange(), 0);
    }
    // Each row comes back as one string with its columns joined by a bar, such as "1|a|10". The
    // ORDER BY fixes the sequence, so whole vectors can be compared.
    std::vector<std::string> ShopRows() { return Rows(u"SELECT id, code, qty FROM tw_shop ORDER BY id"); }
    std::string Item() { return Narrow(mContext->GetItemName()); }

};

// One context goes through the whole life of its records without being reopened. Each step starts
// from the current record the step before left behind, so the order of the blocks matters.
TEST_F(TableWriteTest, AddModifyDeleteRoundTripsThroughTheServer) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    CTableContext* table = OpenShop();
    ASSERT_NE(table->GetRuntimeFile(), nullptr);

    SetShop(table, 1, u"a", 10);
    ASSERT_EQ(table->AddRecord(0, 0), 1) << Error();
    SetShop(table, 2, u"b", 20);
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|10", "2|b|20"}));

    // The record just added is the one the next modify finds by.
    SetInt(table, u"qty", 25);
    // Only qty was set since the add, so id 2 and code b are still the current values and row 2
    // goes from 20 to 25.
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|10", "2|b|25"}));
    // A moved key: the row is found by the record as read.
    SetInt(table, u"id", 3);
    // The current id is already 3 while the server still has 2. Searching by the current value
    // would match nothing; searching by the value as read finds row 2 and turns it into 3|b|25.
    ASSERT_EQ(table->ModifyRecordAlias(0, 0, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|10", "3|b|25"}));

    // A record read from the server is modified and deleted.
    ReadFirst(table);
    SetText(table, u"code", u"z");
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|z|10", "3|b|25"}));
    // The delete needs no new read: the record modified just above is still current, so row 1 goes
    // and row 3 stays.
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"3|b|25"}));
    int32_t state = 0;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    // The state is a set of bits, so the deleted bit is masked out and other bits may be set
    // without failing the check.
    EXPECT_EQ(state & RECORD_STATE_DELETED, RECORD_STATE_DELETED);

    // Modifying the deleted record writes it again, its own identifier kept.
    SetInt(table, u"qty", 11);
    // The item values outlive the delete: id 1 and code z come from the deleted record and qty 11
    // from the line above, which gives 1|z|11. The write also has to clear the deleted bit, as
    // checked below.
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|z|11", "3|b|25"}));
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state & RECORD_STATE_DELETED, 0);
    EXPECT_EQ(table->Close(), 1);
}

TEST_F(TableWriteTest, OnlyRecordZeroIsWritten) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10)"));
    CTableContext* table = OpenShop();
    ReadFirst(table);
    // The record numbers cover the one just past zero, a negative one and 2^40. The low 32 bits of
    // 2^40 are all zero, so a number cut to 32 bits would pass for record 0 and the row would be
    // written.
    for (int64_t record : {int64_t(1), int64_t(-1), int64_t(1) << 40}) {
        // The context is cleared before each call, so the error 18 checked next must come from
        // that call and not from the one before.
        mContext->Clear();
        EXPECT_EQ(table->ModifyRecord(record, 0, 0), 0) << record;
        EXPECT_EQ(mContext->GetErrorId(), 18u) << record;
        mContext->Clear();
        EXPECT_EQ(table->DeleteRecord(record, 0, nullptr), 0) << record;
        EXPECT_EQ(mContext->GetErrorId(), 18u) << record;
        int32_t state = -5;
        EXPECT_EQ(table->GetRecordState(record, &state), 0) << record;
    }
    // The refused calls must have had no effect on record 0, although it was current and could
    // have been written.
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|10"}));
}

TEST_F(TableWriteTest, DuplicateKeyIsLevelThreeNamingTheItem) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10) UNIQUE, qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10), (2, 'b', 20)"));
    // The host table is described by hand because DescribeShop does not mark code as unique, and
    // the item named in a duplicate key failure is picked among the unique ones.
    HostTable& host = NewHost(u"tw_shop");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"code", ITEM_TEXT, 11, ITEM_FLAG_UNIQUE_KEY);
    host.Add(u"qty", ITEM_INT32, 4);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();

    // An INSERT: the item whose value another row holds is named, not the
    // first unique item.
    SetShop(table, 7, u"b", 1);
    // Id 7 is free and code b belongs to row 2, so the answer must be code although id is the
    // first unique item.
    EXPECT_EQ(table->AddRecord(0, 0), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportDuplicateKey) << Error();
    EXPECT_EQ(Item(), "code") << Error();
    SetShop(table, 1, u"q", 1);
    mContext->Clear();
    // The reverse case: code q is free and id 1 is taken, so the same search must now stop at id.
    EXPECT_EQ(table->AddRecord(0, 0), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportDuplicateKey) << Error();
    EXPECT_EQ(Item(), "id") << Error();

    // An UPDATE: only the modified unique item is looked at.
    ReadFirst(table);
    SetText(table, u"code", u"b");
    mContext->Clear();
    // Row 1 is read and its code set to b, which row 2 holds. The unchanged id 1 is also found on
    // the server, but in the very row being updated; looking at it would name the wrong item.
    EXPECT_EQ(table->ModifyRecord(0, 0, 0), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportDuplicateKey) << Error();
    EXPECT_EQ(Item(), "code") << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|10", "2|b|20"}));
}

// NOT NULL is declared on the server only; the host's description of qty says nothing of it. MySQL
// refuses an explicit NULL for such a column in a single-row INSERT.
TEST_F(TableWriteTest, NullInANotNullColumnIsLevelEightNamingTheColumn) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT NOT NULL)"));
    CTableContext* table = OpenShop();
    SetShop(table, 1, u"a", 1);
    // Comes after SetShop, which would otherwise put the value 1 back into qty.
    SetNull(table, u"qty");
    EXPECT_EQ(table->AddRecord(0, 0), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNotNullColumn) << Error();
    EXPECT_EQ(Item(), "qty") << Error();
    EXPECT_TRUE(ShopRows().empty());
}

TEST_F(TableWriteTest, LockHeldByAnotherSessionIsLevelTwo) {
    // The engine is named because the test depends on row locks and transactions, which InnoDB
    // provides.
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT) ENGINE=InnoDB"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10)"));
    // InnoDB waits 50 seconds for a row lock by default. One second keeps the two blocked writes
    // below short, and SET SESSION changes the limit only for the session it runs on.
    ASSERT_TRUE(Run(u"SET SESSION innodb_lock_wait_timeout = 1"));
    // The other session locks the row and keeps its transaction open.
    const auto& env = TestServer();
    const auto otherDescription = tk::test::ServerDescriptionPtr::Adopt(new CConnectionDescription);
    otherDescription->SetName(u"writes-other");
    otherDescription->SetUser(U16(env.user));
    otherDescription->SetPassword(U16(env.password));
    otherDescription->SetDatabase(U16(env.database));
    otherDescription->SetDataSource(u"localhost");
    otherDescription->SetExtendedInformation(u"Unix Socket=" + U16(env.socket));
    CSqlConnection* other = gDriverModule->FindOrCreateConnection(otherDescription.Get());
    ASSERT_NE(other, nullptr);
    // If the driver handed back the fixture's own connection, the lock would belong to the writing
    // session itself and neither write would ever wait.
    ASSERT_NE(other, mConnection);
    ASSERT_EQ(other->Open(Root()), 1) << Narrow(Root()->GetErrorText());
    // The explicit transaction keeps the row lock alive. With autocommit in force the UPDATE below
    // would release it as soon as the statement ended.
    ASSERT_EQ(other->ExecuteSql(Root(), u"BEGIN"), 1);
    ASSERT_EQ(other->ExecuteSql(Root(), u"UPDATE tw_shop SET qty = 99 WHERE id = 1"), 1);

    CTableContext* table = OpenShop();
    // A plain InnoDB SELECT does not wait for row locks and does not see the uncommitted 99, so
    // the record is read with qty 10 while the other session holds the row.
    ReadFirst(table);
    SetInt(table, u"qty", 11);
    mContext->Clear();
    EXPECT_EQ(table->ModifyRecord(0, 0, 0), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportLockWait) << Error();
    mContext->Clear();
    // The delete runs into the same lock, so both kinds of write have to report the same level.
    EXPECT_EQ(table->DeleteRecord(0, 0, nullptr), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportLockWait) << Error();

    // The rollback discards the 99 and frees the row. It comes before the connection is closed and
    // handed back to the driver module.
    other->ExecuteSql(Root(), u"ROLLBACK");
    other->Close(Root());
    gDriverModule->ReleaseConnection(other);
    // Once the lock is gone the same modify goes through.
    mContext->Clear();
    // The value 11 is not set again: the failed modify and the failed delete must leave the
    // current record as it was, or the retry would not write 1|a|11.
    EXPECT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|11"}));
}

TEST_F(TableWriteTest, UpdateOfARowChangedElsewhereIsLevelNine) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10)"));
    CTableContext* table = OpenShop();
    ReadFirst(table);
    // The row is found by its key as read: another session moves it away.
    ASSERT_TRUE(Run(u"UPDATE tw_shop SET id = 5 WHERE id = 1"));
    SetInt(table, u"qty", 11);
    mContext->Clear();
    // The UPDATE looks for id 1, which is now 5, so it runs without a server error but matches no
    // row. That outcome has to be turned into a failure.
    EXPECT_EQ(table->ModifyRecord(0, 0, 0), 0);
    EXPECT_EQ(mContext->GetReportLevel(), kReportNoRowUpdated) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"5|a|10"}));
    // The failure is not taken for a deleted record: nothing is inserted.
    int32_t state = 0;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    // The deleted bit matters because a modify of a record marked deleted writes it as a new row.
    // Were it set here, the next modify would add row 1 beside row 5.
    EXPECT_EQ(state & RECORD_STATE_DELETED, 0);
}

TEST_F(TableWriteTest, TheOtherCursorsAndThePoolLearnOfAWrite) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10), (2, 'b', 20)"));
    CTableContext* table = OpenShop();
    // A cursor along the code holds its record in the pool.
    ReadFirst(table, u"code");
    // ReadFirst does not return its cursor, so it is fetched again by the same key. Code a belongs
    // to id 1, so this cursor and the default one both stand on the same row.
    CSqlTableAccess* reader = table->SelectCursor(u"code", 0, 0);
    // Detaching makes the cursor hold its record as a pool entry. Only after that does
    // GetHoldPoolId give a usable number; a negative one would mean no entry.
    table->DetachAllCursors();
    const int32_t held = reader->GetHoldPoolId();
    ASSERT_GE(held, 0);

    // The default cursor rewrites that row: the pooled copy follows.
    ReadFirst(table);
    SetInt(table, u"qty", 15);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    CRecord* pooled = new CRecord(mContext);
    pooled->AddInternalReference();
    // The entry is loaded into a record of the test's own, which leaves the file's current record
    // alone. The two are then compared, and both must have qty 15.
    ASSERT_EQ(table->GetRecordPool()->LoadEntry(pooled, held), 1);
    EXPECT_TRUE(pooled->Equals(table->GetRuntimeFile()->GetCurrentRecord(), false));

    // Deleting it marks the pooled copy deleted.
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    // The entry number stays valid after the delete: the entry is marked and not removed, so a
    // cursor holding it can still ask about it.
    EXPECT_TRUE(table->GetRecordPool()->IsEntryDeleted(held));
    ReleaseSharedObject(pooled);
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"2|b|20"}));
}

TEST_F(TableWriteTest, CountsAllRecordsOrThoseUnderACursorsFilter) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10), (2, 'b', 20), (3, 'c', 30), (4, 'd', 40)"));
    HostTable& host = NewHost(u"tw_shop");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"code", ITEM_TEXT, 11, ITEM_FLAG_DUPLICATE_KEY);
    host.Add(u"qty", ITEM_INT32, 4);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();

    // The start value of -1 is no possible answer, so the 0 checked below must have been written
    // by the call.
    int64_t count = -1;
    // Without the count flag the answer is 0 at once.
    ASSERT_EQ(table->Count(&count, 0, 0, nullptr, -1), 1);
    EXPECT_EQ(count, 0);
    ASSERT_EQ(table->AnswerZero(&count), 1);
    EXPECT_EQ(count, 0);
    // With -1 as the last argument the whole table is counted; a key kind in that place restricts
    // the count to part of a key's order.
    ASSERT_EQ(table->Count(&count, 0x10, 0, nullptr, -1), 1) << Error();
    EXPECT_EQ(count, 4);

    // A cursor filtered on code b..c: its filter counts only with 0x4000.
    CSqlTableAccess* cursor = table->SelectCursor(u"code", 0, 0);
    ASSERT_NE(cursor, nullptr);
    CHostValue low, high;
    low.SetWideText(u"b");
    high.SetWideText(u"c");
    // Both bounds are inclusive: codes b and c match, which are rows 2 and 3.
    ASSERT_EQ(cursor->SetFilterRange(u"code", &low, 1, &high, 1, nullptr), 1) << Error();
    ASSERT_EQ(table->Count(&count, 0x10, 0x4000, cursor, -1), 1) << Error();
    EXPECT_EQ(count, 2);
    // The filter is still set on the cursor, but 0x4000 is not passed, so all four rows are
    // counted.
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0), 1) << Error();
    EXPECT_EQ(count, 4);

    // Writes through the context change what the server counts.
    SetShop(table, 5, u"b", 50);
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    // The new row 5 has code b and falls inside the filter, so rows 2, 3 and 5 make three.
    ASSERT_EQ(table->Count(&count, 0x10, 0x4000, cursor, -1), 1) << Error();
    EXPECT_EQ(count, 3);
    // The record just added is still the current one, so row 5 is deleted and the total goes from
    // five back to four.
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    ASSERT_EQ(table->Count(&count, 0x10, 0, nullptr, -1), 1) << Error();
    EXPECT_EQ(count, 4);
}

TEST_F(TableWriteTest, MemoValuesAreWrittenAndReadBack) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, note LONGTEXT)"));
    HostTable& host = NewHost(u"tw_shop");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"note", ITEM_TEXT_MEMO, 8);
    CTableContext* table = NewTable(host);

    // A closed file answers NULL.
    CHostValue value;
    // Asking before Open is no error: the call succeeds and the value comes back as NULL.
    EXPECT_EQ(table->GetMemoValue(0, &value, 0), 1);
    EXPECT_TRUE(value.IsNull());

    ASSERT_EQ(table->Open(), 1) << Error();
    SetInt(table, u"id", 1);
    CHostValue note;
    note.SetWideText(u"a long note");
    // Memos have a numbering of their own that starts at 0: note is the second item of the file
    // but its first memo.
    ASSERT_EQ(table->SetMemoValue(0, &note, 0), 1) << Error();
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT id, note FROM tw_shop"), (std::vector<std::string>{"1|a long note"}));
    // A memo index beyond the file's memos is refused.
    EXPECT_EQ(table->SetMemoValue(1, &note, 0), 0);
    // A negative index is refused in the same way, on the reading side.
    EXPECT_EQ(table->GetMemoValue(-1, &value, 0), 0);

    ReadFirst(table);
    CHostValue read;
    ASSERT_EQ(table->GetMemoValue(0, &read, 0), 1) << Error();
    const char16_t* text = nullptr;
    // ConvertTo reports success with 0, while the table calls around it report success with 1.
    ASSERT_EQ(read.ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
    read.GetDataAddress(reinterpret_cast<const void**>(&text));
    EXPECT_EQ(Narrow(text), "a long note");

    // A memo taken from a file is read when written; saved through the
    // current cursor into another file.
    const std::string dir = ::testing::TempDir();
    const std::string source = dir + "tw_memo_source.txt";
    const std::string target = dir + "tw_memo_target.txt";
    {
        // The inner block closes the stream, so the text is on disk before the table is given the
        // path.
        std::ofstream out(source, std::ios::binary);
        out << "from a file";
    }
    // A target left by an earlier run is removed first, or its old content could satisfy the check
    // at the end.
    std::remove(target.c_str());
    // The record read above has id 1; without a new identifier the add would fail on the primary
    // key.
    SetInt(table, u"id", 2);
    ASSERT_EQ(table->SetMemoValueFromFile(0, U16(source).c_str()), 1) << Error();
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    EXPECT_EQ(Rows(u"SELECT note FROM tw_shop WHERE id = 2"), (std::vector<std::string>{"from a file"}));
    // The memo saved is that of row 2, the record just added, and not that of row 1, which was the
    // last one read.
    ASSERT_EQ(table->SaveMemoToFile(0, U16(target).c_str(), 0), 1) << Error();
    std::ifstream in(target, std::ios::binary);
    std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(saved, "from a file");
    std::remove(source.c_str());
    std::remove(target.c_str());
}

TEST_F(TableWriteTest, IdentifiersComputedByTheClientFollowTheLargest) {
    // The server does not fill the identifier in: the context computes it.
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    HostTable& host = NewHost(u"tw_shop");
    // The column has no AUTO_INCREMENT on the server, so the number must come from the item's
    // automatic identifier type.
    host.Add(u"id", ITEM_AUTO_ID32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"code", ITEM_TEXT, 11);
    host.Add(u"qty", ITEM_INT32, 4);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();
    SetText(table, u"code", u"a");
    SetInt(table, u"qty", 1);
    // No id is set by the test. On the empty table the first computed identifier is 1.
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    // This row goes in past the context. Continuing from its own last number would give 2; the
    // expected 41 shows that the largest identifier on the server is taken into account.
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (40, 'x', 0)"));
    SetText(table, u"code", u"b");
    ASSERT_EQ(table->AddRecord(0x40, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|1", "40|x|0", "41|b|1"}));
    ASSERT_NE(table->GetAutoIdGenerator(), nullptr);
    // Repeated calls must return the same generator and not a new one each time.
    EXPECT_EQ(table->GetAutoIdGenerator(), table->GetAutoIdGenerator());
}

TEST_F(TableWriteTest, CountsAlongAKeyFromACursorsRecord) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    // The codes are scattered over the identifiers and c occurs four times, so the order by code
    // differs from the order by id and has ties to break.
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1,'e',0),(2,'b',0),(3,'c',0),(4,'c',0),(5,'c',0),"
                    u"(6,'a',0),(7,'d',0),(8,'c',0),(9,'f',0),(10,'g',0)"));
    HostTable& host = NewHost(u"tw_shop");
    host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
    host.Add(u"code", ITEM_TEXT, 11, ITEM_FLAG_DUPLICATE_KEY);
    host.Add(u"qty", ITEM_INT32, 4);
    CTableContext* table = NewTable(host);
    ASSERT_EQ(table->Open(), 1) << Error();

    // Along the unique key, on the 5th of 10 records.
    ReadFirst(table, u"id");
    CSqlTableAccess* byId = table->SelectCursor(u"id", 0, 0);
    int64_t remaining = 0;
    // ReadFirst stands on id 1, and four steps forward lead to id 5. The position is checked below
    // because the expected counts depend on it.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(byId->Read(READ_NEXT, 1, 1, &remaining), 1) << Error();
    CHostValue id;
    ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(u"id")->GetValue(id, 0), 1);
    int32_t at = 0;
    id.GetStorage(&at);
    ASSERT_EQ(at, 5);
    // The current values are the caller's: set aside during the count.
    SetInt(table, u"qty", 77);
    struct Case {
        int32_t kind;
        int64_t count;
    };
    // From id 5 of 10, kind 3 gives the 4 records before it, kind 2 the 5 after it, and kind 4 the
    // 1 with the same key value.
    for (const Case& c : {Case{3, 4}, Case{2, 5}, Case{4, 1}}) {
        int64_t count = -1;
        ASSERT_EQ(table->Count(&count, 0x10, 0, byId, c.kind), 1) << c.kind << " " << Error();
        EXPECT_EQ(count, c.count) << c.kind;
    }
    CHostValue qty;
    // Read back after three counts, qty must still be the caller's unsaved 77 and not the value
    // the server holds.
    ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(u"qty")->GetValue(qty, 0), 1);
    int32_t kept = 0;
    qty.GetStorage(&kept);
    EXPECT_EQ(kept, 77);

    // Along a key with duplicates: the order of equal codes goes by the
    // identifier. Codes in order: a6 b2 c3 c4 c5 c8 d7 e1 f9 g10; on c4.
    ReadFirst(table, u"code");
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(byCode->Read(READ_NEXT, 1, 1, &remaining), 1) << Error();
    ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(u"id")->GetValue(id, 0), 1);
    id.GetStorage(&at);
    ASSERT_EQ(at, 4);
    // On c4 the records before it are a6, b2 and c3, which makes 3; after it come c5, c8, d7, e1,
    // f9 and g10, which makes 6. Kind 4 counts all four rows with code c, so it overlaps the other
    // two here.
    for (const Case& c : {Case{3, 3}, Case{2, 6}, Case{4, 4}}) {
        int64_t count = -1;
        ASSERT_EQ(table->Count(&count, 0x10, 0, byCode, c.kind), 1) << c.kind << " " << Error();
        EXPECT_EQ(count, c.count) << c.kind;
    }
    // An unknown key kind is refused with an error.
    int64_t count = -1;
    mContext->Clear();
    // Only some error is asked for, not a certain number. The Clear above ensures that it comes
    // from this call.
    EXPECT_EQ(table->Count(&count, 0x10, 0, byCode, 7), 0);
    EXPECT_NE(mContext->GetErrorId(), 0u);
}

TEST_F(TableWriteTest, PoolEntriesHoldCopiesOfTheRecordAsReadAndTheCurrentRecord) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10), (2, 'b', 20)"));
    CTableContext* table = OpenShop();
    ReadFirst(table);
    CRecordPool* pool = table->GetRecordPool();
    // Without a cursor the copy is taken of the file's record as it was read. The result is the
    // number of the pool entry, negative when there is none.
    const int32_t asRead = table->PoolRecordCopy(nullptr);
    ASSERT_GE(asRead, 0);
    // The same record is found again rather than copied twice.
    EXPECT_EQ(table->PoolRecordCopy(nullptr), asRead);
    table->AddRefPoolEntry(asRead);
    // The count is 1 after a single AddRefPoolEntry, so neither of the two PoolRecordCopy calls
    // took a reference of its own.
    EXPECT_EQ(pool->GetEntryCount(asRead), 1);

    SetInt(table, u"qty", 99);
    // The current record now has qty 99 while the entry from the read has 10, so it needs an entry
    // of its own.
    const int32_t changed = table->PoolCurrentRecord();
    ASSERT_GE(changed, 0);
    EXPECT_NE(changed, asRead);
    // The saved record takes the entry's values back.
    ASSERT_EQ(table->LoadPoolEntry(changed), 1);
    EXPECT_TRUE(table->GetRuntimeFile()->CurrentRecordEquals(table->GetRuntimeFile()->GetSavedRecord()));
    ASSERT_EQ(table->LoadPoolEntry(asRead), 1);
    // The entry now loaded has qty 10 and the current record still 99. Loading an entry therefore
    // touches the saved record only.
    EXPECT_FALSE(table->GetRuntimeFile()->CurrentRecordEquals(table->GetRuntimeFile()->GetSavedRecord()));
    // An entry number the pool does not have is refused.
    EXPECT_EQ(table->LoadPoolEntry(1000), 0);
    // Gives back the one reference taken above.
    EXPECT_EQ(table->ReleasePoolEntry(asRead), 0);

    // A detached cursor holds its record; its hold entry loads back.
    CSqlTableAccess* cursor = table->SelectCursor(u"", 0, 0);
    table->DetachCursor(cursor);
    EXPECT_EQ(cursor->GetHoldMode(), CURSOR_HOLD_CLOSED);
    ASSERT_GE(cursor->GetHoldPoolId(), 0);
    // The entry made by the detach can be loaded although the cursor itself is closed.
    EXPECT_EQ(table->LoadHoldEntry(cursor), 1);
    EXPECT_GE(table->PoolRecordCopy(cursor), 0);
    EXPECT_EQ(table->Close(), 1);
}

TEST_F(TableWriteTest, ExecuteAndFetchReadsTheFirstValue) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10), (2, 'b', 20)"));
    CTableContext* table = OpenShop();
    CSqlTableAccess* cursor = table->SelectCursor(u"", 0, 0);
    CSqlRewriter* statement = cursor->NewStatement();
    ASSERT_NE(statement, nullptr);
    statement->SetRawText(u"SELECT SUM(qty) FROM tw_shop");
    // The raw text takes the place of BuildStatement, so the statement kind is set by hand.
    statement->SetStatementKind(SQL_STATEMENT_SELECT);
    CHostValue value;
    ASSERT_EQ(table->ExecuteAndFetch(cursor, &value, statement), 1) << Error();
    ReleaseSharedObject(statement);
    // MySQL returns SUM over an INT column as a decimal. Comparing text keeps the check
    // independent of the type the value arrives in: 10 + 20 gives "30".
    ASSERT_EQ(value.ConvertTo(HOSTTYPE_WIDE_CSTRING), 0);
    const char16_t* text = nullptr;
    value.GetDataAddress(reinterpret_cast<const void**>(&text));
    EXPECT_EQ(Narrow(text), "30");
}

TEST_F(TableWriteTest, TheRecordAccessCallsReachTheWrites) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    CTableContext* table = OpenShop();
    SetShop(table, 1, u"a", 10);
    ASSERT_EQ(table->AddRecord(0, 0), 1) << Error();
    SetInt(table, u"qty", 12);
    ASSERT_EQ(table->ModifyRecord(0, 0, 0), 1) << Error();
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|12"}));
    int64_t count = -1;
    ASSERT_EQ(table->CountOnCurrentCursor(&count, 0x10, 0), 1) << Error();
    EXPECT_EQ(count, 1);
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();
    int32_t state = 0;
    ASSERT_EQ(table->GetRecordState(0, &state), 1);
    EXPECT_EQ(state & RECORD_STATE_DELETED, RECORD_STATE_DELETED);
    EXPECT_TRUE(ShopRows().empty());
    mContext->Clear();
    // The current record is in the deleted state, in which a modify of record 0 would insert it
    // again. A wrong record number must still be refused first.
    EXPECT_EQ(table->ModifyRecord(2, 0, 0), 0);
    EXPECT_EQ(mContext->GetErrorId(), 18u);
}

// A table context turned into an SQL-text query after it opened its table.
class TextQueryContext : public CMySqlTableContext {
public:
    using CMySqlTableContext::CMySqlTableContext;
    // The members are out of a test's reach, so a derived class sets them. The flag is added with
    // OR, which keeps the other query flags as they were.
    void MakeTextQuery() {
        m_isQuery = 1;
        m_queryFlags |= kQueryFlagSqlText;
    }
};

TEST_F(TableWriteTest, AnSqlTextQueryIsNotWritten) {
    ASSERT_TRUE(Run(u"CREATE TABLE tw_shop (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
    ASSERT_TRUE(Run(u"INSERT INTO tw_shop VALUES (1, 'a', 10)"));
    HostTable& host = NewHost(u"tw_shop");
    DescribeShop(host);
    mContext->Clear();
    // The derived class is constructed directly, so the test takes the reference and enters the
    // table in the fixture's list itself.
    auto* table = new TextQueryContext(host.Description(), mConnection, mContext);
    table->AddInternalReference();
    mTables.push_back(table);
    ASSERT_EQ(table->Open(), 1) << Error();
    ReadFirst(table);
    // The switch comes after the open and the read, so the modify and the delete have a current
    // record and cannot fail for want of one.
    table->MakeTextQuery();
    SetShop(table, 2, u"b", 20);
    struct Case {
        const char* name;
        // A lambda that captures nothing converts to a plain function pointer, so the three writes
        // fit in one table and share the same checks.
        int32_t (*write)(CTableContext*);
    };
    for (const Case& c : {Case{"add", [](CTableContext* t) { return t->AddRecord(0x40, 0); }},
                          Case{"modify", [](CTableContext* t) { return t->ModifyRecord(0, 0, 0); }},
                          Case{"delete", [](CTableContext* t) { return t->DeleteRecord(0, 0, nullptr); }}}) {
        mContext->Clear();
        EXPECT_EQ(c.write(table), 0) << c.name;
        EXPECT_EQ(mContext->GetErrorId(), 35u) << c.name << " " << Error();
    }
    // Had the add gone through, a row 2|b|20 would appear; had the modify or the delete, row 1
    // would be changed or gone.
    EXPECT_EQ(ShopRows(), (std::vector<std::string>{"1|a|10"}));
}

}  // namespace
