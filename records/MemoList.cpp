// The memo list of a record (records/MemoList.h): entries set by copy or by
// reference, list copies and the comparison of two lists.
#include "records/MemoList.h"

#include "core/SharedRef.h"
#include "records/ItemValue.h"

namespace {

// A missing entry, an unset value and a NULL all count as the same thing here. The null test comes
// first because the other two need an object.
bool HoldsNoValue(const CItemValue* value) { return !value || value->IsUnset() || value->IsNull(); }

}  // namespace

CItemValue* CMemoList::GetAt(int32_t index) const {
    if (index < 0 || index >= m_values.GetCount()) return nullptr;
    return m_values.GetAs<CItemValue>(index);
}

void CMemoList::PadTo(int32_t index) {
    while (m_values.GetCount() <= index) m_values.Add(nullptr);
}

int32_t CMemoList::SetAt(int32_t index, const CItemValue* value) {
    if (index < 0) return 0;
    if (CItemValue* existing = GetAt(index)) return existing->CopyFrom(value);
    if (!value) {
        PadTo(index);
        return 1;
    }
    // The clone is made before any padding, so a failed clone leaves the list's length alone, and
    // the holder still owns the copy if PadTo throws.
    auto copy = CSharedRef<CItemValue>::Adopt(value->Clone());  // its reference goes to the list
    PadTo(index);
    m_values.SetAt(index, copy.Detach());
    return 1;
}

int32_t CMemoList::PutAt(int32_t index, CItemValue* value) {
    if (index < 0) return 0;
    PadTo(index);
    // The reference is taken after PadTo, which may throw, so a failed growth leaves no extra
    // reference on the value.
    RetainElement(value);
    m_values.SetAt(index, value);
    return 1;
}

int32_t CMemoList::CopyFrom(const CMemoList* other) {
    if (other == this) return 1;
    const int32_t count = other ? other->GetCount() : 0;
    int32_t result = 1;
    for (int32_t i = 0; i < count; ++i) {
        // A failed entry does not end the loop: the later ones are still copied and only the
        // answer becomes 0.
        if (!SetAt(i, other->GetAt(i))) result = 0;
    }
    for (int32_t i = count; i < GetCount(); ++i) {
        if (CItemValue* existing = GetAt(i)) existing->SetNull();
    }
    return result;
}

bool MemoListsEqual(const CMemoList* a, const CMemoList* b) {
    const int32_t na = a ? a->GetCount() : 0;
    const int32_t nb = b ? b->GetCount() : 0;
    // With lengths 2 and 4, positions 2 and 3 are compared against null, so the lists are equal
    // only if the longer one holds no value there.
    const int32_t n = na > nb ? na : nb;
    for (int32_t i = 0; i < n; ++i) {
        const CItemValue* x = a ? a->GetAt(i) : nullptr;
        const CItemValue* y = b ? b->GetAt(i) : nullptr;
        if (HoldsNoValue(x) || HoldsNoValue(y)) {
            if (HoldsNoValue(x) != HoldsNoValue(y)) return false;
            continue;
        }
        if (!ValueHoldersEqual(x, y)) return false;
    }
    return true;
}
