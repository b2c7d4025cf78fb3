// CSqlParameter, the value marker of a statement under construction: the SQL
// rewriter stands one at each character position of its template where a
// value goes, and finalisation writes the marker's value as a literal
// through the connection (parameters are never bound on the server). The
// parameter holds the value item with the value, the rewriter's kind (the
// marker's position), flags and name, and optionally the runtime item the
// value comes from (its source) and an item description; the key-navigation
// conditions compare parameters to decide whether a prepared statement can
// be reused.
//
// The source is a runtime item (a CSharedObject of the record model); the
// parameter reaches it through the few operations it needs, bound when the
// source is set, so this file needs no more of the runtime item's class than
// those operations.
//
// Invariants: the value item and the source are held with a driver
// reference, the item description with a host reference; a parameter with a
// source has the source's item description. Callers hold gDriverLock.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "core/TString.h"

class CErrorContext;
class CItemValue;
class IItemDescription;

// Flags that the parameter itself reads (the others are the rewriter's).
inline constexpr int32_t kSqlParameterFromFile = 0x1;
inline constexpr int32_t kSqlParameterFileAsText = 0x10;

class CSqlParameter : public CSharedObject {
public:
    // The value item is counted (it may be null).
    CSqlParameter(CItemValue* valueItem, int64_t kind, int32_t flags, const char16_t* name);
    ~CSqlParameter() override;
    CSqlParameter(const CSqlParameter&) = delete;
    CSqlParameter& operator=(const CSqlParameter&) = delete;

    // A new parameter with the same value item, kind, flags, name, source,
    // item description and 16-bit value; the three integers take their
    // construction values. One driver reference for the caller.
    virtual CSqlParameter* Clone() const;

    // The source: the previous one released, the new one kept with a driver
    // reference, and the item description becomes the source's (none without
    // a source). RuntimeItem is the record model's runtime item, or any
    // CSharedObject with GetItemDescription, GetName, GetItemType and
    // GetServerAlternateType.
    template <class RuntimeItem>
    void SetSource(RuntimeItem* source);
    void SetItemDescription(IItemDescription* description);
    // The value item's text names a file; its content becomes the value (as
    // text with flags 0x1 and 0x10, else as bytes) and flag 0x1 is cleared.
    int32_t LoadValueFromFile(CErrorContext* context);
    // With a source: its alternate server type and its item type; without
    // one, the value item's secondary and primary item types (0 when both
    // are 0). 1 or 0.
    int32_t GetItemTypes(int32_t* first, int32_t* second) const;
    bool Equals(const CSqlParameter& other) const;

    CItemValue* GetValueItem() const { return m_valueItem.Get(); }
    int64_t GetKind() const { return m_kind; }
    void SetKind(int64_t kind) { m_kind = kind; }
    int32_t GetFlags() const { return m_flags; }
    void SetFlags(int32_t flags) { m_flags = flags; }
    const CTString& GetName() const { return m_name; }
    CSharedObject* GetSource() const { return m_source; }
    IItemDescription* GetItemDescription() const { return m_itemDescription; }
    // Fields the rewriter sets and reads: a 16-bit value (the escape
    // character of a LIKE value) and three integers (-1, 0 and 1 at first).
    uint16_t GetValue16() const { return m_value16; }
    void SetValue16(uint16_t value) { m_value16 = value; }
    int32_t GetInteger(int index) const { return m_integers[index]; }
    void SetInteger(int index, int32_t value) { m_integers[index] = value; }

private:
    // What the parameter asks of its source.
    struct stSourceOperations {
        IItemDescription* (*itemDescription)(CSharedObject* source);
        const char16_t* (*name)(CSharedObject* source);
        int32_t (*itemType)(CSharedObject* source);
        int32_t (*alternateType)(CSharedObject* source);
    };
    template <class RuntimeItem>
    static const stSourceOperations kSourceOperationsOf;

    void ReplaceSource(CSharedObject* source, const stSourceOperations* operations);

    CSharedRef<CItemValue> m_valueItem;
    int64_t m_kind = 0;
    int32_t m_flags = 0;
    CSharedObject* m_source = nullptr;
    const stSourceOperations* m_sourceOperations = nullptr;
    CTString m_name;
    IItemDescription* m_itemDescription = nullptr;
    uint16_t m_value16 = 0;
    int32_t m_integers[3] = {-1, 0, 1};
};

template <class RuntimeItem>
const CSqlParameter::stSourceOperations CSqlParameter::kSourceOperationsOf = {
    [](CSharedObject* s) -> IItemDescription* { return static_cast<RuntimeItem*>(s)->GetDescription(); },
    [](CSharedObject* s) -> const char16_t* { return static_cast<RuntimeItem*>(s)->GetName(); },
    [](CSharedObject* s) -> int32_t { return static_cast<RuntimeItem*>(s)->GetItemType(); },
    [](CSharedObject* s) -> int32_t { return static_cast<RuntimeItem*>(s)->GetServerAlternateType(); },
};

template <class RuntimeItem>
void CSqlParameter::SetSource(RuntimeItem* source) {
    ReplaceSource(source, source ? &kSourceOperationsOf<RuntimeItem> : nullptr);
}
