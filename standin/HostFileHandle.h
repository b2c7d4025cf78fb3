// The stand-in host's file handle (host/interfaces/HostFileHandle.h): the
// object naming one open data file of one host context that the host passes
// to record operations. Its two keys are set by the test; it counts how
// often the driver asked for each, so a test can see a cached resolution.
// Nothing here links to the driver's code.
#pragma once

#include <cstdint>

#include "host/interfaces/HostFileHandle.h"

namespace standin {

class CHostFileHandle final : public IHostFileHandle {
public:
    CHostFileHandle(int64_t hostContextKey, int64_t fileKey) : mHostContextKey(hostContextKey), mFileKey(fileKey) {}
    CHostFileHandle(const CHostFileHandle&) = delete;
    CHostFileHandle& operator=(const CHostFileHandle&) = delete;
    ~CHostFileHandle() = default;

    void Reserved0() override {}
    void Reserved1() override {}
    void Reserved2() override {}
    void Reserved3() override {}
    void Reserved4() override {}
    void Reserved5() override {}
    void Reserved6() override {}
    int64_t GetFileKey() override;
    int64_t GetHostContextKey() override;

    void SetKeys(int64_t hostContextKey, int64_t fileKey) {
        mHostContextKey = hostContextKey;
        mFileKey = fileKey;
    }
    // How often the driver asked for each key.
    int32_t FileKeyCalls() const { return mFileKeyCalls; }
    int32_t HostContextKeyCalls() const { return mHostContextKeyCalls; }

private:
    int64_t mHostContextKey;
    int64_t mFileKey;
    int32_t mFileKeyCalls = 0;
    int32_t mHostContextKeyCalls = 0;
};

}  // namespace standin
