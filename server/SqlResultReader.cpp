// The generic result reader (server/SqlResultReader.h): the statement text
// with its parameters written as literals, the code-page step before a text
// is sent, the column records and names, row texts, and the errors that do
// not come from the server. Everything that talks to the server is the
// MySQL reader's (server/mysql/MySqlResultReader.cpp).
#include "server/SqlResultReader.h"

#include <atomic>
#include <new>
#include <utility>

#include "core/TextBuilder.h"
#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostString.h"
#include "host/RaiseError.h"
#include "platform/CodePage.h"
#include "records/ItemValue.h"
#include "server/CodePageText.h"
#include "server/SqlConnection.h"

namespace {

// Goes to RaiseError with one of the site numbers below; the pair tells which check in this code
// raised the error.
constexpr uint32_t kReaderFile = 50;
enum : uint32_t {
    kSiteColumnAbove = 1,
    kSiteColumnNegative = 2,
    kSiteNoCurrentRow = 3,
    kSiteUnconvertible = 4,
    kSiteBadParameterList = 5,
    kSiteParameterFileName = 6,
};

constexpr uint32_t kMessageConnectionPlace = 28588;

// Shared by all readers. The constructor increments before it reads, so the first reader gets 1,
// and QueryIdCount returns the last number given out.
std::atomic<int32_t> gQueryIdCounter{0};

}  // namespace

// Both objects are kept alive by the reader's own references. The context may be null, which is
// why its uses below test it first; the connection is used without a test and must not be null.
CSqlResultReader::CSqlResultReader(CSqlConnection* connection, CErrorContext* context)
    : m_errorContext(CHostRef<CErrorContext>::Retain(context)),
      m_connection(CSharedRef<CSqlConnection>::Retain(connection)),
      m_queryId(++gQueryIdCounter) {}

CSqlResultReader::~CSqlResultReader() = default;

int32_t CSqlResultReader::QueryIdCount() { return gQueryIdCounter.load(); }

// ---- Generic bodies of the server operations.

int32_t CSqlResultReader::GetAffectedRowCount(int64_t*) { return 0; }
int32_t CSqlResultReader::FetchNext(int32_t) { return 0; }
int32_t CSqlResultReader::SeekRow(int64_t) { return 0; }
int32_t CSqlResultReader::GetColumnValue(CItemValue&, int32_t, int32_t) { return 0; }
int32_t CSqlResultReader::LoadColumnDescriptions() { return 0; }
int32_t CSqlResultReader::RunNarrowText(const char*, int64_t, HostSqlParameterList, int32_t) { return 0; }

// Only marks the result as closed; the column records and counters stay until ResetResult clears
// them.
int32_t CSqlResultReader::FreeResult() {
    m_resultOpen = 0;
    return 1;
}

// Brings the reader to the state of having no result: with a column count of 0 CheckColumnIndex
// refuses every index, with m_endFlag set GetRowText refuses to read, and without column records
// the next GetColumn has to load them anew.
int32_t CSqlResultReader::ResetResult() {
    FreeResult();
    m_columnCount = 0;
    m_rowCount = -1;
    m_currentRow = -1;
    m_columns.reset();
    m_maxLengthTotal = 0;
    m_endFlag = 1;
    return 1;
}

// ---- Execution.

int32_t CSqlResultReader::ExecuteWithParameters(std::u16string_view text, HostSqlParameterList parameters,
                                                int32_t flag) {
    // The previous result goes first, even if the new statement then fails before it is sent, so
    // its columns and row position cannot be taken for the new one's.
    if (!ResetResult()) return 0;
    if (parameters == nullptr) return RunWideText(text, nullptr, flag);
    return RunParameterList(text, parameters, flag);
}

// Works in two passes: the first checks every marker, the second copies the text between markers
// and puts a literal in place of each. For "a=? AND b=?" with markers of length 1 at 2 and 10, it
// copies 2 units, writes the first literal, copies 7 units from position 3, writes the second, and
// has a tail of 0 units.
int32_t CSqlResultReader::RunParameterList(std::u16string_view text, HostSqlParameterList parameters, int32_t flag) {
    // An empty view may carry a null pointer; the offsets below need a real one.
    const char16_t* const units = text.data() ? text.data() : u"";
    const int64_t textLength = int64_t(text.size());
    const int32_t count = HostSqlParameterCount(parameters);
    // The host's list is checked before anything of it is used, here only,
    // for SqlExec and every other caller: a marker outside the text or
    // before the previous one would cut the statement in the wrong places.
    const char16_t* fault = count < 0 ? u"a negative parameter count" : nullptr;
    // Stays -1 when the count itself is at fault, and the debug line then names no parameter.
    int32_t faultIndex = -1;
    int64_t end = 0;
    for (int32_t i = 0; fault == nullptr && i < count; ++i) {
        faultIndex = i;
        const uint8_t* record = HostSqlParameterRecordAt(parameters, i);
        if (record == nullptr) {
            fault = u"a missing parameter record";
            break;
        }
        // Because end starts at 0, the first test refuses a negative position too. A marker may
        // begin exactly where the previous one ended, and one of length 0 simply inserts its
        // value. The sum is made in 64 bits, so a position near the 32-bit limit cannot wrap round
        // and pass.
        const stHostSqlParameterPlace place = HostSqlParameterPlaceOf(record);
        if (place.markerPosition < end)
            fault = u"a marker before the end of the previous one";
        else if (place.markerLength < 0 || int64_t(place.markerPosition) + place.markerLength > textLength)
            fault = u"a marker outside the statement text";
        end = int64_t(place.markerPosition) + place.markerLength;
    }
    if (fault != nullptr) {
        // Raised before the debug line is built, since that line is attached to the last report.
        // Parameters are counted from 1 there: index 0 is shown as "parameter 1".
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorBadParameterList, kReaderFile,
                   kSiteBadParameterList, nullptr, nullptr);
        if (m_errorContext) {
            CTString line = FormatTString(u"The statement's parameter list has %s", fault);
            if (faultIndex >= 0) line.Append(FormatTString(u" (parameter %d)", faultIndex + 1));
            line.AppendChar(u'.');
            m_errorContext->AppendDebugLineToLast(line.GetText());
        }
        return 0;
    }

    CDualTextBuffer statement;
    PrepareStatementBuffer(statement);
    int64_t copied = 0;
    for (int32_t i = 0; i < count; ++i) {
        CHostValue value;
        int32_t position = 0;
        int32_t length = 0;
        // A failure here or in the literal below abandons the statement before anything of it is
        // sent.
        if (!GetParameterPiece(value, &position, &length, parameters, i)) return 0;
        // Never a negative length, because the first pass made sure that each marker starts at or
        // after the end of the one before.
        statement.AppendWide(units + copied, position - copied);
        copied = int64_t(position) + length;
        if (!AppendParameterLiteral(statement, i, value)) return 0;
    }
    // The text after the last marker, or the whole text when the list is empty.
    statement.AppendWide(units + copied, textLength - copied);
    return RunText(statement, parameters, flag);
}

// The position and length are written before a file is read, so they may be set even when the
// result is 0. Without the file flag the value is the host's own.
int32_t CSqlResultReader::GetParameterPiece(CHostValue& value, int32_t* markerPosition, int32_t* markerLength,
                                            HostSqlParameterList parameters, int32_t index) {
    if (index < 0 || index >= HostSqlParameterCount(parameters)) return 0;
    const uint8_t* record = HostSqlParameterRecordAt(parameters, index);
    if (record == nullptr) return 0;
    const stHostSqlParameterPlace place = HostSqlParameterPlaceOf(record);
    *markerPosition = place.markerPosition;
    *markerLength = place.markerLength;
    // CHostValue is packed: the host's copy is read where it lies.
    value = *static_cast<const CHostValue*>(HostSqlParameterValueOf(record));
    if (!(place.flags & kHostSqlParameterFromFile)) return 1;

    // The conversion to text is done on a copy, which leaves the caller's value as the host gave
    // it if the name proves unusable. The path points into this copy, so it has to live until the
    // file is loaded.
    CHostValue name(value);
    const char16_t* path = nullptr;
    if (name.IsNull() || name.ConvertTo(HOSTTYPE_STRING) >= 100 || name.GetWideText(&path) >= 100 ||
        path == nullptr || *path == 0) {
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorNotCompleted, kReaderFile,
                   kSiteParameterFileName, nullptr, nullptr);
        if (m_errorContext)
            m_errorContext->AppendDebugLineToLast(u"A parameter to be read from a file names no file.");
        return 0;
    }
    const bool asText = (place.flags & kHostSqlParameterFileAsText) != 0;
    return LoadHostValueFromFile(value, path, m_errorContext.Get(), !asText);
}

// The literal is built in a buffer of its own and appended only when complete, so a failed
// conversion adds nothing to the statement.
int32_t CSqlResultReader::AppendParameterLiteral(CDualTextBuffer& statement, int32_t, const CHostValue& value) {
    CDualTextBuffer literal;
    PrepareStatementBuffer(literal);
    if (!m_connection->ValueToSqlLiteral(m_errorContext.Get(), literal, value, 0, 0)) return 0;
    statement.AppendBuffer(literal);
    return 1;
}

// Used for the statement and for each literal, so that both are set up for the same code page
// before they are joined.
void CSqlResultReader::PrepareStatementBuffer(CDualTextBuffer& buffer) const {
    const int32_t codePage = m_connection->GetConnectionCodePage();
    buffer.SetCodePages(codePage, codePage);
}

// The buffer's mode picks the path: UTF-16 text still has to pass through the conversion in
// RunWideText, while narrow text is already in bytes and goes straight on. The parameters are
// handed along although their values are already in the text.
int32_t CSqlResultReader::RunText(CDualTextBuffer& text, HostSqlParameterList parameters, int32_t flag) {
    if (text.GetModeCodePage() == kCodePageUtf16)
        return RunWideText(std::u16string_view(text.GetWide(), size_t(text.GetWideLength())), parameters, flag);
    return RunNarrowText(text.GetNarrow(), text.GetNarrowLength(), parameters, flag);
}

int32_t CSqlResultReader::RunWideText(std::u16string_view statement, HostSqlParameterList parameters,
                                      int32_t flag) {
    const int32_t codePage = m_connection->GetConnectionCodePage();
    // There is no narrow form to send for such a connection; the call ends with 0 and raises no
    // error.
    if (codePage == kCodePageUtf16) return 0;
    const char16_t* const text = statement.data() ? statement.data() : u"";
    const int64_t length = int64_t(statement.size());
    const CCodePageText converted(codePage, text, length);
    // Text that does not convert is not sent. The error shows the start of the statement and the
    // code page.
    if (!converted.IsConverted()) {
        CTString shown;
        shown.AssignChars(text, size_t(ShownStatementLength(text, length)));
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorTextNotRepresentable, kReaderFile,
                   kSiteUnconvertible, nullptr, nullptr, shown, codePage, m_connection->GetConnectionId(),
                   m_connection->GetDatabaseName(), m_connection->GetDataSource());
        return 0;
    }
    return RunNarrowText(converted.GetText(), int64_t(converted.GetByteLength()), parameters, flag);
}

// For text that is already in bytes: it skips the code-page step and takes no parameters, but
// clears the previous result as ExecuteWithParameters does.
int32_t CSqlResultReader::ResetAndRunNarrowText(const char* text, int64_t length, int32_t flag) {
    ResetResult();
    return RunNarrowText(text, length, nullptr, flag);
}

int32_t CSqlResultReader::ExecuteAndReadValue(CHostValue& out, int32_t column, const char16_t* text) {
    int32_t result = ExecuteWithParameters(WideView(text), nullptr, 0);
    if (result) result = FetchNext(0);
    // When the fetch finds no row, out is left alone and the result stays 1, so success alone does
    // not prove that a value was read.
    if (result && !m_endFlag) result = GetColumnText(out, column, 0);
    // Runs on every path, failures included, so the reader keeps no open result. The value read
    // has already been moved into out.
    ResetResult();
    return result;
}

// ---- Errors.

int32_t CSqlResultReader::RaiseConnectionError(uint32_t fileNumber, uint32_t siteNumber) {
    return m_connection->RaiseNativeError(m_errorContext.Get(), fileNumber, siteNumber);
}

// Gives 0 for a null text or a length that is not positive. A text no longer than the limit is
// kept whole; a longer one is cut at the limit, or one unit earlier when the cut would split a
// pair.
int64_t CSqlResultReader::ShownStatementLength(const char16_t* statement, int64_t length) {
    if (statement == nullptr || length <= 0) return 0;
    if (length <= kShownStatementLength) return length;
    // Never half a surrogate pair at the cut.
    return platform::IsHighSurrogate(statement[kShownStatementLength - 1]) ? kShownStatementLength - 1
                                                                           : kShownStatementLength;
}

int32_t CSqlResultReader::ReportStatementError(uint32_t fileNumber, uint32_t siteNumber,
                                               std::u16string_view statement, int32_t) {
    const int32_t result = RaiseConnectionError(fileNumber, siteNumber);
    // The lines below are added to the last report, so without one there is nothing to attach them
    // to.
    if (!m_errorContext || !m_errorContext->HasReport()) return result;
    m_errorContext->AddDebugMessageToLast(kMessageConnectionPlace, m_connection->GetDataSource(),
                                          m_connection->GetDatabaseName(), m_connection->GetUserName());
    if (statement.data()) {
        CTString shown;
        shown.AssignChars(statement.data(),
                          size_t(ShownStatementLength(statement.data(), int64_t(statement.size()))));
        m_errorContext->AppendDebugLineToLast(shown.GetText());
    }
    return result;
}

// The caller passes its own file and site numbers, so the error points at the place that asked and
// not at this check.
bool CSqlResultReader::CheckColumnIndex(int32_t index, uint32_t fileNumber, uint32_t siteAbove,
                                        uint32_t siteNegative) {
    if (index < 0) {
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorColumnInvalid, fileNumber,
                   siteNegative, nullptr, nullptr, index);
        return false;
    }
    // Valid indexes run from 0 to one below the count: with 3 columns, 2 passes and 3 is refused.
    if (index >= m_columnCount) {
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorColumnAbove, fileNumber, siteAbove,
                   nullptr, nullptr, index, m_columnCount);
        return false;
    }
    return true;
}

// ---- Columns and rows.

int32_t CSqlResultReader::GetErrorContext(CErrorContext** context) const {
    *context = m_errorContext.Get();
    // No reference is added for the caller, and the pointer may be null.
    return 1;
}

void CSqlResultReader::ClearError() {
    if (m_errorContext) m_errorContext->Clear();
}

int32_t CSqlResultReader::GetColumnCount(int32_t* count) const {
    *count = m_columnCount;
    return 1;
}

// The index is checked first, so a bad one raises its error without loading anything. The records
// are loaded at the first request and serve later ones. The pointer goes into m_columns and is
// good only until ResetResult.
const CResultColumn* CSqlResultReader::GetColumn(int32_t index) {
    if (!CheckColumnIndex(index, kReaderFile, kSiteColumnAbove, kSiteColumnNegative)) return nullptr;
    if (!m_columns && !LoadColumnDescriptions()) return nullptr;
    return m_columns ? &m_columns[index] : nullptr;
}

const char16_t* CSqlResultReader::GetColumnName(int32_t index) {
    const CResultColumn* column = GetColumn(index);
    return column ? column->name.GetText() : nullptr;
}

int32_t CSqlResultReader::GetColumnNameValue(CHostValue& out, int32_t index) {
    const char16_t* name = GetColumnName(index);
    if (name == nullptr) return 0;
    return out.SetWideCText(name) < 100 ? 1 : 0;
}

// Two columns id and name give "id", CR LF, "name", with no line end after the last. A result
// without columns gives an empty text and 1; one missing name fails the whole call and leaves out
// unset.
int32_t CSqlResultReader::GetColumnNamesText(CHostValue& out) {
    CWideTextBuilder names(256);
    for (int32_t i = 0; i < m_columnCount; ++i) {
        const char16_t* name = GetColumnName(i);
        if (name == nullptr) return 0;
        if (i > 0) names.Append(u"\r\n", 2);
        names.Append(name);
    }
    return out.SetWideText(names.GetText(), names.GetLength()) < 100 ? 1 : 0;
}

// One item is made on first use and serves every later cell, so what it holds lasts only until the
// next read.
CItemValue* CSqlResultReader::GetValueItem() {
    if (!m_valueItem) {
        m_valueItem = CSharedRef<CItemValue>::Retain(new CItemValue(m_errorContext.Get(), m_connection.Get()));
    }
    return m_valueItem.Get();
}

int32_t CSqlResultReader::GetColumnText(CHostValue& out, int32_t column, int32_t flag) {
    return ReadCellInto(out, HOSTTYPE_STRING, column, flag);
}

int32_t CSqlResultReader::GetColumnBinary(CHostValue& out, int32_t column, int32_t flag) {
    return ReadCellInto(out, HOSTTYPE_BINARY, column, flag);
}

int32_t CSqlResultReader::ReadCellInto(CHostValue& out, uint32_t hostType, int32_t column, int32_t flag) {
    CItemValue* value = GetValueItem();
    value->InitAsValue(hostType, 0);
    CHostValue& held = *value->GetHostValue();
    // The buffer of the caller's previous cell, when nobody else holds it, is
    // lent to the held value: the cell is converted into it, and a read after
    // read allocates nothing.
    CHostString room;
    // Remembers which buffer was lent, so that after a failed read exactly that one can be told
    // from another the read may have put in its place.
    void* lent = nullptr;
    if (out.GetTypeCode() == hostType && room.TakeUnsharedFromValue(out)) {
        lent = room.GetData();
        room.GiveToValue(held);
    }
    if (!GetColumnValue(*value, column, flag)) {
        // A failed store leaves the held buffer as it was: it goes back.
        if (lent && room.TakeUnsharedFromValue(held) && room.GetData() == lent) room.GiveToValue(out);
        return 0;
    }
    // The caller takes the value over; the item value is left without one.
    out = std::move(held);
    return 1;
}

// The text stays in m_valueItem, where the caller reads it; the caller then takes the buffer back
// into room for the next cell.
int32_t CSqlResultReader::ReadCellAsText(int32_t column, int32_t flag, CHostString& room) {
    CItemValue* value = GetValueItem();
    value->InitAsValue(HOSTTYPE_STRING, 0);
    if (!room.IsNull()) room.GiveToValue(*value->GetHostValue());
    return GetColumnValue(*value, column, flag);
}

int32_t CSqlResultReader::GetRowText(CTString& out, const char16_t* separator, int32_t columnCount, int32_t flag) {
    if (m_endFlag) {
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorNoCurrentRecord, kReaderFile,
                   kSiteNoCurrentRow, nullptr, nullptr, u"");
        return 0;
    }
    out = u"";
    // A count of 0, below 0 or above the real one means all columns: with 5 columns, 0, -1 and 9
    // give 5, while 3 gives 3.
    const int32_t n = columnCount <= 0 || columnCount > m_columnCount ? m_columnCount : columnCount;
    CWideTextBuilder text(256);
    int32_t result = 1;
    CHostString room;  // one text buffer for every cell of the row
    for (int32_t i = 0; i < n && result; ++i) {
        result = ReadCellAsText(i, flag, room);
        // Added before the null test, so a null cell still holds its place: a, null, c with ";"
        // gives "a;;c".
        if (i > 0 && separator) text.Append(separator);
        CHostValue* held = m_valueItem->GetHostValue();
        if (result && !m_valueItem->IsNull()) {
            const char16_t* cell = nullptr;
            int64_t characters = 0;
            if (held->GetWideText(&cell) < 100 && cell && held->GetTextLength(&characters) < 100)
                text.Append(cell, characters);
        }
        // Only after the append has copied the characters may the buffer be taken back for the
        // next cell.
        room.TakeUnsharedFromValue(*held);
    }
    // Done after a failed cell too: out then holds the cells read so far, and the result is 0.
    out.AssignChars(text.GetText(), size_t(text.GetLength()));
    return result;
}

int32_t CSqlResultReader::GetRowTextValue(CHostValue& out, const char16_t* separator, int32_t columnCount,
                                          int32_t flag) {
    CTString text;
    const int32_t result = GetRowText(text, separator, columnCount, flag);
    if (m_endFlag) return result;  // error 7: no row, the value is left alone
    // A row that failed part of the way still has its partial text stored here, with 0 returned.
    if (out.SetWideCText(text.GetText()) >= 100) return 0;
    return result;
}
