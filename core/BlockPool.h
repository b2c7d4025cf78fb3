// CBlockPool, the fixed-size block allocator under the in-memory B+tree
// (core/BPlusTree.h): one pool per node kind and one per size class of
// duplicate set, so that inserting and removing entries reach the general
// allocator only when a page fills or empties.
//
// A page is one allocation: a 40-byte header (free block count, free list,
// next and previous page, owning pool) followed by blocks-per-page blocks,
// each preceded by an 8-byte word that holds the block's page while the block
// is in use and the next free block of the page while it is free.
//
// Invariants:
//  - every page is in exactly one list: full pages (no free block) or pages
//    with free blocks; allocations are served from the first of the latter;
//  - blocks in use = the sum over pages of (blocks per page - free count);
//  - a page whose blocks are all free is released at once, unless it is the
//    only page of its list (one empty page is kept against churn);
//  - blocks are 8-byte aligned (the block size is rounded up to 8).
// Pages come from gBlockPoolPageAllocator (malloc unless a test replaces it)
// and go back with free(). Nothing is locked: a pool has one owner.
#pragma once

#include <cstddef>
#include <cstdint>

// Allocates the memory of one page; null when none is left. Tests replace it
// to make page allocations fail; the memory must be releasable with free().
using BlockPoolPageAllocator = void* (*)(size_t bytes);
extern BlockPoolPageAllocator gBlockPoolPageAllocator;

class CBlockPool {
public:
    // No pages until the first allocation. A blocks-per-page below 2 becomes 2.
    CBlockPool(int32_t blocksPerPage, int32_t blockSize);
    CBlockPool(const CBlockPool&) = delete;
    CBlockPool& operator=(const CBlockPool&) = delete;
    // Releases every page, including pages whose blocks were never given back.
    ~CBlockPool();

    // A block of the block size, or null when a new page was needed and could
    // not be allocated.
    void* Allocate();
    // Gives back a block that this pool allocated (null is ignored).
    void Free(void* block);

    // 4096 / (block size + 8), at least 2: pages of about 4 KiB.
    static int32_t BlocksPerPageFor(int32_t blockSize);

    int32_t GetBlocksPerPage() const { return m_blocksPerPage; }
    int32_t GetBlockSize() const { return m_blockSize; }
    int32_t GetPageCount() const { return m_pageCount; }
    int32_t GetBlocksInUse() const { return m_blocksInUse; }

private:
    struct stPage;
    static void Unlink(stPage*& list, stPage* page);
    static void PushFront(stPage*& list, stPage* page);
    size_t BlockStride() const;

    int32_t m_blocksPerPage;
    stPage* m_fullPages = nullptr;
    stPage* m_freePages = nullptr;
    int32_t m_pageCount = 0;
    int32_t m_blocksInUse = 0;
    int32_t m_blockSize;
};
