// CSqlConnection, the connection object on which every statement of the
// driver runs. The root object creates one per host connection description
// and pool key; the connection copies the description's extended-information
// text, reads and removes its options from that copy, keeps the two code
// pages that every text exchanged with the server needs (the host's ANSI code
// page and the connection's), and offers the operations the rest of the
// driver calls: open and close, server error mapping, identifier quoting and
// the connection information added to every error it is the source of.
//
// The class is abstract; the one concrete class is CMySqlConnection
// (server/mysql/MySqlConnection.h). Its virtual operations are driver-side
// only (the host never calls a connection by position).
//
// Invariants: the host description is held (its AddRef) for the whole life
// of the connection; options are removed from the connection's own copy of
// the extended information, never from the host's text; the password is read
// from the description only when it is handed to the client library's
// connect and is never stored, logged or put into an error. Nothing here
// locks: callers hold gDriverLock.
#pragma once

#include <cstdint>
#include <vector>

#include "core/SharedObject.h"
#include "core/TString.h"
#include "host/ErrorContext.h"
#include "host/HostRef.h"
#include "host/interfaces/HostConnectionDescription.h"
#include "server/RootReference.h"

class CColumnTypeMap;
class CDualTextBuffer;
class CHostValue;
class CSqlTransaction;
class IItemDescription;

// The SQL dialect of a connection: 0 generic, 5 MySQL.
enum SQL_DIALECT_KIND : int32_t {
    SQL_DIALECT_GENERIC = 0,
    SQL_DIALECT_KIND_2 = 2,
    SQL_DIALECT_MYSQL = 5,
};

// Cursor locations ("TK Cursor Location", or the description's cursor options).
inline constexpr int32_t kCursorLocationDefault = 0;
inline constexpr int32_t kCursorLocationClient = 1;
inline constexpr int32_t kCursorLocationServer = 2;

// The rows per fetch block when neither the option nor the host gives one.
inline constexpr int64_t kRowsPerFetchBlockUnset = -2;

class CSqlConnection : public CSharedObject, public IErrorDetailSource {
public:
    CSqlConnection(const char16_t* name, IHostConnectionDescription* description);
    ~CSqlConnection() override;
    CSqlConnection(const CSqlConnection&) = delete;
    CSqlConnection& operator=(const CSqlConnection&) = delete;

    // ---- Virtual operations, in the order of the class's table.
    virtual int32_t Open(CErrorContext* context) = 0;
    virtual int32_t IsOpen() const = 0;
    virtual int32_t Close(CErrorContext* context) = 0;
    // Asked by the table cursor when it writes an ORDER BY on a key.
    virtual int32_t ResolvesKeyItems() const { return 0; }
    // An ORDER BY may name an expression by its select-list position.
    virtual int32_t OrdersBySelectPosition() const { return 1; }
    virtual int32_t ClosesCursorsOnCommit() const { return 0; }
    virtual int32_t ReservedQuery8() const { return 1; }
    virtual bool IsDialectKind2() const { return m_dialectKind == SQL_DIALECT_KIND_2; }
    // Position up to which ORDER BY rewriting copies the statement's own text.
    virtual int32_t OrderByCopyEnd() const { return 0; }
    virtual int32_t ReservedQuery11() const { return 0; }
    virtual int32_t NullSortsLowest() const { return 1; }
    virtual int32_t ReadsLastAutoId() const { return 0; }
    virtual int32_t ReservedQuery14() const { return 1; }
    // CREATE INDEX names are the key's own name, not prefixed with the table.
    virtual int32_t PrefixesIndexNames() const { return 0; }
    // Open, creating a missing database.
    virtual int32_t OpenCreatingDatabase(CErrorContext* context) { return Open(context); }
    // The "TK RECORD LOCK" text, empty when not given.
    virtual const CTString& GetRecordLockText() const { return m_recordLockText; }
    virtual int32_t LocksRecords() const { return 0; }
    // Reports error 8 (not supported) naming the table; answers 0.
    virtual int32_t UnsupportedTableCommand(CErrorContext* context, const void* unused, const char16_t* table);
    // Reports the client library's current error at the caller's location.
    virtual int32_t RaiseNativeError(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber);
    // The report level category of a server error number (0: none).
    virtual int32_t NativeErrorCategory(int32_t serverError) const;
    virtual int32_t MaxOrderByTerms() const { return 2147483647; }
    // The connection's information in an error it is the source of (client
    // and server versions, labelled debug lines; never the password).
    void AddInformationToError(CXError& error) override;
    // The name of a server type number (0: none known).
    virtual int32_t NativeTypeName(CTString& out, int32_t typeNumber);
    virtual int32_t AlternateTypeAllowed() const { return 0; }
    // Runs a statement that returns no rows; answers 1 or 0.
    virtual int32_t ExecuteSql(CErrorContext* context, const char16_t* statement) = 0;
    // Called after every commit or rollback that ends a transaction.
    virtual void AfterTransactionEnd(CSqlTransaction* transaction);
    // Splits the stored server version text into major, minor and patch.
    virtual int32_t ParseServerVersion(CErrorContext* context);
    // The second pass of the column type map: the entries this server names
    // differently from the generic ones (server/ColumnTypeNames.h). The
    // generic connection keeps the generic entries; 1, or 0 when an entry
    // could not be entered.
    virtual int32_t RegisterColumnTypeNames(CColumnTypeMap& map);

    // ---- Statements and transactions (server/SqlTransaction.cpp).
    // "BEGIN", "COMMIT" and "ROLLBACK" through ExecuteSql.
    virtual int32_t ExecuteBegin(CErrorContext* context);
    virtual int32_t ExecuteCommit(CErrorContext* context);
    virtual int32_t ExecuteRollback(CErrorContext* context);
    // A new transaction object of this connection at the nesting level
    // (0 the top), with one driver reference for the caller; null when it
    // cannot be made.
    virtual CSqlTransaction* NewTransaction(int32_t level);
    // Locks the table for the transaction; 1 or 0.
    virtual int32_t LockTable(CErrorContext* context, const char16_t* table);
    // Runs the statement followed by " FOR UPDATE", dropping its rows.
    virtual int32_t ExecuteForUpdate(CErrorContext* context, const char16_t* statement);
    // Runs a statement that may return rows; the rows are dropped.
    virtual int32_t ExecuteSqlWithResult(CErrorContext* context, const char16_t* statement);
    // Runs the statement and copies the column (from 0) of its first row as
    // text into `out` (unchanged without a row); 1 or 0.
    virtual int32_t ExecuteScalar(CErrorContext* context, CHostValue& out, int32_t column,
                                  const char16_t* statement);
    // Named, nestable transactions: a begin inside an active transaction
    // opens an inner level; commit and rollback address a level by name
    // (compared without regard to case) or, without one, the innermost.
    // The connection is opened first by a begin. 1 or 0.
    int32_t BeginTransaction(CErrorContext* context, const char16_t* name);
    int32_t CommitTransaction(CErrorContext* context, const char16_t* name);
    int32_t RollbackTransaction(CErrorContext* context, const char16_t* name);

    // ---- The host description, by position. Texts are never null.
    IHostConnectionDescription* GetHostDescription() const { return m_description.Get(); }
    const char16_t* GetUserName() const;
    // Only for the client library's connect call.
    const char16_t* GetPassword() const;
    const char16_t* GetDataSource() const;
    const char16_t* GetHostDatabase() const;
    const char16_t* GetProviderText() const;
    const char16_t* GetHostInfoText() const;

    // The value of an option of the connection's extended information (empty
    // when absent); with `remove` the key=value pair leaves the copy. Answers
    // whether the key was there.
    bool GetOption(CTString& value, const char16_t* key, bool remove);
    // "Initial Catalog" of the extended information, else of the provider
    // text, else the host's database; cached once not empty.
    const CTString& GetDatabaseName();
    // True when the host has closed it and no transaction is active.
    bool CanDisconnect() const;
    // Named locks of the server (GET_LOCK) that the session holds for the
    // driver, by the SQL expression of their names: kept until the end of
    // the transaction they were taken in (a commit or rollback that leaves
    // none active gives them back), or of the statement when no transaction
    // is active (ReleaseNamedLocks).
    bool HoldsNamedLock(const CTString& name) const;
    void KeepNamedLock(const CTString& name);
    // Gives every one back (RELEASE_LOCK) unless a transaction is active;
    // failures are not reported. A lost session let them go already.
    void ReleaseNamedLocks();
    // Whether a statement found the session gone since the last open.
    virtual bool IsLost() const { return false; }
    // The session ended: its locks went with it.
    void ForgetNamedLocks() { m_namedLocks.clear(); }
    // The options' verdict, reported at every open: 1 when every option the
    // connection reads was well formed and given once; otherwise error 85
    // (a value that is no number in range or no known choice) or 86 (a key
    // given twice) naming the key, never the value, and 0.
    int32_t CheckOptions(CErrorContext* context);
    // Whether "SSL Mode" asks for TLS whatever the other texts say
    // (REQUIRED, VERIFY_CA, VERIFY_IDENTITY), and whether an SSL file,
    // directory or cipher text is given.
    bool IsSslModeEnforcing() const;
    bool HasSslTexts() const;
    bool IsTransactionActive() const;
    // The host's ANSI code page from its current character set.
    void ReadHostCodePage();

    // ---- Identifier quoting (server/SqlIdentifierQuoting.cpp).
    // Whether QuoteIdentifier would add quotes: a name already in quotes
    // passes unchanged only when it is a well-formed quoted identifier, or a
    // chain of them joined by '.'.
    bool NeedsQuoting(const char16_t* name) const;
    // The name between the quotes, each close quote inside it doubled; or the
    // name unchanged when it needs no quoting. Answers 1.
    int32_t QuoteIdentifier(CErrorContext* context, const char16_t* name, CTString& out) const;
    // The name between the quotes, each close quote inside it doubled, even
    // when it looks quoted already (a server's own name whose quotes are part
    // of it).
    void QuoteAlways(const char16_t* name, CTString& out) const;
    // After the close quote of the well-formed quoted part that starts at
    // `part` (the open quote, characters with each close quote doubled, the
    // close quote); null when `part` does not start with the open quote or
    // its quotes never close. Both quotes must be set.
    const char16_t* EndOfQuotedPart(const char16_t* part) const;
    // A name that may be qualified, quoted part by part (parts cut at '.';
    // a well-formed quoted part is kept whole) (server/SqlQualifiedName.cpp).
    int32_t QuoteDottedName(CErrorContext* context, const char16_t* name, CTString& out) const;
    // With an empty owner and a '.' in the name: owner and name around the
    // first '.'; otherwise the whole name. A null or empty name changes nothing.
    void SplitOwnerAndName(const char16_t* name, CTString& owner, CTString& outName) const;

    // ---- SQL literals (server/SqlLiteral.cpp, server/SqlDateTimeLiteral.cpp).
    // Each replaces the content of `out` and answers 1, or 0 after reporting
    // to the context (the out text then keeps what it held). Item types are
    // ITEM_ codes, 0 for none.
    // The literal of a value; with a column item type the value is first
    // converted to the column's host type, and a value that does not fit is
    // an error.
    virtual int32_t ValueToSqlLiteral(CErrorContext* context, CDualTextBuffer& out, const CHostValue& value,
                                      int32_t columnItemType, int32_t alternativeItemType);
    // Converts the value in place to the column's host type (that of the
    // alternative item type when the column's is 0). Without `strict`,
    // numbers that the column compares as they are stay unchanged.
    virtual int32_t ConvertValueForColumn(CErrorContext* context, CHostValue& value, int32_t columnItemType,
                                          int32_t alternativeItemType, int32_t strict);
    // The quoted literal of a text or byte value of the host type.
    virtual int32_t StringLiteral(CErrorContext* context, CDualTextBuffer& out, uint32_t hostType, const void* data,
                                  int64_t byteLength);
    virtual int32_t BooleanLiteral(CErrorContext* context, CDualTextBuffer& out, int32_t value);
    // Dates 'YYYY-MM-DD', times 'HH:MM:SS.mmm', date-times both (only the
    // time for a time column, item type 11); an empty one is NULL.
    virtual int32_t DateTimeLiteral(CErrorContext* context, CDualTextBuffer& out, const CHostValue& value,
                                    int32_t itemType);
    // The column wrapped so that it gives its value as compact digit text
    // (dates, times by size, date-times); answers 1, or 0 with the column
    // text unchanged for an item that needs none.
    int32_t DateTimeColumnExpression(CErrorContext* context, CTString& out, const char16_t* column,
                                     IItemDescription* item) const;

    // ---- Column type names and the type-name parser (server/ColumnTypeNames.cpp).
    // The column type text of the item for CREATE TABLE into `out`; 1, or 0
    // when the item type has no name (nothing reported) or the map cannot be
    // made (the out-of-memory error). The map is built on the first call
    // once the server version is known, and kept.
    int32_t ColumnSqlType(CErrorContext* context, IItemDescription* item, CTString& out);
    // The item type, slot size and digits of a column from the type and
    // collation texts the server reports ("int(10) unsigned", "utf8_bin";
    // a null or empty collation is none). The digits are 0 except for
    // decimal columns. Always 1.
    int32_t ParseServerTypeName(CErrorContext* context, int32_t* itemType, int32_t* size, int32_t* integerDigits,
                                int32_t* decimals, const char16_t* typeText, const char16_t* collation) const;
    // The dialect answers of the long-type retry of a failed CREATE TABLE:
    // the longest VARCHAR and NVARCHAR the retry keeps, and the type names
    // it writes instead.
    int32_t MaxVarcharLength() const { return 255; }
    const char16_t* VarcharTypeName() const { return u"VARCHAR"; }
    const char16_t* LongTextTypeName() const;
    int32_t MaxNVarcharLength() const { return 255; }
    const char16_t* NVarcharTypeName() const { return u"NVARCHAR"; }
    const char16_t* LongNTextTypeName() const;
    // A query is never wrapped as a derived table to be filtered or counted
    // on the server.
    bool SupportsDerivedTables() const { return false; }
    // The map, null until the first ColumnSqlType that could keep it.
    const CColumnTypeMap* GetColumnTypeMap() const { return m_columnTypeMap; }

    // ---- Fields.
    // The root whose pool made the connection (none for one made outside a
    // pool); connections are given back to it (GiveBackConnection).
    const CRootReference& GetRoot() const { return m_root; }
    void SetRoot(const CRootReference& root) { m_root = root; }
    int32_t GetConnectionId() const { return m_connectionId; }
    const CTString& GetName() const { return m_name; }
    bool IsClosedByHost() const { return m_closedByHost != 0; }
    void SetClosedByHost(bool closed) { m_closedByHost = closed ? 1 : 0; }
    CSqlTransaction* GetTransaction() const { return m_transaction; }
    bool IsOpenedBySqlConnect() const { return m_openedBySqlConnect != 0; }
    void SetOpenedBySqlConnect(bool opened) { m_openedBySqlConnect = opened ? 1 : 0; }
    int64_t GetRowsPerFetchBlock() const { return m_rowsPerFetchBlock; }
    int32_t GetCursorLocation() const { return m_cursorLocation; }
    const CTString& GetExtendedInformation() const { return m_extendedInformation; }
    int32_t GetConnectionTimeout() const { return m_connectionTimeout; }
    int32_t GetCommandTimeout() const { return m_commandTimeout; }
    int32_t GetLockTimeout() const { return m_lockTimeout; }
    bool IsUnicodeSupported() const { return m_unicodeSupport != 0; }
    int32_t GetUnicodeSupport() const { return m_unicodeSupport; }
    void SetUnicodeSupport(int32_t value) { m_unicodeSupport = value; }
    int32_t GetHostCodePage() const { return m_hostCodePage; }
    int32_t GetConnectionCodePage() const { return m_connectionCodePage; }
    void SetConnectionCodePage(int32_t codePage) { m_connectionCodePage = codePage; }
    const CTString& GetSslKey() const { return m_sslKey; }
    const CTString& GetSslCert() const { return m_sslCert; }
    const CTString& GetSslCa() const { return m_sslCa; }
    const CTString& GetSslCaPath() const { return m_sslCaPath; }
    const CTString& GetSslCipher() const { return m_sslCipher; }
    const CTString& GetSslMode() const { return m_sslMode; }
    const CTString& GetClientVersionOption() const { return m_clientVersionOption; }
    const CTString& GetApplicationName() const { return m_applicationName; }
    const CTString& GetClientLibraryOption() const { return m_clientLibraryOption; }
    int32_t GetDialectKind() const { return m_dialectKind; }
    const CTString& GetServerVersionText() const { return m_serverVersionText; }
    int32_t GetServerMajor() const { return m_serverMajor; }
    int32_t GetServerMinor() const { return m_serverMinor; }
    int32_t GetServerPatch() const { return m_serverPatch; }
    const CTString& GetOpenQuote() const { return m_openQuote; }
    int32_t GetOpenQuoteLength() const { return m_openQuoteLength; }
    const CTString& GetCloseQuote() const { return m_closeQuote; }
    int32_t GetCloseQuoteLength() const { return m_closeQuoteLength; }
    const CTString& GetBinaryLiteralPrefix() const { return m_binaryLiteralPrefix; }
    const CTString& GetBinaryLiteralSuffix() const { return m_binaryLiteralSuffix; }

    // The number of connections made so far in the process (the last id).
    static int32_t ConnectionCount();

protected:
    // The options of the extended information, in their order.
    void ReadOptions();
    void SetDialectKind(int32_t kind) { m_dialectKind = kind; }
    void SetServerVersionText(const CTString& text) { m_serverVersionText = text; }
    void SetQuotes(const char16_t* open, const char16_t* close);
    // Gives back the column type map's reference (the destructor's step).
    void ReleaseColumnTypeMap();
    // Keeps the first option fault for CheckOptions.
    void NoteOptionError(uint32_t errorId, const char16_t* key);
    // ReadOptionNumber, noting a fault of the key.
    bool ReadNumberOption(const CTString& value, const char16_t* key, int64_t low, int64_t high, int64_t* out);

    CRootReference m_root;
    int32_t m_connectionId = 0;
    CHostRef<IHostConnectionDescription> m_description;
    CTString m_name;
    int32_t m_closedByHost = 1;
    CSqlTransaction* m_transaction = nullptr;  // internal reference held
    int32_t m_openedBySqlConnect = 0;
    CTString m_databaseName;
    int64_t m_rowsPerFetchBlock = kRowsPerFetchBlockUnset;
    int32_t m_cursorLocation = kCursorLocationDefault;
    CTString m_extendedInformation;
    int32_t m_connectionTimeout = -1;
    int32_t m_commandTimeout = -1;
    int32_t m_lockTimeout = -1;
    CTString m_recordLockText;
    CColumnTypeMap* m_columnTypeMap = nullptr;  // one reference held
    int32_t m_unicodeSupport = 1;
    int32_t m_hostCodePage = 0;
    int32_t m_connectionCodePage = -1;
    CTString m_sslKey;
    CTString m_sslCert;
    CTString m_sslCa;
    CTString m_sslCaPath;
    CTString m_sslCipher;
    CTString m_sslMode;
    CTString m_clientVersionOption;
    CTString m_applicationName;
    CTString m_clientLibraryOption;
    int32_t m_dialectKind = SQL_DIALECT_GENERIC;
    CTString m_serverVersionText;
    int32_t m_serverMajor = -1;
    int32_t m_serverMinor = 0;
    int32_t m_serverPatch = 0;
    CTString m_openQuote;
    int32_t m_openQuoteLength = 0;
    CTString m_closeQuote;
    int32_t m_closeQuoteLength = 0;
    CTString m_binaryLiteralPrefix;
    CTString m_binaryLiteralSuffix;
    // The first option fault: its error (0 for none) and key.
    uint32_t m_optionErrorId = 0;
    CTString m_optionErrorKey;
    std::vector<CTString> m_namedLocks;
};

// Reads a numeric option value: decimal digits only (the option reader has
// trimmed the blanks around them), after a '-' only when `low` is negative,
// from `low` to `high`. False, with `out` unchanged, for any other text.
bool ReadOptionNumber(const CTString& text, int64_t low, int64_t high, int64_t* out);
