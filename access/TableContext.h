// CTableContext, the object behind one host data file in one host context:
// the host context (server/HostContext.h) keeps one per file key, and the
// record-access objects resolve a host file handle to it. This file holds
// its life-cycle frame only: the description the file was opened with (the
// host's, held with a host reference), the connection and the host
// context's error context (each counted), the open flag, the owning host
// context and record-access object, and the operations the host context
// and the root call on it (file name, open state, close, file flag, cursor
// detaching). Opening, reading, writing and the cursors belong to the record
// engine, which extends this class; until it is built no table context is
// ever opened, and closing one only clears the flag.
//
// Counts are CSharedObject's; a table context lives under gDriverLock.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"

class CErrorContext;
class CHostContext;
class CRecordAccessInterface;
class CSqlConnection;
class IFileDescription;

class CTableContext : public CSharedObject {
public:
    // Takes a host reference on the description (may be null) and one
    // reference each on the connection and the error context.
    CTableContext(IFileDescription* fileDescription, CSqlConnection* connection, CErrorContext* context);
    CTableContext(const CTableContext&) = delete;
    CTableContext& operator=(const CTableContext&) = delete;
    // Gives the connection back through the root's close rule and drops the
    // description's and the error context's references.
    ~CTableContext() override;

    // Closes every cursor; always 1.
    virtual int32_t Close();
    // Answers 1; the flag changes nothing for this driver's tables.
    virtual int32_t SetFileFlag(int32_t flag);
    // Each positioned cursor keeps a copy of its record and lets its server
    // result go (nothing to do without cursors).
    virtual void DetachAllCursors();
    // Keeps the owning host context (not counted).
    virtual void SetRegistry(CHostContext* hostContext) { m_hostContext = hostContext; }

    // The description's name; "" without a description.
    const char16_t* GetFileName() const;
    bool IsOpen() const { return m_open != 0; }
    void SetOwner(CRecordAccessInterface* owner) { m_owner = owner; }
    CRecordAccessInterface* GetOwner() const { return m_owner; }
    CHostContext* GetRegistry() const { return m_hostContext; }
    IFileDescription* GetFileDescription() const { return m_fileDescription; }
    CSqlConnection* GetConnection() const { return m_connection; }
    CErrorContext* GetErrorContext() const { return m_errorContext; }

protected:
    // Drops every cursor and leaves the file closed.
    virtual void CloseCursors();
    void SetOpen(bool open) { m_open = open ? 1 : 0; }

private:
    CErrorContext* m_errorContext = nullptr;
    CSqlConnection* m_connection = nullptr;
    IFileDescription* m_fileDescription = nullptr;
    int32_t m_open = 0;
    CRecordAccessInterface* m_owner = nullptr;
    CHostContext* m_hostContext = nullptr;
};
