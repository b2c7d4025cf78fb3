// CItemValue, the driver's universal column value: a CValueHolder
// (records/ValueHolder.h) that remembers the item it belongs to (a primary
// item description and, for server columns, a secondary one; either may be
// the driver's own or a host item, host/interfaces/ItemDescription.h), the
// connection whose code pages apply, and where the value lives:
//   VALUE_MODE_HOST_VALUE    in the embedded host value;
//   VALUE_MODE_CALLER_BUFFER in a caller's buffer of a given capacity that
//                            the value does not own (a row slot); the held
//                            host value then carries only the host type and
//                            the NULL flag, and says how the bytes are read.
// Result readers fill item values from server cells, runtime items bind them
// to row slots, the SQL side reads them to write literals and records keep
// memo values in them. ItemValue.cpp holds the storage (modes, binding,
// copying, comparing, files); ItemValueConvert.cpp every conversion into and
// out of a value.
//
// Invariants:
//  - the held host type follows the primary description once one is set;
//  - in buffer mode every read and write stays inside the capacity: a slot
//    need not hold a terminator, texts are read by a bounded scan, and UTF-16
//    stores keep an even byte count and room for a terminator;
//  - stores zero-fill the rest of a buffer, so equal values have equal bytes;
//  - NULL is the held value's NULL flag in every mode; a zero-filled slot is
//    not NULL unless the flag says so;
//  - a failed conversion raises error 53 into the value's error context and
//    leaves the previous content; text that does not fit is cut at a
//    character boundary and is not an error.
// Nothing here locks; values belong to the operation that holds them.
#pragma once

#include <cstdint>

#include "host/HostRef.h"
#include "records/ValueHolder.h"

class IErrorDetailSource;
class IItemDescription;
struct stHostPointCache;
struct stServerTemporal;

enum : int32_t {
    VALUE_MODE_NONE = 0,
    VALUE_MODE_HOST_VALUE = 1,
    VALUE_MODE_CALLER_BUFFER = 3,
};

class CItemValue : public CValueHolder {
public:
    // An unset value (mode 0) holding one reference on the error context
    // (which may be null: errors are then dropped). The connection is not
    // counted; it outlives its values.
    CItemValue(CErrorContext* context, CSqlConnection* connection);
    ~CItemValue() override;

    // ---- Overridden and added virtual operations.
    // Re-types the value (records/ItemValueConvert.cpp).
    int32_t ChangeType(uint32_t hostType, int32_t noZeroFill) override;
    int32_t VirtualGetValue(CHostValue& out) const override { return GetValue(out); }
    bool IsUnset() const override { return m_mode == VALUE_MODE_NONE; }
    const void* VirtualGetDataPointer() const override { return GetDataPointer(); }
    int64_t VirtualGetDataLength() const override { return GetDataLength(); }
    CSqlConnection* GetConnection() const override { return m_connection; }
    virtual void SetBound() { m_bound = 1; }
    // Points the data pointer and capacity at the held value's own storage
    // for the types that keep it inside the value; bound afterwards.
    virtual int32_t BindToValueStorage();
    // Called before binding; a value that cannot be bound answers 0.
    virtual int32_t BeforeBind() { return 1; }

    // ---- Storage.
    // Mode 1, an empty held value of the type, length and capacity = size.
    void InitAsValue(uint32_t hostType, int64_t size);
    // Mode 3 on the caller's buffer, held type 0; the whole capacity counts
    // as the current value until a store sets its length.
    void InitOnCallerBuffer(void* buffer, int64_t capacity);
    // Each description replaced when it differs (the old released, the new
    // counted); a new primary re-types the held value to its host type.
    void SetDescriptions(IItemDescription* primary, IItemDescription* secondary);
    IItemDescription* GetPrimaryDescription() const { return m_primary.Get(); }
    IItemDescription* GetSecondaryDescription() const { return m_secondary.Get(); }
    int32_t GetItemType() const;
    int32_t GetPrimaryItemType() const;
    int32_t GetSecondaryItemType() const;
    // The primary's SQL table name and name, else the secondary's, else null.
    const char16_t* GetTableName() const;
    const char16_t* GetItemName() const;
    int32_t GetMode() const { return m_mode; }
    bool IsBound() const { return m_bound != 0; }
    int64_t GetCapacity() const { return m_capacity; }
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }
    void SetConnection(CSqlConnection* connection) { m_connection = connection; }

    // Mode 1: the held value's data; mode 3: the buffer; else null.
    const void* GetDataPointer() const;
    // Mode 1: the held value's data size; otherwise the stored length.
    int64_t GetDataLength() const;

    // Binding before raw stores: 1, or 0 in mode 0.
    int32_t BindForStore();
    // Run before every store: clears the NULL and carried flags.
    void PrepareStore(bool clearNull);
    void SetNull();
    // Raw bytes: mode 1 through the held value's class; mode 3 copied into
    // the buffer (less room for a text's terminator; a length-prefixed
    // binary slot gets its prefix) and the rest zero-filled.
    void SetRawBytes(const void* bytes, int64_t length);

    // A copy of the other's value and descriptions (null makes this NULL).
    int32_t CopyFrom(const CItemValue* other);
    // A new value with the same error context, connection and content, with
    // one internal reference for the caller; null when it cannot be made.
    CItemValue* Clone() const;
    // Equal when both are unset or both NULL; one NULL (or unset) side is
    // never equal to a value; otherwise by Compare.
    bool Equals(const CItemValue& other) const;
    // Below 0, 0 or above 0; NULL and unset sort lowest.
    int32_t Compare(const CItemValue& other) const;
    uint64_t Hash() const;
    // Loads a memo value from a file (binary or narrow text) into this value,
    // converting it to the held type when the value is typed otherwise.
    int32_t LoadFromFile(const char16_t* path, CErrorContext* context, bool binary);
    // Saves the value's data without a terminator (in buffer mode as read out).
    int32_t SaveToFile(const char16_t* path, CErrorContext* context) const;
    // Back to mode 0, descriptions dropped.
    void Reset();

    // ---- Conversions (records/ItemValueConvert.cpp). Stores answer 1, or 0
    // after a reported failure.
    int32_t SetValue(const CHostValue& value);
    int32_t SetBoolean(bool value);
    // Narrow text in the host's ANSI code page; -1 up to the NUL.
    int32_t SetNarrowText(const char* text, int64_t length);
    int32_t SetMultiByteText(const char* bytes, int64_t length, int32_t codePage);
    // UTF-16 text of `characters` units; -1 up to the NUL.
    int32_t SetWideText(const char16_t* text, int64_t characters);
    // A server cell in a code page; binds first. A number cell of plain form
    // goes straight into the value (records/ServerNumber.h), a cell with a
    // point only when `point` (the caller's cache of the host's decimal
    // point) is given.
    int32_t SetServerData(const void* bytes, int64_t length, int32_t codePage, stHostPointCache* point = nullptr);
    // The general road of a number cell (a value of an integer, real or, in
    // a slot, numeric host type): the host's parse of the cell's text, which
    // takes every cell and reports what it refuses; SetServerData for any
    // other value.
    int32_t ParseServerNumber(const char* bytes, int64_t length, int32_t codePage);
    int32_t SetWideTextBound(const char16_t* text, int64_t characters);
    int32_t ParseWideText(const char16_t* text, int64_t characters);
    // A server date, time, date-time or year text into the temporal types.
    int32_t SetServerTemporalText(const char* text, int64_t length);
    // The value as a host value; 0 in mode 0.
    int32_t GetValue(CHostValue& out) const;
    int32_t GetPrecisionScale(int32_t* precision, int32_t* scale) const;
    // Error 53 with the source host type, the item type and the value text.
    void RaiseConversionError(uint32_t sourceType, const char16_t* valueText) const;

    // The host's ANSI code page, in which narrow host values live: the
    // connection's, else the one of the host's current character set.
    int32_t HostCodePage() const;

protected:
    bool HoldsValueItself() const override { return m_mode == VALUE_MODE_HOST_VALUE; }

private:
    void DropDescriptions();
    // Re-types the held value when its type code differs (a NULL value of the
    // same type keeps its flag).
    void SetHeldType(uint32_t hostType);
    void ZeroFillBuffer();
    // The end of every successful store into the buffer: the NULL and
    // carried flags cleared, the rest zero-filled, the length recorded.
    void FinishBufferStore(int64_t length);
    // Usable bytes of the buffer for a text of the held type.
    int64_t TextRoom() const;
    // Bytes a value of the type holds inside its own storage: a number's,
    // date-time's or duration's image; a character or a digit text with its
    // terminator. 0 for types whose storage points at their data. It is the
    // room a value bound for a raw store offers, and the size of the image
    // that the host's parse of a number text writes.
    static int64_t FixedStorageCapacity(uint32_t type);
    // Stores a fixed-size storage image: mode 1 into the held value, mode 3
    // into the buffer (at most its capacity).
    void StoreFixedImage(const void* image, int64_t size);
    // The host's parse of a number text into the held type; a value the
    // type cannot hold, a real not exactly, is refused (error 53).
    int32_t StoreParsedNumber(const char16_t* text);
    // A server cell of plain number form into an integer, real or numeric
    // value as the general road below would store it: 1, or -1 (nothing
    // stored) for a cell that road must take.
    int32_t StoreServerNumber(const char* bytes, int64_t length, stHostPointCache* point);
    // A numeric server cell straight into the caller's buffer, as SetValue
    // of its ANSI text would store it: 1, or -1 when SetValue must decide
    // (and report).
    int32_t StoreNumericCell(const char* bytes, int64_t length);
    // A binary value takes a cell's bytes; any other the cell as an ANSI
    // text through SetValue.
    int32_t StoreServerCellAsText(const char* bytes, int64_t length);
    // The steps of SetMultiByteText. UTF-8 bytes go through the UTF-8
    // conversions even for a UTF-8 host, which read invalid sequences as
    // U+FFFD instead of copying them. A value that is no text takes the text
    // through the host's conversion as UTF-16; a held text is converted into
    // the held value (mode 1); in a buffer (mode 3) a narrow text is stored
    // in the host's ANSI code page and a UTF-16 one is decoded.
    int32_t StoreMultiByteAsWideValue(const char* bytes, int64_t length, int32_t codePage);
    int32_t HoldMultiByteText(const char* bytes, int64_t length, int32_t codePage);
    int32_t StoreMultiByteInNarrowBuffer(const char* bytes, int64_t length, int32_t codePage);
    int32_t StoreMultiByteInWideBuffer(const char* bytes, int64_t length, int32_t codePage);
    // The steps of SetValue. A value of the held type: kept as the held
    // value (mode 1), or written into the buffer by the held type (mode 3):
    // a boolean's image, a decimal at the item's digits, a date-time in the
    // layout of its item, a text, any other type's bytes.
    int32_t HoldValueOfHeldType(const CHostValue& value);
    int32_t StoreValueOfHeldTypeInBuffer(const CHostValue& value);
    int32_t StoreDecimalInBuffer(const CHostValue& value);
    int32_t StoreDateTimeInBuffer(const CHostValue& value);
    // A text value stored as SetNarrowText or SetWideText of its text.
    int32_t StoreNarrowTextOf(const CHostValue& value);
    int32_t StoreWideTextOf(const CHostValue& value);
    // A time text into a date-time: its time of day on no date.
    int32_t StoreTimeTextAsDateTime(const CHostValue& value);
    // Any other value: the host's conversion to the held type (a duration
    // takes a number or text as a 64-bit integer), then stored as that.
    int32_t StoreConvertedValue(const CHostValue& value);
    int32_t StoreOwnDecimal(const CHostValue& value);
    int32_t StoreLengthPrefixedBinary(const void* bytes, int64_t length);
    int32_t StoreTemporal(const stServerTemporal& parsed, const char* text, int64_t length);
    void RaiseValueConversionError(const CHostValue& value) const;
    void RaiseTextConversionError(const char* text, int64_t length) const;
    // Error 53 for a server date or time the item cannot hold, with the
    // reason: a time outside 00:00:00 to `highest`, or fraction digits past
    // the milliseconds.
    void RaiseTemporalRangeError(const char* text, int64_t length, const char16_t* highest) const;
    void RaiseTemporalPrecisionError(const char* text, int64_t length) const;
    void RaiseWideConversionError(const char16_t* text, int64_t characters) const;
    IErrorDetailSource* ErrorSource() const;
    // Out of memory into the value's error context, when it has one.
    void ReportOutOfMemory() const;

    CSqlConnection* m_connection = nullptr;
    CHostRef<IItemDescription> m_secondary;
    CHostRef<IItemDescription> m_primary;
    int32_t m_mode = VALUE_MODE_NONE;
    uint8_t* m_data = nullptr;
    int64_t m_length = 0;
    int64_t m_capacity = 0;
    int32_t m_bound = 0;
    CHostRef<CErrorContext> m_errorContext;
};

// Both null: equal; one null: unequal; else CItemValue::Equals.
bool ValueHoldersEqual(const CItemValue* a, const CItemValue* b);
