// The stand-in host's parameter set (standin/HostParameterSet.h).
#include "standin/HostParameterSet.h"

#include "standin/SqlTokenizer.h"

namespace standin {

namespace {
int32_t gLiveParameterSets = 0;
}

CHostParameterSet::CHostParameterSet() { ++gLiveParameterSets; }
CHostParameterSet::~CHostParameterSet() { --gLiveParameterSets; }

int32_t CHostParameterSet::LiveCount() { return gLiveParameterSets; }

int32_t CHostParameterSet::Release() {
    if (mReferences <= 0) return 0;
    // The count is kept in a local because no member may be read once the object has deleted
    // itself.
    const int32_t left = --mReferences;
    if (left == 0) delete this;
    return left;
}

void CHostParameterSet::Set(std::u16string_view name, const CHostValue& value) {
    for (auto& entry : mEntries) {
        // A known name is overwritten in place, so a pointer that GetValueByName gave out earlier
        // stays valid and sees the new value.
        if (EqualsNoCaseAscii(entry.name, name)) {
            *entry.value = value;
            return;
        }
    }
    // Each value has its own heap allocation, so growth of the vector does not move it.
    mEntries.push_back({std::u16string(name), std::make_unique<CHostValue>(value)});
}

// The pointer is borrowed from the set; a null or unknown name answers null.
CHostValue* CHostParameterSet::GetValueByName(const char16_t* name) {
    if (!name) return nullptr;
    for (auto& entry : mEntries)
        if (EqualsNoCaseAscii(entry.name, name)) return entry.value.get();
    return nullptr;
}

}  // namespace standin
