// The error context's reporting and host operations (host/ErrorContext.h).
#include "host/ErrorContext.h"

void CErrorContext::DeletingDestructor(uint32_t flags) {
    if (flags & kDeleteFreeMemory) {
        delete this;
    } else {
        Clear();
    }
}

int32_t CErrorContext::Release() {
    if (m_refCount == 1) {
        m_refCount = 0;
        DeletingDestructor(kDeleteFreeMemory);
        return 0;
    }
    return --m_refCount;
}

void CErrorContext::Clear() {
    m_error.Reset();
    m_reportLevel = kReportNone;
    m_textCache.Assign(nullptr);
}

const char16_t* CErrorContext::GetErrorText() {
    m_textCache.Assign(nullptr);
    m_error.DumpTo(m_textCache, kDumpAll);
    return m_textCache.GetText();
}

CXError& CErrorContext::GetLastError() {
    int32_t count = m_error.GetNestedCount();
    return count > 0 ? *m_error.GetNested(count - 1) : m_error;
}

void CErrorContext::Report(int32_t level, const CXError& error, IErrorDetailSource* source) {
    if (&error == &m_error) return;
    if (m_reportLevel == kReportNone) {
        m_reportLevel = level;
        m_error.Assign(error);
        if (source != nullptr) source->AddInformationToError(m_error);
        return;
    }
    m_error.AddNested(const_cast<CXError*>(&error), 0, 0);
}

void CErrorContext::ReportMessageV(int32_t level, uint32_t fileNumber, uint32_t siteNumber,
                                   IErrorDetailSource* source, uint32_t errorId, const CMessageInsertList& inserts) {
    if (m_reportLevel == kReportNone) {
        m_reportLevel = level;
        m_error.SetV(&gstModuleDef, errorId, inserts);
        m_error.AppendLocation(fileNumber, siteNumber);
        if (source != nullptr) source->AddInformationToError(m_error);
        return;
    }
    // The held error (with its own nested errors) goes under the new one.
    m_reportLevel = level;
    CXErrorLocal previous;
    previous.MoveFrom(m_error);
    m_error.SetV(&gstModuleDef, errorId, inserts);
    m_error.AppendLocation(fileNumber, siteNumber);
    m_error.AddNested(&previous, 1, 0);
}

void CErrorContext::ReportHostStatus(int32_t status, const CMessageInsert& insert1, const CMessageInsert& insert2,
                                     uint32_t fileNumber, uint32_t siteNumber, IErrorDetailSource* source,
                                     const char16_t* table, const char16_t* item) {
    if (m_reportLevel == kReportNone) {
        m_reportLevel = kReportError;
        m_error.SetFromHostStatus(&gstModuleDef, status, insert1, insert2);
        m_error.SetLocation(table, item);
        m_error.AppendLocation(fileNumber, siteNumber);
        if (source != nullptr) source->AddInformationToError(m_error);
        return;
    }
    CXErrorLocal error;
    error.SetFromHostStatus(&gstModuleDef, status, insert1, insert2);
    error.SetLocation(table, item);
    error.AppendLocation(fileNumber, siteNumber);
    m_error.AddNested(&error, 1, 0);
}

void CErrorContext::ReportOutOfMemory(IErrorDetailSource* source) {
    CXErrorLocal error;
    error.SetOutOfMemory();
    Report(kReportError, error, source);
}

int32_t CErrorContext::GetBaseCode() {
    uXErrorItemValue value;
    return GetLastError().GetItem(EIT_BASECODE, &value) ? value.int32 : 0;
}

void CErrorContext::SetErrorLevel2() {
    // Without a held error this would make an error out of nothing.
    if (m_error.GetLevel() != 1) m_error.SetLevel(2);
}

void CErrorContext::CopyFrom(CErrorContext* other) {
    if (other == nullptr || other == this) return;
    m_reportLevel = other->GetReportLevel();
    m_error.Assign(*static_cast<CXError*>(other->GetError()));
}
