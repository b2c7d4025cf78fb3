// The table cursor's statement execution and result access
// (access/SqlTableAccess.h): sending the attached statement through the
// cursor's own result reader, the check that an UPDATE changed a row,
// resetting and closing, single values and rows of auxiliary statements,
// the row status of rows this driver rewrote, the automatic identifier kept
// across an UPDATE, and the release of the reading part's state. Reads and
// holds are in SqlTableAccessRead.cpp, the row cache in
// SqlTableAccessRowCache.cpp.
#include "access/SqlTableAccess.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "access/FileDescription.h"
#include "access/TableCursorOwner.h"
#include "host/ErrorContext.h"
#include "host/ErrorDefinitions.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemValue.h"
#include "records/Record.h"
#include "records/RecordCache.h"
#include "records/RowBuffer.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlFunctionInterface.h"
#include "server/SqlResultReader.h"
#include "sql/KeyNavigation.h"
#include "sql/SqlFilter.h"
#include "sql/SqlRewriter.h"

namespace {

constexpr uint32_t kMessageModifiedSinceRead = 28591;
// Both raises name the same location file, so these numbers tell the two places apart.
constexpr uint32_t kSiteNoStatement = 5;
constexpr uint32_t kSiteNoRowUpdated = 12;

// Write flags with which the record carries its own automatic identifier.
constexpr uint32_t kWriteFlagsOwnAutoId = 0x100 | 0x400;

}  // namespace

// ---- Parts of the reading state.

ITableCursorOwner* CSqlTableAccess::GetCursorOwner() {
    // The cast runs once and its answer is kept, a null one included, so a table context that does
    // not implement the interface is not cast again on later calls.
    if (!m_cursorOwnerLooked) {
        m_cursorOwner = dynamic_cast<ITableCursorOwner*>(m_tableContext);
        m_cursorOwnerLooked = 1;
    }
    return m_cursorOwner;
}

// The pool belongs to the cursor owner and is null without one. Callers must test it before they
// add, reference or release an entry.
CRecordPool* CSqlTableAccess::RecordPool() {
    ITableCursorOwner* owner = GetCursorOwner();
    return owner ? owner->GetRecordPool() : nullptr;
}

// Makes the reader on first need and keeps it for later statements. The caller gets a borrowed
// pointer: the one reference stays in m_resultReader until ReleaseReadState gives it up.
CSqlResultReader* CSqlTableAccess::EnsureResultReader() {
    if (m_resultReader) return m_resultReader;
    CSqlConnection* connection = GetConnection();
    CSqlFunctionInterface* functions = gDriverModule ? gDriverModule->GetSqlFunctionInterface() : nullptr;
    CSqlResultReader* reader = functions && connection ? functions->NewResultReader(connection, m_errorContext.Get())
                                                       : nullptr;
    if (!reader) {
        if (m_errorContext) m_errorContext->ReportOutOfMemory();
        return nullptr;
    }
    m_resultReader = reader;  // the factory's reference
    return reader;
}

// The reader is created with the cursor's own error context, so the two may be the same object;
// the comparison keeps the context from being copied onto itself.
void CSqlTableAccess::CopyReaderError() {
    CErrorContext* readerContext = m_resultReader ? m_resultReader->GetErrorContextPointer() : nullptr;
    if (m_errorContext && readerContext && readerContext != m_errorContext.Get())
        m_errorContext->CopyFrom(readerContext);
}

void CSqlTableAccess::ReleaseReadState() {
    SetHold(CURSOR_HOLD_NONE, -1);
    SetWrittenCopy(-1);
    ReleaseMemoryView();
    ReleaseSharedObject(m_rowCache);
    m_rowCache = nullptr;
    FreeRowStatus();
    m_filterReference.Release();
    ReleaseSharedObject(m_resultReader);
    // Cleared so that EnsureResultReader makes a new reader for the next statement instead of
    // returning the released one.
    m_resultReader = nullptr;
    ReleaseSharedObject(m_recordCopy);
    m_recordCopy = nullptr;
}

void CSqlTableAccess::InvalidateSavedPositions() {
    if (m_savedPositions.GetCount() == 0) return;
    int32_t position = 0;
    void* value = nullptr;
    while (m_savedPositions.GetNext(position, true, &value, nullptr)) {
        auto* saved = static_cast<CSharedObject*>(value);
        // The link is told before its reference is dropped, because that reference may be the last
        // one and the object gone afterwards.
        if (auto* link = dynamic_cast<ISavedPositionLink*>(saved)) link->InvalidateRow();
        ReleaseSharedObject(saved);
    }
}

// ---- Statement life.

void CSqlTableAccess::CloseStatement() {
    Reset();
    m_rowFromResult = 0;
    AttachStatement(nullptr);
}

// While m_readingOn is set, the place, the row offset, the row cache and the filter reference
// survive, because the next result continues the present rows. The row status, the hold and the
// reader's result go in both cases.
void CSqlTableAccess::Reset() {
    // The statuses are indexed by row of the present result, so they must not outlive it.
    FreeRowStatus();
    ITableCursorOwner* owner = GetCursorOwner();
    if (!m_readingOn) {
        m_filterReference.Release();
        // Just the cursor the shared cache is attached to closes it; the reset of another cursor
        // leaves it open.
        if (owner && owner->IsSharedCacheAttachedTo(this)) owner->CloseSharedRowCache();
        m_positioned = 0;
        m_currentRow = -1;
        m_rowFromCache = 0;
        m_rowOffset = 0;
        EnableRowCache(0);
    }
    // Saved positions stay usable only when the cursor reads on and its owner has a shared row
    // cache. In the other cases their rows would refer to a result that is gone.
    if (!m_readingOn || !(owner && owner->HasSharedRowCache())) InvalidateSavedPositions();
    SetHold(CURSOR_HOLD_NONE, -1);
    m_currentRowDeleted = 0;
    m_firstBlockWhole = 1;
    if (m_resultReader) m_resultReader->ResetResult();
}

void CSqlTableAccess::ForgetRecordCopy() {
    // A cursor that reads on still needs the copy and the duplicate rank to know where it stands.
    if (m_readingOn) return;
    ReleaseSharedObject(m_recordCopy);
    m_recordCopy = nullptr;
    m_duplicateRank = 0;
}

int32_t CSqlTableAccess::Execute(uint32_t flags, int32_t resetFlag) {
    // A cursor without a place skips the reset; SendStatement still frees the row status and
    // clears the old result of an existing reader before it sends a text.
    if (m_positioned) Reset();
    if (m_memoryView) {
        // The rows come from the new result, no longer from the shared rows.
        ReleaseMemoryView();
        ReleaseSharedObject(m_rowCache);
        m_rowCache = nullptr;
    }
    ForgetRecordCopy();
    // The rows of a new result come in its order (a result read on adds
    // to the rows already cached).
    if (!m_readingOn) m_rowsOutOfOrder = 0;
    // Nothing to send counts as success, unlike in SendStatement, where a missing statement is a
    // failure.
    if (!m_statement || m_statement->IsTemplateEmpty()) return 1;
    if (!SendStatement(flags, resetFlag)) return 0;
    ITableCursorOwner* owner = GetCursorOwner();
    // The columns are described from the first result that can show them, and only while the owner
    // has no description yet. A failure here fails the call although the statement has already
    // run.
    if (owner && !owner->HasServerDescription() &&
        (m_statement->GetStatementKind() == SQL_STATEMENT_SELECT || m_statement->GetDirectMode())) {
        const auto description = CSharedRef<CFileDescription>::Retain(
            gDriverModule ? gDriverModule->NewFileDescription(GetConnection(), m_errorContext.Get()) : nullptr);
        if (!description) {
            if (m_errorContext) m_errorContext->ReportOutOfMemory();
            return 0;
        }
        description->SetName(FileName());
        if (!DescribeResult(description.Get(), 0)) return 0;
        // Attached only once it is filled, so after a failed build the owner still has none and
        // the next Execute tries again.
        owner->AttachServerDescription(description.Get());
    }
    return 1;
}

// Skips the preparation Execute does: the place, the memory view and the record copy stay as they
// are. A caller that needs them gone closes the cursor first, as ReloadCurrentByKey does with
// CloseStatement.
int32_t CSqlTableAccess::ExecuteStatement(CSqlRewriter* statement, uint32_t flags, int32_t resetFlag) {
    AttachStatement(statement);
    return SendStatement(flags, resetFlag);
}

// The common end of the execute calls; neither parameter is used. An empty text sends nothing, yet
// the block marks below are still set and the call succeeds.
int32_t CSqlTableAccess::SendStatement(uint32_t, int32_t) {
    if (!m_statement) return 0;
    CDualTextBuffer* text = m_statement->GetOutputBuffer();
    if (!text) return 0;
    const char* narrow = text->GetNarrow();
    const int64_t length = text->GetNarrowLength();
    if (narrow && length > 0) {
        CSqlResultReader* reader = m_resultReader;
        if (!reader) {
            reader = EnsureResultReader();
            if (!reader) return 0;
        } else {
            // The reader is used again, so the pool references held for the rows of its last
            // result must be given back before that result goes.
            FreeRowStatus();
            reader->ResetResult();
        }
        if (!reader->ResetAndRunNarrowText(narrow, length, 0)) {
            CopyReaderError();
            return 0;
        }
        // An UPDATE or DELETE of the record as read that matched no row:
        // another session changed or removed the row since it was read.
        const int32_t kind = m_statement->GetStatementKind();
        // A DELETE of all rows may rightly find none, so it is left out of the check.
        if (kind == SQL_STATEMENT_UPDATE || (kind == SQL_STATEMENT_DELETE && !m_deletesAllRows)) {
            // Only a reported count of 0 raises the error. If the reader can give no count, the
            // write passes.
            int64_t changed = -1;
            if (reader->GetAffectedRowCount(&changed) && changed == 0 && m_runtimeFile) {
                RaiseNoRowWritten();
                return 0;
            }
        }
    }
    const int64_t limit = m_statement->GetRowLimit();
    m_fullBlock = -1;
    // A result that fills the row limit is marked as a full block, since more rows may follow.
    // With a limit of 50, 50 rows set m_fullBlock to 50, while 49 rows leave it at -1.
    if (limit > 0 && m_resultReader && m_resultReader->GetRowCount() == limit)
        m_fullBlock = limit > INT32_MAX ? INT32_MAX : int32_t(limit);
    // An offset of 0 or less means the block starts at the first row. With an offset of 50, rows
    // lie before it and the mark is 0.
    m_firstBlockWhole = m_statement->GetRowOffset() <= 0 ? 1 : 0;
    return 1;
}

void CSqlTableAccess::RaiseNoRowWritten() {
    // Must come first: the message and the record dump below are added to the last error, which
    // this call creates.
    RaiseError(m_errorContext.Get(), GetConnection(), kReportNoRowUpdated, kErrorRecordNotFound,
               kTableAccessLocationFile, kSiteNoRowUpdated, FileName(), nullptr);
    if (!m_errorContext || !m_runtimeFile) return;
    m_errorContext->GetLastError().AppendMessage(&gstModuleDef, kMessageModifiedSinceRead);
    CTString dump;
    m_runtimeFile->DumpCurrentRecord(dump);
    m_errorContext->AppendDebugLineToLast(dump.GetText());
}

int32_t CSqlTableAccess::Prepare() {
    // The reader runs final texts only; a statement whose text can be made
    // is ready to run again.
    return m_statement && m_statement->GetOutputBuffer() ? 1 : 0;
}

int32_t CSqlTableAccess::ReExecute(uint32_t flags) { return SendStatement(flags, 0); }

// Runs the attached statement again, with new marker values if bindFlag is set. Unlike ReExecute,
// it gives up the cursor's place first.
int32_t CSqlTableAccess::ReExecuteBound(uint32_t flags, int32_t bindFlag) {
    if (bindFlag && m_statement) {
        if (!m_statement->BindMarkersByName()) return 0;
        // The text of the last run holds the old values.
        m_statement->DiscardOutput();
    }
    Reset();
    // Tested after the reset, so the old place is gone even when this fails.
    if (!m_memoryView && (!m_statement || m_statement->GetStatementKind() == SQL_STATEMENT_NONE)) {
        RaiseError(m_errorContext.Get(), GetConnection(), kReportError, kErrorNoStatement, kTableAccessLocationFile,
                   kSiteNoStatement, FileName(), m_keyName.GetText());
        return 0;
    }
    return ReExecute(flags);
}

// With noBuild set, the call succeeds without touching the description, which may then be null.
// Otherwise a statement must have run, because the columns come from the reader's result.
int32_t CSqlTableAccess::DescribeResult(CFileDescription* description, int32_t noBuild) {
    if (noBuild) return 1;
    if (!description || !m_resultReader) return 0;
    return description->BuildFromResult(m_resultReader);
}

// ---- Rows and values of auxiliary statements.

int32_t CSqlTableAccess::ReadOne(CHostValue* values, int32_t columnCount, uint32_t flags) {
    // The caller's flags are passed on as the reset flag; the statement flags are 0.
    if (!Execute(0, int32_t(flags))) return 0;
    // The outcome is kept so that the reset runs after a failed read too. The reader's error has
    // already been copied by then.
    const int32_t result = ReadRowValues(values, columnCount);
    Reset();
    return result;
}

// Returns the first column of the first row and leaves the result open, so FetchNextRow can go on
// from there. ReadOne, by contrast, resets the cursor.
int32_t CSqlTableAccess::ExecuteAndFetch(CHostValue& out, int32_t, int32_t resetFlag) {
    if (!Execute(0x10000, resetFlag)) return 0;
    return FetchNextRow(out, 0);
}

// Each call moves on one row. Further columns of the same row are read with GetColumnText or
// GetColumnValue.
int32_t CSqlTableAccess::FetchNextRow(CHostValue& out, int32_t column) {
    if (!m_resultReader) return 0;
    if (!m_resultReader->FetchNext(0)) {
        CopyReaderError();
        return 0;
    }
    return GetColumnText(out, column);
}

int32_t CSqlTableAccess::GetColumnText(CHostValue& out, int32_t column) {
    if (!m_resultReader) return 0;
    if (m_resultReader->GetColumnText(out, column, 0)) return 1;
    CopyReaderError();
    return 0;
}

int32_t CSqlTableAccess::GetColumnValue(CHostValue& out, int32_t column) {
    if (!m_resultReader) return 0;
    // The value passes through an item the reader owns, so it is not released here. A failure at
    // any step ends in the error copy below.
    CItemValue* value = m_resultReader->GetValueItem();
    if (value && m_resultReader->GetColumnValue(*value, column, 0) && value->GetValue(out)) return 1;
    CopyReaderError();
    return 0;
}

// Moves to the next row and fills values[0] to values[count - 1] from the columns of the same
// index. It stops at the first column that fails, with the earlier values already set.
int32_t CSqlTableAccess::ReadRowValues(CHostValue* values, int32_t count) {
    if (!m_resultReader) return 0;
    if (!m_resultReader->FetchNext(0)) {
        CopyReaderError();
        return 0;
    }
    for (int32_t i = 0; i < count; ++i)
        if (!GetColumnText(values[i], i)) return 0;
    return 1;
}

// ---- Items and options.

int32_t CSqlTableAccess::SetReadOption(int32_t option) {
    m_readOption = option;
    return 1;
}

int32_t CSqlTableAccess::GetItemValue(IItemDescription* item, CHostValue& out) {
    // Without a runtime file or a matching item the result is 0, no error is raised here and the
    // output stays untouched.
    CRuntimeItem* runtimeItem = m_runtimeFile ? m_runtimeFile->FindItemForDescription(item) : nullptr;
    return runtimeItem ? runtimeItem->GetFirstValue(out) : 0;
}

int32_t CSqlTableAccess::SaveItemValueToFile(IItemDescription* item, const char16_t* path) {
    CRuntimeItem* runtimeItem = m_runtimeFile ? m_runtimeFile->FindItemForDescription(item) : nullptr;
    return runtimeItem ? runtimeItem->SaveValueToFile(path) : 0;
}

void CSqlTableAccess::ResetKeyNavigation() {
    if (m_keyNavigation) m_keyNavigation->Reset();
}

CSqlFilter* CSqlTableAccess::NewFilter(CErrorContext* context) {
    CSqlFilter* filter = new (std::nothrow) CSqlFilter(context, GetConnection());
    if (!filter) {
        if (context) context->ReportOutOfMemory();
        return nullptr;
    }
    // This reference goes to the caller, who must release the filter.
    filter->AddInternalReference();
    return filter;
}

// Copies the automatic identifier from the saved record into the current one, so that an UPDATE
// keeps its value. It returns 1 on every path: when an item, a record or a column is lacking,
// nothing is copied.
int32_t CSqlTableAccess::PrepareAutoId(int32_t, uint32_t writeFlags) {
    if (writeFlags & kWriteFlagsOwnAutoId) return 1;
    CRuntimeItem* autoId = m_runtimeFile ? m_runtimeFile->GetAutoIdentifier() : nullptr;
    CRecord* current = m_runtimeFile ? m_runtimeFile->GetCurrentRecord() : nullptr;
    CRecord* saved = m_runtimeFile ? m_runtimeFile->GetSavedRecord() : nullptr;
    if (!autoId || !current || !saved || !current->GetValues() || !saved->GetValues()) return 1;
    IItemDescription* description = autoId->GetDescription();
    uint8_t* from = nullptr;
    uint8_t* to = nullptr;
    int64_t fromSize = 0;
    int64_t toSize = 0;
    // The raw bytes are copied only between columns of equal size; otherwise the current record
    // stays as it is.
    if (!saved->GetValues()->LocateColumn(description, 0, &from, &fromSize) ||
        !current->GetValues()->LocateColumn(description, 0, &to, &toSize) || fromSize != toSize)
        return 1;
    std::memmove(to, from, size_t(toSize));
    // The bytes do not say whether the value is NULL, so the presence mark is copied too, and the
    // items then refresh their own null states from the record.
    current->GetValues()->SetPresence(description, saved->GetValues()->IsPresent(description, 0), 0);
    m_runtimeFile->RefreshItemNullStates();
    return 1;
}

const CHostValue* CSqlTableAccess::GetBoundKeyValue() {
    // Points into m_lastSearch, so the caller must not keep it past the next change of the last
    // search.
    return m_lastSearch.HasSearch() ? &m_lastSearch.GetValue() : nullptr;
}

// Bit 0 of the search mode marks a prefix: mode 3 gives true, mode 2 gives false.
bool CSqlTableAccess::IsBoundKeyPrefix() { return m_lastSearch.HasSearch() && (m_lastSearch.GetMode() & 1); }

// ---- Row status.

int32_t CSqlTableAccess::GetRowStatus(int64_t row) const {
    // The array is made only when a status is first set and may be shorter than the result, so a
    // row beyond it simply has no status of its own.
    if (!m_rowStatus || row < 0 || row >= m_rowStatusCount) return kRowAsInResult;
    return m_rowStatus[row];
}

// Values of 0 and above are record pool ids, and the array holds one pool reference for each of
// them.
int32_t CSqlTableAccess::SetRowStatus(int64_t row, int32_t poolId) {
    // Row -1 stands for the row after the reader's current one: with the reader on row 4, the
    // status goes to row 5.
    if (row == -1) row = m_resultReader ? m_resultReader->GetCurrentRowIndex() + 1 : 0;
    if (row < 0) return 0;
    if (row >= m_rowStatusCount) {
        // Grows to the whole result at once to spare later reallocations. For row 7 of a 100-row
        // result it makes 100 slots; without a reader it makes 8.
        int64_t count = m_resultReader ? m_resultReader->GetRowCount() : 0;
        if (count <= row) count = row + 1;
        auto* grown = static_cast<int32_t*>(std::realloc(m_rowStatus, size_t(count) * sizeof(int32_t)));
        // The member still points to the old block here, so the statuses and their references
        // survive the exception.
        if (!grown) throw std::bad_alloc();
        // realloc leaves the added slots uninitialised, and a stray value could be taken for a
        // pool id.
        for (int64_t i = m_rowStatusCount; i < count; ++i) grown[i] = kRowAsInResult;
        m_rowStatus = grown;
        m_rowStatusCount = count;
    }
    CRecordPool* pool = RecordPool();
    const int32_t old = m_rowStatus[row];
    // Setting the same status again must neither take a second reference nor count a deleted row
    // twice.
    if (old == poolId) return 1;
    if (poolId >= 0 && pool) pool->AddRefEntry(poolId);
    if (old >= 0 && pool) pool->ReleaseEntry(old);
    // Keeps m_deletedRows equal to the number of slots marked kRowDeleted, whichever way a row
    // changes.
    if (old == kRowDeleted) --m_deletedRows;
    if (poolId == kRowDeleted) ++m_deletedRows;
    m_rowStatus[row] = poolId;
    return 1;
}

void CSqlTableAccess::FreeRowStatus() {
    if (m_rowStatus) {
        CRecordPool* pool = RecordPool();
        // Gives back the references SetRowStatus took; the negative marks hold none.
        for (int64_t i = 0; i < m_rowStatusCount; ++i)
            if (m_rowStatus[i] >= 0 && pool) pool->ReleaseEntry(m_rowStatus[i]);
        std::free(m_rowStatus);
    }
    m_rowStatus = nullptr;
    m_rowStatusCount = 0;
    m_deletedRows = 0;
    // Cleared even when there was no array, because writes set this mark without giving any row a
    // status.
    m_resultMissesWrites = 0;
}
