// CRuntimeFile, the runtime description of one open table or query: its
// runtime items (records/RuntimeItem.h) built from a file description, the
// sub-lists of memo items and unique composite keys, the items that identify
// a record (by which rows are ordered and found again), and two records
// (records/Record.h): the current record, whose row buffer every plain item
// reads and writes in place, and the saved record, the row as it was read,
// against which modifications are detected and from which the WHERE of an
// UPDATE or DELETE is written.
//
// The table context owns the runtime file and answers what the file asks of
// its owner through IRuntimeFileOwner; the file descriptions it is built from
// are read through IFileItems. Both are small seams so that the record model
// needs neither the table context nor the file description classes.
//
// Invariants: after a successful build the layout and both records exist,
// share one row layout, and the current record's block is never replaced
// (only copied into), because every plain item's value is bound to its slot;
// the identifying items, memo items and composite keys are items of the file
// (not counted separately); a memo item's position among the memo items is
// its index in every record's memo list. Counts are those of CSharedObject;
// nothing here locks (callers hold gDriverLock).
#pragma once

#include <cstdint>

#include "core/PtrArray.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "host/HostRef.h"
#include "server/DriverModule.h"

class CErrorContext;
class CItemDescription;
class CItemValue;
class CParsedStatement;
class CRecord;
class CRecordId;
class CRowBuffer;
class CRuntimeFile;
class CRuntimeItem;
class CSqlConnection;
class CTString;
class IItemDescription;

// What a runtime file reads of a file description: its name, its items in
// column order (no reference added) and its stored record size (the bytes of
// every item that is not a composite key), and the lookup of an item by name
// used on the description of the server's columns (mode bit 0: trailing
// blanks ignored on both sides; names compared without regard to case).
class IFileItems {
public:
    virtual const char16_t* GetFileItemsName() = 0;
    virtual int32_t GetFileItemCount() = 0;
    virtual IItemDescription* GetFileItem(int32_t index) = 0;
    virtual int32_t GetFileStoredRecordSize() = 0;
    virtual CItemDescription* FindFileItem(const char16_t* name, int32_t mode) = 0;

protected:
    ~IFileItems() = default;
};

// What a runtime file asks of the table context that owns it.
class IRuntimeFileOwner {
public:
    // The file is a query (its items come from a result).
    virtual bool IsQueryFile() = 0;
    // The query's parsed statement, or null (always null for a table).
    virtual CParsedStatement* GetQueryStatement() = 0;
    // Appends to `items` (as CRuntimeItem*) the items of the file that the
    // query's ORDER BY names, in its order.
    virtual void CollectOrderByItems(CRuntimeFile& file, CPtrArray& items) = 0;
    // A new record identifier for the record, with one reference; null when
    // it cannot be made.
    virtual CRecordId* NewRecordId(CRecord* record) = 0;

protected:
    ~IRuntimeFileOwner() = default;
};

// Location pair of the runtime file's raise sites.
inline constexpr uint32_t kRuntimeFileSourceFile = 11;
inline constexpr uint32_t kRuntimeFileSiteNoItems = 2;

class CRuntimeFile : public CSharedObject {
public:
    // Holds the context (one reference); the owner is not counted and may be
    // null (a file of no table context: records get kind-1 identifiers).
    CRuntimeFile(CErrorContext* context, IRuntimeFileOwner* owner);
    ~CRuntimeFile() override;
    CRuntimeFile(const CRuntimeFile&) = delete;
    CRuntimeFile& operator=(const CRuntimeFile&) = delete;

    // ---- Virtual operations, in slot order after the destructor and
    // CSharedObject's reserved operation.
    // The first item whose name equals `name` without regard to case.
    virtual CRuntimeItem* FindItemByName(const char16_t* name) const;
    // Builds the items, the layout and both records. 1, or 0 after a reported
    // failure; a second build starts afresh.
    virtual int32_t BuildFromDefinition(IFileItems* description, IFileItems* serverColumns,
                                        CSqlConnection* connection);
    virtual void MarkCurrentDeleted();
    // The root's runtime-item factory (made here when the root makes none:
    // the same rule, NewMemoRuntimeItem); the item comes with both counts 0.
    virtual CRuntimeItem* NewRuntimeItem(CErrorContext* context, IItemDescription* description);

    // ---- Items.
    int32_t GetItemCount() const { return m_items.GetCount(); }
    // The items in file order (CRuntimeItem*).
    const CSharedObjectArray& GetItems() const { return m_items; }
    // Null outside 0 .. count - 1.
    CRuntimeItem* GetItem(int32_t index) const;
    int32_t GetIdentifyingItemCount() const { return m_identifyingItems.GetCount(); }
    CRuntimeItem* GetIdentifyingItem(int32_t index) const;
    const CPtrArray& GetIdentifyingItems() const { return m_identifyingItems; }
    const CPtrArray& GetMemoItems() const { return m_memoItems; }
    const CPtrArray& GetCompositeKeys() const { return m_compositeKeys; }
    CRuntimeItem* GetAutoIdentifier() const { return m_autoIdentifier.Get(); }
    CRuntimeItem* GetFirstUniqueItem() const { return m_firstUniqueItem.Get(); }
    // For a table the item at the description's column number; for a query
    // the first item whose SQL table and column names (when both have them),
    // else whose names, equal the description's without regard to case.
    CRuntimeItem* FindItemForDescription(IItemDescription* description) const;
    // Position of a memo item among the memo items, -1 when it is none.
    int32_t GetMemoIndex(const CRuntimeItem* item) const;

    // ---- Records.
    CRecord* GetCurrentRecord() const { return m_currentRecord.Get(); }
    CRecord* GetSavedRecord() const { return m_savedRecord.Get(); }
    CRowBuffer* GetLayout() const { return m_layout.Get(); }
    CRowBuffer* GetCurrentRowBuffer() const;
    // Copies a row of this file's layout into the current record, then
    // refreshes the items' NULL flags. 1, or 0 for a row of another layout
    // (nothing changed).
    int32_t LoadCurrentValues(const CRowBuffer* values);
    void RefreshItemNullStates();
    // The current record becomes the record as read. 1, or 0.
    int32_t SaveCurrentRecord();
    bool IsSaved() const { return m_saved != 0; }
    // The saved record stops being the record as read (its values stay):
    // until a record is read or written again, an UPDATE, a DELETE or a
    // re-read has no row to go by.
    void ForgetRecordAsRead() { m_saved = 0; }
    // The record as read is copied back into the current record. 1, or 0.
    int32_t RestoreCurrentRecord();
    // The current record's values equal the other's (memo lists not compared).
    bool CurrentRecordEquals(const CRecord* record) const;
    // Puts the item value by reference into the current record's memo list
    // at the item's memo index (nothing for an item that is not a memo item).
    int32_t SetMemoValue(const CRuntimeItem* item, CItemValue* value);

    // ---- Record identification.
    // The first unique item with a value, else identifying item 0 when it is
    // unique and has a value, else the first unique item with a value.
    CRuntimeItem* FindUniqueItemWithValue() const;
    // Whether the first `count` items of a list cover a composite key of the
    // file whose value is known to be complete: the key holds the count-th
    // item, has no more components than `count`, has all its components in
    // the list, and cannot be NULL or has a component known to hold a value.
    // Without a flag test a component holds a value when it has one; with
    // one, when the test says so (an item flag list: flag 0).
    bool CoversCompositeKey(CRuntimeItem* const* items, int32_t count) const;
    bool CoversCompositeKey(CRuntimeItem* const* items, int32_t count,
                            bool (*knownToHoldValue)(const void* flags, CRuntimeItem* component),
                            const void* flags) const;
    void ChooseIdentifyingItems();
    void AddIdentifyingItem(CRuntimeItem* item);
    void BindCompositeKeys();

    // ---- Layout.
    int32_t BuildRecordLayout(IFileItems* description);
    int32_t RebuildRecordLayout(IFileItems* description);
    void ReleaseRecordLayout();

    // The current record as text: its identifier, the presence bits and each
    // item's dump line up to the first composite key.
    void DumpCurrentRecord(CTString& text);

    // ---- Context.
    void SetConnection(CSqlConnection* connection);
    CSqlConnection* GetConnection() const { return m_connection.Get(); }
    CParsedStatement* GetParsedStatement() const;
    bool IsQuery() const;
    IRuntimeFileOwner* GetOwner() const { return m_owner; }
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }

private:
    int32_t AddItem(IItemDescription* description, CItemDescription* serverDescription);
    void ReleaseItems();
    void ReleaseConnection();
    bool IsIdentifying(const CRuntimeItem* item) const { return m_identifyingItems.Find(item) >= 0; }
    // The composite key's components added as identifying items when none of
    // them is in the list yet.
    void AddCompositeComponents(CRuntimeItem* composite);
    void ReportNoItems(IFileItems* description);

    CHostRef<CErrorContext> m_errorContext;
    IRuntimeFileOwner* m_owner = nullptr;
    CConnectionRef m_connection;  // given back through the pool
    CSharedObjectArray m_items{20};       // CRuntimeItem*, one reference each
    CSharedRef<CRuntimeItem> m_autoIdentifier;
    CSharedRef<CRuntimeItem> m_firstUniqueItem;
    CSharedRef<CRowBuffer> m_layout;
    CSharedRef<CRecord> m_savedRecord;
    CSharedRef<CRecord> m_currentRecord;
    int32_t m_saved = 0;
    CPtrArray m_identifyingItems{10};  // CRuntimeItem*, not counted
    CPtrArray m_memoItems{1};          // CRuntimeItem*, not counted
    CPtrArray m_compositeKeys{1};      // CRuntimeItem*, not counted
};

// The current record and the record as read of a runtime file put aside
// while a step loads other rows into them, and put back (with the items'
// NULL flags) by PutBack or when it goes.
class CRecordsAside {
public:
    explicit CRecordsAside(CRuntimeFile* file);
    ~CRecordsAside();
    CRecordsAside(const CRecordsAside&) = delete;
    CRecordsAside& operator=(const CRecordsAside&) = delete;

    // Both records (those the file has) were copied.
    bool IsKept() const { return m_kept; }
    // Copies them back once. True when they were kept and came back.
    bool PutBack();
    // The records stay as the step left them.
    void KeepNew() { m_done = true; }

private:
    CRuntimeFile* m_file;
    CSharedRef<CRecord> m_current;
    CSharedRef<CRecord> m_asRead;
    bool m_kept = false;
    bool m_done = false;
};
