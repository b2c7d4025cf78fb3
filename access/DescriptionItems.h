// CDescriptionItems, a file description read as the items a runtime file is
// built from (IFileItems of records/RuntimeFile.h): the host's description
// of a table, or the driver's own description (access/FileDescription.h) of
// the server's columns, which alone answers lookups by name. The table
// context (access/TableContext.h) builds its runtime file over two of them.
#pragma once

#include <cstdint>

#include "records/RuntimeFile.h"

class CFileDescription;
class IFileDescription;

class CDescriptionItems final : public IFileItems {
public:
    // Borrows the description (null: no items).
    explicit CDescriptionItems(IFileDescription* description);

    const char16_t* GetFileItemsName() override;
    int32_t GetFileItemCount() override;
    // The description keeps its items, so the reference its GetItem adds is
    // given back at once.
    IItemDescription* GetFileItem(int32_t index) override;
    int32_t GetFileStoredRecordSize() override;
    // Only the driver's own descriptions are searched; null for the host's.
    CItemDescription* FindFileItem(const char16_t* name, int32_t mode) override;

private:
    IFileDescription* m_description;
    CFileDescription* m_own;
};
