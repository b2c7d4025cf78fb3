// The stand-in host as a whole: the runtime module and the driver, brought up
// and taken down in the framework's order. Start loads the runtime and the
// driver, starts the library, binds it to the runtime, resolves the value
// functions and exchanges the two versions; Stop releases, terminates and
// unloads. Each step is reported to an optional observer, which the shell's
// demo prints.
#pragma once
#include <functional>
#include <string>

#include "standin/DriverLibrary.h"
#include "standin/HostRuntime.h"

namespace standin {

class CStandInHost {
public:
    using StepObserver = std::function<void(const std::string& step, bool ok)>;

    // The host's versions given to bDLLCompatible for kinds 7 and 28.
    static constexpr uint32_t kHostVersion = 30;

    CStandInHost() = default;
    ~CStandInHost() { Stop(); }
    CStandInHost(const CStandInHost&) = delete;
    CStandInHost& operator=(const CStandInHost&) = delete;

    void SetObserver(StepObserver observer) { mObserver = std::move(observer); }

    // Brings the driver up; false at the first step that fails (Error() says
    // which), with what was brought up taken down again.
    bool Start(const char* driverPath = TK_DRIVER_PATH, const char* runtimePath = TK_HOSTRT_PATH);
    // Releases the binding, terminates and unloads the driver, then the runtime.
    void Stop();
    bool IsStarted() const { return mStarted; }

    CHostRuntime& Runtime() { return mRuntime; }
    CDriverLibrary& Driver() { return mDriver; }
    const std::string& Error() const { return mError; }
    // The versions the driver answered for kinds 7 and 28.
    uint32_t DriverVersion7() const { return mDriverVersion7; }
    uint32_t DriverVersion28() const { return mDriverVersion28; }
    // Whether the value-conversion and calculation functions were resolved.
    bool ConversionsReady() const { return mConversions; }
    bool CalculationsReady() const { return mCalculations; }

private:
    bool Step(const std::string& step, bool ok);

    CHostRuntime mRuntime;
    CDriverLibrary mDriver;
    StepObserver mObserver;
    std::string mError;
    bool mStarted = false;
    bool mBound = false;
    bool mConversions = false;
    bool mCalculations = false;
    uint32_t mDriverVersion7 = 0;
    uint32_t mDriverVersion28 = 0;
};

}  // namespace standin
