// What server tests of the table context (access/TableContext.h) stand on: a
// host table description made of the stand-in host's items (HostTable), and
// a fixture with a root object, an open pooled connection to the throwaway
// server, an error context for the table contexts, and helpers to run SQL,
// read rows back, make table contexts over host descriptions and read them
// through a key's cursor.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/TableContext.h"
#include "access/mysql/MySqlTableContext.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "sql/SqlRewriter.h"
#include "standin/ConnectionDescription.h"
#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"
#include "standin/HostTable.h"
#include "tests/support/InProcessHost.h"
#include "tests/support/ServerConnection.h"
#include "tests/support/ServerEnv.h"

namespace tk::test {

// A value as text for comparisons: NULL and values without a text form are
// marked ("<null>", "<no text>").
inline std::string ValueTextOf(CHostValue& value) {
    if (value.IsNull()) return "<null>";
    if (value.GetTypeCode() != HOSTTYPE_WIDE_CSTRING && value.ConvertTo(HOSTTYPE_WIDE_CSTRING) != 0) return "<no text>";
    const char16_t* text = nullptr;
    if (value.GetWideText(&text) >= 100 || !text) return "<no text>";
    return AsciiOf(text);
}

// A host table description whose items the test lists (values laid out one
// after the other, composite keys last).
using HostTable = standin::CHostTable;

// Table contexts on a pooled connection to the throwaway server. The tables
// the test names are dropped before and after it.
class TableContextServerTest : public BoundHostTest {
protected:
    // `options`: more key=value pairs of the connection's extended
    // information (";" first), e.g. u";TK Cache Size=100".
    TableContextServerTest(std::u16string connectionName, std::vector<std::u16string> tables,
                           std::u16string options = u"")
        : mConnectionName(std::move(connectionName)), mTableNames(std::move(tables)), mOptions(std::move(options)) {}

    void SetUp() override {
        BoundHostTest::SetUp();
        mRoot = RootObjectRef::Adopt(CreateDriverModule());
        const auto& env = TestServer();
        mConnectionDescription = ServerDescriptionPtr::Adopt(new standin::CConnectionDescription);
        mConnectionDescription->SetName(mConnectionName);
        mConnectionDescription->SetUser(Utf16Of(env.user));
        mConnectionDescription->SetPassword(Utf16Of(env.password));
        mConnectionDescription->SetDatabase(Utf16Of(env.database));
        mConnectionDescription->SetDataSource(u"localhost");
        mConnectionDescription->SetExtendedInformation(u"Unix Socket=" + Utf16Of(env.socket) + mOptions);
        mConnection = gDriverModule->FindOrCreateConnection(mConnectionDescription.Get());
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
        mRoot.Reset();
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
    // The server's CREATE TABLE text of a table ("" when it has none).
    std::string CreateText(const char16_t* table) {
        std::vector<std::string> rows = Rows(std::u16string(u"SHOW CREATE TABLE ") + table);
        return rows.empty() ? "" : rows[0];
    }
    bool Exists(const char16_t* table) {
        return !Rows(std::u16string(u"SHOW TABLES LIKE '") + table + u"'").empty();
    }
    // Index name and column, one per index column (SHOW INDEX: Key_name, Column_name).
    std::vector<std::string> Indexes(const char16_t* table) {
        std::vector<std::string> out;
        for (const std::string& row : Rows(std::u16string(u"SHOW INDEX FROM ") + table)) {
            std::vector<std::string> cells;
            size_t start = 0;
            for (size_t bar; (bar = row.find('|', start)) != std::string::npos; start = bar + 1)
                cells.push_back(row.substr(start, bar - start));
            cells.push_back(row.substr(start));
            if (cells.size() > 4) out.push_back(cells[2] + ":" + cells[4]);
        }
        return out;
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
    // A shop table of five rows (id primary key, code duplicate key, qty),
    // opened: along the code the ids run 5, 4, 3, 2, 1; along the qty 1 to 5.
    CTableContext* OpenShop(const std::u16string& name) {
        EXPECT_TRUE(Run(u"CREATE TABLE " + name + u" (id INT PRIMARY KEY, code VARCHAR(10), qty INT)"));
        EXPECT_TRUE(Run(u"INSERT INTO " + name +
                        u" VALUES (1, 'e', 10), (2, 'd', 20), (3, 'c', 30), (4, 'b', 40), (5, 'a', 50)"));
        HostTable& host = NewHost(name.c_str());
        host.Add(u"id", ITEM_INT32, 4, ITEM_FLAG_PRIMARY_KEY);
        host.Add(u"code", ITEM_TEXT, 11, ITEM_FLAG_DUPLICATE_KEY);
        host.Add(u"qty", ITEM_INT32, 4);
        CTableContext* table = NewTable(host);
        EXPECT_EQ(table->Open(), 1) << Error();
        return table;
    }
    // The location of the held error, as "file.site" ("" without one).
    std::string Location() {
        const std::string text = Error();
        const size_t at = text.find('=');
        if (at == std::string::npos) return "";
        size_t end = at + 1;
        while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == '.')) ++end;
        return text.substr(at + 1, end - at - 1);
    }

    // A SELECT along the key (under the key cursor's filter) on its cursor,
    // read first and then on by `moves` records; the cursor becomes the
    // current one. Null when the key's cursor cannot be made.
    CSqlTableAccess* ReadAlong(CTableContext* table, const char16_t* key, int32_t moves) {
        CSqlTableAccess* cursor = ExecuteAlong(table, key);
        if (!cursor) return nullptr;
        int64_t remaining = 0;
        EXPECT_EQ(cursor->Read(READ_FIRST, 1, 1, &remaining), 1) << Error();
        if (moves > 0) {
            EXPECT_EQ(cursor->Read(READ_NEXT, 1, moves, &remaining), 1) << Error();
        }
        EXPECT_EQ(cursor->GetOutOfRange(), 0);
        return cursor;
    }
    CSqlTableAccess* ExecuteAlong(CTableContext* table, const char16_t* key) {
        CSqlTableAccess* cursor = table->SelectCursor(key, 0, 0);
        EXPECT_NE(cursor, nullptr);
        if (!cursor) return nullptr;
        CSqlRewriter* condition = cursor->NewStatement();
        CSqlRewriter* select = cursor->NewStatement();
        EXPECT_EQ(cursor->ApplyConditions(condition), 1) << Error();
        select->SetStatementKind(SQL_STATEMENT_SELECT);
        EXPECT_EQ(cursor->BuildSelect(select, 0, key, kReadForward, condition), 1) << Error();
        ReleaseSharedObject(condition);
        ReleaseSharedObject(select);
        EXPECT_EQ(cursor->Execute(0, 0), 1) << Error();
        return cursor;
    }
    // The values of an integer item of every record along the key, read
    // through the key's cursor.
    std::vector<int32_t> ValuesAlong(CTableContext* table, const char16_t* key, const char16_t* item) {
        std::vector<int32_t> values;
        CSqlTableAccess* cursor = ExecuteAlong(table, key);
        int64_t remaining = 0;
        for (int32_t kind = READ_FIRST; cursor; kind = READ_NEXT) {
            if (cursor->Read(kind, 1, 1, &remaining) != 1) {
                ADD_FAILURE() << Error();
                break;
            }
            if (cursor->GetOutOfRange()) break;
            values.push_back(IntItem(table, item));
        }
        return values;
    }
    // An item of the current record set to an integer or a text.
    void SetInt(CTableContext* table, const char16_t* item, int32_t n) {
        CHostValue v;
        v.SetInt32(n);
        ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(item)->SetValue(v, 0), 1) << Error();
    }
    void SetText(CTableContext* table, const char16_t* item, const char16_t* text) {
        CHostValue v;
        v.SetWideText(text);
        ASSERT_EQ(table->GetRuntimeFile()->FindItemByName(item)->SetValue(v, 0), 1) << Error();
    }
    // The integer item of the current record (-1 when NULL or unreadable).
    int32_t IntItem(CTableContext* table, const char16_t* item) {
        CHostValue value;
        CRuntimeItem* runtimeItem = table->GetRuntimeFile()->FindItemByName(item);
        EXPECT_NE(runtimeItem, nullptr);
        if (!runtimeItem || runtimeItem->GetValue(value, 0) != 1 || value.IsNull()) return -1;
        int32_t n = -1;
        value.GetStorage(&n);
        return n;
    }

    std::u16string mConnectionName;
    std::vector<std::u16string> mTableNames;
    std::u16string mOptions;
    RootObjectRef mRoot;
    ServerDescriptionPtr mConnectionDescription;
    CSqlConnection* mConnection = nullptr;
    CErrorContext* mContext = nullptr;
    std::vector<std::unique_ptr<HostTable>> mHosts;
    std::vector<CTableContext*> mTables;
};

}  // namespace tk::test
