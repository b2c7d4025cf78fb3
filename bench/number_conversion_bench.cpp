// The stand-in host's number conversions that every numeric cell of a
// record read passes through (a server text parsed into an integer, a real
// or a decimal) and the ones a write passes through (an integer or a decimal
// written as text), with the runtime's 64- and 128-bit fast paths on (1) and
// off (0, the general 256-bit road).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "bench/BenchHost.h"
#include "host/HostFunctions.h"
#include "host/HostValue.h"
#include "platform/Module.h"
#include "standin/runtime/ValueConversion.h"

namespace {

const standin::stValueControl* Control() {
    static const standin::stValueControl* control = [] {
        if (!bench::BindHostValues()) return static_cast<const standin::stValueControl*>(nullptr);
        platform::ModuleHandle m = platform::LoadModule(TK_HOSTRT_PATH);
        auto fn = reinterpret_cast<standin::FnValueControl>(platform::FindModuleSymbol(m, standin::kValueControlName));
        return fn ? fn() : nullptr;
    }();
    return control;
}

bool Prepare(benchmark::State& state) {
    if (!Control()) {
        state.SkipWithError("the stand-in runtime is not bound");
        return false;
    }
    Control()->setFastPaths(int32_t(state.range(0)));
    return true;
}

// A UTF-16 text parsed into storage of the type, as a numeric cell is.
void ParseInto(benchmark::State& state, const char16_t* text, uint32_t type) {
    if (!Prepare(state)) return;
    uint8_t storage[24];
    for (auto _ : state) {
        benchmark::DoNotOptimize(ConvertWideTextToStorage(storage, text, type));
        if (type == HOSTTYPE_NUMERIC) gHostEndConversion(storage, int32_t(type));
    }
    Control()->setFastPaths(1);
}

void BM_TextToInt32(benchmark::State& state) { ParseInto(state, u"1234567", HOSTTYPE_INT32); }
BENCHMARK(BM_TextToInt32)->Arg(1)->Arg(0);

void BM_TextToInt64(benchmark::State& state) { ParseInto(state, u"-9007199254740993", HOSTTYPE_INT64); }
BENCHMARK(BM_TextToInt64)->Arg(1)->Arg(0);

void BM_TextToDouble(benchmark::State& state) { ParseInto(state, u"123456.75", HOSTTYPE_DOUBLE); }
BENCHMARK(BM_TextToDouble)->Arg(1)->Arg(0);

void BM_TextToNumeric(benchmark::State& state) { ParseInto(state, u"12345678.91", HOSTTYPE_NUMERIC); }
BENCHMARK(BM_TextToNumeric)->Arg(1)->Arg(0);

// An ANSI text into a decimal of 12 digits and 2 places, as a DECIMAL cell
// reaches a numeric item, and its byte form.
void BM_AnsiTextToNumericBytes(benchmark::State& state) {
    if (!Prepare(state)) return;
    CHostValue text;
    text.SetType(HOSTTYPE_ANSI_CSTRING);
    text.AssignText("12345678.91", 11);
    for (auto _ : state) {
        CHostValue value(text);
        value.ConvertTo(HOSTTYPE_NUMERIC);
        IHostNumeric* numeric = nullptr;
        std::memcpy(&numeric, value.GetStorageBytes(), sizeof numeric);
        numeric->SetPrecisionScale(12, 2);
        benchmark::DoNotOptimize(numeric->GetBytes());
    }
    Control()->setFastPaths(1);
}
BENCHMARK(BM_AnsiTextToNumericBytes)->Arg(1)->Arg(0);

void BM_Int64ToText(benchmark::State& state) {
    if (!Prepare(state)) return;
    int64_t i = 0;
    for (auto _ : state) {
        CHostValue value;
        value.SetInt64(++i * 7919);
        benchmark::DoNotOptimize(value.ConvertTo(HOSTTYPE_STRING));
    }
    Control()->setFastPaths(1);
}
BENCHMARK(BM_Int64ToText)->Arg(1)->Arg(0);

}  // namespace
