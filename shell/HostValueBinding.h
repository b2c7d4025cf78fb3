// The shell's own host values. The framework makes its values with its own
// value classes; the shell plays that part with the value classes linked into
// it (host/HostValue.h), bound to the stand-in runtime, whose string
// allocator and conversions the loaded driver shares. Bind once, before any
// value is made; the binding lasts for the rest of the process.
#pragma once

#include <string>

namespace shell {

// True when the value classes are bound to the runtime module at
// `runtimePath`, the one the driver is then loaded with (error text
// otherwise).
bool BindHostValues(const char* runtimePath, std::string& error);

}  // namespace shell
