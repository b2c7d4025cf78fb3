// CSqlTransaction, the named transaction of a connection: the connection
// holds one top transaction, made on the first begin and kept until the
// connection goes, and a begin inside an active transaction opens an inner
// one below the innermost active level. Commit and rollback address a level
// by name (compared without regard to case) or, without a name, the
// innermost active one (server/SqlConnection.h: BeginTransaction,
// CommitTransaction, RollbackTransaction).
//
// A server does not nest transactions: a second BEGIN would commit the first.
// So only the top level sends "BEGIN", "COMMIT" and "ROLLBACK"; an inner
// level is a savepoint with a generated, quoted name ("SAVEPOINT",
// "RELEASE SAVEPOINT", "ROLLBACK TO SAVEPOINT"). The host's transaction names
// never reach the SQL text.
//
// Invariants: an inner level is active only while its outer level is; the
// active flag is cleared before a commit or rollback is sent, so a failed
// COMMIT leaves the level inactive, and committing a level that is not
// active is an error: no commit answers success for work the server rolled
// back. Rolling back an ended level sends nothing and succeeds. Objects are
// reused by later begins. Callers hold gDriverLock.
#pragma once

#include <cstdint>

#include "core/SharedObject.h"
#include "core/TString.h"

class CErrorContext;
class CSqlConnection;

class CSqlTransaction : public CSharedObject {
public:
    // `level` is the nesting depth: 0 for the connection's top transaction.
    explicit CSqlTransaction(CSqlConnection* connection, int32_t level = 0)
        : m_connection(connection), m_level(level) {}
    // Releases the inner transaction.
    ~CSqlTransaction() override;
    CSqlTransaction(const CSqlTransaction&) = delete;
    CSqlTransaction& operator=(const CSqlTransaction&) = delete;

    // The statements of this level: the top level's through the
    // connection's ExecuteBegin / ExecuteCommit / ExecuteRollback, an inner
    // level's as its savepoint.
    virtual int32_t SendBegin(CErrorContext* context);
    virtual int32_t SendCommit(CErrorContext* context);
    virtual int32_t SendRollback(CErrorContext* context);

    // Stores the name and begins; the active flag is the answer.
    int32_t Start(CErrorContext* context, const char16_t* name);
    // A nested begin: one level below the innermost active one.
    int32_t Begin(CErrorContext* context, const char16_t* name);
    int32_t Commit(CErrorContext* context, const char16_t* name);
    int32_t Rollback(CErrorContext* context, const char16_t* name);

    CSqlConnection* GetConnection() const { return m_connection; }
    const CTString& GetTransactionName() const { return m_name; }
    CSqlTransaction* GetInner() const { return m_inner; }
    bool IsActive() const { return m_active != 0; }
    int32_t GetLevel() const { return m_level; }
    // The savepoint name of an inner level, unquoted.
    CTString GetSavepointName() const;

protected:
    // Ends this level alone (1 and nothing sent when it is not active).
    int32_t RollbackThis(CErrorContext* context);
    // The inner chain first, then this level; 1 only when both answered 1.
    int32_t RollbackChain(CErrorContext* context);
    // Commits this level; error 9 when it is not active.
    int32_t CommitThis(CErrorContext* context, const char16_t* name);
    bool InnerActive() const { return m_inner && m_inner->IsActive(); }
    // Runs a savepoint statement ("SAVEPOINT ", ...) on this level's name.
    int32_t SendSavepointStatement(CErrorContext* context, const char16_t* verb);

    CSqlConnection* m_connection;  // not counted: the connection owns this object
    CTString m_name;
    CSqlTransaction* m_inner = nullptr;  // internal reference held
    int32_t m_active = 0;
    int32_t m_level = 0;
};
