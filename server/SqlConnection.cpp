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
#include "host/RaiseError.h"
#include "server/SqlTransaction.h"

namespace {

// The process-wide connection serial; the first connection gets 1.
int32_t gSqlConnectionCounter = 0;

// "TK Cache Size" is read from at most this many characters.
constexpr int64_t kCacheSizeTextLimit = 100;

const char16_t* OrEmpty(const char16_t* text) { return text ? text : u""; }

int32_t SaturateToInt32(int64_t value) {
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

int32_t ReadDecimalOption32(const CTString& text) { return SaturateToInt32(WideTextToInt(text.GetText())); }

int64_t ReadDecimalOption64(const CTString& text) { return WideTextToInt(text.GetText()); }

CSqlConnection::CSqlConnection(const char16_t* name, IHostConnectionDescription* description) {
    m_connectionId = ++gSqlConnectionCounter;
    m_description = description;
    if (m_description) m_description->AddRef();
    try {
        ReadHostCodePage();
        m_name = name;
        m_extendedInformation = m_description ? m_description->GetExtendedInformation() : nullptr;
        ReadOptions();
    } catch (...) {
        // The destructor does not run for a failed construction.
        if (m_description) m_description->Release();
        throw;
    }
}

CSqlConnection::~CSqlConnection() {
    CSqlTransaction* transaction = m_transaction;
    m_transaction = nullptr;
    ReleaseSharedObject(transaction);
    ReleaseColumnTypeMap();
    IHostConnectionDescription* description = m_description;
    m_description = nullptr;
    if (description) description->Release();
}

int32_t CSqlConnection::ConnectionCount() { return gSqlConnectionCounter; }

void CSqlConnection::ReadHostCodePage() { m_hostCodePage = CharsetToCodePage(GetHostCharset()); }

void CSqlConnection::ReadOptions() {
    CTString value;
    auto given = [&](const char16_t* key) { return GetOption(value, key, true) && !value.IsEmpty(); };

    if (given(u"TK Connection Timeout"))
        m_connectionTimeout = ReadDecimalOption32(value);
    else
        m_connectionTimeout = m_description ? m_description->GetConnectionTimeout() : -1;

    if (given(u"TK Command Timeout"))
        m_commandTimeout = ReadDecimalOption32(value);
    else
        m_commandTimeout = m_description ? m_description->GetCommandTimeout() : -1;

    m_lockTimeout = given(u"TK Lock Timeout") ? ReadDecimalOption32(value) : -1;

    if (given(u"TK Cache Size")) {
        value.Truncate(kCacheSizeTextLimit);
        m_rowsPerFetchBlock = ReadDecimalOption64(value);
    } else if (m_description && m_description->GetInterfaceVersion() >= kHostDescriptionVersionWithFetchBlock) {
        m_rowsPerFetchBlock = m_description->GetRowsPerFetchBlock();
    } else {
        m_rowsPerFetchBlock = kRowsPerFetchBlockUnset;
    }

    if (given(u"TK Cursor Location")) {
        if (value.EqualsNoCase(u"SERVER"))
            m_cursorLocation = kCursorLocationServer;
        else if (value.EqualsNoCase(u"CLIENT"))
            m_cursorLocation = kCursorLocationClient;
        else
            m_cursorLocation = kCursorLocationDefault;
    } else {
        const int32_t options = m_description ? m_description->GetCursorOptions() : 0;
        if (options & kHostCursorServer)
            m_cursorLocation = kCursorLocationServer;
        else if (options & kHostCursorClient)
            m_cursorLocation = kCursorLocationClient;
        else
            m_cursorLocation = kCursorLocationDefault;
    }

    m_unicodeSupport = given(u"TK Unicode Support") ? ReadDecimalOption32(value) : 1;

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
}

bool CSqlConnection::GetOption(CTString& value, const char16_t* key, bool remove) {
    bool found = false;
    ExtractOption(value, found, m_extendedInformation, key, remove);
    return found;
}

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

void CSqlConnection::SetQuotes(const char16_t* open, const char16_t* close) {
    m_openQuote = open;
    m_openQuoteLength = int32_t(m_openQuote.GetLength());
    m_closeQuote = close;
    m_closeQuoteLength = int32_t(m_closeQuote.GetLength());
}

int32_t CSqlConnection::ParseServerVersion(CErrorContext*) {
    int32_t* numbers[3] = {&m_serverMajor, &m_serverMinor, &m_serverPatch};
    CTString part;
    for (int i = 0; i < 3; ++i) {
        if (!m_serverVersionText.GetDottedPart(part, i) || part.IsEmpty()) break;
        // Leading digits only: "73-log" gives 73.
        int64_t value = 0;
        const char16_t* p = part.GetText();
        while (IsDigitChar(*p) && value <= INT32_MAX) value = value * 10 + DigitValue(*p++);
        *numbers[i] = SaturateToInt32(value);
    }
    return 1;
}

int32_t CSqlConnection::UnsupportedTableCommand(CErrorContext* context, const void*, const char16_t* table) {
    RaiseError(context, this, kReportNotSupported, 8, 1, 3, table, nullptr);
    return 0;
}

int32_t CSqlConnection::RaiseNativeError(CErrorContext*, uint32_t, uint32_t) { return 0; }

int32_t CSqlConnection::NativeErrorCategory(int32_t) const { return 0; }

int32_t CSqlConnection::NativeTypeName(CTString&, int32_t) { return 0; }

void CSqlConnection::AfterTransactionEnd(CSqlTransaction*) {}
