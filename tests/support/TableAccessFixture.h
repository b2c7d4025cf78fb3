// Stand-ins for what a table cursor (access/SqlTableAccess.h) reads of its
// neighbours, for tests that drive the cursor's statement writers directly:
// a file description over the items of a CTestFileItems
// (tests/support/FileItemsFixture.h) with a chosen default key and the
// answers of its positions 2 and 29 (CTestFileDescription), and a table
// context that owns a runtime file built from those items and answers both
// the runtime file's and the cursor's questions (CTestTableContext).
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "access/SqlTableAccess.h"
#include "core/HostLocale.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/interfaces/FileDescription.h"
#include "records/RecordId.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/SqlConnection.h"
#include "tests/support/FileItemsFixture.h"

namespace tk::test {

// A file description over borrowed items. Items handed out carry a host
// reference, as the host's do.
class CTestFileDescription final : public IFileDescription {
public:
    CTestFileDescription(CTestFileItems& items, std::u16string name) : mItems(items), mName(std::move(name)) {}

    // The default key by column (-1: none).
    int32_t defaultKey = 0;
    // Positions 2 and 29.
    int64_t position2 = -1;
    int32_t position29 = 1;

    int32_t GetInterfaceVersion() override { return 6; }
    int32_t GetSecondVersion() override { return 1; }
    int64_t Reserved2() override { return position2; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    void AddRef() override { ++mReferences; }
    int32_t Release() override { return mReferences > 0 ? --mReferences : 0; }
    const char16_t* GetName() override { return mName.c_str(); }
    const char16_t* GetNameAlias() override { return mName.c_str(); }
    const char16_t* GetEmptyText() override { return u""; }
    int32_t GetStoredRecordSize() override { return mItems.GetFileStoredRecordSize(); }
    int32_t GetRecordSize() override { return mItems.GetFileStoredRecordSize(); }
    int32_t GetItemCount() override { return mItems.GetFileItemCount(); }
    int32_t GetKeyCount() override { return 0; }
    int32_t GetMemoCount() override { return 0; }
    int32_t GetItemCountAlias() override { return GetItemCount(); }
    IItemDescription* GetItem(int32_t position) override {
        return position >= 0 && position < GetItemCount() ? HandOut(mItems.GetFileItem(position)) : nullptr;
    }
    IItemDescription* GetItemByName(const char16_t* name) override { return HandOut(mItems.FindFileItem(name, 0)); }
    IItemDescription* GetKey(int32_t) override { return nullptr; }
    IItemDescription* GetMemoItem(int32_t) override { return nullptr; }
    int32_t Reserved20() override { return 1; }
    const char16_t* GetSqlName() override { return mName.c_str(); }
    IItemDescription* GetDefaultKey() override { return GetItem(defaultKey); }
    const char16_t* GetText1() override { return u""; }
    const char16_t* GetText2() override { return u""; }
    const char16_t* GetText3() override { return u""; }
    const char16_t* GetDatabaseName() override { return u""; }
    int64_t Reserved27() override { return 0; }
    int64_t Reserved28() override { return 0; }
    int32_t Reserved29() override { return position29; }
    void Reserved30() override {}
    void Reserved31() override {}
    void Reserved32() override {}
    void Reserved33() override {}
    void Reserved34() override {}
    void Reserved35() override {}
    void Reserved36() override {}
    void Reserved37() override {}
    void Reserved38() override {}
    void Reserved39() override {}

    int32_t References() const { return mReferences; }

private:
    IItemDescription* HandOut(IItemDescription* item) {
        if (item) item->AddRef();
        return item;
    }

    CTestFileItems& mItems;
    std::u16string mName;
    int32_t mReferences = 0;
};

// A table context as far as a runtime file and a cursor's statement
// writers ask it. The runtime file is built from the items with the items
// themselves as the server's columns unless other server columns are given.
class CTestTableContext final : public IRuntimeFileOwner, public ITableAccessContext {
public:
    CTestTableContext(CErrorContext* context, CSqlConnection* connection, CTestFileItems& items,
                      std::u16string name = u"Customers")
        : mContext(context), mConnection(connection), mItems(items), mDescription(items, name) {
        connection->QuoteDottedName(context, name.c_str(), mQuotedName);
    }
    ~CTestTableContext() { ReleaseSharedObject(mFile); }

    bool query = false;
    uint32_t queryFlags = 0;
    CParsedStatement* statement = nullptr;  // not counted
    // AssignNextAutoId: how often it ran, the identifier it stores next and
    // whether it fails (after reporting an error).
    int32_t autoIdCalls = 0;
    int32_t nextAutoId = 100;
    bool failAutoId = false;

    // Builds the runtime file; 1, or 0.
    int32_t Build(IFileItems* serverColumns = nullptr) {
        ReleaseSharedObject(mFile);
        mFile = new CRuntimeFile(mContext, this);
        mFile->AddInternalReference();
        return mFile->BuildFromDefinition(&mItems, serverColumns ? serverColumns : &mItems, mConnection);
    }
    CRuntimeFile* File() const { return mFile; }
    CTestFileDescription& Description() { return mDescription; }

    // ---- IRuntimeFileOwner and ITableAccessContext.
    bool IsQueryFile() override { return query; }
    CParsedStatement* GetQueryStatement() override { return statement; }
    void CollectOrderByItems(CRuntimeFile&, CPtrArray&) override {}
    CRecordId* NewRecordId(CRecord* record) override {
        CRecordId* id = new CRecordValuesId(record);
        id->AddRef();
        return id;
    }
    const char16_t* GetFileName() override { return mDescription.GetName(); }
    const CTString& GetQuotedTableName() override { return mQuotedName; }
    uint32_t GetQueryFlags() override { return queryFlags; }
    CSqlConnection* GetConnection() override { return mConnection; }
    IFileDescription* GetFileDescription() override { return &mDescription; }
    CRuntimeFile* GetRuntimeFile() override { return mFile; }
    int32_t AssignNextAutoId() override {
        ++autoIdCalls;
        if (failAutoId) {
            mContext->ReportOutOfMemory();
            return 0;
        }
        CRuntimeItem* item = mFile ? mFile->GetAutoIdentifier() : nullptr;
        if (!item) return 1;
        CHostValue value;
        value.SetInt64(nextAutoId);
        return item->SetValue(value, 0);
    }

private:
    CErrorContext* mContext;
    CSqlConnection* mConnection;
    CTestFileItems& mItems;
    CTestFileDescription mDescription;
    CTString mQuotedName;
    CRuntimeFile* mFile = nullptr;
};

}  // namespace tk::test
