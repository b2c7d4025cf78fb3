// Destruction and key handling of the shared-object maps
// (core/SharedObjectMap.h).
#include "core/SharedObjectMap.h"

#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "core/TString.h"

#include <cstdlib>

// Gives the shared-object maps their key rules, reference handling and teardown. A retained
// insertion first takes the reference into a local holder and detaches it to the map only once the
// entry is in, so a failed insertion leaves the count as it was. The string map also owns its
// keys: InsertCopy duplicates them, and removal or destruction frees them.
int CompareNameKeys(void* first, void* second) {
    return CompareNamesNoCase(static_cast<const char16_t*>(first), static_cast<const char16_t*>(second));
}

uint32_t HashNameKey(void* key) {
    return HashNameNoCase(static_cast<const char16_t*>(key));
}

char16_t* DuplicateMapKey(const char16_t* key) {
    return DuplicateWide(key ? key : u"");
}

CSharedObjectMap::~CSharedObjectMap() {
    int32_t position = 0;
    void* value = nullptr;
    while (GetNext(position, false, &value, nullptr)) ReleaseSharedObject(static_cast<CSharedObject*>(value));
    RemoveAll(7);
}

CSharedObjectIdMap::CSharedObjectIdMap() {
    SetCompareFunction(KeysDiffer);
    SetHashFunction(HashKeyIdentity);
}

CSharedObjectStringMap::CSharedObjectStringMap() {
    // Compare and hash must ignore case alike: names that compare equal but hash apart would be
    // missed by a lookup.
    SetCompareFunction(CompareNameKeys);
    SetHashFunction(HashNameKey);
}

CSharedObjectStringMap::~CSharedObjectStringMap() {
    int32_t position = 0;
    void* value = nullptr;
    void* key = nullptr;
    // The base destructor walks the table again after this one, so the entries must be gone by
    // then or their values would be released twice.
    while (GetNext(position, true, &value, &key)) {
        ReleaseSharedObject(static_cast<CSharedObject*>(value));
        std::free(key);
    }
    ClearCache();
}

int CSharedObjectMap::InsertRetained(void* key, CSharedObject* value) {
    auto held = CSharedRef<CSharedObject>::Retain(value);
    if (!Insert(key, value)) return 0;
    held.Detach();  // the map's reference now
    return 1;
}

int CSharedObjectStringMap::InsertCopyRetained(const char16_t* key, CSharedObject* value) {
    auto held = CSharedRef<CSharedObject>::Retain(value);
    if (!InsertCopy(key, value)) return 0;
    held.Detach();  // the map's reference now
    return 1;
}

int CSharedObjectStringMap::InsertCopy(const char16_t* key, CSharedObject* value) {
    char16_t* copy = DuplicateMapKey(key);
    if (!copy) return 0;
    if (!Insert(copy, value)) {
        // Only the key copy is undone here; InsertCopyRetained gives back the value's reference
        // itself.
        std::free(copy);
        return 0;
    }
    return 1;
}

int CSharedObjectStringMap::RemoveAndFreeKey(const char16_t* key, CSharedObject** value) {
    void* found = nullptr;
    void* storedKey = nullptr;
    if (!Remove(const_cast<char16_t*>(key), &found, &storedKey)) return 0;
    // The cache holds the stored key's own address, so it is matched by pointer and dropped before
    // that key is freed.
    if (storedKey == m_cachedKey) ClearCache();
    std::free(storedKey);
    if (value) *value = static_cast<CSharedObject*>(found);
    else ReleaseSharedObject(static_cast<CSharedObject*>(found));
    return 1;
}
