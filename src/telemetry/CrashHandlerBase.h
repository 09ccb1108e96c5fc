// The registry of crash handler proxies a native crash catcher serves.
#pragma once

#include <cstddef>
#include <vector>

#include "osal/Mutex.h"
#include "telemetry/CrashHandlerProxy.h"

namespace CrashHandler {

// A registry of proxies for a native crash catcher (none on this platform).
// Thread safety: every call takes the registry's recursive mutex.
class CrashHandlerBase {
public:
    void AddCrashHandlerProxy(CrashHandlerProxy* proxy);
    void RemoveCrashHandlerProxy(CrashHandlerProxy* proxy);
    size_t GetCrashHandlerProxyCount();

private:
    osal::recursive_mutex mLock;
    std::vector<CrashHandlerProxy*> mProxies;
};

}  // namespace CrashHandler
