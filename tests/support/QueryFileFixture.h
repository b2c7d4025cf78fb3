// What server tests of query files stand on: a table context fixture whose
// record-access object opens SQL texts and parsed SELECTs (analysed by the
// stand-in host over a schema the test gives) as host data files, with
// helpers that read, search, count, place, save and write through the
// record-access object as a host program does, and show the current record.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "access/RecordAccessInterface.h"
#include "access/TableContext.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/interfaces/RecordAccess.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/HostContext.h"
#include "standin/HostFileHandle.h"
#include "standin/HostParameterSet.h"
#include "standin/StatementParser.h"
#include "tests/support/HostConditionObject.h"
#include "tests/support/TableContextFixture.h"
#include "tests/support/TableContextOf.h"

namespace tk::test {

// Query flag of a query that is an SQL text.
inline constexpr uint32_t kQuerySqlText = 0x04;

class QueryFileServerTest : public TableContextServerTest {
protected:
    using TableContextServerTest::TableContextServerTest;

    void TearDown() override {
        CloseObjects();
        TableContextServerTest::TearDown();
        mQueries.clear();
    }
    // Lets go of every record-access object and parameter set made so far.
    void CloseObjects() {
        for (CRecordAccessInterface*& object : mObjects) {
            static_cast<IRecordAccess*>(object)->Release();
            object->ReleaseInternal();
        }
        mObjects.clear();
        for (standin::CHostParameterSet* parameters : mParameters) parameters->Release();
        mParameters.clear();
        mObject = nullptr;
    }

    // The host's analysis of a query over the schema; kept until the test
    // ends, since the table contexts count it.
    IHostSqlLayerObject* Query(const std::u16string& text, IHostParameterSet* parameters = nullptr) {
        std::u16string error;
        std::unique_ptr<CHostConditionObject> query =
            CHostConditionObject::AnalyseQuery(mSchema, text.c_str(), parameters, &error);
        EXPECT_NE(query, nullptr) << AsciiOf(error.c_str());
        if (!query) return nullptr;
        mQueries.push_back(std::move(query));
        return mQueries.back().get();
    }
    IRecordAccess* NewObject(const char16_t* fileName = u"Table=qf;query file") {
        auto* object = new CRecordAccessInterface(fileName, nullptr, mConnection, Root());
        AddRefRecordAccessIfNotNull(object);
        object->AddRef();
        mObjects.push_back(object);
        mObject = object;
        return object;
    }
    standin::CHostParameterSet* NewParameters() {
        mParameters.push_back(standin::CHostParameterSet::Create());
        return mParameters.back();
    }

    CTableContext* TableOf(standin::CHostFileHandle& handle) { return tk::test::TableContextOf(gDriverModule, &handle); }
    std::string Errors(standin::CHostFileHandle& handle) {
        auto* context = static_cast<CErrorContext*>(mObject->GetErrorContext(&handle));
        return context ? AsciiOf(context->GetErrorText()) : "<no error context>";
    }
    // Opens the query (analysed by the host) on the handle; 1 when it opened
    // with a result.
    bool Open(standin::CHostFileHandle& handle, const std::u16string& text, uint32_t flags,
              standin::CHostParameterSet* parameters = nullptr, IHostSqlLayerObject* query = nullptr) {
        if (!query) query = Query(text, parameters);
        int32_t found = -1;
        const int32_t opened = mObject->OpenQuery(&found, &handle, u"q_file", query, flags, parameters);
        EXPECT_EQ(opened, 1) << Errors(handle);
        EXPECT_EQ(found, 1);
        return opened == 1 && found == 1;
    }

    // An item of the current record as text ("<null>" for NULL).
    std::string Item(standin::CHostFileHandle& handle, const char16_t* item) {
        CTableContext* table = TableOf(handle);
        if (!table || !table->GetRuntimeFile()) return "<no table>";
        CRuntimeItem* runtimeItem = table->GetRuntimeFile()->FindItemByName(item);
        if (!runtimeItem) return "<no item>";
        CHostValue value;
        runtimeItem->GetValue(value, 0);
        return ValueTextOf(value);
    }
    // The current record, its items' texts joined by ':' in `items` order.
    std::string Row(standin::CHostFileHandle& handle) {
        std::string out;
        for (const std::u16string& item : mItems) out += (out.empty() ? "" : ":") + Item(handle, item.c_str());
        return out;
    }
    bool OutOfRange(standin::CHostFileHandle& handle, const char16_t* key) {
        int32_t outOfRange = -1;
        EXPECT_EQ(mObject->GetOutOfRange(&handle, key, &outOfRange), 1);
        return outOfRange != 0;
    }
    // One read; the current row, or "<end>" when out of range.
    std::string Read(standin::CHostFileHandle& handle, const char16_t* key, int32_t kind, uint32_t readFlags = 0) {
        int64_t remaining = 0;
        if (mObject->ReadOnKey(&handle, key, kind, 1, 1, &remaining, readFlags) != 1)
            return "<failed: " + Errors(handle) + ">";
        return OutOfRange(handle, key) ? "<end>" : Row(handle);
    }
    std::string Move(standin::CHostFileHandle& handle, const char16_t* key, int32_t kind, int64_t count,
                     uint32_t readFlags = 0) {
        int64_t remaining = 0;
        if (mObject->MoveOnKey(&handle, key, kind, count, 1, 0, &remaining, readFlags) != 1)
            return "<failed: " + Errors(handle) + ">";
        return OutOfRange(handle, key) ? "<end>" : Row(handle);
    }
    std::string Search(standin::CHostFileHandle& handle, const char16_t* item, CHostValue& value, int32_t forward = 1,
                       uint32_t readFlags = 0) {
        int64_t remaining = 0;
        if (mObject->Search(&handle, item, &value, 1, 1, 0, &remaining, forward, readFlags) != 1)
            return "<failed: " + Errors(handle) + ">";
        return OutOfRange(handle, item) ? "<end>" : Row(handle);
    }
    std::string SearchText(standin::CHostFileHandle& handle, const char16_t* item, const char16_t* text,
                           int32_t forward = 1, uint32_t readFlags = 0) {
        CHostValue value;
        value.SetWideText(text);
        return Search(handle, item, value, forward, readFlags);
    }
    int64_t Count(standin::CHostFileHandle& handle, uint32_t readFlags = 0) {
        int64_t count = -1;
        EXPECT_EQ(mObject->Count(&handle, &count, 0x10, readFlags), 1) << Errors(handle);
        return count;
    }
    int32_t PerMille(standin::CHostFileHandle& handle, const char16_t* key, uint32_t flags = 0) {
        int32_t perMille = -1;
        EXPECT_EQ(mObject->GetPositionPerMille(&handle, key, &perMille, flags), 1) << Errors(handle);
        return perMille;
    }
    std::string SetPerMille(standin::CHostFileHandle& handle, const char16_t* key, int32_t perMille,
                            uint32_t flags = 0) {
        if (mObject->SetPositionPerMille(&handle, key, perMille, 0, flags) != 1)
            return "<failed: " + Errors(handle) + ">";
        return OutOfRange(handle, key) ? "<end>" : Row(handle);
    }
    int64_t Save(standin::CHostFileHandle& handle, const char16_t* key) {
        int64_t position = 0;
        EXPECT_EQ(mObject->SavePosition(&handle, key, &position, 0), 1) << Errors(handle);
        return position;
    }
    std::string Restore(standin::CHostFileHandle& handle, int64_t position, int32_t keep = 0) {
        char16_t keyName[256] = {};
        if (mObject->RestorePosition(&handle, position, keyName, keep, 0) != 1)
            return "<failed: " + Errors(handle) + ">";
        return Row(handle);
    }
    bool SetInt(standin::CHostFileHandle& handle, const char16_t* item, int32_t n) {
        CRuntimeItem* runtimeItem = TableOf(handle)->GetRuntimeFile()->FindItemByName(item);
        CHostValue value;
        value.SetInt32(n);
        return runtimeItem && runtimeItem->SetValue(value, 0) == 1;
    }
    bool SetText(standin::CHostFileHandle& handle, const char16_t* item, const char16_t* text) {
        CRuntimeItem* runtimeItem = TableOf(handle)->GetRuntimeFile()->FindItemByName(item);
        CHostValue value;
        value.SetWideText(text);
        return runtimeItem && runtimeItem->SetValue(value, 0) == 1;
    }
    bool Modify(standin::CHostFileHandle& handle) {
        const int32_t result = mObject->ModifyRecord(&handle, 0, 0, 0);
        EXPECT_EQ(result, 1) << Errors(handle);
        return result == 1;
    }
    // The server's statement counter of this session's connection: the
    // statements the server was sent so far.
    int64_t StatementsSent() {
        const std::vector<std::string> rows = Rows(u"SHOW SESSION STATUS LIKE 'Questions'");
        // Rows of "Questions|n"; the SHOW itself is one more statement.
        if (rows.empty()) return -1;
        return std::stoll(rows[0].substr(rows[0].find('|') + 1));
    }

    std::shared_ptr<standin::CHostSchema> mSchema = std::make_shared<standin::CHostSchema>();
    // The items Row shows.
    std::vector<std::u16string> mItems;
    std::vector<CRecordAccessInterface*> mObjects;
    std::vector<std::unique_ptr<CHostConditionObject>> mQueries;
    std::vector<standin::CHostParameterSet*> mParameters;
    IRecordAccess* mObject = nullptr;
};

}  // namespace tk::test
