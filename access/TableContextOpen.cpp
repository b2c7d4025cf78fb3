// Opening a table context (access/TableContext.h): the table's description
// read from the server, the host's description brought in line with it, and
// the runtime file built over both.
#include "access/TableContext.h"

#include "access/DescriptionItems.h"
#include "access/FileDescription.h"
#include "core/HostLocale.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "sql/ParsedStatement.h"
#include "server/SqlConnection.h"

namespace {

constexpr uint32_t kSiteTableMissing = 12;
constexpr uint32_t kMessageTableMissing = 28541;

// The error level of a context that holds no error.
constexpr int32_t kNoErrorLevel = 1;

}  // namespace

int32_t CTableContext::Open() {
    if (m_open) return 1;
    if (!m_verified) Verify();
    if (m_verified && BuildRuntimeFile()) {
        m_open = 1;
        return 1;
    }
    if (m_errorContext) m_errorContext->SetErrorLevel2();
    return 0;
}

int32_t CTableContext::OpenOrCreate(int32_t, int32_t) {
    int32_t exists = 0;
    int32_t matches = 0;
    const int32_t answered = CheckTableOnServer(&exists, &matches);
    m_verified = answered && exists && matches ? 1 : 0;
    // Open fails by itself (and raises the level) when the items differ.
    if (answered && exists) return Open();
    return CreateTable(0, 0);
}

void CTableContext::Verify() {
    if (m_verified) return;
    int32_t exists = 0;
    int32_t matches = 0;
    const int32_t answered = CheckTableOnServer(&exists, &matches);
    m_verified = answered && exists && matches ? 1 : 0;
}

int32_t CTableContext::CheckTableOnServer(int32_t* exists, int32_t* matches) {
    const char16_t* sqlName = m_fileDescription ? m_fileDescription->GetSqlName() : nullptr;
    const auto description =
        CSharedRef<CFileDescription>::Adopt(sqlName && *sqlName ? LoadTableDescription(sqlName, 1) : nullptr);
    if (description) {
        const int32_t kept = ReconcileServerDescription(description.Get());
        if (exists) *exists = 1;
        if (matches) *matches = kept && m_serverDescription->CheckItemsExist(m_fileDescription) ? 1 : 0;
        return 1;
    }
    if (exists) *exists = 0;
    if (matches) *matches = 0;
    if (m_errorContext && m_errorContext->GetErrorLevel() != kNoErrorLevel)
        m_errorContext->PrependMessageToLast(kMessageTableMissing, GetFileName(), u"");
    else
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorCannotOpen, kTableContextLocationFile,
                   kSiteTableMissing, GetFileName(), nullptr, GetFileName(), u"");
    return 0;
}

CFileDescription* CTableContext::LoadTableDescription(const char16_t* sqlName, int32_t) {
    if (!m_connection || !m_connection->Open(m_errorContext.Get())) return nullptr;
    auto description = CSharedRef<CFileDescription>::Retain(NewFileDescription());
    if (!description) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    if (!description->LoadTable(sqlName)) return nullptr;
    return description.Detach();
}

int32_t CTableContext::ReconcileServerDescription(CFileDescription* description) {
    if (description != m_serverDescription) {
        if (description) description->AddRefInternal();
        if (m_serverDescription) m_serverDescription->ReleaseInternal();
        m_serverDescription = description;
    }
    if (!description) return 1;
    const bool sameDescription =
        !m_fileDescription || static_cast<IFileDescription*>(description) == m_fileDescription;
    const int32_t hostCount = m_fileDescription ? m_fileDescription->GetItemCount() : 0;
    const int32_t count = description->GetItemCount();
    bool layoutChanged = false;
    for (int32_t i = 0; i < count; ++i) {
        CItemDescription* server = description->ItemAt(i);
        if (!server) continue;
        const bool writable = server->IsWritable() != 0;
        if (sameDescription) {
            if (!writable) break;
            continue;
        }
        const auto host = CHostRef<IItemDescription>::Adopt(m_fileDescription->GetItemByName(server->GetName()));
        if (!host) {
            // A table skips the columns the host does not describe; a query's
            // item of that place takes the result column's name.
            if (m_isQuery && i < hostCount) {
                const auto placed = CHostRef<IItemDescription>::Adopt(m_fileDescription->GetItem(i));
                if (auto* own = dynamic_cast<CItemDescription*>(placed.Get())) {
                    own->SetName(server->GetName());
                    if (m_runtimeFile)
                        if (CRuntimeItem* item = m_runtimeFile->GetItem(i)) item->QuoteNames();
                }
            }
            continue;
        }
        if (!writable) host->SetWritable(0);
        auto* hostOwn = m_isQuery ? dynamic_cast<CItemDescription*>(host.Get()) : nullptr;
        if (hostOwn && hostOwn->GetCalculatedMark() && (hostOwn->IsMemo() != 0) == (server->IsMemo() != 0)) {
            // A calculated column takes the result's type when its own type
            // cannot hold the values.
            if (!hostOwn->CanHold(server, true)) {
                hostOwn->CopyFrom(*server);
                layoutChanged = true;
            } else if (!hostOwn->CanHold(server, false)) {
                layoutChanged = true;
            }
        }
        if (m_isQuery && server->GetItemType() == 18) {
            // A binary memo the host reads as text is described as text.
            const int32_t hostType = host->GetItemType();
            if (hostType == 2 || hostType == 15)
                server->SetType(15);
            else if (hostType == 29 || hostType == 30)
                server->SetType(30);
        }
    }
    if (!m_runtimeFile) return 1;
    if (layoutChanged) {
        if (auto* own = dynamic_cast<CFileDescription*>(m_fileDescription)) own->ComputeLayout();
        CDescriptionItems hostItems(m_fileDescription);
        if (!m_runtimeFile->RebuildRecordLayout(&hostItems)) return 0;
        // Pooled copies and the cursors' record copies have the old layout.
        ReleaseCurrentPoolEntry();
        if (m_recordPool) m_recordPool->Clear();
        int32_t position = 0;
        void* value = nullptr;
        while (m_cursors.GetNext(position, false, &value, nullptr))
            static_cast<CSqlTableAccess*>(value)->Reset();
    }
    return BuildRuntimeFile();
}

int32_t CTableContext::BuildRuntimeFile() {
    if (m_runtimeFile) {
        CRuntimeItem* first = m_runtimeFile->GetItem(0);
        if (m_serverDescription && first && !first->GetServerDescription()) {
            const int32_t count = m_runtimeFile->GetItemCount();
            for (int32_t i = 0; i < count; ++i) {
                CRuntimeItem* item = m_runtimeFile->GetItem(i);
                if (!item || item->IsCompositeKey()) continue;
                if (CItemDescription* server = m_serverDescription->LookupItem(item->GetName(), kFindExactTrimmed))
                    item->SetServerDescription(server);
            }
        }
        return 1;
    }
    auto file = CSharedRef<CRuntimeFile>::Retain(NewRuntimeFile());
    if (!file) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    CDescriptionItems hostItems(m_fileDescription);
    CDescriptionItems serverItems(m_serverDescription);
    if (!file->BuildFromDefinition(&hostItems, m_serverDescription ? &serverItems : nullptr, m_connection)) return 0;
    m_runtimeFile = file.Detach();
    if (m_isQuery && m_parsedStatement) LinkQueryStatement();
    return 1;
}

namespace {

// The alias by which the statement's FROM knows the table, when exactly one
// of its tables of that name (as written or evaluated) has one; else null.
// Inside such a statement the table's own name no longer names it: the
// server refuses a column qualified by it.
const char16_t* AliasOfTable(CParsedStatement* statement, const char16_t* table, const char16_t* evaluated) {
    const char16_t* alias = nullptr;
    const int32_t count = statement->GetTableCount();
    for (int32_t i = 0; i < count; ++i) {
        IHostTableItem* item = statement->TableAt(i);
        if (!item || !item->HasAlias()) continue;
        const char16_t* name = item->GetName();
        if (!name) continue;
        const char16_t* evaluatedName = statement->EvaluateText(name);
        const bool same = CompareNamesNoCase(name, table) == 0 ||
                          (evaluated && CompareNamesNoCase(name, evaluated) == 0) ||
                          (evaluatedName && CompareNamesNoCase(evaluatedName, table) == 0);
        if (!same) continue;
        if (alias) return nullptr;  // the table twice under two aliases: no single name
        alias = item->GetAlias();
    }
    return alias && *alias ? alias : nullptr;
}

}  // namespace

void CTableContext::LinkQueryStatement() {
    m_parsedStatement->SetLinkedObject(m_runtimeFile);
    if (m_queryFlags & kQueryFlagSqlText) return;
    // Each item of an analysed query knows the server table it reads.
    const int32_t count = m_runtimeFile->GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
        CRuntimeItem* item = m_runtimeFile->GetItem(i);
        IItemDescription* description = item ? item->GetDescription() : nullptr;
        const char16_t* table = description ? description->GetSqlTableName() : nullptr;
        if (!table || !*table) continue;
        const char16_t* evaluated = m_parsedStatement->EvaluateText(table);
        if (const char16_t* alias = AliasOfTable(m_parsedStatement, table, evaluated)) {
            // An alias is one identifier, never a dotted name.
            const CTString sourceTable(alias);
            CTString quoted;
            if (m_connection && m_connection->QuoteIdentifier(m_errorContext.Get(), sourceTable.GetText(), quoted))
                item->SetSourceTable(sourceTable.GetText(), quoted.GetText());
            continue;
        }
        if (evaluated) table = evaluated;
        const CTString sourceTable(table);
        CTString quoted;
        if (m_connection && m_connection->QuoteDottedName(m_errorContext.Get(), sourceTable.GetText(), quoted))
            item->SetSourceTable(sourceTable.GetText(), quoted.GetText());
    }
}
