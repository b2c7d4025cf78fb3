// CMySqlConnection, the one concrete connection: a CSqlConnection
// (server/SqlConnection.h) that talks to a MySQL server through the run-time
// loaded client library (server/mysql/ClientLibrary.h). It holds the open
// sequence (library, handle, character set, SSL, connect, server version,
// SET NAMES), the close, statement execution and the reporting of the
// server's errors; every call into the library goes through the guard.
//
// Character sets: a connection speaks code page 1252 (latin1 on the server)
// or UTF-8 (65001; utf8mb4 on servers that have it). UTF-8 is chosen before
// connecting when Unicode support is on and a connection text cannot be
// written in 1252, and after connecting when both the server and the client
// library are 4.1 or later; otherwise Unicode support is switched off.
//
// Failing safe: the options are checked before anything is opened (a bad
// value or a repeated key fails every open, naming the key); the connect,
// read and write timeouts of the library come from the connection and
// command timeouts, so a frozen server costs a statement its timeout, not
// the process-wide lock for good; TLS asked for (an SSL text, or an SSL Mode
// that enforces it) is checked after the connect, and a session that is not
// encrypted is closed and refused, never used in plaintext. A statement that
// finds the session gone marks the connection lost; outside a transaction the
// next statement opens it again, inside one it stays lost (the server rolled
// the work back) until the transaction's end has failed on it.
//
// Invariants: the handle is null exactly when no open is in progress and the
// connection is not open (a failed open closes the handle it made); no call
// reaches the library with a null handle. "Server Port", "Client Flag" and
// "Unix Socket" are read once, at the first open, and kept for every reopen.
// Callers hold gDriverLock.
#pragma once

#include <mysql.h>

#include <cstdint>

#include "server/SqlConnection.h"

class CCodePageText;

class CMySqlConnection final : public CSqlConnection {
public:
    CMySqlConnection(const char16_t* name, IHostConnectionDescription* description);
    ~CMySqlConnection() override;

    // Open without (Open) or with (OpenCreatingDatabase) the creation of a
    // missing database; 1 when the connection is open afterwards.
    int32_t Open(CErrorContext* context) override;
    int32_t OpenCreatingDatabase(CErrorContext* context) override;
    int32_t IsOpen() const override { return m_open; }
    // Closes the handle; 1, or 0 after a fault in the library.
    int32_t Close(CErrorContext* context) override;
    int32_t ResolvesKeyItems() const override { return 1; }
    // Error 22 (data source, server error number; the server's text as a
    // line; the number as base code) at the caller's location. Answers 1 when
    // the number could be read (also when it is 0 and nothing is reported).
    int32_t RaiseNativeError(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber) override;
    // 8 for 1048 (column cannot be NULL), 3 for 1062 (duplicate key), 2 for
    // 1205 (lock wait timeout), 0 otherwise.
    int32_t NativeErrorCategory(int32_t serverError) const override;
    // Sends a statement (converted to the connection's code page) and reads
    // away every result it produced; 1 or 0. A connection that lost its
    // session outside a transaction is opened again first.
    int32_t ExecuteSql(CErrorContext* context, const char16_t* statement) override;
    // "COMMIT" and "ROLLBACK" run on the session as it is, never reopened.
    int32_t ExecuteCommit(CErrorContext* context) override;
    int32_t ExecuteRollback(CErrorContext* context) override;
    // Escaped by the client library on the handle (server/mysql/MySqlStringLiteral.cpp).
    int32_t StringLiteral(CErrorContext* context, CDualTextBuffer& out, uint32_t hostType, const void* data,
                          int64_t byteLength) override;

    // The client-API name of a type number (server/mysql/MySqlFieldTypes.h).
    int32_t NativeTypeName(CTString& out, int32_t typeNumber) override;
    // The item type and slot size of a result column, and whether a
    // character-set number holds Unicode text (server/mysql/MySqlFieldTypes.h).
    static void MapFieldType(int32_t* itemType, int32_t* size, uint32_t typeNumber, uint64_t length,
                             int32_t integerDigits, int32_t decimals, uint32_t charsetNumber, bool isUnsigned);
    static bool IsUnicodeCharsetNumber(uint32_t charsetNumber);
    // Statements with rows run through the SQL-function object's reader,
    // which is released at once (server/mysql/MySqlConnectionStatements.cpp).
    int32_t ExecuteSqlWithResult(CErrorContext* context, const char16_t* statement) override;
    // "SELECT * FROM %s FOR UPDATE", the table name quoted part by part.
    int32_t LockTable(CErrorContext* context, const char16_t* table) override;
    // The MySQL names of the column type map, some by server version
    // (server/mysql/MySqlColumnTypeNames.cpp).
    int32_t RegisterColumnTypeNames(CColumnTypeMap& map) override;

    // mysql_errno of the handle; 1, or 0 after a fault or without a handle.
    int32_t GetNativeErrorNumber(CErrorContext* context, int32_t* number);
    bool IsServerAtLeast41() const;
    bool IsServerAtLeast412() const;
    // The connect options, read (and removed from the extended information)
    // at the first open.
    int32_t GetServerPortOption();
    int32_t GetClientFlagOption();
    // Null when absent or empty.
    const char16_t* GetUnixSocketOption();
    // The client flags of the last connect.
    uint64_t GetConnectFlags() const { return m_connectFlags; }
    // The client handle, null when closed.
    MYSQL* GetHandle() const { return m_handle; }
    // Whether a statement found the session gone (the server went away,
    // the connection broke or timed out, the session was killed) since the
    // last open. Close and a new open clear it.
    bool IsLost() const override { return m_lost; }
    // Closes and opens again; a failed open leaves the connection lost, so
    // that the next statement tries again. 1 or 0.
    int32_t Reconnect(CErrorContext* context);
    // Before a statement: a lost connection outside a transaction is opened
    // again (Reconnect); inside one it stays as it is. 1, or 0 when the
    // reopen failed (reported).
    int32_t ReopenIfLost(CErrorContext* context);
    // mysql_more_results of the handle (false without one), guarded at the
    // caller's site; false after a fault.
    bool MoreResultsExist(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber, bool* more);

private:
    int32_t Connect(CErrorContext* context, bool createDatabase);
    void ReadConnectOptions();
    int32_t InitHandle(CErrorContext* context);
    int32_t SetCharset(CErrorContext* context, bool utf8);
    int32_t SetUtf8CharsetIfNeeded(CErrorContext* context, bool sslUsed, const char16_t* const* texts, int count);
    int32_t SetTimeouts(CErrorContext* context);
    int32_t SetSslMode(CErrorContext* context);
    // After the connect: the session must be encrypted; otherwise error 22
    // over client error 2026, then 79.
    int32_t CheckEncrypted(CErrorContext* context);
    int32_t SetSsl(CErrorContext* context);
    int32_t RealConnect(CErrorContext* context, bool createDatabase, const char16_t* dataSource, const char16_t* user,
                        const char16_t* password, const char16_t* database, const char16_t* socket);
    int32_t ConnectCall(CErrorContext* context, uint32_t site, const char16_t* dataSource, const char16_t* user,
                        const char16_t* password, const char16_t* database, const char16_t* socket);
    int32_t CreateDatabase(CErrorContext* context, const char16_t* dataSource, const char16_t* user,
                           const char16_t* password, const char16_t* database, const char16_t* socket);
    int32_t ReadServerVersion(CErrorContext* context);
    int32_t SetNames(CErrorContext* context);
    int32_t DrainResults(CErrorContext* context);
    int32_t RunStatement(CErrorContext* context, const char16_t* statement, bool mayReopen);
    // Error 22 of a server or client error number and its text.
    void ReportServerError(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber, int32_t number,
                           const char16_t* text);
    // Ends a failed open: the handle is closed and the open flag cleared.
    void AbandonOpen(CErrorContext* context);
    void ReportNotConnected(CErrorContext* context, uint32_t site);
    // Reports error 77 for a text the code page could not take; `shown` is
    // the statement to name, null for a connect text.
    bool CheckConverted(CErrorContext* context, const CCodePageText& text, const char16_t* shown);
    // A connect text (`field` names it) the connection's code page cannot
    // carry: error 84, false.
    bool CheckConnectText(CErrorContext* context, const char16_t* text, const char16_t* field);

    int32_t m_open = 0;
    MYSQL* m_handle = nullptr;
    bool m_lost = false;

    bool m_connectOptionsRead = false;
    int32_t m_serverPort = 0;
    int32_t m_clientFlag = 0;
    CTString m_unixSocket;
    uint64_t m_connectFlags = 0;
    // The number the last RaiseNativeError read.
    int32_t m_lastNativeError = 0;
};
