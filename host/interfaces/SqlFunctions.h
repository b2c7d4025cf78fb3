// The SQL-function object as the host sees it: the object the root hands out
// through QueryInterface(1) (host/interfaces/DriverRoot.h), serving the
// host's SQL functions on numeric identifiers: connect and get a connection
// identifier, run SQL text and get a query identifier, fetch rows and read
// the column count, names, texts and values, close the query, run
// transactions and lock tables and records. Slots 0 to 38 are called by
// position in the host's order; the driver implements them in
// server/SqlFunctionInterface.h, where its further operations follow.
//
// Identifiers: 0 stands for none. Column numbers given by the host are
// 1-based. Arguments the driver never reads are typed void* and named unused.
// Results are 1 or 0 unless a slot says otherwise; after a 0 the host reads
// the error from GetErrorContext (or, for a query, GetQueryErrorContext).
#pragma once

#include <cstdint>

class CHostValue;
class IErrorContext;
class IFileDescription;
class IHostConnectionDescription;
struct stHostSqlParameterList;

class ISqlFunctionInterface {
public:
    virtual int32_t GetInterfaceVersion() = 0;  // 0: 4
    virtual int32_t GetSecondVersion() = 0;     // 1: 2
    virtual int64_t Reserved2() = 0;            // 2: -1
    virtual int64_t Reserved3() = 0;            // 3: -1
    virtual void Reserved4() = 0;               // 4
    virtual int32_t AddRef() = 0;               // 5: the host count after it
    virtual int32_t Release() = 0;              // 6: the host count left
    virtual IErrorContext* GetErrorContext() = 0;  // 7: no reference added
    virtual int64_t Reserved8() = 0;   // 8 to 13: 0
    virtual int64_t Reserved9() = 0;
    virtual int64_t Reserved10() = 0;
    virtual int64_t Reserved11() = 0;
    virtual int64_t Reserved12() = 0;
    virtual int64_t Reserved13() = 0;
    virtual int64_t Reserved14() = 0;  // 14, 15: 1
    virtual int64_t Reserved15() = 0;
    // 16: a connection of its own for the description; its identifier out.
    virtual int32_t SqlConnect(int32_t* connectionId, IHostConnectionDescription* description) = 0;
    virtual int32_t SqlDisconnect(int32_t connectionId) = 0;  // 17: 1
    virtual int64_t UnsupportedSqlOperation() = 0;            // 18: 0 after error 8
    virtual int32_t ListTables(CHostValue* out, int32_t connectionId, const char16_t* extraClause,
                               int32_t flags) = 0;  // 19
    // 20: the names of all columns joined by CR LF.
    virtual int32_t GetColumnNames(CHostValue* out, void* unused, int32_t queryId, void* unused2) = 0;
    virtual int32_t ListColumns(CHostValue* out, int32_t connectionId, const char16_t* table,
                                int32_t flags) = 0;  // 21
    // 22, 23: a file description (host/interfaces/FileDescription.h) of the
    // query's columns or of the table, with one host reference; null when
    // it cannot be made (the reason is in the error context).
    virtual IFileDescription* DescribeQueryResult(void* unused, int32_t queryId, void* unused2) = 0;
    virtual IFileDescription* DescribeTable(int32_t connectionId, const char16_t* table) = 0;
    virtual int32_t GetNativeTypeList(CHostValue* out) = 0;  // 24: 1
    // 25: runs the text with its parameters (null: none); the query
    // identifier out, 0 when the statement gave no result set.
    virtual int32_t SqlExec(int32_t* queryId, int32_t connectionId, const char16_t* sql,
                            const stHostSqlParameterList* parameters, int32_t flag) = 0;
    virtual int32_t SqlClose(void* unused, int32_t queryId) = 0;  // 26: 1
    // 27: the query's error context out; 0 for query identifier 0.
    virtual int32_t GetQueryErrorContext(IErrorContext** context, void* unused, int32_t queryId) = 0;
    virtual int32_t GetColumnCount(int32_t* count, void* unused, int32_t queryId) = 0;  // 28
    virtual int32_t GetColumnName(CHostValue* out, void* unused, int32_t queryId, int32_t column,
                                  void* unused2) = 0;  // 29
    // 30: 1 when a row was read, 0 at the end or on failure.
    virtual int32_t SqlFetch(void* unused, int32_t queryId, int32_t flag) = 0;
    virtual int32_t GetRowText(CHostValue* out, void* unused, int32_t queryId, const char16_t* separator,
                               int32_t columnCount, int32_t flag) = 0;  // 31
    virtual int32_t GetColumnText(CHostValue* out, void* unused, int32_t queryId, int32_t column,
                                  int32_t flag) = 0;  // 32
    virtual int32_t GetColumnBinary(CHostValue* out, void* unused, int32_t queryId, int32_t column,
                                    int32_t flag) = 0;  // 33
    virtual int32_t SqlTransactionBegin(void* unused, int32_t connectionId) = 0;  // 34
    virtual int32_t SqlTransactionCommit(int32_t connectionId) = 0;               // 35
    virtual int32_t SqlTransactionRollback(int32_t connectionId) = 0;             // 36
    virtual int32_t LockTable(int32_t connectionId, const char16_t* table, int32_t lockArgument) = 0;  // 37
    virtual int32_t LockRecords(int32_t connectionId, const char16_t* statement,
                                int32_t lockArgument) = 0;  // 38

protected:
    ISqlFunctionInterface() = default;
    ISqlFunctionInterface(const ISqlFunctionInterface&) = default;
    ISqlFunctionInterface& operator=(const ISqlFunctionInterface&) = default;
    ~ISqlFunctionInterface() = default;
};
