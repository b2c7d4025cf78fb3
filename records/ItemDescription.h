// CItemDescription, the driver's description of one item (column) of a file
// description: name, item type, element size and count, digits, key flags,
// default value, SQL names and, for a composite key, its components. File
// descriptions own lists of them and hand them to the host, which reads them
// through the item-description interface (host/interfaces/ItemDescription.h);
// the record model reads descriptions of either origin through the same
// interface, so operations that take "any description" take an
// IItemDescription*.
//
// Counts: the driver's (internal) and the host's references are kept apart
// in ONE atomic word, because the host calls AddRef and Release without the
// driver lock. Every change is a compare-and-swap on the word, and the one
// change that leaves both counts at 0 deletes the object, so two threads
// never both delete it and it is never left undeleted. A new description has
// both counts 0; its creator takes the first reference.
//
// Invariants: a memo item (15, 18, 30) has element size 8; a numeric item
// (31) has digits within 0..38; the automatic-identifier types (1, 28) get
// column attributes 0x3 from initialisation; the default value's host type
// is ItemTypeToHostType of the item type.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/PtrArray.h"
#include "core/TString.h"
#include "host/HostValue.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemTypes.h"

class CItemDescription;

// Key flags.
enum : uint16_t {
    ITEM_FLAG_CARRIED_20 = 0x0020,
    ITEM_FLAG_CARRIED_40 = 0x0040,
    ITEM_FLAG_CARRIED_80 = 0x0080,
    ITEM_FLAG_DESCENDING = 0x0400,
    ITEM_FLAG_ASCENDING = 0x0800,
    ITEM_FLAG_COMPOSITE = 0x1000,
    ITEM_FLAG_DUPLICATE_KEY = 0x2000,
    ITEM_FLAG_UNIQUE_KEY = 0x4000,
    ITEM_FLAG_PRIMARY_KEY = 0x8000,
};
constexpr uint16_t ITEM_FLAG_ANY_KEY =
    ITEM_FLAG_COMPOSITE | ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_PRIMARY_KEY;

// Column attributes.
enum : int32_t {
    ITEM_ATTRIBUTE_AUTO_ID = 0x1,
    ITEM_ATTRIBUTE_NOT_NULL = 0x2,
    ITEM_ATTRIBUTE_READ_ONLY = 0x4,
};

// Flags of Clone.
enum : int32_t {
    ITEM_CLONE_KEY_UNFLAGGED = 0x1,  // flagless non-text-memo items become duplicate ascending keys
    ITEM_CLONE_DATES_AS_TEXT = 0x2,  // date and date-time items become texts
};

// What Clone needs of the file description that will own the copy: its key
// count, a new description from the root's factory, and the lookup of a
// component by name (which reports a name it does not hold and answers 0).
// The file description implements it.
class IItemDescriptionOwner {
public:
    virtual int32_t GetKeyCount() = 0;
    // A new description with both counts 0, or null.
    virtual CItemDescription* NewItemDescription() = 0;
    // Appends the owner's item of the name to the composite key (through
    // CItemDescription::AddComponent); 0 when the name is missing.
    virtual int32_t AddComponentByName(CItemDescription* composite, const char16_t* name) = 0;

protected:
    ~IItemDescriptionOwner() = default;
};

// What AdaptToServerColumn reads of a select item of the host's query
// analysis that the server computes.
struct stSelectItemFacts {
    int32_t calculatedMark = 0;  // the select item's calculated mark
    int32_t statementType = 0;   // its column type (a host SQL-layer type code)
    int32_t expressionKind = 0;  // the kind of its expression node
    int32_t size = 0;            // its size
};

class CItemDescription : public IItemDescription {
public:
    CItemDescription();
    CItemDescription(const CItemDescription&) = delete;
    CItemDescription& operator=(const CItemDescription&) = delete;

    // ---- The item-description interface, in slot order. ----
    int32_t GetInterfaceVersion() override { return 9; }
    int32_t GetSecondVersion() override { return 1; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    int32_t AddRef() override;
    int32_t Release() override;
    const char16_t* GetName() override { return m_name.GetText(); }
    int32_t GetElementCount() override { return m_elementCount; }
    int32_t GetElementSize() override { return m_elementSize; }
    int64_t GetMaxLength(int32_t element) override;
    int64_t GetTotalSize() override { return int64_t(m_elementSize) * m_elementCount; }
    int32_t GetItemType() override { return m_itemType; }
    int32_t GetColumnNumber() override { return m_columnNumber; }
    int32_t IsKey() override { return (m_flags & ITEM_FLAG_ANY_KEY) != 0; }
    int32_t IsMemo() override { return IsMemoItemType(m_itemType); }
    int32_t IsTextMemo() override { return m_itemType == ITEM_TEXT_MEMO || m_itemType == ITEM_UNICODE_MEMO; }
    int32_t IsBinaryMemo() override { return m_itemType == ITEM_BINARY_MEMO; }
    int32_t IsNumeric() override;
    int32_t IsText() override { return m_itemType == ITEM_TEXT; }
    int32_t GetKeyIndex() override { return m_keyIndex; }
    int32_t GetComponentCount() override { return m_components.GetCount(); }
    int32_t IsPrimaryKey() override { return (m_flags & ITEM_FLAG_PRIMARY_KEY) != 0; }
    int32_t IsUniqueKey() override { return (m_flags & (ITEM_FLAG_UNIQUE_KEY | ITEM_FLAG_PRIMARY_KEY)) != 0; }
    int32_t IsDuplicateKey() override { return (m_flags & ITEM_FLAG_DUPLICATE_KEY) != 0; }
    int32_t IsCompositeKey() override { return (m_flags & ITEM_FLAG_COMPOSITE) != 0; }
    int32_t IsAscending(int32_t component) override { return IsKey() && !(m_flags & ITEM_FLAG_DESCENDING); }
    int32_t IsDescending(int32_t component) override { return (m_flags & ITEM_FLAG_DESCENDING) != 0; }
    int32_t TestFlag80(int32_t component) override { return (m_flags & ITEM_FLAG_CARRIED_80) != 0; }
    int32_t TestFlag40(int32_t component) override { return (m_flags & ITEM_FLAG_CARRIED_40) != 0; }
    int32_t TestFlag20(int32_t component) override { return (m_flags & ITEM_FLAG_CARRIED_20) != 0; }
    IItemDescription* GetComponent(int32_t index) override;
    int64_t GetValueOffset(int32_t element) override { return int64_t(element) * m_elementSize + m_valueOffset; }
    int32_t GetElementIndex(int32_t element) override { return element + m_firstElementIndex; }
    CHostValue* GetDefaultValue() override { return &m_defaultValue; }
    const char16_t* GetExtraText1() override { return m_extraText1.GetText(); }
    const char16_t* GetExtraText2() override { return m_extraText2.GetText(); }
    const char16_t* GetExtraText3() override { return m_extraText3.GetText(); }
    int64_t Reserved38() override { return 0; }
    int64_t Reserved39() override { return 0; }
    int32_t GetIntegerDigits() override { return m_integerDigits; }
    int32_t GetDecimalDigits() override { return m_decimalDigits; }
    const char16_t* GetSqlColumnName() override { return m_sqlColumnName.GetText(); }
    const char16_t* GetSqlTableName() override { return m_sqlTableName.GetText(); }
    int64_t Reserved44() override { return 0; }
    void Reserved45() override {}
    int64_t Reserved46() override { return 0; }
    void Reserved47() override {}
    int32_t IsWritable() override { return !(m_columnAttributes & ITEM_ATTRIBUTE_READ_ONLY); }
    void SetWritable(int32_t writable) override;
    int64_t Reserved50() override { return 0; }
    int64_t Reserved51() override { return 0; }
    int64_t Reserved52() override { return 0; }
    int64_t Reserved53() override { return 0; }
    int32_t IsNullable() override { return !(m_columnAttributes & ITEM_ATTRIBUTE_NOT_NULL); }
    void DeletingDestructor(uint32_t flags) override;
    void SetIntegerDigits(int32_t digits) override { m_integerDigits = digits; }
    void SetDecimalDigits(int32_t digits) override { m_decimalDigits = digits; }
    // A copy for the owner with counts 0 (the caller takes its reference),
    // or null when the owner's factory fails. The host item is not read.
    CItemDescription* Clone(IItemDescriptionOwner* owner, int32_t flags, IItemDescription* hostItem) override;

    // ---- Driver-side operations. ----
    // Internal references; the last reference of both kinds deletes.
    int32_t AddRefInternal();
    int32_t ReleaseInternal();
    int32_t GetInternalCount() const;
    int32_t GetHostCount() const;

    // Defines the item; 1, or 0 (nothing changed) for an unknown item type,
    // a negative element size or an element count below 1.
    int32_t InitFromDefinition(const char16_t* name, const char16_t* sqlTableName, const char16_t* sqlColumnName,
                               int32_t elementCount, int32_t elementSize, int32_t itemType, int32_t columnNumber,
                               int32_t keyIndex, uint16_t flags, int32_t integerDigits, int32_t decimalDigits);

    void SetName(const char16_t* name) { m_name = name; }
    void SetKeyIndex(int32_t keyIndex) { m_keyIndex = keyIndex; }
    void SetKeyIndexAndFlags(int32_t keyIndex, uint16_t flags) {
        m_keyIndex = keyIndex;
        m_flags = flags;
    }
    uint16_t GetFlags() const { return m_flags; }
    void SetSortDirection(bool descending);
    // Changes the item type; the default value is re-typed.
    void SetType(int32_t itemType);
    // The server column does not accept NULL.
    void SetNotNull() { m_columnAttributes |= ITEM_ATTRIBUTE_NOT_NULL; }
    // Copies the value in as the default, converted to the item's host type;
    // answers the conversion status. A failed conversion (100 or more) keeps
    // the previous default.
    int32_t SetDefaultValue(const CHostValue& value);

    // Appends a component with an internal reference; a composite key grows
    // by the component's data length (doubled for a UTF-16 text).
    void AddComponent(CItemDescription* component);
    // The component at a 0-based index, without a new reference.
    CItemDescription* ComponentAt(int32_t index) const;

    // Takes count, size, type, extra text 3 and the digits of another
    // description; without keep, automatic identifiers become plain integers.
    void CopyTypeFrom(IItemDescription* other, bool keepAutoId);
    // CopyTypeFrom without keep, then the other's native type.
    void CopyFrom(CItemDescription& other);
    // Type, texts, key flags and SQL names from a host definition item; 1.
    int32_t CopyFromDefinition(IItemDescription* definition, bool uniqueAllowed, int32_t keyIndex);
    // Brings a query item in line with a select item the server computes.
    void AdaptToServerColumn(const stSelectItemFacts& selectItem);
    // Whether values described by the source fit this description.
    bool CanHold(IItemDescription* source, bool compareUnicodeAsAnsi);

    // On any description: a primary key; not a key that is not unique;
    // otherwise, from interface version 9, one that does not accept NULL,
    // and before it, an automatic identifier (types 1 and 28).
    static bool IsIdentifyingKey(IItemDescription* description);
    bool IsIdentifyingKey() { return IsIdentifyingKey(this); }

    // The item type when the item came from a server column with a native
    // type and the connection does not allow the alternate type; else 0.
    // (Connection is the SQL connection class; a null one allows nothing.)
    template <class Connection>
    int32_t GetAlternateType(Connection* connection) const {
        bool allowed = connection && connection->AlternateTypeAllowed();
        return m_nativeType != 0 && !allowed ? m_itemType : 0;
    }

    uint16_t GetValueType() const { return ItemTypeToHostType(m_itemType); }
    uint16_t GetDefaultValueType() const { return ItemTypeToHostType(m_itemType); }

    // Plain fields the file description and readers set and read.
    int32_t GetNativeType() const { return m_nativeType; }
    void SetNativeType(int32_t nativeType) { m_nativeType = nativeType; }
    void SetExtraText3(const char16_t* text) { m_extraText3 = text; }
    const CTString& GetSourceText() const { return m_sourceText; }
    void SetSourceText(const char16_t* text) { m_sourceText = text; }
    int32_t GetCalculatedMark() const { return m_calculatedMark; }
    void SetCalculatedMark(int32_t mark) { m_calculatedMark = mark; }
    int32_t GetColumnAttributes() const { return m_columnAttributes; }
    void SetColumnAttributes(int32_t attributes) { m_columnAttributes = attributes; }
    void SetColumnNumber(int32_t columnNumber) { m_columnNumber = columnNumber; }
    void SetElementSize(int32_t size) { m_elementSize = size; }
    void SetLayout(int32_t valueOffset, int32_t firstElementIndex) {
        m_valueOffset = valueOffset;
        m_firstElementIndex = firstElementIndex;
    }
    int32_t GetValueOffsetField() const { return m_valueOffset; }
    int32_t GetFirstElementIndex() const { return m_firstElementIndex; }
    void SetSqlNames(const char16_t* tableName, const char16_t* columnName) {
        m_sqlTableName = tableName;
        m_sqlColumnName = columnName;
    }

protected:
    // Protected: the object deletes itself when its counts reach 0.
    ~CItemDescription();

private:
    // Converts the default to the item's host type; a failure leaves an
    // empty (not NULL) value of that type. A NULL default stays NULL.
    void RetypeDefaultValue();
    // One CAS step on the count word; deletes the object when the step
    // leaves both counts at 0. Answers the changed count after the step.
    int32_t ReleaseCount(bool host);
    int32_t AddCount(bool host);

    CTString m_name;
    CTString m_extraText1;
    CTString m_extraText2;
    CTString m_extraText3;
    int32_t m_nativeType = 0;
    int32_t m_elementCount = 1;
    int32_t m_elementSize = 0;
    int32_t m_keyIndex = -1;
    int32_t m_itemType = 0;
    int32_t m_columnNumber = -1;
    uint16_t m_flags = 0;
    // Internal count in the low 32 bits, host count in the high 32 bits.
    std::atomic<uint64_t> m_counts{0};
    int32_t m_valueOffset = -1;
    int32_t m_firstElementIndex = -1;
    CHostValue m_defaultValue;
    int32_t m_integerDigits = 0;
    int32_t m_decimalDigits = 0;
    CTString m_sqlTableName;
    CTString m_sqlColumnName;
    CTString m_sourceText;
    int32_t m_calculatedMark = 0;
    int32_t m_columnAttributes = 0;
    CPtrArray m_components{1};  // CItemDescription*, one internal reference each
};

// The driver's references to a description are its internal count
// (core/SharedRef.h).
inline void RetainReference(CItemDescription* description) { description->AddRefInternal(); }
inline void ReleaseReference(CItemDescription* description) { description->ReleaseInternal(); }

// Null-safe host AddRef and Release of a description of either origin.
inline int32_t AddRefDescription(IItemDescription* description) {
    return description ? description->AddRef() : 0;
}
inline int32_t ReleaseDescription(IItemDescription* description) {
    return description ? description->Release() : 0;
}
