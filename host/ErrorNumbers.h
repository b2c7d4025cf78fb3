// The error identifiers the driver raises, each named once: every failing
// place names its row of gstErrorDef (host/ErrorDefinitions.cpp) by one of
// these. The comment gives the gist of the row's message.
#pragma once

#include <cstdint>

inline constexpr uint32_t kErrorNoItems = 1;                   // the file description has no items
inline constexpr uint32_t kErrorNoStatement = 2;               // the query has no statement to run again
inline constexpr uint32_t kErrorNotCompleted = 4;              // the operation could not be completed
inline constexpr uint32_t kErrorNoCursor = 5;                  // no cursor is open on the key
inline constexpr uint32_t kErrorUnknownKey = 6;                // the key is not an item of the file
inline constexpr uint32_t kErrorNoCurrentRecord = 7;           // no current record for the operation
inline constexpr uint32_t kErrorNotSupported = 8;              // the operation is not supported
inline constexpr uint32_t kErrorNoActiveTransaction = 9;       // no active transaction of that name
inline constexpr uint32_t kErrorInnerTransactionActive = 10;   // a transaction's inner one is still active
inline constexpr uint32_t kErrorNoSuchPosition = 11;           // the saved position does not exist
inline constexpr uint32_t kErrorOutOfMemory = 12;              // not enough memory
inline constexpr uint32_t kErrorRecordNotFound = 13;           // the record was not found
inline constexpr uint32_t kErrorNotConnected = 14;             // no connection is open
inline constexpr uint32_t kErrorCannotOpen = 15;               // a file or table cannot be opened
inline constexpr uint32_t kErrorSqlLayer = 16;                 // two modules are not compatible
inline constexpr uint32_t kErrorNoConditionKey = 17;           // the filter condition names no key
inline constexpr uint32_t kErrorBadRecordNumber = 18;          // only record number 0 is accepted
inline constexpr uint32_t kErrorUnresolvedHandle = 19;         // the file is not open
inline constexpr uint32_t kErrorItemNotOnServer = 20;          // an item is missing from the server's table
inline constexpr uint32_t kErrorServer = 22;                   // the server reported an error
inline constexpr uint32_t kErrorClientFault = 23;              // a fault inside the client library
inline constexpr uint32_t kErrorNoSuchItem = 26;               // the table has no item of that name
inline constexpr uint32_t kErrorClientNotLoadable = 27;        // the client library cannot be loaded
inline constexpr uint32_t kErrorLockOutsideTransaction = 29;   // a lock asked for outside a transaction
inline constexpr uint32_t kErrorTableNotOnServer = 30;         // the table is not on the server or has no columns
inline constexpr uint32_t kErrorSelfReference = 32;            // a calculated column refers to itself
inline constexpr uint32_t kErrorNotOnTextQuery = 35;           // not possible on a query from an SQL text
inline constexpr uint32_t kErrorClientFunctionMissing = 37;    // a function is missing from the client library
inline constexpr uint32_t kErrorQueryCondition = 41;           // a filter on an SQL-text query
inline constexpr uint32_t kErrorDateTimeUnreadable = 43;       // a date or time value cannot be read
inline constexpr uint32_t kErrorUnsupportedConstruct = 48;     // a construct the server does not support
inline constexpr uint32_t kErrorColumnAbove = 50;              // a column index beyond the result's columns
inline constexpr uint32_t kErrorColumnInvalid = 51;            // a column index that is not valid
inline constexpr uint32_t kErrorBadParameterList = 52;         // a statement or parameter list it cannot use
inline constexpr uint32_t kErrorConversion = 53;               // a host value that an item cannot store
inline constexpr uint32_t kErrorLockNeedsCompleteCache = 55;   // a lock mode that needs the whole result
inline constexpr uint32_t kErrorNoSsl = 75;                    // the client library has no SSL support
inline constexpr uint32_t kErrorConnectionOptions = 76;        // the connection options cannot be set
inline constexpr uint32_t kErrorTextNotRepresentable = 77;     // a text its code page cannot carry
inline constexpr uint32_t kErrorNoHandle = 78;                 // no connection handle could be made
inline constexpr uint32_t kErrorConnectFailed = 79;            // the connection could not be made
inline constexpr uint32_t kErrorOrderCannotFindRecord = 83;    // the held record is not found in the key's order
inline constexpr uint32_t kErrorConnectTextUnconvertible = 84; // a connection text its code page cannot carry
inline constexpr uint32_t kErrorOptionValue = 85;              // a connection option's value is not valid
inline constexpr uint32_t kErrorOptionRepeated = 86;           // a connection option given twice
inline constexpr uint32_t kErrorPacketTooLarge = 320101;       // a statement beyond the server's packet size
