// The transaction object (server/SqlTransaction.h) and the connection's
// statement and transaction operations that stand on it
// (server/SqlConnection.h): the fixed statements, the nestable named
// transactions, record locks with " FOR UPDATE" and the scalar execution
// through a result reader of the SQL-function object.
#include "server/SqlTransaction.h"

#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"

namespace {

// Location file numbers: the SQL connection (1) and transactions (2).
constexpr uint32_t kConnectionLocationFile = 1;
constexpr uint32_t kTransactionLocationFile = 2;

// Null and the empty string both mean "no name". A transaction begun without a name therefore
// matches no given name and is reached only by the nameless commit or rollback.
bool IsGiven(const char16_t* name) { return name && *name; }
const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

}  // namespace

// ---- CSqlTransaction.

CSqlTransaction::~CSqlTransaction() {
    // The member is cleared before the release. Giving back the inner level's last reference runs
    // this destructor for it in turn, so the chain goes from the outside in.
    CSqlTransaction* inner = m_inner;
    m_inner = nullptr;
    ReleaseSharedObject(inner);
}

// The level makes the name unique within the chain: level 2 gives "tk_savepoint_2". Later begins
// at the same depth use the same name again.
CTString CSqlTransaction::GetSavepointName() const { return FormatTString(u"tk_savepoint_%d", m_level); }

// The verb carries its own trailing space. When the name cannot be quoted, nothing is sent and the
// answer is 0.
int32_t CSqlTransaction::SendSavepointStatement(CErrorContext* context, const char16_t* verb) {
    CTString quoted;
    if (!m_connection->QuoteIdentifier(context, GetSavepointName().GetText(), quoted)) return 0;
    CTString statement(verb);
    statement.Append(quoted);
    return m_connection->ExecuteSql(context, statement.GetText());
}

int32_t CSqlTransaction::SendBegin(CErrorContext* context) {
    return m_level == 0 ? m_connection->ExecuteBegin(context) : SendSavepointStatement(context, u"SAVEPOINT ");
}

// Releasing a savepoint only drops the marker. The inner level's work stays part of the open
// transaction and becomes permanent with the top level's COMMIT, or is lost with its ROLLBACK.
int32_t CSqlTransaction::SendCommit(CErrorContext* context) {
    return m_level == 0 ? m_connection->ExecuteCommit(context)
                        : SendSavepointStatement(context, u"RELEASE SAVEPOINT ");
}

// ROLLBACK TO SAVEPOINT undoes the work but leaves the savepoint on the server. A later begin at
// this depth sends SAVEPOINT with the same name, which replaces it.
int32_t CSqlTransaction::SendRollback(CErrorContext* context) {
    return m_level == 0 ? m_connection->ExecuteRollback(context)
                        : SendSavepointStatement(context, u"ROLLBACK TO SAVEPOINT ");
}

int32_t CSqlTransaction::Start(CErrorContext* context, const char16_t* name) {
    // The name is stored even when the begin then fails; the level stays inactive in that case.
    m_name = name;
    m_active = SendBegin(context) ? 1 : 0;
    return m_active;
}

// Walks down to the innermost active level and starts the one below it. With levels 0 and 1
// active, level 0 passes the call to level 1, which makes or reuses level 2. This level must
// itself be active, which BeginTransaction checks for the top one.
int32_t CSqlTransaction::Begin(CErrorContext* context, const char16_t* name) {
    if (InnerActive()) return m_inner->Begin(context, name);
    if (!m_inner) {
        m_inner = m_connection->NewTransaction(m_level + 1);
        if (!m_inner) {
            if (context) context->ReportOutOfMemory(m_connection);
            return 0;
        }
    }
    return m_inner->Start(context, name);
}

int32_t CSqlTransaction::CommitThis(CErrorContext* context, const char16_t* name) {
    // A level that is not active has nothing to commit: its work was
    // committed already, or the server rolled it back (a failed COMMIT, a
    // lost session). Success would claim work that is not there.
    if (!m_active) {
        RaiseError(context, m_connection, kReportError, kErrorNoActiveTransaction, kTransactionLocationFile, 4, nullptr,
                   nullptr, OrEmpty(name));
        return 0;
    }
    m_active = 0;
    return SendCommit(context);
}

int32_t CSqlTransaction::Commit(CErrorContext* context, const char16_t* name) {
    if (IsGiven(name)) {
        // The search runs from the outermost level inward, so when two active levels share a name
        // the outer one is taken. Ended inner levels are not visited, and their names count as
        // unknown.
        if (m_name.EqualsNoCase(name)) {
            // Unlike a rollback by name, a commit does not end the inner levels along with this
            // one: they must be committed or rolled back first.
            if (InnerActive()) {
                RaiseError(context, m_connection, kReportError, kErrorInnerTransactionActive, kTransactionLocationFile,
                           1, nullptr, nullptr, name, m_inner->GetTransactionName().GetText());
                return 0;
            }
            return CommitThis(context, name);
        }
        if (InnerActive()) return m_inner->Commit(context, name);
        // A name that is not in the chain is reported as its rollback is.
        RaiseError(context, m_connection, kReportError, kErrorNoActiveTransaction, kTransactionLocationFile, 3, nullptr,
                   nullptr, name);
        return 0;
    }
    if (InnerActive()) return m_inner->Commit(context, nullptr);
    return CommitThis(context, nullptr);
}

int32_t CSqlTransaction::RollbackThis(CErrorContext* context) {
    // An already ended level answers 1, so a rollback after a failed COMMIT succeeds, whereas a
    // second commit reports an error.
    if (!m_active) return 1;
    m_active = 0;
    return SendRollback(context);
}

int32_t CSqlTransaction::RollbackChain(CErrorContext* context) {
    // Rolling this level back undoes every inner level's work with it (a
    // savepoint rollback or the whole transaction's), so the inner levels
    // only end.
    for (CSqlTransaction* inner = m_inner; inner && inner->IsActive(); inner = inner->m_inner) inner->m_active = 0;
    return RollbackThis(context);
}

int32_t CSqlTransaction::Rollback(CErrorContext* context, const char16_t* name) {
    if (IsGiven(name)) {
        if (m_name.EqualsNoCase(name)) return RollbackChain(context);
        if (InnerActive()) return m_inner->Rollback(context, name);
        RaiseError(context, m_connection, kReportError, kErrorNoActiveTransaction, kTransactionLocationFile, 2, nullptr,
                   nullptr, name);
        return 0;
    }
    if (InnerActive()) return m_inner->Rollback(context, nullptr);
    return RollbackThis(context);
}

// ---- The connection's statements.

int32_t CSqlConnection::ExecuteBegin(CErrorContext* context) { return ExecuteSql(context, u"BEGIN"); }

int32_t CSqlConnection::ExecuteCommit(CErrorContext* context) { return ExecuteSql(context, u"COMMIT"); }

int32_t CSqlConnection::ExecuteRollback(CErrorContext* context) { return ExecuteSql(context, u"ROLLBACK"); }

CSqlTransaction* CSqlConnection::NewTransaction(int32_t level) {
    auto* transaction = new CSqlTransaction(this, level);
    // This reference passes to the holder, either an outer level's m_inner or the connection's
    // m_transaction.
    transaction->AddInternalReference();
    return transaction;
}

int32_t CSqlConnection::LockTable(CErrorContext* context, const char16_t* table) {
    CTString statement(u"LOCK TABLE ");
    statement.Append(OrEmpty(table));
    return ExecuteSql(context, statement.GetText());
}

// The clause is added at the very end, so "SELECT a FROM t" becomes "SELECT a FROM t FOR UPDATE".
// The statement must therefore not end in a semicolon or a locking clause of its own.
int32_t CSqlConnection::ExecuteForUpdate(CErrorContext* context, const char16_t* statement) {
    CTString text(OrEmpty(statement));
    text.Append(u" FOR UPDATE");
    return ExecuteSqlWithResult(context, text.GetText());
}

int32_t CSqlConnection::ExecuteSqlWithResult(CErrorContext* context, const char16_t* statement) {
    return ExecuteSql(context, statement);
}

int32_t CSqlConnection::ExecuteScalar(CErrorContext* context, CHostValue& out, int32_t column,
                                      const char16_t* statement) {
    CSqlFunctionInterface* functions = gDriverModule ? gDriverModule->GetSqlFunctionInterface() : nullptr;
    // Without the driver module or its function object the answer is 0, and no error is reported
    // here.
    if (!functions) return 0;
    // Adopt takes over the new reader's reference, so the reader is given back on every return
    // path.
    const auto reader = CSharedRef<CSqlResultReader>::Adopt(functions->NewResultReader(this, context));
    if (!reader) return 0;
    return reader->ExecuteAndReadValue(out, column, statement);
}

// ---- Transactions of the connection.

int32_t CSqlConnection::BeginTransaction(CErrorContext* context, const char16_t* name) {
    if (!Open(context)) return 0;
    if (!m_transaction) {
        m_transaction = NewTransaction(0);
        if (!m_transaction) {
            if (context) context->ReportOutOfMemory(this);
            return 0;
        }
    }
    // The first begin sends BEGIN and a second one, while the first is active, SAVEPOINT. Once the
    // top level has ended, the same object is started again under the new name.
    if (m_transaction->IsActive()) return m_transaction->Begin(context, name);
    return m_transaction->Start(context, name);
}

int32_t CSqlConnection::CommitTransaction(CErrorContext* context, const char16_t* name) {
    // This covers only a connection that never began a transaction. After one has ended, the
    // object remains and CommitThis reports the error instead.
    if (!m_transaction) {
        RaiseError(context, this, kReportError, kErrorNoActiveTransaction, kConnectionLocationFile, 1, nullptr, nullptr,
                   OrEmpty(name));
        return 0;
    }
    const int32_t result = m_transaction->Commit(context, name);
    // The result is also 1 when just an inner level was committed, yet the top transaction is what
    // is passed. Its IsActive tells whether the whole transaction has ended.
    if (result == 1) AfterTransactionEnd(m_transaction);
    // Runs whatever the result was, and only after the commit was answered, so the named locks are
    // held while the work is being committed.
    ReleaseNamedLocks();
    return result;
}

int32_t CSqlConnection::RollbackTransaction(CErrorContext* context, const char16_t* name) {
    if (!m_transaction) {
        RaiseError(context, this, kReportError, kErrorNoActiveTransaction, kConnectionLocationFile, 2, nullptr, nullptr,
                   OrEmpty(name));
        return 0;
    }
    const int32_t result = m_transaction->Rollback(context, name);
    // Also reached when the top level had already ended and no statement was sent, since that
    // rollback answers 1.
    if (result == 1) AfterTransactionEnd(m_transaction);
    ReleaseNamedLocks();
    return result;
}
