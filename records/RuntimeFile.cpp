// The runtime file (records/RuntimeFile.h): building the items and the record
// layout from a file description, the current and saved records, the choice
// of the items that identify a record, composite-key coverage and the dump of
// the current record.
#include "records/RuntimeFile.h"

#include <climits>
#include <new>
#include <vector>

#include "core/HostLocale.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/Record.h"
#include "records/RecordId.h"
#include "records/RowBuffer.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"

namespace {

// Lookup mode of the server's columns: trailing blanks ignored, case ignored.
constexpr int32_t kServerColumnLookupMode = 3;

bool HasText(const char16_t* text) { return text && *text; }

bool SameNameNoCase(const char16_t* a, const char16_t* b) { return CompareNoCaseHost(a, b) == 0; }

// The identifier of a file without a table context: the record's whole
// values, as the table context gives every record of this driver.
CRecordId* NewValuesRecordId(const CRecord* record) {
    // A failed allocation leaves null here, which the caller tests. On success the caller gets the
    // one reference added below, as it does from the owner's NewRecordId, so both results can be
    // adopted in the same way.
    CRecordId* identifier = new (std::nothrow) CRecordValuesId(record);
    if (identifier) identifier->AddRef();
    return identifier;
}

}  // namespace

CRuntimeFile::CRuntimeFile(CErrorContext* context, IRuntimeFileOwner* owner)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)), m_owner(owner) {}

// The error context goes first, then the items, the records and the layout,
// and the connection last, as they always have.
CRuntimeFile::~CRuntimeFile() {
    m_errorContext.Reset();
    ReleaseItems();
    ReleaseRecordLayout();
    ReleaseConnection();
}

void CRuntimeFile::ReleaseItems() {
    // Items that others still hold must not reach into this file any more.
    for (int32_t i = 0; i < m_items.GetCount(); ++i) GetItem(i)->DetachFromOwner();
    // The identifying, memo and composite lists hold plain pointers without a reference. They are
    // emptied before the item list, whose references keep those pointers valid.
    m_identifyingItems.RemoveAll();
    m_memoItems.RemoveAll();
    m_compositeKeys.RemoveAll();
    m_items.RemoveAll();
    m_autoIdentifier.Reset();
    m_firstUniqueItem.Reset();
}

void CRuntimeFile::SetConnection(CSqlConnection* connection) {
    // Setting the same connection again changes nothing, so a rebuild on it neither takes nor
    // gives back a reference.
    if (connection == m_connection.Get()) return;
    m_connection = CConnectionRef::Retain(connection);  // the new reference before the old goes
}

void CRuntimeFile::ReleaseConnection() { m_connection.Reset(); }

// A file without an owner counts as a table, so its items are looked up by column number and it
// has no parsed statement.
bool CRuntimeFile::IsQuery() const { return m_owner && m_owner->IsQueryFile(); }

CParsedStatement* CRuntimeFile::GetParsedStatement() const {
    return IsQuery() ? m_owner->GetQueryStatement() : nullptr;
}

// ---- Building.

CRuntimeItem* CRuntimeFile::NewRuntimeItem(CErrorContext* context, IItemDescription* description) {
    // Without a driver module, or when the module returns null, the fallback below makes the item.
    // The new item carries no reference yet; AddItem gives it its first by putting it in the item
    // list.
    CRuntimeItem* item = gDriverModule ? gDriverModule->NewRuntimeItem(context, description) : nullptr;
    // The root may not make runtime items itself; the rule is the same here.
    return item ? item : NewMemoRuntimeItem(context, description);
}

void CRuntimeFile::ReportNoItems(IFileItems* description) {
    const char16_t* name = description ? description->GetFileItemsName() : nullptr;
    RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorNoItems, kRuntimeFileSourceFile,
               kRuntimeFileSiteNoItems, name ? name : u"", nullptr);
}

int32_t CRuntimeFile::BuildFromDefinition(IFileItems* description, IFileItems* serverColumns,
                                          CSqlConnection* connection) {
    // The connection is set before anything can fail, because ReportNoItems passes it on with the
    // error and the choice of identifying items asks it for its limit on ORDER BY terms.
    SetConnection(connection);
    ReleaseItems();
    ReleaseRecordLayout();
    const int32_t count = description ? description->GetFileItemCount() : 0;
    if (count <= 0) {
        ReportNoItems(description);
        return 0;
    }
    // The layout and both records are made before the first item is attached, since plain items'
    // values live in slots of the current record. A return of 0 further down leaves the layout and
    // the items added so far in place; the two releases above clear them on the next build.
    if (!BuildRecordLayout(description)) return 0;
    for (int32_t i = 0; i < count; ++i) {
        IItemDescription* item = description->GetFileItem(i);
        if (!item) return 0;
        CItemDescription* server = nullptr;
        // A composite key is given no server description, and neither is any item when no server
        // columns were passed; AddItem then receives null.
        if (serverColumns && !item->IsCompositeKey())
            server = serverColumns->FindFileItem(item->GetName(), kServerColumnLookupMode);
        if (!AddItem(item, server)) return 0;
        // AddItem appends, so the item just added is the last one. In the two tests below the
        // first match in file order wins and later ones are ignored.
        CRuntimeItem* added = GetItem(GetItemCount() - 1);
        if (!m_autoIdentifier && IsAutoIdItemType(item->GetItemType()))
            m_autoIdentifier = CSharedRef<CRuntimeItem>::Retain(added);
        if (!m_firstUniqueItem && item->IsUniqueKey()) m_firstUniqueItem = CSharedRef<CRuntimeItem>::Retain(added);
    }
    // Keys are bound once all items exist, as a component is looked up among the file's items. The
    // choice of identifying items must follow, because it adds a composite key by way of its bound
    // components.
    BindCompositeKeys();
    ChooseIdentifyingItems();
    return 1;
}

int32_t CRuntimeFile::AddItem(IItemDescription* description, CItemDescription* serverDescription) {
    CRuntimeItem* item = NewRuntimeItem(m_errorContext.Get(), description);
    if (!item) return 0;
    // The list takes its reference before Attach runs, so an item whose Attach fails is still
    // owned and is released with the others.
    m_items.AddRetained(item);
    // The position given here becomes the item's index in every record's memo list, so memo items
    // must be added in file order and not moved afterwards.
    if (item->IsMemo()) m_memoItems.Add(item);
    // This list holds unique composite keys alone. A composite key that allows duplicates stays in
    // the main item list, where ChooseIdentifyingItems looks for it separately.
    if (item->IsCompositeKey() && item->HasUniqueDescription()) m_compositeKeys.Add(item);
    return item->Attach(this, serverDescription);
}

int32_t CRuntimeFile::BuildRecordLayout(IFileItems* description) {
    // The old records go before the new ones are tried, so a failed build leaves the file with no
    // layout and no records. The new objects stay in locals and reach the members together at the
    // end.
    ReleaseRecordLayout();
    const int32_t count = description ? description->GetFileItemCount() : 0;
    std::vector<IItemDescription*> items(size_t(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) items[size_t(i)] = description->GetFileItem(i);

    auto layout = CSharedRef<CRowBuffer>::Retain(new (std::nothrow) CRowBuffer);
    const int32_t storedSize = description ? description->GetFileStoredRecordSize() : 0;
    if (!layout || !layout->BuildForItems(items.data(), count, storedSize)) {
        layout.Reset();
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    auto saved = CSharedRef<CRecord>::Retain(new (std::nothrow) CRecord(m_errorContext.Get()));
    if (!saved) {
        layout.Reset();
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    CSharedRef<CRecordId> identifier;
    // When the values cannot be set, the identifier stays null, no current record is cloned, and
    // the function returns 0 below without reporting an error from here.
    if (saved->SetValues(layout.Get())) {
        identifier = CSharedRef<CRecordId>::Adopt(m_owner ? m_owner->NewRecordId(saved.Get())
                                                          : NewValuesRecordId(saved.Get()));
        if (!identifier && m_errorContext) m_errorContext->ReportOutOfMemory();
    }
    CSharedRef<CRecord> current;
    if (identifier) {
        saved->SetRecordId(identifier.Get());
        identifier.Reset();
        // The current record is a full clone of the saved one, taken after the identifier is set,
        // so both start with the same row layout, values and identification.
        current = CSharedRef<CRecord>::Adopt(saved->Clone(RECORD_PART_ALL));
    }
    if (!current) return 0;  // the record as read goes, then the layout
    m_layout = std::move(layout);
    m_savedRecord = std::move(saved);
    m_currentRecord = std::move(current);
    m_saved = 0;
    return 1;
}

void CRuntimeFile::ReleaseRecordLayout() {
    // Plain items' values are bound to slots of the current record.
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        CItemValue* value = item->GetItemValue();
        // The values are reset while the current record still exists, because they point into its
        // row block. Memo values are left alone, as they are not bound to row slots.
        if (value && !item->IsMemo()) value->Reset();
    }
    m_currentRecord.Reset();
    m_savedRecord.Reset();
    m_layout.Reset();
    m_saved = 0;
}

int32_t CRuntimeFile::RebuildRecordLayout(IFileItems* description) {
    // Building the layout first resets the plain items' values and then replaces the record they
    // pointed into. Each item must therefore recreate its value afterwards, or it would stay
    // unbound.
    if (!BuildRecordLayout(description)) return 0;
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        if (!GetItem(i)->RecreateItemValue()) return 0;
    }
    return 1;
}

void CRuntimeFile::BindCompositeKeys() {
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* key = GetItem(i);
        // A key that already has components is skipped, so calling this again does not add them
        // twice.
        if (!key->IsCompositeKey() || key->GetComponentCount() > 0) continue;
        IItemDescription* description = key->GetDescription();
        const int32_t components = description->GetComponentCount();
        // The description numbers its components from 1, whereas a runtime item's components are
        // read from 0 elsewhere in this file.
        for (int32_t k = 1; k <= components; ++k) {
            IItemDescription* component = description->GetComponent(k);
            CRuntimeItem* item = FindItemForDescription(component);
            // The component description is given back on each pass, after the lookup has finished
            // with it. A component that matches no item is left out, so a key may end up with
            // fewer components than its description lists.
            ReleaseDescription(component);
            if (item) key->AddComponent(item);
        }
    }
}

// ---- Items.

CRuntimeItem* CRuntimeFile::GetItem(int32_t index) const {
    // An index out of range gives null, which lets FindItemForDescription pass a description's
    // column number without checking it first.
    if (index < 0 || index >= m_items.GetCount()) return nullptr;
    return m_items.GetAs<CRuntimeItem>(index);
}

CRuntimeItem* CRuntimeFile::GetIdentifyingItem(int32_t index) const {
    if (index < 0 || index >= m_identifyingItems.GetCount()) return nullptr;
    return static_cast<CRuntimeItem*>(m_identifyingItems.GetAt(index));
}

int32_t CRuntimeFile::GetMemoIndex(const CRuntimeItem* item) const { return item ? m_memoItems.Find(item) : -1; }

CRuntimeItem* CRuntimeFile::FindItemByName(const char16_t* name) const {
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        if (SameNameNoCase(item->GetName(), name)) return item;
    }
    return nullptr;
}

CRuntimeItem* CRuntimeFile::FindItemForDescription(IItemDescription* description) const {
    if (!description) return nullptr;
    // In a table the column number is the item's index. In a query the item is searched for by its
    // names instead.
    if (!IsQuery()) return GetItem(description->GetColumnNumber());
    const char16_t* column = description->GetSqlColumnName();
    const char16_t* table = description->GetSqlTableName();
    const char16_t* name = description->GetName();
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        IItemDescription* other = item->GetDescription();
        const char16_t* otherColumn = other->GetSqlColumnName();
        const char16_t* otherTable = other->GetSqlTableName();
        bool match;
        // SQL names decide only when both sides have a table and a column, and then the item names
        // are not consulted. A description of T2.ID does not match an item of T1.ID even if both
        // are named ID; if either side lacks its table name, the two names ID do match.
        if (HasText(column) && HasText(table) && HasText(otherColumn) && HasText(otherTable)) {
            match = SameNameNoCase(column, otherColumn) && SameNameNoCase(table, otherTable);
        } else {
            match = SameNameNoCase(name, other->GetName());
        }
        if (match) return item;
    }
    return nullptr;
}

// ---- Records.

CRowBuffer* CRuntimeFile::GetCurrentRowBuffer() const {
    return m_currentRecord ? m_currentRecord->GetValues() : nullptr;
}

int32_t CRuntimeFile::LoadCurrentValues(const CRowBuffer* values) {
    CRowBuffer* own = GetCurrentRowBuffer();
    // A row of another layout would replace the block the items are bound to.
    if (!values || !own || !own->HasSameLayout(*values)) return 0;
    // The values are copied into the existing block, so the items' bindings stay valid. The NULL
    // flags are kept in the item values and not in the row, hence the refresh that follows.
    if (!m_currentRecord->SetValues(values)) return 0;
    RefreshItemNullStates();
    return 1;
}

void CRuntimeFile::RefreshItemNullStates() {
    const CRowBuffer* row = GetCurrentRowBuffer();
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        CItemValue* value = item->GetItemValue();
        // Memo values belong to the record's memo list and composite keys have no column of their
        // own, so the row's presence bits say nothing about either.
        if (!value || item->IsMemo() || item->IsCompositeKey()) continue;
        // HasValue of an item that is neither a memo nor a composite key
        // (the item's IsPresent, on the row at hand).
        if (row && item->GetDescription() && row->IsColumnPresent(item->GetColumnNumber()) &&
            !item->IsPresentValueEmpty()) {
            CHostValue* held = value->GetHostValue();
            // Only the NULL bit is cleared; the other flags stay as they were.
            held->SetFlags(uint16_t(held->GetFlags() & ~HOSTVALUE_NULL));
        } else {
            value->SetNull();
        }
    }
}

int32_t CRuntimeFile::SaveCurrentRecord() {
    if (!m_currentRecord || !m_savedRecord) return 0;
    m_saved = 1;
    // The copy goes into the existing saved record, so pointers obtained from GetSavedRecord stay
    // valid.
    return m_savedRecord->CopyPartsFrom(*m_currentRecord, RECORD_PART_ALL);
}

int32_t CRuntimeFile::RestoreCurrentRecord() {
    if (!m_currentRecord || !m_savedRecord) return 0;
    // Copying parts, rather than swapping the two records, keeps the current record's block in
    // place for the items bound to it. The NULL flags are refreshed even when the copy reports
    // failure.
    const int32_t copied = m_currentRecord->CopyPartsFrom(*m_savedRecord, RECORD_PART_ALL);
    RefreshItemNullStates();
    return copied;
}

CRecordsAside::CRecordsAside(CRuntimeFile* file) : m_file(file) {
    CRecord* current = file ? file->GetCurrentRecord() : nullptr;
    CRecord* asRead = file ? file->GetSavedRecord() : nullptr;
    m_current = CSharedRef<CRecord>::Adopt(current ? current->Clone(RECORD_PART_ALL) : nullptr);
    m_asRead = CSharedRef<CRecord>::Adopt(asRead ? asRead->Clone(RECORD_PART_ALL) : nullptr);
    // A record the file does not have counts as kept. The result is false when a record exists but
    // its clone could not be made.
    m_kept = (!current || m_current) && (!asRead || m_asRead);
}

CRecordsAside::~CRecordsAside() {
    // This does nothing if PutBack has already run or KeepNew was called, since both set the done
    // flag.
    PutBack();
    m_current.Reset();
    m_asRead.Reset();
}

bool CRecordsAside::PutBack() {
    // Once done, the call copies nothing and answers whether the copies had been made, also after
    // KeepNew.
    if (m_done || !m_file) return m_kept;
    m_done = true;
    // If one of the two clones failed, the other is still copied back, but the result is false.
    bool back = m_kept;
    if (m_current && !m_file->GetCurrentRecord()->CopyPartsFrom(*m_current, RECORD_PART_ALL)) back = false;
    if (m_asRead && !m_file->GetSavedRecord()->CopyPartsFrom(*m_asRead, RECORD_PART_ALL)) back = false;
    m_file->RefreshItemNullStates();
    return back;
}

bool CRuntimeFile::CurrentRecordEquals(const CRecord* record) const {
    return m_currentRecord && m_currentRecord->Equals(record, false);
}

void CRuntimeFile::MarkCurrentDeleted() {
    if (m_currentRecord) m_currentRecord->SetState(RECORD_STATE_DELETED);
}

int32_t CRuntimeFile::SetMemoValue(const CRuntimeItem* item, CItemValue* value) {
    const int32_t index = GetMemoIndex(item);
    // An item that is not a memo item has no place in the memo list; that counts as success with
    // nothing changed.
    if (index < 0) return 1;
    if (!m_currentRecord) return 0;
    return m_currentRecord->SetMemoValue(index, value);
}

// ---- Record identification.

void CRuntimeFile::AddIdentifyingItem(CRuntimeItem* item) {
    if (!item) return;
    // The identifying items serve as ORDER BY terms, so the connection's limit caps the list.
    // Without a connection there is no cap.
    const int32_t limit = m_connection ? m_connection->MaxOrderByTerms() : INT_MAX;
    if (m_identifyingItems.GetCount() >= limit) return;
    if (item->IsCompositeKey()) {
        AddCompositeComponents(item);
    } else if (!IsIdentifying(item)) {
        m_identifyingItems.Add(item);
    }
}

void CRuntimeFile::AddCompositeComponents(CRuntimeItem* composite) {
    const int32_t count = composite->GetComponentCount();
    for (int32_t k = 0; k < count; ++k) {
        // One component already in the list is enough to leave the whole key out.
        if (IsIdentifying(composite->GetComponent(k))) return;
    }
    const int32_t limit = m_connection ? m_connection->MaxOrderByTerms() : INT_MAX;
    // The limit is tested for each component, so a key can be added in part: with a limit of 16
    // and 15 items listed, a key of three components adds just its first. The test inside the loop
    // keeps out a component that the key names twice.
    for (int32_t k = 0; k < count && m_identifyingItems.GetCount() < limit; ++k) {
        CRuntimeItem* component = composite->GetComponent(k);
        if (component && !IsIdentifying(component)) m_identifyingItems.Add(component);
    }
}

void CRuntimeFile::ChooseIdentifyingItems() {
    // The stages below run from strongest to weakest. An auto identifier or a unique key that
    // cannot be NULL replaces the list and ends the choice; every other stage appends to what is
    // there, beginning with the query's ORDER BY items.
    m_identifyingItems.RemoveAll();
    if (m_owner && GetParsedStatement()) {
        CPtrArray order(10);
        m_owner->CollectOrderByItems(*this, order);
        for (int32_t i = 0; i < order.GetCount(); ++i) {
            CRuntimeItem* item = static_cast<CRuntimeItem*>(order.GetAt(i));
            AddIdentifyingItem(item);
            // Terms after the auto identifier cannot change the order any further, as its values
            // already tell the rows apart.
            if (item == m_autoIdentifier.Get()) break;
        }
    }
    if (m_autoIdentifier) {
        m_identifyingItems.RemoveAll();
        m_identifyingItems.Add(m_autoIdentifier.Get());
        return;
    }
    // A unique key that cannot be NULL identifies records alone; unique keys
    // that accept NULL are gathered until one is found.
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        if (item->IsCompositeKey() || !item->HasUniqueDescription()) continue;
        if (item->IsNullable()) {
            AddIdentifyingItem(item);
            continue;
        }
        // Clearing drops the ORDER BY items and nullable keys gathered so far and makes room under
        // the limit. With A unique but nullable and B unique and not nullable, A is added first,
        // then removed, and B alone remains.
        m_identifyingItems.RemoveAll();
        AddIdentifyingItem(item);
        return;
    }
    // Unique composite keys follow the same rule, reached only when no single unique item settled
    // the choice. The key is added as its components, not as an item.
    for (int32_t i = 0; i < m_compositeKeys.GetCount(); ++i) {
        CRuntimeItem* key = static_cast<CRuntimeItem*>(m_compositeKeys.GetAt(i));
        if (key->IsNullable()) {
            AddIdentifyingItem(key);
            continue;
        }
        m_identifyingItems.RemoveAll();
        AddIdentifyingItem(key);
        return;
    }
    // No key settled the choice, so the list is widened: single items with duplicate keys, then
    // composite ones, then the remaining plain columns. Memo items are left out of that last
    // group.
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        if (!item->IsCompositeKey() && item->GetDescription()->IsDuplicateKey()) AddIdentifyingItem(item);
    }
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        if (item->IsCompositeKey() && item->GetDescription()->IsDuplicateKey()) AddIdentifyingItem(item);
    }
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        if (item->IsCompositeKey() || item->IsMemo() || item->HasUniqueDescription() ||
            item->GetDescription()->IsDuplicateKey())
            continue;
        AddIdentifyingItem(item);
    }
}

CRuntimeItem* CRuntimeFile::FindUniqueItemWithValue() const {
    // The remembered first unique item is tried before the identifying items and the full scan.
    // Each candidate needs a value, since a NULL cannot single out a record.
    if (m_firstUniqueItem && m_firstUniqueItem->HasValue()) return m_firstUniqueItem.Get();
    CRuntimeItem* first = GetIdentifyingItem(0);
    if (first && first->IsUniqueKey() && first->HasValue()) return first;
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        if (item->IsUniqueKey() && item->HasValue()) return item;
    }
    return nullptr;
}

bool CRuntimeFile::CoversCompositeKey(CRuntimeItem* const* items, int32_t count) const {
    return CoversCompositeKey(items, count, nullptr, nullptr);
}

bool CRuntimeFile::CoversCompositeKey(CRuntimeItem* const* items, int32_t count,
                                      bool (*knownToHoldValue)(const void* flags, CRuntimeItem* component),
                                      const void* flags) const {
    // A list of one item is turned away at once, as is a file without unique composite keys.
    if (!items || count <= 1 || m_compositeKeys.GetCount() == 0) return false;
    CRuntimeItem* last = items[count - 1];
    for (int32_t i = 0; i < m_compositeKeys.GetCount(); ++i) {
        CRuntimeItem* key = static_cast<CRuntimeItem*>(m_compositeKeys.GetAt(i));
        const int32_t components = key->GetComponentCount();
        // The key must contain the last of the counted items, so a caller that extends a list step
        // by step is told at the step that completes the key. For the list A, B, C and a key of A
        // and B, a count of 2 can give true, while a count of 3 gives false because C is not in
        // the key.
        if (components == 0 || components > count || !key->HasComponent(last)) continue;
        bool all = true;
        for (int32_t k = 0; k < components && all; ++k) {
            CRuntimeItem* component = key->GetComponent(k);
            bool found = false;
            for (int32_t j = 0; j < count && !found; ++j) found = items[j] == component;
            all = found;
        }
        if (!all) continue;
        // Being fully listed is enough for a key that cannot be NULL. A nullable key also needs
        // one component with a value, judged by the caller's test if given and otherwise by the
        // item itself.
        if (!key->IsNullable()) return true;
        for (int32_t k = 0; k < components; ++k) {
            CRuntimeItem* component = key->GetComponent(k);
            if (knownToHoldValue ? knownToHoldValue(flags, component) : component->HasValue()) return true;
        }
    }
    return false;
}

// ---- Dump.

void CRuntimeFile::DumpCurrentRecord(CTString& text) {
    CRecordId* identifier = m_currentRecord ? m_currentRecord->GetRecordId() : nullptr;
    text = u"";
    if (identifier) {
        identifier->AppendDumpText(text, u"<Record ID> : ");
    } else {
        text = u"<Record ID> : NULL";
    }
    text.Append(u"\n<NullValuesFlags (0=NULL)> :");
    CRowBuffer* row = GetCurrentRowBuffer();
    const uint32_t bytes = row ? row->GetBitmapSize() : 0;
    for (uint32_t b = 0; b < bytes; ++b) {
        const uint8_t bits = row->GetBitmap()[b];
        text.AppendBlank();
        // Bits are written from highest to lowest, so a byte of 5 appears as 00000101.
        for (int bit = 7; bit >= 0; --bit) text.AppendChar((bits >> bit) & 1 ? u'1' : u'0');
    }
    CTString line;
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CRuntimeItem* item = GetItem(i);
        // The dump stops at the first composite key, so any item placed after one is not written
        // either.
        if (item->IsCompositeKey()) break;
        item->AppendDumpText(line, true);
        text.Append(u"\n");
        text.Append(line);
    }
}
