// The table context's life-cycle frame (access/TableContext.h).
#include "access/TableContext.h"

#include "host/ErrorContext.h"
#include "host/interfaces/FileDescription.h"
#include "server/DriverModule.h"
#include "server/SqlConnection.h"

CTableContext::CTableContext(IFileDescription* fileDescription, CSqlConnection* connection, CErrorContext* context)
    : m_errorContext(context), m_connection(connection), m_fileDescription(fileDescription) {
    if (m_connection) m_connection->AddInternalReference();
    if (m_errorContext) m_errorContext->AddRef();
    if (m_fileDescription) m_fileDescription->AddRef();
}

CTableContext::~CTableContext() {
    CTableContext::CloseCursors();
    if (m_fileDescription) m_fileDescription->Release();
    if (m_connection) {
        if (gDriverModule)
            gDriverModule->ReleaseConnection(m_connection);
        else
            ReleaseSharedObject(m_connection);
    }
    if (m_errorContext) m_errorContext->Release();
}

int32_t CTableContext::Close() {
    CloseCursors();
    return 1;
}

void CTableContext::CloseCursors() { m_open = 0; }

int32_t CTableContext::SetFileFlag(int32_t) { return 1; }

void CTableContext::DetachAllCursors() {}

const char16_t* CTableContext::GetFileName() const {
    const char16_t* name = m_fileDescription ? m_fileDescription->GetName() : nullptr;
    return name ? name : u"";
}
