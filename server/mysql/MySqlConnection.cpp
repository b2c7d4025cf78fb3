// The MySQL connection (server/mysql/MySqlConnection.h): the open sequence,
// close, statements and the server's errors. Every call into the client
// library is made inside GuardedClientCall, at a location of source file 101;
// the site numbers are listed below.
#include "server/mysql/MySqlConnection.h"

#include "core/CodePage.h"
#include "host/ErrorDefinitions.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "server/CodePageText.h"
#include "server/SqlResultReader.h"
#include "server/mysql/ClientLibrary.h"
#include "server/mysql/MySqlFieldTypes.h"

namespace {

// Sites of source file 101.
enum : uint32_t {
    // One step can have several sites, so that a report's location tells how it failed:
    // kSiteConnect marks a fault inside the library call, kSiteConnectFailed the server's refusal,
    // and kSiteConnectError the general connect error put on top of it.
    kSiteSslMissing = 1,
    kSiteOptionsMissing = 2,
    kSiteCharsetOption = 4,
    kSiteConnect = 5,
    kSiteInit = 6,
    kSiteClose = 8,
    kSiteQuery = 10,
    kSiteErrorText = 12,
    kSiteErrorNumber = 13,
    kSiteServerInfo = 15,
    kSiteConnectFailed = 16,
    kSiteQueryFailed = 17,
    kSiteSslSet = 18,
    kSiteSslFailed = 19,
    kSiteCharsetRefused = 20,
    kSiteInitNull = 21,
    kSiteSslError = 22,
    kSiteConnectError = 23,
    kSiteConnectNoDatabase = 27,
    kSiteSslModeOption = 29,
    kSiteStoreResult = 30,
    kSiteFreeResult = 31,
    kSiteNextResult = 32,
    kSiteNotConnected = 33,
    kSiteUnconvertible = 34,
    kSiteConnectTextUnconvertible = 35,
    kSiteTimeoutOption = 36,
    kSiteSslCipher = 37,
    kSiteNotEncrypted = 38,
    kSiteMoreResults = 39,
};

// Server and client error numbers.
constexpr int32_t kServerUnknownDatabase = 1049;
constexpr int32_t kServerConnectionKilled = 1927;
constexpr int32_t kClientServerGone = 2006;
constexpr int32_t kClientServerLost = 2013;
// CheckEncrypted also reports under this number, for a session the library itself raised no error
// about.
constexpr int32_t kClientSslError = 2026;
constexpr int32_t kClientServerLostExtended = 2055;
constexpr int32_t kServerBadNull = 1048;
constexpr int32_t kServerDuplicateKey = 1062;
constexpr int32_t kServerLockWaitTimeout = 1205;

// A text of the library, read in the connection's code page.
CTString FromLibraryText(int codePage, const char* text) {
    const CCodePageWideText wide(codePage, text);
    return CTString(wide.GetWideText(), size_t(wide.GetWideLength()));
}

// The pointer points into text, so it is good only while that string lives unchanged. Null is how
// the library is told that a value was not given.
const char16_t* NullIfEmpty(const CTString& text) { return text.IsEmpty() ? nullptr : text.GetText(); }

// The errors after which the session is gone: the server went away, the
// connection broke or timed out during a statement, or the session was killed.
bool IsLostSessionError(int32_t number) {
    // Other errors leave the session usable: after 1205, a lock wait that timed out, the
    // connection can go on without a reopen.
    return number == kClientServerGone || number == kClientServerLost || number == kClientServerLostExtended ||
           number == kServerConnectionKilled;
}

// A timeout option as the client library takes it: seconds, none at 0 or below.
unsigned int TimeoutSeconds(int32_t seconds) { return seconds > 0 ? unsigned(seconds) : 0; }

}  // namespace

// The quotes must be in place before any name is quoted; with them CreateDatabase sends CREATE
// DATABASE `shop` for a database named shop.
CMySqlConnection::CMySqlConnection(const char16_t* name, IHostConnectionDescription* description)
    : CSqlConnection(name, description) {
    SetDialectKind(SQL_DIALECT_MYSQL);
    SetQuotes(u"`", u"`");
}

// There is no caller's context here, so a fault in mysql_close can go only to the root's context.
// After an earlier Close the handle is null and no library call is made.
CMySqlConnection::~CMySqlConnection() { Close(nullptr); }

int32_t CMySqlConnection::Open(CErrorContext* context) { return Connect(context, false); }

int32_t CMySqlConnection::OpenCreatingDatabase(CErrorContext* context) { return Connect(context, true); }

// The options are read once and kept, so a reopen uses the same port, flags and socket even if the
// option texts have changed since. A number that ReadNumberOption refuses leaves its member as it
// was.
void CMySqlConnection::ReadConnectOptions() {
    if (m_connectOptionsRead) return;
    CTString value;
    int64_t number = 0;
    if (GetOption(value, u"Server Port", true) && !value.IsEmpty() &&
        ReadNumberOption(value, u"Server Port", 0, 65535, &number))
        m_serverPort = int32_t(number);
    // The flags use all 32 bits, so they are read as a 64-bit number and stored by bit pattern:
    // 4294967295 is kept as -1, and RealConnect casts it back to unsigned.
    if (GetOption(value, u"Client Flag", true) && !value.IsEmpty() &&
        ReadNumberOption(value, u"Client Flag", 0, UINT32_MAX, &number))
        m_clientFlag = int32_t(uint32_t(number));
    GetOption(m_unixSocket, u"Unix Socket", true);
    m_connectOptionsRead = true;
}

int32_t CMySqlConnection::GetServerPortOption() {
    ReadConnectOptions();
    return m_serverPort;
}

int32_t CMySqlConnection::GetClientFlagOption() {
    ReadConnectOptions();
    return m_clientFlag;
}

const char16_t* CMySqlConnection::GetUnixSocketOption() {
    ReadConnectOptions();
    return NullIfEmpty(m_unixSocket);
}

// The order is fixed by the library: charset, timeouts and SSL settings act only between
// mysql_init and mysql_real_connect. The encryption check comes directly after the connect, before
// any statement is sent. Each step runs only while ok holds, so the first failure skips the rest
// and ends in AbandonOpen.
int32_t CMySqlConnection::Connect(CErrorContext* context, bool createDatabase) {
    // An open connection answers 1 even when its session is marked lost; that is why Reconnect
    // closes before it opens.
    if (m_open) return 1;
    ReadHostCodePage();
    // Each open starts again from 1252, because an earlier open may have left UTF-8 here while the
    // new handle has not been told of a charset yet.
    m_connectionCodePage = kCodePage1252;
    ReadConnectOptions();
    if (!CheckOptions(context)) return 0;

    // The library is shared by the process: once one is loaded, this connection's own library
    // option is not looked at. Up to InitHandle there is no handle to close, so these failures
    // return directly.
    if (!IsClientLibraryLoaded() && !LoadClientLibraryForConnection(this, context, NullIfEmpty(m_clientLibraryOption)))
        return 0;
    if (!InitHandle(context)) return 0;

    const char16_t* sslTexts[5] = {NullIfEmpty(m_sslKey), NullIfEmpty(m_sslCert), NullIfEmpty(m_sslCa),
                                   NullIfEmpty(m_sslCaPath), NullIfEmpty(m_sslCipher)};
    const bool sslUsed = HasSslTexts();

    // The host's texts as it gives them: null stays null. The password is
    // only passed on, to the representability test and the connect.
    const char16_t* dataSource = m_description ? m_description->GetDataSource() : nullptr;
    const char16_t* user = m_description ? m_description->GetUserName() : nullptr;
    const char16_t* password = m_description ? m_description->GetPassword() : nullptr;
    const char16_t* database = NullIfEmpty(GetDatabaseName());
    const char16_t* socket = GetUnixSocketOption();

    bool ok = true;
    if (IsUnicodeSupported()) {
        // SetUtf8CharsetIfNeeded relies on this order: the five SSL texts first, then the five
        // connect texts.
        const char16_t* texts[10] = {sslTexts[0], sslTexts[1], sslTexts[2], sslTexts[3], sslTexts[4],
                                     dataSource,  user,        password,    database,    socket};
        // UTF-8 is chosen before the connect only when a text needs it, such as a user name in
        // Greek letters. Success then moves m_connectionCodePage to UTF-8, which makes the latin1
        // step below skip itself.
        ok = SetUtf8CharsetIfNeeded(context, sslUsed, texts, 10) != 0;
    }
    // This client library defaults to utf8mb4: a 1252 connection says so.
    if (ok && m_connectionCodePage == kCodePage1252) ok = SetCharset(context, false) != 0;
    ok = ok && SetTimeouts(context) != 0;
    ok = ok && SetSslMode(context) != 0;
    // The charset must be settled by now, since SetSsl and ConnectCall convert their texts into
    // m_connectionCodePage.
    if (ok && sslUsed) ok = SetSsl(context) != 0;
    ok = ok && RealConnect(context, createDatabase, dataSource, user, password, database, socket) != 0;
    // TLS asked for and not in use is a failed connect, never plaintext.
    if (ok && (sslUsed || IsSslModeEnforcing())) ok = CheckEncrypted(context) != 0;
    ok = ok && ReadServerVersion(context) != 0;
    // Until here only the connect texts decided the charset. Now that both versions are known, the
    // session moves to UTF-8 for its statements; the code page follows only after SET NAMES
    // succeeded, so that conversion and session agree.
    if (ok && IsUnicodeSupported()) {
        if (IsServerAtLeast41() && IsClientAtLeast41()) {
            ok = SetNames(context) != 0;
            if (ok) m_connectionCodePage = kCodePageUtf8;
        } else {
            // A server or client before 4.1 does not fail the open; the connection goes on without
            // Unicode support.
            SetUnicodeSupport(0);
        }
    }
    if (!ok) {
        // ConnectCall may already have set m_open, for example when the encryption check or SET
        // NAMES failed afterwards, so the connection has to be closed and reset here.
        AbandonOpen(context);
        return 0;
    }
    return m_open;
}

// Passing null makes the library allocate the handle. The connection owns it from here until Close
// or AbandonOpen hands it to mysql_close.
int32_t CMySqlConnection::InitHandle(CErrorContext* context) {
    MYSQL* handle = nullptr;
    const bool returned = GuardedClientCall(context, this, kConnectionFile, kSiteInit,
                                            [&] { handle = gMySqlEntryPoints.mysql_init(nullptr); });
    // Stored even when null, so that m_handle cannot keep an older value after a failure.
    m_handle = handle;
    if (handle != nullptr) return 1;
    if (context) {
        // After a fault, the guard's error stays under this one.
        context->ReportMessage(kReportError, kConnectionFile, kSiteInitNull, this, kErrorNoHandle);
        // The debug line is added only when the call came back; after a fault nothing was
        // returned, and the line would be untrue.
        if (returned) context->GetHeldError().AppendDebugLine(u"mysql_init returned NULL");
    }
    return 0;
}

// Has to run before the connect. A missing entry, a fault and a refusal each end in the same error
// number, told apart by their sites, and the answer is 0.
int32_t CMySqlConnection::SetCharset(CErrorContext* context, bool utf8) {
    if (!HasClientEntryPoint(kEntry_mysql_options)) {
        RaiseError(context, this, kReportError, kErrorConnectionOptions, kConnectionFile, kSiteOptionsMissing, nullptr,
                   nullptr, gClientVersionText);
        return 0;
    }
    // utf8mb4 rather than utf8, which refuses characters beyond the BMP; the
    // SET NAMES after connecting names the server's own choice.
    const char* name = utf8 ? "utf8mb4" : "latin1";
    int result = 1;
    const bool returned = GuardedClientCall(context, this, kConnectionFile, kSiteCharsetOption, [&] {
        result = gMySqlEntryPoints.mysql_options(m_handle, MYSQL_SET_CHARSET_NAME, name);
    });
    if (!returned || result != 0) {
        RaiseError(context, this, kReportError, kErrorConnectionOptions, kConnectionFile, kSiteCharsetRefused, nullptr,
                   nullptr, gClientVersionText);
        return 0;
    }
    // Changed only once the library has accepted the option, because later texts are converted by
    // this value. The latin1 case needs no change: MySQL's latin1 is in effect code page 1252,
    // which Connect has already set.
    if (utf8) m_connectionCodePage = kCodePageUtf8;
    return 1;
}

int32_t CMySqlConnection::SetUtf8CharsetIfNeeded(CErrorContext* context, bool sslUsed, const char16_t* const* texts,
                                                 int count) {
    // The first five texts are the SSL texts, looked at only when SSL is used.
    bool representable = true;
    // Without SSL only indexes 5 to 9 of the ten texts are tested. The loop stops at the first
    // text that does not fit, since one is enough to need UTF-8.
    for (int i = sslUsed ? 0 : 5; i < count && representable; ++i) representable = IsRepresentableIn1252(texts[i]);
    if (representable) return 1;
    return SetCharset(context, true);
}

int32_t CMySqlConnection::SetTimeouts(CErrorContext* context) {
    // A connect is bounded by the connection timeout, or else, since a
    // reopen runs as part of a statement, by the command timeout; reads and
    // writes by the command timeout. Without them the library waits as long
    // as the server does, and the caller holds the process-wide lock.
    const unsigned int command = TimeoutSeconds(m_commandTimeout);
    unsigned int connect = TimeoutSeconds(m_connectionTimeout);
    // With a connection timeout of 0 and a command timeout of 30, all three settings become 30.
    // With 10 and 0, only the connect timeout is set, to 10.
    if (connect == 0) connect = command;
    // With no timeout asked for, mysql_options is not needed and the library's own defaults stand.
    if (connect == 0 && command == 0) return 1;
    if (!HasClientEntryPoint(kEntry_mysql_options)) {
        RaiseError(context, this, kReportError, kErrorConnectionOptions, kConnectionFile, kSiteOptionsMissing, nullptr,
                   nullptr, gClientVersionText);
        return 0;
    }
    const struct {
        mysql_option option;
        unsigned int seconds;
    } settings[] = {{MYSQL_OPT_CONNECT_TIMEOUT, connect}, {MYSQL_OPT_READ_TIMEOUT, command},
                    {MYSQL_OPT_WRITE_TIMEOUT, command}};
    for (const auto& setting : settings) {
        // A 0 is left out and not passed on, so the library's default stays in force for that
        // setting.
        if (setting.seconds == 0) continue;
        int result = 1;
        const bool returned = GuardedClientCall(context, this, kConnectionFile, kSiteTimeoutOption, [&] {
            // The library takes the address of an unsigned int here, which is why the seconds are
            // stored with that type in the table.
            result = gMySqlEntryPoints.mysql_options(m_handle, setting.option, &setting.seconds);
        });
        if (!returned || result != 0) {
            RaiseError(context, this, kReportError, kErrorConnectionOptions, kConnectionFile, kSiteTimeoutOption,
                       nullptr, nullptr, gClientVersionText);
            return 0;
        }
    }
    return 1;
}

// Asks the session itself, because the SSL settings alone do not prove that the server agreed to
// encrypt. It needs a connected handle, so it can run only after RealConnect.
int32_t CMySqlConnection::CheckEncrypted(CErrorContext* context) {
    if (!HasClientEntryPoint(kEntry_mysql_get_ssl_cipher)) {
        RaiseError(context, this, kReportError, kErrorNoSsl, kConnectionFile, kSiteSslMissing, nullptr, nullptr,
                   gClientVersionText);
        return 0;
    }
    const char* cipher = nullptr;
    if (!GuardedClientCall(context, this, kConnectionFile, kSiteSslCipher,
                           [&] { cipher = gMySqlEntryPoints.mysql_get_ssl_cipher(m_handle); }))
        return 0;
    // A null or empty cipher name means that the session is not encrypted.
    if (cipher != nullptr && *cipher != 0) return 1;
    // The library raised no error of its own, so one is made in its form: first the server-style
    // error with number 2026, then the general connect failure, the same order in which SetSsl and
    // RealConnect report.
    ReportServerError(context, kConnectionFile, kSiteNotEncrypted, kClientSslError,
                      u"TLS/SSL error: the server did not encrypt the session");
    if (context) context->ReportMessage(kReportError, kConnectionFile, kSiteSslError, this, kErrorConnectFailed);
    return 0;
}

// A mode that does not enforce TLS answers 1 with no option set and without needing mysql_options.
// Both verify modes set the certificate option in addition to the enforcing one.
int32_t CMySqlConnection::SetSslMode(CErrorContext* context) {
    const bool verify = m_sslMode.EqualsNoCase(u"VERIFY_CA") || m_sslMode.EqualsNoCase(u"VERIFY_IDENTITY");
    if (!IsSslModeEnforcing()) return 1;
    if (!HasClientEntryPoint(kEntry_mysql_options)) {
        RaiseError(context, this, kReportError, kErrorNoSsl, kConnectionFile, kSiteSslMissing, nullptr, nullptr,
                   gClientVersionText);
        return 0;
    }
    const my_bool on = 1;
    int result = 1;
    bool returned = GuardedClientCall(context, this, kConnectionFile, kSiteSslModeOption, [&] {
        result = gMySqlEntryPoints.mysql_options(m_handle, MYSQL_OPT_SSL_ENFORCE, &on);
    });
    // Tried only after the first option was accepted. It writes to the same two variables, so the
    // one test below covers whichever call was made last.
    if (returned && result == 0 && verify) {
        returned = GuardedClientCall(context, this, kConnectionFile, kSiteSslModeOption, [&] {
            result = gMySqlEntryPoints.mysql_options(m_handle, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &on);
        });
    }
    if (!returned || result != 0) {
        RaiseError(context, this, kReportError, kErrorNoSsl, kConnectionFile, kSiteSslModeOption, nullptr, nullptr,
                   gClientVersionText);
        return 0;
    }
    return 1;
}

int32_t CMySqlConnection::SetSsl(CErrorContext* context) {
    if (!HasClientEntryPoint(kEntry_mysql_ssl_set)) {
        RaiseError(context, this, kReportError, kErrorNoSsl, kConnectionFile, kSiteSslMissing, nullptr, nullptr,
                   gClientVersionText);
        return 0;
    }
    // Checked before converting, so that a character the code page lacks is reported with the name
    // of its field; the later CheckConverted calls can report only that a text failed to convert.
    if (!CheckConnectText(context, NullIfEmpty(m_sslKey), u"SSL key") ||
        !CheckConnectText(context, NullIfEmpty(m_sslCert), u"SSL certificate") ||
        !CheckConnectText(context, NullIfEmpty(m_sslCa), u"SSL CA") ||
        !CheckConnectText(context, NullIfEmpty(m_sslCaPath), u"SSL CA path") ||
        !CheckConnectText(context, NullIfEmpty(m_sslCipher), u"SSL cipher"))
        return 0;
    // The converted texts are locals of the whole method because the guarded call below gets
    // pointers into them, and they must live until it returns.
    const CCodePageText key(m_connectionCodePage, NullIfEmpty(m_sslKey));
    const CCodePageText cert(m_connectionCodePage, NullIfEmpty(m_sslCert));
    const CCodePageText ca(m_connectionCodePage, NullIfEmpty(m_sslCa));
    const CCodePageText caPath(m_connectionCodePage, NullIfEmpty(m_sslCaPath));
    const CCodePageText cipher(m_connectionCodePage, NullIfEmpty(m_sslCipher));
    if (!CheckConverted(context, key, nullptr) || !CheckConverted(context, cert, nullptr) ||
        !CheckConverted(context, ca, nullptr) || !CheckConverted(context, caPath, nullptr) ||
        !CheckConverted(context, cipher, nullptr))
        return 0;
    int result = 1;
    const bool returned = GuardedClientCall(context, this, kConnectionFile, kSiteSslSet, [&] {
        result = gMySqlEntryPoints.mysql_ssl_set(m_handle, key.GetText(), cert.GetText(), ca.GetText(),
                                                 caPath.GetText(), cipher.GetText());
    });
    if (returned && result == 0) return 1;
    // Adds nothing when the library holds no error number; the general connect error after it then
    // stands alone.
    RaiseNativeError(context, kConnectionFile, kSiteSslFailed);
    if (context) context->ReportMessage(kReportError, kConnectionFile, kSiteSslError, this, kErrorConnectFailed);
    return 0;
}

// Answers 1 when connected, 0 when the connect was refused and its native error is still to be
// read, and -1 when the failure has already been reported: a text that did not convert, or a fault
// in the call.
int32_t CMySqlConnection::ConnectCall(CErrorContext* context, uint32_t site, const char16_t* dataSource,
                                      const char16_t* user, const char16_t* password, const char16_t* database,
                                      const char16_t* socket) {
    if (!CheckConnectText(context, dataSource, u"data source") || !CheckConnectText(context, user, u"user name") ||
        !CheckConnectText(context, password, u"password") || !CheckConnectText(context, database, u"database") ||
        !CheckConnectText(context, socket, u"unix socket"))
        return -1;
    const CCodePageText host(m_connectionCodePage, dataSource);
    const CCodePageText userText(m_connectionCodePage, user);
    const CCodePageText passwordText(m_connectionCodePage, password);
    const CCodePageText databaseText(m_connectionCodePage, database);
    const CCodePageText socketText(m_connectionCodePage, socket);
    if (!CheckConverted(context, host, nullptr) || !CheckConverted(context, userText, nullptr) ||
        !CheckConverted(context, passwordText, nullptr) || !CheckConverted(context, databaseText, nullptr) ||
        !CheckConverted(context, socketText, nullptr))
        return -1;
    MYSQL* connected = nullptr;
    const bool returned = GuardedClientCall(context, this, kConnectionFile, site, [&] {
        // Null texts and a port of 0 make the library use its defaults.
        connected = gMySqlEntryPoints.mysql_real_connect(
            m_handle, host.GetText(), userText.GetText(), passwordText.GetText(), databaseText.GetText(),
            unsigned(m_serverPort), socketText.GetText(), static_cast<unsigned long>(m_connectFlags));
    });
    if (!returned) return -1;
    if (connected == nullptr) return 0;
    // Set here so that both connect attempts mark the connection open. RaiseNativeError depends on
    // it to recognise a lost session.
    m_open = 1;
    return 1;
}

int32_t CMySqlConnection::RealConnect(CErrorContext* context, bool createDatabase, const char16_t* dataSource,
                                      const char16_t* user, const char16_t* password, const char16_t* database,
                                      const char16_t* socket) {
    // CLIENT_FOUND_ROWS makes an UPDATE count the rows it matched and not just those it changed:
    // setting three rows to the value they already hold counts 3, not 0.
    m_connectFlags = uint32_t(m_clientFlag) | CLIENT_FOUND_ROWS;
    // Statement lists are allowed only with a client that can step through several results, since
    // each result has to be read before the next statement.
    if (CanUseMultiResults()) m_connectFlags |= CLIENT_MULTI_STATEMENTS;

    const int32_t result = ConnectCall(context, kSiteConnect, dataSource, user, password, database, socket);
    if (result < 0) return 0;  // the guard reported the fault
    if (result > 0) return m_open;

    // Has to come before the general error, which makes no library call but belongs on top. It
    // also stores the number tested below; numberRead keeps a number left from an earlier failure
    // from being taken for this one.
    const int32_t numberRead = RaiseNativeError(context, kConnectionFile, kSiteConnectFailed);
    if (context) context->ReportMessage(kReportError, kConnectionFile, kSiteConnectError, this, kErrorConnectFailed);
    // Only error 1049, an unknown database, leads to creating it. For other refusals, such as a
    // wrong password, the errors just reported stand.
    if (!createDatabase || !numberRead || m_lastNativeError != kServerUnknownDatabase || database == nullptr) return 0;
    return CreateDatabase(context, dataSource, user, password, database, socket);
}

int32_t CMySqlConnection::CreateDatabase(CErrorContext* context, const char16_t* dataSource, const char16_t* user,
                                         const char16_t* password, const char16_t* database, const char16_t* socket) {
    // Connects the same handle again, this time without a database. A refusal here adds no report
    // of its own, so the errors of the first attempt stay in the context as the reason.
    if (ConnectCall(context, kSiteConnectNoDatabase, dataSource, user, password, nullptr, socket) <= 0) return 0;
    CTString quoted;
    QuoteIdentifier(context, database, quoted);
    CTString statement(u"CREATE DATABASE ");
    statement.Append(quoted);
    // The context is cleared only after this statement succeeded, so a failed CREATE DATABASE is
    // reported together with the refusal that led to it.
    if (!ExecuteSql(context, statement.GetText())) return 0;
    // The first attempt's errors are history now. The handle is connected, so
    // the database is selected by statement (a second connect on it fails).
    if (context) context->Clear();
    statement = u"USE ";
    statement.Append(quoted);
    if (!ExecuteSql(context, statement.GetText())) return 0;
    return m_open;
}

int32_t CMySqlConnection::ReadServerVersion(CErrorContext* context) {
    const char* text = nullptr;
    if (!GuardedClientCall(context, this, kConnectionFile, kSiteServerInfo,
                           [&] { text = gMySqlEntryPoints.mysql_get_server_info(m_handle); }))
        return 0;
    // The text belongs to the library, so it is turned into the connection's own string at once.
    // It is read before SetNames because the parsed numbers decide which charset can be asked for.
    SetServerVersionText(FromLibraryText(m_connectionCodePage, text));
    return ParseServerVersion(context);
}

// Version 5.5.2 gets utf8, while 5.5.3, 5.6 and 10.0 get utf8mb4. The statement also replaces the
// charset set as an option before the connect.
int32_t CMySqlConnection::SetNames(CErrorContext* context) {
    // utf8 cannot hold characters beyond the BMP; servers from 5.5.3 on have utf8mb4.
    const bool mb4 =
        m_serverMajor > 5 || (m_serverMajor == 5 && (m_serverMinor > 5 || (m_serverMinor == 5 && m_serverPatch >= 3)));
    return ExecuteSql(context, mb4 ? u"SET NAMES 'utf8mb4'" : u"SET NAMES 'utf8'");
}

// The handle is taken out of the member before the library call, so that a fault in mysql_close
// cannot lead to a second close of the same handle.
void CMySqlConnection::AbandonOpen(CErrorContext* context) {
    MYSQL* handle = m_handle;
    m_handle = nullptr;
    m_open = 0;
    m_lost = false;
    if (handle)
        GuardedClientCall(context, this, kConnectionFile, kSiteClose, [&] { gMySqlEntryPoints.mysql_close(handle); });
}

// The members are reset first, so the object counts as closed whatever mysql_close does; a fault
// shows only in the answer 0. The record of named locks is dropped because the server releases
// them with the session. Closing a connection without a handle answers 1.
int32_t CMySqlConnection::Close(CErrorContext* context) {
    MYSQL* handle = m_handle;
    m_handle = nullptr;
    m_open = 0;
    m_lost = false;
    ForgetNamedLocks();
    if (handle == nullptr) return 1;
    return GuardedClientCall(context, this, kConnectionFile, kSiteClose, [&] { gMySqlEntryPoints.mysql_close(handle); })
               ? 1
               : 0;
}

// Null means not given and passes. UTF-8 and UTF-16 pass untested, since they have a form for each
// Unicode character.
bool CMySqlConnection::CheckConnectText(CErrorContext* context, const char16_t* text, const char16_t* field) {
    // A text the connection's code page lacks characters of would reach the
    // server changed ('?' in their place), which would refuse it for a
    // reason the user cannot see. The error names the field, never its value.
    if (!text || m_connectionCodePage == kCodePageUtf8 || m_connectionCodePage == kCodePageUtf16 ||
        IsRepresentableInCodePage(text, m_connectionCodePage))
        return true;
    RaiseError(context, this, kReportError, kErrorConnectTextUnconvertible, kConnectionFile,
               kSiteConnectTextUnconvertible, nullptr, nullptr, field, GetName(), m_connectionCodePage);
    return false;
}

bool CMySqlConnection::CheckConverted(CErrorContext* context, const CCodePageText& text, const char16_t* shown) {
    if (text.IsConverted()) return true;
    // Only a statement is shown, cut to a readable length; connect texts
    // (the password among them) never are.
    CTString statement;
    if (shown) {
        // The length is measured up to one above the limit: a very long statement is not scanned
        // to its end, yet still measures as longer than what may be shown.
        const int64_t n = CSqlResultReader::ShownStatementLength(
            shown, int64_t(WideLengthBounded(shown, size_t(CSqlResultReader::kShownStatementLength) + 1)));
        statement.AssignChars(shown, size_t(n));
    }
    RaiseError(context, this, kReportError, kErrorTextNotRepresentable, kConnectionFile, kSiteUnconvertible, nullptr,
               nullptr, statement, m_connectionCodePage, m_connectionId, GetDatabaseName(), GetDataSource());
    return false;
}

void CMySqlConnection::ReportNotConnected(CErrorContext* context, uint32_t site) {
    RaiseError(context, this, kReportError, kErrorNotConnected, kConnectionFile, site, nullptr, nullptr,
               GetDataSource());
}

// Close resets the lost mark and forgets the named locks, then Open builds a new handle from the
// kept options. The answer of Close is not used, so trouble in closing the dead session does not
// stop the reopen.
int32_t CMySqlConnection::Reconnect(CErrorContext* context) {
    Close(context);
    if (Open(context)) return 1;
    // Still lost: the next statement tries again.
    m_lost = true;
    return 0;
}

int32_t CMySqlConnection::ReopenIfLost(CErrorContext* context) {
    // Inside a transaction the server rolled the work back with the session:
    // a new session would let the rest of the transaction, and its COMMIT,
    // run without that work, so the connection stays lost until it ends.
    if (!m_lost || IsTransactionActive()) return 1;
    // After a failed reopen the handle is null and the lost mark is set, so the next ExecuteSql
    // outside a transaction comes back here and tries again before it can be refused as not
    // connected.
    return Reconnect(context);
}

// Reconnect also sends statements through here, by way of SetNames. That does not start another
// reopen, because its Close has already reset m_lost.
int32_t CMySqlConnection::ExecuteSql(CErrorContext* context, const char16_t* statement) {
    return RunStatement(context, statement, true);
}

int32_t CMySqlConnection::ExecuteCommit(CErrorContext* context) {
    // The end of a transaction whose session was lost must fail on that
    // session, never succeed on a new one.
    return RunStatement(context, u"COMMIT", false);
}

int32_t CMySqlConnection::ExecuteRollback(CErrorContext* context) { return RunStatement(context, u"ROLLBACK", false); }

// Runs one text to its end: reopen if allowed, convert, send, then read all results away. No
// result set is handed out, so this is for statements whose rows are not wanted.
int32_t CMySqlConnection::RunStatement(CErrorContext* context, const char16_t* statement, bool mayReopen) {
    if (mayReopen && !ReopenIfLost(context)) return 0;
    // Catches a connection that was not opened, and a COMMIT or ROLLBACK after a failed reopen,
    // which may not open a new session themselves.
    if (m_handle == nullptr) {
        ReportNotConnected(context, kSiteNotConnected);
        return 0;
    }
    const CCodePageText text(m_connectionCodePage, statement ? statement : u"");
    if (!CheckConverted(context, text, statement ? statement : u"")) return 0;
    int result = 0;
    if (!GuardedClientCall(context, this, kConnectionFile, kSiteQuery, [&] {
            // The length is in bytes of the converted text, not in characters: "é" is one
            // character but two bytes in UTF-8.
            result = gMySqlEntryPoints.mysql_real_query(m_handle, text.GetText(),
                                                        static_cast<unsigned long>(text.GetByteLength()));
        }))
        return 0;
    if (result != 0) {
        // If the error means a lost session, this marks the connection, and the next statement
        // reopens it. The failed statement itself is not sent again.
        RaiseNativeError(context, kConnectionFile, kSiteQueryFailed);
        return 0;
    }
    return DrainResults(context);
}

// For an INSERT followed by a SELECT in one text, the first pass gets no result and error number
// 0, finds more and moves on; the second pass stores and frees the rows, finds no more and answers
// 1. A failure in a later statement makes the whole text fail, though earlier ones have run.
int32_t CMySqlConnection::DrainResults(CErrorContext* context) {
    // Read away every result the text produced, or the next statement fails
    // with "Commands out of sync" (a SELECT, or a second statement).
    for (;;) {
        MYSQL_RES* result = nullptr;
        if (!GuardedClientCall(context, this, kConnectionFile, kSiteStoreResult,
                               [&] { result = gMySqlEntryPoints.mysql_store_result(m_handle); }))
            return 0;
        if (result != nullptr) {
            if (!GuardedClientCall(context, this, kConnectionFile, kSiteFreeResult,
                                   [&] { gMySqlEntryPoints.mysql_free_result(result); }))
                return 0;
        } else {
            // A null result is normal for a statement without rows, such as an UPDATE, but is also
            // how a failed read shows. Only the error number tells the two apart.
            int32_t number = 0;
            if (!GetNativeErrorNumber(context, &number)) return 0;
            if (number != 0) {
                RaiseNativeError(context, kConnectionFile, kSiteStoreResult);
                return 0;
            }
        }
        // Asking for a next result that does not exist would reset the
        // affected-row count that callers read after the statement.
        if (!HasClientEntryPoint(kEntry_mysql_next_result)) return 1;
        bool more = false;
        if (!MoreResultsExist(context, kConnectionFile, kSiteMoreResults, &more)) return 0;
        if (!more) return 1;
        // The library answers 0 when another result is ready, -1 when there is none, and a
        // positive number when the next statement of the text failed. The initial -1 therefore
        // stands for the end.
        int next = -1;
        if (!GuardedClientCall(context, this, kConnectionFile, kSiteNextResult,
                               [&] { next = gMySqlEntryPoints.mysql_next_result(m_handle); }))
            return 0;
        if (next < 0) return 1;
        if (next > 0) {
            RaiseNativeError(context, kConnectionFile, kSiteNextResult);
            return 0;
        }
    }
}

// The answer tells whether the number could be read, not whether there was an error: 1 with a
// number of 0 means that the last call succeeded.
int32_t CMySqlConnection::GetNativeErrorNumber(CErrorContext* context, int32_t* number) {
    *number = 0;
    if (m_handle == nullptr) {
        ReportNotConnected(context, kSiteNotConnected);
        return 0;
    }
    unsigned int value = 0;
    if (!GuardedClientCall(context, this, kConnectionFile, kSiteErrorNumber,
                           [&] { value = gMySqlEntryPoints.mysql_errno(m_handle); }))
        return 0;
    *number = int32_t(value);
    return 1;
}

// Answers false only after a fault, which the guard has reported; "no more" is a true answer with
// more set to false. The caller gives file and site so that a fault is located where the question
// was asked.
bool CMySqlConnection::MoreResultsExist(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber,
                                        bool* more) {
    *more = false;
    // A library without the call has no statement lists either.
    if (m_handle == nullptr || !HasClientEntryPoint(kEntry_mysql_more_results)) return true;
    my_bool answer = 0;
    if (!GuardedClientCall(context, this, fileNumber, siteNumber,
                           [&] { answer = gMySqlEntryPoints.mysql_more_results(m_handle); }))
        return false;
    *more = answer != 0;
    return true;
}

// Call this directly after the failing call, as another library call may replace the error held in
// the handle. The server's error is reported at the caller's location, but a fault while reading
// it at this file's own sites. The answer is 0 when number or text could not be read, and 1
// without a report when there is no error.
int32_t CMySqlConnection::RaiseNativeError(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber) {
    int32_t number = 0;
    if (!GetNativeErrorNumber(context, &number)) return 0;
    m_lastNativeError = number;
    if (number == 0) return 1;
    // Only an open connection can lose its session: error 2013 during the connect leaves m_open at
    // 0 and is a plain connect failure.
    if (m_open && IsLostSessionError(number)) m_lost = true;
    const char* text = nullptr;
    int32_t answer = 1;
    if (!GuardedClientCall(context, this, kConnectionFile, kSiteErrorText,
                           [&] { text = gMySqlEntryPoints.mysql_error(m_handle); })) {
        // The number is already known, so the error is still reported, just without the server's
        // text; the answer 0 tells the caller of the fault.
        text = nullptr;
        answer = 0;
    }
    const CTString serverText = FromLibraryText(m_connectionCodePage, text);
    ReportServerError(context, fileNumber, siteNumber, number, serverText.GetText());
    return answer;
}

void CMySqlConnection::ReportServerError(CErrorContext* context, uint32_t fileNumber, uint32_t siteNumber,
                                         int32_t number, const char16_t* text) {
    // Without a context the error is dropped here, but RaiseNativeError has by then stored the
    // number and the lost mark, so the state stays right.
    if (context == nullptr) return;
    CXErrorLocal error;
    error.Set(&gstModuleDef, kErrorServer, GetDataSource(), number);
    // The record carries two numbers: the driver's own kErrorServer as native code and the
    // server's as base code. A duplicate key thus has 1062 as its base code.
    error.SetItemInt32(EIT_NATIVECODE, int32_t(kErrorServer));
    error.AppendUserText(text);
    error.SetItemInt32(EIT_BASECODE, number);
    error.AppendLocation(fileNumber, siteNumber);
    context->Report(kReportError, error, this);
}

// Sorts the server errors that have a report category of their own; 1062 gives
// kReportDuplicateKey. A 0 means that the number has no special category.
int32_t CMySqlConnection::NativeErrorCategory(int32_t serverError) const {
    switch (serverError) {
        case kServerBadNull:
            return kReportNotNullColumn;
        case kServerDuplicateKey:
            return kReportDuplicateKey;
        case kServerLockWaitTimeout:
            return kReportLockWait;
        default:
            return 0;
    }
}

bool CMySqlConnection::IsServerAtLeast41() const {
    return m_serverMajor > 4 || (m_serverMajor == 4 && m_serverMinor >= 1);
}

// 4.1.1 passes the 4.1 test but not this one, 4.1.2 and 4.2.0 pass both, and 5.0.0 passes by its
// major version alone.
bool CMySqlConnection::IsServerAtLeast412() const {
    return m_serverMajor > 4 ||
           (m_serverMajor == 4 && (m_serverMinor > 1 || (m_serverMinor == 1 && m_serverPatch >= 2)));
}

// The leading :: selects the free function of the same name; without it the method would call
// itself without end. The same holds for the two methods below.
int32_t CMySqlConnection::NativeTypeName(CTString& out, int32_t typeNumber) {
    return ::NativeTypeName(out, typeNumber);
}

void CMySqlConnection::MapFieldType(int32_t* itemType, int32_t* size, uint32_t typeNumber, uint64_t length,
                                    int32_t integerDigits, int32_t decimals, uint32_t charsetNumber, bool isUnsigned) {
    ::MapFieldType(itemType, size, typeNumber, length, integerDigits, decimals, charsetNumber, isUnsigned);
}

bool CMySqlConnection::IsUnicodeCharsetNumber(uint32_t charsetNumber) {
    return ::IsUnicodeCharsetNumber(charsetNumber);
}
