// Item descriptions laid out as a file description lays them out, for tests
// of row buffers and records: items in order from offset 0, column number =
// position, the stored record size without composite keys; and the row
// buffer's invariant checker.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "records/ItemDescription.h"
#include "records/RowBuffer.h"

namespace tk::test {

struct ItemSpec {
    int32_t type;
    int32_t size;
    int32_t count = 1;
    uint16_t flags = 0;
    int32_t integerDigits = 0;
    int32_t decimalDigits = 0;
};

// Descriptions laid out in item order from offset 0, as the file description
// lays them out: column number = position; the stored record size leaves
// out composite keys.
class Layout {
public:
    explicit Layout(const std::vector<ItemSpec>& specs) {
        int32_t offset = 0, element = 0;
        for (size_t i = 0; i < specs.size(); ++i) {
            const ItemSpec& s = specs[i];
            CItemDescription* d = new CItemDescription;
            d->AddRefInternal();
            const std::u16string name = u"I" + std::u16string(1, char16_t(u'A' + i));
            EXPECT_EQ(d->InitFromDefinition(name.c_str(), u"T", name.c_str(), s.count, s.size, s.type, int32_t(i),
                                            -1, s.flags, s.integerDigits, s.decimalDigits),
                      1);
            d->SetLayout(offset, element);
            offset += s.size * s.count;
            element += s.count;
            if (!(s.flags & ITEM_FLAG_COMPOSITE)) mStored += s.size * s.count;
            mItems.push_back(d);
            mInterfaces.push_back(d);
        }
    }
    ~Layout() {
        for (CItemDescription* d : mItems) d->ReleaseInternal();
    }
    Layout(const Layout&) = delete;
    Layout& operator=(const Layout&) = delete;

    CItemDescription* operator[](size_t i) const { return mItems[i]; }
    IItemDescription* const* Items() const { return mInterfaces.data(); }
    int32_t Count() const { return int32_t(mItems.size()); }
    int32_t Stored() const { return mStored; }

    // A new buffer built for the layout; the test owns one internal reference.
    CRowBuffer* Build() const {
        CRowBuffer* b = new CRowBuffer;
        b->AddInternalReference();
        EXPECT_EQ(b->BuildForItems(Items(), Count(), Stored()), 1);
        return b;
    }

private:
    std::vector<CItemDescription*> mItems;
    std::vector<IItemDescription*> mInterfaces;
    int32_t mStored = 0;
};

// The block's invariants against the layout it was built for.
inline ::testing::AssertionResult CheckRowBuffer(const CRowBuffer& b, const Layout& layout) {
    if (!b.GetBlock()) return ::testing::AssertionFailure() << "no block";
    if (b.GetBitmap() != b.GetBlock()) return ::testing::AssertionFailure() << "bitmap does not start the block";
    if (b.GetValues() != b.GetBlock() + b.GetBitmapSize()) return ::testing::AssertionFailure() << "values misplaced";
    if (b.GetTotalSize() != b.GetBitmapSize() + b.GetValuesSize()) return ::testing::AssertionFailure() << "sizes";
    if (b.GetBitmapSize() != CRowBuffer::BitmapSizeFor(b.GetItemCount()))
        return ::testing::AssertionFailure() << "bitmap size " << b.GetBitmapSize() << " for " << b.GetItemCount();
    if (b.GetItemCount() < uint32_t(layout.Count())) return ::testing::AssertionFailure() << "bitmap too small";
    for (int32_t i = 0; i < layout.Count(); ++i) {
        CItemDescription* d = layout[size_t(i)];
        if (d->IsCompositeKey()) {
            if (b.ColumnAddress(d, 0)) return ::testing::AssertionFailure() << "composite key with a slot";
            continue;
        }
        uint8_t* slot = nullptr;
        int64_t size = 0;
        if (!b.LocateColumn(d, -1, &slot, &size)) return ::testing::AssertionFailure() << "item " << i << " has no slot";
        if (slot < b.GetValues() || slot + size > b.GetValues() + b.GetValuesSize())
            return ::testing::AssertionFailure() << "item " << i << " outside the values";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tk::test
