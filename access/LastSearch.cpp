// The last-search memory of a table cursor (access/LastSearch.h).
#include "access/LastSearch.h"

#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"

CLastSearch::~CLastSearch() { ReleaseDescription(m_item); }

void CLastSearch::Set(IItemDescription* item, const CHostValue& value, int32_t mode) {
    if (&value == &m_value) {
        // Setting the held value again: keep a copy before Clear drops it.
        CHostValue copy(value);
        Set(item, copy, mode);
        return;
    }
    Clear();
    if (!item) return;
    AddRefDescription(item);
    m_item = item;
    m_value.Assign(value);
    m_mode = mode;
}

void CLastSearch::Clear() {
    IItemDescription* item = m_item;
    m_item = nullptr;
    ReleaseDescription(item);
    m_value.Destroy(0);
    m_value.Reset();
    m_mode = 0;
}

bool CLastSearch::Replay(CRuntimeFile* file) const {
    if (!m_item) return true;
    CRuntimeItem* runtimeItem = file ? file->FindItemForDescription(m_item) : nullptr;
    if (!runtimeItem) return false;
    return runtimeItem->EqualsValue(m_value, (m_mode & kLastSearchPrefix) ? RUNTIME_ITEM_COMPARE_PREFIX : 0);
}

void CLastSearch::CopyFrom(const CLastSearch& other) {
    if (&other == this) return;
    if (other.m_item)
        Set(other.m_item, other.m_value, other.m_mode);
    else
        Clear();
}
