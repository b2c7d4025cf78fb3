// The host's own table descriptions: the data-file descriptions that the
// framework builds from its table definitions and hands to the driver, which
// reads them by the position of their operations
// (host/interfaces/FileDescription.h), exactly as the host reads the
// driver's. A stand-in description holds the stand-in's item objects
// (standin/HostItem.h), borrowed from the test, in column order; its keys
// and memo items follow from the items' flags and types. It counts the
// references the driver takes on it and on the items it hands out, so tests
// can check that every reference is given back. Nothing here links to the
// driver's code.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/interfaces/FileDescription.h"
#include "standin/HostItem.h"

namespace standin {

class CHostFileDescription final : public IFileDescription {
public:
    explicit CHostFileDescription(std::u16string name, std::u16string sqlName = u"")
        : mName(std::move(name)), mSqlName(sqlName.empty() ? mName : std::move(sqlName)) {}
    CHostFileDescription(const CHostFileDescription&) = delete;
    CHostFileDescription& operator=(const CHostFileDescription&) = delete;
    ~CHostFileDescription() = default;

    // Appends a borrowed item; a key (flags above 0x0FFF) joins the keys, an
    // item of type 15, 18 or 30 the memo items.
    void AddItem(CHostItem* item);
    void SetDatabase(std::u16string database) { mDatabase = std::move(database); }
    // The host references the driver holds on the description now.
    int32_t References() const { return mReferences; }
    // The item references handed out and not given back yet.
    int32_t ItemReferencesOut() const;

    int32_t GetInterfaceVersion() override { return 6; }
    int32_t GetSecondVersion() override { return 1; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    void AddRef() override { ++mReferences; }
    int32_t Release() override { return mReferences > 0 ? --mReferences : 0; }
    const char16_t* GetName() override { return mName.c_str(); }
    const char16_t* GetNameAlias() override { return mName.c_str(); }
    const char16_t* GetEmptyText() override { return u""; }
    int32_t GetStoredRecordSize() override;
    int32_t GetRecordSize() override;
    int32_t GetItemCount() override { return int32_t(mItems.size()); }
    int32_t GetKeyCount() override { return int32_t(mKeys.size()); }
    int32_t GetMemoCount() override { return int32_t(mMemos.size()); }
    int32_t GetItemCountAlias() override { return int32_t(mItems.size()); }
    IItemDescription* GetItem(int32_t position) override { return HandOut(mItems, position); }
    IItemDescription* GetItemByName(const char16_t* name) override;
    IItemDescription* GetKey(int32_t position) override { return HandOut(mKeys, position); }
    IItemDescription* GetMemoItem(int32_t position) override { return HandOut(mMemos, position); }
    int32_t Reserved20() override { return 1; }
    const char16_t* GetSqlName() override { return mSqlName.c_str(); }
    IItemDescription* GetDefaultKey() override { return HandOut(mKeys.empty() ? mItems : mKeys, 0); }
    const char16_t* GetText1() override { return u""; }
    const char16_t* GetText2() override { return u""; }
    const char16_t* GetText3() override { return u""; }
    const char16_t* GetDatabaseName() override { return mDatabase.c_str(); }
    int64_t Reserved27() override { return 0; }
    int64_t Reserved28() override { return 0; }
    int32_t Reserved29() override { return 1; }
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

private:
    IItemDescription* HandOut(const std::vector<CHostItem*>& list, int32_t position);

    std::u16string mName;
    std::u16string mSqlName;
    std::u16string mDatabase;
    std::vector<CHostItem*> mItems;
    std::vector<CHostItem*> mKeys;
    std::vector<CHostItem*> mMemos;
    int32_t mReferences = 0;
};

}  // namespace standin
