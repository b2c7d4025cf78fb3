// The transaction object (server/SqlTransaction.h).
#include "server/SqlTransaction.h"

CSqlTransaction::~CSqlTransaction() {
    CSqlTransaction* inner = m_inner;
    m_inner = nullptr;
    ReleaseSharedObject(inner);
}
