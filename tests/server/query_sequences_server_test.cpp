// Queries driven the way a host program drives them, through the
// record-access object, on a connection whose fetch blocks hold five rows:
// a parsed SELECT with a WHERE and an ORDER BY read along several keys
// forward and backward across block boundaries, searched, counted, its
// position saved and restored, written through and read again; an SQL text
// read into memory and browsed along other items; a parsed SELECT run again
// with a new parameter state.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/RecordAccessInterface.h"
#include "access/SqlTableAccess.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/interfaces/RecordAccess.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "server/SqlConnection.h"
#include "standin/HostFileHandle.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/TableContextFixture.h"
#include "tests/support/TableContextOf.h"

namespace {

using standin::CHostFileHandle;
using standin::CHostParameterSet;
using standin::CHostSchema;
using tk::test::CHostConditionObject;

// Passed to OpenQuery to have the query run as an SQL text and read into memory; the tests pass 0
// for a parsed SELECT.
constexpr uint32_t kSqlText = 0x04;
constexpr int32_t kRows = 23;

std::string Narrow(const char16_t* text) { return tk::test::AsciiOf(text); }

std::string TextOf(CHostValue& value) { return tk::test::ValueTextOf(value); }

std::string Join(const std::vector<std::string>& values) {
    std::string out;
    for (const std::string& v : values) out += (out.empty() ? "" : ",") + v;
    return out;
}

std::shared_ptr<CHostSchema> MakeSchema() {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"qs_item", {
        {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"code", .itemType = 2, .elementSize = 11},
        {.name = u"qty", .itemType = 5, .elementSize = 4},
    });
    return schema;
}

// SetUp fills the table, but a test calls SetUpObject itself before it opens a handle, because the
// helpers work through mObject, which is null until then. Expected values come mostly from plain
// SQL sent to the server beside the object under test, so they follow the data. The id added to
// those ORDER BY clauses is the order in which duplicates are expected. Queries, objects and
// parameter sets kept in the vectors belong to the fixture until TearDown.
class QuerySequencesServerTest : public tk::test::TableContextServerTest {
protected:
    // The cache size of 5 keeps the fetch blocks small, so that the 18 rows with qty > 3 cross
    // several of them. With a block larger than the result, the boundary cases below would test
    // nothing.
    QuerySequencesServerTest() : TableContextServerTest(u"qsequences", {u"qs_item", u"qs_place"}, u";TK Cache Size=5") {}
    void SetUp() override {
        TableContextServerTest::SetUp();
        Run(u"CREATE TABLE qs_item (id INT PRIMARY KEY, code VARCHAR(10), qty INT)");
        // Codes c0 to c3 repeat; quantities run 0 to 16 out of step with both.
        std::u16string insert = u"INSERT INTO qs_item VALUES ";
        // Row 9 becomes (9, 'c1', 12): 9 % 4 is 1 and 63 % 17 is 12. Quantities repeat from id 18
        // on, so ids 1 and 18 both hold 7, and reads along qty meet duplicates just as reads along
        // code do.
        for (int32_t id = 1; id <= kRows; ++id) {
            insert += (id > 1 ? u", (" : u"(") + tk::test::Utf16Of(std::to_string(id)) + u", 'c" +
                      tk::test::Utf16Of(std::to_string(id % 4)) + u"', " +
                      tk::test::Utf16Of(std::to_string(id * 7 % 17)) + u")";
        }
        Run(insert);
    }
    void TearDown() override {
        // Both references taken in NewObject are given back, before the base class takes its own
        // part down. The queries go last, after the objects that were opened on them.
        for (CRecordAccessInterface*& object : mObjects) {
            static_cast<IRecordAccess*>(object)->Release();
            object->ReleaseInternal();
        }
        mObjects.clear();
        for (CHostParameterSet* parameters : mParameters) parameters->Release();
        mParameters.clear();
        TableContextServerTest::TearDown();
        mQueries.clear();
    }

    // The result belongs to mQueries and stays valid until TearDown, which matters because a test
    // may hand the same query to OpenQuery twice. A text that can't be analysed records a failure
    // and gives null.
    IHostSqlLayerObject* Query(const char16_t* text, IHostParameterSet* parameters = nullptr) {
        std::u16string error;
        std::unique_ptr<CHostConditionObject> query = CHostConditionObject::AnalyseQuery(mSchema, text, parameters, &error);
        EXPECT_NE(query, nullptr) << Narrow(error.c_str());
        if (!query) return nullptr;
        mQueries.push_back(std::move(query));
        return mQueries.back().get();
    }
    IRecordAccess* NewObject() {
        auto* object = new CRecordAccessInterface(u"Table=qs;qsequences", nullptr, mConnection, Root());
        AddRefRecordAccessIfNotNull(object);
        object->AddRef();
        mObjects.push_back(object);
        return object;
    }
    CTableContext* TableOf(CHostFileHandle& handle) { return tk::test::TableContextOf(gDriverModule, &handle); }
    std::string Errors(CHostFileHandle& handle) {
        return Narrow(static_cast<CErrorContext*>(mObject->GetErrorContext(&handle))->GetErrorText());
    }
    bool Open(CHostFileHandle& handle, const char16_t* text, uint32_t flags, CHostParameterSet* parameters = nullptr) {
        // Starting at -1 makes an output that was not set fail the check. Each call analyses the
        // text afresh, so the tests that run one query object again call OpenQuery themselves.
        int32_t found = -1;
        const int32_t opened = mObject->OpenQuery(&found, &handle, u"q_seq", Query(text, parameters), flags, parameters);
        EXPECT_EQ(opened, 1) << Errors(handle);
        EXPECT_EQ(found, 1);
        return opened == 1 && found == 1;
    }
    // An item of the current record as text.
    std::string Item(CHostFileHandle& handle, const char16_t* item) {
        // The table is looked up at each call, so a handle that has since been opened on another
        // query is read through its present items.
        CTableContext* table = TableOf(handle);
        if (!table) return "<no table>";
        CRuntimeItem* runtimeItem = table->GetRuntimeFile()->FindItemByName(item);
        if (!runtimeItem) return "<no item>";
        CHostValue value;
        runtimeItem->GetValue(value, 0);
        return TextOf(value);
    }
    // The current record as "id:code:qty".
    std::string Row(CHostFileHandle& handle) {
        return Item(handle, u"id") + ":" + Item(handle, u"code") + ":" + Item(handle, u"qty");
    }
    bool OutOfRange(CHostFileHandle& handle, const char16_t* key) {
        int32_t outOfRange = -1;
        EXPECT_EQ(mObject->GetOutOfRange(&handle, key, &outOfRange), 1);
        return outOfRange != 0;
    }
    // One read; the current row, or "<end>" when out of range.
    std::string Read(CHostFileHandle& handle, const char16_t* key, int32_t kind) {
        // A return of 1 tells that the call worked, not that it found a record; the out-of-range
        // state tells that. Past either end the result is "<end>" and no row is reported.
        int64_t remaining = 0;
        if (mObject->ReadOnKey(&handle, key, kind, 1, 1, &remaining, 0) != 1) return "<failed: " + Errors(handle) + ">";
        return OutOfRange(handle, key) ? "<end>" : Row(handle);
    }
    // Reads until out of range: the ids.
    std::string ReadAll(CHostFileHandle& handle, const char16_t* key, int32_t first, int32_t next) {
        // A full walk: first is READ_FIRST or READ_LAST, next the matching step in the same
        // direction. The limit of 60 lies above the size of the results in these tests, so a read
        // that goes round in circles ends with a list that doesn't match instead of hanging.
        std::vector<std::string> ids;
        for (int32_t kind = first; ids.size() < 60; kind = next) {
            int64_t remaining = 0;
            if (mObject->ReadOnKey(&handle, key, kind, 1, 1, &remaining, 0) != 1)
                return Join(ids) + ",<failed: " + Errors(handle) + ">";
            if (OutOfRange(handle, key)) break;
            ids.push_back(Item(handle, u"id"));
        }
        return Join(ids);
    }
    // The server's ids of a query, in its order.
    std::string ServerIds(const std::u16string& sql) { return Join(Rows(sql)); }
    static std::string Reversed(const std::string& joined) {
        // Works on the parts, not on the characters: "4,8,12" becomes "12,8,4". A backward read
        // must be the exact mirror of the forward one, duplicates included, so one server query
        // serves both directions.
        std::vector<std::string> parts;
        size_t start = 0;
        for (size_t comma; (comma = joined.find(',', start)) != std::string::npos; start = comma + 1)
            parts.push_back(joined.substr(start, comma - start));
        parts.push_back(joined.substr(start));
        return Join(std::vector<std::string>(parts.rbegin(), parts.rend()));
    }
    // Changes the item in the handle's current record; the tests follow it with ModifyRecord or
    // AddRecord to bring the value to the server. An unknown item gives false. The handle must be
    // open, as the table is used without a test for null.
    bool SetInt(CHostFileHandle& handle, const char16_t* item, int32_t n) {
        CRuntimeItem* runtimeItem = TableOf(handle)->GetRuntimeFile()->FindItemByName(item);
        CHostValue value;
        value.SetInt32(n);
        return runtimeItem && runtimeItem->SetValue(value, 0) == 1;
    }
    bool SetText(CHostFileHandle& handle, const char16_t* item, const char16_t* text) {
        CRuntimeItem* runtimeItem = TableOf(handle)->GetRuntimeFile()->FindItemByName(item);
        CHostValue value;
        value.SetWideText(text);
        return runtimeItem && runtimeItem->SetValue(value, 0) == 1;
    }
    // With forward 1 the search stands on the first record of the code, with 0 on the last one;
    // for c2 under qty > 3 those are ids 2 and 18.
    std::string SearchCode(CHostFileHandle& handle, const char16_t* code, int32_t forward) {
        CHostValue value;
        value.SetWideText(code);
        int64_t remaining = 0;
        if (mObject->Search(&handle, u"code", &value, 1, 1, 0, &remaining, forward, 0) != 1)
            return "<failed: " + Errors(handle) + ">";
        return OutOfRange(handle, u"code") ? "<end>" : Row(handle);
    }
    // The readFlags stay 0 except in the filter test, where 0x4000 confines the count to the
    // filtered range.
    int64_t Count(CHostFileHandle& handle, uint32_t flags, uint32_t readFlags = 0) {
        int64_t count = -1;
        EXPECT_EQ(mObject->Count(&handle, &count, flags, readFlags), 1) << Errors(handle);
        return count;
    }

    void SetUpObject() { mObject = NewObject(); }

    std::shared_ptr<CHostSchema> mSchema = MakeSchema();
    std::vector<CRecordAccessInterface*> mObjects;
    std::vector<std::unique_ptr<CHostConditionObject>> mQueries;
    std::vector<CHostParameterSet*> mParameters;
    IRecordAccess* mObject = nullptr;
};

TEST_F(QuerySequencesServerTest, AParsedSelectIsReadAlongItsKeysAcrossFetchBlocks) {
    SetUpObject();
    CHostFileHandle handle(1, 10);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty > 3 ORDER BY code", 0));
    // With this data byCode is 4,8,12,16,20 for c0, then 1,9,13,21 for c1, 2,6,14,18 for c2 and
    // 3,7,11,19,23 for c3. The opened query orders by code alone, so the driver has to break ties
    // by id to meet this list in both directions.
    const std::string byCode = ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id");
    const std::string byId = ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY id");
    const std::string byQty = ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY qty, id");
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT), byCode);
    EXPECT_EQ(ReadAll(handle, u"code", READ_LAST, READ_PREVIOUS), Reversed(byCode));
    EXPECT_EQ(ReadAll(handle, u"id", READ_FIRST, READ_NEXT), byId);
    EXPECT_EQ(ReadAll(handle, u"id", READ_LAST, READ_PREVIOUS), Reversed(byId));
    EXPECT_EQ(ReadAll(handle, u"qty", READ_FIRST, READ_NEXT), byQty);
    EXPECT_EQ(ReadAll(handle, u"qty", READ_LAST, READ_PREVIOUS), Reversed(byQty));

    // Back and forth across a block boundary along the code.
    const std::string first = Read(handle, u"code", READ_FIRST);
    std::string seventh;
    // The first record is id 4 and the seventh is id 9, the second row after the first five. Five
    // steps back reach 8 and the sixth reaches 4; six steps forward must land on 9 again. A cursor
    // that lost or repeated a row when changing blocks would miss one of the two.
    for (int32_t i = 0; i < 6; ++i) seventh = Read(handle, u"code", READ_NEXT);
    for (int32_t i = 0; i < 5; ++i) Read(handle, u"code", READ_PREVIOUS);
    EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS), first);
    for (int32_t i = 0; i < 5; ++i) Read(handle, u"code", READ_NEXT);
    EXPECT_EQ(Read(handle, u"code", READ_NEXT), seventh);

    // The count is the WHERE's rows.
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 3")[0]);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

TEST_F(QuerySequencesServerTest, AParsedSelectIsSearchedAndItsPositionRestored) {
    SetUpObject();
    CHostFileHandle handle(2, 20);
    ASSERT_TRUE(Open(handle, u"SELECT i.id, i.code, i.qty FROM qs_item AS i WHERE i.qty > 3 ORDER BY i.code", 0));
    // These are ids 2, 6, 14 and 18. The items are asked for by their bare names, although the
    // SELECT qualifies them with the alias i.
    const std::vector<std::string> c2 = Rows(u"SELECT id FROM qs_item WHERE qty > 3 AND code = 'c2' ORDER BY id");
    ASSERT_GE(c2.size(), 3u);
    const std::vector<std::string> c3 = Rows(u"SELECT id FROM qs_item WHERE qty > 3 AND code = 'c3' ORDER BY id");
    std::string found = SearchCode(handle, u"c2", 1);
    EXPECT_EQ(found.substr(0, found.find(':')), c2[0]) << found;
    EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, c2[1].size() + 1), c2[1] + ":");
    int64_t position = 0;
    // The position is taken on id 6. The reads that follow pass 14, 18, 3, 7, 11 and 19, so the
    // handle is more than a block further on when the position is restored.
    ASSERT_EQ(mObject->SavePosition(&handle, u"code", &position, 0), 1) << Errors(handle);
    EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, c2[2].size() + 1), c2[2] + ":");
    for (int32_t i = 0; i < 5; ++i) Read(handle, u"code", READ_NEXT);
    char16_t keyName[256] = {};
    // Restoring reports the key through keyName and loads the record at once: Item shows id 6
    // before another read is made, and READ_NEXT gives 14 again.
    ASSERT_EQ(mObject->RestorePosition(&handle, position, keyName, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Narrow(keyName), "code");
    EXPECT_EQ(Item(handle, u"id"), c2[1]);
    EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, c2[2].size() + 1), c2[2] + ":");
    // Backward search: the last c2.
    found = SearchCode(handle, u"c2", 0);
    // The last c2 is id 18, and the next record along the code is 3, the first c3: a backward
    // search must not turn the later reads round.
    EXPECT_EQ(found.substr(0, found.find(':')), c2.back()) << found;
    EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, c3[0].size() + 1), c3[0] + ":");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

TEST_F(QuerySequencesServerTest, WritesThroughAParsedSelectAreReadBack) {
    SetUpObject();
    CHostFileHandle handle(3, 30);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty > 3 ORDER BY code", 0));
    // Along the id: to the eighth row, change its quantity.
    const std::vector<std::string> ids = Rows(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY id");
    // The eighth id is 9 and the ninth is 11, since 5 and 10 fall out through their quantities.
    // Seven steps from the first record put the write beyond the first five rows.
    ASSERT_GE(ids.size(), 10u);
    Read(handle, u"id", READ_FIRST);
    for (int32_t i = 0; i < 7; ++i) Read(handle, u"id", READ_NEXT);
    ASSERT_EQ(Item(handle, u"id"), ids[7]);
    ASSERT_TRUE(SetInt(handle, u"qty", 99));
    ASSERT_EQ(mObject->ModifyRecord(&handle, 0, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Rows(u"SELECT qty FROM qs_item WHERE id = " + tk::test::Utf16Of(ids[7]))[0], "99");
    // The read after the write goes on to 11 from where it stood, and the step back must show the
    // stored 99, not a row fetched before the change.
    EXPECT_EQ(Read(handle, u"id", READ_NEXT), Rows(u"SELECT CONCAT(id, ':', code, ':', qty) FROM qs_item WHERE id = " +
                                                   tk::test::Utf16Of(ids[8]))[0]);
    EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS), ids[7] + ":" + Rows(u"SELECT code FROM qs_item WHERE id = " +
                                                                      tk::test::Utf16Of(ids[7]))[0] + ":99");
    // Along the quantity, the changed row is now last.
    EXPECT_EQ(Read(handle, u"qty", READ_LAST).substr(0, ids[7].size() + 1), ids[7] + ":");

    // Change a code, then read along the code again.
    Read(handle, u"id", READ_FIRST);
    // The first id is 1. Its new code a0 sorts ahead of c0, so the row has to move from the c1
    // group to the very front.
    const std::string changed = Item(handle, u"id");
    ASSERT_TRUE(SetText(handle, u"code", u"a0"));
    ASSERT_EQ(mObject->ModifyRecord(&handle, 0, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id"));
    EXPECT_EQ(Read(handle, u"code", READ_FIRST).substr(0, changed.size() + 1), changed + ":");

    // Add a record, then delete one; counts and reads follow.
    ASSERT_TRUE(SetInt(handle, u"id", 100));
    ASSERT_TRUE(SetText(handle, u"code", u"c1"));
    ASSERT_TRUE(SetInt(handle, u"qty", 12));
    // The new record is made from the items of the current one, so id, code and quantity are set
    // beforehand; an unchanged id would collide with the primary key.
    ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Rows(u"SELECT code, qty FROM qs_item WHERE id = 100").size(), 1u);
    EXPECT_EQ(ReadAll(handle, u"id", READ_LAST, READ_PREVIOUS),
              Reversed(ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY id")));
    Read(handle, u"id", READ_FIRST);
    const std::string gone = Item(handle, u"id");
    ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
    EXPECT_TRUE(Rows(u"SELECT id FROM qs_item WHERE id = " + tk::test::Utf16Of(gone)).empty());
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id"));
    // Id 100 came in and id 1 went, so the count is 18 as at the start; the changed quantity 99
    // still passes the WHERE.
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 3")[0]);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

TEST_F(QuerySequencesServerTest, AnSqlTextIsBrowsedInMemoryAlongOtherItems) {
    SetUpObject();
    CHostFileHandle handle(4, 40);
    // The text has no ORDER BY, so the order along id, code and qty has to be made from the rows
    // in memory, with equal values in id order.
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty > 3", kSqlText));
    const std::string byCode = ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id");
    const std::string byId = ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY id");
    const std::string byQty = ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY qty, id");
    EXPECT_EQ(ReadAll(handle, u"id", READ_FIRST, READ_NEXT), byId);
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT), byCode);
    EXPECT_EQ(ReadAll(handle, u"qty", READ_LAST, READ_PREVIOUS), Reversed(byQty));
    EXPECT_EQ(ReadAll(handle, u"id", READ_LAST, READ_PREVIOUS), Reversed(byId));
    EXPECT_EQ(ReadAll(handle, u"code", READ_LAST, READ_PREVIOUS), Reversed(byCode));

    const std::vector<std::string> c2 = Rows(u"SELECT id FROM qs_item WHERE qty > 3 AND code = 'c2' ORDER BY id");
    std::string found = SearchCode(handle, u"c2", 1);
    EXPECT_EQ(found.substr(0, found.find(':')), c2[0]) << found;
    EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, c2[1].size() + 1), c2[1] + ":");
    int64_t position = 0;
    ASSERT_EQ(mObject->SavePosition(&handle, u"code", &position, 0), 1) << Errors(handle);
    // Walking the whole result along qty takes the handle to another key and past its end. The
    // restore has to bring back both the code key and id 6.
    EXPECT_EQ(ReadAll(handle, u"qty", READ_FIRST, READ_NEXT), byQty);
    char16_t keyName[256] = {};
    ASSERT_EQ(mObject->RestorePosition(&handle, position, keyName, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Narrow(keyName), "code");
    EXPECT_EQ(Item(handle, u"id"), c2[1]);
    EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, c2[2].size() + 1), c2[2] + ":");

    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 3")[0]);
    int32_t perMille = -1;
    // The last record stands at 1000 per mille, the upper end of the scale; the alias test checks
    // the value for the first one.
    Read(handle, u"code", READ_LAST);
    ASSERT_EQ(mObject->GetPositionPerMille(&handle, u"code", &perMille, 0), 1) << Errors(handle);
    EXPECT_EQ(perMille, 1000);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Parsed or as an SQL text, a query whose parameter set reports a new state
// is read along its keys with the new values.
class QueryRerunTest : public QuerySequencesServerTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(QueryRerunTest, AQueryRunsAgainWithANewParameterState) {
    // Above 10 there are 8 rows, above 13 just 4: ids 2, 19, 7 and 12. Rows kept from the first
    // run would therefore make the second list too long.
    SetUpObject();
    CHostFileHandle handle(5, 50);
    mParameters.push_back(CHostParameterSet::Create());
    CHostParameterSet* parameters = mParameters.back();
    CHostValue n;
    n.SetInt32(10);
    parameters->Set(u"n", n);
    // This one query object is passed to both openings; analysing the text again would prove
    // nothing about a rerun.
    IHostSqlLayerObject* query = Query(u"SELECT id, code, qty FROM qs_item WHERE qty > :n ORDER BY code", parameters);
    int32_t found = -1;
    ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_par", query, GetParam(), parameters), 1) << Errors(handle);
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 10 ORDER BY code, id"));
    EXPECT_EQ(ReadAll(handle, u"qty", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 10 ORDER BY qty, id"));
    n.SetInt32(13);
    parameters->Set(u"n", n);
    // MarkReset makes the set report a new state. It comes after the new value is set and before
    // the query is opened again, and the handle is not closed in between.
    parameters->MarkReset();
    ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_par", query, GetParam(), parameters), 1) << Errors(handle);
    EXPECT_EQ(ReadAll(handle, u"qty", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 13 ORDER BY qty, id"));
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 13 ORDER BY code, id"));
    EXPECT_EQ(ReadAll(handle, u"id", READ_LAST, READ_PREVIOUS),
              Reversed(ServerIds(u"SELECT id FROM qs_item WHERE qty > 13 ORDER BY id")));
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 13")[0]);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// The value 0 takes the parsed path and kSqlText the in-memory one, so both have to meet the same
// expectations.
INSTANTIATE_TEST_SUITE_P(ParsedOrText, QueryRerunTest, ::testing::Values(0u, kSqlText));

// A range filter along the code of a parsed SELECT: reads both ways keep to
// the range and the WHERE, a search inside it finds its record, a count of
// the whole result is the filtered rows only when asked for them.
TEST_F(QuerySequencesServerTest, AFilterAlongTheCodeKeepsReadsSearchesAndCountsInsideIt) {
    SetUpObject();
    CHostFileHandle handle(6, 60);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty > 3 ORDER BY code", 0));
    // Read along the code first, as a host does before it filters.
    Read(handle, u"code", READ_FIRST);
    CHostValue low, high;
    low.SetWideText(u"c1");
    high.SetWideText(u"c2");
    // Both ends belong to the range: c1 to c2 keeps 1, 9, 13, 21, 2, 6, 14 and 18, which are 8 of
    // the 18 rows. The filter is set after a read along the same key, so rows fetched by that read
    // must not show up in the filtered ones.
    ASSERT_EQ(mObject->SetFilter(&handle, u"code", &low, 1, &high, 1, nullptr), 1) << Errors(handle);
    const std::string inside =
        ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 AND code BETWEEN 'c1' AND 'c2' ORDER BY code, id");
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT), inside);
    EXPECT_EQ(ReadAll(handle, u"code", READ_LAST, READ_PREVIOUS), Reversed(inside));
    const std::vector<std::string> c2 = Rows(u"SELECT id FROM qs_item WHERE qty > 3 AND code = 'c2' ORDER BY id");
    const std::string found = SearchCode(handle, u"c2", 1);
    EXPECT_EQ(found.substr(0, found.find(':')), c2[0]) << found;
    // With 0x4000 the count is 8; the next one, without it, is 18 although the filter is still
    // active.
    EXPECT_EQ(std::to_string(Count(handle, 0x10, 0x4000)),
              Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 3 AND code BETWEEN 'c1' AND 'c2'")[0]);
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 3")[0]);
    ASSERT_EQ(mObject->DeactivateFilter(&handle, u"code"), 1) << Errors(handle);
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id"));
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Moves by several records, positions per mille and a position saved across a
// write, along an alias of a parsed SELECT.
TEST_F(QuerySequencesServerTest, MovesPerMilleAndAPositionKeptAcrossAWriteAlongAnAlias) {
    SetUpObject();
    CHostFileHandle handle(7, 70);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty AS amount FROM qs_item WHERE qty > 3 ORDER BY code", 0));
    // The list begins 3, 20, 8, 13, 1, 18, 6, 23, 11, 16. Ids 3 and 20 share quantity 4, and 1 and
    // 18 share 7, so the moves pass over ties. The SELECT names the item amount, so that is the
    // key the calls use, while the server queries keep the column's name.
    const std::vector<std::string> byAmount = Rows(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY qty, id");
    ASSERT_GE(byAmount.size(), 12u);
    EXPECT_EQ(ReadAll(handle, u"amount", READ_FIRST, READ_NEXT), Join(byAmount));
    EXPECT_EQ(ReadAll(handle, u"amount", READ_LAST, READ_PREVIOUS), Reversed(Join(byAmount)));
    int64_t remaining = 0;
    // The three moves land on indexes 6, 9 and 3, that is on ids 6, 16 and 13. Starting with
    // READ_FIRST, 7 records mean six steps; READ_NEXT and READ_PREVIOUS go the full 3 and 6.
    ASSERT_EQ(mObject->MoveOnKey(&handle, u"amount", READ_FIRST, 7, 1, 0, &remaining, 0), 1) << Errors(handle);
    // The first record counts as the first of the moved records.
    EXPECT_EQ(Item(handle, u"id"), byAmount[6]);
    ASSERT_EQ(mObject->MoveOnKey(&handle, u"amount", READ_NEXT, 3, 1, 0, &remaining, 0), 1) << Errors(handle);
    EXPECT_EQ(Item(handle, u"id"), byAmount[9]);
    ASSERT_EQ(mObject->MoveOnKey(&handle, u"amount", READ_PREVIOUS, 6, 1, 0, &remaining, 0), 1) << Errors(handle);
    EXPECT_EQ(Item(handle, u"id"), byAmount[3]);

    int64_t position = 0;
    ASSERT_EQ(mObject->SavePosition(&handle, u"amount", &position, 0), 1) << Errors(handle);
    // Along the id, change a code of another record.
    Read(handle, u"id", READ_LAST);
    // The last id is 23, and the check below makes sure that it isn't the saved record 13. The
    // write changes the code and not the quantity, so the order along amount stays the same, and
    // the position must still lead to 13 with 1 after it.
    const std::string other = Item(handle, u"id");
    ASSERT_NE(other, byAmount[3]);
    ASSERT_TRUE(SetText(handle, u"code", u"c9"));
    ASSERT_EQ(mObject->ModifyRecord(&handle, 0, 0, 0), 1) << Errors(handle);
    char16_t keyName[256] = {};
    ASSERT_EQ(mObject->RestorePosition(&handle, position, keyName, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Narrow(keyName), "amount");
    EXPECT_EQ(Item(handle, u"id"), byAmount[3]);
    EXPECT_EQ(Read(handle, u"amount", READ_NEXT).substr(0, byAmount[4].size() + 1), byAmount[4] + ":");
    // The changed record is last along the code.
    EXPECT_EQ(Read(handle, u"code", READ_LAST).substr(0, other.size() + 3), other + ":c9");

    int32_t perMille = -1;
    Read(handle, u"amount", READ_FIRST);
    ASSERT_EQ(mObject->GetPositionPerMille(&handle, u"amount", &perMille, 0), 1) << Errors(handle);
    const int32_t rows = int32_t(byAmount.size());
    // Rounded up in integers: with 18 rows, 1017 / 18 gives 56, where 1000 / 18 would give 55.
    EXPECT_EQ(perMille, (1000 + rows - 1) / rows);
    ASSERT_EQ(mObject->SetPositionPerMille(&handle, u"amount", 1000, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Item(handle, u"id"), byAmount.back());
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// One handle opened on query after query: each opening drops the rows, views
// and positions of the one before.
TEST_F(QuerySequencesServerTest, AHandleOpenedOnQueryAfterQueryReadsOnlyTheLatest) {
    SetUpObject();
    CHostFileHandle handle(8, 80);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty > 3", kSqlText));
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id"));
    int64_t position = 0;
    ASSERT_EQ(mObject->SavePosition(&handle, u"code", &position, 0), 1) << Errors(handle);

    // The handle isn't closed in between. The new query has two items in another order and no
    // code, so an item list left from the first query would show in the count below. ReadAll asks
    // just for the id, which both queries have.
    ASSERT_TRUE(Open(handle, u"SELECT qty, id FROM qs_item WHERE code = 'c1'", kSqlText));
    CTableContext* table = TableOf(handle);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->GetRuntimeFile()->GetItemCount(), 2);
    // For c1 the quantities 0, 1, 6, 7, 11 and 12 give ids 17, 5, 13, 1, 21 and 9.
    EXPECT_EQ(ReadAll(handle, u"qty", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE code = 'c1' ORDER BY qty, id"));
    EXPECT_EQ(ReadAll(handle, u"id", READ_LAST, READ_PREVIOUS),
              Reversed(ServerIds(u"SELECT id FROM qs_item WHERE code = 'c1' ORDER BY id")));
    // The position of the earlier query is gone with it.
    char16_t keyName[256] = {};
    EXPECT_EQ(mObject->RestorePosition(&handle, position, keyName, 0, 0), 0);

    // From rows in memory back to a parsed SELECT on the same handle. Eleven rows have a quantity
    // below 8, against six in the query before.
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty < 8 ORDER BY qty", 0));
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty < 8 ORDER BY code, id"));
    EXPECT_EQ(ReadAll(handle, u"qty", READ_LAST, READ_PREVIOUS),
              Reversed(ServerIds(u"SELECT id FROM qs_item WHERE qty < 8 ORDER BY qty, id")));
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty < 8")[0]);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Deleting the record a read stands on along a key of duplicates, in the
// middle of a fetch block: the next and previous reads go on from its
// neighbours.
TEST_F(QuerySequencesServerTest, ReadsGoOnFromTheNeighboursOfADeletedRecord) {
    SetUpObject();
    CHostFileHandle handle(9, 90);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qs_item WHERE qty > 3 ORDER BY code", 0));
    const std::vector<std::string> byCode = Rows(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id");
    // Index 7 is id 13, in the second five rows; index 3 is id 16, in the first five. Both have a
    // neighbour on either side within their five.
    for (const size_t at : {size_t(7), size_t(3)}) {
        SCOPED_TRACE(at);
        // Read anew in each pass, since a deletion moves the later records up by one.
        const std::vector<std::string> now = Rows(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id");
        Read(handle, u"code", READ_FIRST);
        for (size_t i = 0; i < at; ++i) Read(handle, u"code", READ_NEXT);
        ASSERT_EQ(Item(handle, u"id"), now[at]);
        ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
        // After 13 is deleted, the next record is 21 and the one before that is 9. A place kept as
        // a mere row number would skip 21, because the rows behind the gap have moved up.
        EXPECT_EQ(Read(handle, u"code", READ_NEXT).substr(0, now[at + 1].size() + 1), now[at + 1] + ":");
        EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS).substr(0, now[at - 1].size() + 1), now[at - 1] + ":");
    }
    EXPECT_EQ(ReadAll(handle, u"code", READ_LAST, READ_PREVIOUS),
              Reversed(ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id")));
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), std::to_string(byCode.size() - 2));
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A parsed SELECT joining two tables read along keys of both, forward and
// backward across fetch blocks: no record lost or read twice.
TEST_F(QuerySequencesServerTest, AJoinIsReadAlongKeysOfBothTablesAcrossFetchBlocks) {
    Run(u"CREATE TABLE qs_place (code VARCHAR(10) PRIMARY KEY, place VARCHAR(20))");
    // There is one place for each code, so the join gives one row per item. The places sort as
    // east, north, south, west, that is c2, c0, c1, c3, which keeps the order along place distinct
    // from the one along code.
    Run(u"INSERT INTO qs_place VALUES ('c0', 'north'), ('c1', 'south'), ('c2', 'east'), ('c3', 'west')");
    // The schema is extended before the query is analysed, since the analysis is given this schema
    // to work from.
    mSchema->AddTable(u"qs_place", {
        {.name = u"code", .itemType = 2, .elementSize = 11, .flags = 0x8800, .nullable = false},
        {.name = u"place", .itemType = 2, .elementSize = 21},
    });
    SetUpObject();
    CHostFileHandle handle(11, 110);
    ASSERT_TRUE(Open(handle,
                     u"SELECT i.id, i.code, i.qty, p.place FROM qs_item i JOIN qs_place p ON i.code = p.code "
                     u"ORDER BY p.place",
                     0));
    const std::u16string join = u"SELECT i.id FROM qs_item i JOIN qs_place p ON i.code = p.code ORDER BY ";
    // Five or six joined rows share each place and each code, so groups of equal values reach
    // across the five-row fetch blocks, and i.id settles the order inside them.
    const std::string byPlace = ServerIds(join + u"p.place, i.id");
    const std::string byCode = ServerIds(join + u"i.code, i.id");
    const std::string byId = ServerIds(join + u"i.id");
    EXPECT_EQ(ReadAll(handle, u"place", READ_FIRST, READ_NEXT), byPlace);
    EXPECT_EQ(ReadAll(handle, u"place", READ_LAST, READ_PREVIOUS), Reversed(byPlace));
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT), byCode);
    EXPECT_EQ(ReadAll(handle, u"code", READ_LAST, READ_PREVIOUS), Reversed(byCode));
    EXPECT_EQ(ReadAll(handle, u"id", READ_LAST, READ_PREVIOUS), Reversed(byId));
    EXPECT_EQ(Count(handle, 0x10), kRows);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// An SQL text run again with a new parameter state: the rows read into
// memory, and the other items' views of them, are the new result's.
TEST_F(QuerySequencesServerTest, AnSqlTextRunAgainIsBrowsedAlongOtherItemsWithItsNewRows) {
    SetUpObject();
    CHostFileHandle handle(12, 120);
    mParameters.push_back(CHostParameterSet::Create());
    // The text names no parameter. The empty set is there for its state, which MarkReset changes
    // below to have the query run again.
    CHostParameterSet* parameters = mParameters.back();
    IHostSqlLayerObject* query = Query(u"SELECT id, code, qty FROM qs_item WHERE qty > 3", parameters);
    int32_t found = -1;
    ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_again", query, kSqlText, parameters), 1) << Errors(handle);
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id"));
    // The rows are changed directly on the server, behind the open handle. Two come in that pass
    // qty > 3, and id 2 with quantity 14 leaves, so the new result has 19 rows where the old one
    // had 18.
    ASSERT_TRUE(Run(u"INSERT INTO qs_item VALUES (50, 'c0', 16), (51, 'c3', 5)"));
    ASSERT_TRUE(Run(u"DELETE FROM qs_item WHERE id = 2"));
    parameters->MarkReset();
    ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_again", query, kSqlText, parameters), 1) << Errors(handle);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(ReadAll(handle, u"code", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY code, id"));
    EXPECT_EQ(ReadAll(handle, u"qty", READ_LAST, READ_PREVIOUS),
              Reversed(ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY qty, id")));
    EXPECT_EQ(ReadAll(handle, u"id", READ_FIRST, READ_NEXT),
              ServerIds(u"SELECT id FROM qs_item WHERE qty > 3 ORDER BY id"));
    EXPECT_EQ(std::to_string(Count(handle, 0x10)), Rows(u"SELECT COUNT(*) FROM qs_item WHERE qty > 3")[0]);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

}  // namespace
