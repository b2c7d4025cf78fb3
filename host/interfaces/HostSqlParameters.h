// The host's SQL parameter list, the memory that the SQL-function object's
// execution receives beside the statement text and reads in place: a count
// and an array of pointers to parameter records, each with the parameter's
// host value (host/HostValue.h), the marker's position and length in the
// statement (in UTF-16 characters) and its flags. Only the fields below are
// the driver's to read; the rest of both records belongs to the host. The
// stand-in host builds lists in this layout for tests and the shell.
//
// Readers copy fields out with memcpy (the functions below): the host gives
// no alignment promise. The result reader (server/SqlResultReader.h) writes
// each parameter as a literal at its marker.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

// The parameter's value is the name of a file holding the value.
inline constexpr uint32_t kHostSqlParameterFromFile = 0x1;
// With kHostSqlParameterFromFile: the file is read as text, else as bytes.
inline constexpr uint32_t kHostSqlParameterFileAsText = 0x10;

#pragma pack(push, 1)
struct stHostSqlParameterList {
    uint8_t hostFields1[0x14];
    int32_t count;
    uint8_t hostFields2[0x10];
    // `count` pointers to records.
    const struct stHostSqlParameterRecord* const* records;
};

struct stHostSqlParameterRecord {
    uint8_t hostFields1[0x08];
    uint8_t value[36];        // a CHostValue, owned by the host
    int32_t markerPosition;   // in characters from the start of the text
    int32_t markerLength;     // in characters
    uint32_t flags;
    uint8_t hostFields2[0x04];
};
#pragma pack(pop)

static_assert(offsetof(stHostSqlParameterList, count) == 0x14);
static_assert(offsetof(stHostSqlParameterList, records) == 0x28);
static_assert(sizeof(stHostSqlParameterList) == 0x30);
static_assert(offsetof(stHostSqlParameterRecord, value) == 0x08);
static_assert(offsetof(stHostSqlParameterRecord, markerPosition) == 0x2C);
static_assert(offsetof(stHostSqlParameterRecord, markerLength) == 0x30);
static_assert(offsetof(stHostSqlParameterRecord, flags) == 0x34);
static_assert(sizeof(stHostSqlParameterRecord) == 0x3C);

// The driver's view of the list: opaque host memory.
using HostSqlParameterList = const void*;

// The count of a list (0 for none).
inline int32_t HostSqlParameterCount(HostSqlParameterList list) {
    if (list == nullptr) return 0;
    int32_t count = 0;
    std::memcpy(&count, static_cast<const uint8_t*>(list) + offsetof(stHostSqlParameterList, count), sizeof count);
    return count;
}

// The record of an index, null when the array or the record is missing. The
// caller checks the index against the count.
inline const uint8_t* HostSqlParameterRecordAt(HostSqlParameterList list, int32_t index) {
    if (list == nullptr || index < 0) return nullptr;
    const void* array = nullptr;
    std::memcpy(&array, static_cast<const uint8_t*>(list) + offsetof(stHostSqlParameterList, records), sizeof array);
    if (array == nullptr) return nullptr;
    const void* record = nullptr;
    std::memcpy(&record, static_cast<const uint8_t*>(array) + size_t(index) * sizeof(void*), sizeof record);
    return static_cast<const uint8_t*>(record);
}

// The three numbers of a record.
struct stHostSqlParameterPlace {
    int32_t markerPosition;
    int32_t markerLength;
    uint32_t flags;
};
inline stHostSqlParameterPlace HostSqlParameterPlaceOf(const uint8_t* record) {
    stHostSqlParameterPlace place{};
    std::memcpy(&place.markerPosition, record + offsetof(stHostSqlParameterRecord, markerPosition), 4);
    std::memcpy(&place.markerLength, record + offsetof(stHostSqlParameterRecord, markerLength), 4);
    std::memcpy(&place.flags, record + offsetof(stHostSqlParameterRecord, flags), 4);
    return place;
}
// The address of the record's host value (36 bytes, unaligned).
inline const void* HostSqlParameterValueOf(const uint8_t* record) {
    return record + offsetof(stHostSqlParameterRecord, value);
}
