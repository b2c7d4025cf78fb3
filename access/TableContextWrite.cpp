// The writes of CTableContext (access/TableContext.h): the current record
// added, modified and deleted through the default cursor, whose statement
// texts (access/SqlTableAccessWrite.cpp) insert the current values and
// find the row by the record as read; the failures of a statement sorted
// into report levels the host acts on (lock wait, duplicate key with the
// item that holds the duplicate, NULL in a NOT NULL column, no row
// updated); and, after a write succeeded, the record pool and every cursor
// of the context told what changed (access/SqlTableAccessNotify.cpp).
#include "access/TableContext.h"

#include <utility>
#include <vector>

#include "access/MaxAutoIdGenerator.h"
#include "access/SharedRowCache.h"
#include "core/SharedRef.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValue.h"
#include "host/RaiseError.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kSiteBadRecordNumber = 14;
constexpr uint32_t kSiteWriteOnTextQuery = 16;

// Write flags.
constexpr uint32_t kWriteTakeAsRead = 0x40;
constexpr uint32_t kWriteOwnIdentifier = 0x100;

// The lock mode after which the default cursor closes its statement.
constexpr int32_t kReadOptionCloseAfter = 1;

}  // namespace

int32_t CTableContext::CheckRecordNumber(int64_t record) {
    if (record == 0) return 1;
    Raise(kReportError, kErrorBadRecordNumber, kSiteBadRecordNumber);
    return 0;
}

int32_t CTableContext::GetRecordState(int64_t record, int32_t* state) {
    if (!CheckRecordNumber(record)) return 0;
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    if (state) *state = current ? current->GetState() : 0;
    return 1;
}

// Empty values become NULL in every item before the composite keys.
static int32_t NormaliseItemValues(CRuntimeFile* file) {
    if (!file) return 0;
    const int32_t count = file->GetItemCount();
    for (int32_t i = 0; i < count; ++i) {
        CRuntimeItem* item = file->GetItem(i);
        if (!item) continue;
        if (item->IsCompositeKey()) break;
        if (!item->NullIfEmpty()) return 0;
    }
    return 1;
}

int32_t CTableContext::AddRecord(uint32_t writeFlags, int32_t lockMode) {
    if (!m_runtimeFile) return 0;
    if (!NormaliseItemValues(m_runtimeFile)) return 0;
    if (!WriteInsert(writeFlags, lockMode) || IsTextQuery()) return 0;
    if ((writeFlags & kWriteTakeAsRead) || !m_runtimeFile->IsSaved()) return ClearCurrentRecord(0);
    // The pooled copy of the new record is the record as read of the next
    // UPDATE or DELETE of record 0.
    ReleaseCurrentPoolEntry();
    CRecord* current = m_runtimeFile->GetCurrentRecord();
    if (m_recordPool && current) {
        m_currentPoolId = m_recordPool->Add(current);
        if (m_currentPoolId >= 0) m_recordPool->AddRefEntry(m_currentPoolId);
    }
    // It is the record as read already for the values the host sets next:
    // whether a value changed is told against the record written.
    return m_runtimeFile->SaveCurrentRecord();
}

int32_t CTableContext::WriteInsert(uint32_t writeFlags, int32_t lockMode) {
    CSqlTableAccess* cursor = CursorOfKey(u"");
    if (!cursor) return 0;
    cursor->SetReadOption(lockMode);
    const int32_t result = RunStatement(cursor, SQL_STATEMENT_INSERT, writeFlags, nullptr);
    if (cursor->GetReadOption() == kReadOptionCloseAfter) cursor->CloseStatement();
    return result;
}

int32_t CTableContext::ModifyRecord(int64_t record, uint32_t writeFlags, int32_t lockMode) {
    if (!CheckRecordNumber(record)) return 0;
    if (!m_runtimeFile || !NormaliseItemValues(m_runtimeFile)) return 0;
    CRecord* saved = m_runtimeFile->GetSavedRecord();
    if (m_currentPoolId >= 0 && m_recordPool && saved) m_recordPool->LoadEntry(saved, m_currentPoolId);
    const auto before = CSharedRef<CRecord>::Adopt(saved ? saved->Clone(RECORD_PART_ALL) : nullptr);
    return WriteUpdate(record, writeFlags, lockMode, before.Get());
}

int32_t CTableContext::WriteUpdate(int64_t, uint32_t writeFlags, int32_t, CRecord* before) {
    CSqlTableAccess* cursor = CursorOfKey(u"");
    if (!cursor || !m_runtimeFile) return 0;
    CRecord* current = m_runtimeFile->GetCurrentRecord();
    int32_t result = 0;
    if (current && current->IsDeleted() && !IsTextQuery()) {
        // A record deleted through this context is written again, with its
        // own identifier, whether or not a value changed since; its pooled
        // copies learn its new values.
        result = RunStatement(cursor, SQL_STATEMENT_INSERT, writeFlags | kWriteOwnIdentifier, before);
    } else {
        result = RunStatement(cursor, SQL_STATEMENT_UPDATE, writeFlags, before);
    }
    if (result) result = ClearCurrentRecord(0);
    if (cursor->GetReadOption() == kReadOptionCloseAfter) cursor->CloseStatement();
    return result;
}

int32_t CTableContext::DeleteRecord(int64_t record, int32_t, void*) {
    if (!CheckRecordNumber(record)) return 0;
    if (!m_runtimeFile) return 0;
    CRecord* saved = m_runtimeFile->GetSavedRecord();
    if (m_currentPoolId >= 0 && m_recordPool && saved) m_recordPool->LoadEntry(saved, m_currentPoolId);
    CSqlTableAccess* cursor = CursorOfKey(u"");
    if (!cursor) return 0;
    // A record marked deleted (by this file, or found gone by a re-read or
    // a restore) has no row of the file left to delete; a query's DELETE
    // would still remove the row from the table when the query no longer
    // shows it.
    CRecord* current = m_runtimeFile->GetCurrentRecord();
    if (current && current->IsDeleted()) {
        cursor->RaiseNoRowWritten();
        return 0;
    }
    const int32_t result = RunStatement(cursor, SQL_STATEMENT_DELETE, 0, nullptr);
    cursor->CloseStatement();
    if (result) m_runtimeFile->MarkCurrentDeleted();
    return result;
}

int32_t CTableContext::RunStatement(CSqlTableAccess* cursor, int32_t kind, uint32_t writeFlags, CRecord* before) {
    if (!cursor) return 0;
    if (IsTextQuery() &&
        (kind == SQL_STATEMENT_UPDATE || kind == SQL_STATEMENT_INSERT || kind == SQL_STATEMENT_DELETE)) {
        Raise(kReportError, kErrorNotOnTextQuery, kSiteWriteOnTextQuery);
        return 0;
    }
    cursor->CloseStatement();
    CSqlRewriter* statement = cursor->NewStatement();
    if (!statement) return 0;
    // A record inserted is no deleted one, whatever the file stood on before
    // (the rows that learn of it take it so); it stays as it was when the
    // INSERT fails. Shared rows not read whole are read to their end first,
    // so that the new row joins them once, after them. Shared rows read under
    // a filter go instead, before an INSERT or an UPDATE: the row written may
    // lie outside it, and only the server can tell, at the next read.
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    const int32_t state = current ? current->GetState() : 0;
    CSharedRowCache* shared = m_sharedRowCache;
    if (kind == SQL_STATEMENT_INSERT) {
        if (current) current->SetState(state & ~RECORD_STATE_DELETED);
        if (shared && (shared->GetFilterReference().hasCondition ||
                       (!shared->IsComplete() && !TakeOverKeepingRecords(shared))))
            CloseSharedRowCache();
    } else if (kind == SQL_STATEMENT_UPDATE && shared) {
        // Shared rows read in part go on after their last row; an UPDATE that
        // moves a row along the order they are read in could put it there, and
        // the rows between would never be read: they are read to their end
        // first.
        CSqlTableAccess* attached = shared->GetAttachedCursor();
        int32_t samePlace = 1;
        if (!shared->GetFilterReference().hasCondition && !shared->IsComplete() && attached && before &&
            !attached->KeepsPlaceAfterWrite(before, &samePlace))
            return 0;
        if (shared->GetFilterReference().hasCondition || (!samePlace && !TakeOverKeepingRecords(shared)))
            CloseSharedRowCache();
    }
    int32_t result = cursor->BuildStatement(kind, statement, writeFlags);
    if (result) result = cursor->ExecuteStatement(statement, writeFlags, 1);
    // A computed identifier's lock covers the INSERT that stores it, no more.
    if (m_autoIdGenerator) m_autoIdGenerator->EndInsert();
    if (!result) {
        if (kind == SQL_STATEMENT_INSERT && current) current->SetState(state);
        result = ClassifyFailure(statement, cursor, kind);
        ReleaseSharedObject(statement);
        return result;
    }
    ReleaseSharedObject(statement);
    if (kind == SQL_STATEMENT_INSERT)
        result = cursor->ReadBackAutoId(0, writeFlags) && result;
    else if (kind == SQL_STATEMENT_UPDATE)
        result = cursor->PrepareAutoId(0, writeFlags) && result;
    if (kind != SQL_STATEMENT_SELECT) NotifyWrite(kind, cursor, writeFlags, before);
    return result ? 1 : 0;
}

int32_t CTableContext::ClassifyError(CSqlRewriter*, CSqlTableAccess*, int32_t) {
    if (!m_errorContext) return 0;
    const int32_t level = m_errorContext->GetReportLevel();
    if (level != kReportError) return level;
    return m_connection ? m_connection->NativeErrorCategory(m_errorContext->GetBaseCode()) : 0;
}

int32_t CTableContext::ClassifyFailure(CSqlRewriter* statement, CSqlTableAccess* cursor, int32_t kind) {
    const int32_t category = ClassifyError(statement, cursor, kind);
    if (!m_errorContext || !m_runtimeFile) return 0;
    switch (category) {
        case 1:
        case kReportLockWait:
        case 4:
        case kReportNotSupported:
            m_errorContext->SetReportLevel(category);
            break;
        case kReportDuplicateKey: {
            // The first unique item the statement writes whose value another
            // row already holds is named.
            CErrorContext failure;
            failure.CopyFrom(m_errorContext.Get());
            const char16_t* named = nullptr;
            const int32_t count = m_runtimeFile->GetItemCount();
            for (int32_t i = 0; i < count && !named; ++i) {
                CRuntimeItem* item = m_runtimeFile->GetItem(i);
                if (!item || !item->IsUniqueKey() || item->IsCompositeKey()) continue;
                if (kind != SQL_STATEMENT_INSERT && !item->IsModified()) continue;
                CHostValue value;
                if (!item->GetValue(value, 0)) continue;
                const auto counter = COperationCursorRef::Adopt(NewTableAccess());
                if (!counter) break;
                const auto filter = CSharedRef<CSqlFilter>::Adopt(counter->NewFilter(m_errorContext.Get()));
                if (!filter) break;
                int64_t rows = 0;
                if (filter->BuildRange(m_runtimeFile, item->GetDescription(), &value, true, &value, true, nullptr,
                                       0)) {
                    counter->SetFilter(filter.Get());
                    if (counter->CountRecords(&rows, 0, 0) && rows > 0) named = item->GetName();
                }
            }
            m_errorContext->CopyFrom(&failure);
            m_errorContext->SetReportLevel(kReportDuplicateKey);
            if (named) m_errorContext->SetLocation(GetFileName(), named);
            break;
        }
        case kReportNotNullColumn: {
            const int32_t count = m_runtimeFile->GetItemCount();
            for (int32_t i = 0; i < count; ++i) {
                CRuntimeItem* item = m_runtimeFile->GetItem(i);
                if (!item) continue;
                if (item->IsCompositeKey()) break;
                if (!item->IsNullable() && !item->HasValue()) {
                    m_errorContext->SetLocation(GetFileName(), item->GetName());
                    break;
                }
            }
            m_errorContext->SetReportLevel(kReportNotNullColumn);
            break;
        }
        default:
            break;
    }
    return 0;
}

void CTableContext::ReplacePooledRecordKeepingPlaces(CRecord* current, CRecord* asRead) {
    const int32_t entry = m_recordPool->FindById(asRead->GetRecordId());
    if (entry < 0) return;
    // The cursors holding that entry keep a copy of it as it was.
    std::vector<std::pair<CSqlTableAccess*, int32_t>> holders;
    int32_t position = 0;
    void* value = nullptr;
    while (m_cursors.GetNext(position, false, &value, nullptr)) {
        auto* cursor = static_cast<CSqlTableAccess*>(value);
        // A cursor whose place the write leaves where it was shows the new
        // values there.
        int32_t same = 0;
        if (cursor->GetHoldPoolId() == entry && cursor->KeepsPlaceAfterWrite(asRead, &same) && !same)
            holders.emplace_back(cursor, cursor->GetHoldMode());
    }
    const auto place = CSharedRef<CRecord>::Adopt(holders.empty() ? nullptr : asRead->Clone(RECORD_PART_ALL));
    const bool kept = place && m_recordPool->LoadEntry(place.Get(), entry);
    m_recordPool->OnRecordChanged(RECORD_CHANGE_MODIFIED, current, asRead, false);
    if (!kept) return;
    const int32_t copy = m_recordPool->Add(place.Get());
    if (copy >= 0 && copy != entry)
        for (const auto& [cursor, mode] : holders) cursor->SetHold(mode, copy);
}

void CTableContext::NotifyWrite(int32_t kind, CSqlTableAccess* writer, uint32_t writeFlags, CRecord* before) {
    if (m_notificationFlags & 0x2) return;
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    CRecord* asRead = before ? before : (m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr);
    if (m_recordPool && asRead) {
        // An UPDATE, or the INSERT that writes a deleted record as read again:
        // the pooled copies of that record take its new values, except the
        // places that cursors hold (a cursor goes on from where the record
        // was).
        if ((kind == SQL_STATEMENT_UPDATE || (kind == SQL_STATEMENT_INSERT && before)) && current)
            ReplacePooledRecordKeepingPlaces(current, asRead);
        else if (kind == SQL_STATEMENT_DELETE)
            m_recordPool->OnRecordChanged(RECORD_CHANGE_DELETED, nullptr, asRead, false);
    }
    const int64_t sharedIndex = TellSharedRowCache(kind, current, asRead, kind == SQL_STATEMENT_INSERT && before);
    if (!HasSharedRowCache() && !(m_notificationFlags & 0x1)) return;
    int32_t position = 0;
    void* value = nullptr;
    while (m_cursors.GetNext(position, false, &value, nullptr))
        static_cast<CSqlTableAccess*>(value)->AfterWrite(kind, sharedIndex, writer, writeFlags, before);
}

CMaxAutoIdGenerator* CTableContext::GetAutoIdGenerator() {
    if (m_autoIdGenerator) return m_autoIdGenerator;
    CMaxAutoIdGenerator* generator = gDriverModule ? gDriverModule->NewAutoIdGenerator() : nullptr;
    if (!generator) {
        if (m_errorContext) m_errorContext->GetLastError().SetOutOfMemory();
        return nullptr;
    }
    generator->AddInternalReference();
    m_autoIdGenerator = generator;
    return generator;
}

int32_t CTableContext::AssignNextAutoId() {
    CRuntimeItem* item = m_runtimeFile ? m_runtimeFile->GetAutoIdentifier() : nullptr;
    if (!item) return 1;
    CMaxAutoIdGenerator* generator = GetAutoIdGenerator();
    if (!generator) return 0;
    CHostValue value;
    if (!generator->ComputeNextId(this, item, m_errorContext.Get(), &value)) return 0;
    return item->SetValue(value, 0);
}
