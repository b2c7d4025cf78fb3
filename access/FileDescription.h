// CFileDescription, one table or one result described as the host sees a
// data file: its items (CItemDescription, records/ItemDescription.h) in
// column order, the subset that are keys in key order, the memo items, the
// default key, and the record layout that follows from the items. The host
// reads it through the file-description interface
// (host/interfaces/FileDescription.h, slots 0 to 39); the driver's own
// operations follow from slot 40. Table contexts build one from the server
// (LoadTable), from a result or from an analysed query, compare it with the
// host's description (CheckItemsExist) and clone it. The server queries and
// their readers (slots 47 to 50) answer failure here; CMySqlFileDescription
// supplies them.
//
// Counts: the driver's (internal) and the host's references live in ONE
// atomic word, because the host calls AddRef and Release without the driver
// lock; the change that leaves both at 0 destroys the description. A new
// description has both counts 0; its creator takes the first reference.
// Destruction gives the connection back to the root under gDriverLock,
// since the host's last Release may come without it.
//
// Invariants (ComputeLayout and AddItem keep them): every key's key index is
// its place in the key list; after ComputeLayout the value offsets follow
// one another in item order from 0, each item's first element index is the
// element count of the items before it, the record size is the sum of the
// items' total sizes and the stored record size leaves out composite keys;
// each list holds one host reference per element; the default key, once
// chosen, is one of the items and holds one host reference of its own.
//
// There is no C++ virtual destructor (it would take two slots at 40): a
// subclass overrides DeletingDestructor (slot 40) with its own
//     { this->~CSubclass(); if (flags & 1) ::operator delete(this); }
#pragma once

#include <atomic>
#include <cstdint>

#include "access/ItemDescriptionArray.h"
#include "core/TString.h"
#include "host/HostRef.h"
#include "host/interfaces/FileDescription.h"
#include "records/ItemDescription.h"
#include "server/DriverModule.h"

class CErrorContext;
class CParsedStatement;
class CSqlConnection;
class CSqlResultReader;
class CWideTextBuilder;
class IHostSelectItem;

// Location file number of the description's raise sites.
inline constexpr uint32_t kFileDescriptionFile = 8;

// Name lookup modes: bit 0 compares the names with trailing blanks removed.
inline constexpr int32_t kFindTrimmed = 1;
inline constexpr int32_t kFindExact = 2;            // exact apart from case
inline constexpr int32_t kFindExactTrimmed = 3;

// An item whose flags are above this value is a key: it joins the key list.
inline constexpr uint16_t kKeyFlagsThreshold = 0x0FFF;

// Source kinds: how the items were made.
inline constexpr int32_t kSourceNone = 0;
inline constexpr int32_t kSourceServerTable = 1;
inline constexpr int32_t kSourceResultOrQuery = 2;

class CFileDescription : public IFileDescription, public IItemDescriptionOwner {
public:
    // Takes one internal reference on the connection and one on the error
    // context (either may be null).
    CFileDescription(CSqlConnection* connection, CErrorContext* context);
    CFileDescription(const CFileDescription&) = delete;
    CFileDescription& operator=(const CFileDescription&) = delete;

    // ---- The host's operations, slots 0 to 39. ----
    int32_t GetInterfaceVersion() override { return 6; }
    int32_t GetSecondVersion() override { return 1; }
    int64_t Reserved2() override { return -1; }
    int64_t Reserved3() override { return -1; }
    void Reserved4() override {}
    void AddRef() override;
    int32_t Release() override;
    const char16_t* GetName() override { return m_name.GetText(); }
    const char16_t* GetNameAlias() override { return m_name.GetText(); }
    const char16_t* GetEmptyText() override { return u""; }
    int32_t GetStoredRecordSize() override { return m_storedRecordSize; }
    int32_t GetRecordSize() override { return m_recordSize; }
    int32_t GetItemCount() override { return m_items.GetCount(); }
    // Also the owner's key count that item clones ask for.
    int32_t GetKeyCount() override { return m_keys.GetCount(); }
    int32_t GetMemoCount() override { return m_memos.GetCount(); }
    int32_t GetItemCountAlias() override { return m_items.GetCount(); }
    IItemDescription* GetItem(int32_t position) override;
    IItemDescription* GetItemByName(const char16_t* name) override { return FindItem(name, kFindExact); }
    IItemDescription* GetKey(int32_t position) override;
    IItemDescription* GetMemoItem(int32_t position) override;
    int32_t Reserved20() override { return 1; }
    const char16_t* GetSqlName() override { return m_sqlName.GetText(); }
    IItemDescription* GetDefaultKey() override;
    const char16_t* GetText1() override { return m_text1.GetText(); }
    const char16_t* GetText2() override { return m_text2.GetText(); }
    const char16_t* GetText3() override { return m_text3.GetText(); }
    const char16_t* GetDatabaseName() override;
    int64_t Reserved27() override { return 0; }
    int64_t Reserved28() override { return 0; }
    int32_t Reserved29() override { return 1; }
    void Reserved30() override {}
    void Reserved31() override {}
    void Reserved32() override {}
    void Reserved33() override {}
    void Reserved34() override {}
    void Reserved35() override {}
    void Reserved36() override {}
    void Reserved37() override {}
    void Reserved38() override {}
    void Reserved39() override {}

    // ---- The driver's operations, slots 40 to 50. ----
    // 40: destroys the description; frees it when bit 0 is set.
    virtual void DeletingDestructor(uint32_t flags);
    // 41: the first item whose name matches, with a host reference, or null.
    virtual CItemDescription* FindItem(const char16_t* name, int32_t mode);
    // 42: 1 when every item of the other description (normally the host's)
    // but its composite keys exists here by name; else error 20 and 0.
    virtual int32_t CheckItemsExist(IFileDescription* other);
    // 43: the name followed by the number in decimal.
    virtual void MakeNumberedName(CTString& out, const char16_t* name, int32_t number);
    // 44: a deep copy made by the root's factory, with one internal reference
    // for the caller; the flags go to the items' clones. Null when it cannot
    // be made (the copy is then dropped).
    virtual CFileDescription* Clone(int32_t flags);
    // 45: reads the table's columns and indexes from the server.
    virtual int32_t LoadFromServer();
    // 46: called when a load from the server has succeeded.
    virtual int32_t AfterLoadFromServer() { return 1; }
    // 47 to 50: the column and index queries and their readers.
    virtual int32_t BuildColumnsQuery(CWideTextBuilder& /*query*/) { return 0; }
    virtual int32_t ReadColumns(CSqlResultReader* /*reader*/) { return 0; }
    virtual int32_t BuildIndexQuery(CWideTextBuilder& /*query*/) { return 0; }
    virtual int32_t ReadIndexes(CSqlResultReader* /*reader*/) { return 0; }

    // ---- What item clones need of their owner. ----
    // A new description from the root's factory (counts 0), or null.
    CItemDescription* NewItemDescription() override;
    // Appends the item of the name (mode 2) to the composite key; error 26
    // and 0 when the name is missing.
    int32_t AddComponentByName(CItemDescription* composite, const char16_t* name) override;

    // ---- Counts. ----
    int32_t AddRefInternal();
    // The last reference of both kinds destroys the description.
    int32_t ReleaseInternal();
    // Trades the caller's internal reference for one host reference: the
    // description goes to the host, which lets it go with Release.
    IFileDescription* HandToHost() {
        AddRef();
        ReleaseInternal();
        return this;
    }
    int32_t GetInternalCount() const;
    int32_t GetHostCount() const;

    // ---- Building. ----
    void SetName(const char16_t* name) { m_name = name; }
    void SetSqlName(const char16_t* name) { m_sqlName = name; }
    // Name := the table, SQL name := `sqlName` (null: the table); source
    // kind 1; then LoadFromServer.
    int32_t LoadTable(const char16_t* table, const char16_t* sqlName = nullptr);
    // Adds an item: an unnamed one is named "Expr" and 1000 plus the element
    // count; a name already held gets the suffix 2, 3, ...; column number -1
    // appends it as the next column, 0 (with items present) puts it first
    // and renumbers the rest, any other number appends it unchanged. A key
    // (flags above 0x0FFF) joins the key list by the same rule on its key
    // index, a memo item the memo list. Answers 1, 0 for a null item.
    int32_t AddItem(CItemDescription* item);
    // Recomputes the value offsets, first element indexes, sizes and the
    // element count from the items.
    void ComputeLayout();
    // The item of the name (mode 2) without a new reference, or error 26 and
    // null.
    CItemDescription* RequireItem(const char16_t* name);
    // The item of a name (or the item) takes key flags: a primary key is left
    // alone; an item without key index joins the key list with the next key
    // index; one that has a key index keeps it. The by-name form answers 0
    // with error 26 when there is no such item, else 1.
    int32_t SetKeyFlagsByName(const char16_t* name, uint16_t flags);
    void SetKeyFlags(CItemDescription* item, uint16_t flags);
    // Keeps the item as default key with a reference (null: none).
    void SetDefaultKey(CItemDescription* item);
    void SetSourceKind(int32_t kind) { m_sourceKind = kind; }

    // ---- Results and queries (access/FileDescriptionResult.cpp,
    // access/FileDescriptionQuery.cpp); both set source kind 2 and finish
    // with ComputeLayout.
    // One item per column record of the reader; a description without a
    // name takes the reader's identity in decimal as name and SQL name. 0
    // when a column cannot be had or an item cannot be defined, else 1.
    int32_t BuildFromResult(CSqlResultReader* reader);
    // Builds, or brings in line, the items of a query from the host's
    // analysis of its columns: existing items by position are updated, new
    // columns added; a composite key column adds nothing and takes no
    // position, so items stay in line with the result's columns. The ORDER
    // BY items take their directions and the first becomes the default key.
    // 1 without an analysis or column list; 0 when a column's step failed.
    int32_t SyncWithStatement(CParsedStatement* statement);
    void SetTexts(const char16_t* text1, const char16_t* text2, const char16_t* text3);

    // ---- Reading inside the driver (no references added). ----
    // The first item whose name matches in the mode, or null.
    CItemDescription* LookupItem(const char16_t* name, int32_t mode) const;
    CItemDescription* ItemAt(int32_t position) const { return m_items.GetAt(position); }
    CItemDescription* KeyAt(int32_t position) const { return m_keys.GetAt(position); }
    CItemDescription* MemoAt(int32_t position) const { return m_memos.GetAt(position); }
    // The default key, chosen now when none is kept yet.
    CItemDescription* DefaultKey();
    CItemDescription* GetKeptDefaultKey() const { return m_defaultKey; }
    const CTString& Name() const { return m_name; }
    const CTString& SqlName() const { return m_sqlName; }
    int32_t GetElementCount() const { return m_elementCount; }
    int32_t GetSourceKind() const { return m_sourceKind; }
    CSqlConnection* GetConnection() const { return m_connection.Get(); }
    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }

protected:
    // Protected: the description destroys itself when its counts reach 0.
    ~CFileDescription();

    // The two steps of LoadFromServer: the column query and its reader
    // (error 30 when the query ran and no item was read), then the index
    // query and its reader (a query without a result succeeds).
    int32_t LoadColumns();
    int32_t LoadIndexes();
    // Runs a description query through the SQL-function object; the reader
    // of a result with columns comes back with its reference.
    int32_t RunDescriptionQuery(const CWideTextBuilder& query, CSqlResultReader** reader);
    // The primary key, else the first unique key that cannot be NULL, else
    // the first unique key, else the first key; without keys the first item
    // that is not a memo, else the first item; null without items.
    CItemDescription* ChooseDefaultKey() const;
    // Puts a key into the key list by the rule on its key index.
    void AddKey(CItemDescription* key);

    // The steps of BuildFromResult and SyncWithStatement.
    int32_t AddItemsFromResult(CSqlResultReader* reader);
    // One column, matched with the item at `position`; *skipped tells a
    // composite key column, which has no item.
    int32_t SyncColumn(CParsedStatement& statement, IHostSelectItem& column, int32_t position, bool uniqueAllowed,
                       bool* skipped);
    int32_t UpdateItemFromColumn(CParsedStatement& statement, CItemDescription& item, IHostSelectItem& column,
                                 IItemDescription* keyInfo, bool uniqueAllowed);
    int32_t AddItemFromKeyInfo(CParsedStatement& statement, IHostSelectItem& column, IItemDescription& keyInfo,
                               bool uniqueAllowed);
    int32_t AddItemFromColumn(IHostSelectItem& column);
    // The source text of a query item that is not calculated.
    void ResolveSourceName(CParsedStatement& statement, CItemDescription& item, IHostSelectItem& column);
    // Keeps the key and memo lists in line with an item whose type or key
    // flags changed: it joins or leaves each list, and the keys behind a
    // key that left move up one place.
    void RefileItem(CItemDescription& item, bool wasKey, bool wasMemo);

private:
    int32_t AddCount(bool host);
    int32_t ReleaseCount(bool host);

    CHostRef<CErrorContext> m_errorContext;
    // Internal count in the low 32 bits, host count in the high 32 bits.
    std::atomic<uint64_t> m_counts{0};
    CConnectionRef m_connection;  // given back through the pool
    CTString m_name;
    CTString m_sqlName;
    CTString m_text1;
    CTString m_text2;
    CTString m_text3;
    int32_t m_storedRecordSize = 0;
    int32_t m_recordSize = 0;
    int32_t m_elementCount = 0;
    CItemDescriptionArray m_items{20};
    CItemDescriptionArray m_keys{10};
    CItemDescriptionArray m_memos{10};
    CItemDescription* m_defaultKey = nullptr;  // one host reference
    int32_t m_sourceKind = kSourceNone;
};

// The driver's references to a description are its internal count
// (core/SharedRef.h).
inline void RetainReference(CFileDescription* description) { description->AddRefInternal(); }
inline void ReleaseReference(CFileDescription* description) { description->ReleaseInternal(); }
