// Measures the host-value operations that run once per fetched cell: copying
// a fixed-size value, copying a host-string value (a shared buffer), setting
// a UTF-16 text into a value that keeps its own buffer, and growing a host
// string by appends. Host strings come from a plain malloc allocator laid out
// as the host's. Prints nanoseconds per operation; asserts nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/HostServices.h"
#include "host/HostString.h"
#include "host/HostValue.h"

namespace {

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

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-48s %10.1f ns/op\n", name, ns);
}

volatile int64_t gSink;

}  // namespace

int main() {
    CMallocStringAllocator allocator;
    gHostStringAllocator = &allocator;
    const int n = 2000000;

    CHostValue source, target;
    source.SetInt32(42);
    Measure("Assign int32", n, [&](int) {
        target.Assign(source);
        gSink = target.GetTypeWord();
    });

    source.SetWideText(u"customer name");
    Measure("Assign UTF-16 host string (shared)", n, [&](int) {
        target.Assign(source);
        gSink = target.GetTypeWord();
    });

    CHostValue cell;
    cell.SetType(HOSTTYPE_STRING);
    const char16_t text[] = u"0123456789abcdef";
    Measure("SetData 16 UTF-16 units into an own buffer", n, [&](int) {
        cell.SetData(text, 32);
        gSink = cell.GetTypeWord();
    });

    Measure("CHostString 1000 appends of 8 units", 2000, [&](int) {
        CHostString s;
        for (int i = 0; i < 1000; ++i) s.AppendWide(u"abcdefgh", 8);
        gSink = s.GetByteLength();
    });

    target.Destroy();
    source.Destroy();
    cell.Destroy();
    gHostStringAllocator = nullptr;
    return 0;
}
