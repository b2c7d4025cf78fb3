// What server tests of the table context (access/TableContext.h) stand on: a
// host table description made of the stand-in host's items (HostTable), and
// a fixture with a root object, an open pooled connection to the throwaway
// server, an error context for the table contexts, and helpers to run SQL,
// read rows back and make table contexts over host descriptions.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "access/mysql/MySqlTableContext.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace tk::test {

// A host table description whose items the test lists; values are laid out
// one after the other, composite keys last.
class HostTable {
public:
    explicit HostTable(std::u16string name) : mDescription(name) {}

    standin::CHostItem* Add(const char16_t* name, int32_t type, int32_t size, uint16_t flags = 0) {
        standin::stHostItemDefinition def;
        def.name = name;
        def.itemType = type;
        def.elementSize = size;
        def.columnNumber = int32_t(mItems.size());
        def.flags = flags;
        if (flags & ITEM_FLAG_ANY_KEY) def.keyIndex = mKeys++;
        def.valueOffset = mOffset;
        def.firstElementIndex = int32_t(mItems.size());
        mOffset += size;
        mItems.emplace_back(new standin::CHostItem(def));
        mDescription.AddItem(mItems.back().get());
        return mItems.back().get();
    }
    standin::CHostFileDescription* Description() { return &mDescription; }

private:
    standin::CHostFileDescription mDescription;
    std::vector<std::unique_ptr<standin::CHostItem>> mItems;
    int64_t mOffset = 0;
    int32_t mKeys = 0;
};

// Table contexts on a pooled connection to the throwaway server. The tables
// the test names are dropped before and after it.
class TableContextServerTest : public BoundHostTest {
protected:
    TableContextServerTest(std::u16string connectionName, std::vector<std::u16string> tables)
        : mConnectionName(std::move(connectionName)), mTableNames(std::move(tables)) {}

    void SetUp() override {
        BoundHostTest::SetUp();
        mRoot.reset(CreateDriverModule());
        const auto& env = TestServer();
        mConnectionDescription.reset(new standin::CConnectionDescription);
        mConnectionDescription->SetName(mConnectionName);
        mConnectionDescription->SetUser(Utf16Of(env.user));
        mConnectionDescription->SetPassword(Utf16Of(env.password));
        mConnectionDescription->SetDatabase(Utf16Of(env.database));
        mConnectionDescription->SetDataSource(u"localhost");
        mConnectionDescription->SetExtendedInformation(u"Unix Socket=" + Utf16Of(env.socket));
        mConnection = gDriverModule->FindOrCreateConnection(mConnectionDescription.get());
        ASSERT_NE(mConnection, nullptr);
        ASSERT_EQ(mConnection->Open(Root()), 1) << AsciiOf(Root()->GetErrorText());
        mContext = new CErrorContext;
        mContext->AddRef();
        DropAll();
    }
    void TearDown() override {
        for (CTableContext* table : mTables) ReleaseSharedObject(table);
        mTables.clear();
        mHosts.clear();
        if (mConnection) {
            DropAll();
            mConnection->Close(Root());
            gDriverModule->ReleaseConnection(mConnection);
        }
        if (mContext) mContext->Release();
        mRoot.reset();
    }
    void DropAll() {
        for (const std::u16string& table : mTableNames)
            mConnection->ExecuteSql(Root(), (u"DROP TABLE IF EXISTS " + table).c_str());
    }

    CErrorContext* Root() { return gDriverModule->GetRootErrorContext(); }
    bool Run(const std::u16string& sql) {
        const bool ran = mConnection->ExecuteSql(Root(), sql.c_str()) == 1;
        EXPECT_TRUE(ran) << AsciiOf(sql.c_str()) << ": " << AsciiOf(Root()->GetErrorText());
        return ran;
    }
    // Every row of a query, its cells joined by "|".
    std::vector<std::string> Rows(const std::u16string& sql) {
        std::vector<std::string> rows;
        CSqlResultReader* reader = gDriverModule->GetSqlFunctionInterface()->NewResultReader(mConnection, Root());
        EXPECT_NE(reader, nullptr);
        if (!reader) return rows;
        if (reader->ExecuteWithParameters(sql.c_str(), nullptr, 0)) {
            int32_t columns = 0;
            reader->GetColumnCount(&columns);
            while (reader->FetchNext(0) && !reader->IsAtEnd()) {
                CTString row;
                reader->GetRowText(row, u"|", columns, 0);
                rows.push_back(AsciiOf(row.GetText()));
            }
        } else {
            ADD_FAILURE() << AsciiOf(sql.c_str()) << ": " << AsciiOf(Root()->GetErrorText());
        }
        ReleaseSharedObject(reader);
        return rows;
    }
    // Host descriptions outlive the table contexts that hold them.
    HostTable& NewHost(const char16_t* name) {
        mHosts.emplace_back(new HostTable(name));
        return *mHosts.back();
    }
    CTableContext* NewTable(HostTable& host) {
        mContext->Clear();
        CTableContext* table = new CMySqlTableContext(host.Description(), mConnection, mContext);
        table->AddInternalReference();
        mTables.push_back(table);
        return table;
    }
    std::string Error() { return AsciiOf(mContext->GetErrorText()); }

    std::u16string mConnectionName;
    std::vector<std::u16string> mTableNames;
    std::unique_ptr<IDriverModule, ReleaseRootObject> mRoot;
    std::unique_ptr<standin::CConnectionDescription, ReleaseConnectionDescription> mConnectionDescription;
    CSqlConnection* mConnection = nullptr;
    CErrorContext* mContext = nullptr;
    std::vector<std::unique_ptr<HostTable>> mHosts;
    std::vector<CTableContext*> mTables;
};

}  // namespace tk::test
