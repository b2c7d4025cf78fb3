// The storage side of CItemValue (records/ItemValue.h): construction and
// modes, descriptions, binding for raw stores, NULL and raw bytes, copying,
// cloning, equality, ordering, hashing and memo files. The conversions are in
// records/ItemValueConvert.cpp.
#include "records/ItemValue.h"

#include <cstring>

#include "host/ErrorContext.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"

namespace {

// Reduces a 64-bit difference to its sign before it is returned as an int; a plain cast could drop
// the high bits of a large length difference and turn the order round.
int Sign(int64_t v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

// Narrow texts compared as unsigned bytes up to the first NUL or their end.
int CompareNarrowBounded(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb) {
    // The loop has no bound of its own: a side that is null or past its end reads as 0, which ends
    // it. "AB" against "ABC" compares 0 with 'C' at index 2 and answers -1, while "AB" against
    // "AB" meets two zeros there and answers 0.
    for (int64_t i = 0;; ++i) {
        unsigned ca = (a && i < la) ? a[i] : 0;
        unsigned cb = (b && i < lb) ? b[i] : 0;
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

// UTF-16 texts compared unit by unit up to the first NUL or their end; the
// bytes may be unaligned (a row slot), so units are read with memcpy.
int CompareWideBounded(const uint8_t* a, int64_t la, const uint8_t* b, int64_t lb) {
    for (int64_t i = 0;; ++i) {
        char16_t ca = 0, cb = 0;
        // Lengths count bytes, so a unit is read only when both of its bytes lie inside. With la =
        // 5 the units at 0 and 1 are read and the odd fifth byte is ignored.
        if (a && (i + 1) * 2 <= la) std::memcpy(&ca, a + i * 2, 2);
        if (b && (i + 1) * 2 <= lb) std::memcpy(&cb, b + i * 2, 2);
        if (ca != cb) return ca < cb ? -1 : 1;
        if (ca == 0) return 0;
    }
}

}  // namespace

CItemValue::CItemValue(CErrorContext* context, CSqlConnection* connection)
    : m_connection(connection), m_errorContext(CHostRef<CErrorContext>::Retain(context)) {}

// The descriptions go before the error context, as they always have.
CItemValue::~CItemValue() {
    DropDescriptions();
    m_errorContext.Reset();
}

// Releases the references only. The held type stays as the last primary set it, so a caller that
// wants an untyped value clears the type itself, as Reset does.
void CItemValue::DropDescriptions() {
    m_primary.Reset();
    m_secondary.Reset();
}

void CItemValue::SetHeldType(uint32_t hostType) {
    if (m_value.GetTypeCode() == hostType) return;
    m_value.SetType(hostType);
    // A bound m_data and m_capacity were chosen for the old type's storage, so the next raw store
    // has to bind again.
    m_bound = 0;
}

void CItemValue::InitAsValue(uint32_t hostType, int64_t size) {
    DropDescriptions();
    m_bound = 0;
    // The held value passes through the empty type first, so that it starts empty even when the
    // new type is the one it already had.
    m_value.SetType(HOSTTYPE_EMPTY);
    m_value.SetType(hostType);
    m_mode = VALUE_MODE_HOST_VALUE;
    // There is no data pointer until BindToValueStorage sets one. Until then GetDataPointer still
    // works, because in this mode it asks the held value and not m_data.
    m_data = nullptr;
    m_length = size;
    m_capacity = size;
}

void CItemValue::InitOnCallerBuffer(void* buffer, int64_t capacity) {
    DropDescriptions();
    m_bound = 0;
    m_value.SetType(HOSTTYPE_EMPTY);
    m_mode = VALUE_MODE_CALLER_BUFFER;
    m_data = static_cast<uint8_t*>(buffer);
    // A null buffer or a capacity of zero or less gives capacity 0, and later stores then copy
    // nothing. Set the descriptions after this call: it drops the old ones and leaves the value
    // untyped until a primary gives it a host type.
    m_capacity = buffer && capacity > 0 ? capacity : 0;
    m_length = m_capacity;
}

void CItemValue::Reset() {
    // The connection and the error context survive a reset, so the same object can be set up again
    // with InitAsValue or InitOnCallerBuffer.
    DropDescriptions();
    m_value.SetType(HOSTTYPE_EMPTY);
    m_mode = VALUE_MODE_NONE;
    m_data = nullptr;
    m_length = 0;
    m_capacity = 0;
    m_bound = 0;
}

void CItemValue::SetDescriptions(IItemDescription* primary, IItemDescription* secondary) {
    // The new reference is taken before the old one goes.
    if (secondary != m_secondary.Get()) m_secondary = CHostRef<IItemDescription>::Retain(secondary);
    // Only a new, non-null primary changes the held type. A null primary is released without
    // touching the type, and the secondary has no say in it.
    if (primary != m_primary.Get()) {
        m_primary = CHostRef<IItemDescription>::Retain(primary);
        if (primary) SetHeldType(ItemTypeToHostType(primary->GetItemType()));
    }
}

int32_t CItemValue::GetPrimaryItemType() const { return m_primary ? m_primary->GetItemType() : 0; }
int32_t CItemValue::GetSecondaryItemType() const { return m_secondary ? m_secondary->GetItemType() : 0; }

// The fallback to the secondary serves to name the item, as in RaiseConversionError. Code that
// decides a slot's layout asks GetPrimaryItemType instead, so a secondary alone does not change
// how bytes are stored.
int32_t CItemValue::GetItemType() const {
    if (m_primary) return m_primary->GetItemType();
    if (m_secondary) return m_secondary->GetItemType();
    return 0;
}

const char16_t* CItemValue::GetTableName() const {
    if (m_primary) return m_primary->GetSqlTableName();
    if (m_secondary) return m_secondary->GetSqlTableName();
    return nullptr;
}

const char16_t* CItemValue::GetItemName() const {
    if (m_primary) return m_primary->GetName();
    if (m_secondary) return m_secondary->GetName();
    return nullptr;
}

const void* CItemValue::GetDataPointer() const {
    // The qualified call bypasses virtual dispatch. The override of VirtualGetDataPointer in this
    // class calls GetDataPointer, so an unqualified call here would recurse without end;
    // GetDataLength does the same for the same reason.
    if (m_mode == VALUE_MODE_HOST_VALUE) return CValueHolder::VirtualGetDataPointer();
    if (m_mode == VALUE_MODE_CALLER_BUFFER) return m_data;
    return nullptr;
}

int64_t CItemValue::GetDataLength() const {
    if (m_mode == VALUE_MODE_HOST_VALUE) return CValueHolder::VirtualGetDataLength();
    return m_length;
}

int32_t CItemValue::BindForStore() {
    // A bound value returns before the BeforeBind hook, so the hook runs only when a binding is
    // really made. A buffer needs just the flag, since InitOnCallerBuffer has already set its
    // pointer and capacity.
    if (m_bound) return 1;
    if (!BeforeBind()) return 0;
    switch (m_mode) {
    case VALUE_MODE_HOST_VALUE: return BindToValueStorage();
    case VALUE_MODE_CALLER_BUFFER: m_bound = 1; return 1;
    default: return 0;
    }
}

// The text sizes include the terminator: a date has 8 digits, so 9 bytes narrow and 18 as UTF-16;
// a time has 9 digits, so 10 and 20. A decimal counts 8 because its storage holds a pointer to the
// decimal object, not its digits.
int64_t CItemValue::FixedStorageCapacity(uint32_t type) {
    switch (type) {
    case HOSTTYPE_BOOLEAN: return 4;
    case HOSTTYPE_UINT8: case HOSTTYPE_INT8: return 1;
    case HOSTTYPE_UINT16: case HOSTTYPE_INT16: return 2;
    case HOSTTYPE_UINT32: case HOSTTYPE_INT32: case HOSTTYPE_FLOAT: return 4;
    case HOSTTYPE_UINT64: case HOSTTYPE_INT64: case HOSTTYPE_DOUBLE: case HOSTTYPE_UINT64_UNCHECKED:
    case HOSTTYPE_NUMERIC: case HOSTTYPE_DATETIME: case HOSTTYPE_DURATION:
        return 8;
    case HOSTTYPE_CURRENCY: return 10;
    case HOSTTYPE_ANSI_CHAR: return 2;
    case HOSTTYPE_WIDE_CHAR: return 4;
    case HOSTTYPE_DATE_TEXT: return 18;
    case HOSTTYPE_TIME_TEXT: return 20;
    case HOSTTYPE_ANSI_DATE_TEXT: return 9;
    case HOSTTYPE_ANSI_TIME_TEXT: return 10;
    default: return 0;
    }
}

int32_t CItemValue::BindToValueStorage() {
    const uint32_t type = m_value.GetTypeCode();
    if (type == HOSTTYPE_EMPTY) {
        m_value.SetNullFlag();
    } else if (int64_t capacity = FixedStorageCapacity(type)) {
        // Only types kept inside the value get here. Strings and binary values have capacity 0 in
        // the table and keep m_data and m_capacity as they were; they are stored through the held
        // value's own methods.
        m_data = m_value.GetStorageBytes();
        m_capacity = capacity;
    }
    m_bound = 1;
    return 1;
}

void CItemValue::PrepareStore(bool clearNull) {
    if (clearNull) m_value.ClearFlags();
}

void CItemValue::ZeroFillBuffer() {
    if (m_data && m_capacity > 0) std::memset(m_data, 0, size_t(m_capacity));
}

// Call it after the bytes are written, because it clears only what lies behind `length`. With
// capacity 10 and length 4, bytes 4 to 9 become zero and m_length becomes 4. The zeroed tail is
// also what terminates a text that was cut to TextRoom.
void CItemValue::FinishBufferStore(int64_t length) {
    m_value.ClearFlags();
    if (length < 0) length = 0;
    if (length > m_capacity) length = m_capacity;
    if (m_data && length < m_capacity) std::memset(m_data + length, 0, size_t(m_capacity - length));
    m_length = length;
}

int64_t CItemValue::TextRoom() const {
    const uint32_t type = m_value.GetTypeCode();
    int64_t room = m_capacity;
    if (IsWideTextHostType(type)) {
        // A UTF-16 slot of 11 bytes gives 11 - 2 = 9, rounded down to 8, which is room for four
        // units. A slot of one byte goes negative here and is raised to 0 at the end.
        room -= 2;
        room &= ~int64_t(1);
    } else if (IsNarrowTextHostType(type)) {
        // A fixed text slot is filled to its end and needs no terminator.
        if (GetPrimaryItemType() != ITEM_FIXED_TEXT) room -= 1;
    }
    return room < 0 ? 0 : room;
}

void CItemValue::SetNull() {
    // The present type code is passed along so that the value stays typed and later stores still
    // know how to convert.
    MakeNullValue(m_value, m_value.GetTypeCode());
    if (m_mode == VALUE_MODE_CALLER_BUFFER) {
        ZeroFillBuffer();
        m_length = 0;
    }
}

int32_t CItemValue::StoreLengthPrefixedBinary(const void* bytes, int64_t length) {
    int64_t n = length < 0 ? 0 : length;
    // The two prefix bytes come out of the slot first: 20 bytes for a slot of 12 are cut to 10,
    // the prefix says 10 and the stored length is 12. The prefix has 16 bits, so 65535 is the most
    // it can announce. A slot under two bytes makes n negative, which is raised to 0, and gets no
    // prefix at all.
    if (n > m_capacity - 2) n = m_capacity - 2;
    if (n > 0xFFFF) n = 0xFFFF;
    if (n < 0) n = 0;
    if (m_capacity >= 2) {
        uint16_t prefix = uint16_t(n);
        std::memcpy(m_data, &prefix, 2);
        if (n > 0) std::memcpy(m_data + 2, bytes, size_t(n));
        FinishBufferStore(2 + n);
    } else {
        FinishBufferStore(0);
    }
    return 1;
}

void CItemValue::SetRawBytes(const void* bytes, int64_t length) {
    static const uint8_t kNoBytes[1] = {0};
    // A negative length means no bytes here, unlike in the text setters, where it means up to the
    // NUL. The static byte keeps the pointer non-null for the calls below; SetServerData stores an
    // empty cell this way.
    if (!bytes || length < 0) {
        bytes = kNoBytes;
        length = 0;
    }
    if (m_mode == VALUE_MODE_HOST_VALUE) {
        m_value.SetData(bytes, length);
        m_value.ClearFlags();
        return;
    }
    if (m_mode != VALUE_MODE_CALLER_BUFFER) return;
    m_value.ClearFlags();
    if (m_value.GetTypeCode() == HOSTTYPE_BINARY && GetPrimaryItemType() == ITEM_BINARY) {
        StoreLengthPrefixedBinary(bytes, length);
        return;
    }
    const uint32_t type = m_value.GetTypeCode();
    int64_t room = (IsWideTextHostType(type) || IsNarrowTextHostType(type)) ? TextRoom() : m_capacity;
    int64_t n = length < room ? length : room;
    // UTF-16 keeps whole code units.
    if (IsWideTextHostType(type)) n &= ~int64_t(1);
    // memmove allows the source bytes to overlap the slot itself.
    if (n > 0) std::memmove(m_data, bytes, size_t(n));
    FinishBufferStore(n);
}

int32_t CItemValue::CopyFrom(const CItemValue* other) {
    if (!other) {
        SetNull();
        return 1;
    }
    if (other == this) return 1;
    m_connection = other->m_connection;
    if (other->m_mode == VALUE_MODE_NONE) {
        // Reset drops the descriptions, so it must come before they are copied. The target then
        // has the source's item and type but still holds no value.
        Reset();
        SetDescriptions(other->m_primary.Get(), other->m_secondary.Get());
        return 1;
    }
    // A bound target of the same type keeps its place, so a value on a row slot stays on that slot
    // and receives the content through SetValue, whose failure becomes the result. Any other
    // target is turned into a host value below and lets go of its buffer.
    if (m_bound && m_value.GetTypeCode() == other->m_value.GetTypeCode()) {
        int32_t result = 1;
        if (m_mode == VALUE_MODE_HOST_VALUE && other->m_mode == VALUE_MODE_HOST_VALUE) {
            m_value = other->m_value;
        } else {
            CHostValue value;
            other->GetValue(value);
            result = SetValue(value);
        }
        SetDescriptions(other->m_primary.Get(), other->m_secondary.Get());
        return result;
    }
    // The order matters: InitAsValue drops the descriptions, and SetDescriptions may re-type and
    // so empty the held value. The content is therefore copied last.
    InitAsValue(other->m_value.GetTypeCode(), other->m_capacity);
    SetDescriptions(other->m_primary.Get(), other->m_secondary.Get());
    if (other->m_mode == VALUE_MODE_HOST_VALUE) {
        m_value = other->m_value;
    } else {
        other->GetValue(m_value);
    }
    return 1;
}

CItemValue* CItemValue::Clone() const {
    CItemValue* copy = new CItemValue(m_errorContext.Get(), m_connection);
    // The caller's reference is taken before the copy is filled. A new value is not bound, so
    // CopyFrom gives the clone of a slot value its own host value and not a pointer into the slot.
    copy->AddInternalReference();
    copy->CopyFrom(this);
    return copy;
}

bool CItemValue::Equals(const CItemValue& other) const {
    if (&other == this) return true;
    if (IsUnset() && other.IsUnset()) return true;
    const bool thisMissing = IsUnset() || IsNull();
    const bool otherMissing = other.IsUnset() || other.IsNull();
    // An unset value and a NULL one count as the same here, just as Compare answers 0 for them.
    if (thisMissing || otherMissing) return thisMissing && otherMissing;
    if (m_mode == VALUE_MODE_HOST_VALUE && other.m_mode == VALUE_MODE_HOST_VALUE) {
        return CValueHolder::Equals(other);
    }
    return Compare(other) == 0;
}

int32_t CItemValue::Compare(const CItemValue& other) const {
    if (&other == this) return 0;
    const bool thisMissing = IsUnset() || IsNull();
    const bool otherMissing = other.IsUnset() || other.IsNull();
    if (thisMissing || otherMissing) return thisMissing == otherMissing ? 0 : (thisMissing ? -1 : 1);

    const uint32_t ta = m_value.GetTypeCode();
    const uint32_t tb = other.m_value.GetTypeCode();
    const uint8_t* pa = static_cast<const uint8_t*>(GetDataPointer());
    const uint8_t* pb = static_cast<const uint8_t*>(other.GetDataPointer());
    const int64_t la = GetDataLength();
    const int64_t lb = other.GetDataLength();
    // Equal bytes are equal values; the byte order is the value order only
    // for narrow text, so other types go on to a typed comparison.
    if (ta == tb && la == lb && pa && pb) {
        // memcmp settles equality for any type but not order: stored little-endian, 256 begins
        // with byte 00 and 1 with byte 01, so byte order would put 256 first.
        int c = la > 0 ? std::memcmp(pa, pb, size_t(la)) : 0;
        if (c == 0) return 0;
        if (IsNarrowTextHostType(ta)) return c < 0 ? -1 : 1;
    }
    // Reached when type or length differ. Ending at the first NUL makes "ab" of length 2 equal to
    // "ab" followed by zero filling in a longer slot.
    if (IsNarrowTextHostType(ta) && IsNarrowTextHostType(tb)) return CompareNarrowBounded(pa, la, pb, lb);
    if (IsWideTextHostType(ta) && IsWideTextHostType(tb)) return CompareWideBounded(pa, la, pb, lb);

    CHostValue va, vb;
    if (GetValue(va) && other.GetValue(vb)) {
        int32_t result = 0;
        // Statuses below 100 count as success, and the host's result is reduced to -1, 0 or 1.
        if (va.Compare(vb, &result) < 100) return result < 0 ? -1 : result > 0 ? 1 : 0;
    }
    // Values the host cannot compare still get a stable order.
    if (ta != tb) return ta < tb ? -1 : 1;
    // The shared prefix decides first; when it is equal, the shorter value sorts lower.
    int64_t common = la < lb ? la : lb;
    int c = (pa && pb && common > 0) ? std::memcmp(pa, pb, size_t(common)) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return Sign(la - lb);
}

uint64_t CItemValue::Hash() const {
    if (m_mode == VALUE_MODE_HOST_VALUE) return CValueHolder::Hash();
    if (m_mode != VALUE_MODE_CALLER_BUFFER) return 0;
    // As the value read out hashes, so that equal values of either mode
    // hash alike.
    CHostValue value;
    if (!GetValue(value) || value.IsEmpty()) return 0;
    const void* data = nullptr;
    int64_t size = 0;
    if (value.GetDataAddress(&data) != HOSTSTATUS_OK || value.GetDataSize(&size) != HOSTSTATUS_OK) return 0;
    return HashDataBytes(data, size);
}

int32_t CItemValue::LoadFromFile(const char16_t* path, CErrorContext* context, bool binary) {
    CHostValue loaded;
    // The file is read into a local value, so a failed load leaves this one untouched.
    if (!LoadHostValueFromFile(loaded, path, context, binary)) return 0;
    if (m_mode == VALUE_MODE_NONE) InitAsValue(loaded.GetTypeCode(), 0);
    if (m_mode == VALUE_MODE_HOST_VALUE &&
        (m_value.GetTypeCode() == loaded.GetTypeCode() || m_value.GetTypeCode() == HOSTTYPE_EMPTY)) {
        m_value = loaded;
        // The held value has been replaced without going through a store, so a data pointer bound
        // earlier must be set up again before raw use.
        m_bound = 0;
        return 1;
    }
    return SetValue(loaded);
}

int32_t CItemValue::SaveToFile(const char16_t* path, CErrorContext* context) const {
    if (m_mode == VALUE_MODE_HOST_VALUE) return SaveHostValueToFile(m_value, path, context);
    CHostValue value;
    GetValue(value);
    return SaveHostValueToFile(value, path, context);
}

bool ValueHoldersEqual(const CItemValue* a, const CItemValue* b) {
    if (!a || !b) return a == b;
    return a->Equals(*b);
}
