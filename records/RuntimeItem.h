// CRuntimeItem, one column of an open table or query as the record-access
// engine sees it. It joins the column's item description (the host's or the
// driver's, host/interfaces/ItemDescription.h), the description of the server
// column it maps to, the runtime file that owns it (records/RuntimeFile.h)
// and an item value (records/ItemValue.h) through which the column is read
// and written:
//   - a plain column's item value lives in the column's slot of the owner's
//     current record (records/RowBuffer.h), so loading a row is one block copy
//     and every item sees the new values at once;
//   - a memo column keeps its value as an item value of its own, which the
//     current record's memo list (records/MemoList.h) holds by reference; the
//     value may come from a file named by the host, read on first use;
//   - a composite key has no storage: its value is built from its components.
// CMemoRuntimeItem adds the loading of a column from a result row; every
// runtime item the driver makes is one (the root's factory makes them).
//
// "Present" means the item's bit is set in a record's presence bitmap; the
// current record and the saved record (the row as read) are the owner's.
//
// Invariants: the description is held (its host count) for the item's whole
// life; a plain item's value is bound to element 0's slot of the owner's
// current record whenever the item is attached; an item whose owner went away
// is detached (no owner, item value unset) and answers every read with 0.
// What a description cannot change while its file is open (item type, memo
// and composite-key marks, column number, element 0's slot offset and size,
// and whether the item is date-like, which also asks the server column) is
// kept in the item: taken when the item is made and whenever it is bound
// again or gets a server description, which a changed file definition always
// does (the owner's records rebuilt, every item value re-created); the rest
// (digits, writability, names) is asked each time.
// Counts are those of CSharedObject. Nothing here locks: runtime items are
// used under gDriverLock.
#pragma once

#include <cstdint>

#include "core/PtrArray.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/HostRef.h"

class CErrorContext;
class CHostValue;
class CItemDescription;
class CItemValue;
class CParsedStatement;
class CRecord;
class CRowBuffer;
class CRuntimeFile;
class CSqlConnection;
class CSqlResultReader;
class IItemDescription;

// Flags of IsSelectable and IsStorable.
enum : int32_t {
    RUNTIME_ITEM_STORE_MEMOS = 0x1,   // IsStorable: memo items count too
    RUNTIME_ITEM_SELECT_MEMOS = 0x2,  // IsSelectable: memo items count too
};

// Flag of EqualsValue: a longer current value whose first bytes equal the
// compared value matches (its trailing bytes are not examined).
constexpr int32_t RUNTIME_ITEM_COMPARE_PREFIX = 0x1000;

class CRuntimeItem : public CSharedObject {
public:
    // Holds the context (one reference) and the description (its AddRef).
    CRuntimeItem(CErrorContext* context, IItemDescription* description);
    ~CRuntimeItem() override;
    CRuntimeItem(const CRuntimeItem&) = delete;
    CRuntimeItem& operator=(const CRuntimeItem&) = delete;

    // ---- Virtual operations, in slot order after the destructor and
    // CSharedObject's reserved operation.
    // Stores the owner, quotes the names, takes the server description (when
    // one is given) and, unless the item is a composite key, creates the item
    // value. 1, or 0.
    virtual int32_t Attach(CRuntimeFile* owner, CItemDescription* serverDescription);
    // Makes (when missing) and binds the item value for the owner: memos in
    // an own host value, put into the current record's memo list; other items
    // on element 0's slot of the current record. 1, or 0.
    virtual int32_t CreateItemValue(CRuntimeFile* owner);
    // Replaces the server description (the old one released, the new held).
    virtual void SetServerDescription(CItemDescription* description);
    // CreateItemValue with the stored owner, after it rebuilt its records.
    virtual int32_t RecreateItemValue();
    // The server column's item type is an automatic identifier (1 or 28).
    virtual bool IsServerAutoIdentifier() const;
    virtual const CTString& GetSourceTable() const { return m_sourceTable; }
    virtual const CTString& GetQuotedSourceTable() const { return m_quotedSourceTable; }
    // The item's value (a composite key's built value) into `out`. 1, or 0.
    virtual int32_t GetValue(CHostValue& out, int32_t element);
    // The value in the owner's saved record. 1, or 0.
    virtual int32_t GetSavedValue(CHostValue& out, int32_t element);
    // The item's dump line (see the .cpp); 1 when the value could be read.
    virtual int32_t AppendDumpText(CTString& text, bool withName);
    // Stores a host value (a memo into its item value, any other item into
    // the current record's slot). 1, or 0 when the value cannot be stored:
    // the item then reports error 53 itself, showing at most the value's
    // first 64 characters.
    virtual int32_t SetValue(const CHostValue& value, int32_t element);
    // The value differs from the row as read.
    virtual bool IsModified();
    virtual bool HasValue();
    // Present in the saved record.
    virtual bool WasPresent() const;
    // The current value equals `value` (flag RUNTIME_ITEM_COMPARE_PREFIX).
    virtual bool EqualsValue(const CHostValue& value, int32_t flags);
    // An empty value becomes NULL (composite keys are left alone). 1, or 0.
    virtual int32_t NullIfEmpty();
    // Loads the column from a result row; a plain runtime item answers 0.
    virtual int32_t LoadValue(CSqlResultReader* rowSource, int32_t element);
    // The file becomes the memo's source (read when the value is needed).
    virtual int32_t SetValueFromFile(const char16_t* path);
    // Writes the value into the file; a NULL value leaves it created empty
    // and answers 0.
    virtual int32_t SaveValueToFile(const char16_t* path);
    virtual int32_t GetFirstValue(CHostValue& out) { return GetValue(out, 0); }
    virtual bool IsSelectable(int32_t flags) const;
    virtual bool IsStorable(int32_t flags) const;
    virtual int32_t GetValueAlias(CHostValue& out, int32_t element) { return GetValue(out, element); }
    virtual CItemValue* GetItemValue() const { return m_itemValue.Get(); }
    // A clone of the item value with one internal reference, or null.
    virtual CItemValue* CloneItemValue() const;
    // Clears the memo source and modified mark; the item value copies the
    // other (null makes it NULL) and the presence bit follows it. 1, or 0.
    virtual int32_t CopyItemValueFrom(const CItemValue* other);

    // ---- The description seen through the item.
    IItemDescription* GetDescription() const { return m_description.Get(); }
    CItemDescription* GetServerDescription() const { return m_serverDescription.Get(); }
    const char16_t* GetName() const;
    // The SQL column name, else the name.
    const char16_t* GetSqlColumnName() const;
    const char16_t* GetSqlTableName() const;
    int32_t GetColumnNumber() const { return m_facts.columnNumber; }
    int32_t GetItemType() const { return m_facts.itemType; }
    uint16_t GetValueType() const;
    int32_t GetElementSize() const;
    int64_t GetMaxLength(int32_t element) const;
    int32_t GetIntegerDigits() const;
    int32_t GetDecimalDigits() const;
    bool IsMemo() const { return m_facts.memo; }
    bool IsCompositeKey() const { return m_facts.compositeKey; }
    bool IsLengthPrefixedBinary() const;
    bool IsAutoIdentifier() const;
    bool IsDescending(int32_t component) const;
    // Unique in the description, else in the server description.
    bool IsUniqueKey() const;
    bool HasUniqueDescription() const { return IsUniqueKey(); }
    bool IsIdentifyingKey() const;
    bool IsServerMemo() const;
    // The server column's writability, else the description's.
    bool IsWritable() const;
    // Whether the column accepts NULL: the server column decides when there
    // is one, else the description (asked only from interface version 9).
    bool IsNullable() const;
    int32_t GetServerAlternateType() const;

    // ---- The owner's context.
    CRuntimeFile* GetOwner() const { return m_owner; }
    CSqlConnection* GetConnection() const;
    CParsedStatement* GetParsedStatement() const;
    bool IsQueryItem() const;
    // Position among the owner's memo items, -1 when absent.
    int32_t GetMemoIndex() const;
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }

    // ---- Composite keys.
    int32_t GetComponentCount() const { return m_components.GetCount(); }
    CRuntimeItem* GetComponent(int32_t index) const;
    bool HasComponent(const CRuntimeItem* item) const;
    // Appends a component (one internal reference held).
    void AddComponent(CRuntimeItem* item);
    // The components' values laid end to end into a buffer of the composite's
    // element size. 1, or 0 when a component cannot be read.
    int32_t BuildCompositeKey(uint8_t* buffer, int64_t size);

    // ---- Values and presence.
    // Element 0's slot in the current record; null without one.
    uint8_t* GetColumnAddress() const;
    void SetPresence(bool present, int32_t element);
    bool IsPresent(int32_t element) const;
    int32_t StoreNull();
    // The host's assignment: a memo with modified tracking, any other item
    // into its slot of the current record by the road SetValue takes, the
    // conversion reporting a refusal itself.
    int32_t AssignValue(const CHostValue& value);
    int32_t AssignMemo(const CHostValue& value);
    // Reads element `element` of a record (absent: a NULL of the item's host
    // type). 1, or 0.
    int32_t ReadFromRow(CHostValue& out, int32_t element, const CRecord* record) const;
    bool IsNullOrEmpty();
    // The rest of that test for an item present in the current record (and,
    // for a memo, holding a value): only a date-like value can be empty.
    bool IsPresentValueEmpty() { return IsDateLike() && IsPresentDateEmpty(); }
    bool IsItemValueNullOrEmpty(const CItemValue* value) const;
    bool IsValueNullOrEmpty(const CHostValue& value) const;
    // Dates, date texts and date-times by the item's type or the server
    // column's alternate type: their empty values count as no value.
    bool IsDateLike() const { return m_facts.dateLike; }
    bool IsUnread() const { return false; }
    // For a query item its description's calculated mark, else 0.
    int32_t IsCalculated() const;
    // Prepares another item value for this column in host-value mode (the
    // given host type, or the item's). 1, or 0.
    int32_t InitItemValue(CItemValue* value, uint16_t hostType) const;
    int32_t GetMemoModified() const { return m_memoModified; }
    const CTString& GetMemoSourceFile() const { return m_memoSourceFile; }

    // ---- Names.
    const CTString& GetQuotedName() const { return m_quotedName; }
    const CTString& GetQuotedSqlColumnName() const { return m_quotedSqlColumnName; }
    // Quotes the name and the SQL column name through the owner's connection.
    // 1, or 0 when there is no connection or quoting fails.
    int32_t QuoteNames();
    // With the flag the quoted item name; without it, for a query item, the
    // quoted source table (else the quoted SQL table name) joined by "." to
    // the quoted SQL column name, for a table item the quoted SQL column
    // name. Each form is built once and kept until the names change.
    const CTString& GetQualifiedName(bool useItemName);
    // The table a query item comes from, and its quoted form.
    void SetSourceTable(const char16_t* table, const char16_t* quotedTable);

    // The owner is going away: the item forgets it and its slot.
    void DetachFromOwner();

protected:
    // The memo's source file read into the item value when it is NULL.
    int32_t LoadMemoSourceFile();
    void ClearMemoState();
    // The owner's current record, or null.
    CRecord* CurrentRecord() const;
    CRecord* SavedRecord() const;
    // The item value's NULL flag follows the presence bit.
    void SyncNullFlagWithPresence(int32_t element);
    // The current record's row buffer, or null.
    CRowBuffer* CurrentRow() const;
    // A host value into the element's slot of the row by the row buffer's
    // one road (CRowBuffer::StoreColumnValue: `converter`, bound to that
    // slot, converts and reports; null: the row buffer's own, which reports
    // nothing); once stored, the item value's NULL flag follows the presence
    // bit. 1, or 0 (slot and bit as they were).
    int32_t StoreInColumn(CRowBuffer& row, const CHostValue& value, int32_t element, CItemValue* converter);
    // Error 53 through the item value for a value SetValue could not store,
    // showing at most the value's first 64 characters.
    void ReportRefusedValue(const CHostValue& value) const;
    // AssignValue of an item value that is not bound to its slot of the
    // current record (the record could not be laid out, or the item went
    // from its owner): the value stores or refuses it itself, and a stored
    // value's presence is marked where there is a record.
    int32_t AssignToUnboundValue(const CHostValue& value);
    void ClearQualifiedNames();
    // Takes the description's answers again (see the invariants above).
    void KeepDescriptionFacts();
    // IsPresentValueEmpty of a date-like item.
    bool IsPresentDateEmpty();

    struct stDescriptionFacts {
        int32_t itemType = 0;
        int32_t columnNumber = -1;
        bool memo = false;
        bool compositeKey = false;
        bool dateLike = false;
        // Element 0's slot: its offset in the values and its size; a negative
        // offset when the item has no element (composite keys, no elements).
        int64_t slotOffset = -1;
        int32_t elementSize = 0;
    };

    CHostRef<IItemDescription> m_description;
    CHostRef<CItemDescription> m_serverDescription;
    CHostRef<CErrorContext> m_errorContext;
    CTString m_quotedName;
    CRuntimeFile* m_owner = nullptr;
    CSharedObjectArray m_components{1};  // CRuntimeItem*, grows by 1
    CTString m_sourceTable;
    CTString m_quotedSourceTable;
    CTString m_quotedSqlColumnName;
    CTString m_qualifiedName;      // the form without the item-name flag
    CTString m_qualifiedItemName;  // the form with it
    CSharedRef<CItemValue> m_itemValue;
    int32_t m_memoModified = 0;
    CTString m_memoSourceFile;
    stDescriptionFacts m_facts;
};

class CMemoRuntimeItem : public CRuntimeItem {
public:
    CMemoRuntimeItem(CErrorContext* context, IItemDescription* description) : CRuntimeItem(context, description) {}
    // A memo is emptied and read from the row source; any item's presence
    // then follows the item value's NULL flag. 1, or 0 when the read failed:
    // the item is then NULL, whatever the row before it held.
    int32_t LoadValue(CSqlResultReader* rowSource, int32_t element) override;
};

// The runtime item the root's factory makes for a description: a
// CMemoRuntimeItem for item types 1 to 7 and 9 to 31, null otherwise. The
// item has both counts 0; the caller takes the first reference.
CRuntimeItem* NewMemoRuntimeItem(CErrorContext* context, IItemDescription* description);
