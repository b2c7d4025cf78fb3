// CItemDescription: counts, definition, type copying, adaptation to server
// columns, the compatibility test and cloning (see records/ItemDescription.h).
#include "records/ItemDescription.h"

#include <new>
#include <utility>

#include "core/SharedRef.h"

namespace {

// Both counts live in one 64-bit word: internal holders in the low 32 bits, host holders in the
// high 32. With 2 host and 3 internal holders the word is 0x0000000200000003. Keeping them
// together lets a single compare-exchange change one count while seeing the other, which is how
// ReleaseCount knows that no holder of either kind is left.
constexpr uint64_t kInternalUnit = 1;
constexpr uint64_t kHostUnit = uint64_t(1) << 32;

constexpr uint32_t InternalOf(uint64_t word) { return uint32_t(word & 0xFFFFFFFFu); }
constexpr uint32_t HostOf(uint64_t word) { return uint32_t(word >> 32); }

// Type 0 passes here; InitFromDefinition then replaces it with a text type. 8 is the one gap in
// the accepted range.
bool IsKnownItemType(int32_t t) { return t >= 0 && t <= ITEM_NUMERIC && t != 8; }

// The integer-like targets whose compatibility goes by digit counts.
bool IsDigitCountedItemType(int32_t t) {
    // CanHold compares these by HostTypeDigits alone, before its table of type pairs is reached.
    // The real types and ITEM_NUMERIC are left out because they have their own cases there.
    switch (t) {
    case ITEM_AUTO_ID64: case ITEM_INT16: case ITEM_INT8: case ITEM_INT32: case ITEM_UINT16: case ITEM_UINT8:
    case ITEM_CURRENCY: case ITEM_INT64: case ITEM_UINT64: case ITEM_UINT32: case ITEM_DURATION:
    case ITEM_AUTO_ID32:
        return true;
    default:
        return false;
    }
}

}  // namespace

// The default starts as NULL, so RetypeDefaultValue only relabels it until a value has been set.
CItemDescription::CItemDescription() { m_defaultValue.SetNullFlag(); }

CItemDescription::~CItemDescription() {
    // Each component leaves the list before its reference is dropped, because that release may
    // delete it and the list must not keep a dangling pointer. Going from the last to the first
    // keeps the remaining indexes valid. ReleaseInternal pairs with the internal reference
    // AddComponent handed to the list.
    for (int32_t i = m_components.GetCount() - 1; i >= 0; --i) {
        auto* component = static_cast<CItemDescription*>(m_components.GetAt(i));
        m_components.RemoveAt(i);
        component->ReleaseInternal();
    }
}

// Bit 0 of the flags also frees the memory; without it only the destructor runs and the storage
// stays with the caller. With the bit set, the object must have come from the global operator new.
void CItemDescription::DeletingDestructor(uint32_t flags) {
    this->~CItemDescription();
    if (flags & 1) ::operator delete(static_cast<void*>(this));
}

// ---- Counts ----

int32_t CItemDescription::AddCount(bool host) {
    const uint64_t unit = host ? kHostUnit : kInternalUnit;
    // A relaxed read is enough for a first guess: the compare-exchange verifies it, and on failure
    // reloads the word with the current value, so the loop works out the count and the limit
    // again.
    uint64_t word = m_counts.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t count = host ? HostOf(word) : InternalOf(word);
        // The limit keeps the answer positive as an int32_t, and keeps a growing internal count
        // from carrying into the host half of the word.
        if (count == 0x7FFFFFFFu) return int32_t(count);  // saturated: a runaway holder, never wraps
        if (m_counts.compare_exchange_weak(word, word + unit, std::memory_order_acq_rel, std::memory_order_relaxed))
            return int32_t(count + 1);
    }
}

int32_t CItemDescription::ReleaseCount(bool host) {
    const uint64_t unit = host ? kHostUnit : kInternalUnit;
    uint64_t word = m_counts.load(std::memory_order_relaxed);
    for (;;) {
        uint32_t count = host ? HostOf(word) : InternalOf(word);
        // Subtracting from an empty half would borrow from the other one: with 1 host and 0
        // internal holders, 0x0000000100000000 minus 1 gives 0x00000000FFFFFFFF, losing the host
        // holder and inventing internal ones. The early return also keeps a word already at 0 from
        // deleting the object again.
        if (count == 0) return 0;  // a stray release changes nothing
        uint64_t next = word - unit;
        // The acquire-release order makes what other holders wrote before their releases visible
        // to the thread that runs the destructor.
        if (m_counts.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            // Only the step that leaves the whole word at 0 deletes.
            if (next == 0) DeletingDestructor(1);
            // The object may be gone by now, so the answer comes from the local count and no
            // member is read.
            return int32_t(count - 1);
        }
    }
}

int32_t CItemDescription::AddRef() { return AddCount(true); }
int32_t CItemDescription::Release() { return ReleaseCount(true); }
int32_t CItemDescription::AddRefInternal() { return AddCount(false); }
int32_t CItemDescription::ReleaseInternal() { return ReleaseCount(false); }
int32_t CItemDescription::GetInternalCount() const { return int32_t(InternalOf(m_counts.load())); }
int32_t CItemDescription::GetHostCount() const { return int32_t(HostOf(m_counts.load())); }

// ---- Interface operations ----

int64_t CItemDescription::GetMaxLength(int32_t element) {
    // The stored size is in bytes and includes overhead that is not part of a value. A text of
    // size 11 has a maximum length of 10 after its terminator; a Unicode text of size 22 also
    // gives 10, counted in characters and not bytes. Binary loses 2 bytes, except in a composite
    // key, whose size is the plain sum of its components.
    int64_t length = m_elementSize;
    switch (m_itemType) {
    case ITEM_TEXT: length = int64_t(m_elementSize) - 1; break;
    case ITEM_UNICODE_TEXT: length = (int64_t(m_elementSize) - 2) / 2; break;
    case ITEM_BINARY:
        if (!IsCompositeKey()) length = int64_t(m_elementSize) - 2;
        break;
    default: break;
    }
    // A text of size 0 would otherwise answer -1.
    if (length < 0) length = 0;
    // Element -1 asks for the total over the elements: length 10 with 3 elements gives 30. Any
    // other number gets the length of a single element and is not checked against the element
    // count.
    return element == -1 ? length * m_elementCount : length;
}

int32_t CItemDescription::IsNumeric() {
    switch (m_itemType) {
    case ITEM_AUTO_ID64: case ITEM_INT16: case ITEM_INT8: case ITEM_INT32: case ITEM_REAL32: case ITEM_REAL64:
    case ITEM_UINT16: case ITEM_UINT8: case ITEM_REAL64_ALT: case ITEM_CURRENCY: case ITEM_INT64: case ITEM_UINT64:
    case ITEM_UINT32: case ITEM_DURATION: case ITEM_BOOLEAN: case ITEM_AUTO_ID32: case ITEM_NUMERIC:
        return 1;
    default:
        return 0;
    }
}

// Positions count from 1 here but from 0 in ComponentAt. The component comes back with a host
// reference that the caller must release; a position out of range gives null and takes no
// reference.
IItemDescription* CItemDescription::GetComponent(int32_t index) {
    if (index < 1 || index > m_components.GetCount()) return nullptr;
    CItemDescription* component = ComponentAt(index - 1);
    component->AddRef();
    return component;
}

// The pointer is borrowed: no count is taken, so it must not be kept beyond the life of this
// item's component list without a reference of its own.
CItemDescription* CItemDescription::ComponentAt(int32_t index) const {
    if (index < 0 || index >= m_components.GetCount()) return nullptr;
    return static_cast<CItemDescription*>(m_components.GetAt(index));
}

void CItemDescription::SetWritable(int32_t writable) {
    if (writable)
        m_columnAttributes &= ~ITEM_ATTRIBUTE_READ_ONLY;
    else
        m_columnAttributes |= ITEM_ATTRIBUTE_READ_ONLY;
}

// ---- Definition and setters ----

int32_t CItemDescription::InitFromDefinition(const char16_t* name, const char16_t* sqlTableName,
                                             const char16_t* sqlColumnName, int32_t elementCount,
                                             int32_t elementSize, int32_t itemType, int32_t columnNumber,
                                             int32_t keyIndex, uint16_t flags, int32_t integerDigits,
                                             int32_t decimalDigits) {
    // The arguments are checked before the first member is assigned, so a refused definition
    // leaves the item as it was.
    if (!IsKnownItemType(itemType) || elementSize < 0 || elementCount < 1) return 0;
    // An item without a type becomes a text of size 1, which has room for the terminator alone and
    // so a maximum length of 0.
    if (itemType == 0) {
        itemType = ITEM_TEXT;
        elementSize = 1;
    }
    m_name = name;
    m_sqlTableName = sqlTableName;
    m_sqlColumnName = sqlColumnName;
    m_elementCount = elementCount;
    m_elementSize = elementSize;
    m_itemType = itemType;
    m_columnNumber = columnNumber;
    m_keyIndex = keyIndex;
    m_flags = flags;
    m_integerDigits = 0;
    m_decimalDigits = 0;

    if (itemType == ITEM_TIME || itemType == ITEM_DATETIME) {
        m_decimalDigits = decimalDigits;
    } else if (itemType == ITEM_NUMERIC) {
        // Only a REAL64 answer changes the item: it takes that type and the returned size, and
        // both digit counts stay 0. With any other answer the item remains ITEM_NUMERIC with the
        // digits and element size it was given.
        int32_t chosen = 0;
        int32_t size = 0;
        DigitsToItemType(integerDigits, decimalDigits, &chosen, &size);
        if (chosen == ITEM_REAL64) {
            m_itemType = ITEM_REAL64;
            m_elementSize = size;
        } else {
            m_integerDigits = integerDigits;
            m_decimalDigits = decimalDigits;
        }
    }
    // From here on the tests use m_itemType and not the argument, since the numeric case may have
    // replaced the type. A memo's own size is ignored: its slot in the row is 8 bytes.
    if (IsMemoItemType(m_itemType)) m_elementSize = 8;
    if (IsAutoIdItemType(m_itemType)) m_columnAttributes |= ITEM_ATTRIBUTE_AUTO_ID | ITEM_ATTRIBUTE_NOT_NULL;

    m_defaultValue.SetType(ItemTypeToHostType(m_itemType));
    m_defaultValue.SetNullFlag();
    return 1;
}

// The two direction bits exclude each other, so setting one clears the other in the same
// assignment. The remaining key flags are kept.
void CItemDescription::SetSortDirection(bool descending) {
    if (descending)
        m_flags = uint16_t((m_flags | ITEM_FLAG_DESCENDING) & ~ITEM_FLAG_ASCENDING);
    else
        m_flags = uint16_t((m_flags | ITEM_FLAG_ASCENDING) & ~ITEM_FLAG_DESCENDING);
}

// Only the default value follows the new type. Element size and digit counts stay as they are, so
// a caller that needs others must set them itself.
void CItemDescription::SetType(int32_t itemType) {
    m_itemType = itemType;
    RetypeDefaultValue();
}

void CItemDescription::RetypeDefaultValue() {
    const uint16_t code = ItemTypeToHostType(m_itemType);
    if (m_defaultValue.IsNull()) {
        // Converting a NULL would turn the default into whatever the empty
        // storage converts to; a NULL default stays NULL in the new type.
        uint16_t flags = m_defaultValue.GetFlags();
        m_defaultValue.SetType(code);
        m_defaultValue.SetFlags(flags);
        return;
    }
    // A status from HOSTSTATUS_OUT_OF_MEMORY upwards is a failure; lower ones leave a usable
    // value. As nothing is reported to the caller, a failed conversion still gives the default the
    // item's new host type.
    if (m_defaultValue.ConvertTo(code) >= HOSTSTATUS_OUT_OF_MEMORY) m_defaultValue.SetType(code);
}

int32_t CItemDescription::SetDefaultValue(const CHostValue& value) {
    const uint16_t code = ItemTypeToHostType(m_itemType);
    // The work is done on a copy, so a failed conversion returns its status and leaves the present
    // default untouched. A NULL is only relabelled, keeping its flags. When the item type has no
    // host type (code 0), the value is stored in its own type.
    CHostValue candidate(value);
    int32_t status = HOSTSTATUS_OK;
    if (candidate.IsNull()) {
        uint16_t flags = candidate.GetFlags();
        candidate.SetType(code);
        candidate.SetFlags(flags);
    } else if (code != 0) {
        status = candidate.ConvertTo(code);
        if (status >= HOSTSTATUS_OUT_OF_MEMORY) return status;
    }
    m_defaultValue = candidate;
    return status;
}

void CItemDescription::AddComponent(CItemDescription* component) {
    if (!component) return;
    // The list owns the reference once the component is in it.
    CSharedRef<CItemDescription> held = CSharedRef<CItemDescription>::Retain(component);
    // Should Add throw, held gives the reference back when it goes out of scope.
    m_components.Add(component);
    held.Detach();
    // A composite's size is the sum of its components' value bytes, without terminators.
    // GetMaxLength counts Unicode text in characters, hence the doubling. A text of size 11 adds
    // 10 and a Unicode text of size 22 adds 20, so an empty composite grows to 30. Each call adds
    // again, so code that already has the final size must restore it afterwards, as Clone does.
    if (IsCompositeKey()) {
        int64_t length = component->GetMaxLength(-1);
        if (component->GetItemType() == ITEM_UNICODE_TEXT) length *= 2;
        m_elementSize = int32_t(m_elementSize + length);
    }
}

// ---- Copying ----

void CItemDescription::CopyTypeFrom(IItemDescription* other, bool keepAutoId) {
    // The type is read once at the start and stored near the end, so that the steps between see
    // the other item unchanged even when it is this one. Without keepAutoId an automatic
    // identifier becomes the plain integer of the same width, and the copy does not number rows
    // itself.
    if (!other) return;
    int32_t type = other->GetItemType();
    if (!keepAutoId) {
        if (type == ITEM_AUTO_ID64) type = ITEM_INT64;
        else if (type == ITEM_AUTO_ID32) type = ITEM_INT32;
    }
    m_elementCount = other->GetElementCount();
    m_elementSize = other->GetElementSize();
    CTString extra3(other->GetExtraText3());  // through a copy: the other may be this
    m_extraText3 = std::move(extra3);
    m_nativeType = 0;
    if (type == ITEM_NUMERIC) {
        m_integerDigits = other->GetIntegerDigits();
        m_decimalDigits = other->GetDecimalDigits();
    } else if (type == ITEM_TIME || type == ITEM_DATETIME) {
        m_decimalDigits = other->GetDecimalDigits();
    } else {
        m_integerDigits = 0;
        m_decimalDigits = 0;
    }
    m_itemType = type;
    // This must follow the assignment of m_itemType, from which the default's host type is
    // derived.
    RetypeDefaultValue();
}

void CItemDescription::CopyFrom(CItemDescription& other) {
    CopyTypeFrom(&other, false);
    // CopyTypeFrom clears the native type, so it is carried over only after that call.
    m_nativeType = other.m_nativeType;
}

int32_t CItemDescription::CopyFromDefinition(IItemDescription* d, bool uniqueAllowed, int32_t keyIndex) {
    if (!d) return 0;
    // uniqueAllowed also decides whether automatic identifier types survive: where unique keys are
    // not allowed, they turn into plain integers.
    CopyTypeFrom(d, uniqueAllowed);
    CTString extra1(d->GetExtraText1());
    CTString extra2(d->GetExtraText2());
    m_extraText1 = std::move(extra1);
    m_extraText2 = std::move(extra2);
    // For a source that is no key, this item's flags and key index stay as they were. For a key,
    // the flags are rebuilt from 0, so no earlier flag remains.
    if (d->IsKey()) {
        uint16_t flags = 0;
        if (d->IsAscending(-1)) flags |= ITEM_FLAG_ASCENDING;
        if (d->IsDescending(-1)) flags |= ITEM_FLAG_DESCENDING;
        if (d->TestFlag80(-1)) flags |= ITEM_FLAG_CARRIED_80;
        if (d->TestFlag40(-1)) flags |= ITEM_FLAG_CARRIED_40;
        if (d->TestFlag20(-1)) flags |= ITEM_FLAG_CARRIED_20;
        // One of the two is always set: a unique source key becomes a duplicate key when
        // uniqueness is not allowed here.
        flags |= uniqueAllowed && d->IsUniqueKey() ? ITEM_FLAG_UNIQUE_KEY : ITEM_FLAG_DUPLICATE_KEY;
        // Without uniqueness the analysis's primary key is not one here
        // either: a primary flag would make the item identifying.
        if (uniqueAllowed && d->IsPrimaryKey()) flags |= ITEM_FLAG_PRIMARY_KEY;
        m_flags = flags;
        m_keyIndex = keyIndex;
    }
    // Both names are read into copies before either member changes, since the definition may be
    // this very item.
    CTString column(d->GetSqlColumnName());
    CTString table(d->GetSqlTableName());
    m_sqlColumnName = std::move(column);
    m_sqlTableName = std::move(table);
    return 1;
}

void CItemDescription::AdaptToServerColumn(const stSelectItemFacts& selectItem) {
    // The result column is known by the item's name and belongs to no table. The names and the
    // calculated mark are set even when the returns below leave the type alone.
    m_sqlColumnName = m_name;
    m_sqlTableName = CTString();
    m_calculatedMark = selectItem.calculatedMark;

    const int32_t code = selectItem.statementType;
    if (code == 0 || code == 41) return;

    // Expression kinds whose result is narrow text.
    if (selectItem.expressionKind == 95 || selectItem.expressionKind == 96) {
        // Halving the byte size keeps the character capacity: Unicode text of size 22 becomes text
        // of size 11, both with a maximum length of 10. A memo keeps its slot size, and an item
        // that is not Unicode is left as it is.
        if (m_itemType == ITEM_UNICODE_TEXT) {
            m_itemType = ITEM_TEXT;
            m_elementSize /= 2;
        } else if (m_itemType == ITEM_UNICODE_MEMO) {
            m_itemType = ITEM_TEXT_MEMO;
        } else {
            return;
        }
        m_defaultValue.SetType(HOSTTYPE_WIDE_CSTRING);
        return;
    }

    // The item already matches the column's kind, so its declared size is kept; going on would
    // replace it with 8.
    if ((m_itemType == ITEM_TEXT && code == 29) || (m_itemType == ITEM_UNICODE_TEXT && code == 40) ||
        (m_itemType == ITEM_BINARY && code == 30))
        return;

    const int32_t type = ItemTypeFromStatementType(code);
    int32_t size = (code == 29 || code == 30 || code == 40) ? 8 : selectItem.size;
    if (IsMemoItemType(type)) size = 8;  // the slot holds a memo marker
    // Digit counts left over from the numeric type would mean nothing in the new one.
    if (m_itemType == ITEM_NUMERIC && type != ITEM_NUMERIC) {
        m_integerDigits = 0;
        m_decimalDigits = 0;
    }
    m_itemType = type;
    m_elementSize = size;
    RetypeDefaultValue();
}

// The answer is for this item as the target and the source as what goes into it. The test works on
// local copies of type and size, so that treating Unicode as ANSI changes neither item.
bool CItemDescription::CanHold(IItemDescription* source, bool compareUnicodeAsAnsi) {
    if (!source) return false;
    int32_t t = m_itemType;
    int64_t tSize = m_elementSize;
    int32_t s = source->GetItemType();
    int64_t sSize = source->GetElementSize();
    if (compareUnicodeAsAnsi) {
        // Sizes are halved along with the type, so that Unicode text of size 22 and text of size
        // 11 compare as equal.
        auto asAnsi = [](int32_t& type, int64_t& size) {
            if (type == ITEM_UNICODE_TEXT) {
                type = ITEM_TEXT;
                size /= 2;
            } else if (type == ITEM_UNICODE_MEMO) {
                type = ITEM_TEXT_MEMO;
            }
        };
        asAnsi(t, tSize);
        asAnsi(s, sSize);
    }

    // Within one type, sized types must be at least as large as the source. Numerics need room on
    // both sides of the point: 8 integer and 2 decimal digits hold 6 and 2, but not 4 and 4,
    // although the total is the same. Types not listed always fit themselves.
    if (t == s) {
        switch (t) {
        case ITEM_TEXT: case ITEM_TIME: case ITEM_BINARY: case ITEM_UNICODE_TEXT: return tSize >= sSize;
        case ITEM_NUMERIC:
            return m_decimalDigits >= source->GetDecimalDigits() && m_integerDigits >= source->GetIntegerDigits();
        default: return true;
        }
    }

    int32_t sDigits = 0;
    int32_t sDecimals = 0;
    if (IsDigitCountedItemType(t)) {
        int32_t tDigits = 0;
        int32_t tDecimals = 0;
        // The source's counts are compared only after both lookups succeed; a source type for
        // which HostTypeDigits has no answer cannot be held.
        return HostTypeDigits(ItemTypeToHostType(t), &tDigits, &tDecimals) &&
               HostTypeDigits(ItemTypeToHostType(s), &sDigits, &sDecimals) && tDigits >= sDigits &&
               tDecimals >= sDecimals;
    }
    // These pairs need not work both ways: ITEM_REAL64 holds ITEM_REAL32, while an ITEM_REAL32
    // target reaches the default and is refused.
    switch (t) {
    case ITEM_REAL64: return s == ITEM_REAL32;
    case ITEM_DATE_TEXT: case ITEM_TIME: return s == ITEM_DATETIME;
    case ITEM_DATE: return s == ITEM_DATE_TEXT || s == ITEM_DATETIME;
    case ITEM_TEXT_MEMO: return s == ITEM_TEXT || s == ITEM_FIXED_TEXT;
    case ITEM_BINARY_ALT: case ITEM_BINARY_MEMO: return s == ITEM_BINARY;
    case ITEM_DATETIME: return s == ITEM_DATE_TEXT || s == ITEM_TIME || s == ITEM_DATE;
    case ITEM_UNICODE_TEXT: return s == ITEM_TEXT && 2 * tSize >= sSize;
    case ITEM_UNICODE_MEMO:
        return s == ITEM_TEXT || s == ITEM_TEXT_MEMO || s == ITEM_FIXED_TEXT || s == ITEM_UNICODE_TEXT;
    case ITEM_NUMERIC:
        return HostTypeDigits(ItemTypeToHostType(s), &sDigits, &sDecimals) &&
               int64_t(m_integerDigits) + m_decimalDigits >= sDigits && m_decimalDigits >= sDecimals;
    default: return false;
    }
}

bool CItemDescription::IsIdentifyingKey(IItemDescription* d) {
    if (!d) return false;
    if (d->IsPrimaryKey()) return true;
    // A unique key identifies a row only if it cannot be NULL, since several rows may hold NULL
    // under a unique key. Where nullability cannot be asked, only automatic identifiers qualify.
    if (!d->IsUniqueKey()) return false;
    // IsNullable exists from version 9 on; older items are asked nothing past
    // their version.
    if (d->GetInterfaceVersion() >= kItemVersionWithNullability) return !d->IsNullable();
    return IsAutoIdItemType(d->GetItemType());
}

// ---- Cloning ----

CItemDescription* CItemDescription::Clone(IItemDescriptionOwner* owner, int32_t flags, IItemDescription*) {
    if (!owner) return nullptr;
    CItemDescription* copy = owner->NewItemDescription();
    if (!copy) return nullptr;
    try {
        copy->m_name = m_name;
        copy->m_extraText1 = m_extraText1;
        copy->m_extraText2 = m_extraText2;
        copy->m_extraText3 = m_extraText3;
        copy->m_sourceText = m_sourceText;
        copy->m_sqlTableName = m_sqlTableName;
        copy->m_sqlColumnName = m_sqlColumnName;
        copy->m_nativeType = m_nativeType;
        copy->m_elementCount = m_elementCount;
        copy->m_elementSize = m_elementSize;
        copy->m_flags = m_flags;
        copy->m_itemType = m_itemType;
        copy->m_columnNumber = m_columnNumber;
        copy->m_valueOffset = m_valueOffset;
        copy->m_firstElementIndex = m_firstElementIndex;
        copy->m_defaultValue = m_defaultValue;
        copy->m_integerDigits = m_integerDigits;
        copy->m_decimalDigits = m_decimalDigits;
        copy->m_calculatedMark = m_calculatedMark;
        copy->m_columnAttributes = m_columnAttributes;
        // The key index is not copied: the clone gets the new owner's key count at this moment.
        copy->m_keyIndex = owner->GetKeyCount();

        // An item that has any flag keeps its own. The type tests look at this item and not the
        // copy, and leave the two text memo types without a key.
        if ((flags & ITEM_CLONE_KEY_UNFLAGGED) && copy->m_flags == 0 && m_itemType != ITEM_TEXT_MEMO &&
            m_itemType != ITEM_UNICODE_MEMO)
            copy->m_flags = ITEM_FLAG_DUPLICATE_KEY | ITEM_FLAG_ASCENDING;
        if ((flags & ITEM_CLONE_DATES_AS_TEXT) && (m_itemType == ITEM_DATE || m_itemType == ITEM_DATETIME)) {
            copy->m_itemType = ITEM_TEXT;
            copy->m_defaultValue.SetType(HOSTTYPE_ANSI_CSTRING);
        }

        // Only names are passed, in component order, so this item's component pointers are not put
        // into the copy's list.
        for (int32_t i = 0; i < m_components.GetCount(); ++i)
            owner->AddComponentByName(copy, ComponentAt(i)->GetName());
        // Appending grew the copy's size by each component; the copied size
        // already counts them.
        copy->m_elementSize = m_elementSize;
    } catch (...) {
        // The copy is destroyed outright, without regard to its counts; its destructor releases
        // the components added so far. The exception then goes on to the caller.
        copy->DeletingDestructor(1);
        throw;
    }
    return copy;
}
