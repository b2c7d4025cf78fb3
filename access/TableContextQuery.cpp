// Query mode of the table context (access/TableContext.h): the host opens a
// query as a data file, either a statement that its SQL layer has analysed
// (a host query object, with or without a parameter set) or a plain SQL
// text, and the driver opens its own SQL texts the same way as the internal
// query "$TKInternal" (access/MaxAutoIdGenerator.h). Opening drops whatever
// the context held, keeps the analysis as the parsed statement, builds or
// takes the statement, runs it on the default cursor, describes the result
// into a file description of the context's own and prepares the cursor so
// that the host's first read is served. A query whose parameter set reports
// a new state is a re-run: the same statement runs again with the new
// values. Reads, writes and counts on the opened query go through the other
// table-context files, which test the query flags set here.
#include "access/TableContext.h"

#include <new>

#include "access/FileDescription.h"
#include "access/SharedRowCache.h"
#include "core/CodePage.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostRef.h"
#include "host/RaiseError.h"
#include "host/interfaces/FileDescription.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "host/interfaces/RecordAccess.h"
#include "records/ItemDescription.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "sql/ParsedStatement.h"
#include "sql/SqlRewriter.h"

namespace {

// Query flags beyond the SQL-text flag of access/SqlTableAccess.h.
constexpr uint32_t kQueryFlagPrepareOnly = 0x10;
constexpr uint32_t kQueryFlagInternal = 0x80;
constexpr uint32_t kQueryFlagJoin = 0x80000000u;
// Rebuild flag that sends a parsed statement nearly as written.
constexpr int32_t kRebuildDirect = 0x1;

// Cursor flags of the internal query's executions.
constexpr uint32_t kInternalExecuteFlags = 0x110000;

constexpr const char16_t* kInternalQueryName = u"$TKInternal";
constexpr uint32_t kInternalQueryFlags = kQueryFlagSqlText | kQueryFlagInternal;

constexpr uint32_t kSiteTextNotRepresentable = 26;
constexpr uint32_t kSiteNoQueryText = 33;

bool IsSelectType(int32_t type) { return type == HOSTSTATEMENT_SELECT || type == HOSTSTATEMENT_SELECT_DISTINCT; }

char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

// Whether the text, mapped to upper case, contains " JOIN ".
bool ContainsJoinWord(const char16_t* text) {
    static constexpr char16_t kWord[] = u" JOIN ";
    constexpr int kLength = 6;
    if (!text) return false;
    for (const char16_t* p = text; *p; ++p) {
        int i = 0;
        while (i < kLength && p[i] && AsciiUpper(p[i]) == kWord[i]) ++i;
        if (i == kLength) return true;
    }
    return false;
}

// Names compared with the letters A to Z without regard to case and every
// other character exactly.
bool SameNameAsciiNoCase(const char16_t* first, const char16_t* second) {
    if (!first) first = u"";
    if (!second) second = u"";
    for (; *first && *second; ++first, ++second)
        if (AsciiUpper(*first) != AsciiUpper(*second)) return false;
    return *first == *second;
}

bool SameNameExactly(const char16_t* first, const char16_t* second) {
    if (!first) first = u"";
    if (!second) second = u"";
    for (; *first && *first == *second; ++first, ++second) {
    }
    return *first == *second;
}

}  // namespace

// ---- Entries.

int32_t CTableContext::OpenQuery(int32_t* found, const char16_t* queryName, uint32_t flags,
                                 IHostSqlLayerObject* hostQuery, void* hostParameters) {
    return OpenAsQuery(found, queryName, flags, nullptr, hostQuery, hostParameters);
}

CSqlTableAccess* CTableContext::OpenInternalQuery(int32_t, const char16_t* sqlText) {
    int32_t found = 0;
    if (!OpenAsQuery(&found, kInternalQueryName, kInternalQueryFlags, sqlText, nullptr, nullptr)) return nullptr;
    if (!found || !m_currentCursor) return nullptr;
    m_currentCursor->AddInternalReference();
    return m_currentCursor;
}

int32_t CTableContext::QueryParameterState() {
    return m_parsedStatement ? m_parsedStatement->ParameterSetState() : 0;
}

// ---- The common road.

int32_t CTableContext::OpenAsQuery(int32_t* found, const char16_t* name, uint32_t flags, const char16_t* sqlText,
                                   IHostSqlLayerObject* hostQuery, void* hostParameters) {
    int32_t foundHere = 0;
    if (!found) found = &foundHere;
    *found = 0;
    // A query whose parameter set reports a new state runs again as it
    // stands, with the new values.
    const bool rerun = !(flags & kQueryFlagPrepareOnly) && m_isQuery && QueryParameterState() != 0;
    IHostStatementAnalysis* analysis = AnalysisOfSqlLayerObject(hostQuery);
    if (!rerun && !analysis && !sqlText) {
        // Nothing to run: neither an analysed statement nor a text.
        RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorNoStatement, kTableContextLocationFile,
                   kSiteNoQueryText, name, nullptr);
        return 0;
    }
    if (!m_connection) return 0;
    if (!m_connection->IsOpen() && !m_connection->Open(m_errorContext.Get())) return 0;

    CSqlRewriter* made = nullptr;
    CTString browseKey;
    int32_t setUp = 1;
    if (rerun) {
        m_queryFlags &= ~kQueryFlagPrepareOnly;
        browseKey = m_browseKey;
        // Nothing read on the earlier run stands: the shared rows go, and
        // every cursor starts afresh on the new result, without its search
        // and standing on no record of it.
        CloseSharedRowCache();
        int32_t position = 0;
        void* value = nullptr;
        while (m_cursors.GetNext(position, false, &value, nullptr)) {
            auto* each = static_cast<CSqlTableAccess*>(value);
            each->ClearSearch();
            each->Reset();
            each->ForgetRecordCopy();
        }
    } else {
        setUp = SetUpQuery(&made, browseKey, name, flags, sqlText, analysis,
                           static_cast<IHostParameterSet*>(hostParameters));
    }
    auto statement = CSharedRef<CSqlRewriter>::Adopt(made);
    if (!setUp) return 0;

    // A parsed SELECT was read along its browse key already (on the default
    // cursor when it has none); its re-run reads again on the next read.
    if (rerun ? !IsTextQuery() && !browseKey.IsEmpty() : !statement) {
        *found = m_fileDescription && m_fileDescription->GetItemCount() > 0 ? 1 : 0;
        return 1;
    }

    CSqlTableAccess* cursor = rerun ? RerunCursor() : SelectCursor(u"", 0, 0);
    int32_t result = cursor ? 1 : 0;
    if (cursor && (m_queryFlags & kQueryFlagPrepareOnly)) {
        cursor->AttachStatement(statement.Get());
        result = cursor->Prepare();
    } else if (cursor && rerun) {
        const uint32_t executeFlags = (m_queryFlags & kQueryFlagInternal) ? kInternalExecuteFlags : 0;
        result = cursor->ReExecuteBound(executeFlags, 1);
    } else if (cursor) {
        const uint32_t executeFlags = (m_queryFlags & kQueryFlagInternal) ? kInternalExecuteFlags : 0;
        result = cursor->ExecuteStatement(statement.Get(), executeFlags, 0);
    }
    statement.Reset();
    if (!result) return 0;
    return DescribeOpenedQuery(found, cursor, browseKey, m_queryFlags, rerun);
}

CSqlTableAccess* CTableContext::RerunCursor() {
    // An SQL text's cursor was filed under its default key's name when it
    // was first described; that cursor holds the statement to run again.
    auto* description = dynamic_cast<CFileDescription*>(m_fileDescription);
    CItemDescription* defaultKey = description ? description->GetKeptDefaultKey() : nullptr;
    if (defaultKey && !FindCursorExists(u"") && FindCursorExists(defaultKey->GetName()))
        return SelectCursor(defaultKey->GetName(), 0, 0);
    return SelectCursor(u"", 0, 0);
}

bool CTableContext::FindCursorExists(const char16_t* keyName) {
    CSqlTableAccess* cursor = FindCursor(keyName);
    if (!cursor) return false;
    cursor->ReleaseInternalReference();
    return true;
}

// ---- The steps.

int32_t CTableContext::InitQueryMode(const char16_t* name, IHostStatementAnalysis* hostQuery,
                                     IHostParameterSet* hostParameters, uint32_t flags) {
    m_isQuery = 1;
    // Nothing of an earlier opening stays.
    CloseCursors();
    SetActiveFilter(nullptr);
    ReleaseCurrentPoolEntry();
    if (m_recordPool) m_recordPool->Clear();
    ReleaseSharedObject(m_parsedStatement);
    m_parsedStatement = nullptr;
    ReleaseSharedObject(m_runtimeFile);
    m_runtimeFile = nullptr;
    if (m_fileDescription) m_fileDescription->Release();
    m_fileDescription = nullptr;
    if (m_resultDescription) m_resultDescription->ReleaseInternal();
    m_resultDescription = nullptr;
    if (m_serverDescription) m_serverDescription->ReleaseInternal();
    m_serverDescription = nullptr;
    m_browseKey = u"";
    m_firstReadPending = 0;

    if (hostQuery) {
        const int32_t codePage = m_connection ? m_connection->GetConnectionCodePage() : kCodePageUtf8;
        const char16_t* text = hostQuery->GetStatementText();
        if ((flags & kQueryFlagSqlText) && codePage != kCodePageUtf8 && codePage != kCodePageWideMode &&
            !IsRepresentableInCodePage(text, codePage)) {
            RaiseError(m_errorContext.Get(), m_connection, kReportError, kErrorTextNotRepresentable,
                       kTableContextLocationFile, kSiteTextNotRepresentable, nullptr, nullptr, name, codePage,
                       m_connection->GetHostInfoText(), m_connection->GetDatabaseName(),
                       m_connection->GetDataSource());
            if (m_errorContext) m_errorContext->PrependDebugLineToLast(text);
            return 0;
        }
        auto* parsed = new (std::nothrow) CParsedStatement(m_errorContext.Get(), hostQuery, hostParameters);
        if (!parsed) {
            if (m_errorContext) m_errorContext->ReportOutOfMemory();
            return 0;
        }
        parsed->AddInternalReference();
        m_parsedStatement = parsed;
    } else {
        flags |= kQueryFlagSqlText;
    }
    m_queryFlags = flags;
    if (!(m_queryFlags & kQueryFlagSqlText) && ContainsJoinWord(m_parsedStatement->GetText()))
        m_queryFlags |= kQueryFlagJoin;
    return 1;
}

int32_t CTableContext::SetUpQuery(CSqlRewriter** statement, CTString& browseKey, const char16_t* name,
                                  uint32_t flags, const char16_t* sqlText, IHostStatementAnalysis* hostQuery,
                                  IHostParameterSet* hostParameters) {
    *statement = nullptr;
    browseKey = u"";
    if (!InitQueryMode(name, hostQuery, hostParameters, flags)) return 0;

    CFileDescription* description = NewFileDescription();
    if (!description) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    description->SetName(name ? name : u"");
    description->SetSqlName(name ? name : u"");
    description->AddRef();
    m_fileDescription = description;

    const int32_t type = m_parsedStatement ? m_parsedStatement->GetStatementType() : 0;
    if (IsTextQuery() || !IsSelectType(type)) {
        auto text = CSharedRef<CSqlRewriter>::Retain(
            gDriverModule ? gDriverModule->NewSqlRewriter(m_errorContext.Get(), m_connection)
                          : new (std::nothrow) CSqlRewriter(m_errorContext.Get(), m_connection));
        if (!text) {
            if (m_errorContext) m_errorContext->ReportOutOfMemory();
            return 0;
        }
        int32_t built = 0;
        if (m_parsedStatement) {
            text->SetStatementKindFromType(type);
            built = text->RebuildFromParsedStatement(m_parsedStatement, nullptr, 1,
                                                     int32_t(m_queryFlags) | kRebuildDirect);
        } else {
            built = text->SetRawText(sqlText);
        }
        if (!built) return 0;
        *statement = text.Detach();
        return 1;
    }
    return ReadParsedSelect(browseKey, hostParameters);
}

int32_t CTableContext::ReadParsedSelect(CTString& browseKey, IHostParameterSet* hostParameters) {
    auto* description = static_cast<CFileDescription*>(m_fileDescription);
    if (!description->SyncWithStatement(m_parsedStatement)) return 0;
    if (!BuildRuntimeFile()) return 0;

    // The browse key: the parameter set's key when it names a select item,
    // else the select item named like the description's default key.
    uint32_t readFlags = 0;
    IHostSelectItem* item = nullptr;
    if (hostParameters) {
        readFlags = uint32_t(hostParameters->GetReadFlags()) | kReadFlagWholeResult;
        const char16_t* keyName = hostParameters->GetKeyName();
        if (keyName && *keyName) item = m_parsedStatement->FindSelectItem(keyName);
    }
    if (!item) {
        CItemDescription* defaultKey = description->DefaultKey();
        if (defaultKey) item = m_parsedStatement->FindSelectItem(defaultKey->GetName());
        readFlags |= kReadFlagQueryOrder;
    }
    m_open = 1;
    m_browseKey = item ? item->GetName() : u"";
    int64_t remaining = 0;
    const int32_t read = ReadOnKey(m_browseKey.GetText(), READ_FIRST, 1, 1, &remaining, readFlags);
    if (read) {
        // A calculated item is known by its own name from now on.
        const auto own =
            CHostRef<CItemDescription>::Adopt(description->FindItem(m_browseKey.GetText(), kFindExact));
        if (own && own->GetCalculatedMark() && !SameNameAsciiNoCase(own->GetName(), m_browseKey.GetText())) {
            const CTString previous = m_browseKey;
            m_browseKey = own->GetName();
            if (CSqlTableAccess* cursor = FindCursor(previous.GetText())) {
                RenameCursor(m_browseKey.GetText(), previous.GetText(), cursor);
                cursor->ReleaseInternalReference();
            }
        }
    }
    const auto keyItem =
        CHostRef<CItemDescription>::Adopt(description->FindItem(m_browseKey.GetText(), kFindExact));
    browseKey = keyItem ? keyItem->GetName() : m_browseKey.GetText();
    m_firstReadPending = 1;
    // The record read serves the host's first read; until the host reads
    // one, no record is read for a write or a re-read to go by.
    if (m_runtimeFile) m_runtimeFile->ForgetRecordAsRead();
    return read;
}

int32_t CTableContext::DescribeOpenedQuery(int32_t* found, CSqlTableAccess* cursor, const CTString& browseKey,
                                           uint32_t flags, bool rerun) {
    *found = 0;
    auto* description = dynamic_cast<CFileDescription*>(m_fileDescription);
    if (!cursor || !description) return 0;
    const bool prepareOnly = (flags & kQueryFlagPrepareOnly) != 0;
    const bool described = description->GetItemCount() > 0;
    // A prepared statement has no result to describe yet; a re-run of one
    // that never ran describes its result now.
    const bool hasResult = cursor->GetResultReader() != nullptr;
    if ((!rerun || !described) && !(prepareOnly && !hasResult)) {
        if (!cursor->DescribeResult(description, 0)) return 0;
        const bool items = description->GetItemCount() > 0;
        CSqlRewriter* statement = cursor->GetStatement();
        if (statement && statement->GetStatementKind() == SQL_STATEMENT_NONE)
            statement->SetStatementKind(items ? SQL_STATEMENT_SELECT : SQL_STATEMENT_OTHER);
        if (items) {
            *found = 1;
            AttachServerDescription(description);
            if (!IsTextQuery() || m_connection->IsOpenedBySqlConnect()) {
                auto clone = CSharedRef<CFileDescription>::Adopt(description->Clone(0));
                if (!clone) return 0;
                if (!IsTextQuery()) clone->SyncWithStatement(m_parsedStatement);
                CFileDescription* copy = clone.Detach();
                copy->HandToHost();
                m_fileDescription->Release();
                m_fileDescription = copy;
                description = copy;
            }
            if (!BuildRuntimeFile()) return 0;
            cursor->SetRuntimeFile(m_runtimeFile);
            m_verified = 1;
            if (IsTextQuery() && statement) {
                const int32_t count = m_runtimeFile->GetItemCount();
                for (int32_t i = 0; i < count; ++i) {
                    CRuntimeItem* item = m_runtimeFile->GetItem(i);
                    if (item && !item->IsCompositeKey() && !statement->RegisterColumn(item)) return 0;
                }
            }
        }
    } else {
        *found = described ? 1 : 0;
    }
    if (prepareOnly) return 1;

    if ((!browseKey.IsEmpty() || IsTextQuery()) && *found) {
        m_currentCursor = cursor;
        cursor->MarkPositioned();
        if (IsTextQuery()) {
            CItemDescription* defaultKey = description->DefaultKey();
            if (defaultKey && !SameNameExactly(defaultKey->GetName(), cursor->GetOrderItemName().GetText())) {
                const CTString previous = cursor->GetKeyName();
                if (!RenameCursor(defaultKey->GetName(), previous.GetText(), cursor)) return 0;
            }
            // The whole result is read into memory and shared: other keys
            // browse it through memory views.
            cursor->EnableRowCache(1);
            CSharedRowCache* shared = CreateSharedRowCacheFor(cursor);
            if (!shared || !shared->Attach(cursor)) return 0;
        }
        m_firstReadPending = 1;
        m_open = 1;
    } else {
        cursor->Reset();
    }
    return 1;
}

int32_t CTableContext::RenameCursor(const char16_t* newName, const char16_t* oldName, CSqlTableAccess* cursor) {
    if (!cursor || !newName) return 0;
    // Held while its entry moves: the old entry's reference goes before the
    // new entry takes one.
    auto moving = CSharedRef<CSqlTableAccess>::Retain(cursor);
    CSharedObject* held = nullptr;
    if (m_cursors.RemoveAndFreeKey(oldName ? oldName : u"", &held)) ReleaseSharedObject(held);
    if (!m_cursors.InsertCopyRetained(newName, cursor)) {
        if (m_currentCursor == cursor) m_currentCursor = nullptr;
        moving.Reset();
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return 0;
    }
    cursor->SetKeyName(newName);
    cursor->SetOrderItemName(newName);
    return 1;
}
