// The table cursor's construction, its statement and the dispatch of a
// record operation's statement to its builder, with the conditions it reads
// from its key navigation and filter (sql/KeyNavigation.h, sql/SqlFilter.h):
// the current key and filter condition of a read, and the default key's
// equality with the record as read that every UPDATE and DELETE ends with.
// The SELECT writers are in SqlTableAccessSelect.cpp, the writes and the
// table statements in SqlTableAccessWrite.cpp.
#include "access/SqlTableAccess.h"

#include <new>

#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/ItemDescription.h"
#include "records/Record.h"
#include "records/RuntimeFile.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

namespace {

// Both sites raise kErrorNoCurrentRecord, so the site number alone tells the two causes apart: no
// record as read to take the key from, or no usable default key condition.
constexpr uint32_t kSiteNoRecordAsRead = 4;
constexpr uint32_t kSiteNoKeyCondition = 14;

}  // namespace

// The description and runtime file are taken from the context once, here. A later runtime file
// arrives only through SetRuntimeFile, while this code never fetches the description again.
CSqlTableAccess::CSqlTableAccess(ITableAccessContext* tableContext, CErrorContext* context)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)), m_tableContext(tableContext) {
    if (m_tableContext) {
        m_description = CHostRef<IFileDescription>::Retain(m_tableContext->GetFileDescription());
        m_runtimeFile = CSharedRef<CRuntimeFile>::Retain(m_tableContext->GetRuntimeFile());
    }
}

CSqlTableAccess::~CSqlTableAccess() {
    // Given back in the order they always went.
    m_filter.Reset();
    m_keyNavigation.Reset();
    m_statement.Reset();
    m_runtimeFile.Reset();
    m_description.Reset();
    // The reading part is released after this body, by the destructor of m_readStateRelease.
    // ReleaseReadState therefore runs when the filter, statement, runtime file and error context
    // have already been given back.
    m_errorContext.Reset();
}

void CSqlTableAccess::SetRuntimeFile(CRuntimeFile* file) {
    if (file == m_runtimeFile.Get()) return;
    m_runtimeFile = CSharedRef<CRuntimeFile>::Retain(file);  // the new reference before the old goes
}

// The table context's connection wins, and the runtime file's serves only when the context is
// missing or has none. The answer can be null, which NewStatement checks before it makes a
// rewriter.
CSqlConnection* CSqlTableAccess::GetConnection() const {
    if (m_tableContext && m_tableContext->GetConnection()) return m_tableContext->GetConnection();
    return m_runtimeFile ? m_runtimeFile->GetConnection() : nullptr;
}

const char16_t* CSqlTableAccess::FileName() const {
    const char16_t* name = m_tableContext ? m_tableContext->GetFileName() : nullptr;
    return name ? name : u"";
}

void CSqlTableAccess::RaiseWriterError(int32_t reportLevel, uint32_t errorId, uint32_t site, const char16_t* item,
                                       const char16_t* insert) const {
    if (insert)
        RaiseError(m_errorContext.Get(), GetConnection(), reportLevel, errorId, kTableAccessLocationFile, site,
                   FileName(), item, insert);
    else
        RaiseError(m_errorContext.Get(), GetConnection(), reportLevel, errorId, kTableAccessLocationFile, site,
                   FileName(), item);
}

// Both flags are cleared even when the same statement is attached again, because its text may be
// about to be rewritten. A caller that needs either flag has to set it after this call.
void CSqlTableAccess::AttachStatement(CSqlRewriter* statement) {
    if (statement != m_statement.Get()) m_statement = CSharedRef<CSqlRewriter>::Retain(statement);
    m_statementReversed = 0;
    m_deletesAllRows = 0;
}

void CSqlTableAccess::SetFilter(CSqlFilter* filter) {
    if (filter == m_filter.Get()) return;
    m_filter = CSharedRef<CSqlFilter>::Retain(filter);
}

void CSqlTableAccess::SetKeyNavigation(CKeyNavigation* navigation) {
    if (navigation == m_keyNavigation.Get()) return;
    m_keyNavigation = CSharedRef<CKeyNavigation>::Retain(navigation);
}

CSqlRewriter* CSqlTableAccess::NewStatement() {
    CSqlConnection* connection = GetConnection();
    if (!connection || !m_errorContext) return nullptr;
    // The driver module is asked first, and a plain CSqlRewriter is made when there is no module
    // or it gives none.
    CSqlRewriter* statement = gDriverModule ? gDriverModule->NewSqlRewriter(m_errorContext.Get(), connection) : nullptr;
    if (!statement) statement = new (std::nothrow) CSqlRewriter(m_errorContext.Get(), connection);
    if (!statement) {
        m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    // This is the caller's reference on either path; callers take it with Adopt, since Retain
    // would add a second one that nobody gives back.
    statement->AddInternalReference();
    return statement;
}

CKeyNavigation* CSqlTableAccess::NewKeyNavigation(CErrorContext* context) {
    CKeyNavigation* navigation = new (std::nothrow) CKeyNavigation(context, GetConnection());
    if (!navigation) {
        if (context) context->ReportOutOfMemory();
        return nullptr;
    }
    navigation->AddInternalReference();
    return navigation;
}

int32_t CSqlTableAccess::BuildStatement(int32_t kind, CSqlRewriter* statement, uint32_t flags) {
    if (!statement) return 0;
    AttachStatement(statement);
    // The kind stored in the statement knows only one DELETE: kind 5 (all rows) is stored as 4,
    // while the switch below still tells 4 and 5 apart by the original argument.
    statement->SetStatementKind(kind == SQL_STATEMENT_DELETE_ALL ? SQL_STATEMENT_DELETE : kind);
    // Has to follow AttachStatement, which sets this flag back to 0.
    m_deletesAllRows = kind == SQL_STATEMENT_DELETE_ALL ? 1 : 0;
    switch (kind) {
    case SQL_STATEMENT_SELECT:
        return BuildSelect(statement, flags, nullptr, kReadForward, nullptr);
    case SQL_STATEMENT_UPDATE:
        return BuildUpdate(statement, flags);
    case SQL_STATEMENT_INSERT:
        return BuildInsert(statement, flags);
    case SQL_STATEMENT_DELETE:
        return BuildDelete(statement);
    case SQL_STATEMENT_DELETE_ALL:
        return BuildDeleteAll(statement);
    case SQL_STATEMENT_CREATE_TABLE:
        return BuildCreateTable(statement);
    case SQL_STATEMENT_DROP_TABLE:
        return BuildDropTable(statement);
    default:
        return 0;
    }
}

// Answers 1 with the statement untouched when there is neither a filter condition nor a started
// navigation, so an empty statement after success means that no WHERE is needed.
int32_t CSqlTableAccess::ApplyConditions(CSqlRewriter* statement) {
    if (!statement) return 0;
    const bool filtered = m_filter && m_filter->HasCondition();
    const bool started = m_keyNavigation && m_keyNavigation->IsStarted();
    if (!filtered && !started) return 1;
    // Reached with a filter alone: the navigation writes the filter's condition too, so one is
    // made for it and stays with the cursor for later calls.
    if (!m_keyNavigation) {
        m_keyNavigation = CSharedRef<CKeyNavigation>::Adopt(NewKeyNavigation(m_errorContext.Get()));
        if (!m_keyNavigation) return 0;
    }
    return m_keyNavigation->ApplyToStatement(statement, m_filter.Get());
}

// For example, a record read with key 10 and changed to 20 has 10 in the saved record and 20 in
// the current one. The 20 is set aside, the current record takes 10 while the condition is
// written, and then gets 20 back.
int32_t CSqlTableAccess::AppendWhereOnKeyAsRead(CSqlRewriter* statement, bool addWhere) {
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (!statement || !current || !saved || !m_runtimeFile->IsSaved()) {
        RaiseWriterError(kReportError, kErrorNoCurrentRecord, kSiteNoRecordAsRead, m_keyName.GetText(), FileName());
        return 0;
    }
    // The condition is written from the record as read, so that an UPDATE
    // that changes the key still finds its row; the current values come back
    // afterwards whatever the outcome.
    const auto aside = CSharedRef<CRecord>::Adopt(current->Clone(RECORD_PART_VALUES));
    // Nothing has been changed yet, so this failure needs no restoring.
    if (!aside) return 0;
    int32_t result = current->CopyPartsFrom(*saved, RECORD_PART_VALUES);
    m_runtimeFile->RefreshItemNullStates();
    if (result) result = AppendDefaultKeyCondition(statement, addWhere);
    // A failed restore fails the whole call even if the condition was written, because the current
    // record may no longer hold the new values.
    if (!current->CopyPartsFrom(*aside, RECORD_PART_VALUES)) result = 0;
    m_runtimeFile->RefreshItemNullStates();
    return result;
}

// The condition goes into a statement of its own first, so it can be checked for being empty
// before the caller's statement is touched. Each object is made only if the one before it exists,
// so a non-null condition implies a key and a navigation.
int32_t CSqlTableAccess::AppendDefaultKeyCondition(CSqlRewriter* statement, bool addWhere) {
    const auto key = CHostRef<IItemDescription>::Adopt(m_description ? m_description->GetDefaultKey() : nullptr);
    const auto navigation = CSharedRef<CKeyNavigation>::Adopt(key ? NewKeyNavigation(m_errorContext.Get()) : nullptr);
    const auto condition = CSharedRef<CSqlRewriter>::Adopt(navigation ? NewStatement() : nullptr);
    int32_t result = 0;
    if (condition) {
        result = navigation->PrepareFromRecord(m_runtimeFile.Get(), key.Get(), true);
        // No filter is passed: the row is identified by its default key alone, whatever filter the
        // cursor reads under.
        if (result) result = navigation->ApplyToStatement(condition.Get(), nullptr);
    }
    if (result && condition->IsTemplateEmpty()) {
        // Without a condition the statement would reach every row of the
        // table (an UPDATE or DELETE) or an arbitrary one (a re-read).
        RaiseWriterError(kReportError, kErrorNoCurrentRecord, kSiteNoKeyCondition, m_keyName.GetText(), FileName());
        result = 0;
    } else if (!key) {
        // Without a description or a default key the result is already 0, and only the error
        // remains to be raised.
        RaiseWriterError(kReportError, kErrorNoCurrentRecord, kSiteNoKeyCondition, m_keyName.GetText(), FileName());
    }
    if (result) {
        if (addWhere) statement->AppendText(u" WHERE ");
        result = statement->AppendRewriter(condition.Get(), true);
        if (result) result = statement->MergeItemSet(condition->GetItemSet());
    }
    return result;
}
