// The file description of an analysed query, over the stand-in host's
// analyser: plain columns take their key information (uniqueness lost in a
// join), calculated ones are typed from the analysis, composite key columns
// add nothing and shift nothing, the ORDER BY gives directions and the
// default key, source texts are resolved (evaluated by the host, or left),
// a re-analysed query updates its items with the key and memo lists in line,
// and a failing item factory stops the walk.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/FileDescription.h"
#include "host/ErrorContext.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/mysql/MySqlConnection.h"
#include "sql/ParsedStatement.h"
#include "standin/StatementParser.h"
#include "tests/support/InProcessHost.h"

using namespace standin;

namespace {

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

std::shared_ptr<CHostSchema> MakeSchema(uint16_t emailFlags = 0x4800, int32_t noteType = ITEM_TEXT_MEMO) {
    auto schema = std::make_shared<CHostSchema>();
    schema->AddTable(u"customers", {
        {.name = u"id", .itemType = ITEM_INT32, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"name", .itemType = ITEM_TEXT, .elementSize = 41},
        {.name = u"email", .itemType = ITEM_TEXT, .elementSize = 81, .flags = emailFlags},
        {.name = u"city", .itemType = ITEM_TEXT, .elementSize = 31, .flags = 0x2800},
        {.name = u"part", .itemType = ITEM_BINARY, .elementSize = 50, .flags = 0x1000 | 0x4000},
        {.name = u"note", .itemType = noteType, .elementSize = noteType == ITEM_TEXT_MEMO ? 8 : 101},
    });
    schema->AddTable(u"orders", {
        {.name = u"no", .itemType = ITEM_INT32, .elementSize = 4, .flags = 0x8800, .nullable = false},
        {.name = u"customer", .itemType = ITEM_INT32, .elementSize = 4, .flags = 0x2800},
    });
    return schema;
}

// A root whose item factory can be made to fail.
class CTestRoot final : public CDriverModule {
public:
    CSqlTableAccess* NewTableAccess(CTableContext*, CErrorContext*) override { return nullptr; }
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override {
        return new CMySqlConnection(key, description);
    }
    CItemDescription* NewItemDescription() override {
        if (itemsLeft == 0) return nullptr;
        if (itemsLeft > 0) --itemsLeft;
        return new CItemDescription;
    }
    int itemsLeft = -1;  // -1: no limit
};

class RootScope {
public:
    RootScope() : m_root(new CTestRoot) {
        m_previous = gDriverModule;
        gDriverModule = m_root;
        m_root->AddRef();
        m_root->AttachNewErrorContext();
    }
    ~RootScope() {
        m_root->Release();
        gDriverModule = m_previous;
    }
    CTestRoot* operator->() const { return m_root; }

private:
    CTestRoot* m_root;
    CDriverModule* m_previous;
};

class FileDescriptionQueryTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        m_context = new CErrorContext;
        m_context->AddRef();
        m_description = new CFileDescription(nullptr, m_context);
        m_description->AddRefInternal();
    }
    void TearDown() override {
        ReleaseSharedObject(m_statement);
        m_description->ReleaseInternal();
        m_context->Release();
        EXPECT_EQ(CStatementAnalysis::LiveCount(), 0) << "an analysis reference leaked";
    }

    // The parsed statement of the text over the schema (kept by the test;
    // a second call re-fills it, as a re-analysed query does).
    CParsedStatement* Parse(const char16_t* text, std::shared_ptr<CHostSchema> schema = MakeSchema()) {
        m_schema = schema;
        std::u16string error;
        CStatementAnalysis* analysis = AnalyseStatement(schema, text, nullptr, &error);
        EXPECT_NE(analysis, nullptr) << std::string(error.begin(), error.end());
        if (!m_statement) {
            m_statement = new CParsedStatement(m_context, analysis);
            m_statement->AddInternalReference();
        } else {
            m_statement->Refill(analysis, nullptr, false);
        }
        if (analysis) analysis->Release();
        return m_statement;
    }
    int32_t Sync(const char16_t* text, std::shared_ptr<CHostSchema> schema = MakeSchema()) {
        return m_description->SyncWithStatement(Parse(text, schema));
    }
    CItemDescription* Item(const char16_t* name) const { return m_description->LookupItem(name, kFindExact); }

    // Keys numbered by their place, each a listed key; memos all memos; the
    // layout consecutive.
    void CheckLists() const {
        CFileDescription& d = *m_description;
        for (int32_t k = 0; k < d.GetKeyCount(); ++k) {
            EXPECT_EQ(d.KeyAt(k)->GetKeyIndex(), k);
            EXPECT_GT(d.KeyAt(k)->GetFlags(), 0x0FFF);
        }
        int32_t keys = 0, memos = 0;
        int64_t offset = 0;
        for (int32_t i = 0; i < d.GetItemCount(); ++i) {
            CItemDescription* item = d.ItemAt(i);
            EXPECT_EQ(item->GetColumnNumber(), i);
            EXPECT_EQ(item->GetValueOffsetField(), offset);
            offset += item->GetTotalSize();
            if (item->GetFlags() > 0x0FFF) ++keys;
            if (item->IsMemo()) ++memos;
        }
        EXPECT_EQ(keys, d.GetKeyCount());
        EXPECT_EQ(memos, d.GetMemoCount());
        EXPECT_EQ(d.GetRecordSize(), offset);
    }

    CErrorContext* m_context = nullptr;
    CFileDescription* m_description = nullptr;
    CParsedStatement* m_statement = nullptr;
    std::shared_ptr<CHostSchema> m_schema;
};

TEST_F(FileDescriptionQueryTest, ColumnsOfOneTableKeepTheirKeys) {
    ASSERT_EQ(Sync(u"SELECT id, name, email, city, note, id + 1 AS k FROM customers ORDER BY 4 DESC"), 1);
    CFileDescription& d = *m_description;
    EXPECT_EQ(d.GetSourceKind(), kSourceResultOrQuery);
    ASSERT_EQ(d.GetItemCount(), 6);
    const struct {
        const char16_t* name;
        int32_t itemType;
        int32_t size;
        uint16_t keyFlags;  // the key bits (0xF000)
        int32_t keyIndex;
        int32_t calculated;
    } expected[] = {
        {u"id", ITEM_INT32, 4, 0xC000, 0, 0},   {u"name", ITEM_TEXT, 41, 0, -1, 0},
        {u"email", ITEM_TEXT, 81, 0x4000, 1, 0}, {u"city", ITEM_TEXT, 31, 0x2000, 2, 0},
        {u"note", ITEM_TEXT_MEMO, 8, 0, -1, 0},
        {u"k", ItemTypeFromStatementType(m_statement->SelectItemAt(5)->GetColumnType()), -1, 0, -1, 1},
    };
    for (int32_t i = 0; i < 6; ++i) {
        CItemDescription* item = d.ItemAt(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(Text(item->GetName()), expected[i].name);
        EXPECT_EQ(item->GetItemType(), expected[i].itemType);
        if (expected[i].size >= 0) {
            EXPECT_EQ(item->GetElementSize(), expected[i].size);
        }
        EXPECT_EQ(item->GetFlags() & 0xF000, expected[i].keyFlags);
        EXPECT_EQ(item->GetKeyIndex(), expected[i].keyIndex);
        EXPECT_EQ(item->GetCalculatedMark(), expected[i].calculated);
    }
    // Plain columns read their table's SQL names and get "table.column" as
    // their source, the calculated one keeps none.
    EXPECT_EQ(Text(Item(u"id")->GetSqlTableName()), u"customers");
    EXPECT_EQ(Text(Item(u"id")->GetSqlColumnName()), u"id");
    EXPECT_EQ(Text(Item(u"email")->GetSourceText().GetText()), u"customers.email");
    EXPECT_TRUE(Item(u"k")->GetSourceText().IsEmpty());
    EXPECT_EQ(d.GetMemoCount(), 1);
    // The ORDER BY column is the default key, descending.
    EXPECT_EQ(d.GetKeptDefaultKey(), Item(u"city"));
    EXPECT_TRUE(Item(u"city")->GetFlags() & ITEM_FLAG_DESCENDING);
    EXPECT_FALSE(Item(u"city")->GetFlags() & ITEM_FLAG_ASCENDING);
    CheckLists();
}

TEST_F(FileDescriptionQueryTest, AJoinLeavesNoKeyIdentifying) {
    ASSERT_EQ(Sync(u"SELECT c.id, c.email, c.city, o.no FROM customers c, orders o WHERE o.customer = c.id"), 1);
    CFileDescription& d = *m_description;
    ASSERT_EQ(d.GetItemCount(), 4);
    // Primary and unique keys of either table become keys with duplicates.
    for (const char16_t* name : {u"id", u"email", u"city", u"no"}) {
        const std::u16string wide = name;
        SCOPED_TRACE(std::string(wide.begin(), wide.end()));
        ASSERT_NE(Item(name), nullptr);
        EXPECT_EQ(Item(name)->GetFlags() & 0xF000, ITEM_FLAG_DUPLICATE_KEY);
        EXPECT_FALSE(Item(name)->IsIdentifyingKey());
    }
    EXPECT_EQ(d.GetKeyCount(), 4);
    CheckLists();
}

TEST_F(FileDescriptionQueryTest, ACompositeKeyColumnAddsNothingAndShiftsNothing) {
    ASSERT_EQ(Sync(u"SELECT id, part, name, city FROM customers ORDER BY 3 DESC, 4"), 1);
    CFileDescription& d = *m_description;
    ASSERT_EQ(d.GetItemCount(), 3);
    EXPECT_EQ(Text(d.ItemAt(1)->GetName()), u"name");
    // ORDER BY 3 names "name", whose item is the second.
    EXPECT_EQ(d.GetKeptDefaultKey(), Item(u"name"));
    EXPECT_TRUE(Item(u"name")->GetFlags() & ITEM_FLAG_DESCENDING);
    EXPECT_TRUE(Item(u"city")->GetFlags() & ITEM_FLAG_ASCENDING);

    // Synchronising again updates the same three items in place.
    CItemDescription* name = Item(u"name");
    ASSERT_EQ(Sync(u"SELECT id, part, name, city FROM customers"), 1);
    EXPECT_EQ(d.GetItemCount(), 3);
    EXPECT_EQ(d.ItemAt(1), name);
    EXPECT_EQ(d.ItemAt(1)->GetItemType(), ITEM_TEXT);
    CheckLists();
}

TEST_F(FileDescriptionQueryTest, AReanalysedQueryKeepsItsListsInLine) {
    ASSERT_EQ(Sync(u"SELECT id, email, city, note FROM customers"), 1);
    CFileDescription& d = *m_description;
    ASSERT_EQ(d.GetKeyCount(), 3);
    CItemDescription* city = Item(u"city");
    EXPECT_EQ(city->GetKeyIndex(), 2);
    EXPECT_EQ(d.GetMemoCount(), 1);

    // email is no longer a key and note no longer a memo: email leaves the
    // key list and city moves up; note leaves the memo list.
    ASSERT_EQ(Sync(u"SELECT id, email, city, note FROM customers", MakeSchema(0, ITEM_TEXT)), 1);
    EXPECT_EQ(d.GetItemCount(), 4);
    EXPECT_EQ(d.GetKeyCount(), 2);
    EXPECT_EQ(d.KeyAt(1), city);
    EXPECT_EQ(city->GetKeyIndex(), 1);
    EXPECT_EQ(Item(u"email")->GetKeyIndex(), -1);
    EXPECT_EQ(Item(u"email")->GetFlags() & 0xF000, 0);
    EXPECT_EQ(d.GetMemoCount(), 0);
    EXPECT_EQ(Item(u"note")->GetItemType(), ITEM_TEXT);
    CheckLists();

    // And back: email joins the keys last, note the memos.
    ASSERT_EQ(Sync(u"SELECT id, email, city, note FROM customers"), 1);
    EXPECT_EQ(d.GetKeyCount(), 3);
    EXPECT_EQ(d.KeyAt(2), Item(u"email"));
    EXPECT_EQ(d.GetMemoCount(), 1);
    CheckLists();
}

TEST_F(FileDescriptionQueryTest, ACalculatedColumnAdaptsItsItem) {
    // The item of position 1 first read a plain text column; the query now
    // computes it.
    ASSERT_EQ(Sync(u"SELECT id, name AS k FROM customers"), 1);
    ASSERT_EQ(Sync(u"SELECT id, id * 2 AS k FROM customers"), 1);
    CItemDescription* k = m_description->ItemAt(1);
    EXPECT_EQ(k->GetCalculatedMark(), 1);
    EXPECT_EQ(k->GetItemType(), ItemTypeFromStatementType(m_statement->SelectItemAt(1)->GetColumnType()));
    EXPECT_EQ(Text(k->GetSqlColumnName()), u"k");
    EXPECT_EQ(Text(k->GetSqlTableName()), u"");
}

TEST_F(FileDescriptionQueryTest, SourceTextsOfColumnsWrittenWithTheirTable) {
    // Written as "table.column", the source equals the text: the host's
    // evaluation decides, and without one the source stays empty.
    auto schema = MakeSchema();
    schema->AddEvaluation(u"customers.name", u"`crm`.`customers`.`name`");
    schema->AddEvaluationFault(u"customers.city");
    ASSERT_EQ(Sync(u"SELECT customers.name, customers.email, customers.city FROM customers", schema), 1);
    EXPECT_EQ(Text(Item(u"name")->GetSourceText().GetText()), u"`crm`.`customers`.`name`");
    EXPECT_TRUE(Item(u"email")->GetSourceText().IsEmpty());
    EXPECT_TRUE(Item(u"city")->GetSourceText().IsEmpty());  // the host raised: nothing taken
    EXPECT_EQ(m_description->GetItemCount(), 3);
}

TEST_F(FileDescriptionQueryTest, WithoutAnAnalysisNothingChanges) {
    CParsedStatement* empty = new CParsedStatement(m_context, nullptr);
    empty->AddInternalReference();
    EXPECT_EQ(m_description->SyncWithStatement(empty), 1);
    EXPECT_EQ(m_description->SyncWithStatement(nullptr), 1);
    EXPECT_EQ(m_description->GetItemCount(), 0);
    EXPECT_EQ(m_description->GetSourceKind(), kSourceResultOrQuery);
    ReleaseSharedObject(empty);
}

TEST_F(FileDescriptionQueryTest, AnItemThatCannotBeMadeStopsTheWalk) {
    RootScope root;
    root->itemsLeft = 2;
    EXPECT_EQ(Sync(u"SELECT id, name, email, city FROM customers ORDER BY 2"), 0);
    EXPECT_EQ(m_description->GetItemCount(), 2);
    EXPECT_EQ(m_context->GetReportLevel(), 0);
    EXPECT_EQ(m_context->GetErrorLevel(), 3);  // out of memory
    // The ORDER BY and the layout still follow the items made.
    EXPECT_EQ(m_description->GetKeptDefaultKey(), Item(u"name"));
    EXPECT_EQ(m_description->GetRecordSize(), 4 + 41);
}

}  // namespace
