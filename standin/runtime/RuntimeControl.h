// The stand-in runtime's test controls: what a test can set and see of the
// runtime beside the host's own protocol. The runtime exports one function,
// "TkRuntimeControl", that answers this table; the loader side
// (standin::CHostRuntime) resolves it. Counters and settings are process-wide
// state of the loaded runtime module.
#pragma once
#include <cstdint>

class IHostLocaleService;
class IHostStringAllocator;

namespace standin {

struct stRuntimeControl {
    // String buffers allocated through service 13 and not yet freed.
    int64_t (*liveStrings)();
    // The next `count` string allocations or reallocations fail with 100.
    void (*failStringAllocations)(int32_t count);
    // Whether (3053, service) answers the service (1) or 0 (0); all services
    // the driver asks for are available by default.
    void (*setServiceAvailable)(int32_t service, int32_t available);
    // The answer of service 9's first operation (default 1).
    void (*setService9Answer)(int64_t answer);
    // Times service 9's first operation was called.
    int64_t (*service9Calls)();
    // The character set and the ANSI-text code page the locale service answers
    // (defaults 0 and 1252).
    void (*setCharset)(int32_t charset);
    void (*setAnsiCodePage)(int32_t codePage);
    // Times the runtime was told (3052) that the driver goes away.
    int64_t (*driverGoneCount)();
    // The service numbers asked for with 3053 since the last reset, in order;
    // copies at most `capacity` (and at most the first 256) into `out` and
    // answers how many there were.
    int32_t (*serviceQueries)(int64_t* out, int32_t capacity);
    // Back to the defaults; counters to 0 (live strings are not touched).
    void (*reset)();
    // The runtime's own service objects.
    IHostLocaleService* (*localeService)();
    IHostStringAllocator* (*stringAllocator)();
};

using FnRuntimeControl = const stRuntimeControl* (*)();
constexpr const char* kRuntimeControlName = "TkRuntimeControl";

// The answer of (3053, n) for a service that the runtime only hands over
// (neither 9, 12 nor 13): a token, so tests can see what the driver kept.
constexpr int64_t RuntimeServiceToken(int64_t service) { return 1000 + service; }

}  // namespace standin
