// The last-search memory of a table cursor (access/LastSearch.h).
#include "access/LastSearch.h"

#include "host/interfaces/ItemDescription.h"
#include "records/ItemDescription.h"
#include "records/RuntimeFile.h"
#include "records/RuntimeItem.h"
#include "records/ValueHolder.h"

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
    const int32_t flags = (m_mode & kLastSearchPrefix) ? RUNTIME_ITEM_COMPARE_PREFIX : 0;
    // A text sought in the other text class (a host string on a narrow
    // item) is compared in the item's own, so that a prefix can match.
    const uint32_t have = runtimeItem->GetValueType();
    const uint32_t want = m_value.GetTypeCode();
    if (!m_value.IsNull() && ((IsNarrowTextHostType(have) && IsWideTextHostType(want)) ||
                              (IsWideTextHostType(have) && IsNarrowTextHostType(want)))) {
        CHostValue converted(m_value);
        if (converted.ConvertTo(have) < HOSTSTATUS_OUT_OF_MEMORY) return runtimeItem->EqualsValue(converted, flags);
    }
    return runtimeItem->EqualsValue(m_value, flags);
}

void CLastSearch::CopyFrom(const CLastSearch& other) {
    if (&other == this) return;
    if (other.m_item)
        Set(other.m_item, other.m_value, other.m_mode);
    else
        Clear();
}
