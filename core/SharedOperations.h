// The one-line bodies that many classes share as virtual operations, and the
// start-position ordering of text regions. Classes whose operation tables
// are laid out by position (no C++ virtual destructor, single inheritance)
// may fill slots with these; ForwardToSlot8 is only meaningful for them.
#pragma once

#include <cstdint>
#include <cstring>

inline int32_t ReturnTrue() { return 1; }
inline int32_t ReturnZero() { return 0; }
inline void ReturnNothing() {}
inline int64_t ReturnMinusOne64() { return -1; }

// Calls the object's own ninth virtual operation (slot 8, after the first
// eight) with no arguments and answers its result. The object must be of a
// class laid out by position whose slot 8 takes no arguments and answers a
// 64-bit integer or narrower value.
inline int64_t ForwardToSlot8(void* object) {
    using Slot = int64_t (*)(void*);
    void* const* table;
    std::memcpy(&table, object, sizeof table);
    return reinterpret_cast<Slot>(table[8])(object);
}

// qsort ordering of an array of pointers to text regions, ascending by their
// start position taken as an unsigned 64-bit number. Region must answer
// GetStart().
template <class Region>
int CompareByStartPosition(const void* first, const void* second) {
    const Region* a = *static_cast<const Region* const*>(first);
    const Region* b = *static_cast<const Region* const*>(second);
    uint64_t startA = uint64_t(a->GetStart());
    uint64_t startB = uint64_t(b->GetStart());
    return startA < startB ? -1 : startA > startB ? 1 : 0;
}
