// The SQL rewriter's life, template, statement kinds and value markers, and
// the binding of markers by name from a host parameter set
// (sql/SqlRewriter.h). Finalisation is in SqlRewriterFinalise.cpp, select
// columns and the item set in SqlRewriterColumns.cpp.
#include "sql/SqlRewriter.h"

#include <new>

#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/HostTypeFamilies.h"
#include "host/HostValue.h"
#include "host/interfaces/HostStatementAnalysis.h"
#include "records/ItemValue.h"
#include "records/RuntimeItem.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"
#include "server/SqlParameter.h"
#include "sql/ItemFlagList.h"
#include "sql/ParsedStatement.h"
#include "sql/SelectColumn.h"
#include "sql/SqlKeywordScan.h"

CSqlRewriter::CSqlRewriter(CErrorContext* context, CSqlConnection* connection)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)),
      m_connection(CSharedRef<CSqlConnection>::Retain(connection)) {
    // A rewriter may be made without a connection; its code page is then -1 and the dialect
    // options keep their defaults.
    const int codePage = m_connection ? m_connection->GetConnectionCodePage() : -1;
    m_template.SetCodePages(-2, codePage);
    m_extraColumnText.SetCodePages(-2, codePage);
    PrepareLiteralBuffer(m_output);
    if (m_connection && m_connection->GetDialectKind() == SQL_DIALECT_MYSQL) m_dialectOptions = kDialectHavingKeepsNames;
}

CSqlRewriter::~CSqlRewriter() {
    ReleaseSelectColumns();
    ReleaseMarkers();
    // The item set is owned through a plain pointer, so it is freed here by hand; the columns and
    // markers are released before it, while the connection is still held.
    delete m_itemSet;
    // In this order: the statement, the error context, the connection.
    m_parsedStatement.Reset();
    m_errorContext.Reset();
    m_connection.Reset();
}

void CSqlRewriter::ReleaseMarkers() { m_markers.RemoveAll(); }
void CSqlRewriter::ReleaseSelectColumns() { m_selectColumns.RemoveAll(); }

// ---- Template and output.

bool CSqlRewriter::IsTemplateEmpty() const { return m_template.IsEmpty(); }

int32_t CSqlRewriter::AppendText(const char16_t* text, int64_t length) {
    // A null text counts as success and adds nothing, and a negative length means up to the
    // terminator.
    if (!text) return 1;
    if (length < 0) length = int64_t(WideLength(text));
    // In direct mode, output already written grows together with the template. Otherwise text
    // appended after finalisation reaches the template alone, and the old output is returned until
    // DiscardOutput or Reset clears it.
    if (m_directMode && !m_output.IsEmpty()) m_output.AppendWide(text, length);
    m_template.AppendWide(text, length);
    return 1;
}

int32_t CSqlRewriter::SetRawText(const char16_t* text) {
    const int32_t result = AppendText(text, -1);
    m_columnSelectionFlags = 3;
    return result;
}

int32_t CSqlRewriter::FinaliseIfEmpty() {
    // A recorded failure is answered at once, without another attempt, until DiscardOutput or
    // Reset clears the flag. Empty output is the sign that finalisation is still due.
    if (m_finaliseFailed) return 0;
    if (m_output.IsEmpty()) return Finalise();
    return 1;
}

// The text belongs to the output buffer, so it must be used before the output is cleared or
// extended.
const char16_t* CSqlRewriter::GetSqlText() { return FinaliseIfEmpty() ? m_output.GetWide() : nullptr; }

const char* CSqlRewriter::GetSqlTextNarrow() { return FinaliseIfEmpty() ? m_output.GetNarrow() : nullptr; }

CDualTextBuffer* CSqlRewriter::GetOutputBuffer() { return FinaliseIfEmpty() ? &m_output : nullptr; }

void CSqlRewriter::DiscardOutput() {
    // Template and markers stay, so the next request for the text finalises them again. The
    // failure flag has to go too, or FinaliseIfEmpty would keep answering 0.
    m_output.Clear();
    m_finaliseFailed = 0;
}

void CSqlRewriter::Reset(bool keepMarkers) {
    ReleaseSelectColumns();
    m_template.Clear();
    m_output.Clear();
    m_finaliseFailed = 0;
    // Markers that are kept also keep their old positions, although the template is now empty. The
    // statement kind, the parsed statement and the direct mode are not touched by a reset.
    if (!keepMarkers) ReleaseMarkers();
    m_rowLimit = -1;
    m_rowOffset = -1;
    m_sourceWrittenEnd = 0;
}

void CSqlRewriter::TruncateTemplate(int64_t position) {
    if (position < 0) return;
    m_template.Truncate(position);
    // A marker's kind holds its template position. Walking from the back and stopping at the first
    // marker before the cut relies on ascending positions: with a cut at 20 and markers at 5, 20
    // and 31, the last two go.
    for (int32_t i = m_markers.GetCount() - 1; i >= 0; --i) {
        if (GetMarker(i)->GetKind() < position) break;
        m_markers.RemoveAt(i);
    }
}

void CSqlRewriter::TruncateTemplateKeeping(int64_t position, int32_t markerCount) {
    if (position < 0) return;
    m_template.Truncate(position);
    // Here the count decides, not the position, so a marker standing exactly at the cut can be
    // kept, which TruncateTemplate would remove. A negative count removes all markers.
    for (int32_t i = m_markers.GetCount() - 1; i >= markerCount && i >= 0; --i) m_markers.RemoveAt(i);
}

int32_t CSqlRewriter::AppendRecordLockHint() {
    if (!m_connection) return 1;
    const CTString& hint = m_connection->GetRecordLockText();
    if (hint.IsEmpty()) return 1;
    // The blank keeps the hint from running into the last word of the statement. No connection or
    // an empty hint counts as success and writes nothing.
    AppendText(u" ", 1);
    return AppendText(hint.GetText(), hint.GetLength());
}

int32_t CSqlRewriter::OpenOdbcEscape(char16_t* buffer, int32_t size) {
    // Two characters are the least that hold the brace and its terminator.
    if (!buffer || size < 2) return 0;
    CopyWideBounded(buffer, size_t(size), u"{");
    return 1;
}

int32_t CSqlRewriter::CloseOdbcEscape(char16_t* buffer, int32_t size) {
    if (!buffer || size < 2) return 0;
    CopyWideBounded(buffer, size_t(size), u"}");
    return 1;
}

bool CSqlRewriter::ShouldMarkLiteral(int32_t region) const {
    if (!m_literalMarking) return false;
    // With this dialect option, literals in the select list of a SELECT are not marked; those in
    // other regions or other kinds of statement still are.
    if ((m_dialectOptions & kDialectSelectListLiterals) && region == kRewriteRegionSelectList &&
        m_statementKind == SQL_STATEMENT_SELECT)
        return false;
    return true;
}

// ---- Statement kind and parsed statement.

void CSqlRewriter::SetStatementKindFromType(int32_t statementType) {
    // The two table statements get their own kinds only on this path. StatementKindFromType, which
    // SetParsedStatement uses, answers SQL_STATEMENT_OTHER for them.
    switch (statementType) {
    case HOSTSTATEMENT_CREATE_TABLE: m_statementKind = SQL_STATEMENT_CREATE_TABLE; break;
    case HOSTSTATEMENT_DROP_TABLE: m_statementKind = SQL_STATEMENT_DROP_TABLE; break;
    default: m_statementKind = StatementKindFromType(statementType); break;
    }
}

int32_t CSqlRewriter::StatementKindFromType(int32_t statementType) {
    switch (statementType) {
    case HOSTSTATEMENT_SELECT:
    case HOSTSTATEMENT_SELECT_DISTINCT: return SQL_STATEMENT_SELECT;
    case HOSTSTATEMENT_UPDATE: return SQL_STATEMENT_UPDATE;
    case HOSTSTATEMENT_INSERT: return SQL_STATEMENT_INSERT;
    case HOSTSTATEMENT_DELETE: return SQL_STATEMENT_DELETE;
    default: return SQL_STATEMENT_OTHER;
    }
}

void CSqlRewriter::SetParsedStatement(CParsedStatement* statement) {
    m_parsedStatement = CSharedRef<CParsedStatement>::Retain(statement);
    // A null statement drops the held one and leaves the statement kind as it was.
    if (!statement) return;
    // In direct mode a one-assignment SET replaces even a kind chosen earlier; otherwise the type
    // decides only while no kind is set.
    if (m_directMode && IsSetStatement(statement->GetText()))
        m_statementKind = SQL_STATEMENT_SET;
    else if (m_statementKind == SQL_STATEMENT_NONE)
        m_statementKind = StatementKindFromType(statement->GetStatementType());
}

// ---- Markers.

CSqlParameter* CSqlRewriter::GetMarker(int32_t index) const {
    if (index < 0 || index >= m_markers.GetCount()) return nullptr;
    return m_markers.GetAs<CSqlParameter>(index);
}

int32_t CSqlRewriter::AddMarker(CItemValue* valueItem, int32_t valueType, int32_t flags, CRuntimeItem* source,
                                const char16_t* name, char16_t escape, int32_t lastInt) {
    // Finalisation reads every marker's value: a marker without one would
    // write nothing where the statement needs a value.
    if (!valueItem) return 0;
    // The marker stands at the current end of the template, so the text before it must be appended
    // first and the text after it later.
    const int64_t position = GetTemplateLength();
    CSqlParameter* marker =
        gDriverModule ? gDriverModule->NewSqlParameter(valueItem, position, flags, name) : nullptr;
    if (!marker) marker = new CSqlParameter(valueItem, position, flags, name);
    marker->SetValue16(uint16_t(escape));
    marker->SetInteger(kMarkerValueTypeSlot, valueType);
    marker->SetInteger(kMarkerLastIntSlot, lastInt);
    // The marker holds its source, and with it the source's item description.
    if (source) marker->SetSource(source);
    // AddRetained takes a reference for the array, whereas Add, used for clones in AppendRewriter,
    // takes over one already held.
    m_markers.AddRetained(marker);
    return 1;
}

CItemValue* CSqlRewriter::NewValueItem() const {
    // The new item is handed out without a reference taken here; AddValueMarker takes its own
    // before using it.
    if (gDriverModule) return gDriverModule->NewItemValue(m_errorContext.Get(), m_connection.Get());
    CItemValue* value = new (std::nothrow) CItemValue(m_errorContext.Get(), m_connection.Get());
    if (!value && m_errorContext) m_errorContext->ReportOutOfMemory();
    return value;
}

int32_t CSqlRewriter::AddValueMarker(const CHostValue& value, int32_t valueType, int32_t flags,
                                     CRuntimeItem* source, char16_t escape) {
    CItemValue* item = NewValueItem();
    if (!item) return 0;
    // This reference covers the steps below and is given back at the end on success and failure
    // alike, so a failed store does not leak the item.
    item->AddInternalReference();
    const uint32_t type = value.GetTypeCode();
    // With a source, the value item is set up by that runtime item; without one, the host type of
    // the value alone decides.
    if (source)
        source->InitItemValue(item, type);
    else
        item->InitAsValue(type, 0);
    int32_t result = item->SetValue(value);
    // The marker is added only once the value is stored, so a failed store leaves the marker list
    // unchanged.
    if (result) result = AddMarker(item, valueType, flags, source, nullptr, escape, 1);
    ReleaseSharedObject(item);
    return result;
}

int32_t CSqlRewriter::AppendRewriter(CSqlRewriter* other, bool clone) {
    // Appending a rewriter to itself would walk markers it is adding.
    if (!other || other == this) return 0;
    // Taken before the text is appended, since appending moves the end. With 30 characters here, a
    // marker at 12 in the other template moves to 42.
    const int64_t base = GetTemplateLength();
    AppendText(other->GetTemplateText(), other->GetTemplateLength());
    for (int32_t i = 0; i < other->GetMarkerCount(); ++i) {
        CSqlParameter* marker = other->GetMarker(i);
        if (clone) {
            CSqlParameter* copy = marker->Clone();  // one reference, handed to the array
            // A failed copy leaves the appended text and the markers copied so far in place, so
            // after a 0 the caller has to truncate or reset this rewriter.
            if (!copy) return 0;
            copy->SetKind(marker->GetKind() + base);
            m_markers.Add(copy);
        } else {
            // Without cloning both rewriters share the marker, and its position now fits this
            // template and no longer the other's. Clone when the other rewriter is still to be
            // used.
            marker->SetKind(marker->GetKind() + base);
            m_markers.AddRetained(marker);
        }
    }
    for (int32_t i = 0; i < other->GetSelectColumnCount(); ++i) {
        CSelectColumn* column = other->GetSelectColumn(i);
        // Select columns carry no template position, so they are shared in both modes.
        m_selectColumns.AddRetained(column);
    }
    return 1;
}

// ---- Binding by name.

int32_t CSqlRewriter::BindMarkersByName() {
    if (m_markers.GetCount() == 0 || !m_parsedStatement) return 1;
    CHostRef<IHostParameterSet> parameters = CHostRef<IHostParameterSet>::Adopt(m_parsedStatement->GetParameterSet());
    if (!parameters) return 1;
    for (int32_t i = 0; i < m_markers.GetCount(); ++i) {
        CSqlParameter* marker = GetMarker(i);
        // Stops at the first marker that fails; those before it keep the values they have already
        // taken.
        if ((marker->GetFlags() & kMarkerBindByName) && !BindMarkerByName(marker, parameters.Get())) return 0;
    }
    return 1;
}

int32_t CSqlRewriter::BindMarkerFromStatement(CSqlParameter* marker) {
    if (!m_parsedStatement) return 1;
    CHostRef<IHostParameterSet> parameters = CHostRef<IHostParameterSet>::Adopt(m_parsedStatement->GetParameterSet());
    if (!parameters) return 1;
    // Unlike BindMarkersByName, this does not ask for the kMarkerBindByName flag: the caller has
    // chosen the marker.
    return BindMarkerByName(marker, parameters.Get());
}

int32_t CSqlRewriter::BindMarkerByName(CSqlParameter* marker, IHostParameterSet* parameters) {
    CItemValue* item = marker->GetValueItem();
    if (!item) return 0;
    // A marker flagged as bound keeps its value; the item is just told so, and no parameter is
    // looked up.
    if (marker->GetInteger(kMarkerBoundSlot)) {
        item->SetBound();
        return 1;
    }
    if (marker->GetFlags() & kMarkerNoBinding) return 1;
    const CHostValue* found = parameters->GetValueByName(marker->GetName().GetText());
    // A parameter that is missing or empty is no failure: the item keeps the value it holds.
    if (!found || found->GetTypeCode() == HOSTTYPE_EMPTY) return 1;
    const CHostValue& value = *found;
    const uint32_t type = value.GetTypeCode();
    const uint32_t held = item->GetHeldType();
    // Between plain texts of one width binding by name keeps the value
    // item's own type.
    const bool sameFamily = (IsPlainNarrowTextHostType(type) && IsPlainNarrowTextHostType(held)) ||
                            (IsPlainWideTextHostType(type) && IsPlainWideTextHostType(held));
    // Narrow text into a narrow item, or wide into wide, goes straight to the store. Narrow text
    // for a wide item, or a number for a text item, changes the item's type first.
    if (type != held && !sameFamily) {
        // The held value is replaced, never converted: a text such as 'old'
        // need not read as the parameter's number.
        item->SetNull();
        if (!item->ChangeType(type, 0)) return 0;
    }
    // A store that fails leaves the previous value: the statement must not
    // run with it as if the parameter had been taken.
    return item->SetValue(value) ? 1 : 0;
}
