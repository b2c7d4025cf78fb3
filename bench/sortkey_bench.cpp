// Sort keys on the shapes a column index builds them for: one key per cached
// row, from a 32-bit integer, a double, a date-time and a short UTF-16 text,
// both through the encoder alone and through a host value that already has
// the key's type.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "host/HostDateTime.h"
#include "host/HostValue.h"
#include "host/SortKey.h"

namespace {

void BM_EncodeInt32(benchmark::State& state) {
    uint8_t key[4];
    uint32_t i = 0;
    for (auto _ : state) {
        int32_t v = static_cast<int32_t>(++i * 7919u);
        EncodeSortKey(key, 4, &v, 4, SORTKEY_KIND_INT32, 0, 0);
        benchmark::DoNotOptimize(key[0]);
    }
}
BENCHMARK(BM_EncodeInt32);

void BM_EncodeDouble(benchmark::State& state) {
    uint8_t key[8];
    int i = 0;
    for (auto _ : state) {
        double v = ++i * -0.37;
        EncodeSortKey(key, 8, &v, 8, SORTKEY_KIND_DOUBLE, 0, 0);
        benchmark::DoNotOptimize(key[0]);
    }
}
BENCHMARK(BM_EncodeDouble);

void BM_EncodeDateTime(benchmark::State& state) {
    uint8_t key[8];
    int32_t i = 0;
    for (auto _ : state) {
        stHostDateTime v{int32_t(2024 << 16 | 2 << 8 | 29), ++i};
        EncodeSortKey(key, 8, &v, 8, SORTKEY_KIND_DATETIME, 0, 0);
        benchmark::DoNotOptimize(key[0]);
    }
}
BENCHMARK(BM_EncodeDateTime);

const char16_t kText[] = u"customer name";

void BM_EncodeWideText(benchmark::State& state) {
    uint8_t key[64];
    for (auto _ : state) {
        EncodeSortKey(key, 64, kText, sizeof kText, SORTKEY_KIND_WIDE_CSTRING, 0, 0);
        benchmark::DoNotOptimize(key[0]);
    }
}
BENCHMARK(BM_EncodeWideText);

void BM_HostValueInt32InPlace(benchmark::State& state) {
    uint8_t key[4];
    CHostValue number;
    number.SetInt32(12345);
    for (auto _ : state) {
        uint8_t* buffer = key;
        number.ToSortKey(&buffer, 4, 0, 0, 0);
        benchmark::DoNotOptimize(key[0]);
    }
}
BENCHMARK(BM_HostValueInt32InPlace);

void BM_HostValueWideCStringInPlace(benchmark::State& state) {
    uint8_t key[64];
    CHostValue wide;
    wide.SetWideCText(kText);
    for (auto _ : state) {
        uint8_t* buffer = key;
        wide.ToSortKey(&buffer, 64, 0, 0, 0);
        benchmark::DoNotOptimize(key[0]);
    }
}
BENCHMARK(BM_HostValueWideCStringInPlace);

}  // namespace
