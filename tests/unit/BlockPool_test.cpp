// CBlockPool: page sizing, blocks that do not overlap and stay aligned, the
// release of a page whose blocks are all free (except the last page of its
// list), reuse of freed blocks, a failed page allocation, and a pool
// destroyed with blocks still in use (the sanitizer build checks for leaks).
#include "core/BlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(BlockPool, PagesHoldAboutFourKilobytesAndAtLeastTwoBlocks) {
    struct Case {
        int32_t blockSize, perPage;
    };
    for (Case c : {Case{8, 256}, Case{56, 64}, Case{100, 37}, Case{2040, 2}, Case{3000, 2}, Case{100000, 2}})
        EXPECT_EQ(CBlockPool::BlocksPerPageFor(c.blockSize), c.perPage) << c.blockSize;
}

TEST(BlockPool, BlocksAreDistinctAlignedAndWritable) {
    CBlockPool pool(CBlockPool::BlocksPerPageFor(20), 20);
    std::vector<unsigned char*> blocks;
    for (int i = 0; i < 500; ++i) {
        auto* block = static_cast<unsigned char*>(pool.Allocate());
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
        std::memset(block, i & 0xFF, 20);
        blocks.push_back(block);
    }
    for (size_t i = 0; i < blocks.size(); ++i)
        for (int b = 0; b < 20; ++b) ASSERT_EQ(blocks[i][b], i & 0xFF) << "block " << i << " was overwritten";
    std::set<unsigned char*> distinct(blocks.begin(), blocks.end());
    EXPECT_EQ(distinct.size(), blocks.size());
    EXPECT_EQ(pool.GetBlocksInUse(), 500);
    for (unsigned char* block : blocks) pool.Free(block);
    EXPECT_EQ(pool.GetBlocksInUse(), 0);
    EXPECT_EQ(pool.GetPageCount(), 1);  // the last empty page is kept
}

TEST(BlockPool, AnEmptyPageIsReleasedUnlessItIsTheLastOfItsList) {
    const int32_t perPage = 4;
    CBlockPool pool(perPage, 64);
    std::vector<void*> first, second;
    for (int i = 0; i < perPage; ++i) first.push_back(pool.Allocate());
    for (int i = 0; i < perPage; ++i) second.push_back(pool.Allocate());
    EXPECT_EQ(pool.GetPageCount(), 2);

    // The first page empties while it is the only page with free blocks: kept.
    for (void* block : first) pool.Free(block);
    EXPECT_EQ(pool.GetPageCount(), 2);
    // The second page empties beside it: released.
    for (void* block : second) pool.Free(block);
    EXPECT_EQ(pool.GetPageCount(), 1);

    // The kept page serves the next allocations without a new page.
    for (int i = 0; i < perPage; ++i) EXPECT_NE(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.GetPageCount(), 1);
    EXPECT_EQ(pool.GetBlocksInUse(), perPage);
    // Destroyed with its blocks in use: every page goes.
}

TEST(BlockPool, AFreedBlockIsServedAgainBeforeANewPage) {
    CBlockPool pool(2, 16);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    ASSERT_EQ(pool.GetPageCount(), 1);
    pool.Free(a);
    EXPECT_EQ(pool.Allocate(), a);
    EXPECT_EQ(pool.GetPageCount(), 1);
    pool.Free(b);
    pool.Free(a);
}

void* NoPages(size_t) { return nullptr; }

TEST(BlockPool, AFailedPageAllocationAnswersNull) {
    CBlockPool pool(2, 16);
    void* a = pool.Allocate();
    void* b = pool.Allocate();
    gBlockPoolPageAllocator = NoPages;
    EXPECT_EQ(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.GetBlocksInUse(), 2);
    pool.Free(a);
    EXPECT_NE(pool.Allocate(), nullptr);  // a free block needs no page
    gBlockPoolPageAllocator = [](size_t bytes) { return std::malloc(bytes); };
    EXPECT_NE(pool.Allocate(), nullptr);
    EXPECT_EQ(pool.GetPageCount(), 2);
    pool.Free(b);
}

}  // namespace
