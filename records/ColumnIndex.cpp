// The column indexes over a record cache (records/ColumnIndex.h): the common
// reading of key values out of cache entries and the saved record, the
// B+tree variant over sort keys and the sorted array of memo values.
#include "records/ColumnIndex.h"

#include <algorithm>
#include <cstring>
#include <cstdint>
#include <new>
#include <utility>

#include "core/BPlusTree.h"
#include "host/ErrorContext.h"
#include "host/HostValue.h"
#include "host/SortKey.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/MemoList.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RowBuffer.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "records/ValueHolder.h"

namespace {

// Width of the value stored with each key in the tree: one 32-bit cache entry number.
constexpr int32_t kEntryValueSize = 4;

// Entries are stored big-endian, so that the tree's byte order of the values
// of one key is the cache's order.
void PutEntry(uint8_t* out, int32_t entry) {
    // Shifting the unsigned form keeps the byte split well defined. Entry 255 becomes 00 00 00 FF
    // and entry 256 becomes 00 00 01 00, so a bytewise comparison puts 255 first; in little-endian
    // order the two would swap.
    const uint32_t v = uint32_t(entry);
    out[0] = uint8_t(v >> 24);
    out[1] = uint8_t(v >> 16);
    out[2] = uint8_t(v >> 8);
    out[3] = uint8_t(v);
}

// Reads the number back byte by byte, so the pointer into the tree's storage needs no alignment.
int32_t GetEntry(const void* p) {
    const auto* b = static_cast<const uint8_t*>(p);
    return int32_t(uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]));
}

}  // namespace

// ---- The common part.

CColumnIndex::CColumnIndex(CErrorContext* owner, CRecordCache* cache, CRuntimeItem* keyItem,
                           IColumnIndexCursor* cursor)
    : m_owner(owner), m_cache(cache), m_keyItem(keyItem), m_cursor(cursor) {
    // The index holds a reference on the owner, the cache and the key item until its destructor.
    // The cursor is kept as a plain pointer without a reference, so it has to outlive its use
    // here.
    if (m_owner) m_owner->AddRef();
    RetainElement(m_cache);
    RetainElement(m_keyItem);
}

CColumnIndex::~CColumnIndex() {
    // The records were constructed with the owner, so they are released before it and the owner
    // goes last.
    ReleaseSharedObject(m_compare);
    ReleaseSharedObject(m_scratch);
    ReleaseSharedObject(m_keyItem);
    ReleaseSharedObject(m_cache);
    if (m_owner) m_owner->Release();
}

uint32_t CColumnIndex::KeyValueType() const { return m_keyItem ? m_keyItem->GetValueType() : 0; }

// Reaches the saved record through the file that owns the key item. No reference is added for the
// caller, and null means that the item, its file or the record is absent.
CRecord* CColumnIndex::SavedRecord() const {
    CRuntimeFile* file = m_keyItem ? m_keyItem->GetOwner() : nullptr;
    return file ? file->GetSavedRecord() : nullptr;
}

void CColumnIndex::ReportOutOfMemory() const {
    if (m_owner) m_owner->ReportOutOfMemory();
}

// Returns a record that already carries one internal reference, which the destructor gives back.
// Running out of memory is reported here, so callers just pass the null on.
CRecord* CColumnIndex::NewScratchRecord() {
    CRecord* record = new (std::nothrow) CRecord(m_owner);
    if (!record) {
        ReportOutOfMemory();
        return nullptr;
    }
    record->AddInternalReference();
    return record;
}

// One record, made at first use and laid out like the cache's template, serves both entry loading
// and the splitting of composite values. Each use overwrites the last, so the bytes needed from it
// must be in a key buffer before the next call.
CRecord* CColumnIndex::ScratchRecord() {
    if (!m_cache) return nullptr;
    if (!m_scratch && !(m_scratch = NewScratchRecord())) return nullptr;
    if (!m_scratch->GetValues()) {
        const CRecord* layout = m_cache->GetTemplateRecord();
        if (!layout || !m_scratch->SetValues(layout->GetValues())) return nullptr;
    }
    return m_scratch;
}

// Uses a record of its own, so a row held for comparison survives encodings that overwrite the
// scratch record. The next call here replaces its contents.
CRecord* CColumnIndex::LoadCompareRecord(int32_t i) {
    if (!m_cache) return nullptr;
    if (!m_compare && !(m_compare = NewScratchRecord())) return nullptr;
    return m_cache->LoadEntry(m_compare, i) ? m_compare : nullptr;
}

// ---- The B+tree variant.

CBTreeColumnIndex::~CBTreeColumnIndex() { delete m_tree; }

namespace {

// The bytes one item takes in the sort key: wide enough for every value its
// slot can hold (the element's bytes, or the maximum length, counted in
// characters for UTF-16 types), behind the presence byte.
int64_t SegmentSize(const CRuntimeItem* item) {
    // A UTF-16 item of at most 10 characters counts as 20 bytes, unless its element size is
    // larger. The sort key size for that length plus the presence byte is the segment's fixed
    // width.
    const uint32_t type = item->GetValueType();
    int64_t n = item->GetMaxLength(0);
    if (IsWideTextHostType(type)) n *= 2;
    n = std::max<int64_t>(n, item->GetElementSize());
    return 1 + HostTypeSortKeySize(type, n);
}

// The bytes a component takes in its composite's binary value: its data
// length as the composite counts it (a UTF-16 text's characters in bytes).
int64_t ComponentValueLength(const CRuntimeItem* item) {
    int64_t length = item->GetMaxLength(-1);
    if (item->GetItemType() == ITEM_UNICODE_TEXT) length *= 2;
    return length < 0 ? 0 : length;
}

}  // namespace

// Lays out the tree's fixed-size key: first the key item or its components, then the items that
// tell equal rows apart. m_keySegments marks the border between the two groups, which the encoders
// for bare values rely on. A composite without components, or with a component that is missing,
// composite itself or a memo, gives false, and Build then fails.
bool CBTreeColumnIndex::PrepareSegments() {
    m_segments.clear();
    m_keySize = 0;
    if (!m_keyItem->IsCompositeKey()) {
        m_segments.push_back({m_keyItem, 0, SegmentSize(m_keyItem), 0});
    } else {
        for (int32_t i = 0; i < m_keyItem->GetComponentCount(); ++i) {
            CRuntimeItem* component = m_keyItem->GetComponent(i);
            if (!component || component->IsCompositeKey() || component->IsMemo()) return false;
            m_segments.push_back({component, 0, SegmentSize(component), ComponentValueLength(component)});
        }
        if (m_segments.empty()) return false;
    }
    m_keySegments = m_segments.size();
    // Rows of equal key values in the order of the items that tell them
    // apart.
    if (const CRuntimeFile* file = m_keyItem->GetOwner()) {
        // As the ORDER BY's completion, up to an item that tells every row
        // apart.
        for (int32_t i = 0; i < file->GetIdentifyingItemCount() && !m_segments.back().item->IsIdentifyingKey(); ++i) {
            CRuntimeItem* item = file->GetIdentifyingItem(i);
            // Items whose bytes are already in the key are passed over, since repeating them could
            // not change the order. Composites and memos have no single segment here.
            if (!item || item == m_keyItem || item->IsCompositeKey() || item->IsMemo() ||
                m_keyItem->HasComponent(item))
                continue;
            m_segments.push_back({item, 0, SegmentSize(item), 0});
        }
    }
    // Offsets are running sums: segments of 5, 9 and 5 bytes start at 0, 5 and 14 and make a key
    // of 19. The limit of half the 32-bit range keeps the size valid for the tree's int32_t
    // parameter and leaves room for the buffer of two keys.
    for (stKeySegment& segment : m_segments) {
        segment.offset = m_keySize;
        m_keySize += segment.size;
        if (m_keySize > INT32_MAX / 2) return false;
    }
    return true;
}

// Clearing the whole slot first makes the unused tail zero, so keys compare bytewise at a fixed
// width with no leftovers from an earlier value. The leading 1 puts a present value above NULL
// even where its sort key is all zeros.
void CBTreeColumnIndex::EncodeSegment(const CHostValue& value, const stKeySegment& segment, uint8_t* key) {
    uint8_t* out = key + segment.offset;
    std::memset(out, 0, size_t(segment.size));
    if (value.IsNull()) return;  // every NULL has the one key 0, 0, ...
    out[0] = 1;
    uint8_t* sortKey = out + 1;
    // ToSortKey reads the value (converting a copy when needed) and leaves
    // it as it is.
    const_cast<CHostValue&>(value).ToSortKey(&sortKey, segment.size - 1, segment.item->GetValueType(),
                                              segment.item->GetIntegerDigits(), segment.item->GetDecimalDigits());
}

// Cuts the composite's concatenated bytes into components and encodes each in its own segment.
// With component lengths 4, 10 and 4 and a value of 9 bytes, the first takes bytes 0 to 3, the
// second the 5 bytes left, padded with zeros, and the third, starting at 14, gets missingFill. A
// NULL or unreadable value has length 0, so every component is filled.
void CBTreeColumnIndex::EncodeComposite(const CHostValue& value, uint8_t* key, uint8_t missingFill) {
    const void* data = nullptr;
    int64_t length = 0;
    if (value.IsNull() || value.GetDataAddress(&data) != HOSTSTATUS_OK ||
        value.GetDataSizeNoTerminator(&length) != HOSTSTATUS_OK || !data) {
        length = 0;
    }
    // Each component's bytes go through a slot of the row layout, which
    // gives them back as a value of the component's type.
    CRecord* scratch = ScratchRecord();
    CRowBuffer* row = scratch ? scratch->GetValues() : nullptr;
    int64_t offset = 0;
    for (size_t s = 0; s < m_keySegments; ++s) {
        const stKeySegment& segment = m_segments[s];
        uint8_t* out = key + segment.offset;
        if (offset >= length || !row) {
            std::memset(out, missingFill, size_t(segment.size));
        } else {
            const int64_t available = std::min(segment.length, length - offset);
            // The slice is zeroed at full component length, so a value that ends early is padded.
            // The two extra bytes leave a zero UTF-16 unit behind a component of full length.
            m_slice.assign(size_t(segment.length) + 2, 0);
            std::memcpy(m_slice.data(), static_cast<const uint8_t*>(data) + offset, size_t(available));
            IItemDescription* description = segment.item->GetDescription();
            CHostValue component;
            if (row->SetColumnBytes(description, m_slice.data(), segment.length, 0) &&
                row->GetColumnValue(component, description, 0)) {
                EncodeSegment(component, segment, key);
            } else {
                std::memset(out, missingFill, size_t(segment.size));
            }
        }
        offset += segment.length;
    }
}

// Encodes a bare key value that has no row behind it. With missingFill 0 the identifying segments
// are the lowest possible, so the key sorts before the rows of that value; with 0xFF it sorts
// after them. Seek uses the two fills for its first and last bounds.
void CBTreeColumnIndex::EncodeValue(const CHostValue& value, uint8_t* key, uint8_t missingFill) {
    if (m_keyItem->IsCompositeKey()) {
        EncodeComposite(value, key, missingFill);
    } else {
        EncodeSegment(value, m_segments[0], key);
    }
    // A value of the key alone stands for every row of it.
    if (m_keySegments < m_segments.size()) {
        const int64_t start = m_segments[m_keySegments].offset;
        std::memset(key + start, missingFill, size_t(m_keySize - start));
    }
}

// Turns an upper bound into the end of a prefix range, for a single text key; other kinds of key
// stay as they are. Text bytes 41 42 00 00 become 41 42 FF FF, which lies above 41 42 43 00.
void CBTreeColumnIndex::RaisePrefixEnd(uint8_t* key) const {
    if (m_keyItem->IsCompositeKey() || m_segments.empty()) return;
    const stKeySegment& segment = m_segments[0];
    const SORTKEY_KIND kind = HostTypeToSortKeyKind(segment.item->GetValueType());
    const bool wide = kind == SORTKEY_KIND_WIDE_CSTRING || kind == SORTKEY_KIND_WIDE_STRING;
    if (!wide && kind != SORTKEY_KIND_ANSI_TEXT && kind != SORTKEY_KIND_ANSI_TEXT_12) return;
    // The text's bytes (whole UTF-16 units) are followed by zeros: from
    // there on the highest bytes, above every longer text with the prefix.
    uint8_t* text = key + segment.offset + 1;
    const int64_t size = segment.size - 1;
    int64_t end = size;
    while (end > 0 && text[end - 1] == 0) --end;
    // A zero byte can be half of the last UTF-16 unit, so an odd end is rounded up: 3 becomes 4,
    // and that unit keeps its zero byte instead of turning into another character.
    if (wide) end = (end + 1) / 2 * 2;
    std::memset(text + end, 0xFF, size_t(size - end));
}

// Fills every segment, the identifying ones included, from one row. On false the key may be partly
// written and must not be used.
bool CBTreeColumnIndex::EncodeRecord(const CRecord* record, uint8_t* key) {
    if (!record) return false;
    for (const stKeySegment& segment : m_segments) {
        CHostValue value;
        if (!record->GetItemValue(value, segment.item->GetDescription())) return false;
        EncodeSegment(value, segment, key);
    }
    return true;
}

bool CBTreeColumnIndex::EncodeEntry(int32_t i, uint8_t* key) {
    CRecord* scratch = ScratchRecord();
    return scratch && m_cache->LoadEntryValues(scratch, i) && EncodeRecord(scratch, key);
}

bool CBTreeColumnIndex::EncodeSaved(uint8_t* key) { return EncodeRecord(SavedRecord(), key); }

int32_t CBTreeColumnIndex::EntryAtCursor() const {
    const void* value = m_tree ? m_tree->GetCurrentValue() : nullptr;
    return value ? GetEntry(value) : -1;
}

// Throws away the old tree and indexes the cache anew, returning 1 only when each entry of state 0
// went in. The segments must be prepared first, because their total size sets both the key buffer
// and the tree's key width.
int32_t CBTreeColumnIndex::Build() {
    if (!m_cache || !m_keyItem) return 0;
    delete m_tree;
    m_tree = nullptr;
    if (!PrepareSegments()) return 0;
    try {
        // Room for two keys: the first half is the working key, the second holds the new key in
        // Update and the current key in CountEqualBefore.
        m_key.assign(size_t(m_keySize) * 2, 0);
        m_tree = new CBPlusTree;
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
        return 0;
    }
    if (!m_tree->Setup(int32_t(m_keySize), kEntryValueSize, nullptr, nullptr, 0)) {
        delete m_tree;
        m_tree = nullptr;
        ReportOutOfMemory();
        return 0;
    }
    uint8_t entry[kEntryValueSize];
    for (int32_t i = 0; i < m_cache->GetCount(); ++i) {
        if (m_cache->GetEntryState(i) != 0) continue;
        if (!EncodeEntry(i, m_key.data())) return 0;
        PutEntry(entry, i);
        if (!m_tree->Insert(m_key.data(), entry)) return 0;
    }
    return 1;
}

// Builds the full key an entry has when its key value is replaced by the given one; without a
// value, the entry's own key stands.
bool CBTreeColumnIndex::EncodeValueOfEntry(const CHostValue* value, int32_t i, uint8_t* key) {
    // The entry's own values, then the value given in place of its key's.
    if (!EncodeEntry(i, key)) return false;
    if (!value) return true;
    // The value is encoded in a separate buffer because EncodeValue also overwrites the
    // identifying segments. Only the key part is copied back: with 5 key bytes of 14, bytes 0 to 4
    // come from the value and 5 to 13 from the entry.
    m_valueKey.assign(size_t(m_keySize), 0);
    EncodeValue(*value, m_valueKey.data());
    const int64_t end = m_keySegments < m_segments.size() ? m_segments[m_keySegments].offset : m_keySize;
    std::memcpy(key, m_valueKey.data(), size_t(end));
    return true;
}

int32_t CBTreeColumnIndex::Insert(int32_t i, const CHostValue* value) {
    if (!m_tree) return 0;
    if (!EncodeValueOfEntry(value, i, m_key.data())) return 0;
    uint8_t entry[kEntryValueSize];
    PutEntry(entry, i);
    return m_tree->Insert(m_key.data(), entry);
}

// The value has to be the one the entry was indexed under, or the key built here will not match
// its pair. Key and entry number together pick one pair among duplicates. The result is 1 once the
// key could be built, whether or not the tree held the pair.
int32_t CBTreeColumnIndex::Remove(int32_t i, const CHostValue* value) {
    if (!m_tree) return 0;
    if (!EncodeValueOfEntry(value, i, m_key.data())) return 0;
    uint8_t entry[kEntryValueSize];
    PutEntry(entry, i);
    m_tree->Remove(m_key.data(), entry);
    return 1;
}

// Expects the cache entry to hold the new values already and the record to hold the old ones; the
// old key is needed to find the pair to remove.
int32_t CBTreeColumnIndex::Update(int32_t i, const CRecord* before) {
    if (!m_tree) return 0;
    uint8_t* was = m_key.data();
    uint8_t* now = m_key.data() + m_keySize;
    if (!EncodeRecord(before, was) || !EncodeEntry(i, now)) return 0;
    // A change that leaves each indexed item alike needs no work on the tree, so the cursor is not
    // disturbed either.
    if (std::memcmp(was, now, size_t(m_keySize)) == 0) return 1;
    uint8_t entry[kEntryValueSize];
    PutEntry(entry, i);
    m_tree->Remove(was, entry);
    return m_tree->Insert(now, entry);
}

// Takes the key from the old row, for an entry whose cached values may no longer be those it was
// indexed under.
int32_t CBTreeColumnIndex::RemoveAs(int32_t i, const CRecord* before) {
    if (!m_tree) return 0;
    if (!EncodeRecord(before, m_key.data())) return 0;
    uint8_t entry[kEntryValueSize];
    PutEntry(entry, i);
    m_tree->Remove(m_key.data(), entry);
    return 1;
}

// Places the cursor and reports the entry there. A result of 1 does not mean a row was found:
// *entry stays -1 for an empty index, a bound with nothing on its side or a move off the end. The
// count is 1-based for first and last, so first with count 3 moves on by 2, and it is a plain
// distance for next and previous. Other directions read the current place again.
int32_t CBTreeColumnIndex::Seek(int32_t direction, int32_t count, int32_t* entry, int32_t* duplicates) {
    if (entry) *entry = -1;
    if (duplicates) *duplicates = 0;
    if (!m_tree || m_tree->GetCount() == 0) return 1;
    const CHostValue* bound = BoundKeyValue();
    int moved = 1;
    switch (direction) {
    case COLUMN_INDEX_FIRST:
        if (bound) {
            EncodeValue(*bound, m_key.data());
            if (!m_tree->Seek(m_key.data(), 0)) return 1;  // every key is below it
        } else {
            m_tree->GoFirst();
        }
        if (count != 1) moved = m_tree->Move(count - 1, nullptr, 0);
        break;
    case COLUMN_INDEX_LAST:
        if (bound) {
            // Filling with 0xFF puts the bound behind the last row that has its key value, so
            // seeking below it lands on that row and not on the first of the equals.
            EncodeValue(*bound, m_key.data(), 0xFF);
            if (BoundKeyIsPrefix()) RaisePrefixEnd(m_key.data());
            if (!m_tree->Seek(m_key.data(), BPLUS_SEEK_BELOW)) return 1;  // every key is above it
        } else {
            m_tree->GoTo(m_tree->GetCount() - 1);
        }
        if (count != 1) moved = m_tree->Move(-(count - 1), nullptr, 0);
        break;
    case COLUMN_INDEX_NEXT: moved = m_tree->Move(count, nullptr, 0); break;
    case COLUMN_INDEX_PREVIOUS: moved = m_tree->Move(-count, nullptr, 0); break;
    default: break;
    }
    if (!moved) return 1;
    const int32_t e = EntryAtCursor();
    if (entry) *entry = e;
    if (duplicates && e >= 0 && m_tree->GetCurrentDuplicateCount() > 1) *duplicates = CountEqualBefore();
    return 1;
}

bool CBTreeColumnIndex::CursorRowEquals(const CRecord* record) {
    const int32_t e = EntryAtCursor();
    return e >= 0 && record && m_cache->EntryEquals(e, record);
}

// Counts the equal rows directly before the cursor, then returns the cursor to its place. On the
// third of four identical rows under one key it steps back 2 equal rows, a third step meets a
// smaller key, and it moves forward 3 and returns 2. Find can take this count to reach the same
// row again.
int32_t CBTreeColumnIndex::CountEqualBefore() {
    const int32_t current = EntryAtCursor();
    const CRecord* row = LoadCompareRecord(current);
    if (!row) return 0;
    uint8_t* key = m_key.data() + m_keySize;  // the second half of the buffer
    // The key is copied because the tree's current key changes with each move.
    std::memcpy(key, m_tree->GetCurrentKey(), size_t(m_keySize));
    const int32_t values = m_tree->GetCurrentDuplicateCount();
    int32_t back = 0, equal = 0;
    while (back < values - 1) {
        if (!m_tree->Move(-1, nullptr, 0)) break;
        ++back;
        if (std::memcmp(m_tree->GetCurrentKey(), key, size_t(m_keySize)) != 0) break;
        if (!CursorRowEquals(row)) break;
        ++equal;
    }
    if (back > 0) m_tree->Move(back, nullptr, 0);
    return equal;
}

int32_t CBTreeColumnIndex::Current() { return EntryAtCursor(); }

int32_t CBTreeColumnIndex::Count() { return m_tree ? m_tree->GetCount() : 0; }

int32_t CBTreeColumnIndex::Position() {
    // The ordinal is read from the node counts: the cursor keeps its place,
    // so that a read after asking the position goes on from where it was.
    if (!m_tree) return 0;
    const int32_t ordinal = m_tree->GetCurrentOrdinal();
    return ordinal < 0 ? 0 : ordinal;
}

// Places the cursor on a given entry, or for a negative entry on the row of the saved record. The
// result tells whether the search could be made, and *found whether it matched.
int32_t CBTreeColumnIndex::Find(int32_t entry, int32_t count, int32_t* found) {
    if (found) *found = 0;
    if (!m_tree) return 0;
    uint8_t* key = m_key.data();
    if (entry >= 0) {
        // The entry's own key: the saved record may hold another row.
        if (!EncodeEntry(entry, key)) return 0;
        uint8_t value[kEntryValueSize];
        PutEntry(value, entry);
        const int exact = m_tree->SeekEntry(key, value);
        if (found) *found = exact;
        return 1;
    }
    const CRecord* saved = SavedRecord();
    if (!EncodeSaved(key)) return 0;
    if (!m_tree->Seek(key, BPLUS_SEEK_EXACT)) {
        // Absent: on the nearest key above, else at the end.
        if (!m_tree->Seek(key, 0)) m_tree->GoEnd();
        return 1;
    }
    int32_t isFound = 1;
    const int32_t values = m_tree->GetCurrentDuplicateCount();
    // A key with a single value counts as found without comparing rows. With several, the whole
    // rows are compared, since equal keys can belong to different rows.
    if (values > 1) {
        // Among the rows of the key, the one that is the saved record.
        int32_t steps = 0;
        bool hit = false;
        for (;;) {
            if (CursorRowEquals(saved)) {
                hit = true;
                break;
            }
            if (steps + 1 >= values || !m_tree->Move(1, nullptr, 0)) break;
            ++steps;
        }
        if (!hit) {
            // No row matched, so the cursor goes back to where the scan of this key began, and the
            // key's presence alone is not reported as found.
            if (steps > 0) m_tree->Move(-steps, nullptr, 0);
            isFound = 0;
        }
    }
    // Passes up to count further rows equal to the saved one, stepping back from the first that
    // differs. With count 2 and three equal rows together, the cursor ends on the third.
    for (int32_t passed = 0; passed < count; ++passed) {
        if (!m_tree->Move(1, nullptr, 0)) break;
        if (!CursorRowEquals(saved)) {
            m_tree->Move(-1, nullptr, 0);
            break;
        }
    }
    if (found) *found = isFound;
    return 1;
}

// ---- The sorted variant.

int CSortedColumnIndex::CompareMemoBytes(const stMemoBytes& a, const stMemoBytes& b) {
    // Empty values sort first and equal each other, and are settled before memcmp, as their data
    // pointer may be null. Otherwise bytes decide, then length: "ab" comes before "abc".
    if (a.length == 0 || b.length == 0) return a.length == 0 ? (b.length == 0 ? 0 : -1) : 1;
    const int c = std::memcmp(a.data, b.data, size_t(std::min(a.length, b.length)));
    if (c != 0) return c;
    return a.length == b.length ? 0 : (a.length < b.length ? -1 : 1);
}

// The result is a view into the value's own storage and holds only as long as the value is
// unchanged. NULL and empty values succeed with length 0; false means the address or size could
// not be read.
bool CSortedColumnIndex::HostValueBytes(const CHostValue& value, stMemoBytes& out) {
    out = stMemoBytes{};
    if (value.IsNull() || value.IsEmpty()) return true;
    const void* data = nullptr;
    int64_t length = 0;
    if (value.GetDataAddress(&data) != HOSTSTATUS_OK || value.GetDataSizeNoTerminator(&length) != HOSTSTATUS_OK)
        return false;
    if (data && length > 0) out = stMemoBytes{static_cast<const uint8_t*>(data), length};
    return true;
}

void CSortedColumnIndex::ItemValueBytes(const CItemValue* value, stMemoBytes& out) {
    out = stMemoBytes{};
    if (!value || value->IsNull()) return;
    if (value->GetMode() == VALUE_MODE_HOST_VALUE) {
        if (!HostValueBytes(*value->GetHostValue(), out)) out = stMemoBytes{};
        return;
    }
    const void* data = value->GetDataPointer();
    const int64_t length = value->GetDataLength();
    if (data && length > 0) out = stMemoBytes{static_cast<const uint8_t*>(data), length};
}

// A missing memo list or value counts as empty and still succeeds. False is kept for an entry the
// cache does not have, or a key item that is no memo.
bool CSortedColumnIndex::EntryBytes(int32_t entry, stMemoBytes& out) const {
    const int32_t memoIndex = m_keyItem ? m_keyItem->GetMemoIndex() : -1;
    if (!m_cache || memoIndex < 0 || !m_cache->HasEntry(entry)) return false;
    const CMemoList* list = m_cache->GetMemoListAt(entry);
    ItemValueBytes(list ? list->GetAt(memoIndex) : nullptr, out);
    return true;
}

// Finds the first position whose value is not below the given one, or with upper the first that is
// above it. In a, b, b, c the value b gives 1 and 3. The result is the array's size when no such
// position exists, and -1 when a memo cannot be read.
int32_t CSortedColumnIndex::Bound(const stMemoBytes& value, bool upper) {
    int32_t low = 0, high = int32_t(m_entries.size());
    while (low < high) {
        const int32_t middle = low + (high - low) / 2;
        stMemoBytes m;
        if (!EntryBytes(m_entries[size_t(middle)], m)) return -1;
        const int c = CompareMemoBytes(m, value);
        if (upper ? c <= 0 : c < 0) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return low;
}

// Returns 1 with the position of the last equal value, 0 with a neighbour, or -1 on failure. In a,
// b, b, d the value b gives position 2; c is absent and gives 3 with after, 2 without. A neighbour
// beyond either end is position -1.
int32_t CSortedColumnIndex::BinarySearch(const stMemoBytes& value, bool after, int32_t* position) {
    const int32_t upper = Bound(value, true);
    if (upper < 0) return -1;
    if (upper > 0) {
        stMemoBytes m;
        if (!EntryBytes(m_entries[size_t(upper - 1)], m)) return -1;
        if (CompareMemoBytes(m, value) == 0) {
            *position = upper - 1;
            return 1;
        }
    }
    if (after) {
        *position = upper < int32_t(m_entries.size()) ? upper : -1;
    } else {
        *position = upper - 1;
    }
    return 0;
}

int32_t CSortedColumnIndex::Build() {
    if (!m_cache || !m_keyItem || m_keyItem->GetMemoIndex() < 0) return 0;
    m_entries.clear();
    m_cursor = -1;
    m_lastEmpty = -1;
    m_removed = 0;
    // A stable sort gives the order that inserting the entries one by one
    // would: empty values first in entry order, equal values in entry order.
    std::vector<std::pair<stMemoBytes, int32_t>> rows;
    // The pairs borrow the memo bytes from the cache just for this sort. Afterwards only entry
    // numbers are kept, so later searches read the memos anew and depend on the order still
    // matching them.
    for (int32_t i = 0; i < m_cache->GetCount(); ++i) {
        if (m_cache->GetEntryState(i) != 0) continue;
        stMemoBytes b;
        if (!EntryBytes(i, b)) return 0;
        rows.emplace_back(b, i);
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const auto& a, const auto& b) { return CompareMemoBytes(a.first, b.first) < 0; });
    m_entries.reserve(rows.size());
    for (const auto& [bytes, entry] : rows) {
        if (bytes.length == 0) m_lastEmpty = int32_t(m_entries.size());
        m_entries.push_back(entry);
    }
    return 1;
}

// Places the entry by the memo it holds in the cache now; the value passed in is ignored.
int32_t CSortedColumnIndex::Insert(int32_t entry, const CHostValue*) {
    stMemoBytes b;
    if (!EntryBytes(entry, b)) return 0;
    int32_t at;
    if (b.length == 0) {
        at = m_lastEmpty + 1;  // behind the empty values
        m_lastEmpty = at;
    } else {
        int32_t p = -1;
        const int32_t r = BinarySearch(b, true, &p);
        if (r < 0) return 0;
        // Goes behind the last equal value, else before the first greater one, else at the end. In
        // a, b, b, c a new b has p = 2 and goes in at 3; a d has p = -1 and goes in at 4.
        at = r == 1 ? p + 1 : (p < 0 ? int32_t(m_entries.size()) : p);
    }
    m_entries.insert(m_entries.begin() + at, entry);
    // An insertion at or before the cursor shifts its row up by one, and the cursor follows it.
    if (m_cursor >= at) ++m_cursor;
    return 1;
}

bool CSortedColumnIndex::RecordBytes(const CRecord* record, stMemoBytes& out) const {
    const int32_t memoIndex = m_keyItem ? m_keyItem->GetMemoIndex() : -1;
    const CMemoList* list = record ? record->GetMemoList() : nullptr;
    if (memoIndex < 0) return false;
    ItemValueBytes(list ? list->GetAt(memoIndex) : nullptr, out);
    return true;
}

int32_t CSortedColumnIndex::Update(int32_t entry, const CRecord* before) {
    stMemoBytes was, now;
    if (!RecordBytes(before, was) || !EntryBytes(entry, now)) return 0;
    if (CompareMemoBytes(was, now) == 0) return 1;
    // The entry must come out before it goes in again: its memo has already changed, so at its old
    // place it would break the order that the binary search needs.
    return Remove(entry, nullptr) && Insert(entry, nullptr);
}

int32_t CSortedColumnIndex::RemoveAs(int32_t entry, const CRecord*) { return Remove(entry, nullptr); }

int32_t CSortedColumnIndex::Remove(int32_t entry, const CHostValue*) {
    // Searches by entry number and not by value, so it works after the memo has changed, at the
    // cost of a linear scan. An entry that is not indexed counts as removed.
    const auto it = std::find(m_entries.begin(), m_entries.end(), entry);
    if (it == m_entries.end()) return 1;
    const int32_t at = int32_t(it - m_entries.begin());
    m_entries.erase(it);
    // A removal before the cursor moves its row down by one. When the cursor's own row goes, the
    // index now names the row behind it, so m_removed makes Current answer -1 until a Seek or Find
    // places the cursor again.
    if (at < m_cursor) {
        --m_cursor;
    } else if (at == m_cursor) {
        m_removed = 1;
    }
    // The empty values fill positions 0 to m_lastEmpty, so a removal in that range shortens it by
    // one.
    if (at <= m_lastEmpty) --m_lastEmpty;
    return 1;
}

// As in the tree variant, 1 with *entry at -1 means no row; the cursor then stays where it was.
// Positions are computed in 64 bits, so cursor plus count cannot overflow before the range check.
// *duplicates is always 0 here.
int32_t CSortedColumnIndex::Seek(int32_t direction, int32_t count, int32_t* entry, int32_t* duplicates) {
    if (entry) *entry = -1;
    if (duplicates) *duplicates = 0;
    const int32_t n = int32_t(m_entries.size());
    if (n == 0) return 1;
    const CHostValue* bound = BoundKeyValue();
    stMemoBytes b;
    if (bound && !HostValueBytes(*bound, b)) return 1;
    int64_t position;
    switch (direction) {
    case COLUMN_INDEX_FIRST:
        if (bound) {
            // The first value not below the bound, as the B+tree variant.
            const int32_t p = Bound(b, false);
            if (p < 0 || p >= n) return 1;
            position = int64_t(p) + count - 1;
        } else {
            position = int64_t(count) - 1;
        }
        break;
    case COLUMN_INDEX_LAST:
        if (bound) {
            int32_t p = -1;
            // Yields the last value not above the bound, equal or lower; no such value leaves p at
            // -1 and ends the search.
            if (BinarySearch(b, false, &p) < 0 || p < 0) return 1;
            position = int64_t(p) - (count - 1);
        } else {
            position = int64_t(n) - count;
        }
        break;
    case COLUMN_INDEX_NEXT: position = int64_t(m_cursor) + count; break;
    case COLUMN_INDEX_PREVIOUS: position = int64_t(m_cursor) - count; break;
    default:
        if (m_removed) return 1;
        position = m_cursor;
        break;
    }
    if (position < 0 || position >= n) return 1;
    m_cursor = int32_t(position);
    m_removed = 0;
    if (entry) *entry = m_entries[size_t(m_cursor)];
    return 1;
}

int32_t CSortedColumnIndex::Current() {
    // The cursor is -1 after Build, and can equal the array's size after a Find for a value above
    // all others.
    if (m_removed || m_cursor < 0 || m_cursor >= int32_t(m_entries.size())) return -1;
    return m_entries[size_t(m_cursor)];
}

int32_t CSortedColumnIndex::Find(int32_t entry, int32_t count, int32_t* found) {
    if (found) *found = 0;
    if (entry >= 0) {
        const auto it = std::find(m_entries.begin(), m_entries.end(), entry);
        // An entry that is not in the array returns 0 and leaves the cursor alone.
        if (it == m_entries.end()) return 0;
        m_cursor = int32_t(it - m_entries.begin());
        m_removed = 0;
        if (found) *found = 1;
        return 1;
    }
    const CRecord* saved = SavedRecord();
    const int32_t memoIndex = m_keyItem ? m_keyItem->GetMemoIndex() : -1;
    if (!saved || memoIndex < 0) return 0;
    stMemoBytes b;
    const CMemoList* list = saved->GetMemoList();
    ItemValueBytes(list ? list->GetAt(memoIndex) : nullptr, b);
    // The two bounds enclose the entries whose memo equals the saved one: in a, b, b, c a saved b
    // gives the range from 1 up to, but not including, 3.
    const int32_t first = Bound(b, false);
    const int32_t end = Bound(b, true);
    if (first < 0 || end < 0) return 0;
    m_removed = 0;
    if (first == end) {
        m_cursor = first;  // the first greater value, or the count
        return 1;
    }
    int32_t at = first;
    while (at < end && !m_cache->EntryEquals(m_entries[size_t(at)], saved)) ++at;
    int32_t isFound = 1;
    if (at == end) {
        at = first;
        // When no whole row matches, the cursor takes the first entry of the range. A lone entry
        // with the same memo still counts as found, as in the tree variant, while several leave it
        // undecided.
        if (end - first > 1) isFound = 0;
    }
    for (int32_t passed = 0; passed < count && at + 1 < end; ++passed) {
        if (!m_cache->EntryEquals(m_entries[size_t(at) + 1], saved)) break;
        ++at;
    }
    m_cursor = at;
    if (found) *found = isFound;
    return 1;
}
