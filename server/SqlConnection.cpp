// The generic SQL connection (server/SqlConnection.h): construction and the
// options of the extended information, the host description's texts, the
// database name, the server version numbers and the generic operations.
#include "server/SqlConnection.h"

#include <climits>
#include <new>
#include <utility>

#include "core/CodePage.h"
#include "core/HostLocale.h"
#include "core/NumberText.h"
#include "core/OptionString.h"
#include "host/ErrorNumbers.h"
#include "host/RaiseError.h"
#include "server/SqlTransaction.h"

namespace {

// The process-wide connection serial; the first connection gets 1.
int32_t gSqlConnectionCounter = 0;

// The sites of source file 1.
constexpr uint32_t kConnectionLocationFile = 1;
constexpr uint32_t kSiteOptionError = 3;

// Every key of the extended information that a connection reads: each may
// be given once.
constexpr const char16_t* kConnectionOptionKeys[] = {
    u"TK Connection Timeout", u"TK Command Timeout", u"TK Lock Timeout", u"TK Cache Size",
    u"TK Cursor Location",    u"TK Unicode Support", u"TK RECORD LOCK",  u"TK CLIENT VERSION",
    u"TK CLIENT LIBRARY",     u"Application Name",   u"SSL Mode",        u"SSL Key",
    u"SSL Cert",              u"SSL CA",             u"SSL CAPath",      u"SSL Cipher",
    u"Server Port",           u"Client Flag",        u"Unix Socket",     u"Initial Catalog",
};

// The "SSL Mode" values, in any letter case; the empty value is the default.
constexpr const char16_t* kSslModes[] = {u"DISABLED", u"PREFERRED", u"REQUIRED", u"VERIFY_CA", u"VERIFY_IDENTITY"};

const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

int32_t SaturateToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// Scans left to right: an optional sign, at least one digit, then the end of the text. `out` is
// written only after the range check has passed, so a caller can preset it with a default.
bool ReadOptionNumber(const CTString& text, int64_t low, int64_t high, int64_t* out) {
    const char16_t* p = text.GetText();
    // With a `low` of 0 or more the '-' is not skipped and then fails the digit test, so even "-0"
    // is refused there.
    const bool negative = *p == u'-' && low < 0;
    if (negative) ++p;
    // Refuses the empty text and a lone "-", which the loop below would otherwise read as 0.
    if (!IsDigitChar(*p)) return false;
    int64_t value = 0;
    for (; IsDigitChar(*p); ++p) {
        // Tests before multiplying, because signed overflow is undefined. For
        // "9223372036854775808" the last digit is 8, the limit is 922337203685477579, and the
        // value so far, 922337203685477580, exceeds it. With a last digit of 7 the limit is
        // 922337203685477580 and the number passes.
        if (value > (INT64_MAX - DigitValue(*p)) / 10) return false;
        value = value * 10 + DigitValue(*p);
    }
    if (negative) value = -value;
    // The loop stops at the first character that is no digit, so "30s" arrives here with `p` on
    // the 's' and is refused.
    if (*p != 0 || value < low || value > high) return false;
    *out = value;
    return true;
}

CSqlConnection::CSqlConnection(const char16_t* name, IHostConnectionDescription* description) {
    // A plain increment, which relies on the caller holding gDriverLock for unique ids.
    m_connectionId = ++gSqlConnectionCounter;
    // A failed construction gives the description back with the member.
    m_description = CHostRef<IHostConnectionDescription>::Retain(description);
    ReadHostCodePage();
    m_name = name;
    // ReadOptions edits this copy and also asks m_description for defaults, so both must be set
    // before it runs. A bad option does not fail the construction; the fault waits for
    // CheckOptions.
    m_extendedInformation = m_description ? m_description->GetExtendedInformation() : nullptr;
    ReadOptions();
}

// The member is cleared before the transaction is released, so code reached from that release
// finds no transaction here. The description goes last and is still held while the transaction and
// the type map are given back.
CSqlConnection::~CSqlConnection() {
    CSqlTransaction* transaction = m_transaction;
    m_transaction = nullptr;
    ReleaseSharedObject(transaction);
    ReleaseColumnTypeMap();
    m_description.Reset();
}

int32_t CSqlConnection::ConnectionCount() { return gSqlConnectionCounter; }

// The result is a snapshot: a later change of the host's character set shows only after another
// call.
void CSqlConnection::ReadHostCodePage() { m_hostCodePage = CharsetToCodePage(GetHostCharset()); }

// An error id of 0 means that no fault is noted, so `errorId` must not be 0.
void CSqlConnection::NoteOptionError(uint32_t errorId, const char16_t* key) {
    // The first fault is the one reported.
    if (m_optionErrorId != 0) return;
    m_optionErrorId = errorId;
    m_optionErrorKey = key;
}

bool CSqlConnection::ReadNumberOption(const CTString& value, const char16_t* key, int64_t low, int64_t high,
                                      int64_t* out) {
    if (ReadOptionNumber(value, low, high, out)) return true;
    NoteOptionError(kErrorOptionValue, key);
    return false;
}

// The fault is not cleared by reporting it, so each later call reports it again and answers 0.
int32_t CSqlConnection::CheckOptions(CErrorContext* context) {
    if (m_optionErrorId == 0) return 1;
    // The key alone: the value may be a password given in the wrong place.
    RaiseError(context, this, kReportError, m_optionErrorId, kConnectionLocationFile, kSiteOptionError, nullptr,
               nullptr, m_optionErrorKey);
    return 0;
}

bool CSqlConnection::IsSslModeEnforcing() const {
    return m_sslMode.EqualsNoCase(u"REQUIRED") || m_sslMode.EqualsNoCase(u"VERIFY_CA") ||
           m_sslMode.EqualsNoCase(u"VERIFY_IDENTITY");
}

// Repeated keys are counted first, while the copy still holds every pair, since the reads below
// remove them. As the first fault wins, a repeated key is reported ahead of a bad value. The
// server port, client flag, Unix socket and initial catalog are only counted here and stay in the
// copy.
void CSqlConnection::ReadOptions() {
    // A key given twice would leave the second value in the copy, and which
    // one counts would be a guess.
    for (const char16_t* key : kConnectionOptionKeys)
        if (CountOptions(m_extendedInformation, key) > 1) NoteOptionError(kErrorOptionRepeated, key);

    CTString value;
    int64_t number = 0;
    // The pair leaves the copy even when its value is empty, and an empty value counts as not
    // given. `value` is shared, so it must be used before the next call overwrites it.
    auto given = [&](const char16_t* key) { return GetOption(value, key, true) && !value.IsEmpty(); };
    // A bad value also yields the fallback, with the fault noted. The upper bound makes the
    // narrowing cast lossless. "-1" is refused as an option, although -1 can be the fallback.
    auto timeout = [&](const char16_t* key, int32_t fallback) {
        if (!given(key)) return fallback;
        return ReadNumberOption(value, key, 0, INT32_MAX, &number) ? int32_t(number) : fallback;
    };

    m_connectionTimeout = timeout(u"TK Connection Timeout", m_description ? m_description->GetConnectionTimeout() : -1);
    m_commandTimeout = timeout(u"TK Command Timeout", m_description ? m_description->GetCommandTimeout() : -1);
    m_lockTimeout = timeout(u"TK Lock Timeout", -1);

    // After a bad value the member keeps its initial kRowsPerFetchBlockUnset; the host's figure is
    // not consulted.
    if (given(u"TK Cache Size")) {
        // -2 asks for blocks sized from the rows, as when the option is
        // absent; 0 and -1 for no block limit.
        if (ReadNumberOption(value, u"TK Cache Size", kRowsPerFetchBlockUnset, INT64_MAX, &number))
            m_rowsPerFetchBlock = number;
    } else if (m_description && m_description->GetInterfaceVersion() >= kHostDescriptionVersionWithFetchBlock) {
        // Asked only of a description whose interface version reaches the constant, and taken
        // without a range check.
        m_rowsPerFetchBlock = m_description->GetRowsPerFetchBlock();
    } else {
        m_rowsPerFetchBlock = kRowsPerFetchBlockUnset;
    }

    // An unknown word leaves the default location and notes a fault; the host's cursor options
    // then play no part.
    if (given(u"TK Cursor Location")) {
        if (value.EqualsNoCase(u"SERVER"))
            m_cursorLocation = kCursorLocationServer;
        else if (value.EqualsNoCase(u"CLIENT"))
            m_cursorLocation = kCursorLocationClient;
        else
            NoteOptionError(kErrorOptionValue, u"TK Cursor Location");
    } else {
        const int32_t options = m_description ? m_description->GetCursorOptions() : 0;
        // The server bit is tested first, so it wins when the host sets both.
        if (options & kHostCursorServer)
            m_cursorLocation = kCursorLocationServer;
        else if (options & kHostCursorClient)
            m_cursorLocation = kCursorLocationClient;
        else
            m_cursorLocation = kCursorLocationDefault;
    }

    if (given(u"TK Unicode Support") && ReadNumberOption(value, u"TK Unicode Support", 0, 1, &number))
        m_unicodeSupport = int32_t(number);

    // These texts are stored as given, and apart from the SSL mode nothing here checks their
    // content.
    GetOption(m_recordLockText, u"TK RECORD LOCK", true);
    GetOption(m_clientVersionOption, u"TK CLIENT VERSION", true);
    GetOption(m_clientLibraryOption, u"TK CLIENT LIBRARY", true);
    GetOption(m_applicationName, u"Application Name", true);
    GetOption(m_sslMode, u"SSL Mode", true);
    GetOption(m_sslKey, u"SSL Key", true);
    GetOption(m_sslCert, u"SSL Cert", true);
    GetOption(m_sslCa, u"SSL CA", true);
    GetOption(m_sslCaPath, u"SSL CAPath", true);
    GetOption(m_sslCipher, u"SSL Cipher", true);

    // An empty mode counts as known because the option may be left out. "required" passes through
    // the case-blind comparison, while "on" is noted as a fault.
    bool knownMode = m_sslMode.IsEmpty();
    for (const char16_t* mode : kSslModes) knownMode = knownMode || m_sslMode.EqualsNoCase(mode);
    if (!knownMode) NoteOptionError(kErrorOptionValue, u"SSL Mode");
    // Turning TLS off while naming its files asks for two things at once.
    if (m_sslMode.EqualsNoCase(u"DISABLED") && HasSslTexts()) NoteOptionError(kErrorOptionValue, u"SSL Mode");
}

bool CSqlConnection::HasSslTexts() const {
    return !m_sslKey.IsEmpty() || !m_sslCert.IsEmpty() || !m_sslCa.IsEmpty() || !m_sslCaPath.IsEmpty() ||
           !m_sslCipher.IsEmpty();
}

// Once a key has been removed, a second call for it answers false with an empty value, so a
// removing read must store its result.
bool CSqlConnection::GetOption(CTString& value, const char16_t* key, bool remove) {
    bool found = false;
    ExtractOption(value, found, m_extendedInformation, key, remove);
    return found;
}

// This getter and the five after it ask the description on each call and keep no copy. A missing
// description and a null answer both become the empty text.
const char16_t* CSqlConnection::GetUserName() const {
    return OrEmpty(m_description ? m_description->GetUserName() : nullptr);
}

const char16_t* CSqlConnection::GetPassword() const {
    return OrEmpty(m_description ? m_description->GetPassword() : nullptr);
}

const char16_t* CSqlConnection::GetDataSource() const {
    return OrEmpty(m_description ? m_description->GetDataSource() : nullptr);
}

const char16_t* CSqlConnection::GetHostDatabase() const {
    return OrEmpty(m_description ? m_description->GetDatabase() : nullptr);
}

const char16_t* CSqlConnection::GetProviderText() const {
    return OrEmpty(m_description ? m_description->GetProvider() : nullptr);
}

const char16_t* CSqlConnection::GetHostInfoText() const {
    return OrEmpty(m_description ? m_description->GetInfoText() : nullptr);
}

// Each source is tried only while the value is still empty, so a key present without a value falls
// through like an absent one. If all are empty, the search is repeated on the next call.
const CTString& CSqlConnection::GetDatabaseName() {
    if (!m_databaseName.IsEmpty()) return m_databaseName;
    CTString value;
    GetOption(value, u"Initial Catalog", false);
    if (value.IsEmpty()) {
        // Read from a copy: the provider text is the host's.
        CTString provider(GetProviderText());
        bool found = false;
        ExtractOption(value, found, provider, u"Initial Catalog", false);
    }
    if (value.IsEmpty()) value = GetHostDatabase();
    m_databaseName = std::move(value);
    return m_databaseName;
}

bool CSqlConnection::IsTransactionActive() const { return m_transaction && m_transaction->IsActive(); }

bool CSqlConnection::CanDisconnect() const { return IsClosedByHost() && !IsTransactionActive(); }

// The lengths are stored beside the texts, so quotes must be changed through here or the two would
// disagree.
void CSqlConnection::SetQuotes(const char16_t* open, const char16_t* close) {
    m_openQuote = open;
    m_openQuoteLength = int32_t(m_openQuote.GetLength());
    m_closeQuote = close;
    m_closeQuoteLength = int32_t(m_closeQuote.GetLength());
}

// Needs the version text to be set first. "5.7.33-log" gives 5, 7 and 33; "8.0" ends the loop at
// the third part, and the patch number keeps its earlier value. A part that starts with no digit
// gives 0.
int32_t CSqlConnection::ParseServerVersion(CErrorContext*) {
    int32_t* numbers[3] = {&m_serverMajor, &m_serverMinor, &m_serverPatch};
    CTString part;
    for (int i = 0; i < 3; ++i) {
        if (!m_serverVersionText.GetDottedPart(part, i) || part.IsEmpty()) break;
        // Leading digits only: "73-log" gives 73.
        int64_t value = 0;
        // The loop below stops once the value passes INT32_MAX, so the 64-bit value cannot
        // overflow: "99999999999" stops at 9999999999 and is stored as 2147483647.
        const char16_t* p = part.GetText();
        while (IsDigitChar(*p) && value <= INT32_MAX) value = value * 10 + DigitValue(*p++);
        *numbers[i] = SaturateToInt32(value);
    }
    return 1;
}

int32_t CSqlConnection::UnsupportedTableCommand(CErrorContext* context, const void*, const char16_t* table) {
    RaiseError(context, this, kReportNotSupported, kErrorNotSupported, 1, 3, table, nullptr);
    return 0;
}

// The generic connection reports nothing here and leaves the context untouched; a derived class
// with a native error to report must override it.
int32_t CSqlConnection::RaiseNativeError(CErrorContext*, uint32_t, uint32_t) { return 0; }

int32_t CSqlConnection::NativeErrorCategory(int32_t) const { return 0; }

int32_t CSqlConnection::NativeTypeName(CTString&, int32_t) { return 0; }

void CSqlConnection::AfterTransactionEnd(CSqlTransaction*) {}

// Compares the SQL expressions as text, so two different spellings of one lock name count as two
// locks.
bool CSqlConnection::HoldsNamedLock(const CTString& name) const {
    for (const CTString& held : m_namedLocks)
        if (held.Equals(name.GetText())) return true;
    return false;
}

// A name is kept once, so ReleaseNamedLocks sends a single RELEASE_LOCK for it however often it
// was passed here.
void CSqlConnection::KeepNamedLock(const CTString& name) {
    if (!HoldsNamedLock(name)) m_namedLocks.push_back(name);
}

void CSqlConnection::ReleaseNamedLocks() {
    if (m_namedLocks.empty() || IsTransactionActive()) return;
    if (IsLost()) {
        // Giving them back would open a new session first.
        ForgetNamedLocks();
        return;
    }
    // The list is emptied before any statement runs, so a nested call finds nothing to release and
    // the loop walks a vector that cannot change under it. A name whose release fails is forgotten
    // too.
    std::vector<CTString> locks;
    locks.swap(m_namedLocks);
    // Takes the errors of the releases, which are dropped with it.
    CErrorContext scratch;
    for (const CTString& name : locks) {
        // DO evaluates the function without returning rows, as ExecuteSql requires. The name is
        // already an SQL expression and goes in without quoting: the kept text 'a' gives DO
        // RELEASE_LOCK('a').
        CTString statement(u"DO RELEASE_LOCK(");
        statement.Append(name);
        statement.Append(u")");
        ExecuteSql(&scratch, statement.GetText());
    }
}
