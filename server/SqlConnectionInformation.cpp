// The connection's information in every error reported with it as the
// source: the client and server version texts as information items and one
// labelled debug line per known detail (client library, provider, user, data
// source, database, timeouts, cursor location, Unicode flag, code pages,
// record-lock text). The password is never among them. The labels are
// messages of the catalogue.
#include <cstdint>

#include "host/ErrorDefinitions.h"
#include "host/MessageCatalogue.h"
#include "host/XError.h"
#include "server/SqlConnection.h"

namespace {

// Label messages of the debug lines.
enum : uint32_t {
    kLabelClientLibrary = 25869,
    kLabelProvider = 25849,
    kLabelUser = 25847,
    kLabelDataSource = 25846,
    kLabelDatabase = 25848,
    kLabelConnectionTimeout = 25834,
    kLabelCommandTimeout = 25835,
    kLabelLockTimeout = 25836,
    kLabelCursorLocation = 25837,
    kLabelUnicode = 25838,
    kLabelHostCodePage = 25844,
    kLabelConnectionCodePage = 25845,
    kLabelLockTag = 25839,
};

void AddLine(CXError& error, uint32_t label, const char16_t* value) {
    CTString line;
    LoadMessageText(&gstModuleDef, label, line);
    if (!line.IsEmpty() && line.GetAt(line.GetLength() - 1) != u' ') line.AppendBlank();
    line.Append(value);
    error.AppendDebugLine(line.GetText());
}

void AddNumberLine(CXError& error, uint32_t label, int32_t value) {
    AddLine(error, label, FormatTString(u"%d", value).GetText());
}

void AddCodePageLine(CXError& error, uint32_t label, int32_t codePage) {
    if (codePage == -2)
        AddLine(error, label, u"UTF-16");
    else if (codePage == 65001)
        AddLine(error, label, u"UTF-8");
    else
        AddNumberLine(error, label, codePage);
}

}  // namespace

void CSqlConnection::AddInformationToError(CXError& error) {
    if (!gClientVersionText.IsEmpty()) error.SetItemText(EIT_INFOCLIENT, gClientVersionText.GetText());
    if (!m_serverVersionText.IsEmpty()) error.SetItemText(EIT_INFOSERVEUR, m_serverVersionText.GetText());

    if (!gClientLibraryPath.IsEmpty()) AddLine(error, kLabelClientLibrary, gClientLibraryPath.GetText());
    if (*GetProviderText()) AddLine(error, kLabelProvider, GetProviderText());
    if (*GetUserName()) AddLine(error, kLabelUser, GetUserName());
    if (*GetDataSource()) AddLine(error, kLabelDataSource, GetDataSource());
    const CTString& database = GetDatabaseName();
    if (!database.IsEmpty()) AddLine(error, kLabelDatabase, database.GetText());
    if (m_connectionTimeout != -1) AddNumberLine(error, kLabelConnectionTimeout, m_connectionTimeout);
    if (m_commandTimeout != -1) AddNumberLine(error, kLabelCommandTimeout, m_commandTimeout);
    if (m_lockTimeout != -1) AddNumberLine(error, kLabelLockTimeout, m_lockTimeout);
    if (m_cursorLocation != kCursorLocationDefault) {
        const char16_t* name = m_cursorLocation == kCursorLocationClient   ? u"Client"
                               : m_cursorLocation == kCursorLocationServer ? u"Server"
                                                                           : u"Unknown";
        AddLine(error, kLabelCursorLocation, name);
    }
    AddNumberLine(error, kLabelUnicode, m_unicodeSupport);
    if (m_hostCodePage != -1) AddCodePageLine(error, kLabelHostCodePage, m_hostCodePage);
    if (m_connectionCodePage != -1) AddCodePageLine(error, kLabelConnectionCodePage, m_connectionCodePage);
    if (!m_recordLockText.IsEmpty()) AddLine(error, kLabelLockTag, m_recordLockText.GetText());
}
