// The stand-in host's item objects (see standin/HostItem.h).
#include "standin/HostItem.h"

namespace standin {

// True when the item's version is below kItemVersionWithNullability, after counting the call;
// callers then skip their effect.
bool CHostItem::PastVersion() {
    if (mDef.version >= kItemVersionWithNullability) return false;
    ++mCallsPastVersion;
    return true;
}

// Types 2, 29 and 23 give up part of their size: a type 29 element of 22 bytes answers (22 - 2) /
// 2 = 10. An element of -1 asks for all elements together.
int64_t CHostItem::GetMaxLength(int32_t element) {
    int64_t length = mDef.elementSize;
    if (mDef.itemType == 2) length -= 1;
    else if (mDef.itemType == 29) length = (length - 2) / 2;
    else if (mDef.itemType == 23 && !IsCompositeKey()) length -= 2;
    if (length < 0) length = 0;
    return element == -1 ? length * mDef.elementCount : length;
}

int32_t CHostItem::IsNumeric() {
    switch (mDef.itemType) {
    case 1: case 3: case 4: case 5: case 6: case 7: case 9: case 12: case 13: case 17: case 19: case 20: case 22:
    case 25: case 27: case 28: case 31:
        return 1;
    default:
        return 0;
    }
}

IItemDescription* CHostItem::GetComponent(int32_t index) {
    // Positions count from 1, so 0 and anything past the last component answer null.
    if (index < 1 || index > int32_t(mComponents.size())) return nullptr;
    CHostItem* component = mComponents[size_t(index - 1)];
    // The caller receives a reference of its own and must release it.
    component->AddRef();
    return component;
}

int32_t CHostItem::IsNullable() {
    // Counted before the version check, so a question to an older item raises both counters.
    ++mNullabilityQuestions;
    if (PastVersion()) return 0;
    return mDef.nullable;
}

void CHostItem::SetIntegerDigits(int32_t digits) {
    if (!PastVersion()) mDef.integerDigits = digits;
}

void CHostItem::SetDecimalDigits(int32_t digits) {
    if (!PastVersion()) mDef.decimalDigits = digits;
}

IItemDescription* CHostItem::Clone(IItemDescriptionOwner*, int32_t, IItemDescription*) {
    PastVersion();
    return nullptr;
}

}  // namespace standin
