// The host-value operations that run once per fetched cell: copying a
// fixed-size value, copying a host-string value (a shared buffer), setting a
// UTF-16 text into a value that keeps its own buffer, and growing a host
// string by appends. Host strings come from a plain malloc allocator laid
// out as the host's.
#include <benchmark/benchmark.h>

#include "bench/BenchHost.h"
#include "host/HostString.h"
#include "host/HostValue.h"

namespace {

void BM_AssignInt32(benchmark::State& state) {
    bench::CMallocStrings strings;
    CHostValue source, target;
    source.SetInt32(42);
    for (auto _ : state) {
        target.Assign(source);
        benchmark::DoNotOptimize(target.GetTypeWord());
    }
}
BENCHMARK(BM_AssignInt32);

void BM_AssignSharedHostString(benchmark::State& state) {
    bench::CMallocStrings strings;
    CHostValue source, target;
    source.SetWideText(u"customer name");
    for (auto _ : state) {
        target.Assign(source);
        benchmark::DoNotOptimize(target.GetTypeWord());
    }
    target.Destroy();
    source.Destroy();
}
BENCHMARK(BM_AssignSharedHostString);

void BM_SetDataIntoOwnBuffer(benchmark::State& state) {
    bench::CMallocStrings strings;
    CHostValue cell;
    cell.SetType(HOSTTYPE_STRING);
    const char16_t text[] = u"0123456789abcdef";
    for (auto _ : state) {
        cell.SetData(text, 32);
        benchmark::DoNotOptimize(cell.GetTypeWord());
    }
    cell.Destroy();
}
BENCHMARK(BM_SetDataIntoOwnBuffer);

// Per iteration: a host string grown by 1000 appends of 8 units.
void BM_HostString1000Appends(benchmark::State& state) {
    bench::CMallocStrings strings;
    for (auto _ : state) {
        CHostString s;
        for (int i = 0; i < 1000; ++i) s.AppendWide(u"abcdefgh", 8);
        benchmark::DoNotOptimize(s.GetByteLength());
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_HostString1000Appends);

}  // namespace
