// The MySQL result reader (server/mysql/MySqlResultReader.h): statements sent
// through the client library, stored and streamed results with the further
// results of a statement list, column records read from MYSQL_FIELD, rows and
// cells, and the analysis of a connection the server dropped.
#include "server/mysql/MySqlResultReader.h"

#include <cstring>
#include <memory>
#include <new>

#include "host/ErrorContext.h"
#include "host/ErrorNumbers.h"
#include "host/HostValueClasses.h"
#include "host/RaiseError.h"
#include "platform/CodePage.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"
#include "records/ServerNumber.h"
#include "server/CodePageText.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlConnection.h"
#include "server/mysql/MySqlFieldTypes.h"

namespace {

// Sites of file 100: guarded calls first, then the reports.
enum : uint32_t {
    kSiteColumnsNoMemory = 1,
    kSiteRealQuery = 3,
    kSiteStoreResult = 5,
    kSiteUseResult = 6,
    kSiteFreeResult = 7,
    kSiteFetchFields = 8,
    kSiteNumFieldsStored = 9,
    kSiteNumFieldsStreamed = 10,
    kSiteDataSeek = 11,
    kSiteFetchRow = 12,
    kSiteNumRows = 13,
    kSiteErrnoStore = 15,
    kSiteErrnoStream = 16,
    kSiteAffectedRows = 17,
    kSiteColumnAbove = 18,
    kSiteColumnNegative = 19,
    kSiteNextResult = 21,
    kSiteStoreFailed = 22,
    kSiteQueryFailed = 23,
    kSiteUseFailed = 24,
    kSiteFetchFailed = 25,
    kSitePacketTooLarge = 26,
    kSiteFetchLengths = 27,
    kSiteNextResultFailed = 28,
    kSiteFurtherResultFailed = 29,
    kSiteNotMySql = 30,
    kSiteMoreResults = 31,
};

constexpr int32_t kServerGoneAway = 2006;
constexpr int64_t kStreamedRowCount = 4294967295LL;
constexpr int64_t kShownStatementStart = 20;

bool IsBlobType(uint32_t type) { return type >= kMySqlTypeTinyBlob && type <= kMySqlTypeBlob; }

// Bytes rather than text: blobs and strings of the binary character set, and
// geometry values. Read as text they are the host's narrow text, byte for
// character, as no code page of text can decode them.
bool IsBinaryCell(uint32_t type, uint32_t charsetNumber) {
    if (type == kMySqlTypeGeometry) return true;
    const bool stringType = IsBlobType(type) || type == kMySqlTypeVarChar || type == kMySqlTypeVarString ||
                            type == kMySqlTypeString;
    return stringType && charsetNumber == kMySqlCharsetBinary;
}

// The decimal digits of a BIT cell, which the server sends as the bits'
// bytes, most significant first; answers the count written (at most 20).
int32_t BitCellDigits(const char* cell, int64_t length, char* out) {
    uint64_t number = 0;
    for (int64_t i = length > 8 ? length - 8 : 0; i < length; ++i) number = number << 8 | uint8_t(cell[i]);
    char reversed[20];
    int32_t n = 0;
    do {
        reversed[n++] = char('0' + number % 10);
        number /= 10;
    } while (number != 0);
    for (int32_t i = 0; i < n; ++i) out[i] = reversed[n - 1 - i];
    return n;
}

// The class of the UTF-16 text values the value items hand over.
const stHostValueOps* const kStringValueOps = FindHostValueClass(HOSTTYPE_STRING)->ops;

// Copies the bytes of a server date text without its dashes; answers the
// count. The server writes "YYYY-MM-DD": those two dashes go by place, and
// a text with any other dash goes byte by byte.
int64_t RemoveDashes(const char* text, int64_t length, char* out) {
    if (length >= 10 && text[4] == '-' && text[7] == '-' && !std::memchr(text, '-', 4) && text[5] != '-' &&
        text[6] != '-' && !std::memchr(text + 8, '-', size_t(length - 8))) {
        std::memcpy(out, text, 4);
        out[4] = text[5];
        out[5] = text[6];
        std::memcpy(out + 6, text + 8, size_t(length - 8));
        return length - 2;
    }
    int64_t n = 0;
    for (int64_t i = 0; i < length; ++i)
        if (text[i] != '-') out[n++] = text[i];
    return n;
}

// How a cell of a column goes into a value: the form its bytes take and the
// code page they are text in. The one rule of both cell roads: GetColumnValue
// into a value item of any item types and host type, and GetColumnText's
// road straight into a host string, which is the value item's road for a
// plain text value (null here: no item descriptions, so item types 0, and
// HOSTTYPE_STRING). The value's types are asked only by the rules that
// depend on them.
struct stCellRule {
    enum eForm : uint8_t {
        kText,        // the cell's bytes, text in codePage
        kDateDigits,  // a date without its dashes (eight digits, the time part as it is)
        kBitNumber,   // the decimal digits of the number the bits make
        kRawBytes,    // the bytes as they are (a binary item)
        kWideText,    // the bytes as UTF-16 text of length / 2 units (a UTF-16 item)
    };
    eForm form;
    int32_t codePage;
    // Whether a number item takes the host's decimal point as known for the
    // row (the plain cells of columns that are neither dates, BIT, blobs nor
    // binary), instead of asking the host for it.
    bool rowPoint;
};

[[gnu::always_inline]] inline stCellRule CellRule(const CResultColumn& column, const CItemValue* value,
                                                const CSqlConnection& connection) {
    const uint32_t type = uint32_t(column.serverType);
    const int32_t textCodePage = connection.GetConnectionCodePage();
    // Dates travel as eight digits: the dashes go, the time part stays.
    if (type == kMySqlTypeDate || type == kMySqlTypeDateTime) return {stCellRule::kDateDigits, textCodePage, false};
    // The number the bits make, for numbers and texts alike; a binary value
    // takes the bytes as they are.
    if (type == kMySqlTypeBit && (!value || value->GetHostValue()->GetTypeCode() != HOSTTYPE_BINARY))
        return {stCellRule::kBitNumber, textCodePage, false};
    const bool binaryCell = IsBinaryCell(type, uint32_t(column.charsetNumber));
    if (!IsBlobType(type) && !binaryCell) return {stCellRule::kText, textCodePage, true};
    const int32_t primary = value ? value->GetPrimaryItemType() : 0;
    const int32_t secondary = value ? value->GetSecondaryItemType() : 0;
    if (IsBinaryItemType(primary)) return {stCellRule::kRawBytes, 0, false};
    if (!IsBinaryItemType(secondary) && (secondary != 0 || !binaryCell)) return {stCellRule::kText, textCodePage, false};
    if (IsUnicodeItemType(primary)) return {stCellRule::kWideText, 0, false};
    // A binary cell read as text is the host's narrow text, byte for character.
    return {stCellRule::kText, connection.GetHostCodePage(), false};
}

// The bytes a cell is stored as under its rule's form: the cell itself, or
// what the date and BIT forms make of it (here, or for a long date text in a
// buffer of its own).
class CCellBytes {
public:
    CCellBytes(stCellRule::eForm form, const char* cell, int64_t length) : m_data(cell), m_length(length) {
        if (form == stCellRule::kDateDigits) {
            char* digits = m_local;
            if (length > int64_t(sizeof m_local)) {
                m_large.reset(new char[size_t(length)]);
                digits = m_large.get();
            }
            m_length = RemoveDashes(cell, length, digits);
            m_data = digits;
        } else if (form == stCellRule::kBitNumber) {
            m_length = BitCellDigits(cell, length, m_local);
            m_data = m_local;
        }
    }
    const char* Data() const { return m_data; }
    int64_t Length() const { return m_length; }

private:
    const char* m_data;
    int64_t m_length;
    char m_local[64];
    std::unique_ptr<char[]> m_large;
};

}  // namespace

CMySqlResultReader::CMySqlResultReader(CSqlConnection* connection, CErrorContext* context)
    : CSqlResultReader(connection, context) {}

CMySqlResultReader::~CMySqlResultReader() {
    if (m_resultOpen) FreeResult();
}

CMySqlConnection* CMySqlResultReader::MySqlConnection() const {
    return dynamic_cast<CMySqlConnection*>(m_connection.Get());
}

MYSQL* CMySqlResultReader::Handle() const {
    CMySqlConnection* connection = MySqlConnection();
    return connection ? connection->GetHandle() : nullptr;
}

bool CMySqlResultReader::CheckHandle() {
    if (Handle() != nullptr) return true;
    CMySqlConnection* connection = MySqlConnection();
    int32_t number = 0;
    if (connection != nullptr)
        connection->GetNativeErrorNumber(m_errorContext.Get(), &number);  // reports that it is not connected
    else
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorNotCompleted, kResultReaderFile,
                   kSiteNotMySql, nullptr, nullptr);
    return false;
}

bool CMySqlResultReader::ReadErrorNumber(uint32_t site, unsigned int* number) {
    *number = 0;
    MYSQL* handle = Handle();
    return GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, site,
                             [&] { *number = gMySqlEntryPoints.mysql_errno(handle); });
}

bool CMySqlResultReader::MoreResultsExist(bool* more) {
    // Asking for a next result that does not exist would still reset the
    // affected-row count that callers read after the statement.
    *more = false;
    CMySqlConnection* connection = MySqlConnection();
    return connection == nullptr ||
           connection->MoreResultsExist(m_errorContext.Get(), kResultReaderFile, kSiteMoreResults, more);
}

// ---- Execution.

int32_t CMySqlResultReader::RunNarrowText(const char* text, int64_t length, HostSqlParameterList, int32_t flag) {
    CMySqlConnection* connection = MySqlConnection();
    if (connection && !connection->ReopenIfLost(m_errorContext.Get())) return 0;
    if (!CheckHandle()) return 0;
    if (text == nullptr) text = "";
    if (length < 0) length = int64_t(std::strlen(text));
    MYSQL* handle = Handle();
    int answer = 0;
    if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteRealQuery, [&] {
            answer = gMySqlEntryPoints.mysql_real_query(handle, text, static_cast<unsigned long>(length));
        }))
        return 0;
    if (answer == 0) {
        int32_t result = m_storeMode ? StoreResult() : UseResult();
        if (result && m_columnCount != 0) result = LoadColumnDescriptions();
        return result;
    }
    const CCodePageWideText statement(m_connection->GetConnectionCodePage(), text, length);
    ReportStatementError(kResultReaderFile, kSiteQueryFailed,
                         std::u16string_view(statement.GetWideText(), size_t(statement.GetWideLength())), flag);
    return 0;
}

int32_t CMySqlResultReader::TakeFirstResultSet(bool store) {
    MYSQL* handle = Handle();
    // Statements of a list that return no rows come first; the first result
    // set is the one kept.
    for (;;) {
        MYSQL_RES* result = nullptr;
        const uint32_t site = store ? kSiteStoreResult : kSiteUseResult;
        if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, site, [&] {
                result =
                    store ? gMySqlEntryPoints.mysql_store_result(handle) : gMySqlEntryPoints.mysql_use_result(handle);
            }))
            return 0;
        m_result = result;
        m_resultOpen = 1;
        if (result != nullptr) return 1;
        unsigned int number = 0;
        if (!ReadErrorNumber(store ? kSiteErrnoStore : kSiteErrnoStream, &number)) return 0;
        if (number != 0) {
            RaiseConnectionError(kResultReaderFile, store ? kSiteStoreFailed : kSiteUseFailed);
            return 0;
        }
        if (!CanUseMultiResults()) return 1;
        bool more = false;
        if (!MoreResultsExist(&more)) return 0;
        if (!more) return 1;
        int next = -1;
        if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteNextResult,
                               [&] { next = gMySqlEntryPoints.mysql_next_result(handle); }))
            return 0;
        if (next > 0) {
            // A later statement of the list failed: the whole text failed.
            RaiseConnectionError(kResultReaderFile, kSiteNextResultFailed);
            return 0;
        }
        if (next < 0) return 1;
    }
}

int32_t CMySqlResultReader::StoreResult() {
    if (!TakeFirstResultSet(true)) return 0;
    if (m_result == nullptr) {
        m_rowCount = 0;
        m_columnCount = 0;
        return 1;
    }
    my_ulonglong rows = 0;
    unsigned int fields = 0;
    if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteNumRows,
                           [&] { rows = gMySqlEntryPoints.mysql_num_rows(m_result); }) ||
        !GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteNumFieldsStored,
                           [&] { fields = gMySqlEntryPoints.mysql_num_fields(m_result); }))
        return 0;
    m_rowCount = int64_t(rows);
    m_columnCount = int32_t(fields);
    // The connection must be free for the next statement: the results that
    // follow are read away now.
    if (CanUseMultiResults() && !DrainFurtherResults()) {
        CSqlResultReader::ResetResult();
        return 0;
    }
    return 1;
}

int32_t CMySqlResultReader::DrainFurtherResults() {
    MYSQL* handle = Handle();
    for (;;) {
        bool more = false;
        if (!MoreResultsExist(&more)) return 0;
        if (!more) return 1;
        int next = -1;
        if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteNextResult,
                               [&] { next = gMySqlEntryPoints.mysql_next_result(handle); }))
            return 0;
        if (next > 0) {
            RaiseConnectionError(kResultReaderFile, kSiteFurtherResultFailed);
            return 0;
        }
        if (next < 0) return 1;
        MYSQL_RES* further = nullptr;
        if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteStoreResult,
                               [&] { further = gMySqlEntryPoints.mysql_store_result(handle); }))
            return 0;
        if (further != nullptr) {
            if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteFreeResult,
                                   [&] { gMySqlEntryPoints.mysql_free_result(further); }))
                return 0;
            continue;
        }
        unsigned int number = 0;
        if (!ReadErrorNumber(kSiteErrnoStore, &number)) return 0;
        if (number != 0) {
            RaiseConnectionError(kResultReaderFile, kSiteFurtherResultFailed);
            return 0;
        }
    }
    return 1;
}

int32_t CMySqlResultReader::UseResult() {
    if (!TakeFirstResultSet(false)) return 0;
    if (m_result == nullptr) {
        m_rowCount = 0;
        m_columnCount = 0;
        return 1;
    }
    m_streaming = 1;
    // The results that follow can only be read once every row of this one
    // has been: the end of the rows, or the free, drains them.
    m_furtherResultsPending = CanUseMultiResults() ? 1 : 0;
    // A streamed result has no row count in advance; any positive count lets
    // FetchNext fetch.
    m_rowCount = kStreamedRowCount;
    unsigned int fields = 0;
    if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteNumFieldsStreamed,
                           [&] { fields = gMySqlEntryPoints.mysql_num_fields(m_result); }))
        return 0;
    m_columnCount = int32_t(fields);
    return 1;
}

int32_t CMySqlResultReader::EndStreamedResult() {
    if (!m_furtherResultsPending) return 1;
    m_furtherResultsPending = 0;
    return DrainFurtherResults();
}

// ---- Rows.

int32_t CMySqlResultReader::FetchNext(int32_t) {
    if (m_rowCount <= 0) return 1;
    return FetchRowAndLengths();
}

int32_t CMySqlResultReader::FetchRowAndLengths() {
    m_row = nullptr;
    m_lengths = nullptr;
    if (m_result == nullptr) {
        m_endFlag = 1;
        return 1;
    }
    MYSQL_ROW row = nullptr;
    if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteFetchRow,
                           [&] { row = gMySqlEntryPoints.mysql_fetch_row(m_result); })) {
        m_endFlag = 1;
        m_streaming = 0;
        return 0;
    }
    if (row != nullptr) {
        unsigned long* lengths = nullptr;
        if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteFetchLengths,
                               [&] { lengths = gMySqlEntryPoints.mysql_fetch_lengths(m_result); }) ||
            lengths == nullptr) {
            m_endFlag = 1;
            return 0;
        }
        m_row = row;
        m_lengths = lengths;
        // The host's decimal point is asked again for each row: its locale
        // may change between the operations that read them.
        m_hostPoint.Forget();
        ++m_currentRow;
        m_endFlag = 0;
        return 1;
    }
    m_endFlag = 1;
    m_streaming = 0;
    int32_t number = 0;
    CMySqlConnection* connection = MySqlConnection();
    if (connection == nullptr || !connection->GetNativeErrorNumber(m_errorContext.Get(), &number)) return 0;
    if (number != 0) {
        m_furtherResultsPending = 0;
        RaiseConnectionError(kResultReaderFile, kSiteFetchFailed);
        return 0;
    }
    // The last row of a streamed result: what the rest of the text did is
    // known now, a failure included.
    return EndStreamedResult();
}

int32_t CMySqlResultReader::SeekRow(int64_t row) {
    if (m_result == nullptr) return 0;
    if (row < 0) row = 0;
    m_currentRow = row - 1;
    m_row = nullptr;
    m_lengths = nullptr;
    m_endFlag = 1;  // no row is current until the next fetch
    return GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteDataSeek, [&] {
               gMySqlEntryPoints.mysql_data_seek(m_result, static_cast<my_ulonglong>(row));
           })
               ? 1
               : 0;
}

int32_t CMySqlResultReader::FreeResult() {
    int32_t answer = 1;
    if (m_result != nullptr) {
        if (m_streaming != 0) {
            // The rest of a streamed result must be read before the next
            // statement can run on the connection.
            MYSQL_ROW row = nullptr;
            do {
                row = nullptr;
                if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteFetchRow,
                                       [&] { row = gMySqlEntryPoints.mysql_fetch_row(m_result); }))
                    break;
            } while (row != nullptr);
        }
        MYSQL_RES* result = m_result;
        GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteFreeResult,
                          [&] { gMySqlEntryPoints.mysql_free_result(result); });
        m_result = nullptr;
        m_row = nullptr;
        m_lengths = nullptr;
        m_streaming = 0;
        m_rowCount = 0;
        m_columnCount = 0;
        m_currentRow = -1;
    }
    // Whether or not its rows were read to the end (a row count clears the
    // streaming flag itself), a streamed result leaves the results after it.
    if (!EndStreamedResult()) answer = 0;
    m_resultOpen = 0;
    return answer;
}

int32_t CMySqlResultReader::GetAffectedRowCount(int64_t* count) {
    if (!CheckHandle()) return 0;
    MYSQL* handle = Handle();
    my_ulonglong rows = 0;
    if (!GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteAffectedRows,
                           [&] { rows = gMySqlEntryPoints.mysql_affected_rows(handle); }))
        return 0;
    *count = int64_t(rows);
    return 1;
}

// ---- Columns and cells.

int32_t CMySqlResultReader::LoadColumnDescriptions() {
    m_columns.reset(new (std::nothrow) CResultColumn[size_t(m_columnCount > 0 ? m_columnCount : 1)]);
    if (!m_columns) {
        RaiseError(m_errorContext.Get(), m_connection.Get(), kReportError, kErrorOutOfMemory, kResultReaderFile,
                   kSiteColumnsNoMemory, nullptr, nullptr);
        return 0;
    }
    MYSQL_FIELD* fields = nullptr;
    if (m_result != nullptr &&
        !GuardedClientCall(m_errorContext.Get(), m_connection.Get(), kResultReaderFile, kSiteFetchFields,
                           [&] { fields = gMySqlEntryPoints.mysql_fetch_fields(m_result); }))
        fields = nullptr;
    if (fields == nullptr) {
        m_columns.reset();
        return 0;
    }
    const int32_t codePage = m_connection->GetConnectionCodePage();
    int64_t total = m_maxLengthTotal;
    for (int32_t i = 0; i < m_columnCount; ++i) {
        const MYSQL_FIELD& field = fields[i];
        CResultColumn& column = m_columns[i];
        const CCodePageWideText name(codePage, field.name, field.name ? int64_t(field.name_length) : -1);
        column.name.AssignChars(name.GetWideText(), size_t(name.GetWideLength()));
        column.serverType = int32_t(field.type);
        column.declaredLength = int64_t(uint32_t(field.length));
        column.decimals = int32_t(field.decimals);
        column.charsetNumber = int32_t(field.charsetnr);
        column.fieldFlags = field.flags;
        total += int64_t(field.max_length);
        // An expression column reports no length (an empty text, say): the
        // lengths seen so far size it.
        if (column.declaredLength <= 0 && total != 0) column.declaredLength = total;
        const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
        if (field.type == MYSQL_TYPE_DECIMAL || field.type == MYSQL_TYPE_NEWDECIMAL)
            column.integerDigits =
                DecimalIntegerDigits(uint64_t(column.declaredLength), column.decimals, isUnsigned);
        CMySqlConnection::MapFieldType(&column.itemType, &column.itemSize, uint32_t(column.serverType),
                                       uint64_t(column.declaredLength), column.integerDigits, column.decimals,
                                       uint32_t(column.charsetNumber), isUnsigned);
    }
    m_maxLengthTotal = total;
    return 1;
}

int32_t CMySqlResultReader::GetColumnValue(CItemValue& value, int32_t column, int32_t) {
    if (m_row == nullptr) return 0;
    if (!CheckColumnIndex(column, kResultReaderFile, kSiteColumnAbove, kSiteColumnNegative)) return 0;
    if (!m_columns && !LoadColumnDescriptions()) return 0;
    const char* cell = m_row[column];
    const int64_t length = int64_t(m_lengths[column]);
    if (cell == nullptr) {
        value.SetNull();
        return 1;
    }
    const stCellRule rule = CellRule(m_columns[column], &value, *m_connection);
    switch (rule.form) {
    case stCellRule::kRawBytes: value.SetRawBytes(cell, length); return 1;
    case stCellRule::kWideText: return value.SetWideTextBound(reinterpret_cast<const char16_t*>(cell), length / 2);
    default: break;
    }
    const CCellBytes bytes(rule.form, cell, length);
    return value.SetServerData(bytes.Data(), bytes.Length(), rule.codePage, rule.rowPoint ? &m_hostPoint : nullptr);
}

int32_t CMySqlResultReader::GetColumnText(CHostValue& out, int32_t column, int32_t flag) {
    // The road of a host value that already is a UTF-16 text value of the
    // driver's class (what the value item's road hands over, so every read
    // after the first of a fetch loop); any other goes through the value item.
    if (m_row == nullptr || !m_columns || column < 0 || column >= m_columnCount || out.GetOps() != kStringValueOps ||
        out.GetTypeCode() != HOSTTYPE_STRING)
        return CSqlResultReader::GetColumnText(out, column, flag);
    const char* cell = m_row[column];
    if (cell != nullptr) {
        // The value item's rule for a plain text value, into the host string.
        const stCellRule rule = CellRule(m_columns[column], nullptr, *m_connection);
        if (rule.form == stCellRule::kRawBytes || rule.form == stCellRule::kWideText)
            return CSqlResultReader::GetColumnText(out, column, flag);
        const CCellBytes bytes(rule.form, cell, int64_t(m_lengths[column]));
        if (bytes.Length() > 0) {
            if (CHostString::AssignAnsiAsWideInValue(out, bytes.Data(), bytes.Length(), rule.codePage, m_spareText) !=
                HOSTSTATUS_OK)
                // Another code page, or no memory (nothing changed): the
                // value item's road converts or reports.
                return CSqlResultReader::GetColumnText(out, column, flag);
            out.ClearFlags();
            return 1;
        }
    }
    // A NULL or empty cell holds no buffer; one that was the value's alone is
    // kept for the next text.
    if (!m_spareText.IsNull() || !m_spareText.TakeUnsharedFromValue(out)) CHostString().GiveToValue(out);
    out.ClearFlags();
    if (cell == nullptr) out.SetNullFlag();
    return 1;
}

// ---- Errors.

int32_t CMySqlResultReader::ReportStatementError(uint32_t fileNumber, uint32_t siteNumber,
                                                 std::u16string_view statement, int32_t flag) {
    const int32_t result = CSqlResultReader::ReportStatementError(fileNumber, siteNumber, statement, flag);
    if (m_errorContext && m_errorContext->GetBaseCode() == kServerGoneAway &&
        !m_errorContext->IsLostConnectionAnalysisOff())
        AnalyseLostConnection(statement);
    return result;
}

namespace {

// The server's packet limit through a reader of its own, so that the
// failing reader's state is left alone.
int32_t QueryMaxAllowedPacket(CSqlConnection* connection, CErrorContext* context, CHostValue& out) {
    auto reader = CSharedRef<CMySqlResultReader>::Retain(new CMySqlResultReader(connection, context));
    return reader->ExecuteAndReadValue(out, 1, u"show variables like 'max_allowed_packet'");
}

}  // namespace

void CMySqlResultReader::AnalyseLostConnection(std::u16string_view text) {
    const char16_t* const statement = text.data() ? text.data() : u"";
    const int64_t length = int64_t(text.size());

    // The analysis reports into a context of its own, which is dropped with
    // whatever it holds; its own failures are not analysed again.
    auto analysis = CHostRef<CErrorContext>::Retain(new CErrorContext);
    analysis->SetLostConnectionAnalysisOff(true);
    CHostValue packet;
    int32_t found = QueryMaxAllowedPacket(m_connection.Get(), analysis.Get(), packet);
    // Inside a transaction the server has rolled the work back with the
    // session: a silent reconnection would let a later COMMIT report
    // success, so the connection stays lost until the transaction ends.
    CMySqlConnection* connection = MySqlConnection();
    if (!found && analysis->GetBaseCode() == kServerGoneAway && connection && !connection->IsTransactionActive() &&
        connection->Reconnect(analysis.Get()))
        found = QueryMaxAllowedPacket(m_connection.Get(), analysis.Get(), packet);
    analysis.Reset();
    if (!found || packet.IsEmpty() || packet.IsNull() || packet.ConvertTo(HOSTTYPE_INT32) >= 100) return;
    int32_t limit = 0;
    packet.GetStorage(&limit);
    if (limit <= 0 || int64_t(limit) >= length) return;

    int64_t startLength = length < kShownStatementStart ? length : kShownStatementStart;
    if (startLength == kShownStatementStart && platform::IsHighSurrogate(statement[startLength - 1])) --startLength;
    CTString start;
    start.AssignChars(statement, size_t(startLength));
    m_errorContext->ReportMessage(kReportError, kResultReaderFile, kSitePacketTooLarge, m_connection.Get(),
                                  kErrorPacketTooLarge, m_connection->GetDataSource(), kServerGoneAway, limit,
                                  length, start);
    m_errorContext->SetBaseCode(kServerGoneAway);
}
