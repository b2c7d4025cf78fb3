// The file-description interface: the operations, in slot order, through
// which the host reads the description of a data file (a table or a result)
// that the driver hands it, and through which the driver reads the host's
// own table descriptions. The driver's class is CFileDescription
// (access/FileDescription.h), whose own operations follow slot 39; the
// stand-in host's descriptions are in standin/HostFileDescription.h. Every
// slot is listed, reserved ones included, because the host calls them by
// position.
//
// Items handed out (slots 16 to 19 and 22) carry one host reference for the
// caller, who gives it back with the item's Release. Texts are UTF-16, owned
// by the object, never null.
#pragma once

#include <cstdint>

class IItemDescription;

class IFileDescription {
public:
    virtual int32_t GetInterfaceVersion() = 0;           // 0: 6 for the driver's descriptions
    virtual int32_t GetSecondVersion() = 0;              // 1: 1
    virtual int64_t Reserved2() = 0;                     // 2: -1
    virtual int64_t Reserved3() = 0;                     // 3: -1
    virtual void Reserved4() = 0;                        // 4
    virtual void AddRef() = 0;                           // 5
    virtual int32_t Release() = 0;                       // 6: the host count left
    virtual const char16_t* GetName() = 0;               // 7
    virtual const char16_t* GetNameAlias() = 0;          // 8: the name again
    virtual const char16_t* GetEmptyText() = 0;          // 9: ""
    virtual int32_t GetStoredRecordSize() = 0;           // 10: bytes of all items but composite keys
    virtual int32_t GetRecordSize() = 0;                 // 11: bytes of all items
    virtual int32_t GetItemCount() = 0;                  // 12
    virtual int32_t GetKeyCount() = 0;                   // 13
    virtual int32_t GetMemoCount() = 0;                  // 14
    virtual int32_t GetItemCountAlias() = 0;             // 15: the item count again
    // 16 to 19: the item, key or memo item at a position (from 0), or null
    // outside the list; 17 by name (exact apart from case).
    virtual IItemDescription* GetItem(int32_t position) = 0;              // 16
    virtual IItemDescription* GetItemByName(const char16_t* name) = 0;    // 17
    virtual IItemDescription* GetKey(int32_t position) = 0;               // 18
    virtual IItemDescription* GetMemoItem(int32_t position) = 0;          // 19
    virtual int32_t Reserved20() = 0;                    // 20: 1
    virtual const char16_t* GetSqlName() = 0;            // 21: the name written into SQL
    virtual IItemDescription* GetDefaultKey() = 0;       // 22: null without items
    virtual const char16_t* GetText1() = 0;              // 23
    virtual const char16_t* GetText2() = 0;              // 24
    virtual const char16_t* GetText3() = 0;              // 25
    virtual const char16_t* GetDatabaseName() = 0;       // 26: the connection's database
    virtual int64_t Reserved27() = 0;                    // 27: 0
    virtual int64_t Reserved28() = 0;                    // 28: 0
    virtual int32_t Reserved29() = 0;                    // 29: 1
    virtual void Reserved30() = 0;                       // 30 to 39: do nothing
    virtual void Reserved31() = 0;
    virtual void Reserved32() = 0;
    virtual void Reserved33() = 0;
    virtual void Reserved34() = 0;
    virtual void Reserved35() = 0;
    virtual void Reserved36() = 0;
    virtual void Reserved37() = 0;
    virtual void Reserved38() = 0;
    virtual void Reserved39() = 0;

protected:
    IFileDescription() = default;
    IFileDescription(const IFileDescription&) = default;
    IFileDescription& operator=(const IFileDescription&) = default;
    ~IFileDescription() = default;
};

// Slot numbers, for callers by position.
inline constexpr int kFileSlotGetInterfaceVersion = 0;
inline constexpr int kFileSlotAddRef = 5;
inline constexpr int kFileSlotRelease = 6;
inline constexpr int kFileSlotGetName = 7;
inline constexpr int kFileSlotGetItemCount = 12;
inline constexpr int kFileSlotGetItem = 16;
inline constexpr int kFileSlotGetDefaultKey = 22;
inline constexpr int kFileSlotGetDatabaseName = 26;
inline constexpr int kFileSlotCount = 40;
