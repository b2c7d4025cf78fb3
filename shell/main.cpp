// The shell: the project's command-line program on the stand-in host. Its
// demo loads the driver as the host framework does, binds it to the stand-in
// runtime, exchanges versions, then releases and terminates it, printing
// every step.
#include <cstdio>
#include <cstring>
#include <string>

#include "standin/StandInHost.h"

namespace {

void PrintUsage() {
    std::puts("usage: tkshell --demo [--driver PATH] [--runtime PATH]");
    std::puts("  --demo  load the driver through the stand-in host, bind it, negotiate");
    std::puts("          versions, release and terminate it, printing each step");
}

int RunDemo(const char* driverPath, const char* runtimePath) {
    standin::CStandInHost host;
    int step = 0;
    host.SetObserver([&step](const std::string& text, bool ok) {
        std::printf("%2d. %-60s %s\n", ++step, text.c_str(), ok ? "ok" : "FAILED");
    });
    std::puts("Bringing the driver up through the stand-in host:");
    if (!host.Start(driverPath, runtimePath)) {
        std::fprintf(stderr, "demo failed: %s\n", host.Error().c_str());
        return 1;
    }
    std::printf("The driver answered version %u for kind 7 and %u for kind 28.\n", host.DriverVersion7(),
                host.DriverVersion28());
    std::printf("Live host strings while bound: %lld\n",
                static_cast<long long>(host.Runtime().Control().liveStrings()));
    std::puts("Taking the driver down:");
    host.Stop();
    std::puts("Done.");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false;
    const char* driverPath = TK_DRIVER_PATH;
    const char* runtimePath = TK_HOSTRT_PATH;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--demo") == 0) {
            demo = true;
        } else if (std::strcmp(argv[i], "--driver") == 0 && i + 1 < argc) {
            driverPath = argv[++i];
        } else if (std::strcmp(argv[i], "--runtime") == 0 && i + 1 < argc) {
            runtimePath = argv[++i];
        } else {
            PrintUsage();
            return std::strcmp(argv[i], "--help") == 0 ? 0 : 2;
        }
    }
    if (!demo) {
        PrintUsage();
        return 2;
    }
    return RunDemo(driverPath, runtimePath);
}
