// Stand-ins for what a runtime file (records/RuntimeFile.h) reads of its
// neighbours, for tests that build runtime files directly: a file
// description whose items the test defines and lays out (CTestFileItems),
// and a table context that says whether the file is a query, names the
// query's ORDER BY items and makes kind-1 record identifiers
// (CTestRuntimeFileOwner).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/HostLocale.h"
#include "core/PtrArray.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/RecordId.h"
#include "records/RuntimeFile.h"

class CParsedStatement;

namespace tk::test {

// A file description the test lays out itself: items in column order, value
// offsets one after the other, composite keys without storage.
class CTestFileItems final : public IFileItems {
public:
    ~CTestFileItems() {
        for (auto it = mItems.rbegin(); it != mItems.rend(); ++it) (*it)->ReleaseInternal();
    }

    CItemDescription* Add(const char16_t* name, int32_t type, int32_t size, uint16_t flags = 0, bool notNull = false) {
        auto* d = new CItemDescription;
        d->AddRefInternal();
        EXPECT_TRUE(d->InitFromDefinition(name, u"", u"", 1, size, type, int32_t(mItems.size()), -1, flags,
                                          type == ITEM_NUMERIC ? 8 : 0, type == ITEM_NUMERIC ? 2 : 0));
        if (notNull) d->SetNotNull();
        mItems.push_back(d);
        Layout();
        return d;
    }
    CItemDescription* AddComposite(const char16_t* name, uint16_t flags, std::vector<int> components,
                                   bool notNull = false) {
        CItemDescription* key = Add(name, ITEM_BINARY, 0, uint16_t(flags | ITEM_FLAG_COMPOSITE), notNull);
        for (int c : components) key->AddComponent(mItems[size_t(c)]);
        Layout();
        return key;
    }
    void Layout() {
        int32_t offset = 0, element = 0;
        mStored = 0;
        for (CItemDescription* d : mItems) {
            d->SetLayout(offset, element);
            if (!d->IsCompositeKey()) {
                offset += int32_t(d->GetTotalSize());
                mStored += int32_t(d->GetTotalSize());
            }
            element += d->GetElementCount();
        }
    }
    CItemDescription* Item(size_t i) const { return mItems[i]; }

    const char16_t* GetFileItemsName() override { return u"Customers"; }
    int32_t GetFileItemCount() override { return int32_t(mItems.size()); }
    IItemDescription* GetFileItem(int32_t index) override { return mItems[size_t(index)]; }
    int32_t GetFileStoredRecordSize() override { return mStored; }
    CItemDescription* FindFileItem(const char16_t* name, int32_t) override {
        for (CItemDescription* d : mItems)
            if (CompareNoCaseHost(d->GetName(), name) == 0) return d;
        return nullptr;
    }

private:
    std::vector<CItemDescription*> mItems;
    int32_t mStored = 0;
};

// A table context as far as the runtime file asks it.
class CTestRuntimeFileOwner final : public IRuntimeFileOwner {
public:
    bool query = false;
    std::vector<std::u16string> orderBy;
    int identifiersMade = 0;

    bool IsQueryFile() override { return query; }
    CParsedStatement* GetQueryStatement() override {
        // Never read through: the runtime file only tests it and asks for
        // the ORDER BY items below.
        return query ? reinterpret_cast<CParsedStatement*>(&mStatementToken) : nullptr;
    }
    void CollectOrderByItems(CRuntimeFile& file, CPtrArray& items) override {
        for (const auto& name : orderBy)
            if (CRuntimeItem* item = file.FindItemByName(name.c_str())) items.Add(item);
    }
    CRecordId* NewRecordId(CRecord* record) override {
        ++identifiersMade;
        CRecordId* id = new CRecordValuesId(record);
        id->AddRef();
        return id;
    }

private:
    int mStatementToken = 0;
};

}  // namespace tk::test
