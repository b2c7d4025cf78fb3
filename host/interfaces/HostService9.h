// The host's service 9. The driver uses only its first operation, which
// decides how message 4963 is answered; it calls it by position.
#pragma once
#include <cstdint>

class IHostService9 {
public:
    // Slot 0: called with the record and the two extra arguments of message
    // 4963; an answer of 2 or more asks the driver's component to confirm.
    virtual int64_t Decide(void* record, int64_t first, int64_t second) = 0;
};
