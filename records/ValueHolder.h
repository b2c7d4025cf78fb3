// CValueHolder, a reference-counted box around one host value (CHostValue,
// host/HostValue.h): equality and hashing, the emptiness tests that filter
// conditions ask, digit counts of decimal values, the trace text, and loading
// and saving the value from and to a file. CItemValue (records/ItemValue.h)
// derives from it and adds where the value lives (its own host value or a
// caller's row slot) and every conversion; the virtual operations below are
// the ones it overrides, so code that only holds a CValueHolder reads either.
//
// Also here: the host type families the conversions dispatch on, and the
// file functions behind LoadFromFile and SaveToFile, which go through the
// file stream (core/StreamProxy.h) and report into an error context.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "host/HostTypeFamilies.h"
#include "host/HostValue.h"

class CErrorContext;
class CSqlConnection;
class CTString;

// The sum of the unsigned 32-bit little-endian words of the bytes while at
// least four remain, then of each remaining byte; 0 for no bytes.
uint64_t HashDataBytes(const void* data, int64_t size);

// Makes `value` a NULL value of `type` (a fresh value, then the NULL flag).
void MakeNullValue(CHostValue& value, uint32_t type);

// Reads a whole file into `value`: binary (28) or narrow text (19) of its
// bytes, the NULL and carried flags cleared. Failures are reported into the
// context (which may be null) and answer 0 with the value unchanged.
int32_t LoadHostValueFromFile(CHostValue& value, const char16_t* path, CErrorContext* context, bool binary);
// Writes the value's data, without a text's terminator, into a new file (an
// existing one is replaced). A value without data leaves the file empty and
// answers 0.
int32_t SaveHostValueToFile(const CHostValue& value, const char16_t* path, CErrorContext* context);

class CValueHolder : public CSharedObject {
public:
    CValueHolder() = default;
    ~CValueHolder() override;
    CValueHolder(const CValueHolder&) = delete;
    CValueHolder& operator=(const CValueHolder&) = delete;

    // ---- The operations item values override.
    // Converts the held value in place through the host; 1 when the status is
    // below 100. The flag matters only to item values.
    virtual int32_t ChangeType(uint32_t hostType, int32_t noZeroFill);
    // The value read out into `out`; 1, or 0 when there is none.
    virtual int32_t VirtualGetValue(CHostValue& out) const;
    // No value at all (a held type 0 here; mode 0 for an item value).
    virtual bool IsUnset() const;
    // The bytes of the value and their count (null and 0 without data).
    virtual const void* VirtualGetDataPointer() const;
    virtual int64_t VirtualGetDataLength() const;
    // The connection whose code pages apply; none for a plain holder.
    virtual CSqlConnection* GetConnection() const { return nullptr; }

    // ---- The held value.
    bool ConvertTo(uint32_t hostType);
    int32_t ItemTypeOfValue() const;
    bool ConvertToItemType(int32_t itemType);
    void AssignValue(const CHostValue& value) { m_value = value; }
    void CopyValueOut(CHostValue& out) const { out = m_value; }
    CHostValue* GetHostValue() { return &m_value; }
    const CHostValue* GetHostValue() const { return &m_value; }
    uint32_t GetHeldType() const { return m_value.GetTypeCode(); }
    bool IsNull() const { return m_value.IsNull(); }
    // Null makes the held value NULL of its own type; otherwise a copy of the
    // other's value.
    void CopyValueFrom(const CValueHolder* other);

    // Equality through the host's test; a NULL or typeless value equals only
    // another NULL or typeless value.
    bool EqualsHostValue(const CHostValue& value) const;
    bool Equals(const CValueHolder& other) const;
    // HashDataBytes over the value's data (a text with its terminator).
    uint64_t Hash() const;

    // NULL, unset, or a text type holding no text.
    bool IsEmptyText() const;
    // NULL, unset, a number type 1..14 whose value is 0, or a number that
    // cannot be read out. Texts are not numbers.
    bool IsZeroNumber() const;
    bool IsEmpty() const { return IsEmptyText() || IsZeroNumber(); }
    // Precision and scale of the value as a decimal (other types converted
    // first); 0 and both 0 when there is no decimal.
    int32_t GetNumericDigits(int32_t* precision, int32_t* scale) const;
    // Appends the value's trace text, after the prefix when one is given.
    void AppendDumpText(CTString& text, const char16_t* prefix, bool verbose) const;

    int32_t LoadFromFile(const char16_t* path, CErrorContext* context, bool binary) {
        return LoadHostValueFromFile(m_value, path, context, binary);
    }
    int32_t SaveToFile(const char16_t* path, CErrorContext* context) const {
        return SaveHostValueToFile(m_value, path, context);
    }

protected:
    // True when the held value is the value itself (for an item value: only
    // in host-value mode; in buffer mode it carries the type and NULL flag).
    virtual bool HoldsValueItself() const { return true; }

    CHostValue m_value;
};
