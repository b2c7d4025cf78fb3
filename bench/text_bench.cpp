// The text core on the shapes the driver produces: short formatted names,
// statements of a few kilobytes built by appending, and the one conversion
// of a statement to the connection's code page before it is sent.
#include <benchmark/benchmark.h>

#include "core/DualTextBuffer.h"
#include "core/TString.h"
#include "core/TextBuilder.h"

namespace {

void BM_FormatNameEqualsNumber(benchmark::State& state) {
    int i = 0;
    for (auto _ : state) {
        CTString s;
        s.Format(u"%s=%d", u"Server Port", ++i);
        benchmark::DoNotOptimize(s.GetLength());
    }
}
BENCHMARK(BM_FormatNameEqualsNumber);

void BM_AssignEqualLengths(benchmark::State& state) {
    CTString s(u"abcdefgh");
    int i = 0;
    for (auto _ : state) {
        s.Assign(++i & 1 ? u"12345678" : u"abcdefgh");
        benchmark::DoNotOptimize(s.GetAt(0));
    }
}
BENCHMARK(BM_AssignEqualLengths);

void BM_StatementByAppends(benchmark::State& state) {
    for (auto _ : state) {
        CWideTextBuilder b(1024);
        b.Append(u"SELECT ");
        for (int c = 0; c < 200; ++c) {
            b.Append(u"`column_name`, ", 15);
            b.AppendInt(c, -1);
        }
        benchmark::DoNotOptimize(b.GetLength());
    }
}
BENCHMARK(BM_StatementByAppends);

// The second read of the narrow length is the cached one.
void BM_DualBufferWideToUtf8Once(benchmark::State& state) {
    for (auto _ : state) {
        CDualTextBuffer d;
        d.SetCodePages(-2, 65001);
        for (int c = 0; c < 200; ++c) d.AppendWide(u"`col\u00e9`, '\u20ac' ", 14);
        benchmark::DoNotOptimize(d.GetNarrowLength() + d.GetNarrowLength());
    }
}
BENCHMARK(BM_DualBufferWideToUtf8Once);

void BM_DualBufferNarrowFrom1252(benchmark::State& state) {
    for (auto _ : state) {
        CDualTextBuffer d;
        d.SetCodePages(65001, -2);
        for (int c = 0; c < 200; ++c) d.AppendNarrow("`col\xe9`, '\x80' ", 14, 1252);
        benchmark::DoNotOptimize(d.GetLength());
    }
}
BENCHMARK(BM_DualBufferNarrowFrom1252);

}  // namespace
