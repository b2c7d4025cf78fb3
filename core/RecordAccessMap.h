// The hash maps whose values are record-access objects
// (CRecordAccessInterface, declared with the record-access engine), each
// holding one internal reference that the map drops when it is destroyed:
//  - CRecordAccessMap: keys not owned;
//  - CRecordAccessStringMap: keys are heap wide texts (general allocator)
//    owned by the map, compared and hashed without regard to case through
//    the host locale, with the owner's one-entry cache of its last lookup.
// They mirror the shared-object maps (core/SharedObjectMap.h) for a value
// class that is not a CSharedObject. The destructors are inline so that
// only code which uses the maps needs ReleaseRecordAccessIfNotNull, which
// the record-access engine defines.
#pragma once

#include "core/HashTable.h"
#include "core/SharedObjectMap.h"

#include <cstdlib>

class CRecordAccessInterface;

// Drops one internal reference of a record-access object (nothing for null);
// the object is destroyed when that was the last while the host holds none.
void ReleaseRecordAccessIfNotNull(CRecordAccessInterface* object);

class CRecordAccessMap : public CHashTable {
public:
    CRecordAccessMap() = default;
    // Drops every value's internal reference, then empties the table.
    ~CRecordAccessMap() override {
        int32_t position = 0;
        void* value = nullptr;
        while (GetNext(position, false, &value, nullptr))
            ReleaseRecordAccessIfNotNull(static_cast<CRecordAccessInterface*>(value));
        RemoveAll(7);
    }

    CRecordAccessInterface* FindObject(void* key) const {
        return static_cast<CRecordAccessInterface*>(Find(key));
    }
};

class CRecordAccessStringMap : public CRecordAccessMap {
public:
    CRecordAccessStringMap() {
        SetCompareFunction(CompareNameKeys);
        SetHashFunction(HashNameKey);
    }
    // Drops every value and frees every key, and clears the cache.
    ~CRecordAccessStringMap() override {
        int32_t position = 0;
        void* value = nullptr;
        void* key = nullptr;
        while (GetNext(position, true, &value, &key)) {
            ReleaseRecordAccessIfNotNull(static_cast<CRecordAccessInterface*>(value));
            std::free(key);
        }
        ClearCache();
    }

    // Inserts the value under a heap copy of the key; answers 1, or 0 when
    // memory runs out (nothing inserted; the reference stays the caller's).
    int InsertCopy(const char16_t* key, CRecordAccessInterface* value) {
        char16_t* copy = DuplicateMapKey(key);
        if (!copy) return 0;
        if (!Insert(copy, value)) {
            std::free(copy);
            return 0;
        }
        return 1;
    }
    // Removes the entry of the key and frees its stored key, clearing the
    // cache when it named that entry; the value and its reference go to the
    // caller (dropped here when `value` is null). Answers 1, 0 when absent.
    int RemoveAndFreeKey(const char16_t* key, CRecordAccessInterface** value) {
        void* found = nullptr;
        void* storedKey = nullptr;
        if (!Remove(const_cast<char16_t*>(key), &found, &storedKey)) return 0;
        if (storedKey == m_cachedKey) ClearCache();
        std::free(storedKey);
        if (value) *value = static_cast<CRecordAccessInterface*>(found);
        else ReleaseRecordAccessIfNotNull(static_cast<CRecordAccessInterface*>(found));
        return 1;
    }
    CRecordAccessInterface* FindByName(const char16_t* key) const {
        return FindObject(const_cast<char16_t*>(key));
    }

    void SetCache(void* value, void* key) {
        m_cachedValue = value;
        m_cachedKey = key;
    }
    void ClearCache() { SetCache(nullptr, nullptr); }
    void* GetCachedValue() const { return m_cachedValue; }
    void* GetCachedKey() const { return m_cachedKey; }

private:
    void* m_cachedValue = nullptr;
    void* m_cachedKey = nullptr;
};
