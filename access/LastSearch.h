// CLastSearch, the last search made on a table cursor: the item searched,
// a copy of the searched value and its matching mode. It lives inside its
// owner (the cursor of access/SqlTableAccess.h, a saved position) and is never
// allocated on its own. After a read the cursor replays it against the
// runtime file's current record to tell whether the record reached still
// matches the search; that answer is what the cursor reports as found.
#pragma once

#include <cstdint>

#include "host/HostValue.h"

class CRuntimeFile;
class IItemDescription;

// Mode bit 0: a current value that begins with the searched value (and is
// longer) also matches.
inline constexpr int32_t kLastSearchPrefix = 0x1;

class CLastSearch {
public:
    CLastSearch() = default;
    CLastSearch(const CLastSearch&) = delete;
    CLastSearch& operator=(const CLastSearch&) = delete;
    virtual ~CLastSearch();

    // Forgets any previous search, then holds the item (its AddRef), copies
    // the value and keeps the mode. A null item leaves no search.
    void Set(IItemDescription* item, const CHostValue& value, int32_t mode);
    // No item, a typeless value, mode 0.
    void Clear();
    // Whether the file's current record still matches: true without a
    // search; otherwise the searched item's runtime item compares its
    // current value with the searched one (by prefix with mode bit 0). An
    // item the file does not hold matches nothing.
    bool Replay(CRuntimeFile* file) const;
    // Takes the other's search, or clears when the other has none.
    void CopyFrom(const CLastSearch& other);

    bool HasSearch() const { return m_item != nullptr; }
    IItemDescription* GetItem() const { return m_item; }
    const CHostValue& GetValue() const { return m_value; }
    int32_t GetMode() const { return m_mode; }

private:
    CHostValue m_value;
    int32_t m_mode = 0;
    IItemDescription* m_item = nullptr;  // one host reference
};
