// CMySqlResultReader, the result reader (server/SqlResultReader.h) that talks
// to the server through the run-time loaded client library
// (server/mysql/ClientLibrary.h): it sends the text on its connection's
// handle (server/mysql/MySqlConnection.h), stores the result at the client
// or streams it, walks and drains the further results of a statement list,
// describes the columns from the library's MYSQL_FIELD records and maps their
// types to item types (server/mysql/MySqlFieldTypes.h), fetches and seeks
// rows, turns cells into item values (records/ItemValue.h), and analyses a
// lost connection. The SQL-function object and the table cursors make them.
//
// Invariants: the MYSQL handle is the connection's and is never closed here;
// the current row and its cell lengths belong to the held result and are
// null without one; a streamed result is read to its end before it is freed,
// so the connection is free for the next statement; every call into the
// library goes through the guard. Callers hold gDriverLock.
#pragma once

#include <mysql.h>

#include <cstdint>

#include "host/HostString.h"
#include "records/ServerNumber.h"
#include "server/SqlResultReader.h"

class CMySqlConnection;

class CMySqlResultReader final : public CSqlResultReader {
public:
    CMySqlResultReader(CSqlConnection* connection, CErrorContext* context);
    ~CMySqlResultReader() override;

    int32_t GetAffectedRowCount(int64_t* count) override;
    int32_t FetchNext(int32_t flag) override;
    int32_t SeekRow(int64_t row) override;
    int32_t GetColumnValue(CItemValue& value, int32_t column, int32_t flag) override;
    // Into a host value that is a UTF-16 text value of the driver's class, a
    // cell of a row in a code page that converts in one pass goes straight,
    // with the result of the value item's road, which every other read takes
    // (and which reports the failures).
    int32_t GetColumnText(CHostValue& out, int32_t column, int32_t flag) override;
    int32_t FreeResult() override;
    int32_t LoadColumnDescriptions() override;
    int32_t ReportStatementError(uint32_t fileNumber, uint32_t siteNumber, std::u16string_view statement,
                                 int32_t flag) override;
    int32_t RunNarrowText(const char* text, int64_t length, HostSqlParameterList parameters, int32_t flag) override;

    // Reads one row and its cell lengths: 1 with a row (index + 1, end flag
    // 0) or at the end (end flag 1), 0 after a reported error. The row
    // counting of a table cursor calls it as FetchRowRaw.
    int32_t FetchRowAndLengths();
    int32_t FetchRowRaw() { return FetchRowAndLengths(); }

    // Stored results (1, the default) or streamed ones (0); a table cursor
    // streams the rows it only counts.
    void SetStoreMode(bool store) { m_storeMode = store ? 1 : 0; }
    bool IsStoreMode() const { return m_storeMode != 0; }
    bool IsStreaming() const { return m_streaming != 0; }
    void ClearStreaming() { m_streaming = 0; }

private:
    CMySqlConnection* MySqlConnection() const;
    MYSQL* Handle() const;
    // Reports "not connected" through the connection when it has no handle.
    bool CheckHandle();
    // The text's first result set, stored or streamed, into the result
    // handle (null when no statement returned rows): the results of
    // statements without rows before it are stepped over. 1, or 0 after a
    // reported error.
    int32_t TakeFirstResultSet(bool store);
    int32_t StoreResult();
    int32_t UseResult();
    // Drains the results after a streamed one, once; 1 or 0 (a failing
    // statement among them is reported).
    int32_t EndStreamedResult();
    // Reads away the results that follow the current one in a statement
    // list; a failing statement among them is reported. 1 or 0.
    int32_t DrainFurtherResults();
    // Whether another result follows; false after a fault (reported).
    bool MoreResultsExist(bool* more);
    // mysql_errno of the handle at the guarded site; false after a fault.
    bool ReadErrorNumber(uint32_t site, unsigned int* number);
    void AnalyseLostConnection(std::u16string_view statement);

    MYSQL_RES* m_result = nullptr;
    MYSQL_ROW m_row = nullptr;
    int32_t m_streaming = 0;
    unsigned long* m_lengths = nullptr;
    int32_t m_storeMode = 1;
    // 1 while the results after a streamed result are still to be drained.
    int32_t m_furtherResultsPending = 0;
    // A text buffer left over (by a NULL or empty cell, or one too small),
    // for the next text.
    CHostString m_spareText;
    // Whether the host reads a number cell's '.' as its decimal point, for
    // the current row.
    stHostPointCache m_hostPoint;
};
