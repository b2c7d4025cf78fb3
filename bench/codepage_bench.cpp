// The code-page conversions on the shapes the driver converts: a short cell
// of UTF-8 read into UTF-16, a 4 KB statement written in 1252 or UTF-8, a
// double-byte code page (one iconv call per non-ASCII character), and number
// parsing and formatting.
#include <benchmark/benchmark.h>

#include <string>

#include "core/CodePage.h"
#include "core/NumberText.h"
#include "platform/CodePage.h"

namespace {

// Times single conversion calls on fixed inputs, writing to buffers allocated before the loop so
// that no allocation by the benchmark itself is counted. The cell is 16 bytes of UTF-8 but 14
// characters, since two of them take two bytes.
const std::string kCell = "Caf\xC3\xA9 M\xC3\xBCller 12";

// Each piece is 27 units, so the loop stops after 152 pieces at 4104 units.
std::u16string Statement() {
    std::u16string statement;
    while (statement.size() < 4096) statement += u"SELECT `col\u00e9`, '\u20ac' FROM t; ";
    return statement;
}

void BM_Utf8CellToUtf16(benchmark::State& state) {
    char16_t out[32];
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::MultiByteToWide(65001, 0, kCell.data(), int(kCell.size()), out, 32));
}
BENCHMARK(BM_Utf8CellToUtf16);

void BM_StatementToCodePage(benchmark::State& state) {
    const int32_t codePage = int32_t(state.range(0));
    const std::u16string statement = Statement();
    // Three bytes per UTF-16 unit is the most UTF-8 needs; the euro sign takes all three, while a
    // surrogate pair takes four for two units.
    std::string narrow(statement.size() * 3, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::WideToMultiByte(codePage, 0, statement.data(), int(statement.size()),
                                                           narrow.data(), int(narrow.size()), nullptr, nullptr));
}
BENCHMARK(BM_StatementToCodePage)->Arg(1252)->Arg(65001);

void BM_DoubleByteCodePage(benchmark::State& state) {
    // Eight double-byte characters and four ASCII ones make 20 bytes in code page 932, well within
    // the 64 of the buffer.
    const std::u16string japanese = u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 abc";
    char out[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::WideToMultiByte(932, 0, japanese.data(), int(japanese.size()), out, 64, nullptr, nullptr));
}
BENCHMARK(BM_DoubleByteCodePage);

void BM_Utf8CellToCodePage1252(benchmark::State& state) {
    char out[32];
    for (auto _ : state) benchmark::DoNotOptimize(ConvertUtf8ToCodePage(1252, kCell.data(), int(kCell.size()), out, 32));
}
BENCHMARK(BM_Utf8CellToCodePage1252);

void BM_WideTextToDouble(benchmark::State& state) {
    // The text has a sign, a fraction and a negative exponent, so each part of the number syntax
    // is parsed; its value is -123.45678.
    for (auto _ : state) benchmark::DoNotOptimize(WideTextToDouble(u"-12345.678e-2"));
}
BENCHMARK(BM_WideTextToDouble);

void BM_Int64ToWideText(benchmark::State& state) {
    char16_t out[kInt64TextSize];
    int64_t i = 0;
    // The multiplier makes the numbers grow quickly, so the digit count varies over the run: 7919
    // at first, 7919000 at the thousandth call.
    for (auto _ : state) benchmark::DoNotOptimize(Int64ToWideText(++i * 7919, out, kInt64TextSize));
}
BENCHMARK(BM_Int64ToWideText);

}  // namespace
