// RaiseError, the one procedure of every failing place of the driver: it
// builds the error of a definition of gstErrorDef with its inserts, the
// place's table and item names, the identifier as EIT_NATIVECODE and the
// location line (source-file and site numbers), and reports it to the error
// context of the caller's road with the report level and the raising object
// as the source of details. Without an error context the error is dropped.
// The caller then answers its failure value (0 or null). Errors are never
// thrown.
#pragma once

#include <cstdint>

#include "host/ErrorContext.h"
#include "host/MessageFormat.h"

void RaiseErrorV(CErrorContext* context, IErrorDetailSource* source, int32_t reportLevel, uint32_t errorId,
                 uint32_t fileNumber, uint32_t siteNumber, const char16_t* table, const char16_t* item,
                 const CMessageInsertList& inserts);

template <class... Inserts>
void RaiseError(CErrorContext* context, IErrorDetailSource* source, int32_t reportLevel, uint32_t errorId,
                uint32_t fileNumber, uint32_t siteNumber, const char16_t* table, const char16_t* item,
                const Inserts&... inserts) {
    const CMessageInsert list[sizeof...(Inserts) + 1] = {CMessageInsert(inserts)..., CMessageInsert(0)};
    RaiseErrorV(context, source, reportLevel, errorId, fileNumber, siteNumber, table, item,
                CMessageInsertList(list, sizeof...(Inserts)));
}
