// Measures sort keys on the shapes a column index builds them for: one key
// per cached row, from a 32-bit integer, a double, a date-time and a short
// UTF-16 text, both through the encoder alone and through a host value that
// already has the key's type. Prints nanoseconds per key; asserts nothing.
#include "host/HostDateTime.h"
#include "host/HostValue.h"
#include "host/SortKey.h"

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace {

template <class F>
void Measure(const char* name, int iterations, F&& body) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < iterations; ++i) body(i);
    auto elapsed = std::chrono::steady_clock::now() - start;
    double ns = std::chrono::duration<double, std::nano>(elapsed).count() / iterations;
    std::printf("%-48s %10.1f ns/key\n", name, ns);
}

volatile uint8_t gSink;

}  // namespace

int main() {
    uint8_t key[64];
    const int n = 2000000;
    Measure("EncodeSortKey int32", n, [&](int i) {
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(i) * 7919u);
        EncodeSortKey(key, 4, &v, 4, SORTKEY_KIND_INT32, 0, 0);
        gSink = key[0];
    });
    Measure("EncodeSortKey double", n, [&](int i) {
        double v = i * -0.37;
        EncodeSortKey(key, 8, &v, 8, SORTKEY_KIND_DOUBLE, 0, 0);
        gSink = key[0];
    });
    Measure("EncodeSortKey date-time", n, [&](int i) {
        stHostDateTime v{int32_t(2024 << 16 | 2 << 8 | 29), i};
        EncodeSortKey(key, 8, &v, 8, SORTKEY_KIND_DATETIME, 0, 0);
        gSink = key[0];
    });
    const char16_t text[] = u"customer name";
    Measure("EncodeSortKey UTF-16 text (13 units, key 64)", n, [&](int) {
        EncodeSortKey(key, 64, text, sizeof text, SORTKEY_KIND_WIDE_CSTRING, 0, 0);
        gSink = key[0];
    });

    CHostValue number;
    number.SetInt32(12345);
    Measure("CHostValue::ToSortKey int32 in place", n, [&](int) {
        uint8_t* buffer = key;
        number.ToSortKey(&buffer, 4, 0, 0, 0);
        gSink = key[0];
    });
    CHostValue wide;
    wide.SetWideCText(text);
    Measure("CHostValue::ToSortKey UTF-16 C string in place", n, [&](int) {
        uint8_t* buffer = key;
        wide.ToSortKey(&buffer, 64, 0, 0, 0);
        gSink = key[0];
    });
    return 0;
}
