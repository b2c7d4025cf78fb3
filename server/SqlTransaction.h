// CSqlTransaction, the named transaction of a connection: the connection
// holds one top transaction, made on the first begin, and a begin inside an
// active transaction opens an inner one below it. This file holds what the
// connection's own life needs: the object, its chain and its active flag;
// starting, committing and rolling back run through the connection's
// statements.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/TString.h"

class CSqlConnection;

class CSqlTransaction : public CSharedObject {
public:
    explicit CSqlTransaction(CSqlConnection* connection) : m_connection(connection) {}
    // Releases the inner transaction.
    ~CSqlTransaction() override;
    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;

    CSqlConnection* GetConnection() const { return m_connection; }
    const CTString& GetTransactionName() const { return m_name; }
    CSqlTransaction* GetInner() const { return m_inner; }
    bool IsActive() const { return m_active != 0; }

protected:
    CSqlConnection* m_connection;  // not counted: the connection owns this object
    CTString m_name;
    CSqlTransaction* m_inner = nullptr;  // internal reference held
    int32_t m_active = 0;
};
