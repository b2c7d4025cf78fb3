// CRecordCache, the fetched rows of one table or query kept in memory in
// order, so that a cursor moves back and forth without going back to the
// server; and CRecordPool, a cache with a reference count per entry in which
// the table context keeps the records that several users hold.
//
// An entry is a row's values (the row buffer's whole block, in the values
// store), its memo values (a memo list, or none), its serialized record
// identifier (in the identifier store) and a state; the hash index maps a
// serialized identifier to its entry number. Rows of the identifier kind 1
// (the whole values, records/RecordId.h) are keyed over the cache's own copy
// of the row and memo list, so the key stays valid whatever happens to the
// record that was stored. The table cursor owns a cache as its row cache,
// the shared row cache and memory views build column indexes over one
// (records/ColumnIndex.h).
//
// Invariants (CheckInvariants verifies them):
//  - the entries of both stores and the states are parallel arrays indexed
//    by the entry number; the memo lists are parallel as far as they reach;
//  - the deleted count is the number of entries whose state carries the
//    deleted bit (0x80; RECORD_STATE_DELETED is 128);
//  - every indexed entry has a non-empty identifier area, and the index
//    holds exactly one node per indexed entry, whose key points at that area
//    and whose value is the entry number;
//  - every row of one cache has the same layout and size.
// Allocation failure of the stores, the arrays or the hash index throws
// std::bad_alloc and leaves the cache as it was; the template record's
// failure is reported to the record's owner and answered with -1.
// Nothing is locked (callers hold gDriverLock).
#pragma once

#include <cstdint>
#include <vector>

#include "core/HashTable.h"
#include "core/SharedObject.h"
#include "records/RecordStore.h"

class CMemoList;
class CRecord;
class CRecordId;
class CRecordValuesId;

enum : int32_t {
    CACHE_ACTIVE = 0x1,
    CACHE_COMPLETE = 0x8,
};

enum : int32_t {
    RECORD_CHANGE_MODIFIED = 2,
    RECORD_CHANGE_ADDED = 3,
    RECORD_CHANGE_DELETED = 4,
};

// Directions of CRecordCache::Move.
enum : int32_t {
    CACHE_MOVE_FIRST = 0,
    CACHE_MOVE_LAST = 1,
    CACHE_MOVE_NEXT = 2,
    CACHE_MOVE_PREVIOUS = 3,
};

class CRecordCache : public CSharedObject {
public:
    explicit CRecordCache(int32_t flags = 0);
    ~CRecordCache() override;
    CRecordCache(const CRecordCache&) = delete;
    CRecordCache& operator=(const CRecordCache&) = delete;

    // ---- Virtual operations (after the destructor and the reserved one).
    // A non-zero growth becomes the multiplier of both stores and the
    // grow-by of the entry arrays and memo lists; a non-zero maximum the
    // largest block of both stores.
    virtual void SetGrowth(int32_t growth, int32_t maximum);
    // Append; the record pool adds by identifier instead.
    virtual int32_t Add(CRecord* record);
    // Entry i leaves the cache; later entries move down by one.
    virtual void RemoveAt(int32_t i);
    // Empties the cache (CACHE_COMPLETE cleared); the identifier kind stays.
    virtual void Clear();
    // Stores the record at the end (null: an empty entry, counted deleted);
    // answers its entry number, -1 when the template record could not be
    // made.
    virtual int32_t Append(CRecord* record);
    // As Append, at entry i (0..count; beyond the count it appends); later
    // entries move up by one.
    virtual int32_t InsertAt(CRecord* record, int32_t i);

    // ---- Entries.
    // Rewrites entry i with the record (null empties it, state 128).
    void ReplaceAt(int32_t i, CRecord* record);
    // Adds empty entries up to i, then adds or inserts the record at i.
    int32_t PutAt(CRecord* record, int32_t i);
    // Loads entry i into the record (values, identifier of kinds other than
    // 1, memo values; the state stays). 1, or 0 for an entry outside the
    // cache, an empty one, or a record of another layout.
    int32_t LoadEntry(CRecord* record, int32_t i);
    // Only the row of entry i into the record's values (taking the
    // template's layout when it has none): what reading one column needs.
    // 1, or 0 as LoadEntry.
    int32_t LoadEntryValues(CRecord* record, int32_t i);
    // The entry of an identifier, -1 when absent (or of another kind).
    int32_t FindById(const CRecordId* identifier);
    // Marks the entry of the identifier deleted (unless it already is);
    // answers it, or -1.
    int32_t MarkDeletedById(const CRecordId* identifier);
    // A write told to the cache: ADDED adds the new record (at entry 0 with
    // insertFirst), MODIFIED replaces the old record's entry by the new one,
    // DELETED marks the old record's entry deleted. Answers the entry, or -1
    // when the old record is not in the cache.
    int32_t OnRecordChanged(int32_t change, CRecord* newRecord, CRecord* oldRecord, bool insertFirst);
    // The entry k steps from p in a direction, deleted entries not counting
    // as steps; -1 before the first entry, at or beyond the count after the
    // last (IsOutOfRange).
    int32_t Move(int32_t p, int32_t direction, int32_t k) const;
    // Entry i (loaded into the template record) equals the record, values
    // and memo lists.
    bool EntryEquals(int32_t i, const CRecord* record);

    int32_t GetCount() const { return int32_t(m_states.size()); }
    int32_t GetDeletedCount() const { return m_deletedCount; }
    bool HasEntry(int32_t i) const { return i >= 0 && i < GetCount() && !m_values.IsEmpty(i); }
    bool IsOutOfRange(int32_t i) const { return i < 0 || i >= GetCount(); }
    // The state of entry i; 128 for an entry outside the cache.
    int32_t GetEntryState(int32_t i) const;
    bool IsEntryDeleted(int32_t i) const { return (GetEntryState(i) & 0x80) != 0; }
    void SetEntryState(int32_t i, int32_t state);
    // Whether entry i must still be fetched from the server: always for an
    // inactive cache; else not for a negative i, not beyond a complete
    // cache, not for an entry that holds a row.
    bool MayNeedFetch(int32_t i) const;
    // Sets CACHE_COMPLETE, only while CACHE_ACTIVE is set.
    void MarkComplete();

    int32_t GetFlags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    bool IsActive() const { return (m_flags & CACHE_ACTIVE) != 0; }
    bool IsComplete() const { return (m_flags & CACHE_COMPLETE) != 0; }
    int32_t GetIdentifierKind() const { return m_identifierKind; }
    // The entry's memo list (no reference), null when it has none.
    CMemoList* GetMemoListAt(int32_t i) const;
    // The clone of the first record stored (no reference), null before it.
    CRecord* GetTemplateRecord() const { return m_template; }
    const CRecordStore& GetValuesStore() const { return m_values; }
    const CRecordStore& GetIdentifierStore() const { return m_ids; }
    const CHashTable& GetIndex() const { return m_index; }

    bool CheckInvariants() const;

protected:
    // Walks the hash index: entry numbers >= from move by delta.
    void RenumberIndexed(int32_t from, int32_t delta);
    // Takes entry i's key out of the hash index (that node, not another
    // entry's equal key); nothing when it is not indexed.
    void UnindexEntry(int32_t i);
    bool IsIndexed(int32_t i) const { return m_indexed[size_t(i)] != 0; }

private:
    // What Append and InsertAt have in hand before anything is committed.
    struct stPreparedEntry;
    // Fixes the identifier kind and the template record on the first
    // record; false when the template record cannot be made.
    bool AdoptFirstRecord(CRecord* record);
    void PrepareEntry(CRecord* record, stPreparedEntry& prepared);
    int32_t CommitEntry(int32_t i, stPreparedEntry& prepared);
    // The identifier to store for a record: for kind 1 the key over the
    // stored row (valuesId, null without a row), for another kind the
    // record's own when it is of that kind; null for none.
    const CRecordId* IdentifierToStore(const CRecord* record, const CRecordValuesId* valuesId) const;
    // Makes room for the memo list of entry i (null places up to it).
    void PadMemoLists(int32_t i);
    void ReleaseMemoLists();
    static bool IsDeletedState(int32_t state) { return (state & 0x80) != 0; }

    int32_t m_flags = 0;
    CRecordStore m_values;
    std::vector<CMemoList*> m_memoLists;  // one reference each, or null
    std::vector<int32_t> m_states;
    int32_t m_deletedCount = 0;
    int32_t m_identifierKind = 0;
    CRecordStore m_ids;
    CHashTable m_index;
    std::vector<uint8_t> m_keyBuffer;
    CRecord* m_template = nullptr;
    std::vector<uint8_t> m_indexed;  // per entry: its key is in the hash index
    int32_t m_arrayGrowBy = 100;
};

// A cache whose entries carry reference counts: the table context keeps in
// it the records that its current record and its cursors' holds refer to.
// A pool is only appended to and replaced in: an entry nobody counts any
// more leaves the hash index and is reused by the next record added.
class CRecordPool : public CRecordCache {
public:
    explicit CRecordPool(int32_t capacity = 0);

    void SetGrowth(int32_t growth, int32_t maximum) override;
    // The entry of the record's identifier when the pool holds it; else the
    // first free entry, rewritten with the record; else a new entry with
    // count 0. Counts are not changed; -1 for a null record or a record the
    // pool cannot store.
    int32_t Add(CRecord* record) override;
    void RemoveAt(int32_t) override {}
    void Clear() override;
    // Appends with a count of 0.
    int32_t Append(CRecord* record) override;
    int32_t InsertAt(CRecord*, int32_t) override { return -1; }

    void AddRefEntry(int32_t i);
    // The count of entry i goes down (never below 0) and is answered; at 0
    // the entry leaves the hash index and becomes free for reuse. -1 for an
    // entry outside the pool.
    int32_t ReleaseEntry(int32_t i);
    // The first free entry at or after the hint, -1 when none.
    int32_t FindFreeEntry();

    int32_t GetEntryCount(int32_t i) const { return i >= 0 && i < int32_t(m_counts.size()) ? m_counts[size_t(i)] : -1; }
    int32_t GetFirstFreeHint() const { return m_firstFree; }

private:
    std::vector<int32_t> m_counts;
    int32_t m_firstFree = -1;  // compared as unsigned: -1 lies above every entry
    int32_t m_countsGrowBy = 500;
};
