// CBlockPool: pages of fixed-size blocks with a free list per page, kept in
// two lists (full pages, pages with free blocks). See core/BlockPool.h.
#include "core/BlockPool.h"

#include <cassert>
#include <cstdlib>
#include <initializer_list>

namespace {

// Serves fixed-size memory blocks by popping them off a page's free list, and requests a new page
// only when no existing page has a free block. Allocate leaves the page's address in the word
// before the block, and Free reads it back to find the page without a search. Both move a page
// between the two lists when its free count reaches or leaves zero, so the head of m_freePages can
// serve a block at once.
void* AllocatePageWithMalloc(size_t bytes) { return std::malloc(bytes); }

constexpr size_t kBlockHeaderSize = 8;

}  // namespace

BlockPoolPageAllocator gBlockPoolPageAllocator = AllocatePageWithMalloc;

struct CBlockPool::stPage {
    int32_t freeCount;
    int32_t reserved;
    void* freeList;  // the header word of the first free block
    stPage* next;
    stPage* previous;
    CBlockPool* owner;
};
static_assert(sizeof(void*) == 8, "the page and block headers are laid out for 64-bit pointers");

// The size is rounded up to a multiple of 8: 20 becomes 27 & ~7 = 24.
CBlockPool::CBlockPool(int32_t blocksPerPage, int32_t blockSize)
    : m_blocksPerPage(blocksPerPage < 2 ? 2 : blocksPerPage),
      m_blockSize(blockSize < 8 ? 8 : int32_t((blockSize + 7) & ~7)) {
    static_assert(sizeof(stPage) == 40);
}

CBlockPool::~CBlockPool() {
    for (stPage* list : {m_freePages, m_fullPages}) {
        while (list) {
            // The link lies inside the page, so it is read before the page is freed.
            stPage* next = list->next;
            std::free(list);
            list = next;
        }
    }
}

int32_t CBlockPool::BlocksPerPageFor(int32_t blockSize) {
    // A size of 24 gives 4096 / 32 = 128; 3000 gives 1, which is raised to 2.
    int64_t perPage = 4096 / (int64_t(blockSize) + 8);
    return perPage < 2 ? 2 : int32_t(perPage);
}

size_t CBlockPool::BlockStride() const { return size_t(m_blockSize) + kBlockHeaderSize; }

// The page must be in the list passed: without a previous page it is taken for the head, and the
// list is repointed.
void CBlockPool::Unlink(stPage*& list, stPage* page) {
    if (page->previous)
        page->previous->next = page->next;
    else
        list = page->next;
    if (page->next) page->next->previous = page->previous;
    page->next = page->previous = nullptr;
}

void CBlockPool::PushFront(stPage*& list, stPage* page) {
    page->previous = nullptr;
    page->next = list;
    if (list) list->previous = page;
    list = page;
}

void* CBlockPool::Allocate() {
    if (!m_freePages) {
        size_t bytes = sizeof(stPage) + size_t(m_blocksPerPage) * BlockStride();
        auto* page = static_cast<stPage*>(gBlockPoolPageAllocator(bytes));
        if (!page) return nullptr;
        page->freeCount = m_blocksPerPage;
        page->reserved = 0;
        page->owner = this;
        // Chain the blocks in address order; the last one ends the list.
        auto* first = reinterpret_cast<unsigned char*>(page + 1);
        for (int32_t i = 0; i < m_blocksPerPage; ++i) {
            unsigned char* header = first + size_t(i) * BlockStride();
            void* next = i + 1 < m_blocksPerPage ? header + BlockStride() : nullptr;
            *reinterpret_cast<void**>(header) = next;
        }
        page->freeList = first;
        PushFront(m_freePages, page);
        ++m_pageCount;
    }
    stPage* page = m_freePages;
    auto* header = static_cast<unsigned char*>(page->freeList);
    // The next free block is read first, because the same word then receives the page pointer.
    page->freeList = *reinterpret_cast<void**>(header);
    *reinterpret_cast<stPage**>(header) = page;
    if (--page->freeCount == 0) {
        Unlink(m_freePages, page);
        PushFront(m_fullPages, page);
    }
    ++m_blocksInUse;
    return header + kBlockHeaderSize;
}

void CBlockPool::Free(void* block) {
    if (!block) return;
    auto* header = static_cast<unsigned char*>(block) - kBlockHeaderSize;
    stPage* page = *reinterpret_cast<stPage**>(header);
    assert(page->owner == this);
    *reinterpret_cast<void**>(header) = page->freeList;
    page->freeList = header;
    --m_blocksInUse;
    // A count of 0 before the increment means the page was in the full list.
    if (page->freeCount++ == 0) {
        Unlink(m_fullPages, page);
        PushFront(m_freePages, page);
    }
    // With neither neighbour the page is alone in m_freePages and stays; full pages don't count
    // here.
    if (page->freeCount == m_blocksPerPage && (page->previous || page->next)) {
        Unlink(m_freePages, page);
        std::free(page);
        --m_pageCount;
    }
}
