// The item-description interface: the operations, in slot order, through
// which the host reads a column description and the record model reads a
// description of either origin, the driver's own (records/ItemDescription.h)
// or one of the host's item objects (the stand-in host's are in
// standin/HostItem.h). Both sides include this header; every slot is listed,
// reserved ones included, because the host calls them by position.
//
// Booleans cross as int32 (0 or 1). Texts are UTF-16 and owned by the
// object; they stay valid until the object changes or goes away. Version 9
// descriptions answer IsNullable (slot 54); older ones may not have it, so a
// caller asks GetInterfaceVersion first.
#pragma once

#include <cstdint>

class CHostValue;
class IItemDescriptionOwner;

class IItemDescription {
public:
    virtual int32_t GetInterfaceVersion() = 0;   // 0: 9 for the driver's descriptions
    virtual int32_t GetSecondVersion() = 0;      // 1: 1
    virtual int64_t Reserved2() = 0;             // 2: -1
    virtual int64_t Reserved3() = 0;             // 3: -1
    virtual void Reserved4() = 0;                // 4
    virtual int32_t AddRef() = 0;                // 5: the host count after it
    virtual int32_t Release() = 0;               // 6: the host count left
    virtual const char16_t* GetName() = 0;       // 7
    virtual int32_t GetElementCount() = 0;       // 8
    virtual int32_t GetElementSize() = 0;        // 9
    // 10: data length of one element, or of all (-1) times the count.
    virtual int64_t GetMaxLength(int32_t element) = 0;
    virtual int64_t GetTotalSize() = 0;          // 11: element size x count
    virtual int32_t GetItemType() = 0;           // 12
    virtual int32_t GetColumnNumber() = 0;       // 13
    virtual int32_t IsKey() = 0;                 // 14
    virtual int32_t IsMemo() = 0;                // 15
    virtual int32_t IsTextMemo() = 0;            // 16
    virtual int32_t IsBinaryMemo() = 0;          // 17
    virtual int32_t IsNumeric() = 0;             // 18
    virtual int32_t IsText() = 0;                // 19
    virtual int32_t GetKeyIndex() = 0;           // 20
    virtual int32_t GetComponentCount() = 0;     // 21
    virtual int32_t IsPrimaryKey() = 0;          // 22
    virtual int32_t IsUniqueKey() = 0;           // 23
    virtual int32_t IsDuplicateKey() = 0;        // 24
    virtual int32_t IsCompositeKey() = 0;        // 25
    virtual int32_t IsAscending(int32_t component) = 0;   // 26
    virtual int32_t IsDescending(int32_t component) = 0;  // 27
    virtual int32_t TestFlag80(int32_t component) = 0;    // 28
    virtual int32_t TestFlag40(int32_t component) = 0;    // 29
    virtual int32_t TestFlag20(int32_t component) = 0;    // 30
    // 31: component i (from 1) with a host reference added, or null.
    virtual IItemDescription* GetComponent(int32_t index) = 0;
    virtual int64_t GetValueOffset(int32_t element) = 0;   // 32
    virtual int32_t GetElementIndex(int32_t element) = 0;  // 33
    virtual CHostValue* GetDefaultValue() = 0;   // 34: the object's own value
    virtual const char16_t* GetExtraText1() = 0; // 35
    virtual const char16_t* GetExtraText2() = 0; // 36
    virtual const char16_t* GetExtraText3() = 0; // 37
    virtual int64_t Reserved38() = 0;            // 38: 0
    virtual int64_t Reserved39() = 0;            // 39: 0
    virtual int32_t GetIntegerDigits() = 0;      // 40
    virtual int32_t GetDecimalDigits() = 0;      // 41
    virtual const char16_t* GetSqlColumnName() = 0;  // 42
    virtual const char16_t* GetSqlTableName() = 0;   // 43
    virtual int64_t Reserved44() = 0;            // 44: 0
    virtual void Reserved45() = 0;               // 45
    virtual int64_t Reserved46() = 0;            // 46: 0
    virtual void Reserved47() = 0;               // 47
    virtual int32_t IsWritable() = 0;            // 48
    virtual void SetWritable(int32_t writable) = 0;  // 49
    virtual int64_t Reserved50() = 0;            // 50: 0
    virtual int64_t Reserved51() = 0;            // 51: 0
    virtual int64_t Reserved52() = 0;            // 52: 0
    virtual int64_t Reserved53() = 0;            // 53: 0
    virtual int32_t IsNullable() = 0;            // 54: version 9 and later
    virtual void DeletingDestructor(uint32_t flags) = 0;  // 55
    virtual void SetIntegerDigits(int32_t digits) = 0;    // 56
    virtual void SetDecimalDigits(int32_t digits) = 0;    // 57
    // 58: a copy for another owner file description (with one internal
    // reference held by the caller), or null.
    virtual IItemDescription* Clone(IItemDescriptionOwner* owner, int32_t flags, IItemDescription* hostItem) = 0;

protected:
    IItemDescription() = default;
    IItemDescription(const IItemDescription&) = default;
    IItemDescription& operator=(const IItemDescription&) = default;
    ~IItemDescription() = default;
};

// Slot numbers, for callers by position.
inline constexpr int kItemSlotGetInterfaceVersion = 0;
inline constexpr int kItemSlotAddRef = 5;
inline constexpr int kItemSlotRelease = 6;
inline constexpr int kItemSlotGetName = 7;
inline constexpr int kItemSlotGetMaxLength = 10;
inline constexpr int kItemSlotGetItemType = 12;
inline constexpr int kItemSlotIsCompositeKey = 25;
inline constexpr int kItemSlotGetComponent = 31;
inline constexpr int kItemSlotGetDefaultValue = 34;
inline constexpr int kItemSlotIsWritable = 48;
inline constexpr int kItemSlotIsNullable = 54;
inline constexpr int kItemSlotDeletingDestructor = 55;
inline constexpr int kItemSlotClone = 58;
inline constexpr int kItemSlotCount = 59;

// The interface version from which IsNullable exists.
inline constexpr int32_t kItemVersionWithNullability = 9;
