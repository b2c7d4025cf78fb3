// Measures the item-value stores that run once per fetched cell into a row
// slot: a narrow text in the host's code page, a UTF-8 text converted to it,
// a UTF-8 text into a UTF-16 slot, a DATETIME(3) text, a DATE text, a boolean
// and a length-prefixed binary; and reading a text slot back out as a host
// value. Number cells go through the host's parse and are left out (no host
// here); host strings come from a plain malloc allocator laid out as the
// host's. Prints nanoseconds per cell; asserts nothing.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <cstdlib>

#include "host/HostServices.h"
#include "host/HostValue.h"
#include "records/ItemDescription.h"
#include "records/ItemTypes.h"
#include "records/ItemValue.h"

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
    std::printf("%-48s %10.1f ns/cell\n", name, ns);
}

volatile uint8_t gSink;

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
};

}  // namespace

int main() {
    CMallocStringAllocator allocator;
    gHostStringAllocator = &allocator;
    const int n = 1000000;
    {
        SlotCell c(ITEM_TEXT, 41);
        const char text[] = "a plain latin text of thirty-two";
        Measure("narrow text, host code page", n, [&](int) {
            c.value->SetServerData(text, sizeof text - 1, 1252);
            gSink = c.slot[0];
        });
        const char utf8[] = "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC 42";
        Measure("UTF-8 text into the host code page", n, [&](int) {
            c.value->SetServerData(utf8, sizeof utf8 - 1, 65001);
            gSink = c.slot[0];
        });
        CHostValue out;
        Measure("narrow slot read out as a host value", n, [&](int) {
            c.value->GetValue(out);
            gSink = uint8_t(out.GetTypeCode());
        });
    }
    {
        SlotCell c(ITEM_UNICODE_TEXT, 82);
        const char utf8[] = "caf\xC3\xA9 cr\xC3\xA8me br\xC3\xBBl\xC3\xA9" "e \xE2\x82\xAC 42";
        Measure("UTF-8 text into a UTF-16 slot", n, [&](int) {
            c.value->SetServerData(utf8, sizeof utf8 - 1, 65001);
            gSink = c.slot[0];
        });
    }
    {
        SlotCell c(ITEM_DATETIME, 8);
        const char text[] = "20240229 13:45:07.123";
        Measure("DATETIME(3) text", n, [&](int) {
            c.value->SetServerData(text, sizeof text - 1, 1252);
            gSink = c.slot[0];
        });
    }
    {
        SlotCell c(ITEM_DATE, 9);
        const char text[] = "20240229";
        Measure("DATE text", n, [&](int) {
            c.value->SetServerData(text, sizeof text - 1, 1252);
            gSink = c.slot[0];
        });
    }
    {
        SlotCell c(ITEM_BOOLEAN, 1);
        Measure("boolean", n, [&](int i) {
            c.value->SetServerData(i & 1 ? "1" : "0", 1, 1252);
            gSink = c.slot[0];
        });
    }
    {
        SlotCell c(ITEM_BINARY, 34);
        const char bytes[32] = {1, 2, 3, 0, 5};
        Measure("binary with a length prefix", n, [&](int) {
            c.value->SetRawBytes(bytes, sizeof bytes);
            gSink = c.slot[2];
        });
    }
    return 0;
}
