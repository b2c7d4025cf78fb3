// Query files read, counted, placed and written as a host program does it,
// through the record-access object: an SQL text and parsed SELECTs over a
// table with duplicate and NULL codes and quantities, with the read flags a
// host gives (0x2000 the current result or the shared rows may serve,
// 0x4000 the whole result stands for the file) and fetch blocks of five
// rows; the statements a second key over shared rows sends, and the memory
// that many openings leave behind.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizer runtime's count (its header comes with some compilers only).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#else
#include <malloc.h>
#endif

#include "tests/support/QueryFileFixture.h"

namespace {

using standin::CHostFileHandle;
using standin::CHostParameterSet;
using tk::test::kQuerySqlText;

constexpr uint32_t kMayReuse = 0x2000;
constexpr uint32_t kWholeResult = 0x4000;
constexpr uint32_t kQueryPrepareOnly = 0x10;

// id, code, qty, grp. With grp <= 3 the query holds ten rows; along the code
// (NULL lowest, the id completing equal codes): 3 8 1 2 4 7 6 11 5 12; along
// the quantity: 2 4 6 7 12 3 11 1 8 5.
constexpr const char16_t* kRows =
    u"(1,'a',5,1),(2,'b',NULL,2),(3,NULL,3,1),(4,'b',NULL,3),(5,'d',8,2),(6,'c',NULL,1),(7,'b',NULL,3),"
    u"(8,NULL,7,2),(9,'e',2,4),(10,'a',9,5),(11,'c',4,2),(12,'d',1,3)";
constexpr const char16_t* kParsed = u"SELECT id, code, qty FROM qf_item WHERE grp <= 3 ORDER BY code";
constexpr const char16_t* kText = u"SELECT id, code, qty FROM qf_item WHERE grp <= 3";

// Bytes the process has allocated and not freed (the sanitizers' own count
// in their builds, which keep freed blocks aside for a while).
size_t LiveHeapBytes() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return __sanitizer_get_current_allocated_bytes();
#else
    return mallinfo2().uordblks;
#endif
}

class QueryFileTest : public tk::test::QueryFileServerTest {
protected:
    explicit QueryFileTest(std::u16string options = u";TK Cache Size=5")
        : QueryFileServerTest(u"queryfile", {u"qf_item", u"qf_group"}, std::move(options)) {}
    void SetUp() override {
        QueryFileServerTest::SetUp();
        Run(u"CREATE TABLE qf_item (id INT PRIMARY KEY, code VARCHAR(10) NULL, qty INT NULL, grp INT NOT NULL)");
        ResetRows();
        mSchema->AddTable(u"qf_item", {
            {.name = u"id", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
            {.name = u"code", .itemType = 2, .elementSize = 11},
            {.name = u"qty", .itemType = 5, .elementSize = 4},
            {.name = u"grp", .itemType = 5, .elementSize = 4, .nullable = false},
        });
        mItems = {u"id", u"code", u"qty"};
        NewObject();
    }
    void ResetRows() {
        Run(u"DELETE FROM qf_item");
        Run(std::u16string(u"INSERT INTO qf_item VALUES ") + kRows);
    }
    // The server's rows under the condition as "id:code:qty", by id.
    std::string Server(const std::u16string& where) {
        std::string out;
        for (const std::string& row : Rows(u"SELECT CONCAT_WS(':', id, IFNULL(code, '<null>'), IFNULL(qty, '<null>'))"
                                           u" FROM qf_item WHERE " + where + u" ORDER BY id"))
            out += (out.empty() ? "" : ",") + row;
        return out;
    }
    // The groups a join of the items reads, ranked 5 (group 1) down to 1.
    void CreateGroups() {
        Run(u"CREATE TABLE qf_group (grp INT PRIMARY KEY, rnk INT NOT NULL)");
        Run(u"INSERT INTO qf_group VALUES (1, 5), (2, 4), (3, 3), (4, 2), (5, 1)");
        mSchema->AddTable(u"qf_group", {
            {.name = u"grp", .itemType = 5, .elementSize = 4, .flags = 0x8800, .nullable = false},
            {.name = u"rnk", .itemType = 5, .elementSize = 4, .nullable = false},
        });
    }
    CHostParameterSet* ParametersWithN(int32_t n) {
        CHostParameterSet* parameters = NewParameters();
        CHostValue value;
        value.SetInt32(n);
        parameters->Set(u"n", value);
        return parameters;
    }
    // Opens a query whose text may name the parameter `n`: it then runs with
    // n = 3.
    bool OpenWithN(CHostFileHandle& handle, const char16_t* text) {
        const bool named = std::u16string_view(text).find(u":n") != std::u16string_view::npos;
        return Open(handle, text, 0, named ? ParametersWithN(3) : nullptr);
    }
};

// Counting, or asking the per mille, leaves the record the host read: the
// next modify writes its values to its rows.
TEST_F(QueryFileTest, CountingAParsedSelectKeepsTheRecordTheNextModifyWrites) {
    mItems = {u"code", u"qty"};
    for (const bool perMille : {false, true}) {
        SCOPED_TRACE(perMille ? "per mille" : "count");
        ResetRows();
        CHostFileHandle handle(1, perMille ? 11 : 10);
        ASSERT_TRUE(Open(handle, u"SELECT code, qty FROM qf_item WHERE grp <= 3 ORDER BY code", 0));
        ASSERT_EQ(SearchText(handle, u"code", u"b"), "b:<null>");
        if (perMille)
            EXPECT_EQ(PerMille(handle, u"code"), 400);  // the 4th of 10
        else
            EXPECT_EQ(Count(handle), 10);
        EXPECT_EQ(Row(handle), "b:<null>");
        ASSERT_TRUE(SetInt(handle, u"qty", 77));
        ASSERT_TRUE(Modify(handle));
        // Without an identifying item every row equal to the record as read
        // changes, and only they.
        EXPECT_EQ(Server(u"qty = 77"), "2:b:77,4:b:77,7:b:77");
        EXPECT_EQ(Server(u"code = 'd'"), "5:d:8,12:d:1");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// Reads that may take the whole result (0x6000) along keys read backward and
// forward give each key's own first and last records, with or without a
// parameter set (whose opening read keeps to the whole result).
TEST_F(QueryFileTest, WholeResultReadsGiveEachKeysEndsInItsOrder) {
    const uint32_t flags = kMayReuse | kWholeResult;
    for (const bool withParameters : {false, true}) {
        SCOPED_TRACE(withParameters ? "with a parameter set" : "without parameters");
        CHostFileHandle handle(2, withParameters ? 21 : 20);
        if (withParameters)
            ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY code", 0,
                             ParametersWithN(3)));
        else
            ASSERT_TRUE(Open(handle, kParsed, 0));
        EXPECT_EQ(Read(handle, u"id", READ_LAST, flags), "12:d:1");
        EXPECT_EQ(Read(handle, u"id", READ_LAST, flags), "12:d:1");
        EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS, flags), "11:c:4");
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, flags), "3:<null>:3");
        EXPECT_EQ(Read(handle, u"code", READ_LAST, flags), "12:d:1");
        EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, flags), "5:d:8");
        EXPECT_EQ(Read(handle, u"id", READ_FIRST, flags), "1:a:5");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, flags), "2:b:<null>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A modify that moves the record along the key it was read by: a position
// saved then is the record as written, and a read on from the restored
// position goes on from its new place.
TEST_F(QueryFileTest, APositionSavedAfterAKeyChangingModifyIsTheRecordAsWritten) {
    CHostFileHandle handle(3, 30);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(Read(handle, u"qty", READ_FIRST), "2:b:<null>");
    ASSERT_TRUE(SetInt(handle, u"qty", 7));
    ASSERT_TRUE(Modify(handle));
    const int64_t position = Save(handle, u"qty");
    EXPECT_EQ(Read(handle, u"id", READ_LAST), "12:d:1");
    EXPECT_EQ(Restore(handle, position), "2:b:7");
    EXPECT_EQ(Read(handle, u"qty", READ_NEXT), "8:<null>:7");
    EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS), "2:b:7");
    ASSERT_TRUE(SetText(handle, u"code", u"z"));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Server(u"id = 2"), "2:z:7");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// After a search on an SQL text, a per mille set, or a move from the first
// record, counts from the first record of the whole file.
TEST_F(QueryFileTest, MovesFromTheFirstRecordAfterASearchOnAnSqlTextStartAtTheFirst) {
    CHostFileHandle handle(4, 40);
    ASSERT_TRUE(Open(handle, kText, kQuerySqlText));
    EXPECT_EQ(SearchText(handle, u"code", u"c"), "6:c:<null>");
    EXPECT_EQ(SetPerMille(handle, u"code", 500), "4:b:<null>");
    EXPECT_EQ(SearchText(handle, u"code", u"d"), "5:d:8");
    EXPECT_EQ(Move(handle, u"code", READ_FIRST, 3, kMayReuse), "1:a:5");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// An SQL text read with read flags 0 reaches the records of every key in
// that key's order.
TEST_F(QueryFileTest, AnSqlTextReadWithoutReuseReachesEveryKeysRecords) {
    CHostFileHandle handle(5, 50);
    ASSERT_TRUE(Open(handle, kText, kQuerySqlText));
    EXPECT_EQ(Read(handle, u"qty", READ_FIRST), "2:b:<null>");
    EXPECT_EQ(Read(handle, u"id", READ_LAST), "12:d:1");
    EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS), "11:c:4");
    EXPECT_EQ(Read(handle, u"code", READ_LAST), "12:d:1");
    EXPECT_EQ(Read(handle, u"code", READ_FIRST), "3:<null>:3");
    EXPECT_EQ(Read(handle, u"code", READ_NEXT), "8:<null>:7");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// The per mille of a record that a modify moved along the key is its place
// now.
TEST_F(QueryFileTest, ThePerMilleAfterAKeyChangingModifyIsTheRecordsNewPlace) {
    CHostFileHandle handle(6, 60);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(Read(handle, u"code", READ_FIRST), "3:<null>:3");
    EXPECT_EQ(PerMille(handle, u"code"), 100);
    ASSERT_TRUE(SetText(handle, u"code", u"c"));
    ASSERT_TRUE(Modify(handle));
    // Now 8 1 2 4 7 3 6 11 5 12: the 6th of 10.
    EXPECT_EQ(PerMille(handle, u"code"), 600);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A modify that gives the record a new identifier moves it along the
// identifier: its per mille is its place under the new one, also after an
// add has given the old identifier to another record.
TEST_F(QueryFileTest, ThePerMilleAfterAModifyOfTheIdentifierIsTheRecordsPlaceUnderTheNewOne) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    CHostFileHandle handle(6, 61);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(Read(handle, u"id", READ_FIRST), "1:a:5");
    ASSERT_TRUE(SetInt(handle, u"id", 20));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(PerMille(handle, u"id"), 1000);
    ASSERT_TRUE(SetInt(handle, u"id", 1));
    ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    // 1 2 3 4 5 6 7 8 11 12 20: the 11th of 11.
    EXPECT_EQ(PerMille(handle, u"id"), 1000);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// The per mille of a cursor whose record was deleted is the place the
// record had, also once an add has given its identifier to another record
// elsewhere along the key.
TEST_F(QueryFileTest, ThePerMilleAfterADeleteIsWhereTheRecordWasAlsoOnceAnAddTakesItsIdentifier) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    CHostFileHandle handle(6, 62);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(Move(handle, u"code", READ_FIRST, 3), "1:a:5");
    ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
    // 3 8 (1) 2 4 7 6 11 5 12: the 3rd place of 9 records.
    EXPECT_EQ(PerMille(handle, u"code"), 334);
    ASSERT_TRUE(SetText(handle, u"code", u"z"));
    ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    // 3 8 (1) 2 4 7 6 11 5 12 1: the 3rd place of 10.
    EXPECT_EQ(PerMille(handle, u"code"), 300);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A cursor whose record a modify moved along its key, holding it with no
// result of its own, reads back from where the record was to the record
// before it: that record is its place from then on, for its per mille and
// its next read, not the record written.
TEST_F(QueryFileTest, AReadFromAWrittenRecordsOldPlaceStandsOnTheRecordReached) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    Run(u"DELETE FROM qf_item");
    Run(u"INSERT INTO qf_item VALUES (19,'a',NULL,2)");
    CHostFileHandle handle(26, 260);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= 3 ORDER BY qty", 0));
    ASSERT_TRUE(SetInt(handle, u"id", 69));
    ASSERT_TRUE(SetText(handle, u"code", u"a"));
    ASSERT_TRUE(SetInt(handle, u"qty", 2));
    ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    ASSERT_EQ(mObject->SwitchKey(&handle, u"code", 0), 1) << Errors(handle);
    ASSERT_TRUE(SetText(handle, u"code", u"c"));
    ASSERT_TRUE(SetInt(handle, u"qty", 0));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Move(handle, u"qty", READ_FIRST, 2, kMayReuse | kWholeResult), "69:c:0");
    EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, kMayReuse), "19:a:<null>");
    EXPECT_EQ(PerMille(handle, u"code"), 500);
    EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, kMayReuse), "<end>");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// The same when the read on reaches the record written itself, at its new
// place further along the key (modified through another key's cursor,
// which ran past the end of its rows): the next read goes on from there
// and finds no record after it, where it read the record again.
TEST_F(QueryFileTest, AReadOnThatReachesTheWrittenRecordAtItsNewPlaceGoesOnFromIt) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    Run(u"DELETE FROM qf_item");
    CHostFileHandle handle(26, 261);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= 3 ORDER BY qty", 0));
    ASSERT_TRUE(SetInt(handle, u"id", 28));
    ASSERT_TRUE(SetText(handle, u"code", u"a"));
    ASSERT_TRUE(SetInt(handle, u"qty", 2));
    ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    ASSERT_EQ(mObject->SwitchKey(&handle, u"code", 0), 1) << Errors(handle);
    ASSERT_EQ(Move(handle, u"qty", READ_FIRST, 5, kMayReuse | kWholeResult), "<end>");
    ASSERT_TRUE(SetText(handle, u"code", u"bb"));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse | kWholeResult), "28:bb:2");
    EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse | kWholeResult), "<end>");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// An SQL text with a host parameter, opened at once or prepared first, runs
// again with the parameter's new value.
TEST_F(QueryFileTest, AnSqlTextWithAParameterRunsAndRunsAgain) {
    for (const uint32_t flags : {kQuerySqlText, kQuerySqlText | kQueryPrepareOnly}) {
        SCOPED_TRACE(flags);
        CHostFileHandle handle(7, 70 + flags);
        CHostParameterSet* parameters = ParametersWithN(2);
        IHostSqlLayerObject* query = Query(u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", parameters);
        int32_t found = -1;
        ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_text", query, flags, parameters), 1) << Errors(handle);
        if (!(flags & kQueryPrepareOnly)) {
            EXPECT_EQ(Count(handle), 7);
            EXPECT_EQ(Read(handle, u"code", READ_LAST), "5:d:8");
        }
        CHostValue n;
        n.SetInt32(3);
        parameters->Set(u"n", n);
        parameters->MarkReset();
        ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_text", query, kQuerySqlText, parameters), 1)
            << Errors(handle);
        EXPECT_EQ(found, 1);
        EXPECT_EQ(Count(handle), 10);
        EXPECT_EQ(Read(handle, u"code", READ_LAST), "12:d:1");
        EXPECT_EQ(Read(handle, u"qty", READ_FIRST), "2:b:<null>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// The first moves after opening a parsed SELECT, whose opening read went in
// the query's own order, count along the key they name.
TEST_F(QueryFileTest, AMoveRightAfterOpeningGoesAlongItsKey) {
    CHostFileHandle handle(9, 90);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    EXPECT_EQ(Move(handle, u"id", READ_FIRST, 3, kMayReuse), "3:<null>:3");
    EXPECT_EQ(Move(handle, u"code", READ_FIRST, 8, kMayReuse), "11:c:4");
    EXPECT_EQ(Read(handle, u"id", READ_NEXT, kMayReuse), "4:b:<null>");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Once one key has read the shared rows, other keys browse them without a
// statement to the server: an SQL text, and a parsed SELECT read whole.
TEST_F(QueryFileTest, ASecondKeyOverSharedRowsSendsNoStatement) {
    const int64_t probe = StatementsSent();
    const int64_t showCost = StatementsSent() - probe;  // the counter's own query
    for (const bool text : {true, false}) {
        SCOPED_TRACE(text ? "SQL text" : "parsed SELECT");
        CHostFileHandle handle(8, text ? 80 : 81);
        ASSERT_TRUE(Open(handle, text ? kText : kParsed, text ? kQuerySqlText : 0));
        const uint32_t flags = kMayReuse | kWholeResult;
        std::string byId;
        for (int32_t kind = READ_FIRST;; kind = READ_NEXT) {
            const std::string row = Read(handle, u"id", kind, flags);
            if (row == "<end>" || byId.size() > 200) break;
            byId += row.substr(0, row.find(':')) + " ";
        }
        EXPECT_EQ(byId, "1 2 3 4 5 6 7 8 11 12 ");
        const int64_t before = StatementsSent();
        std::string byCode;
        for (int32_t kind = READ_FIRST;; kind = READ_NEXT) {
            const std::string row = Read(handle, u"code", kind, flags);
            if (row == "<end>" || byCode.size() > 200) break;
            byCode += row.substr(0, row.find(':')) + " ";
        }
        EXPECT_EQ(Read(handle, u"qty", READ_LAST, flags), "5:d:8");
        EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS, flags), "8:<null>:7");
        EXPECT_EQ(Count(handle, kWholeResult), 10);
        EXPECT_EQ(PerMille(handle, u"qty"), 900);
        EXPECT_EQ(StatementsSent() - before, showCost);
        EXPECT_EQ(byCode, "3 8 1 2 4 7 6 11 5 12 ");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A position saved on an SQL text's record, restored after its cursor ran
// out of range and another key's read without 0x2000 ran the text anew:
// reads go on from the restored record.
TEST_F(QueryFileTest, ARestoredPositionReadsOnAfterTheSharedRowsWentWhileOutOfRange) {
    CHostFileHandle handle(12, 120);
    ASSERT_TRUE(Open(handle, kText, kQuerySqlText));
    ASSERT_EQ(Read(handle, u"id", READ_FIRST), "1:a:5");
    const int64_t position = Save(handle, u"id");
    EXPECT_EQ(Move(handle, u"id", READ_LAST, 20), "<end>");
    EXPECT_EQ(Read(handle, u"qty", READ_FIRST), "2:b:<null>");
    EXPECT_EQ(Restore(handle, position, 1), "1:a:5");
    EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS), "<end>");
    EXPECT_EQ(Restore(handle, position), "1:a:5");
    EXPECT_EQ(Read(handle, u"id", READ_NEXT), "2:b:<null>");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A position saved along a key switched to, on an SQL text's record read
// whole along another key, and restored at once: reads on along the key go
// on from the restored record, not from an end.
TEST_F(QueryFileTest, ReadsOnFromAPositionRestoredAlongAKeySwitchedToGoOnFromItsRecord) {
    struct Case {
        int32_t end;  // the end read along the code
        const char* record;
        const char* previous;
        const char* next;
    };
    const Case cases[] = {
        {READ_LAST, "12:d:1", "11:c:4", "<end>"},
        {READ_FIRST, "3:<null>:3", "2:b:<null>", "4:b:<null>"},
    };
    CHostFileHandle handle(41, 410);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        ASSERT_TRUE(Open(handle, kText, kQuerySqlText));
        ASSERT_EQ(Read(handle, u"code", c.end, kWholeResult), c.record);
        ASSERT_EQ(mObject->SwitchKey(&handle, u"id", 0), 1) << Errors(handle);
        const int64_t position = Save(handle, u"id");
        ASSERT_EQ(Restore(handle, position, 1), c.record);
        EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS, kWholeResult), c.previous);
        ASSERT_EQ(Restore(handle, position), c.record);
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, kWholeResult), c.next);
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A switch of key stands the new key's cursor on the record as read, and
// its next read goes on from there along the new key: also when that
// cursor was past an end (a search that found nothing) or when the query
// ran again since the record was read (the new result holds it too).
TEST_F(QueryFileTest, AKeySwitchedToReadsOnFromTheRecordAsRead) {
    constexpr const char16_t* kParsedWithN = u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY code";
    constexpr const char16_t* kTextWithN = u"SELECT id, code, qty FROM qf_item WHERE grp <= :n";
    struct Case {
        const char* name;
        const char16_t* text;
        uint32_t flags;
        bool rerun;
        const char16_t* searchKey;  // searched for the code 'c', else for the number
        int32_t searchNumber;
        const char* searched;
        const char16_t* lastKey;  // then read last along it, if given
        const char16_t* switchedTo;
        const char* record;
        int32_t perMille;  // of the record along the key switched to (0: not asked)
        const char* next;
        int32_t nextPerMille;
    };
    const Case cases[] = {
        {"SQL text, after a search that found nothing", kText, kQuerySqlText, false, u"qty", 99, "<end>", u"code",
         u"qty", "12:d:1", 500, "3:<null>:3", 600},
        {"parsed SELECT run again", kParsedWithN, 0, true, u"code", 0, "6:c:<null>", nullptr, u"code", "6:c:<null>",
         700, "11:c:4", 800},
        {"SQL text run again", kTextWithN, kQuerySqlText, true, u"code", 0, "6:c:<null>", nullptr, u"id",
         "6:c:<null>", 600, "7:b:<null>", 700},
        {"SQL text run again, searched along the key switched to", kTextWithN, kQuerySqlText, true, u"id", 4,
         "4:b:<null>", nullptr, u"id", "4:b:<null>", 0, "5:d:8", 500},
    };
    int32_t file = 140;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CHostFileHandle handle(14, ++file);
        CHostParameterSet* parameters = c.rerun ? ParametersWithN(3) : nullptr;
        IHostSqlLayerObject* query = Query(c.text, parameters);
        ASSERT_TRUE(Open(handle, c.text, c.flags, parameters, query));
        CHostValue value;
        if (std::u16string(c.searchKey) == u"code")
            value.SetWideText(u"c");
        else
            value.SetInt32(c.searchNumber);
        EXPECT_EQ(Search(handle, c.searchKey, value), c.searched);
        if (c.lastKey) {
            EXPECT_EQ(Read(handle, c.lastKey, READ_LAST), c.record);
        }
        if (c.rerun) {
            parameters->MarkReset();
            int32_t found = -1;
            ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_file", query, c.flags, parameters), 1)
                << Errors(handle);
        }
        ASSERT_EQ(mObject->SwitchKey(&handle, c.switchedTo, 0), 1) << Errors(handle);
        EXPECT_EQ(Row(handle), c.record);
        EXPECT_FALSE(OutOfRange(handle, c.switchedTo));
        if (c.perMille) {
            EXPECT_EQ(PerMille(handle, c.switchedTo), c.perMille);
        }
        EXPECT_EQ(Move(handle, c.switchedTo, READ_NEXT, 1), c.next);
        EXPECT_EQ(PerMille(handle, c.switchedTo), c.nextPerMille);
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A join read in its own ORDER BY, and along that order's key from the
// rows its opening read: equal values (the NULL quantities, which the
// server gives in the groups' order when it reads the items by group) come
// in the order of the items that identify the rows.
TEST_F(QueryFileTest, AJoinReadInItsOwnOrderGivesEqualValuesInTheOrderOfTheirIdentifyingItems) {
    Run(u"ALTER TABLE qf_item ADD KEY (grp)");
    CreateGroups();
    CHostFileHandle handle(19, 190);
    ASSERT_TRUE(Open(handle,
                     u"SELECT i.id, i.code, i.qty FROM qf_item i JOIN qf_group g ON g.grp = i.grp"
                     u" WHERE g.rnk <= :n ORDER BY i.qty",
                     0, ParametersWithN(5)));
    // Every group: along the quantity 2 4 6 7 12 9 3 11 1 8 5 10.
    EXPECT_EQ(Read(handle, u"qty", READ_FIRST, kMayReuse), "2:b:<null>");
    EXPECT_EQ(Read(handle, u"qty", READ_NEXT, kMayReuse), "4:b:<null>");
    EXPECT_EQ(Move(handle, u"qty", READ_NEXT, 3, kMayReuse), "12:d:1");
    EXPECT_EQ(Read(handle, u"qty", READ_LAST, kMayReuse), "10:a:9");
    EXPECT_EQ(Move(handle, u"qty", READ_PREVIOUS, 9, kMayReuse), "6:c:<null>");
    EXPECT_EQ(Read(handle, u"id", READ_FIRST, kMayReuse), "1:a:5");
    EXPECT_EQ(Read(handle, u"id", READ_LAST, kMayReuse), "12:d:1");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A key whose cursor read a search's matches reads its first and last
// records from the shared rows, which hold the whole file, not from those
// matches.
TEST_F(QueryFileTest, TheEndsOfAKeyAfterASearchAreTheFilesOnceTheRowsAreShared) {
    CHostFileHandle handle(15, 150);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(SearchText(handle, u"code", u"c", 1, kWholeResult), "6:c:<null>");
    ASSERT_EQ(Read(handle, u"qty", READ_FIRST, kWholeResult), "2:b:<null>");
    EXPECT_EQ(Read(handle, u"code", READ_LAST, kMayReuse), "12:d:1");
    EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, kMayReuse), "5:d:8");
    EXPECT_EQ(Read(handle, u"code", READ_FIRST, kMayReuse), "3:<null>:3");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Moves back from a record a search along another key left the file on,
// along the key of the query's own ORDER BY: by more records than a fetch
// block, and by more than there are.
TEST_F(QueryFileTest, MovesBackAlongTheQuerysOwnOrderFromAHeldRecordGoBackward) {
    CHostFileHandle handle(16, 160);
    for (const int32_t count : {7, 33}) {
        SCOPED_TRACE(count);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= 3 ORDER BY id", 0));
        ASSERT_EQ(SearchText(handle, u"code", u"d", 0), "12:d:1");
        ASSERT_EQ(mObject->SwitchKey(&handle, u"id", 0), 1) << Errors(handle);
        EXPECT_EQ(Move(handle, u"id", READ_PREVIOUS, count, kMayReuse), count == 7 ? "3:<null>:3" : "<end>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A move from one end by more records than the file holds leaves a result
// that the server started after every row: a read of the other end reads
// the file's record there.
TEST_F(QueryFileTest, AReadOfTheOtherEndAfterAMovePastEveryRecordReadsTheRecordThere) {
    CHostFileHandle handle(17, 170);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    EXPECT_EQ(Move(handle, u"code", READ_LAST, 12, kWholeResult), "<end>");
    EXPECT_EQ(Read(handle, u"code", READ_FIRST, kMayReuse), "3:<null>:3");
    EXPECT_EQ(Move(handle, u"id", READ_FIRST, 12, kWholeResult), "<end>");
    EXPECT_EQ(Read(handle, u"id", READ_LAST, kMayReuse), "12:d:1");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A move from the last record by one more than the file holds leaves a
// result that holds the first record alone (the server skipped the rest): a
// move from the first by more records than that goes to the server, and
// reaches the record there.
TEST_F(QueryFileTest, AMoveFromOneEndPastTheRowsAResultFromTheOtherHoldsReachesTheRecordThere) {
    const struct {
        int64_t count;
        const char* record;
    } cases[] = {{1, "3:<null>:3"}, {2, "8:<null>:7"}, {5, "4:b:<null>"}, {10, "12:d:1"}, {11, "<end>"}};
    int32_t file = 250;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        CHostFileHandle handle(25, ++file);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= 3", 0));
        EXPECT_EQ(Move(handle, u"code", READ_LAST, 11), "<end>");
        EXPECT_EQ(Move(handle, u"code", READ_FIRST, c.count, kMayReuse), c.record);
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A record moved by a modify from the end of its key, after a search along
// that key: a read back goes on from where the record was, to the record
// before that place, not to the search's last match.
TEST_F(QueryFileTest, AReadBackFromAWrittenLastRecordAfterASearchGoesOnFromItsPlace) {
    const uint32_t flags = kMayReuse | kWholeResult;
    CHostFileHandle handle(19, 190);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY id", 0, ParametersWithN(3)));
    EXPECT_EQ(SearchText(handle, u"code", u"c", 1, flags), "6:c:<null>");
    EXPECT_EQ(Move(handle, u"code", READ_NEXT, 3, flags), "12:d:1");
    ASSERT_TRUE(SetText(handle, u"code", u"a"));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, flags), "5:d:8");
    int32_t found = -1, inRange = -1;
    EXPECT_EQ(mObject->GetFoundState(&handle, u"code", &found, &inRange), 1);
    EXPECT_EQ(found, 0);  // 'd' is not the code searched
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A key read from the shared rows after a delete, when the cursor whose
// rows they are has to run its SELECT again to read the rest of them (which
// ends the sharing): the key reads with a SELECT of its own.
TEST_F(QueryFileTest, AKeyReadsItsEndWhenTheSharedRowsEndOnTheWayToIt) {
    CHostFileHandle handle(20, 200);
    CHostParameterSet* parameters = ParametersWithN(3);
    IHostSqlLayerObject* query = Query(u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY code", parameters);
    ASSERT_TRUE(Open(handle, u"", 0, parameters, query));
    parameters->MarkReset();
    int32_t found = -1;
    ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_file", query, 0, parameters), 1) << Errors(handle);
    ASSERT_EQ(Read(handle, u"id", READ_FIRST, kMayReuse | kWholeResult), "1:a:5");
    ASSERT_EQ(Read(handle, u"id", READ_PREVIOUS), "<end>");
    ASSERT_EQ(mObject->SwitchKey(&handle, u"id", 0), 1) << Errors(handle);
    ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Read(handle, u"qty", READ_LAST, kMayReuse), "5:d:8");
    EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS, kMayReuse), "8:<null>:7");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Opening a parsed SELECT reads its first record only to serve the host's
// first read: until the host reads one, there is no record as read, and a
// delete, modify or re-read (also after an add the server refused as a
// duplicate) answers 0 and changes no row.
TEST_F(QueryFileTest, NoRecordIsReadUntilTheHostReadsOne) {
    enum class Write { Delete, Modify, Reread };
    const struct {
        const char* name;
        bool refusedAdd;
        Write write;
    } cases[] = {
        {"delete", false, Write::Delete},
        {"delete after a refused add", true, Write::Delete},
        {"modify after a refused add", true, Write::Modify},
        {"re-read after a refused add", true, Write::Reread},
    };
    int32_t file = 210;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRows();
        CHostFileHandle handle(21, ++file);
        ASSERT_TRUE(Open(handle, kParsed, 0));
        if (c.refusedAdd) {
            // The identifier of the query's first record along the code.
            ASSERT_TRUE(SetInt(handle, u"id", 3));
            ASSERT_TRUE(SetText(handle, u"code", u"z"));
            EXPECT_EQ(mObject->AddRecord(&handle, 0, 0), 0);
        }
        int32_t result = -1;
        switch (c.write) {
        case Write::Delete: result = mObject->DeleteRecord(&handle, 0, 0); break;
        case Write::Modify:
            ASSERT_TRUE(SetInt(handle, u"id", 90));
            result = mObject->ModifyRecord(&handle, 0, 0, 0);
            break;
        case Write::Reread: result = mObject->RereadRecord(&handle, 0, 1, nullptr); break;
        }
        EXPECT_EQ(result, 0);
        EXPECT_EQ(Server(u"id IN (3, 90)"), "3:<null>:3");
        // The host's first read then reads the first record, which a write
        // may change.
        EXPECT_EQ(Read(handle, u"code", READ_FIRST), "3:<null>:3");
        ASSERT_TRUE(SetInt(handle, u"qty", 33));
        ASSERT_TRUE(Modify(handle));
        EXPECT_EQ(Server(u"id = 3"), "3:<null>:33");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// An SQL text's rows are in memory in the text's own order: reads on along
// a key go in that key's order, also from the cursor the text runs on once
// it ran again.
TEST_F(QueryFileTest, ReadsOnAlongAKeyOfAnSqlTextGoInThatKeysOrder) {
    constexpr const char16_t* kTextByQty = u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY qty";
    CHostFileHandle handle(22, 220);
    CHostParameterSet* parameters = ParametersWithN(3);
    IHostSqlLayerObject* query = Query(kTextByQty, parameters);
    ASSERT_TRUE(Open(handle, kTextByQty, kQuerySqlText, parameters, query));
    EXPECT_EQ(Move(handle, u"id", READ_FIRST, 6), "6:c:<null>");
    parameters->MarkReset();
    int32_t found = -1;
    ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_file", query, kQuerySqlText, parameters), 1) << Errors(handle);
    ASSERT_EQ(mObject->SwitchKey(&handle, u"id", 0), 1) << Errors(handle);
    EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS), "5:d:8");
    EXPECT_EQ(Read(handle, u"id", READ_NEXT), "6:c:<null>");
    EXPECT_EQ(Read(handle, u"id", READ_NEXT), "7:b:<null>");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A move by more records than follow, through rows the cursor fetches block
// by block into the shared rows, leaves the cursor on the record it moved
// from: the next read goes on from there, not from the last record.
TEST_F(QueryFileTest, AReadOnAfterAMovePastTheEndGoesOnFromTheRecordMovedFrom) {
    const struct {
        const char16_t* text;
    } cases[] = {
        {kParsed},
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY qty"},
    };
    int32_t file = 240;
    for (const auto& c : cases) {
        SCOPED_TRACE(tk::test::AsciiOf(c.text));
        CHostFileHandle handle(24, ++file);
        ASSERT_TRUE(OpenWithN(handle, c.text));
        EXPECT_EQ(Read(handle, u"id", READ_FIRST, kWholeResult), "1:a:5");
        EXPECT_EQ(Move(handle, u"id", READ_NEXT, 12, kMayReuse | kWholeResult), "<end>");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, kMayReuse), "2:b:<null>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A search through the shared rows after a delete of the record their
// cursor stood on: opening its view reads the rest of those rows, for which
// the cursor runs its statement again, and that ends the sharing. The search
// reads with a SELECT of its own, where it answered 0 without an error.
TEST_F(QueryFileTest, ASearchReadsItselfWhenOpeningItsViewEndsTheSharedRows) {
    CHostFileHandle handle(25, 250);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", 0, ParametersWithN(3)));
    CHostValue value;
    value.SetInt32(5);
    ASSERT_EQ(Search(handle, u"id", value, 1, kWholeResult), "5:d:8");
    ASSERT_EQ(Move(handle, u"qty", READ_FIRST, 2, kMayReuse | kWholeResult), "4:b:<null>");
    ASSERT_EQ(mObject->ActivateFilter(&handle, u"qty"), 1);
    ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1);
    value.SetInt32(4);
    EXPECT_EQ(Search(handle, u"qty", value, 1, kMayReuse), "11:c:4");
    EXPECT_EQ(Read(handle, u"qty", READ_NEXT, kMayReuse), "1:a:5");
    value.SetInt32(9);
    EXPECT_EQ(Search(handle, u"qty", value, 1, kMayReuse), "<end>");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// Fetch blocks of a hundred rows: the first read of a query brings its
// whole result at once.
class QueryFileWholeBlockTest : public QueryFileTest {
protected:
    QueryFileWholeBlockTest() : QueryFileTest(u";TK Cache Size=100") {}
};

// The cursor of the query's opening key, left holding its place by a write
// that moved a record along another key, reads that key's records from the
// shared rows, with the values written.
TEST_F(QueryFileWholeBlockTest, TheOpeningKeyReadsTheSharedRowsAfterAWriteThroughAnotherKey) {
    const uint32_t flags = kMayReuse | kWholeResult;
    CHostFileHandle handle(13, 130);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(Read(handle, u"qty", READ_FIRST, flags), "2:b:<null>");
    ASSERT_TRUE(SetInt(handle, u"qty", 6));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Read(handle, u"code", READ_FIRST, flags), "3:<null>:3");
    EXPECT_EQ(Move(handle, u"code", READ_NEXT, 3, flags), "2:b:6");
    EXPECT_EQ(Read(handle, u"code", READ_LAST, flags), "12:d:1");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A row written through another key's cursor shows its new values wherever
// a cursor serves it again from what it keeps: its own stored result, the
// shared rows read whole or not, or a view of them, one cursor or several
// holding the row; a modify that follows writes those values, not the old
// ones back.
TEST_F(QueryFileWholeBlockTest, RowsServedAgainAfterAWriteThroughAnotherKeyShowTheValuesWritten) {
    const struct {
        const char* name;
        uint32_t flags;
        int32_t codeReads;  // reads along the code first: 3 8 1 2
        bool viaId;         // then along the id to 2: 1 2
    } cases[] = {
        {"own results, the code's cursor before the row", kMayReuse, 3, true},
        {"own results, the code's cursor on the row", kMayReuse, 4, false},
        {"own results, the code's and the id's cursors on the row", kMayReuse, 4, true},
        {"shared rows read whole, the code's cursor before the row", kMayReuse | kWholeResult, 3, true},
        {"shared rows not read whole, the code's cursor on the row", kMayReuse | kWholeResult, 4, false},
        {"shared rows read whole, the code's and the id's cursors on the row", kMayReuse | kWholeResult, 4, true},
    };
    int32_t file = 230;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRows();
        CHostFileHandle handle(23, ++file);
        ASSERT_TRUE(Open(handle, kParsed, 0));
        const char* codeRows[] = {"3:<null>:3", "8:<null>:7", "1:a:5", "2:b:<null>"};
        for (int32_t i = 0; i < c.codeReads; ++i)
            ASSERT_EQ(Read(handle, u"code", i ? READ_NEXT : READ_FIRST, c.flags), codeRows[i]);
        if (c.viaId) {
            ASSERT_EQ(Read(handle, u"id", READ_FIRST, c.flags), "1:a:5");
            ASSERT_EQ(Read(handle, u"id", READ_NEXT, c.flags), "2:b:<null>");
        }
        ASSERT_EQ(mObject->SwitchKey(&handle, u"qty", 0), 1) << Errors(handle);
        ASSERT_TRUE(SetInt(handle, u"qty", 40));
        ASSERT_TRUE(Modify(handle));
        ASSERT_EQ(mObject->SwitchKey(&handle, u"id", 0), 1) << Errors(handle);
        ASSERT_TRUE(SetInt(handle, u"qty", 50));
        ASSERT_TRUE(Modify(handle));
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, c.flags), "3:<null>:3");
        EXPECT_EQ(Move(handle, u"code", READ_NEXT, 3, c.flags), "2:b:50");
        EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, c.flags), "1:a:5");
        EXPECT_EQ(Read(handle, u"code", READ_NEXT, c.flags), "2:b:50");
        EXPECT_EQ(Read(handle, u"id", READ_FIRST, c.flags), "1:a:5");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, c.flags), "2:b:50");
        EXPECT_EQ(Read(handle, u"qty", READ_LAST, c.flags), "2:b:50");
        ASSERT_TRUE(SetText(handle, u"code", u"z"));
        ASSERT_TRUE(Modify(handle));
        EXPECT_EQ(Server(u"id = 2"), "2:z:50");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// Opening, reading and closing query files again and again keeps no more
// memory than the first rounds took.
TEST_F(QueryFileTest, ManyOpenReadCloseCyclesKeepMemoryBounded) {
    CHostParameterSet* parameters = ParametersWithN(3);
    IHostSqlLayerObject* parsed = Query(kParsed);
    IHostSqlLayerObject* text = Query(kText);
    IHostSqlLayerObject* bound = Query(u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", parameters);
    auto cycle = [&](int32_t round) {
        CHostFileHandle handle(10, 100);
        const int32_t shape = round % 3;
        int32_t found = -1;
        IHostSqlLayerObject* query = shape == 0 ? parsed : shape == 1 ? text : bound;
        const uint32_t flags = shape == 0 ? 0 : kQuerySqlText;
        ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_cycle", query, flags, shape == 2 ? parameters : nullptr),
                  1)
            << Errors(handle);
        const uint32_t readFlags = round % 2 ? kMayReuse | kWholeResult : 0;
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, readFlags), "3:<null>:3");
        EXPECT_EQ(Read(handle, u"qty", READ_LAST, readFlags), "5:d:8");
        const int64_t position = Save(handle, u"qty");
        EXPECT_EQ(Read(handle, u"id", READ_LAST, readFlags), "12:d:1");
        EXPECT_EQ(Restore(handle, position), "5:d:8");
        EXPECT_EQ(Count(handle, kWholeResult), 10);
        EXPECT_EQ(mObject->Close(&handle), 1);
    };
    for (int32_t round = 0; round < 30; ++round) cycle(round);
    const size_t start = LiveHeapBytes();
    for (int32_t round = 0; round < 600 && !HasFailure(); ++round) cycle(round);
    const size_t end = LiveHeapBytes();
    EXPECT_LT(end, start + 64 * 1024) << "from " << start << " to " << end << " bytes";
}

// A row that another key's cursor adds is counted in the per mille of a
// cursor that read part of the result before.
TEST_F(QueryFileWholeBlockTest, ThePerMilleAfterAnAddThroughAnotherKeyCountsTheNewRow) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    CHostFileHandle handle(18, 180);
    ASSERT_TRUE(Open(handle, kParsed, 0));
    ASSERT_EQ(Move(handle, u"code", READ_FIRST, 3, kMayReuse | kWholeResult), "1:a:5");
    CHostValue five;
    five.SetInt32(5);
    ASSERT_EQ(Search(handle, u"qty", five, 0), "1:a:5");
    ASSERT_TRUE(SetInt(handle, u"id", 13));
    ASSERT_TRUE(SetText(handle, u"code", u"z"));
    ASSERT_TRUE(SetInt(handle, u"qty", 6));
    ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    // The 3rd of 11 along the code.
    EXPECT_EQ(PerMille(handle, u"code"), 273);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A row another key's cursor adds goes to its place along the key of a
// cursor that read rows before: in the shared rows read whole, the added
// row sorting before the cursor's record, and in a cursor's own rows, read
// in part or whole. Each cursor stays on its record, reads on from it in the
// key's order and meets the new row at its place.
TEST_F(QueryFileWholeBlockTest, ARowAddedThroughAnotherKeyTakesItsPlaceAlongAKeyReadBefore) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    const uint32_t whole = kMayReuse | kWholeResult;
    auto add = [&](CHostFileHandle& handle) {
        // (13,'aa',6): along the code between 1:a:5 and 2:b:<null>, last
        // along the id, along the quantity between 11:c:4 and 1:a:5.
        ASSERT_TRUE(SetInt(handle, u"id", 13));
        ASSERT_TRUE(SetText(handle, u"code", u"aa"));
        ASSERT_TRUE(SetInt(handle, u"qty", 6));
        ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
    };
    const char16_t* withN = u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY code";
    {
        SCOPED_TRACE("the shared rows read whole, the new row before the cursor's record");
        ResetRows();
        CHostFileHandle handle(25, 250);
        ASSERT_TRUE(Open(handle, withN, 0, ParametersWithN(3)));
        ASSERT_EQ(Read(handle, u"code", READ_LAST, kMayReuse), "12:d:1");
        add(handle);
        EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse), "<end>");
        EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, kMayReuse), "5:d:8");
        EXPECT_EQ(Move(handle, u"code", READ_FIRST, 4, kMayReuse), "13:aa:6");
        EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse), "2:b:<null>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
    {
        SCOPED_TRACE("a cursor's own rows read in part under a filter, a position saved before");
        ResetRows();
        CHostFileHandle handle(25, 251);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", 0, ParametersWithN(3)));
        CHostValue low;
        low.SetInt32(2);
        ASSERT_EQ(mObject->SetFilter(&handle, u"id", &low, 1, nullptr, 0, nullptr), 1) << Errors(handle);
        ASSERT_EQ(Read(handle, u"id", READ_FIRST, whole), "2:b:<null>");
        const int64_t position = Save(handle, u"id");
        add(handle);
        EXPECT_EQ(Restore(handle, position, 1), "2:b:<null>");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, whole), "3:<null>:3");
        EXPECT_EQ(Move(handle, u"id", READ_NEXT, 7, whole), "12:d:1");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, whole), "13:aa:6");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, whole), "<end>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
    {
        SCOPED_TRACE("a cursor's own rows that take no added row, a position saved before");
        ResetRows();
        CHostFileHandle handle(25, 253);
        ASSERT_TRUE(Open(handle, withN, 0, ParametersWithN(3)));
        ASSERT_EQ(Move(handle, u"code", READ_FIRST, 3, kMayReuse), "1:a:5");
        const int64_t position = Save(handle, u"code");
        // A read along the quantity of its own lets the shared rows go.
        ASSERT_EQ(Read(handle, u"qty", READ_FIRST), "2:b:<null>");
        add(handle);
        EXPECT_EQ(Restore(handle, position), "1:a:5");
        EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse), "13:aa:6");
        EXPECT_EQ(Restore(handle, Save(handle, u"code")), "13:aa:6");
        EXPECT_EQ(SetPerMille(handle, u"code", 300, kMayReuse), "1:a:5");
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, kMayReuse), "3:<null>:3");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
    {
        SCOPED_TRACE("a cursor's own rows read whole under a filter, the new row before the cursor's record");
        ResetRows();
        CHostFileHandle handle(25, 252);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", 0, ParametersWithN(3)));
        CHostValue low;
        low.SetInt32(1);
        ASSERT_EQ(mObject->SetFilter(&handle, u"qty", &low, 1, nullptr, 0, nullptr), 1) << Errors(handle);
        // Along the quantity from 1: 12 3 11 1 8 5.
        ASSERT_EQ(Move(handle, u"qty", READ_FIRST, 6, whole), "5:d:8");
        ASSERT_EQ(Read(handle, u"qty", READ_NEXT, whole), "<end>");
        ASSERT_EQ(Read(handle, u"qty", READ_PREVIOUS, whole), "8:<null>:7");
        add(handle);
        EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS, whole), "13:aa:6");
        EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS, whole), "1:a:5");
        EXPECT_EQ(Move(handle, u"qty", READ_NEXT, 2, whole), "8:<null>:7");
        EXPECT_EQ(Read(handle, u"qty", READ_NEXT, whole), "5:d:8");
        EXPECT_EQ(Read(handle, u"qty", READ_NEXT, whole), "<end>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A count from what the cursor of the query's opening read knows, once the
// shared rows it was reading have gone: the row added, or deleted, while
// they were shared is counted as it is now, not as its result had it.
TEST_F(QueryFileWholeBlockTest, ACountAfterTheSharedRowsWentCountsTheRowsWrittenWhileTheyWereShared) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    for (const bool add : {true, false}) {
        SCOPED_TRACE(add ? "a row added" : "a row deleted");
        ResetRows();
        CHostFileHandle handle(26, add ? 260 : 261);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", 0, ParametersWithN(3)));
        if (add) {
            ASSERT_TRUE(SetInt(handle, u"id", 13));
            ASSERT_TRUE(SetText(handle, u"code", u"z"));
            ASSERT_TRUE(SetInt(handle, u"qty", 6));
            ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
        } else {
            ASSERT_EQ(Read(handle, u"id", READ_LAST, kMayReuse | kWholeResult), "12:d:1");
            ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
        }
        // A filter along the code, read under it, lets the shared rows go.
        CHostValue low, high;
        low.SetWideText(u"d");
        ASSERT_EQ(mObject->SetFilter(&handle, u"code", &low, 1, nullptr, 0, nullptr), 1) << Errors(handle);
        ASSERT_EQ(Read(handle, u"code", READ_FIRST, kWholeResult), "5:d:8");
        high.SetInt32(13);
        ASSERT_EQ(mObject->SetFilter(&handle, u"id", &high, 1, nullptr, 0, nullptr), 1) << Errors(handle);
        ASSERT_EQ(mObject->DeactivateFilter(&handle, u"id"), 1) << Errors(handle);
        EXPECT_EQ(Count(handle), add ? 11 : 9);
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A cursor reading the whole result under a filter, and a record added, a
// deleted one written again or the record as read modified, inside the
// filter or outside it: a count under the filter, a search of the written
// quantity and the first record under the filter see the row only when the
// filter holds it (else the search stands on the next record the filter
// holds, not found).
TEST_F(QueryFileTest, ARowWrittenUnderAFilterShowsThereOnlyWhenTheFilterHoldsIt) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    const uint32_t flags = kMayReuse | kWholeResult;
    enum Write { kAdd, kWriteAgain, kModify };
    const struct {
        Write write;
        int32_t qty;
        int64_t count;
        const char* searched;
        const char* first;
    } cases[] = {
        {kAdd, 2, 3, "1:a:5", "1:a:5"},
        {kAdd, 6, 4, "13:z:6", "1:a:5"},
        {kWriteAgain, 2, 2, "8:<null>:7", "8:<null>:7"},
        {kWriteAgain, 6, 3, "1:a:6", "1:a:6"},
        {kModify, 2, 2, "8:<null>:7", "8:<null>:7"},
        {kModify, 6, 3, "1:a:6", "1:a:6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.write == kAdd ? "add" : c.write == kWriteAgain ? "write again" : "modify") +
                     " qty " + std::to_string(c.qty));
        ResetRows();
        CHostFileHandle handle(22, 220);
        ASSERT_TRUE(Open(handle, kParsed, 0));
        CHostValue low, high;
        low.SetInt32(5);
        high.SetInt32(9);
        ASSERT_EQ(mObject->SetFilter(&handle, u"qty", &low, 1, &high, 1, nullptr), 1) << Errors(handle);
        // Along the quantity, from 5 to 9: 1 8 5.
        ASSERT_EQ(Read(handle, u"qty", READ_FIRST, flags), "1:a:5");
        if (c.write == kAdd) {
            ASSERT_TRUE(SetInt(handle, u"id", 13));
            ASSERT_TRUE(SetText(handle, u"code", u"z"));
            ASSERT_TRUE(SetInt(handle, u"qty", c.qty));
            ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
        } else {
            if (c.write == kWriteAgain) {
                ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
            }
            ASSERT_TRUE(SetInt(handle, u"qty", c.qty));
            ASSERT_TRUE(Modify(handle));
        }
        EXPECT_EQ(Count(handle, kWholeResult), c.count);
        CHostValue qty;
        qty.SetInt32(c.qty);
        EXPECT_EQ(Search(handle, u"qty", qty, 1, flags), c.searched);
        int32_t found = -1, inRange = -1;
        EXPECT_EQ(mObject->GetFoundState(&handle, u"qty", &found, &inRange), 1);
        EXPECT_EQ(found, c.qty == 6 ? 1 : 0);
        EXPECT_EQ(Read(handle, u"qty", READ_FIRST, flags), c.first);
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// Fetch blocks of one row: a cursor's rows are read one by one.
class QueryFileOneRowBlockTest : public QueryFileTest {
protected:
    QueryFileOneRowBlockTest() : QueryFileTest(u";TK Cache Size=1") {}
};

// A modify that moves a record along the key whose cursor's rows (the
// shared rows of a query without an ORDER BY, read in part) hold it: the
// key's ends and the reads on from them follow the key's order, not the
// order the rows were read in.
TEST_F(QueryFileOneRowBlockTest, AKeysEndsAfterAModifyMovedOneOfItsRowsFollowTheKey) {
    CHostFileHandle handle(21, 210);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", 0, ParametersWithN(3)));
    ASSERT_EQ(Read(handle, u"code", READ_FIRST, kWholeResult), "3:<null>:3");
    ASSERT_TRUE(SetText(handle, u"code", u"z"));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Read(handle, u"code", READ_FIRST, kMayReuse | kWholeResult), "8:<null>:7");
    EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse | kWholeResult), "1:a:5");
    EXPECT_EQ(Read(handle, u"code", READ_LAST, kMayReuse | kWholeResult), "3:z:3");
    EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, kMayReuse | kWholeResult), "12:d:1");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A read of the last record that reads the rest of the result into the row
// cache (its last block not a full one) leaves the cursor's record as the one
// it reached: a write of it and a read on along the key go on from there.
TEST_F(QueryFileTest, AReadOnAfterTheLastRecordWasReadIntoTheRowCacheGoesOnFromIt) {
    // With grp <= 4 eleven rows, read in blocks of 5, 5 and 1; along the id
    // 1 to 9, 11, 12.
    const std::u16string query = u"SELECT id, code, qty FROM qf_item WHERE grp <= :n";
    {
        SCOPED_TRACE("modify of the last record, then next and previous");
        CHostFileHandle handle(25, 250);
        ASSERT_TRUE(Open(handle, query, 0, ParametersWithN(4)));
        EXPECT_EQ(Read(handle, u"id", READ_LAST, kMayReuse), "12:d:1");
        ASSERT_TRUE(SetText(handle, u"code", u"z"));
        ASSERT_TRUE(Modify(handle));
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, kMayReuse), "<end>");
        EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS, kMayReuse), "11:c:4");
        EXPECT_EQ(Server(u"id = 12"), "12:z:1");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
    ResetRows();
    {
        SCOPED_TRACE("move from the last record, delete through another key, then previous");
        CHostFileHandle handle(26, 260);
        ASSERT_TRUE(Open(handle, query, 0, ParametersWithN(4)));
        EXPECT_EQ(Move(handle, u"id", READ_LAST, 5, kMayReuse), "7:b:<null>");
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, kMayReuse), "3:<null>:3");
        EXPECT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1);
        EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS, kMayReuse), "6:c:<null>");
        EXPECT_EQ(Server(u"id = 3"), "");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A record the file stands on, held by the key switched to, that a modify
// moves along that key: a read on goes on from where it was, reaches it at
// its new place, and the next read goes on from there.
TEST_F(QueryFileTest, ReadsOnFromAHeldRecordAWriteMovedGoOnFromTheRecordReached) {
    Run(u"ALTER TABLE qf_item ALTER grp SET DEFAULT 1");
    for (const uint32_t flags : {0u, kMayReuse, kWholeResult, kMayReuse | kWholeResult}) {
        char trace[32];
        std::snprintf(trace, sizeof trace, "read flags 0x%x", unsigned(flags));
        SCOPED_TRACE(trace);
        ResetRows();
        CHostFileHandle handle(27, 270 + int(flags >> 13));
        ASSERT_TRUE(Open(handle, kParsed, 0));
        ASSERT_TRUE(SetInt(handle, u"id", 0));
        ASSERT_TRUE(SetText(handle, u"code", u"a"));
        ASSERT_TRUE(SetInt(handle, u"qty", 3));
        ASSERT_EQ(mObject->AddRecord(&handle, 0, 0), 1) << Errors(handle);
        ASSERT_EQ(mObject->SwitchKey(&handle, u"qty", 0), 1);
        // Along the code: 3 8 0 1 ...
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, flags), "3:<null>:3");
        EXPECT_EQ(Move(handle, u"code", READ_NEXT, 2, flags), "0:a:3");
        ASSERT_TRUE(SetInt(handle, u"qty", 4));
        ASSERT_TRUE(Modify(handle));
        // Along the quantity it was 2 4 6 7 12 0 3 11 1 8 5, now
        // 2 4 6 7 12 3 0 11 1 8 5: on from its old place.
        EXPECT_EQ(Read(handle, u"qty", READ_NEXT, flags), "3:<null>:3");
        EXPECT_EQ(Read(handle, u"qty", READ_NEXT, flags), "0:a:4");
        EXPECT_EQ(Read(handle, u"qty", READ_NEXT, flags), "11:c:4");
        EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS, flags), "0:a:4");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A record deleted and written again (a modify after the delete, which
// inserts it with its own identifier): a position saved on it then stands
// on the record as written, also when the key's cursor read it in a row
// cache of its own or from the shared rows.
TEST_F(QueryFileTest, APositionSavedOnARecordWrittenAgainIsTheRecordAsWritten) {
    const struct {
        const char16_t* text;
        uint32_t flags;
    } cases[] = {
        {kParsed, 0},
        {kParsed, kWholeResult},
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY qty", kWholeResult},
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY qty", kMayReuse | kWholeResult},
    };
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    int32_t file = 250;
    for (const auto& c : cases) {
        SCOPED_TRACE(tk::test::AsciiOf(c.text) + " flags " + std::to_string(c.flags));
        ResetRows();
        CHostFileHandle handle(25, ++file);
        ASSERT_TRUE(OpenWithN(handle, c.text));
        ASSERT_EQ(Read(handle, u"code", READ_FIRST, c.flags), "3:<null>:3");
        ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
        ASSERT_TRUE(SetInt(handle, u"qty", 1));
        ASSERT_TRUE(Modify(handle));
        const int64_t position = Save(handle, u"code");
        EXPECT_EQ(Restore(handle, position, 1), "3:<null>:1");
        EXPECT_EQ(Read(handle, u"id", READ_LAST), "12:d:1");
        EXPECT_EQ(Restore(handle, position), "3:<null>:1");
        EXPECT_EQ(Read(handle, u"code", READ_NEXT), "8:<null>:7");
        EXPECT_EQ(Server(u"id = 3"), "3:<null>:1");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}


// A query run again under a parameter that leaves out the record as read:
// the host comes back to it by a restored position or a re-read, and it
// reads as deleted exactly when the new result no longer holds it (an SQL
// text too, whose rows in memory tell). A delete of such a record changes
// no row and answers 0 at the level of a row gone, as on a table.
TEST_F(QueryFileTest, ARecordARunAgainLeftOutReadsAsDeletedAndADeleteLeavesItsRow) {
    constexpr const char16_t* kWithN = u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY id";
    const struct {
        bool text;
        bool restore;  // else re-read
        int32_t id;    // 3 (group 1) stays under the new parameter, 4 (group 3) goes
        const char* record;
    } cases[] = {
        {true, true, 4, "4:b:<null>"},  {true, true, 3, "3:<null>:3"},    {false, true, 4, "4:b:<null>"},
        {false, false, 4, "4:b:<null>"}, {false, false, 3, "3:<null>:3"},
    };
    int32_t file = 260;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text ? "SQL text" : "parsed SELECT") + (c.restore ? ", restored" : ", re-read") +
                     ", id " + std::to_string(c.id));
        ResetRows();
        CHostFileHandle handle(26, ++file);
        CHostParameterSet* parameters = ParametersWithN(3);
        const uint32_t flags = c.text ? kQuerySqlText : 0;
        IHostSqlLayerObject* query = Query(kWithN, parameters);
        ASSERT_TRUE(Open(handle, kWithN, flags, parameters, query));
        CHostValue id;
        id.SetInt32(c.id);
        ASSERT_EQ(Search(handle, u"id", id, 1, kMayReuse), c.record);
        CHostValue n;
        n.SetInt32(1);
        parameters->Set(u"n", n);
        parameters->MarkReset();
        int32_t found = -1;
        ASSERT_EQ(mObject->OpenQuery(&found, &handle, u"q_file", query, flags, parameters), 1) << Errors(handle);
        if (c.restore) {
            ASSERT_EQ(mObject->SwitchKey(&handle, u"id", 0), 1) << Errors(handle);
            const int64_t position = Save(handle, u"id");
            EXPECT_EQ(Restore(handle, position, 1), c.record);
        } else {
            ASSERT_EQ(mObject->RereadRecord(&handle, 0, 1, nullptr), 1) << Errors(handle);
            EXPECT_EQ(Row(handle), c.record);
        }
        uint32_t state = 0;
        ASSERT_EQ(mObject->GetRecordState(&handle, 0, &state), 1);
        const bool gone = c.id == 4;
        EXPECT_EQ((state & 0x80) != 0, gone);
        if (gone && !c.text) {
            EXPECT_EQ(mObject->DeleteRecord(&handle, 0, 0), 0);
            auto* context = static_cast<CErrorContext*>(mObject->GetErrorContext(&handle));
            EXPECT_EQ(context ? context->GetReportLevel() : -1, kReportNoRowUpdated);
            EXPECT_EQ(Server(u"id = 4"), "4:b:<null>");
        }
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A move by more records than follow, from the first record, through rows
// fetched one by one into the shared rows: the continuations that read on
// past the first row do not leave the cursor's record there. A read back
// finds nothing before the first record, and the next read goes on from it.
TEST_F(QueryFileOneRowBlockTest, AReadBackAfterAMovePastTheEndGoesOnFromTheRecordMovedFrom) {
    const struct {
        const char16_t* text;
        uint32_t flags;
    } cases[] = {
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", kMayReuse},
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", kMayReuse | kWholeResult},
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= 3", kMayReuse | kWholeResult},
        {kParsed, kMayReuse | kWholeResult},
    };
    int32_t file = 220;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << tk::test::AsciiOf(c.text) << ", read flags " << c.flags);
        CHostFileHandle handle(22, ++file);
        ASSERT_TRUE(OpenWithN(handle, c.text));
        EXPECT_EQ(Move(handle, u"id", READ_FIRST, 1, c.flags), "1:a:5");
        EXPECT_EQ(Move(handle, u"id", READ_NEXT, 20, c.flags), "<end>");
        EXPECT_EQ(Read(handle, u"id", READ_PREVIOUS, c.flags), "<end>");
        EXPECT_EQ(Read(handle, u"id", READ_NEXT, c.flags), "2:b:<null>");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A record a modify moved along the key its cursor holds it by, the cursor
// then taken past the key's start, a position saved there and the record
// deleted: the restored position is the record as written, marked deleted.
TEST_F(QueryFileTest, APositionSavedPastTheStartAfterAKeyChangingModifyIsTheRecordAsWritten) {
    Run(u"ALTER TABLE qf_item MODIFY grp INT NOT NULL DEFAULT 1");
    CHostFileHandle handle(27, 270);
    ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY code", 0, ParametersWithN(3)));
    CHostValue id;
    id.SetInt32(1);
    ASSERT_EQ(Search(handle, u"id", id, 1, kWholeResult), "1:a:5");
    CHostValue qty;
    qty.SetInt32(5);
    ASSERT_EQ(Search(handle, u"qty", qty, 1, kMayReuse | kWholeResult), "1:a:5");
    ASSERT_TRUE(SetText(handle, u"code", u"z"));
    ASSERT_TRUE(SetInt(handle, u"qty", 0));
    ASSERT_TRUE(Modify(handle));
    EXPECT_EQ(Move(handle, u"qty", READ_PREVIOUS, 30, kMayReuse | kWholeResult), "<end>");
    const int64_t position = Save(handle, u"qty");
    ASSERT_EQ(mObject->DeleteRecord(&handle, 0, 0), 1) << Errors(handle);
    EXPECT_EQ(Restore(handle, position, 1), "1:z:0");
    uint32_t state = 0;
    ASSERT_EQ(mObject->GetRecordState(&handle, 0, &state), 1);
    EXPECT_NE(state & 0x80, 0u);
    EXPECT_EQ(mObject->Close(&handle), 1);
}

// A per mille set along a key whose cursor's rows, read one by one and
// shared, a modify put out of the key's order: the rows cannot be read to
// their end by going on after the last of them (the modified one), which
// counted one row where there are ten; they are no longer shared, and the
// count and the move go to the server. (Under a filter along the id, the
// quantity's cursor reads shared rows of its own; without one it reads the
// opening's rows, which its first read reads whole.)
TEST_F(QueryFileOneRowBlockTest, APerMilleSetAfterAModifyMovedTheKeysRecordCountsEveryRecord) {
    for (const bool filter : {false, true}) {
        SCOPED_TRACE(filter ? "under a filter along the id" : "without a filter");
        ResetRows();
        CHostFileHandle handle(23, filter ? 231 : 230);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY id", 0,
                         ParametersWithN(3)));
        if (filter) {
            CHostValue upper;
            upper.SetInt32(12);
            ASSERT_EQ(mObject->SetFilter(&handle, u"id", nullptr, 0, &upper, 1, nullptr), 1) << Errors(handle);
        }
        ASSERT_EQ(Move(handle, u"qty", READ_FIRST, 1, kMayReuse | kWholeResult), "2:b:<null>");
        ASSERT_TRUE(SetInt(handle, u"qty", 9));
        ASSERT_TRUE(Modify(handle));
        // Along the quantity now 4 6 7 12 3 11 1 8 5 2.
        EXPECT_EQ(SetPerMille(handle, u"qty", 1000, kWholeResult), "2:b:9");
        EXPECT_EQ(SetPerMille(handle, u"qty", 500, kWholeResult), "3:<null>:3");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A modify that moves a record past the last of the shared rows read so far
// (one block at a time, along the key of the cursor that reads them): the
// rows between are still read, for another key's cursor served by the
// shared rows and for the key's own reads on.
TEST_F(QueryFileOneRowBlockTest, SharedRowsReadInPartKeepTheRowsAModifyMovedARecordPast) {
    const uint32_t whole = kMayReuse | kWholeResult;
    for (const bool withKeyHeld : {false, true}) {
        SCOPED_TRACE(withKeyHeld ? "the id's cursor holding a record" : "the id read first");
        ResetRows();
        CHostFileHandle handle(27, withKeyHeld ? 271 : 270);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= 3", 0));
        if (withKeyHeld) {
            ASSERT_EQ(Move(handle, u"id", READ_FIRST, 4, whole), "4:b:<null>");
        }
        // Along the code, NULL first: 3 8 1 2 4 7 6 11 5 12; the modify moves
        // 3 to the end.
        ASSERT_EQ(Read(handle, u"code", READ_FIRST, whole), "3:<null>:3");
        ASSERT_TRUE(SetText(handle, u"code", u"z"));
        ASSERT_TRUE(Modify(handle));
        if (withKeyHeld) {
            EXPECT_EQ(Read(handle, u"id", READ_NEXT, whole), "5:d:8");
        } else {
            EXPECT_EQ(Read(handle, u"id", READ_FIRST, whole), "1:a:5");
            EXPECT_EQ(Move(handle, u"id", READ_NEXT, 9, whole), "12:d:1");
        }
        EXPECT_EQ(Read(handle, u"code", READ_FIRST, whole), "8:<null>:7");
        EXPECT_EQ(Read(handle, u"code", READ_LAST, whole), "3:z:3");
        EXPECT_EQ(Read(handle, u"code", READ_PREVIOUS, whole), "12:d:1");
        EXPECT_EQ(Count(handle, whole), 10);
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A modify that moves a record along the key whose cursor's rows, read one
// by one, hold it, then a count that reads the rest of those rows: the rest
// goes on from where the result was, not from the record's new place, and
// the record the server gives again at its new place is counted once.
TEST_F(QueryFileOneRowBlockTest, TheRestOfRowsReadInPartAfterAModifyMovedOneIsEachRowOnce) {
    const struct {
        const char* name;
        bool backOne;  // the record written is not the last of the rows read
    } cases[] = {
        {"the last of the rows read moved on", false},
        {"an earlier row moved past the rows read", true},
    };
    int32_t file = 280;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRows();
        CHostFileHandle handle(28, ++file);
        ASSERT_TRUE(Open(handle, u"SELECT id, code, qty FROM qf_item WHERE grp <= :n", 0, ParametersWithN(3)));
        // Along the code: 3 8 1 2 4 7 6 11 5 12; 3 becomes 'bb', after 7.
        ASSERT_EQ(Read(handle, u"code", READ_FIRST, kWholeResult), "3:<null>:3");
        if (c.backOne) {
            ASSERT_EQ(Read(handle, u"code", READ_NEXT, kWholeResult), "8:<null>:7");
            ASSERT_EQ(Read(handle, u"code", READ_PREVIOUS, kWholeResult), "3:<null>:3");
        }
        ASSERT_TRUE(SetText(handle, u"code", u"bb"));
        ASSERT_TRUE(Modify(handle));
        EXPECT_EQ(Count(handle), 10);
        EXPECT_EQ(Count(handle, kWholeResult), 10);
        EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse | kWholeResult), "8:<null>:7");
        EXPECT_EQ(Move(handle, u"code", READ_NEXT, 4, kMayReuse | kWholeResult), "7:b:<null>");
        EXPECT_EQ(Read(handle, u"code", READ_NEXT, kMayReuse | kWholeResult), "3:bb:3");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}

// A join's key read through the shared rows, which a search without 0x2000
// then lets go: the key's cursor has no rows of its own left, and a read of
// its ends sends its SELECT, where it answered out of range.
TEST_F(QueryFileTest, AKeysEndsAfterTheSharedRowsWentAreReadAgain) {
    CreateGroups();
    CHostFileHandle handle(27, 270);
    ASSERT_TRUE(Open(handle,
                     u"SELECT i.id, i.code, i.qty FROM qf_item i JOIN qf_group g ON g.grp = i.grp"
                     u" WHERE g.rnk <= :n",
                     0, ParametersWithN(5)));
    ASSERT_EQ(Move(handle, u"code", READ_FIRST, 20, kMayReuse | kWholeResult), "<end>");
    CHostValue quantity;
    quantity.SetInt32(5);
    ASSERT_EQ(Search(handle, u"qty", quantity, 1, kWholeResult), "1:a:5");
    // Every group: along the code 3 8 1 10 2 4 7 6 11 5 12 9.
    EXPECT_EQ(Read(handle, u"code", READ_LAST, kMayReuse), "9:e:2");
    EXPECT_EQ(Read(handle, u"code", READ_FIRST, kMayReuse), "3:<null>:3");
    EXPECT_EQ(mObject->Close(&handle), 1);
}

}  // namespace

// A position saved on a key's last record, the cursor then taken to the
// key's first record and the position restored: a read on past the end
// finds nothing and leaves the restored record, not the one the cursor
// stood on before the restore.
TEST_F(QueryFileTest, AReadOnPastTheEndAfterARestoreLeavesTheRestoredRecord) {
    const struct {
        const char16_t* text;
    } cases[] = {
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= :n ORDER BY qty"},
        {u"SELECT id, code, qty FROM qf_item WHERE grp <= 3 ORDER BY qty"},
    };
    int32_t file = 290;
    for (const auto& c : cases) {
        SCOPED_TRACE(tk::test::AsciiOf(c.text));
        CHostFileHandle handle(29, ++file);
        ASSERT_TRUE(OpenWithN(handle, c.text));
        EXPECT_EQ(Move(handle, u"qty", READ_LAST, 1, kWholeResult), "5:d:8");
        const int64_t position = Save(handle, u"qty");
        EXPECT_EQ(Move(handle, u"qty", READ_FIRST, 1, kMayReuse | kWholeResult), "2:b:<null>");
        EXPECT_EQ(Restore(handle, position), "5:d:8");
        EXPECT_EQ(Read(handle, u"qty", READ_NEXT), "<end>");
        EXPECT_EQ(Row(handle), "5:d:8");
        EXPECT_EQ(Read(handle, u"qty", READ_PREVIOUS), "8:<null>:7");
        EXPECT_EQ(mObject->Close(&handle), 1);
    }
}
