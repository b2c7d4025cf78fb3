// The host services the driver holds once it is bound to the host runtime
// (Execution 3985): the locale service, the string allocator, service 9 and
// the services asked for and only kept. Set by the binding in
// host/HostBinding.cpp; null until bound. Every host string allocates through
// gHostStringAllocator and every locale-dependent text operation goes through
// gHostLocaleService, so neither may be used before the binding.
#pragma once
#include <cstdint>

#include "host/interfaces/HostExports.h"
#include "host/interfaces/HostLocaleService.h"
#include "host/interfaces/HostService9.h"
#include "host/interfaces/HostStringAllocator.h"

// Service 12; message 4878 replaces it.
extern IHostLocaleService* gHostLocaleService;
// Service 13.
extern IHostStringAllocator* gHostStringAllocator;
// Service 9 (decides message 4963).
extern IHostService9* gHostService9;

// Every answer of the runtime to (3053, n), by service number n (0 to 15),
// the three above included; 0 for services not asked for or not given.
constexpr int kHostServiceSlots = 16;
extern int64_t gHostServices[kHostServiceSlots];

// Installed by component command 2; null when the host has none.
extern HostMessageCallback gHostMessageCallback;
