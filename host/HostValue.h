// CHostValue, the host's own 36-byte value, through which every value crosses
// between the host and the driver, with its type codes, flags and statuses,
// the operations table that each value class fills (host/HostValueClasses.h
// lists the classes), and the non-virtual operations: changing the type in
// place, converting through the host's conversion function, copying,
// comparing through the host's calculation functions and the trace text.
//
// Layout, byte for byte as the host lays it out (arrays of values have a
// 36-byte stride):
//   0  int32 reserved (0 in every value the driver builds; never read)
//   4  pointer to the operations table of the value class (unaligned)
//  12  type word: low byte the host type code, 0x100 NULL, 0x400 a flag the
//      driver carries through copies and conversions and never sets
//  14  22 bytes of storage, laid out by the value class
// The operations act on the object that begins at byte 4 (CHostValueObject):
// its first field is the operations pointer, the type word lies 8 bytes into
// it and the storage 10 bytes into it.
#pragma once

#include <cstddef>
#include <cstdint>

class CTString;
class CHostString;

// Host type codes.
enum : uint32_t {
    HOSTTYPE_EMPTY = 0,
    HOSTTYPE_BOOLEAN = 1,
    HOSTTYPE_UINT8 = 2,
    HOSTTYPE_UINT16 = 3,
    HOSTTYPE_UINT32 = 4,
    HOSTTYPE_UINT64 = 5,
    HOSTTYPE_INT8 = 6,
    HOSTTYPE_INT16 = 7,
    HOSTTYPE_INT32 = 8,
    HOSTTYPE_INT64 = 9,
    HOSTTYPE_CURRENCY = 10,
    HOSTTYPE_FLOAT = 11,
    HOSTTYPE_DOUBLE = 12,
    HOSTTYPE_NUMERIC = 13,
    HOSTTYPE_UINT64_UNCHECKED = 14,
    HOSTTYPE_INT64_ALIAS = 15,  // accepted by SetType, stored as 9
    HOSTTYPE_STRING = 16,
    HOSTTYPE_ANSI_CHAR = 17,
    HOSTTYPE_ANSI_CSTRING = 18,
    HOSTTYPE_ANSI_STRING = 19,
    HOSTTYPE_DATE_TEXT = 24,
    HOSTTYPE_TIME_TEXT = 25,
    HOSTTYPE_DATETIME = 26,
    HOSTTYPE_DURATION = 27,
    HOSTTYPE_BINARY = 28,
    HOSTTYPE_BUFFER_REF = 29,
    HOSTTYPE_OBJECT_REF30 = 30,
    HOSTTYPE_OBJECT_REF50 = 50,
    HOSTTYPE_OBJECT_REF65 = 65,
    HOSTTYPE_WIDE_CHAR = 81,
    HOSTTYPE_ARRAY = 83,
    HOSTTYPE_INTERFACE108 = 108,
    HOSTTYPE_WIDE_CSTRING = 110,
    HOSTTYPE_INTERFACE111 = 111,
    HOSTTYPE_ANSI_DATE_TEXT = 128,
    HOSTTYPE_ANSI_TIME_TEXT = 129,
};

// Bits of the type word.
constexpr uint16_t HOSTVALUE_TYPE_MASK = 0x00FF;
constexpr uint16_t HOSTVALUE_NULL = 0x0100;
constexpr uint16_t HOSTVALUE_FLAG400 = 0x0400;
constexpr uint16_t HOSTVALUE_CARRIED_FLAGS = HOSTVALUE_NULL | HOSTVALUE_FLAG400;

// Statuses of value operations; 100 and more are errors. The host's
// conversion function also answers 101, 104, 106 and 107.
enum : int32_t {
    HOSTSTATUS_OK = 0,
    HOSTSTATUS_OVERFLOW = 1,
    HOSTSTATUS_OUT_OF_MEMORY = 100,
    HOSTSTATUS_INVALID_TEXT = 101,
    HOSTSTATUS_NO_VALUE = 102,
    HOSTSTATUS_NULL_OPERAND = 103,
    HOSTSTATUS_OUT_OF_RANGE = 104,
    HOSTSTATUS_UNSUPPORTED = 105,
    HOSTSTATUS_TRUNCATED = 106,
    HOSTSTATUS_EMPTY_SOURCE = 107,
    HOSTSTATUS_TOO_LONG = 108,
};

// The result of every CopyTo.
constexpr int32_t HOSTVALUE_COPYTO_RESULT = 1024;

// Modes of the host's conversion function.
constexpr int32_t HOSTCONVERSION_CONVERT = 3;
constexpr int32_t HOSTCONVERSION_PARSE_TEXT = 1;

struct CHostValueObject;

// The operations table of a value class, in the host's slot order. Sizes
// and counts are in bytes unless noted; setters answer a status too (the host
// ignores it). Every operation acts on the object at byte 4 of the value.
struct stHostValueOps {
    void (*Destroy)(CHostValueObject* self, int32_t flags);
    int32_t (*CopyTo)(CHostValueObject* self, CHostValueObject* target);
    int32_t (*GetStorageSize)(CHostValueObject* self, int64_t* size);
    int32_t (*GetStorageAddress)(CHostValueObject* self, void** address);
    int32_t (*GetStorage)(CHostValueObject* self, void* out);
    int32_t (*GetDataSize)(CHostValueObject* self, int64_t* size);
    int32_t (*GetDataAddress)(CHostValueObject* self, const void** address);
    int32_t (*CopyData)(CHostValueObject* self, void* out);
    int32_t (*SetData)(CHostValueObject* self, const void* data, int64_t bytes);
    int32_t (*SetStorage)(CHostValueObject* self, const void* storage);
    int32_t (*GetAnsiText)(CHostValueObject* self, const char** text);
    int32_t (*GetWideText)(CHostValueObject* self, const char16_t** text);
    int32_t (*GetTextLength)(CHostValueObject* self, int64_t* characters);
    int32_t (*IsNonNegative)(CHostValueObject* self);
    int32_t (*GetDataSizeNoTerminator)(CHostValueObject* self, int64_t* size);
    int32_t (*CopyDataNoTerminator)(CHostValueObject* self, void* out);
    int32_t (*Increment)(CHostValueObject* self);
    int32_t (*Decrement)(CHostValueObject* self);
    int32_t (*SetFromAnsi)(CHostValueObject* self, const char* text, int64_t length);
    int32_t (*SetFromAnsiZ)(CHostValueObject* self, const char* text);
    // UTF-16 lengths handed to values are in bytes.
    int32_t (*SetFromWide)(CHostValueObject* self, const char16_t* text, int64_t bytes);
    int32_t (*SetFromWideZ)(CHostValueObject* self, const char16_t* text);
    int32_t (*SetFromAnsiCp)(CHostValueObject* self, int32_t codePage, const char* text, int64_t length);
    int32_t (*SetFromAnsiZCp)(CHostValueObject* self, int32_t codePage, const char* text);
    int32_t (*SetFromWideCp)(CHostValueObject* self, int32_t codePage, const char16_t* text, int64_t bytes);
    int32_t (*SetFromWideZCp)(CHostValueObject* self, int32_t codePage, const char16_t* text);
    int32_t (*SetBuffer)(CHostValueObject* self, const void* data, int64_t count, int32_t flags);
};
static_assert(sizeof(stHostValueOps) == 27 * sizeof(void*));

// The two owned-text classes (18 and 110) have three more operations; their
// counts are in characters.
struct stHostValueTextOps : stHostValueOps {
    int32_t (*AssignText)(CHostValueObject* self, const void* text, int64_t characters);
    int32_t (*AssignTextZ)(CHostValueObject* self, const void* text);
    void (*FreeText)(CHostValueObject* self);
};
static_assert(sizeof(stHostValueTextOps) == 30 * sizeof(void*));

#pragma pack(push, 1)
struct CHostValueObject {
    const stHostValueOps* m_ops;
    uint16_t m_typeWord;
    uint8_t m_storage[22];
};
#pragma pack(pop)
static_assert(sizeof(CHostValueObject) == 32);
static_assert(offsetof(CHostValueObject, m_typeWord) == 8);
static_assert(offsetof(CHostValueObject, m_storage) == 10);

// The operations table of the empty class (type 0, or any code without a
// class).
extern const stHostValueOps gHostValueEmptyOps;

#pragma pack(push, 1)
class CHostValue {
public:
    // A new value is empty: reserved 0, the empty class, type word 0.
    CHostValue() noexcept : m_reserved(0), m_object{&gHostValueEmptyOps, 0, {}} {}
    CHostValue(const CHostValue& other) : CHostValue() { Assign(other); }
    CHostValue& operator=(const CHostValue& other) { return Assign(other); }
    // A value holds nothing that points back into it, so moving is a bitwise
    // copy that leaves the source empty.
    CHostValue(CHostValue&& other) noexcept : m_reserved(0), m_object(other.m_object) { other.Reset(); }
    CHostValue& operator=(CHostValue&& other) noexcept {
        if (this != &other) {
            Destroy(0);
            m_object = other.m_object;
            other.Reset();
        }
        return *this;
    }
    ~CHostValue() { Destroy(0); }

    // The type word and its parts.
    uint16_t GetTypeWord() const noexcept { return m_object.m_typeWord; }
    uint32_t GetTypeCode() const noexcept { return m_object.m_typeWord & HOSTVALUE_TYPE_MASK; }
    bool IsNull() const noexcept { return (m_object.m_typeWord & HOSTVALUE_NULL) != 0; }
    bool IsEmpty() const noexcept { return GetTypeCode() == HOSTTYPE_EMPTY; }
    void SetNullFlag() noexcept { m_object.m_typeWord |= HOSTVALUE_NULL; }
    // Clears NULL and the carried flag, as every store of a fresh value does.
    void ClearFlags() noexcept { m_object.m_typeWord &= uint16_t(~HOSTVALUE_CARRIED_FLAGS); }
    uint16_t GetFlags() const noexcept { return m_object.m_typeWord & HOSTVALUE_CARRIED_FLAGS; }
    void SetFlags(uint16_t flags) noexcept {
        m_object.m_typeWord = uint16_t((m_object.m_typeWord & ~HOSTVALUE_CARRIED_FLAGS) |
                                       (flags & HOSTVALUE_CARRIED_FLAGS));
    }
    const stHostValueOps* GetOps() const noexcept { return m_object.m_ops; }
    uint8_t* GetStorageBytes() noexcept { return m_object.m_storage; }
    const uint8_t* GetStorageBytes() const noexcept { return m_object.m_storage; }
    CHostValueObject* GetObject() const noexcept { return const_cast<CHostValueObject*>(&m_object); }
    // The value whose object is `object`.
    static CHostValue* FromObject(CHostValueObject* object) noexcept {
        return reinterpret_cast<CHostValue*>(reinterpret_cast<char*>(object) - 4);
    }

    // Changes the class in place and initialises its storage; a whole type word
    // equal to `code` keeps the value; a code without a class makes it empty.
    void SetType(uint32_t code);
    // Converts in place through the host; 0, 1 (overflow) or the host's error
    // status, which leaves the value as it was.
    int32_t ConvertTo(uint32_t code);
    // Copy assignment through the source's CopyTo.
    CHostValue& Assign(const CHostValue& source);
    // Through "nComparaisonEx" / "nEgaliteEx"; 103 when either value is NULL,
    // 105 when the host has no such function.
    int32_t Compare(const CHostValue& other, int32_t* result) const;
    int32_t Equals(const CHostValue& other, int32_t* result) const;
    int32_t NotEquals(const CHostValue& other, int32_t* result) const;
    // The trace text of the value.
    int32_t DumpToText(CTString& out, bool verbose) const;
    // The sort key of the value (defined with the sort keys).
    int64_t ToSortKey(uint8_t** keyBuffer, int64_t keySize, uint32_t targetType, int32_t integerDigits,
                      int32_t decimalDigits);

    // Forgets the contents without releasing them (they were moved out).
    void Reset() noexcept { m_object = CHostValueObject{&gHostValueEmptyOps, 0, {}}; }

    // The class operations, called through the table.
    void Destroy(int32_t flags = 0) { m_object.m_ops->Destroy(&m_object, flags); }
    int32_t CopyTo(CHostValue& target) const { return m_object.m_ops->CopyTo(GetObject(), &target.m_object); }
    int32_t GetStorageSize(int64_t* size) const { return m_object.m_ops->GetStorageSize(GetObject(), size); }
    int32_t GetStorageAddress(void** address) const {
        return m_object.m_ops->GetStorageAddress(GetObject(), address);
    }
    int32_t GetStorage(void* out) const { return m_object.m_ops->GetStorage(GetObject(), out); }
    int32_t GetDataSize(int64_t* size) const { return m_object.m_ops->GetDataSize(GetObject(), size); }
    int32_t GetDataAddress(const void** address) const {
        return m_object.m_ops->GetDataAddress(GetObject(), address);
    }
    int32_t CopyData(void* out) const { return m_object.m_ops->CopyData(GetObject(), out); }
    int32_t SetData(const void* data, int64_t bytes) { return m_object.m_ops->SetData(&m_object, data, bytes); }
    int32_t SetStorage(const void* storage) { return m_object.m_ops->SetStorage(&m_object, storage); }
    int32_t GetAnsiText(const char** text) const { return m_object.m_ops->GetAnsiText(GetObject(), text); }
    int32_t GetWideText(const char16_t** text) const { return m_object.m_ops->GetWideText(GetObject(), text); }
    int32_t GetTextLength(int64_t* characters) const {
        return m_object.m_ops->GetTextLength(GetObject(), characters);
    }
    int32_t IsNonNegative() const { return m_object.m_ops->IsNonNegative(GetObject()); }
    int32_t GetDataSizeNoTerminator(int64_t* size) const {
        return m_object.m_ops->GetDataSizeNoTerminator(GetObject(), size);
    }
    int32_t CopyDataNoTerminator(void* out) const {
        return m_object.m_ops->CopyDataNoTerminator(GetObject(), out);
    }
    int32_t Increment() { return m_object.m_ops->Increment(&m_object); }
    int32_t Decrement() { return m_object.m_ops->Decrement(&m_object); }
    int32_t SetFromAnsi(const char* text, int64_t length) {
        return m_object.m_ops->SetFromAnsi(&m_object, text, length);
    }
    int32_t SetFromAnsiZ(const char* text) { return m_object.m_ops->SetFromAnsiZ(&m_object, text); }
    int32_t SetFromWide(const char16_t* text, int64_t bytes) {
        return m_object.m_ops->SetFromWide(&m_object, text, bytes);
    }
    int32_t SetFromWideZ(const char16_t* text) { return m_object.m_ops->SetFromWideZ(&m_object, text); }
    int32_t SetFromAnsiCp(int32_t codePage, const char* text, int64_t length) {
        return m_object.m_ops->SetFromAnsiCp(&m_object, codePage, text, length);
    }
    int32_t SetFromAnsiZCp(int32_t codePage, const char* text) {
        return m_object.m_ops->SetFromAnsiZCp(&m_object, codePage, text);
    }
    int32_t SetFromWideCp(int32_t codePage, const char16_t* text, int64_t bytes) {
        return m_object.m_ops->SetFromWideCp(&m_object, codePage, text, bytes);
    }
    int32_t SetFromWideZCp(int32_t codePage, const char16_t* text) {
        return m_object.m_ops->SetFromWideZCp(&m_object, codePage, text);
    }
    int32_t SetBuffer(const void* data, int64_t count, int32_t flags) {
        return m_object.m_ops->SetBuffer(&m_object, data, count, flags);
    }
    // The three operations of the owned-text classes; 105 for other classes.
    int32_t AssignText(const void* text, int64_t characters);
    int32_t AssignTextZ(const void* text);
    void FreeText();

    // Typed shortcuts: the value becomes a fresh, non-NULL value of the type.
    void SetInt64(int64_t v);
    void SetInt32(int32_t v);
    void SetDouble(double v);
    int32_t SetWideText(const char16_t* text, int64_t characters = -1);  // HOSTTYPE_STRING
    int32_t SetWideCText(const char16_t* text);                           // HOSTTYPE_WIDE_CSTRING

    int32_t m_reserved;
    CHostValueObject m_object;
};
#pragma pack(pop)

static_assert(sizeof(CHostValue) == 36, "the host's value is 36 bytes");
static_assert(offsetof(CHostValue, m_object) == 4);
static_assert(offsetof(CHostValue, m_object) + offsetof(CHostValueObject, m_typeWord) == 12);
static_assert(offsetof(CHostValue, m_object) + offsetof(CHostValueObject, m_storage) == 14);

// Parses a NUL-terminated UTF-16 text into storage of the given type through
// the host's conversion function (mode 1, source type 110).
int32_t ConvertWideTextToStorage(void* targetStorage, const char16_t* text, uint32_t typeCode);

// True when the type code has a value class.
bool HostTypeHasClass(uint32_t code);
