// The file description of a result without a server: a reader whose column
// records the test sets gives one item per column, with the naming of
// unnamed columns and of an unnamed description, the SQL names' fallbacks,
// key indexes counted over the keyed columns, the further text and server
// type carried, and the layout; a column record that cannot be had, an item
// factory that fails and a definition that fails each end the building
// with 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "access/FileDescription.h"
#include "host/ErrorContext.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/SqlResultReader.h"
#include "server/mysql/MySqlConnection.h"
#include "tests/support/InProcessHost.h"

namespace {

using tk::test::BoundHostTest;

std::u16string Text(const char16_t* text) { return text ? std::u16string(text) : u"<null>"; }

std::u16string Decimal(uintptr_t value) {
    const std::string narrow = std::to_string(static_cast<unsigned long long>(value));
    return std::u16string(narrow.begin(), narrow.end());
}

// A result reader whose column records are the test's. It never runs
// anything; the records load on first use unless loading is made to fail.
class CColumnsReader final : public CSqlResultReader {
public:
    CColumnsReader(std::vector<CResultColumn> records, CErrorContext* context)
        : CSqlResultReader(nullptr, context), m_records(std::move(records)) {
        m_resultOpen = 1;
        m_columnCount = int32_t(m_records.size());
    }
    int32_t LoadColumnDescriptions() override {
        if (failLoad) return 0;
        m_columns.reset(new CResultColumn[m_records.size()]);
        for (size_t i = 0; i < m_records.size(); ++i) m_columns[i] = m_records[i];
        return 1;
    }
    bool failLoad = false;

private:
    std::vector<CResultColumn> m_records;
};

CResultColumn Column(const char16_t* name, int32_t itemType, int32_t size, int16_t keyFlag = 0,
                     const char16_t* table = u"", const char16_t* sqlName = u"") {
    CResultColumn c;
    c.name = name;
    c.itemType = itemType;
    c.itemSize = size;
    c.keyFlag = keyFlag;
    c.tableName = table;
    c.sqlName = sqlName;
    return c;
}

// A root whose item factory can be made to fail.
class CTestRoot final : public CDriverModule {
public:
    CSqlTableAccess* NewTableAccess(CTableContext*, CErrorContext*) override { return nullptr; }
    CSqlConnection* NewConnection(const char16_t* key, IHostConnectionDescription* description) override {
        return new CMySqlConnection(key, description);
    }
    CItemDescription* NewItemDescription() override { return failItems ? nullptr : new CItemDescription; }
    bool failItems = false;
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

class FileDescriptionResultTest : public BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        m_context = new CErrorContext;
        m_context->AddRef();
        m_description = new CFileDescription(nullptr, m_context);
        m_description->AddRefInternal();
    }
    void TearDown() override {
        m_description->ReleaseInternal();
        m_context->Release();
    }
    // Builds from a reader of the records; the reader is released after.
    int32_t Build(std::vector<CResultColumn> records, bool failLoad = false) {
        auto* reader = new CColumnsReader(std::move(records), m_context);
        reader->AddInternalReference();
        reader->failLoad = failLoad;
        const int32_t result = m_description->BuildFromResult(reader);
        m_readerName = Decimal(reinterpret_cast<uintptr_t>(reader));
        ReleaseSharedObject(reader);
        return result;
    }

    CErrorContext* m_context = nullptr;
    CFileDescription* m_description = nullptr;
    std::u16string m_readerName;
};

TEST_F(FileDescriptionResultTest, ColumnsBecomeItemsInOrder) {
    m_description->SetName(u"orders");
    std::vector<CResultColumn> records = {
        Column(u"id", ITEM_INT32, 4, int16_t(ITEM_FLAG_PRIMARY_KEY | ITEM_FLAG_ASCENDING), u"`o`", u"order_id"),
        Column(u"note", ITEM_TEXT_MEMO, 8),
        Column(u"code", ITEM_TEXT, 11, int16_t(ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING)),
        Column(u"price", ITEM_NUMERIC, 16),
    };
    records[3].integerDigits = 20;
    records[3].decimals = 4;
    records[1].furtherText = u"further";
    records[1].serverType = 252;
    ASSERT_EQ(Build(records), 1);

    CFileDescription& d = *m_description;
    EXPECT_EQ(d.GetSourceKind(), kSourceResultOrQuery);
    EXPECT_EQ(Text(d.GetName()), u"orders");  // a named description keeps its name
    ASSERT_EQ(d.GetItemCount(), 4);
    const struct {
        const char16_t* name;
        const char16_t* sqlTable;
        const char16_t* sqlColumn;
        int32_t keyIndex;
    } expected[] = {
        {u"id", u"`o`", u"order_id", 0},
        {u"note", u"orders", u"note", -1},
        {u"code", u"orders", u"code", 1},  // counted over the keyed columns
        {u"price", u"orders", u"price", -1},
    };
    int64_t offset = 0;
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        CItemDescription* item = d.ItemAt(i);
        EXPECT_EQ(Text(item->GetName()), expected[i].name);
        EXPECT_EQ(Text(item->GetSqlTableName()), expected[i].sqlTable);
        EXPECT_EQ(Text(item->GetSqlColumnName()), expected[i].sqlColumn);
        EXPECT_EQ(item->GetKeyIndex(), expected[i].keyIndex);
        EXPECT_EQ(item->GetColumnNumber(), i);
        EXPECT_EQ(item->GetValueOffsetField(), offset);
        offset += item->GetTotalSize();
    }
    EXPECT_EQ(d.GetRecordSize(), offset);
    EXPECT_EQ(d.GetKeyCount(), 2);
    EXPECT_EQ(d.KeyAt(0), d.ItemAt(0));
    EXPECT_EQ(d.KeyAt(1), d.ItemAt(2));
    EXPECT_EQ(d.ItemAt(2)->GetFlags(), ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_ASCENDING);
    EXPECT_EQ(d.GetMemoCount(), 1);
    EXPECT_EQ(Text(d.ItemAt(1)->GetExtraText3()), u"further");
    EXPECT_EQ(d.ItemAt(1)->GetNativeType(), 252);
    EXPECT_EQ(d.ItemAt(3)->GetIntegerDigits(), 20);
    EXPECT_EQ(d.ItemAt(3)->GetDecimalDigits(), 4);
    EXPECT_EQ(m_context->GetErrorId(), 0u);
}

TEST_F(FileDescriptionResultTest, UnnamedColumnsAndAnUnnamedDescriptionAreNamed) {
    ASSERT_EQ(Build({Column(u"", ITEM_INT32, 4), Column(u"", ITEM_INT32, 4), Column(u"", ITEM_TEXT, 5)}), 1);
    CFileDescription& d = *m_description;
    EXPECT_EQ(Text(d.ItemAt(0)->GetName()), u"Expr1000");
    EXPECT_EQ(Text(d.ItemAt(1)->GetName()), u"Expr10002");
    EXPECT_EQ(Text(d.ItemAt(2)->GetName()), u"Expr10003");
    // The reader's identity in decimal names the description and its SQL.
    EXPECT_EQ(Text(d.GetName()), m_readerName);
    EXPECT_EQ(Text(d.GetSqlName()), m_readerName);
    EXPECT_EQ(Text(d.ItemAt(0)->GetSqlTableName()), m_readerName);
}

TEST_F(FileDescriptionResultTest, FailuresEndTheBuildingWithZero) {
    // A column record that cannot be had: the reader reports, the building
    // stops.
    EXPECT_EQ(Build({Column(u"a", ITEM_INT32, 4)}, /*failLoad=*/true), 0);
    EXPECT_EQ(m_description->GetItemCount(), 0);
    EXPECT_EQ(m_description->GetSourceKind(), kSourceResultOrQuery);

    // A definition that fails (no such item type) stops at that column; the
    // columns before it stay.
    EXPECT_EQ(Build({Column(u"a", ITEM_INT32, 4), Column(u"b", 8, 4), Column(u"c", ITEM_INT32, 4)}), 0);
    EXPECT_EQ(m_description->GetItemCount(), 1);
    EXPECT_EQ(m_description->GetRecordSize(), 4);  // the layout still follows the items

    // An item the root's factory cannot make is out of memory.
    RootScope root;
    root->failItems = true;
    m_context->Clear();
    EXPECT_EQ(Build({Column(u"d", ITEM_INT32, 4)}), 0);
    EXPECT_EQ(m_context->GetReportLevel(), 0);
    EXPECT_EQ(m_context->GetErrorLevel(), 3);  // the out-of-memory error
    EXPECT_EQ(m_description->GetItemCount(), 1);
}

}  // namespace
