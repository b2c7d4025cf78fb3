// CDynArray, the growable array of fixed-size elements that every collection
// of the driver stands on: the pointer arrays (core/PtrArray.h), the host
// interface arrays (core/HostInterfaceArray.h), the string array
// (core/StringArray.h) and the arrays embedded in error objects.
//
// Invariants:
//  - 0 <= count <= capacity; data holds capacity * element size bytes from
//    the general allocator (malloc/realloc/free), null exactly when the
//    capacity is 0;
//  - elements are copied in and out bytewise; the array never interprets
//    them (owning descendants release what their elements point to);
//  - growth adds grow-by elements, except that an array growing by 1 grows
//    by 20 once its capacity is over 100 and its elements are at most 256
//    bytes.
// Indexes are from 0; callers keep them inside the array (checked by assert
// in debug builds). Allocation failure throws std::bad_alloc and leaves the
// array as it was.
#pragma once

#include <cstddef>
#include <cstdint>

class CDynArray {
public:
    CDynArray(int32_t elementSize, int32_t growBy);
    CDynArray(const CDynArray&) = delete;
    CDynArray& operator=(const CDynArray&) = delete;

    // Adds grow-by elements of capacity (see the growth rule above).
    virtual void Grow();
    virtual ~CDynArray();
    // Makes the array n copies of the element: count and capacity become n.
    virtual void Fill(int32_t n, const void* element);
    // Sizes the storage to exactly the count (frees it at count 0); answers
    // the count. A shrink the allocator refuses keeps the larger block.
    virtual int32_t FitToCount();
    virtual void InitFilled(int32_t n, const void* element);

    // Copies the element behind the last one; answers its index.
    int32_t Append(const void* element);
    // Copies the element in at the index (0..count), moving the rest up.
    void InsertAt(int32_t index, const void* element);
    void SetAt(int32_t index, const void* element);
    // Removes the element's place, moving the rest down.
    void RemoveAt(int32_t index);
    // Frees the storage; count and capacity 0.
    void FreeStorage();

    int32_t GetCount() const { return m_count; }
    int32_t GetCapacity() const { return m_capacity; }
    int32_t GetElementSize() const { return m_elementSize; }
    int32_t GetGrowBy() const { return m_growBy; }
    bool IsEmpty() const { return m_count == 0; }
    void* GetData() { return m_data; }
    const void* GetData() const { return m_data; }
    void* ElementAt(int32_t index);
    const void* ElementAt(int32_t index) const;

protected:
    // Moves the storage to a block of `capacity` elements (throws on failure).
    void Reallocate(int32_t capacity);
    bool IsInStorage(const void* p) const;

    int32_t m_elementSize;
    int32_t m_count = 0;
    int32_t m_capacity = 0;
    int32_t m_growBy;
    unsigned char* m_data = nullptr;
};

// The free-function form of CDynArray::FreeStorage.
void DestroyDynArray(CDynArray* array);
