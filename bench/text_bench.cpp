// Measures the text core on the shapes the driver produces: short formatted
// names, statements of a few kilobytes built by appending, and the one
// conversion of a statement to the connection's code page before it is sent.
// Prints nanoseconds per operation; asserts nothing.
#include "core/DualTextBuffer.h"
#include "core/TString.h"
#include "core/TextBuilder.h"

#include <chrono>
#include <cstdio>

namespace {

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i)
        body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-44s %10.1f ns/op\n", name, ns);
}

volatile int64_t gSink;

}  // namespace

int main() {
    Measure("CTString::Format \"%s=%d\"", 200000, [](int i) {
        CTString s;
        s.Format(u"%s=%d", u"Server Port", i);
        gSink = s.GetLength();
    });
    Measure("CTString::Assign of equal lengths", 1000000, [](int i) {
        static CTString s(u"abcdefgh");
        s.Assign(i & 1 ? u"12345678" : u"abcdefgh");
        gSink = s.GetAt(0);
    });
    Measure("CWideTextBuilder 4 KB statement by appends", 20000, [](int) {
        CWideTextBuilder b(1024);
        b.Append(u"SELECT ");
        for (int c = 0; c < 200; ++c) {
            b.Append(u"`column_name`, ", 15);
            b.AppendInt(c, -1);
        }
        gSink = b.GetLength();
    });
    Measure("CDualTextBuffer 4 KB wide -> UTF-8 once", 20000, [](int) {
        CDualTextBuffer d;
        d.SetCodePages(-2, 65001);
        for (int c = 0; c < 200; ++c)
            d.AppendWide(u"`col\u00e9`, '\u20ac' ", 14);
        gSink = d.GetNarrowLength() + d.GetNarrowLength();  // the second read is cached
    });
    Measure("CDualTextBuffer 4 KB narrow 65001 from 1252", 20000, [](int) {
        CDualTextBuffer d;
        d.SetCodePages(65001, -2);
        for (int c = 0; c < 200; ++c)
            d.AppendNarrow("`col\xe9`, '\x80' ", 14, 1252);
        gSink = d.GetLength();
    });
    return 0;
}
