// Record identifiers: what names a row so that the record cache
// (its hash index by identifier) finds it again after the cursor moved. An
// identifier serializes itself into a key that the cache stores and indexes,
// and installs its kind's compare and hash functions on that index
// (core/HashTable.h). Two kinds exist:
//   - RECORD_ID_VALUES (1), CRecordValuesId: the row's whole values, i.e.
//     the block of its row buffer (records/RowBuffer.h) and its memo list.
//     It refers to the record's storage without holding it: it stays valid
//     while the record's values exist (a record re-points or releases its
//     identifier before its values go). This driver identifies every record
//     this way.
//   - RECORD_ID_VALUE (3), CValueRecordId: one item value, held counted.
//
// Serialized keys (packed, little-endian):
//   kind 1, 28 bytes: uint32 hash; int64 length; pointer to the values;
//           pointer to the memo list;
//   kind 3: uint32 hash; uint32 length of the data; the data bytes, zero
//           padded to the value's capacity (to its data length when that is
//           longer).
// The hash field is the identifier's Hash; StoredKeyHash reads it back.
//
// Identifiers are CRefCounted (slot 0 deleting destructor, slot 1 Release,
// then the operations below in order); the operations that make one answer it
// with one reference for the caller, or null when memory runs out.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/RefCounted.h"

class CHashTable;
class CItemValue;
class CMemoList;
class CRecord;
class CTString;

enum : int32_t {
    RECORD_ID_VALUES = 1,
    RECORD_ID_VALUE = 3,
};

#pragma pack(push, 1)
struct stRecordValuesIdKey {
    uint32_t hash;
    int64_t length;
    const uint8_t* values;
    CMemoList* memoList;
};
struct stValueIdKey {
    uint32_t hash;
    uint32_t length;
    // The data bytes follow.
};
#pragma pack(pop)
static_assert(sizeof(stRecordValuesIdKey) == 28 && offsetof(stRecordValuesIdKey, length) == 4 &&
              offsetof(stRecordValuesIdKey, values) == 12 && offsetof(stRecordValuesIdKey, memoList) == 20);
static_assert(sizeof(stValueIdKey) == 8 && offsetof(stValueIdKey, length) == 4);

class CRecordId : public CRefCounted {
public:
    virtual int32_t GetKind() const = 0;
    // A new identifier of the same kind for the record.
    virtual CRecordId* CloneForRecord(const CRecord* record) const = 0;
    // Same kind and same identity (kind 1: same length and bytes, memo lists
    // not compared; kind 3: equal values).
    virtual bool Equals(const CRecordId* other) const = 0;
    // Kind 1 re-points at the record's values and memo list; kind 3 copies
    // the source's value. 1, or 0 when the source does not fit.
    virtual int32_t AssignFor(const CRecord* record, const CRecordId* source) = 0;
    virtual int64_t GetSerializedSize() const = 0;
    // Writes the key (GetSerializedSize bytes) into the target.
    virtual void Serialize(void* target) const = 0;
    // Takes its identity from a key of its kind; 1, or 0 when it cannot.
    virtual int32_t Deserialize(const void* key) = 0;
    // The sum of the 32-bit little-endian words of the identity's bytes, then
    // of the remaining bytes, modulo 2^32.
    virtual uint32_t Hash() const = 0;
    // The text becomes the prefix followed by the identity's trace text.
    virtual void AppendDumpText(CTString& text, const char16_t* prefix) const = 0;
    // Installs the kind's compare function and StoredKeyHash on the index.
    virtual void RegisterComparators(CHashTable* table) const = 0;

protected:
    CRecordId() = default;
    ~CRecordId() = default;
};

class CRecordValuesId final : public CRecordId {
public:
    // Over stored bytes (a cached row) or a record's block.
    CRecordValuesId(const void* data, int64_t length, CMemoList* memoList)
        : m_data(static_cast<const uint8_t*>(data)), m_length(length), m_memoList(memoList) {}
    explicit CRecordValuesId(const CRecord* record) { PointAt(record); }
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }

    // A new kind-1 identifier over stored bytes, with one reference; null
    // when memory runs out.
    static CRecordValuesId* CRecordValuesIdFromData(const void* data, int64_t length, CMemoList* memoList);

    int32_t GetKind() const override { return RECORD_ID_VALUES; }
    CRecordId* CloneForRecord(const CRecord* record) const override;
    bool Equals(const CRecordId* other) const override;
    int32_t AssignFor(const CRecord* record, const CRecordId* source) override;
    int64_t GetSerializedSize() const override { return int64_t(sizeof(stRecordValuesIdKey)); }
    void Serialize(void* target) const override;
    int32_t Deserialize(const void* key) override;
    uint32_t Hash() const override;
    void AppendDumpText(CTString& text, const char16_t* prefix) const override;
    void RegisterComparators(CHashTable* table) const override;

    const uint8_t* GetData() const { return m_data; }
    int64_t GetLength() const { return m_length; }
    CMemoList* GetMemoList() const { return m_memoList; }

private:
    void PointAt(const CRecord* record);

    const uint8_t* m_data = nullptr;
    int64_t m_length = 0;
    CMemoList* m_memoList = nullptr;
};

class CValueRecordId final : public CRecordId {
public:
    // Holds the value (one internal reference taken; null holds none).
    explicit CValueRecordId(CItemValue* value);
    void DeletingDestructor(uint32_t flags) override { DestroyRefCounted(this, flags); }
    ~CValueRecordId();

    int32_t GetKind() const override { return RECORD_ID_VALUE; }
    CRecordId* CloneForRecord(const CRecord* record) const override;
    bool Equals(const CRecordId* other) const override;
    int32_t AssignFor(const CRecord* record, const CRecordId* source) override;
    int64_t GetSerializedSize() const override;
    void Serialize(void* target) const override;
    int32_t Deserialize(const void* key) override;
    uint32_t Hash() const override;
    void AppendDumpText(CTString& text, const char16_t* prefix) const override;
    void RegisterComparators(CHashTable* table) const override;

    CItemValue* GetValue() const { return m_value; }

private:
    CItemValue* m_value = nullptr;
};

// The hash index's functions over serialized keys (void* keys point at a
// key's first byte). Compare functions answer 0 for equal keys.
uint32_t StoredKeyHash(void* key);
// The two value areas over their length; keys of different lengths differ.
int CompareRecordValuesIdKeys(void* a, void* b);
// The data bytes over the shorter length; on a tie the shorter key first.
int CompareValueIdKeys(void* a, void* b);

// For the record store.
void SerializeRecordIdInto(const CRecordId* identifier, void* target);
int32_t DeserializeRecordIdFrom(const void* key, CRecordId* identifier);
int64_t RecordIdSerializedSize(const CRecordId* identifier);
