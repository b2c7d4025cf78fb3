// The raise procedure (host/RaiseError.h).
#include "host/RaiseError.h"

// Fills one stack-local error completely before handing it to the context, so Report sees the
// text, names, code and location together; the error is gone once this returns.
void RaiseErrorV(CErrorContext* context, IErrorDetailSource* source, int32_t reportLevel, uint32_t errorId,
                 uint32_t fileNumber, uint32_t siteNumber, const char16_t* table, const char16_t* item,
                 const CMessageInsertList& inserts) {
    if (context == nullptr) return;  // nobody would read it
    CXErrorLocal error;
    error.SetV(&gstModuleDef, errorId, inserts);
    error.SetLocation(table, item);
    // The cast keeps the bits, so an identifier above 0x7FFFFFFF is stored negative: 0x80000001
    // becomes -2147483647.
    error.SetItemInt32(EIT_NATIVECODE, int32_t(errorId));
    error.AppendLocation(fileNumber, siteNumber);
    context->Report(reportLevel, error, source);
}
