// File descriptions of real results from the throwaway server: a SELECT of
// columns, an alias, expressions, a NULL and an unnamed column becomes one
// item per column with the item types, sizes, server type codes and names
// the result reader gives, SQL table and column names falling back to the
// description's and the column's own; descriptions of two readers alive
// together get distinct names.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/FileDescription.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace {

using standin::CConnectionDescription;
using tk::test::TestServer;

std::string Narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out.push_back(*text < 0x80 ? char(*text) : '?');
    return out;
}

using Reader = CSharedRef<CSqlResultReader>;

class ResultDescriptionServerTest : public tk::test::BoundHostTest {
protected:
    void SetUp() override {
        BoundHostTest::SetUp();
        m_root = CHostRef<IDriverModule>::Adopt(CreateDriverModule());
        m_connectionDescription = tk::test::NamedServerDescription(u"resultdesc");
        m_connection = gDriverModule->FindOrCreateConnection(m_connectionDescription.Get());
        ASSERT_NE(m_connection, nullptr);
        m_context = new CErrorContext;
        m_context->AddRef();
        ASSERT_EQ(m_connection->Open(m_context), 1) << Narrow(m_context->GetErrorText());
        ASSERT_EQ(m_connection->ExecuteSql(m_context, u"DROP TABLE IF EXISTS rd_items"), 1);
        ASSERT_EQ(m_connection->ExecuteSql(m_context,
                                           u"CREATE TABLE rd_items (id INT NOT NULL AUTO_INCREMENT PRIMARY KEY, "
                                           u"name VARCHAR(20), price DECIMAL(12,3), note TEXT, at DATETIME) "
                                           u"DEFAULT CHARSET=latin1"),
                  1)
            << Narrow(m_context->GetErrorText());
    }
    void TearDown() override {
        if (m_connection) {
            m_connection->ExecuteSql(m_context, u"DROP TABLE IF EXISTS rd_items");
            m_connection->Close(m_context);
            gDriverModule->ReleaseConnection(m_connection);
        }
        if (m_context) m_context->Release();
        m_root.Reset();
    }

    Reader Run(const char16_t* sql) {
        CSqlResultReader* reader = nullptr;
        EXPECT_EQ(gDriverModule->GetSqlFunctionInterface()->ExecuteSql(m_context, &reader, m_connection, sql,
                                                                       nullptr, 0),
                  1)
            << Narrow(m_context->GetErrorText());
        EXPECT_NE(reader, nullptr) << Narrow(sql);
        return Reader::Adopt(reader);
    }
    CFileDescription* NewDescription() {
        auto* d = new CFileDescription(m_connection, m_context);
        d->AddRefInternal();
        return d;
    }

    CHostRef<IDriverModule> m_root;
    tk::test::ServerDescriptionPtr m_connectionDescription;
    CSqlConnection* m_connection = nullptr;
    CErrorContext* m_context = nullptr;
};

TEST_F(ResultDescriptionServerTest, ASelectBecomesOneItemPerColumn) {
    Reader reader = Run(u"SELECT id, name AS label, price * 2, note, at, NULL, 'x' AS `` FROM rd_items");
    ASSERT_TRUE(reader);
    CFileDescription* d = NewDescription();
    ASSERT_EQ(d->BuildFromResult(reader.Get()), 1) << Narrow(m_context->GetErrorText());
    const std::string name = Narrow(d->GetName());
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_not_of("0123456789"), std::string::npos) << name;

    // Text arrives in the connection's UTF-8, so texts are UTF-16 items.
    const struct {
        const char* name;
        int32_t itemType;  // -1: only the reader's own mapping is checked
    } expected[] = {
        {"id", ITEM_INT32}, {"label", ITEM_UNICODE_TEXT}, {"price * 2", ITEM_CURRENCY}, {"note", ITEM_UNICODE_MEMO},
        {"at", ITEM_DATETIME}, {"NULL", -1}, {"Expr1000", -1},
    };
    ASSERT_EQ(d->GetItemCount(), int32_t(std::size(expected)));
    for (int32_t i = 0; i < d->GetItemCount(); ++i) {
        CItemDescription* item = d->ItemAt(i);
        const CResultColumn* column = reader->GetColumn(i);
        ASSERT_NE(column, nullptr);
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(Narrow(item->GetName()), expected[i].name);
        if (expected[i].itemType >= 0) {
            EXPECT_EQ(item->GetItemType(), expected[i].itemType);
        }
        // The reader's own mapping, carried item by item.
        EXPECT_EQ(item->GetItemType(), column->itemType == 0 ? ITEM_TEXT : column->itemType);
        EXPECT_EQ(item->GetNativeType(), column->serverType);
        EXPECT_EQ(item->GetColumnNumber(), i);
        // The reader names no source table or column: the description's
        // name and the column's own name stand in.
        EXPECT_EQ(Narrow(item->GetSqlTableName()), name);
        EXPECT_EQ(Narrow(item->GetSqlColumnName()), Narrow(column->name.GetText()));
    }
    EXPECT_EQ(d->GetKeyCount(), 0);
    EXPECT_EQ(d->GetMemoCount(), 1);
    EXPECT_GT(d->GetRecordSize(), 0);
    EXPECT_EQ(d->GetRecordSize(), d->GetStoredRecordSize());

    // A second reader alive at the same time gives a description of its own
    // name.
    Reader other = Run(u"SELECT 1");
    ASSERT_TRUE(other);
    CFileDescription* second = NewDescription();
    ASSERT_EQ(second->BuildFromResult(other.Get()), 1);
    EXPECT_NE(Narrow(second->GetName()), name);
    second->ReleaseInternal();
    d->ReleaseInternal();
}

}  // namespace
