// A host table's description and items (see standin/HostTable.h).
#include "standin/HostTable.h"

namespace standin {

namespace {

constexpr uint16_t kAnyKeyFlags = 0xF000;
constexpr uint16_t kCompositeFlag = 0x1000;
constexpr int32_t kBinaryItemType = 16;

}  // namespace

CHostItem* CHostTable::Add(const char16_t* name, int32_t itemType, int32_t size, uint16_t flags) {
    stHostItemDefinition def;
    def.name = name;
    def.itemType = itemType;
    def.elementSize = size;
    def.columnNumber = int32_t(mItems.size());
    def.flags = flags;
    // Non-key items keep the default key index of -1 and use up no number.
    if (flags & kAnyKeyFlags) def.keyIndex = mKeys++;
    def.valueOffset = mOffset;
    def.firstElementIndex = int32_t(mItems.size());
    mOffset += size;
    mItems.emplace_back(new CHostItem(def));
    // The description gets a plain pointer, while mItems keeps ownership.
    mDescription.AddItem(mItems.back().get());
    return mItems.back().get();
}

CHostItem* CHostTable::AddComposite(const char16_t* name, uint16_t flags, const std::vector<CHostItem*>& components) {
    int32_t size = 0;
    // Components of 4 and 10 bytes make a key of 14, which Add places at its own offset after the
    // items before it.
    for (CHostItem* component : components) size += component->Definition().elementSize;
    CHostItem* key = Add(name, kBinaryItemType, size, uint16_t(flags | kCompositeFlag));
    // The list order becomes the component order, so GetComponent(1) answers the first entry. The
    // components stay owned elsewhere and must outlive the key's use.
    for (CHostItem* component : components) key->AddComponent(component);
    return key;
}

}  // namespace standin
