// Bringing the driver up and down in the framework's order.
#include "standin/StandInHost.h"

namespace standin {

// Brings up the runtime module and then the driver that is bound to it, and takes them down in the
// opposite order. The stages report through Step, which tells the observer and keeps the first
// failure's name in mError. Start and Stop share mStarted and mBound, which record how far the
// start got, so that Stop undoes a partial start as well as a full one.
bool CStandInHost::Step(const std::string& step, bool ok) {
    if (mObserver) mObserver(step, ok);
    if (!ok && mError.empty()) mError = step;
    return ok;
}

bool CStandInHost::Start(const char* driverPath, const char* runtimePath) {
    Stop();
    // Cleared after Stop, so that a failing step of the earlier shutdown is not taken for this
    // start's error.
    mError.clear();
    if (!Step(std::string("load the runtime module ") + runtimePath, mRuntime.Load(runtimePath))) {
        mError += ": " + mRuntime.Error();
        return false;
    }
    if (!Step(std::string("load the driver ") + driverPath, mDriver.Load(driverPath))) {
        mError += ": " + mDriver.Error();
        // Stop would do nothing yet, as mStarted is still false, so the runtime is unloaded here.
        mRuntime.Unload();
        return false;
    }
    mStarted = true;
    bool ok = Step("bInitLibrary", mDriver.InitLibrary() == 1);
    ok = ok && (mBound = Step("Execution 3985: bind to the runtime", mDriver.Bind(mRuntime.Handle()) == 1));
    if (ok) {
        // The value functions come with the host-value code; their absence is
        // reported but does not stop the host.
        mConversions = mDriver.InitConversions(mRuntime.Handle()) == 1;
        Step(std::string("bInitDVConvFromVM: value conversion functions") +
                 (mConversions ? "" : " (not in this runtime)"), true);
        mCalculations = mDriver.InitCalculations(mRuntime.Handle()) == 1;
        Step(std::string("bInitDVCalcFromVM: calculation functions") +
                 (mCalculations ? "" : " (not in this runtime)"), true);
        ok = Step("bDLLCompatible kind 7, host version " + std::to_string(kHostVersion),
                  mDriver.Compatible(kVersionKindHost, kHostVersion, &mDriverVersion7) == 1);
        ok = ok && Step("bDLLCompatible kind 28, host version " + std::to_string(kHostVersion),
                        mDriver.Compatible(kVersionKindSqlLayer, kHostVersion, &mDriverVersion28) == 1);
    }
    // Steps reported by Stop cannot replace the error, since Step keeps the first one.
    if (!ok) Stop();
    return ok;
}

void CStandInHost::Stop() {
    if (!mStarted) return;
    if (mBound) Step("Execution 4875: release the binding", mDriver.Release() == 1);
    Step("TermLibrary", mDriver.TermLibrary() == 1);
    mDriver.Unload();
    Step("unload the driver", true);
    mRuntime.Unload();
    Step("unload the runtime module", true);
    mStarted = mBound = mConversions = mCalculations = false;
}

}  // namespace standin
