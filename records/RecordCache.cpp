// The record cache and the record pool (records/RecordCache.h): entries
// stored in the two arenas, the hash index by serialized identifier, moves
// over deleted entries and the pool's counted reuse of entries.
#include "records/RecordCache.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>
#include <utility>

#include "core/SharedRef.h"
#include "records/MemoList.h"
#include "records/Record.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"

namespace {

// Size hint handed to the index when Clear empties it.
constexpr uint32_t kIndexSizeHint = 7;

// The index stores entry numbers directly in its pointer-sized values, with no object behind them.
// Number 0 is a valid entry, so whether a lookup succeeded must be read from its answer and not
// from the value.
void* EntryValue(int32_t i) { return reinterpret_cast<void*>(intptr_t(i)); }
int32_t EntryNumber(void* value) { return int32_t(reinterpret_cast<intptr_t>(value)); }

// Grows by the grow-by, or by half the capacity once that is more, so that
// filling a large cache copies each element a bounded number of times.
template <class T>
void ReserveFor(std::vector<T>& v, size_t needed, int32_t growBy) {
    if (needed <= v.capacity()) return;
    // With a grow-by of 10, a capacity of 8 grows to 18, while a capacity of 100 grows by half to
    // 150. A needed size beyond that is taken as it is.
    const size_t step = std::max(size_t(std::max(growBy, 1)), v.capacity() / 2);
    v.reserve(std::max(needed, v.capacity() + step));
}

bool HasMemoValues(const CRecord* record) {
    return record && record->GetMemoList() && record->GetMemoList()->HasEntries();
}

// A new memo list holding copies of the record's memo values, with one
// reference; null when the record has none.
CMemoList* CopyMemoValues(const CRecord* record) {
    if (!HasMemoValues(record)) return nullptr;
    auto list = CSharedRef<CMemoList>::Retain(new CMemoList);
    // A failed copy is thrown rather than answered with null, because null already means that the
    // record has no memo values. The holder releases the partly filled list.
    if (!list->CopyFrom(record->GetMemoList())) throw std::bad_alloc();
    return list.Detach();
}

}  // namespace

// Collects what a new entry needs before the entry arrays change length: PrepareEntry fills it and
// may throw, then CommitEntry puts it in place. The defaults describe an entry without row,
// identifier or memo values, which counts as deleted.
struct CRecordCache::stPreparedEntry {
    stStoreEntry row = kEmptyStoreEntry;
    stStoreEntry id = kEmptyStoreEntry;
    CMemoList* memo = nullptr;  // one reference, handed to the memo lists
    int32_t state = RECORD_STATE_DELETED;
};

CRecordCache::CRecordCache(int32_t flags) : m_flags(flags) {}

CRecordCache::~CRecordCache() {
    CRecordCache::Clear();
    ReleaseSharedObject(m_template);
}

void CRecordCache::SetGrowth(int32_t growth, int32_t maximum) {
    m_values.SetGrowth(growth, maximum);
    m_ids.SetGrowth(growth, maximum);
    // A growth of 0 or less leaves the step of the parallel arrays as it was.
    if (growth > 0) m_arrayGrowBy = growth;
}

int32_t CRecordCache::Add(CRecord* record) { return Append(record); }

int32_t CRecordCache::GetEntryState(int32_t i) const {
    return IsOutOfRange(i) ? RECORD_STATE_DELETED : m_states[size_t(i)];
}

void CRecordCache::SetEntryState(int32_t i, int32_t state) {
    if (IsOutOfRange(i)) return;
    int32_t& s = m_states[size_t(i)];
    // Keeps the count in step with the states: going from live to deleted adds 1, the reverse
    // subtracts 1, and a change that leaves the deleted flag alone adds 0. Move relies on this
    // count to choose its short path.
    m_deletedCount += int32_t(IsDeletedState(state)) - int32_t(IsDeletedState(s));
    s = state;
}

CMemoList* CRecordCache::GetMemoListAt(int32_t i) const {
    // The memo lists may be shorter than the entries; a place beyond their end reads as an entry
    // without memo values.
    return i >= 0 && size_t(i) < m_memoLists.size() ? m_memoLists[size_t(i)] : nullptr;
}

bool CRecordCache::AdoptFirstRecord(CRecord* record) {
    if (!record) return true;
    // The first record that carries an identifier fixes the kind for the whole cache and gives the
    // index its comparators. This has to happen before a key is stored or inserted.
    if (m_identifierKind == 0 && record->GetRecordId()) {
        m_identifierKind = record->GetRecordId()->GetKind();
        record->GetRecordId()->RegisterComparators(&m_index);
    }
    if (!m_template && record->GetValues()) {
        // The template gives records loaded from the cache their layout.
        m_template = record->Clone(RECORD_PART_VALUES | RECORD_PART_RECORD_ID);
        if (!m_template) return false;  // reported to the record's owner
    }
    return true;
}

const CRecordId* CRecordCache::IdentifierToStore(const CRecord* record, const CRecordValuesId* valuesId) const {
    if (!record || m_identifierKind == 0) return nullptr;
    if (m_identifierKind == RECORD_ID_VALUES) return valuesId;
    const CRecordId* own = record->GetRecordId();
    // An identifier of another kind is not stored, since the index compares keys of one kind. Such
    // an entry keeps its row but cannot be found by identifier.
    return own && own->GetKind() == m_identifierKind ? own : nullptr;
}

// Does the work that can run out of memory before an entry is placed: room in each array, the
// stored row, the copied memo values and the serialized identifier. A throw from here leaves the
// number of entries unchanged.
void CRecordCache::PrepareEntry(CRecord* record, stPreparedEntry& prepared) {
    const size_t count = m_states.size();
    m_values.ReserveOne();
    m_ids.ReserveOne();
    ReserveFor(m_states, count + 1, m_arrayGrowBy);
    ReserveFor(m_indexed, count + 1, m_arrayGrowBy);
    // The memo lists may need padding up to the new entry.
    if (HasMemoValues(record) || !m_memoLists.empty()) ReserveFor(m_memoLists, count + 1, m_arrayGrowBy);

    prepared.row = m_values.StoreRow(record ? record->GetValues() : nullptr);
    prepared.memo = CopyMemoValues(record);
    try {
        const uint8_t* row = CRecordStore::EntryData(prepared.row);
        // The identifier is built over the stored row and the copied memo list, not over the
        // record's own. The key must stay valid when the caller changes or releases the record.
        CRecordValuesId valuesId(row, RowBufferSize(record ? record->GetValues() : nullptr), prepared.memo);
        prepared.id = m_ids.StoreId(IdentifierToStore(record, row ? &valuesId : nullptr));
    } catch (...) {
        ReleaseIfNotNull(prepared.memo);
        throw;
    }
    // A null record makes a placeholder that counts as deleted, so Move steps over it.
    prepared.state = record ? record->GetState() : RECORD_STATE_DELETED;
}

int32_t CRecordCache::CommitEntry(int32_t i, stPreparedEntry& prepared) {
    const int32_t count = GetCount();
    uint8_t* key = CRecordStore::EntryData(prepared.id);
    if (key) {
        if (i < count) RenumberIndexed(i, 1);
        if (!m_index.Insert(key, EntryValue(i))) {
            // A failed insert takes the shift back. With five entries and i at 2, the numbers 3, 4
            // and 5 return to 2, 3 and 4, and the entry arrays are still untouched.
            if (i < count) RenumberIndexed(i + 1, -1);
            ReleaseIfNotNull(prepared.memo);
            throw std::bad_alloc();
        }
    }
    // Nothing below allocates: every array has its room.
    m_values.InsertEntry(i, prepared.row);
    m_ids.InsertEntry(i, prepared.id);
    m_states.insert(m_states.begin() + i, prepared.state);
    m_indexed.insert(m_indexed.begin() + i, uint8_t(key != nullptr));
    if (IsDeletedState(prepared.state)) ++m_deletedCount;
    // The memo lists stay parallel to the entries as far as they reach: an
    // entry inserted among them takes a place even without memo values.
    if (size_t(i) < m_memoLists.size()) {
        m_memoLists.insert(m_memoLists.begin() + i, prepared.memo);
    } else if (prepared.memo) {
        // With two memo lists and a new entry 5, the places 2 to 4 are filled with null so that
        // the new list lands at index 5.
        m_memoLists.resize(size_t(i), nullptr);
        m_memoLists.push_back(prepared.memo);
    }
    prepared.memo = nullptr;
    return i;
}

int32_t CRecordCache::Append(CRecord* record) { return CRecordCache::InsertAt(record, GetCount()); }

int32_t CRecordCache::InsertAt(CRecord* record, int32_t i) {
    if (i < 0) return -1;
    // A position beyond the end means appending. Failure shows in two ways: -1 for a negative
    // position or a template that could not be made, and std::bad_alloc from the steps below.
    i = std::min(i, GetCount());
    if (!AdoptFirstRecord(record)) return -1;
    stPreparedEntry prepared;
    PrepareEntry(record, prepared);
    return CommitEntry(i, prepared);
}

void CRecordCache::ReplaceAt(int32_t i, CRecord* record) {
    if (IsOutOfRange(i)) return;
    // Without a record the entry keeps its place and number but loses its row, identifier and memo
    // values, and becomes a deleted placeholder.
    if (!record) {
        UnindexEntry(i);
        m_values.SetEntry(i, kEmptyStoreEntry);
        m_ids.SetEntry(i, kEmptyStoreEntry);
        if (size_t(i) < m_memoLists.size()) {
            ReleaseIfNotNull(m_memoLists[size_t(i)]);
            m_memoLists[size_t(i)] = nullptr;
        }
        SetEntryState(i, RECORD_STATE_DELETED);
        return;
    }
    if (!AdoptFirstRecord(record)) return;

    // The memo values first: the entry's list is updated in place (kind-1
    // keys point at it); a record without memo values leaves the entry none,
    // so that no value of the replaced row survives.
    if (HasMemoValues(record)) {
        if (size_t(i) >= m_memoLists.size()) {
            ReserveFor(m_memoLists, size_t(i) + 1, m_arrayGrowBy);
            m_memoLists.resize(size_t(i) + 1, nullptr);
        }
        CMemoList*& list = m_memoLists[size_t(i)];
        if (!list) {
            list = CopyMemoValues(record);
        } else if (!list->CopyFrom(record->GetMemoList())) {
            throw std::bad_alloc();
        }
    } else if (size_t(i) < m_memoLists.size() && m_memoLists[size_t(i)]) {
        m_memoLists[size_t(i)]->Release();
        m_memoLists[size_t(i)] = nullptr;
    }

    UnindexEntry(i);
    m_values.RewriteRowAt(i, record->GetValues());
    const uint8_t* row = m_values.DataAt(i);
    // Built after the row is rewritten, because the identifier has to refer to the bytes now
    // stored for the entry.
    CRecordValuesId valuesId(row, RowBufferSize(record->GetValues()), GetMemoListAt(i));
    m_ids.RewriteIdAt(i, IdentifierToStore(record, row ? &valuesId : nullptr));
    SetEntryState(i, record->GetState());
    if (uint8_t* key = m_ids.DataAt(i)) {
        if (!m_index.Insert(key, EntryValue(i))) throw std::bad_alloc();  // the entry stays unindexed
        m_indexed[size_t(i)] = 1;
    }
}

void CRecordCache::RemoveAt(int32_t i) {
    if (IsOutOfRange(i)) return;
    // The node leaves the index first, while the key area and the memo list that the key may refer
    // to still exist.
    UnindexEntry(i);
    m_values.RemoveEntry(i);
    m_ids.RemoveEntry(i);
    if (size_t(i) < m_memoLists.size()) {
        ReleaseIfNotNull(m_memoLists[size_t(i)]);
        m_memoLists.erase(m_memoLists.begin() + i);
    }
    // The state is read before it is erased; afterwards the index would name the following entry.
    if (IsDeletedState(m_states[size_t(i)])) --m_deletedCount;
    m_states.erase(m_states.begin() + i);
    m_indexed.erase(m_indexed.begin() + i);
    // The nodes still carry the old numbers, so the shift starts at i + 1: after removing entry 2
    // of five, the numbers 3 and 4 become 2 and 3.
    RenumberIndexed(i + 1, -1);
}

// Inserts at the position and does not replace what is there. With two entries and i at 5, the
// entries 2, 3 and 4 are first added as deleted placeholders and the record becomes entry 5.
int32_t CRecordCache::PutAt(CRecord* record, int32_t i) {
    if (i < 0) return -1;
    while (GetCount() < i) {
        if (Add(nullptr) < 0) return -1;
    }
    return i == GetCount() ? Add(record) : InsertAt(record, i);
}

void CRecordCache::ReleaseMemoLists() {
    for (CMemoList* list : m_memoLists) ReleaseIfNotNull(list);
    m_memoLists.clear();
}

void CRecordCache::Clear() {
    // An emptied cache no longer holds the complete set of rows. The identifier kind and the
    // template survive, so records added later are still expected to have the same kind.
    m_flags &= ~CACHE_COMPLETE;
    // The index is emptied before the identifier store, because its nodes point at keys held
    // there.
    m_index.RemoveAll(kIndexSizeHint);
    m_values.Clear();
    m_ids.Clear();
    ReleaseMemoLists();
    m_states.clear();
    m_indexed.clear();
    m_deletedCount = 0;
}

// Walks the whole index, so each call costs time in proportion to its size. Only the values
// change; the keys, and with them the places of the nodes, stay as they are.
void CRecordCache::RenumberIndexed(int32_t from, int32_t delta) {
    int32_t position = 0;
    void* value = nullptr;
    while (m_index.GetNext(position, false, &value, nullptr)) {
        const int32_t entry = EntryNumber(value);
        if (entry >= from) m_index.SetValueAt(position, EntryValue(entry + delta), nullptr);
    }
}

void CRecordCache::UnindexEntry(int32_t i) {
    if (!IsIndexed(i)) return;
    m_indexed[size_t(i)] = 0;
    uint8_t* key = m_ids.DataAt(i);
    // Equal rows have equal keys: the node of this entry is the one whose
    // stored key is this entry's own area. Other equal nodes met first are
    // put back.
    std::vector<std::pair<void*, void*>> others;
    void* value = nullptr;
    void* stored = nullptr;
    // Each round takes out one node equal to the key. If entries 4 and 7 hold equal rows and 7 is
    // to go, the node of 4 may come out first; it is kept aside and inserted again below.
    while (m_index.Remove(key, &value, &stored)) {
        if (stored == key) break;
        others.emplace_back(stored, value);
    }
    for (const auto& [otherKey, otherValue] : others) {
        if (!m_index.Insert(otherKey, otherValue)) {
            // Out of memory: that entry is no longer found by identifier.
            m_indexed[size_t(EntryNumber(otherValue))] = 0;
        }
    }
}

int32_t CRecordCache::LoadEntryValues(CRecord* record, int32_t i) {
    if (!record || !HasEntry(i)) return 0;
    if (!record->GetValues()) {
        // A record without a block first takes the template's, which supplies the layout, and then
        // the template's identifier, so that LoadEntry has one of the right kind to fill.
        if (!m_template || !record->SetValues(m_template->GetValues())) return 0;
        if (m_template->GetRecordId() && !record->SetRecordIdFrom(m_template->GetRecordId())) return 0;
    }
    CRowBuffer* values = record->GetValues();
    // The bytes are copied only when the record's buffer is exactly as large as the stored row.
    // The copy goes into the existing block, so an identifier bound to that block remains bound.
    if (int64_t(RowBufferSize(values)) != m_values.SizeAt(i)) return 0;  // another layout
    CopyRowBufferIn(m_values.DataAt(i), values);
    return 1;
}

int32_t CRecordCache::LoadEntry(CRecord* record, int32_t i) {
    if (!LoadEntryValues(record, i)) return 0;
    // A values identifier needs no reading back, as it refers to the record's own block. Other
    // kinds are read from the stored key, and an entry stored without one answers 0, by which time
    // the record's values have already been overwritten.
    if (m_identifierKind != 0 && m_identifierKind != RECORD_ID_VALUES) {
        const uint8_t* key = m_ids.DataAt(i);
        CRecordId* id = record->GetRecordId();
        if (!key || !id || id->GetKind() != m_identifierKind || !DeserializeRecordIdFrom(key, id)) return 0;
    }
    // An entry without memo values passes null, which turns the record's old memo values into NULL
    // ones instead of leaving them from the row before.
    return record->SetMemoList(GetMemoListAt(i));
}

int32_t CRecordCache::FindById(const CRecordId* identifier) {
    if (!identifier || m_identifierKind == 0 || identifier->GetKind() != m_identifierKind) return -1;
    const int64_t size = RecordIdSerializedSize(identifier);
    if (size <= 0) return -1;
    // The buffer is kept between lookups and only grows, so repeated searches need not allocate.
    if (m_keyBuffer.size() < size_t(size)) m_keyBuffer.resize(size_t(size));
    SerializeRecordIdInto(identifier, m_keyBuffer.data());
    void* value = nullptr;
    if (!m_index.Lookup(m_keyBuffer.data(), &value, nullptr)) return -1;
    return EntryNumber(value);
}

int32_t CRecordCache::MarkDeletedById(const CRecordId* identifier) {
    const int32_t i = FindById(identifier);
    // The whole state word is replaced, not just the flag added. The row and its key stay, so the
    // entry can still be found and its number remains valid.
    if (i >= 0 && m_states[size_t(i)] != RECORD_STATE_DELETED) SetEntryState(i, RECORD_STATE_DELETED);
    return i;
}

int32_t CRecordCache::OnRecordChanged(int32_t change, CRecord* newRecord, CRecord* oldRecord, bool insertFirst) {
    switch (change) {
    case RECORD_CHANGE_ADDED:
        if (insertFirst) return InsertAt(newRecord, 0) < 0 ? -1 : 0;
        return Add(newRecord);
    case RECORD_CHANGE_MODIFIED: {
        const int32_t i = oldRecord ? FindById(oldRecord->GetRecordId()) : -1;
        // An old record that is not in the cache changes nothing here and answers -1; the new one
        // is not added in its place.
        if (i >= 0) ReplaceAt(i, newRecord);
        return i;
    }
    case RECORD_CHANGE_DELETED: return oldRecord ? MarkDeletedById(oldRecord->GetRecordId()) : -1;
    default: return -1;
    }
}

// Moves k live entries from p, or from just outside either end. First starts at -1 and last at the
// entry count, so k = 1 reaches the first or last live entry. Answers -1 before the start; a
// result past the end is returned as a position and not cut to the count.
int32_t CRecordCache::Move(int32_t p, int32_t direction, int32_t k) const {
    const int64_t count = GetCount();
    bool forward = true;
    int64_t pos = p;
    switch (direction) {
    case CACHE_MOVE_FIRST: pos = -1; break;
    case CACHE_MOVE_NEXT: break;
    case CACHE_MOVE_LAST:
        pos = count;
        forward = false;
        break;
    case CACHE_MOVE_PREVIOUS: forward = false; break;
    default: pos = -1; break;
    }
    // A negative k turns the direction round. The wider type lets even the smallest 32-bit number
    // be negated.
    int64_t steps = k;
    if (steps < 0) {
        forward = !forward;
        steps = -steps;
    }
    auto deletedAt = [&](int64_t e) { return e >= 0 && e < count && IsDeletedState(m_states[size_t(e)]); };
    if (m_deletedCount == 0) {
        pos = forward ? pos + steps : pos - steps;
    } else if (forward) {
        while (steps > 0) {
            // Past the last entry each place counts as one step: with five entries, three steps
            // from 4 give 7. This also ends the loop without walking those places one by one.
            if (pos >= count - 1) {  // no deleted entry lies ahead
                pos += steps;
                break;
            }
            ++pos;
            // Deleted entries are passed without using up a step. If entry 2 is deleted, two steps
            // forward from 1 pass it, count 3 and end at 4.
            if (!deletedAt(pos)) --steps;
        }
    } else {
        if (pos > count) {  // the places beyond the entries are all steps
            // With five entries, four steps back from 8 use three to reach 5, and the last one is
            // taken among the entries below.
            const int64_t d = std::min(steps, pos - count);
            pos -= d;
            steps -= d;
        }
        while (steps > 0) {
            --pos;
            if (pos < 0) return -1;
            if (!deletedAt(pos)) --steps;
        }
    }
    if (pos < 0) return -1;
    return int32_t(std::min<int64_t>(pos, INT32_MAX));
}

bool CRecordCache::EntryEquals(int32_t i, const CRecord* record) {
    // Compared in place, as the entry loaded into the template record would
    // compare: the row's bytes, then the memo values.
    if (!record || !m_template || !HasEntry(i)) return false;
    const CRowBuffer* values = record->GetValues();
    const int64_t size = m_values.SizeAt(i);
    // The sizes must match before the bytes are compared, since memcmp reads that many from both
    // sides.
    if (!values || int64_t(RowBufferSize(values)) != size) return false;
    if (std::memcmp(values->GetBlock(), m_values.DataAt(i), size_t(size)) != 0) return false;
    return MemoListsEqual(GetMemoListAt(i), record->GetMemoList());
}

bool CRecordCache::MayNeedFetch(int32_t i) const {
    // An inactive cache cannot answer for a row. In a complete one, positions past the end need no
    // fetch, but a placeholder without a row still does.
    if (!IsActive()) return true;
    if (i < 0) return false;
    if (IsComplete() && IsOutOfRange(i)) return false;
    return !HasEntry(i);
}

void CRecordCache::MarkComplete() {
    if (IsActive()) m_flags |= CACHE_COMPLETE;
}

bool CRecordCache::CheckInvariants() const {
    const int32_t count = GetCount();
    if (m_values.GetCount() != count || m_ids.GetCount() != count || int32_t(m_indexed.size()) != count) return false;
    if (int32_t(m_memoLists.size()) > count) return false;
    if (!m_values.CheckInvariants() || !m_ids.CheckInvariants()) return false;
    int32_t deleted = 0, indexed = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (IsDeletedState(m_states[size_t(i)])) ++deleted;
        if (m_indexed[size_t(i)]) {
            if (m_ids.IsEmpty(i)) return false;
            ++indexed;
        }
    }
    if (deleted != m_deletedCount || indexed != m_index.GetCount()) return false;
    // Every node: its value an indexed entry whose own area is the key.
    std::vector<uint8_t> seen(size_t(count), 0);
    // GetNext is not callable on a const table; the walk here only reads positions, values and
    // keys.
    CHashTable& index = const_cast<CHashTable&>(m_index);
    int32_t position = 0;
    void* value = nullptr;
    void* key = nullptr;
    bool ok = true;
    while (index.GetNext(position, false, &value, &key)) {
        const int32_t e = EntryNumber(value);
        // Keys are compared by address, so a node holding an equal key of another entry fails.
        // Together with the equal counts checked above, the seen marks prove that nodes and
        // indexed entries match one to one.
        if (e < 0 || e >= count || !m_indexed[size_t(e)] || seen[size_t(e)] || key != m_ids.DataAt(e)) ok = false;
        if (e >= 0 && e < count) seen[size_t(e)] = 1;
    }
    return ok && m_index.CheckInvariants();
}

// ---- The record pool.

CRecordPool::CRecordPool(int32_t capacity) : CRecordCache(CACHE_ACTIVE) {
    if (capacity > 0) CRecordPool::SetGrowth(capacity, 0);
}

void CRecordPool::SetGrowth(int32_t growth, int32_t maximum) {
    CRecordCache::SetGrowth(growth, maximum);
    if (growth > 0) m_countsGrowBy = growth;
}

int32_t CRecordPool::Add(CRecord* record) {
    if (!record || !record->GetValues()) return -1;
    // A record without an identifier is looked up by its values.
    CRecordValuesId byValues(record);
    // FindById matches only when this identifier's kind is the pool's, so a record without one is
    // found by its values only in a pool of that kind.
    const CRecordId* id = record->GetRecordId() ? record->GetRecordId() : &byValues;
    int32_t i = FindById(id);
    if (i >= 0) return i;
    i = FindFreeEntry();
    if (i >= 0) {
        // The entry's count is still 0 and m_firstFree still names it. The caller has to count its
        // use with AddRefEntry before the next Add, or that call may take the same entry again.
        ReplaceAt(i, record);
        return i;
    }
    return Append(record);
}

int32_t CRecordPool::Append(CRecord* record) {
    // Room for the count is made first, so that push_back cannot throw once the entry is stored
    // and leave the counts shorter than the entries.
    ReserveFor(m_counts, m_counts.size() + 1, m_countsGrowBy);
    const int32_t i = CRecordCache::Append(record);
    if (i >= 0) m_counts.push_back(0);
    return i;
}

void CRecordPool::Clear() {
    m_counts.clear();
    m_firstFree = -1;
    CRecordCache::Clear();
}

void CRecordPool::AddRefEntry(int32_t i) {
    if (i >= 0 && size_t(i) < m_counts.size()) ++m_counts[size_t(i)];
}

int32_t CRecordPool::ReleaseEntry(int32_t i) {
    if (i < 0 || size_t(i) >= m_counts.size()) return -1;
    int32_t& count = m_counts[size_t(i)];
    // A count already at 0 stays there, so an entry that was added but never counted can be
    // released as well.
    if (count > 0) --count;
    if (count == 0) {
        // As an unsigned number -1 is the largest value, so one comparison covers both cases: the
        // first released entry always sets the mark, and later ones only when they lie lower.
        if (uint32_t(i) < uint32_t(m_firstFree)) m_firstFree = i;
        UnindexEntry(i);  // the row stays stored until the entry is reused
    }
    return count;
}

int32_t CRecordPool::FindFreeEntry() {
    // A mark of -1 means there is nothing to search. Otherwise the search goes up from the mark:
    // with counts 2, 1, 0, 4 and the mark at 1, it stops at 2. Reaching the end resets the mark,
    // so later calls return at once until another entry is released.
    if (m_firstFree == -1) return -1;
    const int32_t count = int32_t(m_counts.size());
    while (m_firstFree < count && m_counts[size_t(m_firstFree)] != 0) ++m_firstFree;
    if (m_firstFree >= count) {
        m_firstFree = -1;
        return -1;
    }
    return m_firstFree;
}
