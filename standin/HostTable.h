// A host table as the framework describes it to the driver: a stand-in file
// description (standin/HostFileDescription.h) with the stand-in items it
// owns (standin/HostItem.h), in the order they are added. Values are laid
// out one after the other in the record; every key item gets the next key
// index. The shell's demo and the tests describe their tables with it.
// Nothing here links to the driver's code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "standin/HostFileDescription.h"
#include "standin/HostItem.h"

namespace standin {

class CHostTable {
public:
    explicit CHostTable(std::u16string name) : mDescription(std::move(name)) {}
    CHostTable(const CHostTable&) = delete;
    CHostTable& operator=(const CHostTable&) = delete;

    // Appends an item of that item type and element size; flags as in
    // stHostItemDefinition (0x8000 primary, 0x4000 unique, 0x2000
    // duplicates, 0x1000 composite key).
    CHostItem* Add(const char16_t* name, int32_t itemType, int32_t size, uint16_t flags = 0);
    // A composite key over items added before, its value the components'
    // values one after the other (a binary item).
    CHostItem* AddComposite(const char16_t* name, uint16_t flags, const std::vector<CHostItem*>& components);

    CHostFileDescription* Description() { return &mDescription; }
    // The host references the driver holds on the description now.
    int32_t References() const { return mDescription.References(); }
    int32_t ItemCount() const { return int32_t(mItems.size()); }
    CHostItem* Item(int32_t position) const { return mItems[size_t(position)].get(); }

private:
    CHostFileDescription mDescription;
    std::vector<std::unique_ptr<CHostItem>> mItems;
    int64_t mOffset = 0;
    int32_t mKeys = 0;
};

}  // namespace standin
