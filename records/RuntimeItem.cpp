// Runtime items (records/RuntimeItem.h): binding the item value to the
// owner's current record, reading and writing values and presence, memo
// values with their source files and modified tracking, composite keys built
// from their components, the emptiness and equality tests the record
// operations ask, quoted names and dump lines.
#include "records/RuntimeItem.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/HostLocale.h"
#include "host/ErrorContext.h"
#include "host/HostDateTime.h"
#include "host/HostValue.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/Record.h"
#include "records/RowBuffer.h"
#include "records/RuntimeFile.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlResultReader.h"

namespace {

// How much of a value that could not be stored an error shows.
constexpr int64_t kShownValueUnits = 64;

// Item types whose empty text counts as a value of a column that does not
// accept NULL: texts and memos, times and characters.
bool KeepsEmptyText(int32_t type) {
    // IsValueNullOrEmpty asks this for the item's own type and for the server's alternate type;
    // either one answering true keeps an empty text as a value.
    return IsTextItemType(type) || type == ITEM_TIME;
}

// The value's data bytes without a text's terminator; false without data.
bool DataBytes(const CHostValue& value, const uint8_t** data, int64_t* size) {
    const void* address = nullptr;
    int64_t n = 0;
    // NULL and unset values give false, while a value of zero length gives true with size 0, so
    // callers can tell no data from empty data.
    if (value.IsNull() || value.IsEmpty()) return false;
    if (value.GetDataAddress(&address) != HOSTSTATUS_OK || value.GetDataSizeNoTerminator(&n) != HOSTSTATUS_OK)
        return false;
    // A missing address or a negative size becomes a length of zero, so a caller that checks the
    // size does not read through a null pointer.
    if (!address || n < 0) n = 0;
    *data = static_cast<const uint8_t*>(address);
    *size = n;
    return true;
}

// Folds both outcomes of DataBytes together: a NULL, an unset value and an empty text all count as
// having no data.
bool HasNoData(const CHostValue& value) {
    const uint8_t* data = nullptr;
    int64_t size = 0;
    return !DataBytes(value, &data, &size) || size == 0;
}

// Whether the value converts to a UTF-16 text; the text into `out`.
bool ToWideText(const CHostValue& value, CTString& out) {
    // The conversion changes the value in place, so it runs on a copy and the caller's value keeps
    // its type. When the result is false, the output text is left untouched.
    CHostValue text(value);
    if (text.ConvertTo(HOSTTYPE_WIDE_CSTRING) >= 100 || text.IsNull()) return false;
    const char16_t* wide = nullptr;
    if (text.GetWideText(&wide) >= 100) return false;
    out = wide ? wide : u"";
    return true;
}

// The bytes a component adds to its composite key: its data length as the
// composite's size counts it (a UTF-16 text's characters counted in bytes).
int64_t ComponentLength(IItemDescription* description) {
    // BuildCompositeKey and EqualsValue both step through a key with this length, so their offsets
    // must stay in agreement. A UTF-16 text with a maximum length of 10 takes 20 bytes; a negative
    // length takes none.
    int64_t length = description->GetMaxLength(-1);
    if (description->GetItemType() == ITEM_UNICODE_TEXT) length *= 2;
    return length < 0 ? 0 : length;
}

}  // namespace

// The description must be held before KeepDescriptionFacts runs, because the facts are read from
// it. Binding to a record waits for Attach.
CRuntimeItem::CRuntimeItem(CErrorContext* context, IItemDescription* description)
    : m_description(CHostRef<IItemDescription>::Retain(description)),
      m_errorContext(CHostRef<CErrorContext>::Retain(context)) {
    KeepDescriptionFacts();
}

// Given back in the order they always went: the description, the item value,
// the server's description, the error context, then the components.
CRuntimeItem::~CRuntimeItem() {
    m_description.Reset();
    m_itemValue.Reset();
    m_serverDescription.Reset();
    m_errorContext.Reset();
    m_components.RemoveAll();
}

// ---- Attaching and the item value.

int32_t CRuntimeItem::Attach(CRuntimeFile* owner, CItemDescription* serverDescription) {
    // The owner goes in first because QuoteNames and the server's alternate type both reach the
    // connection through it.
    m_owner = owner;
    if (!QuoteNames()) return 0;
    // Set before the item value is created, so that CreateItemValue hands both descriptions to it.
    if (serverDescription) SetServerDescription(serverDescription);
    // A composite key gets no item value of its own; GetValue assembles its bytes from the
    // components on each call.
    if (IsCompositeKey()) return 1;
    return CreateItemValue(owner);
}

// Binds the item value in one of two ways: a memo's value holds its own data and is registered
// with the owner, while a plain item's value is laid directly over the column's slot in the
// current record.
int32_t CRuntimeItem::CreateItemValue(CRuntimeFile* owner) {
    if (!owner || !m_description) return 0;
    KeepDescriptionFacts();
    // An existing value object is kept and only bound again, so pointers to it stay good across
    // repeated calls.
    if (!m_itemValue) {
        CItemValue* value = gDriverModule ? gDriverModule->NewItemValue(m_errorContext.Get(), owner->GetConnection())
                                          : new CItemValue(m_errorContext.Get(), owner->GetConnection());
        if (!value) return 0;
        m_itemValue = CSharedRef<CItemValue>::Retain(value);
    }
    // A memo's value starts at size 0 because its length is not fixed by the column; the row's
    // slot holds only a marker.
    if (IsMemo()) {
        m_itemValue->InitAsValue(GetValueType(), 0);
        m_itemValue->SetDescriptions(m_description.Get(), m_serverDescription.Get());
        if (!owner->SetMemoValue(this, m_itemValue.Get())) return 0;
        SyncNullFlagWithPresence(0);
        return 1;
    }
    CRecord* current = owner->GetCurrentRecord();
    CRowBuffer* row = current ? current->GetValues() : nullptr;
    uint8_t* slot = row ? row->ColumnAddress(m_description.Get(), 0) : nullptr;
    // Without a current record, or without a slot for the column, the value is reset so that it
    // does not go on pointing into an earlier row.
    if (!slot) {
        m_itemValue->Reset();
        return 0;
    }
    // The value works on the slot's own bytes, so this binding holds only while that row stays the
    // current one. RecreateItemValue binds again.
    m_itemValue->InitOnCallerBuffer(slot, GetElementSize());
    m_itemValue->SetDescriptions(m_description.Get(), m_serverDescription.Get());
    SyncNullFlagWithPresence(0);
    return 1;
}

// Repeats the binding against whatever record is current now and takes the description's facts
// afresh. A composite key has nothing to bind, which counts as success.
int32_t CRuntimeItem::RecreateItemValue() {
    KeepDescriptionFacts();
    if (IsCompositeKey()) return 1;
    return CreateItemValue(m_owner);
}

// Prepares a separate value with the item's type and descriptions without binding it to the row. A
// host type of 0 selects the item's own type, and a memo starts at size 0.
int32_t CRuntimeItem::InitItemValue(CItemValue* value, uint16_t hostType) const {
    if (!value || !m_description) return 0;
    value->InitAsValue(hostType ? hostType : GetValueType(), IsMemo() ? 0 : GetElementSize());
    value->SetDescriptions(m_description.Get(), m_serverDescription.Get());
    return 1;
}

void CRuntimeItem::SetServerDescription(CItemDescription* description) {
    if (description == m_serverDescription.Get()) return;
    m_serverDescription = CHostRef<CItemDescription>::Retain(description);  // the new one before the old goes
    // The date-like fact depends on the server's alternate type, so it has to be worked out again
    // when the server's description changes.
    KeepDescriptionFacts();
    // The item value converts by both descriptions; the primary is unchanged,
    // so the value keeps its type and content.
    if (m_itemValue && m_itemValue->GetMode() != VALUE_MODE_NONE)
        m_itemValue->SetDescriptions(m_description.Get(), m_serverDescription.Get());
}

CItemValue* CRuntimeItem::CloneItemValue() const { return m_itemValue ? m_itemValue->Clone() : nullptr; }

int32_t CRuntimeItem::CopyItemValueFrom(const CItemValue* other) {
    // The source file and the modified mark are dropped before the checks, so they are gone even
    // when the copy is then refused.
    ClearMemoState();
    if (!m_itemValue || IsCompositeKey()) return 0;
    const int32_t copied = m_itemValue->CopyFrom(other);
    // Here presence follows the value that was just copied; SyncNullFlagWithPresence works in the
    // opposite direction.
    if (copied) SetPresence(!m_itemValue->IsNull(), 0);
    return copied;
}

void CRuntimeItem::DetachFromOwner() {
    m_owner = nullptr;
    // A plain item's value points into the owner's current record.
    if (m_itemValue && !IsMemo()) m_itemValue->Reset();
}

// Forgets only the source file and the modified mark; the memo's held value is not touched.
void CRuntimeItem::ClearMemoState() {
    m_memoSourceFile = u"";
    m_memoModified = 0;
}

// The row's presence bit decides and the item value's NULL flag follows it. Call this after the
// bit or the binding has changed, or the value may report NULL for a present column.
void CRuntimeItem::SyncNullFlagWithPresence(int32_t element) {
    if (!m_itemValue) return;
    if (IsPresent(element)) {
        CHostValue* held = m_itemValue->GetHostValue();
        // Only the NULL bit is cleared; the other flags stay as they were.
        held->SetFlags(uint16_t(held->GetFlags() & ~HOSTVALUE_NULL));
    } else {
        m_itemValue->SetNull();
    }
}

// ---- Records and presence.

CRecord* CRuntimeItem::CurrentRecord() const { return m_owner ? m_owner->GetCurrentRecord() : nullptr; }
CRecord* CRuntimeItem::SavedRecord() const { return m_owner ? m_owner->GetSavedRecord() : nullptr; }

uint8_t* CRuntimeItem::GetColumnAddress() const {
    CRecord* current = CurrentRecord();
    const CRowBuffer* row = current ? current->GetValues() : nullptr;
    // CRowBuffer::ColumnAddress of element 0 on the kept offset and size.
    const int64_t offset = m_facts.slotOffset;
    const int64_t size = m_facts.elementSize;
    // The slot must fit completely into the row's values. With 100 bytes of values and an element
    // size of 8, offset 92 is accepted and 93 gives a null pointer. Subtracting the size, not
    // adding it to the offset, keeps the test from overflowing.
    if (!row || !row->GetBlock() || !m_description || offset < 0 || size < 0 ||
        offset > int64_t(row->GetValuesSize()) - size)
        return nullptr;
    return row->GetValues() + offset;
}

void CRuntimeItem::SetPresence(bool present, int32_t element) {
    CRecord* current = CurrentRecord();
    CRowBuffer* row = current ? current->GetValues() : nullptr;
    // Without a current row there is nowhere to record presence, and the call passes silently.
    if (!row || !m_description) return;
    // Only a memo's marker and a NULL's zeroed slot need the slot's place.
    if (present && !IsMemo())
        row->SetColumnPresent(GetColumnNumber());
    else
        row->SetPresence(m_description.Get(), present, element);
}

// Presence is kept per column, so the element number makes no difference to the answer.
bool CRuntimeItem::IsPresent(int32_t) const {
    CRecord* current = CurrentRecord();
    CRowBuffer* row = current ? current->GetValues() : nullptr;
    return row && m_description && row->IsColumnPresent(GetColumnNumber());
}

// Asks the saved record, not the current one. Without a saved record the column counts as not
// having been present, which lets IsModified and AssignMemo treat a first value as a change.
bool CRuntimeItem::WasPresent() const {
    CRecord* saved = SavedRecord();
    CRowBuffer* row = saved ? saved->GetValues() : nullptr;
    return row && m_description && row->IsColumnPresent(GetColumnNumber());
}

int32_t CRuntimeItem::ReadFromRow(CHostValue& out, int32_t element, const CRecord* record) const {
    CRowBuffer* row = record ? record->GetValues() : nullptr;
    if (!row || !m_description || IsCompositeKey()) return 0;
    // An absent column is a successful read that yields a NULL of the item's type; a result of 0
    // is left for reads that could not be made.
    if (!row->IsColumnPresent(GetColumnNumber())) {
        MakeNullValue(out, GetValueType());
        return 1;
    }
    // A memo's slot holds only its marker; the value is in the memo list.
    if (IsMemo()) return record->GetMemoValue(out, GetMemoIndex());
    return row->GetColumnValue(out, m_description.Get(), element);
}

// ---- Reading values.

int32_t CRuntimeItem::LoadMemoSourceFile() {
    // The file is read only when a path is pending and the value is still NULL, which is the state
    // SetValueFromFile leaves. Once the value holds data, later reads skip the file.
    if (m_memoSourceFile.IsEmpty() || !m_itemValue || !m_itemValue->IsNull()) return 1;
    return m_itemValue->LoadFromFile(m_memoSourceFile.GetText(), m_errorContext.Get(), true);
}

int32_t CRuntimeItem::GetValue(CHostValue& out, int32_t element) {
    if (!m_owner || !m_description) return 0;
    if (IsCompositeKey()) {
        const int64_t size = GetElementSize() > 0 ? GetElementSize() : 0;
        // Keys of up to 256 bytes are built on the stack; longer ones use the vector, whose memory
        // is released on return.
        uint8_t small[256];
        std::vector<uint8_t> large;
        uint8_t* buffer = small;
        if (size > int64_t(sizeof small)) {
            large.resize(size_t(size));
            buffer = large.data();
        }
        if (!BuildCompositeKey(buffer, size)) return 0;
        out.SetType(HOSTTYPE_EMPTY);
        out.SetType(HOSTTYPE_BINARY);
        return out.SetData(buffer, size) < 100 ? 1 : 0;
    }
    if (IsMemo()) {
        // A memo is read from the item value, not from the row, and a pending source file is
        // loaded first. A file that cannot be loaded makes the read fail.
        if (!m_itemValue || !LoadMemoSourceFile()) return 0;
        return m_itemValue->GetValue(out);
    }
    return ReadFromRow(out, element, CurrentRecord());
}

// Reads straight from the saved record, so a pending memo file or a value assigned since then does
// not show here. A composite key gives 0.
int32_t CRuntimeItem::GetSavedValue(CHostValue& out, int32_t element) {
    return ReadFromRow(out, element, SavedRecord());
}

int32_t CRuntimeItem::BuildCompositeKey(uint8_t* buffer, int64_t size) {
    // Zeroing first gives every short or NULL component the same padding, so equal component
    // values produce equal key bytes.
    if (size > 0) std::memset(buffer, 0, size_t(size));
    int64_t offset = 0;
    for (int32_t i = 0; i < m_components.GetCount(); ++i) {
        CRuntimeItem* component = GetComponent(i);
        CHostValue value;
        // One component that cannot be read fails the whole key; a NULL component reads
        // successfully and leaves its zero bytes in place.
        if (!component || !component->GetValue(value, 0)) return 0;
        const int64_t length = ComponentLength(component->GetDescription());
        const int64_t room = size - offset;
        if (room <= 0) break;
        // The last component is cut to the room that is left. With a key size of 12 and components
        // of 4 and 10 bytes, the second starts at offset 4 and gets 8 bytes.
        const int64_t width = length < room ? length : room;
        const uint8_t* data = nullptr;
        int64_t count = 0;
        if (component->GetItemType() == ITEM_NUMERIC) {
            // A numeric's host value holds an object; the slot holds its
            // byte form at the column's digits.
            if (component->IsPresent(0)) {
                data = component->GetColumnAddress();
                count = data ? component->GetElementSize() : 0;
            }
        } else if (!DataBytes(value, &data, &count)) {
            count = 0;
        }
        if (data && count > 0) std::memcpy(buffer + offset, data, size_t(count < width ? count : width));
        // The step is the component's full length, not the number of bytes copied. A 10-byte
        // narrow text holding "abc" fills 3 bytes, leaves 7 zeros, and the next component still
        // starts 10 bytes on.
        offset += length;
    }
    return 1;
}

// ---- Storing values.

int32_t CRuntimeItem::SetValue(const CHostValue& value, int32_t element) {
    if (!m_owner || !m_description || IsCompositeKey()) return 0;
    if (IsMemo()) {
        // Storing through SetValue leaves a memo marked as unmodified, unlike AssignValue, which
        // goes through AssignMemo and tracks the change.
        ClearMemoState();
        if (!m_itemValue) return 0;
        const int32_t stored = m_itemValue->SetValue(value);
        if (stored) SetPresence(!m_itemValue->IsNull(), 0);
        return stored;
    }
    CRowBuffer* row = CurrentRow();
    if (!row) return 0;
    // The row buffer's own conversion reports nothing; the item reports a
    // refusal itself.
    const int32_t stored = StoreInColumn(*row, value, element, nullptr);
    if (!stored) {
        // The slot is left as it was; the host learns why.
        SyncNullFlagWithPresence(element);
        ReportRefusedValue(value);
    }
    return stored;
}

int32_t CRuntimeItem::StoreNull() {
    CHostValue null;
    // The NULL carries the item's host type, so the store sees the same type as for an ordinary
    // value.
    MakeNullValue(null, GetValueType());
    return SetValue(null, 0);
}

int32_t CRuntimeItem::AssignValue(const CHostValue& value) {
    if (IsMemo()) return AssignMemo(value);
    if (!m_itemValue || IsCompositeKey()) return 0;
    CRowBuffer* row = CurrentRow();
    // The item value may still be bound to another row, or to none. Only when its data pointer is
    // exactly the current row's slot may it serve as the converter for a store into that row.
    if (!row || m_itemValue->GetMode() != VALUE_MODE_CALLER_BUFFER ||
        m_itemValue->GetDataPointer() != GetColumnAddress())
        return AssignToUnboundValue(value);
    // The item value converts and reports a refusal itself, with its
    // connection's information.
    return StoreInColumn(*row, value, 0, m_itemValue.Get());
}

CRowBuffer* CRuntimeItem::CurrentRow() const {
    CRecord* current = CurrentRecord();
    return current ? current->GetValues() : nullptr;
}

int32_t CRuntimeItem::StoreInColumn(CRowBuffer& row, const CHostValue& value, int32_t element,
                                    CItemValue* converter) {
    const int32_t stored = row.StoreColumnValue(m_description.Get(), value, element, converter);
    // The item value reads the slot; its NULL flag follows the presence bit.
    if (stored) SyncNullFlagWithPresence(element);
    return stored;
}

// If the value has no text form, the text stays empty and the error is still raised with the
// value's type code.
void CRuntimeItem::ReportRefusedValue(const CHostValue& value) const {
    if (!m_itemValue) return;
    CTString text;
    ToWideText(value, text);
    text.Truncate(kShownValueUnits);
    m_itemValue->RaiseConversionError(value.GetTypeCode(), text.GetText());
}

// Stores into the item value alone and then sets the current row's presence from the outcome,
// since the value is not bound to the slot here.
int32_t CRuntimeItem::AssignToUnboundValue(const CHostValue& value) {
    const int32_t stored = m_itemValue->SetValue(value);
    if (stored) SetPresence(!m_itemValue->IsNull(), 0);
    return stored;
}

int32_t CRuntimeItem::AssignMemo(const CHostValue& value) {
    if (!m_itemValue) return 0;
    // A value without data counts as NULL only where the column accepts NULL; elsewhere an empty
    // memo is an ordinary value.
    const bool empty = value.IsNull() || (IsNullable() && HasNoData(value));
    if (!IsPresent(0) && !empty) SetPresence(true, 0);
    m_memoSourceFile = u"";
    // A comparison is needed if the saved record had a value or a new one arrives. With neither,
    // the memo is NULL and unmodified.
    if (WasPresent() || !empty) {
        // The mark is not taken back by later assignments: going from "A" to "B" and back to "A"
        // leaves the memo modified.
        if (!m_memoModified) {
            if (m_itemValue->IsNull()) {
                m_memoModified = empty ? 0 : 1;
            } else {
                // A value the host cannot compare counts as different.
                m_memoModified = m_itemValue->EqualsHostValue(value) ? 0 : 1;
            }
        }
    } else {
        m_itemValue->SetNull();
        m_memoModified = 0;
    }
    // An equal value is not written and still returns success. Assigning NULL over a held "A"
    // compares as different, so the mark is set and the NULL is stored.
    if (m_memoModified) return m_itemValue->SetValue(value);
    return 1;
}

int32_t CRuntimeItem::SetValueFromFile(const char16_t* path) {
    if (!IsMemo() || !m_itemValue || !path || !*path) return 0;
    // Only the path is kept here; the file is opened later by LoadMemoSourceFile. The value must
    // be NULL for that load to happen.
    m_memoSourceFile = path;
    m_itemValue->SetNull();
    m_memoModified = 1;
    // Presence is set explicitly because the item value is still NULL at this point; taking it
    // from the value would mark the column as absent.
    SetPresence(true, 0);
    return 1;
}

int32_t CRuntimeItem::SaveValueToFile(const char16_t* path) {
    CHostValue value;
    // Reading through GetValue means that a memo assigned from a file is loaded before it is
    // written out.
    if (!GetValue(value, 0)) return 0;
    if (value.IsNull()) {
        // The file is still created (empty), as for a value without data.
        SaveHostValueToFile(CHostValue(), path, m_errorContext.Get());
        return 0;
    }
    return SaveHostValueToFile(value, path, m_errorContext.Get());
}

// The base item does not take values from a result reader and reports that as 0; CMemoRuntimeItem
// overrides this.
int32_t CRuntimeItem::LoadValue(CSqlResultReader*, int32_t) { return 0; }

int32_t CMemoRuntimeItem::LoadValue(CSqlResultReader* rowSource, int32_t element) {
    if (!rowSource || !m_itemValue || IsCompositeKey()) return 0;
    const bool memo = IsMemo();
    if (memo) {
        ClearMemoState();
        // The memo starts from an empty value for each row, so no content, source file or modified
        // mark carries over. A plain item's value keeps its existing binding.
        m_itemValue->InitAsValue(GetValueType(), 0);
        m_itemValue->SetDescriptions(m_description.Get(), m_serverDescription.Get());
    }
    const int32_t read = rowSource->GetColumnValue(*m_itemValue, GetColumnNumber(), 0);
    if (!read) {
        // Nothing of the previous row may stay behind as this row's value.
        m_itemValue->SetNull();
        SetPresence(false, element);
        return 0;
    }
    // The reader has filled the item value, so the row's presence bit is taken from it.
    SetPresence(!m_itemValue->IsNull(), element);
    return read;
}

// ---- State tests.

bool CRuntimeItem::IsModified() {
    // A composite key counts as modified as soon as one of its components is.
    if (IsCompositeKey()) {
        for (int32_t i = 0; i < m_components.GetCount(); ++i) {
            CRuntimeItem* component = GetComponent(i);
            if (component && component->IsModified()) return true;
        }
        return false;
    }
    if (IsMemo()) return m_memoModified != 0;
    // Gaining or losing a value is a change whatever the slots hold. HasValue is used for the
    // current side, so a present but empty date counts as having no value.
    if (WasPresent() != HasValue()) return true;
    CRecord* saved = SavedRecord();
    CRecord* current = CurrentRecord();
    CRowBuffer* savedRow = saved ? saved->GetValues() : nullptr;
    CRowBuffer* currentRow = current ? current->GetValues() : nullptr;
    uint8_t* savedSlot = nullptr;
    uint8_t* currentSlot = nullptr;
    int64_t savedSize = 0, currentSize = 0;
    if (!savedRow || !currentRow || !savedRow->LocateColumn(m_description.Get(), -1, &savedSlot, &savedSize) ||
        !currentRow->LocateColumn(m_description.Get(), -1, &currentSlot, &currentSize)) {
        // With a slot missing, the rows themselves decide: no saved and no current row means
        // unmodified, while one row without the other means modified.
        return savedRow != currentRow;
    }
    // The sizes are compared first, so the byte comparison stays within both slots.
    return savedSize != currentSize || std::memcmp(savedSlot, currentSlot, size_t(savedSize)) != 0;
}

bool CRuntimeItem::HasValue() {
    if (IsCompositeKey()) {
        // One component with a value is enough here, whereas EqualsValue needs a value in each
        // component that the compared bytes reach.
        for (int32_t i = 0; i < m_components.GetCount(); ++i) {
            CRuntimeItem* component = GetComponent(i);
            if (component && component->HasValue()) return true;
        }
        return false;
    }
    // A pending source file counts as a value before it has been loaded.
    if (IsMemo()) return !m_memoSourceFile.IsEmpty() || (m_itemValue && !m_itemValue->IsNull());
    return !IsNullOrEmpty();
}

bool CRuntimeItem::IsNullOrEmpty() {
    if (!IsPresent(0)) return true;
    if (IsMemo()) {
        if (!m_memoSourceFile.IsEmpty()) return false;
        if (!m_itemValue || m_itemValue->IsNull()) return true;
    }
    return IsPresentValueEmpty();
}

// A present value is never NULL, so only date-like items need reading (which
// spares a text's copy per item when rows are loaded).
bool CRuntimeItem::IsPresentDateEmpty() {
    // A date-time slot is its 8 bytes: empty when they are all zero, which
    // needs no host value.
    if (GetValueType() == HOSTTYPE_DATETIME && m_facts.elementSize == int32_t(sizeof(stHostDateTime)) && !IsMemo()) {
        if (const uint8_t* slot = GetColumnAddress()) {
            stHostDateTime stamp{};
            // Copied out because a slot in a packed row need not be aligned for the structure.
            std::memcpy(&stamp, slot, sizeof stamp);
            return stamp.date == 0 && stamp.milliseconds == 0;
        }
    }
    CHostValue value;
    // A value that cannot be read counts as empty.
    if (!GetValue(value, 0)) return true;
    return IsValueNullOrEmpty(value);
}

// Takes a snapshot of the description so that frequent tests need not ask it each time. It must
// run again after either description changes, or GetColumnAddress would work with an old offset
// and size.
void CRuntimeItem::KeepDescriptionFacts() {
    stDescriptionFacts& f = m_facts;
    f = stDescriptionFacts{};
    if (!m_description) return;
    f.itemType = m_description->GetItemType();
    f.columnNumber = m_description->GetColumnNumber();
    f.memo = m_description->IsMemo() != 0;
    f.compositeKey = m_description->IsCompositeKey() != 0;
    // A composite key has no slot, and element 0 must exist before its offset can be asked for.
    if (!f.compositeKey && m_description->GetElementCount() > 0) f.slotOffset = m_description->GetValueOffset(0);
    f.elementSize = m_description->GetElementSize();
    const int32_t c = f.itemType;
    const int32_t d = GetServerAlternateType();
    // Either side can make the item date-like, with one exception: a server type of ITEM_DATETIME
    // does not do so for an ITEM_TIME item. An all-zero time there is not taken for an empty date.
    f.dateLike = IsDateItemType(c) || (IsDateItemType(d) && !(d == ITEM_DATETIME && c == ITEM_TIME));
}

// Applies the item's emptiness rules to a value held elsewhere. A missing, unset or unreadable
// value counts as empty.
bool CRuntimeItem::IsItemValueNullOrEmpty(const CItemValue* value) const {
    if (!value || value->IsUnset() || value->IsNull()) return true;
    CHostValue held;
    if (!value->GetValue(held)) return true;
    return IsValueNullOrEmpty(held);
}

bool CRuntimeItem::IsValueNullOrEmpty(const CHostValue& value) const {
    if (value.IsNull()) return true;
    // For items that are not date-like only NULL is empty, so an empty text is still a value.
    if (!IsDateLike()) return false;
    const int32_t c = GetItemType();
    const int32_t d = GetServerAlternateType();
    if (value.GetTypeCode() == HOSTTYPE_DATETIME) {
        stHostDateTime stamp{};
        std::memcpy(&stamp, value.GetStorageBytes(), sizeof stamp);
        return stamp.date == 0 && stamp.milliseconds == 0;
    }
    CTString text;
    // A text with content is a value, and so is anything that cannot be converted to text.
    if (!ToWideText(value, text) || !text.IsEmpty()) return false;
    if (IsNullable()) return true;
    // On a column that does not accept NULL, an empty text counts as empty only if neither type
    // keeps it. A date column over a server text type therefore keeps the empty text as a value.
    return !KeepsEmptyText(c) && !KeepsEmptyText(d);
}

bool CRuntimeItem::EqualsValue(const CHostValue& value, int32_t flags) {
    // An item without a value equals NULL and nothing else; an empty text does not match it.
    if (!IsCompositeKey() && !HasValue()) return value.IsNull();
    if (IsCompositeKey() && !value.IsNull()) {
        // A component without a value matches no value that reaches into it:
        // its zero bytes in the key's buffer stand for no value at all.
        const uint8_t* bytes = nullptr;
        int64_t size = 0;
        if (!DataBytes(value, &bytes, &size)) size = 0;
        int64_t offset = 0;
        // Only components that begin within the value's bytes are checked. With components of 4
        // and 10 bytes, a 4-byte value needs just the first to have a value, while a 6-byte value
        // needs both.
        for (int32_t i = 0; i < m_components.GetCount() && offset < size; ++i) {
            CRuntimeItem* component = GetComponent(i);
            if (!component || !component->HasValue()) return false;
            offset += ComponentLength(component->GetDescription());
        }
    }
    CHostValue current;
    if (!GetValue(current, 0)) return false;
    const uint32_t t = current.GetTypeCode();
    const uint32_t v = value.GetTypeCode();
    const bool sameTextClass =
        (IsNarrowTextHostType(t) && IsNarrowTextHostType(v)) || (IsWideTextHostType(t) && IsWideTextHostType(v));
    // Raw bytes are comparable only within the same type or text class. Numerics hold an object
    // and not plain digits, so they go to the host's own comparison as well.
    if ((t != v && !sameTextClass) || t == HOSTTYPE_NUMERIC || v == HOSTTYPE_NUMERIC) {
        int32_t equal = 0;
        return current.Equals(value, &equal) < 100 && equal != 0;
    }
    if (value.IsNull() || current.IsNull()) return value.IsNull() && current.IsNull();
    const uint8_t* have = nullptr;
    const uint8_t* want = nullptr;
    int64_t haveSize = 0, wantSize = 0;
    if (!DataBytes(current, &have, &haveSize)) haveSize = 0;
    if (!DataBytes(value, &want, &wantSize)) wantSize = 0;
    if (haveSize < wantSize) return false;
    if (wantSize > 0 && std::memcmp(have, want, size_t(wantSize)) != 0) return false;
    // With the prefix flag the compared value only has to match the beginning, so a value of zero
    // length matches any current value that gets this far.
    if (flags & RUNTIME_ITEM_COMPARE_PREFIX) return true;
    // Zero bytes beyond the compared value are padding: a held "AB" followed by two zero bytes
    // equals "AB", but "ABC" does not.
    for (int64_t i = wantSize; i < haveSize; ++i) {
        if (have[i] != 0) return false;
    }
    return true;
}

int32_t CRuntimeItem::NullIfEmpty() {
    if (IsCompositeKey()) return 1;
    if (IsMemo()) {
        if (IsPresent(0)) {
            SetPresence(true, 0);
            return 1;
        }
        CHostValue null;
        MakeNullValue(null, GetValueType());
        // AssignMemo is used instead of StoreNull because SetValue would clear the modified mark,
        // and the change to NULL would go unnoticed.
        return AssignMemo(null);
    }
    // Turns a present but empty value, such as an all-zero date, into a real NULL in the row.
    if (!HasValue()) return StoreNull();
    if (m_itemValue) {
        CHostValue* held = m_itemValue->GetHostValue();
        held->SetFlags(uint16_t(held->GetFlags() & ~HOSTVALUE_NULL));
    }
    return 1;
}

// A composite key has no column of its own to select; its components are selected themselves.
// Memos take part only when the flag asks for them.
bool CRuntimeItem::IsSelectable(int32_t flags) const {
    return !IsCompositeKey() && (!IsMemo() || (flags & RUNTIME_ITEM_SELECT_MEMOS));
}

// Calculated query columns are left out as well, since there is no stored column behind them to
// write.
bool CRuntimeItem::IsStorable(int32_t flags) const {
    return !IsCalculated() && !IsCompositeKey() && (!IsMemo() || (flags & RUNTIME_ITEM_STORE_MEMOS));
}

// ---- Dump lines.

int32_t CRuntimeItem::AppendDumpText(CTString& text, bool withName) {
    // The caller's text is replaced, not extended, whatever it held before.
    text = u"";
    CHostValue value;
    const int32_t read = GetValue(value, 0);
    CTString wide;
    if (!withName) {
        // Without the name, a NULL or a value with no text form leaves the text empty; the result
        // still says whether the read succeeded.
        if (read && !value.IsNull() && ToWideText(value, wide)) text.Append(wide);
        return read;
    }
    text.Append(u"<");
    text.Append(GetName());
    text.Append(u"> = <");
    if (!read) {
        text.Append(u"ERROR RETRIEVING VALUE");
    } else if (value.IsNull()) {
        text.Append(u"NULL");
    } else if (value.GetTypeCode() == HOSTTYPE_BINARY) {
        // Binary data is dumped before a text conversion is tried, so its bytes are not
        // interpreted as characters.
        value.DumpToText(wide, true);
        text.Append(wide);
    } else if (ToWideText(value, wide)) {
        text.Append(wide);
    } else {
        int64_t size = 0;
        value.GetDataSize(&size);
        CTString failure;
        failure.Format(u"IMPOSSIBLE TEXT CONVERSION (DV Type=%d, Data Size=%I64d)", int(value.GetTypeCode()),
                       static_cast<long long>(size));
        text.Append(failure);
    }
    text.Append(u">");
    return read;
}

// ---- Names.

int32_t CRuntimeItem::QuoteNames() {
    // The quoting rules belong to the connection, so this works only once the owner is set.
    CSqlConnection* connection = GetConnection();
    if (!connection || !m_description) return 0;
    if (!connection->QuoteIdentifier(m_errorContext.Get(), GetName(), m_quotedName)) return 0;
    if (!connection->QuoteIdentifier(m_errorContext.Get(), GetSqlColumnName(), m_quotedSqlColumnName)) return 0;
    // The qualified names are built from the quoted ones and would otherwise keep the old
    // spelling.
    ClearQualifiedNames();
    return 1;
}

void CRuntimeItem::ClearQualifiedNames() {
    m_qualifiedName = u"";
    m_qualifiedItemName = u"";
}

void CRuntimeItem::SetSourceTable(const char16_t* table, const char16_t* quotedTable) {
    m_sourceTable = table;
    m_quotedSourceTable = quotedTable;
    ClearQualifiedNames();
}

// Builds each form on first use and keeps it. The returned reference is to the item's own member,
// so its text changes when ClearQualifiedNames runs.
const CTString& CRuntimeItem::GetQualifiedName(bool useItemName) {
    if (useItemName) {
        if (m_qualifiedItemName.IsEmpty()) m_qualifiedItemName = m_quotedName;
        return m_qualifiedItemName;
    }
    if (!m_qualifiedName.IsEmpty()) return m_qualifiedName;
    if (IsQueryItem()) {
        // The quoted table given through SetSourceTable comes first; the description's SQL table
        // name is quoted only when there is none. A quoted table T and column C give T.C.
        CTString table(m_quotedSourceTable);
        const char16_t* sqlTable = GetSqlTableName();
        CSqlConnection* connection = GetConnection();
        if (table.IsEmpty() && sqlTable && *sqlTable && connection)
            connection->QuoteDottedName(m_errorContext.Get(), sqlTable, table);
        if (!table.IsEmpty()) {
            m_qualifiedName = table;
            m_qualifiedName.Append(u".");
        }
    }
    // If no table was found, or the item is not from a query, the name is still empty here and the
    // result is the column name alone.
    m_qualifiedName.Append(m_quotedSqlColumnName);
    return m_qualifiedName;
}

// ---- Components.

CRuntimeItem* CRuntimeItem::GetComponent(int32_t index) const {
    if (index < 0 || index >= m_components.GetCount()) return nullptr;
    return m_components.GetAs<CRuntimeItem>(index);
}

bool CRuntimeItem::HasComponent(const CRuntimeItem* item) const { return item && m_components.Find(item) >= 0; }

// Components are kept in the order they are added, which is also the order of their bytes in the
// composite key. Adding an item twice is not prevented.
void CRuntimeItem::AddComponent(CRuntimeItem* item) {
    if (!item) return;
    m_components.AddRetained(item);
}

// ---- The description seen through the item.

const char16_t* CRuntimeItem::GetName() const {
    const char16_t* name = m_description ? m_description->GetName() : nullptr;
    return name ? name : u"";
}

const char16_t* CRuntimeItem::GetSqlColumnName() const {
    const char16_t* name = m_description ? m_description->GetSqlColumnName() : nullptr;
    // An empty SQL column name falls back to the item's name, just as a missing one does.
    return name && *name ? name : GetName();
}

const char16_t* CRuntimeItem::GetSqlTableName() const {
    const char16_t* name = m_description ? m_description->GetSqlTableName() : nullptr;
    return name ? name : u"";
}

uint16_t CRuntimeItem::GetValueType() const { return ItemTypeToHostType(GetItemType()); }
// Asks the description directly, whereas GetColumnAddress uses the size kept by
// KeepDescriptionFacts. The two agree only if the facts were taken after the last change to the
// description.
int32_t CRuntimeItem::GetElementSize() const { return m_description ? m_description->GetElementSize() : 0; }
int64_t CRuntimeItem::GetMaxLength(int32_t element) const {
    return m_description ? m_description->GetMaxLength(element) : 0;
}
int32_t CRuntimeItem::GetIntegerDigits() const { return m_description ? m_description->GetIntegerDigits() : 0; }
int32_t CRuntimeItem::GetDecimalDigits() const { return m_description ? m_description->GetDecimalDigits() : 0; }
bool CRuntimeItem::IsLengthPrefixedBinary() const { return GetItemType() == ITEM_BINARY; }
bool CRuntimeItem::IsAutoIdentifier() const { return IsAutoIdItemType(GetItemType()); }
bool CRuntimeItem::IsDescending(int32_t component) const {
    return m_description && m_description->IsDescending(component);
}

bool CRuntimeItem::IsServerAutoIdentifier() const {
    return m_serverDescription && IsAutoIdItemType(m_serverDescription->GetItemType());
}

// Either description may declare the key. IsWritable and IsNullable differ: there the server's
// description, when set, decides alone.
bool CRuntimeItem::IsUniqueKey() const {
    if (m_description && m_description->IsUniqueKey()) return true;
    return m_serverDescription && m_serverDescription->IsUniqueKey();
}

bool CRuntimeItem::IsIdentifyingKey() const {
    if (m_description && CItemDescription::IsIdentifyingKey(m_description.Get())) return true;
    return m_serverDescription && CItemDescription::IsIdentifyingKey(m_serverDescription.Get());
}

bool CRuntimeItem::IsServerMemo() const {
    if (m_serverDescription) return m_serverDescription->IsMemo();
    return IsMemo();
}

bool CRuntimeItem::IsWritable() const {
    if (m_serverDescription) return m_serverDescription->IsWritable();
    return m_description && m_description->IsWritable();
}

bool CRuntimeItem::IsNullable() const {
    // The server's answer takes precedence. The item's own description is asked only from the
    // interface version that has nullability; otherwise the column is assumed to accept NULL.
    if (m_serverDescription) return m_serverDescription->IsNullable();
    if (m_description && m_description->GetInterfaceVersion() >= kItemVersionWithNullability)
        return m_description->IsNullable();
    return true;
}

int32_t CRuntimeItem::GetServerAlternateType() const {
    // Without a server description the type is 0.
    return m_serverDescription ? m_serverDescription->GetAlternateType(GetConnection()) : 0;
}

int32_t CRuntimeItem::IsCalculated() const {
    // The items of a query come from the driver's description of its result.
    if (!IsQueryItem() || !m_description) return 0;
    // The cast relies on a query item's description being a CItemDescription, so the query test
    // above must come first; other items may carry a different implementation of the interface.
    return static_cast<CItemDescription*>(m_description.Get())->GetCalculatedMark();
}

// ---- The owner's context.

CSqlConnection* CRuntimeItem::GetConnection() const { return m_owner ? m_owner->GetConnection() : nullptr; }
CParsedStatement* CRuntimeItem::GetParsedStatement() const {
    return m_owner ? m_owner->GetParsedStatement() : nullptr;
}
bool CRuntimeItem::IsQueryItem() const { return m_owner && m_owner->IsQuery(); }
// Gives -1 without an owner, which is not a usable position in the memo list.
int32_t CRuntimeItem::GetMemoIndex() const { return m_owner ? m_owner->GetMemoIndex(this) : -1; }

// ---- The factory.

CRuntimeItem* NewMemoRuntimeItem(CErrorContext* context, IItemDescription* description) {
    const int32_t type = description ? description->GetItemType() : 0;
    // Types outside the supported range, and type 8 within it, get no item; the caller must expect
    // a null pointer.
    if (type < ITEM_AUTO_ID64 || type > ITEM_NUMERIC || type == 8) return nullptr;
    // The new item has no owner yet, so GetValue and SetValue return 0 until Attach has been
    // called.
    return new CMemoRuntimeItem(context, description);
}
