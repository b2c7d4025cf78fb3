// The MySQL table context (access/mysql/MySqlTableContext.h).
#include "access/mysql/MySqlTableContext.h"

#include "access/mysql/MySqlTableAccess.h"

CMySqlTableContext::~CMySqlTableContext() = default;

int32_t CMySqlTableContext::GetQueryFlag(int32_t* out) {
    // With a null out nothing is stored, yet the call still answers 1.
    if (out) *out = m_isQuery;
    return 1;
}

CSqlTableAccess* CMySqlTableContext::NewOwnTableAccess() {
    // The new cursor is given this table context's own error context.
    return new CMySqlTableAccess(this, GetErrorContext());
}
