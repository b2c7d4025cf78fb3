// The two kinds of record identifier, their serialized keys and the hash
// index functions over those keys (records/RecordId.h).
#include "records/RecordId.h"

#include <cstring>
#include <new>

#include "core/HashTable.h"
#include "core/TString.h"
#include "records/ItemValue.h"
#include "records/Record.h"
#include "records/RowBuffer.h"
#include "records/ValueHolder.h"

namespace {

// Keys are packed byte areas with no alignment promise, so fields are copied out with memcpy
// instead of being read through a cast pointer.
uint32_t ReadUInt32(const void* p) {
    uint32_t v = 0;
    std::memcpy(&v, p, sizeof v);
    return v;
}

stRecordValuesIdKey ReadValuesKey(const void* key) {
    stRecordValuesIdKey k;
    std::memcpy(&k, key, sizeof k);
    return k;
}

}  // namespace

// ---- Kind 1: the record's values.

void CRecordValuesId::PointAt(const CRecord* record) {
    // All three fields are rewritten on each call, so nothing of a previously named record stays
    // behind. Only addresses are taken: no bytes are copied and no reference is added.
    const CRowBuffer* values = record ? record->GetValues() : nullptr;
    m_data = values ? values->GetBlock() : nullptr;
    m_length = RowBufferSize(values);
    m_memoList = record ? record->GetMemoList() : nullptr;
}

CRecordValuesId* CRecordValuesId::CRecordValuesIdFromData(const void* data, int64_t length, CMemoList* memoList) {
    CRecordValuesId* id = new (std::nothrow) CRecordValuesId(data, length, memoList);
    if (id) id->AddRef();
    return id;
}

CRecordId* CRecordValuesId::CloneForRecord(const CRecord* record) const {
    CRecordValuesId* id = new (std::nothrow) CRecordValuesId(record);
    if (id) id->AddRef();
    return id;
}

bool CRecordValuesId::Equals(const CRecordId* other) const {
    if (!other || other->GetKind() != RECORD_ID_VALUES) return false;
    const CRecordValuesId* o = static_cast<const CRecordValuesId*>(other);
    if (m_length != o->m_length) return false;
    // The lengths are equal here. Two empty identities match, and one shared block needs no byte
    // comparison.
    if (m_length <= 0 || m_data == o->m_data) return true;
    if (!m_data || !o->m_data) return false;
    return std::memcmp(m_data, o->m_data, size_t(m_length)) == 0;
}

// The source is ignored: a kind 1 identity follows from the record alone, so this succeeds even
// for a null record.
int32_t CRecordValuesId::AssignFor(const CRecord* record, const CRecordId*) {
    PointAt(record);
    return 1;
}

void CRecordValuesId::Serialize(void* target) const {
    if (!target) return;
    // The key carries the address of the row, not its bytes, while the hash is fixed at this
    // moment. If the bytes change afterwards, the key must be serialized again, or its stored hash
    // no longer agrees with what the compare function sees.
    const stRecordValuesIdKey key{Hash(), m_length, m_data, m_memoList};
    std::memcpy(target, &key, sizeof key);
}

// The stored hash is not taken over; Hash() works it out again from the bytes the key points at.
int32_t CRecordValuesId::Deserialize(const void* key) {
    if (!key) return 0;
    const stRecordValuesIdKey k = ReadValuesKey(key);
    m_length = k.length;
    m_data = k.values;
    m_memoList = k.memoList;
    return 1;
}

// The memo list stays out of the hash just as it stays out of Equals and the key comparison, so
// equal identities hash alike.
uint32_t CRecordValuesId::Hash() const { return uint32_t(HashDataBytes(m_data, m_length)); }

void CRecordValuesId::AppendDumpText(CTString& text, const char16_t* prefix) const {
    text.Format(u"%srecord values (%d bytes)", prefix ? prefix : u"", int(m_length));
}

void CRecordValuesId::RegisterComparators(CHashTable* table) const {
    if (!table) return;
    // Both functions read raw key bytes in the kind 1 layout, so the table may hold keys of this
    // kind only. The hash function returns the stored field and does not go through the row again.
    table->SetCompareFunction(CompareRecordValuesIdKeys);
    table->SetHashFunction(StoredKeyHash);
}

// ---- Kind 3: one item value.

CValueRecordId::CValueRecordId(CItemValue* value) : m_value(value) { RetainElement(value); }

CValueRecordId::~CValueRecordId() { ReleaseSharedObject(m_value); }

CRecordId* CValueRecordId::CloneForRecord(const CRecord*) const {
    CItemValue* copy = nullptr;
    try {
        if (m_value) copy = m_value->Clone();
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // The release below also runs when this allocation fails, so the clone is not leaked on that
    // path.
    CValueRecordId* id = new (std::nothrow) CValueRecordId(copy);
    ReleaseSharedObject(copy);  // the identifier holds its own reference
    if (id) id->AddRef();
    return id;
}

bool CValueRecordId::Equals(const CRecordId* other) const {
    if (!other || other->GetKind() != RECORD_ID_VALUE) return false;
    return ValueHoldersEqual(m_value, static_cast<const CValueRecordId*>(other)->m_value);
}

int32_t CValueRecordId::AssignFor(const CRecord*, const CRecordId* source) {
    if (!source || source->GetKind() != RECORD_ID_VALUE) return 0;
    const CItemValue* value = static_cast<const CValueRecordId*>(source)->m_value;
    // Sharing one value object, or holding none on both sides, already means equal identity, so
    // there is nothing to copy.
    if (source == this || value == m_value) return 1;
    if (m_value) return m_value->CopyFrom(value);
    if (!value) return 1;
    try {
        // With no value of its own yet, the identifier keeps the clone's reference as its own,
        // which the destructor gives back.
        m_value = value->Clone();
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int64_t CValueRecordId::GetSerializedSize() const {
    if (!m_value) return int64_t(sizeof(stValueIdKey));
    const int64_t capacity = m_value->GetCapacity();
    // A value without a data pointer counts as length 0, here and in Serialize, so both agree on
    // the size. With capacity 10 and 4 data bytes the key takes 8 + 10 = 18 bytes; with 12 data
    // bytes it takes 20.
    const int64_t length = m_value->GetDataPointer() ? m_value->GetDataLength() : 0;
    // The data always fits the key, even when it outgrew the capacity.
    const int64_t room = length > capacity ? length : capacity;
    return int64_t(sizeof(stValueIdKey)) + (room > 0 ? room : 0);
}

void CValueRecordId::Serialize(void* target) const {
    if (!target) return;
    const int64_t size = GetSerializedSize();
    const void* data = m_value ? m_value->GetDataPointer() : nullptr;
    const int64_t length = data ? m_value->GetDataLength() : 0;
    const stValueIdKey header{Hash(), uint32_t(length > 0 ? length : 0)};
    uint8_t* out = static_cast<uint8_t*>(target);
    std::memcpy(out, &header, sizeof header);
    // The target must have room for the full serialized size. For capacity 10 and 4 data bytes,
    // room is 10 and n is 4, so the last 6 bytes are zeroed and no stale memory stays in the key.
    const int64_t room = size - int64_t(sizeof header);
    const int64_t n = length > 0 ? length : 0;
    if (n > 0) std::memcpy(out + sizeof header, data, size_t(n));
    if (room > n) std::memset(out + sizeof header + n, 0, size_t(room - n));
}

int32_t CValueRecordId::Deserialize(const void* key) {
    // The key holds bytes but no type, so a value that is already set must be present to receive
    // them.
    if (!key || !m_value || m_value->IsUnset()) return 0;
    stValueIdKey header;
    std::memcpy(&header, key, sizeof header);
    // Just the recorded length is passed on, which leaves the zero padding out of the value.
    m_value->SetRawBytes(static_cast<const uint8_t*>(key) + sizeof header, int64_t(header.length));
    return 1;
}

uint32_t CValueRecordId::Hash() const { return m_value ? uint32_t(m_value->Hash()) : 0; }

void CValueRecordId::AppendDumpText(CTString& text, const char16_t* prefix) const {
    text.Assign(nullptr);
    if (m_value) {
        m_value->AppendDumpText(text, prefix, false);
    } else {
        text.Format(u"%sNULL", prefix ? prefix : u"");
    }
}

void CValueRecordId::RegisterComparators(CHashTable* table) const {
    if (!table) return;
    table->SetCompareFunction(CompareValueIdKeys);
    table->SetHashFunction(StoredKeyHash);
}

// ---- Key functions.

uint32_t StoredKeyHash(void* key) { return key ? ReadUInt32(key) : 0; }

// Unequal rows are ordered by length first, then by bytes, with null before non-null. The row
// blocks are read through the pointers in the keys, so they must still exist whenever a key is
// compared.
int CompareRecordValuesIdKeys(void* a, void* b) {
    if (a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    const stRecordValuesIdKey ka = ReadValuesKey(a);
    const stRecordValuesIdKey kb = ReadValuesKey(b);
    // Every row of one cache has one layout; a length that differs is
    // another row, never a reason to read past the shorter block.
    if (ka.length != kb.length) return ka.length < kb.length ? -1 : 1;
    if (ka.length <= 0 || ka.values == kb.values) return 0;
    if (!ka.values || !kb.values) return ka.values ? 1 : -1;
    return std::memcmp(ka.values, kb.values, size_t(ka.length));
}

int CompareValueIdKeys(void* a, void* b) {
    if (a == b) return 0;
    if (!a || !b) return a ? 1 : -1;
    // Offset 4 is the length field, right after the hash.
    const uint32_t la = ReadUInt32(static_cast<const uint8_t*>(a) + 4);
    const uint32_t lb = ReadUInt32(static_cast<const uint8_t*>(b) + 4);
    const uint32_t n = la < lb ? la : lb;
    if (n > 0) {
        const int c = std::memcmp(static_cast<const uint8_t*>(a) + sizeof(stValueIdKey),
                                  static_cast<const uint8_t*>(b) + sizeof(stValueIdKey), n);
        if (c != 0) return c;
    }
    // Padding never takes part. Data 01 02 against 01 02 00 ties over 2 bytes, then the shorter
    // one sorts first, giving -1.
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

void SerializeRecordIdInto(const CRecordId* identifier, void* target) {
    if (identifier) identifier->Serialize(target);
}

int32_t DeserializeRecordIdFrom(const void* key, CRecordId* identifier) {
    return identifier ? identifier->Deserialize(key) : 0;
}

// Null gives size 0, matching SerializeRecordIdInto, which writes nothing for null.
int64_t RecordIdSerializedSize(const CRecordId* identifier) {
    return identifier ? identifier->GetSerializedSize() : 0;
}
