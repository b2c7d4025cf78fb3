// CRowBuffer, one row of an open table held as one block: a presence bitmap
// (one bit per item by column number, most significant bit first; set = the
// item holds a value, clear = NULL) followed by the values area, a fixed slot
// for every element of every item that is not a composite key. The slot
// layout (value offset, element size and count) comes from the item
// descriptions (records/ItemDescription.h) of the file the row belongs to.
// Records (records/Record.h) own row buffers, runtime items and item values
// read and write their slots in place, and the record cache stores whole
// blocks; rows are copied, compared and hashed as raw blocks, so the byte
// rules of the slots are exact:
//   - texts (item types 2, 10, 11, 14): at most size - 1 bytes, stopping at a
//     NUL, the rest zero (the last byte always 0);
//   - binary with length prefix (23): a 16-bit little-endian count n (at most
//     size - 2), n bytes, zeros;
//   - UTF-16 texts (29, 30): the bytes (an even count), cut to size - 2 when
//     they reach the slot's size, zeros;
//   - memos (15, 18, 30): no value in the slot, only a marker: 8 bytes 0xFF
//     while NULL (0xFF x 6 and two zero bytes for 30, which goes through the
//     UTF-16 rule), 8 zero bytes while present;
//   - every other type: its bytes, at most the slot's size, then zeros.
// A null source or an empty one zero-fills the slot.
//
// Invariants: the layout of a buffer never changes after BuildForItems or
// InitCopyOf; total size = bitmap size + values size; the bitmap covers every
// column number of the file (composite keys included, although they have no
// slot); every slot lies inside the values area (a slot that would not is
// never read or written). Bits of the last bitmap byte beyond the last item
// are 0, except after LoadValues, which sets every bitmap byte to 0xFF.
//
// Counts are those of CSharedObject: the buffer is deleted when its last
// reference of both kinds goes. Not locked (callers hold gDriverLock).
#pragma once

#include <cstdint>

#include "core/SharedObject.h"

class CHostValue;
class CItemValue;
class IItemDescription;

class CRowBuffer : public CSharedObject {
public:
    CRowBuffer() = default;
    ~CRowBuffer() override;
    CRowBuffer(const CRowBuffer&) = delete;
    CRowBuffer& operator=(const CRowBuffer&) = delete;

    // ---- Virtual operations.
    // A new buffer of the same layout and a copy of the block, with one
    // internal reference for the caller; null when memory runs out.
    virtual CRowBuffer* Clone() const;
    // Copies the bytes into the values area (at most its size; the rest is
    // zero-filled) and marks every item present.
    virtual void LoadValues(const void* bytes, int64_t length);
    // Address of the element's slot (of the whole item for a negative
    // element); null for a composite key or a slot outside the values area.
    virtual uint8_t* ColumnAddress(IItemDescription* description, int32_t element) const;
    // StoreColumnValue by an item value of its own, without an error context
    // or a connection: nothing is reported, and narrow texts are in the
    // host's current code page.
    virtual int32_t SetColumnValue(IItemDescription* description, const CHostValue& value, int32_t element);
    // Stores bytes by the slot rule of the item type, then marks the item
    // present; 0 (nothing changed) for a slot outside the buffer.
    virtual int32_t SetColumnBytes(IItemDescription* description, const void* bytes, int64_t length,
                                   int32_t element);
    // Copies the slot's bytes (the element size, or the item's total size for
    // a negative element) to the target; 0 when there is no such slot.
    virtual int32_t CopyColumnOut(void* target, IItemDescription* description, int32_t element) const;
    // Reads the slot into `value` as a value of the item's host type, whatever
    // the presence bit says (callers test it first). Answers 1, or 0 when
    // there is no such slot or the host value could not take the data.
    virtual int32_t GetColumnValue(CHostValue& value, IItemDescription* description, int32_t element) const;
    // Present -> MarkPresent; absent -> MarkNull.
    virtual void SetPresence(IItemDescription* description, bool present, int32_t element);
    // The item's presence bit; false for a column outside the bitmap.
    virtual bool IsPresent(IItemDescription* description, int32_t element) const;

    // ---- Building and whole-block operations.
    // Sizes the block for the items of a file (in column order) and fills it
    // with their defaults; 1, or 0 when memory runs out (the buffer stays
    // empty). The values area is the stored record size, or more when an
    // item's slot would end beyond it.
    int32_t BuildForItems(IItemDescription* const* items, int32_t itemCount, int32_t storedRecordSize);
    // Takes the other's layout and a copy of its block; 1, or 0 when memory
    // runs out or the other has no block.
    int32_t InitCopyOf(const CRowBuffer& other);
    // Copies the other's block over this one; 1, or 0 (nothing copied) when
    // the two layouts differ.
    int32_t CopyFrom(const CRowBuffer& other);
    // Same sizes and byte-equal blocks; false for a null other.
    bool Equals(const CRowBuffer* other) const;
    bool HasSameLayout(const CRowBuffer& other) const {
        return m_totalSize == other.m_totalSize && m_bitmapSize == other.m_bitmapSize;
    }

    // ---- Presence and slots.
    // The one road of a host value into a column: the conversion of an item
    // value bound to the element's slot (records/ItemValueConvert.cpp), the
    // presence bit set when it takes the value. A NULL or typeless value
    // makes the item NULL; a memo's slot only takes its present marker, once
    // the value converts to the memo's type. Answers 1, or 0 when the item
    // cannot hold the value (one the host's conversion refuses or clamps, a
    // text that is no date or time for such an item, characters the host's
    // code page lacks) or the slot is outside the buffer: the slot's bytes
    // and the presence bit are then as they were. `converter` is an item
    // value bound to that slot whose error context takes the conversion's
    // reports and whose connection's code page and information apply (a
    // memo's refusal is never reported); null: one without either is made.
    int32_t StoreColumnValue(IItemDescription* description, const CHostValue& value, int32_t element,
                             CItemValue* converter);
    // Sets the item's bit; a memo's slot becomes its present marker.
    void MarkPresent(IItemDescription* description);
    // Clears the item's bit; a memo's slot becomes its NULL marker, any other
    // item's element slot (the whole item for a negative element) is zeroed.
    void MarkNull(IItemDescription* description, int32_t element);
    // Address and size of an element's slot (of the whole item for a negative
    // element); false for a composite key or a slot outside the values area.
    bool LocateColumn(IItemDescription* description, int32_t element, uint8_t** address, int64_t* size) const;
    // Fills every element of the item with its default value (or NULL).
    void StoreDefaults(IItemDescription* description);
    // The presence bit of a column number (-1 counts as 0), for callers that
    // keep the number; false outside the bitmap.
    bool IsColumnPresent(int32_t column) const {
        uint32_t byte = 0;
        uint8_t mask = 0;
        return LocateColumnBit(column, &byte, &mask) && (m_bitmap[byte] & mask) != 0;
    }
    // Sets the presence bit of a column number: MarkPresent of an item that
    // is no memo (a memo's slot holds a marker that follows the bit).
    void SetColumnPresent(int32_t column) {
        uint32_t byte = 0;
        uint8_t mask = 0;
        if (LocateColumnBit(column, &byte, &mask)) m_bitmap[byte] |= mask;
    }

    // ---- The fields.
    uint32_t GetTotalSize() const { return m_totalSize; }
    uint8_t* GetBlock() const { return m_block; }
    uint32_t GetItemCount() const { return m_itemCount; }
    uint8_t* GetValues() const { return m_values; }
    uint32_t GetValuesSize() const { return m_totalSize - m_bitmapSize; }
    uint32_t GetBitmapSize() const { return m_bitmapSize; }
    uint8_t* GetBitmap() const { return m_bitmap; }

    // The bitmap size for n items: 0 for none, else (n - 1) / 8 + 1.
    static uint32_t BitmapSizeFor(uint32_t itemCount) { return itemCount == 0 ? 0 : (itemCount - 1) / 8 + 1; }
    // Writes bytes into a slot of `size` bytes by the rule of the item type
    // (the rules above); a null source or an empty one zero-fills it.
    static void StoreColumnBytes(int32_t itemType, uint8_t* slot, int64_t size, const void* bytes, int64_t length);

private:
    // Allocates a zero-filled block of the layout; false when memory runs out.
    bool AllocateBlock(uint32_t itemCount, uint32_t bitmapSize, uint32_t valuesSize);
    void FreeBlock();
    // Byte and mask of an item's presence bit; false outside the bitmap.
    bool LocateBit(IItemDescription* description, uint32_t* byte, uint8_t* mask) const;
    bool LocateColumnBit(int32_t column, uint32_t* byte, uint8_t* mask) const {
        if (!m_block) return false;
        if (column < 0) column = 0;
        const uint32_t index = uint32_t(column) / 8;
        if (index >= m_bitmapSize) return false;
        *byte = index;
        *mask = uint8_t(0x80u >> (uint32_t(column) % 8));
        return true;
    }
    void WriteMemoMarker(IItemDescription* description, bool present);

    uint32_t m_totalSize = 0;
    uint8_t* m_block = nullptr;
    uint32_t m_itemCount = 0;
    uint8_t* m_values = nullptr;
    uint32_t m_bitmapSize = 0;
    uint8_t* m_bitmap = nullptr;
};

// The record store's block operations: the whole block out, a block's worth
// of bytes in, and the total size (0 for a null buffer or one without block).
void CopyRowBufferOut(const CRowBuffer* buffer, void* target);
void CopyRowBufferIn(const void* bytes, CRowBuffer* buffer);
uint32_t RowBufferSize(const CRowBuffer* buffer);
