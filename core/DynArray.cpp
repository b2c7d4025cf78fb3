// Storage management of CDynArray (core/DynArray.h).
#include "core/DynArray.h"

#include <cassert>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

CDynArray::CDynArray(int32_t elementSize, int32_t growBy)
    : m_elementSize(elementSize > 0 ? elementSize : 1),
      // A step below 1 would let Append write behind the storage.
      m_growBy(growBy > 0 ? growBy : 1) {}

CDynArray::~CDynArray() {
    // Releases the block alone; a descendant whose elements own something must release it before
    // this runs.
    FreeStorage();
}

void CDynArray::Reallocate(int32_t capacity) {
    if (capacity == 0) {
        FreeStorage();
        return;
    }
    size_t bytes = size_t(capacity) * size_t(m_elementSize);
    // The result goes into a local first: on failure realloc leaves the old block valid, and
    // m_data must still point to it when the exception leaves.
    void* block = std::realloc(m_data, bytes);
    if (!block) throw std::bad_alloc();
    m_data = static_cast<unsigned char*>(block);
    m_capacity = capacity;
}

// The test covers the whole capacity, not just the elements in use.
bool CDynArray::IsInStorage(const void* p) const {
    auto* byte = static_cast<const unsigned char*>(p);
    return m_data && byte >= m_data && byte < m_data + size_t(m_capacity) * size_t(m_elementSize);
}

void CDynArray::Grow() {
    int32_t step = m_growBy;
    // With a step of 1 and small elements the capacity goes 99, 100, 101, 121, 141, which saves
    // many reallocations in long arrays.
    if (step == 1 && m_capacity > 100 && m_elementSize <= 256) step = 20;
    // The sum is formed in 64 bits so that a capacity near INT32_MAX is refused and does not wrap
    // negative.
    int64_t capacity = int64_t(m_capacity) + step;
    if (capacity > INT32_MAX) throw std::bad_alloc();
    Reallocate(int32_t(capacity));
}

int32_t CDynArray::Append(const void* element) {
    // The element may live in this very storage, which growing can move.
    ptrdiff_t inside = IsInStorage(element) ? static_cast<const unsigned char*>(element) - m_data : -1;
    if (m_count == m_capacity) Grow();
    // An offset survives the move of the block, where the caller's pointer would be left dangling.
    const void* source = inside >= 0 ? m_data + inside : element;
    std::memcpy(m_data + size_t(m_count) * size_t(m_elementSize), source, size_t(m_elementSize));
    return m_count++;
}

void CDynArray::InsertAt(int32_t index, const void* element) {
    assert(index >= 0 && index <= m_count);
    ptrdiff_t inside = IsInStorage(element) ? static_cast<const unsigned char*>(element) - m_data : -1;
    if (m_count == m_capacity) Grow();
    size_t size = size_t(m_elementSize);
    unsigned char* slot = m_data + size_t(index) * size;
    // The ranges overlap, so memmove is needed; at index == count it moves nothing.
    std::memmove(slot + size, slot, size_t(m_count - index) * size);
    if (inside >= 0) {
        // The source moved up with the elements behind the index.
        if (size_t(inside) >= size_t(index) * size) inside += ptrdiff_t(size);
        // With 8-byte elements, inserting element 2 at index 1 starts at offset 16; the shift has
        // moved it to 24, and reading 16 would copy its neighbour.
        std::memmove(slot, m_data + inside, size);
    } else {
        std::memcpy(slot, element, size);
    }
    ++m_count;
}

void CDynArray::SetAt(int32_t index, const void* element) {
    assert(index >= 0 && index < m_count);
    std::memmove(m_data + size_t(index) * size_t(m_elementSize), element, size_t(m_elementSize));
}

// The capacity stays as it is; FitToCount gives the spare room back.
void CDynArray::RemoveAt(int32_t index) {
    assert(index >= 0 && index < m_count);
    size_t size = size_t(m_elementSize);
    unsigned char* slot = m_data + size_t(index) * size;
    std::memmove(slot, slot + size, size_t(m_count - index - 1) * size);
    --m_count;
}

int32_t CDynArray::FitToCount() {
    if (m_count == 0) {
        FreeStorage();
    } else if (m_count != m_capacity) {
        // Count is above 0 here, which keeps realloc away from a size of zero.
        void* block = std::realloc(m_data, size_t(m_count) * size_t(m_elementSize));
        if (block) {
            m_data = static_cast<unsigned char*>(block);
            m_capacity = m_count;
        }
    }
    return m_count;
}

void CDynArray::Fill(int32_t n, const void* element) {
    if (n < 0) n = 0;
    size_t size = size_t(m_elementSize);
    std::vector<unsigned char> copy;
    // Reallocate may move or cut the block, so an element inside it is copied out first.
    if (IsInStorage(element)) {
        copy.assign(static_cast<const unsigned char*>(element),
                    static_cast<const unsigned char*>(element) + size);
        element = copy.data();
    }
    // Comes before the count changes, so a failed allocation leaves the old contents in place. For
    // n = 0 it frees the storage and the loop is skipped.
    Reallocate(n);
    for (int32_t i = 0; i < n; ++i) std::memcpy(m_data + size_t(i) * size, element, size);
    m_count = n;
}

void CDynArray::InitFilled(int32_t n, const void* element) {
    // The qualified call bypasses a descendant's override of Fill.
    CDynArray::Fill(n, element);
}

void CDynArray::FreeStorage() {
    std::free(m_data);
    m_data = nullptr;
    m_count = 0;
    m_capacity = 0;
}

void* CDynArray::ElementAt(int32_t index) {
    assert(index >= 0 && index < m_count);
    return m_data + size_t(index) * size_t(m_elementSize);
}

const void* CDynArray::ElementAt(int32_t index) const {
    assert(index >= 0 && index < m_count);
    return m_data + size_t(index) * size_t(m_elementSize);
}

// Frees the storage but not the array object, which stays usable as an empty array. Null is
// accepted.
void DestroyDynArray(CDynArray* array) {
    if (array) array->FreeStorage();
}
