// The stand-in runtime module's "Execution": it answers (3053, n) with the
// runtime's services (locale 12, string allocator 13, service 9 and tokens
// for the services the driver only keeps) and records (3052, 0). Beside it,
// "TkRuntimeControl" gives tests their controls (RuntimeControl.h). Other
// files of this folder add the host's conversion and calculation functions.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "host/interfaces/HostExports.h"
#include "host/interfaces/HostService9.h"
#include "standin/runtime/LocaleService.h"
#include "standin/runtime/RuntimeControl.h"
#include "standin/runtime/RuntimeExport.h"
#include "standin/runtime/StringAllocator.h"

namespace standin {
namespace {

class CStandInService9 final : public IHostService9 {
public:
    int64_t Decide(void*, int64_t, int64_t) override {
        mCalls.fetch_add(1);
        return mAnswer.load();
    }
    std::atomic<int64_t> mAnswer{1};
    std::atomic<int64_t> mCalls{0};
};

constexpr int kServiceCount = 16;
// Service queries remembered for the tests; later ones are only counted.
constexpr int kQueryCapacity = 256;

struct RuntimeState {
    CStandInLocaleService locale;
    CStandInStringAllocator strings;
    CStandInService9 service9;
    std::mutex mutex;  // guards the fields below
    bool available[kServiceCount] = {};
    int64_t queries[kQueryCapacity] = {};
    int32_t queryCount = 0;
    int64_t driverGone = 0;

    RuntimeState() { Reset(); }
    void Reset() {
        std::lock_guard<std::mutex> guard(mutex);
        for (bool& a : available) a = true;
        queryCount = 0;
        driverGone = 0;
        locale.mCharset = 0;
        locale.mAnsiCodePage = 1252;
        service9.mAnswer = 1;
        service9.mCalls = 0;
        strings.FailNext(0);
    }
};

// Made on first use in static storage and never destroyed: a driver's
// unload hook may still tell the runtime it goes away, or free a host string,
// after this module's static objects would have been destroyed at exit. It
// holds no heap memory, so nothing is left behind when the module unloads.
RuntimeState& State() {
    alignas(RuntimeState) static unsigned char storage[sizeof(RuntimeState)];
    static RuntimeState* state = new (storage) RuntimeState();
    return *state;
}

int64_t AnswerService(int64_t service) {
    RuntimeState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.mutex);
        if (s.queryCount < kQueryCapacity) s.queries[s.queryCount] = service;
        if (s.queryCount < INT32_MAX) ++s.queryCount;
        if (service < 0 || service >= kServiceCount || !s.available[service]) return 0;
    }
    switch (service) {
    case kServiceLocale: return reinterpret_cast<int64_t>(static_cast<IHostLocaleService*>(&s.locale));
    case kServiceStringAllocator: return reinterpret_cast<int64_t>(static_cast<IHostStringAllocator*>(&s.strings));
    case kServiceDecider: return reinterpret_cast<int64_t>(static_cast<IHostService9*>(&s.service9));
    case 0: case 6: case 11: return 0;
    default: return RuntimeServiceToken(service);
    }
}

const stRuntimeControl kControl = {
    [] { return State().strings.LiveBuffers(); },
    [](int32_t count) { State().strings.FailNext(count); },
    [](int32_t service, int32_t available) {
        RuntimeState& s = State();
        std::lock_guard<std::mutex> guard(s.mutex);
        if (service >= 0 && service < kServiceCount) s.available[service] = available != 0;
    },
    [](int64_t answer) { State().service9.mAnswer = answer; },
    [] { return State().service9.mCalls.load(); },
    [](int32_t charset) { State().locale.mCharset = charset; },
    [](int32_t codePage) { State().locale.mAnsiCodePage = codePage; },
    [] {
        RuntimeState& s = State();
        std::lock_guard<std::mutex> guard(s.mutex);
        return s.driverGone;
    },
    [](int64_t* out, int32_t capacity) {
        RuntimeState& s = State();
        std::lock_guard<std::mutex> guard(s.mutex);
        for (int32_t i = 0; i < s.queryCount && i < kQueryCapacity && i < capacity && out != nullptr; ++i) {
            out[i] = s.queries[i];
        }
        return s.queryCount;
    },
    [] { State().Reset(); },
    [] { return static_cast<IHostLocaleService*>(&State().locale); },
    [] { return static_cast<IHostStringAllocator*>(&State().strings); },
};

}  // namespace
}  // namespace standin

TK_RUNTIME_EXPORT int64_t Execution(uint32_t message, int64_t argument) {
    using namespace standin;
    if (message == kRuntimeQueryService) return AnswerService(argument);
    if (message == kRuntimeDriverGone) {
        RuntimeState& s = State();
        std::lock_guard<std::mutex> guard(s.mutex);
        ++s.driverGone;
        return 1;
    }
    return 0;
}

TK_RUNTIME_EXPORT const standin::stRuntimeControl* TkRuntimeControl() { return &standin::kControl; }
