// The record store's arena blocks and areas (records/RecordStore.h).
#include "records/RecordStore.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "records/RecordId.h"
#include "records/RowBuffer.h"

namespace {

// Stores rows and serialized identifiers as size-prefixed areas carved from the end of the current
// block, and keeps an indexed list of entries naming those areas. StoreRow and StoreId both pass
// through StoreBytes, which takes room from Allocate and writes the size, then the payload; the
// caller puts the returned entry into the list as a separate step. Rewriting reuses an area when
// the size matches and stores a new one otherwise. Entries hold a block pointer and an offset
// rather than the bytes, so Clear has to drop them together with the blocks.
constexpr int32_t kBlockListGrowBy = 10;
// The store doubles its multiplier and maximum when it makes its sixth block.
constexpr size_t kBlocksBeforeDoubling = 5;

// Uses memcpy because areas follow one another without padding: after a 13-byte payload the next
// area starts 21 bytes later, which need not be aligned for an int64.
void WriteInt64(uint8_t* p, int64_t v) { std::memcpy(p, &v, sizeof v); }

int64_t ReadInt64(const uint8_t* p) {
    int64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// Grows by the grow-by, or by half the capacity once that is more, so that
// filling a large store copies each entry a bounded number of times.
template <class T>
void ReserveOneMore(std::vector<T>& v, int32_t growBy) {
    if (v.size() < v.capacity()) return;
    v.reserve(v.capacity() + std::max(size_t(std::max(growBy, 1)), v.capacity() / 2));
}

}  // namespace

void CRecordStore::SetGrowth(int32_t growth, int32_t maximum) {
    if (growth > 0) m_multiplier = growth;
    if (maximum > 0) m_maximum = maximum;
}

uint8_t* CRecordStore::Allocate(int64_t n, stStoreEntry* entry) {
    if (n <= 0) throw std::bad_alloc();
    // Just the current block is tried, so room left at the end of earlier blocks stays unused.
    if (m_current && m_current->capacity - m_current->used >= n) {
        entry->offset = m_current->used;
        entry->block = m_current;
        m_current->used += n;
        return m_current->base + entry->offset;
    }
    if (m_blocks.size() == kBlocksBeforeDoubling) {
        // Never beyond what an int32 holds: a doubled multiplier or maximum
        // that overflowed would make every later block tiny.
        if (m_multiplier <= INT32_MAX / 2) m_multiplier *= 2;
        if (m_maximum <= INT32_MAX / 2) m_maximum *= 2;
    }
    // With the initial settings, a 100-byte area asks for a 50,000-byte block, an 8,000-byte area
    // is held to 2,097,152 bytes, and a 3,000,000-byte area gets a block of exactly its size. The
    // division keeps the product from overflowing.
    int64_t capacity = n <= INT64_MAX / m_multiplier ? n * m_multiplier : INT64_MAX;
    capacity = std::max(std::min(capacity, int64_t(m_maximum)), n);
    if (uint64_t(capacity) > SIZE_MAX) throw std::bad_alloc();

    // Comes before the mallocs so that push_back cannot throw and leak the new block.
    ReserveOneMore(m_blocks, kBlockListGrowBy);
    stArenaBlock* block = static_cast<stArenaBlock*>(std::malloc(sizeof(stArenaBlock)));
    if (!block) throw std::bad_alloc();
    block->base = static_cast<uint8_t*>(std::malloc(size_t(capacity)));
    if (!block->base) {
        std::free(block);
        throw std::bad_alloc();
    }
    block->used = n;
    block->capacity = capacity;
    m_blocks.push_back(block);  // room reserved above
    m_current = block;
    entry->offset = 0;
    entry->block = block;
    return block->base;
}

stStoreEntry CRecordStore::StoreBytes(int64_t size, const void* bytes, const CRecordId* identifier) {
    stStoreEntry entry;
    uint8_t* area = Allocate(size + 8, &entry);
    WriteInt64(area, size);
    if (identifier) {
        SerializeRecordIdInto(identifier, area + 8);
    } else if (bytes != nullptr && size > 0) {
        std::memcpy(area + 8, bytes, size_t(size));
    }
    return entry;
}

stStoreEntry CRecordStore::StoreRow(const CRowBuffer* row) {
    const int64_t size = RowBufferSize(row);
    // A built buffer whose bitmap and values area are both empty also has size 0 and gets the
    // empty entry.
    if (size == 0) return kEmptyStoreEntry;
    return StoreBytes(size, row->GetBlock(), nullptr);
}

stStoreEntry CRecordStore::StoreId(const CRecordId* identifier) {
    if (!identifier) return kEmptyStoreEntry;
    const int64_t size = RecordIdSerializedSize(identifier);
    if (size <= 0) return kEmptyStoreEntry;
    return StoreBytes(size, nullptr, identifier);
}

void CRecordStore::Rewrite(int32_t i, int64_t size, const void* bytes, const CRecordId* identifier) {
    if (size <= 0) {
        m_entries[size_t(i)] = kEmptyStoreEntry;
        return;
    }
    // An empty entry reports -1 and so cannot match a positive size. On a match the area keeps its
    // address; otherwise the old area stays in its block, unused, until Clear.
    if (SizeAt(i) == size) {
        uint8_t* data = DataAt(i);
        if (identifier) {
            SerializeRecordIdInto(identifier, data);
        } else {
            std::memcpy(data, bytes, size_t(size));
        }
        return;
    }
    m_entries[size_t(i)] = StoreBytes(size, bytes, identifier);
}

void CRecordStore::RewriteRowAt(int32_t i, const CRowBuffer* row) {
    const int64_t size = RowBufferSize(row);
    // The size test keeps a null row from being dereferenced.
    Rewrite(i, size, size ? row->GetBlock() : nullptr, nullptr);
}

void CRecordStore::RewriteIdAt(int32_t i, const CRecordId* identifier) {
    Rewrite(i, identifier ? RecordIdSerializedSize(identifier) : 0, nullptr, identifier);
}

void CRecordStore::ReserveOne() { ReserveOneMore(m_entries, m_multiplier); }

// Valid positions run from 0 to the count; inserting at the count appends.
void CRecordStore::InsertEntry(int32_t i, const stStoreEntry& entry) {
    ReserveOne();
    m_entries.insert(m_entries.begin() + i, entry);
}

// Later entries move down one index, while the removed entry's area stays in its block.
void CRecordStore::RemoveEntry(int32_t i) { m_entries.erase(m_entries.begin() + i); }

uint8_t* CRecordStore::DataAt(int32_t i) const {
    if (IsEmpty(i)) return nullptr;
    return EntryData(m_entries[size_t(i)]);
}

int64_t CRecordStore::SizeAt(int32_t i) const {
    if (IsEmpty(i)) return -1;
    const stStoreEntry& e = m_entries[size_t(i)];
    return ReadInt64(e.block->base + e.offset);
}

void CRecordStore::Clear() {
    m_entries.clear();
    for (stArenaBlock* block : m_blocks) {
        std::free(block->base);
        std::free(block);
    }
    m_blocks.clear();
    m_current = nullptr;
}

bool CRecordStore::CheckInvariants() const {
    if (m_current && (m_blocks.empty() || m_blocks.back() != m_current)) return false;
    for (const stStoreEntry& e : m_entries) {
        if (e.offset < 0) {
            if (e.offset != -1 || e.block) return false;
            continue;
        }
        // Membership is tested first because the checks below dereference e.block.
        if (std::find(m_blocks.begin(), m_blocks.end(), e.block) == m_blocks.end()) return false;
        // The size field must lie in the used part before it is read. An area at offset 100 with
        // 20 stored bytes then needs a used count of at least 128.
        if (e.offset + 8 > e.block->used) return false;
        const int64_t size = ReadInt64(e.block->base + e.offset);
        if (size <= 0 || e.offset + 8 + size > e.block->used) return false;
    }
    for (const stArenaBlock* b : m_blocks) {
        if (b->used < 0 || b->used > b->capacity) return false;
    }
    return true;
}
