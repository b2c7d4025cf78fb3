// Client-side column indexes: the rows of a record cache (records/RecordCache.h)
// in the order of one item's value, so that a memory-view cursor reads,
// seeks, counts and positions along a key without asking the server. Both
// kinds index cache entry numbers; a value is read by loading the entry into
// a scratch record (records/Record.h).
//   - CBTreeColumnIndex keeps (key, entry) pairs in an in-memory B+tree
//     (core/BPlusTree.h). The key is one byte that sorts NULL first (0 for
//     NULL, 1 for a value, as the server orders NULL lowest) followed by the
//     value's order-preserving sort key (host/SortKey.h) of the item's host
//     type, then the same for each item that identifies a row (the runtime
//     file's identifying items), so that rows of equal key values come in
//     the order the server's ORDER BY completion gives them; the entry is
//     stored big-endian, so that rows equal in all of these keep the cache's
//     order.
//   - CSortedColumnIndex, for memo key items, keeps the entry numbers in an
//     array sorted by the memo value's bytes: empty (or NULL) values first,
//     in the order they were inserted, then the others by their bytes over
//     the shorter length, the shorter first on a tie.
//
// A composite key item is keyed component by component in the B+tree
// variant: each component's byte and sort key in turn, so that rows order as
// the server orders them by the components. A composite value given to the
// index (a bound key value, a value told after a write) is the composite's
// binary value, its components laid end to end (records/RuntimeItem.h); a
// bound value that stops before a component's place leaves that component
// as low as possible for a first read and as high as possible for a last.
//
// The cursor an index serves tells it the key value its reads are bound to
// (IColumnIndexCursor); the key item's owner (records/RuntimeFile.h) gives
// the saved record that Find looks for. Neither index takes a lock (callers
// hold gDriverLock).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBPlusTree;
class CErrorContext;
class CHostValue;
class CItemValue;
class CRecord;
class CRecordCache;
class CRuntimeItem;

// What a column index asks of the cursor it serves.
class IColumnIndexCursor {
public:
    // The key value the cursor's first and last reads start from, or null
    // when it holds none.
    virtual const CHostValue* GetBoundKeyValue() = 0;
    // The bound text value is a prefix: longer values that begin with it
    // belong to it.
    virtual bool IsBoundKeyPrefix() { return false; }

protected:
    ~IColumnIndexCursor() = default;
};

// Seek directions: the cache's move directions (records/RecordCache.h).
enum : int32_t {
    COLUMN_INDEX_FIRST = 0,
    COLUMN_INDEX_LAST = 1,
    COLUMN_INDEX_NEXT = 2,
    COLUMN_INDEX_PREVIOUS = 3,
};

class CColumnIndex {
public:
    // Holds the owner (a reference: scratch records' owner and
    // out-of-memory reports), the cache and the key item (internal
    // references); the cursor is borrowed and may be null.
    CColumnIndex(CErrorContext* owner, CRecordCache* cache, CRuntimeItem* keyItem, IColumnIndexCursor* cursor);
    virtual ~CColumnIndex();
    CColumnIndex(const CColumnIndex&) = delete;
    CColumnIndex& operator=(const CColumnIndex&) = delete;

    // Indexes every cache entry whose state is 0, in entry order. 1, or 0.
    virtual int32_t Build() = 0;
    // Adds an entry under the value, or under the value read from the cache
    // when none is given (the entry's other values always from the cache).
    // 1, or 0 when the value cannot be read.
    virtual int32_t Insert(int32_t entry, const CHostValue* value) = 0;
    // Takes an entry out (the B+tree variant looks for it under the value).
    virtual int32_t Remove(int32_t entry, const CHostValue* value) = 0;
    // The row of an entry was `before` and is now what the cache holds: the
    // entry moves to its new place (nothing moves when the place is the
    // same). 1, or 0 when a value cannot be read.
    virtual int32_t Update(int32_t entry, const CRecord* before) = 0;
    // Takes out an entry whose row was `before` when it was indexed.
    virtual int32_t RemoveAs(int32_t entry, const CRecord* before) = 0;
    // Moves the cursor: first or last by `count` (from the bound key value
    // when the cursor holds one), next or previous by `count`. Answers 1;
    // *entry is the entry at the new position, or -1 when the move cannot
    // be made (the position is then kept). With `duplicates`, the number of
    // rows just before it that equal it.
    virtual int32_t Seek(int32_t direction, int32_t count, int32_t* entry, int32_t* duplicates) = 0;
    // The entry at the cursor, -1 when none.
    virtual int32_t Current() = 0;
    virtual int32_t Count() = 0;
    // The cursor's ordinal in the index (the cursor stays where it is).
    virtual int32_t Position() = 0;
    // With entry -1: positions on the row that equals the saved record among
    // the rows of its key value, then passes over up to `count` further
    // equal rows; *found tells whether it was there. With an entry:
    // positions on that entry. 1, or 0 when a value cannot be read.
    virtual int32_t Find(int32_t entry, int32_t count, int32_t* found) = 0;

    // The key item's host type.
    uint32_t KeyValueType() const;
    CRecordCache* GetCache() const { return m_cache; }
    CRuntimeItem* GetKeyItem() const { return m_keyItem; }

protected:
    // The record the key item's owner holds as read, or null.
    CRecord* SavedRecord() const;
    const CHostValue* BoundKeyValue() const { return m_cursor ? m_cursor->GetBoundKeyValue() : nullptr; }
    bool BoundKeyIsPrefix() const { return m_cursor && m_cursor->IsBoundKeyPrefix(); }
    // Cache entry i, whole, in a record of its own: what rows are compared
    // with. Null when it cannot be loaded.
    CRecord* LoadCompareRecord(int32_t i);
    // A record with the cache's row layout to read values through (its
    // contents are scratch); null when the cache has no row yet.
    CRecord* ScratchRecord();
    void ReportOutOfMemory() const;

    CErrorContext* m_owner = nullptr;
    CRecordCache* m_cache = nullptr;
    CRuntimeItem* m_keyItem = nullptr;
    IColumnIndexCursor* m_cursor = nullptr;

private:
    // Made on first use, with the owner; null when memory runs out.
    CRecord* NewScratchRecord();

    CRecord* m_scratch = nullptr;
    CRecord* m_compare = nullptr;
};

class CBTreeColumnIndex final : public CColumnIndex {
public:
    using CColumnIndex::CColumnIndex;
    ~CBTreeColumnIndex() override;

    int32_t Build() override;
    int32_t Insert(int32_t entry, const CHostValue* value) override;
    int32_t Remove(int32_t entry, const CHostValue* value) override;
    int32_t Update(int32_t entry, const CRecord* before) override;
    int32_t RemoveAs(int32_t entry, const CRecord* before) override;
    int32_t Seek(int32_t direction, int32_t count, int32_t* entry, int32_t* duplicates) override;
    int32_t Current() override;
    int32_t Count() override;
    int32_t Position() override;
    int32_t Find(int32_t entry, int32_t count, int32_t* found) override;

    int64_t GetKeySize() const { return m_keySize; }
    const CBPlusTree* GetTree() const { return m_tree; }

private:
    // A prefix bound's key raised to the end of the texts that begin with
    // it (a single text key item only).
    void RaisePrefixEnd(uint8_t* key) const;
    // One component of the key (the key item itself for a simple key).
    struct stKeySegment {
        CRuntimeItem* item;  // not counted: the key item holds its components
        int64_t offset;      // in the key
        int64_t size;        // the presence byte and the sort key
        int64_t length;      // bytes in a composite value
    };
    bool PrepareSegments();
    // The key of a value into `key` (key size bytes); missing components of
    // a composite value, and the identifying items after it, are filled with
    // `missingFill`.
    void EncodeValue(const CHostValue& value, uint8_t* key, uint8_t missingFill = 0);
    void EncodeSegment(const CHostValue& value, const stKeySegment& segment, uint8_t* key);
    void EncodeComposite(const CHostValue& value, uint8_t* key, uint8_t missingFill);
    // The key of a record's values: of cache entry i, or of the saved record;
    // false when it cannot be read.
    bool EncodeRecord(const CRecord* record, uint8_t* key);
    bool EncodeEntry(int32_t i, uint8_t* key);
    // The key of cache entry i with the given value (when there is one) in
    // place of its key item's: the entry's identifying items complete it.
    bool EncodeValueOfEntry(const CHostValue* value, int32_t i, uint8_t* key);
    bool EncodeSaved(uint8_t* key);
    // The entry at the tree cursor, -1 when it is on none.
    int32_t EntryAtCursor() const;
    // Rows just before the cursor's, within its key, that equal it.
    int32_t CountEqualBefore();
    // Whether the cursor's row equals the record (values and memo values).
    bool CursorRowEquals(const CRecord* record);

    CBPlusTree* m_tree = nullptr;
    int64_t m_keySize = 0;
    std::vector<uint8_t> m_key;
    // The key item's segments, then the identifying items' (from
    // m_keySegments on).
    std::vector<stKeySegment> m_segments;
    size_t m_keySegments = 0;
    std::vector<uint8_t> m_slice;  // a component's bytes, zero-padded
    std::vector<uint8_t> m_valueKey;  // the key of a value given alone
};

class CSortedColumnIndex final : public CColumnIndex {
public:
    using CColumnIndex::CColumnIndex;

    int32_t Build() override;
    // The value is always read from the cache entry (a given one is ignored).
    int32_t Insert(int32_t entry, const CHostValue* value) override;
    int32_t Remove(int32_t entry, const CHostValue* value) override;
    int32_t Update(int32_t entry, const CRecord* before) override;
    int32_t RemoveAs(int32_t entry, const CRecord* before) override;
    int32_t Seek(int32_t direction, int32_t count, int32_t* entry, int32_t* duplicates) override;
    int32_t Current() override;
    int32_t Count() override { return int32_t(m_entries.size()); }
    int32_t Position() override { return m_cursor; }
    int32_t Find(int32_t entry, int32_t count, int32_t* found) override;

    // Entry numbers in value order; the cursor; the position of the last
    // empty value (-1 none); whether the entry under the cursor was removed.
    const std::vector<int32_t>& GetEntries() const { return m_entries; }
    int32_t GetCursor() const { return m_cursor; }
    int32_t GetLastEmpty() const { return m_lastEmpty; }
    bool IsRemovedPending() const { return m_removed != 0; }

    // The bytes of a memo value; an empty one has length 0.
    struct stMemoBytes {
        const uint8_t* data = nullptr;
        int64_t length = 0;
    };
    static int CompareMemoBytes(const stMemoBytes& a, const stMemoBytes& b);
    // Binary search: when equal values exist, found and the position of the
    // last of them; otherwise with `after` the position of the first
    // greater value, without it that of the last smaller one (-1 when there
    // is none). Answers 1 found, 0 not found, -1 when a value cannot be read.
    int32_t BinarySearch(const stMemoBytes& value, bool after, int32_t* position);

private:
    bool EntryBytes(int32_t entry, stMemoBytes& out) const;
    // The key's memo value in a record (its list at the key's memo index).
    bool RecordBytes(const CRecord* record, stMemoBytes& out) const;
    static void ItemValueBytes(const CItemValue* value, stMemoBytes& out);
    static bool HostValueBytes(const CHostValue& value, stMemoBytes& out);
    // First position whose value is above (upper) or not below the value;
    // -1 when a value cannot be read.
    int32_t Bound(const stMemoBytes& value, bool upper);

    int32_t m_removed = 0;
    std::vector<int32_t> m_entries;
    int32_t m_cursor = -1;
    int32_t m_lastEmpty = -1;
};
