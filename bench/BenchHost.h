// What the benches share: a host string allocator of plain malloc laid out
// as the host's, for benches that make host strings without the stand-in
// runtime, and the binding of the linked value classes to the stand-in
// runtime for those that need the host's conversions. Each micro-benchmark
// is a Google Benchmark program (benchmark_main); run one with
// --benchmark_filter to pick cases.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "host/Exports.h"
#include "host/HostServices.h"
#include "host/interfaces/HostRecords.h"
#include "standin/HostRuntime.h"

namespace bench {

class CMallocStringAllocator final : public IHostStringAllocator {
public:
    int32_t Reserved0() override { return 0; }
    int32_t Allocate(void** holder, uint32_t capacity, uint32_t) override {
        auto* h = static_cast<stHostStringHeader*>(std::malloc(sizeof(stHostStringHeader) + capacity + 2));
        if (!h) return 100;
        *h = stHostStringHeader{0, 1, capacity, 0};
        std::memset(h + 1, 0, 2);
        *holder = h + 1;
        return 0;
    }
    int32_t Reallocate(void** holder, uint32_t capacity) override {
        stHostStringHeader* h = HostStringHeaderOf(*holder);
        if (capacity <= h->capacity) return 0;
        auto* g = static_cast<stHostStringHeader*>(std::realloc(h, sizeof(stHostStringHeader) + capacity + 2));
        if (!g) return 100;
        g->capacity = capacity;
        *holder = g + 1;
        return 0;
    }
    void Free(void* text) override { std::free(HostStringHeaderOf(text)); }
};

// Installs a malloc allocator as the host's string allocator for its life.
class CMallocStrings {
public:
    CMallocStrings() : mPrevious(gHostStringAllocator) { gHostStringAllocator = &mAllocator; }
    ~CMallocStrings() { gHostStringAllocator = mPrevious; }
    CMallocStrings(const CMallocStrings&) = delete;
    CMallocStrings& operator=(const CMallocStrings&) = delete;

private:
    CMallocStringAllocator mAllocator;
    IHostStringAllocator* mPrevious;
};

// The value classes linked into the program, bound to the stand-in runtime
// (the host's values of the driver's functions); once per process.
inline bool BindHostValues() {
    static const bool bound = [] {
        static standin::CHostRuntime runtime;
        if (!runtime.Load()) return false;
        static stHostBindingRecord record{};
        record.size = sizeof record.size;
        record.hostModule = runtime.Handle();
        bInitLibrary(nullptr);
        if (Execution(kMessageBind, &record, 0, 0) != 1 || !gHostStringAllocator) return false;
        bInitDVConvFromVM(runtime.Handle(), 2, 2);
        bInitDVCalcFromVM(runtime.Handle(), 2, 2);
        return true;
    }();
    return bound;
}

}  // namespace bench
