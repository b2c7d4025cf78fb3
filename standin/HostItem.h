// The host's own item objects: column descriptions that the framework makes
// from its table definitions and hands to the driver, which reads them by the
// position of their operations (host/interfaces/ItemDescription.h), exactly
// as it reads its own descriptions. A stand-in item answers at interface
// version 8 or 9: a version-8 item has no nullability operation (slot 54),
// so it counts every call the driver makes to it (or past it) instead of
// answering, and tests check that the driver never asks. Nothing here links
// to the driver's code; the default value is a host value the test owns.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/interfaces/ItemDescription.h"

namespace standin {

// What a host item answers, field by field. Flags use the key-flag bits of
// the item descriptions (0x8000 primary, 0x4000 unique, 0x2000 duplicates,
// 0x1000 composite, 0x0800 ascending, 0x0400 descending, 0x80/0x40/0x20
// the three carried attributes).
struct stHostItemDefinition {
    int32_t version = 9;
    std::u16string name;
    int32_t itemType = 2;
    int32_t elementCount = 1;
    int32_t elementSize = 1;
    int32_t columnNumber = 0;
    int32_t keyIndex = -1;
    uint16_t flags = 0;
    int32_t integerDigits = 0;
    int32_t decimalDigits = 0;
    std::u16string sqlColumnName;
    std::u16string sqlTableName;
    std::u16string extraText1;
    std::u16string extraText2;
    std::u16string extraText3;
    bool writable = true;
    bool nullable = true;
    int64_t valueOffset = 0;
    int32_t firstElementIndex = 0;
    CHostValue* defaultValue = nullptr;  // owned by the test
};

class CHostItem final : public IItemDescription {
public:
    explicit CHostItem(stHostItemDefinition definition) : mDef(std::move(definition)) {}
    CHostItem(const CHostItem&) = delete;
    CHostItem& operator=(const CHostItem&) = delete;
    ~CHostItem() = default;

    stHostItemDefinition& Definition() { return mDef; }
    // Components of a composite key (borrowed; the test owns them).
    void AddComponent(CHostItem* component) { mComponents.push_back(component); }
    // The host references the driver holds now.
    int32_t References() const { return mReferences; }
    // Calls to operations this item's version does not have.
    int32_t CallsPastVersion() const { return mCallsPastVersion; }
    // Calls to IsNullable, answered or not.
    int32_t NullabilityQuestions() const { return mNullabilityQuestions; }

    int32_t GetInterfaceVersion() override { return mDef.version; }
    int32_t GetSecondVersion() override { return 1; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    int32_t AddRef() override { return ++mReferences; }
    int32_t Release() override { return mReferences > 0 ? --mReferences : 0; }
    const char16_t* GetName() override { return mDef.name.c_str(); }
    int32_t GetElementCount() override { return mDef.elementCount; }
    int32_t GetElementSize() override { return mDef.elementSize; }
    int64_t GetMaxLength(int32_t element) override;
    int64_t GetTotalSize() override { return int64_t(mDef.elementSize) * mDef.elementCount; }
    int32_t GetItemType() override { return mDef.itemType; }
    int32_t GetColumnNumber() override { return mDef.columnNumber; }
    int32_t IsKey() override { return (mDef.flags & 0xF000) != 0; }
    int32_t IsMemo() override { return mDef.itemType == 15 || mDef.itemType == 18 || mDef.itemType == 30; }
    int32_t IsTextMemo() override { return mDef.itemType == 15 || mDef.itemType == 30; }
    int32_t IsBinaryMemo() override { return mDef.itemType == 18; }
    int32_t IsNumeric() override;
    int32_t IsText() override { return mDef.itemType == 2; }
    int32_t GetKeyIndex() override { return mDef.keyIndex; }
    int32_t GetComponentCount() override { return int32_t(mComponents.size()); }
    int32_t IsPrimaryKey() override { return (mDef.flags & 0x8000) != 0; }
    int32_t IsUniqueKey() override { return (mDef.flags & 0xC000) != 0; }
    int32_t IsDuplicateKey() override { return (mDef.flags & 0x2000) != 0; }
    int32_t IsCompositeKey() override { return (mDef.flags & 0x1000) != 0; }
    int32_t IsAscending(int32_t) override { return IsKey() && !(mDef.flags & 0x0400); }
    int32_t IsDescending(int32_t) override { return (mDef.flags & 0x0400) != 0; }
    int32_t TestFlag80(int32_t) override { return (mDef.flags & 0x80) != 0; }
    int32_t TestFlag40(int32_t) override { return (mDef.flags & 0x40) != 0; }
    int32_t TestFlag20(int32_t) override { return (mDef.flags & 0x20) != 0; }
    IItemDescription* GetComponent(int32_t index) override;
    int64_t GetValueOffset(int32_t element) override { return int64_t(element) * mDef.elementSize + mDef.valueOffset; }
    int32_t GetElementIndex(int32_t element) override { return element + mDef.firstElementIndex; }
    CHostValue* GetDefaultValue() override { return mDef.defaultValue; }
    const char16_t* GetExtraText1() override { return mDef.extraText1.c_str(); }
    const char16_t* GetExtraText2() override { return mDef.extraText2.c_str(); }
    const char16_t* GetExtraText3() override { return mDef.extraText3.c_str(); }
    int64_t Reserved38() override { return 0; }
    int64_t Reserved39() override { return 0; }
    int32_t GetIntegerDigits() override { return mDef.integerDigits; }
    int32_t GetDecimalDigits() override { return mDef.decimalDigits; }
    const char16_t* GetSqlColumnName() override { return mDef.sqlColumnName.c_str(); }
    const char16_t* GetSqlTableName() override { return mDef.sqlTableName.c_str(); }
    int64_t Reserved44() override { return 0; }
    void Reserved45() override {}
    int64_t Reserved46() override { return 0; }
    void Reserved47() override {}
    int32_t IsWritable() override { return mDef.writable; }
    void SetWritable(int32_t writable) override { mDef.writable = writable != 0; }
    int64_t Reserved50() override { return 0; }
    int64_t Reserved51() override { return 0; }
    int64_t Reserved52() override { return 0; }
    int64_t Reserved53() override { return 0; }
    int32_t IsNullable() override;
    void DeletingDestructor(uint32_t) override { PastVersion(); }
    void SetIntegerDigits(int32_t digits) override;
    void SetDecimalDigits(int32_t digits) override;
    IItemDescription* Clone(IItemDescriptionOwner*, int32_t, IItemDescription*) override;

private:
    // True when the operation exists at this item's version; counts a call
    // to one that does not.
    bool PastVersion();

    stHostItemDefinition mDef;
    std::vector<CHostItem*> mComponents;
    int32_t mReferences = 0;
    int32_t mCallsPastVersion = 0;
    int32_t mNullabilityQuestions = 0;
};

}  // namespace standin
