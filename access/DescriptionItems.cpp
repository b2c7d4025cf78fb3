// A file description as runtime-file items (access/DescriptionItems.h).
#include "access/DescriptionItems.h"

#include "access/FileDescription.h"
#include "host/interfaces/FileDescription.h"

// Presents a file description as the item source of a runtime file by forwarding to the borrowed
// description. The cast leaves m_own null for a null description or one of another class, and name
// lookup then finds nothing.
CDescriptionItems::CDescriptionItems(IFileDescription* description)
    : m_description(description), m_own(dynamic_cast<CFileDescription*>(description)) {}

const char16_t* CDescriptionItems::GetFileItemsName() {
    const char16_t* name = m_description ? m_description->GetName() : nullptr;
    return name ? name : u"";
}

int32_t CDescriptionItems::GetFileItemCount() { return m_description ? m_description->GetItemCount() : 0; }

IItemDescription* CDescriptionItems::GetFileItem(int32_t index) {
    if (!m_description) return nullptr;
    IItemDescription* item = m_description->GetItem(index);
    // The caller gets a borrowed pointer, valid while the description holds the item.
    if (item) item->Release();
    return item;
}

int32_t CDescriptionItems::GetFileStoredRecordSize() {
    return m_description ? m_description->GetStoredRecordSize() : 0;
}

CItemDescription* CDescriptionItems::FindFileItem(const char16_t* name, int32_t mode) {
    return m_own ? m_own->LookupItem(name, mode) : nullptr;
}
