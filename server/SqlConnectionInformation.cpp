// The connection's information in every error reported with it as the
// source: the client and server version texts as information items and one
// labelled debug line per known detail (client library, provider, user, data
// source, database, timeouts, cursor location, Unicode flag, code pages,
// record-lock text). The password is never among them. The labels are the
// root's (server/DriverModule.h), messages of the catalogue.
#include <cstdint>

#include "host/ErrorDefinitions.h"
#include "host/XError.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"

namespace {

// A debug line: the label (the root's, loaded on first use; without a root
// the label's own text) and the value.
void AddLine(CXError& error, int label, const char16_t* value) {
    CTString line;
    if (gDriverModule) {
        gDriverModule->LoadDebugLabels();
        line = gDriverModule->GetDebugLabel(label);
    } else {
        LoadDebugLabelText(label, line);
    }
    line.Append(value);
    error.AppendDebugLine(line.GetText());
}

void AddNumberLine(CXError& error, int label, int32_t value) {
    AddLine(error, label, FormatTString(u"%d", value).GetText());
}

void AddCodePageLine(CXError& error, int label, int32_t codePage) {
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

    if (!gClientLibraryPath.IsEmpty()) AddLine(error, kLabelLibrary, gClientLibraryPath.GetText());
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
