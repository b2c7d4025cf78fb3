// The hash maps whose values are shared objects (core/SharedObject.h), each
// value holding one internal reference that the map gives back when it is
// destroyed:
//  - CSharedObjectMap: keys not owned (the base of the others and of the
//    connection's column type map);
//  - CSharedObjectIdMap: keys are identifiers or object pointers, compared
//    and hashed as values;
//  - CSharedObjectStringMap: keys are heap wide texts (from the general
//    allocator) owned by the map, compared and hashed without regard to case
//    through the host locale (core/HostLocale.h), so texts that differ only
//    in letter case address one entry. It also carries a one-entry cache of
//    its owner's last lookup, which the owner fills and clears.
// The maps change only what destruction does; every other operation is
// CHashTable's (core/HashTable.h). InsertRetained (InsertCopyRetained for
// the string map) takes the value's reference for the map; a plain Insert
// wants the caller to have taken it. Remove hands the reference (and, for
// the string map, the stored key) back to the caller. The record-access maps
// are in core/RecordAccessMap.h.
#pragma once

#include "core/HashTable.h"
#include "core/SharedObject.h"

#include <cstdint>

class CSharedObjectMap : public CHashTable {
public:
    CSharedObjectMap() = default;
    // Releases every value, then empties the table.
    ~CSharedObjectMap() override;

    CSharedObject* FindObject(void* key) const { return static_cast<CSharedObject*>(Find(key)); }
    // Inserts the value with a reference the map takes; answers 1, or 0 when
    // memory runs out (nothing inserted, the value's count as it was).
    int InsertRetained(void* key, CSharedObject* value);
};

class CSharedObjectIdMap : public CSharedObjectMap {
public:
    CSharedObjectIdMap();

    // The key of an identifier.
    static void* IdKey(int64_t id) { return reinterpret_cast<void*>(intptr_t(id)); }
};

class CSharedObjectStringMap : public CSharedObjectMap {
public:
    CSharedObjectStringMap();
    // Releases every value and frees every key, and clears the cache.
    ~CSharedObjectStringMap() override;

    // Inserts the value under a heap copy of the key; answers 1, or 0 when
    // memory runs out (nothing inserted; the value's reference stays the
    // caller's).
    int InsertCopy(const char16_t* key, CSharedObject* value);
    // InsertCopy with a reference the map takes; on 0 the value's count is as
    // it was.
    int InsertCopyRetained(const char16_t* key, CSharedObject* value);
    // Removes the entry of the key and frees its stored key, clearing the
    // cache when it named that entry; the value and its reference go to the
    // caller (released here when `value` is null). Answers 1, 0 when absent.
    int RemoveAndFreeKey(const char16_t* key, CSharedObject** value);
    CSharedObject* FindByName(const char16_t* key) const {
        return FindObject(const_cast<char16_t*>(key));
    }

    // The one-entry cache: a value and its key (the stored key), no
    // reference of its own.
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

// The compare and hash functions of the string-keyed maps: case-insensitive
// through the host locale, keys being NUL-terminated wide texts.
int CompareNameKeys(void* first, void* second);
uint32_t HashNameKey(void* key);
// A heap copy (general allocator) of a key text for the string-keyed maps; a
// null text gives the empty text. Null when memory runs out.
char16_t* DuplicateMapKey(const char16_t* key);
