// Module loading on the dynamic loader (dlopen, dlsym, dladdr).
#include "platform/Module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>

namespace platform {

namespace {

// The directory part of a path with its trailing '/'; empty for a bare name.
std::string DirectoryPart(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return path.substr(0, slash + 1);
}

}  // namespace

ModuleHandle LoadModule(const char* path, ModuleLifetime lifetime) {
    if (path == nullptr || *path == '\0') return nullptr;
    int flags = RTLD_NOW | RTLD_LOCAL;
    if (lifetime == ModuleLifetime::Resident) flags |= RTLD_NODELETE;
    return dlopen(path, flags);
}

void UnloadModule(ModuleHandle module) {
    if (module != nullptr) dlclose(module);
}

void* FindModuleSymbol(ModuleHandle module, const char* name) {
    if (module == nullptr || name == nullptr) return nullptr;
    return dlsym(module, name);
}

std::string LastModuleError() {
    const char* text = dlerror();
    return text != nullptr ? std::string(text) : std::string();
}

ModuleHandle ModuleOf(const void* address) {
    Dl_info info{};
    link_map* map = nullptr;
    if (address == nullptr || dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return nullptr;
    }
    // The program itself has an empty name in the loader's list.
    const char* name = (map->l_name != nullptr && map->l_name[0] != '\0') ? map->l_name : nullptr;
    ModuleHandle handle = dlopen(name, RTLD_LAZY | RTLD_NOLOAD);
    // NOLOAD still counted a load; the module stays loaded while its code runs.
    if (handle != nullptr) dlclose(handle);
    return handle;
}

std::string ModulePathOf(const void* address) {
    Dl_info info{};
    if (address == nullptr || dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

std::string ModuleDirectoryOf(const void* address) {
    // A program started by a bare name has no directory part in its path.
    return DirectoryPart(ModulePathOf(address));
}

std::string ProgramDirectory() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    if (length <= 0 || size_t(length) >= sizeof path) return {};
    return DirectoryPart(std::string(path, size_t(length)));
}

}  // namespace platform
