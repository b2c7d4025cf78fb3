// The system version reported by the platform layer (see SystemVersion.h).
#include "platform/SystemVersion.h"

namespace platform {

SystemVersion GetSystemVersion() { return SystemVersion{6, 1, true}; }

}  // namespace platform
