// The file description (access/FileDescription.h): its counts, the host's
// reading operations, the building of the item, key and memo lists and of
// the record layout, the default key, name lookup, the comparison with the
// host's description, cloning and the load from the server through the
// SQL-function object.
#include "access/FileDescription.h"

#include <limits>
#include <new>

#include "core/HostLocale.h"
#include "core/NumberText.h"
#include "core/SharedRef.h"
#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/Library.h"
#include "host/RaiseError.h"
#include "platform/ReentrantLock.h"
#include "records/ItemTypes.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"

namespace {

// Builds and serves the description of a table: a column query and then an index query fill it,
// with query texts and readers coming from a subclass. Items enter through AddItem, which also
// files them as keys and memos, and ComputeLayout has to follow the last change, since AddItem
// leaves sizes and offsets alone. Operations for the host hand out items with a reference added,
// while LookupItem, RequireItem and DefaultKey return borrowed pointers. Both reference counts
// share one atomic word, and the release that empties it destroys the object.
constexpr uint64_t kInternalUnit = 1;
// One host reference is 1 in the high half: the word 0x0000000200000001 holds two host references
// and one internal one.
constexpr uint64_t kHostUnit = uint64_t(1) << 32;
constexpr uint32_t InternalOf(uint64_t word) { return uint32_t(word); }
constexpr uint32_t HostOf(uint64_t word) { return uint32_t(word >> 32); }

// Raise sites of the file description.
constexpr uint32_t kSiteItemMissingOnServer = 1;
constexpr uint32_t kSiteNoSuchItem = 2;
constexpr uint32_t kSiteNoColumns = 3;

bool NamesMatch(const char16_t* first, const char16_t* second, int32_t mode) {
    // Bit 0 alone decides here: mode 2 compares the names as they stand, modes 1 and 3 both take
    // the trimmed path.
    if (!(mode & kFindTrimmed)) return CompareNoCaseHost(first, second) == 0;
    CTString a(first), b(second);
    a.TrimRight();
    b.TrimRight();
    return CompareNoCaseHost(a.GetText(), b.GetText()) == 0;
}

IItemDescription* WithReference(CItemDescription* item) {
    AddRefDescription(item);
    return item;
}

}  // namespace

CFileDescription::CFileDescription(CSqlConnection* connection, CErrorContext* context)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)), m_connection(CConnectionRef::Retain(connection)) {}

CFileDescription::~CFileDescription() {
    {
        // The pool and the error context are the driver's shared state; the
        // host's last Release may arrive without the lock.
        platform::ReentrantLockGuard lock(gDriverLock);
        // Reset by hand because the member destructors run only after this block, when the guard
        // has already let the lock go.
        m_connection.Reset();
        m_errorContext.Reset();
    }
    CItemDescription* key = m_defaultKey;
    m_defaultKey = nullptr;
    ReleaseDescription(key);
    m_memos.RemoveAll();
    m_keys.RemoveAll();
    m_items.RemoveAll();
}

void CFileDescription::DeletingDestructor(uint32_t flags) {
    this->~CFileDescription();
    if (flags & 1) ::operator delete(static_cast<void*>(this));
}

// ---- Counts.

int32_t CFileDescription::AddCount(bool host) {
    const uint64_t unit = host ? kHostUnit : kInternalUnit;
    uint64_t word = m_counts.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t count = host ? HostOf(word) : InternalOf(word);
        // The limit is also the largest int32_t, so the returned count cannot turn negative.
        if (count == 0x7FFFFFFFu) return int32_t(count);  // saturated: never wraps into the other count
        // A failed exchange loads the current word into `word`, so the next pass tests fresh
        // counts, including a change made to the other half.
        if (m_counts.compare_exchange_weak(word, word + unit, std::memory_order_acq_rel, std::memory_order_relaxed))
            return int32_t(count + 1);
    }
}

int32_t CFileDescription::ReleaseCount(bool host) {
    const uint64_t unit = host ? kHostUnit : kInternalUnit;
    uint64_t word = m_counts.load(std::memory_order_relaxed);
    for (;;) {
        const uint32_t count = host ? HostOf(word) : InternalOf(word);
        if (count == 0) return 0;  // a stray release changes nothing
        // The count is above 0, so the subtraction borrows nothing from the other half. With one
        // reference of each kind, a host release leaves 1 and the object lives; the internal
        // release then leaves 0.
        const uint64_t next = word - unit;
        if (m_counts.compare_exchange_weak(word, next, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            // Only the change that leaves both counts at 0 destroys.
            if (next == 0) DeletingDestructor(1);
            // The object may be gone by now, so only locals are used.
            return int32_t(count - 1);
        }
    }
}

void CFileDescription::AddRef() { AddCount(true); }
int32_t CFileDescription::Release() { return ReleaseCount(true); }
int32_t CFileDescription::AddRefInternal() { return AddCount(false); }
int32_t CFileDescription::ReleaseInternal() { return ReleaseCount(false); }
int32_t CFileDescription::GetInternalCount() const { return int32_t(InternalOf(m_counts.load())); }
int32_t CFileDescription::GetHostCount() const { return int32_t(HostOf(m_counts.load())); }

// ---- The host's reading operations.

IItemDescription* CFileDescription::GetItem(int32_t position) { return WithReference(m_items.GetAt(position)); }
IItemDescription* CFileDescription::GetKey(int32_t position) { return WithReference(m_keys.GetAt(position)); }
IItemDescription* CFileDescription::GetMemoItem(int32_t position) { return WithReference(m_memos.GetAt(position)); }
// Not a pure read: the first call may choose the default key and keep it.
IItemDescription* CFileDescription::GetDefaultKey() { return WithReference(DefaultKey()); }

const char16_t* CFileDescription::GetDatabaseName() {
    return m_connection ? m_connection->GetHostDatabase() : u"";
}

// ---- Name lookup.

CItemDescription* CFileDescription::LookupItem(const char16_t* name, int32_t mode) const {
    // A null name is searched as empty text.
    const char16_t* searched = name ? name : u"";
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CItemDescription* item = m_items.GetAt(i);
        if (NamesMatch(item->GetName(), searched, mode)) return item;
    }
    return nullptr;
}

CItemDescription* CFileDescription::FindItem(const char16_t* name, int32_t mode) {
    CItemDescription* item = LookupItem(name, mode);
    AddRefDescription(item);
    return item;
}

CItemDescription* CFileDescription::RequireItem(const char16_t* name) {
    CItemDescription* item = LookupItem(name, kFindExact);
    if (!item)
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorNoSuchItem, kFileDescriptionFile,
                   kSiteNoSuchItem, m_sqlName.GetText(), name ? name : u"", m_sqlName.GetText(), name ? name : u"");
    return item;
}

void CFileDescription::MakeNumberedName(CTString& out, const char16_t* name, int32_t number) {
    // "Total" and 2 give "Total2".
    out.Format(u"%s%d", name ? name : u"", number);
}

// ---- Building.

void CFileDescription::SetTexts(const char16_t* text1, const char16_t* text2, const char16_t* text3) {
    m_text1 = text1;
    m_text2 = text2;
    m_text3 = text3;
}

int32_t CFileDescription::AddItem(CItemDescription* item) {
    if (!item) return 0;
    const char16_t* given = item->GetName();
    if (!given || !*given) {
        // Named from the element count of the last layout, so every unnamed
        // item of a fresh description starts from Expr1000.
        CTString generated;
        // The sum is made in 64 bits so that adding 1000 cannot overflow before the clamp.
        generated.Format(u"%s%d", u"Expr", ClampToInt32(int64_t(m_elementCount) + 1000));
        item->SetName(generated.GetText());
    }
    // Two unnamed items added before any layout both start as Expr1000; the second finds the name
    // taken and becomes Expr10002.
    if (LookupItem(item->GetName(), kFindExact)) {
        // The suffix goes on the original name each time, giving Total2, then Total3, not Total23.
        const CTString base(item->GetName());
        CTString candidate;
        for (int32_t number = 2;; ++number) {
            MakeNumberedName(candidate, base.GetText(), number);
            // The bound ends the loop before ++number could overflow.
            if (!LookupItem(candidate.GetText(), kFindExact) || number == std::numeric_limits<int32_t>::max()) break;
        }
        item->SetName(candidate.GetText());
    }

    const int32_t count = m_items.GetCount();
    const int32_t column = item->GetColumnNumber();
    if (column == -1) {
        item->SetColumnNumber(count);
        m_items.Add(item);
    } else if (column == 0 && count > 0) {
        m_items.InsertAt(0, item);
        // `count` dates from before the insertion, so the items moved up now stand at 1 to
        // `count`. With three items present, old places 0, 1, 2 become 1, 2, 3.
        for (int32_t i = 1; i <= count; ++i) m_items.GetAt(i)->SetColumnNumber(i);
    } else {
        // Also reached by column 0 in an empty list, where 0 is already the right place.
        m_items.Add(item);
    }

    if (item->GetFlags() > kKeyFlagsThreshold) AddKey(item);
    if (IsMemoItemType(item->GetItemType())) m_memos.Add(item);
    return 1;
}

void CFileDescription::AddKey(CItemDescription* key) {
    const int32_t count = m_keys.GetCount();
    const int32_t index = key->GetKeyIndex();
    if (index == -1) {
        key->SetKeyIndex(count);
        m_keys.Add(key);
    } else if (index == 0 && count > 0) {
        m_keys.InsertAt(0, key);
        for (int32_t i = 1; i <= count; ++i) m_keys.GetAt(i)->SetKeyIndex(i);
    } else {
        // An index above 0 is kept as given, so the caller must add such keys in index order:
        // index 2 fits only when two keys are already listed.
        m_keys.Add(key);
    }
}

void CFileDescription::ComputeLayout() {
    // The sums run in 64 bits and are clamped only when stored, so an oversized record gives
    // capped values rather than wrapped ones.
    int64_t offset = 0;
    int64_t elements = 0;
    int64_t stored = 0;
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        CItemDescription* item = m_items.GetAt(i);
        const int64_t total = item->GetTotalSize();
        // Total sizes 4, 10 and 8 give offsets 0, 4 and 14 and a record size of 22; if the last is
        // a composite key, the stored size is 14. Element counts 1, 3 and 1 give first elements 0,
        // 1 and 4.
        item->SetLayout(ClampToInt32(offset), ClampToInt32(elements));
        offset += total;
        elements += item->GetElementCount();
        if (!item->IsCompositeKey()) stored += total;
    }
    m_recordSize = ClampToInt32(offset);
    m_storedRecordSize = ClampToInt32(stored);
    m_elementCount = ClampToInt32(elements);
}

void CFileDescription::SetKeyFlags(CItemDescription* item, uint16_t flags) {
    if (!item || item->IsPrimaryKey()) return;
    if (item->GetKeyIndex() < 0) {
        item->SetKeyIndexAndFlags(m_keys.GetCount(), flags);
        m_keys.Add(item);
    } else {
        // An index of 0 or more means the item is already listed; adding it again would put it in
        // the key list twice.
        item->SetKeyIndexAndFlags(item->GetKeyIndex(), flags);
    }
}

int32_t CFileDescription::SetKeyFlagsByName(const char16_t* name, uint16_t flags) {
    CItemDescription* item = RequireItem(name);
    if (!item) return 0;
    SetKeyFlags(item, flags);
    return 1;
}

int32_t CFileDescription::AddComponentByName(CItemDescription* composite, const char16_t* name) {
    CItemDescription* component = RequireItem(name);
    // A missing name has been reported by RequireItem; a null composite answers 0 without an error
    // of its own.
    if (!component || !composite) return 0;
    composite->AddComponent(component);
    return 1;
}

CItemDescription* CFileDescription::NewItemDescription() {
    // Without the module the item is allocated directly, and nothrow turns a failed allocation
    // into the null that callers test for.
    return gDriverModule ? gDriverModule->NewItemDescription() : new (std::nothrow) CItemDescription;
}

// ---- The default key.

void CFileDescription::SetDefaultKey(CItemDescription* item) {
    // The new reference is taken before the old one is dropped, so setting the same item again
    // cannot destroy it in between.
    AddRefDescription(item);
    CItemDescription* previous = m_defaultKey;
    m_defaultKey = item;
    ReleaseDescription(previous);
}

CItemDescription* CFileDescription::ChooseDefaultKey() const {
    if (m_items.GetCount() == 0) return nullptr;
    if (m_keys.GetCount() > 0) {
        CItemDescription* candidate = nullptr;
        for (int32_t i = 0; i < m_keys.GetCount(); ++i) {
            CItemDescription* key = m_keys.GetAt(i);
            // A primary key wins wherever it stands in the list, so the scan cannot stop at a good
            // unique key.
            if (key->IsPrimaryKey()) return key;
            if (!candidate) {
                if (key->IsUniqueKey()) candidate = key;
            } else if (key->IsIdentifyingKey() && !candidate->IsIdentifyingKey()) {
                // For a duplicate key, a nullable unique key and two identifying keys, in that
                // order, the first is passed over, the second becomes candidate, the third
                // replaces it and the fourth changes nothing.
                candidate = key;
            }
        }
        return candidate ? candidate : m_keys.GetAt(0);
    }
    for (int32_t i = 0; i < m_items.GetCount(); ++i)
        if (!m_items.GetAt(i)->IsMemo()) return m_items.GetAt(i);
    return m_items.GetAt(0);
}

CItemDescription* CFileDescription::DefaultKey() {
    // The choice sticks: keys added later do not alter it, so asking before the indexes are loaded
    // fixes a choice made without them. With no items nothing is kept and the next call tries
    // again.
    if (!m_defaultKey) SetDefaultKey(ChooseDefaultKey());
    return m_defaultKey;
}

// ---- Comparison with another description.

int32_t CFileDescription::CheckItemsExist(IFileDescription* other) {
    if (!other) return 1;
    const int32_t count = other->GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
        // Adopt takes over the reference GetItem added, so it is given back on each pass and on
        // the early return.
        const CHostRef<IItemDescription> item = CHostRef<IItemDescription>::Adopt(other->GetItem(i));
        if (!item) continue;
        const CTString name(item->GetName());
        // The check runs one way: columns found only in this description pass unnoticed. A
        // composite key may be absent because it is not a column of its own.
        if (!LookupItem(name.GetText(), kFindExactTrimmed) && !item->IsCompositeKey()) {
            RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorItemNotOnServer,
                       kFileDescriptionFile, kSiteItemMissingOnServer, m_name.GetText(), nullptr, m_name.GetText(),
                       name.GetText());
            return 0;
        }
    }
    return 1;
}

// ---- Cloning.

CFileDescription* CFileDescription::Clone(int32_t flags) {
    // The retained reference raises the new copy from 0 to 1, so an early return drops and
    // destroys it.
    auto copy = CSharedRef<CFileDescription>::Retain(
        gDriverModule ? gDriverModule->NewFileDescription(m_connection.Get(), m_errorContext.Get()) : nullptr);
    if (!copy) return nullptr;
    copy->m_name = m_name;
    copy->m_sqlName = m_sqlName;
    copy->SetTexts(m_text1.GetText(), m_text2.GetText(), m_text3.GetText());
    copy->m_storedRecordSize = m_storedRecordSize;
    copy->m_recordSize = m_recordSize;
    // AddItem reads this count when it has to name an item; ComputeLayout replaces all three sizes
    // at the end.
    copy->m_elementCount = m_elementCount;
    for (int32_t i = 0; i < m_items.GetCount(); ++i) {
        const auto item = CSharedRef<CItemDescription>::Retain(m_items.GetAt(i)->Clone(copy.Get(), flags, nullptr));
        if (!item) {
            // Only the factory's allocation can fail here.
            if (m_errorContext) m_errorContext->ReportOutOfMemory(m_connection.Get());
            return nullptr;
        }
        copy->AddItem(item.Get());
    }
    if (m_items.GetCount() > 0) {
        // The copy holds different item objects, so its default key is found by name. DefaultKey
        // may also make the source choose and keep its own key here.
        if (CItemDescription* key = DefaultKey())
            if (CItemDescription* same = copy->RequireItem(key->GetName())) copy->SetDefaultKey(same);
    }
    copy->ComputeLayout();
    copy->m_sourceKind = kSourceNone;
    // Detach passes the internal reference on to the caller, who must give it back or trade it
    // with HandToHost.
    return copy.Detach();
}

// ---- Loading from the server.

int32_t CFileDescription::LoadTable(const char16_t* table, const char16_t* sqlName) {
    m_name = table;
    m_sqlName = sqlName ? sqlName : table;
    m_sourceKind = kSourceServerTable;
    return LoadFromServer();
}

int32_t CFileDescription::LoadFromServer() {
    int32_t result = LoadColumns();
    // Indexes come after columns because key flags are set on items that must already exist. A
    // step that answers 0 stops the load, and items read until then stay in the description.
    if (result) result = LoadIndexes();
    if (result) result = AfterLoadFromServer();
    return result;
}

int32_t CFileDescription::RunDescriptionQuery(const CWideTextBuilder& query, CSqlResultReader** reader) {
    *reader = nullptr;
    CSqlFunctionInterface* functions = gDriverModule ? gDriverModule->GetSqlFunctionInterface() : nullptr;
    // A missing function object is reported as lack of memory, and the reader stays null.
    if (!functions) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory(m_connection.Get());
        return 0;
    }
    return functions->ExecuteSql(m_errorContext.Get(), reader, m_connection.Get(), query.GetText(), nullptr, 0);
}

int32_t CFileDescription::LoadColumns() {
    CWideTextBuilder query(1024);
    if (!BuildColumnsQuery(query)) return 0;
    CSqlResultReader* reader = nullptr;
    if (!RunDescriptionQuery(query, &reader)) return 0;
    int32_t result = 1;
    if (reader) {
        result = ReadColumns(reader);
        // Released whether or not the reading succeeded, since the reference came with the reader.
        ReleaseSharedObject(reader);
    }
    // Tested only after a successful read, so a failed one does not raise this error as well. A
    // query that gave no reader also ends here when the list is empty.
    if (result && m_items.GetCount() == 0) {
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorTableNotOnServer, kFileDescriptionFile,
                   kSiteNoColumns, m_name.GetText(), nullptr, m_name.GetText());
        return 0;
    }
    return result;
}

int32_t CFileDescription::LoadIndexes() {
    CWideTextBuilder query(1024);
    if (!BuildIndexQuery(query)) return 0;
    CSqlResultReader* reader = nullptr;
    if (!RunDescriptionQuery(query, &reader)) return 0;
    // Stays 1 without a reader: unlike missing columns, a table without indexes is no error.
    int32_t result = 1;
    if (reader) {
        result = ReadIndexes(reader);
        ReleaseSharedObject(reader);
    }
    return result;
}
