// The row buffer: building the block for a file's items, the slot rules of
// each item type, presence bits and memo markers, and the moves of host
// values into and out of slots (records/RowBuffer.h).
//
// Every slot access goes through LocateColumn, which refuses a slot that
// would not lie inside the values area; a description that does not fit the
// buffer therefore never reads or writes outside the block.
#include "records/RowBuffer.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostNumeric.h"
#include "host/HostValue.h"
#include "host/interfaces/ItemDescription.h"
#include "platform/CodePage.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/ValueHolder.h"
#include "server/SqlConnection.h"

namespace {

// Lays out a row block, fills it with defaults and moves values between its slots and the host.
// BuildForItems sizes and allocates the block, after which StoreDefaults runs each item through
// the same store and null paths that later callers use. Raw bytes enter through StoreColumnBytes,
// host values through an item value bound to the slot, and both finish with MarkPresent so that
// bit and slot agree. Unused slot bytes are zeroed because whole blocks are compared with memcmp.
// Without a block, the slot and bit lookups refuse and nothing is touched.
constexpr int64_t kMemoMarkerSize = 8;
const uint8_t kMemoNullMarker[kMemoMarkerSize] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// Whether the UTF-16 unit at `unit` of a slot (not necessarily aligned) is
// the first half of a surrogate pair.
bool IsHighSurrogateAt(const uint8_t* unit) { return platform::IsHighSurrogate(char16_t(unit[0] | unit[1] << 8)); }

// The value's storage holds the interface pointer itself, which is copied out without taking a
// reference, so it must not be used after the value gives it up. Any other type code yields null.
IHostNumeric* NumericOf(const CHostValue& value) {
    IHostNumeric* numeric = nullptr;
    if (value.GetTypeCode() == HOSTTYPE_NUMERIC) std::memcpy(&numeric, value.GetStorageBytes(), sizeof numeric);
    return numeric;
}

}  // namespace

CRowBuffer::~CRowBuffer() { FreeBlock(); }

// m_values and m_bitmap point into m_block, so one free covers all three, and they must be cleared
// with it to leave no dangling pointers.
void CRowBuffer::FreeBlock() {
    std::free(m_block);
    m_block = m_values = m_bitmap = nullptr;
    m_totalSize = m_itemCount = m_bitmapSize = 0;
}

bool CRowBuffer::AllocateBlock(uint32_t itemCount, uint32_t bitmapSize, uint32_t valuesSize) {
    // Added in 64 bits so that a sum beyond 32 bits is refused instead of wrapping to a small
    // block.
    const uint64_t total = uint64_t(bitmapSize) + valuesSize;
    if (total > UINT32_MAX) return false;
    // One byte at least, so that a built buffer always has a block.
    uint8_t* block = static_cast<uint8_t*>(std::calloc(1, total ? size_t(total) : 1));
    if (!block) return false;
    // The old block goes only after the new one is in hand, so a failed allocation leaves the
    // buffer as it was. The zeroed bitmap starts every column as NULL.
    FreeBlock();
    m_block = block;
    m_totalSize = uint32_t(total);
    m_itemCount = itemCount;
    m_bitmapSize = bitmapSize;
    m_bitmap = block;
    m_values = block + bitmapSize;
    return true;
}

int32_t CRowBuffer::BuildForItems(IItemDescription* const* items, int32_t itemCount, int32_t storedRecordSize) {
    if (itemCount < 0 || (itemCount > 0 && !items)) itemCount = 0;
    uint32_t columns = uint32_t(itemCount);
    int64_t valuesSize = storedRecordSize > 0 ? storedRecordSize : 0;
    for (int32_t i = 0; i < itemCount; ++i) {
        IItemDescription* d = items[i];
        if (!d) continue;
        const int32_t column = d->GetColumnNumber();
        // The bitmap must reach the highest column number, not just the item count: three items,
        // one of them numbered 9, give 10 columns and a 2-byte bitmap. Composite keys are counted
        // here, before they are skipped for slot room.
        if (column >= 0 && uint32_t(column) >= columns) columns = uint32_t(column) + 1;
        if (d->IsCompositeKey()) continue;
        // A slot beyond the stored record size (a composite key placed before
        // plain items) still gets its room.
        const int64_t offset = d->GetValueOffset(0);
        // With a stored size of 20, an item at offset 18 with a total size of 4 raises the values
        // area to 22.
        const int64_t end = offset + d->GetTotalSize();
        if (offset >= 0 && end > valuesSize) valuesSize = end;
    }
    if (valuesSize > INT32_MAX) return 0;
    if (!AllocateBlock(columns, BitmapSizeFor(columns), uint32_t(valuesSize))) return 0;
    // A second pass, because defaults are written into slots and those exist only once the whole
    // block has been sized and allocated.
    for (int32_t i = 0; i < itemCount; ++i) {
        if (items[i] && !items[i]->IsCompositeKey()) StoreDefaults(items[i]);
    }
    return 1;
}

int32_t CRowBuffer::InitCopyOf(const CRowBuffer& other) {
    if (!other.m_block) return 0;
    // Allocating would free this very block before the copy and lose the row.
    if (&other == this) return 1;
    if (!AllocateBlock(other.m_itemCount, other.m_bitmapSize, other.GetValuesSize())) return 0;
    std::memcpy(m_block, other.m_block, m_totalSize);
    return 1;
}

CRowBuffer* CRowBuffer::Clone() const {
    CRowBuffer* copy = new (std::nothrow) CRowBuffer;
    if (!copy) return nullptr;
    // The copy has no reference yet when this fails, so it is deleted directly; the internal
    // reference is added only to a complete copy.
    if (!copy->InitCopyOf(*this)) {
        delete copy;
        return nullptr;
    }
    copy->AddInternalReference();
    return copy;
}

int32_t CRowBuffer::CopyFrom(const CRowBuffer& other) {
    // The layout test compares sizes, which keeps the memcpy in bounds but does not prove that
    // both rows belong to the same file.
    if (!m_block || !other.m_block || !HasSameLayout(other)) return 0;
    if (&other != this) std::memcpy(m_block, other.m_block, m_totalSize);
    return 1;
}

bool CRowBuffer::Equals(const CRowBuffer* other) const {
    if (!other) return false;
    if (!HasSameLayout(*other)) return false;
    // Two buffers without a block have total size 0 and count as equal.
    if (m_totalSize == 0 || m_block == other->m_block) return true;
    if (!m_block || !other->m_block) return false;
    return std::memcmp(m_block, other->m_block, m_totalSize) == 0;
}

void CRowBuffer::LoadValues(const void* bytes, int64_t length) {
    if (!m_block) return;
    const int64_t size = GetValuesSize();
    int64_t n = bytes && length > 0 ? length : 0;
    if (n > size) n = size;
    // memmove allows the source to overlap this buffer's own values area. With 20 bytes of values
    // and a length of 12, the last 8 are then zeroed.
    if (n > 0) std::memmove(m_values, bytes, size_t(n));
    std::memset(m_values + n, 0, size_t(size - n));
    std::memset(m_bitmap, 0xFF, m_bitmapSize);
}

bool CRowBuffer::LocateColumn(IItemDescription* d, int32_t element, uint8_t** address, int64_t* size) const {
    if (!m_block || !d || d->IsCompositeKey()) return false;
    int64_t offset = 0, bytes = 0;
    // A negative element selects the whole item, from the offset of element 0 over its total size.
    if (element < 0) {
        offset = d->GetValueOffset(0);
        bytes = d->GetTotalSize();
    } else {
        if (element >= d->GetElementCount()) return false;
        offset = d->GetValueOffset(element);
        bytes = d->GetElementSize();
    }
    // Subtracting the slot size from the area avoids adding two unchecked numbers: in a 100-byte
    // values area an 8-byte slot may start at 92 at the latest.
    if (offset < 0 || bytes < 0 || offset > int64_t(GetValuesSize()) - bytes) return false;
    if (address) *address = m_values + offset;
    if (size) *size = bytes;
    return true;
}

uint8_t* CRowBuffer::ColumnAddress(IItemDescription* d, int32_t element) const {
    uint8_t* address = nullptr;
    return LocateColumn(d, element, &address, nullptr) ? address : nullptr;
}

// Unlike LocateColumn this accepts composite keys, which have a bit but no slot. Column 10 gives
// byte 1 and mask 0x20.
bool CRowBuffer::LocateBit(IItemDescription* d, uint32_t* byte, uint8_t* mask) const {
    return d && LocateColumnBit(d->GetColumnNumber(), byte, mask);
}

// The element is ignored, since the one bit stands for all elements of the item.
bool CRowBuffer::IsPresent(IItemDescription* d, int32_t) const {
    uint32_t byte = 0;
    uint8_t mask = 0;
    return LocateBit(d, &byte, &mask) && (m_bitmap[byte] & mask) != 0;
}

void CRowBuffer::WriteMemoMarker(IItemDescription* d, bool present) {
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!LocateColumn(d, -1, &slot, &size)) return;
    if (present) {
        std::memset(slot, 0, size_t(size));
    } else {
        // Goes through the item type's slot rule. For a UTF-16 memo with an 8-byte slot, the 8
        // marker bytes reach the slot's size and are cut to 6; the last unit kept, 0xFFFF, is no
        // surrogate, so the cut stays there.
        StoreColumnBytes(d->GetItemType(), slot, size, kMemoNullMarker, kMemoMarkerSize);
    }
}

void CRowBuffer::MarkPresent(IItemDescription* d) {
    uint32_t byte = 0;
    uint8_t mask = 0;
    if (LocateBit(d, &byte, &mask)) m_bitmap[byte] |= mask;
    // A memo's whole slot is overwritten here, while other items keep their slot bytes, so those
    // must be stored separately.
    if (d && d->IsMemo()) WriteMemoMarker(d, true);
}

void CRowBuffer::MarkNull(IItemDescription* d, int32_t element) {
    uint32_t byte = 0;
    uint8_t mask = 0;
    // Clears the bit of the whole item even when just one element is named; below, only that
    // element's slot is zeroed.
    if (LocateBit(d, &byte, &mask)) m_bitmap[byte] &= uint8_t(~mask);
    if (!d) return;
    if (d->IsMemo()) {
        WriteMemoMarker(d, false);
        return;
    }
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (LocateColumn(d, element, &slot, &size)) std::memset(slot, 0, size_t(size));
}

void CRowBuffer::SetPresence(IItemDescription* d, bool present, int32_t element) {
    if (present) {
        MarkPresent(d);
    } else {
        MarkNull(d, element);
    }
}

// A negative length means "up to the NUL" for texts; the other types then store nothing and the
// slot ends up all zero. In each case n ends as the number of slot bytes in use, which the final
// memset relies on.
void CRowBuffer::StoreColumnBytes(int32_t itemType, uint8_t* slot, int64_t size, const void* bytes, int64_t length) {
    if (!slot || size <= 0) return;
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    int64_t n = 0;
    if (!source || length == 0) {
        std::memset(slot, 0, size_t(size));
        return;
    }
    switch (itemType) {
    case ITEM_TEXT:
    case ITEM_DATE_TEXT:
    case ITEM_TIME:
    case ITEM_DATE: {
        // A text up to its NUL, never beyond the given length (when there is
        // one) nor the slot's last byte, which stays 0.
        const int64_t room = size - 1;
        // An 11-byte slot has room for 10, so a length of 20, or a negative one, is searched
        // within the first 10 bytes.
        n = NarrowLengthWithin(source, length < 0 || length > room ? room : length);
        if (n > 0) std::memmove(slot, source, size_t(n));
        break;
    }
    case ITEM_BINARY: {
        if (size < 2 || length < 0) break;
        n = length;
        if (n > size - 2) n = size - 2;
        if (n > 0xFFFF) n = 0xFFFF;
        // The payload moves before the count is written, because the source may overlap the slot
        // and the count would overwrite its first bytes. A 10-byte slot given 12 bytes keeps 8 and
        // stores the count as 8, 0.
        if (n > 0) std::memmove(slot + 2, source, size_t(n));
        slot[0] = uint8_t(n & 0xFF);
        slot[1] = uint8_t(n >> 8);
        n += 2;
        break;
    }
    case ITEM_UNICODE_TEXT:
    case ITEM_UNICODE_MEMO: {
        if (length < 2) break;
        n = length;
        const bool cut = n >= size;
        // Ten bytes offered to a 10-byte slot are cut to 8, and to 6 if the fourth unit is a high
        // surrogate.
        if (cut) n = size - 2;
        n &= ~int64_t(1);  // whole code units only
        // A cut never leaves half of a surrogate pair behind.
        if (cut && n >= 2 && IsHighSurrogateAt(source + n - 2)) n -= 2;
        // In a slot of one byte the cut makes n negative, so it is set back to 0 before the tail
        // is cleared.
        if (n > 0) std::memmove(slot, source, size_t(n));
        else n = 0;
        break;
    }
    default:
        n = length < 0 ? 0 : (length < size ? length : size);
        if (n > 0) std::memmove(slot, source, size_t(n));
        break;
    }
    // Clears whatever a longer earlier value left, so that equal values give equal bytes.
    std::memset(slot + n, 0, size_t(size - n));
}

int32_t CRowBuffer::SetColumnBytes(IItemDescription* d, const void* bytes, int64_t length, int32_t element) {
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!LocateColumn(d, element, &slot, &size)) return 0;
    StoreColumnBytes(d->GetItemType(), slot, size, bytes, length);
    // Must follow the store: for a memo it replaces the bytes just written with the present
    // marker. A null source still leaves the item present, with a zeroed slot.
    MarkPresent(d);
    return 1;
}

// The target must have room for the element size, or for the total size when the element is
// negative. The presence bit is not consulted.
int32_t CRowBuffer::CopyColumnOut(void* target, IItemDescription* d, int32_t element) const {
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!target || !LocateColumn(d, element, &slot, &size)) return 0;
    if (size > 0) std::memcpy(target, slot, size_t(size));
    return 1;
}

void CRowBuffer::StoreDefaults(IItemDescription* d) {
    if (!d) return;
    CHostValue* defaultValue = d->GetDefaultValue();
    // Memos start as NULL whatever default they carry.
    const bool none = !defaultValue || d->IsMemo() || defaultValue->IsNull() || defaultValue->IsEmpty();
    const int32_t count = d->GetElementCount();
    for (int32_t e = 0; e < count; ++e) {
        if (none) {
            SetPresence(d, false, e);
        } else if (!SetColumnValue(d, *defaultValue, e)) {
            // A default that does not fit the item leaves it NULL.
            SetPresence(d, false, e);
        }
    }
}

int32_t CRowBuffer::SetColumnValue(IItemDescription* d, const CHostValue& value, int32_t element) {
    return StoreColumnValue(d, value, element, nullptr);
}

int32_t CRowBuffer::StoreColumnValue(IItemDescription* d, const CHostValue& value, int32_t element,
                                     CItemValue* converter) {
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!LocateColumn(d, element, &slot, &size)) return 0;
    const uint32_t valueType = value.GetTypeCode();
    // Tested before the memo branch, so a NULL memo gets its NULL marker without any conversion.
    if (value.IsNull() || valueType == HOSTTYPE_EMPTY) {
        MarkNull(d, element);
        return 1;
    }
    if (d->IsMemo()) {
        // A memo's value lives in the record's memo list; its slot only
        // says that the value is present.
        CHostValue copy(value);
        const uint32_t memoType = ItemTypeToHostType(d->GetItemType());
        // Both the status and the resulting type must match before the item is marked. The
        // conversion runs on a copy, so the caller's value is unchanged.
        if (copy.ConvertTo(memoType) != HOSTSTATUS_OK || copy.GetTypeCode() != memoType) return 0;
        MarkPresent(d);
        return 1;
    }
    // The conversion of an item value bound to the slot, so that the host's
    // values reach a column by one road whoever stores them; the slot's
    // bytes are put back when it refuses the value.
    uint8_t small[256];
    std::unique_ptr<uint8_t[]> large;
    uint8_t* kept = small;
    // Slots of up to 256 bytes are saved on the stack and larger ones on the heap; if that
    // allocation fails, the slot has not been touched yet.
    if (size > int64_t(sizeof small)) {
        large.reset(new (std::nothrow) uint8_t[size_t(size)]);
        if (!large) {
            if (converter && converter->GetErrorContext())
                converter->GetErrorContext()->ReportOutOfMemory(converter->GetConnection());
            return 0;
        }
        kept = large.get();
    }
    // Must come before SetValue, which writes straight into the slot and may have changed it by
    // the time it refuses the value.
    if (size > 0) std::memcpy(kept, slot, size_t(size));
    // Declared at function scope because converter may point into it until the return.
    std::optional<CItemValue> own;
    if (!converter) {
        own.emplace(nullptr, nullptr);
        own->InitOnCallerBuffer(slot, size);
        own->SetDescriptions(d, nullptr);
        converter = &*own;
    }
    if (!converter->SetValue(value)) {
        if (size > 0) std::memcpy(slot, kept, size_t(size));
        return 0;
    }
    // The bit is set only after success, so a refused value leaves it as it was.
    MarkPresent(d);
    return 1;
}

int32_t CRowBuffer::GetColumnValue(CHostValue& value, IItemDescription* d, int32_t element) const {
    if (!d) return 0;
    const int32_t itemType = d->GetItemType();
    const uint32_t hostType = ItemTypeToHostType(itemType);
    // The value is retyped before the slot is looked up, so its former type is gone even when 0 is
    // returned.
    value.SetType(HOSTTYPE_EMPTY);
    value.SetType(hostType);
    uint8_t* slot = nullptr;
    int64_t size = 0;
    if (!LocateColumn(d, element, &slot, &size)) return 0;
    if (hostType == HOSTTYPE_NUMERIC) {
        IHostNumeric* numeric = NumericOf(value);
        if (!numeric) return 0;
        const int32_t scale = d->GetDecimalDigits();
        // Precision counts all digits: 7 integer and 2 decimal digits give precision 9, scale 2.
        const int32_t precision = d->GetIntegerDigits() + scale;
        if (precision > 0 && numeric->SetPrecisionScale(precision, scale) >= 100) return 0;
        int64_t count = HostNumericByteCount(numeric->GetPrecision());
        // Keeps the read inside the slot when the precision calls for more bytes than the slot
        // has.
        if (count > size) count = size;
        if (numeric->SetFromBytes(slot, int32_t(count)) >= 100) return 0;
    } else {
        const uint8_t* data = slot;
        int64_t bytes = size;
        if (IsNarrowTextHostType(hostType)) {
            bytes = NarrowLengthWithin(slot, size);
        } else if (IsWideTextHostType(hostType)) {
            // The length is counted in UTF-16 units, so the slot size is halved going in and the
            // result doubled to bytes.
            bytes = 2 * WideLengthWithin(slot, size / 2);
        } else if (itemType == ITEM_BINARY) {
            bytes = size >= 2 ? int64_t(slot[0] | slot[1] << 8) : 0;
            // The stored count can come from raw bytes copied in by LoadValues or CopyRowBufferIn,
            // so it is limited to the slot: a count of 500 in a 10-byte slot reads 8 bytes.
            if (bytes > size - 2) bytes = size > 2 ? size - 2 : 0;
            data = slot + 2;
        }
        const bool text = IsNarrowTextHostType(hostType) || IsWideTextHostType(hostType);
        // An empty text skips SetData and stays as SetType left it; an empty binary is still
        // handed over, with length 0.
        if ((bytes > 0 || !text) && value.SetData(data, bytes) >= 100) return 0;
    }
    value.ClearFlags();
    return 1;
}

// The target needs RowBufferSize bytes, bitmap included.
void CopyRowBufferOut(const CRowBuffer* buffer, void* target) {
    if (buffer && buffer->GetBlock() && target) std::memcpy(target, buffer->GetBlock(), buffer->GetTotalSize());
}

// No length is passed, so the source must hold a full block of this buffer's layout; the presence
// bits are replaced along with the values.
void CopyRowBufferIn(const void* bytes, CRowBuffer* buffer) {
    if (buffer && buffer->GetBlock() && bytes) std::memcpy(buffer->GetBlock(), bytes, buffer->GetTotalSize());
}

uint32_t RowBufferSize(const CRowBuffer* buffer) { return buffer && buffer->GetBlock() ? buffer->GetTotalSize() : 0; }
