// The operating-system version that the platform layer stands in for. The
// driver's code-page conversions ask it whether the system's conversion
// honours the no-best-fit flag (NT family 5.1 and later do); this layer's
// conversions never map best-fit at all, so it reports such a system.
#pragma once

namespace platform {

struct SystemVersion {
    int major;
    int minor;
    bool ntFamily;
};

SystemVersion GetSystemVersion();

}  // namespace platform
