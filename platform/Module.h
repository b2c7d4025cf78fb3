// Module loading: the platform's stand-in for loading a library, finding a
// function in it by name and finding the library that holds an address. A
// module handle is the dynamic loader's own handle, opaque to callers.
#pragma once
#include <string>

namespace platform {

using ModuleHandle = void*;

// How long a loaded library stays mapped: until its last unload, or for the
// rest of the process whatever the unloads.
enum class ModuleLifetime { UntilUnloaded, Resident };

// Loads the library at `path` with every symbol resolved now and its symbols
// kept local (RTLD_LOCAL); null on failure (see LastModuleError).
ModuleHandle LoadModule(const char* path, ModuleLifetime lifetime = ModuleLifetime::UntilUnloaded);
// Releases one load of the module; null does nothing.
void UnloadModule(ModuleHandle module);
// The address of the named symbol in the module, or null.
void* FindModuleSymbol(ModuleHandle module, const char* name);
// The dynamic loader's text for the last failure of this thread, or "".
std::string LastModuleError();

// The handle of the loaded library (or of the program itself) that contains
// `address`, without adding a load of it; null when no module holds it.
ModuleHandle ModuleOf(const void* address);

// The full path of the loaded library (or program) that contains `address`;
// empty when no loaded module holds it.
std::string ModulePathOf(const void* address);
// The directory of that library with a trailing '/'; empty when unknown.
std::string ModuleDirectoryOf(const void* address);
// The directory of the running program's file with a trailing '/', whatever
// name or path it was started by; empty when unknown.
std::string ProgramDirectory();

}  // namespace platform
