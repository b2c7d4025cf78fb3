// The host file handle: the host object that names one open data file of one
// host context and that the host passes to every record operation and to
// the root's operations on host contexts. The driver calls two of its
// operations, by position, and compares their answers only for identity:
// slot 7 gives the file key and slot 8 the host-context key. The driver
// keeps one host context (server/HostContext.h) per host-context key and in
// it one table context per file key. The first seven slots are the host's
// own; the driver never calls them.
#pragma once

#include <cstdint>

class IHostFileHandle {
public:
    virtual void Reserved0() = 0;  // 0 to 6: not called by the driver
    virtual void Reserved1() = 0;
    virtual void Reserved2() = 0;
    virtual void Reserved3() = 0;
    virtual void Reserved4() = 0;
    virtual void Reserved5() = 0;
    virtual void Reserved6() = 0;
    virtual int64_t GetFileKey() = 0;         // 7
    virtual int64_t GetHostContextKey() = 0;  // 8

protected:
    IHostFileHandle() = default;
    IHostFileHandle(const IHostFileHandle&) = default;
    IHostFileHandle& operator=(const IHostFileHandle&) = default;
    ~IHostFileHandle() = default;
};

// Slot numbers, for callers by position.
inline constexpr int kFileHandleSlotFileKey = 7;
inline constexpr int kFileHandleSlotHostContextKey = 8;
