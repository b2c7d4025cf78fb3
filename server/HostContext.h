// CHostContext, one group of the host's open data files. Every host file
// handle (host/interfaces/HostFileHandle.h) answers a host-context key and a
// file key; the root (server/DriverModule.h) pools one host context per
// host-context key, and each host context maps file keys to table contexts
// (access/TableContext.h), so that a pair of host context and file has
// exactly one table context whichever record-access object reaches it. The
// host context also owns the error context that its table contexts, their
// cursors and rewriters report into, a name that the host sets, and the
// last file flag given to it.
//
// References: the root's pool holds one internal reference while the host
// context is pooled; the map holds one per table context. Lookups add one
// for the caller, who gives it back (the root's ReleaseHostContext for host
// contexts, ReleaseSharedObject for table contexts).
//
// Every operation takes gDriverLock (re-entrant; record operations already
// hold it) except AddTableContext and SetFlag, whose callers hold it.
#pragma once

#include <cstdint>

#include "core/SharedObjectMap.h"
#include "core/TString.h"
#include "host/HostRef.h"

class CErrorContext;
class CSqlConnection;
class CTableContext;
class IFileDescription;
class IHostFileHandle;

class CHostContext : public CSharedObject {
public:
    // Makes its error context through the root's factory (see HasErrorContext).
    CHostContext();
    CHostContext(const CHostContext&) = delete;
    CHostContext& operator=(const CHostContext&) = delete;
    // Releases the error context and every table context left in the map.
    ~CHostContext() override;

    virtual int32_t Reserved2() const { return 2; }
    virtual int32_t Reserved3() const { return 2; }
    // A new table context through the root's factory (counts 0), or null.
    virtual CTableContext* NewTableContext(IFileDescription* hostFileDescription, CSqlConnection* connection,
                                           CErrorContext* context);

    // The table context of the handle's file key, created when missing
    // (`created` says which), with one reference for the caller; null with
    // the out-of-memory error in this context when it cannot be made.
    CTableContext* FindOrCreateTableContext(IHostFileHandle* handle, CSqlConnection* connection,
                                            IFileDescription* hostFileDescription, int32_t* created);
    // The table context of the handle's file key with one reference for the
    // caller, or null.
    CTableContext* FindTableContext(IHostFileHandle* handle);
    // Keeps the table context under the handle's file key with the map's
    // reference and tells it its host context. 1, or 0 when the entry cannot
    // be made (the table context is then not kept) or the key is taken.
    int32_t AddTableContext(IHostFileHandle* handle, CTableContext* tableContext);
    // Drops the entry of the handle's file key and the map's reference.
    void RemoveTableContext(IHostFileHandle* handle);
    // The flag goes to every table context whose file name equals the name
    // without regard to case, then becomes this host context's file flag.
    // The AND of the answers (always 1).
    int32_t SetFileFlag(const char16_t* fileName, int32_t flag);
    void SetFlag(int32_t flag) { m_fileFlag = flag; }
    // Every table context leaves the map; an open one is closed first.
    void CloseAllTables();

    CErrorContext* GetErrorContext() const { return m_errorContext.Get(); }
    bool HasErrorContext() const { return static_cast<bool>(m_errorContext); }
    int64_t GetKey() const { return m_key; }
    void SetKey(int64_t key) { m_key = key; }
    int32_t GetFileFlag() const { return m_fileFlag; }
    const CTString& GetName() const { return m_name; }
    void SetName(const char16_t* name) { m_name = name; }
    int32_t GetTableContextCount() const { return m_tableContexts.GetCount(); }

private:
    CHostRef<CErrorContext> m_errorContext;
    int64_t m_key = -1;
    int32_t m_fileFlag = 1;
    CTString m_name;
    CSharedObjectIdMap m_tableContexts;
};
