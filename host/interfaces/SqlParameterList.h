// The host's SQL parameter list, as the host lays it out in its own memory:
// the list that the host hands SqlExec (host/interfaces/SqlFunctions.h) and
// that the result reader reads in place, one record per marker of the SQL
// text. Only the fields named here are read; the rest of both layouts is the
// host's. The stand-in host builds lists of this layout
// (standin/SqlParameterList.h).
//
// A record stands for one marker: its host value (the 36-byte value of
// host/HostValue.h, read in place), the marker's position and length in
// UTF-16 characters of the SQL text, and flags (bit 0x1: the value is a file
// name whose content is the parameter; bit 0x10 with it: that content is
// text). Markers stand in increasing positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class CHostValue;

// Flag bits of a parameter record.
inline constexpr uint32_t kSqlParameterFromFile = 0x1;
inline constexpr uint32_t kSqlParameterFileAsText = 0x10;

#pragma pack(push, 1)
struct stHostSqlParameter {
    uint8_t reserved0[0x08];
    uint8_t value[36];  // the parameter's host value
    int32_t markerPosition;
    int32_t markerLength;
    uint32_t flags;
};

struct stHostSqlParameterList {
    uint8_t reserved0[0x14];
    int32_t count;
    uint8_t reserved18[0x10];
    stHostSqlParameter** records;  // `count` pointers
};
#pragma pack(pop)

static_assert(offsetof(stHostSqlParameter, value) == 0x08);
static_assert(offsetof(stHostSqlParameter, markerPosition) == 0x2C);
static_assert(offsetof(stHostSqlParameter, markerLength) == 0x30);
static_assert(offsetof(stHostSqlParameter, flags) == 0x34);
static_assert(sizeof(stHostSqlParameter) == 0x38);
static_assert(offsetof(stHostSqlParameterList, count) == 0x14);
static_assert(offsetof(stHostSqlParameterList, records) == 0x28);
static_assert(sizeof(stHostSqlParameterList) == 0x30);

// Readers of the host's memory; the fields may be unaligned, so they are
// copied out.
inline int32_t HostSqlParameterCount(const stHostSqlParameterList* list) {
    int32_t count;
    std::memcpy(&count, reinterpret_cast<const uint8_t*>(list) + offsetof(stHostSqlParameterList, count),
                sizeof count);
    return count;
}
inline stHostSqlParameter* const* HostSqlParameterRecords(const stHostSqlParameterList* list) {
    stHostSqlParameter** records;
    std::memcpy(&records, reinterpret_cast<const uint8_t*>(list) + offsetof(stHostSqlParameterList, records),
                sizeof records);
    return records;
}
// The record of index i (0-based), read from the array in place.
inline const stHostSqlParameter* HostSqlParameterAt(const stHostSqlParameterList* list, int32_t index) {
    stHostSqlParameter* record;
    std::memcpy(&record, HostSqlParameterRecords(list) + index, sizeof record);
    return record;
}
inline int32_t HostSqlParameterPosition(const stHostSqlParameter* record) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + offsetof(stHostSqlParameter, markerPosition),
                sizeof value);
    return value;
}
inline int32_t HostSqlParameterLength(const stHostSqlParameter* record) {
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + offsetof(stHostSqlParameter, markerLength),
                sizeof value);
    return value;
}
inline uint32_t HostSqlParameterFlags(const stHostSqlParameter* record) {
    uint32_t value;
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(record) + offsetof(stHostSqlParameter, flags),
                sizeof value);
    return value;
}
// The record's host value, in place (CHostValue is packed: any address will do).
inline CHostValue* HostSqlParameterValue(const stHostSqlParameter* record) {
    return reinterpret_cast<CHostValue*>(
        const_cast<uint8_t*>(reinterpret_cast<const uint8_t*>(record) + offsetof(stHostSqlParameter, value)));
}
