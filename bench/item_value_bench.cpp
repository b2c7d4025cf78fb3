// The item-value stores that run once per fetched cell into a row slot: a
// narrow text in the host's code page, a UTF-8 text converted to it, a
// UTF-8 text into a UTF-16 slot, a DATETIME(3) text, a DATE text, a boolean
// and a length-prefixed binary; and reading a text slot back out as a host
// value. Number cells go through the host's parse and are left out (no host
// here); host strings come from a plain malloc allocator laid out as the
// host's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/BenchHost.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"

namespace {

// An item value on a slot of its own, described by a fresh description.
struct SlotCell {
    std::vector<uint8_t> slot;
    CItemDescription* description;
    CItemValue* value;

    SlotCell(int32_t itemType, int32_t size) : slot(size_t(size)) {
        description = new CItemDescription;
        description->AddRefInternal();
        description->InitFromDefinition(u"c", u"t", u"c", 1, size, itemType, 0, 0, 0, 0, 0);
        value = new CItemValue(nullptr, nullptr);
        value->AddInternalReference();
        value->InitOnCallerBuffer(slot.data(), size);
        value->SetDescriptions(description, nullptr);
    }
    ~SlotCell() {
        value->ReleaseInternalReference();
        description->ReleaseInternal();
    }
    SlotCell(const SlotCell&) = delete;
    SlotCell& operator=(const SlotCell&) = delete;
};

const char kPlain[] = "a plain latin text of thirty-two";
const char kUtf8[] = "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC 42";

// A server cell stored into a slot of the item type and size.
void StoreCell(benchmark::State& state, int32_t itemType, int32_t size, const char* cell, int64_t length,
               int32_t codePage) {
    bench::CMallocStrings strings;
    SlotCell c(itemType, size);
    for (auto _ : state) {
        c.value->SetServerData(cell, length, codePage);
        benchmark::DoNotOptimize(c.slot[0]);
    }
}

void BM_NarrowTextHostCodePage(benchmark::State& state) {
    StoreCell(state, ITEM_TEXT, 41, kPlain, sizeof kPlain - 1, 1252);
}
BENCHMARK(BM_NarrowTextHostCodePage);

void BM_Utf8TextIntoHostCodePage(benchmark::State& state) {
    StoreCell(state, ITEM_TEXT, 41, kUtf8, sizeof kUtf8 - 1, 65001);
}
BENCHMARK(BM_Utf8TextIntoHostCodePage);

void BM_Utf8TextIntoUtf16Slot(benchmark::State& state) {
    StoreCell(state, ITEM_UNICODE_TEXT, 82, kUtf8, sizeof kUtf8 - 1, 65001);
}
BENCHMARK(BM_Utf8TextIntoUtf16Slot);

void BM_DateTime3Text(benchmark::State& state) {
    const char text[] = "20240229 13:45:07.123";
    StoreCell(state, ITEM_DATETIME, 8, text, sizeof text - 1, 1252);
}
BENCHMARK(BM_DateTime3Text);

void BM_DateText(benchmark::State& state) {
    const char text[] = "20240229";
    StoreCell(state, ITEM_DATE, 9, text, sizeof text - 1, 1252);
}
BENCHMARK(BM_DateText);

void BM_Boolean(benchmark::State& state) {
    SlotCell c(ITEM_BOOLEAN, 1);
    int i = 0;
    for (auto _ : state) {
        c.value->SetServerData(++i & 1 ? "1" : "0", 1, 1252);
        benchmark::DoNotOptimize(c.slot[0]);
    }
}
BENCHMARK(BM_Boolean);

void BM_BinaryWithLengthPrefix(benchmark::State& state) {
    SlotCell c(ITEM_BINARY, 34);
    const char bytes[32] = {1, 2, 3, 0, 5};
    for (auto _ : state) {
        c.value->SetRawBytes(bytes, sizeof bytes);
        benchmark::DoNotOptimize(c.slot[2]);
    }
}
BENCHMARK(BM_BinaryWithLengthPrefix);

void BM_NarrowSlotReadOut(benchmark::State& state) {
    bench::CMallocStrings strings;
    SlotCell c(ITEM_TEXT, 41);
    c.value->SetServerData(kPlain, sizeof kPlain - 1, 1252);
    CHostValue out;
    for (auto _ : state) {
        c.value->GetValue(out);
        benchmark::DoNotOptimize(out.GetTypeCode());
    }
    out.Destroy();
}
BENCHMARK(BM_NarrowSlotReadOut);

}  // namespace
