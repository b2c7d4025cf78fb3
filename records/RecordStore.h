// CRecordStore, the arena behind the record cache (records/RecordCache.h):
// large blocks carved into consecutive areas, one area per cache entry, so
// that caching thousands of rows costs a handful of allocations. The cache
// keeps two stores, one for the rows (each area: an int64 length, then the
// row buffer's whole block) and one for the serialized record identifiers
// (each area: an int64 size, then the key of records/RecordId.h).
//
// A new block holds `multiplier` areas of the size that asked for it, at
// most `maximum` bytes but never less than that one area; when the store
// already holds five blocks at that moment, the multiplier and the maximum
// double first. Areas are never freed one by one: blocks go only with Clear
// and destruction, so an area's address stays valid until then (the cache's
// hash index keeps pointers into the identifier store).
//
// Invariants: every entry is empty (offset -1, block null) or names an area
// of 8 + size bytes inside the used part of one of the store's blocks; the
// current block is null or the last block made. Allocation failure throws
// std::bad_alloc and leaves the store as it was (a block already made stays
// for later areas).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CRecordId;
class CRowBuffer;

struct stArenaBlock {
    uint8_t* base;
    int64_t used;
    int64_t capacity;
};

struct stStoreEntry {
    int64_t offset;  // of the area in its block; -1 for an empty entry
    stArenaBlock* block;
};

inline constexpr stStoreEntry kEmptyStoreEntry{-1, nullptr};

class CRecordStore {
public:
    static constexpr int32_t kInitialMultiplier = 500;
    static constexpr int32_t kInitialMaximum = 0x200000;

    CRecordStore() = default;
    CRecordStore(const CRecordStore&) = delete;
    CRecordStore& operator=(const CRecordStore&) = delete;
    ~CRecordStore() { Clear(); }

    int32_t GetCount() const { return int32_t(m_entries.size()); }
    // A non-zero growth becomes the multiplier (and the entries' grow-by); a
    // non-zero maximum becomes the maximum block size.
    void SetGrowth(int32_t growth, int32_t maximum);
    int32_t GetMultiplier() const { return m_multiplier; }
    int32_t GetMaximum() const { return m_maximum; }
    int32_t GetBlockCount() const { return int32_t(m_blocks.size()); }
    const stArenaBlock* GetBlock(int32_t index) const { return m_blocks[size_t(index)]; }

    // An area of n bytes: the rest of the current block when it has room,
    // else the start of a new block.
    uint8_t* Allocate(int64_t n, stStoreEntry* entry);

    // Writes a row (its length, then its whole block) or a serialized
    // identifier (its size, then its key) into a new area and answers the
    // entry naming it; a null row, a row without a block or a null
    // identifier answers the empty entry. The entry is not yet in the store.
    stStoreEntry StoreRow(const CRowBuffer* row);
    stStoreEntry StoreId(const CRecordId* identifier);
    // The same over entry i: an area of the same size is rewritten in place,
    // an empty entry (or one of another size) gets a new area; null empties
    // the entry.
    void RewriteRowAt(int32_t i, const CRowBuffer* row);
    void RewriteIdAt(int32_t i, const CRecordId* identifier);

    // Room for one more entry, so that the insertion that follows cannot
    // fail.
    void ReserveOne();
    void InsertEntry(int32_t i, const stStoreEntry& entry);
    void AppendEntry(const stStoreEntry& entry) { InsertEntry(GetCount(), entry); }
    void SetEntry(int32_t i, const stStoreEntry& entry) { m_entries[size_t(i)] = entry; }
    void RemoveEntry(int32_t i);
    const stStoreEntry& EntryAt(int32_t i) const { return m_entries[size_t(i)]; }

    bool IsEmpty(int32_t i) const { return i < 0 || i >= GetCount() || m_entries[size_t(i)].offset < 0; }
    // The stored bytes of entry i (after the size field) and their size;
    // null and -1 for an empty entry or an index outside the store.
    uint8_t* DataAt(int32_t i) const;
    int64_t SizeAt(int32_t i) const;
    static uint8_t* EntryData(const stStoreEntry& entry) {
        return entry.offset < 0 ? nullptr : entry.block->base + entry.offset + 8;
    }

    // Every entry and every block goes; the multiplier and maximum stay.
    void Clear();

    // True when every entry lies inside the used part of one of the blocks.
    bool CheckInvariants() const;

private:
    stStoreEntry StoreBytes(int64_t size, const void* bytes, const CRecordId* identifier);
    void Rewrite(int32_t i, int64_t size, const void* bytes, const CRecordId* identifier);

    std::vector<stStoreEntry> m_entries;
    std::vector<stArenaBlock*> m_blocks;
    stArenaBlock* m_current = nullptr;
    int32_t m_multiplier = kInitialMultiplier;
    int32_t m_maximum = kInitialMaximum;
};
