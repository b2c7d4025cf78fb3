// Filters and positions in per mille of the table context against the
// throwaway server: a range filter on a key lets only its rows through and
// switches the other cursors' filters off; a filter switched off and on
// again; a host condition filter browsed along the key its columns choose;
// the place of a cursor's record in per mille, and the error of a key whose
// cursor never read; then the same through the context's own reads, with
// the per mille set and a restored position read on from.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemTypes.h"
#include "sql/SqlFilter.h"
#include "standin/HostSchema.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/TableContextFixture.h"

namespace {

using tk::test::AsciiOf;
using tk::test::CHostConditionObject;
using tk::test::HostTable;
using Ids = std::vector<int32_t>;

class TableContextFilterTest : public tk::test::TableContextServerTest {
protected:
    TableContextFilterTest() : TableContextServerTest(u"filters", {u"tf_shop"}) {}

    CTableContext* OpenShop() { return TableContextServerTest::OpenShop(u"tf_shop"); }
    Ids IdsAlong(CTableContext* table, const char16_t* key) { return ValuesAlong(table, key, u"id"); }
    // A host condition over the shop's columns; kept until the test ends,
    // as the filters hold it.
    CHostConditionObject* Condition(const char16_t* text) {
        if (!mSchema) {
            mSchema = std::make_shared<standin::CHostSchema>();
            using tk::test::SchemaColumn;
            mSchema->AddTable(u"tf_shop", {SchemaColumn(u"id", ITEM_INT32, 4), SchemaColumn(u"code", ITEM_TEXT, 11),
                                           SchemaColumn(u"qty", ITEM_INT32, 4)});
        }
        std::u16string error;
        mConditions.push_back(CHostConditionObject::Analyse(mSchema, {u"tf_shop"}, text, &error));
        EXPECT_NE(mConditions.back(), nullptr) << AsciiOf(error.c_str());
        return mConditions.back().get();
    }
    static CHostValue Text(const char16_t* text) {
        CHostValue value;
        value.SetWideText(text);
        return value;
    }
    static CHostValue Int(int32_t n) {
        CHostValue value;
        value.SetInt32(n);
        return value;
    }

    std::shared_ptr<standin::CHostSchema> mSchema;
    // Declared after the fixture's tables, so destroyed once they are gone.
    std::vector<std::unique_ptr<CHostConditionObject>> mConditions;
};

TEST_F(TableContextFilterTest, ARangeFilterLetsOnlyItsRowsThroughUntilSwitchedOff) {
    CTableContext* table = OpenShop();
    CHostValue twenty = Int(20), forty = Int(40);
    ASSERT_EQ(table->SetFilter(u"qty", &twenty, 1, &forty, 0, nullptr), 1) << Error();
    EXPECT_EQ(IdsAlong(table, u"qty"), (Ids{2, 3}));

    // A filter on another key switches the first off and becomes active.
    CHostValue b = Text(u"b"), d = Text(u"d");
    ASSERT_EQ(table->SetFilter(u"code", &b, 1, &d, 1, nullptr), 1) << Error();
    CSqlTableAccess* byCode = table->SelectCursor(u"code", 0, 0);
    EXPECT_EQ(table->GetActiveFilter(), byCode->GetFilter());
    EXPECT_EQ(table->GetCurrentCursor(), byCode);
    EXPECT_EQ(IdsAlong(table, u"code"), (Ids{4, 3, 2}));
    EXPECT_EQ(IdsAlong(table, u"qty"), (Ids{1, 2, 3, 4, 5}));
    EXPECT_EQ(IdsAlong(table, u""), (Ids{1, 2, 3, 4, 5}));

    ASSERT_EQ(table->DeactivateFilter(u"code"), 1);
    EXPECT_EQ(IdsAlong(table, u"code"), (Ids{5, 4, 3, 2, 1}));
    ASSERT_EQ(table->ActivateFilter(u"code"), 1);
    EXPECT_EQ(IdsAlong(table, u"code"), (Ids{4, 3, 2}));

    // A cursor that stands on a record when its filter comes back keeps a
    // copy of the record to find its place again.
    ASSERT_EQ(table->DeactivateFilter(u"code"), 1);
    ReadAlong(table, u"code", 0);
    ASSERT_EQ(table->ActivateFilter(u"code"), 1);
    EXPECT_EQ(byCode->GetHoldMode(), CURSOR_HOLD_MOVING);

    // Keys without a cursor: nothing to do.
    EXPECT_EQ(table->ActivateFilter(u"nokey"), 1);
    EXPECT_EQ(table->DeactivateFilter(u"nokey"), 1);
}

TEST_F(TableContextFilterTest, AConditionFilterIsBrowsedAlongTheKeyItsColumnsChoose) {
    CTableContext* table = OpenShop();
    struct Case {
        const char16_t* text;
        const char* key;
        Ids ids;
    } const cases[] = {
        // The first column is only the fallback: the duplicate key after it wins.
        {u"id = 2 OR code = 'b'", "code", {4, 2}},
        // A unique key after a plain column wins.
        {u"qty > 20 AND id < 5", "id", {3, 4}},
        // A plain column alone is browsed along itself.
        {u"qty >= 40", "qty", {4, 5}},
        // A key as the first column is only the fallback too.
        {u"code <> 'a' AND qty < 30 AND id > 0", "id", {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(AsciiOf(c.text));
        const char16_t* key = nullptr;
        mContext->Clear();
        ASSERT_EQ(table->SetConditionFilter(Condition(c.text), &key), 1) << Error();
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(AsciiOf(key), c.key);
        EXPECT_EQ(IdsAlong(table, key), c.ids);
    }

    // Through the record-access call, and with range and condition together.
    const char16_t* key = nullptr;
    ASSERT_EQ(table->SetConditionFilter(Condition(u"qty > 10"), &key), 1) << Error();
    EXPECT_EQ(AsciiOf(key), "qty");
    CHostValue low = Int(3);
    ASSERT_EQ(table->SetFilter(u"id", &low, 1, nullptr, 0, Condition(u"qty < 50")), 1) << Error();
    EXPECT_EQ(IdsAlong(table, u"id"), (Ids{3, 4}));
    EXPECT_EQ(IdsAlong(table, u"qty"), (Ids{1, 2, 3, 4, 5}));
}

TEST_F(TableContextFilterTest, PerMilleOfTheCursorsRecordAndOfAKeyNeverRead) {
    CTableContext* table = OpenShop();
    int32_t perMille = 0;
    EXPECT_EQ(table->GetPositionPerMille(&perMille, u"code", 0), 0);
    EXPECT_EQ(perMille, -1);
    EXPECT_EQ(mContext->GetErrorId(), 7u);
    EXPECT_EQ(Location(), "3.1");

    struct Case {
        int32_t moves;
        int32_t perMille;
    } const cases[] = {{0, 200}, {2, 600}, {4, 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.moves);
        mContext->Clear();
        ReadAlong(table, u"code", c.moves);
        ASSERT_EQ(table->GetPositionPerMille(&perMille, u"code", 0), 1) << Error();
        EXPECT_EQ(perMille, c.perMille);
    }
    // Under a filter the count is the filter's: the 1st of 3 records.
    CHostValue b = Text(u"b"), d = Text(u"d");
    ASSERT_EQ(table->SetFilter(u"code", &b, 1, &d, 1, nullptr), 1) << Error();
    ReadAlong(table, u"code", 0);
    ASSERT_EQ(table->GetPositionPerMille(&perMille, u"code", 0), 1) << Error();
    EXPECT_EQ(perMille, 334);
}

// Filters, per mille and saved positions under the table context's own
// reads.
class TableContextFilterReadTest : public TableContextFilterTest {
protected:
    // Every record along the key through the context's reads: first, then
    // next until out of range.
    Ids ReadIds(CTableContext* table, const char16_t* key) {
        Ids ids;
        int64_t remaining = 0;
        for (int32_t kind = READ_FIRST;; kind = READ_NEXT) {
            if (table->ReadOnKey(key, kind, 1, 0, &remaining, 0) != 1) {
                ADD_FAILURE() << Error();
                break;
            }
            int32_t outOfRange = 1;
            EXPECT_EQ(table->GetOutOfRange(key, &outOfRange), 1) << Error();
            if (outOfRange) break;
            ids.push_back(IntItem(table, u"id"));
        }
        return ids;
    }
};

TEST_F(TableContextFilterReadTest, ReadsOfTheContextSeeOnlyTheFiltersRows) {
    CTableContext* table = OpenShop();
    CHostValue b = Text(u"b"), d = Text(u"d");
    ASSERT_EQ(table->SetFilter(u"code", &b, 1, &d, 1, nullptr), 1) << Error();
    EXPECT_EQ(ReadIds(table, u"code"), (Ids{4, 3, 2}));
    ASSERT_EQ(table->DeactivateFilter(u"code"), 1);
    EXPECT_EQ(ReadIds(table, u"code"), (Ids{5, 4, 3, 2, 1}));
    ASSERT_EQ(table->ActivateFilter(u"code"), 1);
    EXPECT_EQ(ReadIds(table, u"code"), (Ids{4, 3, 2}));

    const char16_t* key = nullptr;
    ASSERT_EQ(table->SetConditionFilter(Condition(u"qty > 10 AND id < 5"), &key), 1) << Error();
    EXPECT_EQ(ReadIds(table, key), (Ids{2, 3, 4}));
    // The code cursor's filter was switched off by the new one.
    EXPECT_EQ(ReadIds(table, u"code"), (Ids{5, 4, 3, 2, 1}));
}

TEST_F(TableContextFilterReadTest, SettingThePerMilleMovesAlongTheKey) {
    CTableContext* table = OpenShop();
    int64_t remaining = 0;
    ASSERT_EQ(table->ReadOnKey(u"code", READ_FIRST, 1, 0, &remaining, 0), 1) << Error();
    struct Case {
        int32_t set;
        int32_t id;
        int32_t perMille;
    } const cases[] = {{500, 4, 400}, {0, 5, 200}, {1000, 1, 1000}, {700, 3, 600}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        ASSERT_EQ(table->SetPositionPerMille(u"code", c.set, 0, 0), 1) << Error();
        EXPECT_EQ(IntItem(table, u"id"), c.id);
        int32_t perMille = 0;
        ASSERT_EQ(table->GetPositionPerMille(&perMille, u"code", 0), 1) << Error();
        EXPECT_EQ(perMille, c.perMille);
    }
    // A key without a cursor has nothing to move.
    EXPECT_EQ(table->SetPositionPerMille(u"qty", 500, 0, 0), 1);
}

TEST_F(TableContextFilterReadTest, ARestoredPositionReadsOnFromItsRecord) {
    CTableContext* table = OpenShop();
    int64_t remaining = 0;
    ASSERT_EQ(table->MoveOnKey(u"code", READ_FIRST, 2, 1, 0, &remaining, 0), 1) << Error();
    ASSERT_EQ(IntItem(table, u"id"), 4);
    int64_t id = 0;
    ASSERT_EQ(table->SavePosition(&id, u"code", 0), 1) << Error();
    // Elsewhere on the key, and a new result on it.
    ASSERT_EQ(table->ReadOnKey(u"code", READ_LAST, 1, 0, &remaining, 0), 1) << Error();
    ASSERT_EQ(table->ReadOnKey(u"", READ_FIRST, 1, 0, &remaining, 0), 1) << Error();
    ASSERT_EQ(table->ReadOnKey(u"code", READ_FIRST, 1, 0, &remaining, 0), 1) << Error();
    char16_t keyName[256] = {};
    ASSERT_EQ(table->RestorePosition(keyName, id, 1, 0), 1) << Error();
    EXPECT_EQ(IntItem(table, u"id"), 4);
    ASSERT_EQ(table->ReadOnKey(keyName, READ_NEXT, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(IntItem(table, u"id"), 3);
    ASSERT_EQ(table->RestorePosition(keyName, id, 0, 0), 1) << Error();
    ASSERT_EQ(table->ReadOnKey(keyName, READ_PREVIOUS, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(IntItem(table, u"id"), 5);
}

TEST_F(TableContextFilterReadTest, APositionOnARecordDeletedSinceComesBackThroughItsCopy) {
    CTableContext* table = OpenShop();
    int64_t remaining = 0;
    ASSERT_EQ(table->MoveOnKey(u"code", READ_FIRST, 2, 1, 0, &remaining, 0), 1) << Error();
    ASSERT_EQ(IntItem(table, u"id"), 4);
    int64_t id = 0;
    ASSERT_EQ(table->SavePosition(&id, u"code", 0), 1) << Error();
    // The default cursor deletes that record.
    ASSERT_EQ(table->MoveOnKey(u"", READ_FIRST, 4, 1, 0, &remaining, 0), 1) << Error();
    ASSERT_EQ(IntItem(table, u"id"), 4);
    ASSERT_EQ(table->DeleteRecord(0, 0, nullptr), 1) << Error();

    char16_t keyName[256] = {};
    ASSERT_EQ(table->RestorePosition(keyName, id, 0, 0), 1) << Error();
    EXPECT_EQ(IntItem(table, u"id"), 4);
    // Reading on finds the place of the copy among the rows that are left.
    ASSERT_EQ(table->ReadOnKey(keyName, READ_NEXT, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(IntItem(table, u"id"), 3);
    ASSERT_EQ(table->ReadOnKey(keyName, READ_PREVIOUS, 1, 0, &remaining, 0), 1) << Error();
    EXPECT_EQ(IntItem(table, u"id"), 5);
}

}  // namespace
