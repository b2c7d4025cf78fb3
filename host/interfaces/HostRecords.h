// The records the host hands the driver's exports: the binding record of
// message 3985 and the message-text record of component command 3. Both are
// laid out byte for byte as the host lays them out; readers copy fields out
// with memcpy because the host gives no alignment promise.
#pragma once
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
// The binding record (message 3985).
struct stHostBindingRecord {
    uint64_t size;           // the data block below is present only when this is 16 or more
    void* hostModule;        // the host runtime module's handle
    uint32_t attachFirst;    // handed to the component's Attach
    uint32_t attachSecond;
    void* dataBlock;         // answers service 7 when present
};

// The message-text record (component command 3).
struct stComponentTextRecord {
    uint32_t reserved;       // not read by the driver
    uint32_t messageId;
    char16_t* buffer;
    uint32_t bufferSize;     // in characters
    int32_t result;          // written by the driver
};
#pragma pack(pop)

static_assert(sizeof(stHostBindingRecord) == 32);
static_assert(offsetof(stHostBindingRecord, hostModule) == 8);
static_assert(offsetof(stHostBindingRecord, attachFirst) == 16);
static_assert(offsetof(stHostBindingRecord, attachSecond) == 20);
static_assert(offsetof(stHostBindingRecord, dataBlock) == 24);

static_assert(sizeof(stComponentTextRecord) == 24);
static_assert(offsetof(stComponentTextRecord, messageId) == 4);
static_assert(offsetof(stComponentTextRecord, buffer) == 8);
static_assert(offsetof(stComponentTextRecord, bufferSize) == 16);
static_assert(offsetof(stComponentTextRecord, result) == 20);

// The smallest binding-record size that carries the data block.
constexpr uint64_t kBindingRecordDataBlockSize = 16;
