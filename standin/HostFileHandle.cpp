// The stand-in host's file handle (standin/HostFileHandle.h).
#include "standin/HostFileHandle.h"

namespace standin {

int64_t CHostFileHandle::GetFileKey() {
    ++mFileKeyCalls;
    return mFileKey;
}

int64_t CHostFileHandle::GetHostContextKey() {
    ++mHostContextKeyCalls;
    return mHostContextKey;
}

}  // namespace standin
