// The value marker's life, copies, comparison and file-backed values
// (server/SqlParameter.h).
#include "server/SqlParameter.h"

#include "host/HostValue.h"
#include "host/interfaces/ItemDescription.h"
#include "records/ItemValue.h"

CSqlParameter::CSqlParameter(CItemValue* valueItem, int64_t kind, int32_t flags, const char16_t* name)
    : m_valueItem(CSharedRef<CItemValue>::Retain(valueItem)), m_kind(kind), m_flags(flags),
      m_name(name ? name : u"") {}

CSqlParameter::~CSqlParameter() {
    // In this order: the source, the value item, the item description.
    ReplaceSource(nullptr, nullptr);
    m_valueItem.Reset();
    SetItemDescription(nullptr);
}

// The copy shares the value item instead of duplicating it, so a value loaded through one
// parameter is seen by the other, while flags and the 16-bit value are separate from here on. The
// caller owns the one reference added here.
CSqlParameter* CSqlParameter::Clone() const {
    auto* copy = new CSqlParameter(m_valueItem.Get(), m_kind, m_flags, m_name.GetText());
    copy->AddInternalReference();
    copy->ReplaceSource(m_source, m_sourceOperations);
    // ReplaceSource has just given the copy the source's own description; this puts in the one the
    // original holds, which a later SetItemDescription may have made different.
    copy->SetItemDescription(m_itemDescription);
    copy->m_value16 = m_value16;
    return copy;
}

void CSqlParameter::ReplaceSource(CSharedObject* source, const stSourceOperations* operations) {
    // The new source is taken before the old one goes: they may be the same.
    if (source) source->AddInternalReference();
    CSharedObject* previous = m_source;
    m_source = source;
    m_sourceOperations = source ? operations : nullptr;
    ReleaseSharedObject(previous);
    SetItemDescription(source ? m_sourceOperations->itemDescription(source) : nullptr);
}

// AddRef comes before Release, so that setting the description already held cannot drop its last
// reference in between.
void CSqlParameter::SetItemDescription(IItemDescription* description) {
    if (description) description->AddRef();
    IItemDescription* previous = m_itemDescription;
    m_itemDescription = description;
    if (previous) previous->Release();
}

int32_t CSqlParameter::LoadValueFromFile(CErrorContext* context) {
    if (!m_valueItem) return 0;
    CHostValue name;
    if (!m_valueItem->GetValue(name) || name.IsNull() || name.ConvertTo(HOSTTYPE_STRING) >= 100) return 0;
    const char16_t* path = nullptr;
    if (name.GetWideText(&path) >= 100 || path == nullptr) return 0;
    // Text needs both flags: 0x11 reads text, while 0x1 or 0x10 alone reads bytes.
    const bool asText = (m_flags & kSqlParameterFromFile) && (m_flags & kSqlParameterFileAsText);
    if (!m_valueItem->LoadFromFile(path, context, !asText)) return 0;
    // Cleared only after a successful load, because the item then holds the content and no longer
    // a path: 0x11 becomes 0x10. A failed load leaves the flag set.
    m_flags &= ~kSqlParameterFromFile;
    return 1;
}

int32_t CSqlParameter::GetItemTypes(int32_t* first, int32_t* second) const {
    if (m_source) {
        *first = m_sourceOperations->alternateType(m_source);
        *second = m_sourceOperations->itemType(m_source);
        // A source counts as an answer even when both its types are 0, unlike the value item
        // below.
        return 1;
    }
    *first = m_valueItem ? m_valueItem->GetSecondaryItemType() : 0;
    *second = m_valueItem ? m_valueItem->GetPrimaryItemType() : 0;
    return (*first != 0 || *second != 0) ? 1 : 0;
}

bool CSqlParameter::Equals(const CSqlParameter& other) const {
    if (this == &other) return true;
    if (m_kind != other.m_kind || m_flags != other.m_flags) return false;
    if (!ValueHoldersEqual(m_valueItem.Get(), other.m_valueItem.Get())) return false;
    if ((m_source == nullptr) != (other.m_source == nullptr)) return false;
    // Sources match by name, not by identity, and each is asked through its own operations because
    // the two may be of different runtime classes.
    if (m_source && !WideEqual(m_sourceOperations->name(m_source), other.m_sourceOperations->name(other.m_source)))
        return false;
    if ((m_itemDescription == nullptr) != (other.m_itemDescription == nullptr)) return false;
    if (m_itemDescription && !WideEqual(m_itemDescription->GetName(), other.m_itemDescription->GetName()))
        return false;
    // The name and m_integers[0] take no part in the comparison.
    return m_value16 == other.m_value16 && m_integers[1] == other.m_integers[1] &&
           m_integers[2] == other.m_integers[2];
}
