// CSqlResultReader, the one road for every statement that may return rows:
// it runs one SQL text on one connection and reads its result (column
// descriptions, the current row, cells as item values and host values, row
// texts). The SQL functions, the catalog queries, the connection's scalar
// queries and the table cursors all use it. Statement parameters are never
// bound on the server: each marker of the host's parameter list
// (host/interfaces/HostSqlParameters.h) is replaced by the literal that the
// connection writes before the text is sent.
//
// This class does everything that does not touch the server; its server
// operations (execution, fetching, seeking, cells, column descriptions,
// affected rows) answer 0 here and are supplied by CMySqlResultReader
// (server/mysql/MySqlResultReader.h). CResultColumn describes one result
// column.
//
// States: reset (no result, end flag set), executed (a result is held, end
// flag set until the first fetch), positioned (a row is current, end flag 0),
// at end (end flag set again). ExecuteWithParameters always starts with a
// reset, so one reader runs several statements in turn.
//
// Invariants: the connection and the error context are counted for the
// reader's whole life; the column records exist only while a result with
// columns is held and are loaded on demand; the value item, once made, keeps
// the reader's error context and connection. Callers hold gDriverLock.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "core/DualTextBuffer.h"
#include "core/SharedObject.h"
#include "core/SharedRef.h"
#include "core/TString.h"
#include "host/HostRef.h"
#include "host/HostValue.h"
#include "host/interfaces/HostSqlParameters.h"

class CErrorContext;
class CHostString;
class CItemValue;
class CSqlConnection;

// One result column. The MySQL reader fills the name, declared length, item
// size, integer digits, decimals, server type code, character-set number,
// item type and field flags; the further text, key flag, table name and SQL
// name stay empty (a file description built from a result then uses its own
// name and the column's name).
struct CResultColumn {
    CTString name;  // converted from the connection's code page
    int64_t declaredLength = 0;
    int32_t itemSize = 0;
    int32_t integerDigits = 0;
    int32_t decimals = 0;
    int32_t serverType = 0;   // the MySQL column type
    CTString furtherText;     // copied into an item description with the server type
    int32_t charsetNumber = 0;
    int32_t itemType = 0;     // ITEM_ code (records/ItemTypes.h)
    int16_t keyFlag = 0;      // not 0: a key column of a description built from the result
    CTString tableName;
    CTString sqlName;
    uint32_t fieldFlags = 0;  // the client library's column flags (UNSIGNED_FLAG, ...)
};

class CSqlResultReader : public CSharedObject {
public:
    // Both counted. The context may be null (errors are then dropped).
    CSqlResultReader(CSqlConnection* connection, CErrorContext* context);
    ~CSqlResultReader() override;
    CSqlResultReader(const CSqlResultReader&) = delete;
    CSqlResultReader& operator=(const CSqlResultReader&) = delete;

    // ---- Virtual operations. Flag arguments are passed along unchanged;
    // column indexes are 0-based.
    // Resets, then runs the text; with a parameter list each marker is
    // replaced by its value's literal. 1, or 0 after a reported failure.
    virtual int32_t ExecuteWithParameters(std::u16string_view text, HostSqlParameterList parameters, int32_t flag);
    virtual int32_t GetAffectedRowCount(int64_t* count);
    // Reads the next row; 1 also at the end (the end flag tells).
    virtual int32_t FetchNext(int32_t flag);
    // The next fetch reads the row at 0-based offset `row`.
    virtual int32_t SeekRow(int64_t row);
    // The cell as HOSTTYPE_STRING or HOSTTYPE_BINARY into the host value,
    // which takes the value item's value over (the buffer the host value held
    // is reused when nobody shares it); the host value is unchanged on failure.
    virtual int32_t GetColumnText(CHostValue& out, int32_t column, int32_t flag);
    virtual int32_t GetColumnValue(CItemValue& value, int32_t column, int32_t flag);
    virtual int32_t GetColumnBinary(CHostValue& out, int32_t column, int32_t flag);
    virtual int32_t ResetResult();
    virtual int32_t FreeResult();
    virtual int32_t LoadColumnDescriptions();
    // The connection reports its current server error at the location.
    virtual int32_t RaiseConnectionError(uint32_t fileNumber, uint32_t siteNumber);
    // The server's error, then the connection's data source, database and
    // user and the statement (cut to 5000 characters; none without data) in
    // its debug lines.
    virtual int32_t ReportStatementError(uint32_t fileNumber, uint32_t siteNumber, std::u16string_view statement,
                                         int32_t flag);
    // Appends the literal of a parameter's value to the statement.
    virtual int32_t AppendParameterLiteral(CDualTextBuffer& statement, int32_t index, const CHostValue& value);
    // The text in the connection's code page, `length` bytes (-1: up to the NUL).
    virtual int32_t RunNarrowText(const char* text, int64_t length, HostSqlParameterList parameters, int32_t flag);
    // The text (none without data: the empty text), converted to the
    // connection's code page and run.
    virtual int32_t RunWideText(std::u16string_view text, HostSqlParameterList parameters, int32_t flag);
    virtual int32_t RunText(CDualTextBuffer& text, HostSqlParameterList parameters, int32_t flag);

    // ---- Plain operations.
    int32_t GetErrorContext(CErrorContext** context) const;
    void ClearError();
    int32_t GetColumnCount(int32_t* count) const;
    // The column's record (loaded on first use), or null after error 50 (index
    // not below the count) or 51 (negative index).
    const CResultColumn* GetColumn(int32_t index);
    const char16_t* GetColumnName(int32_t index);
    // The name as a HOSTTYPE_WIDE_CSTRING text; 0 for no such column.
    int32_t GetColumnNameValue(CHostValue& out, int32_t index);
    // Every column name, joined by CRLF, as a HOSTTYPE_STRING text.
    int32_t GetColumnNamesText(CHostValue& out);
    // The current row's cells as text, `separator` between them (none when
    // null), the first `columnCount` columns (all when 0 or less). A NULL
    // cell adds nothing. Error 7 without a current row.
    int32_t GetRowText(CTString& out, const char16_t* separator, int32_t columnCount, int32_t flag);
    int32_t GetRowTextValue(CHostValue& out, const char16_t* separator, int32_t columnCount, int32_t flag);
    // Runs the text, fetches once and reads the column as text into `out`
    // (unchanged when there is no row); the result is reset afterwards.
    int32_t ExecuteAndReadValue(CHostValue& out, int32_t column, const char16_t* text);
    int32_t ResetAndRunNarrowText(const char* text, int64_t length, int32_t flag);
    // The item value through which cells become host values, made on first
    // use (no reference for the caller).
    CItemValue* GetValueItem();
    // Parameter `index` of the host's list: its marker and a copy of its
    // value (a file's content for a value that names a file). 1 or 0.
    int32_t GetParameterPiece(CHostValue& value, int32_t* markerPosition, int32_t* markerLength,
                              HostSqlParameterList parameters, int32_t index);

    CSqlConnection* GetConnection() const { return m_connection.Get(); }
    CErrorContext* GetErrorContextPointer() const { return m_errorContext.Get(); }
    int32_t GetQueryId() const { return m_queryId; }
    bool IsResultOpen() const { return m_resultOpen != 0; }
    bool IsAtEnd() const { return m_endFlag != 0; }
    int64_t GetRowCount() const { return m_rowCount; }
    int64_t GetCurrentRowIndex() const { return m_currentRow; }
    // The sum of the column maximum lengths the last result reported.
    int64_t GetMaxLengthTotal() const { return m_maxLengthTotal; }

    // The number of readers made so far in the process (the last query id).
    static int32_t QueryIdCount();

    // Statement texts shown in errors are cut to this many characters.
    static constexpr int64_t kShownStatementLength = 5000;
    // The first `length` characters of a statement as an error shows it: at
    // most kShownStatementLength, never ending inside a surrogate pair.
    static int64_t ShownStatementLength(const char16_t* statement, int64_t length);

protected:
    // Error 50 (index not below the count) or 51 (negative) at the location;
    // true for a valid index.
    bool CheckColumnIndex(int32_t index, uint32_t fileNumber, uint32_t siteAbove, uint32_t siteNegative);
    // The dual text buffers of statements and literals: narrow in the
    // connection's code page, so literal bytes reach the server unchanged.
    void PrepareStatementBuffer(CDualTextBuffer& buffer) const;

    // Given back in the reverse of this order: the value item, the columns,
    // the connection, the error context.
    CHostRef<CErrorContext> m_errorContext;
    CSharedRef<CSqlConnection> m_connection;
    int32_t m_resultOpen = 0;
    int64_t m_rowCount = 0;
    int64_t m_currentRow = -1;
    int32_t m_columnCount = 0;
    std::unique_ptr<CResultColumn[]> m_columns;
    int32_t m_endFlag = 1;
    int64_t m_maxLengthTotal = 0;
    int32_t m_queryId = 0;
    CSharedRef<CItemValue> m_valueItem;

private:
    int32_t RunParameterList(std::u16string_view text, HostSqlParameterList parameters, int32_t flag);
    // The cell as `hostType` (text or binary) into `out`, which the value is
    // moved into; out is left as it was when the read fails.
    int32_t ReadCellInto(CHostValue& out, uint32_t hostType, int32_t column, int32_t flag);
    // The cell as text into the value item, converted into `room`'s buffer
    // when it holds one (the buffer then belongs to the value).
    int32_t ReadCellAsText(int32_t column, int32_t flag, CHostString& room);
};
