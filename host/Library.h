// The library's life cycle: start (bInitLibrary -> InitializeLibrary) and
// termination (TermLibrary -> TerminateLibrary), the process-wide lock
// gDriverLock, the driver's own module handle and the versions the host gave
// bDLLCompatible. The load and unload of the library call the same start and
// termination, so the host's explicit calls and the loader's are both safe:
// start counts, and termination runs once per initialisation.
#pragma once
#include <cstdint>
#include <string>

#include "platform/Module.h"
#include "platform/ReentrantLock.h"

// The one process-wide re-entrant lock. Its mutex lives as long as the
// library; start and termination only mark it created and deleted.
extern platform::ReentrantLock gDriverLock;

// Host version given to bDLLCompatible with kind 7 (stored, read by nothing).
extern uint32_t gHostVersion7;
// Host SQL-layer version given with kind 28; 0 until given.
extern uint32_t gHostSqlLayerVersion;

// The driver's own module, kept by the first start.
extern platform::ModuleHandle gDriverModuleHandle;

// Called by termination to unload the client library; set by the client
// library's loader while it has a library loaded, null otherwise.
extern void (*gClientLibraryUnloader)();

// Counts the start; the first start since load or since the last termination
// initialises. Returns 1.
int StartLibrary(platform::ModuleHandle module);
// Terminates once after an initialisation; later calls do nothing. Returns 1.
int StopLibrary();

void InitializeLibrary(platform::ModuleHandle module);
void TerminateLibrary();
void InitModule();
void TermModule();

// Number of starts counted so far, and whether the library is initialised
// (started and not yet terminated).
int LibraryStartCount();
bool IsLibraryInitialised();

// The directory of the driver's own library file, with a trailing '/'.
std::string DriverModuleDirectory();

// The versions exchange: stores the host's version for kinds 7 and 28, writes
// the driver's version 30 and answers 1 when the host's is 30 or more; any
// other kind answers 0 and writes nothing.
int NegotiateVersion(uint32_t kind, uint32_t hostVersion, uint32_t* driverVersion);
