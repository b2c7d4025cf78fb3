// Measures the code-page conversions on the shapes the driver converts: a
// short cell of UTF-8 read into UTF-16, a 4 KB statement written in 1252 or
// UTF-8, a double-byte code page (one iconv call per non-ASCII character),
// and number parsing. Prints nanoseconds per operation; asserts nothing.
#include "core/CodePage.h"
#include "core/NumberText.h"
#include "platform/CodePage.h"

#include <chrono>
#include <cstdio>
#include <string>

namespace {

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-44s %10.1f ns/op\n", name, ns);
}

volatile int64_t gSink;

}  // namespace

int main() {
    const std::string cell = "Caf\xC3\xA9 M\xC3\xBCller 12";
    Measure("UTF-8 cell (17 bytes) -> UTF-16", 1000000, [&](int) {
        char16_t out[32];
        gSink = platform::MultiByteToWide(65001, 0, cell.data(), int(cell.size()), out, 32);
    });
    std::u16string statement;
    while (statement.size() < 4096) statement += u"SELECT `col\u00e9`, '\u20ac' FROM t; ";
    std::string narrow(statement.size() * 3, '\0');
    Measure("4 KB statement UTF-16 -> 1252", 20000, [&](int) {
        gSink = platform::WideToMultiByte(1252, 0, statement.data(), int(statement.size()), narrow.data(),
                                          int(narrow.size()), nullptr, nullptr);
    });
    Measure("4 KB statement UTF-16 -> UTF-8", 20000, [&](int) {
        gSink = platform::WideToMultiByte(65001, 0, statement.data(), int(statement.size()), narrow.data(),
                                          int(narrow.size()), nullptr, nullptr);
    });
    const std::u16string japanese = u"\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8 abc";
    Measure("12 characters UTF-16 -> 932", 200000, [&](int) {
        char out[64];
        gSink = platform::WideToMultiByte(932, 0, japanese.data(), int(japanese.size()), out, 64, nullptr, nullptr);
    });
    Measure("ConvertUtf8ToCodePage 17 bytes -> 1252", 1000000, [&](int) {
        char out[32];
        gSink = ConvertUtf8ToCodePage(1252, cell.data(), int(cell.size()), out, 32);
    });
    Measure("WideTextToDouble \"-12345.678e-2\"", 1000000, [](int) {
        gSink = static_cast<int64_t>(WideTextToDouble(u"-12345.678e-2"));
    });
    Measure("Int64ToWideText", 1000000, [](int i) {
        char16_t out[kInt64TextSize];
        gSink = Int64ToWideText(int64_t(i) * 7919, out, kInt64TextSize);
    });
    return 0;
}
